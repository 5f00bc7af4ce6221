#include "audio_io/SCText.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The status and error texts are written by one thread of the sound-card layer
// and read by others (the readers tolerate a text that is being replaced):
// every character is read and written as a single relaxed access.
char loadChar(const char* text, std::size_t i) {
    return std::atomic_ref<char>(const_cast<char*>(text)[i]).load(std::memory_order_relaxed);
}

void storeChar(char* text, std::size_t i, char c) {
    std::atomic_ref<char>(text[i]).store(c, std::memory_order_relaxed);
}

std::size_t textLength(const char* text) {
    std::size_t length = 0;
    while (loadChar(text, length) != '\0') {
        ++length;
    }
    return length;
}

/// Copies n characters (the ranges may overlap) and terminates dst after them.
void storeText(char* dst, const char* src, std::size_t n) {
    if (dst <= src) {
        for (std::size_t i = 0; i < n; ++i) {
            storeChar(dst, i, loadChar(src, i));
        }
    } else {
        for (std::size_t i = n; i > 0; --i) {
            storeChar(dst, i - 1, loadChar(src, i - 1));
        }
    }
    storeChar(dst, n, '\0');
}

} // namespace

std::size_t utf8PrefixLength(const char* text, std::size_t maxBytes) {
    std::size_t length = 0;
    while (length < maxBytes && loadChar(text, length) != '\0') {
        ++length;
    }
    if (loadChar(text, length) == '\0') {
        // The whole text fits; a text that is itself malformed stays as given.
        return length;
    }
    // Step back over continuation bytes to the start of the cut character, and
    // drop that character when it does not fit whole.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(loadChar(text, start)) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

void copyText(char* dst, std::size_t capacity, const char* src) {
    if (capacity == 0) {
        return;
    }
    if (!src) {
        storeChar(dst, 0, '\0');
        return;
    }
    storeText(dst, src, utf8PrefixLength(src, capacity - 1));
}

void appendText(char* dst, std::size_t capacity, const char* src, std::size_t limit) {
    if (capacity == 0 || !src) {
        return;
    }
    if (limit > capacity - 1) {
        limit = capacity - 1;
    }
    const std::size_t used = textLength(dst);
    if (used >= limit) {
        return;
    }
    storeText(dst + used, src, utf8PrefixLength(src, limit - used));
}

bool textEmpty(const char* text) {
    return loadChar(text, 0) == '\0';
}

void clearText(char* text) {
    storeChar(text, 0, '\0');
}

bool setStatusText(char* dst, std::size_t capacity, const char* text) {
    char cut[512];
    copyText(cut, capacity < sizeof(cut) ? capacity : sizeof(cut), text);
    std::size_t i = 0;
    while (cut[i] != '\0' && loadChar(dst, i) == cut[i]) {
        ++i;
    }
    if (cut[i] == '\0' && loadChar(dst, i) == '\0') {
        return false;
    }
    storeText(dst, cut, std::strlen(cut));
    return true;
}

bool setStatusTextF(char* dst, std::size_t capacity, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return setStatusText(dst, capacity, text);
}
