#pragma once
// Correction of the low-frequency tilt of an RC high-pass.
//
// A DC-blocking capacitor or an analogue link in the signal path acts as a
// first-order RC high-pass: a square wave arrives with sloped tops. Tilt
// undoes that one sample at a time with up to two first-order sections, each
// a leaky integrator added to the direct signal (y = u + a s, s' = a s + b u):
// with a = 1 the section is the exact inverse of the high-pass, the leak
// (`fadeSpeed`) keeps its DC gain bounded. The instance runs three of them:
// the input tilt (per-sample entry, channels 0 and 1), the second-input tilt
// (per-block entry) and the FM output tilt (the main framework's collect).
//
// Threads: one thread processes (the audio worker, or the collect thread for
// the FM output tilt); the settings (`rc`, `rc2`, `useRcForRc2`, `fadeSpeed`)
// are written by the settings passes at any time and take effect at the next
// updateCoefficients(), which the owner runs once per block.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

class Tilt : public Audio {
public:
    /// Magnitude of a time constant from which on a section is off.
    static constexpr float kNone = 4.5f;

    Tilt();

    /// Settings and memory back to their initial values (sections off).
    void reset() override;

    /// `x` (scaled to +-32768) of `channel` through the filter; the filter
    /// keeps memory for channels 0 and 1, and a higher channel passes unchanged. A NaN or a value beyond +-4e9 on the
    /// double-precision path returns 0 and sets the last-activity text.
    /// Real-time: no allocation, no division.
    float processSample(int channel, float x);

    /// Bounds the memory and derives the coefficients from the settings and
    /// the sample rate, which the caller stores in `sampleRate` first.
    void updateCoefficients();

    // ---- Settings (settings passes write, the owner reads at updateCoefficients) ----
    std::atomic<float> rc{5.0f};  ///< first time constant, s (|rc| >= 4.5: none)
    std::atomic<float> rc2{5.0f}; ///< second time constant, s
    std::atomic<bool> useRcForRc2{true};
    std::atomic<float> fadeSpeed{0.5f}; ///< leak 0..1; above 0.99 each section runs twice
    static_assert(std::atomic<float>::is_always_lock_free);

    // ---- Derived (owner thread) ----
    float combinedRc = 5.0f; ///< time constant of section one
    /// Memory per section (one, one cascaded, two, two cascaded) and channel.
    double state[4][2] = {};
    double a1 = 1.0, b1 = 0.0;
    double a2 = 0.0, b2 = 0.0;
    float floatState[2] = {};
    float a2f = 0.0f, b2f = 0.0f;
    bool singlePrecision = true;
    bool cascade = false; ///< fadeSpeed > 0.99 at the last update

private:
    static double section(double u, double a, double b, double& s) {
        const double y = u + a * s;
        s = a * s + b * u;
        return y;
    }
};
