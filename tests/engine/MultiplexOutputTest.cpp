// The multiplex side of a running framework: the absent generator's output
// on the FM route, the codec feed in block order, the calibration tone, the
// collect's BS.412 feeds and the FM output tilt.
#include "FrameworkTestSupport.h"

#include "dsp/BS412.h"
#include "dsp/Calibrate.h"
#include "dsp/Tilt.h"
#include "engine/DownsampleBlock.h"
#include "engine/FrameworkOutputs.h"
#include "engine/Mpx.h"
#include "engine/PassThroughChain.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "platform/Fft.h"
#include "support/PeerSkip.h"
#include "support/RdsDecoder.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

using namespace frameworktest;

namespace {

/// A pass-through chain with a generator per thread and a BS.412 meter.
class MultiplexChain : public PassThroughChain {
public:
    MultiplexChain() {
        for (auto& m : mpx)
            m = std::make_unique<MpxFeed>();
    }
    MpxFeed* threadMpx(int t) override { return mpx[t].get(); }
    BS412* bs412Meter() override { return &meter; }
    std::unique_ptr<MpxFeed> mpx[7];
    BS412 meter;
};

/// Records route 0 (the output-rate part), both channels.
class FmRoute : public FrameworkOutputs {
public:
    bool routeActive(int code) const override { return code == 0; }
    void writeOutputBlock(int, int channels, float* planes, int frames, int, int) override {
        for (int i = 0; i < frames; ++i) {
            left.push_back(planes[i]);
            right.push_back(channels > 1 ? planes[kPartStride + i] : planes[i]);
        }
    }
    void monitorOutputFill(int, float) override {}
    std::vector<float> left, right;
};

/// Records which thread's block reaches the codec, in arrival order.
class RecordingCodec : public CompositeCodecFeed {
public:
    void feed(const Mpx&, const float* left, const float*, int length, int overlap, bool,
              const float*) override {
        std::lock_guard<std::mutex> lock(m);
        blocks.push_back(left);
        lengths.push_back(length);
        overlaps.push_back(overlap);
    }
    std::mutex m;
    std::vector<const float*> blocks;
    std::vector<int> lengths, overlaps;
};

std::vector<float> stereoTones(int frames, float rate) {
    std::vector<float> x(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        x[2 * i] = static_cast<float>(8000.0 * std::sin(2 * M_PI * 1000.0 * i / rate));
        x[2 * i + 1] = static_cast<float>(4000.0 * std::sin(2 * M_PI * 3000.0 * i / rate));
    }
    return x;
}

class MultiplexOutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    /// `settings` runs before the threads start (it writes and publishes the
    /// calibration settings as the settings passes and the instance do).
    void start(int threads, const std::function<void(Framework&)>& settings = {}) {
        prepare(fw, d, threads, &chain, &route);
        fw.createOutputBlocks();
        fw.multiplexOn = true;
        fw.compositeOutputSwitch = true;
        if (settings)
            settings(fw);
        ASSERT_TRUE(fw.init());
    }
    /// Starts three threads with the encoder on: stereo, pilot 9 %, in-block
    /// RDS at 4 %, the instance's shared generator.
    void startEncoding() {
        rds->configure(true, true, false, 192000.0f);
        start(3, [&](Framework& f) {
            f.sharedMpx = shared.get();
            f.rdsEncoder = rds.get();
            f.stereoOn = true;
            f.rdsOn = true;
            f.thirdComponent = true;
            f.pilotLevel = 9.0f;
            f.rdsLevel = 4.0f;
        });
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Mpx> shared = std::make_unique<Mpx>();
    std::unique_ptr<RDS> rds = std::make_unique<RDS>();
    const BlockDescriptor d = descriptor(11, 1024, 48000.0f, 1, 4, 0, 2);
    MultiplexChain chain;
    FmRoute route;
    Framework fw;
};

// Without a generator the FM route carries the mono main channel (L + R) / 2
// on both channels: no pilot, no subcarrier, no garbage.
TEST_F(MultiplexOutputTest, TheAbsentGeneratorSendsTheMonoMainChannel) {
    start(3);
    feed(fw, stereoTones(40 * d.inputHop(), 48000.0f), 2);
    fw.stop();
    ASSERT_GT(route.left.size(), 30u * 4 * d.inputHop());
    const int from = 10 * 4 * d.inputHop(), to = 30 * 4 * d.inputHop();
    EXPECT_NEAR(amplitudeAt(route.left, 1, from, to, 1000.0, 192000.0), 4000.0, 40.0);
    EXPECT_NEAR(amplitudeAt(route.left, 1, from, to, 3000.0, 192000.0), 2000.0, 20.0);
    EXPECT_LT(amplitudeAt(route.left, 1, from, to, 38000.0, 192000.0), 5.0);
    for (std::size_t i = 0; i < route.left.size(); ++i)
        ASSERT_EQ(route.left[i], route.right[i]) << i;
    std::uint64_t calls = 0;
    for (auto& m : chain.mpx)
        calls += m->generateCalls.load();
    EXPECT_EQ(calls, fw.multiplexBlocks.load());
    EXPECT_GT(calls, 30u);
    EXPECT_EQ(fw.multiplexMissing.load(), 0u);
}

TEST_F(MultiplexOutputTest, NonFiniteSamplesNeverReachTheFmRoute) {
    start(1);
    auto in = stereoTones(30 * d.inputHop(), 48000.0f);
    for (int i = 10 * d.inputHop(); i < 10 * d.inputHop() + 50; ++i)
        in[2 * i] = std::numeric_limits<float>::quiet_NaN();
    in[2 * 15 * d.inputHop() + 1] = std::numeric_limits<float>::infinity();
    feed(fw, in, 2);
    fw.stop();
    ASSERT_GT(route.left.size(), 20u * 4 * d.inputHop());
    for (std::size_t i = 0; i < route.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(route.left[i])) << i;
    EXPECT_GT(chain.mpx[0]->nonFiniteSamples.load(), 0u);
}

/// A left-only tone, then a mono tone, at `amplitude` and `f` Hz.
std::vector<float> leftThenMono(int frames, double f, double amplitude, double rate) {
    std::vector<float> x(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * M_PI * f * i / rate));
        x[2 * i] = v;
        x[2 * i + 1] = i < frames / 2 ? 0.0f : v;
    }
    return x;
}

// The FM route with the encoder on, measured against the standards: the
// pilot at 19 kHz at its percentage of 100 % (a full-scale mono tone's peak),
// a left-only tone on 38 kHz +- F with the subcarrier in phase with twice the
// pilot phase (rising through zero with it), the mono tone and the 38 kHz and
// 57 kHz carriers suppressed, and the RDS within 57 +- 2.43 kHz.
TEST_F(MultiplexOutputTest, TheFmRouteCarriesPilotStereoAndRds) {
    startEncoding();
    const double F = 1000.0, A = 16000.0;
    const int blocks = 80;
    feed(fw, leftThenMono(blocks * d.inputHop(), F, A, 48000.0), 2);
    fw.stop();
    const int perBlock = 4 * d.inputHop();
    ASSERT_GT(route.left.size(), std::size_t(blocks - 4) * perBlock);
    // Both stretches skip the start (the RDS low-pass delay) and the change.
    const int n = 14 * perBlock;
    const float* left = route.left.data() + 20 * perBlock;
    const float* mono = route.left.data() + 60 * perBlock;
    const double r = 192000.0;
    using testsupport::toneAmplitude;
    using testsupport::tonePhase;
    for (const float* x : {left, mono}) {
        EXPECT_NEAR(toneAmplitude(x, n, 19000.0, r), 0.09 * 32767.0, 0.01 * 0.09 * 32767.0);
        EXPECT_LT(toneAmplitude(x, n, 38000.0, r), 3.0);
        // The biphase symbols have no DC: the RDS carrier stays 40 dB below
        // the RDS injection (4 % of 32,767).
        EXPECT_LT(toneAmplitude(x, n, 57000.0, r), 0.04 * 32767.0 * 0.01);
    }
    // Left only: M = S = A / 2, S on 38 kHz +- F at A / 4 each.
    EXPECT_NEAR(toneAmplitude(left, n, F, r), A / 2, A * 0.005);
    EXPECT_NEAR(toneAmplitude(left, n, 38000.0 - F, r), A / 4, A * 0.005);
    EXPECT_NEAR(toneAmplitude(left, n, 38000.0 + F, r), A / 4, A * 0.005);
    // The mono tone: full amplitude on the main channel, nothing on 38 kHz.
    EXPECT_NEAR(toneAmplitude(mono, n, F, r), A, A * 0.005);
    EXPECT_LT(toneAmplitude(mono, n, 38000.0 + F, r), A / 4 * 0.01);
    // The subcarrier's phase: S sin(wF t + pF) sin(wc t + q) has its upper
    // side at phase q + pF - pi/2; q must be twice the pilot's phase.
    const double pilot = tonePhase(left, n, 19000.0, r);
    const double q = tonePhase(left, n, 38000.0 + F, r) - tonePhase(left, n, F, r) + M_PI / 2;
    EXPECT_NEAR(std::remainder(q - 2 * pilot, 2 * M_PI), 0.0, 0.02);
    // RDS: its power lies within 57 +- 2.43 kHz.
    std::vector<float> spectrum(n / 2);
    double inside = 0.0, outside = 0.0;
    for (double f = 50000.0; f <= 64000.0; f += 100.0) {
        const double a = toneAmplitude(left, n, f, r);
        (std::fabs(f - 57000.0) <= 2430.0 ? inside : outside) += a * a;
    }
    EXPECT_GT(inside, 1000.0 * outside);
    EXPECT_GT(std::sqrt(inside), 100.0); // the RDS is there
    EXPECT_EQ(shared->rdsDropped.load(), 0u);
}

class RdsPeerTest : public MultiplexOutputTest {};

// 20 s of the FM route (programme, pilot, RDS) go to a real RDS decoder,
// which finds the fixed groups' PI and PS with every checkword right.
TEST_F(RdsPeerTest, AReceiverDecodesThePiAndTheName) {
    rds->fixedGroups.setStation(0x2A5C, "LUMIVOX");
    startEncoding();
    const int frames = 21 * 48000;
    feed(fw, leftThenMono(frames, 1000.0, 12000.0, 48000.0), 2);
    fw.stop();
    ASSERT_GE(route.left.size(), std::size_t(20 * 192000));
    std::string why;
    const std::string report =
        testsupport::decodeRds(route.left.data(), 20 * 192000, dir.file("multiplex.f32"), why);
    if (report.empty())
        PEER_UNAVAILABLE(why);
    SCOPED_TRACE(report);
    // "groups N bad M", then the parser's fields, one a line.
    int groups = -1, bad = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &groups, &bad), 2);
    EXPECT_GT(groups, 150); // 20 s hold 228 groups; the receiver needs a few to lock
    EXPECT_EQ(bad, 0);
    EXPECT_NE(report.find("PI 2A5C"), std::string::npos);
    EXPECT_NE(report.find("PS LUMIVOX "), std::string::npos);
}

namespace {

/// The wall clock of the RDS data, on the multiplex's own time: the
/// scheduler reads it once a group (11.4 groups a second), so it reaches
/// 2031-03-04 09:05:00 UTC some 10 s into the recording.
class GroupTime : public RdsTimeSource {
public:
    std::time_t now() const override { return 1930381490 + calls_.fetch_add(1) / 11; }

private:
    mutable std::atomic<long> calls_{0};
};

} // namespace

// The real bit source: the scheduler with the texts as the settings set them.
// The receiver decodes PI, PS, RadioText and the clock; the 4A group is the
// raw MJD and time of the wall clock.
TEST_F(RdsPeerTest, AReceiverDecodesTheScheduledPsRadioTextAndClock) {
    setenv("TZ", "UTC0", 1);
    tzset();
    platform::FakeClock clock;
    GroupTime time;
    RdsGroupScheduler scheduler(clock, time);
    rds = std::make_unique<RDS>(&scheduler);
    scheduler.program().pi.store(0x2A5C);
    scheduler.program().tp.store(true);
    scheduler.program().afCodes[0].store(1); // 87.6 MHz
    scheduler.program().afCodes[1].store(5); // 88.0 MHz
    rds->setPsText("LUMIVOX", true);
    rds->setRadioText("Hello from the studio", true, 0);
    // TA on: four 15B groups (version B, block C') at once.
    scheduler.setTrafficAnnouncement(true);
    startEncoding();
    const int frames = 21 * 48000;
    feed(fw, leftThenMono(frames, 1000.0, 12000.0, 48000.0), 2);
    fw.stop();
    scheduler.stopTexts();
    ASSERT_GE(route.left.size(), std::size_t(20 * 192000));
    std::string why;
    const std::string report =
        testsupport::decodeRds(route.left.data(), 20 * 192000, dir.file("multiplex.f32"), why);
    if (report.empty())
        PEER_UNAVAILABLE(why);
    SCOPED_TRACE(report);
    int groups = -1, bad = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &groups, &bad), 2);
    EXPECT_GT(groups, 150);
    EXPECT_EQ(bad, 0);
    EXPECT_NE(report.find("PI 2A5C"), std::string::npos);
    EXPECT_NE(report.find("PS LUMIVOX "), std::string::npos);
    EXPECT_NE(report.find("RT Hello from the studio"), std::string::npos);
    EXPECT_NE(report.find("\nCT 04.03.2031, 09:05"), std::string::npos);
    // The receiver names the frequency of the last 0A group it parsed, which
    // alternates between the two halves of the list.
    EXPECT_TRUE(report.find("\nAF 87.60") != std::string::npos || report.find("\nAF 88.00") != std::string::npos);
    // 0A: TP, TA and the AF list in two groups: 226 (two frequencies) with
    // 87.6 MHz, then 88.0 MHz with the filler code 205.
    EXPECT_NE(report.find("group 2A5C 0410 E201"), std::string::npos);
    EXPECT_NE(report.find(" 05CD "), std::string::npos);
    EXPECT_NE(report.find("group 2A5C FC10 2A5C"), std::string::npos); // 15B, C' = PI
    // The clock group (TP set): MJD 62929 (2031-03-04), 09:05 UTC, offset 0.
    const int mjd = 62929;
    char clockGroup[64];
    std::snprintf(clockGroup, sizeof clockGroup, "group 2A5C %04X %04X %04X", 0x4400 | (mjd >> 15),
                  (mjd * 2) & 0xFFFF, 9 << 12 | 5 << 6);
    EXPECT_NE(report.find(clockGroup), std::string::npos) << clockGroup;
    unsetenv("TZ");
    tzset();
}

// Without a thread generator the block goes out as plain left and right, counted.
TEST_F(MultiplexOutputTest, WithoutAGeneratorTheBlockStaysStereo) {
    PassThroughChain plain;
    fw.chain = &plain;
    prepare(fw, d, 1, &plain, &route);
    fw.multiplexOn = true;
    ASSERT_TRUE(fw.init());
    feed(fw, stereoTones(30 * d.inputHop(), 48000.0f), 2);
    fw.stop();
    const int from = 10 * 4 * d.inputHop(), to = 25 * 4 * d.inputHop();
    EXPECT_NEAR(amplitudeAt(route.left, 1, from, to, 1000.0, 192000.0), 8000.0, 80.0);
    EXPECT_NEAR(amplitudeAt(route.right, 1, from, to, 3000.0, 192000.0), 4000.0, 40.0);
    EXPECT_GT(fw.multiplexMissing.load(), 20u);
}

TEST_F(MultiplexOutputTest, TheCodecGetsEveryBlockInBlockOrder) {
    RecordingCodec codec;
    fw.codecFeed = &codec;
    fw.codecOn = true;
    start(3);
    feed(fw, stereoTones(60 * d.inputHop(), 48000.0f), 2);
    fw.stop();
    std::lock_guard<std::mutex> lock(codec.m);
    ASSERT_GT(codec.blocks.size(), 40u);
    EXPECT_EQ(fw.codecFeedCounter.load(), codec.blocks.size());
    // Threads 0, 1, 2 in turn: each thread feeds from its own part buffer.
    for (std::size_t i = 0; i + 3 < codec.blocks.size(); ++i) {
        ASSERT_EQ(codec.blocks[i], codec.blocks[i + 3]) << i;
        ASSERT_NE(codec.blocks[i], codec.blocks[i + 1]) << i;
    }
    EXPECT_EQ(chain.orders.timeouts.load(), 0u);
    EXPECT_EQ(codec.lengths[0], 4 * 2048);
    EXPECT_EQ(codec.overlaps[0], 4 * 1024);
}

// Mode 2 puts the calibration tone on the first channel only: at full scale
// once the output stage's interpolation scale is taken into account, and
// continuous across blocks; the mono composite carries half of it.
TEST_F(MultiplexOutputTest, TheCalibrationToneRunsAcrossBlocks) {
    start(2, [](Framework& f) {
        f.calibration->staged().mode = 2;
        f.calibration->staged().testFrequencyIndex = 6; // 640 Hz
        f.calibration->publish();
    });
    feed(fw, std::vector<float>(2 * 40 * d.inputHop(), 0.0f), 2);
    fw.stop();
    const int from = 10 * 4 * d.inputHop(), to = 35 * 4 * d.inputHop();
    EXPECT_NEAR(amplitudeAt(route.left, 1, from, to, 640.0, 192000.0), 32767.0 / 2, 100.0);
}

// The test signal replaces the multiplex (every channel), continuous across
// blocks: the default sine of 1 kHz at full scale of the composite.
TEST_F(MultiplexOutputTest, TheTestSignalReplacesTheMultiplex) {
    start(2, [](Framework& f) {
        f.calibration->staged().tone.toneOn = 1;
        f.calibration->publish();
    });
    feed(fw, stereoTones(40 * d.inputHop(), 48000.0f), 2);
    fw.stop();
    const int from = 10 * 4 * d.inputHop(), to = 35 * 4 * d.inputHop();
    EXPECT_NEAR(amplitudeAt(route.left, 1, from, to, 1000.0, 192000.0), 32767.0, 150.0);
    EXPECT_LT(amplitudeAt(route.left, 1, from, to, 3000.0, 192000.0), 20.0);
    EXPECT_EQ(route.left, route.right);
}

struct MeterCase {
    const char* name;
    bool composite, stereo, routeOn;
    std::uint64_t compositeBlocks, stereoBlocks; ///< 1: some
    float meterRate;
};

class Bs412FeedTest : public MultiplexOutputTest,
                      public ::testing::WithParamInterface<MeterCase> {};

TEST_P(Bs412FeedTest, TheMeterTakesTheBlocksOfItsPath) {
    const MeterCase mc = GetParam();
    FmRoute none;
    prepare(fw, d, 2, &chain, mc.routeOn ? &route : nullptr);
    fw.compositeOutputSwitch = mc.composite;
    fw.stereoMetering = mc.stereo;
    fw.bs412Metering = true;
    ASSERT_TRUE(fw.init());
    // 8,000 on both channels: the power of the pair and of the composite is 8,000^2 / 2.
    const auto in = tones(60 * d.inputHop(), 2, 48000.0f, 1000.0f, 8000.0f, 0.0f, 0.0f);
    feed(fw, in, 2);
    fw.stop();
    EXPECT_EQ(fw.bs412CompositeBlocks.load() > 0, mc.compositeBlocks != 0);
    EXPECT_EQ(fw.bs412StereoBlocks.load() > 0, mc.stereoBlocks != 0);
    EXPECT_EQ(chain.meter.outputRate.load(), mc.meterRate);
    ASSERT_GT(chain.meter.windowLength(), 0);
    // The steady part: the 60 s sum over the entries made so far.
    const double entries =
        chain.meter.rawSum.load() > 0
            ? static_cast<double>(chain.meter.rawSum.load()) / (8000.0 * 8000.0 / 2 * 256)
            : 0.0;
    const double measuredSeconds = entries * 256 / mc.meterRate;
    EXPECT_GT(measuredSeconds, 0.5 * 55 * d.inputHop() / 48000.0);
    EXPECT_LT(measuredSeconds, 1.05 * 60 * d.inputHop() / 48000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Bs412FeedTest,
    ::testing::Values(MeterCase{"composite", true, false, true, 1, 0, 192000.0f},
                      MeterCase{"stereoWithComposite", true, true, true, 0, 1, 192000.0f},
                      // Without the composite output the stereo metering follows B.
                      MeterCase{"stereoWithoutComposite", false, false, true, 0, 1, 192000.0f},
                      // No output-rate parts: the meter block at the input rate.
                      MeterCase{"meterBlock", false, false, false, 0, 0, 48000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The collect's FM output tilt is the tilt filter run over the route's
// stream: the same filter applied here to an untilted run gives the same.
TEST_F(MultiplexOutputTest, TheOutputTiltFiltersTheFmRouteInStreamOrder) {
    auto run = [&](bool tilted) {
        MultiplexChain c;
        FmRoute r;
        Framework f;
        Tilt tilt;
        tilt.rc = 0.0005f;
        tilt.fadeSpeed = 0.5f;
        prepare(f, d, 2, &c, &r);
        f.multiplexOn = true;
        f.outputTilt = &tilt;
        f.outputTiltSwitch = tilted;
        EXPECT_TRUE(f.init());
        feed(f, stereoTones(30 * d.inputHop(), 48000.0f), 2);
        f.stop();
        return r.left;
    };
    const auto plain = run(false);
    const auto tilted = run(true);
    const std::size_t n = std::min(plain.size(), tilted.size());
    ASSERT_GT(n, 20u * 4 * d.inputHop());
    Tilt reference;
    reference.rc = 0.0005f;
    reference.fadeSpeed = 0.5f;
    reference.sampleRate = 192000.0f;
    reference.updateCoefficients();
    double worst = 0.0, change = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const float want = reference.processSample(0, plain[i]);
        worst = std::max(worst, std::fabs(double(want) - tilted[i]));
        change = std::max(change, std::fabs(double(want) - plain[i]));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_GT(change, 100.0); // the tilt did something
}

} // namespace
