// Change trackers and the sound-card layer's fixed-size texts.

#include "audio_io/OldNew.h"
#include "audio_io/SCText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Both trackers pair a current with a pending value: changed() compares the two, commit() takes
// the pending one over, and reset() sets both, so no change is left.
TEST(OldNew, ComparesCommitsAndResets) {
    OldNew<float> f{1.0f};
    f.pending = std::nanf("");
    EXPECT_FALSE(f.changed()) << "a NaN never counts as a change";
    // commit() copies even though changed() is false, so the NaN still reaches current.
    f.commit();
    EXPECT_TRUE(std::isnan(f.current));

    OldNew_cstr<64> text;
    text.reset(std::string(64, 'a').c_str());
    text.setPending((std::string(64, 'a') + "tail").c_str());
    EXPECT_FALSE(text.changed()) << "only the first 64 characters count";
    EXPECT_EQ(std::strlen(text.pending), 64u);

    OldNew<SCChannelOwner> owner{SCChannelOwner{0, 2, 0}};
    owner.pending.subtarget = 1;
    EXPECT_TRUE(owner.changed());
    owner.reset(SCChannelOwner::none());
    EXPECT_FALSE(owner.changed());
    EXPECT_EQ(owner.current, SCChannelOwner::none());
}

TEST(SCText, StatusTextsChangeOnlyWhenDifferentAndCutOnCharacters) {
    char status[128] = {};
    EXPECT_TRUE(setStatusText(status, "Sound card not detected"));
    EXPECT_FALSE(setStatusText(status, "Sound card not detected"));
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "\xC3\xA9"; // 200 bytes
    }
    EXPECT_TRUE(setStatusText(status, accents.c_str()));
    // Of the 128 bytes one holds the terminator; 63 whole two-byte characters fill 126 of the
    // rest.
    EXPECT_EQ(std::strlen(status), 126u) << "127 would split a character";
    char limited[256] = "Name";
    // The 7 limits the whole text, not the appended part: 4 bytes plus one two-byte character make
    // 6, a second would make 8.
    appendText(limited, sizeof(limited), accents.c_str(), 7);
    EXPECT_STREQ(limited, "Name\xC3\xA9");
}
