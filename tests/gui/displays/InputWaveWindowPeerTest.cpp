// The input waveform on the window's home page, drawing the running
// program's input: the processor with its window (on an Xvfb display of
// the test's own) on a JACK server with the dummy driver. While silence
// comes in the trace is one flat line; with a tone played in it spreads
// over the display's rows. Screenshots kept; no pixel goldens.

#include "gui/XvfbSupport.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

// Last: the X headers define plain words as macros.
#include "gui/XvfbWindowCapture.h"

using namespace std::chrono_literals;

namespace {

/// The rows of the area at (x, y) of `w` × `h` that hold trace pixels (the
/// waveform's colour: blue well above red, nothing else there has it).
int traceRows(const std::string& display, const std::string& window, int x, int y, int w, int h) {
    const std::vector<std::uint32_t> area = gui::test::windowArea(display, window, x, y, w, h);
    std::set<int> rows;
    for (std::size_t i = 0; i < area.size(); ++i) {
        const int r = static_cast<int>(area[i] >> 16 & 0xFF), b = static_cast<int>(area[i] & 0xFF);
        if (b > 120 && b > r + 60)
            rows.insert(static_cast<int>(i) / w);
    }
    return static_cast<int>(rows.size());
}

} // namespace

TEST(InputWaveWindowPeer, TheHomePagesInputWaveformDrawsTheToneComingIn) {
    if (!gui::test::onPath("Xvfb") || !gui::test::onPath("xdotool"))
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    std::string why;
    JackServer server;
    if (!server.start(44100, 512, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    gui::test::Xvfb x;
    ASSERT_TRUE(x.running());

    testsupport::TempDir home;
    const std::string log = home.file("run.log");
    std::ofstream(home.file(".lumivox.rc"))
        << "[Lumivox Configuration]\nDon't show automatic deprecated settings update warning=1\n"
        << "Main Window position X=0\nMain Window position Y=0\n"
        << "Main Window width=900\nMain Window height=600\n[Common]\nLatency (samples)=512\n";
    gui::test::Process program = gui::test::Process::spawn(
        {LUMIVOX_BINARY}, {"HOME=" + home.path().string(), "DISPLAY=" + x.display, "LUMIVOX_DEBUG_AUDIO="},
        false, -1, log);
    ASSERT_GT(program.pid, 0);
    struct StopAtEnd {
        gui::test::Process& p;
        ~StopAtEnd() { p.stop(SIGKILL); } // after a failed assertion; a no-op once stopped
    } stopAtEnd{program};
    const std::string window = gui::test::waitForWindow(x.display, "Lumivox", 60s);
    ASSERT_FALSE(window.empty()) << testsupport::readFile(log);
    // At 96 dpi the home page's first menu holds the waveform, left of the
    // overview buttons; nothing else in that area is drawn in its colour.
    const int areaX = 155, areaY = 130, areaW = 355, areaH = 82;
    auto rows = [&] { return traceRows(x.display, window, areaX, areaY, areaW, areaH); };

    bool opened = false;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         !opened && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(200ms))
        opened = testsupport::readFile(log).find("Sound card output opened") != std::string::npos;
    ASSERT_TRUE(opened) << testsupport::readFile(log);
    ASSERT_TRUE(gui::test::within(30s, [&] { return rows() > 0; })) << "the waveform is drawn";
    std::this_thread::sleep_for(1s);
    const int silent = rows();
    gui::test::saveWindowShot(x.display, window, "display-input-wave-silent.bmp");
    EXPECT_LE(silent, 3) << "silence draws one flat line";

    JackPeer peer;
    constexpr double kSeconds = 8.0;
    ASSERT_TRUE(peer.open(server.name, kSeconds));
    constexpr float kAmplitude = 0.5f; // -6 dBFS
    peer.source = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << testsupport::readFile(log);
    peer.arm(0.1);
    EXPECT_TRUE(gui::test::within(6s, [&] { return rows() > silent + 10; }))
        << "the tone spreads the trace over the rows: " << rows() << " against " << silent;
    gui::test::saveWindowShot(x.display, window, "display-input-wave-tone.bmp");
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    peer.close();
    program.stop(SIGTERM);
}

#endif
