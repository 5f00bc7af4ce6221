#include "web/DisplayEncoder.h"

#include "params/DisplayParams.h"
#include "params/DisplaySources.h"

#include <algorithm>
#include <cmath>

namespace web {

namespace {

constexpr int kMaxFrames = SpectrumHistorySource::kColumns;
constexpr int kMaxBins = 256;
constexpr int kMaxRfPoints = 1024;
/// One point per kHz from -122 to +122 kHz.
constexpr int kRfReach = 122;
// The carrier's cell in both spectra.
constexpr int kRfCentre = 128;
constexpr int kRfSpectrumFloats = 256;

/// The FM spectrum mask in dB at `khz` from the carrier: 0 dB up to 74 kHz,
/// 15 at 107.5, 30 at 124, 40 at 152.5, nothing beyond.
double rfMask(double khz) {
    if (khz <= 74.0 || khz > 152.5) {
        return 0.0;
    }
    if (khz <= 107.5) {
        return 0.44776118 * khz - 33.13433;
    }
    if (khz <= 124.0) {
        return 0.90909094 * khz - 82.72727;
    }
    return 0.3508772 * khz - 13.508774;
}

} // namespace

DisplayEncoder::DisplayEncoder()
    : columns_(std::make_unique<WaveColumns>()),
      words_(static_cast<std::size_t>(kMaxFrames * (1 + kMaxBins / 2)), 0) {}

void DisplayEncoder::clearColumns(int width) {
    WaveColumns& c = *columns_;
    const int n = std::clamp(width, 0, WaveColumns::kColumns);
    for (int i = 0; i < n; ++i) {
        c.u0[i] = c.u1[i] = c.u2[i] = c.topClip[i] = 9999;
        c.l0[i] = c.l1[i] = c.l2[i] = c.bottomClip[i] = 0;
    }
    c.scrollCount = 0;
    c.firstColumn = 0;
}

void DisplayEncoder::encodeWave(int, int width, int, PWave&, bool, float) { clearColumns(width); }

int DisplayEncoder::encodeMpx(int, int, int, PMpx&) {
    clearColumns(0);
    return 0;
}

void DisplayEncoder::encodeDcWave(int width, int, PDcWave&, float) { clearColumns(width); }

const std::uint16_t* DisplayEncoder::encodePeq(int, int, int, PPeq&, float, int& count) {
    count = 0;
    return words_.data();
}

const std::uint16_t* DisplayEncoder::encodeMbBands(int, int, int, PMbBands&, bool, float, int& count) {
    count = 0;
    return words_.data();
}

const std::uint16_t* DisplayEncoder::encodeSpectrum(int view, int frames, int bins, PSpectrum& spectrum,
                                                    int& count) {
    count = 0;
    const int layer = spectrum.getDisplayMode();
    if (layer < 0 || frames < 1 || bins < 1 || spectrum.source == nullptr) {
        return words_.data();
    }
    const int n = std::min(frames, kMaxFrames);
    const int w = std::min(bins, kMaxBins);
    const std::int32_t counter = isViewSlot(view) ? spectrum.markedCounter[view] : 0;
    const auto frameIndex = [](std::int64_t f) {
        return static_cast<int>(((f % kMaxFrames) + kMaxFrames) % kMaxFrames);
    };
    // The loudest frame of the picture sets the scale (never below 512).
    float peak = 1.0f;
    for (std::int64_t f = counter - n - 1; f <= counter - 1; ++f) {
        peak = std::max(peak, spectrum.source->peak(0, frameIndex(f)));
    }
    const double gain = 1.0 / std::max(static_cast<double>(peak), 512.0);
    std::uint16_t* out = words_.data();
    unsigned char bytes[kMaxBins + 1];
    for (int k = 0; k < n; ++k) {
        const float* c = spectrum.source->column(layer, 0, frameIndex(static_cast<std::int64_t>(counter) - n + k - 1));
        const int b = c != nullptr ? std::clamp(static_cast<int>(c[SpectrumHistorySource::kColumnFloats - 1]), 0,
                                                SpectrumHistorySource::kColumnFloats - 2)
                                   : 0;
        *out++ = static_cast<std::uint16_t>(w - 1);
        for (int j = 0; j < w; ++j) {
            double v = 0.0;
            if (c != nullptr && b > 0) {
                // Column 0 is the highest bin: bins are summed from the top,
                // the partial bins at both ends weighted by their share.
                const double s = static_cast<double>(b) / w;
                const double a = j * s;
                const double e = (j + 1) * s;
                const auto at = [&](double x) { return static_cast<double>(c[b - static_cast<int>(x)]); };
                v = (std::ceil(a) - a) * at(std::floor(a));
                for (int x = static_cast<int>(std::ceil(a)); x <= static_cast<int>(std::floor(e)); ++x) {
                    v += c[b - x];
                }
                v += (e - std::floor(e)) * at(std::min(std::ceil(e), static_cast<double>(b)));
            }
            const double level = std::pow(std::max(v * gain, 0.0), 0.25);
            bytes[j] = static_cast<unsigned char>(std::min(static_cast<int>(1024.0 * level), 1023) / 4);
        }
        bytes[w] = bytes[w - 1]; // an odd count repeats its last byte
        for (int j = 0; j < w; j += 2) {
            *out++ = static_cast<std::uint16_t>(bytes[j] | (bytes[j + 1] << 8));
        }
    }
    count = static_cast<int>(out - words_.data());
    return words_.data();
}

const std::uint16_t* DisplayEncoder::encodeRf(int points, int rows, RfSpectrumSource& rf, int& count) {
    count = 0;
    // Spectrum A (the maxima since the last picture) first, then B (held).
    float* live = rf.spectra();
    float* held = live + kRfSpectrumFloats;
    if (points < 1) {
        std::fill(live, live + kRfSpectrumFloats, 0.0f);
        return words_.data();
    }
    const int n = std::min(points, kMaxRfPoints);
    std::uint16_t* out = words_.data();
    for (int i = 0; i < n; ++i) {
        const double khz = std::abs(340.0 * i / n - 170.0);
        *out++ = static_cast<std::uint16_t>(static_cast<int>(rfMask(khz) * 0.02 * rows + 0.5));
    }
    // 50 dB over the picture's height, 0 dB at its top row.
    const double rowsPerLog = -0.17371778 * rows;
    for (int i = 0; i < n; ++i) {
        const double x = 272.0 * i / n - 136.0;
        const int k = static_cast<int>(std::floor(x));
        if (k < -kRfReach || k > kRfReach) {
            *out++ = static_cast<std::uint16_t>(rows);
            *out++ = static_cast<std::uint16_t>(rows);
            continue;
        }
        const double t = x - k;
        const int next = std::min(k + 1, kRfReach);
        for (const float* v : {held, live}) {
            const double value = std::max((1.0 - t) * v[k + kRfCentre] + t * v[next + kRfCentre], 0.0001);
            *out++ = static_cast<std::uint16_t>(static_cast<int>(std::log(value) * rowsPerLog + 0.5));
        }
    }
    std::fill(live, live + kRfSpectrumFloats, 0.0f);
    count = static_cast<int>(out - words_.data());
    return words_.data();
}

} // namespace web
