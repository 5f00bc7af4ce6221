// Availability of group 6 from the phase header to the post-AGC
// compressor's side chain: the AGC's switch, type and band counts, the hear switch for the
// monitors, the window speeds behind a short half-life, the gate pair kept in
// order, the parametric bands behind their gains, the side chain, Power Bass
// and the bass AGC behind their switches, the post-AGC compressor by its
// switch, type and detection, and the rules that read a later element's flag
// and so follow one run later.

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

#include <cmath>

#include <initializer_list>
#include <string>

namespace {

using group6::Fixture;

bool available(Fixture& f, int id) { return f.param(id)->available; }

/// Two runs: rules that read a later element's flag settle in the second.
void settle(Fixture& f) {
    updateAvailability(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
}

// One table over the AGC's switch, its type, both band counts, the legacy
// matrix and the pre stage: the AGC's controls need it on, each
// generation's its type, band controls and output bars their band; the pre
// stage's bar goes with the legacy type (the AGC on or off) or with the pre
// stage's switch, which needs the AGC on.
TEST(PhaseAgcAvailability, TheAgcSwitchTypeAndBandsDecide) {
    struct Case {
        bool on;
        int type, legacyBands, bands;
        bool matrix, pre;
    };
    const Case cases[] = {{false, 1, 3, 4, false, false}, {true, 1, 1, 1, false, false},
                          {true, 1, 2, 1, true, false},   {true, 1, 3, 1, false, false},
                          {true, 2, 3, 1, false, false},  {true, 2, 2, 4, false, true},
                          {true, 2, 2, 2, false, false},  {false, 2, 2, 4, false, true}};
    for (const Case& c : cases) {
        Fixture f;
        f.put(PARAM_DualbandEnabled_PRE, c.pre);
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
        const int bars = c.type == 1 ? c.legacyBands : n;
        EXPECT_EQ(available(f, ID_Agc_OutBarX_Pre), c.type == 1 || (c.on && c.pre)) << name;
        EXPECT_EQ(available(f, ID_Agc_OutBarX_1), c.on && bars > 1) << name;
        EXPECT_EQ(available(f, ID_Agc_OutBarX_2), c.on && (c.type != 1 || bars > 2)) << name;
        EXPECT_EQ(available(f, ID_Agc_OutBarX_3), c.on && bars > (c.type == 1 ? 3 : 2)) << name;
        EXPECT_EQ(available(f, ID_Agc_OutBarX_4), c.on && bars > 3) << name;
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

// The AGC's side chain, Power Bass and the bass AGC follow their switches
// (Power Bass the legacy AGC); the side chain's bands need parametric mode
// and a gain that shapes the curve, its slope shelf the legacy switch off.
TEST(PhaseAgcAvailability, SideChainPowerBassAndBassAgc) {
    struct Case {
        int type;
        bool sideChain;
        int mode;
        bool legacy;
        double gain;
        bool bass, bassAgc;
    };
    const Case cases[] = {{1, true, 1, false, 0.0101, true, true}, {1, true, 1, true, 0.01, false, false},
                          {1, true, 0, false, 3, true, false},     {1, false, 1, false, 3, false, true},
                          {2, true, 1, false, -3, true, true}};
    for (const Case& c : cases) {
        Fixture f;
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, c.type);
        f.put(PARAM_Dualband_peq_on, c.sideChain);
        f.put(PARAM_AGC2_PEQ_on, c.mode);
        f.put(PARAM_AGC2_PEQ_legacy, c.legacy);
        f.put(PARAM_AGC2_PEQ_Gain_2, c.gain);
        f.put(PARAM_AGC2_PEQ_Gain_LF_DIRAV, c.gain);
        f.put(PARAM_Dualband_SeparateBass, c.bass);
        f.put(PARAM_PreCompBass_on, c.bassAgc);
        settle(f);
        const std::string name = "T" + std::to_string(c.type) + " side chain " +
                                 std::to_string(c.sideChain) + " mode " + std::to_string(c.mode) +
                                 " legacy " + std::to_string(c.legacy) + " gain " +
                                 std::to_string(c.gain);
        const bool parametric = c.sideChain && c.mode == 1;
        const bool shapes = std::fabs(c.gain) > 0.01;
        EXPECT_TRUE(available(f, PARAM_Dualband_peq_on)) << name;
        EXPECT_EQ(available(f, PARAM_Dualband_peq), c.sideChain) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_on), c.sideChain) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_Gain_2), parametric) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_Frequency_2), parametric && shapes) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_Q_2), parametric && shapes) << name;
        EXPECT_FALSE(available(f, PARAM_AGC2_PEQ_Q_3)) << name; // a flat band
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_Gain_LF_DIRAV), parametric && !c.legacy) << name;
        EXPECT_EQ(available(f, PARAM_AGC2_PEQ_Q_LF_DIRAV), parametric && !c.legacy && shapes)
            << name;
        const bool bass = c.type == 1 && c.bass;
        EXPECT_EQ(available(f, PARAM_Dualband_SeparateBass), c.type == 1) << name;
        EXPECT_EQ(available(f, ID_OPEN_NEW_AGC_BASS), c.type == 1) << name;
        EXPECT_EQ(available(f, PARAM_Dualband_SeparateBass_freq), bass) << name;
        EXPECT_EQ(available(f, PARAM_Dualband_SeparateBass_aggressive_sc_mode), bass) << name;
        EXPECT_FALSE(available(f, PARAM_Dualband_SeparateHigh_freq)) << name;
        EXPECT_TRUE(available(f, PARAM_PreCompBass_on)) << name;
        EXPECT_EQ(available(f, PARAM_PreCompBass_UpSpeed), c.bassAgc) << name;
    }
    // The AGC off takes them all; the side chain's curve follows its switch's
    // flag one run later.
    Fixture f;
    f.put(PARAM_DualbandEnabled, 1);
    f.put(PARAM_Dualband_peq_on, 1);
    settle(f);
    ASSERT_TRUE(available(f, PARAM_Dualband_peq));
    f.put(PARAM_DualbandEnabled, 0);
    updateAvailability(*f.set, *f.common);
    EXPECT_FALSE(available(f, PARAM_Dualband_peq_on));
    EXPECT_FALSE(available(f, PARAM_PreCompBass_on));
    EXPECT_TRUE(available(f, PARAM_Dualband_peq));
    updateAvailability(*f.set, *f.common);
    EXPECT_FALSE(available(f, PARAM_Dualband_peq));
}

// The post-AGC compressor needs the legacy AGC and its switch; its meters,
// detection rows and refining rows follow its type, the detection type and
// the settings they refine. The availability walk also applies the page's
// shown rules (with the current AGC the page hides).
TEST(PhaseAgcAvailability, PostAgcCompressor) {
    struct Case {
        int agc;
        bool on;
        int type, detection;
    };
    const Case cases[] = {{1, true, 1, 0}, {1, true, 2, 5}, {1, true, 2, 9},
                          {1, true, 1, 10}, {1, false, 2, 5}, {2, true, 2, 5}};
    for (const Case& c : cases) {
        Fixture f;
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, c.agc);
        f.put(PARAM_Singleband1_on, c.on);
        f.put(PARAM_Singleband1_Type12, c.type);
        f.put(PARAM_Singleband1_DetectionType, c.detection);
        f.put(PARAM_Singleband1_peq_on, 1);
        settle(f);
        const std::string name = "T" + std::to_string(c.agc) + " on " + std::to_string(c.on) +
                                 " type " + std::to_string(c.type) + " detection " +
                                 std::to_string(c.detection);
        const bool on = c.agc == 1 && c.on;
        const auto in = [&](std::initializer_list<int> types) {
            for (int t : types)
                if (t == c.detection)
                    return on;
            return false;
        };
        EXPECT_EQ(available(f, PARAM_Singleband1_on), c.agc == 1) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1_ratio), on) << name;
        EXPECT_EQ(available(f, ID_Singleband1_OutBar), on && c.type != 2) << name;
        EXPECT_EQ(available(f, ID_Singleband1_OutBar2), on && c.type == 2) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1A_rms_size), in({5, 6, 9})) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1A_covfefe), in({5, 6})) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1A_max_release_speedup), in({8, 9, 10})) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1_RMS_block_size), on && c.detection > 0) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1_PEAK_bass_pow), in({0})) << name;
        EXPECT_EQ(available(f, PARAM_Singleband1_peq), on) << name;
        EXPECT_EQ(f.shown(PARAM_Singleband1_ratio), c.agc == 1) << name;
        EXPECT_EQ(f.shown(ID_SUBLEVEL_SINGLEBAND1_SIDECHAIN), c.agc == 1) << name;
    }
    // The rows that refine a setting need it in use.
    struct Refining {
        const char* name;
        int id, of;
        double off, in;
    };
    const Refining rows[] = {
        {"limit speed", PARAM_Singleband1A_limit_speed, PARAM_Singleband1_clip, 2050000, 20000},
        {"exceed attack", PARAM_Singleband1A_attackSpeedLetThrough,
         PARAM_Singleband1A_attackSpeedThreshold, 50, 10},
        {"fast attack", PARAM_Singleband1_fast_attack_ratio, PARAM_Singleband1_fast_attack_on, 0, 1},
        {"feedback (squared on)", PARAM_Singleband1_feedback, PARAM_Singleband1A_feedback_pow2, 1,
         0},
        {"maximum ratio at", PARAM_Singleband1A_ratio_max_at, PARAM_Singleband1A_ratio_max, 2, 40},
        {"dynamic speeds", PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast,
         PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change, 1, 2},
    };
    for (const Refining& r : rows) {
        Fixture f;
        f.put(PARAM_DualbandEnabled, 1);
        f.put(PARAM_Agc_Type12, 1);
        f.put(PARAM_Singleband1_on, 1);
        f.put(PARAM_Singleband1_ratio, 4);
        for (double v : {r.off, r.in}) {
            f.put(r.of, v);
            settle(f);
            EXPECT_EQ(available(f, r.id), v == r.in) << r.name << " at " << v;
        }
    }
}

} // namespace
