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

namespace {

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
}

void fromSettings(Param* p, std::int32_t id) {
    // The stereo switch of the pages and the separation strength have no
    // setting: they come back at their constant values.
    if (id == PARAM_StereoEnabled)
        setParamNumber(p, 1.0);
    else if (id == PARAM_StereoPhaseMaxStrength)
        setParamNumber(p, 0.0);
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
