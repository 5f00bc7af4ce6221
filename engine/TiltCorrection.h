#pragma once
// The FM tilt correction: the inverse of a first-order RC low-pass (corner
// 1 / (2 pi RC)), band-limited below half the rate, applied to a block in the
// frequency domain. A signal that later passes such an RC comes out as if
// there were none. The output stage runs up to two of these in a row on its
// output-rate block and writes the result to its second (tilted) output.

#include "dsp/AlignedNew.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

class TiltCorrection : public AlignedNew<TiltCorrection> {
public:
    static constexpr int kKernelFloats = 131136;
    static constexpr int kMaxOrder = 16;

    /// Allocates the per-bin gains and the kernel buffer (not for audio threads).
    TiltCorrection();
    ~TiltCorrection();
    TiltCorrection(const TiltCorrection&) = delete;
    TiltCorrection& operator=(const TiltCorrection&) = delete;

    /// Filters `channels` planes (25,088 floats apart) of the frame's FFT size
    /// from `source` into `target` (in place when they are the same); the
    /// channel order follows `reverseChannels`, which is inverted. Redesigns
    /// only when the RC value, the rate or the size changed. Owner thread only.
    void processTilt(const FftBuffers& buffers, const OverlapFrame& frame, const float* source,
                     float* target, int channels, std::uint8_t& reverseChannels);

    /// RC value in microseconds (0: off), written before every block.
    float rc = 0.0f;
    std::uint8_t tiltSwitch = 1;
    /// True when the last design has an active correction.
    bool tiltActive() const { return active_; }
    /// The kernel's spectrum (bins 0 .. half size, real/imaginary pairs).
    const float* kernelSpectrum() const { return kernel_; }

    /// The process-wide kernel order (0 before the first design).
    static int kernelOrder();

private:
    void design(int order, float rate);

    float* gains_ = nullptr;
    float* kernel_ = nullptr;
    bool active_ = false;
    // Design key.
    double keyW2_ = -1.0;
    float keyRate_ = -1.0f;
    int keySize_ = 0;
    bool keyActive_ = false;
};
