/*
 * Checks the block of lookup tables that makeRenderSupport builds: colour ramps, a logarithmic
 * curve, constants and splat weights. Some tests pin single entries, others pin relations between
 * ramps, so a changed ramp can show up even where no exact value is listed. The tests that read
 * the tables hold the block in a small owner that frees it on scope exit. The last test hands a
 * block to a DrawBuffer instead, which then owns it.
 */
#include "gui/RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/AlignedAlloc.h"

using gui::RenderSupport;

namespace {

// Ties the block to freeRenderSupport, so it goes back through its own release function and not
// through a plain delete.
struct Block {
    std::unique_ptr<RenderSupport, void (*)(RenderSupport*)> p{gui::makeRenderSupport(),
                                                               gui::freeRenderSupport};
    std::uint32_t ramp(int n, int i) const { return p->ramps[n][i]; }
};

} // namespace

TEST(RenderSupport, TellingRampEntries) {
    Block b;
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.p.get()) % 64, 0u);
    struct Case {
        int ramp, entry;
        std::uint32_t argb;
    } cases[] = {
        {33, 0, 0x3DDC61},   {33, 128, 0xDCAF54},  {33, 254, 0xF35581},  {78, 127, 0x16789D},
        {78, 254, 0x00FFFF}, {82, 0, 0x0000FF},    {82, 1, 0x0101FF},    {82, 128, 0xC0C0C0},
        {82, 254, 0xFF0101}, {82, 255, 0xFF0000},  {75, 0, 0xF05A00},    {109, 128, 0x809E0000},
        {0, 255, 0},         {3, 255, 0},          {33, 255, 0},         {2, 255, 0x404040},
        {0, 7, 0x302020},    {1, 7, 0x181010},     {17, 3, 0xC0C0C0},    {65, 0, 0xF0F0F0},
        {74, 0, 0x00F000},   {61, 255, 0xFF4040},  {81, 0, 0x202020},    {88, 9, 0xFF8000},
        {105, 255, 0xFF000000}, {108, 0, 0x00000000}, {69, 16, 0xFF4020}, {69, 15, 0xFFC020},
        {107, 200, 0x7D8000}, {75, 40, 0xF0F000},  {75, 62, 0x00F000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.ramp(c.ramp, c.entry), c.argb) << "ramp " << c.ramp << " entry " << c.entry;
}

TEST(RenderSupport, RampShapes) {
    Block b;
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(b.ramp(12, i), b.ramp(33, 0));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(b.ramp(82, i) >> 24, 0u);
        // Entry 0 is 0x0000FF and entry 255 is 0xFF0000, so the red of one equals the blue of the
        // other.
        const std::uint32_t c = b.ramp(82, i), m = b.ramp(82, 255 - i);
        // Mirror image with red and blue exchanged, away from the middle entry.
        if (i != 127 && i != 128) {
            EXPECT_EQ(((c >> 16) & 0xFF), (m & 0xFF)) << i;
        }
        // The shift drops each channel's lowest bit into the top of the channel below, and the
        // mask clears it: 0x3DDC61 becomes 0x1EEE30, then 0x1E6E30.
        EXPECT_EQ(b.ramp(13, i), (b.ramp(12, i) >> 1) & 0x7F7F7F);
        EXPECT_EQ(b.ramp(106, i), b.ramp(79, i) | 0xFF000000u);
        EXPECT_EQ(b.ramp(109, i) >> 24, static_cast<std::uint32_t>(i));
        EXPECT_EQ(b.ramp(110, i), b.ramp(80, i));
    }
}

TEST(RenderSupport, LogCurveConstantsAndSplat) {
    Block b;
    // Entry 0 has to stay finite although the logarithm of zero is not: the value is 2/9 of -8,
    // the logarithm of 1e-8.
    EXPECT_NEAR(b.p->logCurve[0], -1.7777778f, 1e-6);
    EXPECT_NEAR(b.p->logCurve[127], -0.0015139f, 1e-6);
    EXPECT_NEAR(b.p->logCurve[64], (2.0 / 9.0) * std::log10(0.25), 1e-6);
    EXPECT_EQ(b.p->constants[0], 0.0f);
    EXPECT_FLOAT_EQ(b.p->constants[1], 0.0015021069f);

    struct Case {
        int p, k;
        std::uint8_t w[4];
    } cases[] = {
        {0, 0, {207, 0, 0, 0}},
        {0, 4, {188, 188, 0, 0}},
        {4, 4, {158, 158, 158, 158}},
        {1, 1, {207, 29, 29, 4}},
    };
    for (const auto& c : cases)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(b.p->splat[c.p][c.k][j], c.w[j]) << c.p << "," << c.k << "," << j;
    for (auto& row : b.p->splat)
        for (auto& entry : row)
            for (std::uint8_t w : entry)
                EXPECT_LE(w, 207);
}

TEST(RenderSupport, FailedAllocationReportsTheSize) {
    platform::failNextAllocations(1);
    // The capture starts before the call because the size is reported on stderr; the caller itself
    // only gets null.
    testing::internal::CaptureStderr();
    RenderSupport* block = gui::makeRenderSupport();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(block, nullptr);
    // The number is the size requested for the whole block, so a change to that size has to be
    // carried over here.
    EXPECT_NE(err.find("Memory allocation of size 114560 failed.\n"), std::string::npos);
}

TEST(RenderSupport, OwnedByTheBufferWithItsScratchArrays) {
    gui::DrawBuffer buffer;
    // Held as a raw pointer, since a Block would free it a second time after the buffer has taken
    // it over.
    RenderSupport* block = gui::makeRenderSupport();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->scratch.reserve(100));
    EXPECT_TRUE(block->scratch.reserve(50)); // never shrinks
    EXPECT_EQ(block->scratch.count, 100);
    buffer.adoptRenderSupport(block);
    EXPECT_EQ(buffer.renderSupportBlock(), block);
    // Freed with the buffer (the sanitizer run checks for leaks).
}
