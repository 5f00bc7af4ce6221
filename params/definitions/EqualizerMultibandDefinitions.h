#pragma once
// Group 7 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

#include <string>

struct EqBandSettings;
struct ProcessingSettings;

/// Defines group 7, in tree order: the equaliser and multiband compressor pages.
/// Factory defaults of processing settings come from context.processing().
void defineEqualizerMultiband(DefinitionContext& context);

/// The bands of the bass equaliser's family elements (the tenth id of each
/// family stays empty).
inline constexpr int kBassEqBands = 9;
/// The parametric bands of the equaliser page (the ids run on to a tenth).
inline constexpr int kParametricBands = 6;

/// The caption of a bass band's frequency label: "%d Hz" of `hz` rounded
/// half away from zero, as every band caption is.
std::string bassBandLabel(double hz);

/// Which of the bass equaliser's band elements are shown, from the band
/// setting `bands` (the bass bands plus the top band) and the adjustment mode
/// (`topRelative`: the bands are adjusted relative to the top band). The
/// builder and every pass take their band states from here.
struct BassBandRule {
    int bands = 0;
    bool topRelative = false;
    /// Band b is one of the adjusted bass bands.
    bool bass(int b) const { return b < bands - 1; }
    /// Band b is in use (its frequency and left slope exist).
    bool inUse(int b) const { return b < bands; }
    /// Band b's target and loudness switch are offered.
    bool target(int b) const { return topRelative ? inUse(b) : bass(b); }
};

/// The value the band-count lock mirrors: the band setting, above 9 acting
/// as 9 (the pass and the layout locks both take it from here).
int bassBandLock(int bands);
