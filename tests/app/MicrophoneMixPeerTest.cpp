// The microphone chain's mix heard end to end: the processing instance on the
// sound-card layer of a JACK server (dummy driver), its settings from a
// settings file through the parameter set and the publish step. A tone on the
// second input (the microphone console's) comes out of the main output while
// microphone 1 is on, scaled by microphone 1's level, and is gone with
// microphone 1 off.
#ifdef LUMIVOX_HAVE_JACK
#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/sync/SettingsPasses.h"
#include "support/PeerSkip.h"
#include "InstanceOnJack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using jacktest::kRate;
constexpr double kTone = 1000.0; ///< Hz, on the second input only

/// One run: silence on the main input from the JACK peer, a tone on the
/// second input (handed to the instance with every block, as the application
/// hands it input 2's samples), the instance's settings loaded from a file
/// into a parameter set and published. Returns the tone's energy at the main
/// output (left); false with `why` when JACK could not be reached.
bool toneAtTheMainOutput(const std::string& settings, double& energy, std::string& why) {
    jacktest::InstanceOnJack jack;
    std::unique_ptr<ParSet> set; // lives as long as the instance runs, as the program's does
    const auto configure = [&](CommonInstance& instance) {
        Common& common = *instance.common();
        set = std::make_unique<ParSet>(&common, nullptr);
        const std::string file = (jack.folder() / "mic.qks").string();
        std::ofstream(file) << settings;
        EXPECT_TRUE(loadSettings(*set, false, file.c_str(), ID_SAVE_TOTALINI));
        setParamNumber(set->param(PARAM_INPUT2_Enabled), 1);
        setParamNumber(set->param(PARAM_INPUT2_Mode), 0); // the microphone console
        paramsToModel(*set, common);
    };
    const auto tone = [](int, long t) {
        return 0.25f * float(std::sin(2.0 * M_PI * kTone * t / kRate));
    };
    if (!jack.run(configure, [](int, long) { return 0.0f; }, 4.0, why, tone))
        return false;
    const std::vector<float>& out = jack.peer.capture[0];
    const long from = long(out.size()) - (1L << 15) - 1000;
    EXPECT_GT(from, kRate);
    energy = jacktest::bandEnergy(out, std::max(from, 0L), 950.0f, 1050.0f);
    return true;
}

std::string microphoneSection(bool on, double level) {
    return std::string("[Microphone]\nUse channels=Stereo\nMic 1 enabled=") + (on ? "1" : "0") +
           "\nMic 1 level=" + std::to_string(level) + "\nMic 2 enabled=0\n";
}

TEST(MicrophoneMixPeer, MicrophoneOneCarriesTheSecondInputAtItsLevel) {
    struct Case {
        bool on;
        double level;
        double energy = 0.0;
    } cases[] = {{true, 1.0}, {true, 0.5}, {false, 1.0}};
    for (Case& c : cases) {
        std::string why;
        if (!toneAtTheMainOutput(microphoneSection(c.on, c.level), c.energy, why))
            PEER_UNAVAILABLE(why);
    }
    const double full = cases[0].energy;
    ASSERT_GT(full, 0.0) << "no tone at the main output";
    // Half the level is half the amplitude: -6 dB.
    EXPECT_NEAR(10.0 * std::log10(cases[1].energy / full), 20.0 * std::log10(0.5), 0.5);
    // Microphone 1 off removes the tone.
    EXPECT_LT(cases[2].energy, 1e-6 * full);
}

} // namespace
#endif
