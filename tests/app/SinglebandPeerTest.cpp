// The single-band compressor heard end to end: the processing instance on the
// sound-card layer of a JACK server (dummy driver), the rest of the chain at
// factory settings and the stage's record written directly. A tone at
// -12 dBFS comes out 1.5 times louder once the release has run; a burst near
// full scale pulls the gain back below 1.5.
#ifdef LUMIVOX_HAVE_JACK
#include "InstanceOnJack.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kHz = 1000.0;
constexpr float kTone = 0.25f;  // -12 dBFS
constexpr float kBurst = 0.9f;  // near full scale
constexpr double kBurstFrom = 12.0, kBurstTo = 13.0, kSeconds = 16.0;

/// The amplitude of the 1 kHz tone in `x` over [from, from + seconds).
double amplitudeAt(const std::vector<float>& x, long from, double seconds) {
    const int n = static_cast<int>(seconds * jacktest::kRate);
    if (from < 0 || from + n > static_cast<long>(x.size()))
        return -1.0;
    return testsupport::toneAmplitude(x.data() + from, n, kHz, jacktest::kRate);
}

} // namespace

TEST(SinglebandPeer, ATonePeakingBelowTheCeilingIsRaisedByOneAndAHalfUntilABurstPullsItDown) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    jacktest::InstanceOnJack jack;
    std::string why;
    const auto source = [](int, long t) {
        const double s = static_cast<double>(t) / jacktest::kRate;
        const float a = s >= kBurstFrom && s < kBurstTo ? kBurst : kTone;
        return a * static_cast<float>(std::sin(2.0 * M_PI * kHz * s));
    };
    if (!jack.run([](CommonInstance& i) { i.common()->processingSettings->singleband.enabled = true; },
                  source, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const std::vector<float>& out = jack.peer.capture[0];
    // The burst's start in the output: the first sample above the tone's
    // largest raised peak (1.5 x 0.25) by a margin.
    long onset = -1;
    for (long i = 0; i < static_cast<long>(out.size()) && onset < 0; ++i)
        if (std::fabs(out[static_cast<std::size_t>(i)]) > 0.5f)
            onset = i;
    ASSERT_GT(onset, static_cast<long>(2.0 * jacktest::kRate)) << "no burst came back";
    const long second = jacktest::kRate;
    const double before = amplitudeAt(out, onset - second, 0.9) / kTone;
    const double during = amplitudeAt(out, onset + second / 2, 0.4) / kBurst;
    std::printf("gain %.3f on the tone, %.3f on the burst\n", before, during);
    EXPECT_NEAR(before, 1.5, 0.03) << "the tone is raised to the resting gain";
    EXPECT_LT(during, 1.4) << "the burst pulls the gain back";
    EXPECT_GT(during, 0.5) << "no burst came back";
}

#endif
