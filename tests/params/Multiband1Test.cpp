// Multiband compressor 1's main, quick overview, speeds, levels, behaviour
// and burst protection pages: the builder's order against the passes' walk,
// the states every pass gives by type, band setting, coupling and gate
// levels, the display factors, the texts at the named ends, the progressive
// ratio marker and what a settings file keeps.

#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/StatusServices.h"
#include "params/StructureParams.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/SettingsPasses.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 210; ///< the compressor's first position in group 7

using eqmbtest::Fixture;
using eqmbtest::slurp;

/// The compressor's ids in walk order, from the row lists the passes walk.
std::vector<int> walkOrder() {
    std::vector<int> v = {10461, 10462, 828,  4053, 3181,  12075, 12133, 12132, 13955, 13957,
                          10502, 1890,  1891, 11181, 12138, 5063, 6707, 14460, 8407, 10495,
                          830,   831,   1804, 1805, 1882,  1893,  11080, 4555, 11704, 6703,
                          8402,  10497, 829,  10496, 1866, 2770, 2480, 2781, 3811, 13428,
                          10850, 12116, 3791, 3792, 3790, 13959, 10494, 1879, 3015, 1880,
                          1881,  10724, 3019, 3011, 3012, 3013, 3014, 10483, 10500};
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {10464 + b, 1535 + b});
    v.insert(v.end(), {10907, 10908, 13015, 10493, 12126, 14267, 14268, 14269, 12127, 14274,
                       14275, 14276, 12128, 12129, 12306, 14234, 12130, 14231, 12131, 14292,
                       13961, 12248, 14242, 14243, 13049, 14283, 14284, 14285, 14261, 10463});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {903 + b, 7753 + b, 8408 + b, 4126 + b, 4893 + b, 913 + b, 923 + b, 933 + b});
    v.insert(v.end(), {10487, 10488, 12076});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {893 + b, 943 + b, 953 + b, 963 + b, 3647 + b, 2703 + b, 863 + b});
    v.insert(v.end(), {10636, 10637});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {2460 + b, 2470 + b, 2495 + b, 2718 + b, 2735 + b});
    v.insert(v.end(), {10492, 10491, 13963});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {1810 + b, 1820 + b, 1830 + b, 1840 + b, 1856 + b});
    return v;
}

// The builder's order is what every pass walks; the pages' sizes are printed.
TEST(Multiband1, TheTreeIsTheWalkOrderWithItsPages) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    // The second-generation pages follow (their own test checks them), then
    // the later compressors' pages.
    ASSERT_GE(recorder.elements.size(), kFirst + expected.size() + 469);
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, kFirst, expected));
    const int pages[] = {210, 287, 290, 389, 455, 502, 550};
    for (std::size_t k = 0; k + 1 < std::size(pages); ++k) {
        const RecordedElement& page = recorder.elements[static_cast<std::size_t>(pages[k])];
        EXPECT_EQ(page.kind, ElementKind::Page) << pages[k];
        std::printf("[ group 7 ] %-34s %d elements\n", page.identifier.c_str(),
                    pages[k + 1] - pages[k]);
    }
    for (std::size_t i = kFirst; i < kFirst + expected.size() + 469; ++i) {
        const RecordedElement& e = recorder.elements[i];
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, "Multiband Compressor 3") << e.identifier;
        }
        // Nine members per family: no element of a tenth band.
        EXPECT_EQ(e.identifier.find("band9"), std::string::npos) << e.identifier;
    }
}

// The identifiers other code looks up by name lie inside the compressor's
// stretch; family members no page creates have ids but no element.
TEST(Multiband1, LookedUpIdentifiersResolve) {
    Fixture f;
    auto [first, end] = f.stretch();
    EXPECT_EQ(end - first, 2215);
    for (const char* name :
         {"ID_SUBLEVEL_MULTIBAND3", "ID_SUBLEVEL_MULTIBAND3_SPEEDS", "ID_SUBLEVEL_MULTIBAND3_LEVELS",
          "ID_SUBLEVEL_MULTIBAND3_BURST", "ID_SUBLEVEL_MULTIBAND4_OVERVIEW", "PARAM_multiband3_on",
          "PARAM_Multiband34_Type12", "PARAM_Multiband3_Bands", "PARAM_Multiband3_DensityDrive",
          "PARAM_Multiband3_TotalMultiplier", "LOCK_MB3_BANDS",
          "PARAM_Multiband3_flat_frequency_response",
          "PARAM_Multiband3_flat_frequency_response_new",
          "PARAM_Multiband4_symmetric_release_threshold_autopow2", "PARAM_Multiband3_ratio_band4_max",
          "PARAM_Multiband3_ratio_progressive_UPDATED_band4", "ID_Multiband3_OutBar_band0"}) {
        const int id = f.set->idOf(name);
        ASSERT_NE(f.set->param(id), nullptr) << name;
        const int at = f.set->orderOf(id) - first;
        EXPECT_TRUE(at >= kFirst && at < 550) << name << " at " << at;
    }
    for (const char* name : {"PARAM_Multiband3_ratio_band9", "PARAM_Multiband3_monitor_band9",
                             "ID_Multiband3_OutBar_band9", "PARAM_Multiband3_ratio_band9_max",
                             "PARAM_Multiband3_fast_enable_minimum_drop_band9"}) {
        EXPECT_GE(f.set->idOf(name), 0) << name;
        EXPECT_EQ(f.set->paramNamed(name), nullptr) << name;
    }
}

/// The states one case must leave, checked after any pass.
struct States {
    int type;
    int bands;
    double coupling;
    double freeze, slowdown;
};

/// `laterPages`: the levels, behaviour and burst pages too (only the
/// parameters-to-settings pass handles them so far).
void expectStates(Fixture& f, const States& c, const std::string& where, bool laterPages) {
    const bool t2 = c.type == 2;
    SCOPED_TRACE(where);
    for (int id : {ID_SUBLEVEL_MULTIBAND4_OVERVIEW, ID_OPEN_Multiband4_SPEEDUP,
                   ID_OPEN_MULTIBAND4_WIDEBAND_GATE, PARAM_Multiband4_gate_threshold_hard}) {
        EXPECT_EQ(f.listed(id), t2) << id;
        EXPECT_EQ(f.visible(id), t2) << id;
    }
    for (int id : {ID_SUBLEVEL_MULTIBAND3_SPEEDS, PARAM_Multiband3_ReleaseHoldMultiplier,
                   ID_SUBLEVEL_MULTIBAND3_LEVELS, ID_SUBLEVEL_MULTIBAND3_BEHAVIOR,
                   ID_SUBLEVEL_MULTIBAND3_BURST}) {
        if (!laterPages && id == ID_SUBLEVEL_MULTIBAND3_LEVELS)
            break;
        EXPECT_EQ(f.listed(id), !t2) << id;
        EXPECT_EQ(f.visible(id), !t2) << id;
    }
    const bool gateInUse = c.freeze > 0.3 || c.slowdown > 0.3;
    EXPECT_EQ(f.visible(PARAM_Multiband4_gate_speed), t2 && gateInUse);
    for (int id : {PARAM_Multiband3_band_coupling_only_pull_down, PARAM_Multiband3_loosen_lowest,
                   PARAM_Multiband3_loosen_highest})
        EXPECT_EQ(f.visible(id), c.coupling > 0.0) << id;
    for (int b = 0; b < 9; ++b) {
        const bool inUse = b < c.bands;
        for (int base : {ID_Multiband3_OutBar_band0, PARAM_Multiband3_monitor_band0,
                         PARAM_Multiband3_ratio_band0, PARAM_Multiband3_ratio_band0_max,
                         PARAM_Multiband3_upspeed_band0})
            EXPECT_EQ(f.visible(base + b), inUse) << base << " band " << b;
        EXPECT_EQ(f.visible(PARAM_Multiband3_brake_band0 + b), inUse && !t2) << b;
        EXPECT_FALSE(f.visible(PARAM_Multiband3_ratio_progressive_UPDATED_band0 + b));
        if (!laterPages)
            continue;
        for (int base : {PARAM_Multiband3_threshold_band0, PARAM_Multiband3_amplification_out_band0})
            EXPECT_EQ(f.visible(base + b), inUse) << base << " band " << b;
        for (int base : {PARAM_Multiband3_clip_release_band0, PARAM_Multiband3_attack_gamma_band0,
                         PARAM_Multiband3_fast_attack_on_band0})
            EXPECT_EQ(f.visible(base + b), inUse && !t2) << base << " band " << b;
        EXPECT_TRUE(f.visible(PARAM_Multiband3_attack_compatibility_mode_band0 + b));
    }
}

// Type x band count x coupling x gate levels: the main, overview and speeds
// pages and every band family say the same after each pass, and a second run
// raises no flag.
TEST(Multiband1, TypeBandsCouplingAndGateAfterEachPass) {
    const States cases[] = {
        {2, 3, 0.0, 0.3, 0.3}, {2, 9, 0.4, 0.3, 512}, {1, 3, 0.4, 1024, 0.3},
        {1, 1, 0.0, 0.3, 0.3}, {2, 5, 0.2, 2048, 4096},
    };
    using Pass = std::function<void(ParSet&, Common&)>;
    struct Step {
        const char* name;
        Pass pass;
        bool laterPages;
    };
    const Step passes[] = {
        {"parameters to settings", [](ParSet& s, Common& c) { paramsToModel(s, c); }, true},
        {"availability", [](ParSet& s, Common& c) { updateAvailability(s, c); }, false},
        {"dependents", [](ParSet& s, Common& c) { updateDependents(s, c); }, false},
    };
    for (const States& c : cases) {
        const auto setUp = [&c](Fixture& f) {
            f.setValue(PARAM_multiband3_on, 1);
            f.setValue(PARAM_Multiband34_Type12, c.type);
            f.setValue(PARAM_Multiband3_Bands, c.bands);
            f.setValue(PARAM_Multiband3_band_coupling, c.coupling);
            f.setValue(PARAM_Multiband4_gate_threshold_hard, c.freeze);
            f.setValue(PARAM_Multiband4_gate, c.slowdown);
        };
        for (const auto& [name, pass, laterPages] : passes) {
            Fixture f;
            setUp(f);
            pass(*f.set, *f.common);
            expectStates(f, c, std::string(name) + ", type " + std::to_string(c.type) + ", " +
                                   std::to_string(c.bands) + " bands",
                         laterPages);
        }
        Fixture f;
        setUp(f);
        f.allPasses();
        f.allPasses();
        f.takeMarks(true);
        f.allPasses();
        EXPECT_EQ(f.takeMarks(true), 0) << "type " << c.type << ", " << c.bands << " bands";
        expectStates(f, c, "all passes", true);
    }
}

// Availability on the main and speeds pages follows the switch, the band
// count and the links' neighbours, not the type.
TEST(Multiband1, AvailabilityFollowsTheSwitchAndTheBands) {
    for (int type : {1, 2}) {
        Fixture f;
        f.common->general.hearAndDifference.store(0);
        f.setValue(PARAM_multiband3_on, 1);
        f.setValue(PARAM_Multiband34_Type12, type);
        f.setValue(PARAM_Multiband3_Bands, 3);
        updateAvailability(*f.set, *f.common);
        EXPECT_TRUE(f.available(PARAM_Multiband3_link_1_0));
        EXPECT_TRUE(f.available(PARAM_Multiband3_link_Nm1_N));
        EXPECT_FALSE(f.available(PARAM_Multiband3_link_2_1));
        EXPECT_FALSE(f.available(PARAM_Multiband3_link_Nm2_Nm1));
        for (int b = 0; b < 9; ++b) {
            EXPECT_EQ(f.available(PARAM_Multiband3_ratio_band0 + b), b < 3) << b;
            EXPECT_EQ(f.available(PARAM_Multiband3_brake_band0 + b), b < 3) << b;
            EXPECT_TRUE(f.available(PARAM_Multiband3_ratio_progressive_UPDATED_band0 + b));
            // Monitors also need the hear buttons.
            EXPECT_FALSE(f.available(PARAM_Multiband3_monitor_band0 + b));
        }
        f.setValue(PARAM_Multiband3_Bands, 4);
        f.common->general.hearAndDifference.store(1);
        updateAvailability(*f.set, *f.common);
        EXPECT_TRUE(f.available(PARAM_Multiband3_link_2_1));
        EXPECT_TRUE(f.available(PARAM_Multiband3_monitor_band3));
        EXPECT_FALSE(f.available(PARAM_Multiband3_monitor_band4));

        f.setValue(PARAM_multiband3_on, 0);
        updateAvailability(*f.set, *f.common);
        EXPECT_TRUE(f.available(PARAM_multiband3_on));
        for (int id : {PARAM_Multiband3_Drive, ID_OPEN_MULTIBAND3_QUICKADJUST,
                       PARAM_Multiband3_ratio_band0, PARAM_Multiband34_Type12, LOCK_MB3_BANDS})
            EXPECT_FALSE(f.available(id)) << id;
    }
}

// The display factors come from one function: the quick aggressiveness and
// the compressor's aggressiveness floored at 0.01 (NaN too), the quick
// settings counting 1 where they do not exist.
TEST(Multiband1, DisplayFactorsFromOneFunction) {
    struct Case {
        const char* name;
        double q, a, attack, release, hold;
        float masterAttack, masterRelease, bandAttack, bandRelease, bandHold;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"absent quick settings", 1, 1, 1, 1, 1, 1.0f, 1.0f, 0.25f, 0.4f, 1.0f},
        {"Q 2, A 3", 2, 3, 1, 1, 1, 0.5f, 1.0f / 6, 0.125f, 0.4f / 6, 1.0f / 6},
        {"Q 0, A 0", 0, 0, 1, 1, 1, 100.0f, 10000.0f, 25.0f, 4000.0f, 10000.0f},
        {"NaN", nan, nan, 1, 1, 1, 100.0f, 10000.0f, 25.0f, 4000.0f, 10000.0f},
        {"tiny attack floored", 1, 1, 0.001, 0.001, 0.001, 1.0f, 1.0f, 0.001f, 0.001f, 0.001f},
    };
    for (const Case& c : cases) {
        const Multiband1Factors f = multiband1Factors(c.q, 1.0, c.a, c.attack, c.release, c.hold);
        EXPECT_FLOAT_EQ(f.masterAttack, c.masterAttack) << c.name;
        EXPECT_FLOAT_EQ(f.masterRelease, c.masterRelease) << c.name;
        EXPECT_FLOAT_EQ(f.attack, c.bandAttack) << c.name;
        EXPECT_FLOAT_EQ(f.release, c.bandRelease) << c.name;
        EXPECT_FLOAT_EQ(f.hold, c.bandHold) << c.name;
    }

    // The passes show them: Q 2, A 3, master attack 2.
    Fixture f;
    f.setValue(PARAM_QUICK_Aggressiveness, 2);
    f.setValue(PARAM_QUICK_Density, 1.5);
    f.setValue(PARAM_Multiband3_TotalMultiplier, 3);
    f.setValue(PARAM_Multiband3_AttackMultiplier, 2);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_DensityDrive), 1.5f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_AttackMultiplier), 0.5f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_ReleaseMultiplier), 1.0f / 6);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_ReleaseHoldMultiplier), 1.0f / 6);
    for (int b = 0; b < 9; ++b) {
        EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_downspeed_band0 + b), 0.25f) << b;
        EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_upspeed_band0 + b), 0.4f / 6) << b;
        EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_brake_band0 + b), 1.0f / 6) << b;
    }
    // A fresh tree's builder gave the factors of the build-time values.
    Fixture fresh;
    const Multiband1Factors built = multiband1Factors(
        fresh.value(PARAM_QUICK_Aggressiveness), fresh.value(PARAM_QUICK_Density),
        fresh.value(PARAM_Multiband3_TotalMultiplier), 1, 1, 1);
    EXPECT_FLOAT_EQ(fresh.factor(PARAM_Multiband3_downspeed_band4), built.attack);
    EXPECT_FLOAT_EQ(fresh.factor(PARAM_Multiband3_ReleaseMultiplier), built.masterRelease);
}

// The wideband gate slowdown never stays below the freeze level: raised at
// the next pass through the snapping setter ("off" holds 0.3).
// The speech link of the two lowest bands, the pull-down switch of the
// coupling, the band-distance switch of the layout and the release hold
// multiplier are settings of the main multiband's record: a fresh tree shows the record's values,
// pass D carries a page value into it and pass C brings a record value back.
TEST(Multiband1, SpeechLinkPullDownAndBandDistanceLiveInTheRecord) {
    using Field = float (*)(const Multiband3Settings&);
    const struct {
        int id;
        double value;
        Field field;
    } rows[] = {
        {PARAM_Multiband3_voice_link_1_0, 0.6,
         [](const Multiband3Settings& s) { return s.lowLinkVoiceFactor; }},
        {PARAM_Multiband3_band_coupling_only_pull_down, 1,
         [](const Multiband3Settings& s) { return s.onlyPullDown ? 1.0f : 0.0f; }},
        {PARAM_MULTIBAND3_compensate_for_band_distance, 1,
         [](const Multiband3Settings& s) { return s.slopeRelativeToSpacing ? 1.0f : 0.0f; }},
        {PARAM_Multiband3_ReleaseHoldMultiplier, 2.5,
         [](const Multiband3Settings& s) { return s.releaseHoldMultiplier; }},
    };
    Fixture f;
    Multiband3Settings& record = f.settings().multiband3;
    for (const auto& r : rows) {
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), r.field(record)) << r.id;
        f.setValue(r.id, r.value);
    }
    paramsToModel(*f.set, *f.common);
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(r.field(record), static_cast<float>(r.value)) << r.id;

    record.lowLinkVoiceFactor = 0.25f;
    record.onlyPullDown = false;
    record.slopeRelativeToSpacing = false;
    record.releaseHoldMultiplier = 0.5f;
    modelToParams(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband3_voice_link_1_0)), 0.25f);
    EXPECT_EQ(f.value(PARAM_Multiband3_band_coupling_only_pull_down), 0);
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_compensate_for_band_distance), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband3_ReleaseHoldMultiplier)), 0.5f);
}

TEST(Multiband1, TheGateSlowdownStaysAtLeastAtTheFreezeLevel) {
    Fixture f;
    f.setValue(PARAM_Multiband4_gate_threshold_hard, 2048);
    f.setValue(PARAM_Multiband4_gate, 1024);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband4_gate)), 2048.0f);
    // The setting kept the value copied before the raise; the next pass copies the raised one.
    EXPECT_FLOAT_EQ(f.settings().multiband3.item29[2], 1024.0f);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.settings().multiband3.item29[2], 2048.0f);

    f.setValue(PARAM_Multiband4_gate_threshold_hard, 0.1);
    f.setValue(PARAM_Multiband4_gate, 0.0);
    updateDependents(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband4_gate)), 0.3f);
    // A slowdown above the freeze level stays.
    f.setValue(PARAM_Multiband4_gate, 4096);
    updateAvailability(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband4_gate)), 4096.0f);
}

std::string shown(Fixture& f, int id, float v) {
    auto* p = dynamic_cast<PFloat*>(f.param(id));
    return p != nullptr ? p->valueText(0, 0, v) : "";
}

// Texts at the named ends and through the band-mix factor.
TEST(Multiband1, TextsAtTheNamedEnds) {
    Fixture f;
    EXPECT_NE(shown(f, PARAM_Multiband3_ratio_band0, 1000).find("INF"), std::string::npos);
    EXPECT_NE(shown(f, PARAM_Multiband3_ratio_band0_max, 1000).find("INF"), std::string::npos);
    EXPECT_NE(shown(f, PARAM_Multiband3_gate_band0, 0.3f).find("off"), std::string::npos);
    EXPECT_EQ(shown(f, PARAM_Multiband3_gate_band0, 0.31f).find("off"), std::string::npos);
    auto* limiter = dynamic_cast<PFloat*>(f.param(PARAM_Multiband3_clip_band2));
    ASSERT_NE(limiter, nullptr);
    EXPECT_FLOAT_EQ(limiter->valueFromPosition(1.0f), 2050000.0f);
    EXPECT_NE(shown(f, PARAM_Multiband3_clip_band2, 2050000).find("off"), std::string::npos);
    EXPECT_EQ(shown(f, PARAM_Multiband3_clip_band2, 65536).find("off"), std::string::npos);
    EXPECT_NE(shown(f, PARAM_Multiband3_amplification_out_band1, 2).find("+6.0 dB"),
              std::string::npos);
    // The block's band-mix factor 0.5 reaches the band mix at the next pass.
    ASSERT_TRUE(f.common->mainChain && f.common->mainChain->multiband3);
    f.common->mainChain->multiband3->display.bandDisplayReference[1].set(0.5f);
    paramsToModel(*f.set, *f.common);
    EXPECT_NE(shown(f, PARAM_Multiband3_amplification_out_band1, 2).find(" 0.0 dB"),
              std::string::npos)
        << shown(f, PARAM_Multiband3_amplification_out_band1, 2);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband3_amplification_out_band0), 1.0f);
}

// The progressive marker is never shown and is set only in a pass in which
// the band's maximum ratio changed while its progressive switch differs
// from the loaded value; no pass clears it.
TEST(Multiband1, TheProgressiveMarkerIsSetOnlyOnAChangedMaximum) {
    Fixture f;
    const int marker = PARAM_Multiband3_ratio_progressive_UPDATED_band2;
    // A band not yet in its current form.
    for (int b = 0; b < 9; ++b)
        f.setValue(PARAM_Multiband3_ratio_progressive_UPDATED_band0 + b, 0);
    f.allPasses();
    f.takeMarks(true);
    f.setValue(PARAM_Multiband3_ratio_progressive_band2, 1); // differs from its loaded value
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(marker), 0) << "the maximum did not change";
    f.setValue(PARAM_Multiband3_ratio_band2_max, 8);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(marker), 1);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_progressive_UPDATED_band1), 0);
    EXPECT_FALSE(f.visible(marker));
    f.setValue(PARAM_Multiband3_ratio_progressive_band2, 0);
    f.setValue(PARAM_Multiband3_ratio_band2_max, 6);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(marker), 1) << "never set back";
}

// A settings file reaches the block's records and the main chain after the
// publish step, saves back and loads again; hear, monitors, the lock, the old
// flat response and the attack compatibility switches never reach a file,
// and "Hide median" and "Protect weird shapes" are never taken from one. An
// old progressive ratio is converted on load.
TEST(Multiband1, SettingsSaveAndLoadBack) {
    Fixture f;
    ASSERT_TRUE(f.load(
        "[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\nNumber of bands=3\n"
        "Threshold level band 2=16384\nRatio band 3=4\nRatio progressive band 3=1\n"
        "Fast Attack Ratio band 1=3\nGate level=2048\nRelease Gate Stop=1024\n"
        "MB pre-emphasis=50\nHear=1\nHide median=1\nFlat band tops - Protect weird shapes=0\n"));
    EXPECT_EQ(f.value(PARAM_multiband3_on), 1);
    EXPECT_EQ(f.value(PARAM_Multiband34_Type12), 2);
    EXPECT_EQ(f.value(PARAM_Multiband3_Bands), 3);
    EXPECT_EQ(f.value(PARAM_Multiband3_threshold_band1), 16384);
    EXPECT_EQ(f.value(PARAM_multiband3_Hear), 0);
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_HIDEMEDIAN), 0);
    EXPECT_EQ(f.value(PARAM_Multiband3_protect_weird_shapes), 1); // not loaded: its default
    // The old progressive ratio became the band's maximum.
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band2), 1);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band2_max), 4);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_progressive_UPDATED_band2), 1);

    paramsToModel(*f.set, *f.common);
    const Multiband3Settings& staged = f.settings().multiband3;
    EXPECT_TRUE(staged.enabled);
    EXPECT_EQ(staged.engineMode, 2);
    EXPECT_EQ(staged.bandCount, 3);
    EXPECT_FLOAT_EQ(staged.emphasisAmount, 50.0f);
    ASSERT_NE(staged.commonBands[1], nullptr);
    EXPECT_FLOAT_EQ(staged.commonBands[1]->threshold, 16384.0f);
    ASSERT_NE(staged.compressorBands[0], nullptr);
    EXPECT_FLOAT_EQ(staged.compressorBands[0]->fastAttackRatio, 3.0f);
    ASSERT_TRUE(f.latch());
    const chain::ChainSettings& live = *f.common->mainChain->settings;
    EXPECT_TRUE(live.multiband3.enabled);
    EXPECT_EQ(live.multiband3.bandCount, 3);
    ASSERT_NE(live.multiband3.commonBands[1], nullptr);
    EXPECT_FLOAT_EQ(live.multiband3.commonBands[1]->threshold, 16384.0f);

    f.setValue(PARAM_multiband3_Hear, 1);
    f.setValue(PARAM_Multiband3_monitor_band0, 1);
    f.setValue(PARAM_Multiband3_attack_compatibility_mode_band0, 1);
    std::string text;
    ASSERT_TRUE(f.save(text));
    const std::string mine = eqmbtest::sectionOf(text, "[Multiband Compressor 3]");
    ASSERT_FALSE(mine.empty());
    for (const char* key : {"\nThreshold level band 2=", "\nNumber of bands=", "\nGate level=",
                            "\nRatio max band 3=", "\nFast Attack Ratio band 1="})
        EXPECT_NE(mine.find(key), std::string::npos) << key;
    for (const char* never : {"\nHear=", "\nMonitor=", "\nHide median=", "\nFlat frequency response=",
                              "\nAttack compatibility mode band 1=", "\n="})
        EXPECT_EQ(mine.find(never), std::string::npos) << never;

    Fixture again;
    ASSERT_TRUE(again.load(text));
    for (int id : {PARAM_multiband3_on, PARAM_Multiband34_Type12, PARAM_Multiband3_Bands,
                   PARAM_Multiband3_threshold_band1, PARAM_Multiband3_ratio_band2,
                   PARAM_Multiband3_ratio_band2_max, PARAM_Multiband3_fast_attack_ratio_band0,
                   PARAM_Multiband4_gate, PARAM_Multiband3_Preemphasis})
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(id)), static_cast<float>(f.value(id))) << id;
    EXPECT_EQ(again.value(PARAM_multiband3_Hear), 0);
    EXPECT_EQ(again.value(PARAM_Multiband3_monitor_band0), 0);
}

// The lock mirrors the band setting up to nine; a band-count change from a
// control warns first.
TEST(Multiband1, TheLockAndTheBandCountWarning) {
    Fixture f;
    f.setValue(PARAM_Multiband3_Bands, 4);
    updateLayoutLocks(*f.set);
    EXPECT_EQ(f.value(LOCK_MB3_BANDS), 4);
    EXPECT_EQ(multiband1BandLock(12), 9);
    EXPECT_EQ(multiband1BandLock(std::nan("")), 0);
    updateAvailability(*f.set, *f.common);
    auto* bands = dynamic_cast<PEnum*>(f.param(PARAM_Multiband3_Bands));
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands->popupId, PARAM_WARNING_MBBANDS);
}

// Deprecated switches hide at their factory default unless forced; meters
// follow the bypass.
TEST(Multiband1, DeprecatedSwitchesAndBypassedMeters) {
    Fixture f;
    f.setValue(PARAM_multiband3_on, 1);
    f.setValue(PARAM_Multiband34_Type12, 2);
    f.allPasses();
    for (int id : {PARAM_Multiband4_allow_SPEEDUP, PARAM_MULTIBAND3_compensate_for_band_distance,
                   PARAM_Multiband4__compatibility_skip_flat_frequency})
        EXPECT_TRUE(f.param(id)->showOnlyIfChanged) << id;
    for (int b = 0; b < 9; ++b)
        EXPECT_TRUE(f.param(ID_Multiband3_OutBar_band0 + b)->bypassAffected) << b;
}

// Over group 7 so far the availability and dependents passes allocate nothing.
// The availability pass takes most of both compressors' elements from what
// its walk works out once (the switches, type, band counts and detection
// types) or from the one element they follow, read by its place: each must
// give what the element's own rule gives, whatever the state.
TEST(Multiband1, TheWalksAvailabilityIsEachElementsRule) {
    struct Case {
        int type, bands, on, bands2, on2, hear;
        int offParity; ///< the bands whose followed elements are off: (b + parity) even; -1 none
    };
    const Case cases[] = {
        {2, 5, 1, 4, 1, 0, 0}, {1, 3, 1, 9, 1, 1, 1}, {2, 1, 1, 1, 1, 1, 0},
        {2, 9, 0, 2, 0, 0, 1}, {1, 0, 1, 0, 1, 0, 0}, {2, 4, 1, 3, 1, 1, -1},
        {2, 2, 1, 5, 1, 0, 1}, {2, 9, 1, 9, 1, 1, 0}, {2, 8, 1, 7, 1, 0, -1},
    };
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", bands " << c.bands << "/"
                                          << c.bands2 << ", on " << c.on << "/" << c.on2
                                          << ", hear " << c.hear << ", parity " << c.offParity);
        Fixture f;
        f.common->general.hearAndDifference.store(c.hear);
        f.setValue(PARAM_multiband3_on, c.on);
        f.setValue(PARAM_Multiband34_Type12, c.type);
        f.setValue(PARAM_Multiband3_Bands, c.bands);
        f.setValue(PARAM_multiband5_on, c.on2);
        f.setValue(PARAM_Multiband5_Bands, c.bands2);
        const auto [first, end] = f.stretch();
        const auto& steps = equalizerMultibandSteps(*f.set, static_cast<std::size_t>(first));
        using Part = EqualizerMultibandStep::Part;
        const auto partOf = [&](int i) { return steps.at(static_cast<std::size_t>(i)).part; };
        // The elements the bands' rules follow: off or on by band.
        for (int i = first; i < end; ++i) {
            const Part part = partOf(i);
            if (part != Part::Multiband1 && part != Part::Multiband2)
                continue;
            const Multiband1Role& role = multiband1RoleOf(f.set->ordered()[i]->id);
            if (!role.member || role.ref < 0 || role.band < 0)
                continue;
            Param* q = f.param(MultibandIds{part == Part::Multiband2}.band(role.ref, role.band));
            if (q == nullptr)
                continue;
            const bool off = c.offParity >= 0 && (role.band + c.offParity) % 2 == 0;
            if (auto* fl = dynamic_cast<PFloat*>(q))
                setParamNumber(q, off ? (fl->lowEndText != nullptr ? fl->lowEndValue : fl->minimum)
                                      : 0.5 * (fl->minimum + fl->maximum));
            else
                setParamNumber(q, off ? 0.0 : 1.0);
        }
        // The detection types differ from band to band (0 to 10).
        for (bool second : {false, true})
            for (int b = 0; b < 9; ++b)
                if (Param* q = f.param(multibandDetectionTypeId(MultibandIds{second}, b)))
                    setParamNumber(q, (b + 2 * k + (second ? 5 : 0)) % 11);
        // Settled: the elements read one another's availability of the last pass.
        for (int k = 0; k < 3; ++k)
            updateAvailability(*f.set, *f.common);
        const Multiband1Walk first1 = multiband1WalkOf(*f.set, *f.common);
        const Multiband2Walk first2 = multiband2WalkOf(*f.set, *f.common);
        int compared = 0;
        for (int i = first; i < end; ++i) {
            Param* p = f.set->ordered()[i];
            const Part part = partOf(i);
            bool expected = true;
            bool ruled = false;
            if (part == Part::Multiband1)
                ruled = multiband1Availability(*f.set, p, first1, expected);
            else if (part == Part::Multiband2)
                ruled = multiband2Availability(*f.set, p, first2, expected);
            if (!ruled || (p->heardAway != nullptr && *p->heardAway != 0))
                continue;
            EXPECT_EQ(p->available, expected) << "position " << i - first << ", id " << p->id;
            ++compared;
        }
        EXPECT_GT(compared, 1000);
    }
}

TEST(Multiband1, AvailabilityAndDependentsAllocateNothing) {
    Fixture f;
    f.setValue(PARAM_multiband3_on, 1);
    f.setValue(PARAM_Multiband3_Bands, 5);
    f.allPasses();
    f.setValue(PARAM_Multiband4_gate, 0);
    f.setValue(PARAM_Multiband4_gate_threshold_hard, 2048);
    f.setValue(PARAM_Multiband3_ratio_band1_max, 9);
    const std::size_t n = f.groupWalkAllocations();
    EXPECT_EQ(n, 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband4_gate)), 2048.0f);
}

} // namespace
