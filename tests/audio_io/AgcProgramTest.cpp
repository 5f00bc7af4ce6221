// The current AGC as a settings file switches it on, heard through the
// processor itself (`lumivox --no-gui`) on a JACK server with its dummy
// driver. A loud 3 kHz tone and a quiet 80 Hz tone are played in together;
// the file sets the lowest target and a fast attack. With one band the AGC
// brings the loud tone down towards its target and the quiet one with it;
// with two bands (the bands page) the 3 kHz band comes down while the 80 Hz
// band keeps its level. The legacy AGC with its drive at +12 dB brings a
// quiet tone up towards its target and a loud one down to it.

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

constexpr double kLoudHz = 3000.0, kQuietHz = 80.0;
constexpr float kLoud = 0.9f, kQuiet = 0.05f; // -0.9 and -26 dBFS

struct Levels {
    double loud = 0.0, quiet = 0.0; ///< each tone's gain through the program, dB
};

/// One run with the current AGC on with `bands` bands; false without JACK.
bool agcGains(int bands, Levels& out, std::string& why) {
    const std::string settings = "[Pre Compressor]\nAGC Type=AGC 2\nEnabled=1\n"
                                 "Maximum volume - Band 1=5336\n"
                                 // The key is written with "%%", as the program saves it.
                                 "Attack (time to drop 86%% in ms)=100\nMax Attack Speed=49\n"
                                 "Number of AGC2 bands=" +
                                 std::to_string(bands) + "\n";
    JackPeer peer;
    const auto tones = [&peer](int, long t) {
        const double x = 2.0 * M_PI * static_cast<double>(t) / peer.rate;
        return static_cast<float>(kLoud * std::sin(kLoudHz * x) + kQuiet * std::sin(kQuietHz * x));
    };
    if (!recordWithSettings(settings, tones, 14.0, peer, why))
        return false;
    const auto gain = [&peer](double hz, float in) {
        return 20.0 * std::log10(std::max(medianToneAmplitudeAtEnd(peer, hz), 1e-9) / in);
    };
    out.loud = gain(kLoudHz, kLoud);
    out.quiet = gain(kQuietHz, kQuiet);
    return true;
}

} // namespace

TEST(AgcProgramPeer, TheCurrentAgcBringsALoudToneDownAndItsBandsSplitTheWork) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    Levels one, two;
    if (!agcGains(1, one, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(agcGains(2, two, why)) << why;
    std::printf("one band: 3 kHz %+.2f dB, 80 Hz %+.2f dB; two bands: 3 kHz %+.2f dB, 80 Hz "
                "%+.2f dB\n",
                one.loud, one.quiet, two.loud, two.quiet);
    // One band: the loud tone sets the gain of both.
    EXPECT_LT(one.loud, -3.0);
    EXPECT_NEAR(one.quiet, one.loud, 1.0);
    // Two bands: the loud band alone comes down.
    EXPECT_LT(two.loud, -3.0);
    EXPECT_GT(two.quiet, -1.5);
    EXPECT_GT(two.quiet, one.quiet + 3.0);
}


TEST(AgcProgramPeer, TheLegacyAgcBringsAQuietToneUpAndALoudOneDownTowardsItsTarget) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    // The factory target shows -12 dB; the drive lifts the programme +12 dB
    // in front of the engines, which never raise it further.
    const std::string settings = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nDrive=4\n";
    constexpr float kQuietTone = 0.0316f; // -30 dBFS peak
    constexpr float kLoudTone = 0.708f;   // -3 dBFS peak
    std::string why;
    const double quiet = toneThroughProgram(settings, kQuietTone, 1000.0, why);
    if (quiet < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double loud = toneThroughProgram(settings, kLoudTone, 1000.0, why);
    ASSERT_GE(loud, 0.0) << why;
    const double quietDb = 20.0 * std::log10(std::max(quiet, 1e-9) / kQuietTone);
    const double loudDb = 20.0 * std::log10(std::max(loud, 1e-9) / kLoudTone);
    std::printf("legacy AGC, drive +12 dB: -30 dBFS tone %+.2f dB, -3 dBFS tone %+.2f dB\n", quietDb,
                loudDb);
    EXPECT_GT(quietDb, 9.0);  // up towards the target
    EXPECT_LT(quietDb, 12.5); // never past the drive
    EXPECT_LT(loudDb, -4.0);  // down to about -12 dB (RMS)
}

#endif
