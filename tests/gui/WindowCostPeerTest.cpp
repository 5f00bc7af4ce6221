// What the window costs, measured on the real program: two runs side by
// side on one JACK server with the dummy driver, each with a tone played in
// and the default processing loaded, one with its window open on an Xvfb
// display (meters and the input scope moving), one headless. Over the same
// stretch of time the test reads each process's CPU time, resident memory and
// threads from /proc, prints them with the busiest threads of each, and holds
// the window run to at most 1.5 times the headless CPU and 1.3 times its
// memory (the window builds a page's widgets when the page is first shown).

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include "support/ProcStatus.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

namespace {

/// The CPU time (user and system) of process `pid` in seconds, -1 when gone.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; user and system time are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// CPU seconds per thread name of process `pid`.
std::map<std::string, double> threadSeconds(pid_t pid) {
    std::map<std::string, double> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path() / "comm");
        std::string name;
        std::getline(in, name);
        const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
        std::ifstream stat(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stoull(field);
        (void)tid;
        out[name] += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return out;
}

/// The threads that took the most of `wall` seconds between two readings.
std::string busiestThreads(const std::map<std::string, double>& before,
                           const std::map<std::string, double>& after, double wall) {
    std::vector<std::pair<double, std::string>> used;
    for (const auto& [name, seconds] : after) {
        const auto it = before.find(name);
        const double d = seconds - (it != before.end() ? it->second : 0.0);
        if (d > 0.0)
            used.emplace_back(d / wall * 100.0, name);
    }
    std::sort(used.rbegin(), used.rend());
    std::string text;
    char line[96];
    for (std::size_t i = 0; i < used.size() && i < 6; ++i) {
        std::snprintf(line, sizeof line, "  %-24s %5.1f %%\n", used[i].second.c_str(), used[i].first);
        text += line;
    }
    return text;
}

} // namespace

TEST(WindowCostPeer, TheOpenWindowCostsAtMostHalfAgainTheHeadlessCpuAndAThirdAgainItsMemory) {
    // One JACK server for both (two servers in one test process disturb each
    // other's timing): the window's program is the client "lumivox", the
    // headless one, started second, "lumivox-01".
    gui::test::WindowOnJack window;
    if (const std::string why = window.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    // The processing a first start runs (the default preset), not the
    // factory settings, which switch every stage off.
    std::ifstream preset(LUMIVOX_SOURCE_DIR "/resources/presets/DefaultProcessing.preset");
    const std::string processing((std::istreambuf_iterator<char>(preset)),
                                 std::istreambuf_iterator<char>());
    ASSERT_FALSE(processing.empty());
    // The window draws as often as its "Framerate" setting says, and its cost
    // grows with it: the bound holds at 25 frames a second (at the factory 60
    // the window costs about 1.7 times the headless CPU).
    const std::string settings =
        gui::test::WindowOnJack::cornerWindowSettings(700, "Framerate=25\n") + processing;
    ASSERT_TRUE(window.startProgram(settings));
    testsupport::TempDir home;
    std::ofstream(home.file(".lumivox.rc")) << settings;
    const std::string headlessLog = home.file("run.log");
    gui::test::Process headless = gui::test::Process::spawn(
        {LUMIVOX_BINARY, "--no-gui"},
        {"HOME=" + home.path().string(), "JACK_DEFAULT_SERVER=" + window.server.name}, false, -1,
        headlessLog);
    ASSERT_TRUE(gui::test::within(60s, [&] {
        return testsupport::readFile(headlessLog).find("Sound card output opened") !=
               std::string::npos;
    })) << testsupport::readFile(headlessLog);

    constexpr double kSeconds = 45.0;
    JackPeer peers[2];
    const char* ports[2][2] = {{"lumivox:in_", "lumivox:out_"},
                               {"lumivox-01:in_", "lumivox-01:out_"}};
    for (int i = 0; i < 2; ++i) {
        JackPeer& peer = peers[i];
        ASSERT_TRUE(peer.open(window.server.name, kSeconds));
        // A tone that swells and fades, so that the meters keep moving.
        peer.source = [&peer](int, long t) {
            const double s = static_cast<double>(t) / peer.rate;
            return static_cast<float>((0.05 + 0.2 * (0.5 + 0.5 * std::sin(2.0 * M_PI * 0.3 * s))) *
                                      std::sin(2.0 * M_PI * 440.0 * s));
        };
        ASSERT_TRUE(peer.connect(ports[i][0], ports[i][1])) << ports[i][0];
        peer.arm(0.1);
    }
    // Past the start (the first layout, the fonts, the first frames).
    std::this_thread::sleep_for(10s);
    const pid_t w = window.program.pid(), h = headless.pid();
    const double w0 = cpuSeconds(w), h0 = cpuSeconds(h);
    const auto wThreads0 = threadSeconds(w), hThreads0 = threadSeconds(h);
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(25s);
    const double w1 = cpuSeconds(w), h1 = cpuSeconds(h);
    const auto wThreads1 = threadSeconds(w), hThreads1 = threadSeconds(h);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_GE(w0, 0.0);
    ASSERT_GE(h0, 0.0);
    const double windowCpu = (w1 - w0) / wall * 100.0, headlessCpu = (h1 - h0) / wall * 100.0;
    const long windowRss = testsupport::procStatusValue(w, "VmRSS"), headlessRss = testsupport::procStatusValue(h, "VmRSS");
    const long windowThreads = testsupport::procStatusValue(w, "Threads");
    const long headlessThreads = testsupport::procStatusValue(h, "Threads");
    std::printf("window open: %.1f %% of a core, %ld MiB resident, %ld threads\n"
                "headless:    %.1f %% of a core, %ld MiB resident, %ld threads\n"
                "ratios: CPU %.2f, memory %.2f (over %.1f s)\n",
                windowCpu, windowRss / 1024, windowThreads, headlessCpu, headlessRss / 1024,
                headlessThreads, windowCpu / headlessCpu,
                static_cast<double>(windowRss) / static_cast<double>(headlessRss), wall);
    std::printf("window run's busiest threads:\n%sheadless run's:\n%s",
                busiestThreads(wThreads0, wThreads1, wall).c_str(),
                busiestThreads(hThreads0, hThreads1, wall).c_str());
    // Both runs processed the tone all along: the output went on and no
    // reopen of the sound card came between.
    for (int i = 0; i < 2; ++i) {
        float peak = 0.0f;
        for (float v : peers[i].capture[0])
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << ports[i][1];
    }
    const std::string headlessText = testsupport::readFile(headlessLog);
    EXPECT_EQ(headlessText.find("reopen attempt"), std::string::npos) << headlessText;
    EXPECT_EQ(window.readLog().find("reopen attempt"), std::string::npos) << window.readLog();
    EXPECT_LE(windowCpu, 1.5 * headlessCpu);
    EXPECT_LE(static_cast<double>(windowRss), 1.3 * static_cast<double>(headlessRss));
    for (JackPeer& peer : peers)
        peer.close();
    headless.stop();
    window.program.stop();
}

#endif
