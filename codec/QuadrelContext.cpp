/*
 * Builds the shared state around one clock and applies the start-up settings to it.
 */
#include "codec/QuadrelContext.h"

namespace codec {

QuadrelContext::QuadrelContext(const WallClock& clock) : clock_(clock), logger_(clock) {}

PriorityResult QuadrelContext::start() {
    // Going through 32 bits keeps a setting of -1 as 4294967295, without sign extension.
    hostValue_ =
        static_cast<std::uint32_t>(userSettings_.getInt(UserSettings::IntegerSetting::HostValue));
    return logger_.setThreadPriority(
        hostValue_, userSettings_.getInt(UserSettings::IntegerSetting::LoggerThreadPriority));
}

} // namespace codec
