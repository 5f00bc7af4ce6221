// What the instance hands to the sound-card record and the process at
// construction and at every publishing step, and the channel counts it
// accepts.
#include "engine/Common.h"

#include "audio_io/InstanceIo.h"
#include "dsp/DeclipperWrapper.h"
#include "dsp/PhaseEqualizer.h"
#include "dsp/Reverb.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CommonPublishingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    std::unique_ptr<Common> make(bool lowLatency = false, int instance = 0) {
        InstanceStartOptions options;
        options.instanceNumber = instance;
        return std::make_unique<Common>(&options, lowLatency, dir.path().string().c_str());
    }
    /// An instance of two channels at FFT order 11 on `threads` chain threads.
    std::unique_ptr<Common> makeOnThreads(int threads) {
        auto c = make();
        if (c->mainChain) {
            c->fftOrderSetting = 11;
            c->channels = 2;
            c->chainThreadSetting = threads;
            c->pendingThreadCounts = (std::uint64_t{1} << 32) | std::uint64_t(threads);
        }
        return c;
    }
    /// Eight blocks of a steady signal through `c`, 512 frames at a time.
    static void runBlocks(Common& c) {
        std::vector<float> chunk(2 * 512, 100.0f);
        for (int f = 0; f < 8 * 4096; f += 512)
            c.processInterleaved(chunk.data(), f % 4096 == 0, 512, nullptr, 48000.0f);
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

// The instance's chains build a multiband's band engines only once a record
// that switches it on is published: none while its record keeps it off, then
// those of its bands in both chains, built before a block can latch it. The
// microphone multiband as well: its pages read no value its engines make.
TEST_F(CommonPublishingTest, AMultibandsBandEnginesAreBuiltWhenAPublishedRecordSwitchesItOn) {
    auto c = make(true);
    ASSERT_TRUE(c->mainChain && c->secondChain && c->processingSettings);
    const ProcessingChain* chains[] = {c->mainChain, c->secondChain};
    struct Case {
        const char* name;
        std::unique_ptr<Multiband3> ProcessingChain::*block;
        Multiband3Settings ProcessingSettings::*record;
    };
    for (const Case& k : {Case{"late", &ProcessingChain::lateMultiband3, &ProcessingSettings::lateMultiband3},
                          Case{"microphone", &ProcessingChain::micMultiband,
                               &ProcessingSettings::micMultiband}}) {
        SCOPED_TRACE(k.name);
        for (const ProcessingChain* chain : chains) {
            ASSERT_TRUE(chain->*k.block);
            for (int b = 0; b < Multiband3::kBands; ++b)
                EXPECT_EQ((chain->*k.block)->bands[b], nullptr) << b;
        }
        Multiband3Settings& record = c->processingSettings->*k.record;
        record.bandCount = 3;
        record.engineMode = 2;
        c->applyInstanceSettings();
        EXPECT_EQ((c->mainChain->*k.block)->bands[0], nullptr) << "still off";
        record.enabled = true;
        c->applyInstanceSettings();
        for (const ProcessingChain* chain : chains) {
            for (int b = 0; b < Multiband3::kBands; ++b)
                EXPECT_EQ((chain->*k.block)->bands[b] != nullptr, b <= 3) << b;
            EXPECT_EQ((chain->*k.block)->firstBands[0], nullptr);
        }
    }
    // A publish that found every copy held goes out later from the frame's
    // retry, with what was staged since: its engines exist before it does.
    Common::SettingsVersions& versions = *c->settingsVersions;
    int held[3] = {-1, -1, -1};
    for (int& slot : held) {
        versions.acquire(slot);
        c->applyInstanceSettings();
    }
    c->applyInstanceSettings();
    ASSERT_TRUE(versions.pending());
    c->processingSettings->multiband3.enabled = true;
    c->processingSettings->multiband3.bandCount = 2;
    for (int slot : held)
        versions.release(slot);
    c->publishPendingSettings();
    ASSERT_FALSE(versions.pending());
    for (const ProcessingChain* chain : chains)
        EXPECT_NE(chain->multiband3->bands[2], nullptr);
}

// The reverb's and the phase equaliser's convolutions and the declipper's
// and the dequantizer's engines are built in both chains by the publish that first switches their
// block on, and no sooner; once built they stay.
TEST_F(CommonPublishingTest, OnDemandStatesAreBuiltWhenAPublishedRecordSwitchesTheirBlockOn) {
    auto c = make(true);
    ASSERT_TRUE(c->mainChain && c->secondChain && c->processingSettings);
    ProcessingSettings& staged = *c->processingSettings;
    struct Block {
        const char* name;
        std::uint8_t* enabled;
        bool (*built)(const ProcessingChain&);
    };
    const Block blocks[] = {
        {"reverb", &staged.reverb.enabled,
         [](const ProcessingChain& p) { return p.reverb && p.reverb->convolver; }},
        {"phase equaliser", &staged.phaseEqualizer.enabled,
         [](const ProcessingChain& p) {
             return p.phaseEqualizer && p.phaseEqualizer->convolution;
         }},
        {"declipper", &staged.declipper.enabled,
         [](const ProcessingChain& p) {
             return p.declip && p.declip->engine[0] && p.declip->engine[1];
         }},
        {"dequantizer", &staged.dequantizer.enabled,
         [](const ProcessingChain& p) {
             return p.dequantizer && p.dequantizer->engine[0] && p.dequantizer->engine[1];
         }},
    };
    const auto chainsWith = [&c](const Block& block) {
        return (block.built(*c->mainChain) ? 1 : 0) + (block.built(*c->secondChain) ? 1 : 0);
    };
    c->applyInstanceSettings();
    for (const Block& block : blocks)
        EXPECT_EQ(chainsWith(block), 0) << block.name;
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        if (i > 0)
            *blocks[i - 1].enabled = 0;
        *blocks[i].enabled = 1;
        c->applyInstanceSettings();
        for (std::size_t j = 0; j < std::size(blocks); ++j)
            EXPECT_EQ(chainsWith(blocks[j]), j <= i ? 2 : 0)
                << blocks[j].name << " after " << blocks[i].name;
    }
}

// The stage compressors are built in both chains by the publish that first
// switches each on, and no sooner; a compressor once built stays.
TEST_F(CommonPublishingTest, AStageCompressorIsBuiltWhenAPublishedRecordSwitchesItOn) {
    auto c = make(true);
    ASSERT_TRUE(c->mainChain && c->secondChain && c->processingSettings);
    ProcessingSettings& s = *c->processingSettings;
    using Member = OwnedEngine<Compressor2> ProcessingChain::*;
    struct Case {
        const char* name;
        std::function<void(bool)> switchOn;
        std::vector<Member> members;
    };
    const auto common = [&s](CompressorCommonSettings chain::ChainSettings::*record) {
        return [&s, record](bool on) { (s.*record).enabled = on; };
    };
    const std::vector<Case> cases = {
        {"stereo pair", common(&chain::ChainSettings::stereoCompressorCommon),
         {&ProcessingChain::stereoCompressorA, &ProcessingChain::stereoCompressorB}},
        {"post-AGC", common(&chain::ChainSettings::agcCompressor2Common), {&ProcessingChain::agcCompressor2}},
        {"single-band", common(&chain::ChainSettings::singlebandCompressor2Common),
         {&ProcessingChain::singlebandCompressor2}},
        {"microphone AGC", common(&chain::ChainSettings::micAgcCommon), {&ProcessingChain::micAgc}},
        {"microphone single-band", common(&chain::ChainSettings::micSinglebandCommon),
         {&ProcessingChain::micSingleband}},
        {"mirror", [&s](bool on) { s.lowMultiband.enabled = s.lowCompressor.follow = on; },
         {&ProcessingChain::lowCompressor}},
    };
    const ProcessingChain* chains[] = {c->mainChain, c->secondChain};
    const auto built = [&chains](const Case& k) {
        int n = 0;
        for (const ProcessingChain* chain : chains)
            for (Member m : k.members)
                n += (chain->*m) ? 1 : 0;
        return n;
    };
    c->applyInstanceSettings();
    for (const Case& k : cases)
        EXPECT_EQ(built(k), 0) << k.name;
    for (const ProcessingChain* chain : chains)
        for (const auto& b : chain->bassCompressor)
            EXPECT_FALSE(b);
    s.lowCompressor.follow = true;
    c->applyInstanceSettings();
    EXPECT_EQ(built(cases.back()), 0) << "the mirror follows only inside its multiband";
    s.lowCompressor.follow = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.switchOn(true);
        c->applyInstanceSettings();
        EXPECT_EQ(built(k), 2 * static_cast<int>(k.members.size()));
        k.switchOn(false);
        c->applyInstanceSettings();
        EXPECT_EQ(built(k), 2 * static_cast<int>(k.members.size())) << "it stays";
    }
    s.bassEqualizer.enabled = true;
    c->applyInstanceSettings();
    for (const ProcessingChain* chain : chains)
        for (const auto& b : chain->bassCompressor)
            EXPECT_TRUE(b);
}

TEST_F(CommonPublishingTest, StagedSoundCardValuesReachTheIoRecordWithTheirRules) {
    for (const bool lowLatency : {false, true}) {
        SCOPED_TRACE(lowLatency);
        auto c = make(lowLatency);
        // Read back from the record at construction.
        EXPECT_EQ(c->stagedSyncNumber.load(), c->io->syncNumber.load());
        c->stagedSyncNumber = 12;
        c->stagedSyncLevel[0] = -3.0f;
        c->stagedSyncLevel[1] = 0.5f;
        c->stagedSyncLevel[2] = std::numeric_limits<float>::quiet_NaN();
        for (auto& s : c->stagedSyncSwitch)
            s = true;
        c->secondInputOn = true;
        EXPECT_FALSE(c->io->secondInputPublished.load()) << "not before the publishing step";
        c->applyInstanceSettings();
        EXPECT_TRUE(c->io->secondInputPublished.load());
        EXPECT_EQ(c->io->syncNumber.load(), 12);
        EXPECT_EQ(c->io->syncLevel[0].load(), 0.0f); // negative levels arrive as 0
        EXPECT_EQ(c->io->syncLevel[1].load(), 0.5f);
        EXPECT_EQ(c->io->syncLevel[2].load(), 0.0f);
        EXPECT_TRUE(c->io->syncSwitch[0].load());
        EXPECT_TRUE(c->io->syncSwitch[1].load());
        // The low-latency switches only while the instance has that chain.
        EXPECT_EQ(c->io->syncSwitch[2].load(), lowLatency);
        EXPECT_EQ(c->io->syncSwitch[3].load(), lowLatency);
    }
}

TEST_F(CommonPublishingTest, TheFirstInstanceSetsTheProcessWindowFlags) {
    WindowRequests& windows = processWindowRequests();
    windows.mainWindowWanted = false;
    windows.otherWindowWanted[0] = true;
    windows.otherWindowWanted[1] = true;
    {
        auto further = make(false, 2);
        EXPECT_FALSE(windows.mainWindowWanted.load()); // only instance 0 sets them
        EXPECT_TRUE(windows.otherWindowWanted[0].load());
    }
    auto first = make(false, 0);
    EXPECT_TRUE(windows.mainWindowWanted.load());
    EXPECT_FALSE(windows.otherWindowWanted[0].load());
    EXPECT_FALSE(windows.otherWindowWanted[1].load());
}

// A channel count above the 16 slots of the frame exchange is taken as 16 for
// the frame walk, and the framework always gets at most two channels.
TEST_F(CommonPublishingTest, ChannelCountsAreClampedToSixteenAndTheFrameworkToTwo) {
    auto c = make();
    c->fftOrderSetting = 9;
    for (const int channels : {40, 16, 0}) {
        SCOPED_TRACE(channels);
        c->channels = channels;
        const int walked = channels > 16 ? 16 : (channels < 1 ? 1 : channels);
        const int frames = 3000;
        std::vector<float> block(std::size_t(walked) * frames);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 1000.0f * std::sin(0.01f * static_cast<float>(i));
        c->processInterleaved(block.data(), true, frames, nullptr, 48000.0f);
        EXPECT_LE(c->mainFramework->pendingDescriptor.channels, 2);
        EXPECT_GE(c->mainFramework->pendingDescriptor.channels, 1);
        for (int f = frames / 2; f < frames; ++f)
            for (int ch = 2; ch < walked; ++ch)
                ASSERT_EQ(block[std::size_t(f) * walked + ch], 0.0f) << ch;
    }
}

} // namespace

namespace {

// The low-latency entry's decimation (threshold 64 kHz, exclusive), its
// overlap modes at both orders, and the pairing of samples into frames.
TEST_F(CommonPublishingTest, TheLowLatencyEntryByRateOrderAndOverlapMode) {
    auto c = make(true);
    const struct {
        float rate;
        int decimation;
    } rates[] = {{48000.0f, 1}, {96000.0f, 2}, {128000.0f, 2}, {128001.0f, 4}, {192000.0f, 4}};
    for (const auto& r : rates) {
        c->processSecondChainSample(true, 0.0f, 0.0f, r.rate, r.rate);
        c->processSecondChainSample(false, 0.0f, 0.0f, r.rate, r.rate);
        const BlockDescriptor& d = c->secondFramework->pendingDescriptor;
        EXPECT_EQ(d.decimation, r.decimation) << r.rate;
        const float decimated = r.rate / static_cast<float>(r.decimation);
        EXPECT_FLOAT_EQ(d.processingRate, decimated) << r.rate;
        EXPECT_FLOAT_EQ(d.internalRate, decimated) << r.rate;
        EXPECT_FLOAT_EQ(d.outputRate, decimated) << r.rate;
        EXPECT_EQ(d.inputBlockFrames, r.decimation * d.blockFrames) << r.rate;
    }
    const int overlaps[2][4] = {{64, 96, 80, 88}, {128, 192, 160, 176}};
    const float factors[4] = {1.0f, 1.5f, 1.25f, 1.375f};
    for (int order = 7; order <= 8; ++order) {
        for (int mode = 0; mode < 4; ++mode) {
            c->secondChainOrder = order;
            c->secondChainOverlapMode = mode;
            c->processSecondChainSample(true, 0.0f, 0.0f, 48000.0f, 48000.0f);
            c->processSecondChainSample(false, 0.0f, 0.0f, 48000.0f, 48000.0f);
            const BlockDescriptor& d = c->secondFramework->pendingDescriptor;
            EXPECT_EQ(d.frameLength, 1 << order);
            EXPECT_EQ(d.frameOverlap, overlaps[order - 7][mode]) << order << " " << mode;
            EXPECT_EQ(d.overlapFrames, overlaps[order - 7][mode]);
            EXPECT_FLOAT_EQ(c->frames[2].overlapRatio, factors[mode]);
            EXPECT_EQ(c->frames[2].hop, static_cast<std::uint32_t>((1 << order) - overlaps[order - 7][mode]));
        }
    }
    // Samples pair into frames: channel 0 waits for channel 1, whose sample
    // completes the frame (the submit then returns the processed values in
    // place of the input).
    c->processSecondChainSample(false, 5.0f, 1.0f, 48000.0f, 48000.0f);
    EXPECT_NEAR(c->exchange.lowLatencyInput[0], 5.0f, 1e-6f);
    EXPECT_EQ(c->exchange.lowLatencySecond[0], 1.0f);
    c->processSecondChainSample(false, 7.0f, 2.0f, 48000.0f, 48000.0f);
    EXPECT_NE(c->exchange.lowLatencyInput[0], 5.0f);
    EXPECT_EQ(c->exchange.lowLatencySecond[1], 2.0f);
}

TEST_F(CommonPublishingTest, EachFmTiltCorrectionHasItsOwnSwitch) {
    // The FM output tilt feeds the collect's Tilt only; the output stage's
    // correction follows the high tilt switch. With both on one switch the FM
    // output was corrected twice.
    struct Case {
        bool fmOutputTilt, highTilt;
    };
    for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << k.fmOutputTilt << k.highTilt);
        auto c = make();
        c->applyInstanceSettings();
        c->outputTiltOn = k.fmOutputTilt;
        c->highTiltOn = k.highTilt;
        c->highTiltRc = 0.25f;
        float sample = 0.0f;
        c->processSample(sample, true, 0, 44100.0f, 0.0f);
        const Framework& fw = *c->mainFramework;
        EXPECT_EQ(fw.outputTiltSwitch.load(), k.fmOutputTilt);
        EXPECT_EQ(fw.tiltSwitch.load(), k.highTilt);
        EXPECT_EQ(fw.tiltValues[0].load(), k.highTilt ? 0.25f : 0.0f);
    }
}

/// Writes `n` into every stamped field: a whole record of plain values, a
/// whole array, band records of two multibands and the block's derived part.
void stamp(chain::ChainSettings& s, float n) {
    s.lowpass.mainCutoff = s.lowpass.cutoffA = s.lowpass.cutoffB = s.lowpass.iirFrequency = n;
    for (auto& row : s.multiband3.couplingMatrix)
        for (float& v : row)
            v = n;
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        if (s.multiband3.commonBands[b])
            s.multiband3.commonBands[b]->threshold = n;
        if (s.lowMultiband.compressor2Bands[b])
            s.lowMultiband.compressor2Bands[b]->lookaheadMs = n;
    }
    s.stereoCompressorCommon.ratio = n;
}

/// The stamp all stamped fields share, or -1 when they differ.
float stampOf(const chain::ChainSettings& s) {
    const float n = s.lowpass.mainCutoff;
    bool same = s.lowpass.cutoffA == n && s.lowpass.cutoffB == n && s.lowpass.iirFrequency == n &&
                s.stereoCompressorCommon.ratio == n;
    for (const auto& row : s.multiband3.couplingMatrix)
        for (float v : row)
            same = same && v == n;
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        if (s.multiband3.commonBands[b])
            same = same && s.multiband3.commonBands[b]->threshold == n;
        if (s.lowMultiband.compressor2Bands[b])
            same = same && s.lowMultiband.compressor2Bands[b]->lookaheadMs == n;
    }
    return same ? n : -1.0f;
}

// The settings side stamps the staged block and publishes it 10,000 times
// while the audio side latches versions into the chain's records at block
// starts and reads them: it sees only whole versions, never an older one
// after a newer.
TEST_F(CommonPublishingTest, TheChainsRecordsHoldOnlyWholeVersionsDuringManyPublishes) {
    auto c = make();
    ASSERT_NE(c->processingSettings, nullptr);
    ASSERT_NE(c->chainSettings, nullptr);
    constexpr int kPublishes = 10000;
    std::atomic<bool> done{false};
    std::thread settingsSide([&] {
        for (int n = 1; n <= kPublishes; ++n) {
            stamp(*c->processingSettings, static_cast<float>(n));
            c->applyInstanceSettings();
        }
        done = true;
    });
    float last = 0.0f;
    int torn = 0, backwards = 0, latched = 0;
    while (!done.load() || c->settingsVersions->version() != c->latchedSettingsVersion[0]) {
        if (!c->latchChainSettings(0))
            continue;
        ++latched;
        const float n = stampOf(*c->chainSettings);
        torn += n < 0.0f;
        backwards += n >= 0.0f && n < last;
        last = std::max(last, n);
    }
    settingsSide.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(latched, 1);
    EXPECT_EQ(stampOf(*c->chainSettings), static_cast<float>(kPublishes));
    EXPECT_EQ(c->deferredSettingsLatches[0].load(), 0u); // no block was in flight
}

// A record the passes write reaches the chain at a block start while audio
// runs on several chain threads; the chain's own records change only between
// blocks (the thread sanitiser sees any overlap with a chain thread's reads).
TEST_F(CommonPublishingTest, AStagedRecordReachesTheRunningChainWhole) {
    auto c = make();
    ASSERT_NE(c->mainChain, nullptr);
    c->fftOrderSetting = 11;
    c->channels = 2;
    c->chainThreadSetting = 3;
    c->pendingThreadCounts = (std::uint64_t{1} << 32) | 3u;
    stamp(*c->processingSettings, 200000.0f);
    c->applyInstanceSettings();
    std::vector<float> chunk(2 * 512, 100.0f);
    auto run = [&](int frames) {
        for (int f = 0; f < frames; f += 512)
            c->processInterleaved(chunk.data(), f % 4096 == 0, 512, nullptr, 48000.0f);
    };
    run(16384);
    EXPECT_EQ(stampOf(*c->chainSettings), 200000.0f);
    std::atomic<bool> stop{false};
    std::thread settingsSide([&] {
        for (int n = 1; !stop.load(); ++n) {
            stamp(*c->processingSettings, 200000.0f + static_cast<float>(n));
            c->applyInstanceSettings();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int k = 0; k < 40; ++k) {
        run(4096);
        const float n = stampOf(*c->chainSettings);
        EXPECT_GE(n, 200000.0f) << "torn version at " << k;
    }
    stop = true;
    settingsSide.join();
    stamp(*c->processingSettings, 123456.0f);
    c->applyInstanceSettings();
    run(4 * 4096);
    EXPECT_EQ(stampOf(*c->chainSettings), 123456.0f);
    EXPECT_EQ(c->latchedSettingsVersion[0], c->settingsVersions->version());
    EXPECT_EQ(c->mainChain->settings, c->chainSettings);
}

// Blocks switched on while audio runs get their engines from the settings
// side and then run on them: the thread sanitiser sees any build that
// overlaps the chain's copy of the records or its reads.
TEST_F(CommonPublishingTest, BlocksSwitchedOnWhileAudioRunsRunOnTheEnginesThePublishBuilt) {
    auto c = makeOnThreads(1);
    ASSERT_TRUE(c->mainChain && c->mainChain->reverb && c->mainChain->phaseEqualizer &&
                c->mainChain->declip && c->mainChain->lateMultiband3);
    c->applyInstanceSettings();
    ProcessingSettings& staged = *c->processingSettings;
    std::atomic<bool> stop{false};
    std::thread settingsSide([&] {
        const std::function<void()> steps[] = {
            [&] { staged.reverb.enabled = 1; },
            [&] { staged.phaseEqualizer.enabled = 1; },
            [&] { staged.declipper.enabled = 1; },
            [&] {
                staged.lateMultiband3.bandCount = 3;
                staged.lateMultiband3.enabled = true;
            },
            [&] { staged.singlebandCompressor2Common.enabled = true; },
        };
        for (const auto& step : steps) {
            step();
            c->applyInstanceSettings();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!stop.load()) {
            c->applyInstanceSettings();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int k = 0; k < 6; ++k)
        runBlocks(*c);
    stop = true;
    settingsSide.join();
    runBlocks(*c);
    const ProcessingChain& chain = *c->mainChain;
    ASSERT_TRUE(chain.reverb->convolver && chain.phaseEqualizer->convolution);
    ASSERT_TRUE(chain.declip->engine[0] && chain.declip->engine[1]);
    EXPECT_GT(chain.reverb->cubesDone(), 0) << "the reverb never ran";
    EXPECT_GT(chain.phaseEqualizer->designCount(), 0u) << "the phase equaliser never ran";
    EXPECT_TRUE(chain.declip->engine[0]->ordered) << "the declipper never ran";
    for (int b = 0; b <= 3; ++b)
        EXPECT_NE(chain.lateMultiband3->bands[b], nullptr) << b;
    EXPECT_GT(chain.lateMultiband3->callCount(), 0u) << "the multiband never ran";
    ASSERT_TRUE(chain.singlebandCompressor2);
    EXPECT_GT(chain.singlebandCompressor2->callCount(), 0u) << "the compressor never ran";
}

// What a block derives from its switches (the FM analysis de-emphasis type)
// lives in the chain thread's own state; the records the chain latched stay
// as the settings side published them.
TEST_F(CommonPublishingTest, ChainThreadsKeepWhatTheyDeriveOutOfTheLatchedRecords) {
    auto c = makeOnThreads(2);
    ASSERT_NE(c->mainChain, nullptr);
    c->fmAnalysisInput = true;
    c->fmAnalysisType = 1;
    c->applyInstanceSettings();
    const std::int32_t published = c->chainSettings->fmAnalysisEmphasis.type;
    ASSERT_NE(published, 1);
    runBlocks(*c);
    EXPECT_TRUE(c->mainChain->switches().load().useFmDeemphasis);
    EXPECT_EQ(c->chainSettings->fmAnalysisEmphasis.type, published);
    int threads = 0;
    for (int t = 0; t < 2; ++t) {
        if (chain::ChainThreadState* ts = c->mainChain->threadState(t)) {
            ++threads;
            EXPECT_EQ(ts->fmAnalysisRecord.type, 1) << "thread " << t;
        }
    }
    EXPECT_EQ(threads, 2);
}

// What the low multiband's band compressors take over from its wideband
// compressor (band 1) is written by the publishing step; the chain threads
// that run the section find it in their latched records and leave it there.
TEST_F(CommonPublishingTest, TheLowMultibandsTakeOverIsPublishedWithItsRecords) {
    auto c = makeOnThreads(2);
    ASSERT_NE(c->mainChain, nullptr);
    chain::Multiband3Settings& staged = c->processingSettings->lowMultiband;
    staged.enabled = true;
    staged.bandCount = 3;
    staged.compressor2Bands[1]->shape[3] = 7.0f;
    staged.compressor2Bands[1]->common->values[2] = 0.5f;
    c->applyInstanceSettings();
    runBlocks(*c);
    EXPECT_TRUE(c->mainChain->switches().load().useLowMultiband);
    const chain::Multiband3Settings& live = c->chainSettings->lowMultiband;
    for (int k : {0, 2}) {
        EXPECT_FLOAT_EQ(live.compressor2Bands[k]->shape[3], 7.0f) << "band " << k;
        EXPECT_FLOAT_EQ(live.compressor2Bands[k]->common->values[2], 0.5f) << "band " << k;
    }
    EXPECT_FLOAT_EQ(live.compressor2Bands[3]->shape[3], 0.0f);
}

} // namespace
