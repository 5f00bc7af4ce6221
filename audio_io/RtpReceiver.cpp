/*
 * Runs a thread that polls an RTP session and hands the packets of one chosen source at a time to
 * onPacket. A new source passes AcceptNewSource before the session takes it in, and its validated
 * packets then go through acceptSource, which takes and checks the lock. forget gives the lock up
 * on a BYE or a removal. createSession and joinGroup come before start, since the running thread
 * reads the stored group without a lock.
 */
#include "audio_io/RtpReceiver.h"

#include <cstdio>
#include <thread>

namespace Aes67 {

// The derived part is already gone here, so an override of stop would not run. A subclass must
// have stopped the thread before, because the thread calls its onPacket.
RtpReceiver::~RtpReceiver() { RtpReceiver::stop(); }

int RtpReceiver::createSession(std::uint32_t interfaceAddress) {
    rtp::RTPSessionParams session;
    session.ownTimestampUnit = 1.0 / 48000.0;
    rtp::RTPUDPv4TransmissionParams transmission;
    transmission.portBase = kRtpPort;
    transmission.bindAddress = 0;
    transmission.multicastInterface = interfaceAddress;
    transmission.multicastTTL = 1;
    transmission.rtpReceiveBuffer = kReceiveBufferBytes;
    const int result = Create(session, transmission);
    if (result == rtp::ERR_RTP_OK && rtpReceiveBufferBytes() < kReceiveBufferBytes) {
        // Still usable, but a burst of foreign packets may push the stream out.
        std::fprintf(stderr, "AES67 input: receive buffer limited to %d of %d bytes (net.core.rmem_max)\n",
                     rtpReceiveBufferBytes(), kReceiveBufferBytes);
    }
    lastStatus = result;
    return result;
}

int RtpReceiver::joinGroup(std::uint32_t group) {
    // Stored before the join, so a later rejoin has the group even when this join fails.
    group_ = group;
    LeaveAllMulticastGroups();
    const int result = JoinMulticastGroup(group, kRtpPort, kRtpPort + 1);
    lastStatus = result;
    return result;
}

bool RtpReceiver::start() {
    if (running_) {
        return true;
    }
    locked_ = false;
    // Set before the thread starts, because pollLoop ends as soon as it reads false.
    running_ = true;
    if (!pollThread_.start("RtpPoll", [this] { pollLoop(); })) {
        running_ = false;
        return false;
    }
    return true;
}

void RtpReceiver::stop() {
    running_ = false;
    pollThread_.join();
}

void RtpReceiver::pollLoop() {
    while (running_) {
        // exchange clears the request before it is served, so one that arrives during the rejoin
        // is kept for the next round.
        if (rejoinRequested_.exchange(false) && group_ != 0) {
            LeaveAllMulticastGroups();
            lastStatus = JoinMulticastGroup(group_, kRtpPort, kRtpPort + 1);
        }
        const int result = Poll();
        lastStatus = result;
        if (result < 0) {
            break;
        }
        // Only an idle poll sleeps; after a positive result the loop polls again at once.
        if (result == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool RtpReceiver::acceptSource(std::uint32_t ssrc, std::uint8_t payloadType, double nowSeconds) {
    if (!playablePayloadType(payloadType)) {
        ++unplayablePackets;
        return false;
    }
    if (locked_ && (ssrc != lockedSsrc_ || payloadType != lockedPayloadType_)) {
        // With a gap of 0.4 s and the source last heard at 10.0, a foreign packet at 10.3 is
        // ignored and one at 10.5 takes the lock.
        if (nowSeconds - lastAccepted_ <= maximumGapSeconds()) {
            ++ignoredPackets;
            return false;
        }
        // The locked source has been silent for longer than the maximum gap.
    }
    if (!locked_ || ssrc != lockedSsrc_ || payloadType != lockedPayloadType_) {
        locked_ = true;
        lockedSsrc_ = ssrc;
        lockedPayloadType_ = payloadType;
        // Gives the new source a full gap in which to be heard. Later packets of the locked source
        // do not move this time here; only sourceHeard does.
        lastAccepted_ = nowSeconds;
    }
    return true;
}

bool RtpReceiver::AcceptNewSource(const rtp::RTPPacket&) {
    if (locked_ && now() - lastAccepted_ <= maximumGapSeconds()) {
        ++ignoredPackets;
        return false;
    }
    return true;
}

void RtpReceiver::OnNewSource(const rtp::RTPSourceData& source) {
    if (source.isOwn) {
        return;
    }
    // Receiver reports go back to the sender.
    if (source.hasRtpAddress) {
        AddDestination(source.rtpAddress, source.rtpPort,
                       static_cast<std::uint16_t>(source.rtpPort + 1));
    } else if (source.hasRtcpAddress) {
        // Only the RTCP address is known, so the RTP port is taken as the one below it, 5004 for
        // 5005.
        AddDestination(source.rtcpAddress, static_cast<std::uint16_t>(source.rtcpPort - 1),
                       source.rtcpPort);
    }
}

void RtpReceiver::forget(const rtp::RTPSourceData& source) {
    if (source.hasRtpAddress) {
        DeleteDestination(source.rtpAddress, source.rtpPort,
                          static_cast<std::uint16_t>(source.rtpPort + 1));
    } else if (source.hasRtcpAddress) {
        DeleteDestination(source.rtcpAddress, static_cast<std::uint16_t>(source.rtcpPort - 1),
                          source.rtcpPort);
    }
    // Freeing the lock here lets another source in at once, without waiting out the gap.
    if (locked_ && source.ssrc == lockedSsrc_) {
        locked_ = false;
    }
}

void RtpReceiver::OnRemoveSource(const rtp::RTPSourceData& source) {
    // After a BYE, OnBYEPacket has already forgotten the source.
    if (!source.isOwn && !source.sentBye) {
        forget(source);
    }
}

void RtpReceiver::OnBYEPacket(const rtp::RTPSourceData& source) {
    if (!source.isOwn) {
        forget(source);
    }
}

void RtpReceiver::OnValidatedRTPPacket(const rtp::RTPSourceData&, const rtp::RTPPacket& packet) {
    if (!acceptSource(packet.ssrc, packet.payloadType, now())) {
        return;
    }
    onPacket(packet.payload, packet.payloadLength, packet.extendedSequenceNumber,
             packet.timestamp);
}

} // namespace Aes67
