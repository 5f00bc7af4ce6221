// Two first starts of the processor on the same input give the same output:
// each a fresh HOME (so the transforms' plans are timed anew in each), the
// default preset, a music-like programme played a fixed number of frames
// after the program's first output frame, so that it falls alike against the
// chain's blocks and the start's fade-in in both runs.

#include "ProgramRun.h"
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr double kSeconds = 7.0;
/// Past the first output frame, and more than any period the tests use.
constexpr long kAnchorFrames = 8192;

/// Stereo programme, frames interleaved: a kick on every beat, a hi-hat burst
/// on the off-beat, a bass line and noise that differs between the channels,
/// loud enough that the AGC, the compressors and the clippers all work.
std::vector<float> programme(int rate) {
    const long n = static_cast<long>(kSeconds * rate);
    std::vector<float> x(static_cast<std::size_t>(2 * n));
    std::uint32_t seed = 12345u;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const double notes[4] = {55.0, 65.4, 82.4, 73.4};
    double phase = 0.0;
    for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.5);
        const double offBeat = std::fmod(t + 0.25, 0.5);
        phase += 2.0 * M_PI * notes[static_cast<int>(t / 1.75) % 4] / rate;
        const double common = 0.6 * std::exp(-beat / 0.08) * std::sin(2.0 * M_PI * 50.0 * beat) +
                              0.2 * std::sin(phase);
        const double hat = 0.2 * std::exp(-offBeat / 0.02);
        for (int c = 0; c < 2; ++c) {
            x[static_cast<std::size_t>(2 * i + c)] =
                static_cast<float>(0.5 * (common + (0.05 + hat) * noise()));
        }
    }
    return x;
}

/// One first start: the output recorded from the programme's first frame.
/// False with `why` when JACK is missing.
bool firstStart(int rate, const std::vector<float>& input, JackPeer& peer, std::string& why) {
    SettingsFileRunOptions options;
    options.rate = rate;
    options.anchoredAt = kAnchorFrames;
    const long frames = static_cast<long>(input.size() / 2);
    const auto source = [&input, frames](int c, long t) {
        return t < frames ? input[static_cast<std::size_t>(2 * t + c)] : 0.0f;
    };
    return recordWithSettings("", source, kSeconds, peer, why, options);
}

/// The xruns reported from the recording's first cycle on.
int xrunsWhileRecording(const JackPeer& peer) {
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    return cycles.empty() ? 0 : peer.xruns.load() - cycles.front().xruns;
}

} // namespace

TEST(RepeatRunsProgramPeer, TwoFirstStartsOnOneInputGiveTheSameOutput) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<float> input = programme(rate);
        JackPeer first;
        JackPeer second;
        std::string why;
        if (!firstStart(rate, input, first, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        ASSERT_TRUE(firstStart(rate, input, second, why)) << why;
        ASSERT_TRUE(first.anchored() && second.anchored())
            << "the outputs carried sound before the recording was armed";
        const int late[2] = {xrunsWhileRecording(first), xrunsWhileRecording(second)};
        if (late[0] > 0 || late[1] > 0)
            GTEST_SKIP() << "the server ran late while recording (" << late[0] << " and " << late[1]
                         << " xruns): the runs lost different frames";
        // Per second from the first on: the difference against the output.
        double worst = -400.0;
        long differing = 0;
        for (long s = 1; s < static_cast<long>(kSeconds); ++s) {
            double level = 0.0;
            double difference = 0.0;
            for (int c = 0; c < 2; ++c) {
                for (long i = s * rate; i < (s + 1) * rate; ++i) {
                    const double a = first.capture[c][static_cast<std::size_t>(i)];
                    const double d = a - second.capture[c][static_cast<std::size_t>(i)];
                    level += a * a;
                    difference += d * d;
                    differing += d != 0.0;
                }
            }
            ASSERT_GT(level, 1e-6 * rate) << "no programme came back in second " << s;
            worst = std::max(worst, 10.0 * std::log10(std::max(difference, 1e-300) / level));
        }
        std::printf("%d Hz: from 1 s on the runs differ by %.1f dB at worst (%ld samples)\n", rate,
                    worst, differing);
        EXPECT_LT(worst, -120.0);
    }
}

#endif
