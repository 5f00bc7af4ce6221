#pragma once
// Delayed stereo enhancer: widens the image by adding a delayed copy of the
// band-limited side signal (L − R), scaled by a control gain, to the left
// channel and subtracting it from the right; the mid (L + R) is untouched.
//
// The control gain comes from a width detector: followers on the
// band-limited mid and side powers estimate how wide the programme already
// is; the gain holds the enhanced width under a threshold, fades the effect
// out for programme already wider than a second threshold or narrower than a
// floor (close to mono), and eases it for programme without level contrast.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The stereo delay's settings, in record order (index = 4-byte word).
struct StereoDelaySettings {
    std::uint8_t enabled = 0;           ///< 0: stage on (read by the chain)
    std::uint8_t difference = 0;        ///< 0, second byte: hear what the stage adds
    float delayMs = 10.0f;              ///< 1: delay of the added side; its magnitude is used
    float level = 1.0f;                 ///< 2: amount of delayed side added
    float threshold = 0.33f;            ///< 3: width ratio the output is held to
    float stopAbove = 0.66f;            ///< 4: input width ratio at which the effect is gone
    float stopBelow = 0.02f;            ///< 5: input width ratio under which it fades out
    float lookaheadMs = 2.0f;           ///< 6: look-ahead of the control gain
    std::uint8_t flipPhase = 1;         ///< 7: R − L instead of L − R (positive delays only)
    float switchOffSpeed = 0.000014f;   ///< 8: smoothing of the two stop factors
    float peakAttack = 0.1f;            ///< 9: mid/side power followers
    float peakRelease = 0.00005f;       ///< 10
    float attenuationAttack = 0.01f;    ///< 11: width-limiting gain
    float attenuationRelease = 0.001f;  ///< 12
    float secondarySpeedup = 16.0f;     ///< 13: time scale of the secondary followers
    float highpassStart = 40.0f;        ///< 14: Hz
    float highpassEnd = 200.0f;         ///< 15
    float lowpassStart = 10000.0f;      ///< 16
    float lowpassEnd = 20000.0f;        ///< 17
    float lowpassEndLevel = 0.5f;       ///< 18: gain above the low-pass ramp
    float speedupDrop = 0.001f;         ///< 21: decay per sample of the speed-up figure
    float detectionAttack = 0.02f;      ///< 22: level-contrast followers
    float detectionRelease = 0.0008f;   ///< 23
    float relativeVolumeRelease = 0.5f; ///< 24: factor on detectionRelease, slow followers
    float speedupMultiplier = 1.0f;     ///< 25
    float volumeEffect = 0.75f;         ///< 26: depth of the contrast-dependent reduction
    float contrastMid = 1.3f;           ///< 27
    float contrastSide = 2.5f;          ///< 28
    float contrastRelease = 0.00004f;   ///< 29
};

/// What the stereo delay shows: its input width (`inputValue`), the width it
/// adds (`outputValue`) and its action gain (`gain`); 1.0 until it runs.
struct StereoDelayDisplay {
    DisplayFloat inputValue{1.0f};
    DisplayFloat outputValue{1.0f};
    DisplayFloat gain{1.0f};
};

/// One per chain, run by the chain thread that holds the block.
class StereoDelay : public Audio {
public:
    static constexpr int kRingLength = 16384;
    static constexpr int kMaxDelay = kRingLength - 1;

    explicit StereoDelay(const StereoDelaySettings* settings);

    /// Base counters, the detector state and the meters back at their start
    /// values; ring, stores and write position stay.
    void reset() override;

    /// Processes the frame's first two planes in place. Without its two
    /// scratch buffers, or without window tables, the block passes through
    /// (`skippedBlocks`). No allocation.
    void process(const FftBuffers& fft, const OverlapFrame& frame, float* planar);

    /// The delay in samples: rate × |ms| / 1,000, at most 16,383.
    static int delaySamples(float rate, float ms);
    /// The gain look-ahead in samples, rounded to the nearest sample and up
    /// to a multiple of 8.
    static int lookaheadSamples(float rate, float ms);
    /// The four band edges (bins) of the side's band limit for `n` points.
    static void bandEdges(const StereoDelaySettings& s, int n, float rate, int edges[4]);

    struct Detector {
        float m1, m2, m3;    ///< mid, side and secondary mid power followers
        float y[4];          ///< contrast followers
        float attenuation, wideFactor, narrowFactor, speedup, contrast;
        float previousY0, previousY1;
        float contrastMidTrack, contrastSideTrack;
        float volume;
    };

    StereoDelayDisplay display;
    float actionGain = 1.0f, inputWidth = 1.0f, addedWidth = 1.0f;
    Detector snapshot;
    std::atomic<std::uint32_t> skippedBlocks{0};

private:
    void bandLimit(float* x, const void* spec, int n, const int edges[4]) const;
    void buildTables();

    const StereoDelaySettings* settings_;
    alignas(64) float sideStore_[kPlaneFloats];
    alignas(64) float delayLine_[kRingLength];
    alignas(64) float detectorStore_[2][kPlaneFloats];
    std::int32_t writePosition_ = 0;
    float t1_[201], t2_[201], t3_[201];
    float builtFrom_[3] = {-1.0f, -1.0f, -1.0f};
};
