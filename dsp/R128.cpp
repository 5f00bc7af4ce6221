/*
 * Measures loudness from planar audio on the feeding thread and hands the results to readers
 * through atomics. process() brings the input to about 48 kHz, and addSamples() weights it, keeps
 * it in a ring per channel and sums each finished block. Once the ring has filled, evaluateBlock()
 * turns the sums of the whole ring into the short averages, a level histogram and a gated running
 * sum. A polling side calls pollIntegrated() repeatedly: one call takes a relative gate from the
 * gated sum, later calls walk the histogram above it a few bins at a time. Resets are requested by
 * counter, carried out by process() and acknowledged to the scan through a second counter.
 */
#include "dsp/R128.h"

#include "dsp/ProcessRandom.h"
#include "dsp/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The K-weighting of the loudness standard at 48 kHz: the high-shelf
// pre-filter (about +4 dB above 2 kHz), then the high-pass (about 38 Hz).
constexpr double kShelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285,
                              -1.69065929318241, 0.73248077421585};
constexpr double kHighPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// Window lengths of the averages, counted in evaluated blocks; length 1 shows the newest
// evaluation alone.
constexpr int kAverageLengths[R128<true>::kAverageCount] = {1, 15, 50, 150};

} // namespace

R128<true>::R128() {
    // Both channels' resamplers share one interpolation table, designed by
    // channel 0's configuration.
    filterTable_ = Resample<2>::allocateTable();
    for (auto& ch : channel_) {
        ch.resampler = filterTable_ ? new Resample<2>() : nullptr;
        if (ch.resampler) {
            ch.resampler->filterTable = filterTable_;
        }
    }
    // Stored one by one, as an array of atomics cannot be assigned as a whole.
    for (auto& bin : histogram_) {
        bin.store(0, std::memory_order_relaxed);
    }
    for (int k = 0; k < kAverageCount; ++k) {
        averages_[k].length = kAverageLengths[k];
    }
}

R128<true>::~R128() {
    for (auto& ch : channel_) {
        delete ch.resampler;
    }
    // Freed last, since both resamplers hold a pointer to this one table.
    Resample<2>::freeTable(filterTable_);
}

// Reads count and sum as a matching pair: an even sequence number that is unchanged after both
// loads proves that no writer was between them.
void R128<true>::gatedSums(std::uint64_t& count, double& powerSum) const {
    // Bounded retries: the writer holds the odd count only for two stores, and a
    // reader that keeps losing takes the last pair it saw.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint32_t before = gatedSeq_.load(std::memory_order_acquire);
        count = gatedBlockCount_.load(std::memory_order_relaxed);
        powerSum = gatedPowerSum_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1u) == 0 && gatedSeq_.load(std::memory_order_relaxed) == before) {
            return;
        }
    }
}

void R128<true>::clearStatistics() {
    // No real rate equals -1, so the next block at a rate other than 48 kHz configures the
    // resamplers again and thereby drops the samples they still hold.
    lastInputRate_ = -1;
    for (auto& bin : histogram_) {
        bin.store(0, std::memory_order_relaxed);
    }
    for (auto& ch : channel_) {
        std::fill(std::begin(ch.x1), std::end(ch.x1), 0.0);
        std::fill(std::begin(ch.x2), std::end(ch.x2), 0.0);
        std::fill(std::begin(ch.y1), std::end(ch.y1), 0.0);
        std::fill(std::begin(ch.y2), std::end(ch.y2), 0.0);
        std::fill(std::begin(ch.weightedRing), std::end(ch.weightedRing), 0.0f);
        std::fill(std::begin(ch.blockPower), std::end(ch.blockPower), 0.0);
        ch.ringPos = 0;
    }
    // The pair is zeroed inside an odd sequence number, as in evaluateBlock(), so that gatedSums()
    // cannot accept a cleared count with an old sum.
    gatedSeq_.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    gatedBlockCount_.store(0, std::memory_order_relaxed);
    gatedPowerSum_.store(0.0, std::memory_order_relaxed);
    gatedSeq_.fetch_add(1, std::memory_order_release);
    // Holds evaluation back until a ring has filled with new samples.
    meterReady_ = 0;
    levelUpdated_.store(1, std::memory_order_release);
}

void R128<true>::applyPendingReset() {
    const std::uint32_t requested = resetRequested_.load(std::memory_order_acquire);
    if (requested != resetApplied_.load(std::memory_order_relaxed)) {
        clearStatistics();
        // Published after the clearing with release order: a scan that reads this number with
        // acquire order also sees the emptied histogram.
        resetApplied_.store(requested, std::memory_order_release);
    }
}

void R128<true>::configureResamplers(int inputRate) {
    if (!channel_[0].resampler || !channel_[1].resampler) {
        return;
    }
    const float rate = static_cast<float>(inputRate);
    channel_[0].resampler->configure(resamplerHalfLength_, true, rate, 48000.0f);
    // Same scale, step and half-length, positions cleared, the shared table kept.
    channel_[1].resampler->configure(resamplerHalfLength_, false, rate, 48000.0f);
}

void R128<true>::process(int sampleRate, int channels, int frames, const float* planar) {
    // Comes before the argument checks, so even a call without audio carries out a requested
    // reset.
    applyPendingReset();
    if (!planar || channels <= 0 || frames <= 0) {
        return;
    }
    // High rates are brought near 48 kHz by keeping every d-th sample.
    int step = 1;
    int rate = sampleRate;
    // Halves until the rate is near 48 kHz: 96,000 takes one pass (step 2, rate 48,000), 192,000
    // takes two (step 4, rate 48,000), and 88,200 ends at 44,100, which is then resampled. The
    // loop tests the rate before the halving. frames shrinks along with it, so i * step stays
    // inside the plane.
    if (rate >= 64001) {
        int before;
        do {
            before = rate;
            step *= 2;
            frames /= 2;
            rate /= 2;
        } while (before > 128001);
    }
    const int count = std::min(channels, 2);
    if (rate != lastInputRate_) {
        lastInputRate_ = rate;
        if (rate != 48000) {
            configureResamplers(rate);
        }
    }
    // Without resamplers the samples are metered unconverted, through the direct path below.
    const bool resample = rate != 48000 && channel_[0].resampler && channel_[1].resampler;
    if (!resample) {
        // In runs that end where the first of the channels' evaluation
        // blocks ends, a channel at a time: within a run the channels share
        // nothing, and at its end each block is summed and evaluated as
        // sample by sample.
        for (int i = 0; i < frames;) {
            int run = frames - i;
            for (int c = 0; c < count; ++c) {
                run = std::min(run, kEvaluationBlock - channel_[c].ringPos % kEvaluationBlock);
            }
            for (int c = 0; c < count; ++c) {
                addSamples(c, count, planar + c * kPlaneFloats + i * step, step, run);
            }
            i += run;
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < count; ++c) {
            const float x = planar[c * kPlaneFloats + i * step];
            if (!resample) {
                addSample(c, count, x);
                continue;
            }
            Resample<2>& r = *channel_[c].resampler;
            r.push({x, 0.0f});
            // One input sample may yield no, one or several outputs, so the resampler is drained
            // before the next push. Both channels have the same configuration and so stay in step.
            while (r.canPull()) {
                addSample(c, count, r.pull()[0]);
            }
        }
    }
}

void R128<true>::addSample(int c, int channelCount, float x) {
    addSamples(c, channelCount, &x, 1, 1);
}

// Weights n samples of channel c and appends them to its ring. The caller must not let a run pass
// the end of an evaluation block: only the last sample's place is tested for a block end and for
// the ring's wrap. process() cuts its runs accordingly, and addSample() passes one sample.
void R128<true>::addSamples(int c, int channelCount, const float* x, int stride, int n) {
    if (n <= 0) {
        return;
    }
    ChannelState& ch = channel_[c];
    double x1[2] = {ch.x1[0], ch.x1[1]}, x2[2] = {ch.x2[0], ch.x2[1]};
    double y1[2] = {ch.y1[0], ch.y1[1]}, y2[2] = {ch.y2[0], ch.y2[1]};
    float* ring = ch.weightedRing + ch.ringPos;
    for (int j = 0; j < n; ++j) {
        double in = x[j * stride];
        for (int stage = 0; stage < 2; ++stage) {
            const double* k = stage == 0 ? kShelf : kHighPass;
            // k[0] to k[2] weight the input and its two predecessors, k[3] and k[4] the two
            // previous outputs. The history is kept in double, as the high-pass has its poles very
            // close to the unit circle.
            const double y = k[0] * in + k[1] * x1[stage] + k[2] * x2[stage] - k[3] * y1[stage] -
                             k[4] * y2[stage];
            x2[stage] = x1[stage];
            x1[stage] = in;
            y2[stage] = y1[stage];
            y1[stage] = y;
            in = y;
        }
        ring[j] = static_cast<float>(in);
    }
    for (int stage = 0; stage < 2; ++stage) {
        ch.x1[stage] = x1[stage];
        ch.x2[stage] = x2[stage];
        ch.y1[stage] = y1[stage];
        ch.y2[stage] = y2[stage];
    }
    ch.ringPos += n - 1;
    const int p = ch.ringPos; // the last sample's place
    if ((p + 1) % kEvaluationBlock == 0) {
        const float* block = ch.weightedRing + (p + 1 - kEvaluationBlock);
        double sum = 0.0;
        for (int i = 0; i < kEvaluationBlock; ++i) {
            sum += static_cast<double>(block[i]) * block[i];
        }
        ch.blockPower[p / kEvaluationBlock] = sum;
        // Evaluated only at the last channel, when the lower channels have already stored their
        // sums for the same block.
        if (c == channelCount - 1 && meterReady_) {
            evaluateBlock(channelCount);
        }
    }
    if (p == kRingLength - 1) {
        ch.ringPos = 0;
        // Set after the evaluation test above. With two channels in step, channel 0 sets it before
        // channel 1 ends the same block, so the first full ring is evaluated; with one channel
        // evaluation starts a block later.
        meterReady_ = 1;
    } else {
        ch.ringPos = p + 1;
    }
}

// Takes the power over the whole ring, so successive evaluations overlap and the window moves on
// by one block each time.
void R128<true>::evaluateBlock(int channelCount) {
    double sum = 0.0;
    for (int c = 0; c < channelCount; ++c) {
        for (const double blockSum : channel_[c].blockPower) {
            sum += blockSum;
        }
    }
    // Divided by two channels' worth of samples whatever the channel count.
    const double meanPower = sum * 2.604166666666667e-5;
    // The factor above is 1 / 38,400, two channels of 19,200 samples (400 ms at 48 kHz). A signal
    // on one channel therefore gets half the power of the same signal on two.
    const double amplitude = std::sqrt(meanPower);
    const float a = static_cast<float>(amplitude);
    const float power = a * a;

    for (Average& avg : averages_) {
        avg.values[avg.pos] = power;
        avg.pos = (avg.pos + 1) % avg.length;
        // Summed afresh at each evaluation, so no rounding error builds up as it would in a
        // running total.
        double total = 0.0;
        for (int k = 0; k < avg.length; ++k) {
            total += avg.values[k];
        }
        const float readout =
            total > 0.0 ? static_cast<float>(std::sqrt(total / avg.length)) * kMeterScale : 0.0f;
        avg.readout.store(readout, std::memory_order_relaxed);
    }

    // Dithered binning keeps the histogram's mean amplitude unbiased.
    const double u = (processRandom() & 32767) / 32768.0;
    // Bins are 8 amplitude units wide. An amplitude of 20 gives 2.5 + u: bin 2 (16) for u below
    // 0.5, else bin 3 (24), which averages to 20 again.
    int k = static_cast<int>(amplitude * 0.125 + u);
    k = std::clamp(k, 0, kHistogramBins - 1);
    // A separate load and store loses no count only because a single thread writes the bins.
    histogram_[k].store(histogram_[k].load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    const double v = k * 8.0;
    // The gate tests the binned level, not the exact amplitude, so the running sum is built from
    // the same values the scan later reads from the histogram.
    if (v > absoluteGate_) {
        gatedSeq_.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        gatedBlockCount_.store(gatedBlockCount_.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
        gatedPowerSum_.store(gatedPowerSum_.load(std::memory_order_relaxed) + v * v,
                             std::memory_order_relaxed);
        gatedSeq_.fetch_add(1, std::memory_order_release);
    }
    levelUpdated_.store(1, std::memory_order_release);
}

// Begins a scan if none is running and something has changed since the last one; true when it
// began. It only sets the gate and the start bin, without reading the histogram.
bool R128<true>::startIntegratedScan() {
    const std::uint32_t requested = resetRequested_.load(std::memory_order_acquire);
    if (requested != scanGeneration_) {
        // A reset was asked for: drop the scan and the result, and start again
        // only once the feeding thread has cleared the histogram.
        scanPos_ = -1;
        integratedValid_.store(0, std::memory_order_relaxed);
        integrated_.store(0.0f, std::memory_order_relaxed);
        if (resetApplied_.load(std::memory_order_acquire) != requested) {
            return false;
        }
        scanGeneration_ = requested;
    }
    if (scanPos_ >= 0 || !levelUpdated_.load(std::memory_order_acquire)) {
        return false;
    }
    // Cleared before the sums are read, so a block evaluated during the scan raises it again and
    // another scan follows.
    levelUpdated_.store(0, std::memory_order_relaxed);
    std::uint64_t count = 0;
    double powerSum = 0.0;
    gatedSums(count, powerSum);
    const double mean =
        std::sqrt(powerSum / static_cast<double>(std::max<std::uint64_t>(count, 1)));
    // The floor of 1e-6 keeps the logarithm finite when no block has passed the absolute gate.
    const double levelDb = 20.0 * std::log10(std::max(mean, 1e-6));
    relativeGate_ = static_cast<float>(std::pow(10.0, (levelDb - 10.0) * 0.05));
    // The gate lies 10 dB below the mean and is rounded to the nearest bin: a mean of 1,000 (60
    // dB) gives 316.2, which is 39.5 bins, so the scan starts at bin 40.
    scanPos_ = static_cast<int>(relativeGate_ * 0.125 + 0.5);
    scanCount_ = 0;
    scanSum_ = 0.0;
    if (scanPos_ >= kHistogramBins) {
        scanPos_ = kHistogramBins; // nothing above the gate: finishes on the next step
    }
    return true;
}

bool R128<true>::advanceIntegratedScan(int bins) {
    if (scanPos_ < 0) {
        return false;
    }
    // A reset during the scan would mix old and new counts, so the scan is abandoned; the next
    // startIntegratedScan() also withdraws the published result.
    if (resetRequested_.load(std::memory_order_acquire) != scanGeneration_) {
        scanPos_ = -1;
        return false;
    }
    const int end = std::min(scanPos_ + bins, kHistogramBins);
    for (int k = scanPos_; k < end; ++k) {
        const std::uint64_t n = histogram_[k].load(std::memory_order_relaxed);
        const double v = k * 8.0;
        // Each bin stands for n blocks of amplitude 8k, so the mean square follows from the counts
        // alone, however long the programme has run.
        scanCount_ += n;
        scanSum_ += static_cast<double>(n) * v * v;
    }
    scanPos_ = end;
    if (scanPos_ < kHistogramBins) {
        return false;
    }
    scanPos_ = -1;
    const double mean =
        std::sqrt(scanSum_ / static_cast<double>(std::max<std::uint64_t>(scanCount_, 1)));
    integrated_.store(
        static_cast<float>(20.0 * std::log10(std::max(mean, 1e-6)) - kIntegratedOffsetDb),
        std::memory_order_relaxed);
    integratedValid_.store(1, std::memory_order_relaxed);
    return true;
}

// One small step per call, to be called repeatedly; true only from the call that finishes a scan
// and stores a new result.
bool R128<true>::pollIntegrated() {
    if (scanPos_ < 0) {
        startIntegratedScan();
        return false;
    }
    return advanceIntegratedScan(kScanBinsPerStep);
}
