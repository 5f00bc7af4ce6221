#pragma once
// Programme material the clipper benchmarks share.

#include "DspBenchSupport.h"
#include "FftCounting.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace clipbench {

/// Music-like programme (noise with tones and a bass line) driven well over
/// full scale, so every clipping stage works.
inline std::vector<float> drivenProgramme(int frames, int channel) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    const auto noise = dspbench::noise(v.size(), 1.0f);
    float lp = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const double t = i / dspbench::kRate;
        lp = 0.9f * lp + 0.1f * noise[(i + 977 * channel) % frames];
        v[i] = static_cast<float>(60000.0 * (0.6 * std::sin(2.0 * M_PI * 55.0 * t) +
                                             0.3 * std::sin(2.0 * M_PI * 1320.0 * t)) +
                                  150000.0 * lp + 8000.0 * noise[i]);
    }
    return v;
}

/// The counters of a clipper benchmark: real-time factor over `hop` frames
/// per block, and the time against the FFT floor of the transforms the
/// engines counted by order between `before` and `after` (fft_floor_ratio)
/// and against that of `ran`, the transforms the threads ran, by kind
/// (kind_floor_ratio).
inline void reportAgainstFftFloor(benchmark::State& state, const std::uint64_t (&before)[17],
                                  const std::uint64_t (&after)[17], const fftcount::Tally& ran,
                                  double spent, int hop, float* work) {
    const double blocks = static_cast<double>(state.iterations());
    double floor = 0.0, transforms = 0.0;
    for (int order = 1; order <= 16; ++order) {
        const auto count = after[order] - before[order];
        if (count == 0)
            continue;
        transforms += static_cast<double>(count);
        floor += static_cast<double>(count) * dspbench::transformSeconds(order, work);
    }
    state.counters["realtime_factor"] = (hop / dspbench::kRate) / (spent / blocks);
    state.counters["fft_floor_ratio"] = floor > 0.0 ? spent / floor : 0.0;
    state.counters["transforms_per_block"] = transforms / blocks;
    fftcount::setKindFloorRatio(state, ran, spent);
}

} // namespace clipbench
