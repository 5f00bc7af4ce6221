#pragma once
// Reading what a client sends: the head of an HTTP request out of the
// worker's buffer (the header terminator, the request line: GET or POST in
// any case, then a blank or a tab, then the target; single header values),
// the cross-site check, the file part of a multipart body and URL decoding.
// Pure functions of their input.

#include <cstddef>
#include <cstdint>
#include <string>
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

/// Whether any component of `path` (split at every character of
/// `separators`; empty components included) passes `test`.
bool anyPathPart(std::string_view path, std::string_view separators, bool (*test)(std::string_view part));

/// Case-insensitive ASCII comparison.
bool equalsNoCase(std::string_view a, std::string_view b);

/// Reads the decimal number at the start of `text` (after an optional "-");
/// `used` receives the number of characters read (0: none).
std::int64_t leadingNumber(std::string_view text, std::size_t* used = nullptr);

/// True when a request with `headers` must be refused as coming from another
/// site: an Origin that is not the Host, a Sec-Fetch-Site of cross-site or
/// same-site, or (with either header) a Host that is not an address,
/// "localhost" or `machineName`.
bool refusedAsCrossSite(std::string_view headers, std::string_view machineName);

/// The file part of a multipart body: its content and the name it was sent
/// under ("Uploaded.unknown" when it has none); false when there is no file
/// part or no closing boundary.
struct MultipartFile {
    std::string_view content;
    std::string name;
};
bool findMultipartFile(std::string_view body, MultipartFile& file);

/// Decodes "%" with two hexadecimal digits (a character that is no
/// hexadecimal digit counts as 0) and "+" (a blank). A "%" with fewer than
/// two characters after it stays as it is, with what follows.
std::string urlDecode(std::string_view text);


} // namespace web
