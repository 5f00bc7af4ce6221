/*
 * Listens on multicast sockets for announcements of network audio streams and keeps a sorted table
 * of the streams found. One thread opens the sockets, waits in select and passes each datagram to
 * the handler for its protocol; the handler rebuilds the table under mutex_, inserts the new
 * entries and raises the change counter. Other threads take copies with copyStreams(). Settings
 * reach the thread as flags plus a wake-up, while restart() and stop() exclude each other through
 * controlLock_ and join the thread before they touch its sockets. The error text has a lock of its
 * own, errorLock_.
 */
#include "audio_io/StreamAnnouncementListener.h"

#include "platform/LastActivity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Reads big-endian: the bytes 00 00 01 2C give 300. The casts come before the shifts because a
// byte of 0x80 or more, promoted to int, would be shifted into the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Milliseconds for the retry timing only. The steady clock does not jump when the system time is
// set; the age of a stream is counted in seconds of std::time instead.
std::int64_t steadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Adds one decimal digit to an octet, saturating at 255: a digit run of any
/// length stays a valid octet.
int addDigit(int octet, char digit) { return std::min(octet * 10 + (digit - '0'), 255); }

bool sameSource(const DiscoveredStream& a, const DiscoveredStream& b) {
    return a.source[0] == b.source[0] && a.source[1] == b.source[1] && a.source[2] == b.source[2] &&
           a.source[3] == b.source[3];
}

/// Offsets of a Livewire advertisement.
constexpr std::size_t kCounterOffset = 53;
constexpr std::size_t kSourceOffset = 69;
// Record k starts at 203 + 108 * k, so the third one (k = 2) is at 419. The name offset below
// counts from the start of the record, not of the packet.
constexpr std::size_t kRecordsOffset = 203;
constexpr std::size_t kRecordStride = 108;
constexpr std::size_t kNameOffset = 15;
constexpr std::size_t kNameLength = 16;
/// A record is read only when its name (the last field used) is inside the packet.
constexpr std::size_t kRecordUsed = kNameOffset + kNameLength;

} // namespace

// Only fills in the addresses; no socket is opened before restart() starts the thread. Each prefix
// serves as the fprintf format in receive(), so it must hold exactly one %s.
StreamAnnouncementListener::StreamAnnouncementListener() {
    sockets_[Livewire].group = "239.192.255.3";
    sockets_[Livewire].port = 4001;
    sockets_[Livewire].prefix = "LiveWire: %s\n";
    sockets_[Mdns].group = "224.0.0.251";
    sockets_[Mdns].port = 5353;
    sockets_[Mdns].prefix = "Dante: %s\n";
    sockets_[Sap].group = "239.255.255.255";
    sockets_[Sap].port = 9875;
    sockets_[Sap].prefix = "Ravenna: %s\n";
}

StreamAnnouncementListener::~StreamAnnouncementListener() { stop(); }

// Built on first use, which C++ makes thread-safe for a local static. Its destructor runs at
// process exit and calls stop().
StreamAnnouncementListener& StreamAnnouncementListener::instance() {
    static StreamAnnouncementListener listener;
    return listener;
}

void StreamAnnouncementListener::setError(const char* format, ...) {
    std::lock_guard<std::mutex> guard(errorLock_);
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_, sizeof(error_), format, args);
    va_end(args);
}

void StreamAnnouncementListener::errorText(char* out, std::size_t capacity) {
    std::lock_guard<std::mutex> guard(errorLock_);
    std::snprintf(out, capacity, "%s", error_);
}

// Leaves the socket work to the thread. Both fields are written before the signal, so the woken
// thread sees them. The signal cuts short only the pause taken when nothing is open; a thread in
// select notices the change when that returns, after about 2 s at most. Enabling a socket that is
// already open makes the thread reopen it.
void StreamAnnouncementListener::setEnabled(Socket socket, bool enabled) {
    sockets_[socket].enabled = enabled;
    sockets_[socket].reopenRequested = true;
    wake_.signal();
}

// Creates, binds and joins in that order; each failure after the creation closes the descriptor
// again. The error text is built before close(), which could overwrite errno.
bool StreamAnnouncementListener::openSocket(SocketState& s) {
    {
        std::lock_guard<std::mutex> guard(errorLock_);
        error_[0] = '\0';
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        setError("Creating socket failed. %s (%d)", std::strerror(errno), errno);
        return false;
    }
    const int one = 1;
    // Lets other programs on this machine that also set the option listen on the same port;
    // without it the bind would fail while one of them holds the port.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        setError("Making the port reusable failed. %s (%d)", std::strerror(errno), errno);
        close(fd);
        return false;
    }
    const int zero = 0;
    // With the Linux default of 1, a socket bound to every address also receives groups that other
    // sockets on the machine have joined. The result is not checked: the socket works without it.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof(zero));
    // Bound to the port on every address: a socket bound to the interface's
    // own address receives no multicast on Linux. The interface is chosen by
    // the membership below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        setError("Binding to multicast address %s:%d failed. %s (%d)", s.group, s.port,
                 std::strerror(errno), errno);
        close(fd);
        return false;
    }
    ip_mreq request{};
    inet_pton(AF_INET, s.group, &request.imr_multiaddr);
    // interface_ holds the address in host byte order; the kernel expects network order.
    request.imr_interface.s_addr = htonl(interface_.load());
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
        setError("IGMP join failed. %s (%d)", std::strerror(errno), errno);
        close(fd);
        return false;
    }
    // Stored only once the membership stands, so endThread() and the select loop do not see a
    // half-prepared socket.
    s.fd = fd;
    return true;
}

// Can be called on a closed socket: then it only sets the two flags. As it raises reopenRequested,
// a caller that opens the socket again has to clear that flag afterwards, or the next pass would
// reopen it once more.
void StreamAnnouncementListener::closeSocket(SocketState& s) {
    if (s.fd >= 0) {
        ip_mreq request{};
        inet_pton(AF_INET, s.group, &request.imr_multiaddr);
        request.imr_interface.s_addr = htonl(interface_.load());
        if (setsockopt(s.fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof(request)) != 0) {
            // Writes the text directly, since setError() would lock the non-recursive errorLock_ a
            // second time. An error already recorded is kept.
            std::lock_guard<std::mutex> guard(errorLock_);
            if (error_[0] == '\0') {
                std::snprintf(error_, sizeof(error_), "IP_DROP_MEMBERSHIP failed. %s (%d)",
                              std::strerror(errno), errno);
            }
        }
        shutdown(s.fd, SHUT_RD);
        // The exchange comes first, so the field already reads -1 when the system may give the
        // number to another file.
        close(s.fd.exchange(-1));
    }
    s.notOpen = true;
    s.reopenRequested = true;
}

void StreamAnnouncementListener::closeAll() {
    for (SocketState& s : sockets_) {
        closeSocket(s);
    }
}

// Reaches the thread in either of its waits: the signal ends the pause, the shutdown ends the
// select. The flag is set before both, so the thread finds it on waking.
void StreamAnnouncementListener::endThread() {
    stopFlag_ = true;
    wake_.signal();
    // A socket shut down for reading ends the thread's select at once.
    for (SocketState& s : sockets_) {
        const int fd = s.fd.load();
        if (fd >= 0) {
            shutdown(fd, SHUT_RD);
        }
    }
    thread_.join();
}

// The old thread must be joined before stopFlag_ is cleared, or it could miss the request and run
// on beside the new one. restartFlag_ makes the new thread reopen the enabled sockets and empty
// the table in its first pass.
void StreamAnnouncementListener::restart(std::uint32_t interfaceAddress) {
    std::lock_guard<std::mutex> control(controlLock_);
    interface_ = interfaceAddress;
    endThread();
    closeAll();
    stopFlag_ = false;
    restartFlag_ = true;
    thread_.start("StreamAnnouncer", [this] { threadBody(); }, 0, 1);
}

void StreamAnnouncementListener::stop() {
    std::lock_guard<std::mutex> control(controlLock_);
    endThread();
    closeAll();
}

// Drops the entries that match (those the caller is about to replace) and those that are too old,
// and marks the rest stale or fresh. The survivors keep their order. An age equal to a limit does
// not yet exceed it. The caller holds mutex_. Entries age only here, so only when a packet is
// accepted.
template <typename Match> void StreamAnnouncementListener::rebuild(std::int64_t now, Match match) {
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        DiscoveredStream& e = streams_[i];
        if (match(e)) {
            continue;
        }
        const std::int64_t age = now - e.lastSeen;
        if (age > kDropAfterSeconds) {
            continue;
        }
        e.stale = age > kStaleAfterSeconds ? 1 : 0;
        scratch_[kept++] = e;
    }
    std::copy(scratch_, scratch_ + kept, streams_);
    count_ = kept;
}

// Equal stream numbers keep their order, so they do not swap places from one packet to the next.
// The counter rises for each accepted packet, even if the list comes out the same. The caller
// holds mutex_.
void StreamAnnouncementListener::sortAndPublish(int count) {
    std::stable_sort(streams_, streams_ + count, [](const DiscoveredStream& a,
                                                    const DiscoveredStream& b) {
        return a.streamNumber < b.streamNumber;
    });
    count_ = count;
    ++changes_;
}

// Picks where the entry goes: the result count means append, a lower index means overwrite that
// entry, and -1 means no room, which happens when the table is full and holds nothing of this
// kind.
int StreamAnnouncementListener::slotFor(const DiscoveredStream& entry, int count) const {
    int ofKind = 0;
    int ofSender = 0;
    int oldestOfKind = -1;
    int oldestOfSender = -1;
    for (int i = 0; i < count; ++i) {
        const DiscoveredStream& e = streams_[i];
        if (e.kind != entry.kind) {
            continue;
        }
        ++ofKind;
        if (oldestOfKind < 0 || e.lastSeen < streams_[oldestOfKind].lastSeen) {
            oldestOfKind = i;
        }
        if (sameSource(e, entry)) {
            ++ofSender;
            if (oldestOfSender < 0 || e.lastSeen < streams_[oldestOfSender].lastSeen) {
                oldestOfSender = i;
            }
        }
    }
    // The sender's cap is tested first, so a sender that has reached it displaces its own oldest
    // entry and not one of another sender.
    if (ofSender >= kMaxPerSender) {
        return oldestOfSender;
    }
    if (ofKind >= kMaxPerKind || count >= kMaxStreams) {
        return oldestOfKind;
    }
    return count;
}

bool StreamAnnouncementListener::handleLivewire(const std::uint8_t* data, std::size_t length,
                                                std::int64_t now) {
    // Packets of this length are skipped without being counted as malformed.
    if (length == 87) {
        return false;
    }
    // The source address is the last header field read: 69 + 4 makes 73 bytes the minimum. A
    // packet without any full record passes and clears the sender's entries.
    if (length < kSourceOffset + 4) {
        ++malformedPackets;
        return false;
    }
    const std::uint8_t* source = data + kSourceOffset;
    const std::uint32_t counter = be32(data + kCounterOffset);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Advertiser* known = nullptr;
    for (int i = 0; i < advertiserCount_; ++i) {
        if (std::memcmp(advertisers_[i].address, source, 4) == 0) {
            known = &advertisers_[i];
        }
    }
    if (known) {
        // An unchanged counter means a repeated advertisement. It ends here, so it neither renews
        // lastSeen nor raises the change counter.
        if (known->counter == counter) {
            return false;
        }
        known->counter = counter;
    } else if (advertiserCount_ < kMaxAdvertisers) {
        // With the advertiser table full, a new sender is not remembered, and each of its packets
        // is processed as if its counter had changed.
        Advertiser& a = advertisers_[advertiserCount_++];
        std::memcpy(a.address, source, 4);
        a.counter = counter;
    }
    rebuild(now, [&](const DiscoveredStream& e) {
        return e.kind == 0 && e.source[0] == source[0] && e.source[1] == source[1] &&
               e.source[2] == source[2] && e.source[3] == source[3];
    });
    // The device's own entries are gone: its records start from none of its
    // sender cap.
    int count = count_;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxPerSender); ++k) {
        const std::size_t at = kRecordsOffset + kRecordStride * k;
        // The first record needs 203 + 31 = 234 bytes, the second 342. A shorter packet ends the
        // list at the last record that can be read whole.
        if (at + kRecordUsed > length) {
            break;
        }
        DiscoveredStream e;
        for (int i = 0; i < 4; ++i) {
            e.source[i] = source[i];
        }
        e.streamNumber = (data[at] << 8) | data[at + 1];
        // The 16 bytes need not contain a terminator, so one is added after them; the name field
        // must hold 17.
        std::memcpy(e.name, data + at + kNameOffset, kNameLength);
        e.name[kNameLength] = '\0';
        e.kind = 0;
        e.lastSeen = now;
        const int slot = slotFor(e, count);
        if (slot < 0) {
            break;
        }
        streams_[slot] = e;
        // The count grows only when the entry was appended, not when it replaced an older one.
        count += slot == count ? 1 : 0;
    }
    sortAndPublish(count);
    return true;
}

bool StreamAnnouncementListener::handleSap(const std::uint8_t* data, std::size_t length,
                                           std::int64_t now) {
    if (length < 201) {
        return false;
    }
    DiscoveredStream entry;
    for (int i = 0; i < 4; ++i) {
        entry.source[i] = data[4 + i];
    }
    entry.kind = 1;
    entry.lastSeen = now;
    // Line starts within the received bytes only: CR LF and the line's letter.
    for (std::size_t i = 50; i + 2 < length; ++i) {
        // The loop bound i + 2 < length guarantees that the letter after CR LF can be read.
        if (data[i] != '\r' || data[i + 1] != '\n') {
            continue;
        }
        const std::size_t line = i + 2;
        std::size_t end = line;
        while (end < length && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        if (data[line] == 'c') {
            // "c=IN IP4 239.69.1.2/32": after the second space, the digits
            // between the second and third dot and between the third dot and
            // the slash; 0 without the slash.
            int spaces = 0;
            std::size_t p = line;
            while (p < end && spaces < 2) {
                spaces += data[p++] == ' ';
            }
            int dots = 0;
            int third = 0;
            int fourth = 0;
            bool slash = false;
            // In the example the digits of 239 and 69 are passed over, third becomes 1 and fourth
            // 2, and the slash after three dots ends the scan. The stream number is then 1 * 256 +
            // 2 = 258.
            for (; p < end && !slash; ++p) {
                const char ch = static_cast<char>(data[p]);
                if (ch == '.') {
                    ++dots;
                } else if (ch == '/') {
                    slash = dots == 3;
                } else if (ch >= '0' && ch <= '9') {
                    if (dots == 2) {
                        third = addDigit(third, ch);
                    } else if (dots == 3) {
                        fourth = addDigit(fourth, ch);
                    }
                }
            }
            entry.streamNumber = slash ? (third << 8) + fourth : 0;
        } else if (data[line] == 's' && line + 1 < end && data[line + 1] == '=') {
            // Here end is at least line + 2, so the subtraction cannot wrap. "s=Studio" gives 8 -
            // 2 = 6 bytes; a longer name is cut to 15 plus the terminator.
            const std::size_t n = std::min<std::size_t>(end - line - 2, 15);
            std::memcpy(entry.name, data + line + 2, n);
            entry.name[n] = '\0';
        }
        // The loop's ++i then lands on the line end itself, so the CR LF that closes this line is
        // also found as the start of the next one.
        i = end > i ? end - 1 : i;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Entries of this kind are identified by stream number alone: an announcement replaces the
    // entry with its number even if that came from another source.
    rebuild(now, [&](const DiscoveredStream& e) {
        return e.kind == 1 && e.streamNumber == entry.streamNumber;
    });
    int count = count_;
    const int at = slotFor(entry, count);
    if (at >= 0) {
        streams_[at] = entry;
        count += at == count ? 1 : 0;
    }
    sortAndPublish(count);
    return true;
}

int StreamAnnouncementListener::copyStreams(DiscoveredStream* out, int max,
                                            std::uint32_t* changeCounter) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const int n = std::min(max, count_);
    std::copy(streams_, streams_ + n, out);
    // Read under the same lock as the copy, so the counter belongs to exactly this list. A reader
    // can compare it with changeCounter() later and copy again only after a change.
    if (changeCounter) {
        *changeCounter = changes_;
    }
    return n;
}

std::uint32_t StreamAnnouncementListener::changeCounter() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return changes_;
}

void StreamAnnouncementListener::receive(SocketState& s, int which) {
    const ssize_t n = recv(s.fd, buffer_, sizeof(buffer_), 0);
    // An empty datagram also gives 0 and is ignored in the same way.
    if (n == 0) {
        return; // shut down for reading
    }
    if (n < 0) {
        setError("RECV failed. %s (%d)", std::strerror(errno), errno);
        char text[256];
        errorText(text, sizeof(text));
        std::fprintf(stderr, s.prefix, text);
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Datagrams of the Mdns socket are taken from the queue but not parsed. Left there, they would
    // make each select return at once.
    if (which == Livewire) {
        handleLivewire(buffer_, static_cast<std::size_t>(n), now);
    } else if (which == Sap) {
        handleSap(buffer_, static_cast<std::size_t>(n), now);
    }
}

// Each pass applies the requested changes, waits for data and then schedules retries for the
// sockets that are not open. Only this thread opens sockets, so they need no lock.
void StreamAnnouncementListener::threadBody() {
    try {
        for (SocketState& s : sockets_) {
            s.reopenRequested = false;
        }
        for (int which : {Livewire, Sap, Mdns}) {
            SocketState& s = sockets_[which];
            if (s.enabled) {
                closeSocket(s);
                s.notOpen = !openSocket(s);
                s.reopenRequested = false;
                s.lastAttemptMs = steadyMillis();
            }
        }
        while (!stopFlag_) {
            // The exchange takes the request, so one restart() affects one pass.
            const bool restart = restartFlag_.exchange(false);
            for (int which : {Livewire, Sap, Mdns}) {
                SocketState& s = sockets_[which];
                if (!s.enabled && s.fd >= 0) {
                    closeSocket(s);
                }
                if (!s.enabled || !(restart || s.reopenRequested)) {
                    continue;
                }
                closeSocket(s);
                s.notOpen = !openSocket(s);
                s.lastAttemptMs = steadyMillis();
                // Cleared after closeSocket(), which has just raised it. A socket that failed to
                // open is asked for again by the retry code at the end of the pass.
                s.reopenRequested = false;
                // Success resets the delay, and each failure doubles it. The ceiling is tested
                // before doubling, so the last step may end above it, but below twice its value.
                if (!s.notOpen) {
                    s.backoffMs = kFirstBackoffMs;
                } else if (s.backoffMs < kBackoffCeilingMs) {
                    s.backoffMs *= 2;
                }
            }
            // The streams listed so far were heard before the restart, possibly on another
            // interface.
            if (restart) {
                std::lock_guard<std::recursive_mutex> guard(mutex_);
                count_ = 0;
                ++changes_;
            }

            fd_set readable;
            FD_ZERO(&readable);
            int highest = -1;
            for (SocketState& s : sockets_) {
                if (s.fd >= 0 && !s.notOpen) {
                    FD_SET(s.fd, &readable);
                    highest = std::max(highest, s.fd.load());
                }
            }
            if (highest >= 0) {
                // 2 s plus 2000 microseconds. The limit lets the thread see new settings and due
                // retries even when no packet arrives.
                timeval wait{2, 2000};
                const int ready = select(highest + 1, &readable, nullptr, nullptr, &wait);
                // Marks the sockets as not open but keeps their descriptors; the reopening in a
                // later pass closes them first.
                if (ready < 0) {
                    for (SocketState& s : sockets_) {
                        s.notOpen = true;
                    }
                } else {
                    for (int which : {Livewire, Sap, Mdns}) {
                        SocketState& s = sockets_[which];
                        // After a timeout select leaves the set empty, so nothing is received and
                        // no recv can block here.
                        if (s.fd >= 0 && FD_ISSET(s.fd, &readable)) {
                            receive(s, which);
                        }
                    }
                }
            }
            if (stopFlag_) {
                break;
            }
            bool anyOpen = false;
            bool anyEnabled = false;
            for (SocketState& s : sockets_) {
                anyOpen = anyOpen || (s.enabled && !s.notOpen);
                anyEnabled = anyEnabled || s.enabled;
            }
            SocketState& lw = sockets_[Livewire];
            if (!anyOpen) {
                // Nothing to listen on: wait (woken by stop or a setting), then
                // try every enabled socket again.
                wake_.waitFor(std::chrono::milliseconds(lw.backoffMs));
                // This pause uses the Livewire socket's delay whichever sockets are enabled.
                if (lw.backoffMs < kBackoffCeilingMs) {
                    lw.backoffMs *= 2;
                }
                for (SocketState& s : sockets_) {
                    if (s.enabled) {
                        s.reopenRequested = true;
                    }
                }
                (void)anyEnabled;
                continue;
            }
            const std::int64_t now = steadyMillis();
            for (SocketState& s : sockets_) {
                // Reached while at least one enabled socket is open: a failed one waits out its
                // own delay without stopping reception on the others.
                if (s.enabled && s.notOpen && now - s.lastAttemptMs >= s.backoffMs) {
                    s.reopenRequested = true;
                }
            }
        }
    } catch (...) {
        recordFailure("LiveWire_receive");
    }
    // Runs after a normal end and after an exception alike, so the thread leaves no socket open.
    closeAll();
}
