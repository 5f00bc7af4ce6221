// Quick Adjust heard end to end: the processor itself (`lumivox --no-gui`)
// on a JACK server with the dummy driver, a settings file switching on the
// block a quick control steers, steady tones played in, and each control set
// over the web interface's value protocol on the running program, then set
// back. Each row's tone moves the way the control says while the control is
// raised, and returns when it returns:
// - "Deep bass synthesis" raises the synthesised 50 Hz fundamental of a
//   100 + 150 Hz pair (Duve Zozo on) by its own factor;
// - "Vero Raro" (bass harmonics) raises the saturated 40 Hz bass band the
//   bass boost puts in place of the incoming one (heard through its
//   Difference switch, the band alone);
// - the lows and highs band mixes raise the 50 Hz and 8 kHz tones against a
//   1 kHz tone through multiband compressor 1.
// Settings acting on the compressors' dynamics are heard the same way on
// 1 kHz bursts (see the second test).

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
#include "support/ToneMeasure.h"

namespace {

constexpr int kQuickDeepBass = 4583;      // PARAM_QUICK_BIYF
constexpr int kQuickBassHarmonics = 4595; // PARAM_QUICK_BB
constexpr int kQuickLowsMix = 4585;       // PARAM_QUICK_Bass_BandMix
constexpr int kQuickHighsMix = 4587;      // PARAM_QUICK_Highs_BandMix

/// A control, the value it is raised to, the tone that shows it and the
/// tone it is measured against (0: the tone alone).
struct Row {
    const char* name;
    int id;
    const char* raised;
    double hz, reference;
    double atLeastDb; ///< the least rise while raised
};

/// A settings file, the tones played in (each at `amplitude`) and the rows
/// run on one program.
struct Group {
    const char* settings;
    std::vector<double> tones;
    float amplitude;
    std::vector<Row> rows;
};

constexpr double kSettle = 14.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 5.0;    ///< from a change to its measurement
constexpr double kWindow = 1.5;  ///< each measurement's length

/// The level (dB) of `hz` over `reference` (or alone) in the window of
/// kWindow seconds ending `at` seconds into the recording.
double levelDb(const JackPeer& peer, double at, double hz, double reference) {
    return peerrun::toneLevelDb(peer, at, kWindow, hz, reference);
}

} // namespace
#endif

TEST(QuickAdjustProgramPeer, EachQuickControlMovesItsToneAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    const std::vector<Group> groups = {
        {"[Duve Zozo]\nEnabled=1\n",
         {100.0, 150.0},
         0.2f,
         {{"deep bass synthesis", kQuickDeepBass, "1.9", 50.0, 0.0, 3.0}}},
        {"[Bass Boost]\nEnabled=1\nDifference=1\n",
         {40.0},
         0.25f,
         {{"bass harmonics", kQuickBassHarmonics, "1.9", 40.0, 0.0, 3.0}}},
        {"[Multiband Compressor 3]\nEnabled=1\nRatio band 0=20\nRatio band 1=20\nRatio band 2=20\n"
         "Ratio band 3=20\nRatio band 4=20\n",
         {50.0, 1000.0, 8000.0},
         0.1f,
         {{"lows band mix", kQuickLowsMix, "1.4", 50.0, 1000.0, 1.0},
          {"highs band mix", kQuickHighsMix, "1.4", 8000.0, 1000.0, 0.5}}},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.settings);
        const double seconds = kSettle + 2.0 * kStep * static_cast<double>(g.rows.size()) + 1.0;
        peerrun::WebProgramRun run;
        std::string why;
        const std::vector<double> tones = g.tones;
        const float amplitude = g.amplitude;
        const auto source = [tones, amplitude](int, long t) {
            double v = 0.0;
            for (double hz : tones)
                v += std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0);
            return static_cast<float>(amplitude * v);
        };
        if (!run.start(g.settings, source, seconds, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        double t = kSettle;
        struct Measured {
            double before, raised, back;
        };
        for (const Row& r : g.rows) {
            run.at(t);
            const std::string reply = run.ask(r.id, r.raised);
            EXPECT_NE(reply.find("200 OK"), std::string::npos) << r.name;
            EXPECT_NE(reply.find(std::string("\"value\": \"") + r.raised), std::string::npos)
                << reply;
            run.at(t + kStep);
            EXPECT_NE(run.ask(r.id, "1").find("200 OK"), std::string::npos) << r.name;
            t += 2.0 * kStep;
        }
        run.at(seconds + 0.5);
        run.finish();
        t = kSettle;
        for (const Row& r : g.rows) {
            const Measured m{levelDb(run.peer, t, r.hz, r.reference),
                             levelDb(run.peer, t + kStep, r.hz, r.reference),
                             levelDb(run.peer, t + 2.0 * kStep, r.hz, r.reference)};
            std::printf("%s: %.0f Hz %s %.2f dB, raised to %s: %.2f dB, back: %.2f dB\n", r.name,
                        r.hz, r.reference > 0.0 ? "against the reference" : "at", m.before,
                        r.raised, m.raised, m.back);
            EXPECT_GT(m.raised, m.before + r.atLeastDb) << r.name;
            EXPECT_NEAR(m.back, m.before, 1.0) << r.name;
            t += 2.0 * kStep;
        }
    }
#endif
}

// Settings that act on the compressors' dynamics, heard the same way on
// 1 kHz bursts: each changed over the web interface on the running program
// and set back, read as how far the gain has come back after the bursts.
// - Quick Adjust's density through multiband compressor 1: denser, its
//   bands take more gain off the bursts, and the gain is still further down
//   0.15 to 0.45 s after them;
// - Exponential Release of the post-AGC compressor (second generation,
//   symmetrical RMS detection, the AGC before it off) runs the release
//   through its own cores: the gain comes back more slowly in the first
//   half second.
TEST(QuickAdjustProgramPeer, DynamicsSettingsChangeTheGainAfterBurstsAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    // A row: the setting, its changed and factory values and the least
    // change after the bursts in the direction the setting gives (dB; a
    // negative bound: at least that much lower).
    struct BurstRow {
        const char* name;
        int id;
        const char* changed;
        const char* back;
        double boundDb;
    };
    struct BurstGroup {
        const char* settings;
        std::vector<BurstRow> rows;
    };
    const std::vector<BurstGroup> groups = {
        {"[Multiband Compressor 3]\nEnabled=1\n",
         {{"quick density", 4582, "1.9", "1", -0.5}}}, // PARAM_QUICK_Density
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
         "[Post Agc Compressor]\nEnabled=1\nCompressor Type=New\n"
         "Relative threshold level=0.125\nRatio=20\nDetection type=Symmetrical RMS\n",
         {{"exponential release", 3720, "1", "0", -0.3}}}, // PARAM_Singleband1A_nonlinearRelease
    };
    constexpr double kRowStep = 7.0;
    for (const BurstGroup& g : groups) {
        SCOPED_TRACE(g.settings);
        const double seconds = kSettle + 2.0 * kRowStep * static_cast<double>(g.rows.size()) + 1.0;
        peerrun::WebProgramRun run;
        std::string why;
        if (!run.start(
                g.settings, [](int, long t) { return burstenv::burstSignal(1000.0, t); }, seconds, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        double t = kSettle;
        for (const BurstRow& r : g.rows) {
            run.at(t);
            const std::string reply = run.ask(r.id, r.changed);
            EXPECT_NE(reply.find(std::string("\"value\": \"") + r.changed), std::string::npos)
                << reply;
            run.at(t + kRowStep);
            run.ask(r.id, r.back);
            t += 2.0 * kRowStep;
        }
        run.at(seconds + 0.5);
        run.finish();
        t = kSettle;
        for (const BurstRow& r : g.rows) {
            const double before = burstenv::afterBurstDb(run.peer, t);
            const double changed = burstenv::afterBurstDb(run.peer, t + kRowStep);
            const double back = burstenv::afterBurstDb(run.peer, t + 2.0 * kRowStep);
            std::printf("%s: after the bursts %.2f dB, set to %s: %.2f dB, back: %.2f dB\n", r.name,
                        before, r.changed, changed, back);
            if (r.boundDb > 0.0)
                EXPECT_GT(changed - before, r.boundDb) << r.name;
            else
                EXPECT_LT(changed - before, r.boundDb) << r.name;
            EXPECT_NEAR(back, before, 0.25) << r.name;
            t += 2.0 * kRowStep;
        }
    }
#endif
}
