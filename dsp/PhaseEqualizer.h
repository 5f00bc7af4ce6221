#pragma once
// Phase equaliser: gives the programme a frequency-dependent delay drawn by
// the operator as an equaliser curve (band values are delays in ms).
//
// The curve is turned into a finite impulse response of up to 12,288 taps
// whose phase follows the curve (one 16,384-point transform pair of a
// centred impulse), cut to the delays the curve spans plus a look-ahead, and
// convolved with every channel across the chain's overlapping frames, by FFT
// or, for testing, tap by tap. The response's look-ahead is the block's
// latency while it runs.

#include "dsp/Audio.h"
#include "dsp/EnginePointer.h"
#include "dsp/EqCurve.h"
#include "dsp/ImpulseFIR.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The phase equaliser's settings, in record order.
struct PhaseEqualizerSettings {
    std::uint8_t enabled = 0;          ///< read by the chain
    EqBandSettings curve;              ///< delays in ms per frequency (band "gains")
    std::uint8_t forceTraditional = 0; ///< tap-by-tap convolution (testing)
    float lookaheadQuality = 1.0f;     ///< 0 .. 2: longer look-ahead, better response
    float lookaheadSlope = 0.5f;       ///< 0 .. 1: share of the look-ahead faded out
};

/// One per chain, run by the chain thread that holds the block.
class PhaseEqualizer : public Audio {
public:
    static constexpr int kDesignOrder = 14;
    static constexpr int kDesignSize = 1 << kDesignOrder;
    static constexpr int kMaxTaps = 12288;

    /// Allocates the convolution state (with `convolutionOnDemand` only once
    /// provideConvolution is given a record that switches the block on).
    /// Not for audio threads.
    explicit PhaseEqualizer(const PhaseEqualizerSettings* settings,
                            bool convolutionOnDemand = false);
    ~PhaseEqualizer() override;

    /// Builds the convolution state, if it is still missing, when `wanted`
    /// (a record about to be published to this block) switches the block
    /// on; it then stays. The settings side only, before it publishes
    /// `wanted`. Until it exists the block leaves its frames as they are.
    void provideConvolution(const PhaseEqualizerSettings& wanted);

    /// Filters the frame's first two planes (fewer when `channels` says so)
    /// in place; designs the response first when the curve, the rate or a
    /// look-ahead setting changed. Frames without window tables pass through.
    /// No allocation.
    void process(const FftBuffers& fft, const OverlapFrame& frame, float* planar,
                 std::uint8_t* channelOrderToggle, int channels = 2);

    /// The response's look-ahead in samples (0 before the first design);
    /// any thread.
    std::int32_t lookAheadSamples() const { return lookAhead_.load(std::memory_order_relaxed); }
    /// Taps of the current response and their count.
    const float* taps() const { return convolution ? convolution->kernel : nullptr; }
    int tapCount() const { return tapCount_; }
    std::uint32_t designCount() const { return designs_; }

    EnginePointer<ImpulseFIR<14>> convolution; ///< null until built

private:
    void design(float rate);

    const PhaseEqualizerSettings* settings_;
    EqCurve* curve_ = nullptr;
    alignas(64) float curveGains_[kDesignSize / 2 + 1];
    alignas(64) float designBuffer_[kDesignSize + 2];
    float cachedRate_ = -1.0f;
    float cachedQuality_ = -1.0f;
    float cachedSlope_ = -1.0f;
    std::int32_t tapCount_ = 0;
    std::uint32_t designs_ = 0;
    std::atomic<std::int32_t> lookAhead_{0};
};
