#pragma once
// The stereo multiplex generator as the framework, the output stage and the
// chain's composite stages see it.
//
// Each block's chain thread prepares the per-sample carriers of the
// multiplex (RdsPreparation) into two generators: the instance's shared one
// and the chain thread's own. The output stage then feeds the composite codec
// (feedCodec) and builds the multiplex (generate) from the interpolated left
// and right channels. The generator proper (stereo encoding, the sidebands,
// its derived tables) is a subsystem of its own; this class holds what the
// instance side writes and reads and the absent generator as the default:
//
//   generate()          the first plane becomes L + R, the main channel of
//                       the multiplex without pilot, subcarrier, RDS or SCA
//                       (the output stage's scale then halves it: a mono
//                       composite at the level of (L + R) / 2, what an FM
//                       receiver plays from it); NaN and infinities become 0;
//   lowpassDifference() nothing (there is no demodulated difference signal);
//   feedCodec()         returns at once while no codec is attached; with one
//                       it hands over the block in block order.
// Every call is counted.
//
// Threads: one chain thread at a time writes a generator (the shared one in
// block order, the thread's own only by its thread); the counters are atomic.

#include "dsp/AlignedNew.h"
#include "engine/BlockDescriptor.h"

#include <atomic>
#include <cstdint>

class LowpassStream;
class OrderSlots;
struct OverlapFrame;

/// Where the generator feeds the composite codec (the codec glue).
class CompositeCodecFeed {
public:
    virtual ~CompositeCodecFeed() = default;
    /// One block's left and right signals (length samples, the first
    /// `overlap` of them overlapping the previous block) and the crossfade
    /// curve of the overlap. Called in block order.
    virtual void feed(const float* left, const float* right, int length, int overlap,
                      bool moreThanHalf, const float* crossfade) = 0;
};

class Mpx : public AlignedNew<Mpx> {
public:
    /// Largest internal output frame: 4 x the largest internal frame.
    static constexpr int kMaxSamples = 4 * kMaxFrameLength;
    static constexpr int kMaxRamp = 256;
    static constexpr int kCodecFeedPoint = 97; ///< order point before the codec feed
    static constexpr int kCodecDonePoint = 98; ///< order point after it

    /// `codec` is null for the chain threads' own generators.
    explicit Mpx(CompositeCodecFeed* codec = nullptr) : codec(codec) {}
    virtual ~Mpx();
    Mpx(const Mpx&) = delete;
    Mpx& operator=(const Mpx&) = delete;

    /// Builds the multiplex of frames x factor samples in place in `first`.
    virtual void generate(int part, float* first, const float* second, int frames, int factor,
                          bool flag);
    /// Low-passes the demodulated difference signal it holds.
    virtual void lowpassDifference(int part);
    /// Hands the block to the composite codec; returns at once without one.
    virtual void feedCodec(const float* left, const float* right, int length, int overlap,
                           bool moreThanHalf, const float* crossfade);

    /// The RDS low-pass of the third component (made on first use by the
    /// preparation's owner; null: the third component is silent).
    LowpassStream* rdsLowpass = nullptr;

    // ---- Written by the RDS preparation, per block ----
    const OverlapFrame* frame = nullptr; ///< the internal output frame
    std::int32_t fftSize = 0, fftMask = 0, fftHalf = 0, fftHalfMask = 0;
    const float* window = nullptr;
    float rate = 0.0f;
    float pilotLevel = 0.0f;
    float rdsLevel = 0.0f;
    bool rdsOn = false;
    bool thirdComponent = false;
    bool windowSwitch = false;
    bool secondSubSwitch = false;
    bool codecOn = false;
    bool compositeOn = false;
    bool active = false;
    /// The generator's composite flag (the composite clippers read it).
    bool compositeActive = false;
    float rdsValues[5] = {};        ///< the encoder's running values y0 .. y4
    float previousPilotLevel = -1.0f; ///< negative: no block yet
    double rdsCarrierPhase = 0.0;   ///< cycles
    // Per-sample arrays of the frame (index 0 = the frame's first sample).
    float sine38[kMaxSamples] = {};
    float cosine38[kMaxSamples] = {};
    float composite[kMaxSamples] = {};
    float rdsData[kMaxSamples] = {};
    float windowedComposite[kMaxSamples] = {};
    /// The tail of the previous block's arrays, for its overlap with this one.
    float carried[5][kMaxSamples] = {};
    std::int32_t carriedLength = 0;
    float crossfadeRamp[kMaxRamp] = {};
    std::int32_t crossfadeLength = 0;
    std::int32_t crossfadeOffset = 0;

    // ---- The thread's own generator: block order of the codec feed ----
    OrderSlots* orders = nullptr;
    std::int32_t thread = -1;
    std::atomic<std::uint64_t>* codecFeedCounter = nullptr;
    CompositeCodecFeed* codec = nullptr;

    // ---- Counters (any thread reads) ----
    std::atomic<std::uint64_t> generateCalls{0};
    std::atomic<std::uint64_t> codecFeeds{0};
    std::atomic<std::uint64_t> nonFiniteSamples{0};
};
