#include "params/sync/StereoReverbRows.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/StereoReverbDefinitions.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/SettingBindings.h"

#include <cstdint>

namespace {

/// The hear record's flag of the reverb's solo switch.
constexpr int kHearFlag = 13;

double number(Param* p) {
    return paramNumberOr(p, 0.0);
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

/// The parametric band of element `id` and which of its values it holds
/// (0 gain, 1 frequency, 2 Q; -1: not a band element).
struct BandValue {
    int band = -1;
    int value = -1;
};
BandValue bandValueOf(std::int32_t id) {
    if (id >= PARAM_REVERB_EQ_PEQ_Gain_0 && id <= PARAM_REVERB_EQ_PEQ_Gain_5)
        return {id - PARAM_REVERB_EQ_PEQ_Gain_0, 0};
    if (id >= PARAM_REVERB_EQ_PEQ_Frequency_0 && id <= PARAM_REVERB_EQ_PEQ_Frequency_5)
        return {id - PARAM_REVERB_EQ_PEQ_Frequency_0, 1};
    if (id >= PARAM_REVERB_EQ_PEQ_Q_0 && id <= PARAM_REVERB_EQ_PEQ_Q_5)
        return {id - PARAM_REVERB_EQ_PEQ_Q_0, 2};
    // The shelves are bands 11 (low) and 12 (high), the slope filter band 13.
    if (id >= PARAM_REVERB_EQ_PEQ_Gain_LF && id <= PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV) {
        const int k = id - PARAM_REVERB_EQ_PEQ_Gain_LF;
        return {10 + k / 3, k % 3};
    }
    return {};
}

} // namespace

namespace stereo_reverb {

bool PageWalk::take(std::int32_t id, bool toSettings) {
    if (id == ID_SUBLEVEL_STEREO_REVERB) {
        onPage_ = true;
        // An equaliser edit another pass saw first: the curve and its
        // settings are copied below whatever the marker says.
        if (toSettings)
            takeCurveChange(set_.reverbCurveChange);
    }
    const bool on = onPage_;
    if (id == PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV)
        onPage_ = false;
    return on;
}

void PageWalk::apply(Param* p) {
    switch (p->id) {
    case PARAM_StereoReverb_plate:
        type_ = number(p);
        break;
    case PARAM_StereoReverb_size_room_z:
    case PARAM_StereoReverb_source_room_z:
    case PARAM_StereoReverb_pos_room_z:
        // A plate has no depth.
        dependents::setVisible(p, type_ != 1.0);
        break;
    case ID_TEXT_ROOMINFO: {
        char summary[64];
        formatRoomSummary(type_, number(set_.param(PARAM_StereoReverb_size_room_x)),
                          number(set_.param(PARAM_StereoReverb_size_room_y)),
                          number(set_.param(PARAM_StereoReverb_size_room_z)), summary);
        setParamText(p, summary);
        break;
    }
    case PARAM_REVERB_EQ_PEQ_on:
        // The drawn curve is read-only while the parametric settings draw it.
        if (Param* curve = set_.param(PARAM_reverb_equalizer_peq))
            curve->setEditable(dependents::valueIfAvailable(p) != 1.0);
        break;
    case ID_REVERB_EQ_PEQ:
        dependents::setVisible(p, number(set_.param(PARAM_reverb_equalizer_on)) != 0.0 &&
                                      number(set_.param(PARAM_REVERB_EQ_PEQ_on)) == 1.0);
        break;
    case PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV:
        watchEqualizer(set_);
        break;
    default:
        break;
    }
}

void watchEqualizer(ParSet& set) {
    watchCurve(set, kCurve, set.reverbCurveChange);
}

void copyToSettings(ProcessingSettings& s, Param* p) {
    using bindings::store;
    const double v = number(p);
    StereoReverbSettings& r = s.reverb;
    ReverbEqualizerSettings& eq = s.reverbEqualizer;
    EqBandSettings& bands = eq.equalizer.bands;
    if (const BandValue b = bandValueOf(p->id); b.band >= 0) {
        if (b.band == 12 && b.value == 2)
            store(bands.band13WidthTimesSix, v); // the slope filter's steepness
        else
            store(b.value == 0   ? bands.bandGains[b.band]
                  : b.value == 1 ? bands.bandFrequencies[b.band]
                                 : bands.bandWidths[b.band],
                  v);
        return;
    }
    switch (p->id) {
    case PARAM_stereo_reverb_on:
        store(r.enabled, v);
        break;
    case PARAM_stereo_reverb_diff:
        store(r.hearDifference, v);
        break;
    case PARAM_stereo_reverb_hear:
        s.hear.flags[kHearFlag] = v != 0.0 ? 1 : 0;
        break;
    case PARAM_stereo_reverb_collect_immediately:
        store(r.buildAtOnce, v);
        break;
    case PARAM_stereo_reverb_wet:
        store(r.wetGain, v);
        break;
    case PARAM_StereoReverb_plate:
        store(r.roomShape, v);
        break;
    case PARAM_StereoReverb_size_room_x:
    case PARAM_StereoReverb_size_room_y:
    case PARAM_StereoReverb_size_room_z:
        store(r.roomSize[p->id - PARAM_StereoReverb_size_room_x], v);
        break;
    case PARAM_StereoReverb_source_room_x:
    case PARAM_StereoReverb_source_room_y:
    case PARAM_StereoReverb_source_room_z:
        store(r.sourcePosition[p->id - PARAM_StereoReverb_source_room_x], v);
        break;
    case PARAM_StereoReverb_pos_room_x:
    case PARAM_StereoReverb_pos_room_y:
    case PARAM_StereoReverb_pos_room_z:
        store(r.microphonePosition[p->id - PARAM_StereoReverb_pos_room_x], v);
        break;
    case PARAM_StereoReverb_distance_from_microphone:
        store(r.microphoneDistance, v);
        break;
    case PARAM_StereoReverb_wall_fade:
        store(r.wallReflectiveness, v);
        break;
    case PARAM_StereoReverb_wall_smoothness_errors:
        store(r.wallDispersion, v);
        break;
    case PARAM_reverb_equalizer_peq:
        // The drawn points and their version.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr)
            copyPeqData(*peq->value, eq.equalizer.curve.curve);
        break;
    case PARAM_reverb_equalizer_on:
        store(eq.enabled, v);
        break;
    case PARAM_REVERB_EQ_PEQ_on:
        store(bands.curveEnabled, v);
        break;
    default:
        break;
    }
}

} // namespace stereo_reverb
