#pragma once
// The logger's sinks: the console, the daily rotating file with its
// size-limited folder, the tracer that holds trace records until a warning
// follows, and the two callback sinks. Every sink is called on the logger
// thread only.

#include "codec/KorvanExternalCallbacks.h"
#include "codec/QuadrelLogger.h"

#include <cstdio>
#include <string>

namespace codec {
class InternalSettings;
}

namespace codec::QuadrelLogger {

/// Writes each line to a stream (standard output unless told otherwise) and flushes it.
class StdoutLogSink : public LogSink {
public:
    explicit StdoutLogSink(std::int32_t minimumLevel = Info, std::FILE* stream = stdout)
        : LogSink(minimumLevel), stream_(stream) {}
    void write(const char* line, std::size_t length) override;
    bool wantsFormattedText() const override { return true; }

private:
    std::FILE* stream_;
};

/// Appends each line to "<folder>/<prefix>_<local date and time>.log", opening
/// a new file at the first line and after 03:00 local time each day. Before a
/// new file is opened the folder is created (mode 0700) and the sink's own old
/// files ("<prefix>…" ending in ".log") are removed, oldest first, while they
/// hold more than the log-folder limit; any other file there is left alone.
class FileLogSink : public LogSink {
public:
    FileLogSink(const InternalSettings& settings, const WallClock& clock, std::string folder,
                std::string prefix, std::int32_t minimumLevel = Trace);
    ~FileLogSink() override;

    void write(const char* line, std::size_t length) override;
    bool wantsFormattedText() const override { return true; }
    void flush() override;

    /// A copy of the open file's name (empty when none). Any thread.
    std::string currentFileName() const;

private:
    void rotate(std::int64_t nowSeconds);
    void removeOldFiles();
    void noteInFile(const char* text);

    const InternalSettings& settings_;
    const WallClock& clock_;
    std::int64_t nextRotationMicros_ = 0;
    std::string folder_;
    std::string prefix_;
    std::string pathPrefix_;
    mutable std::mutex mutex_; // guards the file and its name against currentFileName
    std::string fileName_;
    std::FILE* file_ = nullptr;
};

/// Holds trace records (at most 512, the oldest overwritten) and passes every
/// other record to its own sinks; a warning or worse then also passes the
/// held records, oldest first, framed by a trace-begin and a trace-end record.
class LogTracer : public LogSink, public LogSinker {
public:
    static constexpr std::size_t kCapacity = 512;

    explicit LogTracer(const WallClock& clock, std::int32_t minimumLevel = Debug);
    void log(const LogRecord& record) override;

    std::size_t held() const { return fill_; }

private:
    std::unique_ptr<LogRecord[]> ring_;
    std::size_t writeIndex_ = 0;
    std::size_t fill_ = 0;
};

/// Hands each record to the host's callbacks.
class KorvanCallbackLogSink : public LogSink {
public:
    /// A null `callbacks` is reported on standard error and the sink ignores everything.
    explicit KorvanCallbackLogSink(KorvanExternalCallbacks* callbacks,
                                   std::int32_t minimumLevel = Debug);
    void log(const LogRecord& record) override;

private:
    KorvanExternalCallbacks* callbacks_;
};

/// Hands each record to a plain function with a user pointer.
class CallbackLogSink : public LogSink {
public:
    using Function = void (*)(std::int32_t level, const char* text, void* user);
    /// A null `function` is reported on standard error and the sink ignores everything.
    CallbackLogSink(Function function, void* user, std::int32_t minimumLevel = Debug);
    void log(const LogRecord& record) override;

private:
    Function function_;
    void* user_;
};

} // namespace codec::QuadrelLogger
