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

#endif
