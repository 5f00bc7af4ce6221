#include "platform/AlignedAlloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
std::atomic<int> injectedFailures{0};
thread_local unsigned long allocationsOnThread = 0;
}

void* alignedAlloc(std::size_t size) {
    ++allocationsOnThread;
    void* p = nullptr;
    int pending = injectedFailures.load(std::memory_order_relaxed);
    bool inject = false;
    while (pending > 0) {
        if (injectedFailures.compare_exchange_weak(pending, pending - 1)) {
            inject = true;
            break;
        }
    }
    if (inject || posix_memalign(&p, kBufferAlignment, size == 0 ? kBufferAlignment : size) != 0) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n", static_cast<int>(size));
        return nullptr;
    }
    return p;
}

void* alignedAllocZeroed(std::size_t size) {
    void* p = alignedAlloc(size);
    if (p) {
        std::memset(p, 0, size);
    }
    return p;
}

void alignedFree(void* p) { std::free(p); }

void failNextAllocations(int count) { injectedFailures.store(count); }

unsigned long alignedAllocationsOnThisThread() { return allocationsOnThread; }

} // namespace platform
