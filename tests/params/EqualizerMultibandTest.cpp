// Group 7 of the tree so far (the equaliser and the bass equaliser pages):
// the builder's order against the walks of the passes, the start states, the
// rules the four passes share, the curve's change watch, the crossover order
// and what a settings file keeps.

#include "BindingTable.h"
#include "DefinitionRecorder.h"
#include "EqualizerMultibandFixture.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/SettingsIo.h"
#include "params/StatusServices.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using eqmbtest::Fixture;
using eqmbtest::slurp;

/// The group's ids in walk order, from the row lists the passes walk.
std::vector<int> walkOrder() {
    std::vector<int> v = {5059, 10480, 12358, 1004, 10481, 1003, 4518, 4097, 11076, 6717};
    for (int b = 0; b < 6; ++b)
        v.insert(v.end(), {4519 + b, 4529 + b, 4539 + b});
    v.insert(v.end(), {4549, 4551, 4553, 4550, 4552, 4554, 6718, 6719, 6720});
    v.insert(v.end(), {11200, 5209, 12067, 12277, 11201, 11202, 5083, 5084, 5208, 11203, 5085, 5086,
                       6640, 11204, 5087, 5088, 14066, 13244, 8084, 11205, 5089, 11206, 5090, 5091,
                       5092, 5093, 5094, 12278, 7109, 11210});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {11219 + b, 11229 + b});
    v.insert(v.end(), {11211, 11212, 12061, 13419});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {5106 + b, 5116 + b, 5126 + b, 5136 + b, 5146 + b});
    v.insert(v.end(), {11213, 13416, 13417, 12062, 12063, 12064, 11214});
    for (int b = 0; b < 9; ++b)
        v.insert(v.end(), {5156 + b, 5166 + b});
    v.insert(v.end(), {11215, 11216, 12065, 12066, 14217, 14218});
    for (int b = 0; b < 9; ++b) {
        v.insert(v.end(), {5096 + b, 13520 + b});
        if (b > 0)
            v.push_back(5176 + b);
        if (b < 8)
            v.push_back(5186 + b);
        v.push_back(5196 + b);
    }
    v.insert(v.end(), {11217, 11218});
    return v;
}

// The builder's order is what every pass walks; the pages' sizes are printed.
TEST(EqualizerMultiband, TheTreeIsTheWalkOrderWithItsCountsPerPage) {
    eqmbtest::RecordedGroup group;
    DefinitionRecorder& recorder = group.recorder;

    const std::vector<int> expected = walkOrder();
    // Multiband compressor 1's pages, the old compressor and compressor 2's
    // pages follow (Multiband1Test, Multiband1AnalogTest, Multiband1BandsTest,
    // Multiband2PagesTest).
    ASSERT_EQ(recorder.elements.size(), expected.size() + 340 + 469 + 382 + 630 + 184);
    ASSERT_TRUE(eqmbtest::idsFrom(recorder, 0, expected));
    struct Page {
        int id;
        int start;
    };
    const Page pages[] = {{PARAM_equalizer_before_mb, 0},       {ID_SUBLEVEL_NCME_BASS, 37},
                          {ID_SUBLEVEL_NCME_BASS_LEVELS, 85},   {ID_SUBLEVEL_NCME_BASS_SOUND, 134},
                          {ID_SUBLEVEL_NCME_BASS_BANDS, 159}};
    for (std::size_t k = 0; k < std::size(pages); ++k) {
        EXPECT_EQ(recorder.elements[pages[k].start].id, pages[k].id);
        const int end = k + 1 < std::size(pages) ? pages[k + 1].start : 210;
        std::printf("[ group 7 ] %-28s %d elements\n", recorder.elements[pages[k].start].identifier.c_str(),
                    end - pages[k].start);
    }
    // Sections as settings files hold them.
    for (const RecordedElement& e : recorder.elements) {
        if (!e.section.empty()) {
            EXPECT_EQ(e.section, e.position < 37     ? "Equalizer"
                                 : e.position < 210  ? "Spectrum Bass Correction"
                                 : e.position < 1289 ? "Multiband Compressor 3"
                                 : e.position < 1401 ? "Multiband Compressor"
                                                     : "Multiband Compressor 5")
                << e.identifier;
        }
    }
}

// An element whose id is repeated, -1, beyond the table or a copy's stays in
// the tree only: the first keeps the id, and the counter counts every element.
TEST(EqualizerMultiband, RegistrationKeepsTheFirstOfAnIdAndCountsEveryElement) {
    Fixture f;
    Param* first = f.param(PARAM_equalizer_on);
    const int firstAt = f.set->orderOf(PARAM_equalizer_on);
    const int size = f.set->size();
    int counter = size;
    const ParamNamesRecord names;
    Param* extra[] = {new Param(nullptr, f.set->textBuffer(), PARAM_equalizer_on, 2, names),
                      new Param(nullptr, f.set->textBuffer(), -1, 39, names),
                      new Param(nullptr, f.set->textBuffer(), 14503, 39, names),
                      new PCopy(nullptr, f.set->textBuffer(), 14490, names)};
    for (Param* p : extra)
        f.set->registerParam(p, counter);
    EXPECT_EQ(counter, size + 4);
    EXPECT_EQ(f.set->size(), size + 4);
    EXPECT_EQ(f.param(PARAM_equalizer_on), first);
    EXPECT_EQ(f.set->orderOf(PARAM_equalizer_on), firstAt);
    EXPECT_EQ(f.param(14490), nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f.set->ordered()[static_cast<std::size_t>(size + k)], extra[k]);
}

// The identifiers other code looks up by name lie inside the group.
TEST(EqualizerMultiband, LookedUpIdentifiersResolveInsideTheGroup) {
    Fixture f;
    auto [first, end] = f.stretch();
    EXPECT_EQ(end - first, 2215);
    for (const char* name :
         {"ID_SUBLEVEL_EQ", "ID_SUBLEVEL_NCME_BASS", "ID_SUBLEVEL_NCME_BASS_LEVELS",
          "ID_SUBLEVEL_NCME_BASS_SOUND", "ID_SUBLEVEL_NCME_BASS_BANDS", "PARAM_NCME_BASS_Bands",
          "PARAM_NCME_BASS_Freq_band0", "LOCK_NCME_BASS_BANDS", "ID_NCME_BASS_OutBar_band0",
          "PARAM_equalizer_peq"}) {
        const int id = f.set->idOf(name);
        ASSERT_NE(f.set->param(id), nullptr) << name;
        const int at = f.set->orderOf(id);
        EXPECT_TRUE(at >= first && at < end) << name << " at " << at;
    }
    // Family members no page creates have ids but no element.
    for (const char* name : {"PARAM_EQ_PEQ_Gain_6", "PARAM_EQ_PEQ_Q_9", "PARAM_NCME_BASS_Freq_band9",
                             "PARAM_NCME_BASS_steepness_left_band0",
                             "PARAM_NCME_BASS_steepness_right_band8"}) {
        EXPECT_GE(f.set->idOf(name), 0) << name;
        EXPECT_EQ(f.set->paramNamed(name), nullptr) << name;
    }
}

// The equaliser's place lists and enables its page at its own place only
// before the multibands; place 1 keeps its own key and shows place 0's label.
TEST(EqualizerMultiband, TheEqualizerPageFollowsItsLocation) {
    const struct {
        int location;
        bool here;
        const char* label;
    } cases[] = {{0, true, "Before Multibands"}, {1, true, "Before Multibands"},
                 {2, false, "Between Multibands"}, {3, false, "Before 2nd Multiband"},
                 {4, false, "Before Clipper"}};
    for (const auto& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_equalizer_on), 1);
        setParamNumber(f.param(PARAM_equalizer_before_mb), c.location);
        f.allPasses();
        Param* page = f.param(ID_SUBLEVEL_EQ);
        EXPECT_EQ(page->listed, c.here) << c.location;
        EXPECT_EQ(page->navigable, c.here) << c.location;
        EXPECT_EQ(f.settings().equalizer.location, c.location);
        EXPECT_NE(std::string(f.param(PARAM_equalizer_before_mb)->getViewText(0, 0)).find(c.label),
                  std::string::npos)
            << c.location;
    }
}

// The parametric mode makes the curve read-only and shows its header; with
// the mode unavailable the curve is editable and the header follows the value.
TEST(EqualizerMultiband, TheParametricModeDecidesWhoDrawsTheCurve) {
    const struct {
        bool equalizerOn;
        int mode;
        bool editable;
        bool header;
    } cases[] = {{true, 1, false, true}, {true, 0, true, false}, {false, 1, true, true}};
    for (const auto& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_equalizer_on), c.equalizerOn);
        setParamNumber(f.param(PARAM_EQ_PEQ_on), c.mode);
        for (int run = 0; run < 2; ++run)
            f.allPasses();
        EXPECT_EQ(f.available(PARAM_EQ_PEQ_on), c.equalizerOn);
        EXPECT_EQ(dynamic_cast<PPeq*>(f.param(PARAM_equalizer_peq))->editable, c.editable) << c.equalizerOn << c.mode;
        EXPECT_EQ(f.visible(ID_EQ_PEQ), c.header) << c.equalizerOn << c.mode;
    }
    // The low slope's third value is the slope shelf's slope, not Q entry 12.
    Fixture f;
    setParamNumber(f.param(PARAM_EQ_PEQ_Q_LF_TARVO), 18);
    setParamNumber(f.param(PARAM_EQ_PEQ_Q_LF), 2);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.settings().equalizerCurve.bands.band13WidthTimesSix, 18.0f);
    EXPECT_FLOAT_EQ(f.settings().equalizerCurve.bands.bandWidths[10], 2.0f);
    EXPECT_FLOAT_EQ(f.settings().equalizerCurve.bands.bandWidths[12], EqBandSettings{}.bandWidths[12]);
    f.settings().equalizerCurve.bands.band13WidthTimesSix = 7.0f;
    modelToParams(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_EQ_PEQ_Q_LF_TARVO)), 7.0f);
}

// One parametric edit sets the curve marker and redraws the curve in the
// operator views once; the first pass that runs takes it, a quiet pass marks nothing.
TEST(EqualizerMultiband, ACurveEditRedrawsTheCurveOnce) {
    using Pass = void (*)(ParSet&, Common&);
    const struct {
        const char* name;
        Pass pass;
    } passes[] = {{"availability", updateAvailability},
                  {"dependents", updateDependents},
                  {"parameters to settings", paramsToModel},
                  {"settings to parameters", modelToParams}};
    for (const auto& c : passes) {
        Fixture f;
        f.allPasses();
        Param* curve = f.param(PARAM_equalizer_peq);
        curve->valueChanged.fill(0);
        setParamNumber(f.param(PARAM_EQ_PEQ_Q_HF), 3.0);
        if (c.pass == modelToParams)
            paramsToModel(*f.set, *f.common); // so that pass C finds the new Q in the settings
        else
            c.pass(*f.set, *f.common);
        EXPECT_EQ(syncStateOf(*f.set).equalizerCurveMarker, 2) << c.name;
        for (int v = 0; v < kChangeMarkView; ++v)
            EXPECT_EQ(curve->valueChanged[v], 1) << c.name << " view " << v;
        EXPECT_EQ(curve->valueChanged[kChangeMarkView], 0) << c.name;
        curve->valueChanged.fill(0);
        f.allPasses();
        EXPECT_EQ(curve->valueChanged[0], 0) << c.name << ": a quiet run redraws";
    }
    // Pass D reports the edit once: the next run turns the marker back to 1.
    Fixture f;
    setParamNumber(f.param(PARAM_EQ_PEQ_Gain_2), 2.0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(syncStateOf(*f.set).equalizerCurveMarker, 2);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(syncStateOf(*f.set).equalizerCurveMarker, 1);
}

/// What a bass band element shows, by band setting n and mode.
enum class Expect { Bass, InUse, Target, FlatTop };

struct Family {
    int base;
    Expect rule;
    int first = 0, last = 8;
};

const Family kFamilies[] = {
    {ID_NCME_BASS_OutBar_band0, Expect::Bass},
    {PARAM_NCME_BASS_monitor_band0, Expect::Bass},
    {PARAM_NCME_BASS_threshold_band0, Expect::Target},
    {PARAM_NCME_BASS_effect_strength_band0, Expect::Bass},
    {PARAM_NCME_BASS_minimum_level_band0, Expect::Bass},
    {PARAM_NCME_BASS_maximum_level_band0, Expect::Bass},
    {PARAM_NCME_BASS_amplification_out_band0, Expect::Bass},
    {PARAM_NCME_BASS_channel_linking_band0, Expect::Bass},
    {PARAM_NCME_BASS_itu1770_bass_band0, Expect::Target},
    {PARAM_NCME_BASS_Freq_band0, Expect::InUse},
    {PARAM_NCME_BASS_Label_band0, Expect::Target},
    {PARAM_NCME_BASS_steepness_left_band0, Expect::InUse, 1, 8},
    {PARAM_NCME_BASS_steepness_right_band0, Expect::Bass, 0, 7},
    {PARAM_NCME_BASS_wavessquaredvalue_band0, Expect::FlatTop},
};

// The band setting, the mode and the flat tops decide which band controls are
// shown; every pass gives the same answer, and a second run raises no flag.
TEST(EqualizerMultiband, BassBandsShowWhatTheBandCountAndModeUse) {
    const struct {
        int bands;
        int mode;
        bool flatTops;
        int bassBands;  ///< bands with their band controls
        int inUse;      ///< bands with a frequency and a left slope
        int targets;    ///< bands with a target, a loudness switch and a label
    } cases[] = {
        {2, 0, false, 1, 2, 1}, {2, 1, true, 1, 2, 2}, {3, 0, true, 2, 3, 2},
        {3, 1, false, 2, 3, 3}, {5, 0, false, 4, 5, 4}, {5, 1, true, 4, 5, 5},
    };
    using Pass = void (*)(ParSet&, Common&);
    const Pass passes[] = {updateAvailability, updateDependents, paramsToModel, modelToParams};
    for (const auto& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_NCME_BASS_on), 1);
        setParamNumber(f.param(PARAM_NCME_BASS_Bands), c.bands);
        setParamNumber(f.param(PARAM_ncme_bass_mode_vask), c.mode);
        setParamNumber(f.param(PARAM_NCME_BASS_wavessquared), c.flatTops);
        paramsToModel(*f.set, *f.common); // pass C then finds the same in the settings
        for (int k = 0; k < 4; ++k) {
            // Each pass on its own, from a tree where everything shows.
            for (const Family& fam : kFamilies)
                for (int b = fam.first; b <= fam.last; ++b)
                    f.param(fam.base + b)->setVisibleFlag(true);
            passes[k](*f.set, *f.common);
            const std::string where = "pass " + std::to_string(k) + ", " +
                                      std::to_string(c.bands) + " bands, mode " +
                                      std::to_string(c.mode);
            for (const Family& fam : kFamilies) {
                for (int b = fam.first; b <= fam.last; ++b) {
                    bool shown = false;
                    switch (fam.rule) {
                    case Expect::Bass:
                        shown = b < c.bassBands;
                        break;
                    case Expect::InUse:
                        shown = b < c.inUse;
                        break;
                    case Expect::Target:
                        shown = b < c.targets;
                        break;
                    case Expect::FlatTop:
                        shown = b < c.inUse && c.flatTops;
                        break;
                    }
                    EXPECT_EQ(f.visible(fam.base + b), shown)
                        << where << ": " << f.param(fam.base + b)->id;
                }
            }
            EXPECT_TRUE(f.visible(ID_NCME_BASS_GRAPH)) << where;
            EXPECT_EQ(f.visible(PARAM_NCME_BASS_flat_frequency_response_new), !c.flatTops) << where;
        }
        // All four again, then once more: the second round changes nothing.
        f.allPasses();
        f.takeMarks();
        for (const Family& fam : kFamilies)
            for (int b = fam.first; b <= fam.last; ++b)
                f.param(fam.base + b)->visibilityChanged.fill(0);
        f.allPasses();
        EXPECT_EQ(f.takeMarks(), 0) << c.bands << " bands, mode " << c.mode;
        for (const Family& fam : kFamilies)
            for (int b = fam.first; b <= fam.last; ++b)
                EXPECT_EQ(f.param(fam.base + b)->visibilityChanged[kChangeMarkView], 0);
        // The target of the top band is available exactly when it is shown.
        EXPECT_EQ(f.available(PARAM_NCME_BASS_threshold_band0 + c.bands - 1), c.mode != 0);
        // Monitors of bands in use are available with the hear buttons on, shown only for bass bands.
        EXPECT_TRUE(f.available(PARAM_NCME_BASS_monitor_band0 + c.bands - 1));
    }
}

// Off, the bass equaliser leaves only its switch, its hear switch and its
// main header available.
TEST(EqualizerMultiband, TheBassEqualizerOffLeavesOnlyItsSwitches) {
    Fixture f;
    setParamNumber(f.param(PARAM_NCME_BASS_on), 0);
    updateAvailability(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    const int first = f.stretch().first;
    for (int i = first + 37; i < first + 210; ++i) {
        Param* p = f.set->ordered()[i];
        const bool pageOrSwitch = p->id == PARAM_NCME_BASS_on || p->id == PARAM_NCME_BASS_Hear ||
                                  p->id == ID_NCME_BASS_MAIN || p->type == 14;
        if (!pageOrSwitch)
            EXPECT_FALSE(p->available) << p->id;
        else
            EXPECT_TRUE(p->available) << p->id;
    }
}

// A crossover set below the band under it is raised to it at the next pass;
// one set above the band over it is lowered to it, except for the top band.
TEST(EqualizerMultiband, CrossoversAreKeptInOrder) {
    Fixture f;
    setParamNumber(f.param(PARAM_NCME_BASS_Bands), 3);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band0), 60);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band1), 120);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band2), 250);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band3), 400);
    f.allPasses();
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band2), 100); // below band 1
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Freq_band2), 120);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band1), 300); // above band 2
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Freq_band1), 120);
    // Band 2 is the top band in use (3 = two bass bands and the top): bounded from below only.
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band2), 500);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Freq_band2), 500);
    // The correction is no edit for the next pass, and the captions follow.
    EXPECT_FALSE(f.param(PARAM_NCME_BASS_Freq_band2)->takeChanged(kChangeMarkView));
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(PARAM_NCME_BASS_Label_band2)), "500 Hz");
    EXPECT_FLOAT_EQ(f.settings().agcSectionMultiband.crossoverFrequencies[2], 500.0f);
}

// The lock mirrors the band setting as the page layout uses it (12 acts as
// 9); pass C and the layout locks take it from one rule, so they never flip it.
TEST(EqualizerMultiband, TheBandLockTakesTheBandSettingUpToNine) {
    EXPECT_EQ(bassBandLock(12), 9);
    EXPECT_EQ(bassBandLock(4), 4);
    Fixture f;
    EXPECT_EQ(f.value(LOCK_NCME_BASS_BANDS), f.value(PARAM_NCME_BASS_Bands));
    setParamNumber(f.param(LOCK_NCME_BASS_BANDS), 12);
    setParamNumber(f.param(PARAM_NCME_BASS_Bands), 4);
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(LOCK_NCME_BASS_BANDS), 4);
    f.param(LOCK_NCME_BASS_BANDS)->takeChanged(kChangeMarkView);
    updateLayoutLocks(*f.set);
    modelToParams(*f.set, *f.common);
    EXPECT_FALSE(f.param(LOCK_NCME_BASS_BANDS)->takeChanged(kChangeMarkView));
}

// The equaliser's and the bass equaliser's settings go to a file and come
// back; solo listening, monitors, the lock and the median switch never do.
TEST(EqualizerMultiband, SettingsSaveAndLoadBack) {
    Fixture f;
    ASSERT_TRUE(
        f.load("[Equalizer]\nEnabled=1\nLocation=Before Clipper\nUse parametric equalizer=1\n"
               "Parametric equalizer gain 1=6\nParametric equalizer frequency 1=1000\n"
               "Parametric equalizer LF slope=12\nHear=1\n"
               "[Spectrum Bass Correction]\nEnabled=1\nNumber of bands=3\n"
               "Center frequency band 2=150\nRelative target band 1=16384\nHear=1\nMonitor=1\n"
               "Hide median=1\n"));
    EXPECT_EQ(f.value(PARAM_equalizer_on), 1);
    EXPECT_EQ(f.value(PARAM_equalizer_before_mb), 4);
    EXPECT_EQ(f.value(PARAM_EQ_PEQ_on), 1);
    EXPECT_EQ(f.value(PARAM_EQ_PEQ_Gain_0), 6);
    EXPECT_EQ(f.value(PARAM_EQ_PEQ_Frequency_0), 1000);
    EXPECT_EQ(f.value(PARAM_EQ_PEQ_Q_LF_TARVO), 12);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Bands), 3);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Freq_band1), 150);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_threshold_band0), 16384);
    EXPECT_EQ(f.value(PARAM_equalizer_hear), 0);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_Hear), 0);
    EXPECT_EQ(f.value(PARAM_NCME_BASS_HIDEMEDIAN), 0);
    EXPECT_NE(std::string(f.param(PARAM_NCME_BASS_Bands)->getViewText(0, 0)).find("2"),
              std::string::npos); // "3" shows "2"

    // They reach the processing settings.
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(f.settings().equalizer.enabled);
    EXPECT_EQ(f.settings().equalizer.location, 4);
    EXPECT_EQ(f.settings().equalizerCurve.bands.curveEnabled, 1);
    EXPECT_FLOAT_EQ(f.settings().equalizerCurve.bands.bandGains[0], 6.0f);
    EXPECT_FLOAT_EQ(f.settings().equalizerCurve.bands.bandFrequencies[0], 1000.0f);
    EXPECT_TRUE(f.settings().agcSectionMultiband.enabled);
    EXPECT_EQ(f.settings().agcSectionMultiband.bandCount, 3);
    EXPECT_FLOAT_EQ(f.settings().agcSectionMultiband.crossoverFrequencies[1], 150.0f);
    ASSERT_NE(f.settings().agcSectionMultiband.commonBands[0], nullptr);
    EXPECT_FLOAT_EQ(f.settings().agcSectionMultiband.commonBands[0]->threshold, 16384.0f);
    // The publish step makes them the main chain's live records.
    ASSERT_TRUE(f.latch());
    const chain::ChainSettings& live = *f.common->mainChain->settings;
    EXPECT_TRUE(live.equalizer.enabled);
    EXPECT_FLOAT_EQ(live.equalizerCurve.bands.bandGains[0], 6.0f);
    EXPECT_TRUE(live.agcSectionMultiband.enabled);
    EXPECT_EQ(live.agcSectionMultiband.bandCount, 3);
    EXPECT_FLOAT_EQ(live.agcSectionMultiband.crossoverFrequencies[1], 150.0f);
    ASSERT_NE(live.agcSectionMultiband.commonBands[0], nullptr);
    EXPECT_FLOAT_EQ(live.agcSectionMultiband.commonBands[0]->threshold, 16384.0f);

    setParamNumber(f.param(PARAM_equalizer_hear), 1);
    setParamNumber(f.param(PARAM_NCME_BASS_monitor_band0), 1);
    std::string text;
    ASSERT_TRUE(f.save(text));
    for (const char* key : {"\nParametric equalizer gain 1=", "\nCenter frequency band 2=",
                            "\nNumber of bands=", "\nPEQ"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    for (const char* never : {"\nHear=", "\nMonitor=", "\nHide median="})
        EXPECT_EQ(text.find(never), std::string::npos) << never;

    Fixture again;
    ASSERT_TRUE(again.load(text));
    for (int id : {PARAM_equalizer_on, PARAM_equalizer_before_mb, PARAM_EQ_PEQ_on,
                   PARAM_EQ_PEQ_Gain_0, PARAM_EQ_PEQ_Frequency_0, PARAM_EQ_PEQ_Q_LF_TARVO,
                   PARAM_NCME_BASS_on, PARAM_NCME_BASS_Bands, PARAM_NCME_BASS_Freq_band1,
                   PARAM_NCME_BASS_threshold_band0})
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(id)), static_cast<float>(f.value(id))) << id;
    EXPECT_EQ(again.value(PARAM_equalizer_hear), 0);
}

// The availability and dependents passes run after every change: over the
// group they allocate nothing.
TEST(EqualizerMultiband, AvailabilityAndDependentsAllocateNothing) {
    Fixture f;
    setParamNumber(f.param(PARAM_NCME_BASS_on), 1);
    setParamNumber(f.param(PARAM_equalizer_on), 1);
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band0), 60);
    f.allPasses();
    setParamNumber(f.param(PARAM_NCME_BASS_Freq_band1), 10); // below band 0: corrected
    setParamNumber(f.param(PARAM_EQ_PEQ_Gain_1), 3);
    const std::size_t n = f.groupWalkAllocations();
    EXPECT_EQ(n, 0u);
    EXPECT_GT(f.value(PARAM_NCME_BASS_Freq_band1), 10);
}

// The walks' table of the group is made with the tree: the very first walks
// over a fresh set allocate nothing either.
TEST(EqualizerMultiband, TheFirstWalksOverAFreshSetAllocateNothing) {
    Fixture f;
    EXPECT_EQ(f.groupWalkAllocations(), 0u);
}

// Deprecated switches at their factory default stay hidden unless forced.
// The bass equaliser's and the auto EQ's own settings start from their
// records and come back from them.
TEST(EqualizerMultiband, TheEqualizersOwnSettingsReachTheirRecords) {
    using bindingtable::Binding;
    const std::vector<Binding> rows = {
        {"bass EQ speech reduction", PARAM_NCME_BASS_voice_effect_allbands, 0.4,
         [](const ProcessingSettings& s) { return s.agcSectionMultiband.voiceWeightAllBands; }},
        {"bass EQ flat frequency response new", PARAM_NCME_BASS_flat_frequency_response_new, 0.3,
         [](const ProcessingSettings& s) { return s.agcSectionMultiband.curveSharpening; }},
        {"bass EQ legacy attack", PARAM_BASSEQ_immediate_attack, 0,
         [](const ProcessingSettings& s) { return s.agcSectionMultiband.immediateAttack; }},
        {"auto EQ flat frequency response new", PARAM_NCME_flat_frequency_response_new, 0.6,
         [](const ProcessingSettings& s) { return s.peMultiband.curveSharpening; }},
    };
    Fixture fresh;
    bindingtable::expectPagesStartFromRecords(*fresh.set, *fresh.common, rows);
    Fixture f;
    setParamNumber(f.param(PARAM_NCME_BASS_on), 1);
    setParamNumber(f.param(PARAM_NCME_on), 1);
    bindingtable::expectRoundTrip(*f.set, *f.common, rows);
}

TEST(EqualizerMultiband, DeprecatedSwitchesHideAtTheirDefault) {
    Fixture f;
    setParamNumber(f.param(PARAM_NCME_BASS_on), 1);
    f.allPasses();
    for (int id : {PARAM_EQ_PEQ_legacy, PARAM_BASSEQ_immediate_attack}) {
        EXPECT_TRUE(f.param(id)->showOnlyIfChanged) << id;
        EXPECT_FALSE(f.param(id)->isVisibleByRule()) << id;
    }
    // Its factory value is the bass equaliser's immediate attack (on, shown
    // as "Legacy attack" off); legacy attack shows it, and reaches the record.
    setParamNumber(f.param(PARAM_BASSEQ_immediate_attack), 0);
    f.allPasses();
    EXPECT_TRUE(f.param(PARAM_BASSEQ_immediate_attack)->isVisibleByRule());
    EXPECT_FALSE(f.common->processingSettings->agcSectionMultiband.immediateAttack);
}

} // namespace
