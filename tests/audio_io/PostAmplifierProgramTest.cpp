// The post amplifier as a settings file sets it: two runs of the processor on
// a JACK server whose files differ only in "Post amplifier" give outputs
// 6.02 dB apart.

#include "ProgramRun.h"
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using namespace std::chrono_literals;

using testsupport::kThreadSanitizer;

namespace {

/// Median of the RMS of channel 0 over 50 ms windows from `from` on.
double levelFrom(const JackPeer& peer, long from) {
    return medianOverWindows(peer, from, [](const float* x, long n) {
        double sum = 0.0;
        for (long i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(n));
    });
}

/// One run with `postAmp` under [Common]: a 440 Hz tone in, the level of the
/// normal output once its fade-in is over. Negative when JACK is missing.
double outputLevelWith(const char* postAmp, std::string& why) {
    JackPeer peer;
    const auto tone = [&peer](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    if (!recordWithSettings(std::string("[Common]\nPost amplifier=") + postAmp + "\n", tone, 14.0,
                            peer, why))
        return -1.0;
    return levelFrom(peer, static_cast<long>(11.0 * peer.rate));
}

} // namespace

TEST(PostAmplifierProgramPeer, HalfThePostAmplifierIsSixDecibelsDown) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    const double full = outputLevelWith("1.0", why);
    if (full < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double half = outputLevelWith("0.5", why);
    std::printf("normal output: %.5f with the post amplifier at 1.0, %.5f at 0.5\n", full, half);
    ASSERT_GT(full, 0.01) << "no tone came back";
    EXPECT_NEAR(20.0 * std::log10(full / half), 6.02, 0.1);
}

#endif
