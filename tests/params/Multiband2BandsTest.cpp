// Multiband compressor 2's band layout, spectral balance and coupling pages,
// the group's last: the builder's order against the passes' row lists,
// what its band setting shows in every walk whatever compressor 1's type,
// its crossovers kept in order, its own automatic coupling offer, and what
// reaches the late multiband block's record.

#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "LookedUpIdentifiers.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Added to the 184 ids of these pages, this gives a group of 2215 elements. The first page
// position in the first test repeats the same number, so a page inserted earlier in the group
// moves both.
constexpr std::size_t kFirst = 2031; ///< the pages' first position in group 7

using eqmbtest::Fixture;

/// The pages' ids in walk order, from the passes' row lists.
std::vector<int> walkOrder() {
    return eqmbtest::bandPagesOrder({{10797, 10798, 12153, 12154, 14227, 14228},
                                     {3207, 13484, 3437, 3447, 3457},
                                     {10799, 10800, 10877, 10878, 14239},
                                     {3880, 3882, 3892, 3902},
                                     {10801, 10802},
                                     {3467, 3567, 3577}});
}

// Compressor 2, whose ids carry Multiband5, is backed by the late block, and compressor 1, whose
// ids carry Multiband3, by the main one. Both helpers return references into the fixture's own
// chain, so the result must not outlive the fixture.
Multiband3Display& lateDisplay(Fixture& f) { return f.common->mainChain->lateMultiband3->display; }
Multiband3Display& mainDisplay(Fixture& f) { return f.common->mainChain->multiband3->display; }

} // namespace

// Records the group as the builder makes it and compares its tail with the order derived from the
// row lists, then spot-checks texts and one default. The two orders come from different sources,
// so a row added to only one of them fails here.
TEST(Multiband2Bands, TheGroupEndsWithTheseThreePages) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    // The size and order checks are ASSERTs because the code below indexes the recorded elements
    // by fixed position and calls back(). With a wrong count, going on would read past the end or
    // report one slip many times over.
    ASSERT_EQ(expected.size(), 184u);
    ASSERT_EQ(recorder.elements.size(), kFirst + expected.size());
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, kFirst, expected));
    EXPECT_EQ(recorder.elements.back().id, PARAM_Multiband5_BandCouplingMatrix_Norm_9);
    // The starts split the 184 elements into pages of 51, 32 and 101: 2082 - 2031, 2114 - 2082 and
    // 2215 - 2114. Adding a row to one page shifts the start of each page after it.
    const std::size_t pages[] = {2031, 2082, 2114};
    for (std::size_t at : pages)
        EXPECT_EQ(recorder.elements[at].kind, ElementKind::Page) << at;
    for (std::size_t i = kFirst; i < recorder.elements.size(); ++i) {
        const RecordedElement& e = recorder.elements[i];
        // Elements without a section are passed over. Those that name one must all name compressor
        // 2's, which catches a row built with the other compressor's section.
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, "Multiband Compressor 5") << e.identifier;
        }
        // Identifiers ending in a band suffix count from zero, so band8 is the ninth and last,
        // while coupling identifiers count from one and end at 9. Either string found here would
        // mean a tenth band had been built.
        EXPECT_EQ(e.identifier.find("band9"), std::string::npos) << e.identifier;
        EXPECT_EQ(e.identifier.find("_10"), std::string::npos) << e.identifier;
    }
    // The return type is spelled out so that the lambda hands back a reference; with a deduced
    // type it would copy the whole element on each call.
    const auto at = [&group](int id) -> const RecordedElement& { return group.at(id); };
    struct Texts {
        int id;
        const char *identifier, *code, *key, *name;
    };
    // The rows pin down the mix of counting bases: the id band0 + 1 has the identifier ending in
    // band1, but its code and key say band 2. For coupling cells the offset is 10 * row + column
    // from zero, so + 12 is row 1, column 2, named 2_3. The doubled percent signs are printf
    // escapes for a single one.
    const Texts texts[] = {
        {PARAM_Multiband5_Freq_band0, "PARAM_Multiband5_Freq_band0", "Mb5Frq01",
         "Center frequency band 1", "Freq|%.0f Hz"},
        {PARAM_Multiband5_steepness_left_band0 + 1, "PARAM_Multiband5_steepness_left_band1",
         "Mb5StL2", "Steepness left band 2", "Slope from {1}|%.0f dB/oct"},
        {ID_MULTIBAND5_MAIN_BANDS_DETAILS5, "ID_MULTIBAND5_MAIN_BANDS_DETAILS5", "", "",
         "Band frequencies"},
        {PARAM_Multiband5_compress2_spectral_balance_on,
         "PARAM_Multiband5_compress2_spectral_balance_on", "Mb5SBO1",
         "Spectral Balance Compensation on", "Spectral Balance Compensation|%s"},
        {PARAM_Multiband5_compress2_spectral_balance_smoothstart,
         "PARAM_Multiband5_compress2_spectral_balance_smoothstart", "Mb5SBS2",
         "Spectral Balance Compensation  - Start from 100%", "Smooth slope from 100%%|%s"},
        {PARAM_Multiband5_compress2_spectral_balance_slope_0 + 4,
         "PARAM_Multiband5_compress2_spectral_balance_slope_4", "Mb5SBl5", "Band 5 SBC slope",
         "Slope|%.1f"},
        {PARAM_Multiband5_BandCouplingMatrix_1_1 + 12, "PARAM_Multiband5_BandCouplingMatrix_2_3",
         "Mb5Cp2-3", "Band 2 coupling to band 3", "Coupl|%.1f%%"},
        {PARAM_Multiband5_BandCouplingMatrix_Norm_9, "PARAM_Multiband5_BandCouplingMatrix_Norm_9",
         "Mb5CpN9", "Band 9 coupling normalize", "Norm|%s"},
    };
    for (const Texts& t : texts) {
        const RecordedElement& e = at(t.id);
        EXPECT_EQ(e.identifier, t.identifier);
        EXPECT_EQ(e.shortCode, t.code) << t.identifier;
        EXPECT_EQ(e.key, t.key) << t.identifier;
        EXPECT_EQ(e.names[0], t.name) << t.identifier;
    }
    // The defaults are the late block's.
    const ProcessingSettings& s = group.context.processing();
    EXPECT_EQ(at(PARAM_Multiband5_Freq_band0 + 3).defaultNumber,
              static_cast<double>(s.lateMultiband3.crossoverFrequencies[3]));
}

// Compressor 2's band setting decides what its pages show in every walk,
// whatever compressor 1's type; a second round marks nothing.
TEST(Multiband2Bands, TheBandSettingDecidesWhatShowsInEveryWalk) {
    // The twelve combinations cover a single band, a middle count and the full nine, each on a
    // fresh fixture so that no visibility carries over from the one before.
    for (int type : {1, 2})
        for (int n : {1, 4, 9})
            for (bool flatTops : {false, true}) {
                Fixture f;
                f.setValue(PARAM_multiband5_on, 1);
                f.setValue(PARAM_Multiband34_Type12, type);
                f.setValue(PARAM_Multiband5_Bands, n);
                f.setValue(PARAM_Multiband5_wavessquared, flatTops ? 1 : 0);
                const std::string where = "type " + std::to_string(type) + " N5 " +
                                          std::to_string(n) + (flatTops ? " flat" : "");
                applyLevelVisibilityPass(*f.set);
                // A rule that reads an element later in the walk (the
                // second-generation pages' any-band rows) follows one run later.
                f.allPasses();
                f.allPasses();
                // Round 0 checks the settled state, clears the marks and runs the passes again.
                // Round 1 then expects the same state with no marks, which proves that repeated
                // passes leave settled parameters alone.
                for (int round = 0; round < 2; ++round) {
                    for (int b = 0; b < 9; ++b) {
                        const std::string at = where + " band " + std::to_string(b) + " round " +
                                               std::to_string(round);
                        // Bands count from zero, so with n = 4 bands 0 to 3 show and 4 to 8 are
                        // hidden and unavailable.
                        EXPECT_EQ(f.visible(PARAM_Multiband5_Freq_band0 + b), b < n) << at;
                        EXPECT_EQ(f.available(PARAM_Multiband5_Freq_band0 + b), b < n) << at;
                        // Editability and box width are expected for hidden bands too; only
                        // visibility and availability depend on the band count.
                        EXPECT_TRUE(f.param(PARAM_Multiband5_Freq_band0 + b)->isEditableInView(0)) << at;
                        EXPECT_EQ(f.param(PARAM_Multiband5_Freq_band0 + b)->webBoxWidth, 120) << at;
                        EXPECT_EQ(f.visible(ID_Multiband5_Label_band0 + b), b < n) << at;
                        // There are right slopes for bands 0 to 7 only, so adding 8 to the first
                        // id would land on some other parameter. The top band in use has no right
                        // slope either: n = 4 shows bands 0 to 2, and n = 1 shows none.
                        if (b <= 7) {
                            EXPECT_EQ(f.visible(PARAM_Multiband5_steepness_right_band0 + b),
                                      b < n - 1)
                                << at;
                        }
                        // Needs both conditions: the band must be in use and the flat top switch
                        // on.
                        EXPECT_EQ(f.visible(PARAM_Multiband5_wavessquaredvalue_band0 + b),
                                  b < n && flatTops)
                            << at;
                        EXPECT_EQ(f.visible(PARAM_Multiband5_compress2_spectral_balance_power_0 + b),
                                  b < n)
                            << at;
                        // Rows are ten ids apart but hold nine columns, so one id is skipped
                        // between rows. A cell shows only when both its bands are in use, which
                        // makes 16 cells for n = 4.
                        for (int c = 0; c < 9; ++c)
                            EXPECT_EQ(f.visible(PARAM_Multiband5_BandCouplingMatrix_1_1 + 10 * b + c),
                                      b < n && c < n)
                                << at << " column " << c;
                        EXPECT_EQ(f.visible(PARAM_Multiband5_BandCouplingMatrix_Auto_1 + b), b < n)
                            << at;
                    }
                    // With a single band there is nothing to divide or balance, so the graph and
                    // the smooth start row are both hidden at n = 1.
                    EXPECT_EQ(f.visible(ID_MULTIBAND5_GRAPH), n > 1) << where;
                    EXPECT_EQ(f.visible(PARAM_Multiband5_compress2_spectral_balance_smoothstart),
                              n > 1)
                        << where;
                    // Its spectral balance page has no rule of its own.
                    EXPECT_TRUE(f.visible(ID_SUBLEVEL_MULTIBAND5_SPECTRALBALANCE)) << where;
                    // Marks are not checked in round 0, since the passes that settled the new
                    // settings may have left some.
                    if (round == 1) {
                        EXPECT_EQ(f.takeMarks(true), 0) << where;
                    }
                    f.takeMarks(true);
                    f.allPasses();
                }
            }
    // Off, the compressor's band controls are unavailable.
    Fixture f;
    f.setValue(PARAM_multiband5_on, 0);
    f.allPasses();
    EXPECT_FALSE(f.available(PARAM_Multiband5_Freq_band0));
    EXPECT_FALSE(f.available(PARAM_Multiband5_BandCouplingMatrix_1_1));
}

TEST(Multiband2Bands, EditedCrossoversStayBetweenTheirNeighboursOfTheSameCompressor) {
    struct Case {
        const char* what;
        int band;
        double to;
        int expectFrom; ///< -1: kept; else the band whose value it takes
    };
    // With three bands in use the indices are 0 to 2. Band 1 is pushed past each neighbour in turn
    // and must stop at that neighbour's value. Band 2 is the highest in use, so the unused bands
    // above it must not hold it back and 20000 stays.
    const Case cases[] = {
        {"below the band under it", 1, 1.0, 0},
        {"above the band over it", 1, 20000.0, 2},
        {"the top band in use moves up", 2, 20000.0, -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setValue(PARAM_multiband5_on, 1);
        f.setValue(PARAM_Multiband5_Bands, 3);
        f.allPasses();
        // Compressor 1's crossover for the same band, read before the edit, to show later that the
        // correction stays within one compressor.
        const double first = f.value(PARAM_Multiband3_Freq_band0 + c.band);
        f.setValue(PARAM_Multiband5_Freq_band0 + c.band, c.to);
        // Read before the passes run, so the expected value is the neighbour's own and not one the
        // passes might have moved.
        const double expected = c.expectFrom < 0 ? c.to : f.value(PARAM_Multiband5_Freq_band0 + c.expectFrom);
        f.allPasses();
        // Compared as floats because the record stores crossovers in single precision while the
        // parameter is read as a double.
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Multiband5_Freq_band0 + c.band)),
                        static_cast<float>(expected))
            << c.what;
        EXPECT_EQ(f.value(PARAM_Multiband3_Freq_band0 + c.band), first) << c.what;
        // The crossover and its label reach the late block's record.
        EXPECT_FLOAT_EQ(f.settings().lateMultiband3.crossoverFrequencies[c.band],
                        static_cast<float>(expected))
            << c.what;
    }
}

// Each compressor's block offers its own automatic coupling values: an offer
// reaches only that compressor's automatic rows, and is taken once.
TEST(Multiband2Bands, EachCouplingOfferReachesOnlyItsOwnRows) {
    float table[9][9];
    // Every cell gets a different value, from 0.5 up to 0.94, so swapped indices would show: cell
    // [2][4] is 0.62 but [4][2] is 0.71.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            table[r][c] = 0.5f + 0.005f * static_cast<float>(10 * r + c);
    for (bool second : {false, true}) {
        Fixture f;
        for (int on : {PARAM_multiband3_on, PARAM_multiband5_on})
            f.setValue(on, 1);
        f.setValue(PARAM_Multiband3_Bands, 9);
        f.setValue(PARAM_Multiband5_Bands, 9);
        for (int r = 0; r < 9; ++r) {
            // Row 2 is automatic in both compressors. The other compressor would therefore be
            // ready to accept values, and its cell staying put can only come from the offer not
            // reaching it.
            f.setValue(PARAM_Multiband3_BandCouplingMatrix_Auto_1 + r, r == 2 ? 1 : 0);
            f.setValue(PARAM_Multiband5_BandCouplingMatrix_Auto_1 + r, r == 2 ? 1 : 0);
        }
        f.allPasses();
        // Offset 24 is 10 * 2 + 4, row 2 and column 4, which lies in the automatic row and matches
        // table[2][4].
        const double before1 = f.value(PARAM_Multiband3_BandCouplingMatrix_1_1 + 24);
        const double before2 = f.value(PARAM_Multiband5_BandCouplingMatrix_1_1 + 24);
        const int own = second ? PARAM_Multiband5_BandCouplingMatrix_1_1 : PARAM_Multiband3_BandCouplingMatrix_1_1;
        const int other = second ? PARAM_Multiband3_BandCouplingMatrix_1_1 : PARAM_Multiband5_BandCouplingMatrix_1_1;
        // Offset 14 is row 1, column 4, in a row whose automatic switch is off.
        const double manual = f.value(own + 14);
        (second ? lateDisplay(f) : mainDisplay(f)).offerCoupling(table);
        // This one pass has to pick up the offer. Both displays are then asked again and must have
        // nothing left.
        updateAvailability(*f.set, *f.common);
        float rest[9][9];
        EXPECT_FALSE(lateDisplay(f).takeCoupling(rest)) << second;
        EXPECT_FALSE(mainDisplay(f).takeCoupling(rest)) << second;
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(own + 24)), table[2][4]) << second;
        // The default moves along with the value, so resetting the cell returns to the offered
        // coupling.
        EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(f.param(own + 24))->defaultValue, table[2][4]) << second;
        EXPECT_EQ(f.value(other + 24), second ? before1 : before2) << second;
        // A row not automatic keeps its value.
        EXPECT_EQ(f.value(own + 14), manual) << second;
        // The offer changed only parameters so far; the full run of passes carries the value on to
        // the compressor's record.
        f.allPasses();
        const Multiband3Settings& record = second ? f.settings().lateMultiband3 : f.settings().multiband3;
        EXPECT_FLOAT_EQ(record.couplingMatrix[2][4], table[2][4]) << second;
    }
}

TEST(Multiband2Bands, CrossoverLabelsRoundHalfAwayFromZero) {
    Fixture f;
    // The labels are derived from the record, so the test writes the record directly and lets
    // modelToParams produce the texts. The value 1234.5 is the telling one: it is exact in a
    // float, and rounding half to even, as printf normally does, would give 1234.
    f.settings().lateMultiband3.crossoverFrequencies[2] = 1234.6f;
    f.settings().lateMultiband3.crossoverFrequencies[3] = 1234.5f;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(ID_Multiband5_Label_band0 + 2)), "1235 Hz");
    EXPECT_EQ(paramText(f.param(ID_Multiband5_Label_band0 + 3)), "1235 Hz");
    EXPECT_EQ(bandCaption(99.5), "100 Hz");
}

// With these pages group 7 is whole: every identifier other code looks up in
// it resolves inside it (the scope groups' compressor 2 detection page is
// made by no builder: compressor 2 has no first-generation pages).
// The spectral balance page's second header is laid out for the user level
// by the builder and the visibility pass (two columns below level 2, three
// at 2, five above) for both compressors; the other passes lay it out for
// no level: two.
TEST(Multiband2Bands, TheSecondSpectralBalanceHeaderFollowsTheUserLevel) {
    const int headers[] = {ID_MULTIBAND4_MAIN_SPECTRALBALANCE2,
                           ID_MULTIBAND5_MAIN_SPECTRALBALANCE2};
    // Pairs of user level and expected columns. They include a level below zero and both sides of
    // each step: 1 to 2 and 2 to 3.
    const std::pair<int, int> levels[] = {{-1, 2}, {0, 2}, {1, 2}, {2, 3}, {3, 5}, {4, 5}};
    using Pass = std::function<void(ParSet&, Common&)>;
    const Pass passes[] = {[](ParSet& s, Common& c) { paramsToModel(s, c); },
                           [](ParSet& s, Common& c) { modelToParams(s, c); },
                           [](ParSet& s, Common& c) { updateAvailability(s, c); },
                           [](ParSet& s, Common& c) { updateDependents(s, c); }};
    // One fixture serves all levels, so each level starts from the spans the previous one left
    // behind.
    Fixture f;
    for (const auto& [level, columns] : levels) {
        SCOPED_TRACE(level);
        eqmbtest::RecordedGroup group(level);
        for (int id : headers)
            EXPECT_EQ(group.recorder.find(id)->columns, columns) << paramIdentifier(id);
        // The visibility pass receives only the parameter set, so the level has to be stored there
        // before the call.
        f.set->userLevel = level;
        applyLevelVisibilityPass(*f.set);
        for (int id : headers)
            EXPECT_EQ(f.set->paramAs<PHr>(id)->span, columns) << paramIdentifier(id);
        for (const Pass& pass : passes) {
            // The level layout is put back before each pass, so a span of two must be that pass's
            // own work and not left by the one before. At level 3, for example, the span goes from
            // 5 to 2 four times; below level 2 it is two already.
            applyLevelVisibilityPass(*f.set);
            pass(*f.set, *f.common);
            for (int id : headers)
                EXPECT_EQ(f.set->paramAs<PHr>(id)->span, 2) << paramIdentifier(id);
        }
    }
}

// The argument is the group number, the same group in which kFirst counts positions.
TEST(Multiband2Bands, TheGroupsLookedUpIdentifiersResolve) { expectGroupResolves(7); }
