// GrowableString: growth by doubling, caller storage and small capacities.
#include "engine/settings/GrowableString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Assigns texts to GrowableString and checks text, length and capacity, starting from no storage,
// from storage it owns and from an array lent by the caller. The last test assigns a string to
// itself, from its own tail and to a second string.
TEST(GrowableStringTest, GrowsByDoublingFromAnyStartingCapacity) {
    const std::string text = "RADIO LUMIVOX - the quick brown fox jumps over the lazy dog";
    struct Case {
        int capacity;
        int expectedCapacity;
    };
    // The text has 59 characters and needs 60 with its terminator. A capacity of 3 doubles through
    // 6, 12, 24 and 48 to 96, while 1 and 2 reach 64.
    for (const Case c : {Case{0, 64}, Case{1, 64}, Case{2, 64}, Case{3, 96}, Case{64, 64}}) {
        SCOPED_TRACE(c.capacity);
        GrowableString s;
        if (c.capacity > 0) {
            s.text = new char[static_cast<std::size_t>(c.capacity)];
            s.capacity = c.capacity;
        }
        ASSERT_TRUE(s.assign(text.c_str()));
        EXPECT_EQ(std::string(s.text), text);
        EXPECT_EQ(s.length, static_cast<int>(text.size()));
        EXPECT_EQ(s.capacity, c.expectedCapacity);
        EXPECT_GT(s.capacity, s.length);
        // A shorter text keeps the storage.
        ASSERT_TRUE(s.assign("ab"));
        EXPECT_EQ(std::string(s.text), "ab");
        EXPECT_EQ(s.capacity, c.expectedCapacity);
        ASSERT_TRUE(s.assign(""));
        EXPECT_EQ(s.length, 0);
        EXPECT_EQ(s.text[0], '\0');
    }
}

TEST(GrowableStringTest, CallerStorageIsUsedWhileItFitsAndNeverReleased) {
    char storage[8];
    GrowableString s(storage, 8);
    // Seven characters and the terminator fill the eight bytes exactly; the nine below need ten,
    // so 8 doubles to 16.
    ASSERT_TRUE(s.assign("1234567"));
    EXPECT_EQ(s.text, storage);
    EXPECT_EQ(std::string(storage), "1234567");
    // Too long: own storage, the caller's array stays untouched and unreleased.
    ASSERT_TRUE(s.assign("123456789"));
    EXPECT_NE(s.text, storage);
    EXPECT_FALSE(s.notOwned);
    EXPECT_EQ(s.capacity, 16);
    EXPECT_EQ(std::string(s.text), "123456789");
}

TEST(GrowableStringTest, AssigningItsOwnTextKeepsIt) {
    GrowableString a;
    ASSERT_TRUE(a.assign("abcdef"));
    ASSERT_TRUE(GrowableString::assign(a, a));
    EXPECT_EQ(std::string(a.text), "abcdef");
    // A tail of its own text, long enough to grow while it is copied.
    ASSERT_TRUE(a.assign("0123456789abcdefghij"));
    // The source lies inside the destination's buffer, so overwriting or releasing that buffer too
    // early would lose the text.
    ASSERT_TRUE(a.assign(a.text + 2));
    EXPECT_EQ(std::string(a.text), "23456789abcdefghij");
    GrowableString b;
    ASSERT_TRUE(GrowableString::assign(b, a));
    EXPECT_EQ(std::string(b.text), std::string(a.text));
    EXPECT_NE(b.text, a.text);
}

} // namespace
