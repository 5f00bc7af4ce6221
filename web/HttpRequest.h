#pragma once
// Reading the head of an HTTP request out of the worker's buffer: the header
// terminator, the request line (GET or POST in any case, then a blank or a
// tab, then the target) and single header values.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace web {

/// Position just after the first CR LF CR LF (or two CRs in a row) at or
/// after `from`, or 0 when there is none yet.
std::size_t findHeaderEnd(std::string_view received, std::size_t from = 0);

struct RequestHead {
    bool valid = false;      ///< the method is GET or POST followed by a blank or tab
    bool post = false;
    std::string_view target; ///< up to the first NUL, tab, LF, CR or blank
    std::string_view headers; ///< the rest of the head after the target
};

/// Parses the request line of `head` (the bytes before the body).
RequestHead parseRequestHead(std::string_view head);

/// The value of header `name` (case-insensitive, at a line start, leading
/// blanks skipped, up to the line end); empty when absent.
std::string_view headerValue(std::string_view headers, std::string_view name, bool* present = nullptr);

/// The Content-Length header as a number: 0 when absent, -1 when it is not
/// a plain decimal number (or beyond 2^62).
std::int64_t contentLength(std::string_view headers);

/// Case-insensitive ASCII comparison.
bool equalsNoCase(std::string_view a, std::string_view b);

/// Reads the decimal number at the start of `text` (after an optional "-");
/// `used` receives the number of characters read (0: none).
std::int64_t leadingNumber(std::string_view text, std::size_t* used = nullptr);

} // namespace web
