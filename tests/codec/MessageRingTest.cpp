// The codec's message ring and its timed message texts.
#include "RingTexts.h"
#include "codec/MessageRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using codec::MessageEntry;
using codec::MessageRing;
using codec::MessageRows;

// Builds an entry for the tests. The text goes through "%s", so a percent sign in it is not read
// as a format, and snprintf cuts it to the array and ends it with a zero.
MessageEntry message(const std::string& text, std::int32_t id = 0, std::int32_t level = 2) {
    MessageEntry e;
    e.level = level;
    e.id = id;
    std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
    return e;
}

std::vector<std::string> texts(const MessageRing& ring) { return testsupport::ringTexts(ring); }

// The 17th push takes the place of the oldest entry, m1. clear also puts the write index back to
// 0.
TEST(MessageRingTest, KeepsTheSixteenNewestOldestFirst) {
    MessageRing ring;
    EXPECT_TRUE(texts(ring).empty());
    for (int i = 1; i <= 17; ++i)
        ring.push(message("m" + std::to_string(i)));
    const auto got = texts(ring);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.front(), "m2");
    EXPECT_EQ(got.back(), "m17");
    ring.clear();
    EXPECT_TRUE(texts(ring).empty());
    EXPECT_EQ(ring.writeIndex(), 0u);
}

TEST(MessageRingTest, PushOrReplaceOverwritesTheEntryWithTheSameId) {
    MessageRing ring;
    ring.push(message("first", 7));
    ring.push(message("other", 9));
    ring.pushOrReplace(7, message("replaced", 7));
    // The replacement keeps the place of the entry it overwrites, so "replaced" still comes before
    // "other". An id not yet in the ring is appended instead.
    EXPECT_EQ(texts(ring), (std::vector<std::string>{"replaced", "other"}));
    ring.pushOrReplace(8, message("new", 8));
    EXPECT_EQ(texts(ring), (std::vector<std::string>{"replaced", "other", "new"}));
    // An empty entry never matches, whatever id it holds.
    MessageRing fresh;
    fresh.pushOrReplace(0, message("zero", 0));
    EXPECT_EQ(texts(fresh), (std::vector<std::string>{"zero"}));
}

TEST(MessageRingTest, LongTextsAreCutToTheRow) {
    MessageRing ring;
    ring.push(message(std::string(1100, 'x')));
    const auto got = texts(ring);
    ASSERT_EQ(got.size(), 1u);
    // 1,023 characters and the terminating zero fill 1,024 bytes.
    EXPECT_EQ(got[0].size(), 1023u);
}

TEST(MessageRingTest, TimedMessagesStartWithTheLocalTimeAndEndWithANewline) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // std::tm counts months from 0, so 2 is March, and years from 1900.
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    char buffer[1024];
    // Braces inside an argument must come out as they are, because only the format string is
    // parsed.
    const std::string host = "{not a format}";
    std::size_t n = codec::formatTimedMessage(buffer, sizeof buffer, local,
                                              "Cannot reach {} port {}", host, 5004);
    EXPECT_STREQ(buffer, "2026/03/09 04:05:06 Cannot reach {not a format} port 5004\n");
    EXPECT_EQ(n, std::strlen(buffer));

    char small[16];
    n = codec::formatTimedMessage(small, sizeof small, local, "Bitstream error");
    // The return value is the length actually written, 15 characters and a zero in 16 bytes, not
    // the length the full text would need as with snprintf. The closing newline is lost as well.
    EXPECT_EQ(n, 15u);
    EXPECT_STREQ(small, "2026/03/09 04:0");
}

} // namespace
