// The old ten-band multiband compressor as a settings file switches it on
// (compressor 1 off), heard through the processor itself (`lumivox
// --no-gui`) on a JACK server with its dummy driver: a loud 1 kHz tone comes
// out lower with the old compressor on, at its factory band layout, than
// with it off.

#include "support/PeerSkip.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#endif

TEST(OldMultibandProgramPeer, ASettingsFileSwitchingTheOldCompressorOnLowersALoudTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    auto toneOut = [&](bool on) {
        return toneThroughProgram(std::string("[Multiband Compressor 3]\nEnabled=0\n"
                                              "[Multiband Compressor]\nEnabled=") +
                                      (on ? "1\n" : "0\n"),
                                  0.7f, 1000.0, why);
    };
    const double off = toneOut(false);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = toneOut(true);
    ASSERT_GT(off, 0.0);
    ASSERT_GT(on, 0.0);
    const double db = 20.0 * std::log10(on / off);
    std::printf("1 kHz out: %.4f with the old multiband off, %.4f on: %+.2f dB\n", off, on, db);
    EXPECT_LT(db, -3.0);
#endif
}
