// Group 6's stereo L-R reverb page as the builder makes it: the elements in
// tree order, the room summary and the depth coordinates by reverb type and
// sizes, the equaliser's drawn curve and parametric header by its switch and
// mode, the values a fresh instance gives, and what a settings file keeps.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/SettingsIo.h"
#include "params/ViewSlots.h"
#include "params/definitions/StereoReverbDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/CurveWatch.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using group6::clearMarks;
using group6::Fixture;
using group6::rulePasses;
using group6::sectionOf;
using group6::slurp;

// The page's 65 elements in the row list's order; the identifier other code
// looks up resolves inside the group.
TEST(StereoReverb, ElementsInTreeOrderAndLookedUpIdentifier) {
    Fixture f;
    const ParSet& set = *f.set;
    const std::vector<int> rows = group6::stereoReverbRowLists();
    ASSERT_EQ(rows.size(), 65u);
    const int first = set.orderOf(ID_SUBLEVEL_STEREO_REVERB);
    ASSERT_GE(first, 0);
    std::vector<int> ids;
    for (std::size_t i = 0; i < rows.size(); ++i)
        ids.push_back(set.ordered()[static_cast<std::size_t>(first) + i]->id);
    EXPECT_EQ(ids, rows);
    int group = 0;
    for (int g = 0; g < 5; ++g)
        group += set.groupLengths[g];
    const Param* page = set.paramNamed("ID_SUBLEVEL_STEREO_REVERB");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(first >= group && first < group + set.groupLengths[5]);
    // Bands 7 to 10 of the record have no elements.
    for (int never : {6786, 6789, 6796, 6799, 6806, 6809})
        EXPECT_EQ(set.param(never), nullptr) << never;
}

// A plate hides the three depth coordinates; the summary names the type and
// its sizes, "Error" for a type that is neither.
TEST(StereoReverb, TheTypeAndSizesGiveTheSummaryAndTheDepthCoordinates) {
    struct Case {
        int type;
        float x, y, z;
        const char* summary;
        bool depth;
    };
    const Case cases[] = {{0, 15, 10, 2.5f, "Room, 15.0 x 10.0 x 2.5 meters", true},
                          {1, 12.34f, 5, 3, "Plate, 12.3 x 5.0 meters", false},
                          {2, 15, 10, 2.5f, "Error", true}};
    for (const Case& c : cases) {
        Fixture f([&](ProcessingSettings& s) {
            s.reverb.roomShape = c.type;
            s.reverb.roomSize[0] = c.x;
            s.reverb.roomSize[1] = c.y;
            s.reverb.roomSize[2] = c.z;
        });
        EXPECT_EQ(f.text(ID_TEXT_ROOMINFO).rfind(c.summary, 0), 0u)
            << c.type << ": " << f.text(ID_TEXT_ROOMINFO);
        for (int id : {PARAM_StereoReverb_size_room_z, PARAM_StereoReverb_source_room_z,
                       PARAM_StereoReverb_pos_room_z})
            EXPECT_EQ(f.visible(id), c.depth) << c.type << ": " << id;
    }
    // Whatever the sizes, the summary keeps within 62 characters.
    char summary[64];
    stereo_reverb::formatRoomSummary(0, 1e30, 1e30, 1e30, summary);
    EXPECT_EQ(std::strlen(summary), 62u);
}

// The drawn curve is read-only while the parametric settings draw it; their
// header shows while the equaliser is on and drawn from them.
TEST(StereoReverb, TheEqualiserModeAndSwitchDecideTheCurveAndItsHeader) {
    struct Case {
        bool on;
        int mode;
        bool editable, header;
    };
    for (const Case& c :
         {Case{true, 1, false, true}, Case{true, 0, true, false}, Case{false, 1, false, false}}) {
        Fixture f([&](ProcessingSettings& s) {
            s.reverbEqualizer.enabled = c.on;
            s.reverbEqualizer.equalizer.bands.curveEnabled = c.mode;
        });
        EXPECT_EQ(dynamic_cast<PPeq*>(f.param(PARAM_reverb_equalizer_peq))->editable, c.editable)
            << c.on << c.mode;
        EXPECT_EQ(f.visible(ID_REVERB_EQ_PEQ), c.header) << c.on << c.mode;
    }
}

// A fresh instance's reverb: a 15 x 10 x 2.5 m room, the equaliser on and
// drawn from its parametric settings, both shelves at -12 dB below their
// range (not clamped) with a Q of 1, the wall roughness at 0.0 mm until the
// reverb has built a room. The solo and start-up blocking switches never
// reach a file, nor does a file reach them.
TEST(StereoReverb, FreshValuesAndWhatAFileKeeps) {
    Fixture f;
    EXPECT_EQ(f.value(PARAM_StereoReverb_plate), 0);
    EXPECT_EQ(f.value(PARAM_reverb_equalizer_on), 1);
    EXPECT_EQ(f.value(PARAM_REVERB_EQ_PEQ_on), 1);
    for (int id : {PARAM_REVERB_EQ_PEQ_Gain_LF, PARAM_REVERB_EQ_PEQ_Gain_HF})
        EXPECT_EQ(f.value(id), -12) << id;
    for (int id : {PARAM_REVERB_EQ_PEQ_Q_LF, PARAM_REVERB_EQ_PEQ_Q_HF})
        EXPECT_EQ(f.value(id), 1) << id;
    EXPECT_EQ(f.value(PARAM_REVERB_EQ_PEQ_Frequency_HF), 16000);
    EXPECT_EQ(f.value(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV), 6);
    EXPECT_NE(f.text(PARAM_StereoReverb_wall_smoothness_errors).find("0.0 mm"), std::string::npos)
        << f.text(PARAM_StereoReverb_wall_smoothness_errors);

    f.put(PARAM_stereo_reverb_hear, 1);
    f.put(PARAM_stereo_reverb_collect_immediately, 1);
    f.put(PARAM_StereoReverb_size_room_x, 20);
    const std::string saved = f.home.file("reverb.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string page = sectionOf(slurp(saved), "Stereo L-R Reverb");
    EXPECT_NE(page.find("\nRoom size X=20\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\nParametric equalizer gain 6="), std::string::npos) << page;
    for (const char* never : {"\nHear=", "\nBlock during calculation of room shape="})
        EXPECT_EQ(page.find(never), std::string::npos) << never;

    const std::string file = f.home.file("keys.qks");
    {
        std::ofstream out(file);
        out << "[Stereo L-R Reverb]\nHear=1\nBlock during calculation of room shape=1\n"
               "Room size Y=7\n";
    }
    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(again.value(PARAM_StereoReverb_size_room_y), 7);
    EXPECT_EQ(again.value(PARAM_stereo_reverb_hear), 0);
    EXPECT_EQ(again.value(PARAM_stereo_reverb_collect_immediately), 0);
}

// Every pass applies the page's rules: the summary and the depth
// coordinates follow the type and sizes; the to-settings pass copies the page
// into the reverb's records.
TEST(StereoReverb, ThePassesFollowTheTypeAndSizesAndPublishTheRecords) {
    for (const auto& [name, pass] : rulePasses()) {
        Fixture f;
        f.put(PARAM_StereoReverb_plate, 1);
        f.put(PARAM_StereoReverb_size_room_x, 12.34);
        f.put(PARAM_StereoReverb_size_room_y, 5);
        pass(f);
        EXPECT_EQ(f.text(ID_TEXT_ROOMINFO).rfind("Plate, 12.3 x 5.0 meters", 0), 0u)
            << name << ": " << f.text(ID_TEXT_ROOMINFO);
        EXPECT_FALSE(f.visible(PARAM_StereoReverb_size_room_z)) << name;
        f.put(PARAM_StereoReverb_plate, 0);
        pass(f);
        EXPECT_TRUE(f.visible(PARAM_StereoReverb_pos_room_z)) << name;
    }
    Fixture f;
    f.put(PARAM_stereo_reverb_on, 1);
    f.put(PARAM_stereo_reverb_hear, 1);
    f.put(PARAM_StereoReverb_size_room_y, 7);
    f.put(PARAM_StereoReverb_pos_room_z, 0.25);
    f.put(PARAM_stereo_reverb_wet, 0.5);
    f.put(PARAM_REVERB_EQ_PEQ_Gain_5, 3);
    f.put(PARAM_REVERB_EQ_PEQ_Q_HF, 2);
    f.put(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV, 12);
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = f.staged();
    EXPECT_EQ(s.reverb.enabled, 1);
    EXPECT_EQ(s.hear.flags[13], 1);
    EXPECT_FLOAT_EQ(s.reverb.roomSize[1], 7);
    EXPECT_FLOAT_EQ(s.reverb.microphonePosition[2], 0.25f);
    EXPECT_FLOAT_EQ(s.reverb.wetGain, 0.5f);
    EXPECT_FLOAT_EQ(s.reverbEqualizer.equalizer.bands.bandGains[5], 3);
    EXPECT_FLOAT_EQ(s.reverbEqualizer.equalizer.bands.bandWidths[11], 2);
    EXPECT_FLOAT_EQ(s.reverbEqualizer.equalizer.bands.band13WidthTimesSix, 12);

    // Back from the records: the page shows what they hold.
    f.put(PARAM_stereo_reverb_on, 0);
    f.put(PARAM_StereoReverb_size_room_y, 9);
    f.put(PARAM_REVERB_EQ_PEQ_Gain_5, 0);
    f.put(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV, 6);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_stereo_reverb_on), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_StereoReverb_size_room_y)), 7);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_REVERB_EQ_PEQ_Gain_5)), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV)), 12);
    EXPECT_EQ(f.value(PARAM_stereo_reverb_hear), 1);
}

// An equaliser edit, whichever pass sees it first, sets the change marker and
// redraws the curve in views 0 to 29 once; the to-settings pass then takes
// the change; a quiet pass writes nothing.
TEST(StereoReverb, AnEqualiserEditSeenFirstByAnyPassRedrawsTheCurveOnce) {
    auto passes = rulePasses();
    passes.push_back({"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }});
    for (std::size_t first = 0; first < passes.size(); ++first) {
        Fixture f;
        for (const auto& [name, pass] : passes)
            pass(f);
        paramsToModel(*f.set, *f.common); // takes what the first run marked
        const int from = f.set->orderOf(PARAM_reverb_equalizer_peq);
        const int to = f.set->orderOf(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV);
        clearMarks(*f.set, from, to);
        const std::int32_t quiet = f.set->reverbCurveChange;
        f.put(PARAM_REVERB_EQ_PEQ_Gain_LF_DIRAV, 2);
        clearMarks(*f.set, from, from); // only the edit's own mark stays
        passes[first].second(f);
        const Param* curve = f.param(PARAM_reverb_equalizer_peq);
        const char* name = passes[first].first;
        EXPECT_TRUE(curve->valueChanged[0] && curve->valueChanged[29]) << name;
        EXPECT_FALSE(curve->valueChanged[kChangeMarkView]) << name;
        EXPECT_EQ(f.set->reverbCurveChange, kCurveChanged) << name;
        EXPECT_NE(quiet, kCurveChanged) << name;
        clearMarks(*f.set, from, to);
        for (std::size_t other = 0; other < passes.size(); ++other)
            if (other != first)
                passes[other].second(f);
        EXPECT_FALSE(curve->valueChanged[0]) << name;
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.set->reverbCurveChange, kCurveHandled) << name;
        EXPECT_FLOAT_EQ(f.staged().reverbEqualizer.equalizer.bands.bandGains[12], 2) << name;
    }
}

// The wall roughness shows in millimetres of the room the reverb built: 100
// x the source-to-microphone distance its display holds, in every pass; a
// distance that is not a number leaves the factor as it was.
TEST(StereoReverb, TheWallRoughnessFollowsTheDistanceOfTheBuiltRoom) {
    auto passes = rulePasses();
    passes.push_back({"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }});
    for (const auto& [name, pass] : passes) {
        Fixture f;
        ASSERT_TRUE(f.common->mainChain != nullptr && f.common->mainChain->reverb);
        EXPECT_FLOAT_EQ(f.factor(PARAM_StereoReverb_wall_smoothness_errors), 0.0f) << name;
        ReverbDisplay& display = f.common->mainChain->reverb->display;
        display.sourceDistance.set(3.75f);
        pass(f);
        EXPECT_FLOAT_EQ(f.factor(PARAM_StereoReverb_wall_smoothness_errors), 375.0f) << name;
        display.sourceDistance.set(std::numeric_limits<float>::quiet_NaN());
        pass(f);
        EXPECT_FLOAT_EQ(f.factor(PARAM_StereoReverb_wall_smoothness_errors), 375.0f) << name;
    }
}

} // namespace
