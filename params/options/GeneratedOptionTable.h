#pragma once
// Compile-time generation of long, regular option tables (frequency lists,
// numbered choices, channel lists).
//
// The texts live in a constexpr GeneratedOptionTexts object with static storage;
// rowsOf() then builds the OptionEntry rows pointing into it. Both are constant
// expressions, so generated tables exist before any static initialiser runs,
// exactly like the hand-written ones.

#include "params/options/OptionEntry.h"

#include <array>
#include <cstddef>
#include <cstdint>

/// Texts and values of a generated table of N rows; every text holds at most
/// W - 1 characters and a terminator.
template <std::size_t N, std::size_t W> struct GeneratedOptionTexts {
    std::int32_t values[N]{};
    char keys[N][W]{};
    char labels[N][W]{};
};

/// Appends texts and decimal numbers to one fixed text buffer of a generated
/// table; usable in constant expressions. Text beyond the buffer is dropped.
class OptionTextWriter {
public:
    template <std::size_t W>
    constexpr explicit OptionTextWriter(char (&buffer)[W]) : pos_(buffer), end_(buffer + W - 1) {
        *pos_ = '\0';
    }

    constexpr OptionTextWriter& operator<<(const char* text) {
        while (*text && pos_ < end_)
            *pos_++ = *text++;
        *pos_ = '\0';
        return *this;
    }

    constexpr OptionTextWriter& operator<<(char c) {
        if (pos_ < end_)
            *pos_++ = c;
        *pos_ = '\0';
        return *this;
    }

    constexpr OptionTextWriter& operator<<(std::int64_t number) {
        if (number < 0) {
            *this << '-';
            number = -number;
        }
        char digits[24]{};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0)
            *this << digits[--count];
        return *this;
    }

    constexpr OptionTextWriter& operator<<(int number) {
        return *this << static_cast<std::int64_t>(number);
    }

private:
    char* pos_;
    char* end_;
};

/// The rows of a generated table, in order, with the common flags (level 0,
/// selectable). The rows point into `texts`, which must have static storage.
template <std::size_t N, std::size_t W>
constexpr std::array<OptionEntry, N> rowsOf(const GeneratedOptionTexts<N, W>& texts) {
    std::array<OptionEntry, N> rows{};
    for (std::size_t i = 0; i < N; ++i)
        rows[i] = OptionEntry(texts.values[i], texts.keys[i], texts.labels[i]);
    return rows;
}

/// N rows of consecutive values from `first`; key and label are both the
/// value in decimal digits.
template <std::size_t N>
constexpr GeneratedOptionTexts<N, 12> numberedOptionTexts(std::int32_t first) {
    GeneratedOptionTexts<N, 12> texts{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::int32_t value = first + static_cast<std::int32_t>(i);
        texts.values[i] = value;
        OptionTextWriter(texts.keys[i]) << value;
        OptionTextWriter(texts.labels[i]) << value;
    }
    return texts;
}
