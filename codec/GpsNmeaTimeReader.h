#pragma once
// GPS time for the stream's second marks. A reader thread takes the time of
// day from a GPS receiver's NMEA sentences on a serial device (or, in
// system-clock mode, from the computer's clock) and estimates on the steady
// clock the moment each GPS second began; the audio source's time stamper
// asks it for those estimates.
//
// Clocks: the steady clock times bursts and predictions, the wall clock
// gives the UTC second in system-clock mode; both are injected, so the
// reader's steps (handleBytes, pollSystemClock) can be driven by a test
// without the thread.
//
// Threads: the reader thread (or a test) writes the stamp ring, the latest
// code, its burst time and the filters; the source's thread reads them
// through the query operations. The latest code is atomic; everything else
// is handed over under one mutex.

#include "codec/WallClock.h"
#include "platform/Clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace codec {

class QuadrelContext;

/// Exponential average with a number of leading values to ignore.
class ExponentialAverager {
public:
    ExponentialAverager(double a, double b, int skip, double w = 0.0, double s = 0.0)
        : a_(a), b_(b), w0_(w), s0_(s), skip0_(skip) {
        restart();
    }
    void add(double x) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        w_ = w_ * a_ + b_;
        s_ = s_ * a_ + b_ * x;
    }
    double mean() const { return w_ > 0.0 ? s_ / w_ : 0.0; }
    bool hasMean() const { return w_ > 0.0; }
    /// Back to the state it was built with.
    void restart() {
        w_ = w0_;
        s_ = s0_;
        skip_ = skip0_;
    }
    /// Clears the sums and sets a new skip count.
    void clear(int skip) {
        w_ = 0.0;
        s_ = 0.0;
        skip_ = skip;
    }

private:
    double a_, b_, w0_, s0_;
    int skip0_;
    double w_ = 0.0, s_ = 0.0;
    int skip_ = 0;
};

class GpsNmeaTimeReader {
public:
    struct Stamp {
        bool valid = false;
        std::uint32_t code = 0;
        double time = 0.0; ///< predicted start of the second, steady seconds
    };

    /// The twelve recognised sentence headers, in the order of their types.
    static const std::array<const char*, 12> kHeaders;

    explicit GpsNmeaTimeReader(QuadrelContext& context,
                      const platform::Clock& steady = platform::SteadyClock::instance(),
                      const WallClock& wall = SystemWallClock::instance());
    virtual ~GpsNmeaTimeReader();
    GpsNmeaTimeReader(const GpsNmeaTimeReader&) = delete;
    GpsNmeaTimeReader& operator=(const GpsNmeaTimeReader&) = delete;

    /// Resets the filters and codes and starts the reader thread (priority
    /// from user integer 16 when below 5).
    void start();
    /// Stops and joins the thread and closes the device. Returns within one
    /// read time-out (2 s) or one retry pause.
    void stop();
    bool running() const { return running_.load(); }

    void resetFilters();
    bool takeDiscontinuity();
    /// The valid stamp of `code` near the current ring entry (marked used), or none.
    std::optional<Stamp> findStamp(std::uint32_t code);
    std::uint32_t latestCode() const { return latestCode_.load(); }
    /// Steady nanoseconds of the latest code's burst; 0 before the first.
    std::int64_t latestBurstTime() const;
    /// The measured length of a GPS second on the steady clock (0 until known).
    double period() const;

    /// The device path of a device number: -1 (any negative) the given path,
    /// 0..99 "/dev/ttyUSB<n>", 100 and above "/dev/ttyACM<n - 100>".
    static std::string devicePath(std::int32_t device, const std::string& path);
    /// hhmmss of a captured sentence (from its comma on) as the second of the
    /// day; none when the field is not six digits of a valid time.
    static std::optional<std::uint32_t> parseCode(const char* sentence);

    // ---- The thread's steps, callable without the thread ----
    /// Handles the bytes of one read taken at steady time `nanos`.
    void handleBytes(const char* bytes, std::size_t n, std::int64_t nanos);
    /// One system-clock step (the thread runs it every millisecond).
    void pollSystemClock();
    /// Handles one second code whose burst started at `nanos` (timing
    /// filters, continuity, stamp).
    void acceptCode(std::uint32_t code, std::int64_t nanos, bool fromSystemClock);

    /// Reads that came back empty or failed, so the device was reopened.
    std::uint64_t reopenCount() const { return reopens_.load(); }
    /// How long the thread waits before reopening a device (1 s).
    void setRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }

private:
    void threadLoop();
    bool settingsChanged() const;
    void takeSettings();
    bool openDevice(bool reportFailure);
    void closeDevice();
    void pause(std::chrono::milliseconds duration);
    void updateTimingFilters(std::int64_t burstNanos);
    void resetCodes();

    QuadrelContext& context_;
    const platform::Clock& steady_;
    const WallClock& wall_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex pauseMutex_; // with pauseWake_: a pause that stop() cuts short
    std::condition_variable pauseWake_;
    std::chrono::milliseconds retryPause_{1000};
    std::atomic<std::uint64_t> reopens_{0};

    mutable std::mutex mutex_; // filters, ring, burst times
    ExponentialAverager intervals_{0.999, 0.001, 5};
    ExponentialAverager period_{0.9999, 0.0001, 5};
    ExponentialAverager offset_{0.999, 0.001, 10, 1.0, 0.0};
    bool resync_ = true;
    double prediction_ = 0.0;
    std::array<Stamp, 4> ring_{};
    std::size_t ringIndex_ = 0;
    std::int64_t previousBurst_ = 0;
    std::int64_t latestBurst_ = 0;
    std::atomic<std::uint32_t> latestCode_{0};
    std::int64_t lastAcceptedCode_ = -1;
    bool discontinuity_ = false;

    // Owned by the reader thread (or the test driving the steps).
    int fd_ = -1;
    bool inSentence_ = false;
    char header_[7] = {};
    int headerLength_ = 0;
    int burstType_ = -1;
    bool capturing_ = false;
    char capture_[64] = {};
    int captureLength_ = 0;
    std::int64_t captureBurst_ = 0; // the burst the capture belongs to
    std::int64_t burstStart_ = 0;
    std::int64_t lastSentenceStart_ = 0;
    std::int64_t lastSystemSecond_ = -1;
    std::int64_t systemChangeNanos_ = 0;
    std::int64_t lastSystemCode_ = -1;
    std::int32_t device_ = -3, baud_ = 0;
    float settingsOffset_ = 0.0f;
    std::string path_;
};

} // namespace codec
