/*
 * Resolves a host, opens a matching UDP socket and sends each packet to the first resolved address
 * that the system accepts. The address family links the steps: resolve() sets it, createSocket()
 * opens the socket by it and may lower it to IPv4, and binding and sending read it to choose the
 * address form. So resolve() has to come before createSocket(), and binding after both. Socket
 * errors are reported or logged rather than thrown.
 */
#include "codec/UdpDestination.h"

#include "codec/CodecMessages.h"
#include "codec/NetworkInterfaceList.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace codec {

using namespace QuadrelLogger;

namespace Networking {

SocketManager::~SocketManager() {
    close();
}

// Resetting the descriptor lets the destructor run after an explicit close() without closing a
// number the system may have given to another file.
void SocketManager::close() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    open_ = false;
}

void SocketManager::createSocket() {
    socket_ = ::socket(family_ == IPv4 ? AF_INET : AF_INET6, SOCK_DGRAM, 0);
    // With IPV6_V6ONLY off, one IPv6 socket also carries IPv4 traffic. If the option cannot be
    // cleared, the socket is replaced and family_ changes too, since send() and bindToInterface()
    // would otherwise build IPv6 addresses for an IPv4 socket.
    if (socket_ >= 0 && family_ == IPv6) {
        const int off = 0;
        if (::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
            // errno is copied at once, because the calls made while reporting may overwrite it.
            const int error = errno;
            reportMessage(context(), 1, Warning,
                          "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {} ({})",
                          std::strerror(error), error);
            ::close(socket_);
            family_ = IPv4;
            socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        }
    }
    if (socket_ < 0) {
        const int error = errno;
        reportMessage(context(), 2, Error, "Could not create socket in communication base {} ({})",
                      std::strerror(error), error);
        // Leaves before open_ is set, so a destination without a socket discards its packets in
        // send().
        return;
    }
    open_ = true;
    const int on = 1;
    if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int error = errno;
        reportMessage(context(), 2, Error, "Failed to enable SO_REUSEADDR {} ({})",
                      std::strerror(error), error);
    }
    // Without this option the system refuses sends to a broadcast address. A failure here is only
    // reported, as the socket still serves other targets.
    if (::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const int error = errno;
        reportMessage(context(), 2, Error, "Failed to enable SO_BROADCAST {} ({})",
                      std::strerror(error), error);
    }
}

// An early return leaves the socket open and bound_ unchanged, so a failed binding does not stop
// sending; the system then picks the source address.
void SocketManager::bindToInterface(const std::string& name) {
    if (!open_) {
        reportMessage(context(), 1, Warning, "Socket not open, cannot bind to interface");
        return;
    }
    const NetworkInterfaceInfo info =
        lookupInterface(name.c_str(), family_ == IPv6 ? AF_INET6 : AF_INET, socket_);
    // An interface may have no IPv6 entry but still an IPv4 one, so an IPv6 socket gets a second
    // lookup before the name counts as not found.
    NetworkInterfaceInfo v4;
    if (info.index == -1 && family_ == IPv6)
        v4 = lookupInterface(name.c_str(), AF_INET, socket_);
    if (info.index == -1 && v4.index == -1) {
        reportMessage(context(), 2, Error, "Failed to bind to interface {}, interface not found",
                      name);
        return;
    }
    std::string text = family_ == IPv4 ? info.ipv4 : info.ipv6;
    if (family_ == IPv6 && text.empty()) {
        reportMessage(context(), 2, Error,
                      "Binding interface {} to IPV4 address instead of IPV6, IPV6 not available",
                      name);
        // On the dual-stack socket an IPv4 address is written in its mapped form.
        text = "::ffff:" + (v4.index != -1 ? v4.ipv4 : lookupInterface(name.c_str(), AF_INET).ipv4);
    }
    // Large enough for either family. Zeroing it leaves the port at 0, which makes the system
    // choose a free one.
    sockaddr_storage address{};
    socklen_t length = 0;
    int converted = 0;
    if (family_ == IPv4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        converted = textToAddress(AF_INET, text.c_str(), &a->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        converted = textToAddress(AF_INET6, text.c_str(), &a->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    if (converted != 1) {
        const int error = errno;
        reportMessage(context(), 2, Error, "Failed to convert address for {}/{}: {} ({})", name,
                      text, std::strerror(error), error);
        return;
    }
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        const int error = errno;
        reportMessage(context(), 2, Error, "Failed to bind to {}/{}: {} ({})", name, text,
                      std::strerror(error), error);
        return;
    }
    context().logger().log(Info, "UDP destination now bound to {} / {}", name, text);
    bound_ = true;
}

} // namespace Networking

UdpDestination::~UdpDestination() {
    if (addresses_ != nullptr)
        freeaddrinfo(addresses_);
}

bool UdpDestination::resolve(const std::string& host, const std::string& port) {
    // The list is held until destruction, so a second call fails rather than replace addresses
    // that send() walks through.
    if (addresses_ != nullptr)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo() may list the same address once per type, and send()
    // would retry it.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0 || list == nullptr) {
        reportMessage(context(), 2, Error, "Failed getting address info: {}", gai_strerror(rc));
        return false;
    }
    addresses_ = list;
    // If the first address is IPv4, the IPv6 ones later in the list are never used, because send()
    // skips them on an IPv4 socket.
    setFamily(list->ai_family == AF_INET6 ? IPv6 : IPv4);
    return true;
}

// Linux silently caps the request at its system-wide limit, so success does not prove that the
// full size was granted.
void UdpDestination::setSendBufferSize() {
    const int size = kSendBufferBytes;
    if (::setsockopt(socket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        const int error = errno;
        reportMessage(context(), 2, Error,
                      "Failed to set socket send buffer size to {} bytes: {} ({})",
                      kSendBufferBytes, std::strerror(error), error);
    }
}

bool UdpDestination::setQoS(bool enabled) {
    // The DSCP sits in the upper six bits of the byte: EF is 46, and 46 * 4 = 184 = 0xB8.
    // Disabling writes 0, which removes an earlier mark.
    const int tos = enabled ? kInteractiveVoiceTos : 0;
    // A dual-stack socket sends IPv4 packets too: mark both kinds.
    int rc = ::setsockopt(socket(), IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (family() == IPv6) {
        const int v6 = ::setsockopt(socket(), IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
        // On an IPv6 socket the traffic-class call alone decides the result, and it is also the
        // last call to have set errno on failure.
        rc = v6 == 0 ? 0 : v6;
    }
    if (rc != 0) {
        const int error = errno;
        context().logger().log(Warning, "Failed to enable QoS {} ({})", std::strerror(error),
                               error);
        return false;
    }
    return true;
}

void UdpDestination::send(const std::uint8_t* data, std::size_t length) {
    if (!isOpen()) {
        if (report_)
            context().logger().log(Warning, "Discarding packets to send, socket is not open");
        // Logs the closed socket once rather than for each packet; the next call that finds it
        // open arms the warning again.
        report_ = false;
        return;
    }
    report_ = true;
    if (addresses_ == nullptr) {
        context().logger().log(Warning, "Trying to send data to invalid UDP destination");
        return;
    }
    ssize_t sent = -1;
    int error = 0;
    // Every packet starts again at the first address. UDP success only means that the local system
    // took the packet, so later addresses serve local failures, such as a missing route, and not
    // silent hosts.
    for (const addrinfo* a = addresses_; a != nullptr; a = a->ai_next) {
        sockaddr_storage target{};
        socklen_t targetLength = a->ai_addrlen;
        std::memcpy(&target, a->ai_addr, a->ai_addrlen);
        if (family() == IPv6 && a->ai_family == AF_INET) {
            // The dual-stack socket reaches an IPv4 address through its mapped form.
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            // The mapped form is ten zero bytes, two 0xFF bytes, then the four IPv4 bytes. The
            // source is read from the resolved list, since target is cleared here, and the port is
            // already in network order.
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
            *v6 = sockaddr_in6{};
            v6->sin6_family = AF_INET6;
            v6->sin6_port = v4->sin_port;
            v6->sin6_addr.s6_addr[10] = v6->sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&v6->sin6_addr.s6_addr[12], &v4->sin_addr, 4);
            // The copied length was that of the shorter IPv4 structure and would cut the address
            // off.
            targetLength = sizeof(sockaddr_in6);
        } else if (family() == IPv4 && a->ai_family != AF_INET) {
            continue;
        }
        sent =
            ::sendto(socket(), data, length, 0, reinterpret_cast<sockaddr*>(&target), targetLength);
        if (sent >= 0)
            break;
        // Only the last failure is kept, so the warning below describes the final address tried.
        error = errno;
    }
    if (sent < 0) {
        reportMessage(context(), 1, Warning, "Error sending data to socket! {} ({})",
                      std::strerror(error), error);
    } else if (static_cast<std::size_t>(sent) < length) {
        reportMessage(context(), 2, Error, "Packet only sent partially - sent {} of {} bytes", sent,
                      length);
    }
}

} // namespace codec
