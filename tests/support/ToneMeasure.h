#pragma once
// Amplitude of one frequency in a signal, for the tests that measure tones,
// carriers and their suppression.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace testsupport {

/// Peak amplitude of the component at `freq` Hz in x[0 .. n-1] (every
/// `stride`-th float), through a four-term Blackman-Harris window: leakage
/// from components more than four bins away stays 92 dB down, so a carrier
/// next to a strong tone can be measured as suppressed.
inline double toneAmplitude(const float* x, int n, double freq, double rate, int stride = 1) {
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        const double ph = 2.0 * M_PI * freq * i / rate;
        const double v = x[static_cast<std::size_t>(i) * stride] * w;
        re += v * std::cos(ph);
        im += v * std::sin(ph);
        sum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / sum;
}

/// Phase (radians) of the component at `freq`, as in A sin(2 pi f t + phase),
/// through the same window.
inline double tonePhase(const float* x, int n, double freq, double rate) {
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        const double ph = 2.0 * M_PI * freq * i / rate;
        re += x[i] * w * std::sin(ph);
        im += x[i] * w * std::cos(ph);
    }
    return std::atan2(im, re);
}

/// The strongest of the lines at `freq` ± m x `spacing` Hz (m = 1 .. `lines`)
/// in x[0 .. n-1] (every `stride`-th float), in dB re the component at `freq`:
/// each evaluated at its own frequency through the square of the four-term
/// Blackman-Harris window, whose side lobes lie below -180 dB, so a line a few
/// tens of bins from the tone is measured far below -120 dB. For modulation at
/// a block or frame rate.
inline double strongestSideLine(const float* x, int n, double freq, double spacing, int lines,
                                double rate, int stride = 1) {
    auto amplitude = [&](double f) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = 2.0 * M_PI * (i + 0.5) / n;
            const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                             0.01168 * std::cos(3 * t);
            const double ph = 2.0 * M_PI * f * i / rate;
            const double v = x[static_cast<std::size_t>(i) * stride] * w * w;
            re += v * std::cos(ph);
            im += v * std::sin(ph);
        }
        return std::sqrt(re * re + im * im);
    };
    const double tone = amplitude(freq);
    double worst = -HUGE_VAL;
    for (int m = 1; m <= lines; ++m)
        for (double f : {freq - m * spacing, freq + m * spacing})
            worst = std::max(worst, 20.0 * std::log10(std::max(amplitude(f), 1e-300) / tone));
    return worst;
}

} // namespace testsupport
