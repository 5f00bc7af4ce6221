#pragma once
// Group 7 of the synchronisation passes (so far the equaliser and the bass
// equaliser pages): which setting each saved value lands in, and the rules
// every pass applies to the group's elements as it walks them, so that the
// four passes never disagree on a flag.

#include "params/definitions/EqualizerMultibandDefinitions.h"

#include <cstdint>

class Common;
class Param;
class ParSet;
class ParamCursor;

/// The element that ends the group's stretch so far (the bass band graph).
inline constexpr int kEqualizerMultibandLastId = 11218;

/// Which band state a bass band element follows.
enum class BandState : std::uint8_t {
    None,    ///< not a band element
    Bass,    ///< one of the adjusted bass bands (b < N - 1)
    InUse,   ///< a band in use (b < N)
    Target,  ///< a band whose target is offered (BassBandRule::target)
    FlatTop, ///< a band in use while flat band tops are on
    Hear,    ///< a band in use while the hear buttons are on
};

/// A bass band element: its band and the states its shown flag and its
/// availability follow (one table by id, so every pass asks in constant time).
struct BandRole {
    std::int8_t band = -1;
    BandState shown = BandState::None;
    BandState available = BandState::None;
};
const BandRole& bandRoleOf(int id);

/// Whether band `b` is in state `state` (None: always).
bool inBandState(BandState state, int b, const BassBandRule& rule, bool flatTops, bool hear);

/// The band state of the bass equaliser as its band setting and mode hold it now.
BassBandRule bassBandRuleOf(ParSet& set);

/// The rules all four passes share, for the element `p` under the cursor:
/// the listing and enabling of the two pages by their locations, the
/// curve's editability and the parametric header, the deprecated switches,
/// the visibility of every band element by `rule`, the flat-top rows and
/// the band graph. True when `p` has such a rule.
bool applyEqualizerPageRule(ParSet& set, Param* p, const BassBandRule& rule);

/// The step every pass ends each element of the group with: the curve watch
/// after the last curve input, the band rule refreshed after the mode and the
/// band setting, the band-mix display factors (rules::setDisplayFactor: a
/// factor that is not finite never replaces the shown one), then
/// applyEqualizerPageRule.
void finishEqualizerStep(ParSet& set, const Common& instance, Param* p, BassBandRule& rule);

/// The one reaction to an edit of the equaliser curve or its parametric
/// settings: takes the change flags (view 30) of every curve input; when any
/// was set, the set's curve marker becomes 2 and the curve is marked changed
/// for views 0 to 29 (never the change mark). Whichever pass takes the flags
/// first reacts; the others then find nothing. True when any was set.
bool watchEqualizerCurve(ParSet& set);

/// Checks that the walk of group 7 starts on the equaliser's location (throws
/// WalkMisaligned otherwise); false when the group has no elements.
bool expectEqualizerMultibandStart(ParSet& set, const ParamCursor& cursor);

/// Checks that the walk of group 7 stopped right after the element the
/// builder registered last; throws WalkMisaligned otherwise.
void expectEqualizerMultibandEnd(ParSet& set, const ParamCursor& cursor);

/// The bass band-mix display factor of band `b` that the bass equaliser's
/// block publishes (1 until it runs).
float bassBandMixFactor(const Common& instance, int b);
