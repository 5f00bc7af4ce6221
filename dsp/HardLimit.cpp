#include "dsp/HardLimit.h"

#include "dsp/Mpx.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define LANES_LOOPS_HEADER "dsp/HardLimitLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kFull = 32768.0f;

/// Gain that brings a peak pair (hi above, lo below) under the ceilings.
float peakGain(float hi, float lo, float cp, float cn) {
    return kFull / (kFull + std::max(hi / cp - kFull, 0.0f) - std::min(lo / cn + kFull, 0.0f));
}

/// The output share below which a frame's sample no longer estimates the
/// output. The frames overlap-add with their analysis and synthesis windows'
/// products a x v summing to one, so an output sample is the mean of the
/// frames' estimates x / a weighted by a x v: where every frame holds its
/// estimate within the ceiling, so is the output. A sample whose share a x v
/// is below the floor is held to adding at most the floor itself.
constexpr float kShareFloor = 1.0f / 4096.0f;

/// The weight that turns a frame's sample x into its estimate of the output
/// sample, v / (a x v) = 1 / a, held where the share falls below the floor.
float outputWeight(float a, float v) { return v / std::max(a * v, kShareFloor); }

/// The two passes that let the gain recover by at most slopes[i] per sample
/// towards later and towards earlier samples. Most of a block's gains sit at
/// the value the recurrence holds, which leaves them as they are: those
/// groups are passed over.
void spreadReductions(float* g, const float* slopes, int length) {
    float a = 1.0f;
    acrossWidths(length, wide::spreadForward<Lanes8>, base::spreadForward<Lanes4>,
                 base::spreadForward<Lanes1>, g, slopes, a);
    float held = 1.0f;
    int i = length;
    if (vectorPaths()) {
        if (avx2Paths())
            i = wide::spreadBackward<Lanes8>(i, 0, g, slopes, a, held);
        i = base::spreadBackward<Lanes4>(i, 0, g, slopes, a, held);
    }
    base::spreadBackward<Lanes1>(i, 0, g, slopes, a, held);
}

} // namespace

HardLimit::HardLimit(const HardLimitSettings* s) : settings(s) {
    work_ = static_cast<float*>(platform::alignedAllocZeroed(kWorkFloats * sizeof(float)));
    if (!work_) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(kWorkFloats * sizeof(float)));
    }
    reset();
}

HardLimit::~HardLimit() { platform::alignedFree(work_); }

void HardLimit::reset() {
    Audio::reset();
    oversampledPeaks = false;
    enabled = false;
    reduction = 0.0f;
    stereoPreClip = false;
    ceilingPos = ceilingNeg = 1.0f;
    spare = 1.0f;
    kept_[0] = kept_[1] = false;
}

bool HardLimit::interpolate(::OutputFilter* filter, FftBuffers& fft, const float* in, int order,
                            float* out, int factorOrder, int slot, float* unscale,
                            bool inSlot) {
    if (!filter || slot >= filter->channelCount || !filter->channelSpectra[slot]) {
        return false;
    }
    const int target = order + factorOrder;
    if (unscale != nullptr) {
        filter->upsampleByFftUnscaled(fft, in, order, out, target, slot, inSlot);
        *unscale = platform::fftInverseScale(platform::fftSpec(target));
    } else {
        filter->upsampleByFft(fft, in, order, out, target, slot);
    }
    ++transforms[order];
    ++transforms[order + factorOrder];
    return true;
}

bool HardLimit::process(FftBuffers& fft, const OverlapFrame& frame, float* planes,
                        ::OutputFilter* filter, int channels, bool multiplexMode, ::Mpx* mpx,
                        std::uint8_t* toggle, float, const bool* spectraInSlots) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    const bool keptBefore[2] = {kept_[0], kept_[1]};
    kept_[0] = kept_[1] = false;
    bindFftBuffers(fft);
    sampleRate = frame.sampleRate;
    const int n = frame.order;
    const int length = frame.length;
    const bool mux = multiplexMode && mpx;
    if (!planes || channels < 1 || channels > 2 || length < 1 || length > kMaxLength ||
        n < 1 || n > 12 || length > (1 << n) || !work_) {
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return quadratureFlag;
    }
    float* g = claim_ss(frame.pool);
    if (!g) {
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return quadratureFlag;
    }
    const float* v = frame.windowSetEntry(0);
    const float* w = frame.windowSetEntry(1);
    if (!v || !w) {
        v = w = unitWindow();
    }
    const float cp = std::max(ceilingPos, 0.5f);
    const float cn = std::max(ceilingNeg, 0.5f);
    float slopeFactor = 17.64f / std::max(sampleRate, 1.0f);
    float* upLeft = work_;
    float* upRight = work_ + kUpFloats;
    bool quadrature = false;
    bool ok = true;
    // What a run's gains rest on besides the samples: ceilings and frame.
    const float runKey[6] = {cp, cn, static_cast<float>(length), v[0], v[length / 2],
                             w[length / 2]};
    const bool sameRun = std::equal(runKey, runKey + 6, lastRunKey_);
    std::copy(runKey, runKey + 6, lastRunKey_);

    if (!mux) {
        if (mpx && mpx->quadraturePresent.load(std::memory_order_relaxed)) {
            mpx->quadraturePresent.store(false, std::memory_order_relaxed);
        }
        forEachPlane(planes, channels, toggle, [&](float* ch, int c) {
            float* gc = g + c * kPlane;
            // The interpolation's 1/N (a power of two) goes into the weight:
            // the products are those of the scaled samples, bit for bit.
            float unscale = 1.0f;
            // Each channel has its own slot where the filter has two.
            const int slot = filter && c < filter->channelCount ? c : 0;
            const bool inSlot = slot == c && spectraInSlots && spectraInSlots[c];
            // The spectrum this channel's last run measured without a
            // reduction, handed back unchanged by the filter since, under the
            // same ceilings and frame: the same peaks, again no reduction.
            if (inSlot && oversampledPeaks && keptBefore[c] && sameRun && filter &&
                filter->takeRepeatedSpectrum(n, slot)) {
                std::fill(gc, gc + length, 1.0f);
                kept_[c] = true;
                return;
            }
            if (oversampledPeaks &&
                interpolate(filter, fft, ch, n, upLeft, 2, slot, &unscale, inSlot)) {
                kept_[c] = slot == c;
                acrossWidths(length, wide::oversampledPeakGains<Lanes8>,
                             base::oversampledPeakGains<Lanes4>, base::oversampledPeakGains<Lanes1>,
                             upLeft, v, w, unscale, cp, cn, kShareFloor, gc);
            } else {
                ok = ok && !oversampledPeaks;
                for (int i = 0; i < length; ++i) {
                    const float x = outputWeight(v[i], w[i]) * ch[i];
                    gc[i] = peakGain(x, x, cp, cn);
                }
            }
        });
    } else {
        const float* right = planes + (channels > 1 ? kPlane : 0);
        ok = interpolate(filter, fft, planes, n, upLeft, 2, 0) &&
             interpolate(filter, fft, right, n, upRight, 2, 1);
        if (ok) {
            const bool keep = quadratureFlag && mpx->clipperQuadrature;
            mpx->generate(3, upLeft, upRight, length, 4, keep);
            quadrature = mpx->quadraturePresent.load(std::memory_order_relaxed);
            interpolate(filter, fft, upLeft, n + 2, upLeft, 2, 0);
            const float r = std::pow(0.9993f, std::sqrt(static_cast<float>(std::max(13 - n, 1))));
            if (n >= 11) {
                slopeFactor *= 0.25f;
            } else if (n == 10) {
                slopeFactor *= 0.5f;
            }
            for (int i = 0; i < length; ++i) {
                const float* s = upLeft + 16 * i;
                float hi = 0.0f, lo = 0.0f;
                for (int j = 0; j < 16; ++j) {
                    hi = std::max(hi, s[j]);
                    lo = std::min(lo, s[j]);
                }
                const float y = 8.0f * outputWeight(v[i], w[i]);
                g[i] = g[kPlane + i] = r * peakGain(y * hi, y * lo, cp, cn);
            }
        }
    }
    if (!ok) {
        // Without the interpolation the peaks cannot be measured as asked.
        skipped_.fetch_add(1, std::memory_order_relaxed);
        kept_[0] = kept_[1] = false;
        release_ss(frame.pool, g);
        return quadratureFlag;
    }

    const float key[5] = {v[0], v[1], w[0], slopeFactor, static_cast<float>(length)};
    if (!std::equal(key, key + 5, slopeKey)) {
        std::copy(key, key + 5, slopeKey);
        for (int i = 0; i < length; ++i) {
            // The gain may recover by the slope factor per sample in what
            // the frame adds to the output, its share a x v of the
            // overlap-add: faster where a sample weighs less there. The
            // weight is 1 / a and the share a x v above the floor, so
            // weight / v is 1 / share, held at the floor's.
            const float slope = outputWeight(v[i], w[i]) / std::max(w[i], 1e-13f) * slopeFactor;
            slopes[i] = std::min(slope, 1.0f);
        }
    }

    bool quadratureDone = false;
    forEachPlane(planes, channels, toggle, [&](float* ch, int c) {
        float* gc = g + c * kPlane;
        spreadReductions(gc, slopes, length);
        // A channel without a reduction keeps its samples and, with them,
        // the spectrum its interpolation took; one with any keeps neither.
        const bool reduced = std::any_of(gc, gc + length, [](float x) { return x != 1.0f; });
        if (reduced) {
            for (int i = 0; i < length; ++i) {
                ch[i] *= gc[i];
            }
            kept_[c] = false;
        }
        if (quadrature && !quadratureDone) {
            // The multiplex has one gain: its quadrature part follows it once.
            quadratureDone = true;
            gc[length] = gc[length - 1];
            float* q = mpx->quadrature;
            for (int i = 0; i < length; ++i) {
                const float a = gc[i], b = gc[i + 1];
                q[4 * i] *= a;
                q[4 * i + 1] *= 0.75f * a + 0.25f * b;
                q[4 * i + 2] *= 0.5f * (a + b);
                q[4 * i + 3] *= 0.25f * a + 0.75f * b;
            }
        }
    });
    release_ss(frame.pool, g);
    return quadratureFlag;
}
