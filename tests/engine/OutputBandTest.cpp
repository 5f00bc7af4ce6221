// The band a block's low-pass stages filter to, and whether the block feeds
// the second output, from its switches and the band-limit record.
#include "engine/chain/OutputBand.h"

#include <gtest/gtest.h>

namespace {

using chain::ChainSwitches;
using chain::LowpassSettings;

TEST(OutputBandTest, TheSecondOutputIsFedInModeSixAndInFourOrFiveWhenForced) {
    struct Case {
        int mode;
        bool bypass, forced, feeds;
    };
    const Case cases[] = {
        {3, false, false, false}, {3, false, true, false},  {4, false, false, false},
        {4, false, true, true},   {5, false, false, false}, {5, false, true, true},
        {6, false, false, true},  {3, true, false, true}, // a bypassed block runs as mode 6
    };
    for (const Case& c : cases) {
        ChainSwitches sw;
        sw.outputMode = c.mode;
        sw.bypass = c.bypass;
        sw.forceSecondOutput = c.forced;
        EXPECT_EQ(chain::feedsSecondOutput(sw), c.feeds)
            << "mode " << c.mode << ", bypass " << c.bypass << ", forced " << c.forced;
    }
}

// The main cut-off while the band limit is on; then each extra output with
// its low-pass on takes its own cut-off, or, while the block also feeds the
// second output, the larger of its own and the band so far.
TEST(OutputBandTest, EachExtraOutputTakesItsCutOffOrTheLargerWhileTheSecondOutputRuns) {
    struct Case {
        const char* name;
        bool main, extraA, useA, extraB, useB, second;
        float limit;
        bool active;
    };
    // Main 15 kHz, A 12 kHz, B 10 kHz.
    const Case cases[] = {
        {"nothing limits", false, false, true, false, true, false, chain::kUnlimitedBand, false},
        {"the low-passes off", false, true, false, true, false, true, chain::kUnlimitedBand, false},
        {"main", true, false, true, false, true, false, 15000.0f, true},
        {"main, A", true, true, true, false, true, false, 12000.0f, true},
        {"main, A, second", true, true, true, false, true, true, 15000.0f, true},
        {"main, A's low-pass off", true, true, false, false, true, true, 15000.0f, true},
        {"A, B", false, true, true, true, true, false, 10000.0f, true},
        {"A, B, second", false, true, true, true, true, true, chain::kUnlimitedBand, true},
        {"main, A, B, second", true, true, true, true, true, true, 15000.0f, true},
        {"B, second", false, false, true, true, true, true, chain::kUnlimitedBand, true},
        {"main, B, second", true, false, true, true, true, true, 15000.0f, true},
        {"B alone", false, false, true, true, true, false, 10000.0f, true},
    };
    LowpassSettings l;
    l.mainCutoff = 15000.0f;
    l.cutoffA = 12000.0f;
    l.cutoffB = 10000.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSwitches sw;
        sw.mainBandLimitOn = c.main;
        sw.useExtraOutputA = c.extraA;
        sw.useExtraOutputB = c.extraB;
        l.useA = c.useA;
        l.useB = c.useB;
        const chain::OutputBand band = chain::outputBandOf(sw, l, c.second);
        EXPECT_EQ(band.limit, c.limit);
        EXPECT_EQ(band.active, c.active);
    }
}

} // namespace
