#pragma once
// Help texts by parameter id.
//
// Constant plain-English texts that the interface shows when the operator asks
// for help on a control. The process-wide instance is built before main; the
// web server builds one of its own. Help texts are not translated.

#include <cstdint>

#include "params/ParamIds.h"

class HelpTextTable {
public:
    /// Fills the table: every id gets the shared empty text, then each listed id
    /// its text (ids that share a text point to one constant); every flag is 0.
    HelpTextTable();

    /// The text of `id`; the empty text for every id outside 0 .. 14,502.
    const char* text(int id) const {
        return isValidParamId(id) ? texts_[id] : "";
    }
    /// Whether `id` has a non-empty text.
    bool hasText(int id) const { return text(id)[0] != '\0'; }
    /// The web flag of `id` (0 for every id as built; nothing sets it).
    std::uint8_t flag(int id) const { return isValidParamId(id) ? flags_[id] : 0; }
    /// Sets the web flag of `id` (ignored outside 0 .. 14,502).
    void setFlag(int id, std::uint8_t value) {
        if (isValidParamId(id))
            flags_[id] = value;
    }
    /// Number of ids with a non-empty text.
    int textCount() const;

private:
    const char* texts_[kParamIdCount];
    std::uint8_t flags_[kParamIdCount];
};

/// The process-wide table, built by a static initialiser before main.
extern HelpTextTable helpTexts;
