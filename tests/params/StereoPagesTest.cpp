// Group 6's stereo pages (the stereo overview, azimuth correction, stereo
// boost and stereo image): their place in the tree, the values and texts a
// fresh instance gives them, the input phase inversion status in the builder
// and the passes, the "Stereo" section of a settings file, and the settings
// the passes hand to the stereo blocks' records.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/OldSamplesSet.h"
#include "params/DisplayParams.h"
#include "params/InstanceDisplaySources.h"
#include "params/MeterParams.h"
#include "params/PString.h"
#include "params/WaveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"

#include "InstanceSet.h"
#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using group6::Fixture;
using group6::sectionOf;
using group6::slurp;

/// A set built over an instance whose stereo repair block reports `measure`
/// with the inversion fix switched `fixOn`.
struct MeasuredFixture : paramtest::InstanceSet {
    MeasuredFixture(bool fixOn, float measure)
        : InstanceSet([fixOn](ProcessingSettings& s) { s.stereo.inversionFix = fixOn ? 1 : 0; },
                      nullptr,
                      [measure](Common& common) {
                          if (common.mainChain != nullptr && common.mainChain->stereo)
                              common.mainChain->stereo->display.inputPhaseOffset.set(measure);
                      }) {}
    std::string status() {
        auto* p = dynamic_cast<PString*>(set->param(NOSAVEPARAM_stereo_phase_inversion));
        return p != nullptr ? std::string(p->getSaveText(0)) : "(none)";
    }
};

const char* const kOff = "Off.";
const char* const kOk = "Input phase ok.";
const char* const kInverting = "INPUT IS IN ANTI-PHASE, INVERTING.";

struct Measure {
    float measure;
    std::string status; ///< with the fix on and available
};

const std::vector<Measure>& measures() {
    static const std::vector<Measure> table = {
        {std::numeric_limits<float>::quiet_NaN(), kOk},
        {-0.1f, kOk},
        {0.0f, kOk},
        {0.0005f, kOk},
        {0.001f, "SHIFTING INPUT PHASE BY 0 DEGREES."},
        {0.25f, "SHIFTING INPUT PHASE BY 45 DEGREES."},
        {0.5f, "SHIFTING INPUT PHASE BY 90 DEGREES."},
        {0.9985f, "SHIFTING INPUT PHASE BY 180 DEGREES."},
        {0.999f, kInverting},
        {1.0f, kInverting},
        {1.5f, kInverting},
    };
    return table;
}

// The pages follow one another in the group in the row lists' order, and
// the page identifiers other code looks up resolve inside group 6.
TEST(StereoPages, ThePagesStandInTheGroupInTheRowListsOrder) {
    Fixture f;
    const ParSet& set = *f.set;
    const std::vector<int> expected = group6::stereoPagesRowLists();
    ASSERT_EQ(expected.size(), 75u);
    std::vector<int> built;
    for (const DefinitionRow& row : stereo_pages::rows())
        built.push_back(row.id);
    EXPECT_EQ(built, expected);

    int first = 0;
    for (int g = 0; g < 5; ++g)
        first += set.groupLengths[g];
    const int start = set.orderOf(ID_SUBLEVEL_STEREO);
    ASSERT_GE(start, first);
    ASSERT_LE(start + 75, first + set.groupLengths[5]);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(set.ordered()[static_cast<std::size_t>(start) + i]->id, expected[i]) << i;
    // The pages hold 17, 19, 11 and 28 elements.
    EXPECT_EQ(set.orderOf(ID_SUBLEVEL_STEREO_AZIMUTH), start + 17);
    EXPECT_EQ(set.orderOf(ID_SUBLEVEL_STEREO_BOOST), start + 36);
    EXPECT_EQ(set.orderOf(ID_SUBLEVEL_STEREO_IMAGE), start + 47);
    for (const char* identifier : {"ID_SUBLEVEL_STEREO", "ID_SUBLEVEL_STEREO_AZIMUTH",
                                   "ID_SUBLEVEL_STEREO_BOOST", "ID_SUBLEVEL_STEREO_IMAGE",
                                   "PARAM_StereoBoost_Strength"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + set.groupLengths[5]) << identifier;
    }
}

// A fresh instance's values and how the pages show them.
TEST(StereoPages, FreshValuesAndTheirTexts) {
    Fixture f;
    const ProcessingSettings& s = f.staged();
    struct Case {
        int id;
        double value;
        const char* text; ///< a part of the view text
    };
    const Case cases[] = {
        {PARAM_StereoEnabled, 1, nullptr},
        {PARAM_AllStereo_Enabled, 1, nullptr},
        {PARAM_StereoAzimuth_Enabled, 0, nullptr},
        {PARAM_StereoLimitAzimuth, 60, "60 \xB5m"},
        {PARAM_StereoAzimuthChangeSpeed, s.stereo.azimuthSpeed, "0.20 \xB5m/s"},
        {PARAM_StereoFixPhase_on, 0, nullptr},
        {PARAM_StereoFixPhase_MaxPhase, s.stereo.maxPhase, "+120 deg"},
        {PARAM_StereoFixPhase_MaxPhase_to_0, s.stereo.centreAngle, "+140 deg"},
        {PARAM_StereoImage_PhaseFix_Enabled, 0, nullptr},
        {PARAM_StereoBoost_Enabled, 0, nullptr},
        {PARAM_StereoBoost_ExcessiveReverbProtection_Enabled, 0, nullptr},
        {PARAM_StereoBoost_NotBelowOriginal, 1, nullptr},
        {PARAM_StereoBoost_Strength, 1, "1.0"},
        {PARAM_StereoBoost_MaxIncrease, 3, "3.00x"},
        {PARAM_StereoBoost_Multiply, 1, "100%"},
        {PARAM_StereoImage_Enabled, 0, nullptr},
        // A signed zero before a blank shows without its sign; before "%" it keeps it.
        {PARAM_StereoPhaseShift, 0, "|   0 deg"},
        {PARAM_StereoPhaseAmplifier, 1, "100%"},
        {PARAM_StereoPhaseWidth, 1, "100%"},
        {PARAM_StereoPhaseMaxStrength, 0, "0%"},
        {PARAM_StereoPhaseMaxAngle, 1, "+180 deg"},
        {PARAM_StereoStereoOnly, 0, "+0%"},
        {PARAM_StereoLminR_Enabled, 0, nullptr},
        {PARAM_StereoLminRPhase, 0.25, "+45 deg"},
        {PARAM_StereoLminRBoost, 1.2589254, "+2.0 dB"},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(c.id)), static_cast<float>(c.value)) << c.id;
        if (c.text != nullptr) {
            EXPECT_NE(f.text(c.id).find(c.text), std::string::npos) << c.id << ": " << f.text(c.id);
        }
    }
    f.put(PARAM_StereoBoost_Multiply, 0.5);
    EXPECT_NE(f.text(PARAM_StereoBoost_Multiply).find("50%"), std::string::npos)
        << f.text(PARAM_StereoBoost_Multiply);
    f.put(PARAM_StereoPhaseShift, -0.25);
    EXPECT_NE(f.text(PARAM_StereoPhaseShift).find(" -45 deg"), std::string::npos)
        << f.text(PARAM_StereoPhaseShift);
    // The status reads as the builder left it, and an operator cannot edit it.
    Param* status = f.param(NOSAVEPARAM_stereo_phase_inversion);
    EXPECT_STREQ(status->getSaveText(0), "Off.");
    EXPECT_FALSE(dynamic_cast<PString*>(status)->editable);
}

// The goniometers read the stereo stage's entry and exit rings, the azimuth
// display the repair block's history (taking its new-data flag), the meters
// the stereo blocks' display histories; all but the first goniometer show
// the bypass.
TEST(StereoPages, TheDisplaysReadTheStereoStagesRecords) {
    Fixture f;
    InstanceDisplaySources* sources = f.set->displaySources.get();
    ASSERT_NE(sources, nullptr);
    struct Scope {
        int id;
        RingSlot left, right;
        bool bypass;
    };
    for (const Scope& g : {Scope{OUTPUT_GONIO1, ringslots::kStereoEntry[0], ringslots::kStereoEntry[1], false},
                           Scope{OUTPUT_GONIO2, ringslots::kStereoExit[0], ringslots::kStereoExit[1], true}}) {
        auto* scope = dynamic_cast<PGonio*>(f.param(g.id));
        ASSERT_NE(scope, nullptr) << g.id;
        ASSERT_NE(scope->source, nullptr) << g.id;
        EXPECT_EQ(scope->source, sources->holderRing(g.left.slot)) << g.id;
        EXPECT_EQ(scope->second, sources->holderRing(g.right.slot)) << g.id;
        EXPECT_EQ(scope->bypassAffected, g.bypass) << g.id;
    }

    auto* azimuth = dynamic_cast<PAzimuth*>(f.param(OUTPUT_AZIMUTH));
    ASSERT_NE(azimuth, nullptr);
    ASSERT_NE(azimuth->stereo, nullptr);
    EXPECT_TRUE(azimuth->bypassAffected);
    EXPECT_TRUE(azimuth->availabilityDrivesVisible);
    Stereo& block = *f.common->mainChain->stereo;
    block.history.newData.set(1);
    EXPECT_TRUE(azimuth->stereo->takeNewPoints());
    EXPECT_EQ(block.history.newData.get(), 0);
    EXPECT_FALSE(azimuth->stereo->takeNewPoints());

    struct Bar {
        int id;
        int history;
        bool hiddenWhileUnavailable;
    };
    const Bar bars[] = {{ID_StereoBoost_Output, 54, true},          {ID_StereoBoost_Output_IN, 215, false},
                        {ID_StereoBoost_Output_OUT, 216, false},    {ID_StereoImage_PhaseOutput, 55, true},
                        {ID_StereoImage_PhaseOutput_IN, 217, false}, {ID_StereoImage_PhaseOutput_OUT, 218, false},
                        {ID_StereoImage_WidthOutput, 56, true},     {ID_StereoImage_WidthOutput_IN, 219, false},
                        {ID_StereoImage_WidthOutput_OUT, 220, false}};
    for (const Bar& b : bars) {
        auto* meter = dynamic_cast<PDisplayOne*>(f.param(b.id));
        ASSERT_NE(meter, nullptr) << b.id;
        ASSERT_NE(meter->source, nullptr) << b.id;
        EXPECT_EQ(meter->source, sources->meter(b.history)) << b.id;
        EXPECT_TRUE(meter->bypassAffected) << b.id;
        EXPECT_EQ(meter->availabilityDrivesVisible, b.hiddenWhileUnavailable) << b.id;
    }
}

// The status text the builder writes, over the table of measures with the
// fix on and off; and the one function's answers alone, unavailable included.
TEST(StereoPages, TheBuilderWritesTheInversionStatus) {
    for (const Measure& m : measures()) {
        for (bool fixOn : {false, true}) {
            MeasuredFixture f(fixOn, m.measure);
            EXPECT_EQ(f.status(), fixOn ? m.status : kOff) << m.measure << " fix " << fixOn;
        }
        char text[stereo_pages::kStatusLength];
        EXPECT_EQ(std::string(stereo_pages::inversionStatus(true, m.measure, text)), m.status);
        EXPECT_EQ(std::string(stereo_pages::inversionStatus(false, m.measure, text)), kOff);
    }
}

// The "Stereo" section keeps the pages' saved values through a save and a
// load; the two "Enabled" switches, the hear switch, the status and the
// phase amplifier's separation strength are never written, and their keys in
// a file change nothing.
TEST(StereoPages, TheStereoSectionRoundTrip) {
    struct Value {
        const char* key;
        int id;
        double value;
    };
    const Value values[] = {
        {"Stereo AZIMUTH Enabled", PARAM_StereoAzimuth_Enabled, 1},
        {"AZIMUTH limit", PARAM_StereoLimitAzimuth, 40},
        {"Limit Phase Enabled", PARAM_StereoFixPhase_on, 1},
        {"Limit Phase Maximum angle", PARAM_StereoFixPhase_MaxPhase, 0.5},
        {"Auto-detect and fix phase inversion", PARAM_StereoImage_PhaseFix_Enabled, 1},
        {"Stereo Boost Enabled", PARAM_StereoBoost_Enabled, 1},
        {"Stereo Boost strength", PARAM_StereoBoost_Strength, 2.5},
        {"Stereo Boost multiplier", PARAM_StereoBoost_Multiply, 0.5},
        {"Stereo Image Enabled", PARAM_StereoImage_Enabled, 1},
        {"Image width amplifier", PARAM_StereoPhaseWidth, 2},
        {"Mono or stereo only", PARAM_StereoStereoOnly, -0.5},
        {"L-R Boost", PARAM_StereoLminRBoost, 1.5},
    };
    Fixture f;
    for (const Value& v : values)
        f.put(v.id, v.value);
    f.put(PARAM_StereoAzimuth_hear, 1);
    f.put(PARAM_StereoPhaseMaxStrength, 0.5);
    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string stereo = sectionOf(slurp(saved), "Stereo");
    for (const Value& v : values)
        EXPECT_NE(stereo.find(std::string("\n") + v.key + "="), std::string::npos) << v.key;
    for (const char* never : {"\nEnabled=", "\nHear=", "\n=", "separation strength (new)="})
        EXPECT_EQ(stereo.find(never), std::string::npos) << never << "\n" << stereo;

    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(v.id)), static_cast<float>(v.value)) << v.key;

    Fixture keys;
    const std::string file = keys.home.file("keys.qks");
    std::ofstream(file) << "[Stereo]\nEnabled=0\nHear=1\n"
                           "Image phase amplifier maximum separation strength (new)=0.5\n"
                           "=SHIFTING\n";
    ASSERT_TRUE(loadSettings(*keys.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(keys.value(PARAM_StereoEnabled), 1);
    EXPECT_EQ(keys.value(PARAM_AllStereo_Enabled), 1);
    EXPECT_EQ(keys.value(PARAM_StereoAzimuth_hear), 0);
    EXPECT_EQ(keys.value(PARAM_StereoPhaseMaxStrength), 0);
    EXPECT_EQ(keys.text(NOSAVEPARAM_stereo_phase_inversion).find("SHIFTING"), std::string::npos);
}

using Pass = std::function<void(Fixture&)>;
const std::vector<std::pair<const char*, Pass>>& passes() {
    static const std::vector<std::pair<const char*, Pass>> list = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    return list;
}

/// How a switch stands for a rule: off, on, or on while unavailable.
enum class Switch { Off, On, Unavailable };
void put(Fixture& f, int id, Switch s) {
    f.put(id, s == Switch::Off ? 0 : 1);
    f.param(id)->setAvailable(s != Switch::Unavailable);
}

// Both passes write the status from the stereo block's measure while the fix
// is on and available; "Off." otherwise. A second pass over an unchanged
// status raises no flag and queues nothing.
TEST(StereoPages, BothPassesWriteTheInversionStatus) {
    for (const auto& [name, pass] : passes()) {
        Fixture f;
        Stereo* block = f.common->mainChain != nullptr ? f.common->mainChain->stereo.get() : nullptr;
        ASSERT_NE(block, nullptr);
        Param* status = f.param(NOSAVEPARAM_stereo_phase_inversion);
        for (const Measure& m : measures()) {
            for (Switch fix : {Switch::Off, Switch::On, Switch::Unavailable}) {
                put(f, PARAM_StereoImage_PhaseFix_Enabled, fix);
                block->display.inputPhaseOffset.set(m.measure);
                pass(f);
                EXPECT_STREQ(status->getSaveText(0), fix == Switch::On ? m.status.c_str() : kOff)
                    << name << " measure " << m.measure << " fix " << static_cast<int>(fix);
                status->valueChanged.fill(0);
                status->queued = false;
                pass(f);
                EXPECT_FALSE(status->queued) << name << " " << m.measure;
                EXPECT_EQ(status->valueChanged[0], 0) << name << " " << m.measure;
            }
        }
    }
}

// The header of the goniometer after the repairs shows while azimuth
// correction or phase limiting is on and available; the first goniometer's
// header is never touched.
TEST(StereoPages, TheSecondGoniometerFollowsTheRepairSwitches) {
    // A fresh set's first level walk hides it: both repairs start off.
    EXPECT_FALSE(Fixture().visible(ID_OPEN_GONIO2));
    const Switch states[] = {Switch::Off, Switch::On, Switch::Unavailable};
    for (const auto& [name, pass] : passes())
        for (Switch azimuth : states)
            for (Switch limit : states) {
                Fixture f;
                put(f, PARAM_StereoAzimuth_Enabled, azimuth);
                put(f, PARAM_StereoFixPhase_on, limit);
                pass(f);
                EXPECT_EQ(f.visible(ID_OPEN_GONIO2),
                          azimuth == Switch::On || limit == Switch::On)
                    << name << " azimuth " << static_cast<int>(azimuth) << " limit "
                    << static_cast<int>(limit);
                EXPECT_TRUE(f.visible(ID_OPEN_GONIO1)) << name;
            }
}

// What the pages hold reaches the stereo blocks' records through the publish
// step, and a settings file's values come back on the pages.
TEST(StereoPages, TheSettingsReachTheStereoRecords) {
    Fixture f;
    f.put(PARAM_AllStereo_Enabled, 0);
    f.put(PARAM_StereoAzimuth_Enabled, 1);
    f.put(PARAM_StereoLimitAzimuth, 40);
    f.put(PARAM_StereoFixPhase_on, 1);
    f.put(PARAM_StereoFixPhase_MaxPhase, 0.5);
    f.put(PARAM_StereoImage_PhaseFix_Enabled, 1);
    f.put(PARAM_StereoAzimuth_hear, 1);
    f.put(PARAM_StereoBoost_Enabled, 1);
    f.put(PARAM_StereoBoost_ExcessiveReverbProtection_Enabled, 1);
    f.put(PARAM_StereoBoost_Strength, 2.5);
    f.put(PARAM_StereoBoost_Multiply, 0.5);
    f.put(PARAM_StereoImage_Enabled, 1);
    f.put(PARAM_StereoPhaseWidth, 2);
    f.put(PARAM_StereoStereoOnly, -0.5);
    f.put(PARAM_StereoLminR_Enabled, 1);
    f.put(PARAM_StereoLminRBoost, 1.5);
    f.put(PARAM_StereoPhaseMaxStrength, 0.5);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->chainSettings->stereo2.imageOn); // not published yet
    EXPECT_FALSE(f.common->allStereoOn.load());
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    const chain::ChainSettings& live = *f.common->chainSettings;
    EXPECT_EQ(live.stereo.azimuthOn, 1);
    EXPECT_FLOAT_EQ(live.stereo.azimuthLimit, 40.0f);
    EXPECT_EQ(live.stereo.phaseLimitOn, 1);
    EXPECT_FLOAT_EQ(live.stereo.maxPhase, 0.5f);
    EXPECT_EQ(live.stereo.inversionFix, 1);
    EXPECT_EQ(live.stereo2.boostOn, 1);
    EXPECT_EQ(live.stereoBoostReverbProtection, 1);
    EXPECT_FLOAT_EQ(live.multiband2.levelReference, 2.5f);
    EXPECT_FLOAT_EQ(live.multiband2.widthFactor, 0.5f);
    EXPECT_FLOAT_EQ(chain::stereoBoostValues(live.multiband2).strength, 2.5f);
    EXPECT_EQ(live.stereo2.imageOn, 1);
    EXPECT_FLOAT_EQ(live.stereo2.widthAmount, 2.0f);
    EXPECT_FLOAT_EQ(live.stereo2.stereoOnly, -0.5f);
    EXPECT_EQ(live.stereo2.sideOn, 1);
    EXPECT_FLOAT_EQ(live.stereo2.sideBoost, 1.5f);
    EXPECT_EQ(f.staged().hear.flags[6], 1);
    EXPECT_FALSE(f.param(PARAM_StereoAzimuth_hear)->isSaved());
    // The separation strength has no setting: the image's own maximum stays.
    EXPECT_FLOAT_EQ(live.stereo2.maxPhase, 1.0f);

    // Back from the settings: the pages show what the records hold.
    f.put(PARAM_StereoPhaseWidth, 1);
    f.put(PARAM_StereoBoost_Strength, 1);
    f.put(PARAM_StereoImage_Enabled, 0);
    f.put(PARAM_AllStereo_Enabled, 1);
    f.put(PARAM_StereoEnabled, 0);
    modelToParams(*f.set, *f.common);
    // Without settings of their own: back at their constant values.
    EXPECT_EQ(f.value(PARAM_StereoEnabled), 1);
    EXPECT_EQ(f.value(PARAM_StereoPhaseMaxStrength), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_StereoPhaseWidth)), 2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_StereoBoost_Strength)), 2.5f);
    EXPECT_EQ(f.value(PARAM_StereoImage_Enabled), 1);
    EXPECT_EQ(f.value(PARAM_AllStereo_Enabled), 0);
}

} // namespace
