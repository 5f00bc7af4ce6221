// Multiband compressor 1's second-generation pages: the builder's order
// against the passes' row lists, the states one band in use decides for all
// bands (after construction and after every pass), the speed display
// factors and linked texts, the freeze order, the sudden-drop thresholds'
// order, the derived sudden-drop factor and what reaches the band records.

#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 550; ///< the pages' first position in group 7

using eqmbtest::Fixture;

/// The pages' ids in walk order, from the passes' row lists: each page's
/// singles, then per band its family members.
std::vector<int> walkOrder() {
    struct Page {
        std::vector<int> singles;
        std::vector<int> families;
    };
    const Page pages[] = {
        {{10773, 10774}, {3041, 7246, 3746, 3051, 3061, 3071}},
        {{10775, 10776}, {3081, 7149, 7137, 3756, 3091, 3101, 3111, 3121}},
        {{11809, 11810}, {6934, 6954, 6964, 7027, 7037}},
        {{10841, 10840, 13965}, {3637, 8020, 3627, 7791, 7801, 7781, 7843}},
        {{10777, 10778}, {3726, 5258}},
        {{10828, 12080, 10829, 12081}, {3597, 4559, 5329, 7220}},
        {{10779, 10780, 14248, 12079}, {4148, 6557, 3151, 3131, 3171}},
        {{11149, 12250, 12252, 11150, 12077, 12078}, {5232, 4626, 4962, 4022, 4604, 7974, 3161}},
        {{13320, 13321, 13964}, {8145, 8155, 8175, 8165, 13322}},
    };
    std::vector<int> v;
    for (const Page& p : pages) {
        v.insert(v.end(), p.singles.begin(), p.singles.end());
        for (int b = 0; b < 9; ++b)
            for (int base : p.families)
                v.push_back(base + b);
    }
    return v;
}

} // namespace

TEST(Multiband1Analog, TheTreeIsTheWalkOrderWithItsPages) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    ASSERT_EQ(expected.size(), 469u);
    // The later compressors' pages follow.
    ASSERT_GE(recorder.elements.size(), kFirst + expected.size());
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, kFirst, expected));
    const int pages[] = {550, 606, 680, 727, 793, 813, 853, 902, 971, 1019};
    for (std::size_t k = 0; k + 1 < std::size(pages); ++k) {
        const RecordedElement& page = recorder.elements[static_cast<std::size_t>(pages[k])];
        EXPECT_EQ(page.kind, ElementKind::Page) << pages[k];
        std::printf("[ group 7 ] %-34s %d elements\n", page.identifier.c_str(),
                    pages[k + 1] - pages[k]);
    }
    for (std::size_t i = kFirst; i < kFirst + expected.size(); ++i) {
        const RecordedElement& e = recorder.elements[i];
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, "Multiband Compressor 3") << e.identifier;
        }
        EXPECT_EQ(e.identifier.find("band9"), std::string::npos) << e.identifier;
    }
    const auto at = [&group](int id) -> const RecordedElement& { return group.at(id); };
    // Codes and keys are printed with the band number; the RMS size's code
    // right-aligns it in two places.
    EXPECT_EQ(at(PARAM_Multiband4_attackSpeedThreshold_band0).shortCode, "M4AThr01");
    EXPECT_EQ(at(PARAM_Multiband3_rms_size_band0).shortCode, "bM3RS 1");
    EXPECT_EQ(at(PARAM_Multiband4_attack_oil_temperature_rise_speed_band0 + 2).shortCode,
              "M4ATSp3");
    EXPECT_EQ(at(PARAM_Multiband4_lookahead_band0 + 8).key, "Lookahead (ms) band 9");
    // The squared feedback's label is stored in ISO 8859-1.
    EXPECT_EQ(at(PARAM_Multiband4_feedback_pow2_band0).names[0], "Feedback\xB2|%s");
}

// The pages the window and the scope resets look up, and the family the
// symmetric-release conversion of a settings load reads, exist in the group.
TEST(Multiband1Analog, LookedUpIdentifiersResolve) {
    Fixture f;
    auto [first, end] = f.stretch();
    for (const char* name :
         {"ID_SUBLEVEL_MULTIBAND4_ATTACK", "ID_SUBLEVEL_MULTIBAND4_RELEASE",
          "ID_SUBLEVEL_MULTIBAND4_GATE", "ID_SUBLEVEL_MULTIBAND4_LEVELS",
          "ID_SUBLEVEL_MULTIBAND4_LIMIT", "ID_SUBLEVEL_MULTIBAND4_SOUND",
          "ID_SUBLEVEL_MULTIBAND4_BEHAVIOR", "PARAM_Multiband4_feedback_pow2_band0",
          "PARAM_Multiband4_feedback_pow2_band8"}) {
        const Param* p = f.set->paramNamed(name);
        ASSERT_NE(p, nullptr) << name;
        const int position = f.set->orderOf(p->id);
        EXPECT_TRUE(position >= first + kFirst && position < end) << name;
    }
    EXPECT_EQ(f.set->paramNamed("PARAM_Multiband4_feedback_pow2_band9"), nullptr);
}

// One band in use suffices to show a companion row on every band in use;
// a band beyond the band setting never counts. Construction, each pass and
// a second round of passes agree (the second raises nothing).
TEST(Multiband1Analog, OneBandInUseShowsTheCompanionsOfAll) {
    struct Decider {
        const char* what;
        std::function<void(ProcessingSettings&, int)> set; ///< at band b
        std::vector<int> shown;                            ///< families shown for all in use
    };
    auto analog = [](ProcessingSettings& s, int b) -> Compressor2Settings& {
        return *s.multiband3.compressor2Bands[b];
    };
    const Decider deciders[] = {
        {"limited attack",
         [&](ProcessingSettings& s, int b) { analog(s, b).attackLimitDb = 10; },
         {PARAM_Multiband4_attackSpeedLetThrough_band0,
          PARAM_Multiband4_attack_oil_temperature_rise_speed_band0}},
        {"limited release",
         [&](ProcessingSettings& s, int b) { analog(s, b).releaseLimitDb = 10; },
         {PARAM_Multiband4_releaseSpeedLetThrough_band0,
          PARAM_Multiband4_release_oil_temperature_rise_speed_band0}},
        // The first generation's slowdown levels count too: all off but this band's freeze.
        {"gate freeze",
         [&](ProcessingSettings& s, int b) {
             for (CompressorCommonSettings* c : s.multiband3.commonBands)
                 c->gateTop = 0;
             analog(s, b).gateThresholdSetting = 1024;
         },
         {PARAM_Multiband4_gate_speed_band0, PARAM_Multiband4_max_gate_speed_band0}},
    };
    const int rowsInUse[] = {
        PARAM_Multiband4_attackSpeedThreshold_band0, PARAM_Multiband4_gate_threshold_hard_band0,
        PARAM_Multiband3_threshold_stop_band0, PARAM_Multiband4_lookahead_band0};
    for (int type : {1, 2})
        for (int n : {1, 4, 9})
            for (const Decider& d : deciders)
                for (bool beyond : {false, true}) {
                    if (beyond && n == 9)
                        continue;
                    const int at = beyond ? n : n - 1;
                    Fixture t([&](ProcessingSettings& s) {
                        s.multiband3.engineMode = type;
                        s.multiband3.bandCount = n;
                        d.set(s, at);
                    });
                    const std::string where = std::string(d.what) + " type " +
                                              std::to_string(type) + " N " + std::to_string(n) +
                                              (beyond ? " beyond" : "");
                    for (int round = 0; round < 3; ++round) {
                        for (int b = 0; b < 9; ++b) {
                            const bool inUse = type == 2 && b < n;
                            for (int base : rowsInUse)
                                EXPECT_EQ(t.visible(base + b), inUse) << where << " band " << b;
                            for (int base : d.shown)
                                EXPECT_EQ(t.visible(base + b), inUse && !beyond)
                                    << where << " " << base << " band " << b << " round " << round;
                            // The RMS rows need a detection type the tree has no element for
                            // yet (0): hidden, as are the peak modes.
                            EXPECT_FALSE(t.visible(PARAM_Multiband4_covfefe_band0 + b)) << where;
                            EXPECT_FALSE(t.visible(PARAM_Multiband4_peak_mode_band0 + b)) << where;
                        }
                        EXPECT_EQ(t.visible(ID_SUBLEVEL_MULTIBAND4_ATTACK), type == 2) << where;
                        EXPECT_EQ(t.visible(ID_SUBLEVEL_MULTIBAND4_SDR), type == 2) << where;
                        t.allPasses();
                    }
                }
}

// The sudden-drop rows need one band in use with a limited release, a
// dynamic adjustment and a slow-down, all available (the compressor on);
// the attack-oil header follows the release flag, not the attack one.
TEST(Multiband1Analog, SuddenDropRowsAndTheHeadersFollowTheirFlags) {
    Fixture f;
    f.setValue(PARAM_Multiband34_Type12, 2);
    f.setValue(PARAM_Multiband3_Bands, 5);
    f.allPasses();
    auto sdp = [&](int b) { return f.visible(PARAM_Multiband4_sudden_drop_protection_band0 + b); };
    EXPECT_FALSE(sdp(0));
    EXPECT_FALSE(f.visible(ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL));
    EXPECT_TRUE(f.visible(ID_OPEN_MULTIBAND4_MORE_RELEASE_SPEEDUP)); // type 2
    struct Case {
        int band;
        bool shown;
    };
    for (const Case c : {Case{4, true}, Case{6, false}}) {
        Fixture g;
        g.setValue(PARAM_multiband3_on, 1);
        g.setValue(PARAM_Multiband34_Type12, 2);
        g.setValue(PARAM_Multiband3_Bands, 5);
        g.setValue(PARAM_Multiband4_releaseSpeedThreshold_band0 + c.band, 10);
        g.setValue(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0 + c.band, 3);
        g.setValue(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0 +
                       c.band,
                   0.5);
        g.allPasses();
        for (int b = 0; b < 9; ++b) {
            EXPECT_EQ(g.visible(PARAM_Multiband4_sdp_threshold_band0 + b), c.shown && b < 5)
                << c.band << " band " << b;
            EXPECT_EQ(g.visible(ID_Multiband4_OUT_SDP_band0 + b), c.shown && b < 5);
        }
        EXPECT_EQ(g.visible(ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL), c.shown);
    }
    // The attack alone never shows the attack-oil header.
    f.setValue(PARAM_Multiband4_attackSpeedThreshold_band0, 10);
    f.allPasses();
    EXPECT_TRUE(f.visible(PARAM_Multiband4_attackSpeedLetThrough_band0 + 4));
    EXPECT_FALSE(f.visible(ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL));
    // Each band's meter reads that band's sudden-drop activity, left and right.
    ASSERT_NE(f.common->histories, nullptr);
    for (int b = 0; b < 9; ++b) {
        auto* meter = dynamic_cast<PDisplayTwo*>(f.param(ID_Multiband4_OUT_SDP_band0 + b));
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->sources[0], &f.common->histories->meters[317 + b]) << "band " << b;
        EXPECT_EQ(meter->sources[1], &f.common->histories->meters[326 + b]) << "band " << b;
    }
}

// The maximum speeds are shown against the band's time through one
// function, a NaN or tiny time taking the floor.
TEST(Multiband1Analog, SpeedLimitFactors) {
    EXPECT_DOUBLE_EQ(multiband1SpeedLimitFactor(750, 100, 0.003, 0.25), 30.0);
    EXPECT_DOUBLE_EQ(multiband1SpeedLimitFactor(750, 0.0, 0.003, 0.25), 1e6);
    EXPECT_DOUBLE_EQ(
        multiband1SpeedLimitFactor(750, std::numeric_limits<double>::quiet_NaN(), 0.003, 0.25),
        1e6);
    EXPECT_DOUBLE_EQ(multiband1SpeedLimitFactor(504, 0.001, 0.0018, 0.4), 504 / (0.0018 * 0.4));

    Fixture f;
    f.setValue(PARAM_Multiband34_Type12, 2);
    f.setValue(PARAM_Multiband3_downspeed_band0 + 2, 100);
    f.setValue(PARAM_Multiband3_upspeed_band0 + 2, 200);
    f.allPasses();
    // Master multipliers at 1: attack factor 0.25, release factor 0.4.
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband4_attackSpeedThreshold_band0 + 2), 30.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Multiband4_releaseSpeedThreshold_band0 + 2), 504.0f / 80.0f);
}

// The speed-up and slow-down texts show the effective factor and the times
// it makes; an edit of the adjustment or a time redraws both once, in
// whichever pass first sees it.
TEST(Multiband1Analog, LinkedSpeedTextsRedrawOnceWhicheverPassSeesTheEdit) {
    using Pass = void (*)(ParSet&, Common&);
    const Pass first[] = {[](ParSet& s, Common& c) { updateAvailability(s, c); },
                          [](ParSet& s, Common& c) { updateDependents(s, c); },
                          [](ParSet& s, Common& c) { paramsToModel(s, c); }};
    for (Pass pass : first) {
        Fixture f;
        f.setValue(PARAM_Multiband34_Type12, 2);
        f.allPasses();
        const int fast =
            PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0 + 1;
        const int slow =
            PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0 + 1;
        f.setValue(PARAM_Multiband3_downspeed_band0 + 1, 40);
        f.setValue(PARAM_Multiband3_upspeed_band0 + 1, 500);
        f.setValue(fast, 0.5);
        f.setValue(slow, 0.5);
        f.setValue(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0 + 1, 3);
        f.param(fast)->takeChanged(0);
        f.param(slow)->takeChanged(0);
        pass(*f.set, *f.common);
        EXPECT_TRUE(f.param(fast)->takeChanged(0));
        EXPECT_TRUE(f.param(slow)->takeChanged(0));
        f.allPasses();
        EXPECT_FALSE(f.param(fast)->takeChanged(0)); // once only
        auto* up = dynamic_cast<PFloat*>(f.param(fast));
        auto* down = dynamic_cast<PFloat*>(f.param(slow));
        ASSERT_NE(up, nullptr);
        // F = 1 + (3 - 1) x 0.5 = 2: the times 0.25 x 40 and 0.4 x 500 halved, and doubled.
        EXPECT_STREQ(up->valueText(0, 1, 0.5f), "Max speedup|x2.00 (0.50x: 5.0 ms, 100.0 ms)");
        EXPECT_STREQ(down->valueText(0, 1, 0.5f), "Max slowdown|/2.00 (0.50/: 20.0 ms, 400.0 ms)");
        EXPECT_STREQ(up->valueText(0, 1, 0.0f), "Max speedup|none");
    }
}

// Every pass keeps each band's first-generation slowdown at least at its
// freeze level, whatever the type and band setting.
TEST(Multiband1Analog, TheSlowdownStaysAtLeastAtTheFreezeLevel) {
    for (int type : {1, 2})
        for (int band : {0, 8}) {
            Fixture f;
            f.setValue(PARAM_Multiband34_Type12, type);
            f.setValue(PARAM_Multiband3_Bands, 2);
            f.setValue(PARAM_Multiband4_gate_threshold_hard_band0 + band, 3277);
            f.setValue(PARAM_Multiband3_gate_band0 + band, 1036);
            f.allPasses();
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband3_gate_band0 + band)),
                            3277.0f)
                << type << " " << band;
            f.setValue(PARAM_Multiband3_gate_band0 + band, 10362);
            f.allPasses();
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband3_gate_band0 + band)),
                            10362.0f);
        }
}

// A band's sudden-drop threshold stays at or above the threshold where the
// protection ends: whichever of the two is edited past the other moves to
// it, the other stays, and the correction is no edit for the next pass.
TEST(Multiband1Analog, TheSuddenDropThresholdStaysAtOrAboveItsEnd) {
    struct Case {
        const char* what;
        int band;
        bool editEnd; ///< the end is edited, else the threshold
        double to;
        double threshold; ///< both values after the passes
        double end;
    };
    // Before the edit the threshold is 0.5 and the end 0.25.
    const Case cases[] = {
        {"threshold below its end", 0, false, 0.125, 0.25, 0.25},
        {"threshold raised", 0, false, 0.75, 0.75, 0.25},
        {"threshold down to its end", 8, false, 0.25, 0.25, 0.25},
        {"end above its threshold", 0, true, 0.75, 0.5, 0.5},
        {"end lowered", 8, true, 0.125, 0.5, 0.125},
        {"end above its threshold, last band", 8, true, 1.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        Fixture f;
        const int threshold = PARAM_Multiband4_sdp_threshold_band0 + c.band;
        const int end = PARAM_Multiband4_sdp_threshold_end_band0 + c.band;
        f.setValue(threshold, 0.5);
        f.setValue(end, 0.25);
        f.allPasses();
        ASSERT_FLOAT_EQ(static_cast<float>(f.value(threshold)), 0.5f) << c.what;
        ASSERT_FLOAT_EQ(static_cast<float>(f.value(end)), 0.25f) << c.what;
        f.setValue(c.editEnd ? end : threshold, c.to);
        f.allPasses();
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(threshold)), static_cast<float>(c.threshold))
            << c.what;
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(end)), static_cast<float>(c.end)) << c.what;
        EXPECT_FALSE(f.param(threshold)->takeChanged(kChangeMarkView)) << c.what;
        EXPECT_FALSE(f.param(end)->takeChanged(kChangeMarkView)) << c.what;
        // The band's record holds the pair as corrected.
        const Compressor2Settings* record = f.settings().multiband3.compressor2Bands[c.band];
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_FLOAT_EQ(record->releaseLimitHigh, static_cast<float>(c.threshold)) << c.what;
        EXPECT_FLOAT_EQ(record->releaseLimitLow, static_cast<float>(c.end)) << c.what;
    }
}

// What the pages set reaches the band records of the staged settings and
// comes back from a file; the sudden-drop factor is derived in the pass.
TEST(Multiband1Analog, SettingsReachTheBandRecordsAndComeBack) {
    EXPECT_FLOAT_EQ(multiband1SuddenDropFactor(3, 0.5, 0.8), 1.8f);
    EXPECT_FLOAT_EQ(multiband1SuddenDropFactor(3, 0.5, 0.0), 1.0f);

    Fixture f;
    ASSERT_TRUE(
        f.load("[Multiband Compressor 3]\nCompressor Type=New\n"
               "Max Attack Speed band 2=12\nMax Release Speed band 3=8\nLimit speed band 1=2.5\n"
               "Release Gate Stop band 2=1024\nChannel linking band 4=6\n"
               "Maximum dynamic attack/release speed adjustment band 5=3\n"
               "Override relative attack/release slowdown band 5=0.5\n"
               "Sudden Drop Protection - Relative Speedup - band 5=0.8\n"
               "Feedback^2 band 1=1\n"));
    paramsToModel(*f.set, *f.common);
    const Multiband3Settings& s = f.settings().multiband3;
    ASSERT_NE(s.compressor2Bands[1], nullptr);
    EXPECT_FLOAT_EQ(s.compressor2Bands[1]->attackLimitDb, 12.0f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[2]->releaseLimitDb, 8.0f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[0]->lookaheadMs, 2.5f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[1]->gateThresholdSetting, 1024.0f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[3]->linkToleranceDb, 6.0f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[4]->releaseLimitDepth, 1.8f);
    EXPECT_FLOAT_EQ(s.compressor2Bands[3]->releaseLimitDepth, 1.0f);
    // The publish step makes them live for the chain.
    ASSERT_TRUE(f.latch());
    const Multiband3Settings& live = f.common->mainChain->settings->multiband3;
    ASSERT_NE(live.compressor2Bands[1], nullptr);
    EXPECT_FLOAT_EQ(live.compressor2Bands[1]->attackLimitDb, 12.0f);
    EXPECT_FLOAT_EQ(live.compressor2Bands[4]->releaseLimitDepth, 1.8f);

    std::string text;
    ASSERT_TRUE(f.save(text));
    Fixture again;
    ASSERT_TRUE(again.load(text));
    for (int id :
         {PARAM_Multiband4_attackSpeedThreshold_band0 + 1, PARAM_Multiband4_limit_speed_band0 + 0,
          PARAM_Multiband4_feedback_pow2_band0 + 0, PARAM_Multiband4_sdp_speedup_band0 + 4})
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(id)), static_cast<float>(f.value(id))) << id;
}

// An old progressive ratio becomes the band's maximum once, after the
// file's own values; a band whose marker the file holds keeps what it read,
// and every marker ends set.
TEST(Multiband1Analog, OldProgressiveRatiosConvertOnLoad) {
    Fixture f;
    ASSERT_TRUE(f.load("[Multiband Compressor 3]\nRatio band 3=4\nRatio max band 3=10\n"
                       "Ratio progressive band 3=1\nRatio band 4=5\nRatio max band 4=9\n"
                       "Ratio progressive band 4=1\nRatio progressive band 4 __UPDATED__=0\n"
                       "Ratio band 5=6\nRatio progressive band 5=1.0\n"));
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band0 + 2), 1);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band2_max), 4);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band0 + 3), 5);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band3_max), 9);
    EXPECT_EQ(f.value(PARAM_Multiband3_ratio_band0 + 4), 6); // not exactly "1"
    for (int b = 0; b < 9; ++b)
        EXPECT_EQ(f.value(PARAM_Multiband3_ratio_progressive_UPDATED_band0 + b), 1) << b;
}

// The band controls are available while the compressor is on and the band is
// in use at type 2; a companion follows the control it modifies, and the
// rows that need a detection type stay unavailable while the tree has none.
TEST(Multiband1Analog, AvailabilityFollowsTheSwitchTheBandsAndTheControlsTheyModify) {
    struct Case {
        bool on;
        int type;
    };
    for (const Case c : {Case{false, 2}, Case{true, 1}, Case{true, 2}}) {
        Fixture f;
        f.setValue(PARAM_multiband3_on, c.on ? 1 : 0);
        f.setValue(PARAM_Multiband34_Type12, c.type);
        f.setValue(PARAM_Multiband3_Bands, 3);
        f.setValue(PARAM_Multiband4_attackSpeedThreshold_band0 + 1, 10);
        f.allPasses();
        f.allPasses();
        for (int b = 0; b < 9; ++b) {
            const bool control = c.on && c.type == 2 && b < 3;
            EXPECT_EQ(f.available(PARAM_Multiband4_attackSpeedThreshold_band0 + b), control) << b;
            EXPECT_EQ(f.available(PARAM_Multiband4_lookahead_band0 + b), control) << b;
            // The exceed rows follow their band's maximum speed in use.
            EXPECT_EQ(f.available(PARAM_Multiband4_attackSpeedLetThrough_band0 + b),
                      control && b == 1)
                << b;
            EXPECT_FALSE(f.available(PARAM_Multiband4_peak_mode_band0 + b)) << b;
            EXPECT_FALSE(f.available(PARAM_Multiband3_rms_size_band0 + b)) << b;
            // The levels page's two rows ask for the band only, whatever the type.
            EXPECT_EQ(f.available(PARAM_Multiband4_DensityDrive_band0 + b), c.on && b < 3) << b;
        }
    }
}
