#pragma once
// The clipper block: runs the chain's clipping stages on planar blocks with
// one single-channel clipper engine per channel (the first on the calling
// thread, the second on the chain thread's helper), an optional joint stereo
// pass that keeps the side signal inside the ceiling, and a guard on every
// output sample. Its plain variant (one Clean1Ch) serves clipSignal, which
// keeps a processed signal under the spectrum of a reference.
//
// Variants (constructor): job code 40 with the composite stage (each chain
// thread's own clipper, stages "FC" and "C/L"), job code 42 without (the main
// clipper the chain threads share, the third "C/L" call), job code -1 plain
// (the limiters of the other stages, through clipSignal only).
//
// Per block the owner writes the per-call fields, then calls process (or
// clipSignal). Scratch buffers come from the frame's pool and go back before
// the call returns (24 at most at a time); nothing else is allocated.

#include "dsp/Audio.h"
#include "dsp/Clean1Ch.h"
#include "dsp/Clip1Ch.h"
#include "dsp/Clip2Ch.h"
#include "dsp/ClipSettings.h"
#include "dsp/DisplayValue.h"
#include "dsp/Emphasis.h"
#include "dsp/HelperJobs.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;
class Mpx;

/// What the meters read of the clipping stage's clippers (relaxed atomics,
/// written by the chain threads, read by the meter update): per channel the
/// output level of the block (the engine's output to input ratio) and the
/// bass clip pair, the smallest low-band level factor and the largest limit
/// level since the update last took them. The update sets a taken byte; the
/// next block that publishes starts that channel's pair again.
struct ClipDisplay {
    DisplayFloat loudness[2] = {0.0f, 0.0f};
    DisplayFloat bassClipA[2] = {0.0f, 0.0f};
    DisplayFloat bassClipB[2] = {0.0f, 0.0f};
    DisplayByte taken[2] = {0, 0};
};

class Clip : public Audio {
public:
    static constexpr int kPlaneFloats = Audio::kPlaneFloats;
    /// Scratch buffers lent to the engines: their owner arrays (two channels each).
    static constexpr int kLentArrays = 19;
    /// At most this many scratch buffers are held at once.
    static constexpr int kMostScratch = 4 + kLentArrays + 1;
    static constexpr int kSideFloats = 16896;

    /// `settings` stays the caller's; `withComposite` builds the composite
    /// stage, `plainOnly` the single plain engine instead of the two engines.
    /// An engine that cannot be allocated leaves its pointer null (reported
    /// on standard error); the block then passes its audio through.
    Clip(ClipSettings* settings, std::int32_t jobCode, bool withComposite, bool plainOnly);
    ~Clip() override;

    /// Forms of the block that no setting chooses (the block runs the
    /// defaults); tests set the others.
    struct Forms {
        bool fixedTrebleFade = true;      ///< the engines' fixed treble fade edges
        float trebleFadeBaseHz = 5800.0f; ///< else the edges follow from this base
        /// The composite stage does the engines' work itself at full levels.
        bool compositeFullLevels = false;
    };
    Forms forms;
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    /// The meters and control fields to their initial values; the engines are not reset.
    void reset() override;

    /// Clips `inputA` (planar, `channels` of them; `inputB` the second signal
    /// the engines measure) into `output` (may be an input). `work` holds
    /// 4,224 floats per channel. Returns whether the composite stage ran.
    virtual bool process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                         float* work, float* inputA, float* inputB, float* output, bool oversample,
                         int channels, bool composite, Mpx* compositeArg, bool plainMode,
                         bool secondary, int emphasisIndex);
    /// Keeps `signal` (planar) under the spectrum of `reference`, channel by
    /// channel (the plain variant). The reference is left as it is.
    virtual void clipSignal(FftBuffers& fft, chain::HelperJobs& jobs, int fftOrder, float* work,
                            float* signal, const float* reference, bool singleStep, int divisor,
                            int channels, int firstBin, int lastBin, bool spectralMode,
                            float factor, float wholeFactor, float secondFactor,
                            float maxReduction);
    /// One engine's run of the current call (helper jobs 40 and 42).
    virtual void processChannel(int channel);
    /// The composite engine's pending job (helper job 41).
    virtual void runPendingJob();

    /// An output sample as the block hands it on: strictly inside ±400,000,
    /// else 0 (not a number too).
    static float outputSample(float v) { return v > -400000.0f && v < 400000.0f ? v : 0.0f; }
    /// out[i] = outputSample(in[i]) for n samples (four at a time on the
    /// vector path, the same samples).
    static void guardOutput(const float* in, float* out, int n);

    /// Process calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    const std::int32_t jobCode;

    // Per-call fields (the chain writes them before each call).
    bool useHelperThreads = true; ///< the second engine runs on the chain's helper
    bool keepDc = false;
    float sideGainScale = 0.0f; ///< composite path: engine levels × (1 − value)
    bool metersEnabled = true;
    bool stereoLink = false;     ///< run the joint stereo pass on two-channel blocks
    float sideLimitLevel = 1.0f; ///< level of the joint stereo pass
    bool refineAllowed = false;  ///< enters the choice of refinement rounds
    bool extendedRefine = false; ///< full rate steps and a third refinement round
    bool unityUpperChannel2 = false;
    float clipUpperFactor = 1.0f;
    float clipLowerFactor = 1.0f;
    bool cutoffEnabled = false;
    float cutoffHz = 0.0f;
    bool extraEqOn = false;
    std::int32_t emphasisKey = 0;
    std::int32_t clipMode = 0; ///< 0..4; 3 and 4 cap the engines' passes
    // What the block reports.
    bool compositeMode = false;       ///< the composite stage worked on the last block
    bool compositeNotClipped = false; ///< the composite stage left the composite unclipped
    float compositeOutputGain = 1.0f; ///< the composite stage's output gain

    // Meters.
    std::uint32_t meterBlocks = 0;
    float meterMin[2] = {1.0f, 1.0f};
    float meterMax[2] = {0.0f, 0.0f};
    std::uint32_t meterReads = 0;
    float meterLevels[2] = {1.0f, 1.0f};
    bool compositeRan = false;
    float engineLevels[2] = {1.0f, 1.0f};
    bool resetMeters[2] = {true, true};

    /// Where the meters of a block with `metersEnabled` go (set by the
    /// owner; null: nowhere).
    ClipDisplay* display = nullptr;

    /// Channels that passed their input through because the helper failed.
    std::uint32_t helperFailures = 0;
    /// Blocks passed on unprocessed: no engines, a frame the engines cannot
    /// take, a dry scratch pool, or a sample that is not finite.
    std::uint32_t passThroughBlocks = 0;
    /// Of those, the blocks with a sample that is not finite.
    std::uint32_t refusedInputs = 0;
    /// Most scratch buffers held at once by the last call.
    int scratchHeld = 0;

    Clip1Ch* engines[2] = {nullptr, nullptr};
    Clean1Ch* plainEngine = nullptr;
    /// The composite stage's engine (helper id jobCode + 1): after the
    /// engines' run it clips the block as the multiplex (processClipBlock).
    Clip2Ch* compositeEngine = nullptr;

    /// The two emphasis response records (the key word is the emphasis type,
    /// the flag switches their own equaliser curve) and the emphasis objects
    /// bound to them; process's emphasisIndex picks one. Its per-bin response
    /// is the engines' snapshot blend weight.
    EmphasisSettings emphasisResponses[2];
    Emphasis<false, false>* emphasisFilters[2] = {nullptr, nullptr};

private:
    struct CallState {
        float* work = nullptr;
        float* inputA = nullptr;
        float* inputB = nullptr;
        float* output = nullptr;
        bool oversample = false;
    };

    void configureEngine(Clip1Ch& e, const ClipSettings& s, int ch, const OverlapFrame& frame,
                         bool composite, bool plainMode, bool light, int steps, int rounds,
                         int crossfadeShift, const float* snapshotWeights);
    const float* designEmphasis(const FftBuffers& fft, const OverlapFrame& frame, int index);
    void publishMeters(int engineCount);
    void capEngine(Clip1Ch& e) const;
    void lendArrays(float* const* buffers, int engineCount);
    void refreshEqGains(const OverlapFrame& frame, bool secondary, int thread);
    void jointStereoPass(const OverlapFrame& frame, float* work, float* stereoWork,
                         int crossfadeShift);
    void buildLimitWindow(Clean1Ch& e, int length, int crossfade);
    void copyLimitWindow();

    ClipSettings* settings_;
    ClipSettings defaults_; ///< read when the block was given no record
    CallState call_;
    int windowLength_ = -1;
    int windowHalf_ = -1;
    float eqRate_ = -1.0f;
    int eqSize_ = -1;
    float eqBinGains_[2056] = {};
    alignas(64) float sideLeft_[kSideFloats];
    alignas(64) float sideRight_[kSideFloats];
    std::atomic<std::uint32_t> calls_{0};
    bool engineEnded_[2] = {false, false}; ///< an engine's band-split route ended its run
};
