#pragma once
// The codec's input ring: one writer thread (the host's processing thread)
// and one reader thread (the encode thread) meet only in its two counters,
// which only grow; element i (counted since the last clear) lives at index
// i mod N. Failures are logged with the ring's name and the call goes on with
// what fits. Nothing allocates after construction.

#include "codec/QuadrelContext.h"

#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace codec {

/// One input sample: the three audio channels, the pilot phase of the sample
/// (cycles, 0 ≤ phase < 1), the RDS band signal and a level (1.0 unless a
/// source sets it).
struct InputRecord {
    float values[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

namespace detail {
/// What a short read leaves in a missing element: silence, the level kept.
inline void clearMissing(InputRecord& record) { std::fill(record.values, record.values + 5, 0.0f); }
inline void clearMissing(float& value) { value = 0.0f; }
} // namespace detail

template <class T, std::size_t N> class SlidingBuffer {
public:
    static constexpr std::size_t kCapacity = N;
    // The storage comes zeroed from the system and takes memory only where
    // items are written; an item is read only after it was written (and a
    // sliding window's unwritten tail adds onto zeros).
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

    /// Keeps `context` for its logger. Allocates its storage and the name
    /// (throws std::bad_alloc when it cannot): not for audio threads.
    SlidingBuffer(QuadrelContext& context, std::string name)
        : context_(context), name_(std::move(name)), data_(allocate()) {}
    SlidingBuffer(const SlidingBuffer&) = delete;
    SlidingBuffer& operator=(const SlidingBuffer&) = delete;

    /// Items written and not yet consumed. A clear that overlaps a read can
    /// leave the read counter ahead for a moment: that reads as empty.
    std::size_t fill() const {
        const std::uint64_t w = written_.load(std::memory_order_acquire);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        return w > r ? static_cast<std::size_t>(w - r) : 0;
    }
    const std::string& name() const { return name_; }
    std::uint64_t readCount() const { return read_.load(std::memory_order_relaxed); }
    std::uint64_t writeCount() const { return written_.load(std::memory_order_relaxed); }

    /// Stores what fits of `n` items; returns the count stored.
    std::size_t write(const T* items, std::size_t n) {
        const std::size_t free = N - fill();
        const std::size_t m = std::min(n, free);
        if (n > free)
            context_.logger().log(QuadrelLogger::Error,
                                  "Buffer too full: cannot write {:d} samples @ {} (writing {})", n,
                                  name_, m);
        const std::uint64_t start = written_.load(std::memory_order_relaxed);
        const std::size_t at = static_cast<std::size_t>(start % N);
        const std::size_t first = std::min(m, N - at);
        std::copy(items, items + first, data_.get() + at);
        std::copy(items + first, items + m, data_.get());
        written_.fetch_add(m, std::memory_order_release);
        return m;
    }

    /// Copies up to `n` items out and consumes min(advance, copied). A short
    /// read logs and clears the missing items of `out`; returns the count copied.
    std::size_t read(T* out, std::size_t n, std::size_t advance) {
        const std::size_t m = std::min(n, fill());
        const std::uint64_t start = read_.load(std::memory_order_relaxed);
        const std::size_t at = static_cast<std::size_t>(start % N);
        const std::size_t first = std::min(m, N - at);
        std::copy(data_.get() + at, data_.get() + at + first, out);
        std::copy(data_.get(), data_.get() + (m - first), out + first);
        read_.fetch_add(std::min(advance, m), std::memory_order_release);
        if (m < n) {
            context_.logger().log(QuadrelLogger::Error,
                                  "Buffer empty, but {:d} samples requested @ {} (reading {} "
                                  "instead, sliding size {})",
                                  n, name_, m, advance);
            for (std::size_t i = m; i < n; ++i)
                detail::clearMissing(out[i]);
        }
        return m;
    }

    /// Both counters to 0. Called by the reader's owner while the writer is
    /// quiet or on the writer's own thread (a reset discards what is queued).
    void clear() {
        read_.store(0);
        written_.store(0);
    }

protected:
    struct Release {
        void operator()(T* p) const noexcept { platform::alignedFree(p); }
    };
    static T* allocate() {
        auto* p = static_cast<T*>(platform::alignedAllocZeroed(sizeof(T) * N));
        if (p == nullptr)
            throw std::bad_alloc();
        return p;
    }

    QuadrelContext& context_;
    std::string name_;
    std::unique_ptr<T[], Release> data_;
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> written_{0};
};

} // namespace codec
