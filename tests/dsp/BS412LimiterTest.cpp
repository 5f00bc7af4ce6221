// The BS.412 limiter: the levels it derives, stage 412-2's gain law on the
// measurement, stage 412-1's histories, its de-basser and de-esser, the two
// stages at once with the collect, and the whole multiplex's 60 s power
// under a programme 6 dB over the limit.
#include "dsp/BS412Limiter.h"

#include "dsp/Agc.h"

#include "dsp/Compressor2Settings.h"
#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kN = 2048;
constexpr double kRef = 5869.854;                  // 0 dBr at target 0 dB, RMS
constexpr double kDeviation19 = 32768.0 * 19 / 75; // peak of the 0 dBr tone

OverlapFrame block(int length = kN, int overlap = 0, float rate = kRate) {
    OverlapFrame f;
    int order = 0;
    while ((1 << order) < length)
        ++order;
    f.setGeometry(order, length, overlap, 0.0f, rate);
    return f;
}

/// A limiter fed as the chain and the collect feed it: 412-1, 412-2, then
/// every output pair into the measurement.
struct Rig {
    Bs412Settings settings;
    std::unique_ptr<BS412Limiter> limiter = std::make_unique<BS412Limiter>(&settings);
    FftBuffers fft;
    OverlapFrame frame = block();
    std::vector<float> x = std::vector<float>(2 * kN);

    Rig() { limiter->meter.outputRate = kRate; }
    /// One block; `source(i)` gives sample pair i of the block (before the
    /// limiter). Returns the gain 412-2 applied. Without `levelStage` stage
    /// 412-1 is left out, so 412-2's own law shows.
    template <class Source> float run(Source source, bool levelStage = true) {
        for (int i = 0; i < kN; ++i)
            source(i, x[2 * i], x[2 * i + 1]);
        if (levelStage)
            limiter->process(fft, frame, x.data());
        limiter->limitPower(frame, x.data());
        for (int i = 0; i < kN; ++i)
            limiter->meter.measureSample(x[2 * i], x[2 * i + 1]);
        return limiter->meter.blockGain.load();
    }
};

TEST(BS412Limiter, LevelsFollowTheTargetAndLeaveRoomForPilotAndRds) {
    Bs412Settings s;
    const Bs412Levels plain = deriveBs412Levels(s, {});
    EXPECT_FLOAT_EQ(plain.reference, 5869.854f);
    EXPECT_FLOAT_EQ(plain.audio, plain.reference);
    EXPECT_FLOAT_EQ(plain.autoAdjustFactor, 1.1218198f);
    s.targetLevel = 3.0f;
    EXPECT_NEAR(deriveBs412Levels(s, {}).reference, 5869.854f * std::sqrt(2.0f), 0.01f);
    s.targetLevel = 0.0f;
    // Full scale standing for half the deviation makes the 19 kHz tone twice
    // as large; values outside 37.5 .. 75 kHz are held at the nearer end.
    for (const auto& [deviation, factor] :
         {std::pair{37.5f, 2.0f}, {50.0f, 1.5f}, {20.0f, 2.0f}, {100.0f, 1.0f}}) {
        s.maxDeviation = deviation;
        EXPECT_NEAR(deriveBs412Levels(s, {}).reference, 5869.854f * factor, 0.01f)
            << deviation;
    }
    s.maxDeviation = 75.0f;
    // Pilot 9 % and RDS 4 %: their RMS (231.70474 per percent) comes off.
    const Bs412Levels mux = deriveBs412Levels(s, {true, 9.0f, 4.0f, false, 1.0f});
    const double p = 231.70474 * 9, r = 231.70474 * 4;
    EXPECT_NEAR(mux.audio, std::sqrt(kRef * kRef - p * p - r * r), 0.01);
    const double h = std::sqrt(1 - 0.1 * 0.15);
    EXPECT_NEAR(mux.limiterFactor, mux.audio * h, 0.01);
    EXPECT_NEAR(mux.audioReference, mux.audio * h * std::exp2(2.75 / 6), 0.01);
}

// The peak budget over the multiplex's cases: a stereo multiplex with a 9 %
// pilot after a configuration whose injection gain was 0.91 gives the
// programme sqrt(5869.854^2 - (231.70474 x 9)^2) / 0.91 = 6029.61; the
// latched mode keeps the gain off and takes the other auto-adjust formula; a
// muted pilot leaves the budget whole but still scaled.
TEST(BS412Limiter, ThePeakBudgetDividesByThePreviousInjectionGain) {
    struct Case {
        const char* name;
        Bs412Multiplex m;
        double audio, autoAdjust;
    };
    const double pilot = 231.70474 * 9, rds = 231.70474 * 4;
    const double stereoOnly = std::sqrt(kRef * kRef - pilot * pilot);
    const double both = std::sqrt(kRef * kRef - pilot * pilot - rds * rds);
    const double r = 0.0070710676 * 4 + 0.01 * 9;
    const Case cases[] = {
        {"plain", {}, kRef, 1.1218199},
        {"pilot", {true, 9.0f, 0.0f, false, 0.91f}, stereoOnly / 0.91, 1.09},
        {"pilot and RDS", {true, 9.0f, 4.0f, false, 0.87f}, both / 0.87, 1.09},
        {"latched", {true, 9.0f, 4.0f, true, 0.87f}, both, 1.1 - 6.7385159 * r * r},
        {"muted pilot", {true, 0.0f, 0.0f, false, 0.96f}, kRef / 0.96, 1.14995},
        {"no gain yet", {true, 9.0f, 0.0f, false, 0.0f}, stereoOnly, 1.09},
    };
    Bs412Settings s;
    s.headroom = 1.0f;
    s.allowedDynamics = 2.0f;
    s.deesserThreshold = 3.0f;
    s.debasserThreshold = -4.0f;
    s.compressorOn = 1;
    const double m = std::sqrt(0.9);
    for (const Case& c : cases) {
        const Bs412Levels v = deriveBs412Levels(s, c.m);
        EXPECT_NEAR(v.reference, kRef, 1e-3) << c.name;
        EXPECT_NEAR(v.audio, c.audio, 0.05) << c.name;
        EXPECT_NEAR(v.autoAdjustFactor, c.autoAdjust, 1e-4) << c.name;
        EXPECT_NEAR(v.limiterFactor, c.audio * m, 0.05) << c.name;
        EXPECT_NEAR(v.audioReference, c.audio * m * std::exp2(2.0 / 6) * 1.1220185, 0.1)
            << c.name;
        EXPECT_NEAR(v.deesserFactor, std::exp2((3.0 - 2.0) / 6) * m, 1e-5) << c.name;
        EXPECT_NEAR(v.debasserFactor, std::exp2((-4.0 - 2.0) / 6) * m, 1e-5) << c.name;
    }
    EXPECT_NEAR(deriveBs412Levels(s, cases[1].m).audio, 6029.61, 0.05);
}

// A mono sine at 19 kHz deviation is the 0 dBr tone: after 60 s its level
// reads 1.0, whatever the block gain the limiter then chose.
TEST(BS412Limiter, TheReferenceToneReadsOneAfterSixtySeconds) {
    Rig rig;
    std::int64_t t = 0;
    auto tone = [&](int, float& l, float& r) {
        l = r =
            static_cast<float>(kDeviation19 * std::sin(2 * M_PI * 1000.0 * double(t++) / kRate));
    };
    // The measurement alone for a minute, then one 412-2 run reads it.
    for (int i = 0; i < 61 * int(kRate); ++i) {
        float l, r;
        tone(0, l, r);
        rig.limiter->meter.measureSample(l, r);
    }
    rig.run(tone);
    EXPECT_NEAR(rig.limiter->level60.load(), 1.0f, 0.002f);
    // The shorter windows end on whole 256-sample entries of a 1 kHz tone.
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(rig.limiter->windowLevels[k].load(), 1.0f, 0.01f) << k;
}

// Stage 412-2 alone: in silence the levels fall to 0 and the gain rises back
// towards 1; a step far over the limit pulls the gain down within a block,
// never below 0.001, and the fast multiplier falls by at most
// 1 - hop x 9.765625e-7 a block.
TEST(BS412Limiter, TheGainFallsAtOnceOnAStepAndRisesInSilence) {
    Rig rig;
    auto silence = [](int, float& l, float& r) { l = r = 0.0f; };
    // The cube of the predicted gain caps it a little below 1.
    for (int b = 0; b < 50; ++b) {
        const float g = rig.run(silence, false);
        ASSERT_LE(g, 1.0f);
        ASSERT_GT(g, 0.99f);
    }
    EXPECT_EQ(rig.limiter->level60.load(), 0.0f);
    std::int64_t t = 0;
    auto loud = [&](int, float& l, float& r) {
        l = r = static_cast<float>(30000.0 * std::sin(2 * M_PI * 700.0 * double(t++) / kRate));
    };
    float previousFast = rig.limiter->limit.fastMultiplier;
    float lowest = 1.0f;
    for (int b = 0; b < 2000; ++b) {
        const float g = rig.run(loud, false);
        ASSERT_GE(g, 0.001f);
        const float fast = rig.limiter->limit.fastMultiplier;
        // The drop mix may pull it further (by at most half the way to the
        // drop multiplier); the fall of its own law is bounded.
        ASSERT_GE(fast, std::min(previousFast * (1.0f - kN * 9.765625e-7f),
                                 rig.limiter->limit.dropMultiplier) -
                            1e-6f)
            << b;
        previousFast = fast;
        lowest = std::min(lowest, g);
    }
    // Full-scale tone: 30000^2 / 2 against 5869.854^2, so 60 s of it at a
    // gain of 0.2767 or less keeps the level at the limit.
    EXPECT_LT(lowest, 0.28f);
    EXPECT_LT(rig.limiter->level60.load(), 1.0f);
    for (int b = 0; b < 4000; ++b)
        rig.run(silence, false);
    EXPECT_GT(rig.limiter->meter.blockGain.load(), 0.99f);
}

TEST(BS412Limiter, AnOutputRateChangeRestartsTheLimiterAndTheMinute) {
    Rig rig;
    std::int64_t t = 0;
    auto loud = [&](int, float& l, float& r) {
        l = r = static_cast<float>(20000.0 * std::sin(2 * M_PI * 700.0 * double(t++) / kRate));
    };
    for (int b = 0; b < 500; ++b)
        rig.run(loud);
    ASSERT_LT(rig.limiter->slowGain.load(), 1.0f);
    const float before = rig.limiter->limit.slowGain;
    // A new FFT order keeps the state.
    rig.frame = block(1024);
    rig.run(loud);
    EXPECT_NE(rig.limiter->limit.slowGain, 1.0f);
    EXPECT_LE(std::fabs(rig.limiter->limit.slowGain - before), 0.05f);
    // A new output rate: the measurement and the limiter start again.
    rig.limiter->meter.outputRate = 96000.0f;
    for (int b = 0; b < 4; ++b)
        rig.run(loud);
    EXPECT_EQ(rig.limiter->limit.outputRateKey, 96000.0f);
    EXPECT_EQ(rig.limiter->meter.windowLength(), int(96000 * 0.234375f + 0.5f));
}

// Stage 412-1's histories: made at set-up, marked allocated by the first
// run, a new slot every quarter second, wrapping after 24 hours.
TEST(BS412Limiter, HistoriesTakeQuarterSecondSlotsAndWrap) {
    Rig rig;
    EXPECT_FALSE(rig.limiter->historyAllocated.load());
    for (float* h : rig.limiter->history)
        ASSERT_NE(h, nullptr);
    auto silence = [](int, float& l, float& r) { l = r = 0.0f; };
    rig.run(silence);
    EXPECT_TRUE(rig.limiter->historyAllocated.load());
    // 12,000 samples a slot at 48 kHz: blocks of 2,048 advance every 5.86.
    for (int b = 0; b < 59; ++b)
        rig.run(silence);
    EXPECT_EQ(rig.limiter->historySlot.load(), 60 * kN / 12000);
    EXPECT_EQ(rig.limiter->history[2][1], rig.limiter->meter.blockGain.load()); // the block gain
    rig.limiter->historySlot = BS412Limiter::kHistorySlots - 1;
    for (int b = 0; b < 6; ++b)
        rig.run(silence);
    EXPECT_EQ(rig.limiter->historySlot.load(), 0);
    EXPECT_EQ(rig.limiter->meter.peakSlot.load(), 0);
}

// The inner compressor: a limiter given a compressor record builds its
// compressor on it, and stage 412-1 with the compressor switched on brings a
// programme over the compressor's threshold down, where with it off the
// stage leaves the level alone; a limiter without a record counts the
// switched-on stage it cannot run.
TEST(BS412Limiter, TheInnerCompressorBringsAnOverBudgetProgrammeDown) {
    CompressorCommonSettings controls;
    Compressor2Settings record;
    record.prepare(&controls, false, false, false, false);
    record.setDefaults();
    controls.enabled = true;
    struct PoolDeleter {
        void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
    };
    std::unique_ptr<ScratchPool, PoolDeleter> pool(ScratchPool::create());
    ASSERT_NE(pool, nullptr);

    // A programme of two tones well over the threshold (RMS ~ 3x), 40 blocks
    // of stage 412-1 alone; returns the RMS of the last ten.
    auto rmsAfter = [&](BS412Limiter& limiter) {
        FftBuffers fft;
        OverlapFrame frame = block();
        frame.pool = pool.get();
        std::vector<float> x(2 * kN);
        double sum = 0.0;
        long count = 0;
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < kN; ++i) {
                const double t = double(b * kN + i) / kRate;
                x[2 * i] = float(24000.0 * std::sin(2 * M_PI * 440.0 * t));
                x[2 * i + 1] = float(24000.0 * std::sin(2 * M_PI * 660.0 * t));
            }
            limiter.process(fft, frame, x.data());
            if (b >= 30) {
                for (float v : x) {
                    sum += double(v) * v;
                    ++count;
                }
            }
        }
        return std::sqrt(sum / double(count));
    };

    // The level AGC after the compressor would bring the level back: left
    // out, so the compressor's own work shows.
    Bs412Settings off;
    off.compressorSettings = &record;
    BS412Limiter plain(&off);
    plain.levelAgc.reset();
    ASSERT_NE(plain.compressor, nullptr) << "the limiter builds its compressor on the record";
    const double uncompressed = rmsAfter(plain);
    EXPECT_NEAR(uncompressed, 24000.0 / std::sqrt(2.0), 100.0) << "412-1 alone keeps the level";

    Bs412Settings on = off;
    on.compressorOn = 1;
    BS412Limiter compressing(&on);
    compressing.levelAgc.reset();
    const double compressed = rmsAfter(compressing);
    std::printf("412-1: RMS %.0f without the compressor, %.0f with it\n", uncompressed,
                compressed);
    // The record's factory controls take some 2.3 dB off this programme.
    EXPECT_LT(compressed, 0.85 * uncompressed);
    EXPECT_GT(compressed, 0.0);
    EXPECT_EQ(compressing.compressorMissing.load(), 0u);

    Bs412Settings bare;
    bare.compressorOn = 1;
    BS412Limiter without(&bare);
    without.levelAgc.reset();
    EXPECT_EQ(without.compressor, nullptr);
    EXPECT_NEAR(rmsAfter(without), uncompressed, 1.0) << "passes through";
    EXPECT_EQ(without.compressorMissing.load(), 40u);
}

// The collect measures while stage 412-1 of one block and stage 412-2 of the
// previous one run at once: each writes only its own state (run under
// ThreadSanitizer this finds any shared plain field).
TEST(BS412Limiter, BothStagesAndTheMeasurementRunAtOnce) {
    Bs412Settings s;
    auto limiter = std::make_unique<BS412Limiter>(&s);
    limiter->meter.outputRate = kRate;
    std::atomic<int> ready{0};
    std::atomic<bool> stop{false};
    auto barrier = [&] {
        ready.fetch_add(1);
        while (ready.load() < 3) {
        }
    };
    std::thread collect([&] {
        barrier();
        std::int64_t t = 0;
        while (!stop.load()) {
            const float v = static_cast<float>(20000.0 * std::sin(0.05 * double(t++)));
            limiter->meter.measureSample(v, -v);
        }
    });
    std::thread stage1([&] {
        barrier();
        FftBuffers fft;
        std::vector<float> x(2 * kN, 1000.0f);
        const OverlapFrame f = block();
        for (int b = 0; b < 300; ++b)
            limiter->process(fft, f, x.data());
    });
    barrier();
    std::vector<float> y(2 * kN, 1000.0f);
    const OverlapFrame f = block();
    while (limiter->meter.windowLength() <= 0) {
    }
    for (int b = 0; b < 300; ++b)
        limiter->limitPower(f, y.data());
    stage1.join();
    stop = true;
    collect.join();
    EXPECT_GT(limiter->limitRuns.load(), 0u);
    EXPECT_GT(limiter->meter.windowLength(), 0);
}

/// A deterministic programme: noise in 1 to 5 s phrases of changing
/// loudness and stereo width, scaled to an average power `gain` times the
/// reference's.
class Programme {
public:
    explicit Programme(double powerRatio) : scale_(std::sqrt(powerRatio) * kRef) {}
    void next(float& l, float& r) {
        if (left_-- <= 0) {
            left_ = static_cast<int>(kRate * (1.0 + 4.0 * uniform()));
            loud_ = 0.3 + 1.4 * uniform(); // mean 1.0 in power terms (about)
            width_ = uniform();
        }
        // Low-passed noise (a one-pole at about 2 kHz) keeps it programme-like.
        a_ = 0.75 * a_ + 0.25 * (2 * uniform() - 1);
        b_ = 0.75 * b_ + 0.25 * (2 * uniform() - 1);
        const double m = a_ * scale_ * loud_ * 4.4, s = b_ * scale_ * loud_ * 4.4 * width_;
        l = static_cast<float>(std::clamp(m + s, -32767.0, 32767.0));
        r = static_cast<float>(std::clamp(m - s, -32767.0, 32767.0));
    }

private:
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    double scale_;
    std::uint64_t state_ = 12345;
    int left_ = 0;
    double loud_ = 1.0, width_ = 0.5, a_ = 0.0, b_ = 0.0;
};

// Ten minutes of programme 6 dB over the limit with pilot (9 %) and RDS
// (4 %): the 60-second power of the whole multiplex, as the test computes it
// from the output (main channel, subcarrier, pilot and RDS), stays within
// the limit in every window, with the default headroom.
TEST(BS412Limiter, TenMinutesSixDecibelsOverStayWithinTheLimit) {
    Rig rig;
    rig.limiter->multiplexCarried = true;
    rig.limiter->pilotPercent = 9.0f;
    rig.limiter->rdsPercent = 4.0f;
    Programme programme(4.0);
    // Power per 256 samples of the whole multiplex, for the test's windows.
    const double extras = std::pow(0.09 * 32768, 2) / 2 + std::pow(0.04 * 32768, 2) / 2;
    const int perMinute = static_cast<int>(60 * kRate / 256);
    std::deque<double> window;
    double sum = 0.0, chunk = 0.0, input = 0.0, worst = 0.0;
    int inChunk = 0;
    std::int64_t inputSamples = 0;
    const int blocks = static_cast<int>(600 * kRate / kN);
    for (int b = 0; b < blocks; ++b) {
        rig.run([&](int, float& l, float& r) {
            programme.next(l, r);
            input += (0.25 * (l + r) * (l + r) + 0.125 * (l - r) * (l - r));
            ++inputSamples;
        });
        for (int i = 0; i < kN; ++i) {
            const double l = rig.x[2 * i], r = rig.x[2 * i + 1];
            chunk += 0.25 * (l + r) * (l + r) + 0.125 * (l - r) * (l - r) + extras;
            if (++inChunk == 256) {
                window.push_back(chunk);
                sum += chunk;
                if (static_cast<int>(window.size()) > perMinute) {
                    sum -= window.front();
                    window.pop_front();
                }
                if (static_cast<int>(window.size()) == perMinute)
                    worst = std::max(worst, sum / (perMinute * 256.0));
                chunk = 0.0;
                inChunk = 0;
            }
        }
    }
    const double inputDb = 10 * std::log10(input / inputSamples / (kRef * kRef));
    const double worstDb = 10 * std::log10(worst / (kRef * kRef));
    std::printf("programme %.2f dB over the limit; worst 60 s power of the multiplex %.3f dB\n",
                inputDb, worstDb);
    EXPECT_GT(inputDb, 5.0);
    EXPECT_LE(worstDb, 0.0);
    EXPECT_GT(worstDb, -1.5); // the limiter keeps close below the limit
}

// Stage 412-1's level AGC takes a programme that starts 10 dB over the limit
// to its aim (the allowed dynamics, 2.75 dB, above the limit) within a
// second, so stage 412-2 only trims the last decibels and the first minute is
// not spent on the start: without the level stage 412-2 has to take the
// whole 10 dB off at its own slow fall, and lets more than twice the power
// through first.
TEST(BS412Limiter, TheLevelStageBringsALoudStartToTheLimitWithinASecond) {
    struct Result {
        double firstSecondDb; ///< the output power of the first second re the limit
        float gain;           ///< 412-2's gain after two seconds
    };
    auto start = [](bool levelStage) {
        Rig rig;
        if (!levelStage)
            rig.limiter->levelAgc.reset();
        Programme programme(10.0);
        double power = 0.0;
        long count = 0;
        float gain = 1.0f;
        for (int b = 0; b < static_cast<int>(2 * kRate / kN); ++b) {
            gain = rig.run([&](int, float& l, float& r) { programme.next(l, r); });
            if ((b + 1) * kN <= kRate) {
                for (int i = 0; i < kN; ++i) {
                    const double l = rig.x[2 * i], r = rig.x[2 * i + 1];
                    power += 0.25 * (l + r) * (l + r) + 0.125 * (l - r) * (l - r);
                    ++count;
                }
            }
        }
        return Result{10.0 * std::log10(power / count / (kRef * kRef)), gain};
    };
    const Result with = start(true), without = start(false);
    std::printf("first second %+.1f dB re the limit with the level stage (412-2 at %.2f after "
                "2 s), %+.1f dB without it (412-2 at %.2f)\n",
                with.firstSecondDb, with.gain, without.firstSecondDb, without.gain);
    EXPECT_LT(with.firstSecondDb, 4.0); // its aim: the allowed dynamics above the limit
    EXPECT_GT(with.firstSecondDb, -3.0);
    EXPECT_GT(with.gain, 0.5f) << "412-2 trims a few decibels at most";
    EXPECT_GT(without.firstSecondDb, with.firstSecondDb + 3.0);
}

// Stage 412-1's de-basser and de-esser alone (the level AGC left out, so
// their own work shows), on tones of whole cycles per block, read as each
// tone's amplitude in the left channel of the last block.
struct InnerRig {
    Bs412Settings settings;
    std::unique_ptr<BS412Limiter> limiter;
    FftBuffers fft;
    OverlapFrame frame = block();
    std::vector<float> x = std::vector<float>(2 * kN);
    EmphasisSettings emphasis; // 50 us
    Emphasis<false, false> pre{&emphasis}, de{&emphasis};

    explicit InnerRig(const Bs412Settings& s) : settings(s) {
        platform::initFftSpecs();
        fft.allocate();
        limiter = std::make_unique<BS412Limiter>(&settings);
        limiter->meter.outputRate = kRate;
        limiter->levelAgc.reset();
        pre.preEmphasis = 1;
        de.preEmphasis = 0;
    }
    ~InnerRig() { fft.release(); }
    /// Two seconds of the tones (bin, amplitude) in both channels; returns
    /// each tone's amplitude in the last block.
    std::vector<double> run(const std::vector<std::pair<int, double>>& tones) {
        for (int b = 0; b < static_cast<int>(2 * kRate / kN); ++b) {
            for (int i = 0; i < kN; ++i) {
                double v = 0.0;
                for (const auto& [bin, a] : tones)
                    v += a * std::sin(2 * M_PI * bin * i / kN);
                x[2 * i] = x[2 * i + 1] = static_cast<float>(v);
            }
            limiter->process(fft, frame, x.data(), &pre, &de);
        }
        std::vector<double> out;
        for (const auto& [bin, a] : tones) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < kN; ++i) {
                re += x[2 * i] * std::cos(2 * M_PI * bin * i / kN);
                im += x[2 * i] * std::sin(2 * M_PI * bin * i / kN);
            }
            out.push_back(2.0 * std::hypot(re, im) / kN);
        }
        return out;
    }
};

double dbOf(double out, double in) { return 20.0 * std::log10(out / in); }

// A bass-heavy programme (70 Hz loud over 1 kHz) costs more power than its
// bass-weighted level needs: the de-basser lowers the bass and leaves the
// 1 kHz tone, lowers both alike with full pumping, and in the compatibility
// mode (the programme above 300 Hz as the weighted copy) lowers the bass
// more, all of it being below 300 Hz. A programme without bass, or at a
// level under the de-basser's, passes unchanged.
TEST(BS412LevelStage, TheDeBasserLowersTheBassThatCostsPower) {
    struct Case {
        const char* name;
        float pumping;
        std::uint8_t compatibility;
        double bass; // amplitude of the 70 Hz tone
        double bassDbMax, bassDbMin, midDbMax, midDbMin;
    };
    const Case cases[] = {
        {"bass reduction", 0.0f, 0, 22000.0, -0.3, -3.0, 0.05, -0.05},
        {"pumping", 1.0f, 0, 22000.0, -1.0, -8.0, -1.0, -8.0},
        {"compatibility mode", 0.0f, 1, 22000.0, -1.5, -12.0, 0.05, -0.3},
        {"no bass", 0.0f, 0, 0.0, 0.0, 0.0, 0.05, -0.05},
        {"quiet bass", 0.0f, 0, 3000.0, 0.05, -0.05, 0.05, -0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bs412Settings s;
        s.debasserPumping = c.pumping;
        s.noItu1770ForBass = c.compatibility;
        InnerRig rig(s);
        const std::vector<std::pair<int, double>> tones = {{3, c.bass}, {43, 4000.0}};
        const std::vector<double> out = rig.run(tones);
        const double bassDb = c.bass > 0.0 ? dbOf(out[0], c.bass) : 0.0;
        const double midDb = dbOf(out[1], 4000.0);
        std::printf("%s: 70 Hz %+.2f dB, 1 kHz %+.2f dB, ratio %.3f\n", c.name, bassDb, midDb,
                    rig.limiter->debasserRatio.load());
        EXPECT_LE(bassDb, c.bassDbMax);
        EXPECT_GE(bassDb, c.bassDbMin);
        EXPECT_LE(midDb, c.midDbMax);
        EXPECT_GE(midDb, c.midDbMin);
        EXPECT_EQ(rig.limiter->innerSkipped.load(), 0u);
    }
}

// The de-basser's threshold moves its AGCs' level: 4 dB lower than the
// factory setting takes more bass off the same programme, 4 dB higher less.
TEST(BS412LevelStage, TheDeBasserThresholdSetsHowMuchBassGoes) {
    auto bassDb = [](float threshold) {
        Bs412Settings s;
        s.debasserThreshold = threshold;
        s.noItu1770ForBass = 1;
        InnerRig rig(s);
        return dbOf(rig.run({{3, 22000.0}, {43, 4000.0}})[0], 22000.0);
    };
    const double low = bassDb(-3.0f), factory = bassDb(1.0f), high = bassDb(5.0f);
    std::printf("70 Hz: %+.2f dB at -3 dB, %+.2f dB at +1 dB, %+.2f dB at +5 dB\n", low, factory,
                high);
    EXPECT_LT(low, factory - 1.0);
    EXPECT_LT(factory, high - 1.0);
}

// On a pre-emphasised multiplex loud highs (8 kHz) would cost power once
// emphasised: the de-esser lowers them and leaves 1 kHz; switched off, or
// without the emphasis filters, the programme passes. The threshold sets how
// much goes.
TEST(BS412LevelStage, TheDeEsserLowersEmphasisedHighs) {
    struct Case {
        const char* name;
        bool on;
        float threshold;
        double highDbMax, highDbMin;
    };
    const Case cases[] = {{"on", true, 1.0f, -0.5, -6.0},
                          {"lower threshold", true, -3.0f, -1.5, -9.0},
                          {"off", false, 1.0f, 0.05, -0.05}};
    double factory = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bs412Settings s;
        s.deesserThreshold = c.threshold;
        InnerRig rig(s);
        rig.limiter->deesserOn = c.on;
        const std::vector<double> out = rig.run({{43, 2000.0}, {341, 1700.0}});
        const double mid = dbOf(out[0], 2000.0), high = dbOf(out[1], 1700.0);
        std::printf("de-esser %s: 1 kHz %+.2f dB, 8 kHz %+.2f dB, ratio %.3f\n", c.name, mid, high,
                    rig.limiter->deesserRatio.load());
        EXPECT_LE(high, c.highDbMax);
        EXPECT_GE(high, c.highDbMin);
        EXPECT_GT(mid, high + (c.on ? 0.3 : -0.1)) << "the highs go first";
        EXPECT_GT(mid, -1.0);
        if (c.threshold == 1.0f && c.on)
            factory = high;
        if (c.threshold < 1.0f) {
            EXPECT_LT(high, factory - 0.5);
        }
    }
}

// The de-basser's weighted copy: the ITU-R BS.1770 bass weighting takes
// 70 Hz down to about 0.76 and leaves 1 kHz; the compatibility mode's copy
// is the programme above 300 Hz, with no 70 Hz left in it.
TEST(BS412LevelStage, TheWeightedCopyIsTheBassWeightingOrTheProgrammeAbove300Hz) {
    for (const std::uint8_t compatibility : {0, 1}) {
        SCOPED_TRACE(compatibility ? "compatibility mode" : "ITU-R BS.1770");
        Bs412Settings s;
        s.noItu1770ForBass = compatibility;
        InnerRig rig(s);
        // Room for the transform's last bin past the frame, as the stage's
        // own scratch has.
        std::vector<float> c(2 * kN + 16);
        for (int i = 0; i < kN; ++i)
            rig.x[2 * i] = rig.x[2 * i + 1] = static_cast<float>(
                10000.0 * (std::sin(2 * M_PI * 3 * i / kN) + std::sin(2 * M_PI * 43 * i / kN)));
        ASSERT_TRUE(rig.limiter->weightedCopy(rig.fft, rig.frame, rig.x.data(), c.data()));
        const auto amplitude = [&](int bin) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < kN; ++i) {
                re += c[2 * i + 1] * std::cos(2 * M_PI * bin * i / kN);
                im += c[2 * i + 1] * std::sin(2 * M_PI * bin * i / kN);
            }
            return 2.0 * std::hypot(re, im) / kN / 10000.0;
        };
        const double bass = amplitude(3), mid = amplitude(43);
        std::printf("70 Hz x %.3f, 1 kHz x %.3f\n", bass, mid);
        EXPECT_NEAR(bass, compatibility ? 0.0 : 0.76, 0.02);
        EXPECT_NEAR(mid, 1.0, 0.01);
    }
    // Without the transform buffers there is no copy.
    Bs412Settings s;
    BS412Limiter bare(&s);
    FftBuffers none;
    std::vector<float> x(2 * kN, 1.0f), c(2 * kN, 7.0f);
    EXPECT_FALSE(bare.weightedCopy(none, block(), x.data(), c.data()));
    EXPECT_EQ(c[0], 7.0f);
}

} // namespace
