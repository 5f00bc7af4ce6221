#pragma once
// The codec's asynchronous logger. Any codec thread formats a message into a
// fixed record on its own stack and puts it on a lock-free queue; one logger
// thread takes the records off and hands them to the sinks in order. Logging
// never allocates and never blocks the caller: with the queue full the record
// is dropped (and counted).
//
// Messages are fmt format strings checked at compile time; texts from
// outside (host names, device paths) go in as arguments, never as the format.

#include "codec/LogMessageQueue.h"
#include "codec/ThreadPriority.h"
#include "codec/WallClock.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace codec::QuadrelLogger {

/// Levels; 6 to 8 are internal markers.
enum Level : std::int32_t {
    Debug = 0,
    Trace = 1, ///< held by the tracer until a warning or worse follows
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Shutdown = 6, ///< stop record for the logger thread; never printed
    TraceBegin = 7,
    TraceEnd = 8,
};

/// The name the line format prints for `level` (right-aligned to 8 characters).
const char* levelName(std::int32_t level);

/// A destination of log records. Sinks are called on the logger thread only.
class LogSink {
public:
    explicit LogSink(std::int32_t minimumLevel = 0) : minimumLevel_(minimumLevel) {}
    virtual ~LogSink() = default;
    virtual void log(const LogRecord& record) {}
    virtual void write(const char* line, std::size_t length) {}
    virtual bool wantsFormattedText() const { return false; }
    virtual void flush() {}

    std::int32_t minimumLevel() const { return minimumLevel_; }

private:
    std::int32_t minimumLevel_;
};

/// An ordered list of sinks and the dispatch of one record to them.
class LogSinker {
public:
    explicit LogSinker(const WallClock& clock) : clock_(&clock) {}
    virtual ~LogSinker() = default;

    /// Appends a sink. Allocates; call during set-up.
    void addSink(std::shared_ptr<LogSink> sink);
    /// Hands the record to every sink whose minimum level it reaches, in order;
    /// the formatted line is built once for the sinks that want text.
    void dispatch(const LogRecord& record);

protected:
    const WallClock& clock() const { return *clock_; }

private:
    const WallClock* clock_;
    std::mutex sinksMutex_; // taken by set-up and the one dispatching thread only
    std::vector<std::shared_ptr<LogSink>> sinks_;
};

/// The line a text sink receives: "Y-MM-DD hh:mm:ss.mmm <level>: <text>",
/// local time, at most 511 characters, ending in a newline, NUL-terminated.
/// Returns its length.
std::size_t formatLine(const LogRecord& record, const WallClock& clock,
                       char (&line)[LogRecord::kTextSize]);

class Logger : public LogSinker {
public:
    /// Starts the logger thread; nothing is logged until setEnabled(1).
    explicit Logger(const WallClock& clock = SystemWallClock::instance());
    /// Stops the thread if that has not happened and drops what is still queued.
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Queues one message when enabled: the text is cut to 510 characters and
    /// ends with a newline. Any thread; never blocks or allocates.
    template <class... Args>
    void log(std::int32_t level, fmt::format_string<Args...> format, Args&&... args) {
        if (enabled_.load(std::memory_order_relaxed) == 0)
            return;
        LogRecord record;
        record.level = level;
        const auto result =
            fmt::format_to_n(record.text, kMaxText, format, std::forward<Args>(args)...);
        const std::size_t n = std::min<std::size_t>(result.size, kMaxText);
        record.text[n] = '\n';
        record.text[n + 1] = '\0';
        record.timeMicros = clock().nowMicros();
        enqueue(record);
    }

    void setEnabled(std::int32_t enabled) { enabled_.store(enabled); }
    bool enabled() const { return enabled_.load() != 0; }
    /// Applies `priority` to the logger thread when it is below 5; the host
    /// value is not used.
    PriorityResult setThreadPriority(std::uint64_t hostValue, std::int32_t priority);
    /// Disables logging, queues the stop record behind every earlier record
    /// and joins the thread. Host thread.
    void stop();

    bool stopped() const { return stopped_.load(); }
    /// Records dropped because the queue was full.
    std::uint64_t droppedCount() const { return dropped_.load(); }
    std::thread::native_handle_type threadHandle() { return thread_.native_handle(); }

    static constexpr std::size_t kMaxText = 510;

private:
    void enqueue(const LogRecord& record);
    void run();

    std::atomic<std::int32_t> enabled_{0};
    LogMessageQueue queue_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::mutex wakeMutex_; // the idle wait and stop() only; producers never take it
    std::condition_variable wake_;
    bool wakeRequested_ = false;
    std::thread thread_;
};

} // namespace codec::QuadrelLogger
