// The second-generation compressors' mode settings heard end to end: the
// processor itself (`lumivox --no-gui`) on a JACK server with the dummy
// driver, the AGC before the compressors off, one compressor on from the
// settings file and set to compress hard, bursts of a tone played in (loud
// for the first quarter of every second, 26 dB lower for the rest), and each
// setting changed over the web interface's value protocol on the running
// program, then set back. Each row reads how far the gain has come back
// 0.15 to 0.45 s after the bursts and moves while the setting is changed,
// returning when it returns:
// - "Progressive release" lets a band's release speed grow with the gain it
//   has to win back only up to its maximum release speed, so the gain comes
//   back more slowly (both multiband compressors);
// - "Exponential Release" bends the release: the wideband compressor's
//   comes back more slowly in its first half second, the multiband
//   compressors' (peak detection) much sooner;
// - "Peak mode" corrects the RMS detection towards the peaks: the gain
//   comes back further after the bursts (wideband and post-AGC
//   compressors);
// - "Speedup start of attack" off (the post-AGC compressor's factory
//   setting is on): its attack takes less off the bursts, and the output
//   after and between them stands lower against them.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "BurstEnvelope.h"
#include "ProgramPeerRun.h"
#include "params/ParamIds.h"

namespace {

constexpr double kSettle = 14.0; ///< the fade-in and the compressor's first gains
constexpr double kStep = 7.0;    ///< from a change to its measurement

const std::string kAgcOff = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n";

/// A compressor's settings (`band` the key's band suffix, " band 4", or
/// none): its threshold 27 dB below full scale at 10:1, its attack and
/// release in the file's units, symmetrical RMS detection.
std::string hard(const std::string& band, const char* attack, const char* release,
                 const char* threshold = "1460", const char* ratio = "10") {
    return "Threshold level" + band + "=" + threshold + "\nRatio" + band + "=" + ratio +
           "\nAttack (time to drop 86% in ms)" + band + "=" + attack +
           "\nRelease (time to rise 10 dB in ms)" + band + "=" + release + "\nDetection type" +
           band + "=Symmetrical RMS\n";
}

/// A row read after the bursts: the least change (dB; negative, at least
/// that much lower) and a return within 0.25 dB.
peerrun::SettingRow afterBursts(const char* name, int id, const char* changed, const char* back,
                                double boundDb) {
    return {name, id, changed, back, burstenv::afterBurstDb, boundDb, 0.25};
}

/// The groups, each a program of its own on bursts of `hz`.
peerrun::SettingGroup group(const std::string& settings, double hz,
                            std::vector<peerrun::SettingRow> rows) {
    return {kAgcOff + settings,
            [hz](int, long t) { return burstenv::burstSignal(hz, t); },
            std::move(rows),
            {},
            kSettle,
            kStep};
}

/// `g` with `prelude` set over the web at its start.
peerrun::SettingGroup withPrelude(peerrun::SettingGroup g,
                                  std::vector<std::pair<int, const char*>> prelude) {
    g.prelude = std::move(prelude);
    return g;
}

/// The post-AGC compressor at 20:1, its threshold 18 dB below the AGC's
/// level reference.
const std::string kPostAgc = "[Post Agc Compressor]\nEnabled=1\nCompressor Type=New\n"
                             "Relative threshold level=0.125\nRatio=20\n"
                             "Detection type=Symmetrical RMS\n";

} // namespace
#endif

#ifdef LUMIVOX_HAVE_JACK
#define MODE_GROUPS(...) peerrun::runSettingGroupsOrSkip({__VA_ARGS__})
#else
#define MODE_GROUPS(...) PEER_UNAVAILABLE("built without JACK")
#endif

// Each multiband compressor's fourth band (2 kHz and 860 Hz bursts), its
// maximum release speed 20 dB/s.
TEST(CompressorModesProgramPeer, TheMultibandsProgressiveReleaseHoldsTheGainDownAfterBursts) {
    const std::string band = " band 4";
    MODE_GROUPS(group("[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n" +
                          hard(band, "60", "400") + "Max Release Speed band 4=20\n",
                      2000.0,
                      {afterBursts("compressor 1 band 4 progressive release",
                                   PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0 + 3,
                                   "Progressive", "Standard", -1.0)}),
                group("[Multiband Compressor 5]\nEnabled=1\n" + hard(band, "60", "400") +
                          "Max Release Speed band 4=20\n",
                      860.0,
                      {afterBursts("compressor 2 band 4 progressive release",
                                   PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band0 + 3,
                                   "Progressive", "Standard", -0.6)}));
}

// Each multiband compressor driven hard in its fourth band (2 kHz and
// 860 Hz bursts), its release slower: the exponential release brings the
// gain back much sooner.
TEST(CompressorModesProgramPeer, TheMultibandsExponentialReleaseBringsTheGainBackSooner) {
    MODE_GROUPS(group(burstenv::drivenBand("[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n"),
                      2000.0,
                      {afterBursts("compressor 1 band 4 exponential release",
                                   PARAM_Multiband4_nonlinearRelease_band0 + 3, "1", "0", 1.5)}),
                group(burstenv::drivenBand("[Multiband Compressor 5]\nEnabled=1\n"), 860.0,
                      {afterBursts("compressor 2 band 4 exponential release",
                                   PARAM_Multiband5_nonlinearRelease_band0 + 3, "1", "0", 1.0)}));
}

// The wideband compressor (1 kHz bursts, its threshold 18 dB below full
// scale at 20:1) and the post-AGC compressor.
TEST(CompressorModesProgramPeer, TheWidebandAndPostAgcModesMoveTheGainAfterBursts) {
    MODE_GROUPS(group("[Singleband Compressor 2]\nEnabled=1\nCompressor Type=New\n" +
                          hard("", "200", "1000", "4096", "20"),
                      1000.0,
                      {afterBursts("wideband peak mode", PARAM_Singleband3_peak_mode, "10", "1",
                                   0.12)}),
                group(kPostAgc + "Attack (time to drop 86% in ms)=200\n", 1000.0,
                      {afterBursts("post-AGC speedup start of attack off",
                                   PARAM_Singleband1A_peak_mode_attack_speedup, "0", "1", -0.5)}),
                withPrelude(group(kPostAgc, 1000.0,
                                  {afterBursts("post-AGC peak mode (its attack's start not sped up)",
                                               PARAM_Singleband1A_peak_mode, "10", "1", 0.3)}),
                            {{PARAM_Singleband1A_peak_mode_attack_speedup, "0"}}));
}
