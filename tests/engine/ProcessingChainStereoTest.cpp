// The chain's stereo stages with their real blocks: the enhancer's band
// values derived per block without touching the shared record, and the
// phase-issues block fixing an anti-phase feed.
#include "ProcessingChainRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using chaintest::ChainRig;

/// A stand-in enhancer that keeps the band values it was handed.
struct RecordingBoost : chain::StereoBoostWrapper {
    using StereoBoostWrapper::StereoBoostWrapper;
    void process(FftBuffers& fft, float* big, const OverlapFrame& frame, float* planes,
                 const chain::StereoBoostSettings& bands) override {
        StereoBoostWrapper::process(fft, big, frame, planes, bands);
        seen = bands;
    }
    chain::StereoBoostSettings seen;
};

TEST(ProcessingChainStereo, TheEnhancerGetsMergedBandsAndTheSharedRecordStays) {
    ChainRig rig;
    auto* boost = new RecordingBoost(&rig.settings->stereoBoost);
    rig.chain->stereoBoost.reset(boost);
    chain::Multiband2Settings& mb = rig.settings->multiband2;
    for (int b = 0; b < 11; ++b) {
        mb.threshold[b] = 1.0f + b;
        mb.release[b] = 10.0f * (b + 1);
        mb.attack[b] = 100.0f * (b + 1);
    }
    mb.value = 7;
    rig.sw.useStereoBoost = true;
    rig.fill(0);
    rig.runBlock(0);
    ASSERT_EQ(boost->callCount(), 1u);
    using S = chain::StereoBoostSettings;
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(boost->seen.bands[j][S::kMaximumVolume], (1.0f + 2 * j) + (2.0f + 2 * j)) << j;
        EXPECT_EQ(boost->seen.bands[j][S::kAttackSpeed], 10.0f * (2 * j + 1.5f)) << j;
        EXPECT_EQ(boost->seen.bands[j][S::kDecaySpeed], 100.0f * (2 * j + 1.5f)) << j;
    }
    EXPECT_EQ(boost->seen.value, 7);
    const chain::StereoBoostSettings fresh;
    for (int j = 0; j < 5; ++j)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rig.settings->stereoBoost.bands[j][c], fresh.bands[j][c]);
    EXPECT_EQ(rig.settings->stereoBoost.value, 0);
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
