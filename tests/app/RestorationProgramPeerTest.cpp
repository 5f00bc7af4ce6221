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
// - With the delossifier's spectral hole filler on as well, the holes of a
//   noise come out filled.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "audio_io/SettingsFileRun.h"
#include "support/BandEnergy.h"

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

/// Noise from 100 Hz to 9.5 kHz with a hole 150 Hz wide at every multiple of
/// 500 Hz, about -20 dBFS: one period of 2^16 samples made in the frequency
/// domain (each kept bin at one level and a random phase, the same every
/// run), so the holes are empty to float rounding however it is cut.
class HoledNoise {
public:
    static constexpr int kOrder = 16;
    static constexpr double kHoleWidth = 150.0;
    static constexpr double kHoleSpacing = 500.0;

    static bool inHole(double f, double halfWidth) {
        const double nearest = kHoleSpacing * std::round(f / kHoleSpacing);
        return nearest > 0.0 && std::fabs(f - nearest) < halfWidth;
    }

    explicit HoledNoise(double rate) {
        const int n = 1 << kOrder;
        std::vector<float> spectrum(static_cast<std::size_t>(n) + 2, 0.0f);
        std::mt19937 random(51);
        std::uniform_real_distribution<double> turn(0.0, 2.0 * M_PI);
        for (int k = 1; k < n / 2; ++k) {
            const double f = k * rate / n, phase = turn(random);
            if (f >= 100.0 && f <= 9500.0 && !inHole(f, kHoleWidth / 2.0)) {
                spectrum[2 * k] = static_cast<float>(std::cos(phase));
                spectrum[2 * k + 1] = static_cast<float>(std::sin(phase));
            }
        }
        period_.resize(static_cast<std::size_t>(n));
        platform::fftInverse(platform::fftSpec(kOrder), spectrum.data(), period_.data(), nullptr);
        double power = 0.0;
        for (float v : period_)
            power += double(v) * v;
        const float scale = static_cast<float>(0.1 / std::sqrt(power / n));
        for (float& v : period_)
            v *= scale;
    }
    float at(long t) const { return period_[static_cast<std::size_t>(t) & (period_.size() - 1)]; }

private:
    std::vector<float> period_;
};

// The delossifier's spectral hole filler as a settings file switches it on,
// behind the delossifier: noise with holes 150 Hz wide every 500 Hz comes
// out with the holes from 1 to 9 kHz filled. Measured per 8,192-sample
// window of the settled output as the energy in the middle 50 Hz of each
// hole against the energy of the kept band between them (the median over
// the windows), with the hole filler off and on.
TEST(RestorationProgramPeer, TheHoleFillerFromTheSettingsFileFillsTheHolesOfANoise) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    constexpr int kWindowOrder = 13;
    const auto run = [&](const char* filler, double& holesBelowBand, std::string& why) {
        JackPeer peer;
        const HoledNoise noise(SettingsFileRunOptions{}.rate); // the server's rate
        if (!recordWithSettings(std::string("[Delossifier]\nEnabled=1\n"
                                            "Spectral hole filler - Enabled=") +
                                    filler + "\n",
                                [&noise](int, long t) { return noise.at(t); }, kSeconds, peer,
                                why))
            return false;
        holesBelowBand = medianOverWindows(
            peer, static_cast<long>(kSettled * peer.rate),
            [&peer](const float* x, long) {
                const auto energy = [&](double lo, double hi) {
                    return testsupport::bandEnergy(x, kWindowOrder, peer.rate, lo, hi);
                };
                double holes = 0.0, band = 0.0;
                for (double f = 1000.0; f <= 9000.0; f += HoledNoise::kHoleSpacing) {
                    holes += energy(f - 25.0, f + 25.0);
                    band += energy(f + 100.0, f + 400.0);
                }
                return 10.0 * std::log10(std::max(holes, 1e-30) / std::max(band, 1e-30));
            },
            1L << kWindowOrder);
        return true;
    };
    std::string why;
    double off = 0.0, on = 0.0;
    if (!run("0", off, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(run("1", on, why)) << why;
    std::printf("energy in the holes against the band between them: %.1f dB with the hole "
                "filler off, %.1f dB on\n",
                off, on);
    EXPECT_LT(off, -40.0) << "the holes did not come through empty";
    EXPECT_GT(on, off + 30.0) << "the hole filler filled too little";
}

#endif
