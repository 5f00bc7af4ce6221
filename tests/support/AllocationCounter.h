#pragma once
// Counts the heap allocations one thread makes inside a scope, so that tests can
// assert that a real-time path allocates nothing.
//
// Linking this helper replaces the global operator new and delete of the test
// program (all forms) with versions that count per thread and otherwise behave
// as the standard ones; the 64-byte aligned allocations of the platform layer
// are counted through its own per-thread hook, and the FFT library's own
// buffers through the memalign this helper defines.

#include <cstddef>
#include <utility>

namespace testsupport {

/// Allocations made by the constructing thread between construction and count().
class AllocationCounter {
public:
    AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    /// operator new calls (any form) plus aligned platform allocations since construction.
    std::size_t count() const;

private:
    std::size_t newCalls_;
    unsigned long alignedCalls_;
};

/// The next call of the unaligned forms of operator new on this thread that
/// asks for exactly `size` bytes fails as if memory were short (std::bad_alloc,
/// or null for the nothrow forms); with `skip`, that many calls of the size
/// pass first; 0 cancels.
void failPlainNewOfSize(std::size_t size, int skip = 0);

/// Runs `f` and returns the allocations the calling thread made inside it.
template <typename F>
std::size_t allocationsIn(F&& f) {
    AllocationCounter counter;
    std::forward<F>(f)();
    return counter.count();
}

} // namespace testsupport
