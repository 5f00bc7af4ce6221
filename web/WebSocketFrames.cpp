/*
 * Computes the reply value of the WebSocket handshake and converts frame headers to and from
 * bytes. Reading a header takes two steps: decodeFrameStart() tells how many more header bytes to
 * read, and framePayloadLength() then turns the extended length bytes into a number.
 */
#include "web/WebSocketFrames.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>

namespace web {

std::string webSocketAccept(std::string_view key) {
    std::string text(key.substr(0, 128));
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    text.resize(std::min<std::size_t>(text.size(), 128));
    CryptoPP::SHA1 sha;
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    std::string encoded;
    // The false keeps line breaks out of the Base64 text, which has to fit on one header line; the
    // 20 digest bytes give 28 characters.
    CryptoPP::StringSource source(digest, sizeof digest, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    return encoded;
}

std::size_t writeFrameHeader(unsigned char* out, unsigned char firstByte, std::uint64_t length) {
    out[0] = firstByte;
    if (length <= 125) {
        out[1] = static_cast<unsigned char>(length);
        return 2;
    }
    // Lengths go high byte first: 300 is written as 126, 1, 44.
    if (length <= 65535) {
        out[1] = 126;
        out[2] = static_cast<unsigned char>(length >> 8);
        out[3] = static_cast<unsigned char>(length);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i) {
        out[2 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
    }
    return 10;
}

FrameHeader decodeFrameStart(unsigned char b0, unsigned char b1) {
    FrameHeader h;
    h.first = b0;
    h.opcode = b0 & 15;
    h.fin = (b0 & 0x80) != 0;
    h.masked = (b1 & 0x80) != 0;
    const int code = b1 & 127;
    // A masked frame with code 126 has 2 length bytes and 4 mask bytes, so 6 are still to come.
    h.extraHeader = (code == 126 ? 2 : code == 127 ? 8 : 0) + (h.masked ? 4 : 0);
    return h;
}

std::uint64_t framePayloadLength(unsigned char b1, const unsigned char* extended) {
    const int code = b1 & 127;
    if (code < 126) {
        return static_cast<std::uint64_t>(code);
    }
    const int n = code == 126 ? 2 : 8;
    std::uint64_t length = 0;
    for (int i = 0; i < n; ++i) {
        length = (length << 8) | extended[i];
    }
    return length;
}

} // namespace web
