// The input waveform on the window's home page, drawing the running
// program's input: the processor with its window (on an Xvfb display of
// the test's own) on a JACK server with the dummy driver. While silence
// comes in the trace is one flat line; with a tone played in it spreads
// over the display's rows. Screenshots kept; no pixel goldens.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK
// Last: the X headers define plain words as macros.
#include "gui/TraceRows.h"

using namespace std::chrono_literals;

TEST(InputWaveWindowPeer, TheHomePagesInputWaveformDrawsTheToneComingIn) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    ASSERT_TRUE(run.startProgram(gui::test::WindowOnJack::cornerWindowSettings()));
    const std::string& display = run.display();
    const std::string& window = run.window;
    // At 96 dpi the home page's first menu holds the waveform, left of the
    // overview buttons, below the top of the pages (found on the window,
    // under the buttons row); nothing else in that area is drawn in its colour.
    gui::test::PageArea page;
    ASSERT_TRUE(gui::test::within(30s, [&] { return (page = gui::test::pageArea(display, window, 600)).found(); }));
    const int areaX = 155, areaY = page.top + 94, areaW = 355, areaH = 82;
    auto rows = [&] { return gui::test::rowsWith(display, window, areaX, areaY, areaW, areaH); };

    ASSERT_TRUE(gui::test::within(30s, [&] { return rows() > 0; })) << "the waveform is drawn";
    std::this_thread::sleep_for(1s);
    const int silent = rows();
    gui::test::saveWindowShot(display, window, "display-input-wave-silent.bmp");
    EXPECT_LE(silent, 3) << "silence draws one flat line";

    JackPeer peer;
    constexpr double kSeconds = 8.0;
    ASSERT_TRUE(peer.open(run.server.name, kSeconds));
    constexpr float kAmplitude = 0.5f; // -6 dBFS
    peer.source = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << run.readLog();
    peer.arm(0.1);
    EXPECT_TRUE(gui::test::within(6s, [&] { return rows() > silent + 10; }))
        << "the tone spreads the trace over the rows: " << rows() << " against " << silent;
    gui::test::saveWindowShot(display, window, "display-input-wave-tone.bmp");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    peer.close();
    run.program.stop(SIGTERM);
}

#endif
