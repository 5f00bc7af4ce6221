#pragma once
// The stereo L-R reverb's page of group 6: the reverb with its room or plate
// model (type, sizes, speaker and microphone placement, walls) and the
// equaliser that filters the reverberation.

#include "params/definitions/DefinitionContext.h"

#include <span>

namespace stereo_reverb {

/// The page's elements in tree order (the builder defines them in this
/// order; the passes walk them along it). Any thread.
std::span<const DefinitionRow> rows();

/// Defines the page (the AGC type plays no part in it).
void define(DefinitionContext& context, int agcType);

/// The room summary of reverb type `type` (0 a room, 1 a plate) with sizes
/// `x`, `y` and `z` in metres: "Room, 15.0 x 10.0 x 2.5 meters", "Plate,
/// 12.3 x 5.0 meters", "Error" for any other type; at most 62 characters.
/// No allocation.
void formatRoomSummary(double type, double x, double y, double z, char (&out)[64]);

} // namespace stereo_reverb
