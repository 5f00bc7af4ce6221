#pragma once
// Collects the texts a codec logger hands to its sinks, for tests that check
// what a component logged.

#include "codec/QuadrelContext.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    struct Line {
        std::int32_t level;
        std::string text; ///< without the newline
    };

    explicit LogCapture(codec::QuadrelContext& context) : sink_(std::make_shared<Sink>()) {
        context.logger().addSink(sink_);
        context.logger().setEnabled(1);
        logger_ = &context.logger();
    }

    /// Waits (at most 5 s) for a line holding `text`.
    bool waitFor(const std::string& text) {
        std::unique_lock lock(sink_->mutex);
        return sink_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return find(text) != nullptr; });
    }
    /// The lines so far, after the logger has passed on what was queued
    /// before this call (a marker line is waited for and left out).
    std::vector<Line> settle() {
        const std::string marker = "--capture marker " + std::to_string(++markers_);
        logger_->log(0, "{}", marker);
        waitFor(marker);
        std::lock_guard lock(sink_->mutex);
        std::vector<Line> out;
        for (const Line& line : sink_->lines)
            if (line.text.rfind("--capture marker", 0) != 0)
                out.push_back(line);
        return out;
    }
    std::size_t countOf(const std::string& text) {
        std::size_t n = 0;
        for (const Line& line : settle())
            n += line.text == text;
        return n;
    }

private:
    struct Sink : codec::QuadrelLogger::LogSink {
        void log(const codec::QuadrelLogger::LogRecord& record) override {
            std::lock_guard lock(mutex);
            std::string text(record.text);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines.push_back({record.level, text});
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Line> lines;
    };

    const Line* find(const std::string& text) const {
        for (const Line& line : sink_->lines)
            if (line.text.find(text) != std::string::npos)
                return &line;
        return nullptr;
    }

    std::shared_ptr<Sink> sink_;
    codec::QuadrelLogger::Logger* logger_ = nullptr;
    int markers_ = 0;
};

} // namespace testsupport
