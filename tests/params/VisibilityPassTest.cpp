#include "params/sync/VisibilityPass.h"

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/sync/SettingsPasses.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class CodecHooks : public InputOutputHooks {
public:
    explicit CodecHooks(bool codec) : codec_(codec) {}
    bool hasCodec() const override { return codec_; }

private:
    bool codec_;
};

/// The hooks hold no state: one object of each kind serves every fixture.
CodecHooks withCodec(true);
CodecHooks withoutCodec(false);

struct Fixture : paramtest::InstanceSet {
    explicit Fixture(bool codec = true) : InstanceSet({}, codec ? &withCodec : &withoutCodec) {}
    int position(int id) { return set->orderOf(id); }
};

bool isFloat(const Param* p) { return p->type >= 3 && p->type <= 7; }

// The pass walks the rows in every configuration without a fault (so the
// builders' id sequence is the rows' one), treats every element but the
// scope markers once, and leaves each allowed where its category and
// exclusivity say, editable where floats are, and shown nowhere at level -1.
TEST(VisibilityPass, EveryConfigurationIsTreatedInTreeOrder) {
    struct Case {
        paramtest::Configuration configuration;
        bool codec;
    };
    const Case cases[] = {
        {paramtest::kDefault, true},  {paramtest::kMarkerFile, true}, {paramtest::kHvd, true},
        {paramtest::kDefault, false}, {paramtest::kHvd, false},
    };
    for (const Case& c : cases) {
        const std::string name = paramtest::configurationName(c.configuration, c.codec);
        ScopedStartupFlags flags(c.configuration.flags);
        Fixture f(c.codec);
        ParSet& set = *f.set;
        EXPECT_EQ(set.visibilityFault, "") << name;
        const std::size_t n = static_cast<std::size_t>(set.groupLengths[0] + set.groupLengths[1]);
        ASSERT_EQ(set.categoryBits.size(), set.ordered().size()) << name;
        std::size_t treated = 0, markers = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Param* p = set.ordered()[i];
            if (p->type == TYPE_BEGIN) {
                ++markers;
                EXPECT_EQ(set.categoryBits[i], 0) << name << " " << p->id;
                continue;
            }
            ++treated;
            ASSERT_NE(set.categoryBits[i], 0) << name << " " << p->id;
            for (int v = 0; v < kViewCount; ++v) {
                const bool allowed = !p->exclusiveView || p->exclusiveViewIndex == v;
                EXPECT_EQ(p->allowedInView[v] != 0, allowed)
                    << name << " " << p->id << " view " << v;
                EXPECT_EQ(p->shownInView[v], 0) << name << " " << p->id << " view " << v;
                if (isFloat(p)) {
                    EXPECT_TRUE(p->isEditableInView(v)) << name << " " << p->id << " view " << v;
                }
            }
        }
        EXPECT_EQ(markers, 1u) << name; // the start of all settings
        EXPECT_EQ(treated + markers, n) << name;
    }
}

TEST(VisibilityPass, AnElementOutOfPlaceIsNamedWhereItStands) {
    Fixture f;
    f.set->groupLengths[7] -= 1; // the walk loses the highs, bass and clipper pages' last element
    try {
        applyLevelVisibilityPass(*f.set);
        ADD_FAILURE() << "a short group went unnoticed";
    } catch (const WalkMisaligned& e) {
        // The last group is found to start on the group before's last marker.
        EXPECT_NE(std::string(e.what()).find("the buttons and bottom bars"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("ID_BEGIN_ALLSETTINGS_END"), std::string::npos)
            << e.what();
    }
}

TEST(VisibilityPass, RequiredLevelsFollowTheRows) {
    Fixture f;
    struct Case {
        int id, level;
    };
    const Case cases[] = {
        {4217 + 8, 0},   {4317 + 8, 0},   {4417 + 8, 0},   {4653 + 8, 0},   {8300 + 8, 3},
        {4217 + 9, 100}, {4317 + 9, 100}, {4417 + 9, 100}, {4653 + 9, 100}, {8300 + 9, 100},
        {PARAM_Bypass, 0},  {PARAM_PASSWORD, 4}, {NOSAVEPARAM_SWVERSION, 100},
    };
    for (const Case& c : cases) {
        const int at = f.position(c.id);
        ASSERT_GE(at, 0) << c.id;
        EXPECT_EQ(f.set->requiredLevels[static_cast<std::size_t>(at)], c.level) << c.id;
    }
}

// An element's category is the one its row names, else its group's; a view
// whose mask lacks the category does not show the element.
TEST(VisibilityPass, CategoriesComeFromTheRowOrItsGroup) {
    Fixture f;
    struct Case {
        int id;
        std::uint16_t category;
    };
    const Case cases[] = {
        {PARAM_INPUT2_Gain, 32},
        {ID_SUBLEVEL_GLOBAL_WEB, 256},
        {PARAM_WebserverPort, 2048},
        {PARAM_FM_Enabled, 16},
        {PARAM_pnr_on, 8},
        {ID_SUBLEVEL_QUICKADJUST, 4},
        {PARAM_QUICK_Highs_BandMix, 4},
        {PARAM_hiyf_volume, 8},
        {PARAM_pnr_on_MIC, 8},
        {ID_SUBLEVEL_BUTTONS, 1},
    };
    ParSet& set = *f.set;
    setParamNumber(f.param(PARAM_OperatingMode), 4);
    applyOperatingLevel(set);
    for (const Case& c : cases) {
        const int at = f.position(c.id);
        ASSERT_GE(at, 0) << c.id;
        EXPECT_EQ(set.categoryBits[static_cast<std::size_t>(at)], c.category) << c.id;
        Param* p = f.param(c.id);
        const std::uint32_t saved = set.viewMasks[5];
        set.viewMasks[5] = ~std::uint32_t{c.category};
        refreshLevelVisibility(set);
        EXPECT_EQ(p->shownInView[5], 0) << c.id << " shown without its category";
        EXPECT_EQ(p->allowedInView[5], 0) << c.id << " allowed without its category";
        set.viewMasks[5] = saved;
        refreshLevelVisibility(set);
    }
}

// A publish stores the operating mode as the user level and refreshes only
// the per-view flags: elements up to the level are shown, the others not,
// and no value changes.
TEST(VisibilityPass, TheOperatingModeDecidesWhatIsShown) {
    struct Case {
        double mode;
        std::int32_t level;
        bool bypass, password; // levels 0 and 4
    };
    const Case cases[] = {{0, 0, true, false}, {1, 1, true, false}, {4, 4, true, true}};
    EXPECT_EQ(operatingLevelOf(-3), 0); // a stored mode below 0 counts as 0
    for (const Case& c : cases) {
        Fixture f;
        ParSet& set = *f.set;
        for (Param* p : set.ordered())
            p->takeChanged(kChangeMarkView);
        ASSERT_TRUE(setParamNumber(f.param(PARAM_OperatingMode), c.mode) || c.mode == 1);
        f.param(PARAM_OperatingMode)->takeChanged(kChangeMarkView);
        EXPECT_TRUE(applyOperatingLevel(set)) << c.mode;
        EXPECT_EQ(set.userLevel, c.level) << c.mode;
        for (int v : {0, 5, 29}) {
            EXPECT_EQ(f.param(PARAM_Bypass)->shownInView[v] != 0, c.bypass) << c.mode;
            EXPECT_EQ(f.param(PARAM_PASSWORD)->shownInView[v] != 0, c.password) << c.mode;
            EXPECT_EQ(f.param(NOSAVEPARAM_SWVERSION)->shownInView[v], 0) << c.mode;
        }
        int marked = 0;
        for (Param* p : set.ordered())
            marked += p->takeChanged(kChangeMarkView) ? 1 : 0;
        EXPECT_EQ(marked, 0) << c.mode;
        // A second publish with the same mode changes nothing.
        EXPECT_FALSE(applyOperatingLevel(set)) << c.mode;
    }
}

// The web-interface settings are edited from the main window only; a level
// refresh must not give the browser views the edit back.
TEST(VisibilityPass, OnlyTheMainWindowEditsTheWebPort) {
    Fixture f;
    Param* port = f.param(PARAM_WebserverPort);
    ASSERT_NE(port, nullptr);
    setParamNumber(f.param(PARAM_OperatingMode), 4);
    applyOperatingLevel(*f.set);
    EXPECT_TRUE(port->isEditableInView(0));
    for (int v = kFirstBrowserView; v < kViewCount; ++v)
        EXPECT_FALSE(port->isEditableInView(v)) << v;
}

TEST(VisibilityPass, LivewireDevicesAreVisibleForAnAudioOverIpInput) {
    Fixture f;
    const struct {
        std::int32_t device;
        bool visible;
    } cases[] = {{-250000, true}, {-300000, true}, {-200001, true}, {-200000, false}, {-300001, false}};
    for (const auto& c : cases) {
        setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), c.device);
        EXPECT_EQ(livewireDevicesVisible(*f.set), c.visible) << c.device;
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.param(PARAM_Input1_LiveWire_LiveWireDevices)->visible, c.visible) << c.device;
    }
}

TEST(VisibilityPass, TheOlderInputTwoSwitchesSetTheMode) {
    struct Case {
        const char* name;
        bool rivu, add, backup, rds;
        int changedId; // -1: none changed
        int mode;
    };
    const Case cases[] = {
        {"add to input 1 as backup", false, true, true, false, PARAM_INPUT2_AddToInput1, 2},
        {"with RIVU also on", true, true, true, false, PARAM_INPUT2_AddToInput1, 0},
        {"external RDS", false, false, false, true, PARAM_INPUT2_ExternalRDS, 3},
        {"nothing changed keeps the mode", false, true, true, false, -1, 4},
    };
    for (const Case& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_INPUT2_MODE_RIVU), c.rivu);
        setParamNumber(f.param(PARAM_INPUT2_AddToInput1), c.add);
        setParamNumber(f.param(PARAM_INPUT2_AddToInput1_AsBackup), c.backup);
        setParamNumber(f.param(PARAM_INPUT2_ExternalRDS), c.rds);
        setParamNumber(f.param(PARAM_INPUT2_Mode), 4);
        for (int id : {PARAM_INPUT2_MODE_RIVU, PARAM_INPUT2_AddToInput1, PARAM_INPUT2_AddToInput1_AsBackup,
                       PARAM_INPUT2_ExternalRDS})
            if (id != c.changedId)
                f.param(id)->takeChanged(kChangeMarkView);
        if (c.changedId < 0)
            f.param(PARAM_INPUT2_AddToInput1)->takeChanged(kChangeMarkView);
        EXPECT_EQ(takeInput2SwitchChanges(*f.set), c.changedId >= 0) << c.name;
        EXPECT_EQ(paramNumberOr(f.param(PARAM_INPUT2_Mode), -1), c.mode) << c.name;
    }
}

} // namespace
