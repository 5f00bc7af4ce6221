#include "dsp/HighsExciter.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxOrder = 12;

/// Clears bins below `lo` and raises bins lo .. hi − 1 along a squared ramp.
void bandRamp(float* spectrum, int lo, int hi) {
    std::fill(spectrum, spectrum + 2 * lo, 0.0f);
    const float q = static_cast<float>((hi - lo) | 1);
    for (int j = 0; j < hi - lo; ++j) {
        const float r = (j + 1) / q;
        spectrum[2 * (lo + j)] *= r * r;
        spectrum[2 * (lo + j) + 1] *= r * r;
    }
}

} // namespace

HighsExciter::HighsExciter(const HighsExciterSettings* settings) : heSettings(settings) {
    std::memset(work, 0, sizeof work);
    setFftGeometry(12);
    HighsExciter::reset();
}

void HighsExciter::harmonics(const float* in, float* out, int shift, int a0, int a1, int b0,
                             int b1) {
    const HighsExciterSettings& s = *heSettings;
    const int n = fftSize;
    const int m = n << shift;
    platform::fftForward(platform::fftSpec(fftOrder), in, work, fftWork);
    bandRamp(work, a0, a1);
    // Zero padding to M points interpolates the band by 2^shift.
    std::fill(work + n, work + m + 2, 0.0f);
    platform::fftInverseInPlace(platform::fftSpec(fftOrder + shift), work, fftWork);

    const float decay = 1.0f - s.percentageOfAdjustment;
    const float share = s.percentageOfPeak;
    float peak = 1.0f;
    float follower = 0.0f;
    if (s.climbingOffset) {
        // The signal minus its slew-limited follower.
        for (int i = 1; i < m; ++i) {
            const float x = work[i];
            const float d = x - follower;
            peak = std::max(peak * decay, std::fabs(d));
            const float limit = peak * share;
            follower += std::clamp(d, -limit, limit);
            work[i] = x - follower;
        }
    } else {
        // The part of each step that exceeds the limit.
        for (int i = 1; i < m; ++i) {
            const float x = work[i];
            const float d = x - follower;
            peak = std::max(peak * decay, std::fabs(d));
            const float limit = peak * share;
            work[i] = d - std::clamp(d, -limit, limit);
            follower = x;
        }
    }

    platform::fftForwardInPlace(platform::fftSpec(fftOrder + shift), work, fftWork);
    bandRamp(work, b0, b1);
    // The first N/2 + 1 bins at the block's rate: the two transforms' levels cancel.
    platform::fftInverse(platform::fftSpec(fftOrder), work, out, fftWork);
}

void HighsExciter::process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                           int channels, std::uint8_t* channelOrderToggle) {
    bindFftBuffers(buffers);
    setFrameGeometry(frame);
    if (!heSettings || channels <= 0 || fftOrder < 1 || fftOrder > kMaxOrder || !fftWork) {
        return;
    }
    float* harm = claim_ss(frame.pool);
    if (!harm) {
        return; // reported by the pool; the block passes unchanged
    }
    const HighsExciterSettings& s = *heSettings;
    const int n = fftSize;
    const float rate = std::max(sampleRate, 1.0f);
    const int kHi = std::min(static_cast<int>(n * s.endFrequency / rate + 0.5f), n / 2);
    const int kLo = std::min(static_cast<int>(n * s.startFrequency / rate + 0.5f), kHi);
    const int shift = std::clamp(s.oversample, 0, 2);
    float g = s.effectStrength * (s.invert ? -1.0f : 1.0f);
    if (shift == 2) {
        g *= 1.15f;
    } else if (shift == 1) {
        g *= 1.05f;
    }
    // Band edges on whole groups of 8 bins: the source band one octave down.
    const int a0 = (kLo / 2 + 4) & ~7;
    const int a1 = (kHi / 2 + 4) & ~7;
    const int b0 = (kLo + 4) & ~7;
    const int b1 = (kHi + 4) & ~7;
    // One channel has no partner to swap with.
    const bool swap = s.swapChannels && channels >= 2;

    forEachPlane(planar, channels, channelOrderToggle, [&](float* x, int c) {
        // The scratch buffer holds two planes; further channels use the FFT
        // area's stereo part, which is free during this call.
        float* h = c < 2 ? harm + c * kPlaneFloats : fftStereo;
        if (!h) {
            return;
        }
        harmonics(x, h, shift, a0, a1, b0, b1);
        if (!(swap && c < 2)) {
            for (int i = 0; i < n; ++i) {
                x[i] += g * h[i];
            }
        }
    });
    if (swap) {
        forEachPlane(planar, 2, channelOrderToggle, [&](float* x, int c) {
            const float* h = harm + (1 - c) * kPlaneFloats;
            for (int i = 0; i < n; ++i) {
                x[i] += g * h[i];
            }
        });
    }
    release_ss(frame.pool, harm);
}
