// Start-up, supervision and shut-down of the application thread, in process,
// with stand-ins for the services that record what they were asked to do.

#include "AppFakes.h"
#include "app/Lumivox.h"
#include "params/options/StartupFlags.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using appfakes::EventLog;

class AppMainTest : public ::testing::Test {
protected:
    /// Runs appMain with the quit flag already set: the start-up runs in full,
    /// the supervision loop once, then the shut-down.
    int runOnce(Lumivox& app) {
        app.quit = 1;
        // Only what appMain prints is captured; output from building or destroying the application
        // is not. Both captures must be ended before the next run, since a stream can have one
        // capture at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = appMain(app);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return result;
    }
    /// Every event in `order` appears in the log, in that order.
    void expectOrder(const std::vector<std::string>& order) {
        // Starting at −1 lets the first event sit at index 0, while a missing event, also −1,
        // fails the comparison. Positions 3 and 5 pass. Because indexOf finds the first
        // occurrence, listing the same event twice fails.
        int last = -1;
        for (const std::string& event : order) {
            const int at = log.indexOf(event);
            EXPECT_GT(at, last) << event;
            last = at;
        }
    }
    // A member of the fixture, so it outlives the application objects local to a test, whose fakes
    // may still log while they are destroyed.
    EventLog log;
    std::string out, err;
    ScopedStartupFlags flags{StartupFlags{}};
};

TEST_F(AppMainTest, HeadlessFirstStartLoadsTheDefaultPresetsAndStopsInOrder) {
    // Port 8090 and the enabled web server come back in the expected "web server started" entry.
    Lumivox app(appfakes::fakeServices(log, [](appfakes::LoggingInstance& inst) {
        inst.webEnabled = true;
        inst.port = 8090;
    }));
    // The baseline for the check after the run: start-up and shut-down must leave the reference
    // count as they found it.
    const int fftReferences = platform::fftSpecsRefCount();
    // No settings file yet: the first-start path.
    app.services.model.makeParameterSet = [this](ProcessingInstance&, Model&) {
        auto params = std::make_unique<appfakes::FakeParameterSet>(log);
        // Fails the load of the settings file only; the two built-in presets still load.
        params->settingsFileLoads = false;
        return std::unique_ptr<ParameterSetAccess>(std::move(params));
    };
    // The model has factories of its own, so the replacement made after construction must be
    // assigned there as well.
    app.model.factories = app.services.model;

    EXPECT_EQ(runOnce(app), 0);
    const std::string settings = appfakes::testHome().file(".lumivox.rc");
    expectOrder(
        {"resetScope 1 mode 4", "restoreCodecVersion mode 4", "load " + settings + " scope 3",
         "applyPasswordLock forced", "no settings file",
         // the first start's values first, so the presets' values hold over them
         "first-start settings", "modelToParams", "load processing.qks scope 0 built-in",
         "load cleanup.qks scope 4 built-in", "updateAvailability", "web server started on 8090 127.0.0.1/32",
         // shut-down: the pending autosave while the parameters exist
         "web autosave written", "web server deleted", "parameters deleted", "instance deleted"});
    EXPECT_EQ(log.count("save " + settings + " scope 3 keep-list"), 0); // headless: no save
    EXPECT_EQ(platform::fftSpecsRefCount(), fftReferences);
    // After appMain neither the global pointer nor the application's live instance may still lead
    // to the deleted instance.
    EXPECT_EQ(currentApplication.load(), nullptr);
    EXPECT_EQ(app.liveInstance(), nullptr);
    EXPECT_NE(out.find("Running\n"), std::string::npos);
    EXPECT_LT(out.find("Stopping the instance\n"), out.find("Stopping the sound-card layer\n"));
    EXPECT_EQ(err, "");
}

/// Keeps what the warm-up did beyond the instance's life.
struct WarmUpCounts {
    int blocks = 0;
    long frames = 0;
    int secondSamples = 0;
    std::int32_t budget = 0;
    std::int32_t secondBudget = 0;
};

// Copies its counters out on destruction, because the shut-down deletes the instance before the
// test can read them.
class CountingInstance : public appfakes::LoggingInstance {
public:
    CountingInstance(EventLog& log, const InstanceSetup& setup, WarmUpCounts& counts)
        : LoggingInstance(log, setup), counts_(counts) {}
    ~CountingInstance() override {
        // The values are assigned by position, so their order must follow the fields of
        // WarmUpCounts. The counters belong to a base class and are still alive in this destructor
        // body.
        counts_ = {blocksProcessed.load(), framesProcessed.load(), secondChainSamples.load(),
                   mainBudget.load(), secondBudget.load()};
    }

private:
    WarmUpCounts& counts_;
};

TEST_F(AppMainTest, WarmUpRunsTheBlocksThatThreadsAdvanceAndRateAskFor) {
    struct Case {
        int threads, advance, rate, secondMode;
        int blocks, secondSamples;
    };
    // The expected blocks are threads × advance × a rate factor (1 for 44100 and 48000, 2 for
    // 96000, 4 for 192000), divided by 4096 and rounded down. The last row gives 1 × 2048 × 1 /
    // 4096 = 0 blocks, yet its second chain still gets 256 × 2 = 512 samples, so the two counts
    // are independent.
    const Case cases[] = {
        {2, 4096, 96000, 3, 4, 768},   // 2 × 4096 × 2 frames: 4 blocks; 256 × 3 samples
        {1, 4096, 44100, 0, 1, 0},     // mode 0 feeds nothing into the second chain
        {7, 3072, 192000, 1, 21, 256}, // 7 × 3072 × 4 = 86016: 21 whole blocks
        {1, 2048, 48000, 2, 0, 512},   // less than one block: none
    };
    for (const Case& c : cases) {
        // Fresh for each case, and declared before the application so that the reference held by
        // the instance stays valid until its destructor writes the results.
        WarmUpCounts counts;
        AppServices services = appfakes::fakeServices(log, {}, false);
        services.model.makeInstance = [&](const InstanceSetup& setup) {
            auto inst = std::make_unique<CountingInstance>(log, setup, counts);
            inst->threads = c.threads;
            inst->blockAdvance = c.advance;
            inst->rate = c.rate;
            // On in every case, so the zero samples of the second row come from its mode alone.
            inst->secondChain = true;
            inst->secondMode = c.secondMode;
            return std::unique_ptr<ProcessingInstance>(std::move(inst));
        };
        {
            // The inner scope ends the application before the checks, so the counts are certain to
            // have been written.
            Lumivox app(std::move(services));
            ASSERT_EQ(runOnce(app), 0);
        }
        EXPECT_EQ(counts.blocks, c.blocks) << c.threads << " x " << c.advance << " @ " << c.rate;
        // Frames and the main budget both grow by 4096 per block: the first case expects 4 × 4096
        // = 16384 of each.
        EXPECT_EQ(counts.frames, 4096L * c.blocks);
        EXPECT_EQ(counts.budget, 4096 * c.blocks);
        EXPECT_EQ(counts.secondSamples, c.secondSamples);
        EXPECT_EQ(counts.secondBudget, c.secondSamples);
    }
}

TEST_F(AppMainTest, WithAnInterfaceTheSettingsAreSavedAndTheWindowClosedBeforeTheRelease) {
    AppServices services = appfakes::fakeServices(log);
    Lumivox app(std::move(services));
    auto window = std::make_unique<appfakes::FakeWindow>(log);
    // Taken before ownership moves to the application. The pointer is valid only as long as the
    // application keeps the window.
    appfakes::FakeWindow* fake = window.get();
    app.attachMainWindow(std::move(window));
    app.interfaceFlag = 1;

    EXPECT_EQ(runOnce(app), 0);
    const std::string save =
        "save " + appfakes::testHome().file(".lumivox.rc") + " scope 3 keep-list";
    // Saving comes after "closing" but before the window and the parameters go, and the event loop
    // ends last.
    expectOrder({"layout loaded", "window opened", "closing", save, "timed events stopped",
                 "window closed", "native window destroyed", "root interface deleted", "closed",
                 "parameters deleted", "instance deleted", "event loop terminated"});
    EXPECT_EQ(log.count(save), 1); // saved once, not again by the Model's release
    // A lower bound, because the number of ticks may depend on timing; one supervision pass must
    // give at least one.
    EXPECT_GE(fake->ticks.load(), 1);
    EXPECT_EQ(app.refreshRunning.load(), 0);
}

TEST_F(AppMainTest, LowLatencyWorkerRunsOnlyWithItsFlag) {
    for (const bool lowLatency : {true, false}) {
        StartupFlags f;
        f.lowLatency = lowLatency;
        // The flags are in place before the application is built and, being declared first,
        // outlive it in each pass.
        ScopedStartupFlags scoped(f);
        Lumivox app(appfakes::fakeServices(log, {}, false));
        EXPECT_EQ(runOnce(app), 0);
        // Comparing the search result with the flag checks both directions: the line is present
        // with the flag and absent without it.
        EXPECT_EQ(out.find("Starting the audio workers (with the low-latency worker)\n") !=
                      std::string::npos,
                  lowLatency);
    }
}

TEST_F(AppMainTest, ADeadOverseerDelaysTheStopOnlyForTheBoundedWaits) {
    Lumivox app(appfakes::fakeServices(log, {}, false));
    auto cards = std::make_unique<NoSoundCards>();
    cards->overseerDead = true;
    app.soundCards = std::move(cards);
    // Short limits keep the test quick. The first shows up in the expected text as "300 ms", the
    // second, 1000 ms, as "1 seconds"; changing either means changing the text below.
    app.shutdownLimits.disableInsideShutdown = std::chrono::milliseconds(300);
    app.shutdownLimits.disabledAfterLoop = std::chrono::milliseconds(1000);
    app.shutdownLimits.waitingNotice = std::chrono::milliseconds(200);

    EXPECT_EQ(runOnce(app), 0);
    EXPECT_NE(err.find("Instance 1 was not disabled by the sound-card layer within 300 ms: going "
                       "on with the shut-down\n"),
              std::string::npos);
    // Must match the program's output letter for letter.
    const std::string waiting = "Waining for instance 1 to enter Disabled state...\n";
    const auto first = out.find(waiting);
    ASSERT_NE(first, std::string::npos);
    // Searching from one character past the first hit finds any second notice.
    EXPECT_EQ(out.find(waiting, first + 1), std::string::npos); // printed once
    EXPECT_NE(err.find("Instance 1 did not enter Disabled state after 1 seconds, aborting "
                       "wait.\n"),
              std::string::npos);
    EXPECT_NE(out.find("Stopped\n"), std::string::npos);
}

TEST_F(AppMainTest, SupervisionWritesVisibilityAndNameWhenTheyChange) {
    Lumivox app(appfakes::fakeServices(
        log, [](appfakes::LoggingInstance& inst) { inst.name = "Studio A"; }));
    EXPECT_EQ(runOnce(app), 0);
    // Headless: the window is never shown, so the visibility drops from 1 to 0.
    EXPECT_EQ(log.count("instance visible 0"), 1);
    // Exactly one entry: the name is passed on when it first differs, not again while it stays the
    // same.
    EXPECT_EQ(log.count("instance name Studio A"), 1);
}

} // namespace
