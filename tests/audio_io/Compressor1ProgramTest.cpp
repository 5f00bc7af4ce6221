// Multiband compressor 1 (second generation) as a settings file sets it up,
// heard through the processor itself (`lumivox --no-gui`) on a JACK server
// with its dummy driver. A loud 300 Hz tone is played in; the file
// compresses band 2 alone (ratio 20, its centre at 300 Hz, the other bands at
// ratio 1), so the tone comes out lower. Each case adds a setting of another
// page that takes compression off the tone: an attack speed limit, a stop
// threshold, or band 2's centre moved down to 80 Hz, which hands the tone to
// band 3.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr double kHz = 300.0;
constexpr float kAmplitude = 0.9f; // -0.9 dBFS

/// The compressor on with band 2 compressing, then `extra`.
std::string settingsWith(const std::string& extra) {
    std::string s = "[Multiband Compressor 3]\nEnabled=1\nCompressor Type=New\n"
                    "Center frequency band 2=300\n";
    for (int n = 1; n <= 5; ++n)
        s += "Ratio band " + std::to_string(n) + "=" + (n == 2 ? "20" : "1") +
             "\nThreshold level band " + std::to_string(n) + "=1100\n";
    return s + extra;
}

/// The tone's gain through the program (dB, the median over 200 ms windows
/// of the last two seconds) with `extra` in the file; NaN without JACK.
double gainWith(const std::string& extra, std::string& why) {
    JackPeer peer;
    const auto tone = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * kHz * t / peer.rate));
    };
    if (!recordWithSettings(settingsWith(extra), tone, 14.0, peer, why))
        return NAN;
    const double a = medianToneAmplitudeAtEnd(peer, kHz);
    return 20.0 * std::log10(std::max(a, 1e-9) / kAmplitude);
}

} // namespace

TEST(Compressor1ProgramPeer, SettingsOfItsPagesChangeWhatItDoesToALoudTone) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double compressed = gainWith("", why);
    if (std::isnan(compressed))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    std::printf("300 Hz through band 2 at ratio 20: %+.2f dB\n", compressed);
    EXPECT_LT(compressed, -2.5) << "band 2 does not compress the tone";
    std::string speeds, stops;
    for (int n = 1; n <= 5; ++n) {
        speeds += "Max Attack Speed band " + std::to_string(n) + "=0.0001\n";
        stops += "Relative stop threshold level band " + std::to_string(n) + "=4096\n";
    }
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"the slowest attack speed limit", speeds},
        {"a relative stop threshold of -18 dB", stops},
        {"band 2's centre moved to 80 Hz", "Center frequency band 2=80\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double gain = gainWith(c.extra, why);
        std::printf("with %s: %+.2f dB\n", c.name, gain);
        EXPECT_GT(gain, compressed + 2.0);
    }
}

#endif
