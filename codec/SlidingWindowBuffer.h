#pragma once
// A ring of N samples with counters that only grow, for one writer and one
// reader thread: sample j (counted since the last reset) lives at data[j mod N].
// Besides plain writes it supports the two moves of an overlapping frame
// transform: a sliding read (read n, advance by less, so the next read starts
// inside what was just read) and an overlap-add (add a frame onto the
// uncommitted tail, commit only its first `advance` samples).
//
// Failures are logged (level 4) with the ring's name and the call goes on
// with what fits. Nothing allocates after construction.

#include "codec/SlidingBuffer.h"

#include <cstring>

namespace codec {

template <std::size_t N> class SlidingWindowBuffer : public SlidingBuffer<float, N> {
    using Base = SlidingBuffer<float, N>;

public:
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    /// Keeps `context` for its logger; zero contents and counters. Allocates
    /// the name and the storage: not for audio threads.
    SlidingWindowBuffer(QuadrelContext& context, std::string name) : Base(context, std::move(name)) {}

    /// Copies up to `n` committed samples out and consumes min(advance, read).
    /// A short read logs, zeroes the rest of `destination` and returns the
    /// count read.
    std::size_t readSliding(float* destination, std::size_t n, std::size_t advance) {
        return Base::read(destination, n, advance);
    }

    /// Adds source[0 .. n - advance) onto the uncommitted tail that follows
    /// the committed samples, stores the last `advance` samples after it and
    /// commits `advance`. Refused (logged, false) when fill + n > N.
    bool overlapAdd(const float* source, std::size_t n, std::size_t advance) {
        if (this->fill() + n > N) {
            this->context_.logger().log(QuadrelLogger::Error,
                                        "Buffer too full: cannot write {:d} samples in sliding window @ {}",
                                        n, this->name_);
            return false;
        }
        const std::uint64_t start = this->written_.load(std::memory_order_relaxed);
        const std::size_t added = n - advance;
        float* data = this->data_.get();
        for (std::size_t i = 0; i < added; ++i)
            data[(start + i) % N] += source[i];
        for (std::size_t i = 0; i < advance; ++i)
            data[(start + added + i) % N] = source[added + i];
        this->written_.fetch_add(advance, std::memory_order_release);
        return true;
    }

    /// Both counters back to 0; the contents stay.
    void reset() { this->clear(); }

    /// Zeroes `n` samples from ring position 0 (what a restart overlaps).
    void clearStart(std::size_t n) { std::memset(this->data_.get(), 0, sizeof(float) * std::min(n, N)); }
};

} // namespace codec
