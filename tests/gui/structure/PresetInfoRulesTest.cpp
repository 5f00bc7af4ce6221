// What the preset information page shows per kind of preset and contents
// (the load buttons by contents bits), and how a typed text is stored.

#include <gtest/gtest.h>

#include "gui/PresetInfoRules.h"

namespace gui {
namespace {

// Writes the load flags in order as one string, so that a failing case shows the whole row at
// once.
std::string loads(const PresetInfoParts& p) {
    std::string s;
    for (bool b : p.load)
        s += b ? '1' : '0';
    return s;
}

TEST(PresetInfoParts, FollowTheKindOfPresetAndItsContents) {
    // In these cases the first load button needs contents bit 1, the second bit 2, the third both,
    // the fourth bits 1, 2 and 4, and the fifth a preset that is neither built in nor the new
    // entry. So a user preset with 3 gives "11101" and one with 5 gives "10001". An empty
    // description is hidden only where it cannot be edited.
    struct Case {
        const char* name;
        bool builtIn, newPreset;
        std::uint32_t contents;
        bool hasDate, descriptionEmpty;
        bool editable, description, save, date, options, del;
        const char* loads;
    } cases[] = {
        {"built in, empty description", true, false, 7, true, true, false, false, false, true, true, false, "11110"},
        {"built in with a description", true, false, 2, false, false, false, true, false, false, true, false, "01000"},
        {"configuration only", false, false, 8, true, true, true, true, true, true, true, true, "00001"},
        {"clean-up and FM", false, false, 5, true, false, true, true, true, true, true, true, "10001"},
        {"everything", false, false, 15, true, false, true, true, true, true, true, true, "11111"},
        {"dated 0", false, false, 3, false, false, true, true, true, false, true, true, "11101"},
        {"the new-preset entry", false, true, 15, true, true, true, true, true, false, false, false, "00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresetInfoParts p =
            presetInfoParts(c.builtIn, c.newPreset, c.contents, c.hasDate, c.descriptionEmpty);
        EXPECT_EQ(p.fieldsEditable, c.editable);
        EXPECT_EQ(p.descriptionShown, c.description);
        EXPECT_EQ(p.saveShown, c.save);
        EXPECT_EQ(p.dateShown, c.date);
        EXPECT_EQ(p.optionsShown, c.options);
        EXPECT_EQ(p.deleteShown, c.del);
        EXPECT_EQ(loads(p), c.loads);
    }
    // The new-preset entry leaves the hidden options as they were.
    PresetInfoParts shown = presetInfoParts(false, false, 15, true, false);
    // The earlier parts are passed in as the last argument and their load flags are kept; without
    // it the new entry gives "00000", as in the last case above.
    EXPECT_EQ(loads(presetInfoParts(false, true, 0, false, true, shown)), "11111");
}

TEST(PresetTextBytes, StoresLatinOneAsBytesOthersAsQuestionMarksAndNeverCuts) {
    std::string out = "kept";
    // 0xE9 fits into one byte and is kept, 0x20AC does not and becomes a question mark.
    EXPECT_TRUE(presetTextBytes({'M', 0xE9, 0x20AC, 'x'}, kPresetNameLimit, out));
    EXPECT_EQ(out, "M\xE9?x");
    std::vector<std::uint32_t> longName(kPresetNameLimit + 1, 'a');
    out = "kept";
    // One character too many is refused, and the output keeps its old value.
    EXPECT_FALSE(presetTextBytes(longName, kPresetNameLimit, out));
    EXPECT_EQ(out, "kept");
    // Exactly the limit is still accepted.
    longName.pop_back();
    EXPECT_TRUE(presetTextBytes(longName, kPresetNameLimit, out));
    EXPECT_EQ(out.size(), kPresetNameLimit);
}

} // namespace
} // namespace gui
