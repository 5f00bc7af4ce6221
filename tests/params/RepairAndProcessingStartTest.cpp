// Group 5 of the tree (the repair pages and the processing start): the
// builder's order and counts, the elements as a fresh instance makes them,
// the rules the builder and the passes share, and what a settings file keeps.

#include "InstanceSet.h"
#include "LookedUpIdentifiers.h"
#include "SettingsText.h"
#include "app/Model.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/PasswordLock.h"
#include "params/SettingsIo.h"
#include "params/StatusServices.h"
#include "params/StructureParams.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/definitions/PHashedPassword.h"
#include "params/definitions/RepairAndProcessingStartDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Inheriting the base constructors lets a test pass a callback that edits ProcessingSettings
// before the tree is built. NoiseGateBandsFollowTheTotalLevel depends on this: its edited band
// frequency already shows in the caption before any pass has run.
struct Fixture : paramtest::InstanceSet {
    using InstanceSet::InstanceSet;
    // The ASSERT needs a function returning void, and on failure it leaves this helper only. The
    // calling test carries on with the element as it was, so a refused value is reported with its
    // id, and later checks of that element may then fail too.
    void setValue(int id, double v) { ASSERT_TRUE(setParamNumber(param(id), v)) << id; }
    /// The element's position inside the group.
    int position(int id) { return set->orderOf(id) - groupStart(); }
    // Positions in the tree count through all groups, so this group starts after the summed
    // lengths of the four before it. The index counts from 0, so groupLengths[4] is group 5. With
    // lengths of 10, 20, 30 and 40 the start would be 100, and an element with order 120 would
    // have position 20.
    int groupStart() const {
        int first = 0;
        for (int g = 0; g < 4; ++g)
            first += set->groupLengths[g];
        return first;
    }
};

using paramtest::sectionOf;
using paramtest::slurp;

// Adding or removing one element shifts each anchor behind it by one and changes the count of the
// page it sits on, so a deliberate change to the builder means updating both tables and the total
// of 629 here.
TEST(RepairAndProcessingStart, TheTreeIsTheWalkOrderWithItsCountsPerPage) {
    Fixture f;
    // This is an ASSERT because the page table below measures its last page against this length.
    // It also agrees with the last anchor: 629 elements give positions 0 to 628.
    ASSERT_EQ(f.set->groupLengths[4], 629);
    // Positions the parameters-to-settings walk relies on.
    const struct {
        int id, position;
    } anchors[] = {{ID_OPEN_QKX_HOME_NAME, 0},
                   {PARAM_pnr_on, 20},
                   {PARAM_analysis_collect_data, 43},
                   {PARAM_declipper_on, 57},
                   {PARAM_Delossifier_SpectralHole_reconstruct_top_type, 179},
                   {PARAM_NoiseLevel, 203},
                   {PARAM_NoiseGate_Band1, 206},
                   {PARAM_NoiseGate_OutBar_Band7, 226},
                   {ID_BEGIN_REPAIR_END, 239},
                   {PARAM_PreAmp, 243},
                   {PARAM_PostAmpLimit, 245},
                   {PARAM_QUICK_Highs_BandMix, 267},
                   {ID_OPEN_INPUT2, 268},
                   {PARAM_NATURALDYNAMICS_PEAK_bass_pow_band8, 628}};
    for (const auto& a : anchors)
        EXPECT_EQ(f.position(a.id), a.position) << paramIdentifier(a.id);

    // Elements per page, each from its first element to the next page's.
    const struct {
        // The pages follow one another without gaps, apart from the bands loop row, which covers
        // elements that other rows count as well. The first eight add up to 239, the position of
        // ID_BEGIN_REPAIR_END, and all rows without the bands loop add up to 629.
        const char* page;
        int first, next, count;
    } pages[] = {
        {"notices and the repair top page", ID_OPEN_QKX_HOME_NAME, ID_SUBLEVEL_PNR, 18},
        {"dehummer", ID_SUBLEVEL_PNR, ID_SUBLEVEL_DECLIPPER, 37},
        {"declipper", ID_SUBLEVEL_DECLIPPER, ID_SUBLEVEL_DECLIPPER_DETECTION, 34},
        {"declipper detection", ID_SUBLEVEL_DECLIPPER_DETECTION, ID_SUBLEVEL_DECLIPPER_VEIL, 31},
        {"declipper veil and displays", ID_SUBLEVEL_DECLIPPER_VEIL, ID_SUBLEVEL_DEQUANTIZER, 19},
        {"dequantizer", ID_SUBLEVEL_DEQUANTIZER, ID_SUBLEVEL_DELOSSIFIER, 15},
        {"delossifier", ID_SUBLEVEL_DELOSSIFIER, ID_SUBLEVEL_DEREVERB, 36},
        {"dereverb, noise gate and FM hiss", ID_SUBLEVEL_DEREVERB, ID_BEGIN_REPAIR_END, 49},
        {"processing start", ID_BEGIN_REPAIR_END, ID_OPEN_INPUT2, 29},
        {"loudness and overview", ID_OPEN_INPUT2, ID_SUBLEVEL_VOICEDETECTION, 25},
        {"speech detection", ID_SUBLEVEL_VOICEDETECTION, ID_SUBLEVEL_NATURALYDYNAMICS3, 36},
        {"natural dynamics main", ID_SUBLEVEL_NATURALYDYNAMICS3, ID_SUBLEVEL_NATURALYDYNAMICS_FIRST,
         47},
        {"natural dynamics boost", ID_SUBLEVEL_NATURALYDYNAMICS_FIRST,
         ID_SUBLEVEL_NATURALDYNAMICS_BANDS3, 137},
        {"natural dynamics bands loop", PARAM_NATURALDYNAMICS_Freq_band0,
         ID_NATURALDYNAMICS_MAIN_BANDS_GRAPH, 43},
        {"natural dynamics bands to end", ID_SUBLEVEL_NATURALDYNAMICS_BANDS3, -1, 116},
    };
    for (const auto& p : pages) {
        // A negative next marks the page with no following header in the group, so it is measured
        // to the group's length. For the last row that gives 629 - 116 = 513 as the position its
        // first element must have.
        const int end = p.next < 0 ? f.set->groupLengths[4] : f.position(p.next);
        const int n = end - f.position(p.first);
        // The count is printed before it is checked, so a run's log lists the page sizes even when
        // they match.
        std::printf("[ repair     ] %-32s %d elements\n", p.page, n);
        EXPECT_EQ(n, p.count) << p.page;
    }
}

TEST(RepairAndProcessingStart, LookedUpIdentifiersResolveInsideTheGroup) {
    // The group number passed here counts from 1, while groupLengths and groupStart() count from
    // 0. Both mean the same group.
    expectGroupResolves(5);
    Fixture f;
    // The range is half-open: end is the position of the first element behind the group. Both
    // bounds are positions in the whole tree, since they are compared with orderOf() and not with
    // position().
    const int first = f.groupStart(), end = first + f.set->groupLengths[4];
    // These identifiers are looked up as text at run time. A renamed or dropped element would not
    // stop the compiler at such a lookup; it would only come back as a null pointer, which the
    // ASSERT below turns into a failure with the name.
    for (const char* name : {"ID_SUBLEVEL_DECLIPPER",
                             "ID_SUBLEVEL_DECLIPPER_TYPE",
                             "ID_SUBLEVEL_DECLIPPER_RESTORATION",
                             "ID_SUBLEVEL_DECLIPPER_DETECTION",
                             "ID_SUBLEVEL_DECLIPPER_VEIL",
                             "ID_SUBLEVEL_DECLIPPER_DISPLAY",
                             "ID_SUBLEVEL_DEQUANTIZER",
                             "ID_SUBLEVEL_DELOSSIFIER",
                             "ID_SUBLEVEL_NOISE",
                             "ID_SUBLEVEL_PNR",
                             "ID_SUBLEVEL_TOP1",
                             "ID_OPEN_PNR_OVERVIEW",
                             "ID_OPEN_DECLIPMAIN_OVERVIEW",
                             "ID_OPEN_DEQUANTMAIN_OVERVIEW",
                             "ID_OPEN_DELOSSIFIERMAIN_OVERVIEW",
                             "ID_OPEN_NOISEGATEMAIN_OVERVIEW",
                             "PARAM_PreAmp",
                             "PARAM_PostAmp",
                             "PARAM_PostAmpLimit",
                             "PARAM_QUICK_BB",
                             "PARAM_QUICK_ExtraLoudness",
                             "PARAM_QUICK_Highs_BandMix",
                             "ID_QUICK_SETUP0",
                             "PARAM_DCWAVE_IN",
                             "PARAM_DCWAVE_VEIL_R",
                             "PARAM_DCWAVE_OUT_R",
                             "PARAM_pnr_on",
                             "PARAM_pnr_continuous_learning",
                             "PARAM_pnr_new_valid_data_available",
                             "PARAM_PNR_RESET",
                             "INPUT_MP3HOLE_2",
                             "PARAM_Delossifier_SpectralHole_reconstruct_top_type",
                             "ID_BEGIN_REPAIR_START",
                             "ID_BEGIN_REPAIR_END",
                             "ID_BEGIN_PROCESSING_START"}) {
        const Param* p = f.set->paramNamed(name);
        ASSERT_NE(p, nullptr) << name;
        // The lookup goes from name to element, then from the element's id to its position. A name
        // that resolved to an element of another group would therefore fail the range check
        // although the pointer is not null.
        const int position = f.set->orderOf(p->id);
        EXPECT_TRUE(position >= first && position < end) << name << " at " << position;
    }
    // The scope table names pages no builder creates (the FM hiss elements
    // sit on the noise gate page): they stay unresolved.
    for (const char* name : {"ID_SUBLEVEL_DECLIPPER_TILT", "ID_SUBLEVEL_DECLIPPER_CPU",
                             "ID_SUBLEVEL_FMHISS", "ID_SUBLEVEL_FMHISS_DETAILS"})
        EXPECT_EQ(f.set->paramNamed(name), nullptr) << name;
}

TEST(RepairAndProcessingStart, FreshElementsCarryTheirKeysDefaultsAndFileFlags) {
    struct Row {
        int id;
        const char* section; ///< "" for an element no file holds
        // Section and key are compared letter for letter as they stand in the settings files. A
        // changed spelling in the builder fails here, and it would also stop existing files from
        // matching the element.
        const char* key;
        const char* code;
        // This is the stored value, not the shown one. The quality of 25 shows as 2.5, the tilt
        // level of -0.25 as -45.0 deg, and the reverb level of 0.125 as -18 dB, since 20 *
        // log10(0.125) is about -18.06.
        double value;
        const char* text; ///< the value text, nullptr: not checked
    };
    const Row rows[] = {
        {PARAM_pnr_on, "PNR", "Enabled", "PnEnable", 0, nullptr},
        {PARAM_pnr_diff, "PNR", "Differenec", "PnDiff", 0, nullptr},
        {PARAM_pnr_after_declipper, "PNR", "After declipper", "PnAftDc", 0, nullptr},
        {PARAM_pnr_sigma_multiplier, "PNR", "Sigma", "PnSiMul", 3.0, nullptr},
        {PARAM_pnr_continuous_learning_time, "PNR", "Continuous learning interval", "PnCLTime",
         10.0, nullptr},
        {PARAM_pnr_new_valid_data_available, "PNR", "External PNR data available", "PnExtern", 0,
         nullptr},
        {PARAM_analysis_collect_data, "", "", "PnCollec", 0, nullptr},
        {PARAM_analysis_collect_data_add, "", "", "PnColle2", 0, nullptr},
        {PARAM_pnr_hear, "", "", "PnHear", 0, nullptr},
        {PARAM_declipper_on, "Declipper", "Enabled", "DcEnable", 0, nullptr},
        {PARAM_declipper_mp3, "Declipper", "MP3 input", "DcMp3", 1, nullptr},
        {PARAM_declipper_mp3_margin_samples, "Declipper", "MP3 number of samples", "DcMp3Smp", 1,
         nullptr},
        {PARAM_declipper_quality, "Declipper", "Quality", "DcQual", 25.0, "2.5"},
        {PARAM_tilt_minimum_level, "Declipper", "Tilt minimum level", "DcTilMin", -0.25,
         "-45.0 deg"},
        {PARAM_clipped_if_below_short_term_margin, "Declipper",
         "Clipped if below short term margin", "DcShoMar", 0.27, nullptr},
        {PARAM_declip_if, "Declipper", "Declip if (type)", "DcIfType", 3, nullptr},
        {PARAM_not_clipped_if_below, "Declipper", "Not clipped if below (absolute)", "DcNotBel",
         1020.0, "-30.1 dB"},
        {PARAM_dequanter_sizes, "Dequantizer", "Block sizes", "DqSizes", 2, nullptr},
        {PARAM_dequantizer_bits, "Dequantizer", "Input bits", "DqBits", 16.0, nullptr},
        {PARAM_Delossifier_volume_effect_strength, "Delossifier",
         "Maximum relative volume reduction", "DLPrEff", 1.5, nullptr},
        {PARAM_Delossifier_PreringingKiller_Diff, "", "", "DLPrDiff", 0, nullptr},
        {PARAM_Delossifier_SpectralHole_Diff, "", "", "", 0, nullptr},
        {PARAM_Delossifier_SpectralHole_reconstruct_top_part, "", "", "DLPrHoTp", 0, nullptr},
        {PARAM_Delossifier_SpectralHole_start_at_freq_2, "Delossifier",
         "Spectral hole filler - Minimum frequency", "DLHF", 600.0, nullptr},
        {PARAM_DeReverb_reverb_level, "DeReverb", "Reverb level", "bDerLev", 0.125, "-18 dB"},
        {PARAM_NoiseLevel, "Noise Gate", "Noise level", "NoisLevl", 1.0, "-40 dB"},
        {PARAM_NoiseGate_Band7, "Noise Gate", "Relative noise gate level - Band 7", "NoisLvl7", 1.0,
         "-40 dB"},
        {PARAM_FmHiss_on, "FM Hiss", "Enabled", "FmHiEnab", 0, nullptr},
        {PARAM_FmHiss_fm_delay, "FM Hiss", "FM delay", "FmHiHist", 2.5, nullptr},
        {PARAM_PreAmp, "Common", "Pre amplifier", "MainPreA", 1.0, nullptr},
        {PARAM_PostAmp, "Common", "Post amplifier", "MainPosA", 1.0, nullptr},
        {PARAM_PostAmpLimit, "Common", "Post amplifier - Limit at 0 dB", "MainPosL", 1, nullptr},
        {PARAM_QUICK_Aggressiveness, "Quick adjust", "Aggressiveness", "QAggress", 1.0, nullptr},
        {PARAM_QUICK_Highs_BandMix, "Quick adjust", "Highs Band Mix", "QHiBM", 1.0, nullptr},
    };
    Fixture f;
    for (const Row& r : rows) {
        Param* p = f.param(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        const char* name = paramIdentifier(r.id);
        // The tolerance absorbs the rounding of values that have no exact binary form, such as
        // 0.27, when they pass through a float.
        EXPECT_NEAR(f.value(r.id), r.value, 1e-6) << name;
        EXPECT_STREQ(p->getShortCode1(), r.code) << name;
        // The section column does double duty: whether it holds a name decides what isSaved() must
        // answer, and section and key are compared only for saved elements. The short code is
        // checked for either kind, because an unsaved element can have one too, as PnHear shows.
        const bool written = r.section[0] != '\0';
        EXPECT_EQ(p->isSaved(), written) << name;
        if (written) {
            EXPECT_STREQ(p->getSectionRecord()->effective(), r.section) << name;
            EXPECT_STREQ(p->getKeyRecord(0)->effective(), r.key) << name;
        }
        if (r.text != nullptr) {
            EXPECT_EQ(std::string(p->getValueText(0, 0)), r.text) << name;
        }
    }
    // Decibel limits move to whole decibels: -3 dB, not 0.70710677.
    auto* margin = dynamic_cast<PFloat*>(f.param(PARAM_declipper_mp3_margin));
    ASSERT_NE(margin, nullptr);
    // Ten to the power of -3/20 is 0.70794576, while the square root of one half is 0.70710677 and
    // lies at about -3.01 dB. The two differ by roughly 0.0008, so a tolerance of 1e-6 tells them
    // apart.
    EXPECT_NEAR(margin->minimum, 0.70794576, 1e-6);
}

TEST(RepairAndProcessingStart, FreshStartStatesFollowTheBuildTimeValues) {
    // No pass is run in this test. What it checks is what the builder alone leaves behind, which
    // has to agree with what the passes would later set, or elements would jump on the first pass.
    Fixture f;
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status)), "Off.");
    // No filter data: the first training switch is the one offered.
    EXPECT_TRUE(f.param(PARAM_analysis_collect_data)->visible);
    EXPECT_FALSE(f.param(PARAM_analysis_collect_data_add)->visible);
    EXPECT_TRUE(f.param(ID_OPEN_DEHUMMER_SPECTRA_0)->visible);
    EXPECT_FALSE(f.param(ID_OPEN_DEHUMMER_SPECTRA_1)->visible);
    // Smart top style: the three top-end options show.
    EXPECT_TRUE(f.param(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up)->visible);
    // Developer test controls take no room.
    EXPECT_FALSE(f.param(PARAM_DelossifierTestLeftOnly)->listed);
    EXPECT_FALSE(f.param(PARAM_DelossifierTestLeftOnly)->visible);
    // The limit is on and the post amplifier at 1.0: its maximum is 0 dB.
    auto* post = dynamic_cast<PFloat*>(f.param(PARAM_PostAmp));
    ASSERT_NE(post, nullptr);
    // This is the factory case of postAmpRule: a post amplifier of 1.0 with the limit on gives a
    // maximum of 1.0, which is 0 dB. The tests that raise the amplifier above unity have to widen
    // this range first.
    EXPECT_FLOAT_EQ(post->maximum, 1.0f);
    // The band meters show their frequencies.
    auto* meter = dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band1));
    ASSERT_NE(meter, nullptr);
    // Both sides use frequencyCaptionHz, so this checks that the meter is tied to the right band.
    // The rounding itself is checked in NoiseGateBandsFollowTheTotalLevel, where 249.6 becomes
    // 250.
    EXPECT_EQ(meter->captionHz, frequencyCaptionHz(f.settings().noiseGate.bandFrequency[0]));
    // Markers get no level call; the pages below them do.
    EXPECT_EQ(f.set->categoryBits[f.set->orderOf(ID_BEGIN_REPAIR_START)], 0);
    // categoryBits and requiredLevels are indexed by the position in the whole tree. An id has to
    // go through orderOf() first; the position inside the group would read another element's
    // entry.
    EXPECT_EQ(f.set->categoryBits[f.set->orderOf(ID_SUBLEVEL_PNR)], 8);
    EXPECT_EQ(f.set->requiredLevels[f.set->orderOf(PARAM_declipper_quality)], 4);
}

// ---- Rules the builder and the passes share ---------------------------------------------

TEST(RepairAndProcessingStartRules, DehummerStatusFollowsSwitchTrainingAndFilter) {
    // The rows fix the order of precedence. Being switched off beats everything, then running
    // training, then the presence of a usable filter. Continuous learning only chooses between the
    // two filtering texts: in the last row it is on, but without a usable filter the text still
    // asks for training.
    const struct {
        bool on, collecting, usable, continuous;
        const char* text;
    } cases[] = {
        {false, true, true, true, "Off."},
        {true, true, true, false, "Training..."},
        {true, true, false, false, "Training..."},
        {true, false, true, true, "Filtering based on continuous learning."},
        {true, false, true, false, "Filtering based on previous training."},
        {true, false, false, true,
         "No filter data, please train based on silence with ONLY the disturbing tones present."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(dehummerStatus(c.on, DehummerState{c.collecting, c.usable}, c.continuous),
                     c.text);
}

TEST(RepairAndProcessingStartRules, TrainingPairTheSecondWinsWhenBothChanged) {
    const struct {
        // The value of a switch counts only when that switch changed. In the first row both
        // switches hold true, but neither changed, so the setting stays false. In the fourth row
        // both changed, the first to true and the second to false, and the result is false.
        bool firstChanged, first, secondChanged, second, setting, expected;
    } cases[] = {
        {false, true, false, true, false, false}, // nothing changed: the setting stays
        {true, true, false, false, false, true},  {false, true, true, false, true, false},
        {true, true, true, false, false, false}, // both: the second
        {true, false, true, true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trainingSettingOf(c.firstChanged, c.first, c.secondChanged, c.second, c.setting),
                  c.expected);
}

TEST(RepairAndProcessingStartRules, NoiseGateThresholdNeverBelowItsFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        // The two levels are multiplied, so 1.0 x 1.0 and 0.5 x 2.0 give the same 40.96, and a
        // zero in either place gives the floor of 0.1. The NaN rows matter because comparisons
        // with NaN are false: a floor written as a simple "if below" test would let NaN through to
        // the gate.
        double total, relative;
        float expected;
    } cases[] = {{1.0, 1.0, 40.96f}, {0.5, 2.0, 40.96f}, {0.0, 1.0, 0.1f},
                 {1.0, 0.0, 0.1f},   {nan, 1.0, 0.1f},   {1.0, nan, 0.1f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(noiseGateThreshold(c.total, c.relative), c.expected)
            << c.total << " x " << c.relative;
}

TEST(RepairAndProcessingStartRules, PostAmplifierLimit) {
    const struct {
        // An amplifier above 1.0 drops the limit and opens the range to 10.0. At exactly 1.0 the
        // limit stays. The rule only ever takes the limit away: the rows that start with it off
        // end with it off, also at 0.5, where it would be allowed.
        double post;
        bool limit, expectedLimit;
        double maximum;
    } cases[] = {{2.0, true, false, 10.0},
                 {1.0, true, true, 1.0},
                 {0.5, true, true, 1.0},
                 {0.5, false, false, 10.0},
                 {2.0, false, false, 10.0}};
    for (const auto& c : cases) {
        const PostAmpState s = postAmpRule(c.post, c.limit);
        EXPECT_EQ(s.limit, c.expectedLimit) << c.post;
        EXPECT_EQ(s.maximum, c.maximum) << c.post;
    }
}

// ---- The passes ---------------------------------------------------------------------------

TEST(RepairAndProcessingStart, ParametersReachTheStagedSettings) {
    Fixture f;
    f.setValue(PARAM_declipper_on, 1);
    f.setValue(PARAM_declip_if, 4);
    f.setValue(PARAM_dequantizer_bits, 12);
    f.setValue(PARAM_Delossifier_SpectralHole_start_at_freq_2, 900);
    f.setValue(PARAM_NoiseEnabled, 1);
    f.setValue(PARAM_FmHiss_fm_reduce, 120);
    f.setValue(PARAM_PreAmp, 2.0);
    f.setValue(PARAM_PostAmp, 0.5);
    // One walk fills two kinds of target: the staged ProcessingSettings, and values held directly
    // on the instance. The two amplifiers are of the second kind, so they are read back below with
    // load().
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = f.settings();
    EXPECT_EQ(s.declipper.enabled, 1);
    EXPECT_EQ(s.declipper.declipIf, 4);
    EXPECT_FLOAT_EQ(s.dequantizer.bits, 12.0f);
    // The element sits on the delossifier's page, but its value lives in the inputHighs record.
    // Someone looking for it in a record named after the page would miss it.
    EXPECT_FLOAT_EQ(s.inputHighs.maximumWorkingAbove, 900.0f);
    EXPECT_TRUE(s.noiseGate.enabled);
    EXPECT_FLOAT_EQ(s.fmHiss.reduction, 120.0f);
    EXPECT_FLOAT_EQ(f.common->preAmp.load(), 2.0f);
    EXPECT_FLOAT_EQ(f.common->outputGain.load(), 0.5f);

    // Back into a tree whose values were reset: pass C restores them.
    f.setValue(PARAM_declipper_on, 0);
    // The two elements are moved away from what the settings hold. Without that, a
    // settings-to-parameters pass that did nothing would satisfy the checks that follow.
    f.setValue(PARAM_dequantizer_bits, 16);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_declipper_on), 1);
    EXPECT_EQ(f.value(PARAM_dequantizer_bits), 12);
    // The post amplifier was not reset before the pass, so this shows that its value of 0.5
    // survives the trip and is not replaced by a default.
    EXPECT_EQ(f.value(PARAM_PostAmp), 0.5);
}

// The Natural Dynamics band rows live in the records its multiband block
// reads: the layout's slopes and flat tops, the coupling, and each band's
// compressor record. A fresh tree shows the records' values (the band
// defaults the pages list), and pass D carries band 3's values into them.
TEST(RepairAndProcessingStart, NaturalDynamicsRowsReachTheBlocksRecords) {
    // b is constexpr so that the lambdas below can use it without capturing it. Only a lambda
    // without captures converts to the plain function pointer type Field; with an ordinary
    // variable here the table would not compile.
    constexpr int b = 3;
    using Field = double (*)(const ProcessingSettings&);
    const struct {
        // The ids of a family are consecutive, so adding the band index picks the element. The
        // left slopes start at band 1, because the lowest band has no left neighbour, hence band1
        // + 3 - 1 for band 3. The families that start at band0 add b directly.
        int id;
        double fresh;
        // This has to differ from fresh in each row. If both were the same, the final loop would
        // pass even when the walk wrote nothing to the record.
        double value;
        Field field;
    } rows[] = {
        {PARAM_NATURALDYNAMICS_steepness_left_band1 + b - 1, 12, 18,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.steepnessLeft[b]}; }},
        {PARAM_NATURALDYNAMICS_steepness_right_band0 + b, 12, 24,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.steepnessRight[b]}; }},
        {PARAM_NATURALDYNAMICS_wavessquaredvalue_band0 + b, 0.75, 0.6,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.flatSlopeFactor[b]}; }},
        {PARAM_NATURALDYNAMICS_monitor_band0 + b, 0, 1,
         [](const ProcessingSettings& s) { return s.ndMultiband.monitor[b] ? 1.0 : 0.0; }},
        {PARAM_NATURALDYNAMICS_band_coupling, 0.2, 0.5,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.couplingDecay}; }},
        {PARAM_NATURALDYNAMICS_loosen_lowest, 0.61, 0.3,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.loosenLowest}; }},
        {PARAM_NATURALDYNAMICS_loosen_highest, 0.61, 0.4,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.loosenHighest}; }},
        {PARAM_NATURALDYNAMICS_flat_frequency_response, 0.44, 0.7,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.curveSharpening}; }},
        {PARAM_NATURALDYNAMICS_compensate_for_band_distance, 0, 1,
         [](const ProcessingSettings& s) {
             return s.ndMultiband.slopeRelativeToSpacing ? 1.0 : 0.0;
         }},
        {PARAM_Expander_Multiplier_band0 + b, 0.88, 2,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->directGainDepth};
         }},
        {PARAM_Expander_DynamicsDetection_band0 + b, 0.2, -0.1,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->steadinessOffset};
         }},
        {PARAM_Expander_NewSub_band0 + b, 0.1, 0.5,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->baseReduction};
         }},
        {PARAM_Expander_PunchSubtract_band0 + b, 0, 0.25,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->riseOffset};
         }},
        {PARAM_Expander_PunchRiseTime_band0 + b, 0.0044, 0.01,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->windowSeconds};
         }},
        {PARAM_Expander_PunchSpreadTime_band0 + b, 2.5, 3,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->spreadFactor};
         }},
        {PARAM_Expander_SmoothLeft_band0 + b, 0.5, 1,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->backwardSlopeDb};
         }},
        {PARAM_Expander_SmoothRight_band0 + b, 0.04, 0.5,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->forwardSlopeDb};
         }},
        {PARAM_Expander_FollowSpeed_band0 + b, 0.00001, 0.00005,
         [](const ProcessingSettings& s) {
             // This row has the smallest step in the table: 0.00001 to 0.00005, a difference of
             // 0.00004. That is still forty times the tolerance of 1e-6 used below. A new row with
             // finer values would need a tighter comparison.
             return double{s.ndMultiband.compressorBands[b]->trackRate};
         }},
        {PARAM_Expander_NewMul_band0 + b, 0.4, 2,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->peakWeight};
         }},
        {PARAM_Expander_NewMax_band0 + b, 1, 2,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->maxBoost};
         }},
        {PARAM_Expander_PunchOn_band0 + b, 1, 0,
         [](const ProcessingSettings& s) {
             return s.ndMultiband.compressorBands[b]->useRiseLevel ? 1.0 : 0.0;
         }},
        {PARAM_Expander_PunchMultiply_band0 + b, 1, 1.5,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->riseScale};
         }},
        {PARAM_Expander_BigSpikeRemoval_band0 + b, 1, 4,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->riseLimit};
         }},
        {PARAM_Expander_Multiplier_total, 1, 2,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.engineVoiceScale}; }},
        {PARAM_NATURALDYNAMICS_voice_effect_allbands, 1, 0.5,
         [](const ProcessingSettings& s) { return double{s.ndMultiband.voiceWeightAllBands}; }},
        {PARAM_NATURALDYNAMICS_lookahead_band0 + b, 2, 3,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->lookaheadMs};
         }},
        {PARAM_NATURALDYNAMICS_RMS_block_size_band0 + b, 10, 20,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->rmsBlockSizeMs};
         }},
        {PARAM_NATURALDYNAMICS_PEAK_base_value_band0 + b, 1.5678, 3,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->peakSmoothingMs};
         }},
        {PARAM_NATURALDYNAMICS_PEAK_bass_sensitivity_band0 + b, 160, 200,
         [](const ProcessingSettings& s) {
             return double{s.ndMultiband.compressorBands[b]->peakBassHz};
         }},
        {PARAM_NATURALDYNAMICS_PEAK_bass_pow_band0 + b, 3, 4,
         [](const ProcessingSettings& s) {
             // Parentheses are used in place of braces here. Braces refuse narrowing conversions,
             // so double{...} compiles for a float but not for an integer variable, while the
             // parentheses take either.
             return double(s.ndMultiband.compressorBands[b]->peakBassPow);
         }},
        {PARAM_NATURALDYNAMICS_channel_separation_band0 + b, 0, 0.5,
         [](const ProcessingSettings& s) {
             // The last two rows read from commonBands and not from compressorBands. A band's
             // settings are split over these two records, and this is why both pointers are
             // checked before the table is used.
             return double{s.ndMultiband.commonBands[b]->channelLink};
         }},
        {PARAM_NATURALDYNAMICS_DetectionType_band0 + b, 0, 1,
         [](const ProcessingSettings& s) { return double(s.ndMultiband.commonBands[b]->mode); }},
    };
    Fixture f;
    // The field readers in the table dereference the band's records without a check, so a missing
    // record has to end the test here instead of crashing it further down.
    ASSERT_NE(f.settings().ndMultiband.compressorBands[b], nullptr);
    ASSERT_NE(f.settings().ndMultiband.commonBands[b], nullptr);
    for (const auto& r : rows) {
        EXPECT_NEAR(f.value(r.id), r.fresh, 1e-6) << r.id;
        // The record is compared before any pass has run. Element and record must agree from the
        // start, otherwise the first walk from parameters to settings would change the sound
        // without anyone having touched a control.
        EXPECT_NEAR(r.field(f.settings()), r.fresh, 1e-6) << r.id;
        f.setValue(r.id, r.value);
    }
    // The walk runs once, after each row has been given its new value, and the records are read in
    // a separate loop. Two elements bound to the same field would therefore show up, because the
    // later write would replace the earlier one before either is checked.
    paramsToModel(*f.set, *f.common);
    for (const auto& r : rows)
        EXPECT_NEAR(r.field(f.settings()), r.value, 1e-6) << r.id;
}

TEST(RepairAndProcessingStart, ASecondWalkChangesNothingButTheStatusText) {
    Fixture f;
    // The first walk may still settle elements that depend on others. Only from the second one on
    // is a quiet tree expected.
    paramsToModel(*f.set, *f.common);
    // Clear every change mark, then walk again.
    for (Param* p : f.set->ordered())
        for (int view = 0; view < kViewCount; ++view)
            p->takeChanged(view);
    // takeChanged() reports a mark and clears it, and the loop above emptied the marks of each
    // view. A mark found after this walk was therefore made by the walk itself, which would mean
    // that the pass reports edits nobody made.
    paramsToModel(*f.set, *f.common);
    const int first = f.groupStart(), end = first + f.set->groupLengths[4];
    for (int i = first; i < end; ++i) {
        Param* p = f.set->ordered()[i];
        if (p->id == NOSAVEPARAM_dehummer_status)
            continue;
        EXPECT_FALSE(p->takeChanged(0)) << paramIdentifier(p->id);
    }
}

TEST(RepairAndProcessingStart, TrainingSwitchActsOnceInWhicheverPassSeesItFirst) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    f.setValue(PARAM_analysis_collect_data, 1); // marks view 30
    // Pass C takes the flag first: the press is not overwritten by the
    // block's state it shows otherwise. The flag goes to the records the
    // chain's blocks run on: a staged copy's flags never reach a block.
    const PnrSharedState& live = f.common->chainSettings->pnr;
    // Although this pass normally carries settings into the elements, here it also has to act on
    // the pending switch. If it only showed the block's state, it would put the switch back to 0
    // and the press would be lost before the other pass could see it.
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(live.training.load(), 1);
    EXPECT_EQ(f.value(PARAM_analysis_collect_data), 1);
    // The two switches show one setting. A press on the first must bring the second along, or the
    // second would later look like an opposite choice.
    EXPECT_EQ(f.value(PARAM_analysis_collect_data_add), 1);
    // The dehummer has to be on for the status line to say anything about training: with the block
    // off the text is "Off." whatever the training flag holds.
    f.setValue(PARAM_pnr_on, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status)), "Training...");
    // Switched off from the second switch; pass D takes the flag.
    f.setValue(PARAM_analysis_collect_data_add, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(live.training.load(), 0);
    // The same agreement holds in the other direction: the second switch was turned off by hand,
    // and the walk brings the first one to 0.
    EXPECT_EQ(f.value(PARAM_analysis_collect_data), 0);
    // The status line was written before the switches in the walk: the next
    // run shows the training's end.
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status)),
              "No filter data, please train based on silence with ONLY the disturbing tones "
              "present.");
}

TEST(RepairAndProcessingStart, NoiseGateBandsFollowTheTotalLevel) {
    Fixture f([](ProcessingSettings& s) { s.noiseGate.bandFrequency[2] = 249.6f; });
    EXPECT_EQ(dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band3))->captionHz, 250);
    paramsToModel(*f.set, *f.common);
    // A fresh tree has a total level of 1.0 and band levels of 1.0, so each band's product is 1.0
    // and its threshold is 40.96.
    for (int k = 0; k < kNoiseGateBands; ++k)
        EXPECT_FLOAT_EQ(f.settings().noiseGate.threshold[k], 40.96f) << k;
    f.setValue(PARAM_NoiseLevel, 0.0);
    // Band 2 is raised to 2.0 while the total is 0. The product stays 0, so this band also falls
    // to the floor of 0.1: a band's own level cannot lift it above a closed total.
    f.setValue(PARAM_NoiseGate_Band2, 2.0);
    paramsToModel(*f.set, *f.common);
    for (int k = 0; k < kNoiseGateBands; ++k)
        EXPECT_FLOAT_EQ(f.settings().noiseGate.threshold[k], 0.1f) << k;
    f.setValue(PARAM_NoiseLevel, 0.5);
    paramsToModel(*f.set, *f.common);
    // Index 1 is band 2, whose relative level is still 2.0 from the step before. 0.5 x 2.0 is 1.0,
    // which brings the threshold back to 40.96.
    EXPECT_FLOAT_EQ(f.settings().noiseGate.threshold[1], 40.96f);
    auto* band = dynamic_cast<PFloat*>(f.param(PARAM_NoiseGate_Band2));
    // The total level also becomes the unit factor of the band's control, so the relative level is
    // shown scaled by the total. Changing the total therefore affects how the band rows read, not
    // just the thresholds.
    EXPECT_FLOAT_EQ(band->unitFactor, 0.5f);
    EXPECT_EQ(paramText(f.param(PARAM_NoiseGate_Label_Band2)), "");
}

TEST(RepairAndProcessingStart, PostAmplifierAboveUnitySwitchesTheLimitOff) {
    Fixture f;
    auto* post = dynamic_cast<PFloat*>(f.param(PARAM_PostAmp));
    ASSERT_NE(post, nullptr);
    // A fresh tree has the limit on and a maximum of 1.0. The range is widened first, so that 2.0
    // is a value the control can hold and the rule gets to see it.
    post->setMaximum(10.0f);
    f.setValue(PARAM_PostAmp, 2.0);
    paramsToModel(*f.set, *f.common);
    // The value wins over the switch: the amplifier stays at 2.0, and the limit is turned off to
    // match.
    EXPECT_EQ(f.value(PARAM_PostAmpLimit), 0);
    EXPECT_FLOAT_EQ(post->maximum, 10.0f);
    // The corrected limit reaches the instance on the next run.
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->postAmpLimit.load());
    f.setValue(PARAM_PostAmp, 1.0);
    f.setValue(PARAM_PostAmpLimit, 1);
    // Both elements are set before this one walk. At 1.0 the amplifier is not above unity, so the
    // limit may stay on, and the maximum comes back down from 10.0 to 1.0.
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_PostAmpLimit), 1);
    EXPECT_FLOAT_EQ(post->maximum, 1.0f);
}

// ---- Settings files ---------------------------------------------------------------------

TEST(RepairAndProcessingStart, SettingsLoadAndSaveBackWithTheirKeys) {
    struct Value {
        const char* section;
        const char* key;
        // For choice elements the file holds the choice's wording and the element its number: "Big
        // only" loads as 0 for the block sizes and "Never" as 0 for the top style. A reworded
        // choice would therefore break files already saved.
        const char* text; ///< as the file holds it
        int id;
        double value;
    };
    const Value values[] = {
        {"Common", "Post amplifier", "0.5", PARAM_PostAmp, 0.5},
        {"PNR", "Differenec", "1", PARAM_pnr_diff, 1},
        {"PNR", "After declipper", "1", PARAM_pnr_after_declipper, 1},
        {"Declipper", "Enabled", "1", PARAM_declipper_on, 1},
        {"Declipper", "Declip if (type)", "4", PARAM_declip_if, 4},
        {"Declipper", "Veil margin", "0.8", PARAM_veil_margin, 0.8},
        {"Dequantizer", "Block sizes", "Big only", PARAM_dequanter_sizes, 0},
        {"Delossifier", "Spectral hole filler - Reconstruct top style", "Never",
         PARAM_Delossifier_SpectralHole_reconstruct_top_type, 0},
        {"DeReverb", "Enabled", "1", PARAM_DeReverb_Enabled, 1},
        {"Noise Gate", "Relative noise gate level - Band 6", "2", PARAM_NoiseGate_Band6, 2},
        {"FM Hiss", "FM delay median", "12", PARAM_FmHiss_fm_delay_median, 12},
        {"Quick adjust", "Density", "1.5", PARAM_QUICK_Density, 1.5},
        {"Speech Detection", "Enabled", "1", PARAM_VoiceDetection_On, 1},
        {"Natural Dynamics 2", "Enabled", "1", PARAM_NATURALDYNAMICS_On, 1},
    };
    Fixture f;
    const std::string file = f.home.file("repair.qks");
    {
        // The stream lives in its own block, so it is flushed and closed before loadSettings opens
        // the file. Without the block the load could see a partly written file.
        std::ofstream out(file);
        const char* last = "";
        for (const Value& v : values) {
            // A section header is written when the name differs from the row before, so rows of
            // one section have to stay together in the table. Otherwise the file would open the
            // same section twice.
            if (std::strcmp(last, v.section) != 0)
                out << "[" << v.section << "]\n";
            last = v.section;
            out << v.key << "=" << v.text << "\n";
        }
        // Kept out of every load: solo listening, the training switches, the
        // test controls and the unsaved top-part switches.
        out << "[Declipper]\nHear=1\n[PNR]\nCollect Data=1\n[Delossifier]\nDifference=1\n"
               "Left channel only (testing)=1\nSpectral hole filler - Reconstruct top part=1\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    // Both sides are cast to float because a value such as 0.8 is rounded when it is stored as
    // one. Comparing it with the double 0.8 directly would fail on the rounding alone.
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
    // The file asks for a 1 for each of these, and their fresh value is 0. Finding 0 after a
    // successful load shows that the entries were skipped, not that they were absent.
    for (int id :
         {PARAM_declipper_Hear, PARAM_analysis_collect_data,
          PARAM_Delossifier_PreringingKiller_Diff, PARAM_Delossifier_SpectralHole_Diff,
          PARAM_DelossifierTestLeftOnly, PARAM_Delossifier_SpectralHole_reconstruct_top_part})
        EXPECT_EQ(f.value(id), 0) << paramIdentifier(id);
    // The publish step sees the declipper, speech detection and Natural Dynamics on.
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.settings().declipper.enabled, 1);
    EXPECT_TRUE(f.settings().voiceDetection.enabled);
    EXPECT_TRUE(f.settings().ndMultiband.enabled);

    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    // The search text starts with a line break and ends with the equals sign, so it matches a
    // whole key. "Post amplifier" is not found inside "Post amplifier - Limit at 0 dB", and
    // "Enabled" is not found at the end of a longer key.
    for (const Value& v : values)
        EXPECT_NE(sectionOf(text, v.section).find(std::string("\n") + v.key + "="),
                  std::string::npos)
            << v.section << ": " << v.key;
    const struct {
        const char* section;
        const char* key;
    } never[] = {{"PNR", "Hear"},
                 {"PNR", "Collect Data"},
                 {"Declipper", "Hear"},
                 {"Dequantizer", "Hear"},
                 {"Delossifier", "Difference"},
                 {"Delossifier", "Hear"},
                 {"Delossifier", "Left channel only (testing)"},
                 {"Delossifier", "Spectral hole filler - Reconstruct top part"},
                 {"Noise Gate", "Hear"}};
    // The search is limited to one section because the same key can occur in several, as Hear does
    // here. The message names both, so a leak can be traced to its page.
    for (const auto& n : never)
        EXPECT_EQ(sectionOf(text, n.section).find(std::string("\n") + n.key + "="),
                  std::string::npos)
            << n.section << ": " << n.key;

    // A second instance starts from the defaults, so the values it shows after loading can only
    // have come from the saved file. Reloading into the first one would prove nothing, since it
    // holds them already.
    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(v.id)), static_cast<float>(v.value))
            << v.key;
    // Defaults outside their range come back as constructed.
    EXPECT_FLOAT_EQ(static_cast<float>(again.value(PARAM_clipped_if_below_short_term_margin)),
                    0.27f);
    EXPECT_FLOAT_EQ(static_cast<float>(again.value(PARAM_pnr_continuous_learning_time)), 10.0f);
}

TEST(RepairAndProcessingStart, TheRepairScopeHoldsTheRepairKeysOnly) {
    Fixture f;
    std::string text;
    buildSettingsText(*f.set, text, ID_SAVE_REPAIR, false);
    for (const char* section :
         {"PNR", "Declipper", "Dequantizer", "Delossifier", "DeReverb", "Noise Gate", "FM Hiss"})
        EXPECT_FALSE(sectionOf(text, section).empty()) << section;
    // The declipper is off in a fresh tree, and its switch is written all the same. A file of this
    // scope therefore states defaults explicitly, and loading it can also switch a block off.
    EXPECT_NE(sectionOf(text, "Declipper").find("\nEnabled=0\n"), std::string::npos);
    // The keys outside the scope are searched for in the whole text, not in one section, so they
    // are caught wherever they might turn up.
    EXPECT_EQ(text.find("Pre amplifier="), std::string::npos);
    EXPECT_EQ(text.find("Quick adjust"), std::string::npos);
    // Without the dehummer: the scope starts at the declipper page.
    std::string noPnr;
    buildSettingsText(*f.set, noPnr, ID_SAVE_REPAIR_NOPNR, false);
    EXPECT_TRUE(sectionOf(noPnr, "PNR").empty());
    EXPECT_FALSE(sectionOf(noPnr, "Declipper").empty());
}

// ---- Loudness, speech detection and Natural Dynamics ---------------------------------

TEST(RepairAndProcessingStart, BandCountInEveryPass) {
    const struct {
        // The last row goes past the nine bands there are: 12 is used as 9. The rows 0 and 1 cover
        // the layouts without a pair of neighbouring bands, where slopes between bands and the
        // graph have nothing to show.
        int count; ///< as the settings hold it
        int used;  ///< the bands the pages show
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {9, 9}, {12, 9}};
    for (const auto& c : cases) {
        // Built with the count, then shown by the settings-to-parameters pass.
        Fixture f([&](ProcessingSettings& s) { s.ndMultiband.bandCount = c.count; });
        // The builder and each pass decide visibility on their own, so the same expectations are
        // run after every one of them. If one used a different rule, rows would flicker depending
        // on which pass ran last.
        const auto expectBands = [&](const char* pass) {
            for (int b = 0; b < kNdBands; ++b) {
                EXPECT_EQ(f.param(PARAM_NATURALDYNAMICS_monitor_band0 + b)->visible, b < c.used)
                    << pass << " N=" << c.count << " band " << b;
                EXPECT_EQ(f.param(PARAM_Expander_PunchRiseTime_band0 + b)->visible, b < c.used)
                    << pass << " N=" << c.count << " band " << b;
            }
            // A right slope leads to the next band up, so even the first band's needs a second
            // band. With a count of 1 the band's own rows are visible, but this one and the graph
            // are not.
            EXPECT_EQ(f.param(PARAM_NATURALDYNAMICS_steepness_right_band0)->visible, c.used > 1)
                << pass << " N=" << c.count;
            EXPECT_EQ(f.param(ID_NATURALDYNAMICS_GRAPH)->visible, c.used > 1)
                << pass << " N=" << c.count;
        };
        expectBands("builder and levels");
        modelToParams(*f.set, *f.common);
        expectBands("settings to parameters");
        // The lock element holds the count after it was held to the available bands, so for 12 it
        // reads 9. Rows that depend on it need no range check of their own.
        EXPECT_EQ(f.value(LOCK_NATURALDYNAMICS_BANDS), c.used) << c.count;
        paramsToModel(*f.set, *f.common);
        expectBands("parameters to settings");
        // The walk writes the corrected count back: settings that came in with 12 hold 9 from here
        // on. Code that indexes band records by this count relies on it staying in range.
        EXPECT_EQ(f.settings().ndMultiband.bandCount, c.used) << c.count;
        updateAvailability(*f.set, *f.common);
        expectBands("availability");
        updateDependents(*f.set, *f.common);
        expectBands("dependents");
        EXPECT_EQ(f.value(LOCK_NATURALDYNAMICS_BANDS), c.used) << c.count;
    }
    // A count chosen on the page reaches the settings and the band rows.
    Fixture f;
    // With four bands the highest index is 3, so band3 rows show and band4 rows do not. The right
    // slope of band 3 is hidden as well, because band 4, which it would lead to, is not in use.
    f.setValue(PARAM_NATURALDYNAMICS_Bands, 4);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.settings().ndMultiband.bandCount, 4);
    EXPECT_TRUE(f.param(PARAM_NATURALDYNAMICS_Freq_band3)->visible);
    EXPECT_FALSE(f.param(PARAM_NATURALDYNAMICS_Freq_band4)->visible);
    EXPECT_FALSE(f.param(PARAM_NATURALDYNAMICS_steepness_right_band3)->visible);
}

TEST(RepairAndProcessingStartRules, QuickAdjustFactor) {
    // The factor is the reciprocal of the value, held to 100, with the root taken afterwards. 0.5
    // gives 2.0, or about 1.414 with the root. Zero would divide by zero and gives 100, whose root
    // is 10, and a negative value gives 100 as well, so the root never sees a negative number.
    const struct {
        double value;
        bool squareRoot;
        double expected;
    } cases[] = {{0.5, false, 2.0}, {0.5, true, std::sqrt(2.0)}, {0.0, false, 100.0},
                 {0.0, true, 10.0}, {-1.0, false, 100.0},        {2.0, false, 0.5}};
    for (const auto& c : cases)
        EXPECT_NEAR(quickFactor(c.value, c.squareRoot), c.expected, 1e-9) << c.value;
}

TEST(RepairAndProcessingStart, QuickAdjustReachesBothBandRecords) {
    Fixture f;
    f.setValue(PARAM_QUICK_Aggressiveness, 0.5);
    f.setValue(PARAM_QUICK_Density, 1.5);
    f.setValue(PARAM_QUICK_BIYF, 2.0);
    paramsToModel(*f.set, *f.common);
    // Both records are checked in the same way, since the quick controls are meant to act on them
    // alike. A walk that filled only one would leave the two band blocks with different
    // adjustments.
    for (const auto& record : f.settings().quickBands) {
        EXPECT_FLOAT_EQ(record[0], 2.0f);
        // The density arrives as typed, 1.5, and not as a reciprocal. Place 9 belongs to none of
        // the three controls set here and has to stay at the neutral 1.0, which would show a value
        // written to the wrong place.
        EXPECT_FLOAT_EQ(record[1], 1.5f);
        EXPECT_FLOAT_EQ(record[9], 1.0f);
    }
    for (float deep : f.settings().quickDeepBass)
        EXPECT_FLOAT_EQ(deep, 2.0f);
}

TEST(RepairAndProcessingStart, SpeechDetectionLevelsAndHeader) {
    Fixture f;
    auto* below = dynamic_cast<PFloat*>(f.param(PARAM_VoiceDetection_stereo_voice_below));
    ASSERT_NE(below, nullptr);
    // The text shows the level with its sign turned around, as a distance below mono. Typed text
    // goes through the same reversal: 30 is stored as -30.
    EXPECT_EQ(std::string(below->getValueText(0, 0)), "25 dB below mono");
    EXPECT_TRUE(below->setFromText("30"));
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_VoiceDetection_stereo_voice_below)), -30.0f);
    // -30 shown would be +30 stored: outside -90 .. 0, refused.
    EXPECT_FALSE(below->setFromText("-30"));
    // A refused entry must leave the element untouched, so the value from the accepted entry is
    // still there.
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_VoiceDetection_stereo_voice_below)), -30.0f);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.settings().voiceDetection.stereoVoiceBelow, -30.0f);

    EXPECT_FALSE(f.param(ID_OPEN_SPEECHDETECTION_OUT3)->visible);
    f.setValue(PARAM_VoiceDetection_On, 1);
    // The header is brought into view by the walk from parameters to settings, not by the
    // availability pass. Setting the switch alone does not show it.
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(f.param(ID_OPEN_SPEECHDETECTION_OUT3)->visible);
    EXPECT_TRUE(f.settings().voiceDetection.enabled);
    // Switched on but unavailable counts as off.
    f.param(PARAM_VoiceDetection_On)->setAvailable(false);
    // The switch still holds 1 here; just its availability was taken away. The walk therefore has
    // to look at both, or an output header would be shown for a block that cannot run.
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.param(ID_OPEN_SPEECHDETECTION_OUT3)->visible);
}

TEST(RepairAndProcessingStart, AvailabilityFollowsTheBlocksAndTheirSettings) {
    Fixture f;
    const auto available = [&](int id) { return f.param(id)->available; };
    // The delossifier is switched on first. With the block off its two parts could be unavailable
    // for that reason, and the table would no longer show the effect of the block size.
    f.setValue(PARAM_DelossifierEnabled, 1);
    const struct {
        // The two parts need different sizes: at 10 neither is available, at 11 the hole filler
        // is, and at 12 the pre-ringing killer joins it.
        int blockSize;
        bool preringing, holeFiller;
    } sizes[] = {{10, false, false}, {11, false, true}, {12, true, true}};
    for (const auto& c : sizes) {
        f.setValue(PARAM_QualityLatency_BlockSize, c.blockSize);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(available(PARAM_Delossifier_PreringingKiller_Enabled), c.preringing)
            << c.blockSize;
        EXPECT_EQ(available(PARAM_Delossifier_SpectralHole_On), c.holeFiller) << c.blockSize;
    }
    // The long-term margin serves "Both" (4) only.
    f.setValue(PARAM_declipper_on, 1);
    for (int type : {1, 2, 3, 4}) {
        f.setValue(PARAM_declip_if, type);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(available(PARAM_declip_if_long_margin), type == 4) << type;
    }
    EXPECT_TRUE(available(PARAM_veil_margin));
    f.setValue(PARAM_declipper_on, 0);
    updateAvailability(*f.set, *f.common);
    EXPECT_FALSE(available(PARAM_veil_margin));
    // The switch of a block must stay available while the block is off. If it followed the same
    // rule as the block's settings, nobody could turn the block on again.
    EXPECT_TRUE(available(PARAM_declipper_on));
    // The dehummer's analysis page follows its switch, from its header to its last setting.
    for (int on : {1, 0}) {
        f.setValue(PARAM_pnr_on, on);
        updateAvailability(*f.set, *f.common);
        for (int id : {ID_OPEN_PNR_ANALYSIS, PARAM_pnr_analysis_min_median_position,
                       PARAM_pnr_analysis_ignore_highest_values})
            EXPECT_EQ(available(id), on == 1) << paramIdentifier(id);
    }
    // The Hear switches follow "enable hear and difference".
    for (int hear : {0, 1}) {
        // The flag is set directly on the instance, not through an element. The declipper and the
        // dehummer are both off by this point, so their Hear switches becoming available shows
        // that they follow this flag and do not wait for their blocks.
        f.common->general.hearAndDifference.store(hear);
        updateAvailability(*f.set, *f.common);
        for (int id : {PARAM_pnr_hear, PARAM_declipper_Hear, PARAM_dequantizer_Hear,
                       PARAM_NoiseHear, PARAM_NATURALDYNAMICS_Hear})
            EXPECT_EQ(available(id), hear == 1) << paramIdentifier(id);
    }
    // Natural Dynamics bands exist only below the count, with the block on.
    f.setValue(PARAM_NATURALDYNAMICS_On, 1);
    f.setValue(PARAM_NATURALDYNAMICS_Bands, 3);
    updateAvailability(*f.set, *f.common);
    EXPECT_TRUE(available(PARAM_Expander_Multiplier_band2));
    EXPECT_FALSE(available(PARAM_Expander_Multiplier_band3));
    // The right slope of band b leads to band b + 1, so it needs one band more than the band's own
    // rows. With three bands, band 2 is the last with a multiplier, but band 1 is the last with a
    // right slope.
    EXPECT_TRUE(available(PARAM_NATURALDYNAMICS_steepness_right_band1));
    EXPECT_FALSE(available(PARAM_NATURALDYNAMICS_steepness_right_band2));
}

// The pre-ringing Difference switch starts hidden like the other test
// controls, comes into view while it can act (the killer on, with hear and
// difference enabled) and leaves again when it cannot.
TEST(RepairAndProcessingStart, PreringingDifferenceIsSeenOnlyWhileAvailable) {
    Fixture f;
    Param* diff = f.param(PARAM_Delossifier_PreringingKiller_Diff);
    EXPECT_FALSE(diff->visible);
    f.setValue(PARAM_DelossifierEnabled, 1);
    // The factory block size and killer switch let the killer act.
    ASSERT_EQ(f.value(PARAM_QualityLatency_BlockSize), 12);
    ASSERT_EQ(f.value(PARAM_Delossifier_PreringingKiller_Enabled), 1);
    // The sequence 0, 1, 0 covers both directions. Coming back to 0 matters because an element
    // that was made visible once could otherwise stay on the page.
    for (const int hear : {0, 1, 0}) {
        f.common->general.hearAndDifference.store(hear);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(diff->available, hear == 1) << hear;
        EXPECT_EQ(diff->visible, hear == 1) << hear;
    }
}

TEST(RepairAndProcessingStart, TheDehummerPageReadsTheProfileOfTheChainsBlocks) {
    // The block marks its profile ready in the records it runs on; the
    // staged settings never see it. "Clear training data" and the status
    // line follow the block's records.
    Fixture f;
    // The dehummer is on so that the status line reports the filter data; switched off it would
    // read "Off." in both rounds.
    f.setValue(PARAM_pnr_on, 1);
    PnrSharedState& live = f.common->chainSettings->pnr;
    for (const bool ready : {false, true}) {
        // The ready flag and the first slot's valid mark are moved together, as a usable profile
        // needs a filled slot besides the announcement that it is there.
        live.ready.store(ready ? 1 : 0);
        live.slots[0].valid.store(ready ? 1 : 0);
        // Two passes are needed for the two checks: the first sets whether the reset button is
        // available, the second writes the status line.
        updateAvailability(*f.set, *f.common);
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.param(PARAM_PNR_RESET)->available, ready);
        // rfind with position 0 can only match at the very start of the text, so comparing its
        // result with 0 is a "starts with" test. Only the opening words are compared, and the rest
        // of the sentence can change without touching this test.
        EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status)).rfind("No filter data", 0) == 0,
                  !ready)
            << paramText(f.param(NOSAVEPARAM_dehummer_status));
    }
}

TEST(RepairAndProcessingStart, LoudnessMeasurementFollowsTheCpuHeavyDisplays) {
    // The measurement switch shows whether the meter runs: what is set on it
    // changes nothing and is taken back by the next pass.
    Fixture f;
    EXPECT_EQ(f.value(PARAM_itu1770_Display), 1.0) << "the CPU-heavy displays are on from the start";
    f.setValue(OUTPUT_FM_RF_On, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->loudnessOn.load());
    // The element is written by the walk that otherwise reads elements. It mirrors loudnessOn, so
    // after the displays are turned off it has to show 0 even though nobody changed it.
    EXPECT_EQ(f.value(PARAM_itu1770_Display), 0.0);
    f.setValue(PARAM_itu1770_Display, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.common->loudnessOn.load());
    EXPECT_EQ(f.value(PARAM_itu1770_Display), 0.0);
    f.setValue(OUTPUT_FM_RF_On, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(f.common->loudnessOn.load());
    EXPECT_EQ(f.value(PARAM_itu1770_Display), 1.0);
    f.setValue(PARAM_itu1770_Display, 0);
    // The opposite pass corrects the element as well. Whichever pass runs next, a hand-set 0 goes
    // back to 1 while the meter is running.
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_itu1770_Display), 1.0) << "the settings-to-parameters pass shows the meter's state";
    EXPECT_TRUE(f.common->loudnessOn.load());
    // Since the element only reflects another switch, saving it would put a value in the file that
    // the next pass overrides anyway.
    EXPECT_FALSE(f.param(PARAM_itu1770_Display)->isSaved());
}

TEST(RepairAndProcessingStart, DependentsKeepTheUsedBandFrequenciesInOrder) {
    Fixture f;
    f.setValue(PARAM_NATURALDYNAMICS_Bands, 4);
    const double start[] = {100, 200, 400, 800};
    for (int b = 0; b < 4; ++b)
        f.setValue(PARAM_NATURALDYNAMICS_Freq_band0 + b, start[b]);
    // This run uses up the change marks of the four starting values, which are already in order
    // and stay as they are. From here on each pass in the loop sees a single edited band.
    updateDependents(*f.set, *f.common);
    const auto frequency = [&](int b) { return f.value(PARAM_NATURALDYNAMICS_Freq_band0 + b); };
    const struct {
        int band;
        // The rows build on each other. From 100, 200, 400, 800 the first makes 100, 200, 200,
        // 800. Typing 1000 into band 1 then meets 200 in band 2, not the original 400. After 5000
        // and 50 the state is 50, 200, 200, 5000, and the last row brings band 3 down to 200.
        // Reordering them changes the expected values.
        double typed, kept;
    } cases[] = {
        {2, 150, 200},   // below band 1: takes band 1's value
        {1, 1000, 200},  // above band 2: takes band 2's value
        {3, 5000, 5000}, // the last band in use has no upper neighbour
        {0, 50, 50},     // the first has no lower one
        {3, 100, 200},   // the last one is still kept above its lower neighbour
    };
    for (const auto& c : cases) {
        f.setValue(PARAM_NATURALDYNAMICS_Freq_band0 + c.band, c.typed);
        updateDependents(*f.set, *f.common);
        EXPECT_DOUBLE_EQ(frequency(c.band), c.kept) << "band " << c.band << " typed " << c.typed;
        // Neighbours may be equal, since an out-of-order entry takes its neighbour's value
        // exactly. A strict comparison would fail after the first row, with 200 in both bands.
        for (int b = 1; b < 4; ++b)
            EXPECT_LE(frequency(b - 1), frequency(b)) << "after band " << c.band;
    }
    // The pass's own correction is no edit: a later walk leaves it alone,
    // and an unchanged frequency is not pulled into order.
    for (int b = 0; b < kNdBands; ++b)
        EXPECT_FALSE(f.param(PARAM_NATURALDYNAMICS_Freq_band0 + b)->takeChanged(kChangeMarkView));
    // The value is set and its mark taken away, which makes it look like something that was there
    // before. It lies above band 2's 200, yet the pass leaves it, because it corrects edits and
    // not existing states.
    f.setValue(PARAM_NATURALDYNAMICS_Freq_band1, 1000.0);
    f.param(PARAM_NATURALDYNAMICS_Freq_band1)->takeChanged(kChangeMarkView);
    updateDependents(*f.set, *f.common);
    EXPECT_DOUBLE_EQ(frequency(1), 1000.0);
}

TEST(RepairAndProcessingStart, HearSwitchesTakeTheirPlacesInTheHearRecord) {
    const struct {
        int id, place;
    } switches[] = {{PARAM_pnr_hear, 0},
                    {PARAM_declipper_Hear, 1},
                    {PARAM_dequantizer_Hear, 2},
                    {PARAM_Delossifier_PreringingKiller_Hear, 3},
                    {PARAM_Delossifier_SpectralHole_Hear, 4},
                    {PARAM_NoiseHear, 7},
                    {PARAM_NATURALDYNAMICS_Hear, 14}};
    Fixture f;
    for (const auto& s : switches) {
        f.setValue(s.id, 1);
        paramsToModel(*f.set, *f.common);
        // The whole record is checked, not just the switch's own place, so a switch that also set
        // a neighbour's flag would be found. This needs the other switches to be off, which the
        // read-back at the end of each round takes care of.
        for (int k = 0; k < HearRecord::kPositions; ++k)
            EXPECT_EQ(f.settings().hear.flags[k], k == s.place ? 1 : 0)
                << paramIdentifier(s.id) << " place " << k;
        // What the record holds after the exclusive-hear step the switch shows.
        f.settings().hear.flags[s.place] = 0;
        // With the flag cleared in the record, the pass has to bring the element down from 1 to 0.
        // The record decides which block is heard; the switch merely shows the outcome.
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(s.id), 0) << paramIdentifier(s.id);
        // Neither saved nor loaded: a restart never changes what goes on air.
        EXPECT_FALSE(f.param(s.id)->isSaved()) << paramIdentifier(s.id);
    }
}

TEST(RepairAndProcessingStart, BandQuestionHeadersAndTheDeprecatedSwitch) {
    Fixture f;
    auto* bands = dynamic_cast<ValueParam<int>*>(f.param(PARAM_NATURALDYNAMICS_Bands));
    ASSERT_NE(bands, nullptr);
    // The element carries the id of the question asked when an operator changes it. The check
    // below makes sure that this id also has an element in the tree, since the link by itself is
    // just a number.
    EXPECT_EQ(bands->popupId, PARAM_WARNING_NDBANDS);
    ASSERT_NE(f.param(PARAM_WARNING_NDBANDS), nullptr);
    updateAvailability(*f.set, *f.common);
    for (int id :
         {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST, ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION,
          ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER, ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH,
          ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION, ID_OPEN_NATURALDYNAMICS_TRADITIONAL}) {
        auto* header = dynamic_cast<PHr*>(f.param(id));
        ASSERT_NE(header, nullptr) << paramIdentifier(id);
        EXPECT_EQ(header->layoutWidth, 54) << paramIdentifier(id);
    }
    EXPECT_EQ(f.set->paramAs<PHr>(ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST)->span, 2);

    // The deprecated band-distance switch shows only away from its default,
    // unless deprecated settings are shown (from the commit after the switch).
    f.setValue(PARAM_NATURALDYNAMICS_On, 1);
    Param* distance = f.param(PARAM_NATURALDYNAMICS_compensate_for_band_distance);
    const struct {
        // The switch is shown when deprecated settings are shown or when its value is not the
        // default of 0. Only the first row, with neither condition met, hides it.
        bool showDeprecated;
        int value;
        bool shown;
    } cases[] = {{false, 0, false}, {false, 1, true}, {true, 0, true}, {true, 1, true}};
    for (const auto& c : cases) {
        setParamNumber(f.param(PARAM_Force_show_deprecated_settings), c.showDeprecated);
        setParamNumber(distance, c.value);
        paramsToModel(*f.set, *f.common);
        for (auto pass : {updateAvailability, updateDependents}) {
            // showOnlyIfChanged should be the opposite of showDeprecated, so this sets it wrongly
            // on purpose. The rows with value 0 do the work: a pass that left the flag alone would
            // show the switch in the first row and hide it in the third. With value 1 it is shown
            // under either rule.
            distance->showOnlyIfChanged = c.showDeprecated; // the wrong rule, for the pass to mend
            pass(*f.set, *f.common);
            EXPECT_EQ(distance->isShownByRule(), c.shown)
                << "deprecated shown " << c.showDeprecated << " value " << c.value;
        }
    }
}

// The passes that run every frame or commit allocate nothing over the group,
// with its blocks on and a slider moved between runs.
TEST(RepairAndProcessingStart, FramePassesAllocateNothing) {
    Fixture f;
    // The blocks are switched on so that the passes take the branches that do real work. With the
    // blocks off, an allocation inside such a branch would go unnoticed.
    for (int id : {PARAM_pnr_on, PARAM_declipper_on, PARAM_DelossifierEnabled, PARAM_NoiseEnabled,
                   PARAM_VoiceDetection_On, PARAM_NATURALDYNAMICS_On})
        f.setValue(id, 1);
    // Each pass runs once uncounted. Work that is done just the first time after the switches
    // changed is finished here, and the counted runs stand for ordinary frames.
    paramsToModel(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    const auto group5 = [&](auto pass) {
        // The level alternates between 0.5 and 0.6, so each run meets a changed element and cannot
        // skip its work. The change is made inside the counted call, which means that setting a
        // value must not allocate either.
        f.setValue(PARAM_NoiseLevel, f.value(PARAM_NoiseLevel) == 0.5 ? 0.6 : 0.5);
        ParamCursor cursor(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
        // The pass for one group expects the cursor to stand on that group's first element,
        // because it moves through the tree in order instead of looking up ids. Without the skip
        // it would treat the elements of group 1 as its own.
        cursor.skip(static_cast<std::size_t>(f.groupStart()));
        pass(*f.set, *f.common, cursor);
    };
    EXPECT_EQ(
        testsupport::allocationsIn([&] { group5(updateAvailabilityRepairAndProcessingStart); }),
        0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { group5(updateDependentsRepairAndProcessingStart); }),
              0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { group5(paramsToModelRepairAndProcessingStart); }),
              0u);
}

/// A Model that records the popups asked for instead of showing them.
class PopupModel : public Model {
public:
    // Keeping the requests as pairs of id and state lets a test compare the complete list, which
    // also catches a question asked twice.
    void showPopup(int id, int state) override { popups.emplace_back(id, state); }
    std::vector<std::pair<int, int>> popups;
};

TEST(RepairAndProcessingStart, AnOperatorsBandCountChangeAsksTheBandQuestion) {
    testsupport::TempDir home;
    // The FFT tables are set up before the instance is built, and a failure ends the test before
    // Common exists.
    ASSERT_TRUE(platform::initFftSpecs());
    Common common(nullptr, false, home.path().string().c_str());
    // The model is declared before the set because the set is given a pointer to it. Locals are
    // destroyed in reverse order, so the set goes first and its pointer stays valid for its whole
    // life.
    PopupModel model;
    ParSet set(&common, &model);
    // The link has to run both ways: the set received the model on construction, and the model
    // learns of its set here. It is cleared at the end of the test, since the set is destroyed
    // first and the model would otherwise be left with a dangling pointer.
    model.paramSet = &set;
    auto* bands = dynamic_cast<ValueParam<int>*>(set.param(PARAM_NATURALDYNAMICS_Bands));
    ASSERT_NE(bands, nullptr);
    // Asked every time: no remembered answer skips it.
    for (int count : {4, 6}) {
        model.popups.clear();
        // setByUser() is the operator's way in and asks the question; the tests above use
        // setParamNumber() to change values directly. It returns true when the value changed,
        // which is why 6 is accepted in the loop and refused when set again.
        EXPECT_TRUE(bands->setByUser(count));
        EXPECT_EQ(model.popups,
                  (std::vector<std::pair<int, int>>{{static_cast<int>(PARAM_WARNING_NDBANDS), 1}}))
            << count;
    }
    model.popups.clear();
    EXPECT_FALSE(bands->setByUser(6)); // unchanged: no question
    EXPECT_TRUE(model.popups.empty());
    model.paramSet = nullptr;
}

} // namespace

// The bass harmonics quick control takes room only while the bass boost's
// pages can be seen and the settings are unlocked, whichever pass runs last
// (away from its default; at the default it is hidden in any case).
TEST(RepairAndProcessingStart, QuickBassHarmonicsFollowTheBassBoostAndTheLock) {
    const struct {
        const char* name;
        std::function<void(Fixture&)> run;
    } passes[] = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"from settings", [](Fixture& f) { modelToParams(*f.set, *f.common); }},
        {"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }},
        {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
    };
    const struct {
        // The control is shown only with the bass boost on and the settings unlocked. The two
        // hidden rows each break one condition, so a pass that ignores either of them fails in one
        // row.
        bool bassBoost, locked, shown;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& pass : passes)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pass.name) + (c.bassBoost ? ", bass boost on" : ", off") +
                         (c.locked ? ", locked" : ", unlocked"));
            // A new instance is built for each of the 15 combinations of pass and case, so that no
            // lock, login or visibility flag carries over from the round before.
            Fixture f;
            setParamNumber(f.param(PARAM_BassBoost_Enabled), c.bassBoost);
            f.setValue(PARAM_QUICK_BB, 1.5);
            // This call derives LOCK_BB_VISIBLE from the bass boost switch. The ASSERT further
            // down confirms it, because a pass that reads the lock could not be judged if the lock
            // itself were wrong.
            updateLayoutLocks(*f.set);
            paramsToModel(*f.set, *f.common); // the settings hold the same values
            ASSERT_EQ(f.value(LOCK_BB_VISIBLE), c.bassBoost ? 1.0 : 0.0);
            f.setValue(PARAM_PASSWORD_PROTECTIONON, 1);
            f.set->paramAs<PHashedPassword>(PARAM_PASSWORD)->setFromText("pw");
            // Locked means that protection is on and nobody is logged in, so the login state is
            // the only thing that differs between the locked and unlocked cases. applyPasswordLock
            // then brings the state into the tree.
            f.set->loggedIn = c.locked ? 0 : 1;
            applyPasswordLock(*f.set, true);
            Param* quick = f.param(PARAM_QUICK_BB);
            // The flag is turned the wrong way just before the pass, after the other setup calls.
            // A right answer afterwards must come from the pass under test and cannot be left over
            // from the builder or an earlier call.
            quick->listed = !c.shown; // the other way, for the pass to mend
            pass.run(f);
            EXPECT_EQ(quick->isShownByRule(), c.shown);
        }
}
