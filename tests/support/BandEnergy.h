#pragma once
// Energy of a signal between two frequencies, through one Hann-windowed
// transform: for the tests that compare the spectrum of what went in with
// what came out.

#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {

/// Energy of the bins of x[0 .. 2^order) whose frequency (at `rate`) lies in
/// [lo, hi) Hz. The transforms must have been made (platform::initFftSpecs).
inline double bandEnergy(const float* x, int order, double rate, double lo, double hi) {
    const int n = 1 << order;
    std::vector<float> buf(static_cast<std::size_t>(n) + 2, 0.0f);
    for (int i = 0; i < n; ++i)
        buf[i] = x[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n));
    platform::fftForwardInPlace(platform::fftSpec(order), buf.data(), nullptr);
    double e = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        const double f = k * rate / n;
        if (f >= lo && f < hi)
            e += double(buf[2 * k]) * buf[2 * k] + double(buf[2 * k + 1]) * buf[2 * k + 1];
    }
    return e;
}

/// What a steady tone carries besides itself, in dB re the tone.
struct ToneFigures {
    double thdPlusNoise = 0.0;      ///< everything from 20 Hz to 20 kHz further than 10 Hz from it
    double strongestLine = -HUGE_VAL; ///< the largest bin there
    double strongestAt = 0.0;         ///< and its frequency, Hz
};

/// The figures of the tone at `tone` Hz in x[0 .. 2^order) (every `stride`-th
/// float), through the square of a four-term Blackman-Harris window (side
/// lobes below -180 dB, so what lies 10 Hz from a full-scale tone is measured
/// well below -120 dB): THD+N sums the bins from 20 Hz to 20 kHz further than
/// 10 Hz from the tone against those within 10 Hz of it; a line is one bin
/// against the tone's largest bin.
inline ToneFigures toneFigures(const float* x, int order, double tone, double rate, int stride = 1) {
    const int n = 1 << order;
    std::vector<float> buf(static_cast<std::size_t>(n) + 2, 0.0f);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * (i + 0.5) / n;
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        buf[i] = static_cast<float>(x[static_cast<std::size_t>(i) * stride] * w * w);
    }
    platform::fftForwardInPlace(platform::fftSpec(order), buf.data(), nullptr);
    double inside = 0.0, outside = 0.0, peak = 0.0, line = 0.0;
    ToneFigures figures;
    for (int k = 1; k < n / 2; ++k) {
        const double f = k * rate / n;
        const double p = double(buf[2 * k]) * buf[2 * k] + double(buf[2 * k + 1]) * buf[2 * k + 1];
        if (std::fabs(f - tone) <= 10.0) {
            inside += p;
            peak = std::max(peak, p);
        } else if (f >= 20.0 && f <= 20000.0) {
            outside += p;
            if (p > line) {
                line = p;
                figures.strongestAt = f;
            }
        }
    }
    figures.thdPlusNoise = 10.0 * std::log10(std::max(outside, 1e-30) / std::max(inside, 1e-30));
    figures.strongestLine = 10.0 * std::log10(std::max(line, 1e-30) / std::max(peak, 1e-30));
    return figures;
}

} // namespace testsupport
