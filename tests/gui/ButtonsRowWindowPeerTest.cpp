// The buttons row in the narrowest window: the program's window on an Xvfb
// display, asked for a frame narrower than its interface allows (it opens
// at its least width, narrower than the row). The wheel over the row
// scrolls it along, and a click at the window's right edge then reaches its
// last button, Help, which opens its popup (traced on the log).

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

TEST(ButtonsRowWindowPeer, TheNarrowestWindowScrollsTheButtonsRowToItsLastButton) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    std::string settings = gui::test::WindowOnJack::cornerWindowSettings(600);
    settings.replace(settings.find("width=900"), 9, "width=300");
    ASSERT_TRUE(run.startProgram(settings, {"LUMIVOX_DEBUG_WARNINGS=1"}));
    const std::vector<std::string> display{"DISPLAY=" + run.display()};
    // The width the window opened at: the interface's least.
    const std::string geometry =
        gui::test::runForOutput({"xdotool", "getwindowgeometry", run.window}, display);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) << geometry;
    const int width = std::stoi(m[1]);
    ASSERT_LT(width, 700) << "the window opens narrower than the buttons row";
    std::this_thread::sleep_for(2s);
    // The row lies under the top bar (36 px): the wheel over it scrolls it.
    const std::string rowY = "56";
    gui::test::runForOutput({"xdotool", "mousemove", "--window", run.window, "150", rowY, "click",
                             "--repeat", "30", "--delay", "30", "5"},
                            display);
    std::this_thread::sleep_for(1s);
    gui::test::runForOutput({"xdotool", "mousemove", "--window", run.window,
                             std::to_string(width - 20), rowY, "click", "1"},
                            display);
    EXPECT_TRUE(run.logged("Warning ID_QkHelpBox shown", 10s))
        << run.readLog();
    run.program.stop();
}

#endif
