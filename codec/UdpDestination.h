#pragma once
// One destination of the codec stream: a host and port resolved to socket
// addresses, one UDP socket of the right family (IPv6 sockets reach IPv4
// addresses too), optional QoS marking and optional binding to a local
// network interface. Set up on the sender's destination-manager thread
// before it is shared; afterwards only send and setQoS are used, under the
// sender's destination mutex.

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace codec {

class QuadrelContext;

namespace Networking {

/// Owns the socket: creation with the dual-stack fall-back, options and binding.
class SocketManager {
public:
    enum Family : std::int32_t { Unset = 0, IPv4 = 1, IPv6 = 2 };

    explicit SocketManager(QuadrelContext& context) : context_(&context) {}
    virtual ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    /// A datagram socket of the family (IPv6 with the IPv6-only option off,
    /// falling back to IPv4), address reuse and broadcast on.
    void createSocket();
    /// Binds the socket to the address of the named interface, port 0.
    void bindToInterface(const std::string& name);
    void close();

    bool isOpen() const { return open_; }
    bool isBound() const { return bound_; }
    int socket() const { return socket_; }
    void setFamily(std::int32_t family) { family_ = family; }
    std::int32_t family() const { return family_; }

protected:
    QuadrelContext& context() const { return *context_; }

private:
    QuadrelContext* context_;
    bool bound_ = false;
    bool open_ = false;
    std::int32_t family_ = Unset;
    int socket_ = -1;
};

} // namespace Networking

class UdpDestination : public Networking::SocketManager {
public:
    static constexpr int kSendBufferBytes = 4000000;
    /// The traffic class of "interactive voice" (DSCP EF).
    static constexpr int kInteractiveVoiceTos = 0xB8;

    explicit UdpDestination(QuadrelContext& context) : SocketManager(context) {}
    ~UdpDestination() override;

    /// Resolves host and port (any family) once; the first address sets the family.
    bool resolve(const std::string& host, const std::string& port);
    void setSendBufferSize();
    /// Marks the packets as interactive voice, or best effort.
    bool setQoS(bool enabled);
    /// Sends to the resolved addresses in order until one send succeeds.
    void send(const std::uint8_t* data, std::size_t length);

    bool resolved() const { return addresses_ != nullptr; }

private:
    addrinfo* addresses_ = nullptr;
    bool report_ = true;
};

} // namespace codec
