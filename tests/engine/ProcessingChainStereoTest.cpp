// The chain's stereo stages with their real blocks: the enhancer's band
// values derived per block without touching the shared record, and the
// phase-issues block fixing an anti-phase feed.
#include "ProcessingChainRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using chaintest::ChainRig;

/// The enhancer, keeping the values it was handed.
struct RecordingBoost : StereoBoostWrapper {
    using StereoBoostWrapper::StereoBoostWrapper;
    void process(const FftBuffers& fft, float* big, const OverlapFrame& frame, float* planes,
                 const StereoBoostSettings& values) override {
        StereoBoostWrapper::process(fft, big, frame, planes, values);
        seen = values;
        ++calls;
    }
    StereoBoostSettings seen;
    int calls = 0;
};

// Band j merges the eleven-band record's bands 2j and 2j + 1; the chain hands
// the values to the block and the block's splitter record takes them, while
// the shared multiband record stays as the parameters left it.
TEST(ProcessingChainStereo, TheEnhancerGetsMergedBandsAndTheSharedRecordStays) {
    ChainRig rig;
    auto* boost = new RecordingBoost(&rig.settings->stereoBoostReverbProtection);
    rig.chain->stereoBoost.reset(boost);
    chain::Multiband2Settings& mb = rig.settings->multiband2;
    for (int b = 0; b < 11; ++b) {
        mb.threshold[b] = 1.0f + b;
        mb.release[b] = 10.0f * (b + 1);
        mb.attack[b] = 100.0f * (b + 1);
    }
    mb.maxRatio = 2.5f;
    mb.widenOnly = false;
    const chain::Multiband2Settings before = mb;
    rig.sw.useStereoBoost = true;
    rig.fill(0);
    rig.runBlock(0);
    ASSERT_EQ(boost->calls, 1);
    using S = StereoBoostSettings;
    const auto& record = boost->bandRecord();
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(boost->seen.bands[j][S::kMaximumVolume], (1.0f + 2 * j) + (2.0f + 2 * j)) << j;
        EXPECT_EQ(boost->seen.bands[j][S::kAttackSpeed], 10.0f * (2 * j + 1.5f)) << j;
        EXPECT_EQ(boost->seen.bands[j][S::kDecaySpeed], 100.0f * (2 * j + 1.5f)) << j;
        EXPECT_EQ(record.threshold[j], boost->seen.bands[j][S::kMaximumVolume]) << j;
        EXPECT_EQ(record.release[j], boost->seen.bands[j][S::kAttackSpeed]) << j;
        EXPECT_EQ(record.attack[j], boost->seen.bands[j][S::kDecaySpeed]) << j;
    }
    EXPECT_EQ(record.maxRatio, 2.5f);
    EXPECT_FALSE(record.widenOnly);
    EXPECT_EQ(record.levelReference, 1.0f);
    for (int b = 0; b < 11; ++b) {
        EXPECT_EQ(mb.threshold[b], before.threshold[b]);
        EXPECT_EQ(mb.release[b], before.release[b]);
        EXPECT_EQ(mb.attack[b], before.attack[b]);
    }
}

TEST(ProcessingChainStereo, AnAntiPhaseFeedComesOutInPhaseOnceTheFixHasActed) {
    ChainRig rig(chain::ChainLayout::main(), 12, 1024);
    rig.settings->stereo.inversionFix = 1;
    rig.sw.useStereo = true;
    std::mt19937 rng(4);
    std::normal_distribution<float> d(0.0f, 2000.0f);
    auto feed = [&] {
        for (int i = 0; i < rig.length(); ++i) {
            rig.planes[0][0][i] = d(rng);
            rig.planes[0][1][i] = -rig.planes[0][0][i];
        }
        rig.runBlock(0);
    };
    // 42.7 ms of fix time per block: 5 s of anti-phase, then the 20-step ramp.
    for (int k = 0; k < 117; ++k)
        feed();
    EXPECT_EQ(rig.chain->stereo->inputRotation, 0.0f);
    for (int k = 0; k < 22; ++k)
        feed();
    EXPECT_EQ(rig.chain->stereo->inputRotation, 1.0f);
    feed();
    double diff = 0, sum = 0;
    for (int i = 0; i < rig.length(); ++i) {
        diff += std::fabs(rig.planes[0][0][i] - rig.planes[0][1][i]);
        sum += std::fabs(rig.planes[0][0][i]);
    }
    EXPECT_LT(diff / sum, 1e-3); // the channels agree
    EXPECT_GT(sum / rig.length(), 1000.0);
}

} // namespace
