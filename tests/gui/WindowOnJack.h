#pragma once
// The real program with its window on an Xvfb display of the test's own, on
// a JACK server with the dummy driver: the start every window-on-JACK test
// shares. A test starts the peers (skipping when they cannot run here), then
// the program from a settings file, and plays audio in through a JackPeer
// of its own once the program's ports are open:
//
//   gui::test::WindowOnJack run;
//   if (const std::string why = run.startPeers(); !why.empty())
//       PEER_UNAVAILABLE(why);
//   ASSERT_TRUE(run.startProgram(settingsText));
//
// The program is killed when the helper goes (after a failed assertion; a
// test that ends normally stops it itself, with SIGTERM).

#include "gui/XvfbSupport.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

namespace gui::test {

class WindowOnJack {
public:
    /// The settings that place a 900 × `height` window at the screen's
    /// corner with no warning in front of it (`configuration` adds lines to
    /// that section), at a latency of 512 samples.
    static std::string cornerWindowSettings(int height = 600,
                                            const std::string& configuration = {}) {
        return "[Lumivox Configuration]\n"
               "Don't show automatic deprecated settings update warning=1\n"
               "Main Window position X=0\nMain Window position Y=0\n"
               "Main Window width=900\nMain Window height=" +
               std::to_string(height) + "\n" + configuration + "[Common]\nLatency (samples)=512\n";
    }

    WindowOnJack() = default;
    WindowOnJack(const WindowOnJack&) = delete;
    WindowOnJack& operator=(const WindowOnJack&) = delete;
    ~WindowOnJack() { program.stop(SIGKILL); } // a no-op once stopped

    /// Starts the JACK server (at `rate`, 512 frames) and the display; the
    /// reason when the tools or the server cannot run here, empty otherwise
    /// (a display that does not start fails startProgram).
    std::string startPeers(int rate = 44100) {
        if (!onPath("Xvfb") || !onPath("xdotool"))
            return "Xvfb or xdotool is not installed";
        std::string why;
        if (!server.start(rate, 512, why))
            return "JACK not available here: " + why;
        x.emplace();
        return {};
    }

    /// Writes `settings` as the program's settings file and starts the
    /// program on the display (`env` entries added to its environment),
    /// then waits for its window and for its sound-card output to open.
    /// With `headless` it runs with --no-gui and only the output is awaited;
    /// `arguments` follow on its command line.
    ::testing::AssertionResult startProgram(const std::string& settings,
                                            const std::vector<std::string>& env = {},
                                            bool headless = false,
                                            const std::vector<std::string>& arguments = {}) {
        if (!x || !x->running())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        std::ofstream(home.file(".lumivox.rc")) << settings;
        std::vector<std::string> environment{"HOME=" + home.path().string(),
                                             "DISPLAY=" + x->display, "LUMIVOX_DEBUG_AUDIO="};
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<std::string> argv{LUMIVOX_BINARY};
        if (headless)
            argv.push_back("--no-gui");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program = Process::spawn(argv, environment, false, -1, log);
        if (!program.running())
            return ::testing::AssertionFailure() << "the program did not start";
        using namespace std::chrono_literals;
        if (!headless)
            window = waitForWindow(x->display, "Lumivox", 60s);
        if (!headless && window.empty())
            return ::testing::AssertionFailure() << "no window\n" << readLog();
        if (!logged("Sound card output opened", 60s))
            return ::testing::AssertionFailure() << "no sound card output\n" << readLog();
        return ::testing::AssertionSuccess();
    }

    /// Whether the program's log holds `text` within `limit`.
    bool logged(const std::string& text, std::chrono::milliseconds limit) const {
        return within(limit, [&] { return readLog().find(text) != std::string::npos; });
    }
    std::string readLog() const { return testsupport::readFile(log); }
    const std::string& display() const { return x->display; }

    JackServer server;
    std::optional<Xvfb> x;
    testsupport::TempDir home;
    const std::string log = home.file("run.log");
    Process program;
    std::string window;
};

} // namespace gui::test

#endif
