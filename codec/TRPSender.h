#pragma once
// The packet writer: turns one coded block into a data packet (header and
// payload), keeps the stream's sample position, feeds the redundancy
// generator and hands every packet to the sender. Runs on the encode thread;
// the packet buffer and the position are its own.

#include "codec/RedundancyGenerator.h"
#include "codec/Sender.h"

#include <array>
#include <cstdint>
#include <memory>

namespace codec {

class TRPSender : public Networking::Sender {
public:
    /// The header fields of one data packet besides the version.
    struct Header {
        bool reset = false;        ///< the payload begins with a reset section
        bool difference = false;   ///< second channel coded as its difference from the first
        bool thirdSilent = false;  ///< third channel all zero and not coded
        bool pilotPresent = false; ///< pilot level at least 0.01
        bool timeStamp = false;    ///< a GPS second is stamped (version 1 and above)
        std::uint32_t secondCode = 0;
        float stampOffset = 0.0f; ///< sample offset of that second at the input rate
        float level = 1.0f;
    };

    explicit TRPSender(QuadrelContext& context,
                       const platform::Clock& clock = platform::SteadyClock::instance(),
                       bool startThreads = true);

    /// Writes the header and the payload (cut so that the packet stays below
    /// 4,096 bytes), queues the packet with high priority, gives it to the
    /// redundancy generator and advances the position by the sample count.
    /// Returns the packet's length.
    std::size_t writePacket(const std::uint8_t* payload, std::int32_t version,
                            std::uint64_t payloadLength, std::uint64_t sampleCount,
                            const Header& header);
    /// Writes the header alone into `out`; returns its length.
    std::size_t writeHeader(std::uint8_t* out, std::int32_t version, std::uint64_t sampleCount,
                            const Header& header) const;
    /// The redundancy generator's way out: queues the packet at its priority.
    void sendPacket(const std::uint8_t* data, std::size_t length, std::int64_t position,
                    TRP::Priority priority);

    std::uint32_t position() const { return position_; }
    void setPosition(std::uint32_t position) { position_ = position; }
    /// The level code of a level below 0.9995: trunc(sqrt(level) * 2047) + 1, at most 2047.
    static std::uint32_t levelCode(float level);

private:
    std::array<std::uint8_t, 4104> packet_{};
    std::uint32_t position_ = 0;
    std::unique_ptr<RedundancyGenerator> redundancy_;
};

} // namespace codec
