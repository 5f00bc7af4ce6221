#include "web/DisplayEncoder.h"

#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/DisplaySources.h"
#include "params/ParamTestSupport.h"
#include "params/ViewStream.h"
#include "params/WaveParams.h"
#include "params/WebDisplayEncoder.h"
#include "support/FakeSampleRing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

/// Every frame of layer 0 is `frame`; the peaks are `peakOf`.
class FixedHistory final : public SpectrumHistorySource {
public:
    FixedHistory() { frame.fill(0.0f); }
    const float* column(int layer, int, int) const override { return layer == 0 ? frame.data() : nullptr; }
    float peak(int, int index) const override { return index == loudIndex ? loudPeak : 1.0f; }
    std::int32_t frameCounter() const override { return 0; }

    std::array<float, kColumnFloats> frame;
    int loudIndex = -1;
    float loudPeak = 1.0f;
};

class FixedRf final : public RfSpectrumSource {
public:
    float* spectra() override { return values.data(); }
    std::int32_t frameCounter() const override { return 0; }
    std::array<float, 512> values{};
};

struct SpectrumFixture {
    SpectrumFixture() : text(sizeof(ViewTextBuffer)), spectrum(nullptr, text.data(), 12500, &history, {"Spectrum|"}) {
        spectrum.markedCounter[5] = 100;
    }
    std::vector<std::uint16_t> encode(int frames, int bins) {
        int count = -1;
        const std::uint16_t* w = encoder.encodeSpectrum(5, frames, bins, spectrum, count);
        return {w, w + count};
    }
    FixedHistory history;
    std::vector<char> text;
    PSpectrum spectrum;
    web::DisplayEncoder encoder;
};

TEST(DisplayEncoder, SpectrumFramesSumTheirBinsFromTheTopAndPadOddWidths) {
    SpectrumFixture f;
    // Six bins in three columns of two: column 0 holds the top bins.
    f.history.frame[SpectrumHistorySource::kColumnFloats - 1] = 6;
    f.history.frame[6] = 512; // column 0: full scale (512 / 512)
    f.history.frame[3] = 32;  // column 1: (1/16)^(1/4) = 0.5
    f.history.frame[0] = 2;   // column 2: (1/256)^(1/4) = 0.25
    // Per frame: the last column number, then two bytes a word, low byte first,
    // the odd third byte repeated.
    const std::vector<std::uint16_t> one = {2, 255 | (128 << 8), 64 | (64 << 8)};
    std::vector<std::uint16_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    EXPECT_EQ(f.encode(2, 3), two);

    // A louder frame among the picture's sets the scale for all of them.
    f.history.loudIndex = 99; // frame 99 of counter 100: inside
    f.history.loudPeak = 1024;
    const std::vector<std::uint16_t> quieter = f.encode(1, 3);
    ASSERT_EQ(quieter.size(), 3u);
    EXPECT_EQ(quieter[1] & 0xFF, static_cast<int>(1024.0 * std::pow(0.5, 0.25)) / 4);
    f.history.loudIndex = 50; // outside the picture
    EXPECT_EQ(f.encode(1, 3), one);

    // Bins at a column edge count by their share: six bins in four columns of
    // one and a half; bin 4 goes half to column 0, whole to column 1.
    f.history.frame = {};
    f.history.frame[SpectrumHistorySource::kColumnFloats - 1] = 6;
    f.history.frame[4] = 64;
    const std::vector<std::uint16_t> shared = {3, 128 | (static_cast<int>(1024.0 * std::pow(0.125, 0.25)) / 4) << 8, 0};
    EXPECT_EQ(f.encode(1, 4), shared);

    f.spectrum.displayMode = -1; // no layer: nothing
    EXPECT_TRUE(f.encode(2, 3).empty());
}

/// Even frames hold `bins` bins, odd frames `otherBins`, of the same magnitudes.
class TwoWidthHistory final : public SpectrumHistorySource {
public:
    const float* column(int layer, int, int index) const override {
        return layer != 0 ? nullptr : (index % 2 == 0 ? even.data() : odd.data());
    }
    float peak(int, int) const override { return 600.0f; }
    std::int32_t frameCounter() const override { return 0; }
    std::array<float, kColumnFloats> even{};
    std::array<float, kColumnFloats> odd{};
};

/// One frame's bytes as the waterfall defines them, term by term.
std::vector<int> referenceBytes(const float* c, int w, double gain) {
    const int b = static_cast<int>(c[SpectrumHistorySource::kColumnFloats - 1]);
    std::vector<int> bytes;
    for (int j = 0; j < w; ++j) {
        const double s = static_cast<double>(b) / w, a = j * s, e = (j + 1) * s;
        double v = (std::ceil(a) - a) * c[b - static_cast<int>(std::floor(a))];
        for (int x = static_cast<int>(std::ceil(a)); x <= static_cast<int>(std::floor(e)); ++x)
            v += c[b - x];
        v += (e - std::floor(e)) * c[b - static_cast<int>(std::min(std::ceil(e), static_cast<double>(b)))];
        const double level = std::pow(std::max(v * gain, 0.0), 0.25);
        bytes.push_back(std::isnan(level) ? 0 : std::min(static_cast<int>(1024.0 * level), 1023) / 4);
    }
    return bytes;
}

TEST(DisplayEncoder, SpectrumBytesMatchTheirSumsForEveryWidthAndBinCount) {
    TwoWidthHistory history;
    std::vector<char> text(sizeof(ViewTextBuffer));
    PSpectrum spectrum(nullptr, text.data(), 12500, &history, {"Spectrum|"});
    spectrum.markedCounter[5] = 100;
    web::DisplayEncoder encoder;
    for (std::size_t i = 0; i + 1 < SpectrumHistorySource::kColumnFloats; ++i) {
        const float v = static_cast<float>(std::fmod(static_cast<double>(i) * 37.77, 311.0));
        history.even[i] = history.odd[i] = v;
    }
    history.odd[17] = std::nanf(""); // a magnitude that is not a number draws nothing there
    // Bin counts against widths: whole, partial and wider-than-bins columns,
    // frames of two bin counts in one picture.
    const std::pair<int, int> binCounts[] = {{256, 256}, {513, 200}, {100, 100}, {7, 300}, {526, 1}};
    for (const auto& [evenBins, oddBins] : binCounts) {
        history.even[SpectrumHistorySource::kColumnFloats - 1] = static_cast<float>(evenBins);
        history.odd[SpectrumHistorySource::kColumnFloats - 1] = static_cast<float>(oddBins);
        for (const int w : {1, 3, 64, 255, 256}) {
            int count = 0;
            const std::uint16_t* words = encoder.encodeSpectrum(5, 4, w, spectrum, count);
            const int perFrame = 1 + (w + 1) / 2;
            ASSERT_EQ(count, 4 * perFrame) << evenBins << " " << w;
            for (int k = 0; k < 4; ++k) {
                // Frame k of the picture is history index 100 - 4 + k - 1.
                const float* c = ((100 - 4 + k - 1) % 2 == 0) ? history.even.data() : history.odd.data();
                const std::vector<int> expected = referenceBytes(c, w, 1.0 / 600.0);
                const std::uint16_t* frame = words + k * perFrame;
                ASSERT_EQ(frame[0], w - 1);
                for (int j = 0; j < w; ++j) {
                    const int got = (frame[1 + j / 2] >> (8 * (j % 2))) & 0xFF;
                    ASSERT_EQ(got, expected[static_cast<std::size_t>(j)])
                        << "bins " << evenBins << "/" << oddBins << ", width " << w << ", frame " << k << ", column "
                        << j;
                }
            }
        }
    }
}

TEST(DisplayEncoder, RfMaskAndSpectraRowsAndTheLiveSpectrumIsCleared) {
    FixedRf rf;
    std::fill(rf.values.begin(), rf.values.begin() + 256, static_cast<float>(std::exp(-1.0))); // live
    std::fill(rf.values.begin() + 256, rf.values.end(), 1.0f);                                 // held: 0 dB
    web::DisplayEncoder encoder;
    int count = 0;
    const std::uint16_t* w = encoder.encodeRf(4, 100, rf, count);
    const std::vector<std::uint16_t> words(w, w + count);
    // Mask rows at 170, 85, 0 and 85 kHz; then pairs at -136 (outside: the
    // bottom row), -68, 0 and 68 kHz: 0 dB at row 0, ln(e^-1) 17 rows down.
    const std::vector<std::uint16_t> expected = {0, 10, 0, 10, 100, 100, 0, 17, 0, 17, 0, 17};
    EXPECT_EQ(words, expected);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(rf.values[static_cast<std::size_t>(i)], 0.0f) << i;
    }
    EXPECT_EQ(rf.values[256], 1.0f); // the held maximum stays
}

/// The eight words of column x as the wave records send them.
std::vector<std::uint16_t> columnWords(const WaveColumns& columns, int x) {
    std::vector<std::uint16_t> out(8 * (x + 1));
    int pos = 0;
    appendWaveColumns(columns, x, x + 1, true, out.data(), &pos);
    out.resize(static_cast<std::size_t>(pos));
    return out;
}

/// The smallest row any stroke of column x reaches (9,999 when untouched).
int topRow(const WaveColumns& c, int x) { return std::min({c.u0[x], c.u1[x], c.u2[x]}); }

// Two samples ten columns apart: the line between them is drawn with points
// in every column it crosses; a column nothing touched sends the empty
// words; samples that are not numbers or far off land on the middle row,
// and marked samples set the clip rows of their half of the picture.
TEST(DisplayEncoder, WaveColumnsDrawLinesAndTheirMarksAndLeaveUntouchedColumnsEmpty) {
    web::DisplayEncoder encoder;
    const WaveColumns& c = encoder.columns();
    // 70 rows: margin 10, 49 usable rows, centre row 34.
    const float flat[] = {0.0f, 0.0f};
    encoder.encodeWaveColumns(10, 70, 2, 0, flat, nullptr, false, 0);
    EXPECT_EQ(c.scrollCount, 6);
    EXPECT_EQ(c.firstColumn, 0);
    for (int x = 0; x <= 5; ++x)
        EXPECT_EQ(topRow(c, x), 34) << "column " << x;
    const std::vector<std::uint16_t> empty = {9999, 9999, 9999, 10000, 10000, 10000, 0, 9999};
    EXPECT_EQ(columnWords(c, 7), empty);
    EXPECT_EQ(columnWords(c, 8), empty);

    struct Case {
        float sample;
        int row;
    };
    const float nan = std::nanf("");
    for (const Case& k : {Case{nan, 35}, Case{1e12f, 35}, Case{-1e5f, 68}, Case{40000.0f, 4}}) {
        const float a[] = {k.sample, k.sample};
        encoder.encodeWaveColumns(10, 70, 2, 0, a, nullptr, false, 0);
        EXPECT_EQ(topRow(c, 0), k.row) << k.sample;
    }

    // Only the first sample is marked: the line's points need both ends marked.
    const float low[] = {-30000.0f, -30000.0f};
    const float firstMarked[] = {1.0f, 0.0f};
    encoder.encodeWaveColumns(10, 70, 2, 0, low, firstMarked, true, 0);
    EXPECT_EQ(c.bottomClip[0], 56);
    EXPECT_EQ(c.bottomClip[2], 9999);
    const float high[] = {20000.0f, 20000.0f};
    const float bothMarked[] = {1.0f, 1.0f};
    encoder.encodeWaveColumns(10, 70, 2, 0, high, bothMarked, true, 0);
    for (int x = 0; x <= 4; ++x)
        EXPECT_EQ(c.topClip[x], 21) << "column " << x;
    EXPECT_EQ(columnWords(c, 5)[6], 21); // merged with the column before
}

class DisplayEncoderParams : public paramtest::ParamFixture {
protected:
    web::DisplayEncoder encoder;
};

TEST_F(DisplayEncoderParams, AWaveIsDrawnFromItsRingAndNothingWithoutEnoughHistory) {
    testsupport::FakeRing ring(1 << 17);
    std::fill(ring.data.begin(), ring.data.end(), 16384.0f); // a quarter of full scale up
    ring.write = 5000;
    auto* wave = add(new PWave(&model, buffer(), 1500, TYPE_WAVE, &ring, nullptr, nullptr, false, false, false,
                               {1, "Display"}, {1, "Wave span"}, -1000.0f));
    const WaveColumns& c = encoder.columns();
    encoder.encodeWave(3, 100, 70, *wave, true, 0.0f);
    EXPECT_EQ(c.firstColumn, 0);
    EXPECT_EQ(c.scrollCount, 96);
    for (int x = 0; x < 100; ++x) {
        const int row = topRow(c, x);
        ASSERT_TRUE(row == 21 || row == 22) << "column " << x << " row " << row;
    }
    EXPECT_EQ(ring.readers, 0);

    testsupport::FakeRing shortRing(1 << 16); // a span needs 65,536 samples more than it shows
    wave->source = &shortRing;
    encoder.encodeWave(3, 100, 70, *wave, true, 0.0f);
    EXPECT_EQ(c.firstColumn, 0);
    EXPECT_EQ(c.scrollCount, 0);
    EXPECT_EQ(columnWords(c, 50), (std::vector<std::uint16_t>{9999, 9999, 9999, 10000, 10000, 10000, 0, 9999}));
    EXPECT_GT(shortRing.requested, 1 << 16); // and the ring is asked to grow
}

TEST_F(DisplayEncoderParams, TheMultiplexSpectrumPeaksAtItsToneAndNarrowsToItsBins) {
    testsupport::FakeRing ring(1 << 16, 192000.0f);
    for (std::size_t i = 0; i < ring.data.size(); ++i)
        ring.data[i] = 10000.0f * static_cast<float>(std::sin(2.0 * M_PI * 19000.0 * static_cast<double>(i) / 192000.0));
    ring.write = 30000;
    auto* mpx = add(new PMpx(&model, buffer(), 1599, &ring, 62000, false));
    const WaveColumns& c = encoder.columns();
    ASSERT_EQ(encoder.encodeMpx(3, 200, 100, *mpx), 200);
    // 2,645 bins up to 62 kHz over 200 columns: 19 kHz (bin 811) at column 61.
    int best = 0;
    for (int x = 0; x < 200; ++x)
        if (topRow(c, x) < topRow(c, best))
            best = x;
    EXPECT_NEAR(best, 61, 1);
    EXPECT_LT(topRow(c, best), 50);
    EXPECT_GT(topRow(c, 20), 80); // far from the tone: near the floor

    auto* narrow = add(new PMpx(&model, buffer(), 1598, &ring, 100, false));
    EXPECT_EQ(encoder.encodeMpx(3, 200, 100, *narrow), 5); // four bins up to 100 Hz
}

TEST_F(DisplayEncoderParams, TheEqualiserRecordCarriesBarsValuesAndBothResponses) {
    testsupport::FakeRing ring(1 << 16);
    for (std::size_t i = 0; i < ring.data.size(); ++i)
        ring.data[i] = 10000.0f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    ring.write = 40000;
    EqCurve flat;
    auto* peq = add(new PPeq(&model, buffer(), 1400, false, flat, 12, &ring, {1, "Equalizer"}, {1, "PEQ"},
                             {"Curve|"}));
    for (int i = 120; i <= 136; ++i)
        peq->setPoint(i, 6.0f, false, false); // +6 dB around 490 Hz
    const auto encode = [&](int view) {
        int count = 0;
        const std::uint16_t* w = encoder.encodePeq(view, 200, 100, *peq, 0.0f, count);
        return std::vector<std::uint16_t>(w, w + count);
    };
    const std::vector<std::uint16_t> r = encode(3);
    const int points = peq->responseSize() / 2;
    const int v = peq->pointCount;
    ASSERT_EQ(static_cast<int>(r.size()), 2 + 34 + 1 + v + 2 * (1 + points));
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 33);
    // The 1 kHz tone (bin 171 of 8,192) lies in bands 19 and 20; bands far
    // below stay at 0 after the range's offset.
    const auto loudest = std::max_element(r.begin() + 3, r.begin() + 36) - (r.begin() + 3);
    EXPECT_TRUE(loudest == 19 || loudest == 20) << loudest;
    EXPECT_GT(r[3 + loudest], 800);
    for (int b = 0; b < 15; ++b)
        EXPECT_EQ(r[3 + b], 0) << "band " << b;
    EXPECT_EQ(r[36], v);
    EXPECT_EQ(r[37 + 128], 32768 + 6 * 512);
    EXPECT_EQ(r[37], 32768);
    const std::size_t at44 = 37 + static_cast<std::size_t>(v);
    EXPECT_EQ(r[at44], points);
    // 490 Hz is bin 45 of 4,096 at 44.1 kHz and bin 42 at 48 kHz.
    EXPECT_GT(r[at44 + 1 + 45], 32768 + 4 * 512);
    EXPECT_EQ(r[at44 + 1 + 1500], 32768);
    const std::size_t at48 = at44 + 1 + static_cast<std::size_t>(points);
    EXPECT_GT(r[at48 + 1 + 42], 32768 + 4 * 512);
    EXPECT_LT(r[at48 + 1 + 45], r[at44 + 1 + 45] + 1);

    // Cached: a second request and another view send the same record.
    EXPECT_EQ(encode(3), r);
    EXPECT_EQ(encode(4), r);

    peq->ring = nullptr; // no source: one word for the bars
    const std::vector<std::uint16_t> bare = encode(3);
    EXPECT_EQ(bare.size(), r.size() - 33);
    EXPECT_EQ(bare[2], 0);
}

/// A multiband block of `bands` bands with `points` curve points.
struct FixedBands final : MultibandDisplaySource {
    FixedBands(int bands, int points, float scale)
        : count(bands), pointCount(points), scale(scale), curves(static_cast<std::size_t>(bands) * points, 1.0f),
          gains(curves.size(), 0.5f) {}
    void updateBandLayout() override {}
    bool takeDisplayChanged() override { return false; }
    std::int32_t bandCount() const override { return count; }
    bool bandHighlighted(int) const override { return false; }
    std::int32_t curvePointCount() const override { return pointCount; }
    float frequencyScale() const override { return scale; }
    float curveNormaliser() const override { return 1.0f; }
    bool optionOn() const override { return gainsShown; }
    const float* bandCurve(int b) const override { return curves.data() + static_cast<std::size_t>(b) * pointCount; }
    const float* bandGainCurve(int b) const override { return gains.data() + static_cast<std::size_t>(b) * pointCount; }

    int count, pointCount;
    float scale;
    bool gainsShown = false;
    std::vector<float> curves, gains;
};

TEST_F(DisplayEncoderParams, BandCurvesAreDrawnFrom10HzWithTheirGainsAndHighlights) {
    // 512 points over 2 kHz: points 0 to 2 lie below 10 Hz, point 255 (996 Hz) at column 59.
    FixedBands block(2, 512, 2000.0f);
    for (float& v : block.curves)
        v = 0.01f; // 40 dB down: row 42 of 50
    block.curves[1] = 1e6f; // below 10 Hz: never drawn
    auto* bands = add(new PMbBands(&model, buffer(), 1800, &block, nullptr, nullptr, {"Bands"}));
    const auto encode = [&] {
        int count = 0;
        const std::uint16_t* w = encoder.encodeMbBands(3, 100, 50, *bands, false, 0.0f, count);
        return std::vector<std::uint16_t>(w, w + count);
    };
    std::vector<std::uint16_t> r = encode();
    ASSERT_EQ(r.size(), 2u + 2 * 101 + 2);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 1);
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(r[3 + x], x < 59 ? 42 : 50) << "column " << x;
    EXPECT_EQ(r[r.size() - 2], 0); // no sources: one word per bar set
    EXPECT_EQ(r[r.size() - 1], 0);

    block.gainsShown = true;
    bands->bandCount = 2;
    bands->highlight[1] = 1;
    r = encode();
    ASSERT_EQ(r.size(), 2u + 4 * 101 + 2);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[2], 0);       // band 0 is not the highlighted one
    EXPECT_EQ(r[2 + 101], 1); // band 1 is
    // The second pass adds the band gain of 0.5: 6 dB, six rows lower.
    EXPECT_EQ(r[2 + 2 * 101 + 1 + 10], 48);
}

} // namespace

