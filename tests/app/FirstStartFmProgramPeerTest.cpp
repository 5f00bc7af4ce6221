// The FM route as a station meets it, the processor in HVD mode
// (`lumivox --no-gui --hvd -p N`) on a JACK dummy server at 192 kHz, a
// left tone of 1 kHz and a right one of 1.5 kHz played in. A first start (a
// fresh HOME) says so and sends the stereo multiplex on the first output:
// its 9 % pilot of the route's 100 % (the composite output level, 0.707 of
// full scale), L - R on 38 kHz, and RDS off, as the start line says with the
// switch that turns it on: "Encode RDS", set over the web interface, adds
// RDS that a real receiver decodes within ten seconds of the switch. A
// settings file that switches only the transmitter on leaves the stereo
// encoder (and RDS) at its factory off: no multiplex is built, and the two
// outputs carry the processed left and right, with no pilot.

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
constexpr double kToneHz = 1000.0;  ///< on the left
constexpr double kRightHz = 1500.0; ///< on the right
constexpr double kFull = 0.707;   ///< the route's 100 %: its composite output level
constexpr double kSwitchAt = 8.0; ///< seconds into the recording
constexpr double kSeconds = 24.0;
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

TEST(FirstStartFmProgramPeer,
     AFirstStartSendsTheStereoMultiplexAndTheTransmitterAloneLeftAndRight) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    struct Case {
        const char* name;
        const char* settings; // nullptr: a first start
        const char* line;     // what the start says
        bool stereo;
    };
    const Case cases[] = {
        {"first start", nullptr,
         "The FM multiplex goes out on the FM output's first channel: stereo with a 9.0 % pilot, "
         "RDS off, 50 us pre-emphasis; 100 % modulation is 0.707 of full scale; \"Encode RDS\" "
         "on the FM Transmitter page ([FM Transmitter] RDS encoder enabled=1) switches RDS on",
         true},
        {"transmitter alone", "[FM Transmitter]\nEnabled=1\n",
         "The FM transmitter is on with the stereo encoder and RDS off: the FM output's two "
         "channels carry the processed left and right",
         false},
    };
    const auto tones = [](int ch, long t) {
        const double hz = ch == 0 ? kToneHz : kRightHz;
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * hz * t / kRate));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peerrun::WebProgramRun run;
        run.firstStart = c.settings == nullptr;
        std::string why;
        if (!run.start(c.settings != nullptr ? c.settings : "", tones, kSeconds, why, kRate, 1024,
                       {"--hvd"}))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        ASSERT_EQ(run.peer.rate, kRate);
        EXPECT_NE(run.output().find(c.line), std::string::npos) << run.output();
        run.at(kSwitchAt);
        if (c.stereo) {
            const std::string reply = run.ask(kRdsEncoder, "1");
            EXPECT_NE(reply.find("\"value\": \"1\""), std::string::npos) << reply;
        }
        run.at(kSeconds + 0.5);
        run.finish();
        const JackPeer& peer = run.peer;

        const auto at = [&](double hz) {
            return [&peer, hz](long start) { return toneAt(peer, 0, start, hz); };
        };
        // Once the output's fade-in is over.
        const double from = 10.0;
        const double pilot = medianOver(peer, from, kSeconds, at(19000.0));
        const double left = medianOver(peer, from, kSeconds, at(kToneHz));
        const double right = medianOver(peer, from, kSeconds, at(kRightHz));
        double sidebands[4];
        int k = 0;
        for (const double hz : {kToneHz, kRightHz})
            for (const double side : {-1.0, 1.0})
                sidebands[k++] = medianOver(peer, from, kSeconds, at(38000.0 + side * hz));
        std::printf("%s: pilot %.5f (%.3f %% of %.3f); 1 kHz %.5f, 1.5 kHz %.5f; at 38 kHz "
                    "-/+ 1 kHz %.5f / %.5f, -/+ 1.5 kHz %.5f / %.5f\n",
                    c.name, pilot, 100.0 * pilot / kFull, kFull, left, right, sidebands[0],
                    sidebands[1], sidebands[2], sidebands[3]);
        if (!c.stereo) {
            // Left on the first output, right on the second, no pilot.
            const double secondRight = medianOver(peer, from, kSeconds, [&peer](long start) {
                return toneAt(peer, 1, start, kRightHz);
            });
            EXPECT_GT(left, 0.01);
            EXPECT_LT(right, 1e-3 * left);
            EXPECT_NEAR(secondRight, left, 0.25 * left);
            EXPECT_LT(pilot, 1e-4);
            for (const double sideband : sidebands)
                EXPECT_LT(sideband, 1e-3 * left);
            continue;
        }
        // Both tones on the first output (the sum of the channels), the
        // pilot at 9 % and L - R at half of each tone's L + R on both sides
        // of 38 kHz.
        EXPECT_GT(left, 0.01);
        EXPECT_NEAR(right, left, 0.25 * left);
        EXPECT_NEAR(100.0 * pilot / kFull, 9.0, 0.1);
        for (int i = 0; i < 4; ++i) {
            const double main = i < 2 ? left : right;
            EXPECT_NEAR(sidebands[i], 0.5 * main, 0.05 * main) << i;
        }

        // A first start leaves RDS off (it names the station, which no
        // default can): the receiver finds no group before the switch.
        testsupport::TempDir dir;
        const std::string before = testsupport::decodeRds(
            peer.capture[0].data(), static_cast<long>(kSwitchAt * kRate), dir.file("off.f32"), why);
        if (before.empty())
            PEER_UNAVAILABLE(why);
        int groupsOff = -1, badOff = -1;
        ASSERT_EQ(std::sscanf(before.c_str(), "groups %d bad %d", &groupsOff, &badOff), 2) << before;
        EXPECT_EQ(groupsOff, 0) << before;
        // RDS from the switch on: ten seconds are enough for the receiver.
        const long first = static_cast<long>(kSwitchAt * kRate);
        const std::string report = testsupport::decodeRds(
            peer.capture[0].data() + first, 10L * kRate, dir.file("multiplex.f32"), why);
        if (report.empty())
            PEER_UNAVAILABLE(why);
        SCOPED_TRACE(report);
        int groups = -1, bad = -1;
        ASSERT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &groups, &bad), 2);
        EXPECT_GT(groups, 20);
        EXPECT_NE(report.find("PI FFFF"), std::string::npos); // the factory PI code
    }
}

#else
TEST(FirstStartFmProgramPeer,
     AFirstStartSendsTheStereoMultiplexAndTheTransmitterAloneLeftAndRight) {
    PEER_UNAVAILABLE("built without JACK");
}
#endif
