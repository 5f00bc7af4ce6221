#pragma once
// Loudness meter of the processed output (K-weighted, 400 ms blocks every 100 ms).
//
// The meter brings the signal to 48 kHz (dropping samples for 88.2 kHz and up,
// the windowed-sinc resampler for other rates), K-weights it with the two
// 48 kHz biquads of the loudness standard, and every 100 ms forms the mean
// power of the last 400 ms. From those block powers it keeps four running
// averages (1, 15, 50 and 150 blocks), a histogram of block amplitudes and the
// sum of the blocks above the absolute gate; the integrated loudness is
// derived from the histogram a few bins at a time by the processing instance
// (startIntegratedScan / advanceIntegratedScan).
//
// Deliberate differences from the loudness standard: only the first two
// channels are measured (the block power is always divided by two channels'
// worth of samples, so one channel reads as one channel of the standard, 3 dB
// below the same signal on both); the decimation for high rates drops samples
// without filtering; the integrated value is gated and averaged on a histogram
// of 8-unit amplitude bins (with dither).
//
// Threads: only the collect thread feeds the meter (process). The processing
// instance polls the integrated loudness (pollIntegrated, one thread), and any
// thread may read the readouts or ask for a statistics reset. Every value that
// crosses threads is atomic; a reset is a request that the feeding thread and
// the scanning thread each adopt at their next call.

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>

template <int Channels> class Resample;

template <bool Enabled> class R128;

/// The loudness meter. Not an `Audio` block: fed by whole output blocks.
template <> class R128<true> : public AlignedNew<R128<true>> {
public:
    static constexpr int kRingLength = 19200; ///< 400 ms at 48 kHz
    static constexpr int kEvaluationBlock = 4800; ///< 100 ms: one evaluation per block
    static constexpr int kHistogramBins = 8192;
    static constexpr int kPlaneFloats = 25088; ///< plane stride of the collected blocks
    static constexpr int kAverageCount = 4;
    static constexpr int kAverageMax = 150;
    static constexpr float kMeterScale = 3.9828465e-5f;
    /// Block amplitude of −70 dB on the meter's scale.
    static constexpr float kAbsoluteGate = 7.9397597f;
    /// 20·log10 offset from binned amplitude to the meter's decibel scale.
    static constexpr double kIntegratedOffsetDb = 87.99614715576172;
    /// Histogram bins the processing instance sums per sample.
    static constexpr int kScanBinsPerStep = 4;

    /// Allocates the two resamplers and their shared table (not for audio threads).
    /// A failed allocation is reported on standard error; the meter then
    /// measures other rates as if they were 48 kHz.
    R128();
    virtual ~R128();
    R128(const R128&) = delete;
    R128& operator=(const R128&) = delete;

    /// Feeds one collected block (collect thread only): `planar` holds
    /// `channels` planes of kPlaneFloats floats, `frames` samples each.
    void process(int sampleRate, int channels, int frames, const float* planar);

    /// The per-sample step at 48 kHz for channel c of C (collect thread only).
    void addSample(int c, int channelCount, float x);

    /// Readout k (0: the latest block, 1..3: 15-, 50- and 150-block averages):
    /// √(mean block power) × kMeterScale. Any thread.
    float levelAverage(int k) const { return averages_[k].readout.load(std::memory_order_relaxed); }

    /// Asks for a statistics reset (histogram, filter states, rings, gated sums,
    /// the integrated value); the running averages are kept. Any thread; takes
    /// effect at the feeding thread's next block and the scanner's next poll.
    void requestStatisticsReset() { resetRequested_.fetch_add(1, std::memory_order_acq_rel); }

    /// The processing instance's per-sample step of the integrated loudness
    /// (one thread only): starts a scan when a new block was evaluated and no
    /// scan runs, else sums the next kScanBinsPerStep bins. True when a scan
    /// finished in this call.
    bool pollIntegrated();
    /// Starts a scan now when a block was evaluated since the last one (levelUpdated).
    bool startIntegratedScan();
    /// Sums up to `bins` histogram bins of the running scan; true when it finished.
    bool advanceIntegratedScan(int bins);
    /// Whether a scan is running.
    bool scanning() const { return scanPos_ >= 0; }

    /// Integrated loudness in dB of the last finished scan (valid once one
    /// finished since construction or the last reset). Any thread.
    float integratedLoudness() const { return integrated_.load(std::memory_order_relaxed); }
    bool integratedValid() const { return integratedValid_.load(std::memory_order_relaxed) != 0; }

    /// Count of histogram bin k. Any thread.
    std::uint64_t histogramCount(int k) const {
        return histogram_[k].load(std::memory_order_relaxed);
    }
    /// Blocks above the absolute gate and the sum of their squared binned amplitudes,
    /// read as one consistent pair. Any thread.
    void gatedSums(std::uint64_t& count, double& powerSum) const;
    /// Set after every block evaluation until the processing instance takes it.
    bool levelUpdated() const { return levelUpdated_.load(std::memory_order_acquire) != 0; }
    /// Decimated input rate the resamplers are set up for (−1: not yet).
    int lastInputRate() const { return lastInputRate_; }
    /// Whether every ring has been filled once.
    bool meterReady() const { return meterReady_ != 0; }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    struct ChannelState {
        Resample<2>* resampler = nullptr;
        double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
        float weightedRing[kRingLength] = {};
        /// The power sum of each evaluation block of the ring, taken as the
        /// block fills, so that an evaluation sums four sums, not the ring.
        double blockPower[kRingLength / kEvaluationBlock] = {};
        int ringPos = 0;
    };
    struct Average {
        float values[kAverageMax] = {};
        int length = 1;
        int pos = 0;
        std::atomic<float> readout{0.0f};
    };

    void applyPendingReset();
    void clearStatistics();
    void evaluateBlock(int channelCount);
    /// addSample on x[0], x[stride], ... (n samples), the filters' state kept
    /// in registers: no evaluation block of channel c may end before the last.
    void addSamples(int c, int channelCount, const float* x, int stride, int n);
    void configureResamplers(int inputRate);

    ChannelState channel_[2];
    float* filterTable_ = nullptr;
    std::atomic<std::uint64_t> histogram_[kHistogramBins];
    std::uint8_t meterReady_ = 0;
    std::atomic<std::uint8_t> levelUpdated_{1};
    int lastInputRate_ = -1;
    int resamplerHalfLength_ = 4;
    float absoluteGate_ = kAbsoluteGate;

    // Gated sums, published by the feeding thread under a sequence count so a
    // reader gets a matching pair. Double precision: over days of audio a float
    // sum stops growing once each block adds less than its last bit.
    std::atomic<std::uint32_t> gatedSeq_{0};
    std::atomic<std::uint64_t> gatedBlockCount_{0};
    std::atomic<double> gatedPowerSum_{0.0};

    Average averages_[kAverageCount];

    // Statistics-reset hand-over: requests counted by any thread, adopted by
    // the feeding thread (applied_) and by the scanner (scanGeneration_).
    std::atomic<std::uint32_t> resetRequested_{0};
    std::atomic<std::uint32_t> resetApplied_{0};
    std::uint32_t scanGeneration_ = 0;

    // Scanner state (processing instance's thread only).
    int scanPos_ = -1;
    std::uint64_t scanCount_ = 0;
    double scanSum_ = 0.0;
    float relativeGate_ = 0.0f;
    std::atomic<float> integrated_{0.0f};
    std::atomic<std::uint8_t> integratedValid_{0};

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
};
