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
#include "JackHarness.h"

using namespace std::chrono_literals;

namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

/// Median of the RMS of channel 0 over 50 ms windows from `from` on.
double levelFrom(const JackPeer& peer, long from) {
    const auto& c = peer.capture[0];
    const long window = peer.rate / 20;
    std::vector<double> levels;
    for (long a = std::max<long>(from, 0); a + window <= static_cast<long>(c.size()); a += window) {
        double sum = 0.0;
        for (long i = a; i < a + window; ++i)
            sum += static_cast<double>(c[i]) * c[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    if (levels.empty())
        return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

/// One run with `postAmp` under [Common]: a 440 Hz tone in, the level of the
/// normal output once its fade-in is over. Negative when JACK is missing.
double outputLevelWith(const char* postAmp, std::string& why) {
    JackServer server;
    if (!server.start(44100, 512, why))
        return -1.0;
    ProgramRun program;
    {
        std::ofstream settings(program.home() / ".lumivox.rc");
        settings << "[Common]\nPost amplifier=" << postAmp << "\n";
    }
    EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    JackPeer peer;
    constexpr double kSeconds = 14.0;
    EXPECT_TRUE(peer.open(server.name, kSeconds));
    peer.source = [&peer](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    // A freshly opened output fades in over 10 s.
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds + 0.5));
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(15s, seconds), 0) << program.output();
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
