/*
 * Turns the weekly time texts into one event list ordered by second of the week. Each text is
 * scanned once, character by character, collecting day flags, an hour and a minute, and then adds
 * one event for each matching day to a local array. A selection pass copies that array into the
 * schedule in time order, the unused slots are marked with -1, and the test flags then settle
 * forcedIndex.
 */
#include "engine/ScheduleSettings.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kSecondsPerDay = 86400;
/// A number keeps at most this many digits (a 32-bit value cannot overflow).
constexpr int kMaxDigits = 9;

/// Day named by a word's first letters; -1 for a word that names none.
int dayOfWord(const char* word, int length) {
    if (length < 1)
        return -1;
    // The letters m, w and f settle a day alone, but t and s each begin two days and need a second
    // letter: "tues" gives 1, while a lone "t" gives -1.
    switch (word[0]) {
    case 'm':
        return 0;
    case 'w':
        return 2;
    case 'f':
        return 4;
    default:
        break;
    }
    if (length < 2)
        return -1;
    if (word[0] == 't' && word[1] == 'u')
        return 1;
    if (word[0] == 't' && word[1] == 'h')
        return 3;
    if (word[0] == 's' && word[1] == 'a')
        return 5;
    if (word[0] == 's' && word[1] == 'u')
        return 6;
    return -1;
}

} // namespace

void parseTimeSchedule(ScheduleSettings& schedule) {
    ScheduleEvent work[kMaxScheduleEvents];
    for (auto& e : work) {
        e = ScheduleEvent{};
        e.secondOfWeek = -1;
    }
    int count = 0;

    for (int entry = 0; entry < ScheduleSettings::kEntries; ++entry) {
        const char* text = schedule.times[entry];
        if (text[0] == '\0')
            continue;
        char word[2] = {};
        int wordLength = 0;
        bool hasWords = false;
        bool days[7] = {};
        enum { kNone, kHour, kMinute } number = kNone;
        int hour = 0;
        int minute = 0;
        int digits = 0;
        for (int i = 0; i < ScheduleSettings::kTimeBytes; ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c >= 'a' && c <= 'z') {
                // Letters past the second are counted but not stored, so the length may exceed the
                // array while dayOfWord still reads only two characters.
                if (wordLength < 2)
                    word[wordLength] = c;
                ++wordLength;
            } else {
                // The terminating zero also passes through here before the loop breaks, so a word
                // that ends the text, as in "8:30 mo", still counts.
                if (wordLength > 0) {
                    hasWords = true;
                    const int day = dayOfWord(word, wordLength);
                    if (day >= 0)
                        days[day] = true;
                    wordLength = 0;
                }
                if (c >= '0' && c <= '9') {
                    if (number == kNone) {
                        number = kHour;
                        hour = 0;
                        digits = 0;
                    }
                    int& value = number == kHour ? hour : minute;
                    if (digits < kMaxDigits)
                        value = value * 10 + (c - '0');
                    ++digits;
                } else if (c == ':' && number == kHour) {
                    number = kMinute;
                    minute = 0;
                    digits = 0;
                }
            }
            if (c == '\0')
                break;
        }
        if (number == kNone)
            continue;
        for (int day = 0; day < 7; ++day) {
            // An unknown word sets hasWords too, so "xyz 8:00" gives no event, while "8:00" gives
            // seven.
            if (hasWords && !days[day])
                continue;
            // Once the array is full, further events are dropped, so earlier entries take
            // precedence over later ones.
            if (count >= kMaxScheduleEvents)
                break;
            ScheduleEvent& e = work[count++];
            e.enabled = 1;
            e.presetIndex = static_cast<std::uint32_t>(entry);
            // Hours and minutes are not range-checked; a huge number saturates.
            const std::int64_t seconds = static_cast<std::int64_t>(day) * kSecondsPerDay +
                                         (static_cast<std::int64_t>(hour) * 60 + minute) * 60;
            // For "tu 8:30" the sum is 1 * 86400 + (8 * 60 + 30) * 60 = 117000.
            e.secondOfWeek = static_cast<std::int32_t>(std::min<std::int64_t>(seconds, INT32_MAX));
        }
    }

    // Selection from the end: the latest time goes last; among equal times
    // the first in list order is placed last, so ties come out reversed.
    bool taken[kMaxScheduleEvents] = {};
    for (int out = count - 1; out >= 0; --out) {
        int best = -1;
        for (int i = 0; i < count; ++i) {
            if (taken[i])
                continue;
            // The strict comparison keeps the first of equals: A at 100, B at 200 and C at 200
            // come out as A, C, B.
            if (best < 0 || work[i].secondOfWeek > work[best].secondOfWeek)
                best = i;
        }
        taken[best] = true;
        schedule.events[out] = work[best];
    }
    // Clearing the tail removes events left by a longer earlier list; -1 matches no second of the
    // week.
    for (int i = count; i < kMaxScheduleEvents; ++i) {
        schedule.events[i] = ScheduleEvent{};
        schedule.events[i].secondOfWeek = -1;
    }
    schedule.eventCount = count;

    schedule.forcedIndex = -1;
    for (int i = 0; i < ScheduleSettings::kEntries; ++i) {
        if (schedule.tests[i])
            schedule.forcedIndex = i;
    }
}
