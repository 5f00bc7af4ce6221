// Group 8 to the processing settings and back: every bound value reaches its
// record field and returns, the highs exciter's solo flag has its own place
// and stays out of files, and a run over unchanged settings allocates nothing.

#include "BindingTable.h"
#include "HighsBassClippersFixture.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
    // The bandpass's two frequencies, its listen flags and the IIR order.
    {PARAM_HighpassFilterFrequency, 80, FIELD(lowpass.iirFrequency)},
    {PARAM_LowpassFilterFrequency, 4000, FIELD(lowpass.mainCutoff)},
    {PARAM_highpass_diff, 1, FIELD(lowpass.difference)},
    {PARAM_lowpass_diff, 1, FIELD(lowpass.flagB)},
    {PARAM_HighpassFilter_non_phase_linear_order, 4, FIELD(inputIirOrder)},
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
    // The old wideband compressor's AGC style.
    {PARAM_Singleband_AgcStyle_target_level, 12000, FIELD(singlebandAgc.level)},
    {PARAM_singlebandFinalAgc_compr_upspeed, 0.0002, FIELD(singlebandAgc.speedA)},
    {PARAM_singlebandFinalAgc_compr_downspeed, 0.002, FIELD(singlebandAgc.speedB)},
    {PARAM_Singleband_AgcStyle_remove_remaining_peaks_above, 3, FIELD(singlebandAgc.levelWeight)},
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
    {PARAM_BIYF_EQ_PEQ_Frequency_0, 60, FIELD(bassEqualizerCurve.bands.bandFrequencies[0])},
    {PARAM_biyf_biyfEqualizer_effectStrength, 2, FIELD(bassEqualizer.dynamicRatio)},
    {PARAM_biyf_Singleband_ratio, 3, FIELD(bassCompressorCommon.ratio)},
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
    {PARAM_HardLimit_Faster, 120, FIELD(hardLimit.frequency)},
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
    // The advanced clipper's record, page by page, and its two stereo records.
    {PARAM_MultipathStereo_on, 1, FIELD(threadStereoA.imageOn)},
    {PARAM_MultipathStereo_MaxAngle, 0.25, FIELD(threadStereoA.maxPhase)},
    {PARAM_MultipathStereo_StereoCenterBass_Freq, 120, FIELD(threadStereoA.monoBassFrequency)},
    {PARAM_StreamingStereo_Filter2, 3000, FIELD(threadStereoB.rampEnd)},
    {PARAM_StreamingStereo_MultSeparation, 0.25, FIELD(threadStereoB.widthAmount)},
    {PARAM_clipper_bassshape_strength, 0.5, FIELD(inputClipSettings.harmonicMaskGain)},
    {PARAM_clipper_bassshape_maxharmfreq, 100, FIELD(inputClipSettings.harmonicBaseHz)},
    {PARAM_clipper_bassshape_badness, 1.5, FIELD(inputClipSettings.harmonicEnvelopeHeadroom)},
    {PARAM_MAIN_loudness_deesser, 30000, FIELD(agcDeesser.deessLevel)},
    {PARAM_deesser_slope, 0.6, FIELD(deesserSlope.slope)},
    {PARAM_clipper_quality, 12, FIELD(inputClipSettings.extraPassesNormal)},
    {PARAM_clipper_filter__on__N7_REPS20__off__N8_REPS2, 1, FIELD(inputClipSettings.shortFrames)},
    {PARAM_stage1_clipper_lowbass_on, 1, FIELD(inputClipSettings.preClipEnabled)},
    {PARAM_stage1_clipper_lowbass_static_clip_stopfreq_2, 80,
     FIELD(inputClipSettings.preClipHighHz)},
    {PARAM_stage3_clipper_lowbass_on, 1, FIELD(inputClipSettings.postClipEnabled)},
    {PARAM_Loudness_clipat, 0.5, FIELD(inputClipSettings.levelFloor)},
    {PARAM_stage3_clipper_lowbass_static_clip_stopfreq_1, 150,
     FIELD(inputClipSettings.postClipLowHz)},
    {PARAM_stage3_clipper_bass_strict_clipping_reps, 4, FIELD(inputClipSettings.postClipPasses)},
    {PARAM_Loudness_abdp_midbass_clipping_level, 0.8,
     FIELD(inputClipSettings.upperBassThresholdScale)},
    {PARAM_Loudness_abdp_mids_clipping_level, 1.5, FIELD(inputClipSettings.midThresholdScale)},
    {PARAM_Loudness_abdp_highs_clipping_level, 1.1, FIELD(inputClipSettings.trebleThresholdScale)},
    {PARAM_Loudness_reflection_strength, 0.5, FIELD(inputClipSettings.foldDepth)},
    {PARAM_asymptotic_clipper, 2, FIELD(inputClipSettings.softSaturationLevel)},
    {PARAM_Clipper_even_harmonics_on, 0, FIELD(inputClipSettings.octaveSpread)},
    {PARAM_Clipper_even_upto_start, 300, FIELD(inputClipSettings.octaveSpreadFullHz)},
    {PARAM_Clipper_even_upto_end, 1200, FIELD(inputClipSettings.octaveSpreadEndHz)},
    {PARAM_Clipper_even_multiply, 0.25, FIELD(inputClipSettings.octaveSpreadGain)},
    {PARAM_Clipper_even_limit, 5, FIELD(inputClipSettings.octaveSpreadCeiling)},
};
#undef FIELD

TEST(HighsBassClippersSettings, BoundValuesReachTheirFieldsAndComeBack) {
    std::vector<bindingtable::Binding> rows;
    for (const Bound& b : kBound)
        rows.push_back({paramIdentifier(b.id), b.id, b.value,
                        b.field != nullptr ? bindingtable::Field(b.field) : bindingtable::Field()});
    // Back: the pages at their defaults take the records' values again.
    Fixture fresh;
    Fixture f;
    bindingtable::expectRoundTrip(*f.set, *f.common, rows,
                                  [&fresh](const bindingtable::Binding& b) { return fresh.value(b.id); });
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

// A fresh instance shown back on its pages (the start-up pass) leaves every
// saved setting of the phase, AGC and stereo, the equaliser and multiband and
// the highs, bass and clipper pages at its factory default: each block's
// record starts where its page does, so a reset changes nothing.
TEST(HighsBassClippersSettings, AFreshInstanceShowsItsPagesAtTheirFactoryDefaults) {
    Fixture f;
    modelToParams(*f.set, *f.common);
    int begin = 0;
    for (int g = 0; g < 5; ++g)
        begin += f.set->groupLengths[g];
    const int end =
        begin + f.set->groupLengths[5] + f.set->groupLengths[6] + f.set->groupLengths[7];
    ASSERT_LE(end, f.set->size());
    int saved = 0;
    for (int i = begin; i < end; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        if (p == nullptr || p->id < 0 || !p->isSaved())
            continue;
        ++saved;
        EXPECT_TRUE(p->isFactoryDefault())
            << paramIdentifier(p->id) << " starts at " << paramNumberOr(p, -12345.0);
    }
    EXPECT_GT(saved, 2000);
    // The pages' values, as the blocks get them.
    const ProcessingSettings& s = f.settings();
    EXPECT_EQ(s.highsExciter.startFrequency, 3500.0f);
    EXPECT_EQ(s.bassCompressorCommon.threshold, 3276.8f);
    EXPECT_EQ(s.bassBoostHarmonics.inputLowpassSlope, 32.0f);
    EXPECT_EQ(s.endHighs.curveCorner[2][0], 4500.0f);
    EXPECT_EQ(s.endHighs.rangeHigh, 300.0f);
    EXPECT_EQ(f.value(PARAM_exciter_invert_phase_2), 0.5);
}

// The settings the instance keeps: each reaches its scalar and comes back;
// the advanced clipper's drive is kept less 1 (below 0.5 the way back may
// move it by one float step), and its switch is not the loudness meter's.
TEST(HighsBassClippersSettings, InstanceSettingsReachTheirScalarsAndComeBack) {
    Fixture f;
    const struct {
        int id;
        double value;
        double (*scalar)(const Common&);
    } cases[] = {
#define SCALAR(member) [](const Common& k) { return double(k.clipperPages.member.load()); }
        {PARAM_LowpassFilterEnabled, 1, SCALAR(bandpassOn)},
        {PARAM_HighpassFilterPhaseLinearMode, 2, SCALAR(highpassPhaseLinearMode)},
        {PARAM_highpass_sidechain_offset, 5, SCALAR(highpassSideChainOffset)},
        {PARAM_LowpassBeforeProcessing, 0, SCALAR(lowpassBeforeProcessing)},
        {PARAM_Singleband_AgcStyle, 1, SCALAR(singlebandAgcStyle)},
        {PARAM_StreamingOutput_deemphasize_on, 1, SCALAR(streamingDeemphasis)},
        {PARAM_LoudnessOn, 1, SCALAR(advancedClipperOn)},
        {PARAM_Loudness, 1.6, SCALAR(clipperDriveOffset)},
        {PARAM_Loudness_Normal, 1.25, SCALAR(clipperNormalDrive)},
        {PARAM_LoudnessRemoveDC, 1, SCALAR(clipperRemoveDc)},
#undef SCALAR
    };
    for (const auto& k : cases)
        f.setValue(k.id, k.value);
    paramsToModel(*f.set, *f.common);
    for (const auto& k : cases) {
        const double expected = k.id == PARAM_Loudness ? k.value - 1.0 : k.value;
        EXPECT_NEAR(k.scalar(*f.common), expected, 1e-6) << paramIdentifier(k.id);
    }
    // The loudness meter's switch does not follow the advanced clipper's.
    Fixture fresh;
    paramsToModel(*fresh.set, *fresh.common);
    EXPECT_EQ(f.common->loudnessOn.load(), fresh.common->loudnessOn.load());
    for (const auto& k : cases)
        f.setValue(k.id, fresh.value(k.id));
    modelToParams(*f.set, *f.common);
    for (const auto& k : cases)
        EXPECT_NEAR(f.value(k.id), k.value, 1e-6) << paramIdentifier(k.id);
    // A small drive comes back within one float step, and stays there.
    f.setValue(PARAM_Loudness, 0.3);
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    const float once = static_cast<float>(f.value(PARAM_Loudness));
    EXPECT_NEAR(once, 0.3f, 6e-8f);
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(static_cast<float>(f.value(PARAM_Loudness)), once);
}

// Every solo switch of the group sets its own flag of the hear record (or
// the flag of the place its block sits at), and pass C shows it back.
TEST(HighsBassClippersSettings, EachSoloSwitchSetsItsOwnHearFlag) {
    const struct {
        int id, flag;
    } cases[] = {
        {PARAM_BassKestris_Hear, 15}, {PARAM_biyf_hear, 30},     {PARAM_biyf_equalizer_hear, 32},
        {PARAM_hiyf_hear, 34},        {PARAM_HE_hear, 35},       {PARAM_BassBoost_Hear, 45},
        {PARAM_BE_hear, 54},          {PARAM_bandpass_hear, 55}, {PARAM_BassClipper_Hear, 56},
        {PARAM_Singleband2_hear, 58}};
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

// The highs' noise gate: each band's threshold is the level x 409.6, never
// below 0.1 (a level of 0 gives 0.1 in all seven).
TEST(HighsBassClippersSettings, TheHighsGateBandsFollowTheNoiseLevel) {
    Fixture f;
    ProcessingSettings& s = *f.common->processingSettings;
    for (const double level : {0.0, 2.0}) {
        SCOPED_TRACE(level);
        f.setValue(PARAM_hiyf_NoiseLevel, level);
        paramsToModel(*f.set, *f.common);
        const float x = static_cast<float>(f.value(PARAM_hiyf_NoiseLevel));
        EXPECT_EQ(s.highsNoiseLevel, x);
        for (int i = 0; i < 7; ++i) {
            const float expected = std::max(x * 409.6f, 0.1f);
            EXPECT_FLOAT_EQ(s.highsMultiband.threshold[i], expected) << "band " << i;
        }
    }
}

// A gate below the hard gate threshold: pass D stores it as it is and raises
// the parameter, so the record takes the raised gate one pass later.
TEST(HighsBassClippersSettings, TheGateReachesTheRecordRaisedOnePassLater) {
    Fixture f;
    f.setValue(PARAM_Singleband3_gate_threshold_hard, 1000);
    f.setValue(PARAM_Singleband2_gate, 512);
    const CompressorCommonSettings& record =
        f.common->processingSettings->singlebandCompressorCommon;
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(record.gateTop, 512.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Singleband2_gate)), 1000.0f);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(record.gateTop, 1000.0f);
    EXPECT_FLOAT_EQ(f.common->processingSettings->singlebandCompressor2Common.gateTop, 1000.0f);
}

// The drawn curves reach their records (the side chain's both
// generations), and the Sub Bass Boost curve's change marker drops from 2
// to 1 with the next pass to the settings.
TEST(HighsBassClippersSettings, DrawnCurvesReachTheirRecordsAndTheMarkerSettles) {
    Fixture f;
    ProcessingSettings& s = *f.common->processingSettings;
    const struct {
        int id;
        const float* first;
        const float* second;
    } curves[] = {
        {PARAM_biyf_equalizer_peq, s.bassEqualizerCurve.curve.curve, nullptr},
        {PARAM_Singleband2_peq, s.singlebandCompressorCommon.weightingCurve.curve,
         s.singlebandCompressor2Common.weightingCurve.curve},
    };
    for (const auto& c : curves) {
        auto* peq = dynamic_cast<PPeq*>(f.param(c.id));
        ASSERT_NE(peq, nullptr) << paramIdentifier(c.id);
        ASSERT_NE(peq->getValue(5), nullptr);
        peq->getValue(5)->curve[40] = 4.5f;
    }
    syncStateOf(*f.set).subBassCurveMarker = 2;
    paramsToModel(*f.set, *f.common);
    for (const auto& c : curves) {
        SCOPED_TRACE(paramIdentifier(c.id));
        EXPECT_EQ(c.first[40], 4.5f);
        if (c.second != nullptr) {
            EXPECT_EQ(c.second[40], 4.5f);
        }
    }
    EXPECT_EQ(syncStateOf(*f.set).subBassCurveMarker, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(syncStateOf(*f.set).subBassCurveMarker, 1);
}

// The passes agree on every shown state, value and option list of the
// group: once one round of updates (in their order) has settled a state, a
// second round changes nothing, whatever the bass boost, its legacy mode,
// the interface lock and the wideband compressor's type.
TEST(HighsBassClippersSettings, ASecondRoundOfUpdatesChangesNothing) {
    for (const bool boost : {false, true})
        for (const bool legacy : {false, true})
            for (const bool locked : {false, true})
                for (const int type : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << "boost " << boost << ", legacy " << legacy
                                                    << ", locked " << locked << ", type " << type);
                    Fixture f;
                    f.setValue(PARAM_BassBoost_Enabled, boost);
                    f.setValue(PARAM_VIREZIZUDEDU_on, legacy);
                    f.setValue(PARAM_Singleband2_on, 1);
                    f.setValue(PARAM_Singleband2_Type12, type);
                    f.setValue(LOCK_BB_VISIBLE, locked ? 0 : 1);
                    f.set->unlockedState = locked ? 0 : 1;
                    const auto round = [&] {
                        f.availability();
                        f.dependents();
                        paramsToModel(*f.set, *f.common);
                        modelToParams(*f.set, *f.common);
                    };
                    const auto marks = [&] {
                        std::string changed;
                        const int first = f.first();
                        for (int i = first; i < first + f.set->groupLengths[7]; ++i) {
                            Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
                            const bool value = p->takeChanged(kChangeMarkView);
                            const bool state = takeViewFlag(p->stateChanged, kChangeMarkView);
                            if (value || state)
                                changed += paramIdentifier(p->id) + std::string(" ");
                        }
                        return changed;
                    };
                    round();
                    marks();
                    round();
                    EXPECT_EQ(marks(), "");
                    // The marks do catch a change: the legacy mode's rows swap.
                    f.setValue(PARAM_VIREZIZUDEDU_on, !legacy);
                    round();
                    EXPECT_NE(marks(), "");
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
            g.common->mainChain->secondOutputOfBlock = false;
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
