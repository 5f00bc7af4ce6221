/*
 * Pins down the static option tables, because their keys are what gets saved, their values what a
 * parameter holds and their labels what it shows. kCounts drives checks that hold for each listed
 * table, and kLoadCases sends sample texts from key to value and on to label and saved key. The
 * remaining tests cover what such samples miss: gaps in the values, display order, exact bytes in
 * labels, and the agreement between tables that can be exchanged under one parameter. The last two
 * recompute frequency and channel texts by rule and compare them with the rows.
 */
#include "params/options/OptionTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace {

// Pairs a table with its expected size. Only tables entered in kCounts go through the checks for
// size, flags and text length, so a new table needs an entry there to be covered.
struct TableCount {
    const char* name;
    OptionRows rows;
    // Counts the full table even where a parameter uses less: BassEqBandCount has 8 rows here,
    // while its load cases are limited by kBassEqBandCountRowCount.
    std::size_t expected;
};

// The row count of every table as the tables' definitions state it.
const TableCount kCounts[] = {
    {"QdrlBitrateV0", kQdrlBitrateV0Options, 5},
    {"QdrlBitrateV1", kQdrlBitrateV1Options, 12},
    {"QdrlVersion", kQdrlVersionOptions, 4},
    {"GpsNmeaDevice", kGpsNmeaDeviceOptions, 7},
    {"GpsNmeaBaudrate", kGpsNmeaBaudrateOptions, 11},
    {"CpuThread", kCpuThreadOptions, 7},
    {"CpuThreadLqll", kCpuThreadLqllOptions, 3},
    {"TestTone", kTestToneOptions, 12},
    {"RdsAfMethod", kRdsAfMethodOptions, 2},
    {"RdsPinDay", kRdsPinDayOptions, 31},
    {"RdsPinHour", kRdsPinHourOptions, 24},
    {"RdsPinMinute", kRdsPinMinuteOptions, 60},
    {"RdsAltFreqEurope", kRdsAltFreqEuropeOptions, 341},
    {"RdsAltFreqNorthAmerica", kRdsAltFreqNorthAmericaOptions, 341},
    {"RdsPtyEurope", kRdsPtyEuropeOptions, 32},
    {"RdsPtyNorthAmerica", kRdsPtyNorthAmericaOptions, 32},
    {"UecpEonPsn", kUecpEonPsnOptions, 256},
    {"FmMpxOversampling", kFmMpxOversamplingOptions, 3},
    {"FmPreemphasisTime", kFmPreemphasisTimeOptions, 2},
    {"FmAnalyserDeemphasisTime", kFmAnalyserDeemphasisTimeOptions, 3},
    {"UecpMode", kUecpModeOptions, 2},
    {"FmAnalyserMonitor", kFmAnalyserMonitorOptions, 3},
    {"FmAnalyserInput", kFmAnalyserInputOptions, 2},
    {"FmAnalyserListenTo", kFmAnalyserListenToOptions, 3},
    {"InputChannelSelection", kInputChannelSelectionOptions, 5},
    {"MicChannelSelection", kMicChannelSelectionOptions, 4},
    {"CompositeSsbType", kCompositeSsbTypeOptions, 4},
    {"SelfTestType", kSelfTestTypeOptions, 2},
    {"MainLatency", kMainLatencyOptions, 6},
    {"LqllLatency", kLqllLatencyOptions, 2},
    {"LqllQuality", kLqllQualityOptions, 4},
    {"HeavyProcessingLimit", kHeavyProcessingLimitOptions, 5},
    {"DisplaySync", kDisplaySyncOptions, 4},
    {"OperatingMode", kOperatingModeOptions, 5},
    {"Skin", kSkinOptions, 7},
    {"Vmware", kVmwareOptions, 3},
    {"DeclipIf", kDeclipIfOptions, 4},
    {"HighpassPhaseLinear", kHighpassPhaseLinearOptions, 3},
    {"HighpassOrder", kHighpassOrderOptions, 4},
    {"HighsGapProtectionMethod", kHighsGapProtectionMethodOptions, 3},
    {"DetectionTypeAnalog", kDetectionTypeAnalogOptions, 7},
    {"DetectionTypeDigital", kDetectionTypeDigitalOptions, 7},
    {"ReleaseType", kReleaseTypeOptions, 4},
    {"AgcBlockSize", kAgcBlockSizeOptions, 4},
    {"CompressorType", kCompressorTypeOptions, 2},
    {"AgcType", kAgcTypeOptions, 2},
    {"PreLimiterBand", kPreLimiterBandOptions, 9},
    {"BassKestrisPlace", kBassKestrisPlaceOptions, 6},
    {"HighsExciterPlace", kHighsExciterPlaceOptions, 3},
    {"PnrPlace", kPnrPlaceOptions, 2},
    {"BassEqPlace", kBassEqPlaceOptions, 2},
    {"HiyfBiyfPlace", kHiyfBiyfPlaceOptions, 3},
    {"EqualizerPlace", kEqualizerPlaceOptions, 5},
    {"BassBoostPlace", kBassBoostPlaceOptions, 2},
    {"BassClipperPlace", kBassClipperPlaceOptions, 2},
    {"HighsExciterOversample", kHighsExciterOversampleOptions, 3},
    {"BandCount", kBandCountOptions, 9},
    {"Agc2BandCount", kAgc2BandCountOptions, 4},
    {"AgcBandCount", kAgcBandCountOptions, 3},
    {"EqCurveSource", kEqCurveSourceOptions, 2},
    {"BassEqBandCount", kBassEqBandCountOptions, 8},
    {"BassClipperHarmonicsType", kBassClipperHarmonicsTypeOptions, 2},
    {"BassExciterQuality", kBassExciterQualityOptions, 4},
    {"ReverbType", kReverbTypeOptions, 2},
    {"DelossifierTop", kDelossifierTopOptions, 3},
    {"DequantizerSize", kDequantizerSizeOptions, 3},
    {"BassEqMode", kBassEqModeOptions, 2},
    {"LegacyLimiter", kLegacyLimiterOptions, 3},
    {"BassClipperShape", kBassClipperShapeOptions, 4},
    {"SampleRateFollow", kSampleRateFollowOptions, 3},
    {"BlockSizeOverride", kBlockSizeOverrideOptions, 3},
    {"UecpTransport", kUecpTransportOptions, 2},
    {"Input2Mode", kInput2ModeOptions, 5},
    {"InputDeviceChannel", kInputDeviceChannelOptions, 64},
    {"OutputDeviceChannel", kOutputDeviceChannelOptions, 64},
    {"InputSampleRate", kInputSampleRateOptions, 8},
    {"WatchcatOutputTarget", kWatchcatOutputTargetOptions, 7},
    {"NormalOutputSignal", kNormalOutputSignalOptions, 5},
    {"AmAsymmetryDirection", kAmAsymmetryDirectionOptions, 2},
    {"MpxSyncChannel", kMpxSyncChannelOptions, 2},
    {"CpuPreference", kCpuPreferenceOptions, 4},
};

// Headings (level 1, not selectable) belong to lists built at run time; a row with such flags in
// one of these tables fails here.
TEST(OptionTables, EveryTableHasItsRowCountAndTheCommonFlags) {
    for (const TableCount& table : kCounts) {
        SCOPED_TRACE(table.name);
        EXPECT_EQ(table.rows.size(), table.expected);
        for (const OptionEntry& row : table.rows) {
            EXPECT_EQ(row.level, 0);
            EXPECT_NE(row.selectable, 0);
            // The load test uses this value as its answer for a miss, so a row carrying it could
            // not be told from no row at all.
            EXPECT_NE(row.value, kUnknownOptionValue);
            // The length checks below would read through a null pointer, so these two end the test
            // instead of letting it continue.
            ASSERT_NE(row.key, nullptr);
            ASSERT_NE(row.label, nullptr);
            // The limit leaves out the terminating zero, so the longest key occupies 128 bytes.
            // There is no lower limit, since the built-in skin has an empty key; a label needs at
            // least one character.
            EXPECT_LE(std::strlen(row.key), 127u);
            EXPECT_GT(std::strlen(row.label), 0u);
        }
    }
}

// A file line read into a parameter that refuses unknown values: the value of
// the last matching row among the rows it knows, else its factory default.
struct LoadCase {
    const char* what;
    OptionRows rows;
    const char* text;
    std::int32_t value; // kUnknownOptionValue: no row matches
    const char* label;  // what the parameter then shows
    // Comes from the matching row, so it can differ from the text read: a key with trailing blanks
    // is written back without them.
    const char* saved;  // what it writes back
};

// Key, value and label have to be kept apart when editing a row. For the heavy processing limit,
// key 1 stands for value 4 and label Very low (Pi 3), and key 0 for value 1. Keys match byte for
// byte apart from trailing blanks, so a spelling such as thesholds is part of the saved format:
// change it and texts saved earlier no longer find their row. Rewording a label has no such
// effect, as several cases show that a label is not accepted as a key.
const LoadCase kLoadCases[] = {
    {"bit rate V1 has no 576", kQdrlBitrateV0Options, "576", kUnknownOptionValue, nullptr, nullptr},
    {"bit rate label is not a key", kQdrlBitrateV0Options, "320 kbit/s (standard)",
     kUnknownOptionValue, nullptr, nullptr},
    {"GPS custom device", kGpsNmeaDeviceOptions, "Other input", -1, "Custom device name",
     "Other input"},
    {"GPS label is not a key", kGpsNmeaDeviceOptions, "Custom device name", kUnknownOptionValue,
     nullptr, nullptr},
    {"sweep key", kTestToneOptions, "Sweep 10 - 80 000 Hz", 12, "Sweep 10-80000 Hz",
     "Sweep 10 - 80 000 Hz"},
    {"sweep label", kTestToneOptions, "Sweep 10-80000 Hz", kUnknownOptionValue, nullptr, nullptr},
    {"version 4", kQdrlVersionOptions, "4", 3, "4", "4"},
    {"pre-emphasis 75", kFmPreemphasisTimeOptions, "75", 1, "75 \xB5s", "75"},
    {"pre-emphasis has no None", kFmPreemphasisTimeOptions, "None", kUnknownOptionValue, nullptr,
     nullptr},
    {"de-emphasis None", kFmAnalyserDeemphasisTimeOptions, "None", -1, "None", "None"},
    {"channel swap", kInputChannelSelectionOptions, "Swap", 1000, "Swap left/right", "Swap"},
    {"microphone has no swap", kMicChannelSelectionOptions, "Swap", kUnknownOptionValue, nullptr,
     nullptr},
    {"AF first LF", kRdsAltFreqEuropeOptions, "153", 205, "153", "153"},
    {"AF none", kRdsAltFreqEuropeOptions, "0", -1, "--.-", "0"},
    {"AF 87.5", kRdsAltFreqEuropeOptions, "87.5", 0, "87.5 (unsupported)", "87.5"},
    {"AF top of FM band", kRdsAltFreqEuropeOptions, "107.9", 204, "107.9", "107.9"},
    {"AF last LF", kRdsAltFreqEuropeOptions, "279", 219, "279", "279"},
    {"AF last MF EU", kRdsAltFreqEuropeOptions, "1602", 339, "1602", "1602"},
    {"AF last MF NA", kRdsAltFreqNorthAmericaOptions, "1720", 339, "1720", "1720"},
    {"AF EU raster in NA list", kRdsAltFreqNorthAmericaOptions, "531", kUnknownOptionValue, nullptr,
     nullptr},
    {"tuning frequency knows FM only",
     OptionRows(kRdsAltFreqEuropeOptions.data(), kRdsAfTuningFrequencyRowCount), "153",
     kUnknownOptionValue, nullptr, nullptr},
    {"tuning frequency top",
     OptionRows(kRdsAltFreqEuropeOptions.data(), kRdsAfTuningFrequencyRowCount), "107.9", 204,
     "107.9", "107.9"},
    {"AF method B", kRdsAfMethodOptions, "B multiple", 2, "B", "B multiple"},
    {"AF method label", kRdsAfMethodOptions, "B", kUnknownOptionValue, nullptr, nullptr},
    {"PSN off", kUecpEonPsnOptions, "OFF", -1, "-", "OFF"},
    {"PSN label", kUecpEonPsnOptions, "-", kUnknownOptionValue, nullptr, nullptr},
    {"PSN 255", kUecpEonPsnOptions, "255", 255, "255", "255"},
    {"PIN day 31", kRdsPinDayOptions, "31", 31, "31", "31"},
    {"PIN day 0", kRdsPinDayOptions, "0", kUnknownOptionValue, nullptr, nullptr},
    {"PIN minute 59", kRdsPinMinuteOptions, "59", 59, "59", "59"},
    {"PTY EU", kRdsPtyEuropeOptions, "5", 5, "Education (Educate)", "5"},
    {"PTY NA", kRdsPtyNorthAmericaOptions, "5", 5, "Rock", "5"},
    {"heavy limit key 1", kHeavyProcessingLimitOptions, "1", 4, "Very low (Pi 3)", "1"},
    {"heavy limit key 0", kHeavyProcessingLimitOptions, "0", 1, "Sane maximum", "0"},
    {"heavy limit Medium", kHeavyProcessingLimitOptions, "Medium", 2, "Medium ", "Medium"},
    {"LQLL quality High", kLqllQualityOptions, "1", 1, "High", "1"},
    {"LQLL latency has no 512", kLqllLatencyOptions, "512", kUnknownOptionValue, nullptr, nullptr},
    {"main latency 4096", kMainLatencyOptions, "4096", 12, "4096 samples", "4096"},
    {"skin empty key", kSkinOptions, "", 0, "Built-in", ""},
    {"skin blanks", kSkinOptions, "   ", 0, "Built-in", ""},
    {"detection A", kDetectionTypeAnalogOptions, "Symmetrical RMS", 9, "Symmetric RMS",
     "Symmetrical RMS"},
    {"detection B", kDetectionTypeDigitalOptions, "Symmetrical RMS", 9,
     "RMS         (Symmetrical RMS in Analog mode)", "Symmetrical RMS"},
    {"detection label word", kDetectionTypeAnalogOptions, "Averaging", kUnknownOptionValue, nullptr,
     nullptr},
    {"release progressive", kReleaseTypeOptions, "Progressive", 3, "Progressive release",
     "Progressive"},
    {"AGC block follow latency", kAgcBlockSizeOptions, "Follow latency", 16384, "Follow latency",
     "Follow latency"},
    {"pre-limiter 64 bands", kPreLimiterBandOptions, "64", 7, "64 bands", "64"},
    {"bass place After AGC", kBassKestrisPlaceOptions, "After AGC", 2, "Before Multibands",
     "After AGC"},
    {"equaliser Between Multibands", kEqualizerPlaceOptions, "Between Multibands", 1,
     "Before Multibands", "Between Multibands"},
    {"equaliser between new", kEqualizerPlaceOptions, "Between Multibands new", 2,
     "Between Multibands", "Between Multibands new"},
    {"case matters", kBassClipperPlaceOptions, "before clipper", kUnknownOptionValue, nullptr,
     nullptr},
    {"leading blank", kBassClipperPlaceOptions, " Before clipper", kUnknownOptionValue, nullptr,
     nullptr},
    {"trailing blanks", kBassClipperPlaceOptions, "Before clipper  ", 0, "Before clipper",
     "Before clipper"},
    {"highs oversample 4", kHighsExciterOversampleOptions, "4", 2, "4x oversampled", "4"},
    {"bass EQ bands 5", OptionRows(kBassEqBandCountOptions, kBassEqBandCountRowCount), "5", 5, "4",
     "5"},
    {"bass EQ bands 6 beyond count", OptionRows(kBassEqBandCountOptions, kBassEqBandCountRowCount),
     "6", kUnknownOptionValue, nullptr, nullptr},
    {"thesholds", kBassClipperHarmonicsTypeOptions, "Limit below thesholds", 1,
     "Limit harmonics below thresholds", "Limit below thesholds"},
    {"thresholds spelled right", kBassClipperHarmonicsTypeOptions, "Limit below thresholds",
     kUnknownOptionValue, nullptr, nullptr},
    {"legacy limiter 0", kLegacyLimiterOptions, "0", 0, "Normal (infinite ratio)", "0"},
    {"sync Off", kSampleRateFollowOptions, "2", 2, "Off", "2"},
    {"block size override word", kBlockSizeOverrideOptions, "BlockSize", 2, "Via BlockSize",
     "BlockSize"},
    {"block size override digit", kBlockSizeOverrideOptions, "2", kUnknownOptionValue, nullptr,
     nullptr},
    {"input 2 RIVU", kInput2ModeOptions, "The RIVU", 0, "The RIVU - Built-in microphone processor",
     "The RIVU"},
    {"input channel 17", kInputDeviceChannelOptions, "16", 16, "Input channel 17", "16"},
    {"input channel 16", kInputDeviceChannelOptions, "15", 15, "Input channel 16 (8 R)", "15"},
    {"output channel 1", kOutputDeviceChannelOptions, "0", 0, "Output channel 1 (1 L)", "0"},
    {"output channel 64", kOutputDeviceChannelOptions, "63", 63, "Output channel 64", "63"},
    {"MPX channel key 1", kMpxSyncChannelOptions, "1", 0, "MPX Out 1 (Left)", "1"},
    {"normal output has no Silence", kNormalOutputSignalOptions, "Silence", kUnknownOptionValue,
     nullptr, nullptr},
    {"watchcat Silence", kWatchcatOutputTargetOptions, "Silence", 0, "Silence", "Silence"},
    {"sample rate 22050", kInputSampleRateOptions, "22050", kUnknownOptionValue, nullptr, nullptr},
    {"sample rate 44100", kInputSampleRateOptions, "44100", 44100, "44.1 kHz", "44100"},
};

// Each case makes the round trip of a saved line: text to value, then that value to the label
// shown and the key written back.
TEST(OptionTables, LoadingShowingAndSavingFollowTheKeys) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.what);
        // No table in kCounts holds this fallback, whereas -1 would be ambiguous: OFF in the PSN
        // table and 0 in the frequency table both give -1.
        const std::int32_t value = optionValueForKey(c.rows, c.text, kUnknownOptionValue);
        EXPECT_EQ(value, c.value);
        // A missed case has null texts, but the label lookup answers a miss with --- instead of
        // null, so the comparison below would fail.
        if (c.value == kUnknownOptionValue)
            continue;
        EXPECT_STREQ(optionLabelForValue(c.rows, value), c.label);
        EXPECT_STREQ(optionKeyForValue(c.rows, value), c.saved);
    }
}

// Values are identifiers, not row positions, and these numbers have to stay free. Code that used a
// value as an index into its table would land on the wrong row or past the end.
TEST(OptionTables, ValuesWithoutARowAreOutsideTheTable) {
    EXPECT_EQ(findOptionByValue(kTestToneOptions, 2), nullptr);
    EXPECT_EQ(findOptionByValue(kRdsAfMethodOptions, 1), nullptr);
    EXPECT_EQ(findOptionByValue(kFmAnalyserInputOptions, 0), nullptr);
    EXPECT_EQ(findOptionByValue(kCompositeSsbTypeOptions, 0), nullptr);
    EXPECT_EQ(findOptionByValue(kCompressorTypeOptions, 0), nullptr);
    EXPECT_EQ(findOptionByValue(kAgcTypeOptions, 0), nullptr);
    EXPECT_EQ(findOptionByValue(kDeclipIfOptions, 0), nullptr);
    EXPECT_EQ(findOptionByValue(kBassBoostPlaceOptions, 0), nullptr);
    // The gaps are equal in both tables because a parameter keeps its value when one replaces the
    // other.
    for (int value : {2, 3, 7, 8}) {
        EXPECT_EQ(findOptionByValue(kDetectionTypeAnalogOptions, value), nullptr);
        EXPECT_EQ(findOptionByValue(kDetectionTypeDigitalOptions, value), nullptr);
    }
    for (int value : {5, 6})
        EXPECT_EQ(findOptionByValue(kSkinOptions, value), nullptr);
}

// Row order is independent of the values. Moving rows with distinct keys leaves saved texts
// readable, since those are found by key, but it changes the order presented and fails here.
TEST(OptionTables, DisplayOrderIsTableOrder) {
    EXPECT_STREQ(kFmAnalyserListenToOptions[2].key, "None");
    EXPECT_STREQ(kReleaseTypeOptions[1].label, "Progressive release");
    EXPECT_STREQ(kLegacyLimiterOptions[0].label, "Follow RMS/Ratio of Compressor");
    EXPECT_STREQ(kCpuPreferenceOptions[0].label, "Optimize for throughput");
    EXPECT_STREQ(kCpuPreferenceOptions[3].label, "Only use one thread");
    EXPECT_STREQ(kInput2ModeOptions[0].key, "Backup");
    // Off stands second although its value is 2, and High stands last although its value is 1.
    const char* sync[] = {"Auto", "Off", "On"};
    const char* quality[] = {"Low", "Medium", "Medium-High", "High"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(kSampleRateFollowOptions[i].label, sync[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(kLqllQualityOptions[i].label, quality[i]);
    // This array and the next list complete tables, 12 and 7 rows. Here values 11 and 12 come
    // right after 3, so row 3 holds value 11.
    const std::int32_t toneOrder[] = {0, 1, 3, 11, 12, 4, 5, 6, 7, 8, 9, 10};
    for (std::size_t i = 0; i < std::size(toneOrder); ++i)
        EXPECT_EQ(kTestToneOptions[i].value, toneOrder[i]);
    const std::int32_t gpsOrder[] = {-1, 100, 0, 1, 2, 3, 4};
    for (std::size_t i = 0; i < std::size(gpsOrder); ++i)
        EXPECT_EQ(kGpsNmeaDeviceOptions[i].value, gpsOrder[i]);
}

TEST(OptionTables, SignificantBytesAndBlanks) {
    // The micro sign is the single ISO 8859-1 byte, not the UTF-8 pair.
    for (OptionRows rows : {OptionRows(kFmPreemphasisTimeOptions),
                            OptionRows(kFmAnalyserDeemphasisTimeOptions).subspan(1)}) {
        // The explicit length of 5 counts the characters 5 and 0, a blank, 0xB5 and s; a UTF-8
        // micro sign would make 6 bytes. The second table enters through subspan(1), which skips
        // its None row so that 50 and 75 line up with the first table.
        EXPECT_EQ(std::string_view(rows[0].label), std::string_view("50 \xB5s", 5));
        EXPECT_EQ(std::string_view(rows[1].label), std::string_view("75 \xB5s", 5));
        // Where char is signed the byte reads as -75, so without the cast the comparison with 181
        // would fail.
        EXPECT_EQ(static_cast<unsigned char>(rows[1].label[3]), 0xB5);
    }
    // Digital detection labels line their parenthesis up as the thirteenth character.
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(std::string_view(kDetectionTypeDigitalOptions[i].label).find('('), 12u) << i;
    // Rows 3 to 6 carry an indent of exactly two blanks: the first check demands both, the second
    // rejects a third.
    for (std::size_t i = 3; i < 7; ++i) {
        const std::string_view label = kDetectionTypeAnalogOptions[i].label;
        EXPECT_EQ(label.substr(0, 2), "  ");
        EXPECT_NE(label[2], ' ');
    }
    EXPECT_EQ(std::string_view(kHeavyProcessingLimitOptions[2].label), "Medium ");
}

// An exchange keeps a parameter's number and reads the new table with it, so row i has to carry
// the same value in both. Labels are not compared, as they may differ: value 5 is Education
// (Educate) in one PTY list and Rock in the other.
TEST(OptionTables, ExchangeableTablesAgreeOnValuesAndKeys) {
    struct Pair {
        OptionRows a, b;
    };
    const Pair pairs[] = {
        {kDetectionTypeAnalogOptions, kDetectionTypeDigitalOptions},
        {kRdsPtyEuropeOptions, kRdsPtyNorthAmericaOptions},
        {kRdsAltFreqEuropeOptions, kRdsAltFreqNorthAmericaOptions},
    };
    for (const Pair& p : pairs) {
        ASSERT_EQ(p.a.size(), p.b.size());
        for (std::size_t i = 0; i < p.a.size(); ++i) {
            EXPECT_EQ(p.a[i].value, p.b[i].value) << i;
            // The frequency lists differ in the MF raster (from value 220 on).
            if (p.a[i].value < 220 || p.a.data() != kRdsAltFreqEuropeOptions.data()) {
                // The start address tells whether this is the frequency pair. The other pairs are
                // compared on each key, the frequency lists only below 220, where 279 (value 219)
                // is the last shared one.
                EXPECT_STREQ(p.a[i].key, p.b[i].key) << i;
            }
        }
    }
    EXPECT_EQ(detectionTypeOptionsFor(2), kDetectionTypeAnalogOptions);
    EXPECT_EQ(detectionTypeOptionsFor(1), kDetectionTypeDigitalOptions);
    EXPECT_EQ(detectionTypeOptionsFor(0), kDetectionTypeDigitalOptions);
}

// The end points fit the two rasters: from 220 to 339 are 119 steps, and 531 + 119 x 9 = 1602
// while 530 + 119 x 10 = 1720.
TEST(OptionTables, AlternativeFrequencyRule) {
    // Value 220 is RDS code 16 in both lists, on each list's own MF raster.
    EXPECT_STREQ(optionLabelForValue(kRdsAltFreqEuropeOptions, 220), "531");
    EXPECT_STREQ(optionLabelForValue(kRdsAltFreqNorthAmericaOptions, 220), "530");
    // Each value and each key stands once (a repeat would be a second tree
    // node for one value in the window's list), in ascending value order.
    for (OptionRows rows :
         {OptionRows(kRdsAltFreqEuropeOptions), OptionRows(kRdsAltFreqNorthAmericaOptions)}) {
        std::set<std::string> keys;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(keys.insert(rows[i].key).second) << rows[i].key;
            // Makes the values a run without gaps: the 341 rows hold -1 to 339, and a value's row
            // is its number plus 1.
            if (i > 0) {
                EXPECT_EQ(rows[i].value, rows[i - 1].value + 1) << i;
            }
        }
    }
    // FM rows: value n is 87.5 + n/10 MHz with one decimal; key equals label.
    for (int code = 1; code <= 204; ++code) {
        // Row 0 is value -1 and row 1 is value 0, hence the offset of 1. The loop begins at 1
        // because 87.5 has the label 87.5 (unsupported), which would fail the comparison of key
        // with label.
        const OptionEntry& row = kRdsAltFreqEuropeOptions[code + 1];
        // Whole tenths avoid rounding and keep a zero decimal: code 125 gives 1000 and the text
        // 100.0, code 204 gives 1079 and 107.9.
        const int tenths = 875 + code;
        EXPECT_EQ(row.value, code);
        EXPECT_EQ(std::string(row.key),
                  std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
        EXPECT_STREQ(row.key, row.label);
    }
}

TEST(OptionTables, ChannelLabelRule) {
    for (int value = 0; value < 64; ++value) {
        const int n = value + 1;
        std::string expected = "Input channel " + std::to_string(n);
        // Up to 16, channels are named in pairs, and integer division gives both halves the same
        // number: n = 15 gives 16 / 2 = 8 L, n = 16 gives 17 / 2 = 8 R. From 17 on the label has
        // no suffix.
        if (n <= 16)
            expected += " (" + std::to_string((n + 1) / 2) + (n % 2 ? " L)" : " R)");
        EXPECT_EQ(kInputDeviceChannelOptions[value].label, expected);
        // Keys count from 0 and labels from 1, so key 16 belongs to Input channel 17.
        EXPECT_EQ(kInputDeviceChannelOptions[value].key, std::to_string(value));
        EXPECT_EQ(std::string(kOutputDeviceChannelOptions[value].label).substr(0, 7), "Output ");
    }
}

} // namespace
