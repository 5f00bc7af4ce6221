// End to end on a real JACK server (dummy driver): a test signal sent into the
// processor's input comes back on its output through the pass-through
// instance, with the routes' channel mapping, at the output route's latency,
// bit-exact. A non-real-time server on a busy machine misses cycles (xruns):
// the recording is re-aligned on the signal itself, each xrun may drop or
// repeat whole periods, and every cycle away from an xrun must still be exact.

#ifdef LUMIVOX_HAVE_JACK

#include "support/PeerSkip.h"
#include "JackHarness.h"
#include "LayerOnJack.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCLoopbackInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SoundCardLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

float noise(int channel, long i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 977u * (channel + 1);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (static_cast<float>(x & 0xFFFF) / 65535.0f - 0.5f) * (channel == 0 ? 1.0f : 0.5f);
}

/// What one run of the loop recorded.
struct LoopRun {
    bool skipped = false;
    std::string why;
    int offset = 0; ///< the output ring's target fill
    int period = 0;
    int xruns = 0;
    std::vector<float> capture[2];
    std::vector<JackPeer::Cycle> cycles;
};

/// Runs the processor on a fresh JACK server for `seconds` of recorded audio,
/// with the normal output on device channels (left, right) and the input
/// from device channels (inLeft, inLeft + 1) of a server with `channels`.
LoopRun runJackLoop(int left, int right, double seconds, int period, int inLeft = 0,
                    int channels = 2) {
    LoopRun run;
    run.period = period;
    JackServer server;
    if (!server.start(44100, period, run.why, channels)) {
        run.skipped = true;
        return run;
    }
    JackPeer peer;
    peer.source = noise;
    if (!peer.open(server.name, seconds)) {
        run.skipped = true;
        run.why = "the test's JACK client could not connect";
        return run;
    }

    SCManager manager;
    SoundCardLayer layer(manager);
    SCLoopbackInstance instance;
    InstanceIo& io = instance.io();
    io.routeLatency[4] = 0.1f;
    io.channelPairs[4][0] = left;
    io.channelPairs[4][1] = right;
    io.channelPairs[2][0] = inLeft;
    io.channelPairs[2][1] = inLeft + 1;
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
        connected = peer.connect("lumivox:in_", "lumivox:out_", inLeft);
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
            run.offset = set->offset;
        }
    }
    EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
    EXPECT_EQ(layer.state(), SCConnection::Disabled);
    instance.stopWorker();
    jacktest::closePeerThenStopLayer(peer, layer);
    server.stop();
    run.xruns = peer.xruns;
    run.cycles = peer.cycles();
    run.capture[0] = std::move(peer.capture[0]);
    run.capture[1] = std::move(peer.capture[1]);
    return run;
}

/// How one side's signal came back on its device channel.
struct SideCheck {
    long lag = -1;          ///< lag found by the burst (-1: the signal is not there)
    std::vector<long> lags; ///< every lag in force, in order
    long exact = 0;         ///< frames equal to the signal at the lag in force
    long spoiled = 0;       ///< frames equal to it at no nearby lag
    long spoiledAwayFromXruns = 0; ///< of those, frames in cycles far from any xrun
    long awayFromXruns = 0; ///< frames in cycles far from any xrun
};

constexpr int kBurst = 2048;      ///< frames of the known noise burst
constexpr int kRealignProbe = 64; ///< frames that must match to take a new lag
constexpr int kNearXrun = 4;      ///< cycles on either side of an xrun report

/// Finds signal `side` in `cap` by cross-correlating a burst of the known
/// noise with the recording, then walks the recording cycle by cycle: a frame
/// that differs at the lag in force either starts a new lag (the next 64
/// frames match there, within `search` frames of the old one: a dropped or
/// repeated period) or is spoiled.
SideCheck checkSide(const std::vector<float>& cap, int side, const LoopRun& run) {
    SideCheck r;
    const long n = static_cast<long>(cap.size());
    const long maxLag = run.offset + 8L * run.period;
    // A few bursts along the signal, so that an xrun in the first one cannot hide the lag.
    for (long burst = 0; burst < 8 && r.lag < 0; ++burst) {
        const long from = burst * kBurst;
        double sourceEnergy = 0.0;
        for (long i = 0; i < kBurst; ++i)
            sourceEnergy += double(noise(side, from + i)) * noise(side, from + i);
        double best = 0.0;
        for (long lag = 0; lag <= maxLag && from + lag + kBurst <= n; ++lag) {
            double cross = 0.0, energy = 0.0;
            for (long i = 0; i < kBurst; ++i) {
                const double v = cap[from + lag + i];
                cross += v * noise(side, from + i);
                energy += v * v;
            }
            const double rho = energy > 0.0 ? cross / std::sqrt(energy * sourceEnergy) : 0.0;
            if (rho > best) {
                best = rho;
                if (rho > 0.9999)
                    r.lag = lag;
            }
        }
    }
    if (r.lag < 0)
        return r;
    const long search = 8L * run.period;
    const auto matches = [&](long m, long lag, long count) {
        for (long i = m; i < m + count && i < n; ++i)
            if (i < lag || cap[i] != noise(side, i - lag))
                return false;
        return true;
    };
    long lag = r.lag;
    r.lags.push_back(lag);
    for (std::size_t c = 0; c < run.cycles.size(); ++c) {
        const JackPeer::Cycle& cycle = run.cycles[c];
        const std::size_t lo = c >= kNearXrun ? c - kNearXrun : 0;
        const std::size_t hi = std::min(c + kNearXrun, run.cycles.size() - 1);
        const bool away = run.cycles[lo].xruns == run.cycles[hi].xruns;
        for (long m = cycle.start; m < cycle.start + cycle.frames && m < n; ++m) {
            if (m < lag && cap[m] == 0.0f)
                continue; // before the signal arrived
            bool ok = matches(m, lag, 1);
            if (!ok) {
                for (long d = 1; d <= search && !ok; ++d) {
                    for (long candidate : {lag - d, lag + d}) {
                        if (!ok && candidate >= 0 && matches(m, candidate, kRealignProbe)) {
                            lag = candidate;
                            r.lags.push_back(lag);
                            ok = true;
                        }
                    }
                }
            }
            if (away)
                ++r.awayFromXruns;
            if (ok) {
                ++r.exact;
            } else {
                ++r.spoiled;
                if (away)
                    ++r.spoiledAwayFromXruns;
            }
        }
    }
    return r;
}

/// Checks a run: each side's signal on its own device channel, at the output
/// ring's latency, bit-exact wherever the server reported no xrun near the
/// cycle, and at most a bounded number of dropped or repeated periods.
void expectClean(const LoopRun& run, int left, int right) {
    const int channelOf[2] = {left, right};
    SideCheck sides[2];
    for (int side = 0; side < 2; ++side)
        sides[side] = checkSide(run.capture[channelOf[side]], side, run);
    SCOPED_TRACE(testing::Message()
                 << "lags " << sides[0].lag << "/" << sides[1].lag << ", ring target " << run.offset
                 << ", period " << run.period << ", xruns " << run.xruns << ", lag changes "
                 << static_cast<long>(sides[0].lags.size()) - 1 << "/"
                 << static_cast<long>(sides[1].lags.size()) - 1 << ", spoiled "
                 << sides[0].spoiled << "/" << sides[1].spoiled << " of " << run.capture[0].size()
                 << " frames, " << sides[0].spoiledAwayFromXruns << " of "
                 << sides[0].awayFromXruns << " away from xruns");
    ASSERT_GE(sides[0].lag, 0) << "the left signal did not come back on its channel";
    ASSERT_GE(sides[1].lag, 0) << "the right signal did not come back on its channel";
    EXPECT_EQ(sides[0].lags, sides[1].lags) << "the channels moved apart";
    // Each xrun may drop or repeat a period on the way in and on the way out:
    // every change of the lag is whole periods, and they add up to at most
    // two per xrun.
    long droppedPeriods = 0;
    for (std::size_t i = 1; i < sides[0].lags.size(); ++i) {
        const long change = std::labs(sides[0].lags[i] - sides[0].lags[i - 1]);
        EXPECT_EQ(change % run.period, 0) << "a lag change of " << change << " frames";
        droppedPeriods += change / run.period;
    }
    EXPECT_LE(droppedPeriods, 2L * run.xruns);
    // The output ring holds its target fill; JACK adds up to a period on each
    // side, and xruns before the recording may have moved it by whole periods.
    const long before = run.cycles.empty() ? 0 : 2L * run.cycles.front().xruns * run.period;
    EXPECT_GE(sides[0].lag, run.offset - 2 * run.period - before);
    EXPECT_LE(sides[0].lag, run.offset + 3 * run.period + before);
    for (const SideCheck& s : sides) {
        // Every cycle far from an xrun came back bit-exact; those next to one
        // may be spoiled, never more.
        EXPECT_EQ(s.spoiledAwayFromXruns, 0);
        EXPECT_LE(s.spoiled, (2L * kNearXrun + 1) * run.period * run.xruns);
        if (run.xruns == 0) {
            EXPECT_EQ(s.exact, static_cast<long>(run.capture[0].size()) - s.lag);
        }
    }
    if (run.xruns > 0)
        std::printf("JACK reported %d xruns (machine busy): %ld periods dropped or repeated, %ld "
                    "spoiled frames\n",
                    run.xruns, droppedPeriods, sides[0].spoiled);
}

} // namespace

TEST(SoundCardLayerJack, ToneComesBackWithTheRouteMappingAtTheOutputLatency) {
#ifdef __SANITIZE_THREAD__
    // Its checks are sample-exact timings of a real-time server, which the
    // slowed-down build misses with xruns; the channel mapping below still
    // runs there.
    GTEST_SKIP() << "sample-exact real-time timing, not under ThreadSanitizer";
#endif
    // Swapped output channels: the left signal must come back on channel 1.
    const LoopRun r = runJackLoop(1, 0, 1.5, 512);
    if (r.skipped) {
        PEER_UNAVAILABLE("JACK not available here: " + r.why);
    }
    expectClean(r, 1, 0);
    // The same recording read with the route taken as unswapped, or with one
    // channel silent, must not pass.
    for (int side = 0; side < 2; ++side) {
        EXPECT_LT(checkSide(r.capture[side], side, r).lag, 0) << "side " << side << " on the other channel";
        EXPECT_LT(checkSide(std::vector<float>(r.capture[0].size(), 0.0f), side, r).lag, 0);
    }
}

TEST(SoundCardLayerJack, AnInputRouteReadsTheDeviceChannelsItNames) {
    // Channels 3 and 4 (counted from 1) of a four-channel card: what is played
    // into them must come out, and nothing of channels 1 and 2 (silent here).
#ifdef __SANITIZE_THREAD__
    // The channel choice has no threads of its own; the round trip beside it
    // already runs the layer's threads under ThreadSanitizer.
    GTEST_SKIP() << "a channel mapping check, not a thread check";
#endif
    const LoopRun r = runJackLoop(0, 1, 1.5, 512, 2, 4);
    if (r.skipped) {
        PEER_UNAVAILABLE("JACK not available here: " + r.why);
    }
    expectClean(r, 0, 1);
}

// On one JACK server the input and the output run on one clock: what the
// processing owes the output waits at its input, first in the instance ring
// (some 3 s), then in the input's ring. Processing that falls behind by a
// tenth still passes blocks: the output's ring runs low and stays low, its
// watch counts the audio of those blocks and restarts the device by level
// once it has stayed below for its latency plus 10 s, with the backlog still
// inside the instance ring. Processing that stops passes no blocks, so the
// output's watch counts nothing; once it goes on, the input's watch finds
// the backlog past its tolerance and reopens the devices.
TEST(SoundCardLayerJack, ProcessingBehindIsRestartedByTheOutputsLevelStoppedByTheInputsBacklog) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "real-time pacing over half a minute, not under ThreadSanitizer";
#endif
    using namespace std::chrono;
    const struct {
        const char* what;
        double pace;    ///< share of the arriving audio passed on
        double seconds; ///< how long, before it runs free for 5 s
        bool byLevel;   ///< the output's watch restarts it (else the input's)
    } cases[] = {
        {"behind by a tenth", 0.9, 30.0, true},
        {"stopped for 6 s", 0.0, 6.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JackServer server;
        std::string why;
        if (!server.start(44100, 512, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        SCManager manager;
        SoundCardLayer layer(manager);
        SCLoopbackInstance instance;
        InstanceIo& io = instance.io();
        io.routeLatency[4] = 0.1f;
        io.fillMonitorEnabled[4] = true;
        io.minFill[4] = 0.75f;
        io.maxFill[4] = 1.25f;
        ASSERT_TRUE(layer.start());
        ASSERT_TRUE(layer.attachInstance(instance, nullptr));
        io.slowFadeIn = false;
        // Paced by what arrives (the server's clock, however far a loaded
        // machine runs it behind the wall clock), not by the wall clock.
        const auto arrived = [&] {
            return instance.framesPassed.load() + instance.framework().queuedFrames();
        };
        const auto runFor = [&](double seconds, double pace, const std::function<bool()>& done) {
            const std::int64_t arrivedAt = arrived(), passedAt = instance.framesPassed.load();
            for (const auto until = steady_clock::now() + duration<double>(seconds);
                 steady_clock::now() < until && !done();) {
                std::this_thread::sleep_for(milliseconds(5));
                if (pace >= 1.0) {
                    instance.processAvailable();
                    continue;
                }
                const std::int64_t allowed =
                    static_cast<std::int64_t>(pace * static_cast<double>(arrived() - arrivedAt)) -
                    (instance.framesPassed.load() - passedAt);
                instance.processAvailable(static_cast<int>(std::clamp<std::int64_t>(allowed, 0, 1 << 20)));
            }
        };
        runFor(3.0, 1.0, [] { return false; });
        ASSERT_GT(instance.framesPassed.load(), 44100) << "the processor's JACK ports did not run";
        ASSERT_EQ(io.backlogReopens.load(), 0);
        const std::string line = "Stream restarted after BUFFER UNDERFLOW";
        double lineAt = -1.0;
        const auto start = steady_clock::now();
        const auto sawLine = [&] {
            char text[128] = {};
            if (lineAt < 0.0 && io.routeStatusText(4, text) && line == text)
                lineAt = duration<double>(steady_clock::now() - start).count();
            return lineAt >= 0.0;
        };
        runFor(c.seconds, c.pace, sawLine);
        const int reopensWhileBehind = io.backlogReopens.load();
        runFor(5.0, 1.0, [&] { return sawLine() && !c.byLevel; });
        std::printf("%s: restart line after %.1f s, input backlog reopens %d (%d while paced)\n", c.what,
                    lineAt, io.backlogReopens.load(), reopensWhileBehind);
        if (c.byLevel) {
            EXPECT_GE(lineAt, 10.0) << "the ring stayed low for its latency plus 10 s of audio first";
            EXPECT_EQ(io.backlogReopens.load(), 0) << "the backlog stayed within the instance ring";
        } else {
            EXPECT_LT(lineAt, 0.0) << "a stopped processing writes no block for the output's watch to count";
            EXPECT_GE(io.backlogReopens.load(), 1);
        }
        EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
        layer.stop();
        const auto until = steady_clock::now() + seconds(60);
        while (overrunCallsInProgress() > 0 && steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(20));
        server.stop();
    }
}

TEST(SoundCardLayerJackSoak, AMinuteOfAudioWithoutAGlitch) {
    const LoopRun r = runJackLoop(0, 1, 65.0, 1024);
    if (r.skipped) {
        PEER_UNAVAILABLE("JACK not available here: " + r.why);
    }
    expectClean(r, 0, 1);
    EXPECT_GE(r.capture[0].size(), 60u * 44100);
}

#endif
