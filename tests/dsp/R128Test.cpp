// Loudness meter against the reference loudness library on generated signals.
//
// The meter deliberately differs from the standard in a few places, and the
// expectations below follow the meter:
// - the block power is always divided by two channels' worth of samples and
//   the decibel offset is set for two channels, so a one-channel signal reads
//   as one channel of the standard (weight 1, not dual mono) and 3 dB below
//   the same signal on both channels;
// - at 88.2 kHz and above the meter keeps every second (fourth) sample instead
//   of filtering, so a 96 kHz block measures exactly what the 48 kHz block of
//   its even samples measures;
// - the integrated value is gated and averaged on 8-unit amplitude bins, so it
//   matches the reference within that bin width at the signal's level.
#include "dsp/R128.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 4800; // 100 ms
constexpr int kPlane = R128<true>::kPlaneFloats;

enum class Signal { Sine1k, Sine100, WhiteNoise };

/// Interleaved frames of ±1.0 full-scale audio, `seconds` long.
std::vector<float> makeSignal(Signal s, int channels, double seconds) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            float v = 0.0f;
            switch (s) {
            case Signal::Sine1k:
                v = 0.5f * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
                break;
            case Signal::Sine100:
                v = 0.5f * std::sin(2.0 * M_PI * 100.0 * i / kRate + c);
                break;
            case Signal::WhiteNoise:
                v = noise(rng);
                break;
            }
            out[static_cast<std::size_t>(i) * channels + c] = v;
        }
    }
    return out;
}

struct Ebur128Deleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Reference = std::unique_ptr<ebur128_state, Ebur128Deleter>;

Reference makeReference(int channels) {
    Reference ref(ebur128_init(channels, kRate, EBUR128_MODE_M | EBUR128_MODE_I));
    // One channel measured as one channel of the standard (weight 1), not as dual mono.
    ebur128_set_channel(ref.get(), 0, EBUR128_LEFT);
    return ref;
}

double referenceIntegrated(const std::vector<float>& x, int channels) {
    Reference ref = makeReference(channels);
    ebur128_add_frames_float(ref.get(), x.data(), x.size() / channels);
    double out = 0.0;
    ebur128_loudness_global(ref.get(), &out);
    return out;
}

/// Feeds interleaved ±1 frames [from, from + n) to the meter in the system's scale.
void feed(R128<true>& meter, const std::vector<float>& x, int channels, int from, int n,
          int rate = kRate) {
    std::vector<float> planar(static_cast<std::size_t>(kPlane) * channels);
    for (int done = 0; done < n;) {
        const int count = std::min(n - done, 4096);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                planar[c * kPlane + i] =
                    x[static_cast<std::size_t>(from + done + i) * channels + c] * 32768.0f;
            }
        }
        meter.process(rate, channels, count, planar.data());
        done += count;
    }
}

double runScan(R128<true>& meter) {
    EXPECT_TRUE(meter.startIntegratedScan());
    int steps = 0;
    while (!meter.advanceIntegratedScan(R128<true>::kScanBinsPerStep) && steps < 10000) {
        ++steps;
    }
    EXPECT_LT(steps, 10000);
    return meter.integratedLoudness();
}

double db(float readout) {
    return 20.0 * std::log10(readout);
}

struct Case {
    Signal signal;
    int channels;
    double lufs;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const char* names[] = {"Sine1k", "Sine100", "Noise"};
    return std::string(names[static_cast<int>(info.param.signal)]) +
           (info.param.channels == 1 ? "Mono" : "Stereo") + "Minus" +
           std::to_string(static_cast<int>(-info.param.lufs));
}

class R128Reference : public ::testing::TestWithParam<Case> {};

TEST_P(R128Reference, MomentaryAndIntegratedMatchTheReference) {
    const Case tc = GetParam();
    std::vector<float> x = makeSignal(tc.signal, tc.channels, 8.0);
    // Scale the signal to the wanted loudness as the reference measures it.
    const double scale = std::pow(10.0, (tc.lufs - referenceIntegrated(x, tc.channels)) / 20.0);
    for (float& v : x)
        v = static_cast<float>(v * scale);

    auto meter = std::make_unique<R128<true>>();
    Reference ref = makeReference(tc.channels);
    const int frames = static_cast<int>(x.size()) / tc.channels;
    const int firstEvaluation = tc.channels == 2 ? 19200 : 24000;
    int compared = 0;
    for (int at = 0; at + kChunk <= frames; at += kChunk) {
        feed(*meter, x, tc.channels, at, kChunk);
        ebur128_add_frames_float(ref.get(), x.data() + static_cast<std::size_t>(at) * tc.channels,
                                 kChunk);
        if (at + kChunk < firstEvaluation) {
            EXPECT_EQ(meter->levelAverage(0), 0.0f) << "evaluated early at " << at + kChunk;
            continue;
        }
        double momentary = 0.0;
        ebur128_loudness_momentary(ref.get(), &momentary);
        ASSERT_NEAR(db(meter->levelAverage(0)), momentary, 0.1)
            << "after " << at + kChunk << " frames";
        ++compared;
    }
    EXPECT_GT(compared, 70);

    double global = 0.0;
    ebur128_loudness_global(ref.get(), &global);
    const double integrated = runScan(*meter);
    EXPECT_TRUE(meter->integratedValid());
    // One histogram bin (8 units) at the signal's block amplitude, in dB.
    const double amplitude = std::pow(10.0, (global + 87.996) / 20.0);
    const double binDb = 20.0 * std::log10(1.0 + 8.0 / amplitude);
    EXPECT_NEAR(integrated, global, binDb + 0.02)
        << "bin width " << binDb << " dB at amplitude " << amplitude;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, R128Reference,
    ::testing::Values(Case{Signal::Sine1k, 2, -10}, Case{Signal::Sine1k, 2, -23},
                      Case{Signal::Sine1k, 2, -40}, Case{Signal::Sine100, 2, -18},
                      Case{Signal::WhiteNoise, 2, -10}, Case{Signal::WhiteNoise, 2, -30},
                      Case{Signal::WhiteNoise, 2, -40}, Case{Signal::Sine1k, 1, -20},
                      Case{Signal::WhiteNoise, 1, -35}),
    caseName);

// Blocks that end anywhere in the 100 ms hops, a mono stretch first (so that
// the channels' rings stand apart once both run), read bit for bit what the
// same samples give fed one at a time in frame order (the integrated value
// takes a random dither per block, so it is left out).
TEST(R128, BlocksReadWhatTheSamplesGiveOneAtATime) {
    const std::vector<float> x = makeSignal(Signal::WhiteNoise, 2, 3.0);
    auto blocks = std::make_unique<R128<true>>();
    auto samples = std::make_unique<R128<true>>();
    std::vector<float> planar(2 * static_cast<std::size_t>(kPlane));
    const int sizes[] = {1000, 4096, 3, 4800, 2047, 1};
    long frame = 0;
    for (int k = 0; frame + 4096 < 3 * kRate; ++k) {
        const int n = sizes[k % 6];
        const int channels = frame < kRate / 2 ? 1 : 2;
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float v = x[static_cast<std::size_t>(frame + i) * 2 + c] * 32768.0f;
                planar[c * kPlane + i] = v;
                samples->addSample(c, channels, v);
            }
        }
        blocks->process(kRate, channels, n, planar.data());
        frame += n;
        for (int a = 0; a < 4; ++a) {
            ASSERT_EQ(blocks->levelAverage(a), samples->levelAverage(a)) << frame << " " << a;
        }
    }
    EXPECT_GT(samples->levelAverage(0), 0.0f);
}

TEST(R128, LevelStepsAndBurstsFollowTheReferenceBlockByBlock) {
    // A 1 kHz tone at -20 LUFS, a step to -30, back up, then 3 s bursts with
    // gaps of silence whose edges fall inside the 100 ms hops. Every block
    // that holds an edge measures how long the block is and where it lies;
    // the running means measure their lengths; the integrated value the
    // gating of the edge blocks.
    struct Segment {
        double seconds;
        double lufs; // silence below -100
    };
    const Segment segments[] = {{5.0, -20}, {5.0, -30}, {4.0, -20}, {2.97, -200}, {3.0, -20},
                                {3.03, -200}, {3.0, -26}, {2.25, -200}, {3.0, -20}, {4.0, -200}};
    std::vector<float> unit = makeSignal(Signal::Sine1k, 2, 2.0);
    const double unitLufs = referenceIntegrated(unit, 2);
    std::vector<float> x;
    std::vector<double> levelAt; // per frame, for the steady check
    long frame = 0;
    for (const Segment& seg : segments) {
        const long frames = std::lround(seg.seconds * kRate);
        const double gain = seg.lufs < -100 ? 0.0 : std::pow(10.0, (seg.lufs - unitLufs) / 20.0);
        for (long i = 0; i < frames; ++i, ++frame) {
            const float v = static_cast<float>(gain * 0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / kRate));
            x.push_back(v);
            x.push_back(v);
            levelAt.push_back(seg.lufs);
        }
    }
    const int frames = static_cast<int>(levelAt.size());

    auto meter = std::make_unique<R128<true>>();
    Reference ref(ebur128_init(2, kRate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I));
    std::vector<double> blockPowers; // the reference's momentary powers, one per 100 ms
    int momentaryCompared = 0, averagesCompared = 0, shortTermCompared = 0, integratedCompared = 0;
    long segmentEnd = 0;
    std::size_t segmentIndex = 0;
    for (int at = 0; at + kChunk <= frames; at += kChunk) {
        feed(*meter, x, 2, at, kChunk);
        ebur128_add_frames_float(ref.get(), x.data() + 2 * static_cast<std::size_t>(at), kChunk);
        const int done = at + kChunk;
        if (done < 19200)
            continue;
        double momentary = 0.0;
        ebur128_loudness_momentary(ref.get(), &momentary);
        blockPowers.push_back(std::isfinite(momentary) ? std::pow(10.0, momentary / 10.0) : 0.0);
        if (momentary > -70.0) {
            ASSERT_NEAR(db(meter->levelAverage(0)), momentary, 0.1) << "momentary after " << done;
            ++momentaryCompared;
        }
        // The running means of 15, 50 and 150 blocks (blocks before the first count as silence).
        const int lengths[] = {15, 50, 150};
        for (int k = 1; k < R128<true>::kAverageCount; ++k) {
            const std::size_t n = std::min<std::size_t>(blockPowers.size(), lengths[k - 1]);
            double sum = 0.0;
            for (std::size_t i = blockPowers.size() - n; i < blockPowers.size(); ++i)
                sum += blockPowers[i];
            const double mean = 10.0 * std::log10(sum / lengths[k - 1]);
            if (mean > -70.0) {
                ASSERT_NEAR(db(meter->levelAverage(k)), mean, 0.1)
                    << lengths[k - 1] << "-block mean after " << done;
                ++averagesCompared;
            }
        }
        // Where the last 3.4 s held one level, the 15-block mean reads the short-term level.
        const int steadyFrom = done - static_cast<int>(3.4 * kRate);
        if (steadyFrom >= 0 && levelAt[steadyFrom] > -100 && levelAt[steadyFrom] == levelAt[done - 1]) {
            bool steady = true;
            for (int i = steadyFrom; i < done && steady; i += 480)
                steady = levelAt[i] == levelAt[done - 1];
            double shortTerm = 0.0;
            ebur128_loudness_shortterm(ref.get(), &shortTerm);
            if (steady) {
                ASSERT_NEAR(db(meter->levelAverage(1)), shortTerm, 0.1) << "short term after " << done;
                ++shortTermCompared;
            }
        }
        // The integrated value at the end of every segment.
        while (segmentIndex < std::size(segments) && done >= segmentEnd + std::lround(segments[segmentIndex].seconds * kRate)) {
            segmentEnd += std::lround(segments[segmentIndex].seconds * kRate);
            ++segmentIndex;
            if (done - segmentEnd < kChunk) {
                double global = 0.0;
                ebur128_loudness_global(ref.get(), &global);
                EXPECT_NEAR(runScan(*meter), global, 0.1) << "integrated after " << done;
                ++integratedCompared;
            }
        }
    }
    EXPECT_GT(momentaryCompared, 200);
    EXPECT_GT(averagesCompared, 3 * 200);
    EXPECT_GT(shortTermCompared, 10);
    EXPECT_GE(integratedCompared, 8);
}

TEST(R128, At44100TheResamplerBringsTheSignalTo48k) {
    // The meter converts 44.1 kHz to 48 kHz with a short windowed-sinc
    // interpolator (half-length 4) before its 48 kHz K-weighting; the
    // reference weights at 44.1 kHz directly. Sines up to 15 kHz agree within
    // 0.1 LU; white noise reads about 0.4 LU low, because the short
    // interpolator attenuates the band just below 22 kHz, which the
    // K-weighting's high shelf makes count (0.5 LU allowed).
    constexpr int rate = 44100;
    struct Case {
        double frequency; // 0: white noise
        double tolerance;
    };
    for (const Case tc : {Case{1000.0, 0.1}, Case{100.0, 0.1}, Case{5000.0, 0.1},
                          Case{10000.0, 0.1}, Case{15000.0, 0.1}, Case{0.0, 0.5}}) {
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        const int frames = rate * 6;
        std::vector<float> x(2 * frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                x[2 * i + c] = tc.frequency > 0.0
                                   ? 0.3f * std::sin(2.0 * M_PI * tc.frequency * i / rate + c)
                                   : noise(rng);
        Reference ref(ebur128_init(2, rate, EBUR128_MODE_M | EBUR128_MODE_I));
        auto meter = std::make_unique<R128<true>>();
        std::vector<float> planar(2 * kPlane);
        const int chunk = 4410;
        for (int at = 0; at + chunk <= frames; at += chunk) {
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < 2; ++c)
                    planar[c * kPlane + i] = x[2 * (at + i) + c] * 32768.0f;
            meter->process(rate, 2, chunk, planar.data());
            ebur128_add_frames_float(ref.get(), x.data() + 2 * at, chunk);
            if (at < rate)
                continue; // past the first second
            double momentary = 0.0;
            ebur128_loudness_momentary(ref.get(), &momentary);
            ASSERT_NEAR(db(meter->levelAverage(0)), momentary, tc.tolerance)
                << tc.frequency << " Hz after " << at + chunk;
        }
        EXPECT_EQ(meter->lastInputRate(), rate);
    }
}

TEST(R128, MonoReadsThreeDecibelsBelowTheSameSignalOnBothChannels) {
    std::vector<float> mono = makeSignal(Signal::Sine1k, 1, 3.0);
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    auto m1 = std::make_unique<R128<true>>();
    auto m2 = std::make_unique<R128<true>>();
    feed(*m1, mono, 1, 0, static_cast<int>(mono.size()));
    feed(*m2, stereo, 2, 0, static_cast<int>(mono.size()));
    EXPECT_NEAR(db(m2->levelAverage(0)) - db(m1->levelAverage(0)), 10.0 * std::log10(2.0), 1e-3);
}

TEST(R128, HighRatesKeepEverySecondOrFourthSample) {
    // 96 kHz and 192 kHz blocks of odd length measure exactly what the 48 kHz
    // block of every second (fourth) sample measures: 1,025 frames give 512.
    for (int factor : {2, 4}) {
        const int blockFrames = 1025 * factor / 2;
        std::vector<float> base = makeSignal(Signal::WhiteNoise, 2, 4.0);
        const int baseFrames = static_cast<int>(base.size() / 2);
        auto reference = std::make_unique<R128<true>>();
        auto decimated = std::make_unique<R128<true>>();
        std::vector<float> planar(2 * kPlane);
        std::vector<float> low(2 * kPlane);
        const int keep = blockFrames / factor;
        for (int at = 0; at + keep + 1 <= baseFrames; at += keep) {
            for (int i = 0; i < blockFrames; ++i) {
                for (int c = 0; c < 2; ++c) {
                    // Odd positions hold garbage that must never be measured.
                    planar[c * kPlane + i] =
                        i % factor == 0 ? base[2 * (at + i / factor) + c] * 32768.0f : 30000.0f;
                }
            }
            for (int i = 0; i < keep; ++i)
                for (int c = 0; c < 2; ++c)
                    low[c * kPlane + i] = planar[c * kPlane + i * factor];
            decimated->process(48000 * factor, 2, blockFrames, planar.data());
            reference->process(48000, 2, keep, low.data());
        }
        EXPECT_EQ(decimated->lastInputRate(), 48000);
        for (int k = 0; k < R128<true>::kAverageCount; ++k) {
            EXPECT_EQ(decimated->levelAverage(k), reference->levelAverage(k)) << factor;
        }
    }
}

TEST(R128, SilenceNeverPassesTheGate) {
    auto meter = std::make_unique<R128<true>>();
    std::vector<float> planar(2 * kPlane, 0.0f);
    for (int i = 0; i < 50; ++i)
        meter->process(kRate, 2, 4800, planar.data());
    std::uint64_t count = 1;
    double sum = 1.0;
    meter->gatedSums(count, sum);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sum, 0.0);
    EXPECT_EQ(meter->histogramCount(0), 47u); // evaluations from 400 ms on, every 100 ms
    // The relative gate of an empty gated sum sits at bin 0, so the silent blocks
    // are averaged: the floor of 1e-6 gives −120 dB on the binned scale.
    EXPECT_NEAR(runScan(*meter), -120.0 - R128<true>::kIntegratedOffsetDb, 1e-3);
}

TEST(R128, StatisticsResetClearsTheHistogramButKeepsTheAverages) {
    std::vector<float> x = makeSignal(Signal::Sine1k, 2, 3.0);
    auto meter = std::make_unique<R128<true>>();
    feed(*meter, x, 2, 0, static_cast<int>(x.size() / 2));
    runScan(*meter);
    ASSERT_TRUE(meter->integratedValid());
    const float average = meter->levelAverage(3);
    ASSERT_GT(average, 0.0f);

    meter->requestStatisticsReset();
    // The scanner drops its result at once but waits for the feeding thread.
    EXPECT_FALSE(meter->startIntegratedScan());
    EXPECT_FALSE(meter->integratedValid());

    std::vector<float> planar(2 * kPlane, 0.0f);
    meter->process(kRate, 2, 100, planar.data());
    EXPECT_FALSE(meter->meterReady());
    std::uint64_t count = 1;
    double sum = 1.0;
    meter->gatedSums(count, sum);
    EXPECT_EQ(count, 0u);
    for (int k = 0; k < R128<true>::kHistogramBins; ++k)
        ASSERT_EQ(meter->histogramCount(k), 0u);
    EXPECT_EQ(meter->levelAverage(3), average);
    EXPECT_TRUE(meter->levelUpdated());
    EXPECT_TRUE(meter->startIntegratedScan());
}

} // namespace
