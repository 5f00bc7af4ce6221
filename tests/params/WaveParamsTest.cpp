/*
 * Drives the waveform parameters against a fake sample ring whose write position, data and rate
 * each test sets by hand, so spans in seconds turn into exact sample counts. The fixture builds a
 * display over one or two rings; the tests then call its message, history, trigger and reading
 * steps directly instead of through a whole view message. The last test needs no parameter and
 * checks the drawing helpers on bare records.
 */
#include "ParamTestSupport.h"

#include <cmath>
#include <vector>

#include "params/WaveParams.h"
#include "support/FakeSampleRing.h"

using paramtest::ParamFixture;

using testsupport::FakeRing;

class WaveTest : public ParamFixture {
protected:
    PWave* wave(PastSampleRing* ring, float span, PastSampleRing* second = nullptr, bool flagA = false) {
        return add(new PWave(&model, buffer(), 1500 + counter, TYPE_WAVE, ring, second, nullptr, flagA, true,
                             false, {1, "Display"}, {1, "Wave span"}, span));
    }
};

TEST_F(WaveTest, SpanLimitsAndZoom) {
    FakeRing ring(1 << 20);
    PWave* w = wave(&ring, 1.0f);
    EXPECT_FLOAT_EQ(w->parseText(0, "20"), 10.0f);
    EXPECT_FLOAT_EQ(w->parseText(0, "0.001"), 0.0025f);
    EXPECT_TRUE(w->zoomTimeSpan(20.0f));
    EXPECT_FLOAT_EQ(w->value, 10.0f);
    w->setValue(2.5f);
    EXPECT_TRUE(w->zoomTimeSpan(2.0f));
    // 6.4 is 2.5 * 1.6 * 1.6, so an argument of 2 does not simply double the span.
    EXPECT_FLOAT_EQ(w->value, 6.4f);
    ViewRecordContext record;
    // The zoom word is centred on 32768: that value reports no change, and one above it lengthens
    // a span of 1 by a thirtieth.
    std::int32_t same[] = {w->id, 32768};
    EXPECT_FALSE(w->applyViewMessage(ViewContext{3}, same, 1, &record));
    std::int32_t up[] = {w->id, 32769};
    w->setValue(1.0f);
    EXPECT_TRUE(w->applyViewMessage(ViewContext{3}, up, 1, &record));
    EXPECT_NEAR(w->value, 1.0333333f, 1e-5);
}

TEST_F(WaveTest, WebSizeIsClampedAndMarked) {
    FakeRing ring(1 << 16);
    PWave* w = wave(&ring, 0.1f);
    bind(w);
    clearFlags(w);
    ViewRecordContext record;
    std::int32_t words[] = {w->id, 5000, 100};
    w->applyViewMessage(ViewContext{3}, words, 2, &record);
    EXPECT_EQ(record.width, 2048);
    EXPECT_EQ(w->valueChanged[3], 1);
    auto* mpx = add(new PMpx(&model, buffer(), 1599, &ring, 62000, false));
    // Called directly, so the first word, still the other parameter's id, does not choose the
    // target; the same 5000 is cut to 1024 here.
    mpx->applyViewMessage(ViewContext{3}, words, 2, &record);
    EXPECT_EQ(record.width, 1024);
    EXPECT_FALSE(mpx->isEditableInView(3));
}

TEST_F(WaveTest, HistoryTooShortSkipsTheTriggerUntilTheRingGrows) {
    FakeRing ring(1000);
    PWave* w = wave(&ring, 0.01f);
    ring.write = 500;
    EXPECT_FALSE(w->reserveHistory(0, 480, 0.0f));
    EXPECT_GE(ring.requested, 65536 + 480);
    // The request for at least 66016 samples leaves the fake's 1000 as they are, so the test grows
    // the ring itself before trying again.
    ring.data.resize(200000);
    EXPECT_TRUE(w->reserveHistory(0, 480, 0.0f));
}

TEST_F(WaveTest, DelayIsCutSoTheSpanEndsWithinTenSeconds) {
    FakeRing ring(1 << 20, 1000.0f);
    PWave* w = wave(&ring, 2.0f);
    model.viewLevel[3] = 9.0f;
    ring.write = 100;
    w->updateDisplay(3, 0.0f);
    // A delay of 9 s plus the 2 s span would reach back 11 s, so the delay becomes 10 - 2 = 8.
    EXPECT_FLOAT_EQ(w->records[3].delay, 8.0f);
    EXPECT_EQ(w->records[3].count, 2000);
}

TEST_F(WaveTest, LaterOfTwoEqualPeaksIsTheTrigger) {
    FakeRing ring(1 << 18);
    PWave* w = wave(&ring, 0.002f); // 96 samples: the smoothed search runs
    ring.write = 20000;
    ring.data[19000] = 10.0f;
    ring.data[19500] = 10.0f;
    ring.states[0].triggerEnd = 18000;
    std::int32_t offset = 0;
    w->findTriggerOffset(0.0f, 0, 96, &offset);
    // The offset counts back from a window centred 48 samples before the write position: 20000 -
    // 48 - 452 = 19500.
    const std::int32_t found = ring.write - 96 / 2 - offset;
    EXPECT_EQ(found, 19500);
    EXPECT_EQ(ring.readers, 0);
}

TEST_F(WaveTest, SecondRingAtAQuarterRateGetsAQuarterOfTheSamples) {
    FakeRing first(1 << 16, 48000.0f), quarter(1 << 16, 12000.0f), third(1 << 16, 16000.0f);
    PWave* w = wave(&first, 0.01f, &quarter, true);
    EXPECT_TRUE(w->hasMatchingSecondRate());
    std::vector<float> trace(480), second(480, -5.0f);
    int shift = 0;
    w->readSamples(0, trace.data(), second.data(), 480, &shift, 0);
    EXPECT_EQ(shift, 2);
    // A shift of 2 gives 480 >> 2 = 120 samples, so index 119 is written and 120 keeps its filler.
    EXPECT_EQ(second[119], 0.0f);
    EXPECT_EQ(second[120], -5.0f);
    PWave* odd = wave(&first, 0.01f, &third, true);
    EXPECT_FALSE(odd->hasMatchingSecondRate());
    // 48000 / 16000 is 3, which no shift can express; the preset 1 shows that the shift is left
    // untouched.
    shift = 1;
    odd->readSamples(0, trace.data(), second.data(), 480, &shift, 0);
    EXPECT_EQ(shift, 1);
}

TEST(WaveDraw, StartWithOverlapAndBufferGrowth) {
    WaveViewRecord record;
    record.count = 1000;
    record.newSamples = 100;
    // The 100 new samples start at 900, and drawing begins 30 earlier to overlap what was drawn
    // before.
    EXPECT_EQ(waveDrawStart(record, 101, false), 900 - 30);
    EXPECT_EQ(waveDrawStart(record, 101, true), 0);
    EXPECT_EQ(waveDrawStart(record, 0, false), 0);
    EXPECT_EQ(waveDrawStart(record, 1, false), 0);
    WaveDrawRecord draw;
    EXPECT_TRUE(reserveDrawBuffers(draw, 1000, true, true));
    EXPECT_EQ(draw.firstCapacity, 1000 + 32768);
    EXPECT_EQ(draw.secondCapacity, (1000 + 32768) / 4);
    freeBufferPair(draw);
    EXPECT_EQ(draw.first, nullptr);
}
