// The legacy AGC's bass AGC heard end to end: the processor itself
// (`lumivox --no-gui`) on a JACK server with the dummy driver, a settings
// file selecting the legacy AGC with its bass AGC on, and each bass AGC
// setting changed over the web interface's value protocol on the running
// program, then set back:
// - a steady 80 Hz tone above the target comes out higher against a steady
//   1 kHz tone above the band with a higher target, lower with a lower one
//   (the bass AGC only takes the band down);
// - the gain it takes off a loud 80 Hz tone comes back while the tone is
//   16 dB lower (every other two seconds); with a much slower upspeed it
//   stays down, and the steps come out larger.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kBass = 80.0;
constexpr double kAbove = 1000.0;

/// The legacy AGC with its bass AGC, whose speeds are raised from the page's
/// (which take minutes to settle) so that each row's stretch shows where
/// it settles.
const std::string kSettings = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\n"
                              "[Pre Compressor Bass]\nEnabled=1\nAttack speed=0.0005\n"
                              "Decay speed=0.01\n";

/// 80 Hz at -4 dBFS, above the bass AGC's target, and 1 kHz at -20 dBFS;
/// with `stepping` the 80 Hz tone is 16 dB lower in every second pair of
/// seconds.
std::function<float(int, long)> tones(bool stepping) {
    return [stepping](int, long t) {
        const double s = static_cast<double>(t) / kRate;
        const bool low = stepping && static_cast<long>(s / 2.0) % 2 == 1;
        const double bass = low ? 0.63 * 0.158 : 0.63;
        return static_cast<float>(bass * std::sin(2.0 * M_PI * kBass * s) +
                                  0.1 * std::sin(2.0 * M_PI * kAbove * s));
    };
}

/// The 80 Hz tone over the 1 kHz tone over the 3 s before `at` (dB).
double bassOverAbove(const JackPeer& peer, double at) {
    return peerrun::toneLevelDb(peer, at, 3.0, kBass, kAbove);
}

/// How far the 80 Hz tone's level moves over the 6 s before `at`: the
/// difference between its loudest and its softest quarter second (dB).
double bassSteps(const JackPeer& peer, double at) {
    double lo = 1e9, hi = -1e9;
    for (double end = at - 5.75; end <= at + 1e-9; end += 0.25) {
        const double db = peerrun::toneLevelDb(peer, end, 0.25, kBass, 0.0);
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    return hi - lo;
}

} // namespace

TEST(BassAgcProgramPeer, TheBassAgcsTargetAndSpeedMoveTheBassAndReturn) {
    peerrun::runSettingGroupsOrSkip(
        {{kSettings,
          tones(false),
          {{"bass AGC target 1.9x (from 1.2x)", PARAM_PreCompBass_MaxRelVolume, "1.9", "1.2",
            bassOverAbove, 1.0, 0.5},
           {"bass AGC target 0.6x (from 1.2x)", PARAM_PreCompBass_MaxRelVolume, "0.6", "1.2",
            bassOverAbove, -2.0, 0.5}},
          {},
          20.0,
          8.0},
         {kSettings,
          tones(true),
          {{"bass AGC upspeed 0.00001 (from 0.0005)", PARAM_PreCompBass_UpSpeed, "0.00001",
            "0.0005", bassSteps, 1.5, 1.0}},
          {},
          20.0,
          10.0}});
}

#else
TEST(BassAgcProgramPeer, TheBassAgcsTargetAndSpeedMoveTheBassAndReturn) {
    PEER_UNAVAILABLE("built without JACK");
}
#endif
