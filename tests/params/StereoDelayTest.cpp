// Group 6's stereo delay and fake stereo pages and the group's end: their
// place in the tree, the phase flip offered only while a delay is set, the
// order the dependents pass keeps among the delay's limits and band edges,
// the fake stereo quality warning and the last goniometer's header, and the
// settings the passes hand to the stereo delay's and channel delay's records
// and take back.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/SettingsIo.h"
#include "params/ViewSlots.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/ParamCursor.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/StereoLevels.h"
#include "params/sync/VisibilityPass.h"
#include "support/AllocationCounter.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using group6::Fixture;
using group6::rulePasses;
using group6::sectionOf;
using group6::slurp;

int groupStart(const ParSet& set, int group) {
    int first = 0;
    for (int g = 0; g < group; ++g)
        first += set.groupLengths[g];
    return first;
}

// Group 6 holds its 928 elements: the stereo pages, the stereo delay, the
// reverb and fake stereo in that order up to the processed output's
// goniometer, which every walk of the group ends on; group 7 starts right
// after it. The page identifiers other code looks up resolve.
TEST(StereoDelay, TheGroupEndsWithTheDelayReverbAndFakeStereoPages) {
    Fixture f;
    const ParSet& set = *f.set;
    EXPECT_EQ(set.groupLengths[5], 928);
    EXPECT_EQ(phase_pages::stretch().size(), 928u);
    const int first = groupStart(set, 5);
    std::vector<int> expected = group6::stereoPagesRowLists();
    for (int id : group6::stereoDelayRowLists())
        expected.push_back(id);
    const std::vector<int> reverb = group6::stereoReverbRowLists();
    expected.insert(expected.end(), reverb.begin(), reverb.end());
    for (int id : group6::fakeStereoRowLists())
        expected.push_back(id);
    ASSERT_EQ(expected.size(), 928u - 741u);
    std::vector<int> ids;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ids.push_back(set.ordered()[static_cast<std::size_t>(first + 741) + i]->id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(set.orderOf(OUTPUT_GONIO2_2), groupStart(set, 6) - 1);
    for (const char* identifier : {"ID_SUBLEVEL_STEREO_BOOST", "ID_SUBLEVEL_STEREO_IMAGE",
                                   "ID_SUBLEVEL_STEREO_DELAY", "ID_SUBLEVEL_STEREO_REVERB"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + set.groupLengths[5]) << identifier;
    }
    // Every element of the stereo pages has its operating level.
    for (int id : expected)
        EXPECT_GE(stereo_levels::levelOf(id), 0) << id;
}

// Each of the group's five walks advances over its 928 elements and leaves
// the cursor on group 7's first, allocating nothing once its tables are
// built (the availability walk runs every frame).
TEST(StereoDelay, EveryWalkOfTheGroupEndsOnGroup7WithoutAllocating) {
    using Walk = std::function<void(Fixture&, ParamCursor&)>;
    const std::pair<const char*, Walk> walks[] = {
        {"to settings",
         [](Fixture& f, ParamCursor& c) { paramsToModelPhaseAgcStereo(*f.set, *f.common, c); }},
        {"from settings",
         [](Fixture& f, ParamCursor& c) { modelToParamsPhaseAgcStereo(*f.set, *f.common, c); }},
        {"visibility",
         [](Fixture& f, ParamCursor& c) { applyLevelVisibilityPhaseAgcStereo(*f.set, c); }},
        {"availability",
         [](Fixture& f, ParamCursor& c) {
             updateAvailabilityPhaseAgcStereo(*f.set, *f.common, c);
         }},
        {"dependents",
         [](Fixture& f, ParamCursor& c) { updateDependentsPhaseAgcStereo(*f.set, *f.common, c); }},
    };
    Fixture f;
    const std::size_t start = static_cast<std::size_t>(groupStart(*f.set, 5));
    auto cursorAt = [&] {
        ParamCursor cursor(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
        cursor.skip(start);
        return cursor;
    };
    for (const auto& [name, walk] : walks) {
        ParamCursor warm = cursorAt();
        walk(f, warm);
        EXPECT_EQ(warm.position(), start + 928) << name;
        f.put(PARAM_StereoDelay_highpass_start, 300); // an edit to correct
        f.put(PARAM_REVERB_EQ_PEQ_Gain_3, 2);         // and one to watch
        std::size_t end = 0;
        EXPECT_EQ(testsupport::allocationsIn([&] {
                      ParamCursor cursor = cursorAt();
                      walk(f, cursor);
                      end = cursor.position();
                  }),
                  0u)
            << name;
        EXPECT_EQ(end, start + 928) << name;
        f.put(PARAM_StereoDelay_highpass_start, 40);
    }
}

// The group's table of steps is made with the set: on a fresh set the very
// first walk of each pass, over the group's 928 elements, allocates nothing
// either (and stops on group 7's first element).
TEST(StereoDelay, AFreshSetsFirstWalkOfTheGroupAllocatesNothing) {
    using Walk = void (*)(ParSet&, Common&, ParamCursor&);
    const std::pair<const char*, Walk> walks[] = {
        {"to settings", paramsToModelPhaseAgcStereo},
        {"from settings", modelToParamsPhaseAgcStereo},
        {"availability", updateAvailabilityPhaseAgcStereo},
        {"dependents", updateDependentsPhaseAgcStereo},
        {"visibility", [](ParSet& set, Common&, ParamCursor& c) {
             applyLevelVisibilityPhaseAgcStereo(set, c);
         }},
    };
    for (const auto& [name, walk] : walks) {
        Fixture f;
        const std::size_t start = static_cast<std::size_t>(groupStart(*f.set, 5));
        ParamCursor cursor(f.set->ordered(), f.set->ordered().size());
        cursor.skip(start);
        EXPECT_EQ(testsupport::allocationsIn([&] { walk(*f.set, *f.common, cursor); }), 0u) << name;
        EXPECT_EQ(cursor.position(), start + 928) << name;
    }
}

// A fresh instance's records hold what the builder gave the group: the
// settings-to-parameters walk changes no value of its 928 elements (a
// binding that read another field, or a field the instance starts apart
// from its page, would).
TEST(StereoDelay, AFreshInstancesRecordsGiveTheGroupBackUnchanged) {
    Fixture f;
    const int first = groupStart(*f.set, 5);
    std::vector<double> before;
    for (int i = first; i < first + 928; ++i)
        before.push_back(paramNumberOr(f.set->ordered()[static_cast<std::size_t>(i)], -12345.0));
    modelToParams(*f.set, *f.common);
    for (int i = first; i < first + 928; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        EXPECT_EQ(paramNumberOr(p, -12345.0), before[static_cast<std::size_t>(i - first)])
            << paramIdentifier(p->id);
    }
}

// The visibility walk gives the stereo pages their levels: a level-4 setting
// shows only from level 4, a level-100 element never.
TEST(StereoDelay, TheVisibilityWalkGivesThePagesTheirLevels) {
    struct Case {
        int id, level;
    };
    const Case cases[] = {{ID_SUBLEVEL_STEREO, 1},
                          {PARAM_StereoLimitAzimuth, 2},
                          {ID_SUBLEVEL_STEREO_IMAGE, 3},
                          {PARAM_StereoDelay_lookahead, 4},
                          {PARAM_StereoReverb_wall_smoothness_errors, 3},
                          {PARAM_REVERB_EQ_PEQ_Q_3, 2},
                          {PARAM_ChannelDelayLeftDelay, 4},
                          {OUTPUT_GONIO2_2, 100}};
    Fixture f;
    applyLevelVisibilityPass(*f.set);
    for (const Case& c : cases)
        EXPECT_EQ(f.set->requiredLevels[static_cast<std::size_t>(f.set->orderOf(c.id))], c.level)
            << c.id;
}

// The phase flip is offered only while a delay is set ("off" at 0 ms), by
// the builder and every pass; its value is still copied.
TEST(StereoDelay, ThePhaseFlipShowsOnlyWhileADelayIsSet) {
    for (double delay : {0.0, 0.05, 10.0}) {
        Fixture built([&](ProcessingSettings& s) { s.stereoDelay.delayMs = float(delay); });
        EXPECT_EQ(built.visible(PARAM_StereoDelay_flip_phase), delay > 0) << delay;
        for (const auto& [name, pass] : rulePasses()) {
            Fixture f;
            f.put(PARAM_StereoDelay_Delay, delay);
            f.put(PARAM_StereoDelay_flip_phase, 0);
            pass(f);
            EXPECT_EQ(f.visible(PARAM_StereoDelay_flip_phase), delay > 0) << name << delay;
        }
    }
    Fixture f;
    f.put(PARAM_StereoDelay_Delay, 0);
    f.put(PARAM_StereoDelay_flip_phase, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.staged().stereoDelay.flipPhase, 0);
    EXPECT_EQ(f.text(PARAM_StereoDelay_Delay).find("off") != std::string::npos, true)
        << f.text(PARAM_StereoDelay_Delay);
}

// After an edit the dependents pass keeps the threshold at or below two
// thirds of the stop-above width, the stop-above width above one and a half
// the threshold, and each band's start at or below its end; a pair out of
// order that nobody touched stays; the correction is no edit next pass.
TEST(StereoDelay, TheDependentsPassKeepsTheLimitsAndBandsInOrderAfterAnEdit) {
    struct Case {
        const char* what;
        float threshold, stopAbove; ///< before the edit, in order
        int edited;
        double editedValue;
        double expected;
    };
    const Case cases[] = {
        {"threshold above 2/3 of stop-above", 0.33f, 0.75f, PARAM_StereoDelay_Maximum, 0.7, 0.5},
        {"threshold below it", 0.33f, 0.75f, PARAM_StereoDelay_Maximum, 0.4, 0.4},
        {"threshold at it", 0.33f, 0.75f, PARAM_StereoDelay_Maximum, 0.5, 0.5},
        {"stop-above below 1.5 x threshold", 0.5f, 0.9f, PARAM_StereoDelay_Maximum_Zero, 0.6, 0.75},
        {"stop-above above it", 0.5f, 0.9f, PARAM_StereoDelay_Maximum_Zero, 0.8, 0.8},
        {"highpass start past its end (200)", 0.33f, 0.66f, PARAM_StereoDelay_highpass_start, 500,
         200},
        {"highpass end below its start (40)", 0.33f, 0.66f, PARAM_StereoDelay_highpass_end, 30, 40},
        {"lowpass start past its end (20000)", 0.33f, 0.66f, PARAM_StereoDelay_lowpass_start, 22000,
         20000},
        {"lowpass end below its start (10000)", 0.33f, 0.66f, PARAM_StereoDelay_lowpass_end, 8000,
         10000},
    };
    for (const Case& c : cases) {
        Fixture f([&](ProcessingSettings& s) {
            s.stereoDelay.threshold = c.threshold;
            s.stereoDelay.stopAbove = c.stopAbove;
        });
        updateDependents(*f.set, *f.common); // takes the construction's marks
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_StereoDelay_Maximum)), c.threshold)
            << c.what;
        f.put(c.edited, c.editedValue);
        updateDependents(*f.set, *f.common);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(c.edited)), static_cast<float>(c.expected))
            << c.what;
        EXPECT_FALSE(f.param(c.edited)->valueChanged[kChangeMarkView]) << c.what;
    }
    // Out of order without an edit: nothing is corrected.
    Fixture f;
    updateDependents(*f.set, *f.common);
    f.put(PARAM_StereoDelay_highpass_start, 500);
    f.param(PARAM_StereoDelay_highpass_start)->takeChanged(kChangeMarkView);
    f.put(PARAM_StereoDelay_Maximum, 1);
    f.param(PARAM_StereoDelay_Maximum)->takeChanged(kChangeMarkView);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_StereoDelay_highpass_start), 500);
    EXPECT_EQ(f.value(PARAM_StereoDelay_Maximum), 1);
}

// The fake stereo warning shows while fake stereo is on and the quality is
// above 100 % (a quality that is not a number counts as not above), in the
// builder and every pass; the processed output's goniometer header while
// any stereo block (boost, image, delay, reverb) is on and available.
TEST(StereoDelay, TheQualityWarningAndTheLastGoniometerHeader) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool fake;
        double quality;
        bool warning;
    };
    const Case cases[] = {
        {true, 1.0, false}, {true, 1.5, true}, {false, 2.0, false}, {true, nan, false}};
    for (const Case& c : cases) {
        for (const auto& [name, pass] : rulePasses()) {
            Fixture f;
            f.put(PARAM_stereo_channeldelay_on, c.fake);
            f.put(PARAM_QualityLatency_Quality2, c.quality);
            pass(f);
            EXPECT_EQ(f.visible(ID_NEEDS_NON_HQ_MODE), c.warning) << name << c.quality << c.fake;
            EXPECT_EQ(f.shown(ID_NEEDS_NON_HQ_MODE), c.warning) << name << c.quality << c.fake;
        }
    }
    EXPECT_FALSE(Fixture().visible(ID_NEEDS_NON_HQ_MODE));

    for (const auto& [name, pass] : rulePasses()) {
        Fixture quiet;
        for (int id : {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled,
                       PARAM_StereoDelay_Enabled, PARAM_stereo_reverb_on})
            quiet.put(id, 0);
        pass(quiet);
        EXPECT_FALSE(quiet.visible(ID_OPEN_GONIO2_2)) << name;
        for (int id : {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled,
                       PARAM_StereoDelay_Enabled, PARAM_stereo_reverb_on}) {
            Fixture f;
            for (int other : {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled,
                              PARAM_StereoDelay_Enabled, PARAM_stereo_reverb_on})
                f.put(other, other == id ? 1 : 0);
            pass(f);
            EXPECT_TRUE(f.visible(ID_OPEN_GONIO2_2)) << name << id;
        }
    }
}

// The two pages reach the stereo delay's and channel delay's records (the
// left-channel delay set in milliseconds and kept in seconds, the solo
// switch in the hear record) and come back from them; the solo switch never
// reaches a file, the delay's and fake stereo's values go under their own
// sections.
TEST(StereoDelay, TheSettingsReachTheRecordsAndTheFile) {
    Fixture f;
    f.put(PARAM_StereoDelay_Enabled, 1);
    f.put(PARAM_StereoDelay_hear, 1);
    f.put(PARAM_StereoDelay_Delay, 5);
    f.put(PARAM_StereoDelay_Level, 2);
    f.put(PARAM_StereoDelay_highpass_end, 300);
    f.put(PARAM_StereoDelay_ZODAVIVUV_release_speed, 0.0001);
    f.put(PARAM_StereoDelay_peak_detection_contrast_lminr, 3);
    f.put(PARAM_StereoDelay_lookahead, 3);
    f.put(PARAM_stereo_channeldelay_on, 1);
    f.put(PARAM_ChannelDelayLeftDelay, 0.05);
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = f.staged();
    EXPECT_EQ(s.stereoDelay.enabled, 1);
    EXPECT_EQ(s.hear.flags[11], 1);
    EXPECT_FLOAT_EQ(s.stereoDelay.delayMs, 5);
    EXPECT_FLOAT_EQ(s.stereoDelay.level, 2);
    EXPECT_FLOAT_EQ(s.stereoDelay.highpassEnd, 300);
    EXPECT_FLOAT_EQ(s.stereoDelay.contrastRelease, 0.0001f);
    EXPECT_FLOAT_EQ(s.stereoDelay.contrastSide, 3);
    EXPECT_FLOAT_EQ(s.stereoDelay.lookaheadMs, 3);
    EXPECT_EQ(s.channelDelay.enabled, 1);
    EXPECT_FLOAT_EQ(s.channelDelay.leftDelay, 0.00005f);
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    EXPECT_FLOAT_EQ(f.common->chainSettings->stereoDelay.delayMs, 5);

    f.put(PARAM_StereoDelay_Delay, 1);
    f.put(PARAM_ChannelDelayLeftDelay, 0);
    modelToParams(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_StereoDelay_Delay)), 5);
    EXPECT_NEAR(f.value(PARAM_ChannelDelayLeftDelay), 0.05, 1e-6);

    const std::string saved = f.home.file("delay.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    const std::string delay = sectionOf(text, "Stereo Delay");
    EXPECT_NE(delay.find("\nDelay=5\n"), std::string::npos) << delay;
    EXPECT_NE(delay.find("\nSecundary measurement speedup="), std::string::npos) << delay;
    EXPECT_EQ(delay.find("\nHear="), std::string::npos) << delay;
    EXPECT_NE(sectionOf(text, "Channel Delay").find("\nFake Stereo Enabled=1\n"), std::string::npos)
        << sectionOf(text, "Channel Delay");

    const std::string file = f.home.file("hear.qks");
    {
        std::ofstream out(file);
        out << "[Stereo Delay]\nHear=1\nLevel=9\nBoost=1.5\n";
    }
    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(again.value(PARAM_StereoDelay_hear), 0);
    EXPECT_EQ(again.value(PARAM_StereoDelay_Level), 1.5);
}

} // namespace
