// The auto EQ as a settings file switches it on with four bands, heard
// through the processor itself (`lumivox --no-gui`) on a JACK server with its
// dummy driver: pink noise with its highs cut by a shelf comes out with a
// spectrum closer to pink's than it went in, at the level it has with the
// auto EQ off give or take the bands' largest cut and boost. The file puts
// the four bands two octaves apart and gives each the same target (the
// factory targets fall towards the highs), so pink noise is what the bands
// aim at, and their whole effect strength (the factory's half corrects half
// as far).

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#include "platform/Fft.h"
#include "support/BandEnergy.h"
#include "support/PinkNoise.h"

using testsupport::kThreadSanitizer;

namespace {

constexpr int kOrder = 15;
constexpr long kFrames = 1L << kOrder;
constexpr double kRate = 44100.0;

/// Pink noise, the same every run, with a high shelf of `shelfDb` at 2 kHz
/// (RBJ, slope 1) over it.
std::vector<float> shelvedPink(long frames, double shelfDb) {
    const double a = std::pow(10.0, shelfDb / 40.0), w = 2.0 * M_PI * 2000.0 / kRate;
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0), c = std::cos(w);
    const double r = 2.0 * std::sqrt(a) * alpha;
    const double b0 = a * ((a + 1) + (a - 1) * c + r), b1 = -2 * a * ((a - 1) + (a + 1) * c),
                 b2 = a * ((a + 1) + (a - 1) * c - r), a0 = (a + 1) - (a - 1) * c + r,
                 a1 = 2 * ((a - 1) - (a + 1) * c), a2 = (a + 1) - (a - 1) * c - r;
    std::vector<float> out = testsupport::pinkNoise(73, static_cast<std::size_t>(frames), 0.03f);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : out) {
        const double x = v;
        const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        v = static_cast<float>(y);
    }
    return out;
}

/// The auto EQ's four band centres, two octaves apart.
constexpr double kCentres[] = {125.0, 500.0, 2000.0, 8000.0};

/// The level (dB) of the octave around each band centre, summed over the
/// whole 2^15-frame stretches of `x` from `from` to `to`.
std::vector<double> bandLevels(const std::vector<float>& x, long from, long to) {
    std::vector<double> levels;
    for (double c : kCentres) {
        double e = 0.0;
        for (long a = from; a + kFrames <= to; a += kFrames)
            e += testsupport::bandEnergy(x.data() + a, kOrder, kRate, c / std::sqrt(2.0),
                                         c * std::sqrt(2.0));
        levels.push_back(10.0 * std::log10(e));
    }
    return levels;
}

/// How far `levels` are from `reference`'s shape (the same levels moved up
/// or down together): the spread between the largest and smallest difference.
double unevenness(const std::vector<double>& levels, const std::vector<double>& reference) {
    double lo = 1e9, hi = -1e9;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        lo = std::min(lo, levels[k] - reference[k]);
        hi = std::max(hi, levels[k] - reference[k]);
    }
    return hi - lo;
}

/// The RMS level (dB) of `x` over [from, to).
double levelDb(const std::vector<float>& x, long from, long to) {
    double e = 0.0;
    for (long i = from; i < to; ++i)
        e += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(e / static_cast<double>(std::max(to - from, 1L)) + 1e-30);
}

/// The auto EQ `on` or off with four bands two octaves apart, each aiming
/// at the same level with its whole effect strength.
std::string autoEqSettings(bool on) {
    std::string s =
        std::string("[Spectrum Correction]\nEnabled=") + (on ? "1" : "0") + "\nNumber of bands=4\n";
    for (int n = 1; n <= 4; ++n)
        s += "Center frequency band " + std::to_string(n) + "=" +
             std::to_string(static_cast<int>(kCentres[n - 1])) + "\nRelative target band " +
             std::to_string(n) + "=32768\nEffect strength band " + std::to_string(n) + "=1\n";
    return s;
}

} // namespace

TEST(AutoEqProgramPeer, FourBandsOnBringShelvedPinkNoiseTowardsPinkAtItsLevel) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    constexpr double kSeconds = 16.0;
    const long loop = 8 * kFrames;
    const std::vector<float> pink = shelvedPink(loop, 0.0);
    const std::vector<float> input = shelvedPink(loop, -12.0);
    auto source = [&](int, long t) { return input[static_cast<std::size_t>(t % loop)]; };
    JackPeer peer, plain;
    std::string why;
    if (!recordWithSettings(autoEqSettings(true), source, kSeconds, peer, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    if (!recordWithSettings(autoEqSettings(false), source, kSeconds, plain, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const std::vector<double> reference = bandLevels(pink, 0, loop),
                              in = bandLevels(input, 0, loop);
    const long end = static_cast<long>(peer.capture[0].size());
    const long plainEnd = static_cast<long>(plain.capture[0].size());
    ASSERT_GT(end, 4 * kFrames);
    ASSERT_GT(plainEnd, 4 * kFrames);
    const std::vector<double> out = bandLevels(peer.capture[0], end - 4 * kFrames, end);
    for (std::size_t k = 0; k < out.size(); ++k)
        std::printf("%5.0f Hz: pink %6.2f dB, in %6.2f dB, out %6.2f dB\n", kCentres[k],
                    reference[k], in[k], out[k]);
    const double before = unevenness(in, reference), after = unevenness(out, reference);
    std::printf("unevenness against pink noise: %.2f dB in, %.2f dB out\n", before, after);
    EXPECT_LT(after, before - 3.0);

    // Every band's gain stays between its largest cut (1.5 dB for the
    // file's four bands at their factory values) and its largest boost
    // (8 dB), so the whole programme does too.
    const double on = levelDb(peer.capture[0], end - 4 * kFrames, end);
    const double off = levelDb(plain.capture[0], plainEnd - 4 * kFrames, plainEnd);
    std::printf("output level: %.2f dB with the auto EQ, %.2f dB without\n", on, off);
    EXPECT_GT(on - off, -1.5 - 0.5);
    EXPECT_LT(on - off, 8.0 + 0.5);
}

#endif
