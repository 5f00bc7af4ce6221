// The waveform display: the rows of known values, pictures of known signals
// in line and coverage mode, samples the rows cannot show, rolling and
// triggered pictures, a failed buffer reservation, and the wheel zoom.

#include "DisplayTestSupport.h"
#include "WaveTestSupport.h"

#include <cmath>
#include <limits>

#include "app/DisplayTables.h"
#include "gui/RenderSupport.h"
#include "gui/displays/WaveBox.h"
#include "platform/AlignedAlloc.h"

namespace gui::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Paints GUI_PWave from a fake sample ring and looks at two results: the bytes of view map A,
// which hold trace brightness, and the buffer's pixels, which are those bytes coloured through a
// ramp with the grid on top.
class WaveDisplaysTest : public DisplayFixture {
protected:
    // The display tables have to be in the buffer before a test paints or calls tables(), which
    // dereferences the block.
    WaveDisplaysTest() { buffer.adoptRenderSupport(makeRenderSupport()); }

    // All waves made here read the same ring, so a test with several of them must fill the ring
    // again before painting the next one.
    PWave* wave(bool trigger = false, float span = 0.01f) {
        return add(new PWave(&model, set.textBuffer(), 1400 + counter, 20, &ring, nullptr, nullptr, false,
                             trigger, false, NamePairRecord{}, NamePairRecord{}, span));
    }
    /// Runs the display's check and paints it, as a value change does.
    void paint(GUI_PWave& r, std::int64_t w, std::int64_t h) {
        // When the check finds nothing new, the canvas is not renewed either, and the buffer keeps
        // the previous picture.
        if (r.checkNewData()) {
            canvas(w, h);
            r.drawTo(buffer, Loc(0, 0));
        }
    }
    // The map is a view of the parameter's own bytes, laid out by the display's present size. Call
    // it after setSize, and again after any later change of size.
    static wave::ByteMap mapA(PWave& p, GUI_PWave& r) {
        return wave::ByteMap(p.getViewBufferA(0), r.width(), r.height());
    }
    /// The rows of column x of the map that hold anything.
    static std::vector<std::int64_t> litRows(const wave::ByteMap& m, std::int64_t x) {
        // Rows come out from top to bottom, so front() is the highest lit row and back() the
        // lowest. An unlit column gives an empty list, which callers must rule out before using
        // either.
        std::vector<std::int64_t> rows;
        for (std::int64_t y = 0; y < m.h; ++y)
            if (m.at(x, y) != 0)
                rows.push_back(y);
        return rows;
    }
    const RenderSupport& tables() { return *buffer.renderSupportBlock(); }

    FakeRing ring;
};

TEST_F(WaveDisplaysTest, RowsOfKnownValuesAndTheGrid) {
    const wave::VerticalScale v(100, 25);
    // The margin is 100 / 25 = 4 rows. A value lands on row 49 - value x 91 / 65536, so full scale
    // reaches 45.5 rows either way, from 3.5 to 94.5.
    EXPECT_EQ(v.margin, 4);
    EXPECT_EQ(v.usable, 91);
    EXPECT_EQ(v.centre, 49.0f);
    struct Case {
        float value;
        bool first;
        float row;
    };
    // Values a little too large are clamped, but infinity and 1e10, which would lie millions of
    // rows away, go to the middle row instead. NaN also goes there, one row lower when first is
    // set.
    const Case cases[] = {
        {32768.0f, false, 3.5f}, {-32768.0f, false, 94.5f}, {0.0f, false, 49.0f},
        {40000.0f, false, 0.0f}, // beyond full scale: clamped to the top
        {kNaN, false, 49.0f},    {kNaN, true, 50.0f},
        {std::numeric_limits<float>::infinity(), false, 49.0f},
        {1e10f, false, 49.0f}, // beyond 400,000 rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.row(c.value, c.first), c.row) << c.value;
    EXPECT_EQ(wave::VerticalScale(100, 8).margin, 12);

    std::vector<std::uint32_t> px(3 * 100, wave::kBlack);
    // A pixel with green and blue already at full and no red shows that the grid raises each
    // channel separately: only red goes up to 0x40.
    px[3 * 49] = 0xFF00FFFFu;
    wave::drawWaveGrid(px.data(), 3, 100, v.margin);
    EXPECT_EQ(px[3 * 4 + 1], 0xFF202020u);
    EXPECT_EQ(px[3 * 95 + 1], 0xFF202020u);
    EXPECT_EQ(px[3 * 49 + 1], 0xFF404040u);
    EXPECT_EQ(px[3 * 49], 0xFF40FFFFu); // brighter channels stay
    EXPECT_EQ(px[3 * 50 + 1], wave::kBlack);
}

TEST_F(WaveDisplaysTest, AFullScaleToneFillsTheColumnsBetweenTheFullScaleRows) {
    PWave* p = wave();
    GUI_PWave r(root, p);
    r.setSize(Dim(100, 100));
    p->records[0].count = 4800; // 48 samples per column: coverage
    ring.show(4800, tone(32767.0f, 200.0, 4800));
    paint(r, 100, 100);
    const auto rows = litRows(mapA(*p, r), 50);
    ASSERT_FALSE(rows.empty());
    // The tone swings 45.5 rows around row 49, so its ends at about 3.5 and 94.5 touch rows 3 and
    // 94.
    EXPECT_EQ(rows.front(), 3);
    EXPECT_EQ(rows.back(), 94);
    EXPECT_EQ(mapA(*p, r).at(50, 49), 207);
    // The map byte is the index into the ramp, so the 207 found above gives the expected pixel
    // colour.
    const std::uint32_t trace = tables().ramps[displaytables::kTraceRamp][207];
    EXPECT_EQ(at(50, 60), trace);
    EXPECT_EQ(at(50, 1), wave::kBlack);
    EXPECT_EQ(at(50, 97), wave::kBlack);
    std::uint32_t onGrid = trace;
    wave::brighten(onGrid, 0x20);
    EXPECT_EQ(at(50, 4), onGrid); // the full-scale grid row over the trace
}

TEST_F(WaveDisplaysTest, LinesUpToFourSamplesAPixelAndCoverageBeyond) {
    struct Case {
        std::int32_t samples;
        bool coverage;
    };
    // 100 columns: 400 samples is exactly 0.25 pixels a sample.
    for (const Case c : {Case{100, false}, Case{400, false}, Case{401, true}, Case{4800, true}}) {
        PWave* p = wave();
        GUI_PWave r(root, p);
        r.setSize(Dim(100, 100));
        // Empties the scratch arrays left by the previous case, so a count above 0 afterwards must
        // come from this paint.
        buffer.renderSupportBlock()->scratch.release();
        p->records[0].count = c.samples;
        ring.show(c.samples, tone(16384.0f, 3.0, c.samples));
        paint(r, 100, 100);
        // Only coverage mode reduces columns in the scratch arrays.
        EXPECT_EQ(buffer.renderSupportBlock()->scratch.count > 0, c.coverage) << c.samples;
        // Either way the tone spans the same rows: 49 -+ 16384 x 91 / 65536,
        // and every column holds some of it.
        std::int64_t top = 100, bottom = -1;
        // Top and bottom start outside the map, so the first lit column replaces both.
        for (std::int64_t x = 0; x < 100; ++x) {
            const auto rows = litRows(mapA(*p, r), x);
            ASSERT_FALSE(rows.empty()) << c.samples << " samples, column " << x;
            top = std::min(top, rows.front());
            bottom = std::max(bottom, rows.back());
        }
        // Half scale moves 22.75 rows from the centre, to 26.25 and 71.75; the tolerance of one
        // row covers how a point spreads over its neighbours.
        EXPECT_NEAR(static_cast<double>(top), 26.0, 1.0) << c.samples;
        EXPECT_NEAR(static_cast<double>(bottom), 72.0, 1.0) << c.samples;
    }
}

TEST_F(WaveDisplaysTest, SamplesTheRowsCannotShowLandOnTheMiddleRow) {
    // On 100 columns these counts give 1 and 10 samples a column, so both the line mode and the
    // coverage mode meet the bad samples.
    for (std::int32_t n : {100, 1000}) {
        PWave* p = wave();
        GUI_PWave r(root, p);
        r.setSize(Dim(100, 100));
        p->records[0].count = n;
        ring.show(n, [](std::int32_t i) { return i % 2 != 0 ? kNaN : 1e12f; });
        paint(r, 100, 100);
        for (std::int64_t x : {0, 37, 99})
            EXPECT_EQ(litRows(mapA(*p, r), x), std::vector<std::int64_t>{49}) << n << " samples, column " << x;
    }
}

TEST_F(WaveDisplaysTest, TriggeredPicturesFadeAndRollingPicturesMoveLeft) {
    {
        PWave* p = wave(true, 0.01f);
        ASSERT_TRUE(p->getDetailFlag());
        GUI_PWave r(root, p);
        r.setSize(Dim(100, 100));
        p->records[0].count = 400;
        ring.show(400, [](std::int32_t) { return 16384.0f; }); // row 26.25
        paint(r, 100, 100);
        // The byte is read after the paint, when it has already faded for the next picture. The
        // second paint colours the old trace with exactly this value before fading it again.
        const std::uint8_t after = mapA(*p, r).at(10, 26);
        EXPECT_EQ(after, displaytables::kDecay[207]) << "decayed once after colouring";
        ring.show(400, [](std::int32_t) { return 0.0f; });
        // The record's count has not changed, so the picture is marked as out of date to have it
        // drawn again.
        r.valid = false;
        paint(r, 100, 100);
        EXPECT_EQ(at(10, 26), tables().ramps[displaytables::kTraceRamp][after]);
        std::uint32_t zero = tables().ramps[displaytables::kTraceRamp][207];
        wave::brighten(zero, 0x40);
        EXPECT_EQ(at(10, 49), zero); // the new trace under the zero line
    }
    {
        PWave* p = wave(false, 1.0f);
        ASSERT_FALSE(p->getDetailFlag());
        GUI_PWave r(root, p);
        r.setSize(Dim(100, 100));
        p->records[0].count = 100;
        // One sample per column puts the spike in column 50, close to the top at row 3.5, so row 4
        // is lit.
        ring.show(100, [](std::int32_t i) { return i == 50 ? 32767.0f : 0.0f; });
        paint(r, 100, 100);
        EXPECT_GT(mapA(*p, r).at(50, 4), 0);
        // 20 new samples: the picture moves 20 columns and only the newest
        // columns are drawn again.
        ring.advance(20, [](std::int32_t) { return 0.0f; });
        // Has to match the number of samples just added to the ring, as it tells the display how
        // far to move the picture.
        p->records[0].newSamples = 20;
        paint(r, 100, 100);
        EXPECT_EQ(r.start, 0);
        // The spike has gone from column 50 to 30. Its old place must be empty, or the move would
        // have left a copy behind.
        EXPECT_GT(mapA(*p, r).at(30, 4), 0);
        EXPECT_EQ(mapA(*p, r).at(50, 4), 0);
        EXPECT_EQ(litRows(mapA(*p, r), 90), std::vector<std::int64_t>{49});
    }
}

TEST_F(WaveDisplaysTest, AFailedReservationDrawsNothingAndStillClearsTheClearRequest) {
    PWave* p = wave();
    GUI_PWave r(root, p);
    r.setSize(Dim(100, 100));
    p->records[0].count = 100;
    ring.show(100, [](std::int32_t) { return 0.0f; });
    // The check is called directly instead of through paint(), so that the failure can be armed
    // between the check and the drawing.
    ASSERT_TRUE(r.checkNewData());
    ASSERT_EQ(p->records[0].needsClear, 1); // the first picture after a size change
    canvas(100, 100);
    // Armed after canvas(), so that the allocation that fails is one drawTo asks for.
    platform::failNextAllocations(1);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(p->records[0].needsClear, 0);
    EXPECT_EQ(r.drawRecord.uses, 0);
    EXPECT_EQ(at(50, 49), wave::kBlack);
    EXPECT_TRUE(litRows(mapA(*p, r), 50).empty());

    // The failure applied to one allocation only, so the next paint must succeed and show the
    // silent trace on row 49.
    r.valid = false;
    paint(r, 100, 100);
    EXPECT_EQ(litRows(mapA(*p, r), 50), std::vector<std::int64_t>{49});
}

TEST_F(WaveDisplaysTest, TheWheelZoomsTheSpanUnlessAnotherBoxOwnsTheGesture) {
    PWave* p = wave(false, 1.0f);
    WaveBox* box = place(std::make_unique<WaveBox>(root, p));
    frame();
    pointerTo(centreOf(box->contentBox));
    interruptScrolling(0);
    window->dispatchScroll(0.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(p->value, 1.0f) << "a delta of 0 is not a step";
    window->dispatchScroll(0.0f, 2.0f, false);
    // A step of 2 multiplies the span by e to the power 0.2, about 1.22. The inverted step divides
    // by the same factor and so returns to 1.
    EXPECT_NEAR(p->value, std::exp(0.2f), 1e-5);
    window->dispatchScroll(0.0f, 2.0f, true); // inverted: the other way
    EXPECT_NEAR(p->value, 1.0f, 1e-5);
    interruptScrolling(0);
    Box other;
    // With another box entered as owner, the same step of 2 must leave the span at 1.
    wheelState().gestureOwner[1] = &other;
    window->dispatchScroll(0.0f, 2.0f, false);
    EXPECT_NEAR(p->value, 1.0f, 1e-5);
    interruptScrolling(0);

    // Inactive, the span text stays only at the least span.
    p->setAvailable(false);
    box->refreshState();
    EXPECT_TRUE(box->contentBox.getStyleFlags() & StyleFlag::Unavailable);
    EXPECT_TRUE(box->spanText.isHidden());
    // The span was about 1 while the text was hidden; only the value changes here, so the text
    // returns because of the span and not because the wave became available.
    p->value = 0.0025f;
    box->refreshState();
    EXPECT_FALSE(box->spanText.isHidden());
}

} // namespace
} // namespace gui::test
