#pragma once
// A code word as the text of its bits, first bit first ("010").

#include "codec/HuffmanTree.h"

#include <string>

namespace testsupport {

inline std::string text(const codec::HuffmanCode& code) {
    std::string s;
    for (std::uint64_t i = code.length(); i > 0; --i)
        s += ((code.bits() >> (i - 1)) & 1u) ? '1' : '0';
    return s;
}

} // namespace testsupport
