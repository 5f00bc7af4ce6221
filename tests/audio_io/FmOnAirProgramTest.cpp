// The FM route on air as a transmitter engineer checks it: the program in
// HVD mode on a JACK dummy server at 192 kHz, with the default processing
// preset and the settings file's FM transmitter on, its multiplex recorded
// from the program's output ports and measured here: the pre-emphasis it
// carries, its peaks against the route's 100 %, and the frequency of a tone
// played through the one server. The suites run at the route's full rate in
// real time: not under ThreadSanitizer.
#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"
#include "support/BandEnergy.h"
#include "support/PeerSkip.h"
#include "support/PinkNoise.h"
#include "support/ToneMeasure.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 192000;
/// The FM route's 100 % at its port: the route's default level.
constexpr double kFull = 0.707;

std::string defaultPreset() {
    std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) + "/resources/presets/DefaultProcessing.preset");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The default processing preset with the input at the route's rate and the
/// FM transmitter's `fm` lines (under its section) after it.
std::string settingsWith(const std::string& fm) {
    return defaultPreset() + "\n[Soundcard - Input]\nSample rate=192000\n[FM Transmitter]\n" +
           "Enabled=1\nStereo encoder enabled=1\nPilot signal volume=9\n" + fm;
}

/// Records `seconds` of the program's first two output ports (in HVD mode
/// the multiplex on the first) with `settings`, `source` played in.
bool recordRoute(const std::string& settings, bool hvd, std::function<float(int, long)> source,
                 double seconds, JackPeer& peer, std::string& why) {
    SettingsFileRunOptions options;
    options.rate = kRate;
    options.period = 1024;
    if (hvd)
        options.arguments = {"--hvd"};
    return recordWithSettings(settings, std::move(source), seconds, peer, why, options);
}

/// A pink noise of `rms` (full scale 1) for `seconds` at the route's rate.
std::shared_ptr<std::vector<float>> pink(unsigned seed, double seconds, double rms) {
    auto v = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(seed, static_cast<std::size_t>(seconds * kRate), 1.0f));
    double sum = 0.0;
    for (const float x : *v)
        sum += double(x) * x;
    const float g = static_cast<float>(rms / std::sqrt(sum / double(v->size())));
    for (float& x : *v)
        x *= g;
    return v;
}

/// Power of channel 0 in [lo, hi) Hz from `from` on, summed over Hann
/// windows of 2^14 samples overlapping by half.
double bandPower(const JackPeer& peer, long from, double lo, double hi) {
    constexpr int kOrder = 14;
    platform::initFftSpecs();
    const std::vector<float>& x = peer.capture[0];
    double e = 0.0;
    for (long a = from; a + (1L << kOrder) <= static_cast<long>(x.size()); a += 1L << (kOrder - 1))
        e += testsupport::bandEnergy(x.data() + a, kOrder, peer.rate, lo, hi);
    return e;
}

/// The output's rise at 10 kHz re 1 kHz in dB, over bands of ±5 %.
double riseAt10k(const JackPeer& peer, long from) {
    return 10.0 * std::log10(bandPower(peer, from, 9500.0, 10500.0) /
                             bandPower(peer, from, 950.0, 1050.0));
}

/// A first-order pre-emphasis of `us` at 10 kHz re 1 kHz in dB.
double emphasisRise(double us) {
    const auto g = [us](double f) {
        const double w = 2.0 * M_PI * f * us * 1e-6;
        return 1.0 + w * w;
    };
    return 10.0 * std::log10(g(10000.0) / g(1000.0));
}

/// The multiplex's peaks from `from` on, against the route's 100 %.
struct Peaks {
    double peak = 0.0; ///< the largest sample, 1.0 = 100 %
    long above = 0;    ///< samples above 100 %
    long near = 0;     ///< samples within 0.1 % of it or above
    long count = 0;
};
Peaks peaksOf(const JackPeer& peer, long from) {
    const std::vector<float>& x = peer.capture[0];
    Peaks p;
    for (long i = from; i < static_cast<long>(x.size()); ++i) {
        const double v = std::fabs(x[i]) / kFull;
        p.peak = std::max(p.peak, v);
        p.above += v > 1.0 ? 1 : 0;
        p.near += v > 0.999 ? 1 : 0;
        ++p.count;
    }
    return p;
}

/// The frequency of the tone near `f0` in channel 0 from `from` to `to`: the
/// phase step between adjacent tenths of a second, medianed over the
/// recording (a pair that a dropped block disturbs stands out and is left
/// out by the median).
double toneFrequency(const JackPeer& peer, long from, long to, double f0) {
    const std::vector<float>& x = peer.capture[0];
    to = std::min(to, static_cast<long>(x.size()));
    const long n = peer.rate / 10;
    const auto phasor = [&](long a, double& re, double& im) {
        re = im = 0.0;
        for (long i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n);
            const double ph = 2.0 * M_PI * f0 * double(a + i) / peer.rate;
            re += x[a + i] * w * std::cos(ph);
            im -= x[a + i] * w * std::sin(ph);
        }
    };
    std::vector<double> f;
    for (long a = from; a + 2 * n <= to; a += n) {
        double r1, i1, r2, i2;
        phasor(a, r1, i1);
        phasor(a + n, r2, i2);
        const double step = std::atan2(i2 * r1 - r2 * i1, r2 * r1 + i2 * i1);
        f.push_back(f0 + step / (2.0 * M_PI * double(n) / peer.rate));
    }
    if (f.empty())
        return 0.0;
    std::nth_element(f.begin(), f.begin() + f.size() / 2, f.end());
    return f[f.size() / 2];
}

} // namespace

// Small signals (pink noise at -40 dBFS, the same in both channels: L + R
// alone): with the default processing preset the multiplex rises at 10 kHz
// re 1 kHz by the pre-emphasis of the time constant the FM page sets, more
// than the same preset's normal output (a run without --hvd) does, within
// 1 dB. A bypass passes the programme as it came in on every output, the
// multiplex too: the pre-emphasis runs and the end of the chain takes it off
// again, so the bypassed multiplex has the normal output's response within
// 0.5 dB.
TEST(FmOnAirPeer, TheMultiplexCarriesThePreEmphasisOfItsTimeConstant) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    constexpr double kSeconds = 16.0;
    const auto noise = pink(7u, kSeconds + 25.0, std::pow(10.0, -40.0 / 20.0));
    const auto source = [noise](int, long t) {
        return (*noise)[static_cast<std::size_t>(t) % noise->size()];
    };
    struct Case {
        const char* name;
        bool bypass;
        bool hvd;
        const char* time; // the FM page's pre-emphasis time
        double us;
    };
    const Case cases[] = {{"normal output", false, false, "50", 0.0},
                          {"multiplex, 50 us", false, true, "50", 50.0},
                          {"multiplex, 75 us", false, true, "75", 75.0},
                          {"bypassed, normal output", true, false, "50", 0.0},
                          {"bypassed, multiplex, 75 us", true, true, "75", 75.0}};
    double normal = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackPeer peer;
        std::string why;
        const std::string settings =
            settingsWith(std::string("Pre-emphasis time=") + c.time + "\n") +
            (c.bypass ? "[Lumivox Configuration]\nBypass Lumivox=1\n" : "");
        if (!recordRoute(settings, c.hvd, source, kSeconds, peer, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        if (HasFatalFailure())
            return;
        // The last 6 s: the processing's gain control has settled.
        const long from = static_cast<long>(peer.capture[0].size()) - 6L * peer.rate;
        const double rise = riseAt10k(peer, from);
        std::printf("%s: 10 kHz re 1 kHz %+.2f dB", c.name, rise);
        if (!c.hvd) {
            normal = rise;
            std::printf("\n");
            continue;
        }
        std::printf(", %+.2f dB over the normal output (a %.0f us pre-emphasis: %+.2f dB), "
                    "%d xruns\n",
                    rise - normal, c.us, emphasisRise(c.us), peer.xruns.load());
        if (c.bypass)
            EXPECT_NEAR(rise - normal, 0.0, 0.5);
        else
            EXPECT_NEAR(rise - normal, emphasisRise(c.us), 1.0);
    }
}

// Loud programme (independent pink noises at -6 dBFS in each channel) through
// the default processing preset with the FM transmitter, RDS and the pilot
// on: the chain's own final clipper and limiter keep every multiplex sample
// within the route's 100 %, and hardly any sits at it; so they do with the
// BS.412 limiter and the composite clipper switched on as well, and with the
// composite clipper's L-R asymmetry, whose quadrature goes out with the rest.
TEST(FmOnAirPeer, LoudProgrammeStaysWithinThePeakDeviation) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    constexpr double kSeconds = 20.0;
    const auto left = pink(11u, kSeconds + 25.0, 0.5);
    const auto right = pink(12u, kSeconds + 25.0, 0.5);
    const auto source = [left, right](int ch, long t) {
        const std::vector<float>& v = ch == 0 ? *left : *right;
        return v[static_cast<std::size_t>(t) % v.size()];
    };
    struct Case {
        const char* name;
        const char* settings;
    };
    // With the composite clipper the route takes more than a core of a slow
    // machine on one chain thread: it falls behind and the card's reopens
    // leave seconds of silence in the recording. Those cases run on two.
    const Case cases[] = {
        {"default preset", ""},
        {"BS.412 and the composite clipper on",
         "[BS412]\nEnabled=1\nUse composite clipping=1\n[Lumivox Configuration]\nCPU threads=2\n"},
        {"the composite clipper with its L-R asymmetry",
         "[BS412]\nUse composite clipping=1\nComposite clipping - Allow L-R asymmetry=1\n"
         "[Lumivox Configuration]\nCPU threads=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackPeer peer;
        std::string why;
        if (!recordRoute(settingsWith(std::string("RDS encoder enabled=1\nRDS signal volume=4.5\n") +
                                      c.settings),
                         true, source, kSeconds, peer, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        if (HasFatalFailure())
            return;
        // From 8 s on: the output's fade-in is over.
        const Peaks p = peaksOf(peer, 8L * peer.rate);
        const double share = double(p.near) / double(p.count);
        std::printf("%s: multiplex peak %.2f %% of the route's 100 %%, %ld of %ld samples above "
                    "it, %ld (%.4f %%) within 0.1 %% of it or above, %d xruns\n",
                    c.name, 100.0 * p.peak, p.above, p.count, p.near, 100.0 * share,
                    peer.xruns.load());
        EXPECT_EQ(p.above, 0);
        EXPECT_LT(share, 1e-4);
        // Loud enough that the peaks are tested: the composite clipper and
        // the power limiter hold the second case about 1 dB lower.
        EXPECT_GT(p.peak, 0.8) << "the programme is loud enough to test the peaks";
    }
}

/// Whether an xrun (a lost period: a step in the recording that splatters
/// over the spectrum) touched the recording between frames `from` and `to`.
bool xrunBetween(const std::vector<JackPeer::Cycle>& cycles, long from, long to) {
    int before = -1;
    for (const JackPeer::Cycle& c : cycles) {
        if (c.start + c.frames < from)
            continue;
        if (before < 0)
            before = c.xruns;
        if (c.xruns != before)
            return true;
        if (c.start > to)
            break;
    }
    return false;
}

/// The strongest line of channel 0 in [lo, hi) Hz, leaving out [gapLo,
/// gapHi), in each Hann window of 2^14 samples (overlapping by half) in
/// [from, to) that no xrun touched, medianed over the windows: its amplitude
/// re the route's 100 % in dB. A line the processing makes is in every
/// window; a step in the recording that a late block of the loaded program
/// left (which the server's xrun count does not see) splatters over a few.
double strongestLineDb(const JackPeer& peer, long from, long to, double lo, double hi,
                       double gapLo, double gapHi) {
    constexpr int kOrder = 14, kN = 1 << kOrder;
    platform::initFftSpecs();
    const std::vector<float>& x = peer.capture[0];
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    std::vector<float> buf(kN + 2);
    std::vector<double> strongest;
    for (long a = from; a + kN <= to; a += kN / 2) {
        if (xrunBetween(cycles, a, a + kN))
            continue;
        for (int i = 0; i < kN; ++i)
            buf[i] = x[a + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kN));
        platform::fftForwardInPlace(platform::fftSpec(kOrder), buf.data(), nullptr);
        double m = 0.0;
        for (int k = 0; k <= kN / 2; ++k) {
            const double f = double(k) * peer.rate / kN;
            if (f < lo || f >= hi || (f >= gapLo && f < gapHi))
                continue;
            m = std::max(m, std::hypot(double(buf[2 * k]), double(buf[2 * k + 1])));
        }
        strongest.push_back(m);
    }
    if (strongest.empty())
        return NAN;
    std::nth_element(strongest.begin(), strongest.begin() + strongest.size() / 2, strongest.end());
    // A sine of amplitude A at a bin's centre gives A N / 4 through the window.
    return 20.0 * std::log10(std::max(strongest[strongest.size() / 2] * 4.0 / kN, 1e-12) / kFull);
}

// Steady high tones (the same in both channels) of 5, 10 and 15 kHz and pink
// noise, each at -40, -23 and -6 dBFS, through the default processing preset
// with the FM transmitter: the pre-emphasis lifts the tones by up to 14 dB
// in front of the final clipper and limiter, which hold every multiplex
// sample under 99.9 % of the route's 100 % (their peaks between the chain's
// samples included), and nothing the clipping makes reaches above the
// stereo subcarrier: no line from 53 to 96 kHz above -80 dB re 100 %
// (leaving out 57 kHz +/- 2.4 kHz, where RDS would go).
TEST(FmOnAirPeer, HighTonesAndNoiseStayUnderTheRoutesFullModulation) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    // Each signal in turn, the first after the gain control's settling.
    constexpr double kSettle = 14.0, kEach = 7.0, kMeasured = 5.0;
    const double tones[] = {5000.0, 10000.0, 15000.0};
    const int signals = 4; // the three tones, then pink noise
    const double seconds = kSettle + (signals - 1) * kEach + 1.0;
    for (const double dbfs : {-40.0, -23.0, -6.0}) {
        SCOPED_TRACE(dbfs);
        const double rms = std::pow(10.0, dbfs / 20.0);
        const auto noise = pink(5u, 10.0, rms);
        const auto source = [&tones, rms, noise](int, long t) {
            const double at = double(t) / kRate;
            const int k = at < kSettle ? 0 : 1 + static_cast<int>((at - kSettle) / kEach);
            if (k >= 3)
                return (*noise)[static_cast<std::size_t>(t) % noise->size()];
            return static_cast<float>(std::sqrt(2.0) * rms *
                                      std::sin(2.0 * M_PI * tones[k] * at));
        };
        JackPeer peer;
        std::string why;
        if (!recordRoute(settingsWith(""), true, source, seconds, peer, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        if (HasFatalFailure())
            return;
        // The signals reach the recording with the processor's latency (near
        // a second): each is measured over the last kMeasured seconds of its
        // stretch, ending half a second before the next one's start comes out.
        for (int k = 0; k < signals; ++k) {
            const double end = kSettle + k * kEach + 0.5;
            const long to = std::min(static_cast<long>(end * kRate),
                                     static_cast<long>(peer.capture[0].size()));
            const long from = to - static_cast<long>(kMeasured * kRate);
            Peaks p;
            const std::vector<float>& x = peer.capture[0];
            for (long i = from; i < to; ++i) {
                const double v = std::fabs(x[i]) / kFull;
                p.peak = std::max(p.peak, v);
                p.near += v >= 0.999 ? 1 : 0;
            }
            const double line = strongestLineDb(peer, from, to, 53000.0, 96000.0, 54600.0, 59400.0);
            const std::string name =
                k < 3 ? std::to_string(int(tones[k] / 1000.0)) + " kHz" : std::string("pink noise");
            std::printf("%s at %.0f dBFS: multiplex peak %.2f %% of 100 %%, %ld samples at 99.9 %% "
                        "or above, strongest line from 53 to 96 kHz %.1f dB re 100 %% (median "
                        "window), %d xruns\n",
                        name.c_str(), dbfs, 100.0 * p.peak, p.near, line, peer.xruns.load());
            EXPECT_EQ(p.near, 0) << name;
            EXPECT_LT(line, -80.0) << name; // NaN (every window touched by xruns) fails too
            // The programme is loud enough to test the peaks.
            EXPECT_GT(p.peak, 0.3) << name;
        }
    }
}

// A 1 kHz tone through the program in HVD mode on one JACK server: every
// port of the server runs on its clock, the program's own and another
// client's that the settings name as the input device alike, so the tone
// comes out of the multiplex at 1,000 Hz once the first 10 s are over; with
// the input named, over each half of a 90 s run, with and without the
// input's rate line.
TEST(FmOnAirPeer, AToneThroughOneServerKeepsItsFrequency) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    const auto tone = [](int, long t) {
        return 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(t) / kRate));
    };
    const std::string transmitter =
        "[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\nPilot signal volume=9\n";
    const std::string namedInput =
        "[Soundcard - Input]\nDevice ID=lumivox-peer (JACK Audio Connection Kit)\n";
    struct Case {
        const char* name;
        std::string settings;
        double seconds = 20.0;
        bool inputNamed = false; ///< the peer's ports are the input device
    };
    const Case cases[] = {
        {"default preset", settingsWith("")},
        // The factory settings, the input left at its own rate (the
        // server's is taken).
        {"factory settings", transmitter + "RDS encoder enabled=1\n"},
        {"input named, with its rate line", namedInput + "Sample rate=192000\n" + transmitter,
         90.0, true},
        {"input named, without a rate line", namedInput + transmitter, 90.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackPeer peer;
        std::string why;
        SettingsFileRunOptions options;
        options.rate = kRate;
        options.period = 1024;
        options.arguments = {"--hvd"};
        options.peerAsDevice = c.inputNamed;
        if (c.inputNamed)
            options.opened = {"Sound card input opened: lumivox-peer"};
        if (!recordWithSettings(c.settings, tone, c.seconds, peer, why, options))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        if (HasFatalFailure())
            return;
        // Over the whole run past its first 10 s, and over each half of it.
        const long end = static_cast<long>(c.seconds * peer.rate);
        const long middle = (10L * peer.rate + end) / 2;
        const double spans[3][2] = {{10.0 * peer.rate, double(end)},
                                    {10.0 * peer.rate, double(middle)},
                                    {double(middle), double(end)}};
        for (const auto& span : spans) {
            const double f = toneFrequency(peer, long(span[0]), long(span[1]), 1000.0);
            std::printf("%s: %.0f to %.0f s: tone out at %.4f Hz (%+.1f ppm), %d xruns\n", c.name,
                        span[0] / peer.rate, span[1] / peer.rate, f, (f / 1000.0 - 1.0) * 1e6,
                        peer.xruns.load());
            EXPECT_NEAR(f, 1000.0, 1000.0 * 20e-6) << span[0] / peer.rate << " s on";
        }
    }
}

#endif

#ifdef LUMIVOX_HAVE_JACK
// The BS.412 limiter at -3 dBr with the default processing preset on loud
// pink noise: once the first minute is over, every 60 s window of the
// multiplex's power (re the power of a tone of 19 kHz deviation) stays within
// 0.5 dB of the target, and over the whole run no sample goes above the
// route's 100 % and fewer than 0.01 % come within 0.1 % of it. Two and a half
// minutes are recorded: a soak suite.
TEST(FmOnAirSoak, Bs412HoldsEveryMinuteAtItsTarget) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    constexpr double kSeconds = 150.0;
    const auto left = pink(21u, 40.0, 0.5);
    const auto right = pink(22u, 40.0, 0.5);
    const auto source = [left, right](int ch, long t) {
        const std::vector<float>& v = ch == 0 ? *left : *right;
        return v[static_cast<std::size_t>(t) % v.size()];
    };
    JackPeer peer;
    std::string why;
    if (!recordRoute(settingsWith("RDS encoder enabled=1\nRDS signal volume=4.5\n[BS412]\n"
                                  "Enabled=1\nTarget maximum level (dB)=-3\n"),
                     true, source, kSeconds, peer, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    if (HasFatalFailure())
        return;
    // Per tenth of a second of the recording: its power, and whether an xrun
    // (a lost period, silence in the recording that the program's own
    // measurement did not see) touched it; a window's power is that of its
    // clean tenths.
    const std::vector<float>& x = peer.capture[0];
    const long second = peer.rate;
    const long tenth = second / 10;
    const std::size_t tenths = x.size() / static_cast<std::size_t>(tenth);
    std::vector<double> power(tenths, 0.0);
    std::vector<bool> clean(tenths, true);
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    for (std::size_t c = 1; c < cycles.size(); ++c) {
        if (cycles[c].xruns == cycles[c - 1].xruns)
            continue;
        // The cycle after an xrun and the one before it.
        for (const long at : {cycles[c - 1].start, cycles[c].start}) {
            const auto t = static_cast<std::size_t>(at / tenth);
            if (t < tenths)
                clean[t] = false;
        }
    }
    for (std::size_t t = 0; t < tenths; ++t) {
        double p = 0.0;
        for (long i = static_cast<long>(t) * tenth; i < static_cast<long>(t + 1) * tenth; ++i)
            p += double(x[i]) * x[i];
        power[t] = p / double(tenth);
    }
    const double reference = 0.5 * std::pow(kFull * 19.0 / 75.0, 2.0);
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    int dropped = 0;
    for (std::size_t end = 1200; end <= tenths; end += 10) {
        double p = 0.0;
        int counted = 0;
        for (std::size_t t = end - 600; t < end; ++t) {
            if (clean[t]) {
                p += power[t];
                ++counted;
            }
        }
        dropped = std::max(dropped, 600 - counted);
        ASSERT_GT(counted, 300) << "too many xruns to measure the minute ending at " << end / 10
                                << " s";
        const double dbr = 10.0 * std::log10(p / counted / reference);
        lowest = std::min(lowest, dbr);
        highest = std::max(highest, dbr);
    }
    const Peaks p = peaksOf(peer, 8L * second);
    const double share = double(p.near) / double(p.count);
    std::printf("60 s windows from the first minute on: %+.2f .. %+.2f dBr (at most %d of their "
                "600 tenths left out for xruns); %ld samples above 100 %%, %.4f %% within 0.1 %% "
                "of it; %d xruns\n",
                lowest, highest, dropped, p.above, 100.0 * share, peer.xruns.load());
    EXPECT_GE(lowest, -3.5);
    EXPECT_LE(highest, -2.5);
    EXPECT_EQ(p.above, 0);
    EXPECT_LT(share, 1e-4);
}
#endif
