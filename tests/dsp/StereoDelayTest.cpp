// Delayed stereo enhancer: the mid stays, the side gains a delayed copy of
// itself on narrow stereo and nothing on mono; delay, look-ahead and band
// edges as the settings give them; an empty pool passes the block through.
#include "dsp/StereoDelay.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// At 48 kHz a millisecond is 48 samples, so 10 ms gives 480. The sign of the delay drops out here
// and shows only in the polarity of the added side. A look-ahead of 2.0 ms is 96 samples, already
// a multiple of 8, so it stays.
TEST(StereoDelay, DelayLookAheadAndBandEdges) {
    EXPECT_EQ(StereoDelay::delaySamples(48000.0f, 10.0f), 480);
    EXPECT_EQ(StereoDelay::delaySamples(48000.0f, -10.0f), 480);
    EXPECT_EQ(StereoDelay::delaySamples(48000.0f, 400.0f), 16383); // 19,200 held
    EXPECT_EQ(StereoDelay::lookaheadSamples(48000.0f, 2.0f), 96);
    EXPECT_EQ(StereoDelay::lookaheadSamples(48000.0f, 2.1f), 104); // 101 rounded up to 8
    StereoDelaySettings s;
    int e[4];
    // Edges are bin numbers, so they scale with the frame: a bin is 11.72 Hz wide at 4,096 points
    // and 187.5 Hz at 256. The top edge lands near 20 kHz in both, as bin 1707 and bin 107.
    StereoDelay::bandEdges(s, 4096, 48000.0f, e);
    EXPECT_EQ(e[0], 3);
    EXPECT_EQ(e[1], 17);
    EXPECT_EQ(e[2], 853);
    EXPECT_EQ(e[3], 1707);
    StereoDelay::bandEdges(s, 256, 48000.0f, e); // short frames: no high-pass
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[3], 107);
}

struct Programme {
    std::vector<float> left, right;
};

/// Mid noise with a side `sideShare` as loud (uncorrelated).
Programme programme(int n, float sideShare, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    Programme p{std::vector<float>(n), std::vector<float>(n)};
    // Left plus right is 2m and left minus right is 2s, so the two parts can be checked
    // separately. A share of 0 makes the channels identical.
    for (int i = 0; i < n; ++i) {
        const float m = d(rng);
        const float s = sideShare * d(rng);
        p.left[i] = m + s;
        p.right[i] = m - s;
    }
    return p;
}

// The block is given the address of `settings`, and tests change that record after construction.
// `settings` is declared before `block` so that it is destroyed after it.
struct DelayRig {
    explicit DelayRig(int overlap = 1024) {
        t.useRealWindows(12, 4096, overlap, 48000.0f);
        block = std::make_unique<StereoDelay>(&settings);
    }
    std::vector<std::vector<float>> run(const Programme& p, int frames) {
        return frametest::runFramesOverlapAdd(
            t.frame, 2, {p.left, p.right}, frames,
            [&](float* planar) {
                reset_ss(t.pool);
                block->process(t.buffers, t.frame, planar);
            },
            t.windows->outputWindow());
    }
    /// What the framework makes of the input alone (the windows' own sum).
    std::vector<std::vector<float>> passThrough(const Programme& p, int frames) {
        // Uses the same frames and output window as run(), so the windows' own gain cancels when
        // the two results are compared and only the block's contribution remains.
        return frametest::runFramesOverlapAdd(t.frame, 2, {p.left, p.right}, frames,
                                              [](float*) {}, t.windows->outputWindow());
    }
    frametest::ThreadFrame t;
    StereoDelaySettings settings;
    std::unique_ptr<StereoDelay> block;
};

/// Normalised correlation of `added` with `side` delayed by `lag`.
double correlationAt(const std::vector<float>& added, const std::vector<float>& side, int lag,
                     int from) {
    // `from` must be at least `lag`, or side[i - lag] would index before the start. The result
    // lies between -1 and 1, and silence in either signal gives 0 instead of a division by zero.
    double c = 0, ea = 0, es = 0;
    for (std::size_t i = from; i < added.size(); ++i) {
        c += double(added[i]) * side[i - lag];
        ea += double(added[i]) * added[i];
        es += double(side[i - lag]) * side[i - lag];
    }
    return ea > 0 && es > 0 ? c / std::sqrt(ea * es) : 0.0;
}

TEST(StereoDelay, NarrowStereoGainsADelayedSideAndKeepsTheMid) {
    struct Case {
        float delayMs;
        bool flip;
        int overlap;
        double sign; ///< of the added side against the input side
    };
    // A negative delay and flipPhase each invert the added side, so together they cancel: 10 ms
    // with flip expects -1, -10 ms with flip expects +1. The last case repeats the third with a
    // hop of 1,024 instead of 3,072.
    for (const Case c : {Case{10.0f, true, 1024, -1.0}, Case{-10.0f, true, 1024, 1.0},
                         Case{10.0f, false, 1024, 1.0}, Case{10.0f, false, 3072, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << c.delayMs << " ms, overlap " << c.overlap);
        DelayRig rig(c.overlap);
        rig.settings.delayMs = c.delayMs;
        rig.settings.flipPhase = c.flip;
        const int hop = 4096 - c.overlap;
        const int frames = 7 * 48000 / hop; // 7 s
        const auto p = programme(frames * hop + 4096, 0.1f, 5);
        const auto out = rig.run(p, frames);
        const auto ref = rig.passThrough(p, frames);
        std::vector<float> added(out[0].size()), side(out[0].size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            ASSERT_NEAR(out[0][i] + out[1][i], ref[0][i] + ref[1][i], 0.05f) << i;
            // Subtracting the pass-through side leaves only what the block added.
            added[i] = (out[0][i] - out[1][i]) - (ref[0][i] - ref[1][i]);
            side[i] = ref[0][i] - ref[1][i];
        }
        // The first three seconds are left out so that the gain can settle before measuring.
        const int from = 3 * 48000;
        const double at = correlationAt(added, side, 480, from);
        EXPECT_GT(c.sign * at, 0.9);
        // The noise is white, so a copy 480 samples late hardly correlates at lag 0. A high value
        // here would mean the side was merely scaled.
        EXPECT_LT(std::fabs(correlationAt(added, side, 0, from)), 0.1);
        EXPECT_GT(rig.block->actionGain, 0.1f);
        EXPECT_LE(rig.block->actionGain, 1.0f);
        EXPECT_NEAR(rig.block->display.gain.get(), rig.block->actionGain, 1e-6f);
    }
}

TEST(StereoDelay, MonoAddsNothingAndTheGainFallsToZero) {
    DelayRig rig;
    // Starting at 1 makes the final 0 of outputValue proof that the block wrote it.
    EXPECT_EQ(rig.block->display.inputValue.get(), 1.0f); // start values
    EXPECT_EQ(rig.block->display.outputValue.get(), 1.0f);
    const int frames = 100;
    const auto p = programme(frames * 3072 + 4096, 0.0f, 6);
    const auto out = rig.run(p, frames);
    const auto ref = rig.passThrough(p, frames);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i)
            ASSERT_NEAR(out[c][i], ref[c][i], 0.05f) << c << " " << i;
    EXPECT_EQ(rig.block->actionGain, 0.0f);
    EXPECT_EQ(rig.block->display.outputValue.get(), 0.0f);
}

TEST(StereoDelay, WideProgrammeSwitchesTheEffectOffWithoutInvertingIt) {
    DelayRig rig;
    const int frames = 200;
    // Equal mid and side power leaves left and right uncorrelated.
    const auto p = programme(frames * 3072 + 4096, 1.0f, 7); // side as loud as mid
    rig.run(p, frames);
    EXPECT_LT(rig.block->snapshot.wideFactor, 0.2f);
    // A factor below zero would turn the effect's polarity round, so it has to stop at zero.
    EXPECT_GE(rig.block->snapshot.wideFactor, 0.0f);
}

TEST(StereoDelay, WithoutScratchBuffersTheBlockPassesThrough) {
    DelayRig rig;
    auto p = programme(4096, 0.1f, 8);
    std::vector<float> planar(2 * 4224, 0.0f);
    for (int i = 0; i < 4096; ++i) {
        planar[i] = p.left[i];
        planar[4224 + i] = p.right[i];
    }
    const auto before = planar;
    // Emptying the pool and returning one buffer lets a first claim succeed and a later one fail,
    // which tests the path that must hand back a partial claim.
    reset_ss(rig.t.pool);
    claim_ss(rig.t.pool);
    while (claim_ss(rig.t.pool)) {
    }
    release_ss(rig.t.pool, rig.t.pool->buffer(0)); // one buffer free: not enough
    rig.block->process(rig.t.buffers, rig.t.frame, planar.data());
    EXPECT_EQ(planar, before);
    EXPECT_EQ(rig.block->skippedBlocks.load(), 1u);
    EXPECT_EQ(rig.t.pool->ss_inuse[0], 0); // the one it got went back
}

} // namespace
