// The network interface list: the merge of the two families, the machine's
// own interfaces and the answer for an index outside the list.
#include "codec/NetworkInterfaceList.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using codec::NetworkInterfaceInfo;
using codec::NetworkInterfaceList;

NetworkInterfaceInfo entry(const char* name, const char* v4, const char* v6, int index) {
    return NetworkInterfaceInfo{name, v4, v6, index};
}

void expectEntry(const NetworkInterfaceInfo& got, const NetworkInterfaceInfo& want) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.ipv4, want.ipv4);
    EXPECT_EQ(got.ipv6, want.ipv6);
    EXPECT_EQ(got.index, want.index);
}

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
    std::int32_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const NetworkInterfaceInfo e = list.getInfo(static_cast<std::int32_t>(i));
        EXPECT_GT(e.index, previous) << "ascending, one entry per index";
        previous = e.index;
        EXPECT_FALSE(e.name.empty());
        EXPECT_LE(e.name.size(), 15u);
        EXPECT_EQ(static_cast<std::int32_t>(if_nametoindex(e.name.c_str())), e.index) << e.name;
        EXPECT_FALSE(e.ipv4.empty() && e.ipv6.empty()) << e.name;
        if (e.ipv4 == "127.0.0.1") {
            loopback = true;
            EXPECT_EQ(e.name, "lo");
        }
    }
    EXPECT_TRUE(loopback);
    EXPECT_EQ(list.reload(), n);
}

TEST(NetworkInterfaceListTest, AnIndexOutsideTheListGivesTheInvalidEntry) {
    NetworkInterfaceList list;
    const auto n = static_cast<std::int32_t>(list.count());
    for (const std::int32_t index : {-1, n, n + 5, INT32_MIN}) {
        SCOPED_TRACE(index);
        expectEntry(list.getInfo(index), entry("Invalid index", "0.0.0.0", "::0", index));
    }
}

} // namespace
