// The round trip of the processor itself (`lumivox --no-gui`) on a JACK
// server with its dummy driver, from its input ports to its normal output
// ports: clicks played into the inputs are timed at the outputs, with the
// default settings and with the settings the README's latency table names,
// and each arrival is held to the frames that table gives.

#include "support/MeasureAgain.h"
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"
#include "audio_io/ProgramRun.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

constexpr double kSeconds = 11.0;
/// Clicks at 4, 6 and 8 s: the output buffer has filled by the first.
constexpr double kClickSeconds[] = {4.0, 6.0, 8.0};
constexpr int kClickFrames = 20;

float click(long t, int rate) {
    for (double at : kClickSeconds) {
        const long from = static_cast<long>(at * rate);
        if (t >= from && t < from + kClickFrames)
            return 0.9f;
    }
    return 0.0f;
}

/// Frames from the click at `seconds` to its arrival in `out`: the first
/// frame within 2 s that stands ten times above the 0.2 s before the click
/// (-1 when none does).
long clickLag(const std::vector<float>& out, double seconds, int rate) {
    const long at = static_cast<long>(seconds * rate);
    const long before = rate / 5;
    if (at < before || at + 2 * rate > static_cast<long>(out.size()))
        return -1;
    float floor = 0.0f;
    for (long i = at - before; i < at; ++i)
        floor = std::max(floor, std::fabs(out[static_cast<std::size_t>(i)]));
    for (long i = at; i < at + 2 * rate; ++i)
        if (std::fabs(out[static_cast<std::size_t>(i)]) > 10.0f * floor + 1e-3f)
            return i - at;
    return -1;
}

/// The clicks' arrivals in frames with `settings` in the settings file, and
/// the xruns the server reported over the run; false with `why` when no JACK
/// server could be started.
bool roundTrip(const std::string& settings, std::vector<long>& lags, int& rate, int& xruns,
               std::string& why) {
    JackServer server;
    if (!server.start(44100, 512, why))
        return false;
    ProgramRun program;
    std::ofstream(program.home() / ".lumivox.rc") << settings;
    EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    JackPeer peer;
    EXPECT_TRUE(peer.open(server.name, kSeconds));
    peer.source = [&peer](int, long t) { return click(t, peer.rate); };
    EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    EXPECT_TRUE(peer.waitRecorded(static_cast<long>(peer.capture[0].size())));
    peer.close();
    double stopped = 0;
    EXPECT_EQ(program.stop(20s, stopped), 0) << program.output();
    rate = peer.rate;
    xruns = server.xrunsLogged();
    lags.clear();
    for (double at : kClickSeconds)
        lags.push_back(clickLag(peer.capture[0], at, peer.rate));
    return true;
}

#endif

} // namespace

TEST(RoundTripProgramPeer, EachSettingOfTheLatencyTableMovesTheRoundTripByItsFrames) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    // The normal output's ring holds the buffer size rounded up to whole
    // server periods, and one period more, from input port to output port;
    // the chain's frame is part of that, not added to it: the round trip is
    // that ring target less one frame. A buffer the input and the chain
    // already outrun keeps its ring target on top of the chain's frame and
    // a period or two, not a whole ring (over a second) late.
    constexpr int kPeriod = 512;
    const auto expected = [](double bufferSeconds, int frame, bool outrun) {
        const int x = std::max(static_cast<int>(bufferSeconds * 44100), 128);
        const int target = (x + kPeriod - 1) / kPeriod * kPeriod + kPeriod;
        return outrun ? target + frame + 2 * kPeriod : target - frame;
    };
    struct Case {
        const char* what;
        const char* settings;
        double buffer; ///< the output's buffer size, seconds
        int frame;     ///< the processing latency, samples
        long slack;    ///< frames the click's first rise may come early
        bool outrun = false;
    };
    // The chain's long frame spreads a click's rise over a few dozen frames
    // before its centre; the short frames pass it to the frame.
    const Case cases[] = {
        {"defaults", "", 1.0, 4096, 160},
        {"buffer 0.3 s", "[Soundcard - Normal output]\nBuffer size=0.3\n", 0.3, 4096, 160},
        {"buffer 0.05 s, 512 samples",
         "[Soundcard - Normal output]\nBuffer size=0.05\n[Common]\nLatency (samples)=512\n",
         0.05, 512, 8},
        {"buffer 0.1 s, 128 samples",
         "[Soundcard - Normal output]\nBuffer size=0.1\n[Common]\nLatency (samples)=128\n", 0.1,
         128, 8},
        {"buffer 0.15 s, outrun", "[Soundcard - Normal output]\nBuffer size=0.15\n", 0.15, 4096,
         kPeriod + 160, true},
    };
    // A server cycle missed on a loaded machine moves a click by a period:
    // a row whose run saw xruns and missed its bounds is measured again, up
    // to three runs; a row that misses them with no xrun fails at once.
    constexpr int kRuns = 3;
    for (const Case& c : cases) {
        const long want = expected(c.buffer, c.frame, c.outrun);
        std::vector<long> lags;
        int rate = 0;
        int xruns = 0;
        bool started = true;
        std::string why;
        testsupport::measureAgainOnXruns(kRuns, [&](int run) {
            started = roundTrip(c.settings, lags, rate, xruns, why);
            if (!started)
                return testsupport::MeasuredRun{true, 0}; // nothing to measure again
            const bool inBounds = std::all_of(lags.begin(), lags.end(), [&](long lag) {
                return lag <= want && lag >= want - c.slack;
            });
            if (!inBounds && xruns > 0 && run < kRuns)
                std::printf("%s: run %d out of bounds with %d xruns, measured again\n", c.what,
                            run, xruns);
            return testsupport::MeasuredRun{inBounds, xruns};
        });
        if (!started)
            PEER_UNAVAILABLE("JACK not available here: " + why);
        for (long lag : lags) {
            std::printf("%s: %ld frames (%.1f ms), the table's %ld\n", c.what, lag,
                        1000.0 * lag / std::max(rate, 1), want);
            EXPECT_LE(lag, want) << c.what << " (" << xruns << " xruns in its run)";
            EXPECT_GE(lag, want - c.slack) << c.what << " (" << xruns << " xruns in its run)";
        }
    }
#endif
}
