// The repair blocks as a settings file switches them on: the processor
// itself (`lumivox --no-gui`) on a JACK server with the dummy driver, a peer
// playing a test signal into it and recording its normal output, the rest
// of the chain at factory settings (FFT order 12).
// - A sine quantised to 8 bits comes back with less staircase error with
//   the dequantizer on than with it off.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"

namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr double kSeconds = 15.0;
constexpr double kSettled = 11.5; ///< the output has faded in by then

/// What is left of `n` samples at `x` once the best sine of `hz` at `rate`
/// (with an offset) is taken out, as RMS: the error against a clean tone,
/// whatever the phase and gain the run gave it.
double residualAgainstSine(const float* x, long n, double hz, int rate) {
    // Normal equations of x ~ a sin + b cos + c.
    double m[3][3] = {}, v[3] = {};
    for (long i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        const double f[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            v[r] += f[r] * x[i];
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
        }
    }
    // Gaussian elimination on the 3 x 3 system.
    for (int p = 0; p < 3; ++p) {
        for (int r = p + 1; r < 3; ++r) {
            const double k = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c)
                m[r][c] -= k * m[p][c];
            v[r] -= k * v[p];
        }
    }
    double coef[3];
    for (int r = 2; r >= 0; --r) {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * coef[c];
        coef[r] = s / m[r][r];
    }
    double sum = 0.0;
    for (long i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        const double e = x[i] - (coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2]);
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace

TEST(RestorationProgramPeer, TheDequantizerFromTheSettingsFileSmoothsAnEightBitSine) {
    if (kThreadSanitizer)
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
                                      return residualAgainstSine(x, n, kHz, peer.rate);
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

#endif
