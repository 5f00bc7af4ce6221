#pragma once
// The two-channel (composite) clipper engine.
//
// It clips a stereo block not channel by channel but as the FM multiplex a
// transmitter will radiate: the channels are interpolated to four times the
// base rate, built into the multiplex, clipped there against per-sample
// thresholds and turned back into left and right through a brick-wall
// low-pass between 17.5 and 18.7 kHz. The chain's own engine also runs the
// stage that lowers both channels wherever the simulated RF spectrum of their
// multiplex leaves the emission mask (process).
//
// Parts of a block: 1 the first half, 2 the second half (each transformed at
// half length), 3 and 0 the whole block. Part 2 uses its own spectrum areas
// and caches, so parts 1 and 2 can run at the same time on two threads; a
// pass hands part 2 to the chain's helper thread through the one-slot job
// record and runJob.

#include "dsp/Audio.h"
#include "dsp/HelperJobs.h"

#include <atomic>
#include <cstdint>

class Mpx;
class Rf;
struct FftBuffers;
struct OverlapFrame;

/// The FM part of the processing settings as the composite engines read it,
/// fields in record order.
struct Clip2ChSettings {
    bool enabled = false;          ///< the chain's composite stage is on
    bool channelClipOn = false;    ///< also clip each channel on its own
    float channelClipDrive = 1.2f; ///< level factor of the per-channel clip
    float maskLevel = 0.0f;        ///< reference offset of the emission mask, dB
    std::int32_t scheduleMode = 3; ///< measuring schedule of the mask passes
    float slewOffset = 0.45f;
    float slewExponent = 2.0f;
    float slewScale = 0.56f;
    float maskFarLimit = 40.0f;    ///< mask attenuation of the far band, dB
    std::uint8_t maskLightMode = 0; ///< light analysis; also lowers the mask level (signed)
    float quadratureLimit = 0.1f;  ///< handed to the multiplex decoder
    bool maskLimiterOn = false;    ///< not read here (the chain's switch is `enabled`)
    bool addQuadrature = false;    ///< the chain copies it into the hard limiter
    // The composite clipping page's further settings (not read by the engine yet).
    bool mirrorMethod = true;      ///< the mirrored clip method (less CPU)
    std::int32_t mirrorStrictness = 8;
    std::int32_t mirrorUpsampledRepetitions = 3;
    std::int32_t strictness = 15;
    bool lowsTraditional = false;  ///< clip the low frequencies in the composite too
    bool highsTraditional = true;
    bool oversampledPreclip = false;
    std::int32_t quadratureSteps = 3;
    float extraDrive = 1.0f;
    bool ssbOn = false;
    std::int32_t ssbType = 3;
    bool multipathOn = false;
    float multipathLevel = 1.0f;
    // The emission mask's further settings.
    bool maskWithoutComposite = false;
    float maskUseArea = 0.9f;
    bool maskStrictFilter = true;
};

/// The composite clipper engine. Owned by the clipper block or by a chain;
/// only the owner's thread calls its entries, the helper thread only runJob.
/// Construction allocates (not for the audio threads); nothing else does.
class Clip2Ch : public Audio {
public:
    static constexpr int kMaxOrder = 12;
    static constexpr int kMaxLength = 1 << kMaxOrder;
    static constexpr int kOver4Floats = 16416;
    static constexpr int kRingFloats = 65536;
    static constexpr int kWorkFloats = 16928;
    /// Helper ids: the clipper block's engine takes its block's id + 1; the
    /// chain's own engine takes this one.
    static constexpr std::int32_t kChainHelperId = 44;

    /// Job codes of the job record that the helper runs (runJob).
    enum JobCode : std::uint32_t { kJobClip4x = 33 };

    /// One pair of channel arrays a job works on.
    struct ChannelPair {
        float* left = nullptr;
        float* right = nullptr;
    };

    explicit Clip2Ch(const Clip2ChSettings* settings = nullptr);
    ~Clip2Ch() override;

    /// Settings fields back to their reset values, the helper off, the base
    /// counters cleared.
    void reset() override;

    /// The chain's RF-mask gain stage on the planar block (left at 0, right at
    /// 4,224) in place. Needs FFT order 12 or less and a frame of at least 128
    /// samples; otherwise, or without its work areas, the block passes
    /// unchanged and the call is counted. Posts no helper job.
    virtual void process(const OverlapFrame& frame, FftBuffers& fft, chain::HelperJobs& jobs,
                         float* planes, ::Mpx* mpx, bool keepQuadrature, int channels);

    /// Runs the pending job of the job record on part 2 (helper thread only).
    /// Codes it does not know do nothing.
    void runJob();

    // ---- Oversampling and clip laws (parts as above) ----
    /// Channels' part interpolated 4x (at a quarter of their level) into the
    /// outputs; part 2 writes its output from 2N.
    void upsample4(int part, const float* left, const float* right, float* outLeft,
                   float* outRight);
    /// The 4x multiplex's part interpolated to factor F (8 or 16) of the base rate.
    void upsampleComposite(int part, const float* in, float* out, int factor, int slot);
    /// The 4x pair's part back to the base rate (brick-wall low-pass from 17.5
    /// to 18.7 kHz), at full level; with `spectrumOut` the first N + 1 floats of
    /// both spectra instead.
    void downsample4(int part, const ChannelPair& pair, float* outLeft, float* outRight,
                     bool spectrumOut);
    /// Trapezoid band-pass (Hz; negative: half the rate) of two spectra into
    /// two destinations, then their inverse transforms in place.
    void bandpassPair(const float* const source[2], float* const dest[2], float f1, float f2,
                      float f3, float f4);
    /// One clip law over the part of an F-times oversampled signal against
    /// thresholds (one per base sample) x drive.
    void clipOversampled(int factor, int part, float* signal, const float* thresholds, int mode,
                         float drive, float ratio, float partialRatio);
    /// A 4x clip pass of the channels in place: interpolate, build the
    /// multiplex, clip it, decode and return to the base rate. Split into
    /// halves through the helper when `useHelperThread` is set.
    void clipComposite4xPass(const ChannelPair& channels, const float* thresholds, int mode,
                             float drive, float ratio, float ratio2, bool keepQuadrature);
    /// The same pass on one part (the helper runs part 2).
    void clip4xPart(int part);

    /// Calls that passed the block through (out-of-range frame, missing work
    /// areas or generator) and helper halves lost (any thread; relaxed).
    std::uint32_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }
    std::uint32_t lostHalves() const { return lostHalves_.load(std::memory_order_relaxed); }

    /// Transforms run, per order: [0] on the owner's thread, [1] the
    /// second halves (the helper's). The benchmarks' FFT floor.
    std::uint64_t transforms[2][17] = {};

    // ---- Links ----
    const Clip2ChSettings* fmSettings;
    ::Mpx* mpx = nullptr;
    Rf* rf = nullptr; ///< owned
    chain::HelperJobs* helperSlot = nullptr;
    std::int32_t helperJobId = kChainHelperId;
    bool useHelperThread = false;

    // ---- Job record (written by the poster, read by runJob) ----
    std::uint32_t jobCode = 0;
    ChannelPair jobChannels;
    const float* jobThresholds = nullptr;
    float jobDrive = 1.0f;
    std::uint32_t jobMode = 1;
    float jobRatio = 0.0f;
    float jobRatio2 = 1.0f;
    bool jobKeepQuadrature = false;
    float* jobFftWork = nullptr;

    // ---- Settings copied in by the owner ----
    bool partialClip = false; ///< selects the partial clip law

    // ---- State and work areas ----
    float* over4Left = nullptr;
    float* over4Right = nullptr;
    float* over16Composite = nullptr;
    float* clipResidual = nullptr;
    float* compositeRing = nullptr;
    std::int32_t compositeRingPos = 0;
    bool compositeRingReset = true;
    float* maskState = nullptr;
    float* reductionEnvelope = nullptr;
    float* workA = nullptr;
    float* workB = nullptr;

private:
    /// A spectrum area with the float range it last cleared above a forward
    /// transform and whether that was for the whole block.
    struct PaddedSpectrum {
        float* data = nullptr;
        std::int32_t from = -1, to = -1;
        bool whole = false;
        void clear(int first, int last, bool wholeBlock);
    };
    struct PartRange {
        int first, end, length; ///< base samples [first, end), transform length
        int lane;               ///< 1 for part 2, else 0
        float* work;
    };
    PartRange partRange(int part) const;
    void forward(int order, const float* in, float* out, float* work, int lane);
    void inverse(int order, const float* in, float* out, float* work, int lane);
    bool ready() const;
    void gainStage(const OverlapFrame& frame, float* planes, bool keepQuadrature, int channels);

    PaddedSpectrum upSpectrum_[2][2];   ///< [lane][channel]
    PaddedSpectrum downSpectrum_[2][2]; ///< [lane][channel]
    PaddedSpectrum compositeSpectrum_[2][2]; ///< [lane][cache slot]
    PaddedSpectrum maskSpectrum_;
    float* ownWork_[2] = {nullptr, nullptr};
    float* smoothed_ = nullptr;
    std::atomic<std::uint32_t> skipped_{0};
    std::atomic<std::uint32_t> lostHalves_{0};
};
