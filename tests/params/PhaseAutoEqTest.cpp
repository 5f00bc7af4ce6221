// Group 6's first stretch (the phase rotator, the phase delay equaliser and
// the nine-band auto EQ): the builder's order against the pages' row lists,
// the elements a fresh instance makes, the band rules as the builder and the
// three passes apply them, the crossover order, what a settings file keeps,
// and the records the publish step hands to the chain.

#include "DefinitionRecorder.h"
#include "engine/ChainSwitchDerivation.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using group6::Fixture;
using group6::clearMarks;
using group6::firstMarked;
using group6::sectionOf;
using group6::slurp;

/// The stretch's ids as the settings, visibility and dependents row lists
/// give them, position by position.
std::vector<int> rowLists() {
    std::vector<int> v = {14110, 11042, 4102,  10231, 10108, 257,   4095,  2455,  10109, 12269,
                          258,   259,   260,   261,   10266, 10253, 10110, 332,   333,   10507,
                          10508, 1894,  4096,  14070, 3016,  3018,  3017,  1895,  11097, 11098,
                          4753,  11114, 13418, 12060, 12276, 4832,  11153, 4755,  4754,  6639,
                          11154, 4913,  4873,  11096, 4757,  11100, 4758,  4759,  4760,  4761,
                          4756,  11250, 14065, 5229,  5062,  6705,  7108,  11101};
    const auto bands = [&v](std::initializer_list<int> bases) {
        for (int b = 0; b < 9; ++b)
            for (int base : bases)
                v.push_back(base + b);
    };
    bands({11115, 11125});
    v.insert(v.end(), {11102, 11103, 12047});
    bands({4772, 4843, 4853, 4863, 8074, 4792});
    v.insert(v.end(), {11104, 13414, 13415, 12053, 12054, 12055, 11105});
    bands({4833, 4782});
    v.insert(v.end(), {13042, 13043});
    bands({7811, 7831, 7821});
    v.insert(v.end(), {11106, 11107, 12045, 12046, 14215, 14216});
    for (int b = 0; b < 9; ++b) {
        v.insert(v.end(), {4762 + b, 13510 + b});
        if (b > 0)
            v.push_back(4802 + b);
        if (b < 8)
            v.push_back(4812 + b);
        v.push_back(4822 + b);
    }
    v.insert(v.end(), {11108, 11109});
    return v;
}

/// The low level boost's and the AGC main page's ids as the settings,
/// visibility and dependents row lists give them (positions 238 to 419).
std::vector<int> boostAndAgcRowLists() {
    std::vector<int> v = {11161, 11162, 4989,  13549, 14067, 14068, 14069, 14120, 4990,  4991,
                          11163, 14434, 11164, 4993,  4992,  5021,  11251, 5253,  6710,  11165,
                          14291, 4994,  4995,  11166, 5000,  5001,  5006,  11167, 12265, 8017,
                          5008,  5009,  5007,  11168, 12268, 12266, 5010,  5011,  5012,  7107,
                          11169, 12267, 5255,  5013,  5014,  5015,  5016,  5017,  5018,
                          // side chain
                          11170, 5020, 11175, 5019, 5058, 11174, 6715};
    for (int k = 0; k < 6; ++k)
        v.insert(v.end(), {5022 + k, 5032 + k, 5042 + k});
    v.insert(v.end(), {5052, 5054, 5056, 5053, 5055, 5057});
    v.insert(v.end(),
             {10212, 11176, 13205, 10134, 4952,  25,    13420, 13421, 13422, 13423, 13424, 13425,
              254,   6641,  26,    4050,  12058, 11140, 14255, 4120,  27,    5319,  13243, 8073,
              8086,  14487, 11439, 6584,  13937, 6585,  6586,  7733,  10613, 2608,  2609,  2610,
              2611,  11493, 11141, 12025, 12019, 12020, 12021, 12022, 14290, 12115, 14256, 7245,
              11142, 4876,  4879,  4880,  4881,  10058, 10635, 10641, 10035, 10036, 10037, 12353,
              12354, 11754, 14449, 11143, 12314, 12313, 7136,  7022,  11144, 4885,  4886,  8018,
              4884,  14253, 12015, 6999,  7000,  7001,  7003,  7004,  11145, 13426, 13427, 276,
              337,   6593,  11481, 14264, 4005,  4006,  7752,  5254,  4887,  4960,  11179, 12125,
              5252,  5061,  6706,  7002,  7111,  8462});
    return v;
}

// The builder's order is the row lists' order, and the walk list the passes
// follow is the builder's; the pages start where the dependents rows say.
TEST(PhaseAutoEq, TheBuilderMakesTheRowListsInOrder) {
    DefinitionRecorder recorder;
    std::int32_t counter = 0;
    ConfigurationDefaults defaults;
    DefinitionContext context(recorder, counter, defaults);
    definePhaseAgcStereo(context);

    std::vector<int> expected = rowLists();
    ASSERT_EQ(expected.size(), 238u);
    const std::vector<int> later = boostAndAgcRowLists();
    ASSERT_EQ(later.size(), 182u);
    expected.insert(expected.end(), later.begin(), later.end());
    const std::vector<int> agc2 = group6::agc2BandPagesRowLists();
    ASSERT_EQ(agc2.size(), 107u);
    expected.insert(expected.end(), agc2.begin(), agc2.end());
    const std::vector<int> general = group6::agcGeneralAndPreRowLists();
    expected.insert(expected.end(), general.begin(), general.end());
    const std::vector<int> legacy = group6::legacyAgcPagesRowLists();
    ASSERT_EQ(legacy.size(), 86u);
    expected.insert(expected.end(), legacy.begin(), legacy.end());
    const std::vector<int> compressor = group6::postAgcCompressorRowLists();
    expected.insert(expected.end(), compressor.begin(), compressor.end());
    const std::vector<int> stereo = group6::stereoPagesRowLists();
    expected.insert(expected.end(), stereo.begin(), stereo.end());
    const std::vector<int> delay = group6::stereoDelayRowLists();
    expected.insert(expected.end(), delay.begin(), delay.end());
    const std::vector<int> reverb = group6::stereoReverbRowLists();
    expected.insert(expected.end(), reverb.begin(), reverb.end());
    const std::vector<int> fake = group6::fakeStereoRowLists();
    expected.insert(expected.end(), fake.begin(), fake.end());
    ASSERT_EQ(recorder.elements.size(), expected.size());
    const auto stretch = phase_pages::stretch();
    ASSERT_EQ(stretch.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(recorder.elements[i].id, expected[i]) << "position " << i;
        EXPECT_EQ(stretch[i].id, expected[i]) << "position " << i;
        EXPECT_EQ(recorder.elements[i].identifier, paramIdentifier(expected[i])) << expected[i];
    }
    const std::pair<int, int> pages[] = {{3, 10231},   {19, 10507},  {28, 11097},  {76, 11102},
                                         {133, 11104}, {158, 13042}, {187, 11106}, {238, 11161},
                                         {287, 11170}, {318, 10212}, {419, 8462},
                                         {420, 12351}, {446, 11494}, {499, 11486}, {526, 11491},
                                         {527, 10213}, {541, 11244}, {551, 10214},
                                         {566, 10215}, {575, 10479}, {609, 10633}, {626, 10217}};
    for (const auto& [position, id] : pages)
        EXPECT_EQ(recorder.elements[position].id, id) << position;
    // Ids a tenth band, a left slope of band 1 or a right slope of band 9 would have.
    for (int never : {4802, 4820, 4771, 13519, 4811, 4821, 4831, 11124, 11134, 4781, 4852, 4862,
                      4872, 8083, 4801, 4842, 4791, 7820, 7830, 7840})
        EXPECT_EQ(recorder.find(never), nullptr) << never;
}

// Registered in the real tree right after group 5, each id at its position,
// and the identifiers other code looks up name these elements.
TEST(PhaseAutoEq, TheStretchIsRegisteredAfterGroupFiveAndItsLookupsResolve) {
    Fixture f;
    const ParSet& set = *f.set;
    int first = 0;
    for (int g = 0; g < 5; ++g)
        first += set.groupLengths[g];
    EXPECT_EQ(set.groupLengths[5], 928);
    EXPECT_EQ(set.orderOf(ID_OPEN_PHASE_EFFECTS), first);
    EXPECT_EQ(set.orderOf(ID_NCME_GRAPH), first + 237);
    for (int i = 0; i < 238; ++i) {
        const Param* p = set.ordered()[static_cast<std::size_t>(first + i)];
        EXPECT_EQ(set.param(p->id), p) << p->id;
        EXPECT_EQ(set.orderOf(p->id), first + i) << p->id;
    }
    for (const char* identifier :
         {"ID_SUBLEVEL_PHASEROTATION", "ID_SUBLEVEL_PHEQ", "ID_SUBLEVEL_NCME",
          "ID_SUBLEVEL_NCME_LEVELS", "ID_SUBLEVEL_NCME_SOUND", "ID_SUBLEVEL_NCME_BANDS",
          "PARAM_NCME_Bands", "PARAM_NCME_Freq_band0", "LOCK_NCME_BANDS"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + 238) << identifier << " at " << at;
    }
    // Named by the page scopes, created by no builder.
    for (const char* identifier : {"ID_SUBLEVEL_PHASEROTATION_DETAILS", "ID_SUBLEVEL_NCME_BANDCOUPLING",
                                   "ID_SUBLEVEL_NCME_DETECTION"})
        EXPECT_EQ(set.paramNamed(identifier), nullptr) << identifier;
}

// An element registered again under an id of the stretch joins the tree
// only: the first stays the one the id names, at its own position.
TEST(PhaseAutoEq, ASecondElementWithAnIdOfTheStretchIsInTheTreeOnly) {
    ParSet set(nullptr, nullptr);
    Param* first = set.param(ID_NCME_GRAPH);
    ASSERT_NE(first, nullptr);
    const int position = set.orderOf(ID_NCME_GRAPH);
    auto* again = new PHr(nullptr, set.textBuffer(), ID_NCME_GRAPH, set.namesScratch);
    int counter = set.size();
    set.registerParam(again, counter);
    EXPECT_EQ(counter, static_cast<int>(set.ordered().size()));
    EXPECT_EQ(set.ordered().back(), again);
    EXPECT_EQ(set.param(ID_NCME_GRAPH), first);
    EXPECT_EQ(set.orderOf(ID_NCME_GRAPH), position);
}

// Defaults come from the fresh instance's records; texts, codes and the
// start states the builder derives.
TEST(PhaseAutoEq, FreshElementsCarryTheInstancesDefaultsAndTheirTexts) {
    Fixture f;
    const ProcessingSettings& s = *f.common->processingSettings;
    struct Row {
        int id;
        double value;
    };
    const Row rows[] = {
        {PARAM_AllPhase_Enabled, 1},
        {PARAM_PhaseRotator_Enabled, static_cast<double>(s.phaseRotation.enabled)},
        {PARAM_PhaseRotator_EARLY, 1},
        {PARAM_PhaseRotator_StartFreq, 700},
        {PARAM_PhaseRotator_Smoothness, 0.98f},
        {PARAM_PhaseRotation_Impulse_History_LookBack, 128},
        {PARAM_PhaseRotation_Impulse_History_LookAhead, 32},
        {PARAM_PhaseEqualizer_lookahead_slope, 0.5},
        {PARAM_NCME_Bands, 5},
        {PARAM_NCME_ReleaseMultiplier, 1000},
        {PARAM_NCME_rms_size, 20},
        {PARAM_NCME_wavessquared, 1},
        {PARAM_NCME_threshold_band0, 33140},
        {PARAM_NCME_threshold_band4, 8520},
        {PARAM_NCME_minimum_level_band0, -1.5},
        {PARAM_NCME_maximum_level_band8, 8},
        {PARAM_NCME_gate_threshold_hard_band3, 0.016f},
        {PARAM_NCME_gate_target_max_speed_db_per_second_band3, 0.5},
        {PARAM_NCME_gate_recovery_max_speed_db_per_second_band3, 1},
        {PARAM_NCME_Freq_band0, 68},
        {PARAM_NCME_Freq_band4, 10000},
        {PARAM_NCME_steepness_right_band0, 12},
        {PARAM_NCME_wavessquaredvalue_band2, 0.7f},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), static_cast<float>(r.value)) << r.id;

    auto text = [&](int id) { return std::string(f.param(id)->getViewText(0, 0)); };
    EXPECT_NE(text(PARAM_PhaseRotator_Smoothness).find("98.0%"), std::string::npos)
        << text(PARAM_PhaseRotator_Smoothness);
    f.put(PARAM_NCME_channel_linking_band0, 32);
    EXPECT_NE(text(PARAM_NCME_channel_linking_band0).find("none"), std::string::npos);
    f.put(PARAM_NCME_gate_threshold_hard_band0, 0.015625);
    EXPECT_NE(text(PARAM_NCME_gate_threshold_hard_band0).find("off"), std::string::npos);
    EXPECT_EQ(paramText(f.param(PARAM_NCME_Label_band0)), "68 Hz");
    EXPECT_EQ(paramText(f.param(PARAM_NCME_Label_band4)), "10000 Hz");
    f.put(PARAM_NCME_Freq_band0, 99.6);
    f.put(PARAM_NCME_Freq_band1, 1234.4);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(PARAM_NCME_Label_band0)), "100 Hz");
    EXPECT_EQ(paramText(f.param(PARAM_NCME_Label_band1)), "1234 Hz");

    // The left slope names the band below, the right one the band above.
    EXPECT_STREQ(f.param(PARAM_NCME_steepness_left_band1)->definitionNames.names[0],
                 "Slope from {1}|%.0f dB/oct");
    EXPECT_STREQ(f.param(PARAM_NCME_steepness_right_band0)->definitionNames.names[0],
                 "Slope to {2}|%.0f dB/oct");
    EXPECT_STREQ(f.param(PARAM_NCME_voice_effect_band8)->definitionNames.names[0],
                 "Reduce Auto EQ band 9 for speech by|%.0f %%");
    EXPECT_STREQ(f.param(PARAM_NCME_Freq_band0)->getShortCode1(), "NCMFrq01");
    EXPECT_STREQ(f.param(PARAM_NCME_threshold_band0)->getShortCode1(), "NCMTh 1");
    EXPECT_STREQ(f.param(PARAM_NCME_voice_effect_band8)->getShortCode1(), "NCMEVo09");
    EXPECT_STREQ(f.param(PARAM_NCME_gate_threshold_hard_band0)->getShortCode1(), "NCGStp1");

    // The testing option is off the page; the sound header has two columns
    // while the set is first built.
    EXPECT_FALSE(f.param(PARAM_PhaseEqualizer_force_traditional_method)->visible);
    EXPECT_FALSE(f.param(PARAM_PhaseEqualizer_force_traditional_method)->listed);
    EXPECT_EQ(dynamic_cast<PHr*>(f.param(ID_NCME_SOUND))->span, 2);
    EXPECT_EQ(f.param(PARAM_phaseequalizer_peq)->webBoxWidth, 300);
    EXPECT_TRUE(f.param(ID_NCME_GRAPH)->bypassAffected);
}

// One table over band counts and the flat band tops switch: the builder and
// each pass show exactly the band controls the count allows, and every
// band's value still reaches the settings.
TEST(PhaseAutoEq, BandCountsShowTheSameControlsInTheBuilderAndEveryPass) {
    enum class Flat { On, Off, Unavailable };
    struct Case {
        int n;
        Flat flat;
    };
    const Case cases[] = {{0, Flat::On}, {1, Flat::On},  {3, Flat::On},          {4, Flat::Off},
                          {9, Flat::On}, {9, Flat::Off}, {4, Flat::Unavailable}, {1, Flat::Unavailable}};
    for (const Case& c : cases) {
        Fixture f([&](ProcessingSettings& s) {
            s.peMultiband.bandCount = c.n;
            s.peMultiband.flatResponse = c.flat != Flat::Off;
            for (int b = 0; b < 9; ++b)
                s.peMultiband.maxBoostDb[b] = 10.0f + b; // max boost, hidden bands included
        });
        if (c.flat == Flat::Unavailable)
            f.param(PARAM_NCME_wavessquared)->setAvailable(false);
        const bool tops = c.flat == Flat::On;
        const std::string name = "n " + std::to_string(c.n) + " flat " + std::to_string(int(c.flat));
        auto expectBands = [&](const char* stage) {
            for (int b = 0; b < 9; ++b) {
                const bool inUse = b < c.n;
                for (int id : {ID_NCME_OutBar_band0 + b, PARAM_NCME_monitor_band0 + b,
                               PARAM_NCME_threshold_band0 + b, PARAM_NCME_amplification_out_band0 + b,
                               PARAM_NCME_channel_linking_band0 + b,
                               PARAM_NCME_gate_recovery_max_speed_db_per_second_band0 + b,
                               PARAM_NCME_Freq_band0 + b, PARAM_NCME_Label_band0 + b})
                    EXPECT_EQ(f.visible(id), inUse) << name << " " << stage << " " << id;
                if (b > 0) {
                    EXPECT_EQ(f.visible(PARAM_NCME_steepness_left_band1 + b - 1), inUse)
                        << name << " " << stage << " left " << b;
                }
                if (b < 8) {
                    EXPECT_EQ(f.visible(PARAM_NCME_steepness_right_band0 + b), b < c.n - 1)
                        << name << " " << stage << " right " << b;
                }
                // The builder sees the switch available: it is made unavailable afterwards.
                const bool flatShown = c.flat == Flat::Unavailable && std::strcmp(stage, "builder") == 0
                                           ? inUse
                                           : inUse && tops;
                EXPECT_EQ(f.visible(PARAM_NCME_wavessquaredvalue_band0 + b), flatShown)
                    << name << " " << stage << " flat top " << b;
            }
            EXPECT_EQ(f.visible(ID_NCME_GRAPH), c.n > 1) << name << " " << stage;
            EXPECT_EQ(f.visible(PARAM_NCME_flat_frequency_response_new), c.flat == Flat::Off)
                << name << " " << stage;
        };
        auto scramble = [&] {
            for (int b = 0; b < 9; ++b)
                for (int id : {ID_NCME_OutBar_band0 + b, PARAM_NCME_threshold_band0 + b,
                               PARAM_NCME_Freq_band0 + b, PARAM_NCME_wavessquaredvalue_band0 + b})
                    f.param(id)->setVisibleFlag(b % 2 == 0);
            f.param(ID_NCME_GRAPH)->setVisibleFlag(c.n <= 1);
        };
        expectBands("builder");
        applyLevelVisibilityPass(*f.set);
        expectBands("visibility");
        scramble();
        paramsToModel(*f.set, *f.common);
        expectBands("to settings");
        scramble();
        updateDependents(*f.set, *f.common);
        expectBands("dependents");

        const Multiband3Settings& eq = f.common->processingSettings->peMultiband;
        EXPECT_EQ(eq.bandCount, c.n) << name;
        for (int b = 0; b < 9; ++b)
            EXPECT_FLOAT_EQ(eq.maxBoostDb[b], 10.0f + b) << name << " band " << b;
    }
}

// A changed crossover is kept between its neighbours at the next dependents
// pass; an unchanged one is never corrected; the last band in use has no
// upper neighbour.
TEST(PhaseAutoEq, AChangedCrossoverIsKeptBetweenItsNeighbours) {
    struct Case {
        const char* name;
        int bands;
        int band;      ///< the crossover the operator sets (0-based)
        double value;
        double expected;
    };
    // Defaults: 68, 350, 1410, 4530, 10000, 12000, ...
    const Case cases[] = {
        {"below the band below", 5, 2, 200, 350},
        {"above the band above", 5, 2, 6000, 4530},
        {"between its neighbours", 5, 2, 2000, 2000},
        {"last band in use, above", 3, 2, 6000, 6000},
        {"last band in use, below", 3, 2, 100, 350},
        {"first band, above", 5, 0, 500, 350},
    };
    for (const Case& c : cases) {
        Fixture f([&](ProcessingSettings& s) { s.peMultiband.bandCount = c.bands; });
        updateDependents(*f.set, *f.common); // takes the start-up changes
        // Band 4 out of order, but not changed since a pass last looked: it stays.
        f.put(PARAM_NCME_Freq_band4, 100);
        f.param(PARAM_NCME_Freq_band4)->takeChanged(kChangeMarkView);
        f.param(PARAM_NCME_Freq_band4)->stateChanged[kChangeMarkView] = 0;
        f.put(PARAM_NCME_Freq_band0 + c.band, c.value);
        updateDependents(*f.set, *f.common);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_NCME_Freq_band0 + c.band)),
                        static_cast<float>(c.expected))
            << c.name;
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_NCME_Freq_band4)), 100.0f) << c.name;
        // The correction is not a change the next pass acts on.
        EXPECT_FALSE(f.param(PARAM_NCME_Freq_band0 + c.band)->takeChanged(kChangeMarkView)) << c.name;
    }
}

// A second run of any pass over unchanged parameters changes nothing, with
// band-mix factors, deprecated switches and hidden bands in play.
TEST(PhaseAutoEq, ASecondRunOfAnyPassRaisesNoFlagAndQueuesNothing) {
    Fixture f([](ProcessingSettings& s) { s.peMultiband.bandCount = 3; });
    f.common->mainChain->peMultiband->display.bandDisplayReference[1].set(1.5f);
    f.put(PARAM_NCME_no_symmetry, 1);
    const std::pair<const char*, std::function<void()>> passes[] = {
        {"to settings", [&] { paramsToModel(*f.set, *f.common); }},
        {"dependents", [&] { updateDependents(*f.set, *f.common); }},
        {"visibility", [&] { applyLevelVisibilityPass(*f.set); }},
    };
    const int first = f.set->orderOf(ID_OPEN_PHASE_EFFECTS);
    const int last = f.set->orderOf(ID_NCME_GRAPH);
    for (const auto& [name, pass] : passes) {
        pass();
        clearMarks(*f.set, first, last);
        pass();
        EXPECT_EQ(firstMarked(*f.set, first, last), "") << name;
    }
    // The factor the block published is shown, never written back.
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(f.param(PARAM_NCME_amplification_out_band1))->unitFactor, 1.5f);
    EXPECT_FLOAT_EQ(f.common->mainChain->peMultiband->display.bandDisplayReference[1].get(), 1.5f);
}

// Deprecated switches hide at their factory default unless deprecated
// settings are shown; two of them go back to it when they become unavailable.
TEST(PhaseAutoEq, DeprecatedSwitchesHideAtDefaultAndResetWhenUnavailable) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    Param* early = f.param(PARAM_PhaseRotator_EARLY);
    Param* legacy = f.param(PARAM_NCME_no_symmetry);
    EXPECT_FALSE(early->isShownByRule());
    EXPECT_FALSE(legacy->isShownByRule());
    f.put(PARAM_NCME_no_symmetry, 1);
    updateDependents(*f.set, *f.common);
    EXPECT_TRUE(legacy->isShownByRule());
    f.put(PARAM_Force_show_deprecated_settings, 1);
    paramsToModel(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    EXPECT_TRUE(early->isShownByRule());

    struct Reset {
        int id;
        double set;
        double after; ///< once unavailable
    };
    const Reset resets[] = {{PARAM_PhaseRotator_EARLY, 0, 1},
                            {PARAM_PhaseRotator_EARLY, 1, 1},
                            {PARAM_NCME_rms_size, 0, 20},
                            {PARAM_NCME_rms_size, 10, 10},
                            {PARAM_AllPhase_Enabled, 0, 0}}; // its trigger is its default: nothing armed
    for (const Reset& r : resets) {
        Fixture g;
        g.put(r.id, r.set);
        g.param(r.id)->setAvailable(false);
        g.param(r.id)->resetWhenUnavailable();
        EXPECT_EQ(g.value(r.id), r.after) << r.id << " at " << r.set;
    }
}

// The to-settings and dependents passes run after every edit: over the
// stretch they allocate nothing (the frequency labels included).
TEST(PhaseAutoEq, TheStretchsPassesAllocateNothing) {
    Fixture f([](ProcessingSettings& s) { s.peMultiband.bandCount = 4; });
    paramsToModel(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    const std::size_t start = static_cast<std::size_t>(f.set->orderOf(ID_OPEN_PHASE_EFFECTS));
    auto cursorAt = [&] {
        ParamCursor cursor(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
        cursor.skip(start);
        return cursor;
    };
    f.put(PARAM_NCME_Freq_band2, 1500); // a label to rewrite and a crossover to check
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  ParamCursor cursor = cursorAt();
                  paramsToModelPhaseAgcStereo(*f.set, *f.common, cursor);
              }),
              0u);
    EXPECT_EQ(paramText(f.param(PARAM_NCME_Label_band2)), "1500 Hz");
    f.put(PARAM_NCME_Freq_band2, 100);
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  ParamCursor cursor = cursorAt();
                  updateDependentsPhaseAgcStereo(*f.set, *f.common, cursor);
              }),
              0u);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_NCME_Freq_band2)), 350.0f);
}

// The three sections load, save back under their keys and reload; what no
// file holds stays out and a file cannot change it.
TEST(PhaseAutoEq, TheThreeSectionsRoundTripAndKeepTheirFileFlags) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
        int id;
        double value;
    };
    const Value values[] = {
        {"Phase Rotator", "Enabled", "1", PARAM_PhaseRotator_Enabled, 1},
        {"Phase Rotator", "Number of rotations", "2.5", PARAM_PhaseRotator_Rotations, 2.5},
        {"Phase Rotator", "Low latency look ahead samples", "40",
         PARAM_PhaseRotation_Impulse_History_LookAhead, 40},
        {"Phase Equalizer", "Enabled", "1", PARAM_phaseequalizer_on, 1},
        {"Phase Equalizer", "Lookahead", "1.5", PARAM_PhaseEqualizer_lookahead_quality, 1.5},
        {"Spectrum Correction", "Enabled", "1", PARAM_NCME_on, 1},
        {"Spectrum Correction", "Number of bands", "4", PARAM_NCME_Bands, 4},
        {"Spectrum Correction", "Relative target band 9", "16384", PARAM_NCME_threshold_band8, 16384},
        {"Spectrum Correction", "Reduce on speech band 1", "0.25", PARAM_NCME_voice_effect_band0, 0.25},
        {"Spectrum Correction", "Silence maximum move to target speed band 3", "2",
         PARAM_NCME_gate_target_max_speed_db_per_second_band2, 2},
        {"Spectrum Correction", "Center frequency band 2", "400", PARAM_NCME_Freq_band1, 400},
        {"Spectrum Correction", "Steepness left band 9", "20", PARAM_NCME_steepness_left_band8, 20},
    };
    Fixture f;
    const std::string file = f.home.file("phase.qks");
    {
        std::ofstream out(file);
        const char* last = "";
        for (const Value& v : values) {
            if (std::strcmp(last, v.section) != 0)
                out << "[" << v.section << "]\n";
            last = v.section;
            out << v.key << "=" << v.text << "\n";
        }
        out << "[Phase Rotator]\nAll Phase effects Enabled=0\nHear=1\n"
               "[Phase Equalizer]\nSlow FIR (testing)=1\nHear=1\n"
               "[Spectrum Correction]\nMonitor=1\nFlat frequency response=0.5\n"
               "Flat band tops - Protect weird shapes=0\nHide median=1\nHear=1\n=3\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
    const std::pair<int, double> untouched[] = {
        {PARAM_AllPhase_Enabled, 1}, {PARAM_phaseRotator_hear, 0},
        {PARAM_PhaseEqualizer_force_traditional_method, 0}, {PARAM_NCME_monitor_band0, 0},
        {PARAM_NCME_flat_frequency_response, 0}, {PARAM_NCME_protect_weird_shapes, 1},
        {PARAM_NCME_HIDEMEDIAN, 0}, {PARAM_NCME_Hear, 0},
        {LOCK_NCME_BANDS, 5}}; // the lock of the fresh five bands
    for (const auto& [id, v] : untouched)
        EXPECT_EQ(f.value(id), v) << id;

    paramsToModel(*f.set, *f.common); // LOCK_NCME_BANDS is never saved once the pass ran
    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    for (const Value& v : values)
        EXPECT_NE(sectionOf(text, v.section).find(std::string("\n") + v.key + "="), std::string::npos)
            << v.section << ": " << v.key;
    for (const char* section : {"Phase Rotator", "Phase Equalizer", "Spectrum Correction"})
        for (const char* never : {"\nAll Phase effects Enabled=", "\nSlow FIR (testing)=", "\nMonitor=",
                                  "\nFlat frequency response=", "\nFlat band tops - Protect weird shapes=",
                                  "\nHide median=", "\nHear=", "\n="})
            EXPECT_EQ(sectionOf(text, section).find(never), std::string::npos) << section << never;
    // Nine per-band keys, 1 to 9.
    const std::string eq = sectionOf(text, "Spectrum Correction");
    for (int n = 1; n <= 9; ++n)
        EXPECT_NE(eq.find("\nFlat band tops value band " + std::to_string(n) + "="), std::string::npos) << n;
    EXPECT_EQ(eq.find("\nFlat band tops value band 10="), std::string::npos);

    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(v.id)), static_cast<float>(v.value)) << v.key;
}

// A band's "ITU-BS.1770" switch turns on the whole loudness weighting of
// the band's detector (both stages), and comes back from that switch.
TEST(PhaseAutoEq, ABandsLoudnessWeightingSwitchTakesBothStages) {
    Fixture f([](ProcessingSettings& s) { s.peMultiband.bandCount = 4; });
    CompressorCommonSettings* band = f.staged().peMultiband.commonBands[2];
    ASSERT_NE(band, nullptr);
    f.put(PARAM_NCME_itu1770_bass_band2, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(band->weightingFlagA, 1);
    EXPECT_EQ(band->weightingFlagB, 0);
    EXPECT_EQ(band->weightingFlagC, 0);

    band->weightingFlagA = 0;
    band->weightingFlagC = 1; // the low stage alone is not this switch
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_NCME_itu1770_bass_band2), 0);
}

// What the to-settings pass writes reaches the chain only through the
// publish step, and the chain's switches follow it.
TEST(PhaseAutoEq, ThePublishedRecordsDriveTheChainSwitches) {
    Fixture f;
    f.put(PARAM_PhaseRotator_Enabled, 1);
    f.put(PARAM_PhaseRotator_EARLY, 0);
    f.put(PARAM_phaseequalizer_on, 1);
    f.put(PARAM_NCME_on, 1);
    f.put(PARAM_NCME_Bands, 4);
    f.put(PARAM_ALL_HIDEMEDIAN, 1);
    f.put(PARAM_NCME_Freq_band3, 5000);
    f.put(PARAM_NCME_amplification_out_band2, 1.5);
    f.put(PARAM_PhaseRotation_Impulse_History_LookBack, 200);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->chainSettings->peMultiband.enabled); // not published yet
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    const chain::ChainSettings& live = *f.common->chainSettings;
    EXPECT_TRUE(live.peMultiband.enabled);
    EXPECT_EQ(live.peMultiband.bandCount, 4);
    EXPECT_TRUE(live.peMultiband.hideMedian);
    EXPECT_FLOAT_EQ(live.peMultiband.crossoverFrequencies[3], 5000.0f);
    ASSERT_NE(live.peMultiband.commonBands[2], nullptr);
    EXPECT_FLOAT_EQ(live.peMultiband.commonBands[2]->outputTrimA, 1.5f);
    EXPECT_EQ(live.phaseRotation.enabled, 1);
    EXPECT_EQ(live.phaseRotationIir.lookBack, 200);
    EXPECT_EQ(live.phaseEqualizer.enabled, 1);

    // Solo listening goes through the hear record both ways: the switch sets
    // its flag, and the flag the exclusive selection leaves shows back.
    const std::pair<int, int> hears[] = {
        {PARAM_phaseRotator_hear, 17}, {PARAM_phaseEqualizer_hear, 18}, {PARAM_NCME_Hear, 19}};
    for (const auto& [id, flag] : hears) {
        f.put(id, 1);
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.common->processingSettings->hear.flags[flag], 1) << id;
        f.common->processingSettings->hear.flags[flag] = 0;
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(id), 0) << id;
    }

    struct Case {
        int order;
        bool allPhase;
        bool iir, early, late, equalizer;
    };
    const Case cases[] = {{10, true, true, false, false, true},
                          {12, true, false, false, true, true},
                          {12, false, false, false, false, false}};
    for (const Case& c : cases) {
        f.put(PARAM_AllPhase_Enabled, c.allPhase);
        paramsToModel(*f.set, *f.common);
        ChainSwitchInputs in;
        in.fftOrder = c.order;
        in.allPhase = f.common->allPhaseOn.load();
        in.phaseRotationEarly = f.common->phaseRotatorEarly.load();
        const chain::ChainSwitches sw = deriveChainSwitches({}, live, in);
        EXPECT_EQ(sw.usePhaseRotationIir, c.iir) << c.order << c.allPhase;
        EXPECT_EQ(sw.usePhaseRotationEarly, c.early) << c.order << c.allPhase;
        EXPECT_EQ(sw.useFinalPhaseRotation, c.late) << c.order << c.allPhase;
        EXPECT_EQ(sw.usePhaseEqualizer, c.equalizer) << c.order << c.allPhase;
        EXPECT_TRUE(sw.usePeMultiband);
    }
}

} // namespace
