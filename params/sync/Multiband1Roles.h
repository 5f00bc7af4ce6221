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
    Reserved54,
    Reserved128,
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
};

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
    /// The element's class, as a walk's table finds it (Unknown in the table by id).
    ParamClass elementClass = ParamClass::Unknown;
};

/// The role of element `id` (a role with `member` false when it has none).
const Multiband1Role& multiband1RoleOf(int id);
