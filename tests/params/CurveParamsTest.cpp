/*
 * Exercises the equaliser curve parameter in three respects: the key name of each of its 256
 * points, the text a point is saved as and loaded from, and the commands a web view sends to edit
 * or restore the curve. A fixture method creates a fresh flat curve for each test. Loading text
 * that is no usable gain puts the point's default in place, and the tests follow that through the
 * current value, the loaded value and the text saved afterwards.
 */
#include "ParamTestSupport.h"

#include "params/CurveParams.h"

using paramtest::ParamFixture;

class PPeqTest : public ParamFixture {
protected:
    PPeq* peq() {
        EqCurve curve;
        curve.init();
        return add(new PPeq(&model, buffer(), 1400, false, curve, 12, nullptr, {1, "Equalizer"},
                            {1, "PEQ"}, {"Curve|"}));
    }
};

TEST_F(PPeqTest, PointKeysOnTheLogarithmicGrid) {
    PPeq* p = peq();
    EXPECT_EQ(p->getSaveKeyCount(), 256);
    EXPECT_STREQ(p->getKeyName(0), "PEQ 10 Hz");
    // The grid runs from 10 Hz at point 0 to 23281 Hz at point 255. The rounded frequencies are
    // part of the saved keys, so a change in rounding would make older files miss their points.
    EXPECT_EQ(p->pointFrequency(255), 23281);
    EXPECT_STREQ(p->getKeyName(212), "PEQ 6298 Hz");
    bool saw6298 = false;
    for (int i = 0; i < 256; ++i) {
        // The point near 6.3 kHz must come out as 6298. Rounding it one higher would change its
        // key, so the neighbouring number is ruled out for the whole grid.
        EXPECT_NE(p->pointFrequency(i), 6299);
        saw6298 = saw6298 || p->pointFrequency(i) == 6298;
    }
    EXPECT_TRUE(saw6298);
}

TEST_F(PPeqTest, SaveTextsAndLoading) {
    PPeq* p = peq();
    p->setPoint(3, 1.5f, true, false);
    EXPECT_STREQ(p->getSaveText(3), "1.5");
    p->setPoint(3, 2.0f, true, false);
    // Trailing zeros and the decimal point are dropped, so 2.0 is saved as "2" and an untouched
    // point as "0".
    EXPECT_STREQ(p->getSaveText(3), "2");
    EXPECT_STREQ(p->getSaveText(4), "0");
    EXPECT_FALSE(p->setFromSaveText(5, ""));
    EXPECT_TRUE(p->setFromSaveText(5, "-3.25"));
    EXPECT_FLOAT_EQ(p->getValueAt(5), -3.25f);
    EXPECT_FLOAT_EQ(p->loadedValue->curve[5], -3.25f);
}

TEST_F(PPeqTest, StoredPointsThatAreNoGainLoadTheDefault) {
    PPeq* p = peq();
    // A default other than zero makes a refused point distinguishable from one that was simply
    // cleared.
    p->defaultValue->curve[9] = 2.5f;
    struct Row {
        const char* text;
        float loaded;
        // Refused are values that are not finite, text that is no number, and gains beyond 64
        // either way; 64 itself is still accepted. "1e39" is a valid number but too large for a
        // float.
        bool refused;
    } rows[] = {{"nan", 2.5f, true},  {"-inf", 2.5f, true}, {"1e39", 2.5f, true}, {"64.5", 2.5f, true},
                {"-65", 2.5f, true},  {"dB", 2.5f, true},   {"64", 64.0f, false}, {"-12.5", -12.5f, false}};
    for (const Row& row : rows) {
        // Puts 7 in the point before each row, so a load that changed nothing would be caught.
        p->setPoint(9, 7.0f, false, false);
        // The counter is shared by the class and keeps its value between rows, so only the
        // difference is checked.
        const std::uint64_t before = PPeq::refusedLoadValues.load();
        p->setFromSaveText(9, row.text);
        EXPECT_EQ(p->getValueAt(9), row.loaded) << row.text;
        EXPECT_EQ(p->loadedValue->curve[9], row.loaded) << row.text;
        EXPECT_EQ(PPeq::refusedLoadValues.load() - before, row.refused ? 1u : 0u) << row.text;
        if (row.refused) {
            EXPECT_STREQ(p->getSaveText(9), "2.5") << "a refused point saves its default back";
        }
    }
}

TEST_F(PPeqTest, WebPointCommandsAndRestore) {
    PPeq* p = peq();
    bind(p);
    ViewRecordContext record;
    model.changed = 0;
    // The message starts with the parameter's id, followed by the view's size and the command. The
    // count passed along is one less than the array length: 7 for these eight numbers and 3 for
    // the four below.
    std::int32_t edit[] = {1400, 400, 200, 1, 7, 33280, 300, 33280};
    EXPECT_TRUE(p->applyViewMessage(ViewContext{3}, edit, 7, &record));
    EXPECT_FLOAT_EQ(p->getValueAt(7), 1.0f);
    EXPECT_EQ(model.changed.load(), 1);
    EXPECT_EQ(record.width, 400);
    clearFlags(p);
    std::int32_t restore[] = {1400, 400, 200, 3};
    EXPECT_TRUE(p->applyViewMessage(ViewContext{3}, restore, 3, &record));
    EXPECT_FLOAT_EQ(p->getValueAt(7), 0.0f);
    EXPECT_EQ(countSet(p->valueChanged), 31);
    clearFlags(p);
    // The curve is already back at its default, so the same command reports no change and sets no
    // flags.
    EXPECT_FALSE(p->applyViewMessage(ViewContext{3}, restore, 3, &record));
    EXPECT_EQ(countSet(p->valueChanged), 0);
}
