#pragma once
// WebSocket handshake value and frame headers (RFC 6455). Server frames are
// never masked; client frames must be.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace web {

/// The Sec-WebSocket-Accept value of `key` (SHA-1 of key + GUID, Base64).
std::string webSocketAccept(std::string_view key);

/// Writes the header of a server frame (first byte, payload length) into
/// `out` (at least 10 bytes); returns its length (2, 4 or 10).
std::size_t writeFrameHeader(unsigned char* out, unsigned char firstByte, std::uint64_t length);

/// A client frame's header as read from its first bytes.
struct FrameHeader {
    unsigned char first = 0;
    int opcode = 0;
    bool fin = false;
    bool masked = false;
    /// Bytes still to read after the two first ones (extended length and mask).
    std::size_t extraHeader = 0;
};

/// Decodes the first two bytes.
FrameHeader decodeFrameStart(unsigned char b0, unsigned char b1);
/// The payload length from the two first bytes and the extended length bytes.
std::uint64_t framePayloadLength(unsigned char b1, const unsigned char* extended);

} // namespace web
