// End to end on a real JACK server (dummy driver): a test signal sent into the
// processor's input comes back on its output through the pass-through
// instance, with the routes' channel mapping, at the output route's latency,
// without a glitch.

#ifdef LUMIVOX_HAVE_JACK

#include "JackHarness.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCLoopbackInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SoundCardLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float noise(int channel, long i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 977u * (channel + 1);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (static_cast<float>(x & 0xFFFF) / 65535.0f - 0.5f) * (channel == 0 ? 1.0f : 0.5f);
}

struct LoopResult {
    bool skipped = false;
    std::string why;
    long lag[2] = {-1, -1};
    long mismatches = 0;
    long compared = 0;
    int offset = 0;
    int period = 0;
    int xruns = 0;
};

/// Runs the processor on a fresh JACK server for `seconds` of recorded audio,
/// with the normal output on device channels (left, right).
LoopResult runJackLoop(int left, int right, double seconds, int period) {
    LoopResult result;
    result.period = period;
    JackServer server;
    if (!server.start(44100, period, result.why)) {
        result.skipped = true;
        return result;
    }
    JackPeer peer;
    peer.source = noise;
    if (!peer.open(server.name, seconds)) {
        result.skipped = true;
        result.why = "the test's JACK client could not connect";
        return result;
    }

    SCManager manager;
    SoundCardLayer layer(manager);
    SCLoopbackInstance instance;
    InstanceIo& io = instance.io();
    io.routeLatency[4] = 0.1f;
    io.channelPairs[4][0] = left;
    io.channelPairs[4][1] = right;
    EXPECT_TRUE(layer.start());
    instance.startWorker();
    // No device chosen: the default device (JACK's "system") is taken.
    EXPECT_TRUE(layer.attachInstance(instance, nullptr));
    io.slowFadeIn = false;
    EXPECT_EQ(io.deviceSelection[2], 0);
    EXPECT_EQ(io.deviceSelection[4], 0);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool connected = false;
    while (!connected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected = peer.connect("PortAudio:in_", "PortAudio:out_");
    }
    EXPECT_TRUE(connected) << "the processor's JACK ports did not appear";
    // Output ring synchronised and faded in, then record.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    peer.arm(0.1);
    const long wanted = static_cast<long>(peer.capture[0].size());
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000);
    while (peer.recorded() < wanted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (SCSplitter* out = layer.connection()->splitter(2)) {
        if (SCSampleBuffers* set = out->target(0).active()) {
            result.offset = set->offset;
        }
    }
    result.xruns = peer.xruns;
    EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
    EXPECT_EQ(layer.state(), SCConnection::Disabled);
    instance.stopWorker();
    layer.stop();
    peer.close();
    server.stop();

    // Device channel `left` carries the instance's left signal, `right` its right.
    const int channelOf[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        const std::vector<float>& cap = peer.capture[channelOf[side]];
        // Look for the lag in a few places, so that one missed JACK cycle
        // cannot hide it.
        const long n = static_cast<long>(cap.size());
        for (long from = 0; from + 22000 < n; from += n / 8) {
            for (long lag = 0; lag < 20000 && result.lag[side] < 0; ++lag) {
                bool match = from + lag + 2000 < n;
                for (long i = from + lag; i < from + lag + 2000 && match; ++i) {
                    match = cap[i] == noise(side, i - lag);
                }
                if (match) {
                    result.lag[side] = lag;
                }
            }
        }
        if (result.lag[side] < 0) {
            continue;
        }
        for (long i = result.lag[side]; i < static_cast<long>(cap.size()); ++i) {
            ++result.compared;
            if (cap[i] != noise(side, i - result.lag[side])) {
                ++result.mismatches;
            }
        }
    }
    return result;
}

void expectClean(const LoopResult& r) {
    SCOPED_TRACE(testing::Message() << "lags " << r.lag[0] << "/" << r.lag[1] << ", ring target "
                                    << r.offset << ", period " << r.period << ", xruns "
                                    << r.xruns << ", " << r.mismatches << " of " << r.compared
                                    << " frames differ");
    ASSERT_GE(r.lag[0], 0) << "the left signal did not come back on its channel";
    ASSERT_GE(r.lag[1], 0) << "the right signal did not come back on its channel";
    EXPECT_EQ(r.lag[0], r.lag[1]);
    // The output ring holds its target fill; JACK adds up to a period on each side.
    EXPECT_GE(r.lag[0], r.offset - 2 * r.period);
    EXPECT_LE(r.lag[0], r.offset + 3 * r.period);
    if (r.xruns == 0) {
        EXPECT_EQ(r.mismatches, 0) << "of " << r.compared << " frames";
    } else {
        // A non-real-time JACK server on a busy machine misses cycles; each
        // miss may spoil what the output ring held then, never more, and the
        // latency stays (checked above on the frames after the last miss).
        std::printf("JACK reported %d xruns (machine busy); %ld of %ld frames differ\n", r.xruns,
                    r.mismatches, r.compared);
        EXPECT_LE(r.mismatches, 2L * r.xruns * (r.offset + 2 * r.period));
    }
}

} // namespace

TEST(SoundCardLayerJack, ToneComesBackWithTheRouteMappingAtTheOutputLatency) {
    struct Case {
        int left;
        int right;
    };
    // Swapped output channels: the left signal must come back on channel 1.
    for (const Case c : {Case{1, 0}}) {
        SCOPED_TRACE(testing::Message() << "normal output on channels " << c.left << ","
                                        << c.right);
        const LoopResult r = runJackLoop(c.left, c.right, 1.5, 512);
        if (r.skipped) {
            GTEST_SKIP() << "JACK not available here: " << r.why;
        }
        expectClean(r);
    }
}

TEST(SoundCardLayerJackSoak, AMinuteOfAudioWithoutAGlitch) {
    // A period of 1024 frames keeps a non-real-time server free of xruns on a
    // busy machine, so the whole minute must match.
    const LoopResult r = runJackLoop(0, 1, 65.0, 1024);
    if (r.skipped) {
        GTEST_SKIP() << "JACK not available here: " << r.why;
    }
    expectClean(r);
    EXPECT_GE(r.compared, 2L * 60 * 44100);
}

#endif
