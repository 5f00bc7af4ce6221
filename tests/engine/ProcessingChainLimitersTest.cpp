// The chain's final clipper and FM hiss stages with the real blocks: what a
// listener gets from a loud block and from a stereo feed with side noise.
#include "ProcessingChainRig.h"

#include "dsp/HardLimit.h"
#include "engine/chain/ChainThreadState.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

using chaintest::ChainRig;

class ProcessingChainLimitersTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

// With the final limiter's pre-limiter on, a block driven far over full
// scale leaves the chain under 32,767 x the relative volume, and it is still
// loud; with the stage off it comes out as loud as it went in.
TEST_F(ProcessingChainLimitersTest, FinalLimiterHoldsTheChainOutputUnderItsCeiling) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        ChainRig rig(chain::ChainLayout::main(), 12, 2048);
        rig.settings->finalClipper.enabled = on;
        rig.settings->finalClipper.preLimiterOn = true;
        rig.settings->finalClipper.preLimiterVolume = 0.8f;
        // Stage FC's spectral clipper runs after the limiter and is no peak
        // ceiling: the thread's clipper is taken out once its state exists.
        rig.runBlock(0);
        rig.chain->threadState(0)->clip.reset();
        float peak = 0.0f;
        for (int block = 0; block < 3; ++block) {
            rig.fill(0, 90000.0f, block + 1);
            rig.runBlock(0);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < rig.length(); ++i)
                    peak = std::max(peak, std::fabs(rig.planes[0][c][i]));
        }
        if (on) {
            EXPECT_LE(peak, 0.8f * 32767.0f * 1.001f);
            EXPECT_GT(peak, 0.7f * 32767.0f);
        } else {
            EXPECT_GT(peak, 80000.0f);
        }
    }
}

// The hard limiter's speed: below 100 the chain runs the pass's limiter a
// second time (with 50) after the low-pass between the runs, at 100 and above
// once; with the limiter off, never.
TEST_F(ProcessingChainLimitersTest, ALimitSpeedBelow100RunsTheHardLimiterTwice) {
    struct Case {
        bool on;
        float speed;
        std::uint32_t runs;
    };
    for (const Case c : {Case{true, 50.0f, 2}, Case{true, 99.0f, 2}, Case{true, 100.0f, 1},
                         Case{true, 230.0f, 1}, Case{false, 50.0f, 0}}) {
        SCOPED_TRACE(std::to_string(c.speed) + (c.on ? " on" : " off"));
        ChainRig rig(chain::ChainLayout::main(), 12, 2048);
        rig.sw.useFinalClipping = true; // the clipping section the limiters belong to
        rig.sw.useHardLimit = c.on;
        rig.settings->hardLimit.enabled = c.on;
        rig.settings->hardLimit.frequency = c.speed;
        rig.fill(0, 90000.0f, 1);
        rig.runBlock(0);
        const HardLimit* limiter = rig.chain->threadState(0)->threadHardLimit[0].get();
        ASSERT_NE(limiter, nullptr);
        const std::uint32_t before = limiter->callCount();
        rig.fill(0, 90000.0f, 2);
        rig.runBlock(0);
        EXPECT_EQ(limiter->callCount() - before, c.runs);
    }
}

// The hard limiter keeps the multiplex's quadrature part as "Allow L-R
// asymmetry" says, whatever the clipper block did with the block.
TEST_F(ProcessingChainLimitersTest, TheHardLimiterTakesItsQuadratureSwitchFromTheSetting) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        ChainRig rig(chain::ChainLayout::main(), 12, 2048);
        rig.sw.useFinalClipping = true;
        rig.sw.useHardLimit = true;
        rig.settings->hardLimit.enabled = true;
        rig.settings->clip2Ch.addQuadrature = allow;
        rig.fill(0, 90000.0f, 1);
        rig.runBlock(0);
        const HardLimit* limiter = rig.chain->threadState(0)->threadHardLimit[0].get();
        ASSERT_NE(limiter, nullptr);
        EXPECT_EQ(limiter->quadratureFlag, allow);
    }
}

// The RF-mask gain stage after the clipper keeps the multiplex's quadrature
// part only when the clipper block's composite engine kept it, that is as
// "Allow L-R asymmetry" says, and not merely because the composite path ran.
TEST_F(ProcessingChainLimitersTest, TheMaskStageKeepsQuadratureAsTheCompositeClipperDid) {
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        ChainRig rig(chain::ChainLayout::main(), 12, 2048);
        rig.sw.useFinalClipping = true;
        rig.sw.clipDriveSwitch = true;
        rig.settings->clip2Ch.maskLimiterOn = true;
        rig.settings->clip2Ch.addQuadrature = allow;
        chain::ChainThreadState* ts = nullptr;
        for (int block = 0; block < 3; ++block) {
            if (ts && ts->mpx) {
                ts->mpx->compositeActive = ts->mpx->clipperQuadrature = true;
                ts->mpx->quadraturePresent = false;
            }
            rig.fill(0, 40000.0f, block + 1);
            rig.runBlock(0);
            ts = rig.chain->threadState(0);
            ASSERT_NE(ts, nullptr);
        }
        ASSERT_NE(ts->clip, nullptr);
        ASSERT_TRUE(ts->clip->compositeMode) << "the composite path never ran";
        ASSERT_NE(ts->mpx, nullptr);
        EXPECT_EQ(ts->mpx->quadraturePresent.load(), allow);
    }
}

// The FM hiss stage takes uncorrelated side noise off a stereo feed.
TEST_F(ProcessingChainLimitersTest, FmHissStageLowersSideNoise) {
    double noise[2] = {};
    for (const bool on : {false, true}) {
        ChainRig rig(chain::ChainLayout::main(), 10, 512);
        rig.sw.useFmHiss = on;
        rig.settings->fmHiss.history = 0.25f;
        std::mt19937 rng(3);
        std::normal_distribution<float> d(0.0f, 600.0f);
        for (int block = 0; block < 80; ++block) {
            for (int i = 0; i < rig.length(); ++i) {
                const float t = static_cast<float>(block * rig.length() + i);
                const float n = d(rng);
                rig.planes[0][0][i] = 5000.0f * std::sin(0.05f * t) + n;
                rig.planes[0][1][i] = 5000.0f * std::sin(0.05f * t + 0.4f) - n;
            }
            std::vector<float> clean(rig.length());
            for (int i = 0; i < rig.length(); ++i) {
                const float t = static_cast<float>(block * rig.length() + i);
                clean[i] = 5000.0f * (std::sin(0.05f * t) - std::sin(0.05f * t + 0.4f));
            }
            rig.runBlock(0);
            if (block >= 60)
                for (int i = 0; i < rig.length(); ++i) {
                    const float e = rig.planes[0][0][i] - rig.planes[0][1][i] - clean[i];
                    noise[on] += e * e;
                }
        }
    }
    EXPECT_LT(noise[1], 0.5 * noise[0]);
}

} // namespace
