#include "web/DisplayEncoder.h"

#include "params/DisplayParams.h"
#include "params/DisplaySources.h"
#include "params/ViewStream.h"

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

} // namespace
