// Solo listening heard end to end: the processor as an operator runs it
// (`lumivox --no-gui` on a JACK server with the dummy driver, the web
// interface on), a tone played in and the normal output recorded. The
// settings file switches the noise gate on so hard that the tone is gated
// away; a Hear switch turned on from a web view before the gate lets the tone
// through (the gate stands aside, and the views show its settings
// unavailable), and the gate's own Hear switch, turned on after it, wins and
// gates the tone again.

#include "audio_io/ProgramRun.h"
#include "support/PeerSkip.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

using namespace std::chrono_literals;

using testsupport::kThreadSanitizer;

namespace {

/// Median RMS of channel 0 over 50 ms windows between `from` and `to` seconds.
double levelBetween(const JackPeer& peer, double from, double to) {
    const auto& c = peer.capture[0];
    const long window = peer.rate / 20;
    std::vector<double> levels;
    const long end = std::min<long>(static_cast<long>(to * peer.rate), c.size());
    for (long a = static_cast<long>(from * peer.rate); a + window <= end; a += window) {
        double sum = 0.0;
        for (long i = a; i < a + window; ++i)
            sum += static_cast<double>(c[i]) * c[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    if (levels.empty())
        return -1.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

/// One value request of web view 1, as a browser sends it: sets the
/// parameter when `value` is given (else reads it); the reply's text.
std::string fromView(std::uint16_t port, int id, const char* value = nullptr) {
    const std::string body = value != nullptr
                                 ? "%7B%22new_value%22:%22" + std::string(value) + "%22%7D"
                                 : std::string("%7B%7D");
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:" + body +
                             "%7D HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    return reply;
}

constexpr int kDeclipperHear = 4044; // PARAM_declipper_Hear, place 1
constexpr int kNoiseGateHear = 4048; // PARAM_NoiseHear, place 7
constexpr int kNoiseGateOn = 11;     // PARAM_NoiseEnabled
constexpr int kStereoDelayOn = 2800; // PARAM_StereoDelay_Enabled, place 11
constexpr const char* kUnavailable = "\"enabled\": \"0\"";

} // namespace

TEST(HearProgramPeer, AHeardBlockSetsTheBlocksBehindItAsideUntilALaterHearWins) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    JackServer server;
    if (!server.start(44100, 512, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const std::uint16_t port = webtest::freePort();
    ProgramRun program;
    {
        std::ofstream settings(program.home() / ".lumivox.rc");
        settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n"
                 << "[Noise Gate]\nEnabled=1\nNoise level=10\n";
        // Every band's threshold above the tone: the gate takes it down.
        for (int band = 1; band <= 7; ++band)
            settings << "Relative noise gate level - Band " << band << "=10\n";
    }
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    ASSERT_TRUE(program.waitFor("Web interface listening on port " + std::to_string(port), 30s))
        << program.output();
    JackPeer peer;
    constexpr double kSeconds = 19.0;
    ASSERT_TRUE(peer.open(server.name, kSeconds));
    constexpr float kAmplitude = 0.02f; // -34 dBFS, below every band's gate threshold
    peer.source = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    // Places in the recording, which the levels below are measured at,
    // however far a loaded machine's server runs behind the clock.
    auto at = [&](double seconds) {
        EXPECT_TRUE(peer.waitRecorded(static_cast<long>(seconds * peer.rate)))
            << "the recording stood still at " << peer.recorded() << " frames";
    };
    // A freshly opened output fades in over 10 s.
    at(12.0);
    const std::string first = fromView(port, kDeclipperHear, "1");
    EXPECT_NE(first.find("200 OK"), std::string::npos) << first;
    // The views show the settings of the blocks set aside unavailable.
    const std::string gateAside = fromView(port, kNoiseGateOn);
    EXPECT_NE(gateAside.find(kUnavailable), std::string::npos) << gateAside;
    at(15.5);
    const std::string second = fromView(port, kNoiseGateHear, "1");
    EXPECT_NE(second.find("200 OK"), std::string::npos) << second;
    const std::string gateHeard = fromView(port, kNoiseGateOn);
    const std::string delayAside = fromView(port, kStereoDelayOn);
    EXPECT_EQ(gateHeard.find(kUnavailable), std::string::npos) << gateHeard;
    EXPECT_NE(delayAside.find(kUnavailable), std::string::npos) << delayAside;
    at(kSeconds + 0.5);
    peer.close();
    // The views show the older switch off again.
    const std::string declipper = fromView(port, kDeclipperHear);
    const std::string gate = fromView(port, kNoiseGateHear);
    EXPECT_NE(declipper.find("\"value\": \"0\""), std::string::npos) << declipper;
    EXPECT_NE(gate.find("\"value\": \"1\""), std::string::npos) << gate;
    double seconds = 0;
    EXPECT_EQ(program.stop(15s, seconds), 0) << program.output();

    const double gated = levelBetween(peer, 10.5, 11.8);
    const double heard = levelBetween(peer, 13.0, 15.3);
    const double gatedAgain = levelBetween(peer, 16.5, 18.8);
    std::printf("normal output: %.5f gated, %.5f with the declipper heard, %.5f with the gate "
                "heard\n",
                gated, heard, gatedAgain);
    // Heard before the gate, the tone comes back as it went in; gated, at
    // least 12 dB down.
    const double input = kAmplitude / std::sqrt(2.0);
    EXPECT_NEAR(heard, input, 0.1 * input) << "the gate did not stand aside";
    EXPECT_LT(gated, heard / 4.0) << "the gate did not take the tone down";
    EXPECT_LT(gatedAgain, heard / 4.0) << "the gate's own hear switch did not win";
}

#endif
