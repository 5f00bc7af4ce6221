// The FM multiplex at 192 kHz against peers timed in the same run: the RDS
// oscillator against a direct std::sin per value, the generator's Hilbert
// mode against its four transforms timed alone, and the BS.412
// measurement with stage 412-2 against a direct 60 s running mean of squares
// in double, and stage 412-1 with its de-basser (and de-esser) against the
// transforms its weighting and emphasis filters take, timed alone.
#include "DspBenchSupport.h"
#include "dsp/BS412Limiter.h"
#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/Mpx.h"
#include "dsp/OverlapFrame.h"
#include "engine/RDS.h"

#include <deque>
#include <memory>

namespace {

constexpr double kMultiplexRate = 192000.0;

void BM_RdsNextSampleVsSin(benchmark::State& state) {
    auto rds = std::make_unique<RDS>();
    rds->configure(true, true, false, static_cast<float>(kMultiplexRate));
    const int count = 192000; // one second
    std::vector<float> out(5 * count);
    double tableSeconds = 0, sinSeconds = 0;
    double phase = 0.0;
    for (auto _ : state) {
        tableSeconds += dspbench::seconds([&] {
            for (int i = 0; i < count; ++i) {
                float* o = &out[5 * i];
                rds->nextSample(o[0], o[1], o[2], o[3], o[4]);
            }
        });
        sinSeconds += dspbench::seconds([&] {
            const double step = 2 * M_PI * 19000.0 / kMultiplexRate;
            for (int i = 0; i < count; ++i) {
                float* o = &out[5 * i];
                phase += step;
                o[0] = static_cast<float>(std::sin(phase));
                o[1] = static_cast<float>(std::sin(2 * phase));
                o[2] = static_cast<float>(std::sin(3 * phase));
                o[3] = static_cast<float>(std::sin(phase / 16));
                o[4] = static_cast<float>(std::cos(2 * phase));
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = tableSeconds / sinSeconds;
    state.counters["realtime_factor"] = double(state.iterations()) / tableSeconds;
}
BENCHMARK(BM_RdsNextSampleVsSin)->Unit(benchmark::kMillisecond);

/// The generator on a whole block of 16,384 samples (4,096 frames x 4),
/// against its FFT floor: the transforms it makes, each timed as the same
/// FFTW transform (the shared plans) on its own.
void BM_MpxGenerateVsFftFloor(benchmark::State& state) {
    platform::initFftSpecs();
    const bool hilbert = state.range(0) != 0;
    const int n = Mpx::kMaxSamples;
    auto mpx = std::make_unique<Mpx>();
    mpx->rate = static_cast<float>(kMultiplexRate);
    mpx->sidebandOn = hilbert;
    mpx->sidebandAllowed = hilbert;
    mpx->sidebandType = Mpx::kHilbert;
    for (int i = 0; i < n; ++i) {
        mpx->sine38[i] = static_cast<float>(std::sin(2 * M_PI * 38000.0 * i / kMultiplexRate));
        mpx->cosine38[i] = static_cast<float>(std::cos(2 * M_PI * 38000.0 * i / kMultiplexRate));
    }
    const auto left = dspbench::noise(n), right = dspbench::noise(n);
    std::vector<float> io(n);
    dspbench::Floats buffer(n + 64), work(platform::fftWorkSize());
    const platform::FftSpec* spec = platform::fftSpec(14);
    const int transforms = hilbert ? 4 : 0;
    double generateSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        std::copy(left.begin(), left.end(), io.begin());
        generateSeconds +=
            dspbench::seconds([&] { mpx->generate(3, io.data(), right.data(), n / 4, 4, false); });
        floorSeconds += dspbench::seconds([&] {
            for (int k = 0; k < transforms / 2; ++k) {
                platform::fftForward(spec, left.data(), buffer.p, work.p);
                platform::fftInverseInPlace(spec, buffer.p, work.p);
            }
        });
        benchmark::DoNotOptimize(io.data());
    }
    if (transforms > 0)
        state.counters["ratio_to_fft_floor"] = generateSeconds / floorSeconds;
    dspbench::setRealtimeFactor(state, n / kMultiplexRate);
}
BENCHMARK(BM_MpxGenerateVsFftFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// One second of 192 kHz output through the measurement and, every block of
/// 4,096 frames (hop 2,048), stage 412-2; the peer keeps a 60 s running mean
/// of squares in double over the same samples.
void BM_Bs412MeasurementVsRunningMean(benchmark::State& state) {
    Bs412Settings settings;
    auto limiter = std::make_unique<BS412Limiter>(&settings);
    limiter->meter.outputRate = static_cast<float>(kMultiplexRate);
    OverlapFrame frame;
    frame.setGeometry(12, 4096, 2048, 1.0f, static_cast<float>(kMultiplexRate));
    const int count = 192000;
    const auto l = dspbench::noise(count), r = dspbench::noise(count);
    std::vector<float> block(2 * 4096, 1000.0f);
    // A minute of history in the peer's ring.
    const std::size_t minute = 60 * 192000;
    std::vector<double> ring(minute, 0.0);
    std::size_t at = 0;
    double sum = 0.0;
    double limiterSeconds = 0, meanSeconds = 0;
    for (auto _ : state) {
        limiterSeconds += dspbench::seconds([&] {
            for (int i = 0; i < count; ++i) {
                limiter->meter.measureSample(l[i], r[i]);
                if ((i & 2047) == 2047)
                    limiter->limitPower(frame, block.data());
            }
        });
        meanSeconds += dspbench::seconds([&] {
            for (int i = 0; i < count; ++i) {
                const double m = 0.5 * (double(l[i]) + r[i]), s = 0.5 * (double(l[i]) - r[i]);
                const double p = m * m + 0.5 * s * s;
                sum += p - ring[at];
                ring[at] = p;
                at = at + 1 == minute ? 0 : at + 1;
            }
        });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ratio"] = limiterSeconds / meanSeconds;
    state.counters["realtime_factor"] = double(state.iterations()) / limiterSeconds;
}
BENCHMARK(BM_Bs412MeasurementVsRunningMean)->Unit(benchmark::kMillisecond);

/// Stage 412-1 on blocks of 4,096 frames at 48 kHz (hop 2,048) of a bass-
/// and treble-heavy programme over the limit's level: the de-basser alone
/// (0) or with the de-esser (1). Its floor: the weighting's round trip of
/// two channels, and for the de-esser three round trips more (the two
/// pre-emphasised copies and the de-emphasis after the level AGC).
void BM_Bs412LevelStageVsItsTransforms(benchmark::State& state) {
    const bool deess = state.range(0) != 0;
    constexpr int kN = 4096, kHop = 2048, kBlocks = 32;
    constexpr float kRate = 48000.0f;
    platform::initFftSpecs();
    FftBuffers fft;
    fft.allocate();
    OverlapFrame frame;
    frame.setGeometry(12, kN, kN - kHop, 1.0f, kRate);
    Bs412Settings settings;
    auto limiter = std::make_unique<BS412Limiter>(&settings);
    limiter->deesserOn = deess;
    EmphasisSettings emphasisSettings;
    Emphasis<false, false> pre(&emphasisSettings), de(&emphasisSettings);
    pre.preEmphasis = 1;
    de.preEmphasis = 0;
    std::vector<float> stream(2 * static_cast<std::size_t>(kN + kBlocks * kHop));
    for (std::size_t i = 0; i < stream.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float v = static_cast<float>(16000.0 * std::sin(2 * M_PI * 70.0 * t) +
                                           4000.0 * std::sin(2 * M_PI * 1000.0 * t) +
                                           5000.0 * std::sin(2 * M_PI * 8000.0 * t));
        stream[2 * i] = v;
        stream[2 * i + 1] = 0.8f * v;
    }
    std::vector<float> block(2 * kN);
    int b = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const float* from = stream.data() + 2 * kHop * (b++ % kBlocks);
        std::copy(from, from + 2 * kN, block.data());
        seconds += dspbench::seconds([&] { limiter->process(fft, frame, block.data(), &pre, &de); });
        benchmark::DoNotOptimize(block[0]);
    }
    const double perBlock = seconds / static_cast<double>(state.iterations());
    const int transforms = 2 * 2 * (deess ? 4 : 1);
    state.counters["fft_floor_ratio"] = perBlock / (transforms * dspbench::transformSeconds(12, fft.work));
    state.counters["realtime_factor"] = (kHop / kRate) / perBlock;
    state.counters["skipped"] = static_cast<double>(limiter->innerSkipped.load());
    fft.release();
}
BENCHMARK(BM_Bs412LevelStageVsItsTransforms)->ArgName("deesser")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
