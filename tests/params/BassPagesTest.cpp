// The bass pages of group 8 (the overview, Immersive Bass, Duve Zozo with its
// Sub Bass Boost, Virezizudedu, the bass exciter and the bass clipper): where
// the builder puts them and their loops, the start states a fresh instance
// gives them, what a settings file keeps, and the availability and
// dependents walks over them.

#include "HighsBassClippersFixture.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace highs_bass_clippers;

std::string viewText(Param* p) { return p != nullptr ? p->getViewText(0, 0) : "<none>"; }

double storedCopy(Param* p) {
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p))
        return b->getValue(3) ? 1 : 0;
    if (auto* f = dynamic_cast<ValueParam<float>*>(p))
        return f->getValue(3);
    return -1;
}

// Every pass walks these pages by position: the page starts, the three loops
// in their order, and the identifiers other code looks up.
TEST(BassPages, PagesAndLoopsLieWhereTheWalksTakeThem) {
    Fixture f;
    const struct {
        int position;
        int id;
    } pages[] = {
        {209, ID_SUBLEVEL_BASSEFFECTS}, {234, ID_SUBLEVEL_BASSKESTRIS}, {271, ID_SUBLEVEL_BIYF},
        {314, ID_SUBLEVEL_BIYF_EQ},     {337, ID_SUBLEVEL_BASSBOOST},   {371, ID_SUBLEVEL_BE},
        {404, ID_SUBLEVEL_BASSCLIPPER}, {450, ID_SUBLEVEL_LIMITINGCLIPPING},
        // Positions the walks name.
        {223, LOCK_BB_VISIBLE},         {274, PARAM_biyf_on},           {315, PARAM_biyf_equalizer_peq},
        {348, PARAM_VIREZIZUDEDU_on},   {373, PARAM_BE_on},             {407, PARAM_BassClipper_Enabled},
        {437, PARAM_BASSCLIPPER_remove_harmonics_type_experimental},
    };
    std::printf("[ bass pages ] starts at");
    for (const auto& p : pages) {
        EXPECT_EQ(f.position(p.id), p.position) << paramIdentifier(p.id);
        if (f.set->param(p.id) != nullptr && f.set->param(p.id)->type == TYPE_SUBLEVEL)
            std::printf(" %d", f.position(p.id));
    }
    std::printf("\n");

    struct Loop {
        int firstPosition;
        int firstId;
        int count;
        const char* code;  ///< short code pattern of the loop index
        const char* key;   ///< settings key pattern
        int index, step;   ///< the first index and its step
    };
    const Loop loops[] = {
        {262, PARAM_IMMERSIVEBASS_remove_specific_harmonic_x2, 9, "BKCl%02d", "Maximum harmonic x%d", 2, 2},
        {441, PARAM_BASSCLIPPER_remove_specific_harmonic_x3, 9, "BcCl%02d", "Maximum harmonic x%d", 3, 2},
    };
    for (const Loop& l : loops)
        for (int i = 0; i < l.count; ++i) {
            Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + l.firstPosition + i)];
            char code[16], key[40];
            std::snprintf(code, sizeof code, l.code, l.index + l.step * i);
            std::snprintf(key, sizeof key, l.key, l.index + l.step * i);
            EXPECT_EQ(p->id, l.firstId + i);
            EXPECT_STREQ(p->getShortCode1(), code);
            EXPECT_STREQ(p->getKeyName(0), key);
        }
    // The exciter's two harmonic families: ten elements each, keys with 2, then 3.
    const int family[] = {ID_BE_MAIN_EXCITER_2,
                          PARAM_exciter_volume_2,
                          PARAM_exciter_original_start_freq_2,
                          PARAM_exciter_original_mul_start_2,
                          PARAM_exciter_original_mid1_freq_2,
                          PARAM_exciter_original_mul_mid1_2,
                          PARAM_exciter_original_mid2_freq_2,
                          PARAM_exciter_original_mul_mid2_2,
                          PARAM_exciter_original_end_freq_2,
                          PARAM_exciter_invert_phase_2};
    for (int h = 2; h <= 3; ++h)
        for (int k = 0; k < 10; ++k) {
            const int position = 384 + (h - 2) * 10 + k;
            Param* p = f.set->ordered()[static_cast<std::size_t>(f.first() + position)];
            EXPECT_EQ(p->id, family[k] + h - 2) << position;
            if (k > 0) {
                const std::string key = p->getKeyName(0);
                EXPECT_EQ(key.back(), '0' + h) << key;
            }
        }
    EXPECT_STREQ(f.param(PARAM_exciter_volume_3)->getKeyName(0), "Volume 3");
    EXPECT_STREQ(f.param(PARAM_exciter_original_mul_mid1_2)->getShortCode1(), "BEyXO1M2");

    for (const char* name : {"ID_SUBLEVEL_BASSEFFECTS", "ID_SUBLEVEL_BASSKESTRIS", "ID_SUBLEVEL_BIYF",
                             "ID_SUBLEVEL_BASSBOOST", "ID_SUBLEVEL_BE", "ID_SUBLEVEL_BASSCLIPPER",
                             "LOCK_BB_VISIBLE", "PARAM_BassBoost_Enabled"}) {
        const int position = f.position(f.set->idOf(name));
        EXPECT_TRUE(position >= 209 && position < 450) << name << " at " << position;
    }
    // Named by the scope groups, created by no builder.
    EXPECT_EQ(f.set->param(f.set->idOf("ID_SUBLEVEL_BASSBOOST_DETAILS")), nullptr);
}

// Right after the build, from a fresh instance's settings.
TEST(BassPages, FreshElementsStartAsTheirPagesSay) {
    Fixture f;
    Param* lock = f.param(LOCK_BB_VISIBLE);
    EXPECT_EQ(f.value(LOCK_BB_VISIBLE), 0);
    EXPECT_STREQ(lock->getKeyName(0), "");
    EXPECT_FALSE(lock->isSaved());
    // Out of the layout: the overview's bass boost group and the spare meters.
    for (int id : {ID_OPEN_BB_GEN_0, ID_OPEN_BB_PLACE_0, ID_OPEN_BB_AMP_0, OUTPUT_BB, OUTPUT_WB1_AA,
                   OUTPUT_WB2_AA, PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter,
                   PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter})
        EXPECT_FALSE(f.param(id)->listed) << paramIdentifier(id);
    EXPECT_TRUE(f.param(OUTPUT_WB1)->listed);
    // The deprecated bass boost page stays out of view.
    EXPECT_FALSE(f.param(ID_SUBLEVEL_BASSBOOST)->isShownByRule());
    // Band 2's upper slope keeps its factory 96 above the slider's 64.
    EXPECT_EQ(f.value(PARAM_biyf2_drop_per_oct), 96);
    EXPECT_EQ(dynamic_cast<PFloat*>(f.param(PARAM_biyf2_drop_per_oct))->maximum, 64);
    // "Look at frequencies up to" is a multiple of the peak frequency, shown in Hz.
    EXPECT_EQ(viewText(f.param(PARAM_biyf1_lpf_pre_filter)), "Look at frequencies up to|300.0 Hz");
    EXPECT_EQ(viewText(f.param(PARAM_biyf2_lpf_pre_filter)), "Look at frequencies up to|340.0 Hz");
    // The Sub Bass Boost curve comes from its parametric band: not drawn by hand.
    EXPECT_FALSE(f.param(PARAM_biyf_equalizer_peq)->isEditableInView(-1));
    EXPECT_TRUE(f.param(PARAM_BIYF_EQ_PEQ_Frequency_0)->visible);
    EXPECT_EQ(viewText(f.param(PARAM_biyf_Singleband_downspeed)), "Attack speed|250 ms");
    EXPECT_EQ(viewText(f.param(PARAM_biyf_Singleband_ratio)), "Ratio|INF");
    // The exciter's multipliers show against their harmonic's volume.
    EXPECT_FLOAT_EQ(f.factor(PARAM_exciter_original_mul_start_2), 0.5f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_exciter_original_mul_start_3), 0.25f);
    EXPECT_NE(viewText(f.param(PARAM_exciter_original_mul_start_2)).find("-6.0 dB"), std::string::npos);
    EXPECT_NE(viewText(f.param(PARAM_exciter_invert_phase_2)).find("+90 deg"), std::string::npos);
    EXPECT_EQ(f.param(PARAM_exciter_original_start_freq_2)->webBoxWidth, 50);
    EXPECT_EQ(f.param(PARAM_exciter_volume_2)->webBoxWidth, 100);
    // Stored copies: the legacy switches return to off, the 1770 weighting to on.
    EXPECT_EQ(storedCopy(f.param(PARAM_VIREZIZUDEDU_on)), 1);
    EXPECT_EQ(storedCopy(f.param(PARAM_biyf_compatibility_legacy_incoming_copy)), 1);
    EXPECT_EQ(storedCopy(f.param(PARAM_biyf_Singleband_itu1770_bass)), 0);
    // The bass clipper's defaults: the deform factor and overshoot stage
    // hidden, the clean-up levels shown with their own values.
    EXPECT_FALSE(f.param(PARAM_BASSCLIPPER_mode_3_deform_factor)->visible);
    EXPECT_FALSE(f.param(PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on)->visible);
    EXPECT_TRUE(f.param(PARAM_BASSCLIPPER_remove_specific_harmonic_x19)->visible);
    EXPECT_EQ(f.value(PARAM_BASSCLIPPER_remove_specific_harmonic_x3), -19);
    EXPECT_EQ(f.value(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x4), -25);
    EXPECT_EQ(viewText(f.param(PARAM_BASSCLIPPER_remove_harmonics)), "Cleanup unwanted harmonics|no");
}

// Start states that follow values the instance holds when the tree is built.
TEST(BassPages, BuildTimeValuesChooseTheStartStates) {
    {
        Fixture f([](ProcessingSettings& s) { s.bassClipper.cleanupOffsetDb = 3; });
        EXPECT_EQ(f.value(PARAM_BASSCLIPPER_remove_specific_harmonic_x3), -19);
        EXPECT_EQ(viewText(f.param(PARAM_BASSCLIPPER_remove_specific_harmonic_x3)),
                  "Maximum level x3|-16.0 dB");
    }
    {
        Fixture f([](ProcessingSettings& s) {
            s.bassClipper.enabled = 1;
            s.bassClipper.shape = 3;
            s.bassClipper.configurableLevels = 0;
        });
        for (int id : {PARAM_BASSCLIPPER_mode_3_deform_factor,
                       PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on,
                       PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level})
            EXPECT_TRUE(f.param(id)->visible) << paramIdentifier(id);
        EXPECT_FALSE(f.param(PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter)->visible);
        EXPECT_FALSE(f.param(PARAM_BASSCLIPPER_remove_all_harmonics_offset)->visible);
        EXPECT_FALSE(f.param(PARAM_BASSCLIPPER_remove_specific_harmonic_x11)->visible);
    }
    {
        Fixture f([](ProcessingSettings& s) {
            s.bassBoostHarmonics.legacyEnable = 1;
            s.endHighs.strength = 0;
        });
        EXPECT_FALSE(f.param(PARAM_VIREZIZUDEDU_headroom)->visible);
        EXPECT_TRUE(f.param(PARAM_BassBoost_Freq2)->visible);
        EXPECT_FLOAT_EQ(f.factor(PARAM_exciter_volume_2), 0.0f);
        EXPECT_FLOAT_EQ(f.factor(PARAM_exciter_original_mul_mid2_3), 0.0f);
    }
}

// A file with every bass effect off loads, leaves the blocks' settings
// unavailable and saves back unchanged; solo switches stay out of files.
TEST(BassPages, ASettingsFileLoadsAndSavesBackUnderItsSections) {
    Fixture f;
    const FileValue values[] = {
        {"Duve Zozo", "Enabled", "0", PARAM_biyf_on, 0},
        {"Duve Zozo", "Before Multibands", "After Multibands", PARAM_biyf_before_mb, 2},
        {"Duve Zozo", "Peak frequency 1", "60", PARAM_biyf1_lowpass_freq, 60},
        {"Duve Zozo", "Sub Bass Boost Enabled", "0", PARAM_biyf_equalizer_on, 0},
        {"Basskestrizer", "Enabled", "0", PARAM_BassKestris_Enabled, 0},
        {"Basskestrizer", "Place in chain", "After AGC", PARAM_BassKestris_place, 2},
        {"Bass Boost", "Enabled", "0", PARAM_BassBoost_Enabled, 0},
        {"Bass Boost", "Strength", "2", PARAM_BassBoost_Strength2, 2},
        {"Virezizudedu", "Strength", "0.5", PARAM_VIREZIZUDEDU_multiply_effect, 0.5},
        {"Bass Exciter", "Bass Exciter On", "0", PARAM_BE_on, 0},
        {"Bass Exciter", "Volume 3", "0.5", PARAM_exciter_volume_3, 0.5},
        {"Bass Clipper", "Enabled", "0", PARAM_BassClipper_Enabled, 0},
        {"Bass Clipper", "Remove harmonics type", "Reduce by specified amount",
         PARAM_BASSCLIPPER_remove_harmonics_type_experimental, 0},
        {"Bass Clipper", "Mode", "Configurable", PARAM_BASSCLIPPER_clipper_mode, 3},
        {"Bass Clipper", "Maximum harmonic x7", "-30", PARAM_BASSCLIPPER_remove_specific_harmonic_x7, -30},
    };
    const std::string file = f.home.file("bass.qks");
    writeSettingsFile(file, values,
                      "[Basskestrizer]\nHear=1\nBypass remove harmonics artifacts=1\n"
                      "[Duve Zozo]\nHear=1\n[Bass Boost]\nHear=1\n[Bass Exciter]\nHear=1\n"
                      "[Bass Clipper]\nHear=1\nBypass remove harmonics artifacts=1\n");
    const std::string text = loadAndSaveBack(f, file, values, [&] {
        for (int id : {PARAM_BassKestris_Hear, PARAM_biyf_hear, PARAM_BassBoost_Hear, PARAM_BE_hear,
                       PARAM_BassClipper_Hear, PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter,
                       PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter})
            EXPECT_EQ(f.value(id), 0) << paramIdentifier(id);
        f.dependents();
        f.availability();
        for (int id : {PARAM_BassKestris_place, PARAM_BASSKESTRIS_remove_harmonics,
                       PARAM_biyf_before_mb, PARAM_biyf1_volume, PARAM_biyf_equalizer_on,
                       PARAM_biyf_Singleband_ratio, PARAM_BASSCLIPPER_drive, PARAM_exciter_volume_2})
            EXPECT_FALSE(f.param(id)->available) << paramIdentifier(id);
    });
    for (const char* section : {"Basskestrizer", "Duve Zozo", "Bass Boost", "Bass Exciter", "Bass Clipper"})
        for (const char* never : {"\nHear=", "\nBypass remove harmonics artifacts=", "\nDifference 1=",
                                  "\nAll bass/highs effects Enabled=", "\n="})
            EXPECT_EQ(sectionOf(text, section).find(never), std::string::npos) << section << never;
}

// The availability walk over the bass pages: the master switch, the block
// size each block needs, and the two bass boost engines.
TEST(BassPages, AvailabilityFollowsTheSwitchesAndTheBlockSize) {
    struct Case {
        const char* name;
        double blockSize;
        bool allOn;
        bool duveZozo, exciter, clipper; ///< each block's switch is available
    };
    const Case cases[] = {
        {"all effects off", 11, false, false, true, true},
        {"blocks of 256", 8, true, false, false, true},
        {"blocks of 512", 9, true, true, false, true},
        {"blocks of 1024", 10, true, true, true, true},
        {"blocks of 128", 7, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.setValue(PARAM_QualityLatency_BlockSize, c.blockSize);
        f.setValue(PARAM_AllBassHighs_Enabled, c.allOn);
        for (int id : {PARAM_BassKestris_Enabled, PARAM_biyf_on, PARAM_biyf_equalizer_on,
                       PARAM_BE_on, PARAM_BassClipper_Enabled, PARAM_BassBoost_Enabled})
            f.setValue(id, 1);
        f.availability();
        EXPECT_EQ(f.param(PARAM_BassKestris_Enabled)->available, c.allOn);
        EXPECT_EQ(f.param(PARAM_BASSKESTRIS_lowpass_freq)->available, c.allOn);
        EXPECT_EQ(f.param(PARAM_biyf_on)->available, c.duveZozo);
        EXPECT_EQ(f.param(PARAM_biyf2_volume)->available, c.duveZozo);
        EXPECT_EQ(f.param(PARAM_biyf_Singleband_threshold)->available, c.duveZozo);
        EXPECT_EQ(f.param(PARAM_BE_on)->available, c.exciter);
        EXPECT_EQ(f.param(PARAM_exciter_invert_phase_3)->available, c.exciter);
        EXPECT_EQ(f.param(PARAM_BassClipper_Enabled)->available, c.clipper);
        EXPECT_EQ(f.param(PARAM_BASSCLIPPER_threshold)->available, c.clipper);
        // The headers before each switch settle in the same walk.
        EXPECT_EQ(f.param(ID_BIYF_MAIN_0)->available, c.duveZozo);
        EXPECT_EQ(f.param(ID_OPEN_BASSCLIPPER_0)->available, c.clipper);
        // As built: the exciter's main header follows the bass clipper.
        EXPECT_EQ(f.param(ID_OPEN_BE_MAIN)->available, c.clipper);
        EXPECT_FALSE(f.param(LOCK_BB_VISIBLE)->available);
        // Solo listening follows the hear-and-difference switch alone.
        EXPECT_TRUE(f.param(PARAM_BassKestris_Hear)->available);
        EXPECT_TRUE(f.param(PARAM_biyf_equalizer_hear)->available);
    }

    // Legacy mode swaps the seven settings of the newer engine with the
    // twelve legacy elements, alike in both walks.
    const int newer[] = {PARAM_VIREZIZUDEDU_multiply_effect, PARAM_VIREZIZUDEDU_headroom,
                         PARAM_VIREZIZUDEDU_lookahead, PARAM_VIREZIZUDEDU_lowpass_freq,
                         PARAM_VIREZIZUDEDU_lowpass_slope, PARAM_VIREZIZUDEDU_output_lowpass_freq,
                         PARAM_VIREZIZUDEDU_output_lowpass_slope};
    const int legacy[] = {ID_OPEN_BB_STRENGTH, PARAM_BassBoost_Drive, PARAM_BassBoost_Strength2,
                          ID_OPEN_BB_FREQS, PARAM_BassBoost_Freq1, PARAM_BassBoost_Freq2,
                          PARAM_BassBoost_HarmonicsFreq1, PARAM_BassBoost_HarmonicsFreq2,
                          ID_OPEN_BB_BEHAVIOR, PARAM_BassBoost_ClipLevelIsRelative,
                          PARAM_BassBoost_ClipLevel, PARAM_BassBoost_PreserveLouderPeaks};
    for (const bool mode : {false, true}) {
        SCOPED_TRACE(mode ? "legacy" : "newer");
        Fixture f;
        f.setValue(PARAM_BassBoost_Enabled, 1);
        f.setValue(PARAM_VIREZIZUDEDU_on, mode);
        f.availability();
        for (int id : newer)
            EXPECT_EQ(f.param(id)->available, !mode) << paramIdentifier(id);
        for (int id : legacy)
            EXPECT_EQ(f.param(id)->available, mode) << paramIdentifier(id);
        // Each walk shows the engine in use (the other walk's states undone first).
        for (const bool viaAvailability : {true, false}) {
            for (int id : newer)
                f.param(id)->setVisibleFlag(mode);
            for (int id : legacy)
                f.param(id)->setVisibleFlag(!mode);
            viaAvailability ? f.availability() : f.dependents();
            for (int id : newer)
                EXPECT_EQ(f.param(id)->visible, !mode) << paramIdentifier(id) << viaAvailability;
            for (int id : legacy)
                EXPECT_EQ(f.param(id)->visible, mode) << paramIdentifier(id) << viaAvailability;
        }
        // Enabled, the page is forced into view.
        EXPECT_TRUE(f.param(ID_SUBLEVEL_BASSBOOST)->isShownByRule());
    }

    // The legacy switch on and unavailable returns to off in the clean-up.
    Fixture f;
    f.setValue(PARAM_VIREZIZUDEDU_on, 1);
    f.setValue(PARAM_BassBoost_Enabled, 0);
    f.availability();
    EXPECT_TRUE(f.param(PARAM_VIREZIZUDEDU_on)->resetWhenUnavailable());
    EXPECT_EQ(f.value(PARAM_VIREZIZUDEDU_on), 0);
}

// The overview's bass boost group is laid out while its lock says so and the
// interface is unlocked; the availability walk leaves its layout alone.
TEST(BassPages, TheOverviewsBassBoostGroupFollowsTheLockAndTheAccess) {
    Fixture f;
    const int group[] = {ID_OPEN_BB_GEN_0, ID_OPEN_BB_PLACE_0, ID_OPEN_BB_AMP_0, OUTPUT_BB};
    const struct {
        bool lock, unlocked, listed;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        f.setValue(LOCK_BB_VISIBLE, c.lock);
        f.set->unlockedState = c.unlocked ? 1 : 0;
        f.dependents();
        for (int id : group)
            EXPECT_EQ(f.param(id)->listed, c.listed) << paramIdentifier(id) << c.lock << c.unlocked;
        f.availability();
        for (int id : group)
            EXPECT_EQ(f.param(id)->listed, c.listed) << paramIdentifier(id);
    }
}

// An edit of the Sub Bass Boost curve, its frequency or its Q marks the curve
// once, whichever pass sees it first.
TEST(BassPages, ACurveEditMarksTheCurveOnceForWhicheverPassSeesItFirst) {
    for (const int edited : {PARAM_biyf_equalizer_peq, PARAM_BIYF_EQ_PEQ_Frequency_0, PARAM_BIYF_EQ_PEQ_Q_0})
        for (const bool availabilityFirst : {true, false}) {
            SCOPED_TRACE(std::string(paramIdentifier(edited)) + (availabilityFirst ? ", availability" : ", dependents"));
            Fixture f;
            f.availability();
            f.dependents();
            SyncState& sync = syncStateOf(*f.set);
            sync.subBassCurveMarker = 0;
            Param* curve = f.param(PARAM_biyf_equalizer_peq);
            curve->valueChanged.fill(0);
            if (edited == PARAM_biyf_equalizer_peq)
                curve->markChanged(kAllViews);
            else
                f.setValue(edited, f.value(edited) * 1.5);
            if (availabilityFirst)
                f.availability();
            else
                f.dependents();
            EXPECT_EQ(sync.subBassCurveMarker, 2);
            EXPECT_TRUE(viewFlag(curve->valueChanged, 0));
            EXPECT_TRUE(viewFlag(curve->valueChanged, 29));
            EXPECT_FALSE(viewFlag(curve->valueChanged, kChangeMarkView));
            // The other pass finds nothing left to react to.
            sync.subBassCurveMarker = 1;
            if (availabilityFirst)
                f.dependents();
            else
                f.availability();
            EXPECT_EQ(sync.subBassCurveMarker, 1);
        }
}

// Only the legacy frequency that was touched is put back in order, through
// the setter and without a clamp; the next pass sees no change.
TEST(BassPages, ATouchedBassBoostFrequencyIsPutBackInOrder) {
    struct Case {
        int touched;
        double value;
        double f2;
        double expected;
    };
    const Case cases[] = {
        {PARAM_BassBoost_Freq1, 120, 150, 100},
        {PARAM_BassBoost_Freq1, 120, 30, 0},
        {PARAM_BassBoost_Freq1, 40, 150, 40},
        {PARAM_BassBoost_HarmonicsFreq2, 100, 150, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(paramIdentifier(c.touched));
        Fixture f;
        f.dependents();
        // Set without being touched since the last pass.
        const auto quietly = [&](int id, double v) {
            f.setValue(id, v);
            Param* p = f.param(id);
            p->takeChanged(kChangeMarkView);
            takeViewFlag(p->stateChanged, kChangeMarkView);
        };
        quietly(PARAM_BassBoost_Freq2, c.f2);
        quietly(PARAM_BassBoost_HarmonicsFreq1, 200);
        f.setValue(c.touched, c.value);
        f.dependents();
        EXPECT_EQ(f.value(c.touched), c.expected);
        EXPECT_EQ(f.value(PARAM_BassBoost_Freq2), c.f2) << "an untouched frequency stays";
        f.dependents();
        EXPECT_EQ(f.value(c.touched), c.expected);
        EXPECT_FALSE(f.param(c.touched)->takeChanged(kChangeMarkView));
    }
}

// A file that holds the legacy frequencies out of order is put in order by
// its first load, the settings taking the corrected values in the same load:
// saved and loaded again it gives the same file, the values unchanged.
TEST(BassPages, OutOfOrderBassBoostFrequenciesSettleOnTheirFirstLoad) {
    struct Case {
        const char* name;
        double file[4];     ///< the four frequencies, low to high, as the file holds them
        double expected[4]; ///< after the load
    };
    const Case cases[] = {
        // The input filter lies wholly above the output filter's start
        // (still at its factory value): its end comes down first, then its
        // start follows.
        {"input above output", {800, 900, 120, 250}, {70, 120, 120, 250}},
        {"all four reversed", {900, 600, 300, 100}, {0, 50, 50, 100}},
        {"one pair crossed", {500, 100, 300, 200}, {50, 100, 150, 200}},
        {"already in order", {40, 200, 300, 500}, {40, 200, 300, 500}},
    };
    const char* keys[] = {"Start lowpass frequency of input filter",
                          "End lowpass frequency of input filter",
                          "Start lowpass frequency of output filter",
                          "End lowpass frequency of output filter"};
    const int ids[] = {PARAM_BassBoost_Freq1, PARAM_BassBoost_Freq2, PARAM_BassBoost_HarmonicsFreq1,
                       PARAM_BassBoost_HarmonicsFreq2};
    const auto record = [](Fixture& f) {
        const auto& b = f.common->processingSettings->bassBoost;
        return std::vector<double>{b.inputFilterStart, b.inputFilterEnd, b.outputFilterStart,
                                   b.outputFilterEnd};
    };
    const auto load = [](Fixture& f, const std::string& text) {
        SettingsMap map;
        parseSettingsText(text.data(), text.size(), map);
        applySettings(*f.set, false, map, ID_SAVE_TOTALINI, "bass-boost.qks");
        std::string saved;
        buildSettingsText(*f.set, saved, ID_SAVE_TOTALINI);
        return saved;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = "[Bass Boost]\n";
        for (int i = 0; i < 4; ++i)
            file += std::string(keys[i]) + "=" + std::to_string(static_cast<int>(c.file[i])) + "\n";
        Fixture first;
        const std::string saved = load(first, file);
        const std::vector<double> expected(std::begin(c.expected), std::end(c.expected));
        std::vector<double> values;
        for (int id : ids)
            values.push_back(first.value(id));
        EXPECT_EQ(values, expected);
        EXPECT_EQ(record(first), expected) << "the settings hold the corrected values";

        Fixture second;
        EXPECT_EQ(load(second, saved), saved) << "a fresh program saves what it loaded";
        EXPECT_EQ(record(second), expected);
    }
}

// Any pass run twice raises nothing the second time, the hidden levels
// included (they still take the offset).
TEST(BassPages, ASecondRunRaisesNothing) {
    Fixture f;
    f.setValue(PARAM_BassClipper_Enabled, 1);
    f.setValue(PARAM_BASSCLIPPER_remove_harmonics_type_experimental, 0);
    f.setValue(PARAM_BASSCLIPPER_remove_all_harmonics_offset, -6);
    f.setValue(PARAM_QUICK_BIYF, 2);
    const int first = f.first() + f.position(ID_SUBLEVEL_BASSEFFECTS);
    const int end = f.first() + f.position(ID_BEGIN_PROCESSING_END);
    const auto clearFlags = [&] {
        for (int i = first; i < end; ++i) {
            Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
            p->valueChanged.fill(0);
            p->stateChanged.fill(0);
            p->visibilityChanged.fill(0);
        }
    };
    for (const bool availability : {true, false}) {
        SCOPED_TRACE(availability ? "availability" : "dependents");
        availability ? f.availability() : f.dependents();
        clearFlags();
        availability ? f.availability() : f.dependents();
        for (int i = first; i < end; ++i) {
            Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
            EXPECT_FALSE(viewFlag(p->valueChanged, 0) || viewFlag(p->stateChanged, 0) ||
                         viewFlag(p->visibilityChanged, 0))
                << paramIdentifier(p->id);
        }
    }
    // Neither walk allocates.
    EXPECT_EQ(testsupport::allocationsIn([&] { f.availability(); }), 0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { f.dependents(); }), 0u);
    Param* level = f.param(PARAM_BASSCLIPPER_remove_specific_harmonic_x5);
    EXPECT_FALSE(level->visible);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(level)->displayOffset, -6.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_biyf1_volume), 2.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_biyf_biyfEqualizer_effectStrength), 2.0f);
}

} // namespace
