// Group 3 of the synchronisation passes.
//
// Every saved value of the FM and AM pages is a plain copy of one processing
// setting: an atomic scalar of the instance or a field of a staged record.
// Each definition row names where its setting is; both passes walk the group
// by position and copy through the row's accessor pair (pass D into the
// settings, pass C back), so a setting reached by one direction is reached by
// the other.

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
#include "params/sync/SettingsWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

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

void applyReleaseDisplayFactor(Param* p) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr || f->unitFactor == 0.4f)
        return;
    f->unitFactor = 0.4f;
    f->markChanged(-1);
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
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    walkSettings(set, instance, cursor, 2, how, [&](Param* p) {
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
        default:
            applyFmAndAmPageRule(set, &instance, p);
            break;
        }
        return RowStep::Next;
    });
}

void modelToParamsFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor) {
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every};
    walkSettings(set, instance, cursor, 2, how, [&](Param* p) {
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
        case PARAM_FM_RdsEncoderQuadrature:
            // The encoder's request, as the setting last gave it.
            if (instance.rds != nullptr)
                setParamNumber(p, instance.rds->quadratureRequest.load(kRelaxed) ? 1 : 0);
            break;
        case PARAM_FM_overdrive_volume:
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
            // The composite clipper counts here only while it applies.
            applyFmAndAmPageRule(set, &instance, p, true);
            break;
        }
        return RowStep::Next;
    });
}
