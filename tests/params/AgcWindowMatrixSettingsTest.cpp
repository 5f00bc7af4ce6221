// The AGC's and the low level boost's windows, the boost's RMS size and the
// AGC's matrix mode reach the records their compressors read: each put on
// its page and carried by the settings pass, back from the records, and each
// page starting from its record's factory value.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingsPasses.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using group6::Fixture;

struct Case {
    const char* name;
    int id;
    double value;
    std::function<double(const ProcessingSettings&)> field;
};

const Case kCases[] = {
    {"low level boost window", PARAM_Llb_window, 4.5,
     [](const ProcessingSettings& s) { return s.stereoCompressorCommon.gainRangeDb; }},
    {"low level boost RMS size", PARAM_Llb_rms_size, 120,
     [](const ProcessingSettings& s) { return s.stereoCompressor.lookaheadSetting; }},
    // The main band's window is the legacy AGC's hold window and the current
    // AGC's main band window alike.
    {"AGC window (current AGC's main band)", PARAM_Dualband_Window, 3.5,
     [](const ProcessingSettings& s) { return s.lowMultiband.commonBands[1]->gainRangeDb; }},
    {"AGC window (legacy AGC)", PARAM_Dualband_Window, 3.5,
     [](const ProcessingSettings& s) { return s.agcLevels.maxGainDb; }},
};

} // namespace

TEST(AgcWindowMatrixSettings, EachReachesItsRecordAndStartsFromIt) {
    Fixture fresh;
    for (const Case& c : kCases) {
        ASSERT_NE(fresh.param(c.id), nullptr) << c.name;
        EXPECT_DOUBLE_EQ(fresh.value(c.id), c.field(fresh.staged())) << c.name;
    }
    Fixture f;
    for (const Case& c : kCases)
        f.put(c.id, c.value);
    paramsToModel(*f.set, *f.common);
    for (const Case& c : kCases)
        EXPECT_FLOAT_EQ(static_cast<float>(c.field(f.staged())), static_cast<float>(c.value))
            << c.name;
    for (const Case& c : kCases)
        f.put(c.id, 0);
    modelToParams(*f.set, *f.common);
    for (const Case& c : kCases)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(c.id)), static_cast<float>(c.value)) << c.name;
}

// The factory records run the current AGC's bands on mid and side, and the
// page says so; switched off, every band of the block runs left and right
// (the block takes the switch from its first band), and on again all return.
TEST(AgcWindowMatrixSettings, MatrixModeSwitchesEveryBandOfTheCurrentAgc) {
    Fixture f;
    EXPECT_EQ(f.value(PARAM_Agc2_matrix), 1.0);
    const auto bands = [&f](bool on) {
        for (const Compressor2Settings* c : f.staged().lowMultiband.compressor2Bands) {
            if (c != nullptr) {
                EXPECT_EQ(c->midSide, on);
            }
        }
    };
    bands(true);
    f.put(PARAM_Agc2_matrix, 0);
    paramsToModel(*f.set, *f.common);
    bands(false);
    f.put(PARAM_Agc2_matrix, 1);
    paramsToModel(*f.set, *f.common);
    bands(true);
}
