/*
 * Keeps one constant table that pairs element ids with fixed layout widths, and serves it whole as
 * a span, by id through a linear search, or by writing it into the elements of a ParSet. The table
 * is fixed at compile time, so reading it needs no set-up and no lock. Only storeReservedWidths
 * changes anything outside, namely the layoutWidth of the elements it finds. groupLayoutOf later
 * reads that same field as the reserved part of a group.
 */
#include "params/HeaderWidths.h"

#include <algorithm>

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"

namespace {

constexpr std::int32_t kWide = 128;
constexpr std::int32_t kBand = 54;
constexpr std::int32_t kOldBand = 60;
constexpr std::int32_t kScale = 7; ///< a dB scale beside its meters

// Keep one row per id. The lookup stops at the first match while the store runs through every row,
// so with a duplicate id the lookup would report the first width and the elements would hold the
// last. The ten band labels are written as the first label's id plus 0 to 9, which relies on those
// ids being consecutive.
constexpr ReservedWidth kWidths[] = {
    // Auto EQ and the bass equaliser.
    {ID_NCME_LEVELS, kBand},
    {ID_NCME_SOUND, kBand},
    {ID_NCME_GATE, kBand},
    {ID_NCME_BASS_LEVELS, kBand},
    {ID_NCME_BASS_SOUND, kBand},
    // Multiband compressor 1, first generation's pages.
    {ID_MULTIBAND3_MAIN_BANDS, kWide},
    {ID_MULTIBAND3_MAIN_LEVELS, kWide},
    {ID_MULTIBAND3_BEHAVIOR, kWide},
    {ID_OPEN_MULTIBAND3_NONSTANDARDATTACK, kWide},
    {ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS, kBand},
    {ID_MULTIBAND3_MAIN_BANDS_DETECTION, kBand},
    {ID_OPEN_MULTIBAND3_TRADITIONAL, kBand},
    // Multiband compressor 1, second generation's pages.
    {ID_MULTIBAND4_OVERVIEW, kBand},
    {ID_MULTIBAND4_ATTACK, kBand},
    {ID_MULTIBAND4_RELEASE, kBand},
    {ID_MULTIBAND4_DYNAMIC, kBand},
    {ID_MULTIBAND4_GATE, kBand},
    {ID_MULTIBAND4_LEVELS, kBand},
    {ID_MULTIBAND4_LIMIT, kBand},
    {ID_MULTIBAND4_SOUND, kBand},
    {ID_MULTIBAND4_BEHAVIOR, kBand},
    {ID_MULTIBAND4_SDR, kBand},
    {ID_MULTIBAND4_MAIN_SPECTRALBALANCE, kBand},
    // Multiband compressor 2.
    {ID_MULTIBAND5_OVERVIEW, kBand},
    {ID_MULTIBAND5_ATTACK, kBand},
    {ID_MULTIBAND5_RELEASE, kBand},
    {ID_MULTIBAND5_DYNAMIC, kBand},
    {ID_MULTIBAND5_GATE, kBand},
    {ID_MULTIBAND5_LEVELS, kBand},
    {ID_MULTIBAND5_LIMIT, kBand},
    {ID_MULTIBAND5_SOUND, kBand},
    {ID_MULTIBAND5_BEHAVIOR, kBand},
    {ID_MULTIBAND5_MAIN_SPECTRALBALANCE, kBand},
    {ID_MULTIBAND5_MAIN_BANDCOUPLING_DETAILS, kBand},
    // The old multiband compressor's band table.
    {ID_OPEN_MBBANDS, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 0, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 1, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 2, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 3, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 4, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 5, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 6, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 7, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 8, kOldBand},
    {ID_MultibandLegacy_Label_band1 + 9, kOldBand},
    // Natural Dynamics.
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST, kBand},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION, kBand},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER, kBand},
    {ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH, kBand},
    {ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION, kBand},
    {ID_OPEN_NATURALDYNAMICS_TRADITIONAL, kBand},
    // The microphone chain's multiband.
    {ID_MULTIBAND3_MIC_OVERVIEW, kBand},
    {ID_MULTIBAND3_MIC_ATTACK, kBand},
    {ID_MULTIBAND3_MIC_RELEASE, kBand},
    {ID_MULTIBAND3_MIC_GATE, kBand},
    {ID_MULTIBAND3_MIC_LEVELS, kBand},
    {ID_MULTIBAND3_MIC_LIMIT, kBand},
    {ID_MULTIBAND3_MIC_SOUND, kBand},
    {ID_MULTIBAND3_MIC_BEHAVIOR, kBand},
    // The microphone chain's meter scales.
    {PARAM_MIC_DBS, kScale},
    {PARAM_MIC_DBS_TOP, kScale},
    {PARAM_NoiseGate_Display_DBS_MIC, kScale},
    {PARAM_AGC_Display_DBS2_MIC, kScale},
    {PARAM_MULTIBAND3_MIC_Display_DBS, kScale},
    {PARAM_SBNEW_Display_DBS_MIC, kScale},
};

} // namespace

// The span views the static table itself, so it stays valid for the whole run.
std::span<const ReservedWidth> reservedWidths() {
    return kWidths;
}

std::int32_t reservedWidthOf(std::int32_t id) {
    const auto* it = std::find_if(std::begin(kWidths), std::end(kWidths),
                                  [id](const ReservedWidth& w) { return w.id == id; });
    // 0 fits the layout as the answer for an unlisted id: such a width takes nothing before the
    // free length is shared.
    return it != std::end(kWidths) ? it->width : 0;
}

void storeReservedWidths(ParSet& set) {
    // Repeating this pass gives the same result, since each width is assigned and not added.
    // Elements without a row keep the layoutWidth they have.
    for (const ReservedWidth& w : kWidths)
        if (Param* p = set.param(w.id))
            p->layoutWidth = w.width;
}
