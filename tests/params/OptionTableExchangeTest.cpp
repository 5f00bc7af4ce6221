/*
 * Swaps the option table under a live PEnum and checks what survives: the numeric value stays,
 * while the display text, and the save text where keys differ, are read from the new table. A real
 * swap marks the options as changed, and the views collect that mark separately. Further cases
 * limit a parameter to the first rows of a longer table and show that a key outside them falls
 * back to the factory default.
 */
#include "params/options/OptionTableExchange.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(OptionTableExchange, PreemphasisSwitchesTheRdsListsKeepingTheValue) {
    static ViewTextBuffer buffer;
    char* text = buffer.bytes;
    PEnum af(nullptr, text, -1, 11, altFreqOptionsFor(0), false,
             static_cast<int>(kRdsAltFreqRowCount), 256, -1, ShortCodeRecord("AF"),
             NamePairRecord(1, "FM Transmitter"), NamePairRecord(1, "RDS Alternative frequency 1"),
             ParamNamesRecord{"AF{ 1}|%s"}, false);
    ASSERT_TRUE(af.setFromSaveText(0, "531"));
    EXPECT_EQ(af.getValue(5), 220);
    EXPECT_STREQ(af.getDisplayText(), "531");
    // Collects marks left from construction or loading, so that the marks seen below can come only
    // from the exchange.
    for (int v = 0; v < kViewCount; ++v)
        af.takeOptionsChanged(v);
    EXPECT_TRUE(exchangeOptionTable(af, altFreqOptionsFor(1)));
    EXPECT_EQ(af.getValue(5), 220);
    EXPECT_STREQ(af.getDisplayText(), "530");
    // The value was loaded from 531 but is saved as 530: the key belongs to the table in use, so
    // reading it back needs the same list.
    EXPECT_STREQ(af.getSaveText(0), "530");
    EXPECT_TRUE(af.takeOptionsChanged(0));
    EXPECT_TRUE(af.takeOptionsChanged(17));
    // Same table again: nothing is marked.
    EXPECT_FALSE(exchangeOptionTable(af, altFreqOptionsFor(1)));
    // Collecting view 0 above cleared its mark, and the repeated exchange set none.
    EXPECT_FALSE(af.takeOptionsChanged(0));

    PEnum pty(nullptr, text, -1, 11, ptyOptionsFor(0), false, 32, 256, 5, ShortCodeRecord("PTY"),
              NamePairRecord(1, "FM Transmitter"), NamePairRecord(1, "RDS PTY"),
              ParamNamesRecord{"PTY|%s"}, false);
    // No value was set, so this is the factory default 5 shown through the first table.
    EXPECT_STREQ(pty.getDisplayText(), "Education (Educate)");
    exchangeOptionTable(pty, ptyOptionsFor(1));
    EXPECT_STREQ(pty.getDisplayText(), "Rock");
    EXPECT_STREQ(pty.getSaveText(0), "5");
}

TEST(OptionTableExchange, CompressorTypeSwitchesTheDetectionLabels) {
    static ViewTextBuffer buffer;
    char* text = buffer.bytes;
    PEnum detection(nullptr, text, -1, 11, detectionTypeOptionsFor(2), false, 7, 256, 0,
                    ShortCodeRecord("Det"), NamePairRecord(1, "Singleband Compressor 2"),
                    NamePairRecord(1, "Detection type"), ParamNamesRecord{"Detection type|%s"},
                    false);
    ASSERT_TRUE(detection.setFromSaveText(0, "Symmetrical RMS"));
    EXPECT_STREQ(detection.getDisplayText(), "Symmetric RMS");
    exchangeOptionTable(detection, detectionTypeOptionsFor(1));
    EXPECT_EQ(detection.getValue(5), 9);
    EXPECT_STREQ(detection.getDisplayText(), "RMS         (Symmetrical RMS in Analog mode)");
    EXPECT_STREQ(detection.getSaveText(0), "Symmetrical RMS");
    exchangeOptionTable(detection, detectionTypeOptionsFor(2));
    EXPECT_STREQ(detection.getDisplayText(), "Symmetric RMS");
    // Values no detection row carries fall back to the factory default.
    detection.setValue(3);
    EXPECT_EQ(detection.getValue(5), 0);
}

TEST(OptionTableExchange, CountLimitedUsersKnowOnlyTheirRows) {
    static ViewTextBuffer buffer;
    char* text = buffer.bytes;
    PEnum bands(nullptr, text, -1, 11, kBassEqBandCountOptions, false, kBassEqBandCountRowCount,
                256, 2, ShortCodeRecord("B"), NamePairRecord(1, "Spectrum Bass Correction"),
                NamePairRecord(1, "Number of bands"), ParamNamesRecord{"Bands|%s"}, false);
    bands.setFromSaveText(0, "5");
    EXPECT_EQ(bands.getValue(5), 5);
    // Key, value and label are separate: key 5 gives value 5, but its label reads 4.
    EXPECT_STREQ(bands.getDisplayText(), "4");
    bands.setFromSaveText(0, "6");
    EXPECT_EQ(bands.getValue(5), 2); // beyond its four rows: the factory default
    PEnum tuning(nullptr, text, -1, 11, kRdsAltFreqEuropeOptions.data(), false,
                 kRdsAfTuningFrequencyRowCount, 256, -1, ShortCodeRecord("T"),
                 NamePairRecord(1, "FM Transmitter"),
                 NamePairRecord(1, "RDS AF method B tuning frequency"),
                 ParamNamesRecord{"Tuning frequency|%s"}, false);
    tuning.setFromSaveText(0, "153");
    // 153 has value 205 in the full list, past the rows this parameter was given.
    EXPECT_EQ(tuning.getValue(5), -1);
    tuning.setFromSaveText(0, "107.9");
    EXPECT_EQ(tuning.getValue(5), 204);
}

} // namespace
