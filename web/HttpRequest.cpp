#include "web/HttpRequest.h"

namespace web {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool endsTarget(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
} // namespace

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

std::size_t findHeaderEnd(std::string_view received, std::size_t from) {
    for (std::size_t i = from; i + 1 < received.size(); ++i) {
        if (received[i] != '\r') {
            continue;
        }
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
    r.headers = head.substr(end);
    return r;
}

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

std::int64_t contentLength(std::string_view headers) {
    bool present = false;
    const std::string_view value = headerValue(headers, "Content-Length", &present);
    if (!present) {
        return 0;
    }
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
    if (i == digitsStart) {
        i = 0;
    }
    if (used != nullptr) {
        *used = i;
    }
    return negative ? -n : n;
}

} // namespace web
