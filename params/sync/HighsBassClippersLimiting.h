#pragma once
// Group 8 of the synchronisation passes, from the limiting and clipping page
// to the end markers: the final peak remover, the simple clipper and the
// advanced clipper with its pages. One set of rules serves every pass, so
// no two passes disagree on a flag; the availability pass adds what acts.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the processing is read through its atomics, and the staged
// settings block (published by the commit) is the only record written.

#include <cstdint>

#include "params/ParamIds.h"

class Common;
class Param;
class ParSet;

/// What the walks hold over the stretch, read when they reach its first
/// element (the clipper's and hard limiter's switches as the previous walk
/// left their availability) and completed on the way.
struct LimitingWalk {
    bool loudness = false;  ///< LO: the advanced clipper is on
    bool hardLimit = false; ///< HL: the final peak remover is on
    bool fmOrAm = false;    ///< FM or AM is on
    bool stream = false;    ///< S: the streaming outputs are processed
    bool hear = false;      ///< the hear-and-difference switch
    std::int32_t blockSize = 0;
    bool clipping = true;        ///< CLIPPING: FM/AM, or the clipper clips rather than limits
    double method = 0;           ///< the highs gap protection method
    double stages = 0;           ///< its stages
    bool bassProtection = false; ///< IMD: the distortion protection is on
    bool noLossy = true;         ///< NOLOSSY
    /// Settings of other pages the rules read, taken once (available and on).
    bool fmOn = false, amOn = false, stereoEncoder = false, bs412 = false, composite = false,
         dovuveruvo = false;
    bool compositeQualityAvailable = false, fmSpikeProtectionAvailable = false;
    /// The stretch's own switches as the walk left them at their rows
    /// (available and on), indexed by limitingSwitchSlot.
    bool switches[24] = {};
    /// Whether the stretch's switch `id` is on (false for any other id).
    bool on(int id) const;
};

/// The slot of a switch of the stretch in LimitingWalk::switches, -1 for any other id.
constexpr int limitingSwitchSlot(int id) {
    switch (id) {
    case PARAM_HardLimit:
        return 0;
    case PARAM_SpikeProtection_preemphasize_on:
        return 1;
    case PARAM_override_optimize_for_lossy_codec:
        return 2;
    case PARAM_StreamingOutput_deemphasize_on:
        return 3;
    case PARAM_FinalLimiterEnabled:
        return 4;
    case PARAM_FinalLimiterPreLimit:
        return 5;
    case PARAM_LoudnessOn:
        return 6;
    case PARAM_MultipathStereo_on:
        return 7;
    case PARAM_MultipathStereo_StereoCenterBass:
        return 8;
    case PARAM_StreamingStereo_on:
        return 9;
    case PARAM_StreamingStereo_StereoCenterBass:
        return 10;
    case PARAM_clipper_run_as_limiter:
        return 11;
    case PARAM_Loudness_PreLimiter_On:
        return 12;
    case PARAM_BassProtection_Enabled:
        return 13;
    case PARAM_clipper_new_bass_gap_protection_on:
        return 14;
    case PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on:
        return 15;
    case PARAM_clipper_new_highs_gap_protection_preclip_on:
        return 16;
    case PARAM_stage1_clipper_lowbass_on:
        return 17;
    case PARAM_stage3_clipper_lowbass_on:
        return 18;
    case PARAM_clipper_bass_high_imd_reduction_legacy:
        return 19;
    case PARAM_disable_distortion_on_tones:
        return 20;
    case PARAM_sparkling_highs_on:
        return 21;
    case PARAM_Clipper_even_harmonics_on:
        return 22;
    case PARAM_ControlledDistortion:
        return 23;
    default:
        return -1;
    }
}

inline bool LimitingWalk::on(int id) const {
    const int slot = limitingSwitchSlot(id);
    return slot >= 0 && switches[slot];
}

/// The rule applyLimitingRow gives an element beside its web box size, one
/// for each set of elements it treats alike (None: it leaves the element as
/// it is).
enum class LimitingRow : std::uint8_t {
    None,
    NotSaved,             ///< retired or per-session settings
    HiddenByClipper,      ///< the simple clipper's page, out of view with the advanced clipper
    NeedsAdvancedClipper, ///< the "requires advanced clipper" notice
    LoudnessFactor,       ///< the drive's display factor
    NormalLoudnessFactor, ///< the non-FM drive's display factor
    PreclipHeight,        ///< the pre-limiter's meter height
    PreLimiterHeader,     ///< deprecated unless its switch is on
    BassProtectionHeader, ///< deprecated unless its switch is on
    Deprecated,
    DistortionFloor, ///< the distortion floor and the legacy-clipper question
};

/// What the stretch's rules do at one element, worked out from its id alone,
/// so a walk that keeps it per tree position goes straight to the element's
/// rules.
struct LimitingStep {
    LimitingRow row = LimitingRow::None;
    std::int8_t slot = -1; ///< its slot in LimitingWalk::switches (-1: none)
    std::int16_t box = 0;  ///< its web box width in the passes (0: it keeps its own)
    /// Its availability rule, a code of the availability step's own (0: the
    /// rule of the elements the step names no rule for).
    std::uint8_t availability = 0;
};

/// The step of element `id` of the stretch.
LimitingStep limitingStepOf(int id);

/// The walk's start values; `p` is the stretch's first element.
LimitingWalk limitingWalkOf(ParSet& set, const Common& instance);

/// Whether `id` is the first element of the stretch (the limiting page).
inline bool startsLimitingStretch(int id) {
    return id == ID_SUBLEVEL_LIMITINGCLIPPING;
}

/// The rules every pass applies to element `p` of the stretch: the shown
/// states, widths and heights, the deprecated and unsaved settings, the
/// drives' display factors, the clipper notice; at the distortion curve the
/// distortion floor, and after it the legacy-clipper question.
void applyLimitingRow(ParSet& set, Common& instance, Param* p, LimitingWalk& w);
/// The same with the element's step already worked out (`step` is
/// limitingStepOf(p->id)).
void applyLimitingRow(ParSet& set, Common& instance, Param* p, LimitingWalk& w,
                      const LimitingStep& step);

/// The availability pass's step on element `p` (then applyLimitingRow).
void limitingAvailability(ParSet& set, Common& instance, Param* p, LimitingWalk& w);
/// The same with the element's step already worked out.
void limitingAvailability(ParSet& set, Common& instance, Param* p, LimitingWalk& w,
                          const LimitingStep& step);

/// The distortion floor of the controlled distortion's base level onto the
/// staged clipper record's curve and the curve element's records, each
/// record's version counter raised once per change. True when any changed.
bool applyClipperDistortionFloor(ParSet& set, Common& instance);

/// The legacy-clipper question, the one routine of every pass: after a load
/// (ParSet::legacyClipperRecheck) it is shown while both legacy options are
/// on and hidden otherwise; between loads a shown question is hidden once
/// when either option drops, and nothing ever raises it.
void settleLegacyClipperQuestion(ParSet& set);
