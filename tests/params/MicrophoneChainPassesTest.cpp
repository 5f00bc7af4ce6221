// The microphone chain's pages in the five synchronisation passes: every pass
// gives the band pages, the dehummer and the threshold pairs the same
// states, a training press acts in whichever pass sees it first, and the
// settings reach the processing and come back unchanged.

#include "dsp/Compressor2.h"
#include "dsp/Multiband3.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/settings/PublishedVersions.h"
#include "params/MeterParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/StatusServices.h"
#include "params/ViewSlots.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test builds a new Fixture, and the tests that loop over passes build one inside the loop
// body, so no marks, stored values or published records carry over from one pass to the next.
struct Fixture : paramtest::InstanceSet {
    // A false return from setParamNumber is accepted when the element already reads v, so putting
    // the current value is no failure. The comparison is exact, so v must be a number the element
    // can hold unrounded. The ASSERT returns from this helper only: after a failure the test body
    // still runs on.
    void put(int id, double v) { ASSERT_TRUE(setParamNumber(param(id), v) || value(id) == v) << id; }
    bool visible(int id) { return param(id)->visible; }
    bool available(int id) { return param(id)->available; }
    // The id must name a PFloat. For another element type the cast gives null, and the read
    // through it is undefined.
    float factor(int id) { return dynamic_cast<PFloat*>(param(id))->unitFactor; }
    // Returns the state itself and no copy, so what a test stores here is what the next pass
    // reads. The reference must not outlive the fixture.
    PnrSharedState& dehummer() { return common->chainSettings->micPnr; }
    /// Input 2 feeds the microphone chain.
    void chainOn() {
        put(PARAM_INPUT2_Enabled, 1);
        put(PARAM_INPUT2_Mode, 0);
        put(PARAM_INPUT2_MODE_RIVU, 1);
    }
    /// Takes every element's change mark.
    void takeMarks() {
        // The results are dropped on purpose. Taking a mark clears it, so a later
        // takeChanged(kChangeMarkView) that returns true reports something written after this
        // point.
        for (Param* p : set->ordered())
            p->takeChanged(kChangeMarkView);
    }
};

// The name is more than trace text. prepare() and several tests compare it with "from settings" or
// "availability" to choose extra steps and checks, so renaming a table entry without those
// comparisons silently drops them.
struct Pass {
    const char* name;
    // The common signature hides that the passes take different arguments: four need the parameter
    // set and the common state, the visibility pass only the set.
    std::function<void(Fixture&)> run;
};

// The tests loop over this table, so an added pass is held to the same expectations at once. The
// order has no effect on results, because every entry runs on its own Fixture.
const Pass kPasses[] = {
    {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
    {"from settings", [](Fixture& f) { modelToParams(*f.set, *f.common); }},
    {"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }},
    {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }},
    {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
};

/// Before the pass from the settings, the settings take the parameters'
/// values (it shows what they hold).
void prepare(Fixture& f, const Pass& pass) {
    // Call this after the test has put its values and before it scrambles flags or sets live
    // state. modelToParams would otherwise write the older settings back over the values just put,
    // and paramsToModel, being a pass itself, would repair scrambled flags too early. For the
    // other four passes this does nothing.
    if (std::string(pass.name) == "from settings")
        paramsToModel(*f.set, *f.common);
}

/// Turns every listed element's visible flag the other way, so the pass
/// under test must set each one.
void scramble(Fixture& f, std::initializer_list<int> bases, int count) {
    // Band elements have consecutive ids, so base + b is band b. A null element is skipped. The
    // ranges of one test must not overlap, since a second flip would restore the flag and the
    // check could then succeed without the pass having written anything.
    for (int base : bases)
        for (int b = 0; b < count; ++b)
            if (Param* p = f.param(base + b))
                p->visible = !p->visible;
}

// The ids below are those of band 0, and band b is reached by adding b, for b from 0 to 8.
constexpr int kDownspeed = PARAM_MULTIBAND3_MIC_downspeed_band0;
constexpr int kOverviewMeter = ID_MULTIBAND3_MIC_OutBar_band0;
// Only eight of these are used, b from 0 to 7: the ninth band has no band to its right.
constexpr int kSlopeRight = PARAM_MULTIBAND3_MIC_steepness_right_band0;
// The gate speeds depend on the gate thresholds as well as on the band count, unlike the other
// band elements here.
constexpr int kGateSpeed = PARAM_MULTIBAND3_MIC_gate_speed_band0;
// A threshold of 0 is the gate's "off" end. The tests put 1000 to switch a gate on.
constexpr int kGateHard = PARAM_MULTIBAND3_MIC_gate_threshold_hard_band0;

} // namespace

// Band count N: bands at or above N are hidden (and unavailable), a right
// slope needs a band to its right, the graph two bands, the gate speeds a
// band in use with its gate on; above 9 counts as 9. Every pass agrees.
TEST(MicrophoneChainPasses, TheBandCountGivesEveryPassTheSameStates) {
    for (const Pass& pass : kPasses) {
        // The counts sit on the edges of the rules: 0 and 1 have no graph, 2 is the first with a
        // graph and a right slope, 4 is the first that offers the link between bands 2 and 3, 9 is
        // full and 12 lies above the limit.
        for (const int n : {0, 1, 2, 4, 9, 12}) {
            SCOPED_TRACE(std::string(pass.name) + ", N = " + std::to_string(n));
            Fixture f;
            f.chainOn();
            f.put(PARAM_MULTIBAND3_MIC_on, 1);
            f.put(kGateHard, 1000); // band 0's gate is on
            // Counts the list does not offer reach the element as stored values.
            dynamic_cast<PEnum*>(f.param(PARAM_MULTIBAND3_MIC_Bands))->value = n;
            // The odd count must already be stored here, so that for the pass from the settings it
            // travels into the settings and back.
            prepare(f, pass);
            // This comes after prepare() because prepare() may itself run a pass that writes these
            // same flags.
            scramble(f, {kDownspeed, kOverviewMeter, kGateSpeed}, 9);
            // Eight elements, not nine: base + 8 would be past the last right slope and would flip
            // an unrelated element's flag.
            scramble(f, {kSlopeRight}, 8);
            scramble(f, {ID_MULTIBAND3_MIC_GRAPH}, 1);
            pass.run(f);
            // Worked through: N = 12 gives 9 and shows everything. N = 4 shows bands 0 to 3, right
            // slopes 0 to 2 and the graph. N = 0 hides them all.
            const int used = std::min(n, 9);
            for (int b = 0; b < 9; ++b) {
                EXPECT_EQ(f.visible(kDownspeed + b), b < used) << b;
                EXPECT_EQ(f.visible(kOverviewMeter + b), b < used) << b;
                // Only band 0's gate was switched on above, yet the speeds of all bands in use are
                // expected to show. One working gate within the band count is enough for the whole
                // row, and with N = 0 band 0 itself no longer counts.
                EXPECT_EQ(f.visible(kGateSpeed + b), b < used) << b;
                if (b < 8) {
                    // With used = 0 the right side is -1, so no slope shows. With used = 2 only
                    // slope 0 does, the one between bands 0 and 1.
                    EXPECT_EQ(f.visible(kSlopeRight + b), b < used - 1) << b;
                }
            }
            EXPECT_EQ(f.visible(ID_MULTIBAND3_MIC_GRAPH), used > 1);
            // The available flags are compared after the availability pass alone, while the
            // visible flags above are expected from each of the five.
            if (std::string(pass.name) == "availability") {
                for (int b = 0; b < 9; ++b)
                    EXPECT_EQ(f.available(kDownspeed + b), b < used) << b;
                EXPECT_EQ(f.available(PARAM_MULTIBAND3_MIC_link_1_0), used > 1);
                // This link needs four bands where the one before it needs two. With N = 2 the
                // first is available and this one is not.
                EXPECT_EQ(f.available(PARAM_MULTIBAND3_MIC_link_2_1), used > 3);
            }
        }
    }
}

// With every band gate off, no gate speed shows, whatever the band count.
TEST(MicrophoneChainPasses, GateSpeedsHideWhileNoBandGateWorks) {
    for (const Pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Fixture f;
        // Every gate at its "off" end, but one in a band that is not in use,
        // which counts for nothing.
        f.put(PARAM_MULTIBAND3_MIC_Bands, 4);
        // Both thresholds of all nine bands are cleared, so the result does not rest on the start
        // values of the soft ones.
        for (int b = 0; b < 9; ++b) {
            f.put(kGateHard + b, 0);
            f.put(PARAM_MULTIBAND3_MIC_gate_threshold_soft_band0 + b, 0);
        }
        // Must follow the loop, which would clear it again. Index 6 is outside the four bands in
        // use (0 to 3), so this gate is on but must not bring the gate speeds back.
        f.put(kGateHard + 6, 1000);
        prepare(f, pass);
        // Flipping the flags first means that a pass which merely leaves the gate speeds alone
        // cannot pass by luck.
        scramble(f, {kGateSpeed}, 9);
        pass.run(f);
        for (int b = 0; b < 9; ++b)
            EXPECT_FALSE(f.visible(kGateSpeed + b)) << b;
    }
}

// The band count's layout lock never holds more than nine bands: the
// settings pass and the per-frame mirror agree.
TEST(MicrophoneChainPasses, TheLayoutLockHoldsAtMostNineBands) {
    Fixture f;
    // 12 goes into the lock itself here. Further down the lock gets its excess from the band count
    // instead, so both ways past nine are covered.
    f.put(LOCK_MULTIBAND3_MIC_BANDS, 12);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(LOCK_MULTIBAND3_MIC_BANDS), 9);
    // The lock must also come out of the pass as an element that is not saved.
    EXPECT_FALSE(f.param(LOCK_MULTIBAND3_MIC_BANDS)->isSaved());
    dynamic_cast<PEnum*>(f.param(PARAM_MULTIBAND3_MIC_Bands))->value = 12;
    // The lock is moved away from 9 first, so the 9 expected below has to come from
    // updateLayoutLocks reading the band count of 12 and capping it.
    f.put(LOCK_MULTIBAND3_MIC_BANDS, 3);
    updateLayoutLocks(*f.set);
    EXPECT_EQ(f.value(LOCK_MULTIBAND3_MIC_BANDS), 9);
    // A count within the range goes through unchanged, so the cap alters only what lies above
    // nine.
    EXPECT_EQ(mic::bandsLockValue(6), 6);
}

// The dehummer's state after every pass: its status line, which training
// switch is offered, the spectra and the settings that need a usable filter.
TEST(MicrophoneChainPasses, TheDehummerStateShowsAlikeInEveryPass) {
    // The four flags are inputs and the last two members are expectations. Here "usable" decides
    // which training switch is offered: the plain one when false, the "add" one when true. It does
    // not mean the dehummer is on, as the "off" row shows.
    struct Case {
        const char* name;
        bool on, ready, fits, training;
        const char* status;
        bool usable;
    };
    // The rows pin the order of precedence. "Off" wins even with a ready, fitting filter, and
    // "training" wins over the same filter. A filter that is ready but does not fit gives the same
    // text as having none.
    const Case cases[] = {
        {"off", false, true, true, false, "Off.", true},
        {"training", true, true, true, true, "Training...", false},
        {"other format", true, true, false, false,
         "No filter data, please train based on silence with ONLY the disturbing tones present.",
         false},
        {"usable", true, true, true, false, "Filtering based on previous training.", true},
        {"untrained", true, false, false, false,
         "No filter data, please train based on silence with ONLY the disturbing tones present.",
         false},
    };
    for (const Pass& pass : kPasses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pass.name) + ", " + c.name);
            Fixture f;
            f.chainOn();
            f.put(PARAM_pnr_on_MIC, c.on ? 1 : 0);
            // Both switches are set to the value the training flag will get below, so switches and
            // flag agree when the pass starts and there is nothing for it to act on.
            f.put(PARAM_analysis_collect_data_MIC, c.training ? 1 : 0);
            f.put(PARAM_analysis_collect_data_add_MIC, c.training ? 1 : 0);
            prepare(f, pass);
            // The puts above left change marks, and a marked training switch is read as a press
            // that starts or stops training. Taking the marks lets the pass see a settled state,
            // which the training check below relies on.
            f.takeMarks();
            PnrSharedState& d = f.dehummer();
            // The live state is set after prepare(), so the pass that prepare() may run cannot
            // change it before the pass under test reads it.
            d.ready.store(c.ready ? 1 : 0);
            // Slot 0's valid flag is what separates a filter for the current format from one made
            // for another: with ready at 1 and this at 0 the status asks for new training.
            d.slots[0].valid.store(c.fits ? 1 : 0);
            d.training.store(c.training ? 1 : 0);
            pass.run(f);
            EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status_MIC)), c.status);
            EXPECT_EQ(f.visible(PARAM_analysis_collect_data_MIC), !c.usable);
            // The listed flag has to move together with the visible flag for the plain training
            // switch.
            EXPECT_EQ(f.param(PARAM_analysis_collect_data_MIC)->listed, !c.usable);
            EXPECT_EQ(f.visible(PARAM_analysis_collect_data_add_MIC), c.usable);
            // The spectra button follows the on switch alone, so it shows while training and
            // without a usable filter too.
            EXPECT_EQ(f.visible(ID_OPEN_DEHUMMER_SPECTRA_MIC), c.on);
            EXPECT_FALSE(f.param(PARAM_analysis_collect_data_MIC)->isSaved());
            // No pass started or ended a training on its own.
            EXPECT_EQ(d.training.load() != 0, c.training);
            if (std::string(pass.name) == "availability") {
                // Both conditions are needed: in the "off" row the filter counts as usable, yet
                // this setting is unavailable because the dehummer is off.
                EXPECT_EQ(f.available(PARAM_pnr_min_multiplier_MIC), c.on && c.usable);
                EXPECT_EQ(f.available(INPUT_DEHUMMER_INPUT_MIC), c.on && c.usable);
                // Reset looks at ready alone. It is available in the "off" and "other format" rows
                // and unavailable only in the "untrained" row.
                EXPECT_EQ(f.available(PARAM_PNR_RESET_MIC), c.ready);
            }
        }
    }
}

// A press of either training switch starts training in whichever pass takes
// it first; both switches then show the flag, and a second run writes
// nothing. With both pressed, the second switch's value wins.
TEST(MicrophoneChainPasses, ATrainingPressActsInWhicheverPassSeesItFirst) {
    for (const Pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Fixture f;
        f.chainOn();
        f.put(PARAM_pnr_on_MIC, 1);
        // Done before the press, since for the pass from the settings this runs paramsToModel,
        // which would take the press itself.
        prepare(f, pass);
        f.takeMarks();
        // The marks have just been cleared, so this is the one training change the pass finds: a
        // single press of the first switch.
        f.put(PARAM_analysis_collect_data_MIC, 1);
        pass.run(f);
        EXPECT_EQ(f.dehummer().training.load(), 1);
        EXPECT_EQ(f.value(PARAM_analysis_collect_data_MIC), 1);
        EXPECT_EQ(f.value(PARAM_analysis_collect_data_add_MIC), 1);
        // Three runs are needed. The first acts on the press and writes both switches, the second
        // takes the mark left by that write, and the third must find nothing to do.
        pass.run(f); // takes the mark the switch's own update left
        f.takeMarks();
        pass.run(f);
        EXPECT_EQ(f.dehummer().training.load(), 1);
        // A mark found here would mean that the settled state is still being written on each run,
        // and that a pass could take its own update for another press.
        EXPECT_FALSE(f.param(PARAM_analysis_collect_data_MIC)->takeChanged(kChangeMarkView));
        EXPECT_FALSE(f.param(PARAM_analysis_collect_data_add_MIC)->takeChanged(kChangeMarkView));
        EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status_MIC)), "Training...");

        // Both pressed in one pass: the second one (now off) wins.
        f.put(PARAM_analysis_collect_data_MIC, 0);
        // The switch already stood at 1 from the first half, so it goes through 0 to make this 1 a
        // change again.
        f.put(PARAM_analysis_collect_data_MIC, 1);
        // This switch goes from 1 to 0, so the pass finds two presses that disagree: start from
        // the first, stop from the second. The expected flag of 0 shows that the second is applied
        // last, and both switches then follow the flag.
        f.put(PARAM_analysis_collect_data_add_MIC, 0);
        pass.run(f);
        EXPECT_EQ(f.dehummer().training.load(), 0);
        EXPECT_EQ(f.value(PARAM_analysis_collect_data_MIC), 0);
        EXPECT_EQ(f.value(PARAM_analysis_collect_data_add_MIC), 0);
    }
}

// The thirteen threshold pairs: the upper setting is raised to its partner
// in every pass; display factors follow the speeds they are shown against.
TEST(MicrophoneChainPasses, PairsStayOrderedAndFactorsFollowTheirSpeeds) {
    // Mind the crossing: "lower" is given the value high and "upper" the value low, so each pair
    // starts out of order. After the pass the upper setting must equal high.
    struct Pair {
        int upper, lower;
        double low, high;
    };
    std::vector<Pair> pairs = {
        {PARAM_AGC2_sudden_jump_full_detection_threshold_MIC,
         PARAM_AGC2_sudden_jump_minimum_detection_threshold_MIC, 6, 12},
        {PARAM_AGC2_gate_MIC, PARAM_AGC2_gate_threshold_hard_MIC, 500, 1000},
        {PARAM_MULTIBAND3_MIC_gate, PARAM_MULTIBAND3_MIC_gate_threshold_hard, 500, 1000},
        {PARAM_Singleband2_gate_MIC, PARAM_Singleband3_gate_threshold_hard_MIC, 500, 1000},
    };
    // The values differ by band so that a mix-up between bands shows: band 3 starts with 503 over
    // 1003 and must end at 1003, not at a neighbour's 1002 or 1004.
    for (int b = 0; b < 9; ++b)
        pairs.push_back({PARAM_MULTIBAND3_MIC_gate_threshold_soft_band0 + b, kGateHard + b,
                         500.0 + b, 1000.0 + b});
    // Four single pairs and nine band pairs. The count guards against a pair being dropped from
    // the table unnoticed.
    ASSERT_EQ(pairs.size(), 13u);
    for (const Pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Fixture f;
        for (const Pair& p : pairs) {
            f.put(p.lower, p.high);
            f.put(p.upper, p.low);
        }
        // A speed of zero is the edge case: the factor that depends on it must still come out
        // finite, at 2500000.
        f.put(PARAM_AGC2_downspeed_MIC, 0);
        f.put(PARAM_MULTIBAND3_MIC_AttackMultiplier, 0.1);
        f.put(PARAM_MULTIBAND3_MIC_ReleaseMultiplier, 1);
        // The multipliers combine: attack 0.1 with total 0.1 gives 0.01, release 1 with total 0.1
        // gives 0.1. The wideband compressor's total is set to 0.1 as well, and both upspeed
        // factors expected below are the same 4.
        f.put(PARAM_MULTIBAND3_MIC_TotalMultiplier, 0.1);
        f.put(PARAM_Singleband2_TotalMultiplier_MIC, 0.1);
        f.put(PARAM_NoiseLevel_MIC, 0.5);
        prepare(f, pass);
        // For this pass prepare() has run paramsToModel, which raises the upper parameters itself.
        // They are put back low so that the raise seen afterwards is the work of modelToParams.
        if (std::string(pass.name) == "from settings")
            for (const Pair& p : pairs) // the settings kept the low values
                f.put(p.upper, p.low);
        pass.run(f);
        for (const Pair& p : pairs)
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(p.upper)), static_cast<float>(p.high))
                << paramIdentifier(p.upper);
        EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_attackSpeedThreshold_MIC), 2500000.0f);
        EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_downspeed_band0 + 8), 0.025f);
        EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_upspeed_band0 + 3), 4.0f);
        // The expected value is computed from band 0's own speed after the pass, because the test
        // leaves that speed at its start value. The speed must not be zero here.
        EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_attackSpeedThreshold_band0),
                        static_cast<float>(3000.0 / f.value(kDownspeed)));
        EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband2_upspeed_MIC), 4.0f);
        // Offset 6 is the noise gate's seventh band. Its factor equals the overall noise level of
        // 0.5 put above.
        EXPECT_FLOAT_EQ(f.factor(PARAM_NoiseGate_Band1_MIC + 6), 0.5f);
    }
}

// The shape, density and band-mix sliders show the factors the microphone
// multiband and wideband compressor publish, band by band, in every pass.
TEST(MicrophoneChainPasses, SlidersShowTheFactorsTheBlocksPublish) {
    for (const Pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Fixture f;
        // The wideband compressor and the multiband's band engines exist once
        // a published record switches them on.
        ASSERT_TRUE(f.common->mainChain && f.common->processingSettings);
        // The block is absent until its record is switched on, so reading its display any earlier
        // would go through a null pointer.
        EXPECT_FALSE(f.common->mainChain->micSingleband);
        f.common->processingSettings->micSinglebandCommon.enabled = true;
        f.common->processingSettings->micMultiband.enabled = true;
        // The two enabled flags act only once this call has published them. The blocks it creates
        // are the ones written to below, so the display values must be set after it.
        f.common->applyInstanceSettings();
        ASSERT_TRUE(f.common->mainChain->micMultiband && f.common->mainChain->micSingleband);
        Multiband3& mb = *f.common->mainChain->micMultiband;
        // The enclosing multiband existing is not enough: its band engines are separate objects,
        // and band 4 is used through its pointer below.
        ASSERT_NE(mb.bands[4], nullptr);
        // The test plays the part of the processing and publishes factors by hand. Each value
        // differs and goes to one band only, so a wrong index or a swapped attack and release
        // shows up.
        mb.display.bandDensityFactor[2].set(0.25f);
        mb.display.bandDisplayReference[3].set(2.5f);
        mb.bands[4]->display.attackShapeCompensation.set(0.5f);
        mb.bands[4]->display.releaseShapeCompensation.set(3.0f);
        f.common->mainChain->micSingleband->display.attackShapeCompensation.set(0.125f);
        f.common->mainChain->micSingleband->display.releaseShapeCompensation.set(4.0f);
        prepare(f, pass);
        pass.run(f);
        // The rows with factor 1.0 are neighbours of the bands written above. They prove that a
        // published factor reaches its own slider only: density was set for band 2, so band 3 must
        // stay at 1.
        const struct {
            int id;
            float factor;
        } cases[] = {
            {PARAM_MULTIBAND3_MIC_DensityDrive_band0 + 2, 0.25f},
            {PARAM_MULTIBAND3_MIC_DensityDrive_band0 + 3, 1.0f},
            {PARAM_MULTIBAND3_MIC_amplification_out_band0 + 3, 2.5f},
            {PARAM_MULTIBAND3_MIC_amplification_out_band0 + 2, 1.0f},
            {PARAM_MULTIBAND3_MIC_attackResistance_band0 + 4, 0.5f},
            {PARAM_MULTIBAND3_MIC_releaseResistance_band0 + 4, 3.0f},
            {PARAM_MULTIBAND3_MIC_attackResistance_band0 + 5, 1.0f},
            {PARAM_Singleband3_attackResistance_MIC, 0.125f},
            {PARAM_Singleband3_releaseResistance_MIC, 4.0f},
        };
        for (const auto& c : cases)
            EXPECT_FLOAT_EQ(f.factor(c.id), c.factor) << paramIdentifier(c.id);
    }
}

// The noise gate's band levels and captions.
TEST(MicrophoneChainPasses, NoiseGateBandsTakeTheirThresholdsAndCaptions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The threshold is the band level times the overall level times 40.96, with a floor of 0.1.
    EXPECT_FLOAT_EQ(mic::noiseGateThreshold(1, 1), 40.96f);
    EXPECT_FLOAT_EQ(mic::noiseGateThreshold(0, 1), 0.1f);
    // NaN needs its own check because comparisons with it are false, so a limit written the wrong
    // way round would let it through into the thresholds.
    EXPECT_FLOAT_EQ(mic::noiseGateThreshold(nan, 1), 0.1f);
    // 2 x 0.5 = 1, so the result equals that of levels 1 and 1: only the product counts.
    EXPECT_FLOAT_EQ(mic::noiseGateThreshold(2, 0.5f), 40.96f);

    Fixture f;
    // 249.6 and 249.4 lie on either side of a half, so the captions "250 Hz" and "249 Hz" show
    // rounding to the nearest whole number. Cutting off the fraction would give 249 for both.
    f.common->processingSettings->micNoiseGate.bandFrequency[2] = 249.6f;
    f.common->processingSettings->micNoiseGate.bandFrequency[3] = 249.4f;
    // An overall level of 0 makes every product zero, so even the band set to 2 below ends at the
    // 0.1 floor.
    f.put(PARAM_NoiseLevel_MIC, 0);
    f.put(PARAM_NoiseGate_Band1_MIC + 4, 2);
    paramsToModel(*f.set, *f.common);
    // A reference, not a copy: the checks after the second paramsToModel read the new thresholds
    // through it.
    const ProcessingSettings& s = *f.common->processingSettings;
    // Thresholds are indexed from 1 to 7 while the sliders are counted from 0, so threshold[k]
    // belongs to slider Band1 + k - 1.
    for (int k = 1; k <= 7; ++k)
        EXPECT_FLOAT_EQ(s.micNoiseGate.threshold[k], 0.1f) << k;
    EXPECT_STREQ(dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band1_MIC + 2))->caption,
                 "250 Hz");
    EXPECT_STREQ(dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band1_MIC + 3))->caption,
                 "249 Hz");
    f.put(PARAM_NoiseLevel_MIC, 1);
    paramsToModel(*f.set, *f.common);
    // Slider offset 4 is threshold 5: 2 x 1 x 40.96 = 81.92. Threshold 1 has its slider at 1 and
    // gets 40.96.
    EXPECT_FLOAT_EQ(s.micNoiseGate.threshold[5], 2 * 40.96f);
    EXPECT_FLOAT_EQ(s.micNoiseGate.threshold[1], 40.96f);
}

// An edited crossover frequency stays between its neighbours in use; the
// last band in use is not limited from above, and an unedited one is never
// corrected.
TEST(MicrophoneChainPasses, EditedCrossoversStayInOrder) {
    Fixture f;
    f.put(PARAM_MULTIBAND3_MIC_Bands, 4);
    const int freq = PARAM_MULTIBAND3_MIC_Freq_band0;
    // The start values rise from band to band, so the first pass has nothing to correct.
    const double start[9] = {100, 400, 1600, 4000, 6000, 8000, 10000, 12000, 14000};
    for (int b = 0; b < 9; ++b)
        f.put(freq + b, start[b]);
    // Takes the edit marks of the nine puts above. Without this run each frequency would still
    // count as edited, and the next pass could correct bands the test means to leave alone.
    updateDependents(*f.set, *f.common);
    // The lower neighbour holds 400, so 300 is raised to 400. The edited band gives way, not the
    // neighbour.
    f.put(freq + 2, 300); // below band 1
    // With four bands in use, index 3 is the last. Band 4 holds 6000, but it is not in use and so
    // sets no upper limit for 7000.
    f.put(freq + 3, 7000); // the last band in use, above band 4
    f.put(freq + 6, 13000); // not in use: not limited from above either
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(freq + 2), 400);
    EXPECT_EQ(f.value(freq + 3), 7000);
    EXPECT_EQ(f.value(freq + 6), 13000);
    // Band 2 now stands at 400 after its own correction, so 5000 is brought down to 400 and not to
    // the 1600 it started with. Equal neighbours are allowed.
    f.put(freq + 1, 5000); // above band 2
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(freq + 1), 400);
    // The correction is no edit: nothing moves on the next pass.
    f.takeMarks();
    // If a corrected value still counted as an edit, this run would write again and leave marks.
    updateDependents(*f.set, *f.common);
    for (int b = 0; b < 9; ++b)
        EXPECT_FALSE(f.param(freq + b)->takeChanged(kChangeMarkView)) << b;
    // Band 0 was not edited after the start, so it keeps its value although its neighbour moved
    // twice.
    EXPECT_EQ(f.value(freq), 100);
}

// A settings file's values reach the processing through the publish step and
// survive pass C then pass D; the Hear switches stay off.
TEST(MicrophoneChainPasses, AFilesValuesReachTheProcessingAndComeBack) {
    // One row follows a value the whole way: the section and key it has in the file, the parameter
    // that loads it, and the settings field the processing reads. A row fails if any of these
    // links points to the wrong place.
    struct Value {
        const char* section;
        const char* key;
        int id;
        double value;
        std::function<double(const ProcessingSettings&)> setting;
        const char* text = nullptr; ///< as the file holds it, when not the number
    };
    // Keys are written exactly as spelled here: the AGC attack key has two percent signs, the band
    // one has a single sign. Choices are stored by name, so "Mono" must load as 3 and "Peak" as 0.
    const Value values[] = {
        {"Microphone", "Use channels", PARAM_RIVU_InputSelection, 3,
         [](const ProcessingSettings& s) { return s.micMix.mixMode; }, "Mono"},
        {"Microphone", "Mic 1 enabled", PARAM_MIC_Virtual_0_on, 1,
         [](const ProcessingSettings& s) { return s.micMix.channelEnable[0]; }},
        {"Microphone", "Mic 1 level", PARAM_MIC_Virtual_0_level, 0.5,
         [](const ProcessingSettings& s) { return s.micMix.channelGain[0]; }},
        {"Microphone", "Mic 2 balance", PARAM_MIC_Virtual_1_balance, 0.75,
         [](const ProcessingSettings& s) { return s.micMix.pan[1]; }},
        {"Microphone - Dehummer", "Sigma", PARAM_pnr_sigma_multiplier_MIC, 2.5,
         [](const ProcessingSettings& s) { return s.micPnr.sigmaMultiplier; }},
        {"Microphone - DeReverb", "Reverb 6 dB drop speed", PARAM_DeReverb_reverb_6dBfade_ms_MIC,
         450, [](const ProcessingSettings& s) { return s.micDeReverb.dropTime; }},
        {"Microphone - Noise gate", "Relative noise gate level - Band 3",
         PARAM_NoiseGate_Band3_MIC, 2,
         [](const ProcessingSettings& s) { return s.micNoiseGateLevels.band[2]; }},
        {"Microphone - AGC", "Ratio", PARAM_Dualband_Ratio_MIC, 4,
         [](const ProcessingSettings& s) { return s.micAgcCommon.ratio; }},
        {"Microphone - AGC", "Drive", PARAM_DualbandDrive_MIC, 10,
         [](const ProcessingSettings& s) { return s.micAgcCommon.levelScale; }},
        {"Microphone - Multiband compressor", "Number of bands", PARAM_MULTIBAND3_MIC_Bands, 6,
         [](const ProcessingSettings& s) { return s.micMultiband.bandCount; }},
        {"Microphone - Multiband compressor", "Attack (time to drop 86% in ms) band 2",
         PARAM_MULTIBAND3_MIC_downspeed_band1, 20,
         [](const ProcessingSettings& s) { return s.micMultiband.commonBands[1]->attackTimeScale; }},
        {"Microphone - Multiband compressor", "Center frequency band 3",
         PARAM_MULTIBAND3_MIC_Freq_band2, 1234,
         [](const ProcessingSettings& s) { return s.micMultiband.crossoverFrequencies[2]; }},
        {"Microphone - AGC", "Attack (time to drop 86%% in ms)", PARAM_AGC2_downspeed_MIC, 900,
         [](const ProcessingSettings& s) { return s.micAgcCommon.attackTimeScale; }},
        {"Microphone - AGC", "Sudden Jump Protection", PARAM_AGC2_sudden_jump_protection_on_MIC, 0,
         [](const ProcessingSettings& s) { return s.micAgc.extraBandOn; }},
        {"Microphone - AGC", "Release Gate Stop", PARAM_AGC2_gate_threshold_hard_MIC, 100,
         [](const ProcessingSettings& s) { return s.micAgc.gateThresholdSetting; }},
        {"Microphone - AGC", "Sudden Jump Protection Use Level Boost",
         PARAM_AGC2_sudden_jump_level_boost_MIC, 3,
         [](const ProcessingSettings& s) { return s.micAgc.extraThresholdDb; }},
        {"Microphone - Multiband compressor", "Release Gate Stop band 2",
         PARAM_MULTIBAND3_MIC_gate_threshold_hard_band1, 100,
         [](const ProcessingSettings& s) {
             // The file counts bands from 1 and the settings from 0, so "band 2" is index 1 here.
             return s.micMultiband.compressor2Bands[1]->gateThresholdSetting;
         }},
        {"Microphone - Multiband compressor", "Band coupling - 2 -> 1",
         PARAM_MULTIBAND3_MIC_link_1_0, 0.4,
         [](const ProcessingSettings& s) { return s.micMultiband.lowLinkAmount; }},
        {"Microphone - Multiband compressor", "Band coupling - N-1 -> N",
         PARAM_MULTIBAND3_MIC_link_Nm1_N, 0.6,
         [](const ProcessingSettings& s) { return s.micMultiband.highLinkAmount; }},
        {"Microphone - Multiband compressor", "Exponential Release band 3",
         PARAM_MULTIBAND3_MIC_nonlinearRelease_band2, 0.25,
         [](const ProcessingSettings& s) {
             // "Band 3" in the key, index 2 in the settings.
             return s.micMultiband.compressor2Bands[2]->releaseIndexMix;
         }},
        {"Microphone - Multiband compressor", "Ratio band 2", PARAM_MULTIBAND3_MIC_ratio_band0 + 1,
         3, [](const ProcessingSettings& s) { return s.micMultiband.commonBands[1]->ratio; }},
        {"Microphone - Multiband compressor", "Ratio max band 2",
         PARAM_MULTIBAND3_MIC_ratio_band0_max + 1, 5,
         [](const ProcessingSettings& s) {
             // The maximum of 5 lies above this band's ratio of 3 from the row before. That
             // relation also decides the ratioByLevel check further down.
             return s.micMultiband.compressor2Bands[1]->secondRatioValue;
         }},
        {"Microphone - Multiband compressor", "Ratio max position band 2",
         PARAM_MULTIBAND3_MIC_ratio_band0_max_at + 1, 4,
         [](const ProcessingSettings& s) { return s.micMultiband.compressor2Bands[1]->kneeDb; }},
        {"Microphone - Multiband compressor", "Limit before compress band 3",
         PARAM_MULTIBAND3_MIC_limit_before_compress_band0 + 2, 0,
         [](const ProcessingSettings& s) {
             // The start value is 1, so the 0 from the file proves that the key was read.
             return s.micMultiband.commonBands[2]->saturatingDetector;
         }},
        {"Microphone - Multiband compressor", "Lookahead (ms) band 3",
         PARAM_MULTIBAND3_MIC_lookahead_band0 + 2, 1.5,
         [](const ProcessingSettings& s) { return s.micMultiband.compressor2Bands[2]->holdMs; }},
        {"Microphone - Multiband compressor", "RMS size (ms) band 3",
         PARAM_MULTIBAND3_MIC_rms_size_band0 + 2, 20,
         [](const ProcessingSettings& s) {
             // The names cross here: the file's RMS size lands in lookaheadSetting, while the
             // file's lookahead in the row above lands in holdMs. Matching the fields by name
             // would swap the two.
             return s.micMultiband.compressor2Bands[2]->lookaheadSetting;
         }},
        {"Microphone - Singleband Compressor", "Threshold level", PARAM_Singleband2_threshold_MIC,
         16384, [](const ProcessingSettings& s) { return s.micSinglebandCommon.threshold; }},
        {"Microphone - Singleband Compressor", "Knee", PARAM_Singleband2_knee_MIC, 4,
         [](const ProcessingSettings& s) { return s.micSinglebandCommon.driveDb; }},
        {"Microphone - Singleband Compressor", "Limit level", PARAM_Singleband2_clip_MIC, 8000,
         [](const ProcessingSettings& s) { return s.micSinglebandCommon.detectorLimit; }},
        {"Microphone - Singleband Compressor", "Limit speed", PARAM_Singleband3_limit_speed_MIC,
         2.5, [](const ProcessingSettings& s) { return s.micSingleband.lookaheadMs; }},
        {"Microphone - Singleband Compressor", "Legacy limiter",
         PARAM_Singleband3_legacy_limiter_MIC, 0,
         [](const ProcessingSettings& s) { return s.micSingleband.detectorKindSetting; }, "0"},
        {"Microphone - Singleband Compressor", "Detection type",
         PARAM_Singleband2_DetectionType_MIC, 0,
         [](const ProcessingSettings& s) { return s.micSinglebandCommon.mode; }, "Peak"},
        {"Microphone - Singleband Compressor", "Exponential Release",
         PARAM_Singleband3_nonlinearRelease_MIC, 0.75,
         [](const ProcessingSettings& s) { return s.micSingleband.releaseIndexMix; }},
        {"Microphone - Singleband Compressor", "Low CPU", PARAM_Singleband3_allow_SPEEDUP_MIC, 0,
         [](const ProcessingSettings& s) { return s.micSingleband.allowReducedRate; }},
        {"Microphone - Singleband Compressor", "Limit before compress",
         PARAM_Singleband3_limit_before_compress_MIC, 0,
         [](const ProcessingSettings& s) { return s.micSinglebandCommon.saturatingDetector; }},
        {"Microphone - Singleband Compressor", "Lookahead (ms)", PARAM_Singleband3_lookahead_MIC,
         2.5, [](const ProcessingSettings& s) { return s.micSingleband.holdMs; }},
        {"Microphone - Singleband Compressor", "Ratio", PARAM_Singleband2_ratio_MIC, 4,
         [](const ProcessingSettings& s) { return s.micSinglebandCommon.ratio; }},
        {"Microphone - Singleband Compressor", "Ratio Max", PARAM_Singleband3_ratio_max_MIC, 8,
         [](const ProcessingSettings& s) { return s.micSingleband.secondRatioValue; }},
        {"Microphone - Singleband Compressor", "Ratio max position",
         PARAM_Singleband3_ratio_max_at_MIC, 6,
         [](const ProcessingSettings& s) { return s.micSingleband.kneeDb; }},
    };
    Fixture f;
    const std::string file = f.home.file("mic.qks");
    {
        // The stream lives in its own block so that it is flushed and closed before loadSettings
        // opens the file.
        std::ofstream out(file);
        std::string last;
        for (const Value& v : values) {
            // A header is written whenever the section changes from the previous row. The AGC and
            // multiband sections come up more than once in the table, so the loader has to accept
            // a section that is opened again.
            if (last != v.section)
                out << "[" << v.section << "]\n";
            last = v.section;
            out << v.key << "=";
            if (v.text != nullptr)
                out << v.text << "\n";
            else
                out << v.value << "\n";
        }
        // Asks for both Hear switches to be on. The last check of the test expects them at 0, so a
        // file cannot switch listening on.
        out << "[Microphone - Multiband compressor]\nHear=1\n[Microphone - Dehummer]\nHear=1\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    // The order matters: the file fills the parameters, this moves them into the settings being
    // edited, and applyInstanceSettings publishes those to the processing.
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    {
        // Reads the published version, not the editable record, so a publish step that drops a
        // field is caught. The inner block ends the latch's life before the passes run again.
        BlockLatch<ProcessingSettings, 4> block(*f.common->settingsVersions);
        const ProcessingSettings& live = block.begin();
        for (const Value& v : values)
            EXPECT_FLOAT_EQ(static_cast<float>(v.setting(live)), static_cast<float>(v.value))
                << v.key;
        // A maximum ratio above the ratio runs the curve by the knee law.
        EXPECT_FALSE(live.micSingleband.ratioByLevel);
        // This band has ratio 3 and maximum 5, so the knee law applies. Band 0 is not in the file
        // and keeps its start maximum of 1, so it still goes by level.
        EXPECT_FALSE(live.micMultiband.compressor2Bands[1]->ratioByLevel);
        EXPECT_TRUE(live.micMultiband.compressor2Bands[0]->ratioByLevel);
    }
    // The settings first overwrite the parameters, then the parameters overwrite the settings. A
    // value that only one direction handles, or that is scaled differently on the way back,
    // differs afterwards.
    modelToParams(*f.set, *f.common);
    paramsToModel(*f.set, *f.common);
    for (const Value& v : values) {
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
        // This time the editable record is compared, since nothing has been published after the
        // round trip.
        EXPECT_FLOAT_EQ(static_cast<float>(v.setting(*f.common->processingSettings)),
                        static_cast<float>(v.value))
            << v.key;
    }
    for (int id : {PARAM_pnr_hear_MIC, PARAM_MULTIBAND3_MIC_Hear, PARAM_Singleband2_hear_MIC})
        EXPECT_EQ(f.value(id), 0) << paramIdentifier(id);
}

// A fresh start: the compressors' limiter, speed, shape, gate, window and
// release-distance settings show the instance's start values, which their
// records hold, and pass D keeps them there (the wideband compressor's knee,
// limiter, limit speed, attack, release and detection are the instance's,
// over its record's own).
TEST(MicrophoneChainPasses, TheCompressorsStartFromTheInstancesValues) {
    using Get = std::function<double(const ProcessingSettings&)>;
    // Ties a parameter to its start value and to the settings field behind it, so both sides can
    // be checked against the same number.
    struct Start {
        int id;
        double value;
        Get setting;
    };
    // Builds a getter for a field of band b's compressor2Bands record. Both captures are by value
    // because the getter is stored and called long after the loop that made it. Fields kept in
    // commonBands or in the multiband itself need their own lambdas.
    const auto band = [](int b, auto field) {
        return Get([b, field](const ProcessingSettings& s) {
            return static_cast<double>(field(*s.micMultiband.compressor2Bands[b]));
        });
    };
    std::vector<Start> starts = {
        {PARAM_DualbandDrive_MIC, 24, [](auto& s) { return s.micAgcCommon.levelScale; }},
        {PARAM_DualbandVol1_MIC, 21344.451, [](auto& s) { return s.micAgcCommon.threshold; }},
        {PARAM_AGC2_downspeed_MIC, 1680, [](auto& s) { return s.micAgcCommon.attackTimeScale; }},
        {PARAM_AGC2_upspeed_MIC, 2625, [](auto& s) { return s.micAgcCommon.releaseTimeScale; }},
        {PARAM_AGC2_sudden_jump_protection_on_MIC, 1, [](auto& s) { return s.micAgc.extraBandOn; }},
        {PARAM_AGC2_gate_threshold_hard_MIC, 0,
         [](auto& s) { return s.micAgc.gateThresholdSetting; }},
        {PARAM_MULTIBAND3_MIC_band_coupling_only_pull_down, 0,
         [](auto& s) { return s.micMultiband.onlyPullDown; }},
        {PARAM_MULTIBAND3_MIC_link_1_0, 0, [](auto& s) { return s.micMultiband.lowLinkAmount; }},
        {PARAM_MULTIBAND3_MIC_link_Nm1_N, 0, [](auto& s) { return s.micMultiband.highLinkAmount; }},
        {PARAM_Singleband2_knee_MIC, 10, [](auto& s) { return s.micSinglebandCommon.driveDb; }},
        {PARAM_Singleband2_clip_MIC, 20000,
         [](auto& s) { return s.micSinglebandCommon.detectorLimit; }},
        {PARAM_Singleband3_limit_speed_MIC, 10, [](auto& s) { return s.micSingleband.lookaheadMs; }},
        {PARAM_Singleband3_limit_speed_right_MIC, 1,
         [](auto& s) { return s.micSingleband.applyDivisor; }},
        {PARAM_Singleband3_legacy_limiter_MIC, 1,
         [](auto& s) { return s.micSingleband.detectorKindSetting; }},
        {PARAM_Singleband2_downspeed_MIC, 12,
         [](auto& s) { return s.micSinglebandCommon.attackTimeScale; }},
        {PARAM_Singleband2_upspeed_MIC, 37.5,
         [](auto& s) { return s.micSinglebandCommon.releaseTimeScale; }},
        {PARAM_Singleband2_DetectionType_MIC, 9, [](auto& s) { return s.micSinglebandCommon.mode; }},
        {PARAM_Singleband3_attackResistance_MIC, 1, [](auto& s) { return s.micSingleband.attackWeight; }},
        {PARAM_Singleband3_releaseResistance_MIC, 1,
         [](auto& s) { return s.micSingleband.releaseWeight; }},
        {PARAM_Singleband3_nonlinearRelease_MIC, 0,
         [](auto& s) { return s.micSingleband.releaseIndexMix; }},
        {PARAM_Singleband3_gate_speed_MIC, 4,
         [](auto& s) { return s.micSingleband.gateSmoothingExponent; }},
        {PARAM_Singleband3_gate_threshold_hard_MIC, 0,
         [](auto& s) { return s.micSingleband.gateThresholdSetting; }},
        {PARAM_AGC2_max_release_speedup_MIC, 0.125,
         [](auto& s) { return s.micAgc.releaseCurveSetting; }},
        {PARAM_Dualband_Window_MIC, 0, [](auto& s) { return s.micAgcCommon.gainRangeDb; }},
        {PARAM_Singleband3_max_release_speedup_MIC, 0.125,
         [](auto& s) { return s.micSingleband.releaseCurveSetting; }},
        {PARAM_Singleband3_window_MIC, 0, [](auto& s) { return s.micSinglebandCommon.gainRangeDb; }},
        {PARAM_Singleband3_lowpass_filter_start_MIC, 200,
         [](auto& s) { return s.micSingleband.smoothingHz; }},
        {PARAM_AGC2_sudden_jump_level_boost_MIC, 1,
         [](auto& s) { return s.micAgc.extraThresholdDb; }},
        {PARAM_Singleband3_allow_SPEEDUP_MIC, 1,
         [](auto& s) { return s.micSingleband.allowReducedRate; }},
        {PARAM_Singleband3_limit_before_compress_MIC, 1,
         [](auto& s) { return s.micSinglebandCommon.saturatingDetector; }},
        {PARAM_Singleband3_lookahead_MIC, 0, [](auto& s) { return s.micSingleband.holdMs; }},
        {PARAM_Singleband3_ratio_max_MIC, 1,
         [](auto& s) { return s.micSingleband.secondRatioValue; }},
        {PARAM_Singleband3_ratio_max_at_MIC, 12, [](auto& s) { return s.micSingleband.kneeDb; }},
    };
    // The nine bands share the same start values, so the rows differ only in the id offset and the
    // band index.
    for (int b = 0; b < 9; ++b) {
        starts.push_back({PARAM_MULTIBAND3_MIC_attackResistance_band0 + b, 1,
                          band(b, [](auto& r) { return r.attackWeight; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_releaseResistance_band0 + b, 1,
                          band(b, [](auto& r) { return r.releaseWeight; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_nonlinearRelease_band0 + b, 0,
                          band(b, [](auto& r) { return r.releaseIndexMix; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_gate_speed_band0 + b, 4,
                          band(b, [](auto& r) { return r.gateSmoothingExponent; })});
        starts.push_back({kGateHard + b, 0, band(b, [](auto& r) { return r.gateThresholdSetting; })});
        // The monitor switches are an array of the multiband itself, so the band helper cannot
        // reach them.
        starts.push_back({PARAM_MULTIBAND3_MIC_monitor_band0 + b, 0,
                          [b](auto& s) { return s.micMultiband.monitor[b]; }});
        starts.push_back({PARAM_MULTIBAND3_MIC_max_release_speedup_band0 + b, 0.125,
                          band(b, [](auto& r) { return r.releaseCurveSetting; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_lowpass_filter_start_band0 + b, 200,
                          band(b, [](auto& r) { return r.smoothingHz; })});
        // The window is held in the band's commonBands record, hence the direct getter.
        starts.push_back({PARAM_MULTIBAND3_MIC_window_band0 + b, 0,
                          [b](auto& s) { return s.micMultiband.commonBands[b]->gainRangeDb; }});
        // A start maximum of 1 is why a band that a file does not mention keeps ratioByLevel on.
        starts.push_back({PARAM_MULTIBAND3_MIC_ratio_band0_max + b, 1,
                          band(b, [](auto& r) { return r.secondRatioValue; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_ratio_band0_max_at + b, 12,
                          band(b, [](auto& r) { return r.kneeDb; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_lookahead_band0 + b, 0,
                          band(b, [](auto& r) { return r.holdMs; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_rms_size_band0 + b, 0,
                          band(b, [](auto& r) { return r.lookaheadSetting; })});
        starts.push_back({PARAM_MULTIBAND3_MIC_limit_before_compress_band0 + b, 1,
                          [b](auto& s) { return s.micMultiband.commonBands[b]->saturatingDetector; }});
    }
    Fixture f;
    // Round 0 checks the values before any pass has run. paramsToModel then writes the parameters
    // into the settings, and round 1 checks that nothing moved.
    for (int round = 0; round < 2; ++round) {
        for (const Start& start : starts) {
            SCOPED_TRACE(paramIdentifier(start.id));
            EXPECT_FLOAT_EQ(static_cast<float>(f.value(start.id)), static_cast<float>(start.value));
            EXPECT_FLOAT_EQ(static_cast<float>(start.setting(*f.common->processingSettings)),
                            static_cast<float>(start.value))
                << (round == 0 ? "fresh" : "after pass D");
        }
        paramsToModel(*f.set, *f.common);
    }
}

// Band page headers keep one layout whatever the operating level; in HVD
// mode no pass has anything to walk (the builder tests cover that).
TEST(MicrophoneChainPasses, BandHeadersKeepTheirColumnsInEveryPass) {
    // Paired with the columns array by position, so the two must be kept in the same order and at
    // the same length.
    const int headers[7] = {ID_MULTIBAND3_MIC_ATTACK, ID_MULTIBAND3_MIC_RELEASE,
                            ID_MULTIBAND3_MIC_GATE,   ID_MULTIBAND3_MIC_LEVELS,
                            ID_MULTIBAND3_MIC_LIMIT,  ID_MULTIBAND3_MIC_SOUND,
                            ID_MULTIBAND3_MIC_BEHAVIOR};
    const int columns[7] = {2, 2, 4, 6, 4, 2, 6};
    for (const Pass& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Fixture f;
        f.put(PARAM_OperatingMode, 4);
        // Runs before the spans are spoiled, so that whatever it does to the layout cannot stand
        // in for the work of the pass under test.
        applyOperatingLevel(*f.set);
        // 99 is none of the expected column counts, so each pass has to write the span itself for
        // the check to hold.
        for (int id : headers)
            dynamic_cast<PHr*>(f.param(id))->span = 99;
        pass.run(f);
        for (int h = 0; h < 7; ++h) {
            auto* header = dynamic_cast<PHr*>(f.param(headers[h]));
            EXPECT_EQ(header->span, columns[h]) << paramIdentifier(headers[h]);
            // The width was not spoiled beforehand, so this only shows that the pass leaves the
            // header at 54.
            EXPECT_EQ(header->layoutWidth, 54);
        }
    }
}
