#pragma once
// A small RTP session over UDP/IPv4: what the audio-over-IP receivers need and
// no more.
//
// Two sockets on a port pair (RTP on the even port, RTCP on the next), both
// with address reuse set before binding so that several receivers and other
// programs share the port; multicast membership on a chosen interface (with
// IP_MULTICAST_ALL off, so a socket only sees the groups it joined); a
// non-blocking Poll that reads what is waiting, parses RTP headers (CSRC
// list, header extension, padding) within the received length, tracks
// sources (new, BYE, removal after silence) and hands each valid packet to a
// callback; periodic RTCP receiver reports to the destinations added.
//
// Anyone who can reach the port can send, so the source table is bounded and
// hashed: a packet of a source the table does not know is offered to
// AcceptNewSource before any per-source work, and refused packets cost a
// lookup and a count. Silent sources are expired a few times a second, not on
// every read. A BYE ends a source only when it comes from that source's own
// address and RTCP port. Datagrams the kernel dropped for a full receive buffer are counted.
//
// Errors are negative codes with texts (RTPGetErrorString). One thread at a
// time uses a session; the receivers poll it from their own thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace rtp {

enum RTPError : int {
    ERR_RTP_OK = 0,
    ERR_RTP_SESSION_ALREADY_CREATED = -1,
    ERR_RTP_SESSION_NOT_CREATED = -2,
    ERR_RTP_SOCKET_CREATE = -3,
    ERR_RTP_SOCKET_REUSE = -4,
    ERR_RTP_SOCKET_BIND_RTP = -5,
    ERR_RTP_SOCKET_BIND_RTCP = -6,
    ERR_RTP_PORT_INVALID = -7,
    ERR_RTP_MULTICAST_ADDRESS = -8,
    ERR_RTP_MULTICAST_JOIN = -9,
    ERR_RTP_MULTICAST_LEAVE = -10,
    ERR_RTP_RECEIVE = -11,
    ERR_RTP_SEND = -12,
    ERR_RTP_DESTINATION_EXISTS = -13,
    ERR_RTP_DESTINATION_MISSING = -14,
    ERR_RTP_SOCKET_BUFFER = -15,
};

/// The operator-readable text of an RTP error code.
const char* RTPGetErrorString(int code);

/// Session settings.
struct RTPSessionParams {
    /// Seconds per RTP timestamp unit of this side's own stream.
    double ownTimestampUnit = 1.0 / 48000.0;
    /// Seconds without packets after which a source is removed.
    double sourceTimeout = 30.0;
    /// Seconds between two receiver reports.
    double reportInterval = 5.0;
    /// Most sources the table holds; a full table makes room by dropping its
    /// longest-silent source.
    std::size_t maxSources = 64;
};

/// UDP/IPv4 settings. Addresses in host byte order; 0 = any.
struct RTPUDPv4TransmissionParams {
    std::uint16_t portBase = 5004;
    std::uint32_t bindAddress = 0;
    std::uint32_t multicastInterface = 0;
    std::uint8_t multicastTTL = 1;
    int rtpSendBuffer = 32768;
    int rtpReceiveBuffer = 32768;
    int rtcpSendBuffer = 32768;
    int rtcpReceiveBuffer = 32768;
};

/// One parsed RTP packet; the payload points into the session's receive buffer
/// and is valid during the callback only.
struct RTPPacket {
    std::uint8_t payloadType = 0;
    bool marker = false;
    std::uint16_t sequenceNumber = 0;
    /// Sequence number with the source's wrap count in the upper 16 bits.
    std::uint32_t extendedSequenceNumber = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    int csrcCount = 0;
    bool hasExtension = false;
    const std::uint8_t* payload = nullptr;
    std::size_t payloadLength = 0;
    std::uint32_t senderAddress = 0;
    std::uint16_t senderPort = 0;
};

/// What the session knows about a source.
struct RTPSourceData {
    std::uint32_t ssrc = 0;
    bool isOwn = false;
    bool sentBye = false;
    bool hasRtpAddress = false;
    std::uint32_t rtpAddress = 0;
    std::uint16_t rtpPort = 0;
    bool hasRtcpAddress = false;
    std::uint32_t rtcpAddress = 0;
    std::uint16_t rtcpPort = 0;
    std::uint32_t packetsReceived = 0;
    std::uint16_t maxSequence = 0;
    std::uint32_t cycles = 0;
    double lastHeard = 0.0;
};

/// Parses an RTP datagram of `length` bytes; false when it is not a valid
/// RTP packet (version, lengths, padding, RTCP type range).
bool parseRtpPacket(const std::uint8_t* data, std::size_t length, RTPPacket& packet);

/// The SSRCs of every BYE in an RTCP compound datagram (at most `max`);
/// returns how many; -1 when the datagram is malformed.
int parseRtcpBye(const std::uint8_t* data, std::size_t length, std::uint32_t* ssrcs, int max);

class RTPSession {
public:
    RTPSession();
    virtual ~RTPSession();
    RTPSession(const RTPSession&) = delete;
    RTPSession& operator=(const RTPSession&) = delete;

    /// Opens and binds both sockets; 0 or a negative error code.
    int Create(const RTPSessionParams& session, const RTPUDPv4TransmissionParams& transmission);
    /// Leaves every group and closes both sockets.
    void Destroy();
    bool IsActive() const { return rtpSocket_ >= 0; }

    /// Joins `group` (host byte order) on both sockets on the configured
    /// interface. The ports must be the session's.
    int JoinMulticastGroup(std::uint32_t group, std::uint16_t rtpPort, std::uint16_t rtcpPort);
    void LeaveAllMulticastGroups();

    int AddDestination(std::uint32_t address, std::uint16_t rtpPort, std::uint16_t rtcpPort);
    int DeleteDestination(std::uint32_t address, std::uint16_t rtpPort, std::uint16_t rtcpPort);
    std::size_t destinationCount() const { return destinations_.size(); }

    /// Reads every waiting datagram (non-blocking) and runs the callbacks;
    /// returns the number of RTP packets handed on, or a negative error code.
    int Poll();
    /// Datagrams on the RTP port that were not valid RTP packets.
    std::uint64_t invalidPackets() const { return invalidPackets_; }
    /// Packets of unknown sources that AcceptNewSource refused.
    std::uint64_t refusedPackets() const { return refusedPackets_; }
    /// BYEs naming a known source that came from another address or port.
    std::uint64_t ignoredByes() const { return ignoredByes_; }
    /// Datagrams the kernel dropped on either socket because its receive
    /// buffer was full. The kernel stamps its count on each datagram it
    /// queues, so a drop shows with the next datagram that gets through.
    std::uint64_t kernelDrops() const { return kernelDrops_[0] + kernelDrops_[1]; }
    /// Sources in the table now.
    std::size_t sourceCount() const { return sources_.size(); }
    /// The RTP socket's receive buffer as the kernel granted it, in bytes of
    /// payload (half of what the kernel books); 0 before Create.
    int rtpReceiveBufferBytes() const { return rtpReceiveBufferBytes_; }

    /// This side's own SSRC (never reported as a new source).
    std::uint32_t ownSsrc() const { return ownSsrc_; }

protected:
    virtual void OnNewSource(const RTPSourceData& source) {}
    virtual void OnRemoveSource(const RTPSourceData& source) {}
    virtual void OnBYEPacket(const RTPSourceData& source) {}
    virtual void OnValidatedRTPPacket(const RTPSourceData& source, const RTPPacket& packet) {}
    /// Asked for a valid packet whose SSRC the table does not hold, before the
    /// source is added; false drops the packet with no further work.
    virtual bool AcceptNewSource(const RTPPacket& packet) { return true; }

    /// Seconds on the steady clock (a test may replace it).
    virtual double now() const;

private:
    void handleRtp(std::size_t length, std::uint32_t address, std::uint16_t port);
    void handleRtcp(std::size_t length, std::uint32_t address, std::uint16_t port);
    void expireSources(double t);
    void dropLongestSilent();
    void receiveFrom(int fd, int which, int& delivered);
    void sendReports();
    int membership(int option, std::uint32_t group);

    int rtpSocket_ = -1;
    int rtcpSocket_ = -1;
    RTPSessionParams params_;
    RTPUDPv4TransmissionParams transmission_;
    std::vector<std::uint32_t> groups_;
    struct Destination {
        std::uint32_t address;
        std::uint16_t rtpPort;
        std::uint16_t rtcpPort;
    };
    std::vector<Destination> destinations_;
    std::unordered_map<std::uint32_t, RTPSourceData> sources_;
    std::uint32_t ownSsrc_ = 0;
    double lastReport_ = 0.0;
    double lastExpiry_ = 0.0;
    std::uint64_t invalidPackets_ = 0;
    std::uint64_t refusedPackets_ = 0;
    std::uint64_t ignoredByes_ = 0;
    /// The kernel's running drop count of each socket (RTP, RTCP).
    std::uint64_t kernelDrops_[2] = {};
    int rtpReceiveBufferBytes_ = 0;
    std::vector<std::uint8_t> buffer_;
};

} // namespace rtp
