#pragma once
// The dequantizer: removes the staircase error of audio stored with too few
// bits.
//
// Declip1Ch<2> looks for the smoothest signal that still lies inside the
// quantisation cell of every input sample, by alternating projections: it
// shrinks the spectrum towards zero by a falling threshold (never more than a
// set reduction below the input's own spectrum) and clamps every sample back
// into its cell. It does so over the whole block and then over overlapping
// frames of 1,024, 512 and 256 samples, whose results bound the whole-block
// result through a short-time spectral limit. Declip<2> owns the two engines
// and the per-channel arrays that DeclipperWrapper<2> fills before it runs
// them. Nothing here allocates after construction.

#include "dsp/Audio.h"
#include "dsp/Declip.h"
#include "dsp/EnginePointer.h"

#include <cstdint>

/// The dequantizer's settings record (one per instance, read by both chains).
struct DequantizerSettings {
    std::uint8_t enabled = 0;
    float quality = 0.80f;
    float stepReduction = 0.71f;
    float bits = 16.0f;
    float maxReduction = 2.0f;
    float reductionStart = 1.0f;
    std::int32_t blockSizes = 2; ///< 0 big only, 1 big and intermediate, 2 all

    /// Writes the factory values above.
    void setDefaults() { *this = DequantizerSettings{}; }
};

/// The dequantizer engine of one channel. Owned by Declip<2>; used by the
/// one thread that runs its channel.
template <> class Declip1Ch<2> : public Audio {
public:
    Declip1Ch();

    /// False until the block first gives it its block sizes: an engine built
    /// while its block runs takes them from the block's own thread.
    bool ordered = false;

    /// Dequantizes `x` (N samples) into `y`; `accumulator` holds N + 2
    /// floats of work space for the frame passes.
    void process(const float* x, float* y, int steps, float* accumulator);

    /// One dequantization of `n` = 2^order samples of `u` into `v`, with the
    /// block window `g` (sum `windowSum`) and level factor `levels` = 2^bits.
    void dequantizeBlock(int order, int n, const float* u, float* v, int steps, const float* g,
                         float windowSum, float levels);

    /// The frame pass of frame order `order` (B = 2^order, hop B / 2) over
    /// `x` into `accumulator`.
    void dequantizeFrames(int order, const float* x, float* accumulator, int steps,
                          float levels);

    // Settings copied in by the wrapper before every block.
    float stepFactor = 0.71f;
    float bits = 16.0f;
    float maxReduction = 2.0f;
    float startFactor = 1.0f; ///< reductionStart / S
    std::int32_t blockSizes = 2;
    const float* window = nullptr; ///< w, the block's analysis window
    float analysisSum = 1.0f;

    static constexpr int kFrameSizes = 3; ///< frames of 256, 512 and 1,024 samples
    static constexpr int kMaxFrames = 33;

    alignas(64) float workSpectrum[kDeclipMaxLength + 16];
    alignas(64) float frameOutput[kDeclipMaxLength + 16];
    alignas(64) float frameBuffer[1024 + 16];
    float rootWindow[kFrameSizes][1024]; ///< square roots of the raised-cosine windows
    float frameWindow[kFrameSizes][kMaxFrames][1024];
    float frameWindowSum[kFrameSizes][kMaxFrames];
    std::int32_t cacheLength[kFrameSizes] = {-1, -1, -1};
    float cacheFirst[kFrameSizes] = {-1.0f, -1.0f, -1.0f};
    alignas(64) float limitWork[544];
    float inputMagnitudes[kDeclipMaxLength / 2 + 16]; ///< |X| of the frame being dequantized
};

/// The dequantizer's working object: both engines and the per-channel arrays
/// of a block. Built once per chain; processChannel(c) touches only channel
/// c's engine and arrays, so channel 1 can run on the chain thread's helper.
template <> class Declip<2> : public Audio {
public:
    static constexpr std::int32_t kJobCode = 50;

    /// Builds both engines, or with `enginesOnDemand` none until
    /// provideEngines is given a record that switches the block on. Not for
    /// audio threads.
    explicit Declip(const DequantizerSettings* settings, bool enginesOnDemand = false);
    ~Declip() override;

    /// Builds the engines still missing when `wanted` (a record about to be
    /// published to this block) switches the dequantizer on; they then stay.
    /// The settings side only, before it publishes `wanted`. A channel
    /// without its engine is left as it is.
    void provideEngines(const DequantizerSettings& wanted);
    /// Gives engines built since the last block the current block sizes
    /// (the chain thread, at a block start).
    void orderNewEngines();

    /// Base fields cleared and both engines' block sizes for the current order.
    void reset() override;
    void setOrder(int order);

    /// Dequantizes channel `channel` (0 or 1). Helper job 50 and the chain
    /// thread's own channel.
    void processChannel(int channel);

    EnginePointer<Declip1Ch<2>> engine[2]; ///< null until built
    alignas(64) float rawInput[2][kPlaneFloats];
    alignas(64) float output[2][kPlaneFloats];
    std::int32_t steps = 0;
    std::uint8_t parallel = 0;
    float* inputCopy = nullptr;
    float* scratchA = nullptr;
    float* scratchB = nullptr; ///< the accumulators, one plane per channel
    float* planes = nullptr;
    std::int32_t frameOverlap = 0;
    std::int32_t frameNormOverlap = 0;
    const DequantizerSettings* settings;
};
