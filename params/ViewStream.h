#pragma once
// The view text buffer and the records of the view update stream.
//
// Views receive a parameter's state as records of 16-bit words (every 32-bit
// number as two words, low half first) and answer with 32-bit input words.
// Texts a parameter formats for a view go into that view's slice of one shared
// buffer owned by the parameter set.

#include <cstdint>
#include <cstring>

#include "params/ViewSlots.h"

/// Bytes of one view's slice of the view text buffer.
inline constexpr int kViewSliceBytes = 16386;
/// Offset, inside slice 0, of the area where value parameters format save texts.
inline constexpr int kSaveTextOffset = 8193;
/// Longest text a view text may hold (the slice's first half).
inline constexpr int kViewTextLength = 8192;

/// The shared text buffer: 31 slices of 16,386 bytes.
struct ViewTextBuffer {
    char bytes[kViewCount * kViewSliceBytes];
    char* slice(int view) { return bytes + view * kViewSliceBytes; }
};

class WebDisplayEncoder;

/// The caller's description of the view a record is built for.
struct ViewContext {
    /// The view slot (0 .. 30) whose flags the record consumes.
    std::int32_t view = 0;
    /// The web server's display encoder (null: display records stop after
    /// their size words).
    WebDisplayEncoder* encoder = nullptr;
};

/// Filled by Param::processViewMessage and handed to the class's input and
/// payload operations.
struct ViewRecordContext {
    std::int32_t paramId = 0;    ///< low 16 bits of the first input word
    std::int32_t subView = 0;    ///< first input word >> 18, sign kept
    std::int32_t targetView = 0; ///< view + subView, at most 30 (negative: 30)
    bool force = false;          ///< bit 16, or the remote-control view 29
    bool initial = false;        ///< bit 17, or a pending label request
    bool send = false;           ///< a record is written
    bool details = false;        ///< the class payload is written
    bool loadSucceeded = false;  ///< result flags of the preset browser list
    bool loadFailed = false;
    bool saveSucceeded = false;
    bool saveFailed = false;
    bool deleteSucceeded = false;
    bool deleteFailed = false;
    std::int32_t width = 0;      ///< display size requested by the view
    std::int32_t height = 0;
};

/// Appends one word.
inline void putWord(std::uint16_t* out, int* pos, std::uint32_t word) {
    out[(*pos)++] = static_cast<std::uint16_t>(word);
}

/// Appends a 32-bit number as two words, low half first.
inline void putInt32(std::uint16_t* out, int* pos, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    putWord(out, pos, bits & 0xFFFFu);
    putWord(out, pos, bits >> 16);
}

/// Appends a packed text: the length n, then ceil(n / 2) words with character
/// 2k in the high byte and 2k + 1 in the low byte (a zero low byte for odd n).
/// n is strnlen(text, maxLength); a null text packs as empty.
inline void packViewText(const char* text, int maxLength, std::uint16_t* out, int* pos) {
    const int n = text == nullptr ? 0 : static_cast<int>(strnlen(text, static_cast<size_t>(maxLength)));
    putWord(out, pos, static_cast<std::uint32_t>(n));
    for (int k = 0; k < n; k += 2) {
        const auto high = static_cast<unsigned char>(text[k]);
        const auto low = k + 1 < n ? static_cast<unsigned char>(text[k + 1]) : 0u;
        putWord(out, pos, (high << 8) | low);
    }
}
