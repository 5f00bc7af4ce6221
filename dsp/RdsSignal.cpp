#include "dsp/RdsSignal.h"

#include <cstring>

namespace rds {

// Information bit i stands for x^(i + 10) in the shifted word; its
// contribution is x^(i + 10) mod g(x). Precomputed so that a checkword is at
// most 16 exclusive-ors.
const std::uint16_t kCheckContributions[16] = {
    0x1B9, 0x372, 0x35D, 0x303, 0x3BF, 0x2C7, 0x037, 0x06E,
    0x0DC, 0x1B8, 0x370, 0x359, 0x30B, 0x3AF, 0x2E7, 0x077,
};

std::uint16_t checkword(std::uint16_t information) {
    std::uint16_t c = 0;
    for (int i = 0; i < 16; ++i) {
        if (information & (1u << i))
            c ^= kCheckContributions[i];
    }
    return c;
}

std::uint32_t block(std::uint16_t information, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(information) << 10) |
           static_cast<std::uint32_t>((checkword(information) ^ offset) & 0x3FF);
}

std::uint16_t syndrome(std::uint32_t block26) {
    // Long division by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, top bit first.
    std::uint32_t r = block26 & 0x3FFFFFF;
    for (int bit = 25; bit >= 10; --bit) {
        if (r & (1u << bit))
            r ^= (0x5B9u << (bit - 10));
    }
    return static_cast<std::uint16_t>(r & 0x3FF);
}

} // namespace rds

RdsFixedGroups::RdsFixedGroups() {
    setStation(0xC0DE, "LUMIVOX");
}

void RdsFixedGroups::setStation(std::uint16_t piCode, const char* ps, int type, bool traffic) {
    std::uint64_t word = 0;
    const std::size_t n = ps ? std::strlen(ps) : 0;
    for (int k = 0; k < 8; ++k) {
        const unsigned char c = k < static_cast<int>(n) ? static_cast<unsigned char>(ps[k]) : ' ';
        word |= static_cast<std::uint64_t>(c) << (8 * k);
    }
    pi.store(piCode, std::memory_order_relaxed);
    pty.store(static_cast<std::uint8_t>(type & 31), std::memory_order_relaxed);
    tp.store(traffic, std::memory_order_relaxed);
    psWord.store(word, std::memory_order_relaxed);
}

void RdsFixedGroups::buildGroup(int segment, std::uint32_t out[4]) const {
    constexpr auto r = std::memory_order_relaxed;
    const std::uint16_t piCode = pi.load(r);
    const unsigned s = static_cast<unsigned>(segment) & 3;
    // Decoder identification: segment 0 carries d3 ... segment 3 d0 (stereo).
    const unsigned di = s == 3 && stereo.load(r) ? 1u : 0u;
    const std::uint16_t b = static_cast<std::uint16_t>(
        (0u << 12) /* group type 0 */ | (0u << 11) /* version A */ | (tp.load(r) ? 1u << 10 : 0u) |
        (static_cast<unsigned>(pty.load(r) & 31) << 5) | (ta.load(r) ? 1u << 4 : 0u) |
        (music.load(r) ? 1u << 3 : 0u) | (di << 2) | s);
    // Block C: two alternative-frequency codes, 224 "no AF exists" and the
    // filler 205.
    constexpr std::uint16_t kNoAlternatives = (224u << 8) | 205u;
    const std::uint64_t ps = psWord.load(r);
    const std::uint16_t chars =
        static_cast<std::uint16_t>(((ps >> (16 * s)) & 0xFF) << 8 | ((ps >> (16 * s + 8)) & 0xFF));
    out[0] = rds::block(piCode, rds::kOffsetA);
    out[1] = rds::block(b, rds::kOffsetB);
    out[2] = rds::block(kNoAlternatives, rds::kOffsetC);
    out[3] = rds::block(chars, rds::kOffsetD);
}

int RdsFixedGroups::nextBit() {
    if (bit_ >= rds::kGroupBits) {
        buildGroup(segment_, blocks_);
        segment_ = (segment_ + 1) & 3;
        bit_ = 0;
        groupsSent.fetch_add(1, std::memory_order_relaxed);
    }
    // Most significant bit of block A first, bit 0 of block D last.
    const int b = bit_ / rds::kBlockBits;
    const int k = rds::kBlockBits - 1 - bit_ % rds::kBlockBits;
    ++bit_;
    return static_cast<int>((blocks_[b] >> k) & 1u);
}
