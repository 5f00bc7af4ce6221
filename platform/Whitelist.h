#pragma once
// The address whitelist of the network servers (the web server, the UECP
// servers): entries of four dotted parts with an
// optional "/prefix", a part may be "*" (trailing wildcards shorten the
// prefix: 10.0.0.* is 10.0.0.0/24), separated by commas, blanks or
// semicolons. 127.0.0.1 is always admitted, unless the list is made without
// that entry (the UECP servers: loopback only when their list names it).
//
// Parsing is strict: an entry with a part above 255, a prefix above 32, an
// empty prefix, more than four parts or any other character is refused with
// a message and admits nobody; it never widens the list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WhitelistEntry {
    std::uint32_t address = 0; ///< host byte order
    std::uint32_t prefix = 32; ///< 0..32
};

class Whitelist {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxTextLength = 1024;

    /// `admitLoopback`: 127.0.0.1 is admitted whatever the text says.
    explicit Whitelist(bool admitLoopback = true);

    /// Parses `text` (only its first 1,024 characters); returns one message
    /// per refused entry. Without `force`, a text equal to the last one parsed
    /// changes nothing and returns no messages.
    std::vector<std::string> parse(std::string_view text, bool force);

    /// The entries of `text` that parse, joined by ", " (room for the
    /// loopback entry kept); one message per refused entry is added to
    /// `refusals`. Reads the text as parse does.
    static std::string acceptedEntries(std::string_view text, std::vector<std::string>& refusals);

    /// True when `address` (host byte order) matches any entry.
    bool admits(std::uint32_t address) const;

    const std::vector<WhitelistEntry>& entries() const { return entries_; }

private:
    std::vector<WhitelistEntry> entries_;
    std::string text_;
    bool parsed_ = false;
    bool admitLoopback_ = true;
};

/// Parses dotted IPv4 text ("10.0.0.1") into host byte order; false when it is not one.
bool parseIpv4(std::string_view text, std::uint32_t& address);

} // namespace platform
