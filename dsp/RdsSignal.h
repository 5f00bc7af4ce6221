#pragma once
// The RDS block format and the bit source of the RDS encoder.
//
// A group is four 26-bit blocks A, B, C, D, sent most significant bit first:
// a 16-bit information word followed by a 10-bit check field, the checkword
// (the remainder of information x x^10 divided by
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1) exclusive-or the offset word
// of the block's position. A block is held as (information << 10) | check.

#include <atomic>
#include <cstdint>

namespace rds {

/// Offset words of the block positions (C' is block C of a version-B group).
enum Offset : std::uint16_t {
    kOffsetA = 0x0FC,
    kOffsetB = 0x198,
    kOffsetC = 0x168,
    kOffsetCPrime = 0x350,
    kOffsetD = 0x1B4,
};

/// g(x) without its x^10 term (0x5B9 with it).
constexpr std::uint32_t kGenerator = 0x1B9;
constexpr int kBlockBits = 26;
constexpr int kGroupBits = 104;
/// Bits per second with the 19 kHz pilot: 16 pilot periods a bit.
constexpr double kBitRate = 1187.5;
/// Seconds per group (104 bits).
constexpr double kGroupSeconds = 0.087578945;

/// Contribution of information bit i (bit 0 first) to the checkword.
extern const std::uint16_t kCheckContributions[16];

/// The checkword of a 16-bit information word (offset not applied).
std::uint16_t checkword(std::uint16_t information);
/// The 26-bit block: information, then checkword XOR offset.
std::uint32_t block(std::uint16_t information, std::uint16_t offset);
/// The remainder of a 26-bit block divided by g(x) (the syndrome before the
/// offset is taken off: equals the offset for an undamaged block).
std::uint16_t syndrome(std::uint32_t block26);

} // namespace rds

/// Where the RDS encoder takes its data bits from, one per bit period.
/// Called on the processing-chain thread; implementations do not allocate or
/// lock.
class RdsBitSource {
public:
    virtual ~RdsBitSource() = default;
    /// The next data bit, 0 or 1.
    virtual int nextBit() = 0;
};

/// A bit source of fixed 0A groups: the programme identification, the
/// programme type, the traffic flags and the eight-character programme
/// service name in four segments, with "no alternative frequency" in block C.
/// The station's fields may be written from any thread (atomics); a group
/// takes them when it starts.
class RdsFixedGroups : public RdsBitSource {
public:
    RdsFixedGroups();

    int nextBit() override;

    /// Sets the station: PI, PS (up to 8 characters, padded with spaces),
    /// programme type 0..31 and the traffic-programme flag.
    void setStation(std::uint16_t pi, const char* ps, int pty = 0, bool tp = false);

    /// Builds the four blocks of the 0A group of segment 0..3 into `out`.
    void buildGroup(int segment, std::uint32_t out[4]) const;

    std::atomic<std::uint16_t> pi{0xC0DE};
    std::atomic<std::uint8_t> pty{0};
    std::atomic<bool> tp{false};
    std::atomic<bool> ta{false};
    std::atomic<bool> music{true};
    /// Stereo bit of the decoder identification (segment 3).
    std::atomic<bool> stereo{false};
    std::atomic<std::uint64_t> psWord{0}; ///< PS, eight bytes, first character lowest

    /// Groups sent so far (read by tests and displays).
    std::atomic<std::uint32_t> groupsSent{0};

private:
    std::uint32_t blocks_[4] = {};
    int bit_ = rds::kGroupBits; ///< next bit of the current group; 104: start a new one
    int segment_ = 0;
};
