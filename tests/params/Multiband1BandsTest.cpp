// Multiband compressor 1's bands, spectral balance, coupling, detection and
// tweaks pages and the old ten-band compressor: the builder's order against
// the passes' row lists, what the band setting and the type show in every
// walk, availability, crossovers kept in order, the automatic coupling
// offer, the old compressor's speed links, keys and offer, and what reaches
// the block records and the running instance.

#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "dsp/Multiband3.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/options/OptionTables.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/ParamCursor.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 1019; ///< the pages' first position in group 7

using eqmbtest::Fixture;

/// The pages' ids in walk order, from the passes' row lists.
std::vector<int> walkOrder() {
    std::vector<int> v = eqmbtest::bandPagesOrder({{10474, 10475, 12073, 12074, 14225, 14226},
                                                   {833, 13474, 983, 993, 2771},
                                                   {10476, 10477, 10875, 10876, 14238},
                                                   {3848, 3850, 3860, 3870},
                                                   {10704, 10705},
                                                   {2881, 2981, 2991}});
    v.insert(v.end(), {10484, 10485});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {853 + b, 873 + b, 883 + b, 1867 + b, 2507 + b});
    v.insert(v.end(), {10626, 10625, 14254});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {2661 + b, 2671 + b, 2681 + b, 2691 + b});
    v.insert(v.end(), {10223, 10090, 33,    34,  10093, 91,  92,  90,  10094, 85,    10091,
                       290,   10095, 405,   455, 456,   10096, 406, 10097, 334, 331, 10098,
                       87,    10099, 88,    89,  10100, 93,  94,  95,  10225, 10092});
    for (int k = 0; k < 10; ++k)
        v.insert(v.end(), {13494 + k, 320 + k, 75 + k, 35 + k, 45 + k, 55 + k, 65 + k, 10024 + k});
    return v;
}

/// The elements of these pages in the tree, by position.
std::vector<Param*> stretchOf(Fixture& f) {
    const int first = f.stretch().first + kFirst;
    return {f.set->ordered().begin() + first, f.set->ordered().begin() + first + 382};
}

/// Takes every change and state mark (view 30) of these pages; how many were set.
int takeStretchMarks(Fixture& f) {
    int n = 0;
    for (Param* p : stretchOf(f)) {
        n += p->takeChanged(kChangeMarkView) ? 1 : 0;
        n += takeViewFlag(p->stateChanged, kChangeMarkView) ? 1 : 0;
    }
    return n;
}

Multiband3Display& display(Fixture& f) { return f.common->mainChain->multiband3->display; }

} // namespace

TEST(Multiband1Bands, TheTreeIsTheWalkOrderWithItsPagesKeysAndCodes) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    ASSERT_EQ(expected.size(), 382u);
    ASSERT_GE(recorder.elements.size(), kFirst + expected.size());
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, kFirst, expected));
    const int pages[] = {1019, 1070, 1102, 1203, 1250, 1289, 1319, 1401};
    const int sizes[] = {51, 32, 101, 47, 39, 30, 82};
    for (std::size_t k = 0; k + 1 < std::size(pages); ++k) {
        const RecordedElement& page = recorder.elements[static_cast<std::size_t>(pages[k])];
        EXPECT_EQ(page.kind, ElementKind::Page) << pages[k];
        EXPECT_EQ(pages[k + 1] - pages[k], sizes[k]) << page.identifier;
    }
    for (std::size_t i = kFirst; i < kFirst + expected.size(); ++i) {
        const RecordedElement& e = recorder.elements[i];
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, i < 1289 ? "Multiband Compressor 3" : "Multiband Compressor")
                << e.identifier;
        }
        // Compressor 1 has no tenth band, no coupling row or column 10.
        if (i < 1289) {
            EXPECT_EQ(e.identifier.find("band9"), std::string::npos) << e.identifier;
            EXPECT_EQ(e.identifier.find("_10"), std::string::npos) << e.identifier;
        }
    }
    const auto at = [&group](int id) -> const RecordedElement& { return group.at(id); };
    EXPECT_EQ(at(PARAM_Multiband3_Freq_band0).shortCode, "Mb3Frq01");
    EXPECT_EQ(at(PARAM_Multiband3_steepness_left_band0 + 1).names[0], "Slope from {1}|%.0f dB/oct");
    EXPECT_EQ(at(PARAM_Multiband3_steepness_right_band0 + 7).names[1], "To {9}|%.0f dB/oct");
    EXPECT_EQ(at(PARAM_Multiband3_BandCouplingMatrix_1_1 + 12).key, "Band 2 coupling to band 3");
    EXPECT_EQ(at(PARAM_Multiband3_BandCouplingMatrix_1_1 + 12).identifier,
              "PARAM_Multiband3_BandCouplingMatrix_2_3");
    EXPECT_EQ(at(PARAM_Multiband3_BandCouplingMatrix_1_1 + 12).shortCode, "Mb3Cp2-3");
    EXPECT_EQ(at(PARAM_Multiband4_compress2_spectral_balance_smoothstart).key,
              "Spectral Balance Compensation  - Start from 100%");
    EXPECT_EQ(at(PARAM_Multiband4_compress2_spectral_balance_smoothstart).shortCode, "Mb5SSm2");
    // The old compressor numbers its keys from -1, its codes and labels from 1.
    EXPECT_EQ(at(PARAM_Multiband_Freq1).key, "Center frequency - Band -1");
    EXPECT_EQ(at(PARAM_Multiband_Freq1 + 9).key, "Center frequency - Band 8");
    EXPECT_EQ(at(PARAM_Multiband_Freq1 + 9).shortCode, "MbFrqB10");
    EXPECT_EQ(at(PARAM_Multiband_Freq1 + 9).identifier, "PARAM_Multiband_Freq10");
    EXPECT_EQ(at(PARAM_MultibandEqualize1).names[1], "Eq{ 1}|%+4.2f dB");
    EXPECT_EQ(at(PARAM_MultibandEqualize1 + 9).names[1], "Eq{10}|%+4.2f dB");
    EXPECT_EQ(at(PARAM_MultibandClip1).names[0], "Clip|%+.2f dB (%.0f%%)");
    EXPECT_EQ(at(ID_MultibandLegacy_Label_band1 + 9).text, "10");
    // A fresh instance's old compressor has a working band layout.
    EXPECT_GT(at(PARAM_Multiband_Freq1).defaultNumber, 0.0);
    for (int k = 1; k < 10; ++k)
        EXPECT_GT(at(PARAM_Multiband_Freq1 + k).defaultNumber,
                  at(PARAM_Multiband_Freq1 + k - 1).defaultNumber);
}

// The identifiers other code looks up by name lie inside these pages; three
// pages the scope groups name are made by no builder.
TEST(Multiband1Bands, LookedUpIdentifiersResolve) {
    Fixture f;
    const int first = f.stretch().first + kFirst;
    for (const char* name :
         {"ID_SUBLEVEL_MULTIBAND3_BANDS", "ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING",
          "ID_SUBLEVEL_MULTIBAND3_DETECTION", "ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE",
          "ID_SUBLEVEL_MULTIBAND", "ID_SUBLEVEL_MULTIBAND_BANDS", "PARAM_Multiband3_Freq_band0",
          "PARAM_Multiband3_RMS_block_size_band0", "PARAM_Multiband3_limiter_attack_distortion_band0",
          "PARAM_MultibandEnabled", "PARAM_MultibandEqualizerBeforeMultiband",
          "PARAM_Multiband3_DetectionType_band0"}) {
        const Param* p = f.set->paramNamed(name);
        ASSERT_NE(p, nullptr) << name;
        const int position = f.set->orderOf(p->id);
        EXPECT_TRUE(position >= first && position < first + 382) << name;
    }
    for (const char* name : {"ID_SUBLEVEL_MULTIBAND_ARTIFACTS", "ID_SUBLEVEL_MULTIBAND_DEPRECATED",
                             "ID_SUBLEVEL_MULTIBAND_MAIN", "PARAM_Multiband3_Freq_band9",
                             "PARAM_Multiband3_steepness_left_band0",
                             "PARAM_Multiband3_steepness_right_band8",
                             "PARAM_Multiband3_BandCouplingMatrix_1_10",
                             "PARAM_Multiband3_BandCouplingMatrix_Auto_10"})
        EXPECT_EQ(f.set->paramNamed(name), nullptr) << name;
    // The peak modes' rule reads the detection types by identifier.
    EXPECT_EQ(multiband1DetectionTypeId(3), PARAM_Multiband3_DetectionType_band0 + 3);
}

// The band setting N and the type decide what shows, the same after
// construction and after each of two rounds of passes; the second round
// raises no mark on these pages.
TEST(Multiband1Bands, BandCountAndTypeDecideWhatShowsInEveryWalk) {
    for (int type : {1, 2})
        for (int n : {1, 3, 9})
            for (bool flatTops : {false, true}) {
                Fixture f;
                f.setValue(PARAM_multiband3_on, 1);
                f.setValue(PARAM_Multiband34_Type12, type);
                f.setValue(PARAM_Multiband3_Bands, n);
                f.setValue(PARAM_Multiband3_wavessquared, flatTops ? 1 : 0);
                const std::string where = "type " + std::to_string(type) + " N " +
                                          std::to_string(n) + (flatTops ? " flat" : "");
                for (int round = 0; round < 3; ++round) {
                    // Construction read the band setting of a fresh instance:
                    // the passes' values count from the first round on.
                    if (round == 0) {
                        f.allPasses();
                        continue;
                    }
                    const bool t2 = type == 2;
                    for (int b = 0; b < 9; ++b) {
                        const std::string at = where + " band " + std::to_string(b) +
                                               " round " + std::to_string(round);
                        EXPECT_EQ(f.visible(PARAM_Multiband3_Freq_band0 + b), b < n) << at;
                        EXPECT_EQ(f.visible(ID_Multiband3_Label_band0 + b), b < n) << at;
                        if (b >= 1) {
                            EXPECT_EQ(f.visible(PARAM_Multiband3_steepness_left_band0 + b), b < n)
                                << at;
                        }
                        if (b <= 7) {
                            EXPECT_EQ(f.visible(PARAM_Multiband3_steepness_right_band0 + b),
                                      b < n - 1)
                                << at;
                        }
                        EXPECT_EQ(f.visible(PARAM_Multiband3_wavessquaredvalue_band0 + b),
                                  b < n && flatTops)
                            << at;
                        EXPECT_EQ(
                            f.visible(PARAM_Multiband4_compress2_spectral_balance_slope_0 + b),
                            t2 && b < n)
                            << at;
                        for (int c = 0; c < 9; ++c)
                            EXPECT_EQ(f.visible(PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * b + c),
                                      b < n && c < n)
                                << at << " column " << c;
                        EXPECT_EQ(f.visible(PARAM_Multiband3_BandCouplingMatrix_Norm_1 + b), b < n)
                            << at;
                        EXPECT_EQ(f.visible(PARAM_Multiband3_DetectionType_band0 + b), b < n) << at;
                        EXPECT_EQ(f.visible(PARAM_Multiband3_lookahead_band0 + b), !t2 && b < n)
                            << at;
                        EXPECT_EQ(f.visible(PARAM_Multiband3_PEAK_bass_pow_band0 + b), !t2 && b < n)
                            << at;
                    }
                    EXPECT_EQ(f.visible(ID_MULTIBAND3_GRAPH), n > 1) << where;
                    EXPECT_EQ(f.visible(PARAM_Multiband4_compress2_spectral_balance_smoothstart),
                              t2 && n > 1)
                        << where;
                    for (int page : {ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE})
                        EXPECT_EQ(f.listed(page) && f.visible(page), t2) << where;
                    for (int page : {ID_SUBLEVEL_MULTIBAND3_DETECTION, ID_SUBLEVEL_MULTIBAND3_TRADITIONAL})
                        EXPECT_EQ(f.listed(page) && f.visible(page), !t2) << where;
                    EXPECT_EQ(f.visible(ID_OPEN_MULTIBAND4_MORE_DETECTION_COMPATIBILITY), !t2)
                        << where;
                    // The labels follow the type; the values stay.
                    auto* e = dynamic_cast<PEnum*>(f.param(PARAM_Multiband3_DetectionType_band0 + 4));
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(e->options, detectionTypeOptionsFor(type)) << where;
                    if (round == 2) {
                        EXPECT_EQ(takeStretchMarks(f), 0) << where;
                    }
                    takeStretchMarks(f);
                    f.allPasses();
                }
            }
}

// Switching the type exchanges the labels of the nine lists once; the
// stored types stay, and a further round marks nothing again.
TEST(Multiband1Bands, ATypeSwitchExchangesTheDetectionLabelsOnce) {
    Fixture f;
    f.setValue(PARAM_Multiband34_Type12, 2);
    f.setValue(PARAM_Multiband3_DetectionType_band0 + 2, 9);
    f.allPasses();
    auto* e = dynamic_cast<PEnum*>(f.param(PARAM_Multiband3_DetectionType_band0 + 2));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->options, kDetectionTypeAnalogOptions);
    f.setValue(PARAM_Multiband34_Type12, 1);
    f.allPasses();
    EXPECT_EQ(e->options, kDetectionTypeDigitalOptions);
    EXPECT_EQ(f.value(PARAM_Multiband3_DetectionType_band0 + 2), 9.0);
    e->valueChanged.fill(0);
    f.allPasses();
    EXPECT_EQ(e->options, kDetectionTypeDigitalOptions);
    EXPECT_EQ(e->valueChanged[0], 0);
}

// Compressor 1 off makes the pages' controls unavailable; detection type 0
// offers the peak tweaks, a positive type the RMS block size; a row that
// follows the block's coupling has neither its factors nor its Norm switch.
TEST(Multiband1Bands, AvailabilityFollowsTheSwitchTheDetectionAndTheAutomaticRows) {
    Fixture f;
    f.setValue(PARAM_Multiband34_Type12, 1);
    f.setValue(PARAM_Multiband3_Bands, 5);
    f.setValue(PARAM_multiband3_on, 0);
    f.allPasses();
    f.allPasses();
    for (int id : {PARAM_Multiband3_Freq_band0, PARAM_Multiband3_BandCouplingMatrix_1_1,
                   PARAM_Multiband3_channel_separation_band0, ID_MULTIBAND3_GRAPH})
        EXPECT_FALSE(f.available(id)) << id;
    f.setValue(PARAM_multiband3_on, 1);
    f.setValue(PARAM_Multiband3_DetectionType_band0 + 1, 5);
    // Every row starts following the block: row 2 is set by hand.
    f.setValue(PARAM_Multiband3_BandCouplingMatrix_Auto_1 + 1, 0);
    f.allPasses();
    f.allPasses();
    struct Case {
        int id;
        bool available;
    };
    const Case cases[] = {
        {PARAM_Multiband3_Freq_band0 + 4, true},
        {PARAM_Multiband3_Freq_band0 + 5, false},
        {PARAM_Multiband3_steepness_right_band0 + 3, true},
        {PARAM_Multiband3_steepness_right_band0 + 4, false},
        {PARAM_Multiband3_RMS_block_size_band0 + 0, false},
        {PARAM_Multiband3_PEAK_base_value_band0 + 0, true},
        {PARAM_Multiband3_RMS_block_size_band0 + 1, true},
        {PARAM_Multiband3_PEAK_bass_pow_band0 + 1, false},
        {PARAM_Multiband3_BandCouplingMatrix_1_1 + 20 + 1, false}, // row 3 follows the block
        {PARAM_Multiband3_BandCouplingMatrix_Norm_1 + 2, false},
        {PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 + 4, true},
        {PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 + 5, false},
        {PARAM_Multiband3_BandCouplingMatrix_Norm_1 + 1, true},
        // Type 1: the spectral balance is not this type's.
        {PARAM_Multiband4_compress2_spectral_balance_on, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.available(c.id), c.available) << c.id;
}

// An edited crossover goes no lower than the band below and, below the top
// band in use, no higher than the band above; the correction is no edit for
// the next pass. The old compressor's ten bands are all in use.
TEST(Multiband1Bands, EditedCrossoversStayBetweenTheirNeighbours) {
    struct Case {
        const char* what;
        int first;       ///< band 0's id
        int bands;       ///< the band setting (0: the old compressor)
        int band;        ///< the band edited
        double to;       ///< its new value
        int expectFrom;  ///< -1: kept; else the band whose value it takes
    };
    const Case cases[] = {
        {"below the band under it", PARAM_Multiband3_Freq_band0, 3, 1, 1.0, 0},
        {"above the band over it", PARAM_Multiband3_Freq_band0, 3, 1, 20000.0, 2},
        {"the top band in use moves up", PARAM_Multiband3_Freq_band0, 3, 2, 20000.0, -1},
        {"old band 4 above band 5", PARAM_Multiband_Freq1, 0, 3, 20000.0, 4},
        {"old band 10 upwards", PARAM_Multiband_Freq1, 0, 9, 23000.0, -1},
        {"old band 1 downwards", PARAM_Multiband_Freq1, 0, 0, 1.0, -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.bands > 0)
            f.setValue(PARAM_Multiband3_Bands, c.bands);
        f.allPasses();
        f.setValue(c.first + c.band, c.to);
        const double expected = c.expectFrom < 0 ? c.to : f.value(c.first + c.expectFrom);
        f.allPasses();
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(c.first + c.band)), static_cast<float>(expected))
            << c.what;
        EXPECT_FALSE(f.param(c.first + c.band)->takeChanged(kChangeMarkView)) << c.what;
    }
}

// The block's automatic coupling offer: taken once, at the coupling header
// of whichever pass meets it first, into the rows whose automatic switch is
// on (value and factory default); cleared with no automatic row too.
TEST(Multiband1Bands, TheAutomaticCouplingOfferIsTakenOnceByTheFirstPass) {
    float table[9][9];
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            table[r][c] = 0.01f * static_cast<float>(10 * r + c + 1);
    struct Case {
        const char* what;
        std::vector<int> automaticRows;
        void (*pass)(ParSet&, Common&);
    };
    const Case cases[] = {
        {"availability, rows 1 and 2", {0, 1}, updateAvailability},
        {"dependents, row 2", {1}, updateDependents},
        {"settings, row 9", {8}, paramsToModel},
        {"no automatic row", {}, updateAvailability},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setValue(PARAM_multiband3_on, 1);
        // An automatic switch counts while it is available: its band is in use.
        f.setValue(PARAM_Multiband3_Bands, 9);
        for (int r = 0; r < 9; ++r)
            f.setValue(PARAM_Multiband3_BandCouplingMatrix_Auto_1 + r,
                       std::find(c.automaticRows.begin(), c.automaticRows.end(), r) !=
                           c.automaticRows.end());
        f.allPasses();
        const double untouched = f.value(PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * 3 + 3);
        display(f).offerCoupling(table);
        c.pass(*f.set, *f.common);
        float rest[9][9];
        EXPECT_FALSE(display(f).takeCoupling(rest)) << c.what;
        for (int r = 0; r < 9; ++r) {
            const bool automatic =
                std::find(c.automaticRows.begin(), c.automaticRows.end(), r) != c.automaticRows.end();
            for (int col = 0; col < 9; ++col) {
                auto* cell =
                    dynamic_cast<PFloat*>(f.param(PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * r + col));
                ASSERT_NE(cell, nullptr);
                if (automatic) {
                    EXPECT_FLOAT_EQ(cell->getValue(5), table[r][col]) << c.what << " " << r;
                    EXPECT_FLOAT_EQ(cell->defaultValue, table[r][col]) << c.what;
                } else if (r == 3 && col == 3) {
                    EXPECT_FLOAT_EQ(cell->getValue(5), static_cast<float>(untouched)) << c.what;
                }
            }
        }
        // The values reach the block's record with the next settings pass.
        f.allPasses();
        for (int r : c.automaticRows)
            EXPECT_FLOAT_EQ(f.settings().multiband3.couplingMatrix[r][4], table[r][4]) << c.what;
    }
}

// With a link switch on, the band edited last (in band order) gives its
// speed to all ten; a switch turned on with the edit links nothing; a switch
// off touches nothing. The links settle in one pass.
TEST(Multiband1Bands, LinkedOldSpeedsTakeTheLastEditedBand) {
    struct Case {
        const char* what;
        int link;
        int first;
        bool linkOn;
        bool switchEditedToo;
        std::vector<int> edited; ///< bands, from 0
        int giver;               ///< -1: nothing copied
    };
    const Case cases[] = {
        {"attack, band 3", PARAM_MultibandLinkAttackSpeeds, PARAM_MultibandAtt1, true, false, {2}, 2},
        {"attack, bands 3 and 7", PARAM_MultibandLinkAttackSpeeds, PARAM_MultibandAtt1, true, false,
         {2, 6}, 6},
        {"decay, bands 7 and 3", PARAM_MultibandLinkDecaySpeeds, PARAM_MultibandDec1, true, false,
         {6, 2}, 6},
        {"switched on with the edit", PARAM_MultibandLinkAttackSpeeds, PARAM_MultibandAtt1, true,
         true, {2}, -1},
        {"switch off", PARAM_MultibandLinkDecaySpeeds, PARAM_MultibandDec1, false, false, {2}, -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The old compressor on: its link switches are available.
        f.setValue(PARAM_multiband3_on, 0);
        f.setValue(PARAM_MultibandEnabled, 1);
        if (c.linkOn && !c.switchEditedToo)
            f.setValue(c.link, 1);
        // The switch turned on a batch before the edit: the edit links.
        f.allPasses();
        f.allPasses();
        if (c.switchEditedToo)
            f.setValue(c.link, 1);
        for (std::size_t i = 0; i < c.edited.size(); ++i)
            f.setValue(c.first + c.edited[i], 0.0001 * static_cast<double>(i + 2));
        std::vector<double> before;
        for (int k = 0; k < 10; ++k)
            before.push_back(f.value(c.first + k));
        f.allPasses();
        for (int k = 0; k < 10; ++k)
            EXPECT_DOUBLE_EQ(f.value(c.first + k), c.giver < 0 ? before[k] : before[c.giver])
                << c.what << " band " << k;
        if (!c.linkOn) {
            // Untouched marks stay for whoever wants them.
            EXPECT_TRUE(f.param(c.first + 2)->takeChanged(kChangeMarkView)) << c.what;
        }
        // Settled: a further pass changes nothing.
        std::vector<double> settled;
        for (int k = 0; k < 10; ++k)
            settled.push_back(f.value(c.first + k));
        f.allPasses();
        f.allPasses();
        for (int k = 0; k < 10; ++k)
            EXPECT_DOUBLE_EQ(f.value(c.first + k), settled[k]) << c.what;
    }
}

// The availability and dependents passes over these pages allocate nothing,
// also while they keep a crossover in order, link speeds and take a
// coupling offer.
TEST(Multiband1Bands, AvailabilityAndDependentsAllocateNothing) {
    Fixture f;
    f.setValue(PARAM_multiband3_on, 0);
    f.setValue(PARAM_MultibandEnabled, 1);
    f.setValue(PARAM_MultibandLinkAttackSpeeds, 1);
    f.allPasses();
    f.allPasses();
    f.setValue(PARAM_Multiband3_Freq_band0 + 1, 1.0);
    f.setValue(PARAM_Multiband_Freq1 + 3, 20000.0);
    f.setValue(PARAM_MultibandAtt1 + 2, 0.0003);
    float table[9][9] = {};
    display(f).offerCoupling(table);
    const std::size_t n = f.groupWalkAllocations();
    EXPECT_EQ(n, 0u);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MultibandAtt1 + 7)), 0.0003f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband_Freq1 + 3)),
                    static_cast<float>(f.value(PARAM_Multiband_Freq1 + 4)));
}

// The old compressor is offered while compressor 1 is not on; deprecated, it
// shows only while it differs from its factory settings, or runs.
TEST(Multiband1Bands, TheOldCompressorIsOfferedWhileCompressor1IsOff) {
    Fixture f;
    f.setValue(PARAM_multiband3_on, 1);
    f.allPasses();
    EXPECT_FALSE(f.visible(ID_SUBLEVEL_MULTIBAND));
    EXPECT_FALSE(f.available(PARAM_MultibandEnabled));
    EXPECT_FALSE(f.param(PARAM_MultibandEnabled)->isVisibleByRule());
    f.setValue(PARAM_multiband3_on, 0);
    f.allPasses();
    f.allPasses();
    EXPECT_TRUE(f.available(PARAM_MultibandEnabled));
    // At its factory settings the deprecated page stays out of view ...
    EXPECT_FALSE(f.param(ID_SUBLEVEL_MULTIBAND)->isShownByRule());
    // ... switched on it shows, its controls available one pass later.
    f.setValue(PARAM_MultibandEnabled, 1);
    f.allPasses();
    f.allPasses();
    EXPECT_TRUE(f.param(ID_SUBLEVEL_MULTIBAND)->isShownByRule());
    EXPECT_TRUE(f.param(PARAM_MultibandEnabled)->isShownByRule());
    EXPECT_TRUE(f.available(PARAM_MultibandVol1 + 4));
    // A clip position that clips nothing is not offered; a negative one is
    // not copied.
    f.setValue(PARAM_MultibandEnableClipping, 1);
    f.setValue(PARAM_MultibandClip1 + 1, 19.99);
    f.setValue(PARAM_MultibandClip1 + 2, 20.0);
    f.allPasses();
    f.allPasses();
    EXPECT_TRUE(f.available(PARAM_MultibandClip1 + 1));
    EXPECT_FALSE(f.available(PARAM_MultibandClip1 + 2));
    f.settings().multiband2.clipLevel[3] = 7.0f;
    f.setValue(PARAM_MultibandClip1 + 3, -1.0);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.settings().multiband2.clipLevel[3], 7.0f);
}

// The settings reach the block records: compressor 1's crossovers, slopes,
// coupling and detection, the old compressor's record and the interface's
// link switches; the old keys are read from and written to files.
TEST(Multiband1Bands, SettingsReachTheBlockRecordsAndTheOldKeysRoundTrip) {
    Fixture f;
    ASSERT_TRUE(f.load("[Multiband Compressor 3]\nCenter frequency band 3=321\n"
                       "Steepness left band 2=18\nBand 2 coupling to band 3=0.25\n"
                       "Detection type band 4=Symmetrical RMS\nRMS block size band 2=12.5\n"
                       "[Multiband Compressor]\nEnabled=1\nCenter frequency - Band -1=55\n"
                       "Center frequency - Band 8=15500\nMaximum volume - Band 3=2500\n"
                       "Attack speed - Band 0=0.00004\nDecay speed - Band 0=0.004\n"
                       "Band 1+2 locking strength=0.5\nVoice protection strength=1.5\n"
                       "Attack speeds linked=1\n"));
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = f.settings();
    EXPECT_FLOAT_EQ(s.multiband3.crossoverFrequencies[2], 321.0f);
    EXPECT_FLOAT_EQ(s.multiband3.steepnessLeft[1], 18.0f);
    EXPECT_FLOAT_EQ(s.multiband3.couplingMatrix[1][2], 0.25f);
    ASSERT_NE(s.multiband3.commonBands[3], nullptr);
    EXPECT_EQ(s.multiband3.commonBands[3]->mode, 9);
    ASSERT_NE(s.multiband3.compressorBands[1], nullptr);
    EXPECT_FLOAT_EQ(s.multiband3.compressorBands[1]->rmsBlockSizeMs, 12.5f);
    EXPECT_STREQ(f.param(ID_Multiband3_Label_band0 + 2)->getDisplayText(), "321 Hz");
    EXPECT_TRUE(s.multiband2.enabled);
    EXPECT_FLOAT_EQ(s.multiband2.bandFrequency[0], 55.0f);
    EXPECT_FLOAT_EQ(s.multiband2.bandFrequency[9], 15500.0f);
    EXPECT_FLOAT_EQ(s.multiband2.threshold[4], 2500.0f);
    EXPECT_FLOAT_EQ(s.multiband2.release[1], 0.00004f);
    EXPECT_FLOAT_EQ(s.multiband2.attack[1], 0.004f);
    EXPECT_FLOAT_EQ(s.multiband2.lowLink, 0.5f);
    EXPECT_FLOAT_EQ(s.multiband2.spreadLimit, 1.5f);
    EXPECT_EQ(f.common->appSettings.linkAttackSpeeds, 1);
    // The publish step makes compressor 1's crossover live for the chain.
    ASSERT_TRUE(f.latch());
    EXPECT_FLOAT_EQ(f.common->mainChain->settings->multiband3.crossoverFrequencies[2], 321.0f);
    EXPECT_FLOAT_EQ(f.common->mainChain->settings->multiband2.bandFrequency[9], 15500.0f);

    std::string text;
    ASSERT_TRUE(f.save(text));
    EXPECT_NE(text.find("Center frequency - Band -1=55"), std::string::npos);
    EXPECT_NE(text.find("Center frequency - Band 8=15500"), std::string::npos);
    Fixture again;
    ASSERT_TRUE(again.load(text));
    for (int id : {+PARAM_Multiband_Freq1, PARAM_Multiband_Freq1 + 9, PARAM_MultibandVol1 + 3,
                   PARAM_Multiband3_Freq_band0 + 2, PARAM_Multiband3_DetectionType_band0 + 3,
                   +PARAM_MultibandLinkAttackSpeeds})
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(id)), static_cast<float>(f.value(id))) << id;
}

namespace {

constexpr float kRate = 48000.0f;

/// Runs 3 s of `signal` (one value per frame, both channels) through the
/// instance; returns the left output.
std::vector<float> runThrough(Fixture& f, const std::function<float(int)>& signal) {
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    const int n = 3 * 48000;
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i)
        left[i] = right[i] = signal(i);
    testsupport::feedStereo(*f.common, left, right, true, kRate);
    return left;
}

double rmsOfLastSecond(const std::vector<float>& x) {
    double sum = 0;
    for (std::size_t i = x.size() - 48000; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / 48000.0);
}

} // namespace

// A fresh instance with the old compressor switched on passes programme at
// a sane level and holds a loud tone down.
TEST(Multiband1Bands, TheOldCompressorSwitchedOnPassesMusicAndHoldsALoudToneDown) {
    ASSERT_TRUE(platform::initFftSpecs());
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> music(3 * 48000);
    float low = 0.0f;
    for (std::size_t i = 0; i < music.size(); ++i) {
        // Noise leaning to the bass, with a melody line on top.
        low = 0.98f * low + 0.02f * noise(rng);
        const float t = static_cast<float>(i) / kRate;
        music[i] = 12000.0f * low + 600.0f * noise(rng) +
                   2500.0f * std::sin(6.2831853f * (440.0f + 110.0f * std::floor(2 * t)) * t);
    }
    auto programme = [&](int i) { return music[static_cast<std::size_t>(i)]; };
    auto tone = [](int i) { return 23000.0f * std::sin(6.2831853f * 1000.0f * i / kRate); };
    struct Out {
        double music, tone;
    };
    auto measure = [&](bool on) {
        Fixture f;
        testsupport::ScopedWorkingDirectory cwd(f.home.path());
        f.setValue(PARAM_multiband3_on, 0);
        f.setValue(PARAM_MultibandEnabled, on ? 1 : 0);
        const auto m = runThrough(f, programme);
        const auto t = runThrough(f, tone);
        EXPECT_EQ(f.common->mainChain->switches().load().useMultiband2, on);
        return Out{rmsOfLastSecond(m),
                   testsupport::toneAmplitude(t.data() + t.size() - 48000, 48000, 1000.0f, kRate)};
    };
    const Out off = measure(false);
    const Out on = measure(true);
    std::printf("[ old MB ] music %.0f -> %.0f rms, 1 kHz tone %.0f -> %.0f\n", off.music, on.music,
                off.tone, on.tone);
    ASSERT_GT(off.music, 100.0);
    const double musicDb = 20.0 * std::log10(on.music / off.music);
    EXPECT_GT(musicDb, -9.0);
    EXPECT_LT(musicDb, 3.0);
    EXPECT_LT(20.0 * std::log10(on.tone / off.tone), -3.0);
}
