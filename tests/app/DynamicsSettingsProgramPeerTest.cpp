// The dynamics blocks' own settings heard end to end: the processor itself
// (`lumivox --no-gui`) on a JACK server with the dummy driver, a settings
// file switching the block on (the AGC before it off), a signal that shows
// what the setting does, and each setting changed over the web interface's
// value protocol on the running program, then set back. Each row's output
// moves the way the setting says while it is changed and returns when it
// returns.
// - The post-AGC analog compressor on a steady 1 kHz tone 12 dB over its
//   threshold: a maximum ratio above the ratio, reached at a smaller depth,
//   and feedback squared take more off the tone.
// - The same compressor on 1 kHz bursts (loud for the first quarter of every
//   second, 26 dB lower for the rest), read as the bursts' own level (the
//   attack shape's fix off lets more of a burst through) or as how far the
//   gain has come back 0.15 to 0.45 s after a burst (the release shape's fix
//   off, or more of the release past a slow release speed limit, brings it
//   further).
// - The wideband analog compressor on the same tone, and compressor 1's
//   band 4 (multiband compressor 1, second generation) on a steady 2 kHz
//   tone: a maximum ratio above the ratio, reached at a smaller depth, and
//   feedback squared take more off the tone.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "BurstEnvelope.h"
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"

namespace {

constexpr double kSettle = 14.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 7.0;    ///< from a change to its measurement

/// The post-AGC analog compressor on its own, threshold 18 dB under full
/// scale, with `more` of its section's keys.
std::string postAgc(const std::string& more) {
    return "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
           "[Post Agc Compressor]\nEnabled=1\nCompressor Type=New\n"
           "Relative threshold level=0.125\n" +
           more;
}

/// The wideband analog compressor on its own (the AGC before it off),
/// threshold 18 dB under full scale, with `more` of its section's keys.
std::string wideband(const std::string& more) {
    return "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
           "[Singleband Compressor 2]\nEnabled=1\nCompressor Type=New\n"
           "Threshold level=4096\n" +
           more;
}

/// A -6 dBFS tone of `hz` on every channel.
std::function<float(int, long)> toneOf(double hz) {
    return [hz](int, long t) {
        return 0.5f *
               static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0));
    };
}

float bursts(int, long t) {
    return burstenv::burstSignal(1000.0, t);
}

/// The 1 kHz tone's level over the 2 s before `at`.
double toneDb(const JackPeer& peer, double at) {
    return peerrun::toneLevelDb(peer, at, 2.0, 1000.0, 0.0);
}

/// The 2 kHz tone's level over the 2 s before `at`.
double tone2kDb(const JackPeer& peer, double at) {
    return peerrun::toneLevelDb(peer, at, 2.0, 2000.0, 0.0);
}

/// The bursts' own level: the output's mean RMS over their last 0.15 s,
/// the 4 s before `at` folded onto one second (dB).
double burstDb(const JackPeer& peer, double at) {
    const std::vector<double> env = burstenv::foldedEnvelope(peer, at, 4.0);
    double s = 0.0;
    for (int i = 10; i < 24; ++i)
        s += env[static_cast<std::size_t>(i)];
    return 20.0 * std::log10(std::max(s / 14.0, 1e-9));
}

peerrun::SettingRow row(const char* name, int id, const char* changed, const char* back,
                        peerrun::Measure measure, double boundDb) {
    return {name, id, changed, back, std::move(measure), boundDb, 0.25};
}

} // namespace

/// Runs the groups given, as a vector's braced list, each on a program of
/// its own (peerrun::runSettingGroups).
#define RUN_GROUPS(...)                                                                            \
    do {                                                                                           \
        if (testsupport::kThreadSanitizer)                                                         \
            GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";                     \
        std::string why;                                                                           \
        if (!peerrun::runSettingGroups(std::vector<peerrun::SettingGroup> __VA_ARGS__, why))       \
            PEER_UNAVAILABLE("JACK not available here: " + why);                                   \
    } while (false)
#else
#define RUN_GROUPS(...) PEER_UNAVAILABLE("built without JACK")
#endif

TEST(DynamicsSettingsProgramPeer, PostAgcAnalogCompressorSettingsMoveTheOutputAndReturn) {
    RUN_GROUPS({
        {postAgc("Ratio=2\n"),
         toneOf(1000.0),
         {row("maximum ratio 20 over ratio 2", PARAM_Singleband1A_ratio_max, "20", "1", toneDb,
              -3.0),
          row("feedback squared", PARAM_Singleband1A_feedback_pow2, "1", "0", toneDb, -0.1)},
         {},
         kSettle,
         kStep},
        {postAgc("Ratio=2\nRatio Max=20\n"),
         toneOf(1000.0),
         {row("maximum ratio at 2 dB", PARAM_Singleband1A_ratio_max_at, "2", "12", toneDb, -1.5)},
         {},
         kSettle,
         kStep},
        {postAgc("Ratio=20\n"),
         bursts,
         {row("attack shape fix off", PARAM_Singleband1A_attackResistance_AutoFix, "0", "1",
              burstDb, 0.3),
          row("release shape fix off", PARAM_Singleband1A_releaseResistance_AutoFix, "0", "1",
              burstenv::afterBurstDb, 0.15)},
         {{PARAM_Singleband1_downspeed, "200"}},
         kSettle,
         kStep},
        // The release exceed amount under a release speed limit slow
        // enough that it holds the gain: more of the release gets past it.
        {postAgc("Ratio=20\n"),
         bursts,
         {row("release exceed", PARAM_Singleband1A_releaseSpeedLetThrough, "1", "0",
              burstenv::afterBurstDb, 1.0)},
         {{PARAM_Singleband1A_releaseSpeedThreshold, "0.3"}},
         kSettle,
         kStep},
    });
}

TEST(DynamicsSettingsProgramPeer, WidebandAndMultibandAnalogSettingsMoveTheOutputAndReturn) {
    RUN_GROUPS({
        {wideband("Ratio=2\n"),
         toneOf(1000.0),
         {row("wideband maximum ratio 20 over ratio 2", PARAM_Singleband3_ratio_max, "20", "1",
              toneDb, -1.0),
          row("wideband feedback squared", PARAM_Singleband3_feedback_pow2, "1", "0", toneDb,
              -0.05)},
         {},
         kSettle,
         kStep},
        {wideband("Ratio=2\nRatio Max=20\n"),
         toneOf(1000.0),
         {row("wideband maximum ratio at 2 dB", PARAM_Singleband3_ratio_max_at, "2", "12", toneDb,
              -0.5)},
         {},
         kSettle,
         kStep},
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
         "[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n",
         toneOf(2000.0),
         {row("compressor 1 band 4 feedback squared", PARAM_Multiband4_feedback_pow2_band0 + 3, "1",
              "0", tone2kDb, -0.05)},
         {},
         kSettle,
         kStep},
    });
}
