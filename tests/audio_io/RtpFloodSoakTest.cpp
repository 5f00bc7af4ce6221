// An AES67 input under a flood, inside a loopback-only network namespace: a
// real 1,000 packets/s stream must keep at least 99 % of its audio while
// 50,000 packets/s of foreign sources (their timestamps all 0), of forgeries
// under the stream's own SSRC (random numbers and timestamps) or garbage
// reach the same group, nothing foreign reaches the consumer, the consumer
// never gets more than real time, and the receiver's memory stays flat.

#include "audio_io/TimedAes67Receiver.h"

#include "NetNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kGroup = 0xEF450102u; // 239.69.1.2

long residentKiB() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<std::uint8_t> rtp(std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc, std::size_t payload) {
    std::vector<std::uint8_t> p = {0x80, 97, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
    for (std::uint32_t v : {ts, ssrc}) {
        for (int s = 24; s >= 0; s -= 8) {
            p.push_back(static_cast<std::uint8_t>(v >> s));
        }
    }
    p.resize(12 + payload, 0x11);
    return p;
}

enum class Flood { NewSourceEachPacket, OneForeignSource, LockedSsrc, Garbage };

struct Result {
    long sent = 0;
    /// The stream's frames the consumer got, in packets of 48 frames.
    std::uint64_t received = 0;
    std::size_t sources = 0;
    long growthKiB = 0;
    std::uint64_t refused = 0;
    std::uint64_t foreignFrames = 0;
    /// Every frame the consumer got (packets and filler) over the frames of
    /// the time the receiver ran.
    double realTimeRatio = 0.0;
};

/// The first sample of a frame whose payload bytes are all `byte`.
float sampleOf(std::uint8_t byte) {
    return static_cast<float>((byte << 16) | (byte << 8) | byte) * (1.0f / 8388607.0f);
}

Result runFlood(Flood kind, double seconds) {
    Aes67::TimedAes67Receiver receiver;
    Result result;
    std::atomic<std::uint64_t> streamFrames{0}, foreignFrames{0}, allFrames{0};
    const float streamSample = sampleOf(0x11), foreignSample = sampleOf(0x22);
    receiver.consumer = [&](const float* x, int frames, int channels, bool) {
        for (int i = 0; i < frames; ++i) {
            streamFrames += std::fabs(x[i * channels] - streamSample) < 1e-6f ? 1 : 0;
            foreignFrames += std::fabs(x[i * channels] - foreignSample) < 1e-6f ? 1 : 0;
        }
        allFrames += static_cast<std::uint64_t>(frames);
    };
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.createSession(0), 0);
    EXPECT_EQ(receiver.joinGroup(kGroup), 0);
    EXPECT_TRUE(receiver.start());
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Aes67::RtpReceiver::kRtpPort);
    to.sin_addr.s_addr = htonl(kGroup);
    const auto send = [&](const std::vector<std::uint8_t>& p) {
        sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };

    std::atomic<bool> flooding{false};
    std::atomic<bool> done{false};
    // The senders patch prebuilt packets in place: nothing they do shows in
    // the memory measured.
    std::thread flooder([&] {
        const int ffd = socket(AF_INET, SOCK_DGRAM, 0);
        std::vector<std::uint8_t> p = rtp(0, 0, 0x0BADBAD0u, 288);
        std::fill(p.begin() + 12, p.end(), 0x22);
        std::uint8_t garbage[4] = {0xDE, 0xAD, 0, 0xEF};
        std::uint32_t n = 0;
        std::uint32_t random = 12345;
        if (kind == Flood::LockedSsrc) {
            for (int b = 0; b < 4; ++b) {
                p[8 + b] = static_cast<std::uint8_t>(0x5EED5EEDu >> (24 - 8 * b));
            }
        }
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            if (flooding) {
                for (int i = 0; i < 50; ++i, ++n) {
                    if (kind == Flood::Garbage) {
                        garbage[2] = static_cast<std::uint8_t>(n);
                        sendto(ffd, garbage, sizeof(garbage), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                        continue;
                    }
                    p[2] = static_cast<std::uint8_t>(n >> 8);
                    p[3] = static_cast<std::uint8_t>(n);
                    if (kind == Flood::LockedSsrc) {
                        for (int b = 2; b < 8; ++b) {
                            random = random * 1664525u + 1013904223u;
                            p[b] = static_cast<std::uint8_t>(random >> 24);
                        }
                    }
                    if (kind == Flood::NewSourceEachPacket) {
                        const std::uint32_t ssrc = 0x10000000u + n;
                        for (int b = 0; b < 4; ++b) {
                            p[8 + b] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * b));
                        }
                    }
                    sendto(ffd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                }
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        close(ffd);
    });

    const long before = residentKiB();
    const int packets = static_cast<int>(seconds * 1000);
    auto next = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> stream = rtp(0, 0, 0x5EED5EEDu, 288);
    for (int i = 0; i < packets; ++i) {
        if (i == 100) {
            flooding = true; // the stream is locked by now
        }
        const std::uint32_t ts = static_cast<std::uint32_t>(i) * 48;
        stream[2] = static_cast<std::uint8_t>(i >> 8);
        stream[3] = static_cast<std::uint8_t>(i);
        for (int b = 0; b < 4; ++b) {
            stream[4 + b] = static_cast<std::uint8_t>(ts >> (24 - 8 * b));
        }
        send(stream);
        ++result.sent;
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    flooding = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
    flooder.join();
    result.growthKiB = residentKiB() - before;
    receiver.stop();
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    result.received = streamFrames.load() / 48;
    result.foreignFrames = foreignFrames.load();
    result.realTimeRatio = static_cast<double>(allFrames.load()) / (ran * 48000.0);
    result.sources = receiver.sourceCount();
    result.refused = receiver.refusedPackets();
    close(fd);
    return result;
}

} // namespace

TEST(RtpFloodSoak, LockedStreamKeepsItsPacketsUnderAFlood) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        const struct {
            const char* what;
            Flood kind;
        } rows[] = {
            {"a new source in every packet", Flood::NewSourceEachPacket},
            {"one foreign source", Flood::OneForeignSource},
            {"forgeries under the stream's own SSRC", Flood::LockedSsrc},
            {"4-byte garbage", Flood::Garbage},
        };
        for (const auto& row : rows) {
            const Result r = runFlood(row.kind, 5.0);
            std::printf("%s: %llu of %ld stream packets' audio (%.2f %%), %llu foreign frames, "
                        "%.3f x real time, %zu sources, %llu refused, RSS %+ld KiB\n",
                        row.what, static_cast<unsigned long long>(r.received), r.sent,
                        100.0 * static_cast<double>(r.received) / static_cast<double>(r.sent),
                        static_cast<unsigned long long>(r.foreignFrames), r.realTimeRatio, r.sources,
                        static_cast<unsigned long long>(r.refused), r.growthKiB);
            EXPECT_GE(static_cast<double>(r.received), 0.99 * static_cast<double>(r.sent)) << row.what;
            EXPECT_EQ(r.foreignFrames, 0u) << row.what;
            EXPECT_LE(r.realTimeRatio, 1.02) << row.what;
            EXPECT_LE(r.sources, 2u) << row.what;
            EXPECT_LT(r.growthKiB, 4096) << row.what;
        }
    });
}
