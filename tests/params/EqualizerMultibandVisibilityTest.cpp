// Group 7 in the visibility pass: every element gets one level step with its
// constant level and category, the level refresh after an operating-mode
// change covers the group, and the pass leaves the flags the other passes
// keep.

#include "EqualizerMultibandFixture.h"

#include "params/ParamIds.h"
#include "params/StructureParams.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/VisibilityPass.h"
#include "params/sync/VisibilityStep.h"

#include <gtest/gtest.h>

#include <string>

using eqmbtest::Fixture;

TEST(EqualizerMultibandVisibility, EveryElementHasItsLevelAndCategory) {
    Fixture f;
    auto [first, end] = f.stretch();
    ASSERT_GT(end, first);
    for (int i = first; i < end; ++i) {
        const Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        const int level = equalizerMultibandLevelOf(p->id);
        ASSERT_NE(level, -2) << "no level for " << p->id << " at " << i;
        EXPECT_EQ(f.set->requiredLevels[static_cast<std::size_t>(i)], level) << p->id;
        EXPECT_EQ(f.set->categoryBits[static_cast<std::size_t>(i)], kProcessingCategoryBit) << p->id;
    }
    // A few levels as the pages give them.
    const std::pair<int, int> cases[] = {
        {ID_SUBLEVEL_EQ, 0},
        {PARAM_ncme_bass_mode_vask, 4},
        {PARAM_NCME_BASS_Label_band0 + 4, 100},
        {PARAM_Multiband3_TotalMultiplier, 100},
        {PARAM_Multiband4_symmetric_release_threshold_autopow2, 3},
        {PARAM_Multiband3_fast_attack_faster_band0 + 8, 4},
        {ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK, 100},
    };
    for (auto [id, level] : cases)
        EXPECT_EQ(equalizerMultibandLevelOf(id), level) << id;
}

TEST(EqualizerMultibandVisibility, TheOperatingLevelShowsTheGroupByItsLevels) {
    struct Case {
        double mode;
        int level;
    };
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{4, 4}}) {
        Fixture f;
        setParamNumber(f.param(PARAM_OperatingMode), c.mode);
        applyOperatingLevel(*f.set);
        ASSERT_EQ(f.set->userLevel, c.level);
        auto [first, end] = f.stretch();
        for (int i = first; i < end; ++i) {
            const Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
            const int required = equalizerMultibandLevelOf(p->id);
            EXPECT_EQ(p->shownInView[0] != 0, c.level >= required) << p->id << " mode " << c.mode;
        }
    }
}

// The band pages' headers take the column counts of the lowest user level,
// the one the tree is built with, and the passes keep them.
TEST(EqualizerMultibandVisibility, HeadersTakeTheColumnsOfTheLowestUserLevel) {
    Fixture f;
    f.allPasses();
    const std::pair<int, int> cases[] = {
        {ID_NCME_BASS_SOUND, 2},           {ID_OPEN_MULTIBAND3_MORE_BURST, 3},
        {ID_MULTIBAND4_ATTACK, 2},         {ID_MULTIBAND4_RELEASE, 2},
        {ID_MULTIBAND4_DYNAMIC, 2},        {ID_MULTIBAND4_GATE, 2},
        {ID_MULTIBAND4_MOVE_TO_TARGET, 2}, {ID_MULTIBAND4_LEVELS, 6},
        {ID_MULTIBAND4_LIMIT, 4},          {ID_MULTIBAND4_SOUND, 4},
        {ID_MULTIBAND4_BEHAVIOR, 7},
    };
    for (auto [id, columns] : cases) {
        const auto* header = dynamic_cast<const PHr*>(f.param(id));
        ASSERT_NE(header, nullptr) << paramIdentifier(id);
        EXPECT_EQ(header->columns(), columns) << paramIdentifier(id);
    }
}

// The pass runs after every builder and applies the rules the other passes
// apply: once the passes have settled (a rule that reads an element later in
// the walk follows it one run later), the visibility pass and another round
// of passes change nothing.
TEST(EqualizerMultibandVisibility, TheConstructionLeavesWhatThePassesKeep) {
    for (double type : {1.0, 2.0}) {
        Fixture f;
        setParamNumber(f.param(PARAM_Multiband34_Type12), type);
        f.allPasses();
        f.allPasses();
        f.takeMarks(true);
        applyLevelVisibilityPass(*f.set);
        f.allPasses();
        EXPECT_EQ(f.takeMarks(true), 0) << "type " << type;
        const bool type2 = type == 2.0;
        EXPECT_EQ(f.visible(ID_SUBLEVEL_MULTIBAND3_SPEEDS), !type2);
        EXPECT_EQ(f.visible(ID_SUBLEVEL_MULTIBAND4_OVERVIEW), type2);
    }
}

// The visibility pass alone applies compressor 1's band layout, coupling and
// detection rules and the old compressor's offer beside the levels: what a
// tree shows right after its construction is what the band setting and the
// type ask for.
TEST(EqualizerMultibandVisibility, TheBandPagesFollowTheBandSettingAndTypeOnTheirOwn) {
    struct Case {
        double type, bands;
        bool compressorOn;
    };
    for (const Case c : {Case{1, 2, true}, Case{2, 5, true}, Case{1, 9, false}}) {
        Fixture f;
        setParamNumber(f.param(PARAM_Multiband34_Type12), c.type);
        setParamNumber(f.param(PARAM_Multiband3_Bands), c.bands);
        setParamNumber(f.param(PARAM_multiband3_on), c.compressorOn ? 1 : 0);
        applyLevelVisibilityPass(*f.set);
        const int n = static_cast<int>(c.bands);
        const bool type2 = c.type == 2.0;
        const std::string where = "type " + std::to_string(c.type) + " N " + std::to_string(n);
        for (int b = 0; b < 9; ++b) {
            EXPECT_EQ(f.visible(PARAM_Multiband3_Freq_band0 + b), b < n) << where << " band " << b;
            if (b <= 7) {
                EXPECT_EQ(f.visible(PARAM_Multiband3_steepness_right_band0 + b), b < n - 1)
                    << where << " band " << b;
            }
            EXPECT_EQ(f.visible(PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * b + (n - 1)), b < n)
                << where << " band " << b;
            EXPECT_EQ(f.visible(PARAM_Multiband3_lookahead_band0 + b), !type2 && b < n)
                << where << " band " << b;
        }
        EXPECT_EQ(f.visible(ID_MULTIBAND3_GRAPH), n > 1) << where;
        EXPECT_EQ(f.listed(ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE), type2) << where;
        EXPECT_EQ(f.listed(ID_SUBLEVEL_MULTIBAND3_DETECTION), !type2) << where;
        EXPECT_EQ(f.visible(PARAM_MultibandEnabled), !c.compressorOn) << where;
    }
}
