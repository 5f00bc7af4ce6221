#include "platform/AlignedAlloc.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
std::atomic<int> injectedFailures{0};
thread_local unsigned long allocationsOnThread = 0;

/// Zeroed blocks from this size on are mapped from the system: its pages are
/// zero and take no memory until they are written, so a block that is off,
/// or uses only the start of its buffers, costs only what it touches.
constexpr std::size_t kMappedFrom = kZeroedMappedFrom;
constexpr std::uintptr_t kPage = 4096;

/// The mapped blocks and their lengths, so that alignedFree can tell them
/// from the allocator's (mapped blocks start on a page; few others do).
std::mutex& mappedLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_map<void*, std::size_t>& mappedBlocks() {
    static auto* blocks = new std::unordered_map<void*, std::size_t>;
    return *blocks;
}
/// How many mapped blocks there are: while none is, a free never looks for
/// one (and takes no lock).
std::atomic<std::size_t> mappedCount{0};

/// Counts the call; true when a test asked for this allocation to fail.
bool failureInjected() {
    ++allocationsOnThread;
    int pending = injectedFailures.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (injectedFailures.compare_exchange_weak(pending, pending - 1)) {
            return true;
        }
    }
    return false;
}

void* failed(std::size_t size) {
    std::fprintf(stderr, "Memory allocation of size %d failed.\n", static_cast<int>(size));
    return nullptr;
}
} // namespace

void* alignedAlloc(std::size_t size) {
    void* p = nullptr;
    if (failureInjected() ||
        posix_memalign(&p, kBufferAlignment, size == 0 ? kBufferAlignment : size) != 0) {
        return failed(size);
    }
    return p;
}

void* alignedAllocResident(std::size_t size) {
    void* p = alignedAlloc(size);
    if (p) {
        std::memset(p, 0, size);
    }
    return p;
}

void* alignedAllocZeroed(std::size_t size) {
    if (size < kMappedFrom) {
        return alignedAllocResident(size);
    }
    if (failureInjected()) {
        return failed(size);
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return failed(size);
    }
    try {
        std::lock_guard<std::mutex> guard(mappedLock());
        mappedBlocks().emplace(p, size);
        mappedCount.fetch_add(1);
    } catch (...) {
        ::munmap(p, size);
        return failed(size);
    }
    return p;
}

void alignedFree(void* p) {
    if ((reinterpret_cast<std::uintptr_t>(p) & (kPage - 1)) == 0 && p != nullptr &&
        mappedCount.load() > 0) {
        std::size_t length = 0;
        {
            std::lock_guard<std::mutex> guard(mappedLock());
            auto& blocks = mappedBlocks();
            const auto found = blocks.find(p);
            if (found != blocks.end()) {
                length = found->second;
                blocks.erase(found);
                mappedCount.fetch_sub(1);
            }
        }
        if (length != 0) {
            ::munmap(p, length);
            return;
        }
    }
    std::free(p);
}

void failNextAllocations(int count) { injectedFailures.store(count); }

unsigned long alignedAllocationsOnThisThread() { return allocationsOnThread; }

} // namespace platform
