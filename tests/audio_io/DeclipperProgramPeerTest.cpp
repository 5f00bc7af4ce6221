// The declipper as a settings file switches it on: a sine clipped 6 dB
// below its peaks, played into the processor on a JACK server, comes out
// with its peaks rebuilt above the clip level; with the declipper off the
// clipped tops pass as they are.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr float kPeak = 0.5f;
constexpr float kClip = 0.25f; // 6 dB below the peaks

/// The median over 50 ms windows of each window's peak on channel 0, from `from` on.
float peakFrom(const JackPeer& peer, long from) {
    return static_cast<float>(medianOverWindows(peer, from, [](const float* x, long n) {
        float peak = 0.0f;
        for (long i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(x[i]));
        return static_cast<double>(peak);
    }));
}

/// One run with "Enabled" under [Declipper] set to `enabled`: the output's
/// peak once the fade-in is over; negative when JACK is missing.
float outputPeakWith(const char* enabled, std::string& why) {
    JackPeer peer;
    const auto clipped = [&peer](int, long t) {
        const float x = kPeak * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * t / peer.rate));
        return std::clamp(x, -kClip, kClip);
    };
    if (!recordWithSettings(std::string("[Declipper]\nEnabled=") + enabled + "\n", clipped, 15.0,
                            peer, why))
        return -1.0f;
    return peakFrom(peer, static_cast<long>(11.5 * peer.rate));
}

} // namespace

TEST(DeclipperProgramPeer, EnabledInTheSettingsFileRebuildsTheClippedPeaks) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const float off = outputPeakWith("0", why);
    if (off < 0.0f)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const float on = outputPeakWith("1", why);
    std::printf("output peak %.4f with the declipper off, %.4f on (clipped at %.2f of %.2f)\n", off,
                on, kClip, kPeak);
    ASSERT_GT(off, 0.5f * kClip) << "no tone came back";
    EXPECT_NEAR(off, kClip, 0.02f) << "the clipped tops pass unchanged";
    EXPECT_GT(on, 1.1f * kClip) << "the peaks are rebuilt above the clip level";
}

#endif
