#pragma once
// Rules of group 8 that the builder and every synchronisation pass apply
// alike, so that no two of them ever disagree on a value.

#include <cstdint>

class Param;
class ParSet;

/// The rule that shows an element of the wideband compressor's pages, the
/// value its row gives through shownBy: the compressor type alone, or the
/// type together with the setting the element refines.
enum class WidebandRule : std::uint8_t {
    None,              ///< no rule: the element keeps its states
    Analog,            ///< the analog type only
    Digital,           ///< the digital type only
    AttackLetThrough,  ///< analog, while the attack speed limit acts
    ReleaseLetThrough, ///< analog, while the release speed limit acts
    GateSpeeds,        ///< analog, while the hard gate or the gate acts
    DynamicSpeeds,     ///< while the analog dynamic speed change is on
    PeakMode,          ///< analog, detection types other than 0, 7 and 10
    RmsSize,           ///< analog, detection types 5, 6 and 9
    ReleaseSpeedup,    ///< analog, detection types 8, 9 and 10
    FastRms,           ///< analog, detection types 5 and 6
    KeepSum,           ///< analog, unless the channels are separated and linked at 32 or more
    FastAttack,        ///< digital, while its fast attack is on
    RmsBlock,          ///< digital, detection types above 0
    PeakDetection,     ///< digital, detection type 0
};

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
