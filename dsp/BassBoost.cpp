#include "dsp/BassBoost.h"

#include "dsp/FftBuffers.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/SaturatedSine.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

#define LANES_LOOPS_HEADER "dsp/SaturatedSineLoops.h"
#include "dsp/LaneLoops.h"
#define LANES_LOOPS_HEADER "dsp/BassBoostLoops.h"
#include "dsp/LaneLoops.h"

namespace {

using saturation::kHalfPi;
/// 1 / 0.707 as a float: a sine's peak over its RMS, so the meters read peaks.
constexpr float kPeakOverRms = 1.4144272f;

std::unique_ptr<OutputFilter> makeFilter() {
    // Aligned new yields null on failure (reported): the filter is then missing.
    return std::unique_ptr<OutputFilter>(new OutputFilter(0, 0, 0, false));
}

/// The sine saturation of band[0, count) (`count` even, the channels
/// interleaved), summing the squares of the first `summed` values first
/// (see saturatedBand() in dsp/BassBoostLoops.h). The vector paths take four
/// lanes at a time, at the AVX2 width too. A vector that starts below
/// `summed` sums all its lanes: where `summed` ends inside one (a short
/// frame of odd length) the sums take the first values of the mirrored
/// extension too, as they always have on the vector paths, so eight lanes
/// would sum values the four do not.
void saturate(float* band, const float* inner, const float* outer, int count, float level,
              float k, int summed, float* sums) {
    acrossWidths(count, base::saturatedBand<Lanes4>, base::saturatedBand<Lanes4>,
                 base::saturatedBand<Lanes1>, band, inner, outer, level, k, summed, sums);
}

} // namespace

BassBoost::BassBoost(const BassBoostSettings* s) : settings(s) {
    BassBoost::reset();
    inputFilter = makeFilter();
    outputFilter = makeFilter();
}

BassBoost::~BassBoost() = default;

void BassBoost::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        bassInPeak[c] = 0.0f;
        bassOutPeak[c] = 0.0f;
        metersUpdated[c] = 0;
        display.valueA[c].set(0.0f);
        display.valueB[c].set(0.0f);
    }
    clipLevel = 32768.0f;
    display.taken.set(1);
}

void BassBoost::process(const FftBuffers& fft, float*, const OverlapFrame& frame, float*,
                        ScratchPool* pool, float* x) {
    if (!settings || !inputFilter || !outputFilter || !frame.windows || frame.length <= 0) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const BassBoostSettings& s = *settings;
    bindFftBuffers(fft);
    inputFilter->bindFftBuffers(fft);
    outputFilter->bindFftBuffers(fft);
    const float rate = frame.sampleRate;
    sampleRate = rate;
    inputFilter->sampleRate = rate;
    outputFilter->sampleRate = rate;

    const float m = s.strength * s.levelScale;
    const float d = std::max(0.01f, s.drive);
    const float g = 2.0f * d;

    // Short frames are filtered over twice their length.
    const int order = frame.order;
    const bool shortFrame = order < 10;
    if (order != filterOrder_) {
        filterOrder_ = order;
        setFftGeometry(order);
        inputFilter->setFftOrder(shortFrame ? order + 1 : order);
        outputFilter->setFftOrder(shortFrame ? order + 1 : order);
    }
    const int n = frame.length;
    const int extended = shortFrame ? 2 * n : n; // E·N frames

    OutputFilterSettings& in = *inputFilter->settings;
    in.transitionHz = s.inputFilterStart;
    in.cutoffHz = s.inputFilterEnd;
    OutputFilterSettings& out = *outputFilter->settings;
    const float start = std::max(s.inputFilterEnd, s.outputFilterStart);
    out.transitionHz = start;
    out.cutoffHz = std::max(start + 50.0f, s.outputFilterEnd);

    float* band = claim_ss(pool);
    if (!band) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const OverlapWindows& w = *frame.windows;
    const float* w1 = w.flooredWindowInverse();
    const float* w2 = w.flooredWindow();
    const float* w3 = w.frameWindow();

    // Pre-gain; a short frame is un-windowed and extended by its time
    // reversal (the copy carries the pre-gain once, as the frame does).
    if (shortFrame) {
        for (int i = 0; i < 2 * n; ++i) {
            x[i] = x[i] * w1[i] * g;
        }
        for (int k = 0; k < n; ++k) {
            x[2 * (n + k)] = x[2 * (n - 1 - k)];
            x[2 * (n + k) + 1] = x[2 * (n - 1 - k) + 1];
        }
    } else {
        for (int i = 0; i < 2 * n; ++i) {
            x[i] *= g;
        }
    }

    // The bass band, taken out of the frame.
    inputFilter->bandLimitFrame(x, band);
    const float level = clipLevel;
    if (!s.preserveLouderPeaks) {
        if (m > 0.99f && m < 1.01f) {
            for (int i = 0; i < 2 * extended; ++i) {
                x[i] -= band[i];
            }
        } else {
            for (int i = 0; i < 2 * n; ++i) {
                x[i] -= m * band[i];
            }
        }
    } else {
        // Peaks above the clip level stay in the frame: only the clipped
        // band (low-passed again) is replaced.
        if (shortFrame) {
            for (int i = 0; i < 4 * n; ++i) {
                band[i] = std::clamp(band[i], -level, level);
            }
        } else {
            for (int i = 0; i < 2 * n; ++i) {
                const float t = w3[i] * level;
                band[i] = std::clamp(band[i], -t, t);
            }
        }
        inputFilter->process(fft, nullptr, nullptr, band, nullptr, nullptr, extended, 2, 1, 1);
        for (int i = 0; i < 2 * n; ++i) {
            x[i] -= m * band[i];
        }
    }
    // Sine saturation at the clip level (summing each channel's subtracted
    // band first), then the output low-pass.
    float sumIn[2] = {0.0f, 0.0f};
    const float k = kHalfPi / std::max(1e-6f, level);
    if (shortFrame) {
        saturate(band, nullptr, nullptr, 4 * n, level, k, 2 * n, sumIn);
    } else {
        saturate(band, w1, w2, 2 * n, level, k, 2 * n, sumIn);
    }
    outputFilter->process(fft, nullptr, nullptr, band, nullptr, nullptr, extended, 2, 1, 1);

    const float h = 0.5f / d;
    const bool onlyBass = s.difference && differenceAllowed;
    float sumOut[2] = {0.0f, 0.0f};
    {
        auto output = [&](int i) {
            float v = onlyBass ? h * m * band[i] : h * (x[i] + m * band[i]);
            if (shortFrame) {
                v *= w2[i];
            }
            x[i] = v;
            return band[i] * band[i];
        };
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < 2 * n; i += 2) {
            left += output(i);
            right += output(i + 1);
        }
        sumOut[0] = left;
        sumOut[1] = right;
    }
    release_ss(pool, band);

    const float divisor = std::max(1e-5f, level);
    const bool restart = display.taken.get() != 0;
    for (int c = 0; c < 2; ++c) {
        const float rmsIn = std::sqrt(sumIn[c] / static_cast<float>(n));
        const float rmsOut = std::sqrt(sumOut[c] / static_cast<float>(n));
        const float inLevel = rmsIn / divisor * kPeakOverRms;
        const float outLevel = ((1.0f - m) * rmsIn + m * rmsOut) / divisor * kPeakOverRms;
        bassInPeak[c] = std::max(bassInPeak[c], inLevel);
        bassOutPeak[c] = std::max(bassOutPeak[c], outLevel);
        display.valueA[c].set(restart ? inLevel : std::max(display.valueA[c].get(), inLevel));
        display.valueB[c].set(restart ? outLevel : std::max(display.valueB[c].get(), outLevel));
        metersUpdated[c] = 1;
    }
    display.taken.set(0);
}
