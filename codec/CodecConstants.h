#pragma once
// Constants every sender and receiver of one stream must share. Changing any
// of them makes the stream unreadable for receivers built with the old values.

#include <cstddef>
#include <cstdint>

namespace codec {

/// The 8-bit CRC put in front of a protected packet's body: polynomial x^8 +
/// x^2 + x + 1, register starting at 0, no reflection, no final XOR (check
/// value 0xF4 over "123456789").
struct Crc8Parameters {
    std::uint8_t polynomial;
    std::uint8_t initialValue;
    std::uint8_t finalXor;
    bool reflectInput;
    bool reflectOutput;
};
inline constexpr Crc8Parameters kStreamCrc8{0x07, 0x00, 0x00, false, false};

/// The salt of the password-to-key derivation (16 bytes).
inline constexpr std::uint8_t kKeyDerivationSalt[16] = {'L', 'u', 'm', 'i', 'v', 'o', 'x', '-',
                                                        's', 't', 'r', 'e', 'a', 'm', 'k', 'y'};

/// Password-to-key derivation cost: operations and memory (32 MiB).
inline constexpr unsigned long long kKeyDerivationOpsLimit = 4;
inline constexpr std::size_t kKeyDerivationMemLimit = 33554432;

/// Largest packet before protection, and the packet writer's buffer.
inline constexpr std::size_t kMaxPacketBytes = 4096;

/// The stream's sample positions and block lengths count at this rate.
inline constexpr std::uint32_t kStreamRate = 192000;

} // namespace codec
