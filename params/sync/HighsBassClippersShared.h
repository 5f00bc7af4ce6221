#pragma once
// Small readings and rules every synchronisation pass of group 8 uses.
// Threads: the commit's thread, under ParSet::settingsLock.

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

namespace hbc {

inline double value(ParSet& set, int id) {
    return paramNumberOr(set.param(id), 0.0);
}
/// Available and on.
inline bool on(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}
inline bool availableFlag(ParSet& set, int id) {
    const Param* p = set.param(id);
    return p != nullptr && p->available;
}
/// The value of a switch, read with one type test for a switch (the general
/// reading tries the other value types first).
inline bool switchValue(Param* p) {
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p))
        return b->getValue(5);
    return paramNumberOr(p, 0.0) != 0.0;
}
/// A float is active: available and not at one of its end texts.
inline bool active(ParSet& set, int id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && rules::isInUse(p);
}
inline bool valueActive(ParSet& set, int id) {
    return rules::isInUse(set.param(id));
}

/// The deprecated-setting rule: out of view at the factory default unless
/// deprecated settings are shown; `force` keeps it in view regardless.
inline void markDeprecated(ParSet& set, Param* p, bool force) {
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = !syncStateOf(set).showDeprecatedSettings;
    p->showAlways = force;
    p->notifyStateChange(shown, visible);
}

/// The user level the settings and dependents passes size the web boxes
/// for: below every level, so the level-tied boxes take their narrow-page
/// widths there.
constexpr int kPassBoxLevel = -1;

/// The web box width (percent) of a group-8 element at user level `level`;
/// 0 for an element that keeps the width it has.
constexpr int boxWidthAt(int id, int level) {
    switch (id) {
    case PARAM_hiyf_shape_width:
    case PARAM_hiyf_shape_distance:
        return level > 2 ? 50 : 100;
    case PARAM_hiyf_start_at_freq_2:
    case PARAM_hiyf_start_at_freq_1:
        return level == 4 ? 50 : 100;
    case PARAM_hiyf_peak_distance_multiplier:
    case PARAM_hiyf_peak_distance_maximum:
        return level == 4 ? 50 : 35;
    case PARAM_MultipathStereo_StereoCenterBass:
    case PARAM_StreamingStereo_StereoCenterBass:
        return level > 1 ? 50 : 100;
    case PARAM_HE_diff:
    case PARAM_HE_hear:
    case PARAM_biyf1_drop_steepness:
    case PARAM_biyf1_prering_clip_level:
    case PARAM_biyf1_voice_start_freq:
    case PARAM_biyf1_lows_vs_voice_multiplier:
    case PARAM_biyf2_drop_steepness:
    case PARAM_biyf2_prering_clip_level:
    case PARAM_biyf2_voice_start_freq:
    case PARAM_biyf2_lows_vs_voice_multiplier:
    case PARAM_BE_diff:
    case PARAM_BE_hear:
    // The Bass Exciter's two harmonic families: frequencies and multipliers.
    case PARAM_exciter_original_start_freq_2:
    case PARAM_exciter_original_mul_start_2:
    case PARAM_exciter_original_mid1_freq_2:
    case PARAM_exciter_original_mul_mid1_2:
    case PARAM_exciter_original_mid2_freq_2:
    case PARAM_exciter_original_mul_mid2_2:
    case PARAM_exciter_original_end_freq_2:
    case PARAM_exciter_original_start_freq_3:
    case PARAM_exciter_original_mul_start_3:
    case PARAM_exciter_original_mid1_freq_3:
    case PARAM_exciter_original_mul_mid1_3:
    case PARAM_exciter_original_mid2_freq_3:
    case PARAM_exciter_original_mul_mid2_3:
    case PARAM_exciter_original_end_freq_3:
    case PARAM_MultipathStereo_StereoCenterBass_Freq:
    case PARAM_StreamingStereo_StereoCenterBass_Freq:
    case PARAM_Loudness_PreLimiter_Diff:
    case PARAM_Loudness_PreLimiter_Hear:
    case PARAM_Loudness_PreLimiter_Tones_Only:
    case PARAM_Loudness_PreLimiter_Tones_Only_Threshold:
        return 50;
    default:
        return 0;
    }
}

/// Gives `p` its web box width at user level `level` (a plain store).
inline void sizeBox(Param* p, int level) {
    if (const int w = boxWidthAt(p->id, level))
        p->webBoxWidth = w;
}

} // namespace hbc

/// Copies a value of group 8 into the setting it lands in, as the pass to
/// the records does; false when it lands in none (or the settings are not
/// staged).
bool highsBassClippersToRecord(Param* p, Common& instance);

/// Makes group 8's table of steps by tree position, which its availability
/// and dependents walks read (the set's constructor calls it once, so no
/// pass allocates).
void prepareHighsBassClippersSteps(ParSet& set);
