#pragma once
// The roles of multiband compressor 1's elements (and of compressor 2's
// counterparts on the pages they share): what each element's shown state
// follows, what else every pass does to it and its availability rule. One
// table by id holds them; the walks of group 7 take each element's role from
// their table per tree position (EqualizerMultibandRows.h).

#include "params/ParamClass.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"

#include <cstdint>

namespace mb1 {

/// What an element's shown state follows.
enum class Offer : std::uint8_t {
    None,
    Type2,            ///< listed and visible with the second-generation type
    Type1,            ///< listed and visible with any other type
    Never,            ///< neither listed nor visible
    VisibleType1,     ///< visible with the first-generation type
    InUse,            ///< visible for a band in use
    FirstGeneration,  ///< visible for a band in use by the first-generation type
    VisibleNever,     ///< never visible
    FlatNew,          ///< visible while flat band tops are off
    Coupling,         ///< visible while the band coupling is in use
    GateSpeed,        ///< listed and visible with type 2 and a wideband gate level in use
    VisibleType2,     ///< visible with the second-generation type
    SecondGeneration, ///< visible for a band in use by the second-generation type
    Deferred,         ///< visible as its Multiband1Deferred state says
    MoreHeader,       ///< a speeds page header the second-generation flags decide
};

/// What else every pass does to it.
enum class Extra : std::uint8_t {
    None,
    Deprecated,    ///< hidden at its factory default unless deprecated settings are shown
    Density,       ///< shown through the quick density
    MasterAttack,  ///< shown through 1 / quick aggressiveness
    MasterRelease, ///< shown through (1 / aggressiveness) / quick aggressiveness
    Attack,        ///< a band's attack time, shown through the attack factor
    Release,
    Hold,
    BandMix,      ///< shown through the block's band-mix factor
    Popup,        ///< a change asks the band-count question
    Unsaved,      ///< never written to a file
    Untranslated, ///< never written, and its names stay as defined
    Gate,         ///< kept at least at the freeze level
    Width50,
    AttackSpeed,  ///< a maximum attack speed shown against the band's attack time
    ReleaseSpeed, ///< a maximum release speed shown against the band's release time
    AttackShape,  ///< shown through the block's compensation while auto compensation is on
    ReleaseShape,
    BandDensity,  ///< shown through the block's density display factor
    FreezeOrder,  ///< the band's slowdown level kept at least at this freeze level
    LinkedSpeeds, ///< redrawn when the band's adjustment or times changed
    SuddenDrop,   ///< the band's sudden-drop speed-up factor follows
};

/// Availability rules (the availability pass only).
enum class Avail : std::uint8_t {
    None, ///< left as it is
    Always,
    Never,
    On,             ///< the compressor's switch
    MainHeader,     ///< the switch's own availability
    Hear,           ///< the hear-and-difference switch
    Voice,          ///< the compressor on and the speech detector on
    Preemphasis,    ///< the compressor on and a pre-emphasis set
    FlatNew,        ///< the compressor on and flat band tops off
    Protect,        ///< flat band tops on
    SkipFlat,       ///< the flat response amount available and above 0
    GateSpeed,      ///< the freeze or slowdown level available and in use
    Coupling,       ///< the compressor on and a coupling above 0
    LinkOuter,      ///< the compressor on and more than one band
    LinkInner,      ///< the compressor on and more than three bands
    Band,           ///< the compressor on and the band in use
    Monitor,        ///< a band's control that also needs the hear switch
    MaxRatio,       ///< a band's maximum ratio
    MaxAt,          ///< where a band's maximum ratio is reached
    Band1,          ///< the compressor on and the band in use by the first generation
    Band2,          ///< the compressor on and the band in use by the second generation
    RefOn,          ///< the band's `ref` float available and in use
    RefSwitch,      ///< the band's `ref` switch available and on
    Clip,           ///< a band's limit level (its limit type and detection decide)
    AttackSpeedup,  ///< Band2 and a detection type other than 10
    DetectRms,      ///< Band2 and a detection type 5, 6 or 9
    DetectPeak,     ///< Band2 and a detection type other than 0, 7 and 10
    DetectSymmetry, ///< Band2 and a detection type 8, 9 or 10
    DetectWindow,   ///< Band2 and a detection type 5 or 6
    AutoGateSpeed,  ///< Band2, the band's gate in use and its RMS size above 0
    BandGateSpeed,  ///< Band2 and the band's gate in use, unless the automatic speed is on
    MoveToTarget,   ///< the band's dynamic and maximum target speeds both in use
    KeepSum,        ///< the band's channel separation or channel linking in use
    SuddenDrop,     ///< the band's sudden-drop prerequisites
    Feedback,       ///< the compressor on, the band in use and its Feedback^2 switch off
};

/// The shown states a walk's state alone decides: a band condition (the
/// band in use, by either generation, or none) and a flag that holds for
/// every band (the type, the flags the bands in use raise). A walk works
/// both out once (Multiband1Shown), so an element with such an offer reads
/// its state in two lookups.
enum class BandCondition : std::uint8_t {
    Any,              ///< every band, and an element of no band
    InUse,            ///< the band in use
    FirstGeneration,  ///< the band in use by the first-generation type
    SecondGeneration, ///< the band in use by the second-generation type
};
inline constexpr int kBandConditions = 4;

/// The flags a shown state can follow: fixed ones, the type, and each kind of
/// deferred row (its Multiband1Deferred value from kDeferredFlags on).
enum class ShownFlag : std::uint8_t { Off, On, Type2, Type1 };
inline constexpr int kDeferredFlags = 4;
inline constexpr int kShownFlags =
    kDeferredFlags + static_cast<int>(Multiband1Deferred::SuddenDrop) + 1;

/// How an offer's shown state is found: from the walk's two tables
/// (`byWalk`), listed too or only visible; or by the rule where it applies
/// (an offer that reads other elements, or none).
struct ShownCode {
    bool byWalk = false;
    bool listed = false;
    BandCondition condition = BandCondition::Any;
    std::uint8_t flag = 0; ///< a ShownFlag, or kDeferredFlags + the deferred kind
};
constexpr ShownCode shownCodeOf(Offer offer, Multiband1Deferred deferred) {
    const auto flag = [](ShownFlag f) { return static_cast<std::uint8_t>(f); };
    switch (offer) {
    case Offer::Type2:
        return {true, true, BandCondition::Any, flag(ShownFlag::Type2)};
    case Offer::Type1:
        return {true, true, BandCondition::Any, flag(ShownFlag::Type1)};
    case Offer::Never:
        return {true, true, BandCondition::Any, flag(ShownFlag::Off)};
    case Offer::VisibleType1:
        return {true, false, BandCondition::Any, flag(ShownFlag::Type1)};
    case Offer::InUse:
        return {true, false, BandCondition::InUse, flag(ShownFlag::On)};
    case Offer::FirstGeneration:
        return {true, false, BandCondition::FirstGeneration, flag(ShownFlag::On)};
    case Offer::VisibleNever:
        return {true, false, BandCondition::Any, flag(ShownFlag::Off)};
    case Offer::VisibleType2:
        return {true, false, BandCondition::Any, flag(ShownFlag::Type2)};
    case Offer::SecondGeneration:
        return {true, false, BandCondition::SecondGeneration, flag(ShownFlag::On)};
    case Offer::Deferred:
        // A deferred row shows only in a band the second generation uses.
        return {true, false, BandCondition::SecondGeneration,
                static_cast<std::uint8_t>(kDeferredFlags + static_cast<int>(deferred))};
    case Offer::None:
    case Offer::FlatNew:
    case Offer::Coupling:
    case Offer::GateSpeed:
    case Offer::MoreHeader:
        break;
    }
    return {};
}

} // namespace mb1

/// One element's role; `member` is false for an element the rules do not know.
struct Multiband1Role {
    std::int8_t band = -1;
    mb1::Offer offer = mb1::Offer::None;
    mb1::Extra extra = mb1::Extra::None;
    mb1::Avail avail = mb1::Avail::None;
    bool member = false; ///< one of the compressor's elements
    Multiband1Deferred deferred = Multiband1Deferred::InUse;
    std::int32_t ref = -1; ///< band 0's id of the family an availability rule reads
    /// How its shown state is found (mb1::shownCodeOf its offer).
    mb1::ShownCode shownCode;
    /// The element's class, as a walk's table finds it (Unknown in the table by id).
    ParamClass elementClass = ParamClass::Unknown;
};

/// The role of element `id` (a role with `member` false when it has none).
const Multiband1Role& multiband1RoleOf(int id);
