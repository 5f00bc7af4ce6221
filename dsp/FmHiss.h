#pragma once
// The FM stereo hiss remover of the input stage.
//
// FM stereo reception adds hiss to the difference channel: it makes the two
// channels' spectra differ in a way that is uncorrelated and steady. Per
// frequency bin the block measures how much of the two channels' energy is
// not shared, estimates the steady level of that side part from a percentile
// over the bins and a percentile over a few seconds of history, and takes up
// to that level off each bin's side component, leaving the common part alone.
//
// Blocks of FFT order 10 and more run through the block's own stream of
// 1,024-frame frames (hop 512), the block treated as circular; smaller blocks
// are transformed directly at their own order.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct OverlapFrame;

/// The hiss remover's part of the processing settings, fields in record order.
struct FmHissSettings {
    bool enabled = false;          ///< stage on
    bool difference = false;       ///< output what the stage removes
    float medianPosition = 25.0f;  ///< %, the bin percentile that sets the noise level
    float medianMultiplier = 2.0f; ///< that percentile is multiplied by at most this
    float reduction = 150.0f;      ///< %, strength of the removal
    float history = 2.5f;          ///< s, history of per-frame levels (response speed)
    float historyMedian = 7.5f;    ///< %, the percentile of the history
};

/// What the hiss remover publishes per frame.
struct FmHissDisplay {
    DisplayFloat valueA{0.0f}; ///< hiss level: the side magnitude of the last frame
    DisplayFloat valueB{0.0f}; ///< the magnitude removed from the last frame
    DisplayFloat historyLevel{0.0f}; ///< the history-based level (or the frame's level)
    DisplayFloat frameLevel{0.0f};   ///< the frame's percentile level P
    DisplayFloat estimate{0.0f};     ///< the estimate before the variability rule
    DisplayFloat finalEstimate{0.0f}; ///< the estimate after it
    DisplayFloat variability{0.0f};  ///< the variability ratio
    DisplayFloat totalMagnitude{0.0f};
    DisplayByte newFrame{0};         ///< set after every frame; the reader clears it
};

/// The hiss remover block. One per chain, run by one chain thread at a time.
/// Every buffer is part of the object; process allocates nothing.
class FmHiss : public Audio {
public:
    static constexpr int kStreamOrder = 10;
    static constexpr int kStreamFrames = 1 << kStreamOrder; ///< N of the stream's frames
    static constexpr int kStreamHalf = kStreamFrames / 2;   ///< H
    static constexpr int kLatencyFloats = 2048;             ///< D, stream input to output
    static constexpr int kMaxBins = kStreamFrames / 2;
    static constexpr int kHistory = 1024;

    explicit FmHiss(const FmHissSettings* settings);

    /// Clears the stream's primed flag and the base counters.
    void reset() override;

    /// Removes the hiss from the block of frame.length interleaved stereo
    /// pairs behind `interleaved`. The block arrives weighted by the frame's
    /// input window; the stream weights its input by the frame window and its
    /// output by the fade entry of the window set (1.0 here), so that the
    /// frames still overlap-add to the programme. `workArea` and `fftWork` are the thread's
    /// FFT area and work buffer; `bigBuffer` (2 x 4,096 floats) and
    /// `workBuffer` (2 x 2^order + 8 floats) serve the direct path of small
    /// blocks. At order 10 and more the result is a scratch buffer of the
    /// frame's pool that replaces the caller's (given back to the pool); with
    /// `listen` the block holds what was removed instead. Without a scratch
    /// buffer, or with a frame out of range, the block passes unchanged and
    /// the call is counted. Virtual so that chain tests can wrap it.
    virtual void process(float* workArea, float* fftWork, float* bigBuffer,
                         const OverlapFrame& frame, float* workBuffer, float*& interleaved,
                         bool listen);

    /// The stream's frame: transform, hiss reduction, synthesis.
    void onAnalysisWindowFull() override;

    /// The spectral step on one interleaved stereo spectrum of the current geometry.
    void reduceHiss(float* spectrum);

    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }
    std::uint32_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }

    const FmHissSettings* settings;
    FmHissDisplay display;

    // State carried from frame to frame.
    float smoothedLevel = 0.0f;
    bool startup = true;
    std::int32_t startupCount = 0;
    std::int32_t armCount = 0;
    std::int32_t muteCount = 0;
    float levelHistory[kHistory] = {};

private:
    void useGeometry(int order);

    std::int32_t geometryOrder_ = -1;
    std::int32_t frames_ = kStreamFrames; ///< N of the current geometry
    std::int32_t half_ = kStreamHalf;     ///< H of the current geometry
    std::atomic<std::uint32_t> calls_{0};
    std::atomic<std::uint32_t> skipped_{0};

    alignas(64) float spectrum_[2 * kStreamFrames + 64] = {};
    alignas(64) float frame_[2 * kStreamFrames + 64] = {};
    alignas(64) float previousHalf_[kStreamFrames] = {};
    alignas(64) float tail_[kStreamFrames] = {};
    alignas(64) float input_[2 * kStreamFrames] = {};
    alignas(64) float output_[2 * kStreamFrames] = {};
    alignas(64) float streamSpectrum_[4 * kStreamFrames] = {};
    alignas(64) float fadeRamp_[kStreamHalf] = {};
    float average_[kMaxBins] = {};
    float pair_[kMaxBins] = {}; ///< per bin the two channels' magnitudes added
    float side_[kMaxBins] = {};
    float shaped_[kMaxBins] = {};
    float sortedSide_[kMaxBins] = {};
    float sortedShaped_[kMaxBins] = {};
    float sortedHistory_[kHistory] = {};
    float sortScratch_[kHistory] = {};
};
