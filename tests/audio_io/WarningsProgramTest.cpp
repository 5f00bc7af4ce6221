// The processor's warnings as an operator meets them: `lumivox --no-gui` on a
// JACK server, driven by requests to its web interface, its warnings traced
// on its output (the web interface serves no popups). With nothing played
// into its inputs for a minute the "No audio" warning comes up and a tone
// takes it away again; a setting with a warning of its own, switched over the
// web, raises its warning and switched back takes it away; the stereo encoder
// of an FM multiplex that a 48 kHz server cannot carry raises the stereo/RDS
// warning.
#include "support/PeerSkip.h"
#include "ProgramRun.h"
#include "../web/WebClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "JackHarness.h"

namespace {

using namespace std::chrono_literals;

/// The processor on a JACK server at 48 kHz with its web interface on and
/// its warnings traced.
class WarningsRun {
public:
    /// False with `why` when JACK is missing; test failures otherwise.
    /// `arguments` go after --no-gui.
    bool start(std::string& why, const std::vector<std::string>& arguments = {}) {
        if (!server.start(48000, 512, why))
            return false;
        port_ = webtest::freePort();
        {
            std::ofstream settings(program.home() / ".lumivox.rc");
            settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port_ << "\n";
        }
        EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO=", "LUMIVOX_DEBUG_WARNINGS=1"}, arguments));
        EXPECT_TRUE(program.waitFor("Sound card input opened", 60s)) << program.output();
        EXPECT_TRUE(program.waitFor("Web interface listening", 30s)) << program.output();
        return true;
    }

    /// One value request as a page makes it (`value` null: a plain read);
    /// each request prepares the view, and with it the warnings.
    void request(int id = 237, const char* value = nullptr) {
        const int fd = webtest::connectTo(port_);
        if (fd < 0)
            return;
        const std::string body = value == nullptr ? std::string("%7B%7D")
                                                  : std::string("%7B%22new_value%22:%22") + value + "%22%7D";
        webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:" + body + "%7D HTTP/1.0\r\n\r\n");
        webtest::readAll(fd);
        ::close(fd);
    }

    /// Requests about three times a second until the output holds `line`
    /// `count` times (at most `limit`); the seconds it took, or -1.
    double requestUntil(const std::string& line, std::chrono::seconds limit, int count = 1) {
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < limit && program.running()) {
            request();
            if (occurrences(line) >= count)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::this_thread::sleep_for(300ms);
        }
        return -1.0;
    }

    int occurrences(const std::string& line) {
        const std::string text = program.output();
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }

    void finish() {
        double seconds = 0;
        EXPECT_EQ(program.stop(30s, seconds), 0) << program.output();
    }

    JackServer server;
    ProgramRun program;

private:
    std::uint16_t port_ = 0;
};

TEST(WarningsProgram, TheNoAudioWarningComesAfterAMinuteOfSilenceAndGoesWithATone) {
    if (testsupport::kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WarningsRun run;
    std::string why;
    if (!run.start(why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    JackPeer peer;
    ASSERT_TRUE(peer.open(run.server.name, 1.0));
    std::atomic<float> amplitude{0.0f};
    peer.source = [&](int, long t) {
        return amplitude.load() * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << run.program.output();
    peer.arm(0.0);

    const double shown = run.requestUntil("Warning PARAM_WARNING_NOINPUT shown", 90s);
    EXPECT_GT(shown, 45.0) << run.program.output(); // a minute after the audio began
    std::printf("No audio warning shown %.1f s after the peer connected\n", shown);

    amplitude = 0.3f;
    const double hidden = run.requestUntil("Warning PARAM_WARNING_NOINPUT hidden", 10s);
    EXPECT_GE(hidden, 0.0) << run.program.output();
    std::printf("No audio warning hidden %.1f s after the tone began\n", hidden);
    peer.close();
    run.finish();
}

TEST(WarningsProgram, TheDeemphasisWarningFollowsItsSettingSwitchedOverTheWeb) {
    if (testsupport::kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WarningsRun run;
    std::string why;
    if (!run.start(why)) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    const std::string shown = "Warning PARAM_WARNING_BUT_DEE shown";
    run.request(109, "1"); // PARAM_FM_Enabled
    run.requestUntil(shown, 2s); // frames of the start: the setting is off
    EXPECT_EQ(run.occurrences(shown), 0) << run.program.output();
    run.request(3944, "1"); // PARAM_FM_NonLinearDeemphasis
    EXPECT_GE(run.requestUntil(shown, 10s), 0.0) << run.program.output();
    run.request(3944, "0");
    EXPECT_GE(run.requestUntil("Warning PARAM_WARNING_BUT_DEE hidden", 10s), 0.0) << run.program.output();
    run.request(3944, "1");
    EXPECT_GE(run.requestUntil(shown, 10s, 2), 0.0) << run.program.output();
    run.finish();
}

// In HVD mode the FM multiplex output runs at 192 kHz; a JACK server at
// 48 kHz keeps its route closed, so the stereo encoder cannot reach it.
TEST(WarningsProgram, AStereoMultiplexThatTheServerCannotCarryRaisesTheStereoRdsWarning) {
    if (testsupport::kThreadSanitizer) {
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    }
    WarningsRun run;
    std::string why;
    if (!run.start(why, {"--hvd"})) {
        PEER_UNAVAILABLE("JACK not available here: " + why);
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(run.program.waitFor("the JACK server runs at 48000 Hz: not opened", 20s))
        << run.program.output();
    run.request(109, "1"); // PARAM_FM_Enabled
    run.requestUntil("Warning PARAM_WARNING_STRDS shown", 2s); // no encoder yet
    EXPECT_EQ(run.occurrences("Warning PARAM_WARNING_STRDS shown"), 0) << run.program.output();
    run.request(113, "1"); // PARAM_FM_StereoEncoder
    EXPECT_GE(run.requestUntil("Warning PARAM_WARNING_STRDS shown", 10s), 0.0) << run.program.output();
    run.request(113, "0");
    EXPECT_GE(run.requestUntil("Warning PARAM_WARNING_STRDS hidden", 10s), 0.0) << run.program.output();
    run.finish();
}

} // namespace
