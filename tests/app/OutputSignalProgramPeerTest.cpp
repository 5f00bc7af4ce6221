// Settings of the current AGC, the low level boost, the instance's output
// and its rate heard end to end: the processor itself (`lumivox --no-gui`) on a JACK server with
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
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kWindow = 2.0; ///< each measurement's length

double sine(double hz, long t) { return std::sin(2.0 * M_PI * hz * static_cast<double>(t) / kRate); }

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-9)); }

/// The amplitude of `hz` on `channel` over the kWindow seconds ending `at`.
double amplitude(const JackPeer& peer, double at, double hz, int channel = 0) {
    const long n = static_cast<long>(kWindow * peer.rate);
    const long from = static_cast<long>(at * peer.rate) - n;
    return testsupport::toneAmplitude(peer.capture[channel].data() + from, static_cast<int>(n), hz,
                                      peer.rate);
}

using peerrun::Measure;
using peerrun::SettingGroup;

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

/// How far the output follows a tone that steps between two levels every
/// half of `period` seconds: the level of the loud half's last quarter over
/// that of the quiet half's (dB), over the period ending `at`.
Measure stepFollowing(double period) {
    return [period](const JackPeer& peer, double at) {
        const long p = static_cast<long>(period * peer.rate);
        const long start = static_cast<long>(at * peer.rate) - 2 * p;
        const std::vector<float>& c = peer.capture[0];
        const auto energy = [&c](long from, long length) {
            double s = 0.0;
            for (long i = from; i < from + length; ++i)
                s += static_cast<double>(c[static_cast<std::size_t>(i)]) * c[static_cast<std::size_t>(i)];
            return s;
        };
        // The steps' phase: where the loudest half period starts.
        long lag = 0;
        double best = -1.0;
        for (long l = 0; l < p; l += p / 100)
            if (const double e = energy(start + l, p / 2); e > best) {
                best = e;
                lag = l;
            }
        const long q = p / 8;
        const double loud = energy(start + lag + p / 2 - q, q);
        const double quiet = energy(start + lag + p - q, q);
        return 10.0 * std::log10(std::max(loud, 1e-12) / std::max(quiet, 1e-12));
    };
}

/// A 1 kHz tone at `amplitude` for 4 s, then at half of it for 4 s.
std::function<float(int, long)> steppedTone(float amplitude) {
    return [amplitude](int, long t) {
        const float a = (t / (4 * 44100)) % 2 == 0 ? amplitude : 0.5f * amplitude;
        return a * static_cast<float>(sine(1000.0, t));
    };
}

/// The groups, each run on a program of its own.
std::vector<SettingGroup> settingGroups() {
    return {
        // The current AGC (AGC 2, driven 8 dB into its threshold) on a loud
        // left and a quieter, inverted right channel: matrix mode compresses
        // mid and side; off, it compresses left and right apart, and the
        // quieter right channel comes nearer to the left.
        {"",
         [](int c, long t) { return (c == 0 ? 0.5f : -0.125f) * static_cast<float>(sine(1000.0, t)); },
         {{"AGC matrix mode off: right over left", 6584, "0", "1", rightOverLeft(1000.0), 1.5, 0.5}},
         {{4952, "AGC%202"}, {25, "1"}, {4120, "8"}},
         20.0},
        // Its window, on a tone stepping by 6 dB every 4 s: the gain stands
        // while the level stays inside it, so the output follows the steps
        // further.
        {"",
         steppedTone(0.2f),
         {{"AGC window", 4116, "5", "0", stepFollowing(8.0), 0.2, 0.2}},
         {{4952, "AGC%202"}, {25, "1"}, {4120, "8"}},
         24.0,
         16.0},
        // The low level boost's window, the same way on a quiet tone.
        {"[Low Level Boost]\nEnabled=1\n",
         steppedTone(0.004f),
         {{"low level boost window", 5016, "5", "0", stepFollowing(8.0), 0.6, 0.2}},
         {},
         40.0,
         16.0},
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
}

/// Runs the groups numbered `which`.
void runGroups(std::initializer_list<std::size_t> which) {
    const std::vector<SettingGroup> all = settingGroups();
    std::vector<SettingGroup> groups;
    for (std::size_t k : which)
        groups.push_back(all[k]);
    peerrun::runSettingGroupsOrSkip(groups);
}

} // namespace
#endif

// One program per group; the groups split over three tests, each within the
// run time a test may take.
#ifdef LUMIVOX_HAVE_JACK
#define OUTPUT_SIGNAL_GROUPS(...) runGroups({__VA_ARGS__})
#else
#define OUTPUT_SIGNAL_GROUPS(...) PEER_UNAVAILABLE("built without JACK")
#endif

TEST(OutputSignalProgramPeer, TheCurrentAgcsMatrixModeAndWindowMoveTheOutputAndReturn) {
    OUTPUT_SIGNAL_GROUPS(0, 1);
}

TEST(OutputSignalProgramPeer, TheLowLevelBoostsWindowMovesTheOutputAndReturns) {
    OUTPUT_SIGNAL_GROUPS(2);
}

TEST(OutputSignalProgramPeer, TheSignalSelectionAndIgnoreHighFrequenciesMoveTheOutputAndReturn) {
    OUTPUT_SIGNAL_GROUPS(3, 4);
}
