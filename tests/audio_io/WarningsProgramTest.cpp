// The processor's warnings as an operator meets them: `lumivox --no-gui` on a
// JACK server, driven by requests to its web interface, its warnings traced
// on its output. With nothing played into its inputs for a minute the "No
// audio" warning comes up; a tone played into them takes it away again.
#include "support/PeerSkip.h"
#include "ProgramRun.h"
#include "../web/WebClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "JackHarness.h"

namespace {

using namespace std::chrono_literals;

/// Reads a setting over the web interface as a page does: each request
/// prepares the view, and with it the warnings.
void request(std::uint16_t port) {
    const int fd = webtest::connectTo(port);
    if (fd < 0)
        return;
    webtest::sendAll(fd, "GET /json-1/%7B%22237%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
    webtest::readAll(fd);
    ::close(fd);
}

/// Requests twice a second until the program's output holds `line` (at
/// most `limit`); the seconds it took, or -1.
double requestUntil(ProgramRun& program, std::uint16_t port, const std::string& line,
                    std::chrono::seconds limit) {
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < limit && program.running()) {
        request(port);
        if (program.output().find(line) != std::string::npos)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::this_thread::sleep_for(500ms);
    }
    return -1.0;
}

TEST(WarningsProgram, TheNoAudioWarningComesAfterAMinuteOfSilenceAndGoesWithATone) {
    if (testsupport::kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    JackServer server;
    std::string why;
    if (!server.start(48000, 512, why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ProgramRun program;
    const std::uint16_t port = webtest::freePort();
    {
        std::ofstream settings(program.home() / ".lumivox.rc");
        settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO=", "LUMIVOX_DEBUG_WARNINGS=1"}));
    ASSERT_TRUE(program.waitFor("Sound card input opened", 60s)) << program.output();
    ASSERT_TRUE(program.waitFor("Web interface listening", 30s)) << program.output();
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name, 1.0));
    std::atomic<float> amplitude{0.0f};
    peer.source = [&](int, long t) {
        return amplitude.load() * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << program.output();
    peer.arm(0.0);

    const double shown = requestUntil(program, port, "Warning PARAM_WARNING_NOINPUT shown", 90s);
    EXPECT_GT(shown, 45.0) << program.output(); // a minute after the audio began
    std::printf("No audio warning shown %.1f s after the peer connected\n", shown);

    amplitude = 0.3f;
    const double hidden = requestUntil(program, port, "Warning PARAM_WARNING_NOINPUT hidden", 10s);
    EXPECT_GE(hidden, 0.0) << program.output();
    std::printf("No audio warning hidden %.1f s after the tone began\n", hidden);
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(30s, seconds), 0) << program.output();
}

} // namespace
