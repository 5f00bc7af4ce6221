#pragma once
// The weekly preset schedule: 32 entries of a time text, a settings file and a
// test button, and the sorted list of events the scheduler thread reads.

#include "engine/ProcessingInstance.h"

#include <atomic>
#include <cstdint>

/// The schedule block of the processing instance. The parameter side writes
/// the texts and flags; parseTimeSchedule (on the synchronisation thread)
/// writes the events, their count and forcedIndex, all under the parameter
/// set's settings lock. The audio worker reads the two switches every block
/// (whether the scheduler thread runs): they and the other scalars a thread
/// reads without that lock are atomics. The scheduler thread reads the texts
/// and events under the settings lock, every second, and writes
/// currentIndex, loadedIndex and loadResult.
struct ScheduleSettings {
    static constexpr int kEntries = kScheduleEntries;
    static constexpr int kTimeBytes = 32;
    static constexpr int kFileBytes = 257;

    std::atomic<std::uint8_t> enabled{0};
    std::atomic<std::uint8_t> loadAll{0};  ///< 1: load the whole settings file
    char times[kEntries][kTimeBytes] = {}; ///< "Schedule time %d"
    char files[kEntries][kFileBytes] = {}; ///< "Schedule file %d"
    std::uint8_t tests[kEntries] = {};     ///< "Test scheduler %d"
    std::atomic<std::int32_t> forcedIndex{-1};
    std::int32_t currentIndex = -1;
    ScheduleEvent events[kMaxScheduleEvents] = {};
    std::atomic<std::int32_t> eventCount{0};
    std::int32_t loadedIndex = -1;
    std::uint8_t loadResult = 0;
    /// The watched settings file: loaded whenever it changes on disk.
    std::atomic<std::uint8_t> fileEnabled{0};
    char fileName[kFileBytes] = {};
    std::atomic<std::uint8_t> fileLoadAll{0}; ///< 1: load the whole settings file
};

/// Turns the 32 time texts into events sorted by second of the week (Monday
/// 00:00 is 0): a text names days by their first letter (m, w, f) or two
/// letters (tu, th, sa, su) and a time as hours[:minutes]; a text without
/// words applies to every day; a text whose words name no day gives none.
/// Also sets forcedIndex to the highest entry whose test flag is set (or -1).
/// Numbers are capped at nine digits so that long texts cannot overflow.
void parseTimeSchedule(ScheduleSettings& schedule);
