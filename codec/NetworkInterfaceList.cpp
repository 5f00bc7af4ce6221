#include "codec/NetworkInterfaceList.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace {

/// One entry per address of `family` that the system lists, in its order. A
/// failed enumeration contributes nothing; an address that cannot be turned
/// into text leaves its text empty.
std::vector<NetworkInterfaceInfo> enumerateFamily(const ifaddrs* list, int family) {
    std::vector<NetworkInterfaceInfo> out;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family || a->ifa_name == nullptr)
            continue;
        NetworkInterfaceInfo info;
        // The system's names are at most IFNAMSIZ - 1 characters.
        info.name.assign(a->ifa_name, strnlen(a->ifa_name, IFNAMSIZ - 1));
        char text[INET6_ADDRSTRLEN] = {};
        const void* address =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        if (inet_ntop(family, address, text, sizeof text) != nullptr)
            (family == AF_INET ? info.ipv4 : info.ipv6) = text;
        const unsigned index = if_nametoindex(info.name.c_str());
        info.index = index == 0 ? -1 : static_cast<std::int32_t>(index);
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace

NetworkInterfaceList::~NetworkInterfaceList() {
    loaded_ = false;
    entries_.clear();
}

std::vector<NetworkInterfaceInfo>
NetworkInterfaceList::merge(const std::vector<NetworkInterfaceInfo>& ipv4,
                            const std::vector<NetworkInterfaceInfo>& ipv6) {
    std::set<std::int32_t> indexes;
    for (const auto* family : {&ipv4, &ipv6})
        for (const NetworkInterfaceInfo& e : *family)
            if (e.index != -1)
                indexes.insert(e.index);
    std::vector<NetworkInterfaceInfo> merged;
    merged.reserve(indexes.size());
    for (const std::int32_t index : indexes) {
        NetworkInterfaceInfo entry;
        entry.index = index;
        for (const NetworkInterfaceInfo& e : ipv4) {
            if (e.index == index) {
                entry.name = e.name;
                entry.ipv4 = e.ipv4;
            }
        }
        for (const NetworkInterfaceInfo& e : ipv6) {
            if (e.index == index) {
                entry.ipv6 = e.ipv6;
                entry.name = e.name;
            }
        }
        merged.push_back(std::move(entry));
    }
    return merged;
}

std::uint32_t NetworkInterfaceList::reload() {
    std::vector<NetworkInterfaceInfo> a, b;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        a = enumerateFamily(list, AF_INET);
        b = enumerateFamily(list, AF_INET6);
        freeifaddrs(list);
    }
    entries_ = merge(a, b);
    loaded_ = true;
    return static_cast<std::uint32_t>(entries_.size());
}

std::uint32_t NetworkInterfaceList::count() {
    if (!loaded_)
        reload();
    return static_cast<std::uint32_t>(entries_.size());
}

NetworkInterfaceInfo NetworkInterfaceList::getInfo(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return NetworkInterfaceInfo{"Invalid index", "0.0.0.0", "::0", index};
    return entries_[static_cast<std::size_t>(index)];
}
