// The loudness meters of the processing start page, read from the running
// processor over its web interface while a JACK peer plays a tone into it:
// they show what the reference loudness library measures on the output the
// peer records, and the reset restarts the integrated value.

#include "ProgramRun.h"
#include "support/PeerSkip.h"

#include "../web/WebClient.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "JackHarness.h"

using namespace std::chrono_literals;

using testsupport::kThreadSanitizer;

namespace {

constexpr int kIntegrated = 11753; // ID_r128_normal_level
constexpr int kMomentary = 14441;  // ID_r128_normal_level_400ms
constexpr int kShortTerm = 14442;  // ID_r128_normal_level_3s
constexpr int kReset = 11752;      // PARAM_itu1170_Reset

/// The processor with its web interface and the CPU-heavy displays (which
/// run the loudness meter) on, and a peer playing a 1 kHz tone of a level
/// the test changes.
class MeteredRun {
public:
    bool start(double recordSeconds, std::string& why) {
        if (!server_.start(44100, 512, why))
            return false;
        port_ = webtest::freePort();
        {
            std::ofstream settings(program_.home() / ".lumivox.rc");
            settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port_
                     << "\nCPU usage - Show GUI elements that are CPU heavy=1\n";
        }
        EXPECT_TRUE(program_.start({"LUMIVOX_DEBUG_AUDIO="}));
        EXPECT_TRUE(program_.waitFor("Sound card output opened", 60s)) << program_.output();
        EXPECT_TRUE(program_.waitFor("Web interface listening", 30s)) << program_.output();
        EXPECT_TRUE(peer.open(server_.name, recordSeconds));
        peer.source = [this](int, long t) {
            return amplitude.load(std::memory_order_relaxed) *
                   static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t / peer.rate));
        };
        EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
        peer.arm(0.1);
        return true;
    }

    /// The JSON reply for parameter `id` (a button named is pressed).
    std::string ask(int id) {
        const int fd = webtest::connectTo(port_);
        webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) +
                                 "%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
        const std::string reply = webtest::readAll(fd);
        ::close(fd);
        return reply;
    }

    /// A loudness meter's reading in LUFS: its bar position (0 .. 1 over
    /// the scale's range, 1 at 0 LUFS) times the range, as the page draws it.
    /// A view's meter shows the lowest value since that view last read it,
    /// so a first read starts the view's span.
    double lufs(int id) {
        ask(id);
        std::this_thread::sleep_for(300ms);
        const std::string reply = ask(id);
        const auto field = [&](const char* name) {
            const std::string key = std::string("\"") + name + "\": \"";
            const std::size_t at = reply.find(key);
            EXPECT_NE(at, std::string::npos) << name << " in " << reply;
            return at == std::string::npos ? NAN : std::atof(reply.c_str() + at + key.size());
        };
        EXPECT_NE(reply.find("\"enabled\": \"1\""), std::string::npos) << "meter shown: " << reply;
        return (field("main") - 1.0) * field("db_range");
    }

    void finish() {
        peer.close();
        double seconds = 0;
        EXPECT_EQ(program_.stop(20s, seconds), 0) << program_.output();
    }

    std::string output() const { return program_.output(); }
    long frames(double seconds) const { return static_cast<long>(seconds * peer.rate); }

    JackPeer peer;
    std::atomic<float> amplitude{0.3f};

private:
    JackServer server_;
    ProgramRun program_;
    std::uint16_t port_ = 0;
};

struct Ebur128Deleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};

/// What the reference library measures on the recording over [from, to):
/// the integrated loudness and, at its end, the momentary and short-term.
struct Reference {
    double integrated = 0, momentary = 0, shortTerm = 0;
};

Reference measure(const JackPeer& peer, long from, long to) {
    std::unique_ptr<ebur128_state, Ebur128Deleter> st(
        ebur128_init(2, static_cast<unsigned long>(peer.rate),
                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I));
    std::vector<float> frames;
    for (long i = from; i < to; ++i) {
        frames.push_back(peer.capture[0][static_cast<std::size_t>(i)]);
        frames.push_back(peer.capture[1][static_cast<std::size_t>(i)]);
    }
    ebur128_add_frames_float(st.get(), frames.data(), frames.size() / 2);
    Reference r;
    ebur128_loudness_global(st.get(), &r.integrated);
    ebur128_loudness_momentary(st.get(), &r.momentary);
    ebur128_loudness_shortterm(st.get(), &r.shortTerm);
    return r;
}

} // namespace

TEST(LoudnessMeterProgramPeer, MetersReadTheReferenceLoudnessAndTheResetRestartsTheIntegration) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    MeteredRun run;
    std::string why;
    if (!run.start(30.0, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_FALSE(HasFailure());
    // A freshly opened output fades in over 10 s; the tone then steps down
    // by about 9.5 dB. Seconds of the recording, however far a loaded
    // machine's server runs behind the clock.
    const auto play = [&run](double seconds) {
        EXPECT_TRUE(run.peer.waitRecorded(run.peer.recorded() + run.frames(seconds)))
            << "the recording stood still at " << run.peer.recorded() << " frames";
    };
    play(13.0);
    run.amplitude.store(0.1f);
    play(5.0);
    const double before = run.lufs(kIntegrated);
    const long reset = run.peer.recorded();
    run.ask(kReset);
    play(7.0);
    const long end = run.peer.recorded();
    const double integrated = run.lufs(kIntegrated);
    const double momentary = run.lufs(kMomentary);
    const double shortTerm = run.lufs(kShortTerm);
    run.finish();
    ASSERT_GT(end, reset + run.frames(6.0)) << "the recording stopped early";

    // The quiet tone from just after the reset to the readings.
    const Reference ref = measure(run.peer, reset + run.frames(0.5), end);
    std::printf("integrated %.3f LUFS (%.3f before the reset), momentary %.3f, short-term %.3f; "
                "reference %.3f, %.3f, %.3f\n",
                integrated, before, momentary, shortTerm, ref.integrated, ref.momentary,
                ref.shortTerm);
    ASSERT_GT(ref.integrated, -30.0) << "no tone came back\n" << run.output();
    EXPECT_NEAR(integrated, ref.integrated, 0.1) << run.output();
    EXPECT_NEAR(momentary, ref.momentary, 0.1);
    EXPECT_NEAR(shortTerm, ref.shortTerm, 0.1);
    // Before the reset the integration still held the louder tone.
    EXPECT_GT(before, ref.integrated + 1.0);
}

#endif
