#pragma once
// Difference listening around a chain stage: what the stage changed.

#include "dsp/Audio.h"

#include <cstdint>

struct ScratchPool;

/// Before a stage, copies the block into a scratch buffer; after it, replaces
/// the block by copy × gain − processed, so the operator hears only what the
/// stage added or removed. One object per chain thread, bound by the chain for
/// every block (scratchPool, frameCount, channels, enabled); used by that
/// thread only. A copy lives from captureInput to outputDifference.
class Difference : public Audio {
public:
    Difference() = default;
    /// Gives a held copy back to the pool.
    ~Difference() override;

    /// Copies the first `frameCount` floats of each of the `channels` planes
    /// when `stageFlag` and `enabled` are set and nothing is held. Without a
    /// free scratch buffer nothing is held (the pool reports it).
    void captureInput(const float* planar, bool stageFlag);
    /// sample = copy × gain − sample for every held plane and frame, then
    /// releases the copy. Nothing when no copy is held.
    void outputDifference(float* planar, float gain);

    float* heldCopy = nullptr;          ///< scratch buffer of the captured block, or null
    ScratchPool* scratchPool = nullptr; ///< pool of the thread the chain runs on
    std::int32_t frameCount = 0;        ///< frames per plane of the current block
    std::int32_t channels = 0;          ///< planes of the current block (at most two are held)
    std::uint8_t enabled = 1;           ///< difference listening allowed for this chain
};
