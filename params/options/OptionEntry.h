#pragma once
// One option of an enumerated parameter, and the lookups that every user of an
// option table shares.
//
// A table is a plain array of OptionEntry rows. A parameter refers to it by the
// address of its first row and a row count that may be smaller than the array:
// rows beyond the count do not exist for that parameter. Nothing copies a
// table; the static tables are constexpr, so they exist before any static
// initialiser runs and outlive every parameter that points at them.
//
// Texts are ISO 8859-1 bytes (the micro sign is the single byte 0xB5).

#include <cstdint>
#include <span>
#include <string_view>

/// The value that no row carries: "unknown" to an enumerated parameter.
inline constexpr std::int32_t kUnknownOptionValue = -9999;

/// One option: what the processing settings receive (`value`), what settings
/// and preset files hold (`key`), what the operator sees (`label`), its place in
/// a grouped option list (`level`) and whether the operator may choose it.
/// Immutable once built; safe to read from any thread.
struct OptionEntry {
    /// The parameter's value when this option is chosen; never kUnknownOptionValue.
    std::int32_t value = 0;
    /// Text written to and compared with settings and preset files; may be empty.
    const char* key = "";
    /// Text shown to the operator; never written to a file, never compared with input.
    const char* label = "";
    /// 0: an option in the group opened last; n >= 1: a heading opening a group of
    /// depth n; negative: an option at the top level (depth back to 0).
    std::int32_t level = 0;
    /// Non-zero when the operator may choose the row.
    std::int32_t selectable = 1;

    constexpr OptionEntry() = default;
    constexpr OptionEntry(std::int32_t value_, const char* key_, const char* label_,
                          std::int32_t level_ = 0, std::int32_t selectable_ = 1)
        : value(value_), key(key_), label(label_), level(level_), selectable(selectable_) {}

    /// The key as a view (the key text is NUL-terminated).
    constexpr std::string_view keyView() const { return key; }
    /// The label as a view.
    constexpr std::string_view labelView() const { return label; }
};

/// A table as a parameter knows it: the first row and the number of rows that
/// exist for that parameter.
using OptionRows = std::span<const OptionEntry>;

/// Drops trailing blanks (spaces only) from a text read from a file. Leading
/// blanks are kept: they make the text differ from every key.
constexpr std::string_view stripTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

/// Loading: the row whose key equals `text` (trailing blanks dropped, exact
/// comparison, case included). When several rows match, the last one wins, so
/// a later duplicate key overrides an earlier one. nullptr when none matches.
constexpr const OptionEntry* findOptionByKey(OptionRows rows, std::string_view text) {
    const std::string_view wanted = stripTrailingBlanks(text);
    const OptionEntry* found = nullptr;
    for (const OptionEntry& row : rows)
        if (row.keyView() == wanted)
            found = &row;
    return found;
}

/// Saving and display: the first row that carries `value`; nullptr when none does
/// (always for kUnknownOptionValue).
constexpr const OptionEntry* findOptionByValue(OptionRows rows, std::int32_t value) {
    for (const OptionEntry& row : rows)
        if (row.value == value)
            return &row;
    return nullptr;
}

/// Position of the first row carrying `value`, or -1.
constexpr int optionIndexOfValue(OptionRows rows, std::int32_t value) {
    const OptionEntry* row = findOptionByValue(rows, value);
    return row ? static_cast<int>(row - rows.data()) : -1;
}

/// Loading with a fallback: the value of the last row whose key matches, else
/// `fallback` (the parameter's factory default, or kUnknownOptionValue for a
/// parameter that keeps unknown keys).
constexpr std::int32_t optionValueForKey(OptionRows rows, std::string_view text,
                                         std::int32_t fallback) {
    const OptionEntry* row = findOptionByKey(rows, text);
    return row ? row->value : fallback;
}

/// Saving: the key of the first row carrying `value`, or nullptr when no row does.
constexpr const char* optionKeyForValue(OptionRows rows, std::int32_t value) {
    const OptionEntry* row = findOptionByValue(rows, value);
    return row ? row->key : nullptr;
}

/// Display: the label of the first row carrying `value`, or "---" when no row does.
constexpr const char* optionLabelForValue(OptionRows rows, std::int32_t value) {
    const OptionEntry* row = findOptionByValue(rows, value);
    return row ? row->label : "---";
}
