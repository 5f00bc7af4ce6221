#pragma once
// UTF-8 at the window system's boundary: typed text and the clipboard.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// The code points of UTF-8 text; a malformed or cut sequence is skipped.
std::vector<std::uint32_t> decodeUtf8(const std::string& text);
/// UTF-8 of code points (those above 0x10FFFF and surrogates are skipped).
std::string encodeUtf8(const std::vector<std::uint32_t>& codePoints);

} // namespace platform
