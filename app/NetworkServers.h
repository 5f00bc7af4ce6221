#pragma once
// The network servers as the application core creates, checks and deletes them.
//
// The web server and the UECP servers are made through factories (see
// AppServices); an absent factory means the service is not built into this
// program and is simply not started. Deleting a server object stops and
// joins its threads and closes its sockets.

#include <cstdint>
#include <memory>
#include <string>

class Model;
class ProcessingInstance;

/// Zeroed record handed to every web server the application creates, kept
/// across re-created servers; its content belongs to the web server (its
/// session table: a mark and 13 slots of three 32-bit words).
struct WebSessionStore {
    alignas(8) unsigned char bytes[176] = {};
};

/// How long the web server waits before it tries again to open a port it
/// could not open.
inline constexpr int kWebListenRetrySeconds = 60;

/// A running web server.
class WebServerAccess {
public:
    /// Stops and joins the server's threads and closes its sockets.
    virtual ~WebServerAccess() = default;
    /// The port it listens on.
    virtual std::uint16_t port() const = 0;
    /// How often it restarted its listener; at 601 the server is re-created.
    virtual int restartCount() const = 0;
    /// Wakes the clients waiting for the next audio block. Audio worker.
    virtual void signalBlockReady() = 0;
    /// Writes a settings change still waiting for its autosave, at once.
    /// Called by the shut-down before the server is deleted, so that a clean
    /// stop never loses a change made over the web. Application thread.
    virtual void writePendingAutosave() = 0;

    // What the start lines tell of the listener (any thread); a server that
    // cannot tell says it never listened and never failed.
    /// True while the listening socket is open.
    virtual bool listening() const { return false; }
    /// The address it listens on, host byte order (0 = every address).
    virtual std::uint32_t bindAddress() const { return 0; }
    /// How many times opening (or keeping) the listener failed so far.
    virtual int listenFailures() const { return 0; }
    /// Why it failed the last time, as the system said it ("bind: Address
    /// already in use"); empty before the first failure.
    virtual std::string listenFailure() const { return {}; }
};

/// A running UECP (or ASCII RDS) command server.
class UecpServerAccess {
public:
    /// Stops and joins both threads, closes the sockets and clears its status entries.
    virtual ~UecpServerAccess() = default;
    virtual int port() const = 0;
    virtual bool udp() const = 0;
    /// The bind address and whitelist it was started with (their serial).
    virtual std::uint32_t binding() const { return 0; }
};
