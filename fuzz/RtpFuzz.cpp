// RTP header and RTCP BYE parsing on arbitrary datagrams: every read stays
// inside the datagram and what is returned lies inside it too.
#include "audio_io/rtp/RTPSession.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rtp::RTPPacket packet;
    if (rtp::parseRtpPacket(data, size, packet)) {
        if (packet.payload < data || packet.payload + packet.payloadLength > data + size)
            std::abort();
        if (packet.payloadType >= 72 && packet.payloadType <= 76)
            std::abort();
    }
    std::uint32_t ssrcs[31];
    const int n = rtp::parseRtcpBye(data, size, ssrcs, 31);
    if (n < -1 || n > 31)
        std::abort();
    return 0;
}
