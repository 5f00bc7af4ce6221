// GPS time for the stream: device numbering, the continuity of second codes,
// NMEA bursts (their first sentence type), a pseudo-terminal standing in for
// the receiver (and a device that reads nothing, which must not spin), and
// the pulse stamper locking on the system clock, all on injected clocks
// except where a real device thread runs.
#include "LogCapture.h"
#include "RingTexts.h"
#include "codec/GpsPulseStamper.h"
#include "codec/QuadrelContext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using UI = UserSettings::IntegerSetting;
using US = UserSettings::StringSetting;

// Follows GPS time from NMEA text or the system clock, through the reader's second codes, to the
// pulse stamper's marks inside audio blocks. Parsing, burst and locking tests pass in their own
// times, so they need no waiting. The two device tests start the reader's real thread and watch it
// through the log, the latest code and the reopen count. Each context is declared before the
// reader or stamper that uses it, so it is destroyed after them.
TEST(GpsTimeStampingTest, DeviceNumbersNameTheirDevices) {
    // Numbers from 100 up count the ACM devices from zero, so 102 gives ttyACM2; the negative
    // numbers tried here take the configured path instead.
    for (const auto& [device, path] :
         {std::pair{3, "/dev/ttyUSB3"}, std::pair{0, "/dev/ttyUSB0"}, std::pair{99, "/dev/ttyUSB99"},
          std::pair{100, "/dev/ttyACM0"}, std::pair{102, "/dev/ttyACM2"}, std::pair{-1, "/tmp/gps"},
          std::pair{-7, "/tmp/gps"}})
        EXPECT_EQ(GpsNmeaTimeReader::devicePath(device, "/tmp/gps"), path) << device;
}

TEST(GpsTimeStampingTest, TimeFieldsAndCodeContinuity) {
    // The code is the second of the day: 23 * 3600 + 59 * 60 + 59 = 86399. The fraction after the
    // point is dropped.
    EXPECT_EQ(GpsNmeaTimeReader::parseCode(",235959.00,A"), 86399u);
    EXPECT_EQ(GpsNmeaTimeReader::parseCode(",000000"), 0u);
    EXPECT_EQ(GpsNmeaTimeReader::parseCode(",123519"), 12u * 3600 + 35 * 60 + 19);
    // In turn: no digits, five digits, hour 24, minute 60, no leading comma, and a letter among
    // the digits.
    for (const char* bad : {",", ",12345", ",246000", ",126000", "123519", ",12a519"})
        EXPECT_FALSE(GpsNmeaTimeReader::parseCode(bad).has_value()) << bad;

    QuadrelContext context;
    testsupport::LogCapture log(context);
    platform::FakeClock steady;
    GpsNmeaTimeReader reader(context, steady);
    reader.acceptCode(86399, 1'000'000'000, false);
    reader.acceptCode(0, 2'000'000'000, false);
    EXPECT_FALSE(reader.takeDiscontinuity()) << "86399 then 0 is the next second";
    reader.acceptCode(100, 3'000'000'000, false);
    EXPECT_TRUE(reader.takeDiscontinuity());
    // From 100 to 102 one second is missing, which is enough to raise the flag again after the
    // previous take cleared it.
    reader.acceptCode(102, 4'000'000'000, false);
    EXPECT_TRUE(reader.takeDiscontinuity());
    EXPECT_FALSE(reader.takeDiscontinuity()) << "taken once";
    EXPECT_EQ(log.countOf("Unexpected GPS timestamp received, previous 100, new 102"), 1u);
    EXPECT_EQ(reader.latestCode(), 102u);
    ASSERT_TRUE(reader.findStamp(102).has_value());
    EXPECT_FALSE(reader.findStamp(102).has_value()) << "a stamp is used once";
}

TEST(GpsTimeStampingTest, ABurstKeepsTheTypeOfItsFirstTimeSentence) {
    QuadrelContext context;
    platform::FakeClock steady;
    GpsNmeaTimeReader reader(context, steady);
    // The two sentences differ by five seconds on purpose: had the GGA one been used, the code
    // would be 43205 and not 43200.
    const std::string burst = "$GPRMC,120000.00,A,4807.038,N\r\n$GPGGA,120005.00,4807.038,N\r\n";
    reader.handleBytes(burst.data(), burst.size(), 1'000'000'000);
    EXPECT_EQ(reader.latestCode(), 43200u) << "the GGA sentence of an RMC burst is not used";
    // A sentence of an unknown type and one without a time change nothing.
    const std::string other = "$GPGSV,120009\r\n";
    reader.handleBytes(other.data(), other.size(), 1'500'000'000);
    EXPECT_EQ(reader.latestCode(), 43200u);
    // The next burst (more than 0.15 s later) chooses its own type.
    const std::string next = "$GNGGA,120001.00,4807.038,N\r\n";
    reader.handleBytes(next.data(), next.size(), 2'000'000'000);
    EXPECT_EQ(reader.latestCode(), 43201u);
    // The burst carries the arrival time passed in with its bytes, not a time read from the clock.
    EXPECT_EQ(reader.latestBurstTime(), 2'000'000'000);
}

// Holds the master side of a terminal pair: text written here arrives as input for whoever opens
// path(), and closing it plays the receiver being unplugged.
class PseudoTerminal {
public:
    PseudoTerminal() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        path_ = ::ptsname(master_);
    }
    ~PseudoTerminal() { close(); }
    void write(const std::string& text) { EXPECT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void close() {
        if (master_ >= 0)
            ::close(master_);
        // Lets the destructor run after an explicit close() without closing the same number twice,
        // which could by then belong to another open file.
        master_ = -1;
    }
    const std::string& path() const { return path_; }
    bool ok() const { return master_ >= 0; }

private:
    int master_ = -1;
    std::string path_;
};

// Polls every 10 ms, by default up to 500 times, and returns as soon as the condition holds.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, since the condition may have come true during the final sleep.
    return done();
}

TEST(GpsTimeStampingTest, ReadsSentencesFromAPseudoTerminalAndReopensWithoutFlooding) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    QuadrelContext context;
    testsupport::LogCapture log(context);
    context.userSettings().setInt(UI::NmeaDevice, -1);
    context.userSettings().setString(US::NmeaDevicePath, pty.path());
    GpsNmeaTimeReader reader(context);
    reader.setRetryPause(std::chrono::milliseconds(200));
    reader.start();
    // Writing starts only once the reader's thread has the device open.
    ASSERT_TRUE(log.waitFor("Successfully opened NMEA device " + pty.path()));
    pty.write("$GPZDA,235958.00,19,12,2026,00,00\r\n");
    EXPECT_TRUE(waitFor([&] { return reader.latestCode() == 86398u; }));
    // Longer than the 0.15 s that separates bursts, so the next sentence begins a new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.write("$GPZDA,235959.00,19,12,2026,00,00\r\n");
    EXPECT_TRUE(waitFor([&] { return reader.latestCode() == 86399u; }));

    // The receiver goes away: one read error, then the device cannot be
    // opened again; each is reported once and retried quietly.
    pty.close();
    // Room for about six retry pauses of 200 ms, so a message logged on every retry would push the
    // counts below past one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    reader.stop();
    const auto lines = log.settle();
    int readErrors = 0, openFailures = 0;
    for (const auto& l : lines) {
        readErrors += l.text.find("Error reading NMEA device " + pty.path()) != std::string::npos;
        openFailures += l.text.find("Failed to open NMEA device " + pty.path()) != std::string::npos;
    }
    EXPECT_EQ(readErrors, 1);
    EXPECT_EQ(openFailures, 1);
    EXPECT_LE(reader.reopenCount(), 2u);
}

TEST(GpsTimeStampingTest, ADeviceThatReadsNothingAtOnceDoesNotSpin) {
    QuadrelContext context;
    testsupport::LogCapture log(context);
    context.userSettings().setInt(UI::NmeaDevice, -1);
    // This device opens without trouble but reports end of file on every read, so only the retry
    // pause slows the loop.
    context.userSettings().setString(US::NmeaDevicePath, "/dev/null");
    GpsNmeaTimeReader reader(context);
    reader.setRetryPause(std::chrono::milliseconds(200));
    reader.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    reader.stop();
    // One second holds about five pauses of 200 ms; the bounds leave slack for scheduling.
    EXPECT_GE(reader.reopenCount(), 2u);
    EXPECT_LE(reader.reopenCount(), 7u) << "one reopening per pause, not a loop";
    EXPECT_GE(log.countOf("Unexpected EOF for NMEA device /dev/null"), 2u);
    EXPECT_LE(testsupport::ringTexts(context.messageRing()).size(), 7u);
}

TEST(GpsTimeStampingTest, LargeOffsetsAreIgnoredAndOthersLearned) {
    QuadrelContext context;
    testsupport::LogCapture log(context);
    GpsPulseStamper stamper(context, platform::SteadyClock::instance(), SystemWallClock::instance(), false);
    for (int i = 0; i < 6; ++i)
        stamper.learnOffset(1.0); // the averagers skip their first six
    EXPECT_EQ(stamper.meanOffset(), 0.0);
    // Past the six skipped values, so only the size limit can keep this one out of the mean.
    stamper.learnOffset(10.5);
    EXPECT_EQ(stamper.meanOffset(), 0.0);
    EXPECT_EQ(log.countOf("Large pulse offset: 10.5, ignoring pulse"), 1u);
    stamper.learnOffset(9.5);
    // The mean is exactly 9.5 because this is the first value to enter it; neither the skipped
    // ones nor 10.5 left a trace.
    EXPECT_DOUBLE_EQ(stamper.meanOffset(), 9.5);
    // Six skipped, one ignored and one learned make 8.
    EXPECT_EQ(stamper.matchedPulses(), 8u) << "every measured pulse counts as matched";
}

TEST(GpsTimeStampingTest, StamperLocksOnTheSystemClock) {
    QuadrelContext context;
    context.userSettings().setInt(UI::NmeaDevice, -2);
    platform::FakeClock steady;
    steady.setMicros(5'000'000);
    FakeWallClock wall(1'766'100'000'300'000); // a UTC second plus 0.3 s
    GpsPulseStamper stamper(context, steady, wall, false);
    stamper.start();
    const double rate = 192000.0;
    std::vector<std::uint32_t> states;
    std::int64_t lastMark = -1;
    std::uint32_t lastCode = 0;
    int marks = 0, locked = 0, badSpacing = 0, badCodes = 0;
    for (int b = 0; b < 6000; ++b) { // 63.75 s of blocks of 10.625 ms
        // Both clocks move by exactly one block, 2040 / 192000 s = 10625 microseconds, so clock
        // time and sample count never drift apart.
        steady.advanceMicros(10625);
        wall.setMicros(wall.nowMicros() + 10625);
        // Polled before process(), so a second that began within this step is already known when
        // the block is searched for its mark.
        stamper.reader().pollSystemClock();
        // Stays negative when the block contains no mark, which is the case for most blocks at
        // about 94 per second.
        double position = -1;
        std::uint32_t code = 0;
        const bool good = stamper.process(2040, rate, position, code);
        locked += good;
        if (position < 0)
            continue;
        EXPECT_GE(position, 0.0);
        EXPECT_LT(position, 2040.0);
        // Position counted from the start of the run, so marks in different blocks can be
        // compared.
        const std::int64_t sample = static_cast<std::int64_t>(b) * 2040 + static_cast<std::int64_t>(position);
        if (lastMark >= 0) {
            // The tolerance is a little over one block of 2040 samples.
            badSpacing += std::llabs(sample - lastMark - 192000) > 2100;
            badCodes += code != (lastCode + 1) % 86400;
        }
        lastMark = sample;
        lastCode = code;
        ++marks;
        const std::uint32_t state = stamper.record().lockState;
        // Keeps changes only, sampled at marks, so the list shows the order of the states and not
        // how long each lasted.
        if (states.empty() || states.back() != state)
            states.push_back(state);
        EXPECT_EQ(stamper.record().stamping, 1);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0, 2, 4, 1}));
    EXPECT_GT(marks, 40);
    EXPECT_EQ(badSpacing, 0) << "one mark per second";
    EXPECT_EQ(badCodes, 0);
    EXPECT_GT(locked, 0) << "marks after 33 matched pulses are stamped";
    // The mark's second is the second of the day of the wall clock.
    const auto wallSecond = static_cast<std::uint32_t>((wall.nowMicros() / 1000000) % 86400);
    // The run goes from second 84000 of the day to 84064, so no midnight wrap disturbs the plain
    // difference. One second is allowed because the newest second may not have its mark yet.
    EXPECT_LE(std::abs(static_cast<int>(lastCode) - static_cast<int>(wallSecond)), 1);
    // The stamper also publishes its state through the context, where other parts of the codec can
    // read it.
    EXPECT_EQ(context.streamFeedback().record().lockState, 1u);
    EXPECT_EQ(context.streamFeedback().record().sampleRate, 192000.0f);
}

} // namespace
