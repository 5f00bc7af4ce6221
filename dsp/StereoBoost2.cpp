/*
 * Cuts a processed stereo block and its reference into half-overlapping 256-sample frames, turns
 * both into spectra, and scales down each processed bin that rises above an envelope built from
 * the reference. process() drives the work and calls limitSpectrum() once per frame while
 * limiterOn is set, then overlap-adds the result into a scratch buffer. The caller's samples are
 * overwritten only at the end, because the edge crossfades still read them.
 */
#include "dsp/StereoBoost2.h"

#include "dsp/FftBuffers.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

// decay is the envelope's fall per bin, carry the share of the adjacent bin's level taken over
// without decay, and multiplier the headroom above the envelope.
struct ModeConstants {
    float decay;
    float carry;
    float multiplier;
};
constexpr ModeConstants kModes[2] = {{0.5f, 0.0f, 1.0f}, {0.75f, 1.0f, 1.2f}};

} // namespace

// The loops use kPlane without declaring it, so its definition has to stay above this include.
#define LANES_LOOPS_HEADER "dsp/StereoBoost2Loops.h"
#include "dsp/LaneLoops.h"

StereoBoost2::StereoBoost2() {
    setFftGeometry(8);
    std::memset(windowTables, 0, sizeof windowTables);
    std::memset(envelope, 0, sizeof envelope);
}

// Leaves the limiter off, unlike construction: process() then only transforms and overlap-adds
// until limiterOn is set again. Window tables survive.
void StereoBoost2::reset() {
    Audio::reset();
    mode = 0;
    limiterOn = 0;
}

void StereoBoost2::limitSpectrum(const float* reference, float* processed, bool perChannel) {
    const ModeConstants& mc = kModes[mode ? 1 : 0];
    constexpr int K = kHalf;
    float a[K];
    acrossWidths(K, wide::referenceLevels<Lanes8>, base::referenceLevels<Lanes4>,
                 base::referenceLevels<Lanes1>, reference, perChannel, a);
    // Forward, then backward: each bin may reach a louder neighbour's level
    // falling by the decay per bin.
    float e = 0.0f;
    float c = 0.0f;
    // A lone peak of 8 spreads upwards as 8, 4, 2 in mode 0, but as 8, 8, 6, 4.5 in mode 1, where
    // carry holds the first neighbour at full level.
    for (int k = 0; k < K; ++k) {
        e = std::max({e * mc.decay, c, a[k]});
        envelope[k] = e;
        c = a[k] * mc.carry;
    }
    float b = envelope[K - 1];
    c = a[K - 1] * mc.carry;
    // Running down over the forward result makes the spread symmetric; since only maxima are
    // taken, the envelope never drops below the reference level.
    for (int k = K - 1; k >= 0; --k) {
        const float f = envelope[k];
        b = std::max({b * mc.decay, c, f});
        envelope[k] = b;
        c = f * mc.carry;
    }
    envelope[0] *= 100.0f; // the lowest bins are hardly limited
    envelope[1] *= 8.0f;
    envelope[2] *= 2.0f;
    // With an envelope of 2 in mode 1 the limit is 2.4, so a bin of magnitude 4.8 gets gain 0.5.
    // Gains stop at 1, so quiet bins are never raised.
    acrossWidths(K, wide::limitBins<Lanes8>, base::limitBins<Lanes4>, base::limitBins<Lanes1>,
                 processed, envelope, mc.multiplier, perChannel);
}

void StereoBoost2::process(const FftBuffers& fft, ScratchPool* pool, float* samples,
                           const float* reference, int order, int leadingOverlap,
                           int trailingOverlap, bool perChannel) {
    bindFftBuffers(fft);
    if (order < 8 || order > 12 || !samples || !reference) {
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(8);
    float* out = claim_ss(pool);
    if (windowsPending) {
        for (int n = 1; n <= 11; ++n) {
            const int size = 1 << n;
            for (int i = 0; i < size; ++i) {
                const double arg = M_PI * i * (2.0 / size) - M_PI / 2.0;
                const double v = 0.5 + 0.5 * std::sin(arg);
                // This equals sin(pi * i / size), so the squares of two points half a frame apart
                // sum to 1 and the overlapped halves add up to the original level.
                windowTables[n][i] = i == 0 ? 0.0f : static_cast<float>(std::sqrt(std::max(v, 0.0)));
            }
        }
        windowsPending = 0;
    }
    float* x = claim_ss(pool);
    float* y = claim_ss(pool);
    if (!out || !x || !y || !spec || !fftWork) {
        for (float* p : {y, x, out}) {
            if (p) {
                release_ss(pool, p);
            }
        }
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int length = 1 << order;
    // Order 8 gives one frame, which is both first and last and so unweighted throughout; order 12
    // gives 31.
    const int frames = (length - kFrame) / kHalf + 1;
    const float* w = windowTables[8];
    for (int j = 0; j < frames; ++j) {
        const int s = j * kHalf;
        const bool first = j == 0;
        const bool last = j == frames - 1;
        for (int c = 0; c < 2; ++c) {
            const float* in = samples + c * kPlane + s;
            const float* ref = reference + c * kPlane + s;
            float* xc = x + c * kPlane;
            float* yc = y + c * kPlane;
            for (int i = 0; i < kFrame; ++i) {
                const bool plain = i < kHalf ? first : last;
                const float wi = plain ? 1.0f : w[i];
                xc[i] = in[i] * wi;
                yc[i] = ref[i] * wi;
            }
            platform::fftForwardInPlace(spec, xc, fftWork);
            platform::fftForwardInPlace(spec, yc, fftWork);
            // limitSpectrum() covers bins 0 to 127 only, so this bin would otherwise pass
            // unlimited.
            xc[kFrame] = xc[kFrame + 1] = 0.0f; // the Nyquist bin
            yc[kFrame] = yc[kFrame + 1] = 0.0f;
        }
        if (limiterOn) {
            limitSpectrum(y, x, perChannel);
        }
        for (int c = 0; c < 2; ++c) {
            float* xc = x + c * kPlane;
            float* o = out + c * kPlane + s;
            platform::fftInverseInPlace(spec, xc, fftWork);
            for (int i = 0; i < kHalf; ++i) {
                // The first half adds to what the previous frame stored there, while the second
                // half below assigns, so the scratch buffer needs no clearing.
                o[i] = first ? xc[i] : o[i] + xc[i] * w[i];
            }
            for (int i = kHalf; i < kFrame; ++i) {
                o[i] = last ? xc[i] : xc[i] * w[i];
            }
        }
    }
    // The block's edges blend into the unlimited block.
    auto fadeLength = [](int overlap) { return overlap < 10 ? 1 : std::min(overlap / 10, 128); };
    const int lead = fadeLength(leadingOverlap);
    const int trail = fadeLength(trailingOverlap);
    for (int c = 0; c < 2; ++c) {
        float* o = out + c * kPlane;
        const float* in = samples + c * kPlane;
        for (int i = 0; i < lead; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(lead);
            o[i] = o[i] * t + in[i] * (1.0f - t);
        }
        for (int k = 0; k < trail; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(trail);
            const int i = length - 1 - k;
            o[i] = o[i] * t + in[i] * (1.0f - t);
        }
    }
    release_ss(pool, y);
    release_ss(pool, x);
    for (int c = 0; c < 2; ++c) {
        std::memcpy(samples + c * kPlane, out + c * kPlane, sizeof(float) * length);
    }
    release_ss(pool, out);
}
