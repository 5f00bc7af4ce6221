#pragma once
// Two pages of group 6 around the L-R reverb: the stereo delay (the
// wideband delayed stereo enhancer with its limits, meters, frequency range,
// punch detection and response speeds), which comes before the reverb, and
// fake stereo (the channel delay with its quality warning and the
// goniometer of the processed output), the group's last page.

#include "params/definitions/DefinitionContext.h"

#include <span>

namespace stereo_delay {

/// The stereo delay page's elements in tree order (the builder defines them
/// in this order; the passes walk them along it). Any thread.
std::span<const DefinitionRow> rows();

/// Defines the stereo delay page (the AGC type plays no part in it).
void define(DefinitionContext& context, int agcType);

/// The fake stereo page's elements in tree order.
std::span<const DefinitionRow> fakeRows();

/// Defines the fake stereo page.
void defineFake(DefinitionContext& context, int agcType);

/// Whether the quality warning shows: fake stereo on and a processing
/// quality above 1 (a quality that is not a number does not count).
inline bool qualityWarning(double fakeOn, double quality) {
    return fakeOn != 0.0 && quality > 1.0;
}

} // namespace stereo_delay
