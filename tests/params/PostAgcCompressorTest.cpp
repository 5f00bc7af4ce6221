// Group 6's post-AGC compressor page and its side chain: the elements in tree
// order, what the AGC type, the compressor type and the detection type show
// in the builder and every pass, the speeds shown against the attack,
// release and aggressiveness, the dynamic speeds' texts redrawn once by
// whichever pass takes an edit, the end texts, what a settings file keeps,
// and the records the publish step hands to the compressor.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/PostAgcCompressorDefinitions.h"
#include "params/options/OptionTables.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "support/InstanceFeed.h"

#include "DistinctValues.h"
#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using paramtest::valueFor;

using group6::clearMarks;
using group6::firstMarked;
using group6::Fixture;
using group6::rulePasses;
using group6::sectionOf;
using group6::slurp;

const std::vector<int> kRowList = group6::postAgcCompressorRowLists();

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

int firstOfPage(const ParSet& set) {
    return set.orderOf(ID_SUBLEVEL_SINGLEBAND1);
}

// ---- Expected states ----------------------------------------------------------------------

/// Shown and visible with the legacy AGC (type 1).
const std::set<int> kLegacy = {10452, 10506, 1885,  13944, 10455, 13945, 1262,  1267,  10844, 1265,
                               10845, 1268,  3715,  10846, 1264,  10847, 1266,  10848, 1532,  1270,
                               1271,  1531,  11148, 1263,  1269,  10459, 10458, 1274};
/// Shown and visible with the legacy AGC and the analog compressor (type 2).
const std::set<int> kNew = {4651, 3710, 3786, 3711, 7106, 3714, 4557, 3716, 3787, 3717, 3720, 3722,
                            11813, 6932, 4147, 3724, 3725, 6594, 4125, 4891, 4020, 4602,
                            // with a fresh instance's levels: the attack limit is available,
                            // the gate level shows a number
                            3712, 3713, 8019, 3721};
/// Shown and visible with the legacy AGC and the digital compressor.
const std::set<int> kOld = {2456, 2505,  2701, 1533, 2457,  2493, 2716, 1877, 10490,
                            1808, 10457, 1272, 1273, 10624, 2613, 2614, 2615, 2616};
/// Only their page-tree state follows the digital compressor; they are
/// visible while available.
const std::set<int> kOldShown = {1809, 1854, 1850, 1851};
/// Hidden with a fresh instance's speeds: the release limit is unlimited
/// and the dynamic adjustment off.
const std::set<int> kHiddenAtStart = {3718, 3719, 6994, 6995, 7023, 7024};

struct Expected {
    bool shown;
    bool visible;
};

/// What element `id` shows with AGC type `agc`, compressor type `type` and
/// detection type `x`; false in `known` for the elements this table leaves
/// alone (the type with its deprecated rule).
Expected expected(int id, int agc, int type, int x, bool& known) {
    const bool legacy = agc == 1;
    const bool isNew = legacy && type == 2;
    const bool old = legacy && type != 2;
    known = true;
    if (kLegacy.count(id))
        return {legacy, legacy};
    if (kNew.count(id))
        return {isNew, isNew};
    if (kOld.count(id))
        return {old, old};
    if (kOldShown.count(id))
        return {old, true};
    if (kHiddenAtStart.count(id))
        return {false, false};
    switch (id) {
    case 10454:
        return {true, legacy};
    case 2733:
        return {false, false};
    case 3723:
        return {isNew && x != 0 && x != 10, isNew && x != 0 && x != 10};
    case 5230:
        return {isNew && (x == 9 || x == 10), isNew && (x == 9 || x == 10)};
    case 4624:
        return {isNew && x == 5, isNew && x == 5};
    case 4961:
        return {legacy && x == 5, legacy && x == 5};
    case 3709:
        known = false;
        return {};
    default:
        // Switches, the eight "More ..." headers, the meters, the ratio
        // header and the side-chain curve keep their states.
        return {true, true};
    }
}

void expectStates(Fixture& f, int agc, int type, int x, const std::string& stage) {
    const std::string name = stage + " AGC " + std::to_string(agc) + " type " +
                             std::to_string(type) + " detection " + std::to_string(x);
    for (int id : kRowList) {
        bool known = false;
        const Expected e = expected(id, agc, type, x, known);
        if (!known)
            continue;
        EXPECT_EQ(f.shown(id), e.shown) << name << ": " << id;
        EXPECT_EQ(f.visible(id), e.visible) << name << ": " << id;
    }
    // The detection labels follow the compressor type.
    EXPECT_EQ(dynamic_cast<PEnum*>(f.param(PARAM_Singleband1_DetectionType))->options,
              detectionTypeOptionsFor(type))
        << name;
}

// ---- Tests ---------------------------------------------------------------------------------

// The page's 104 elements follow the legacy AGC's pages in the row lists'
// order, and the identifiers other code looks up resolve inside the group.
TEST(PostAgcCompressor, ElementsInTreeOrderAndLookedUpIdentifiers) {
    Fixture f;
    const ParSet& set = *f.set;
    const int first = firstOfPage(set);
    ASSERT_GE(first, 0);
    ASSERT_EQ(kRowList.size(), 104u);
    std::vector<int> ids;
    for (std::size_t i = 0; i < kRowList.size(); ++i)
        ids.push_back(set.ordered()[static_cast<std::size_t>(first) + i]->id);
    EXPECT_EQ(ids, kRowList);

    int group = 0;
    for (int g = 0; g < 5; ++g)
        group += set.groupLengths[g];
    for (const char* identifier :
         {"ID_SUBLEVEL_SINGLEBAND1", "ID_SUBLEVEL_SINGLEBAND1_SIDECHAIN", "PARAM_Singleband1_on",
          "PARAM_Singleband1_hear", "ID_Singleband1_OutBar", "ID_Singleband1_OutBar2"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= group && at < group + set.groupLengths[5]) << identifier;
    }
}

// The AGC type, the compressor type and the detection type decide what shows,
// alike in the builder and in each pass; a second run of a pass over
// unchanged settings marks nothing.
TEST(PostAgcCompressor, TypesAndDetectionPickWhatShowsInTheBuilderAndEveryPass) {
    for (int agc : {1, 2})
        for (int type : {1, 2})
            for (int x : {0, 5, 9, 10}) {
                Fixture built([&](ProcessingSettings& s) {
                    s.agcSelection.type = agc;
                    s.agcCompressorCommon.i1 = type;
                    s.agcCompressorCommon.mode = x;
                });
                expectStates(built, agc, type, x, "builder");
                auto passes = rulePasses();
                // From the records: the types come back from them.
                passes.emplace_back("from settings", [&](Fixture& f) {
                    f.staged().agcSelection.type = agc;
                    f.staged().agcCompressorCommon.i1 = type;
                    f.staged().agcCompressorCommon.mode = x;
                    modelToParams(*f.set, *f.common);
                });
                for (const auto& [name, pass] : passes) {
                    Fixture f;
                    f.put(PARAM_Agc_Type12, agc);
                    f.put(PARAM_Singleband1_Type12, type);
                    f.put(PARAM_Singleband1_DetectionType, x);
                    pass(f);
                    expectStates(f, agc, type, x, name);
                    const int first = firstOfPage(*f.set);
                    const int last = first + static_cast<int>(kRowList.size()) - 1;
                    clearMarks(*f.set, first, last);
                    pass(f);
                    EXPECT_EQ(firstMarked(*f.set, first, last), "") << name;
                }
            }
}

// The rows that refine a setting show with the analog compressor only while
// that setting is in use: the exceed rows while the maximum attack speed is
// available and the maximum release speed shows a number, the gate speeds
// while either gate level does, the dynamic rows while the adjustment does.
TEST(PostAgcCompressor, RefiningRowsFollowTheSettingsTheyRefineInEveryPass) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> set;
        std::vector<int> rows;
        bool shown;
    };
    const Case cases[] = {
        {"attack limit unavailable",
         [](Fixture& f) { f.param(PARAM_Singleband1A_attackSpeedThreshold)->available = false; },
         {3712, 3713},
         false},
        {"release limit 10 dB/s", [](Fixture& f) { f.put(3716, 10); }, {3718, 3719}, true},
        {"both gates off",
         [](Fixture& f) { f.put(PARAM_Singleband1_gate, 0.3); },
         {8019, 3721},
         false},
        {"gate stop on, gate level off",
         [](Fixture& f) {
             f.put(PARAM_Singleband1_gate, 0.3);
             f.put(PARAM_Singleband1A_gate_threshold_hard, 100);
         },
         {8019, 3721},
         true},
        {"dynamic adjustment 2",
         [](Fixture& f) { f.put(6932, 2); },
         {6994, 6995, 7023, 7024},
         true},
    };
    for (const Case& c : cases)
        for (const auto& [name, pass] : rulePasses()) {
            Fixture f;
            f.put(PARAM_Agc_Type12, 1);
            f.put(PARAM_Singleband1_Type12, 2);
            c.set(f);
            pass(f);
            for (int id : c.rows) {
                EXPECT_EQ(f.shown(id), c.shown) << c.name << ", " << name << ": " << id;
                EXPECT_EQ(f.visible(id), c.shown) << c.name << ", " << name << ": " << id;
            }
        }
}

// A type change exchanges the detection labels at the next pass, keeping
// the value and the key the file holds.
TEST(PostAgcCompressor, DetectionLabelsFollowTheCompressorTypeAndFilesHoldTheKey) {
    for (const auto& [name, pass] : rulePasses()) {
        Fixture f;
        f.put(PARAM_Agc_Type12, 1);
        f.put(PARAM_Singleband1_DetectionType, 4);
        for (int type : {1, 2, 1}) {
            f.put(PARAM_Singleband1_Type12, type);
            pass(f);
            EXPECT_EQ(f.value(PARAM_Singleband1_DetectionType), 4) << name;
            EXPECT_TRUE(contains(f.text(PARAM_Singleband1_DetectionType),
                                 type == 2 ? "  Averaging (deprecated, compatibility)"
                                           : "RMS         (Averaging in Analog mode)"))
                << name << " " << f.text(PARAM_Singleband1_DetectionType);
        }
    }
    Fixture f;
    f.put(PARAM_Singleband1_DetectionType, 4);
    f.put(PARAM_Singleband1_Type12, 1);
    const std::string saved = f.home.file("detection.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string page = sectionOf(slurp(saved), "Post Agc Compressor");
    EXPECT_TRUE(contains(page, "\nDetection type=RMS (improved)\n")) << page;
    EXPECT_TRUE(contains(page, "\nCompressor Type=Old\n")) << page;
}

// The display factors: the attack a quarter, the maximum speeds against
// their times, the release and its hold against the aggressiveness (at
// least 0.01: 0 and NaN take the floor), in the builder and every pass.
TEST(PostAgcCompressor, DisplayFactorsFollowTheSpeedsAndTheAggressiveness) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double aggressiveness, attack;
        float release, hold, attackLimit;
    };
    const Case cases[] = {{1, 4, 0.4f, 1, 1875},
                          {2, 4, 0.2f, 0.5f, 1875},
                          {0, 0, 40, 100, 2500000},
                          {nan, nan, 40, 100, 2500000},
                          {0.005, 0.001, 40, 100, 2500000}};
    for (const Case& c : cases) {
        Fixture f([&](ProcessingSettings& s) {
            s.agcCompressorCommon.timeDivisor = static_cast<float>(c.aggressiveness);
            s.agcCompressorCommon.attackTimeScale = static_cast<float>(c.attack);
        });
        const std::string name = "aggressiveness " + std::to_string(c.aggressiveness) + " attack " +
                                 std::to_string(c.attack);
        for (const char* stage : {"builder", "to settings", "visibility", "dependents"}) {
            if (std::string(stage) == "to settings")
                paramsToModel(*f.set, *f.common);
            else if (std::string(stage) == "visibility")
                applyLevelVisibilityPass(*f.set);
            else if (std::string(stage) == "dependents")
                updateDependents(*f.set, *f.common);
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1_downspeed), 0.25f) << name << " " << stage;
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1_upspeed), c.release) << name << " " << stage;
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1_brake), c.hold) << name << " " << stage;
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1A_attackSpeedThreshold), c.attackLimit)
                << name << " " << stage;
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1A_releaseSpeedThreshold), 25.2f)
                << name << " " << stage;
            // The shapes follow the compressor's compensation, 1 until it
            // publishes one.
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1A_attackResistance), 1.0f) << stage;
            EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband1A_releaseResistance), 1.0f) << stage;
        }
    }
}

// The relative dynamic speeds show what they make of the attack and release
// times; an attack edit alone redraws both once, whichever pass sees it first.
TEST(PostAgcCompressor, DynamicSpeedTextsAndTheirRedrawAfterASpeedEdit) {
    {
        Fixture f;
        f.put(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change, 2);
        f.put(PARAM_Singleband1_downspeed, 4);
        f.put(PARAM_Singleband1_upspeed, 50);
        f.put(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast, 1);
        f.put(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow, 1);
        EXPECT_TRUE(
            contains(f.param(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast)
                         ->getViewText(0, 1),
                     "x2.00 (1.00x: 0.5 ms, 10.0 ms)"));
        EXPECT_TRUE(
            contains(f.param(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow)
                         ->getViewText(0, 1),
                     "/2.00 (1.00/: 2.0 ms, 40.0 ms)"));
    }
    const int texts[] = {PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast,
                         PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow};
    {
        // The builder took the speeds' construction marks: it redraws both.
        Fixture f;
        for (int id : texts)
            EXPECT_TRUE(f.param(id)->valueChanged[0] && f.param(id)->valueChanged[29]) << id;
    }
    auto passes = rulePasses();
    passes.emplace_back("availability",
                        [](Fixture& f) { updateAvailability(*f.set, *f.common); });
    for (std::size_t firstPass = 0; firstPass < passes.size(); ++firstPass) {
        Fixture f;
        // Twice: the availability rules that read a later element's flag
        // settle in the second run.
        for (int run = 0; run < 2; ++run)
            for (const auto& [name, pass] : passes)
                pass(f);
        const int first = firstOfPage(*f.set);
        const int last = first + static_cast<int>(kRowList.size()) - 1;
        clearMarks(*f.set, first, last);
        f.put(PARAM_Singleband1_downspeed, 20);
        clearMarks(*f.set, f.set->orderOf(PARAM_Singleband1_downspeed) + 1, last);
        passes[firstPass].second(f);
        for (int id : texts) {
            EXPECT_TRUE(f.param(id)->valueChanged[0] && f.param(id)->valueChanged[29])
                << passes[firstPass].first << " " << id;
        }
        clearMarks(*f.set, first, last);
        for (std::size_t other = 0; other < passes.size(); ++other)
            if (other != firstPass)
                passes[other].second(f);
        EXPECT_EQ(firstMarked(*f.set, first, last), "") << passes[firstPass].first;
    }
}

// The end texts at a fresh instance's values and at the ends, and a value
// between them shown through its unit scale.
TEST(PostAgcCompressor, EndTexts) {
    Fixture f;
    struct Case {
        int id;
        double value; // NaN: the fresh instance's
        const char* text;
    };
    const double fresh = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {PARAM_Singleband1A_threshold_stop, fresh, "off"},
        {PARAM_Singleband1A_threshold_stop, 131072, "off"},
        {PARAM_Singleband1A_threshold_stop, 32768, "99.3 dB"},
        {PARAM_Singleband1A_attackSpeedThreshold, fresh, "unlimited"},
        {PARAM_Singleband1A_attackSpeedThreshold, 48.99996, "unlimited"},
        {PARAM_Singleband1A_releaseSpeedThreshold, fresh, "unlimited"},
        {PARAM_Singleband1_clip, fresh, "off"},
        {PARAM_Singleband1_clip, 2050000, "off"},
        {PARAM_Singleband1A_gate_threshold_hard, fresh, "off"},
        {PARAM_Singleband1_gate, fresh, "-36.1 dB"},
        {PARAM_Singleband1_gate, 0.3, "off"},
        {PARAM_Singleband1_ratio, 1000, "INF"},
        {PARAM_Singleband1A_ratio_max, 1000, "INF"},
        {PARAM_Singleband1A_channel_linking, fresh, "none"},
        {PARAM_Singleband1A_window, fresh, "off"},
        {PARAM_Singleband1A_peak_mode_attack_speedup, 0, "off"},
        {PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change, fresh, "off"},
        {PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast, 0, "none"},
        {PARAM_Singleband1A_peak_mode, fresh, "off"},
    };
    for (const Case& c : cases) {
        if (!std::isnan(c.value))
            f.put(c.id, c.value);
        EXPECT_TRUE(contains(f.text(c.id), c.text)) << c.id << ": " << f.text(c.id);
    }
    // A number just inside the speed limit's end.
    f.put(PARAM_Singleband1A_attackSpeedThreshold, 48.9);
    EXPECT_FALSE(contains(f.text(PARAM_Singleband1A_attackSpeedThreshold), "unlimited"));
}

// Starts outside their ranges survive a save and a reload; the attack key
// keeps its doubled percent sign; the compatibility switch and the solo
// switch never reach the file.
TEST(PostAgcCompressor, SaveAndReload) {
    Fixture f;
    EXPECT_EQ(f.value(PARAM_Singleband1_downspeed), 4);
    EXPECT_EQ(f.value(PARAM_Singleband1A_channel_linking), 99);
    f.put(PARAM_Singleband1_hear, 1);
    f.put(PARAM_Singleband1_ratio, 7);
    f.put(PARAM_Singleband1_Type12, 1);
    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string page = sectionOf(slurp(saved), "Post Agc Compressor");
    for (const char* line : {"\nAttack (time to drop 86%% in ms)=4\n", "\nChannel linking=99\n",
                             "\nRatio=7\n", "\nCompressor Type=Old\n"})
        EXPECT_TRUE(contains(page, line)) << line << page;
    for (const char* never : {"Attack compatibility mode", "\nHear="})
        EXPECT_FALSE(contains(page, never)) << never;

    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(again.value(PARAM_Singleband1_downspeed), 4);
    EXPECT_EQ(again.value(PARAM_Singleband1A_channel_linking), 99);
    EXPECT_EQ(again.value(PARAM_Singleband1_ratio), 7);
    EXPECT_EQ(again.value(PARAM_Singleband1_Type12), 1);
    EXPECT_EQ(again.value(PARAM_Singleband1_hear), 0);
}

// Every saved setting of the page given a value of its own reaches the
// records (pass D) and comes back from them (pass C) over other values, and
// a fresh instance's records hold every start value of the page. The records
// survive the round trip: a second pass D and C give the same values again.
TEST(PostAgcCompressor, SavedSettingsComeBackFromTheRecordsAndSurviveARoundTrip) {
    Fixture f;
    f.put(PARAM_Agc_Type12, 1);
    std::vector<const DefinitionRow*> saved;
    for (const DefinitionRow& row : post_agc::rows())
        if ((row.kind == ElementKind::Bool || row.kind == ElementKind::Enum ||
             row.kind == ElementKind::Int || row.kind == ElementKind::Float ||
             row.kind == ElementKind::FloatRev) &&
            !(row.flags & kNotSaved))
            saved.push_back(&row);
    ASSERT_GT(saved.size(), 70u);
    const int n = static_cast<int>(saved.size());
    {
        // A fresh instance's records hold what the page starts with.
        Fixture fresh;
        std::vector<double> before;
        for (const DefinitionRow* row : saved)
            before.push_back(fresh.value(row->id));
        modelToParams(*fresh.set, *fresh.common);
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(fresh.value(saved[k]->id), before[k]) << saved[k]->identifier;
    }
    const auto give = [&](double shift) {
        std::vector<double> values;
        for (int k = 0; k < n; ++k) {
            Param* p = f.param(saved[k]->id);
            f.put(saved[k]->id, valueFor(*saved[k], p, k, n, shift));
            values.push_back(f.value(saved[k]->id)); // as the setter took it
        }
        return values;
    };
    const std::vector<double> own = give(0.0);
    paramsToModel(*f.set, *f.common);
    for (int round = 0; round < 2; ++round) {
        const std::vector<double> other = give(0.4);
        modelToParams(*f.set, *f.common);
        for (int k = 0; k < n; ++k) {
            const int id = saved[k]->id;
            ASSERT_NE(own[k], other[k]) << id;
            EXPECT_EQ(f.value(id), own[k]) << saved[k]->identifier;
        }
        paramsToModel(*f.set, *f.common);
    }
}

// Pass C gives the side-chain curves back from their records: the post-AGC
// compressor's and the reverb equaliser's drawn points.
TEST(PostAgcCompressor, DrawnCurvesComeBackFromTheirRecords) {
    for (int id : {PARAM_Singleband1_peq, PARAM_reverb_equalizer_peq}) {
        Fixture f;
        auto* curve = dynamic_cast<PPeq*>(f.param(id));
        ASSERT_NE(curve, nullptr) << id;
        curve->setPoint(5, 3.5f, true, false);
        paramsToModel(*f.set, *f.common);
        curve->setPoint(5, -2.0f, true, false);
        curve->valueChanged.fill(0);
        modelToParams(*f.set, *f.common);
        EXPECT_FLOAT_EQ(curve->getValueAt(5), 3.5f) << id;
        EXPECT_TRUE(curve->valueChanged[0] && curve->valueChanged[29]) << id;
        curve->valueChanged.fill(0);
        modelToParams(*f.set, *f.common); // unchanged: no mark
        EXPECT_FALSE(curve->valueChanged[0]) << id;
    }
}

// The publish step's records: the shared controls reach both generations'
// copies, each generation's own settings its record, the side-chain curve
// both detectors; the type picks the generation that runs.
TEST(PostAgcCompressor, SettingsReachTheCompressorRecords) {
    Fixture f;
    f.put(PARAM_Singleband1_on, 1);
    f.put(PARAM_Singleband1_Type12, 1);
    f.put(PARAM_Singleband1_ratio, 10);
    f.put(PARAM_Singleband1_downspeed, 20);
    f.put(PARAM_Singleband1_gate, 1024);
    f.put(PARAM_Singleband1_attack_gamma, 2);
    f.put(PARAM_Singleband1A_attackSpeedThreshold, 12);
    f.put(PARAM_Singleband1A_channel_linking, 6);
    f.put(PARAM_Singleband1_PEAK_bass_pow, 5);
    f.put(PARAM_Singleband1_hear, 1);
    f.put(PARAM_Singleband1A_limit_before_compress, 0);
    f.put(PARAM_Singleband1A_attackResistance, 7);
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = f.staged();
    for (const CompressorCommonSettings* k : {&s.agcCompressorCommon, &s.agcCompressor2Common}) {
        EXPECT_FALSE(k->saturatingDetector);
        EXPECT_TRUE(k->enabled);
        EXPECT_EQ(k->i1, 1);
        EXPECT_FLOAT_EQ(k->ratio, 10);
        EXPECT_FLOAT_EQ(k->attackTimeScale, 20);
        EXPECT_FLOAT_EQ(k->gateTop, 1024);
    }
    EXPECT_FLOAT_EQ(s.agcCompressor.attackGamma, 2);
    EXPECT_EQ(s.agcCompressor.peakBassPow, 5);
    EXPECT_FLOAT_EQ(s.agcCompressor2.attackLimitDb, 12);
    EXPECT_FLOAT_EQ(s.agcCompressor2.linkToleranceDb, 6);
    EXPECT_FLOAT_EQ(s.agcCompressor2.attackWeight, 7);
    EXPECT_EQ(s.hear.flags[25], 1);
}

// The second generation's own settings of the page reach the fields of their
// meaning; the maximum ratio switches the curve to the knee law only while it
// stands above the ratio, whichever of the two changes.
TEST(PostAgcCompressor, TheAnalogCompressorsOwnSettingsReachItsRecord) {
    Fixture f;
    const ProcessingSettings& s = f.staged();
    const Compressor2Settings& c = s.agcCompressor2;
    EXPECT_TRUE(c.ratioByLevel);
    const struct {
        int id;
        double value;
        std::function<double()> field;
    } cases[] = {
        {PARAM_Singleband1A_attackResistance_AutoFix, 0, [&] { return c.attackShapeOn; }},
        {PARAM_Singleband1A_releaseResistance_AutoFix, 0, [&] { return c.attackCapOn; }},
        {PARAM_Singleband1A_attackSpeedLetThrough, 0.75, [&] { return c.attackLimitTermSetting; }},
        {PARAM_Singleband1A_attack_oil_temperature_rise_speed, 0.5,
         [&] { return c.detectorScaleSetting; }},
        {PARAM_Singleband1A_releaseSpeedLetThrough, 0.25,
         [&] { return c.releaseBoostGainSetting; }},
        {PARAM_Singleband1A_release_oil_temperature_rise_speed, 0.125,
         [&] { return c.releaseBoostSmoothingSetting; }},
        {PARAM_Singleband1A_max_gate_speed, 0, [&] { return c.lookaheadGateOff; }},
        {PARAM_Singleband1A_feedback_pow2, 1, [&] { return c.altCurve; }},
        {PARAM_Singleband1A_ratio_max_at, 6, [&] { return c.kneeDb; }},
        {PARAM_Singleband1A_ratio_max, 8, [&] { return c.secondRatioValue; }},
    };
    f.put(PARAM_Singleband1_ratio, 4);
    for (const auto& k : cases)
        f.put(k.id, k.value);
    paramsToModel(*f.set, *f.common);
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(k.field(), k.value) << k.id;
    EXPECT_FALSE(c.ratioByLevel) << "maximum 8 over ratio 4";
    f.put(PARAM_Singleband1_ratio, 8);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(c.ratioByLevel) << "maximum 8 at ratio 8";
    f.put(PARAM_Singleband1_ratio, 2);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(c.ratioByLevel) << "maximum 8 over ratio 2";
    f.put(PARAM_Singleband1A_ratio_max, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(c.ratioByLevel) << "maximum 1 under ratio 2";
}

// Through the instance, the compressor on a tone half a second loud, half a
// second quiet: the attack and release shapes, exponential release, limiter
// type, window and limit before compressing reach the compressor of the type
// and change what comes out, each against the same run at the setting's start
// value: its level by at least a least change, and the difference of the two
// outputs stands above a least level (limit before compressing only moves
// the gain a little while the limit level is near the compressed level).
TEST(PostAgcCompressor, BoundSettingsChangeTheCompressorsSound) {
    constexpr float kRate = 48000.0f;
    constexpr int kFrames = 4 * 48000;
    constexpr float kAmplitude = 16384.0f;
    struct Case {
        const char* name;
        int type, id;
        double value, limit, ratio, attack, leastChangeDb, leastDifferenceDb;
        /// What the setting acts on, set in both runs (id 0: nothing).
        std::pair<int, double> with = {0, 0.0}, also = {0, 0.0};
    };
    // The output's last second, with the case's setting changed or not.
    const auto output = [&](const Case& c, bool changed) {
        Fixture f;
        f.put(PARAM_Singleband1_clip, c.limit);
        f.put(PARAM_Agc_Type12, 1);
        f.put(PARAM_Singleband1_on, 1);
        f.put(PARAM_Singleband1_Type12, c.type);
        f.put(PARAM_Singleband1_ratio, c.ratio);
        f.put(PARAM_Singleband1_threshold, 0.125);
        f.put(PARAM_Singleband1_downspeed, c.attack);
        for (const auto& [id, value] : {c.with, c.also})
            if (id != 0)
                f.put(id, value);
        if (changed)
            f.put(c.id, c.value);
        paramsToModel(*f.set, *f.common);
        f.common->applyInstanceSettings();
        std::vector<float> left(kFrames), right;
        for (int i = 0; i < kFrames; ++i)
            left[i] = kAmplitude * static_cast<float>(
                                       std::sin(2.0 * M_PI * 1000.0 * i / kRate) *
                                       (i / 24000 % 2 == 0 ? 1.0 : 0.25)); // 0.5 s loud, 0.5 s quiet
        right = left;
        testsupport::feedStereo(*f.common, left, right, true, kRate);
        return std::vector<float>(left.end() - 48000, left.end());
    };
    // The level of x (less `minus`) against the loud tone's.
    const auto levelDb = [&](const std::vector<float>& x, const std::vector<float>* minus) {
        double sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = double(x[i]) - (minus != nullptr ? (*minus)[i] : 0.0f);
            sum += d * d;
        }
        return 20.0 * std::log10(std::sqrt(sum / x.size()) / (kAmplitude / std::sqrt(2.0)));
    };
    // The limiter settings with a limit level well below the tone; the attack
    // shape with a slow attack, whose speed it shapes.
    const Case cases[] = {
        {"attack shape", 2, PARAM_Singleband1A_attackResistance, 50, 2050000, 20, 200, 1, -40},
        {"attack shape", 2, PARAM_Singleband1A_attackResistance, 0.25, 2050000, 20, 200, 0.3, -40},
        {"release shape", 2, PARAM_Singleband1A_releaseResistance, 50, 2050000, 20, 4, 0.2, -60},
        {"exponential release", 2, PARAM_Singleband1A_nonlinearRelease, 1, 2050000, 20, 4, 0.05,
         -60},
        {"limiter type", 2, PARAM_Singleband1A_legacy_limiter, 0, 5000, 20, 4, 1, -60},
        {"limiter type", 2, PARAM_Singleband1A_legacy_limiter, 2, 5000, 20, 4, 1, -60},
        {"window", 2, PARAM_Singleband1A_window, 4, 2050000, 20, 4, 0.5, -60},
        {"limit before compressing", 2, PARAM_Singleband1A_limit_before_compress, 0, 8192, 20, 4,
         0.02, -50},
        {"limit before compressing", 1, PARAM_Singleband1A_limit_before_compress, 0, 2000, 4, 200,
         0.02, -55},
        // The second generation's own: the shapes' automatic fixes, the
        // exceed amounts and rises under their speed limits, the gate speed
        // following the RMS window of an RMS detection with a gate, feedback
        // squared and the maximum ratio with its depth.
        {"attack shape fix", 2, PARAM_Singleband1A_attackResistance_AutoFix, 0, 2050000, 20, 200,
         0.01, -60},
        {"release shape fix", 2, PARAM_Singleband1A_releaseResistance_AutoFix, 0, 2050000, 20, 200,
         0.01, -60},
        {"attack exceed", 2, PARAM_Singleband1A_attackSpeedLetThrough, 1, 2050000, 20, 4, 0.01,
         -60, {PARAM_Singleband1A_attackSpeedThreshold, 1}},
        {"attack exceed rise", 2, PARAM_Singleband1A_attack_oil_temperature_rise_speed, 1, 2050000,
         20, 4, 0.01, -60, {PARAM_Singleband1A_attackSpeedThreshold, 1},
         {PARAM_Singleband1A_attackSpeedLetThrough, 1}},
        {"release exceed", 2, PARAM_Singleband1A_releaseSpeedLetThrough, 1, 2050000, 20, 4, 0.01,
         -60, {PARAM_Singleband1A_releaseSpeedThreshold, 1}},
        {"release exceed rise", 2, PARAM_Singleband1A_release_oil_temperature_rise_speed, 0.001,
         2050000, 20, 4, 0.01, -55, {PARAM_Singleband1A_releaseSpeedThreshold, 1},
         {PARAM_Singleband1A_releaseSpeedLetThrough, 1}},
        {"gate speed follows RMS", 2, PARAM_Singleband1A_max_gate_speed, 0, 2050000, 20, 4, 0.01,
         -60, {PARAM_Singleband1A_rms_size, 20}, {PARAM_Singleband1_gate, 8192}},
        {"feedback squared", 2, PARAM_Singleband1A_feedback_pow2, 1, 2050000, 4, 4, 0.01, -60},
        {"maximum ratio", 2, PARAM_Singleband1A_ratio_max, 20, 2050000, 2, 4, 0.01, -60},
        {"maximum ratio depth", 2, PARAM_Singleband1A_ratio_max_at, 2, 2050000, 2, 4, 0.01, -60,
         {PARAM_Singleband1A_ratio_max, 20}},
    };
    for (const Case& c : cases) {
        const std::vector<float> base = output(c, false);
        const std::vector<float> out = output(c, true);
        const double db = levelDb(out, nullptr);
        const double was = levelDb(base, nullptr);
        const double difference = levelDb(out, &base);
        std::printf("type %d, %s %g: %+.3f dB against %+.3f dB, their difference %+.1f dB\n",
                    c.type, c.name, c.value, db, was, difference);
        EXPECT_GT(std::fabs(db - was), c.leastChangeDb)
            << c.type << " " << c.name << " " << c.value;
        EXPECT_GT(difference, c.leastDifferenceDb) << c.type << " " << c.name << " " << c.value;
    }
}

// Through the instance: the settings the passes publish switch on the
// generation the type selects, and a loud tone (-6 dBFS) comes out quieter
// with the compressor on, quieter still with a higher ratio.
TEST(PostAgcCompressor, ThePublishedCompressorLowersALoudToneMoreWithAHigherRatio) {
    constexpr float kRate = 48000.0f;
    constexpr int kFrames = 4 * 48000;
    constexpr float kAmplitude = 16384.0f; // -6 dBFS of the instance's full scale
    const auto outputDb = [&](int type, bool on, double ratio) {
        Fixture f;
        f.put(PARAM_Agc_Type12, 1);
        f.put(PARAM_Singleband1_on, on);
        f.put(PARAM_Singleband1_Type12, type);
        f.put(PARAM_Singleband1_ratio, ratio);
        // 18 dB below the AGC's level reference (full scale while the AGC
        // is off): the tone is 12 dB above it.
        f.put(PARAM_Singleband1_threshold, 0.125);
        paramsToModel(*f.set, *f.common);
        f.common->applyInstanceSettings();
        std::vector<float> left(kFrames), right;
        for (int i = 0; i < kFrames; ++i)
            left[i] = kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate));
        right = left;
        testsupport::feedStereo(*f.common, left, right, true, kRate);
        const auto sw = f.common->mainChain->switches().load();
        EXPECT_EQ(sw.useCompressor, on && type == 1) << type;
        EXPECT_EQ(sw.useCompressor2, on && type == 2) << type;
        double sum = 0.0;
        for (int i = kFrames - 48000; i < kFrames; ++i)
            sum += double(left[i]) * left[i];
        return 20.0 * std::log10(std::sqrt(sum / 48000.0) / (kAmplitude / std::sqrt(2.0)));
    };
    for (int type : {1, 2}) {
        const double off = outputDb(type, false, 2);
        const double low = outputDb(type, true, 2);
        const double high = outputDb(type, true, 20);
        std::printf("type %d: %+.2f dB off, %+.2f dB at ratio 2, %+.2f dB at ratio 20\n", type, off,
                    low, high);
        EXPECT_LT(low, off - 1.0) << type;
        EXPECT_LT(high, low - 1.0) << type;
    }
}

} // namespace
