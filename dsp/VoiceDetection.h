#pragma once
// Speech detection: tells speech from music for the stages that treat them
// differently.
//
// Two tests: whether the programme is practically mono (speech usually is),
// and whether the vowel band and the sibilance band take turns (speech) or
// sound together (music). The result, the voice value, runs from 0 (music) to
// 1 (speech). The analysis runs every 512 input samples on 2,048-sample Hann
// frames of the continuous input, which the block rebuilds from the chain's
// overlapping frames, so it does not depend on the chain's frame length. The
// block never changes the audio.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cmath>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// Speech detection's part of the processing settings, fields in record order.
struct VoiceDetectionSettings {
    bool enabled = false;               ///< detection on (tested by the chain)
    bool anticorrelationCheck = true;   ///< run the vowel/sibilance test
    bool monoCheck = true;              ///< run the stereo/mono test
    float monoAdjustTime = 3.0f;        ///< s for the stereo measure to travel its range
    float stereoVoiceBelow = -25.0f;    ///< dB side-to-total ratio below which the input is mono
    float stereoMusicAbove = -8.0f;     ///< dB side level above which the stereo measure jumps up
    float vowelsStart = 100.0f;         ///< Hz
    float vowelsStop = 1500.0f;         ///< Hz
    float sibilancesStart = 5000.0f;    ///< Hz
    float sibilancesStop = 10000.0f;    ///< Hz
    float vowelsThreshold = 0.8f;       ///< relative vowel level above which sibilance is measured
    float sibilancesThreshold = 0.8f;   ///< relative sibilance level above which vowels are measured
    float sibilanceMultiplier = 1.5f;   ///< factor on the relative sibilance level
    float anticorrelationAdjustTime = 0.3f; ///< s
    float speechThreshold = 0.6f;       ///< anticorrelation below which the input is speech
    float musicThreshold = 0.8f;        ///< anticorrelation above which the input is music
    float resultAdjustTime = 1.0f;      ///< s for the speech measure to travel its range
};

/// What speech detection publishes for its meters, in the order of the
/// meter histories: the mean vowels-with-sibilance and sibilance-with-vowels
/// levels, the mean anticorrelation, the mean speech measure, the mono factor
/// (the "Stereo is music" meter) and last the voice value (the "Voice" meter).
struct VoiceDetectionDisplay {
    DisplayFloat values[6] = {};
};

/// The speech detector of a chain's input stage. Run by the chain thread that
/// holds the block, one block at a time and in block order; allocates nothing.
class VoiceDetection : public Audio {
public:
    static constexpr int kRing = 16384;
    static constexpr int kFrame = 2048;
    static constexpr int kStep = 512;

    /// `settings` stays the owner's and is read at every call.
    explicit VoiceDetection(const VoiceDetectionSettings* settings);

    /// Clears the ring and every tracker (voice value 0, stereo measure 1).
    void reset() override;

    /// Takes one chain frame of `channels` planes (4,224 floats apart) into
    /// the ring and runs the analysis steps that are due; leaves the result
    /// in `voiceValue`. Needs two scratch buffers of the frame's pool: without
    /// them the steps wait for a later block (counted in `skippedAnalyses`).
    /// Virtual so chain tests can put their own detector in its place.
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels);

    /// Process calls so far (any thread).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    const VoiceDetectionSettings* settings;
    alignas(64) float hann[kFrame];
    alignas(64) float ring[2][kRing];
    std::int32_t writePos = 0;
    std::int32_t readPos = 0;
    float stereoMeasure = 1.0f;
    float vowelLevel[2] = {}, sibilanceLevel[2] = {};
    float vowelFloor[2] = {1.0f, 1.0f}, sibilanceFloor[2] = {1.0f, 1.0f};
    float sibilanceWithVowels[2] = {1.0f, 1.0f}, vowelsWithSibilance[2] = {1.0f, 1.0f};
    float speech[2] = {};
    float meanVowelsWithSibilance = 1.0f;
    float meanSibilanceWithVowels = 1.0f;
    float meanAnticorrelation = 1.0f;
    float meanSpeech = 0.0f;
    float monoFactor = 0.0f;
    float voiceValue = 0.0f; ///< the result: 0 music .. 1 speech
    float lastAnticorrelation[2] = {1.0f, 1.0f}; ///< y of each channel's last step
    VoiceDetectionDisplay display;
    /// Blocks whose due analysis steps waited for want of scratch buffers.
    std::atomic<std::uint32_t> skippedAnalyses{0};

private:
    void analysisStep(float* frames, float* spectra, int channels, float fs);
    std::atomic<std::uint32_t> calls_{0};
    // The powers a step needs, kept with the values they were taken of (NaN:
    // none yet): the two levels of the mono test from its dB settings, the
    // per-step decays from the sample rate.
    float levelsFrom_[2] = {NAN, NAN};
    float levels_[2] = {};
    float decaysFrom_ = NAN;
    float decays_[3] = {};
};
