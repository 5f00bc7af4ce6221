// The codec's logger: record texts, the bounded queue against a held logger
// thread, the tracer, the daily file rotation and the folder clean-up, all on
// an injected wall clock.
#include "codec/QuadrelLogger.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelLogSetup.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using namespace codec::QuadrelLogger;
namespace fs = std::filesystem;

/// Collects records; optionally holds the logger thread inside the first one.
class RecordingSink : public LogSink {
public:
    explicit RecordingSink(bool holdFirst = false) : hold_(holdFirst) {}
    void log(const LogRecord& record) override {
        std::unique_lock lock(mutex_);
        records_.push_back(record);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    /// Waits (at most 5 s) until `n` records arrived.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return records_.size() >= n; });
    }
    std::vector<LogRecord> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LogRecord> records_;
    bool hold_;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Waits until the sink's file holds `text` (the logger thread polls every 100 ms).
bool fileShows(const FileLogSink& sink, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (readAll(sink.currentFileName()).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(QuadrelLoggerTest, TextsAreCutTo510CharactersAndEndInANewline) {
    FakeWallClock clock;
    Logger logger(clock);
    auto sink = std::make_shared<RecordingSink>();
    logger.addSink(sink);
    logger.log(Info, "dropped while disabled");
    logger.setEnabled(1);
    logger.log(Info, "{}", std::string(600, 'x'));
    const std::string outside = "host{0}name";
    logger.log(Warning, "Cannot resolve {}", outside);
    ASSERT_TRUE(sink->waitFor(2));
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::string(records[0].text), std::string(510, 'x') + "\n");
    EXPECT_EQ(records[0].level, Info);
    EXPECT_EQ(std::string(records[1].text), "Cannot resolve host{0}name\n");
}

TEST(QuadrelLoggerTest, AHeldLoggerKeepsTheFirst256RecordsInOrderAndDropsTheRest) {
    FakeWallClock clock;
    Logger logger(clock);
    auto sink = std::make_shared<RecordingSink>(true);
    logger.addSink(sink);
    logger.setEnabled(1);
    logger.log(Info, "first");
    ASSERT_TRUE(sink->waitFor(1)); // the logger thread is now held inside the sink
    for (int i = 0; i < 300; ++i)
        logger.log(Info, "record {}", i);
    EXPECT_EQ(logger.droppedCount(), 300u - 256u);

    // Stopping while the queue is full still ends the thread once it runs again.
    std::thread stopper([&] { logger.stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sink->release();
    stopper.join();
    EXPECT_TRUE(logger.stopped());
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 257u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(std::string(records[i + 1].text), "record " + std::to_string(i) + "\n");
}

TEST(QuadrelLoggerTest, ManyThreadsLogWithoutLosingOrMixingRecords) {
    FakeWallClock clock;
    Logger logger(clock);
    auto sink = std::make_shared<RecordingSink>();
    logger.addSink(sink);
    logger.setEnabled(1);
    constexpr int kThreads = 4, kEach = 50; // 200 fit in the queue even if nothing is taken
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                logger.log(Info, "t{} n{}", t, i);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(sink->waitFor(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const LogRecord& r : sink->records()) {
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(r.text, "t%d n%d", &t, &n), 2) << r.text;
        EXPECT_EQ(n, next[t]++) << "each thread's records stay in order";
    }
    EXPECT_EQ(logger.droppedCount(), 0u);
}

TEST(QuadrelLoggerTest, TheLineCarriesLocalTimeMillisecondsAndTheLevelName) {
    FakeWallClock clock(0, 3600); // one hour east of UTC
    clock.setLocal(2026, 7, 4, 23, 59, 58);
    LogRecord r;
    r.level = Warning;
    r.timeMicros = clock.nowMicros() + 123456;
    std::snprintf(r.text, sizeof r.text, "no newline");
    char line[LogRecord::kTextSize];
    const std::size_t n = formatLine(r, clock, line);
    EXPECT_STREQ(line, "2026-07-04 23:59:58.123  warning: no newline\n");
    EXPECT_EQ(n, std::strlen(line));
    r.level = TraceEnd;
    r.text[0] = '\0';
    formatLine(r, clock, line);
    EXPECT_STREQ(line, "2026-07-04 23:59:58.123 --------End trace: \n");
    std::memset(r.text, 'y', sizeof r.text - 1);
    r.text[sizeof r.text - 1] = '\0';
    EXPECT_EQ(formatLine(r, clock, line), 511u);
    EXPECT_EQ(line[510], '\n');
}

/// A context with the console and file set-up in a temporary folder, the
/// console captured in a file and the wall clock faked.
class QuadrelLogSetupTest : public ::testing::Test {
protected:
    QuadrelLogSetupTest() {
        clock.setLocal(2026, 3, 10, 14, 0, 0);
        console = std::fopen(dir.file("console.txt").c_str(), "w+");
        folder = dir.path() / "logs";
    }
    ~QuadrelLogSetupTest() override {
        if (console != nullptr)
            std::fclose(console);
    }
    std::string consoleText() {
        std::fflush(console);
        return readAll(dir.file("console.txt"));
    }

    testsupport::TempDir dir;
    FakeWallClock clock;
    std::FILE* console = nullptr;
    fs::path folder;
};

TEST_F(QuadrelLogSetupTest, TraceRecordsReachOnlyTheFileAroundAFollowingWarning) {
    QuadrelContext context(clock);
    QuadrelLogSetup setup(context);
    setup.useFolder(folder.string(), console);
    Logger& log = context.logger();
    log.log(Trace, "trace one");
    log.log(Trace, "trace two");
    log.log(Info, "an info line");
    ASSERT_TRUE(fileShows(*setup.fileSink(), "an info line"));
    const fs::path file = setup.fileSink()->currentFileName();
    EXPECT_EQ(readAll(file).find("trace one"), std::string::npos) << "held until a warning";

    log.log(Warning, "a warning");
    ASSERT_TRUE(fileShows(*setup.fileSink(), "--------End trace"));
    const std::string text = readAll(file);
    const auto warning = text.find("a warning");
    const auto begin = text.find("--------Trace");
    const auto one = text.find("trace one");
    const auto two = text.find("trace two");
    const auto end = text.find("--------End trace");
    EXPECT_LT(warning, begin);
    EXPECT_LT(begin, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, end);
    EXPECT_EQ(text.find("trace one", one + 1), std::string::npos) << "the ring was emptied";

    context.logger().stop();
    const std::string shown = consoleText();
    EXPECT_NE(shown.find("    info: an info line"), std::string::npos);
    EXPECT_NE(shown.find(" warning: a warning"), std::string::npos);
    EXPECT_EQ(shown.find("trace"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("--------"), std::string::npos) << shown;
}

TEST(QuadrelLoggerTest, TheTracerHoldsAtMost512RecordsOldestOverwritten) {
    FakeWallClock clock;
    LogTracer tracer(clock);
    auto sink = std::make_shared<RecordingSink>();
    tracer.addSink(sink);
    LogRecord r;
    r.level = Trace;
    for (int i = 0; i < 600; ++i) {
        std::snprintf(r.text, sizeof r.text, "t%d\n", i);
        tracer.log(r);
    }
    EXPECT_EQ(tracer.held(), 512u);
    EXPECT_TRUE(sink->records().empty());
    r.level = Error;
    std::snprintf(r.text, sizeof r.text, "err\n");
    tracer.log(r);
    const auto got = sink->records();
    ASSERT_EQ(got.size(), 1u + 1u + 512u + 1u);
    EXPECT_STREQ(got[0].text, "err\n");
    EXPECT_EQ(got[1].level, TraceBegin);
    EXPECT_STREQ(got[2].text, "t88\n");
    EXPECT_STREQ(got[513].text, "t599\n");
    EXPECT_EQ(got[514].level, TraceEnd);
    EXPECT_EQ(tracer.held(), 0u);
    // An info record passes without a dump.
    r.level = Info;
    tracer.log(r);
    EXPECT_EQ(sink->records().size(), got.size() + 1);
}

TEST_F(QuadrelLogSetupTest, TheFileRotatesAfterThreeOClockLocalTime) {
    InternalSettings settings;
    FileLogSink sink(settings, clock, folder.string(), "quadrel");
    sink.write("one\n", 4);
    const fs::path first = folder / "quadrel_2026-03-10_14-00-00.log";
    EXPECT_EQ(sink.currentFileName(), first.string());
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);

    clock.setLocal(2026, 3, 11, 2, 59, 59);
    sink.write("two\n", 4);
    clock.setLocal(2026, 3, 11, 3, 0, 0);
    sink.write("three\n", 6); // exactly 03:00:00 is not later yet
    EXPECT_EQ(sink.currentFileName(), first.string());
    clock.setLocal(2026, 3, 11, 3, 0, 1);
    sink.write("four\n", 5);
    const fs::path second = folder / "quadrel_2026-03-11_03-00-01.log";
    EXPECT_EQ(sink.currentFileName(), second.string());
    EXPECT_EQ(readAll(first), "one\ntwo\nthree\nRotating log...\n");
    EXPECT_EQ(readAll(second), "four\n");

    // The next rotation is a day later, not at the next write.
    clock.setLocal(2026, 3, 12, 2, 0, 0);
    sink.write("five\n", 5);
    EXPECT_EQ(sink.currentFileName(), second.string());
}

TEST_F(QuadrelLogSetupTest, TheFirstWriteBeforeThreeRotatesAgainAtThreeTheSameDay) {
    InternalSettings settings;
    clock.setLocal(2026, 3, 10, 1, 30, 0);
    FileLogSink sink(settings, clock, folder.string(), "quadrel");
    sink.write("a\n", 2);
    clock.setLocal(2026, 3, 10, 3, 0, 5);
    sink.write("b\n", 2);
    EXPECT_EQ(fs::path(sink.currentFileName()).filename(), "quadrel_2026-03-10_03-00-05.log");
}

TEST_F(QuadrelLogSetupTest, TheCleanUpRemovesOnlyItsOwnOldestFilesUntilTheRestFits) {
    fs::create_directories(folder);
    const auto makeFile = [&](const std::string& name, std::size_t size, int age) {
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary) << std::string(size, 'z');
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    constexpr std::size_t kHalf = 512 * 1024;
    for (int i = 0; i < 5; ++i)
        makeFile("quadrel_old" + std::to_string(i) + ".log", kHalf, 100 - i);
    // Other people's files, older and bigger than the limit: never counted or removed.
    makeFile("other.log", 3 * kHalf * 2, 500);
    makeFile("quadrel_notes.txt", 3 * kHalf * 2, 500);
    fs::create_directory(folder / "quadrel_dir.log");

    InternalSettings settings;
    settings.setInt(InternalSettings::IntegerSetting::LogFolderLimit, 1); // 1 MiB
    FileLogSink sink(settings, clock, folder.string(), "quadrel");
    sink.write("x\n", 2);
    EXPECT_EQ(
        filesIn(folder),
        (std::vector<std::string>{"other.log", "quadrel_2026-03-10_14-00-00.log", "quadrel_dir.log",
                                  "quadrel_notes.txt", "quadrel_old3.log", "quadrel_old4.log"}));
}

TEST_F(QuadrelLogSetupTest, AFolderThatCannotBeMadeLeavesTheOtherSinksWorking) {
    std::ofstream(dir.file("blocker")) << "a file where the folder should be";
    QuadrelContext context(clock);
    QuadrelLogSetup setup(context);
    setup.useFolder(dir.file("blocker") + "/logs", console);
    context.logger().log(Error, "still shown");
    context.logger().stop();
    EXPECT_NE(consoleText().find("still shown"), std::string::npos);
    EXPECT_EQ(setup.fileSink()->currentFileName(), "");
}

TEST(QuadrelLoggerTest, CallbackSinksReceiveEveryLevelAndANullCallbackIsIgnored) {
    struct Host : KorvanExternalCallbacks {
        std::mutex m;
        std::vector<std::pair<int, std::string>> got;
        void onLogMessage(std::int32_t level, const char* text) override {
            std::lock_guard lock(m);
            got.emplace_back(level, text);
        }
    } host;
    {
        QuadrelContext context;
        QuadrelLogSetup setup(context);
        setup.useCallbacks(&host);
        context.logger().log(Debug, "d");
        context.logger().log(Critical, "c");
    } // the set-up stops the logger after every queued record was handled
    EXPECT_EQ(host.got,
              (std::vector<std::pair<int, std::string>>{{Debug, "d\n"}, {Critical, "c\n"}}));

    testing::internal::CaptureStderr();
    KorvanCallbackLogSink none(nullptr);
    CallbackLogSink noFunction(nullptr, nullptr);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "NULL callback received - disabling loggingNULL callback received - disabling logging");
    LogRecord r;
    none.log(r);
    noFunction.log(r);
}

TEST(QuadrelLoggerTest, ThePriorityRuleReachesTheLoggerThread) {
    QuadrelContext context;
    context.userSettings().setInt(UserSettings::IntegerSetting::LoggerThreadPriority, 5);
    EXPECT_EQ(context.start(), PriorityResult::Left);
    context.userSettings().setInt(UserSettings::IntegerSetting::LoggerThreadPriority, 0);
    EXPECT_EQ(context.start(), PriorityResult::Applied);
    context.logger().stop();
    EXPECT_EQ(context.logger().setThreadPriority(0, 0), PriorityResult::Left) << "no thread left";
}

TEST(QuadrelLoggerTest, TheHostValueIsTakenOnlyAtStart) {
    QuadrelContext context;
    EXPECT_EQ(context.hostValue(), 0u);
    EXPECT_EQ(context.status(), nullptr);
    context.userSettings().setInt(UserSettings::IntegerSetting::HostValue, -2);
    EXPECT_EQ(context.hostValue(), 0u);
    context.start();
    EXPECT_EQ(context.hostValue(), 0xFFFFFFFEu);
    EXPECT_EQ(context.streamFeedback().record().word6, 3600.0f);
}

} // namespace
