// Group 8 to the processing settings and back: every bound value reaches its
// record field and returns, the highs exciter's solo flag has its own place
// and stays out of files, and a run over unchanged settings allocates nothing.

#include "HighsBassClippersFixture.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/DisplayParams.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/SettingsPasses.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace highs_bass_clippers;

/// A bound value: its element, a value far from its default and the field
/// it lands in.
struct Bound {
    int id;
    double value;
    double (*field)(const ProcessingSettings&);
};

#define FIELD(expr) [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }
const Bound kBound[] = {
    {PARAM_HE_on, 1, FIELD(highsExciter.on)},
    {PARAM_HE_diff, 1, FIELD(highsExciter.difference)},
    {PARAM_HE_place, 2, FIELD(highsExciter.place)},
    {PARAM_HE_effectStrength, 2, FIELD(highsExciter.effectStrength)},
    {PARAM_HE_start_freq, 4000, FIELD(highsExciter.startFrequency)},
    {PARAM_HE_end_freq, 9000, FIELD(highsExciter.endFrequency)},
    {PARAM_HE_invert, 1, FIELD(highsExciter.invert)},
    {PARAM_HE_swap_channels, 1, FIELD(highsExciter.swapChannels)},
    {PARAM_HE_percentage_of_peak, 0.25, FIELD(highsExciter.percentageOfPeak)},
    {PARAM_HE_use_climbing_offset, 1, FIELD(highsExciter.climbingOffset)},
    // The highs generator.
    {PARAM_hiyf_on, 1, FIELD(highs.on)},
    {PARAM_hiyf_before_mb, 1, FIELD(highs.beforeMultibands)},
    {PARAM_hiyf_volume, 0.4, FIELD(highs.strength)},
    {PARAM_hiyf_shape_width, 64, FIELD(highs.shapeWidth)},
    {PARAM_hiyf_start_at_freq_2, 7000, FIELD(highs.maximumWorkingAbove)},
    {PARAM_hiyf_start_at_freq_1, 9000, FIELD(highs.slopeUpTo)},
    {PARAM_hiyf_x4, 1, FIELD(highs.oversampled)},
    // The wideband compressor: both generations take the core settings.
    {PARAM_Singleband2_on, 1, FIELD(singlebandCompressorCommon.enabled)},
    {PARAM_Singleband2_on, 1, FIELD(singlebandCompressor2Common.enabled)},
    {PARAM_Singleband2_Type12, 2, FIELD(singlebandCompressorCommon.i1)},
    {PARAM_Singleband2_Type12, 2, FIELD(singlebandCompressor2Common.i1)},
    {PARAM_Singleband2_ratio, 4, FIELD(singlebandCompressor2Common.ratio)},
    {PARAM_Singleband3_channel_linking, 10, FIELD(singlebandCompressor2.linkToleranceDb)},
    {PARAM_Singleband2_lookahead, 3, FIELD(singlebandCompressor.lookaheadMs)},
    {PARAM_Singleband_on, 1, FIELD(singleband.enabled)},
    // The bass blocks.
    {PARAM_AllBassHighs_Enabled, 0, nullptr}, // an instance switch
    {PARAM_BassKestris_Enabled, 1, FIELD(bassHarmonics.enabled)},
    {PARAM_BassKestris_place, 3, FIELD(bassHarmonics.placeInChain)},
    {PARAM_BASSKESTRIS_multiply_effect, 0.5, FIELD(bassHarmonics.strength)},
    {PARAM_IMMERSIVEBASS_remove_specific_harmonic_x6, -20, FIELD(bassHarmonics.cleanup[6])},
    {PARAM_IMMERSIVEBASS_remove_specific_harmonic_x18, -30, FIELD(bassHarmonics.cleanup[18])},
    {PARAM_biyf_on, 1, FIELD(bassEnhancer.enabled)},
    {PARAM_biyf_before_mb, 2, FIELD(bassEnhancer.location)},
    {PARAM_biyf2_volume, 2, FIELD(bassEnhancer.band2.volume)},
    {PARAM_biyf_equalizer_on, 1, FIELD(bassEqualizer.enabled)},
    {PARAM_BassBoost_Enabled, 1, FIELD(bassBoost.enabled)},
    {PARAM_bassboost_before_mb, 2, FIELD(bassBoost.location)},
    {PARAM_BassBoost_Strength2, 2, FIELD(bassBoost.strength)},
    {PARAM_VIREZIZUDEDU_on, 1, FIELD(bassBoostHarmonics.legacyEnable)},
    {PARAM_VIREZIZUDEDU_headroom, 2, FIELD(bassBoostHarmonics.softness)},
    {PARAM_VIREZIZUDEDU_output_lowpass_freq, 150, FIELD(bassBoostHarmonics.outputLowpassHz)},
    {PARAM_BE_on, 1, FIELD(endHighs.on)},
    {PARAM_BE_volume, 0.5, FIELD(endHighs.strength)},
    {PARAM_BE_voice_effect, 0.25, FIELD(endHighs.reduceOnSpeech)},
    {PARAM_exciter_volume_3, 0.75, FIELD(endHighs.shapeWeightB)},
    {PARAM_exciter_original_mid1_freq_3, 500, FIELD(endHighs.curveCorner[1][1])},
    {PARAM_exciter_original_mul_mid2_2, 0.25, FIELD(endHighs.curveLevel[2][0])},
    {PARAM_exciter_original_end_freq_2, 6000, FIELD(endHighs.rangeLow)},
    {PARAM_exciter_invert_phase_3, -0.5, FIELD(endHighs.productPhase[1])},
    {PARAM_BassClipper_Enabled, 1, FIELD(bassClipper.enabled)},
    {PARAM_BassClipper_Location, 1, FIELD(bassClipper.location)},
    {PARAM_BASSCLIPPER_drive, 2, FIELD(bassClipper.drive)},
    {PARAM_BASSCLIPPER_clipper_mode, 3, FIELD(bassClipper.shape)},
    {PARAM_BASSCLIPPER_remove_specific_harmonic_x19, -60, FIELD(bassClipper.cleanup[19])},
    // The clippers.
    {PARAM_HardLimit, 1, FIELD(hardLimit.enabled)},
    {PARAM_HardLimit_Diff, 1, FIELD(hardLimit.difference)},
    {PARAM_FinalLimiterEnabled, 1, FIELD(finalClipper.enabled)},
    {PARAM_FinalLimiterDiff, 1, FIELD(finalClipper.difference)},
    {PARAM_FinalLimiterPreAmp, 0.5, FIELD(finalClipper.preAmp)},
    {PARAM_FinalLimiterLowCpu, 1, FIELD(finalClipper.reducedCpu)},
    {PARAM_FinalLimiterPreLimit, 1, FIELD(finalClipper.preLimiterOn)},
    {PARAM_FinalLimiterPreLimitVolume, 2.5, FIELD(finalClipper.preLimiterVolume)},
    {PARAM_BassProtection_Enabled, 1, FIELD(ildp.enabled)},
    {PARAM_BassProtection_2Steps, 1, FIELD(ildp.twoSteps)},
    {PARAM_BassProtection_FilterLevel, 50, FIELD(ildp.filterLevel)},
    {PARAM_BassProtection_BassBoost, 30, FIELD(ildp.bassBoost)},
};
#undef FIELD

TEST(HighsBassClippersSettings, BoundValuesReachTheirFieldsAndComeBack) {
    Fixture f;
    for (const Bound& b : kBound)
        f.setValue(b.id, b.value);
    paramsToModel(*f.set, *f.common);
    const ProcessingSettings& s = *f.common->processingSettings;
    for (const Bound& b : kBound) {
        if (b.field != nullptr) {
            EXPECT_FLOAT_EQ(static_cast<float>(b.field(s)), static_cast<float>(b.value))
                << paramIdentifier(b.id);
        }
    }
    // Back: the parameters at their defaults take the record's values again.
    Fixture g;
    for (const Bound& b : kBound)
        g.setValue(b.id, b.value);
    paramsToModel(*g.set, *g.common);
    Fixture fresh;
    for (const Bound& b : kBound)
        g.setValue(b.id, fresh.value(b.id));
    modelToParams(*g.set, *g.common);
    for (const Bound& b : kBound)
        EXPECT_FLOAT_EQ(static_cast<float>(g.value(b.id)), static_cast<float>(b.value))
            << paramIdentifier(b.id);
    // Pass C then pass D leaves a record far from its defaults as it was.
    const float preAmp = g.common->processingSettings->finalClipper.preAmp;
    paramsToModel(*g.set, *g.common);
    EXPECT_EQ(g.common->processingSettings->finalClipper.preAmp, preAmp);
    for (const Bound& b : kBound) {
        if (b.field != nullptr) {
            EXPECT_FLOAT_EQ(static_cast<float>(b.field(*g.common->processingSettings)),
                            static_cast<float>(b.value))
                << paramIdentifier(b.id);
        }
    }
}

// The highs exciter's solo flag has its own place (not the highs generator's)
// and stays out of settings files.
TEST(HighsBassClippersSettings, TheHighsExciterSoloHasItsOwnFlagAndStaysOut) {
    Fixture f;
    HearRecord& hear = f.common->processingSettings->hear;
    f.setValue(PARAM_HE_hear, 1);
    paramsToModel(*f.set, *f.common);
    // The exclusive selection moves the exciter's flag (35) to its place in
    // the chain; the highs generator's flag (34) stays clear.
    const HearMove& exciter = kHearMoves[6];
    ASSERT_EQ(exciter.source, 35);
    EXPECT_EQ(hear.flags[exciter.places[0]], 1);
    EXPECT_EQ(hear.flags[34], 0);
    // Pass C shows the record's solo state back; files never hold it.
    f.setValue(PARAM_HE_hear, 0);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_HE_hear), 1.0);
    EXPECT_FALSE(f.param(PARAM_HE_hear)->isSaved());
    EXPECT_FALSE(f.param(PARAM_HE_hear)->isLoadable(true));
}

// Every solo switch of the group sets its own flag of the hear record (or
// the flag of the place its block sits at), and pass C shows it back.
TEST(HighsBassClippersSettings, EachSoloSwitchSetsItsOwnHearFlag) {
    const struct {
        int id, flag;
    } cases[] = {{PARAM_BassKestris_Hear, 15},   {PARAM_biyf_hear, 30},
                 {PARAM_biyf_equalizer_hear, 32}, {PARAM_hiyf_hear, 34},
                 {PARAM_HE_hear, 35},             {PARAM_BassBoost_Hear, 45},
                 {PARAM_BE_hear, 54},             {PARAM_bandpass_hear, 55},
                 {PARAM_BassClipper_Hear, 56},    {PARAM_Singleband2_hear, 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(paramIdentifier(c.id));
        Fixture f;
        const HearRecord& hear = f.common->processingSettings->hear;
        f.setValue(c.id, 1);
        paramsToModel(*f.set, *f.common);
        bool heard = hear.flags[c.flag] != 0;
        for (const HearMove& m : kHearMoves)
            if (m.source == c.flag)
                for (int place : m.places)
                    heard = heard || (place >= 0 && hear.flags[place] != 0);
        EXPECT_TRUE(heard);
        for (const auto& other : cases) {
            if (other.flag != c.flag) {
                EXPECT_EQ(hear.flags[other.flag], 0) << "flag " << other.flag;
            }
        }
        f.setValue(c.id, 0);
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(c.id), 1.0);
        EXPECT_FALSE(f.param(c.id)->isSaved());
    }
}

TEST(HighsBassClippersSettings, RunsOverUnchangedSettingsAllocateNothing) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  paramsToModel(*f.set, *f.common);
                  modelToParams(*f.set, *f.common);
              }),
              0u);
}

// A first start leaves the simple clipper's drive at 0.7 in the settings;
// the settings-to-parameters pass shows it as 70 %.
TEST(HighsBassClippersSettings, TheFirstStartDriveComesBackAsSeventyPercent) {
    Fixture f;
    f.common->processingSettings->finalClipper.preAmp = 0.7f;
    modelToParams(*f.set, *f.common);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_FinalLimiterPreAmp)), 0.7f);
    EXPECT_EQ(std::string(f.param(PARAM_FinalLimiterPreAmp)->getViewText(0, 0)),
              "Simple clipper drive|70%");
}

// The transmitter warning: composed from the bandpass readout's source and
// flag, at most 63 characters, kept when the flag drops.
TEST(HighsBassClippersSettings, TheTransmitterWarningNamesTheTransmitterAndStays) {
    const struct {
        int source;
        const char* text;
    } cases[] = {{2, "FM transmitter is removing audio above 15000 Hz"},
                 {1, "AM transmitter is removing audio above 15000 Hz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        for (const bool toSettings : {true, false}) {
            Fixture g;
            auto* view = dynamic_cast<PBandpassMini*>(g.param(ID_BANDPASSMINI_HPF));
            ASSERT_NE(view, nullptr);
            g.set->hooks.mainChainOutputFlag = [] { return false; };
            g.setValue(PARAM_FM_Enabled, c.source == 2);
            g.setValue(PARAM_AM_Enabled, c.source == 1);
            g.setValue(c.source == 1 ? PARAM_AM_LowpassFilterFrequency_Enabled
                                     : PARAM_FM_LowpassFilterFrequency_Enabled,
                       1);
            g.setValue(c.source == 1 ? PARAM_AM_LowpassFilterFrequency
                                     : PARAM_FM_LowpassFilterFrequency,
                       15000);
            g.setValue(PARAM_AM_LowpassFilterFrequency_Enabled, c.source == 1);
            paramsToModel(*g.set, *g.common);
            if (!toSettings) {
                // Pass C composes it alike (from the settings pass D left).
                setParamText(g.param(ID_Lowpass_Overridden_By_FM), "");
                modelToParams(*g.set, *g.common);
            }
            EXPECT_EQ(paramText(g.param(ID_Lowpass_Overridden_By_FM)), c.text);
            EXPECT_LE(std::strlen(c.text), 63u);
            // The transmitter off: the flag drops, the text stays.
            g.setValue(PARAM_FM_Enabled, 0);
            g.setValue(PARAM_AM_Enabled, 0);
            paramsToModel(*g.set, *g.common);
            EXPECT_EQ(view->warning, 0);
            EXPECT_EQ(paramText(g.param(ID_Lowpass_Overridden_By_FM)), c.text);
        }
    }
}

} // namespace
