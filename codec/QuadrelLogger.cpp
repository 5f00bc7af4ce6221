/*
 * Moves log records from the calling threads to the sinks through a queue. enqueue adds a record
 * or counts it as dropped; run, on the logger's own thread, pops records and passes them to
 * dispatch, which formats and delivers them. stop ends that thread with a Shutdown record sent
 * through the same queue, so records queued earlier are written first.
 */
#include "codec/QuadrelLogger.h"

#include <pthread.h>

#include <chrono>

namespace codec::QuadrelLogger {

const char* levelName(std::int32_t level) {
    static const char* const names[] = {"   debug",         "   trace",      "    info",
                                        " warning",         "   error",      "critical",
                                        "--------Shutdown", "--------Trace", "--------End trace"};
    return level >= 0 && level <= 8 ? names[level] : "        ";
}

void LogSinker::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinksMutex_);
    sinks_.push_back(std::move(sink));
}

std::size_t formatLine(const LogRecord& record, const WallClock& clock,
                       char (&line)[LogRecord::kTextSize]) {
    const std::tm t = clock.toLocal(record.timeMicros / 1000000);
    // The part below a second: 1234567 microseconds give second 1 and millisecond 234.
    const auto millis = static_cast<int>((record.timeMicros / 1000) % 1000);
    const std::size_t room = sizeof line - 2; // keep space for the newline and the NUL
    const auto result = fmt::format_to_n(
        line, room, "{:d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d} {}: {}", t.tm_year + 1900,
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millis, levelName(record.level),
        fmt::string_view(record.text, strnlen(record.text, sizeof record.text)));
    // format_to_n reports the length the full text would have had, so it is limited to what was
    // written. The prefix takes 34 characters with a four-digit year, so a message of the greatest
    // length is cut again here.
    std::size_t n = std::min(result.size, room);
    if (n == 0 || line[n - 1] != '\n')
        line[n++] = '\n';
    line[n] = '\0';
    return n;
}

void LogSinker::dispatch(const LogRecord& record) {
    // Held while the sinks run, so a sink must not call addSink on this same list: the mutex is
    // not recursive.
    std::lock_guard lock(sinksMutex_);
    char line[LogRecord::kTextSize];
    std::size_t length = 0;
    bool formatted = false;
    for (const std::shared_ptr<LogSink>& entry : sinks_) {
        const std::shared_ptr<LogSink> sink = entry; // held for the call
        if (record.level < sink->minimumLevel())
            continue;
        if (sink->wantsFormattedText()) {
            if (!formatted) {
                length = formatLine(record, *clock_, line);
                formatted = true;
            }
            sink->write(line, length);
        } else {
            sink->log(record);
        }
    }
}

Logger::Logger(const WallClock& clock) : LogSinker(clock) {
    // Started in the body, once every member run uses has been constructed.
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "QuadrelLogger");
}

Logger::~Logger() {
    stop();
    // The queue drains itself when it goes; the sinks are released with the list.
}

void Logger::enqueue(const LogRecord& record) {
    if (!queue_.push(record))
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

PriorityResult Logger::setThreadPriority(std::uint64_t, std::int32_t priority) {
    if (!thread_.joinable())
        return PriorityResult::Left;
    return applyThreadPriority(thread_.native_handle(), priority);
}

void Logger::stop() {
    // Disabling comes first to stem new messages; a caller already past the check in log can still
    // queue one behind the stop record.
    enabled_.store(0);
    if (!thread_.joinable())
        return;
    // A second call has returned above, since the thread is no longer joinable after the join.
    LogRecord record;
    record.level = Shutdown;
    record.timeMicros = clock().nowMicros();
    // The stop record must not be dropped like an ordinary one, or the join
    // below would wait for ever: while the queue is full, wait for the thread
    // to make room.
    while (!queue_.push(record))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // Setting the flag under the mutex prevents a lost wake-up between the waiting thread's
        // test of it and its sleep.
        std::lock_guard lock(wakeMutex_);
        wakeRequested_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Logger::run() {
    LogRecord record;
    for (;;) {
        if (!queue_.pop(record)) {
            // Producers never signal (that could block them); poll every 100 ms.
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return wakeRequested_; });
            wakeRequested_ = false;
            // Goes back to the queue after a timeout as well as a wake-up, so a message that finds
            // the thread idle waits about 100 ms at most.
            continue;
        }
        if (record.level == Shutdown) {
            stopped_.store(true);
            return;
        }
        dispatch(record);
    }
}

} // namespace codec::QuadrelLogger
