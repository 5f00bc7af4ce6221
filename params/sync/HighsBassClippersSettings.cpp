// Group 8 of the two settings passes over the highs, bass and clipper pages.
// Pass D (parameters to settings) copies each value through its row's
// binding into the staged processing settings or the instance's scalars;
// pass C copies the same bindings back. The clipper
// pages' shared rules (shown states, deprecated settings, the distortion
// floor, the legacy-clipper question) run in both, as in the other passes.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the staged settings reach the processing only by the publish
// step that follows the pass.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StatusServices.h"
#include "params/ValueParam.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/HighsBassClippersLimiting.h"
#include "params/sync/HighsBassClippersShared.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/SyncState.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kGroup = 7; ///< index of group 8 in the walks



/// The drawn curves of the group and the records they land in: the Sub
/// Bass Boost's equaliser and the wideband compressor's side chain (both
/// generations; read back from the first).
EqCurve* curveOf(ProcessingSettings& s, int id, EqCurve** second) {
    *second = nullptr;
    switch (id) {
    case PARAM_biyf_equalizer_peq:
        return &s.bassEqualizerCurve.curve;
    case PARAM_Singleband2_peq:
        *second = &s.singlebandCompressor2Common.weightingCurve;
        return &s.singlebandCompressorCommon.weightingCurve;
    default:
        return nullptr;
    }
}

bool isCurve(int id) {
    return id == PARAM_biyf_equalizer_peq || id == PARAM_Singleband2_peq;
}

/// Copies a drawn curve into its records; false when `p` is none.
bool curveToModel(Param* p, Common& instance) {
    if (!isCurve(p->id))
        return false;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq == nullptr || instance.processingSettings == nullptr || peq->getValue(5) == nullptr)
        return false;
    EqCurve* second = nullptr;
    EqCurve* first = curveOf(*instance.processingSettings, p->id, &second);
    if (first == nullptr)
        return false;
    copyPeqData(*peq->getValue(5), first->curve);
    if (second != nullptr)
        copyPeqData(*peq->getValue(5), second->curve);
    return true;
}

/// Shows a drawn curve's record back; false when `p` is none.
bool curveToParam(Param* p, const Common& instance) {
    if (!isCurve(p->id))
        return false;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq == nullptr || instance.processingSettings == nullptr)
        return false;
    EqCurve* second = nullptr;
    EqCurve* first = curveOf(*instance.processingSettings, p->id, &second);
    if (first == nullptr)
        return false;
    peq->setValue(first);
    return true;
}

/// The band thresholds of the highs' noise gate from its level.
void gateHighs(ProcessingSettings& s) { s.highsMultiband.gateAt(s.highsNoiseLevel); }

void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_SUBLEVEL_HIGHSEFFECTS, "the highs, bass and clipper pages");
}

} // namespace

namespace {

/// The transmitter warning under the bandpass page, composed from what the
/// bandpass readout last found (its source and flag). While the flag is down
/// the display keeps the text it showed last.
void composeTransmitterWarning(ParSet& set, Param* display) {
    const auto* mini = dynamic_cast<const PBandpassMini*>(set.param(ID_BANDPASSMINI_HPF));
    auto* text = dynamic_cast<ValueParam<char*>*>(display);
    if (mini == nullptr || text == nullptr || mini->warning != 1)
        return;
    char line[64];
    if (mini->source == 0)
        std::snprintf(line, sizeof line,
                      "Error: the lowpass frequency comes from an unknown transmitter");
    else
        std::snprintf(line, sizeof line, "%s transmitter is removing audio above %d Hz",
                      mini->source == 1 ? "AM" : "FM", static_cast<int>(mini->transmitterLowPass));
    const char* shown = text->getValue(5);
    if (shown == nullptr || std::strcmp(shown, line) != 0)
        text->setValue(line);
}

/// One settings pass over the group: every element carried through its
/// binding `how` goes, then `copy(p)` (the drawn curves and the rules of the
/// pass's own), then the clipper pages' shared rules.
template <typename Copy>
void settingsWalk(ParSet& set, Common& instance, ParamCursor& cursor, const SettingsWalk& how,
                  Copy&& copy) {
    expectGroupStart(set, cursor);
    bool limitingPages = false;
    LimitingWalk limiting;
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        copy(p);
        hbc::sizeBox(p, hbc::kPassBoxLevel);
        if (p->id == ID_BANDPASSMINI_HPF)
            updateBandpassMini(set);
        else if (p->id == ID_Lowpass_Overridden_By_FM)
            composeTransmitterWarning(set, p);
        if (startsLimitingStretch(p->id)) {
            limitingPages = true;
            limiting = limitingWalkOf(set, instance);
        }
        if (limitingPages)
            applyLimitingRow(set, instance, p, limiting);
    });
}

/// A float at its "off" end stays as it is while the setting `v` is off too
/// (the setter would move a value beyond the end onto it).
bool keepsOffEnd(Param* p, double v) {
    const auto* x = dynamic_cast<const PFloat*>(p);
    if (x == nullptr)
        return false;
    const rules::EndValues ends = rules::endValuesOf(*x);
    return (ends.hasLow || ends.hasHigh) && !rules::inUse(paramNumberOr(p, 0.0), ends) &&
           !rules::inUse(v, ends);
}

} // namespace

bool highsBassClippersToRecord(Param* p, Common& instance) {
    return bindings::toRecord(p, instance);
}

void paramsToModelHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    settingsWalk(set, instance, cursor, how, [&](Param* p) {
        if (p->id == PARAM_biyf_equalizer_peq) {
            // The Sub Bass Boost curve's change reached the settings once.
            std::int32_t& marker = syncStateOf(set).subBassCurveMarker;
            if (marker == 2)
                marker = 1;
        }
        // The drawn curves have no binding: they are copied whole.
        curveToModel(p, instance);
        if (p->id == PARAM_hiyf_NoiseLevel && instance.processingSettings != nullptr)
            gateHighs(*instance.processingSettings);
        // The gate never lies below the hard gate threshold: raised in the
        // parameter after the copy, so the raised value reaches the record
        // with the next pass.
        if (p->id == PARAM_Singleband2_gate)
            rules::keepAtLeast(p, set.param(PARAM_Singleband3_gate_threshold_hard));
    });
}

void modelToParamsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every, keepsOffEnd};
    settingsWalk(set, instance, cursor, how, [&](Param* p) { curveToParam(p, instance); });
}
