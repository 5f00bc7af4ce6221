// The widths the settings pages reserve beside headers: every element that
// reserves one holds it once the tree is built and again after each
// dependents pass, whatever was left in it.

#include "params/HeaderWidths.h"
#include "params/ParamIds.h"
#include "params/sync/DependentsPass.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    int id;
    std::int32_t width;
};

// The pages' own list, written out here so that a header missing from the
// program's list shows.
const Expected kExpected[] = {
    {ID_NCME_LEVELS, 54},
    {ID_NCME_SOUND, 54},
    {ID_NCME_GATE, 54},
    {ID_NCME_BASS_LEVELS, 54},
    {ID_NCME_BASS_SOUND, 54},
    {ID_MULTIBAND3_MAIN_BANDS, 128},
    {ID_MULTIBAND3_MAIN_LEVELS, 128},
    {ID_MULTIBAND3_BEHAVIOR, 128},
    {ID_OPEN_MULTIBAND3_NONSTANDARDATTACK, 128},
    {ID_MULTIBAND4_OVERVIEW, 54},
    {ID_MULTIBAND4_ATTACK, 54},
    {ID_MULTIBAND4_RELEASE, 54},
    {ID_MULTIBAND4_DYNAMIC, 54},
    {ID_MULTIBAND4_GATE, 54},
    {ID_MULTIBAND4_LEVELS, 54},
    {ID_MULTIBAND4_LIMIT, 54},
    {ID_MULTIBAND4_SOUND, 54},
    {ID_MULTIBAND4_BEHAVIOR, 54},
    {ID_MULTIBAND4_SDR, 54},
    {ID_MULTIBAND4_MAIN_SPECTRALBALANCE, 54},
    {ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS, 54},
    {ID_MULTIBAND3_MAIN_BANDS_DETECTION, 54},
    {ID_OPEN_MULTIBAND3_TRADITIONAL, 54},
    {ID_MULTIBAND5_OVERVIEW, 54},
    {ID_MULTIBAND5_ATTACK, 54},
    {ID_MULTIBAND5_RELEASE, 54},
    {ID_MULTIBAND5_DYNAMIC, 54},
    {ID_MULTIBAND5_GATE, 54},
    {ID_MULTIBAND5_LEVELS, 54},
    {ID_MULTIBAND5_LIMIT, 54},
    {ID_MULTIBAND5_SOUND, 54},
    {ID_MULTIBAND5_BEHAVIOR, 54},
    {ID_MULTIBAND5_MAIN_SPECTRALBALANCE, 54},
    {ID_MULTIBAND5_MAIN_BANDCOUPLING_DETAILS, 54},
    {ID_OPEN_MBBANDS, 60},
    {ID_MultibandLegacy_Label_band1, 60},
    {ID_MultibandLegacy_Label_band1 + 9, 60},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST, 54},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION, 54},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER, 54},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH, 54},
    {ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION, 54},
    {ID_OPEN_NATURALDYNAMICS_TRADITIONAL, 54},
    {ID_MULTIBAND3_MIC_OVERVIEW, 54},
    {ID_MULTIBAND3_MIC_ATTACK, 54},
    {ID_MULTIBAND3_MIC_RELEASE, 54},
    {ID_MULTIBAND3_MIC_GATE, 54},
    {ID_MULTIBAND3_MIC_LEVELS, 54},
    {ID_MULTIBAND3_MIC_LIMIT, 54},
    {ID_MULTIBAND3_MIC_SOUND, 54},
    {ID_MULTIBAND3_MIC_BEHAVIOR, 54},
    {PARAM_MIC_DBS, 7},
    {PARAM_MIC_DBS_TOP, 7},
    {PARAM_NoiseGate_Display_DBS_MIC, 7},
    {PARAM_AGC_Display_DBS2_MIC, 7},
    {PARAM_MULTIBAND3_MIC_Display_DBS, 7},
    {PARAM_SBNEW_Display_DBS_MIC, 7},
};

void expectWidths(paramtest::InstanceSet& f) {
    for (const Expected& e : kExpected) {
        Param* p = f.param(e.id);
        ASSERT_NE(p, nullptr) << paramIdentifier(e.id);
        EXPECT_EQ(p->layoutWidth, e.width) << paramIdentifier(e.id);
        EXPECT_EQ(reservedWidthOf(e.id), e.width) << paramIdentifier(e.id);
    }
}

TEST(HeaderWidths, EveryReservingHeaderHoldsItsWidthBuiltAndAfterEachPass) {
    paramtest::InstanceSet f;
    {
        SCOPED_TRACE("built");
        expectWidths(f);
    }
    // A width lost in between comes back with the next pass.
    for (const Expected& e : kExpected)
        f.param(e.id)->layoutWidth = 0;
    updateDependents(*f.set, *f.common);
    {
        SCOPED_TRACE("after a dependents pass");
        expectWidths(f);
    }
    // Headers off the list reserve nothing.
    EXPECT_EQ(reservedWidthOf(ID_OPEN_NCME_STRENGTH), 0);
    EXPECT_EQ(f.param(ID_OPEN_NCME_STRENGTH)->layoutWidth, 0);
}

} // namespace
