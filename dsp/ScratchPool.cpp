/*
 * Hands out fixed-size float buffers from a single aligned allocation and takes them back without
 * allocating again. A buffer's flag in ss_inuse says whether it is claimed; freedStack holds the
 * indexes released and not yet claimed again, with ss_last_freed_index at its top. An index on the
 * stack has a zero flag, so a claim can pop it unchecked and scans the flags only when the stack
 * is empty.
 */
#include "dsp/ScratchPool.h"

#include "dsp/Assertion.h"
#include "platform/AlignedAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

ScratchPool* ScratchPool::create() {
    auto* pool = static_cast<ScratchPool*>(platform::alignedAlloc(sizeof(ScratchPool)));
    if (!pool) {
        return nullptr;
    }
    for (auto& buffer : pool->ss) {
        for (float& f : buffer) {
            f = -1.0f;
        }
    }
    for (int i = 0; i < kBufferCount; ++i) {
        pool->freedStack[i] = -1;
        pool->ss_inuse[i] = 0;
    }
    pool->ss_last_freed_index = -1;
    return pool;
}

void ScratchPool::destroy(ScratchPool* pool) { platform::alignedFree(pool); }

void reset_ss(ScratchPool* pool) {
    if (!pool) {
        return;
    }
    // Buffers released earlier are not lost with the stack: their flags are zero, so claim_ss()
    // finds them by scanning from index 0.
    pool->ss_last_freed_index = -1;
    for (auto& flag : pool->ss_inuse) {
        flag = 0;
    }
}

float* claim_ss(ScratchPool* pool) {
    if (!pool) {
        reportAssertion("claim_ss: result != NULL");
        return nullptr;
    }
    int index = -1;
    if (pool->ss_last_freed_index >= 0) {
        index = pool->freedStack[pool->ss_last_freed_index];
        pool->ss_last_freed_index -= 1;
    } else {
        // The lowest free index: the first zero flag, found a vector of
        // flags at a time.
        const void* free = std::memchr(pool->ss_inuse, 0, ScratchPool::kBufferCount);
        if (!free) {
            reportAssertion("claim_ss: result != NULL");
            return nullptr;
        }
        index = static_cast<int>(static_cast<const std::uint8_t*>(free) - pool->ss_inuse);
    }
    pool->ss_inuse[index] = 1;
    return pool->ss[index];
}

void release_ss(ScratchPool* pool, float* buffer) {
    if (!pool) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(pool->ss[0]);
    const auto p = reinterpret_cast<std::uintptr_t>(buffer);
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(p - start);
    // A pointer into the middle of a buffer also divides to a valid index, which is why the start
    // is compared as well: 70,148 bytes past ss[0] gives index 2, but ss[2] starts at 70,144.
    const std::ptrdiff_t index = p >= start ? offset / ScratchPool::kBufferBytes : -1;
    if (index < 0 || index >= ScratchPool::kBufferCount || pool->ss[index] != buffer) {
        reportAssertion("release_ss: index >= 0 && ss[index] == s");
        return;
    }
    if (!pool->ss_inuse[index]) {
        reportAssertion("release_ss: ss_inuse[index]");
        return;
    }
    if (pool->ss_last_freed_index + 1 >= ScratchPool::kBufferCount) {
        reportAssertion("release_ss: ss_last_freed_index < max_ss");
        return;
    }
    pool->ss_inuse[index] = 0;
    pool->ss_last_freed_index += 1;
    pool->freedStack[pool->ss_last_freed_index] = static_cast<std::int32_t>(index);
}
