// The displays of a parameter set built over a processing instance read the
// instance's own records: its meter histories, its rings of past samples and
// the route status texts of its sound-card record.
#include "params/InstanceDisplaySources.h"

#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/DisplayHistories.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "params/MeterParams.h"
#include "params/ParSet.h"
#include "params/WaveParams.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kInputWave = 2612;   // PARAM_INPUT_WAVE
constexpr int kCpuActual = 10665;  // ID_CPU_ACTUAL
constexpr int kCpuThread0 = 11046; // ID_CPU_ACTUAL_INTERNAL_THREAD_0
constexpr int kScInput = 10281;    // ID_Sc_Input

class InstanceDisplaySourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    testsupport::TempDir home;
    testsupport::ScopedWorkingDirectory cwd{home.path()};
    std::unique_ptr<Common> common =
        std::make_unique<Common>(nullptr, false, home.path().string().c_str());
};

TEST_F(InstanceDisplaySourcesTest, TheDisplaysShowWhatTheInstanceProcessed) {
    ParSet set(common.get(), nullptr);
    common->fftOrderSetting = 9;
    common->pendingThreadCounts = 2;
    common->applyInstanceSettings();
    std::vector<float> block(2 * 48000);
    for (int i = 0; i < 48000; ++i)
        block[2 * i] = block[2 * i + 1] = 8000.0f * std::sin(0.05f * static_cast<float>(i));
    const std::vector<float> in = block;
    common->processInterleaved(block.data(), true, 48000, nullptr, 48000.0f);
    common->mainFramework->stop();

    // The input wave reads the input ring from where the view was restarted
    // (the collect's aligned start), one trigger margin of 256 behind.
    auto* wave = dynamic_cast<PWave*>(set.param(kInputWave));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->source, nullptr);
    common->setOldSamplesValue(0);
    const int start = wave->source->writePosition(0);
    ASSERT_GT(start, 1000);
    std::vector<float> trace(256, -1.0f);
    int shift = 0;
    wave->readSamples(0, trace.data(), nullptr, 256, &shift, 0);
    for (int i = 0; i < 256; i += 17)
        ASSERT_NEAR(trace[i], in[2 * (start - 512 + i)], 0.01f) << i;

    // The load meters show their histories' newest entries, thread k its own.
    auto* total = dynamic_cast<PDisplayOne*>(set.param(kCpuActual));
    ASSERT_NE(total, nullptr);
    MeterHistory& history = common->histories->meters[DisplayHistories::kCpuActual];
    ASSERT_EQ(total->source, &history);
    EXPECT_GT(history.writeIndex.load(), 0);
    // The first read folds every entry since the start; the next reads the newest.
    total->updateDisplay(0, 0.0f);
    total->updateDisplay(0, 0.0f);
    float a, g, bl, bg, m;
    total->getMeterLevels(0, &a, &g, &bl, &bg, &m);
    EXPECT_EQ(a, history.newest(0));
    EXPECT_EQ(g, history.newest(1));
    for (int k = 0; k < 7; ++k) {
        auto* thread = dynamic_cast<PDisplayOne*>(set.param(kCpuThread0 + k));
        ASSERT_NE(thread, nullptr) << k;
        EXPECT_EQ(thread->source, &common->histories->meters[DisplayHistories::kCpuThread0 + k])
            << k;
        EXPECT_EQ(thread->textSource, nullptr) << k;
    }
}

TEST_F(InstanceDisplaySourcesTest, ABufferMeterShowsItsRoutesStatusText) {
    ParSet set(common.get(), nullptr);
    auto* meter = dynamic_cast<PDisplayOne*>(set.param(kScInput));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->source, &common->histories->meters[DisplayHistories::kScInput]);
    char text[128];
    meter->updateDisplay(3, 0.0f);
    EXPECT_FALSE(meter->copyExtraText(text));
    common->io->restartedOverflow[2] = true; // the main input's route
    meter->updateDisplay(3, 0.0f);
    ASSERT_TRUE(meter->copyExtraText(text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER OVERFLOW");
    common->io->restartedOverflow[2] = false;
    meter->updateDisplay(3, 0.0f);
    EXPECT_FALSE(meter->hasExtraText());

    InstanceDisplaySources sources(common.get());
    for (const int outside : {-1, InstanceIo::kCodes})
        EXPECT_FALSE(sources.routeStatus()->routeStatusText(outside, text)) << outside;
    EXPECT_EQ(sources.meter(DisplayHistories::kMeters), nullptr);
    EXPECT_EQ(sources.setRing(OldSamplesSet::kSetRings), nullptr);
    EXPECT_EQ(sources.holderRing(5), nullptr); // a holder slot the set leaves empty
}

TEST_F(InstanceDisplaySourcesTest, AzimuthAndRotatorPagesReadTheirBlocks) {
    InstanceDisplaySources sources(common.get());
    ASSERT_NE(sources.azimuth(), nullptr);
    ASSERT_NE(sources.phaseRotator(), nullptr);
    // A point the phase-issues block pushed shows once, scaled by its limit.
    Stereo& issues = *common->mainChain->stereo;
    issues.history.push(0.002f, true, 0.001f);
    issues.history.maxSlope.set(0.004f);
    EXPECT_TRUE(sources.azimuth()->takeNewPoints());
    EXPECT_FALSE(sources.azimuth()->takeNewPoints());
    EXPECT_EQ(sources.azimuth()->pointFlag(0), 1);
    EXPECT_FLOAT_EQ(sources.azimuth()->pointX(0) / sources.azimuth()->normaliser(), 0.5f);
    EXPECT_FLOAT_EQ(sources.azimuth()->pointY(0) / sources.azimuth()->normaliser(), 0.25f);
    EXPECT_EQ(sources.azimuth()->pointY(1), AzimuthHistory::kNoPoint);
    EXPECT_EQ(sources.azimuth()->displayRange(), 60.0f);
    // The rotator curve: 2,048 bins of the instance's rotator settings.
    std::int32_t count = 0;
    const float* curve = sources.phaseRotator()->computeResponse(count);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(count, 2048);
    EXPECT_TRUE(sources.phaseRotator()->takeResultChanged());
    sources.phaseRotator()->updateCoefficients();
    EXPECT_FALSE(sources.phaseRotator()->takeResultChanged());
    common->processingSettings->phaseRotation.rotations = 2.0f;
    sources.phaseRotator()->updateCoefficients();
    EXPECT_TRUE(sources.phaseRotator()->takeResultChanged());
}

TEST_F(InstanceDisplaySourcesTest, WithoutAnInstanceTheDisplaysHaveNoSources) {
    ParSet set(nullptr, nullptr);
    EXPECT_EQ(dynamic_cast<PWave*>(set.param(kInputWave))->source, nullptr);
    EXPECT_EQ(dynamic_cast<PDisplayOne*>(set.param(kScInput))->source, nullptr);
    EXPECT_EQ(dynamic_cast<PDisplayOne*>(set.param(kScInput))->textSource, nullptr);
}

TEST_F(InstanceDisplaySourcesTest, AReaderKeepsTheStorageItReadsUntilItEnds) {
    OldSamples& ring = *common->oldSamples->rings[0];
    OldSamplesRing source(ring);
    const int before = ring.length();
    for (int i = 0; i < before + 10; ++i)
        ring.write(static_cast<float>(i));
    EXPECT_EQ(source.takeWrittenSinceCheck(), before + 10); // a whole wrap counts
    EXPECT_EQ(source.takeWrittenSinceCheck(), 0);

    source.requestLength(before + 5000);
    source.requestLength(10); // never lowers the request
    EXPECT_EQ(ring.requestedLength.load(), before + 5000);

    source.beginRead(4);
    ring.grow(before + 5000);
    EXPECT_FALSE(ring.releaseOld()); // view 4 still holds the old storage
    EXPECT_EQ(source.length(), before);
    source.endRead(4);
    EXPECT_TRUE(ring.releaseOld());
    EXPECT_EQ(source.length(), before + 5000 + OldSamples::kSpare);
}

} // namespace
