// Group 8 of the two settings passes: which setting each saved value of the
// highs, bass and clipper pages lands in. Pass D (parameters to settings)
// copies through one binding table into the staged processing settings and
// the instance's scalars; pass C copies the same bindings back. The clipper
// pages' shared rules (shown states, deprecated settings, the distortion
// floor, the legacy-clipper question) run in both, as in the other passes.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the staged settings reach the processing only by the publish
// step that follows the pass.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/DisplayParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StatusServices.h"
#include "params/ValueParam.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/HighsBassClippersLimiting.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kGroup = 7; ///< index of group 8 in the walks

/// Where the hear record keeps the highs exciter's solo flag (the place the
/// exclusive hear selection gives the block by its chain position).
constexpr int kHighsExciterHear = 35;

using bindings::Binding;
#define STAGED LUMIVOX_STAGED_BINDING

// Which setting each saved value lands in, in walk order.
constexpr Binding kBindings[] = {
    // Highs exciter.
    STAGED(PARAM_HE_on, highsExciter.on),
    STAGED(PARAM_HE_diff, highsExciter.difference),
    STAGED(PARAM_HE_hear, hear.flags[kHighsExciterHear]),
    STAGED(PARAM_HE_place, highsExciter.place),
    STAGED(PARAM_HE_effectStrength, highsExciter.effectStrength),
    STAGED(PARAM_HE_start_freq, highsExciter.startFrequency),
    STAGED(PARAM_HE_end_freq, highsExciter.endFrequency),
    STAGED(PARAM_HE_invert, highsExciter.invert),
    STAGED(PARAM_HE_swap_channels, highsExciter.swapChannels),
    STAGED(PARAM_HE_percentage_of_peak, highsExciter.percentageOfPeak),
    STAGED(PARAM_HE_percentage_of_adjustment, highsExciter.percentageOfAdjustment),
    STAGED(PARAM_HE_use_climbing_offset, highsExciter.climbingOffset),
    STAGED(PARAM_HE_oversample, highsExciter.oversample),
    // Final peak remover.
    STAGED(PARAM_HardLimit, hardLimit.enabled),
    STAGED(PARAM_HardLimit_Diff, hardLimit.difference),
    // Simple clipper.
    STAGED(PARAM_FinalLimiterEnabled, finalClipper.enabled),
    STAGED(PARAM_FinalLimiterDiff, finalClipper.difference),
    STAGED(PARAM_FinalLimiterPreAmp, finalClipper.preAmp),
    STAGED(PARAM_FinalLimiterLowCpu, finalClipper.reducedCpu),
    STAGED(PARAM_FinalLimiterPreLimit, finalClipper.preLimiterOn),
    STAGED(PARAM_FinalLimiterPreLimitVolume, finalClipper.preLimiterVolume),
    // The advanced clipper's older bass protection (its own block).
    STAGED(PARAM_BassProtection_Enabled, ildp.enabled),
    STAGED(PARAM_BassProtection_2Steps, ildp.twoSteps),
    STAGED(PARAM_BassProtection_FilterLevel, ildp.filterLevel),
    STAGED(PARAM_BassProtection_BassBoost, ildp.bassBoost),
};

#undef STAGED

const Binding* bindingOf(int id) {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return bindings::find(kBindings, index, id);
}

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

/// One settings pass over the group: `copy(binding, p)` for every element,
/// then the clipper pages' shared rules.
template <typename Copy>
void settingsWalk(ParSet& set, Common& instance, ParamCursor& cursor, Copy&& copy) {
    expectGroupStart(set, cursor);
    bool limitingPages = false;
    LimitingWalk limiting;
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copy(bindingOf(p->id), p);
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
        return RowStep::Next;
    });
}

} // namespace

void paramsToModelHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    settingsWalk(set, instance, cursor,
                 [&](const Binding* b, Param* p) { bindings::copyToModel(b, p, instance); });
}

void modelToParamsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    settingsWalk(set, instance, cursor,
                 [&](const Binding* b, Param* p) { bindings::copyToParam(b, p, instance); });
}
