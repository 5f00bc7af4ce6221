#pragma once
// Amplitude of one frequency in a signal, for the tests that measure tones,
// carriers and their suppression.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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


/// `x` (every `stride`-th float of `count`) through an eighth-order
/// Butterworth high-pass at `cutoff` Hz (four cascaded biquads in double
/// precision): what is left above a tone, for the tests that look for clicks.
inline std::vector<double> highPassed(const float* x, std::size_t count, double cutoff, double rate,
                                      int stride = 1) {
    const double q[4] = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
    std::vector<double> y(count);
    for (std::size_t i = 0; i < count; ++i) y[i] = x[i * stride];
    const double w0 = 2.0 * M_PI * cutoff / rate;
    for (double Q : q) {
        const double alpha = std::sin(w0) / (2.0 * Q), c = std::cos(w0);
        const double b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

/// The loudest RMS over `window` samples (windows half overlapping) of
/// y[from .. to), in dB re `fullScale`; -300 when nothing is in range.
inline double loudestWindowRms(const std::vector<double>& y, std::size_t from, std::size_t to,
                               std::size_t window, double fullScale = 1.0) {
    double loudest = 0.0;
    to = std::min(to, y.size());
    for (std::size_t f = from; f + window <= to; f += std::max<std::size_t>(window / 2, 1)) {
        double sum = 0.0;
        for (std::size_t i = f; i < f + window; ++i) sum += y[i] * y[i];
        loudest = std::max(loudest, sum / double(window));
    }
    return loudest > 0.0 ? 10.0 * std::log10(loudest / (fullScale * fullScale)) : -300.0;
}

} // namespace testsupport
