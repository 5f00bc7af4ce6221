/*
 * Runs the display parameters without an engine and checks what they give to views: column counts,
 * sizes, peaks, copied windows and short texts. The spectrum and RF parameters read fakes whose
 * counters move only when a test sets them, and the DC wave reads local arrays. Tests that look at
 * change marks clear the flags after setting up, so a mark found later comes from the step under
 * test. The last test needs no parameter object and checks the ring arithmetic alone.
 */
#include "ParamTestSupport.h"

#include <vector>

#include "params/DisplayParams.h"

using paramtest::ParamFixture;

namespace {

struct FakeSpectrum : SpectrumHistorySource {
    // The first two arguments are ignored, and index must stay within 0 to kColumns - 1, since
    // nothing here checks it.
    const float* column(int, int, int index) const override { return columns.data() + index * kColumnFloats; }
    float peak(int, int index) const override { return peaks[static_cast<std::size_t>(index)]; }
    std::int32_t frameCounter() const override { return counter; }
    std::vector<float> columns = std::vector<float>(static_cast<std::size_t>(kColumns) * kColumnFloats, 0.0f);
    std::vector<float> peaks = std::vector<float>(kColumns, 0.0f);
    std::int32_t counter = 0;
};

struct FakeRf : RfSpectrumSource {
    // Hands out the array itself, so whatever a parameter writes through the pointer shows up in
    // data.
    float* spectra() override { return data; }
    std::int32_t frameCounter() const override { return counter; }
    float data[512] = {};
    std::int32_t counter = 0;
};

} // namespace

using DisplayParamsTest = ParamFixture;

TEST_F(DisplayParamsTest, SpectrumColumnCountsPerToken) {
    FakeSpectrum history;
    auto* s = add(new PSpectrum(&model, buffer(), 1200, &history, {"|"}));
    history.counter = 1020;
    // A token this view has not used before gets the full 1024 columns, whatever the counter says.
    EXPECT_EQ(s->getNewColumnCount(3, 7), 1024);
    history.counter = 1023;
    EXPECT_EQ(s->getNewColumnCount(3, 7), 3);
    // The difference is taken round the ring: 2 - 1023 + 1024 = 3.
    history.counter = 2; // wrapped
    EXPECT_EQ(s->getNewColumnCount(3, 7), 3);
    EXPECT_EQ(s->getNewColumnCount(3, 8), 1024);
    history.peaks[2] = 5.0f;
    s->updateDisplay(3, 0.0f);
    EXPECT_FLOAT_EQ(s->getPeak(3, 0, 4), 5.0f);
    EXPECT_FLOAT_EQ(s->getPeak(3, 0, -1), 1.0f);
}

TEST_F(DisplayParamsTest, SizeMessagesClamp) {
    FakeSpectrum history;
    auto* s = add(new PSpectrum(&model, buffer(), 1201, &history, {"|"}));
    bind(s);
    clearFlags(s);
    ViewRecordContext record;
    // The first word is the parameter's id and is left out of the count of 2; width and height
    // follow.
    std::int32_t words[] = {1201, 800, 500};
    s->applyViewMessage(ViewContext{3}, words, 2, &record);
    EXPECT_EQ(record.width, 800);
    EXPECT_EQ(record.height, 256);
    EXPECT_EQ(s->valueChanged[3], 1);
    std::int32_t zero[] = {1201, 0, 10};
    // Only the upper end is clamped for the width: 0 is stored as it comes.
    s->applyViewMessage(ViewContext{3}, zero, 2, &record);
    EXPECT_EQ(record.width, 0);
}

TEST_F(DisplayParamsTest, RfResetMarksEveryViewNextTime) {
    FakeRf rf;
    rf.data[10] = 3.0f;
    auto* p = add(new PRf(&model, buffer(), 1202, &rf, {"|"}));
    p->updateDisplay(0, 0.0f);
    clearFlags(p);
    ViewRecordContext record;
    std::int32_t words[] = {1202, 100, 100, 1};
    // The 1 after the two sizes asks for the reset. The spectrum is zeroed at once, but the marks
    // wait for the next updateDisplay.
    p->applyViewMessage(ViewContext{3}, words, 3, &record);
    EXPECT_EQ(rf.data[10], 0.0f);
    // The counter is still 0, so these marks come from the reset and not from a new frame.
    p->updateDisplay(0, 0.0f);
    EXPECT_EQ(countSet(p->valueChanged), 31);
}

TEST_F(DisplayParamsTest, DcWaveCentresOnTheFirstLargestValue) {
    std::atomic<std::uint8_t> newData[kViewCount] = {};
    std::int32_t samples = 1000;
    std::vector<float> search(1000, 0.0f), w1(1000), w2(1000);
    // Each w1 sample holds its own index, so the first value copied out tells where the window
    // starts.
    for (int i = 0; i < 1000; ++i)
        w1[i] = static_cast<float>(i), w2[i] = -static_cast<float>(i);
    search[600] = search[700] = 9.0f;
    auto* d = add(new PDcWave(&model, buffer(), 1203, newData, &samples, search.data(), w1.data(), w2.data(),
                              nullptr, nullptr, nullptr, false, false, false));
    newData[3] = 1;
    d->updateDisplay(3, 0.0f);
    EXPECT_EQ(d->records[3].count, 512);
    EXPECT_EQ(newData[3].load(), 0);
    std::vector<float> o1(512), o2(512);
    d->copyWindowAroundPeak(o1.data(), o2.data(), nullptr, nullptr, 512);
    // The tie between 600 and 700 goes to 600, and half of the 512 samples lie before it: the
    // window starts at 344.
    EXPECT_EQ(o1[0], 600.0f - 256.0f);
    // With values this low no peak is found. The centre falls back to the middle, 1000 / 2 = 500,
    // where a plain first-largest search would have given 0.
    std::fill(search.begin(), search.end(), -200000.0f);
    d->copyWindowAroundPeak(o1.data(), o2.data(), nullptr, nullptr, 512);
    EXPECT_EQ(o1[0], 500.0f - 256.0f);
}

TEST_F(DisplayParamsTest, SmallDisplays) {
    auto* bp = add(new PBandpassMini(&model, buffer(), 1204));
    bp->highPass = 30;
    bp->lowPass = 15000;
    bp->transmitterLowPass = 16000;
    EXPECT_STREQ(bp->getViewText(0, 0), "30-15000 Hz|");
    auto* fm = add(new PFmMini(&model, buffer(), 1205));
    bind(fm);
    fm->setStatus(50, true, true, false, true, "RADIO 1 ", 8, 15000.0f);
    // With the fourth argument false the text is wholly empty, without even the closing bar that
    // an empty name gets below.
    EXPECT_STREQ(fm->getViewText(0, 0), "");
    clearFlags(fm);
    fm->setStatus(50, true, true, false, true, "RADIO 1 ", 8, 15000.0f);
    EXPECT_EQ(countSet(fm->valueChanged), 0) << "the same status marks nothing";
    fm->setStatus(50, true, true, true, true, "RADIO 1 ", 8, 15000.0f);
    EXPECT_STREQ(fm->getViewText(0, 0), "RADIO 1 |");
    // A length below 1 clears the text whatever text comes with it, and the
    // views hear of it even when nothing else changed.
    for (const int noText : {0, -1}) {
        // Puts the name back for each round; otherwise the second would start with the text
        // already cleared and find nothing to mark.
        fm->setStatus(50, true, true, true, true, "RADIO 1 ", 8, 15000.0f);
        clearFlags(fm);
        fm->setStatus(50, true, true, true, true, "OTHER   ", noText, 15000.0f);
        EXPECT_GT(countSet(fm->valueChanged), 0) << noText;
        EXPECT_STREQ(fm->rdsText, "") << noText;
        EXPECT_STREQ(fm->getViewText(0, 0), "|") << noText;
        clearFlags(fm);
        fm->setStatus(50, true, true, true, true, "OTHER   ", noText, 15000.0f);
        EXPECT_EQ(countSet(fm->valueChanged), 0) << noText;
    }
    auto* ql = add(new PSummaryMini(&model, buffer(), 1206, TYPE_QUALITYLATENCYMINI));
    ql->integer = 42;
    EXPECT_STREQ(ql->getViewText(0, 0), "42|");
}

TEST_F(DisplayParamsTest, AzimuthPointBeyondTheArray) {
    auto* az = add(new PAzimuth(&model, buffer(), 1207, nullptr, {"|"}));
    // Start values that differ from anything expected of a write, so an output left alone can be
    // told from one that was set.
    std::uint8_t flag = 7;
    float x = 1.0f, y = 1.0f;
    az->getPoint(512, &flag, &x, &y);
    EXPECT_EQ(y, -11000.0f);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(x, 1.0f);
}

// The BS412 graphs walk the limiter's rings back from the write position:
// every step back lands inside the ring, the write position itself among
// them, and a walk past the ring's start (or once round it) wraps to its end.
TEST(Bs412RingWalk, EveryStepBackLandsInsideTheRing) {
    constexpr std::int32_t L = Bs412Source::kRingLength;
    const struct {
        std::int32_t write;
        // May exceed the ring several times over: from 5, going back 2L + 6 gives -2L - 1, which
        // wraps to L - 1. A bare % would leave -1 there.
        std::int64_t back;
        std::int32_t index;
    } cases[] = {
        {7, 0, 7},         {7, 7, 0},          {7, 8, L - 1},         {0, 0, 0},
        {0, 1, L - 1},     {L - 1, L - 1, 0},  {L - 1, L, L - 1},     {5, L + 5, 0},
        {5, 2LL * L + 6, L - 1}, {100, 1199, L - 1099},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "write " << c.write << ", back " << c.back);
        EXPECT_EQ(PBs412::ringIndex(c.write, c.back), c.index);
    }
}
