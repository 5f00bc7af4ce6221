#include "params/sync/PostAgcCompressorRows.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTableExchange.h"
#include "params/options/OptionTables.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/SettingBindings.h"

#include <cmath>

namespace {

/// The hear record's flag of the compressor's solo switch.
constexpr int kHearFlag = 25;

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
int rounded(double v) {
    return std::isnan(v) ? 0 : static_cast<int>(std::lround(v));
}

/// A float shows a number rather than an end text (anything else never does).
bool isOn(Param* p) {
    const auto* f = dynamic_cast<const PFloat*>(p);
    return f != nullptr && f->isOn();
}

} // namespace

namespace post_agc {

void PageWalk::enterPage() {
    onPage_ = true;
    terms_ = Terms{.agcType = rounded(number(set_.param(PARAM_Agc_Type12)))};
    ++termsRead_;
}

float PageWalk::attackShapeCompensation() const {
    const ProcessingChain* chain = instance_ != nullptr ? instance_->mainChain : nullptr;
    return chain != nullptr && chain->agcCompressor2 != nullptr
               ? chain->agcCompressor2->display.attackShapeCompensation.get()
               : 1.0f;
}

float PageWalk::releaseShapeCompensation() const {
    const ProcessingChain* chain = instance_ != nullptr ? instance_->mainChain : nullptr;
    return chain != nullptr && chain->agcCompressor2 != nullptr
               ? chain->agcCompressor2->display.releaseShapeCompensation.get()
               : 1.0f;
}

template <bool Run> bool PageWalk::readTerms(std::int32_t id, Param* p) {
    // What the rules read, read as the walk reaches it.
    const bool isNew = terms_.agcType == 1 && terms_.compressorType == 2;
    switch (id) {
    case PARAM_Singleband1_Type12:
        if constexpr (!Run)
            return true;
        applyDeprecatedRule(set_, p);
        terms_.compressorType = rounded(number(p));
        break;
    case PARAM_Singleband1A_attackSpeedLetThrough:
    case PARAM_Singleband1A_attack_oil_temperature_rise_speed: {
        if constexpr (!Run)
            return true;
        const Param* limit = set_.param(PARAM_Singleband1A_attackSpeedThreshold);
        terms_.attackLimitAvailable = isNew && limit != nullptr && limit->available;
        break;
    }
    case PARAM_Singleband1A_releaseSpeedLetThrough:
    case PARAM_Singleband1A_release_oil_temperature_rise_speed:
        if constexpr (!Run)
            return true;
        terms_.releaseLimited = isNew && isOn(set_.param(PARAM_Singleband1A_releaseSpeedThreshold));
        break;
    case PARAM_Singleband1A_max_gate_speed:
    case PARAM_Singleband1A_gate_speed:
        if constexpr (!Run)
            return true;
        terms_.gate = isNew && (isOn(set_.param(PARAM_Singleband1A_gate_threshold_hard)) ||
                                isOn(set_.param(PARAM_Singleband1_gate)));
        break;
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change:
        if constexpr (!Run)
            return true;
        terms_.dynamic = isOn(p);
        break;
    case PARAM_Singleband1_DetectionType:
        if constexpr (!Run)
            return true;
        // The labels follow the compressor type; the value and the keys stay.
        if (auto* e = dynamic_cast<PEnum*>(p))
            exchangeOptionTable(*e, detectionTypeOptionsFor(terms_.compressorType));
        terms_.detection = rounded(number(p));
        break;
    default:
        return false;
    }
    return true;
}

template <bool Run> bool PageWalk::applyFollowing(std::int32_t id, Param* p) {
    // What follows the rule: display factors, deprecated rules, the dynamic
    // speeds' texts.
    switch (id) {
    case ID_OPEN_SINGLE_GEN1_SETTINGS:
        if constexpr (!Run)
            return true;
        totalMultiplier_ = number(set_.param(PARAM_Singleband1_TotalMultiplier));
        break;
    case PARAM_Singleband1_downspeed:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(p, 0.25);
        break;
    case PARAM_Singleband1A_attackSpeedThreshold:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(
            p, phase_pages::attackLimitFactor(number(set_.param(PARAM_Singleband1_downspeed))));
        break;
    case PARAM_Singleband1A_attackResistance_AutoFix:
    case PARAM_Singleband1A_releaseResistance_AutoFix:
        if constexpr (!Run)
            return true;
        applyDeprecatedRule(set_, p);
        break;
    case PARAM_Singleband1A_attackResistance:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(
            p, number(set_.param(PARAM_Singleband1A_attackResistance_AutoFix)) != 0.0
                   ? attackShapeCompensation()
                   : 1.0);
        break;
    case PARAM_Singleband1_upspeed:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(p, releaseTimeFactor(totalMultiplier_));
        break;
    case PARAM_Singleband1A_releaseSpeedThreshold:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(
            p, phase_pages::releaseLimitFactor(number(set_.param(PARAM_Singleband1_upspeed))));
        break;
    case PARAM_Singleband1A_releaseResistance:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(
            p, number(set_.param(PARAM_Singleband1A_releaseResistance_AutoFix)) != 0.0
                   ? releaseShapeCompensation()
                   : 1.0);
        break;
    case PARAM_Singleband1_brake:
        if constexpr (!Run)
            return true;
        rules::setDisplayFactor(p, releaseHoldFactor(totalMultiplier_));
        break;
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_slow: {
        if constexpr (!Run)
            return true;
        // Every mark is taken, also after one was found set, so a change
        // another pass saw first is not seen again here.
        const bool own = dependents::takeChanged(
            set_.param(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change));
        const bool attack = dependents::takeChanged(set_.param(PARAM_Singleband1_downspeed));
        const bool release = dependents::takeChanged(set_.param(PARAM_Singleband1_upspeed));
        speedsChanged_ = own || attack || release;
        break;
    }
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow:
        if constexpr (!Run)
            return true;
        // Their texts show what the speeds become.
        if (speedsChanged_)
            dependents::fieldUpdate(p);
        break;
    default:
        return false;
    }
    return true;
}

template bool PageWalk::readTerms<true>(std::int32_t, Param*);
template bool PageWalk::applyFollowing<true>(std::int32_t, Param*);

PageWalk::ElementRules PageWalk::rulesOf(const DefinitionRow& row) {
    return ElementRules{.shown = static_cast<Shown>(row.shown),
                        .readsTerms = readTerms<false>(row.id, nullptr),
                        .follows = applyFollowing<false>(row.id, nullptr)};
}

namespace {

/// A control both generations share: pass D writes both copies (either
/// generation runs with its own), pass C reads the first generation's.
#define SHARED(ident, member)                                                                      \
    bindings::Binding {                                                                            \
        ident,                                                                                     \
            [](const Common&, const ProcessingSettings& s) {                                       \
                return bindings::load(s.agcCompressorCommon.member);                               \
            },                                                                                     \
            [](Common&, ProcessingSettings& s, double v) {                                         \
                bindings::store(s.agcCompressorCommon.member, v);                                  \
                bindings::store(s.agcCompressor2Common.member, v);                                 \
            }                                                                                      \
    }
#define OWN(ident, expr) LUMIVOX_STAGED_BINDING(ident, expr)

/// Where the page's saved values live, for both directions (the attack and
/// release shapes, exponential release, limiter type and window in the
/// fields the microphone chain's analog compressor uses for them; limit
/// before compressing is the switch of the limiter loops both generations
/// read; peak mode and the speed-up of the attack start are the
/// second generation's own). The second generation's own settings of the
/// same meaning and start value hold the rest: the shapes' automatic fixes
/// switch the attack shaping and the attack cap with its release knee, the
/// exceed amounts and their rises are the let-through terms of the attack
/// and release limits, feedback squared is the alternative curve law
/// (exponents up to 2, no detector mix), the gate speed follows the RMS
/// window where the gate smoothing stops with a look-ahead, and the maximum
/// ratio with its depth is the curve's second ratio and knee.
/// The ratios choose the curve's law as either changes.
void followMaximumRatio(ProcessingSettings& s) {
    s.agcCompressor2.followMaximumRatio(s.agcCompressor2Common.ratio);
}

const bindings::Binding kBindings[] = {
    SHARED(PARAM_Singleband1_on, enabled),
    SHARED(PARAM_Singleband1_diff, inputOption),
    OWN(PARAM_Singleband1_hear, hear.flags[kHearFlag]),
    // The type selects which generation runs.
    SHARED(PARAM_Singleband1_Type12, i1),
    SHARED(PARAM_Singleband1_TotalMultiplier, timeDivisor),
    SHARED(PARAM_Singleband1_threshold, threshold),
    OWN(PARAM_Singleband1A_threshold_stop, agcCompressor2.thresholdScale),
    SHARED(PARAM_Singleband1_knee, driveDb),
    SHARED(PARAM_Singleband1_downspeed, attackTimeScale),
    OWN(PARAM_Singleband1A_attackSpeedThreshold, agcCompressor2.attackLimitDb),
    OWN(PARAM_Singleband1A_peak_mode_attack_speedup, agcCompressor2.overshootLimitSetting),
    OWN(PARAM_Singleband1A_attackResistance_AutoFix, agcCompressor2.attackShapeOn),
    OWN(PARAM_Singleband1A_attackResistance, agcCompressor2.attackWeight),
    OWN(PARAM_Singleband1A_attackSpeedLetThrough, agcCompressor2.attackLimitTermSetting),
    OWN(PARAM_Singleband1A_attack_oil_temperature_rise_speed, agcCompressor2.detectorScaleSetting),
    OWN(PARAM_Singleband1_attack_gamma, agcCompressor.attackGamma),
    SHARED(PARAM_Singleband1_clip, detectorLimit),
    OWN(PARAM_Singleband1A_limit_speed, agcCompressor2.lookaheadMs),
    OWN(PARAM_Singleband1_limiter_attack_distortion, agcCompressor.limiterAttackDistortion),
    OWN(PARAM_Singleband1_clip_release, agcCompressor.clipReleaseMs),
    SHARED(PARAM_Singleband1A_limit_before_compress, saturatingDetector),
    OWN(PARAM_Singleband1A_legacy_limiter, agcCompressor2.detectorKindSetting),
    SHARED(PARAM_Singleband1_upspeed, releaseTimeScale),
    OWN(PARAM_Singleband1A_releaseSpeedThreshold, agcCompressor2.releaseLimitDb),
    OWN(PARAM_Singleband1A_releaseResistance_AutoFix, agcCompressor2.attackCapOn),
    OWN(PARAM_Singleband1A_releaseResistance, agcCompressor2.releaseWeight),
    OWN(PARAM_Singleband1A_releaseSpeedLetThrough, agcCompressor2.releaseBoostGainSetting),
    OWN(PARAM_Singleband1A_release_oil_temperature_rise_speed,
        agcCompressor2.releaseBoostSmoothingSetting),
    OWN(PARAM_Singleband1A_nonlinearRelease, agcCompressor2.releaseIndexMix),
    OWN(PARAM_Singleband1A_peak_mode, agcCompressor2.overshootGainSetting),
    OWN(PARAM_Singleband1_brake, agcCompressor.releaseHoldMs),
    OWN(PARAM_Singleband1_release_gamma, agcCompressor.releaseGamma),
    OWN(PARAM_Singleband1_up_travel_factor, agcCompressor.upTravelFactor),
    OWN(PARAM_Singleband1_continuous_release, agcCompressor.continuousRelease),
    OWN(PARAM_Singleband1A_max_gate_speed, agcCompressor2.lookaheadGateOff),
    OWN(PARAM_Singleband1A_gate_speed, agcCompressor2.gateSmoothingExponent),
    OWN(PARAM_Singleband1A_gate_threshold_hard, agcCompressor2.gateThresholdSetting),
    SHARED(PARAM_Singleband1_gate, gateTop),
    OWN(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change, agcCompressor2.subBandSpread),
    OWN(PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_fast,
        agcCompressor2.subBandGainUpDb),
    OWN(PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_slow,
        agcCompressor2.subBandGainDownDb),
    OWN(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast,
        agcCompressor2.subBandSpreadUp),
    OWN(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow,
        agcCompressor2.subBandSpreadDown),
    SHARED(PARAM_Singleband1_DetectionType, mode),
    SHARED(PARAM_Singleband1_itu1770_bass, weightingFlagC),
    SHARED(PARAM_Singleband1_itu1770_head, weightingFlagB),
    OWN(PARAM_Singleband1A_feedback_pow2, agcCompressor2.altCurve),
    SHARED(PARAM_Singleband1_feedback, detectorMix),
    OWN(PARAM_Singleband1A_lowpass_filter_start, agcCompressor2.smoothingHz),
    OWN(PARAM_Singleband1A_lookahead, agcCompressor2.holdMs),
    OWN(PARAM_Singleband1A_rms_size, agcCompressor2.lookaheadSetting),
    OWN(PARAM_Singleband1_lookahead, agcCompressor.lookaheadMs),
    bindings::Binding{PARAM_Singleband1_ratio,
                      [](const Common&, const ProcessingSettings& s) {
                          return bindings::load(s.agcCompressorCommon.ratio);
                      },
                      [](Common&, ProcessingSettings& s, double v) {
                          bindings::store(s.agcCompressorCommon.ratio, v);
                          bindings::store(s.agcCompressor2Common.ratio, v);
                          followMaximumRatio(s);
                      }},
    bindings::Binding{PARAM_Singleband1A_ratio_max,
                      [](const Common&, const ProcessingSettings& s) {
                          return bindings::load(s.agcCompressor2.secondRatioValue);
                      },
                      [](Common&, ProcessingSettings& s, double v) {
                          bindings::store(s.agcCompressor2.secondRatioValue, v);
                          followMaximumRatio(s);
                      }},
    OWN(PARAM_Singleband1A_ratio_max_at, agcCompressor2.kneeDb),
    OWN(PARAM_Singleband1A_max_release_speedup, agcCompressor2.releaseCurveSetting),
    OWN(PARAM_Singleband1A_covfefe, agcCompressor2.peakFactorSetting),
    OWN(PARAM_Singleband1A_rms_allow_fast_s_db_band0, agcCompressor2.extraFloorDb),
    OWN(PARAM_Singleband1A_window, agcCompressor2Common.gainRangeDb),
    SHARED(PARAM_Singleband1_channel_separation, channelLink),
    OWN(PARAM_Singleband1A_channel_linking, agcCompressor2.linkToleranceDb),
    OWN(PARAM_Singleband1_fast_attack_on, agcCompressor.fastAttackOn),
    OWN(PARAM_Singleband1_fast_attack_ratio, agcCompressor.fastAttackRatio),
    OWN(PARAM_Singleband1_fast_enable_minimum_drop, agcCompressor.fastMinimumDrop),
    OWN(PARAM_Singleband1_fast_attack_faster, agcCompressor.fastAttackMs),
    OWN(PARAM_Singleband1_fast_release_faster, agcCompressor.fastReleaseSpeedup),
    OWN(PARAM_Singleband1_dynamic_rise, agcCompressor.dynamicRise),
    OWN(PARAM_Singleband1_constant_to_1, agcCompressor.constantTo1),
    OWN(PARAM_Singleband1_RMS_block_size, agcCompressor.rmsBlockSizeMs),
    OWN(PARAM_Singleband1_PEAK_base_value, agcCompressor.peakSmoothingMs),
    OWN(PARAM_Singleband1_PEAK_bass_sensitivity, agcCompressor.peakBassHz),
    OWN(PARAM_Singleband1_PEAK_bass_pow, agcCompressor.peakBassPow),
    SHARED(PARAM_Singleband1_peq_on, weightingFlagD),
};

#undef SHARED
#undef OWN

const bindings::Binding* bindingOf(std::int32_t id) {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return bindings::find(kBindings, index, id);
}

} // namespace

void copyToSettings(Common& instance, Param* p) {
    if (p->id == PARAM_Singleband1_peq) {
        // The drawn points and their version, for both generations' detectors.
        ProcessingSettings* s = instance.processingSettings;
        if (auto* peq = dynamic_cast<PPeq*>(p); s != nullptr && peq != nullptr && peq->value != nullptr)
            for (CompressorCommonSettings* k : {&s->agcCompressorCommon, &s->agcCompressor2Common})
                copyPeqData(*peq->value, k->weightingCurve.curve);
        return;
    }
    bindings::copyToModel(bindingOf(p->id), p, instance);
}

bool curveFromSettings(const Common& instance, Param* p) {
    if (p->id != PARAM_Singleband1_peq)
        return false;
    // The first generation's copy of the drawn points (both hold the same).
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq != nullptr && peq->value != nullptr && instance.processingSettings != nullptr)
        peq->setValue(&instance.processingSettings->agcCompressorCommon.weightingCurve);
    return true;
}

bool settingOf(const Common& instance, std::int32_t id, double& v) {
    if (id == PARAM_Singleband1_attack_compatibility_mode) {
        v = 0.0; // a display switch: every pass starts it off
        return true;
    }
    const bindings::Binding* b = bindingOf(id);
    if (b == nullptr || instance.processingSettings == nullptr)
        return false;
    v = b->get(instance, *instance.processingSettings);
    return true;
}

} // namespace post_agc
