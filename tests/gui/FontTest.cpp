/*
 * Checks how a Font turns an id or file name into a face, sizes it for the current DPI metrics and
 * hands out glyphs with their kerning. Each test drives getSized with a DPI object and changes its
 * factors to see which calls share a SizedFont and which make a new one. References to earlier
 * sized faces and glyphs are used after later ones are made, so growth must not move them. The
 * last tests put files into a fonts folder under a temporary working directory to follow the
 * choice between file, built-in face and fallback.
 */
#include "gui/DPI.h"
#include "gui/Font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "resources/fonts/EmbeddedFonts.h"
#include "support/TempDir.h"

using gui::DPI;
using gui::Font;

namespace {

// An ofstream does not create missing folders, so the parent is made first. Binary mode keeps font
// bytes that look like line ends unchanged.
void writeFile(const std::filesystem::path& p, std::span<const unsigned char> bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(Fonts, EveryBuiltInFaceIsEmbedded) {
    for (int i = 0; i < resources::kEmbeddedFontCount; ++i)
        EXPECT_GT(resources::embeddedFont(i).size(), 1000u) << resources::embeddedFontName(i);
    EXPECT_TRUE(resources::embeddedFontNamed("nothing.ttf").empty());
    // Comparing data pointers shows that lookup by name and lookup by index reach the same stored
    // bytes, not merely equal ones.
    EXPECT_EQ(resources::embeddedFontNamed("lcd.ttf").data(), resources::embeddedFont(5).data());
}

TEST(Fonts, IdsOutsideTheTableGiveFontZero) {
    // The valid ids are 0 to 13, so 14 and -1 are the nearest values outside either end. Addresses
    // are compared because the very same object must come back.
    EXPECT_EQ(&gui::getFont(14), &gui::getFont(0));
    EXPECT_EQ(&gui::getFont(-1), &gui::getFont(0));
    EXPECT_EQ(gui::getFont(0).name, "segoeui.ttf");
    EXPECT_EQ(gui::getFont(0).pointSize, 12.0f);
    EXPECT_EQ(gui::getFont(13).name, "lcd.ttf");
    EXPECT_EQ(gui::getFont(8).name, "fas.otf");
    std::ostringstream os;
    os << gui::getFont(4);
    EXPECT_EQ(os.str(), "segoeui.ttf - pt 6");
    DPI metrics;
    // Every font opens a face of its own kind.
    const char* families[gui::kFontCount] = {
        "DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans",
        "DejaVu Sans", "DejaVu Sans", "Font Awesome 6 Free", "Font Awesome 6 Free",
        "Font Awesome 6 Brands", "Font Awesome 6 Free", "DejaVu Sans Mono", "DSEG7 Classic"};
    // The family is read from the opened face, not from the requested name: "segoeui.ttf" opens a
    // face that calls itself DejaVu Sans.
    for (int id = 0; id < gui::kFontCount; ++id)
        EXPECT_EQ(gui::getFont(id).getSized(metrics).familyName(), families[id]) << id;
}

TEST(Fonts, SizedFacesAreMadeOncePerMetrics) {
    Font font(0, "segoeui.ttf", 12);
    DPI metrics;
    gui::SizedFont& first = font.getSized(metrics);
    EXPECT_EQ(&font.getSized(metrics), &first);
    metrics.setZoom(1.5f);
    gui::SizedFont& zoomed = font.getSized(metrics);
    EXPECT_NE(&zoomed, &first);
    EXPECT_GT(zoomed.lineHeight, first.lineHeight);
    // Returning to an earlier zoom must find the face made for it. A cache that kept only the
    // latest size would fail here.
    metrics.setZoom(1.0f);
    EXPECT_EQ(&font.getSized(metrics), &first);
    // Zoom is back at 1, so the second scale alone must be enough to need a new face.
    metrics.setSecondScale(2.0f);
    gui::SizedFont& tall = font.getSized(metrics);
    EXPECT_NE(&tall, &first);
    EXPECT_GT(tall.getGlyph('H').bitmap->rows, first.getGlyph('H').bitmap->rows);
    EXPECT_EQ(tall.getGlyph('H').advance, first.getGlyph('H').advance); // vertical only
    // Three faces: zoom 1, zoom 1.5, and zoom 1 with second scale 2. The return to zoom 1 added
    // none.
    EXPECT_EQ(font.sizedFaceCount(), 3u);
}

TEST(Fonts, CodePointsATextNeededAreRenderedIntoLaterSizedFaces) {
    Font font(0, "segoeui.ttf", 12);
    DPI metrics;
    gui::SizedFont& first = font.getSized(metrics);
    // findGlyph only looks up, while getGlyph renders what is absent. This check has to come
    // before the getGlyph call below, which makes the glyph exist.
    EXPECT_EQ(first.findGlyph(0xB5), nullptr);
    const gui::Glyph& micro = first.getGlyph(0xB5);
    EXPECT_NE(micro.glyphIndex, 0u);
    EXPECT_FALSE(micro.bitmap->coverage.empty());
    EXPECT_TRUE(font.knowsCodePoint(0xB5));
    metrics.setDpi(192);
    // The 192-dpi face is new and was never asked for this glyph. findGlyph can succeed only
    // because the Font remembered the code point and rendered it while making the face.
    const gui::Glyph* later = font.getSized(metrics).findGlyph(0xB5);
    ASSERT_NE(later, nullptr);
    EXPECT_GT(later->advance, micro.advance);
}

TEST(Fonts, MetricsAtTwelvePoints) {
    Font font(0, "segoeui.ttf", 12);
    DPI metrics;
    const gui::SizedFont& s = font.getSized(metrics);
    // 12 points at 96 dots per inch is 16 pixels per em.
    EXPECT_GE(s.ascender, 14);
    EXPECT_LE(s.ascender, 16);
    EXPECT_LT(s.descender, 0);
    EXPECT_GE(s.lineHeight, 18);
    EXPECT_LE(s.lineHeight, 20);
    // The text height is ascender minus descender, raised by one when that is odd: 15 and -4 give
    // 19, stored as 20.
    EXPECT_EQ(s.textHeight % 2, 0);
    EXPECT_GE(s.textHeight - (s.ascender - s.descender), 0);
    EXPECT_LE(s.textHeight - (s.ascender - s.descender), 1);
    EXPECT_EQ(s.ellipsisWidth, 3 * s.findGlyph('.')->advance);
    const gui::GlyphBitmap& o = *s.findGlyph('O')->bitmap;
    // The baseline centres a capital O in the text height. With a height of 20 and an O of 12 rows
    // whose top is 12, it is (20 - 12) / 2 + 12 = 16.
    EXPECT_EQ(s.baseline, (s.textHeight - static_cast<std::int64_t>(o.rows)) / 2 + o.top);
    EXPECT_EQ(s.findGlyph('A')->codePoint, 'A');
}

// Values from -64 to 63 store no entry. Outside that range the result is k / 64 rounded down, plus
// one: -65 gives -2 + 1 = -1, and 127 gives 1 + 1 = 2. The cases sit on both sides of each step,
// so a change of rounding shows up.
TEST(Fonts, KerningEntriesInWholePixels) {
    struct Case {
        long k;
        bool stored;
        std::int64_t pixels;
    } cases[] = {{-64, false, 0}, {-65, true, -1}, {63, false, 0}, {64, true, 2},
                 {127, true, 2},  {-128, true, -1}, {-129, true, -2}, {0, false, 0}};
    for (const auto& c : cases) {
        std::int64_t pixels = 0;
        EXPECT_EQ(gui::kerningEntry(c.k, pixels), c.stored) << c.k;
        EXPECT_EQ(pixels, c.pixels) << c.k;
    }
}

TEST(Fonts, KerningComesOnlyFromFacesThatHaveIt) {
    DPI metrics;
    int withKerning = 0, without = 0;
    for (int id = 0; id < gui::kFontCount; ++id) {
        gui::SizedFont& s = gui::getFont(id).getSized(metrics);
        bool any = false;
        // Kerning is kept with the right-hand glyph and looked up by the code point to its left,
        // hence the outer loop over the right one.
        for (std::uint32_t right = 32; right < 127; ++right)
            for (std::int32_t left = 32; left < 127; ++left)
                any |= s.getGlyph(right).kerningAfter(left) != 0;
        if (s.hasKerning()) {
            ++withKerning;
        } else {
            ++without;
            EXPECT_FALSE(any) << gui::getFont(id);
        }
    }
    // Both kinds of face must occur among the fonts. Without a face lacking kerning, the check in
    // the loop would never run.
    EXPECT_GT(without, 0);
    EXPECT_GT(withKerning, 0);
}

TEST(Fonts, ALaterGlyphIsKernedBothWaysAgainstTheExistingOnes) {
    Font font(7, "segoeui.ttf", 16);
    DPI metrics;
    gui::SizedFont& s = font.getSized(metrics);
    ASSERT_TRUE(s.hasKerning());
    // The glyph for 'o' must exist before 0xDD is requested, so that adding the later glyph has to
    // extend a table already in use.
    EXPECT_LT(s.getGlyph('o').kerningAfter('T'), 0);
    EXPECT_EQ(s.getGlyph('o').kerningAfter(0xDD), 0); // no such glyph yet
    const gui::Glyph& yAcute = s.getGlyph(0xDD);
    EXPECT_NE(yAcute.glyphIndex, 0u);
    // Left of an existing glyph: stored in the existing glyph's table.
    EXPECT_LT(s.getGlyph('o').kerningAfter(0xDD), 0);
    // Right of an existing glyph: stored in its own.
    EXPECT_LT(s.getGlyph(0xF6).kerningAfter('T'), 0);
}

TEST(Fonts, AFileInTheFontsFolderReplacesTheBuiltInFace) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    // The bytes of one built-in face are stored under another's name. The built-in lcd.ttf reports
    // DSEG7 Classic, so the family tells which source was opened.
    writeFile(dir.path() / "fonts" / "lcd.ttf", resources::embeddedFontNamed("segoeui.ttf"));
    Font font(13, "lcd.ttf", 14);
    DPI metrics;
    EXPECT_EQ(font.getSized(metrics).familyName(), "DejaVu Sans");
}

TEST(Fonts, UnreadableFacesFallBackWithOneLine) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    const unsigned char junk[] = "this is not a font file at all";
    writeFile(dir.path() / "fonts" / "lcd.ttf", junk);
    DPI metrics;
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {{"lcd.ttf", "DSEG7 Classic"}, {"missing.ttf", "DejaVu Sans"}};
    // The two cases take different fallbacks: the junk lcd.ttf yields the built-in face of that
    // name, while missing.ttf has neither file nor built-in face and ends at DejaVu Sans.
    for (const auto& c : cases) {
        Font font(13, c.name, 14);
        testing::internal::CaptureStderr();
        gui::SizedFont& first = font.getSized(metrics);
        // A second size is requested while stderr is still captured, so the single line expected
        // below also proves that the message is not repeated for each size.
        metrics.setZoom(2.0f);
        font.getSized(metrics);
        metrics.setZoom(1.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first.familyName(), c.family) << c.name;
        EXPECT_FALSE(first.getGlyph('8').bitmap->coverage.empty()) << c.name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
    }
}
