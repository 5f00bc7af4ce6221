#pragma once
// The host's callback interface to the codec. The codec uses only the first
// operation; further ones are the host's to declare.

#include <cstdint>

namespace codec {

class KorvanExternalCallbacks {
public:
    virtual ~KorvanExternalCallbacks() = default;
    /// One log line: a level as the logger's and a NUL-terminated text. Called
    /// on the codec's logger thread.
    virtual void onLogMessage(std::int32_t level, const char* text) = 0;
};

} // namespace codec
