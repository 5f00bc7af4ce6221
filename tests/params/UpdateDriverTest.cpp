// The update driver: the clean-up of deprecated settings after a settings
// load, the popup that tells the operator, and the commit it runs itself.
#include "params/sync/UpdateDriver.h"

#include "ParamTestSupport.h"
#include "params/PInt.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/sync/SyncState.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

/// A Model that records the popups asked for instead of showing them.
class PopupModel : public Model {
public:
    void showPopup(int id, int state) override { popups.emplace_back(id, state); }
    std::vector<std::pair<int, int>> popups;
};

/// A tree of two deprecated settings before the processing pages' end
/// marker and one after it; the watch of the availability pass counts its
/// runs and makes the chosen settings unavailable.
class UpdateDriverTest : public ::testing::Test {
protected:
    UpdateDriverTest() : set(nullptr, &model, ParSet::TreeBuilder{}) {
        model.paramSet = &set;
        for (int i = 0; i < 2; ++i)
            before[i] = deprecated(300 + i);
        set.registerParam(new PBegin(&model, set.textBuffer(), ID_BEGIN_PROCESSING_END, {"END"}),
                          counter);
        after = deprecated(310);
        set.sync = std::make_unique<SyncState>();
        set.passWatch = [this](SyncPass pass, bool starting) {
            if (pass != SyncPass::Availability || !starting)
                return;
            ++availabilityRuns;
            for (PInt* p : {before[0], before[1], after})
                p->setAvailable(!unavailable);
        };
    }
    ~UpdateDriverTest() override { model.paramSet = nullptr; }

    /// A setting at its loaded value 30 (factory default 10) that goes back
    /// to its default when it is unusable.
    PInt* deprecated(int id) {
        auto* p = new PInt(&model, set.textBuffer(), id, TYPE_INT, 0, 100, 100, 10, {}, {1, "S"},
                           {1, "K"}, {"N|%lld"});
        set.registerParam(p, counter);
        p->setAlternativeDefault(30);
        p->setValue(30);
        return p;
    }

    bool run() {
        return updateFromParams(set, [this] { ++commits; });
    }

    PopupModel model;
    ParSet set;
    int counter = 0;
    PInt* before[2] = {};
    PInt* after = nullptr;
    bool unavailable = false;
    int availabilityRuns = 0;
    int commits = 0;
};

TEST_F(UpdateDriverTest, TheMarkerSetsHowFarTheCleanUpReaches) {
    EXPECT_EQ(set.cleanupCount, 2);
}

TEST_F(UpdateDriverTest, CleanUpAfterALoad) {
    using Popups = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        int pending;
        bool keep, unavailable;
        bool result;
        int availability, commits, pendingAfter;
        Popups popups;
        long long valueAfter; // of the settings before the marker
    };
    const Case cases[] = {
        {"no load", 0, false, true, false, 0, 0, 0, {}, 30},
        {"keep deprecated settings",
         1,
         true,
         true,
         false,
         0,
         0,
         1,
         {{PARAM_WARNING_AUTODEP, 0}},
         30},
        {"nothing unusable", 1, false, false, false, 1, 0, 0, {{PARAM_WARNING_AUTODEP, 0}}, 30},
        {"unusable settings reset",
         1,
         false,
         true,
         true,
         1,
         1,
         0,
         {{PARAM_WARNING_AUTODEP, 1}},
         10},
        {"a count above 1 leaves the popup", 2, false, true, true, 1, 1, 0, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PInt* p : {before[0], before[1], after})
            p->setValue(30);
        model.popups.clear();
        availabilityRuns = commits = 0;
        set.pendingLoadCount = c.pending;
        set.sync->keepDeprecatedSettings = c.keep;
        unavailable = c.unavailable;
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(availabilityRuns, c.availability);
        EXPECT_EQ(commits, c.commits);
        EXPECT_EQ(set.pendingLoadCount, c.pendingAfter);
        EXPECT_EQ(model.popups, c.popups);
        EXPECT_EQ(before[0]->value, c.valueAfter);
        EXPECT_EQ(before[1]->value, c.valueAfter); // every element is asked, not only the first
        EXPECT_EQ(after->value, 30);               // past the marker nothing resets
    }
}

TEST_F(UpdateDriverTest, KeptSettingsAreCleanedUpOnceTheSwitchIsOff) {
    set.pendingLoadCount = 1;
    unavailable = true;
    set.sync->keepDeprecatedSettings = true;
    EXPECT_FALSE(run());
    EXPECT_FALSE(run()); // every update hides the popup again and keeps the count
    EXPECT_EQ(set.pendingLoadCount, 1);
    EXPECT_EQ(before[0]->value, 30);
    set.sync->keepDeprecatedSettings = false;
    EXPECT_TRUE(run());
    EXPECT_EQ(before[0]->value, 10);
    EXPECT_EQ(model.popups.back(), std::make_pair(static_cast<int>(PARAM_WARNING_AUTODEP), 1));
    EXPECT_FALSE(run()); // consumed
}

TEST_F(UpdateDriverTest, ACountBeyondTheTreeThrowsAfterTheElementsBeforeIt) {
    set.pendingLoadCount = 1;
    unavailable = true;
    set.cleanupCount = set.size() + 1;
    EXPECT_THROW(run(), std::out_of_range);
    EXPECT_EQ(set.pendingLoadCount, 0);
    EXPECT_EQ(before[1]->value, 10);
    EXPECT_EQ(after->value, 10);
    EXPECT_TRUE(model.popups.empty());
    EXPECT_EQ(commits, 0);
}

TEST_F(UpdateDriverTest, TheUpdatingFlagIsLoweredOnAThrow) {
    try {
        UpdatingScope updating(set);
        EXPECT_EQ(set.updating.load(), 1);
        throw std::runtime_error("a pass failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(set.updating.load(), 0);

    // The settings loader's own dependents pass, failing, leaves neither flag raised.
    set.passWatch = [](SyncPass pass, bool starting) {
        if (pass == SyncPass::Dependents && starting)
            throw std::runtime_error("a dependent rule failed");
    };
    EXPECT_THROW(applySettings(set, false, SettingsMap{}, ID_SAVE_TOTALINI, "failing.qks"),
                 std::runtime_error);
    EXPECT_EQ(set.updating.load(), 0);
    EXPECT_EQ(set.pendingLoadCount, 0); // the load never reached its update
}

} // namespace
