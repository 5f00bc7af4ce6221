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

// The legacy AGC's matrix rows reach its record: "Reduce stereo" takes its
// share of the side away when mid and side are turned back (the record keeps
// the weight left), "Mix mono into stereo channel side chain" is the mid's
// share in the side's detector; both read back as they were set, and the
// factory values are the page's (50 %, 0).
TEST(AgcMatrixMode, TheLegacyMatrixRowsReachTheAgcRecord) {
    Fixture f;
    EXPECT_DOUBLE_EQ(f.value(PARAM_multibandAgc_matrix_reducestereo), 0.5);
    EXPECT_DOUBLE_EQ(f.value(PARAM_multibandAgc_matrix_reducestereo_channelmix), 0.0);
    EXPECT_FLOAT_EQ(f.staged().agc.sideGain, 0.5f);
    EXPECT_FLOAT_EQ(f.staged().agc.sideWeight, 0.0f);
    const struct {
        double reduction, mix;
        float sideGain, sideWeight;
    } cases[] = {{0.0, 0.5, 1.0f, 0.5f}, {1.0, 1.0, 0.0f, 1.0f}, {0.25, 0.125, 0.75f, 0.125f}};
    for (const auto& c : cases) {
        f.put(PARAM_multibandAgc_matrix_reducestereo, c.reduction);
        f.put(PARAM_multibandAgc_matrix_reducestereo_channelmix, c.mix);
        paramsToModel(*f.set, *f.common);
        EXPECT_FLOAT_EQ(f.staged().agc.sideGain, c.sideGain) << c.reduction;
        EXPECT_FLOAT_EQ(f.staged().agc.sideWeight, c.sideWeight) << c.mix;
        f.put(PARAM_multibandAgc_matrix_reducestereo, 0.9);
        f.put(PARAM_multibandAgc_matrix_reducestereo_channelmix, 0.9);
        modelToParams(*f.set, *f.common);
        EXPECT_NEAR(f.value(PARAM_multibandAgc_matrix_reducestereo), c.reduction, 1e-6);
        EXPECT_NEAR(f.value(PARAM_multibandAgc_matrix_reducestereo_channelmix), c.mix, 1e-6);
    }
}
