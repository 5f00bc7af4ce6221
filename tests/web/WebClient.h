#pragma once
// Loopback clients of the web server tests: plain sockets (optionally bound
// to another loopback address), reads with limits, and masked WebSocket frames.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace webtest {

using namespace std::chrono_literals;

/// A loopback port no socket holds now, for a server the test starts. It is
/// taken below the kernel's range of ephemeral ports (read from /proc): a
/// port from that range, free when asked, is soon the local port of some
/// other test's outgoing connection, and the server started seconds later
/// then finds it in use. Tried from a random start, so that tests running
/// side by side do not pick the same one. The ports of that stretch a
/// browser refuses to load a page from ("unsafe port") are never given: the
/// browser tests would fail on them (1723 was drawn once).
inline std::uint16_t freePort() {
    int ephemeralLow = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int low = 0, high = 0;
        if (std::fscanf(f, "%d %d", &low, &high) == 2 && low > 2048)
            ephemeralLow = low;
        std::fclose(f);
    }
    const int first = 1024, count = ephemeralLow - first;
    std::uint32_t seed = std::random_device{}();
    const auto browserRefuses = [](int port) {
        for (const int refused : {1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566,
                                  6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080})
            if (port == refused)
                return true;
        return false;
    };
    const auto bindable = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY); // held on any address counts
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const int one = 1; // as the server binds: a port in TIME_WAIT counts as free
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    };
    for (int attempt = 0; attempt < 500; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        const int port = first + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(count));
        if (!browserRefuses(port) && bindable(port))
            return static_cast<std::uint16_t>(port);
    }
    // Every try was taken: the kernel's choice.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

/// A client socket connected to the server, optionally from another loopback
/// address and with a receive buffer of `receiveBytes` (0: the system's).
inline int connectTo(std::uint16_t port, const char* from = nullptr, int receiveBytes = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    if (from != nullptr) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

inline void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const long n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

/// Reads until the server closes (or `limit` passes).
inline std::string readAll(int fd, std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const long n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

/// Reads exactly `n` bytes (or what arrives within the limit).
inline std::string readSome(int fd, std::size_t n) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + 5000ms;
    char buf[4096];
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const long got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

/// Reads a reply head up to and including its blank line.
inline std::string readHead(int fd) {
    std::string out;
    while (out.size() < 4 || out.compare(out.size() - 4, 4, "\r\n\r\n") != 0) {
        const std::string c = readSome(fd, 1);
        if (c.empty()) {
            break;
        }
        out += c;
    }
    return out;
}

inline std::string maskedFrame(unsigned char first, std::string_view payload) {
    std::string f;
    f.push_back(static_cast<char>(first));
    const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
    if (payload.size() < 126) {
        f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    return f;
}

/// One server frame: its first byte and its payload (opcode 0xFF when the
/// connection ended first).
struct Frame {
    unsigned char first = 0xFF;
    std::string payload;
};

inline Frame readFrame(int fd) {
    Frame f;
    const std::string head = readSome(fd, 2);
    if (head.size() < 2) {
        return f;
    }
    std::size_t length = static_cast<unsigned char>(head[1]) & 127;
    if (length == 126) {
        const std::string ext = readSome(fd, 2);
        length = ext.size() < 2 ? 0 : static_cast<unsigned char>(ext[0]) * 256u + static_cast<unsigned char>(ext[1]);
    } else if (length == 127) {
        const std::string ext = readSome(fd, 8);
        length = 0;
        for (const char c : ext) {
            length = length * 256 + static_cast<unsigned char>(c);
        }
    }
    f.payload = readSome(fd, length);
    if (f.payload.size() == length) {
        f.first = static_cast<unsigned char>(head[0]);
    }
    return f;
}

/// A WebSocket connection after its handshake (-1 when it was refused).
inline int openWebSocket(std::uint16_t port) {
    const int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    if (readHead(fd).find(" 101 ") == std::string::npos) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace webtest
