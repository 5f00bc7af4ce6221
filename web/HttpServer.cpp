/*
 * Serves the web interface over HTTP and WebSocket. One accept thread owns the listener and polls
 * all connections whose request is still arriving; once a request is there, handOver gives it to a
 * free worker of a fixed pool. The worker checks the head and either stays with a WebSocket or
 * routes one request. Pages are built into a string under the host's lock and sent after its
 * release; what the socket does not take at once goes back to the accept thread through
 * handedSends_. A third thread saves the settings once web changes have rested for
 * kAutosaveMicros.
 */
#include "web/HttpServer.h"

#include "resources/web/WebStore.h"
#include "params/ParamIds.h"
#include "platform/LastActivity.h"
#include "web/HttpRequest.h"
#include "web/ValueProtocol.h"
#include "web/WidgetScripts.h"
#include "web/WebSocketFrames.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace web {

namespace {

// These extra header lines end with their own CR LF: sendOkHeader appends them as they are and
// then adds just the CR LF of the empty line that ends the head.
constexpr std::string_view kAge = "Cache-Control: hmax-age=3600\r\n";
constexpr std::string_view kAgeGzip = "Cache-Control: hmax-age=3600\r\nContent-Encoding: gzip\r\n";
constexpr std::string_view kHtml = "text/html; charset=UTF-8";

// The text stops inside the bold element on purpose: acceptWaiting appends the peer's address and
// the closing tags before it sends the page.
constexpr std::string_view kDeniedHead =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n"
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n"
    "<HTML><TITLE>Error</TITLE><BODY>"
    "<H1>Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using "
    "the following format(comma or space separated for multiple entries):<BR/><BR/>"
    "<TT>127.0.0.1</TT> Only from localhost<BR/>"
    "<TT>192.168.100.127</TT> A specific address<BR/>"
    "<TT>172.22.16.0/24</TT> Subnet(anything that starts with 172.22.16.)<BR/>"
    "<TT>172.22.16/24</TT> Alternative notation<BR/>"
    "<TT>172.22.16.*</TT> Alternative notation<BR/>"
    "<TT>127.0.0.1, 192.168/16, 198.51.100.7</TT> Example of a complete whitelist.<BR/>"
    "<BR/><BR/>127.0.0.1 is always whitelisted, regardless of the settings here.<BR/><BR/>"
    "<b>Your IP address is: ";

// substr cuts at the end of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    // The size test has to come first: with a shorter s the subtraction would wrap around and
    // substr would throw.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

/// A name made only of plain path components: no "..", no "." component,
/// no hidden component, not absolute, no backslash or NUL.
bool plainRelativePath(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    // Empty components count as parts here, so "a//b" and "a/" are refused too. The test for a
    // leading dot covers ".", ".." and hidden names in one go: "css/../x" fails at its second
    // part.
    return !anyPathPart(name, "/", [](std::string_view part) {
        return part.empty() || part.front() == '.' || part.find('\\') != std::string_view::npos ||
               part.find('\0') != std::string_view::npos;
    });
}

std::string machineName() {
    // The buffer starts as zeros and gethostname is told of one byte less, so the name is
    // terminated even when it had to be cut.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

} // namespace

// --- Helpers other files and the tests use -------------------------------------

std::string_view contentTypeFor(std::string_view name) {
    // The order of the entries does not matter, because endings are compared and not searched for:
    // "a.woff2" does not end in ".woff", nor "a.json" in ".js". The comparison is case-sensitive,
    // so "A.PNG" has no type.
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=UTF-8"},
        {".js", "application/javascript; charset=UTF-8"},
        {".less", "text/css; charset=UTF-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff", "application/font-woff"},
        {".woff2", "application/font-woff2"},
        {".eot", "application/vnd.ms-fontobject"},
        {".map", "application/x-navimap"},
        {".ttf", "application/octet-stream"},
    };
    for (const auto& [ending, type] : kTypes) {
        if (endsWith(name, ending)) {
            return type;
        }
    }
    // An empty type means that the ending is unknown; routeFiles then refuses the name before it
    // looks for any file.
    return {};
}

// --- Life cycle -------------------------------------------------------------

HttpServer::HttpServer(WebHost& host, std::uint16_t port, WebSessionStore& sessions, Options options)
    : host_(host), port_(port), options_(std::move(options)), clock_(*options_.clock),
      sessions_(sessions, options_.sessionId), sendWake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // The first parse runs before any thread is started; afterwards the accept thread parses the
    // list again at each connection. The two therefore never overlap.
    if (options_.whitelistText) {
        for (const std::string& message : whitelist_.parse(options_.whitelistText(), true)) {
            std::fprintf(stderr, "%s\n", message.c_str());
        }
    }
    for (Worker& w : workers_) {
        // The spare bytes beyond kRequestBuffer hold the NUL that serveRequest writes just behind
        // a head that fills the whole buffer.
        w.request.resize(kRequestBuffer + 128);
    }
    // The threads start last, because they use the members at once: handOver copies into the
    // request buffers, which must have their size by then.
    acceptThread_.start("HTTP Server", [this] { acceptLoop(); }, 0, 2);
    autosaveThread_.start("HTTP AutoSave", [this] { autosaveLoop(); }, 0, 2);
    for (int i = 0; i < kWorkers; ++i) {
        workers_[static_cast<std::size_t>(i)].thread.start("HTTP Worker", [this, i] { workerLoop(i); }, 0, 2);
    }
}

HttpServer::~HttpServer() {
    // The flag is set before anything is woken, so that every thread that wakes below finds it and
    // leaves its loop.
    stop_ = true;
    // The accept thread takes the number with the same exchange when it gives up a listener.
    // Whichever comes first gets it and the other sees -1, so it is not closed twice.
    const int fd = listenFd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    // The workers close their own sockets: wake their reads.
    for (Worker& w : workers_) {
        // The socket is shut down but not closed, since the worker still uses the number. Closing
        // it here would let the system hand the same number to something else while the worker
        // reads from it.
        const int s = w.socket.load();
        if (s >= 0) {
            ::shutdown(s, SHUT_RDWR);
        }
    }
    // The accept thread has to be gone before the workers are woken: after this join no further
    // request is handed over, and sends_, which it uses without a lock, may be touched from here.
    acceptThread_.join();
    autosaveWake_.signal();
    autosaveThread_.join();
    for (Worker& w : workers_) {
        // An idle worker waits on its semaphore without a time limit, so each one needs a signal
        // or its join would never return.
        w.semaphore.signal();
    }
    for (Worker& w : workers_) {
        w.thread.join();
    }
    // With the workers joined, nobody adds to handedSends_ any more. Replies still on their way
    // are cut off here and not waited for.
    takeHandedSends();
    for (const Sending& s : sends_) {
        ::close(s.fd);
    }
    if (sendWake_ >= 0) {
        ::close(sendWake_);
    }
    // Saving comes after all joins, so that a change made by the last request of a worker still
    // reaches the settings file, even when it has not yet rested for the autosave delay.
    writePendingAutosave();
}

void HttpServer::signalBlockReady() {
    // A waiter takes one signal per block: counts beyond one would let later
    // waits return at once.
    for (platform::Semaphore& s : viewReady_) {
        if (s.count() < 1) {
            s.signal();
        }
    }
}

void HttpServer::noteWebChange(int instance) {
    // instance indexes changed_ directly, so a number outside the array is dropped here.
    if (instance < 0 || instance >= kInstanceFlags) {
        return;
    }
    // The time is stored before the flag. autosaveLoop reads them the other way round; were the
    // flag set first, it could see a fresh change with an old time and save at once.
    lastChange_ = clock_.nowMicros();
    changed_[instance] = true;
    autosaveWake_.signal();
}

void HttpServer::writePendingAutosave() {
    // The lock keeps two callers from saving at the same time; the second one finds the flags
    // already cleared and returns without writing.
    std::lock_guard<std::mutex> guard(autosaveLock_);
    bool any = false;
    for (auto& flag : changed_) {
        // The exchange stands left of the "or" so that it runs for every flag. The other way
        // round, evaluation would stop at the first change found and leave the later flags set,
        // which would cause a second save. Clearing before saving means that a change made during
        // the save sets its flag again and is written in the next round.
        any = flag.exchange(false) || any;
    }
    if (!any) {
        return;
    }
    const std::string path = host_.saveSettingsFile();
    if (!path.empty()) {
        std::printf("Wrote settings to %s\n", path.c_str());
        std::fflush(stdout);
    }
}

void HttpServer::autosaveLoop() {
    while (!stop_) {
        // The signal of noteWebChange just ends this wait early. The timeout is what brings the
        // loop back to see that the delay has passed, and it also bounds how long a stop can go
        // unnoticed.
        autosaveWake_.waitFor(std::chrono::milliseconds(100));
        if (stop_) {
            break;
        }
        bool any = false;
        for (auto& flag : changed_) {
            any = any || flag.load();
        }
        // Each further change moves lastChange_ on, so the file is written once the changes pause
        // for kAutosaveMicros and not once per moved control.
        if (any && clock_.nowMicros() - lastChange_.load() >= kAutosaveMicros) {
            try {
                writePendingAutosave();
            } catch (...) {
                // An exception that left this function would end the whole program, so a failed
                // save is recorded and the thread goes on.
                recordFailure("HTTP AutoSave");
            }
        }
    }
}

// --- Accepting ----------------------------------------------------------------

std::string HttpServer::listenFailure() const {
    // The counter is read first because noteListenFailure raises it last: once it is above zero,
    // the call and its error number have been stored.
    if (listenFailures_.load() == 0) {
        return {};
    }
    const char* call = listenFailedCall_.load();
    return std::string(call != nullptr ? call : "?") + ": " + std::strerror(listenErrno_.load());
}

void HttpServer::noteListenFailure(const char* call) {
    // errno is copied before anything else runs, as any later system call may overwrite it.
    listenErrno_ = errno;
    listenFailedCall_ = call;
    listenFailures_.fetch_add(1);
}

bool HttpServer::openListener() {
    // The listener must not block: acceptWaiting calls accept4 until the queue is empty, and the
    // call after the last connection would otherwise hold the accept thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        noteListenFailure("socket");
        return false;
    }
    // Without SO_REUSEADDR the bind could fail for a while after a restart, as long as old
    // connections of the port linger in the kernel.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(options_.bindAddress);
    // A long backlog: connections that arrive while the accept thread sleeps
    // its 100 ms (every worker busy) or while a host floods the port wait in
    // the kernel's queue instead of being dropped and retried by the client
    // a second later. The accept thread empties the queue on every pass.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!bound || ::listen(fd, kListenBacklog) != 0) {
        // The failure is noted before the close, which could change errno. `bound` tells which of
        // the two calls it was, since listen is not tried when bind failed.
        noteListenFailure(bound ? "listen" : "bind");
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    listening_ = true;
    return true;
}

bool HttpServer::stillListening(int fd) const {
    // Another part of the program that closes a number it no longer owns can
    // take the listener away; the number then soon belongs to a new socket
    // or file, which poll does not report.
    int accepting = 0;
    socklen_t length = sizeof accepting;
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    // Three things must hold: the number is a socket in listening state, it is an IPv4 socket, and
    // it is bound to this server's port. The last one catches a number that now belongs to another
    // listener of the program.
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting == 1 &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
           address.sin_family == AF_INET && ntohs(address.sin_port) == port_;
}

/// A connection the accept thread keeps until its request head has arrived
/// and a worker takes it.
struct HttpServer::Pending {
    // The struct has no destructor, so whoever erases an entry decides about the socket: it is
    // closed when the connection is dropped, and left open after handOver, when it belongs to the
    // worker.
    int fd = -1;
    std::uint32_t peer = 0;      ///< host byte order
    std::int64_t since = 0;      ///< accepted at
    std::int64_t firstByte = 0;  ///< 0 until the first byte arrived
    std::string head;            ///< what arrived so far: the head, then the body
    std::size_t headEnd = 0;     ///< the head's length once it is all there
    std::int64_t headAt = 0;     ///< when the head was all there
    std::size_t bodyWanted = 0;  ///< body bytes to read before a worker takes it
    bool complete = false;       ///< the request is there: waiting for a worker
};

/// A refused peer whose access-denied page is on its way out: what it still
/// sends is read and dropped until it closes or `until` passes, so that
/// closing does not reset the connection before the page was read.
struct HttpServer::Closing {
    int fd;
    std::int64_t until;
};

namespace {

/// Drops what the peer sent; false when it closed or failed.
bool drainWithoutWaiting(int fd) {
    // At most 16 reads of 4,096 bytes, 64 KiB, are dropped per call, so that a peer that never
    // stops sending cannot hold the accept thread. True therefore means "still open", not "all
    // read"; the next poll reports the rest.
    char sink[4096];
    for (int i = 0; i < 16; ++i) {
        const long got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;
        }
        if (got <= 0) {
            return false;
        }
    }
    return true;
}

} // namespace

/// Whether bytes that come in since `since` keep to a deadline `limit` and,
/// after their first second, to a minimum rate.
static bool keepsPace(std::int64_t bytes, std::int64_t since, std::int64_t now, std::int64_t limit,
               std::int64_t bytesPerSecond) {
    // The rate test multiplies both sides instead of dividing, which keeps it exact in whole
    // numbers. At 1,000 bytes per second, 1,500 bytes after two seconds fail: 1,500,000,000 is
    // less than 2,000,000,000. During the first second just the limit counts.
    const std::int64_t sending = now - since;
    return sending < limit && (sending <= 1'000'000 || bytes * 1'000'000 >= bytesPerSecond * sending);
}

bool HttpServer::readPending(Pending& p, std::int64_t now) {
    // One buffer serves all connections, because what was read is copied into p.head before the
    // next call.
    static thread_local std::vector<char> chunk(65536);
    // Must not be called for a complete entry. Until then the bytes held are fewer than the limit,
    // so room is above zero; with no room recv would return 0, which is taken below for the end of
    // the connection.
    const std::size_t limit = p.headEnd == 0 ? kRequestBuffer : p.headEnd + p.bodyWanted;
    const std::size_t room = std::min(chunk.size(), limit - std::min(limit, p.head.size()));
    const long got = ::recv(p.fd, chunk.data(), room, MSG_DONTWAIT);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (got == 0) {
        // The client finished sending: what it sent is the whole request.
        p.complete = !p.head.empty();
        return p.complete;
    }
    if (p.firstByte == 0) {
        // 0 stands for "no byte yet" in this field, so a clock that reads 0 is stored as 1.
        p.firstByte = std::max<std::int64_t>(now, 1);
    }
    // The end of the head may be split between two reads, so the search starts four bytes back:
    // with 100 bytes held it begins at 96. Starting at 0 each time would scan a slowly arriving
    // head again and again.
    const std::size_t from = p.head.size() >= 4 ? p.head.size() - 4 : 0;
    p.head.append(chunk.data(), static_cast<std::size_t>(got));
    if (p.headEnd == 0) {
        p.headEnd = findHeaderEnd(p.head, from);
        if (p.headEnd == 0) {
            // A buffer filled without an end of the head counts as a request too. headEnd stays 0,
            // and handOver then passes on all bytes as the head.
            p.complete = p.head.size() >= kRequestBuffer;
            return true;
        }
        // The body, as much of it as a route reads, comes before a worker.
        p.headAt = now;
        // A missing or malformed length (0 or -1) and one beyond kMaxAnnouncedBody all mean that
        // no body is awaited. Otherwise the wait ends at kMaxUploadRead bytes, even when more were
        // announced.
        const std::int64_t announced = contentLength(std::string_view(p.head).substr(0, p.headEnd));
        p.bodyWanted = announced <= 0 || announced > kMaxAnnouncedBody
                           ? 0
                           : std::min<std::size_t>(static_cast<std::size_t>(announced), kMaxUploadRead);
        // Bytes beyond the wanted body are dropped: with a head of 200 bytes, a length of 50 and
        // 300 bytes received, 250 stay. This keeps head.size() within the limit that the next read
        // subtracts from.
        p.head.resize(std::min(p.head.size(), p.headEnd + p.bodyWanted));
    }
    p.complete = p.head.size() >= p.headEnd + p.bodyWanted;
    return true;
}

bool HttpServer::handOver(Pending& p) {
    Worker* free = nullptr;
    int sameAddress = 0;
    for (Worker& w : workers_) {
        if (!w.busy.load()) {
            // The first free worker is kept, but the loop goes on, since the count for the address
            // needs all of them. WebSockets are left out of it: they stay for long and would use
            // up the share of ordinary requests.
            free = free != nullptr ? free : &w;
        } else if (w.peer.load() == p.peer && !w.webSocket.load()) {
            ++sameAddress;
        }
    }
    // Replies on their way to the address count as workers it holds.
    for (const Sending& s : sends_) {
        sameAddress += s.peer == p.peer ? 1 : 0;
    }
    {
        std::lock_guard<std::mutex> hold(sendingLock_);
        for (const Sending& s : handedSends_) {
            sameAddress += s.peer == p.peer ? 1 : 0;
        }
    }
    // On false nothing was changed, and the entry stays in the list to be offered again on the
    // next pass. That happens both when every worker is busy and when the address has its share.
    if (free == nullptr || sameAddress >= kWorkersPerAddress) {
        return false;
    }
    busyCounter_ = 0;
    const std::size_t headLength = p.headEnd != 0 ? p.headEnd : p.head.size();
    // This fits: readPending never holds more than kRequestBuffer bytes before it has found the
    // end of the head.
    std::memcpy(free->request.data(), p.head.data(), headLength);
    free->preread = headLength;
    // Copies from headLength to the end, which is the part of the body that has arrived; it is
    // empty for a request without one.
    free->body.assign(p.head, headLength);
    free->peer = p.peer;
    free->webSocket = false;
    // busy is set by the accept thread alone and cleared by the worker alone, so a worker found
    // free above is still free here.
    free->busy = true;
    free->socket = p.fd;
    // The signal comes last, because the worker reads socket, buffer and body as soon as it wakes.
    free->semaphore.signal();
    return true;
}

std::vector<HttpServer::Pending>::iterator HttpServer::evictable(std::vector<Pending>& pending,
                                                                std::optional<std::uint32_t> address,
                                                                std::int64_t now) const {
    // Only a connection that has not sent its whole request can go, the oldest
    // first. A new connection from an address past its share replaces one of
    // that address's that has had a second and still has not sent its head
    // (a real client sends its request as soon as it connects); an upload
    // whose head came keeps its place while its body keeps pace (the read
    // ends it otherwise), whatever else its address asks meanwhile. A full
    // list takes it from the address that holds the most, when that one is
    // past its share, else from any address a connection that has had its
    // second.
    std::map<std::uint32_t, int> counts;
    std::uint32_t most = 0;
    for (const Pending& p : pending) {
        if (++counts[p.peer] > counts[most]) {
            most = p.peer;
        }
    }
    // An address below its share gives up nothing, and its new connection is simply added.
    if (address && counts[*address] < kPendingPerAddress) {
        return pending.end();
    }
    // Without an address the list is full. If the busiest address is past its share, its oldest
    // unfinished connection goes, slow or not; otherwise a connection must have had its grace time
    // before it can go.
    const bool fromMost = !address && counts[most] > kPendingPerAddress;
    // Entries are appended and erased without reordering, so the list is in order of arrival and
    // the first match is the oldest.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->complete) {
            continue;
        }
        const bool stale = now - it->since >= kSlowHeadGraceMicros;
        if (address    ? it->peer == *address && stale && it->headEnd == 0
            : fromMost ? it->peer == most
                       : stale) {
            return it;
        }
    }
    return pending.end();
}

void HttpServer::acceptLoop() {
    // Port 0 means that there is no web interface: the thread ends and nothing listens.
    if (port_ == 0) {
        return;
    }
    std::vector<Pending> pending;
    std::vector<Closing> closing;
    std::vector<pollfd> fds;
    // The application's start lines say each failure with its port and
    // reason (listenFailure), so the pause itself is silent.
    const auto pause = [this] {
        // The wait is cut into steps of 100 ms so that a stop does not have to sit out the whole
        // retry time.
        for (int i = 0; i < kWebListenRetrySeconds * 10 && !stop_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    while (!stop_) {
        if (!openListener()) {
            pause();
            continue;
        }
        bool failed = false;
        // The listening socket was closed under the server (its number may
        // already be another's) or reports an error: it is opened again at
        // once, without the pause a port that cannot be bound waits.
        bool lost = false, closedUnder = false;
        try {
        while (!stop_ && !failed && !lost) {
            std::int64_t now = clock_.nowMicros();
            const bool handing = std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return p.complete; });
            fds.clear();
            // While the list is full and nobody can be replaced, the listener is polled for no
            // event. A connection waiting in the kernel would otherwise end each poll at once and
            // the loop would spin.
            const bool room = pending.size() + 1 < kMaxSockets || evictable(pending, std::nullopt, now) != pending.end();
            // The order of the entries is relied on below: the listener is 0, pending[i] is 1 + i,
            // closing[i] follows after all pending ones, the sends begin at sendsAt, and sendWake_
            // is last.
            fds.push_back({listenFd_.load(), static_cast<short>(room ? POLLIN : 0), 0});
            for (const Pending& p : pending) {
                // Nothing more is read for a complete request, so further input from its client
                // must not end the poll.
                fds.push_back({p.fd, static_cast<short>(p.complete ? 0 : POLLIN), 0});
            }
            for (const Closing& c : closing) {
                fds.push_back({c.fd, POLLIN, 0});
            }
            takeHandedSends();
            const std::size_t sendsAt = fds.size();
            for (const Sending& s : sends_) {
                fds.push_back({s.fd, POLLOUT, 0});
            }
            fds.push_back({sendWake_, POLLIN, 0});
            // A head waiting for a worker is offered again soon: workers do not wake the poll.
            const int n = ::poll(fds.data(), fds.size(), handing ? 10 : 100);
            if (stop_) {
                break;
            }
            // Checked after each poll and before the number is used to accept, because the
            // listener may have been replaced while the thread was waiting.
            if (!stillListening(listenFd_.load())) {
                closedUnder = lost = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Unlike a lost listener, a failing poll leads to the retry pause, since opening
                // the port again at once may not help.
                noteListenFailure("poll");
                failed = true;
                break;
            }
            now = clock_.nowMicros();
            if ((fds.back().revents & POLLIN) != 0) {
                // Reading the eventfd returns its counter and sets it back to zero, so one read
                // settles all signals sent since the last one. Without it the poll would return at
                // once from then on.
                std::uint64_t handed = 0;
                [[maybe_unused]] const long n = ::read(sendWake_, &handed, sizeof handed);
                takeHandedSends();
            }
            // Only the connections that were polled have a result to look at:
            // those the sends finish now are appended after them.
            const std::size_t polledClosing = closing.size();
            continueSends(fds, sendsAt, closing, now);
            // Running backwards, an erase moves just the entries behind i, which have been dealt
            // with, and the index into fds stays right. This pass has to come before the one over
            // pending, because it counts on pending still having the size it was polled with.
            for (std::size_t i = polledClosing; i-- > 0;) {
                const pollfd& f = fds[1 + pending.size() + i];
                const bool open = (f.revents == 0 || drainWithoutWaiting(closing[i].fd)) && now < closing[i].until;
                if (!open) {
                    ::close(closing[i].fd);
                    closing.erase(closing.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            for (std::size_t i = pending.size(); i-- > 0;) {
                Pending& p = pending[i];
                bool keep = true;
                if (!p.complete && (fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    keep = readPending(p, now);
                }
                if (keep && !p.complete) {
                    // Silent for too long, or a head or a body that comes too slowly.
                    const auto bytes = static_cast<std::int64_t>(p.head.size());
                    // Three stages with their own limits: nothing sent yet, measured from
                    // accepting; head incomplete, measured from the first byte; body incomplete,
                    // measured from the end of the head and counting the body bytes alone.
                    keep = p.firstByte == 0  ? now - p.since < kSilentMicros
                           : p.headEnd == 0 ? keepsPace(bytes, p.firstByte, now, kHeadMicros, kHeadBytesPerSecond)
                                            : keepsPace(bytes - static_cast<std::int64_t>(p.headEnd), p.headAt, now,
                                                        kBodyMicros, kBodyBytesPerSecond);
                }
                if (!keep) {
                    ::close(p.fd);
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            // Heads that arrived go to the workers in the order they came.
            bool noWorker = false;
            // This pass runs forwards so that the request that came first gets the first free
            // worker.
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->complete && handOver(*it)) {
                    it = pending.erase(it);
                    continue;
                }
                // handOver also refuses when an address has its share. Just the case in which
                // every worker is busy counts as overload and leads to the sleep below.
                if (it->complete && std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.busy.load(); })) {
                    noWorker = true;
                }
                ++it;
            }
            // Accepting comes last, because new entries are appended to pending and have no result
            // in fds.
            if ((fds[0].revents & POLLIN) != 0) {
                // A number that is no listening socket any more is another's now.
                closedUnder = lost = !acceptWaiting(pending, closing, now);
            } else if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
                lost = true;
                closedUnder = (fds[0].revents & POLLNVAL) != 0;
            }
            if (noWorker && !stop_) {
                // The sleep leaves new connections in the kernel's queue while no worker could
                // take them. busyCounter_ counts such passes in a row, as handOver sets it back to
                // 0.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                busyCounter_.fetch_add(1);
            }
        }
        } catch (...) {
            // The requests waiting here are dropped; the listener opens again.
            recordFailure("HTTP Server");
            for (const Pending& p : pending) {
                ::close(p.fd);
            }
            pending.clear();
        }
        // Replies in progress do not outlive the inner loop. Those just handed over are included,
        // and sendingCount_ is lowered by as many, or deliver would count them against its limit
        // for good.
        takeHandedSends();
        for (const Sending& s : sends_) {
            ::close(s.fd);
        }
        sendingCount_.fetch_sub(static_cast<int>(sends_.size()));
        sends_.clear();
        listening_ = false;
        const int fd = listenFd_.exchange(-1);
        // A number that was closed under the server may already name something else in this
        // program, so it is left alone in that case.
        if (fd >= 0 && !closedUnder) {
            ::close(fd);
        }
        // After a lost listener the outer loop opens the port again at once. The lists of pending
        // and closing connections live outside it, so those clients do not notice.
        if (lost && !stop_) {
            lostListeners_.fetch_add(1);
            std::fprintf(stderr, "Web interface: the listening socket of port %u %s: listening again\n",
                         static_cast<unsigned>(port_), closedUnder ? "was closed under the server" : "failed");
        }
        if (failed && !stop_) {
            pause();
        }
    }
    for (const Pending& p : pending) {
        ::close(p.fd);
    }
    for (const Closing& c : closing) {
        ::close(c.fd);
    }
}

void HttpServer::takeHandedSends() {
    // Workers append to handedSends_ under this lock, while sends_ belongs to the accept thread
    // and needs none. Moving the entries over keeps the lock short and lets the sending itself run
    // without it.
    std::lock_guard<std::mutex> hold(sendingLock_);
    for (Sending& s : handedSends_) {
        sends_.push_back(std::move(s));
    }
    handedSends_.clear();
}

void HttpServer::continueSends(const std::vector<pollfd>& fds, std::size_t first, std::vector<Closing>& closing,
                               std::int64_t now) {
    // Entries taken after the poll have no poll result: they are tried too.
    for (std::size_t i = sends_.size(); i-- > 0;) {
        Sending& s = sends_[i];
        // An entry taken after the poll has no result of its own: with two polled sends, the third
        // would look at the slot of sendWake_. Comparing the numbers tells such slots apart, and
        // the size test covers those past the end.
        const bool polled = first + i < fds.size() && fds[first + i].fd == s.fd;
        bool failed = polled && (fds[first + i].revents & (POLLERR | POLLNVAL)) != 0;
        while (!failed && s.sent < s.bytes.size()) {
            const long n = ::send(s.fd, s.bytes.data() + s.sent, s.bytes.size() - s.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                s.sent += static_cast<std::size_t>(n);
                continue;
            }
            // A full socket or an interrupted call just ends this round. The entry stays until
            // `until` passes, and the next POLLOUT goes on at s.sent.
            failed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        const bool done = s.sent >= s.bytes.size();
        if (!done && !failed && now < s.until) {
            continue;
        }
        // After a complete reply the sending side alone is shut, and the connection gets another
        // second in the closing list, so that the client can read to the end. A failed or late
        // one, or one that finds the list full, is closed at once.
        if (done && closing.size() < kMaxClosing) {
            ::shutdown(s.fd, SHUT_WR);
            closing.push_back({s.fd, now + 1'000'000});
        } else {
            ::close(s.fd);
        }
        sends_.erase(sends_.begin() + static_cast<std::ptrdiff_t>(i));
        // Gives back the place that deliver reserved when it handed the reply over.
        sendingCount_.fetch_sub(1);
    }
}

bool HttpServer::acceptWaiting(std::vector<Pending>& pending, std::vector<Closing>& closing, std::int64_t now) {
    // Everything the kernel queued, so that a flood cannot fill the backlog.
    for (int taken = 0; taken < kListenBacklog; ++taken) {
        if (pending.size() + 1 >= kMaxSockets) {
            // A full list takes a new connection only in place of a slow one,
            // and only one that is there: no slow one is closed for nothing.
            pollfd waiting{listenFd_.load(), POLLIN, 0};
            if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) {
                return true;
            }
            // First take in the heads that have arrived meanwhile.
            for (std::size_t i = pending.size(); i-- > 0;) {
                // These entries were not polled for this, but readPending does not wait: when
                // there is nothing to read it returns true and changes nothing.
                if (!pending[i].complete && !readPending(pending[i], now)) {
                    ::close(pending[i].fd);
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            const auto victim = evictable(pending, std::nullopt, now);
            if (victim == pending.end()) {
                // No one can be replaced, so the new connection stays in the kernel's queue; true
                // says that the listener itself is fine.
                return true;
            }
            ::close(victim->fd);
            pending.erase(victim);
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Sockets from accept4 do not take over the listener's non-blocking mode, which is why the
        // sends and the reads of waiting requests ask for MSG_DONTWAIT call by call.
        const int c = ::accept4(listenFd_.load(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (c < 0) {
            // An empty queue ends up here as well and counts as success. The three errors named
            // mean that the number is no listening socket any more, which makes acceptLoop open a
            // new one.
            return errno != EBADF && errno != ENOTSOCK && errno != EINVAL;
        }
        if (options_.whitelistText) {
            // Parsing the text at each connection makes a change of the setting hold from the next
            // connection on, without a restart.
            for (const std::string& message : whitelist_.parse(options_.whitelistText(), false)) {
                std::fprintf(stderr, "%s\n", message.c_str());
            }
        }
        const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
        if (!whitelist_.admits(address)) {
            // Refused before anything is read: the access-denied page, then closed.
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            std::string page(kDeniedHead);
            page.append(text).append("</b><BR/></BODY></HTML>\r\n\r\n");
            // What the peer has already sent is taken out first: closing a socket with unread
            // input makes the kernel send a reset, which can destroy the page before it is read.
            drainWithoutWaiting(c);
            ::send(c, page.data(), page.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(c, SHUT_WR);
            if (closing.size() < kMaxClosing) {
                closing.push_back({c, now + 1'000'000});
            } else {
                ::close(c);
            }
            continue;
        }
        // An address past its share of waiting connections gives up its oldest
        // that is slow to send its head, so that one host cannot fill the list.
        if (const auto victim = evictable(pending, address, now); victim != pending.end()) {
            ::close(victim->fd);
            // The old entry goes before the new one is added, so the list does not grow when an
            // address is at its share.
            pending.erase(victim);
        }
        Pending p;
        p.fd = c;
        p.peer = address;
        p.since = now;
        pending.push_back(std::move(p));
    }
    return true;
}

// --- Workers ------------------------------------------------------------------

void HttpServer::workerLoop(int index) {
    Worker& w = workers_[static_cast<std::size_t>(index)];
    while (!stop_) {
        w.semaphore.wait();
        if (stop_) {
            break;
        }
        const int fd = w.socket.load();
        if (fd >= 0) {
            // Starts as true so that a request that throws gets its connection closed too.
            bool close = true;
            try {
                // False means that deliver gave the socket to the accept thread. It may have been
                // closed there already, so it must not be touched here.
                close = serve(w);
            } catch (...) {
                recordFailure("HTTP Worker");
                std::fprintf(stderr, "HTTP Worker: request failed\n");
            }
            // Cleared before the close, so that the destructor does not shut down a number that
            // has meanwhile been given to something else.
            w.socket = -1;
            if (close) {
                closeConnection(fd);
            }
        }
        // This comes last: from here on the accept thread may fill the worker's fields with the
        // next request.
        w.busy = false;
    }
}

void HttpServer::closeConnection(int fd) {
    // Read what the client still sends (a refused body), briefly, so that
    // closing does not reset the connection before it read the reply.
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    std::size_t drained = 0;
    const std::int64_t until = clock_.nowMicros() + 1'000'000;
    // Three limits keep this short: one second in all, 2 MiB of input, and 100 ms without any
    // input, at which the poll below gives up.
    while (!stop_ && drained < (2u << 20) && clock_.nowMicros() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            break;
        }
        const long n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

long HttpServer::receiveSome(Request& r, char* into, std::size_t n, std::int64_t deadline) {
    while (!stop_) {
        // Returns the bytes read, 0 when the client closed, and -1 for a failure, a stop or the
        // deadline. The polls last 100 ms at most, so the last two are noticed soon.
        if (clock_.nowMicros() >= deadline) {
            return -1;
        }
        // Replies waiting in the queue go out as the client takes them.
        pollfd p{r.fd, static_cast<short>(POLLIN | (r.queue.empty() ? 0 : POLLOUT)), 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        if (ready > 0 && (p.revents & POLLOUT) != 0 && !sendQueued(r)) {
            return -1;
        }
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const long got = ::recv(r.fd, into, n, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return got < 0 ? -1 : got;
        }
    }
    return -1;
}

bool HttpServer::receiveExact(Request& r, char* into, std::size_t n, std::int64_t deadline) {
    std::size_t have = 0;
    while (have < n) {
        const long got = receiveSome(r, into + have, n - have, deadline);
        if (got <= 0) {
            // A close or a timeout in the middle loses the bytes read so far, so after false the
            // stream can no longer be followed and the caller has to end it.
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool HttpServer::sendAll(int fd, const void* data, std::size_t n, std::int64_t micros) {
    const char* p = static_cast<const char*>(data);
    // The deadline covers the whole transfer and is not renewed by progress, so a client that
    // takes a few bytes at a time cannot keep the thread longer.
    const std::int64_t deadline = clock_.nowMicros() + micros;
    while (n > 0) {
        const long sent = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            p += sent;
            n -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (stop_ || clock_.nowMicros() >= deadline) {
            return false;
        }
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
    }
    return true;
}

bool HttpServer::write(Request& r, const void* data, std::size_t n) {
    // While dispatch has a reply string set, the routes write into memory and cannot fail or
    // block. Without one, WebSocket and raw clients go through their queue, and plain HTTP waits
    // for the socket up to sendAll's deadline.
    if (r.reply != nullptr) {
        r.reply->append(static_cast<const char*>(data), n);
        return true;
    }
    if (r.mode != Mode::Http) {
        r.queue.append(static_cast<const char*>(data), n);
        return sendQueued(r);
    }
    return sendAll(r.fd, data, n);
}

bool HttpServer::sendQueued(Request& r) {
    std::size_t sent = 0;
    bool ok = true;
    while (sent < r.queue.size()) {
        const long n = ::send(r.fd, r.queue.data() + sent, r.queue.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A full socket is no failure: the rest stays in the queue, and receiveSome sends it when
        // the client has made room.
        ok = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        break;
    }
    r.queue.erase(0, sent);
    if (!ok) {
        r.close = true;
    }
    return ok;
}

void HttpServer::deliver(Request& r, std::string_view reply) {
    if (r.mode == Mode::Http) {
        // What the socket takes at once goes now; the accept thread sends the
        // rest, so a client that reads slowly holds no worker.
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const long n = ::send(r.fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    // On a failed connection the rest is dropped. handedOff stays false, so the
                    // worker closes the socket.
                    return;
                }
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        if (sent == reply.size()) {
            return;
        }
        // Adding first and taking back when the limit was reached reserves the place in one step;
        // with a separate test, two workers could both take the last one.
        if (sendingCount_.fetch_add(1) >= kMaxSockets) {
            // As many replies on their way as connections may wait: this one
            // takes its worker's time.
            sendingCount_.fetch_sub(1);
            sendAll(r.fd, reply.data() + sent, reply.size() - sent);
            return;
        }
        Sending s;
        s.fd = r.fd;
        s.peer = r.worker->peer.load();
        s.bytes.assign(reply.substr(sent));
        s.until = clock_.nowMicros() + kRequestMicros;
        {
            std::lock_guard<std::mutex> hold(sendingLock_);
            handedSends_.push_back(std::move(s));
        }
        // From here on the accept thread owns the socket. The flag makes serve return false, which
        // keeps the worker from closing it.
        r.handedOff = true;
        const std::uint64_t one = 1;
        // Wakes the poll of the accept thread, so the rest of the reply does not wait for its
        // timeout.
        [[maybe_unused]] const long n = ::write(sendWake_, &one, sizeof one);
        return;
    }
    r.queue.append(reply);
    // A backlog up to kWebSocketQueueBytes is allowed and goes out later; beyond it the queue is
    // thrown away, and fellBehind spares the connection the final send in serveWebSocket.
    if (!sendQueued(r) || r.queue.size() <= kWebSocketQueueBytes) {
        return;
    }
    // The client asks faster than it reads: rather than keep its replies
    // without end (or wait for it), the connection goes.
    const int count = webSocketsFallenBehind_.fetch_add(1) + 1;
    char peer[INET_ADDRSTRLEN] = {};
    const in_addr address{htonl(r.worker->peer.load())};
    ::inet_ntop(AF_INET, &address, peer, sizeof peer);
    std::fprintf(stderr, "WebSocket client %s fell behind by %zu bytes of replies: closed (%d so far)\n", peer,
                 r.queue.size(), count);
    r.queue.clear();
    r.close = true;
    r.fellBehind = true;
}

bool HttpServer::serve(Worker& w) {
    // Each connection gets a fresh Request, so no mode, queue or open fragment carries over from
    // the one before.
    Request r;
    r.worker = &w;
    r.fd = w.socket.load();
    serveRequest(w, r);
    return !r.handedOff;
}

void HttpServer::serveRequest(Worker& w, Request& r) {
    // The accept thread read the head (and what came with it).
    char* buf = w.request.data();
    const std::size_t total = std::min(w.preread, kRequestBuffer);
    const std::size_t headEnd = findHeaderEnd(std::string_view(buf, total), 0);
    // Allowed even when total equals kRequestBuffer, because the constructor made the buffer
    // larger than that.
    buf[total] = '\0';
    if (total < 3) {
        return;
    }
    const std::string_view received(buf, total);
    // Without an end marker everything received counts as the head, for instance when the client
    // stopped sending early.
    r.head = headEnd != 0 ? received.substr(0, headEnd) : received;
    r.bodyStart = w.body;
    const RequestHead head = parseRequestHead(r.head);
    if (!head.valid) {
        return;
    }
    r.headers = head.headers;
    // The name is looked up once, at the first request, and initialising it is thread-safe for
    // workers that arrive together.
    static const std::string machine = machineName();
    // The check stands before every kind of request, WebSocket handshakes included, as browsers do
    // not hold those to the same-origin rule.
    if (refusedAsCrossSite(r.headers, machine)) {
        sendForbidden(r);
        return;
    }
    std::string_view target = head.target;
    // Such clients get no handshake and no HTTP head; from here on they speak the fixed-size raw
    // frames read in serveWebSocket.
    if (startsWith(target, "FAKEWEBSOCKET")) {
        r.mode = Mode::Raw;
        serveWebSocket(r);
        return;
    }
    const std::string_view key = headerValue(r.headers, "Sec-WebSocket-Key");
    if (!key.empty()) {
        const std::string accept = webSocketAccept(key.substr(0, key.find_first_of(" \t")));
        if (accept.empty() || accept.size() > 63) {
            // A key from which no usable answer comes does not end the request; it is served like
            // an ordinary one.
            dispatch(r, target);
            return;
        }
        // The counter is raised before the test, so handshakes arriving together cannot pass the
        // limit; a refused one takes its count back.
        if (webSockets_.fetch_add(1) >= kMaxWebSockets) {
            webSockets_.fetch_sub(1);
            sendText(r, "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                        "Too many WebSocket connections");
            return;
        }
        sendText(r, "HTTP/1.1 101 Web Socket Protocol Handshake\r\nContent-Type: application/json\r\n"
                    "Access-Control-Allow-Origin: *\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: ");
        sendText(r, accept);
        sendText(r, "\r\n\r\n");
        // The mode changes after the handshake went out. Before that, write sends straight to the
        // socket as HTTP; afterwards everything goes through the queue and is framed.
        r.mode = Mode::WebSocket;
        // Takes this worker out of the count that handOver keeps per address.
        w.webSocket = true;
        serveWebSocket(r);
        webSockets_.fetch_sub(1);
        return;
    }
    dispatch(r, target);
}

void HttpServer::serveWebSocket(Request& r) {
    char* buf = r.worker->request.data();
    // Kept below the buffer size so that the NUL written behind the payload always has room.
    constexpr std::size_t kMaxMessage = kRequestBuffer - 16;
    // A message in fragments: its opcode (0 while none is open) and what came so far.
    int messageOpcode = 0;
    std::string message;
    const auto queue = [&](const std::string& frame) {
        r.queue.append(frame);
        sendQueued(r);
    };
    const auto closeFrame = [&] {
        // The length is given because the text contains a NUL. The two bytes are a final frame
        // with opcode 8 (close) and an empty payload.
        r.queue.append("\x88\x00", 2);
        r.close = true;
    };
    while (!r.close && !stop_) {
        // The deadline is set anew for each frame and covers all its parts, so a client that
        // starts a frame and stalls is dropped like a silent one.
        const std::int64_t deadline = clock_.nowMicros() + kWebSocketIdleMicros;
        unsigned char start[2];
        if (!receiveExact(r, reinterpret_cast<char*>(start), 2, deadline)) {
            closeFrame();
            break;
        }
        FrameHeader h = decodeFrameStart(start[0], start[1]);
        std::uint64_t length = 0;
        unsigned char extra[12] = {};
        if (r.mode == Mode::Raw) {
            // A raw frame has a fixed shape: two start bytes, four more bytes, then 8 bytes of
            // payload. It is treated as a complete text message, so it takes the same path below.
            h.opcode = 1;
            h.fin = true;
            h.extraHeader = 4;
            if (!receiveExact(r, reinterpret_cast<char*>(extra), 4, deadline)) {
                closeFrame();
                break;
            }
            length = 8;
        } else {
            // Client frames must be masked; control frames carry at most 125
            // bytes and are never fragmented.
            if (!h.masked || (h.opcode >= 8 && ((start[1] & 127) > 125 || !h.fin)) ||
                !receiveExact(r, reinterpret_cast<char*>(extra), h.extraHeader, deadline)) {
                closeFrame();
                break;
            }
            length = framePayloadLength(start[1], extra);
        }
        // The size limit holds for a whole message, however it is cut.
        const std::size_t before = h.opcode == 0 ? message.size() : 0;
        // The difference cannot wrap, as collected fragments never exceed kMaxMessage. Adding
        // length to the collected size instead could overflow, since the client may announce a
        // 64-bit length.
        if (length > kMaxMessage - before) {
            closeFrame();
            break;
        }
        if (!receiveExact(r, buf, static_cast<std::size_t>(length), deadline)) {
            closeFrame();
            break;
        }
        buf[length] = '\0';
        if (r.mode == Mode::Raw ? (start[1] & 0x80) != 0 : true) {
            // The mask is the last four bytes of the extra header, whatever length bytes precede
            // it. With an extra header of 4 it begins at extra itself.
            const unsigned char* mask = extra + h.extraHeader - 4;
            for (std::uint64_t i = 0; i < length; ++i) {
                buf[i] = static_cast<char>(buf[i] ^ mask[i % 4]);
            }
        }
        const std::string_view payload(buf, static_cast<std::size_t>(length));
        switch (h.opcode) {
        case 0:
        case 1:
        case 2:
            // A continuation needs an open message, a new message a closed one.
            if ((h.opcode == 0) != (messageOpcode != 0)) {
                closeFrame();
                break;
            }
            if (h.opcode != 0) {
                messageOpcode = h.opcode;
                message.clear();
            }
            if (!h.fin) {
                message.append(payload);
                break;
            }
            messageOpcode = 0;
            // The usual message in one frame is dispatched straight from the buffer without a
            // copy. Fragments that were all empty so far end up here too, since the payload is
            // then the whole message.
            if (message.empty()) {
                dispatch(r, payload.substr(0, payload.find('\0')));
            } else {
                message.append(payload);
                const std::string whole = std::move(message);
                // A string that was moved from has no defined content, so it is cleared before the
                // next message uses it.
                message.clear();
                dispatch(r, std::string_view(whole).substr(0, whole.find('\0')));
            }
            break;
        case 8: {
            std::string frame(10, '\0');
            // The header is written into ten bytes and then cut to the length it really has. The
            // client's close frame goes back with its own payload, as the protocol expects.
            frame.resize(writeFrameHeader(reinterpret_cast<unsigned char*>(frame.data()), h.first, length));
            frame.append(payload);
            queue(frame);
            r.close = true;
            break;
        }
        case 9: {
            std::string frame(10, '\0');
            // The answer keeps the upper bits of the ping and changes the opcode to 10, so 0x89
            // becomes 0x8A. messageOpcode is not touched, because a ping may come between the
            // fragments of a message.
            frame.resize(writeFrameHeader(reinterpret_cast<unsigned char*>(frame.data()),
                                          static_cast<unsigned char>((h.first & 0xF0) | 10), length));
            frame.append(payload);
            queue(frame);
            break;
        }
        case 10:
            // A pong needs no answer, but like any frame it renews the idle deadline.
            break;
        default:
            closeFrame();
            break;
        }
    }
    // What is still queued (the closing frame last) gets a moment to go out.
    if (!r.fellBehind && !r.queue.empty()) {
        sendAll(r.fd, r.queue.data(), r.queue.size(), kClosingSendMicros);
    }
    r.queue.clear();
}

// --- Replies ------------------------------------------------------------------

void HttpServer::sendStatus(Request& r, int code, std::string_view status, std::string_view body) {
    if (r.mode == Mode::WebSocket) {
        std::string payload(body);
        payload.push_back('\0');
        if (payload.size() % 2 != 0) {
            payload.push_back('\0');
        }
        // The terminating NUL travels only when the text's length is odd.
        const std::size_t n = (body.size() + 1) & ~std::size_t{1};
        // Five characters give 6 bytes, the NUL included; four characters give 4, without it.
        // payload was padded so that it holds at least n bytes in both cases.
        sendPayload(r, payload.data(), n, true, code);
        return;
    }
    if (r.mode == Mode::Raw) {
        sendText(r, body);
        return;
    }
    char head[160];
    // snprintf returns the length the text needs, not what fitted, and write uses that number: the
    // status text has to stay short enough for the 160 bytes.
    const int n = std::snprintf(head, sizeof head,
                                "HTTP/1.0 %d %.*s\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n",
                                code, static_cast<int>(status.size()), status.data());
    write(r, head, static_cast<std::size_t>(n));
    sendText(r, body);
}

void HttpServer::sendPayload(Request& r, const void* data, std::size_t n, bool final, int code) {
    if (r.mode != Mode::WebSocket) {
        write(r, data, n);
        return;
    }
    std::string frame(10, '\0');
    const bool first = !r.fragmentOpen;
    // The first frame of an answer has opcode 2 and the later ones 0, the continuation; the top
    // bit marks the last one. Just the first carries the two-byte code in front, high byte first:
    // 409 goes out as 0x01 0x99.
    const unsigned char firstByte = static_cast<unsigned char>((final ? 0x80 : 0) | (first ? 2 : 0));
    const std::size_t length = n + (first ? 2 : 0);
    frame.resize(writeFrameHeader(reinterpret_cast<unsigned char*>(frame.data()), firstByte, length));
    if (first) {
        frame.push_back(static_cast<char>((code >> 8) & 0xFF));
        frame.push_back(static_cast<char>(code & 0xFF));
    }
    frame.append(static_cast<const char*>(data), n);
    // Remembered in the request, so the next call knows whether it continues. An answer must
    // therefore end with a final part, or the next one would be sent as its continuation.
    r.fragmentOpen = !final;
    write(r, frame.data(), frame.size());
}

void HttpServer::sendTextPart(Request& r, const void* data, std::size_t n, bool final) {
    if (r.mode != Mode::WebSocket) {
        write(r, data, n);
        return;
    }
    unsigned char head[10];
    // Same scheme as sendPayload, but with opcode 1 for text and without a code in front.
    const unsigned char first = static_cast<unsigned char>((final ? 0x80 : 0) | (r.fragmentOpen ? 0 : 1));
    const std::size_t headLength = writeFrameHeader(head, first, n);
    r.fragmentOpen = !final;
    if (write(r, head, headLength)) {
        write(r, data, n);
    }
}

void HttpServer::sendOkHeader(Request& r, std::string_view type, std::string_view extra) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: ";
    head.append(type).append("\r\n").append(extra).append("\r\n");
    sendText(r, head);
}

void HttpServer::sendForbidden(Request& r) {
    sendText(r, "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!");
}

void HttpServer::sendBytes(Request& r, const unsigned char* data, std::size_t n) {
    for (std::size_t at = 0; at < n; at += 1024) {
        if (!write(r, data + at, std::min<std::size_t>(1024, n - at))) {
            return;
        }
    }
}

bool HttpServer::sendFile(Request& r, const std::string& path, std::string_view type, std::string_view extra) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        // False is returned just here, before anything was sent, so the caller can still answer
        // with an error page or look elsewhere.
        return false;
    }
    sendOkHeader(r, type, extra);
    unsigned char chunk[1024];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (!write(r, chunk, n)) {
            break;
        }
    }
    std::fclose(f);
    return true;
}

// --- Routing ------------------------------------------------------------------

void HttpServer::dispatch(Request& r, std::string_view target) {
    if (startsWith(target, "/instance")) {
        std::size_t used = 0;
        const std::int64_t n = leadingNumber(target.substr(9), &used);
        target.remove_prefix(9 + used);
        // "/instance3/qk" leaves "/qk" and instance 2; a missing number or one below 1 gives 0.
        // The number is limited before the cast, and whatever is too large ends up at
        // kInstanceFlags, which the next test refuses.
        r.instance = n < 1 ? 0 : static_cast<int>(std::min<std::int64_t>(n - 1, kInstanceFlags));
        if (r.instance >= kInstanceFlags) {
            sendPageNotFound(r);
            return;
        }
    }
    // Uploads receive their body before the lock, so a slow upload never holds it.
    if (r.mode == Mode::Http) {
        if (startsWith(target, "/upload/preset/") || startsWith(target, "/upload/update/")) {
            routeScopeUpload(r, target, startsWith(target, "/upload/update/"));
            return;
        }
        if (startsWith(target, "/upload/preset.vsx") || startsWith(target, "/upload/preset.qks")) {
            routePresetUpload(r);
            return;
        }
    }
    std::string reply;
    // From here the routes write into the string, so the host's lock is held while a page is built
    // but not while it is sent to a slow client.
    r.reply = &reply;
    {
        std::lock_guard<std::recursive_mutex> guard(host_.lock());
        // When the host is not ready the reply stays empty and deliver sends nothing; an HTTP
        // connection is then just closed.
        if (host_.ready()) {
            route(r, target);
        }
    }
    // Has to be reset before the string goes out of scope, as a WebSocket request is used again
    // for the next message.
    r.reply = nullptr;
    deliver(r, reply);
}

void HttpServer::route(Request& r, std::string_view target) {
    if (target == "/websocket") {
        sendText(r, "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n");
    } else if (target == "/qk") {
        routeFrameset(r);
    } else if (startsWith(target, "/download/preset/")) {
        routeScopeDownload(r, target);
    } else if (startsWith(target, "/preset.vsx/") || startsWith(target, "/preset.qkx/")) {
        routePresetDownload(r, target);
    } else if (startsWith(target, "/update") || startsWith(target, "/json")) {
        routeSessionRequest(r, target);
    } else if (startsWith(target, "/empty/")) {
        sendOkHeader(r, kHtml, kNoCache);
        sendText(r, "<html><body bgcolor=#000000>"
                    "<table cellpadding=0 cellspacing=0 border=0 width=100% height=100%><tr valign=middle>"
                    "<td align=center><img src=\"/image/lumivox.png\" width=\"75%\"></td></tr></table>"
                    "</body></html>");
    } else if (startsWith(target, "/image/") || startsWith(target, "/files/")) {
        routeStoreA(r, target);
    } else if (startsWith(target, "/korvanimages/")) {
        // The prefix has 14 characters, so a shorter target than 15 names no image.
        if (target.size() < 15) {
            sendPageNotFound(r);
        } else {
            // No image folder is configured in this program: the header only.
            sendOkHeader(r, "image/png", kAge);
        }
    } else if (startsWith(target, "/favicon.ico")) {
        sendPageNotFound(r);
    } else if (startsWith(target, "/objects.js")) {
        routeWidgetScript(r, target.substr(11), false);
    } else if (startsWith(target, "/old_objects.js")) {
        routeWidgetScript(r, target.substr(15), true);
    } else if (target == "/layout.json") {
        routeLayout(r);
    } else if (startsWith(target, "/left/") || startsWith(target, "/right/") || startsWith(target, "/top/")) {
        // These prefixes must come before the plain "/" below, which matches every path and takes
        // what no other route wanted.
        routeClassicFrame(r, target);
    } else if (startsWith(target, "/")) {
        routeFiles(r, target);
    } else {
        sendPageNotFound(r);
    }
}

void HttpServer::routeFrameset(Request& r) {
    sendOkHeader(r, kHtml, kNoCache);
    int view = 0;
    // One session serves the whole set of frames: its number goes into all three addresses, so the
    // menu, the top bar and the page share one view.
    const std::int32_t s = sessions_.allocate(&view);
    host_.markOptionListsChanged(view);
    // The one-pixel line between the menu and the pages is a blank (white)
    // frame of the browser's own: no file of the interface has to hold it.
    char page[2048];
    // As the returned length is what gets sent, the finished page has to stay under the 2,048
    // bytes of the buffer.
    const int n = std::snprintf(
        page, sizeof page,
        "<html>\n<head>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no\" />\n"
        "<title>Korvan Lumivox web interface</title>\n"
        "<link rel=\"icon\" href=\"/modern/favicon.ico\">\n"
        "<script type=\"text/javascript\">var top_gui_index = -1;var right_gui_index = -1;</script></head>\n"
        "<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n"
        "  <FRAME src=\"left/?%d\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" scrolling=\"no\" noresize>\n"
        "  <FRAME src=\"about:blank\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"white\" scrolling=\"no\" noresize>\n"
        "  <FRAMESET ID=\"TopSet\" rows=\"48,*\" border=\"0\" framespacing=\"0\">\n"
        "    <FRAME src=\"top/?%d\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"top\" scrolling=\"no\" height=16 noresize>\n"
        "    <FRAME src=\"empty/?%d\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" scrolling=\"auto\" noresize>\n"
        "  </FRAMESET>\n</FRAMESET>\n"
        "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n</html>\n",
        s, s, s);
    write(r, page, static_cast<std::size_t>(n));
}

void HttpServer::routeStoreA(Request& r, std::string_view target) {
    // Both prefixes that lead here, "/image/" and "/files/", are seven characters long, so one cut
    // fits both. The size test leaves a bare prefix without a name to "not found".
    const resources::WebFile found =
        target.size() < 8 ? resources::WebFile{} : resources::findWebFile(resources::WebStore::A, target.substr(7));
    if (found.name.empty()) {
        sendPageNotFound(r);
        return;
    }
    switch (target.back()) {
    case 'f': sendOkHeader(r, "image/gif", kAge); break;
    case 'g': sendOkHeader(r, "image/png", kAge); break;
    case 'l': sendOkHeader(r, kHtml, kAge); break;
    case 's': sendOkHeader(r, "application/javascript; charset=UTF-8", kAge); break;
    default: break;
    }
    sendBytes(r, found.bytes.data(), found.bytes.size());
}

void HttpServer::routeFiles(Request& r, std::string_view target) {
    const bool html = startsWith(target, "/html/");
    // "/html/a.css", "/modern/a.css" and "/a.css" all give "a.css"; just the first form reads from
    // the working directory.
    std::string name(target.substr(html ? 6 : startsWith(target, "/modern/") ? 8 : 1));
    if (name.empty() || name.back() == '/') {
        name += "index.html";
    }
    const std::string_view type = contentTypeFor(name);
    if (type.empty()) {
        // A name of no file type is no file of the interface: Page not found,
        // rather than the index page under an address that is not its own.
        if (html || name.find('.') != std::string::npos) {
            sendForbidden(r);
        } else {
            sendPageNotFound(r);
        }
        return;
    }
    if (html) {
        // Only plain names inside the working directory (no "..", no hidden
        // or absolute names, no symbolic link leading out of it).
        std::error_code ec;
        const auto base = std::filesystem::canonical(std::filesystem::current_path(ec), ec);
        // weakly_canonical also accepts a path whose last parts do not exist, so a missing file
        // gets the 404 below instead of being refused. Links in the part that exists are resolved,
        // which is what makes the comparison with base meaningful.
        const auto real = std::filesystem::weakly_canonical(base / name, ec);
        const auto rel = real.lexically_relative(base);
        if (!plainRelativePath(name) || ec || rel.empty() || *rel.begin() == "..") {
            sendForbidden(r);
            return;
        }
        // The resolved path is opened, the same one that was compared, and not the name as it was
        // asked for.
        if (!sendFile(r, real.string(), type, kAge)) {
            sendText(r, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                        "Requested file not found inside Korvan Lumivox subdirectory!");
        }
        return;
    }
    if (host_.hvdMode() && name == "css/styles.css") {
        name = "css/styles_hvd.css";
    }
    std::error_code ec;
    // A ".web" folder in the working directory takes precedence over the built-in files. A name
    // that is not in it falls through to the built-in store, so the folder may hold just the files
    // that differ.
    if (std::filesystem::is_directory(".web", ec)) {
        if (!plainRelativePath(name)) {
            sendForbidden(r);
            return;
        }
        const auto path = std::filesystem::path(".web") / name;
        if (!std::filesystem::is_symlink(path, ec) && std::filesystem::is_regular_file(path, ec) &&
            sendFile(r, path.string(), type, kAge)) {
            return;
        }
    }
    // The packed form is tried first. Its type comes from the name without ".gz", and the
    // Content-Encoding line tells the browser to unpack it.
    if (const resources::WebFile gz = resources::findWebFile(resources::WebStore::B, name + ".gz");
        !gz.name.empty()) {
        sendOkHeader(r, type, kAgeGzip);
        sendBytes(r, gz.bytes.data(), gz.bytes.size());
        return;
    }
    if (const resources::WebFile f = resources::findWebFile(resources::WebStore::B, name); !f.name.empty()) {
        sendOkHeader(r, type, kAge);
        sendBytes(r, f.bytes.data(), f.bytes.size());
        return;
    }
    sendText(r, "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                "Requested file not found inside Korvan Lumivox binary!");
}

void HttpServer::routeWidgetScript(Request& r, std::string_view rest, bool classic) {
    std::int64_t session = 0;
    if (!rest.empty() && rest.front() == '?') {
        session = leadingNumber(rest.substr(1));
    }
    int view = 0;
    if (session == 0) {
        // Without a number, or with 0, the script gets a session of its own, and its number is
        // written into the script.
        session = sessions_.allocate(&view);
        host_.markOptionListsChanged(view);
    } else if (session < INT32_MIN || session > INT32_MAX ||
               (view = sessions_.find(static_cast<std::int32_t>(session))) < 0) {
        sendText(r, "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n"
                    "Access-Control-Allow-Origin: *\r\n\r\nSession is no longer active");
        return;
    }
    // Writing the script is long work, so it is not begun while the server is stopping.
    if (stop_) {
        return;
    }
    sendOkHeader(r, "application/javascript; charset=ISO-8859-1", kAge);
    const auto send = [&](std::string_view part) { sendText(r, part); };
    if (!classic) {
        ServerState state;
        state.webSocketFree = webSockets_.load() < kMaxWebSockets;
        // The port is reported as 0 when it comes from the settings, so a number here means that
        // the settings do not run the server on it.
        state.commandLinePort = host_.settingsRunServerOn(port_) ? 0 : port_;
        state.commandLineWhitelist = host_.commandLineWhitelist();
        writeModernWidgetScript(host_.orderedParams(), static_cast<int>(session), state, send);
        return;
    }
    ClassicScriptContext context;
    context.session = static_cast<int>(session);
    context.view = view;
    context.help = help_.get();
    context.lowLatencyChain = host_.lowLatencyChain();
    const std::string preset = host_.currentPresetName();
    // The context holds a bare pointer into `preset`, which therefore has to live until the script
    // is written.
    context.presetName = preset.c_str();
    // dispatch already holds this lock on the same thread; that works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(host_.lock());
    writeClassicWidgetScript(host_.orderedParams(), context, send);
}

namespace {

/// A page number of a classic frame's address: digits only, 0 to 14,502;
/// -1 for anything else. An empty number is 0.
int framePageNumber(std::string_view text) {
    std::size_t i = 0;
    long long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + (text[i] - '0');
        // Testing after each digit ends the loop long before n could overflow, however many digits
        // are sent.
        if (n > kParamIdCount - 1)
            return -1;
        ++i;
    }
    // The number has to end at the end of the text or at a separator: "12" and "12?5" give 12,
    // "12a" gives -1.
    return i == text.size() || text[i] == ',' || text[i] == '?' ? static_cast<int>(n) : -1;
}

/// The number after the first `mark` in `text`, 0 when there is none.
std::int64_t numberAfter(std::string_view text, char mark) {
    const std::size_t at = text.find(mark);
    return at == std::string_view::npos ? 0 : leadingNumber(text.substr(at + 1));
}

} // namespace

void HttpServer::routeClassicFrame(Request& r, std::string_view target) {
    const bool left = startsWith(target, "/left/");
    const bool right = startsWith(target, "/right/");
    // "/right/12,800?77" leaves "12,800?77": page 12, width 800, session 77.
    const std::string_view rest = target.substr(left ? 6 : right ? 7 : 5);
    const int page = framePageNumber(rest.substr(0, rest.find_first_of(",?")));
    if ((left || right) && page < 0) {
        sendPageNotFound(r); // not a page number
        return;
    }
    std::int64_t session = numberAfter(rest, '?');
    int view = -1;
    if (session == 0) {
        session = sessions_.allocate(&view);
        host_.markOptionListsChanged(view);
    } else if (session > 0 && session <= INT32_MAX) {
        view = sessions_.find(static_cast<std::int32_t>(session));
    }
    if (view < 0) {
        sendText(r, "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n"
                    "Access-Control-Allow-Origin: *\r\n\r\nSession is no longer active");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(host_.lock());
    const auto send = [&](std::string_view part) { sendText(r, part); };
    if (left) {
        // A bare "/left/" leaves the remembered page as it is; anything behind it, a session
        // number included, sets it. classic_ is shared by all requests, hence the lock above.
        if (!rest.empty())
            classic_.currentPage = page;
        sendOkHeader(r, kHtml, kNoCache);
        classic_.writeLeftMenu(send, view, static_cast<int>(session), host_.lowLatencyChain());
        return;
    }
    // The number is limited before the cast, so a huge or negative width cannot wrap; a missing
    // one is 0.
    const int width = static_cast<int>(std::clamp<std::int64_t>(numberAfter(rest, ','), 0, 100000));
    sendOkHeader(r, "text/html; charset=ISO-8859-1", kNoCache);
    if (right) {
        if (!rest.empty())
            classic_.currentPage = page == 0 ? ClassicPages::kTopPage : page;
        classic_.writeSettingsPage(send, width, true, 0, view, static_cast<int>(session));
    } else {
        classic_.writeSettingsPage(send, width, false, ClassicPages::kButtonsPage, view, static_cast<int>(session));
    }
}

void HttpServer::routeLayout(Request& r) {
    const std::string layout = host_.layoutText();
    if (layout.empty()) {
        sendPageNotFound(r);
        return;
    }
    // The layout changes with the listing: its tag is a hash of the text, so
    // that a client asking again gets 304 and no body while it is the same.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : layout)
        hash = (hash ^ c) * 1099511628211ull;
    char tag[24];
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
    // Both answers carry the same tag lines, so the client can keep asking with the tag after a
    // 304 as well.
    const std::string head = std::string("ETag: ") + tag + "\r\nCache-Control: no-cache\r\n";
    // The quotes are part of the tag and of the comparison: the header must hold exactly the 18
    // characters sent before.
    if (headerValue(r.headers, "If-None-Match") == tag) {
        sendText(r, "HTTP/1.0 304 Not Modified\r\n" + head + "\r\n");
        return;
    }
    sendOkHeader(r, "application/json; charset=UTF-8", head);
    sendText(r, layout);
}

void HttpServer::routeSessionRequest(Request& r, std::string_view target) {
    const bool json = !startsWith(target, "/update");
    // Cuts "/json" or "/update", so "/update-1/x" leaves "-1/x" and session -1.
    target.remove_prefix(json ? 5 : 7);
    const std::int64_t session = leadingNumber(target);
    // The range is tested before the cast, which could otherwise turn a huge number into one that
    // belongs to a live session.
    const int view = session < INT32_MIN || session > INT32_MAX ? -1 : sessions_.find(static_cast<std::int32_t>(session));
    if (view < 0) {
        sendStatus(r, 409, "SESSION ERROR",
                   "Session is no longer active. If you are trying to remotely control Korvan Lumivox, "
                   "use (fake) session ID -1, so /update-1/...");
        if (r.mode != Mode::Raw) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
    }
    // The answer follows the next processed block (raw clients do not wait).
    if (r.mode != Mode::Raw) {
        // The time limit makes the answer come even when no block is being processed and
        // signalBlockReady is not called.
        viewReady_[static_cast<std::size_t>(view)].waitFor(std::chrono::milliseconds(150));
    }
    host_.prepareView(view);
    const std::size_t slash = target.find('/');
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    ValueOutcome outcome;
    if (json) {
        // Just plain HTTP gets a head. WebSocket answers are framed by sendTextPart or
        // sendPayload, and raw clients receive the bare bytes.
        if (r.mode == Mode::Http) {
            sendText(r, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n");
        }
        outcome = answerJson(host_, view, rest, [&](const void* data, std::size_t n, bool final) {
            sendTextPart(r, data, n, final);
        });
    } else {
        if (r.mode == Mode::Http) {
            sendText(r, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n");
        }
        // encoder_ is shared by all requests; this works because dispatch holds the host's lock
        // while a route runs.
        outcome = answerUpdate(
            host_, view, rest, [&](const void* data, std::size_t n, bool final) { sendPayload(r, data, n, final, 0); },
            &encoder_);
    }
    host_.finishValueRequest();
    if (outcome.webChange) {
        // Noted after the change was made, so the autosave delay counts from its end. dispatch has
        // already made sure that the instance is in range.
        noteWebChange(r.instance);
    }
}

} // namespace web
