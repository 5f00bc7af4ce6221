// The phase rotator as a settings file switches it on: a square wave played
// into the processor on a JACK server comes out with its harmonics turned
// against each other, so its shape (and its crest factor) changes, while the
// level of every harmonic stays where it was with the rotator off.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr long kPeriod = 200;           // samples: 220.5 Hz at 44.1 kHz
constexpr long kWindow = 22 * kPeriod;  // whole periods, so each harmonic falls on a bin
constexpr int kHarmonics[] = {1, 3, 5, 7, 9, 11};
constexpr float kLevel = 0.1f;          // well below anything that limits

/// The magnitude of harmonic `k` of the square wave over one window.
double harmonicMagnitude(const float* x, long n, int k) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * M_PI * k / static_cast<double>(kPeriod);
    for (long i = 0; i < n; ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im += x[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

struct Shape {
    double crest = 0.0;             ///< peak over RMS
    std::vector<double> harmonics;  ///< magnitude of each of kHarmonics
};

/// One run with "Enabled" under [Phase Rotator] set to `enabled`; an empty
/// shape when JACK is missing.
Shape outputShapeWith(const char* enabled, std::string& why) {
    JackPeer peer;
    const auto square = [](int, long t) { return (t % kPeriod) < kPeriod / 2 ? kLevel : -kLevel; };
    if (!recordWithSettings(std::string("[Phase Rotator]\nEnabled=") + enabled + "\n", square,
                            15.0, peer, why))
        return {};
    const long from = static_cast<long>(11.5 * peer.rate);
    Shape shape;
    shape.crest = medianOverWindows(
        peer, from,
        [](const float* x, long n) {
            double peak = 0.0, sum = 0.0;
            for (long i = 0; i < n; ++i) {
                peak = std::max(peak, std::fabs(static_cast<double>(x[i])));
                sum += static_cast<double>(x[i]) * x[i];
            }
            return sum > 0.0 ? peak / std::sqrt(sum / static_cast<double>(n)) : 0.0;
        },
        kWindow);
    for (int k : kHarmonics)
        shape.harmonics.push_back(medianOverWindows(
            peer, from, [k](const float* x, long n) { return harmonicMagnitude(x, n, k); },
            kWindow));
    return shape;
}

} // namespace

TEST(PhaseRotatorProgramPeer, EnabledInTheSettingsFileTurnsTheWaveformButKeepsItsSpectrum) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const Shape off = outputShapeWith("0", why);
    if (off.harmonics.empty())
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Shape on = outputShapeWith("1", why);
    ASSERT_EQ(on.harmonics.size(), off.harmonics.size());
    std::printf("crest factor %.3f with the phase rotator off, %.3f on\n", off.crest, on.crest);
    ASSERT_GT(off.harmonics[0], 0.2 * kLevel) << "no square wave came back";
    EXPECT_GT(on.crest, 1.1 * off.crest) << "the rotated harmonics no longer line up";
    for (std::size_t i = 0; i < off.harmonics.size(); ++i) {
        const double db = 20.0 * std::log10(on.harmonics[i] / off.harmonics[i]);
        std::printf("harmonic %2d: %+.3f dB\n", kHarmonics[i], db);
        EXPECT_NEAR(db, 0.0, 0.1) << "harmonic " << kHarmonics[i];
    }
}

#endif
