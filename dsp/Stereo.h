#pragma once
// Stereo image and phase processor, bin by bin in the frequency domain.
//
// One class serves five uses, each with its own settings record: the phase
// issues block (azimuth correction, phase limiting and the input
// phase-inversion fix), the stereo image block (phase amplifier, width,
// centre bass, phase shift, keep only stereo), the FM mono-compatibility and
// the low-bit-rate streaming reductions, and the AM mono fold-down. Each call
// takes one frame: forward transforms of both channels, the per-bin work,
// inverse transforms, and optionally the spectral envelope limiter against
// the unprocessed frame. The block also carries the L−R (side) phase and gain
// step the chain runs after the stereo image block.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

class StereoBoost2;
struct FftBuffers;
struct OverlapFrame;

/// The settings of one Stereo block, in record order. Phases are in half
/// turns, factors linear; fields without a parameter keep their defaults.
struct StereoSettings {
    std::uint8_t azimuthOn = 0;    ///< azimuth correction (phase issues)
    std::uint8_t imageOn = 0;      ///< image processing on
    std::uint8_t boostOn = 0;      ///< multiband enhancer on; read by the instance
    std::uint8_t phaseLimitOn = 0; ///< phase limiting on; also runs the limiter (phase issues)
    std::uint8_t difference = 0;   ///< difference listening (read by the chain)
    float phaseAmount = 1.0f;      ///< phase amplifier, 1.0 unchanged
    float widthAmount = 1.0f;      ///< width amplifier, 1.0 unchanged
    float phaseShift = 0.0f;       ///< extra rotation of the right channel
    float maxPhase = 1.0f;         ///< phase-limit level
    float centreAngle = -1.0f;     ///< coherence below which a bin goes to the centre; < 0 automatic
    float stereoOnly = 0.0f;       ///< keep only stereo (> 0) or only common (< 0) sounds
    std::uint8_t centreBass = 0;   ///< centre bass with a fixed 200 to 400 Hz ramp
    std::uint8_t monoBass = 0;     ///< mono bass up to monoBassFrequency
    float monoBassFrequency = 70.0f;
    float azimuthLimit = 60.0f;    ///< µm
    float azimuthSpeed = 0.2f;     ///< µm/s
    float rampStart = 0.0f;        ///< Hz below which amount, width and limit do nothing
    float rampEnd = 0.0f;          ///< Hz from which they act fully
    std::uint8_t inversionFix = 0; ///< automatic input phase-inversion fix
    std::uint8_t sideOn = 0;         ///< L−R step on
    float sidePhase = 0.25f;         ///< L−R rotation
    float sideBoost = 1.2589254f;    ///< L−R gain (+2 dB)

    /// Mode 0 to 3 sets the mode-dependent values (amounts {1, 0, 1, 0.5},
    /// ramp start {0, 0, 0, 1,000 Hz}, ramp end {0, 0, 0, 1,400 Hz}, phase
    /// limit {1, 1, 0.5, 0.8888889}); every mode clears the switches and sets
    /// the fixed defaults. Mode 1 is the AM fold-down record.
    void reset(int mode);
    /// The phase-issues block's own limits (phase limit 2/3, centre 0.78).
    void setPhaseIssuesDefaults();
};

/// What a Stereo block shows: the anti-phase shares and the width shares of
/// its input and output, and the phase offset the inversion fix applies.
struct StereoDisplay {
    DisplayFloat phaseIn{0.0f}, phaseOut{0.0f}, widthIn{0.0f}, widthOut{0.0f};
    DisplayFloat inputPhaseOffset{0.0f}; ///< half turns on the right channel, 0 to 1
};

/// Azimuth history of the phase-issues block: index 0 newest. Written by the
/// block's chain thread, read by the azimuth display without a lock (display
/// values only, so relaxed atomics each).
struct AzimuthHistory {
    static constexpr int kPoints = 512;
    static constexpr float kNoPoint = -11000.0f;
    DisplayFloat estimates[kPoints];
    DisplayByte valid[kPoints];
    DisplayFloat applied[kPoints];
    DisplayByte newData{0};
    DisplayFloat maxSlope{0.0f}; ///< the limit of the last step, for scaling the points
    DisplayFloat limit{0.0f};    ///< the limit setting in µm (the display's range)
    void clear();
    void push(float estimate, bool estimateValid, float appliedSlope);
};

/// One Stereo block: records 1 and 2 per chain, the FM, streaming and AM
/// uses per chain thread. Called by one chain thread at a time.
class Stereo : public Audio {
public:
    static constexpr int kMaxBins = 2048;
    static constexpr int kSearchRecords = 500;

    /// Allocates the limiter (not for audio threads).
    explicit Stereo(const StereoSettings* settings);
    ~Stereo() override;

    /// The L−R step is never heard as a difference: no setting asks for it.
    static constexpr bool kSideDifference = false;
    /// Forms of the block that no setting chooses; tests set the others.
    struct Forms {
        /// Both channels at the louder magnitude; also the limiter's
        /// per-channel flag.
        bool levelMatch = false;
    };
    Forms forms;

    /// Base counters, the display values, the azimuth history and the
    /// inversion fix's state cleared; the azimuth correction stays.
    void reset() override;

    /// Processes one frame of the planar stereo block in place (order at
    /// most 12). `runLimiter` holds the result below the envelope of the
    /// unprocessed frame (`limiterMode` 0 or 1); without a scratch buffer for
    /// the unprocessed frame the limiter is skipped and counted in
    /// `limiterSkips`. `channelOrderToggle` alternates the channel order.
    /// `workBuffer` is not used. No allocation.
    void process(const FftBuffers& fft, float* workBuffer, const OverlapFrame& frame,
                 float* planar, int runLimiter, std::uint8_t* channelOrderToggle,
                 int limiterMode);

    /// The L−R step: the side signal turned by `angle` half turns (only when
    /// |angle| > 0.05) and scaled by `width`, the mid kept. `sideBuffer`
    /// holds at least 2^order + 2 floats. Uses no block state.
    void adjustSide(const FftBuffers& fft, float* sideBuffer, const OverlapFrame& frame,
                    float* planar, float angle, float width);

    /// The azimuth search's rating: `ratios[c]` = error c over the smaller of
    /// the worst errors left and right of it (the outer two over their one
    /// side); returns the interior candidate with the smallest ratio below
    /// 100, or −1 (fewer than three candidates, or none below 100).
    static int rateCandidates(const float* errors, int count, float* ratios);

    /// Process calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    const StereoSettings* settings() const { return settings_; }

    StereoDisplay display;
    float phaseIn = 0.0f, phaseOut = 0.0f, widthIn = 0.0f, widthOut = 0.0f;
    float inputRotation = 0.0f; ///< half turns on the right channel, 0 to 1
    float goodTime = 0.0f;
    float badTime = 0.0f;
    StereoBoost2* guard = nullptr;
    std::atomic<std::uint32_t> limiterSkips{0};
    std::uint8_t qualityMode = 0; ///< azimuth search resolution (0 finest)

    // Azimuth correction.
    float maxSlope = 0.0f;   ///< the limit of the last step, phase slope per bin
    float estimate = 0.0f;   ///< the slope estimated by the last frame that gave one
    std::uint8_t estimateValid = 0;
    float applied = 0.0f;    ///< the slope applied in the last frame
    float azimuthCorrection = 0.0f;
    std::int32_t lastSize = 4096;
    AzimuthHistory history;

private:
    void rebuildTables(float p1, float c1, int bins, float rate);
    /// Measures the channels' phase slope, follows it and turns the left
    /// channel's bins by the slope followed.
    void azimuthStep(float* left, const float* right, int n, float rate);
    void inversionFix(float dt);

    struct SearchRecord {
        float error;
        float ratio;
        float candidate;
    };

    const StereoSettings* settings_;
    std::atomic<std::uint32_t> calls_{0};
    alignas(64) float maxPhaseTable_[kMaxBins];
    alignas(64) float phaseAmountTable_[kMaxBins];
    alignas(64) float widthTable_[kMaxBins][2];
    float cacheMaxPhase_ = -1.0f, cacheCentre_ = -1.0f, cacheWidth_ = -1.0f,
          cachePhaseAmount_ = -1.0f, cacheRampStart_ = -1.0f, cacheRampEnd_ = -1.0f,
          cacheRate_ = -1.0f;
    std::int32_t cacheBins_ = -1;
    SearchRecord search_[kSearchRecords];
    alignas(64) float weight_[kMaxBins];
    alignas(64) float phaseDiff_[kMaxBins];
};
