#include "DisplayTestSupport.h"

#include "dsp/R128.h"
#include "engine/Common.h"
#include "engine/Framework.h"
#include "gui/displays/BarMeter.h"
#include "params/ParamIds.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <cmath>
#include <vector>

namespace gui::test {
namespace {

/// A buffered renderer that counts its renders and paints one colour.
struct CountingRenderer : GUI_QK_BufferedContent<PDisplayOne> {
    using GUI_QK_BufferedContent<PDisplayOne>::GUI_QK_BufferedContent;
    void render() override {
        ++renders;
        clearTo(0xFF00FF00u);
    }
    int renders = 0;
};

class BarMeterTest : public DisplayFixture {
protected:
    PDisplayOne* meterParam(int id, bool valueInLabel = false) {
        return add(new PDisplayOne(&model, set.textBuffer(), id, 0, 30, 0, 6, 1, nullptr, false, true, 0,
                                   nullptr, 0, valueInLabel, {"Loudness|-23"}));
    }
    /// The window's pixel at a point of the meter's content.
    std::uint32_t windowPixel(const Box& b, std::int64_t dx, std::int64_t dy) const {
        const DrawBuffer* w = window->pixelBuffer();
        const Loc o = b.getContentOrigin();
        return w->pixelData()[(o.y() + dy) * w->bufferWidth() + o.x() + dx];
    }
    void rightClick(const Box& b) {
        pointerTo(centreOf(b));
        window->dispatchPointerEvent(EventKind::RightPress);
        window->dispatchPointerEvent(EventKind::RightRelease);
    }
};

TEST_F(BarMeterTest, BufferedRendererRendersOnlyWhenOutOfDate) {
    PDisplayOne* p = meterParam(1400);
    CountingRenderer r(root, p);
    r.setSize(Dim(4, 3));
    EXPECT_TRUE(r.resized);
    EXPECT_FALSE(r.valid);
    canvas(6, 4);
    r.drawTo(buffer, Loc(1, 1));
    r.drawTo(buffer, Loc(1, 1));
    EXPECT_EQ(r.renders, 1); // the second paint copies the bitmap
    EXPECT_EQ(at(1, 1), 0xFF00FF00u);
    EXPECT_EQ(at(0, 0), kUntouched);

    const std::uint32_t* bitmap = r.pixels;
    r.setSize(Dim(4, 3)); // the same size: nothing changes
    r.setSize(Dim(-1, 3)); // a negative size is ignored
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.pixels, bitmap);
    EXPECT_EQ(r.contentSize(), Dim(4, 3));

    r.setSize(Dim(2, 2)); // smaller: cleared, the allocation reused
    EXPECT_EQ(r.pixels, bitmap);
    EXPECT_EQ(r.pixels[0], 0u);
    EXPECT_FALSE(r.valid);

    r.active = false; // inactive: the flat fill, no render
    canvas(6, 4);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(r.renders, 1);
    EXPECT_EQ(at(1, 1), entry(34));
    EXPECT_EQ(at(2, 2), kUntouched);
}

TEST_F(BarMeterTest, FailedBitmapAllocationKeepsThePreviousBitmapAndDrawsInactive) {
    PDisplayOne* p = meterParam(1401);
    CountingRenderer r(root, p);
    const auto saved = display::bitmapAllocator();
    display::bitmapAllocator() = [](std::size_t) -> void* { return nullptr; };
    r.setSize(Dim(3, 3)); // fails at first: no bitmap at all
    EXPECT_EQ(r.pixels, nullptr);
    canvas(4, 4);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(r.renders, 0);
    display::bitmapAllocator() = saved;
    r.setSize(Dim(3, 3)); // the next layout tries again
    ASSERT_NE(r.pixels, nullptr);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(r.renders, 1);

    display::bitmapAllocator() = [](std::size_t) -> void* { return nullptr; };
    r.setSize(Dim(30, 30)); // growing fails: the old bitmap and size stay
    display::bitmapAllocator() = saved;
    EXPECT_EQ(r.contentSize(), Dim(3, 3));
    canvas(4, 4);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(at(2, 2), entry(34));
    EXPECT_EQ(r.renders, 1);
}

TEST_F(BarMeterTest, ShowsTheLevelAndGreysOutWhenBypassed) {
    PDisplayOne* p = meterParam(1402);
    p->values[0][1] = 1.0f; // a full bar
    auto* bar = place(std::make_unique<BarMeter<PDisplayOne>>(root, p, false));
    frame();
    ASSERT_GE(bar->meter.getContentSize().x(), 2);
    EXPECT_EQ(windowPixel(bar->meter, 1, 1), entry(48));

    p->bypassAffected = true;
    p->bypassActive = true;
    bar->refreshState(); // what the binding calls when the state changed
    frame();
    EXPECT_EQ(windowPixel(bar->meter, 1, 1), entry(34));
    EXPECT_TRUE(bar->meter.getStyleFlags() & StyleFlag::Unavailable);
    EXPECT_TRUE(bar->labelRow->row.isHidden());

    p->bypassActive = false;
    bar->refreshState();
    frame();
    EXPECT_EQ(windowPixel(bar->meter, 1, 1), entry(48));
    EXPECT_FALSE(bar->meter.getStyleFlags() & StyleFlag::Unavailable);

    p->values[0][1] = 0.0f; // a value change repaints the bar
    bar->refreshValue();
    frame();
    EXPECT_EQ(windowPixel(bar->meter, 1, 1), entry(33));
}

TEST_F(BarMeterTest, RightClickResetsTheStatisticsUnlessAnotherBoxHoldsThePointer) {
    // The instance's loudness meter: half a second of silence puts two
    // evaluations into its histogram, and its next block empties the
    // histogram only when a reset was asked for.
    EXPECT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    Common common(nullptr, false, home.path().string().c_str());
    ASSERT_TRUE(common.mainFramework != nullptr && common.mainFramework->loudness != nullptr);
    R128<true>& meter = *common.mainFramework->loudness;
    set.instance = &common;
    struct Detach {
        ParSet& set;
        ~Detach() { set.instance = nullptr; }
    } detach{set};
    std::vector<float> silence(2 * R128<true>::kPlaneFloats, 0.0f);
    const auto fill = [&] {
        for (int i = 0; i < 5; ++i)
            meter.process(48000, 2, 4800, silence.data());
        ASSERT_NE(meter.histogramCount(0), 0u);
    };
    const auto resetTaken = [&] {
        meter.process(48000, 2, 100, silence.data());
        return meter.histogramCount(0) == 0;
    };
    PDisplayOne* p = meterParam(ID_r128_normal_level);
    auto* bar = place(std::make_unique<BarMeter<PDisplayOne>>(root, p, false));
    /// A box that keeps the pointer once it has it (as a drag does).
    struct Holder : Box {
        Holder() { setMinSize(Dim(20, 20)); }
        bool mayReleaseCapture() override { return false; }
    };
    auto* other = place(std::make_unique<Holder>());
    frame();
    fill();
    rightClick(*bar);
    EXPECT_TRUE(resetTaken());

    window->releaseCapture();
    ASSERT_TRUE(window->grantCapture(other));
    fill();
    rightClick(*bar);
    EXPECT_FALSE(resetTaken());
}

TEST_F(BarMeterTest, LabelRows) {
    PDisplayOne* p = meterParam(1404, true);
    p->values[0][1] = 0.5f;
    auto* vertical = place(std::make_unique<BarMeter<PDisplayOne>>(root, p, true));
    EXPECT_EQ(vertical->labelRow, nullptr);
    auto* plain = place(std::make_unique<BarMeter<PDisplayOne>>(root, meterParam(1405), false));
    ASSERT_NE(plain->labelRow, nullptr);
    EXPECT_TRUE(plain->labelRow->label.isHidden());
    EXPECT_TRUE(plain->labelRow->value.isHidden());
    auto* valued = place(std::make_unique<BarMeter<PDisplayOne>>(root, p, false));
    EXPECT_FALSE(valued->labelRow->value.isHidden());
    // The loudness meters have no label of their own: each says which
    // measurement it shows.
    for (const auto& [id, text] : {std::pair<int, const char*>{ID_r128_normal_level, "Integrated"},
                                   {ID_r128_normal_level_400ms, "Momentary (400 ms)"},
                                   {ID_r128_normal_level_3s, "Short-term (3 s)"}}) {
        PDisplayOne* meter = meterParam(id);
        auto* loudness = place(std::make_unique<BarMeter<PDisplayOne>>(root, meter, false));
        loudness->refreshValue();
        EXPECT_FALSE(loudness->labelRow->label.isHidden()) << text;
        EXPECT_EQ(loudness->labelRow->label.codePoints(), cps(text));
        // Beside it the reading in LUFS; nothing before the first reading.
        EXPECT_TRUE(loudness->labelRow->value.codePoints().empty()) << text;
        meter->values[0][1] = static_cast<float>(std::pow(10.0, -16.4 / 20.0));
        loudness->refreshValue();
        EXPECT_FALSE(loudness->labelRow->value.isHidden()) << text;
        EXPECT_EQ(loudness->labelRow->value.codePoints(), cps("-16.4 LUFS")) << text;
    }

    auto* r = add(new PResample(&model, set.textBuffer(), 1406, {"Resampler"}));
    r->running = 1;
    r->rate = 1.0f;
    r->fillLevel = 1.0f;
    auto* rate = place(std::make_unique<BarMeter<PResample>>(root, r, kRateMeter));
    auto* filling = place(std::make_unique<BarMeter<PResample>>(root, r, kFillingMeter));
    EXPECT_EQ(rate->labelRow->label.codePoints(), cps("Resample rate"));
    EXPECT_EQ(rate->labelRow->value.codePoints(), cps("0.0000%"));
    EXPECT_EQ(filling->labelRow->value.codePoints(), cps("50%"));
    EXPECT_EQ(filling->labelRow->value.getSizePolicy(0), 1);
    r->enabled = 1;
    r->ratio = 1.1f;
    r->rate = 1.1f;
    rate->refreshValue();
    EXPECT_EQ(rate->labelRow->label.codePoints(), cps("Resample rate (turbo mode)"));
    r->running = 0; // not running: both meters inactive, labels hidden
    rate->refreshState();
    filling->refreshState();
    EXPECT_FALSE(rate->meter.content->active);
    EXPECT_FALSE(filling->meter.content->active);
    EXPECT_TRUE(rate->labelRow->row.isHidden());
}

} // namespace
} // namespace gui::test
