#pragma once
// Fixed-size texts of the sound-card layer (status texts, device names).
//
// Every cut ends on a UTF-8 character boundary, so a device name or an error
// text that the operating system gave in UTF-8 stays valid wherever it is shown.
// None of these allocate; they are safe on the audio threads.

#include <cstddef>

/// Length in bytes of the longest prefix of `text` (at most `maxBytes` bytes)
/// that does not end inside a UTF-8 sequence.
std::size_t utf8PrefixLength(const char* text, std::size_t maxBytes);

/// Copies `src` (null reads as empty) into `dst` of `capacity` bytes, cut on a
/// character boundary to at most capacity - 1 bytes, always terminated.
void copyText(char* dst, std::size_t capacity, const char* src);

/// Appends `src` to the terminated text in `dst` while the result stays within
/// `limit` bytes (capacity - 1 at most); cuts on a character boundary.
void appendText(char* dst, std::size_t capacity, const char* src, std::size_t limit);

/// Writes `text` into the status text `dst` (capacity bytes) only when it
/// differs, so an unchanged problem causes no redraw. True when it changed.
bool setStatusText(char* dst, std::size_t capacity, const char* text);

/// As setStatusText with a printf format.
bool setStatusTextF(char* dst, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

template <std::size_t N> bool setStatusText(char (&dst)[N], const char* text) {
    return setStatusText(dst, N, text);
}
/// The text is empty / becomes empty (single accesses: other threads read it).
bool textEmpty(const char* text);
void clearText(char* text);
