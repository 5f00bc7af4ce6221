#pragma once
// The one mapping between the program's 8-bit texts (ISO 8859-1 bytes) and
// the 32-bit code points that the window's texts hold: each byte is its own
// code point, 0 to 255, and back each code point keeps its low byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Refills `out` with one code point per byte of `text`, stopping at the first
/// NUL byte or at the end of the view.
inline void assignCodePoints(std::vector<std::uint32_t>& out, std::string_view text) {
    out.clear();
    for (char c : text) {
        if (c == '\0')
            break;
        out.push_back(static_cast<unsigned char>(c));
    }
}

/// The code points of `text`, one per byte, up to the first NUL byte.
inline std::vector<std::uint32_t> toCodePoints(std::string_view text) {
    std::vector<std::uint32_t> out;
    assignCodePoints(out, text);
    return out;
}

/// A NUL-terminated text (null reads as empty).
inline std::vector<std::uint32_t> toCodePoints(const char* text) {
    return toCodePoints(text != nullptr ? std::string_view(text) : std::string_view());
}

/// The byte of one code point: its low 8 bits.
inline char codePointByte(std::uint32_t codePoint) {
    return static_cast<char>(codePoint & 0xFFu);
}

/// Writes at most `capacity - 1` bytes of `codePoints` into `out` and a NUL;
/// returns the bytes written (without the NUL). `capacity` must be at least 1.
inline std::size_t storeCodePointBytes(char* out, std::size_t capacity,
                                       const std::vector<std::uint32_t>& codePoints) {
    std::size_t n = 0;
    for (; n < codePoints.size() && n + 1 < capacity; ++n)
        out[n] = codePointByte(codePoints[n]);
    out[n] = '\0';
    return n;
}
