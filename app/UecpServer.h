#pragma once
// The RDS command servers: UECP frames (the Universal Encoder Communication
// Protocol: FE ... FF framing, FD 00/01/02 stuffing, a site and encoder
// address, a sequence counter, the message field length and a CRC) or lines
// of ASCII commands ("PS=...", "RT=...", "TA=1", ...), over TCP or UDP.
// Nothing is ever sent back.
//
// A server binds to its configured local address (loopback unless set) and
// serves only peers its whitelist admits (the strict whitelist of the web
// server, "127.0.0.1/32" unless set): other TCP peers are closed at accept,
// other datagrams dropped, both counted. Lengths from the wire are checked
// against what was received: an element that runs past its message ends the
// message, counted.
//
// Threads: a listener ("UECP Server") and a worker ("UECP Server - Worker")
// per server. The worker writes the RDS encoder's data (atomics, texts
// through their hand-over). Up to 64 TCP clients are served at once, each
// with a stream of its own; a newer one past them closes the one connected
// longest, once what that one sent is applied (the newest wins).

#include "app/NetworkServers.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "platform/Whitelist.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

class ProcessingInstance;
class RDS;
struct UecpSettingsRecord;

/// The UECP frame CRC: CRC-16/GENIBUS (x^16 + x^12 + x^5 + 1, start 0xFFFF,
/// most significant bit first, inverted at the end; 0xD64E over "123456789").
std::uint16_t uecpCrc(const std::uint8_t* data, std::size_t length);

/// Script text from outside made literal: "/", ":", "<", ">", "\" and "|"
/// get a backslash.
std::string escapeRdsText(std::string_view text);

/// What one server applies: the frame and line parsers with their state.
/// The worker thread only.
class UecpSession {
public:
    /// Received bytes a partial frame may keep, and one receive's bytes.
    static constexpr std::size_t kRemainder = 256;
    static constexpr std::size_t kReceive = 512;

    UecpSession(int index, RDS& rds, UecpSettingsRecord& record);

    /// What one connection's stream keeps between receives: a partial frame.
    struct Stream {
        std::uint8_t buffer[kRemainder + kReceive] = {};
        std::size_t pending = 0;
    };

    /// A stream of UECP frames: a partial frame waits for the next call
    /// (its remainder of more than 256 bytes is dropped). At most 512 bytes.
    void receiveUecp(const std::uint8_t* data, std::size_t length);
    /// The same on a stream of its own (one of several connections).
    void receiveUecp(Stream& stream, const std::uint8_t* data, std::size_t length);
    /// One receive of ASCII command lines.
    void receiveAscii(const char* data, std::size_t length);
    /// A new connection or datagram: no partial frame carries over.
    void resetStream() { stream_.pending = 0; }

    /// The RadioText script an RT+ command makes of `text` and the tags.
    static std::string buildRtPlusText(std::string_view text, const int rtPlus[6]);

    // Counters (worker writes, anyone reads).
    std::atomic<std::uint32_t> messages{0};
    std::atomic<std::uint32_t> badCrc{0};
    std::atomic<std::uint32_t> badFrames{0};   ///< stuffing, size, length
    std::atomic<std::uint32_t> filtered{0};    ///< address filter
    std::atomic<std::uint32_t> overlong{0};    ///< element past its message
    std::atomic<std::uint32_t> unknown{0};     ///< element code not handled
    std::uint32_t elementCounts[256] = {};

private:
    void handleFrame(const std::uint8_t* stuffed, std::size_t length);
    void handleMessage(const std::uint8_t* m, std::size_t length);
    /// Applies one element at m[0] of `length` bytes.
    void applyElement(const std::uint8_t* m, std::size_t length);
    void handleLine(std::string_view line);
    void setTa(bool ta);
    void countMessage(int code);

    int index_;
    RDS& rds_;
    UecpSettingsRecord& record_;
    Stream stream_;
    std::string lastRt_;
    bool parseMode_ = false;
    bool rtFromCommand_ = false;
    int rtPlus_[6] = {-1, -1, -1, -1, -1, -1};
};

/// One running server.
class UecpServer : public UecpServerAccess {
public:
    /// TCP clients served at once.
    static constexpr int kMaxClients = 64;
    /// Connections the system queues before the listener takes them: the
    /// system's own limit (net.core.somaxconn caps it), so a crowd that
    /// connects faster than the listener accepts waits in the queue and
    /// never has its handshake dropped and retried a second later.
    static constexpr int kListenBacklog = SOMAXCONN;

    /// Binds (`port` 0: any free port, see boundPort) and starts both threads.
    /// Null with `error` set when the address, whitelist, socket or bind fails.
    static std::unique_ptr<UecpServer> start(int index, bool udp, int port, RDS& rds,
                                             UecpSettingsRecord& record, std::string& error);
    /// Stops and joins both threads, closes the sockets, clears the status.
    ~UecpServer() override;

    int port() const override { return port_; }
    bool udp() const override { return udp_; }
    std::uint32_t binding() const override { return binding_; }
    /// The port actually bound.
    int boundPort() const { return boundPort_; }
    const UecpSession& session() const { return session_; }

    /// Peers refused by the whitelist (connections and datagrams).
    std::atomic<std::uint32_t> peersRefused{0};
    /// Connections closed because a newer client came while kMaxClients were served.
    std::atomic<std::uint32_t> replacedClients{0};

private:
    UecpServer(int index, bool udp, int port, RDS& rds, UecpSettingsRecord& record);
    void listenerThread();
    void workerThread();
    /// Serves the TCP clients the listener hands over until the server stops.
    void serveTcpClients();
    void serveUdp();
    bool admitted(std::uint32_t address) const;

    int index_;
    bool udp_;
    int port_;
    int boundPort_ = 0;
    std::uint32_t binding_ = 0;
    UecpSettingsRecord& record_;
    UecpSession session_;
    /// Only what the server's list names (loopback too only when listed).
    platform::Whitelist whitelist_{false};
    int listenSocket_ = -1;
    std::atomic<int> dataSocket_{-1};
    std::atomic<bool> stop_{false};
    platform::Semaphore dataReady_{0};
    /// Accepted TCP clients on their way to the worker, and its wake-up.
    std::mutex incomingLock_;
    std::vector<int> incoming_;
    int wake_ = -1;
    platform::Thread listener_, worker_;
};

/// The factory the services wire (AppServices::startUecpServer): server
/// `index` on the instance's RDS encoder with its UECP settings. Null (with
/// a message on standard error) when the instance has no encoder or the
/// server cannot start.
std::unique_ptr<UecpServerAccess> startUecpServer(int index, bool udp, int port,
                                                  ProcessingInstance& instance);
