#pragma once
// The measuring half of the BS.412 multiplex power limiter.
//
// ITU-R BS.412 bounds the power of the FM multiplex integrated over any
// 60 seconds. The meter sees every output sample (a stereo pair, or one
// composite value), adds its multiplex power to a running total and, every
// 256 samples, moves the 256-sample sum into a sliding window of 60 s
// (output rate x 0.234375 entries, since 60 s / 256 = 0.234375 s per Hz) and
// its shorter companions of 60 s / 2^k (k = 1 .. 7: the half-length window
// first). All window sums are kept incrementally in 64-bit integers, so they
// stay exact over days of running and are never recomputed.
//
// The power of a stereo pair is that of the multiplex M + S sin(2wt) it
// becomes, M = (l + r) / 2 and S = (l - r) / 2: M^2 + S^2 / 2, computed
// without building the multiplex.
//
// Threads: the framework's collect thread is the only writer. The totals a
// limiter reads from its chain thread (the running power, the 60 s sums, the
// window length) are atomics; the block gain is written by the limiter and
// read here. The window rings are sized at construction for rates up to
// 768 kHz, so the collect never allocates or frees memory another thread
// may be reading; a higher rate uses the largest window and is counted.

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>

class BS412 : public AlignedNew<BS412> {
public:
    static constexpr int kBlock = 256;                ///< samples per window entry
    static constexpr int kWindows = 8;                ///< 60 s / 2^k, k = 0 .. 7
    static constexpr float kEntriesPerHz = 0.234375f; ///< 60 s / 256 samples
    static constexpr int kMaxWindow = 180000;         ///< 768 kHz x 0.234375
    static constexpr float kLimit = 4e8f;             ///< magnitude that counts as silence

    /// Allocates the two window rings (not for the audio threads).
    BS412();
    ~BS412();
    BS412(const BS412&) = delete;
    BS412& operator=(const BS412&) = delete;

    /// One output sample pair (collect thread). Values that are not numbers or
    /// of magnitude 4e8 or more count as 0; others are clamped to 16 bits.
    void measureSample(float left, float right);
    /// One composite (multiplex) value: its square is the power (collect thread).
    void measureComposite(float x);
    /// Empties every window and sum (collect thread, or before it runs).
    void resetMeasurement();

    /// Mean power per sample before the limiter's gain over window k
    /// (60 s / 2^k) as it stands: its sum over the samples the window covers,
    /// 0 before the first entry.
    double windowPower(int k) const;
    /// Mean measured power per sample over the 60 s window.
    double rawPower() const;
    /// Entries in the 60 s window (-1 before the first 256 samples).
    int windowLength() const { return windowLength_.load(std::memory_order_relaxed); }
    /// Next entry of the 60 s window: the oldest one (any thread).
    int position() const { return position_.load(std::memory_order_relaxed); }
    /// Entry i of ring A, the measured power of 256 samples (any thread; a
    /// value being replaced reads as the old or the new one).
    std::int64_t ringAEntry(int i) const {
        return i >= 0 && i < kMaxWindow && ringA_ ? ringA_[i].load(std::memory_order_relaxed) : 0;
    }

    /// Rate of the samples that reach the meter, Hz (the collect sets it).
    std::atomic<float> outputRate{48000.0f};
    /// Gain the limiter applied to the measured block; ring B holds the power
    /// divided by its square (the level before the limiter).
    std::atomic<float> blockGain{1.0f};
    /// Power since the limiter last took it (takeRunningPower).
    std::atomic<float> runningPower{0.0f};
    /// Sum of the 60 s window of measured power (ring A).
    std::atomic<std::int64_t> rawSum{0};
    /// Sums of ring B over the last 60 s / 2^k.
    std::atomic<std::int64_t> windowSums[kWindows] = {};
    /// The latest sample was a composite value (pilot and RDS included), not
    /// a left and right pair.
    std::atomic<bool> compositeInput{false};
    /// Rates whose window would not fit and used the largest one.
    std::atomic<std::uint32_t> clampedRates{0};
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);

    /// Optional peak display ring: slot `peakSlot` keeps the largest
    /// |sample| / 32768 (null: none; set before the collect runs). Only the
    /// measurement writes it: a slot starts at 0 when peakSlot moves to it.
    float* peakRing = nullptr;
    std::atomic<std::int32_t> peakSlot{0};

    /// The running power, restarted at 0 (the limiter, once per block).
    float takeRunningPower() { return runningPower.exchange(0.0f, std::memory_order_relaxed); }

private:
    static float sanitise(float x);
    void addPower(float p, float peak);
    void commitBlock();

    float blockSum_ = 0.0f;
    std::int32_t peakSlotSeen_ = 0;
    std::uint32_t sampleCounter_ = 0;
    std::atomic<std::int32_t> windowLength_{-1};
    std::atomic<std::int32_t> position_{0};
    // Entries are atomics so that the limiter's prediction may read ring A
    // while the collect writes it (relaxed: plain moves on this machine).
    std::atomic<std::int64_t>* ringA_ = nullptr;
    std::atomic<std::int64_t>* ringB_ = nullptr;
};
