#pragma once
// The post-AGC compressor's pages of group 6: the wideband compressor that
// follows the legacy AGC, in its two generations ("Digital", the first
// generation, and "Analog", the second) on one page, and its side-chain
// page. Each row carries its rule (DefinitionRow::shown, a Shown value); the
// builder and every synchronisation pass decide what shows through it and
// statesOf, so they cannot disagree.

#include "params/definitions/DefinitionContext.h"

#include <cstddef>
#include <cstdint>
#include <span>

class PFloat;
struct ProcessingSettings;

namespace post_agc {

/// The page's elements in tree order (the builder defines them in this
/// order; the passes walk them along it). Any thread.
std::span<const DefinitionRow> rows();

/// Defines the page after the legacy AGC's pages: `agcType` is the AGC type
/// the builder read right after creating it (1: the legacy AGC).
void define(DefinitionContext& context, int agcType);

/// How an element of the page follows the AGC type (T1: the legacy AGC),
/// the compressor type (New: T1 and type 2, "Analog"; Old: T1 and any other
/// type) and the values read on the way.
enum class Shown : std::uint8_t {
    None,          ///< no rule: the element keeps its states
    Legacy,        ///< shown and visible with T1
    LegacyVisible, ///< only its visible state follows T1
    New,
    Old,
    OldShown,          ///< only its shown state follows Old (visible follows availability)
    NewAttackLimited,  ///< New while the maximum attack speed is available
    NewReleaseLimited, ///< New while the maximum release speed shows a number
    NewGate,           ///< New while either gate level shows a number
    NewDynamic,        ///< New while the dynamic adjustment shows a number
    NewPeak,           ///< New with a detection type other than 0, 7 and 10
    NewSymmetric,      ///< New with detection type 8, 9 or 10
    NewRms,            ///< New with detection type 5 or 6
    LegacyRms,         ///< T1 with detection type 5 or 6
};
/// How many rules there are (LegacyRms stays the last).
inline constexpr std::size_t kShownCount = static_cast<std::size_t>(Shown::LegacyRms) + 1;

/// What the rules read: the AGC type, the compressor type, the detection
/// type, and the four states the conditional rows follow.
struct Terms {
    int agcType = 2;
    int compressorType = 2;
    int detection = 0;
    bool attackLimitAvailable = true;
    bool releaseLimited = false;
    bool gate = false;
    bool dynamic = false;
};

/// The shown and visible states a rule gives (a state the rule leaves alone
/// is not set).
struct States {
    bool setsShown = false;
    bool shown = false;
    bool setsVisible = false;
    bool visible = false;
};
States statesOf(Shown rule, const Terms& t);

/// The aggressiveness the release times are shown against: at least 0.01
/// (a NaN takes the floor).
float aggressiveness(double totalMultiplier);
/// The display factor of the release time (0.4 / A) and of the release hold
/// (1 / A), A the aggressiveness; computed in single precision, 1 / A first.
double releaseTimeFactor(double totalMultiplier);
double releaseHoldFactor(double totalMultiplier);

/// Whether element `row` holding `v` shows a number rather than one of its
/// end texts (the ends' snap thresholds, as PFloat::isOn decides it): the
/// builder's form of the test, also for values whose parameter does not
/// exist yet.
bool showsNumber(double v, const DefinitionRow& row);

} // namespace post_agc
