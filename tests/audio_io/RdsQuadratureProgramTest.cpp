// The RDS carrier's phase on air: the program in HVD mode on a JACK dummy
// server at 192 kHz with the FM transmitter and the RDS encoder on and no
// programme, its multiplex recorded from the program's output port. The
// 57 kHz carrier follows the pilot's third harmonic, and the RDS page's
// quadrature mode turns it a quarter period. Timed at the route's full rate
// in real time: not under ThreadSanitizer.
#ifdef LUMIVOX_HAVE_JACK

#include "SettingsFileRun.h"
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 192000;

/// The RDS carrier's phase in degrees (0 to 180) against sin(3θ), θ the
/// pilot's phase (the pilot being sin θ), over samples [from, to) of channel
/// 0. Each bit's carrier is demodulated on the pilot's third harmonic; the
/// data's sign goes out by squaring each bit's phasor.
double carrierPhase(const std::vector<float>& x, double rate, long from, long to) {
    const double w = 2.0 * M_PI * 19000.0 / rate;
    std::complex<double> pilot;
    for (long i = from; i < to; ++i)
        pilot += double(x[i]) * std::polar(1.0, -w * double(i));
    // x = A sin(wi + φ): its phasor is A/2 e^{j(φ - π/2)}.
    const double phi = std::arg(pilot) + M_PI / 2.0;
    const long bit = std::lround(rate / 1187.5);
    std::complex<double> squared;
    for (long a = from; a + bit <= to; a += bit) {
        std::complex<double> z;
        for (long i = a; i < a + bit; ++i) {
            const double t = 3.0 * (w * double(i) + phi);
            z += double(x[i]) * std::complex<double>(std::sin(t), std::cos(t));
        }
        squared += z * z;
    }
    double degrees = std::arg(squared) / 2.0 * 180.0 / M_PI;
    return degrees < 0.0 ? degrees + 180.0 : degrees;
}

/// The distance of two carrier phases on the half circle the squared
/// phasor leaves.
double halfCircleDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 180.0 - d);
}

/// The carrier's phase from `from` to the end, measured in windows of 0.1 s,
/// each with its own pilot phase: the window nearest to all the others. A
/// period the server dropped or repeated (an xrun) breaks the time line of
/// the windows it falls in, not the others'.
double carrierPhase(const JackPeer& peer, long from) {
    const std::vector<float>& x = peer.capture[0];
    const long window = std::lround(peer.rate / 10.0);
    std::vector<double> phases;
    for (long a = from; a + window <= static_cast<long>(x.size()); a += window)
        phases.push_back(carrierPhase(x, peer.rate, a, a + window));
    double best = 0.0, bestSum = 1e300;
    for (const double p : phases) {
        double sum = 0.0;
        for (const double q : phases)
            sum += halfCircleDistance(p, q);
        if (sum < bestSum) {
            bestSum = sum;
            best = p;
        }
    }
    return best;
}

} // namespace

TEST(RdsOnAirPeer, TheQuadratureModeTurnsTheCarrierAQuarterPeriodAndBack) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under ThreadSanitizer";
    const std::string transmitter = "[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\n"
                                    "Pilot signal volume=9\nRDS encoder enabled=1\n";
    const auto silence = [](int, long) { return 0.0f; };
    struct Case {
        const char* name;
        const char* line;
        double degrees; ///< the carrier's phase re the pilot's third harmonic
    };
    const Case cases[] = {{"off", "RDS encoder quadrature mode=0\n", 0.0},
                          {"on", "RDS encoder quadrature mode=1\n", 90.0},
                          {"off again", "RDS encoder quadrature mode=0\n", 0.0}};
    SettingsFileRunOptions hvd;
    hvd.rate = kRate;
    hvd.period = 1024;
    hvd.arguments = {"--hvd"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackPeer peer;
        std::string why;
        if (!recordWithSettings(transmitter + c.line, silence, 8.0, peer, why, hvd))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        if (HasFatalFailure())
            return;
        const double phase = carrierPhase(peer, 4L * peer.rate);
        std::printf("quadrature mode %s: RDS carrier at %.1f degrees re the pilot's third "
                    "harmonic, %d xruns\n",
                    c.name, phase, peer.xruns.load());
        EXPECT_LT(halfCircleDistance(phase, c.degrees), 10.0) << phase;
    }
}

#endif
