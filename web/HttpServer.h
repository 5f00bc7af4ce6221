#pragma once
// The built-in web server: an accept thread that keeps the waiting
// connections, 10 workers that serve one request each (or keep one WebSocket
// connection), and an autosave thread that writes the settings file 60 s
// after the last change made over the web.
//
// Peers outside the whitelist get the access-denied page from the accept
// thread as soon as they connect, and are closed without a worker. The
// accept thread also reads each request's head itself, so a worker only
// ever gets a request whose head has arrived: a head must arrive within 5 s
// of its first byte and at 128 bytes a second or more, and a connection
// that stays silent is closed after 10 s. Past 8 waiting connections an
// address's slow ones make room for its new ones, a full list closes a slow
// connection of the address that holds the most, and one address holds at
// most 4 workers (WebSockets aside), so a slow or flooding host cannot take
// the list or the workers from the others. The accept thread reads a
// request's body too (as much of it as any route reads): it must arrive
// within 30 s of the head and at 4,096 bytes a second or more after its
// first second, so a slow upload never holds a worker, however many hosts
// send them. Requests from another site (Origin, Sec-Fetch-Site, Host) are
// refused before routing.
//
// A reply is built under the host's lock and sent after it is released;
// what the socket does not take at once the accept thread sends on (within
// 30 s), so a client that reads slowly or not at all holds no worker, and
// the replies it has on their way count against its address's 4. A
// WebSocket's replies wait in its own send queue, sent while the worker
// reads the next message; a client that falls behind by more than the
// queue holds is closed and counted. Idle WebSockets close after 120 s, and
// at most 8 WebSockets are open at once. Time-outs and the autosave read
// the clock given at construction.

#include "app/NetworkServers.h"
#include "params/HelpTextTable.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "platform/Whitelist.h"
#include "web/ClassicPages.h"
#include "web/DisplayEncoder.h"
#include "web/WebHost.h"
#include "web/WebSessions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class HttpServer final : public WebServerAccess {
public:
    static constexpr int kWorkers = 10;
    static constexpr int kMaxSockets = 64;
    static constexpr int kMaxWebSockets = 8;
    static constexpr int kViews = 31;
    static constexpr int kInstanceFlags = 8;
    static constexpr std::size_t kRequestBuffer = 32768;
    static constexpr std::int64_t kSilentMicros = 10'000'000;
    /// A request head must be complete this long after its first byte.
    static constexpr std::int64_t kHeadMicros = 5'000'000;
    /// After its first second, a head grows at least this much per second.
    static constexpr std::int64_t kHeadBytesPerSecond = 128;
    /// Connections of one address that may wait for their head or a worker
    /// before its slow ones make room for its new ones.
    static constexpr int kPendingPerAddress = 8;
    /// A connection younger than this is never closed to make room.
    static constexpr std::int64_t kSlowHeadGraceMicros = 1'000'000;
    /// Workers one address may hold at once (its WebSockets not counted).
    static constexpr int kWorkersPerAddress = 4;
    /// Refused peers whose access-denied page is still on its way out.
    static constexpr int kMaxClosing = 64;
    static constexpr int kListenBacklog = 256;
    static constexpr std::int64_t kRequestMicros = 30'000'000;
    /// A body must be complete this long after its head.
    static constexpr std::int64_t kBodyMicros = kRequestMicros;
    /// After its first second, a body grows at least this much per second.
    static constexpr std::int64_t kBodyBytesPerSecond = 4096;
    /// Replies a WebSocket may have waiting for its client to read them.
    static constexpr std::size_t kWebSocketQueueBytes = std::size_t{2} << 20;
    /// How long the last bytes of a closing WebSocket are given to go out.
    static constexpr std::int64_t kClosingSendMicros = 1'000'000;
    static constexpr std::int64_t kWebSocketIdleMicros = 120'000'000;
    static constexpr std::int64_t kAutosaveMicros = 60'000'000;
    static constexpr std::size_t kMaxScopeUpload = 524287;
    static constexpr std::size_t kMaxUploadRead = 524288;
    /// Announced bodies above this are refused unread.
    static constexpr std::int64_t kMaxAnnouncedBody = 1073741824;
    /// The extra header of a reply no cache may keep.
    static constexpr std::string_view kNoCache =
        "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";

    struct Options {
        /// The address to listen on, host byte order (0 = all addresses).
        std::uint32_t bindAddress = 0;
        const platform::Clock* clock = &platform::SteadyClock::instance();
        /// Yields the whitelist text; read again at every accepted connection.
        std::function<std::string()> whitelistText;
        /// Session ids (the system's random source by default).
        std::function<std::int32_t()> sessionId = randomSessionId;
    };

    HttpServer(WebHost& host, std::uint16_t port, WebSessionStore& sessions, Options options);
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const override { return port_; }
    int restartCount() const override { return busyCounter_.load(); }
    void signalBlockReady() override;
    void writePendingAutosave() override;

    bool listening() const override { return listening_.load(); }
    /// How often the listening socket was lost while open (closed under the
    /// server or failed) and opened again.
    int lostListeners() const { return lostListeners_.load(); }
    std::uint32_t bindAddress() const override { return options_.bindAddress; }
    int listenFailures() const override { return listenFailures_.load(); }
    std::string listenFailure() const override;
    /// Number of open WebSocket connections.
    int webSocketCount() const { return webSockets_.load(); }
    /// Number of WebSockets closed because their client fell behind.
    int webSocketsFallenBehind() const { return webSocketsFallenBehind_.load(); }
    /// Records a change made over the web for instance `instance`: the
    /// autosave writes the settings 60 s after the last one.
    void noteWebChange(int instance);

    /// Access to the session table (under the host's lock).
    WebSessions& sessions() { return sessions_; }

private:
    enum class Mode { Http, WebSocket, Raw };

    struct Worker {
        platform::Thread thread;
        platform::Semaphore semaphore;
        std::atomic<bool> busy{false};
        std::atomic<int> socket{-1};
        /// The client's address (host byte order), written before the hand-over.
        std::atomic<std::uint32_t> peer{0};
        /// Set while the connection is a WebSocket (not counted against its address).
        std::atomic<bool> webSocket{false};
        /// Bytes of the request the accept thread already read into `request`.
        std::size_t preread = 0;
        std::vector<char> request;
        /// The body the accept thread read (as much as a route reads of it).
        std::string body;
    };

    struct Request {
        Worker* worker = nullptr;
        int fd = -1;
        Mode mode = Mode::Http;
        bool close = false;
        int instance = 0;
        std::string_view head;    ///< request line and headers
        std::string_view headers; ///< after the target
        std::string_view bodyStart;
        bool fragmentOpen = false;
        /// While set (the route runs under the host's lock), replies are
        /// collected here and sent once the lock is released.
        std::string* reply = nullptr;
        /// Closed because its client fell behind: no closing frame is sent.
        bool fellBehind = false;
        /// WebSocket and raw connections: replies not yet taken by the socket.
        std::string queue;
        /// The rest of the reply went to the accept thread with the socket.
        bool handedOff = false;
    };

    /// A reply the socket did not take at once, sent on by the accept thread
    /// until `until`.
    struct Sending {
        int fd = -1;
        std::uint32_t peer = 0;
        std::string bytes;
        std::size_t sent = 0;
        std::int64_t until = 0;
    };

    struct Pending;
    struct Closing;
    void acceptLoop();
    bool openListener();
    /// Records that `call` failed with the current errno.
    void noteListenFailure(const char* call);
    /// Reads what a waiting connection sent (its head, then its body); false
    /// when it is to be closed.
    bool readPending(Pending& p, std::int64_t now);
    /// Hands a connection whose head has arrived to a free worker its address
    /// may still use; false when there is none.
    bool handOver(Pending& p);
    /// The waiting connection to close for a new one from `address` (any
    /// address when empty, the list being full); end() when none may go.
    std::vector<Pending>::iterator evictable(std::vector<Pending>& pending,
                                             std::optional<std::uint32_t> address,
                                             std::int64_t now) const;
    /// Whether `fd` is still this server's listening socket.
    bool stillListening(int fd) const;
    /// Accepts every queued connection: refused peers get the access-denied
    /// page and join `closing`, the others join `pending`. False when the
    /// listening number is no listening socket any more.
    bool acceptWaiting(std::vector<Pending>& pending, std::vector<Closing>& closing,
                       std::int64_t now);
    void workerLoop(int index);
    void autosaveLoop();
    /// Serves the worker's request; false when the accept thread took its
    /// socket with the rest of its reply.
    bool serve(Worker& w);
    void serveRequest(Worker& w, Request& r);
    /// Moves the replies the workers handed over into `sends_`.
    void takeHandedSends();
    /// Sends on what `sends_` holds (`writable` per entry); finished ones
    /// join `closing`, failed or late ones are closed.
    void continueSends(const std::vector<pollfd>& fds, std::size_t first, std::vector<Closing>& closing,
                       std::int64_t now);

    // Reading and writing on the worker's socket.
    /// Receives up to `n` bytes before `deadline`; the count, 0 on end, -1 on
    /// error or time-out. Sends what waits in the request's queue meanwhile.
    long receiveSome(Request& r, char* into, std::size_t n, std::int64_t deadline);
    bool receiveExact(Request& r, char* into, std::size_t n, std::int64_t deadline);
    /// Sends all `n` bytes, waiting at most `micros`; false when they did not all go.
    bool sendAll(int fd, const void* data, std::size_t n, std::int64_t micros = kRequestMicros);
    /// Adds reply bytes: to the reply being built, else to the socket.
    bool write(Request& r, const void* data, std::size_t n);
    bool sendText(Request& r, std::string_view text) { return write(r, text.data(), text.size()); }
    /// Sends a reply built under the lock: at once on plain HTTP, through the
    /// queue on a WebSocket (closing one whose client fell too far behind).
    void deliver(Request& r, std::string_view reply);
    /// Sends what the queue holds without waiting; false when the socket failed.
    bool sendQueued(Request& r);
    void closeConnection(int fd);

    // Replies of every route.
    void sendStatus(Request& r, int code, std::string_view status, std::string_view body);
    void sendPayload(Request& r, const void* data, std::size_t n, bool final, int code);
    /// A part of a JSON reply: text frames on a WebSocket, the bare text otherwise.
    void sendTextPart(Request& r, const void* data, std::size_t n, bool final);
    void sendOkHeader(Request& r, std::string_view type, std::string_view extra);
    void sendPageNotFound(Request& r) { sendStatus(r, 404, "NOT FOUND", "Page not found"); }
    void sendForbidden(Request& r);
    void sendBytes(Request& r, const unsigned char* data, std::size_t n);
    bool sendFile(Request& r, const std::string& path, std::string_view type, std::string_view extra);

    // Requests.
    void dispatch(Request& r, std::string_view target);
    void route(Request& r, std::string_view target);
    void serveWebSocket(Request& r);
    void routeFrameset(Request& r);
    void routeStoreA(Request& r, std::string_view target);
    void routeFiles(Request& r, std::string_view target);
    void routeSessionRequest(Request& r, std::string_view target);
    /// The modern ("/objects.js") or, with `classic`, the classic widget script.
    void routeWidgetScript(Request& r, std::string_view rest, bool classic);
    void routeLayout(Request& r);
    /// The classic frames: "/left/" (the menu), "/right/" (the chosen page), "/top/" (the buttons).
    void routeClassicFrame(Request& r, std::string_view target);

    // Settings and preset transfer.
    void routeScopeDownload(Request& r, std::string_view target);
    void routeScopeUpload(Request& r, std::string_view target, bool update);
    void routePresetDownload(Request& r, std::string_view target);
    void routePresetUpload(Request& r);
    /// Receives the announced body (at most `limit` bytes) into `body`; false
    /// when it did not all arrive.
    bool receiveBody(Request& r, std::size_t length, std::string& body);

    WebHost& host_;
    const std::uint16_t port_;
    Options options_;
    const platform::Clock& clock_;
    WebSessions sessions_;
    /// The help texts the classic script carries (the server's own table).
    std::unique_ptr<HelpTextTable> help_ = std::make_unique<HelpTextTable>();

    std::atomic<bool> stop_{false};
    ClassicPages classic_{host_, stop_};
    std::atomic<bool> listening_{false};
    std::atomic<int> listenFd_{-1};
    std::atomic<int> lostListeners_{0};
    /// The last failure to open or keep the listener: the call and its errno,
    /// written before the count is raised.
    std::atomic<const char*> listenFailedCall_{nullptr};
    std::atomic<int> listenErrno_{0};
    std::atomic<int> listenFailures_{0};
    std::atomic<int> busyCounter_{0};
    std::atomic<int> webSockets_{0};
    std::atomic<int> webSocketsFallenBehind_{0};

    platform::Whitelist whitelist_; // accept thread only
    platform::Thread acceptThread_;
    std::array<Worker, kWorkers> workers_;
    /// Replies handed over by the workers (under sendingLock_), and those the
    /// accept thread sends on (its own); their number, at most kMaxSockets.
    std::mutex sendingLock_;
    std::vector<Sending> handedSends_;
    std::vector<Sending> sends_;
    std::atomic<int> sendingCount_{0};
    /// Wakes the accept thread's poll when a reply is handed over (an eventfd).
    const int sendWake_;

    platform::Thread autosaveThread_;
    platform::Semaphore autosaveWake_;
    std::mutex autosaveLock_;
    std::atomic<bool> changed_[kInstanceFlags] = {};
    std::atomic<std::int64_t> lastChange_{0};

    std::array<platform::Semaphore, kViews> viewReady_;
    /// The display records' encoder (under the host's lock).
    DisplayEncoder encoder_;
};

/// The content type of a file name by its ending; empty for an unknown one.
std::string_view contentTypeFor(std::string_view name);

} // namespace web
