// The legacy AGC's band count heard end to end: the processor itself
// (`lumivox --no-gui`) on a JACK server with the dummy driver, a settings
// file choosing the legacy AGC in one band, and the count changed over the
// web interface's value protocol on the running program, then set back (the
// shared settings runner). Bursts of a loud 3 kHz tone over a steady 100 Hz
// one pull the AGC down: in one band both tones go down alike. With the band
// links at their factory values the upper bands aim below the target (band 2
// at 65 %, band 3 at 33 %), so three bands take the loud bursts further down
// against the bass; with bands 2 and 3 aiming at the target their engines
// give the bursts back part of it, so they come out louder against the bass.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"

namespace {

/// A quarter second of a 3 kHz tone at -4.4 dBFS in every half second,
/// over a 100 Hz tone at -10.5 dBFS.
float burstsOverBass(int, long t) {
    const double x = static_cast<double>(t) / 44100.0;
    const bool on = (t / 11025) % 2 == 0;
    return static_cast<float>(0.3 * std::sin(2.0 * M_PI * 100.0 * x) +
                              (on ? 0.6 : 0.0) * std::sin(2.0 * M_PI * 3000.0 * x));
}

/// The bursts' tone over the bass (dB) over the 2 s before `at`.
double burstsOverBassDb(const JackPeer& peer, double at) {
    return peerrun::toneLevelDb(peer, at, 2.0, 3000.0, 100.0);
}

} // namespace
#endif

TEST(LegacyAgcBandsProgramPeer, TwoAndThreeBandsMoveTheBurstsAgainstTheBassAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const std::vector<peerrun::SettingGroup> groups = {
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nNumber of AGC bands=1\n",
         burstsOverBass,
         {{"legacy AGC in three bands, factory band links", PARAM_Dualband_UseTwoBands, "3", "1",
           burstsOverBassDb, -0.5, 0.3}}},
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nNumber of AGC bands=1\n"
         "Relative expected volume of highs=1\nRelative maximum volume of very highs=1\n",
         burstsOverBass,
         {{"legacy AGC in two bands aiming at the target", PARAM_Dualband_UseTwoBands, "2", "1",
           burstsOverBassDb, 0.2, 0.3},
          {"legacy AGC in three bands aiming at the target", PARAM_Dualband_UseTwoBands, "3", "1",
           burstsOverBassDb, 0.6, 0.3}}},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}
