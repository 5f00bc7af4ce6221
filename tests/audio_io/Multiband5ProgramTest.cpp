// Multiband compressor 2 (the main chain's late multiband) as a settings
// file sets it, heard through the processor itself (`lumivox --no-gui`) on a
// JACK server with its dummy driver: with the compressor on and three bands,
// a loud 1 kHz tone comes out lower when its band's threshold (band index 2)
// in the file is
// 10 dB lower; with the compressor off the same change leaves it as it is.

#include "support/PeerSkip.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#endif

namespace {

#ifdef LUMIVOX_HAVE_JACK

/// The 1 kHz amplitude of the normal output over its last two seconds, the
/// settings file holding `section` under compressor 2.
double toneOut(const std::string& section, std::string& why) {
    return toneThroughProgram("[Multiband Compressor 5]\n" + section, 0.7f, 1000.0, why);
}

#endif

} // namespace

TEST(Multiband5ProgramPeer, ALowerBandThresholdInTheFileLowersALoudToneOnlyWithCompressor2On) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    // Three bands; the top one (band index 2, "band 3" in the file's keys,
    // from 330 Hz up) at 0 dB, then 10 dB lower.
    const std::string at0 = "Number of bands=3\nThreshold level band 3=32768\nRatio band 3=10\n";
    const std::string lower = "Number of bands=3\nThreshold level band 3=10362\nRatio band 3=10\n";
    const double on0 = toneOut("Enabled=1\n" + at0, why);
    if (on0 < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double onLower = toneOut("Enabled=1\n" + lower, why);
    const double off0 = toneOut("Enabled=0\n" + at0, why);
    const double offLower = toneOut("Enabled=0\n" + lower, why);
    for (double v : {on0, onLower, off0, offLower})
        ASSERT_GT(v, 0.0);
    const double on = 20.0 * std::log10(onLower / on0);
    const double off = 20.0 * std::log10(offLower / off0);
    std::printf("1 kHz out with the top band's threshold 10 dB lower: %+.2f dB with compressor 2 on, "
                "%+.2f dB off (on %.4f / %.4f, off %.4f / %.4f)\n",
                on, off, onLower, on0, offLower, off0);
    EXPECT_LT(on, -0.5);
    EXPECT_NEAR(off, 0.0, 0.2);
#endif
}
