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

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

} // namespace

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

#endif
