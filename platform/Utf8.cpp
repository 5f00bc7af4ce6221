/*
 * Converts between UTF-8 bytes and code points in one pass each way, dropping what is malformed
 * instead of failing or putting in a replacement character. Both directions refuse surrogates and
 * values above 0x10FFFF.
 */
#include "platform/Utf8.h"

namespace platform {

std::vector<std::uint32_t> decodeUtf8(const std::string& text) {
    std::vector<std::uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int extra = 0;
        std::uint32_t cp = 0;
        // The smallest value that needs this sequence length; C0 80 decodes to 0, below 0x80, and
        // is dropped as overlong.
        std::uint32_t least = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The lead byte's high bits give the number of continuation bytes, its low bits the top of
        // the value.
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, least = 0x10000;
        } else {
            ++i; // a stray continuation byte or an invalid lead
            continue;
        }
        std::size_t j = i + 1;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        for (; j < n && j <= i + static_cast<std::size_t>(extra) && (s[j] & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (s[j] & 0x3F);
        if (j != i + 1 + static_cast<std::size_t>(extra)) {
            // Resumes at the byte that broke the sequence, so C3 41 loses C3 but still yields "A".
            i = j; // cut short
            continue;
        }
        i = j;
        // Overlong forms, surrogates and values beyond Unicode are not text.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            continue;
        out.push_back(cp);
    }
    return out;
}

std::string encodeUtf8(const std::vector<std::uint32_t>& codePoints) {
    std::string out;
    for (std::uint32_t cp : codePoints) {
        // The shortest form is chosen, so decodeUtf8 never sees an overlong one from here: 0x20AC
        // becomes E2 82 AC.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace platform
