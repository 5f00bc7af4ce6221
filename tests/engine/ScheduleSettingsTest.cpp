// The weekly preset schedule texts and the sorted event list.
#include "engine/ScheduleSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<int> secondsOf(const char* text) {
    auto s = std::make_unique<ScheduleSettings>();
    // The terminator is not copied, so a shorter text ends at whatever the fresh object holds
    // there.
    std::memcpy(s->times[0], text,
                std::min<std::size_t>(std::strlen(text), ScheduleSettings::kTimeBytes));
    parseTimeSchedule(*s);
    std::vector<int> out;
    for (int i = 0; i < s->eventCount; ++i)
        out.push_back(s->events[i].secondOfWeek);
    return out;
}

TEST(ScheduleSettingsTest, TextsGiveTheirEvents) {
    // Seconds count from Monday 00:00: (10 * 60 + 30) * 60 = 37800.
    EXPECT_EQ(secondsOf("mon 10:30"), std::vector<int>({37800}));
    // Without a day the time applies to all seven, 86400 seconds apart.
    EXPECT_EQ(secondsOf("22:45"),
              std::vector<int>({81900, 168300, 254700, 341100, 427500, 513900, 600300}));
    EXPECT_EQ(secondsOf("sat sun 12:00"), std::vector<int>({475200, 561600}));
    // A number without a colon is the hour: 3 * 86400 + 7 * 3600 = 284400.
    EXPECT_EQ(secondsOf("Thursday 7"), std::vector<int>({284400}));
    EXPECT_EQ(secondsOf("TUE 7:05"), std::vector<int>({111900}));
    // An unknown word voids the whole text, whether it stands before or after a valid time.
    EXPECT_EQ(secondsOf("every 10:00"), std::vector<int>());
    EXPECT_EQ(secondsOf("10:00 xyz"), std::vector<int>());
    // The hour is not limited to 23: 25 * 3600 = 90000 falls on Tuesday at 01:00.
    EXPECT_EQ(secondsOf("Monday 25:00"), std::vector<int>({90000}));
    // A day without a time gives no event.
    EXPECT_EQ(secondsOf("mon"), std::vector<int>());
    EXPECT_EQ(secondsOf(""), std::vector<int>());
    // "10:30 45": the digits continue the minute (3,045 minutes on Monday).
    EXPECT_EQ(secondsOf("10:30 45")[0], (10 * 60 + 3045) * 60);
    // Many digits do not overflow.
    EXPECT_GE(secondsOf("mon 99999999999999999999")[0], 0);
}

TEST(ScheduleSettingsTest, EventsAreSortedAndTiesComeOutInReverseListOrder) {
    auto s = std::make_unique<ScheduleSettings>();
    std::strcpy(s->times[3], "mon 10:00");
    std::strcpy(s->times[5], "10:00");
    // A 31-character text without terminator is read to its 32nd byte.
    std::memcpy(s->times[7], "fri 08:15                      x", 32);
    parseTimeSchedule(*s);
    // One event from slot 3, seven from the text without a day in slot 5 and one from slot 7.
    ASSERT_EQ(s->eventCount, 9);
    EXPECT_EQ(s->events[0].secondOfWeek, 36000);
    // Slots 5 and 3 both fall on Monday at 36000, and the later slot comes first. The slot number
    // is what an event carries as its preset index.
    EXPECT_EQ(s->events[0].presetIndex, 5u);
    EXPECT_EQ(s->events[1].presetIndex, 3u);
    for (int i = 1; i < s->eventCount; ++i)
        EXPECT_LE(s->events[i - 1].secondOfWeek, s->events[i].secondOfWeek);
    // The search goes over the whole list, so the check does not depend on where sorting puts
    // Friday 08:15, which is 4 * 86400 + 29700.
    bool friday = false;
    for (int i = 0; i < s->eventCount; ++i)
        friday |= s->events[i].presetIndex == 7 && s->events[i].secondOfWeek == 4 * 86400 + 29700;
    EXPECT_TRUE(friday);
    EXPECT_EQ(s->events[0].enabled, 1);
}

TEST(ScheduleSettingsTest, ForcedIndexIsTheHighestTestFlag) {
    auto s = std::make_unique<ScheduleSettings>();
    parseTimeSchedule(*s);
    // -1 means that no flag is set. Index 0 could not serve for this, being a slot itself.
    EXPECT_EQ(s->forcedIndex, -1);
    s->tests[2] = s->tests[9] = 1;
    // The index is worked out anew by each parse, even when all texts are empty.
    parseTimeSchedule(*s);
    EXPECT_EQ(s->forcedIndex, 9);
}

} // namespace
