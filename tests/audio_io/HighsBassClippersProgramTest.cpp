// The highs exciter and the clipper's bass protection as a settings file sets
// them, heard through the processor on a JACK server (dummy driver): noise
// band-limited to 2–4 kHz gains content above 4 kHz with the highs exciter on
// (start 4 kHz, strength +6 dB) and not with it off; a 60 Hz tone at −1 dBFS
// comes out lower with the bass protection on at clip level 50.

#include "ProgramRun.h"
#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

namespace {

using testsupport::kThreadSanitizer;

constexpr double kSeconds = 14.0;

/// Noise band-limited to 2–4 kHz: 48 sines at fixed random frequencies and
/// phases inside the band (the same every run), about −20 dBFS in all.
struct BandNoise {
    std::vector<double> frequency, phase;
    BandNoise() {
        std::mt19937 random(8);
        std::uniform_real_distribution<double> band(2000.0, 4000.0), turn(0.0, 2.0 * M_PI);
        for (int k = 0; k < 48; ++k) {
            frequency.push_back(band(random));
            phase.push_back(turn(random));
        }
    }
    float at(long t, double rate) const {
        double sum = 0.0;
        for (std::size_t k = 0; k < frequency.size(); ++k)
            sum += std::sin(2.0 * M_PI * frequency[k] * t / rate + phase[k]);
        return static_cast<float>(0.1 * sum / std::sqrt(static_cast<double>(frequency.size())));
    }
};

/// The median over 50 ms windows of the last three seconds of the summed
/// amplitude at 100 Hz steps from `from` to `to` Hz: a window that a dropped
/// block disturbs does not move it.
double bandContent(const JackPeer& peer, double from, double to) {
    const long start = static_cast<long>(peer.capture[0].size()) - 3 * peer.rate;
    if (start < 0)
        return -1.0;
    return medianOverWindows(peer, start, [&](const float* x, long n) {
        double sum = 0.0;
        for (double f = from; f <= to; f += 100.0)
            sum += testsupport::toneAmplitude(x, static_cast<int>(n), f, peer.rate);
        return sum;
    });
}

/// The content above 4.5 kHz with `highsExciter` as the file's section.
double highsWith(const std::string& highsExciter, std::string& why) {
    JackPeer peer;
    const BandNoise noise;
    if (!recordWithSettings(
            "[Highs Exciter]\n" + highsExciter, [&](int, long t) { return noise.at(t, peer.rate); },
            kSeconds, peer, why))
        return -2.0;
    return bandContent(peer, 4500.0, 9000.0);
}

/// The 60 Hz amplitude of the output's last three seconds (median over 50 ms
/// windows) with `common` as the
/// file's [Common] section.
double bassWith(const std::string& common, std::string& why) {
    JackPeer peer;
    const double amplitude = std::pow(10.0, -1.0 / 20.0); // −1 dBFS
    const auto tone = [&peer, amplitude](int, long t) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 60.0 * t / peer.rate));
    };
    if (!recordWithSettings("[Common]\n" + common, tone, kSeconds, peer, why))
        return -2.0;
    const long start = static_cast<long>(peer.capture[0].size()) - 3 * peer.rate;
    if (start < 0)
        return -1.0;
    return medianOverWindows(peer, start, [&](const float* x, long n) {
        return testsupport::toneAmplitude(x, static_cast<int>(n), 60.0, peer.rate);
    });
}

} // namespace

TEST(HighsBassClippersProgramPeer, TheHighsExciterAddsHighsAboveItsStart) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const char* settings = "Start frequency=4000\nEffect strength=2\n";
    const double off = highsWith(std::string("Highs Exciter On=0\n") + settings, why);
    if (off < -1.5)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = highsWith(std::string("Highs Exciter On=1\n") + settings, why);
    ASSERT_GE(off, 0.0);
    ASSERT_GE(on, 0.0);
    std::printf("content above 4.5 kHz: %.5f with the highs exciter off, %.5f on\n", off, on);
    EXPECT_GT(on, 2.0 * off + 1e-4);
}

TEST(HighsBassClippersProgramPeer, TheBassProtectionLowersALoudBassTone) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const char* level = "Bass protection - Clip level=50\n";
    const double off = bassWith(std::string("Bass protection - Enabled=0\n") + level, why);
    if (off < -1.5)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = bassWith(std::string("Bass protection - Enabled=1\n") + level, why);
    ASSERT_GT(off, 0.01) << "no tone came back";
    std::printf("60 Hz out: %.5f with the bass protection off, %.5f on (%+.2f dB)\n", off, on,
                20.0 * std::log10(std::max(on, 1e-9) / off));
    EXPECT_LT(on, off * std::pow(10.0, -1.0 / 20.0)); // at least 1 dB lower
}

#endif
