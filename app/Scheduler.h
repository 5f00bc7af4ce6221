#pragma once
// The weekly preset scheduler and the watched preset file.
//
// The scheduler thread runs while the watched-file option or the weekly
// schedule is on. Each second it reloads the watched file when its
// modification time changed, and loads the preset of the schedule entry that
// applies now when that preset differs from the one it loaded last, so a
// preset loaded by hand stays until the schedule moves on.

#include "engine/ProcessingInstance.h"

#include <ctime>
#include <string>

/// Second of the week of a local time, the week starting on Monday 00:00.
int secondOfWeek(const std::tm& localTime);

/// Index of the event that applies at second `now` of the week: the enabled
/// event with the latest time before `now` (the first of equal ones); when
/// none is earlier, the last event of the list. An event at exactly `now`, or
/// at second 0 of the week, is not chosen by its time. `count` must be ≥ 1.
int chooseScheduleEvent(const ScheduleEvent* events, int count, int now);

/// The file a scheduled or watched preset name stands for: a plain name (no
/// "/") lies in the presets folder; a path is taken as it is (only the local
/// window and the settings file can give one). Empty for "." and "..".
std::string scheduledPresetPath(const std::string& presetsFolder, const char* name);
