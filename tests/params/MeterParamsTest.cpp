#include "ParamTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

#include "dsp/Multiband3.h"
#include "engine/ProcessingChain.h"
#include "params/MeterParams.h"
#include "platform/LastActivity.h"

using paramtest::ParamFixture;

namespace {
/// The seconds of an entry of a history that keeps no time.
constexpr float kUntimed = -1.0f;
} // namespace

TEST(MeterHistory, ReadsByTimeAndFoldsNewEntries) {
    MeterHistory h{};
    for (int i = 0; i < 10; ++i)
        h.push(kUntimed, 0.1f * static_cast<float>(i), 0, 0, 0);
    float a, g, bl, bg;
    h.readForView(3, &a, &g, &bl, &bg, true, 1.0f); // no time kept: newest entry
    EXPECT_FLOAT_EQ(a, 0.9f);
    h.timeStep = 0.01f;
    h.viewReadIndex[3] = 4;
    // Two entries back is entry 7; entries 4 .. 6 are folded in, 7 is read next time.
    h.readForView(3, &a, &g, &bl, &bg, true, 0.02f);
    EXPECT_FLOAT_EQ(a, 0.6f);
    EXPECT_EQ(h.viewReadIndex[3].load(), 7);
    h.viewReadIndex[4] = 4;
    h.readForView(4, &a, &g, &bl, &bg, false, 0.02f); // minimum without the peak flag
    EXPECT_FLOAT_EQ(a, 0.4f);
    h.readForView(5, &a, &g, &bl, &bg, true, 1000.0f); // longer than the history: oldest kept
    EXPECT_EQ(h.viewReadIndex[5].load(), (10 - 1 - 1499 + 1500) % 1500);
}

TEST(MeterLevelWord, ClampsAndFlagsNegative) {
    EXPECT_EQ(meterLevelWord(0.5f), 8192);
    EXPECT_EQ(meterLevelWord(2.0f), 16384);
    EXPECT_EQ(meterLevelWord(-1.0f), 65535);
}

class MeterTest : public ParamFixture {
protected:
    PDisplayOne* single(MeterHistory* h, int scheme = 0, int scaleType = 0) {
        return add(new PDisplayOne(&model, buffer(), 1100, scaleType, 30, -30, 6, 1, h, false, true, scheme,
                                   nullptr, 0, false, {"Level|%.0f"}));
    }
};

TEST_F(MeterTest, SmallMovesDoNotMarkTheView) {
    MeterHistory h{};
    h.push(kUntimed, 0.5f, 0.5f, 0.5f, 0.5f);
    PDisplayOne* m = single(&h);
    bind(m);
    m->updateDisplay(3, 0.0f); // first read: values were -1, count as moved
    m->updateDisplay(3, 0.0f);
    clearFlags(m);
    h.push(kUntimed, 0.50001f, 0.5f, 0.5f, 0.5f);
    m->updateDisplay(3, 0.0f);
    m->updateDisplay(3, 0.0f);
    EXPECT_EQ(m->valueChanged[3], 0);
    h.push(kUntimed, 0.8f, 0.5f, 0.5f, 0.5f);
    m->updateDisplay(3, 0.0f);
    m->updateDisplay(3, 0.0f);
    EXPECT_EQ(m->valueChanged[3], 1);
    EXPECT_EQ(m->valueChanged[4], 1);
    EXPECT_EQ(m->valueChanged[0], 0);
}

TEST_F(MeterTest, BadValuesShowAsZeroAndAreReported) {
    MeterHistory h{};
    h.push(kUntimed, std::numeric_limits<float>::infinity(), 5e11f, 0.2f, 0.2f);
    PDisplayOne* m = single(&h);
    m->updateDisplay(0, 0.0f);
    float a, g, bl, bg, mm;
    m->getMeterLevels(0, &a, &g, &bl, &bg, &mm);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(g, 0.0f);
    const std::string text = lastErrorText();
    EXPECT_EQ(text.rfind("GUI: Saw NAN.", 0), 0u);
    EXPECT_NE(text.find("1a1100 "), std::string::npos);
    EXPECT_NE(text.find("1g1100 "), std::string::npos);
}

TEST_F(MeterTest, DerivedColourScheme) {
    MeterHistory h{};
    h.push(kUntimed, 0.3f, -3.0f, 0.0f, 0.0f);
    PDisplayOne* m = single(&h, -1);
    m->updateDisplay(3, 0.0f);
    std::uint16_t out[64];
    int pos = 0;
    ViewRecordContext record;
    record.targetView = 3;
    m->appendViewUpdate(ViewContext{3}, &record, out, &pos);
    ASSERT_EQ(pos, 6);
    EXPECT_EQ(out[0], 16384); // full A bar
    EXPECT_EQ(out[4], 3);
    h.push(kUntimed, 0.3f, -6.0f, 0.0f, 0.0f);
    m->updateDisplay(3, 0.0f);
    pos = 0;
    m->appendViewUpdate(ViewContext{3}, &record, out, &pos);
    EXPECT_EQ(out[4], 65535);
}

TEST_F(MeterTest, DecibelConversion) {
    MeterHistory h{};
    h.push(kUntimed, 1.0f, 0.1f, 0.0f, 0.0f);
    PDisplayOne* m = single(&h, 0, 1);
    m->updateDisplay(0, 0.0f);
    float a, g, bl, bg, mm;
    m->getMeterLevels(0, &a, &g, &bl, &bg, &mm);
    EXPECT_NEAR(a, 1.0f, 1e-6);         // 0 dB on a 30 dB scale: the top
    EXPECT_NEAR(g, 1.0f - 20.0f / 30.0f, 1e-4);
}

TEST_F(MeterTest, TwoChannelOverloadHoldAndGate) {
    MeterHistory left, right;
    auto* m = add(new PDisplayTwo(&model, buffer(), 1101, 0, 30, -30, 6, 1, &left, &right, false, true, 5));
    m->setOverload(1, 16);
    left.push(kUntimed, 0.99997f, 0, 0.1f, 0.3f);
    right.push(kUntimed, 0.5f, 0, 0.1f, 0.3f);
    m->updateDisplay(3, 0.0f);
    std::uint16_t out[64];
    ViewRecordContext record;
    record.targetView = 3;
    int lit = 0;
    for (int i = 0; i < 35; ++i) {
        int pos = 0;
        m->appendViewUpdate(ViewContext{3}, &record, out, &pos);
        ASSERT_EQ(pos, 11);
        if (i == 0) {
            EXPECT_EQ(out[8], 1);                  // BG pair sent: the gate word
            EXPECT_EQ(out[4], meterLevelWord(0.3f));
        }
        lit += out[9];
        EXPECT_EQ(out[10], 0);
    }
    EXPECT_EQ(lit, 30);
}

// The window's meters take the overload lamp once per drawn frame: at 30
// frames a second each frame takes two sixtieths, so the lamp stays lit as
// long as at 60 (half the frames), and each channel's lamp runs on its own.
TEST_F(MeterTest, TheOverloadLampLastsTheSameTimeAtAnyFrameRate) {
    MeterHistory left, right;
    auto* m = add(new PDisplayTwo(&model, buffer(), 1102, 0, 30, -30, 6, 1, &left, &right, false, true, 5));
    m->setOverload(1, 16);
    struct Case {
        float perSixtieth; // frames per sixtieth of a second
        int litFrames;
    };
    for (const Case& c : {Case{1.0f, 30}, Case{0.5f, 15}, Case{0.25f, 8}}) {
        left.push(kUntimed, 0.99997f, 0, 0.1f, 0.3f);
        right.push(kUntimed, 0.5f, 0, 0.1f, 0.3f);
        m->updateDisplay(3, 0.0f);
        int first = 0, second = 0;
        for (int frame = 0; frame < 40; ++frame) {
            first += m->overloadColourFirst(c.perSixtieth) == 16 ? 1 : 0;
            second += m->overloadColourSecond(c.perSixtieth) == 16 ? 1 : 0;
        }
        EXPECT_EQ(first, c.litFrames) << c.perSixtieth;
        EXPECT_EQ(second, 0) << "the right channel never went over";
    }
}

TEST_F(MeterTest, BandMeterClickClearsItsBlock) {
    ProcessingChain& chain = *attachInstance().mainChain;
    // The band-split blocks in section order, each with a history to lose.
    Multiband3* const blocks[] = {chain.multiband3.get(), chain.lateMultiband3.get(),
                                  chain.peMultiband.get()};
    for (Multiband3* block : blocks) {
        ASSERT_NE(block, nullptr);
        block->display.simpleBands[0].histogram[0].total.set(7);
    }
    auto* m = add(new PDisplayTwo(&model, buffer(), ID_NCME_OutBar_band0 + 3, 0, 30, -30, 6, 1, nullptr,
                                  nullptr, false, true, 5));
    m->resetStatistics();
    EXPECT_EQ(blocks[2]->display.simpleBands[0].histogram[0].total.get(), 0); // the NCME's
    EXPECT_EQ(blocks[0]->display.simpleBands[0].histogram[0].total.get(), 7);
    EXPECT_EQ(blocks[1]->display.simpleBands[0].histogram[0].total.get(), 7);
}
