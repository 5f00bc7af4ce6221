#pragma once
// Sizes shared by the two processing chains.
//
// The main chain and the low-latency chain run the same stage code; they
// differ in how many framework threads may use them at once, how many order
// slots keep those threads' blocks in order and in the set of blocks that are
// built. A ChainLayout names one of the two shapes.

#include "engine/BlockDescriptor.h"

#include <cstdint>

namespace chain {

/// Floats from one channel plane of a planar block to the next (a frame of up
/// to 4,096 samples plus the two extra floats of an in-place packed spectrum).
inline constexpr int kPlaneFloats = kPlaneStride;
/// Largest frame the chain processes (samples per channel); planes and scratch
/// buffers are sized for it.
inline constexpr int kMaxFrameLength = ::kMaxFrameLength;
/// Framework threads the chain object has room for (the main chain's count).
inline constexpr int kMaxChainThreads = 7;
/// Order slots the chain object has room for (the main chain's count).
inline constexpr int kMaxOrderSlots = 8;

/// The shape of one chain object.
struct ChainLayout {
    int threads;     ///< framework threads that may call the chain (1..kMaxChainThreads)
    int slots;       ///< order slots of the block-order protocol (threads + 1 or more)
    bool lowLatency; ///< the reduced block set of the low-latency chain

    static constexpr ChainLayout main() { return {kMaxChainThreads, kMaxOrderSlots, false}; }
    static constexpr ChainLayout lowLatencyChain() { return {3, 4, true}; }
};

} // namespace chain
