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
    // below the other; these are the input's and the output's drawing areas.
    const int areaX = 366, areaW = 392, inputY = 141, outputY = 491, areaH = 190;
    auto rows = [&](int y, bool highlight = false) {
        return gui::test::rowsWith(display, window, areaX, y, areaW, areaH,
                                   highlight ? gui::test::highlightColour : gui::test::traceColour);
    };
    ASSERT_TRUE(gui::test::within(30s, [&] { return rows(inputY) > 0 && rows(outputY) > 0; }))
        << "the waves are drawn";
    std::this_thread::sleep_for(1s);
    gui::test::saveWindowShot(display, window, "display-declipper-silent.bmp");
    EXPECT_LE(rows(inputY), 3) << "silence draws flat traces";
    EXPECT_LE(rows(outputY), 3);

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
    // The input shows the flat tops, the output the rebuilt peaks above
    // them, drawn in the highlight colour where the declipper rebuilt.
    EXPECT_TRUE(gui::test::within(8s,
                                  [&] {
                                      return rows(inputY) > 60 && rows(outputY) > rows(inputY) &&
                                             rows(outputY, true) > 20;
                                  }))
        << "input " << rows(inputY) << " rows, output " << rows(outputY) << " ("
        << rows(outputY, true) << " highlighted)";
    gui::test::saveWindowShot(display, window, "display-declipper-tone.bmp");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    peer.close();
    run.program.stop(SIGTERM);
}

#endif
