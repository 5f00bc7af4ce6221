/*
 * Tests preset scheduling on two levels. Choosing an event, turning a time into a second of the
 * week and building a preset's path are plain functions, called with fixed inputs. The scheduler
 * itself runs on an app whose fake services write to an event log. Those tests fill in the
 * instance's fields first, call configureNetworkServices to start the scheduler, then poll the log
 * or an atomic field, because the effect arrives some time later.
 */
#include "app/Scheduler.h"

#include "AppFakes.h"
#include "app/Lumivox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Days count from Monday as 0, so event(1, 6, 0, 4) lies at 86400 + 21600 = 108000. Nothing is
// range-checked, which lets a test pass a preset index beyond the list.
ScheduleEvent event(int day, int hour, int minute, std::uint32_t preset, bool enabled = true) {
    ScheduleEvent e;
    e.enabled = enabled ? 1 : 0;
    e.presetIndex = preset;
    e.secondOfWeek = day * 86400 + hour * 3600 + minute * 60;
    return e;
}

int at(int day, int hour, int minute) {
    return day * 86400 + hour * 3600 + minute * 60;
}

TEST(ScheduleChoice, TheLatestEarlierEventAppliesElseTheLastOfTheList) {
    const std::vector<ScheduleEvent> week = {event(0, 8, 0, 1), event(0, 20, 0, 2)};
    struct Case {
        int now;
        std::uint32_t preset;
    };
    // Monday 12:00 is 43200 and only the 08:00 event (28800) is earlier, so preset 1 applies. At
    // 07:00 nothing is earlier and the choice falls back to the last list entry, as if carried
    // over from the week before.
    for (const Case c : {Case{at(0, 12, 0), 1}, Case{at(0, 7, 0), 2}, Case{at(0, 21, 0), 2},
                         Case{at(6, 23, 59), 2}, Case{at(0, 8, 0), 2} /* exactly at: not yet */}) {
        const int chosen = chooseScheduleEvent(week.data(), static_cast<int>(week.size()), c.now);
        EXPECT_EQ(week[static_cast<std::size_t>(chosen)].presetIndex, c.preset) << c.now;
    }
}

TEST(ScheduleChoice, EqualTimesKeepTheFirstAndDisabledOrMidnightEventsAreNotChosenByTime) {
    const std::vector<ScheduleEvent> same = {event(2, 9, 0, 5), event(2, 9, 0, 6)};
    // Both events lie at second 205200; an equal time does not replace the one already found, so
    // index 0 stays.
    EXPECT_EQ(chooseScheduleEvent(same.data(), 2, at(3, 0, 0)), 0);

    const std::vector<ScheduleEvent> list = {event(0, 0, 0, 3), event(1, 6, 0, 4, false),
                                             event(4, 6, 0, 7)};
    // Monday 00:00 is second 0 and never beats the start value; the disabled
    // Tuesday event is skipped; with nothing earlier the last event applies.
    EXPECT_EQ(chooseScheduleEvent(list.data(), 3, at(2, 0, 0)), 2);
    // Here index 2 wins by time, not by the fallback: its second 367200 is before Saturday 00:00
    // at 432000.
    EXPECT_EQ(chooseScheduleEvent(list.data(), 3, at(5, 0, 0)), 2);
}

TEST(ScheduledPresetPath, PlainNamesLieInThePresetsFolder) {
    EXPECT_EQ(scheduledPresetPath("/h/.lumivox.rc.presets/", "rock.qks"),
              "/h/.lumivox.rc.presets/rock.qks");
    EXPECT_EQ(scheduledPresetPath("/h/p/", "/srv/watched.qks"), "/srv/watched.qks");
    EXPECT_EQ(scheduledPresetPath("/h/p/", ".."), "");
    EXPECT_EQ(scheduledPresetPath("/h/p/", ""), "");
}

TEST(ScheduleChoice, TheWeekStartsOnMonday) {
    std::tm t{};
    t.tm_wday = 1; // Monday
    EXPECT_EQ(secondOfWeek(t), 0);
    // tm_wday counts from Sunday as 0, so Sunday has to become day 6: 6 * 86400 + 86399 = 604799.
    t.tm_wday = 0; // Sunday is the last day
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    EXPECT_EQ(secondOfWeek(t), 7 * 86400 - 1);
    t.tm_wday = 3; // Wednesday 12:30:15
    t.tm_hour = 12;
    t.tm_min = 30;
    t.tm_sec = 15;
    EXPECT_EQ(secondOfWeek(t), 2 * 86400 + 12 * 3600 + 30 * 60 + 15);
}

class SchedulerThreadTest : public ::testing::Test {
protected:
    SchedulerThreadTest() : app(appfakes::fakeServices(log)) {
        app.createInstance(InstanceSetup{});
        app.live = app.model.processing.get();
    }
    // Runs before the members are destroyed, and also after a failed ASSERT, so the scheduler
    // stops while app and log still exist.
    ~SchedulerThreadTest() override { stopScheduler(app); }
    appfakes::LoggingInstance& inst() { return appfakes::instanceOf(app); }
    /// Waits up to 5 s for the log to hold `event` `times` times.
    bool waitFor(const std::string& event, int times = 1) {
        for (int i = 0; i < 500 && log.count(event) < times; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return log.count(event) >= times;
    }
    // Declared before app because the constructor builds app's services on it; destruction in
    // reverse order lets the log outlive app.
    appfakes::EventLog log;
    Lumivox app;
};

TEST_F(SchedulerThreadTest, ForcedEntryIsLoadedOnceUntilTheNameChanges) {
    inst().scheduleEnabled = true;
    inst().scheduleLoadScope = 1;
    inst().forcedIndex = 3;
    inst().presetNames[3] = "morning.qks";
    inst().presetNames[4] = "evening.qks";
    configureNetworkServices(app); // starts the scheduler
    // Plain names are presets in the presets folder.
    const std::string presets = app.model.presetsFolder();
    ASSERT_TRUE(waitFor("load " + presets + "morning.qks scope 3"));
    EXPECT_EQ(inst().scheduleCurrentIndex.load(), 3);
    EXPECT_EQ(inst().scheduleLastLoaded.load(), 3);

    inst().forcedIndex = 4;
    ASSERT_TRUE(waitFor("load " + presets + "evening.qks scope 3"));
    EXPECT_EQ(log.count("load " + presets + "morning.qks scope 3"), 1); // not every tick

    inst().scheduleEnabled = false;
    configureNetworkServices(app); // nothing on: the scheduler stops
    // Read without waiting, so the scheduler must have stopped by the time the call returns.
    EXPECT_EQ(app.schedulerRunning.load(), 0);
}

TEST_F(SchedulerThreadTest, AnEventBeyondThe32EntriesClearsTheCurrentIndexAndLoadsNothing) {
    inst().scheduleEnabled = true;
    inst().eventCount = 1;
    // Index 32 is one past the last entry, 31. As the only event it is chosen at any time of the
    // week, by time or by the fallback, so the result does not depend on the clock.
    inst().events[0] = event(0, 0, 1, 32);
    // A start value other than -1 shows that the scheduler did the clearing.
    inst().scheduleCurrentIndex = 5;
    configureNetworkServices(app);
    for (int i = 0; i < 300 && inst().scheduleCurrentIndex.load() != -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(inst().scheduleCurrentIndex.load(), -1);
    EXPECT_EQ(inst().scheduleLoads.load(), 0);
}

TEST_F(SchedulerThreadTest, TheWatchedFileIsLoadedAtOnceAndAgainWhenItChanges) {
    const std::string path = appfakes::testHome().file("watched.qks");
    std::ofstream(path) << "[Preset info]\n";
    inst().watchedOn = true;
    inst().watchedPath = path;
    inst().watchedScope = 0;
    configureNetworkServices(app);
    const std::string loaded = "load " + path + " scope 1";
    ASSERT_TRUE(waitFor(loaded));

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The temporary stream closes at the end of the statement, so the new text is written out
    // before the wait begins.
    std::ofstream(path) << "[Preset info]\nName=changed\n";
    EXPECT_TRUE(waitFor(loaded, 2));
}

} // namespace
