// Composite clipping heard on the multiplex the FM route sends: the
// processor in HVD mode on a JACK dummy server at 192 kHz (its multiplex on
// the first output), the default processing preset with the FM transmitter,
// its pilot, composite clipping and single sideband ("Standard" filter) on, a
// left-heavy pink noise played in (so the multiplex carries L - R in both
// sidebands around 38 kHz), and each setting changed over the web interface
// on the running program, then set back:
// - composite clipping off takes the single sideband with it (it applies
//   only to a multiplex the composite clipping makes): the upper L - R
//   sideband, 38.5 to 53 kHz, comes back up to the lower one;
// - single sideband off does the same on its own.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"
#include "support/PinkNoise.h"

namespace {

constexpr int kRate = 192000;
constexpr double kWindow = 1.5; ///< each measurement's length, seconds

constexpr int kCompositeOn = 2151; // PARAM_composite_clipper_on
constexpr int kSsbOn = 2153;       // PARAM_composite_ssb_on

/// Power (dB) of the multiplex in [lo, hi) Hz over the kWindow seconds ending `at`.
double bandDb(const JackPeer& peer, double at, double lo, double hi) {
    return peerrun::bandPowerDb(peer, at, kWindow, lo, hi);
}

/// The upper L - R sideband over the lower one (dB): 0 for double sideband.
double upperOverLower(const JackPeer& peer, double at) {
    return bandDb(peer, at, 38500.0, 53000.0) - bandDb(peer, at, 23000.0, 37500.0);
}

} // namespace

TEST(CompositeClippingProgramPeer, CompositeClippingAndItsSingleSidebandShapeTheMultiplexSent) {
    // Two chain threads: on one, the 192 kHz FM route needs more than a core
    // of a slow machine, falls behind, and the card's reopen leaves seconds
    // of silence, which reads as a double-sideband multiplex.
    const std::string settings = peerrun::defaultProcessingPreset() +
                                 "\n[Soundcard - Input]\nSample rate=192000\n[FM Transmitter]\n"
                                 "Enabled=1\nStereo encoder enabled=1\nPilot signal volume=9\n"
                                 "[BS412]\nUse composite clipping=1\n"
                                 "Composite clipping - Single Side Band mode=1\n"
                                 "Composite clipper - Single sideband type=Standard\n"
                                 "[Lumivox Configuration]\nCPU threads=2\n";
    auto left = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(21u, static_cast<std::size_t>(30.0 * kRate), 0.5f));
    auto right = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(22u, static_cast<std::size_t>(30.0 * kRate), 0.15f));
    const auto source = [left, right](int ch, long t) {
        const std::vector<float>& v = ch == 0 ? *left : *right;
        return v[static_cast<std::size_t>(t) % v.size()];
    };
    peerrun::SettingGroup g{
        settings,
        source,
        {
            {"composite clipping", kCompositeOn, "0", "1", upperOverLower, 12.0, 1.5},
            {"single sideband", kSsbOn, "0", "1", upperOverLower, 12.0, 1.5},
        }};
    g.rate = kRate;
    g.period = 1024;
    g.arguments = {"--hvd"};
    peerrun::runSettingGroupsOrSkip({g});
}

#else
TEST(CompositeClippingProgramPeer, CompositeClippingAndItsSingleSidebandShapeTheMultiplexSent) {
    PEER_UNAVAILABLE("built without JACK");
}
#endif
