// The main input's "Synchronize to output" setting on the sound-card layer of
// a JACK server: the drift controller of the input follows its mode, and the
// input's resampler view shows it.
#ifdef LUMIVOX_HAVE_JACK
#include "InstanceOnJack.h"

#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "params/ListParams.h"
#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Readout {
    bool correcting = false;     ///< the controller's status copied back
    bool viewRunning = false;    ///< what the resampler view shows
    bool speedOffered = false;   ///< the follow's speed setting is available
    float correction = 0.0f;
};

/// One run of 3 s with the main input's synchronisation set to `mode` (0
/// "Auto", 1 "On", 2 "Off") through its parameter; false with `why` when
/// JACK could not be reached.
bool runWithMode(int mode, Readout& out, std::string& why) {
    jacktest::InstanceOnJack jack;
    Model model;
    std::unique_ptr<ParSetAccess> access;
    CommonInstance* running = nullptr;
    const auto configure = [&](CommonInstance& instance) {
        running = &instance;
        access = std::make_unique<ParSetAccess>(instance, model);
        ParSet& set = *access->parSet();
        Param* sync = set.param(defid::PARAM_sample_rate_follow_enabled);
        ASSERT_NE(sync, nullptr);
        setParamNumber(sync, mode);
        EXPECT_EQ(paramNumberOr(sync, -1), mode);
        access->paramsToModel();
    };
    const auto tone = [](int, long t) {
        return 0.1f * float(std::sin(2.0 * M_PI * 440.0 * t / jacktest::kRate));
    };
    if (!jack.run(configure, tone, 3.0, why))
        return false;
    // The status the processing thread copied back last, and the view that
    // the block entry refreshes from it.
    const DriftControlStatus s = running->ioState().routeStatus[0].load();
    out.correcting = s.enabled;
    out.correction = s.correction;
    access->refreshResamplerViews();
    auto* view = dynamic_cast<PResample*>(access->parSet()->param(defid::PARAM_resample_view));
    EXPECT_NE(view, nullptr);
    out.viewRunning = view != nullptr && view->isRunning();
    access->updateAvailability();
    Param* speed = access->parSet()->param(defid::PARAM_sample_rate_follow_speed);
    out.speedOffered = speed != nullptr && speed->available;
    return true;
}

TEST(DriftControlPeer, TheSynchronizeToOutputSettingDecidesWhetherTheInputIsCorrected) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    struct Case {
        const char* name;
        int mode;
        bool corrected; // on one JACK server the input shares the output's clock
    };
    const Case cases[] = {{"Auto", 0, false}, {"On", 1, true}, {"Off", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Readout r;
        std::string why;
        if (!runWithMode(c.mode, r, why))
            PEER_UNAVAILABLE("JACK not available here: " + why);
        std::printf("%-4s: controller %s, view %s, correction %.6f\n", c.name,
                    r.correcting ? "correcting" : "idle", r.viewRunning ? "running" : "off",
                    r.correction);
        EXPECT_EQ(r.correcting, c.corrected);
        EXPECT_EQ(r.viewRunning, c.corrected);
        // Its finer settings are offered only while the follow runs.
        EXPECT_EQ(r.speedOffered, c.corrected);
    }
}

} // namespace
#endif
