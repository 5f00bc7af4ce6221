// The goniometer, multiplex, DC waveform, azimuth and phase rotator
// displays: pictures of known signals on small contents, with the rows,
// columns and map bytes the drawing rules give.

#include "DisplayTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/DisplayTables.h"
#include "gui/RenderSupport.h"
#include "gui/displays/AzimuthBox.h"
#include "gui/displays/DcWaveBox.h"
#include "gui/displays/GonioBox.h"
#include "gui/displays/MpxBox.h"
#include "gui/displays/PhaseRotatorBox.h"

namespace gui::test {
namespace {

class SignalDisplaysTest : public DisplayFixture {
protected:
    SignalDisplaysTest() : tables(makeRenderSupport()) {}
    ~SignalDisplaysTest() override { freeRenderSupport(tables); }
    std::uint32_t trace(int v) const { return tables->ramps[displaytables::kTraceRamp][v]; }

    RenderSupport* tables;
};

// ---------------------------------------------------------------- goniometer

struct Gonio {
    explicit Gonio(std::int64_t w = 100, std::int64_t h = 100)
        : w(w), h(h), bytes(wave::mapBytes(w, h), 0), pixels(static_cast<std::size_t>(w * h), kUntouched),
          map(bytes.data(), w, h) {}
    void draw(const RenderSupport& t, const std::vector<float>& u, const std::vector<float>& v, bool persist) {
        std::fill(pixels.begin(), pixels.end(), wave::kBlack);
        pixels[static_cast<std::size_t>(w * h - 1)] = kUntouched; // the corner colouring leaves alone
        GUI_PGonio::drawPicture(pixels.data(), map, t, u.data(), v.data(), 0, static_cast<std::int32_t>(u.size()), 25,
                                persist);
    }
    std::uint32_t at(std::int64_t x, std::int64_t y) const { return pixels[static_cast<std::size_t>(y * w + x)]; }
    std::int64_t w, h;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> pixels;
    wave::ByteMap map;
};

TEST_F(SignalDisplaysTest, GoniometerPutsMonoOnTheBrighterDiagonal) {
    std::vector<float> a, b;
    for (int i = -30; i <= 30; ++i)
        a.push_back(1000.0f * static_cast<float>(i));
    for (float x : a)
        b.push_back(-x);
    Gonio g;
    // Mono: every point lies along the diagonal from bottom left to top
    // right, which the axes brighten to 0x60.
    g.draw(*tables, a, a, true);
    int lit = 0;
    for (std::int64_t y = 0; y < 99; ++y)
        for (std::int64_t x = 0; x < 99; ++x)
            if (g.map.at(x, y) != 0) {
                ++lit;
                EXPECT_NEAR(static_cast<double>(x + y), 98.5, 1.5) << x << "," << y;
            }
    EXPECT_GT(lit, 60);
    EXPECT_EQ(g.at(89, 10), 0xFF606060u);
    // Opposite channels: the other diagonal.
    Gonio o;
    o.draw(*tables, a, b, true);
    for (std::int64_t y = 0; y < 99; ++y)
        for (std::int64_t x = 0; x < 99; ++x)
            if (o.map.at(x, y) != 0) {
                EXPECT_LE(std::abs(x - y), 1) << x << "," << y;
            }
}

TEST_F(SignalDisplaysTest, GoniometerFullScaleRowsAndASilentPicture) {
    Gonio g;
    // x = 49 (centre), y = 3.5 and 94.5: the splats' halves on rows 3 and 4,
    // 94 and 95.
    g.draw(*tables, {0.0f, 0.0f}, {32768.0f, -32768.0f}, false);
    const std::uint32_t half = trace(tables->splat[4][0][0]);
    EXPECT_EQ(g.at(49, 3), half);
    EXPECT_EQ(g.at(49, 4), half);
    EXPECT_EQ(g.at(49, 2), wave::kBlack);
    EXPECT_EQ(g.at(49, 94), half);
    EXPECT_EQ(g.at(49, 95), half);
    EXPECT_TRUE(std::all_of(g.bytes.begin(), g.bytes.end(), [](std::uint8_t v) { return v == 0; }))
        << "without persistence the map is emptied while it is coloured";

    // Silence (and points that are not finite): only the centre is lit,
    // over the cross and the diagonals.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.draw(*tables, {0.0f, nan}, {0.0f, 1e12f}, false);
    EXPECT_EQ(g.at(10, 50), 0xFF404040u); // horizontal centre line
    EXPECT_EQ(g.at(50, 10), 0xFF404040u); // vertical centre line
    EXPECT_EQ(g.at(10, 10), 0xFF404040u); // top left to bottom right
    EXPECT_EQ(g.at(89, 10), 0xFF606060u); // bottom left to top right
    EXPECT_EQ(g.at(20, 30), wave::kBlack);
    std::uint32_t centre = trace(207);
    wave::brighten(centre, 0x40); // on the diagonal
    EXPECT_EQ(g.at(49, 49), centre);
    EXPECT_EQ(g.at(99, 99), kUntouched);
}

// ---------------------------------------------------------------- multiplex

TEST_F(SignalDisplaysTest, MultiplexLevelRows) {
    // Power of a full-scale bin sum: 1 / 4.5454547e-9.
    const float full = 1.0f / 4.5454547e-9f;
    struct Case {
        float sum;
        float row;
    };
    const Case cases[] = {
        {full, 0.0f},                       // full scale: the top row
        {full * 4.0f, 0.0f},                // above full scale: still the top
        {full * 0.25f, 0.13379f * 45.0f},   // half amplitude: log10(0.25) / 4.5 of the height
        // 1/128 of full scale (-42 dB), the table's first step: log10(2^-14) / 4.5.
        // Below it the table interpolates towards its floor, so -45 dB lies
        // past the bottom row.
        {full / 16384.0f, 0.936543f * 45.0f},
        {-5.0f, 80.0f},                     // negative: far below the range
        {std::numeric_limits<float>::infinity(), 80.0f},
    };
    for (const Case& c : cases) {
        const float y = GUI_PMpx::levelRow(c.sum, 46, *tables);
        if (c.row >= 80.0f) {
            EXPECT_GT(y, 45.0f) << c.sum;
        } else {
            EXPECT_NEAR(y, c.row, 0.01f) << c.sum;
        }
    }
}

TEST_F(SignalDisplaysTest, MultiplexToneFillsItsColumnAndSilenceShowsTheGrid) {
    const std::int64_t w = 40, h = 46;
    std::vector<std::uint8_t> a(wave::mapBytes(w, h), 0), b(wave::mapBytes(w, h), 0);
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h), kUntouched);
    wave::ByteMap fill(a.data(), w, h), outline(b.data(), w, h);
    std::vector<float> bins(w + 2, 0.0f);
    bins[20] = 1.0f / 4.5454547e-9f; // one full-scale bin: the sums of bins 18 .. 20
    ASSERT_TRUE(GUI_PMpx::drawSpectrum(px.data(), fill, outline, *tables, bins.data(), static_cast<std::int32_t>(w), false));
    auto pixel = [&](std::int64_t x, std::int64_t y) { return px[static_cast<std::size_t>(y * w + x)]; };
    // A silent column: black with the eight 5 dB lines, one every 5 rows.
    std::string silent, grid(static_cast<std::size_t>(h), '.');
    for (std::int64_t y = 0; y < h; ++y)
        silent += pixel(5, y) == wave::kBlack ? '.' : pixel(5, y) == 0xFF404040u ? '-' : '?';
    for (int k = 1; k <= 8; ++k)
        grid[static_cast<std::size_t>(5 * k)] = '-';
    EXPECT_EQ(silent, grid);
    // The tone's column: its outline on the top row, filled to the bottom.
    for (std::int64_t y = 0; y < h; ++y)
        EXPECT_NE(pixel(19, y) & 0xFFFFFFu, 0u) << y;
    EXPECT_NE(pixel(19, 0), pixel(19, 32)); // the outline over the fill
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + h * (w + 5), [](std::uint8_t v) { return v == 0; }))
        << "the picture's strokes are emptied";

    // With persistence the fill stays, faded, when the tone is gone.
    std::fill(px.begin(), px.end(), kUntouched);
    bins[20] = 0.0f;
    GUI_PMpx::drawSpectrum(px.data(), fill, outline, *tables, bins.data(), static_cast<std::int32_t>(w), false);
    EXPECT_EQ(pixel(19, 32), wave::kBlack);
    bins[20] = 1.0f / 4.5454547e-9f;
    GUI_PMpx::drawSpectrum(px.data(), fill, outline, *tables, bins.data(), static_cast<std::int32_t>(w), true);
    bins[20] = 0.0f;
    GUI_PMpx::drawSpectrum(px.data(), fill, outline, *tables, bins.data(), static_cast<std::int32_t>(w), true);
    EXPECT_NE(pixel(19, 32), wave::kBlack);
}

// ---------------------------------------------------------------- DC waveform

struct DcWave {
    DcWave(std::int64_t w, std::int64_t h, bool four)
        : w(w), h(h), a(wave::mapBytes(w, h), 0), b(wave::mapBytes(w, h), 0), c(wave::mapBytes(w, h), 0),
          px(static_cast<std::size_t>(w * h), 0), ma(a.data(), w, h), mb(b.data(), w, h), mc(c.data(), w, h),
          four(four) {}
    void draw(const RenderSupport& t, const std::vector<float>& s, const std::vector<float>& f,
              const std::vector<float>& e1, const std::vector<float>& e2) {
        GUI_PDcWave::drawPicture(px.data(), ma, mb, four ? &mc : nullptr, t, wave::VerticalScale(h, 25), s.data(),
                                 f.data(), e1.data(), e2.data(), static_cast<std::int32_t>(s.size()));
    }
    std::uint32_t at(std::int64_t x, std::int64_t y) const { return px[static_cast<std::size_t>(y * w + x)]; }
    std::int64_t w, h;
    std::vector<std::uint8_t> a, b, c;
    std::vector<std::uint32_t> px;
    wave::ByteMap ma, mb, mc;
    bool four;
};

TEST_F(SignalDisplaysTest, DcWaveHighlightsFlaggedSamplesAndDimsExtraPoints) {
    std::vector<float> s(100, 0.0f), f(100, 0.0f), e1(100, 16384.0f), e2(100, -16384.0f);
    for (int i = 40; i < 60; ++i)
        f[static_cast<std::size_t>(i)] = 1.0f;
    const auto& r = tables->ramps;
    auto withZeroLine = [](std::uint32_t c) {
        wave::brighten(c, 0x40);
        return c;
    };
    // Without four-array mode only A and B colour the picture.
    DcWave plain(100, 100, false);
    plain.draw(*tables, s, f, e1, e2);
    EXPECT_EQ(plain.at(20, 49), withZeroLine(r[displaytables::kWeightedTraceRamp][207] | 0xFF000000u));
    EXPECT_EQ(plain.at(50, 49), withZeroLine(r[displaytables::kWeightedHighlightRamp][207] | 0xFF000000u));
    EXPECT_EQ(plain.at(50, 26), wave::kBlack);

    // With map C: where an extra point is at least as bright as the trace,
    // the dim ramp (reddened by the highlight, none here).
    DcWave veil(100, 100, true);
    veil.draw(*tables, s, f, e1, e2);
    const std::uint8_t c = veil.mc.at(20, 26);
    ASSERT_GT(c, 0);
    EXPECT_EQ(veil.at(20, 26), 0xFF000000u | r[displaytables::kDimRamp][c]);
    EXPECT_EQ(veil.at(50, 49), plain.at(50, 49)) << "the trace is brighter than any extra point there";
}

/// A declipper window source: `total` samples with the peak in the middle.
struct DcSource {
    explicit DcSource(std::int32_t n) : total(n), search(n, 0.0f), arrays(4, std::vector<float>(n, 1000.0f)) {
        search[static_cast<std::size_t>(n / 2)] = 1.0f;
    }
    std::int32_t total;
    std::vector<float> search;
    std::vector<std::vector<float>> arrays;
};

TEST_F(SignalDisplaysTest, DcWaveDrawsAtMost512PointsWhateverTheRecordSays) {
    DcSource src(5000);
    auto* p = add(new PDcWave(&model, set.textBuffer(), 1600, nullptr, &src.total, src.search.data(),
                              src.arrays[0].data(), src.arrays[1].data(), src.arrays[2].data(),
                              src.arrays[3].data(), nullptr, true, false, false));
    GUI_PDcWave r(root, p);
    r.setSize(Dim(64, 40));
    p->records[0].count = 5000;
    ASSERT_TRUE(r.checkNewData());
    canvas(64, 40);
    r.drawTo(buffer, Loc(0, 0)); // 5,000 points would overrun the 512-point traces
    // 512 points over 64 columns: the last column holds the trace.
    const wave::ByteMap a(p->getViewBufferA(0), 64, 40);
    bool lastColumnLit = false;
    for (std::int64_t y = 0; y < 40; ++y)
        lastColumnLit = lastColumnLit || a.at(63, y) != 0;
    EXPECT_TRUE(lastColumnLit);
    EXPECT_EQ(p->records[0].needsClear, 0);
    EXPECT_EQ(r.extra1[511], 1000.0f);
}

// ---------------------------------------------------------------- azimuth, phase rotator

struct FakeAzimuth : AzimuthSource {
    bool takeNewPoints() override { return false; }
    std::uint8_t pointFlag(int i) const override { return flags[static_cast<std::size_t>(i)]; }
    float pointX(int i) const override { return xs[static_cast<std::size_t>(i)]; }
    float pointY(int i) const override { return ys[static_cast<std::size_t>(i)]; }
    float normaliser() const override { return 1.0f; }
    float displayRange() const override { return range; }
    std::vector<std::uint8_t> flags = std::vector<std::uint8_t>(kPoints, 0);
    std::vector<float> xs = std::vector<float>(kPoints, 0.0f);
    std::vector<float> ys = std::vector<float>(kPoints, -11000.0f);
    float range = 10.0f;
};

TEST_F(SignalDisplaysTest, AzimuthRowsGridAndGaps) {
    FakeAzimuth src;
    auto* p = add(new PAzimuth(&model, set.textBuffer(), 1601, &src, {"Azimuth"}));
    GUI_PAzimuth r(root, p);
    r.setSize(Dim(21, 6));
    const Legend legend{{wave::kBlack, '.'},
                        {entry(GUI_PAzimuth::kCentreLine), '|'},
                        {entry(GUI_PAzimuth::kRangeGrid), ':'},
                        {entry(GUI_PAzimuth::kTraceColour), '#'},
                        {entry(GUI_PAzimuth::kMarkerDot), 'o'}};
    auto rowOf = [&](std::int64_t y) {
        std::string s;
        for (std::int64_t x = 0; x < 21; ++x) {
            char ch = '?';
            for (const auto& [c, l] : legend)
                if (r.pixel(x, y) == c)
                    ch = l;
            s += ch;
        }
        return s;
    };
    // Row 0 has no point: the first point (row 1, at +1) joins column 0.
    src.ys[1] = 1.0f;
    src.ys[2] = -1.0f;
    src.flags[2] = 1;
    src.xs[2] = 0.0f;
    // Row 3 has no point; row 4 joins row 2's position.
    src.ys[4] = 0.0f;
    src.ys[5] = 0.0f;
    r.valid = false;
    canvas(21, 6);
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(rowOf(0), "..........|..........");
    EXPECT_EQ(rowOf(1), "#####################");
    EXPECT_EQ(rowOf(2), "###########o#########"); // the dot at lround(10.5)
    EXPECT_EQ(rowOf(3), "..........|..........");
    EXPECT_EQ(rowOf(4), "############.........");
    EXPECT_EQ(rowOf(5), "..........|#.........");

    // A range of 25: grid lines for 10 and 20 on both sides (10 x 10.5 / 25
    // and 20 x 10.5 / 25 columns out).
    src.range = 25.0f;
    std::fill(src.ys.begin(), src.ys.end(), -11000.0f);
    r.valid = false;
    r.drawTo(buffer, Loc(0, 0));
    EXPECT_EQ(rowOf(0), "..:...:...|...:...:..");
}

TEST_F(SignalDisplaysTest, PhaseRotatorStepsWrapAndOneRowPerBin) {
    auto* p = add(new PPhaseRotator(&model, set.textBuffer(), 1602, nullptr, {"Phase"}));
    GUI_PPhaseRotator r(root, p);
    r.setSize(Dim(23, 8));
    // Steps of 0, +0.02, 0 and 1.5 half turns (drawn as -0.5).
    const float phases[4] = {0.0f, 0.02f, 0.02f, 1.52f};
    r.drawSteps(phases, 4);
    const std::uint32_t t = entry(GUI_PAzimuth::kTraceColour);
    auto lit = [&](std::int64_t y) {
        std::string s;
        for (std::int64_t x = 0; x < 23; ++x)
            s += r.pixel(x, y) == t ? '#' : '.';
        return s;
    };
    // Two rows per bin, at rows 8 - trunc(2i + 0.5): 7, 6, 4, 2; the rows
    // between stay black. Each row joins the bin's column to the last one.
    EXPECT_EQ(lit(7), "...........##.........."); // from the centre (11) to column 12
    EXPECT_EQ(lit(6), "............###........"); // +0.02 x 23 x 5.5: 2.5 columns right
    EXPECT_EQ(lit(5), std::string(23, '.'));
    EXPECT_EQ(lit(4), "............###........");
    EXPECT_EQ(lit(3), std::string(23, '.'));
    EXPECT_EQ(lit(2), "#############.........."); // -0.5 x 126.5 columns left: clamped
    EXPECT_EQ(lit(0), std::string(23, '.'));
    r.drawSteps(phases, 0);
    EXPECT_EQ(lit(7), std::string(23, '.')) << "no response: an empty black picture";
}

} // namespace
} // namespace gui::test
