// The current AGC's matrix mode: the page shows what the band records run
// and switches every band of the block.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingsPasses.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

using group6::Fixture;

// The factory records run the current AGC's bands on mid and side, and the
// page says so; switched off, every band of the block runs left and right
// (the block takes the switch from its first band), and on again all return.
TEST(AgcMatrixMode, MatrixModeSwitchesEveryBandOfTheCurrentAgc) {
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
