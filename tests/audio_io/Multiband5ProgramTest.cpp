// Multiband compressor 2 (the main chain's late multiband) as a settings
// file sets it, heard through the processor itself (`lumivox --no-gui`) on a
// JACK server with its dummy driver: with the compressor on and three bands,
// a loud 1 kHz tone comes out lower when its band's threshold (band index 2)
// in the file is
// 10 dB lower; with the compressor off the same change leaves it as it is.
// With band 2 alone compressing a loud 300 Hz tone, moving band 2's centre
// down to 80 Hz in the file hands the tone to band 3, which leaves it alone;
// this holds with the slopes per octave of band spacing and without.

#include "support/PeerSkip.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#endif

namespace {

#ifdef LUMIVOX_HAVE_JACK

/// The settled 1 kHz amplitude of the normal output, the settings file
/// holding `section` under compressor 2.
double toneOut(const std::string& section, std::string& why) {
    return toneThroughProgram("[Multiband Compressor 5]\n" + section, 0.7f, 1000.0, why, true);
}

/// The 300 Hz tone's gain through the program (dB, the median of the last
/// two seconds) with compressor 2 on and band 2 alone compressing, then
/// `extra`; NaN without JACK.
double lowToneGainWith(const std::string& extra, std::string& why) {
    constexpr double kHz = 300.0;
    constexpr float kAmplitude = 0.9f;
    // The page keeps the centres in order: a centre given above its upper
    // neighbour (the seven-band defaults' 255 Hz) is held at it, and two
    // bands on one centre split at a wall once slopes are per octave of
    // band spacing. So all five centres are given, from the top down.
    std::string s = "[Multiband Compressor 5]\nEnabled=1\nNumber of bands=5\n"
                    "Center frequency band 5=10000\nCenter frequency band 4=3000\n"
                    "Center frequency band 3=1000\nCenter frequency band 2=300\n"
                    "Center frequency band 1=60\n";
    for (int n = 1; n <= 5; ++n)
        s += "Ratio band " + std::to_string(n) + "=" + (n == 2 ? "20" : "1") +
             "\nThreshold level band " + std::to_string(n) + "=1100\n";
    JackPeer peer;
    const auto tone = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * kHz * t / peer.rate));
    };
    if (!recordWithSettings(s + extra, tone, 14.0, peer, why))
        return NAN;
    const double a = medianToneAmplitudeAtEnd(peer, kHz);
    return 20.0 * std::log10(std::max(a, 1e-9) / kAmplitude);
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

TEST(Multiband5ProgramPeer, MovingACrossoverInTheFileHandsALoudToneToAnotherBand) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    for (const char* spacing : {"1", "0"}) {
        SCOPED_TRACE(spacing);
        std::string why;
        const std::string slopes = std::string("Compensate for band distance=") + spacing + "\n";
        const double compressed = lowToneGainWith(slopes, why);
        if (std::isnan(compressed))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        const double moved = lowToneGainWith(slopes + "Center frequency band 2=80\n", why);
        std::printf("slopes per band spacing %s: 300 Hz through compressor 2's band 2 at ratio 20: "
                    "%+.2f dB; with band 2's centre at 80 Hz: %+.2f dB\n",
                    spacing, compressed, moved);
        EXPECT_LT(compressed, -2.5) << "band 2 does not compress the tone";
        EXPECT_GT(moved, compressed + 2.0);
    }
#endif
}
