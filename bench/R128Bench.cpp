// Loudness meter: real-time factor at 48 kHz stereo and its cost against the
// reference loudness library on the same audio (momentary and integrated modes).
#include "DspBenchSupport.h"
#include "dsp/R128.h"

#include <ebur128.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 48000 * 10; // ten seconds per iteration
constexpr int kBlock = 4096;
// The planar buffers hold the left channel from index 0 and the right from kPlane, so kPlane must
// be at least kBlock or the two channels would overlap.
constexpr int kPlane = R128<true>::kPlaneFloats;

void BM_R128AgainstReference(benchmark::State& state) {
    const auto left = dspbench::noise(kFrames);
    std::vector<float> planar(2 * kPlane);
    std::vector<float> interleaved(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // The meter gets the noise unscaled, while the reference library takes full scale as 1.0,
        // so a sample of 16384 is handed to it as 0.5.
        interleaved[2 * i] = left[i] / 32768.0f;
        // The right channel is the left one played backwards: frame 0 pairs left[0] with
        // left[479999]. The planar copy in the timed loop mirrors the same way, so both meters
        // hear the same audio.
        interleaved[2 * i + 1] = left[kFrames - 1 - i] / 32768.0f;
    }
    auto meter = std::make_unique<R128<true>>();
    ebur128_state* ref = ebur128_init(2, 48000, EBUR128_MODE_M | EBUR128_MODE_I);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        ours += dspbench::seconds([&] {
            for (int at = 0; at < kFrames; at += kBlock) {
                // 480,000 frames make 117 full blocks and a last one of 768.
                const int n = std::min(kBlock, kFrames - at);
                for (int i = 0; i < n; ++i) {
                    planar[i] = left[at + i];
                    planar[kPlane + i] = left[kFrames - 1 - at - i];
                }
                meter->process(48000, 2, n, planar.data());
            }
            // Waits until a poll succeeds or no scan is left; this wait counts towards the meter's
            // own time.
            while (!meter->pollIntegrated() && meter->scanning()) {
            }
        });
        theirs +=
            dspbench::seconds([&] { ebur128_add_frames_float(ref, interleaved.data(), kFrames); });
        double global = 0.0;
        ebur128_loudness_global(ref, &global);
        benchmark::DoNotOptimize(global);
    }
    ebur128_destroy(&ref);
    dspbench::setRealtimeFactor(state, kFrames / dspbench::kRate);
    // A ratio of the times summed over the iterations: 0.2 s against 0.4 s gives 0.5, so below 1
    // this meter is the cheaper.
    state.counters["cost_vs_reference"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_R128AgainstReference)->Unit(benchmark::kMillisecond);

void BM_R128At44100(benchmark::State& state) {
    const auto x = dspbench::noise(kBlock);
    std::vector<float> planar(2 * kPlane);
    std::copy(x.begin(), x.end(), planar.begin());
    std::copy(x.begin(), x.end(), planar.begin() + kPlane);
    auto meter = std::make_unique<R128<true>>();
    meter->process(44100, 2, kBlock, planar.data()); // configures the resamplers
    for (auto _ : state) {
        meter->process(44100, 2, kBlock, planar.data());
    }
    // Each iteration stands for 4096 / 44100, about 0.093 s of audio.
    dspbench::setRealtimeFactor(state, kBlock / 44100.0);
}
BENCHMARK(BM_R128At44100);

} // namespace
