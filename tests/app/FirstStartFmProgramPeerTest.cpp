// A first start of the processor in HVD mode (`lumivox --no-gui --hvd -p N`,
// a fresh HOME) on a JACK dummy server at 192 kHz, as a station meets it: the
// start says the FM transmitter is off and names its switch, and the route
// carries the processed left and right; that switch, set over the web
// interface, puts the multiplex the first start set up on the first output
// (stereo with its 9 % pilot of the route's 100 %, the composite output
// level 0.707 of full scale), and "Encode RDS" adds RDS, which a real
// receiver decodes within ten seconds of the switch.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "support/RdsDecoder.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 192000;
constexpr double kToneHz = 1000.0;
constexpr double kFull = 0.707;   ///< the route's 100 %: its composite output level
constexpr double kSwitchAt = 8.0; ///< seconds into the recording
constexpr double kSeconds = 24.0;
constexpr int kFmEnabled = 109;  // PARAM_FM_Enabled
constexpr int kRdsEncoder = 114; // PARAM_FM_RdsEncoder

/// The amplitude of `hz` on channel `ch` over the quarter second from `start`.
double toneAt(const JackPeer& peer, int ch, long start, double hz) {
    return testsupport::toneAmplitude(peer.capture[ch].data() + start, kRate / 4, hz, kRate);
}

/// The median over the quarter seconds between `from` and `to` seconds that
/// no xrun touched, of `measure` (NaN when none is clean): a loaded machine's
/// late block spoils a window without shifting the median.
template <typename Measure>
double medianOver(const JackPeer& peer, double from, double to, Measure measure) {
    const std::vector<JackPeer::Cycle> cycles = peer.cycles();
    std::vector<double> values;
    for (double t = from; t + 0.25 <= to; t += 0.25) {
        const long start = static_cast<long>(t * kRate);
        if (peerrun::xrunsBetween(cycles, start, start + kRate / 4) == 0)
            values.push_back(measure(start));
    }
    if (values.empty())
        return NAN;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

TEST(FirstStartFmProgramPeer, TheTransmitterStartsOffAndItsSwitchPutsTheStereoMultiplexOnAir) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    peerrun::WebProgramRun run;
    run.firstStart = true;
    // A left-only tone: its L - R rides on 38 kHz once the multiplex is on.
    const auto tone = [](int ch, long t) {
        return ch == 0 ? 0.25f * static_cast<float>(std::sin(2.0 * M_PI * kToneHz * t / kRate))
                       : 0.0f;
    };
    std::string why;
    if (!run.start("", tone, kSeconds, why, kRate, 1024, {"--hvd"}))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_EQ(run.peer.rate, kRate);
    EXPECT_NE(run.output().find("The FM transmitter is off: the FM output's two channels carry "
                                "the processed left and right, not the multiplex; \"Enabled\" on "
                                "the FM Transmitter page ([FM Transmitter] Enabled=1) switches it "
                                "on"),
              std::string::npos)
        << run.output();
    run.at(kSwitchAt);
    for (const int id : {kFmEnabled, kRdsEncoder}) {
        const std::string reply = run.ask(id, "1");
        EXPECT_NE(reply.find("\"value\": \"1\""), std::string::npos) << id << ": " << reply;
    }
    run.at(kSeconds + 0.5);
    run.finish();
    const JackPeer& peer = run.peer;

    // Before the switch: left and right, no pilot.
    const auto at = [&](int ch, double hz) {
        return [&peer, ch, hz](long start) { return toneAt(peer, ch, start, hz); };
    };
    const double leftBefore = medianOver(peer, 4.0, kSwitchAt, at(0, kToneHz));
    const double rightBefore = medianOver(peer, 4.0, kSwitchAt, at(1, kToneHz));
    const double pilotBefore = medianOver(peer, 4.0, kSwitchAt, at(0, 19000.0));
    // After it (the processing's level settled again): the multiplex.
    const double from = kSwitchAt + 6.0;
    const double pilot = medianOver(peer, from, kSeconds, at(0, 19000.0));
    const double main = medianOver(peer, from, kSeconds, at(0, kToneHz));
    const double lower = medianOver(peer, from, kSeconds, at(0, 38000.0 - kToneHz));
    const double upper = medianOver(peer, from, kSeconds, at(0, 38000.0 + kToneHz));
    std::printf("before the switch: F %.5f left, %.6f right, 19 kHz %.6f; after: pilot %.5f "
                "(%.3f %% of %.3f), F %.5f, L-R at 38 kHz -/+ F %.5f / %.5f\n",
                leftBefore, rightBefore, pilotBefore, pilot, 100.0 * pilot / kFull, kFull, main,
                lower, upper);
    EXPECT_GT(leftBefore, 0.01);
    EXPECT_LT(rightBefore, 0.01 * leftBefore);
    EXPECT_LT(pilotBefore, 1e-4);
    EXPECT_NEAR(100.0 * pilot / kFull, 9.0, 0.1);
    // The left-only tone's L - R on both sides of 38 kHz at half of F.
    EXPECT_NEAR(lower, 0.5 * main, 0.05 * main);
    EXPECT_NEAR(upper, 0.5 * main, 0.05 * main);

    // RDS from the switch on: ten seconds are enough for the receiver.
    testsupport::TempDir dir;
    const long first = static_cast<long>(kSwitchAt * kRate);
    const std::string report = testsupport::decodeRds(peer.capture[0].data() + first, 10L * kRate,
                                                      dir.file("multiplex.f32"), why);
    if (report.empty())
        PEER_UNAVAILABLE(why);
    SCOPED_TRACE(report);
    int groups = -1, bad = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &groups, &bad), 2);
    EXPECT_GT(groups, 20);
    EXPECT_NE(report.find("PI FFFF"), std::string::npos); // the factory PI code
}

#else
TEST(FirstStartFmProgramPeer, TheTransmitterStartsOffAndItsSwitchPutsTheStereoMultiplexOnAir) {
    PEER_UNAVAILABLE("built without JACK");
}
#endif
