// The buttons row in an 800 × 600 window: the program's window on an Xvfb
// display. The row, too wide for one line there, goes on to further lines
// above the pages; a click at the right end of its last line reaches its
// last button, Help, which opens its popup: traced on the log and drawn in
// the window, which dims everything behind it (the top bar among them).

#include "gui/WindowOnJack.h"
#include "gui/XvfbWindowCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

TEST(ButtonsRowWindowPeer, InASmallWindowTheButtonsRowWrapsAndItsLastButtonOpensHelp) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    ASSERT_TRUE(run.startProgram(gui::test::WindowOnJack::cornerWindowSettings(800, 600, {}),
                                 {"LUMIVOX_DEBUG_WARNINGS=1"}));
    const std::vector<std::string> display{"DISPLAY=" + run.display()};
    const std::string geometry =
        gui::test::runForOutput({"xdotool", "getwindowgeometry", run.window}, display);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) << geometry;
    const int width = std::stoi(m[1]);
    const int height = std::stoi(m[2]);
    ASSERT_EQ(width, 800);
    std::this_thread::sleep_for(2s);
    // Under the top bar (36 px) the row takes more than one line (about 41
    // px each) before the pages begin.
    const gui::test::PageArea area = gui::test::pageArea(run.display(), run.window, height);
    ASSERT_TRUE(area.found());
    EXPECT_GT(area.top, 36 + 2 * 38) << "the row wraps onto a further line";
    const std::uint32_t topBar = gui::test::windowPixel(run.display(), run.window, width / 2, 5);
    gui::test::runForOutput({"xdotool", "mousemove", "--window", run.window,
                             std::to_string(width - 25), std::to_string(area.top - 16), "click", "1"},
                            display);
    EXPECT_TRUE(run.logged("Warning ID_QkHelpBox shown", 10s)) << run.readLog();
    EXPECT_TRUE(gui::test::within(5s, [&] {
        return gui::test::windowPixel(run.display(), run.window, width / 2, 5) != topBar;
    })) << "the help popup is drawn over the window";
    run.program.stop();
}

#endif
