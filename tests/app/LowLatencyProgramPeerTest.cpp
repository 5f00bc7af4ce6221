// The low-latency output of the processor itself (`lumivox --no-gui`) on a
// JACK server with its dummy driver: with the output switched on in the
// settings file, a tone played into the inputs comes out of the low-latency
// route at its level, and that chain's multiband compressor and equaliser
// change it when a settings file switches them on. Clicks in the tone time
// the route from input port to output port, and the output's buffer size
// moves them.

#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

constexpr double kSeconds = 12.0;
constexpr double kToneHz = 1000.0;
constexpr const char* kPeerDevice = "lumivox-peer (JACK Audio Connection Kit)";

/// Clicks at 3, 5, 7 and 9 s, before the stretch the levels are measured on.
constexpr double kClickSeconds[] = {3.0, 5.0, 7.0, 9.0};
constexpr int kClickFrames = 20;

/// A 1 kHz tone with a little white noise under it (a fixed sequence), and a
/// click of 20 frames at each of kClickSeconds.
float source(long t, int rate) {
    for (double at : kClickSeconds) {
        const long from = static_cast<long>(at * rate);
        if (t >= from && t < from + kClickFrames)
            return 0.9f;
    }
    std::uint32_t x = static_cast<std::uint32_t>(t) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const float noise = static_cast<float>(x & 0xffff) / 32768.0f - 1.0f;
    return 0.2f * static_cast<float>(std::sin(2.0 * M_PI * kToneHz * t / rate)) + 0.02f * noise;
}

/// Frames from the click at `seconds` to its arrival in `out`: the first
/// frame within 1.5 s that stands three times above the 0.1 s before the
/// click (-1 when none does).
long clickLag(const std::vector<float>& out, double seconds, int rate) {
    const long at = static_cast<long>(seconds * rate);
    const long before = rate / 10;
    if (at < before || at + 3 * rate / 2 > static_cast<long>(out.size()))
        return -1;
    float floor = 0.0f;
    for (long i = at - before; i < at; ++i)
        floor = std::max(floor, std::fabs(out[static_cast<std::size_t>(i)]));
    for (long i = at; i < at + 3 * rate / 2; ++i)
        if (std::fabs(out[static_cast<std::size_t>(i)]) > 3.0f * floor + 1e-4f)
            return i - at;
    return -1;
}

struct LowLatencyRun {
    double tone = 0.0;  ///< amplitude of the tone over the last two seconds
    double rms = 0.0;   ///< RMS of the output over the last two seconds
    double hz = 0.0;    ///< its frequency, from its zero crossings
    long clicks[4] = {-1, -1, -1, -1}; ///< each click's frames to the output
    int rate = 0;
};

/// One run with `settings` after the low-latency output's own; false with
/// `why` when no JACK server could be started. The peer joins the server
/// first, so that its ports are a device of their own: the program reads its
/// input there and writes its low-latency output there (the normal output
/// stays on the server's own ports).
bool runLowLatency(const std::string& settings, LowLatencyRun& out, std::string& why,
                   const std::string& outputSettings = "") {
    JackServer server;
    if (!server.start(44100, 512, why))
        return false;
    ProgramRun program;
    {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << "[Soundcard - Input]\nDevice ID=" << kPeerDevice << "\n"
             // The file gives the volume: the route and its page start at
             // half level.
             << "[Low latency output]\nEnabled=1\nVolume=1\nDevice ID=" << kPeerDevice << "\n"
             << outputSettings << settings;
    }
    JackPeer peer;
    EXPECT_TRUE(peer.open(server.name, kSeconds));
    peer.source = [&peer](int, long t) { return source(t, peer.rate); };
    EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card input opened: lumivox-peer", 60s)) << program.output();
    EXPECT_TRUE(program.waitFor("Sound card output opened: lumivox-peer", 60s))
        << program.output();
    peer.arm(0.1);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(kSeconds) + 20s;
    while (peer.recorded() < static_cast<long>(peer.capture[0].size()) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    peer.close();
    EXPECT_EQ(peer.recorded(), static_cast<long>(peer.capture[0].size()));
    double stopped = 0;
    EXPECT_EQ(program.stop(20s, stopped), 0) << program.output();
    out.rate = peer.rate;
    const long n = 2L * peer.rate;
    const long end = static_cast<long>(peer.capture[0].size());
    if (end < 4 * n)
        return true;
    double sum = 0.0;
    long crossings = 0;
    for (long i = end - n; i < end; ++i) {
        const float x = peer.capture[0][static_cast<std::size_t>(i)];
        sum += static_cast<double>(x) * x;
        crossings += (x >= 0.0f) != (peer.capture[0][static_cast<std::size_t>(i - 1)] >= 0.0f);
    }
    out.rms = std::sqrt(sum / static_cast<double>(n));
    out.hz = 0.5 * static_cast<double>(crossings) / 2.0;
    out.tone = testsupport::toneAmplitude(peer.capture[0].data() + end - n, static_cast<int>(n),
                                          kToneHz, peer.rate);
    for (int k = 0; k < 4; ++k)
        out.clicks[k] = clickLag(peer.capture[0], kClickSeconds[k], peer.rate);
    return true;
}

#endif

} // namespace

TEST(LowLatencyProgramPeer, TheLowLatencyOutputCarriesTheInputAndItsStagesChangeIt) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    LowLatencyRun off;
    if (!runLowLatency("", off, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const auto report = [](const char* what, const LowLatencyRun& r) {
        std::printf("%s: RMS %.4f (sent 0.142), %.0f Hz, 1 kHz %.4f of full scale (sent 0.2)\n",
                    what, r.rms, r.hz, r.tone);
    };
    report("stages off", off);
    // The low-latency output's latency on the server, input port to output
    // port: each click's arrival. The clicks come at one latency, so the
    // route neither gathers nor loses audio on its way.
    long lowest = -1, highest = -1;
    for (long lag : off.clicks) {
        std::printf("click: %ld frames (%.1f ms)\n", lag, 1000.0 * lag / std::max(off.rate, 1));
        EXPECT_GE(lag, 0);
        lowest = lowest < 0 ? lag : std::min(lowest, lag);
        highest = std::max(highest, lag);
    }
    EXPECT_LT(highest - lowest, off.rate / 20) << "the latency moved by more than 50 ms";
    // The low-latency route carries the input's tone at its level. (The
    // latency is nearly all the output's buffer on the server; the chain's
    // own is one short frame, CommonLowLatencyTest.)
    EXPECT_NEAR(off.rms, 0.142, 0.02);
    EXPECT_NEAR(off.hz, kToneHz, 25.0);

    // The low-latency chain's multiband compressor (its bands at 20:1) and
    // its equaliser (a parametric band at 1 kHz, +6 dB), switched on.
    std::string bands;
    for (int b = 0; b < 5; ++b)
        bands += "Ratio band " + std::to_string(b) + "=20\n";
    LowLatencyRun on;
    ASSERT_TRUE(runLowLatency("[Multiband Compressor 3]\nEnabled=1\n" + bands +
                                  "[Equalizer]\nEnabled=1\nUse parametric equalizer=1\n"
                                  "Parametric equalizer gain 1=6\n"
                                  "Parametric equalizer frequency 1=1000\n"
                                  "Parametric equalizer Q 1=2\n",
                              on, why));
    report("multiband and equaliser on", on);
    const double db = 20.0 * std::log10(on.rms / off.rms);
    std::printf("on against off: %+.2f dB\n", db);
    EXPECT_GT(std::fabs(db), 1.0);

    // The output's buffer size is most of that latency: 0.3 s in place of
    // the page's 0.08 s makes every click 0.22 s later.
    LowLatencyRun buffered;
    ASSERT_TRUE(runLowLatency("", buffered, why, "Buffer size=0.3\n"));
    for (int k = 0; k < 4; ++k) {
        const double later = static_cast<double>(buffered.clicks[k] - off.clicks[k]) / off.rate;
        std::printf("click %d with a buffer of 0.3 s: %ld frames, %.1f ms later\n", k,
                    buffered.clicks[k], 1000.0 * later);
        EXPECT_NEAR(later, 0.22, 0.05); // the ring rounds its fill to whole periods
    }
#endif
}

// A first start on JACK (no settings file): the low-latency output, switched
// on over the web value protocol, opens ports of its own beside the normal
// output's, which the server sums into the same device ports, in place of
// refusing the normal output's channels; the clicks played into the input
// ports come out of them, while the normal output's ports go on carrying
// the programme.
TEST(LowLatencyProgramPeer, AtAFirstStartTheLowLatencyOutputOpensPortsOfItsOwn) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    constexpr int kLowLatencyEnabled = 156; // PARAM_LQLL_Enabled
    peerrun::WebProgramRun run;
    run.firstStart = true;
    // The normal output has out_1 and out_2; the low-latency output's own
    // ports come next.
    run.recordFrom = "lumivox:out_[34]$";
    run.beforePeer = [](peerrun::WebProgramRun& r) {
        EXPECT_NE(r.ask(kLowLatencyEnabled, "1").find("200 OK"), std::string::npos);
    };
    std::string why;
    if (!run.start("", [&run](int, long t) { return source(t, run.peer.rate); }, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    JackPeer normal; // records the normal output's ports
    EXPECT_TRUE(normal.open(run.serverName(), 4.0));
    EXPECT_TRUE(normal.connectRecorders("lumivox:out_[12]$"));
    normal.arm(0.1);
    run.at(kSeconds);
    EXPECT_TRUE(normal.waitRecorded(static_cast<long>(normal.capture[0].size())));
    const std::string output = run.output();
    normal.close();
    run.finish();
    EXPECT_EQ(output.find("already in use"), std::string::npos) << output;
    // The factory chain fades its output in over its first seconds: some of
    // the tone's 0.2 still comes through.
    const long n = static_cast<long>(normal.capture[0].size());
    double sum = 0.0;
    for (long i = n / 2; i < n; ++i)
        sum += static_cast<double>(normal.capture[0][static_cast<std::size_t>(i)]) *
               normal.capture[0][static_cast<std::size_t>(i)];
    const double rms = std::sqrt(sum / static_cast<double>(n - n / 2));
    std::printf("normal output's ports: RMS %.4f\n", rms);
    EXPECT_GT(rms, 0.01);
    long lowest = -1, highest = -1;
    for (double at : kClickSeconds) {
        const long lag = clickLag(run.peer.capture[0], at, run.peer.rate);
        std::printf("click at %.0f s: %ld frames (%.1f ms) to the low-latency ports\n", at, lag,
                    1000.0 * lag / std::max(run.peer.rate, 1));
        EXPECT_GE(lag, 0);
        lowest = lowest < 0 ? lag : std::min(lowest, lag);
        highest = std::max(highest, lag);
    }
    // The page's buffer of 0.1 s and the server's periods: well under the
    // normal output's latency of several tenths of a second.
    EXPECT_LT(highest, run.peer.rate / 4);
    EXPECT_LT(highest - lowest, run.peer.rate / 20) << "the latency moved by more than 50 ms";
#endif
}
