/*
 * Connects sinks to the context's logger, enabling it only after they are added so that the first
 * message finds them. The context must outlive this object, whose destructor still uses the
 * logger. Repeated calls add further sinks and replace none.
 */
#include "codec/QuadrelLogSetup.h"

#include "codec/QuadrelContext.h"

namespace codec {

using namespace QuadrelLogger;

QuadrelLogSetup::~QuadrelLogSetup() {
    context_->logger().stop();
}

void QuadrelLogSetup::useFolder(const std::string& folder, std::FILE* console) {
    Logger& logger = context_->logger();
    logger.addSink(std::make_shared<StdoutLogSink>(Info, console));
    auto tracer = std::make_shared<LogTracer>(context_->clock());
    if (!folder.empty()) {
        fileSink_ = std::make_shared<FileLogSink>(context_->internalSettings(), context_->clock(),
                                                  folder, kFilePrefix, Trace);
        // The file sink hangs behind the tracer and not on the logger, so records reach the file
        // only through the tracer.
        tracer->addSink(fileSink_);
    }
    logger.addSink(std::move(tracer));
    logger.setEnabled(1);
}

void QuadrelLogSetup::useCallbacks(KorvanExternalCallbacks* callbacks) {
    context_->logger().addSink(std::make_shared<KorvanCallbackLogSink>(callbacks, Debug));
    context_->logger().setEnabled(1);
}

void QuadrelLogSetup::useFunction(CallbackLogSink::Function function, void* user) {
    context_->logger().addSink(std::make_shared<CallbackLogSink>(function, user, Debug));
    context_->logger().setEnabled(1);
}

} // namespace codec
