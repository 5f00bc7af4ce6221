// The FM route's output stage heard on the multiplex it sends: the processor
// in HVD mode on a JACK dummy server at 192 kHz (its multiplex on the first
// output), the default processing preset with the FM transmitter and its
// stereo encoder on, and each setting changed over the web interface on the
// running program, then set back:
// - the test tone (switched on first: it is not kept in settings files)
//   plays the signal its choice names: "400 Hz Sine" in place of the 1 kHz
//   sine, and "Square" brings the odd harmonics of its 1 kHz;
// - the RF bandwidth limiter lowers a programme whose simulated RF spectrum
//   goes beyond the emission mask (loud, bright pink noise).

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int kToneOn = 10174;   // PARAM_fmoutputtilt_tone_on
constexpr int kToneType = 10175; // PARAM_fmoutputtilt_tone_square
constexpr int kMaskOn = 434;     // PARAM_clipper_dovuveruvo

/// Power (dB) of the multiplex in [lo, hi) Hz over the kWindow seconds ending `at`.
double bandDb(const JackPeer& peer, double at, double lo, double hi) {
    return peerrun::bandPowerDb(peer, at, kWindow, lo, hi);
}

/// The power around `hz` over that around `reference` (dB), taken as -40 dB
/// where it is lower: below that the tone is absent, whatever the floor of
/// the window.
peerrun::Measure lineOver(double hz, double reference) {
    return [hz, reference](const JackPeer& peer, double at) {
        return std::max(-40.0, bandDb(peer, at, hz - 30.0, hz + 30.0) -
                                   bandDb(peer, at, reference - 30.0, reference + 30.0));
    };
}

/// The power of the main channel's audio band, 50 Hz to 15 kHz (dB).
double mainChannelDb(const JackPeer& peer, double at) { return bandDb(peer, at, 50.0, 15000.0); }

const std::string kFm = "\n[Soundcard - Input]\nSample rate=192000\n[FM Transmitter]\n"
                        "Enabled=1\nStereo encoder enabled=1\nPilot signal volume=9\n"
                        "[Lumivox Configuration]\nCPU threads=2\n";

} // namespace

TEST(FmOutputStageProgramPeer, TheTestToneChoiceAndTheRfMaskSwitchShapeTheMultiplexSent) {
    const std::string settings = peerrun::defaultProcessingPreset() + kFm;
    auto left = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(21u, static_cast<std::size_t>(30.0 * kRate), 0.7f));
    auto right = std::make_shared<std::vector<float>>(
        testsupport::pinkNoise(22u, static_cast<std::size_t>(30.0 * kRate), 0.7f));
    const auto source = [left, right](int ch, long t) {
        const std::vector<float>& v = ch == 0 ? *left : *right;
        return v[static_cast<std::size_t>(t) % v.size()];
    };
    peerrun::SettingGroup tone{settings,
                               source,
                               {
                                   {"test tone 400 Hz sine", kToneType, "400%20Hz%20Sine", "Sine",
                                    lineOver(400.0, 1000.0), 40.0, 3.0},
                                   {"test tone square", kToneType, "Square", "Sine",
                                    lineOver(3000.0, 1000.0), 30.0, 3.0},
                               },
                               {{kToneOn, "1"}}};
    // The mask moved down as far as it goes, so that the programme's
    // stereo goes beyond it.
    peerrun::SettingGroup mask{settings + "[Common]\nExtra loudness - Dovuveruvo - Move mask=-6\n",
                               source,
                               {
                                   {"RF bandwidth limiter", kMaskOn, "1", "0", mainChannelDb,
                                    -0.6, 0.4},
                               },
                               {{kMaskOn, "0"}}};
    for (peerrun::SettingGroup* g : {&tone, &mask}) {
        g->rate = kRate;
        g->period = 1024;
        g->arguments = {"--hvd"};
    }
    peerrun::runSettingGroupsOrSkip({tone, mask});
}

#else
TEST(FmOutputStageProgramPeer, TheTestToneChoiceAndTheRfMaskSwitchShapeTheMultiplexSent) {
    PEER_UNAVAILABLE("built without JACK");
}
#endif
