#pragma once
// The chain's view of a ring of past samples.
//
// The processing instance keeps rings of past samples for the displays (the
// signal before and after a stage). The chain writes whole blocks into them at
// fixed stages; the instance hands it one ChainTap per ring it wants fed and
// leaves the others null.

#include "engine/chain/ChainLayout.h"

#include <atomic>
#include <cstdint>

namespace chain {

/// One ring: its storage, write position and the flags shared with readers.
/// The chain thread of the block in order writes it (the stages that feed a
/// ring sit between order points); display readers look at the positions.
struct ChainTap {
    float* ring = nullptr; ///< `length` floats, owned by the instance
    std::int32_t length = 0;
    std::atomic<std::int32_t> writeIndex{0};
    std::atomic<std::int32_t> wrapCount{0};
    std::atomic<bool> writerActive{false};
    std::atomic<bool> hold{false}; ///< set by a reader that wants the ring frozen
    /// Write position after the block of each order slot.
    std::atomic<std::int32_t> snapshot[kMaxOrderSlots] = {};

    /// Stores the write position for `orderSlot`, or for every slot when it is negative.
    void storeSnapshot(int orderSlot, std::int32_t position);
};

/// Writes one plane of a block into `ring` (null: nothing). The block's head
/// (min(overlap, hop) samples) is cross-faded with what the previous block
/// left ahead of the write position; the rest of the hop is copied; the last
/// `overlapLength` samples are written windowed ahead of the write position
/// without moving it, for the next block to cross-fade. `window` is the
/// frame's analysis window (null counts as 1). Nothing is written while the
/// ring is held, but the snapshot for `orderSlot` is stored in any case.
void recordOldSamples(ChainTap* ring, int frameLength, int overlapLength, const float* window,
                      const float* samples, int orderSlot);

} // namespace chain
