#include "codec/NetworkInterfaceList.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <set>

namespace codec {

namespace {

/// The first address of `family` that `list` holds for `name`, as an entry.
NetworkInterfaceInfo findInList(const ifaddrs* list, const char* name, int family) {
    NetworkInterfaceInfo info;
    if (family != AF_INET && family != AF_INET6)
        return info;
    // The system's names are at most IFNAMSIZ - 1 characters.
    char cut[IFNAMSIZ] = {};
    std::strncpy(cut, name, IFNAMSIZ - 1);
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family || a->ifa_name == nullptr ||
            std::strncmp(a->ifa_name, cut, IFNAMSIZ) != 0)
            continue;
        info.name = cut;
        char text[NI_MAXHOST] = {};
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(a->ifa_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            (family == AF_INET ? info.ipv4 : info.ipv6) = text;
        const unsigned index = if_nametoindex(cut);
        info.index = index == 0 ? -1 : static_cast<std::int32_t>(index);
        return info;
    }
    return info;
}

/// One entry per address of `family` that the system lists, in its order,
/// each looked up by its interface's name (so a name listed several times
/// gives several equal entries). A failed enumeration contributes nothing.
std::vector<NetworkInterfaceInfo> enumerateFamily(const ifaddrs* list, int family) {
    std::vector<NetworkInterfaceInfo> out;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != family || a->ifa_name == nullptr)
            continue;
        out.push_back(findInList(list, a->ifa_name, family));
    }
    return out;
}

} // namespace

NetworkInterfaceInfo lookupInterface(const char* name, int family, int) {
    ifaddrs* list = nullptr;
    if (name == nullptr || getifaddrs(&list) != 0)
        return NetworkInterfaceInfo{};
    NetworkInterfaceInfo info = findInList(list, name, family);
    freeifaddrs(list);
    return info;
}

bool sameAddress(const sockaddr* a, const sockaddr* b) {
    if (a->sa_family != b->sa_family)
        return false;
    if (a->sa_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(b);
        return x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port && x->sin6_flowinfo == y->sin6_flowinfo &&
               std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0 &&
               x->sin6_scope_id == y->sin6_scope_id;
    }
    return false;
}

void addressToText(const sockaddr* address, char* buffer, std::size_t length) {
    if (length == 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    const char* result = nullptr;
    if (address->sa_family == AF_INET)
        result = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                           sizeof text);
    else if (address->sa_family == AF_INET6)
        result = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                           text, sizeof text);
    if (result == nullptr)
        std::strcpy(text, "IP Family invalid");
    std::strncpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
}

int textToAddress(int family, const char* text, void* destination) {
    return inet_pton(family, text, destination);
}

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

} // namespace codec
