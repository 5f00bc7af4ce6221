// The equaliser as a settings file sets it up, heard through the processor
// itself (`lumivox --no-gui`) on a JACK server with its dummy driver: a
// 1 kHz tone comes out about 6 dB louder with the equaliser on and band 1 of
// its parametric settings at 1 kHz, +6 dB, than with the equaliser off.

#include "support/PeerSkip.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#endif

using namespace std::chrono_literals;

namespace {

#ifdef LUMIVOX_HAVE_JACK

/// The 1 kHz amplitude of the normal output over its last two seconds, the
/// settings file holding `section` under its equaliser section.
double toneOut(const std::string& section, std::string& why) {
    return toneThroughProgram("[Equalizer]\n" + section, 0.1f, 1000.0, why);
}

#endif

} // namespace

TEST(EqualizerProgramPeer, ASettingsFilesParametricBandRaisesTheToneBySixDecibels) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    const std::string band = "Use parametric equalizer=1\nParametric equalizer gain 1=6\n"
                             "Parametric equalizer frequency 1=1000\nParametric equalizer Q 1=2\n";
    const double off = toneOut("Enabled=0\n" + band, why);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = toneOut("Enabled=1\n" + band, why);
    ASSERT_GT(off, 0.0);
    ASSERT_GT(on, 0.0);
    const double db = 20.0 * std::log10(on / off);
    std::printf("1 kHz out: %.4f with the equaliser off, %.4f on: %+.2f dB\n", off, on, db);
    EXPECT_NEAR(db, 6.0, 1.0);
#endif
}
