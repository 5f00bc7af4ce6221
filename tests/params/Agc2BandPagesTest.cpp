// Group 6's current AGC band pages: the band behaviour page (per band slot
// its speeds and limits, monitor, window, links and sudden drop protection)
// and the bands page (crossovers, slopes, flat tops, graph). What the builder
// makes, what shows for each AGC type and band count in the builder and every
// pass, the crossover order, the settings-to-parameters pass with its layout
// locks, and what a settings file brings to the published records.

#include "engine/ChainSwitchDerivation.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ProcessingHooks.h"
#include "params/SettingsIo.h"
#include "params/StatusServices.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionContext.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include "DefinitionRecorder.h"
#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using group6::Fixture;
using group6::clearMarks;
using group6::firstMarked;

constexpr int kFirst = 420; ///< the band behaviour page's group position
constexpr int kLast = 526;  ///< the graph's

/// The tree position of group position `at`.
int positionOf(const ParSet& set, int at) {
    int first = 0;
    for (int g = 0; g < 5; ++g)
        first += set.groupLengths[g];
    return first + at;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The builder registers the pages in the row lists' order with the ids
// the families skip never made, and the keys stored files rely on.
TEST(Agc2BandPages, TheBuilderMakesThePagesWithTheirIdsAndKeys) {
    DefinitionRecorder recorder;
    std::int32_t counter = 0;
    ConfigurationDefaults defaults;
    DefinitionContext context(recorder, counter, defaults);
    definePhaseAgcStereo(context);
    const std::vector<int> expected = group6::agc2BandPagesRowLists();
    ASSERT_GT(recorder.elements.size(), static_cast<std::size_t>(kLast));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(recorder.elements[kFirst + i].id, expected[i]) << "position " << kFirst + i;
    // A left slope of band 1 and a right slope of band 4 do not exist.
    EXPECT_EQ(recorder.find(6645), nullptr);
    EXPECT_EQ(recorder.find(7418), nullptr);

    Fixture f;
    ParSet& set = *f.set;
    // The band controls number the bass band 0, the main band 1 and the
    // loop slots 3 and 4: no key names band 2.
    for (int at = kFirst; at <= 445; ++at) {
        Param* p = set.ordered()[static_cast<std::size_t>(positionOf(set, at))];
        const char* key = p->getKeyName(0);
        const std::string k = key != nullptr ? key : "";
        EXPECT_EQ(k.find("Band 2"), std::string::npos) << p->id << " " << k;
        EXPECT_EQ(k.find("band 2"), std::string::npos) << p->id << " " << k;
    }
    EXPECT_STREQ(f.param(PARAM_AGC2BASS_downspeed)->getKeyName(0),
                 "Bass Attack (time to drop 86%% in ms)");
    EXPECT_STREQ(f.param(PARAM_AGC2_DualbandVol2)->getKeyName(0), "Relative threshold - Band 3");
    EXPECT_STREQ(f.param(PARAM_AGC2_releaseSpeedThreshold3)->getKeyName(0),
                 "Max Release Speed - Band 4");
    // Slot 2's window keys carry band 4, its others band 3; slot 3 one more.
    const int windowKeys[] = {PARAM_Dualband_Window_band2, PARAM_AGC2_window_inside_halflife_band2,
                              PARAM_AGC2_window_inside_maxup_band2,
                              PARAM_AGC2_window_inside_maxdown_band2,
                              PARAM_AGC2BASS_matrix_threshold_relative_band2};
    const int otherKeys[] = {PARAM_AGC2_channel_linking_band2,
                             PARAM_AGC2BASS_link_max_all_high_band2,
                             PARAM_AGC2BASS_link_min_all_high_band2,
                             PARAM_AGC2_sudden_drop_protection_band2,
                             PARAM_AGC2_sdp_threshold_band2, PARAM_AGC2_sdp_speedup_band2};
    for (int id : windowKeys) {
        EXPECT_TRUE(endsWith(f.param(id)->getKeyName(0), "band 4")) << f.param(id)->getKeyName(0);
        EXPECT_TRUE(endsWith(f.param(id + 1)->getKeyName(0), "band 5")) << id + 1;
    }
    for (int id : otherKeys) {
        EXPECT_TRUE(endsWith(f.param(id)->getKeyName(0), "band 3")) << f.param(id)->getKeyName(0);
        EXPECT_TRUE(endsWith(f.param(id + 1)->getKeyName(0), "band 4")) << id + 1;
    }
    EXPECT_STREQ(f.param(PARAM_Dualband_Window_band2)->getKeyName(0), "Window - band 4");
    EXPECT_STREQ(f.param(PARAM_AGC2_channel_linking_band2)->getKeyName(0),
                 "Channel linking - band 3");
    // The four monitors share one key and stay out of files.
    for (int id : {PARAM_AGC2_monitor_band0, PARAM_AGC2_monitor_band1, PARAM_AGC2_monitor_band2,
                   PARAM_AGC2_monitor_band3}) {
        EXPECT_STREQ(f.param(id)->getKeyName(0), "Monitor") << id;
        EXPECT_FALSE(f.param(id)->isSaved()) << id;
    }
    // The identifiers the layout locks look up name elements of the group.
    const int begin = positionOf(set, 0);
    for (const char* identifier : {"LOCK_NCME_BANDS", "LOCK_AGC_BANDS"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= begin && at < begin + set.groupLengths[5]) << identifier;
    }
}

// Speeds show in their units, limits against their band's speeds; end
// texts and frequency labels as a fresh instance leaves them.
TEST(Agc2BandPages, SpeedsLimitsEndTextsAndLabels) {
    Fixture f;
    const std::pair<int, int> attacks[] = {{PARAM_AGC2BASS_downspeed, PARAM_AGC2BASS_attackSpeedThreshold},
                                           {PARAM_AGC2_downspeed, PARAM_AGC2_attackSpeedThreshold},
                                           {PARAM_AGC2_downspeed2, PARAM_AGC2_attackSpeedThreshold2},
                                           {PARAM_AGC2_downspeed3, PARAM_AGC2_attackSpeedThreshold3}};
    const std::pair<int, int> releases[] = {{PARAM_AGC2BASS_upspeed, PARAM_AGC2BASS_releaseSpeedThreshold},
                                            {PARAM_AGC2_upspeed, PARAM_AGC2_releaseSpeedThreshold},
                                            {PARAM_AGC2_upspeed2, PARAM_AGC2_releaseSpeedThreshold2},
                                            {PARAM_AGC2_upspeed3, PARAM_AGC2_releaseSpeedThreshold3}};
    for (const auto& [time, limit] : attacks) {
        EXPECT_EQ(f.value(time), 1680) << time;
        EXPECT_FLOAT_EQ(f.factor(time), 0.25f) << time;
        EXPECT_NEAR(f.factor(limit), 4.4643, 1e-4) << limit;
        EXPECT_EQ(f.value(limit), 6) << limit;
    }
    for (const auto& [time, limit] : releases) {
        EXPECT_EQ(f.value(time), 2625) << time;
        EXPECT_FLOAT_EQ(f.factor(time), 0.4f) << time;
        EXPECT_NEAR(f.factor(limit), 0.48, 1e-6) << limit;
        EXPECT_EQ(f.value(limit), 45) << limit;
    }
    // Every slider of the pages has a finite number of steps (the views take it as a number).
    for (int at = kFirst; at <= kLast; ++at)
        if (auto* x = dynamic_cast<PFloat*>(f.set->ordered()[static_cast<std::size_t>(positionOf(*f.set, at))])) {
            EXPECT_TRUE(std::isfinite(x->getStepCount())) << x->id;
        }
    // Bass limits have two decimals, the others one; 49 and more is unlimited.
    for (const auto& [time, limit] : attacks)
        EXPECT_EQ(dynamic_cast<PFloat*>(f.param(limit))->decimals,
                  limit == PARAM_AGC2BASS_attackSpeedThreshold ? 2 : 1)
            << limit;
    for (const auto& [time, limit] : releases)
        EXPECT_EQ(dynamic_cast<PFloat*>(f.param(limit))->decimals,
                  limit == PARAM_AGC2BASS_releaseSpeedThreshold ? 2 : 1)
            << limit;
    for (int limit : {PARAM_AGC2BASS_releaseSpeedThreshold, PARAM_AGC2_attackSpeedThreshold,
                      PARAM_AGC2_releaseSpeedThreshold3}) {
        f.put(limit, 49);
        EXPECT_TRUE(endsWith(f.text(limit), "|unlimited")) << limit << " " << f.text(limit);
        f.put(limit, 48);
        EXPECT_FALSE(endsWith(f.text(limit), "|unlimited")) << limit << " " << f.text(limit);
    }
    // Every pass follows a new time, floored where it would divide by ~0.
    f.put(PARAM_AGC2_downspeed2, 0.0015);
    f.put(PARAM_AGC2BASS_upspeed, 0.001);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_attackSpeedThreshold2), 2500000.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2BASS_releaseSpeedThreshold), 700000.0f);
    f.put(PARAM_AGC2_downspeed, 7.5);
    updateDependents(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_attackSpeedThreshold), 1000.0f);

    for (int id : {PARAM_AGC2BASS_Dualband_Window, PARAM_Dualband_Window,
                   PARAM_Dualband_Window_band3, PARAM_AGC2BASS_link_max_all_bass,
                   PARAM_AGC2BASS_link_min_all_bass, PARAM_AGC2BASS_link_max_all_high_band2,
                   PARAM_AGC2BASS_link_min_all_high})
        EXPECT_TRUE(endsWith(f.text(id), "|off")) << id << " " << f.text(id);
    f.put(PARAM_AGC2_channel_linking_band3, 32);
    EXPECT_TRUE(endsWith(f.text(PARAM_AGC2_channel_linking_band3), "|none"));
    EXPECT_NEAR(f.value(PARAM_AGC2BASS_link_1_0), 2.81, 1e-6);
    EXPECT_NEAR(f.value(PARAM_AGC2BASS_DualbandVol0), 0.71, 1e-6);
    EXPECT_EQ(f.value(PARAM_AGC2_window_inside_halflife_band2), 100);

    const char* fresh[] = {"30 Hz", "2000 Hz", "0 Hz", "0 Hz"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f.text(PARAM_AGC2_Label_band0 + k), std::string(fresh[k]) + "|") << k;
    Fixture rounded([](ProcessingSettings& s) { s.lowMultiband.crossoverFrequencies[3] = 999.6f; });
    EXPECT_EQ(rounded.text(PARAM_AGC2_Label_band3), "1000 Hz|");
    rounded.put(PARAM_AGC2_Freq_band3, 1234);
    paramsToModel(*rounded.set, *rounded.common);
    EXPECT_EQ(rounded.text(PARAM_AGC2_Label_band3), "1234 Hz|");
}

/// What the pages show for AGC type `type`, the current AGC's band count
/// `bands` and the flat band tops switch.
void expectPages(Fixture& f, int type, int bands, bool flat, const std::string& stage) {
    const std::string name = stage + " T " + std::to_string(type) + " B2 " +
                             std::to_string(bands) + (flat ? " flat" : "");
    const bool current = type == 2;
    for (int id : {ID_SUBLEVEL_AGC2_BANDS_BEHAVIOR, ID_OPEN_AGC2_BAND_BEHAVIOR,
                   ID_OPEN_AGC2BASS_BEHAVIOR3, ID_OPEN_AGC2_MORE_WINDOW_SETTINGS,
                   ID_OPEN_AGC2_SUDDEN_DROP_PROTECTION, ID_PARAM_AGC2_SDP_THRESHOLD,
                   ID_PARAM_AGC2_SDP_SPEEDUP, ID_SUBLEVEL_AGC2_BANDS, ID_AGC2_MAIN_BANDS_DETAILS}) {
        EXPECT_EQ(f.shown(id), current) << name << " " << id;
        EXPECT_EQ(f.visible(id), current) << name << " " << id;
    }
    for (int id : {PARAM_AGC2BASS_DualbandVol0, PARAM_AGC2BASS_releaseSpeedThreshold,
                   PARAM_AGC2_monitor_band0, PARAM_AGC2BASS_DualbandVol1,
                   PARAM_AGC2BASS_Dualband_Window, PARAM_AGC2BASS_link_1_0,
                   PARAM_AGC2_sdp_speedup_band0})
        EXPECT_EQ(f.visible(id), current && bands > 1) << name << " " << id;
    for (int id : {PARAM_AGC2_downspeed, PARAM_AGC2_releaseSpeedThreshold, PARAM_AGC2_monitor_band1,
                   ID_OPEN_AGC2_WINDOW_INSIDE_HALFLIFE, ID_OPEN_AGC2_WINDOW_INSIDE_MAXDOWN,
                   PARAM_Dualband_Window, PARAM_AGC2BASS_link_min_all_high,
                   PARAM_AGC2_sdp_speedup_band1})
        EXPECT_EQ(f.visible(id), current && bands > 0) << name << " " << id;
    // The window headers keep their place in the layout.
    EXPECT_TRUE(f.shown(ID_OPEN_AGC2_WINDOW_INSIDE_MAXUP)) << name;
    for (int k = 2; k < 4; ++k)
        for (int id : {PARAM_AGC2_DualbandVol2, PARAM_AGC2_attackSpeedThreshold2,
                       PARAM_AGC2_upspeed2, PARAM_Dualband_Window_band2,
                       PARAM_AGC2BASS_matrix_threshold_relative_band2,
                       PARAM_AGC2_sdp_speedup_band2})
            EXPECT_EQ(f.visible(id + k - 2), current && k < bands) << name << " " << id + k - 2;
    EXPECT_EQ(f.visible(PARAM_AGC2_monitor_band2), current && bands > 2) << name;
    EXPECT_EQ(f.visible(PARAM_AGC2_monitor_band3), current && bands > 3) << name;
    const int frequency[] = {PARAM_AGC2_Freq_band0, PARAM_AGC2_Freq_band1, PARAM_AGC2_Freq_band2,
                             PARAM_AGC2_Freq_band3};
    const int left[] = {-1, PARAM_AGC2_steepness_left_band1, PARAM_AGC2_steepness_left_band2,
                        PARAM_AGC2_steepness_left_band3};
    const int right[] = {PARAM_AGC2_steepness_right_band0, PARAM_AGC2_steepness_right_band1,
                         PARAM_AGC2_steepness_right_band2, -1};
    const int flatTop[] = {PARAM_AGC2_wavessquaredvalue_band0, PARAM_AGC2_wavessquaredvalue_band1,
                           PARAM_AGC2_wavessquaredvalue_band2, PARAM_AGC2_wavessquaredvalue_band3};
    for (int k = 0; k < 4; ++k) {
        const bool inUse = current && k < bands;
        EXPECT_EQ(f.visible(frequency[k]), inUse) << name << " band " << k;
        EXPECT_EQ(f.visible(PARAM_AGC2_Label_band0 + k), inUse) << name << " band " << k;
        if (left[k] >= 0) {
            EXPECT_EQ(f.visible(left[k]), inUse) << name << " band " << k;
        }
        if (right[k] >= 0) {
            EXPECT_EQ(f.visible(right[k]), current && k < bands - 1) << name << " band " << k;
        }
        EXPECT_EQ(f.visible(flatTop[k]), inUse && flat) << name << " band " << k;
    }
    EXPECT_EQ(f.visible(ID_AGC2_GRAPH), bands > 1) << name;
    for (int id : {ID_AGC2_MAIN_BANDS_DETAILS1, PARAM_AGC2_slope_right, ID_AGC2_MAIN_BANDS_GRAPH,
                   PARAM_AGC2_wavessquared}) {
        EXPECT_TRUE(f.shown(id)) << name << " " << id;
        EXPECT_TRUE(f.visible(id)) << name << " " << id;
    }
}

// One rule for what shows: the builder, the to-settings, dependents and
// settings-to-parameters passes agree for every type, band count and flat
// band tops switch.
TEST(Agc2BandPages, TypeBandsAndFlatTopsShowTheSameInTheBuilderAndEveryPass) {
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> passes = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    for (int type : {1, 2})
        for (int bands = 1; bands <= 4; ++bands)
            for (bool flat : {false, true}) {
                const auto tweak = [&](ProcessingSettings& s) {
                    s.agcSelection.type = type;
                    s.lowMultiband.bandCount = bands;
                    s.lowMultiband.flatResponse = flat;
                };
                Fixture built(tweak);
                expectPages(built, type, bands, flat, "builder");
                for (const auto& [name, pass] : passes) {
                    Fixture f;
                    f.put(PARAM_Agc_Type12, type);
                    f.put(PARAM_AGC2_UseTwoBands, bands);
                    f.put(PARAM_AGC2_wavessquared, flat);
                    pass(f);
                    expectPages(f, type, bands, flat, name);
                }
                Fixture c;
                tweak(c.staged());
                modelToParams(*c.set, *c.common);
                expectPages(c, type, bands, flat, "settings to parameters");
                EXPECT_EQ(c.value(PARAM_Agc_Type12), type);
                EXPECT_EQ(c.value(PARAM_AGC2_UseTwoBands), bands);
            }
}

// A changed crossover is kept between its neighbours; one nobody changed is
// never corrected, and the correction is no change for the next pass.
TEST(Agc2BandPages, AChangedCrossoverIsKeptBetweenItsNeighbours) {
    struct Case {
        const char* name;
        int bands;
        float start[4];
        int band;
        float value;
        float expected[4];
    };
    const Case cases[] = {
        {"below the band below", 3, {100, 500, 2000, 6000}, 1, 50, {100, 100, 2000, 6000}},
        {"above the band above", 3, {100, 500, 2000, 6000}, 1, 3000, {100, 2000, 2000, 6000}},
        {"last band in use", 2, {100, 500, 2000, 6000}, 1, 3000, {100, 3000, 2000, 6000}},
        {"neighbours disagree", 3, {1000, 500, 700, 6000}, 1, 800, {1000, 1000, 700, 6000}},
        {"band out of use", 2, {100, 500, 2000, 6000}, 3, 50, {100, 500, 2000, 2000}},
        {"first band", 4, {100, 500, 2000, 6000}, 0, 900, {500, 500, 2000, 6000}},
        {"first band below its minimum", 4, {100, 500, 2000, 6000}, 0, -50, {0, 500, 2000, 6000}},
        {"last band above its maximum", 2, {100, 500, 2000, 6000}, 1, 3e4, {100, 24e3, 2000, 6000}},
    };
    const int ids[] = {PARAM_AGC2_Freq_band0, PARAM_AGC2_Freq_band1, PARAM_AGC2_Freq_band2,
                       PARAM_AGC2_Freq_band3};
    for (const Case& c : cases) {
        // The crossovers start where no one changed them.
        Fixture f([&c](ProcessingSettings& s) {
            s.lowMultiband.bandCount = c.bands;
            for (int k = 0; k < 4; ++k)
                s.lowMultiband.crossoverFrequencies[k] = c.start[k];
        });
        updateDependents(*f.set, *f.common);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(ids[k])), c.start[k]) << c.name << " " << k;
        f.put(ids[c.band], c.value);
        updateDependents(*f.set, *f.common);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(ids[k])), c.expected[k]) << c.name << " " << k;
        const int first = positionOf(*f.set, kFirst);
        clearMarks(*f.set, first, positionOf(*f.set, kLast));
        updateDependents(*f.set, *f.common);
        EXPECT_EQ(firstMarked(*f.set, first, positionOf(*f.set, kLast)), "") << c.name;
    }
}

// No pass over unchanged parameters raises a flag or queues anything.
TEST(Agc2BandPages, ASecondRunOfAnyPassRaisesNoFlagAndQueuesNothing) {
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> passes = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"settings to parameters", [](Fixture& f) { modelToParams(*f.set, *f.common); }},
        {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    for (const auto& [name, pass] : passes) {
        Fixture f;
        f.put(PARAM_AGC2_UseTwoBands, 3);
        f.put(PARAM_AGC2_downspeed3, 200);
        f.put(PARAM_AGC2_Freq_band2, 4000);
        paramsToModel(*f.set, *f.common);
        pass(f);
        const int first = positionOf(*f.set, 0);
        const int last = positionOf(*f.set, kLast);
        clearMarks(*f.set, first, last);
        pass(f);
        EXPECT_EQ(firstMarked(*f.set, first, last), "") << name;
    }
}

// The settings-to-parameters pass: the group's first half keeps a fresh
// instance's values and brings back what the to-settings pass wrote; the
// layout locks it sets are the ones every frame mirrors.
TEST(Agc2BandPages, SettingsComeBackThroughTheSettingsToParametersPass) {
    Fixture f;
    const int first = positionOf(*f.set, 0);
    const int last = positionOf(*f.set, kLast);
    // What a fresh tree shows (a value below an "off" end may move onto it;
    // the layout locks are set by the pass).
    std::vector<std::string> fresh;
    for (int i = first; i <= last; ++i)
        fresh.push_back(f.set->ordered()[static_cast<std::size_t>(i)]->getViewText(0, 0));
    modelToParams(*f.set, *f.common);
    for (int i = first; i <= last; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        if (p->id != LOCK_NCME_BANDS && p->id != LOCK_AGC_BANDS) {
            EXPECT_EQ(p->getViewText(0, 0), fresh[static_cast<std::size_t>(i - first)]) << p->id;
        }
    }

    const std::pair<int, double> values[] = {
        {PARAM_AGC2_UseTwoBands, 4},   {PARAM_AGC2BASS_DualbandVol1, 0.5},
        {PARAM_AGC2BASS_downspeed, 900}, {PARAM_AGC2_releaseSpeedThreshold2, 20},
        {PARAM_AGC2_upspeed3, 4000},   {PARAM_AGC2_window_inside_halflife_band3, 12},
        {PARAM_Dualband_Window, 2.5},  {PARAM_AGC2BASS_link_min_all_high_band2, 2},
        {PARAM_AGC2_sudden_drop_protection_band1, 1}, {PARAM_AGC2_sdp_threshold_band3, 0.25},
        {PARAM_AGC2_Freq_band1, 300},  {PARAM_AGC2_Freq_band3, 9000},
        {PARAM_AGC2_steepness_left_band3, 12}, {PARAM_AGC2_wavessquared, 1},
        {PARAM_AGC2_wavessquaredvalue_band3, 0.6}, {PARAM_DualbandEnabled, 1},
        {PARAM_NCME_Freq_band4, 3000}, {PARAM_Llb_upspeed, 900}, {PARAM_AGC2BASS_link_1_0, 4},
        {PARAM_AGC2_monitor_band3, 1}};
    for (const auto& [id, v] : values)
        f.put(id, v);
    paramsToModel(*f.set, *f.common);
    for (const auto& [id, v] : values)
        f.put(id, id == PARAM_AGC2_UseTwoBands ? 2 : 0.5 * v);
    modelToParams(*f.set, *f.common);
    for (const auto& [id, v] : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(id)), static_cast<float>(v)) << id;
    EXPECT_EQ(f.text(PARAM_AGC2_Label_band3), "9000 Hz|");

    // The locks: from the counts just set, through the functions the
    // frame's layout locks use (which read the staged band count), so a
    // frame changes neither.
    struct Lock {
        int type, bands, ncme;
        double agcLock, ncmeLock;
    };
    for (const Lock l : {Lock{2, 4, 4, 4, 4}, Lock{1, 3, 9, 6, 9}, Lock{2, 1, 2, 1, 2}}) {
        f.staged().agcSelection.type = l.type;
        f.staged().lowMultiband.bandCount = l.bands;
        f.staged().peMultiband.bandCount = l.ncme;
        f.put(LOCK_NCME_BANDS, 12);
        f.put(LOCK_AGC_BANDS, 10);
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(LOCK_AGC_BANDS), l.agcLock) << l.type << " " << l.bands;
        EXPECT_EQ(f.value(LOCK_NCME_BANDS), l.ncmeLock) << l.ncme;
        EXPECT_FALSE(f.param(LOCK_AGC_BANDS)->isSaved());
        EXPECT_FALSE(f.param(LOCK_NCME_BANDS)->isSaved());
        f.set->layoutLockNesting = 0;
        updateLayoutLocks(*f.set);
        EXPECT_EQ(f.value(LOCK_AGC_BANDS), l.agcLock) << l.type << " " << l.bands;
        EXPECT_EQ(f.value(LOCK_NCME_BANDS), l.ncmeLock) << l.ncme;
    }
    EXPECT_EQ(phase_pages::ncmeBandLock(12), 9);
    EXPECT_EQ(phase_pages::agcBandLock(2, 10), 6);
    EXPECT_EQ(phase_pages::agcBandLock(1, 2), 6);
    EXPECT_EQ(phase_pages::agcBandLock(2, -1), 2);
    EXPECT_EQ(phase_pages::ncmeBandLock(std::nan("")), 0);
}

/// Loads a settings file of `text` into a fresh fixture and publishes it.
void loadAndPublish(Fixture& f, const std::string& text) {
    const std::string file = f.home.file("agc2.qks");
    std::ofstream(file) << text;
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
}

// A settings file choosing the current AGC with two bands reaches its block's
// record through the publish step, and the AGC type picks the AGC that runs.
TEST(Agc2BandPages, ASettingsFileReachesThePublishedRecordsAndPicksTheAgc) {
    Fixture f;
    loadAndPublish(f, "[Pre Compressor]\nAGC Type=AGC 2\nEnabled=1\nNumber of AGC2 bands=2\n"
                      "Center frequency band 2=1500\nRelease (time to rise 10 dB in ms)=1312.5\n"
                      "Bass Release (time to rise 10 dB in ms)=1000\nWindow inside half-life=20\n"
                      "Sudden Drop Protection - band 1=1\nSingleband link above=0.5\n"
                      "Window=2\nBass band linking=4\nMonitor=1\nLink bass band on speech=0.25\n");
    const chain::ChainSettings& live = *f.common->chainSettings;
    const Multiband3Settings& low = live.lowMultiband;
    EXPECT_TRUE(low.enabled);
    EXPECT_EQ(low.bandCount, 2);
    EXPECT_FLOAT_EQ(low.crossoverFrequencies[1], 1500.0f);
    ASSERT_NE(low.commonBands[1], nullptr);
    ASSERT_NE(low.commonBands[0], nullptr);
    ASSERT_NE(low.compressor2Bands[0], nullptr);
    ASSERT_NE(low.compressor2Bands[1], nullptr);
    EXPECT_FLOAT_EQ(low.commonBands[1]->releaseTimeScale, 1312.5f);
    EXPECT_FLOAT_EQ(low.commonBands[0]->releaseTimeScale, 1000.0f);
    EXPECT_FLOAT_EQ(low.compressor2Bands[1]->holdSeconds, 20.0f);
    EXPECT_TRUE(low.compressor2Bands[0]->levelReleaseLimitOn);
    EXPECT_FLOAT_EQ(low.ratioLimitLow[1], 0.5f);
    EXPECT_FLOAT_EQ(live.agcLevels.maxGainDb, 2.0f);
    EXPECT_FLOAT_EQ(low.lowLinkAmount, 4.0f);
    EXPECT_FLOAT_EQ(low.lowLinkVoiceFactor, 0.25f); // how far speech links the bass band
    // Listening to a band never comes from a file.
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(low.monitor[k]) << k;
    EXPECT_EQ(live.agcSelection.type, 2);
    EXPECT_TRUE(live.agcSelection.enabled);
    chain::ChainSwitches sw = deriveChainSwitches({}, live, ChainSwitchInputs{});
    EXPECT_TRUE(sw.useLowMultiband);
    EXPECT_FALSE(sw.useAgc);

    Fixture legacy;
    loadAndPublish(legacy, "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\n");
    const chain::ChainSettings& live1 = *legacy.common->chainSettings;
    EXPECT_FALSE(live1.lowMultiband.enabled);
    EXPECT_EQ(live1.agcSelection.type, 1);
    sw = deriveChainSwitches({}, live1, ChainSwitchInputs{});
    EXPECT_TRUE(sw.useAgc);
    EXPECT_FALSE(sw.useLowMultiband);

    Fixture off;
    loadAndPublish(off, "[Pre Compressor]\nAGC Type=AGC 2\nEnabled=0\n");
    sw = deriveChainSwitches({}, *off.common->chainSettings, ChainSwitchInputs{});
    EXPECT_FALSE(sw.useAgc);
    EXPECT_FALSE(sw.useLowMultiband);
}

} // namespace
