#pragma once
// Group 6 of the parameter tree: the phase, AGC and stereo pages. So far the
// stretch from the phase header to the auto EQ's band graph: the all-phase
// switch, the phase rotator, the phase delay equaliser and the nine-band
// auto EQ ("NCME") with its levels, sound, silence and bands pages.

#include "params/definitions/DefinitionContext.h"

#include <cstdint>
#include <span>

/// Defines group 6, in tree order. Factory defaults of processing settings
/// come from context.processing().
void definePhaseAgcStereo(DefinitionContext& context);

namespace phase_pages {

/// The auto EQ's bands (ids for a tenth band exist but are never created).
inline constexpr int kBands = 9;

/// How an element of a band family follows the band count n.
enum class BandShown : std::uint8_t {
    None,     ///< not a band element, or one no band count hides
    InUse,    ///< band b shows while b < n
    NotLast,  ///< a right slope: b < n - 1 (no slope towards a band not in use)
    FlatTops, ///< b < n while the flat band tops switch is on (and available)
};

/// One position of the stretch: the id the builder puts there, and for the
/// band families their band and rule.
struct Position {
    std::int32_t id = -1;
    std::int8_t band = -1; ///< -1: not a band element
    BandShown shown = BandShown::None;
};

/// The stretch in the order the builder registers it (every pass walks it
/// along this list). Made once from the builder's own tables; any thread.
std::span<const Position> stretch();

/// Whether band `band` of an element with rule `shown` is visible with `n`
/// bands in use and the flat band tops switch `flatTops` (on and available).
/// Every pass and the builder decide band visibility through this.
bool bandVisible(BandShown shown, int band, int n, bool flatTops);

/// A band frequency's label: "%d Hz" of the frequency rounded half away from
/// zero (the one caption rounding of band frequencies). No allocation.
void formatFrequencyLabel(double hz, char (&out)[32]);

} // namespace phase_pages
