// A first start as a new user makes it: `lumivox --no-gui` with a fresh
// HOME (no settings file) on a JACK server with the dummy driver loads the
// default presets, and a 1 kHz tone alternating every 2 s between -6 and
// -30 dBFS (24 dB apart) is played in and the normal output recorded: the
// two levels come out less than 18 dB apart, and no sample reaches -1 dBFS.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"

namespace {

constexpr double kSegment = 2.0; // seconds at each level
constexpr double kLoud = -6.0, kQuiet = -30.0;

/// RMS in dBFS of channel 0 over 1.4 s in the middle of every segment at
/// the loud (or quiet) level from `from` s to the end of the recording, the
/// output lagging the input by `lag` s, medianed over the segments.
double segmentLevel(const JackPeer& peer, double from, double lag, bool loud) {
    const std::vector<float>& c = peer.capture[0];
    std::vector<double> levels;
    for (int k = 0;; ++k) {
        const double start = k * kSegment + lag;
        if ((k % 2 == 0) != loud || start < from)
            continue;
        const long a = static_cast<long>((start + 0.3) * peer.rate);
        const long b = static_cast<long>((start + 1.7) * peer.rate);
        if (b > static_cast<long>(c.size()))
            break;
        double sum = 0.0;
        for (long i = a; i < b; ++i)
            sum += double(c[i]) * c[i];
        levels.push_back(10.0 * std::log10(std::max(sum / double(b - a), 1e-20)));
    }
    if (levels.empty())
        return -HUGE_VAL;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

TEST(DefaultPresetProgramPeer, AFreshHomeStartsWithTheDefaultPresetsOnJack) {
    // The output fades in over its first 10 s: 28 s are recorded and the
    // segments from 12 s on measured.
    constexpr double kSeconds = 28.0;
    constexpr int kServerRate = 44100; // the rate the run's server starts at
    JackPeer peer;
    std::string why, output;
    const auto tone = [](int, long frame) {
        const double t = double(frame) / kServerRate;
        const bool loud = static_cast<long>(t / kSegment) % 2 == 0;
        const double amplitude = std::pow(10.0, (loud ? kLoud : kQuiet) / 20.0) * std::sqrt(2.0);
        return static_cast<float>(amplitude * std::sin(6.283185307179586 * 1000.0 * t));
    };
    // No settings file: a HOME as fresh as a new user's. What the program
    // printed up to its output's opening is kept.
    SettingsFileRunOptions options;
    options.rate = kServerRate;
    options.whileRecording = [&output](ProgramRun& program) { output = program.output(); };
    if (!recordWithSettings("", tone, kSeconds, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    EXPECT_NE(output.find("No settings file found: loading the default presets"), std::string::npos)
        << output;
    ASSERT_EQ(peer.rate, kServerRate);

    // The lag through the processor and the server: the shift at which the
    // segments' levels differ most.
    double lag = 0.0, widest = -HUGE_VAL;
    for (double shift = 0.0; shift < kSegment; shift += 0.01) {
        const double spread =
            segmentLevel(peer, 12.0, shift, true) - segmentLevel(peer, 12.0, shift, false);
        if (spread > widest) {
            widest = spread;
            lag = shift;
        }
    }
    const double loud = segmentLevel(peer, 12.0, lag, true);
    const double quiet = segmentLevel(peer, 12.0, lag, false);
    std::printf("tone in at %+.0f and %+.0f dBFS (24 dB apart): out at %+.1f and %+.1f dBFS, "
                "%.1f dB apart; lag %.2f s\n",
                kLoud, kQuiet, loud, quiet, loud - quiet, lag);
    // The loudest sample of both channels once the output has faded in: the
    // final peak remover and the post amplifier after it hold it below
    // -1 dBFS.
    float peak = 0.0f;
    for (const std::vector<float>& c : peer.capture)
        for (std::size_t i = static_cast<std::size_t>(12.0 * peer.rate); i < c.size(); ++i)
            peak = std::max(peak, std::fabs(c[i]));
    const double peakDb = 20.0 * std::log10(std::max(peak, 1e-9f));
    std::printf("loudest output sample %.2f dBFS\n", peakDb);
    // Both levels come through, the preset's compression brings them less
    // than 18 dB apart, and nothing comes near full scale.
    EXPECT_GT(quiet, -60.0);
    EXPECT_LT(loud - quiet, 18.0);
    EXPECT_LT(peakDb, -1.0);
}

} // namespace
#endif
