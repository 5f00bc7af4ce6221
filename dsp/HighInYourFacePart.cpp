// The spectral work of the highs engine on one channel: the generated
// products, their correction curves, the Bass Exciter's product shaping, the
// final band limit and the output.

#include "dsp/HighInYourFace.h"

#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/HighInYourFacePartLoops.h"
#include "dsp/LaneLoops.h"

namespace {

inline float magnitude(const float* z) {
    return std::sqrt(z[0] * z[0] + z[1] * z[1]);
}

/// bins(f): the bin of frequency f in an n-point transform at `rate`.
inline int bins(float f, int n, float rate) {
    return static_cast<int>(f * static_cast<float>(n) / rate);
}

/// Multiplies bins [0, count) of a packed spectrum by e^{-i theta}.
void turnPhase(float* spectrum, int count, float theta) {
    const float c = std::cos(theta), s = std::sin(theta);
    for (int k = 0; k < count; ++k) {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        spectrum[2 * k] = re * c + im * s;
        spectrum[2 * k + 1] = im * c - re * s;
    }
}

/// d[i] = the square root of |v e[i]| with the product's sign, v = t[i] ×
/// scale (an unscaled inverse's sample scaled as the in-place inverse
/// scales it; `t` may be `d`), 0 where the product is 0 or not a number.
void signedRootOfProduct(const float* t, float scale, float* d, const float* e, int n) {
    acrossWidths(n, wide::signedRoots<Lanes8>, base::signedRoots<Lanes4>,
                 base::signedRoots<Lanes1>, t, scale, d, e);
}

/// The band signal from an unscaled inverse `t` (which may be `y`): each
/// sample v = t[i] × scale, as the in-place inverse's scaling makes it, goes
/// to e[i] for i < copied (when `e` is given) and |v| (the sign bit cleared,
/// as std::fabs) to y[i] for i < count.
void bandMagnitudes(const float* t, float* y, int count, float scale, float* e, int copied) {
    copied = e ? std::clamp(copied, 0, count) : 0;
    acrossWidths(copied, wide::scaledWithMagnitudes<Lanes8>, base::scaledWithMagnitudes<Lanes4>,
                 base::scaledWithMagnitudes<Lanes1>, t, scale, e, y);
    acrossWidths(count - copied, wide::scaledMagnitudes<Lanes8>, base::scaledMagnitudes<Lanes4>,
                 base::scaledMagnitudes<Lanes1>, t + copied, scale, y + copied);
}

/// How the weight of a band's bin runs: 1, (k - from) × step, or 1 - (k -
/// from) × step.
enum class BinRamp { kFlat, kRise, kFall };

/// Adds bins begin .. end - 1 of the packed spectrum `y`, each times its
/// weight (`ramp` from bin `from` by `step`), to `dst`, with the plain
/// weights, products and sums at every width.
void addBandBins(float* dst, const float* y, int begin, int end, int from, float step,
                 BinRamp ramp) {
    if (end <= begin)
        return;
    acrossWidths(end - begin, wide::addWeightedBins<Lanes8>, base::addWeightedBins<Lanes4>,
                 base::addWeightedBins<Lanes1>, dst + 2 * begin, y + 2 * begin, from - begin,
                 step, ramp == BinRamp::kFlat, ramp == BinRamp::kFall);
}

} // namespace

void HighInYourFace::processPart(int part) {
    runPart(part);
    if (part > 0) {
        // The calling thread of a parallel call looks for this before it
        // sleeps on the helper's answer.
        helperParts_.fetch_add(1, std::memory_order_release);
    }
}

void HighInYourFace::runPart(int part) {
    if (part < 0 || part >= channels_) {
        return;
    }
    const HighsSettings& s = *settings;
    PartArea& area = parts_[part];
    const int n = n_, half = half_, order = fftOrder;
    const float rate = std::max(sampleRate, 1.0f);
    const bool bass = s.bassExciterMode != 0;
    const bool os = s.oversampled && !bass;
    const float g2 = bass ? s.shapeWeightA : 1.0f;
    const float g3 = bass ? s.shapeWeightB : 1.0f;
    const bool third = bass && g3 > 0.0f;
    const float g = bass && shapeCounter < 0
                        ? (1.0f - speechLevel.load(std::memory_order_relaxed) * s.reduceOnSpeech) *
                              s.strength
                        : 1.0f;
    const int slice = part * kPlaneFloats;
    float* p2 = scratch_[0] + slice;
    float* p3 = scratch_[1] + slice;
    float* x = scratch_[2] + slice;
    float* d = scratch_[3] + slice;
    float* e = scratch_[4] + slice;
    const float* in = area.in;
    float* scratch = area.scratch;
    if (third) {
        std::fill(p3, p3 + n + 2, 0.0f);
    }
    const int l = bandWidth;
    // The product frames p2 and p3 change domain only where a step needs the
    // other one. An inverse transform straight followed by a forward one
    // gives the spectrum back but for the imaginary parts of its first and
    // last bins, which no real signal carries: such a pair is skipped and the
    // two values are cleared instead. `deferred` marks a frame that holds the
    // spectrum of the signal it stands for.
    bool p2Deferred = false, p3Deferred = false;
    const auto toSignal = [&](float* p, bool& deferred) {
        if (deferred) {
            inverse(order, p);
            deferred = false;
        }
    };
    const auto toSpectrum = [&](float* p, bool& deferred) {
        if (deferred) {
            p[1] = 0.0f;
            p[n + 1] = 0.0f;
            deferred = false;
        } else {
            forward(order, p);
        }
    };

    if (!s.oneBand) {
        std::fill(p2, p2 + n + 2, 0.0f);
        const int bandOrder = order + (os ? 2 : 0);
        const int bandN = os ? 4 * n : n;
        std::memcpy(x, in, sizeof(float) * n);
        forward(order, x);
        const int step = std::max(1, static_cast<int>(static_cast<float>(l) * distance_ + 0.9f));
        const int first = bass ? topBin - step : topBin;
        const int mTaper = std::min(3 * widthBase_, 6);
        const int h3 = threeHalvesWidth_;
        for (int b0 = first; b0 <= startBin; b0 += step) {
            // Band selection: X under the band's Hann window, every other
            // bin of the (oversampled) frame clear.
            float* y = area.bandSignal;
            const int j0 = std::max(0, -b0);
            const int j1 = std::min(l, half - b0);
            std::fill(y, y + bandN + 2, 0.0f);
            for (int j = j0; j <= j1; ++j) {
                const int k = b0 + j;
                y[2 * k] = x[2 * k] * hannL_[j];
                y[2 * k + 1] = x[2 * k + 1] * hannL_[j];
            }
            const bool feedsThird = third && b0 <= floorBin;
            {
                float scale = 1.0f;
                const float* t = inverseUnscaled(bandOrder, y, scale);
                bandMagnitudes(t, y, bandN, scale, feedsThird ? e : nullptr, n);
            }
            forward(bandOrder, y);
            const auto add = [&](float* dst, int k, float w) {
                dst[2 * k] += y[2 * k] * w;
                dst[2 * k + 1] += y[2 * k + 1] * w;
            };
            if (!bass) {
                const int a = std::max(0, 2 * b0 - 2 * l), b = std::min(half, 2 * b0 + 4 * l);
                const int a0 = std::max(0, a - 2 * l), b1 = std::min(half, b + 2 * l);
                const float rise = 1.0f / static_cast<float>(std::max(a - a0, 1));
                const float fall = 1.0f / static_cast<float>(std::max(b1 - b, 1));
                addBandBins(p2, y, a0, a, a0, rise, BinRamp::kRise);
                addBandBins(p2, y, a, b, a, 0.0f, BinRamp::kFlat);
                addBandBins(p2, y, b, b1, b, fall, BinRamp::kFall);
                continue;
            }
            const int lo = std::max(0, 2 * b0), hi = std::min(half, 2 * b0 + 2 * l);
            const int r0 = std::max(0, lo - l), f1 = std::min(half, hi + l);
            // The weights of this band start, kept for its third harmonic.
            const auto weight = [&](int k) {
                if (k < lo)
                    return hann2L_[k - r0];
                if (k <= hi)
                    return 1.0f;
                return hann2L_[k - hi + l];
            };
            for (int k = r0; k <= f1; ++k) {
                add(p2, k, weight(k));
            }
            const int lo3 = std::max(0, 3 * b0), hi3 = std::min(half, 3 * b0 + 3 * l);
            const int t0 = std::max(0, lo3 + mTaper - h3);
            const int t1 = std::min(half, hi3 - mTaper + h3);
            if (!feedsThird || t0 >= half) {
                continue;
            }
            std::fill(d, d + n + 2, 0.0f);
            for (int k = r0; k <= f1; ++k) {
                const float w = weight(k);
                d[2 * k] = y[2 * k] * w;
                d[2 * k + 1] = y[2 * k + 1] * w;
            }
            {
                float scale = 1.0f;
                const float* t = inverseUnscaled(order, d, scale);
                signedRootOfProduct(t, scale, d, e, n);
            }
            forward(order, d);
            const auto addThird = [&](int k, float w) {
                p3[2 * k] += d[2 * k] * w;
                p3[2 * k + 1] += d[2 * k + 1] * w;
            };
            for (int k = t0; k < lo3 + mTaper && k <= half; ++k) {
                const int idx = k - (lo3 + mTaper) + h3;
                addThird(k, idx >= 0 && idx < kHannCapacity ? hann3L_[idx] : 0.0f);
            }
            for (int k = std::max(lo3 + mTaper, 0); k <= hi3 - mTaper && k <= half; ++k)
                addThird(k, 1.0f);
            for (int k = std::max(hi3 - mTaper + 1, 0); k <= t1; ++k) {
                const int idx = k - (hi3 - mTaper) + h3;
                addThird(k, idx >= 0 && idx < kHannCapacity ? hann3L_[idx] : 0.0f);
            }
        }
        if (!nested_ && (g2 != 1.0f || g3 != 1.0f)) {
            for (int i = 0; i < n + 2; ++i) {
                p2[i] *= g2;
                if (third)
                    p3[i] *= g3;
            }
        }
        if (!nested_ && s.productPhase[0] != 0.0f) {
            turnPhase(p2, std::min(frameLength_ / 2, half + 1), s.productPhase[0] * 3.1415927f);
        }
        p2Deferred = true;
        if (third && !nested_) {
            if (s.productPhase[1] != 0.0f) {
                turnPhase(p3, std::min(frameLength_ / 2, half + 1),
                          s.productPhase[1] * 3.1415927f);
            }
            // What the input already holds in phase at a bin is not added
            // again; x still holds the input's spectrum.
            removeInPhaseContent(x, p3, half);
        }
        p3Deferred = third;
    } else {
        const int lo0 = std::min(half, bins(s.maximumWorkingAbove * 0.5f, n, rate));
        const int lo1 = std::min(half, bins(s.slopeUpTo * 0.5f, n, rate));
        int hi0, hi1;
        if (!bass) {
            hi0 = std::min(half, bins(s.maximumWorkingAbove, n, rate));
            hi1 = std::min(half, bins(s.slopeUpTo, n, rate));
        } else {
            hi0 = 3 * half / 8;
            hi1 = half / 2;
        }
        float* y = area.bandSignal;
        std::memcpy(x, in, sizeof(float) * n);
        forward(order, x);
        taperSpectrumBand(half, x, lo0, lo1, hi0, hi1);
        std::memcpy(y, x, sizeof(float) * (n + 2));
        float scale = 1.0f;
        const float* t = y;
        if (os) {
            inverse(order, y);
            forward(order, y);
            if (vectorPaths()) {
                zeroPadSpectrumSse2(n, 4, y);
            } else {
                zeroPadSpectrum(n, 4, y);
            }
            t = inverseUnscaled(order + 2, y, scale);
        } else {
            t = inverseUnscaled(order, y, scale);
        }
        bandMagnitudes(t, y, os ? 4 * n : n, scale, nullptr, 0);
        if (os) {
            // Back to N samples from bins 0 to H of the oversampled spectrum
            // (the interpolation divided by 4N, this transform multiplies by it).
            forward(order + 2, y);
            y[n + 1] = 0.0f;
            inverse(order, y);
        }
        std::memcpy(p2, y, sizeof(float) * n);
    }

    if (!nested_ && !s.oneBand) {
        toSpectrum(p2, p2Deferred);
        for (int i = 0; i < n + 2; ++i) {
            p2[i] *= shapeOut_[i];
        }
        if (third) {
            toSpectrum(p3, p3Deferred);
            for (int i = 0; i < n + 2; ++i) {
                p3[i] *= shapeAux_[i];
            }
            p3Deferred = true;
        }
        p2Deferred = true;
    }
    if (!nested_ && !bass) {
        toSignal(p2, p2Deferred);
        p2 = frameAnalysis(part, p2, x, in, scratch);
    }
    if (!nested_ && bass) {
        toSpectrum(p2, p2Deferred);
        shapeProductSpectrum(p2, 0, order, half, scratch);
        p2Deferred = true;
        if (third) {
            toSpectrum(p3, p3Deferred);
            shapeProductSpectrum(p3, 1, order, half, scratch);
            p3Deferred = true;
            // The mix is linear: two deferred frames mix as spectra.
            for (int i = 0; i < n + 2; ++i) {
                p2[i] = p2[i] * g2 + p3[i] * g3;
            }
        } else if (g2 != 1.0f) {
            for (int i = 0; i < n + 2; ++i) {
                p2[i] *= g2;
            }
        }
    }
    if (!nested_) {
        toSpectrum(p2, p2Deferred);
        if (!s.oneBand) {
            const int b0 = std::min(half, bins(workingAbove, n, rate));
            const int b1 = std::min(half, bins(slopeTop, n, rate));
            for (int k = 0; k < b0; ++k) {
                p2[2 * k] = p2[2 * k + 1] = 0.0f;
            }
            const float w = 1.0f / static_cast<float>(b1 - b0 + 1);
            for (int k = b0; k < b1; ++k) {
                const float v = static_cast<float>(k - b0) * w;
                p2[2 * k] *= v;
                p2[2 * k + 1] *= v;
            }
        } else {
            taperSpectrumBand(half, p2, std::min(half, bins(s.maximumWorkingAbove, n, rate)),
                              std::min(half, bins(s.slopeUpTo, n, rate)), half, half);
        }
        // The output reads the product's samples unscaled, scaling each as
        // the in-place inverse would.
        float scale = 1.0f;
        const float* t = inverseUnscaled(order, p2, scale);
        float* out = output_ + slice;
        if (difference_) {
            for (int i = 0; i < n; ++i) {
                out[i] = t[i] * scale;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                out[i] = in[i] - g * (t[i] * scale);
            }
        }
        return;
    }
    toSignal(p2, p2Deferred);
    toSignal(p3, p3Deferred);
    float* out = output_ + slice;
    std::memcpy(out, p2, sizeof(float) * n);
    if (aux_) {
        float* a = aux_ + slice;
        if (third) {
            std::memcpy(a, p3, sizeof(float) * n);
        } else {
            std::fill(a, a + n, 0.0f);
        }
    }
}

void HighInYourFace::removeInPhaseContent(const float* x, float* p3, int half) {
    acrossWidths(half, wide::removeInPhase<Lanes8>, base::removeInPhase<Lanes4>,
                 base::removeInPhase<Lanes1>, x, p3);
}

void HighInYourFace::shapeProductSpectrum(float* spectrum, int product, int order, int half,
                                          float* scratch) {
    const HighsSettings& s = *settings;
    const int n = 2 * half;
    const int pr = product ? 1 : 0;
    // Each part keeps its own caches; the scratch lies inside the part's slice.
    PartArea* areaPtr = &parts_[0];
    for (PartArea& a : parts_) {
        if (a.scratch == scratch) {
            areaPtr = &a;
        }
    }
    PartArea& area = *areaPtr;
    const float rate = std::max(sampleRate, 1.0f);
    const auto pos = [&](float f) {
        return std::max(1.0f, f * static_cast<float>(n) / rate);
    };
    float* gain = scratch + half + 16;
    if (forms.peakTaming) {
        float* mag = scratch;
        for (int k = 0; k <= half; ++k) {
            mag[k] = magnitude(spectrum + 2 * k);
        }
        const int w = 256 >> std::max(0, 14 - order);
        const int kw = std::min(w + 4, 68);
        float* kernel = area.kernel + 68;
        if (kw != area.kernelWidth) {
            for (int j = -kw; j <= kw; ++j) {
                kernel[j] = std::sqrt(
                    0.5f + 0.5f * std::cos(3.1415927f * static_cast<float>(j) /
                                           static_cast<float>(kw + 1)));
            }
            kernel[0] = 0.0f;
            if (order < 10) {
                kernel[-1] *= 0.5f;
                kernel[1] *= 0.5f;
            } else {
                kernel[-2] *= 0.5f;
                kernel[2] *= 0.5f;
                kernel[-1] *= 0.25f;
                kernel[1] *= 0.25f;
            }
            area.kernelWidth = kw;
        }
        for (int k = 0; k <= half; ++k) {
            float sum = 0.0f, wsum = 0.0f;
            for (int i = std::max(0, k - kw); i <= std::min(half, k + kw); ++i) {
                sum += mag[i] * kernel[i - k];
                wsum += kernel[i - k];
            }
            const float mean = wsum > 0.0f ? sum / wsum : 0.0f;
            gain[k] = std::min(1.0f, (mean + 1.0f) * forms.peakTamingRatio / (mag[k] + 1.0f));
        }
        const float delta = sampleRate / (static_cast<float>(half) * 700.0f);
        float c = 1.0f;
        for (int k = 0; k <= half; ++k) {
            const float old = gain[k];
            gain[k] = std::min(old, c);
            c = std::min(old, c + delta);
        }
        for (int k = half; k >= 0; --k) {
            const float old = gain[k];
            gain[k] = std::min(old, c);
            c = std::min(old, c + delta);
        }
    }
    ProductCurve& curve = area.curve[pr];
    const float corner4 = pr == 0 ? s.rangeLow : s.rangeHigh;
    const float key[8] = {s.curveLevel[0][pr], s.curveLevel[1][pr], s.curveLevel[2][pr],
                          s.curveLevel[3][pr], s.curveCorner[0][pr], s.curveCorner[1][pr],
                          s.curveCorner[2][pr], corner4};
    if (curve.order != order || !std::equal(key, key + 8, curve.key)) {
        std::copy(key, key + 8, curve.key);
        curve.order = order;
        const float b1 = pos(key[4]);
        const float b2 = std::max(b1 + 1.0f, pos(key[5]));
        const float b3 = std::max(b2 + 1.0f, pos(key[6]));
        const float b4 = std::max(b3 + 1.0f, pos(key[7]));
        const float corners[4] = {b1, b2, b3, b4};
        for (int k = 0; k <= half && 2 * k + 1 < 4128; ++k) {
            const float fk = static_cast<float>(k);
            float v = key[3];
            if (fk < b1) {
                v = key[0];
            } else {
                for (int seg = 0; seg < 3; ++seg) {
                    if (fk < corners[seg + 1]) {
                        const float t = std::clamp(
                            (fk - corners[seg]) / (corners[seg + 1] - corners[seg]), 0.0f, 1.0f);
                        v = t * t * key[seg + 1] + (1.0f - t * t) * key[seg];
                        break;
                    }
                }
            }
            curve.table[2 * k] = curve.table[2 * k + 1] = v;
        }
    }
    if (forms.peakTaming) {
        const float f1 = pos(kPeakTamingFrom);
        const float f2 = std::max(f1 + 1.0f, pos(kPeakTamingTo));
        for (int k = 0; k <= half; ++k) {
            const float t = std::clamp((static_cast<float>(k) - f1) / (f2 - f1), 0.0f, 1.0f);
            const float u = t * t;
            const float weight = u * kPeakTamingHigh + (1.0f - u) * kPeakTamingLow;
            const float m = gain[k] * gain[k] * weight + curve.table[2 * k];
            spectrum[2 * k] *= m;
            spectrum[2 * k + 1] *= m;
        }
        return;
    }
    for (int i = 0; i < n + 1; ++i) {
        spectrum[i] *= curve.table[i];
    }
}
