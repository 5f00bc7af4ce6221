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
// - the band mixes raise their tones (lows 50 Hz, mids 330 Hz, presence
//   2.2 kHz, highs 8 kHz) against a tone far from their band through
//   multiband compressor 1;
// - Loudness raises a 1 kHz tone the advanced clipper leaves alone.
// Settings acting on the compressors' dynamics are heard the same way on
// 1 kHz bursts (see the second test).

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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
constexpr int kQuickMidsMix = 4592;       // PARAM_QUICK_Mids_BandMix
constexpr int kQuickPresenceMix = 4594;   // PARAM_QUICK_Presence_BandMix
constexpr int kQuickLoudness = 4597;      // PARAM_QUICK_ExtraLoudness

constexpr double kStep = 5.0;   ///< from a change to its measurement
constexpr double kWindow = 1.5; ///< each measurement's length

/// The level (dB) of `hz` over `reference` (or alone) in the window of
/// kWindow seconds ending `at` seconds into the recording.
double levelDb(const JackPeer& peer, double at, double hz, double reference) {
    return peerrun::toneLevelDb(peer, at, kWindow, hz, reference);
}

/// A row of the tones: a quick control raised to `raised` and back to 1,
/// the level of `hz` (over `reference`, or alone) rising by `atLeastDb`.
peerrun::SettingRow toneRow(const char* name, int id, const char* raised, double hz,
                            double reference, double atLeastDb) {
    return {name, id, raised, "1",
            [hz, reference](const JackPeer& peer, double at) {
                return levelDb(peer, at, hz, reference);
            },
            atLeastDb, 1.0};
}

/// `amplitude` times the sum of sines of `tones`, on every channel.
std::function<float(int, long)> tonesOf(std::vector<double> tones, float amplitude) {
    return [tones, amplitude](int, long t) {
        double v = 0.0;
        for (double hz : tones)
            v += std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0);
        return static_cast<float>(amplitude * v);
    };
}

} // namespace
#endif

TEST(QuickAdjustProgramPeer, EachQuickControlMovesItsToneAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    const std::vector<peerrun::SettingGroup> groups = {
        {"[Duve Zozo]\nEnabled=1\n",
         tonesOf({100.0, 150.0}, 0.2f),
         {toneRow("deep bass synthesis", kQuickDeepBass, "1.9", 50.0, 0.0, 3.0)},
         {},
         14.0,
         kStep},
        {"[Bass Boost]\nEnabled=1\nDifference=1\n",
         tonesOf({40.0}, 0.25f),
         {toneRow("bass harmonics", kQuickBassHarmonics, "1.9", 40.0, 0.0, 3.0)},
         {},
         14.0,
         kStep},
        {"[Multiband Compressor 3]\nEnabled=1\nRatio band 0=20\nRatio band 1=20\nRatio band 2=20\n"
         "Ratio band 3=20\nRatio band 4=20\n",
         tonesOf({50.0, 1000.0, 8000.0}, 0.1f),
         {toneRow("lows band mix", kQuickLowsMix, "1.4", 50.0, 1000.0, 1.0),
          toneRow("highs band mix", kQuickHighsMix, "1.4", 8000.0, 1000.0, 0.5)},
         {},
         14.0,
         kStep},
        // The mids and presence mixes, centred at 330 Hz and 2.2 kHz: each
        // raises its tone against a 50 Hz one, which lies far from both.
        {"[Multiband Compressor 3]\nEnabled=1\nRatio band 1=20\nRatio band 2=20\nRatio band 3=20\n"
         "Ratio band 4=20\nRatio band 5=20\n",
         tonesOf({50.0, 330.0, 2200.0, 10000.0}, 0.1f),
         {toneRow("mids band mix", kQuickMidsMix, "1.4", 330.0, 50.0, 0.8),
          toneRow("presence band mix", kQuickPresenceMix, "1.4", 2200.0, 50.0, 0.8)},
         {},
         14.0,
         kStep},
        // Loudness: the gain in front of the advanced clipper, on a tone too
        // quiet to be clipped, by its own factor (1.4: +2.9 dB).
        {"[Common]\nExtra loudness - Enabled=1\n",
         tonesOf({1000.0}, 0.1f),
         {toneRow("loudness", kQuickLoudness, "1.4", 1000.0, 0.0, 2.0)},
         {},
         14.0,
         kStep},
    };
    peerrun::runSettingGroupsOrSkip(groups);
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
//   half second;
// - Quick Adjust's speed shortens compressor 1's attack: a burst's start
//   stands less far over the rest of it.
TEST(QuickAdjustProgramPeer, DynamicsSettingsChangeTheGainAfterBurstsAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    // A row: the setting, its changed and factory values and the least
    // change after the bursts in the direction the setting gives (dB; a
    // negative bound: at least that much lower).
    const auto burstRow = [](const char* name, int id, const char* changed, const char* back,
                             double boundDb) {
        return peerrun::SettingRow{name, id, changed, back, burstenv::afterBurstDb, boundDb, 0.25};
    };
    const auto bursts = [](int, long t) { return burstenv::burstSignal(1000.0, t); };
    constexpr double kRowStep = 7.0;
    const std::vector<peerrun::SettingGroup> groups = {
        {"[Multiband Compressor 3]\nEnabled=1\n",
         bursts,
         {burstRow("quick density", 4582, "1.9", "1", -0.5)}, // PARAM_QUICK_Density
         {},
         14.0,
         kRowStep},
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
         "[Post Agc Compressor]\nEnabled=1\nCompressor Type=New\n"
         "Relative threshold level=0.125\nRatio=20\nDetection type=Symmetrical RMS\n",
         bursts,
         {burstRow("exponential release", 3720, "1", "0", -0.3)}, // PARAM_Singleband1A_nonlinearRelease
         {},
         14.0,
         kRowStep},
        // Quick Adjust's speed on 2 kHz bursts through compressor 1's fourth
        // band, its attack slowed (the AGC before it off): faster, the attack
        // takes the bursts' start down sooner and it stands less far over
        // the rest of them.
        {"[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
         "[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n"
         "Threshold level band 4=1460\nRatio band 4=10\nAttack (time to drop 86% in ms) band 4=60\n"
         "Release (time to rise 10 dB in ms) band 4=400\nDetection type band 4=Symmetrical RMS\n"
         "Max Release Speed band 4=20\n",
         [](int, long t) { return burstenv::burstSignal(2000.0, t); },
         {{"quick speed", 4581, "2", "1", burstenv::burstOnsetDb, -0.7, 0.25}}, // PARAM_QUICK_Aggressiveness
         {},
         14.0,
         kRowStep},
    };
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}

// The band densities, each on bursts in its band (lows 60 Hz, mids 330 Hz,
// presence 2.2 kHz, highs 8 kHz) through multiband compressor 1, every band
// at 10:1 above -27 dB with its times short (the AGC before it off): a
// denser band drives its compressor harder, the bursts come out nearer the
// level between them and the output after them stands higher against the
// bursts' own.
TEST(QuickAdjustProgramPeer, EachBandDensityRaisesTheOutputAfterBurstsAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string settings = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
                           "[Multiband Compressor 3]\nEnabled=1\n";
    for (int b = 1; b <= 5; ++b) {
        const std::string band = " band " + std::to_string(b) + "=";
        settings += "Attack (time to drop 86% in ms)" + band + "60\n" +
                    "Release (time to rise 10 dB in ms)" + band + "400\n" + "Threshold level" +
                    band + "1460\n" + "Ratio" + band + "10\n";
    }
    struct Band {
        const char* name;
        int id;
        double hz;
    };
    const Band bands[] = {{"lows density", 4584, 60.0},     // PARAM_QUICK_Bass_Density
                          {"mids density", 4591, 330.0},    // PARAM_QUICK_Mids_Density
                          {"presence density", 4593, 2200.0}, // PARAM_QUICK_Presence_Density
                          {"highs density", 4586, 8000.0}};  // PARAM_QUICK_Highs_Density
    std::vector<peerrun::SettingGroup> groups;
    for (const Band& b : bands) {
        const double hz = b.hz;
        groups.push_back({settings,
                          [hz](int, long t) { return burstenv::burstSignal(hz, t); },
                          {{b.name, b.id, "1.9", "1", burstenv::afterBurstDb, 0.6, 0.3}},
                          {},
                          14.0,
                          7.0});
    }
    peerrun::runSettingGroupsOrSkip(groups);
#endif
}
