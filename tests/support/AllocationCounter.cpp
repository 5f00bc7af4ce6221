#include "support/AllocationCounter.h"

#include "platform/AlignedAlloc.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-local counter in the executable: reading it never allocates.
thread_local std::size_t newCallsOnThread = 0;
// Buffers the FFT library takes for itself while it runs (it asks for them
// with memalign, which this program provides below).
thread_local std::size_t memalignCallsOnThread = 0;
// The size of the next call of the unaligned forms that fails (0: none),
// and how many calls of that size still pass before it.
thread_local std::size_t failingSize = 0;
thread_local int failingSkip = 0;

void* allocate(std::size_t size) {
    ++newCallsOnThread;
    if (failingSize != 0 && size == failingSize) {
        if (failingSkip > 0) {
            --failingSkip;
        } else {
            failingSize = 0;
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    ++newCallsOnThread;
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size == 0 ? 1 : size) == 0) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

namespace testsupport {

AllocationCounter::AllocationCounter()
    : newCalls_(newCallsOnThread + memalignCallsOnThread),
      alignedCalls_(platform::alignedAllocationsOnThisThread()) {}

void failPlainNewOfSize(std::size_t size, int skip) {
    failingSize = size;
    failingSkip = skip;
}

std::size_t AllocationCounter::count() const {
    return (newCallsOnThread + memalignCallsOnThread - newCalls_) +
           static_cast<std::size_t>(platform::alignedAllocationsOnThisThread() - alignedCalls_);
}

} // namespace testsupport

// The FFT library allocates its own work buffers through memalign, out of
// reach of operator new; defining it here makes those calls count too. The
// sanitizers bring their own allocator, so their builds keep the library's.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept {
    ++memalignCallsOnThread;
    void* p = nullptr;
    const std::size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    return posix_memalign(&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
#endif

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
