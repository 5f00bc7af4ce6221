// The receiver stages without sockets: source lock, reordering, L24
// conversion, the timestamp time line and its silence filler.

#include "audio_io/TimedAes67Receiver.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Aes67;

namespace {

/// Records the order and gap flags of ordered payloads (first payload byte =
/// the low byte of the sequence number, second the high byte).
class OrderRecorder : public OrderedRtpAudioReceiver {
public:
    struct Delivery {
        int seq;
        bool gap;
        bool operator==(const Delivery&) const = default;
    };
    std::vector<Delivery> got;
    void onOrderedPayload(const std::uint8_t* p, std::size_t, std::uint32_t, bool gap) override {
        got.push_back({p[0] | (p[1] << 8), gap});
    }
    void send(int seq) {
        std::uint8_t payload[2] = {static_cast<std::uint8_t>(seq),
                                   static_cast<std::uint8_t>(seq >> 8)};
        onPacket(payload, 2, static_cast<std::uint32_t>(seq), 0);
    }
    void sendAll(std::initializer_list<int> seqs) {
        for (int s : seqs) {
            send(s);
        }
    }
};

} // namespace

TEST(TimedAes67Receiver, ReordersBySequenceNumber) {
    {
        // Right after creation every slot holds a placeholder.
        OrderRecorder r;
        r.sendAll({1, 3, 2});
        EXPECT_EQ(r.got, (std::vector<OrderRecorder::Delivery>{{1, false}}))
            << "3 overflows the slots and becomes the last delivered; 2 waits";
        r.send(4);
        EXPECT_EQ(r.got.back(), (OrderRecorder::Delivery{4, true}));
    }
    {
        OrderRecorder r;
        r.sendAll({1000, 1001});
        EXPECT_EQ(r.got, (std::vector<OrderRecorder::Delivery>{{1001, true}}));
        // Slots are free now: n+1, n+3, n+2 come out in order.
        r.got.clear();
        r.sendAll({1002, 1004, 1003});
        EXPECT_EQ(r.got, (std::vector<OrderRecorder::Delivery>{
                             {1002, false}, {1003, false}, {1004, false}}));
    }
    {
        // Sequence numbers wrap in 16 bits: after 65535 comes 0.
        OrderRecorder r;
        r.sendAll({65534, 65535, 1, 0});
        EXPECT_EQ(r.got, (std::vector<OrderRecorder::Delivery>{
                             {65535, true}, {0, false}, {1, false}}));
    }
    {
        // After a lost packet, 40 wait in the slots; the 41st overflows them
        // and all are dropped; delivery resumes after the 41st.
        OrderRecorder r;
        r.sendAll({10, 11});
        r.got.clear();
        for (int s = 13; s <= 53; ++s) {
            r.send(s);
        }
        EXPECT_TRUE(r.got.empty());
        r.send(54);
        EXPECT_EQ(r.got, (std::vector<OrderRecorder::Delivery>{{54, true}}));
        // A staged payload larger than a slot is dropped and counted.
        std::vector<std::uint8_t> big(OrderedRtpAudioReceiver::kMaxPayload + 1, 0);
        r.onPacket(big.data(), big.size(), 60, 0);
        EXPECT_EQ(r.oversizedPackets, 1u);
    }
}

TEST(TimedAes67Receiver, ConvertsL24ToFloat) {
    const std::uint8_t bytes[][3] = {{0x7F, 0xFF, 0xFF}, {0x80, 0x00, 0x00}, {0, 0, 0},
                                     {0xFF, 0xFF, 0xFF}};
    EXPECT_FLOAT_EQ(Aes67Receiver::convertSample(bytes[0]), 1.0f);
    EXPECT_FLOAT_EQ(Aes67Receiver::convertSample(bytes[1]), -1.0000001f);
    EXPECT_EQ(Aes67Receiver::convertSample(bytes[2]), 0.0f);
    EXPECT_NEAR(Aes67Receiver::convertSample(bytes[3]), -1.19e-7f, 1e-9f);

    struct Chunks : Aes67Receiver {
        std::vector<int> frames;
        void onAudio(const float*, int n, std::uint32_t) override { frames.push_back(n); }
    } r;
    std::vector<std::uint8_t> payload(6, 0);
    r.onOrderedPayload(payload.data(), 6, 0, false);
    r.onOrderedPayload(payload.data(), 5, 0, false);
    EXPECT_EQ(r.frames, std::vector<int>{1}) << "6 bytes of stereo hold one frame, 5 none";
    EXPECT_EQ(r.packetCount, 2u);
    r.frames.clear();
    r.setChannelCount(8);
    payload.assign(300 * 8 * 3 + 2, 0); // two stray bytes after the last frame
    r.onOrderedPayload(payload.data(), payload.size(), 0, false);
    EXPECT_EQ(r.frames, (std::vector<int>{256, 44}));
    r.setChannelCount(12);
    EXPECT_EQ(r.channelCount(), 8) << "the time line holds at most 8 channels";
}

namespace {

/// A timed receiver whose consumer records what it is given.
struct Timeline {
    TimedAes67Receiver r;
    std::vector<float> samples;
    int fillerFrames = 0;
    Timeline() {
        r.consumer = [this](const float* s, int frames, int channels, bool fromPacket) {
            for (int i = 0; i < frames; ++i) {
                samples.push_back(s[i * channels]);
            }
            if (!fromPacket) {
                fillerFrames += frames;
            }
        };
    }
    /// A packet of `frames` frames of value `v` at timestamp `ts`.
    void packet(std::uint32_t ts, int frames, float v) {
        std::vector<float> data(2 * frames, v);
        r.onAudio(data.data(), frames, ts);
    }
    /// The same, arriving at `seconds` after `start`.
    void packetAt(double seconds, std::uint32_t ts, int frames, float v) {
        std::vector<float> data(2 * frames, v);
        r.placeAudio(data.data(), frames, ts,
                     start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds)));
    }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace

TEST(TimedAes67Receiver, FillsShortTimestampGapsWithSilenceAndJumpsLongOnes) {
    Timeline t;
    t.packet(1000, 240, 0.5f);
    t.packet(1240, 240, 0.5f);
    t.packet(1480 + 96, 240, 0.5f); // the first gap after start is never filled
    EXPECT_EQ(t.samples.size(), 720u);
    t.packet(1816 + 96, 240, 0.5f); // 96 frames missing: 96 frames of silence first
    ASSERT_EQ(t.samples.size(), 720u + 96u + 240u);
    EXPECT_EQ(t.samples[720], 0.0f);
    EXPECT_EQ(t.samples[815], 0.0f);
    EXPECT_EQ(t.samples[816], 0.5f);
    // Beyond 0.4 s at 48 kHz (19,200 frames) while the time line runs: off
    // it, so dropped and counted.
    t.packet(2152 + 20000, 240, 0.5f);
    EXPECT_EQ(t.samples.size(), 720u + 96u + 240u);
    EXPECT_EQ(t.r.droppedPackets.load(), 1u);
}

// No source writes faster than real time: packets land on the time line by
// timestamp, those on frames written already or far off it are dropped and
// counted, and a flood of in-order packets is held to the clock.
TEST(TimedAes67Receiver, PacketsArePlacedByTimestampAndNeverFasterThanRealTime) {
    {
        SCOPED_TRACE("a spoofed flood on the stream's own time line");
        Timeline t;
        std::uint32_t ts = 48000;
        for (int k = 0; k < 200; ++k) { // one second of 5 ms packets
            const double at = k * 0.005;
            t.packetAt(at, ts, 240, 0.5f);
            ts += 240;
            for (int f = 0; f < 5; ++f) {
                t.packetAt(at + 0.0001 * f, 1, 240, 0.9f);       // far off the time line
                t.packetAt(at + 0.0001 * f, ts - 480, 240, 0.9f); // written already
                t.packetAt(at + 0.0001 * f, ts - 240, 240, 0.9f); // the one just written, again
            }
        }
        EXPECT_EQ(t.samples.size(), 200u * 240u) << "every frame of the stream, once";
        EXPECT_EQ(std::count(t.samples.begin(), t.samples.end(), 0.9f), 0);
        EXPECT_EQ(t.r.droppedPackets.load(), 3000u);
    }
    {
        SCOPED_TRACE("packets at the edge of what was written");
        // After a packet at 1000..1239: where the next one starts, and how
        // many of its 240 frames are new.
        const struct {
            std::uint32_t ts;
            std::size_t newFrames;
        } rows[] = {
            {1000, 0},       // sent twice in a row: all of it written already
            {1000 - 1, 0},   // ends one frame before the last one did
            {1000 + 1, 1},   // its last frame is new
            {1000 + 239, 239},
            {1000 + 240, 240}, // the next packet
        };
        for (const auto& row : rows) {
            Timeline t;
            t.packetAt(0.0, 1000, 240, 0.5f);
            t.packetAt(0.005, row.ts, 240, 0.25f);
            EXPECT_EQ(t.samples.size(), 240u + row.newFrames) << row.ts;
            EXPECT_EQ(t.r.droppedPackets.load(), row.newFrames == 0 ? 1u : 0u) << row.ts;
            EXPECT_EQ(std::count(t.samples.begin(), t.samples.end(), 0.25f),
                      static_cast<std::ptrdiff_t>(row.newFrames))
                << row.ts;
        }
    }
    {
        SCOPED_TRACE("a packet that overlaps the last one");
        Timeline t;
        t.packetAt(0.0, 1000, 240, 0.5f);
        t.packetAt(0.005, 1000 + 200, 240, 0.25f);
        ASSERT_EQ(t.samples.size(), 440u) << "only its 200 new frames";
        EXPECT_EQ(t.samples[239], 0.5f);
        EXPECT_EQ(t.samples[240], 0.25f);
    }
    {
        SCOPED_TRACE("in-order packets faster than real time");
        Timeline t;
        std::uint32_t ts = 0;
        // Ten seconds of audio sent within one second.
        for (int k = 0; k < 2000; ++k) {
            t.packetAt(k * 0.0005, ts, 240, 0.5f);
            ts += 240;
        }
        const double seconds = static_cast<double>(t.samples.size()) / 48000.0;
        EXPECT_LE(seconds, 1.0 * 1.01 + 0.4 + 0.01) << "a second and the window at most";
        EXPECT_GE(seconds, 1.0);
        EXPECT_GT(t.r.droppedPackets.load(), 1000u);
    }
    {
        SCOPED_TRACE("a jump to the window's edge while the time line runs");
        // 0.3 s after a packet at 1000..1239 (the filler delivered meanwhile,
        // so the allowance does not stand in the way), the next one lands
        // 0.4 s (the maximum gap, 19,200 frames) beyond where it was due, and
        // is taken, or a frame further, and is dropped.
        for (const std::uint32_t beyond : {19200u, 19201u}) {
            Timeline t;
            t.packetAt(0.0, 1000, 240, 0.5f);
            t.r.deliverLate(t.start + std::chrono::milliseconds(300));
            ASSERT_GT(t.samples.size(), 240u);
            t.packetAt(0.3, 1240 + beyond, 240, 0.25f);
            EXPECT_EQ(t.r.droppedPackets.load(), beyond <= 19200 ? 0u : 1u) << beyond;
        }
    }
    {
        SCOPED_TRACE("a jump once the time line fell silent");
        Timeline t;
        t.packetAt(0.0, 1000, 240, 0.5f);
        t.packetAt(0.3, 900000, 240, 0.25f);
        EXPECT_EQ(t.samples.size(), 240u) << "still within the maximum gap";
        t.packetAt(0.45, 900000, 240, 0.25f);
        ASSERT_EQ(t.samples.size(), 480u) << "the sender started again elsewhere";
        EXPECT_EQ(t.samples.back(), 0.25f);
    }
}

// A sender that stalls and then sends its backlog in one burst: the output
// filled the stall with silence, and plays of the backlog only what lies
// beyond that. Each frame of the output is its own frame of the stream or
// silence, never a frame played again (the output would grow longer than the
// stream and every frame after it would be late by the stall).
TEST(TimedAes67Receiver, ABacklogAfterAStallIsNotPlayedOverTheSilenceThatFilledIt) {
    for (const int stallMs : {150, 250, 400, 500}) {
        SCOPED_TRACE(std::to_string(stallMs) + " ms stall");
        Timeline t;
        constexpr int kFrames = 240; // 5 ms packets at 48 kHz
        // Frame n of the stream holds n + 1, so that silence (0) stands apart.
        std::vector<float> data(2 * kFrames);
        const auto send = [&](double seconds, int packet) {
            for (int i = 0; i < kFrames; ++i)
                data[2 * i] = data[2 * i + 1] = static_cast<float>(packet * kFrames + i + 1);
            t.r.placeAudio(data.data(), kFrames, static_cast<std::uint32_t>(packet * kFrames),
                           t.start +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds)));
        };
        const auto tick = [&](double seconds) {
            t.r.deliverLate(t.start +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds)));
        };
        // 1 s in time, the stall (the delivery thread's rounds go on), the
        // backlog at once, then 1 s in time again.
        int packet = 0;
        for (; packet < 200; ++packet)
            send(packet * 0.005, packet);
        const double stalled = packet * 0.005;
        const double resumed = stalled + stallMs / 1000.0;
        for (double at = stalled; at < resumed; at += 0.005)
            tick(at);
        const int backlog = static_cast<int>(std::lround((resumed - stalled) / 0.005));
        for (int k = 0; k < backlog; ++k, ++packet)
            send(resumed, packet);
        for (int k = 0; k < 200; ++k, ++packet)
            send(resumed + k * 0.005, packet);
        const std::size_t stream = static_cast<std::size_t>(packet) * kFrames;
        EXPECT_GT(t.fillerFrames, 0) << "the stall was filled";
        EXPECT_EQ(t.samples.size(), stream) << "as long as the stream";
        std::size_t wrong = 0;
        for (std::size_t n = 0; n < t.samples.size(); ++n)
            wrong += t.samples[n] != 0.0f && t.samples[n] != static_cast<float>(n + 1) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "frames played out of their place";
        EXPECT_EQ(t.samples.back(), static_cast<float>(stream)) << "the end on time";
    }
}

TEST(TimedAes67Receiver, PacketsOfDifferentLengthsFollowEachOther) {
    // A sender that cuts its buffers into 231-frame packets and a shorter rest.
    Timeline t;
    std::uint32_t ts = 5000;
    float v = 1.0f;
    for (int frames : {231, 231, 100, 231, 57, 231}) {
        t.packet(ts, frames, v);
        ts += static_cast<std::uint32_t>(frames);
        v += 1.0f;
    }
    ASSERT_EQ(t.samples.size(), 231u * 4 + 100 + 57) << "every frame once, no filler";
    EXPECT_EQ(t.samples[462], 3.0f);
    EXPECT_EQ(t.samples[562], 4.0f);
    for (float s : t.samples) {
        ASSERT_NE(s, 0.0f);
    }
}

TEST(TimedAes67Receiver, KeepsDeliveringSilenceWhenPacketsStop) {
    Timeline t;
    t.r.extraDelay = 0.1;
    // Arriving at a given time: the deadlines below count from its arrival,
    // whatever the scheduler does between the lines.
    t.packetAt(0.0, 0, 240, 0.5f);
    const auto last = t.start;
    EXPECT_TRUE(t.r.receiving);
    // Until one packet's duration (5 ms) plus the extra delay has passed: nothing.
    t.r.deliverLate(last + std::chrono::milliseconds(104));
    EXPECT_EQ(t.fillerFrames, 0);
    EXPECT_TRUE(t.r.receiving);
    t.r.deliverLate(last + std::chrono::milliseconds(106));
    EXPECT_GT(t.fillerFrames, 0);
    EXPECT_LE(t.fillerFrames, 48 + 48);
    EXPECT_FALSE(t.r.receiving);
    // A long silence is made up in rounds of at most 100 packets (24,000 frames).
    t.r.deliverLate(last + std::chrono::seconds(3));
    EXPECT_LE(t.fillerFrames, 96 + 24000);
    EXPECT_GE(t.fillerFrames, 24000);
    // A packet ends the filling: its frames come from the time line again.
    t.packet(240, 240, 0.25f);
    EXPECT_EQ(t.samples.back(), 0.25f);
    EXPECT_EQ(t.r.fillerFrames(), 0);
}

namespace {

/// The reorder stage on a clock of its own, with one frame per payload byte
/// and a 1,000-frame window; records the first payload byte of each delivery.
class Continuity : public OrderedRtpAudioReceiver {
public:
    double clock = 100.0;
    double maxGap = 0.4;
    std::vector<int> got;
    double now() const override { return clock; }
    double maximumGapSeconds() const override { return maxGap; }
    std::uint32_t payloadFrames(std::size_t length) const override {
        return static_cast<std::uint32_t>(length);
    }
    std::uint32_t timestampWindow() const override { return 1000; }
    void onOrderedPayload(const std::uint8_t* p, std::size_t, std::uint32_t, bool) override {
        got.push_back(p[0]);
    }
    /// A 10-frame packet marked `mark`.
    void send(std::uint16_t seq, std::uint32_t ts, int mark) {
        std::uint8_t payload[10];
        std::memset(payload, mark, sizeof payload);
        onPacket(payload, sizeof payload, seq, ts);
    }
};

} // namespace

// A running stream takes only packets that continue its numbers and
// timestamps; the rest is dropped and counted, and the stream goes on.
TEST(TimedAes67Receiver, ARunningStreamTakesOnlyPacketsThatContinueIt) {
    const struct {
        const char* what;
        std::uint16_t seq;
        std::uint32_t ts;
        bool taken; // delivered once the next packet (seq 12, ts 5020) has come
        bool stale;
    } rows[] = {
        {"the next packet", 12, 5020, true, false},
        {"the last packet again", 11, 5010, false, true},
        {"a packet behind", 9, 4990, false, true},
        {"a number just behind half the range", static_cast<std::uint16_t>(11 + 0x8000), 5020,
         false, true},
        {"after a lost packet", 13, 5030, true, false},
        {"the most packets the window holds", 11 + 101, 5010 + 1000, true, false},
        {"one packet more than that", 11 + 102, 5010 + 1010, false, false},
        {"its timestamp at the window's end", 13, 5010 + 10 + 1000, true, false},
        {"its timestamp one past it", 13, 5010 + 10 + 1001, false, false},
        {"the last packet's timestamp", 12, 5010, false, false},
        {"a timestamp behind", 12, 4000, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Continuity r;
        r.send(10, 5000, 1); // overflows the placeholders: the stream starts after it
        r.send(11, 5010, 2);
        ASSERT_EQ(r.got, std::vector<int>{2});
        r.send(row.seq, row.ts, 3);
        EXPECT_EQ(r.stalePackets.load(), row.stale ? 1u : 0u);
        EXPECT_EQ(r.implausiblePackets.load(), row.taken || row.stale ? 0u : 1u);
        // The stream itself carries on, whatever came in between.
        r.send(12, 5020, 4);
        r.send(13, 5030, 5);
        const bool first = row.seq == 12 && row.ts == 5020;
        const std::size_t delivered = std::count(r.got.begin(), r.got.end(), 3);
        EXPECT_EQ(delivered, row.taken && row.seq <= 13 ? 1u : 0u);
        EXPECT_EQ(std::count(r.got.begin(), r.got.end(), 4), first ? 0 : 1);
        if (!row.taken) {
            EXPECT_EQ(r.got, (std::vector<int>{2, 4, 5}));
        }
    }
    {
        SCOPED_TRACE("a stream silent for the maximum gap starts afresh anywhere");
        Continuity r;
        r.send(10, 5000, 1);
        r.send(11, 5010, 2);
        r.clock += 0.41;
        r.send(40000, 900000, 3);
        r.send(40001, 900010, 4);
        EXPECT_EQ(r.got, (std::vector<int>{2, 4})) << "3 overflows the slots as at creation";
        EXPECT_EQ(r.implausiblePackets.load() + r.stalePackets.load(), 0u);
    }
    for (const auto& [silence, afresh] : {std::pair{0.375, false}, std::pair{0.376, true}}) {
        SCOPED_TRACE(std::to_string(silence) + " s silent against a maximum gap of 0.375 s");
        Continuity r;
        r.maxGap = 0.375; // exact in binary, as 100.375 is
        r.send(10, 5000, 1);
        r.send(11, 5010, 2);
        r.clock += silence;
        r.send(40000, 900000, 3);
        r.send(40001, 900010, 4);
        // Afresh, 3 fills the placeholders and 4 is delivered; else both are
        // far off the running stream.
        EXPECT_EQ(r.got, afresh ? (std::vector<int>{2, 4}) : (std::vector<int>{2}));
        EXPECT_EQ(r.implausiblePackets.load() + r.stalePackets.load(), afresh ? 0u : 2u);
    }
}

// Packets forged under the locked SSRC do not hold the lock once the real
// stream has stopped: another source takes over after the maximum gap.
TEST(TimedAes67Receiver, ForgeriesUnderTheLockedSsrcDoNotHoldTheLock) {
    Continuity r;
    ASSERT_TRUE(r.acceptSource(1, 97, r.clock));
    r.send(10, 5000, 1);
    for (int i = 1; i <= 10; ++i) {
        r.clock += 0.001;
        ASSERT_TRUE(r.acceptSource(1, 97, r.clock));
        r.send(static_cast<std::uint16_t>(10 + i), 5000 + 10 * i, 2);
    }
    const double stopped = r.clock;
    std::uint32_t state = 99;
    while (r.clock < stopped + 0.5) { // forgeries alone, every millisecond
        r.clock += 0.001;
        state = state * 1664525u + 1013904223u;
        if (r.acceptSource(1, 97, r.clock)) {
            r.send(static_cast<std::uint16_t>(state >> 16), state, 9);
        }
        EXPECT_EQ(r.acceptSource(2, 97, r.clock), r.clock - stopped > 0.4)
            << r.clock - stopped;
        if (r.lockedSsrc() == 2u) {
            break;
        }
    }
    EXPECT_EQ(r.lockedSsrc(), 2u);
    EXPECT_EQ(std::count(r.got.begin(), r.got.end(), 9), 0);
}

namespace {

/// Ten seconds of a real 1 ms stereo L24 stream (48 frames a packet) with
/// `perPacket` forged packets under its own SSRC after each real one from the
/// 100th on (the stream runs by then), fed
/// straight into the receiver on a clock of the test's own. `forge` fills in
/// a forged packet's number and timestamp. Returns the real stream's frames
/// the consumer got, and counts foreign frames in `foreign`.
template <typename Forge>
std::uint64_t realFramesUnderAFlood(int perPacket, Forge forge, std::uint64_t& foreign,
                                    TimedAes67Receiver*& out) {
    struct Receiver : TimedAes67Receiver {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        double seconds = 0.0;
        double now() const override { return seconds; }
        void onAudio(const float* samples, int frames, std::uint32_t timestamp) override {
            placeAudio(samples, frames, timestamp,
                       start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds)));
        }
    };
    static Receiver* keep = nullptr;
    delete keep;
    keep = new Receiver;
    Receiver& r = *keep;
    out = &r;
    std::uint64_t real = 0;
    foreign = 0;
    const float realValue = Aes67Receiver::convertSample(std::array<std::uint8_t, 3>{0x11, 0x11, 0x11}.data());
    r.consumer = [&](const float* x, int frames, int channels, bool) {
        for (int i = 0; i < frames; ++i) {
            if (x[i * channels] == realValue) {
                ++real;
            } else if (x[i * channels] != 0.0f) {
                ++foreign;
            }
        }
    };
    constexpr std::uint32_t kSsrc = 0x5EED5EEDu;
    std::vector<std::uint8_t> stream(288, 0x11), forged(288, 0x22);
    for (int i = 0; i < 10000; ++i) {
        r.seconds = 1.0 + i * 0.001;
        if (r.acceptSource(kSsrc, 97, r.seconds)) {
            r.onPacket(stream.data(), stream.size(), static_cast<std::uint32_t>(i),
                       static_cast<std::uint32_t>(i) * 48);
        }
        for (int f = 0; f < (i >= 100 ? perPacket : 0); ++f) { // once the stream runs
            std::uint32_t seq = 0, ts = 0;
            forge(seq, ts);
            r.seconds += 0.00001;
            if (r.acceptSource(kSsrc, 97, r.seconds)) {
                r.onPacket(forged.data(), forged.size(), seq, ts);
            }
        }
    }
    return real;
}

} // namespace

// 50,000 forged packets a second under the locked stream's own SSRC leave it
// at least 99 % of its audio, and none of theirs reaches the consumer.
TEST(TimedAes67Receiver, AForgedFloodUnderTheLockedSsrcLeavesTheStreamItsAudio) {
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    std::uint32_t seriesSeq = next(), seriesTs = next();
    const struct {
        const char* what;
        std::function<void(std::uint32_t&, std::uint32_t&)> forge;
    } rows[] = {
        {"random numbers and timestamps",
         [&](std::uint32_t& seq, std::uint32_t& ts) {
             seq = next() >> 16;
             ts = next();
         }},
        {"a series of its own",
         [&](std::uint32_t& seq, std::uint32_t& ts) {
             seq = ++seriesSeq & 0xFFFF;
             ts = seriesTs += 48;
         }},
        {"numbers counting up, timestamps 0",
         [&](std::uint32_t& seq, std::uint32_t& ts) {
             seq = ++seriesSeq & 0xFFFF;
             ts = 0;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::uint64_t foreign = 0;
        TimedAes67Receiver* r = nullptr;
        const std::uint64_t real = realFramesUnderAFlood(50, row.forge, foreign, r);
        std::printf("%s: %.2f %% of the stream's frames, %llu foreign, %llu stale, %llu "
                    "implausible, %llu off the time line\n",
                    row.what, 100.0 * static_cast<double>(real) / (10000.0 * 48),
                    static_cast<unsigned long long>(foreign),
                    static_cast<unsigned long long>(r->stalePackets.load()),
                    static_cast<unsigned long long>(r->implausiblePackets.load()),
                    static_cast<unsigned long long>(r->droppedPackets.load()));
        EXPECT_GE(static_cast<double>(real), 0.99 * 10000 * 48) << real;
        EXPECT_EQ(foreign, 0u);
        EXPECT_EQ(r->stalePackets.load() + r->implausiblePackets.load() + r->droppedPackets.load(),
                  9900u * 50)
            << "the flood is counted";
    }
}

TEST(TimedAes67Receiver, LocksOntoTheFirstSource) {
    struct Lock : TimedAes67Receiver {
        void bye(std::uint32_t ssrc) {
            rtp::RTPSourceData s;
            s.ssrc = ssrc;
            OnBYEPacket(s);
        }
    } r;
    r.maxGap = 0.4;
    EXPECT_TRUE(r.acceptSource(1, 96, 10.0));
    EXPECT_FALSE(r.acceptSource(2, 96, 10.1)) << "another source";
    EXPECT_FALSE(r.acceptSource(1, 97, 10.2)) << "another payload type";
    EXPECT_EQ(r.ignoredPackets, 2u);
    EXPECT_TRUE(r.acceptSource(1, 96, 10.3));
    // Silent for longer than the maximum gap: another source may take over.
    EXPECT_TRUE(r.acceptSource(2, 96, 10.8));
    EXPECT_EQ(r.lockedSsrc(), 2u);
    // The lock holds for exactly the maximum gap of silence, and no longer,
    // both for a new source's first packet and for its packets after.
    struct Gate : TimedAes67Receiver {
        double clock = 0.0;
        double now() const override { return clock; }
        bool newSourceAccepted() { return AcceptNewSource(rtp::RTPPacket{}); }
    };
    for (const auto& [silence, takesOver] : {std::pair{0.375, false}, std::pair{0.376, true}}) {
        Gate exact;
        exact.maxGap = 0.375; // exact in binary, as 20.375 is
        EXPECT_TRUE(exact.acceptSource(1, 96, 20.0));
        exact.clock = 20.0 + silence;
        EXPECT_EQ(exact.newSourceAccepted(), takesOver) << silence << " s silent";
        EXPECT_EQ(exact.acceptSource(2, 96, exact.clock), takesOver) << silence << " s silent";
    }
    // Its BYE releases the lock at once.
    r.bye(2);
    EXPECT_FALSE(r.sourceLocked());
    EXPECT_TRUE(r.acceptSource(3, 96, 10.9));

    // A stream marked with a static payload type (0 PCMU, 8 PCMA, 10 L16, 95
    // the last static one) is not L24: never played, never locked onto.
    Lock fresh;
    for (std::uint8_t type : {0, 8, 10, 11, 95, 128}) {
        EXPECT_FALSE(fresh.acceptSource(7, type, 1.0)) << int(type);
    }
    EXPECT_EQ(fresh.unplayablePackets.load(), 6u);
    EXPECT_FALSE(fresh.sourceLocked());
    EXPECT_TRUE(fresh.acceptSource(7, 96, 1.0));
    EXPECT_TRUE(fresh.acceptSource(8, 127, 2.0)) << "the first lock timed out";
}

// Without packets the delivery thread wakes once a packet's duration, never
// more often than every 5 ms: a stream of short packets, or none at all,
// costs no core of rounds.
TEST(TimedAes67Receiver, TheDeliveryRoundIsAPacketsDurationAndAtLeastFiveMilliseconds) {
    const struct {
        std::int64_t frames;
        int rate;
        double seconds;
    } rows[] = {
        {8, 48000, 0.005},    // no packet yet (the default length)
        {48, 48000, 0.005},   // 1 ms packets
        {240, 48000, 0.005},  // 5 ms packets
        {480, 48000, 0.010},  // 10 ms packets
        {4800, 96000, 0.050}, // at another rate
    };
    for (const auto& row : rows) {
        Aes67::TimedAes67Receiver r;
        r.latestPacketFrames = row.frames;
        r.sampleRate = row.rate;
        EXPECT_NEAR(r.roundSeconds(), row.seconds, 1e-9) << row.frames << " frames at " << row.rate << " Hz";
    }
}

// Thirty minutes of a sine at -15.8 dBFS from a sender that stalls for 100 to
// 500 ms every 5 to 15 s and then sends its backlog at once, on a clock of
// the test's own (the delivery thread's rounds every 5 ms): no second of the
// output is louder than the stream by 0.5 dB (a frame played twice, or two
// copies summed, would make it 3 dB louder), the seconds with no silence in
// them are within 0.5 dB of it, and the output is exactly as long as the
// stream. Prints the quietest second and the count of seconds with silence.
TEST(TimedAes67ReceiverSoak, ABurstySenderForHalfAnHourKeepsEverySecondAtTheStreamsLevel) {
    Timeline t;
    constexpr int kFrames = 240;
    constexpr double kAmplitude = 0.2290868; // -15.8 dBFS peak: -18.8 dB RMS
    std::vector<float> data(2 * kFrames);
    std::mt19937 random(156);
    std::uniform_real_distribution<double> stall(0.100, 0.500);
    std::uniform_real_distribution<double> between(5.0, 15.0);
    const auto at = [&](double seconds) {
        return t.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
    };
    long packet = 0;
    double now = 0.0;
    double nextStall = between(random);
    const long packets = 30L * 60 * 200;
    while (packet < packets) {
        if (now >= nextStall) {
            const double resumed = now + stall(random);
            for (; now < resumed; now += 0.005)
                t.r.deliverLate(at(now));
            nextStall = now + between(random);
        }
        // Every packet due by now goes at once (the backlog after a stall).
        for (; packet < packets && packet * 0.005 <= now + 1e-9; ++packet) {
            for (int i = 0; i < kFrames; ++i) {
                const double n = static_cast<double>(packet * kFrames + i);
                data[2 * i] = data[2 * i + 1] =
                    static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0));
            }
            t.r.placeAudio(data.data(), kFrames, static_cast<std::uint32_t>(packet * kFrames),
                           at(now));
        }
        now += 0.005;
    }
    ASSERT_EQ(t.samples.size(), static_cast<std::size_t>(packets) * kFrames)
        << "as long as the stream";
    const double stream = 20.0 * std::log10(kAmplitude / std::sqrt(2.0));
    double loudest = -200.0;
    double quietest = 0.0;
    int withSilence = 0;
    int off = 0;
    for (std::size_t s = 0; s + 48000 <= t.samples.size(); s += 48000) {
        double power = 0.0;
        int silent = 0;
        for (std::size_t n = s; n < s + 48000; ++n) {
            power += static_cast<double>(t.samples[n]) * t.samples[n];
            silent += t.samples[n] == 0.0f && n > 0 && t.samples[n - 1] == 0.0f ? 1 : 0;
        }
        const double level = 10.0 * std::log10(power / 48000.0 + 1e-30) - stream;
        loudest = std::max(loudest, level);
        quietest = std::min(quietest, level);
        withSilence += silent > 48 ? 1 : 0;
        off += silent <= 48 && std::fabs(level) > 0.5 ? 1 : 0;
    }
    std::printf("1,800 s: loudest second %+.2f dB, quietest %+.2f dB, %d seconds with silence\n",
                loudest, quietest, withSilence);
    EXPECT_LT(loudest, 0.5);
    EXPECT_EQ(off, 0) << "seconds without silence off the stream's level";
}
