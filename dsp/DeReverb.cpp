#include "dsp/DeReverb.h"

#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/DeReverbLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// The spectral subtraction on bins 0 .. last of a packed spectrum, in one
/// pass: each bin's magnitude, envelope, gain and product are the separate
/// magnitude, gain and scaling loops' values (the maxima with std::max's
/// operand order). With `scaleBins` false only the envelope moves on and
/// the bins are left as they are.
template <bool scaleBins = true>
void subtractEnvelope(float* s, int last, float* envelope, float decay, float level) {
    acrossWidths(last + 1, wide::envelopeLanes<Lanes8, scaleBins>,
                 base::envelopeLanes<Lanes4, scaleBins>, base::envelopeLanes<Lanes1, scaleBins>, s,
                 envelope, decay, level);
}

/// One 512-point step's overlap-add: dst[i] (+)= a[i] × (t[i] × g) × b[i],
/// t the step's inverse transform before its scale g; the first 3/4 of the
/// step are added unless it is the first, the rest written.
void overlapAddStep(const float* t, float g, float* dst, int length, bool firstStep, const float* a,
                    const float* b) {
    const int q = firstStep ? 0 : (3 * length) / 4;
    acrossWidths(q, wide::overlapAddLanes<Lanes8, true>, base::overlapAddLanes<Lanes4, true>,
                 base::overlapAddLanes<Lanes1, true>, t, g, dst, a, b);
    acrossWidths(length - q, wide::overlapAddLanes<Lanes8, false>,
                 base::overlapAddLanes<Lanes4, false>, base::overlapAddLanes<Lanes1, false>, t + q,
                 g, dst + q, a + q, b + q);
}

/// out[i] = x[i] × u[i] × w[i].
void windowTwice(const float* x, const float* u, const float* w, float* out, int n) {
    acrossWidths(n, wide::windowTwiceLanes<Lanes8>, base::windowTwiceLanes<Lanes4>,
                 base::windowTwiceLanes<Lanes1>, x, u, w, out);
}

} // namespace

DeReverb::DeReverb(const DeReverbSettings* s) : settings(s) {
    setFftGeometry(12);
    std::memset(subWindow, 0, sizeof(subWindow));
    reset();
}

void DeReverb::reset() {
    Audio::reset();
    std::memset(subEnvelope, 0, sizeof(subEnvelope));
    std::memset(frameEnvelope, 0, sizeof(frameEnvelope));
    windowLength = -1;
}

float DeReverb::decay(float rate, float samples) const {
    const float t = settings ? settings->dropTime : 300.0f;
    return std::exp2(-999.99994f / (rate / samples * t));
}

void DeReverb::process(FftBuffers& /*fft*/, const OverlapFrame& frame, float* spectrumBuffer,
                       float* planes, int channels, std::uint8_t* channelOrderToggle,
                       DeReverbClipper* clipper) {
    if (windowLength != kSubLength) {
        makeCrossfadeWindow(subWindow, kSubLength, 256, false);
        for (float& w : subWindow)
            w = std::sqrt(w);
        windowLength = kSubLength;
    }
    channels = std::clamp(channels, 0, 2);
    const int order = frame.order;
    const int n = 1 << std::clamp(order, 1, 12);
    const bool longFrame = order >= 10;
    const float level = settings ? settings->reverbLevel : 0.0f;
    const float rate = frame.sampleRate > 0.0f ? frame.sampleRate : 48000.0f;
    float *A = nullptr, *B = nullptr, *C = nullptr;
    if (longFrame) {
        A = claim_ss(frame.pool);
        B = A ? claim_ss(frame.pool) : nullptr;
        C = B ? claim_ss(frame.pool) : nullptr;
    }
    const OverlapWindows* windows = frame.windows;
    if (!planes || order < 1 || order > 12 || !spectrumBuffer ||
        (longFrame && (!C || !windows || !windows->table(4) || frame.length < n))) {
        for (float* b : {B, A})
            if (b)
                release_ss(frame.pool, b);
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        if (channelOrderToggle)
            *channelOrderToggle = *channelOrderToggle ? 0 : 1;
        return;
    }
    const platform::FftSpec* full = platform::fftSpec(order);
    const float frameDecay = decay(rate, static_cast<float>(std::max<std::uint32_t>(frame.hop, 1)));
    forEachPlane(planes, channels, channelOrderToggle, [&](float* x, int c) {
        if (!longFrame) {
            platform::fftForwardInPlace(full, x, nullptr);
            subtractEnvelope(x, n / 2, frameEnvelope[c], frameDecay, level);
            platform::fftInverseInPlace(full, x, nullptr);
            return;
        }
        // The whole frame: the clipper's reference. Without a clipper
        // nothing reads it, and only its envelope is carried on.
        float* whole = C + c * kPlaneFloats;
        std::memcpy(whole, x, sizeof(float) * static_cast<unsigned>(n));
        platform::fftForwardInPlace(full, whole, nullptr);
        if (clipper) {
            subtractEnvelope(whole, n / 2, frameEnvelope[c], frameDecay, level);
            platform::fftInverseInPlace(full, whole, nullptr);
        } else {
            subtractEnvelope<false>(whole, n / 2, frameEnvelope[c], frameDecay, level);
        }

        // 512-point steps of 128 samples with the envelope carried from the
        // step the previous frame saved.
        const platform::FftSpec* sub = platform::fftSpec(9);
        const float subScale = platform::fftInverseScale(sub);
        const float stepDecay = decay(rate, static_cast<float>(kSubStep));
        const float* undo = windows->tailFadeWindow();
        const float* a = windows->outputWindow();
        float* envelope = B + c * kPlaneFloats;
        float* out = A + c * kPlaneFloats;
        std::memcpy(envelope, subEnvelope[c], sizeof(subEnvelope[c]));
        // The next frame starts one hop on: its first step is the first
        // here that reaches that point, whose starting state is saved.
        const int hop = static_cast<int>(frame.hop);
        bool saved = false;
        for (int p = 0; p <= n - kSubLength; p += kSubStep) {
            if (!saved && p + 64 >= hop) {
                std::memcpy(subEnvelope[c], envelope, sizeof(subEnvelope[c]));
                saved = true;
            }
            windowTwice(x + p, undo + p, subWindow, spectrumBuffer, kSubLength);
            platform::fftForwardInPlace(sub, spectrumBuffer, nullptr);
            subtractEnvelope(spectrumBuffer, kSubLength / 2, envelope, stepDecay, level);
            // The step is scaled as it is added in.
            const float* t = platform::fftInverseUnscaled(sub, spectrumBuffer, nullptr);
            overlapAddStep(t, subScale, out + p, kSubLength, p == 0, subWindow, a + p);
        }
        if (!saved)
            std::memcpy(subEnvelope[c], envelope, sizeof(subEnvelope[c]));
        // The frame's ends have fewer overlapping steps than its middle.
        const float* w = subWindow;
        for (int i = 0; i < 3 * kSubStep && i < n / 2; ++i) {
            float sum = w[i] * w[i];
            if (i >= 128)
                sum += w[i - 128] * w[i - 128];
            if (i >= 256)
                sum += w[i - 256] * w[i - 256];
            const float f = 2.0f / sum;
            out[i] *= f;
            out[n - 1 - i] *= f;
        }
        for (int i = 0; i < n; ++i)
            x[i] = 0.5f * out[i];
    });
    if (longFrame) {
        if (clipper)
            clipper->clipSignal(order, spectrumBuffer, planes, C, channels);
        release_ss(frame.pool, C);
        release_ss(frame.pool, B);
        release_ss(frame.pool, A);
    }
}
