#pragma once
// One call for a failure the operator must see: the text goes, with the local
// time in front, into the codec's message ring and into the log.

#include "codec/QuadrelContext.h"

#include <cstring>

namespace codec {

/// Formats the message once; `ringLevel` is the ring's severity (0
/// announcement … 3), `logLevel` the logger's. Outside texts go in as
/// arguments. Any thread; does not allocate.
template <class... Args>
void reportMessage(QuadrelContext& context, std::int32_t ringLevel, std::int32_t logLevel,
                   fmt::format_string<Args...> format, Args&&... args) {
    char text[1024];
    const auto result =
        fmt::format_to_n(text, sizeof text - 1, format, std::forward<Args>(args)...);
    const std::size_t n = result.size < sizeof text - 1 ? result.size : sizeof text - 1;
    text[n] = '\0';
    MessageEntry entry;
    entry.level = ringLevel;
    formatTimedMessage(entry.text, 1024, context.clock(), "{}", fmt::string_view(text, n));
    context.messageRing().push(entry);
    context.logger().log(logLevel, "{}", fmt::string_view(text, n));
}

/// The operator's message that an entropy-coded block could not be written
/// or read (the details are in the log). Any thread; does not allocate.
inline void reportBitstreamError(QuadrelContext& context) {
    MessageEntry entry;
    entry.level = 2;
    entry.id = 0;
    formatTimedMessage(entry.text, 1024, context.clock(),
                       "Bitstream error - decoding failed. Check the log for details");
    context.messageRing().push(entry);
}

} // namespace codec
