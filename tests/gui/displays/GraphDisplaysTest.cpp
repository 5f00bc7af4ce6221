#include "DisplayTestSupport.h"

#include <cmath>
#include <vector>

#include "gui/displays/Bs412Box.h"
#include "gui/displays/RfBox.h"
#include "gui/displays/WaterfallBox.h"

namespace gui::test {
namespace {

/// A spectrum history whose columns and peaks the tests write: channel 0 of
/// the input layer in `columns`, of the output layer in `outputColumns`; the
/// second channel is empty.
struct FakeSpectrum : SpectrumHistorySource {
    const float* column(int layer, int channel, int index) const override {
        if (channel != 0)
            return empty.data();
        return (layer == 1 ? outputColumns : columns).data() + static_cast<std::size_t>(index) * kColumnFloats;
    }
    float peak(int, int index) const override { return peaks[static_cast<std::size_t>(index)]; }
    std::int32_t frameCounter() const override { return counter; }
    /// Writes the column the display reads as the newest (the one before the
    /// counter) with n = 4 values of `v` (`output` in the output layer), and
    /// advances the counter.
    void push(float v, float output = 0.0f) {
        const std::size_t at = static_cast<std::size_t>(counter % kColumns) * kColumnFloats;
        for (auto [c, value] : {std::pair{columns.data() + at, v}, std::pair{outputColumns.data() + at, output}}) {
            std::fill(c, c + 5, value);
            c[kColumnFloats - 1] = 4;
        }
        counter = (counter + 1) % kColumns;
    }
    std::vector<float> columns = std::vector<float>(static_cast<std::size_t>(kColumns) * kColumnFloats, 0.0f);
    std::vector<float> outputColumns = columns;
    std::vector<float> empty = std::vector<float>(kColumnFloats, 0.0f);
    std::vector<float> peaks = std::vector<float>(kColumns, 0.0f);
    std::int32_t counter = 0;
};

struct FakeRf : RfSpectrumSource {
    float* spectra() override { return data; }
    std::int32_t frameCounter() const override { return 0; }
    float data[512] = {};
};

struct FakeLimiter : Bs412Source {
    FakeLimiter() {
        for (auto& r : rings)
            r.assign(kRingLength, 0.0f);
    }
    bool takeNewLevel() override { return false; }
    bool takeNewHistory() override { return false; }
    bool hasHistory() const override { return history; }
    std::int32_t writePosition() const override { return write; }
    const float* ring(int k) const override { return rings[static_cast<std::size_t>(k)].data(); }
    std::vector<float> rings[kRings];
    bool history = true;
    std::int32_t write = 0;
};

class GraphDisplaysTest : public DisplayFixture {
protected:
    template <typename R> void show(R& r, std::int64_t w, std::int64_t h) {
        canvas(w, h);
        r.drawTo(buffer, Loc(0, 0));
    }
    std::vector<std::uint32_t> bitmap(const std::uint32_t* p, std::size_t n) { return {p, p + n}; }
};

TEST_F(GraphDisplaysTest, SpectrumCellColours) {
    struct Case {
        float scaled;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {0.0f, 0xFF000000u},       // black
        {0.0001f, 0xFF331966u},    // i = 102: blue rising
        {0.00390625f, 0xFF8040FFu}, // i = 256
        {0.0625f, 0xFFFF80FFu},    // i = 512: pink
        {1.0f, 0xFFFFFFFFu},       // i = 1024: white
        {-1.0f, 0xFF000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUI_PSpectrum::cellColour(c.scaled), c.argb) << c.scaled;
}

TEST_F(GraphDisplaysTest, SpectrumScrollsOnlyForNewColumnsAndRecoloursForANewScale) {
    FakeSpectrum source;
    auto* p = add(new PSpectrum(&model, set.textBuffer(), 1500, &source, {"Spectrum"}));
    GUI_PSpectrum r(root, p);
    r.setSize(Dim(8, 4));
    // Each row sums two of the column's values: 2 x 50,000 over the scale's
    // floor of 100,000 is 1.0, white.
    source.push(50000.0f);
    show(r, 8, 4);
    EXPECT_EQ(row(0, {{0xFF000000u, '.'}, {0xFFFFFFFFu, 'W'}}), ".......W");
    EXPECT_EQ(row(3, {{0xFF000000u, '.'}, {0xFFFFFFFFu, 'W'}}), ".......W");

    // No new column and the same scale: not a pixel changes.
    r.pixels[0] = kUntouched;
    std::fill(source.columns.begin(), source.columns.end() - SpectrumHistorySource::kColumnFloats, 7e4f);
    r.valid = false;
    show(r, 8, 4);
    EXPECT_EQ(r.pixels[0], kUntouched);
    EXPECT_EQ(at(7, 0), 0xFFFFFFFFu);

    // One new column: the picture moves left by one pixel.
    source.push(25000.0f);
    r.valid = false;
    show(r, 8, 4);
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_EQ(at(6, 0), 0xFFFFFFFFu);
    EXPECT_EQ(at(7, 0), GUI_PSpectrum::cellColour(0.5f));

    // A peak above 100,000 changes the scale: every column is coloured anew.
    source.peaks[static_cast<std::size_t>(source.counter - 1)] = 400000.0f;
    r.valid = false;
    show(r, 8, 4);
    EXPECT_EQ(at(6, 0), GUI_PSpectrum::cellColour(0.25f));
    EXPECT_EQ(at(7, 0), GUI_PSpectrum::cellColour(0.125f));
    EXPECT_EQ(at(0, 0), 0xFF000000u); // recoloured from the history, not read again

    // A negative display mode leaves the last picture.
    const auto before = bitmap(r.pixels, 32);
    p->displayMode = -1;
    source.push(90000.0f);
    r.valid = false;
    show(r, 8, 4);
    EXPECT_EQ(bitmap(r.pixels, 32), before);
}

// An input and an output spectrum of one analysis: each draws its own layer
// of channel 0.
TEST_F(GraphDisplaysTest, EachSpectrumDrawsTheLayerItNames) {
    FakeSpectrum source;
    source.push(50000.0f, 25000.0f);
    const std::uint32_t expected[2] = {0xFFFFFFFFu, GUI_PSpectrum::cellColour(0.5f)};
    for (int layer = 0; layer < 2; ++layer) {
        auto* p = add(new PSpectrum(&model, set.textBuffer(), 1510 + layer, &source, {"Spectrum"}));
        p->displayMode = layer;
        GUI_PSpectrum r(root, p);
        r.setSize(Dim(8, 4));
        show(r, 8, 4);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(at(7, y), expected[layer]) << "layer " << layer << ", row " << y;
    }
}

TEST_F(GraphDisplaysTest, WideSpectrumStretchesTheHistoryAndCarriesFractionalScrolls) {
    FakeSpectrum source;
    auto* p = add(new PSpectrum(&model, set.textBuffer(), 1501, &source, {"Spectrum"}));
    GUI_PSpectrum r(root, p);
    r.setSize(Dim(2048, 2));
    source.push(50000.0f);
    show(r, 2048, 2);
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_NE(at(2047, 0), 0xFF000000u); // the newest column, interpolated at the edge
    const std::uint32_t edge = at(2047, 0);
    // One column is 2048 / 1023 pixels: three whole pixels scroll, the rest is carried.
    source.push(0.0f);
    r.valid = false;
    show(r, 2048, 2);
    EXPECT_NEAR(r.scrollRemainder, 2048.0 / 1023.0 - 3.0, 1e-4);
    EXPECT_EQ(at(2044, 0), edge);
}

TEST_F(GraphDisplaysTest, SpectrumBoxGreysOutWhenBypassedAndComesBackWithItsPicture) {
    FakeSpectrum source;
    source.push(50000.0f);
    auto* p = add(new PSpectrum(&model, set.textBuffer(), 1506, &source, {"Spectrum"}));
    auto* box = place(std::make_unique<SpectrumBox>(root, p));
    frame();
    const Box& content = box->contentBox;
    ASSERT_GT(content.getContentSize().x(), 2);
    auto pixel = [&](std::int64_t dx, std::int64_t dy) {
        const DrawBuffer* w = window->pixelBuffer();
        const Loc o = content.getContentOrigin();
        return w->pixelData()[(o.y() + dy) * w->bufferWidth() + o.x() + dx];
    };
    const std::int64_t right = content.getContentSize().x() - 1;
    const std::uint32_t picture = pixel(right, 1); // the newest column at the right edge
    EXPECT_NE(picture, 0xFF000000u);
    EXPECT_EQ(pixel(0, 1), 0xFF000000u);

    p->bypassAffected = p->bypassActive = true;
    box->refreshState();
    frame();
    EXPECT_EQ(pixel(right, 1), entry(34));
    EXPECT_TRUE(content.getStyleFlags() & StyleFlag::Unavailable);
    EXPECT_TRUE(box->getStyleFlags() & StyleFlag::Unavailable);

    p->bypassActive = false;
    box->refreshState();
    frame();
    EXPECT_EQ(pixel(right, 1), picture); // the picture, shown again
    EXPECT_FALSE(content.getStyleFlags() & StyleFlag::Unavailable);
    EXPECT_FALSE(box->getStyleFlags() & StyleFlag::Unavailable);
}

TEST_F(GraphDisplaysTest, RfMaskTracesAndConsumedSpectrum) {
    FakeRf rf;
    for (int c = 6; c <= 250; ++c) {
        rf.data[c] = 1.0f;          // A: 0 dB
        rf.data[256 + c] = 0.01f;   // B: -40 dB
    }
    auto* p = add(new PRf(&model, set.textBuffer(), 1502, &rf, {"RF"}));
    GUI_PRf r(root, p);
    const std::int64_t w = 680, h = 100;
    r.setSize(Dim(w, h));
    EXPECT_TRUE(r.checkNewData());
    show(r, w, h);

    // The mask: 0xFF802020 from the top down to its attenuation (2 % of H per dB).
    struct MaskCase {
        std::int64_t x; // f = x / 2 - 170 kHz
        std::int64_t rows;
    };
    const MaskCase masks[] = {{192, 0}, {125, 30}, {92, 60}, {20, 80}, {2, 80}, {588, 60}};
    for (const MaskCase& m : masks) {
        SCOPED_TRACE(m.x);
        if (m.rows > 0) {
            EXPECT_EQ(at(m.x, m.rows - 1), 0xFF802020u);
        }
        EXPECT_NE(at(m.x, m.rows + 1), 0xFF802020u);
    }
    // The grid: every tenth of the width and height.
    EXPECT_EQ(at(68, 55), 0xFF404040u);
    EXPECT_EQ(at(300, 50), 0xFF404040u);
    // Traces: A at the top row, B 40 dB down; beyond +-152.5 kHz neither.
    auto firstRow = [&](std::int64_t x, std::uint32_t colour) {
        for (std::int64_t y = 0; y < h; ++y)
            if (at(x, y) == colour)
                return y;
        return std::int64_t{-1};
    };
    EXPECT_EQ(firstRow(341, 0xFF00FF00u), 0);
    EXPECT_NEAR(static_cast<double>(firstRow(341, 0xFF008000u)), 0.8 * h, 1.0);
    EXPECT_EQ(firstRow(10, 0xFF00FF00u), -1);
    EXPECT_EQ(firstRow(10, 0xFF008000u), -1);

    // The picture consumed A; B stays. Nothing new: no redraw.
    for (int c = 6; c <= 250; ++c)
        ASSERT_EQ(rf.data[c], 0.0f) << c;
    EXPECT_EQ(rf.data[256 + 128], 0.01f);
    EXPECT_FALSE(r.checkNewData());
    EXPECT_TRUE(r.valid);
    r.setSize(Dim(w, h - 1)); // a resize asks for a picture even without data
    EXPECT_TRUE(r.checkNewData());
}

TEST_F(GraphDisplaysTest, RfRightClickClearsBothTracesUnlessThePointerIsHeld) {
    FakeRf rf;
    rf.data[128] = 0.5f;
    rf.data[256 + 128] = 0.5f;
    auto* p = add(new PRf(&model, set.textBuffer(), 1503, &rf, {"RF"}));
    struct Holder : Box {
        Holder() { setMinSize(Dim(20, 20)); }
        bool mayReleaseCapture() override { return false; }
    };
    auto* other = place(std::make_unique<Holder>());
    auto* box = place(std::make_unique<RfBox>(root, p));
    frame();
    pointerTo(centreOf(*box));
    window->dispatchPointerEvent(EventKind::RightPress);
    window->dispatchPointerEvent(EventKind::RightRelease);
    EXPECT_EQ(rf.data[256 + 128], 0.0f);
    EXPECT_EQ(rf.data[128], 0.0f);

    rf.data[256 + 128] = 0.5f;
    ASSERT_TRUE(window->grantCapture(other));
    window->dispatchPointerEvent(EventKind::RightPress);
    EXPECT_EQ(rf.data[256 + 128], 0.5f);
}

TEST_F(GraphDisplaysTest, Bs412HistoryGraphBandsLinesAndGrid) {
    FakeLimiter limiter;
    auto* p = add(new PBs412(&model, set.textBuffer(), 1504, &limiter, true, false, {"BS.412"}));
    p->historyLength = 2; // 8 entries over the width
    p->dbRange = 10.0f;   // 10 rows per dB over 100 rows; the 0 dB row is 5
    limiter.write = 3;
    auto entry0 = [&](int ring, int k) -> float& {
        int i = limiter.write - k;
        if (i < 0)
            i += Bs412Source::kRingLength;
        return limiter.rings[ring][static_cast<std::size_t>(i)];
    };
    for (int k = 0; k < 8; ++k) {
        entry0(5, k) = 0.5f; // band 5..6: from -6 dB up to 0 dB
        entry0(6, k) = 1.0f;
    }
    entry0(5, 2) = 2.0f; // a slot without data: no band in its column
    entry0(2, 0) = 1.0f; // the newest ring-2 entry at 0 dB, drawn over band and grid
    entry0(1, 1) = 0.5f; // ring 1 at -6 dB, drawn last
    GUI_PBs412 r(root, p);
    r.setSize(Dim(9, 100));
    show(r, 9, 100);
    // Entry k lies in column trunc((1 - k / 8) x 8 + 0.5) = 8 - k.
    const std::int64_t sixDb = 5 + std::lround(-std::log(0.5) * 10 * 8.685889);
    ASSERT_EQ(sixDb, 65);
    EXPECT_EQ(at(7, 20), 0xFFFFFF00u);
    EXPECT_EQ(at(7, 64), 0xFFFFFF00u);
    EXPECT_EQ(at(7, 66), 0xFF000000u);
    EXPECT_EQ(at(6, 20), 0xFF000000u); // entry 2 hidden
    EXPECT_EQ(at(8, 5), 0xFFFF6040u);  // the ring-2 line
    EXPECT_EQ(at(7, sixDb), 0xFFFFFFFFu); // the ring-1 line over the grid
    EXPECT_EQ(at(7, 5), entry(37));    // the 0 dB line
    EXPECT_EQ(at(0, 15), entry(38));   // a dB line
    EXPECT_EQ(at(8, 15), 0xFFFFFF00u); // the last column keeps no grid

    limiter.history = false; // no history: black only
    r.valid = false;
    show(r, 9, 100);
    EXPECT_EQ(at(7, 20), 0xFF000000u);
    EXPECT_EQ(at(0, 15), 0xFF000000u);
}

TEST_F(GraphDisplaysTest, Bs412DbRangeZeroAndTheLevelGraph) {
    EXPECT_EQ(GUI_PBs412::pixelsPerDb(100, 0.0f), 1);
    EXPECT_EQ(GUI_PBs412::pixelsPerDb(4, 9.0f), 1);
    EXPECT_EQ(GUI_PBs412::pixelsPerDb(90, 9.0f), 10);

    FakeLimiter limiter;
    auto* p = add(new PBs412(&model, set.textBuffer(), 1505, &limiter, false, true, {"BS.412"}));
    p->historyLength = 1;
    limiter.write = 10;
    limiter.rings[9][10] = 1.0f;  // newest: top of the curve at H / 16
    limiter.rings[9][9] = 2.0f;   // above 1: clamped at row 0
    limiter.rings[9][8] = -1.0f;  // negative: skipped
    GUI_PBs412 r(root, p);
    r.setSize(Dim(5, 32));
    show(r, 5, 32);
    const std::vector<std::pair<std::uint32_t, char>> legend = {
        {0xFF000000u, '.'}, {entry(48), '#'}, {entry(37), '0'}, {entry(38), '-'}};
    EXPECT_EQ(column(4, legend), "..##############################");
    EXPECT_EQ(column(3, legend), "##0#-###-###-###-###-###-###-###"); // the grid over the curve
    EXPECT_EQ(column(2, legend), "..0.-...-...-...-...-...-...-...");

    p->levelGraph = 0; // neither kind: black
    r.valid = false;
    show(r, 5, 32);
    EXPECT_EQ(column(3, legend), "................................");
}

} // namespace
} // namespace gui::test
