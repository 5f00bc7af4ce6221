/*
 * Turns whitelist text into address and prefix pairs and tests addresses against them. parse and
 * acceptedEntries cut the text up with the same splitter and judge each item with parseEntry, so
 * they agree on what is well formed; parse replaces the stored list, while acceptedEntries only
 * returns cleaned text. admits reads the list that the last effective parse left, or the
 * constructor's before that. Nothing here locks, so parse must not run while another thread calls
 * admits.
 */
#include "platform/Whitelist.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

bool isSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n'; }

/// One entry's text (no separators); false with `why` when it is refused.
bool parseEntry(std::string_view text, WhitelistEntry& entry, std::string& why) {
    std::uint32_t parts[4] = {};
    bool wildcard[4] = {};
    bool hasDigits[4] = {};
    int part = 0;
    bool inPrefix = false;
    bool prefixDigits = false;
    std::uint32_t prefix = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            std::uint32_t& v = inPrefix ? prefix : parts[part];
            if (!inPrefix && wildcard[part]) {
                why = "a digit after \"*\"";
                return false;
            }
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after every digit, so the value is at most 255 before the next
            // multiplication and can't overflow, however many digits follow.
            if (v > (inPrefix ? 32u : 255u)) {
                why = inPrefix ? "prefix length above 32" : "part above 255";
                return false;
            }
            (inPrefix ? prefixDigits : hasDigits[part]) = true;
        } else if (c == '.' && !inPrefix) {
            if (!hasDigits[part] && !wildcard[part]) {
                why = "empty part";
                return false;
            }
            // Keeps `part` within the four-element arrays.
            if (part == 3) {
                why = "more than four parts";
                return false;
            }
            ++part;
        } else if (c == '*' && !inPrefix) {
            if (hasDigits[part] || wildcard[part]) {
                why = "\"*\" mixed with digits";
                return false;
            }
            wildcard[part] = true;
        } else if (c == '/' && !inPrefix) {
            if (!hasDigits[part] && !wildcard[part]) {
                why = "empty part";
                return false;
            }
            inPrefix = true;
        } else {
            why = "unexpected character";
            return false;
        }
    }
    if (inPrefix && !prefixDigits) {
        why = "empty prefix length";
        return false;
    }
    if (!inPrefix && !hasDigits[part] && !wildcard[part]) {
        why = "empty part";
        return false;
    }
    if (!inPrefix) {
        // Trailing wildcards of a four-part entry shorten the prefix.
        prefix = 32;
        // Counts back from the last part and stops at the first that isn't "*": 10.0.0.* gives 24,
        // 10.0.*.* gives 16 and *.*.*.* gives 0. An explicit "/prefix" skips this and is used as
        // written.
        if (part == 3) {
            for (int i = 3; i >= 0 && wildcard[i]; --i) {
                prefix -= 8;
            }
        }
    }
    entry.address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    entry.prefix = prefix;
    return true;
}

} // namespace

Whitelist::Whitelist(bool admitLoopback) : admitLoopback_(admitLoopback) {
    if (admitLoopback_)
        entries_.push_back({kLoopback, 32});
}

namespace {

/// Calls `take(item)` for each separated entry of `text` (its first
/// kMaxTextLength characters, up to a NUL).
template <typename Take> void forEachItem(std::string_view text, Take take) {
    text = text.substr(0, std::min(text.size(), Whitelist::kMaxTextLength));
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos])) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        // Trailing separators leave an empty range here, which is not an entry.
        if (end > pos) {
            take(text.substr(pos, end - pos));
        }
        pos = end;
    }
}

std::string refusal(std::string_view item, const std::string& why) {
    return "Whitelist entry \"" + std::string(item) + "\" refused: " + why;
}

} // namespace

std::vector<std::string> Whitelist::parse(std::string_view text, bool force) {
    // The same cut as in forEachItem, made before the comparison so that a change past the limit
    // or after a NUL doesn't count as new text.
    text = text.substr(0, std::min(text.size(), kMaxTextLength));
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::vector<std::string> messages;
    // `parsed_` keeps the first call from being taken for a repeat.
    if (!force && parsed_ && text == text_) {
        return messages;
    }
    parsed_ = true;
    text_.assign(text);
    // The old list goes even when every new entry is refused; what remains then is the loopback
    // entry, if admitted, or nothing.
    entries_.clear();
    if (admitLoopback_)
        entries_.push_back({kLoopback, 32});
    forEachItem(text, [&](std::string_view item) {
        WhitelistEntry entry;
        std::string why;
        if (!parseEntry(item, entry, why)) {
            messages.push_back(refusal(item, why));
        } else if (entries_.size() >= kMaxEntries) {
            messages.push_back(refusal(item, "more than 256 entries"));
        } else {
            entries_.push_back(entry);
        }
    });
    return messages;
}

std::string Whitelist::acceptedEntries(std::string_view text, std::vector<std::string>& refusals) {
    std::string kept;
    std::size_t count = 0;
    forEachItem(text, [&](std::string_view item) {
        WhitelistEntry entry;
        std::string why;
        if (!parseEntry(item, entry, why)) {
            refusals.push_back(refusal(item, why));
        } else if (count >= kMaxEntries - 1) {
            refusals.push_back(refusal(item, "more than 256 entries"));
        } else {
            kept += kept.empty() ? "" : ", ";
            kept += item;
            ++count;
        }
    });
    return kept;
}

bool Whitelist::admits(std::uint32_t address) const {
    for (const WhitelistEntry& e : entries_) {
        // Matches every address, and must come first because shifting a 32-bit value by 32 is
        // undefined.
        if (e.prefix == 0) {
            return true;
        }
        const std::uint32_t shift = 32 - e.prefix;
        if (shift == 0 ? address == e.address : (address >> shift) == (e.address >> shift)) {
            return true;
        }
    }
    return false;
}

// Lets only digits and dots through to parseEntry, which rules out wildcards and prefixes.
// `address` is left alone on failure.
bool parseIpv4(std::string_view text, std::uint32_t& address) {
    WhitelistEntry entry;
    std::string why;
    int dots = 0;
    for (const char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // Three dots, with empty parts refused by parseEntry, make exactly four parts.
    if (dots != 3 || !parseEntry(text, entry, why)) {
        return false;
    }
    address = entry.address;
    return true;
}

} // namespace platform
