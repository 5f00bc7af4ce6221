// The microphone chain heard through the processor itself (`lumivox
// --no-gui`) on a JACK server with its dummy driver, as a settings file sets
// it up: input 2 switched on for the microphone console, on a device of its
// own (the test's JACK client), while the main input gets the server's
// silence. A tone into input 2 comes out of the main output while
// microphone 1 is on, 6 dB lower with microphone 1's level at half, and is
// gone with microphone 1 off; the channel use decides which output channels
// carry a microphone on one input channel, and the wideband compressor's
// limiter from the file holds the tone down.

#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"

namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr double kTone = 1000.0;
constexpr float kToneAmplitude = 0.25f;

/// One run's microphone console, as its settings file gives it.
struct Console {
    const char* channels = "Stereo"; ///< "Use channels"
    bool microphoneOn = true;        ///< microphone 1 (microphone 2 stays off)
    double level = 1.0;              ///< microphone 1's level
    bool leftPortOnly = false;       ///< the tone on input 2's left port only (a mono microphone)
    std::string more = {};           ///< further lines of the file
    bool peerJoinsLate = false;      ///< input 2's device appears once the program runs
};

std::string settingsOf(const Console& c) {
    return std::string("[Soundcard - Input 2]\nEnabled=1\nInput 2 Mode=0\nUse secondary input for The RIVU=1\n"
                       "Device ID=lumivox-peer (JACK Audio Connection Kit)\n"
                       "[Microphone]\nUse channels=") +
           c.channels + "\nMic 1 enabled=" + (c.microphoneOn ? "1" : "0") +
           "\nMic 1 level=" + std::to_string(c.level) + "\nMic 2 enabled=0\n" + c.more;
}

/// The 1 kHz amplitude of the main output's two channels over their last two
/// seconds (the output fades in over its first 10 s); negative without JACK.
struct Heard {
    double left = -1.0;
    double right = -1.0;
};

Heard toneOut(const Console& console, std::string& why,
              std::chrono::milliseconds* openedTook = nullptr) {
    JackPeer peer;
    const auto tone = [&peer, &console](int channel, long t) {
        if (console.leftPortOnly && channel != 0)
            return 0.0f;
        return kToneAmplitude * static_cast<float>(std::sin(2.0 * M_PI * kTone * t / peer.rate));
    };
    SettingsFileRunOptions options;
    options.peerAsDevice = true;
    options.peerJoinsLate = console.peerJoinsLate;
    // The recording starts once input 2 is open as well: a device that
    // appears on the server is taken within a few seconds (the layer looks
    // at the devices every second), however the program runs.
    options.opened.push_back("Sound card input opened: lumivox-peer");
    if (console.peerJoinsLate)
        options.openedLimit = std::chrono::seconds(15);
    options.openedTook = openedTook;
    if (!recordWithSettings(settingsOf(console), tone, 14.0, peer, why, options))
        return {};
    // The median over 50 ms windows: a late period on a loaded machine
    // spoils a window, not the measurement.
    const double rate = peer.rate;
    const auto amplitude = [rate](const float* x, long n) {
        return testsupport::toneAmplitude(x, static_cast<int>(n), kTone, rate);
    };
    const long from = 12 * peer.rate;
    return {medianOverWindows(peer, from, amplitude, 0, 0),
            medianOverWindows(peer, from, amplitude, 0, 1)};
}

double decibels(double a, double b) {
    return 20.0 * std::log10(a / b);
}

} // namespace

TEST(MicrophoneProgramPeer, ATonePlayedIntoInputTwoComesOutAtMicrophoneOnesLevel) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const Heard full = toneOut({}, why);
    if (full.left < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Heard half = toneOut({.level = 0.5}, why);
    const Heard off = toneOut({.microphoneOn = false}, why);
    std::printf("1 kHz at the main output: %.5f at level 1 (right %.7f), %.5f at level 0.5, "
                "%.7f with microphone 1 off\n",
                full.left, full.right, half.left, off.left);
    ASSERT_GT(full.left, 0.01) << "the tone on input 2 does not reach the main output";
    EXPECT_NEAR(decibels(half.left, full.left), decibels(0.5, 1.0), 0.5);
    EXPECT_LT(off.left, 1e-3 * full.left) << "microphone 1 off removes the tone";
    // "Stereo": each output channel takes its own input channel with its
    // own microphone's switch and level; the right one is microphone 2's.
    EXPECT_LT(full.right, 1e-3 * full.left) << "microphone 2 is off";
}

// A mono microphone on input 2's left port: "Mono (left + right)" at the
// centre balance and "Left channel only" put it on both output channels at
// its full level (tone x level x the console's injection level 2), where
// "Stereo" gives it to the left only.
TEST(MicrophoneProgramPeer, AMonoMicrophoneIsHeardOnBothSidesWhereTheChannelUseSaysSo) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const Heard mono = toneOut({.channels = "Mono", .leftPortOnly = true}, why);
    if (mono.left < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Heard left = toneOut({.channels = "Left", .leftPortOnly = true}, why);
    const Heard stereo = toneOut({.leftPortOnly = true}, why);
    std::printf("a mono microphone at the main output (left, right): Mono %.5f %.5f, Left %.5f "
                "%.5f, Stereo %.5f %.7f\n",
                mono.left, mono.right, left.left, left.right, stereo.left, stereo.right);
    const double expected = kToneAmplitude * 1.0 * 2.0;
    for (const auto& [name, heard] : {std::pair{"Mono", mono}, std::pair{"Left", left}}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(decibels(heard.left, expected), 0.0, 0.5);
        EXPECT_NEAR(decibels(heard.right, expected), 0.0, 0.5);
    }
    EXPECT_NEAR(decibels(stereo.left, expected), 0.0, 0.5);
    EXPECT_LT(stereo.right, 1e-3 * stereo.left);
}

// Input 2's device joins the server only after the program opened its
// output (a console switched on later, or a client the server listed late on
// a loaded machine): the settings name it, so the program takes it within
// two seconds of its ports appearing, without a window or a web page looking
// at the devices.
TEST(MicrophoneProgramPeer, AnInputDeviceThatAppearsAfterTheStartIsTaken) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    std::chrono::milliseconds took{};
    const Heard late = toneOut({.peerJoinsLate = true}, why, &took);
    if (late.left < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    std::printf("input 2's device taken %lld ms after its ports appeared\n",
                static_cast<long long>(took.count()));
    // The layer looks again as soon as the server tells of the ports: a look
    // that waits for the periodic second, or for a poll slower still on a
    // loaded machine, shows here.
    EXPECT_LT(took.count(), 2000) << "input 2's device was taken late";
    EXPECT_NEAR(decibels(late.left, kToneAmplitude * 2.0), 0.0, 0.5)
        << "the tone on input 2's late device reaches the main output";
}

// The microphone chain's wideband compressor on, as the file sets it: its
// limiter level from the file (5000 on the +-32768 scale, below the tone's
// peak of 8192) holds the tone down, where at a level far above the peak the
// same compressor lets the tone through.
TEST(MicrophoneProgramPeer, TheWidebandCompressorsLimiterFromTheFileHoldsTheToneDown) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    const std::string compressor = "[Microphone - Singleband Compressor]\nEnabled=1\nLimit level=";
    std::string why;
    const Heard open = toneOut({.more = compressor + "200000\n"}, why);
    if (open.left < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Heard limited = toneOut({.more = compressor + "5000\n"}, why);
    std::printf("1 kHz through the microphone's wideband compressor: %.5f with its limiter off, "
                "%.5f with it at 5000 (-16.3 dB)\n",
                open.left, limited.left);
    ASSERT_GT(open.left, 0.01);
    EXPECT_LT(decibels(limited.left, open.left), -3.0);
}

#endif
