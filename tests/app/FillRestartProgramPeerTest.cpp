// "Temporarily block processing chain" on the processor itself (`lumivox
// --no-gui`) on a JACK server with its dummy driver: with it on, a reverb
// room made small through the web value protocol holds the chain while the
// room's response is built in one call, so the normal output's ring runs dry
// and a tone played through has a gap; with it off the same change is built
// a little per block and the tone goes on. The fill display is read around
// the change. And a sound output, watched with "Restart if below" and
// "above" set, reads at its fill and is left alone at every buffer size.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef LUMIVOX_HAVE_JACK
using namespace std::chrono_literals;

constexpr int kRoomX = 6765, kRoomY = 6766, kRoomZ = 6767; // the reverb's room size (m)
constexpr int kNormalFill = 10283;                         // the normal output's fill display

struct FillTrace {
    double before = 0.0; ///< the lowest fill shown over the second before the change
    double lowest = 0.0; ///< ... over the 5 s after it
    double after = 0.0;  ///< the newest fill shown 5 s after it
    double gap = 0.0;    ///< the longest silence in the recording after 5 s (s)
};

/// The longest run of samples below 1e-3 in channel 0 from `from` seconds
/// to 1 s before the end (s).
double longestSilence(const JackPeer& peer, double from) {
    const std::vector<float>& c = peer.capture[0];
    long run = 0, longest = 0;
    for (long i = static_cast<long>(from * peer.rate); i + peer.rate < static_cast<long>(c.size());
         ++i) {
        run = std::fabs(c[static_cast<std::size_t>(i)]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / peer.rate;
}

/// One run with the switch `block` (0 or 1): the fill display read around
/// a change of the room from the factory 15 x 10 x 2.5 m to 1 x 1 x 0.5 m,
/// some 490 million mirror images, whose response takes over a second to
/// build: well over what the ring holds, even on a machine twice as quick
/// as the one the bounds were measured on.
bool traceFill(int block, FillTrace& trace, std::string& why) {
    const auto tone = [](int, long t) {
        return 0.1f *
               static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(t) / 44100.0));
    };
    peerrun::WebProgramRun run;
    const std::string settings =
        "Block all processing when doing difficult calculations=" + std::to_string(block) +
        "\n[Stereo L-R Reverb]\nStereo Reverb Enabled=1\n";
    if (!run.start(settings, tone, 16.0, why))
        return false;
    const auto fill = [&run] {
        return peerrun::WebProgramRun::field(run.ask(kNormalFill), "main");
    };
    const auto lowestFor = [&](std::chrono::milliseconds span, std::chrono::milliseconds every) {
        double lowest = 1.0;
        for (auto until = std::chrono::steady_clock::now() + span;
             std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(every);
            lowest = std::min(lowest, fill());
        }
        return lowest;
    };
    run.at(5.0);
    fill(); // a display's first read starts the view's span
    trace.before = lowestFor(1000ms, 50ms);
    run.ask(kRoomX, "1.0");
    run.ask(kRoomY, "1.0");
    run.ask(kRoomZ, "0.5");
    // The display is brought up to date by the chain after its blocks, so
    // while the chain is held it shows the fill it last saw; the empty ring
    // is shown by the updates after the first block that follows the hold,
    // until the chain has caught up, some tens of milliseconds.
    trace.lowest = lowestFor(5000ms, 5ms);
    trace.after = fill();
    run.at(16.5);
    EXPECT_GT(trace.after, 0.0) << run.output();
    run.finish();
    trace.gap = longestSilence(run.peer, 5.0);
    return true;
}

struct HealthyRun {
    double lowest = 1.0; ///< the lowest fill shown from 4 s to 20 s
    double mean = 0.0;
    bool restarted = false;
};

/// The normal output at `buffer` seconds with the restart on buffer issues
/// at 75 % and 125 %, watched for 20 s while a tone plays through.
bool watchHealthy(const char* buffer, HealthyRun& result, std::string& why) {
    peerrun::WebProgramRun run;
    const std::string settings = std::string("[Soundcard - Normal output]\nBuffer size=") + buffer +
                                 "\nAuto-restart=1\nAuto-restart if below=0.75\n"
                                 "Auto-restart if above=1.25\n";
    const auto tone = [](int, long t) {
        return 0.1f *
               static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(t) / 44100.0));
    };
    if (!run.start(settings, tone, 21.0, why))
        return false;
    run.at(4.0);
    const auto fill = [&run] {
        return peerrun::WebProgramRun::field(run.ask(kNormalFill), "main");
    };
    fill();
    int reads = 0;
    for (auto until = std::chrono::steady_clock::now() + 16s;
         std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        const double shown = fill();
        result.lowest = std::min(result.lowest, shown);
        result.mean += shown;
        ++reads;
    }
    result.mean /= std::max(reads, 1);
    run.at(20.5);
    result.restarted = run.output().find("Stream restarted") != std::string::npos;
    run.finish();
    return true;
}

#endif

} // namespace

TEST(FillRestartProgramPeer, TheBlockingSwitchHoldsTheChainAndTheFillDisplayFollowsTheRing) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    FillTrace held, free;
    if (!traceFill(1, held, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(traceFill(0, free, why)) << why;
    std::printf("switch on: longest gap %.3f s; fill shown (0.5 = where the ring is meant to be) "
                "%.3f before, lowest %.3f, %.3f after\n",
                held.gap, held.before, held.lowest, held.after);
    std::printf("switch off: longest gap %.3f s; fill shown %.3f before, lowest %.3f, %.3f after\n",
                free.gap, free.before, free.lowest, free.after);
    // Held: the ring runs dry while the room is built; the output then plays
    // on at its running fill. The gap is the build's hold less what the ring
    // held when it began: 1.1 to 1.6 s on an idle eight-core machine. A
    // room of 1.5 x 1.5 x 0.5 m left 0.22 s there and 0.009 s on a quicker
    // machine, so the room is one whose build holds several times as long
    // and still ends well inside the watched 5 s on a loaded machine.
    EXPECT_GT(held.gap, 0.05);
    // The display shows the ring run dry once the chain goes on; a display
    // that does not follow the ring stays at its running fill, as the free
    // run's does.
    EXPECT_LT(held.lowest, 0.25) << "the fill display follows the ring down";
    EXPECT_GT(held.after, 0.25);
    // Not held: the room is built a little per block and the tone goes on.
    EXPECT_LT(free.gap, 0.01);
    EXPECT_GT(free.lowest, 0.8 * free.before);
#endif
}

TEST(FillRestartProgramPeer, ASoundOutputReadsAtItsFillAndIsNotRestartedAtAnyBufferSize) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    for (const char* buffer : {"1", "0.3", "0.5"}) {
        SCOPED_TRACE(buffer);
        std::string why;
        HealthyRun run;
        if (!watchHealthy(buffer, run, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        std::printf("buffer %s s: fill shown (0.5 = where the ring is meant to be) %.3f on "
                    "average, lowest %.3f, restarted: %s\n",
                    buffer, run.mean, run.lowest, run.restarted ? "yes" : "no");
        EXPECT_FALSE(run.restarted);
        // The ring swings by a block (2,048 frames) between writes, some 45 %
        // of the fill it is meant to hold at 0.3 s; measured as of its newest
        // block, whatever is read from it meanwhile counted back, it reads
        // the same at every moment between two blocks (0.19 measured on the
        // whole target, 0.30 to 0.56 by the moment without the count).
        EXPECT_GT(run.mean, 0.4);
        EXPECT_LT(run.mean, 0.6);
        EXPECT_GT(run.lowest, 0.4);
    }
#endif
}
