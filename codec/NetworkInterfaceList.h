#pragma once
// The machine's network interfaces: one entry per interface index with the
// interface's name and its numeric IPv4 and IPv6 address texts.
//
// The list is enumerated once (reload, or the first count()) and then kept;
// interfaces that appear or change later are seen only after another reload.
// It has no lock: a reload must not run while another thread reads the
// entries, so the owner serialises its callers.
//
// Beside it: the lookup of one interface by name that the socket layer uses,
// and the small socket-address operations of the socket layer and the status.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace codec {

/// One network interface; index -1 means none.
struct NetworkInterfaceInfo {
    std::string name; ///< as the system lists it (at most 15 characters)
    std::string ipv4; ///< numeric IPv4 address, empty when none
    std::string ipv6; ///< numeric IPv6 address, empty when none
    std::int32_t index = -1;
};

class NetworkInterfaceList {
public:
    /// Empty and not loaded.
    NetworkInterfaceList() = default;
    /// Clears the loaded flag and frees the entries.
    ~NetworkInterfaceList();
    NetworkInterfaceList(const NetworkInterfaceList&) = delete;
    NetworkInterfaceList& operator=(const NetworkInterfaceList&) = delete;

    /// Enumerates the IPv4 and IPv6 interfaces again, merges them by
    /// interface index, replaces the entries and sets the loaded flag.
    /// Returns the number of entries. Allocates; not for audio threads.
    std::uint32_t reload();
    /// The number of entries; reloads first when the list was never loaded.
    std::uint32_t count();
    /// A copy of the entry at `index`; outside 0 .. count - 1 (negative
    /// included) the entry {"Invalid index", "0.0.0.0", "::0", index}. Never
    /// reloads, so an unloaded list answers every index with that entry.
    NetworkInterfaceInfo getInfo(std::int32_t index) const;

    bool loaded() const { return loaded_; }

    /// Builds the entries from the per-family lists: one entry per index found
    /// in either list (index -1 left out), in ascending index order; every
    /// IPv4 entry of an index sets the name and ipv4, then every IPv6 entry of
    /// it sets ipv6 and the name (in list order: the last match wins).
    static std::vector<NetworkInterfaceInfo> merge(const std::vector<NetworkInterfaceInfo>& ipv4,
                                                   const std::vector<NetworkInterfaceInfo>& ipv6);

private:
    bool loaded_ = false;
    std::vector<NetworkInterfaceInfo> entries_;
};

/// The named interface's first address of `family` (AF_INET or AF_INET6) as
/// numeric text (in ipv4 or ipv6), its name and its index; {"", "", "", -1}
/// when the interface has no such address or the family is neither. `socket`
/// is accepted for callers that hold one open; the lookup needs none.
NetworkInterfaceInfo lookupInterface(const char* name, int family, int socket = -1);

/// Equal family and, for IPv4, the same address (ports not compared); for
/// IPv6, the same port, flow information, address and scope. Other families:
/// false.
bool sameAddress(const sockaddr* a, const sockaddr* b);

/// The numeric text of an IPv4 or IPv6 address, or "IP Family invalid", cut
/// to `length` bytes; the last byte (length - 1) is always 0.
void addressToText(const sockaddr* address, char* buffer, std::size_t length);

/// The system's conversion of a numeric address text into the address bytes
/// of `family` (an in_addr or in6_addr at `destination`): 1 on success, 0 on
/// a malformed text, -1 on a bad family.
int textToAddress(int family, const char* text, void* destination);

} // namespace codec
