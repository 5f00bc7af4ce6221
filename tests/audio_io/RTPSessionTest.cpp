// The RTP layer: header parsing within the received length, RTCP BYE, and a
// session on 127.0.0.1 with its source callbacks.

#include "audio_io/rtp/RTPSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace rtp;

namespace {

// Builds a packet in wire order: fixed header of 12 bytes, CSRC list, extension, payload, padding.
// An extensionWords of -1 means no extension, while 0 would add an extension header with nothing
// behind it. The counts go in unchecked: csrc must stay within 0 to 15, or it spills into the flag
// bits set beside it, and the other two must fit one byte.
std::vector<std::uint8_t> rtpPacket(std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc,
                                    std::vector<std::uint8_t> payload, int csrc = 0,
                                    int extensionWords = -1, int padding = 0) {
    // The top two bits of 0x80 are version 2. The second byte is payload type 96 with the marker
    // bit clear.
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(0x80 | csrc), 96,
                                   static_cast<std::uint8_t>(seq >> 8),
                                   static_cast<std::uint8_t>(seq)};
    // Timestamp and SSRC go out in network order, highest byte first.
    for (std::uint32_t v : {ts, ssrc}) {
        for (int s = 24; s >= 0; s -= 8) {
            p.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    // The filler bytes here and in the extension differ from the payload, so a parser that skips
    // too few bytes is caught by the check on the first payload byte.
    for (int i = 0; i < 4 * csrc; ++i) {
        p.push_back(0xCC);
    }
    if (extensionWords >= 0) {
        p[0] |= 0x10;
        // The length field counts 32-bit words without this four-byte header, so 3 words add 4 +
        // 12 = 16 bytes to the packet.
        p.insert(p.end(), {0xBE, 0xDE, 0, static_cast<std::uint8_t>(extensionWords)});
        p.insert(p.end(), 4 * extensionWords, 0xEE);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    if (padding > 0) {
        p[0] |= 0x20;
        // The last padding byte counts itself: a padding of 4 appends 0, 0, 0, 4.
        p.insert(p.end(), padding - 1, 0);
        p.push_back(static_cast<std::uint8_t>(padding));
    }
    return p;
}

std::vector<std::uint8_t> bye(std::vector<std::uint32_t> ssrcs) {
    // An empty receiver report first, as a compound packet starts.
    std::vector<std::uint8_t> p = {0x80, 201, 0, 1, 0, 0, 0, 1};
    // The low five bits hold the number of sources, which limits a BYE to 31 of them.
    p.push_back(static_cast<std::uint8_t>(0x80 | ssrcs.size()));
    p.push_back(203);
    p.push_back(0);
    // RTCP gives a length in 32-bit words minus one. The header is one word and each source
    // another, so the field equals the number of sources: two sources take 12 bytes and give 2.
    p.push_back(static_cast<std::uint8_t>(ssrcs.size()));
    for (std::uint32_t v : ssrcs) {
        for (int s = 24; s >= 0; s -= 8) {
            p.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    return p;
}

} // namespace

TEST(RTPSession, ParsesHeadersOnlyWithinTheReceivedLength) {
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6};
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool valid;
        std::size_t payloadLength;
    };
    // Takes its vector by value, so each row shortens a copy of its own.
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    std::vector<std::uint8_t> version1 = rtpPacket(1, 2, 3, payload);
    // 0x40 puts 1 in the two version bits and clears the other bits, so the version is the only
    // thing wrong with the packet.
    version1[0] = 0x40;
    std::vector<std::uint8_t> rtcpType = rtpPacket(1, 2, 3, payload);
    // RTCP types take up the whole second byte. Read as RTP, 0xC8 would be the marker bit with
    // payload type 72, so the parser has to look at the byte as a whole to tell them apart.
    rtcpType[1] = 0xC8; // 200 with the marker bit
    // Padding counts itself, so 0 is impossible. The packet below claims 200 bytes of padding
    // although it is just 12 + 6 + 2 = 20 bytes long.
    std::vector<std::uint8_t> zeroPad = rtpPacket(1, 2, 3, payload, 0, -1, 2);
    zeroPad.back() = 0;
    std::vector<std::uint8_t> hugePad = rtpPacket(1, 2, 3, payload, 0, -1, 2);
    hugePad.back() = 200;
    // Each cut falls inside a different part: 11 is one short of the fixed header, 20 is inside a
    // CSRC list that ends at 24, 14 is inside the extension header that ends at 16, and 20 is
    // inside extension data that ends at 24.
    const Row rows[] = {
        {"plain", rtpPacket(1, 2, 3, payload), true, 6},
        {"two CSRCs", rtpPacket(1, 2, 3, payload, 2), true, 6},
        {"extension", rtpPacket(1, 2, 3, payload, 1, 3), true, 6},
        {"padding", rtpPacket(1, 2, 3, payload, 0, -1, 4), true, 6},
        {"empty payload", rtpPacket(1, 2, 3, {}), true, 0},
        {"header cut", cut(rtpPacket(1, 2, 3, payload), 11), false, 0},
        {"CSRC list cut", cut(rtpPacket(1, 2, 3, payload, 3), 20), false, 0},
        {"extension header cut", cut(rtpPacket(1, 2, 3, {}, 0, 2), 14), false, 0},
        {"extension cut", cut(rtpPacket(1, 2, 3, {}, 0, 2), 20), false, 0},
        {"version 1", version1, false, 0},
        {"RTCP on the RTP port", rtcpType, false, 0},
        {"padding count 0", zeroPad, false, 0},
        {"padding longer than the packet", hugePad, false, 0},
    };
    for (const Row& row : rows) {
        RTPPacket p;
        EXPECT_EQ(parseRtpPacket(row.bytes.data(), row.bytes.size(), p), row.valid) << row.what;
        // The fields are compared just for accepted packets; a refused one makes no promise about
        // what `p` holds.
        if (row.valid) {
            EXPECT_EQ(p.payloadLength, row.payloadLength) << row.what;
            EXPECT_EQ(p.sequenceNumber, 1);
            EXPECT_EQ(p.timestamp, 2u);
            EXPECT_EQ(p.ssrc, 3u);
            if (row.payloadLength > 0) {
                EXPECT_EQ(p.payload[0], 1) << row.what;
            }
        }
    }

    std::uint32_t ssrcs[4];
    // 20 bytes in all: the report takes 8, the BYE header 4 and the two sources 8.
    const std::vector<std::uint8_t> good = bye({7, 9});
    EXPECT_EQ(parseRtcpBye(good.data(), good.size(), ssrcs, 4), 2);
    EXPECT_EQ(ssrcs[1], 9u);
    for (std::size_t n = 1; n < good.size(); ++n) {
        // Cut right after the report: a valid compound without a BYE.
        EXPECT_EQ(parseRtcpBye(good.data(), n, ssrcs, 4), n == 8 ? 0 : -1) << "cut at " << n;
    }
    std::vector<std::uint8_t> lying = good;
    // Byte 8 is the first byte of the BYE, right behind the report, and its low five bits are the
    // source count. The length field still says two.
    lying[8] = 0x80 | 5; // five sources in a packet that holds two
    EXPECT_EQ(parseRtcpBye(lying.data(), lying.size(), ssrcs, 4), -1);
}

namespace {

// Writes down each callback in the order it comes, so a test can compare whole vectors. Nothing
// here is locked: the tests call Poll and read the vectors on the same thread. Time can be taken
// over by setting `clock` and `fakeClock`.
class RecordingSession : public RTPSession {
public:
    std::vector<std::uint32_t> added, removed, byes;
    std::vector<std::uint32_t> sequences;
    double clock = 0.0;
    bool fakeClock = false;
    // Names the base class, so it returns real time even while fakeClock is set.
    double realNow() const { return RTPSession::now(); }

protected:
    void OnNewSource(const RTPSourceData& s) override { added.push_back(s.ssrc); }
    void OnRemoveSource(const RTPSourceData& s) override { removed.push_back(s.ssrc); }
    void OnBYEPacket(const RTPSourceData& s) override { byes.push_back(s.ssrc); }
    void OnValidatedRTPPacket(const RTPSourceData&, const RTPPacket& p) override {
        // Stores the extended number, which includes the wraps counted so far, and not the 16 bits
        // from the packet.
        sequences.push_back(p.extendedSequenceNumber);
    }
    // With fakeClock set, time stands still until a test writes `clock`, however long the polling
    // really takes.
    double now() const override { return fakeClock ? clock : RTPSession::now(); }
};

// The port is given in host order. A socket that was never bound gets its port from the kernel at
// the first send and keeps it, so everything sent through one `fd` comes from the same address and
// port.
void sendTo(int fd, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

/// Polls until `done` or 2 s.
template <typename F> void pollUntil(RecordingSession& s, F done) {
    // 400 rounds of 5 ms make the 2 s. The condition is tested before each Poll, so nothing is
    // polled once it holds. Running out of time is not reported here; the checks after the call
    // have to notice it.
    for (int i = 0; i < 400 && !done(); ++i) {
        s.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST(RTPSession, UnicastSourcesComeGoAndWrap) {
    RecordingSession session;
    RTPUDPv4TransmissionParams t;
    // Doubling keeps the RTP port even, and RTCP takes the next one up. The process id spreads
    // test processes over 30000 to 39998, so that runs side by side seldom meet.
    t.portBase = static_cast<std::uint16_t>(30000 + 2 * (getpid() % 5000));
    RTPSessionParams params;
    params.sourceTimeout = 1.0;
    ASSERT_EQ(session.Create(params, t), 0);
    EXPECT_EQ(session.Create(params, t), ERR_RTP_SESSION_ALREADY_CREATED);
    RTPUDPv4TransmissionParams odd = t;
    odd.portBase = 5005;
    RecordingSession other;
    EXPECT_EQ(other.Create(params, odd), ERR_RTP_PORT_INVALID);
    EXPECT_EQ(session.JoinMulticastGroup(0x7F000001u, t.portBase, t.portBase + 1),
              ERR_RTP_MULTICAST_ADDRESS);

    // One socket serves the whole test, so the BYE for source 42 comes from the port its RTP came
    // from. From another socket it would be ignored, as ByeEndsASourceOnlyFromItsOwnAddressAndPort
    // shows.
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    // 65533 comes late, after the wrap: it belongs to the cycle before it.
    for (std::uint16_t seq : {65534, 65535, 0, 1, 65533}) {
        sendTo(sender, t.portBase, rtpPacket(seq, 0, 42, {0, 0, 0}));
    }
    sendTo(sender, t.portBase, {1, 2, 3}); // not RTP: counted, nothing else
    pollUntil(session, [&] { return session.sequences.size() >= 5; });
    ASSERT_EQ(session.added, std::vector<std::uint32_t>{42});
    // After 65535 the 0 counts as 65536 and the 1 as 65537. The late 65533 must not become 65533 +
    // 65536 = 131069.
    EXPECT_EQ(session.sequences,
              (std::vector<std::uint32_t>{65534, 65535, 65536, 65537, 65533}));
    // The bad datagram was sent last and may still be waiting when the fifth good one has been
    // delivered, so it gets a wait of its own.
    pollUntil(session, [&] { return session.invalidPackets() >= 1; });
    EXPECT_EQ(session.invalidPackets(), 1u);
    ASSERT_EQ(session.AddDestination(0x7F000001u, 1000, 1001), 0);
    EXPECT_EQ(session.AddDestination(0x7F000001u, 1000, 1001), ERR_RTP_DESTINATION_EXISTS);

    // BYE on the RTCP port ends the source.
    sendTo(sender, t.portBase + 1, bye({42}));
    pollUntil(session, [&] { return !session.byes.empty(); });
    EXPECT_EQ(session.byes, std::vector<std::uint32_t>{42});
    EXPECT_TRUE(session.removed.empty()) << "a source that said BYE is not also removed";

    // A source that falls silent is removed after the time-out.
    sendTo(sender, t.portBase, rtpPacket(5, 0, 77, {0, 0, 0}));
    pollUntil(session, [&] { return session.added.size() >= 2; });
    // Source 77 arrived under the real clock, so the fake time is counted on from there; 5 s is
    // well past the time-out of 1 s.
    session.clock = session.realNow() + 5.0;
    session.fakeClock = true;
    session.Poll();
    // Source 42 does not turn up here either, long after its BYE.
    EXPECT_EQ(session.removed, std::vector<std::uint32_t>{77});
    close(sender);
}

namespace {

/// Opens a sender socket bound to `address` (any port).
int senderOn(std::uint32_t address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    // The port stays 0 from the initialisation above, which lets the kernel pick a free one. Two
    // senders on the same address therefore differ in their port.
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(address);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    return fd;
}

// Gives even ports from 20000 to 27998, below the range of the first session test. Neighbouring
// process ids lie 7 steps apart, so the offsets 1 to 7 of one process do not run into those of the
// next, except where the remainder wraps.
std::uint16_t testPortBase(int offset) {
    return static_cast<std::uint16_t>(20000 + 2 * ((getpid() * 7 + offset) % 4000));
}

/// A session that lets in only the sources of `allowed` (all when empty).
class GatedSession : public RecordingSession {
public:
    std::vector<std::uint32_t> allowed;

protected:
    // Returning false makes the packet count as refused: no OnNewSource follows and the source
    // takes no place in the table.
    bool AcceptNewSource(const RTPPacket& p) override {
        return allowed.empty() || std::find(allowed.begin(), allowed.end(), p.ssrc) != allowed.end();
    }
};

} // namespace

TEST(RTPSession, SourceTableStaysBoundedUnderAFloodOfNewSources) {
    struct Row {
        const char* what;
        std::vector<std::uint32_t> allowed;
        std::size_t maxSources;
        std::size_t tableAfter;
        std::uint64_t refused;
        std::vector<std::uint32_t> delivered;
    };
    // 300 packets, each of a new source, then source 42 again.
    const Row rows[] = {
        {"refused before any per-source work", {42}, 64, 1, 300, {1, 2}},
        {"a full table drops its longest-silent source", {}, 8, 8, 0, {}},
    };
    for (const Row& row : rows) {
        GatedSession session;
        session.allowed = row.allowed;
        RTPUDPv4TransmissionParams t;
        // Each row has its own port, so datagrams left over from one session cannot reach the
        // next.
        t.portBase = testPortBase(row.maxSources == 8 ? 1 : 2);
        // All 302 datagrams are sent before the first Poll, so they have to fit in the receive
        // buffer together. Any loss would keep the wait below from reaching its count.
        t.rtpReceiveBuffer = 1 << 20;
        RTPSessionParams params;
        params.maxSources = row.maxSources;
        ASSERT_EQ(session.Create(params, t), 0) << row.what;
        const int sender = senderOn(INADDR_LOOPBACK);
        sendTo(sender, t.portBase, rtpPacket(1, 0, 42, {0}));
        for (std::uint32_t ssrc = 1000; ssrc < 1300; ++ssrc) {
            sendTo(sender, t.portBase, rtpPacket(7, 0, ssrc, {0}));
        }
        sendTo(sender, t.portBase, rtpPacket(2, 0, 42, {0}));
        pollUntil(session, [&] {
            // Each packet is either refused or delivered, so the sum is 1 + 300 + 1 = 302 in both
            // rows: 300 + 2 with the gate, 0 + 302 without it.
            return session.refusedPackets() + session.sequences.size() >= 302;
        });
        EXPECT_EQ(session.sourceCount(), row.tableAfter) << row.what;
        EXPECT_EQ(session.refusedPackets(), row.refused) << row.what;
        if (row.allowed.empty()) {
            // Source 42 was dropped for the flood and came back as a new source.
            EXPECT_EQ(session.removed.size(), 300u - row.maxSources + 2) << row.what;
            // 300 flooding sources plus source 42 twice make 302. Eight are still in the table at
            // the end, so 302 - 8 = 294 were removed, which is the 300 - 8 + 2 of the line before.
            EXPECT_EQ(session.added.size(), 302u) << row.what;
        } else {
            // Source 42 keeps its place through the flood: it is added once, and its second packet
            // continues the first.
            EXPECT_EQ(session.added, std::vector<std::uint32_t>{42}) << row.what;
            EXPECT_EQ(session.sequences, row.delivered) << row.what;
        }
        close(sender);
    }
}

TEST(RTPSession, ByeEndsASourceOnlyFromItsOwnAddressAndPort) {
    RecordingSession session;
    RTPUDPv4TransmissionParams t;
    t.portBase = testPortBase(3);
    ASSERT_EQ(session.Create(RTPSessionParams{}, t), 0);
    const int source = senderOn(INADDR_LOOPBACK);
    const int stranger = senderOn(0x7F000002u); // 127.0.0.2
    const int neighbour = senderOn(INADDR_LOOPBACK); // the sender's machine, another port
    sendTo(source, t.portBase, rtpPacket(1, 0, 42, {0}));
    // RTP and RTCP arrive on separate sockets, with no order between them. The source has to be
    // known before the first BYE is sent, or there would be nothing for the BYE to be checked
    // against.
    pollUntil(session, [&] { return !session.sequences.empty(); });
    ASSERT_EQ(session.added, std::vector<std::uint32_t>{42});

    sendTo(stranger, t.portBase + 1, bye({42}));
    // Waiting for each BYE in turn shows that both were looked at and turned down, not that they
    // were still on their way.
    pollUntil(session, [&] { return session.ignoredByes() >= 1; });
    sendTo(neighbour, t.portBase + 1, bye({42}));
    pollUntil(session, [&] { return session.ignoredByes() >= 2; });
    EXPECT_EQ(session.ignoredByes(), 2u);
    EXPECT_TRUE(session.byes.empty()) << "a BYE from another address or port ends nothing";
    EXPECT_EQ(session.sourceCount(), 1u);

    // The source has sent no RTCP report, so this BYE is matched with the address and port of its
    // RTP packets.
    sendTo(source, t.portBase + 1, bye({42}));
    pollUntil(session, [&] { return !session.byes.empty(); });
    EXPECT_EQ(session.byes, std::vector<std::uint32_t>{42});
    EXPECT_EQ(session.sourceCount(), 0u);
    close(source);
    close(stranger);
    close(neighbour);
}

TEST(RTPSession, ReceiveBufferIsGrantedOrReportedAndKernelDropsAreCounted) {
    RecordingSession large;
    RTPUDPv4TransmissionParams t;
    t.portBase = testPortBase(4);
    t.rtpReceiveBuffer = 8 << 20; // above the usual system limit
    ASSERT_EQ(large.Create(RTPSessionParams{}, t), 0);
    if (geteuid() == 0) {
        EXPECT_GE(large.rtpReceiveBufferBytes(), 8 << 20) << "a privileged process passes the limit";
    } else {
        // Without privileges the size depends on the system's limit, so the test asks just that
        // some size is reported.
        EXPECT_GT(large.rtpReceiveBufferBytes(), 0);
    }
    // The next session uses the same port, which has to be free again first.
    large.Destroy();

    // A small buffer that nobody reads overflows; the kernel's count reaches the session.
    RecordingSession small;
    t.rtpReceiveBuffer = 4096;
    ASSERT_EQ(small.Create(RTPSessionParams{}, t), 0);
    // The kernel may grant more than the 4096 bytes asked for, so this checks that the buffer is
    // small and not its exact size.
    EXPECT_LT(small.rtpReceiveBufferBytes(), 64 << 10);
    const int sender = senderOn(INADDR_LOOPBACK);
    // Nothing polls during this loop, so the datagrams pile up until the buffer is full and the
    // kernel drops the rest.
    for (int i = 0; i < 2000; ++i) {
        sendTo(sender, t.portBase, rtpPacket(static_cast<std::uint16_t>(i), 0, 42, {0, 0, 0, 0}));
    }
    // Empties the queue, so that the next datagram finds room and can carry the drop count.
    small.Poll();
    // The kernel stamps its count on the datagrams it queues after a drop.
    sendTo(sender, t.portBase, rtpPacket(2000, 0, 42, {0, 0, 0, 0}));
    pollUntil(small, [&] { return small.kernelDrops() > 0; });
    EXPECT_GT(small.kernelDrops(), 0u);
    // The 2000 datagrams of the loop and the one after it are each either dropped by the kernel or
    // delivered, so the two counts together must miss none.
    EXPECT_EQ(small.kernelDrops() + small.sequences.size(), 2001u);
    close(sender);
}

TEST(RTPSession, AfterAnRtcpReportOnlyThatReportsPortMayEndTheSource) {
    RecordingSession session;
    RTPUDPv4TransmissionParams t;
    t.portBase = testPortBase(5);
    ASSERT_EQ(session.Create(RTPSessionParams{}, t), 0);
    const int source = senderOn(INADDR_LOOPBACK);
    const int neighbour = senderOn(INADDR_LOOPBACK); // the sender's machine, another port
    sendTo(source, t.portBase, rtpPacket(1, 0, 42, {0}));
    // The source must exist before its report arrives, since the report goes to the other socket
    // and could otherwise be read first.
    pollUntil(session, [&] { return !session.sequences.empty(); });
    // A receiver report of source 42 from its own port fixes its RTCP address.
    sendTo(source, t.portBase + 1, {0x80, 201, 0, 1, 0, 0, 0, 42});
    // The neighbour's report naming 42 must not move it, nor its BYE end it.
    sendTo(neighbour, t.portBase + 1, {0x80, 201, 0, 1, 0, 0, 0, 42});
    // It follows the neighbour's report from the same socket. If that report had moved the RTCP
    // address of source 42, this BYE would match it and end the source.
    sendTo(neighbour, t.portBase + 1, bye({42}));
    pollUntil(session, [&] { return session.ignoredByes() >= 1; });
    // The count is 1 and not 2: the neighbour's report has no effect, but it is not counted as an
    // ignored BYE.
    EXPECT_EQ(session.ignoredByes(), 1u);
    EXPECT_TRUE(session.byes.empty());
    EXPECT_EQ(session.sourceCount(), 1u);

    sendTo(source, t.portBase + 1, bye({42}));
    pollUntil(session, [&] { return !session.byes.empty(); });
    EXPECT_EQ(session.byes, std::vector<std::uint32_t>{42});
    close(source);
    close(neighbour);
}

// A source is removed once it has been silent for longer than the time-out,
// and not before: looked at after 0.7 and after 1.3 time-outs.
TEST(RTPSession, ASilentSourceIsRemovedJustAfterItsTimeOut) {
    RecordingSession session;
    RTPUDPv4TransmissionParams t;
    t.portBase = testPortBase(7);
    RTPSessionParams params;
    params.sourceTimeout = 1.0;
    ASSERT_EQ(session.Create(params, t), 0);
    // Set before the first packet, so the arrival is stamped with exactly 1000.0 and the silence
    // can be measured without any real delay in it.
    session.fakeClock = true;
    session.clock = 1000.0;
    const int source = senderOn(INADDR_LOOPBACK);
    sendTo(source, t.portBase, rtpPacket(1, 0, 77, {0}));
    pollUntil(session, [&] { return !session.added.empty(); });
    ASSERT_EQ(session.added, std::vector<std::uint32_t>{77});
    // 0.7 s of silence against a time-out of 1.0 s. At 1001.3 below it is 1.3 s, counted from the
    // same arrival, because the Poll in between received nothing new.
    session.clock = 1000.7;
    session.Poll();
    EXPECT_TRUE(session.removed.empty()) << "removed before its time-out";
    session.clock = 1001.3;
    session.Poll();
    EXPECT_EQ(session.removed, std::vector<std::uint32_t>{77});
    close(source);
}
