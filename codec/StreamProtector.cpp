/*
 * Keeps the stream key in step with two user settings and, on the send path, puts a CRC before a
 * packet's body and encrypts whole blocks in place. A new key, random or password-derived, is only
 * written to the ProtectionKey setting. The next protect() call with protection on and libsodium
 * running moves it to ActiveProtectionKey, decodes it and hands it to the cipher through the
 * virtual applyKey(). When neither setting decodes, loaded() is false.
 */
#include "codec/StreamProtector.h"

#include "codec/CodecConstants.h"
#include "codec/CodecMessages.h"

#include <sodium.h>

namespace codec {

using QuadrelLogger::Critical;
using QuadrelLogger::Error;
using S = UserSettings::StringSetting;

StreamProtector::StreamProtector(QuadrelContext& context) : context_(&context) {
    const Crc8Parameters& p = kStreamCrc8;
    // Each entry is the CRC register after eight shifts of that byte, so crc() needs one lookup
    // per byte. For b = 1, seven shifts give 0x80, and the eighth drops that bit and leaves the
    // polynomial.
    for (int b = 0; b < 256; ++b) {
        std::uint8_t reg = static_cast<std::uint8_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<std::uint8_t>((reg & 0x80) ? (reg << 1) ^ p.polynomial : reg << 1);
        crcTable_[b] = reg;
    }
    sodiumReady_ = sodium_init() >= 0;
    if (!sodiumReady_) {
        // The process goes on; the sender sends nothing while protection is on.
        reportMessage(context, 2, Critical, "Failed to initialize sodium - cannot proceed!");
        return;
    }
    randombytes_buf(activeKey_.data(), activeKey_.size());
    randombytes_buf(spareKey_.data(), spareKey_.size());
    // Runs after the random fill, so a text that fails to decode leaves random bytes in place. The
    // applyKey() call inside reaches the empty base version here, because the derived object does
    // not exist yet.
    loadKeys();
}

std::uint8_t StreamProtector::crc(const std::uint8_t* data, std::size_t length) const {
    std::uint8_t reg = kStreamCrc8.initialValue;
    for (std::size_t i = 0; i < length; ++i)
        reg = crcTable_[reg ^ data[i]];
    return static_cast<std::uint8_t>(reg ^ kStreamCrc8.finalXor);
}

std::string StreamProtector::keyText(const Key& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool StreamProtector::decodeKey(const std::string& text, Key& key) {
    Key bytes{};
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_hex2bin() stops at the first non-hex character without failing:
    // 30 digits and "zz" yield 15 bytes, which the length and end checks reject. Decoding into a
    // local leaves key untouched on failure.
    const bool ok = text.size() == 32 &&
                    sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                                   &length, &end) == 0 &&
                    length == 16 && end == text.data() + text.size();
    if (!ok) {
        reportMessage(*context_, 3, Critical,
                      "Failed to decode stream protection key, incorrect length");
        return false;
    }
    key = bytes;
    return true;
}

bool StreamProtector::checkKey(const std::string& text) {
    Key key;
    return !text.empty() && decodeKey(text, key);
}

bool StreamProtector::loadKeys() {
    loaded_ = false;
    UserSettings& s = context_->userSettings();
    const std::string active = s.getString(S::ActiveProtectionKey);
    if (!active.empty() && decodeKey(active, activeKey_))
        loaded_ = true;
    const std::string spare = s.getString(S::ProtectionKey);
    if (!spare.empty() && decodeKey(spare, spareKey_))
        loaded_ = true;
    applyKey();
    return loaded_;
}

bool StreamProtector::hasNewKey() const {
    return !context_->userSettings().getString(S::ProtectionKey).empty();
}

bool StreamProtector::rotateKeys() {
    UserSettings& s = context_->userSettings();
    const std::string next = s.getString(S::ProtectionKey);
    if (next.empty())
        return false;
    // The text moves before it is decoded, so a bad one also lands in ActiveProtectionKey and the
    // result is false. Emptying ProtectionKey makes hasNewKey() false; otherwise protect() would
    // rotate again for every packet.
    s.setString(S::ActiveProtectionKey, next);
    s.setString(S::ProtectionKey, std::string());
    return loadKeys();
}

bool StreamProtector::announceNewKey(const Key& key, std::string* text) {
    *text = keyText(key);
    // The key is a secret: the ring feeds pages other people see, so the
    // announcement leaves the key itself out.
    reportMessage(*context_, 0, QuadrelLogger::Info,
                  "New authentication key generated.\nSet this key on your server and all your "
                  "clients so that they can authenticate the stream.");
    context_->userSettings().setString(S::ProtectionKey, *text);
    return true;
}

// Salt and limits are constants, so the same password gives the same key on every machine;
// changing one of them breaks the match with keys derived before.
bool StreamProtector::deriveKey(const std::string& password) {
    Key key{};
    if (!sodiumReady_ || crypto_pwhash(key.data(), key.size(), password.data(), password.size(),
                                       kKeyDerivationSalt, kKeyDerivationOpsLimit,
                                       kKeyDerivationMemLimit, crypto_pwhash_ALG_ARGON2I13) != 0) {
        reportMessage(*context_, 2, Error, "Failed to derive key from password");
        return false;
    }
    std::string text;
    return announceNewKey(key, &text);
}

std::string StreamProtector::randomKey() {
    if (!sodiumReady_) {
        reportMessage(*context_, 2, Error, "Failed to convert new key to hexadecimal format");
        return std::string();
    }
    Key key{};
    randombytes_buf(key.data(), key.size());
    std::string text;
    announceNewKey(key, &text);
    return text;
}

// --- StreamEncryptor ---------------------------------------------------------

StreamEncryptor::StreamEncryptor(QuadrelContext& context)
    : StreamProtector(context),
      lastTriedKeyText_(context.userSettings().getString(S::ActiveProtectionKey)) {
    // The base constructor could not reach this class's applyKey(), so the cipher gets its first
    // key here.
    applyKey();
}

void StreamEncryptor::applyKey() {
    aes_.SetKey(activeKey().data(), activeKey().size());
}

std::size_t StreamEncryptor::protect(std::uint8_t* packet, std::size_t length) {
    UserSettings& s = context().userSettings();
    if (!s.getBool(UserSettings::BooleanSetting::ProtectionEnabled))
        return length;
    if (!sodiumReady())
        return 0;
    // Comes before the loaded() check so that a waiting key already covers this packet. Recording
    // its text keeps a bad one from being decoded again below.
    if (hasNewKey()) {
        rotateKeys();
        lastTriedKeyText_ = s.getString(S::ActiveProtectionKey);
    }
    if (!loaded()) {
        // A text that does not decode is tried (and reported) once, not for
        // every packet; the stream flows in the clear and the packets are counted.
        const std::string text = s.getString(S::ActiveProtectionKey);
        if (text != lastTriedKeyText_) {
            lastTriedKeyText_ = text;
            loadKeys();
        }
        if (!loaded()) {
            unprotected_.fetch_add(1, std::memory_order_relaxed);
            return length;
        }
    }
    // Taken over the plain body, before encryption. The packet must hold at least its header byte,
    // or length - 1 wraps around.
    const std::uint8_t check = crc(packet + 1, length - 1);
    std::memmove(packet + 2, packet + 1, length - 1);
    packet[1] = check;
    // After the shift, length bytes follow the header. With length 101, the CRC and 95 body bytes
    // make 96 encrypted bytes, 5 stay clear and 102 is returned.
    const std::size_t blocks = (length / 16) * 16;
    if (blocks > 0)
        aes_.ProcessData(packet + 1, packet + 1, blocks);
    return length + 1;
}

} // namespace codec
