// Multiband compressor 2's pages: the builder's order against the passes'
// walk, the states every pass gives by band setting, coupling, gate levels
// and compressor 1's type, the display factors, availability, the layout
// lock, and what a settings file and the two settings passes keep.

#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/StatusServices.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/ParamCursor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using eqmbtest::Fixture;
using eqmbtest::slurp;

/// The compressor's ids in walk order, from the row lists the passes walk.
std::vector<int> walkOrder() {
    std::vector<int> v = {10781, 10782, 3182, 4054, 3943, 12155, 12146, 12145, 13956, 13958,
                          10783, 3183,  3184, 11182, 12156, 5064, 6708, 10784, 3185, 3186,
                          3187,  3188,  3191, 11081, 4556, 11705, 6704, 8403, 3192, 3193,
                          10785, 3194,  3195, 3196, 3197, 3812, 13429, 10851, 12147, 3794,
                          3795,  3793,  13960, 10786, 3198, 3199, 3200, 3201, 10787, 3202,
                          3203,  3204,  3205, 3206, 10805, 10788};
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {10806 + b, 10816 + b});
    v.insert(v.end(), {10904, 10905, 13016, 12139, 14270, 14271, 14272, 12140, 14277, 14278,
                       14279, 12141, 12142, 12307, 14235, 12143, 14232, 12144, 14293, 13962,
                       12249, 14244, 14245, 13050, 14286, 14287, 14288, 14262});
    // The second-generation pages: heads, then nine bands of their families.
    v.insert(v.end(), {10789, 10790});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3217 + b, 3227 + b, 7256 + b, 3766 + b, 3237 + b, 3247 + b, 3257 + b});
    v.insert(v.end(), {10791, 10792});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3267 + b, 3277 + b, 7210 + b, 7200 + b, 3776 + b, 3287 + b, 3297 + b,
                           3307 + b, 3317 + b});
    v.insert(v.end(), {11811, 11812});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {6944 + b, 6974 + b, 6984 + b, 7047 + b, 7057 + b});
    v.insert(v.end(), {10843, 10842});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3667 + b, 3677 + b, 8030 + b, 3657 + b});
    v.insert(v.end(), {10793, 10794});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3736 + b, 3327 + b, 5268 + b, 3337 + b, 3387 + b});
    v.insert(v.end(), {10831, 12148, 10832, 12149});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3617 + b, 3607 + b, 3687 + b, 4569 + b, 5339 + b, 7230 + b});
    v.insert(v.end(), {10795, 10796, 14249, 12150});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {4158 + b, 3397 + b, 3357 + b, 6567 + b, 3367 + b, 3377 + b, 3427 + b});
    v.insert(v.end(), {11151, 12251, 12253, 11152, 12152, 12151});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {3407 + b, 7763 + b, 8418 + b, 4136 + b, 4903 + b, 5242 + b, 4636 + b,
                           4972 + b, 4032 + b, 3347 + b, 4614 + b, 7984 + b, 3417 + b});
    return v;
}

/// Where the compressor's first element stands among the recorded ones.
std::size_t firstOf(const DefinitionRecorder& r) {
    for (std::size_t i = 0; i < r.elements.size(); ++i)
        if (r.elements[i].id == ID_SUBLEVEL_MULTIBAND5)
            return i;
    return r.elements.size();
}

// The builder's order is what every pass walks; every setting of the pages
// lives in "Multiband Compressor 5" and no family has a tenth member.
TEST(Multiband2Pages, TheTreeIsTheWalkOrder) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    ASSERT_EQ(expected.size(), 630u);
    const std::size_t first = firstOf(recorder);
    // The compressor ends the group, its band layout pages (184 elements) last.
    ASSERT_EQ(recorder.elements.size(), first + expected.size() + 184);
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, first, expected));
    // The pages where the row lists start them (74 + 28 + 65 + 83 + 47 + 38 +
    // 47 + 58 + 67 + 123).
    for (std::size_t at : {0, 74, 102, 167, 250, 297, 335, 382, 440, 507})
        EXPECT_EQ(recorder.elements[first + at].kind, ElementKind::Page) << at;
    for (std::size_t i = first; i < recorder.elements.size(); ++i) {
        const RecordedElement& e = recorder.elements[i];
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, "Multiband Compressor 5") << e.identifier;
        }
        EXPECT_EQ(e.identifier.find("band9"), std::string::npos) << e.identifier;
    }
}

// The identifiers other code looks up by name exist inside the compressor's
// stretch; tenth family members have ids but no element.
TEST(Multiband2Pages, LookedUpIdentifiersResolve) {
    Fixture f;
    auto [first, end] = f.stretch();
    const int start = f.set->orderOf(ID_SUBLEVEL_MULTIBAND5);
    EXPECT_EQ(f.set->ordered()[static_cast<std::size_t>(end - 1)]->id, kEqualizerMultibandLastId);
    for (const char* name :
         {"ID_SUBLEVEL_MULTIBAND5", "ID_SUBLEVEL_MULTIBAND5_OVERVIEW", "PARAM_multiband5_on",
          "PARAM_Multiband5_Bands", "LOCK_MB5_BANDS", "ID_Multiband5_OutBar_band0",
          "PARAM_Multiband5_symmetric_release_threshold_autopow2",
          "PARAM_multiband5_reset_dontshow"}) {
        const int id = f.set->idOf(name);
        ASSERT_NE(f.set->param(id), nullptr) << name;
        if (std::string(name) != "PARAM_multiband5_reset_dontshow") {
            EXPECT_GE(f.set->orderOf(id), start) << name;
            EXPECT_LT(f.set->orderOf(id), end) << name;
        }
    }
    EXPECT_GE(start, first);
    for (const char* name : {"PARAM_Multiband5_monitor_band9", "ID_Multiband5_OutBar_band9"}) {
        EXPECT_GE(f.set->idOf(name), 0) << name;
        EXPECT_EQ(f.set->paramNamed(name), nullptr) << name;
    }
}

/// The states one case must leave, checked after any pass.
struct States {
    int bands;
    int firstType;
    double coupling;
    double freeze, slowdown;
    double flatTops;
};

void expectStates(Fixture& f, const States& c, const std::string& where) {
    SCOPED_TRACE(where);
    // Nothing of compressor 2 depends on a type but one overview header.
    for (int id : {ID_SUBLEVEL_MULTIBAND5_OVERVIEW, ID_OPEN_Multiband5_SPEEDUP,
                   ID_OPEN_MULTIBAND5_WIDEBAND_GATE, PARAM_Multiband5_gate_threshold_hard,
                   PARAM_Multiband5_band_coupling_only_pull_down,
                   PARAM_Multiband5_flat_frequency_response}) {
        EXPECT_TRUE(f.listed(id)) << id;
        EXPECT_TRUE(f.visible(id)) << id;
    }
    EXPECT_EQ(f.visible(ID_OPEN_MULTIBAND5_MORE_THRESHOLD), c.firstType == 2);
    EXPECT_FALSE(f.visible(PARAM_multiband5_combine_with_previous_filter));
    EXPECT_FALSE(f.listed(PARAM_multiband5_combine_with_previous_filter));
    const bool gate = c.freeze > 0.3 || c.slowdown > 0.3;
    EXPECT_EQ(f.visible(PARAM_Multiband5_gate_speed), gate);
    EXPECT_EQ(f.listed(PARAM_Multiband5_gate_speed), gate);
    for (int id : {PARAM_Multiband5_loosen_lowest, PARAM_Multiband5_loosen_highest})
        EXPECT_EQ(f.visible(id), c.coupling > 0.0) << id;
    EXPECT_EQ(f.visible(PARAM_Multiband5_flat_frequency_response_new), c.flatTops == 0.0);
    // Every second-generation page is offered whatever compressor 1's type.
    for (int id : {ID_SUBLEVEL_MULTIBAND5_ATTACK, ID_SUBLEVEL_MULTIBAND5_GATE,
                   ID_SUBLEVEL_MULTIBAND5_BEHAVIOR, ID_MULTIBAND5_DYNAMIC,
                   ID_SUBLEVEL_MULTIBAND5_RATIO}) {
        EXPECT_TRUE(f.listed(id)) << id;
        EXPECT_TRUE(f.visible(id)) << id;
    }
    for (int b = 0; b < 9; ++b) {
        const bool inUse = b < c.bands;
        for (int base : {ID_Multiband5_OutBar_band0, PARAM_Multiband5_monitor_band0,
                         PARAM_Multiband5_downspeed_band0, PARAM_Multiband5_releaseSpeedThreshold_band0,
                         PARAM_Multiband5_gate_threshold_soft_band0, PARAM_Multiband5_threshold_band0,
                         PARAM_Multiband5_clip_band0, PARAM_Multiband5_DetectionType_band0,
                         PARAM_Multiband5_ratio_band0, PARAM_Multiband5_channel_separation_band0,
                         PARAM_Multiband5_lowpass_filter_start_band0})
            EXPECT_EQ(f.visible(base + b), inUse) << base << " band " << b;
        // A marker and the RMS rows of a peak detection are never shown.
        for (int base : {PARAM_Multiband5_ratio_progressive_UPDATED_band0,
                         PARAM_Multiband5_covfefe_band0, PARAM_Multiband5_rms_allow_fast_s_db_band0})
            EXPECT_FALSE(f.visible(base + b)) << base << " band " << b;
    }
}

// Band setting x compressor 1's type x coupling x gate levels x flat tops:
// every pass leaves the same states, and a further run raises no flag.
TEST(Multiband2Pages, StatesAfterEachPass) {
    const States cases[] = {
        {3, 2, 0.0, 0.3, 0.3, 0}, {9, 1, 0.4, 0.3, 512, 1}, {1, 2, 0.2, 2048, 0.3, 0},
        {5, 1, 0.0, 1024, 4096, 1},
    };
    using Pass = std::function<void(ParSet&, Common&)>;
    const std::pair<const char*, Pass> passes[] = {
        {"parameters to settings", [](ParSet& s, Common& c) { paramsToModel(s, c); }},
        {"settings to parameters", [](ParSet& s, Common& c) { modelToParams(s, c); }},
        {"availability", [](ParSet& s, Common& c) { updateAvailability(s, c); }},
        {"dependents", [](ParSet& s, Common& c) { updateDependents(s, c); }},
    };
    for (const States& c : cases) {
        const auto setUp = [&c](Fixture& f) {
            f.setValue(PARAM_multiband5_on, 1);
            f.setValue(PARAM_Multiband5_Bands, c.bands);
            f.setValue(PARAM_Multiband34_Type12, c.firstType);
            f.setValue(PARAM_Multiband5_band_coupling, c.coupling);
            f.setValue(PARAM_Multiband5_gate_threshold_hard, c.freeze);
            f.setValue(PARAM_Multiband5_gate, c.slowdown);
            f.setValue(PARAM_Multiband5_wavessquared, c.flatTops);
        };
        const std::string name = std::to_string(c.bands) + " bands, compressor 1 of type " +
                                 std::to_string(c.firstType);
        for (const auto& [pass, run] : passes) {
            Fixture f;
            setUp(f);
            // Pass C takes the record's values: let it hold the case's.
            paramsToModel(*f.set, *f.common);
            run(*f.set, *f.common);
            expectStates(f, c, std::string(pass) + ", " + name);
        }
        Fixture f;
        setUp(f);
        f.allPasses();
        f.allPasses();
        f.takeMarks(true);
        f.allPasses();
        EXPECT_EQ(f.takeMarks(true), 0) << name;
        expectStates(f, c, "all passes, " + name);
    }
}

// The time factors and master scales of compressor 2 come from compressor
// 1's one function: Q and A2 floored at 0.01 (NaN too), Q = 1 without the
// quick settings, the band factors at least 0.001.
TEST(Multiband2Pages, TimeFactorsFromOneFunction) {
    struct Case {
        const char* name;
        double q, a, attack, release;
        float masterAttack, masterRelease, bandAttack, bandRelease;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"neutral", 1, 1, 1, 1, 1.0f, 1.0f, 0.25f, 0.4f},
        {"attack multiplier 0.1", 1, 1, 0.1, 1, 1.0f, 1.0f, 0.025f, 0.4f},
        {"Q 2, A2 4", 2, 4, 1, 1, 0.5f, 0.125f, 0.125f, 0.05f},
        {"A2 0 counts 0.01", 1, 0, 1, 1, 1.0f, 100.0f, 0.25f, 40.0f},
        {"NaN", nan, nan, 1, 1, 100.0f, 10000.0f, 25.0f, 4000.0f},
        {"floored", 100, 1, 0.1, 0.1, 0.01f, 0.01f, 0.001f, 0.001f},
    };
    for (const Case& c : cases) {
        const Multiband1Factors f = multiband2Factors(c.q, c.a, c.attack, c.release);
        EXPECT_FLOAT_EQ(f.masterAttack, c.masterAttack) << c.name;
        EXPECT_FLOAT_EQ(f.masterRelease, c.masterRelease) << c.name;
        EXPECT_FLOAT_EQ(f.attack, c.bandAttack) << c.name;
        EXPECT_FLOAT_EQ(f.release, c.bandRelease) << c.name;
    }
    // The passes show them (the quick settings are group 5's).
    Fixture f;
    f.setValue(PARAM_QUICK_Aggressiveness, 2);
    f.setValue(PARAM_QUICK_Density, 1.5);
    f.setValue(PARAM_Multiband5_TotalMultiplier, 4);
    updateDependents(*f.set, *f.common);
    const double q = f.set->param(PARAM_QUICK_Aggressiveness) != nullptr ? 2.0 : 1.0;
    const Multiband1Factors expected = multiband2Factors(q, 4, 1, 1);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband5_AttackMultiplier), expected.masterAttack);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband5_ReleaseMultiplier), expected.masterRelease);
    if (f.set->param(PARAM_QUICK_Density) != nullptr) {
        EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband5_DensityDrive), 1.5f);
    }
}

// The gate slowdown is raised to the freeze level by the builder and by the
// passes; with both "off" it holds the named value.
TEST(Multiband2Pages, TheGateSlowdownStaysAtLeastAtTheFreezeLevel) {
    Fixture f;
    EXPECT_GE(f.value(PARAM_Multiband5_gate), f.value(PARAM_Multiband5_gate_threshold_hard));
    f.setValue(PARAM_Multiband5_gate_threshold_hard, 2048);
    f.setValue(PARAM_Multiband5_gate, 1024);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_gate)), 2048.0f);
    // The setting kept the value copied before the raise; the next pass copies the raised one.
    EXPECT_FLOAT_EQ(f.settings().lateMultiband3.item29[2], 1024.0f);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.settings().lateMultiband3.item29[2], 2048.0f);
    f.setValue(PARAM_Multiband5_gate_threshold_hard, 0.1);
    f.setValue(PARAM_Multiband5_gate, 0.0);
    updateDependents(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_gate)), 0.3f);
    EXPECT_FALSE(f.visible(PARAM_Multiband5_gate_speed));
}

// Off, the compressor leaves only its main header, switch and listen switch
// available; its lock never is; the links need their neighbours.
TEST(Multiband2Pages, AvailabilityFollowsTheSwitchAndTheBands) {
    Fixture f;
    f.common->general.hearAndDifference.store(1);
    f.setValue(PARAM_multiband5_on, 1);
    f.setValue(PARAM_Multiband5_Bands, 3);
    f.setValue(PARAM_Multiband5_band_coupling, 0);
    updateAvailability(*f.set, *f.common);
    EXPECT_TRUE(f.available(PARAM_Multiband5_link_1_0));
    EXPECT_TRUE(f.available(PARAM_Multiband5_link_Nm1_N));
    EXPECT_FALSE(f.available(PARAM_Multiband5_link_2_1));
    EXPECT_FALSE(f.available(PARAM_Multiband5_link_Nm2_Nm1));
    EXPECT_FALSE(f.available(LOCK_MB5_BANDS));
    for (int b = 0; b < 9; ++b) {
        EXPECT_EQ(f.available(ID_Multiband5_OutBar_band0 + b), b < 3) << b;
        EXPECT_EQ(f.available(PARAM_Multiband5_monitor_band0 + b), b < 3) << b;
    }
    EXPECT_FALSE(f.available(PARAM_Multiband5_band_coupling_only_pull_down));
    f.setValue(PARAM_Multiband5_band_coupling, 0.5);
    updateAvailability(*f.set, *f.common);
    EXPECT_TRUE(f.available(PARAM_Multiband5_band_coupling_only_pull_down));
    EXPECT_TRUE(f.visible(PARAM_Multiband5_loosen_lowest));

    f.setValue(PARAM_multiband5_on, 0);
    updateAvailability(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    auto [first, end] = f.stretch();
    (void)first;
    for (int i = f.set->orderOf(ID_SUBLEVEL_MULTIBAND5) + 1; i < end; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        // Pages have no availability rule; the progressive markers are always available.
        const int marker = p->id - PARAM_Multiband5_ratio_progressive_UPDATED_band0;
        const bool kept = p->id == ID_MULTIBAND5_MAIN || p->id == PARAM_multiband5_on ||
                          p->id == PARAM_multiband5_Hear || p->type == 14 ||
                          (marker >= 0 && marker < 9);
        EXPECT_EQ(p->available, kept) << p->id;
    }
}

// A band's plain feedback share gives way to its squared feedback, in both
// compressors alike; the other bands keep theirs.
TEST(Multiband2Pages, SquaredFeedbackTakesThePlainFeedbackAway) {
    struct Case {
        const char* what;
        int squared, plain;
    };
    const Case cases[] = {
        {"compressor 1", PARAM_Multiband4_feedback_pow2_band0, PARAM_Multiband3_feedback_band0},
        {"compressor 2", PARAM_Multiband5_feedback_pow2_band0, PARAM_Multiband5_feedback_band0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setValue(PARAM_multiband3_on, 1);
        f.setValue(PARAM_Multiband34_Type12, 2);
        f.setValue(PARAM_Multiband3_Bands, 4);
        f.setValue(PARAM_multiband5_on, 1);
        f.setValue(PARAM_Multiband5_Bands, 4);
        for (int b = 0; b < 9; ++b)
            f.setValue(c.squared + b, b == 1);
        updateAvailability(*f.set, *f.common);
        for (int b = 0; b < 9; ++b) {
            EXPECT_EQ(f.available(c.plain + b), b < 4 && b != 1) << c.what << ", band " << b;
            EXPECT_EQ(f.visible(c.plain + b), b < 4) << c.what << ", band " << b;
        }
        f.setValue(c.squared + 1, 0);
        updateAvailability(*f.set, *f.common);
        EXPECT_TRUE(f.available(c.plain + 1)) << c.what;
    }
}

// The lock mirrors the band setting up to nine from one function, the layout
// locks and pass C alike; a band-count change from a control warns first.
TEST(Multiband2Pages, TheLockAndTheBandCountWarning) {
    struct Case {
        double bands;
        int lock;
    };
    for (const Case& c : {Case{4, 4}, Case{12, 9}, Case{0, 0}, Case{std::nan(""), 0}})
        EXPECT_EQ(multiband2BandLock(c.bands), c.lock) << c.bands;
    Fixture f;
    f.setValue(PARAM_Multiband5_Bands, 4);
    updateLayoutLocks(*f.set);
    EXPECT_EQ(f.value(LOCK_MB5_BANDS), 4);
    f.settings().lateMultiband3.bandCount = 6;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_Multiband5_Bands), 6);
    EXPECT_EQ(f.value(LOCK_MB5_BANDS), 6);
    updateAvailability(*f.set, *f.common);
    auto* bands = dynamic_cast<PEnum*>(f.param(PARAM_Multiband5_Bands));
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands->popupId,
              f.set->param(PARAM_WARNING_MB5BANDS) != nullptr ? PARAM_WARNING_MB5BANDS : -1);
}

// A settings file reaches the late multiband's record and the main chain
// after the publish step and saves back under "Multiband Compressor 5"; the
// combine switch is never taken from a file or written, hear, monitors, the
// lock and the old flat response never reach one.
TEST(Multiband2Pages, SettingsReachTheLateMultibandAndSaveBack) {
    Fixture f;
    ASSERT_TRUE(
        f.load("[Multiband Compressor 5]\nEnabled=1\nNumber of bands=3\nDrive=2\n"
               "Gate level=2048\nRelease Gate Stop=1024\nBand coupling=0.5\n"
               "MB pre-emphasis=50\nHear=1\nCombine with previous filter=1\nHide median=1\n"));
    EXPECT_EQ(f.value(PARAM_multiband5_on), 1);
    EXPECT_EQ(f.value(PARAM_Multiband5_Bands), 3);
    EXPECT_EQ(f.value(PARAM_multiband5_Hear), 0);
    EXPECT_EQ(f.value(PARAM_multiband5_combine_with_previous_filter), 0);
    EXPECT_EQ(f.value(PARAM_MULTIBAND5_HIDEMEDIAN), 0);

    paramsToModel(*f.set, *f.common);
    const Multiband3Settings& staged = f.settings().lateMultiband3;
    EXPECT_TRUE(staged.enabled);
    EXPECT_EQ(staged.bandCount, 3);
    EXPECT_FLOAT_EQ(staged.curveScale, 2.0f);
    EXPECT_FLOAT_EQ(staged.couplingDecay, 0.5f);
    EXPECT_FLOAT_EQ(staged.emphasisAmount, 50.0f);
    ASSERT_TRUE(f.latch());
    const chain::ChainSettings& live = *f.common->mainChain->settings;
    EXPECT_TRUE(live.lateMultiband3.enabled);
    EXPECT_EQ(live.lateMultiband3.bandCount, 3);

    f.setValue(PARAM_multiband5_Hear, 1);
    f.setValue(PARAM_Multiband5_monitor_band0, 1);
    std::string text;
    ASSERT_TRUE(f.save(text));
    const std::string mine = eqmbtest::sectionOf(text, "[Multiband Compressor 5]");
    ASSERT_FALSE(mine.empty());
    for (const char* key : {"\nEnabled=", "\nNumber of bands=", "\nGate level=", "\nDrive=",
                            "\nBand coupling=", "\nFlat band tops="})
        EXPECT_NE(mine.find(key), std::string::npos) << key;
    for (const char* never : {"\nHear=", "\nMonitor=", "\nHide median=", "\nFlat frequency response=",
                              "\nCombine with previous filter=", "\n="})
        EXPECT_EQ(mine.find(never), std::string::npos) << never;

    Fixture again;
    ASSERT_TRUE(again.load(text));
    for (int id : {PARAM_multiband5_on, PARAM_Multiband5_Bands, PARAM_Multiband5_Drive,
                   PARAM_Multiband5_gate, PARAM_Multiband5_band_coupling,
                   PARAM_Multiband5_Preemphasis})
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(id)), static_cast<float>(f.value(id))) << id;
}

// Pass C takes every bound setting from the record: a distinct value given
// to each survives C and then D; an unchanged record changes nothing.
TEST(Multiband2Pages, SettingsToParametersAndBack) {
    Fixture f;
    f.allPasses();
    f.takeMarks();
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.takeMarks(), 0) << "an unchanged record marks nothing";

    Multiband3Settings& s = f.settings().lateMultiband3;
    s.enabled = true;
    s.bandCount = 7;
    s.drive = 1.25f;
    s.curveScale = 3.0f;
    s.amplification = 0.5f;
    s.emphasisAmount = 25.0f;
    s.emphasisLimit = 15000.0f;
    s.curveSharpening = 0.75f;
    s.item29[0] = 7.0f;
    s.item29[1] = 512.0f;
    s.item29[2] = 1024.0f;
    s.couplingDecay = 0.3f;
    s.onlyPullDown = true;
    s.loosenLowest = 0.2f;
    s.loosenHighest = 0.4f;
    s.lowLinkAmount = 0.1f;
    s.lowLink2Amount = 0.2f;
    s.highLink2Amount = 0.3f;
    s.highLinkAmount = 0.4f;
    s.monitor[4] = true;
    modelToParams(*f.set, *f.common);
    EXPECT_GT(f.takeMarks(), 0);
    const std::pair<int, double> expected[] = {
        {PARAM_multiband5_on, 1},         {PARAM_Multiband5_Bands, 7},
        {PARAM_Multiband5_DensityDrive, 1.25}, {PARAM_Multiband5_Drive, 3},
        {PARAM_Multiband5_Amplification, 0.5}, {PARAM_Multiband5_Preemphasis, 25},
        {PARAM_Multiband5_Preemphasis_upto, 15000}, {PARAM_Multiband5_flat_frequency_response_new, 0.75},
        {PARAM_Multiband5_gate_speed, 7}, {PARAM_Multiband5_gate_threshold_hard, 512},
        {PARAM_Multiband5_gate, 1024}, {PARAM_Multiband5_band_coupling, 0.3},
        {PARAM_Multiband5_band_coupling_only_pull_down, 1}, {PARAM_Multiband5_loosen_lowest, 0.2},
        {PARAM_Multiband5_loosen_highest, 0.4}, {PARAM_Multiband5_link_1_0, 0.1},
        {PARAM_Multiband5_link_2_1, 0.2}, {PARAM_Multiband5_link_Nm2_Nm1, 0.3},
        {PARAM_Multiband5_link_Nm1_N, 0.4}, {PARAM_Multiband5_monitor_band4, 1},
    };
    for (const auto& [id, v] : expected)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(id)), static_cast<float>(v)) << id;
    // Back through D into a fresh record: the same values.
    Fixture g;
    for (const auto& [id, v] : expected)
        g.setValue(id, f.value(id));
    paramsToModel(*g.set, *g.common);
    const Multiband3Settings& t = g.settings().lateMultiband3;
    EXPECT_EQ(t.bandCount, 7);
    EXPECT_FLOAT_EQ(t.drive, 1.25f);
    EXPECT_FLOAT_EQ(t.item29[1], 512.0f);
    EXPECT_FLOAT_EQ(t.highLinkAmount, 0.4f);
    EXPECT_TRUE(t.onlyPullDown);
    EXPECT_TRUE(t.monitor[4]);
}

// Pass C brings the compressor's settings back before its walk reads them:
// one pass over a record with another band count shows its band rows by
// the record's count, on the main page and on the band pages.
TEST(Multiband2Pages, SettingsToParametersReadsTheRecordsBandCount) {
    for (int n : {1, 4, 9}) {
        Fixture f;
        f.allPasses();
        f.settings().lateMultiband3.enabled = true;
        f.settings().lateMultiband3.bandCount = n;
        modelToParams(*f.set, *f.common);
        ASSERT_EQ(f.value(PARAM_Multiband5_Bands), n);
        for (int b = 0; b < kMultiband2Bands; ++b)
            for (int base : {+ID_Multiband5_OutBar_band0, +PARAM_Multiband5_monitor_band0,
                             +PARAM_Multiband5_DetectionType_band0, +PARAM_Multiband5_Freq_band0})
                EXPECT_EQ(f.visible(base + b), b < n)
                    << paramIdentifier(base + b) << ", " << n << " bands";
    }
}

// Compressor 2's band rows that one band in use decides for all: the
// exceed rows follow a limited speed, the peak modes and their header an RMS
// detection type, the gate speeds a gate level in use; bands not in use
// count for nothing. Each case holds after every pass.
TEST(Multiband2Pages, WhatOneBandInUseDecidesForAll) {
    struct Case {
        const char* name;
        int bands;
        int limitedBand;    ///< a band with its release speed limited (-1: none)
        int rmsBand;        ///< a band with detection type 1 (-1: all peak 0 / 10)
        int gateBand;       ///< a band with a freeze level in use (-1: none)
    };
    const Case cases[] = {
        {"nothing in use", 3, -1, -1, -1},
        {"band 2 limited", 3, 1, -1, -1},
        {"limited beyond the bands in use", 3, 5, 7, 8},
        {"an RMS band and a gate", 4, -1, 3, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setValue(PARAM_multiband5_on, 1);
        f.setValue(PARAM_Multiband5_Bands, c.bands);
        for (int b = 0; b < 9; ++b) {
            f.setValue(PARAM_Multiband5_attackSpeedThreshold_band0 + b, 49);
            f.setValue(PARAM_Multiband5_releaseSpeedThreshold_band0 + b, b == c.limitedBand ? 10 : 49);
            f.setValue(PARAM_Multiband5_DetectionType_band0 + b, b == c.rmsBand ? 1 : (b % 2) * 10);
            f.setValue(PARAM_Multiband5_gate_threshold_hard_band0 + b, b == c.gateBand ? 1024 : 0.3);
            f.setValue(PARAM_Multiband5_gate_threshold_soft_band0 + b, 0.3);
        }
        const bool limited = c.limitedBand >= 0 && c.limitedBand < c.bands;
        const bool rms = c.rmsBand >= 0 && c.rmsBand < c.bands;
        const bool gate = c.gateBand >= 0 && c.gateBand < c.bands;
        for (int round = 0; round < 2; ++round) {
            f.allPasses();
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            for (int b = 0; b < 9; ++b) {
                const bool inUse = b < c.bands;
                EXPECT_EQ(f.visible(PARAM_Multiband5_releaseSpeedLetThrough_band0 + b), inUse && limited) << b;
                EXPECT_FALSE(f.visible(PARAM_Multiband5_attackSpeedLetThrough_band0 + b)) << b;
                EXPECT_EQ(f.visible(PARAM_Multiband5_peak_mode_band0 + b), inUse && rms) << b;
                EXPECT_EQ(f.visible(PARAM_Multiband5_gate_speed_band0 + b), inUse && gate) << b;
            }
            // The attack-oil header follows the release speeds, not the attack speeds.
            EXPECT_EQ(f.visible(ID_OPEN_MULTIBAND5_MORE_ATTACK_OIL), limited);
            EXPECT_EQ(f.visible(ID_OPEN_MULTIBAND5_MORE_DETECTION_PEAK), rms);
        }
    }
}

// The band speeds show through the compressor's time factors, the maximum
// speeds against the band's times (a time below its floor counts the floor),
// and each band's slowdown level stays at least at its freeze level.
TEST(Multiband2Pages, BandSpeedsAndGateOrder) {
    Fixture f;
    f.setValue(PARAM_Multiband5_TotalMultiplier, 2);
    f.setValue(PARAM_Multiband5_AttackMultiplier, 2);
    f.setValue(PARAM_Multiband5_downspeed_band1, 0.001);
    f.setValue(PARAM_Multiband5_downspeed_band2, 40);
    f.setValue(PARAM_Multiband5_upspeed_band2, 100);
    f.setValue(PARAM_Multiband5_gate_threshold_hard_band3, 2048);
    f.setValue(PARAM_Multiband5_gate_threshold_soft_band3, 1024);
    updateDependents(*f.set, *f.common);
    const double q = f.set->param(PARAM_QUICK_Aggressiveness) != nullptr
                         ? std::max(f.value(PARAM_QUICK_Aggressiveness), 0.01)
                         : 1.0;
    const Multiband1Factors factors = multiband2Factors(q, 2, 2, 1);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband5_downspeed_band4), factors.attack);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband5_upspeed_band4), factors.release);
    EXPECT_NEAR(f.factor(PARAM_Multiband5_attackSpeedThreshold_band2), 750.0 / (40 * factors.attack),
                1e-3);
    EXPECT_NEAR(f.factor(PARAM_Multiband5_attackSpeedThreshold_band1),
                750.0 / (0.003 * factors.attack), 1.0);
    EXPECT_NEAR(f.factor(PARAM_Multiband5_releaseSpeedThreshold_band2),
                504.0 / (100 * factors.release), 1e-3);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_gate_threshold_soft_band3)), 2048.0f);
    // Compressor 1's bands are left alone.
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_downspeed_band4),
                    Fixture().factor(PARAM_Multiband3_downspeed_band4));
}

// The band settings reach the late multiband's band records and the main
// chain after the publish step, and come back through pass C.
TEST(Multiband2Pages, BandSettingsReachTheLateMultiband) {
    Fixture f;
    f.setValue(PARAM_Multiband5_threshold_band1, 10362);
    f.setValue(PARAM_Multiband5_ratio_band1, 6);
    f.setValue(PARAM_Multiband5_releaseSpeedThreshold_band1, 12);
    f.setValue(PARAM_Multiband5_channel_linking_band2, 6);
    paramsToModel(*f.set, *f.common);
    const Multiband3Settings& staged = f.settings().lateMultiband3;
    ASSERT_NE(staged.commonBands[1], nullptr);
    ASSERT_NE(staged.compressor2Bands[1], nullptr);
    EXPECT_FLOAT_EQ(staged.commonBands[1]->threshold, 10362.0f);
    EXPECT_FLOAT_EQ(staged.commonBands[1]->ratio, 6.0f);
    EXPECT_FLOAT_EQ(staged.compressor2Bands[1]->releaseLimitDb, 12.0f);
    EXPECT_FLOAT_EQ(staged.compressor2Bands[2]->linkToleranceDb, 6.0f);
    // Compressor 1's band records keep theirs.
    ASSERT_NE(f.settings().multiband3.commonBands[1], nullptr);
    EXPECT_NE(f.settings().multiband3.commonBands[1]->threshold, 10362.0f);
    ASSERT_TRUE(f.latch());
    const chain::ChainSettings& live = *f.common->mainChain->settings;
    ASSERT_NE(live.lateMultiband3.commonBands[1], nullptr);
    EXPECT_FLOAT_EQ(live.lateMultiband3.commonBands[1]->threshold, 10362.0f);

    f.settings().lateMultiband3.commonBands[4]->driveDb = 7.0f;
    modelToParams(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_knee_band4)), 7.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_threshold_band1)), 10362.0f);
}

// Over the whole group, with compressor 2 on, passes C, availability and
// dependents allocate nothing.
TEST(Multiband2Pages, ThreePassesOverTheGroupAllocateNothing) {
    Fixture f;
    f.setValue(PARAM_multiband5_on, 1);
    f.setValue(PARAM_Multiband5_Bands, 4);
    f.allPasses();
    auto [first, end] = f.stretch();
    (void)end;
    f.settings().lateMultiband3.bandCount = 6;
    f.settings().lateMultiband3.commonBands[1]->gateTop = 0.0f;
    f.settings().lateMultiband3.compressor2Bands[1]->gateThresholdSetting = 2048.0f;
    const std::size_t n = testsupport::allocationsIn([&] {
        for (auto pass : {modelToParamsEqualizerMultiband, updateAvailabilityEqualizerMultiband,
                          updateDependentsEqualizerMultiband}) {
            ParamCursor c(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
            c.skip(static_cast<std::size_t>(first));
            pass(*f.set, *f.common, c);
        }
    });
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.value(PARAM_Multiband5_Bands), 6);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_gate_threshold_soft_band1)), 2048.0f);
}

} // namespace
