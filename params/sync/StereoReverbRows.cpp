#include "params/sync/StereoReverbRows.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/SharedRules.h"
#include "params/definitions/StereoReverbDefinitions.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <cstdint>

namespace {

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}

/// The source-to-microphone distance of the room the main chain's reverb
/// last built (0 before it has built one).
float reverbDistance(const ParSet& set) {
    const Common* c = set.instance;
    if (c == nullptr || c->mainChain == nullptr || !c->mainChain->reverb)
        return 0.0f;
    return c->mainChain->reverb->display.sourceDistance.get();
}

/// What shapes the reverb equaliser's curve: the six bands' gain, frequency
/// and Q, the two shelves and the slope filter.
constexpr std::int32_t kShapers[] = {
    PARAM_REVERB_EQ_PEQ_Gain_0,        PARAM_REVERB_EQ_PEQ_Frequency_0,
    PARAM_REVERB_EQ_PEQ_Q_0,           PARAM_REVERB_EQ_PEQ_Gain_1,
    PARAM_REVERB_EQ_PEQ_Frequency_1,   PARAM_REVERB_EQ_PEQ_Q_1,
    PARAM_REVERB_EQ_PEQ_Gain_2,        PARAM_REVERB_EQ_PEQ_Frequency_2,
    PARAM_REVERB_EQ_PEQ_Q_2,           PARAM_REVERB_EQ_PEQ_Gain_3,
    PARAM_REVERB_EQ_PEQ_Frequency_3,   PARAM_REVERB_EQ_PEQ_Q_3,
    PARAM_REVERB_EQ_PEQ_Gain_4,        PARAM_REVERB_EQ_PEQ_Frequency_4,
    PARAM_REVERB_EQ_PEQ_Q_4,           PARAM_REVERB_EQ_PEQ_Gain_5,
    PARAM_REVERB_EQ_PEQ_Frequency_5,   PARAM_REVERB_EQ_PEQ_Q_5,
    PARAM_REVERB_EQ_PEQ_Gain_LF,       PARAM_REVERB_EQ_PEQ_Frequency_LF,
    PARAM_REVERB_EQ_PEQ_Q_LF,          PARAM_REVERB_EQ_PEQ_Gain_HF,
    PARAM_REVERB_EQ_PEQ_Frequency_HF,  PARAM_REVERB_EQ_PEQ_Q_HF,
    PARAM_REVERB_EQ_PEQ_Gain_LF_DIRAV, PARAM_REVERB_EQ_PEQ_Frequency_LF_DIRAV,
    PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV,
};
constexpr CurveWatch kCurve{PARAM_reverb_equalizer_peq, kShapers};


} // namespace

namespace stereo_reverb {

void PageWalk::enterPage(bool toSettings) {
    onPage_ = true;
    // An equaliser edit another pass saw first: the curve and its
    // settings are copied below whatever the marker says.
    if (toSettings)
        takeCurveChange(set_.reverbCurveChange);
}

template <bool Run> bool PageWalk::applyRules(std::int32_t id, Param* p) {
    switch (id) {
    case PARAM_StereoReverb_plate:
        if constexpr (!Run)
            return true;
        type_ = number(p);
        break;
    case PARAM_StereoReverb_size_room_z:
    case PARAM_StereoReverb_source_room_z:
    case PARAM_StereoReverb_pos_room_z:
        if constexpr (!Run)
            return true;
        // A plate has no depth.
        dependents::setVisible(p, type_ != 1.0);
        break;
    case PARAM_StereoReverb_wall_smoothness_errors:
        if constexpr (!Run)
            return true;
        // Shown in millimetres of the room the reverb built (a distance that
        // is not a number never replaces the factor).
        rules::setDisplayFactor(p, 100.0f * reverbDistance(set_));
        break;
    case ID_TEXT_ROOMINFO: {
        if constexpr (!Run)
            return true;
        // Written again only when the type or a size differs from what it
        // was last written for (formatting is most of a walk's time here).
        SyncState::RoomSummaryInputs& last = syncStateOf(set_).roomSummary;
        const SyncState::RoomSummaryInputs now{
            .type = type_,
            .x = number(set_.param(PARAM_StereoReverb_size_room_x)),
            .y = number(set_.param(PARAM_StereoReverb_size_room_y)),
            .z = number(set_.param(PARAM_StereoReverb_size_room_z)),
            .written = true};
        if (last.written && now.type == last.type && now.x == last.x && now.y == last.y &&
            now.z == last.z)
            break;
        char summary[64];
        formatRoomSummary(now.type, now.x, now.y, now.z, summary);
        setParamText(p, summary);
        last = now;
        break;
    }
    case PARAM_REVERB_EQ_PEQ_on:
        if constexpr (!Run)
            return true;
        // The drawn curve is read-only while the parametric settings draw it.
        if (Param* curve = set_.param(PARAM_reverb_equalizer_peq))
            curve->setEditable(dependents::valueIfAvailable(p) != 1.0);
        break;
    case ID_REVERB_EQ_PEQ:
        if constexpr (!Run)
            return true;
        dependents::setVisible(p, number(set_.param(PARAM_reverb_equalizer_on)) != 0.0 &&
                                      number(set_.param(PARAM_REVERB_EQ_PEQ_on)) == 1.0);
        break;
    case PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV:
        if constexpr (!Run)
            return true;
        watchEqualizer(set_);
        break;
    default:
        return false;
    }
    return true;
}

template bool PageWalk::applyRules<true>(std::int32_t, Param*);
template bool PageWalk::applyRules<false>(std::int32_t, Param*);

void PageWalk::apply(Param* p) { applyRules<true>(p->id, p); }

void watchEqualizer(ParSet& set) {
    watchCurve(set, kCurve, set.reverbCurveChange);
}

void copyCurveToSettings(Common& instance, Param* p) {
    if (p->id != PARAM_reverb_equalizer_peq)
        return;
    // The drawn points and their version.
    auto* peq = dynamic_cast<PPeq*>(p);
    ProcessingSettings* s = instance.processingSettings;
    if (peq != nullptr && peq->value != nullptr && s != nullptr)
        copyPeqData(*peq->value, s->reverbEqualizer.equalizer.curve.curve);
}

void curveFromSettings(const Common& instance, Param* p) {
    if (p->id != PARAM_reverb_equalizer_peq)
        return;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq != nullptr && peq->value != nullptr && instance.processingSettings != nullptr)
        peq->setValue(&instance.processingSettings->reverbEqualizer.equalizer.curve);
}

} // namespace stereo_reverb
