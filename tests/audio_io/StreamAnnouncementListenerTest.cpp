// Reading Livewire advertisements and SAP announcements into the stream list.

#include "AnnouncementPackets.h"

#include "audio_io/StreamAnnouncementListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// The two addresses differ only in the last octet, so a check of source[3] is enough to tell which
// device an entry came from (5 or 6).
const std::uint8_t kDeviceA[4] = {10, 0, 0, 5};
const std::uint8_t kDeviceB[4] = {10, 0, 0, 6};

// Offers room for kMaxStreams entries, then shrinks the vector to the count copyStreams returns,
// so size() is the number of listed streams. Each call takes a new snapshot; an earlier result
// does not follow later packets.
std::vector<DiscoveredStream> list(StreamAnnouncementListener& l) {
    std::vector<DiscoveredStream> out(StreamAnnouncementListener::kMaxStreams);
    out.resize(l.copyStreams(out.data(), static_cast<int>(out.size())));
    return out;
}

} // namespace

TEST(StreamAnnouncementListener, LivewireAdvertisementsReplaceTheirDevicesEntries) {
    auto l = std::make_unique<StreamAnnouncementListener>();
    // The records go in as 300, 12, 301, so finding 12 at index 0 shows that the list is sorted
    // and not kept in packet order. The 7 is the advertisement counter that the next steps repeat
    // and then raise.
    const auto first = livewireAdvertisement(livewireLength(3), kDeviceA, 7, {{300, "Studio 1"}, {12, "News"},
                                                                  {301, "Studio 2"}});
    EXPECT_TRUE(l->handleLivewire(first.data(), first.size(), 1000));
    auto streams = list(*l);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].streamNumber, 12) << "sorted by stream number";
    EXPECT_STREQ(streams[0].name, "News");
    EXPECT_EQ(streams[0].source[3], 5u);
    EXPECT_EQ(streams[0].kind, 0);
    const std::uint32_t changes = l->changeCounter();

    // The same counter again: the list is not touched.
    EXPECT_FALSE(l->handleLivewire(first.data(), first.size(), 1001));
    EXPECT_EQ(l->changeCounter(), changes);
    // A new counter replaces the device's entries; another device adds its own.
    const auto second = livewireAdvertisement(livewireLength(1), kDeviceA, 8, {{500, "Only"}});
    EXPECT_TRUE(l->handleLivewire(second.data(), second.size(), 1002));
    const auto other = livewireAdvertisement(livewireLength(1), kDeviceB, 1, {{20, "B"}});
    // Device A was last heard at 1002, so at 1302 its entry is exactly 300 s old. The limit itself
    // still counts as fresh, which the stale == 0 check on streams[1] (number 500, sorted after
    // 20) pins down.
    EXPECT_TRUE(l->handleLivewire(other.data(), other.size(), 1302));
    streams = list(*l);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].streamNumber, 500);
    EXPECT_EQ(streams[1].stale, 0);

    // Entries age: stale after 300 s, gone after 900 s, at the next rebuild.
    const auto later = livewireAdvertisement(livewireLength(1), kDeviceB, 2, {{20, "B"}});
    // Device B has to raise its counter each time, since a repeated one causes no rebuild and
    // device A's entry would not be aged.
    EXPECT_TRUE(l->handleLivewire(later.data(), later.size(), 1303));
    EXPECT_EQ(list(*l)[1].stale, 1) << "301 s old";
    const auto much = livewireAdvertisement(livewireLength(1), kDeviceB, 3, {{20, "B"}});
    // 1903 - 1002 = 901 s, one past the limit, so device A's entry goes. Device B's stays because
    // this very packet renews it.
    EXPECT_TRUE(l->handleLivewire(much.data(), much.size(), 1903));
    streams = list(*l);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].streamNumber, 20);
}

TEST(StreamAnnouncementListener, ReadsLivewireRecordsOnlyWithinTheReceivedLength) {
    struct Row {
        std::size_t length;
        std::size_t records;
    };
    // A record is read when its name (offset 15, 16 bytes) is inside the packet.
    const Row rows[] = {{126, 0}, {233, 0}, {234, 1}, {235, 1}, {341, 1}, {342, 2}, {87, 0}};
    // All rows pass in the same three records, so the received length alone decides how many are
    // read. The first name ends at byte 234 (203 + 15 + 16) and the second 108 bytes later at 342;
    // 233 and 341 are each one byte short.
    for (const Row& row : rows) {
        // A new listener for each row: device and counter are the same throughout, so a shared one
        // would take the second packet for a repeat and skip it.
        auto l = std::make_unique<StreamAnnouncementListener>();
        auto packet = livewireAdvertisement(row.length, kDeviceA, 1,
                                            {{1, "one"}, {2, "two"}, {3, "three"}});
        l->handleLivewire(packet.data(), packet.size(), 10);
        EXPECT_EQ(list(*l).size(), row.records) << row.length << " bytes";
    }
    // Too short for the source address: counted, nothing read.
    auto l = std::make_unique<StreamAnnouncementListener>();
    const std::vector<std::uint8_t> tiny(40, 0xFF);
    EXPECT_FALSE(l->handleLivewire(tiny.data(), tiny.size(), 10));
    EXPECT_EQ(l->malformedPackets, 1u);
}

TEST(StreamAnnouncementListener, SapAnnouncementsGiveStreamNumberAndName) {
    auto l = std::make_unique<StreamAnnouncementListener>();
    auto with = sapAnnouncement(kDeviceA, "A very long session name", "IN IP4 239.69.1.2/32");
    EXPECT_TRUE(l->handleSap(with.data(), with.size(), 50));
    auto streams = list(*l);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].streamNumber, 258);
    EXPECT_STREQ(streams[0].name, "A very long ses") << "cut to 15 characters";
    EXPECT_EQ(streams[0].kind, 1);
    EXPECT_EQ(streams[0].source[0], 10u);
    // The same stream again replaces its entry; without the TTL suffix the number is 0.
    EXPECT_TRUE(l->handleSap(with.data(), with.size(), 60));
    auto without = sapAnnouncement(kDeviceB, "Other", "IN IP4 239.69.1.3");
    EXPECT_TRUE(l->handleSap(without.data(), without.size(), 60));
    streams = list(*l);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].streamNumber, 0);
    EXPECT_EQ(streams[1].lastSeen, 60);
    // Shorter than 201 bytes: ignored.
    std::vector<std::uint8_t> shortPacket(with.begin(), with.begin() + 200);
    EXPECT_FALSE(l->handleSap(shortPacket.data(), shortPacket.size(), 70));
}

TEST(StreamAnnouncementListener, SapConnectionOctetsSaturateInsteadOfOverflowing) {
    const std::string many(40, '9');
    // Each octet is clamped to 255 before the two are combined, so 300.2 gives 255 * 256 + 2 =
    // 65282 and the largest possible number is 65535. Forty digits fit no integer type, so the
    // clamp has to act while the digits are being read.
    const struct {
        std::string connection;
        int streamNumber;
    } rows[] = {
        {"IN IP4 239.69." + many + ".7/32", 255 * 256 + 7},
        {"IN IP4 239.69.1." + many + "/32", 256 + 255},
        {"IN IP4 " + many + "." + many + "." + many + "." + many + "/32", 255 * 256 + 255},
        {"IN IP4 239.69.300.2/32", 255 * 256 + 2},
    };
    for (const auto& row : rows) {
        auto l = std::make_unique<StreamAnnouncementListener>();
        const auto packet = sapAnnouncement(kDeviceA, "Long", row.connection);
        EXPECT_TRUE(l->handleSap(packet.data(), packet.size(), 5));
        const auto streams = list(*l);
        ASSERT_EQ(streams.size(), 1u) << row.connection;
        EXPECT_EQ(streams[0].streamNumber, row.streamNumber) << row.connection;
    }
}

// All times here lie between 100 and 507, so no entry reaches the 900 s age limit. Entries
// disappear only through the caps per sender, per kind and for the whole list.
TEST(StreamAnnouncementListener, AFloodOfOneKindOrSenderLeavesRoomForOthers) {
    auto l = std::make_unique<StreamAnnouncementListener>();
    // Splits the number over the last two octets so that the listener reads the same number back:
    // 1000 becomes 3.232, and 3 * 256 + 232 = 1000.
    const auto sap = [&](const std::uint8_t from[4], int number, std::int64_t at) {
        const std::string connection =
            "IN IP4 239.69." + std::to_string(number >> 8) + "." + std::to_string(number & 0xFF) + "/32";
        const auto packet = sapAnnouncement(from, "Made up", connection);
        l->handleSap(packet.data(), packet.size(), at);
    };
    // Counts the entries of one kind, from one sender or, with a null `from`, from all of them. It
    // copies the list anew on each call and so sees the state at that moment.
    const auto count = [&](int kind, const std::uint8_t* from) {
        int n = 0;
        for (const DiscoveredStream& e : list(*l)) {
            const bool fromIt = from == nullptr || (e.source[0] == from[0] && e.source[1] == from[1] &&
                                                     e.source[2] == from[2] && e.source[3] == from[3]);
            n += e.kind == kind && fromIt ? 1 : 0;
        }
        return n;
    };
    // One sender: its newest announcements replace its oldest past the cap.
    for (int i = 0; i < 200; ++i) {
        sap(kDeviceA, i, 100 + i);
    }
    EXPECT_EQ(count(1, kDeviceA), StreamAnnouncementListener::kMaxPerSender);
    const auto streams = list(*l);
    EXPECT_EQ(streams.front().streamNumber, 200 - StreamAnnouncementListener::kMaxPerSender)
        << "the oldest went first";

    // 1,023 made-up announcements from ever new senders fill only their kind's share.
    for (int i = 0; i < 1023; ++i) {
        // The index is spread over two octets, so all 1,023 senders differ and none comes near the
        // cap per sender; only the cap per kind can hold them back.
        const std::uint8_t from[4] = {10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        sap(from, 1000 + i, 300 + i / 8);
    }
    EXPECT_EQ(count(1, nullptr), StreamAnnouncementListener::kMaxPerKind);
    // A real device still appears, with every stream it advertises.
    const auto real = livewireAdvertisement(livewireLength(3), kDeviceB, 1, {{1, "One"}, {2, "Two"}, {3, "Three"}});
    EXPECT_TRUE(l->handleLivewire(real.data(), real.size(), 500));
    EXPECT_EQ(count(0, kDeviceB), 3);

    // With the list full, new Livewire streams replace only the oldest Livewire entries.
    for (int d = 0; d < 7; ++d) {
        const std::uint8_t from[4] = {10, 2, 0, static_cast<std::uint8_t>(d)};
        std::vector<std::pair<int, std::string>> records;
        for (int k = 0; k < 200; ++k) {
            records.emplace_back(d * 200 + k, "Lw");
        }
        const auto packet = livewireAdvertisement(livewireLength(200), from, 1, records);
        EXPECT_TRUE(l->handleLivewire(packet.data(), packet.size(), 501 + d));
        // Checked right after each packet, because the devices that follow may push these entries
        // out again.
        EXPECT_EQ(count(0, from), StreamAnnouncementListener::kMaxPerSender) << "one advertisement is capped";
    }
    // SAP holds its full share, so Livewire gets what remains and the two together fill the list
    // exactly.
    EXPECT_EQ(count(0, nullptr), StreamAnnouncementListener::kMaxStreams - StreamAnnouncementListener::kMaxPerKind);
    EXPECT_EQ(count(0, kDeviceB), 0) << "the oldest Livewire entries made room";
    EXPECT_EQ(count(1, nullptr), StreamAnnouncementListener::kMaxPerKind) << "the other kind is untouched";
}

TEST(StreamAnnouncementListener, TruncatedAndRandomPacketsAreReadSafely) {
    auto l = std::make_unique<StreamAnnouncementListener>();
    // Every cut of an announcement: no read past the cut (checked by the
    // sanitizer build), the list stays bounded.
    const auto sap = sapAnnouncement(kDeviceA, "Name", "IN IP4 239.69.1.2/32");
    const auto lw = livewireAdvertisement(900, kDeviceA, 1, {{1, "a"}, {2, "b"}, {3, "c"}});
    for (std::size_t n = 0; n <= lw.size(); ++n) {
        // The copy is exactly n bytes in an allocation of its own, so a read past the cut leaves
        // the allocation, where the sanitizer can see it. Cutting by length alone inside the full
        // packet would hide it.
        std::vector<std::uint8_t> cut(lw.begin(), lw.begin() + n);
        // Bytes 55 and 56 hold the counter, high byte first; n = 300 writes 1 and 44. Both exist
        // only from 57 bytes on. Without the change, later cuts would be dismissed as repeats
        // before their records were read.
        if (n >= 57) {
            cut[56] = static_cast<std::uint8_t>(n); // a new counter: read again
            cut[55] = static_cast<std::uint8_t>(n >> 8);
        }
        l->handleLivewire(cut.data(), cut.size(), 100);
    }
    for (std::size_t n = 0; n <= sap.size(); ++n) {
        std::vector<std::uint8_t> cut(sap.begin(), sap.begin() + n);
        l->handleSap(cut.data(), cut.size(), 100);
    }
    // A fixed seed gives the same packets on each run, so a failure can be repeated.
    std::mt19937 random(1);
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 1499, on both sides of the minimum lengths of the two formats.
        std::vector<std::uint8_t> junk(random() % 1500);
        for (auto& b : junk) {
            b = static_cast<std::uint8_t>(random());
            // About one byte in eight becomes a line end, far more than chance would give, so the
            // text of an announcement breaks into many short lines.
            if (random() % 8 == 0) {
                b = random() % 2 ? '\r' : '\n';
            }
        }
        l->handleLivewire(junk.data(), junk.size(), 100);
        l->handleSap(junk.data(), junk.size(), 100);
    }
    EXPECT_LE(list(*l).size(), static_cast<std::size_t>(StreamAnnouncementListener::kMaxStreams));
    EXPECT_GT(l->malformedPackets, 0u);
}

#include "NetNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

TEST(StreamAnnouncementListener, AnnouncedStreamsAppearInTheList) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        auto l = std::make_unique<StreamAnnouncementListener>();
        l->setEnabled(StreamAnnouncementListener::Livewire, true);
        l->setEnabled(StreamAnnouncementListener::Sap, true);
        l->setEnabled(StreamAnnouncementListener::Mdns, true);
        l->restart(0);
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        const unsigned char ttl = 1;
        // A TTL of 1 keeps the multicast datagrams from being routed beyond the local network.
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
        auto send = [&](const char* group, int port, const std::vector<std::uint8_t>& bytes) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, group, &to.sin_addr);
            sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof(to));
        };
        std::vector<DiscoveredStream> streams;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::uint32_t counter = 1;
        // Datagrams sent before the listener has joined its groups are lost, so each round sends
        // everything again, for five seconds at most.
        while (streams.size() < 2 && std::chrono::steady_clock::now() < until) {
            // The counter rises with each round, so no advertisement is passed over as a repeat of
            // the one before.
            send("239.192.255.3", 4001,
                 livewireAdvertisement(livewireLength(1), kDeviceA, counter++, {{4101, "Desk"}}));
            send("239.255.255.255", 9875,
                 sapAnnouncement(kDeviceB, "Ravenna one", "IN IP4 239.69.0.7/32"));
            send("224.0.0.251", 5353, std::vector<std::uint8_t>(60, 0)); // received, dropped
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            streams = list(*l);
        }
        // Exactly two: the zero-filled packet to the mDNS group must not add a third. The SAP
        // stream comes first, as 0 * 256 + 7 = 7 sorts before 4101.
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].streamNumber, 7);
        EXPECT_STREQ(streams[0].name, "Ravenna one");
        EXPECT_EQ(streams[1].streamNumber, 4101);
        EXPECT_STREQ(streams[1].name, "Desk");
        char error[256];
        l->errorText(error, sizeof(error));
        EXPECT_STREQ(error, "");
        // stop() is timed because it has to end promptly even when no further packet arrives to
        // wake a waiting receiver.
        const auto before = std::chrono::steady_clock::now();
        l->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        close(sender);
    });
}
