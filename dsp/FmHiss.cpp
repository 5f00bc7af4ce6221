#include "dsp/FmHiss.h"

#include "dsp/FftBuffers.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/FmHissLoops.h"
#include "dsp/LaneLoops.h"

namespace {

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

    // Side measure per bin: r is 0 for equal channels and grows as they differ.
    acrossWidths(bins, wide::sideLanes<Lanes8>, base::sideLanes<Lanes4>, base::sideLanes<Lanes1>,
                 spectrum, average_, pair_, side_, shaped_, sortedSide_, sortedShaped_);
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
        float sums[3] = {0.0f, 0.0f, 0.0f};
        acrossWidths(bins, wide::removeLanes<Lanes8>, base::removeLanes<Lanes4>,
                     base::removeLanes<Lanes1>, spectrum, average_, shaped_, side_, pair_,
                     shapedLevel, estimate, strength, g, sums);
        removed = sums[0];
        total = sums[1];
        side = sums[2];
    }
    display.valueA.set(side);
    display.valueB.set(removed);
    display.totalMagnitude.set(total);
    display.newFrame.set(1);
}
