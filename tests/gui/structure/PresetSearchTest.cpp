// The preset browser's filing and search rules: tab membership by usage,
// built-in flag and contents bits, the compact labels, and a search that
// lower-cases A to Z only (bytes above 0x7F compare as themselves) and
// counts overlapping occurrences.

#include <gtest/gtest.h>

#include "gui/PresetSearch.h"

namespace gui {
namespace {

TEST(PresetTabs, APresetIsFiledByItsUsageBuiltInFlagAndContents) {
    struct Case {
        const char* name;
        std::int32_t usage;
        bool builtIn;
        std::uint32_t contents;
        const char* tabs; // one of R C r p t per tab it is in
    } cases[] = {
        {"never used, user preset, no contents", -1, false, 0, "C"},
        {"used once", 0, false, 0, "RC"},
        {"built in", 3, true, 0, "R"},
        {"configuration only", -1, false, 8, "C"},
        {"clean-up, processing and FM", 2, false, 7, "RCrpt"},
        {"built-in processing", -1, true, 2, "p"},
    };
    const char marks[] = "RCrpt";
    for (const Case& c : cases) {
        std::string in;
        for (int t = 0; t < kPresetTabCount; ++t)
            if (presetInTab(static_cast<PresetTab>(t), c.usage, c.builtIn, c.contents))
                in += marks[t];
        EXPECT_EQ(in, c.tabs) << c.name;
    }
    EXPECT_STREQ(presetTabLabel(PresetTab::Processing, false), "Processing");
    EXPECT_STREQ(presetTabLabel(PresetTab::Processing, true), "Proc");
    EXPECT_STREQ(presetTabLabel(PresetTab::Transmitting, true), "Transmt");
    EXPECT_STREQ(presetTabLabel(PresetTab::Recent, true), "Recent");
}

TEST(PresetSearchText, LowerCasesAToZOnlyAndFindsOverlappingOccurrences) {
    // 0xC4 (A with diaeresis) and 0xB5 (micro sign) stay as they are: a
    // signed widening would make them negative, and C lower-casing of those
    // is undefined.
    EXPECT_EQ(searchTextOf("ABab\xC4\xB5Z"), (std::u32string{U'a', U'b', U'a', U'b', 0xC4, 0xB5, U'z'}));
    EXPECT_EQ(searchQueryOf({'A', 'b', 0xC4}), (std::u32string{U'a', U'b', 0xC4}));

    struct Case {
        const char* text;
        const char* query;
        std::vector<std::int32_t> starts;
    } cases[] = {
        {"ABAB", "ab", {0, 2}},
        {"aaa", "aa", {0, 1}},
        {"Morning show", "SHOW", {8}},
        {"Morning show", "news", {}},
        {"anything", "", {}},
    };
    for (const Case& c : cases) {
        const std::string q = c.query;
        EXPECT_EQ(occurrencesOf(searchTextOf(c.text), searchQueryOf({q.begin(), q.end()})), c.starts)
            << c.text << " / " << c.query;
    }
}

} // namespace
} // namespace gui
