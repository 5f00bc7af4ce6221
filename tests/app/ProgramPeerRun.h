#pragma once
// The processor itself (`lumivox --no-gui`) on a JACK server with the dummy
// driver, its web interface on and a settings file of the test's own, a peer
// playing a test signal into it and recording its normal output; parameters
// are read and set over web view 1 as a browser does. With the signals the
// block runs use: speech from espeak-ng and music from sox, read as 44.1 kHz
// floats, a cross-correlation lag and the error against a clean sine.
#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"
#include "audio_io/ProgramRun.h"
#include "platform/Fft.h"
#include "support/BandEnergy.h"
#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peerrun {

using namespace std::chrono_literals;

/// The program with its web interface and `settings` (sections and keys
/// after the web interface's own), and the peer.
class WebProgramRun {
public:
    /// Starts the server (at `rate` with `period`), the program (with
    /// `arguments` after --no-gui) and the peer, which records `seconds` and
    /// plays `source(channel, frame)`. False with `why` when no JACK server
    /// could be started.
    bool start(const std::string& settings, std::function<float(int, long)> source, double seconds,
               std::string& why, int rate = 44100, int period = 512,
               const std::vector<std::string>& arguments = {}) {
        if (!server_.start(rate, period, why))
            return false;
        port_ = webtest::freePort();
        std::vector<std::string> options = arguments;
        if (firstStart) {
            options.insert(options.end(), {"-p", std::to_string(port_)});
        } else {
            std::ofstream file(program_.home() / ".lumivox.rc");
            file << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port_ << "\n"
                 << settings;
        }
        EXPECT_TRUE(program_.start({"LUMIVOX_DEBUG_AUDIO="}, options));
        EXPECT_TRUE(program_.waitFor("Sound card output opened", 60s)) << program_.output();
        EXPECT_TRUE(program_.waitFor("Web interface listening", 30s)) << program_.output();
        if (beforePeer)
            beforePeer(*this);
        EXPECT_TRUE(peer.open(server_.name, seconds));
        peer.source = std::move(source);
        EXPECT_TRUE(peer.connect("lumivox:in_", recordFrom.c_str())) << "the processor's ports";
        peer.arm(0.1);
        return true;
    }

    /// Waits until the peer has played and recorded `seconds` of its signal
    /// (all of its recording when that is shorter), so what a test does
    /// there meets the signal where the test means it, however far a loaded
    /// machine's server runs behind the clock.
    void at(double seconds) const {
        EXPECT_TRUE(peer.waitRecorded(static_cast<long>(seconds * peer.rate)))
            << "the recording stood still at " << peer.recorded() << " frames";
    }

    /// The reply of web view 1 for parameter `id`: read it, or set it to
    /// `value` when one is given (a button given any value is pressed).
    std::string ask(int id, const char* value = nullptr) const {
        const std::string body = value != nullptr
                                     ? "%7B%22new_value%22:%22" + std::string(value) + "%22%7D"
                                     : std::string("%7B%7D");
        const int fd = webtest::connectTo(port_);
        webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:" + body +
                                 "%7D HTTP/1.0\r\n\r\n");
        const std::string reply = webtest::readAll(fd);
        ::close(fd);
        return reply;
    }

    /// The number in field `name` of a reply (NaN when missing).
    static double field(const std::string& reply, const char* name) {
        const std::string key = std::string("\"") + name + "\": \"";
        const std::size_t at = reply.find(key);
        return at == std::string::npos ? NAN : std::atof(reply.c_str() + at + key.size());
    }

    /// Stops the peer and the program; the program must end cleanly.
    void finish() {
        peer.close();
        double seconds = 0;
        EXPECT_EQ(program_.stop(20s, seconds), 0) << program_.output();
    }

    std::string output() const { return program_.output(); }
    /// The web interface's port.
    std::uint16_t port() const { return port_; }
    const std::string& serverName() const { return server_.name; }

    /// Waits up to `limit` for `text` in the program's output.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        return program_.waitFor(text, limit);
    }

    JackPeer peer;
    /// Set before start: no settings file (its `settings` unused), the web
    /// interface opened by -p, as a first start with that option.
    bool firstStart = false;
    /// Set before start: the processor's ports the peer records (a pattern
    /// of their names; the first two it matches) ...
    std::string recordFrom = "lumivox:out_";
    /// ... and what is done over the web interface before the peer joins.
    std::function<void(WebProgramRun&)> beforePeer;

private:
    JackServer server_;
    ProgramRun program_;
    std::uint16_t port_ = 0;
};

/// The level (dB) of `hz` over `reference` (or alone when `reference` is 0)
/// in channel 0 over the `window` seconds ending `at` seconds into the
/// recording.
inline double toneLevelDb(const JackPeer& peer, double at, double window, double hz,
                          double reference) {
    const long n = static_cast<long>(window * peer.rate);
    const long from = static_cast<long>(at * peer.rate) - n;
    const float* x = peer.capture[0].data() + from;
    const double a = testsupport::toneAmplitude(x, static_cast<int>(n), hz, peer.rate);
    const double r = reference > 0.0
                         ? testsupport::toneAmplitude(x, static_cast<int>(n), reference, peer.rate)
                         : 1.0;
    return 20.0 * std::log10(std::max(a, 1e-9) / std::max(r, 1e-9));
}

/// What a row of a settings table measures on the recording over the
/// stretch ending `at` seconds into it (dB).
using Measure = std::function<double(const JackPeer&, double)>;

/// A setting changed on the running program: the value it is changed to and
/// the one it returns to (as the web value protocol takes them, a space
/// written %20), the least change of the measure while changed (a negative
/// bound: at least that much lower) and how near it must come back.
struct SettingRow {
    const char* name;
    int id;
    const char* changed;
    const char* back;
    Measure measure;
    double boundDb;
    double returnDb;
};

/// A settings file, the signal played in and the rows run on one program,
/// each `step` seconds after the one before, the first `settle` seconds in;
/// the prelude sets what settings files do not keep, over the web, at the
/// start: (id, value).
struct SettingGroup {
    std::string settings;
    std::function<float(int, long)> source;
    std::vector<SettingRow> rows;
    std::vector<std::pair<int, const char*>> prelude = {};
    double settle = 14.0;
    double step = 8.0;
    /// The server's rate and period and the program's arguments (as
    /// "--hvd" for the FM route, its multiplex on the first output).
    int rate = 44100;
    int period = 512;
    std::vector<std::string> arguments = {};
};

/// The xruns the server reported between frames `from` and `to` of the
/// recording, as the peer's cycles logged them.
inline int xrunsBetween(const std::vector<JackPeer::Cycle>& cycles, long from, long to) {
    int first = -1, last = 0;
    for (const JackPeer::Cycle& c : cycles) {
        if (c.start < from)
            continue;
        if (first < 0)
            first = c.xruns;
        last = c.xruns;
        if (c.start >= to)
            break;
    }
    return first < 0 ? 0 : last - first;
}

/// A group whose failing rows all saw the server report xruns over their
/// stretch did not get real time from the machine, not a wrong result: it is
/// run again (at most kSettingGroupRuns times in all), after the load falls
/// below the core count or a minute passed. A row that fails without an xrun
/// fails at once.
inline constexpr int kSettingGroupRuns = 3;

/// Waits up to `limit` for the one-minute load to fall below the core count.
inline void waitForTheMachine(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double load = 0.0;
    while (::getloadavg(&load, 1) == 1 && load >= cores && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::seconds(2));
}

/// Runs each group on a program of its own: every row's setting is changed,
/// measured `step` seconds later, set back and measured again after as
/// long; the measures are printed and held to the rows' bounds (a group that
/// missed real time runs again, see kSettingGroupRuns). False with `why` when
/// no JACK server could be started.
inline bool runSettingGroups(const std::vector<SettingGroup>& groups, std::string& why) {
    // A test has 300 s under CTest: a group runs again only while another run
    // and the wait before it fit into 270 s from the test's start.
    const auto testStart = std::chrono::steady_clock::now();
    const auto since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    for (const SettingGroup& g : groups) {
        SCOPED_TRACE(g.settings);
        for (int attempt = 1;; ++attempt) {
            const auto runStart = std::chrono::steady_clock::now();
            const double seconds =
                g.settle + 2.0 * g.step * static_cast<double>(g.rows.size()) + 1.0;
            WebProgramRun run;
            if (!run.start(g.settings, g.source, seconds, why, g.rate, g.period, g.arguments))
                return false;
            for (const auto& [id, value] : g.prelude)
                EXPECT_NE(run.ask(id, value).find("200 OK"), std::string::npos) << id;
            double t = g.settle;
            for (const SettingRow& r : g.rows) {
                run.at(t);
                std::string shown = r.changed;
                for (std::size_t at = shown.find("%20"); at != std::string::npos;
                     at = shown.find("%20"))
                    shown.replace(at, 3, " ");
                const std::string reply = run.ask(r.id, r.changed);
                EXPECT_NE(reply.find("\"value\": \"" + shown), std::string::npos)
                    << r.name << ": " << reply;
                run.at(t + g.step);
                EXPECT_NE(run.ask(r.id, r.back).find("200 OK"), std::string::npos) << r.name;
                t += 2.0 * g.step;
            }
            run.at(seconds + 0.5);
            run.finish();
            // What a loaded machine did to the run, for a row that fails: the
            // xruns the server reported over the row's stretch, and the streams'
            // underflow counts the program printed as it closed them.
            const std::vector<JackPeer::Cycle> cycles = run.peer.cycles();
            const std::string output = run.output();
            std::string streams;
            for (std::size_t at = output.find("Warning: Soundcard"); at != std::string::npos;
                 at = output.find("Warning: Soundcard", at + 1))
                streams += output.substr(at, output.find('\n', at) - at) + "\n";
            struct Measured {
                double before, changed, back;
                int xruns;
                bool holds;
            };
            std::vector<Measured> measured;
            bool missedRealTimeOnly = true; // every failing row saw xruns
            t = g.settle;
            for (const SettingRow& r : g.rows) {
                Measured m{r.measure(run.peer, t), r.measure(run.peer, t + g.step),
                           r.measure(run.peer, t + 2.0 * g.step),
                           xrunsBetween(cycles, static_cast<long>((t - g.step) * run.peer.rate),
                                        static_cast<long>((t + 2.0 * g.step) * run.peer.rate)),
                           false};
                m.holds = (r.boundDb > 0.0 ? m.changed - m.before > r.boundDb
                                           : m.changed - m.before < r.boundDb) &&
                          std::fabs(m.back - m.before) <= r.returnDb;
                std::printf("%s: %.2f dB, set to %s: %.2f dB, back to %s: %.2f dB (%d xruns)\n",
                            r.name, m.before, r.changed, m.changed, r.back, m.back, m.xruns);
                missedRealTimeOnly = missedRealTimeOnly && (m.holds || m.xruns > 0);
                measured.push_back(m);
                t += 2.0 * g.step;
            }
            const bool allHold = std::all_of(measured.begin(), measured.end(),
                                             [](const Measured& m) { return m.holds; });
            const double runSeconds = since(runStart);
            if (!allHold && missedRealTimeOnly && attempt < kSettingGroupRuns &&
                since(testStart) + 2.0 * runSeconds + 30.0 < 270.0) {
                std::printf("The rows that failed had xruns over them: the group runs again (run "
                            "%d of %d)\n",
                            attempt + 1, kSettingGroupRuns);
                waitForTheMachine(std::chrono::seconds(static_cast<int>(
                    std::min(60.0, 270.0 - since(testStart) - 1.5 * runSeconds))));
                continue;
            }
            for (std::size_t i = 0; i < g.rows.size(); ++i) {
                const SettingRow& r = g.rows[i];
                const Measured& m = measured[i];
                const std::string context = std::string(r.name) + " (server xruns over the row: " +
                                            std::to_string(m.xruns) + ", run " +
                                            std::to_string(attempt) + ")\n" + streams;
                if (r.boundDb > 0.0)
                    EXPECT_GT(m.changed - m.before, r.boundDb) << context;
                else
                    EXPECT_LT(m.changed - m.before, r.boundDb) << context;
                EXPECT_NEAR(m.back, m.before, r.returnDb) << context;
            }
            break;
        }
    }
    return true;
}

/// Runs the groups as runSettingGroups does, in a test of its own: the test
/// skips under ThreadSanitizer (a timed run) and reports a machine without a
/// JACK server as a missing peer.
inline void runSettingGroupsOrSkip(const std::vector<SettingGroup>& groups) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    if (!runSettingGroups(groups, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
}

/// The mono 44.1 kHz float samples a shell pipeline writes to standard
/// output as raw 32-bit floats (empty when a tool is missing).
inline std::vector<float> samplesOf(const std::string& pipeline) {
    std::vector<float> out;
    FILE* p = ::popen(pipeline.c_str(), "r");
    if (p == nullptr)
        return out;
    float buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, sizeof(float), 4096, p)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    ::pclose(p);
    return out;
}

/// Sentences of espeak-ng's English voice, vowels and sibilants, at 44.1 kHz.
inline std::vector<float> speech() {
    return samplesOf("espeak-ng -v en -s 150 --stdout 'She sells sea shells by the sea shore. "
                     "The sixth sick sheik sits beside six thick shops. Susan shines shoes and "
                     "socks, and seems sure of her success.' 2>/dev/null | sox -q -t wav - -t raw "
                     "-r 44100 -e floating-point -b 32 -c 1 - norm -6 2>/dev/null");
}

/// Stereo music from sox, interleaved: plucked chords, one on the left and
/// another on the right, and a shaker of pink noise on the right, struck
/// twice a second for `seconds`.
inline std::vector<float> music(int seconds) {
    return samplesOf("sox -q -n -t raw -r 44100 -e floating-point -b 32 -c 2 - synth 0.5 pluck C3 "
                     "pluck E4 synth 0.5 pluck G3 pinknoise remix 1v0.5,2v0.2 1v0.2,2v0.5 repeat " +
                     std::to_string(2 * seconds - 1) + " norm -8 2>/dev/null");
}

/// The lag (0 .. 49,152 frames; the processor's own latency is near a
/// second) at which channel 0 of the recording best matches `source` over
/// 16,384 frames from `from` on (a cross-correlation through one transform
/// pair); `match` receives the normalised correlation at that lag.
inline long lagOf(const JackPeer& peer, const std::function<float(long)>& source, long from,
                  double& match) {
    constexpr int kOrder = 16, kN = 1 << kOrder, kSpan = kN / 4, kMaxLag = kN - kSpan;
    const std::vector<float>& c = peer.capture[0];
    std::vector<float> a(kN + 2, 0.0f), b(kN + 2, 0.0f);
    for (int i = 0; i < kSpan; ++i)
        a[i] = c[static_cast<std::size_t>(from + i)];
    for (int j = 0; j < kN; ++j)
        b[j] = source(from - kMaxLag + j);
    const std::vector<float> sourced(b.begin(), b.begin() + kN);
    const platform::FftSpec* spec = platform::fftSpec(kOrder);
    platform::fftForwardInPlace(spec, a.data(), nullptr);
    platform::fftForwardInPlace(spec, b.data(), nullptr);
    // conj(A) B: the correlation sum_i a[i] b[i + k] at k = kMaxLag - lag.
    for (int k = 0; k <= kN / 2; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        b[2 * k] = ar * br + ai * bi;
        b[2 * k + 1] = ar * bi - ai * br;
    }
    platform::fftInverseInPlace(spec, b.data(), nullptr);
    int best = 0;
    for (int k = 1; k <= kMaxLag; ++k)
        if (b[k] > b[best])
            best = k;
    double aa = 0.0, bb = 0.0, ab = 0.0;
    for (int i = 0; i < kSpan; ++i) {
        const double x = c[static_cast<std::size_t>(from + i)], y = sourced[i + best];
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }
    match = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
    return kMaxLag - best;
}

/// What is left of `n` samples at `x` once the best sine of `hz` at `rate`
/// (with an offset) is taken out, as RMS: the error against a clean tone,
/// whatever the phase and gain the run gave it.
inline double residualAgainstSine(const float* x, long n, double hz, int rate) {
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

/// The text of the program's default processing preset.
inline std::string defaultProcessingPreset() {
    std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) +
                     "/resources/presets/DefaultProcessing.preset");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Power (dB) of channel 0 of the recording in [lo, hi) Hz over the
/// `window` seconds ending `at`, summed over Hann windows of 2^14 samples
/// overlapping by half.
inline double bandPowerDb(const JackPeer& peer, double at, double window, double lo, double hi) {
    constexpr int kOrder = 14;
    platform::initFftSpecs();
    const std::vector<float>& x = peer.capture[0];
    const long to = static_cast<long>(at * peer.rate);
    double e = 1e-30;
    for (long a = to - static_cast<long>(window * peer.rate); a + (1L << kOrder) <= to;
         a += 1L << (kOrder - 1))
        e += testsupport::bandEnergy(x.data() + a, kOrder, peer.rate, lo, hi);
    return 10.0 * std::log10(e);
}

} // namespace peerrun

#endif
