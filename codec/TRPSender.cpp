/*
 * Turns a coded block into a packet in one reused buffer, queues it and passes the same bytes to
 * the redundancy generator, whose own packets come back through sendPacket() into the same queue.
 * The running sample position ties these steps together: the header and the generator both get the
 * value for the block's first sample, and it advances only afterwards.
 */
#include "codec/TRPSender.h"

#include "codec/CodecMessages.h"
#include "codec/PacketBits.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace codec {

TRPSender::TRPSender(QuadrelContext& context, const platform::Clock& clock, bool startThreads)
    : Sender(context, clock, startThreads),
      // The sender's protector has started libsodium; the process-wide rand()
      // is reseeded elsewhere and would repeat start positions.
      position_(randombytes_random()),
      redundancy_(std::make_unique<RedundancyGenerator>(
          context,
          [this](const std::uint8_t* data, std::size_t length, std::int64_t position,
                 TRP::Priority priority) { sendPacket(data, length, position, priority); })) {}

// Yields 1 to 2047, never 0. A level of 0.25 gives 0.5 * 2047 = 1023.5, cut to 1023, so code 1024;
// level 1 stays at 2047 to fit 11 bits, and a non-finite level counts as 0.
std::uint32_t TRPSender::levelCode(float level) {
    const double l = std::isfinite(level) ? std::clamp(static_cast<double>(level), 0.0, 1.0) : 0.0;
    const auto code = static_cast<std::uint32_t>(std::sqrt(l) * 2047.0);
    return code + 1 == 2048 ? code : code + 1;
}

std::size_t TRPSender::writeHeader(std::uint8_t* out, std::int32_t version,
                                   std::uint64_t sampleCount, const Header& h) const {
    out[0] = static_cast<std::uint8_t>(version);
    out[1] = static_cast<std::uint8_t>((h.reset << 6) | (h.difference << 5) | (h.thirdSilent << 4) |
                                       (h.pilotPresent << 1));
    const bool stamped = version >= 1 && h.timeStamp;
    if (stamped)
        out[1] |= 1;
    // Version 0 has no time-stamp bit: its bit stream starts in bit 0 of byte 1.
    BitWriter bits = version == 0 ? BitWriter(out + 1, 0) : BitWriter(out + 2, 7);
    if (stamped) {
        const std::int32_t rate =
            context().internalSettings().getInt(InternalSettings::IntegerSetting::InputSampleRate);
        // Rescales the offset from the input rate to the stream rate, then maps 0 to 65536 samples
        // onto 20 bits: p = 32768 becomes 524287. An unset rate falls back to the stream rate,
        // which avoids dividing by zero.
        const double p = static_cast<double>(kStreamRate) * h.stampOffset /
                         (rate > 0 ? rate : static_cast<std::int32_t>(kStreamRate));
        // An offset that is not a number or lies outside the block's field writes 0 or the end.
        const double field = std::isfinite(p) ? std::clamp(p / 65536.0 * 1048575.0, 0.0, 1048575.0)
                                              : 0.0;
        bits.write(h.secondCode, 17);
        bits.write(static_cast<std::uint32_t>(field), 20);
    }
    if (version >= 3) {
        // A level at or above 0.9995 costs one bit instead of twelve.
        const bool levelPresent = h.level < 0.9995f;
        bits.write(levelPresent, 1);
        if (levelPresent)
            bits.write(levelCode(h.level), 11);
    }
    bits.write(position_, 32);
    bits.write(static_cast<std::uint32_t>(sampleCount) & 0xFFFFu, 16);
    return (version == 0 ? 1 : 2) + bits.finish();
}

std::size_t TRPSender::writePacket(const std::uint8_t* payload, std::int32_t version,
                                   std::uint64_t payloadLength, std::uint64_t sampleCount,
                                   const Header& header) {
    const std::size_t head = writeHeader(packet_.data(), version, sampleCount, header);
    InternalSettings& internal = context().internalSettings();
    // Float5 is only raised here, so it holds the highest level since it was last set elsewhere.
    if (header.level > internal.getFloat(InternalSettings::FloatSetting::Float5))
        internal.setFloat(InternalSettings::FloatSetting::Float5, header.level);
    const std::uint64_t total = head + payloadLength;
    if (total >= kMaxPacketBytes)
        context().logger().log(QuadrelLogger::Error, "Packet too large! {} bytes", total);
    // An oversized payload is logged and cut, not refused; the position still advances by the full
    // sample count, so later packets keep their place.
    const std::size_t body =
        static_cast<std::size_t>(std::min<std::uint64_t>(payloadLength, kMaxPacketBytes - head));
    if (body > 0)
        std::memcpy(packet_.data() + head, payload, body);
    const std::size_t length = head + body;
    queuePacket(packet_.data(), length, TRP::Priority::High);
    redundancy_->addPacket(packet_.data(), length, position_,
                           static_cast<std::uint32_t>(sampleCount));
    // Wraps modulo 2^32: position 4294967295 plus 2 samples gives 1.
    position_ = static_cast<std::uint32_t>(position_ + sampleCount);
    return length;
}

void TRPSender::sendPacket(const std::uint8_t* data, std::size_t length, std::int64_t,
                           TRP::Priority priority) {
    queuePacket(data, length, priority);
}

} // namespace codec
