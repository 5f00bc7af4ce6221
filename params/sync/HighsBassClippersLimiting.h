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
int limitingSwitchSlot(int id);

/// The walk's start values; `p` is the stretch's first element.
LimitingWalk limitingWalkOf(ParSet& set, const Common& instance);

/// Whether `id` is the first element of the stretch (the limiting page).
bool startsLimitingStretch(int id);

/// The rules every pass applies to element `p` of the stretch: the shown
/// states, widths and heights, the deprecated and unsaved settings, the
/// drives' display factors, the clipper notice; at the distortion curve the
/// distortion floor, and after it the legacy-clipper question.
void applyLimitingRow(ParSet& set, Common& instance, Param* p, LimitingWalk& w);

/// The availability pass's step on element `p` (then applyLimitingRow).
void limitingAvailability(ParSet& set, Common& instance, Param* p, LimitingWalk& w);

/// The distortion floor of the controlled distortion's base level onto the
/// staged clipper record's curve and the curve element's records, each
/// record's version counter raised once per change. True when any changed.
bool applyClipperDistortionFloor(ParSet& set, Common& instance);

/// The legacy-clipper question, the one routine of every pass: after a load
/// (ParSet::legacyClipperRecheck) it is shown while both legacy options are
/// on and hidden otherwise; between loads a shown question is hidden once
/// when either option drops, and nothing ever raises it.
void settleLegacyClipperQuestion(ParSet& set);
