// The microphone chain heard through the processor itself (`lumivox
// --no-gui`) on a JACK server with its dummy driver, as a settings file sets
// it up: input 2 switched on for the microphone console, on a device of its
// own (the test's JACK client), while the main input gets the server's
// silence. A tone into input 2 comes out of the main output while
// microphone 1 is on, 6 dB lower with microphone 1's level at half, and is
// gone with microphone 1 off.

#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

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

std::string settingsWith(bool microphoneOn, double level) {
    return std::string("[Soundcard - Input 2]\nEnabled=1\nInput 2 Mode=0\nUse secondary input for The RIVU=1\n"
                       "Device ID=lumivox-peer (JACK Audio Connection Kit)\n"
                       "[Microphone]\nUse channels=Stereo\nMic 1 enabled=") +
           (microphoneOn ? "1" : "0") + "\nMic 1 level=" + std::to_string(level) +
           "\nMic 2 enabled=0\n";
}

/// The 1 kHz amplitude of the main output's left channel over its last two
/// seconds (the output fades in over its first 10 s); negative without JACK.
double toneOut(bool microphoneOn, double level, std::string& why) {
    JackPeer peer;
    const auto tone = [&peer](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * kTone * t / peer.rate));
    };
    SettingsFileRunOptions options;
    options.peerAsDevice = true;
    // The recording starts once input 2 is open as well.
    options.opened.push_back("Sound card input opened: lumivox-peer");
    if (!recordWithSettings(settingsWith(microphoneOn, level), tone, 14.0, peer, why, options))
        return -1.0;
    // The median over 50 ms windows: a late period on a loaded machine
    // spoils a window, not the measurement.
    const double rate = peer.rate;
    return medianOverWindows(peer, 12 * peer.rate, [rate](const float* x, long n) {
        return testsupport::toneAmplitude(x, static_cast<int>(n), kTone, rate);
    });
}

} // namespace

TEST(MicrophoneProgramPeer, ATonePlayedIntoInputTwoComesOutAtMicrophoneOnesLevel) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double full = toneOut(true, 1.0, why);
    if (full < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double half = toneOut(true, 0.5, why);
    const double off = toneOut(false, 1.0, why);
    std::printf("1 kHz at the main output: %.5f at level 1, %.5f at level 0.5, %.7f with "
                "microphone 1 off\n",
                full, half, off);
    ASSERT_GT(full, 0.01) << "the tone on input 2 does not reach the main output";
    EXPECT_NEAR(20.0 * std::log10(half / full), 20.0 * std::log10(0.5), 0.5);
    EXPECT_LT(off, 1e-3 * full) << "microphone 1 off removes the tone";
}

#endif
