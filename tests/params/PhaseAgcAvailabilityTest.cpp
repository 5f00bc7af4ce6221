// Availability of group 6 from the phase header to the legacy AGC's band
// links: the AGC's switch, type and band counts, the hear switch for the
// monitors, the window speeds behind a short half-life, the gate pair kept in
// order, the parametric bands behind their gains, and the rules that read a
// later element's flag and so follow one run later.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/SettingsPasses.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using group6::Fixture;

bool available(Fixture& f, int id) { return f.param(id)->available; }

/// Two runs: rules that read a later element's flag settle in the second.
void settle(Fixture& f) {
    updateAvailability(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
}

// One table over the AGC's switch, its type, both band counts and the legacy
// matrix: the AGC's controls need it on, each generation's its type, band
// controls their band.
TEST(PhaseAgcAvailability, TheAgcSwitchTypeAndBandsDecide) {
    struct Case {
        bool on;
        int type, legacyBands, bands;
        bool matrix;
    };
    const Case cases[] = {{false, 1, 3, 4, false}, {true, 1, 1, 1, false}, {true, 1, 2, 1, true},
                          {true, 1, 3, 1, false},  {true, 2, 3, 1, false}, {true, 2, 2, 4, false},
                          {true, 2, 2, 2, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.put(PARAM_DualbandEnabled, c.on);
        f.put(PARAM_Agc_Type12, c.type);
        f.put(PARAM_Dualband_UseTwoBands, c.legacyBands);
        f.put(PARAM_AGC2_UseTwoBands, c.bands);
        f.put(PARAM_multibandAgc_matrix, c.matrix);
        settle(f);
        const int n = c.bands;
        const bool legacy = c.on && c.type == 1;
        const bool current = c.on && c.type == 2;
        const std::string name = std::to_string(c.on) + " T" + std::to_string(c.type) + " D" +
                                 std::to_string(c.legacyBands) + " N" + std::to_string(c.bands);
        EXPECT_TRUE(available(f, PARAM_DualbandEnabled)) << name;
        EXPECT_EQ(available(f, PARAM_DualbandVol1), c.on) << name;
        EXPECT_EQ(available(f, PARAM_multibandAgc_matrix), legacy) << name;
        EXPECT_EQ(available(f, PARAM_multibandAgc_matrix_reducestereo), legacy && c.matrix) << name;
        EXPECT_EQ(available(f, PARAM_Agc2_matrix), current) << name;
        EXPECT_EQ(available(f, PARAM_DualbandAtt1), legacy) << name;
        EXPECT_EQ(available(f, PARAM_DualbandAtt2), legacy && c.legacyBands >= 3) << name;
        EXPECT_EQ(available(f, PARAM_Dualband_HighsRelativeVolume), c.on && c.legacyBands > 1) << name;
        EXPECT_EQ(available(f, PARAM_Dualband_VeryHighsMaxRelativeVolume), c.on && c.legacyBands > 2)
            << name;
        EXPECT_EQ(available(f, PARAM_Dualband_ChannelSeparation), c.on && !(legacy && c.matrix))
            << name;
        EXPECT_EQ(available(f, PARAM_AGC2BASS_DualbandVol0), current && n > 1) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_DualbandVol2), current && n > 2) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_Freq_band3), current && n > 3) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_steepness_right_band2), current && n > 3) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_steepness_right_band0), current && n > 1) << name;
        EXPECT_FALSE(available(f, LOCK_AGC_BANDS)) << name;
        // The settings record takes the band count as it takes effect.
        EXPECT_EQ(f.staged().lowMultiband.bandCount, n) << name;
    }
}

// Monitors need the hear switches; the window speeds a half-life of at most
// 99.999; the gate never starts below its stop level; a parametric band's
// frequency and Q count once its gain is more than 0.01 from flat.
TEST(PhaseAgcAvailability, WhatTheControlsWorkWith) {
    for (int hear : {0, 1}) {
        Fixture f;
        f.common->general.hearAndDifference.store(hear);
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, 2);
        f.put(PARAM_AGC2_UseTwoBands, 3);
        settle(f);
        EXPECT_EQ(available(f, PARAM_AGC2_monitor_band1), hear != 0);
        EXPECT_EQ(available(f, PARAM_AGC2_monitor_band2), hear != 0);
        EXPECT_EQ(available(f, PARAM_DualbandDiff), hear != 0);
    }
    for (double halfLife : {50.0, 99.999, 100.0}) {
        Fixture f;
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, 2);
        f.put(PARAM_Dualband_Window, 2);
        f.put(PARAM_AGC2_window_inside_halflife, halfLife);
        settle(f);
        EXPECT_TRUE(available(f, PARAM_AGC2_window_inside_halflife));
        EXPECT_EQ(available(f, PARAM_AGC2_window_inside_maxup), halfLife <= 99.999) << halfLife;
        f.put(PARAM_Dualband_Window, 0); // off: the half-life has nothing to do
        settle(f);
        EXPECT_FALSE(available(f, PARAM_AGC2_window_inside_halflife));
        EXPECT_FALSE(available(f, PARAM_AGC2_window_inside_maxup));
    }
    {
        Fixture f;
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, 2);
        f.put(PARAM_AGC2_gate_threshold_hard, 1000);
        f.put(PARAM_AGC2_gate, 500);
        settle(f);
        EXPECT_DOUBLE_EQ(f.value(PARAM_AGC2_gate), 1000);
        f.put(PARAM_AGC2_gate_threshold_hard, 200); // lowering the stop leaves the gate
        settle(f);
        EXPECT_DOUBLE_EQ(f.value(PARAM_AGC2_gate), 1000);
    }
    for (double gain : {0.01, 0.0101}) {
        Fixture f;
        f.put(PARAM_Llb_on, 1);
        f.put(PARAM_Llb_peq_on, 1);
        f.put(PARAM_Llb_PEQ_on, 1);
        f.put(PARAM_Llb_PEQ_Gain_3, gain);
        settle(f);
        EXPECT_TRUE(available(f, PARAM_Llb_PEQ_Gain_3));
        EXPECT_EQ(available(f, PARAM_Llb_PEQ_Frequency_3), gain > 0.01) << gain;
        EXPECT_EQ(available(f, PARAM_Llb_PEQ_Q_3), gain > 0.01) << gain;
    }
}

// The auto EQ's bands follow its band count, the last band having no right
// slope; the rotator's header follows the rotator's flag one run later.
TEST(PhaseAgcAvailability, BandsAndRulesOneRunLater) {
    for (int bands : {1, 9}) {
        Fixture f;
        f.put(PARAM_NCME_on, 1);
        f.put(PARAM_NCME_Bands, bands);
        settle(f);
        EXPECT_TRUE(available(f, PARAM_NCME_threshold_band0)) << bands;
        EXPECT_EQ(available(f, PARAM_NCME_threshold_band0 + 8), bands == 9);
        EXPECT_EQ(available(f, PARAM_NCME_steepness_right_band0), bands > 1);
    }
    Fixture f;
    settle(f);
    ASSERT_TRUE(available(f, ID_OPEN_PR_GEN));
    f.put(PARAM_AllPhase_Enabled, 0);
    updateAvailability(*f.set, *f.common);
    EXPECT_FALSE(available(f, PARAM_PhaseRotator_Enabled));
    EXPECT_TRUE(available(f, ID_OPEN_PR_GEN)); // read the switch's flag of the last run
    updateAvailability(*f.set, *f.common);
    EXPECT_FALSE(available(f, ID_OPEN_PR_GEN));
}

} // namespace
