/*
 * Checks a freshly built help text table: flags start at 0 for ids up to kMaxParamId, and an id
 * with a text must also have a name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "params/HelpTextTable.h"

TEST(HelpTextTableTest, EmptyOutsideTheIdsAndFlagsClear) {
    const HelpTextTable table;
    EXPECT_STREQ(table.text(-1), "");
    EXPECT_STREQ(table.text(14503), "");
    EXPECT_FALSE(table.hasText(0));
    for (int id = 0; id <= kMaxParamId; ++id)
        ASSERT_EQ(table.flag(id), 0);
    // Every text the table holds belongs to an id the id list names.
    for (int id = 0; id <= kMaxParamId; ++id)
        if (table.hasText(id)) {
            EXPECT_STRNE(paramIdentifier(id), "Unknown ID");
        }
    const int bypass = paramIdFromIdentifier("ID_OPEN_BYPASS");
    // A negative id skips the check of the wording.
    if (bypass >= 0) {
        EXPECT_STREQ(table.text(bypass), "Turn all processing off.");
    }
}
