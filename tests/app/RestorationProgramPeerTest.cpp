// The repair blocks as a settings file switches them on: the processor
// itself (`lumivox --no-gui`) on a JACK server with the dummy driver, a peer
// playing a test signal into it and recording its normal output, the rest
// of the chain at factory settings (FFT order 12).
// - A sine quantised to 8 bits comes back with less staircase error with
//   the dequantizer on than with it off.
// - With the delossifier on, stationary noise comes back intact and later:
//   the block holds each channel 2,880 samples (plus the frame overlap it
//   reads behind) longer. The sound card's output ring keeps its own
//   latency target and takes up part of that in whole processing hops, so
//   the stream shows at least one hop more and at most the block's delay.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "audio_io/SettingsFileRun.h"

namespace {

constexpr double kSeconds = 15.0;
constexpr double kSettled = 11.5; ///< the output has faded in by then

/// A repeatable white noise in [-1, 1) for frame `t`.
float noiseAt(long t) {
    std::uint32_t h = static_cast<std::uint32_t>(t) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h) / 2147483648.0f - 1.0f;
}

} // namespace

TEST(RestorationProgramPeer, TheDequantizerFromTheSettingsFileSmoothsAnEightBitSine) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    // 997 Hz: its rounding error is no repeating pattern of the tone's harmonics.
    constexpr double kHz = 997.0;
    constexpr double kStep = 1.0 / 128.0; // 8 bits over -1 .. 1
    const auto run = [&](const char* enabled, double& error, std::string& why) {
        JackPeer peer;
        const auto quantised = [&peer](int, long t) {
            const double x = 0.6 * std::sin(2.0 * M_PI * kHz * static_cast<double>(t) / peer.rate);
            return static_cast<float>(std::round(x / kStep) * kStep);
        };
        if (!recordWithSettings(std::string("[Dequantizer]\nEnabled=") + enabled +
                                    "\nInput bits=8\n",
                                quantised, kSeconds, peer, why))
            return false;
        error = medianOverWindows(peer, static_cast<long>(kSettled * peer.rate),
                                  [&peer](const float* x, long n) {
                                      return peerrun::residualAgainstSine(x, n, kHz, peer.rate);
                                  });
        return true;
    };
    std::string why;
    double off = 0.0, on = 0.0;
    if (!run("0", off, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(run("1", on, why)) << why;
    std::printf("staircase error (RMS against a clean sine): %.3g dequantizer off, %.3g on; "
                "an 8-bit step's rounding is %.3g\n",
                off, on, kStep / std::sqrt(12.0));
    // Off, the output carries the rounding as it came in.
    EXPECT_NEAR(off, kStep / std::sqrt(12.0), 0.5 * kStep / std::sqrt(12.0));
    EXPECT_LT(on, 0.6 * off) << "the dequantizer took too little of the staircase away";
}

TEST(RestorationProgramPeer, TheDelossifierFromTheSettingsFileDelaysTheOutput) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    const auto source = [](long t) { return 0.1f * noiseAt(t); };
    const auto run = [&](const char* enabled, long& lag, double& match, std::string& why) {
        JackPeer peer;
        if (!recordWithSettings(std::string("[Delossifier]\nEnabled=") + enabled + "\n",
                                [&source](int, long t) { return source(t); }, 15.0, peer, why))
            return false;
        // A stretch no xrun cut, once the output has faded in.
        const long n = static_cast<long>(peer.capture[0].size());
        const long from = stretchWithoutXrun(peer, peer.cycles(),
                                             static_cast<long>(kSettled * peer.rate), n, 1L << 14);
        EXPECT_GE(from, 0) << "every stretch of the recording has an xrun";
        lag = from < 0 ? -1 : peerrun::lagOf(peer, source, from, match);
        return true;
    };
    std::string why;
    long off = 0, on = 0;
    double matchOff = 0.0, matchOn = 0.0;
    if (!run("0", off, matchOff, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(run("1", on, matchOn, why)) << why;
    std::printf("output lag %ld frames with the delossifier off (match %.4f), %ld on (match "
                "%.4f): %ld later\n",
                off, matchOff, on, matchOn, on - off);
    ASSERT_GT(matchOff, 0.9) << "the output does not repeat the input";
    // (A loaded machine may cut a processing block short now and then.)
    EXPECT_GT(matchOn, 0.9) << "the delossifier changed stationary noise";
    // Order 12: hops of 2,048 frames, the frame overlap at most 2,048; the
    // sound card's ring may settle one JACK period (512) apart between runs.
    EXPECT_GE(on - off, 2048 - 512);
    EXPECT_LE(on - off, 2880 + 2048 + 512);
}

#endif
