/*
 * Draws single and dual level meters and the resampler's rate and filling bars into a small
 * off-screen buffer and compares the pixels with expected ones. A test creates a model object,
 * writes levels straight into its value array, wraps it in a renderer and paints once through a
 * shared helper. The result is read back as a string of letters per row or column, or as single
 * pixels. Expected colours are looked up by palette entry number, and blended ones are computed
 * with the same blend calls. Levels and flags must be set before the paint, since the buffer keeps
 * only what that paint left.
 */
#include "DisplayTestSupport.h"

#include "gui/displays/LevelMeter.h"
#include "gui/displays/ResampleMeters.h"

namespace gui::test {
namespace {

/// Values of one channel: a, g, bl, bg, m (negative: absent).
struct Levels {
    // The defaults of -1 let a case name just the values it needs; the rest count as absent.
    float a = -1, g = -1, bl = -1, bg = -1, m = -1;
};

class LevelMeterTest : public DisplayFixture {
protected:
    PDisplayOne* single(int range, int scaleType = 0, int scheme = 0, int major = 6, int minor = 1,
                        bool style = false) {
        return add(new PDisplayOne(&model, set.textBuffer(), 1100 + counter, scaleType, range, 0, major,
                                   minor, nullptr, style, true, scheme, nullptr, 0, false, {"Level"}));
    }
    PDisplayTwo* dual(int range, int scheme = 0) {
        return add(new PDisplayTwo(&model, set.textBuffer(), 1200 + counter, 0, range, 0, 6, 1, nullptr,
                                   nullptr, false, true, scheme));
    }
    // The array order differs from the struct's: m sits in slot 0, ahead of a, g, bl and bg.
    static void set1(PDisplayOne* p, const Levels& l) {
        float* v = p->values[0];
        v[0] = l.m, v[1] = l.a, v[2] = l.g, v[3] = l.bl, v[4] = l.bg;
    }
    // Channels are interleaved: each quantity takes two neighbouring slots, channel 0 first, so a
    // lies in slots 2 and 3.
    static void set2(PDisplayTwo* p, const Levels& c0, const Levels& c1) {
        float* v = p->values[0];
        v[0] = c0.m, v[1] = c1.m, v[2] = c0.a, v[3] = c1.a, v[4] = c0.g, v[5] = c1.g;
        v[6] = c0.bl, v[7] = c1.bl, v[8] = c0.bg, v[9] = c1.bg;
    }
    // Refills the buffer with kUntouched at exactly the meter's size, so a pixel the renderer
    // fails to paint reads as '?' in a row string instead of passing for background.
    template <typename R> void drawInto(R& r, std::int64_t w, std::int64_t h) {
        canvas(w, h);
        r.setSize(Dim(w, h));
        r.drawTo(buffer, Loc(0, 0));
    }
};

TEST_F(LevelMeterTest, SingleMeterBarsByValueDirectionAndPresence) {
    // Horizontal meters 20 pixels long, 4 high; '.' background, 'A' the bar colour.
    struct Case {
        const char* name;
        int range;
        Levels levels;
        bool active;
        const char* row;
    };
    // A bar of 0.5 covers 10 of 20 pixels. With a negative range the bar covers the remainder:
    // 0.75 leaves 0.25 x 20 = 5 pixels at the right. That is why an absent value needs its own
    // inverted case: taken as a number, 1 - (-1) = 2 would clamp to a full bar.
    const Case cases[] = {
        {"half bar from the left", 30, {.a = 0.5f}, true, "AAAAAAAAAA.........."},
        {"zero draws nothing", 30, {.a = 0.0f}, true, "...................."},
        {"above 1 is clamped", 30, {.a = 3.0f}, true, "AAAAAAAAAAAAAAAAAAAA"},
        {"negative range grows from the right", -12, {.a = 0.75f}, true, "...............AAAAA"},
        {"missing value on an inverted meter draws nothing", -12, {.a = -1.0f}, true,
         "...................."},
        {"inactive is one flat rectangle", 30, {.a = 0.5f, .m = 0.5f}, false, "IIIIIIIIIIIIIIIIIIII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDisplayOne* p = single(c.range);
        set1(p, c.levels);
        GUI_PDisplayOne r(root, false, p);
        r.active = c.active;
        drawInto(r, 20, 4);
        // The bar has no structure across its height, so all four rows must match the same string.
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(row(y, {{entry(33), '.'}, {entry(48), 'A'}, {entry(34), 'I'}}), c.row);
    }
}

TEST_F(LevelMeterTest, ColourSchemesPickTheBarColour) {
    struct Case {
        int scheme;
        Levels levels;
        int entryAtLeft;
        int filledLength;
    };
    // With scheme 34 the level itself picks the entry. With scheme -1 a negative g picks it,
    // acting as a code and not as a second bar. The length still follows a, rounded: 0.49 x 20 =
    // 9.8 gives 10 pixels; only g = -3 overrides it, where 0.1 alone would give 2.
    const Case cases[] = {
        {34, {.a = 0.49f}, 53, 10},
        {34, {.a = 0.5f}, 54, 10}, // switches at exactly 0.5
        {34, {.a = 0.8f}, 55, 16}, // and at exactly 0.8
        {-1, {.a = 0.5f, .g = -2.0f}, 61, 10},
        {-1, {.a = 0.1f, .g = -3.0f}, 62, 20}, // -3 forces a full bar
        {-1, {.a = 0.5f, .g = -8.0f}, 66, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " a " << c.levels.a << " g " << c.levels.g);
        PDisplayOne* p = single(30, 0, c.scheme);
        set1(p, c.levels);
        GUI_PDisplayOne r(root, false, p);
        drawInto(r, 20, 2);
        EXPECT_EQ(at(0, 0), entry(c.entryAtLeft));
        EXPECT_EQ(at(c.filledLength - 1, 1), entry(c.entryAtLeft));
        // A full bar has no pixel after it: x = 20 in row 1 would be index 40, one past the end of
        // the 20 x 2 buffer.
        if (c.filledLength < 20) {
            EXPECT_EQ(at(c.filledLength, 1), entry(33));
        }
    }
}

TEST_F(LevelMeterTest, SecondLevelReductionSideBlockAndMarker) {
    // g behind a (entry 49), bl from the far end (27, blended), bg a block in
    // the last tenth filling the upper part across, m a 2-pixel line (30, blended).
    PDisplayOne* p = single(30);
    // On 40 x 4 pixels: a fills 0-9, g shows from 10 to 19 where a does not cover it, and bl takes
    // 0.2 x 40 = 8 pixels, 32-39. The block of bg is 40 / 10 = 4 pixels wide and 0.5 x 4 = 2 rows
    // high.
    set1(p, {.a = 0.25f, .g = 0.5f, .bl = 0.2f, .bg = 0.5f, .m = 0.6f});
    GUI_PDisplayOne r(root, false, p);
    drawInto(r, 40, 4);
    const std::vector<std::pair<std::uint32_t, char>> legend = {
        {entry(33), '.'}, {entry(48), 'A'}, {entry(49), 'G'}, {over(27), 'R'},
        {over(30, 49), 'M'}, {over(30), 'm'}, {over(50), 'B'}, {over(50, 33), 'B'}};
    // The side block (entry 50) lies over the reduction bar in rows 0 and 1.
    const std::uint32_t sideOverReduction = [&] {
        // Two blends are stacked here, which over() cannot express because it starts from a plain
        // palette entry; so the second blend is applied by hand to the result of the first.
        DrawBuffer one;
        one.allocate(Dim(1, 1));
        one.fill(over(27));
        one.blendFill(entry(50));
        return one.pixelData()[0];
    }();
    auto legendTop = legend;
    legendTop.push_back({sideOverReduction, 'S'});
    // m = 0.6 of 40 pixels, centred: 24 - 1 = pixels 23 and 24.
    EXPECT_EQ(row(0, legendTop), "AAAAAAAAAAGGGGGGGGGG...mm.......RRRRSSSS");
    // Row 3 lies below the side block, so the reduction bar runs on unchanged to the right edge.
    EXPECT_EQ(row(3, legend), "AAAAAAAAAAGGGGGGGGGG...mm.......RRRRRRRR");
}

// The marker is two pixels thick; at 1.0 it must stay whole in rows 0 and 1 instead of being cut
// off by the edge.
TEST_F(LevelMeterTest, VerticalMeterStartsAtTheBottomAndItsFullMarkerIsFlushWithTheTop) {
    PDisplayOne* p = single(30);
    set1(p, {.a = 0.5f, .m = 1.0f});
    GUI_PDisplayOne r(root, true, p);
    drawInto(r, 3, 10);
    EXPECT_EQ(column(1, {{entry(33), '.'}, {entry(48), 'A'}, {over(30), 'm'}}), "mm...AAAAA");
}

TEST_F(LevelMeterTest, TicksFollowTheScaleAndNeverTheEnds) {
    // 24 pixels: one per scale unit. 'M' major tick (entry 32), 'n' minor (31).
    struct Case {
        const char* name;
        int range, major, minor;
        const char* row;
    };
    // Where a major and a minor tick coincide, the major one wins, as at pixels 6, 12 and 18 of
    // the second case. With range -12 each unit is two pixels wide, so the tick at -6 lands on
    // pixel 12.
    const Case cases[] = {
        {"major every 6", 24, 6, 6, "......M.....M.....M....."},
        {"minor every 3", 24, 6, 3, "...n..M..n..M..n..M..n.."},
        {"negative range counts up to 0", -12, 6, 6, "............M..........."},
        {"major step 0 draws only minors", 24, 0, 12, "............n..........."},
        {"both steps 0 draw nothing", 24, 0, 0, "........................"},
        {"range below 2 draws nothing", 1, 1, 1, "........................"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDisplayOne* p = single(c.range, 2, 0, c.major, c.minor);
        GUI_PDisplayOne r(root, false, p);
        drawInto(r, 24, 2);
        EXPECT_EQ(row(1, {{entry(33), '.'}, {over(32), 'M'}, {over(31), 'n'}}), c.row);
    }
}

TEST_F(LevelMeterTest, DualMeterChannelsSeparatorAndMono) {
    PDisplayTwo* p = dual(30);
    // Nine rows split into four per channel plus a separator in row 4. Column 7 lies beyond
    // channel 1's bar, which ends after 0.5 x 10 = 5 pixels.
    set2(p, {.a = 1.0f}, {.a = 0.5f});
    GUI_PDisplayTwo stereo(root, false, p, false);
    drawInto(stereo, 10, 9);
    const std::vector<std::pair<std::uint32_t, char>> legend = {
        {entry(33), '.'}, {entry(48), 'A'}, {entry(34), '-'}};
    EXPECT_EQ(column(0, legend), "AAAA-AAAA");
    EXPECT_EQ(column(7, legend), "AAAA-....");

    GUI_PDisplayTwo mono(root, false, p, true);
    drawInto(mono, 10, 9);
    // (1.0 + 0.5) / 2 = 0.75 of 10 pixels is 7.5, rounded up to 8. Row 4 is read because it would
    // hold the separator in stereo.
    EXPECT_EQ(row(4, legend), "AAAAAAAA.."); // the mean, 0.75, over the full height
    EXPECT_EQ(column(0, legend), "AAAAAAAAA");

    p->hold[0] = 1.0f; // the overload hold runs on channel 0 only
    p->overloadColour = 28;
    GUI_PDisplayTwo lamp(root, false, p, false);
    drawInto(lamp, 10, 9);
    EXPECT_EQ(at(0, 0), entry(66));
    EXPECT_EQ(at(0, 8), entry(48));
}

TEST_F(LevelMeterTest, ResamplerRateAndFillingBars) {
    auto* p = add(new PResample(&model, set.textBuffer(), 1300, {"Resampler"}));
    p->running = 1;
    GUI_PResample::RateMeter rate(root, p);
    const std::vector<std::pair<std::uint32_t, char>> legend = {
        {entry(33), '.'}, {entry(48), 'A'}, {entry(49), 'O'}, {over(32), 'M'}, {over(32, 48), 'm'},
        {over(32, 49), 'o'}, {entry(46), '#'}, {entry(34), 'I'}};
    struct Case {
        float ratio;
        const char* row;
    };
    // The bar grows from the centre, and 2 % reaches the edge: +1 % on 40 pixels is half of the
    // right half, pixels 20 to 29. The last case is 50 wide, so the quarter ticks at 12.5 and 37.5
    // round up to pixels 13 and 38.
    const Case cases[] = {
        {1.0f, "..........M.........M.........M........."},
        {1.01f, "..........M.........mAAAAAAAAAM........."}, // +1 %: a quarter to the right
        // Limited to 2 %: the full left half in the limit colour.
        {0.97f, "OOOOOOOOOOOOOoOOOOOOOOOOOM............M..........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        p->rate = c.ratio;
        // The expected string sets the meter's width, so cases may differ in length.
        const auto w = static_cast<std::int64_t>(std::strlen(c.row));
        drawInto(rate, w, 2);
        EXPECT_EQ(row(0, legend), c.row);
    }
    p->enabled = 1;
    p->ratio = 1.5f; // out of range without a tolerance link
    drawInto(rate, 10, 2);
    // The out-of-range colour covers the whole width, ticks included.
    EXPECT_EQ(row(0, legend), "##########");

    GUI_PResample::FillingMeter filling(root, p);
    // The scale ends at 2.0, so a level of 1.0 ends the bar after pixel 49.
    p->fillLevel = 1.0f;
    drawInto(filling, 100, 2);
    // Half full fills half the meter; ticks every 5 %, major at 25, 50, 75 %.
    EXPECT_EQ(at(0, 0), entry(48));
    EXPECT_EQ(at(49, 0), entry(48));
    // Pixel 51 is read for the background because pixel 50 carries the middle tick.
    EXPECT_EQ(at(51, 0), entry(33));
    EXPECT_EQ(at(25, 0), over(32, 48));
    EXPECT_EQ(at(5, 0), over(31, 48));
    EXPECT_EQ(at(50, 0), over(32));
    EXPECT_EQ(at(55, 0), over(31));
    EXPECT_EQ(at(0, 0), entry(48));
    filling.active = false;
    drawInto(filling, 100, 2);
    // Pixel 50 held a major tick while active; the inactive meter is flat there too.
    EXPECT_EQ(at(50, 1), entry(34));
}

} // namespace
} // namespace gui::test
