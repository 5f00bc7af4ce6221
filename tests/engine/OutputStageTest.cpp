// The output stage's rate conversions through a running framework: every
// input rate keeps its pass band and removes what lies above the internal
// band, including the reduced-rate paths through real DFTs of lengths that are
// not powers of two.
#include "FrameworkTestSupport.h"

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/R128.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "dsp/ScratchPool.h"
#include "engine/DftPlans.h"
#include "engine/DownsampleBlock.h"
#include "engine/FrameworkOutputs.h"
#include "engine/OldSamplesSet.h"
#include "engine/OrderSlots.h"
#include "engine/PassThroughChain.h"
#include "platform/AlignedAlloc.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "platform/Semaphore.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using namespace frameworktest;

namespace {

struct RateCase {
    const char* name;
    float rate;
    int decimation;
    int blockFrames; ///< 0: the internal frame (no reduced internal rate)
    float passTone;  ///< inside the internal band: kept
    float stopTone;  ///< above it: removed (negative: no band edge, |f| is kept too)
};

/// A framework whose converters take their DFT set-ups from plans of its own.
struct PlannedFramework {
    static FrameworkConfig withPlans(DftPlans& plans) {
        FrameworkConfig config;
        config.dftPlans = &plans;
        return config;
    }
    DftPlans plans;
    Framework fw{withPlans(plans)};
};

class OutputStageRateTest : public ::testing::TestWithParam<RateCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_P(OutputStageRateTest, PassBandKeepsItsLevelAndTheBandEdgeIsEnforced) {
    const RateCase rc = GetParam();
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(12, 2048, rc.rate, rc.decimation, 1, rc.blockFrames, 1);
    ASSERT_TRUE(d.fitsBuffers());
    PlannedFramework planned;
    Framework& fw = planned.fw;
    prepare(fw, d, 3, &chain);
    ASSERT_TRUE(fw.init());
    const int delay = expectedDelay(d, 3);
    const int frames = delay + 12 * d.inputHop();
    const float second = std::abs(rc.stopTone);
    const auto in = tones(frames, 1, rc.rate, rc.passTone, 8000.0f, second, 8000.0f);
    const auto out = feed(fw, in, 1);
    fw.stop();
    const int from = delay + 5 * d.inputHop();
    const int to = frames;
    EXPECT_NEAR(amplitudeAt(out, 1, from, to, rc.passTone, rc.rate), 8000.0, 40.0);
    if (rc.stopTone > 0) {
        EXPECT_LT(amplitudeAt(out, 1, from, to, second, rc.rate), 8.0);
    } else {
        EXPECT_NEAR(amplitudeAt(out, 1, from, to, second, rc.rate), 8000.0, 40.0);
    }
    // The pass band arrives with the framework's delay (its phase matches).
    double err = 0;
    for (int f = from; f < to; ++f) {
        double want = 8000.0 * std::sin(2 * M_PI * rc.passTone * (f - delay) / rc.rate);
        if (rc.stopTone < 0)
            want += 8000.0 * std::sin(2 * M_PI * second * (f - delay) / rc.rate);
        err = std::max(err, std::abs(out[f] - want));
    }
    EXPECT_LT(err, 120.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OutputStageRateTest,
    ::testing::Values(
        // 44.1 kHz with the internal rate reduced to 38.4 kHz: 4,704-point DFTs.
        RateCase{"r44100_reduced", 44100.0f, 1, 4704, 1000.0f, 20500.0f},
        RateCase{"r48000", 48000.0f, 1, 0, 1000.0f, -21000.0f},
        // 88.2 kHz: inputs of 9,408 frames (padded transforms and a 9,408-point DFT).
        RateCase{"r88200_reduced", 88200.0f, 2, 4704, 3000.0f, 30000.0f},
        RateCase{"r96000", 96000.0f, 2, 0, 5000.0f, 30000.0f},
        RateCase{"r192000", 192000.0f, 4, 0, 9000.0f, 60000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

/// Records route 0 (output-rate part) of the collect, its channels one
/// block after the other.
class Route0 : public FrameworkOutputs {
public:
    bool routeActive(int code) const override { return code == 0; }
    void writeOutputBlock(int, int channels, float* planes, int frames, int, int) override {
        for (int c = 0; c < channels; ++c)
            samples.insert(samples.end(), planes + c * kPartStride, planes + c * kPartStride + frames);
    }
    void monitorOutputFill(int, float) override {}
    std::vector<float> samples;
};

TEST(OutputStageTest, TheOutputRatePartIsInterpolatedToFourTimesTheRate) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PassThroughChain chain;
    Route0 route;
    const BlockDescriptor d = descriptor(10, 512, 48000.0f, 1, 4, 0, 1);
    Framework fw;
    prepare(fw, d, 1, &chain, &route);
    ASSERT_TRUE(fw.init());
    const auto in = tones(40 * d.inputHop(), 1, 48000.0f, 1500.0f, 8000.0f, 0.0f, 0.0f);
    feed(fw, in, 1);
    fw.stop();
    ASSERT_GT(route.samples.size(), 30u * 4 * d.inputHop());
    const int from = 8 * 4 * d.inputHop();
    const int to = 30 * 4 * d.inputHop();
    EXPECT_NEAR(amplitudeAt(route.samples, 1, from, to, 1500.0, 192000.0), 8000.0, 40.0);
    // Between the original samples the interpolation follows the sine, not steps.
    double worst = 0;
    const double a = amplitudeAt(route.samples, 1, from, to, 1500.0, 192000.0);
    for (int i = from + 1; i < to; ++i) {
        const double slope = std::abs(route.samples[i] - route.samples[i - 1]);
        worst = std::max(worst, slope);
    }
    EXPECT_LT(worst, 1.1 * a * 2 * M_PI * 1500.0 / 192000.0);
}

TEST(OutputStageTest, TheTiltCorrectionReplacesTheOutputRateBlockFromItsThirdBlockOn) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PassThroughChain chain;
    Route0 route;
    const BlockDescriptor d = descriptor(11, 1024, 48000.0f, 1, 1, 0, 1);
    Framework fw;
    prepare(fw, d, 3, &chain, &route);
    fw.createOutputBlocks();
    fw.tiltSwitch = true;
    fw.tiltValues[0] = 50.0f; // corner 3,183 Hz
    ASSERT_TRUE(fw.init());
    ASSERT_NE(fw.calibration, nullptr);
    const auto in = tones(60 * d.inputHop(), 1, 48000.0f, 5000.0f, 8000.0f, 0.0f, 0.0f);
    feed(fw, in, 1);
    fw.stop();
    ASSERT_GT(route.samples.size(), 50u * d.inputHop());
    const int from = 20 * d.inputHop(), to = 50 * d.inputHop();
    // 5 kHz through the inverse of a 50 us RC: sqrt(1 + (2 pi 5000 50e-6)^2) = 1.862.
    const double boost = std::sqrt(1.0 + std::pow(2 * M_PI * 5000.0 * 50e-6, 2));
    EXPECT_NEAR(frameworktest::amplitudeAt(route.samples, 1, from, to, 5000.0, 48000.0),
                8000.0 * boost, 8000.0 * boost * 0.02);
    // The first two blocks still carry the plain output.
    const int h = d.inputHop();
    EXPECT_NEAR(frameworktest::amplitudeAt(route.samples, 1, h, 2 * h, 5000.0, 48000.0), 8000.0,
                200.0);
}

TEST(OutputStageTest, TheOutputRateBlockFeedsItsSinksTheRfAnalyserAndTheLoudnessMeter) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PassThroughChain chain;
    Route0 route;
    auto rings = std::make_unique<OldSamplesSet>();
    const BlockDescriptor d = descriptor(11, 1024, 48000.0f, 1, 4, 0, 1);
    Framework fw;
    prepare(fw, d, 1, &chain, &route);
    fw.pastRings = rings.get();
    fw.rfSwitch = true;
    fw.loudnessSwitch = true;
    ASSERT_TRUE(fw.init());
    const auto in = tones(40 * d.inputHop(), 1, 48000.0f, 1000.0f, 8000.0f, 0.0f, 0.0f);
    feed(fw, in, 1);
    fw.stop();
    // Output-rate sink (four times the rate), composite sink and input-rate ring.
    const int total = static_cast<int>(route.samples.size());
    // Slots 10 and 16 interpolate: 896 values for every 224 new samples.
    const int interpolated = total / 224 * 896;
    EXPECT_EQ(rings->rings[10]->writeIndex, interpolated % rings->rings[10]->length());
    EXPECT_EQ(rings->rings[16]->writeIndex, interpolated % rings->rings[16]->length());
    EXPECT_EQ(rings->rings[12]->writeIndex, (total / 4) % rings->rings[12]->length());
    EXPECT_GT(rings->rf[0]->analysisCount(), 0);
    EXPECT_GT(fw.loudness->levelAverage(0), 0.0f);
}

TEST(OutputStageTest, TheTransmitterCalibrationScalesTheOutputRateBlock) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PassThroughChain chain;
    Route0 route;
    const BlockDescriptor d = descriptor(11, 1024, 48000.0f, 1, 1, 0, 1);
    Framework fw;
    prepare(fw, d, 1, &chain, &route);
    fw.createOutputBlocks();
    for (float& v : fw.calibration->staged().volume)
        v = 0.5f;
    fw.calibration->publish();
    fw.calibrationSwitch = true;
    ASSERT_TRUE(fw.init());
    const auto in = tones(40 * d.inputHop(), 1, 48000.0f, 3000.0f, 8000.0f, 0.0f, 0.0f);
    feed(fw, in, 1);
    fw.stop();
    const int from = 10 * d.inputHop(), to = 35 * d.inputHop();
    EXPECT_NEAR(frameworktest::amplitudeAt(route.samples, 1, from, to, 3000.0, 48000.0), 4000.0,
                40.0);
}

TEST(OutputStageTest, TheCalibrationCurveInterpolatesBetweenItsPointsAndAppliesTheTestModes) {
    const int order = 12;
    const float rate = 192000.0f; // 46.875 Hz a bin
    std::vector<float> spectrum(4098);
    auto flat = [&] {
        for (int b = 0; b <= 2048; ++b) {
            spectrum[2 * b] = 1.0f;
            spectrum[2 * b + 1] = 0.0f;
        }
    };
    CalibrateSettings cs;
    flat();
    applyCalibrationCurve(spectrum.data(), order, rate, cs);
    EXPECT_FLOAT_EQ(spectrum[2 * 100], 1.0f);
    EXPECT_EQ(spectrum[2 * 2048], 0.0f); // the Nyquist bin is cleared
    // Volume 0.5 and a quarter turn (0.5 pi) at 10,240 Hz (point 10): bin 218.45.
    cs.volume[9] = 0.5f;
    cs.phase[9] = 0.5f;
    flat();
    applyCalibrationCurve(spectrum.data(), order, rate, cs);
    const int at = static_cast<int>(10240.0f * 4096 / rate); // the point's own bin
    EXPECT_NEAR(std::hypot(spectrum[2 * at], spectrum[2 * at + 1]), 0.5, 0.02);
    EXPECT_LT(spectrum[2 * at + 1], -0.4f); // cos - i sin: a lagging quarter turn
    // Halfway to the next point (19 kHz) the volume is halfway back to 1.
    const int mid = static_cast<int>((10240.0f + 19000.0f) / 2 * 4096 / rate);
    EXPECT_NEAR(std::hypot(spectrum[2 * mid], spectrum[2 * mid + 1]), 0.75, 0.02);

    // Mode 5 (upper sideband test): 28 kHz (point 13) silent, 43 kHz (point 16) doubled.
    CalibrateSettings upper;
    upper.mode = 5;
    flat();
    applyCalibrationCurve(spectrum.data(), order, rate, upper);
    EXPECT_NEAR(spectrum[2 * static_cast<int>(28000.0f * 4096 / rate)], 0.0f, 1e-5);
    EXPECT_NEAR(spectrum[2 * static_cast<int>(48000.0f * 4096 / rate)], 2.0f, 1e-5);
    // Mode -1 with test frequency -2 acts as mode 4 (lower sideband test).
    CalibrateSettings lower;
    lower.mode = -1;
    lower.testFrequencyIndex = -2;
    flat();
    applyCalibrationCurve(spectrum.data(), order, rate, lower);
    EXPECT_NEAR(spectrum[2 * static_cast<int>(28000.0f * 4096 / rate)], 2.0f, 1e-5);
    EXPECT_NEAR(spectrum[2 * static_cast<int>(48000.0f * 4096 / rate)], 0.0f, 1e-5);
}

/// Makes the DFT set-ups as the planning thread does, except that making
/// one of `failing` points fails for want of memory.
// The windows, scales and gains of the conversions have four- and eight-lane
// forms; every geometry gives the plain path's floats on them, in the
// collected blocks and in the output-rate route (tilt correction and
// transmitter calibration included).
TEST(OutputStageTest, TheVectorPathsGiveThePlainConversionsBitForBit) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    const struct Case {
        const char* name;
        int order, overlap;
        float rate;
        int decimation, outputFactor, blockFrames, channels;
        bool tilt, calibration;
        float gain;
    } cases[] = {
        {"192k_interpolated_gain", 12, 2048, 192000.0f, 4, 4, 0, 2, false, false, 0.9f},
        {"44k1_reduced", 12, 2048, 44100.0f, 1, 1, 4704, 2, false, false, 1.0f},
        {"88k2_reduced_padded", 12, 2048, 88200.0f, 2, 1, 4704, 1, false, false, 1.0f},
        {"48k_tilt_calibration_gain", 11, 1024, 48000.0f, 1, 1, 0, 2, true, true, 0.5f},
    };
    const std::uint8_t savedVector = vectorPathsEnabled.load();
    const std::uint8_t savedAvx2 = avx2PathsEnabled.load();
    const int paths = platform::probeCpu().avx2 ? 3 : 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> plainOut, plainRoute;
        for (int path = 0; path < paths; ++path) {
            SCOPED_TRACE(path);
            vectorPathsEnabled.store(path >= 1 ? 1 : 0);
            avx2PathsEnabled.store(path == 2 ? 1 : 0);
            PassThroughChain chain;
            Route0 route;
            PlannedFramework planned;
            Framework& fw = planned.fw;
            const BlockDescriptor d = descriptor(c.order, c.overlap, c.rate, c.decimation,
                                                 c.outputFactor, c.blockFrames, c.channels);
            prepare(fw, d, 1, &chain, &route);
            if (c.tilt || c.calibration)
                fw.createOutputBlocks();
            if (c.tilt) {
                fw.tiltSwitch = true;
                fw.tiltValues[0] = 50.0f;
            }
            if (c.calibration) {
                for (int k = 0; k < 19; ++k)
                    fw.calibration->staged().volume[k] = 0.5f + 0.03f * static_cast<float>(k);
                fw.calibration->publish();
                fw.calibrationSwitch = true;
            }
            fw.multiplexInjectionGain = c.gain;
            ASSERT_TRUE(fw.init());
            const auto out = feed(fw, testSignal(20 * d.inputHop(), c.channels, 11), c.channels);
            fw.stop();
            if (path == 0) {
                plainOut = out;
                plainRoute = route.samples;
                ASSERT_GT(plainRoute.size(), 5u * static_cast<std::size_t>(d.inputHop()));
                ASSERT_GT(*std::max_element(plainOut.begin(), plainOut.end()), 100.0f);
                ASSERT_GT(*std::max_element(plainRoute.begin(), plainRoute.end()), 100.0f);
                continue;
            }
            ASSERT_EQ(route.samples.size(), plainRoute.size());
            for (std::size_t i = 0; i < plainOut.size(); ++i)
                ASSERT_EQ(out[i], plainOut[i]) << "collected sample " << i;
            for (std::size_t i = 0; i < plainRoute.size(); ++i)
                ASSERT_EQ(route.samples[i], plainRoute[i]) << "route sample " << i;
        }
    }
    vectorPathsEnabled.store(savedVector);
    avx2PathsEnabled.store(savedAvx2);
}

/// A converter's input side without a framework: a source frame of
/// `length` samples at `rate` into the 4,096-sample internal frame at
/// 38.4 kHz, with the thread's FFT work set and scratch pool.
struct InputConversionRig {
    InputConversionRig(int length, float rate) {
        ready = pool && buffers.allocate() && internalWindows.init(false);
        source.pool = target.pool = pool;
        source.frameWindows = &inWindows;
        target.windows = &internalWindows;
        source.configure(12, length, length / 2, 0, 1.0f, rate);
        target.setGeometry(12, 4096, 2048, 1.0f, 38400.0f);
        internalWindows.rebuild(target, 0);
    }
    ~InputConversionRig() {
        buffers.release();
        ScratchPool::destroy(pool);
    }
    ScratchPool* pool = ScratchPool::create();
    FftBuffers buffers;
    FrameWindows inWindows{6272};
    OverlapWindows internalWindows;
    OverlapFrame source, target;
    bool ready = false;
};

// The same on an input frame whose length is no multiple of the lanes: the
// window's last samples take the narrower forms and the plain loop.
TEST(OutputStageTest, AnInputFrameOfAnyLengthIsWindowedAndScaledBitForBitOnTheVectorPaths) {
    ASSERT_TRUE(platform::initFftSpecs());
    constexpr int kLength = 4698; // 16 x 293 + 10
    InputConversionRig rig(kLength, 44040.0f);
    ASSERT_TRUE(rig.ready);
    const OverlapFrame& source = rig.source;
    DftPlans plans;
    plans.request(kLength);
    ASSERT_TRUE(plans.settle(std::chrono::seconds(5)));
    ASSERT_NE(source.analysisWindow(), nullptr);

    const std::vector<float> signal = testSignal(2 * 25088, 1, 5);
    const std::uint8_t savedVector = vectorPathsEnabled.load();
    const std::uint8_t savedAvx2 = avx2PathsEnabled.load();
    const int paths = platform::probeCpu().avx2 ? 3 : 2;
    std::vector<float> plainInput, plainOutput;
    for (int path = 0; path < paths; ++path) {
        SCOPED_TRACE(path);
        vectorPathsEnabled.store(path >= 1 ? 1 : 0);
        avx2PathsEnabled.store(path == 2 ? 1 : 0);
        auto block = std::make_unique<DownsampleBlock>();
        block->bindBuffers(&rig.buffers, &plans);
        std::vector<float> input = signal, output(2 * 4224, 5.0f);
        block->convertInput(source, kLength, rig.target, input.data(), 2, output.data());
        ASSERT_TRUE(block->hasDft());
        block.reset();
        if (path == 0) {
            plainInput = input;
            plainOutput = output;
            ASSERT_NE(plainInput[kLength - 3], signal[kLength - 3]); // windowed
            ASSERT_GT(*std::max_element(plainOutput.begin(), plainOutput.end()), 100.0f);
            continue;
        }
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(input[i], plainInput[i]) << "windowed input " << i;
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ(output[i], plainOutput[i]) << "converted " << i;
    }
    vectorPathsEnabled.store(savedVector);
    avx2PathsEnabled.store(savedAvx2);
}

// Interpolated with nothing between it and the synthesis window, the frame
// gets the inverse transform's scale, the window and the overlap-add's scale
// in one pass: the floats of the separate passes that run when a tilt
// correction is switched on (here with no filter to run), over changes of the
// target order and of the gain.
TEST(OutputStageTest, TheOneScalePassOfAnInterpolationGivesTheSeparatePassesFloats) {
    ASSERT_TRUE(platform::initFftSpecs());
    auto* pool = ScratchPool::create();
    FftBuffers buffers;
    ASSERT_TRUE(buffers.allocate());
    OverlapWindows internalWindows;
    ASSERT_TRUE(internalWindows.init(false));
    FrameWindows processingWindows(4096), targetWindows(16384);
    OverlapFrame internal, processing, target;
    internal.pool = processing.pool = target.pool = pool;
    internal.windows = &internalWindows;
    processing.frameWindows = &processingWindows;
    target.frameWindows = &targetWindows;
    internal.setGeometry(12, 4096, 2048, 1.0f, 48000.0f);
    internalWindows.rebuild(internal, 0);
    processing.configure(12, 4096, 2048, 0, 1.0f, 48000.0f);

    std::vector<float> input(2 * kPlaneStride);
    const std::vector<float> signal = testSignal(4096, 2, 9);
    for (int i = 0; i < 4096; ++i) {
        input[i] = signal[2 * i];
        input[kPlaneStride + i] = signal[2 * i + 1];
    }
    std::vector<float> second(2 * kPartStride);
    OutputStageOptions separate;
    separate.tiltOn = true; // no filter has an RC above 0
    separate.secondOutput = second.data();
    DownsampleBlock fused, passes;
    fused.bindBuffers(&buffers, nullptr);
    passes.bindBuffers(&buffers, nullptr);
    const struct {
        int order;
        float gain;
    } steps[] = {{14, 1.0f}, {14, 1.0f}, {13, 0.7f}, {14, 0.7f}, {13, 1.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "order " << step.order << " gain " << step.gain);
        const int n = 1 << step.order;
        target.configure(step.order, n, n / 2, 0, 1.0f, 48000.0f * static_cast<float>(n / 4096));
        ASSERT_NE(target.synthesisWindow(), nullptr);
        std::vector<float> one(2 * kPartStride, 3.0f), two(2 * kPartStride, 3.0f);
        fused.processOutput(internal, processing, target, target, input.data(), step.gain,
                            one.data(), 2);
        passes.processOutput(internal, processing, target, target, input.data(), step.gain,
                             two.data(), 2, &separate);
        ASSERT_GT(*std::max_element(two.begin(), two.end()), 100.0f);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(one[c * kPartStride + i], two[c * kPartStride + i]) << c << " " << i;
        }
    }
    buffers.release();
    ScratchPool::destroy(pool);
}

int failing = 0;
platform::RealDft* failingMaker(int length) {
    if (length == failing)
        platform::failNextAllocations(1);
    return new (std::nothrow) platform::RealDft(length);
}

TEST(OutputStageTest, AFailedDftSetUpSkipsTheTransformAndIsNotRetriedForTheSameLength) {
    ASSERT_TRUE(platform::initFftSpecs());
    InputConversionRig rig(4704, 44100.0f);
    ASSERT_TRUE(rig.ready);
    OverlapFrame& source = rig.source;
    const OverlapFrame& target = rig.target;
    failing = 4704;
    DftPlans plans(failingMaker);
    auto block = std::make_unique<DownsampleBlock>();
    block->bindBuffers(&rig.buffers, &plans);

    std::vector<float> input(2 * 25088, 1000.0f), output(2 * 4224, 5.0f);
    plans.request(4704);
    ASSERT_TRUE(plans.settle(std::chrono::seconds(5)));
    EXPECT_TRUE(plans.failed(4704));
    setLastErrorText("");
    block->convertInput(source, 4704, target, input.data(), 1, output.data());
    EXPECT_EQ(lastErrorText(), "ippsDFTInitAlloc_R_32f failed, unable to proceed.");
    EXPECT_FALSE(block->hasDft());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(output[i], 0.0f) << i; // silence, not garbage

    setLastErrorText("");
    block->convertInput(source, 4704, target, input.data(), 1, output.data());
    ASSERT_TRUE(plans.settle(std::chrono::seconds(5)));
    EXPECT_EQ(lastErrorText(), ""); // the same length is not tried again
    EXPECT_FALSE(block->hasDft());
    EXPECT_TRUE(plans.failed(4704));

    // A new length gets a set-up of its own: silence while the planning
    // thread makes it, the conversion once it is there.
    source.configure(12, 4800, 2400, 0, 1.0f, 45000.0f);
    std::fill(input.begin(), input.end(), 1000.0f);
    block->convertInput(source, 4800, target, input.data(), 1, output.data());
    ASSERT_TRUE(plans.settle(std::chrono::seconds(5)));
    std::fill(input.begin(), input.end(), 1000.0f);
    block->convertInput(source, 4800, target, input.data(), 1, output.data());
    EXPECT_TRUE(block->hasDft());
    EXPECT_NE(output[2048], 0.0f);
    EXPECT_EQ(lastErrorText(), "");
    block.reset(); // gives its set-up back before the plans go
}

// A chain thread that meets a new rate allocates nothing: the framework asks
// for the new geometry's DFT set-ups as it latches it, the planning thread
// makes them, and the converters take them up. The chain runs on the
// submitting thread here (no chain threads), so the count covers it; once
// the first blocks are past, the output is the tone with the new geometry's
// delay.
TEST(OutputStageTest, ARateChangeAllocatesNothingOnTheChainThread) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    PassThroughChain chain;
    PlannedFramework planned;
    Framework& fw = planned.fw;
    // Both with the internal rate reduced to 38.4 kHz: 4,704 points at
    // 44.1 kHz, then 5,120 at 48 kHz and 9,408 at 88.2 kHz.
    const BlockDescriptor before = descriptor(12, 2048, 44100.0f, 1, 1, 4704, 1);
    prepare(fw, before, 0, &chain);
    ASSERT_TRUE(fw.init());
    feed(fw, tones(12 * before.inputHop(), 1, 44100.0f, 1000.0f, 8000.0f, 0.0f, 0.0f), 1);
    const struct {
        float rate;
        int decimation, blockFrames;
    } changes[] = {{48000.0f, 1, 5120}, {88200.0f, 2, 4704}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.rate);
        const BlockDescriptor after =
            descriptor(12, 2048, change.rate, change.decimation, 1, change.blockFrames, 1);
        ASSERT_TRUE(after.fitsBuffers());
        const int frames = 16 * after.inputHop();
        const auto in = tones(frames, 1, change.rate, 1000.0f, 8000.0f, 0.0f, 0.0f);
        std::vector<float> out(in.size());
        const auto submit = [&](int from, int to) {
            for (int f = from; f < to; ++f) {
                float frame[2] = {in[f], 0.0f}, extra[2] = {0.0f, 0.0f};
                fw.submitFrame(frame, extra);
                out[f] = frame[0];
            }
        };
        fw.pendingDescriptor = after; // as the instance publishes a new geometry
        std::size_t allocations =
            testsupport::allocationsIn([&] { submit(0, 3 * after.inputHop()); });
        // The test waits for the planning thread; the chain never does.
        ASSERT_TRUE(planned.plans.settle(std::chrono::seconds(5)));
        allocations += testsupport::allocationsIn([&] { submit(3 * after.inputHop(), frames); });
        EXPECT_EQ(allocations, 0u);
        // The new geometry's delay: its blocks went through the new set-ups.
        const int delay = expectedDelay(after, 0);
        float err = 0.0f;
        for (int f = frames - 6 * after.inputHop(); f < frames; ++f)
            err = std::max(err, std::abs(out[f] - in[f - delay]));
        EXPECT_LT(err, 120.0f);
    }
    fw.stop();
}

TEST(OrderSlotsTest, APredecessorThatNeverMovesIsTakenAsFailedAfterTheTimeOut) {
    OrderSlots slots(8);
    slots.timeout = std::chrono::milliseconds(30);
    slots.reset();
    EXPECT_EQ(slots.progress(7), 99);
    // Block in slot 0 passes every point at once (its predecessor is "finished").
    slots.beginBlock(0, 0);
    EXPECT_TRUE(slots.passOrderPoint(0, 14));
    // Block in slot 1 waits for slot 0 to reach 15, which never happens.
    slots.beginBlock(1, 1);
    const auto failuresBefore = errorCount.load();
    EXPECT_FALSE(slots.passOrderPoint(1, 14));
    EXPECT_EQ(slots.timeouts, 1u);
    EXPECT_EQ(slots.progress(0), 99);
    EXPECT_EQ(slots.progress(1), 14);
    EXPECT_EQ(errorCount.load() - failuresBefore, 1u);
    // Slot 0's later progress does not block slot 1 any more than the rule says.
    EXPECT_TRUE(slots.passOrderPoint(1, 20));
}

TEST(OrderSlotsTest, PointsWaitForThePreviousBlockAndReleaseAllFreesWaiters) {
    OrderSlots slots(4);
    slots.reset();
    slots.beginBlock(0, 0);
    slots.beginBlock(1, 1);
    std::atomic<bool> passed{false};
    std::thread second([&] {
        slots.passOrderPoint(1, 20);
        passed = true;
    });
    slots.passOrderPoint(0, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed); // slot 0 is at 20, slot 1 needs 21
    slots.passOrderPoint(0, 21);
    second.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(slots.previous(0), 3);

    slots.beginBlock(2, 2);
    std::thread third([&] { slots.passOrderPoint(2, 50); });
    slots.releaseAll();
    third.join();
    EXPECT_EQ(slots.timeouts, 0u);
}

// Chain threads that run blocks handed over round-robin, as the framework
// hands them, through a run of order points with long and short sections:
// every section sees the blocks one at a time and in block order, and no wait
// runs into the time-out (a waiter that slept through its predecessor's
// progress, woken by nobody, would).
TEST(OrderSlotsTest, BlocksOnSeveralThreadsPassEverySectionInOrderWithoutATimeOut) {
    constexpr int kThreads = 5;
    constexpr int kBlocks = 600;
    constexpr int kPoints[] = {4, 6, 8, 10, 12, 14};
    OrderSlots slots(8);
    slots.reset();
    struct Lane {
        platform::Semaphore wake{0};
        platform::Semaphore free{1};
        int block = -1;
    };
    Lane lanes[kThreads];
    std::atomic<int> next[std::size(kPoints)] = {};
    std::atomic<int> outOfOrder{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Lane& lane = lanes[t];
            while (lane.wake.waitFor(std::chrono::seconds(5)) && !stop) {
                const int b = lane.block;
                const int slot = b % 8;
                slots.beginBlock(t, slot);
                for (std::size_t p = 0; p < std::size(kPoints); ++p) {
                    slots.passOrderPoint(t, kPoints[p]);
                    if (next[p].load() != b)
                        ++outOfOrder;
                    // Sections of different lengths, so that threads catch up
                    // on each other and wait.
                    if ((b + static_cast<int>(p)) % 3 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(50 * (b % 4)));
                    next[p].store(b + 1);
                }
                slots.finishBlock(slot);
                // Free only now: at most one block per thread is in flight,
                // as the framework's wait for the collect keeps it, so no
                // slot is opened again while its block still runs.
                lane.free.signal();
            }
        });
    }
    for (int b = 0; b < kBlocks; ++b) {
        Lane& lane = lanes[b % kThreads];
        ASSERT_TRUE(lane.free.waitFor(std::chrono::seconds(5)));
        lane.block = b;
        slots.openBlock(b % 8);
        lane.wake.signal();
    }
    for (Lane& lane : lanes)
        ASSERT_TRUE(lane.free.waitFor(std::chrono::seconds(5)));
    stop = true;
    for (Lane& lane : lanes)
        lane.wake.signal();
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(slots.timeouts, 0u);
    for (const auto& n : next)
        EXPECT_EQ(n.load(), kBlocks);
}

} // namespace
