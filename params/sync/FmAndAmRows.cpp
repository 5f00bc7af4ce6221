// Group 3 of the synchronisation passes.
//
// Every saved value of the FM and AM pages is a plain copy of one processing
// setting: an atomic scalar of the instance or a field of a staged record.
// One table names, per id, where that setting is; both passes walk the
// group by position and copy through it (pass D into the settings, pass C
// back), so a setting reached by one direction is reached by the other.

#include "params/sync/FmAndAmRows.h"

#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

using bindings::Binding;
#define INSTANCE LUMIVOX_INSTANCE_BINDING
#define STAGED LUMIVOX_STAGED_BINDING

/// A transmitter's low-pass setting: its own place, which it reads back
/// from, and the chain's band-limit record, which takes a copy (the chain
/// band-limits the transmitter's output by the record).
#define TRANSMITTER_LOWPASS(ident, own, merged)                                                    \
    bindings::Binding {                                                                            \
        ident,                                                                                     \
            []([[maybe_unused]] const Common& c, [[maybe_unused]] const ProcessingSettings& s) {   \
                return bindings::load(own);                                                        \
            },                                                                                     \
            []([[maybe_unused]] Common& c, ProcessingSettings& s, double v) {                      \
                bindings::store(own, v);                                                           \
                bindings::store(s.merged, v);                                                      \
            }                                                                                      \
    }

constexpr Binding kBindings[] = {
    // FM transmitter.
    INSTANCE(PARAM_SpikeProtection_preemphasize_on_FM, fmTransmitter.spikePreemphasisOn),
    INSTANCE(PARAM_SpikeProtection_preemphasize_emphasis_FM, fmTransmitter.spikePreemphasisTime),
    INSTANCE(PARAM_FM_Enabled, fmPathActive),
    TRANSMITTER_LOWPASS(PARAM_FM_LowpassFilterFrequency_Enabled, c.fmTransmitter.lowpassOn,
                        lowpass.useA),
    TRANSMITTER_LOWPASS(PARAM_FM_LowpassFilterFrequency, c.fmTransmitter.lowpassFrequency,
                        lowpass.cutoffA),
    INSTANCE(PARAM_FM_PreemphasisEnabled, fmPreemphasisOn),
    INSTANCE(PARAM_FM_PreemphasisTime, fmPreemphasisTime),
    INSTANCE(PARAM_FM_PreemphasizeOutput, fmTransmitter.preemphasizedOutput),
    INSTANCE(PARAM_FM_NonLinearDeemphasis, fmTransmitter.nonLinearDeemphasis),
    INSTANCE(PARAM_FM_StereoEncoder, stereoEncoding),
    INSTANCE(PARAM_FM_PilotVolume, pilotLevel),
    INSTANCE(PARAM_FM_StereoEncoder_Polar, polarStereo),
    INSTANCE(PARAM_FM_RdsEncoder, rdsEncoding),
    INSTANCE(PARAM_FM_RdsVolume, rdsLevel),
    INSTANCE(PARAM_FM_overdrive_volume, fmTransmitter.overdrive),
    INSTANCE(PARAM_always_encode_for_high_sample_rate, fmTransmitter.alwaysEncode),
    // SCA.
    INSTANCE(PARAM_FM_Sca1On, scaOn[0]),
    INSTANCE(PARAM_FM_Sca2On, scaOn[1]),
    INSTANCE(PARAM_FM_Sca1Volume, scaLevel[0]),
    INSTANCE(PARAM_FM_Sca2Volume, scaLevel[1]),
    INSTANCE(PARAM_FM_Sca1Frequency, scaFrequency[0]),
    INSTANCE(PARAM_FM_Sca2Frequency, scaFrequency[1]),
    INSTANCE(PARAM_FM_ScaLowpass, fmTransmitter.scaLowpass),
    // BS412: the switch is the instance's, the limiter's record is staged.
    INSTANCE(PARAM_bs412_on, bs412On),
    STAGED(PARAM_bs412_amplification, bs412.inputAmplification),
    STAGED(PARAM_bs412_amplification_autoadjust, bs412.amplificationAutoAdjust),
    STAGED(PARAM_bs412_target_level, bs412.targetLevel),
    STAGED(PARAM_bs412_maxdev, bs412.maxDeviation),
    STAGED(PARAM_bs412_power_push, bs412.allowedDynamics),
    STAGED(PARAM_bs412_compr_upspeed, bs412.upspeed),
    STAGED(PARAM_bs412_compr_downspeed, bs412.downspeed),
    STAGED(PARAM_bs412_remove_remaining_peaks_above, bs412.removePeaksAbove),
    STAGED(PARAM_bs412_drop_power, bs412.droppingShape),
    STAGED(PARAM_bs412_smart_deesser, bs412.deesserThreshold),
    STAGED(PARAM_bs412_smart_debasser, bs412.debasserThreshold),
    STAGED(PARAM_bs412_smart_debasser_pump, bs412.debasserPumping),
    STAGED(PARAM_bs412_compatibility_no_itu1770_for_bass, bs412.noItu1770ForBass),
    STAGED(PARAM_bs412_legacy_mode, bs412.legacyMode),
    STAGED(PARAM_bs412_extra_pw_multiplier, bs412.riseMultiplier),
    STAGED(PARAM_bs412_headroom, bs412.headroom),
    STAGED(PARAM_bs412_TEST_rise_faster_if_deep, bs412.riseFasterIfDeep),
    STAGED(PARAM_bs412_TEST_linear_down_speeds, bs412.linearDropSpeeds),
    STAGED(PARAM_bs412_TEST_combine_multiplier_methods, bs412.combineMultiplierMethods),
    STAGED(PARAM_bs412_TEST_linear_rise_speed, bs412.linearRiseSpeeds),
    STAGED(PARAM_bs412_TEST_forced_drop_on_high_output_levels, bs412.forcedDropOnHighOutput),
    STAGED(PARAM_bs412_interval_level_band0, bs412.intervalWeights[0]),
    STAGED(PARAM_bs412_interval_level_band1, bs412.intervalWeights[1]),
    STAGED(PARAM_bs412_interval_level_band2, bs412.intervalWeights[2]),
    STAGED(PARAM_bs412_interval_level_band3, bs412.intervalWeights[3]),
    STAGED(PARAM_bs412_interval_level_band4, bs412.intervalWeights[4]),
    STAGED(PARAM_bs412_interval_level_band5, bs412.intervalWeights[5]),
    STAGED(PARAM_bs412_interval_level_band6, bs412.intervalWeights[6]),
    STAGED(PARAM_bs412_interval_level_band7, bs412.intervalWeights[7]),
    STAGED(PARAM_bs412_drop_mix_strength, bs412.dropMix),
    STAGED(PARAM_bs412_drop_down_multiplier, bs412.dropDownSpeed),
    STAGED(PARAM_bs412_drop_up_multiplier, bs412.dropUpSpeed),
    STAGED(PARAM_Singleband2_412_extra_dynamics, bs412.compressorReferenceBoost),
    // The limiter's compressor: its levels and times.
    STAGED(PARAM_Singleband2_on_412, bs412.compressorOn),
    STAGED(PARAM_Singleband2_DensityDrive_412, bs412Compressor2Common.levelScale),
    STAGED(PARAM_Singleband2_amplification_412, bs412Compressor2Common.controlLevel),
    STAGED(PARAM_Singleband2_threshold_412, bs412Compressor2Common.threshold),
    STAGED(PARAM_Singleband2_knee_412, bs412Compressor2Common.driveDb),
    STAGED(PARAM_Singleband2_clip_412, bs412Compressor2Common.detectorLimit),
    STAGED(PARAM_Singleband2_downspeed_412, bs412Compressor2Common.attackTimeScale),
    STAGED(PARAM_Singleband2_upspeed_412, bs412Compressor2Common.releaseTimeScale),
    STAGED(PARAM_Singleband2_ratio_412, bs412Compressor2Common.ratio),
    // Its limiter's time towards a peak and the factor of the time after it
    // (ms), and how far its release follows the level (0 .. 1).
    STAGED(PARAM_Singleband3_limit_speed_412, bs412Compressor2Settings.lookaheadMs),
    STAGED(PARAM_Singleband3_limit_speed_right_412, bs412Compressor2Settings.applyDivisor),
    STAGED(PARAM_Singleband3_nonlinearRelease_412, bs412Compressor2Settings.releaseIndexMix),
    // The RF mask and the composite clipper.
    STAGED(PARAM_clipper_dovuveruvo, clip2Ch.maskLimiterOn),
    STAGED(PARAM_force_dovuveruvo_even_if_no_composite_bad, clip2Ch.maskWithoutComposite),
    STAGED(PARAM_zorozo_move_mask_up, clip2Ch.maskLevel),
    STAGED(PARAM_zorozo_audioquality, clip2Ch.scheduleMode),
    STAGED(PARAM_zorozo_UseArea, clip2Ch.maskUseArea),
    STAGED(PARAM_dovuveruvo_before902_legacy_mode, clip2Ch.maskLightMode),
    STAGED(PARAM_dovuveruvo_final_strict_filter, clip2Ch.maskStrictFilter),
    STAGED(PARAM_zorozo_sides_level, clip2Ch.maskFarLimit),
    STAGED(PARAM_composite_clipper_on, clip2Ch.enabled),
    STAGED(PARAM_Loudness_composite, clip2Ch.extraDrive),
    STAGED(PARAM_new_clip_method_mirror_brax, clip2Ch.mirrorMethod),
    STAGED(PARAM_clipper_quality_composite_brax, clip2Ch.mirrorStrictness),
    STAGED(PARAM_clipper_quality_composite_brax_reps_upsampled, clip2Ch.mirrorUpsampledRepetitions),
    STAGED(PARAM_clipper_quality_composite, clip2Ch.strictness),
    STAGED(PARAM_composite_clipper_normal_also, clip2Ch.channelClipOn),
    STAGED(PARAM_composite_clipper_normal_also_level, clip2Ch.channelClipDrive),
    STAGED(PARAM_composite_low_frequencies_traditional_method, clip2Ch.lowsTraditional),
    STAGED(PARAM_composite_high_frequencies_traditional_method, clip2Ch.highsTraditional),
    STAGED(PARAM_preclip_oversample_x16, clip2Ch.oversampledPreclip),
    STAGED(PARAM_composite_ssb_on, clip2Ch.ssbOn),
    STAGED(PARAM_composite_ssb_type, clip2Ch.ssbType),
    STAGED(PARAM_multipath_clipper_on, clip2Ch.multipathOn),
    STAGED(PARAM_multipath_clipper, clip2Ch.multipathLevel),
    STAGED(PARAM_composite_add_quadrature, clip2Ch.addQuadrature),
    STAGED(PARAM_composite_add_quadrature_steps, clip2Ch.quadratureSteps),
    STAGED(PARAM_composite_add_quadrature_cliplevel, clip2Ch.quadratureLimit),
    // AM transmitter.
    STAGED(PARAM_AM_Enabled, am.enabled),
    TRANSMITTER_LOWPASS(PARAM_AM_LowpassFilterFrequency_Enabled, s.am.lowpassOn, lowpass.useB),
    TRANSMITTER_LOWPASS(PARAM_AM_LowpassFilterFrequency, s.am.lowpassFrequency, lowpass.cutoffB),
    STAGED(PARAM_AM_Preemphasis, am.preemphasis),
    STAGED(PARAM_AM_Preemphasize_output, am.preemphasizeOutput),
    STAGED(PARAM_AM_Downmix, am.downmix),
    STAGED(PARAM_AM_Stereo, am.stereo),
    STAGED(PARAM_AM_AsymmetryEnabled, am.asymmetryOn),
    STAGED(PARAM_AM_AsymmetryDirection, am.asymmetryDirection),
    STAGED(PARAM_AM_AsymmetryStrength, am.asymmetryStrength),
    STAGED(PARAM_AM_AsymmetryHeadroom, am.asymmetryHeadroom),
    INSTANCE(PARAM_AM_Asymmetry_AlsoForFM, fmTransmitter.amAsymmetryForFm),
    // FM analysers.
    INSTANCE(PARAM_FmAnalyser_On, fmAnalyser.on),
    INSTANCE(PARAM_FmAnalyser_SelectInput, fmAnalyser.selectInput),
    INSTANCE(PARAM_FmAnalyser_Demodulate_on, fmAnalyser.demodulate),
    INSTANCE(PARAM_FmAnalyser_DreemphasisTime, fmAnalysisType),
    INSTANCE(PARAM_FmAnalyser_Monitor_Quadrature, fmAnalyser.decoderMode),
    INSTANCE(PARAM_FmAnalyser_Pilot_offset, fmAnalyser.pilotOffset),
    INSTANCE(PARAM_FmAnalyser2_On, fmAnalyser.secondOn),
    INSTANCE(PARAM_FmAnalyser2_SelectInput, fmAnalyser.secondSelectInput),
    INSTANCE(PARAM_FmAnalyser2_Pilot_offset, fmAnalyser.secondPilotOffset),
    INSTANCE(PARAM_FmAnalyser_ListenTo, fmAnalyser.listenTo),
};

#undef INSTANCE
#undef STAGED
#undef TRANSMITTER_LOWPASS

const Binding* bindingOf(int id) {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return bindings::find(kBindings, index, id);
}

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
bool on(ParSet& set, int id) {
    return number(set.param(id)) != 0.0;
}
bool availableAndOn(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}

void showNotice(Param* p, bool shown) {
    setParamText(p, "");
    p->setListed(shown);
    p->setVisibleFlag(shown);
}

/// The RDS carrier's quadrature: the request follows the setting; the codec
/// encoder, while on, keeps the carrier in phase.
void applyQuadrature(ParSet& set, Common& instance, Param* p) {
    RDS* rds = instance.rds;
    if (rds == nullptr)
        return;
    const bool q = number(p) != 0.0;
    if (q == rds->quadratureRequest.load(kRelaxed))
        return;
    rds->quadratureRequest.store(q, kRelaxed);
    rds->quadrature.store(q && !availableAndOn(set, PARAM_QDRL_Encoder_Enabled), kRelaxed);
}

} // namespace

bool isFmAndAmSetting(int id) {
    return bindingOf(id) != nullptr;
}

void applyReleaseDisplayFactor(Param* p) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr || f->unitFactor == 0.4f)
        return;
    f->unitFactor = 0.4f;
    f->markChanged(-1);
}

bool copyFmAndAmToModel(Param* p, Common& instance) {
    return bindings::copyToModel(bindingOf(p->id), p, instance);
}

bool copyFmAndAmToParam(Param* p, const Common& instance) {
    return bindings::copyToParam(bindingOf(p->id), p, instance);
}

bool compositeClipperMissing(ParSet& set, bool clipperIfAvailable) {
    const bool clipper = clipperIfAvailable ? availableAndOn(set, PARAM_composite_clipper_on)
                                            : on(set, PARAM_composite_clipper_on);
    return on(set, PARAM_clipper_dovuveruvo) && !clipper;
}

bool stereoEncodingMissing(ParSet& set) {
    return availableAndOn(set, PARAM_FM_Enabled) && !availableAndOn(set, PARAM_FM_StereoEncoder) &&
           on(set, PARAM_composite_clipper_on);
}

bool highRateOutputMissing(ParSet& set, const Common& instance) {
    const bool assured = fmOutputActive(set, instance) ||
                         availableAndOn(set, PARAM_always_encode_for_high_sample_rate) ||
                         instance.multiplexInUse;
    return on(set, PARAM_composite_clipper_on) && !assured;
}

bool secondInputIsSca(ParSet& set) {
    Param* mode = set.param(PARAM_INPUT2_Mode);
    return mode != nullptr && mode->available && number(mode) == 4.0;
}

void applyDeprecatedRule(ParSet& set, Param* p, bool kept) {
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = !syncStateOf(set).showDeprecatedSettings;
    p->showAlways = kept;
    p->notifyStateChange(shown, visible);
}

bool applyFmAndAmPageRule(ParSet& set, const Common* instance, Param* p, bool clipperIfAvailable) {
    switch (p->id) {
    case ID_SUBLEVEL_FM_SCA:
        p->setVisibleFlag(secondInputIsSca(set));
        return true;
    case PARAM_FM_overdrive_volume:
    case PARAM_bs412_amplification_autoadjust:
    case PARAM_bs412_compatibility_no_itu1770_for_bass:
    case PARAM_force_dovuveruvo_even_if_no_composite_bad:
    case PARAM_dovuveruvo_before902_legacy_mode:
    case PARAM_new_clip_method_mirror_brax:
    case PARAM_clipper_quality_composite:
    case PARAM_AM_AsymmetryHeadroom:
        applyDeprecatedRule(set, p);
        return true;
    case PARAM_Singleband2_upspeed_412:
        applyReleaseDisplayFactor(p);
        return true;
    case ID_NEEDS_COMPOSITE_CLIPPER:
    case ID_NEEDS_COMPOSITE_CLIPPER_FM:
        showNotice(p, compositeClipperMissing(set, clipperIfAvailable));
        return true;
    case ID_NEEDS_STEREO_ENCODING:
        showNotice(p, stereoEncodingMissing(set));
        return true;
    case ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM:
        if (instance != nullptr)
            showNotice(p, highRateOutputMissing(set, *instance));
        return true;
    case PARAM_AM_Preemphasize_output:
        p->setVisibleFlag(on(set, PARAM_AM_Preemphasis));
        return true;
    case ID_SUBLEVEL_TOP3:
        p->webBoxWidth = 300;
        return true;
    default:
        return false;
    }
}

void paramsToModelFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor) {
    walkGroup(set, cursor, 2, [&](Param* p) {
        copyFmAndAmToModel(p, instance);
        switch (p->id) {
        case PARAM_FM_RdsEncoderQuadrature:
            applyQuadrature(set, instance, p);
            break;
        case OUTPUT_FM_RDS_BOTH:
            cursor.take();
            paramsToModelRds(set, instance, cursor, on(set, PARAM_FM_PreemphasisTime));
            return RowStep::Moved;
        case ID_BS412_PEAK:
        case ID_BS412_PREDICTED:
            setParamText(p, "");
            break;
        case PARAM_composite_clipper_on:
            instance.compositeSwitch.store(number(p) != 0.0, kRelaxed);
            break;
        default:
            applyFmAndAmPageRule(set, &instance, p);
            break;
        }
        return RowStep::Next;
    });
}

void modelToParamsFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor) {
    walkGroup(set, cursor, 2, [&](Param* p) {
        switch (p->id) {
        case PARAM_FM_MPX_oversampling:
            // Never saved: every run oversamples the multiplex.
            setParamNumber(p, 2);
            break;
        case PARAM_clipper_dovuveruvo_loosen:
            // Never saved: every run allows no overshoot.
            setParamNumber(p, 1.0);
            break;
        case OUTPUT_FM_RF:
            p->webBoxHeight = 100;
            break;
        case ID_OVERDRIVE_bar:
            p->webBoxWidth = 100;
            break;
        case PARAM_FM_overdrive_volume:
            copyFmAndAmToParam(p, instance);
            p->webBoxWidth = 100;
            applyDeprecatedRule(set, p);
            break;
        case ID_BS412_PEAK:
        case ID_BS412_PREDICTED:
            setParamText(p, "");
            break;
        case OUTPUT_FM_RDS_BOTH:
            cursor.take();
            modelToParamsRds(set, instance, cursor, on(set, PARAM_FM_PreemphasisTime));
            return RowStep::Moved;
        default:
            copyFmAndAmToParam(p, instance);
            // The composite clipper counts here only while it applies.
            applyFmAndAmPageRule(set, &instance, p, true);
            break;
        }
        return RowStep::Next;
    });
}
