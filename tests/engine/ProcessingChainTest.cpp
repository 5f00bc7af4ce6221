// The main chain driven block by block: the stage order with its labels and
// order points, bypass, the chain's own arithmetic through stand-ins, the
// helper threads and the faults it must survive.
#include "ProcessingChainRig.h"

#include "platform/LastActivity.h"
#include "support/TempDir.h"

#include "support/PassThroughCompressor2.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace chaintest;
using chain::ChainSwitches;

namespace {

class ProcessingChainTest : public ::testing::Test {
protected:
    // Failed checks append to the exceptions log in the working directory.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

const std::vector<std::string> kInputStage = {"IN", "4",  "ANAL FM DE", "PN", "DC",     "5",
                                              "DQ", "6",  "PN2",        "7",  "DL",     "8",
                                              "10", "11", "DR",         "FH", "NG ETC", "12"};
const std::vector<std::string> kFront = {"II", "14", "PR ETC", "ST", "SD", "DL",
                                         "15", "ND", "16",     "PE", "17"};
const std::vector<std::string> kMic = {"PN-MIC",  "DR-MIC", "NG-MIC", "AGC2-MIC",
                                       "MB3-MIC", "SB-MIC", "18"};
const std::vector<std::string> kAgc = {"AG", "ICN1", "AG2", "AG-C", "AG-C2", "20"};
const std::vector<std::string> kMiddle = {"BIYF0", "HIYF0", "21",    "MB2",   "MB3",  "23",
                                          "EQ 2",  "22",    "BIYF1", "HIYF1", "EQ 3", "24",
                                          "25",    "BIYF2", "HIYF2", "26",    "27"};
const std::vector<std::string> kLate = {"LP ETC", "28",    "SB1",  "SB2",     "ICN2", "EQ 4",
                                        "412-1",  "ILDP",  "ICN3", "LP2 ETC", "29",   "ES",
                                        "FC",     "412-2", "C/L",  "30"};
const std::vector<std::string> kEnd = {"34", "END", "35"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct OrderCase {
    const char* name;
    bool micChain;
    int equalizerLocation;
    bool finalClipping;
    std::vector<std::string> expected;
};

TEST_F(ProcessingChainTest, EveryStageRunsInOrderUnderItsLabelWithItsOrderPoints) {
    const std::vector<OrderCase> cases = {
        {"all off", false, 0, false,
         joined({kInputStage, kFront, kAgc, {"EQ"}, kMiddle, kLate, kEnd})},
        {"microphone chain", true, 1, false,
         joined({kInputStage, kFront, kMic, kAgc, {"EQ"}, kMiddle, kLate, kEnd})},
        // With the equaliser at a later place its first place is not even labelled.
        {"equaliser later", false, 3, false,
         joined({kInputStage, kFront, kAgc, kMiddle, kLate, kEnd})},
        {"clipping passes", false, 0, true,
         joined({kInputStage, kFront, kAgc, {"EQ"}, kMiddle, kLate, {"Streaming Stereo"}, kEnd})},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig;
        chain::StageTrace trace;
        rig.chain->setStageTrace(0, &trace);
        rig.sw.useMicChain = c.micChain;
        rig.sw.useFinalClipping = c.finalClipping;
        rig.settings->equalizer.location = c.equalizerLocation;
        rig.fill(0);
        rig.runBlock(0);
        EXPECT_EQ(traceText(trace), c.expected);
        EXPECT_STREQ(rig.label, "Chain_HQ PC END");
        // The block finished in order: the next block in the next slot passes at once.
        trace.clear();
        rig.runBlock(0);
        EXPECT_EQ(traceText(trace), c.expected);
    }
}

TEST_F(ProcessingChainTest, WithEveryStageOffTheBlockComesOutAsItWentIn) {
    for (int channels : {1, 2}) {
        ChainRig rig(chain::ChainLayout::main(), 10, 512, channels);
        rig.fill(0);
        const auto before = rig.snapshot();
        rig.runBlock(0);
        // Only the dither, far below one 16-bit step, is added.
        EXPECT_LT(rig.worstDifference(0, before), 1e-6f) << channels;
        // Output mode 3 without output de-emphasis: extra output A is a copy.
        EXPECT_TRUE(rig.aWritten);
        EXPECT_FALSE(rig.bWritten);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < rig.length(); ++i)
                ASSERT_EQ(rig.extraA[0][c][i], rig.planes[0][c][i]);
    }
}

// Sets every switch that runs a block.
void everythingOn(ChainSwitches& sw) {
    sw.useFmDeemphasis = true;
    sw.fmDeemphasisType = 0;
    sw.usePnr = sw.useDeclip = sw.useDequantizer = sw.useDeLossifier = true;
    sw.useHighsRestoration = sw.highsRestorationAllowed = true;
    sw.useFmHiss = sw.useNoiseGate = true;
    sw.useInputIir = sw.usePhaseRotationIir = sw.usePhaseRotationEarly = sw.usePhaseFilter = true;
    sw.useStereo = sw.useStereo2 = sw.useStereoBoost = sw.useStereoDelay = true;
    sw.useChannelDelay = sw.useNdMultiband = sw.usePhaseEqualizer = sw.usePeMultiband = true;
    sw.useStereoCompressor = sw.useLowMultiband = true;
    sw.useAgc = sw.useAgcFirstPass = sw.useAgcBass = sw.useCompressor = sw.useCompressor2 = true;
    sw.useEqualizer = sw.useAgcSectionMultiband3 = true;
    sw.useMultiband2 = sw.useMultiband3 = sw.useLateMultiband3 = true;
    sw.useSb1 = sw.useSb2 = sw.useIcn2 = sw.useIldp = true;
    sw.useReverb = true;
}

TEST_F(ProcessingChainTest, BypassSkipsTheStagesButPassesEveryOrderPoint) {
    ChainRig rig;
    everythingOn(rig.sw);
    rig.sw.bypass = true;
    // The analysis de-emphasis and the reverb also run on a bypassed chain.
    rig.sw.useFmDeemphasis = false;
    rig.sw.useReverb = false;
    rig.settings->voiceDetection.enabled = false;
    chain::StageTrace trace;
    rig.chain->setStageTrace(0, &trace);
    rig.fill(0);
    const auto before = rig.snapshot();
    rig.runBlock(0);
    std::vector<std::string> points;
    for (const auto& e : traceText(trace))
        if (e.find_first_not_of("0123456789") == std::string::npos)
            points.push_back(e);
    const std::vector<std::string> expected = {"4",  "5",  "6",  "7",  "8",  "10", "11", "12", "14",
                                               "15", "16", "17", "20", "21", "23", "22", "24", "25",
                                               "26", "27", "28", "29", "30", "34", "35"};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(rig.chain->pnr->callCount(), 0u);
    EXPECT_EQ(rig.chain->agc->callCount(), 0u);
    EXPECT_EQ(rig.chain->agcCompressor2->callCount(), 0u);
    EXPECT_EQ(rig.chain->multiband3->callCount(), 0u);
    EXPECT_EQ(rig.chain->stereo->callCount(), 0u);
    EXPECT_LT(rig.worstDifference(0, before), 1e-6f);
}

/// A compressor that halves the block (and leaves its gain curve at 1).
struct HalvingCompressor2 : testsupport::PassThroughCompressor2 {
    using PassThroughCompressor2::PassThroughCompressor2;
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* reverse) override {
        PassThroughCompressor2::process(fft, frame, planes, channels, reverse);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frame.length; ++i)
                planes[c * kPlaneFloats + i] *= 0.5f;
    }
};

TEST_F(ProcessingChainTest, DifferenceListeningGivesTheCopyTimesTheStageGainMinusTheResult) {
    struct Case {
        bool flag;
        bool allowed;
        float expectedFactor;
    };
    // Gain record 2 x 1.5 = 3: heard as difference the block becomes 3x - 0.5x.
    for (const Case& c :
         {Case{true, true, 2.5f}, Case{true, false, 0.5f}, Case{false, true, 0.5f}}) {
        ChainRig rig;
        CompressorCommonSettings& common = *rig.settings->agcCompressor2.common;
        common.inputOption = c.flag;
        common.levelScale = 1.0f;
        common.controlLevel = 2.0f;
        common.outputTrimA = 1.5f;
        rig.sw.useCompressor2 = true;
        rig.sw.differenceAllowed = c.allowed;
        rig.chain->agcCompressor2.reset(
            new HalvingCompressor2(&rig.settings->agcCompressor2, false, 64));
        rig.fill(0);
        auto expected = rig.snapshot();
        for (float& v : expected)
            v *= c.expectedFactor;
        rig.runBlock(0);
        EXPECT_LT(rig.worstDifference(0, expected), 0.01f) << c.flag << c.allowed;
    }
}

/// A compressor whose gain curve is a ramp (A) or a constant (B).
struct CurveCompressor2 : Compressor2 {
    CurveCompressor2(chain::Compressor2Settings* s, bool ramp)
        : Compressor2(s, false, 128), ramp(ramp) {}
    void process(FftBuffers&, const OverlapFrame& frame, float*, int channels,
                 std::uint8_t*) override {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frame.length; ++i)
                channelGain[c * kPlaneFloats + i] = ramp ? 0.25f + float(i) / frame.length : 0.8f;
    }
    bool ramp;
};

TEST_F(ProcessingChainTest, StereoCompressorPairAppliesTheSmallerGainNeverBelowUnity) {
    ChainRig rig;
    rig.sw.useStereoCompressor = true;
    rig.settings->stereoCompressor.gainsOnlyLevel = 2.0f;
    auto* a = new CurveCompressor2(&rig.settings->stereoCompressor, true);
    auto* b = new CurveCompressor2(&rig.settings->stereoCompressor, false);
    rig.chain->stereoCompressorA.reset(a);
    rig.chain->stereoCompressorB.reset(b);
    rig.fill(0);
    auto expected = rig.snapshot();
    const int n = rig.length();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            expected[c * kPlaneFloats + i] *=
                std::max(std::min(0.25f + float(i) / n, 0.8f) * 2.0f, 1.0f);
    rig.runBlock(0);
    EXPECT_LT(rig.worstDifference(0, expected), 0.01f);
    EXPECT_TRUE(b->modeFlag);
    const float h = 0.25f + float(n / 2) / n;
    EXPECT_FLOAT_EQ(a->meters[0][0], h * 2.0f * 0.0625f);
    EXPECT_FLOAT_EQ(a->meters[1][1], std::min(h, 0.8f) * 2.0f * 0.0625f);
}

/// The bytes of the low multiband section's records: the multiband record,
/// its band compressors' records and their common records, the mirror
/// compressor's record and its common record. The compressors' principal
/// time terms, which an engine keeps in its record, are left out.
std::vector<unsigned char> lowSectionRecords(const chain::ChainSettings& s) {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    auto addCompressor = [&](const Compressor2Settings& r) {
        Compressor2Settings copy = r;
        copy.principalAttackTerm = copy.principalReleaseTerm = 0.0f;
        add(&copy, sizeof copy);
        if (r.common)
            add(r.common, offsetof(CompressorCommonSettings, weightingCurve));
    };
    const chain::Multiband3Settings& ms = s.lowMultiband;
    add(&ms, sizeof ms);
    for (const Compressor2Settings* r : ms.compressor2Bands)
        if (r)
            addCompressor(*r);
    addCompressor(s.lowCompressor);
    return bytes;
}

TEST_F(ProcessingChainTest, LowMultibandPreparesItsBandCompressors) {
    // The settings side writes what the band compressors and the mirror
    // compressor take over from the wideband compressor (band 1); the chain
    // then prepares the band engines' gains and switches and leaves every
    // record of the section as it found it.
    struct Case {
        int bands;
        int span;
        bool widenA;
        float bandOneGain;
        bool extraBand;
    };
    for (const Case& c : {Case{4, -3, false, std::sqrt(13.0f), false},
                          Case{4, -1, false, 0.0f, false}, Case{4, 0, true, 2.0f, true},
                          Case{1, 0, false, 1.0f, false}}) {
        SCOPED_TRACE(c.bands);
        SCOPED_TRACE(c.span);
        ChainRig rig;
        rig.sw.useLowMultiband = true;
        chain::Multiband3Settings& ms = rig.settings->lowMultiband;
        ms.bandCount = c.bands;
        ms.bandOneGainSpan = c.span;
        ms.singleBandFlag = true;
        for (int k = 0; k < 9; ++k)
            ms.bandGains[k] = float(k + 1);
        if (c.widenA)
            ms.ratioLimitLow[2] = 0.5f;
        // The wideband compressor's values the others take over.
        Compressor2Settings& w = *ms.compressor2Bands[1];
        w.shape[3] = 7.0f;
        w.curveVersion[0] = 5;
        w.curveTable[10] = 0.25f;
        w.common->values[0] = 3.0f;
        w.detector[2][1] = 0.5f;
        w.linkFlag = true;
        rig.settings->lowCompressor.follow = true;
        rig.settings->takeOverWideband();
        if (c.bands == 1) {
            EXPECT_TRUE(w.singleBandFlag);
            EXPECT_FLOAT_EQ(ms.compressor2Bands[3]->shape[3], 0.0f);
        } else {
            EXPECT_FLOAT_EQ(ms.compressor2Bands[3]->shape[3], 7.0f);
            EXPECT_EQ(ms.compressor2Bands[2]->curveVersion[0], 5u);
            EXPECT_FLOAT_EQ(ms.compressor2Bands[0]->curveTable[10], 0.25f);
            EXPECT_FLOAT_EQ(ms.compressor2Bands[0]->common->values[0], 3.0f);
            // Beyond the bands in use nothing is taken over.
            EXPECT_FLOAT_EQ(ms.compressor2Bands[c.extraBand ? 5 : 4]->shape[3], 0.0f);
        }
        EXPECT_FLOAT_EQ(rig.settings->lowCompressor.detector[2][1], 0.5f);
        EXPECT_TRUE(rig.settings->lowCompressor.switches[15]);

        // A change not published yet stays where it was written: the chain
        // takes nothing over itself.
        w.shape[3] = 9.0f;
        w.common->values[0] = 4.0f;
        w.detector[2][1] = 0.75f;
        w.linkFlag = false;
        ms.singleBandFlag = false;
        const std::vector<unsigned char> before = lowSectionRecords(*rig.settings);
        rig.runBlock(0);
        rig.runBlock(1);
        EXPECT_TRUE(lowSectionRecords(*rig.settings) == before) << "a record was written";

        Multiband3& m = *rig.chain->lowMultiband;
        if (c.bands == 1) {
            // One band: only the wideband compressor runs, the multiband does not.
            EXPECT_EQ(m.callCount(), 0u);
            EXPECT_EQ(m.wideband->callCount(), 2u);
            EXPECT_FALSE(m.wideband->bypassGate);
            continue;
        }
        EXPECT_EQ(m.extraBand, c.extraBand);
        EXPECT_FLOAT_EQ(m.bands[0]->bandGain, 1.0f);
        EXPECT_FLOAT_EQ(m.bands[1]->bandGain, c.bandOneGain);
        EXPECT_FLOAT_EQ(m.bands[3]->bandGain, 4.0f);
        EXPECT_EQ(m.bands[4]->bypassGate, c.extraBand);
        if (c.extraBand) {
            EXPECT_FLOAT_EQ(m.bands[4]->bandGain, 1.0f);
        }
        EXPECT_EQ(m.callCount(), 2u);
    }
}

TEST_F(ProcessingChainTest, MicrophoneMixFollowsItsModeAndMetersItsPeaks) {
    struct Case {
        int mode;
        float out0, out1;
        float peakA0, peakB0, peakA1, peakB1;
    };
    // Microphone 0 at 1,000 and 1 at -2,000; coefficients 0.5 x 1.5 and 2 x 1.5,
    // microphone 0 panned hard left, microphone 1 hard right.
    const std::vector<Case> cases = {
        {0, 750.0f, -6000.0f, 750.0f, 750.0f, 6000.0f, 6000.0f},
        {1, 750.0f, 750.0f, 750.0f, 750.0f, 750.0f, 750.0f},
        {2, -6000.0f, -6000.0f, 6000.0f, 6000.0f, 6000.0f, 6000.0f},
        {3, 750.0f, -6000.0f, 750.0f, 0.0f, 0.0f, 6000.0f},
        {5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (bool bypass : {false, true}) {
        ChainRig rig;
        rig.sw.useMicChain = true;
        rig.sw.bypass = bypass;
        chain::MicMixSettings& mix = rig.settings->micMix;
        mix.masterGain = 1.5f;
        mix.channelGain[0] = 0.5f;
        mix.channelGain[1] = 2.0f;
        mix.channelEnable[0] = mix.channelEnable[1] = true;
        mix.pan[0] = -1.0f;
        mix.pan[1] = 1.0f;
        auto& meters = rig.chain->micMeters;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mode);
            mix.mixMode = c.mode;
            for (int i = 0; i < kPlaneFloats; ++i) {
                rig.planes[0][0][i] = rig.planes[0][1][i] = 0.0f;
                rig.mic[0][0][i] = 1000.0f;
                rig.mic[0][1][i] = -2000.0f;
            }
            for (int ch = 0; ch < 2; ++ch)
                meters.resetA[ch] = meters.resetB[ch] = true;
            rig.runBlock(0);
            EXPECT_NEAR(rig.planes[0][0][100], c.out0, 1e-3f);
            EXPECT_NEAR(rig.planes[0][1][100], c.out1, 1e-3f);
            EXPECT_FLOAT_EQ(meters.peakA[0], c.peakA0 / 32768.0f);
            EXPECT_FLOAT_EQ(meters.peakB[0], c.peakB0 / 32768.0f);
            EXPECT_FLOAT_EQ(meters.peakA[1], c.peakA1 / 32768.0f);
            EXPECT_FLOAT_EQ(meters.peakB[1], c.peakB1 / 32768.0f);
            EXPECT_FALSE(meters.resetA[0]);
        }
        // Without a reset a meter holds its peak.
        mix.mixMode = 2;
        for (int ch = 0; ch < 2; ++ch)
            meters.resetB[ch] = true;
        rig.runBlock(0);
        mix.mixMode = 5;
        rig.runBlock(0);
        EXPECT_FLOAT_EQ(meters.peakB[1], 6000.0f / 32768.0f);
    }
}

/// A final clipper that leaves values no output stage should see.
struct WildFinalClipper : FinalClipper {
    using FinalClipper::FinalClipper;
    void process(const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* reverse) override {
        const float wild[6] = {std::nanf(""), INFINITY, -3.95e27f, 4.0e27f, -4.0e27f, 123.0f};
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 6; ++i)
                planes[c * kPlaneFloats + i] = wild[i];
    }
};

TEST_F(ProcessingChainTest, ClippingPassesMakeEverySampleFinite) {
    for (bool clipping : {false, true}) {
        ChainRig rig;
        rig.settings->finalClipper.enabled = true;
        rig.sw.useFinalClipping = clipping;
        rig.chain->finalClipper.reset(new WildFinalClipper(&rig.settings->finalClipper));
        rig.runBlock(0);
        const float expected[6] = {0.0f, 0.0f, -3.9e27f, 0.0f, 0.0f, 123.0f};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(rig.planes[0][c][i], expected[i]) << clipping << i;
    }
}

// The clipping stage's clippers publish their meters into the chain's
// loudness object, which the meter update reads (histories 52, 53, 57, 58).
TEST_F(ProcessingChainTest, TheClippingStagePublishesItsMetersForTheDisplay) {
    ChainRig rig(chain::ChainLayout::main(), 12, 2048);
    rig.sw.useFinalClipping = true;
    const chain::ClippingLoudnessDisplay& d = rig.chain->clippingLoudness;
    for (int k = 0; k < 4; ++k) {
        rig.fill(0, 120000.0f, k + 1);
        rig.runBlock(0);
    }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_GT(d.loudness[ch].get(), 0.0f) << ch;
        EXPECT_LT(d.loudness[ch].get(), 1.0f) << ch; // driven over the clip level
        EXPECT_GT(d.bassClipA[ch].get(), 0.0f) << ch;
        EXPECT_GE(d.bassClipB[ch].get(), d.bassClipA[ch].get()) << ch;
    }
}

/// A multiband that records which thread did each channel's band work. With
/// `helper` set, channel 0 does not end before that helper has begun its job,
/// so that the chain thread never takes channel 1 back.
struct RecordingMultiband3 : Multiband3 {
    RecordingMultiband3(chain::Multiband3Settings* s) : Multiband3(1, s, 20, false, 0, 0) {}
    void processChannel(int channel, int flag) override {
        for (int i = 0; channel == 0 && helper && i < 2000 &&
                        helper->claim.load() == chain::HelperJobs::kJobWaiting;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (channel == throwOnChannel) {
            throwOnChannel = -1;
            throw std::runtime_error("band work failed");
        }
        threads[channel] = std::this_thread::get_id();
        flags[channel] = flag;
        calls[channel].fetch_add(1);
    }
    void finishChannel(int channel) override {
        sumThreads[channel] = std::this_thread::get_id();
        sums[channel].fetch_add(1);
    }
    std::thread::id threads[2];
    std::thread::id sumThreads[2];
    std::atomic<int> sums[2] = {0, 0};
    int flags[2] = {-1, -1};
    std::atomic<int> calls[2] = {0, 0};
    std::atomic<int> throwOnChannel{-1};
    chain::HelperSlot* helper = nullptr;
};

TEST_F(ProcessingChainTest, TheHelperThreadDoesChannelOneAndIsRestartedAfterItFailed) {
    ChainRig rig;
    rig.sw.useNdMultiband = true;
    auto* mb = new RecordingMultiband3(&rig.settings->ndMultiband);
    mb->helper = &rig.chain->helperJobs(0).slot[1];
    rig.chain->ndMultiband.reset(mb);
    // Job 24 is waited for, never taken back from a helper slow to begin it.
    rig.chain->helperJobs(0).takeBack.allowed = [](std::int32_t code) {
        return code != 24 && ProcessingChain::runsOnEitherThread(code);
    };
    rig.runBlock(0);
    EXPECT_EQ(mb->threads[0], std::this_thread::get_id());
    EXPECT_NE(mb->threads[1], std::this_thread::get_id());
    EXPECT_EQ(mb->flags[1], 1); // job code 23: first part with flag 1, then the coupled bands
    EXPECT_EQ(mb->calls[1], 1);
    // Job code 24 after the work that needs both channels: channel 1's band
    // gains and sum, there too.
    EXPECT_NE(mb->sumThreads[1], std::this_thread::get_id());
    EXPECT_EQ(mb->sums[1], 1);

    // A failing job ends the helper; the block still finishes.
    const auto errorsBefore = errorCount.load();
    mb->throwOnChannel = 1;
    rig.runBlock(0);
    EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
    EXPECT_EQ(errorCount.load(), errorsBefore + 1);
    chain::HelperSlot& helper = rig.chain->helperJobs(0).slot[1];
    for (int i = 0; i < 100 && helper.running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(helper.restart);
    EXPECT_STREQ(rig.label, "Chain_HQ PC END");

    // A mono block does not restart it; the next stereo block does.
    rig.channels = 1;
    rig.runBlock(0);
    EXPECT_TRUE(helper.restart);
    rig.channels = 2;
    rig.runBlock(0);
    EXPECT_FALSE(helper.restart);
    EXPECT_EQ(mb->calls[1], 2);
    EXPECT_NE(mb->threads[1], std::this_thread::get_id());
}

TEST_F(ProcessingChainTest, HelpersThatLookForTheirJobsGiveTheSleepingHelpersBlocks) {
    // Every block with a helper job (the declipper, the restoration highs,
    // the multibands) on a few blocks: with the helper looking for its next
    // job, each job it takes during its look runs without a signal and must
    // run once, as the sleeping helper's does, and on the helper.
    std::vector<float> results[2];
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look ? "looking helper" : "sleeping helper");
        ChainRig rig;
        everythingOn(rig.sw);
        rig.settings->endHighs.on = true;
        if (look)
            rig.chain->helperLookMicros = 200000; // longer than a block here
        chain::HelperSlot& helper = rig.chain->helperJobs(0).slot[1];
        // The ND multiband's channel 1 waits for the helper to take it.
        auto* nd = new RecordingMultiband3(&rig.settings->ndMultiband);
        nd->helper = &helper;
        rig.chain->ndMultiband.reset(nd);
        std::vector<float> out;
        for (int block = 0; block < 4; ++block) {
            rig.fill(0, 1000.0f, block + 1);
            rig.runBlock(0);
            const auto snapshot = rig.snapshot();
            out.insert(out.end(), snapshot.begin(), snapshot.end());
        }
        // Between blocks the looking helper is seen looking, the other never.
        bool seenLooking = false;
        for (int i = 0; i < 200 && !seenLooking; ++i) {
            seenLooking = helper.looking.load();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_EQ(seenLooking, look == 1);
        EXPECT_EQ(nd->calls[1].load(), 4);
        EXPECT_NE(nd->threads[1], std::this_thread::get_id());
        EXPECT_TRUE(helper.running.load());
        EXPECT_FALSE(helper.failed.load());
        results[look] = std::move(out);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)),
              0);
}

TEST_F(ProcessingChainTest, AJobTakenBackRunsTheHelpersChannelOnTheChainThread) {
    // Which jobs the chain thread may run itself: those whose block runs the
    // channel itself without a helper; the clippers' engine jobs stay put.
    struct Case {
        std::int32_t code;
        bool either;
    };
    for (const Case c : {Case{10, true}, Case{50, true}, Case{21, true}, Case{23, true},
                         Case{33, true}, Case{62, true}, Case{81, true}, Case{93, true},
                         Case{101, true}, Case{113, true}, Case{70, true}, Case{72, true},
                         Case{75, true}, Case{120, true}, Case{24, true}, Case{34, true},
                         Case{20, false}, Case{25, false},
                         Case{40, false}, Case{41, false}, Case{42, false}, Case{43, false},
                         Case{44, false}, Case{73, false}, Case{121, false}, Case{0, false}})
        EXPECT_EQ(ProcessingChain::runsOnEitherThread(c.code), c.either) << c.code;

    // The runner the chain gives its threads' jobs runs the job of the
    // thread and channel it is given, here on the calling thread.
    ChainRig rig;
    rig.sw.useNdMultiband = true;
    auto* mb = new RecordingMultiband3(&rig.settings->ndMultiband);
    rig.chain->ndMultiband.reset(mb);
    rig.runBlock(0);
    chain::HelperJobs& jobs = rig.chain->helperJobs(0);
    ASSERT_TRUE(jobs.takeBack.run && jobs.takeBack.allowed);
    const int before = mb->calls[1].load();
    jobs.takeBack.run(jobs.takeBack.context, 0, 1, 21);
    EXPECT_EQ(mb->calls[1].load(), before + 1);
    EXPECT_EQ(mb->threads[1], std::this_thread::get_id());
    EXPECT_EQ(mb->flags[1], 0); // job 21: the first part with flag 0
    const int sumsBefore = mb->sums[1].load();
    jobs.takeBack.run(jobs.takeBack.context, 0, 1, 24);
    EXPECT_EQ(mb->sums[1].load(), sumsBefore + 1);
    EXPECT_EQ(mb->sumThreads[1], std::this_thread::get_id());
}

/// A voice detection that takes every free scratch buffer of the thread.
struct GreedyVoiceDetection : VoiceDetection {
    using VoiceDetection::VoiceDetection;
    void process(FftBuffers&, const OverlapFrame& frame, float*, int) override {
        while (claim_ss(frame.pool)) {
        }
    }
};

TEST_F(ProcessingChainTest, StagesWithoutTheirScratchBuffersPassTheAudioThrough) {
    // Two chains with the same settings; in the second the voice detection
    // takes every free scratch buffer of the thread. The stages that need a
    // buffer must then leave the block alone (the stand-ins would not change
    // it either), so both chains give the same block.
    for (bool lowLatency : {false, true}) {
        SCOPED_TRACE(lowLatency ? "low-latency chain" : "main chain");
        const chain::ChainLayout layout =
            lowLatency ? chain::ChainLayout::lowLatencyChain() : chain::ChainLayout::main();
        std::vector<float> results[2];
        for (int greedy = 0; greedy < 2; ++greedy) {
            ChainRig rig(layout, lowLatency ? 8 : 10, lowLatency ? 128 : 512);
            everythingOn(rig.sw);
            rig.sw.useDeclip = rig.sw.useDequantizer = false;
            // Working blocks that take buffers of their own would behave differently.
            rig.sw.useIldp = rig.sw.useReverb = false;
            rig.sw.usePhaseRotationIir = rig.sw.usePhaseRotationEarly = false;
            rig.sw.useStereo = rig.sw.useStereo2 = rig.sw.useStereoDelay = false;
            rig.sw.usePhaseEqualizer = false;
            rig.sw.useCompressor = rig.sw.useSb2 = false;
            rig.sw.useCompressor2 = rig.sw.useIcn2 = rig.sw.useStereoCompressor = false;
            rig.sw.useLowMultiband = rig.sw.useBassEqualizer = false;
            rig.settings->voiceDetection.enabled = true;
            rig.settings->agc.bandCount = 3;
            rig.sw.useBassPart1 = rig.sw.useBassPart2 = rig.sw.useBassEqualizer = true;
            rig.settings->endHighs.on = true;
            rig.settings->endHighs.swapChannels = true;
            rig.sw.useMicChain = true;
            rig.settings->micPnr.enabled = true;
            if (greedy) {
                rig.chain->voiceDetection.reset(
                    new GreedyVoiceDetection(&rig.settings->voiceDetection));
            }
            rig.fill(0);
            const auto errorsBefore = errorCount.load();
            rig.runBlock(0);
            results[greedy] = rig.snapshot();
            if (greedy) {
                EXPECT_GT(errorCount.load(), errorsBefore); // each failed claim is reported
                EXPECT_EQ(rig.chain->agc->callCount(), 0u);
                EXPECT_EQ(rig.chain->fmHiss->callCount(), 1u); // its buffer was claimed before
                EXPECT_EQ(rig.chain->micPnr->callCount(), 0u);
            } else {
                EXPECT_EQ(rig.chain->agc->callCount(), 2u); // first pass and main pass
            }
        }
        // The same to within 1e-5 of the block's largest value (-100 dB: the
        // rounding residue the transforms leave at the Nyquist bin, which the
        // planar emphasis passes unchanged), or 1e-3 on a quiet block.
        float worst = 0.0f, peak = 0.0f;
        for (std::size_t i = 0; i < results[0].size(); ++i) {
            worst = std::max(worst, std::fabs(results[0][i] - results[1][i]));
            peak = std::max(peak, std::fabs(results[0][i]));
        }
        EXPECT_LT(worst, 1e-3f + 1e-5f * peak) << "peak " << peak;
    }
}

TEST_F(ProcessingChainTest, TheInterleavedBlockIsReleasedOnceWhateverTheAgcHandsOver) {
    for (bool firstPass : {false, true}) {
        ChainRig rig(chain::ChainLayout::main(), 11, 1024);
        everythingOn(rig.sw);
        rig.sw.useAgcFirstPass = firstPass;
        rig.sw.useBassBoost = true;
        rig.sw.highsPosition = 1;
        rig.settings->bassBoost.location = 1;
        rig.settings->agc.bandCount = 3;
        rig.sw.useBs412 = true;
        rig.sw.useFinalClipping = true;
        rig.settings->agcDeesser.deessLevel = 5000.0f;
        rig.fill(0);
        const auto before = rig.snapshot();
        const auto errorsBefore = errorCount.load();
        for (int block = 0; block < 20; ++block) {
            rig.runBlock(0);
        }
        EXPECT_EQ(errorCount.load(), errorsBefore) << lastErrorText();
        for (int i = 0; i < ScratchPool::kBufferCount; ++i) {
            EXPECT_EQ(rig.pools[0]->ss_inuse[i], 0) << i;
        }
        EXPECT_GT(rig.chain->bs412->callCount(), 0u);
        (void)before;
    }
}

// The bass boost's relative clip level follows the eleven-band split's
// limits of its lowest bands (two whole, half the third) while the split
// runs; otherwise, or with the option off, it is relative to full scale.
TEST_F(ProcessingChainTest, TheBassBoostClipsRelativeToTheSplitsBassLimits) {
    struct Case {
        bool relative, split;
        float reference;
    };
    const Case cases[] = {
        {true, true, 4000.0f + 6000.0f + 0.5f * 8000.0f},
        {true, false, 32768.0f},
        {false, true, 32768.0f},
        {false, false, 32768.0f},
    };
    for (const Case& c : cases) {
        ChainRig rig;
        rig.sw.useBassBoost = true;
        rig.sw.useMultiband2 = c.split;
        rig.settings->bassBoost.location = 1;
        rig.settings->bassBoost.clipLevelRelative = c.relative;
        rig.settings->bassBoost.clipLevelFactor = 1.5f;
        const float limits[] = {4000.0f, 6000.0f, 8000.0f, 20000.0f};
        std::copy(std::begin(limits), std::end(limits), rig.settings->multiband2.threshold);
        rig.chain->bassBoost->clipLevel = -1.0f; // the chain writes it for each block
        rig.fill(0);
        rig.runBlock(0);
        EXPECT_FLOAT_EQ(rig.chain->bassBoost->clipLevel, 1.5f * c.reference)
            << c.relative << c.split;
    }
}

TEST_F(ProcessingChainTest, TheEndStageSendsEachOutputItsVersionOfTheSignal) {
    // A 50 us de-emphasis takes a bin-centred 10 kHz tone down to 0.303.
    constexpr float kDe = 0.303f;
    struct Case {
        const char* name;
        int mode;
        bool deEmphasize, keepsCopy, smart;
        bool aWritten, bWritten;
        float planes, extraA, extraB; // expected amplitude factors (0: not written)
    };
    const std::vector<Case> cases = {
        {"mode 4", 4, true, false, false, true, true, kDe, 1.0f, 1.0f},
        {"keeps a copy", 3, true, true, false, false, true, kDe, 0.0f, 1.0f},
        {"de-emphasised copy", 3, true, false, false, true, false, 1.0f, kDe, 0.0f},
        {"mode 5", 5, false, false, false, true, false, 1.0f, 1.0f, 0.0f},
        {"mode 5 with the smart de-esser", 5, false, false, true, true, false, 1.0f, kDe, 0.0f},
        {"mode 6", 6, true, false, false, true, false, kDe, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig rig;
        rig.sw.outputMode = c.mode;
        rig.sw.deEmphasizeOutputs = c.deEmphasize;
        rig.sw.deEmphasisKeepsCopy = c.keepsCopy;
        rig.sw.useSmartDeesser = c.smart;
        const int n = rig.length();
        const int bin = n * 10000 / 48000;
        const float f = 48000.0f * bin / n;
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < n; ++i) {
                rig.planes[0][ch][i] = 1000.0f * std::sin(2.0f * float(M_PI) * f * i / 48000.0f);
                rig.extraA[0][ch][i] = rig.extraB[0][ch][i] = 0.0f;
            }
        }
        rig.runBlock(0);
        EXPECT_EQ(rig.aWritten, c.aWritten);
        EXPECT_EQ(rig.bWritten, c.bWritten);
        auto amplitude = [&](Planes& p) {
            float a = 0.0f;
            for (int i = n / 4; i < 3 * n / 4; ++i)
                a = std::max(a, std::fabs(p[1][i]));
            return a / 1000.0f;
        };
        const float tolerance = 0.02f;
        EXPECT_NEAR(amplitude(rig.planes[0]), c.planes, tolerance);
        EXPECT_NEAR(amplitude(rig.extraA[0]), c.extraA, tolerance);
        EXPECT_NEAR(amplitude(rig.extraB[0]), c.extraB, tolerance);
    }
}

/// A highs enhancer that adds 100 to the first channel.
struct AddingHighs : HighInYourFace {
    using HighInYourFace::HighInYourFace;
    void process(FftBuffers&, float*, chain::HelperJobs&, const OverlapFrame& frame, const float*,
                 float* out, float*, bool, int, std::uint8_t*, int, int, OrderSlots*, int,
                 int) override {
        for (int i = 0; i < frame.length; ++i)
            out[i] += 100.0f;
    }
};

TEST_F(ProcessingChainTest, TheFinalHighsEnhancerMovesWhatItAddedToTheOtherChannel) {
    struct Case {
        bool exchange, listen;
        float left, right; // what is left of each channel's addition over its input
    };
    for (const Case& c : {Case{false, false, 100.0f, 0.0f}, Case{true, false, 0.0f, 100.0f},
                          Case{true, true, 0.0f, 0.0f}}) {
        ChainRig rig;
        rig.settings->endHighs.on = true;
        rig.settings->endHighs.swapChannels = c.exchange;
        rig.settings->endHighs.difference = c.listen;
        rig.chain->threadState(0)->endHighs.reset(
            new AddingHighs(&rig.settings->endHighs, 120, nullptr));
        rig.fill(0);
        const auto before = rig.snapshot();
        rig.runBlock(0);
        const int i = 100;
        if (c.listen) {
            // Heard as difference the channels are swapped sample for sample.
            EXPECT_NEAR(rig.planes[0][0][i], before[kPlaneFloats + i], 1e-3f);
            EXPECT_NEAR(rig.planes[0][1][i], before[i] + 100.0f, 1e-3f);
        } else {
            EXPECT_NEAR(rig.planes[0][0][i] - before[i], c.left, 1e-3f);
            EXPECT_NEAR(rig.planes[0][1][i] - before[kPlaneFloats + i], c.right, 1e-3f);
        }
    }
}

} // namespace

// In mid/side mode the AGC's output is turned back into left and right with
// the record's side weight: at 0 both channels carry the mid, at 1 the side
// comes back whole, in between it scales the difference of the channels.
TEST_F(ProcessingChainTest, TheAgcsMidSideModeTurnsBackWithTheSideWeight) {
    auto difference = [](float sideGain) {
        ChainRig rig;
        rig.sw.useAgc = true;
        rig.settings->agc.midSideMode = 1;
        rig.settings->agc.sideGain = sideGain;
        rig.fill(0);
        rig.runBlock(0);
        double d = 0.0;
        for (int i = 0; i < rig.length(); ++i)
            d += std::fabs(rig.planes[0][0][i] - rig.planes[0][1][i]);
        return d / rig.length();
    };
    const double whole = difference(1.0f);
    EXPECT_GT(whole, 10.0);
    EXPECT_LT(difference(0.0f), 1e-3 * whole);
    EXPECT_NEAR(difference(0.5f), 0.5 * whole, 0.05 * whole);
}
