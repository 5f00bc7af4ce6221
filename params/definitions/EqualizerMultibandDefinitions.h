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

// ---- Multiband compressor 1 -----------------------------------------------------------------

/// Defines multiband compressor 1's main, quick overview, speeds, levels,
/// behaviour and burst protection pages (part of defineEqualizerMultiband).
void defineMultiband1(DefinitionContext& context);

/// The bands of multiband compressor 1's family elements (the tenth id of
/// each family stays empty).
inline constexpr int kMultiband1Bands = 9;

/// Which of the compressor's elements are offered, from its type setting
/// (2: the second-generation compressor, shown as "Analog") and its band
/// setting. The builder and every pass take their states from here.
struct Multiband1Rule {
    int type = 0;
    int bands = 0;
    bool type2() const { return type == 2; }
    /// Band b is in use (signed: a band setting below 1 uses none).
    bool inUse(int b) const { return b < bands; }
    /// Band b is in use by the first-generation compressor.
    bool firstGeneration(int b) const { return inUse(b) && !type2(); }
};

/// The display factors of the compressor's density, master multipliers and
/// band speeds, from the quick settings' aggressiveness and density (1 where
/// the quick settings do not exist), the compressor's aggressiveness and its
/// master attack, release and release hold multipliers. Both aggressiveness
/// values count at least 0.01 and the attack and release factors at least
/// 0.001 (a NaN takes the floor; the release hold factor has none). Single
/// precision, as the elements hold them.
struct Multiband1Factors {
    float density = 1.0f;
    float masterAttack = 1.0f;  ///< 1 / quick aggressiveness
    float masterRelease = 1.0f; ///< (1 / aggressiveness) / quick aggressiveness
    float attack = 1.0f;        ///< a band's attack time
    float release = 1.0f;       ///< a band's release time
    float hold = 1.0f;          ///< a band's release hold time
};
Multiband1Factors multiband1Factors(double quickAggressiveness, double quickDensity,
                                    double aggressiveness, double attackMultiplier,
                                    double releaseMultiplier, double holdMultiplier);

/// The value the compressor's band-count lock mirrors: the band setting, at
/// most 9 (the layout locks and the passes both take it from here).
int multiband1BandLock(double bands);
