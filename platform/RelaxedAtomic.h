#pragma once
// A plain value that other threads may read while one thread writes it.
//
// For the per-block settings a chain thread copies into a shared block
// (an emphasis mode, a difference-listening switch): a reader in another
// thread takes the old or the new value, never a torn one, and nothing is
// ordered around it. Reads and writes look like those of the plain value,
// and the wrapper copies like one, so records that hold it stay copyable.

#include <atomic>

namespace platform {

template <class T> class RelaxedAtomic {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    constexpr RelaxedAtomic(T value = T{}) noexcept : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : value_(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T value) noexcept {
        store(value);
        return *this;
    }

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> value_;
};

} // namespace platform
