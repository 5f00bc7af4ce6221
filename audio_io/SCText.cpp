#include "audio_io/SCText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::size_t utf8PrefixLength(const char* text, std::size_t maxBytes) {
    std::size_t length = 0;
    while (length < maxBytes && text[length] != '\0') {
        ++length;
    }
    if (text[length] == '\0') {
        // The whole text fits; a text that is itself malformed stays as given.
        return length;
    }
    // Step back over continuation bytes to the start of the cut character, and
    // drop that character when it does not fit whole.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

void copyText(char* dst, std::size_t capacity, const char* src) {
    if (capacity == 0) {
        return;
    }
    if (!src) {
        dst[0] = '\0';
        return;
    }
    const std::size_t n = utf8PrefixLength(src, capacity - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

void appendText(char* dst, std::size_t capacity, const char* src, std::size_t limit) {
    if (capacity == 0 || !src) {
        return;
    }
    if (limit > capacity - 1) {
        limit = capacity - 1;
    }
    const std::size_t used = std::strlen(dst);
    if (used >= limit) {
        return;
    }
    const std::size_t n = utf8PrefixLength(src, limit - used);
    std::memcpy(dst + used, src, n);
    dst[used + n] = '\0';
}

bool setStatusText(char* dst, std::size_t capacity, const char* text) {
    char cut[512];
    copyText(cut, capacity < sizeof(cut) ? capacity : sizeof(cut), text);
    if (std::strcmp(dst, cut) == 0) {
        return false;
    }
    std::strcpy(dst, cut);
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
