/*
 * Checks the lookup from parameter id to identifier and back, and the mapping from parameter type
 * to name and widget kind. The tests call free functions and share no objects, so their order does
 * not matter. Ids without an identifier share one text, "Unknown ID", which serves here as the
 * marker of a gap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "params/ParamIds.h"
#include "params/ParamTypes.h"

TEST(ParamIds, IdentifiersByIdWithTheEndsAndGaps) {
    EXPECT_STREQ(paramIdentifier(-1), "ID_NONE");
    EXPECT_STREQ(paramIdentifier(14503), "ID_IDCOUNT");
    EXPECT_STREQ(paramIdentifier(14504), "Unknown ID");
    EXPECT_STREQ(paramIdentifier(-2), "Unknown ID");
    EXPECT_STREQ(paramIdentifier(3003), "PARAM_PASSWORD");
    EXPECT_STREQ(paramIdentifier(10387), "ID_SAVE_TOTALINI");
    EXPECT_STREQ(paramIdentifier(11060), "ID_ENUMACTION_PRESETVELTA");
    // Every id of the unused runs reads "Unknown ID".
    for (const ParamIdRun& run : kUnusedParamIdRuns)
        for (int id = run.first; id <= run.last; ++id)
            ASSERT_STREQ(paramIdentifier(id), "Unknown ID") << id;
}

TEST(ParamIds, IdListsGiveEachIdOneIdentifier) { EXPECT_TRUE(paramIdListsAreConsistent()); }

TEST(ParamIds, IdentifierLookupResolvesThroughTheOneList) {
    EXPECT_EQ(paramIdFromIdentifier("ID_SAVE_REPAIR_NOPNR"), 11069);
    EXPECT_EQ(paramIdFromIdentifier("PARAM_PASSWORD_PROTECTIONON"), 3004);
    EXPECT_EQ(paramIdFromIdentifier("NO_SUCH_IDENTIFIER"), -1);
    // Round trip over the whole id range. Gaps are skipped because their shared text cannot lead
    // back to a single id.
    for (int id = 0; id <= kMaxParamId; ++id) {
        const char* name = paramIdentifier(id);
        if (std::strcmp(name, "Unknown ID") != 0) {
            ASSERT_EQ(paramIdFromIdentifier(name), id) << name;
        }
    }
}

TEST(ParamTypes, TypeNamesAndWidgetKinds) {
    EXPECT_STREQ(paramTypeName(0), "TYPE_DUMMY");
    EXPECT_STREQ(paramTypeName(52), "TYPE_LISTMANAGER");
    EXPECT_STREQ(paramTypeName(53), "UNKNOWN");
    EXPECT_STREQ(paramTypeName(-1), "UNKNOWN");
    EXPECT_EQ(baseWidgetKind(TYPE_INT, 100), WIDGET_SLIDER);
    // The id can override the type: TYPE_INT gives a slider for id 100 but an action widget for
    // this one.
    EXPECT_EQ(baseWidgetKind(TYPE_INT, ID_ENUMACTION_PRESETVELTA), WIDGET_ENUMACTION2A);
    EXPECT_EQ(baseWidgetKind(TYPE_DCWAVE, 1), WIDGET_DCWAVE);
    EXPECT_EQ(baseWidgetKind(TYPE_SUBLEVEL, 1), WIDGET_HEADER);
    EXPECT_EQ(baseWidgetKind(TYPE_GONIO, 1), WIDGET_OMITTED);
}
