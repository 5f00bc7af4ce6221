#pragma once
// 64-byte aligned allocation for large objects and every audio buffer.

#include <cstddef>

namespace platform {

/// Alignment of every audio buffer and large object.
inline constexpr std::size_t kBufferAlignment = 64;

/// Zeroed blocks from this size on are mapped from the system (see
/// alignedAllocZeroed).
inline constexpr std::size_t kZeroedMappedFrom = std::size_t{1} << 16;

/// 64-byte aligned memory of `size` bytes, uninitialised. On failure writes
/// "Memory allocation of size %d failed.\n" to standard error and returns null.
/// Not for audio threads.
void* alignedAlloc(std::size_t size);

/// As alignedAlloc, with the memory set to zero. Large blocks are mapped
/// from the system, so their pages take memory only once written.
void* alignedAllocZeroed(std::size_t size);

/// As alignedAlloc, with the memory set to zero and resident from the start:
/// for rings that audio threads write all through, so that none of their
/// pages is first touched, and faulted in, there.
void* alignedAllocResident(std::size_t size);

/// Frees memory from alignedAlloc (null is ignored).
void alignedFree(void* p);

/// Test hook: the next `count` allocations fail as if the system had no memory.
void failNextAllocations(int count);

/// Test hook: alignedAlloc calls the calling thread has made so far (failed
/// ones included), so a test can assert that a processing path allocates nothing.
unsigned long alignedAllocationsOnThisThread();

} // namespace platform
