// The walk both settings passes make over a group: in tree order every
// element whose row binds it is carried through its binding (either way),
// and the group's rule sees the rest, or every element when it asks for
// them all. A bound element whose record is not there is not carried: the
// rule sees it, and neither its value nor any record changes. From the
// settings, a value the group keeps as shown stays.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/SettingsWalk.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

constexpr RecordBinding kBandRatio = LUMIVOX_BAND_RECORD_FIELD(lateMultiband3.commonBands, ratio);

/// A cursor on the first element of group `g`.
ParamCursor cursorAt(ParSet& set, int g) {
    ParamCursor cursor(set.ordered(), set.ordered().size());
    std::size_t first = 0;
    for (int k = 0; k < g; ++k)
        first += static_cast<std::size_t>(set.groupLengths[k]);
    cursor.skip(first);
    return cursor;
}

/// The elements of group `g`'s stretch, in tree order.
std::vector<Param*> stretchOf(ParSet& set, int g) {
    ParamCursor cursor = cursorAt(set, g);
    const std::size_t first = cursor.position();
    const auto& all = set.ordered();
    return {all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(first + set.groupLengths[g])};
}

TEST(SettingsWalk, TheRuleSeesTheUncarriedElementsOrEveryOneInTreeOrder) {
    group6::Fixture f;
    ParSet& set = *f.set;
    // The input/output and the repair groups: both hold bound and unbound rows.
    for (const int g : {1, 4}) {
        const std::vector<Param*> stretch = stretchOf(set, g);
        std::vector<Param*> unbound;
        std::size_t bound = 0;
        for (Param* p : stretch) {
            if (p->binding)
                ++bound;
            else
                unbound.push_back(p);
        }
        ASSERT_GT(bound, 0u) << g;
        ASSERT_FALSE(unbound.empty()) << g;

        for (const SettingsWay way : {SettingsWay::ToSettings, SettingsWay::FromSettings}) {
            const char* name = way == SettingsWay::ToSettings ? "to settings" : "from settings";
            for (const RuleRows rows : {RuleRows::Uncarried, RuleRows::Every}) {
                std::vector<Param*> handed;
                ParamCursor cursor = cursorAt(set, g);
                const std::size_t end = cursor.position() + stretch.size();
                walkSettings(set, *f.common, cursor, g, SettingsWalk{way, rows},
                             [&](Param* p) { handed.push_back(p); });
                EXPECT_EQ(cursor.position(), end) << g << ", " << name;
                EXPECT_EQ(handed, rows == RuleRows::Every ? stretch : unbound) << g << ", " << name;
            }
        }
    }
}

TEST(SettingsWalk, EachWayCarriesABoundValueAndAValueKeptAsShownStays) {
    group6::Fixture f;
    ProcessingSettings& s = f.staged();
    Param* p = f.param(PARAM_Multiband5_ratio_band3);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(s.lateMultiband3.commonBands[3], nullptr);
    CompressorCommonSettings& record = *s.lateMultiband3.commonBands[3];
    const RecordBinding kept = p->binding;
    p->binding = kBandRatio.at(3);

    setParamNumber(p, 6.0);
    EXPECT_TRUE(carryBinding(p, *f.common, {SettingsWay::ToSettings}));
    EXPECT_FLOAT_EQ(record.ratio, 6.0f);

    record.ratio = 4.0f;
    const auto keepAll = [](Param*, double) { return true; };
    EXPECT_TRUE(carryBinding(p, *f.common, {SettingsWay::FromSettings, RuleRows::Every, keepAll}));
    EXPECT_DOUBLE_EQ(paramNumberOr(p, 0.0), 6.0) << "kept as shown";
    EXPECT_TRUE(carryBinding(p, *f.common, {SettingsWay::FromSettings}));
    EXPECT_DOUBLE_EQ(paramNumberOr(p, 0.0), 4.0);
    p->binding = kept;
}

TEST(SettingsWalk, ABoundElementWithoutItsRecordGoesToTheRuleUnchanged) {
    group6::Fixture f;
    ParSet& set = *f.set;
    ProcessingSettings& s = f.staged();
    // An element of the input/output group bound for the walk to a band
    // record that is not there.
    const int g = 1;
    Param* target = nullptr;
    for (Param* p : stretchOf(set, g))
        if (p->binding && dynamic_cast<PFloat*>(p) != nullptr) {
            target = p;
            break;
        }
    ASSERT_NE(target, nullptr);
    const RecordBinding kept = target->binding;
    target->binding = kBandRatio.at(3);
    CompressorCommonSettings* const record = s.lateMultiband3.commonBands[3];
    ASSERT_NE(record, nullptr);
    s.lateMultiband3.commonBands[3] = nullptr;
    const double shown = paramNumberOr(target, 0.0);

    for (const SettingsWay way : {SettingsWay::ToSettings, SettingsWay::FromSettings}) {
        EXPECT_FALSE(carryBinding(target, *f.common, {way}));
        bool handed = false;
        ParamCursor cursor = cursorAt(set, g);
        walkSettings(set, *f.common, cursor, g, SettingsWalk{way, RuleRows::Uncarried},
                     [&](Param* p) { handed = handed || p == target; });
        EXPECT_TRUE(handed) << (way == SettingsWay::ToSettings ? "to" : "from");
        EXPECT_DOUBLE_EQ(paramNumberOr(target, 0.0), shown);
    }
    s.lateMultiband3.commonBands[3] = record;
    target->binding = kept;
}

} // namespace
