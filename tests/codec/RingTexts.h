#pragma once
// The texts a codec message ring holds, oldest first.

#include "codec/MessageRing.h"

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> ringTexts(const codec::MessageRing& ring) {
    codec::MessageRows rows;
    const std::uint32_t n = ring.readAll(rows);
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < n; ++i)
        out.emplace_back(rows[i].data());
    return out;
}

} // namespace testsupport
