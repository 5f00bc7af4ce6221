#pragma once
// RF spectrum of an FM transmitter fed with the composite signal, and the
// excess of that spectrum over the FM emission mask.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

/// Frequency-modulates a simulated carrier with the composite signal (full
/// scale = 75 kHz deviation) and analyses Gaussian-windowed 256-point segments
/// of it: for the RF display (pushSample, one composite sample at a time) or
/// to measure where the spectrum exceeds the emission mask (measureMaskExcess,
/// for the composite clipper).
///
/// Threads: pushSample runs on the feeding thread (the collect thread); the
/// display arrays are handed to readers through takeSpectrum, which any
/// thread may call. In the clipper, a mode-1 and a mode-2 measurement may run
/// at the same time on two threads (separate buffers; the mode-1 call builds
/// the shared tables first). Nothing allocates after construction.
class Rf : public Audio {
public:
    static constexpr int kDisplayPoints = 245;
    static constexpr int kSegment = 256;
    static constexpr int kMaskBins = 128;
    static constexpr int kEnvelopeEntries = 4112;
    static constexpr int kModulatedFloats = 65536;

    /// Binds the FFT area and the first work buffer; `secondWork` serves the
    /// second measurement half. Order 12 (N = 4,096), hop 3,072, M = 16,384.
    /// Construct with `new` (large: its buffers rely on the zeroed storage).
    Rf(float* fftArea, float* work, float* secondWork);

    void reset() override;

    /// Display path: one composite sample; every analysisHop samples the last
    /// N are interpolated 4×, frequency-modulated and analysed.
    void pushSample(float x);

    /// Gaussian window (n = length × factor points, relative width `width`),
    /// display positions, mask weights and mask bands; rebuilt only when the
    /// inputs, the rate, N or the mask settings changed.
    void designMaskWeights(int length, int factor, float width);

    /// Mask path over the composite `signal` (4M samples at `sampleRate`) with
    /// per-sample `gain`: `envelope` (4,112 entries, one per 16 samples) is
    /// reset to 0.04 over the measured range and raised where the RF spectrum
    /// exceeds the mask. Mode 1 and 2 measure the two halves, 3 the whole.
    void measureMaskExcess(int mode, const float* gain, const float* signal, float* envelope,
                           int phaseIndex, bool fine, int oversampling, float start, float taper);

    /// Designs the window and weights measureMaskExcess uses (a no-op when
    /// they are current). A caller that runs the two halves on two threads
    /// calls it first, so neither half rebuilds what the other reads.
    void prepareMaskWeights();

    /// Copies the display maxima (current and hold, 245 floats each; either may
    /// be null), clears them and lowers the analysis count by 2. Any thread.
    void takeSpectrum(float* current, float* hold);
    /// Analyses since the reader last took the spectrum. Any thread.
    int analysisCount() const { return analysisCount_.load(std::memory_order_relaxed); }

    /// Mask attenuation in dB at `hz` from the carrier (−100: no limit).
    static float maskAttenuationDb(double hz, float maskLevel);

    /// Set when the two halves of a measurement are circular halves of their
    /// block (the composite clipper's split passes) running at the same time:
    /// each half writes its own envelope array over its whole range, the
    /// slots across the middle included, and takes the 256 samples past its
    /// edge from its own far end. Clear: one shared envelope array, each half
    /// writing its own side, the extensions read across the middle.
    bool separateHalfEnvelopes = false;
    float maskLevel = 40.0f;   ///< attenuation between 152.5 and 170 kHz from the carrier
    float maskOffset = 0.0f;   ///< reference offset of the mask, dB
    std::int32_t analysisHop = 3072;
    std::int32_t modulatedLength = 16384; ///< M
    float fourTimesRate = -1.0f;
    std::int32_t maskBands[4] = {0, 0, 0, 0}; ///< first start, end, second start, end (bins)
    alignas(64) float gaussWindow[kSegment] = {};
    float windowSum = 0.0f;                    ///< W
    std::int32_t displayIndex[kDisplayPoints] = {};
    float displayFraction[kDisplayPoints] = {};
    float maskWeight[kMaskBins] = {};
    /// Segment transforms the mask path ran (any thread; relaxed): the
    /// benchmarks' FFT floor.
    std::atomic<std::uint64_t> segmentTransforms{0};

private:
    void analyseDisplay();
    static void raiseMax(std::atomic<float>& slot, float v);

    std::atomic<float> spectrumCurrent_[256];
    std::atomic<float> spectrumHold_[256];
    std::atomic<int> analysisCount_{0};
    float* secondWork_;
    int ringPos_ = 0;
    int hopCounter_ = 0;
    int cachedN_ = -1, cachedFft_ = -1;
    float cachedRate_ = -1.0f, cachedWidth_ = -1.0f, cachedLevel_ = -1.0f, cachedOffset_ = -1.0f;
    float peak_[kSegment] = {};
    float sineTable_[4096];
    alignas(64) float segmentA_[kSegment + 8] = {};
    alignas(64) float segmentB_[kSegment + 8] = {};
    // Zero until the display or a measurement path writes them: an Rf comes
    // from new, whose storage for it comes zeroed from the system, so an
    // analyser that never runs takes no memory for them.
    float compositeRing_[16384];
    alignas(64) float interpolation_[(1 << 16) + 32];
    alignas(64) float modulatedA_[kModulatedFloats];
    alignas(64) float modulatedB_[kModulatedFloats];
    alignas(64) float displayRf_[16384];
};

static_assert(std::atomic<float>::is_always_lock_free);
