// The FFT multibands in the chain: stage "MB2" limits loud bands, its
// listening byte plays what the bands took away, and the input noise gate
// removes a quiet feed.
#include "ProcessingChainRig.h"
#include "tests/dsp/MultibandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using chaintest::ChainRig;

namespace {

template <class Record> void limiter(Record& r, float threshold, float attack) {
    mbtest::setLimiter(r, threshold, attack);
}

float rms(ChainRig& rig, int from) {
    double s = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < rig.length(); ++i)
            s += rig.planes[0][c][i] * rig.planes[0][c][i];
    return static_cast<float>(std::sqrt(s / (2.0 * (rig.length() - from))));
}

/// Runs `blocks` blocks of the same loud feed; returns the last output.
std::vector<float> runLoud(ChainRig& rig, int blocks) {
    for (int b = 0; b < blocks; ++b) {
        rig.fill(0, 12000.0f);
        rig.runBlock(0);
    }
    return rig.snapshot();
}

TEST(ProcessingChainMultiband, MultibandTwoLimitsAndItsListeningBytePlaysTheRest) {
    ChainRig neutral(chain::ChainLayout::main(), 11, 512);
    limiter(neutral.settings->multiband2, 1e9f, 0.0f);
    neutral.sw.useMultiband2 = true;
    neutral.fill(0, 12000.0f);
    const auto in = neutral.snapshot();
    runLoud(neutral, 1);
    EXPECT_LT(neutral.worstDifference(0, in), 0.05f);
    EXPECT_EQ(neutral.chain->multiband2->skippedFrames, 0u);

    ChainRig limited(chain::ChainLayout::main(), 11, 512),
        removed(chain::ChainLayout::main(), 11, 512);
    for (ChainRig* rig : {&limited, &removed}) {
        limiter(rig->settings->multiband2, 300.0f, 0.2f);
        rig->sw.useMultiband2 = true;
        // Step ICN3 holds each result under the spectrum of the block before
        // the bands, which no longer sums linearly: left out of this sum.
        rig->chain->icnClip.reset();
    }
    removed.settings->multiband2.hearRemoved = true;
    const auto kept = runLoud(limited, 6);
    const auto rest = runLoud(removed, 6);
    EXPECT_LT(rms(limited, 0), 0.5f * rms(neutral, 0));
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < limited.length(); ++i) {
            const int at = c * chaintest::kPlaneFloats + i;
            worst = std::max(worst, std::fabs(kept[at] + rest[at] - in[at]));
        }
    EXPECT_LT(worst, 0.1f);
}

TEST(ProcessingChainMultiband, TheInputNoiseGateRemovesAQuietFeedAndKeepsALoudOne) {
    for (float amplitude : {20.0f, 12000.0f}) {
        SCOPED_TRACE(amplitude);
        ChainRig rig(chain::ChainLayout::main(), 11, 512);
        auto& gate = rig.settings->noiseGate;
        gate.setDefaults();
        limiter(gate, 300.0f, 0.2f);
        gate.enabled = true;
        rig.sw.useNoiseGate = true;
        for (int b = 0; b < 8; ++b) {
            rig.fill(0, amplitude);
            rig.runBlock(0);
        }
        const float ratio = rms(rig, 0) / (amplitude / std::sqrt(2.0f));
        if (amplitude < 100.0f)
            EXPECT_LT(ratio, 0.3f); // the same block again and again: its seams stay
        else
            EXPECT_GT(ratio, 0.8f);
    }
}

// Every band of a block (its compressor's histograms and the band display's)
// is emptied; the other blocks keep theirs.
TEST(ProcessingChainMultiband, ClearingABandDisplayHistoryEmptiesEveryBandOfThatBlockOnly) {
    ChainRig rig;
    ProcessingChain& c = *rig.chain;
    Multiband3* blocks[5] = {c.multiband3.get(), c.lateMultiband3.get(), c.peMultiband.get(),
                                    c.agcSectionMultiband.get(), c.micMultiband.get()};
    auto fill = [&] {
        for (Multiband3* m : blocks) {
            ASSERT_NE(m, nullptr);
            for (Compressor2* band : m->bands)
                if (band)
                    for (auto& h : band->display.histogram) {
                        h.add(100);
                        h.countdown.set(3);
                        h.median.set(0.5f);
                    }
            for (auto& band : m->display.simpleBands)
                for (auto& h : band.histogram)
                    h.add(7);
        }
    };
    auto empty = [](Multiband3* m) {
        for (Compressor2* band : m->bands)
            if (band)
                for (auto& h : band->display.histogram)
                    if (h.total.get() != 0 || h.counts[100].get() != 0 || h.countdown.get() != 0 ||
                        h.median.get() != 0.0f)
                        return false;
        for (auto& band : m->display.simpleBands)
            for (auto& h : band.histogram)
                if (h.total.get() != 0 || h.counts[7].get() != 0)
                    return false;
        return true;
    };
    for (int section = 0; section < 5; ++section) {
        SCOPED_TRACE(section);
        fill();
        c.clearBandDisplayHistory(section);
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(empty(blocks[other]), other == section) << other;
    }
    fill();
    c.clearMultibandDisplayHistories(); // the main stage's two
    EXPECT_TRUE(empty(blocks[0]) && empty(blocks[1]));
    EXPECT_FALSE(empty(blocks[2]) || empty(blocks[4]));
}

} // namespace
