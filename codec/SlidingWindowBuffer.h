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

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace codec {

template <std::size_t N> class SlidingWindowBuffer {
public:
    static constexpr std::size_t kCapacity = N;
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    /// Keeps `context` for its logger; zero contents and counters. Allocates
    /// the name: not for audio threads.
    SlidingWindowBuffer(QuadrelContext& context, std::string name)
        : context_(context), name_(std::move(name)) {
        std::memset(data_, 0, sizeof data_);
    }

    /// Committed samples not yet consumed (0..N).
    std::size_t fill() const {
        return static_cast<std::size_t>(writeCount_.load(std::memory_order_acquire) -
                                        readCount_.load(std::memory_order_acquire));
    }
    std::uint64_t readCount() const { return readCount_.load(std::memory_order_relaxed); }
    std::uint64_t writeCount() const { return writeCount_.load(std::memory_order_relaxed); }
    const std::string& name() const { return name_; }

    /// Appends what fits of `n` samples; returns the count stored.
    std::size_t write(const float* source, std::size_t n) {
        const std::size_t free = N - fill();
        const std::size_t m = std::min(n, free);
        if (n > free)
            context_.logger().log(QuadrelLogger::Error,
                                  "Buffer too full: cannot write {:d} samples @ {} (writing {})", n,
                                  name_, m);
        const std::uint64_t start = writeCount_.load(std::memory_order_relaxed);
        copyIn(source, start, m);
        writeCount_.fetch_add(m, std::memory_order_release);
        return m;
    }

    /// Copies up to `n` committed samples out and consumes min(advance, read).
    /// A short read logs, zeroes the rest of `destination` and returns the
    /// count read.
    std::size_t readSliding(float* destination, std::size_t n, std::size_t advance) {
        const std::size_t m = std::min(n, fill());
        const std::uint64_t start = readCount_.load(std::memory_order_relaxed);
        copyOut(destination, start, m);
        readCount_.fetch_add(std::min(advance, m), std::memory_order_release);
        if (m < n) {
            context_.logger().log(QuadrelLogger::Error,
                                  "Buffer empty, but {:d} samples requested @ {} (reading {} "
                                  "instead, sliding size {})",
                                  n, name_, m, advance);
            std::fill(destination + m, destination + n, 0.0f);
        }
        return m;
    }

    /// Adds source[0 .. n - advance) onto the uncommitted tail that follows
    /// the committed samples, stores the last `advance` samples after it and
    /// commits `advance`. Refused (logged, false) when fill + n > N.
    bool overlapAdd(const float* source, std::size_t n, std::size_t advance) {
        if (fill() + n > N) {
            context_.logger().log(
                QuadrelLogger::Error,
                "Buffer too full: cannot write {:d} samples in sliding window @ {}", n, name_);
            return false;
        }
        const std::uint64_t start = writeCount_.load(std::memory_order_relaxed);
        const std::size_t added = n - advance;
        for (std::size_t i = 0; i < added; ++i)
            data_[(start + i) % N] += source[i];
        copyIn(source + added, start + added, advance);
        writeCount_.fetch_add(advance, std::memory_order_release);
        return true;
    }

    /// Both counters back to 0; the contents stay.
    void reset() {
        readCount_.exchange(0);
        writeCount_.exchange(0);
    }
    /// Zeroes `n` samples from ring position 0 (what a restart overlaps).
    void clearStart(std::size_t n) { std::memset(data_, 0, sizeof(float) * std::min(n, N)); }

private:
    void copyIn(const float* source, std::uint64_t start, std::size_t m) {
        if (m == 0)
            return;
        const std::size_t at = static_cast<std::size_t>(start % N);
        const std::size_t first = std::min(m, N - at);
        std::memcpy(data_ + at, source, sizeof(float) * first);
        std::memcpy(data_, source + first, sizeof(float) * (m - first));
    }
    void copyOut(float* destination, std::uint64_t start, std::size_t m) const {
        if (m == 0)
            return;
        const std::size_t at = static_cast<std::size_t>(start % N);
        const std::size_t first = std::min(m, N - at);
        std::memcpy(destination, data_ + at, sizeof(float) * first);
        std::memcpy(destination + first, data_, sizeof(float) * (m - first));
    }

    QuadrelContext& context_;
    std::string name_;
    alignas(64) float data_[N];
    std::atomic<std::uint64_t> readCount_{0};
    std::atomic<std::uint64_t> writeCount_{0};
};

} // namespace codec
