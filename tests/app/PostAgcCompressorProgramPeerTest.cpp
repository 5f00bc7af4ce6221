// The post-AGC compressor as a settings file sets it up, heard through the
// processor itself (`lumivox --no-gui`) on a JACK server with its dummy
// driver: a loud 1 kHz tone (-6 dBFS) comes out quieter with the compressor
// on than with it off, and quieter still with a higher ratio in the file,
// for either generation of the compressor; the analog compressor's limiter
// type from the file changes what comes out, and a limit level at the
// lowest the page defines loads from the file and limits the tone.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"
#endif

namespace {

#ifdef LUMIVOX_HAVE_JACK

/// The 1 kHz amplitude of the normal output over its last two seconds, a
/// -6 dBFS tone played in, the legacy AGC's page selected (its AGC itself
/// off) and `compressor` under the post-AGC compressor's section, whose
/// threshold sits 18 dB below the AGC's level reference (full scale while
/// the AGC is off): 12 dB below the tone.
double toneOut(const std::string& compressor, std::string& why) {
    const std::string settings = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=0\n"
                                 "[Post Agc Compressor]\nRelative threshold level=0.125\n" +
                                 compressor;
    return toneThroughProgram(settings, static_cast<float>(std::pow(10.0, -6.0 / 20.0)), 1000.0,
                              why);
}

void expectRatioLowersTheTone(const char* type) {
    std::string why;
    const std::string kind = std::string("Compressor Type=") + type + "\n";
    const double off = toneOut("Enabled=0\n" + kind, why);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double low = toneOut("Enabled=1\n" + kind + "Ratio=2\n", why);
    const double high = toneOut("Enabled=1\n" + kind + "Ratio=20\n", why);
    ASSERT_GT(off, 0.0);
    ASSERT_GT(low, 0.0);
    ASSERT_GT(high, 0.0);
    std::printf("%s: 1 kHz out %.4f with the compressor off, %.4f at ratio 2 (%+.2f dB), "
                "%.4f at ratio 20 (%+.2f dB)\n",
                type, off, low, 20.0 * std::log10(low / off), high, 20.0 * std::log10(high / off));
    EXPECT_LT(20.0 * std::log10(low / off), -1.0);
    EXPECT_LT(20.0 * std::log10(high / low), -1.0);
}

/// The analog compressor at ratio 20 with its limiter well below the tone,
/// `limiterType` the file's "Legacy limiter" option.
double limitedToneOut(int limiterType, std::string& why) {
    return toneOut("Enabled=1\nCompressor Type=New\nRatio=20\nLimit level=5000\n"
                   "Legacy limiter=" +
                       std::to_string(limiterType) + "\n",
                   why);
}

/// The analog compressor at ratio 2 with the normal limiter at the file's
/// `limitLevel`.
double limitLevelToneOut(const char* limitLevel, std::string& why) {
    return toneOut(std::string("Enabled=1\nCompressor Type=New\nRatio=2\nLegacy limiter=0\n"
                               "Limit level=") +
                       limitLevel + "\n",
                   why);
}

#endif

} // namespace

TEST(PostAgcCompressorProgramPeer, TheDigitalCompressorLowersALoudToneMoreWithAHigherRatio) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    expectRatioLowersTheTone("Old");
#endif
}

TEST(PostAgcCompressorProgramPeer, TheAnalogCompressorLowersALoudToneMoreWithAHigherRatio) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    expectRatioLowersTheTone("New");
#endif
}

// The limiter type the file holds reaches the analog compressor: following
// the compressor's ratio lets more of the tone through than the normal
// (infinite ratio) limiter.
TEST(PostAgcCompressorProgramPeer, TheAnalogLimiterTypeFromTheFileChangesTheTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    const double normal = limitedToneOut(0, why);
    if (normal < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double following = limitedToneOut(2, why);
    ASSERT_GT(normal, 0.0);
    ASSERT_GT(following, 0.0);
    std::printf("limiter type 0: 1 kHz out %.4f, type 2: %.4f (%+.2f dB)\n", normal, following,
                20.0 * std::log10(following / normal));
    EXPECT_GT(20.0 * std::log10(following / normal), 1.0);
#endif
}

// The file's limit level at the lowest the page defines (4096, below the
// whole-decibel end its slider shows) loads as written: the limiter holds
// the tone well below what comes out with the limiter off.
TEST(PostAgcCompressorProgramPeer, TheLowestLimitLevelFromTheFileLimitsTheTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    const double off = limitLevelToneOut("2050000", why);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double lowest = limitLevelToneOut("4096", why);
    ASSERT_GT(off, 0.0);
    ASSERT_GT(lowest, 0.0);
    std::printf("limiter off: 1 kHz out %.4f, limit level 4096: %.4f (%+.2f dB)\n", off, lowest,
                20.0 * std::log10(lowest / off));
    EXPECT_LT(20.0 * std::log10(lowest / off), -3.0);
#endif
}
