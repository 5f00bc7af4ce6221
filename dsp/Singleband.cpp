/*
 * Runs one gain across overlapping frames of interleaved stereo. At each position the windowed
 * input is joined with what earlier frames left in the overlap store, that sum drives the gain,
 * and the gain scales the raw input in place. The store and the saved gain and ramp link
 * successive calls, so frames must arrive in order.
 */
#include "dsp/Singleband.h"

#include "dsp/Assertion.h"

#include <algorithm>
#include <cmath>

namespace {

/// The output ceiling in sample units (full scale 32,768); no setting moves it.
constexpr float kCeiling = 32767.0f;

} // namespace

Singleband::Singleband(const SinglebandSettings* s) : settings(s) {}

void Singleband::reset() {
    Audio::reset();
    ramp = 1.0f;
    savedGain = 1.0f;
    savedRamp = 0.0f;
}

void Singleband::process(int overlap, bool wideOverlap, const float* synthesis,
                         const float* inverseAnalysis, const float* overlapNorm, float* samples,
                         int frames) {
    gain = savedGain;
    ramp = savedRamp;
    if (frames < 1 || !settings || !samples) {
        return;
    }
    // A bad geometry or a missing window is counted and reported, and the samples stay unscaled.
    if (frames > kMaxFrames || overlap < 0 || overlap > frames || !synthesis ||
        !inverseAnalysis || !overlapNorm) {
        refusedFrames.fetch_add(1, std::memory_order_relaxed);
        reportAssertion("Singleband: frames <= 4096 && 0 <= overlap <= frames && windows");
        return;
    }
    const SinglebandSettings& s = *settings;
    const float knee = s.compressLimit + 1.0f;
    // With a limit of 3 this is 2: a steady full-scale peak settles near gain 1/4, so it leaves at
    // about half the ceiling.
    const float makeUp = knee > 0.0f ? std::sqrt(knee) : 0.0f;
    const float ceiling = kCeiling;
    const float kneeLevel = s.compressLimit * ceiling;
    const float down = s.downspeed;
    const float up = s.upspeed;
    const float target = s.maximumVolume;
    const float floorGain = minimumGain;
    const int hop = frames - overlap;
    // The store always holds the sum of the synthesis-windowed frames over the
    // positions the next frame covers, so positions before max(hop, overlap)
    // of a heavily overlapped frame add what earlier frames left there.
    const int carried = std::max(hop, overlap);

    float g = gain;
    float r = ramp;
    auto step = [&](float e) {
        const float level = kneeLevel + std::fabs(e);
        if (level * g > ceiling) {
            const float next = (1.0f - down) * g + down * ceiling / level;
            if (next >= floorGain) {
                g = next;
                // An attack restarts the release ramp; a gain clamped to the floor leaves the ramp
                // running. Both channels step it, so at `up` = 0.001 it is full again after 250
                // sample pairs.
                r = 0.0f;
            } else {
                g = floorGain;
            }
        }
        r = std::min(r + 2.0f * up, 1.0f);
        g = r * up * target + (1.0f - r * up) * g;
    };

    for (int i = 0; i < frames; ++i) {
        const float left = samples[2 * i];
        const float right = samples[2 * i + 1];
        float dl, dr;
        if (!wideOverlap) {
            if (i < overlap) {
                // These reads all precede this frame's writes, so they still find the previous
                // frame's tail.
                const int j = hop + i; // below frames: i < overlap
                dl = overlapStore[2 * j] + synthesis[i] * left;
                dr = overlapStore[2 * j + 1] + synthesis[i] * right;
            } else {
                dl = inverseAnalysis[i] * left;
                dr = inverseAnalysis[i] * right;
                overlapStore[2 * i] = synthesis[i] * left;
                overlapStore[2 * i + 1] = synthesis[i] * right;
            }
        } else {
            float sl = synthesis[i] * left;
            float sr = synthesis[i] * right;
            if (i < carried && hop + i < frames) {
                sl += overlapStore[2 * (hop + i)];
                sr += overlapStore[2 * (hop + i) + 1];
            }
            // Stored after the read above, which shifts the running sum down by one hop: with 8
            // frames and overlap 6, slot 0 takes old slot 2.
            overlapStore[2 * i] = sl;
            overlapStore[2 * i + 1] = sr;
            dl = sl * overlapNorm[i];
            dr = sr * overlapNorm[i];
        }
        step(dl);
        samples[2 * i] = left * makeUp * g;
        step(dr);
        samples[2 * i + 1] = right * makeUp * g;
        // The next frame starts one hop later and covers the rest again, so it must resume from
        // here, not from the gain at the end.
        if (i == hop) {
            savedGain = g;
            savedRamp = r;
        }
    }
    gain = g;
    ramp = r;
    display.level.set(g);
}
