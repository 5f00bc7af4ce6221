// One UDP destination: the socket family follows the first resolved address,
// interface binding, and sending with or without a binding.
#include "codec/UdpDestination.h"
#include "UdpReceiver.h"
#include "RingTexts.h"
#include "codec/QuadrelContext.h"
#include "../audio_io/NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using codec::UdpDestination;

// Returns the messages in the order they were reported, which the checks by index and on the last
// entry rely on.
std::vector<std::string> ringTexts(codec::QuadrelContext& context) {
    return testsupport::ringTexts(context.messageRing());
}

TEST(UdpDestinationTest, TheFirstAddressChoosesTheSocketFamily) {
    codec::QuadrelContext context;
    testsupport::UdpReceiver receiver;
    UdpDestination v4(context);
    // Resolving comes before creating the socket, since the resolved address decides the family. A
    // second resolve is refused and leaves the first result standing, even with an address of the
    // other family.
    ASSERT_TRUE(v4.resolve("127.0.0.1", receiver.port()));
    EXPECT_FALSE(v4.resolve("::1", receiver.port())) << "resolved once";
    EXPECT_EQ(v4.family(), UdpDestination::IPv4);
    v4.createSocket();
    ASSERT_TRUE(v4.isOpen());
    EXPECT_TRUE(v4.setQoS(true));
    // Starts at 0 so that a failing getsockopt cannot look like the expected value; the IPv6 check
    // below starts at 1 for the same reason.
    int tos = 0;
    socklen_t len = sizeof tos;
    getsockopt(v4.socket(), IPPROTO_IP, IP_TOS, &tos, &len);
    EXPECT_EQ(tos, UdpDestination::kInteractiveVoiceTos);

    UdpDestination v6(context);
    // An IPv4-mapped address: it is written as IPv6 and opens an IPv6 socket, but its datagrams
    // travel over IPv4, which works only while the socket is not limited to IPv6.
    ASSERT_TRUE(v6.resolve("::ffff:127.0.0.1", receiver.port()));
    EXPECT_EQ(v6.family(), UdpDestination::IPv6);
    v6.createSocket();
    ASSERT_TRUE(v6.isOpen());
    int only = 1;
    len = sizeof only;
    getsockopt(v6.socket(), IPPROTO_IPV6, IPV6_V6ONLY, &only, &len);
    EXPECT_EQ(only, 0) << "the IPv6 socket reaches IPv4 addresses too";

    const std::uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5};
    // Both destinations point at the same receiver port, so the two datagrams are read back in the
    // order they were sent.
    v4.send(a, 3);
    v6.send(b, 2);
    EXPECT_EQ(receiver.receive(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(receiver.receive(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_TRUE(ringTexts(context).empty());
}

TEST(UdpDestinationTest, BindingToAMissingInterfaceIsReportedAndSendingGoesOn) {
    codec::QuadrelContext context;
    testsupport::UdpReceiver receiver;
    UdpDestination unbound(context);
    ASSERT_TRUE(unbound.resolve("127.0.0.1", receiver.port()));
    // Called before a socket exists, so it only reports the problem; the binding is not remembered
    // for the socket created next.
    unbound.bindToInterface("lo");
    EXPECT_FALSE(unbound.isBound()) << "no socket yet";
    unbound.createSocket();
    unbound.bindToInterface("no-such-if0");
    EXPECT_FALSE(unbound.isBound());
    const auto texts = ringTexts(context);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Socket not open, cannot bind to interface"), std::string::npos);
    EXPECT_NE(texts[1].find("Failed to bind to interface no-such-if0, interface not found"),
              std::string::npos);
    const std::uint8_t a[1] = {7};
    // Neither failed binding closed the socket, so the datagram leaves unbound and still arrives.
    unbound.send(a, 1);
    EXPECT_EQ(receiver.receive(), (std::vector<std::uint8_t>{7}));

    UdpDestination bound(context);
    ASSERT_TRUE(bound.resolve("127.0.0.1", receiver.port()));
    bound.createSocket();
    bound.bindToInterface("lo");
    EXPECT_TRUE(bound.isBound());
    bound.send(a, 1);
    EXPECT_EQ(receiver.receive(), (std::vector<std::uint8_t>{7}));

    UdpDestination unresolved(context);
    // The top-level domain invalid is reserved and never resolves, so the failure does not depend
    // on the network the test runs in.
    EXPECT_FALSE(unresolved.resolve("no-such-host.invalid", "5004"));
    EXPECT_NE(ringTexts(context).back().find("Failed getting address info"), std::string::npos);
}

// A destination may be a multicast group: what is sent to it reaches a member on
// the loopback interface, bound to that interface or not. Runs in a namespace of
// its own so that nothing leaves the machine.
TEST(UdpDestinationTest, AMulticastGroupAsDestinationReachesItsMembers) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        const int member = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(member, 0);
        int on = 1;
        setsockopt(member, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Bound to the wildcard address, since a socket bound to the loopback address would not be
        // given datagrams sent to the group. The port is left at zero, so the kernel picks a free
        // one, read back below.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(member, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        socklen_t len = sizeof any;
        ::getsockname(member, reinterpret_cast<sockaddr*>(&any), &len);
        const std::string port = std::to_string(ntohs(any.sin_port));
        ip_mreq join{};
        inet_pton(AF_INET, "239.192.7.9", &join.imr_multiaddr);
        // Membership holds per interface; left unset, the kernel would choose one by itself, and
        // the test needs the loopback interface.
        join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);

        // Waits at most two seconds and returns an empty vector when nothing arrives, so a lost
        // datagram fails the comparison instead of hanging the test.
        auto receive = [member] {
            pollfd p{member, POLLIN, 0};
            std::vector<std::uint8_t> buffer(64);
            if (::poll(&p, 1, 2000) <= 0)
                return std::vector<std::uint8_t>{};
            const ssize_t n = ::recv(member, buffer.data(), buffer.size(), 0);
            buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return buffer;
        };

        codec::QuadrelContext context;
        const std::uint8_t a[3] = {9, 8, 7}, b[2] = {6, 5};
        UdpDestination plain(context);
        ASSERT_TRUE(plain.resolve("239.192.7.9", port));
        plain.createSocket();
        ASSERT_TRUE(plain.isOpen());
        // Without a binding the routing table chooses the outgoing interface, and the datagram
        // arrives only if that is the one the member joined on.
        plain.send(a, 3);
        EXPECT_EQ(receive(), (std::vector<std::uint8_t>{9, 8, 7}));

        UdpDestination bound(context);
        ASSERT_TRUE(bound.resolve("239.192.7.9", port));
        bound.createSocket();
        // The socket has to exist by now, as binding acts on the open socket.
        bound.bindToInterface("lo");
        EXPECT_TRUE(bound.isBound());
        bound.send(b, 2);
        EXPECT_EQ(receive(), (std::vector<std::uint8_t>{6, 5}));
        // Neither destination reported anything, so the binding and both sends went through
        // without a message.
        EXPECT_TRUE(ringTexts(context).empty());
        ::close(member);
    });
}

} // namespace
