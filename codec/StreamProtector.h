#pragma once
// The stream key and the protection of outgoing packets. The key is 16 bytes,
// exchanged between operators as 32 hexadecimal digits, drawn at random or
// derived from a password. A protected packet keeps its header byte in the
// clear, gets an 8-bit CRC of its body put in front of the body, and has the
// body encrypted with AES-128 in ECB mode, whole 16-byte blocks only.
//
// This wire format is what the stream's receivers read, and it is weak: ECB
// shows equal blocks, the 8-bit CRC catches little, up to 15 trailing bytes
// stay in the clear and nothing stops a replay.

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace codec {

class QuadrelContext;

class StreamProtector {
public:
    using Key = std::array<std::uint8_t, 16>;

    /// Random keys until one is loaded from the settings (user strings 1 and 2).
    explicit StreamProtector(QuadrelContext& context);
    virtual ~StreamProtector() = default;
    StreamProtector(const StreamProtector&) = delete;
    StreamProtector& operator=(const StreamProtector&) = delete;

    /// Loads the active key from user string 1 and the spare key from string
    /// 2 where they decode; true when either did.
    bool loadKeys();
    /// Exactly 32 hexadecimal digits, nothing else; false with the decode
    /// message otherwise.
    bool decodeKey(const std::string& text, Key& key);
    /// False for an empty text (no message), else decodeKey.
    bool checkKey(const std::string& text);
    bool hasNewKey() const;
    /// Moves user string 2 into string 1 and loads it.
    bool rotateKeys();
    /// Derives the key from `password` and stores its text in user string 2.
    bool deriveKey(const std::string& password);
    /// Draws a random key, stores its text in user string 2 and returns it
    /// (empty on failure).
    std::string randomKey();

    /// The CRC the protection puts in front of the body.
    std::uint8_t crc(const std::uint8_t* data, std::size_t length) const;
    /// Lower-case hexadecimal text of a key.
    static std::string keyText(const Key& key);

    bool loaded() const { return loaded_; }
    bool sodiumReady() const { return sodiumReady_; }
    const Key& activeKey() const { return activeKey_; }

protected:
    virtual void applyKey() {}
    QuadrelContext& context() const { return *context_; }

private:
    bool announceNewKey(const Key& key, std::string* text);

    QuadrelContext* context_;
    bool loaded_ = false;
    bool sodiumReady_ = false;
    Key activeKey_{};
    Key spareKey_{};
    std::array<std::uint8_t, 256> crcTable_{};
};

/// The protector the sender owns; protect() runs on the send thread only.
class StreamEncryptor : public StreamProtector {
public:
    explicit StreamEncryptor(QuadrelContext& context);

    /// Protects the packet in place when protection is on (the buffer has room
    /// for length + 1 bytes) and returns its new length: length + 1 when
    /// protected, length when sent in the clear, 0 when it must not be sent
    /// (protection on but the key machinery could not start).
    std::size_t protect(std::uint8_t* packet, std::size_t length);

    /// Packets sent in the clear because protection was on without a usable key.
    std::uint64_t unprotectedCount() const { return unprotected_.load(); }

protected:
    void applyKey() override;

private:
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes_;
    std::atomic<std::uint64_t> unprotected_{0};
    std::string lastTriedKeyText_; // the string-1 text loadKeys last saw
};

} // namespace codec
