// The low level boost as a settings file switches it on, heard through the
// processor itself (`lumivox --no-gui`) on a JACK server with its dummy
// driver: a quiet tone comes out louder, by no more than the largest boost,
// a loud tone above the stop level keeps its level, and with the boost off
// the quiet tone keeps its level.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr double kHz = 1000.0;
constexpr double kMaxBoostDb = 12.0; // the factory largest boost, x4

/// The tone's settled gain through the program in dB; false without JACK.
bool boostGain(bool on, float amplitude, double& gainDb, std::string& why) {
    // A release of 500 ms: the boost is up within the run.
    const std::string settings = std::string("[Low Level Boost]\nEnabled=") + (on ? "1" : "0") +
                                 "\nRelease (time to rise 10 dB in ms)=500\n";
    const double out = toneThroughProgram(settings, amplitude, kHz, why, true);
    if (out < 0.0)
        return false;
    gainDb = 20.0 * std::log10(std::max(out, 1e-9) / amplitude);
    return true;
}

} // namespace

TEST(LowLevelBoostProgramPeer, AQuietToneComesUpAndALoudOneKeepsItsLevel) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    constexpr float kQuiet = 0.01f; // -40 dBFS, below the -30 dB stop level
    constexpr float kLoud = 0.5f;   // -6 dBFS
    std::string why;
    double quietOff = 0.0, quietOn = 0.0, loudOn = 0.0;
    if (!boostGain(false, kQuiet, quietOff, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(boostGain(true, kQuiet, quietOn, why)) << why;
    ASSERT_TRUE(boostGain(true, kLoud, loudOn, why)) << why;
    std::printf("-40 dBFS tone: boost off %+.2f dB, on %+.2f dB; -6 dBFS tone, on: %+.2f dB\n",
                quietOff, quietOn, loudOn);
    EXPECT_NEAR(quietOff, 0.0, 0.5);
    EXPECT_GT(quietOn, quietOff + 3.0);
    EXPECT_LT(quietOn, quietOff + kMaxBoostDb + 0.5);
    EXPECT_NEAR(loudOn, 0.0, 0.5);
}

#endif
