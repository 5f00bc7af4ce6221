// The frequency readout, the equaliser display (strokes through the
// window's own entry points, the readout's values) and the multiband
// display (band colours, levels, the markers on the curves).

#include "DisplayTestSupport.h"

#include <cmath>
#include <vector>

#include "gui/displays/MultiBands.h"
#include "gui/displays/ParametricEQ.h"

namespace gui::test {
namespace {

class CurveDisplaysTest : public DisplayFixture {
protected:
    PPeq* peq(int points, int range = 12, bool oneSided = false) {
        EqCurve curve;
        curve.curveLength = points;
        return add(new PPeq(&model, set.textBuffer(), 1700 + counter, oneSided, curve, range, nullptr,
                            NamePairRecord{}, NamePairRecord{}, {"EQ"}));
    }
    /// The pointer position over point i (of n) at height fraction fy.
    static Loc over(const Box& b, int i, int n, double fy) {
        const Loc o = b.getContentOrigin();
        const Dim s = b.getContentSize();
        return Loc(o.x() + static_cast<std::int64_t>(std::lround(static_cast<double>(i) * s.x() / n)),
                   o.y() + static_cast<std::int64_t>(std::lround(fy * static_cast<double>(s.y()))));
    }
    /// The value a press at `p` sets on a bipolar display of range r.
    static float valueAt(const Box& b, const Loc& p, float r) {
        const float fy = static_cast<float>(p.y() - b.getContentOrigin().y()) / static_cast<float>(b.getContentSize().y());
        return r * (1.0f - fy * 2.0f);
    }
};

TEST_F(CurveDisplaysTest, FrequencyAxisAndReadoutTexts) {
    EXPECT_NEAR(axisToFrequency(0.0f), 10.0f, 0.01f);
    EXPECT_NEAR(axisToFrequency(0.5f), 489.9f, 0.1f);
    EXPECT_NEAR(axisToFrequency(1.0f), 24000.0f, 5.0f);
    EXPECT_NEAR(frequencyToAxis(10.0f), 0.0f, 1e-5f);
    EXPECT_EQ(frequencyToAxis(24000.0f), 1.0f);
    EXPECT_NEAR(frequencyToAxis(axisToFrequency(0.3f)), 0.3f, 1e-5f);

    FrequencyDisplay<PPeq> readout(root, &root->column, peq(16));
    ASSERT_EQ(readout.parentBox(), &root->popups) << "the readout floats in the overlay layer";
    struct Case {
        Dim size;
        std::int64_t pointer;
        const char* text;
    };
    const Case cases[] = {
        {Dim(200, 50), 10, "10 Hz"},
        {Dim(200, 50), 110, "490 Hz"},
        {Dim(200, 50), 210, "24000 Hz"},
        {Dim(0, 50), 10, "24000 Hz"}, // no width: the right edge
    };
    for (const Case& c : cases) {
        readout.update(true, c.size, Loc(10, 100), c.pointer);
        EXPECT_STREQ(readout.text, c.text);
        EXPECT_FALSE(readout.isHidden());
        EXPECT_EQ(readout.line.getOffset(), Loc(c.pointer, 100));
    }
    // The same geometry again: the frequency is not recomputed, the text
    // and places are.
    readout.frequency = 123.0f;
    readout.update(true, Dim(0, 50), Loc(10, 100), 10);
    EXPECT_STREQ(readout.text, "123 Hz");
    readout.update(false, Dim(0, 50), Loc(10, 100), 10);
    EXPECT_TRUE(readout.isHidden());
    EXPECT_TRUE(readout.line.isHidden());
    // Leaving the page hides it too.
    readout.update(true, Dim(200, 50), Loc(10, 100), 50);
    root->column.dispatch(EventKind::Escape, nullptr);
    EXPECT_TRUE(readout.isHidden());
}

TEST_F(CurveDisplaysTest, StrokesSetThePointsOnTheLineBetweenPointerPositions) {
    PPeq* p = peq(16);
    auto* eq = place(std::make_unique<ParametricEQ>(root, p));
    frame();
    ASSERT_GT(eq->getContentSize().x(), 32);

    // One drag event from point 10 to point 2.
    const Loc from = over(*eq, 10, 16, 0.25), to = over(*eq, 2, 16, 0.75);
    press(from);
    pointerTo(to);
    release(to);
    const float v10 = valueAt(*eq, from, 12.0f), v2 = valueAt(*eq, to, 12.0f);
    EXPECT_FLOAT_EQ(p->getValueAt(10), v10);
    for (int k = 2; k <= 9; ++k)
        EXPECT_NEAR(p->getValueAt(k), v2 + (k - 2) / 8.0f * (v10 - v2), 1e-4f) << k;
    EXPECT_EQ(p->getValueAt(1), 0.0f);
    EXPECT_EQ(p->getValueAt(11), 0.0f);

    // The edges set the first and the last point; above the top the value
    // goes beyond the range (and is drawn on the top row).
    click(over(*eq, 0, 16, 0.5));
    EXPECT_EQ(p->getValueAt(0), valueAt(*eq, over(*eq, 0, 16, 0.5), 12.0f));
    const Loc right(eq->getContentOrigin().x() + eq->getContentSize().x() - 1, over(*eq, 0, 16, 0.1).y());
    click(right);
    EXPECT_NEAR(p->getValueAt(15), valueAt(*eq, right, 12.0f), 1e-5f);
    const Loc inside = over(*eq, 5, 16, 0.5);
    press(inside);
    pointerTo(Loc(inside.x(), eq->getContentOrigin().y() - 10));
    release(Loc(inside.x(), eq->getContentOrigin().y() - 10));
    EXPECT_GT(p->getValueAt(5), 12.0f);
    EXPECT_EQ(eqValueToY(p->getValueAt(5), 100.0f, 12.0f, false), 0.0f);

    // Not editable, or inactive: clicks change nothing.
    const float before = p->getValueAt(8);
    eq->setEnabled(false);
    click(over(*eq, 8, 16, 0.9));
    EXPECT_EQ(p->getValueAt(8), before);
    eq->setEnabled(true);
    p->setAvailable(false);
    eq->refreshState();
    click(over(*eq, 8, 16, 0.9));
    EXPECT_EQ(p->getValueAt(8), before);
}

TEST_F(CurveDisplaysTest, ReadoutShowsTheSetAndEffectiveValuesOnceThereIsAResponse) {
    PPeq* p = peq(16);
    auto* eq = place(std::make_unique<ParametricEQ>(root, p));
    frame();
    p->binCount = 0; // as before the first paint computed the response
    pointerTo(centreOf(*eq));
    EXPECT_TRUE(eq->readout.isHidden()) << "no response yet";
    eq->renderer.valid = false;
    eq->invalidateContent();
    frame(); // the paint computes the response
    ASSERT_GT(p->binCount, 0);
    pointerTo(Loc(centreOf(*eq).x() + 1, centreOf(*eq).y()));
    EXPECT_FALSE(eq->readout.isHidden());
    // The markers are placed by the sizes of the last layout: the next move
    // after the frame that laid them out places them exactly.
    frame();
    pointerTo(Loc(centreOf(*eq).x() + 2, centreOf(*eq).y()));
    // The label centred over the pointer (kept inside the window at the top),
    // the set value's dot on the zero line in the middle.
    const std::int64_t px = centreOf(*eq).x() + 2;
    EXPECT_EQ(eq->readout.getPosition().x(), px - eq->readout.getSize().x() / 2);
    EXPECT_EQ(eq->readout.getPosition().y(), 0);
    const Box& dot = eq->readout.setMarker.dot;
    EXPECT_NEAR(static_cast<double>(dot.getPosition().y() + dot.getSize().y() / 2),
                static_cast<double>(eq->getContentOrigin().y() + eq->getContentSize().y() / 2), 1.0);
    EXPECT_STREQ(eq->readout.setMarker.text, "Set value: +0.00 dB");
    EXPECT_EQ(std::string(eq->readout.effectiveMarker.text).rfind("Effective value: ", 0), 0u);
    // Both values 0: the labels overlapped and now sit one above the other.
    const Box& a = eq->readout.setMarker.label;
    const Box& b = eq->readout.effectiveMarker.label;
    ASSERT_GT(a.getPreferredSize().y(), 0);
    EXPECT_LE(a.getOffset().y() + a.getPreferredSize().y(), b.getOffset().y() + 1);
    EXPECT_GE(a.getOffset().y() + a.getPreferredSize().y(), b.getOffset().y() - 1);

    // The pointer leaves: hidden.
    pointerTo(Loc(eq->getSize().x() + 50, eq->getSize().y() + 50));
    EXPECT_TRUE(eq->readout.isHidden());
}

// The readout stays over the graph wherever the pointer is: at the right
// edge the value labels stand left of their dots, the frequency above the
// graph within its width; at the top and bottom edges the value labels stay
// within its height.
TEST_F(CurveDisplaysTest, TheReadoutStaysWithinTheGraphAtItsEdges) {
    PPeq* p = peq(16);
    auto* eq = place(std::make_unique<ParametricEQ>(root, p));
    frame();
    eq->renderer.valid = false;
    eq->invalidateContent();
    frame(); // the paint computes the response
    ASSERT_GT(p->binCount, 0);
    const Loc o = eq->getContentOrigin();
    const Dim s = eq->getContentSize();
    struct Case {
        const char* where;
        std::int64_t x;
        float value; // every point's, so that both dots stand at its row
    };
    const Case cases[] = {
        {"right edge", o.x() + s.x() - 1, 0.0f},
        {"left edge", o.x(), 0.0f},
        {"top", o.x() + s.x() / 2, 12.0f},
        {"bottom", o.x() + s.x() - 1, -12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        for (int i = 0; i < 16; ++i)
            p->setPoint(i, c.value, true, false);
        for (int k = 0; k < 16; ++k)
            p->response[static_cast<std::size_t>(k)] = c.value;
        // The markers are placed by the sizes of the last layout: move, lay
        // out, move again.
        pointerTo(Loc(c.x, o.y() + s.y() / 2));
        frame();
        pointerTo(Loc(c.x + (c.x > o.x() ? -1 : 1), o.y() + s.y() / 2));
        ASSERT_FALSE(eq->readout.isHidden());
        const Box& label = eq->readout;
        EXPECT_GE(label.getOffset().x(), o.x());
        EXPECT_LE(label.getOffset().x() + label.getPreferredSize().x(), o.x() + s.x());
        for (const ValueMarker* m : {&eq->readout.setMarker, &eq->readout.effectiveMarker}) {
            const Box& l = m->label;
            ASSERT_GT(l.getPreferredSize().x(), 0);
            EXPECT_GE(l.getOffset().x(), o.x()) << m->text;
            EXPECT_LE(l.getOffset().x() + l.getPreferredSize().x(), o.x() + s.x()) << m->text;
            EXPECT_GE(l.getOffset().y(), o.y()) << m->text;
            EXPECT_LE(l.getOffset().y() + l.getPreferredSize().y(), o.y() + s.y()) << m->text;
        }
    }
}

// The graph names its frequency decades (100 Hz, 1 kHz, 10 kHz) along the
// bottom and its main level lines (every 6 dB; every 5 on a one-sided
// graph) just above them along the left edge, drawn over the picture.
TEST_F(CurveDisplaysTest, TheGraphLabelsItsDecadesAndMainLevels) {
    struct Case {
        int range;
        bool oneSided;
    };
    // Both put their labelled lines at the rows 60, 120 and 180 of 240.
    for (const Case c : {Case{12, false}, Case{20, true}}) {
        SCOPED_TRACE(c.oneSided ? "one-sided" : "two-sided");
        PPeq* p = peq(16, c.range, c.oneSided);
        GUI_PPeq graph(root, p);
        graph.catchUpWithParent();
        graph.setSize(Dim(400, 240));
        canvas(400, 240);
        graph.drawTo(buffer, Loc(0, 0));
        // The pixels of `area` the labels changed from the picture beneath.
        const auto labelled = [&](const Rect& area) {
            int changed = 0;
            for (std::int64_t y = area.y0(); y < area.y1(); ++y)
                for (std::int64_t x = area.x0(); x < area.x1(); ++x)
                    changed += at(x, y) != graph.pixel(x, y) ? 1 : 0;
            return changed;
        };
        for (const std::int64_t line : {60, 120, 180}) {
            EXPECT_GT(labelled(Rect(0, 60, line - 20, line)), 0)
                << "above the line at row " << line;
            EXPECT_EQ(labelled(Rect(0, 60, line + 1, line + 12)), 0)
                << "below the line at row " << line;
        }
        for (const float f : {100.0f, 1000.0f, 10000.0f}) {
            const auto x = static_cast<std::int64_t>(frequencyToAxis(f) * 400.0f + 0.5f);
            EXPECT_GT(labelled(Rect(x, std::min<std::int64_t>(x + 40, 400), 220, 240)), 0)
                << f << " Hz";
        }
        EXPECT_EQ(labelled(Rect(70, 400, 0, 200)), 0) << "nothing over the middle of the graph";
    }
}

TEST_F(CurveDisplaysTest, EffectiveValueBelow48kHzHoldsTheLastResponseValueToTheRightEdge) {
    PPeq* p = peq(16);
    FrequencyDisplayPEQ readout(root, &root->column, p);
    ASSERT_EQ(model.getSampleRate(), 44100.0f); // half: 22,050 Hz
    p->binCount = 5;
    for (int i = 0; i < 5; ++i)
        p->response[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    struct Case {
        float frequency;
        float value;
    };
    const Case cases[] = {
        {10.0f, 1.0f}, {8268.75f, 2.5f}, {11025.0f, 3.0f}, {22050.0f, 5.0f}, {23000.0f, 5.0f}, {24000.0f, 5.0f},
    };
    for (const Case& c : cases) {
        float v = 0.0f;
        ASSERT_TRUE(readout.effectiveValueAt(frequencyToAxis(c.frequency), v));
        EXPECT_NEAR(v, c.value, 0.01f) << c.frequency;
    }
    p->binCount = 1;
    float v = 1.0f;
    EXPECT_FALSE(readout.effectiveValueAt(0.5f, v));
    EXPECT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------- multiband

struct FakeBands : MultibandDisplaySource {
    FakeBands() : curves(3, std::vector<float>(40, 1.0f)), gains(3, std::vector<float>(40, 1.0f)) {}
    void updateBandLayout() override {}
    bool takeDisplayChanged() override { return false; }
    std::int32_t bandCount() const override { return count; }
    bool bandHighlighted(int band) const override { return band == highlighted; }
    std::int32_t curvePointCount() const override { return 64; }
    float frequencyScale() const override { return 48000.0f; }
    float curveNormaliser() const override { return 1.0f; }
    bool optionOn() const override { return gain; }
    const float* bandCurve(int b) const override { return curves[static_cast<std::size_t>(b)].data(); }
    const float* bandGainCurve(int b) const override { return gains[static_cast<std::size_t>(b)].data(); }
    std::vector<std::vector<float>> curves, gains;
    int count = 3;
    int highlighted = -1;
    bool gain = false;
};

TEST_F(CurveDisplaysTest, BandColoursAndLevels) {
    FakeBands src;
    auto* p = add(new PMbBands(&model, set.textBuffer(), 1800, &src, nullptr, nullptr, {"Bands"}));
    p->updateDisplay(0, 0.0f);
    EXPECT_EQ(bandColour(*p, 0, false), 0x00FFFFu);
    EXPECT_EQ(bandColour(*p, 1, false), 0xFF00FFu);
    EXPECT_EQ(bandColour(*p, 2, false), 0xFFFF00u);
    EXPECT_EQ(bandColour(*p, 3, false), 0x00FFFFu);
    EXPECT_EQ(bandColour(*p, 0, true), 0x005F5Fu) << "the dimmed pass of the gain option";
    src.highlighted = 2;
    p->updateDisplay(0, 0.0f);
    EXPECT_EQ(bandColour(*p, 2, false), 0xFFFFFFu);
    EXPECT_EQ(bandColour(*p, 0, false), 0x005F5Fu);
    EXPECT_EQ(bandColour(*p, 1, false), 0x5F005Fu);
    EXPECT_EQ(bandColour(*p, 1, true), 0x1F001Fu);

    EXPECT_EQ(bandLevelToY(1.0f, 96.0f), 0.0f);
    EXPECT_NEAR(bandLevelToY(0.5f, 96.0f), 96.0f / 8.0f, 0.1f); // about -6 dB
    EXPECT_EQ(bandLevelToY(1e-8f, 96.0f), 96.0f);
    EXPECT_EQ(bandLevelToY(std::nanf(""), 96.0f), 96.0f);
}

TEST_F(CurveDisplaysTest, MultibandCurvesInTheirColoursAndMarkersOnThem) {
    FakeBands src;
    // Flat curves at 0, -20 and -40 dB: rows 0, h x 5 / 12 and h x 10 / 12.
    std::fill(src.curves[1].begin(), src.curves[1].end(), 0.1f);
    std::fill(src.curves[2].begin(), src.curves[2].end(), 0.01f);
    src.highlighted = 2;
    auto* p = add(new PMbBands(&model, set.textBuffer(), 1801, &src, nullptr, nullptr, {"Bands"}));
    p->updateDisplay(0, 0.0f);
    auto* mb = place(std::make_unique<MultiBands>(root, p));
    frame();
    const std::int64_t w = mb->renderer.width(), h = mb->renderer.height();
    ASSERT_GT(h, 40);
    // The brightest pixel near each curve in the middle column.
    auto brightest = [&](float row) {
        std::uint32_t best = 0;
        int bestSum = -1;
        for (std::int64_t y = std::max<std::int64_t>(0, static_cast<std::int64_t>(row) - 1);
             y <= std::min<std::int64_t>(h - 1, static_cast<std::int64_t>(row) + 1); ++y) {
            const std::uint32_t c = mb->renderer.pixel(w / 2 + 3, y);
            const int sum = static_cast<int>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
            if (sum > bestSum)
                bestSum = sum, best = c;
        }
        return best;
    };
    auto channels = [](std::uint32_t c) { return std::array<int, 3>{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}; };
    const auto white = channels(brightest(bandLevelToY(0.01f, static_cast<float>(h))));
    const auto cyan = channels(brightest(0.0f));
    const auto magenta = channels(brightest(bandLevelToY(0.1f, static_cast<float>(h))));
    EXPECT_TRUE(white[0] == white[1] && white[1] == white[2] && white[0] > 150) << white[0];
    EXPECT_TRUE(cyan[0] < cyan[1] && cyan[1] == cyan[2] && cyan[1] <= 100) << cyan[1];
    EXPECT_TRUE(magenta[1] < magenta[0] && magenta[0] == magenta[2] && magenta[0] <= 100) << magenta[0];

    // Hovering shows one marker per band, on its curve, with its level.
    pointerTo(centreOf(*mb));
    ASSERT_FALSE(mb->readout.isHidden());
    frame(); // lays the shown markers out
    pointerTo(Loc(centreOf(*mb).x() + 1, centreOf(*mb).y()));
    const auto& m = mb->readout.markers;
    ASSERT_EQ(m.size(), 18u);
    for (std::size_t k = 0; k < m.size(); ++k)
        EXPECT_EQ(m[k]->dot.isHidden(), !(k % 2 == 0 && k < 6)) << k;
    EXPECT_STREQ(m[0]->text, "+0.0 dB");
    EXPECT_STREQ(m[2]->text, "-20.0 dB");
    EXPECT_STREQ(m[4]->text, "-40.0 dB");
    const std::int64_t dotCentre = m[2]->dot.getOffset().y() + m[2]->dot.getPreferredSize().y() / 2;
    EXPECT_NEAR(static_cast<double>(dotCentre - mb->getContentOrigin().y()),
                static_cast<double>(bandLevelToY(0.1f, static_cast<float>(h))), 1.5);

    // With the gain option the second marker of each band shows the level
    // with its gain.
    src.gain = true;
    std::fill(src.gains[0].begin(), src.gains[0].end(), 0.5f);
    pointerTo(Loc(centreOf(*mb).x() + 2, centreOf(*mb).y()));
    EXPECT_FALSE(m[1]->dot.isHidden());
    EXPECT_STREQ(m[1]->text, "-6.0 dB");
    EXPECT_TRUE(m[7]->dot.isHidden());
}

} // namespace
} // namespace gui::test
