#pragma once
// Time-domain form of the phase rotator, for frames too short to carry the
// rotation curve bin by bin.
//
// The rotator's curve is turned into an impulse response (one 4,096-point
// transform pair of a centred impulse), cut to `lookBack` samples before and
// `lookAhead` samples after its centre, and run sample by sample through a
// ring that continues from frame to frame; the output is the rotated signal
// delayed by the look-ahead. The cut changes the magnitude response a little,
// so each frame is corrected afterwards by a per-bin gain measured from the
// taps. The taps are designed from a rotation object of the block's own, so
// the block never writes into the chain's rotation tables that the FFT
// rotation stages of other chain threads use at the same time.

#include "dsp/Audio.h"
#include "dsp/PhaseRotation.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ImpulseIIR;
struct FftBuffers;
struct OverlapFrame;

/// The time-domain rotator's settings, in record order.
struct PhaseRotationIirSettings {
    std::int32_t lookAhead = 32; ///< samples after the centre kept (adds latency), 0..100
    std::int32_t lookBack = 128; ///< samples before the centre kept, 0..400
};

/// out[k] = the sum over i = 0 .. taps of tap[i] * line[k + i], for k below
/// `count`, each sum taken from 0 in the order of i, so that every output is
/// the one-sample-at-a-time FIR's to the bit; several outputs run side by
/// side in vector lanes.
void firAlongLine(const float* line, const float* tap, int taps, float* out, int count);

/// One per chain, run by the chain thread that holds the block.
class PhaseRotationIIR : public Audio {
public:
    static constexpr int kMaxBins = 2049;

    /// Allocates the tap store (not for audio threads).
    explicit PhaseRotationIIR(const PhaseRotationIirSettings* settings);
    ~PhaseRotationIIR() override;

    /// Base reset and the design cache cleared, so the next call designs
    /// again; rings, memories and taps stay.
    void reset() override;

    /// Filters `channels` planes of the frame in place. `rotation` supplies
    /// the rotator's settings record (only read). The design needs three
    /// scratch buffers: without them the old taps are kept and the design is
    /// tried again at the next call (`designFailures`); a block that never had
    /// taps passes through. Frames above order 12 or without window tables
    /// pass through too. No allocation.
    void process(const FftBuffers& fft, const OverlapFrame& frame, float* planar, int channels,
                 const PhaseRotation& rotation, std::uint8_t* channelOrderToggle);

    /// Whether taps have been designed.
    bool designed() const { return designed_; }
    /// Designs so far (each input change makes one).
    std::uint32_t designCount() const { return designs_; }
    /// The current taps (tapCount() + 1 values).
    const float* taps() const;
    int tapCount() const;

    ImpulseIIR* filter = nullptr;
    alignas(64) float binGain[kMaxBins];
    std::atomic<std::uint32_t> designFailures{0}; ///< designs put off for want of scratch buffers

private:
    bool design(const OverlapFrame& frame, const PhaseRotationSettings* rotationSettings);

    const PhaseRotationIirSettings* settings_;
    PhaseRotationSettings designSettings_;
    PhaseRotation* designRotation_ = nullptr;
    float cachedStart_ = 0.0f;
    float cachedSpeed_ = 0.0f;
    float cachedSmoothness_ = 0.0f;
    float cachedRotations_ = 0.0f;
    float cachedRate_ = -1.0f;
    std::int32_t cachedLength_ = 0;
    std::int32_t cachedLookAhead_ = -1;
    std::int32_t cachedLookBack_ = -1;
    bool designed_ = false;
    std::uint32_t designs_ = 0;
    /// The FIR's input in step order, after the ring's last values, and the
    /// outputs of one stretch of the frame (process()).
    std::unique_ptr<float[]> line_;
    std::unique_ptr<float[]> stretchOut_;
};
