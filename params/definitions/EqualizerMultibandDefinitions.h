#pragma once
// Group 7 of the parameter tree.

#include "params/ParamClass.h"
#include "params/ParamIds.h"
#include "params/definitions/DefinitionContext.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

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

/// The caption of a band's frequency label (the bass equaliser's and the
/// multiband compressors'): "%d Hz" of `hz` rounded half away from zero.
std::string bandCaption(double hz);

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
    /// Band b is in use by the second-generation compressor.
    bool secondGeneration(int b) const { return inUse(b) && type2(); }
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
/// The value the multiband pages' layout lock (`LOCK_MB_BANDS`) mirrors: 0
/// while the old compressor is available and on, else compressor 1's band
/// lock.
int multibandLayoutLock(bool oldCompressorOn, double bands);

// ---- Multiband compressor 1, second generation ----------------------------------------------

/// Defines the compressor's second-generation pages (attack, release,
/// dynamic speeds, release gate, levels, limit / clip, detection, behaviour
/// and sudden drops) and then gives the companion rows their shown state
/// (part of defineEqualizerMultiband, after defineMultiband1).
void defineMultiband1Analog(DefinitionContext& context);

/// What a second-generation band row's shown state follows: the band being
/// in use at type 2, or that together with one of the flags that one band in
/// use raises for all (Multiband1AnalogFlags).
enum class Multiband1Deferred : std::uint8_t {
    InUse,
    Never,          ///< never shown (a marker)
    AttackLimited,  ///< the exceed rows of the attack
    AttackAutoFix,  ///< the attack's auto compensation switch
    ReleaseLimited, ///< the exceed rows of the release
    ReleaseAutoFix, ///< the release's auto compensation switch
    Dynamics,       ///< the dynamic speed rows after the adjustment
    Gate,           ///< the gate speed and its automatic switch
    Peak,           ///< the peak mode
    Window,         ///< the RMS release acceleration and attack slowdown rows
    SuddenDrop,     ///< the sudden-drop rows and meter
};

/// The display factor a second-generation row shows through.
enum class Multiband1Scale : std::uint8_t {
    None,
    Attack,       ///< a band's attack time, through the attack factor
    Release,      ///< a band's release time, through the release factor
    BandMix,      ///< the block's band-mix factor
    AttackSpeed,  ///< 750 / (attack time x attack factor)
    ReleaseSpeed, ///< 504 / (release time x release factor)
    AttackShape,  ///< the block's attack shape compensation while auto compensation is on
    ReleaseShape, ///< the same for the release
    Density,      ///< the block's density display factor
};

/// The flags the bands in use (type 2, b < N) raise for every band: one band
/// suffices.
struct Multiband1AnalogFlags {
    bool attackLimited = false;  ///< a maximum attack speed below "unlimited"
    bool attackAutoOff = false;  ///< an attack auto compensation off
    bool releaseLimited = false; ///< a maximum release speed below "unlimited"
    bool releaseAutoOff = false; ///< a release auto compensation off
    bool dynamics = false;       ///< a maximum dynamic adjustment above "off"
    bool gate = false;           ///< a freeze or slowdown level above "off"
    bool peak = false;           ///< a detection type with peak modes
    bool window = false;         ///< an RMS detection type (5 or 6)
    bool suddenDrop = false;     ///< a band meets the sudden-drop prerequisites
};

/// The id of band b's detection type, which a later page defines: -1 while
/// the tree has none (its value then counts 0).
int multiband1DetectionTypeId(int b);

/// Compressor 2's element of compressor 1's element `id` (a single or a
/// family's band 0) on the pages both compressors have, -1 when it has none.
int multiband2CounterpartOf(int id);

/// The ids of one of the two current compressors, named by compressor 1's:
/// compressor 1's own, or (`second`) compressor 2's counterparts. One set of
/// rules serves both compressors through it.
struct MultibandIds {
    bool second = false;
    int operator()(int id) const { return second ? multiband2CounterpartOf(id) : id; }
    /// Band b's member of the family whose band 0 compressor 1 names `base`
    /// (-1 when the compressor has no such family).
    int band(int base, int b) const {
        const int id = (*this)(base);
        return id >= 0 ? id + b : -1;
    }
};

/// The id of band b's detection type of the compressor: -1 while the tree
/// has none (its value then counts 0).
int multibandDetectionTypeId(const MultibandIds& ids, int b);

/// The flags from the elements' values (`value(id)`, 0 for an id below 0)
/// and availability (`available(id)`) of the compressor `ids` names. With
/// `detectionTests` off (compressor 1's build) every band in use counts for
/// the peak modes and none for the RMS rows; otherwise the band's detection
/// type decides: peak modes for any type but 0, 7 and 10, the RMS rows for
/// 5 and 6.
template <typename Value, typename Available>
Multiband1AnalogFlags multiband1AnalogFlags(const Multiband1Rule& rule, Value&& value,
                                            Available&& available, bool detectionTests,
                                            const MultibandIds& ids = {});

/// The shown state of band b's row that follows `deferred`; `forced`: the
/// deprecated settings are shown (the auto compensation switches show then).
bool multiband1DeferredShown(Multiband1Deferred deferred, const Multiband1AnalogFlags& flags,
                             const Multiband1Rule& rule, int b, bool forced);
/// Its part that holds for every band: the band shows the row when it is in
/// use by the second generation as well.
bool multiband1DeferredOffered(Multiband1Deferred deferred, const Multiband1AnalogFlags& flags,
                               bool forced);

/// The visible flags of the speeds page's "more" headers that the flags
/// decide: the attack speedups follow the release flag (as the pages have
/// it), the release speedups type 2 or the release flag, the peak header
/// the peak flag.
std::array<std::pair<std::int32_t, bool>, 3>
multiband1AnalogHeaders(const Multiband1AnalogFlags& flags, const Multiband1Rule& rule,
                        const MultibandIds& ids = {});

/// The display factor of a maximum speed shown against its band's time:
/// `numerator` / (max(time, floor) x timeFactor); a NaN time takes the
/// floor. 750 and 0.003 for the attack, 504 and 0.0018 for the release.
double multiband1SpeedLimitFactor(double numerator, double time, double floor, double timeFactor);

/// The sudden-drop speed-up factor of a band: (D - 1) x S x Q + 1 from its
/// maximum dynamic adjustment D, its maximum slow-down S and its relative
/// speed-up Q.
float multiband1SuddenDropFactor(double adjustment, double slowdown, double speedup);

// ---- Multiband compressor 1's band layout, coupling and detection; the old compressor ------

/// Defines multiband compressor 1's bands, spectral balance, band coupling,
/// detection and non-standard tweaks pages (after defineMultiband1Analog).
/// Clears the automatic coupling values the block offered before the build.
void defineMultiband1Bands(DefinitionContext& context);

/// Defines the old ten-band multiband compressor's page and band page, in
/// the section "Multiband Compressor", then applies the speed links once.
void defineOldMultiband(DefinitionContext& context);

/// The old compressor's bands (numbered 1 to 10 in its identifiers).
inline constexpr int kOldMultibandBands = 10;

/// What an element of compressor 1's band layout, coupling and detection
/// pages is shown with (the band setting N, the type; T: type 2).
enum class Multiband1BandsShown : std::uint8_t {
    None,         ///< no shown rule
    Band,         ///< b < N
    BelowTop,     ///< b < N - 1 (a right slope: the top band in use has none)
    FlatTop,      ///< b < N while the flat-tops switch is available and on
    Graph,        ///< N > 1
    SpectralPage, ///< listed and visible at T
    Spectral,     ///< T and b < N
    Cell,         ///< a coupling cell: its row and its column below N
    FirstPage,    ///< listed and visible unless T
    FirstHeader,  ///< visible unless T
    FirstBand,    ///< b < N unless T
};

/// An element's shown rule and its band (the coupling row) and column (-1: none).
struct Multiband1BandsRole {
    Multiband1BandsShown shown = Multiband1BandsShown::None;
    std::int8_t band = -1;
    std::int8_t column = -1;
    bool member = false; ///< one of these pages' elements (either compressor's)
    bool old = false;    ///< one of the old compressor's elements
    bool second = false; ///< compressor 2's element
    std::int32_t first = -1; ///< compressor 2's: compressor 1's element it mirrors
    /// The element's class, as a walk's table finds it (Unknown in the table by id).
    ParamClass elementClass = ParamClass::Unknown;
};

/// Compressor 2's element of compressor 1's element `id` of the bands,
/// spectral balance and coupling pages (-1: none).
int multiband2BandsCounterpartOf(std::int32_t id);
/// The role of element `id` (one table by id: the builder and every pass ask
/// it); the old compressor's elements are marked `old` and have no shown rule
/// here.
const Multiband1BandsRole& multiband1BandsRoleOf(std::int32_t id);

/// Whether an element with `role` is shown, from the compressor's rule and
/// whether the flat-tops switch is available and on (inline: every pass asks
/// it at most elements of these pages).
inline bool multiband1BandsShown(const Multiband1BandsRole& role, const Multiband1Rule& rule,
                                 bool flatTops) {
    using Shown = Multiband1BandsShown;
    const int b = role.band;
    switch (role.shown) {
    case Shown::None:
        return true;
    case Shown::Band:
        return rule.inUse(b);
    case Shown::BelowTop:
        return b < rule.bands - 1;
    case Shown::FlatTop:
        return rule.inUse(b) && flatTops;
    case Shown::Graph:
        return rule.bands > 1;
    case Shown::SpectralPage:
        return rule.type2();
    case Shown::Spectral:
        return rule.secondGeneration(b);
    case Shown::Cell:
        return rule.inUse(b) && rule.inUse(role.column);
    case Shown::FirstPage:
    case Shown::FirstHeader:
        return !rule.type2();
    case Shown::FirstBand:
        return rule.firstGeneration(b);
    }
    return true;
}

/// Links the old compressor's band speeds. `Access` gives `on(id)` (available
/// and on), `value(id)`, `takeChanged(id)` (reads and clears the change mark of
/// view 30) and `setSnapped(id, v)`. For the attack speeds, then the decay
/// speeds, while their link switch is on: every band's mark and the switch's
/// own are taken, the last band marked gives the value, and unless the
/// switch's mark was set all ten take it. The values it sets mark all ten, so the
/// next run sets the same value again and settles. True when it set any.
template <typename Access> bool linkOldMultibandSpeeds(Access&& a);

/// The old compressor's first attack and decay speed and link switches.
struct OldMultibandLinks {
    std::int32_t link;
    std::int32_t firstBand;
};
inline constexpr OldMultibandLinks kOldMultibandSpeedLinks[] = {
    {PARAM_MultibandLinkAttackSpeeds, PARAM_MultibandAtt1},
    {PARAM_MultibandLinkDecaySpeeds, PARAM_MultibandDec1},
};

// ---- Multiband compressor 2 ------------------------------------------------------------------

/// Defines multiband compressor 2's main page and quick overview (part of
/// defineEqualizerMultiband, after compressor 1's and the old compressor's).
void defineMultiband2(DefinitionContext& context);

/// Defines compressor 2's second-generation pages (attack, release, dynamic
/// speeds, release gate, levels, limit / clip, detection and behaviour) from
/// the tables compressor 1's share, then gives the companion rows their
/// shown state (after defineMultiband2).
void defineMultiband2Analog(DefinitionContext& context);

/// Defines compressor 2's bands, spectral balance and coupling pages from
/// compressor 1's tables, the group's last elements (after
/// defineMultiband2Analog; the builder ends on row 9's normalise switch).
void defineMultiband2Bands(DefinitionContext& context);

/// The columns of the spectral balance page's second header (both
/// compressors') laid out for user level `level`: 2 below level 2, 3 at
/// level 2, 5 above. The builder and the visibility pass lay it out for their
/// level; the other passes for none (-1), so 2.
constexpr std::int32_t spectralBalanceColumns(int level) {
    return level < 2 ? 2 : level == 2 ? 3 : 5;
}

/// The bands of multiband compressor 2's family elements (the tenth id of
/// each family stays empty).
inline constexpr int kMultiband2Bands = 9;
/// The compressor's place in the hear record.
inline constexpr int kMultiband2HearFlag = 48;

/// The display factors of compressor 2's master multipliers and band speeds:
/// multiband1Factors with its own aggressiveness and multipliers (the quick
/// density and the release hold do not apply: 1).
Multiband1Factors multiband2Factors(double quickAggressiveness, double aggressiveness,
                                    double attackMultiplier, double releaseMultiplier);

/// The value compressor 2's band-count lock mirrors: the band setting, at
/// most 9 (the layout locks and the passes both take it from here).
int multiband2BandLock(double bands);

// ---- Inline definitions ----------------------------------------------------------------------

template <typename Value, typename Available>
Multiband1AnalogFlags multiband1AnalogFlags(const Multiband1Rule& rule, Value&& value,
                                            Available&& available, bool detectionTests,
                                            const MultibandIds& ids) {
    const int kAttackLimit = ids(PARAM_Multiband4_attackSpeedThreshold_band0);
    const int kAttackAuto = ids(PARAM_Multiband4_attackResistance_AutoFix_band0);
    const int kReleaseLimit = ids(PARAM_Multiband4_releaseSpeedThreshold_band0);
    const int kReleaseAuto = ids(PARAM_Multiband4_releaseResistance_AutoFix_band0);
    const int kAdjustment = ids(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0);
    const int kSlowdown =
        ids(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0);
    const int kFreeze = ids(PARAM_Multiband4_gate_threshold_hard_band0);
    const int kSlowdownLevel = ids(PARAM_Multiband3_gate_band0);
    // A float at its named end is not in use ("unlimited" 49, "off" 1 and
    // 0.3), compared as the element holds it; a NaN is never in use.
    auto below = [](double v, float end) { return static_cast<float>(v) < end; };
    auto above = [](double v, float end) { return static_cast<float>(v) > end; };
    auto read = [&](int id) { return id >= 0 ? static_cast<double>(value(id)) : 0.0; };
    Multiband1AnalogFlags f;
    for (int b = 0; b < kMultiband1Bands; ++b) {
        if (!rule.secondGeneration(b))
            continue;
        auto at = [b](int base) { return base >= 0 ? base + b : -1; };
        const bool attackLimited = below(read(at(kAttackLimit)), 49.0f);
        const bool releaseLimited = below(read(at(kReleaseLimit)), 49.0f);
        const bool dynamic = above(read(at(kAdjustment)), 1.0f);
        f.attackLimited = f.attackLimited || attackLimited;
        f.attackAutoOff = f.attackAutoOff || read(at(kAttackAuto)) == 0.0;
        f.releaseLimited = f.releaseLimited || releaseLimited;
        f.releaseAutoOff = f.releaseAutoOff || read(at(kReleaseAuto)) == 0.0;
        f.dynamics = f.dynamics || dynamic;
        f.gate = f.gate || above(read(at(kFreeze)), 0.3f) || above(read(at(kSlowdownLevel)), 0.3f);
        const double type = read(multibandDetectionTypeId(ids, b));
        f.peak = f.peak || !detectionTests || !(type == 0.0 || type == 7.0 || type == 10.0);
        f.window = f.window || (detectionTests && (type == 5.0 || type == 6.0));
        f.suddenDrop = f.suddenDrop || (available(at(kReleaseLimit)) && releaseLimited &&
                                        available(at(kAdjustment)) && dynamic &&
                                        available(at(kSlowdown)) && read(at(kSlowdown)) > 0.0);
    }
    return f;
}

template <typename Access> bool linkOldMultibandSpeeds(Access&& a) {
    bool set = false;
    for (const OldMultibandLinks& l : kOldMultibandSpeedLinks) {
        if (!a.on(l.link))
            continue;
        bool changed = false;
        double v = -1.0;
        for (int k = 0; k < kOldMultibandBands; ++k)
            if (a.takeChanged(l.firstBand + k)) {
                changed = true;
                v = a.value(l.firstBand + k);
            }
        // A switch turned on together with a band edit links nothing yet. Its
        // mark is taken on every run while it is on, so the first edit after
        // it was turned on links.
        if (a.takeChanged(l.link) || !changed)
            continue;
        for (int k = 0; k < kOldMultibandBands; ++k)
            a.setSnapped(l.firstBand + k, v);
        set = true;
    }
    return set;
}
