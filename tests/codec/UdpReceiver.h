/*
 * Binds a datagram socket to a loopback port that the kernel picks, so a test can hand port() to a
 * sender and then collect the datagrams one by one with receive().
 */
#pragma once
// A test's own UDP socket on 127.0.0.1 that collects what the codec sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed address leaves the port at 0, which asks bind for any free one; getsockname
        // then reads back which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::string port() const { return std::to_string(port_); }

    /// The next datagram, or an empty vector after `timeoutMs` without one.
    std::vector<std::uint8_t> receive(int timeoutMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return {};
        std::vector<std::uint8_t> buffer(8192);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // A datagram of zero bytes also gives an empty vector, just like a timeout.
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace testsupport
