#pragma once
// Per-thread pool of temporary block buffers.
//
// Blocks take temporary buffers (a copy of the input, a filtered band, an
// intermediate spectrum) from the pool of the framework thread that runs them
// instead of allocating on the processing path. The chain empties the pool
// with reset_ss() before every block, so claims need not be balanced.
//
// Rule for every block: claim_ss() returns null when all buffers are in use
// (reported as "claim_ss: result != NULL"). Where a block's own description
// says what happens then, that holds; otherwise a block that gets null passes
// its audio through unprocessed and never touches the missing buffer.

#include <cstdint>

/// The pool: 94 buffers of 8,768 floats (two planes of 4,224 floats with 320
/// to spare), one 64-byte aligned allocation. Owned and used by one thread.
struct ScratchPool {
    static constexpr int kBufferCount = 94;          ///< max_ss
    static constexpr int kBufferFloats = 8768;
    static constexpr int kBufferBytes = kBufferFloats * 4;  ///< 35,072, a multiple of 64

    float ss[kBufferCount][kBufferFloats];
    std::int32_t freedStack[kBufferCount];
    std::uint8_t ss_inuse[kBufferCount];
    std::int32_t ss_last_freed_index;

    /// Allocates a pool (64-byte aligned, every float -1.0, stack entries -1,
    /// nothing in use). Null on allocation failure. Not for audio threads.
    static ScratchPool* create();
    /// Frees a pool from create() (null is ignored).
    static void destroy(ScratchPool* pool);

    /// Start of buffer i.
    float* buffer(int i) { return ss[i]; }
};

static_assert(sizeof(float[ScratchPool::kBufferFloats]) % 64 == 0);

/// Frees every buffer: nothing in use, the freed-index stack empty.
void reset_ss(ScratchPool* pool);

/// One free buffer, or null (reported) when none is free or the pool is null.
/// Released buffers are reused last-in first-out; otherwise the lowest free index.
float* claim_ss(ScratchPool* pool);

/// Gives a claimed buffer back. A pointer that is not the start of a buffer of
/// this pool, a buffer not in use, or a stack that would overflow is reported
/// and changes nothing (a second push would hand one buffer to two users).
void release_ss(ScratchPool* pool, float* buffer);
