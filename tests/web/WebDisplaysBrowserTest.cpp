// The page's signal displays in a real browser, following the signal. The
// processor plays a tone from a JACK dummy server's peer, Chromium shows the
// overview of meters, and the test raises the tone while the page is
// open: the meters' bars and the input waveform must grow with it. The
// spectrum displays are shown by the web server over a parameter set of its
// own, whose sources hold a tone the test moves up while the page is open.

#include "support/FakeSampleRing.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"
#include "WebClient.h"
#include "app/Model.h"
#include "audio_io/ProgramRun.h"
#include "params/DisplayParams.h"
#include "params/DisplaySources.h"
#include "params/PPopup.h"
#include "params/ParSet.h"
#include "params/StructureParams.h"
#include "params/WaveParams.h"
#include "platform/Clock.h"
#include "web/HttpServer.h"
#include "web/WebHost.h"
#include "web/WebSessions.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool browserMissing() {
    return std::system("command -v chromium >/dev/null 2>&1 && command -v node >/dev/null 2>&1") != 0 ||
           !std::filesystem::exists(std::filesystem::path(LUMIVOX_SOURCE_DIR) / "node_modules" / "playwright-core");
}

/// Where the browser scripts keep their screenshots.
std::filesystem::path artifactDir() {
    return std::filesystem::path(LUMIVOX_BINARY).parent_path() / "test-artifacts" / "web";
}

/// Runs tests/web/browser/`script` against `port` with `pageId`, calling
/// `onLine` with every line it prints; its whole output.
template <typename OnLine>
std::string runBrowser(const char* script, std::uint16_t port, int pageId, OnLine onLine, int& status) {
    const std::filesystem::path source{LUMIVOX_SOURCE_DIR};
    const std::filesystem::path artifacts = artifactDir();
    std::filesystem::create_directories(artifacts);
    const std::string command = "NODE_PATH=" + (source / "node_modules").string() +
                                " PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 node " +
                                (source / "tests" / "web" / "browser" / script).string() + " http://127.0.0.1:" +
                                std::to_string(port) + " " + artifacts.string() + " " + std::to_string(pageId) +
                                " 2>&1";
    FILE* browser = popen(command.c_str(), "r");
    std::string steps;
    if (browser == nullptr) {
        status = -1;
        return steps;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, browser) != nullptr) {
        steps += line;
        onLine(std::string(line));
    }
    status = pclose(browser);
    return steps;
}

/// The numbers after "STEP <name> " in `steps`.
std::vector<double> numbersOf(const std::string& steps, const std::string& name) {
    std::vector<double> values;
    const std::size_t at = steps.find("STEP " + name + " ");
    if (at != std::string::npos) {
        const std::size_t from = at + 6 + name.size();
        std::istringstream in(steps.substr(from, steps.find('\n', from) - from));
        for (double v; in >> v;) {
            values.push_back(v);
        }
    }
    return values;
}

// --- A server of its own for the spectrum displays ---------------------------

constexpr int kCurvesPage = 12050;
constexpr int kSpectrumId = 12051;
constexpr int kMpxId = 12052;
constexpr int kStatusId = 12053;
/// A status text with a bar in it: the whole text is the status, no label.
constexpr const char* kStatusText = "Inputs 1|2 swapped";
constexpr float kMpxRate = 192000.0f;

/// Spectrum frames of 256 bins: a tone at one of two bins over a low floor.
class ToneHistory final : public SpectrumHistorySource {
public:
    ToneHistory() {
        for (int f = 0; f < 2; ++f) {
            frames[static_cast<std::size_t>(f)].fill(1.0f);
            frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(kBins[f])] = 5000.0f;
            frames[static_cast<std::size_t>(f)][kColumnFloats - 1] = 256;
        }
    }
    const float* column(int layer, int, int) const override {
        return layer == 0 ? frames[high.load() ? 1 : 0].data() : nullptr;
    }
    float peak(int, int) const override { return 5000.0f; }
    std::int32_t frameCounter() const override { return 0; }

    static constexpr int kBins[2] = {40, 200};
    std::array<std::array<float, kColumnFloats>, 2> frames{};
    std::atomic<bool> high{false};
};

/// A 192 kHz multiplex ring holding a tone of `hz`.
std::unique_ptr<testsupport::FakeRing> mpxTone(double hz) {
    auto ring = std::make_unique<testsupport::FakeRing>(1 << 16, kMpxRate);
    for (std::size_t i = 0; i < ring->data.size(); ++i)
        ring->data[i] = 10000.0f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kMpxRate));
    ring->write = 30000;
    return ring;
}

/// A parameter set with one page holding the two displays, behind a web host.
class CurvesHost final : public web::WebHost {
public:
    CurvesHost() : low(mpxTone(10000.0)), high(mpxTone(30000.0)), set(nullptr, &model, ParSet::TreeBuilder{}) {
        model.paramSet = &set;
        int counter = 0;
        set.registerParam(new PSubLevel(&model, set.textBuffer(), kCurvesPage, {"Spectra"}, 0), counter);
        spectrum = new PSpectrum(&model, set.textBuffer(), kSpectrumId, &history, {"Spectrum|"});
        set.registerParam(spectrum, counter);
        mpx = new PMpx(&model, set.textBuffer(), kMpxId, low.get(), 62000, false);
        set.registerParam(mpx, counter);
        // A warning without a title: a status line of the page.
        auto* status = new PWarning(&model, set.textBuffer(), kStatusId, nullptr, nullptr, kStatusText, 0, 0, false);
        status->setShown(true);
        set.registerParam(status, counter);
        set.settingsEnd = set.size();
    }
    ~CurvesHost() override { model.paramSet = nullptr; }

    /// Moves both tones up: the spectrum's from bin 40 to 200, the multiplex's from 10 to 30 kHz.
    void raiseTones() {
        std::lock_guard<std::recursive_mutex> hold(lock());
        history.high = true;
        mpx->source = high.get();
    }

    std::recursive_mutex& lock() override { return set.settingsLock; }
    bool ready() override { return true; }
    std::string settingsText(int) override { return {}; }
    std::string downloadFileName() override { return "x.qks"; }
    bool loadUpload(int, const std::string&) override { return false; }
    std::string uploadFolder() override { return {}; }
    std::string presetsFolder() override { return "/nonexistent/"; }
    bool rescanPresets(const std::string&) override { return false; }
    std::string saveSettingsFile() override { return {}; }
    void markOptionListsChanged(int) override {}
    bool hvdMode() override { return false; }
    Param* param(int id) override { return set.param(id); }
    const std::vector<Param*>& orderedParams() override { return set.ordered(); }
    std::string layoutText() override {
        const std::string page = std::to_string(kCurvesPage);
        return "{\"pages\": [{\"page\": " + page + ", \"url\": \"/curves\", \"pageContents\": [{\"section\": -1, "
               "\"sectionContents\": [{\"menu\": " + page +
               ", \"menuWidgets\": [{\"widget\": " + std::to_string(kSpectrumId) + "}, {\"widget\": " +
               std::to_string(kMpxId) + "}, {\"widget\": " + std::to_string(kStatusId) + "}]}]}]}]}";
    }

    ToneHistory history;
    std::unique_ptr<testsupport::FakeRing> low;
    std::unique_ptr<testsupport::FakeRing> high;
    Model model;
    ParSet set;
    PSpectrum* spectrum = nullptr;
    PMpx* mpx = nullptr;
};

} // namespace

// The spectrum waterfall and the multiplex spectrum, drawn by the page from
// the server's display records: the loudest column of each sits at its tone
// and moves with it. A status text beside them shows whole, a bar in it too.
TEST(WebDisplaysBrowser, SpectraPeakAtTheirToneAndFollowItAndAStatusShowsWhole) {
    if (kSanitized) {
        GTEST_SKIP() << "a browser run end to end, not under the sanitizers";
    }
    if (browserMissing()) {
        PEER_UNAVAILABLE("needs chromium, node and playwright-core (npm ci)");
    }
    CurvesHost host;
    WebSessionStore sessions;
    web::HttpServer::Options options;
    options.bindAddress = INADDR_LOOPBACK;
    const std::uint16_t port = webtest::freePort();
    web::HttpServer server(host, port, sessions, std::move(options));
    for (int i = 0; i < 200 && !server.listening(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server.listening());

    int status = 0;
    const std::string steps = runBrowser("curves.js", port, kCurvesPage, [&host](const std::string& line) {
        if (line.rfind("STEP low", 0) == 0) {
            host.raiseTones();
        }
    }, status);
    EXPECT_EQ(status, 0) << steps;
    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(artifactDir() / "curves-high.png"));
    const std::vector<double> low = numbersOf(steps, "low");
    const std::vector<double> high = numbersOf(steps, "high");
    ASSERT_EQ(low.size(), 2u);
    ASSERT_EQ(high.size(), 2u);
    // The waterfall asks for 128 columns of the 256 bins, lowest on the left.
    EXPECT_NEAR(low[0], ToneHistory::kBins[0] / 2, 1.0);
    EXPECT_NEAR(high[0], ToneHistory::kBins[1] / 2, 1.0);
    // The multiplex spectrum spreads 0 to 62 kHz of its 8,192-point analysis
    // over 400 columns: column = bin x 399 / 2,645.
    const auto mpxColumn = [](double hz) { return hz / kMpxRate * 8192.0 * 399.0 / 2645.0; };
    EXPECT_NEAR(low[1], mpxColumn(10000.0), 3.0);
    EXPECT_NEAR(high[1], mpxColumn(30000.0), 3.0);
    EXPECT_NE(steps.find(std::string("STEP status ") + kStatusText + "\n"), std::string::npos);
}

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

#include <fstream>

namespace {

using namespace std::chrono_literals;

/// The overview: the bottom bar's meters, the input level meters first.
constexpr int kInputMetersPage = 14499;

/// A meter's bar for a tone of peak `amplitude` on the input meters' scale
/// (30 dB from -30 dBFS to 0 dBFS).
double barFor(double amplitude) { return 1.0 + 20.0 * std::log10(amplitude) / 30.0; }

/// The program on a JACK server of its own, with its web interface on a
/// free port, playing and listening; skipped where a peer is missing.
class WebDisplaysBrowserOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) {
            GTEST_SKIP() << "a browser run end to end, not under the sanitizers";
        }
        if (browserMissing()) {
            PEER_UNAVAILABLE("needs chromium, node and playwright-core (npm ci)");
        }
        std::string why;
        if (!server.start(rate(), 512, why)) {
            PEER_UNAVAILABLE("JACK not available here: " + why);
        }
        {
            std::ofstream file(program.home() / ".lumivox.rc");
            file << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n" << settings();
        }
        ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}, arguments()));
        ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
        ASSERT_TRUE(program.waitFor("Web interface listening", 30s)) << program.output();
    }

    /// Sections and keys of the settings file after the web interface's own.
    virtual std::string settings() const { return {}; }
    /// The JACK server's rate, and the program's options after --no-gui.
    virtual int rate() const { return 44100; }
    virtual std::vector<std::string> arguments() const { return {}; }

    JackServer server;
    ProgramRun program;
    const std::uint16_t port = webtest::freePort();
};

} // namespace

TEST_F(WebDisplaysBrowserOnJack, MetersAndTheInputWaveFollowTheTone) {

    constexpr double kQuiet = 0.1; // -20 dBFS
    constexpr double kLoud = 0.5;  // -6 dBFS
    std::atomic<float> amplitude{static_cast<float>(kQuiet)};
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, 60.0));
    peer.source = [&amplitude, &peer](int, long t) {
        return amplitude.load(std::memory_order_relaxed) *
               static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);

    int status = 0;
    const std::string steps = runBrowser("displays.js", port, kInputMetersPage, [&amplitude](const std::string& line) {
        if (line.rfind("STEP quiet", 0) == 0) {
            amplitude.store(static_cast<float>(kLoud), std::memory_order_relaxed);
        }
    }, status);
    EXPECT_EQ(status, 0) << steps;
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();

    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(artifactDir() / "meters-quiet.png"));
    EXPECT_TRUE(std::filesystem::exists(artifactDir() / "meters-loud.png"));
    const std::vector<double> q = numbersOf(steps, "quiet");
    const std::vector<double> l = numbersOf(steps, "loud");
    ASSERT_EQ(q.size(), 3u);
    ASSERT_EQ(l.size(), 3u);
    const struct {
        double first, second, rows;
    } quiet{q[0], q[1], q[2]}, loud{l[0], l[1], l[2]};
    std::printf("meters %.3f %.3f, wave %.0f rows at -20 dBFS; %.3f %.3f, %.0f rows at -6 dBFS\n", quiet.first,
                quiet.second, quiet.rows, loud.first, loud.second, loud.rows);
    // Both channels' bars stand at the tone's peak level on the meter's scale.
    EXPECT_NEAR(quiet.first, barFor(kQuiet), 0.04);
    EXPECT_NEAR(quiet.second, barFor(kQuiet), 0.04);
    EXPECT_NEAR(loud.first, barFor(kLoud), 0.04);
    EXPECT_NEAR(loud.second, barFor(kLoud), 0.04);
    // The 70-row waveform draws full scale over its middle 49 rows: the tone
    // spans amplitude x 49 rows, and the strokes' edges add about two.
    const auto rowsFor = [](double amplitude) { return amplitude * 49.0 + 2.0; };
    EXPECT_NEAR(quiet.rows, rowsFor(kQuiet), 2.5);
    EXPECT_NEAR(loud.rows, rowsFor(kLoud), 2.5);
}

namespace {

/// A programme for the displays: speech-like noise in syllables and
/// phrases, and a chord whose level swells, each on its own time scale, so
/// that levels, loudness and gain reduction keep moving. Deterministic.
float programme(int channel, long t, int rate) {
    const double s = static_cast<double>(t) / rate;
    std::uint32_t x = static_cast<std::uint32_t>(t) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u;
    x ^= x >> 13;
    x *= 1274126177u;
    const double noise = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    const double syllables = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.7 * s);
    const double phrases = std::sin(2.0 * M_PI * 0.21 * s) > -0.3 ? 1.0 : 0.05;
    const double swell = 0.55 + 0.45 * std::sin(2.0 * M_PI * 0.37 * s);
    double chord = 0;
    for (const double hz : {110.0, 164.8, 220.0, 277.2, 880.0})
        chord += std::sin(2.0 * M_PI * hz * s + channel);
    return static_cast<float>(0.35 * noise * syllables * phrases + 0.09 * chord * swell);
}

/// The numbers after "STEP <name> " in `steps`, as whole numbers.
std::vector<int> countsOf(const std::string& steps, const std::string& name) {
    std::vector<int> counts;
    for (const double v : numbersOf(steps, name))
        counts.push_back(static_cast<int>(v));
    return counts;
}

} // namespace

// Every page of the navigator in Chromium at 1280 and 390 px while a
// programme plays: no page with nothing on it, no group without a title, no
// "[no text]", no text box for a text the processor writes or a status
// display, no structure name as a label, and every meter and scope of a
// block that is on changes within 1.5 s.
TEST_F(WebDisplaysBrowserOnJack, EveryPageAtBothWidthsShowsItsControlsAndItsDisplaysFollowTheProgramme) {
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, 1.0));
    peer.source = [&peer](int channel, long t) { return programme(channel, t, peer.rate); };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);

    int status = 0;
    const std::string steps = runBrowser("pagewalk.js", port, 0, [](const std::string&) {}, status);
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();

    EXPECT_EQ(status, 0) << steps;
    ASSERT_NE(steps.find("DONE\n"), std::string::npos) << steps;
    // Displays that may hold still by what they measure, not by a fault of
    // the pages, each with its reason.
    const struct {
        std::vector<int> ids;
        const char* why;
    } steadyDisplays[] = {
        {{10281, 10282, 10283, 10284, 10285}, "a sound card's buffer stays as full as it is kept"},
        {{11014, 11015}, "nothing plays into the second input"},
        {{10665, 10667, 11046, 11047, 11048, 11049, 11050, 11051, 11052},
         "the load of a lightly used machine, or of a window that does not run, moves by less than a pixel"},
        {{11753}, "the integrated loudness moves by less than a pixel in 1.5 s"},
        {{10252}, "the composite output is not made while FM is off"},
        {{10035}, "the legacy AGC's first bar is shown with the AGC off, which it is in the default settings"},
    };
    std::vector<std::string> steady;
    for (const auto& s : steadyDisplays)
        for (const int id : s.ids)
            steady.push_back("display " + std::to_string(id) + " ");
    std::istringstream lines(steps);
    std::vector<std::string> faults;
    int steadyStill = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("FAULT ", 0) != 0)
            continue;
        bool isSteady = false;
        for (const std::string& s : steady)
            isSteady = isSteady || (line.find(s) != std::string::npos && line.find("stays still") != std::string::npos);
        if (isSteady)
            ++steadyStill;
        else
            faults.push_back(line);
    }
    const std::vector<int> wide = countsOf(steps, "1280");
    const std::vector<int> narrow = countsOf(steps, "390");
    const std::vector<int> shown = countsOf(steps, "displays");
    ASSERT_EQ(wide.size(), 2u) << steps;
    ASSERT_EQ(narrow.size(), 2u) << steps;
    ASSERT_EQ(shown.size(), 2u) << steps;
    std::printf("pages walked %d at 1280 px, %d at 390 px; displays on %d, changed %d, steady %d\n", wide[0],
                narrow[0], shown[0], shown[1], steadyStill);
    for (const char* name : {"STEP watched ", "STEP off "}) {
        const std::size_t at = steps.find(name);
        if (at != std::string::npos)
            std::printf("%s\n", steps.substr(at, steps.find('\n', at) - at).c_str());
    }
    // The navigator lists the whole tree, and both widths list the same pages.
    EXPECT_GT(wide[0], 100);
    EXPECT_EQ(narrow[0], wide[0]);
    EXPECT_GT(shown[0], 20);
    std::string all;
    for (const std::string& f : faults)
        all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

namespace {

/// The program in FM mode on a 192 kHz server, its output the stereo
/// multiplex, with the FM transmitter (pre-emphasised, so the chain runs its
/// FM stages), its BS412 limiter and the noise gate on.
class FmDisplaysBrowserOnJack : public WebDisplaysBrowserOnJack {
protected:
    std::string settings() const override {
        return "[FM Transmitter]\nEnabled=1\nPre-emphasize=1\nStereo encoder enabled=1\n[BS412]\nEnabled=1\n"
               "[Noise Gate]\nEnabled=1\n";
    }
    int rate() const override { return 192000; }
    std::vector<std::string> arguments() const override { return {"--hvd"}; }
};

/// The fields of each "STEP <name> ..." line of `steps`.
std::vector<std::vector<std::string>> stepsNamed(const std::string& steps, const std::string& name) {
    std::vector<std::vector<std::string>> found;
    std::istringstream lines(steps);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("STEP " + name + " ", 0) != 0)
            continue;
        std::istringstream in(line.substr(6 + name.size()));
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        found.push_back(fields);
    }
    return found;
}

} // namespace

// In FM mode with BS412 and the noise gate on, in Chromium: while a
// programme plays, the overview's noise gate meters, MPX power meter and FM
// output bars are drawn and move, as every other display there that is on
// and the output level meters' multiplex lane; on a steady tone, the BS412 page's level and history graphs and
// the time-interval page's level meters draw, where their scales put them,
// the values the processor answers for them, and the loudness meters show
// the names and readings the window shows.
TEST_F(FmDisplaysBrowserOnJack, Bs412GraphsIntervalMetersAndTheGateDrawTheProcessorsValues) {
    std::atomic<bool> steady{false};
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, 1.0));
    peer.source = [&peer, &steady](int channel, long t) {
        if (steady.load(std::memory_order_relaxed))
            return 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / peer.rate));
        return programme(channel, t, peer.rate);
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);

    int status = 0;
    const std::string steps = runBrowser("fmdisplays.js", port, 0, [&steady](const std::string& line) {
        if (line.rfind("STEP overview", 0) == 0)
            steady.store(true, std::memory_order_relaxed);
    }, status);
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
    EXPECT_EQ(status, 0) << steps;
    ASSERT_NE(steps.find("DONE\n"), std::string::npos) << steps;
    SCOPED_TRACE(steps);

    const auto graphs = stepsNamed(steps, "graph");
    const auto meters = stepsNamed(steps, "meter");
    for (const auto& g : graphs)
        std::printf("graph %s (%s): drawn %s, processor %s\n", g[0].c_str(), g[1].c_str(), g[2].c_str(),
                    g.size() > 4 ? g[4].c_str() : "?");
    for (const auto& m : meters)
        std::printf("meter %s: drawn %s, processor %s\n", m[0].c_str(), m[1].c_str(), m.size() > 3 ? m[3].c_str() : "?");

    // The seven gate bands and the MPX power: all shown, all moving.
    const std::vector<double> overview = numbersOf(steps, "overview");
    ASSERT_GE(overview.size(), 2u);
    EXPECT_EQ(overview[0], 8);
    EXPECT_EQ(overview[1], 8);
    // Every other display of the overview that is on moves too, but for
    // those that hold still by what they are fed, each with its reason.
    const auto all = stepsNamed(steps, "overview-all");
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].size(), 3u);
    std::printf("overview: %s displays on, %s moved, still: %s\n", all[0][0].c_str(), all[0][1].c_str(),
                all[0][2].c_str());
    const std::vector<std::string> still = [&] {
        std::vector<std::string> ids;
        std::istringstream in(all[0][2]);
        for (std::string id; std::getline(in, id, ',');)
            ids.push_back(id);
        return ids;
    }();
    const struct {
        std::vector<std::string> ids;
        const char* why;
    } steadyDisplays[] = {
        {{"10035"}, "the legacy AGC's first bar is shown with the AGC off, which it is in the default settings"},
    };
    for (const std::string& id : still) {
        if (id == "-")
            continue;
        bool known = false;
        for (const auto& s : steadyDisplays)
            known = known || std::find(s.ids.begin(), s.ids.end(), id) != s.ids.end();
        EXPECT_TRUE(known) << "display " << id << " stays still while its block is on";
    }
    EXPECT_GT(std::atoi(all[0][1].c_str()), 12);
    // The FM output bars (MPX, left, right, and the pair) are on, the left,
    // right and pair bars move, and so does the multiplex lane of the output
    // level meters shown.
    const std::vector<double> fmBars = numbersOf(steps, "fm-bars");
    ASSERT_EQ(fmBars.size(), 2u);
    EXPECT_EQ(fmBars[0], 4);
    EXPECT_GE(fmBars[1], 3);
    for (const char* id : {"10686", "10687", "14450"})
        EXPECT_EQ(std::find(still.begin(), still.end(), id), still.end()) << "FM bar " << id << " stays still";
    int lanesShown = 0;
    for (const auto& lane : stepsNamed(steps, "levels-mpx")) {
        ASSERT_EQ(lane.size(), 4u);
        if (std::atoi(lane[1].c_str()) == 0)
            continue;
        ++lanesShown;
        SCOPED_TRACE("levels " + lane[0]);
        EXPECT_GT(std::atof(lane[3].c_str()), 0.05) << "the multiplex lane shows a level";
        EXPECT_GT(std::atof(lane[3].c_str()), std::atof(lane[2].c_str())) << "and moves";
    }
    EXPECT_GE(lanesShown, 1);

    // Each graph draws its newest entry where its scale puts the value, and
    // that value is the processor's within a dB (both read within a second
    // of a steady tone).
    ASSERT_EQ(graphs.size(), 3u);
    for (const auto& g : graphs) {
        ASSERT_EQ(g.size(), 6u);
        SCOPED_TRACE(g[0] + " " + g[1]);
        EXPECT_GT(std::atof(g[2].c_str()), 0.0);
        EXPECT_EQ(g[3], "right");
        EXPECT_LT(std::fabs(std::atof(g[5].c_str())), 1.0);
    }
    EXPECT_EQ(graphs[0][1], "level");
    EXPECT_EQ(graphs[1][1], "history");

    // The interval meters: eight intervals, their weighted levels, the
    // weighted total and the predicted output, each bar filled to the
    // processor's level.
    EXPECT_EQ(meters.size(), 18u);
    int filled = 0;
    for (const auto& m : meters) {
        ASSERT_EQ(m.size(), 4u);
        SCOPED_TRACE(m[0]);
        const double drawn = std::atof(m[1].c_str());
        EXPECT_EQ(m[2], "right");
        EXPECT_NEAR(drawn, std::atof(m[3].c_str()), 0.05);
        filled += drawn > 0.05 ? 1 : 0;
    }
    EXPECT_GE(filled, 12) << "the intervals the measurement has filled show a level";
    EXPECT_EQ(numbersOf(steps, "interval-loudness"), std::vector<double>{0});

    // The six loudness meters: named, and showing the processor's reading
    // (both read within a second of a steady tone).
    const auto loudness = stepsNamed(steps, "loudness");
    ASSERT_EQ(loudness.size(), 6u);
    for (const auto& l : loudness) {
        ASSERT_EQ(l.size(), 4u);
        SCOPED_TRACE(l[0]);
        EXPECT_LT(std::atof(l[1].c_str()), 0.0);
        EXPECT_NEAR(std::atof(l[1].c_str()), std::atof(l[2].c_str()), 0.5);
    }
    EXPECT_EQ(loudness[0][3], "Integrated");
    EXPECT_EQ(loudness[1][3], "Momentary_(400_ms)");
}

#endif
