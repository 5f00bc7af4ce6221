/*
 * Checks the software drawing routines pixel by pixel on small buffers in memory. Canvas allocates
 * a DrawBuffer, fills it and reads it back, so a test can check single pixels and also count how
 * many changed. Drawing is limited to the buffer's current clip: pushClip() narrows it and returns
 * the former one, which the caller hands to replaceClip() afterwards. The last tests turn to the
 * buffer itself: reuse and failure of its memory, the record of dirty rows and the 16-bit copy.
 */
#include "gui/DrawBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/AlignedAlloc.h"

using gui::BorderWidths;
using gui::Dim;
using gui::DrawBuffer;
using gui::Loc;
using gui::Rect;

namespace {

// A buffer of the given size with every pixel set to `background`.
struct Canvas {
    DrawBuffer buffer;
    Canvas(std::int64_t w, std::int64_t h, std::uint32_t background = 0xFF000000) {
        buffer.allocate(Dim(w, h));
        buffer.fill(background);
    }
    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        // Rows follow each other without padding, so the width is also the stride. Coordinates are
        // not checked and have to lie inside the buffer.
        return buffer.pixelData()[y * buffer.bufferWidth() + x];
    }
    // Counting over the whole buffer also shows that nothing outside the expected area was
    // touched.
    int count(std::uint32_t value) const {
        int n = 0;
        for (std::int64_t i = 0; i < buffer.bufferWidth() * buffer.bufferHeight(); ++i)
            n += buffer.pixelData()[i] == value;
        return n;
    }
};

} // namespace

TEST(Pixels, ColourArithmetic) {
    // Over opaque black, white with alpha 0x51 gives 0x51 in each channel; over white, black with
    // alpha 127 leaves 255 - 127 = 128, or 0x80. An opaque colour on top replaces what is below,
    // even if that was translucent.
    struct Case {
        std::uint32_t under, over, expected;
    } overs[] = {
        {0xFF000000, 0x51FFFFFF, 0xFF515151},
        {0xFF000000, 0x00FFFFFF, 0xFF000000},
        {0x00000000, 0x00000000, 0x00000000}, // A = 0: no division
        {0xFFFFFFFF, 0x7F000000, 0xFF808080},
        {0x80FF0000, 0xFF00FF00, 0xFF00FF00},
    };
    for (const auto& c : overs)
        EXPECT_EQ(gui::blendOver(c.under, c.over), c.expected) << std::hex << c.over;

    EXPECT_EQ(gui::premultiplyColour(0xFFFFFF, 0), 0u);
    EXPECT_EQ(gui::premultiplyColour(0x123456, 255), 0xFF123456u);
    // Each channel is scaled by alpha / 255, so 255 at alpha 128 becomes 128.
    EXPECT_EQ(gui::premultiplyColour(0xFFFFFF, 128), 0x80808080u);
    std::uint32_t px = 0xFF102030;
    gui::blendPremultipliedPixel(px, 0);
    EXPECT_EQ(px, 0xFF102030u);
    gui::blendPremultipliedPixel(px, 0xFFABCDEF);
    EXPECT_EQ(px, 0xFFABCDEFu);
}

TEST(Pixels, FillsRespectTheClip) {
    Canvas c(8, 8);
    c.buffer.blendFill(0x80FFFFFF);
    EXPECT_EQ(c.at(3, 3), 0xFF808080u);

    Canvas d(8, 8, 0xFF112233);
    d.buffer.blendFill(0x00FFFFFF);
    EXPECT_EQ(d.count(0xFF112233), 64);
    d.buffer.blendFill(0xFF445566); // alpha 255 is the plain fill
    EXPECT_EQ(d.count(0xFF445566), 64);

    // Rect takes left, right, top, bottom with the ends excluded: columns 2 and 3 of rows 1 and 2,
    // four pixels. Column 4 is the first one outside.
    const Rect old = d.buffer.pushClip(Rect(2, 4, 1, 3));
    // A plain fill stores the word as it is, without blending, even though its alpha is not 255.
    d.buffer.fill(0x12345678);
    EXPECT_EQ(d.count(0x12345678), 4);
    EXPECT_EQ(d.at(2, 1), 0x12345678u);
    EXPECT_EQ(d.at(4, 1), 0xFF445566u);
    d.buffer.replaceClip(old);
    EXPECT_EQ(d.buffer.currentClip(), Rect(0, 8, 0, 8));
}

TEST(Pixels, ClipStack) {
    Canvas c(10, 10);
    const Rect whole = c.buffer.currentClip();
    EXPECT_EQ(c.buffer.pushClip(whole), whole);
    EXPECT_EQ(c.buffer.currentClip(), whole);

    // A clip that misses the buffer becomes the empty Rect, not one with crossed bounds, and every
    // drawing call up to replaceClip() must then leave all 100 pixels alone.
    const Rect old = c.buffer.pushClip(Rect(20, 30, 20, 30));
    EXPECT_EQ(c.buffer.currentClip(), Rect());
    c.buffer.fill(0xFFFFFFFF);
    c.buffer.blendFill(0x80FFFFFF);
    c.buffer.drawBorder(Rect(0, 10, 0, 10), {1, 1, 1, 1}, 0xFFFFFFFF);
    const float ones[4] = {1, 1, 1, 1};
    c.buffer.drawCoverage(ones, Dim(2, 2), Loc(0, 0), 0xFFFFFFFF);
    EXPECT_EQ(c.count(0xFF000000), 100);
    // replaceClip() sets the clip outright; narrowing the empty clip again could never bring the
    // whole area back.
    c.buffer.replaceClip(old);
    EXPECT_EQ(c.buffer.currentClip(), whole);
}

TEST(Pixels, BorderStyles) {
    Canvas c(10, 10, 0);
    c.buffer.drawBorder(Rect(0, 10, 0, 10), {1, 1, 1, 1}, 0x80FF0000);
    // 100 pixels less the 8 x 8 inside leaves 36. The half-transparent colour is stored unblended.
    EXPECT_EQ(c.count(0x80FF0000), 36);
    EXPECT_EQ(c.count(0), 64);
    EXPECT_EQ(c.at(0, 5), 0x80FF0000u);
    EXPECT_EQ(c.at(1, 1), 0u);

    Canvas nothing(10, 10, 0);
    // Zero widths, a colour with alpha 0 and a negative width each draw nothing.
    nothing.buffer.drawBorder(Rect(0, 10, 0, 10), {0, 0, 0, 0}, 0xFFFFFFFF);
    nothing.buffer.drawBorder(Rect(0, 10, 0, 10), {1, 1, 1, 1}, 0x00FFFFFF);
    nothing.buffer.drawBorder(Rect(0, 10, 0, 10), {-2, 0, 0, 0}, 0xFFFFFFFF);
    EXPECT_EQ(nothing.count(0), 100);

    Canvas top(10, 10, 0);
    top.buffer.drawBorder(Rect(2, 8, 2, 8), {0, 0, 2, 0}, 0xFFFFFFFF);
    EXPECT_EQ(top.count(0xFFFFFFFF), 12); // two rows of six, no side columns

    Canvas blended(10, 10);
    // The widths run left, right, top, bottom, so this is a right edge two pixels wide: columns 8
    // and 9 over ten rows, 20 pixels.
    blended.buffer.drawBlendedBorder(Rect(0, 10, 0, 10), {0, 2, 0, 0}, 0x80FFFFFF);
    EXPECT_EQ(blended.count(0xFF808080), 20);
    EXPECT_EQ(blended.at(8, 4), 0xFF808080u);
    EXPECT_EQ(blended.at(7, 4), 0xFF000000u);
}

TEST(Pixels, EdgeFadeFallsLinearlyInward) {
    Canvas c(6, 8);
    c.buffer.drawEdgeFade(Rect(0, 6, 1, 8), {0, 0, 4, 0}, 0xFFFFFFFF);
    // The band is four rows deep, with factors 1, 0.75, 0.5 and 0.25; times 255 and cut to whole
    // numbers, these are the alphas. It starts at row 1, the top of the rectangle, so row 0 and
    // row 5 stay black.
    const std::uint32_t alphas[] = {255, 191, 127, 63};
    for (int row = 0; row < 4; ++row) {
        std::uint32_t expected = 0xFF000000;
        gui::blendPremultipliedPixel(expected, gui::premultiplyColour(0xFFFFFF, alphas[row]));
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.at(x, 1 + row), expected) << "row " << row;
    }
    EXPECT_EQ(c.at(3, 5), 0xFF000000u);
    EXPECT_EQ(c.at(3, 0), 0xFF000000u);

    // Where a side band meets the top band the stronger factor wins.
    Canvas corner(8, 8, 0);
    // The canvas starts fully transparent, so the alpha read back is that of the fade itself.
    corner.buffer.drawEdgeFade(Rect(0, 8, 0, 8), {4, 0, 2, 0}, 0xFFFFFFFF);
    EXPECT_EQ(corner.at(1, 1) >> 24, 191u); // left 0.75 beats top 0.5
    EXPECT_EQ(corner.at(3, 0) >> 24, 255u); // top 1 beats left 0.25
    EXPECT_EQ(corner.at(5, 4), 0u);        // inside, no band
}

TEST(Pixels, CoverageBlit) {
    Canvas c(4, 4);
    // Coverage is read row by row. 0.001 x 255 is below 1 and draws nothing, 0.5 gives 127 after
    // cutting the fraction, and 2.0 counts as 1. Three of the 16 pixels change, leaving 13.
    const float cov[4] = {1.0f, 0.001f, 0.5f, 2.0f};
    c.buffer.drawCoverage(cov, Dim(2, 2), Loc(1, 1), 0xFF0000FF);
    EXPECT_EQ(c.at(1, 1), 0xFF0000FFu);
    EXPECT_EQ(c.at(2, 1), 0xFF000000u); // a truncates to 0
    std::uint32_t half = 0xFF000000;
    gui::blendPremultipliedPixel(half, gui::premultiplyColour(0x0000FF, 127));
    EXPECT_EQ(c.at(1, 2), half);
    EXPECT_EQ(c.at(2, 2), 0xFF0000FFu); // clamped to 1
    EXPECT_EQ(c.count(0xFF000000), 13);
    EXPECT_EQ(c.buffer.currentClip(), Rect(0, 4, 0, 4));

    // Partly outside the buffer: only the inside part is read and drawn.
    c.buffer.drawCoverage(cov, Dim(2, 2), Loc(3, 3), 0xFFFF0000);
    EXPECT_EQ(c.at(3, 3), 0xFFFF0000u);
}

TEST(Pixels, BitmapCopyAndBlend) {
    Canvas c(4, 4);
    const std::uint32_t src[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // Starting at column -1 and row 3 cuts off the source's left column and its lower row, so a
    // single pixel lands, in the bottom left corner.
    c.buffer.copyBitmap(src, Dim(2, 2), Loc(-1, 3));
    EXPECT_EQ(c.at(0, 3), 0x22222222u);
    EXPECT_EQ(c.count(0xFF000000), 15);
    c.buffer.copyBitmap(nullptr, Dim(2, 2), Loc(0, 0));
    EXPECT_EQ(c.count(0xFF000000), 15);

    std::vector<std::uint32_t> target(16, 0xFF000000);
    const std::uint32_t premul[4] = {0, 0x80808080, 0xFF00FF00, 0};
    // The rectangle admits columns 1 and 2 of row 1 only, so the opaque green in the source's
    // second row never reaches index 9. The premultiplied grey adds to black and leaves the target
    // opaque.
    gui::blendBitmap(target.data(), 4, Rect(1, 3, 1, 2), premul, Dim(2, 2), Loc(1, 1));
    EXPECT_EQ(target[5], 0xFF000000u);  // transparent source keeps the pixel
    EXPECT_EQ(target[6], 0xFF808080u);
    EXPECT_EQ(target[9], 0xFF000000u);  // row 2 is outside the rectangle
}

TEST(Pixels, AllocateKeepsCapacityAndContents) {
    auto heap = std::make_unique<DrawBuffer>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap.get()) % 64, 0u);
    DrawBuffer b;
    b.allocate(Dim(10, 10));
    b.fill(0xFFABCDEF);
    // Asking for the same size again keeps the pixels.
    b.allocate(Dim(10, 10));
    EXPECT_EQ(b.pixelData()[55], 0xFFABCDEFu);
    // The smaller size reuses the block of 100 pixels, clears the 20 now in use and resets the
    // clip to the new bounds.
    b.allocate(Dim(5, 4));
    EXPECT_EQ(b.pixelCapacity(), 100u);
    EXPECT_EQ(b.currentClip(), Rect(0, 5, 0, 4));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b.pixelData()[i], 0u);
    EXPECT_EQ(b.pixelData()[20], 0xFFABCDEFu); // beyond the new area: untouched
}

TEST(Pixels, FailedAllocationDrawsNothing) {
    DrawBuffer b;
    // Only the next allocation fails, so the retry at the end can succeed.
    platform::failNextAllocations(1);
    testing::internal::CaptureStderr();
    b.allocate(Dim(16, 16));
    const std::string err = testing::internal::GetCapturedStderr();
    // 16 x 16 pixels of 4 bytes are 1024 bytes.
    EXPECT_NE(err.find("Memory allocation of size 1024 failed."), std::string::npos);
    EXPECT_EQ(b.pixelData(), nullptr);
    EXPECT_TRUE(b.currentClip().isEmpty());
    // There is no pixel memory at this point; the empty clip has to stop these calls before they
    // write.
    b.fill(0xFFFFFFFF);
    b.blendFill(0x80FFFFFF);
    b.drawEdgeFade(Rect(0, 16, 0, 16), {2, 2, 2, 2}, 0xFFFFFFFF);
    const float cov[1] = {1};
    b.drawCoverage(cov, Dim(1, 1), Loc(0, 0), 0xFFFFFFFF);
    // The size is the one that failed, so a failed attempt must not be remembered as done.
    b.allocate(Dim(16, 16)); // tried again
    ASSERT_NE(b.pixelData(), nullptr);
    EXPECT_EQ(b.currentClip(), Rect(0, 16, 0, 16));
}

TEST(Pixels, DirtyRows) {
    DrawBuffer b;
    b.allocate(Dim(10, 10));
    // A newly allocated buffer counts as dirty throughout.
    EXPECT_TRUE(b.rowIsDirty(9));
    EXPECT_EQ(b.rowSpan(9), Dim(0, 10));
    b.clearDirty();
    // Unlike a clip, this rectangle includes its ends: it is the single pixel at column 5, row 3.
    // The row span read back excludes its end, hence 5 to 6.
    EXPECT_TRUE(b.markDirty(Rect(5, 5, 3, 3)));
    EXPECT_TRUE(b.rowIsDirty(3));
    EXPECT_FALSE(b.rowIsDirty(4));
    EXPECT_EQ(b.rowSpan(3), Dim(5, 6));
    EXPECT_EQ(b.dirtyBegin(), 3);
    EXPECT_EQ(b.dirtyEnd(), 4);
    // Rows beyond the buffer are cut at 10. A row keeps one span, so columns 1 to 2 and the
    // earlier column 5 merge into 1 to 6, taking in the untouched columns between them.
    EXPECT_TRUE(b.markDirty(Rect(1, 2, 3, 20)));
    EXPECT_EQ(b.rowSpan(3), Dim(1, 6));
    EXPECT_EQ(b.dirtyEnd(), 10);

    // Wholly left of the buffer, wholly above it, starting just past its right edge, starting just
    // past its bottom edge, and with left and right crossed.
    const Rect refused[] = {Rect(-5, -1, 0, 0), Rect(0, 3, -4, -1), Rect(10, 12, 0, 2),
                            Rect(0, 3, 10, 12), Rect(4, 2, 0, 2)};
    for (const Rect& r : refused)
        EXPECT_FALSE(b.markDirty(r));
}

TEST(Pixels, BitDepthShadow) {
    DrawBuffer b;
    b.allocate(Dim(4, 4));
    EXPECT_EQ(b.pixelData16(), nullptr);
    // The 16-bit copy exists only while the depth is 16: it appears cleared here and is gone again
    // once the depth returns to 32.
    b.setBitDepth(16);
    ASSERT_NE(b.pixelData16(), nullptr);
    EXPECT_EQ(b.pixelData16()[15], 0u);
    b.setBitDepth(32);
    EXPECT_EQ(b.pixelData16(), nullptr);
}
