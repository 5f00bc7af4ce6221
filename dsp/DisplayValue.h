#pragma once
// One value a block publishes for the meters and pages.
//
// A block writes its display values while it processes, on its chain thread;
// the meter update and the synchronisation passes read them on other threads
// without a lock. Each is a single lock-free atomic with relaxed loads and
// stores, so the threads never race formally; there is no ordering between
// values.

#include <atomic>
#include <cstdint>

/// One display value: relaxed loads and stores of a lock-free atomic.
template <class T> class DisplayValue {
public:
    constexpr DisplayValue(T v = T{}) noexcept : value_(v) {}
    T get() const noexcept { return value_.load(std::memory_order_relaxed); }
    void set(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    /// Reads the value and stores `v` in one step (a value "read and
    /// cleared": nothing the writer raises between the two is lost).
    T exchange(T v) noexcept { return value_.exchange(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
    static_assert(std::atomic<T>::is_always_lock_free);
};

using DisplayFloat = DisplayValue<float>;
using DisplayByte = DisplayValue<std::uint8_t>;
using DisplayInt = DisplayValue<std::int32_t>;

/// Two values per channel (bass harmonics, bass boost, declipper); the
/// meaning of a taken byte is the reader's (see the meter table).
struct PairDisplay {
    DisplayFloat valueA[2] = {0.0f, 0.0f};
    DisplayFloat valueB[2] = {0.0f, 0.0f};
    DisplayByte taken{0};
};
