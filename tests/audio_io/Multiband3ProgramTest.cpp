// The main multiband compressor as a settings file switches it on, heard
// through the processor itself (`lumivox --no-gui`) on a JACK server with its
// dummy driver: a loud 1 kHz tone comes out lower with the compressor on
// (its bands at 20:1) than with it off.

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
/// settings file holding `section` under its multiband.
double toneOut(const std::string& section, std::string& why) {
    return toneThroughProgram("[Multiband Compressor 3]\n" + section, 0.7f, 1000.0, why);
}

#endif

} // namespace

TEST(Multiband3ProgramPeer, ASettingsFileSwitchingTheMultibandOnLowersALoudTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    std::string bands;
    for (int b = 0; b < 5; ++b)
        bands += "Ratio band " + std::to_string(b) + "=20\n";
    const double off = toneOut("Enabled=0\n" + bands, why);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = toneOut("Enabled=1\n" + bands, why);
    ASSERT_GT(off, 0.0);
    ASSERT_GT(on, 0.0);
    const double db = 20.0 * std::log10(on / off);
    std::printf("1 kHz out: %.4f with the multiband off, %.4f on: %+.2f dB\n", off, on, db);
    EXPECT_LT(db, -1.0);
#endif
}
