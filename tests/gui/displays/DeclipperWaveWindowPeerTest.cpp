// The declipper's wave displays in the window, drawing the running
// program's declipper: the processor with its window (on an Xvfb display of
// the test's own) on a JACK server with the dummy driver, the declipper on in
// the settings file and its right-channel display page open. Silence draws
// flat traces; a clipped tone played in draws its waves across the rows.
// Screenshots kept; no pixel goldens.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK

// Last: the X headers define plain words as macros.
#include "gui/TraceRows.h"

using namespace std::chrono_literals;

TEST(DeclipperWaveWindowPeer, TheWaveDisplaysDrawTheClippedToneComingIn) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    // The right channel's display page (shown from operating mode 3).
    ASSERT_TRUE(run.startProgram(gui::test::WindowOnJack::cornerWindowSettings(
                                     700, "Startup window top=10204\nOperating mode=3\n") +
                                 "[Declipper]\nEnabled=1\n"));
    const std::string& display = run.display();
    const std::string& window = run.window;
    // At 96 dpi the page's three displays (input, veil, output) lie one
    // below the other across their group's width, sharing the height of the
    // pages: their frames are found on the window (long runs of the frame's
    // colour down its left edge), and inside them the input's and the
    // output's drawing areas.
    const int frameX = 237, areaX = 241, areaW = 641;
    std::vector<std::pair<int, int>> frames;
    ASSERT_TRUE(gui::test::within(30s, [&] {
        const gui::test::PageArea page = gui::test::pageArea(display, window, 700);
        frames = gui::test::columnRuns(display, window, frameX, std::max(page.top, 0), page.bottom, 60);
        return page.found() && frames.size() == 3;
    })) << frames.size() << " displays found";
    const std::pair<int, int> input = frames[0], output = frames[2];
    const int inputH = input.second - input.first - 2;
    // Rows of a display's drawing area (inside its frame) with the trace.
    auto rows = [&](const std::pair<int, int>& frame, bool highlight = false) {
        return gui::test::rowsWith(display, window, areaX, frame.first + 1, areaW, frame.second - frame.first - 2,
                                   highlight ? gui::test::highlightColour : gui::test::traceColour);
    };
    ASSERT_TRUE(gui::test::within(30s, [&] { return rows(input) > 0 && rows(output) > 0; }))
        << "the waves are drawn";
    std::this_thread::sleep_for(1s);
    gui::test::saveWindowShot(display, window, "display-declipper-silent.bmp");
    EXPECT_LE(rows(input), 3) << "silence draws flat traces";
    EXPECT_LE(rows(output), 3);

    JackPeer peer;
    constexpr double kSeconds = 8.0;
    ASSERT_TRUE(peer.open(run.server.name, kSeconds));
    // A 220 Hz tone clipped flat at half of its peak of -1 dBFS.
    peer.source = [&peer](int, long t) {
        return std::clamp(0.9f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * t / peer.rate)),
                          -0.5f, 0.5f);
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << run.readLog();
    peer.arm(0.1);
    // The input shows the flat tops over more than three tenths of its
    // height, the output the rebuilt peaks above them, drawn in the
    // highlight colour where the declipper rebuilt.
    EXPECT_TRUE(gui::test::within(8s,
                                  [&] {
                                      return rows(input) > inputH * 3 / 10 && rows(output) > rows(input) &&
                                             rows(output, true) > 20;
                                  }))
        << "input " << rows(input) << " rows, output " << rows(output) << " ("
        << rows(output, true) << " highlighted)";
    gui::test::saveWindowShot(display, window, "display-declipper-tone.bmp");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    peer.close();
    run.program.stop(SIGTERM);
}

#endif
