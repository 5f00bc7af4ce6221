// Settings of the current AGC, the instance's output and its rate heard end
// to end: the processor itself (`lumivox --no-gui`) on a JACK server with
// the dummy driver, a settings file switching on the block a setting acts
// on, a signal that shows it played in, and each setting changed over the
// web interface's value protocol on the running program, then set back.
// Each row's measure moves the way the setting says while it is changed and
// returns when the setting returns.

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
#include "ProgramPeerRun.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kSettle = 14.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 8.0;    ///< from a change to its measurement
constexpr double kWindow = 2.0;  ///< each measurement's length

double sine(double hz, long t) { return std::sin(2.0 * M_PI * hz * static_cast<double>(t) / kRate); }

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-9)); }

/// The amplitude of `hz` on `channel` over the kWindow seconds ending `at`.
double amplitude(const JackPeer& peer, double at, double hz, int channel = 0) {
    const long n = static_cast<long>(kWindow * peer.rate);
    const long from = static_cast<long>(at * peer.rate) - n;
    return testsupport::toneAmplitude(peer.capture[channel].data() + from, static_cast<int>(n), hz,
                                      peer.rate);
}

/// What a row measures on the recording over the window ending `at` (dB).
using Measure = std::function<double(const JackPeer&, double)>;

/// The level of `hz` (dB re full scale).
Measure levelOf(double hz) {
    return [hz](const JackPeer& peer, double at) { return db(amplitude(peer, at, hz)); };
}

/// The level of `hz` against `reference` on channel 0 (dB).
Measure relativeLevelOf(double hz, double reference) {
    return [hz, reference](const JackPeer& peer, double at) {
        return db(amplitude(peer, at, hz)) - db(amplitude(peer, at, reference));
    };
}

/// The right channel's level of `hz` against the left's (dB).
Measure rightOverLeft(double hz) {
    return [hz](const JackPeer& peer, double at) {
        return db(amplitude(peer, at, hz, 1)) - db(amplitude(peer, at, hz, 0));
    };
}

/// A setting, the value it is changed to and the one it returns to, the
/// least change of the measure while changed (a negative bound: at least
/// that much lower) and how near the measure must come back.
struct Row {
    const char* name;
    int id;
    const char* changed;
    const char* back;
    Measure measure;
    double boundDb;
    double returnDb;
};

/// A settings file, the signal played in and the rows run on one program.
struct Group {
    const char* settings;
    std::function<float(int, long)> source;
    std::vector<Row> rows;
    /// Settings the files do not keep, set over the web before the signal
    /// settles: (id, value).
    std::vector<std::pair<int, const char*>> prelude = {};
    double settle = kSettle;
};

void runGroups(const std::vector<Group>& groups) {
    for (const Group& g : groups) {
        SCOPED_TRACE(g.settings);
        const double seconds = g.settle + 2.0 * kStep * static_cast<double>(g.rows.size()) + 1.0;
        peerrun::WebProgramRun run;
        std::string why;
        if (!run.start(g.settings, g.source, seconds, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        for (const auto& [id, value] : g.prelude) {
            const std::string reply = run.ask(id, value);
            EXPECT_NE(reply.find("200 OK"), std::string::npos) << id;
        }
        double t = g.settle;
        for (const Row& r : g.rows) {
            run.at(t);
            const std::string reply = run.ask(r.id, r.changed);
            EXPECT_NE(reply.find("200 OK"), std::string::npos) << r.name << ": " << reply;
            run.at(t + kStep);
            EXPECT_NE(run.ask(r.id, r.back).find("200 OK"), std::string::npos) << r.name;
            t += 2.0 * kStep;
        }
        run.at(seconds + 0.5);
        run.finish();
        t = g.settle;
        for (const Row& r : g.rows) {
            const double before = r.measure(run.peer, t);
            const double changed = r.measure(run.peer, t + kStep);
            const double back = r.measure(run.peer, t + 2.0 * kStep);
            std::printf("%s: %.2f dB, set to %s: %.2f dB, back to %s: %.2f dB\n", r.name, before,
                        r.changed, changed, r.back, back);
            if (r.boundDb > 0.0)
                EXPECT_GT(changed - before, r.boundDb) << r.name;
            else
                EXPECT_LT(changed - before, r.boundDb) << r.name;
            EXPECT_NEAR(back, before, r.returnDb) << r.name;
            t += 2.0 * kStep;
        }
    }
}

} // namespace
#endif

TEST(OutputSignalProgramPeer, EachSettingMovesItsSignalAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    const std::vector<Group> groups = {
        // The current AGC (AGC 2, driven 8 dB into its threshold) on a loud
        // left and a quieter, inverted right channel: matrix mode compresses
        // mid and side; off, it compresses left and right apart, and the
        // quieter right channel comes nearer to the left.
        {"",
         [](int c, long t) { return (c == 0 ? 0.5f : -0.125f) * static_cast<float>(sine(1000.0, t)); },
         {{"AGC matrix mode off: right over left", 6584, "0", "1", rightOverLeft(1000.0), 1.5, 0.5}},
         {{4952, "AGC%202"}, {25, "1"}, {4120, "8"}},
         20.0},
        // The normal output's signal: the input as it arrives plays the tone
        // at its own level, the processed signal (an equaliser band of
        // +6 dB at 1 kHz) 6 dB above it.
        {"[Equalizer]\nEnabled=1\nUse parametric equalizer=1\nParametric equalizer gain 1=6\n"
         "Parametric equalizer frequency 1=1000\nParametric equalizer Q 1=2\n",
         [](int, long t) { return 0.05f * static_cast<float>(sine(1000.0, t)); },
         {{"signal selection: unprocessed input", 523, "Unprocessed%20input", "Streaming",
           levelOf(1000.0), -4.0, 0.5}}},
        // Ignore high frequencies, its band a fixed 16 kHz: the chain runs at
        // the lowest rate that carries the band, and a 17 kHz tone is gone.
        {"Ignore high frequencies above=16000\n",
         [](int, long t) {
             return static_cast<float>(0.1 * sine(1000.0, t) + 0.1 * sine(17000.0, t));
         },
         {{"ignore high frequencies", 3826, "1", "0", relativeLevelOf(17000.0, 1000.0), -10.0, 1.0}},
         {{3949, "0"}}},
    };
    runGroups(groups);
#endif
}
