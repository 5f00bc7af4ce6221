// Stream protection: the CRC and encryption of outgoing packets undone by a
// receiver, key texts, key derivation and the messages about keys.
#include "codec/CodecConstants.h"
#include "ReferencePacketDecoder.h"
#include "RingTexts.h"
#include "codec/QuadrelContext.h"
#include "codec/StreamProtector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using refdecoder::referenceCrc;
using refdecoder::unprotect;

using codec::StreamEncryptor;
using codec::StreamProtector;
using B = codec::UserSettings::BooleanSetting;
using S = codec::UserSettings::StringSetting;
using Bytes = std::vector<std::uint8_t>;

// 32 hex digits, thus a 16-byte key, in the lower-case form that the reference receiver is given
// too.
const std::string kKeyText = "000102030405060708090a0b0c0d0e0f";

// Returns the messages the context has collected so far; tests clear the ring first where only
// later messages should count.
std::vector<std::string> ringTexts(codec::QuadrelContext& context) {
    return testsupport::ringTexts(context.messageRing());
}

TEST(StreamProtectionTest, TheCrcIsTheNamedEightBitCrc) {
    codec::QuadrelContext context;
    StreamProtector p(context);
    const char* check = "123456789";
    // The digits 1 to 9 are the customary check input for CRCs, so one known result pins down
    // polynomial, bit order, initial value and final XOR together.
    EXPECT_EQ(p.crc(reinterpret_cast<const std::uint8_t*>(check), 9), 0xF4);
    // With no input the register never changes, which leaves the initial value XORed with the
    // final one.
    EXPECT_EQ(p.crc(nullptr, 0), codec::kStreamCrc8.initialValue ^ codec::kStreamCrc8.finalXor);
}

TEST(StreamProtectionTest, ProtectedPacketsComeBackWhole) {
    codec::QuadrelContext context;
    context.userSettings().setString(S::ActiveProtectionKey, kKeyText);
    context.userSettings().setBool(B::ProtectionEnabled, true);
    StreamEncryptor encryptor(context);
    for (const std::size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 1000u, 4096u}) {
        SCOPED_TRACE(length);
        // One byte more than the packet, because protecting inserts the CRC behind the header and
        // moves the payload up by one in the same buffer.
        Bytes packet(length + 1);
        for (std::size_t i = 0; i < length; ++i)
            packet[i] = static_cast<std::uint8_t>(i * 13 + 5);
        const Bytes original(packet.begin(), packet.begin() + static_cast<long>(length));
        ASSERT_EQ(encryptor.protect(packet.data(), length), length + 1);
        EXPECT_EQ(packet[0], original[0]) << "the header byte stays in the clear";
        // Whole blocks only: what lies past them after the header is in the clear.
        const std::size_t clear = length % 16;
        // Walks backwards from the end, with the original index one lower because of the inserted
        // CRC, and stops before index 1, which has no counterpart in the original.
        for (std::size_t i = 0; i < clear && length - i >= 2; ++i) // the CRC sits in byte 1
            EXPECT_EQ(packet[length - i], original[length - 1 - i]);
        EXPECT_EQ(unprotect(packet, kKeyText), original);
    }
    Bytes one = {0x03, 0};
    encryptor.protect(one.data(), 1);
    EXPECT_EQ(one[1], referenceCrc(nullptr, 0)) << "length 1: the CRC of nothing, not encrypted";
    // A wrong key does not pass the check (the CRC catches it here; it is 8 bits).
    Bytes packet(65);
    std::memset(packet.data(), 0x11, 64);
    encryptor.protect(packet.data(), 64);
    // An 8-bit check lets about one wrong key in 256 through by chance, so a change to the key or
    // the payload here can make this line fail without any change in the code.
    EXPECT_TRUE(unprotect(packet, "ffffffffffffffffffffffffffffffff").empty());
}

TEST(StreamProtectionTest, WithProtectionOffPacketsPassUnchanged) {
    codec::QuadrelContext context;
    context.userSettings().setString(S::ActiveProtectionKey, kKeyText);
    // A key alone does not turn protection on: the length comes back unchanged and the spare
    // fourth byte is not touched.
    StreamEncryptor encryptor(context);
    Bytes packet = {3, 1, 2, 0};
    EXPECT_EQ(encryptor.protect(packet.data(), 3), 3u);
    EXPECT_EQ(packet, (Bytes{3, 1, 2, 0}));
}

TEST(StreamProtectionTest, KeyTextsAreExactly32HexDigits) {
    codec::QuadrelContext context;
    StreamProtector p(context);
    struct Case {
        std::string text;
        bool ok;
    };
    // Both letter cases are accepted. The texts with a leading space, with colons and with a g are
    // 32 characters long, so they are refused for their characters, though the message is the one
    // about length.
    for (const Case& c :
         {Case{kKeyText, true}, Case{"000102030405060708090A0B0C0D0E0F", true},
          Case{kKeyText.substr(1), false}, Case{kKeyText + "0", false}, Case{kKeyText + " ", false},
          Case{" " + kKeyText.substr(1), false}, Case{"00:01:02:03:04:05:06:07:08:09:0a", false},
          Case{"g00102030405060708090a0b0c0d0e0f", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        context.messageRing().clear();
        EXPECT_EQ(p.checkKey(c.text), c.ok);
        const auto texts = ringTexts(context);
        // An empty text is refused as well, but without a message.
        if (c.ok || c.text.empty()) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find("Failed to decode stream protection key, incorrect length"),
                      std::string::npos);
        }
    }
}

TEST(StreamProtectionTest, TheSamePasswordGivesTheSameKeyAndTheAnnouncementHidesIt) {
    codec::QuadrelContext context;
    StreamProtector p(context);
    ASSERT_TRUE(p.deriveKey("correct horse"));
    // The derived key is stored in the settings and not returned, so it has to be copied before
    // the next derivation replaces it.
    const std::string first = context.userSettings().getString(S::ProtectionKey);
    ASSERT_EQ(first.size(), 32u);
    ASSERT_TRUE(p.deriveKey("correct horse"));
    EXPECT_EQ(context.userSettings().getString(S::ProtectionKey), first);
    ASSERT_TRUE(p.deriveKey("correct horsf"));
    EXPECT_NE(context.userSettings().getString(S::ProtectionKey), first);

    // The two calls run in this order, so b is the key left in the settings while a is already
    // replaced.
    const std::string a = p.randomKey(), b = p.randomKey();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(context.userSettings().getString(S::ProtectionKey), b);
    EXPECT_TRUE(p.checkKey(a));
    for (const std::string& text : ringTexts(context)) {
        EXPECT_NE(text.find("New authentication key"), std::string::npos);
        EXPECT_EQ(text.find(first), std::string::npos) << "the key never reaches the ring";
        EXPECT_EQ(text.find(a), std::string::npos);
        EXPECT_EQ(text.find(b), std::string::npos);
    }
}

TEST(StreamProtectionTest, ANewKeyTakesEffectAtTheNextPacket) {
    codec::QuadrelContext context;
    context.userSettings().setBool(B::ProtectionEnabled, true);
    StreamEncryptor encryptor(context);
    EXPECT_FALSE(encryptor.loaded());
    // Set after the encryptor was built, so the next call to protect has to notice it. There the
    // pending key moves to the active setting and its own setting is emptied, which keeps it from
    // being taken up again.
    context.userSettings().setString(S::ProtectionKey, kKeyText);
    Bytes packet(34, 0x42);
    ASSERT_EQ(encryptor.protect(packet.data(), 33), 34u);
    EXPECT_EQ(context.userSettings().getString(S::ActiveProtectionKey), kKeyText);
    EXPECT_EQ(context.userSettings().getString(S::ProtectionKey), "");
    EXPECT_EQ(unprotect(packet, kKeyText), Bytes(33, 0x42));
}

TEST(StreamProtectionTest, AnUnusableKeyIsReportedOnceAndThePacketsAreCounted) {
    codec::QuadrelContext context;
    context.userSettings().setBool(B::ProtectionEnabled, true);
    context.userSettings().setString(S::ActiveProtectionKey, "not a key");
    StreamEncryptor encryptor(context);
    // The constructor already loaded the bad text and reported it, so the ring is cleared to show
    // that the packets add no further message.
    context.messageRing().clear();
    Bytes packet(20, 7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(encryptor.protect(packet.data(), 19), 19u) << "sent in the clear";
    EXPECT_EQ(encryptor.unprotectedCount(), 5u);
    EXPECT_TRUE(ringTexts(context).empty()) << "the text was reported when it was first loaded";
    // Another bad text is reported once more.
    context.userSettings().setString(S::ProtectionKey, "still not a key");
    // Three packets with the new bad text give one message but three more counts, 5 + 3 = 8:
    // reports go by text, counts by packet.
    for (int i = 0; i < 3; ++i)
        encryptor.protect(packet.data(), 19);
    EXPECT_EQ(ringTexts(context).size(), 1u);
    EXPECT_EQ(encryptor.unprotectedCount(), 8u);
    // A good one ends it.
    context.userSettings().setString(S::ActiveProtectionKey, kKeyText);
    // Writing the active setting directly is picked up as well, without a new encryptor; 19 bytes
    // become 20 again.
    EXPECT_EQ(encryptor.protect(packet.data(), 19), 20u);
}

} // namespace
