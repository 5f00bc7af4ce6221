// The advanced clipper's settings heard end to end: the processor itself
// (`lumivox --no-gui`) on a JACK server with the dummy driver, the advanced
// clipper on at drive 3 from a settings file, loud steady tones played in,
// and each setting changed over the web interface's value protocol on the
// running program, then set back. Each row's measure moves the way the
// setting says while it is changed, and returns when it returns.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "support/BandEnergy.h"
#include "support/PinkNoise.h"
#include "support/ToneMeasure.h"

namespace {

constexpr double kSettle = 12.0; ///< the fade-in and the blocks' first gains
constexpr double kStep = 4.0;    ///< from a change to its measurement
constexpr double kWindow = 1.5;  ///< each measurement's length

/// The recording's window of kWindow seconds ending `at` seconds in.
const float* windowAt(const JackPeer& peer, double at, long& n) {
    n = static_cast<long>(kWindow * peer.rate);
    return peer.capture[0].data() + static_cast<long>(at * peer.rate) - n;
}

/// The summed power (dB re full scale) of the frequencies in `hz`: one
/// tone's level, or a family of products.
double productsDb(const JackPeer& peer, double at, const std::vector<double>& hz) {
    long n = 0;
    const float* x = windowAt(peer, at, n);
    double p = 0.0;
    for (double f : hz) {
        const double a = testsupport::toneAmplitude(x, static_cast<int>(n), f, peer.rate);
        p += a * a;
    }
    return 10.0 * std::log10(std::max(p, 1e-18));
}

/// A setting, the value it is changed to and the one it returns to, the measure
/// that shows it, and the least change of that measure (dB) in the
/// direction the setting gives: positive, at least that much up; negative,
/// at least that much down.
struct Row {
    const char* name;
    int id;
    const char* changed;
    const char* back;
    std::function<double(const JackPeer&, double)> measure;
    double boundDb;
};

/// A settings file, the tones played in (each at 0.3) and the rows run on
/// one program.
struct Group {
    std::string settings;
    std::vector<double> tones;
    std::vector<Row> rows;
};

const auto products = [](std::vector<double> hz) {
    return [hz](const JackPeer& p, double at) { return productsDb(p, at, hz); };
};

const auto tone = [](double hz) { return products({hz}); };

/// The advanced clipper on, driven hard: the settings file of every group.
const std::string kClipper = "[Common]\nExtra loudness - Enabled=1\nExtra loudness=3\n";
const std::string kStage = "Extra loudness - New Bass Protection - Stage ";

/// Runs `g` on one program: after the settle each row's setting is changed
/// over the web interface, measured kStep later, set back and measured
/// again kStep after that; then checks every row.
void runGroup(const Group& g) {
    std::vector<peerrun::SettingRow> rows;
    for (const Row& r : g.rows)
        rows.push_back({r.name, r.id, r.changed, r.back, r.measure, r.boundDb, 0.5});
    const std::vector<double> tones = g.tones;
    const auto source = [tones](int, long t) {
        double v = 0.0;
        for (double hz : tones)
            v += std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0);
        return static_cast<float>(0.3 * v);
    };
    std::string why;
    if (!peerrun::runSettingGroups({{kClipper + g.settings, source, rows, {}, kSettle, kStep}},
                                   why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
}

} // namespace
#endif

// Three steady tones (60 Hz, 1 kHz, 6 kHz): lower mids and highs clipping
// levels take the 1 kHz and 6 kHz tones down; the bass shape's strength lets
// the 60 Hz tone's harmonics (120 to 300 Hz) through, and turning the even
// harmonics off, their limit or their strength down holds them back; a lower
// deep-bass threshold takes the 60 Hz tone down, and more clipping passes
// the 1 kHz tone (with "Limit CPU" at "Limitless": its factory "Sane
// maximum" caps the passes at 10).
TEST(ClipperSettingsProgramPeer, TheClipperLevelsAndHarmonicsMoveTheOutputAndReturn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    const auto bassHarmonics = products({120.0, 180.0, 240.0, 300.0});
    runGroup({"Block heavy CPU processing=Limitless\n",
              {60.0, 1000.0, 6000.0},
              {
                  {"mids clipping level", 3828, "0.6", "1.19", tone(1000.0), -1.0},
                  {"highs clipping level", 2844, "0.6", "1.42", tone(6000.0), -1.5},
                  {"bass shape strength", 441, "1", "0", bassHarmonics, 10.0},
                  {"even harmonics", 7101, "0", "1", bassHarmonics, -1.0},
                  {"even harmonics' limit", 7105, "1", "2", bassHarmonics, -1.0},
                  {"even harmonics' strength", 7104, "0", "0.5", bassHarmonics, -1.0},
                  {"deep bass threshold", 294, "0.2", "0.71", tone(60.0), -2.0},
                  {"strictness", 397, "20", "6", tone(1000.0), -0.2},
              }});
#endif
}

// The bass clip after the bands: switched on (at a low clip level from the
// settings file) it takes a 60 Hz tone down (below its band's 100 Hz); on,
// a higher clip level lets the tone up, a lower end of its band (100 Hz
// instead of 300 Hz) lets a 150 Hz tone up, and more passes hold the 60 Hz
// tone further down.
TEST(ClipperSettingsProgramPeer, TheBassClipAfterTheBandsMovesTheBassAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    runGroup({kStage + "3 - Clip level=0.2\n",
              {60.0, 1000.0},
              {
                  {"bass clip after the bands", 6507, "1", "0", tone(60.0), -3.0},
              }});
    runGroup({kStage + "3 clipping=1\n" + kStage + "3 - Clip level=0.2\n",
              {60.0, 150.0, 1000.0},
              {
                  {"its clip level", 6510, "0.6", "0.2", tone(60.0), 2.5},
                  {"its band's end", 6509, "100", "300", tone(150.0), 2.5},
                  {"its passes", 6511, "5", "1", tone(60.0), -0.3},
              }});
#endif
}

// Pink noise driven into the clipper: the grain switch ("softer and duller
// but less grainy": cross-fades of 128 samples and 20 medium-frame passes in
// place of 256 and 2) takes the highs down, and they come back when it is
// switched off.
TEST(ClipperSettingsProgramPeer, TheGrainSwitchDullsTheHighsAndReturns) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    platform::initFftSpecs();
    // The energy (dB) of the band over the window, in eight transforms.
    const auto band = [](double lo, double hi) {
        return [lo, hi](const JackPeer& p, double at) {
            long n = 0;
            const float* x = windowAt(p, at, n);
            double e = 0.0;
            for (long k = 0; (k + 1) * 8192 <= n; ++k)
                e += testsupport::bandEnergy(x + k * 8192, 13, p.rate, lo, hi);
            return 10.0 * std::log10(std::max(e, 1e-18));
        };
    };
    const std::vector<float> noise = testsupport::pinkNoise(7u, 44100 * 60, 0.5f);
    const auto source = [noise](int, long t) {
        return noise[static_cast<std::size_t>(t) % noise.size()];
    };
    std::string why;
    if (!peerrun::runSettingGroups(
            {{kClipper,
              source,
              {
                  {"grain, highs 5-15 kHz", 6776, "1", "0", band(5000.0, 15000.0), -0.05, 0.05},
                  {"grain, top 15-20 kHz", 6776, "1", "0", band(15000.0, 20000.0), -0.05, 0.1},
              },
              {},
              kSettle,
              kStep}},
            why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
#endif
}
