// The display tables against the formulas that define them: the six ramps
// of the waveform family, the splat weights' brightest pixel and the decay
// table's shape.

#include "app/DisplayTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace displaytables;

std::uint32_t clampByte(double v) { return static_cast<std::uint32_t>(std::clamp(std::trunc(v), 0.0, 255.0)); }

TEST(DisplayTables, WaveRampsFollowTheirFormulas) {
    struct Table {
        RampTable ramps;
    };
    const auto table = std::make_unique<Table>(); // zeroed
    fillRamps(table->ramps);
    auto at = [&](int ramp, int i) { return table->ramps[ramp][i]; };
    for (int i = 0; i < 255; ++i) {
        const double k = 1.231884;
        const std::uint32_t b = clampByte(i * k + 0.75);
        const std::uint32_t g = clampByte(std::max(0, i - 20) * 0.91015625 * k + 0.75);
        const std::uint32_t r = clampByte(
            std::max(0.0, std::max(0, i - 160) * -1.953125 + std::max(0, i - 100) * 0.66796875) * k + 0.75);
        const std::uint32_t rgb = r << 16 | g << 8 | b;
        const auto u = static_cast<std::uint32_t>(i);
        EXPECT_EQ(at(kTraceRamp, i), 0xFF000000u | rgb) << i;
        EXPECT_EQ(at(kWeightedTraceRamp, i), (u > 0 ? u - 1 : 0) << 24 | rgb) << i;
        EXPECT_EQ(at(kHighlightRamp, i), 0xFF000000u | b << 16) << i;
        EXPECT_EQ(at(kWeightedHighlightRamp, i), u << 24 | b << 16) << i;
        const std::uint32_t dimRed = std::min(255u, static_cast<std::uint32_t>(1.25 * i + 0.75)) / 2;
        EXPECT_EQ(at(kDimRamp, i), dimRed << 16 | (i < 128 ? u : 128u) << 8) << i;
        EXPECT_EQ(at(kSpectrumFillRamp, i), (b > r ? b - r : 0) << 16 | ((b > g ? b - g : 0) / 2) << 8) << i;
    }
    // Dark blue through cyan: black at 0, full cyan at the top.
    EXPECT_EQ(at(kTraceRamp, 0), 0xFF000000u);
    EXPECT_EQ(at(kTraceRamp, 254), 0xFF00FFFFu);
}

TEST(DisplayTables, SplatsBrightestPixelAndDecayShape) {
    SplatTable splat{};
    fillSplat(splat);
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 8; ++j) {
            const double fx = j / 8.0, fy = k / 8.0;
            const double m = std::max({(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy});
            const auto brightest = *std::max_element(splat[k][j], splat[k][j] + 4);
            EXPECT_NEAR(brightest, std::min(207.0, std::trunc(224.0 * std::pow(m, 0.25))), 1.0) << k << "," << j;
        }
    EXPECT_EQ(splat[0][0][0], 207);
    EXPECT_EQ(splat[4][4][3], 158);

    // Never brighter than before, never darker than a lower value's decay,
    // settling at 120; the unused 255 decays to nothing.
    for (int v = 1; v < 255; ++v) {
        EXPECT_LE(kDecay[v], v);
        EXPECT_GE(kDecay[v], kDecay[v - 1]);
    }
    EXPECT_EQ(kDecay[1], 0);
    EXPECT_EQ(kDecay[207], 120);
    EXPECT_EQ(kDecay[254], 120);
    EXPECT_EQ(kDecay[255], 0);
}

} // namespace
