#include "params/sync/StereoDelayRows.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/SharedRules.h"
#include "params/definitions/StereoDelayDefinitions.h"
#include "params/sync/DependentOperations.h"

namespace {

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}

/// Whether the delay is set: its float is above its "off" end.
bool delaySet(Param* delay) {
    const auto* f = dynamic_cast<const PFloat*>(delay);
    return f != nullptr && f->isOn();
}

} // namespace

namespace stereo_delay {

template <bool Run> bool PageWalk::applyRules(std::int32_t id, Param* p) {
    switch (id) {
    case PARAM_StereoDelay_hear:
        if constexpr (!Run)
            return true;
        p->setSaved(false);
        break;
    case PARAM_StereoDelay_flip_phase:
        if constexpr (!Run)
            return true;
        dependents::setVisible(p, delaySet(set_.param(PARAM_StereoDelay_Delay)));
        break;
    case ID_NEEDS_NON_HQ_MODE:
        if constexpr (!Run)
            return true;
        dependents::setShownAndVisible(
            p, qualityWarning(number(set_.param(PARAM_stereo_channeldelay_on)),
                              number(set_.param(PARAM_QualityLatency_Quality2))));
        break;
    case ID_OPEN_GONIO2_2: {
        if constexpr (!Run)
            return true;
        // The processed output's goniometer matters while a stereo block
        // works on it.
        bool any = false;
        for (std::int32_t block : {PARAM_StereoBoost_Enabled, PARAM_StereoImage_Enabled,
                                   PARAM_StereoDelay_Enabled, PARAM_stereo_reverb_on})
            any = any || dependents::valueIfAvailable(set_.param(block)) != 0.0;
        dependents::setVisible(p, any);
        break;
    }
    default:
        return false;
    }
    return true;
}

template bool PageWalk::applyRules<true>(std::int32_t, Param*);
template bool PageWalk::applyRules<false>(std::int32_t, Param*);

void PageWalk::apply(Param* p) { applyRules<true>(p->id, p); }

namespace {

/// keepInOrder's rule of element `id` (`p`); the question form (Run false)
/// answers whether there is one and reads nothing.
template <bool Run> bool orderRule(ParSet* set, std::int32_t id, Param* p) {
    switch (id) {
    case PARAM_StereoDelay_Maximum: {
        if constexpr (!Run)
            return true;
        // The threshold stays at or below two thirds of the stop-above width.
        if (!rules::takeEdit(p))
            return true;
        const float z =
            static_cast<float>(number(set->param(PARAM_StereoDelay_Maximum_Zero))) * 0.6666667f;
        const float v = static_cast<float>(number(p));
        dependents::setSnapped(p, v >= z ? z : v);
        break;
    }
    case PARAM_StereoDelay_Maximum_Zero: {
        if constexpr (!Run)
            return true;
        // The stop-above width stays above one and a half the threshold.
        if (!rules::takeEdit(p))
            return true;
        const float floor = 1.5f * static_cast<float>(number(set->param(PARAM_StereoDelay_Maximum)));
        const float v = static_cast<float>(number(p));
        dependents::setSnapped(p, v > floor ? v : floor);
        break;
    }
    case PARAM_StereoDelay_highpass_start:
    case PARAM_StereoDelay_lowpass_start:
        if constexpr (!Run)
            return true;
        // A band's start stays at or below its end.
        if (!rules::takeEdit(p))
            return true;
        rules::keepAtMost(p, set->param(p->id + 1));
        break;
    case PARAM_StereoDelay_highpass_end:
    case PARAM_StereoDelay_lowpass_end:
        if constexpr (!Run)
            return true;
        if (!rules::takeEdit(p))
            return true;
        rules::keepAtLeast(p, set->param(p->id - 1));
        break;
    default:
        return false;
    }
    // The pass's own correction is no edit for the next pass.
    p->takeChanged(kChangeMarkView);
    return true;
}

} // namespace

void keepInOrder(ParSet& set, Param* p) { orderRule<true>(&set, p->id, p); }

bool keepsInOrder(std::int32_t id) { return orderRule<false>(nullptr, id, nullptr); }

} // namespace stereo_delay
