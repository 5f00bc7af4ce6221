// Aligned allocation: zeroed blocks of every size are aligned, zero and
// writable; large ones take memory only where they are written, and a test's
// injected failure reaches them as it reaches the others.
#include "platform/AlignedAlloc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

/// The process's resident memory in bytes (/proc/self/statm).
long residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

TEST(AlignedAlloc, ZeroedBlocksOfEverySizeAreAlignedZeroAndWritable) {
    // Small ones come from the allocator, large ones from the system: around
    // the size where that changes, and far past it.
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, (std::size_t{1} << 18) - 4,
                             std::size_t{1} << 18, (std::size_t{1} << 18) + 4,
                             std::size_t{16} << 20}) {
        for (int round = 0; round < 3; ++round) {
            auto* p = static_cast<unsigned char*>(platform::alignedAllocZeroed(size));
            ASSERT_NE(p, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kBufferAlignment, 0u)
                << size;
            std::size_t nonzero = 0;
            for (std::size_t i = 0; i < size; ++i)
                nonzero += p[i] != 0;
            EXPECT_EQ(nonzero, 0u) << size << " bytes, round " << round;
            // Dirty it, so that a block handed out again unzeroed shows.
            std::memset(p, 0xA5, size);
            platform::alignedFree(p);
        }
    }
    platform::alignedFree(nullptr);
}

TEST(AlignedAlloc, ALargeZeroedBlockTakesMemoryOnlyWhereItIsWritten) {
    constexpr std::size_t kSize = std::size_t{64} << 20;
    const long before = residentBytes();
    ASSERT_GT(before, 0);
    auto* p = static_cast<char*>(platform::alignedAllocZeroed(kSize));
    ASSERT_NE(p, nullptr);
    const long allocated = residentBytes();
    std::memset(p, 1, kSize / 2);
    const long written = residentBytes();
    platform::alignedFree(p);
    const long freed = residentBytes();
    EXPECT_LT(allocated - before, 8L << 20) << "a zeroed block of 64 MiB made resident";
    EXPECT_GT(written - allocated, 24L << 20) << "half of it written";
    EXPECT_LT(freed, written - (24L << 20)) << "freeing it gave the memory back";
}

TEST(AlignedAlloc, AnInjectedFailureReachesLargeAndSmallZeroedBlocks) {
    for (std::size_t size : {std::size_t{64}, std::size_t{4} << 20}) {
        const unsigned long calls = platform::alignedAllocationsOnThisThread();
        platform::failNextAllocations(1);
        EXPECT_EQ(platform::alignedAllocZeroed(size), nullptr) << size;
        void* p = platform::alignedAllocZeroed(size);
        EXPECT_NE(p, nullptr) << size;
        platform::alignedFree(p);
        EXPECT_EQ(platform::alignedAllocationsOnThisThread() - calls, 2u) << size;
    }
}

} // namespace
