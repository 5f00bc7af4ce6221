#pragma once
// The multiplex generator as the framework and the output stage see it: the
// generator of dsp/ with the composite codec feed, which hands each block to
// the codec in block order through the chain's order points.
//
// Threads: one chain thread at a time writes a generator (the instance's
// shared one in block order, the thread's own only by its thread); the
// counters are atomic.

#include "dsp/Mpx.h"
#include "engine/BlockDescriptor.h"

#include <atomic>
#include <cstdint>

class OrderSlots;

static_assert(Mpx::kMaxSamples == 4 * kMaxFrameLength,
              "the multiplex block is four times the largest frame");

/// Where the generator feeds the composite codec (the codec glue).
class CompositeCodecFeed {
public:
    virtual ~CompositeCodecFeed() = default;
    /// One block's left and right signals (length samples, the first
    /// `overlap` of them overlapping the previous block) and the crossfade
    /// curve of the overlap; `mpx` is the generator that made the block (its
    /// rate, pilot, RDS signal and quadrature difference). Called in block order.
    virtual void feed(const Mpx& mpx, const float* left, const float* right, int length,
                      int overlap, bool moreThanHalf, const float* crossfade) = 0;
};

/// A generator with the codec feed: the instance's and the chain threads'.
class MpxFeed : public Mpx {
public:
    static constexpr int kCodecFeedPoint = 97; ///< order point before the codec feed
    static constexpr int kCodecDonePoint = 98; ///< order point after it

    /// `codec` is null for the chain threads' own generators.
    explicit MpxFeed(CompositeCodecFeed* codec = nullptr) : codec(codec) {}

    /// Hands the block to the composite codec; returns at once without one.
    void feedCodec(const float* left, const float* right, int length, int overlap,
                   bool moreThanHalf, const float* crossfade) override;

    // ---- The thread's own generator: block order of the codec feed ----
    OrderSlots* orders = nullptr;
    std::int32_t thread = -1;
    std::atomic<std::uint64_t>* codecFeedCounter = nullptr;
    CompositeCodecFeed* codec = nullptr;
    std::atomic<std::uint64_t> codecFeeds{0};
};
