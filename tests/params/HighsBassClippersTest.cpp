// Group 8 of the tree, its first stretch (the highs, highs exciter, bandpass,
// wideband compressor, side chain and old wideband compressor pages) and the
// four end markers: where the builder puts every page, the elements as a
// fresh instance makes them, the start states that follow build-time values,
// what a settings file keeps, and the availability and dependents walks.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/DisplayParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/options/OptionTables.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "params/sync/ParamCursor.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"
#include "HighsBassClippersFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace highs_bass_clippers;

// The builder's order is what every pass walks: the pages and the elements the
// walks name by position, then the end markers, of which the first is the
// settings end and the clean-up's end.
TEST(HighsBassClippers, ThePagesLieWhereTheWalksTakeThem) {
    Fixture f;
    const struct {
        int position;
        int id;
    } anchors[] = {
        {0, ID_SUBLEVEL_HIGHSEFFECTS},
        {1, ID_SUBLEVEL_HIYF},
        {4, PARAM_hiyf_on},
        {7, PARAM_hiyf_highpass_detection_delossifier},
        {22, PARAM_hiyf_shape_collect_immediately},
        {26, INPUT_HIYF},
        {30, PARAM_hiyf_NoiseLevel},
        {31, ID_SUBLEVEL_HIGHS_EXCITER},
        {33, PARAM_HE_on},
        {46, ID_OPEN_HE_INSANE_SETTINGS},
        {47, ID_SUBLEVEL_BANDPASS},
        {52, ID_BANDPASSMINI_HPF},
        {56, PARAM_HighpassFilterPhaseLinearMode},
        {68, ID_Lowpass_Overridden_By_FM},
        {70, PARAM_lowpass_diff},
        {71, ID_SUBLEVEL_SINGLEBAND2},
        {73, PARAM_Singleband2_on},
        {76, PARAM_Singleband2_Type12},
        {83, ID_Singleband2_OutBar},
        {84, ID_Singleband_OutBar3},
        {96, PARAM_Singleband2_clip},
        {103, PARAM_Singleband3_legacy_limiter},
        {105, PARAM_Singleband2_downspeed},
        {116, PARAM_Singleband2_upspeed},
        {124, PARAM_Singleband2_brake},
        {131, PARAM_Singleband3_max_gate_speed},
        {134, PARAM_Singleband2_gate},
        {139, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change},
        {143, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow},
        {147, PARAM_Singleband2_DetectionType},
        {155, PARAM_Singleband3_rms_size},
        {161, PARAM_Singleband3_ratio_progressive_UPDATED},
        {171, PARAM_Singleband3_keep_sum_of_channels_constant},
        {182, ID_OPEN_SINGLE_TRADITIONAL},
        {186, PARAM_Singleband2_PEAK_bass_pow},
        {187, ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN},
        {190, PARAM_Singleband2_peq},
        {191, ID_SUBLEVEL_SINGLEBAND},
        {198, ID_Singleband_OutBar2},
        {208, PARAM_Singleband_AgcStyle_remove_remaining_peaks_above},
        {209, ID_SUBLEVEL_BASSEFFECTS},
        {716, ID_BEGIN_PROCESSING_END},
        {717, ID_BEGIN_AUDIO_END},
        {718, ID_BEGIN_AUDIOFM_END},
        {719, ID_BEGIN_ALLSETTINGS_END},
    };
    for (const auto& a : anchors)
        EXPECT_EQ(f.position(a.id), a.position) << paramIdentifier(a.id);
    std::printf("[ group 8    ] %d elements; pages at", f.set->groupLengths[7]);
    for (int id : {ID_SUBLEVEL_HIYF, ID_SUBLEVEL_HIGHS_EXCITER, ID_SUBLEVEL_BANDPASS,
                   ID_SUBLEVEL_SINGLEBAND2, ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN, ID_SUBLEVEL_SINGLEBAND})
        std::printf(" %d", f.position(id));
    std::printf("; settings end at %d\n", f.position(ID_BEGIN_PROCESSING_END));
    EXPECT_EQ(f.set->groupLengths[7], 720);
    // Every element of the stretch has an id of its own, indexed where it lies.
    for (int i = 0; i < f.set->groupLengths[7]; ++i) {
        const Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + i)];
        EXPECT_EQ(f.position(p->id), i) << paramIdentifier(p->id);
    }
    EXPECT_EQ(f.set->settingsEnd, f.set->orderOf(ID_BEGIN_PROCESSING_END));
    EXPECT_EQ(f.set->cleanupCount, f.set->settingsEnd);

    // The identifiers other code looks up resolve inside the stretch, and the
    // keys the settings loader's conversion rows read are the builder's.
    for (const char* name :
         {"ID_SUBLEVEL_HIYF", "ID_SUBLEVEL_HIGHS_EXCITER", "ID_SUBLEVEL_BANDPASS",
          "ID_SUBLEVEL_SINGLEBAND2", "ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN", "ID_SUBLEVEL_SINGLEBAND",
          "ID_BANDPASSMINI_HPF", "PARAM_HighpassFilterFrequency", "PARAM_LowpassFilterFrequency",
          "PARAM_Singleband2_on", "PARAM_Singleband2_ratio", "PARAM_Singleband2_Type12",
          "PARAM_Singleband3_ratio_max", "PARAM_Singleband3_ratio_progressive_UPDATED",
          "PARAM_Singleband3_feedback_pow2",
          "PARAM_Singleband3_symmetric_release_threshold_autopow2"}) {
        const int position = f.position(f.set->idOf(name));
        EXPECT_TRUE(position >= 0 && position < 209) << name << " at " << position;
    }
    std::string text;
    buildSettingsText(*f.set, text, ID_SAVE_TOTALINI);
    const std::string sb2 = sectionOf(text, "Singleband Compressor 2");
    for (const char* key : {"\nEnabled=", "\nRatio=", "\nCompressor Type=", "\nRatio Max=",
                            "\nRatio progressive=", "\nRatio progressive __UPDATED__=",
                            "\nFeedback^2=", "\nFix symmetry behavior="})
        EXPECT_NE(sb2.find(key), std::string::npos) << key;
}

// Right after the build, from a fresh instance's settings.
TEST(HighsBassClippers, FreshElementsStartAsTheirPagesSay) {
    Fixture f;
    // Shown states: `listed` is the page layout, `visible` the controls.
    const struct {
        int id;
        bool listed, visible;
    } states[] = {
        // the compressor is off: only the old compressor's meter shows
        {ID_Singleband2_OutBar, false, false},
        {ID_Singleband_OutBar3, false, false},
        {ID_Singleband_OutBar2, true, true},
        // the analog type's controls show, the digital type's do not
        {PARAM_Singleband3_threshold_stop, true, true},
        {PARAM_Singleband3_legacy_limiter, true, true},
        {PARAM_Singleband3_keep_sum_of_channels_constant, true, true},
        {PARAM_Singleband2_limiter_attack_distortion, false, false},
        {PARAM_Singleband2_brake, false, false},
        {PARAM_Singleband2_lookahead, false, false},
        {PARAM_Singleband2_fast_attack_ratio, false, false},
        {ID_OPEN_SINGLE_TRADITIONAL, false, true},
        // both maximum speeds read "unlimited": no oil temperature
        {PARAM_Singleband3_attackSpeedLetThrough, false, false},
        {PARAM_Singleband3_release_oil_temperature_rise_speed, false, false},
        // detection "Peak" and no dynamic adjustment
        {PARAM_Singleband3_peak_mode, false, false},
        {PARAM_Singleband3_rms_size, false, false},
        {PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast, false, false},
        // controls hidden from the start, layout kept
        {PARAM_Singleband3_limit_speed_right, true, false},
        {PARAM_Singleband3_ratio_progressive_UPDATED, true, false},
        {PARAM_Singleband3_gate_speed, false, false},
        {PARAM_HE_use_climbing_offset, false, false},
        // the delossifier's hole filler is on at factory settings
        {PARAM_hiyf_highpass_detection_delossifier, true, true},
        // linearity "Auto", side chains and post filter on
        {PARAM_HighpassFilter_non_phase_linear_order, true, true},
        {PARAM_highpass_sidechain_offset_bigstep, true, true},
        {PARAM_highpass_force_post_filter_avoid_artifacts, true, true},
    };
    for (const auto& s : states) {
        EXPECT_EQ(f.param(s.id)->listed, s.listed) << paramIdentifier(s.id);
        EXPECT_EQ(f.param(s.id)->visible, s.visible) << paramIdentifier(s.id);
    }
    // Deprecated settings at their defaults, and the old compressor's page,
    // stay out of view while deprecated settings are not shown.
    for (int id : {ID_SUBLEVEL_SINGLEBAND, PARAM_Singleband2_Type12, PARAM_Singleband3_allow_SPEEDUP,
                   PARAM_highpass_precise_filter_2019})
        EXPECT_FALSE(f.param(id)->isShownByRule()) << paramIdentifier(id);

    // Stored copies, each with the reset that returns an unavailable setting
    // holding it to its default.
    auto* type = dynamic_cast<ValueParam<int>*>(f.param(PARAM_Singleband2_Type12));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getValue(0), 2);
    EXPECT_EQ(type->getValue(3), 1);
    for (int id : {PARAM_Singleband3_allow_SPEEDUP, PARAM_highpass_precise_filter_2019,
                   PARAM_Singleband3_max_gate_speed}) {
        auto* b = dynamic_cast<ValueParam<bool>*>(f.param(id));
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(b->getValue(0) && !b->getValue(3) && b->resetToDefaultWhenUnavailable)
            << paramIdentifier(id);
    }
    auto* speedup = dynamic_cast<PFloat*>(f.param(PARAM_Singleband3_peak_mode_attack_speedup));
    EXPECT_EQ(speedup->getValue(0), 1.0f);
    EXPECT_EQ(speedup->getValue(3), 0.0f);
    // A stored copy that already is the default leaves the reset off.
    auto* pow2 = dynamic_cast<ValueParam<bool>*>(f.param(PARAM_Singleband3_feedback_pow2));
    EXPECT_FALSE(pow2->resetToDefaultWhenUnavailable);

    // Display factors from the times and the aggressiveness.
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_downspeed), 0.25f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_attackSpeedThreshold), 1875.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_upspeed), 0.4f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_releaseSpeedThreshold), 5.04f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_brake), 1.0f);

    // End texts.
    auto* ratio = dynamic_cast<PFloat*>(f.param(PARAM_Singleband2_ratio));
    EXPECT_NE(std::strstr(ratio->valueText(0, 0, 1000.0f), "INF"), nullptr);
    EXPECT_EQ(std::strstr(ratio->valueText(0, 0, 6.0f), "INF"), nullptr);
    auto* lowpass = dynamic_cast<PFloat*>(f.param(PARAM_LowpassFilterFrequency));
    EXPECT_NE(std::strstr(lowpass->valueText(0, 0, 24000.0f), "off"), nullptr);
    auto* noise = dynamic_cast<PFloat*>(f.param(PARAM_hiyf_NoiseLevel));
    EXPECT_NEAR(noise->effectiveMinimum, 0.001f, 1e-6f); // -100 dB under 100
    // The detection labels of the analog type; the side chain curve flat.
    auto* detection = dynamic_cast<PEnum*>(f.param(PARAM_Singleband2_DetectionType));
    EXPECT_EQ(detection->options, kDetectionTypeAnalogOptions);
    EXPECT_FALSE(f.param(PARAM_Singleband2_peq)->isBypassed());
}

// Start states that follow values read while the tree is built.
TEST(HighsBassClippers, BuildTimeValuesChooseTheStartStates) {
    struct Case {
        const char* name;
        std::function<void(ProcessingSettings&)> tweak;
        std::function<void(Fixture&)> check;
    };
    const Case cases[] = {
        {"analog compressor on",
         [](ProcessingSettings& s) { s.singlebandCompressorCommon.enabled = true; },
         [](Fixture& f) {
             EXPECT_TRUE(f.param(ID_Singleband_OutBar3)->listed);
             EXPECT_FALSE(f.param(ID_Singleband2_OutBar)->listed);
             EXPECT_FALSE(f.param(ID_Singleband_OutBar2)->listed);
             EXPECT_FALSE(f.param(ID_SUBLEVEL_SINGLEBAND)->listed);
             EXPECT_FALSE(f.param(PARAM_Singleband_on)->visible);
         }},
        {"digital compressor on",
         [](ProcessingSettings& s) {
             s.singlebandCompressorCommon.enabled = true;
             s.singlebandCompressorCommon.i1 = 1;
         },
         [](Fixture& f) {
             EXPECT_TRUE(f.param(ID_Singleband2_OutBar)->listed);
             EXPECT_FALSE(f.param(ID_Singleband_OutBar3)->listed);
             EXPECT_TRUE(f.param(PARAM_Singleband2_brake)->listed);
             EXPECT_FALSE(f.param(PARAM_Singleband3_threshold_stop)->listed);
             EXPECT_TRUE(f.param(ID_OPEN_SINGLE_TRADITIONAL)->listed);
             // detection "Peak": the three peak smoothing settings, no block size
             EXPECT_TRUE(f.param(PARAM_Singleband2_PEAK_bass_pow)->listed);
             EXPECT_FALSE(f.param(PARAM_Singleband2_RMS_block_size)->listed);
             EXPECT_EQ(dynamic_cast<PEnum*>(f.param(PARAM_Singleband2_DetectionType))->options,
                       kDetectionTypeDigitalOptions);
             EXPECT_EQ(f.value(PARAM_Singleband2_DetectionType), 0);
         }},
        {"short times, low aggressiveness",
         [](ProcessingSettings& s) {
             s.singlebandCompressorCommon.attackTimeScale = 0.001f;
             s.singlebandCompressorCommon.releaseTimeScale = 0.0f;
             s.singlebandCompressorCommon.timeDivisor = 0.005f;
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_attackSpeedThreshold), 2500000.0f);
             EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_releaseSpeedThreshold), 700000.0f);
             EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_upspeed), 40.0f);
             EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_brake), 100.0f);
         }},
        {"gate below its hard stop, speed limits in use",
         [](ProcessingSettings& s) {
             s.singlebandCompressor2.gateThresholdSetting = 1000.0f;
             s.singlebandCompressor2.attackLimitDb = 20.0f;
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Singleband2_gate)), 1000.0f);
             EXPECT_TRUE(f.param(PARAM_Singleband3_attackSpeedLetThrough)->listed);
             EXPECT_FALSE(f.param(PARAM_Singleband3_releaseSpeedLetThrough)->listed);
             EXPECT_TRUE(f.param(PARAM_Singleband3_gate_threshold_hard)->listed);
         }},
        {"separation and linking at their ends",
         [](ProcessingSettings& s) { s.singlebandCompressorCommon.channelLink = 1.0f; },
         [](Fixture& f) {
             EXPECT_FALSE(f.param(PARAM_Singleband3_keep_sum_of_channels_constant)->listed);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.tweak);
        c.check(f);
    }
}

// A settings file with the wideband compressor off: the program's set reads
// it, the compressor's controls become unavailable, and a save writes the
// file's values back under their sections. Solo listening and the two
// settings that never reach a file stay out in both directions.
TEST(HighsBassClippers, ASettingsFileLoadsAndSavesBackUnderItsSections) {
    Fixture f;
    const FileValue values[] = {
        {"Rarovada Rezid", "Highs On", "1", PARAM_hiyf_on, 1},
        {"Rarovada Rezid", "Effect strength", "0.5", PARAM_hiyf_volume, 0.5},
        {"Highs Exciter", "Place in chain", "After Multibands", PARAM_HE_place, 2},
        {"Highs Exciter", "Start frequency", "4000", PARAM_HE_start_freq, 4000},
        {"Output Filter", "Enabled", "1", PARAM_LowpassFilterEnabled, 1},
        {"Output Filter", "Highpass filter", "60", PARAM_HighpassFilterFrequency, 60},
        {"Output Filter", "Highpass filter linearity", "No", PARAM_HighpassFilterPhaseLinearMode, 2},
        {"Output Filter", "Lowpass filter", "15000", PARAM_LowpassFilterFrequency, 15000},
        {"Singleband Compressor 2", "Enabled", "0", PARAM_Singleband2_on, 0},
        {"Singleband Compressor 2", "Compressor Type", "Old", PARAM_Singleband2_Type12, 1},
        {"Singleband Compressor 2", "Ratio", "4", PARAM_Singleband2_ratio, 4},
        {"Singleband Compressor 2", "Attack (time to drop 86%% in ms)", "40", PARAM_Singleband2_downspeed, 40},
        {"Singleband Compressor 2", "Detection type", "Symmetrical RMS", PARAM_Singleband2_DetectionType, 9},
        {"Singleband Compressor", "Enabled", "1", PARAM_Singleband_on, 1},
    };
    const std::string file = f.home.file("highs.qks");
    writeSettingsFile(file, values,
                      "[Rarovada Rezid]\nHear=1\nHighs - Block during collection of shape=1\n"
                      "[Highs Exciter]\nHear=1\nUse climbing offset=1\n[Output Filter]\nHear=1\n"
                      "[Singleband Compressor 2]\nHear=1\n");
    const std::string text = loadAndSaveBack(f, file, values, [&] {
        for (int id : {PARAM_hiyf_hear, PARAM_HE_hear, PARAM_bandpass_hear, PARAM_Singleband2_hear,
                       PARAM_hiyf_shape_collect_immediately, PARAM_HE_use_climbing_offset})
            EXPECT_EQ(f.value(id), 0) << paramIdentifier(id);

        f.dependents();
        f.availability();
        // With the compressor off, everything of its page after the switch is
        // unavailable but its Hear switch and the hidden "updated" flag.
        for (int i = 74; i <= 186; ++i) {
            const Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + i)];
            if (i == 75 || p->id == PARAM_Singleband3_ratio_progressive_UPDATED || p->type == TYPE_SUBLEVEL)
                continue;
            EXPECT_FALSE(p->available) << i << " " << paramIdentifier(p->id);
        }
        EXPECT_TRUE(f.param(PARAM_Singleband2_hear)->available);
        EXPECT_TRUE(f.param(PARAM_Singleband3_ratio_progressive_UPDATED)->available);
        // The old compressor is on in its place: its page is forced into view.
        EXPECT_TRUE(f.param(ID_SUBLEVEL_SINGLEBAND)->isShownByRule());
        EXPECT_TRUE(f.param(PARAM_Singleband_compr_maxvol)->available);
    });
    for (const char* never : {"\nHear=", "\nHighs - Block during collection of shape=",
                              "\nUse climbing offset=", "\nAttack compatibility mode="})
        EXPECT_EQ(text.find(never), std::string::npos) << never;
    // The whole-settings file ends at the processing pages' end marker.
    EXPECT_EQ(text.find("PROCESSING END"), std::string::npos);
}

// The availability walk over the highs and bandpass pages, case by case.
// The walks read each element's rules from a table of the group's tree made
// when the set is built: even the first walks of a fresh set allocate nothing,
// and a dependents walk that steps over the elements without rules still ends
// on the group's end.
TEST(HighsBassClippers, AFreshSetsFirstWalksAllocateNothing) {
    Fixture f;
    const std::size_t first = static_cast<std::size_t>(f.first());
    const std::size_t end = first + static_cast<std::size_t>(f.set->groupLengths[7]);
    for (const auto walk : {updateAvailabilityHighsBassClippers, updateDependentsHighsBassClippers}) {
        ParamCursor cursor(f.set->ordered(), f.set->ordered().size());
        cursor.skip(first);
        EXPECT_EQ(testsupport::allocationsIn([&] { walk(*f.set, *f.common, cursor); }), 0u);
        EXPECT_EQ(cursor.position(), end);
    }
}

TEST(HighsBassClippers, AvailabilityFollowsTheHighsAndFilterSwitches) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> set;
        std::function<void(Fixture&)> check;
    };
    const Case cases[] = {
        {"highs generator off",
         [](Fixture& f) { f.setValue(PARAM_hiyf_on, 0); },
         [](Fixture& f) {
             for (int i = 5; i <= 30; ++i) {
                 const Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + i)];
                 EXPECT_EQ(p->available, p->id == PARAM_hiyf_hear) << paramIdentifier(p->id);
             }
         }},
        {"highs generator on, one band",
         [](Fixture& f) {
             f.setValue(PARAM_hiyf_on, 1);
             f.setValue(PARAM_hiyf_on_beta008_one_band, 1);
         },
         [](Fixture& f) {
             for (int id : {PARAM_hiyf_shape_width, PARAM_hiyf_shape_distance,
                            PARAM_hiyf_shape_collect_immediately})
                 EXPECT_FALSE(f.param(id)->available) << paramIdentifier(id);
             EXPECT_TRUE(f.param(PARAM_hiyf_volume)->available);
             EXPECT_TRUE(f.param(OUTPUT_HIYF)->available);
             EXPECT_FALSE(f.param(PARAM_hiyf_highpass_detection_delossifier)->available);
         }},
        {"exciter off: its header stays",
         [](Fixture& f) { f.setValue(PARAM_HE_on, 0); },
         [](Fixture& f) {
             EXPECT_TRUE(f.param(ID_HE_MAIN)->available);
             EXPECT_FALSE(f.param(PARAM_HE_effectStrength)->available);
             EXPECT_TRUE(f.param(PARAM_HE_hear)->available);
         }},
        {"bandpass off",
         [](Fixture& f) { f.setValue(PARAM_LowpassFilterEnabled, 0); },
         [](Fixture& f) {
             EXPECT_FALSE(f.param(PARAM_LowpassFilterFrequency)->available);
             EXPECT_FALSE(f.param(ID_Lowpass_Overridden_By_FM)->available);
             EXPECT_FALSE(f.param(PARAM_HighpassFilterPhaseLinearMode)->available);
         }},
        {"always phase linear",
         [](Fixture& f) {
             f.setValue(PARAM_LowpassFilterEnabled, 1);
             f.setValue(PARAM_HighpassFilterPhaseLinearMode, 1);
         },
         [](Fixture& f) {
             EXPECT_FALSE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->available);
             EXPECT_FALSE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->visible);
             EXPECT_TRUE(f.param(PARAM_highpass_precise_filter_2019)->available);
             EXPECT_TRUE(f.param(PARAM_highpass_sidechain_offset)->visible);
             EXPECT_TRUE(f.param(PARAM_LowpassFilterFrequency)->available);
         }},
        {"never phase linear",
         [](Fixture& f) {
             f.setValue(PARAM_LowpassFilterEnabled, 1);
             f.setValue(PARAM_HighpassFilterPhaseLinearMode, 2);
         },
         [](Fixture& f) {
             EXPECT_TRUE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->available);
             EXPECT_TRUE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->visible);
             EXPECT_FALSE(f.param(PARAM_highpass_precise_filter_2019)->available);
             EXPECT_FALSE(f.param(PARAM_highpass_in_side_chains)->visible);
             EXPECT_FALSE(f.param(PARAM_highpass_sidechain_offset_bigstep)->visible);
         }},
        {"automatic, the chain running the IIR high-pass",
         [](Fixture& f) {
             f.setValue(PARAM_LowpassFilterEnabled, 1);
             f.setValue(PARAM_HighpassFilterPhaseLinearMode, 0);
             f.setValue(PARAM_biyf_on, 1);
             f.common->mainChain->automaticHighpassNonLinear = true;
             f.common->mainChain->nonLinearHighpassHz = 30.0f;
         },
         [](Fixture& f) {
             EXPECT_TRUE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->available);
             EXPECT_FALSE(f.param(PARAM_highpass_precise_filter_2019)->available);
             // Duve Zozo's high-pass follows the corner the chain runs.
             EXPECT_TRUE(f.param(PARAM_biyf_relative_non_phase_linear_hpf_frequency)->available);
         }},
        {"automatic, the chain running the phase-linear high-pass",
         [](Fixture& f) {
             f.setValue(PARAM_LowpassFilterEnabled, 1);
             f.setValue(PARAM_HighpassFilterPhaseLinearMode, 0);
             f.setValue(PARAM_biyf_on, 1);
         },
         [](Fixture& f) {
             EXPECT_FALSE(f.param(PARAM_HighpassFilter_non_phase_linear_order)->available);
             EXPECT_TRUE(f.param(PARAM_highpass_precise_filter_2019)->available);
             EXPECT_FALSE(f.param(PARAM_biyf_relative_non_phase_linear_hpf_frequency)->available);
         }},
        {"high-pass off",
         [](Fixture& f) {
             f.setValue(PARAM_LowpassFilterEnabled, 1);
             f.setValue(PARAM_HighpassFilterFrequency, 0);
         },
         [](Fixture& f) {
             EXPECT_FALSE(f.param(PARAM_HighpassFilterPhaseLinearMode)->available);
             EXPECT_FALSE(f.param(PARAM_highpass_force_post_filter)->available);
             EXPECT_TRUE(f.param(PARAM_HighpassFilterFrequency)->available);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.set(f);
        f.availability();
        c.check(f);
        // The solo switch of the filter is never saved, whatever it is.
        EXPECT_FALSE(f.param(PARAM_bandpass_hear)->isSaved());
    }
}

// The compressor type switches which controls the page shows and which
// labels its detection list carries; the gate never stays below its stop.
TEST(HighsBassClippers, TheWidebandCompressorFollowsItsTypeAndKeepsTheGateUp) {
    Fixture f;
    f.setValue(PARAM_Singleband2_on, 1);
    f.setValue(PARAM_Singleband2_DetectionType, 9);
    f.availability();
    auto* detection = dynamic_cast<PEnum*>(f.param(PARAM_Singleband2_DetectionType));
    EXPECT_EQ(detection->options, kDetectionTypeAnalogOptions);
    EXPECT_TRUE(f.param(PARAM_Singleband3_rms_size)->available);
    EXPECT_TRUE(f.param(PARAM_Singleband3_max_release_speedup)->available);
    EXPECT_TRUE(f.param(ID_Singleband_OutBar3)->listed);
    EXPECT_FALSE(f.param(PARAM_Singleband_on)->available);
    EXPECT_FALSE(f.param(ID_SUBLEVEL_SINGLEBAND)->listed);

    struct Step {
        int type;
        bool analogShown;
        const OptionEntry* labels;
    };
    for (const Step s : {Step{1, false, kDetectionTypeDigitalOptions},
                         Step{2, true, kDetectionTypeAnalogOptions}}) {
        f.setValue(PARAM_Singleband2_Type12, s.type);
        detection->takeOptionsChanged(0);
        f.availability();
        EXPECT_EQ(detection->options, s.labels) << s.type;
        EXPECT_TRUE(detection->takeOptionsChanged(0)) << s.type;
        EXPECT_EQ(f.value(PARAM_Singleband2_DetectionType), 9) << s.type;
        for (int id : {PARAM_Singleband3_threshold_stop, PARAM_Singleband3_rms_size,
                       PARAM_Singleband3_lookahead, PARAM_Singleband3_ratio_max})
            EXPECT_EQ(f.param(id)->listed, s.analogShown) << s.type << " " << paramIdentifier(id);
        for (int id : {PARAM_Singleband2_lookahead, PARAM_Singleband2_brake,
                       PARAM_Singleband2_RMS_block_size, ID_Singleband2_OutBar})
            EXPECT_EQ(f.param(id)->listed, !s.analogShown) << s.type << " " << paramIdentifier(id);
        // The labels are exchanged once: the next walk marks nothing.
        f.availability();
        f.dependents();
        EXPECT_FALSE(detection->takeOptionsChanged(0)) << s.type;
    }

    const struct {
        double stop, gate, expected;
    } gates[] = {{1000, 512, 1000}, {100, 512, 512}, {0.2, 0.25, 0.3}};
    for (const auto& g : gates) {
        f.setValue(PARAM_Singleband3_gate_threshold_hard, g.stop);
        f.setValue(PARAM_Singleband2_gate, g.gate);
        f.availability();
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Singleband2_gate)),
                        static_cast<float>(g.expected))
            << g.stop << " " << g.gate;
    }
}

// The dependents walk: display factors from the settings they follow, the
// relative speeds re-sent when a time changes, and nothing raised by a
// second run over the same settings.
TEST(HighsBassClippers, DependentsFollowTheirSettingsAndRestWhenNothingChanged) {
    Fixture f;
    f.setValue(PARAM_Singleband2_TotalMultiplier, 0);
    f.setValue(PARAM_Singleband2_downspeed, 0);
    f.dependents();
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_brake), 100.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_upspeed), 40.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_attackSpeedThreshold), 2500000.0f);

    const int first = f.first();
    const int end = first + f.set->groupLengths[7];
    const auto clearFlags = [&] {
        for (int i = first; i < end; ++i) {
            Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
            p->valueChanged.fill(0);
            p->stateChanged.fill(0);
            p->visibilityChanged.fill(0);
        }
        f.set->pageTreeFlags.fill(0);
    };
    f.dependents();
    clearFlags();
    f.dependents();
    for (int i = first; i < end; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        EXPECT_FALSE(viewFlag(p->valueChanged, 0) || viewFlag(p->stateChanged, 0) ||
                     viewFlag(p->visibilityChanged, 0))
            << paramIdentifier(p->id);
    }
    EXPECT_FALSE(viewFlag(f.set->pageTreeFlags, 0));

    // A new attack time re-sends both relative speeds (their texts show it).
    clearFlags();
    f.setValue(PARAM_Singleband2_downspeed, 20);
    f.dependents();
    for (int id : {PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast,
                   PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow})
        EXPECT_TRUE(viewFlag(f.param(id)->valueChanged, 0)) << paramIdentifier(id);
    clearFlags();
    f.availability();
    EXPECT_FALSE(viewFlag(
        f.param(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast)->valueChanged, 0));

    // The progressive ratio marks the settings as updated only once the
    // maximum ratio changes while the switch differs from what was loaded.
    f.dependents(); // takes what the availability walk changed
    f.setValue(PARAM_Singleband3_ratio_progressive_UPDATED, 0);
    f.setValue(PARAM_Singleband3_ratio_progressive, 1);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_Singleband3_ratio_progressive_UPDATED), 0);
    f.setValue(PARAM_Singleband3_ratio_max, 4);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_Singleband3_ratio_progressive_UPDATED), 1);
}

} // namespace

// The web boxes tied to the user level: the visibility pass sizes them for
// the level it runs at (the level before one is chosen counts as below every
// level); the settings and dependents passes size them as the narrowest
// pages have them.
TEST(HighsBassClippers, TheLevelTiedBoxesFollowTheUserLevel) {
    Fixture f;
    const struct {
        int id;
        int widths[6]; ///< at levels -1, 0, 1, 2, 3 and 4
    } boxes[] = {
        {PARAM_hiyf_shape_width, {100, 100, 100, 100, 50, 50}},
        {PARAM_hiyf_shape_distance, {100, 100, 100, 100, 50, 50}},
        {PARAM_hiyf_start_at_freq_2, {100, 100, 100, 100, 100, 50}},
        {PARAM_hiyf_peak_distance_maximum, {35, 35, 35, 35, 35, 50}},
        {PARAM_MultipathStereo_StereoCenterBass, {100, 100, 100, 50, 50, 50}},
        {PARAM_StreamingStereo_StereoCenterBass, {100, 100, 100, 50, 50, 50}},
        {PARAM_HE_hear, {50, 50, 50, 50, 50, 50}},
        {PARAM_exciter_original_mul_mid2_3, {50, 50, 50, 50, 50, 50}},
        {PARAM_exciter_volume_3, {100, 100, 100, 100, 100, 100}},
    };
    for (int level = -1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        f.set->userLevel = level;
        applyLevelVisibilityPass(*f.set);
        for (const auto& b : boxes)
            EXPECT_EQ(f.param(b.id)->webBoxWidth, b.widths[level + 1]) << paramIdentifier(b.id);
    }
    // At level 4 each pass's walk brings them back to the narrow sizes.
    const std::function<void()> passes[] = {[&] { paramsToModel(*f.set, *f.common); },
                                            [&] { modelToParams(*f.set, *f.common); },
                                            [&] { f.dependents(); }};
    for (const auto& pass : passes) {
        applyLevelVisibilityPass(*f.set);
        pass();
        for (const auto& b : boxes)
            EXPECT_EQ(f.param(b.id)->webBoxWidth, b.widths[0]) << paramIdentifier(b.id);
    }
}
