/*
 * Blocks are overlap-added into a ring of past samples, one plane per call. A call leaves its
 * windowed tail ahead of the write position and the next call fades into it, so calls for one ring
 * must come in block order. The write position then goes into the snapshots.
 */
#include "engine/chain/ChainTap.h"

#include <algorithm>

namespace chain {

// A slot of kMaxOrderSlots or more is dropped, so the array is not overrun.
void ChainTap::storeSnapshot(int orderSlot, std::int32_t position) {
    if (orderSlot < 0) {
        for (auto& s : snapshot) {
            s.store(position, std::memory_order_relaxed);
        }
    } else if (orderSlot < kMaxOrderSlots) {
        snapshot[orderSlot].store(position, std::memory_order_relaxed);
    }
}

void recordOldSamples(ChainTap* ring, int frameLength, int overlapLength, const float* window,
                      const float* samples, int orderSlot) {
    if (!ring) {
        return;
    }
    // With frameLength 8 and overlapLength 3 the hop n is 5: 3 samples are faded, 2 copied and the
    // last 3 written ahead.
    const int n = frameLength - overlapLength;
    const int c = std::min(overlapLength, n);
    std::int32_t p = ring->writeIndex.load(std::memory_order_relaxed);
    ring->writerActive.store(true, std::memory_order_release);
    if (!ring->hold.load(std::memory_order_acquire) && ring->ring && ring->length > 0) {
        float* r = ring->ring;
        const std::int32_t length = ring->length;
        std::int32_t wraps = 0;
        auto advance = [&] {
            if (++p >= length) {
                p = 0;
                ++wraps;
            }
        };
        auto w = [window](int i) { return window ? window[i] : 1.0f; };
        for (int i = 0; i < c; ++i) {
            // For c = 3 the weights are 1/6, 1/2 and 5/6. The old samples were windowed when
            // written as a tail, so only the new ones are multiplied by the window here.
            const float fade = (static_cast<float>(i) + 0.5f) / static_cast<float>(c);
            r[p] = r[p] * (1.0f - fade) + samples[i] * fade * w(i);
            advance();
        }
        for (int i = std::max(c, 0); i < n; ++i) {
            r[p] = samples[i];
            advance();
        }
        // A separate index writes the tail, so p stays at its start and a wrap of q is not
        // counted.
        std::int32_t q = p;
        for (int i = std::max(n, 0); i < frameLength; ++i) {
            r[q] = samples[i] * w(i);
            if (++q >= length) {
                q = 0;
            }
        }
        ring->writeIndex.store(p, std::memory_order_relaxed);
        ring->wrapCount.fetch_add(wraps, std::memory_order_relaxed);
    }
    ring->writerActive.store(false, std::memory_order_release);
    ring->storeSnapshot(orderSlot, p);
}

} // namespace chain
