#pragma once
// Audio-over-IP reception, first stage: an RTP session that a thread of its
// own polls, and that accepts one source at a time.
//
// Anyone on the network can send RTP to a multicast group, so the receiver
// locks onto the SSRC and payload type of the first packet it accepts after
// start; packets of any other source or payload type are ignored and counted
// until that source says BYE, is removed for silence, or has been silent for
// longer than the maximum gap. Silent means: no packet that the stages above
// played as part of its stream (sourceHeard), so packets forged under its
// SSRC that never continue a stream do not hold the lock. A payload type the stages above cannot play is
// never locked onto (counted apart).

#include "audio_io/rtp/RTPSession.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Aes67 {

class RtpReceiver : public rtp::RTPSession {
public:
    /// The UDP port of the RTP socket (RTCP on the next port).
    static constexpr std::uint16_t kRtpPort = 5004;
    /// Room for about 40 ms of a flood of small packets at 50,000 per second
    /// besides the stream itself, so a poll that comes late loses nothing.
    static constexpr int kReceiveBufferBytes = 2 << 20;

    RtpReceiver() = default;
    ~RtpReceiver() override;

    /// Sets up the session: port 5004/5005, bound to any local address, TTL 1,
    /// the multicast interface `interfaceAddress` (host order; 0 the system's
    /// choice), a receive buffer of kReceiveBufferBytes on the RTP socket
    /// (what the system grants shows in rtpReceiveBufferBytes()); the result
    /// becomes the last status.
    int createSession(std::uint32_t interfaceAddress);
    /// Leaves every group and joins `group` (host order) on ports 5004/5005;
    /// the group is kept for later rejoins. The result becomes the last status.
    /// Not while the poll thread runs.
    int joinGroup(std::uint32_t group);
    /// Asks the poll thread to leave and join the stored group again.
    void requestRejoin() { rejoinRequested_ = true; }

    /// Starts the poll thread; clears the source lock.
    virtual bool start();
    /// Stops the poll thread (joins it).
    virtual void stop();

    /// The last session result: negative values are error codes.
    std::atomic<int> lastStatus{0};
    /// Packets of another source or payload type than the locked one.
    std::atomic<std::uint64_t> ignoredPackets{0};
    /// Packets whose payload type names a format the stages above do not play.
    std::atomic<std::uint64_t> unplayablePackets{0};
    std::uint32_t group() const { return group_; }
    /// Whether the poll thread runs.
    bool polling() const { return running_; }
    bool sourceLocked() const { return locked_; }
    std::uint32_t lockedSsrc() const { return lockedSsrc_; }

    /// Longest silence of the locked source before another may take over.
    virtual double maximumGapSeconds() const { return 0.4; }

    /// Whether packets of payload type `payloadType` carry what the stages
    /// above play (any type here).
    virtual bool playablePayloadType(std::uint8_t payloadType) const { return true; }

    /// The packet entry for the stages above (poll thread), and for tests.
    virtual void onPacket(const std::uint8_t* payload, std::size_t length,
                          std::uint32_t sequenceNumber, std::uint32_t timestamp) = 0;

    /// The source check of a validated packet; true when it is to be passed on.
    /// `nowSeconds` on the steady clock.
    bool acceptSource(std::uint32_t ssrc, std::uint8_t payloadType, double nowSeconds);

protected:
    /// The locked source was heard at `nowSeconds`: a packet of it was played.
    void sourceHeard(double nowSeconds) { lastAccepted_ = nowSeconds; }

    void OnNewSource(const rtp::RTPSourceData& source) override;
    void OnRemoveSource(const rtp::RTPSourceData& source) override;
    void OnBYEPacket(const rtp::RTPSourceData& source) override;
    void OnValidatedRTPPacket(const rtp::RTPSourceData& source,
                              const rtp::RTPPacket& packet) override;
    /// While a source is locked and not silent for longer than the maximum
    /// gap, packets of other sources are counted and go no further.
    bool AcceptNewSource(const rtp::RTPPacket& packet) override;

private:
    void pollLoop();
    void forget(const rtp::RTPSourceData& source);

    platform::Thread pollThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> rejoinRequested_{false};
    std::uint32_t group_ = 0;
    std::atomic<bool> locked_{false};
    std::uint32_t lockedSsrc_ = 0;
    std::uint8_t lockedPayloadType_ = 0;
    double lastAccepted_ = 0.0;
};

} // namespace Aes67
