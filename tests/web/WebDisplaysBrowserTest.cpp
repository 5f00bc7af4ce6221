// The page's signal displays in a real browser, following the signal: the
// processor plays a tone from a JACK dummy server's peer, Chromium shows the
// page of the input meters, and the test raises the tone while the page is
// open. The meters' bars and the input waveform must grow with it.

#include "support/PeerSkip.h"
#include "WebClient.h"
#include "audio_io/ProgramRun.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// The "BOTTOM 1A" page: the input waveform and the input level meters.
constexpr int kInputMetersPage = 10343;

/// A meter's bar for a tone of peak `amplitude` on the input meters' scale
/// (30 dB from -30 dBFS to 0 dBFS).
double barFor(double amplitude) { return 1.0 + 20.0 * std::log10(amplitude) / 30.0; }

struct Reading {
    double first = -1;
    double second = -1;
    int rows = 0;
};

Reading parse(const std::string& steps, const std::string& name) {
    Reading r;
    const std::size_t at = steps.find("STEP " + name + " ");
    if (at != std::string::npos) {
        std::istringstream in(steps.substr(at + 6 + name.size()));
        in >> r.first >> r.second >> r.rows;
    }
    return r;
}

} // namespace

TEST(WebDisplaysBrowser, MetersAndTheInputWaveFollowTheTone) {
    if (kSanitized) {
        GTEST_SKIP() << "a browser run end to end, not under the sanitizers";
    }
    const std::filesystem::path source{LUMIVOX_SOURCE_DIR};
    if (std::system("command -v chromium >/dev/null 2>&1 && command -v node >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(source / "node_modules" / "playwright-core")) {
        PEER_UNAVAILABLE("needs chromium, node and playwright-core (npm ci)");
    }
    JackServer server;
    std::string why;
    if (!server.start(44100, 512, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ProgramRun program;
    const std::uint16_t port = webtest::freePort();
    {
        std::ofstream settings(program.home() / ".lumivox.rc");
        settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    ASSERT_TRUE(program.waitFor("Web interface listening", 30s)) << program.output();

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

    const std::filesystem::path artifacts =
        std::filesystem::path(LUMIVOX_BINARY).parent_path() / "test-artifacts" / "web";
    std::filesystem::create_directories(artifacts);
    const std::string command = "NODE_PATH=" + (source / "node_modules").string() +
                                " PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 node " +
                                (source / "tests" / "web" / "browser" / "displays.js").string() +
                                " http://127.0.0.1:" + std::to_string(port) + " " + artifacts.string() + " " +
                                std::to_string(kInputMetersPage) + " 2>&1";
    FILE* browser = popen(command.c_str(), "r");
    ASSERT_NE(browser, nullptr);
    std::string steps;
    char line[1024];
    while (std::fgets(line, sizeof line, browser) != nullptr) {
        steps += line;
        if (std::string(line).rfind("STEP quiet", 0) == 0) {
            amplitude.store(static_cast<float>(kLoud), std::memory_order_relaxed);
        }
    }
    EXPECT_EQ(pclose(browser), 0) << steps;
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();

    SCOPED_TRACE(steps);
    ASSERT_NE(steps.find("DONE\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(artifacts / "meters-quiet.png"));
    EXPECT_TRUE(std::filesystem::exists(artifacts / "meters-loud.png"));
    const Reading quiet = parse(steps, "quiet");
    const Reading loud = parse(steps, "loud");
    std::printf("meters %.3f %.3f, wave %d rows at -20 dBFS; %.3f %.3f, %d rows at -6 dBFS\n", quiet.first,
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

#endif
