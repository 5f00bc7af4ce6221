#pragma once
// Listens for announced audio-over-IP streams: Livewire advertisements, SAP
// session announcements (the streams shown as Ravenna) and mDNS (Dante; only
// received and discarded), and keeps the list of streams the interface offers.
//
// One process-wide listener with one thread that does all socket work, reopens
// failed sockets with a growing back-off and ages old entries. Every packet is
// read only within its received length. The stream list, its count and its
// change counter are guarded by the listener's mutex; readers take it.

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

/// One announced stream.
struct DiscoveredStream {
    /// The announcing device's address, one octet per entry.
    std::uint32_t source[4] = {};
    std::int32_t streamNumber = 0;
    char name[17] = {};
    /// Not refreshed for more than 300 s.
    std::uint8_t stale = 0;
    /// Calendar seconds when last seen.
    std::int64_t lastSeen = 0;
    /// 0 Livewire advertisement, 1 SAP announcement.
    std::int32_t kind = 0;
};

class StreamAnnouncementListener {
public:
    static constexpr int kMaxStreams = 1023;
    static constexpr int kMaxAdvertisers = 1023;
    /// Entries one announcing address may hold per kind: one Livewire
    /// advertisement gives at most this many streams.
    static constexpr int kMaxPerSender = 128;
    /// Entries one kind may hold, so a flood of one protocol always leaves
    /// the other kMaxStreams - kMaxPerKind places.
    static constexpr int kMaxPerKind = 768;
    static constexpr std::size_t kReceiveBuffer = 65535;
    static constexpr std::int64_t kDropAfterSeconds = 900;
    static constexpr std::int64_t kStaleAfterSeconds = 300;
    static constexpr std::int64_t kFirstBackoffMs = 1500;
    static constexpr std::int64_t kBackoffCeilingMs = 600000;

    enum Socket { Livewire = 0, Mdns = 1, Sap = 2, kSockets = 3 };

    StreamAnnouncementListener();
    ~StreamAnnouncementListener();
    StreamAnnouncementListener(const StreamAnnouncementListener&) = delete;
    StreamAnnouncementListener& operator=(const StreamAnnouncementListener&) = delete;

    /// The process-wide listener.
    static StreamAnnouncementListener& instance();

    /// (Re)starts the thread on the interface `interfaceAddress` (host order,
    /// 0 = any): closes the sockets, ends a running thread, starts a new one.
    void restart(std::uint32_t interfaceAddress);
    /// Ends the thread and closes the sockets. The list survives until the next restart.
    void stop();
    /// Switches one socket on or off (the parameter side; takes effect on the
    /// thread's next round).
    void setEnabled(Socket socket, bool enabled);
    /// The UDP port and the multicast group a socket listens on.
    std::uint16_t port(Socket socket) const { return sockets_[socket].port; }
    const char* group(Socket socket) const { return sockets_[socket].group; }

    /// Copies at most `max` entries; returns the count. `changeCounter` (if
    /// given) receives the list's change counter. Any thread.
    int copyStreams(DiscoveredStream* out, int max, std::uint32_t* changeCounter = nullptr);
    std::uint32_t changeCounter();
    /// The last socket error text.
    void errorText(char* out, std::size_t capacity);

    /// Reads one Livewire advertisement of `length` bytes received at
    /// calendar second `now`; false when it was ignored.
    bool handleLivewire(const std::uint8_t* data, std::size_t length, std::int64_t now);
    /// Reads one SAP announcement; false when it was ignored.
    bool handleSap(const std::uint8_t* data, std::size_t length, std::int64_t now);
    /// Packets too short for the fields they must hold.
    std::atomic<std::uint64_t> malformedPackets{0};

private:
    struct SocketState {
        const char* group;
        std::uint16_t port;
        const char* prefix;
        std::atomic<bool> enabled{false};
        std::atomic<bool> reopenRequested{false};
        std::atomic<int> fd{-1};
        bool notOpen = true;
        std::int64_t lastAttemptMs = 0;
        std::int64_t backoffMs = kFirstBackoffMs;
    };

    bool openSocket(SocketState& s);
    void closeSocket(SocketState& s);
    void closeAll();
    /// Wakes the thread out of its select and stops it (control side).
    void endThread();
    void threadBody();
    void receive(SocketState& s, int which);
    /// Removes entries of `kind` matching `match`, ages the rest (mutex held).
    template <typename Match> void rebuild(std::int64_t now, Match match);
    void sortAndPublish(int count);
    /// Where `entry` goes in a list of `count` (mutex held): appended while its
    /// sender and its kind are under their caps and the list has room, else
    /// over the oldest entry of its sender (sender at its cap) or of its kind.
    int slotFor(const DiscoveredStream& entry, int count) const;
    void setError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    SocketState sockets_[kSockets];
    std::atomic<std::uint32_t> interface_{0};
    std::atomic<bool> restartFlag_{false};
    std::atomic<bool> stopFlag_{false};
    char error_[256] = {};
    std::mutex errorLock_;
    std::uint8_t buffer_[kReceiveBuffer];
    std::recursive_mutex mutex_;
    DiscoveredStream streams_[kMaxStreams];
    DiscoveredStream scratch_[kMaxStreams];
    int count_ = 0;
    std::uint32_t changes_ = 0;
    struct Advertiser {
        std::uint8_t address[4];
        std::uint32_t counter;
    };
    Advertiser advertisers_[kMaxAdvertisers];
    int advertiserCount_ = 0;
    platform::Semaphore wake_;
    platform::Thread thread_;
    std::mutex controlLock_;
};
