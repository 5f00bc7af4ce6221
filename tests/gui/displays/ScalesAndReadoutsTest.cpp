/*
 * Checks the labels of meter scales, the rules for when those labels show or dim, and the text
 * readouts for sound card buffers, bandpass corners and RDS. The label tests draw a ParamScaleText
 * into the fixture's buffer and compare it pixel by pixel with a picture that expectedLabels
 * builds from the same number texts, so both sides depend on the one DPI object in the fixture.
 * The readout tests write parameter fields directly and then call refreshValue for texts or
 * refreshState for availability before reading the child boxes. The activity tests ask isActive
 * straight after a field changes, with no refresh between.
 */
#include "DisplayTestSupport.h"

#include "gui/DPI.h"
#include "gui/Text.h"
#include "gui/displays/Readouts.h"
#include "gui/displays/ScaledMeter.h"

namespace gui::test {
namespace {

/// An RDS encoder with fixed texts.
struct FakeRds : RdsTextSource {
    bool takeTextChanged(int) override { return false; }
    std::int32_t updateCounter() const override { return 0; }
    // An empty text gives -1, so the box has no current entry and falls back to its placeholder; a
    // filled text is entry 0.
    std::int32_t currentIndex(int source) const override { return texts[source].empty() ? -1 : 0; }
    std::int32_t fallbackNumber(int) const override { return 0; }
    bool longTexts(int) const override { return false; }
    // The index is ignored because a source has one entry at most. The pointer leads into texts
    // and is good only until that string changes.
    const char* listEntry(int source, std::int32_t) const override { return texts[source].c_str(); }
    const char* fallbackText(bool, std::int32_t) const override { return ""; }
    const char* plainText() const override { return texts[2].c_str(); }
    // Sources 0 and 1 feed the first and second lines of the box, and entry 2 is the plain text.
    // Tests may change them between refreshes.
    std::string texts[3];
};

class ScalesAndReadoutsTest : public DisplayFixture {
protected:
    ScalesAndReadoutsTest() { metricsRoot.initRoot(&dpi, &getPalette(), nullptr); }

    /// Draws `labels` (value, step) of a scale of |range| n the way a reader
    /// expects them: centred on their tick, pushed inside the length l.
    std::vector<std::uint32_t> expectedLabels(std::initializer_list<std::pair<int, int>> labels, int kind, int n,
                                              std::int64_t l, std::int64_t h) {
        // Pixels no label covers stay kUntouched, so a scale that paints anything else between its
        // labels fails the comparison.
        DrawBuffer expected;
        expected.allocate(Dim(l, h));
        expected.fill(kUntouched);
        std::int64_t end = -1; // a label running into the one before is left out
        for (auto [value, step] : labels) {
            Text* t = dpi.numbers()->getText(value, kind);
            const std::int64_t s = dpi.numbers()->textSize(t).x();
            // Adding n before dividing by 2n rounds to the nearest pixel in whole numbers. Step 1
            // of 4 on 34 pixels gives (68 + 4) / 8 = 9, where 8.5 was exact.
            const std::int64_t tick = (2 * step * l + n) / (2 * n); // rounded
            // The clamp needs l - s to be at least 0, so a box narrower than the label is handled
            // first and starts it at 0.
            const std::int64_t p = l < s ? 0 : std::clamp<std::int64_t>(tick - s / 2, 0, l - s);
            // A label that starts exactly where the last one ended is kept. A skipped label leaves
            // end alone, so the next one is measured against the last label drawn.
            if (p < end)
                continue;
            t->draw(expected, Loc(p, 0), entry(27));
            end = p + s;
        }
        // Takes l * h pixels in a row, which matches drawn() only when the canvas was made with
        // the same l and h.
        return {expected.pixelData(), expected.pixelData() + l * h};
    }
    std::vector<std::uint32_t> drawn() const {
        return {buffer.pixelData(), buffer.pixelData() + buffer.bufferWidth() * buffer.bufferHeight()};
    }

    // Declared before metricsRoot, which is given its address, so it is destroyed after it.
    DPI dpi;
    VisualController metricsRoot;
};

TEST_F(ScalesAndReadoutsTest, ScaleLabelsSitOnTheirMajorTicksAndNeverOnTheEnds) {
    struct Case {
        const char* name;
        int range, major;
        std::int64_t length;
        std::initializer_list<std::pair<int, int>> labels; // value, step
    };
    // Steps count along the range without its sign: range -12 puts -6 at step 6 of 12, which is
    // pixel 60 of 120. The multiples at 0 and at the full range are missing from the lists because
    // the ends get no label.
    const Case cases[] = {
        {"range 24, major 6", 24, 6, 240, {{6, 6}, {12, 12}, {18, 18}}},
        {"range -12, major 6", -12, 6, 120, {{-6, 6}}},
        {"major 0: no labels", 24, 0, 240, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = add(new PDisplayOne(&model, set.textBuffer(), 1600 + counter, 1, c.range, 0, c.major, 1, nullptr,
                                      false, true, 0, nullptr, 0, false, {"Level"}));
        ParamScaleText<PDisplayOne> text(&metricsRoot, p, 0, kLevelMeter);
        text.applyMetrics();
        // With no labels the extent must be empty in both directions, and there is no height to
        // make a canvas from, so the case stops here.
        if (c.labels.size() == 0) {
            EXPECT_EQ(text.labelExtent, Dim(0, 0));
            continue;
        }
        const std::int64_t h = text.labelExtent.y();
        ASSERT_GT(h, 0);
        text.setSize(Dim(c.length, h));
        canvas(c.length, h);
        text.drawTo(buffer, Loc(0, 0));
        const std::int32_t n = c.range < 0 ? -c.range : c.range;
        EXPECT_EQ(drawn(), expectedLabels(c.labels, 1, n, c.length, h));
    }
}

TEST_F(ScalesAndReadoutsTest, ResamplerScalesAndLabelsPushedInside) {
    auto* p = add(new PResample(&model, set.textBuffer(), 1610, {"Resampler"}));
    ParamScaleText<PResample> rate(&metricsRoot, p, 0, kRateMeter);
    rate.applyMetrics();
    const std::int64_t h = rate.labelExtent.y();
    rate.setSize(Dim(200, h));
    canvas(200, h);
    rate.drawTo(buffer, Loc(0, 0));
    // Three labels on a scale of four steps: the ticks fall on pixels 50, 100 and 150 of 200.
    EXPECT_EQ(drawn(), expectedLabels({{-1, 1}, {0, 2}, {1, 3}}, 2, 4, 200, h));

    // 34 pixels: the outer labels are pushed inside the box, and a label
    // that would run into another is left out rather than drawn over it.
    rate.setSize(Dim(34, h));
    canvas(34, h);
    rate.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(drawn(), expectedLabels({{-1, 1}, {0, 2}, {1, 3}}, 2, 4, 34, h));
    // Guards the check above: if just one label fitted, it would pass without showing that a
    // second label is placed at all.
    EXPECT_NE(drawn(), expectedLabels({{-1, 1}}, 2, 4, 34, h)) << "more than one label fits";

    // 12 pixels, narrower than a label: only the first label, from 0.
    rate.setSize(Dim(12, h));
    canvas(12, h);
    rate.drawTo(buffer, Loc(0, 0));
    // Every label would start at 0 here, so the second and third run into the first and drop out.
    EXPECT_EQ(drawn(), expectedLabels({{-1, 1}}, 2, 4, 12, h));

    ParamScaleText<PResample> filling(&metricsRoot, p, 0, kFillingMeter);
    filling.applyMetrics();
    filling.setSize(Dim(400, h));
    canvas(400, h);
    filling.drawTo(buffer, Loc(0, 0));
    // Ticks lie at 4 pixels per step, so the labels centre on pixels 100, 200 and 300.
    EXPECT_EQ(drawn(), expectedLabels({{25, 25}, {50, 50}, {75, 75}}, 2, 100, 400, h));
}

TEST_F(ScalesAndReadoutsTest, ScaleBoxActivity) {
    auto* p = add(new PDisplayOne(&model, set.textBuffer(), 1620, 1, 24, 0, 6, 1, nullptr, false, true, 0, nullptr,
                                  0, false, {"Level"}));
    auto* meter = place(std::make_unique<ScaledMeter<PDisplayOne, PDisplayOne>>(root, p));
    EXPECT_TRUE(meter->scaleBox.isActive());
    std::strcpy(p->extraText, "Clipping");
    // The pointer is not a real object, so it must be set back to null before anything could
    // follow it.
    p->textSource = reinterpret_cast<RouteStatusSource*>(1); // only tested for presence
    EXPECT_FALSE(meter->scaleBox.isActive()); // dims while the bar shows a text
    p->textSource = nullptr;

    auto* r = add(new PResample(&model, set.textBuffer(), 1621, {"Resampler"}));
    auto* rates = place(std::make_unique<ResampleRate>(root, r));
    EXPECT_FALSE(rates->rateMeter.scaleBox.isActive()); // not running
    r->running = 1;
    EXPECT_TRUE(rates->rateMeter.scaleBox.isActive());
    // A ratio of 1.5 dims the rate scale alone; the filling scale keeps its own rule and stays
    // bright until the bypass flags are set.
    r->enabled = 1;
    r->ratio = 1.5f;
    EXPECT_FALSE(rates->rateMeter.scaleBox.isActive()); // out of range
    EXPECT_TRUE(rates->fillingMeter.scaleBox.isActive());
    r->bypassAffected = r->bypassActive = true;
    EXPECT_FALSE(rates->fillingMeter.scaleBox.isActive());
}

// A page's meter shows the labels of the scale the layout pairs it with
// under its bar while the bar shows, bright while the meter is available,
// whatever that scale element's own rule says (a scale of the meter bars
// page, hidden and unavailable there).
TEST_F(ScalesAndReadoutsTest, AMetersScaleLabelsFollowItsBarNotTheScaleElement) {
    auto* level = add(new PDisplayTwo(&model, set.textBuffer(), 1630, 1, -36, 0, 6, 1, nullptr,
                                      nullptr, false, true, 9));
    auto* scale = add(new PDisplayDbs(&model, set.textBuffer(), 1631, 1, -36, 0, 6, 1));
    // Both flags are turned off so that the checks below can pass only if the labels take their
    // state from the bar.
    scale->visible = false;
    scale->available = false;
    auto* meter =
        place(std::make_unique<ScaledMeter<PDisplayTwo, PDisplayDbs>>(root, level, scale, false));
    EXPECT_TRUE(meter->scaleBox.isWantedVisible());
    EXPECT_TRUE(meter->scaleBox.isVisibleFlag());
    EXPECT_TRUE(meter->scaleBox.isActive());
    level->available = false;
    EXPECT_FALSE(meter->scaleBox.isActive()) << "dim as its bar";
    level->available = true;
    meter->bar.setVisible(false);
    EXPECT_FALSE(meter->scaleBox.isVisibleFlag()) << "no labels without their bar";
    meter->bar.setVisible(true);
    EXPECT_TRUE(meter->scaleBox.isVisibleFlag());
}

TEST_F(ScalesAndReadoutsTest, AsioInfoFormatsGranularityAndLatency) {
    auto* p = add(new PAsioBufferInfo(&model, set.textBuffer(), 1630, {"Sound card"}));
    auto* info = place(std::make_unique<AsioInfo>(root, p));
    // At 48000 samples a second, 1024 samples last 21.33 ms and 256 last 5.33 ms. The sum, 26.67,
    // is rounded by itself, so the text reads 26.7 although the rounded parts add up to 26.6.
    p->setValues(1.0f / 48000.0f, 512, 1024, 256.0f);
    info->refreshValue();
    EXPECT_EQ(info->granularityValue.codePoints(), cps("512 samples"));
    EXPECT_EQ(info->latencyValue.codePoints(), cps("26.7 ms (21.3 processing + 5.3 buffering)"));
    p->available = false;
    info->refreshState();
    EXPECT_TRUE(info->latencyCaption.getStyleFlags() & StyleFlag::Unavailable);
}

TEST_F(ScalesAndReadoutsTest, BandpassInfoShowsTheLimitOrTheBand) {
    auto* p = add(new PBandpassMini(&model, set.textBuffer(), 1640));
    p->highPass = 30;
    p->lowPass = 15000;
    p->transmitterLowPass = 9000;
    p->source = 1;
    auto* info = place(std::make_unique<BandpassInfo>(root, p, false));
    EXPECT_EQ(info->lowValue.codePoints(), cps("30 Hz"));
    EXPECT_EQ(info->highValue.codePoints(), cps("15000 Hz"));
    EXPECT_EQ(info->bandValue.codePoints(), cps("(AM: 9000 Hz)"));
    EXPECT_FALSE(info->bandValue.isHidden());
    // The high value changes from 15000 to 9000 Hz, and the separate band text hides because it
    // would repeat the same number.
    p->warning = 1; // the band limit in force: it is the upper corner
    info->refreshValue();
    EXPECT_EQ(info->highValue.codePoints(), cps("9000 Hz"));
    EXPECT_TRUE(info->bandValue.isHidden());
}

TEST_F(ScalesAndReadoutsTest, RdsBoxTextsAndInactiveLook) {
    FakeRds rds;
    rds.texts[0] = "LUMI FM";
    rds.texts[2] = "Plain";
    auto* other = add(new PRds(&model, set.textBuffer(), 1650, &rds, 1));
    auto* keeps = place(std::make_unique<RdsBox>(root, other));
    EXPECT_EQ(keeps->secondValue.codePoints(), cps("(no radio text)")); // kind 1: construction texts

    auto* p = add(new PRds(&model, set.textBuffer(), 1651, &rds, 2));
    auto* box = place(std::make_unique<RdsBox>(root, p));
    EXPECT_EQ(box->firstValue.codePoints(), cps("LUMI FM"));
    EXPECT_EQ(box->secondValue.codePoints(), cps("(no radio text)"));
    EXPECT_TRUE(box->secondValue.getStyleFlags() & StyleFlag::Unavailable);
    EXPECT_EQ(box->thirdValue.codePoints(), cps("Plain"));
    // The box picks up the new text only at refreshValue, which also has to take the Unavailable
    // style off the former placeholder.
    rds.texts[1] = "Now playing";
    box->refreshValue();
    EXPECT_EQ(box->secondValue.codePoints(), cps("Now playing"));
    EXPECT_FALSE(box->secondValue.getStyleFlags() & StyleFlag::Unavailable);

    frame();
    p->available = false;
    box->refreshState();
    // The top byte of the colour is its alpha, so 0 means the text is fully transparent, whatever
    // the other bytes hold.
    EXPECT_EQ(box->firstValue.effectiveTextColour() >> 24, 0u); // hidden entirely
    EXPECT_EQ(box->thirdValue.effectiveTextColour(), entry(26)); // dimmed
}

} // namespace
} // namespace gui::test
