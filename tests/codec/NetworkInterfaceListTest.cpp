// The network interface list: the merge of the two families, the machine's
// own interfaces and the answer for an index outside the list.
#include "codec/NetworkInterfaceList.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace {

using codec::NetworkInterfaceInfo;
using codec::NetworkInterfaceList;

// Shortens the expected values in the tests. An address the interface does not have is an empty
// string.
NetworkInterfaceInfo entry(const char* name, const char* v4, const char* v6, int index) {
    return NetworkInterfaceInfo{name, v4, v6, index};
}

// Compares field by field, so a failure names the field that differs.
void expectEntry(const NetworkInterfaceInfo& got, const NetworkInterfaceInfo& want) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.ipv4, want.ipv4);
    EXPECT_EQ(got.ipv6, want.ipv6);
    EXPECT_EQ(got.index, want.index);
}

// The index joins the two families: lo appears in both lists under index 1 and becomes one entry
// with both addresses. Seven entries go in and four come out, as the two for eth0 share index 2
// and the one with index -1 is dropped.
TEST(NetworkInterfaceListTest, MergesTheFamiliesByIndexInAscendingOrder) {
    // Listed out of index order, one interface per family only, one with an
    // address in each family, one IPv4 interface with two addresses and an
    // entry whose lookup failed (index -1).
    const std::vector<NetworkInterfaceInfo> v4 = {
        entry("wlan0", "192.168.1.5", "", 7), entry("lo", "127.0.0.1", "", 1),
        entry("eth0", "10.0.0.2", "", 2),     entry("eth0", "10.0.0.3", "", 2),
        entry("gone", "", "", -1),
    };
    const std::vector<NetworkInterfaceInfo> v6 = {
        entry("tun0", "", "fd00::1", 9),
        entry("lo", "", "::1", 1),
    };
    const auto merged = NetworkInterfaceList::merge(v4, v6);
    ASSERT_EQ(merged.size(), 4u);
    expectEntry(merged[0], entry("lo", "127.0.0.1", "::1", 1));
    expectEntry(merged[1], entry("eth0", "10.0.0.3", "", 2)); // the last match wins
    expectEntry(merged[2], entry("wlan0", "192.168.1.5", "", 7));
    expectEntry(merged[3], entry("tun0", "", "fd00::1", 9));
    EXPECT_TRUE(NetworkInterfaceList::merge({}, {}).empty());
}

// The list loads on the first count, not on construction and not in getInfo. Code that wants
// entries must therefore call count or reload first.
TEST(NetworkInterfaceListTest, ListsTheMachinesInterfacesOnFirstCount) {
    NetworkInterfaceList list;
    EXPECT_FALSE(list.loaded());
    // Never loaded: every index is invalid, and getInfo does not load.
    expectEntry(list.getInfo(0), entry("Invalid index", "0.0.0.0", "::0", 0));
    EXPECT_FALSE(list.loaded());

    const std::uint32_t n = list.count();
    EXPECT_TRUE(list.loaded());
    ASSERT_GE(n, 1u) << "the loopback interface has an address";
    bool loopback = false;
    // System interface indices start at 1, so 0 lets the first comparison hold. The strict
    // comparison in the loop also rules out two entries with the same index.
    std::int32_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const NetworkInterfaceInfo e = list.getInfo(static_cast<std::int32_t>(i));
        EXPECT_GT(e.index, previous) << "ascending, one entry per index";
        previous = e.index;
        EXPECT_FALSE(e.name.empty());
        // On Linux an interface name has at most 15 characters and a terminating zero.
        EXPECT_LE(e.name.size(), 15u);
        // if_nametoindex returns 0 for an unknown name, so a cut or garbled name fails here.
        EXPECT_EQ(static_cast<std::int32_t>(if_nametoindex(e.name.c_str())), e.index) << e.name;
        EXPECT_FALSE(e.ipv4.empty() && e.ipv6.empty()) << e.name;
        if (e.ipv4 == "127.0.0.1") {
            loopback = true;
            EXPECT_EQ(e.name, "lo");
        }
    }
    EXPECT_TRUE(loopback);
    // A reload replaces the entries. If it appended to them, the count would double.
    EXPECT_EQ(list.reload(), n);
}

// The invalid entry repeats the index that was asked for. n is the first index past the end, and
// the negative values would turn into huge offsets if they were cast to unsigned without a check.
TEST(NetworkInterfaceListTest, AnIndexOutsideTheListGivesTheInvalidEntry) {
    NetworkInterfaceList list;
    const auto n = static_cast<std::int32_t>(list.count());
    for (const std::int32_t index : {-1, n, n + 5, INT32_MIN}) {
        SCOPED_TRACE(index);
        expectEntry(list.getInfo(index), entry("Invalid index", "0.0.0.0", "::0", index));
    }
}

// A lookup fills in only the address of the family asked for and leaves the other one empty. merge
// relies on this when it joins the two lists.
TEST(NetworkInterfaceListTest, LooksUpOneInterfaceByNameAndFamily) {
    const codec::NetworkInterfaceInfo v4 = codec::lookupInterface("lo", AF_INET);
    expectEntry(v4, entry("lo", "127.0.0.1", "", static_cast<int>(if_nametoindex("lo"))));
    EXPECT_EQ(codec::lookupInterface("lo", AF_INET, 7).ipv4, "127.0.0.1")
        << "an open socket serves too";
    const codec::NetworkInterfaceInfo v6 = codec::lookupInterface("lo", AF_INET6);
    if (!v6.name.empty()) // IPv6 may be switched off on this machine
        expectEntry(v6, entry("lo", "", "::1", static_cast<int>(if_nametoindex("lo"))));
    // An unknown name, an unsupported family and an empty name give the same result: empty strings
    // and index -1, the mark by which merge drops an entry.
    for (const auto& [name, family] :
         {std::pair{"no-such-if0", AF_INET}, std::pair{"lo", AF_UNIX}, std::pair{"", AF_INET6}}) {
        SCOPED_TRACE(name);
        expectEntry(codec::lookupInterface(name, family), entry("", "", "", -1));
    }
}

// Builds an IPv6 address with the port in network byte order. The other fields are zeroed, which
// matters because sameAddress looks at the scope too. EXPECT is used since ASSERT works only in
// functions that return void.
sockaddr_in6 v6(const char* text, int port, unsigned scope = 0) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_scope_id = scope;
    EXPECT_EQ(codec::textToAddress(AF_INET6, text, &a.sin6_addr), 1);
    return a;
}

sockaddr_in v4(const char* text, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(codec::textToAddress(AF_INET, text, &a.sin_addr), 1);
    return a;
}

// The pointer is valid only as long as the address it is taken from. A temporary passed in lives
// to the end of the full expression, which is long enough for a single call.
template <class A> const sockaddr* sa(const A& a) {
    return reinterpret_cast<const sockaddr*>(&a);
}

// Two IPv4 addresses match whatever their ports, while IPv6 ones must agree in port and scope as
// well. Addresses of different families do not match, and neither does one of an unsupported
// family, even when compared with itself.
TEST(NetworkInterfaceListTest, SameAddressComparesPortsOnlyForIpv6) {
    const auto a = v4("10.1.2.3", 5000), aPort = v4("10.1.2.3", 6000), b = v4("10.1.2.4", 5000);
    const auto c = v6("fd00::1", 5000), cPort = v6("fd00::1", 6000),
               cScope = v6("fd00::1", 5000, 2);
    sockaddr other{};
    other.sa_family = AF_UNIX;
    struct Case {
        const sockaddr* x;
        const sockaddr* y;
        bool same;
    };
    for (const Case k :
         {Case{sa(a), sa(aPort), true}, Case{sa(a), sa(b), false}, Case{sa(c), sa(c), true},
          Case{sa(c), sa(cPort), false}, Case{sa(c), sa(cScope), false}, Case{sa(a), sa(c), false},
          Case{&other, &other, false}})
        EXPECT_EQ(codec::sameAddress(k.x, k.y), k.same);
}

TEST(NetworkInterfaceListTest, AddressesTurnIntoTextAndBack) {
    // 46 bytes hold the longest IPv6 text together with its zero.
    char text[46];
    codec::addressToText(sa(v4("192.168.0.10", 1)), text, sizeof text);
    EXPECT_STREQ(text, "192.168.0.10");
    codec::addressToText(sa(v6("fe80::1:2", 1)), text, sizeof text);
    EXPECT_STREQ(text, "fe80::1:2");
    sockaddr other{};
    other.sa_family = AF_UNIX;
    codec::addressToText(&other, text, sizeof text);
    EXPECT_STREQ(text, "IP Family invalid");
    char small[6];
    // The filler makes a missing terminator visible: "IP Fa" and its zero have to take up all six
    // bytes.
    std::memset(small, 'q', sizeof small);
    codec::addressToText(&other, small, sizeof small);
    EXPECT_STREQ(small, "IP Fa");
    codec::addressToText(sa(v4("192.168.0.10", 1)), small, sizeof small);
    EXPECT_EQ(small[5], '\0');

    // The return values are those of inet_pton: 1 for a parsed address, 0 for text that is not
    // one, -1 for an unsupported family. Host names are not resolved.
    in_addr address{};
    EXPECT_EQ(codec::textToAddress(AF_INET, "300.1.1.1", &address), 0);
    EXPECT_EQ(codec::textToAddress(AF_INET, "host.example", &address), 0);
    EXPECT_EQ(codec::textToAddress(AF_UNIX, "1.2.3.4", &address), -1);
}

} // namespace
