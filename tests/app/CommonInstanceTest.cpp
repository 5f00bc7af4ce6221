// The processing instance as the application core reads it: the UECP
// servers the network-services configuration starts, the FM analyser's
// decoding, displays and tilt, and the RDS synchroniser.
#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/RdsTextAdapter.h"
#include "params/DisplayParams.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"

#include "app/BlockEntry.h"
#include "app/Lumivox.h"

#include "app/LowpassStreamFilter.h"
#include "audio_io/InstanceIo.h"
#include "app/MultiplexDecoder.h"
#include "engine/Common.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/RdsSynchroniser.h"
#include "params/InstanceDisplaySources.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"
#include "support/RdsMultiplex.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedHome;

TEST(CommonInstanceTest, TheUecpServersComeFromTheInstancesRecord) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    ScopedHome home(dir.path().string());
    CommonInstance instance(InstanceSetup{}, false, false);
    ASSERT_TRUE(instance.valid());
    for (int i = 0; i < 4; ++i) {
        const UecpServerSettings s = instance.uecpServer(i);
        EXPECT_FALSE(s.enabled) << i;
        EXPECT_EQ(s.port, 4001) << i;
    }
    UecpSettingsRecord::Server& server = instance.common()->uecpSettings->servers[2];
    server.enabled = true;
    server.port = 5002;
    server.udp = true;
    const UecpServerSettings third = instance.uecpServer(2);
    EXPECT_TRUE(third.enabled);
    EXPECT_EQ(third.port, 5002);
    EXPECT_TRUE(third.udp);
    for (const int outside : {-1, 4}) {
        const UecpServerSettings s = instance.uecpServer(outside);
        EXPECT_FALSE(s.enabled);
        EXPECT_EQ(s.port, 0);
    }
    EXPECT_EQ(std::string(instance.settingsFilePath()), dir.path().string() + "/.lumivox.rc");
}

/// An instance built in a temporary home folder.
class CommonInstanceRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    ScopedHome home{dir.path().string()};
    CommonInstance instance{InstanceSetup{}, false, false};
    Common& common = *instance.common();
};

// The RDS display of the FM page reads the instance's own encoder.
TEST_F(CommonInstanceRig, TheRdsDisplayShowsTheInstancesEncoder) {
    ASSERT_NE(common.rds, nullptr);
    Model model;
    ParSetAccess access(instance, model);
    auto* display = dynamic_cast<PRds*>(access.parSet()->param(OUTPUT_FM_RDS_BOTH));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->encoder, nullptr);
    // The encoder's own texts: the built-in PS fallback, nothing on air yet.
    EXPECT_EQ(std::string(display->encoder->fallbackText(false, 1)), " KORVAN ");
    EXPECT_EQ(display->encoder->currentIndex(0), RdsTextAdapter(common.rds).currentIndex(0));
}

// A first start without a settings file: the declipper and Natural Dynamics
// go off, the bass clipper on at a drive of 1.26, the simple clipper's drive 0.7.
TEST_F(CommonInstanceRig, TheFirstStartSettingsSwitchTheBassClipperOn) {
    ProcessingSettings& s = *common.processingSettings;
    ASSERT_EQ(s.bassClipper.enabled, 0);
    instance.applyFirstStartSettings();
    EXPECT_EQ(s.bassClipper.enabled, 1);
    EXPECT_FLOAT_EQ(s.bassClipper.drive, 1.26f);
    EXPECT_EQ(s.declipper.enabled, 0);
    EXPECT_FALSE(s.ndMultiband.enabled);
    EXPECT_FLOAT_EQ(s.finalClipper.preAmp, 0.7f); // the simple clipper's drive at 70 %
}

// The first start sets up a stereo FM multiplex; in HVD mode, where the FM
// route is the one output, it switches the transmitter on as well.
TEST_F(CommonInstanceRig, TheFirstStartSwitchesTheFmTransmitterOnInHvdModeOnly) {
    for (const bool hvd : {false, true}) {
        SCOPED_TRACE(hvd ? "HVD mode" : "normal mode");
        CommonInstance fresh{InstanceSetup{}, false, hvd};
        Common& c = *fresh.common();
        ASSERT_FALSE(c.fmPathActive.load());
        ASSERT_FALSE(c.stereoEncoding.load());
        fresh.applyFirstStartSettings();
        EXPECT_EQ(c.fmPathActive.load(), hvd);
        EXPECT_TRUE(c.stereoEncoding.load());
        EXPECT_FALSE(c.rdsEncoding.load());
    }
}

// The publish hands the input settings of the I/O block to the sound-card
// state: the gains (the balance split between the channels), the channel
// mode, the backup's silence, and each route's drift control.
TEST_F(CommonInstanceRig, ThePublishHandsTheInputSettingsToTheSoundCards) {
    InstanceIo& io = *common.io;
    SCInstanceState& st = instance.ioState();
    io.routeLevel[2] = 4.0f;  // main input gain, +12 dB
    io.inputBalance = 1.21f;  // right over left
    io.routeLevel[3] = 2.0f;  // input 2 gain
    io.inputChannelMode = 1000;
    io.backupLevel = 0.125f;
    io.backupTime = 30.0f;
    io.follow[InstanceIo::kFollowMainInput].mode = 1;
    io.follow[InstanceIo::kFollowInput2].taps = 8;
    io.follow[InstanceIo::kFollowNormalOutput].mode = 2;
    io.follow[InstanceIo::kFollowNormalOutput].targetOffset = 0.25f;
    EXPECT_EQ(st.routeControl[0].mode, 0); // nothing reaches the sound cards before the publish
    instance.applyInstanceSettings();
    EXPECT_FLOAT_EQ(st.route0Gain[0], 4.0f / 1.1f);
    EXPECT_FLOAT_EQ(st.route0Gain[1], 4.0f * 1.1f);
    EXPECT_FLOAT_EQ(st.route1Gain[0], 2.0f);
    EXPECT_FLOAT_EQ(st.route1Gain[1], 2.0f);
    EXPECT_EQ(st.channelMode, 1000);
    EXPECT_FLOAT_EQ(st.silenceLevel, 0.125f);
    EXPECT_FLOAT_EQ(st.silenceDelay, 30.0f);
    const DriftControlParams main = st.routeControl[0], second = st.routeControl[1],
                             normal = st.routeControl[2];
    EXPECT_EQ(main.mode, 1);
    EXPECT_EQ(second.taps, 8);
    EXPECT_EQ(normal.mode, 2);
    EXPECT_FLOAT_EQ(normal.targetOffset, 0.25f);
    EXPECT_FLOAT_EQ(main.gain, 1.0f); // the blend only a reset raises
}

// The preset-upgrade warning shows while a load left the instance's marker set.
TEST_F(CommonInstanceRig, ThePresetUpgradeWarningFollowsTheMarker) {
    EXPECT_EQ(instance.warningState(WarningState::PresetUpgrade), 0u);
    common.presetUpgradeMarker.store(1);
    EXPECT_EQ(instance.warningState(WarningState::PresetUpgrade), 1u);
    common.presetUpgradeMarker.store(0);
    EXPECT_EQ(instance.warningState(WarningState::PresetUpgrade), 0u);
}

// The instance hands its encoder and UECP record to the servers, whose
// defaults keep them on loopback; the configured texts return after the
// clients' changes; the RDS text folder exists.
TEST_F(CommonInstanceRig, TheUecpServersGetTheEncoderAndTheConfiguredTextsReturn) {
    ASSERT_NE(instance.rdsEncoder(), nullptr);
    ASSERT_EQ(instance.uecpStatusTable(), common.uecpSettings);
    std::string bind, whitelist;
    common.uecpSettings->copyBinding(0, bind, whitelist);
    EXPECT_EQ(bind, "127.0.0.1");
    EXPECT_EQ(whitelist, "127.0.0.1/32");
    EXPECT_FALSE(instance.uecpExtraServers());
    common.uecpSettings->restoreOnIdle = true;
    EXPECT_TRUE(instance.uecpRestoreOnIdle());
    EXPECT_TRUE(std::filesystem::is_directory(common.folders.rdsFolder));
    EXPECT_EQ(std::string(common.folders.rdsFolder), dir.path().string() + "/.lumivox.rc.rds/");

    RDS& rds = *instance.rdsEncoder();
    RdsText& ps = *rds.data->text(RdsSlot::Ps);
    EXPECT_NE(ps.script().find("LUMIVOX"), std::string::npos); // the built-in default
    rds.setPsText("STATION", false);          // as the settings set it
    rds.setPsText("FROM\\/UECP", true, true); // as a client sends it
    EXPECT_EQ(ps.script(), "FROM\\/UECP");
    instance.restoreConfiguredRds();
    EXPECT_EQ(ps.script(), "STATION");
}

/// A stereo multiplex at 192 kHz in the first channel of an interleaved
/// block (the second channel silent): a 1 kHz tone on the left only, the
/// 19 kHz pilot and the 38 kHz difference subcarrier.
std::vector<float> leftOnlyMultiplex(int frames) {
    std::vector<float> block(static_cast<std::size_t>(2 * frames), 0.0f);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (int n = 0; n < frames; ++n) {
        const double t = n / 192000.0;
        const double left = 4000.0 * std::sin(kTwoPi * 1000.0 * t);
        block[static_cast<std::size_t>(2 * n)] =
            static_cast<float>(left / 2 + left / 2 * std::sin(kTwoPi * 38000.0 * t) +
                               1500.0 * std::sin(kTwoPi * 19000.0 * t));
    }
    return block;
}

TEST_F(CommonInstanceRig, TheFmAnalyserDecodesAMultiplexAndFeedsTheInstancesDisplays) {
    float* work = static_cast<float*>(
        platform::alignedAllocZeroed(std::max<std::size_t>(platform::fftWorkSize(), 1) * sizeof(float)));
    ASSERT_NE(work, nullptr);
    MultiplexDecoder decoder;
    const float bands[6][2] = {{18000, 20000}, {18000, 20000}, {0, 16600},
                               {0, 16600},     {0, 16600},     {0, 16600}};
    for (int i = 0; i < 6; ++i)
        decoder.filters[static_cast<std::size_t>(i)] =
            LowpassStreamFilter::make(bands[i][0], bands[i][1], work);
    ASSERT_TRUE(decoder.hasFilters());

    common.fmAnalyser.on = true;
    common.fmAnalyser.demodulate = true;
    common.fmAnalyser.selectInput = 1;
    common.inputTiltOn = true;
    const FmAnalyserSettings settings = instance.fmAnalyserSettings();
    EXPECT_TRUE(settings.tiltMain);

    constexpr int kFrames = 2 * 192000;
    constexpr int kBlock = 4096;
    const std::vector<float> multiplex = leftOnlyMultiplex(kFrames);
    std::vector<float> decoded = multiplex;
    for (int start = 0; start < kFrames; start += kBlock)
        ASSERT_TRUE(decoder.run(instance, settings, decoded.data() + 2 * start,
                                std::min(kBlock, kFrames - start), 2, 192000, nullptr));

    // Over the last half second the left channel carries the tone, the right
    // next to nothing.
    double left = 0.0, right = 0.0;
    for (int n = kFrames - 96000; n < kFrames; ++n) {
        left += decoded[2 * n] * decoded[2 * n];
        right += decoded[2 * n + 1] * decoded[2 * n + 1];
    }
    left = std::sqrt(left / 96000);
    right = std::sqrt(right / 96000);
    EXPECT_NEAR(left, 4000.0 / std::sqrt(2.0), 300.0);
    EXPECT_LT(right, 0.1 * left);

    // The first input's RF analyser saw the multiplex (the second's did not),
    // and its display source hands the spectrum on.
    InstanceDisplaySources sources(&common);
    RfSpectrumSource* rf = sources.rfSpectrum(1);
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(rf->frameCounter(), 1);
    EXPECT_EQ(rf->frameCounter(), 1); // nothing new since
    float largest = 0.0f;
    for (int p = 0; p < 512; ++p)
        largest = std::max(largest, rf->spectra()[p]);
    EXPECT_GT(largest, 0.0f);
    EXPECT_EQ(sources.rfSpectrum(2)->frameCounter(), 0);

    // The multiplex ring took the samples 4x interpolated, the decoded ring
    // one left sample per frame, the tilt rings the multiplex before and
    // after the input's tilt correction.
    using namespace ringslots;
    OldSamplesSet& rings = *common.oldSamples;
    EXPECT_GT(rings.at(kAnalyserMultiplex[0])->wrapCount.load(), 0);
    EXPECT_EQ(rings.at(kAnalyserMultiplex[1])->writeIndex.load(), 0);
    OldSamples& out = *rings.at(kAnalyserDecoded[0]);
    const int length = out.length();
    EXPECT_EQ(out.writeIndex.load(), kFrames % length);
    EXPECT_FLOAT_EQ(out.valueAt((kFrames - 1) % length), decoded[2 * (kFrames - 1)]);
    OldSamples& raw = *rings.at(kInputTiltRaw);
    EXPECT_EQ(raw.writeIndex.load(), kFrames % raw.length());
    EXPECT_FLOAT_EQ(raw.valueAt((kFrames - 1) % raw.length()), multiplex[2 * (kFrames - 1)]);
    OldSamples& corrected = *rings.at(kInputTiltCorrected);
    EXPECT_EQ(corrected.writeIndex.load(), kFrames % corrected.length());
    platform::alignedFree(work);
}

// The block entry's latency readout is the instance's latency: switching the
// delossifier's pre-echo killer on (order 12) makes it 2,880 samples longer.
TEST_F(CommonInstanceRig, TheLatencyReadoutGrowsWithTheDelossifiersLookAhead) {
    Lumivox app{AppServices{}};
    app.live = &instance;
    common.fftOrderSetting = 12;
    std::vector<float> block(2 * 1024, 0.0f);
    const auto readout = [&] {
        processBlock(app, block.data(), block.data(), 1024, 2, 48000, nullptr);
        return instance.mainLatencyReadout();
    };
    const float off = readout();
    EXPECT_GE(off, 2.0f * 4096.0f);
    EXPECT_EQ(off, static_cast<float>(common.latency.load()));
    common.chainSettings->deLossifier.enabled = true;
    common.chainSettings->deLossifier.preringingKiller = true;
    common.reconfigureRequest = true;
    EXPECT_EQ(readout(), off + 2880.0f);
    EXPECT_EQ(instance.secondLatencyReadout(), 0.0f); // no low-latency chain
    EXPECT_FALSE(instance.rdsSyncRanLastBlock());
    app.live = nullptr;
}

// Moving the quality slider changes the frame overlap and with it the
// processing delay: the block entry mutes the output for one delay, as it
// does after a sample-rate change.
TEST_F(CommonInstanceRig, AQualityChangeMutesTheOutputForOneProcessingDelay) {
    Lumivox app{AppServices{}};
    app.live = &instance;
    std::vector<float> block(2 * 1024, 0.0f);
    const auto run = [&] {
        processBlock(app, block.data(), block.data(), 1024, 2, 48000, nullptr);
    };
    for (int i = 0; i < 64 && (i == 0 || app.block.muteCountdown > 0); ++i)
        run();
    ASSERT_EQ(app.block.muteCountdown, 0u);
    run();
    EXPECT_EQ(app.block.muteCountdown, 0u); // a steady setting mutes nothing

    common.overlapSetting = 1.5f;
    run();
    EXPECT_EQ(app.block.muteQuality, 1.5f);
    const std::uint32_t delay = instance.processingDelay();
    ASSERT_GT(delay, 2u * 1024u);
    EXPECT_EQ(app.block.muteCountdown, delay - 2u * 1024u);
    app.live = nullptr;
}

struct Records : RdsSyncSink {
    void appendSyncRecord(const RdsSyncRecord& r) override { records.push_back(r); }
    std::vector<RdsSyncRecord> records;
};

TEST_F(CommonInstanceRig, TheRdsSynchroniserLocksOntoTheFirstChannelOfTheBlock) {
    Records sink;
    common.rdsSyncSink = &sink;
    ASSERT_NE(common.rdsSync, nullptr);
    constexpr int kFrames = 192000;
    const std::vector<float> multiplex = testsupport::rdsMultiplex(kFrames);
    // Interleaved with a second channel the synchroniser must never read.
    std::vector<float> block(2 * kFrames);
    for (int n = 0; n < kFrames; ++n) {
        block[static_cast<std::size_t>(2 * n)] = multiplex[static_cast<std::size_t>(n)];
        block[static_cast<std::size_t>(2 * n + 1)] = (n & 1) ? 30000.0f : -30000.0f;
    }
    for (int start = 0; start < kFrames; start += 2048)
        instance.processRdsSync(block.data() + 2 * start, std::min(2048, kFrames - start), 2,
                                192000);
    EXPECT_FALSE(sink.records.empty());
    EXPECT_GT(common.rdsSync->inPhaseLevel, 50.0f * common.rdsSync->quadratureLevel);
    common.rdsSyncSink = nullptr;
}

TEST(CommonInstanceTest, TheAgcStartGainIsAnsweredFromTheInstanceAndReachesBothChains) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    ScopedHome home(dir.path().string());
    CommonInstance instance(InstanceSetup{}, true, false);
    ASSERT_TRUE(instance.valid());
    Common& c = *instance.common();
    c.agcLevel = 0.5f;
    c.agcStartupInputLevel = 0.25f;
    c.preAmp = 2.0f;
    c.bandGainsOn = true;
    EXPECT_TRUE(instance.multibandAgcInUse());
    EXPECT_EQ(instance.agcLevelSetting(), 0.5f);
    EXPECT_EQ(instance.agcInputLevel(), 0.25f);
    EXPECT_EQ(instance.agcInputGain(), 2.0f);
    c.bandGainsOn = false;
    EXPECT_FALSE(instance.multibandAgcInUse());

    ASSERT_NE(c.mainChain, nullptr);
    ASSERT_NE(c.secondChain, nullptr);
    instance.setAgcStartGain(0.003f);
    EXPECT_EQ(c.mainChain->agc->requestedBandGain(), 0.003f);
    EXPECT_EQ(c.secondChain->agc->requestedBandGain(), 0.003f);
}

TEST(CommonInstanceTest, TheDehummerWarningsFollowItsSharedState) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    ScopedHome home(dir.path().string());
    CommonInstance instance(InstanceSetup{}, true, false);
    ASSERT_TRUE(instance.valid());
    // The switches come from the staged settings (what the passes wrote),
    // the learnt state from the chain's live record.
    PnrSharedState& pnr = instance.common()->chainSettings->pnr;
    PnrSharedState& staged = instance.common()->processingSettings->pnr;
    struct Case {
        const char* name;
        bool on, learning, ready, valid;
        bool hasAnalysis;
        std::uint32_t continuous, fits;
    };
    for (const Case c : {Case{"nothing learnt", true, false, false, false, false, 0, 1},
                         Case{"a fitting profile", true, false, true, true, true, 0, 1},
                         Case{"a profile for other blocks", true, false, true, false, true, 0, 0},
                         Case{"learning continuously", true, true, true, true, true, 1, 1},
                         Case{"learning while off", false, true, false, false, false, 0, 1}}) {
        SCOPED_TRACE(c.name);
        staged.enabled = c.on;
        staged.continuousLearning = c.learning;
        pnr.ready = c.ready ? 1 : 0;
        pnr.slots[0].valid = c.valid ? 1 : 0;
        EXPECT_EQ(instance.dehummerHasAnalysis(), c.hasAnalysis);
        EXPECT_EQ(instance.warningState(WarningState::PnrContinuousLearning), c.continuous);
        EXPECT_EQ(instance.warningState(WarningState::PnrMismatch), c.fits);
    }
    // "Clear training data": both slots restart, the profile is no longer ready.
    instance.clearDehummerTraining(false);
    EXPECT_EQ(pnr.restart[0].load(), 1);
    EXPECT_EQ(pnr.restart[1].load(), 1);
    EXPECT_FALSE(instance.dehummerHasAnalysis());
    PnrSharedState& mic = instance.common()->chainSettings->micPnr;
    mic.ready = 1;
    instance.clearDehummerTraining(true);
    EXPECT_EQ(mic.ready.load(), 0);
    EXPECT_EQ(mic.restart[0].load(), 1);
}

} // namespace
