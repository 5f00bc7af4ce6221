#pragma once
// Common base of the chain's pass-through stand-ins.
//
// The chain calls many processing blocks that other parts of the system
// provide. Until a block exists, the chain calls a stand-in with the block's
// interface (the fields the chain writes before the call, the call itself and
// the values the chain reads afterwards) that keeps the audio intact: a block
// that processes in place leaves the block as it is, a block whose output the
// chain adds outputs zeros, a block whose gain record the chain multiplies by
// reports 1.0, and a block that writes its input into another buffer copies
// it. So the chain's own arithmetic runs, and is tested, through them. Every
// process call is virtual, so tests can put a block with behaviour of its own
// in the chain; the calls counter tells a test whether the chain called it.

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>
#include <cstring>

struct FftBuffers;
struct OverlapFrame;
struct ScratchPool;

namespace chain {

class HelperJobs;

/// Base of every stand-in: aligned storage and a call counter.
class StandInBlock : public AlignedNew<StandInBlock> {
public:
    virtual ~StandInBlock() = default;
    /// Process calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

protected:
    void countCall() { calls_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> calls_{0};
};

/// Blocks that walk the channels flip the caller's channel-order toggle.
inline void flipChannelOrder(std::uint8_t* toggle) {
    if (toggle) {
        *toggle = *toggle ? 0 : 1;
    }
}

/// Copies `frames` samples of `channels` planes (planes `stride` floats apart)
/// from `in` to `out` unless they are the same buffer.
inline void copyPlanes(const float* in, float* out, int channels, int frames, int stride) {
    if (in == out || !in || !out) {
        return;
    }
    for (int c = 0; c < channels; ++c) {
        std::memmove(out + c * stride, in + c * stride,
                     sizeof(float) * static_cast<unsigned>(frames));
    }
}

} // namespace chain
