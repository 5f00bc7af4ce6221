#pragma once
// Group 7 of the synchronisation passes, its equaliser and bass equaliser
// pages (the multiband pages have rows of their own): which setting each
// saved value lands in, and the rules every pass applies to the group's
// elements as it walks them, so that the four passes never disagree on a
// flag.

#include "params/ParamValues.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/Multiband1Roles.h"

#include <cstddef>

#include <cstdint>
#include <span>

class Common;
class Param;
class ParSet;
class ParamCursor;
template <typename Entry>
class RuleTable;

/// Copies the value the record of `p`'s row binding holds back into `p`
/// (pass C), the one copy every page of the group takes: a setting beyond a
/// named end of a float (its "off" below the low end) that `p` already reads
/// as that end, or one a float could not load back from a file (outside its
/// range and not its factory default, or not a number), leaves `p` as it is.
/// False without a binding, staged settings or a record there (`p` stays as
/// it is).
bool copyRecordToParam(Param* p, const Common& instance);
/// That copy for every element at tree positions `first` .. `end` - 1 that
/// has an accessor pair (pass C's copies of a part of the group).
void copyRecordsToParams(ParSet& set, const Common& instance, int first, int end);
/// Gives `p` the value `v` its record holds, as copyRecordToParam does.
void takeRecordValue(Param* p, double v);
/// Whether `p` keeps what it shows against the value `v` its record holds
/// (takeRecordValue then leaves it).
bool keepsShownAgainstRecord(Param* p, double v);

/// Group 7's index among the definition builders.
inline constexpr int kEqualizerMultibandGroup = 6;

/// The element that ends the group (row 9's normalise switch on multiband
/// compressor 2's coupling page).
inline constexpr int kEqualizerMultibandLastId = 3585; // PARAM_Multiband5_BandCouplingMatrix_Norm_9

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

/// What the rules of the equaliser pages do at one element, worked out once
/// from its id (equalizerPagesStepOf; the walks keep it in their table), so a
/// pass switches on codes instead of testing the id against every rule.
struct EqualizerPagesStep {
    /// Its rule among those all passes share (applyEqualizerPageRule).
    enum class Page : std::uint8_t {
        None,
        EqualizerPage,    ///< the equaliser's page, listed by its location
        BassPage,         ///< the bass equaliser's page, listed by its location
        ParametricSwitch, ///< the curve is drawn by hand unless the parametric mode is on
        ParametricHeader, ///< visible in the parametric mode
        Deprecated,       ///< the deprecated settings' rule
        BassFlatNew,      ///< visible while flat band tops are off
        BassGraph,        ///< visible for more than one band
        Band,             ///< a bass band element (its band role)
    };
    /// The step every pass takes before the page rule (finishEqualizerStep).
    enum class Finish : std::uint8_t {
        None,
        CurveWatch, ///< after the last curve input
        BandRule,   ///< the band rule refreshed after the mode and the band setting
        BandMix,    ///< a band's display factor from the block's band-mix factor
    };
    /// The availability pass's rule (None: left as it is).
    enum class Avail : std::uint8_t {
        None,
        Equalizer,       ///< the equaliser's switch on
        EqualizerHeader, ///< the equaliser's switch available
        Always,
        Hear,           ///< the hear-and-difference switch
        Parametric,     ///< the parametric mode on
        LowShelf,       ///< the parametric mode on and the low shelf's gain in use
        HighShelf,      ///< the same for the high shelf
        Tilt,           ///< the parametric mode on and the old shapes off
        TiltBand,       ///< the same and the tilt's gain in use
        BassHeader,     ///< the bass equaliser's switch available
        SuddenJump,     ///< the sudden-jump protection on
        Voice,          ///< the bass equaliser and the speech detector on
        BassFlatNew,    ///< the bass equaliser on and flat band tops off
        Protect,        ///< flat band tops on
        ParametricBand, ///< a parametric band in use (its gain)
        BassBand,       ///< the bass equaliser on and its band's state (its band role)
        Bass,           ///< the bass equaliser on
    };
    /// The walk state the availability pass reads at the element: before
    /// its own step (the two switches) or after it (the rest).
    enum class Reads : std::uint8_t { None, EqualizerOn, BassOn, Parametric, Legacy, FlatTops };
    /// The layout value the availability and dependents passes keep on it.
    enum class Layout : std::uint8_t { None, SoundColumns, SlopeWidth };
    Page page = Page::None;
    Finish finish = Finish::None;
    Avail avail = Avail::None;
    Reads reads = Reads::None;
    Layout layout = Layout::None;
    /// A bass crossover the dependents pass keeps between its neighbours.
    bool crossover = false;
    /// Its band: the bass band, the band-mix factor's, the parametric band or
    /// the crossover's (-1: none).
    std::int8_t band = -1;
    BandRole bandRole;
};
/// The step of element `id` (its page rule and finishing step; the walks'
/// codes from equalizerWalkCodesOf).
EqualizerPagesStep equalizerPagesStepOf(int id);
/// Adds the availability, state, layout and crossover codes of element `id`.
void equalizerWalkCodesOf(int id, EqualizerPagesStep& step);

/// The rules all four passes share, for the element `p` under the cursor:
/// the listing and enabling of the two pages by their locations, the
/// curve's editability and the parametric header, the deprecated switches,
/// the visibility of every band element by `rule`, the flat-top rows and
/// the band graph. True when `p` has such a rule.
bool applyEqualizerPageRule(ParSet& set, Param* p, const BassBandRule& rule);
bool applyEqualizerPageRule(ParSet& set, Param* p, const EqualizerPagesStep& step,
                            const BassBandRule& rule);

/// The step every pass ends each element of the group with: the curve watch
/// after the last curve input, the band rule refreshed after the mode and the
/// band setting, the band-mix display factors (rules::setDisplayFactor: a
/// factor that is not finite never replaces the shown one), then
/// applyEqualizerPageRule.
void finishEqualizerStep(ParSet& set, const Common& instance, Param* p, BassBandRule& rule);
void finishEqualizerStep(ParSet& set, const Common& instance, Param* p,
                         const EqualizerPagesStep& step, BassBandRule& rule);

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

/// The operating level from which group 7's element `id` is shown (100: at
/// none), as its definition row gives it; -2 for an id the group's builders
/// do not define.
int equalizerMultibandLevelOf(int id);

/// The bass band-mix display factor of band `b` that the bass equaliser's
/// block publishes (1 until it runs).
float bassBandMixFactor(const Common& instance, int b);

// ---- Multiband compressor 1 ---------------------------------------------------------------

/// The first element of multiband compressor 1's pages.
inline constexpr int kMultiband1FirstId = 10461; // ID_SUBLEVEL_MULTIBAND3

/// The shown states a walk's state decides (mb1::ShownCode), worked out when
/// the walk is made: each band condition's bands (bit b + 1 for band b, bit 0
/// for an element of no band) and each flag.
struct Multiband1Shown {
    std::uint16_t bands[mb1::kBandConditions] = {};
    bool flags[mb1::kShownFlags] = {};
    bool of(const mb1::ShownCode& code, int band) const {
        return flags[code.flag] &&
               ((bands[static_cast<int>(code.condition)] >> (band + 1)) & 1u) != 0;
    }
};
Multiband1Shown multiband1ShownOf(const Multiband1Rule& rule, const Multiband1AnalogFlags& analog,
                                  bool forced);

/// How a walk finds the availability of a compressor's element. The kinds
/// up to DetectWindow are those the walk's state alone decides (the
/// compressor's switch, the hear switch, the type, the band setting and the
/// bands' detection types): a walk works each out for every band once
/// (Multiband1Available), so such an element takes its availability in one
/// lookup. RefOn and RefSwitch read
/// the one element the walks' table names by its place. ByRule: its rule
/// reads more (or leaves it as it is), and the walk calls it.
enum class WalkAvailability : std::uint8_t {
    ByRule,
    Always,
    Never,
    On,               ///< the switch
    Hear,             ///< the hear-and-difference switch
    LinkOuter,        ///< the switch and more than one band
    LinkInner,        ///< the switch and more than three bands
    Band,             ///< the switch and the band in use
    Monitor,          ///< the same and the hear switch
    FirstGeneration,  ///< the switch and the band in use by the first-generation type
    SecondGeneration, ///< the same by the second-generation type
    // SecondGeneration and the band's detection type (as mb1::Avail's kinds of these names):
    AttackSpeedup,
    DetectRms,
    DetectPeak,
    DetectSymmetry,
    DetectWindow,
    RefOn,     ///< the named float available and in use (mb1::Avail::RefOn)
    RefSwitch, ///< the named switch available and on (mb1::Avail::RefSwitch)
};
/// The kinds a walk's masks hold (ByRule to DetectWindow).
inline constexpr int kWalkAvailabilities = static_cast<int>(WalkAvailability::DetectWindow) + 1;

/// The availability of each WalkAvailability kind for each band (bit b + 1
/// for band b, bit 0 for an element of no band).
struct Multiband1Available {
    std::uint16_t bands[kWalkAvailabilities] = {};
    bool of(WalkAvailability kind, int band) const {
        return ((bands[static_cast<int>(kind)] >> (band + 1)) & 1u) != 0;
    }
};
/// The kinds' availability with the compressor's switch `on`, the hear
/// switch `hear`, `rule` (its type and band setting) and each band's
/// detection type `detection` (null: the kinds that test it are never
/// available).
Multiband1Available multiband1AvailableOf(bool on, bool hear, const Multiband1Rule& rule,
                                          const unsigned* detection);
/// The kind of availability rule `avail` for band `band` (-1: none), with
/// or without the kinds of the two generations and the detection types
/// (ByRule where the rule reads other elements).
WalkAvailability walkAvailabilityOf(mb1::Avail avail, int band, bool generations);
/// The kind of the compressor's element with `role`; an element the rules
/// do not know follows the switch.
WalkAvailability multiband1WalkAvailabilityOf(const Multiband1Role& role);

/// What the passes hold while they walk the compressor's pages: its type and
/// band setting, the display factors, its switch (available and on) and the
/// hear-and-difference switch. Read once when a walk reaches the compressor.
struct Multiband1Walk {
    Multiband1Rule rule;
    Multiband1Factors factors;
    bool on = false;
    bool hear = false;
    /// What the second-generation bands in use decide for all of them (the
    /// detection types tested), and whether deprecated settings are shown.
    Multiband1AnalogFlags analog;
    bool forced = false;
    /// The shown states the above decide (the functions that make a walk set it).
    Multiband1Shown shown;
    /// Which compressor the walk is on (its second-generation pages share
    /// compressor 1's rules through these ids).
    MultibandIds ids;
    /// Each band's detection type as the walk found it (0 while the tree has none).
    unsigned detection[kMultiband1Bands] = {};
    /// The availability the switch, the hear switch, the rule and the
    /// detection types decide.
    Multiband1Available available;
    /// The switch as the availability pass has just read it.
    void switchRead(bool isOn) {
        on = isOn;
        available = multiband1AvailableOf(on, hear, rule, detection);
    }
};
Multiband1Walk multiband1WalkOf(ParSet& set, const Common& instance);
/// The same for compressor 2's second-generation pages: its one generation
/// counts as type 2, its own band setting, factors and switch.
Multiband1Walk multiband2AnalogWalkOf(ParSet& set, const Common& instance);
/// Whether compressor 1's rules (its own, or shared with compressor 2's
/// counterpart) know element `id`.
bool multibandRuleKnows(int id);

/// The rules all passes share for the compressor's element `p`: the listing
/// and visibility by type, band setting, flat band tops, coupling and gate
/// levels; the deprecated settings; the display factors (one function, and
/// the block's band-mix factors); the gate kept at least at the freeze level;
/// the band-count warning; the unsaved and untranslated elements; box and
/// reserved widths. Each acts only on a difference. True when `p` has a rule.
bool applyMultiband1Rule(ParSet& set, const Common& instance, Param* p, const Multiband1Walk& w);
/// The offers that read other elements (the walk's state decides the rest).
void applyMultiband1Offer(ParSet& set, Param* p, const Multiband1Role& role,
                          const Multiband1Walk& w);
/// The rest of the rule: the role's extra (not None).
void applyMultiband1Extra(ParSet& set, const Common& instance, Param* p, const Multiband1Role& role,
                          const Multiband1Walk& w);
/// The same with `p`'s role already in hand (multiband1RoleOf(p->id)). Inline:
/// most elements take only a shown state the walk has worked out.
inline bool applyMultiband1Rule(ParSet& set, const Common& instance, Param* p,
                                const Multiband1Role& role, const Multiband1Walk& w) {
    if (!role.member)
        return false;
    if (role.shownCode.byWalk) {
        const bool shown = w.shown.of(role.shownCode, role.band);
        if (role.shownCode.listed)
            dependents::setShownAndVisible(p, shown);
        else
            dependents::setVisible(p, shown);
    } else {
        applyMultiband1Offer(set, p, role, w);
    }
    if (role.extra != mb1::Extra::None)
        applyMultiband1Extra(set, instance, p, role, w);
    return true;
}

/// Whether applyMultiband1Rule does anything to an element with `role`
/// (the walks' table leaves the others out of the passes that only apply it).
bool multiband1RuleActs(const Multiband1Role& role);

/// The availability of the compressor's element `p`; false when it has no
/// rule (its pages).
bool multiband1Availability(ParSet& set, Param* p, const Multiband1Walk& w, bool& available);
bool multiband1Availability(ParSet& set, Param* p, const Multiband1Role& role,
                            const Multiband1Walk& w, bool& available);

/// The dependents pass's step on a band's maximum ratio `p` (of either
/// compressor): once it (or its state) changed, a progressive switch that
/// differs from its loaded value marks the band's progressive ratio as
/// converted (never unmarks it).
void markProgressiveConversion(ParSet& set, Param* p);

/// The dependents pass's step on a band's sudden-drop threshold or its end
/// `p` (compressor 1): once it (or its state) changed, the threshold is kept
/// at or above the end, the edited one moving to the other. Anything else is
/// left as it is.
void keepSuddenDropThresholdsInOrder(ParSet& set, Param* p);

/// What pass D writes for the compressor's element `p` besides its row's
/// binding: at a band's relative sudden-drop speed-up, the band's speed-up
/// factor in the staged settings (from the speed-up, the band's adjustment
/// and its slowdown share). False for any other element.
bool writeSuddenDropSpeedup(ParSet& set, Param* p, Common& instance);

/// Pass C's copies of the compressor: every setting its block's record keeps
/// back into its element, ahead of the walk over its pages, so the walk's
/// type, band setting and band states are the record's.
void copyMultiband1ToParams(ParSet& set, const Common& instance);

/// Pass C's own step on the compressor's element `p`: the band lock from the
/// band setting (multiband1BandLock, as the layout locks take it), the
/// superseded and display-only switches at 0, and at a band's sudden-drop
/// speed-up the band's speed-up factor in the staged settings. False for
/// any other element.
bool settingsBackMultiband1(ParSet& set, Common& instance, Param* p);

/// The one reaction to an edit of band b's maximum dynamic adjustment,
/// attack time or release time of the compressor `ids` names: takes their
/// change marks (view 30) and, when any was set, redraws the band's speed-up
/// and slow-down texts in every view. Whichever pass takes the marks first
/// redraws; true when it did.
bool redrawLinkedSpeedTexts(ParSet& set, int b, const MultibandIds& ids = {});

// ---- Multiband compressor 1's band layout, coupling and detection; the old compressor -----

/// The first element of these pages (compressor 1's bands page) and of the
/// old compressor's.
inline constexpr int kMultiband1BandsFirstId = 10474; // ID_SUBLEVEL_MULTIBAND3_BANDS
inline constexpr int kOldMultibandFirstId = 10223;    // ID_SUBLEVEL_MULTIBAND
inline constexpr int kMultiband2BandsFirstId = 10797; // ID_SUBLEVEL_MULTIBAND5_BANDS

/// What the passes hold while they walk these pages: compressor 1's walk
/// state and whether the old compressor is on (its switch available and on,
/// read when the walk reaches the old compressor's page).
struct Multiband1BandsWalk {
    Multiband1Walk compressor;
    bool oldOn = false;
    /// The spectral balance switch available and on, read where the pages need it.
    bool spectralOn = false;
    /// The coupling row under the walk follows the block's automatic values
    /// (its switch available and on, read at the row's first cell).
    bool rowAutomatic = false;
    /// The old compressor's equaliser and band clipping switches available
    /// and on, read after their own steps.
    bool oldEqualizer = false;
    bool oldClipping = false;
    /// The user level the level-tied header columns are laid out for: the
    /// set's in the visibility pass, below every level in the others.
    int columnLevel = -1;
};

/// What the rules of these pages do at one element besides its shown state,
/// worked out once from its id (multiband1BandsStepOf; the walks keep it in
/// their table), so a pass switches on a code instead of testing the id
/// against every family.
struct Multiband1BandsStep : Multiband1BandsRole {
    /// The layout value every pass keeps on it.
    enum class Layout : std::uint8_t {
        None,
        SlopeWidth,      ///< a slope's box 90 wide
        EditedCrossover, ///< compressor 2's crossover, edited in a box 120 wide
        DetectionLabels, ///< a detection type whose labels follow the type
        SpectralColumns, ///< the spectral balance header's columns by user level
        CouplingHeader,  ///< the coupling header's 11 columns
        OldPage,         ///< the old compressor's page (its state read there)
        OldSwitch,       ///< the old compressor's switch
    };
    /// Its availability rule (None: left as it is).
    enum class Avail : std::uint8_t {
        None,
        Band,           ///< the switch, and the band in use for a band's control
        SpectralHeader, ///< the spectral balance switch (read there)
        SpectralSwitch, ///< the spectral balance switch itself
        SpectralOn,     ///< the spectral balance switch on
        RightSlope,     ///< a right slope below the top band in use
        FlatTop,        ///< a band's flat top with the flat-tops switch on
        Spectral,       ///< a band's spectral balance control
        Cell,           ///< a coupling cell
        Normalise,      ///< a coupling row's normalise switch
        Feedback,       ///< a band's feedback
        RmsBlock,       ///< a band's RMS block size
        Peak,           ///< a band's peak controls
        OldSwitch,      ///< the old compressor's switch and its header
        OldDifference,  ///< the old compressor's difference switch
        OldEqualizer,   ///< the old compressor's band equaliser controls
        OldProtection,  ///< the loud-frequency protection's band range
        OldSteepness,   ///< the old compressor's steepness
        OldLimiter,     ///< the old compressor's limiter speeds
        OldClip,        ///< an old band's clip position
        OldOn,          ///< the old compressor's other controls
    };
    /// The crossover the dependents pass keeps between its neighbours.
    enum class Order : std::uint8_t { None, Crossover, OldCrossover };
    /// The step every pass takes after the element's own (finishMultiband1BandsStep).
    enum class Finish : std::uint8_t {
        None,
        CouplingFirst,  ///< compressor 1's coupling offer, at its coupling header
        CouplingSecond, ///< compressor 2's
        OldSpeedLinks,  ///< the old compressor's speed links, after its last element
    };
    Layout layout = Layout::None;
    Avail avail = Avail::None;
    Order order = Order::None;
    Finish finish = Finish::None;
    /// The element's index in its family (its band, or the old band), -1 for none.
    std::int8_t k = -1;
};
/// The step of element `id` with `role` (its multiband1BandsRoleOf).
Multiband1BandsStep multiband1BandsStepOf(int id, const Multiband1BandsRole& role);

/// The rules all passes share for element `p` of these pages: the shown
/// states by band setting and type (multiband1BandsRoleOf), the detection
/// types' labels by type, widths and columns, the old compressor's offer and
/// deprecated rule. Each acts only on a difference. `w.oldOn` is refreshed at
/// the old compressor's page. True when `p` is one of these pages' elements.
bool applyMultiband1BandsRule(ParSet& set, Param* p, Multiband1BandsWalk& w);
/// Whether the flat-tops switch of the compressor `w` walks is available and on.
bool multiband1BandsFlatTops(ParSet& set, const Multiband1BandsWalk& w);
/// The layout part of the rule (an element whose layout code is not None).
void applyMultiband1BandsLayout(ParSet& set, Param* p, const Multiband1BandsStep& role,
                                Multiband1BandsWalk& w);
/// The same with `p`'s step already in hand (multiband1BandsStepOf). Inline:
/// most elements take only their shown state.
inline bool applyMultiband1BandsRule(ParSet& set, Param* p, const Multiband1BandsStep& role,
                                     Multiband1BandsWalk& w) {
    if (role.member) {
        const Multiband1Rule& rule = w.compressor.rule;
        const bool flatTops =
            role.shown == Multiband1BandsShown::FlatTop && multiband1BandsFlatTops(set, w);
        switch (role.shown) {
        case Multiband1BandsShown::None:
            break;
        case Multiband1BandsShown::SpectralPage:
        case Multiband1BandsShown::FirstPage:
            dependents::setShownAndVisible(p, multiband1BandsShown(role, rule, flatTops));
            break;
        default:
            dependents::setVisible(p, multiband1BandsShown(role, rule, flatTops));
            break;
        }
    } else if (!role.old) {
        return false;
    }
    if (role.layout != Multiband1BandsStep::Layout::None)
        applyMultiband1BandsLayout(set, p, role, w);
    return true;
}

/// The availability of the kinds of these pages that the walk's state alone
/// decides (the compressor's switch, type and band setting, and what the
/// walk read on the way); false for the others, which read elements.
inline bool multiband1BandsWalkAvailability(const Multiband1BandsStep& role,
                                            const Multiband1BandsWalk& w, bool& available) {
    using Avail = Multiband1BandsStep::Avail;
    const Multiband1Rule& rule = w.compressor.rule;
    const bool on = w.compressor.on;
    const int b = role.band;
    const int k = role.k;
    switch (role.avail) {
    case Avail::SpectralOn:
        available = w.spectralOn;
        return true;
    case Avail::RightSlope:
        available = on && k < rule.bands - 1;
        return true;
    case Avail::Spectral:
        available = on && rule.secondGeneration(k) && w.spectralOn;
        return true;
    case Avail::Cell:
        // A row's first cell reads the row's automatic switch.
        if (role.column == 0)
            return false;
        available = on && rule.inUse(b) && rule.inUse(role.column) && !w.rowAutomatic;
        return true;
    case Avail::Band:
        // The headers and graph follow the switch; band controls the band too.
        available = on && (b < 0 || rule.inUse(b));
        return true;
    case Avail::OldSwitch:
        // The header takes the availability its switch gets in this pass
        // (not the last pass's): one pass settles both.
        available = !on;
        return true;
    case Avail::OldDifference:
        available = w.oldOn && w.compressor.hear;
        return true;
    case Avail::OldEqualizer:
        available = w.oldEqualizer;
        return true;
    case Avail::OldOn:
        available = w.oldOn;
        return true;
    default:
        return false;
    }
}

/// The availability of element `p` of these pages; false when it has no
/// rule (the pages).
bool multiband1BandsAvailability(ParSet& set, Param* p, Multiband1BandsWalk& w, bool& available);
bool multiband1BandsAvailability(ParSet& set, Param* p, const Multiband1BandsStep& role,
                                 Multiband1BandsWalk& w, bool& available);

/// The dependents pass's step: an edited crossover (compressor 1's or the old
/// compressor's) stays between its neighbours.
void keepMultiband1BandsOrder(ParSet& set, Param* p, const Multiband1BandsStep& role,
                              const Multiband1BandsWalk& w);

/// What pass D does at element `p` besides its row's binding: refreshes the
/// band labels, and copies the old compressor's band clip positions (a
/// negative one is not copied: the band keeps its previous one); false for
/// any other element.
bool copyMultiband1BandsToModel(ParSet& set, Param* p, Common& instance);

/// Pass C's copies of these pages: every setting with a field (compressor
/// 1's block record, the eleven-band block's record, the interface's link
/// switches) back into its element, ahead of the walk over the pages.
void copyMultiband1BandsToParams(ParSet& set, const Common& instance);

/// Pass C's own step on element `p` of these pages: the band labels, and an
/// old band's clip position from its field, or 20 (no clipping) while the
/// element reads below 0 or not a number. False for any other element.
bool settingsBackMultiband1Bands(ParSet& set, Param* p, const Common& instance);

/// The one copy of the automatic coupling values: when the block of the
/// compressor `ids` names offered values (taken with one exchange), every
/// coupling row of that compressor whose
/// automatic switch is available and on takes them, as value (through the
/// snapping setter) and as factory default. Whichever pass meets the
/// coupling header first takes an offer; true when it took one.
bool takeAutomaticCoupling(ParSet& set, const Common& instance, const MultibandIds& ids);

/// The old compressor's speed links over the parameter set (after its last
/// band): linkOldMultibandSpeeds. True when it set any.
bool applyOldMultibandSpeedLinks(ParSet& set);

/// The steps every pass takes on element `p` of these pages after its own:
/// the coupling offer at the coupling header, the speed links after the old
/// compressor's last element.
void finishMultiband1BandsStep(ParSet& set, const Common& instance, Param* p);
void finishMultiband1BandsStep(ParSet& set, const Common& instance,
                               const Multiband1BandsStep& step);
/// Whether dependentsStepMultiband1Bands leaves element `id` with `step` as
/// it is (no shown rule, layout value, crossover order or finishing step).
bool multiband1BandsDependentsQuiet(int id, const Multiband1BandsStep& step);

/// Each pass's whole step on element `p` of these pages (the walks of the
/// availability pass, the dependents pass and pass D call them per element).
void availabilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                     Multiband1BandsWalk& w);
void dependentsStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   Multiband1BandsWalk& w);
/// The old compressor's switch read into `w` where the walk reaches its page.
void readOldMultibandSwitch(ParSet& set, Multiband1BandsWalk& w);
/// The same two with `p`'s step in hand (the group's walks take it from their
/// table). Inline: most elements take an availability the walk decides.
inline void availabilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                            const Multiband1BandsStep& role,
                                            Multiband1BandsWalk& w) {
    // The old compressor's state is read at its page, before its switch's step.
    if (p->id == kOldMultibandFirstId)
        readOldMultibandSwitch(set, w);
    bool available = true;
    if (multiband1BandsWalkAvailability(role, w, available) ||
        multiband1BandsAvailability(set, p, role, w, available))
        p->setAvailable(available);
    // The two switches the old compressor's band controls follow, as their
    // own steps left them.
    if (p->id == PARAM_MultibandEnableEqualizer)
        w.oldEqualizer = paramAvailableAndOn(p);
    else if (p->id == PARAM_MultibandEnableClipping)
        w.oldClipping = paramAvailableAndOn(p);
    applyMultiband1BandsRule(set, p, role, w);
    if (role.finish != Multiband1BandsStep::Finish::None)
        finishMultiband1BandsStep(set, instance, role);
}
inline void dependentsStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                          const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
    if (role.order != Multiband1BandsStep::Order::None)
        keepMultiband1BandsOrder(set, p, role, w);
    applyMultiband1BandsRule(set, p, role, w);
    if (role.finish != Multiband1BandsStep::Finish::None)
        finishMultiband1BandsStep(set, instance, role);
}
void settingsStepMultiband1Bands(ParSet& set, Common& instance, Param* p, Multiband1BandsWalk& w);
void settingsBackStepMultiband1Bands(ParSet& set, Common& instance, Param* p, Multiband1BandsWalk& w);
void settingsStepMultiband1Bands(ParSet& set, Common& instance, Param* p,
                                 const Multiband1BandsStep& role, Multiband1BandsWalk& w);
void settingsBackStepMultiband1Bands(ParSet& set, Common& instance, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w);
/// The visibility pass's step (after the element's level): the level-tied
/// header columns follow the set's user level.
void visibilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   Multiband1BandsWalk& w);
void visibilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   const Multiband1BandsStep& role, Multiband1BandsWalk& w);

// ---- The walks' table ---------------------------------------------------------------------

/// Multiband compressor 2's own rules for one element (compressor 1's shared
/// rules for the rest), found once by id: the rules all passes share and its
/// availability rule, with the band they read.
struct Multiband2Role {
    enum class Rule : std::uint8_t {
        Shared,        ///< compressor 1's rules
        Never,         ///< neither listed nor visible
        Density,       ///< shown through the quick density
        Deprecated,    ///< the deprecated settings' rule
        MasterAttack,  ///< shown through the master attack factor
        MasterRelease, ///< shown through the master release factor
        Popup,         ///< a change asks the band-count question
        FlatNew,       ///< visible while flat band tops are off
        Gate,          ///< kept at least at the freeze level
        GateSpeed,     ///< listed and visible with a wideband gate level in use
        Loosen,        ///< 50 wide, visible while the band coupling is in use
        Unsaved,       ///< never written to a file
        MoreThreshold, ///< visible while compressor 1 is of the second-generation type
        InUse,         ///< visible for a band in use
    };
    Rule rule = Rule::Shared;
    /// Its availability rule among compressor 1's kinds, read with compressor
    /// 2's own elements, unless it follows compressor 1's rules (shared).
    mb1::Avail availability = mb1::Avail::On;
    bool sharedAvailability = false;
    std::int8_t band = -1;
};
/// What the walks of group 7 find at one tree position, from their table
/// (RuleTable.h), made once when the set is built: the part of the group the
/// element lies in, whether the part's walk state is read there, and the
/// element's role among that part's rules. An entry fills one cache line of
/// its own, so a walk reads one line per element.
struct alignas(64) EqualizerMultibandStep {
    enum class Part : std::uint8_t {
        Equalizers,      ///< the equaliser and the bass equaliser
        Multiband1,      ///< compressor 1's pages up to its band layout
        Multiband1Bands, ///< compressor 1's band layout pages and the old compressor
        Multiband2,      ///< compressor 2's pages up to its band layout
        Multiband2Bands, ///< compressor 2's band layout pages
    };
    Part part = Part::Equalizers;
    /// The part's first element, where a walk reads the part's state.
    bool enters = false;
    /// A band's maximum ratio of either compressor (the progressive mark's step).
    bool maximumRatio = false;
    /// The compressors' parts: the availability kind the walk's state decides
    /// (of compressor 2's own rule where its availability is not shared),
    /// and the band it is taken for.
    WalkAvailability walkAvailability = WalkAvailability::ByRule;
    std::int8_t walkBand = -1;
    /// The rule all passes share for the element acts on it (the compressors'
    /// parts; the other parts' rules are always called).
    bool shared = true;
    /// How many elements from here on the dependents pass leaves as they are
    /// (0: this one has a rule), so its walk steps over them without reading them.
    std::uint16_t quietRun = 0;
    /// The role among compressor 1's rules (the two compressors' parts).
    Multiband1Role role;
    /// The role and step on the band layout pages (their parts).
    Multiband1BandsStep bands;
    /// The step on the equaliser pages (their part).
    EqualizerPagesStep equalizer;
    /// Compressor 2's own role (its part).
    Multiband2Role own;
    /// The group position of the element a RefOn or RefSwitch kind reads.
    std::int16_t refAt = -1;
};
static_assert(sizeof(EqualizerMultibandStep) == 64, "a table entry fills one cache line");

/// The walks' table for group 7 of `set`, whose walk starts at tree position
/// `first` (the set's constructor makes it: prepareEqualizerMultibandSteps).
const RuleTable<EqualizerMultibandStep>& equalizerMultibandSteps(ParSet& set, std::size_t first);
/// Makes the table once the tree is built.
void prepareEqualizerMultibandSteps(ParSet& set);
