#pragma once
// Rules of group 8 that the builder and every synchronisation pass apply
// alike, so that no two of them ever disagree on a value.

#include <cstdint>

class Param;
class ParSet;

namespace clipper {

/// The floor of the clipper's per-frequency distortion curve, in dB, for the
/// controlled distortion's base level `base` (a linear factor):
/// 8.685889 × ln(1 + max(base, 0)), that is 20·log10(1 + base), in single
/// precision. A base that is not a number counts as 0 (std::max would keep
/// the NaN), so the floor is 0 dB or more and always finite for finite input.
float distortionFloorDb(double base);

/// Gives each of the curve element's four stored curves the gain floor
/// `floor`; every record whose floor changes has its version counter raised
/// once (so the response caches rebuild it). True when any record changed.
/// Null or a non-curve element: false. Not for the audio threads.
bool raiseCurveFloor(Param* curve, float floor);

/// The floor rule as every pass runs it: the base level's floor onto the
/// curve element `PARAM_Distortion_per`. True when a record changed.
bool applyDistortionFloor(ParSet& set);

} // namespace clipper
