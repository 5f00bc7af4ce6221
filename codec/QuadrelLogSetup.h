#pragma once
// Installs the codec's log sinks on the context's logger and stops the logger
// thread when it goes (after every queued message has been written).

#include "codec/KorvanExternalCallbacks.h"
#include "codec/LogSinks.h"

#include <cstdio>
#include <memory>
#include <string>

namespace codec {

class QuadrelContext;

class QuadrelLogSetup {
public:
    explicit QuadrelLogSetup(QuadrelContext& context) : context_(&context) {}
    /// Stops the logger: disabled, stop record queued behind the rest, thread joined.
    ~QuadrelLogSetup();
    QuadrelLogSetup(const QuadrelLogSetup&) = delete;
    QuadrelLogSetup& operator=(const QuadrelLogSetup&) = delete;

    /// The console (info and above, on `console`) and a tracer feeding a file
    /// sink (trace and above) in `folder` with the file prefix "quadrel"; then
    /// enables logging. An empty folder gives no file sink: the logs are never
    /// written to the working directory.
    void useFolder(const std::string& folder, std::FILE* console = stdout);
    /// One sink on the host's callbacks; then enables logging.
    void useCallbacks(KorvanExternalCallbacks* callbacks);
    /// One sink on a plain function; then enables logging.
    void useFunction(QuadrelLogger::CallbackLogSink::Function function, void* user);

    /// The file sink `useFolder` installed, or null.
    std::shared_ptr<QuadrelLogger::FileLogSink> fileSink() const { return fileSink_; }

    static constexpr const char* kFilePrefix = "quadrel";

private:
    QuadrelContext* context_;
    std::shared_ptr<QuadrelLogger::FileLogSink> fileSink_;
};

} // namespace codec
