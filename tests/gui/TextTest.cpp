/*
 * Checks how text is measured, masked, truncated, wrapped and drawn, along with cached number
 * texts and icons. Expected sizes are mostly computed from the glyph advances and kerning of the
 * face in use, not written as fixed pixel counts. Each text is built against the fixture's
 * interface root, which ties it to the metrics; a zoom change reaches it through applyMetrics on
 * that root. Truncation and wrapping rebuild a text from a separate source and report whether the
 * text changed.
 */
#include "gui/DPI.h"
#include "gui/DrawBuffer.h"
#include "gui/Font.h"
#include "gui/Palette.h"
#include "gui/Text.h"

#include <gtest/gtest.h>

#include <string>

using gui::Dim;
using gui::Loc;
using gui::Text;

namespace {

std::vector<std::uint32_t> cps(const std::string& s) { return gui::toCodePoints(s); }

// A window's metrics and interface root, with a helper to measure runs.
struct TextFixture : testing::Test {
    // Declared before the root, which is given its address, so that it outlives the root.
    gui::DPI metrics;
    gui::VisualController root;
    TextFixture() { root.initRoot(&metrics, &gui::getPalette(), nullptr); }

    // Looked up on each call, so the result follows the current metrics after a zoom change.
    gui::SizedFont& face() { return gui::getFont(0).getSized(metrics); }
    std::int64_t advance(std::uint32_t cp) { return face().getGlyph(cp).advance; }
    // The kerning is asked of the right-hand glyph with its left neighbour as the argument, hence
    // the order of the parameters.
    std::int64_t kern(std::uint32_t right, std::uint32_t left) {
        return face().getGlyph(right).kerningAfter(static_cast<std::int32_t>(left));
    }
    // Width of a one-line run, as the layout computes it.
    std::int64_t width(const std::string& s) {
        std::int64_t x = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Going through unsigned char keeps bytes above 127, such as 0xB5, from turning into
            // huge code points where char is signed.
            const auto cp = static_cast<unsigned char>(s[i]);
            if (i > 0)
                x += kern(cp, static_cast<unsigned char>(s[i - 1]));
            x += advance(cp);
        }
        return x;
    }
    // Keeps only the low byte of each code point, so it suits texts whose code points are below
    // 256.
    std::string str(const Text& t) {
        std::string out;
        for (std::uint32_t cp : t.text())
            out += static_cast<char>(cp);
        return out;
    }
};

} // namespace

TEST_F(TextFixture, LinesKerningAndPositions) {
    Text t(&root, gui::getFont(0), cps("A\nBC"), 0);
    const gui::SizedFont& s = face();
    // The width is that of the widest line. The height is one line step plus one text height, not
    // two line steps.
    EXPECT_EQ(t.contentSize(),
              Dim(std::max(advance('A'), advance('B') + kern('C', 'B') + advance('C')),
                  s.lineHeight + s.textHeight));
    EXPECT_EQ(t.lines(), 2);
    // Positions count code points with the line feed included: index 2 is the B that opens the
    // second line, and index 4 is the end of the text.
    EXPECT_EQ(t.position(2), Loc(0, s.lineHeight));
    EXPECT_EQ(t.position(4), Loc(width("BC"), s.lineHeight));
    // A prefix measure leaves the position table as it is.
    EXPECT_EQ(t.measurePrefix(cps("A\nBC"), 1), Dim(advance('A'), s.textHeight));
    // The line count, unlike the position table, does follow the prefix measure: the one code
    // point measured makes one line.
    EXPECT_EQ(t.lines(), 1);
    EXPECT_EQ(t.position(4), Loc(width("BC"), s.lineHeight));
    // A count of -1 measures the whole source and does rewrite the table, so index 2 is now the
    // end of "BC" on the first line.
    EXPECT_EQ(t.measurePrefix(cps("BC"), -1), Dim(width("BC"), s.textHeight));
    EXPECT_EQ(t.position(2), Loc(width("BC"), 0));

    Text empty(&root, gui::getFont(0), {}, 0);
    // An empty text still has the height of a line.
    EXPECT_EQ(empty.contentSize(), Dim(0, s.textHeight));
    EXPECT_EQ(empty.position(0), Loc(0, 0));
}

TEST_F(TextFixture, MaskedTextIsOneLineOfBullets) {
    Text t(&root, gui::getFont(0), cps("ab\ncd"), 0);
    t.setMasked(true);
    const std::int64_t bullet = advance(gui::kMaskCodePoint);
    const std::int64_t pair = kern(gui::kMaskCodePoint, gui::kMaskCodePoint);
    EXPECT_GT(bullet, 0);
    EXPECT_EQ(t.lines(), 1);
    // The line feed is masked like any other code point, so "ab\ncd" gives five bullets with four
    // kerned gaps and no second line.
    EXPECT_EQ(t.contentSize(), Dim(5 * bullet + 4 * pair, face().textHeight));
    EXPECT_TRUE(gui::getFont(0).knowsCodePoint(gui::kMaskCodePoint));
}

TEST_F(TextFixture, SetTextWithTheSameCodePointsDoesNothing) {
    Text t(&root, gui::getFont(0), cps("Gain"), 0);
    EXPECT_FALSE(t.setText(cps("Gain")));
    EXPECT_TRUE(t.setText(cps("Gains")));
    EXPECT_EQ(t.textLength(), 5);
    EXPECT_GE(t.reserved(), 5);
    EXPECT_EQ(t.contentSize().width(), width("Gains"));
}

TEST_F(TextFixture, TruncationWithAnEllipsis) {
    const auto source = cps("Hello World");
    Text t(&root, gui::getFont(0), {}, 16);
    const Dim roomy(10000, 100);
    EXPECT_EQ(t.fitCount(source, roomy, 0), 11);
    // True means that the text changed, not that it was cut: it was empty before and now holds the
    // whole source.
    EXPECT_TRUE(t.setTruncated(source, roomy, 0));
    EXPECT_EQ(str(t), "Hello World");

    // Room for "Hello" and the ellipsis, not for "Hello " and the ellipsis.
    const std::int64_t room = width("Hello") + kern('.', 'o') + face().ellipsisWidth;
    const Dim tight(room, 100);
    EXPECT_EQ(t.fitCount(source, tight, 0), 5);
    EXPECT_TRUE(t.setTruncated(source, tight, 0));
    EXPECT_EQ(str(t), "Hello...");
    // The same source and room give the same result, so nothing changes and the call returns
    // false.
    EXPECT_FALSE(t.setTruncated(source, tight, 0));
    EXPECT_EQ(t.fitCount(source, Dim(0, 100), 3), 3); // the minimum count is kept

    // Rebuilt from a shorter source, only that source remains.
    Text long_(&root, gui::getFont(0), source, 16);
    EXPECT_TRUE(long_.setTruncated(cps("Hello"), roomy, 0));
    EXPECT_EQ(str(long_), "Hello");
    Text wrapped(&root, gui::getFont(0), source, 16);
    EXPECT_TRUE(wrapped.setWordWrapped(cps("Hello"), roomy, {{0, 5}}));
    EXPECT_EQ(str(wrapped), "Hello");
}

TEST_F(TextFixture, TruncationStopsAtLinesThatDoNotFit) {
    const auto source = cps("one\ntwo\nthree");
    Text t(&root, gui::getFont(0), {}, 16);
    // The count stops at 7, the length of "one\ntwo", just before the second line feed.
    const gui::SizedFont& s = face();
    // Two lines tall: the second line feed would open a third line.
    EXPECT_EQ(t.fitCount(source, Dim(10000, s.textHeight + s.lineHeight), 0), 7);
}

TEST_F(TextFixture, WordWrapping) {
    const auto source = cps("alpha beta");
    // Each pair is a word's start and the index after its end. The blank at index 5 belongs to
    // neither word.
    const std::vector<std::pair<std::int32_t, std::int32_t>> words{{0, 5}, {6, 10}};
    Text t(&root, gui::getFont(0), {}, 16);
    // "alpha beta" fits: unchanged.
    EXPECT_TRUE(t.setWordWrapped(source, Dim(10000, 100), words));
    EXPECT_EQ(str(t), "alpha beta");
    // Only "alpha" fits: the blank between the words becomes the line break.
    EXPECT_TRUE(t.setWordWrapped(source, Dim(width("alpha") + 1, 100), words));
    EXPECT_EQ(str(t), "alpha\nbeta");
    EXPECT_EQ(t.lines(), 2);
    EXPECT_FALSE(t.setWordWrapped(source, Dim(width("alpha") + 1, 100), words));

    // A word wider than the line is not preceded by an empty line.
    Text narrow(&root, gui::getFont(0), {}, 16);
    // Three pixels hold neither word. Words are not split, so each one overflows on its own line.
    EXPECT_TRUE(narrow.setWordWrapped(source, Dim(3, 100), words));
    EXPECT_EQ(str(narrow), "alpha\nbeta");
}

TEST_F(TextFixture, SoftHyphensShowOnlyAtTheEndOfAWord) {
    const std::vector<std::uint32_t> source{'a', 0xAD, 'b', ' ', 'c', 0xAD};
    Text t(&root, gui::getFont(0), {}, 16);
    // The hyphens count as part of their words' ranges. The one between a and b is dropped, while
    // the one that ends the last word becomes a plain '-'.
    EXPECT_TRUE(t.setWordWrapped(source, Dim(10000, 100), {{0, 3}, {4, 6}}));
    EXPECT_EQ(str(t), "ab c-");
}

TEST_F(TextFixture, DrawingPlacesGlyphsOnTheBaseline) {
    gui::DrawBuffer buffer;
    buffer.allocate(Dim(100, 40));
    // Opaque black everywhere, so any pixel with another value has been drawn on.
    buffer.fill(0xFF000000);
    Text none(&root, gui::getFont(0), cps("Hi"), 0);
    // An alpha of zero must leave the buffer untouched, even with white in the colour channels.
    none.draw(buffer, Loc(0, 0), 0x00FFFFFF);
    Text empty(&root, gui::getFont(0), {}, 0);
    empty.draw(buffer, Loc(0, 0), 0xFFFFFFFF);
    for (int i = 0; i < 100 * 40; ++i)
        ASSERT_EQ(buffer.pixelData()[i], 0xFF000000u);

    // "µs": the micro sign comes from the interface face.
    Text micro(&root, gui::getFont(0), gui::toCodePoints("\xB5s"), 0);
    // Glyph index 0 stands for a missing glyph, so any other index shows that the face has the
    // sign.
    EXPECT_NE(face().getGlyph(0xB5).glyphIndex, 0u);
    EXPECT_EQ(micro.contentSize().width(), advance(0xB5) + kern('s', 0xB5) + advance('s'));
    micro.draw(buffer, Loc(10, 5), 0xFFFFFFFF);
    // Ink lies within the text's box and reaches down to the face's baseline.
    std::int64_t minX = 100, maxX = -1, maxY = -1;
    // The bounds start outside the buffer. If maxX is still -1 after the search, nothing was
    // drawn, and the assertion stops the test before the other bounds are compared.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (buffer.pixelData()[y * 100 + x] != 0xFF000000u) {
                minX = std::min<std::int64_t>(minX, x);
                maxX = std::max<std::int64_t>(maxX, x);
                maxY = std::max<std::int64_t>(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_GE(minX, 10);
    // Two pixels of slack, since a glyph's ink can reach slightly past its advance.
    EXPECT_LT(maxX, 10 + micro.contentSize().width() + 2);
    // The micro sign's tail goes below the baseline.
    EXPECT_GT(maxY, 5 + face().baseline);
}

TEST_F(TextFixture, NumberTextsAreCachedPerStyle) {
    gui::NumberCollection& numbers = *metrics.numbers();
    gui::Text* percent = numbers.getText(50, 2);
    // The same pointer must come back, since the cache is keyed by value and style together; style
    // 0 for the same 50 gives another text.
    EXPECT_EQ(numbers.getText(50, 2), percent);
    EXPECT_EQ(str(*percent), "50%");
    gui::Text* plain = numbers.getText(50, 0);
    EXPECT_NE(plain, percent);
    EXPECT_EQ(str(*plain), "50");
    EXPECT_EQ(str(*numbers.getText(-7, 1)), "-7");
    EXPECT_EQ(plain->fontId(), 4u);
    EXPECT_EQ(numbers.textSize(plain), plain->contentSize());

    // New metrics re-measure every number text.
    const Dim before = numbers.textSize(plain);
    metrics.setZoom(2.0f);
    // The cached texts are measured again in place, so the pointer fetched before the zoom change
    // stays usable afterwards.
    root.applyMetrics();
    EXPECT_GT(numbers.textSize(plain).width(), before.width());
    EXPECT_EQ(numbers.textSize(plain), plain->contentSize());
}

TEST_F(TextFixture, IconsTakeTheirFontAndGlyphSize) {
    gui::Icon power(&root, gui::Icon::pack(8, 0xF011));
    EXPECT_EQ(power.fontId(), 8u);
    EXPECT_EQ(power.currentFont().name, "fas.otf");
    const gui::GlyphBitmap& b = *gui::getFont(8).getSized(metrics).getGlyph(0xF011).bitmap;
    EXPECT_GT(b.width, 0u);
    // An icon is as large as its glyph's bitmap, unlike a text, whose size comes from advances and
    // line heights.
    EXPECT_EQ(power.contentSize(), Dim(static_cast<std::int64_t>(b.width), static_cast<std::int64_t>(b.rows)));
    EXPECT_EQ(power.lineHeight(), std::max(power.contentSize().width(), power.contentSize().height()));
    EXPECT_TRUE(gui::getFont(8).knowsCodePoint(0xF011));

    gui::DrawBuffer buffer;
    buffer.allocate(Dim(40, 40));
    power.draw(buffer, Loc(2, 2), 0xFFFFFFFF);
    // The icon starts at (2, 2), so the corner pixel keeps the zero of a newly allocated buffer.
    // The ink count below relies on that zero too.
    EXPECT_EQ(buffer.pixelData()[0], 0u);
    int ink = 0;
    for (int i = 0; i < 1600; ++i)
        ink += buffer.pixelData()[i] != 0;
    EXPECT_GT(ink, 20);
}

TEST_F(TextFixture, MetricsChangeResizesTexts) {
    Text t(&root, gui::getFont(0), cps("Level"), 0);
    const Dim before = t.contentSize();
    metrics.setZoom(2.0f);
    root.applyMetrics();
    EXPECT_GT(t.contentSize().width(), before.width());
    t.setFont(gui::getFont(1));
    EXPECT_EQ(t.fontId(), 1u);
    // Compared by address: the text must use the very face that the new font gives for the zoomed
    // metrics.
    EXPECT_EQ(&t.currentSizedFont(), &gui::getFont(1).getSized(metrics));
}
