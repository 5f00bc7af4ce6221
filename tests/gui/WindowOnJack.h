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
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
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
        return cornerWindowSettings(900, height, configuration);
    }
    /// The same for a window of `width` × `height`.
    static std::string cornerWindowSettings(int width, int height, const std::string& configuration) {
        return "[Lumivox Configuration]\n"
               "Don't show automatic deprecated settings update warning=1\n"
               "Main Window position X=0\nMain Window position Y=0\n"
               "Main Window width=" + std::to_string(width) + "\nMain Window height=" +
               std::to_string(height) + "\n" + configuration + "[Common]\nLatency (samples)=512\n";
    }

    /// The default processing preset's text.
    static std::string defaultPreset() {
        std::ifstream preset(LUMIVOX_SOURCE_DIR "/resources/presets/DefaultProcessing.preset");
        return std::string((std::istreambuf_iterator<char>(preset)), std::istreambuf_iterator<char>());
    }

    /// A programme that keeps every stage working: syllables of a voiced tone
    /// with a bright overtone and a low fundamental, in phrases that swell and
    /// fade, over a little noise, hot enough to reach the clippers.
    static float programme(long t, int rate, int channel) {
        static thread_local unsigned noise = 1;
        noise = noise * 1664525u + 1013904223u;
        const double s = static_cast<double>(t) / rate;
        double phrase = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * s);
        phrase *= phrase;
        const double syllable = std::fmod(s, 0.25) < 0.15 ? 1.0 : 0.2;
        const double voice = 0.6 * std::sin(2.0 * M_PI * 220.0 * s) + 0.3 * std::sin(2.0 * M_PI * 3300.0 * s) +
                             0.3 * std::sin(2.0 * M_PI * 60.0 * s);
        const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.1;
        return static_cast<float>(0.7 * phrase * syllable * voice * (channel == 0 ? 1.0 : 0.8) + phrase * hiss);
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
    /// `arguments` come first on its command line.
    ::testing::AssertionResult startProgram(const std::string& settings,
                                            const std::vector<std::string>& env = {},
                                            bool headless = false) {
        if (!x || !x->running())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        std::ofstream(home.file(".lumivox.rc")) << settings;
        std::vector<std::string> environment{"HOME=" + home.path().string(),
                                             "DISPLAY=" + x->display, "LUMIVOX_DEBUG_AUDIO="};
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<std::string> argv{LUMIVOX_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (headless)
            argv.push_back("--no-gui");
        program = Process::spawn(argv, environment, false, -1, log);
        if (!program.running())
            return ::testing::AssertionFailure() << "the program did not start";
        using namespace std::chrono_literals;
        if (!headless)
            window = waitForWindow(x->display, "Lumivox", 60s);
        if (!headless && window.empty())
            return ::testing::AssertionFailure() << "no window\n" << readLog()
                                                 << stuckWindowReport(x->display, program.pid());
        if (!logged("Sound card output opened", 60s))
            return ::testing::AssertionFailure() << "no sound card output\n" << readLog();
        return ::testing::AssertionSuccess();
    }

    /// Plays programme() into the program's inputs through `peer` for up to
    /// `seconds` (its outputs into the peer's), from 0.1 s on.
    ::testing::AssertionResult playProgramme(JackPeer& peer, double seconds) {
        if (!peer.open(server.name, seconds))
            return ::testing::AssertionFailure() << "the peer did not open";
        peer.source = [&peer](int channel, long t) { return programme(t, peer.rate, channel); };
        if (!peer.connect("lumivox:in_", "lumivox:out_"))
            return ::testing::AssertionFailure() << "the ports did not connect\n" << readLog();
        peer.arm(0.1);
        return ::testing::AssertionSuccess();
    }

    /// Whether the program's log holds `text` within `limit`.
    bool logged(const std::string& text, std::chrono::milliseconds limit) const {
        return within(limit, [&] { return readLog().find(text) != std::string::npos; });
    }
    std::string readLog() const { return testsupport::readFile(log); }
    const std::string& display() const { return x->display; }

    /// The program's command-line arguments (before --no-gui).
    std::vector<std::string> arguments;
    JackServer server;
    std::optional<Xvfb> x;
    testsupport::TempDir home;
    const std::string log = home.file("run.log");
    Process program;
    std::string window;
};

} // namespace gui::test

#endif
