#pragma once
// A character buffer that grows by doubling, used by the RDS text code.

#include <cstdint>

/// Text, its length and the capacity of its storage; `notOwned` marks
/// storage the buffer may not release (a fixed array of the caller). The
/// text is always terminated. Not for the audio threads (assign allocates).
struct GrowableString {
    char* text = nullptr;
    std::int32_t length = 0;
    std::int32_t capacity = 0;
    bool notOwned = false;

    GrowableString() = default;
    /// Wraps caller storage of `size` characters (not released).
    GrowableString(char* storage, std::int32_t size);
    ~GrowableString();
    GrowableString(const GrowableString&) = delete;
    GrowableString& operator=(const GrowableString&) = delete;

    /// Replaces the text with `source`: emptied, then the characters appended
    /// one by one, the capacity doubling whenever the length would exceed it
    /// minus two (from 0 or 1 it becomes 2; storage the buffer owns is
    /// released, caller storage is kept). False when a growth failed: the text
    /// then holds the characters that fitted, terminated.
    bool assign(const char* source);
    /// As assign(source.text); assigning a buffer to itself keeps its text.
    static bool assign(GrowableString& target, const GrowableString& source);
};
