// The order of a start with the window: the program's JACK ports come up
// first, its window after them (the layout it draws is made from the loaded
// settings, the slowest part of a start), and it says "Running" only then.
// Order, not time: the test looks for both in turn until the ports are
// there, and the window must not have been found before them.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

TEST(StartOrderWindowPeer, TheJackPortsAppearBeforeTheWindow) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    ASSERT_TRUE(run.x && run.x->running()) << "Xvfb did not start";
    jack_status_t status{};
    jack_client_t* watcher = jack_client_open(
        "start-order", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
        run.server.name.c_str());
    ASSERT_NE(watcher, nullptr);
    const auto portsThere = [watcher] {
        const char** ports = jack_get_ports(watcher, "^lumivox:", nullptr, 0);
        const bool there = ports != nullptr && ports[0] != nullptr;
        jack_free(ports);
        return there;
    };
    const std::vector<std::string> display{"DISPLAY=" + run.display()};
    const auto windowShown = [&display] {
        const std::string out = gui::test::runForOutput(
            {"xdotool", "search", "--onlyvisible", "--name", "Lumivox"}, display);
        return out.find('\n') != std::string::npos && out.find('\n') > 0;
    };

    std::ofstream(run.home.file(".lumivox.rc")) << gui::test::WindowOnJack::cornerWindowSettings();
    run.program = gui::test::Process::spawn(
        {LUMIVOX_BINARY},
        {"HOME=" + run.home.path().string(), "DISPLAY=" + run.display(), "LUMIVOX_DEBUG_AUDIO="},
        false, -1, run.log);
    ASSERT_TRUE(run.program.running());
    bool windowFirst = false, ports = false;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!ports && std::chrono::steady_clock::now() < end) {
        windowFirst = windowFirst || windowShown();
        ports = portsThere();
    }
    jack_client_close(watcher);
    ASSERT_TRUE(ports) << run.readLog();
    EXPECT_FALSE(windowFirst) << "the window was shown before the ports were there\n" << run.readLog();
    EXPECT_FALSE(gui::test::waitForWindow(run.display(), "Lumivox", 60s).empty())
        << run.readLog() << gui::test::stuckWindowReport(run.display(), run.program.pid());
    // The program says it runs once its start is complete, the window
    // included: after the sound cards have opened.
    ASSERT_TRUE(run.logged("Running", 60s)) << run.readLog();
    const std::string log = run.readLog();
    const std::size_t opened = log.find("Sound card output opened");
    ASSERT_NE(opened, std::string::npos) << log;
    EXPECT_LT(opened, log.find("\nRunning\n")) << log;
    run.program.stop();
}

#endif
