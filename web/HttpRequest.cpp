/*
 * Picks apart a raw HTTP request held in memory: finds the end of its head, splits the head into
 * method, target and header lines, reads single header values, and takes an uploaded file out of a
 * multipart body. The header lines that parseRequestHead cuts off feed headerValue, on which both
 * contentLength and refusedAsCrossSite rest. No state is kept between calls. A returned string
 * view points into the text passed in, so that buffer must outlive it.
 */
#include "web/HttpRequest.h"

#include "platform/Whitelist.h"

namespace web {

namespace {
// Folds ASCII letters only, independent of the locale; bytes above 127 pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool endsTarget(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Any other character counts as digit 0, so urlDecode turns "%G1" into byte 0 * 16 + 1 = 1
    // instead of failing.
    return 0;
}
} // namespace

// Stops at the first part that passes the test. Empty parts are tested too: "a//b" split at "/"
// gives "a", "" and "b".
bool anyPathPart(std::string_view path, std::string_view separators, bool (*test)(std::string_view part)) {
    std::size_t pos = 0;
    // `<=` lets a trailing separator yield a last empty part, and an empty path one empty part.
    while (pos <= path.size()) {
        std::size_t end = path.find_first_of(separators, pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (test(path.substr(pos, end - pos))) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Returns the index just past the blank line, or 0 while the head is incomplete. A caller resuming
// with more data must start `from` up to three bytes before the old end, since the four-byte
// terminator can be split between reads.
std::size_t findHeaderEnd(std::string_view received, std::size_t from) {
    for (std::size_t i = from; i + 1 < received.size(); ++i) {
        if (received[i] != '\r') {
            continue;
        }
        // Two bare carriage returns also end the head.
        if (received[i + 1] == '\r') {
            return i + 2;
        }
        if (i + 3 < received.size() && received[i + 1] == '\n' && received[i + 2] == '\r' &&
            received[i + 3] == '\n') {
            return i + 4;
        }
    }
    return 0;
}

// The result stays invalid unless the method is GET or POST, in any case, followed by a space or
// tab. The size checks demand one character beyond the method, which keeps head[pos] in range
// below.
RequestHead parseRequestHead(std::string_view head) {
    RequestHead r;
    std::size_t pos = 0;
    if (head.size() >= 4 && equalsNoCase(head.substr(0, 3), "get")) {
        pos = 3;
    } else if (head.size() >= 5 && equalsNoCase(head.substr(0, 4), "post")) {
        pos = 4;
        r.post = true;
    } else {
        return r;
    }
    if (head[pos] != ' ' && head[pos] != '\t') {
        return r;
    }
    while (pos < head.size() && (head[pos] == ' ' || head[pos] == '\t')) {
        ++pos;
    }
    std::size_t end = pos;
    while (end < head.size() && !endsTarget(head[end])) {
        ++end;
    }
    r.valid = true;
    r.target = head.substr(pos, end - pos);
    // The rest of the request line stays in front of the headers; headerValue passes over it as a
    // line that does not match.
    r.headers = head.substr(end);
    return r;
}

// The first matching line wins. `present` tells a header with an empty value from a missing one,
// as both return an empty view.
std::string_view headerValue(std::string_view headers, std::string_view name, bool* present) {
    if (present != nullptr) {
        *present = false;
    }
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t eol = headers.find('\n', pos);
        if (eol == std::string_view::npos) {
            eol = headers.size();
        }
        std::string_view line = headers.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The colon must directly follow the name, so a longer name with the same beginning does
        // not match.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            equalsNoCase(line.substr(0, name.size()), name)) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            if (present != nullptr) {
                *present = true;
            }
            return value;
        }
        pos = eol + 1;
    }
    return {};
}

// Returns 0 without the header and -1 for a malformed one, so callers must check for a negative
// length before using it.
std::int64_t contentLength(std::string_view headers) {
    bool present = false;
    const std::string_view value = headerValue(headers, "Content-Length", &present);
    if (!present) {
        return 0;
    }
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum cannot overflow.
    if (value.empty() || value.size() > 18) {
        return -1;
    }
    std::int64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads an optional minus and at most 12 digits, and reports the characters consumed: "-12ab"
// gives -12 with `used` 3.
std::int64_t leadingNumber(std::string_view text, std::size_t* used) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    const std::size_t digitsStart = i;
    std::int64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 12) {
        n = n * 10 + (text[i] - '0');
        ++i;
    }
    // A lone "-" consumes nothing, so `used` of 0 means no number was found.
    if (i == digitsStart) {
        i = 0;
    }
    if (used != nullptr) {
        *used = i;
    }
    return negative ? -n : n;
}

// Requests carrying neither Origin nor Sec-Fetch-Site pass at once. Others must match the Host
// header if they have an Origin, and must also name this machine by address, "localhost" or
// `machine`.
bool refusedAsCrossSite(std::string_view headers, std::string_view machine) {
    bool hasOrigin = false;
    bool hasFetchSite = false;
    const std::string_view origin = headerValue(headers, "Origin", &hasOrigin);
    const std::string_view site = headerValue(headers, "Sec-Fetch-Site", &hasFetchSite);
    if (!hasOrigin && !hasFetchSite) {
        return false;
    }
    if (hasFetchSite && (equalsNoCase(site, "cross-site") || equalsNoCase(site, "same-site"))) {
        return true;
    }
    const std::string_view host = headerValue(headers, "Host");
    if (hasOrigin) {
        std::string_view rest = origin;
        if (startsWith(rest, "http://")) {
            rest.remove_prefix(7);
        } else if (startsWith(rest, "https://")) {
            rest.remove_prefix(8);
        } else {
            return true; // "null" and every other form
        }
        if (!equalsNoCase(rest, host)) {
            return true;
        }
    }
    std::string_view name = host;
    // A bracketed IPv6 host is handled first, because its own colons would confuse the port cut
    // below.
    if (!name.empty() && name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) {
            return true;
        }
        name = name.substr(1, close - 1);
        return name.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos || name.empty();
    }
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    std::uint32_t address = 0;
    if (platform::parseIpv4(name, address) || equalsNoCase(name, "localhost")) {
        return false;
    }
    return name.empty() || machine.empty() || !equalsNoCase(name, machine);
}

// Takes the first part whose header mentions "application/"; parts of other types, such as form
// fields, are skipped.
bool findMultipartFile(std::string_view body, MultipartFile& file) {
    std::size_t tokenEnd = 0;
    // The body's first line is the boundary marker, so it is read from there rather than from a
    // header.
    while (tokenEnd < body.size() && static_cast<unsigned char>(body[tokenEnd]) > 32) {
        ++tokenEnd;
    }
    const std::string_view token = body.substr(0, tokenEnd);
    if (token.empty()) {
        return false;
    }
    std::size_t pos = tokenEnd;
    while (pos + 10 < body.size()) {
        const std::size_t headerEnd = body.find("\r\n\r\n", pos);
        if (headerEnd == std::string_view::npos) {
            return false;
        }
        const std::string_view header = body.substr(pos, headerEnd - pos);
        const std::size_t contentStart = headerEnd + 4;
        if (header.find("application/") != std::string_view::npos) {
            const std::size_t boundary = body.find(token, contentStart);
            if (boundary == std::string_view::npos) {
                return false;
            }
            std::size_t contentEnd = boundary;
            // The line break before the boundary belongs to the multipart framing, not to the
            // file.
            if (contentEnd > contentStart && body[contentEnd - 1] == '\n') {
                --contentEnd;
                if (contentEnd > contentStart && body[contentEnd - 1] == '\r') {
                    --contentEnd;
                }
            }
            file.content = body.substr(contentStart, contentEnd - contentStart);
            file.name.clear();
            const std::size_t at = header.rfind("filename=\"");
            if (at != std::string_view::npos) {
                const std::size_t start = at + 10;
                const std::size_t quote = header.find('"', start);
                if (quote != std::string_view::npos && quote - start < 256) {
                    std::string_view name = header.substr(start, quote - start);
                    // Keeps only what follows the last slash or backslash; a name left empty, "."
                    // or ".." falls back to the default below.
                    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
                        name.remove_prefix(slash + 1);
                    }
                    if (name != "." && name != ".." && name.find('\0') == std::string_view::npos) {
                        file.name.assign(name);
                    }
                }
            }
            if (file.name.empty()) {
                file.name = "Uploaded.unknown";
            }
            return true;
        }
        pos = contentStart;
        const std::size_t next = body.find(token, pos);
        if (next == std::string_view::npos) {
            return false;
        }
        pos = next + token.size();
    }
    return false;
}

// Decodes once: "%2F" becomes 2 * 16 + 15 = 47, a slash, so path parts can differ before and after
// decoding.
std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' with fewer than two characters after it is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace web
