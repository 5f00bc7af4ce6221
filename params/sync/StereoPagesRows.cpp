#include "params/sync/StereoPagesRows.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/SettingBindings.h"

namespace {

/// The hear record's flag of the azimuth correction's listen switch.
constexpr int kAzimuthHear = 6;

/// Where each saved value of the pages lives: the instance's stereo master
/// switch; the first stereo record (the repairs); the second (the enhancer's
/// switch, the stereo image and the L-R step); the enhancer's protection
/// switch and the values it takes from the eleven-band multiband's record.
/// The separation strength of the phase amplifier has no setting.
const bindings::Binding kBindings[] = {
    LUMIVOX_INSTANCE_BINDING(PARAM_AllStereo_Enabled, allStereoOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoAzimuth_Enabled, stereo.azimuthOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoLimitAzimuth, stereo.azimuthLimit),
    LUMIVOX_STAGED_BINDING(PARAM_StereoAzimuthChangeSpeed, stereo.azimuthSpeed),
    LUMIVOX_STAGED_BINDING(PARAM_StereoFixPhase_on, stereo.phaseLimitOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoFixPhase_MaxPhase, stereo.maxPhase),
    LUMIVOX_STAGED_BINDING(PARAM_StereoFixPhase_MaxPhase_to_0, stereo.centreAngle),
    LUMIVOX_STAGED_BINDING(PARAM_StereoImage_PhaseFix_Enabled, stereo.inversionFix),
    LUMIVOX_STAGED_BINDING(PARAM_StereoPhaseFilters_diff, stereo.difference),
    LUMIVOX_STAGED_BINDING(PARAM_StereoAzimuth_hear, hear.flags[kAzimuthHear]),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_Enabled, stereo2.boostOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_ExcessiveReverbProtection_Enabled,
                           stereoBoostReverbProtection),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_NotBelowOriginal, multiband2.widenOnly),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_Strength, multiband2.levelReference),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_MaxIncrease, multiband2.maxRatio),
    LUMIVOX_STAGED_BINDING(PARAM_StereoBoost_Multiply, multiband2.widthFactor),
    LUMIVOX_STAGED_BINDING(PARAM_StereoImage_Enabled, stereo2.imageOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoDiff, stereo2.difference),
    LUMIVOX_STAGED_BINDING(PARAM_StereoCenterBass, stereo2.centreBass),
    LUMIVOX_STAGED_BINDING(PARAM_StereoPhaseShift, stereo2.phaseShift),
    LUMIVOX_STAGED_BINDING(PARAM_StereoPhaseAmplifier, stereo2.phaseAmount),
    LUMIVOX_STAGED_BINDING(PARAM_StereoPhaseWidth, stereo2.widthAmount),
    LUMIVOX_STAGED_BINDING(PARAM_StereoPhaseMaxAngle, stereo2.maxPhase),
    LUMIVOX_STAGED_BINDING(PARAM_StereoStereoOnly, stereo2.stereoOnly),
    LUMIVOX_STAGED_BINDING(PARAM_StereoLminR_Enabled, stereo2.sideOn),
    LUMIVOX_STAGED_BINDING(PARAM_StereoLminRPhase, stereo2.sidePhase),
    LUMIVOX_STAGED_BINDING(PARAM_StereoLminRBoost, stereo2.sideBoost),
};

const bindings::BindingIndex& bindingIndex() {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return index;
}

const bindings::Binding* bindingOf(std::int32_t id) {
    return bindings::find(kBindings, bindingIndex(), id);
}

bool on(Param* p) { return dependents::valueIfAvailable(p) != 0.0; }

/// The overview's switches, read once as the walk passes its goniometer.
void capture(ParSet& set, stereo_pages::Captured& c) {
    c.azimuth = on(set.param(PARAM_StereoAzimuth_Enabled));
    c.phaseLimit = on(set.param(PARAM_StereoFixPhase_on));
    c.boost = on(set.param(PARAM_StereoBoost_Enabled));
    c.image = on(set.param(PARAM_StereoImage_Enabled));
    c.delay = on(set.param(PARAM_StereoDelay_Enabled));
    c.reverb = on(set.param(PARAM_stereo_reverb_on));
}

/// The input phase offset the main chain's stereo repair block measures.
float inputPhaseOffset(const Common& instance) {
    if (instance.mainChain == nullptr || !instance.mainChain->stereo)
        return 0.0f;
    return instance.mainChain->stereo->display.inputPhaseOffset.get();
}

/// Hands the status to its element; an unchanged text raises no flag.
void writeStatus(Param* p, const Common& instance, bool fixOn) {
    char text[stereo_pages::kStatusLength];
    setParamText(p, stereo_pages::inversionStatus(fixOn, fixOn ? inputPhaseOffset(instance) : 0.0f,
                                                  text));
}

/// The shared rules of the overview and azimuth pages, in every pass that
/// walks them: the captures and the goniometer header after the repairs.
void overviewRules(ParSet& set, Param* p, stereo_pages::DependentsRow row,
                   stereo_pages::Captured& c) {
    using stereo_pages::DependentsRow;
    switch (row) {
    case DependentsRow::Capture:
        capture(set, c);
        break;
    case DependentsRow::GonioHeader:
        dependents::setVisible(p, c.azimuth || c.phaseLimit);
        break;
    case DependentsRow::PhaseFix:
        c.phaseFix = on(p);
        break;
    default:
        break;
    }
}

} // namespace

namespace stereo_pages {

void toSettings(ParSet& set, Common& instance, Param* p, std::int32_t id, Captured& c) {
    const DependentsRow row = dependentsRowOf(id);
    overviewRules(set, p, row, c);
    if (row == DependentsRow::InversionStatus) {
        // An edit that reached the status is dropped: it shows what the
        // processing does.
        dependents::takeChanged(p);
        writeStatus(p, instance, c.phaseFix);
        return;
    }
    if (row == DependentsRow::NotSaved)
        p->setSaved(false);
    bindings::copyToModel(bindingOf(id), p, instance);
}

void fromSettings(const Common& instance, Param* p, std::int32_t id) {
    // The stereo switch of the pages and the separation strength have no
    // setting: they come back at their constant values.
    if (id == PARAM_StereoEnabled)
        setParamNumber(p, 1.0);
    else if (id == PARAM_StereoPhaseMaxStrength)
        setParamNumber(p, 0.0);
    else
        bindings::copyToParam(bindingOf(id), p, instance);
}

void applyDependentsRow(ParSet& set, Common& instance, Param* p, DependentsRow row, Captured& c) {
    switch (row) {
    case DependentsRow::None:
        break;
    case DependentsRow::Capture:
    case DependentsRow::GonioHeader:
    case DependentsRow::PhaseFix:
        overviewRules(set, p, row, c);
        break;
    case DependentsRow::InversionStatus:
        writeStatus(p, instance, c.phaseFix);
        break;
    case DependentsRow::NotSaved:
        p->setSaved(false);
        break;
    }
}

} // namespace stereo_pages
