/*
 * Runs key and value lookups over a small table whose duplicates reveal the search direction: a
 * repeated key resolves to its last row, a repeated value to its first. Key results are compared
 * as row addresses, which shows that a view points into the original table.
 */
#include "params/options/OptionEntry.h"

#include <gtest/gtest.h>

namespace {

// Two rows share a key, two rows share a value, and one key is empty.
constexpr OptionEntry kRows[] = {
    {5, "a", "first five"},
    {5, "b", "second five"},
    {7, "a", "seven"},
    {9, "", "empty key"},
};

TEST(OptionEntry, KeyLookupTakesLastMatchAndStripsTrailingBlanksOnly) {
    EXPECT_EQ(findOptionByKey(kRows, "a"), &kRows[2]);
    EXPECT_EQ(findOptionByKey(kRows, "a   "), &kRows[2]);
    EXPECT_EQ(findOptionByKey(kRows, " a"), nullptr);
    EXPECT_EQ(findOptionByKey(kRows, "A"), nullptr);
    EXPECT_EQ(findOptionByKey(kRows, "a\t"), nullptr);
    // Stripping leaves an empty text, which is itself a valid key and finds the row carrying it.
    EXPECT_EQ(findOptionByKey(kRows, "   "), &kRows[3]);
    EXPECT_EQ(optionValueForKey(kRows, "zz", 42), 42);
}

TEST(OptionEntry, ValueLookupTakesFirstMatch) {
    EXPECT_STREQ(optionKeyForValue(kRows, 5), "a");
    EXPECT_STREQ(optionLabelForValue(kRows, 5), "first five");
    EXPECT_EQ(optionIndexOfValue(kRows, 7), 2);
    EXPECT_EQ(optionKeyForValue(kRows, kUnknownOptionValue), nullptr);
    EXPECT_STREQ(optionLabelForValue(kRows, 8), "---");
}

TEST(OptionEntry, RowCountLimitsWhatExists) {
    const OptionRows firstTwo(kRows, 2);
    // Row 2 now lies beyond the view, so the last match for the key is row 0.
    EXPECT_EQ(findOptionByKey(firstTwo, "a"), &kRows[0]);
    EXPECT_EQ(findOptionByValue(firstTwo, 7), nullptr);
    EXPECT_EQ(findOptionByKey(OptionRows(kRows, 0), "a"), nullptr);
}

TEST(OptionEntry, DefaultsAreTheCommonFlags) {
    static_assert(kRows[0].level == 0 && kRows[0].selectable == 1);
    constexpr OptionEntry heading{0, "", "Host", 1, 0};
    static_assert(heading.level == 1 && heading.selectable == 0);
}

} // namespace
