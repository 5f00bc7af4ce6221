// Group 6's low level boost, its side chain and the AGC main page: the
// elements a fresh instance makes, the speed limits shown against their
// speeds, the gate and legacy rules, the AGC type and band counts as the
// builder and every pass apply them, the side chain's change watch whichever
// pass sees an edit first, what a settings file keeps, and the records the
// publish step hands to the chain.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ProcessingHooks.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using group6::Fixture;
using group6::clearMarks;
using group6::firstMarked;
using group6::rulePasses;
using group6::sectionOf;
using group6::slurp;


bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Defaults come from the boost's and the AGC's records; the identifiers
// other code looks up name these elements.
TEST(LowLevelBoostAgc, FreshElementsCarryTheRecordsDefaultsAndTheirTexts) {
    Fixture f;
    struct Row {
        int id;
        double value;
    };
    const Row rows[] = {
        {PARAM_Llb_on, 0},
        {PARAM_Llb_threshold_stop, 1024}, // below its range's 2048, kept
        {PARAM_Llb_threshold_max_boost, 4},
        {PARAM_Llb_jump_protection_threshold, 2},
        {PARAM_LLB_symmetric_release_threshold_autopow2, 1},
        {PARAM_Llb_downspeed, 1680},
        {PARAM_Llb_attackSpeedThreshold, 6},
        {PARAM_Llb_upspeed, 2625},
        {PARAM_Llb_releaseSpeedThreshold, 45},
        {PARAM_Llb_max_gate_speed, 1},
        {PARAM_Llb_gate_threshold_hard, 0},
        {PARAM_Llb_gate, 32},
        {PARAM_Llb_gate_speed, 4},
        {PARAM_Llb_lookahead, 15},
        {PARAM_Llb_max_release_speedup, 0.125},
        {PARAM_Llb_ratio, 2},
        {PARAM_Llb_covfefe, 1.5},
        {PARAM_Llb_rms_allow_fast_s_db_band0, 12},
        {PARAM_Llb_channel_linking, 2},
        {PARAM_Llb_lowpass_filter_start, 200},
        {PARAM_Llb_PEQ_on, 0},
        {PARAM_Llb_PEQ_Frequency_0, 10},
        {PARAM_Llb_PEQ_Q_5, 1},
        {PARAM_Llb_PEQ_Frequency_LF, 16},
        {PARAM_Llb_PEQ_Q_LF, 0.5},
        {PARAM_Llb_PEQ_Frequency_HF, 16000},
        {PARAM_Agc_Type12, 2},
        {PARAM_DualbandEnabled, 0},
        {PARAM_Dualband_UseTwoBands, 2},
        {PARAM_AGC2_UseTwoBands, 1},
        {PARAM_DualbandDrive, 1},
        {PARAM_DualbandVol1, 21344.451},
        {PARAM_AGC2_StartupLevel, 1},
        {PARAM_DualbandVol_VoiceDetectionThresholdReduction, 0.7943282},
        {PARAM_Agc2_matrix_reducestereo_channelmix, 0.25},
        {PARAM_AGC2_sudden_jump_protection_on, 1},
        {PARAM_AGC2_sudden_jump_minimum_detection_threshold, 10},
        {PARAM_AGC2_sudden_jump_full_detection_threshold, 16},
        {PARAM_AGC2_gate_threshold_hard, 0},
        {PARAM_AGC2_gate, 512},
        {PARAM_AGC2_gate_speed, 4},
        {PARAM_AGC2_dynamicattackrelease_dynamic_speed_change, 1},
        {PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast, 1.5},
        {PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow, 0.5},
        {PARAM_Dualband_Ratio, 1000},
        {PARAM_AGC2_max_release_speedup, 0.125},
        {PARAM_AGC2_covfefe, 1.5},
        {PARAM_AGC2_rms_allow_fast_s_db, 12},
        {PARAM_AGC2_allow_SPEEDUP, 1},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), static_cast<float>(r.value)) << r.id;

    EXPECT_TRUE(contains(f.text(PARAM_DualbandVol1), "-12.0 dB")) << f.text(PARAM_DualbandVol1);
    EXPECT_TRUE(contains(f.text(PARAM_Dualband_Ratio), "INF")) << f.text(PARAM_Dualband_Ratio);
    EXPECT_TRUE(contains(f.text(PARAM_Agc2_matrix_reducestereo_channelmix), "-12.0 dB (25%)"))
        << f.text(PARAM_Agc2_matrix_reducestereo_channelmix);
    f.put(PARAM_Llb_attackSpeedThreshold, 49);
    EXPECT_TRUE(contains(f.text(PARAM_Llb_attackSpeedThreshold), "unlimited"));
    f.put(PARAM_Llb_channel_linking, 32);
    EXPECT_TRUE(contains(f.text(PARAM_Llb_channel_linking), "none"));
    f.put(PARAM_AGC2_release_hold, 0);
    EXPECT_TRUE(contains(f.text(PARAM_AGC2_release_hold), "off"));
    EXPECT_EQ(paramText(f.param(PARAM_AGC_Wideband_Display_Label)), "Wideband level");

    // The speed limits show against the speeds the builder found.
    EXPECT_FLOAT_EQ(f.factor(PARAM_Llb_attackSpeedThreshold), 7500.0f / 1680.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Llb_releaseSpeedThreshold), 1260.0f / 2625.0f);
    // Six bells of the ten the band settings hold.
    EXPECT_STREQ(f.param(PARAM_Llb_PEQ_Gain_5)->getShortCode1(), "SLPGain6");
    EXPECT_EQ(f.param(PARAM_Llb_PEQ_Gain_0 + 6), nullptr);
    EXPECT_FALSE(f.shown(PARAM_DualbandDiff));

    const int first = f.set->orderOf(ID_SUBLEVEL_LLB);
    for (const char* identifier :
         {"ID_SUBLEVEL_LLB", "ID_SUBLEVEL_LLB_SIDECHAIN", "ID_SUBLEVEL_AGC", "PARAM_Agc_Type12",
          "LOCK_AGC_BANDS", "LOCK_AGC_BANDS_S", "PARAM_Dualband_UseTwoBands"}) {
        const Param* p = f.set->paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = f.set->orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + 182) << identifier << " at " << at;
    }
}

// The speed limits' display factors in every pass: the speed with its floor,
// a NaN taking the floor.
TEST(LowLevelBoostAgc, SpeedLimitsShowAgainstTheirSpeedsInEveryPass) {
    struct Case {
        int speed;
        double value;
        int limit;
        float factor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {PARAM_Llb_downspeed, 0.5, PARAM_Llb_attackSpeedThreshold, 15000.0f},
        {PARAM_Llb_downspeed, 0.001, PARAM_Llb_attackSpeedThreshold, 2500000.0f},
        {PARAM_Llb_downspeed, 7.5, PARAM_Llb_attackSpeedThreshold, 1000.0f},
        {PARAM_Llb_downspeed, nan, PARAM_Llb_attackSpeedThreshold, 2500000.0f},
        {PARAM_Llb_upspeed, 0.0018, PARAM_Llb_releaseSpeedThreshold, 700000.0f},
        {PARAM_Llb_upspeed, 0.0, PARAM_Llb_releaseSpeedThreshold, 700000.0f},
        {PARAM_Llb_upspeed, 2.0, PARAM_Llb_releaseSpeedThreshold, 630.0f},
    };
    for (const auto& [name, pass] : rulePasses()) {
        for (const Case& c : cases) {
            Fixture f;
            // The speed is stored as given (no slider clamp).
            dynamic_cast<PFloat*>(f.param(c.speed))->value = static_cast<float>(c.value);
            pass(f);
            EXPECT_FLOAT_EQ(f.factor(c.limit), c.factor) << name << " " << c.speed << " " << c.value;
        }
    }
}

// The release gates: the gate level is kept at or above its stop level (the
// setting follows one pass later), and the gate speeds show only while a
// gate is in use; the legacy switch picks the release settings that show.
TEST(LowLevelBoostAgc, GatesAndLegacyModesInEveryPass) {
    struct Gate {
        int stop, level, speed, followRms;
    };
    const Gate gates[] = {
        {PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate, PARAM_Llb_gate_speed,
         PARAM_Llb_max_gate_speed},
        {PARAM_AGC2_gate_threshold_hard, PARAM_AGC2_gate, PARAM_AGC2_gate_speed,
         PARAM_AGC2_max_gate_speed},
    };
    for (const auto& [name, pass] : rulePasses()) {
        // The visibility walk does not treat the AGC page yet.
        const bool agcToo = std::string(name) != "visibility";
        for (const Gate& g : gates) {
            if (g.stop == PARAM_AGC2_gate_threshold_hard && !agcToo)
                continue;
            Fixture f;
            // Both off: nothing to speed up.
            f.put(g.stop, 0.2);
            f.put(g.level, 0.1);
            pass(f);
            EXPECT_FALSE(f.visible(g.speed)) << name << " " << g.speed;
            EXPECT_FALSE(f.shown(g.speed)) << name << " " << g.speed;
            EXPECT_FALSE(f.visible(g.followRms)) << name << " " << g.followRms;
            // A stop level above the gate level raises the gate level.
            f.put(g.stop, 1000);
            f.put(g.level, 100);
            pass(f);
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(g.level)), 1000.0f) << name << " " << g.level;
            EXPECT_TRUE(f.visible(g.speed)) << name << " " << g.speed;
            EXPECT_TRUE(f.shown(g.speed)) << name << " " << g.speed;
            EXPECT_TRUE(f.visible(g.followRms)) << name << " " << g.followRms;
            // A gate level above the stop level stays.
            f.put(g.level, 2000);
            pass(f);
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(g.level)), 2000.0f) << name << " " << g.level;
        }
        struct Legacy {
            int legacySwitch, symmetric, legacyA, legacyB;
        };
        const Legacy legacies[] = {
            {PARAM_LLB_no_symmetry, PARAM_Llb_max_release_speedup, PARAM_Llb_covfefe,
             PARAM_Llb_rms_allow_fast_s_db_band0},
            {PARAM_AGC2_no_symmetry, PARAM_AGC2_max_release_speedup, PARAM_AGC2_covfefe,
             PARAM_AGC2_rms_allow_fast_s_db},
        };
        for (const Legacy& l : legacies) {
            if (l.legacySwitch == PARAM_AGC2_no_symmetry && !agcToo)
                continue;
            for (const bool on : {true, false}) {
                Fixture f;
                f.put(l.legacySwitch, on);
                f.param(l.legacySwitch)->setAvailable(false); // its value counts, not its availability
                pass(f);
                EXPECT_EQ(f.visible(l.symmetric), !on) << name << " " << l.legacySwitch << on;
                EXPECT_EQ(f.visible(l.legacyA), on) << name << " " << l.legacySwitch << on;
                EXPECT_EQ(f.visible(l.legacyB), on) << name << " " << l.legacySwitch << on;
            }
        }
    }
    // The to-settings pass copies before it raises: the raised value reaches
    // the setting at its next run.
    Fixture f;
    f.put(PARAM_Llb_gate_threshold_hard, 1000);
    f.put(PARAM_Llb_gate, 100);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.staged().stereoCompressorCommon.gateTop, 100.0f);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.staged().stereoCompressorCommon.gateTop, 1000.0f);
    // The full sudden-jump threshold never stays below the minimum one.
    f.put(PARAM_AGC2_sudden_jump_minimum_detection_threshold, 12);
    f.put(PARAM_AGC2_sudden_jump_full_detection_threshold, 5);
    updateDependents(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_AGC2_sudden_jump_full_detection_threshold)), 12.0f);
}

// One table over the AGC type and the band counts: the builder (type 2) and
// both passes show the controls and meters of the selected AGC, and the
// current AGC's band count reaches its block as it takes effect.
TEST(LowLevelBoostAgc, TheAgcTypeAndBandCountsPickWhatShows) {
    struct Case {
        int type, legacyBands, bands;
        bool meters[5]; ///< visible: pre stage, bands 1 to 4
    };
    const Case cases[] = {
        {1, 2, 1, {true, true, false, false, false}},
        {1, 3, 4, {true, true, true, false, false}},
        {1, 1, 4, {true, false, false, false, false}},
        {2, 2, 1, {false, false, true, false, false}},
        {2, 2, 3, {false, true, true, true, false}},
        {2, 1, 4, {false, true, true, true, true}},
    };
    const int meters[] = {ID_Agc_OutBarX_Pre, ID_Agc_OutBarX_1, ID_Agc_OutBarX_2, ID_Agc_OutBarX_3,
                          ID_Agc_OutBarX_4};
    const int legacyOnly[] = {PARAM_Dualband_UseTwoBands, ID_OPEN_AGCMATRIX,
                              PARAM_multibandAgc_matrix, PARAM_Dualband_RatioType};
    const int currentOnly[] = {PARAM_AGC2_UseTwoBands, PARAM_AGC2_StartupLevel, ID_OPEN_AGC2_SPEECH,
                               PARAM_Agc2_matrix, PARAM_AGC2_sudden_jump_protection_on,
                               PARAM_AGC2_gate, PARAM_AGC2_rms_size, PARAM_AGC2_ratio_progressive};
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> passes = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    for (const Case& c : cases) {
        const int effective = c.bands;
        auto expectPage = [&](Fixture& f, const std::string& stage) {
            const std::string name = "T " + std::to_string(c.type) + " D " +
                                     std::to_string(c.legacyBands) + " N " +
                                     std::to_string(c.bands) + " " + stage;
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(f.visible(meters[i]), c.meters[i]) << name << " meter " << i;
                EXPECT_EQ(f.shown(meters[i]), c.type == 1) << name << " meter " << i;
            }
            for (int id : legacyOnly) {
                EXPECT_EQ(f.shown(id), c.type == 1) << name << " " << id;
                EXPECT_EQ(f.visible(id), c.type == 1) << name << " " << id;
            }
            for (int id : currentOnly) {
                EXPECT_EQ(f.shown(id), c.type == 2) << name << " " << id;
                EXPECT_EQ(f.visible(id), c.type == 2) << name << " " << id;
            }
            EXPECT_EQ(f.visible(ID_OPEN_AGC2_LEVELS3), c.type == 2 && effective > 1) << name;
            EXPECT_EQ(f.shown(ID_OPEN_AGC_OUT), c.type == 1) << name;
            EXPECT_EQ(f.shown(ID_OPEN_AGC2_RELEASE3), c.type == 2) << name;
            // Without the chain's wideband flag the wideband level stays hidden.
            EXPECT_FALSE(f.visible(ID_Agc_OutBar_S)) << name;
            EXPECT_FALSE(f.visible(PARAM_AGC_Wideband_Display_Label)) << name;
            EXPECT_EQ(f.staged().lowMultiband.bandCount, effective) << name;
        };
        if (c.type == 2 && c.bands > 0) {
            // The builder reads the band count from the record it fills.
            Fixture built([&](ProcessingSettings& s) { s.lowMultiband.bandCount = c.bands; });
            built.put(PARAM_Dualband_UseTwoBands, c.legacyBands);
            EXPECT_EQ(built.value(PARAM_AGC2_UseTwoBands), c.bands);
            if (c.legacyBands == 2)
                expectPage(built, "builder");
        }
        for (const auto& [name, pass] : passes) {
            Fixture f;
            f.put(PARAM_Agc_Type12, c.type);
            f.put(PARAM_Dualband_UseTwoBands, c.legacyBands);
            f.put(PARAM_AGC2_UseTwoBands, c.bands);
            pass(f);
            expectPage(f, name);
        }
    }
    // A type that is neither (none of the options) shows neither AGC's
    // controls; the meters follow the current AGC's count.
    phase_pages::AgcValues neither;
    neither.type = 3;
    neither.legacyBands = 3;
    neither.bands = 2;
    for (const int id : {PARAM_Dualband_UseTwoBands, PARAM_AGC2_UseTwoBands, ID_OPEN_AGC_OUT,
                         ID_OPEN_AGC2_RELEASE3}) {
        const phase_pages::AgcStates s = phase_pages::agcStates(phase_pages::agcRuleOf(id), neither);
        EXPECT_TRUE(s.setsShown) << id;
        EXPECT_FALSE(s.shown) << id;
    }
    const bool neitherMeters[] = {false, true, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(phase_pages::agcStates(phase_pages::agcRuleOf(meters[i]), neither).visible,
                  neitherMeters[i])
            << i;
    // A negative count (none of the options) takes effect as 2 bands.
    Fixture f;
    phase_pages::storeAgc2Bands(f.staged(), -1);
    EXPECT_EQ(f.staged().lowMultiband.bandCount, 2);
    phase_pages::storeAgc2Bands(f.staged(), 3);
    EXPECT_EQ(f.staged().lowMultiband.bandCount, 3);
    // With the chain's wideband flag: shown with the current AGC, or three
    // legacy bands.
    struct Wide {
        int type, legacyBands;
        bool visible;
    };
    for (const Wide w : {Wide{2, 2, true}, Wide{1, 3, true}, Wide{1, 2, false}}) {
        Fixture f;
        f.common->mainChain->lowMultiband->display.widebandLevel.set(1);
        f.put(PARAM_Agc_Type12, w.type);
        f.put(PARAM_Dualband_UseTwoBands, w.legacyBands);
        updateDependents(*f.set, *f.common);
        EXPECT_EQ(f.visible(ID_Agc_OutBar_S), w.visible) << w.type << " " << w.legacyBands;
        EXPECT_EQ(f.visible(PARAM_AGC_Wideband_Display_Label), w.visible) << w.type << " " << w.legacyBands;
    }
}

// The dynamic adjustment's four settings show only while it is in use, and a
// change of it rebuilds the two speed-change texts once.
TEST(LowLevelBoostAgc, TheDynamicAdjustmentShowsItsSettingsAndRebuildsTheirTexts) {
    Fixture f;
    const int dynamic = PARAM_AGC2_dynamicattackrelease_dynamic_speed_change;
    const int fast = PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast;
    const int slow = PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow;
    const int following[] = {PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast,
                             PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow, fast, slow};
    // The two speed-change texts.
    Param* const texts[] = {f.param(fast), f.param(slow)};
    for (const Param* p : texts)
        ASSERT_NE(p, nullptr);
    for (int id : following)
        EXPECT_FALSE(f.visible(id)) << id; // a fresh instance holds 1: "off"
    updateDependents(*f.set, *f.common);
    for (Param* p : texts) {
        p->valueChanged.fill(0);
        p->queued = false;
    }
    f.put(dynamic, 1.01);
    updateDependents(*f.set, *f.common);
    for (int id : following)
        EXPECT_TRUE(f.visible(id)) << id;
    for (Param* p : texts) {
        EXPECT_TRUE(p->valueChanged[0]) << p->id;
        p->valueChanged.fill(0);
    }
    updateDependents(*f.set, *f.common);
    for (const Param* p : texts)
        EXPECT_FALSE(p->valueChanged[0]) << p->id;
}

// The "Compatibility" header shows while one of its first five switches
// would; the last switch does not count, and the legacy AGC hides them all.
TEST(LowLevelBoostAgc, TheCompatibilityHeaderFollowsItsSwitches) {
    struct Case {
        const char* name;
        int type;
        int changed; ///< a switch moved off its factory default (-1 none)
        bool showDeprecated;
        bool shown;
    };
    const Case cases[] = {
        {"all at default", 2, -1, false, false},
        {"band link legacy mode", 2, PARAM_AGC2_agc_band_link_legacy_mode, false, true},
        {"low CPU", 2, PARAM_AGC2_allow_SPEEDUP, false, true},
        {"only the last switch", 2, PARAM_AGC2_legacy_window_dynamicspeedmultiplication, false, false},
        {"deprecated settings shown", 2, -1, true, true},
        {"legacy AGC", 1, PARAM_AGC2_legacy_window_sjp, true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_FALSE(f.shown(ID_OPEN_AGC2_SPEEDUP)) << c.name << " builder";
        f.put(PARAM_Agc_Type12, c.type);
        f.put(PARAM_Force_show_deprecated_settings, c.showDeprecated);
        if (c.changed >= 0)
            f.put(c.changed, 1 - f.value(c.changed));
        paramsToModel(*f.set, *f.common); // copies the deprecated-settings switch
        updateDependents(*f.set, *f.common);
        EXPECT_EQ(f.shown(ID_OPEN_AGC2_SPEEDUP), c.shown) << c.name;
    }
}

// An edit of the side chain, seen first by each pass in turn: that pass
// sets the marker and redraws the curve once (views 0 to 29), the others find
// nothing, and the to-settings pass hands the edit to the processing.
TEST(LowLevelBoostAgc, ASideChainEditSeenFirstByAnyPassReachesTheProcessing) {
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> passes = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }},
        {"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }}};
    for (const auto& [name, first] : passes) {
        Fixture f;
        // Takes the start-up marks; rules that read a later element's
        // availability settle one run later.
        for (int run = 0; run < 2; ++run)
            for (const auto& [other, pass] : passes)
                pass(f);
        const int from = f.set->orderOf(ID_SUBLEVEL_LLB);
        const int to = f.set->orderOf(PARAM_AGC2_legacy_window_dynamicspeedmultiplication);
        clearMarks(*f.set, from, to);
        f.set->llbCurveChange = kCurveHandled;
        // A quiet pass writes nothing.
        first(f);
        EXPECT_EQ(f.set->llbCurveChange, kCurveHandled) << name;
        EXPECT_EQ(firstMarked(*f.set, from, to), "") << name;

        f.put(PARAM_Llb_PEQ_Gain_2, 3.5);
        f.put(PARAM_Llb_PEQ_Frequency_HF, 12000);
        Param* curve = f.param(PARAM_Llb_peq);
        curve->queued = false;
        first(f);
        EXPECT_EQ(f.set->llbCurveChange, kCurveChanged) << name;
        for (int v = 0; v < kChangeMarkView; ++v)
            EXPECT_TRUE(curve->valueChanged[v]) << name << " view " << v;
        EXPECT_FALSE(curve->valueChanged[kChangeMarkView]) << name;
        curve->valueChanged.fill(0);
        for (const auto& [other, pass] : passes)
            if (other != std::string("to settings"))
                pass(f);
        EXPECT_FALSE(curve->valueChanged[0]) << name << ": redrawn twice";
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.set->llbCurveChange, kCurveHandled) << name;
        const EqBandSettings& bands = *f.staged().stereoCompressorCommon.weightingCurve.bandSettings;
        EXPECT_FLOAT_EQ(bands.bandGains[2], 3.5f) << name;
        EXPECT_FLOAT_EQ(bands.bandFrequencies[11], 12000.0f) << name;
    }
}

// The parametric mode makes the drawn curve read-only, and the parametric
// header shows only with the side chain on and that mode.
TEST(LowLevelBoostAgc, TheParametricModeLocksTheDrawnCurve) {
    struct Case {
        bool on;
        int mode;
        bool available;
        bool editable, header;
    };
    const Case cases[] = {{true, 1, true, false, true},  {false, 1, true, false, false},
                          {true, 0, true, true, false},  {true, 1, false, true, true},
                          {false, 0, false, true, false}};
    for (const auto& [name, pass] : rulePasses()) {
        for (const Case& c : cases) {
            Fixture f;
            f.put(PARAM_Llb_peq_on, c.on);
            f.put(PARAM_Llb_PEQ_on, c.mode);
            if (!c.available)
                f.param(PARAM_Llb_PEQ_on)->setAvailable(false);
            pass(f);
            auto* curve = dynamic_cast<PPeq*>(f.param(PARAM_Llb_peq));
            EXPECT_EQ(curve->editable, c.editable) << name << " " << c.on << c.mode << c.available;
            EXPECT_EQ(f.visible(ID_Llb_PEQ), c.header) << name << " " << c.on << c.mode << c.available;
        }
    }
}

// A second run of any pass over the boost and AGC pages changes nothing.
TEST(LowLevelBoostAgc, ASecondRunOfAnyPassRaisesNoFlagAndQueuesNothing) {
    for (const int type : {1, 2}) {
        Fixture f;
        f.put(PARAM_Agc_Type12, type);
        f.put(PARAM_Llb_gate_threshold_hard, 1000);
        f.put(PARAM_Llb_downspeed, 100);
        f.put(PARAM_Llb_PEQ_Gain_1, 2);
        f.put(PARAM_AGC2_dynamicattackrelease_dynamic_speed_change, 2);
        const int from = f.set->orderOf(ID_SUBLEVEL_LLB);
        const int to = f.set->orderOf(PARAM_AGC2_legacy_window_dynamicspeedmultiplication);
        for (const auto& [name, pass] : rulePasses()) {
            pass(f);
            clearMarks(*f.set, from, to);
            pass(f);
            EXPECT_EQ(firstMarked(*f.set, from, to), "") << name << " type " << type;
        }
    }
}

// The two sections round trip under their keys; the threshold stop keeps its
// value below its range; locks, the difference switch and hear stay out.
TEST(LowLevelBoostAgc, TheSectionsRoundTripAndKeepTheirFileFlags) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
        int id;
        double value;
    };
    const Value values[] = {
        {"Low Level Boost", "Enabled", "1", PARAM_Llb_on, 1},
        {"Low Level Boost", "Boost audio max gain", "8", PARAM_Llb_threshold_max_boost, 8},
        {"Low Level Boost", "Parametric equalizer gain 6", "-2.5", PARAM_Llb_PEQ_Gain_5, -2.5},
        {"Low Level Boost", "Parametric equalizer HF Q", "0.75", PARAM_Llb_PEQ_Q_HF, 0.75},
        {"Pre Compressor", "AGC Type", "AGC 1", PARAM_Agc_Type12, 1},
        {"Pre Compressor", "Number of AGC2 bands", "3", PARAM_AGC2_UseTwoBands, 3},
        {"Pre Compressor", "Bank linking legacy mode", "1", PARAM_AGC2_agc_band_link_legacy_mode, 1},
        {"Pre Compressor", "Ratio", "20", PARAM_Dualband_Ratio, 20},
    };
    Fixture f;
    const std::string file = f.home.file("agc.qks");
    {
        std::ofstream out(file);
        const char* last = "";
        for (const Value& v : values) {
            if (std::string(last) != v.section)
                out << "[" << v.section << "]\n";
            last = v.section;
            out << v.key << "=" << v.text << "\n";
        }
        out << "[Low Level Boost]\nHear=1\n[Pre Compressor]\nHear=1\nDifference=1\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
    EXPECT_EQ(f.value(PARAM_Llb_hear), 0);
    EXPECT_EQ(f.value(PARAM_DualbandHear), 0);
    EXPECT_EQ(f.value(PARAM_DualbandDiff), 0);

    paramsToModel(*f.set, *f.common);
    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    for (const Value& v : values)
        EXPECT_NE(sectionOf(text, v.section).find(std::string("\n") + v.key + "="), std::string::npos)
            << v.section << ": " << v.key;
    const std::string boost = sectionOf(text, "Low Level Boost");
    const std::string agc = sectionOf(text, "Pre Compressor");
    EXPECT_NE(boost.find("\nThreshold stop level=1024"), std::string::npos) << boost;
    EXPECT_EQ(boost.find("\nParametric equalizer gain 7="), std::string::npos);
    for (const std::string* section : {&boost, &agc})
        for (const char* never : {"\nHear=", "\nDifference=1", "\n="})
            EXPECT_EQ(section->find(never), std::string::npos) << never;
    EXPECT_EQ(agc.find("\nDifference="), std::string::npos);

    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(v.id)), static_cast<float>(v.value)) << v.key;
    EXPECT_FLOAT_EQ(static_cast<float>(again.value(PARAM_Llb_threshold_stop)), 1024.0f);
}

// Files of the two-switch days give the legacy AGC's band count through the
// conversion of their "Dual band" and "Third band" keys.
TEST(LowLevelBoostAgc, OldFilesDualAndThirdBandKeysGiveTheLegacyBandCount) {
    struct Case {
        const char* keys;
        double bands;
    };
    const Case cases[] = {{"Dual band=0\n", 1},
                          {"Dual band=1\n", 2},
                          {"Dual band=1\nThird band=1\n", 3},
                          {"Number of AGC bands=3\n", 3}};
    for (const Case& c : cases) {
        Fixture f;
        const std::string file = f.home.file("old.qks");
        std::ofstream(file) << "[Pre Compressor]\n" << c.keys;
        ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
        EXPECT_EQ(f.value(PARAM_Dualband_UseTwoBands), c.bands) << c.keys;
    }
}

// What the to-settings pass writes reaches the chain's records only through
// the publish step.
TEST(LowLevelBoostAgc, ThePublishedRecordsCarryTheBoostAndTheAgc) {
    Fixture f;
    f.put(PARAM_Llb_on, 1);
    f.put(PARAM_Llb_threshold_max_boost, 8);
    f.put(PARAM_Llb_downspeed, 500);
    f.put(PARAM_Llb_peq_on, 1);
    f.put(PARAM_Llb_PEQ_on, 1);
    f.put(PARAM_Llb_PEQ_Gain_0, 4);
    f.put(PARAM_DualbandEnabled, 1);
    f.put(PARAM_AGC2_UseTwoBands, 3);
    f.put(PARAM_DualbandVol1, 16384);
    f.put(PARAM_AGC2_sudden_jump_level_boost, 3);
    f.put(PARAM_Llb_hear, 1);
    f.put(PARAM_Dualband_Ratio, 20);
    f.put(PARAM_Dualband_RatioType, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->chainSettings->stereoCompressorCommon.enabled); // not published yet
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    const chain::ChainSettings& live = *f.common->chainSettings;
    EXPECT_TRUE(live.stereoCompressorCommon.enabled);
    EXPECT_FLOAT_EQ(live.stereoCompressor.gainsOnlyLevel, 8.0f);
    EXPECT_FLOAT_EQ(live.stereoCompressorCommon.attackTimeScale, 500.0f);
    EXPECT_EQ(live.stereoCompressorCommon.weightingFlagD, 1);
    EXPECT_EQ(live.stereoCompressorCommon.weightingCurve.bandSettings->curveEnabled, 1);
    EXPECT_FLOAT_EQ(live.stereoCompressorCommon.weightingCurve.bandSettings->bandGains[0], 4.0f);
    EXPECT_TRUE(live.lowMultiband.enabled);
    EXPECT_EQ(live.lowMultiband.bandCount, 3);
    ASSERT_NE(live.lowMultiband.commonBands[1], nullptr);
    ASSERT_NE(live.lowMultiband.compressor2Bands[1], nullptr);
    EXPECT_FLOAT_EQ(live.lowMultiband.commonBands[1]->threshold, 16384.0f);
    EXPECT_FLOAT_EQ(live.lowMultiband.compressor2Bands[1]->extraThresholdDb, 3.0f);
    // The legacy AGC's ratio and dB style, which its block mirrors for the meters.
    EXPECT_FLOAT_EQ(live.agcLevels.smoothingLength, 20.0f);
    EXPECT_EQ(live.agc.interpolateGain, 1);
    EXPECT_FLOAT_EQ(live.lowMultiband.commonBands[1]->ratio, 20.0f);
    EXPECT_EQ(f.staged().hear.flags[21], 1);

    // The AGC bands' start gain from the page's target and the legacy AGC's
    // startup input level; the current AGC's startup level plays no part.
    f.put(PARAM_agc_startup_input_level, 0.5);
    f.put(PARAM_AGC2_StartupLevel, 4);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.common->agcLevel.load(), 16384.0f);
    EXPECT_FLOAT_EQ(f.common->agcStartupInputLevel.load(), 0.5f);
    EXPECT_FLOAT_EQ(Common::agcBandStartGain(f.common->agcLevel.load(),
                                             f.common->agcStartupInputLevel.load(),
                                             f.common->preAmp.load()),
                    0.01f * 16384.0f / (0.5f * 32768.0f));
}

} // namespace
