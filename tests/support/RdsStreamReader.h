#pragma once
// Reads the RDS records of the codec stream the way a receiver does: the
// header (bit count, half-cycle crossing, carried half bit, clock phase) and
// the data bits, most significant first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct RdsRecord {
    int bitCount = 0;
    bool crossing = false;  ///< the clock passes 0 or 0.5 after the last sample
    bool carry = false;     ///< one half bit is held over into the next block
    double nextPhase = 0.0; ///< cycles, at the sample after the block
    std::vector<int> bits;
    std::size_t length = 0; ///< bytes the record takes
};

inline RdsRecord readRdsRecord(const std::uint8_t* record) {
    RdsRecord r;
    r.bitCount = record[0] & 63;
    r.crossing = (record[0] & 64) != 0;
    r.carry = (record[0] & 128) != 0;
    r.nextPhase = ((record[1] << 8) | record[2]) / 65536.0;
    for (int i = 0; i < r.bitCount; ++i)
        r.bits.push_back((record[3 + i / 8] >> (7 - i % 8)) & 1);
    r.length = 3 + static_cast<std::size_t>((r.bitCount + 7) / 8);
    return r;
}

} // namespace testsupport
