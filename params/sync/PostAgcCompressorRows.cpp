/*
 * Handles a page walk that goes row by row over parameters, where earlier rows leave state that
 * later rows use. One step reads a row's value into the terms for the visibility rules; the other
 * applies what comes after the rule, such as display factors and text refreshes. Both switch on
 * the row id, and a compile-time flag turns the same switch into a plain query whether a row has a
 * case. Row order therefore matters: the compressor type, total multiplier and changed speeds must
 * be reached before the rows that use them. Two free functions at the end move the drawn weighting
 * curve between its parameter and the processing settings.
 */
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

#include <cmath>

namespace {

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
// NaN is caught first because lround has no defined result for it. Halves round away from zero, so
// 1.5 gives 2 and -1.5 gives -2.
int rounded(double v) {
    return std::isnan(v) ? 0 : static_cast<int>(std::lround(v));
}

/// A float shows a number rather than an end text (anything else never does).
bool isOn(Param* p) {
    // The cast of a null pointer is null, so an absent parameter counts as off.
    const auto* f = dynamic_cast<const PFloat*>(p);
    return f != nullptr && f->isOn();
}

} // namespace

namespace post_agc {

void PageWalk::enterPage() {
    onPage_ = true;
    // The whole struct is replaced, so a term from the previous page can't leak into this one.
    // Only the AGC type is read up front; the other terms keep their defaults until their rows are
    // reached.
    terms_ = Terms{.agcType = rounded(number(set_.param(PARAM_Agc_Type12)))};
    ++termsRead_;
}

float PageWalk::attackShapeCompensation() const {
    const ProcessingChain* chain = instance_ != nullptr ? instance_->mainChain : nullptr;
    // A missing instance, chain or compressor ends in 1.0, which leaves the display unscaled.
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

// With Run false, a matching case returns true before it touches p or the parameter set and before
// it writes a term, which is why rulesOf can pass a null p. A new case needs the same early return
// ahead of its work.
template <bool Run> bool PageWalk::readTerms(std::int32_t id, Param* p) {
    // What the rules read, read as the walk reaches it.
    const bool isNew = terms_.agcType == 1 && terms_.compressorType == 2;
    // isNew comes from terms stored by earlier rows: AGC type 1 with compressor type 2 gives true.
    // On the compressor type row itself it still reflects the value from before that row.
    switch (id) {
    case PARAM_Singleband1_Type12:
        if constexpr (!Run)
            return true;
        // The rule runs before the read, so the stored type is the one it leaves behind.
        applyDeprecatedRule(set_, p);
        terms_.compressorType = rounded(number(p));
        break;
    case PARAM_Singleband1A_attackSpeedLetThrough:
    case PARAM_Singleband1A_attack_oil_temperature_rise_speed: {
        if constexpr (!Run)
            return true;
        const Param* limit = set_.param(PARAM_Singleband1A_attackSpeedThreshold);
        // The attack side asks whether the limit is available, while the release side below asks
        // whether its threshold shows a number.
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
        // Either gate being on is enough, but neither counts unless isNew holds.
        terms_.gate = isNew && (isOn(set_.param(PARAM_Singleband1A_gate_threshold_hard)) ||
                                isOn(set_.param(PARAM_Singleband1_gate)));
        break;
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change:
        if constexpr (!Run)
            return true;
        terms_.dynamic = isOn(p);
        break;
    // The option table is picked by compressorType, so the compressor type row has to come earlier
    // in the walk.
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
        // Kept for the upspeed and brake rows, which take their factors from this copy and not
        // from the parameter.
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
        // The resistance rows read the AutoFix value from the set, so a change made here reaches
        // their factor only if this row comes first.
        applyDeprecatedRule(set_, p);
        break;
    case PARAM_Singleband1A_attackResistance:
        if constexpr (!Run)
            return true;
        // Any nonzero AutoFix selects the compensation. With a compensation of 1.2, AutoFix 1
        // gives a factor of 1.2 and AutoFix 0 gives 1.0.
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
        // Assigned afresh, not accumulated: if only the attack speed changed, the result is true,
        // and it holds until this row is reached again.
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

// The member templates are defined in this source file, so the running versions are instantiated
// explicitly for callers elsewhere to link against. The query versions are instantiated by their
// use in rulesOf.
template bool PageWalk::readTerms<true>(std::int32_t, Param*);
template bool PageWalk::applyFollowing<true>(std::int32_t, Param*);

// Asks both switches about the row without running them, so the answer can't drift from the cases
// they really handle.
PageWalk::ElementRules PageWalk::rulesOf(const DefinitionRow& row) {
    return ElementRules{.shown = static_cast<Shown>(row.shown),
                        .readsTerms = readTerms<false>(row.id, nullptr),
                        .follows = applyFollowing<false>(row.id, nullptr)};
}

void copyCurveToSettings(Common& instance, Param* p) {
    if (p->id != PARAM_Singleband1_peq)
        return;
    // The drawn points and their version, for both generations' detectors.
    ProcessingSettings* s = instance.processingSettings;
    // Both targets are written together, which keeps the two copies equal. If the settings, the
    // cast or the curve value is missing, nothing is copied.
    if (auto* peq = dynamic_cast<PPeq*>(p); s != nullptr && peq != nullptr && peq->value != nullptr)
        for (CompressorCommonSettings* k : {&s->agcCompressorCommon, &s->agcCompressor2Common})
            copyPeqData(*peq->value, k->weightingCurve.curve);
}

void fromSettings(const Common& instance, Param* p) {
    if (p->id == PARAM_Singleband1_attack_compatibility_mode) {
        setParamNumber(p, 0.0); // a display switch: every pass starts it off
        return;
    }
    if (p->id != PARAM_Singleband1_peq)
        return;
    // The first generation's copy of the drawn points (both hold the same).
    auto* peq = dynamic_cast<PPeq*>(p);
    // When the settings or the parameter's own value is absent, the parameter is left as it was.
    if (peq != nullptr && peq->value != nullptr && instance.processingSettings != nullptr)
        peq->setValue(&instance.processingSettings->agcCompressorCommon.weightingCurve);
}

} // namespace post_agc
