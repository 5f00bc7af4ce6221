#pragma once
// Energy of a signal between two frequencies, through one Hann-windowed
// transform: for the tests that compare the spectrum of what went in with
// what came out.

#include "platform/Fft.h"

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

} // namespace testsupport
