#include "codec/LogSinks.h"

#include "codec/InternalSettings.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codec::QuadrelLogger {

void StdoutLogSink::write(const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stream_);
    std::fflush(stream_);
}

// --- FileLogSink -------------------------------------------------------------

FileLogSink::FileLogSink(const InternalSettings& settings, const WallClock& clock,
                         std::string folder, std::string prefix, std::int32_t minimumLevel)
    : LogSink(minimumLevel), settings_(settings), clock_(clock), folder_(std::move(folder)),
      prefix_(std::move(prefix)), pathPrefix_(folder_ + "/" + prefix_) {}

FileLogSink::~FileLogSink() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr)
        std::fclose(file_);
}

void FileLogSink::write(const char* line, std::size_t length) {
    const std::int64_t now = clock_.nowMicros();
    if (now > nextRotationMicros_) {
        const std::int64_t nowSeconds = now / 1000000;
        rotate(nowSeconds);
        std::tm at3 = clock_.toLocal(nowSeconds);
        at3.tm_hour = 3;
        at3.tm_min = 0;
        at3.tm_sec = 0;
        std::int64_t next = clock_.fromLocal(at3);
        if (nowSeconds >= next) {
            ++at3.tm_mday; // the zone's conversion normalises the date
            next = clock_.fromLocal(at3);
        }
        nextRotationMicros_ = next * 1000000;
    }
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fwrite(line, 1, length, file_);
        // Flushed per line: when a site goes quiet the last lines are the ones wanted.
        std::fflush(file_);
    }
}

void FileLogSink::flush() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr)
        std::fflush(file_);
}

std::string FileLogSink::currentFileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

void FileLogSink::noteInFile(const char* text) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fputs(text, file_);
        std::fflush(file_);
    }
}

void FileLogSink::rotate(std::int64_t nowSeconds) {
    // The folder may hold the operator's logs only: owner access alone.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        std::fprintf(stderr, "Failed to create folder for log files: %s\n", folder_.c_str());
    removeOldFiles();

    const std::tm t = clock_.toLocal(nowSeconds);
    char name[255];
    const auto result = fmt::format_to_n(
        name, sizeof name - 1, "{}_{:d}-{:02d}-{:02d}_{:02d}-{:02d}-{:02d}.log", pathPrefix_,
        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    name[std::min(result.size, sizeof name - 1)] = '\0';

    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fputs("Rotating log...\n", file_);
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    fileName_ = name;
    file_ = std::fopen(name, "ab");
    if (file_ == nullptr) {
        const int error = errno;
        std::fprintf(stderr, "Failed to open file %s: %d / %s\n", name, error,
                     std::strerror(error));
        fileName_.clear();
    }
}

void FileLogSink::removeOldFiles() {
    const std::int64_t limit = static_cast<std::int64_t>(settings_.getInt(
                                   InternalSettings::IntegerSetting::LogFolderLimit)) *
                               1048576;
    for (int pass = 0; pass < 100; ++pass) {
        DIR* dir = ::opendir(folder_.c_str());
        if (dir == nullptr) {
            noteInFile("ERROR: Failed to remove old log files\n");
            return;
        }
        std::int64_t total = 0;
        std::int64_t oldestSize = 0;
        struct timespec oldestTime {};
        std::string oldest;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Only this sink's own files count: a shared folder never loses anyone else's.
            if (name.size() < prefix_.size() + 4 || name.compare(0, prefix_.size(), prefix_) != 0 ||
                name.compare(name.size() - 4, 4, ".log") != 0)
                continue;
            const std::string path = folder_ + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            total += st.st_size;
            const bool older =
                oldest.empty() || st.st_mtim.tv_sec < oldestTime.tv_sec ||
                (st.st_mtim.tv_sec == oldestTime.tv_sec && st.st_mtim.tv_nsec < oldestTime.tv_nsec);
            if (older) {
                oldest = path;
                oldestTime = st.st_mtim;
                oldestSize = st.st_size;
            }
        }
        ::closedir(dir);
        if (total <= limit)
            return;
        if (::unlink(oldest.c_str()) != 0) {
            const std::string text =
                std::string("ERROR: Failed to remove old log file: ") + std::strerror(errno) + "\n";
            noteInFile(text.c_str());
            return;
        }
        if (total - oldestSize < limit)
            return;
    }
}

// --- LogTracer ---------------------------------------------------------------

LogTracer::LogTracer(const WallClock& clock, std::int32_t minimumLevel)
    : LogSink(minimumLevel), LogSinker(clock), ring_(new LogRecord[kCapacity]) {}

void LogTracer::log(const LogRecord& record) {
    if (record.level == Trace) {
        ring_[writeIndex_] = record;
        writeIndex_ = (writeIndex_ + 1) % kCapacity;
        fill_ = std::min(fill_ + 1, kCapacity);
        return;
    }
    dispatch(record);
    if (record.level < Warning || fill_ == 0)
        return;
    LogRecord marker;
    marker.level = TraceBegin;
    marker.timeMicros = clock().nowMicros();
    dispatch(marker);
    for (std::size_t k = 0; k < fill_; ++k)
        dispatch(ring_[(writeIndex_ + kCapacity - fill_ + k) % kCapacity]);
    marker.level = TraceEnd;
    marker.timeMicros = clock().nowMicros();
    dispatch(marker);
    fill_ = 0;
}

// --- Callback sinks ----------------------------------------------------------

namespace {
void reportNullCallback() {
    std::fputs("NULL callback received - disabling logging", stderr);
}
} // namespace

KorvanCallbackLogSink::KorvanCallbackLogSink(KorvanExternalCallbacks* callbacks,
                                             std::int32_t minimumLevel)
    : LogSink(minimumLevel), callbacks_(callbacks) {
    if (callbacks_ == nullptr)
        reportNullCallback();
}

void KorvanCallbackLogSink::log(const LogRecord& record) {
    if (callbacks_ != nullptr)
        callbacks_->onLogMessage(record.level, record.text);
}

CallbackLogSink::CallbackLogSink(Function function, void* user, std::int32_t minimumLevel)
    : LogSink(minimumLevel), function_(function), user_(user) {
    if (function_ == nullptr)
        reportNullCallback();
}

void CallbackLogSink::log(const LogRecord& record) {
    if (function_ != nullptr)
        function_(record.level, record.text, user_);
}

} // namespace codec::QuadrelLogger
