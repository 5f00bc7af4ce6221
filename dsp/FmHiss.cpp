#include "dsp/FmHiss.h"

#include "dsp/FftBuffers.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

struct Complex {
    float re, im;
};

float magnitude(Complex z) { return std::sqrt(z.re * z.re + z.im * z.im); }

/// `d` scaled to length `length` (d non-zero).
Complex scaledTo(Complex d, float length) {
    const float m = magnitude(d);
    if (m <= 0.0f) {
        return d;
    }
    const float k = length / m;
    return {d.re * k, d.im * k};
}

// The vector forms below take four bins at a time and make each lane's
// value with the plain loops' operations in their order (SSE2 is IEEE single
// precision like the scalar code, and minps/maxps pick as std::min/std::max
// do with their arguments swapped), so both forms give the same floats.

/// Bins k .. k + 3 of an interleaved stereo spectrum, one lane per bin.
struct FourBins {
    __m128 lre, lim, rre, rim;
};

FourBins loadBins(const float* spectrum, int k) {
    __m128 a = _mm_loadu_ps(spectrum + 4 * k);
    __m128 b = _mm_loadu_ps(spectrum + 4 * k + 4);
    __m128 c = _mm_loadu_ps(spectrum + 4 * k + 8);
    __m128 d = _mm_loadu_ps(spectrum + 4 * k + 12);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {a, b, c, d};
}

void storeBins(float* spectrum, int k, FourBins v) {
    _MM_TRANSPOSE4_PS(v.lre, v.lim, v.rre, v.rim);
    _mm_storeu_ps(spectrum + 4 * k, v.lre);
    _mm_storeu_ps(spectrum + 4 * k + 4, v.lim);
    _mm_storeu_ps(spectrum + 4 * k + 8, v.rre);
    _mm_storeu_ps(spectrum + 4 * k + 12, v.rim);
}

__m128 magnitude4(__m128 re, __m128 im) {
    return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
}

/// `mask` ? a : b, lane by lane.
__m128 select4(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

/// Entry k / 2 of a window set entry of one value per frame (k below m), or 1.0.
float windowAt(const float* w, int k) {
    return w ? w[k / 2] : 1.0f;
}

} // namespace

FmHiss::FmHiss(const FmHissSettings* s) : settings(s) {
    useGeometry(kStreamOrder);
    display.totalMagnitude.set(0.0f);
    reset();
}

void FmHiss::reset() { Audio::reset(); }

// The stream's geometry at order 10 (or the direct geometry of a smaller
// block) with the fade of its half length; a change restarts the start-up
// phase and forgets the history.
void FmHiss::useGeometry(int order) {
    geometryOrder_ = order;
    frames_ = 1 << order;
    half_ = frames_ / 2;
    setFftGeometry(order);
    if (order >= kStreamOrder) {
        overlap = kStreamHalf;
        accumulationLength = 2 * (kStreamFrames - kStreamHalf);
        // A ring two floats longer than a hop, read from its last float: the
        // output of a float comes D = 2,048 floats after it went in.
        ringLength = accumulationLength + 2;
        ringWrite = 0;
        ringRead = ringLength - 1;
        readStep = 0;
        fillPosition = 0;
        // The stream's buffers are cleared here, so its first window is the
        // block's own input rather than the base's window of silence.
        std::fill(std::begin(input_), std::end(input_), 0.0f);
        std::fill(std::begin(output_), std::end(output_), 0.0f);
        std::fill(std::begin(streamSpectrum_), std::end(streamSpectrum_), 0.0f);
        buffersCleared = 1;
        accumulation = input_;
        outputRing = output_;
        spectrumArea = streamSpectrum_;
        crossfadeRamp = fadeRamp_;
        std::fill(std::begin(tail_), std::end(tail_), 0.0f);
        std::fill(std::begin(previousHalf_), std::end(previousHalf_), 0.0f);
    }
    for (int k = 0; k < half_; ++k) {
        fadeRamp_[k] = std::min(std::max(1.2f * k / half_ - 0.1f, 0.0f), 1.0f);
    }
    startup = true;
    startupCount = armCount = muteCount = 0;
    smoothedLevel = 0.0f;
    std::fill(std::begin(levelHistory), std::end(levelHistory), 0.0f);
    std::fill(std::begin(sortedShaped_), std::end(sortedShaped_), 0.0f);
}

void FmHiss::process(float* workArea, float* fftWork, float* bigBuffer, const OverlapFrame& frame,
                     float* workBuffer, float*& interleaved, bool listen) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    const int n = frame.order;
    const int length = std::min(frame.length, 1 << std::clamp(n, 0, 12));
    if (!interleaved || !settings || n < 2 || n > 12 || length < 1) {
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    FftBuffers buffers;
    buffers.data = workArea;
    buffers.work = fftWork;
    bindFftBuffers(buffers);
    sampleRate = frame.sampleRate;
    float* data = interleaved;

    if (n >= kStreamOrder) {
        if (geometryOrder_ != kStreamOrder) {
            useGeometry(kStreamOrder);
        }
        float* y = claim_ss(frame.pool);
        if (!y || !fftStereo) {
            skipped_.fetch_add(1, std::memory_order_relaxed);
            if (y) {
                release_ss(frame.pool, y);
            }
            return;
        }
        const float* w1 = frame.windowSetEntry(1);
        const float* w2 = frame.windowSetEntry(2);
        const int m = 2 * length;
        // The block pushed once and its first D floats again: each output
        // lands on the index of its own input, D floats later. Both indices
        // wrap at m (a block may be shorter than D).
        int in = 0;
        int at = 0;
        for (int k = 0; k < m + kLatencyFloats; ++k) {
            const float out = streamSample(data[in] * windowAt(w1, in));
            in = in + 1 == m ? 0 : in + 1;
            if (k >= kLatencyFloats) {
                y[at] = out * windowAt(w2, at);
                at = at + 1 == m ? 0 : at + 1;
            }
        }
        if (!listen) {
            release_ss(frame.pool, interleaved);
            interleaved = y;
        } else {
            for (int k = 0; k < m; ++k) {
                data[k] -= y[k];
            }
            release_ss(frame.pool, y);
        }
        return;
    }

    if (geometryOrder_ != n) {
        useGeometry(n);
    }
    if (!workBuffer || (listen && !bigBuffer) || !fftStereo) {
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A block shorter than its transform is padded with silence.
    const int frames = 1 << n;
    if (length < frames) {
        std::fill(data + 2 * length, data + 2 * frames, 0.0f);
    }
    fftForwardStereo(workBuffer, n, data);
    reduceHiss(workBuffer);
    if (!listen) {
        fftInverseStereo(workBuffer, n, data);
    } else {
        fftInverseStereo(workBuffer, n, bigBuffer);
        for (int k = 0; k < 2 * length; ++k) {
            data[k] -= bigBuffer[k];
        }
    }
}

void FmHiss::onAnalysisWindowFull() {
    const int h = kStreamHalf;
    const float* fresh = accumulation;
    double sum[2] = {0.0, 0.0};
    for (int j = 0; j < h; ++j) {
        for (int c = 0; c < 2; ++c) {
            sum[c] += previousHalf_[2 * j + c] + fresh[2 * j + c];
        }
    }
    const float mean[2] = {static_cast<float>(sum[0] / kStreamFrames),
                           static_cast<float>(sum[1] / kStreamFrames)};
    pendingDc[0] = mean[0];
    pendingDc[1] = mean[1];
    for (int j = 0; j < h; ++j) {
        for (int c = 0; c < 2; ++c) {
            frame_[2 * j + c] = (previousHalf_[2 * j + c] - mean[c]) * fadeRamp_[j];
            frame_[2 * (h + j) + c] = (fresh[2 * j + c] - mean[c]) * (1.0f - fadeRamp_[j]);
        }
    }
    std::memcpy(previousHalf_, fresh, sizeof(float) * 2 * h);
    fftForwardStereo(spectrum_, kStreamOrder, frame_);
    reduceHiss(spectrum_);
    inverseFftOverlapAdd(spectrum_, tail_, 0);
}

void FmHiss::reduceHiss(float* spectrum) {
    const FmHissSettings& s = *settings;
    const int bins = std::min(frames_ / 2, kMaxBins);
    auto left = [&](int k) { return Complex{spectrum[4 * k], spectrum[4 * k + 1]}; };
    auto right = [&](int k) { return Complex{spectrum[4 * k + 2], spectrum[4 * k + 3]}; };

    // Side measure per bin: r is 0 for equal channels and grows as they differ.
    const bool vector = vectorPaths();
    const int grouped = vector ? bins & ~3 : 0;
    for (int k = 0; k < grouped; k += 4) {
        const FourBins v = loadBins(spectrum, k);
        const __m128 half = _mm_set1_ps(0.5f), tiny = _mm_set1_ps(1e-7f);
        const __m128 ml = magnitude4(v.lre, v.lim), mr = magnitude4(v.rre, v.rim);
        const __m128 a = _mm_mul_ps(half, _mm_add_ps(ml, mr));
        const __m128 mn = _mm_min_ps(mr, ml);
        const __m128 mid = magnitude4(_mm_mul_ps(half, _mm_add_ps(v.lre, v.rre)),
                                      _mm_mul_ps(half, _mm_add_ps(v.lim, v.rim)));
        const __m128 ratio = _mm_div_ps(_mm_add_ps(_mm_sub_ps(a, mid), tiny), _mm_add_ps(mn, tiny));
        const __m128 side = _mm_mul_ps(ratio, mn);
        const __m128 cube =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), ratio), ratio), ratio);
        const __m128 shaped = _mm_mul_ps(_mm_min_ps(_mm_set1_ps(1.0f), cube), mn);
        _mm_storeu_ps(average_ + k, a);
        _mm_storeu_ps(pair_ + k, _mm_add_ps(ml, mr));
        _mm_storeu_ps(side_ + k, side);
        _mm_storeu_ps(shaped_ + k, shaped);
        _mm_storeu_ps(sortedSide_ + k, side);
        _mm_storeu_ps(sortedShaped_ + k, shaped);
    }
    for (int k = grouped; k < bins; ++k) {
        const Complex l = left(k), r = right(k);
        const float ml = magnitude(l), mr = magnitude(r);
        const float a = 0.5f * (ml + mr);
        const float mn = std::min(ml, mr);
        const float mid = magnitude({0.5f * (l.re + r.re), 0.5f * (l.im + r.im)});
        const float ratio = (a - mid + 1e-7f) / (mn + 1e-7f);
        average_[k] = a;
        pair_[k] = ml + mr;
        side_[k] = ratio * mn;
        shaped_[k] = std::min(2.0f * ratio * ratio * ratio, 1.0f) * mn;
        sortedSide_[k] = side_[k];
        sortedShaped_[k] = shaped_[k];
    }
    // Only one percentile of each measure is read: selected, not sorted.
    const int at = std::clamp(
        static_cast<int>((0.99999f - 0.00999f * s.medianPosition) * static_cast<float>(bins)), 0,
        bins - 1);
    const float level = sortedFloatAt(sortedSide_, sortScratch_, bins, at) * s.medianMultiplier;
    float shapedLevel = sortedFloatAt(sortedShaped_, sortScratch_, bins, at) * s.medianMultiplier;

    // The steady level: a low percentile of the history of frame levels.
    const int h = static_cast<int>(sampleRate * s.history / static_cast<float>(frames_ - half_));
    const int kept = std::min(h, kHistory - 1);
    float estimate = level;
    float historyLevel = level;
    if (h >= 1) {
        std::memmove(levelHistory + 1, levelHistory, sizeof(float) * static_cast<std::size_t>(kept));
        levelHistory[0] = level;
        std::memcpy(sortedHistory_, levelHistory, sizeof(float) * static_cast<std::size_t>(kept));
        const int q = std::clamp(static_cast<int>(0.00999f * s.historyMedian * kept), 0, kept - 1);
        historyLevel = 1.5f * sortedFloatAt(sortedHistory_, sortScratch_, kept, q);
        estimate = std::min(level, historyLevel);
    }
    display.historyLevel.set(historyLevel);
    display.frameLevel.set(level);
    display.estimate.set(estimate);
    display.finalEstimate.set(estimate);
    display.variability.set(0.0f);

    if (h >= 1) {
        // A side level that fluctuates is programme, not hiss.
        const float a = s.history > 0.0f ? std::min(0.025f / s.history, 1.0f) : 1.0f;
        smoothedLevel = a * estimate + (1.0f - a) * smoothedLevel;
        double total = 0.0, spread = 0.0;
        for (int i = 0; i < kept; ++i) {
            total += levelHistory[i];
            const double above = std::max(levelHistory[i] - smoothedLevel, 0.0f);
            spread += above * above;
        }
        const double mean = total / kept + 1e-7;
        const float v = static_cast<float>(spread / mean / (total + 1e-7) / 3.0);
        const float t = 0.01f * s.historyMedian;
        display.variability.set(t > 0.0f ? v / t : 1.0f);
        if (v > t) {
            estimate = (v < 2.0f * t && 2.0f * t != 0.0f) ? estimate * (2.0f * t - v) / (t + 1e-7f)
                                                          : 0.0f;
        }
        display.finalEstimate.set(estimate);
    }

    // Spikes of the shaped measure: start-up, arming and muting, in frames.
    const int span = h >= 1 ? kept : h;
    if (shapedLevel > 1.5f * estimate) {
        if (armCount >= 1) {
            muteCount = armCount = 2 * span;
        } else {
            startup = true;
        }
    }
    if (startup) {
        if (startupCount >= static_cast<int>(2.5f * span)) {
            startup = false;
            startupCount = 0;
            armCount = 2 * span;
        } else {
            ++startupCount;
        }
    }
    if (muteCount > 0) {
        --muteCount;
        shapedLevel = 0.0f;
    }
    if (armCount > 0) {
        --armCount;
    }

    float removed = 0.0f, total = 0.0f, side = 0.0f;
    if (frames_ >= 2) {
        const float strength = 0.01f * s.reduction;
        const float g = std::max(1.0f, strength);
        for (int k = 0; k < grouped; k += 4) {
            const FourBins v = loadBins(spectrum, k);
            const __m128 zero = _mm_setzero_ps();
            const __m128 gv = _mm_set1_ps(g);
            const __m128 a = _mm_loadu_ps(average_ + k);
            const __m128 q = _mm_min_ps(
                a, _mm_mul_ps(
                       _mm_max_ps(_mm_min_ps(_mm_set1_ps(shapedLevel), _mm_loadu_ps(shaped_ + k)),
                                  _mm_min_ps(_mm_set1_ps(estimate), _mm_loadu_ps(side_ + k))),
                       _mm_set1_ps(strength)));
            const __m128 valid = _mm_cmpge_ps(a, _mm_set1_ps(1e-12f));
            const __m128 sc = _mm_div_ps(q, _mm_add_ps(a, _mm_set1_ps(1e-7f)));
            __m128 dlre = _mm_mul_ps(sc, v.lre), dlim = _mm_mul_ps(sc, v.lim);
            __m128 drre = _mm_mul_ps(sc, v.rre), drim = _mm_mul_ps(sc, v.rim);
            const __m128 ml = magnitude4(dlre, dlim), mr = magnitude4(drre, drim);
            const __m128 gmr = _mm_mul_ps(gv, mr), gml = _mm_mul_ps(gv, ml);
            // The louder removal is cut to g times the other (never a zero one).
            const __m128 leftCut = _mm_cmpgt_ps(ml, gmr);
            const __m128 rightCut = _mm_andnot_ps(leftCut, _mm_cmpgt_ps(mr, gml));
            const __m128 scaleLeft = _mm_and_ps(leftCut, _mm_cmpnle_ps(ml, zero));
            const __m128 scaleRight = _mm_and_ps(rightCut, _mm_cmpnle_ps(mr, zero));
            const __m128 kl = _mm_div_ps(gmr, ml), kr = _mm_div_ps(gml, mr);
            dlre = select4(scaleLeft, _mm_mul_ps(dlre, kl), dlre);
            dlim = select4(scaleLeft, _mm_mul_ps(dlim, kl), dlim);
            drre = select4(scaleRight, _mm_mul_ps(drre, kr), drre);
            drim = select4(scaleRight, _mm_mul_ps(drim, kr), drim);
            // No common part in the removal.
            const __m128 nl = magnitude4(dlre, dlim), nr = magnitude4(drre, drim);
            const __m128 both = _mm_and_ps(_mm_cmpgt_ps(nl, zero), _mm_cmpgt_ps(nr, zero));
            const __m128 c = _mm_div_ps(nl, nr);
            const __m128 c1 = _mm_add_ps(c, _mm_set1_ps(1.0f));
            const __m128 commonRe = _mm_div_ps(_mm_add_ps(dlre, _mm_mul_ps(c, drre)), c1);
            const __m128 commonIm = _mm_div_ps(_mm_add_ps(dlim, _mm_mul_ps(c, drim)), c1);
            dlre = _mm_and_ps(valid, select4(both, _mm_sub_ps(dlre, commonRe), dlre));
            dlim = _mm_and_ps(valid, select4(both, _mm_sub_ps(dlim, commonIm), dlim));
            drre = _mm_and_ps(valid, select4(both, _mm_sub_ps(drre, commonRe), drre));
            drim = _mm_and_ps(valid, select4(both, _mm_sub_ps(drim, commonIm), drim));

            const __m128 pair = _mm_loadu_ps(pair_ + k);
            alignas(16) float binRemoved[4], binTotal[4], binSide[4];
            _mm_store_ps(binRemoved, _mm_add_ps(magnitude4(dlre, dlim), magnitude4(drre, drim)));
            _mm_store_ps(binTotal, pair);
            _mm_store_ps(binSide, _mm_sub_ps(pair, magnitude4(_mm_add_ps(v.lre, v.rre),
                                                              _mm_add_ps(v.lim, v.rim))));
            // The sums stay in bin order.
            for (int j = 0; j < 4; ++j) {
                removed += binRemoved[j];
                total += binTotal[j];
                side += binSide[j];
            }
            storeBins(spectrum, k,
                      {_mm_sub_ps(v.lre, dlre), _mm_sub_ps(v.lim, dlim), _mm_sub_ps(v.rre, drre),
                       _mm_sub_ps(v.rim, drim)});
        }
        for (int k = grouped; k < bins; ++k) {
            const Complex l = left(k), r = right(k);
            const float a = average_[k];
            const float q = std::min(std::max(std::min(side_[k], estimate),
                                              std::min(shaped_[k], shapedLevel)) *
                                         strength,
                                     a);
            Complex dl{0.0f, 0.0f}, dr{0.0f, 0.0f};
            if (a >= 1e-12f) {
                const float sc = q / (a + 1e-7f);
                dl = {sc * l.re, sc * l.im};
                dr = {sc * r.re, sc * r.im};
                const float ml = magnitude(dl), mr = magnitude(dr);
                if (ml > g * mr) {
                    dl = scaledTo(dl, g * mr);
                } else if (mr > g * ml) {
                    dr = scaledTo(dr, g * ml);
                }
                const float nl = magnitude(dl), nr = magnitude(dr);
                if (nl > 0.0f && nr > 0.0f) {
                    // The removal keeps no common part.
                    const float c = nl / nr;
                    const Complex common{(dl.re + c * dr.re) / (c + 1.0f),
                                         (dl.im + c * dr.im) / (c + 1.0f)};
                    dl = {dl.re - common.re, dl.im - common.im};
                    dr = {dr.re - common.re, dr.im - common.im};
                }
            }
            removed += magnitude(dl) + magnitude(dr);
            total += pair_[k];
            side += pair_[k] - magnitude({l.re + r.re, l.im + r.im});
            spectrum[4 * k] = l.re - dl.re;
            spectrum[4 * k + 1] = l.im - dl.im;
            spectrum[4 * k + 2] = r.re - dr.re;
            spectrum[4 * k + 3] = r.im - dr.im;
        }
    }
    display.valueA.set(side);
    display.valueB.set(removed);
    display.totalMagnitude.set(total);
    display.newFrame.set(1);
}
