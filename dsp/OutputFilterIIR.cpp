#include "dsp/OutputFilterIIR.h"

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Design = std::array<double, 1 + 2 * OutputFilterIIR::kMaxSections>;

// The 45 quantised corners and the step of the range each lies in.
struct Corners {
    int value[OutputFilterIIR::kCorners];
    int step[OutputFilterIIR::kCorners];
};

Corners makeCorners() {
    Corners c{};
    int i = 0;
    for (int v = 5; v < 100; v += 5, ++i) c.value[i] = v, c.step[i] = 5;
    for (int v = 100; v < 200; v += 10, ++i) c.value[i] = v, c.step[i] = 10;
    for (int v = 200; v < 400; v += 20, ++i) c.value[i] = v, c.step[i] = 20;
    for (int v = 400; v <= 600; v += 40, ++i) c.value[i] = v, c.step[i] = 40;
    return c;
}

// Chebyshev type I low-pass prototype of order n with 0.1 dB ripple, turned
// into a high-pass by the bilinear transform pre-warped at 44.1 kHz. The band
// edge sits a little above the corner (1.01·c plus a fifth of the corner's
// step) so that the ripple band ends where the operator asked.
Design designFor(int n, int c, int step) {
    constexpr double fs = 44100.0;
    const double edge = 1.01 * c + step / 5.0;
    const double eps = std::sqrt(std::pow(10.0, 0.01) - 1.0);
    const double a = std::asinh(1.0 / eps) / n;
    const double k = 2.0 * fs;
    const double omega = k * std::tan(M_PI * edge / fs);
    Design d{};
    double gain = 1.0;
    for (int s = 1; s <= n / 2; ++s) {
        const double theta = M_PI * (2 * s - 1) / (2.0 * n);
        const double sigma = std::sinh(a) * std::sin(theta);
        const double nu = std::cosh(a) * std::cos(theta);
        const double w = std::sqrt(sigma * sigma + nu * nu);
        const double q = w / (2.0 * sigma);
        const double W = omega / w;
        const double a0 = k * k + W * k / q + W * W;
        d[2 * s - 1] = (k * k - W * k / q + W * W) / a0; // z⁻²
        d[2 * s] = (2.0 * W * W - 2.0 * k * k) / a0;     // z⁻¹
        gain *= k * k / a0;
    }
    d[0] = gain;
    return d;
}

struct DesignTable {
    Corners corners = makeCorners();
    Design designs[4][OutputFilterIIR::kCorners];
    DesignTable() {
        for (int o = 0; o < 4; ++o) {
            for (int i = 0; i < OutputFilterIIR::kCorners; ++i) {
                designs[o][i] = designFor(2 * (o + 1), corners.value[i], corners.step[i]);
            }
        }
    }
};

const DesignTable& table() {
    static const DesignTable t;
    return t;
}

bool finiteState(double v) { return v > -4e20 && v < 4e20; }

} // namespace

OutputFilterIIR::OutputFilterIIR(const std::int32_t* orderSetting_) : orderSetting(orderSetting_) {
    streamLatency = 0;
    table(); // the designs are made here, never while audio runs
    OutputFilterIIR::reset();
}

void OutputFilterIIR::reset() {
    Audio::reset();
    filterOrder = 1;
    std::memset(liveState, 0, sizeof(liveState));
    std::memset(previousInput, 0, sizeof(previousInput));
}

int OutputFilterIIR::quantiseCorner(double x) {
    int c = 5 * static_cast<int>(x * 0.2 + 0.5);
    c = std::max(c, 5);
    if (x >= 100) c = 10 * static_cast<int>(x * 0.1 + 0.5);
    if (x >= 200) c = 20 * static_cast<int>(x * 0.05 + 0.5);
    if (x >= 400) c = 40 * static_cast<int>(x * 0.025 + 0.5);
    return std::min(c, 600);
}

const double* OutputFilterIIR::design(int order, int c) {
    if (order != 2 && order != 4 && order != 6 && order != 8) {
        return nullptr;
    }
    const DesignTable& t = table();
    for (int i = 0; i < kCorners; ++i) {
        if (t.corners.value[i] == c) {
            return t.designs[order / 2 - 1][i].data();
        }
    }
    return nullptr;
}

float OutputFilterIIR::filterSample(float x, double* state) const {
    const int sections = std::clamp(filterOrder / 2, 0, kMaxSections);
    float y = x;
    for (int s = 0; s < sections; ++s) {
        double* w = state + 2 * s; // w[0] = w[−1], w[1] = w[−2]
        const double in = s == 0 ? sectionCoefficients[0] * static_cast<double>(x) : y;
        const double b = sectionCoefficients[1 + 2 * s]; // z⁻²
        const double a = sectionCoefficients[2 + 2 * s]; // z⁻¹
        const double v = in - b * w[1] - a * w[0];
        const double out = w[1] - 2.0 * w[0] + v;
        w[1] = w[0];
        w[0] = v;
        y = static_cast<float>(out);
    }
    return y;
}

void OutputFilterIIR::process(const OverlapFrame& frame, float* planar, int channels,
                              std::uint8_t* channelOrderToggle) {
    sampleRate = frame.sampleRate;
    const double x = sampleRate > 0.0f ? cornerHz * 44100.0 / sampleRate : 0.0;
    filterOrder = orderSetting ? *orderSetting : filterOrder;
    if (const double* d = design(filterOrder, quantiseCorner(x))) {
        std::memcpy(sectionCoefficients, d, sizeof(sectionCoefficients));
    }
    const OverlapWindows* windows = frame.windows;
    const int f = frame.length;
    const int o = frame.overlap;
    const int h = f - o;
    if (!windows || !windows->tables[4] || f <= 0 || f > kPlaneFloats || o < 0 || o > f ||
        channels > 2) {
        forEachPlane(planar, 0, channelOrderToggle, [](float*, int) {});
        return;
    }
    const float* wi = windows->crossfadeWindow();
    const float* wn = windows->heavyOverlapWindow();
    const float* wo = windows->outputWindow();
    const float* ti = windows->tailFadeWindow();
    // The tail's provisional output weight is the analysis window a (table 4),
    // the same array as the head's output window: the frame's output is a × y
    // throughout (1 in the middle), as in the other frame-based filters, and
    // the next frame's head replaces the provisional tail.
    const float* to = windows->outputWindow();
    constexpr float kOffset = 1e-10f; // keeps the recursion out of denormals

    forEachPlane(planar, channels, channelOrderToggle, [&](float* xs, int c) {
        float* p = previousInput[c];
        double* live = liveState[c];
        if (!frame.wideOverlap) {
            for (int i = 0; i < o; ++i) {
                xs[i] = wo[i] * filterSample(wi[i] * xs[i] + p[h + i], live) + kOffset;
            }
            for (int i = o; i < h; ++i) {
                xs[i] = filterSample(xs[i], live) + kOffset;
            }
            std::memcpy(savedState[c], live, sizeof(savedState[c]));
            for (int i = h; i < f; ++i) {
                p[i] = wi[i] * xs[i];
                xs[i] = to[i] * filterSample(ti[i] * xs[i], live) + kOffset;
            }
        } else {
            for (int i = 0; i < f; ++i) {
                if (i == h) {
                    std::memcpy(savedState[c], live, sizeof(savedState[c]));
                }
                float v = wi[i] * xs[i];
                if (i < o) {
                    v += p[h + i];
                }
                p[i] = v;
                xs[i] = wo[i] * filterSample(v * wn[i], live) + kOffset;
            }
        }
        // A diverging or non-finite state starts the next frame from rest.
        for (int k = 0; k < 2 * kMaxSections; ++k) {
            live[k] = finiteState(savedState[c][k]) ? savedState[c][k] : 0.0;
        }
    });
}
