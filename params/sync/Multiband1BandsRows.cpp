// Multiband compressor 1's band layout, spectral balance, band coupling,
// detection and non-standard tweaks pages, the old ten-band compressor's two
// pages and compressor 2's band layout, spectral balance and coupling pages
// in the synchronisation passes (one set of rules for both compressors, by
// compressor 1's ids and an id map): where each saved value lives,
// the rules every pass shares (shown states from the role table the builder
// reads too), the availability rules, the crossovers kept in order, the
// automatic coupling values taken from the block and the old compressor's
// speed links.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTableExchange.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <array>
#include <cmath>

namespace {

constexpr int kBands = kMultiband1Bands;
constexpr int kOldBands = kOldMultibandBands;
// Cell ids step by 10 from one row of the coupling matrix to the next: row 2, column 3 lies 10 * 2
// + 3 = 23 after the first cell.
constexpr int kCouplingRowStride = 10;


// A missing element, or one without a number, reads as 0.0, so rules that ask for a value above 0
// fail for it.
double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
bool isOn(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }

/// Whether `id` lies in the family `base` .. `base` + `count` - 1; its index in `k`.
bool inFamily(int id, int base, int count, int& k) {
    // Written even when the id is outside the family, where it may be negative or too large; use
    // it only after a true result.
    k = id - base;
    return k >= 0 && k < count;
}

void setWidth(Param* p, std::int32_t width) {
    // The passes come by here again and again, so an update is sent only when the width really
    // changes.
    if (p->webBoxWidth != width) {
        p->webBoxWidth = width;
        dependents::fieldUpdate(p);
    }
}

/// A header's column count.
void setHeaderColumns(Param* p, ParamClass known, std::int32_t columns) {
    // The cast gives null for an element that is not a header, which is then left alone.
    auto* hr = castAs<PHr>(p, known);
    if (hr != nullptr && hr->span != columns) {
        hr->span = columns;
        dependents::fieldUpdate(p);
    }
}

/// The detection type of band b, signed (its low 32 bits).
std::int32_t detectionType(ParSet& set, int b) {
    // Going through long long keeps the low 32 bits of a large value, where a direct conversion to
    // 32 bits would be undefined. 4294967295 becomes -1 and 4294967296 becomes 0.
    return static_cast<std::int32_t>(
        static_cast<long long>(value(set, PARAM_Multiband3_DetectionType_band0 + b)));
}

/// The display record of the compressor `ids` names (compressor 1's main
/// multiband block, compressor 2's late one; null without the block).
Multiband3Display* displayOf(const Common& instance, const MultibandIds& ids) {
    ProcessingChain* chain = instance.mainChain;
    if (chain == nullptr)
        return nullptr;
    const auto& block = ids.second ? chain->lateMultiband3 : chain->multiband3;
    // The pointer belongs to the block, so it is good only as long as the chain keeps that block.
    return block ? &block->display : nullptr;
}

/// The compressor's flat band tops switch (a main page element).
int flatTopsSwitch(const MultibandIds& ids) {
    return ids.second ? PARAM_Multiband5_wavessquared : PARAM_Multiband3_wavessquared;
}

/// The id the rules know element `p` by: compressor 1's for compressor 2's
/// elements of the shared pages.
int ruleIdOf(int id, const Multiband1BandsRole& role) {
    // Translating the id here lets one set of comparisons serve both compressors; compressor 1's
    // ids pass through unchanged.
    return role.second ? role.first : id;
}
int ruleIdOf(const Param* p, const Multiband1BandsRole& role) {
    return ruleIdOf(p->id, role);
}

} // namespace

// Turns an id into independent choices: layout, crossover order, availability rule and closing
// step, plus the band index `k` some of them use. It reads nothing but its two arguments, so a
// step can be worked out once and used again in any pass, whatever the current values are.
Multiband1BandsStep multiband1BandsStepOf(int id, const Multiband1BandsRole& role) {
    using Layout = Multiband1BandsStep::Layout;
    using Avail = Multiband1BandsStep::Avail;
    using Order = Multiband1BandsStep::Order;
    using Finish = Multiband1BandsStep::Finish;
    Multiband1BandsStep step;
    // Copies the role into the base part of the step; the step's own choices keep their defaults
    // until a rule below sets them.
    static_cast<Multiband1BandsRole&>(step) = role;
    switch (id) {
    // The closing step is chosen by the element's real id, not by the translated one, because each
    // compressor must take the coupling values of its own block. It is set before the page tests
    // below, so it holds for elements of either kind.
    case ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS:
        step.finish = Finish::CouplingFirst;
        break;
    case ID_MULTIBAND5_MAIN_BANDCOUPLING_DETAILS:
        step.finish = Finish::CouplingSecond;
        break;
    // This is the last id of the old compressor's family, so the speed links run once per walk,
    // when the walk gets to it, and not once per band.
    case ID_Multiband_OutBar_Band1 + kOldBands - 1:
        step.finish = Finish::OldSpeedLinks;
        break;
    default:
        break;
    }
    // Matches the real id against the old compressor's families. A failed match leaves `step.k`
    // alone, so the index found by an earlier match survives the later tries.
    const auto in = [&](int base, int count) {
        int k = 0;
        if (!inFamily(id, base, count, k))
            return false;
        step.k = static_cast<std::int8_t>(k);
        return true;
    };
    if (role.member) {
        // Compressor 2's elements take the rules of compressor 1's they mirror.
        const int rid = ruleIdOf(id, role);
        // The counterpart of `in` for the shared pages: it matches the translated id and uses
        // kBands, the band count of compressors 1 and 2.
        const auto of = [&](int base) {
            int k = 0;
            if (!inFamily(rid, base, kBands, k))
                return false;
            step.k = static_cast<std::int8_t>(k);
            return true;
        };
        if (of(PARAM_Multiband3_steepness_left_band0) || of(PARAM_Multiband3_steepness_right_band0))
            step.layout = Layout::SlopeWidth;
        else if (role.second && of(PARAM_Multiband3_Freq_band0))
            step.layout = Layout::EditedCrossover;
        else if (of(PARAM_Multiband3_DetectionType_band0))
            step.layout = Layout::DetectionLabels;
        // Single elements are matched after the band families; their ids lie outside those, so
        // neither choice overwrites the other.
        switch (rid) {
        case ID_MULTIBAND4_MAIN_SPECTRALBALANCE2:
            step.layout = Layout::SpectralColumns;
            break;
        case ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS:
            step.layout = Layout::CouplingHeader;
            break;
        default:
            break;
        }
        // Applies to both compressors, while the editable box layout above is for compressor 2's
        // crossovers alone.
        if (of(PARAM_Multiband3_Freq_band0))
            step.order = Order::Crossover;
        // Availability goes from the particular to the general: single ids first, then the
        // families with a rule of their own, and last the plain band rule.
        switch (rid) {
        case ID_SUBLEVEL_MULTIBAND3_BANDS:
        case ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE:
        case ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING:
        case ID_SUBLEVEL_MULTIBAND3_DETECTION:
        case ID_SUBLEVEL_MULTIBAND3_TRADITIONAL:
            step.avail = Avail::None;
            break;
        case ID_MULTIBAND4_MAIN_SPECTRALBALANCE2:
            step.avail = Avail::SpectralHeader;
            break;
        case PARAM_Multiband4_compress2_spectral_balance_on:
            step.avail = Avail::SpectralSwitch;
            break;
        case PARAM_Multiband4_compress2_spectral_balance_smoothstart:
            step.avail = Avail::SpectralOn;
            break;
        default:
            // The order of this chain matters: the matrix cells are recognised by their shown
            // state, not by id, and what no test claims ends at Band. A new family with its own
            // rule must be tested before that last branch.
            if (of(PARAM_Multiband3_steepness_right_band0))
                step.avail = Avail::RightSlope;
            else if (of(PARAM_Multiband3_wavessquaredvalue_band0))
                step.avail = Avail::FlatTop;
            else if (of(PARAM_Multiband4_compress2_spectral_balance_threshold_0) ||
                     of(PARAM_Multiband4_compress2_spectral_balance_slope_0) ||
                     of(PARAM_Multiband4_compress2_spectral_balance_power_0))
                step.avail = Avail::Spectral;
            else if (role.shown == Multiband1BandsShown::Cell)
                step.avail = Avail::Cell;
            else if (of(PARAM_Multiband3_BandCouplingMatrix_Norm_1))
                step.avail = Avail::Normalise;
            else if (of(PARAM_Multiband3_feedback_band0))
                step.avail = Avail::Feedback;
            else if (of(PARAM_Multiband3_RMS_block_size_band0))
                step.avail = Avail::RmsBlock;
            else if (of(PARAM_Multiband3_PEAK_base_value_band0) ||
                     of(PARAM_Multiband3_PEAK_bass_sensitivity_band0) ||
                     of(PARAM_Multiband3_PEAK_bass_pow_band0))
                step.avail = Avail::Peak;
            else
                step.avail = Avail::Band;
            break;
        }
        // Elements of the shared pages end here, so the old compressor's rules below cannot change
        // their choices.
        return step;
    }
    // An element of neither kind keeps the default layout, order and availability; a closing step
    // set above is kept.
    if (!role.old)
        return step;
    switch (id) {
    case ID_SUBLEVEL_MULTIBAND:
        step.layout = Layout::OldPage;
        break;
    case PARAM_MultibandEnabled:
        step.layout = Layout::OldSwitch;
        break;
    default:
        break;
    }
    // The old crossovers have a rule of their own because their ids need no map and all kOldBands
    // of them count, with no band count setting.
    if (in(PARAM_Multiband_Freq1, kOldBands))
        step.order = Order::OldCrossover;
    switch (id) {
    case ID_SUBLEVEL_MULTIBAND:
    case ID_SUBLEVEL_MULTIBAND_BANDS:
        step.avail = Avail::None;
        break;
    case ID_OPEN_MB:
    case PARAM_MultibandEnabled:
        step.avail = Avail::OldSwitch;
        break;
    case PARAM_MultibandDiff:
        step.avail = Avail::OldDifference;
        break;
    case PARAM_MultibandEqualizerBeforeMultiband:
        step.avail = Avail::OldEqualizer;
        break;
    case PARAM_multiband_loud_frequency_protection_strength_first_band:
    case PARAM_multiband_loud_frequency_protection_strength_last_band:
        step.avail = Avail::OldProtection;
        break;
    case PARAM_Multiband_Steepness:
        step.avail = Avail::OldSteepness;
        break;
    case PARAM_MultibandFinalLimiterDecaySpeed:
    case PARAM_MultibandFinalLimiterClipValue:
        step.avail = Avail::OldLimiter;
        break;
    default:
        // Reached by ids without a case above; whatever is in neither family follows the old
        // compressor's on state.
        if (in(PARAM_MultibandEqualize1, kOldBands))
            step.avail = Avail::OldEqualizer;
        else if (in(PARAM_MultibandClip1, kOldBands))
            step.avail = Avail::OldClip;
        else
            step.avail = Avail::OldOn;
        break;
    }
    return step;
}

// Looks the role up by id and works the step out on each call; a caller that already holds the
// step can use the other overload and save both.
bool applyMultiband1BandsRule(ParSet& set, Param* p, Multiband1BandsWalk& w) {
    return applyMultiband1BandsRule(set, p,
                                    multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

// Reads the switch of the compressor the walk is in at the moment, so the answer depends on how
// far the walk has come.
bool multiband1BandsFlatTops(ParSet& set, const Multiband1BandsWalk& w) {
    return isOn(set, flatTopsSwitch(w.compressor.ids));
}

// Applies the fixed look of an element and, on the old compressor's page, refreshes `w.oldOn`.
// That page must come before the old switch and the old elements, which read the stored value.
void applyMultiband1BandsLayout(ParSet& set, Param* p, const Multiband1BandsStep& role,
                                Multiband1BandsWalk& w) {
    using Layout = Multiband1BandsStep::Layout;
    const Multiband1Rule& rule = w.compressor.rule;
    switch (role.layout) {
    case Layout::None:
        break;
    case Layout::SlopeWidth:
        setWidth(p, 90);
        break;
    case Layout::EditedCrossover:
        // Compressor 2's crossovers are edited in their boxes.
        p->setEditable(true);
        setWidth(p, 120);
        break;
    case Layout::DetectionLabels:
        // The labels follow the type; the value stays.
        if (auto* e = castAs<PEnum>(p, role.elementClass))
            exchangeOptionTable(*e, detectionTypeOptionsFor(rule.type));
        break;
    case Layout::SpectralColumns:
        // The column count follows `w.columnLevel`, which the visibility step sets from the user
        // level before it applies the rule.
        setHeaderColumns(p, role.elementClass, spectralBalanceColumns(w.columnLevel));
        break;
    case Layout::CouplingHeader:
        setHeaderColumns(p, role.elementClass, 11);
        break;
    // The page gets setVisible and not setShownAndVisible, because its shown state belongs to the
    // layout locks.
    case Layout::OldPage:
        // The old compressor's state for its pages, once per walk. Offered
        // only while compressor 1 is not on (the page's listing is the layout
        // locks'); deprecated, but kept shown while the old compressor runs.
        w.oldOn = isOn(set, PARAM_MultibandEnabled);
        dependents::setVisible(p, !w.compressor.on);
        applyDeprecatedRule(set, p, w.oldOn);
        break;
    case Layout::OldSwitch:
        // The switch also sets its shown state here, unlike its page. The deprecated rule comes
        // second so that it can still keep the switch in view while the old compressor runs.
        dependents::setShownAndVisible(p, !w.compressor.on);
        applyDeprecatedRule(set, p, w.oldOn);
        break;
    }
}

bool multiband1BandsAvailability(ParSet& set, Param* p, Multiband1BandsWalk& w, bool& available) {
    return multiband1BandsAvailability(
        set, p, multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w, available);
}

// Returns true when `available` holds the answer and false when there is no rule, in which case
// the caller must not use `available`. Some cases also store state in `w` for later elements, so
// the elements must be visited in tree order.
bool multiband1BandsAvailability(ParSet& set, Param* p, const Multiband1BandsStep& role,
                                 Multiband1BandsWalk& w, bool& available) {
    using Avail = Multiband1BandsStep::Avail;
    const Multiband1Rule& rule = w.compressor.rule;
    const bool on = w.compressor.on;
    const MultibandIds& ids = w.compressor.ids;
    const int b = role.band;
    const int k = role.k;
    const bool oldOn = w.oldOn;
    // Rules that need nothing but the walk's state are settled first; the switch below handles
    // those that read other elements.
    if (multiband1BandsWalkAvailability(role, w, available))
        return true;
    switch (role.avail) {
    case Avail::None:
        // The pages, and elements of no page here.
        return false;
    case Avail::SpectralOn:
    case Avail::RightSlope:
    case Avail::Spectral:
    case Avail::Band:
    case Avail::OldSwitch:
    case Avail::OldDifference:
    case Avail::OldEqualizer:
    case Avail::OldOn:
        // The walk's state decides these (above).
        break;
    // The header stands before its switch, so it can go only by the state the switch had so far.
    // The switch then replaces `w.spectralOn` with the new state for the elements after it.
    case Avail::SpectralHeader:
        // Read before the switch's own step: its availability of the last pass.
        w.spectralOn = isOn(set, ids(PARAM_Multiband4_compress2_spectral_balance_on));
        available = w.spectralOn;
        return true;
    case Avail::SpectralSwitch:
        available = on && rule.secondGeneration(0);
        // Uses the availability just worked out, not the flag stored in the element, which still
        // holds the earlier answer at this point.
        w.spectralOn = available && value(set, p->id) != 0.0;
        return true;
    case Avail::FlatTop:
        available = on && rule.inUse(k) && isOn(set, flatTopsSwitch(ids));
        return true;
    case Avail::Cell:
        // A row that follows the block's automatic values is not edited
        // by hand. Its switch comes after the row's cells: the state it
        // had in the last pass, read once per row.
        if (role.column == 0) {
            Param* automatic = set.param(ids.band(PARAM_Multiband3_BandCouplingMatrix_Auto_1, b));
            // Only the low byte of the value counts and it must be exactly 1: 1 and 257 turn the
            // automatic on, 2 does not. A missing or unavailable switch leaves the row open to
            // editing.
            w.rowAutomatic = automatic != nullptr && automatic->available &&
                             (static_cast<int>(paramNumberOr(automatic, 0.0)) & 0xff) == 1;
        }
        // A cell couples two bands, so both its row's and its column's band must be in use.
        available = on && rule.inUse(b) && rule.inUse(role.column) && !w.rowAutomatic;
        return true;
    case Avail::Normalise:
        // Looks the automatic switch up for its own row `k`, since `w.rowAutomatic` belongs to the
        // row whose cells were walked last.
        available = on && rule.inUse(k) &&
                    !isOn(set, ids.band(PARAM_Multiband3_BandCouplingMatrix_Auto_1, k));
        return true;
    case Avail::Feedback:
        available = on && rule.inUse(k) && !isOn(set, PARAM_Multiband4_feedback_pow2_band0 + k);
        return true;
    case Avail::RmsBlock:
        // RmsBlock and Peak exclude each other: a type above 0 offers the block size, type 0 the
        // peak values, and a negative type neither.
        available = on && rule.firstGeneration(k) && detectionType(set, k) > 0;
        return true;
    case Avail::Peak:
        available = on && rule.firstGeneration(k) && detectionType(set, k) == 0;
        return true;
    case Avail::OldProtection:
        // Not a number counts as not above 0.
        available = oldOn && value(set, PARAM_multiband_loud_frequency_protection_strength) > 0.0;
        return true;
    case Avail::OldSteepness:
        // Does not ask for `oldOn` itself; the steepness switch being available and on is enough.
        available = isOn(set, PARAM_Multiband_Steepness_on);
        return true;
    case Avail::OldLimiter:
        // Written as a negation so that a value that is not a number counts as below 1. At 0.8 the
        // limiter's elements are offered, at 1.0 they are not.
        available = oldOn && !(value(set, PARAM_MultibandFinalLimiterValue) >= 1.0);
        return true;
    // The element's own position decides together with `w.oldClipping`; a position that is not a
    // number is not above the limit and stays on offer.
    case Avail::OldClip:
        // 20 clips nothing: a position above 19.99 is not offered.
        available = !(value(set, p->id) > 19.99) && w.oldClipping;
        return true;
    }
    // Reached by the rules listed as the walk's when the walk gave no answer; `available` was not
    // set for them here.
    return false;
}

// Holds a crossover between its neighbours in the same compressor. A null neighbour means no bound
// on that side, so band 0 has none below.
void keepMultiband1BandsOrder(ParSet& set, Param* p, const Multiband1BandsStep& role,
                              const Multiband1BandsWalk& w) {
    const int k = role.k;
    const MultibandIds& ids = w.compressor.ids;
    switch (role.order) {
    case Multiband1BandsStep::Order::None:
        break;
    case Multiband1BandsStep::Order::Crossover: {
        // The top band in use is bounded from below only.
        Param* below = k > 0 ? set.param(ids.band(PARAM_Multiband3_Freq_band0, k - 1)) : nullptr;
        // With 5 bands in use, band 3 is bounded by band 4, and band 4 has no upper bound. The
        // second test keeps the id inside the family whatever the band count says.
        Param* above = k < w.compressor.rule.bands - 1 && k + 1 < kBands
                           ? set.param(ids.band(PARAM_Multiband3_Freq_band0, k + 1))
                           : nullptr;
        rules::keepBandInOrder(p, below, above);
        break;
    }
    case Multiband1BandsStep::Order::OldCrossover: {
        Param* below = k > 0 ? set.param(PARAM_Multiband_Freq1 + k - 1) : nullptr;
        // All old bands take part, so only the last one lacks an upper neighbour.
        Param* above = k + 1 < kOldBands ? set.param(PARAM_Multiband_Freq1 + k + 1) : nullptr;
        rules::keepBandInOrder(p, below, above);
        break;
    }
    }
}

namespace {

/// A crossover's label shows its frequency, an old band's label its number.
/// True when `p` has a label.
bool refreshBandsLabel(ParSet& set, Param* p) {
    int k = 0;
    const Multiband1BandsRole& role = multiband1BandsRoleOf(p->id);
    // For a crossover, `p` is the frequency element and the text goes to a different element, the
    // label of the same band in the same compressor. The old bands' labels are themselves `p`.
    if (inFamily(ruleIdOf(p, role), PARAM_Multiband3_Freq_band0, kBands, k))
        setParamText(set.param(MultibandIds{role.second}.band(ID_Multiband3_Label_band0, k)),
                     bandCaption(value(set, p->id)).c_str());
    else if (inFamily(p->id, ID_MultibandLegacy_Label_band1, kOldBands, k))
        setParamText(p, std::to_string(k + 1).c_str());
    else
        return false;
    return true;
}

} // namespace

// Copies two separate stretches of the tree, because compressor 2's main pages lie between them
// and are not part of this group.
void copyMultiband1BandsToParams(ParSet& set, const Common& instance) {
    // Compressor 1's band layout pages and the old compressor's, then
    // compressor 2's band layout pages.
    copyRecordsToParams(set, instance, set.orderOf(kMultiband1BandsFirstId),
                        set.orderOf(kMultiband2FirstId));
    // The end position is not included, hence the + 1 that takes in the last element.
    copyRecordsToParams(set, instance, set.orderOf(kMultiband2BandsFirstId),
                        set.orderOf(kEqualizerMultibandLastId) + 1);
}

// Handles what a plain record copy cannot: the old clip positions, whose shown value depends on
// the current one, and the labels. Returns true when `p` was one of these and was dealt with.
bool settingsBackMultiband1Bands(ParSet& set, Param* p, const Common& instance) {
    int k = 0;
    if (inFamily(p->id, PARAM_MultibandClip1, kOldBands, k)) {
        // Without settings there is nothing to show, so the position stays as it is.
        if (instance.processingSettings == nullptr)
            return false;
        // A position below 0 (or not a number) clips nothing: 20.
        const double now = value(set, p->id);
        // The present position only selects the source; the number shown comes from the settings.
        // At 5 the stored clip level is shown, at -1 it is 20.
        setParamNumber(p, now >= 0.0 ? static_cast<double>(instance.processingSettings->multiband2.clipLevel[k])
                                     : 20.0);
        return true;
    }
    return refreshBandsLabel(set, p);
}

bool copyMultiband1BandsToModel(ParSet& set, Param* p, Common& instance) {
    int k = 0;
    // Done for every element and without looking at the result, so the return value speaks of the
    // clip levels alone.
    refreshBandsLabel(set, p);
    if (!inFamily(p->id, PARAM_MultibandClip1, kOldBands, k))
        return false;
    // A negative position is not copied: the band keeps its previous one.
    if (instance.processingSettings == nullptr || !(value(set, p->id) >= 0.0))
        return false;
    // Zero is a valid position and is stored; a position that is not a number failed the test
    // above just like a negative one.
    instance.processingSettings->multiband2.clipLevel[k] = static_cast<float>(value(set, p->id));
    return true;
}

// Carries the block's automatic coupling values into the matrix cells of the rows that follow
// them. Returns false, with no cell touched, when there is no block or it hands over no table.
bool takeAutomaticCoupling(ParSet& set, const Common& instance, const MultibandIds& ids) {
    Multiband3Display* display = displayOf(instance, ids);
    // Left unset until takeCoupling fills it, so it may be read only after that call has returned
    // true.
    float table[kBands][kBands];
    if (display == nullptr || !display->takeCoupling(table))
        return false;
    // A row whose automatic switch is off or unavailable is passed over and keeps the values set
    // by hand.
    for (int r = 0; r < kBands; ++r) {
        if (!isOn(set, ids.band(PARAM_Multiband3_BandCouplingMatrix_Auto_1, r)))
            continue;
        for (int c = 0; c < kBands; ++c) {
            auto* cell = dynamic_cast<PFloat*>(set.param(
                ids.band(PARAM_Multiband3_BandCouplingMatrix_1_1, kCouplingRowStride * r + c)));
            if (cell == nullptr)
                continue;
            const float v = table[r][c];
            // The value goes through the snapping setter, while the default below takes the
            // block's value as it came.
            dependents::setSnapped(cell, v);
            // The cell counts as at its default while it follows the block.
            if (cell->defaultValue < v || cell->defaultValue > v) {
                // Neither comparison holds for equal values or for one that is not a number, so
                // those cause no update and such a value does not become the default.
                cell->defaultValue = v;
                // Moving the default changes how the cell is displayed even if its value stayed
                // the same, so every view is marked.
                markViewGroup(cell->valueChanged, kAllViews);
                if (cell->hasControls)
                    cell->queue();
            }
        }
    }
    // True means a table was taken from the block, even if no row was automatic and no cell
    // changed.
    return true;
}

bool applyOldMultibandSpeedLinks(ParSet& set) {
    // Gives linkOldMultibandSpeeds access to the elements by id, so the linking rules themselves
    // stay free of ParSet.
    struct Links {
        ParSet& set;
        bool on(std::int32_t id) const { return isOn(set, id); }
        // The leading :: is needed: inside the struct the plain name finds this member, which
        // hides the free function.
        double value(std::int32_t id) const { return ::value(set, id); }
        bool takeChanged(std::int32_t id) const {
            Param* q = set.param(id);
            // Asks for the change mark of the view group; a missing element counts as unchanged.
            return q != nullptr && q->takeChanged(kChangeMarkView);
        }
        void setSnapped(std::int32_t id, double v) const { dependents::setSnapped(set.param(id), v); }
    };
    return linkOldMultibandSpeeds(Links{set});
}

// Tells whether the dependents pass can pass over an element: it has no shown rule, layout,
// crossover order or closing step. The availability rule does not count here. A new kind of
// dependents work must be added to this test, or its elements may be skipped.
bool multiband1BandsDependentsQuiet(int, const Multiband1BandsStep& step) {
    // The shown state matters for elements of the shared pages alone; for others it does not stop
    // the element from being quiet.
    const bool shownRule = step.member && step.shown != Multiband1BandsShown::None;
    return !shownRule && step.layout == Multiband1BandsStep::Layout::None &&
           step.order == Multiband1BandsStep::Order::None &&
           step.finish == Multiband1BandsStep::Finish::None;
}

void finishMultiband1BandsStep(ParSet& set, const Common& instance, Param* p) {
    finishMultiband1BandsStep(set, instance,
                              multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)));
}

// Runs the work that concerns a whole page once, at the element chosen for it in
// multiband1BandsStepOf. The results are dropped because nothing to take over is an ordinary
// outcome.
void finishMultiband1BandsStep(ParSet& set, const Common& instance,
                               const Multiband1BandsStep& step) {
    switch (step.finish) {
    case Multiband1BandsStep::Finish::None:
        break;
    case Multiband1BandsStep::Finish::CouplingFirst:
        takeAutomaticCoupling(set, instance, MultibandIds{false});
        break;
    case Multiband1BandsStep::Finish::CouplingSecond:
        takeAutomaticCoupling(set, instance, MultibandIds{true});
        break;
    case Multiband1BandsStep::Finish::OldSpeedLinks:
        applyOldMultibandSpeedLinks(set);
        break;
    }
}

void availabilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                     Multiband1BandsWalk& w) {
    availabilityStepMultiband1Bands(set, instance, p,
                                    multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

// Sets the same state as the old page's layout step, for a walk that needs `w.oldOn` without
// running that step.
void readOldMultibandSwitch(ParSet& set, Multiband1BandsWalk& w) {
    w.oldOn = isOn(set, PARAM_MultibandEnabled);
}

void dependentsStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   Multiband1BandsWalk& w) {
    dependentsStepMultiband1Bands(set, instance, p,
                                  multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

void settingsStepMultiband1Bands(ParSet& set, Common& instance, Param* p, Multiband1BandsWalk& w) {
    settingsStepMultiband1Bands(set, instance, p,
                                multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

void settingsStepMultiband1Bands(ParSet& set, Common& instance, Param* p,
                                 const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
    // The value is stored before the rule runs, so the settings get what the element held on entry
    // and not what the rule may make of it.
    copyMultiband1BandsToModel(set, p, instance);
    applyMultiband1BandsRule(set, p, role, w);
    // The closing step comes last because it writes to other elements too, and it should start
    // from values this element's rule has already settled.
    if (role.finish != Multiband1BandsStep::Finish::None)
        finishMultiband1BandsStep(set, instance, role);
}

void settingsBackStepMultiband1Bands(ParSet& set, Common& instance, Param* p,
                                     Multiband1BandsWalk& w) {
    settingsBackStepMultiband1Bands(set, instance, p,
                                    multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

void settingsBackStepMultiband1Bands(ParSet& set, Common& instance, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
    // The reverse direction fills the element from the settings first, so that the rule then works
    // on the value that will be shown.
    settingsBackMultiband1Bands(set, p, instance);
    applyMultiband1BandsRule(set, p, role, w);
    if (role.finish != Multiband1BandsStep::Finish::None)
        finishMultiband1BandsStep(set, instance, role);
}

void visibilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   Multiband1BandsWalk& w) {
    visibilityStepMultiband1Bands(set, instance, p,
                                  multiband1BandsStepOf(p->id, multiband1BandsRoleOf(p->id)), w);
}

void visibilityStepMultiband1Bands(ParSet& set, const Common& instance, Param* p,
                                   const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
    // Must be set before the rule is applied, since the spectral balance header takes its column
    // count from it in that call.
    w.columnLevel = set.userLevel;
    applyMultiband1BandsRule(set, p, role, w);
    if (role.finish != Multiband1BandsStep::Finish::None)
        finishMultiband1BandsStep(set, instance, role);
}
