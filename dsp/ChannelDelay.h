#pragma once
// Delay of one channel of a stereo block against the other.

#include "dsp/Audio.h"

#include <cstdint>

struct OverlapFrame;

/// The chain's channel-delay settings.
struct ChannelDelaySettings {
    std::uint8_t enabled = 0; ///< the chain runs the stage only when set
    float leftDelay = 0.0f;   ///< seconds, −0.1..0.1: above 0 delays plane 1, below 0 plane 0
};

/// Delays plane 1 (delay above 0) or plane 0 (below 0) by up to 16,383
/// samples, continuous across overlapping frames: each frame's head is the
/// crossfade of the previous frame's tail with its own head, and the tail is
/// written provisionally for delays shorter than the overlap. Built by the
/// chain builder; run by the chain thread of its chain, one block at a time.
class ChannelDelay : public Audio {
public:
    static constexpr int kMaxDelay = 16383;
    /// Twice the longest delay: the provisional tail is written up to one
    /// overlap (at most 4,096 samples) ahead of the write position, and a ring
    /// of only kMaxDelay + 1 would overwrite samples that delays above
    /// 16,384 − overlap still have to read.
    static constexpr int kRingLength = 32768;

    explicit ChannelDelay(const ChannelDelaySettings* settings);

    /// Delays one plane of the planar block in place (at least two planes).
    /// A frame without window tables leaves the block unchanged.
    void process(const OverlapFrame& frame, float* planar);

    /// The delay in samples for `seconds` at `rate`, capped at kMaxDelay.
    static int delaySamples(float rate, float seconds);

    alignas(64) float previousPlane[kPlaneFloats];
    alignas(64) float delayRing[kRingLength];
    std::int32_t delayRingPos = 0;
    const ChannelDelaySettings* delaySettings;
};
