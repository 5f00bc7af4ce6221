#pragma once
// Group 6 of the parameter tree: the phase, AGC and stereo pages. So far the
// stretch from the phase header to the end of the AGC main page: the
// all-phase switch, the phase rotator, the phase delay equaliser, the
// nine-band auto EQ ("NCME") with its levels, sound, silence and bands
// pages, the low level boost with its side chain, the AGC main page, the
// current AGC's band behaviour and bands pages, the legacy AGC's general
// page, the pre-AGC page, and the legacy AGC's bands, band links, side-chain,
// Power Bass and bass AGC pages (LegacyAgcDefinitions.h).

#include "params/ParamIds.h"
#include "params/definitions/DefinitionContext.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct ProcessingSettings;

/// Defines group 6, in tree order. Factory defaults of processing settings
/// come from context.processing().
void definePhaseAgcStereo(DefinitionContext& context);

namespace phase_pages {

/// The auto EQ's bands (ids for a tenth band exist but are never created).
inline constexpr int kBands = 9;

/// How an element of a band family follows the band count n.
enum class BandShown : std::uint8_t {
    None,     ///< not a band element, or one no band count hides
    InUse,    ///< band b shows while b < n
    NotLast,  ///< a right slope: b < n - 1 (no slope towards a band not in use)
    FlatTops, ///< b < n while the flat band tops switch is on (and available)
};
/// How many band rules there are (FlatTops stays the last).
inline constexpr std::size_t kBandShownCount = static_cast<std::size_t>(BandShown::FlatTops) + 1;

/// How an element of the AGC page follows the AGC type (1: the legacy AGC,
/// 2: the current one) and the values read on the way.
enum class AgcShown : std::uint8_t {
    None,
    Legacy,         ///< shown and visible with type 1
    Current,        ///< shown and visible with type 2
    LegacyLayout,   ///< only its page-tree state follows type 1
    CurrentLayout,  ///< only its page-tree state follows type 2
    CurrentBands,   ///< type 2 with more than one band in use
    MeterPre,       ///< meters: in the tree with type 1; visible as named
    MeterBand1,
    MeterBand2,
    MeterBand3,
    MeterBand4,
    MeterWideband,
    WidebandLabel,  ///< visible while the wideband level is in use
    CurrentGate,    ///< type 2 with the release gate in use
    CurrentDynamic, ///< type 2 with the dynamic adjustment in use
    CurrentSymmetric, ///< type 2 with the legacy mode off
    CurrentLegacy,  ///< type 2 with the legacy mode on
    CurrentBass,    ///< visible with type 2 and a bass band (more than one band)
    CurrentMain,    ///< visible with type 2 and a main band (at least one band)
    /// An element of a current AGC band family: band b follows its band rule
    /// over the current AGC's band count with type 2, and hides otherwise.
    CurrentBand,
    AgcGraph,       ///< visible with more than one current AGC band, any type
    /// Shown and visible with type 1, the BS.412 limiter on and the legacy
    /// AGC's matrix mode off (each on only while available).
    LegacyBs412,
    LegacyBand12, ///< visible with type 1 and at least one legacy band
    LegacyBand3,  ///< visible with type 1 and three legacy bands
    /// In the tree with type 1; visible with type 1 and the matrix mode off.
    LegacyStereo,
    Never,        ///< never shown nor visible
};
/// How many AGC page rules there are (Never stays the last).
inline constexpr std::size_t kAgcShownCount = static_cast<std::size_t>(AgcShown::Never) + 1;

/// The AGC page rule of element `id` as its row gives it (None for every
/// other element).
AgcShown agcRuleOf(std::int32_t id);

/// What the AGC page's rules read: the type, the two band counts (the
/// current AGC's as it takes effect), the pre-AGC switch, the chain's
/// wideband flag, and the gate, dynamic and legacy states of the current AGC.
struct AgcValues {
    int type = 2;
    int legacyBands = 2;
    int bands = 1;
    bool pre = false;
    bool widebandFlag = false;
    bool gateInUse = false;
    bool dynamicInUse = false;
    bool legacyMode = false;
    bool bs412 = false;  ///< the BS.412 limiter, on and available
    bool matrix = false; ///< the legacy AGC's matrix mode, on and available

    bool operator==(const AgcValues&) const = default;
};

/// A side chain's equaliser page (the low level boost's or the AGC's): its
/// drawn curve, the side chain's switch, the parametric mode and the
/// parametric settings' header.
struct SideChainPage {
    std::int32_t curve, on, mode, header;
};
/// The two side-chain pages: the low level boost's and the AGC's.
inline constexpr SideChainPage kSideChainPages[] = {
    {PARAM_Llb_peq, PARAM_Llb_peq_on, PARAM_Llb_PEQ_on, ID_Llb_PEQ},
    {PARAM_Dualband_peq, PARAM_Dualband_peq_on, PARAM_AGC2_PEQ_on, ID_AGC2_PEQ}};
/// The side-chain page whose mode or parametric header element `id` is;
/// null for every other element.
inline const SideChainPage* sideChainPageOf(std::int32_t id) {
    for (const SideChainPage& page : kSideChainPages)
        if (id == page.mode || id == page.header)
            return &page;
    return nullptr;
}

/// The page-tree (shown) and visible states a rule gives; a state a rule
/// leaves alone is not set.
struct AgcStates {
    bool setsShown = false;
    bool shown = false;
    bool setsVisible = false;
    bool visible = false;
};
AgcStates agcStates(AgcShown rule, const AgcValues& v);

/// The current AGC's band count as it takes effect: a negative count is 2.
int effectiveAgc2Bands(int bands);
/// Stores the current AGC's band count (as it takes effect) into the field
/// the AGC block reads. The one writer of that setting.
void storeAgc2Bands(ProcessingSettings& s, int bands);

/// The display factors of a boost or AGC speed limit shown against its
/// speed: 7500 / attack (at least 0.003) and 1260 / release (at least
/// 0.0018); a NaN speed takes the floor.
double attackLimitFactor(double attack);
double releaseLimitFactor(double release);

/// One position of the stretch: the id the builder puts there, and for the
/// band families their band and rule, for the AGC page its rule.
struct Position {
    std::int32_t id = -1;
    std::int8_t band = -1; ///< -1: not a band element
    BandShown shown = BandShown::None;
    AgcShown agc = AgcShown::None;
    /// A band element's family: the base id its band 0 would have (its ids
    /// need not run on: base + band is not always its id).
    std::int32_t base = -1;
    /// The row it is built from (a family's band 0 row): its level and its
    /// page's rule.
    const DefinitionRow* row = nullptr;
};

/// The stretch in the order the builder registers it (every pass walks it
/// along this list). Made once from the builder's own tables; any thread.
std::span<const Position> stretch();

/// Whether band `band` of an element with rule `shown` is visible with `n`
/// bands in use and the flat band tops switch `flatTops` (on and available).
/// Every pass and the builder decide band visibility through this.
inline bool bandVisible(BandShown shown, int band, int n, bool flatTops) {
    switch (shown) {
    case BandShown::None:
        return true;
    case BandShown::InUse:
        return band < n;
    case BandShown::NotLast:
        return band < n - 1;
    case BandShown::FlatTops:
        return band < n && flatTops;
    }
    return true;
}

/// The band count the current AGC's band families follow: its band count
/// with type 2, none with any other type.
int currentAgcBandsShown(const AgcValues& v);

/// The value the layout lock of the auto EQ's bands mirrors: the band count,
/// above 9 acting as 9. The passes and the layout locks take it from here.
int ncmeBandLock(double bands);
/// The value the AGC's layout lock mirrors: 6 with the legacy AGC (type 1),
/// else the current AGC's band count as it takes effect.
int agcBandLock(double type, double agc2Bands);

/// A band frequency's label: "%d Hz" of the frequency rounded half away from
/// zero (the one caption rounding of band frequencies). No allocation.
void formatFrequencyLabel(double hz, char (&out)[32]);

} // namespace phase_pages
