// The highs generator and the Bass Exciter heard end to end: the processing
// instance on the sound-card layer of a JACK server (dummy driver), the rest
// of the chain at factory settings and the features' records written
// directly. Music low-passed near 9 kHz comes back with new content above
// the working frequency and as it was below it; a bass tone comes back with
// its second and third harmonics.
#ifdef LUMIVOX_HAVE_JACK
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "support/PeerSkip.h"
#include "InstanceOnJack.h"
#include "ProgramPeerRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using jacktest::bandEnergy;
using jacktest::kRate;

constexpr long kStretch = 1L << 15; ///< frames of each measured stretch

/// The first stretch of kStretch frames after `settled` seconds that no xrun
/// cut (a loaded machine drops periods, which would take energy out of every
/// band); -1 while the recording has none.
long cleanStretch(const JackPeer& peer, double settled) {
    return stretchWithoutXrun(peer, peer.cycles(), long(settled * kRate), peer.recorded() - 2048,
                              kStretch);
}

/// The instance on a JACK server, the features' records written by
/// `configure` before they are published, recording until `enough` holds (at
/// most 60 s: a machine so loaded that it holds no stretch to measure for
/// that long cannot keep real time).
bool runWith(jacktest::InstanceOnJack& run,
             const std::function<void(chain::ChainSettings&)>& configure,
             std::function<float(int, long)> source, const jacktest::InstanceOnJack::Enough& enough,
             std::string& why) {
    return run.run([&](CommonInstance& instance) { configure(*instance.common()->processingSettings); },
                   std::move(source), 60.0, why, {}, enough);
}

/// Looks, while the peer records, for the first stretch of kStretch frames
/// after `settled` seconds that no xrun cut and that the output follows
/// `source` through at one lag: its first and its last 16,384 frames match
/// the source at the same lag. The server reports an xrun some cycles after
/// it, and the instance's worker can fall behind without one; either leaves a
/// gap or a shift in the output, which takes energy out of every band.
class FollowedStretch {
public:
    FollowedStretch(double settled, std::function<float(long)> source)
        : source_(std::move(source)), next_(long(settled * kRate)) {}

    /// True once found (`from`, `lag` and `match` then tell it).
    bool operator()(const JackPeer& peer) {
        constexpr long kSpan = 1L << 14; // the frames lagOf matches
        while (from < 0) {
            const long at = stretchWithoutXrun(peer, peer.cycles(), next_, peer.recorded() - 2048, kStretch);
            if (at < 0)
                return false;
            double last = 0.0;
            lag = peerrun::lagOf(peer, source_, at, match);
            const long lastLag = peerrun::lagOf(peer, source_, at + kStretch - kSpan, last);
            if (lastLag == lag && match > 0.99 && last > 0.99) {
                from = at;
            } else {
                std::printf("stretch at %ld passed over: lag %ld (match %.4f) to %ld (match %.4f)\n", at, lag,
                            match, lastLag, last);
                next_ = at + kSpan;
            }
        }
        return true;
    }

    long from = -1, lag = 0;
    double match = 0.0;

private:
    std::function<float(long)> source_;
    long next_;
};

/// Steady partials of three voices below `top` Hz, about -10 dBFS in all.
float music(long t, float top) {
    double v = 0.0;
    for (double f0 : {110.0, 164.8, 246.9}) {
        for (int h = 1; f0 * h < top; ++h)
            v += 0.03 / h * std::sin(2.0 * M_PI * f0 * h * t / kRate + 0.7 * h);
    }
    return float(v);
}

TEST(HighsEnhancersPeer, LowPassedMusicGainsHighsAboveTheWorkingFrequencyAndKeepsTheRest) {
    jacktest::InstanceOnJack run;
    std::string why;
    const auto lowPassed = [](long t) { return music(t, 8800.0f); };
    // Measured from 4 s on, once the generator has collected its shape. The
    // voices' partials nearly meet in pairs (330 and 329.6 Hz, ...) and beat
    // over seconds, so a band's energy over one stretch depends on where the
    // stretch lies in the music: the output's stretch is compared with the
    // input's stretch that the processor's latency turned into it.
    FollowedStretch stretch(4.0, lowPassed);
    if (!runWith(
            run,
            [](chain::ChainSettings& s) {
                s.highs.on = 1;
                s.highs.blockDuringShapeCollection = 1;
            },
            [&](int, long t) { return lowPassed(t); },
            [&](const JackPeer& peer) { return stretch(peer); }, why)) {
        PEER_UNAVAILABLE(why);
    }
    stretch(run.peer); // the rest of a recording that ran to its end
    const std::vector<float>& out = run.peer.capture[0];
    const long from = stretch.from;
    ASSERT_GE(from, 0) << "no stretch that the output followed at one lag, without an xrun ("
                       << run.peer.xruns << "): too loaded for real time";
    std::vector<float> in(kStretch);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = lowPassed(from - stretch.lag + long(i));
    const double inBelow = bandEnergy(in, 0, 100.0f, 8500.0f);
    const double outBelow = bandEnergy(out, from, 100.0f, 8500.0f);
    const double inAbove = bandEnergy(in, 0, 9400.0f, 20000.0f);
    const double outAbove = bandEnergy(out, from, 9400.0f, 20000.0f);
    std::printf("stretch at %ld (%d xruns), lag %ld (match %.4f): below the working frequency "
                "%+.3f dB\n",
                from, run.peer.xruns.load(), stretch.lag, stretch.match,
                10.0 * std::log10(outBelow / inBelow));
    EXPECT_NEAR(10.0 * std::log10(outBelow / inBelow), 0.0, 1.0);
    EXPECT_GT(outAbove, 1e3 * inAbove);
    EXPECT_GT(outAbove, 1e-5 * inBelow);
}

TEST(HighsEnhancersPeer, ABassToneGainsItsSecondAndThirdHarmonicsFromTheBassExciter) {
    jacktest::InstanceOnJack run;
    std::string why;
    const auto tone = [](int, long t) {
        return 0.3f * float(std::sin(2.0 * M_PI * 100.0 * t / kRate));
    };
    if (!runWith(
            run,
            [](chain::ChainSettings& s) {
                s.endHighs.on = 1;
                s.endHighs.maximumWorkingAbove = 60.0f;
                s.endHighs.rangeLow = 300.0f;
                s.endHighs.rangeHigh = 400.0f;
                s.endHighs.blockDuringShapeCollection = 1;
                // Both products at full level over their whole range.
                for (int k = 0; k < 3; ++k) {
                    for (int h = 0; h < 2; ++h) {
                        s.endHighs.curveCorner[k][h] = 0.0f;
                        s.endHighs.curveLevel[k][h] = 1.0f;
                    }
                }
            },
            tone, [](const JackPeer& peer) { return cleanStretch(peer, 2.5) >= 0; }, why)) {
        PEER_UNAVAILABLE(why);
    }
    const std::vector<float>& out = run.peer.capture[0];
    const long from = cleanStretch(run.peer, 2.5);
    ASSERT_GE(from, 0) << "every stretch was cut by an xrun (" << run.peer.xruns
                       << "): too loaded for real time";
    const double fundamental = bandEnergy(out, from, 90.0f, 110.0f);
    const double second = bandEnergy(out, from, 190.0f, 210.0f);
    const double third = bandEnergy(out, from, 290.0f, 310.0f);
    const double between = bandEnergy(out, from, 230.0f, 270.0f);
    EXPECT_GT(fundamental, 0.0);
    EXPECT_GT(second, 1e-6 * fundamental);
    EXPECT_GT(third, 1e-7 * fundamental);
    EXPECT_GT(second, 100.0 * between);
    EXPECT_GT(third, 100.0 * between);
}

} // namespace
#endif
