/*
 * Runs the once-a-second pass that keeps the settings in step with a watched file and a weekly
 * schedule. Each pass takes the live instance, checks the watched file, then the schedule, so when
 * both load something the schedule's preset comes last. Both steps copy what they need under the
 * settings lock, release it, and load through the same helper. What was loaded last is remembered
 * in the Lumivox object, which keeps an unchanged file or entry from loading again.
 */
#include "app/Scheduler.h"

#include "app/Lumivox.h"
#include "params/ParSet.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

int secondOfWeek(const std::tm& t) {
    // tm_wday counts from Sunday as 0, so Sunday is moved to the end, after 6 * 24 = 144 hours.
    // Tuesday 01:02:03 gives 24 hours for the day and 90123 seconds in all.
    const int dayHours = t.tm_wday == 0 ? 144 : (t.tm_wday - 1) * 24;
    return ((dayHours + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec;
}

int chooseScheduleEvent(const ScheduleEvent* events, int count, int now) {
    // This fallback carries the last listed event over into the start of a new week. It is taken
    // without looking at its enabled flag, so the caller has to check that.
    int chosen = count - 1;
    int best = 0;
    for (int i = 0; i < count; ++i) {
        const ScheduleEvent& e = events[i];
        if (e.enabled && e.secondOfWeek > best && e.secondOfWeek < now) {
            chosen = i;
            best = e.secondOfWeek;
        }
    }
    return chosen;
}

std::string scheduledPresetPath(const std::string& presetsFolder, const char* name) {
    if (name == nullptr || *name == 0 || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0) {
        return {};
    }
    if (std::strchr(name, '/') != nullptr) {
        return name;
    }
    // Nothing is put between the two parts, so the folder has to end in a slash.
    return presetsFolder + name;
}

namespace {

SaveScope scopeOf(std::int32_t choice) {
    return choice == 1 ? SaveScope::TotalIni : SaveScope::AudioFm;
}

bool load(Lumivox& app, const char* name, SaveScope scope) {
    ParameterSetAccess* params = app.model.parameters.get();
    const std::string path = scheduledPresetPath(app.model.presetsFolder(), name);
    return params != nullptr && !path.empty() && params->loadSettings(path.c_str(), scope, false);
}

/// The parameter set's settings lock, which every writer of the schedule's
/// texts and events holds (none without a parameter set).
std::unique_lock<std::recursive_mutex> holdSettings(Lumivox& app) {
    ParSet* set = app.model.paramSet;
    return set != nullptr ? std::unique_lock<std::recursive_mutex>(set->settingsLock)
                          : std::unique_lock<std::recursive_mutex>();
}

void checkWatchedFile(Lumivox& app, ProcessingInstance& inst) {
    std::string name;
    SaveScope scope = SaveScope::AudioFm;
    {
        // The name is copied because the pointer belongs to the instance and is only read under
        // the lock. The block ends before the file is looked at or loaded.
        const auto hold = holdSettings(app);
        const char* watched = inst.watchedFilePath();
        if (!inst.watchedFileOn() || watched == nullptr || *watched == 0) {
            return;
        }
        name = watched;
        scope = scopeOf(inst.watchedFileScope());
    }
    const std::string path = scheduledPresetPath(app.model.presetsFolder(), name.c_str());
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        app.lastWatchedModTime = -1; // loaded again as soon as it exists
        return;
    }
    // Nanoseconds are included so that two saves within the same second still count as different.
    const std::int64_t modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (modified != app.lastWatchedModTime) {
        // The time is stored before the load, so each modification is tried once, whether or not
        // the load succeeds.
        app.lastWatchedModTime = modified;
        load(app, name.c_str(), scope);
    }
}

/// The schedule entry due now (-1: none), read under the settings lock.
std::int32_t dueScheduleEntry(ProcessingInstance& inst) {
    // A forced index of 0 or more bypasses the clock and the event list entirely; one past the
    // table gives no entry.
    const std::int32_t forced = inst.forcedScheduleIndex();
    if (forced >= 0) {
        return forced < kScheduleEntries ? forced : -1;
    }
    // The upper bound keeps the copy inside the events array, and the check below gives
    // chooseScheduleEvent the one event it needs at least.
    const int count = std::min(inst.scheduleEventCount(), kMaxScheduleEvents);
    if (count < 1) {
        return -1;
    }
    ScheduleEvent events[kMaxScheduleEvents];
    for (int i = 0; i < count; ++i) {
        events[i] = inst.scheduleEvent(i);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const ScheduleEvent& e = events[chooseScheduleEvent(events, count, secondOfWeek(local))];
    // The chosen event can be the fallback, which may be switched off, and its preset index may
    // lie outside the table.
    if (!e.enabled || e.presetIndex >= static_cast<std::uint32_t>(kScheduleEntries)) {
        return -1;
    }
    return static_cast<std::int32_t>(e.presetIndex);
}

void applySchedule(Lumivox& app, ProcessingInstance& inst) {
    std::int32_t index = -1;
    std::string name;
    SaveScope scope = SaveScope::AudioFm;
    {
        const auto hold = holdSettings(app);
        if (!inst.scheduleOn()) {
            return;
        }
        index = dueScheduleEntry(inst);
        inst.setScheduleCurrentIndex(index);
        if (index < 0) {
            return;
        }
        const char* entry = inst.schedulePresetName(index);
        // The comparison is by name, so moving to another entry with the same preset does not load
        // it again.
        if (entry == nullptr || app.lastScheduledPreset == entry) {
            return;
        }
        name = entry;
        scope = scopeOf(inst.scheduleScope());
    }
    app.lastScheduledPreset = name;
    const bool result = load(app, name.c_str(), scope);
    // The lock is taken again just to store the result, together with the index that was current
    // when the load began.
    const auto hold = holdSettings(app);
    inst.setScheduleLoadResult(result, index);
}

} // namespace

void schedulerThreadBody(Lumivox& app) {
    if (!app.schedulerRunning.load()) {
        app.schedulerStop = 0;
        return;
    }
    try {
        while (true) {
            // The wait serves as the one-second tick, and a signal ends it early. The running flag
            // is read again afterwards so that a stop takes effect before another pass.
            app.schedulerSemaphore.waitFor(std::chrono::seconds(1));
            if (!app.schedulerRunning.load()) {
                break;
            }
            ProcessingInstance* inst = app.liveInstance();
            if (inst != nullptr) {
                checkWatchedFile(app, *inst);
                applySchedule(app, *inst);
            }
        }
        app.schedulerStop = 0;
    } catch (...) {
        // An exception ends the thread. As on the other ways out, schedulerStop goes back to 0.
        recordFailure("Scheduler thread");
        app.schedulerStop = 0;
    }
}
