// The processing instance: construction and teardown, the per-sample entries
// with their block configuration, settings publishing and the rings.
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"

#include "dsp/R128.h"
#include "engine/DisplayHistories.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

/// Publishes `c`'s settings and plays one second of a stereo 48 kHz tone
/// through it, then stops its threads; the tone as it went in.
std::vector<float> playTone(Common& c) {
    c.applyInstanceSettings();
    std::vector<float> block(2 * 48000);
    for (int i = 0; i < 48000; ++i)
        block[2 * i] = block[2 * i + 1] = 8000.0f * std::sin(0.05f * i);
    std::vector<float> in = block;
    c.processInterleaved(block.data(), true, 48000, nullptr, 48000.0f);
    c.mainFramework->stop();
    return in;
}

class CommonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    std::unique_ptr<Common> make(bool lowLatency = false, const InstanceStartOptions* o = nullptr) {
        return std::make_unique<Common>(o, lowLatency, home.string().c_str());
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::filesystem::path home = dir.path();
};

TEST_F(CommonTest, BuildsAndTearsDownWithAndWithoutTheLowLatencyChain) {
    {
        auto c = make(false);
        EXPECT_NE(c->mainFramework, nullptr);
        EXPECT_EQ(c->secondFramework, nullptr);
        EXPECT_EQ(c->instanceNumber, 0);
        EXPECT_EQ(std::string(c->paths->rcPath), home.string() + "/.lumivox.rc");
        EXPECT_EQ(std::string(c->folders.uploadFolder), home.string() + "/.lumivox.rc.upload/");
        EXPECT_EQ(c->schedule.eventCount, 0);
        EXPECT_EQ(c->schedule.loadedIndex, -1);
        EXPECT_EQ(c->liveRecords[20].words[2], 1u);
        EXPECT_EQ(c->liveRecords[3].words[0] & 0xffffffffu, 1022u);
        ASSERT_NE(c->oldSamples, nullptr);
        EXPECT_EQ(c->oldSamples->rings[16]->length(), 124672);
        EXPECT_EQ(c->oldSamples->holder[9]->length(), 34672);
        EXPECT_EQ(c->oldSamples->holder[5], nullptr);
    }
    {
        InstanceStartOptions options;
        options.instanceNumber = 1;
        auto c = make(true, &options);
        EXPECT_NE(c->secondFramework, nullptr);
        EXPECT_EQ(std::string(c->paths->rcPath),
                  home.string() + "/.lumivox.instances/instance_002.rc");
    }
}

struct EntryCase {
    int threads;
    int channels;
};

class CommonEntryTest : public CommonTest, public ::testing::WithParamInterface<EntryCase> {};

// The entry returns each sample one frame late on top of the framework's own
// delay, whatever the size of the blocks it is given.
TEST_P(CommonEntryTest, ProcessedSamplesAreTheInputDelayedForAnyChunking) {
    const auto [threads, channels] = GetParam();
    auto c = make();
    c->fftOrderSetting = 9;
    c->channels = channels;
    c->pendingThreadCounts = static_cast<std::uint64_t>(threads);
    c->applyInstanceSettings();
    const int frames = 30000;
    std::vector<float> in(std::size_t(frames) * channels);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-20000.0f, 20000.0f);
    for (auto& v : in)
        v = u(rng);
    std::vector<float> out = in;
    std::uniform_int_distribution<int> chunk(1, 1500);
    int f = 0;
    bool first = true;
    while (f < frames) {
        const int n = std::min(chunk(rng), frames - f);
        c->processInterleaved(out.data() + std::size_t(f) * channels, first, n, nullptr, 48000.0f);
        first = false;
        f += n;
    }
    const int block = 512, hop = 256;
    const int delay = block + std::max(threads - 1, 0) * hop; // framework delay + one frame
    EXPECT_EQ(c->plan.blockFrames, block);
    EXPECT_EQ(c->latency, std::max(2 * block + 2 * hop * std::max(threads - 1, 0), 2));
    float worst = 0.0f;
    for (int i = delay + (threads + 2) * hop; i < frames; ++i) {
        for (int ch = 0; ch < std::min(channels, 2); ++ch)
            worst =
                std::max(worst, std::abs(out[i * channels + ch] - in[(i - delay) * channels + ch]));
        for (int ch = 2; ch < channels; ++ch)
            ASSERT_EQ(out[i * channels + ch], 0.0f);
    }
    EXPECT_LT(worst, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChannels, CommonEntryTest,
                         ::testing::Values(EntryCase{0, 2}, EntryCase{1, 2}, EntryCase{3, 2},
                                           EntryCase{7, 2}, EntryCase{1, 1}, EntryCase{3, 3}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.threads) + "_ch" +
                                    std::to_string(info.param.channels);
                         });

// The entry writes each frame's first two channels into their input ring and
// twice into their corrected-input rings (the same value, with the input tilt
// off the input itself); further channels have no rings.
TEST_F(CommonTest, TheInputRingsHoldEveryFrameOfTheFirstTwoChannels) {
    for (const int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        auto c = make();
        c->fftOrderSetting = 9;
        c->channels = channels;
        c->pendingThreadCounts = 1;
        c->applyInstanceSettings();
        const int frames = 3000;
        std::vector<float> in(std::size_t(frames) * channels);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 1000.0f * static_cast<float>(i % 17) + 100.0f * static_cast<float>(i % channels);
        std::vector<float> block = in;
        c->processInterleaved(block.data(), true, 1000, nullptr, 48000.0f);
        c->processInterleaved(block.data() + 1000 * channels, false, frames - 1000, nullptr,
                              48000.0f);
        c->mainFramework->stop();
        OldSamples* const* rings = c->oldSamples->rings;
        for (int ch = 0; ch < 2; ++ch) {
            const int expected = ch < channels ? frames : 0;
            EXPECT_EQ(rings[ch]->writeIndex, expected) << ch;
            EXPECT_EQ(rings[2 + ch]->writeIndex, expected) << ch;
            EXPECT_EQ(rings[4 + ch]->writeIndex, expected) << ch;
            for (int i = 0; i < expected; i += 7) {
                ASSERT_NEAR(rings[ch]->valueAt(i), in[std::size_t(i) * channels + ch], 0.01f) << i;
                ASSERT_EQ(rings[2 + ch]->valueAt(i), rings[ch]->valueAt(i)) << i;
                ASSERT_EQ(rings[4 + ch]->valueAt(i), rings[ch]->valueAt(i)) << i;
            }
        }
    }
}

TEST_F(CommonTest, TheCollectFeedsTheRingsOfPastOutputAndTheLoudnessMeter) {
    auto c = make();
    c->fftOrderSetting = 9;
    c->loudnessOn = true;
    c->pendingThreadCounts = 3;
    const std::vector<float> in = playTone(*c);
    OldSamples* output = c->oldSamples->rings[12];
    OldSamples* input = c->oldSamples->rings[0];
    // The input rings hold every frame; the output ring holds every collected hop.
    EXPECT_EQ(input->writeIndex, 48000 % input->length());
    const int collected = output->writeIndex;
    EXPECT_GT(collected, 40000);
    EXPECT_EQ(collected % 256, 0);
    // Hop k of the output ring is the finished output of block k, which
    // starts one overlap (256 frames) before the block's first new frame.
    for (int i = 2000; i < collected - 2 * 256; i += 97) { // the last blocks end with the stop
        ASSERT_NEAR(output->valueAt(i), in[2 * (i - 256)], 0.1f) << i;
    }
    EXPECT_GT(c->mainFramework->loudness->levelAverage(0), 0.0f);
    // The display statistics ran once per hop and show the loudness and the output level.
    EXPECT_GT(c->histories->meters[300].newest(0), 0.0f);
    EXPECT_GT(c->histories->meters[DisplayHistories::kLevelOutputLeft].newest(0), 0.1f);
    EXPECT_GT(c->histories->meters[DisplayHistories::kCpuThread0].writeIndex, 10);
    EXPECT_GT(input->displayDelay, 0.0f); // the collect set the display delay
}

// The delossifier's pre-echo killer delays its stage by 2,880 samples on
// frames of order 12, the only ones it runs on, and the reported latency says so.
TEST_F(CommonTest, TheLatencyIncludesTheDelossifierWhereItRuns) {
    struct Case {
        int order;
        bool enabled, preringingKiller;
        int extra;
    };
    const Case cases[] = {{12, true, true, 2880}, {12, true, false, 0}, {12, false, true, 0},
                          {11, true, true, 0}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.order);
        auto c = make();
        c->fftOrderSetting = tc.order;
        c->updateBlockConfiguration(48000.0f);
        const int without = c->latency;
        c->chainSettings->deLossifier.enabled = tc.enabled;
        c->chainSettings->deLossifier.preringingKiller = tc.preringingKiller;
        c->reconfigureRequest = true;
        c->updateBlockConfiguration(48000.0f);
        EXPECT_EQ(c->latency, without + tc.extra);
    }
}

TEST_F(CommonTest, TheBlockConfigurationIsPublishedToTheFrameworkAndTheFrames) {
    auto c = make();
    c->fftOrderSetting = 13; // beyond what the buffers hold: the largest block is used
    c->overlapSetting = 1.0f;
    c->updateBlockConfiguration(96000.0f);
    EXPECT_EQ(c->planOrder, 12);
    EXPECT_EQ(c->plan.decimation, 2);
    EXPECT_EQ(c->frames[0].length, 4096);
    EXPECT_EQ(c->frames[0].overlap, 2048);
    EXPECT_FLOAT_EQ(c->frames[0].overlapRatio, 1.0f);
    EXPECT_FLOAT_EQ(c->frames[1].sampleRate, 48000.0f);
    EXPECT_EQ(c->frames[1].hop, 2048u);
    EXPECT_EQ(c->latency, 2 * 2 * 4096);
    // Reduced internal rate with the automatic bandwidth (16 kHz floor: 32 kHz minimum).
    c->reducedInternalRate = true;
    c->lowpassFrequency = 18200.0f; // B = 19,200: minimum 38,400
    float sample = 0.0f;
    c->processSample(sample, true, 0, 44100.0f, 0.0f);
    EXPECT_FLOAT_EQ(c->plan.internalRate, 38400.0f);
    EXPECT_EQ(c->plan.blockFrames, 4704);
    EXPECT_EQ(c->mainFramework->pendingDescriptor.blockFrames, 4704);
    EXPECT_TRUE(c->mainFramework->pendingDescriptor.fitsBuffers());
    EXPECT_FALSE(c->reconfigureRequest);
}

// With the reduced internal rate and the automatic bandwidth the internal
// rate comes down only as far as the chain's output band allows (twice the
// band and 1 kHz, at least 32 kHz), the band its last block start reported:
// with no band limit it stays at the processing rate.
TEST_F(CommonTest, TheReducedInternalRateFollowsTheChainsOutputBand) {
    const struct {
        const char* name;
        bool bandpass, fm;
        float cutoff, internalRate;
    } cases[] = {
        {"no band limit", false, false, 15000.0f, 48000.0f},
        {"the bandpass at 15 kHz", true, false, 15000.0f, 32000.0f},
        {"the bandpass at 18.2 kHz", true, false, 18200.0f, 38400.0f},
        {"the FM output's low-pass at 18.2 kHz", false, true, 18200.0f, 38400.0f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = make();
        EXPECT_TRUE(c->runsAtCardRate()) << "before the first configuration";
        c->fftOrderSetting = 12;
        c->reducedInternalRate = true;
        c->clipperPages.bandpassOn = tc.bandpass;
        c->fmPathActive = tc.fm;
        c->chainSettings->lowpass.mainCutoff = tc.cutoff;
        c->chainSettings->lowpass.cutoffA = tc.cutoff;
        float sample = 0.0f;
        c->processSample(sample, true, 0, 48000.0f, 0.0f); // the block start reports the band
        c->processSample(sample, true, 0, 48000.0f, 0.0f); // the next configuration takes it
        EXPECT_FLOAT_EQ(c->plan.internalRate, tc.internalRate);
        // What the meters and the status pages read of it from other threads.
        EXPECT_EQ(c->runsAtCardRate(), tc.internalRate == 48000.0f);
        EXPECT_FLOAT_EQ(c->sampleRateOverBlockRate(), 48000.0f / tc.internalRate);
    }
}

// While the FM path is active, the composite's force setting keeps a reduced
// internal rate to 38,400, 44,100 or 48,000 Hz, and above a band of 19,200 Hz
// to the full rate; otherwise any rate that carries the band and divides the
// block will do (at 44.1 kHz and 20 kHz: 40,320 Hz).
TEST_F(CommonTest, TheForcedCompositeKeepsAReducedInternalRateToTheStandardRates) {
    const struct {
        bool fm, forced;
        float bandwidth, internalRate;
    } cases[] = {
        {true, true, 20000.0f, 44100.0f},
        {true, false, 20000.0f, 40320.0f},
        {false, true, 20000.0f, 40320.0f},
        {true, true, 19200.0f, 38400.0f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.fm ? "FM path" : "no FM path") + (tc.forced ? ", forced" : ", not forced") +
                     ", band " + std::to_string(tc.bandwidth));
        auto c = make();
        c->fftOrderSetting = 12;
        c->reducedInternalRate = true;
        c->automaticBandwidth = false;
        c->fixedBandwidth = static_cast<std::int32_t>(tc.bandwidth);
        c->fmPathActive = tc.fm;
        c->fmTransmitter.alwaysEncode = tc.forced;
        c->updateBlockConfiguration(44100.0f);
        EXPECT_FLOAT_EQ(c->plan.internalRate, tc.internalRate);
    }
}

TEST_F(CommonTest, TheLowLatencyEntryConfiguresItsFrameworkAtEachBlockStart) {
    auto c = make(true);
    c->secondChainOrder = 9; // more than 8: 8
    c->secondChainOverlapMode = 0;
    c->processSecondChainSample(true, 1.0f, 0.0f, 96000.0f, 96000.0f);
    const BlockDescriptor& d = c->secondFramework->pendingDescriptor;
    const int expected[] = {8, 512, 256, 256, 128, 256, 128};
    const int got[] = {d.fftOrder,      d.inputBlockFrames, d.inputOverlapFrames, d.blockFrames,
                       d.overlapFrames, d.frameLength,      d.frameOverlap};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(d.inputRate, 96000.0f);
    EXPECT_FLOAT_EQ(d.processingRate, 48000.0f);
    EXPECT_EQ(d.decimation, 2);
    EXPECT_EQ(d.outputFactor, 1);
    EXPECT_EQ(d.channels, 2);
    c->secondChainOrder = 6;
    c->secondChainOverlapMode = 5; // like mode 1
    c->processSecondChainSample(true, 1.0f, 0.0f, 128001.0f, 128001.0f);
    EXPECT_EQ(c->secondFramework->pendingDescriptor.frameLength, 128);
    EXPECT_EQ(c->secondFramework->pendingDescriptor.frameOverlap, 96);
    EXPECT_EQ(c->secondFramework->pendingDescriptor.decimation, 4);
    EXPECT_FLOAT_EQ(c->frames[2].overlapRatio, 1.5f);
    c->processSecondChainSample(true, 1.0f, 0.0f, 128000.0f, 128000.0f);
    EXPECT_EQ(c->secondFramework->pendingDescriptor.decimation, 2);
}

TEST_F(CommonTest, PublishingMakesTheStagedValuesLive) {
    auto c = make();
    c->pendingRecords[7].words[1] = 42;
    c->pendingThreadCounts = (std::uint64_t{2} << 32) | 5u;
    c->pendingStageSwitch = 1;
    EXPECT_EQ(c->publishedMainThreads(), 1);
    c->applyInstanceSettings();
    EXPECT_EQ(c->liveRecords[7].words[1], 42u);
    EXPECT_EQ(c->publishedMainThreads(), 5);
    EXPECT_EQ(c->publishedSecondThreads(), 2);
    EXPECT_EQ(c->publishedStageSwitch, 1);
    EXPECT_EQ(c->status.published, 1);
    EXPECT_EQ(c->status.pendingTilt, 0.0f);
}

TEST_F(CommonTest, SetOldSamplesValueRestartsThreeViewsOfEveryRing) {
    auto c = make();
    for (OldSamples* r : c->oldSamples->all) {
        r->alignedStart = 77;
        for (auto& p : r->readPosition)
            p = 5;
    }
    c->setOldSamplesValue(3);
    for (OldSamples* r : c->oldSamples->all) {
        EXPECT_EQ(r->readPosition[2], 5u);
        EXPECT_EQ(r->readPosition[3], 77u);
        EXPECT_EQ(r->readPosition[4], 77u);
        EXPECT_EQ(r->readPosition[5], 77u);
        EXPECT_EQ(r->readPosition[6], 5u);
    }
}

// The FM output's meters (its multiplex and left/right bars, and the multiplex
// lanes of the output meters) follow the programme while the FM output is on
// and rest at 0 while it is off.
TEST_F(CommonTest, TheFmOutputMetersFollowTheProgrammeOnlyWithTheFmOutputOn) {
    for (const bool fm : {false, true}) {
        SCOPED_TRACE(fm);
        auto c = make();
        c->fftOrderSetting = 9;
        c->fmPathActive = fm;
        c->pendingThreadCounts = 1;
        playTone(*c);
        const MeterHistory* m = c->histories->meters;
        EXPECT_GT(m[DisplayHistories::kLevelOutputLeft].newest(0), 0.1f);
        for (const int meter : {DisplayHistories::kFmMpxBar, DisplayHistories::kFmLeftBar,
                                DisplayHistories::kFmRightBar}) {
            if (fm)
                EXPECT_GT(m[meter].newest(0), 0.01f) << meter;
            else
                EXPECT_EQ(m[meter].newest(0), 0.0f) << meter;
        }
        for (const int meter : {DisplayHistories::kLevelOutputLeft, DisplayHistories::kLevelOutputRight}) {
            if (fm)
                EXPECT_GT(m[meter].newest(1), 0.01f) << meter;
            else
                EXPECT_EQ(m[meter].newest(1), 0.0f) << meter;
        }
    }
}

} // namespace
