// The multiband compressors' and the bass equaliser's settings heard end to
// end: the processor itself (`lumivox --no-gui`) on a JACK server with the
// dummy driver, a settings file switching the block on, a signal that shows
// what the block does, and each setting changed over the web interface's
// value protocol on the running program, then set back. Each row's output
// moves the way the setting says while it is changed and returns when it
// returns.
// - The compressors' rows play bursts of a tone in one band (loud for the
//   first quarter of every second, 26 dB lower for the rest) and read how
//   far the gain has come back 0.15 to 0.45 s after each burst: a faster
//   release or a lighter compression brings it back further, a slower one
//   or a heavier compression less far.
// - The bass equaliser's rows play a steady bass tone with a mid tone and
//   read the bass tone's level against the mid one: the band's strength and
//   limits move it, a monitored band leaves only that band to be heard.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "BurstEnvelope.h"
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kSettle = 14.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 7.0;    ///< from a change to its measurement

/// What a row reads from the recording (dB), over the seconds before `at`.
enum class Reading {
    AfterBursts, ///< the level after the bursts against the bursts' own
    BassTone,    ///< the bass tone against the mid tone
};

/// A setting, its changed and factory values (as the page shows them) and
/// the least change of the reading in the direction the setting gives (a
/// negative bound: at least that much lower).
struct Row {
    const char* name;
    int id;
    const char* changed;
    const char* back;
    double boundDb;
};

struct Group {
    const char* settings;
    Reading reading;
    double hz; ///< the bursts' tone, or the bass tone under a 1 kHz tone
    std::vector<Row> rows;
    double bassAmplitude = 0.3; ///< the bass tone's (the 1 kHz tone's is 0.05)
};

double reading(const Group& g, const JackPeer& peer, double at) {
    return g.reading == Reading::AfterBursts ? burstenv::afterBurstDb(peer, at)
                                              : peerrun::toneLevelDb(peer, at, 2.0, g.hz, 1000.0);
}

float bassAndMid(double hz, double amplitude, long t) {
    const double x = static_cast<double>(t) / 44100.0;
    return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * x) +
                              0.05 * std::sin(2.0 * M_PI * 1000.0 * x));
}

// The bands of the bursts: compressor 1's five bands have their centres at
// 60, 150, 500, 2,000 and 10,000 Hz, compressor 2's seven at 40, 130, 330,
// 860, 2,240, 5,800 and 15,000 Hz.
constexpr int kBand1 = 3; ///< compressor 1's band of 2 kHz
constexpr int kBand2 = 3; ///< compressor 2's band of 860 Hz

/// The value text a reply of the web interface shows (empty when none).
std::string shownValue(const std::string& reply) {
    const std::string key = "\"value\": \"";
    const std::size_t at = reply.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size();
    return reply.substr(from, reply.find('"', from) - from);
}

/// Runs group `g` on one program: each row changed at its turn and set
/// back, then every row's reading before, while changed and after.
void runGroup(const Group& g) {
    SCOPED_TRACE(g.settings);
    const double seconds = kSettle + 2.0 * kStep * static_cast<double>(g.rows.size()) + 1.0;
    peerrun::WebProgramRun run;
    std::string why;
    const double hz = g.hz;
    const double bass = g.bassAmplitude;
    const bool bursts = g.reading == Reading::AfterBursts;
    if (!run.start(
            g.settings,
            [hz, bass, bursts](int, long t) {
                return bursts ? burstenv::burstSignal(hz, t) : bassAndMid(hz, bass, t);
            },
            seconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    double t = kSettle;
    std::vector<std::string> shown;
    for (const Row& r : g.rows) {
        run.at(t);
        const std::string reply = run.ask(r.id, r.changed);
        EXPECT_NE(reply.find("200 OK"), std::string::npos) << r.name;
        shown.push_back(shownValue(reply));
        run.at(t + kStep);
        EXPECT_NE(run.ask(r.id, r.back).find("200 OK"), std::string::npos) << r.name;
        t += 2.0 * kStep;
    }
    run.at(seconds + 0.5);
    run.finish();
    t = kSettle;
    for (std::size_t k = 0; k < g.rows.size(); ++k) {
        const Row& r = g.rows[k];
        const double before = reading(g, run.peer, t);
        const double changed = reading(g, run.peer, t + kStep);
        const double back = reading(g, run.peer, t + 2.0 * kStep);
        std::printf("%s: %.2f dB, set to %s (shown \"%s\"): %.2f dB (%+.2f), back: %.2f dB\n",
                    r.name, before, r.changed, shown[k].c_str(), changed, changed - before, back);
        if (r.boundDb > 0.0)
            EXPECT_GT(changed - before, r.boundDb) << r.name;
        else
            EXPECT_LT(changed - before, r.boundDb) << r.name;
        EXPECT_NEAR(back, before, 0.3) << r.name;
        t += 2.0 * kStep;
    }
}

} // namespace
#endif

// One program per test, each within the run time a test may take.
#ifdef LUMIVOX_HAVE_JACK
#define RUN_GROUP(...)                                                                             \
    do {                                                                                           \
        if (testsupport::kThreadSanitizer)                                                         \
            GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";                      \
        runGroup(Group __VA_ARGS__);                                                               \
    } while (false)
#else
#define RUN_GROUP(...) PEER_UNAVAILABLE("built without JACK")
#endif

// Compressor 1's time factors and band density on 2 kHz bursts (its fourth
// band): a lower total multiplier, or a higher attack or release multiplier,
// makes the band's times longer; a denser band takes more off the bursts.
TEST(MultibandSettingsProgramPeer, Compressor1TimeFactorsMoveTheGainAfterBurstsAndReturn) {
    RUN_GROUP({"[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n",
               Reading::AfterBursts,
               2000.0,
               {{"compressor 1 total multiplier", PARAM_Multiband3_TotalMultiplier, "0.25", "1",
                 -0.3},
                {"compressor 1 release multiplier", PARAM_Multiband3_ReleaseMultiplier, "4", "1",
                 -0.15},
                {"compressor 1 attack multiplier", PARAM_Multiband3_AttackMultiplier, "4", "1",
                 -0.15},
                {"compressor 1 band density", PARAM_Multiband4_DensityDrive_band0 + kBand1, "1.9",
                 "1", 0.3}}});
}

// Compressor 1's band settings on the same bursts: a release hold, a window
// and a dynamic speed adjustment each keep the gain further down after them
// (the adjustment by about 0.11 dB with the band slopes set per octave of band
// spacing, as the multiband runs by default).
TEST(MultibandSettingsProgramPeer, Compressor1BandSettingsMoveTheGainAfterBurstsAndReturn) {
    RUN_GROUP({"[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n",
               Reading::AfterBursts,
               2000.0,
               {{"compressor 1 band release hold", PARAM_Multiband4_release_hold_band0 + kBand1,
                 "1000", "0", -0.4},
                {"compressor 1 band window", PARAM_Multiband4_window_band0 + kBand1, "5", "0",
                 -0.45},
                {"compressor 1 band dynamic adjustment",
                 PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0 + kBand1, "4",
                 "1", -0.08}}});
}

// Compressor 2 on 860 Hz bursts (its fourth band, made to compress them).
TEST(MultibandSettingsProgramPeer, Compressor2SettingsMoveTheGainAfterBurstsAndReturn) {
    RUN_GROUP({"[Multiband Compressor 5]\nEnabled=1\nThreshold level band 4=3300\nRatio band 4=10\n",
               Reading::AfterBursts,
               860.0,
               {{"compressor 2 attack multiplier", PARAM_Multiband5_AttackMultiplier, "4", "1",
                 -0.15},
                {"compressor 2 band density", PARAM_Multiband5_DensityDrive_band0 + kBand2, "1.9",
                 "1", 0.45},
                {"compressor 2 band release hold", PARAM_Multiband5_release_hold_band0 + kBand2,
                 "1000", "0", -0.5},
                {"compressor 2 band window", PARAM_Multiband5_window_band0 + kBand2, "5", "0",
                 -0.7}}});
}

// The bass equaliser on a 60 Hz tone (its first band) under a 1 kHz tone,
// adjusting within its shortest time: a loud bass tone is cut, further with
// a deeper maximum cut, not at all without strength, and a shallower slope
// towards the next band lets the band keep more of it; with the third band
// monitored the bass tone is all but gone (flat band tops off, their
// factory setting on: the slope then shapes the band split as it is set) ...
TEST(MultibandSettingsProgramPeer, BassEqualiserSettingsMoveALoudBassToneAndReturn) {
    RUN_GROUP({"[Spectrum Bass Correction]\nEnabled=1\nAdjust time=500\nFlat band tops=0\n",
               Reading::BassTone,
               60.0,
               {{"bass equaliser band 1 max cut", PARAM_NCME_BASS_minimum_level_band0, "-11",
                 "-1.5", -0.15},
                {"bass equaliser band 1 effect strength", PARAM_NCME_BASS_effect_strength_band0,
                 "0", "0.5", 0.5},
                {"bass equaliser band 3 monitor", PARAM_NCME_BASS_monitor_band0 + 2, "1", "0",
                 -20.0},
                {"bass equaliser band 1 right slope", PARAM_NCME_BASS_steepness_right_band0, "3",
                 "12", 0.1}},
               0.3});
}

// ... and a quiet one is raised, less with a lower maximum boost and not at
// all without strength.
TEST(MultibandSettingsProgramPeer, BassEqualiserSettingsMoveAQuietBassToneAndReturn) {
    RUN_GROUP({"[Spectrum Bass Correction]\nEnabled=1\nAdjust time=500\n",
               Reading::BassTone,
               60.0,
               {{"bass equaliser band 1 max boost", PARAM_NCME_BASS_maximum_level_band0, "1", "8",
                 -0.5},
                {"bass equaliser band 1 effect strength", PARAM_NCME_BASS_effect_strength_band0,
                 "0", "0.5", -0.8}},
               0.01});
}

// Each compressor driven hard in its fourth band, the AGC before it off
// (2 kHz and 860 Hz bursts; the shared runner): a longer RMS window holds
// the gain further down after the bursts; compressor 2's detection switched
// from peak to symmetrical RMS reads the bursts lower, takes less off them
// and the output between them stands higher against them; and its longer
// times (a lower total multiplier, a higher release multiplier, a dynamic
// speed adjustment) hold the gain further down, as compressor 1's do.
TEST(MultibandSettingsProgramPeer, TheDrivenBandsSettingsMoveTheGainAfterBurstsAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const std::string agcOff = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n";
    const auto row = [](const char* name, int id, const char* changed, const char* back,
                        double boundDb) {
        return peerrun::SettingRow{name, id, changed, back, burstenv::afterBurstDb, boundDb, 0.25};
    };
    const auto bursts = [](double hz) {
        return [hz](int, long t) { return burstenv::burstSignal(hz, t); };
    };
    const std::vector<peerrun::SettingGroup> groups = {
        {agcOff + burstenv::drivenBand("[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n"),
         bursts(2000.0),
         {row("compressor 1 band 4 RMS size", PARAM_Multiband3_rms_size_band0 + kBand1, "40", "0",
              -0.5)},
         {},
         kSettle,
         kStep},
        {agcOff + burstenv::drivenBand("[Multiband Compressor 5]\nEnabled=1\n"),
         bursts(860.0),
         {row("compressor 2 band 4 RMS size", PARAM_Multiband5_rms_size_band0 + kBand2, "40", "0",
              -0.5),
          row("compressor 2 band 4 detection type", PARAM_Multiband5_DetectionType_band0 + kBand2,
              "Symmetrical%20RMS", "Peak", 0.8),
          row("compressor 2 total multiplier", PARAM_Multiband5_TotalMultiplier, "0.25", "1", -0.5),
          row("compressor 2 release multiplier", PARAM_Multiband5_ReleaseMultiplier, "4", "1",
              -0.5),
          row("compressor 2 band 4 dynamic adjustment",
              PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_band0 + kBand2, "4", "1",
              -0.3)},
         {},
         kSettle,
         kStep},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}
