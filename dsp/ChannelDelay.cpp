/*
 * Delays one plane of a stereo block through a ring that persists between frames. Each call joins
 * the previous frame's saved tail to the new head, passes the middle through, and writes the new
 * tail provisionally. Frames must arrive in order, since the ring, its position and the saved tail
 * carry over.
 */
#include "dsp/ChannelDelay.h"

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Masking wraps negative positions too, because the length is a power of two: (10 − 100) & 32,767
// = 32,678.
constexpr int kMask = ChannelDelay::kRingLength - 1;

} // namespace

ChannelDelay::ChannelDelay(const ChannelDelaySettings* settings) : delaySettings(settings) {
    std::memset(previousPlane, 0, sizeof previousPlane);
    std::memset(delayRing, 0, sizeof delayRing);
    ChannelDelay::reset();
}

int ChannelDelay::delaySamples(float rate, float seconds) {
    const float samples = rate * std::fabs(seconds);
    // The negated test also sends a NaN to 0.
    if (!(samples > 0.0f)) {
        return 0;
    }
    // Compared as floats before the conversion: 0.1 s at 192 kHz is 19,200 and becomes 16,383.
    return samples >= static_cast<float>(kMaxDelay) ? kMaxDelay : static_cast<int>(samples);
}

void ChannelDelay::process(const OverlapFrame& frame, float* planar) {
    sampleRate = frame.sampleRate;
    const float seconds = delaySettings ? delaySettings->leftDelay : 0.0f;
    const int d = delaySamples(sampleRate, seconds);
    const int f = frame.length;
    const int o = frame.overlap;
    if (d == 0 || !frame.windows || !frame.windows->table(4) || f <= 0 || f > kPlaneFloats ||
        o < 0 || 2 * o > f) {
        return;
    }
    float* x = planar + (seconds > 0.0f ? kPlaneFloats : 0);
    const float* wOut = frame.windows->outputWindow();
    const float* wx = frame.windows->crossfadeWindow();
    const float* wt = frame.windows->tailFadeWindow();
    const int tail = f - o;
    int pos = delayRingPos;

    // Head: the previous frame's tail faded out plus this frame's head faded in.
    for (int k = 0; k < o; ++k) {
        delayRing[pos] = wx[tail + k] * previousPlane[tail + k] + wx[k] * x[k];
        // Keeps the undelayed tail for the next crossfade, before the last loop replaces it in the
        // block.
        previousPlane[tail + k] = x[tail + k];
        x[k] = wOut[k] * delayRing[(pos - d) & kMask];
        pos = (pos + 1) & kMask;
    }
    for (int k = o; k < tail; ++k) {
        delayRing[pos] = x[k];
        x[k] = wOut[k] * delayRing[(pos - d) & kMask];
        pos = (pos + 1) & kMask;
    }
    // Provisional tail for delays shorter than the overlap; the next head overwrites it.
    for (int m = 0; m < o; ++m) {
        // pos stays put here, so it has advanced by length − overlap in total and the next head
        // lands on these slots.
        delayRing[(pos + m) & kMask] = wt[tail + m] * x[tail + m];
        x[tail + m] = wOut[tail + m] * delayRing[(pos - d + m) & kMask];
    }
    delayRingPos = pos;
}
