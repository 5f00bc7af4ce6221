// The main input's settings as a settings file sets them, on the processor
// running on a JACK server: with the processing bypassed, the input gain
// raises a quiet tone at the output by its own decibels, and the channel
// selection takes one input channel for both sides.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr double kHz = 1000.0;

/// A settings file that bypasses the processing, with `input` lines in the
/// main input's section.
std::string bypassed(const std::string& input) {
    return "[Lumivox Configuration]\nBypass Lumivox=1\n[Soundcard - Input]\nSample rate=44100\n" +
           input;
}

} // namespace

TEST(InputSettingsProgramPeer, TheInputGainRaisesTheBypassedOutputByItsDecibels) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    // A quiet tone, 34 dB below full scale: 12 dB more stays far from clipping.
    const double flat = toneThroughProgram(bypassed("Gain=1\n"), 0.02f, kHz, why, true);
    if (flat < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double raised =
        toneThroughProgram(bypassed("Gain=" + std::to_string(std::pow(10.0, 12.0 / 20.0)) + "\n"),
                           0.02f, kHz, why, true);
    const double db = 20.0 * std::log10(raised / flat);
    std::printf("bypassed output: %.5f at 0 dB input gain, %.5f at +12 dB: %+.2f dB\n", flat,
                raised, db);
    ASSERT_GT(flat, 0.002) << "no tone came back";
    EXPECT_NEAR(db, 12.0, 0.5);
}

// A tone on the left input only: "Left channel only" puts it on both output
// channels, "Right channel only" on neither, "Swap left/right" on the right.
TEST(InputSettingsProgramPeer, TheChannelSelectionChoosesTheInputChannels) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    struct Case {
        const char* selection;
        bool left, right; // the tone on the output's left and right
    };
    const Case cases[] = {{"Left", true, true}, {"Right", false, false}, {"Swap", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        JackPeer peer;
        const auto leftOnly = [&peer](int channel, long t) {
            return channel == 0 ? 0.05f * static_cast<float>(std::sin(2.0 * M_PI * kHz * t / peer.rate))
                                : 0.0f;
        };
        std::string why;
        if (!recordWithSettings(bypassed(std::string("Channel selection=") + c.selection + "\n"),
                                leftOnly, 14.0, peer, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        const long n = 2 * peer.rate;
        const long from = static_cast<long>(peer.capture[0].size()) - n;
        ASSERT_GT(from, 0);
        double level[2];
        for (int ch = 0; ch < 2; ++ch)
            level[ch] = testsupport::toneAmplitude(peer.capture[ch].data() + from,
                                                   static_cast<int>(n), kHz, peer.rate);
        std::printf("%s: tone %.5f on the left output, %.5f on the right\n", c.selection, level[0],
                    level[1]);
        EXPECT_EQ(level[0] > 0.025, c.left);
        EXPECT_EQ(level[1] > 0.025, c.right);
        EXPECT_TRUE(level[0] > 0.025 || level[0] < 0.0005);
        EXPECT_TRUE(level[1] > 0.025 || level[1] < 0.0005);
    }
}

#endif
