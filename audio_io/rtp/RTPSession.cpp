/*
 * Receives RTP over two non-blocking UDP sockets, RTP on an even port and RTCP on the port after
 * it, and keeps a table of the sources heard. Create opens both sockets; joining a group and Poll
 * are refused before that, and Destroy leaves the groups and closes them. Poll does the running
 * work: it empties each socket into one shared buffer, hands datagrams to handleRtp or handleRtcp,
 * expires silent sources and sends reports when due. The On... hooks run inside Poll, while the
 * source table is in use. Nothing here takes a lock, so calls on one session must not overlap.
 */
#include "audio_io/rtp/RTPSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace rtp {

namespace {

// Above the largest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
constexpr std::size_t kReceiveBuffer = 65536;

// Reads byte by byte, so neither alignment nor the host's byte order matters. The caller must have
// checked that the bytes are there; be32 has the same rule.
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t be32(const std::uint8_t* p) {
    // The casts come before the shifts: a plain int shifted by 24 would run into its sign bit for
    // bytes from 0x80 up.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

bool isMulticast(std::uint32_t address) { return (address >> 28) == 0xE; }

/// The receive buffer in payload bytes as the kernel reports it (it books
/// twice what it grants); 0 when it cannot be read.
int receiveBufferOf(int fd) {
    int size = 0;
    socklen_t length = sizeof(size);
    return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size / 2 : 0;
}

/// Asks for `bytes` of receive buffer. The ordinary request is capped by the
/// system's limit (net.core.rmem_max); a privileged process may pass it.
/// False only when the buffer cannot be set or read at all: a smaller grant
/// is kept and shows in rtpReceiveBufferBytes().
bool setReceiveBuffer(int fd, int bytes) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0) {
        return false;
    }
    if (receiveBufferOf(fd) < bytes) {
        // The result is not looked at: an unprivileged process is refused here and keeps the
        // ordinary grant, and the read-back below decides.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes));
    }
    return receiveBufferOf(fd) > 0;
}

// Returns the descriptor or a negative error code, which Create tells apart by sign. `bindError`
// lets the caller name the socket that failed to bind. Addresses and port come in host order. Each
// failure after the socket exists closes it first.
int openSocket(std::uint32_t bindAddress, std::uint16_t port, int sendBuffer, int receiveBuffer,
               const RTPUDPv4TransmissionParams& t, int bindError) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return ERR_RTP_SOCKET_CREATE;
    }
    const int one = 1;
    const int zero = 0;
    // Address reuse before binding: receivers (and other programs) share the port.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        close(fd);
        return ERR_RTP_SOCKET_REUSE;
    }
    // Only the groups this socket joined, not every group of the host.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof(zero));
    const unsigned char ttl = t.multicastTTL;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    // With 0 the option stays unset and the system's routing picks the interface for outgoing
    // multicast.
    if (t.multicastInterface != 0) {
        in_addr iface{};
        iface.s_addr = htonl(t.multicastInterface);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof(iface));
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    if (!setReceiveBuffer(fd, receiveBuffer)) {
        close(fd);
        return ERR_RTP_SOCKET_BUFFER;
    }
    // The kernel's drop count arrives with every datagram.
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof(one));
    // Poll reads until the socket reports that it is empty; a blocking socket would hang it there.
    // The flags already set are kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Binding comes last, so buffer sizes and drop counting are in force before the first datagram
    // can arrive.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindAddress);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return bindError;
    }
    return fd;
}

} // namespace

// The texts are string literals: the caller neither frees them nor has to copy them. An unlisted
// code gets the default text, not null.
const char* RTPGetErrorString(int code) {
    switch (code) {
    case ERR_RTP_OK:
        return "No error";
    case ERR_RTP_SESSION_ALREADY_CREATED:
        return "The RTP session was already created";
    case ERR_RTP_SESSION_NOT_CREATED:
        return "The RTP session has not been created";
    case ERR_RTP_SOCKET_CREATE:
        return "Could not create a UDP socket";
    case ERR_RTP_SOCKET_REUSE:
        return "Could not make the UDP port reusable";
    case ERR_RTP_SOCKET_BIND_RTP:
        return "Could not bind the RTP socket";
    case ERR_RTP_SOCKET_BIND_RTCP:
        return "Could not bind the RTCP socket";
    case ERR_RTP_PORT_INVALID:
        return "The RTP port base must be an even number from 2 to 65534";
    case ERR_RTP_MULTICAST_ADDRESS:
        return "Not a multicast address";
    case ERR_RTP_MULTICAST_JOIN:
        return "Could not join the multicast group";
    case ERR_RTP_MULTICAST_LEAVE:
        return "Could not leave the multicast group";
    case ERR_RTP_RECEIVE:
        return "Error while receiving RTP data";
    case ERR_RTP_SEND:
        return "Error while sending RTCP data";
    case ERR_RTP_DESTINATION_EXISTS:
        return "The destination is already in the list";
    case ERR_RTP_DESTINATION_MISSING:
        return "The destination is not in the list";
    case ERR_RTP_SOCKET_BUFFER:
        return "Could not set the socket's receive buffer";
    default:
        return "Unknown RTP error";
    }
}

// The payload is not copied: `packet.payload` points into `data` and holds only as long as that
// buffer is left alone. On false some fields of `packet` may already be filled in. A payload of
// length zero is accepted.
bool parseRtpPacket(const std::uint8_t* data, std::size_t length, RTPPacket& packet) {
    // Twelve bytes cover the fixed header, so the field reads below need no further checks.
    if (length < 12 || (data[0] >> 6) != 2) {
        return false;
    }
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const int csrcCount = data[0] & 0x0F;
    packet.marker = (data[1] & 0x80) != 0;
    packet.payloadType = data[1] & 0x7F;
    // RTCP types 200 to 204 on the RTP port read as payload types 72 to 76.
    if (packet.payloadType >= 72 && packet.payloadType <= 76) {
        return false;
    }
    packet.sequenceNumber = be16(data + 2);
    packet.timestamp = be32(data + 4);
    packet.ssrc = be32(data + 8);
    packet.csrcCount = csrcCount;
    packet.hasExtension = extension;
    // Each contributing source takes 4 bytes after the fixed header: with two of them the offset
    // is 12 + 8 = 20.
    std::size_t offset = 12 + 4 * static_cast<std::size_t>(csrcCount);
    if (offset > length) {
        return false;
    }
    if (extension) {
        // The extension's own 4-byte header must be inside the packet before its length can be
        // read.
        if (offset + 4 > length) {
            return false;
        }
        // The length field counts 32-bit words without that header: a value of 3 skips 4 + 12 = 16
        // bytes.
        offset += 4 + 4 * static_cast<std::size_t>(be16(data + offset + 2));
        if (offset > length) {
            return false;
        }
    }
    std::size_t end = length;
    if (padding) {
        // The last byte counts the padding including itself, so 0 is invalid. It may not reach
        // back into the header: with 180 bytes, offset 12 and padding 8, the end is 172 and the
        // payload 160 bytes.
        const std::size_t pad = data[length - 1];
        if (pad == 0 || offset + pad > length) {
            return false;
        }
        end -= pad;
    }
    packet.payload = data + offset;
    packet.payloadLength = end - offset;
    return true;
}

// Walks the packets of an RTCP compound and collects the sources named in its BYEs. A malformed
// part anywhere gives -1, even after sources were written to `ssrcs`, so handleRtcp acts on none
// of them. Empty input gives 0.
int parseRtcpBye(const std::uint8_t* data, std::size_t length, std::uint32_t* ssrcs, int max) {
    std::size_t pos = 0;
    int count = 0;
    while (pos < length) {
        if (pos + 4 > length || (data[pos] >> 6) != 2) {
            return -1;
        }
        // The length field holds the size in 32-bit words minus one: 1 means 8 bytes. The size is
        // therefore at least 4, and the walk moves on with each round.
        const std::size_t size = (static_cast<std::size_t>(be16(data + pos + 2)) + 1) * 4;
        if (pos + size > length) {
            return -1;
        }
        if (data[pos + 1] == 203) {
            const int sources = data[pos] & 0x1F;
            // The source count comes from the packet and must fit its size: two sources need 4 + 8
            // = 12 bytes.
            if (4 + 4 * static_cast<std::size_t>(sources) > size) {
                return -1;
            }
            for (int i = 0; i < sources; ++i) {
                // Sources beyond `max` are counted but not stored; the return value is cut to what
                // was stored.
                if (count < max) {
                    ssrcs[count] = be32(data + pos + 4 + 4 * i);
                }
                ++count;
            }
        }
        pos += size;
    }
    return std::min(count, max);
}

RTPSession::RTPSession() : buffer_(kReceiveBuffer) {
    std::random_device random;
    // Chosen once per object, so it stays the same when the session is destroyed and created
    // again.
    ownSsrc_ = random();
}

RTPSession::~RTPSession() { Destroy(); }

// Steady seconds: a change of the calendar clock neither expires sources nor shifts reports. The
// values mean something only against each other.
double RTPSession::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RTPSession::Create(const RTPSessionParams& session,
                       const RTPUDPv4TransmissionParams& transmission) {
    if (IsActive()) {
        return ERR_RTP_SESSION_ALREADY_CREATED;
    }
    // The port must be even because RTCP takes the next one; 65534 is the last that leaves room
    // for it.
    if (transmission.portBase < 2 || transmission.portBase > 65534 ||
        (transmission.portBase & 1) != 0) {
        return ERR_RTP_PORT_INVALID;
    }
    params_ = session;
    transmission_ = transmission;
    const int rtp = openSocket(transmission.bindAddress, transmission.portBase,
                               transmission.rtpSendBuffer, transmission.rtpReceiveBuffer,
                               transmission, ERR_RTP_SOCKET_BIND_RTP);
    if (rtp < 0) {
        return rtp;
    }
    const int rtcp = openSocket(transmission.bindAddress, transmission.portBase + 1,
                                transmission.rtcpSendBuffer, transmission.rtcpReceiveBuffer,
                                transmission, ERR_RTP_SOCKET_BIND_RTCP);
    if (rtcp < 0) {
        // The descriptors are stored only once both sockets are open, so a failure here must close
        // the first one itself.
        close(rtp);
        return rtcp;
    }
    rtpSocket_ = rtp;
    rtcpSocket_ = rtcp;
    rtpReceiveBufferBytes_ = receiveBufferOf(rtp);
    sources_.clear();
    sources_.reserve(params_.maxSources + 1);
    // The kernel counts drops per socket, so new sockets start from zero.
    kernelDrops_[0] = kernelDrops_[1] = 0;
    // The first report therefore waits a full report interval after Create.
    lastReport_ = now();
    lastExpiry_ = lastReport_;
    return ERR_RTP_OK;
}

void RTPSession::Destroy() {
    if (!IsActive()) {
        return;
    }
    // Must come before the closes, as leaving a group needs the open descriptors. The sources are
    // then cleared without calling OnRemoveSource, and destinations have to be added again.
    LeaveAllMulticastGroups();
    close(rtpSocket_);
    close(rtcpSocket_);
    rtpSocket_ = rtcpSocket_ = -1;
    sources_.clear();
    destinations_.clear();
}

int RTPSession::membership(int option, std::uint32_t group) {
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_address.s_addr = htonl(transmission_.multicastInterface);
    // With index 0 the kernel goes by the interface address given above.
    request.imr_ifindex = 0;
    for (int fd : {rtpSocket_, rtcpSocket_}) {
        if (setsockopt(fd, IPPROTO_IP, option, &request, sizeof(request)) != 0) {
            return option == IP_ADD_MEMBERSHIP ? ERR_RTP_MULTICAST_JOIN : ERR_RTP_MULTICAST_LEAVE;
        }
    }
    return ERR_RTP_OK;
}

int RTPSession::JoinMulticastGroup(std::uint32_t group, std::uint16_t rtpPort,
                                   std::uint16_t rtcpPort) {
    if (!IsActive()) {
        return ERR_RTP_SESSION_NOT_CREATED;
    }
    if (!isMulticast(group)) {
        return ERR_RTP_MULTICAST_ADDRESS;
    }
    // The sockets are bound already, so a group can only be joined on the ports given to Create.
    if (rtpPort != transmission_.portBase || rtcpPort != transmission_.portBase + 1) {
        return ERR_RTP_PORT_INVALID;
    }
    // Joining twice counts as success; the kernel would refuse the second request on the same
    // socket.
    if (std::find(groups_.begin(), groups_.end(), group) != groups_.end()) {
        return ERR_RTP_OK;
    }
    const int result = membership(IP_ADD_MEMBERSHIP, group);
    if (result == ERR_RTP_OK) {
        groups_.push_back(group);
    }
    return result;
}

void RTPSession::LeaveAllMulticastGroups() {
    if (!IsActive()) {
        // Without sockets there is no membership left to drop, only the list to empty.
        groups_.clear();
        return;
    }
    for (std::uint32_t group : groups_) {
        // The result is ignored, so one group that fails does not keep the others from being left.
        membership(IP_DROP_MEMBERSHIP, group);
    }
    groups_.clear();
}

int RTPSession::AddDestination(std::uint32_t address, std::uint16_t rtpPort,
                               std::uint16_t rtcpPort) {
    // Address and both ports together identify a destination: the same address with other ports is
    // a second entry. sendReports uses only the RTCP port.
    for (const Destination& d : destinations_) {
        if (d.address == address && d.rtpPort == rtpPort && d.rtcpPort == rtcpPort) {
            return ERR_RTP_DESTINATION_EXISTS;
        }
    }
    destinations_.push_back({address, rtpPort, rtcpPort});
    return ERR_RTP_OK;
}

int RTPSession::DeleteDestination(std::uint32_t address, std::uint16_t rtpPort,
                                  std::uint16_t rtcpPort) {
    for (auto it = destinations_.begin(); it != destinations_.end(); ++it) {
        if (it->address == address && it->rtpPort == rtpPort && it->rtcpPort == rtcpPort) {
            // AddDestination refuses duplicates, so one match is enough; returning at once also
            // avoids using the iterator that erase invalidated.
            destinations_.erase(it);
            return ERR_RTP_OK;
        }
    }
    return ERR_RTP_DESTINATION_MISSING;
}

// Returns the number of RTP packets that were neither invalid nor refused, or an error code. A
// receive error returns at once, before expiry and reports.
int RTPSession::Poll() {
    if (!IsActive()) {
        return ERR_RTP_SESSION_NOT_CREATED;
    }
    int delivered = 0;
    // RTP is emptied before RTCP, so audio queued ahead of a BYE is handled while its source still
    // exists.
    const int sockets[2] = {rtpSocket_, rtcpSocket_};
    for (int which = 0; which < 2; ++which) {
        for (;;) {
            sockaddr_in from{};
            iovec data{buffer_.data(), buffer_.size()};
            // Aligned for the header laid over it, with room for just the 32-bit drop count.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
            // Set up anew for each datagram, because recvmsg overwrites the name and control
            // lengths with what it received.
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof(from);
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            const ssize_t n = recvmsg(sockets[which], &message, 0);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    // An interrupted call is treated like an empty queue: what is left waits for
                    // the next Poll.
                    break;
                }
                return ERR_RTP_RECEIVE;
            }
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t dropped = 0;
                    std::memcpy(&dropped, CMSG_DATA(c), sizeof(dropped));
                    // The kernel sends a running total for the socket, so it is assigned, not
                    // added.
                    kernelDrops_[which] = dropped;
                }
            }
            const std::uint32_t address = ntohl(from.sin_addr.s_addr);
            const std::uint16_t port = ntohs(from.sin_port);
            if (which == 0) {
                // handleRtp returns nothing; whether it turned the packet away shows in these
                // counters.
                const std::uint64_t before = invalidPackets_ + refusedPackets_;
                handleRtp(static_cast<std::size_t>(n), address, port);
                delivered += invalidPackets_ + refusedPackets_ == before ? 1 : 0;
            } else {
                handleRtcp(static_cast<std::size_t>(n), address, port);
            }
        }
    }
    // The table is bounded, but walking it on every read would still cost a
    // flood its size per packet.
    const double t = now();
    if (t - lastExpiry_ >= 0.25 || t < lastExpiry_) {
        lastExpiry_ = t;
        expireSources(t);
    }
    sendReports();
    return delivered;
}

void RTPSession::handleRtp(std::size_t length, std::uint32_t address, std::uint16_t port) {
    RTPPacket packet;
    if (!parseRtpPacket(buffer_.data(), length, packet)) {
        ++invalidPackets_;
        return;
    }
    // Our own packets can come back through multicast and must not become a source.
    if (packet.ssrc == ownSsrc_) {
        return;
    }
    packet.senderAddress = address;
    packet.senderPort = port;
    const double t = now();
    auto it = sources_.find(packet.ssrc);
    if (it == sources_.end()) {
        // Asked before room is made, so a refused source cannot push out an existing one.
        if (!AcceptNewSource(packet)) {
            ++refusedPackets_;
            return;
        }
        // Making room before the insert keeps the table within its limit; a limit of 0 is treated
        // as 1.
        if (sources_.size() >= std::max<std::size_t>(params_.maxSources, 1)) {
            dropLongestSilent();
        }
        RTPSourceData source;
        source.ssrc = packet.ssrc;
        source.hasRtpAddress = true;
        source.rtpAddress = address;
        source.rtpPort = port;
        // Starting at this packet's own number makes the step computed below 0, so the first
        // packet never counts as a wrap.
        source.maxSequence = packet.sequenceNumber;
        source.lastHeard = t;
        it = sources_.emplace(packet.ssrc, source).first;
        OnNewSource(it->second);
        // The hook may have changed the table, so the source is looked up again instead of reusing
        // the iterator.
        it = sources_.find(packet.ssrc);
        if (it == sources_.end()) {
            return;
        }
    }
    RTPSourceData& source = it->second;
    // The first RTP address sticks: later packets with the same SSRC from elsewhere do not replace
    // it.
    if (!source.hasRtpAddress) {
        source.hasRtpAddress = true;
        source.rtpAddress = address;
        source.rtpPort = port;
    }
    // Extended sequence number: a step forward that passes 65535 is a wrap; a
    // step back of less than half the number space is a late packet.
    const std::uint16_t seq = packet.sequenceNumber;
    // The 16-bit difference survives the wrap: from 65534 to 2 it is 4, a step forward. Since 2 is
    // below 65534, the cycles grow by 65536 and the extended number becomes 65538.
    const std::uint16_t ahead = static_cast<std::uint16_t>(seq - source.maxSequence);
    std::uint32_t cycles = source.cycles;
    if (ahead < 0x8000) {
        if (seq < source.maxSequence) {
            source.cycles += 0x10000;
            cycles = source.cycles;
        }
        source.maxSequence = seq;
    } else if (seq > source.maxSequence && cycles >= 0x10000) {
        // A late packet from before the wrap: with the maximum at 2 and one cycle counted, number
        // 65535 extends to 65535, not 131071. Only the local copy is lowered; the source keeps its
        // cycle.
        cycles -= 0x10000;
    }
    packet.extendedSequenceNumber = cycles + seq;
    source.lastHeard = t;
    ++source.packetsReceived;
    OnValidatedRTPPacket(source, packet);
}

void RTPSession::handleRtcp(std::size_t length, std::uint32_t address, std::uint16_t port) {
    const std::uint8_t* data = buffer_.data();
    // Sources enter the table from their RTP packets: RTCP naming a source
    // counts only from the address and port that source sends its RTCP from
    // (once known; before that the port of its RTP or the one after it), so
    // nobody else, not even another program on the sender's machine, can end
    // it or point its reports elsewhere.
    const auto fromSource = [address, port](const RTPSourceData& s) {
        // Once known, the RTCP address and port must both match. Before that, a source sending RTP
        // from port 5004 may send RTCP from 5004 or 5005, and the first one accepted is kept.
        if (s.hasRtcpAddress) {
            return s.rtcpAddress == address && s.rtcpPort == port;
        }
        return s.hasRtpAddress && s.rtpAddress == address &&
               (port == s.rtpPort || port == static_cast<std::uint16_t>(s.rtpPort + 1));
    };
    // Eight bytes hold the RTCP header and the sender's SSRC behind it.
    if (length >= 8 && (data[0] >> 6) == 2) {
        const std::uint32_t ssrc = be32(data + 4);
        auto it = sources_.find(ssrc);
        if (it != sources_.end() && fromSource(it->second)) {
            it->second.hasRtcpAddress = true;
            it->second.rtcpAddress = address;
            it->second.rtcpPort = port;
            it->second.lastHeard = now();
        }
    }
    // 31 is the most one BYE can name, as its count has five bits; a compound naming more is cut
    // to the first 31.
    std::uint32_t byes[31];
    const int n = parseRtcpBye(data, length, byes, 31);
    for (int i = 0; i < n; ++i) {
        // Looked up by number each time: a source named twice is gone at its second turn and
        // skipped.
        auto it = sources_.find(byes[i]);
        if (it == sources_.end() || it->second.isOwn) {
            continue;
        }
        if (!fromSource(it->second)) {
            ++ignoredByes_;
            continue;
        }
        it->second.sentBye = true;
        OnBYEPacket(it->second);
        // Erased by key, not by iterator, because the hook ran in between. OnRemoveSource is not
        // called for a source that said goodbye.
        sources_.erase(byes[i]);
    }
}

// Looks through the whole table for the source with the earliest `lastHeard`, passing over our own
// entry. If there is no other, nothing is dropped.
void RTPSession::dropLongestSilent() {
    auto oldest = sources_.end();
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
        if (!it->second.isOwn && (oldest == sources_.end() || it->second.lastHeard < oldest->second.lastHeard)) {
            oldest = it;
        }
    }
    if (oldest == sources_.end()) {
        return;
    }
    // Copied and erased before the hook, which then sees a table without the source.
    const RTPSourceData gone = oldest->second;
    sources_.erase(oldest);
    OnRemoveSource(gone);
}

void RTPSession::expireSources(double t) {
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (t - it->second.lastHeard > params_.sourceTimeout) {
            const RTPSourceData gone = it->second;
            it = sources_.erase(it);
            // This hook runs in the middle of the walk, with `it` already on the next entry, so it
            // must not remove sources itself. Our own entry and sources that sent a BYE go without
            // notice.
            if (!gone.isOwn && !gone.sentBye) {
                OnRemoveSource(gone);
            }
        } else {
            ++it;
        }
    }
}

void RTPSession::sendReports() {
    const double t = now();
    // Without destinations `lastReport_` stays as it was, so a destination added after a long
    // pause gets its report at the next Poll.
    if (destinations_.empty() || t - lastReport_ < params_.reportInterval) {
        return;
    }
    lastReport_ = t;
    // An empty receiver report and a source description with our name.
    std::uint8_t packet[64] = {};
    // Version 2 with no report blocks, type 201 (receiver report), length field 1 for two words,
    // which is 8 bytes.
    packet[0] = 0x80;
    packet[1] = 201;
    packet[3] = 1;
    put32(packet + 4, ownSsrc_);
    const char cname[] = "lumivox";
    const std::size_t nameLength = sizeof(cname) - 1;
    std::uint8_t* sdes = packet + 8;
    // Header 4, SSRC 4, item header 2, the 7 letters and an end mark make 18, rounded up to 20;
    // the length field is then 20 / 4 - 1 = 4. The end mark and filling are zeros already in
    // `packet`. Its 64 bytes hold a name of up to 45 characters.
    std::size_t sdesLength = 4 + 4 + 2 + nameLength + 1;
    sdesLength = (sdesLength + 3) / 4 * 4;
    sdes[0] = 0x81;
    sdes[1] = 202;
    sdes[3] = static_cast<std::uint8_t>(sdesLength / 4 - 1);
    put32(sdes + 4, ownSsrc_);
    // Item type 1 is the canonical name (CNAME).
    sdes[8] = 1;
    sdes[9] = static_cast<std::uint8_t>(nameLength);
    std::memcpy(sdes + 10, cname, nameLength);
    const std::size_t total = 8 + sdesLength;
    for (const Destination& d : destinations_) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(d.rtcpPort);
        to.sin_addr.s_addr = htonl(d.address);
        // Goes out through the RTCP socket, so receivers see our RTCP port as its origin. A failed
        // send is not repeated; the next report follows after the interval.
        sendto(rtcpSocket_, packet, total, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
}

} // namespace rtp
