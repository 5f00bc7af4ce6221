#pragma once
// The fixed-size name records that parameters are built from.
//
// Texts are ISO 8859-1 byte strings; nothing here converts them.

#include <cstdint>
#include <cstring>
#include <initializer_list>

/// When a new text recomputes a parameter's widest text.
enum class TextWidths : std::uint8_t {
    Now,       ///< at once
    WhenAsked, ///< when a text-field width is next asked for
};

/// Longest name, section or key text (a record holds it and a terminator).
inline constexpr int kNameLength = 100;
/// Bytes of one name slot.
inline constexpr int kNameBytes = kNameLength + 1;
/// Names a parameter can carry (long to short).
inline constexpr int kMaxNames = 4;

/// Copies at most `maxChars` characters of `source` and always terminates
/// `target` (which must hold maxChars + 1 bytes). A null source copies nothing.
inline void copyBounded(char* target, const char* source, int maxChars) {
    int n = 0;
    if (source != nullptr)
        while (n < maxChars && source[n] != '\0') {
            target[n] = source[n];
            ++n;
        }
    target[n] = '\0';
}

/// The names of a parameter: a count (0 .. 4) and up to four display formats of
/// the form label, '|', printf format of the value ("RT on|%s"), long to short.
/// A name without '|' is a plain label.
struct ParamNamesRecord {
    std::int32_t count = 0;
    char names[kMaxNames][kNameBytes] = {};

    ParamNamesRecord() = default;
    /// A record of the given names (at most four; each cut at 100 characters).
    ParamNamesRecord(std::initializer_list<const char*> list) {
        for (const char* name : list) {
            if (count == kMaxNames)
                break;
            copyBounded(names[count++], name, kNameLength);
        }
    }
};

/// A settings section or key: a count, a display name and a file name. The
/// effective text is the file name when it is set, else the name.
struct NamePairRecord {
    std::int32_t count = 0;
    char name[kNameBytes] = {};
    char fileName[kNameBytes] = {};

    NamePairRecord() = default;
    NamePairRecord(std::int32_t count_, const char* name_, const char* fileName_ = nullptr)
        : count(count_) {
        copyBounded(name, name_, kNameLength);
        copyBounded(fileName, fileName_, kNameLength);
    }

    /// The text settings files use.
    const char* effective() const { return fileName[0] != '\0' ? fileName : name; }
};

/// Two short codes of at most 8 characters each ("FmRdsRad").
struct ShortCodeRecord {
    char code1[9] = {};
    char code2[9] = {};

    ShortCodeRecord() = default;
    ShortCodeRecord(const char* first, const char* second = nullptr) {
        copyBounded(code1, first, 8);
        copyBounded(code2, second, 8);
    }
};
