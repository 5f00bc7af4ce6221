// The bottom bar's summaries end to end: the processor with its window (on
// an Xvfb display of the test's own) on a JACK server with the dummy driver,
// a tone played in. Only the window prepares the first views, so only a run
// with the window fills the summaries; the program prints what they hold
// once a second when LUMIVOX_DEBUG_SUMMARIES is set, and the test reads that
// back: the latency of the file, the fill of the normal output's buffer, the
// highest processing thread's load, and the pre-emphasis and FM switches of
// the file.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

namespace {

/// One line of the program's summary trace.
struct Summaries {
    int latency = -1;
    double soundCard = 0.0;
    double cpu = 0.0;
    int preEmphasis = -1, stereo = -1, stereoEncoder = -1, rdsEncoder = -1;
};

/// The last complete summary line of `log`; how many lines there were.
int lastSummaries(const std::string& log, Summaries& s) {
    static const std::regex line(
        R"(Bottom bar: latency (-?\d+) quality \S+, sound card (\S+) -?\d+, CPU (\S+), )"
        R"(FM pre-emphasis (-?\d+) stereo (-?\d+) encoder (-?\d+) RDS (-?\d+)\n)");
    int found = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        s.latency = std::stoi(m[1]);
        s.soundCard = std::stod(m[2]);
        s.cpu = std::stod(m[3]);
        s.preEmphasis = std::stoi(m[4]);
        s.stereo = std::stoi(m[5]);
        s.stereoEncoder = std::stoi(m[6]);
        s.rdsEncoder = std::stoi(m[7]);
        ++found;
    }
    return found;
}

} // namespace

TEST(BottomBarWindowPeer, TheWindowFillsTheSummariesFromTheFileAndTheRunningTone) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(); !why.empty())
        PEER_UNAVAILABLE(why);
    ASSERT_TRUE(run.startProgram("[Common]\nLatency (samples)=512\n"
                                 "[FM Transmitter]\nEnabled=1\nPre-emphasize=1\n"
                                 "Pre-emphasis time=75\nStereo encoder enabled=1\n",
                                 {"LUMIVOX_DEBUG_SUMMARIES=1"}));

    JackPeer peer;
    constexpr double kSeconds = 12.0;
    ASSERT_TRUE(peer.open(run.server.name, kSeconds));
    constexpr float kAmplitude = 0.25f; // -12 dBFS
    peer.source = [&peer](int, long t) {
        return kAmplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / peer.rate));
    };
    ASSERT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports\n"
                                                             << run.readLog();
    peer.arm(0.1);
    // Until the window has drawn the running tone's summaries five times
    // (at most 60 s: on a loaded machine the window may draw late).
    Summaries s;
    std::string seen;
    int lines = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((lines < 5 || s.soundCard <= 0.0 || s.cpu <= 0.0) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seen = run.readLog();
        lines = lastSummaries(seen, s);
    }
    peer.close();
    run.program.stop(SIGTERM);
    // Filled as long as the window draws, not once.
    ASSERT_GE(lines, 5) << seen;
    std::printf("bottom bar (%d lines): latency %d, normal output buffer %.4f, CPU %.4f, "
                "pre-emphasis %d us, stereo %d, encoder %d\n",
                lines, s.latency, s.soundCard, s.cpu, s.preEmphasis, s.stereo, s.stereoEncoder);
    EXPECT_EQ(s.latency, 512) << "the block size of the file";
    EXPECT_EQ(s.preEmphasis, 75);
    EXPECT_EQ(s.stereoEncoder, 1);
    EXPECT_EQ(s.stereo, 1) << "the instance encodes stereo";
    EXPECT_EQ(s.rdsEncoder, 0);
    EXPECT_GT(s.soundCard, 0.0) << "the normal output's buffer holds audio";
    EXPECT_LE(s.soundCard, 1.0);
    EXPECT_GT(s.cpu, 0.0) << "a processing thread's load";
    EXPECT_LE(s.cpu, 1.0);
}

#endif
