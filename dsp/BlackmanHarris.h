#pragma once
// Windowed spectrum of a frame for the spectrum displays.

#include "dsp/Audio.h"

#include <cstdint>

/// Multiplies a frame in place by a symmetric four-term cosine window
/// (0.3635819, 0.4891775, 0.1365995, 0.0106411), transforms it and on request
/// replaces the spectrum by linear bin magnitudes. Each display owns one
/// object and calls it from its own thread (interface or web worker): the
/// object keeps its own FFT work buffer and binds no FFT area.
class BlackmanHarris : public Audio {
public:
    static constexpr int kWindowFloats = 4128;
    static constexpr int kSpectrumFloats = 32768;
    static constexpr int kFrameFloats = 16384;
    static constexpr int kMaxCount = 8192;

    /// Order 11 geometry with the window for H = 1,024; allocates its buffers
    /// (failures are reported on standard error). Not for audio threads.
    BlackmanHarris();
    ~BlackmanHarris() override;

    /// Base reset and both spectrumReady flags cleared.
    void reset() override;

    /// Windows and transforms `x` (n samples, room for n + 2 floats and at
    /// least 5) in place: the packed spectrum, or with `magnitudes` set entry
    /// b + 1 = |bin b| for b < n/2, entry 0 and entries n/2 + 1 .. n/2 + 3 zero.
    /// A change of n rebuilds the window. n must be a power of two from 2 to
    /// 8,192; any other count leaves `x` unchanged and returns false.
    bool computeSpectrum(float* x, int n, bool magnitudes);

    /// w(k) of the current half window (k < H).
    float windowValue(int k) const { return window_[k]; }

    std::uint8_t spectrumReady[2] = {0, 0};

private:
    void buildWindow(int half);

    float* spectrumBuffer_ = nullptr;
    float* window_ = nullptr;
    float* frameBuffer_ = nullptr;
    float* ownWork_ = nullptr;
};
