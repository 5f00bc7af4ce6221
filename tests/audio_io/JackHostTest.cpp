// The JACK devices on a real server (dummy driver) that goes away and comes
// back under its name: a stream of the server that went closes at once, the
// device keeps its index and its last channels, an open says the server is
// unavailable until it is back, and then the new server is taken up, at its
// own rate.

#ifdef LUMIVOX_HAVE_JACK

#include "support/PeerSkip.h"
#include "JackHarness.h"

#include "audio_io/JackHost.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Counter {
    std::atomic<long> frames{0};
    std::atomic<int> longestCall{0};
};

int countFrames(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void* userData) {
    auto* c = static_cast<Counter*>(userData);
    if (input) {
        c->frames += static_cast<long>(frames);
    }
    if (static_cast<int>(frames) > c->longestCall.load()) {
        c->longestCall = static_cast<int>(frames);
    }
    return paContinue;
}

/// The index of the device named `name`, waiting up to 3 s for the list to
/// show it with `channels` inputs at `rate`; -1 when it does not.
int findDevice(const char* name, int channels, double rate) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        for (int d = 0; d < jackhost::deviceCount(); ++d) {
            const PaDeviceInfo* info = jackhost::deviceInfo(d);
            if (info && std::strcmp(info->name, name) == 0 &&
                info->maxInputChannels == channels && info->defaultSampleRate == rate) {
                return d;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

bool framesFlow(Counter& c) {
    const long before = c.frames.load();
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        if (c.frames.load() > before + 4096) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

/// Counts input frames and keeps the largest input sample of the newest call;
/// writes `level` to every output sample.
struct Loop {
    std::atomic<long> frames{0};
    std::atomic<float> lastPeak{0.0f};
    float level = 0.25f;
};

int loopInput(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
              PaStreamCallbackFlags, void* userData) {
    auto* l = static_cast<Loop*>(userData);
    const auto* x = static_cast<const float*>(input);
    float peak = 0.0f;
    for (unsigned long i = 0; i < 2 * frames; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    l->lastPeak = peak;
    l->frames += static_cast<long>(frames);
    return paContinue;
}

int loopOutput(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* userData) {
    auto* l = static_cast<Loop*>(userData);
    std::fill(static_cast<float*>(output), static_cast<float*>(output) + 2 * frames, l->level);
    return paContinue;
}

/// The ports of client "lumivox" with what each is connected to.
std::string portsAndConnections(jack_client_t* probe) {
    std::string text;
    const char** ports = jack_get_ports(probe, "^lumivox:", nullptr, 0);
    for (int i = 0; ports && ports[i]; ++i) {
        text += ports[i];
        const char** to = jack_port_get_all_connections(probe, jack_port_by_name(probe, ports[i]));
        std::vector<std::string> peers;
        for (int k = 0; to && to[k]; ++k) {
            peers.emplace_back(to[k]);
        }
        if (to) {
            jack_free(to);
        }
        std::sort(peers.begin(), peers.end());
        for (const std::string& p : peers) {
            text += " " + p;
        }
        text += "\n";
    }
    if (ports) {
        jack_free(ports);
    }
    return text;
}

/// The peer's newest recorded 10 ms of its first capture channel, largest sample.
float recentPeak(const JackPeer& peer) {
    const long end = peer.recorded();
    float peak = 0.0f;
    for (long i = std::max(0L, end - peer.rate / 100); i < end; ++i) {
        peak = std::max(peak, std::fabs(peer.capture[0][i]));
    }
    return peak;
}

bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

/// Starts `server` at 48 kHz with 256-frame cycles (the test is skipped
/// where JACK is not available) and finds its "system" device as `system`.
#define START_JACK_SYSTEM(server, system)                                                          \
    JackServer server;                                                                             \
    {                                                                                              \
        std::string why;                                                                           \
        if (!server.start(48000, 256, why)) {                                                      \
            PEER_UNAVAILABLE("JACK not available here: " + why);                                   \
        }                                                                                          \
    }                                                                                              \
    const int system = findDevice("system", 2, 48000);                                             \
    ASSERT_GE(system, 0)

// Streams closed and opened again use the ports they had: a patch another
// client made to them stays, audio passes through it after every reopen, the
// port count never grows, and a closed stream's output ports carry silence.
TEST(JackHost, PortsStayAcrossReopensAndKeepTheirConnections) {
    START_JACK_SYSTEM(server, system);
    Loop loop;
    PaStream* in = nullptr;
    PaStream* out = nullptr;
    auto open = [&] {
        ASSERT_EQ(jackhost::openStream(&in, system, true, 2, 48000, loopInput, &loop), paNoError);
        ASSERT_EQ(jackhost::openStream(&out, system, false, 2, 48000, loopOutput, &loop), paNoError);
        ASSERT_EQ(jackhost::startStream(in), paNoError);
        ASSERT_EQ(jackhost::startStream(out), paNoError);
    };
    open();
    JackPeer peer;
    peer.source = [](int, long) { return 0.125f; }; // before its callbacks run
    ASSERT_TRUE(peer.open(server.name, 60.0));
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_"));
    peer.arm(0.0);
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "lumivox-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
        server.name.c_str());
    ASSERT_NE(probe, nullptr);
    const std::string first = portsAndConnections(probe);
    EXPECT_NE(first.find("lumivox:in_1 lumivox-peer:tone_L system:capture_1"), std::string::npos)
        << first;
    EXPECT_NE(first.find("lumivox:out_1 lumivox-peer:cap_L system:playback_1"), std::string::npos)
        << first;

    for (int reopen = 1; reopen <= 10; ++reopen) {
        SCOPED_TRACE("reopen " + std::to_string(reopen));
        ASSERT_EQ(jackhost::stopStream(in), paNoError);
        ASSERT_EQ(jackhost::stopStream(out), paNoError);
        ASSERT_EQ(jackhost::closeStream(in), paNoError);
        ASSERT_EQ(jackhost::closeStream(out), paNoError);
        if (reopen == 1) {
            // Nothing writes the output ports now: silence, not their last cycle.
            EXPECT_TRUE(waitUntil([&] { return recentPeak(peer) == 0.0f; }));
        }
        open();
        // The server takes a new connection into its graph at its next
        // cycle: another client sees it from then on.
        waitUntil([&] { return portsAndConnections(probe) == first; });
        EXPECT_EQ(portsAndConnections(probe), first);
        loop.lastPeak = 0.0f;
        EXPECT_TRUE(waitUntil([&] { return loop.lastPeak.load() == 0.125f; }))
            << "the peer's signal reaches the input";
        EXPECT_TRUE(waitUntil([&] { return recentPeak(peer) == 0.25f; }))
            << "the output reaches the peer";
    }
    jack_client_close(probe);
    peer.close();
    EXPECT_EQ(jackhost::stopStream(in), paNoError);
    EXPECT_EQ(jackhost::stopStream(out), paNoError);
    EXPECT_EQ(jackhost::closeStream(in), paNoError);
    EXPECT_EQ(jackhost::closeStream(out), paNoError);
    jackhost::end();
}

TEST(JackHost, AServerThatWentAndCameBackIsTakenUpAgainAtItsOwnRate) {
    JackServer server;
    std::string why;
    // A period above the callback's piece: each cycle is called back in parts.
    if (!server.start(44100, 2048, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    const int system = findDevice("system", 2, 44100);
    ASSERT_GE(system, 0);
    EXPECT_EQ(jackhost::deviceInfo(system)->maxOutputChannels, 2);
    EXPECT_EQ(jackhost::deviceInfo(system)->hostApi, jackhost::kHostApiIndex);
    EXPECT_EQ(jackhost::isFormatSupported(system, true, 2, 44100), paFormatIsSupported);
    EXPECT_EQ(jackhost::isFormatSupported(system, true, 2, 48000), paInvalidSampleRate);
    EXPECT_EQ(jackhost::isFormatSupported(system, true, 3, 44100), paInvalidChannelCount);

    Counter counter;
    PaStream* stream = nullptr;
    ASSERT_EQ(jackhost::openStream(&stream, system, true, 2, 44100, countFrames, &counter),
              paNoError);
    ASSERT_EQ(jackhost::startStream(stream), paNoError);
    EXPECT_TRUE(framesFlow(counter));
    EXPECT_EQ(counter.longestCall.load(), 1024);

    // The server goes: the stream's stop and close return at once.
    const std::string name = server.name;
    server.stop();
    const auto told = std::chrono::steady_clock::now() + 3s;
    while (jackhost::serverAnswers() && std::chrono::steady_clock::now() < told) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(jackhost::serverAnswers()) << "the server's end reaches the client";
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(jackhost::stopStream(stream), paNoError);
    EXPECT_EQ(jackhost::closeStream(stream), paNoError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(jackhost::owns(stream));

    // Opens fail as unavailable; the device keeps its index and channels.
    PaStream* refused = nullptr;
    EXPECT_EQ(jackhost::openStream(&refused, system, true, 2, 44100, countFrames, &counter),
              paDeviceUnavailable);
    EXPECT_FALSE(jackhost::serverAnswers());
    EXPECT_EQ(jackhost::deviceInfo(system)->maxInputChannels, 2);

    // Back at another rate: the device says so, and the old rate is refused.
    ASSERT_TRUE(server.start(48000, 512, why, 2, name)) << why;
    EXPECT_EQ(jackhost::openStream(&refused, system, true, 2, 44100, countFrames, &counter),
              paInvalidSampleRate);
    EXPECT_TRUE(jackhost::serverAnswers());
    EXPECT_EQ(findDevice("system", 2, 48000), system);

    // Back at the first rate: the stream opens and runs again.
    server.stop();
    ASSERT_TRUE(server.start(44100, 512, why, 2, name)) << why;
    PaStream* again = nullptr;
    ASSERT_EQ(jackhost::openStream(&again, system, true, 2, 44100, countFrames, &counter),
              paNoError);
    ASSERT_EQ(jackhost::startStream(again), paNoError);
    EXPECT_TRUE(framesFlow(counter));
    EXPECT_EQ(jackhost::stopStream(again), paNoError);
    const long stopped = counter.frames.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter.frames.load(), stopped) << "a stopped stream is not called back";
    EXPECT_EQ(jackhost::closeStream(again), paNoError);
    jackhost::end();
}

// The program runs for months across server restarts: the client of a
// server that went is freed once no stream holds it, so the clients held do
// not grow with the restarts. A stream still open on the old server when the
// new one is taken up holds its client until it closes.
TEST(JackHost, AClientOfAServerThatWentIsFreedOnceNoStreamHoldsIt) {
    JackServer server;
    std::string why;
    if (!server.start(48000, 512, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    const int held = jackhost::clientsHeld(); // what earlier tests left
    const int system = findDevice("system", 2, 48000);
    ASSERT_GE(system, 0);
    const std::string name = server.name;
    Counter counter;
    PaStream* stream = nullptr;
    for (int restart = 0; restart <= 5; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        PaStream* fresh = nullptr;
        ASSERT_EQ(jackhost::openStream(&fresh, system, true, 2, 48000, countFrames, &counter),
                  paNoError);
        ASSERT_EQ(jackhost::startStream(fresh), paNoError);
        EXPECT_TRUE(framesFlow(counter));
        if (restart == 5) {
            // The last round's old stream is still open: its client stays
            // beside the new one until it closes.
            EXPECT_EQ(jackhost::clientsHeld(), held + 2);
            EXPECT_EQ(jackhost::closeStream(stream), paNoError);
        }
        EXPECT_EQ(jackhost::clientsHeld(), held + 1);
        stream = fresh;
        server.stop();
        const auto told = std::chrono::steady_clock::now() + 3s;
        while (jackhost::serverAnswers() && std::chrono::steady_clock::now() < told) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(jackhost::serverAnswers());
        if (restart < 4) {
            EXPECT_EQ(jackhost::stopStream(stream), paNoError);
            EXPECT_EQ(jackhost::closeStream(stream), paNoError);
        }
        ASSERT_TRUE(server.start(48000, 512, why, 2, name)) << why;
    }
    EXPECT_EQ(jackhost::stopStream(stream), paNoError);
    EXPECT_EQ(jackhost::closeStream(stream), paNoError);
    jackhost::end();
    EXPECT_EQ(jackhost::clientsHeld(), held) << "the library's end closes the connected client";
}

namespace {

/// The status flags the streams' callbacks were given; the input callback
/// sleeps once for `length` when `stall` is set.
struct Stalling {
    std::atomic<bool> stall{false};
    std::chrono::milliseconds length{40};
    std::atomic<bool> stalled{false};
    std::atomic<int> inputOverflows{0};
    std::atomic<int> outputUnderflows{0};
    std::atomic<int> otherFlags{0};
    std::atomic<long> inputCalls{0};
    /// The scheduling policy of the thread the callbacks run on.
    std::atomic<int> policy{-1};
};

/// Whether this process may give a thread real-time scheduling (tried on a
/// thread of its own).
bool realTimeAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}

int stallingInput(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags flags, void* userData) {
    auto* s = static_cast<Stalling*>(userData);
    s->inputOverflows += (flags & paInputOverflow) ? 1 : 0;
    s->otherFlags += (flags & ~paInputOverflow) ? 1 : 0;
    ++s->inputCalls;
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    s->policy = policy;
    if (s->stall.exchange(false)) {
        std::this_thread::sleep_for(s->length);
        s->stalled = true;
    }
    return paContinue;
}

int countingOutput(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags flags, void* userData) {
    auto* s = static_cast<Stalling*>(userData);
    s->outputUnderflows += (flags & paOutputUnderflow) ? 1 : 0;
    s->otherFlags += (flags & ~paOutputUnderflow) ? 1 : 0;
    std::fill(static_cast<float*>(output), static_cast<float*>(output) + 2 * frames, 0.0f);
    return paContinue;
}

} // namespace

// On the test's server, which runs without real-time scheduling, the process
// thread has real-time scheduling where the system allows it. A process
// callback held up for several periods misses the server's cycles meanwhile:
// the cycle after, the input stream's callback is told its input was lost (an
// overflow) and the output's that its period was not delivered (an
// underflow), and the frames missed, whole periods, are counted.
TEST(JackHost, CyclesTheClientMissedAreToldToItsStreamsAndCounted) {
    constexpr int kPeriod = 256; // 5.3 ms at 48 kHz: the 40 ms stall spans seven
    JackServer server;
    std::string why;
    if (!server.start(48000, kPeriod, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    const int system = findDevice("system", 2, 48000);
    ASSERT_GE(system, 0);
    Stalling s;
    PaStream* in = nullptr;
    PaStream* out = nullptr;
    ASSERT_EQ(jackhost::openStream(&in, system, true, 2, 48000, stallingInput, &s), paNoError);
    ASSERT_EQ(jackhost::openStream(&out, system, false, 2, 48000, countingOutput, &s), paNoError);
    ASSERT_EQ(jackhost::startStream(in), paNoError);
    ASSERT_EQ(jackhost::startStream(out), paNoError);
    ASSERT_TRUE(waitUntil([&] { return s.inputCalls.load() > 20; }));
    EXPECT_EQ(s.policy.load(), realTimeAllowed() ? SCHED_FIFO : SCHED_OTHER);
    const std::uint64_t missedBefore = jackhost::missedFrames();
    const int overflowsBefore = s.inputOverflows.load();
    const int underflowsBefore = s.outputUnderflows.load();
    s.stall = true;
    ASSERT_TRUE(waitUntil([&] { return s.stalled.load(); }));
    const long callsAfter = s.inputCalls.load();
    ASSERT_TRUE(waitUntil([&] { return s.inputCalls.load() > callsAfter + 4; }));
    const std::uint64_t missed = jackhost::missedFrames() - missedBefore;
    EXPECT_GE(s.inputOverflows.load() - overflowsBefore, 1);
    EXPECT_GE(s.outputUnderflows.load() - underflowsBefore, 1);
    // Whole periods, at least the stall's less the cycle it began in and the
    // one a late wake-up may still reach.
    EXPECT_EQ(missed % kPeriod, 0u) << missed;
    EXPECT_GE(missed, 4u * kPeriod) << missed;
    EXPECT_EQ(s.otherFlags.load(), 0);
    EXPECT_EQ(jackhost::stopStream(in), paNoError);
    EXPECT_EQ(jackhost::stopStream(out), paNoError);
    EXPECT_EQ(jackhost::closeStream(in), paNoError);
    EXPECT_EQ(jackhost::closeStream(out), paNoError);
    jackhost::end();
}

namespace {

/// Counts a stream's callbacks; an output writes `level`.
struct Calls {
    std::atomic<long> count{0};
    float level = 0.0f;
};

int countCalls(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* userData) {
    auto* c = static_cast<Calls*>(userData);
    ++c->count;
    if (output) {
        std::fill(static_cast<float*>(output), static_cast<float*>(output) + frames, c->level);
    }
    return paContinue;
}

/// Whether the callbacks of `c` go on: more than two in the next 200 ms.
bool stillCalled(Calls& c) {
    std::this_thread::sleep_for(50ms); // a cycle under way when asked may still run
    const long before = c.count.load();
    std::this_thread::sleep_for(200ms);
    return c.count.load() > before + 2;
}

} // namespace

// A stream given up on (its close never came, as when the layer abandons a
// stream whose call did not return) still holds its ports when a new stream
// opens on the same device channels: the new stream carries those ports from
// then on and the old one is called back no more, where a stream on other
// ports of the same channels (the other direction) runs on.
TEST(JackHost, AStreamGivenUpOnItsPortsStopsWhenANewStreamTakesThem) {
    START_JACK_SYSTEM(server, system);
    const struct {
        const char* what;
        bool oldInput;
        int oldChannels;
        bool newInput;
        int newChannels;
        bool oldStops;
    } cases[] = {
        {"input, the same two channels", true, 2, true, 2, true},
        {"output, its first channel only", false, 2, false, 1, true},
        {"output on the channels of an input", true, 2, false, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calls oldCalls;
        Calls newCalls;
        PaStream* old = nullptr;
        PaStream* fresh = nullptr;
        ASSERT_EQ(jackhost::openStream(&old, system, c.oldInput, c.oldChannels, 48000, countCalls,
                                       &oldCalls),
                  paNoError);
        ASSERT_EQ(jackhost::startStream(old), paNoError);
        ASSERT_TRUE(stillCalled(oldCalls));
        ASSERT_EQ(jackhost::openStream(&fresh, system, c.newInput, c.newChannels, 48000,
                                       countCalls, &newCalls),
                  paNoError);
        ASSERT_EQ(jackhost::startStream(fresh), paNoError);
        EXPECT_TRUE(stillCalled(newCalls));
        EXPECT_EQ(stillCalled(oldCalls), !c.oldStops);
        EXPECT_TRUE(jackhost::owns(old)) << "the given-up stream stays registered until it closes";
        EXPECT_EQ(jackhost::stopStream(fresh), paNoError);
        EXPECT_EQ(jackhost::closeStream(fresh), paNoError);
        EXPECT_EQ(jackhost::closeStream(old), paNoError);
    }
    jackhost::end();
}

namespace {

/// An input stream's callback that, once asked, stays inside its call for
/// kHeld (the process cycle with it).
struct Held {
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    std::atomic<long> calls{0};
};

constexpr auto kHeld = 200ms;

int holdingInput(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* userData) {
    auto* h = static_cast<Held*>(userData);
    ++h->calls;
    if (h->hold.exchange(false)) {
        h->inside = true;
        std::this_thread::sleep_for(kHeld);
        h->inside = false;
    }
    return paContinue;
}

} // namespace

// A stream stopped, closed, or closed with its client at the library's end
// while its callback is inside a cycle: the call returns only once the
// callback has left, so the caller may free what the callback uses (here
// the callback's data, freed at once; a callback still inside would write to
// it after it was freed, which the address sanitizer's build reports).
TEST(JackHost, AStreamStoppedOrClosedMidCycleWaitsForItsCallbackToLeave) {
    START_JACK_SYSTEM(server, system);
    const struct {
        const char* what;
        std::function<void(PaStream*)> call;
    } cases[] = {
        {"a stop", [](PaStream* s) { EXPECT_EQ(jackhost::stopStream(s), paNoError); }},
        {"a close", [](PaStream* s) { EXPECT_EQ(jackhost::closeStream(s), paNoError); }},
        {"the library's end", [](PaStream*) { jackhost::end(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* held = new Held;
        PaStream* stream = nullptr;
        ASSERT_EQ(jackhost::openStream(&stream, system, true, 2, 48000, holdingInput, held),
                  paNoError);
        ASSERT_EQ(jackhost::startStream(stream), paNoError);
        ASSERT_TRUE(waitUntil([&] { return held->calls.load() > 5; }));
        held->hold = true;
        ASSERT_TRUE(waitUntil([&] { return held->inside.load(); }));
        c.call(stream);
        EXPECT_FALSE(held->inside.load()) << "the call returned with the callback inside";
        const long calls = held->calls.load();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(held->calls.load(), calls) << "called back after it returned";
        delete held;
        // A callback wrongly left inside wakes now, into the freed data.
        std::this_thread::sleep_for(kHeld);
        if (jackhost::owns(stream)) {
            EXPECT_EQ(jackhost::closeStream(stream), paNoError);
        }
    }
    jackhost::end();
}

#endif
