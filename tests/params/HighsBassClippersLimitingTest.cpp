// Group 8's last stretch: the limiting and clipping page, the simple and the
// advanced clipper with its pages, and the end markers. Where the builder
// puts them, what files keep of them, the texts at their ends, the start
// states and stored copies, what the availability walk offers in each
// processing state, the distortion floor and the legacy-clipper question
// every pass settles alike, and the pre-limiter display.

#include "HighsBassClippersFixture.h"
#include "LookedUpIdentifiers.h"
#include "dsp/Clip.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/ScopeReset.h"
#include "params/SettingsIo.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/definitions/HighsBassClippersRules.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace highs_bass_clippers;

constexpr int kStretch = 450; ///< the stretch's first position in group 8

/// Every element id of positions 450 to 719, as the pages' element tables
/// and the availability and dependents row lists number them.
constexpr int kStretchIds[] = {
    10234, 10126, 14126, 10,    4600,  4598,  4599,  10128, 278,   279,   6721,  10893, 11713,
    6732,  6733,  10235, 10121, 105,   106,   10123, 107,   10122, 206,   10124, 204,   205,
    10236, 10370, 10125, 539,   13335, 8,     3936,  10034, 14124, 14125, 10127, 349,   10518,
    13052, 14127, 11034, 11029, 4001,  4002,  4003,  4004,  5228,  5299,  5300,  14128, 14129,
    13448, 8195,  14130, 8196,  8197,  8198,  8199,  8200,  8201,  8215,  8216,  14131, 12095,
    12096, 11156, 4959,  14136, 14143, 14137, 14138, 14139, 4983,  4984,  4986,  4988,  4985,
    4987,  6821,  8185,  14094, 10681, 10682, 2833,  2834,  2840,  2835,  2836,  2856,  2838,
    2842,  2843,  2839,  10697, 10696, 10237, 12093, 10063, 441,   442,   2845,  10129, 262,
    10130, 212,   213,   214,   215,   10238, 10064, 419,   468,   10277, 10767, 3036,  12094,
    14144, 12118, 10131, 6513,  3814,  6577,  6579,  6578,  7100,  3818,  3824,  6931,  7995,
    13200, 8002,  8007,  436,   437,   438,   439,   3815,  10239, 10065, 397,   14093, 389,
    404,   280,   3820,  10241, 14145, 14135, 10067, 420,   14133, 14134, 2858,  3001,  3002,
    10721, 12122, 545,   546,   826,   547,   12091, 11435, 6502,  6503,  6504,  6505,  6506,
    6512,  10720, 12119, 12120, 12121, 440,   2880,  409,   6736,  395,   396,   311,   294,
    10276, 5320,  5322,  11436, 6507,  6508,  6509,  6510,  6511,  13319, 8144,  10722, 3828,
    394,   398,   399,   10723, 2844,  449,   400,   8010,  410,   443,   3819,  8003,  8004,
    8009,  8008,  10242, 14146, 14132, 10068, 14150, 465,   466,   467,   445,   446,   12092,
    11093, 4601,  11737, 6776,  10066, 312,   292,   411,   548,   2518,  13040, 7777,  10857,
    3832,  14149, 3833,  3831,  3829,  3830,  12260, 7101,  14141, 14142, 7102,  7103,  7104,
    7105,  10606, 12123, 2584,  2585,  14147, 2586,  2587,  14148, 5890,  5891,  2520,  10243,
    10069, 10607, 435,   2588,  2589,  11004, 10713, 10379, 10381, 10383,
};

std::string viewText(Param* p) {
    return p != nullptr ? p->getViewText(0, 0) : "<none>";
}

bool isAvailable(Fixture& f, int id) {
    return f.param(id) != nullptr && f.param(id)->available;
}

TEST(HighsBassClippersLimiting, TheStretchFollowsTheRowListsAndEndsTheGroup) {
    Fixture f;
    ASSERT_EQ(f.set->groupLengths[7], 720);
    ASSERT_EQ(std::size(kStretchIds), 270u);
    for (int i = 0; i < 270; ++i) {
        const Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + kStretch + i)];
        EXPECT_EQ(p->id, kStretchIds[i])
            << "position " << kStretch + i << ": " << paramIdentifier(p->id);
    }
    for (auto [position, id] : {std::pair{450, ID_SUBLEVEL_LIMITINGCLIPPING},
                                {465, ID_SUBLEVEL_FINALLIMITER},
                                {476, ID_SUBLEVEL_LOUDNESS},
                                {532, ID_SUBLEVEL_LOUDNESS_PRELIMITER},
                                {546, ID_SUBLEVEL_LOUDNESS_BASS},
                                {559, ID_SUBLEVEL_LOUDNESS_HIGHS},
                                {588, ID_SUBLEVEL_LOUDNESS_CPU},
                                {596, ID_SUBLEVEL_LOUDNESS_DISTORTION},
                                {660, ID_SUBLEVEL_LOUDNESS_OPEN},
                                {709, ID_SUBLEVEL_LOUDNESS_ZOROZO}}) {
        EXPECT_EQ(f.position(id), position) << paramIdentifier(id);
        EXPECT_EQ(f.param(id)->type, TYPE_SUBLEVEL) << paramIdentifier(id);
    }
    EXPECT_EQ(f.set->settingsEnd, f.set->orderOf(ID_BEGIN_PROCESSING_END));
    EXPECT_EQ(f.position(ID_BEGIN_PROCESSING_END), 716);
    EXPECT_EQ(f.param(OUTPUT_PRECLIP)->type, TYPE_PRECLIP);
    EXPECT_TRUE(f.param(OUTPUT_PRECLIP)->isLiveDisplay());
    // Every pass leaves the group after its 720 elements, on the buttons page.
    f.availability();
    f.dependents();
    EXPECT_EQ(f.set->ordered()[static_cast<std::size_t>(f.first() + 720)]->id, ID_SUBLEVEL_BUTTONS);
    expectGroupResolves(8);
}

// Sections and keys as written; the retired and per-session settings never
// reach a file.
TEST(HighsBassClippersLimiting, FilesKeepTheirSectionsAndLeaveTheRetiredSettingsOut) {
    Fixture f;
    f.setValue(PARAM_HardLimit_Headroom_UNUSED, 0.005);
    f.setValue(PARAM_clipper_quality_reps_medium_size, 7);
    f.setValue(PARAM_zorozo_skip_smoothing, 1);
    std::string text;
    buildSettingsText(*f.set, text, ID_SAVE_TOTALINI);
    const std::string bs412 = sectionOf(text, "BS412");
    const std::string common = sectionOf(text, "Common");
    const std::string lossy = sectionOf(text, "Lossy compression output optimization");
    for (const char* key : {"\nMultipath Stereo Enabled=", "\nNo phase difference above=",
                            "\nMono bass=", "\nMono bass upto frequency="})
        EXPECT_NE(bs412.find(key), std::string::npos) << key;
    EXPECT_EQ(common.find("\nMultipath Stereo Enabled="), std::string::npos);
    for (const char* key : {"\nEnabled=", "\nSpike Protation pre-emphasis time=",
                            "\nOptimize clipper for lossy compression=", "\nDe-emhpasize stream=",
                            "\nDe-emhpasize stream time="})
        EXPECT_NE(lossy.find(key), std::string::npos) << key;
    for (const char* key : {"\nHard limit output=", "\nHard limit - faster=", "\nExtra loudness=",
                            "\nExtra loudness - Enabled=", "\nRelative loudness for non-FM="})
        EXPECT_NE(common.find(key), std::string::npos) << key;
    EXPECT_NE(sectionOf(text, "Final Limiter").find("\nPre-amp="), std::string::npos);
    // One line for both stereo reductions.
    const std::size_t reduce = common.find("\nStream - Reduce stereo to=");
    ASSERT_NE(reduce, std::string::npos);
    EXPECT_EQ(common.find("\nStream - Reduce stereo to=", reduce + 1), std::string::npos);
    for (const char* key : {"\nHard limit - headroom=",
                            "\nExtra loudness - New highs gap protection - Bass priority=",
                            "\nExtra loudness - Medium filtering steps=",
                            "\nExtra loudness - Dovuveruvo output level (if no MPX output)=",
                            "\nExtra loudness - Dovuveruvo - CPU - skip smoothing=",
                            "\nExtra loudness - Dovuveruvo - CPU - faster smoothing=",
                            "\nExtra loudness - Pre-limiter Monitor Output="})
        EXPECT_EQ(text.find(key), std::string::npos) << key;

    const FileValue values[] = {
        {"BS412", "Multipath Stereo Enabled", "1", PARAM_MultipathStereo_on, 1},
        {"BS412", "No phase difference above", "5000", PARAM_MultipathStereo_Filter2, 5000},
        {"Final Limiter", "Pre-amp", "0.997142494", PARAM_FinalLimiterPreAmp, 0.997142494},
        {"Final Limiter", "Pre-limiter relative volume", "1.75", PARAM_FinalLimiterPreLimitVolume,
         1.75},
        {"Common", "Extra loudness - Pre-limiter bands", "2048", PARAM_Loudness_PreLimiter_Bands,
         12},
    };
    const std::string path = f.home.file("clipper.qks");
    writeSettingsFile(path, values, "Stream - Reduce stereo to=1\n");
    loadAndSaveBack(f, path, values);
    EXPECT_DOUBLE_EQ(f.value(PARAM_StreamingStereo_MultPhase), 1.0);
    EXPECT_DOUBLE_EQ(f.value(PARAM_StreamingStereo_MultSeparation), 1.0);
    EXPECT_EQ(viewText(f.param(PARAM_FinalLimiterPreAmp)), "Simple clipper drive|100%");
    EXPECT_EQ(viewText(f.param(PARAM_FinalLimiterPreLimitVolume)), "Pre-limiter volume|175%");
}

// End texts, offsets and the drives' display factors.
TEST(HighsBassClippersLimiting, TextsShowTheirEndsAndTheDrivesTheirFactors) {
    {
        Fixture f;
        EXPECT_NE(viewText(f.param(PARAM_MAIN_loudness_deesser)).find("off"), std::string::npos);
        f.setValue(PARAM_MAIN_loudness_deesser, 199999);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MAIN_loudness_deesser)), 199998.0f);
        EXPECT_NE(viewText(f.param(PARAM_MAIN_loudness_deesser)).find("off"), std::string::npos);
        f.setValue(PARAM_MAIN_loudness_deesser, 100000);
        EXPECT_EQ(viewText(f.param(PARAM_MAIN_loudness_deesser)), "De-esser limit|+1.21 dB");
        // The asymptotic clipper starts above its "off" end.
        EXPECT_EQ(viewText(f.param(PARAM_asymptotic_clipper)), "Asymptotic -3 dB threshold|off");
        f.setValue(PARAM_asymptotic_clipper, 2);
        EXPECT_EQ(viewText(f.param(PARAM_asymptotic_clipper)).find("off"), std::string::npos);
        EXPECT_EQ(viewText(f.param(PARAM_Clipper_even_limit)), "Limit effect|100.0 %");
        f.setValue(PARAM_Clipper_even_limit, 1);
        EXPECT_EQ(viewText(f.param(PARAM_Clipper_even_limit)), "Limit effect|0.0 %");
        EXPECT_EQ(viewText(f.param(PARAM_clipper_bassshape_strength)), "Strength|off");
        EXPECT_EQ(viewText(f.param(PARAM_clipper_dovuveruvo_amplification)),
                  "Dovuveruvo output level (if no MPX output)|91.0%");
        EXPECT_NE(viewText(f.param(PARAM_Loudness)).find("0.0 dB (1.0x)"), std::string::npos);
        // The simple clipper off: the quick extra loudness alone.
        EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness),
                        static_cast<float>(f.value(PARAM_QUICK_ExtraLoudness)));
    }
    // Built while the simple clipper is on at a pre-amp of 0.5: a drive of 2
    // shows 0 dB; every pass keeps the factor the builder gave.
    Fixture f([](ProcessingSettings& s) {
        s.finalClipper.enabled = true;
        s.finalClipper.preAmp = 0.5f;
    });
    EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness),
                    0.5f * static_cast<float>(f.value(PARAM_QUICK_ExtraLoudness)));
    EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness_Normal), 0.5f);
    f.setValue(PARAM_QUICK_ExtraLoudness, 1.0);
    f.setValue(PARAM_Loudness, 2.0);
    f.dependents();
    EXPECT_NE(viewText(f.param(PARAM_Loudness)).find("0.0 dB (1.0x)"), std::string::npos);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness_Normal), 1.0f);
    f.setValue(PARAM_FinalLimiterEnabled, 0);
    f.availability();
    EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness), 1.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Loudness_Normal), 2.0f);
}

// The legacy switches start on (stored copy 1) and fall back to off when they
// become unavailable; the deprecated pages and the notice follow their rules.
TEST(HighsBassClippersLimiting, StoredCopiesAndStartStates) {
    Fixture f;
    for (int id :
         {PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on,
          PARAM_clipper_highs_gap_protection_preemphasized,
          PARAM_clipper_highs_gap_protection_preemphasized_hq,
          PARAM_clipper_bass_high_imd_reduction_legacy, PARAM_clipper_limit_instead_legacy}) {
        auto* b = dynamic_cast<ValueParam<bool>*>(f.param(id));
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(!b->getValue(0) && b->getValue(3) && b->resetToDefaultWhenUnavailable)
            << paramIdentifier(id);
        EXPECT_FALSE(b->isShownByRule()) << paramIdentifier(id); // at the default, not shown
    }
    // The start-up reset turns them on.
    resetScope(*f.set, ID_SAVE_AUDIOFM, 4, false, false);
    EXPECT_EQ(f.value(PARAM_clipper_bass_high_imd_reduction_legacy), 1.0);
    EXPECT_EQ(f.value(PARAM_clipper_highs_gap_protection_preemphasized), 1.0);
    EXPECT_EQ(f.value(PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on), 1.0);
    // Unavailable and on: the update's reset returns them to off (the
    // advanced clipper is off, so the legacy bass killer is unavailable).
    f.availability();
    EXPECT_FALSE(f.param(PARAM_clipper_bass_high_imd_reduction_legacy)->available);
}

// The builder forces the pre-limiter page and the bass protection header
// shown; the visibility pass that ends the set's construction, and every pass
// after it, keep them shown only while their switch is on (or deprecated
// settings are shown).
TEST(HighsBassClippersLimiting, ThePreLimiterPageAndTheBassProtectionHeaderFollowTheirSwitches) {
    Fixture f;
    for (int id : {ID_SUBLEVEL_LOUDNESS_PRELIMITER, ID_OPEN_CLIPBASSBOOST}) {
        EXPECT_TRUE(f.param(id)->showOnlyIfChanged) << paramIdentifier(id);
        EXPECT_FALSE(f.param(id)->showAlways) << paramIdentifier(id);
        EXPECT_FALSE(f.param(id)->isShownByRule()) << paramIdentifier(id);
    }
    EXPECT_FALSE(f.param(PARAM_BassProtection_Enabled)->isShownByRule());
    EXPECT_EQ(f.param(OUTPUT_PRECLIP)->webBoxHeight, 400);
    EXPECT_EQ(f.param(OUTPUT_PRECLIP)->webBoxWidth, 100);
    EXPECT_EQ(f.param(PARAM_Loudness_PreLimiter_Hear)->webBoxWidth, 50);
    // The advanced clipper on makes both switches available.
    f.setValue(PARAM_LoudnessOn, 1);
    f.availability();
    f.setValue(PARAM_Loudness_PreLimiter_On, 1);
    f.setValue(PARAM_BassProtection_Enabled, 1);
    f.availability();
    EXPECT_TRUE(f.param(ID_SUBLEVEL_LOUDNESS_PRELIMITER)->isShownByRule());
    EXPECT_TRUE(f.param(ID_OPEN_CLIPBASSBOOST)->isShownByRule());
    f.setValue(PARAM_Loudness_PreLimiter_On, 0);
    f.dependents();
    EXPECT_FALSE(f.param(ID_SUBLEVEL_LOUDNESS_PRELIMITER)->isShownByRule());
    EXPECT_TRUE(f.param(ID_OPEN_CLIPBASSBOOST)->isShownByRule());
    // With the advanced clipper off both switches are unavailable: a switch
    // that keeps its value 1 then forces nothing.
    f.setValue(PARAM_Loudness_PreLimiter_On, 1);
    f.setValue(PARAM_LoudnessOn, 0);
    f.availability();
    f.dependents();
    for (int id : {PARAM_Loudness_PreLimiter_On, PARAM_BassProtection_Enabled})
        ASSERT_FALSE(f.param(id)->available) << paramIdentifier(id);
    EXPECT_FALSE(f.param(ID_SUBLEVEL_LOUDNESS_PRELIMITER)->isShownByRule());
    EXPECT_FALSE(f.param(ID_OPEN_CLIPBASSBOOST)->isShownByRule());
}

// Every element of the group gets the user level its table gives, the end
// markers none; the level rows start where the builder put their elements.
TEST(HighsBassClippersLimiting, VisibilityGivesEveryElementItsLevel) {
    Fixture f;
    const struct {
        int id, level;
    } levels[] = {{ID_SUBLEVEL_HIGHSEFFECTS, 100},
                  {ID_SUBLEVEL_HIYF, 1},
                  {PARAM_hiyf_on, 0},
                  {ID_SUBLEVEL_LIMITINGCLIPPING, 0},
                  {ID_OPEN_LOUDNESS_MAIN, 100},
                  {PARAM_LoudnessOn, 0},
                  {PARAM_Loudness, 0},
                  {ID_SUBLEVEL_LOUDNESS_PRELIMITER, 4},
                  {ID_OPEN_CLIPBASSBOOST, 2}};
    for (const auto& l : levels) {
        const std::size_t at = static_cast<std::size_t>(f.set->orderOf(l.id));
        EXPECT_EQ(f.set->categoryBits[at], 8) << paramIdentifier(l.id);
        EXPECT_EQ(f.set->requiredLevels[at], l.level) << paramIdentifier(l.id);
    }
    for (int id : {ID_BEGIN_PROCESSING_END, ID_BEGIN_AUDIO_END, ID_BEGIN_AUDIOFM_END,
                   ID_BEGIN_ALLSETTINGS_END})
        EXPECT_EQ(f.set->categoryBits[static_cast<std::size_t>(f.set->orderOf(id))], 0)
            << paramIdentifier(id);
    for (int i = 0; i < 716; ++i)
        EXPECT_NE(f.set->categoryBits[static_cast<std::size_t>(f.first() + i)], 0)
            << "position " << i;
}

// "Requires advanced clipper" is laid out exactly when composite clipping is
// on without the advanced clipper, at construction and in every pass.
TEST(HighsBassClippersLimiting, TheAdvancedClipperNoticeShowsOnlyForCompositeClippingWithoutIt) {
    for (const bool clipper : {false, true}) {
        for (const bool composite : {false, true}) {
            SCOPED_TRACE(std::string(clipper ? "clipper on" : "clipper off") +
                         (composite ? ", composite on" : ", composite off"));
            Fixture f([&](ProcessingSettings& s) { s.clip2Ch.enabled = composite; });
            f.setValue(PARAM_composite_clipper_on, composite);
            f.setValue(PARAM_LoudnessOn, clipper);
            const bool expected = composite && !clipper;
            for (const bool availability : {false, true}) {
                availability ? f.availability() : f.dependents();
                EXPECT_EQ(f.param(ID_NEEDS_ADVANCED_CLIPPER)->listed, expected);
                EXPECT_EQ(f.param(ID_NEEDS_ADVANCED_CLIPPER)->visible, expected);
            }
        }
    }
}

// What the walk offers in each processing state: FM and AM, the main
// output's selection with the chain's second output, the clipper limiting
// instead of clipping, the lossy-codec optimisation and the block size.
TEST(HighsBassClippersLimiting, AvailabilityFollowsTheProcessingState) {
    // The streaming controls the main output carries only outside FM/AM (or
    // with the FM side's second output on the main output).
    const int streaming[] = {PARAM_SpikeProtection_preemphasize_on,
                             PARAM_override_optimize_for_lossy_codec,
                             ID_OPEN_GENCOM_ATTENUATEHIGHS,
                             PARAM_Loudness_Normal,
                             ID_OPEN_CLIPSTREAM,
                             PARAM_MAIN_loudness_oversampling_on,
                             ID_OPEN_STREAMING_STEREO2,
                             PARAM_StreamingStereo_on,
                             PARAM_StreamingStereo_StereoCenterBass,
                             ID_SUBLEVEL_LOUDNESS_OPEN_STREAMING,
                             ID_OPEN_GENCOM_BASSCLIPPER,
                             PARAM_clipper_run_as_limiter};
    // Clipping, not limiting: LO and (FM/AM or not run as limiter).
    const int clipping[] = {PARAM_Loudness_PreLimiter_On, PARAM_MAIN_loudness_deesser,
                            PARAM_clipper_new_highs_gap_protection, PARAM_clipper_quality,
                            PARAM_clipper_prioritize_mids};
    // The advanced clipper on is enough.
    const int clipperOn[] = {PARAM_clipper_bassshape_strength, PARAM_clipper_small_overlap_lq_mode,
                             PARAM_asymptotic_clipper,
                             PARAM_clipper_filter__on__N7_REPS20__off__N8_REPS2, ID_OPEN_CLIPFM};
    const struct Case {
        const char* name;
        bool fm, am;
        int output;    ///< the main output's selection
        bool second;   ///< the chain's second-output flag
        bool limiter;  ///< run as limiter
        bool lossy;    ///< the lossy-codec optimisation
        int blockSize; ///< 10: 1024 samples
        bool stream, clips, sound, smallFilter;
    } cases[] = {
        {"plain", false, false, 0, false, false, false, 11, true, true, true, false},
        {"block 1024", false, false, 0, false, false, false, 10, true, true, true, true},
        {"FM", true, false, 0, false, false, false, 11, false, true, true, false},
        {"FM, selection 6 without second output", true, false, 6, false, false, false, 11, false,
         true, true, false},
        {"FM, selection 6 with second output", true, false, 6, true, false, false, 11, true, true,
         true, false},
        {"limiter", false, false, 0, false, true, false, 10, true, false, false, true},
        {"AM limiter", false, true, 0, false, true, false, 11, false, true, true, false},
        {"limiter, lossy", false, false, 0, false, true, true, 11, true, false, false, false},
        {"lossy", false, false, 0, false, false, true, 11, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.setValue(PARAM_FM_Enabled, c.fm);
        f.setValue(PARAM_AM_Enabled, c.am);
        f.setValue(PARAM_DSO_WinampOutput, c.output);
        ASSERT_NE(f.common->mainChain, nullptr);
        f.common->mainChain->secondOutputOfBlock.store(c.second);
        f.setValue(PARAM_LoudnessOn, 1);
        f.setValue(PARAM_clipper_run_as_limiter, c.limiter);
        f.setValue(PARAM_override_optimize_for_lossy_codec, c.lossy);
        f.setValue(PARAM_QualityLatency_BlockSize, c.blockSize);
        // The clipper's switch counts as it was at the walk's start: two walks settle.
        f.availability();
        f.availability();
        ASSERT_TRUE(isAvailable(f, PARAM_LoudnessOn));
        for (int id : streaming)
            EXPECT_EQ(isAvailable(f, id), c.stream) << paramIdentifier(id);
        for (int id : clipping)
            EXPECT_EQ(isAvailable(f, id), c.clips) << paramIdentifier(id);
        for (int id : clipperOn)
            EXPECT_EQ(isAvailable(f, id), id != ID_OPEN_CLIPFM || c.fm) << paramIdentifier(id);
        EXPECT_EQ(isAvailable(f, PARAM_clipper_hiss_local_distortion_multiplier), c.sound);
        EXPECT_EQ(isAvailable(f, PARAM_clipper_smallfilter), c.smallFilter);
        EXPECT_EQ(isAvailable(f, PARAM_clipper_limit_instead_attack_time_ms),
                  c.limiter && c.stream);
        // Never usable, whatever the state.
        EXPECT_FALSE(isAvailable(f, PARAM_clipper_dovuveruvo_amplification));
        for (int id :
             {PARAM_HardLimit_Headroom_UNUSED, PARAM_new_highs_gap_protection_bass_priority,
              PARAM_clipper_quality_reps_medium_size, PARAM_zorozo_skip_smoothing})
            EXPECT_FALSE(f.param(id)->isSaved()) << paramIdentifier(id);
    }
    // The clipper's output bar has a value only while the clipper runs.
    Fixture f;
    f.setValue(PARAM_LoudnessOn, 0);
    f.availability();
    f.availability();
    EXPECT_FALSE(isAvailable(f, ID_Loudness_OutBar));
    EXPECT_FALSE(f.param(ID_Loudness_OutBar)->visible);
    // The advanced clipper takes the simple clipper's place.
    f.setValue(PARAM_LoudnessOn, 1);
    f.availability();
    f.availability();
    EXPECT_TRUE(isAvailable(f, ID_Loudness_OutBar));
    EXPECT_TRUE(f.param(ID_Loudness_OutBar)->visible);
    EXPECT_FALSE(f.param(ID_SUBLEVEL_FINALLIMITER)->visible);
    EXPECT_FALSE(f.param(PARAM_FinalLimiterEnabled)->visible);
    EXPECT_FALSE(isAvailable(f, PARAM_FinalLimiterPreLimit));
}

TEST(HighsBassClippersLimiting, TheDistortionFloorIsOneFunctionWithANanGuard) {
    const struct {
        double base;
        float floor;
    } cases[] = {{0.1, 0.8278539f},
                 {1.0, 6.0206f},
                 {0.0, 0.0f},
                 {-3.0, 0.0f},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(clipper::distortionFloorDb(c.base), c.floor, 2e-5f) << c.base;
    // A plain max would keep the NaN.
    EXPECT_FALSE(std::isnan(clipper::distortionFloorDb(std::nan(""))));

    Fixture f;
    auto* curve = dynamic_cast<PPeq*>(f.param(PARAM_Distortion_per));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->value->gainFloor, clipper::distortionFloorDb(0.1)); // from the builder
    EXPECT_EQ(curve->defaultValue->gainFloor, clipper::distortionFloorDb(0.1));
    EqCurve& staged = f.common->processingSettings->inputClipSettings.curve;
    f.availability(); // the staged record takes the floor from the first pass
    EXPECT_EQ(staged.gainFloor, clipper::distortionFloorDb(0.1));
    // One change raises each record's version once, whichever pass sees it.
    const struct {
        const char* pass;
        void (Fixture::*run)();
    } passes[] = {{"availability", &Fixture::availability}, {"dependents", &Fixture::dependents}};
    double base = 0.1;
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.pass);
        base += 0.5;
        const int stagedBefore = staged.externalVersion;
        const int curveBefore = curve->value->externalVersion;
        f.setValue(PARAM_ControlledDistortion_lowerlimit, base);
        (f.*pass.run)();
        (f.*passes[0].run)();
        (f.*passes[1].run)();
        EXPECT_EQ(staged.externalVersion, stagedBefore + 1);
        EXPECT_EQ(curve->value->externalVersion, curveBefore + 1);
        EXPECT_EQ(curve->value->gainFloor, clipper::distortionFloorDb(base));
        EXPECT_EQ(staged.gainFloor, clipper::distortionFloorDb(base));
    }
}

/// An owner that records the popups the passes show and hide.
class PopupRecorder : public ParamOwner {
public:
    int queueParamUpdate(Param*) override { return 0; }
    void addDisplayParam(Param*) override {}
    void addPopupParam(Param*) override {}
    void showPopup(int id, int state) override { popups.emplace_back(id, state); }
    void showMessage(int) override {}
    void showMessage(int, int) override {}
    void showParamHelp(Param*) override {}
    void showNotice(const char*) override {}
    void setCurrentPage(Param*, bool) override {}
    void updateScopeChoices(Param*) override {}
    void updateParSet() override {}
    float getSampleRate() const override { return 44100.0f; }
    ModelAction actionFor(ButtonAction) const override { return ModelAction{nullptr}; }
    PresetStore* presetStore() override { return nullptr; }
    /// The legacy-clipper question's calls since the last take.
    std::vector<int> take() {
        std::vector<int> states;
        for (auto [id, state] : popups)
            if (id == PARAM_WARNING_LEGACYCLIPPER)
                states.push_back(state);
        popups.clear();
        return states;
    }
    std::vector<std::pair<int, int>> popups;
};

// Shown once after a load with both legacy options on, hidden once when
// either drops, never raised between loads; every pass runs the same routine.
TEST(HighsBassClippersLimiting, TheLegacyClipperQuestionAfterALoadAndBetweenLoads) {
    Fixture f;
    PopupRecorder owner;
    f.set->model = &owner;
    f.setValue(PARAM_LoudnessOn, 1);
    f.setValue(PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on, 1);
    f.setValue(PARAM_clipper_bass_high_imd_reduction_legacy, 1);
    f.availability();
    f.availability();
    EXPECT_TRUE(owner.take().empty()); // both on between loads: nothing raises it

    using Steps = std::vector<int>;
    f.set->legacyClipperRecheck = 1; // a load
    f.dependents();
    EXPECT_EQ(owner.take(), Steps{1});
    f.availability();
    EXPECT_TRUE(owner.take().empty());
    f.setValue(PARAM_clipper_bass_high_imd_reduction_legacy, 0);
    f.availability();
    EXPECT_EQ(owner.take(), Steps{0});
    f.dependents();
    f.availability();
    EXPECT_TRUE(owner.take().empty());
    f.setValue(PARAM_clipper_bass_high_imd_reduction_legacy, 1);
    f.dependents();
    f.availability();
    EXPECT_TRUE(owner.take().empty());
    f.setValue(PARAM_clipper_bass_high_imd_reduction_legacy, 0);
    f.dependents();
    EXPECT_TRUE(owner.take().empty()); // not shown since the load: nothing to hide
    f.set->legacyClipperRecheck = 1;   // a load with one option off hides it
    f.availability();
    EXPECT_EQ(owner.take(), Steps{0});
    EXPECT_EQ(f.set->legacyClipperRecheck, 0);
    f.set->model = nullptr;
}

// The display changes once per completed set of the engine's data.
TEST(HighsBassClippersLimiting, ThePreLimiterDisplayUpdatesOncePerDataReady) {
    Fixture f;
    auto* display = dynamic_cast<PPreclip*>(f.param(OUTPUT_PRECLIP));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->source, nullptr);
    Clip* clipper = f.common->mainChain->currentClipper.load();
    ASSERT_NE(clipper, nullptr);
    Clip1Ch* engine = clipper->engines[0];
    ASSERT_NE(engine, nullptr);
    const auto changedViews = [&] {
        int n = 0;
        for (int v = 0; v < kViewCount; ++v)
            n += display->valueChanged[static_cast<std::size_t>(v)] != 0 ? 1 : 0;
        display->valueChanged.fill(0);
        return n;
    };
    display->updateDisplay(0, 0.0f);
    EXPECT_EQ(changedViews(), 0);
    engine->peakSpectraUpdated.store(true, std::memory_order_release);
    display->updateDisplay(0, 0.0f);
    EXPECT_EQ(changedViews(), kViewCount);
    EXPECT_FALSE(engine->peakSpectraUpdated.load());
    display->updateDisplay(0, 0.0f);
    EXPECT_EQ(changedViews(), 0);
}

// Older files: the clipper switch from the drive (row 7), the legacy switches
// off for files that never knew them (row 5), the preset-upgrade marker for
// files without the smooth-slope key (row 9).
TEST(HighsBassClippersLimiting, OlderFilesConvertAsTheyLoad) {
    const struct Case {
        const char* name;
        const char* text;
        double loudnessOn;
        double legacyHighs, legacyBassKiller; ///< after the start-up reset and the load
        int marker;                           ///< the hook's last value, -1: not called
    } cases[] = {
        {"a drive above 1 without the switch", "[Common]\nExtra loudness=1.5\n", 1, 0, 0, 0},
        {"a drive of 1 without the switch", "[Common]\nExtra loudness=1\n", 0, 0, 0, 0},
        {"the switch written", "[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=0\n", 0, 0,
         0, 0},
        {"FM with the bass protection, no smooth slope",
         "[FM Transmitter]\nEnabled=1\n[Common]\nExtra loudness=1.5\n", 1, 0, 0, 1},
        {"the smooth slope written",
         "[FM Transmitter]\nEnabled=1\n[Common]\nExtra loudness=1.5\n"
         "Extra loudness - New Bass Protection - Smooth Slope=1\n",
         1, 0, 0, -1},
        {"the old protection method written",
         "[Common]\nExtra loudness=1.5\nExtra loudness - Clipper protection method=1\n", 1, 1, 1,
         0},
        {"one legacy key written",
         "[Common]\nExtra loudness=1.5\nExtra loudness - Legacy bass killer=0\n", 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Left as it is (read as -1) unless the load writes it.
        f.common->presetUpgradeMarker = ~0u;
        resetScope(*f.set, ID_SAVE_AUDIOFM, 4, false, false);
        const std::string path = f.home.file("old.qks");
        writeSettingsFile(path, {}, c.text);
        ASSERT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
        EXPECT_EQ(f.value(PARAM_LoudnessOn), c.loudnessOn);
        EXPECT_EQ(f.value(PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on),
                  c.legacyHighs);
        EXPECT_EQ(f.value(PARAM_clipper_bass_high_imd_reduction_legacy), c.legacyBassKiller);
        EXPECT_EQ(static_cast<int>(f.common->presetUpgradeMarker.load()), c.marker);
    }
}

// The hard limiter's controls follow its switch; its retired headroom (a
// constant 0 dB that nothing reads) is neither usable nor on the page.
TEST(HighsBassClippersLimiting, TheHardLimitersHeadroomIsNeverUsable) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "hard limit on" : "hard limit off");
        Fixture f;
        f.setValue(PARAM_HardLimit, on);
        f.availability();
        for (int id : {PARAM_HardLimit_Diff, PARAM_HardLimit_Faster})
            EXPECT_EQ(isAvailable(f, id), on) << paramIdentifier(id);
        EXPECT_FALSE(isAvailable(f, PARAM_HardLimit_Headroom_UNUSED));
        EXPECT_FALSE(f.param(PARAM_HardLimit_Headroom_UNUSED)->visible);
        EXPECT_FALSE(f.param(PARAM_HardLimit_Headroom_UNUSED)->isShownByRule());
    }
}

// The clipper pages' walks, every switch they test on, allocate nothing once
// the set is built.
TEST(HighsBassClippersLimiting, TheWalksAllocateNothing) {
    Fixture f;
    for (int id : {PARAM_LoudnessOn, PARAM_HardLimit, PARAM_FinalLimiterEnabled,
                   PARAM_Loudness_PreLimiter_On, PARAM_BassProtection_Enabled,
                   PARAM_MultipathStereo_on, PARAM_StreamingStereo_on, PARAM_clipper_run_as_limiter,
                   PARAM_ControlledDistortion, PARAM_stage1_clipper_lowbass_on,
                   PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on,
                   PARAM_clipper_bass_high_imd_reduction_legacy})
        f.setValue(id, 1);
    f.availability();
    f.dependents();
    f.set->legacyClipperRecheck = 1;
    f.setValue(PARAM_ControlledDistortion_lowerlimit, 0.7);
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  f.availability();
                  f.dependents();
              }),
              0u);
}

} // namespace
