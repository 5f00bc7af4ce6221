// Group 6 of the synchronisation passes, its first stretch: the phase
// rotator, the phase delay equaliser, the nine-band auto EQ, the low level
// boost with its side chain and the AGC main page (the stretch from the phase header to the last
// compatibility switch of the AGC page).
//
// Every pass walks the stretch along the builder's own position list
// (phase_pages::stretch()), checking each element's id, so one element too
// many or too few is reported where it starts instead of cross-wiring every
// later setting; and each checks that it stops where the builder did. Band
// visibility and the AGC page's shown and visible states are decided in one
// place for the builder and every pass (phase_pages::bandVisible and
// phase_pages::agcStates), so the passes cannot disagree on what shows. The
// side chain's change watch is one routine (watchCurve) whichever pass runs
// it first.
//
// Threads: these run where the passes run, under ParSet::settingsLock. The
// processing records are written only into the instance's staged settings
// (the publish step makes them live); the band-mix display factors are read
// from the auto EQ block's display record and never written here.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ProcessingHooks.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/LegacyAgcDefinitions.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/PhaseAgcAvailability.h"
#include "params/sync/PostAgcCompressorRows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/StereoAvailability.h"
#include "params/sync/StereoDelayRows.h"
#include "params/sync/StereoPagesRows.h"
#include "params/sync/StereoReverbRows.h"
#include "params/sync/VisibilityPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

using phase_pages::AgcShown;
using phase_pages::BandShown;
using phase_pages::Position;

namespace {

constexpr int kGroup = 5; ///< group 6's index in the pass frame
constexpr const char* kWhere = "the phase, AGC and stereo pages";
constexpr auto kRelaxed = std::memory_order_relaxed;
/// The category bit of group 6's elements.
constexpr std::uint16_t kCategory = 8;
/// The left slopes start at band 1: their family's base id names no element.
constexpr int kSteepnessLeftBase = PARAM_NCME_steepness_left_band1 - 1;
/// The popup the band count raises when an operator changes it.
constexpr std::int32_t kBandCountWarning = 11137;
/// Base ids of the current AGC's slot families (slots 2 and 3): the times
/// and the speed limits shown against them.
constexpr int kSlotAttackBase = PARAM_AGC2_downspeed2 - 2;
constexpr int kSlotAttackLimitBase = PARAM_AGC2_attackSpeedThreshold2 - 2;
constexpr int kSlotReleaseBase = PARAM_AGC2_upspeed2 - 2;
constexpr int kSlotReleaseLimitBase = PARAM_AGC2_releaseSpeedThreshold2 - 2;

double number(Param* p) { return paramNumberOr(p, 0.0); }
bool isOn(Param* p) { return number(p) != 0.0; }
/// On and available.
bool availableAndOn(Param* p) { return dependents::valueIfAvailable(p) != 0.0; }
int bandCountOf(Param* p) { return static_cast<int>(std::lround(number(p))); }

/// The base id of a band family's element (its id for any other element).
int familyOf(const Position& position) {
    return position.band < 0 ? position.id : position.base;
}

/// The band-mix display factor the auto EQ block published for band `b`
/// (1 while there is no block).
double bandMixFactor(const Common* instance, int b) {
    if (instance == nullptr || instance->mainChain == nullptr || !instance->mainChain->peMultiband)
        return 1.0;
    return instance->mainChain->peMultiband->display.bandDisplayReference[b].get();
}

/// What shapes the boost's side-chain curve: its legacy switch, the six
/// bells' gain, frequency and Q, and the two shelves.
constexpr std::int32_t kLlbShapers[] = {
    PARAM_Llb_PEQ_legacy,
    PARAM_Llb_PEQ_Gain_0, PARAM_Llb_PEQ_Frequency_0, PARAM_Llb_PEQ_Q_0,
    PARAM_Llb_PEQ_Gain_1, PARAM_Llb_PEQ_Frequency_1, PARAM_Llb_PEQ_Q_1,
    PARAM_Llb_PEQ_Gain_2, PARAM_Llb_PEQ_Frequency_2, PARAM_Llb_PEQ_Q_2,
    PARAM_Llb_PEQ_Gain_3, PARAM_Llb_PEQ_Frequency_3, PARAM_Llb_PEQ_Q_3,
    PARAM_Llb_PEQ_Gain_4, PARAM_Llb_PEQ_Frequency_4, PARAM_Llb_PEQ_Q_4,
    PARAM_Llb_PEQ_Gain_5, PARAM_Llb_PEQ_Frequency_5, PARAM_Llb_PEQ_Q_5,
    PARAM_Llb_PEQ_Gain_LF, PARAM_Llb_PEQ_Frequency_LF, PARAM_Llb_PEQ_Q_LF,
    PARAM_Llb_PEQ_Gain_HF, PARAM_Llb_PEQ_Frequency_HF, PARAM_Llb_PEQ_Q_HF,
};
constexpr CurveWatch kLlbCurve{PARAM_Llb_peq, kLlbShapers};
/// The AGC side chain's curve, shaped by its legacy switch and 27 values.
const CurveWatch kAgcCurve{PARAM_Dualband_peq, legacy_agc::sideChainShapers()};

/// The compatibility switches whose display decides whether the current
/// AGC's "Compatibility" header shows. The last switch of the group does not
/// count (nor does it in the builder), so the header does not flip at the
/// first pass.
constexpr std::int32_t kAgcCompatibilitySwitches[] = {
    PARAM_AGC2_no_symmetry, PARAM_AGC2_allow_SPEEDUP,
    PARAM_AGC2_symmetric_release_threshold_autopow2, PARAM_AGC2_agc_band_link_legacy_mode,
    PARAM_AGC2_legacy_window_sjp};

void setChangePopup(Param* p) {
    if (auto* e = dynamic_cast<ValueParam<int>*>(p))
        e->popupId = kBandCountWarning;
}

void setColumns(Param* p, int columns) {
    if (auto* h = dynamic_cast<PHr*>(p))
        h->span = columns;
}

/// Which of the page rules an element has, one bit per rule family, in the
/// order they apply: its own id's or family's rule (then all it has), its
/// band's visibility, a side chain's mode, the low level boost's rules, the
/// AGC page's values, its shown states and its deprecated items, and the
/// current AGC's band pages. Worked out once per position (PageRules::rulesOf).
using PageRule = std::uint8_t;
constexpr PageRule kNoRule = 0;
constexpr PageRule kOwnRule = 1;
constexpr PageRule kBandRule = 2;
constexpr PageRule kSideChainRule = 4;
constexpr PageRule kBoostRule = 8;
constexpr PageRule kAgcValuesRule = 16;
constexpr PageRule kAgcStatesRule = 32;
constexpr PageRule kAgcDeprecatedRule = 64;
constexpr PageRule kAgcBandsRule = 128;

/// The rules all three passes apply to the stretch as they walk it, with what
/// they capture on the way: the rotator switch (on and available), the band
/// count (read without the availability test) and the flat band tops switch
/// (on and available). Each acts only on a difference, so a second walk over
/// unchanged parameters raises no flag and queues nothing.
struct PageRules {
    ParSet& set;
    const Common* instance;
    bool rotatorOn = false;
    int bands = 0;
    bool flatTops = false;
    bool boostLegacy = false;  ///< the low level boost's legacy mode (its value)
    bool speedsChanged = false; ///< the current AGC's attack or release speeds changed
    phase_pages::AgcValues agc{};
    bool agcFlatTops = false; ///< the current AGC's flat band tops (on and available)

    // What the band families and the AGC page's states follow changes at a
    // few elements of the walk and is read at hundreds: each state is worked
    // out once from what was read so far (bandVisible, agcStates, the one
    // place that decides them) and again only after one of its inputs was
    // read anew.

    /// Band visibility by band rule, a bit per band: the auto EQ's and the
    /// boost's families over the auto EQ's count and flat tops, and the
    /// current AGC's families over its own.
    /// Band visibility by band rule, a bit per band, for band count `n`
    /// and flat tops `tops`, and the count and switch they were made for.
    struct BandMasks {
        std::array<std::uint32_t, phase_pages::kBandShownCount> bits{};
        int n = -1;
        bool tops = false;
    };
    static void makeBandMasks(BandMasks& masks, int n, bool tops) {
        for (std::size_t rule = 0; rule < masks.bits.size(); ++rule) {
            masks.bits[rule] = 0;
            for (int b = 0; b < phase_pages::kBands; ++b)
                if (phase_pages::bandVisible(static_cast<BandShown>(rule), b, n, tops))
                    masks.bits[rule] |= 1u << b;
        }
        masks.n = n;
        masks.tops = tops;
    }
    static_assert(phase_pages::kBands <= 32, "a band mask holds a bit per band");
    BandMasks bandMasks{};
    BandMasks agcBandMasks{};
    /// The AGC page's states by rule, each made at generation
    /// agcStatesMade (0: never); agcGeneration counts the changes of the
    /// values they follow (agcValuesSeen: those values at the last count).
    std::array<phase_pages::AgcStates, phase_pages::kAgcShownCount> agcStatesByRule{};
    std::array<std::uint32_t, phase_pages::kAgcShownCount> agcStatesMade{};
    std::uint32_t agcGeneration = 1;
    phase_pages::AgcValues agcValuesSeen{};

    /// One of the values the AGC page's states follow may have been read.
    void agcValuesRead() {
        if (!(agc == agcValuesSeen)) {
            agcValuesSeen = agc;
            ++agcGeneration;
        }
    }

    /// Band `position.band`'s visibility by its rule.
    bool bandShown(const Position& position) {
        BandMasks* masks = &bandMasks;
        int n = bands;
        bool tops = flatTops;
        if (position.agc == AgcShown::CurrentBand) {
            masks = &agcBandMasks;
            n = phase_pages::currentAgcBandsShown(agc);
            tops = agcFlatTops;
        }
        if (n != masks->n || tops != masks->tops) [[unlikely]]
            makeBandMasks(*masks, n, tops);
        return (masks->bits[static_cast<std::size_t>(position.shown)] >> position.band & 1u) != 0;
    }

    /// The AGC page's states of rule `rule` with the values read so far.
    const phase_pages::AgcStates& agcStatesOf(AgcShown rule) {
        const auto k = static_cast<std::size_t>(rule);
        if (agcStatesMade[k] != agcGeneration) {
            agcStatesByRule[k] = phase_pages::agcStates(rule, agc);
            agcStatesMade[k] = agcGeneration;
        }
        return agcStatesByRule[k];
    }

    /// What a walk applies at an element: the rules worked out for it once
    /// (rulesOf), in that order.
    [[gnu::always_inline]] void apply(Param* p, const Position& position, PageRule rule) {
        // The common cases inline: a band family's visibility, the AGC
        // page's shown states, or both.
        switch (rule) {
        case kNoRule:
            return;
        case kBandRule:
            showBand(p, position);
            return;
        case kAgcStatesRule:
            applyAgcStates(p, position);
            return;
        case kBandRule | kAgcStatesRule:
            showBand(p, position);
            applyAgcStates(p, position);
            return;
        default:
            applyAll(p, position, rule);
            return;
        }
    }

    /// apply's other cases.
    [[gnu::noinline]] void applyAll(Param* p, const Position& position, PageRule rule) {
        if ((rule & kOwnRule) != 0) {
            applyOwn(p, position);
            return;
        }
        if ((rule & kBandRule) != 0)
            showBand(p, position);
        if ((rule & kSideChainRule) != 0)
            applySideChainMode(p, position.id);
        if ((rule & kBoostRule) != 0)
            applyBoost(p, position.id);
        if ((rule & kAgcValuesRule) != 0)
            applyAgcValues(p, position);
        if ((rule & kAgcStatesRule) != 0)
            applyAgcStates(p, position);
        if ((rule & kAgcDeprecatedRule) != 0)
            applyAgcDeprecated(p, position);
        if ((rule & kAgcBandsRule) != 0)
            applyAgcBands(p, position);
    }

    /// Which rules the element at `position` has (the question forms read
    /// neither the set nor the element).
    PageRule rulesOf(const Position& position) {
        if (applyOwn<false>(nullptr, position))
            return kOwnRule;
        PageRule rule = kNoRule;
        const auto add = [&rule](bool has, PageRule bit) {
            if (has)
                rule = static_cast<PageRule>(rule | bit);
        };
        add(showBand<false>(nullptr, position), kBandRule);
        add(applySideChainMode<false>(nullptr, position.id), kSideChainRule);
        add(applyBoost<false>(nullptr, position.id), kBoostRule);
        add(applyAgcValues<false>(nullptr, position), kAgcValuesRule);
        add(applyAgcStates<false>(nullptr, position), kAgcStatesRule);
        add(applyAgcDeprecated<false>(nullptr, position), kAgcDeprecatedRule);
        add(applyAgcBands<false>(nullptr, position), kAgcBandsRule);
        return rule;
    }

    /// The rules of the element's own id or family: true when it has one
    /// (in both forms), which then is all it has.
    template <bool Run = true> bool applyOwn(Param* p, const Position& position) {
        switch (familyOf(position)) {
        case PARAM_PhaseRotator_Enabled:
            if constexpr (!Run)
                return true;
            rotatorOn = availableAndOn(p);
            break;
        case OUTPUT_PHASEROTATOR:
            if constexpr (!Run)
                return true;
            dependents::setVisible(p, rotatorOn);
            break;
        case PARAM_PhaseRotator_EARLY:
        case PARAM_NCME_no_symmetry:
        case PARAM_AUTOEQ_allow_SPEEDUP:
        case PARAM_AUTOEQ_symmetric_release_threshold_autopow2:
        case PARAM_AUTOEQ_immediate_attack:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            break;
        case LOCK_NCME_BANDS:
            if constexpr (!Run)
                return true;
            p->setSaved(false);
            break;
        case PARAM_NCME_Bands:
            if constexpr (!Run)
                return true;
            setChangePopup(p);
            bands = bandCountOf(p);
            break;
        case PARAM_NCME_wavessquared:
            if constexpr (!Run)
                return true;
            flatTops = availableAndOn(p);
            break;
        case PARAM_NCME_flat_frequency_response_new:
            if constexpr (!Run)
                return true;
            // The switch's value, whatever its availability.
            dependents::setVisible(p, !isOn(set.param(PARAM_NCME_wavessquared)));
            break;
        case PARAM_NCME_amplification_out_band0:
            if constexpr (!Run)
                return true;
            showBand(p, position);
            rules::setDisplayFactor(p, bandMixFactor(instance, position.band));
            break;
        case kSteepnessLeftBase:
        case PARAM_NCME_steepness_right_band0:
            if constexpr (!Run)
                return true;
            p->webBoxWidth = 90;
            showBand(p, position);
            break;
        case ID_NCME_GRAPH:
            if constexpr (!Run)
                return true;
            dependents::setVisible(p, bands > 1);
            break;
        default:
            return false;
        }
        return true;
    }

    /// A side chain's parametric mode: the drawn curve is read-only while the
    /// parametric settings draw it, whose header shows with the side chain on
    /// in that mode.
    template <bool Run = true> bool applySideChainMode(Param* p, std::int32_t id) {
        const phase_pages::SideChainPage* side = phase_pages::sideChainPageOf(id);
        if (side == nullptr)
            return false;
        if constexpr (!Run)
            return true;
        if (id == side->mode) {
            if (Param* curve = set.param(side->curve))
                curve->setEditable(dependents::valueIfAvailable(p) != 1.0);
        } else {
            dependents::setVisible(p, isOn(set.param(side->on)) &&
                                          number(set.param(side->mode)) == 1.0);
        }
        return false;
    }

    /// The release gate is in use while either of its levels is.
    bool gateInUse(std::int32_t stop, std::int32_t level) const {
        return rules::isInUse(set.param(stop)) || rules::isInUse(set.param(level));
    }

    template <bool Run = true> bool applyBoost(Param* p, std::int32_t id) {
        switch (id) {
        case PARAM_LLB_no_symmetry:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            boostLegacy = isOn(p);
            break;
        case PARAM_LLB_symmetric_release_threshold_autopow2:
        case PARAM_Llb_PEQ_legacy:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            break;
        case PARAM_Llb_attackSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::attackLimitFactor(number(set.param(PARAM_Llb_downspeed))));
            break;
        case PARAM_Llb_releaseSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::releaseLimitFactor(number(set.param(PARAM_Llb_upspeed))));
            break;
        case PARAM_Llb_max_gate_speed:
            if constexpr (!Run)
                return true;
            dependents::setVisible(p, gateInUse(PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate));
            break;
        case PARAM_Llb_gate:
            if constexpr (!Run)
                return true;
            rules::keepAtLeast(p, set.param(PARAM_Llb_gate_threshold_hard));
            break;
        case PARAM_Llb_gate_speed:
            if constexpr (!Run)
                return true;
            dependents::setShownAndVisible(
                p, gateInUse(PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate));
            break;
        case PARAM_Llb_max_release_speedup:
            if constexpr (!Run)
                return true;
            dependents::setVisible(p, !boostLegacy);
            break;
        case PARAM_Llb_covfefe:
        case PARAM_Llb_rms_allow_fast_s_db_band0:
            if constexpr (!Run)
                return true;
            dependents::setVisible(p, boostLegacy);
            break;
        case PARAM_Llb_PEQ_Q_HF:
            if constexpr (!Run)
                return true;
            watchCurve(set, kLlbCurve, set.llbCurveChange);
            break;
        default:
            break;
        }
        return false;
    }

    /// The AGC page's values the rules below read, and the rules reading them.
    template <bool Run = true> bool applyAgcValues(Param* p, const Position& position) {
        switch (position.id) {
        case LOCK_AGC_BANDS:
        case LOCK_AGC_BANDS_S:
            if constexpr (!Run)
                return true;
            p->setSaved(false);
            break;
        case PARAM_Agc_Type12:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            agc.type = static_cast<int>(std::lround(number(p)));
            break;
        case PARAM_Dualband_UseTwoBands:
            if constexpr (!Run)
                return true;
            agc.legacyBands = static_cast<int>(std::lround(number(p)));
            break;
        case PARAM_AGC2_UseTwoBands: {
            if constexpr (!Run)
                return true;
            const int value = static_cast<int>(std::lround(number(p)));
            agc.bands = phase_pages::effectiveAgc2Bands(value);
            if (instance != nullptr && instance->processingSettings != nullptr)
                phase_pages::storeAgc2Bands(*instance->processingSettings, value);
            break;
        }
        case PARAM_DualbandDiff:
            if constexpr (!Run)
                return true;
            dependents::setShown(p, false);
            p->setSaved(false);
            break;
        case PARAM_AGC2_sudden_jump_full_detection_threshold:
            if constexpr (!Run)
                return true;
            rules::keepAtLeast(p, set.param(PARAM_AGC2_sudden_jump_minimum_detection_threshold));
            break;
        case PARAM_AGC2_sudden_jump_level_boost:
            if constexpr (!Run)
                return true;
            // What the meters below follow.
            agc.pre = isOn(set.param(PARAM_DualbandEnabled_PRE));
            agc.widebandFlag = set.layoutSources().agcStateFlag != 0.0;
            break;
        case PARAM_AGC2_gate:
            if constexpr (!Run)
                return true;
            rules::keepAtLeast(p, set.param(PARAM_AGC2_gate_threshold_hard));
            agc.gateInUse = gateInUse(PARAM_AGC2_gate_threshold_hard, PARAM_AGC2_gate);
            break;
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change: {
            if constexpr (!Run)
                return true;
            agc.dynamicInUse = rules::isInUse(p);
            // Every mark is taken, also after one was found set.
            const bool own = dependents::takeChanged(p);
            const bool attack = dependents::takeChanged(set.param(PARAM_AGC2_downspeed));
            const bool release = dependents::takeChanged(set.param(PARAM_AGC2_upspeed));
            speedsChanged = own || attack || release;
            break;
        }
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast:
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow:
            if constexpr (!Run)
                return true;
            // Their texts show what the speeds become.
            if (speedsChanged)
                dependents::fieldUpdate(p);
            break;
        case PARAM_AGC2_max_release_speedup:
            if constexpr (!Run)
                return true;
            agc.legacyMode = isOn(set.param(PARAM_AGC2_no_symmetry));
            break;
        case PARAM_agc_bs412_prepare_on:
            if constexpr (!Run)
                return true;
            agc.bs412 = availableAndOn(set.param(PARAM_bs412_on));
            agc.matrix = availableAndOn(set.param(PARAM_multibandAgc_matrix));
            break;
        case PARAM_DUALBAND_BANDLABEL12:
            if constexpr (!Run)
                return true;
            setParamText(p, legacy_agc::firstBandLabel(agc.legacyBands));
            break;
        case PARAM_AGC2_PEQ_Q_LF_DIRAV:
            if constexpr (!Run)
                return true;
            watchCurve(set, kAgcCurve, set.agcCurveChange);
            break;
        default:
            break;
        }
        // What the page's states follow may have been read here.
        agcValuesRead();
        return false;
    }

    /// The AGC page's shown and visible states.
    template <bool Run = true> bool applyAgcStates(Param* p, const Position& position) {
        if (position.agc == AgcShown::None)
            return false;
        if constexpr (!Run)
            return true;
        const phase_pages::AgcStates& states = agcStatesOf(position.agc);
        if (states.setsShown)
            dependents::setShown(p, states.shown);
        if (states.setsVisible)
            dependents::setVisible(p, states.visible);
        return false;
    }

    /// The AGC pages' deprecated items and the headers they keep.
    template <bool Run = true> bool applyAgcDeprecated(Param* p, const Position& position) {
        switch (position.id) {
        case PARAM_AGC2_no_symmetry:
        case PARAM_AGC2_allow_SPEEDUP:
        case PARAM_AGC2_symmetric_release_threshold_autopow2:
        case PARAM_AGC2_agc_band_link_legacy_mode:
        case PARAM_AGC2_legacy_window_sjp:
        case PARAM_AGC_improved_release:
        case PARAM_AgcBlockLatencySize:
        case PARAM_AGC2_PEQ_legacy:
        case PARAM_PreCompBass_on:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            break;
        // Kept while one of its settings is in use (both come after it).
        case ID_OPEN_AGC_NEWSTYLE:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p,
                                legacy_agc::keepCompatibilityHeader(
                                    dependents::valueIfAvailable(set.param(PARAM_AGC_improved_release)),
                                    dependents::valueIfAvailable(set.param(PARAM_AgcBlockLatencySize))));
            break;
        // Kept while its switch is on.
        case ID_SUBLEVEL_AGC_BASS:
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p, availableAndOn(set.param(PARAM_PreCompBass_on)));
            break;
        case PARAM_AGC2_legacy_window_dynamicspeedmultiplication: {
            if constexpr (!Run)
                return true;
            applyDeprecatedRule(set, p);
            bool anyShown = false;
            for (const std::int32_t id : kAgcCompatibilitySwitches) {
                Param* q = set.param(id);
                if (q != nullptr && q->isShownByRule()) {
                    anyShown = true;
                    break;
                }
            }
            dependents::setShown(set.param(ID_OPEN_AGC2_SPEEDUP), anyShown);
            break;
        }
        default:
            break;
        }
        return false;
    }

    template <bool Run = true> bool showBand(Param* p, const Position& position) {
        if (position.shown == BandShown::None)
            return false;
        if constexpr (!Run)
            return true;
        dependents::setVisible(p, bandShown(position));
        return false;
    }

    /// The current AGC's band pages: the speed limits shown against their
    /// band's times, the two "Behavior" headers' columns, the band monitors
    /// kept out of files and the flat band tops switch the bands follow.
    template <bool Run = true> bool applyAgcBands(Param* p, const Position& position) {
        if (position.agc == AgcShown::CurrentBand) {
            switch (position.base) {
            case kSlotAttackLimitBase:
                if constexpr (!Run)
                    return true;
                rules::setDisplayFactor(p, phase_pages::attackLimitFactor(number(
                                               set.param(kSlotAttackBase + position.band))));
                break;
            case kSlotReleaseLimitBase:
                if constexpr (!Run)
                    return true;
                rules::setDisplayFactor(p, phase_pages::releaseLimitFactor(number(
                                               set.param(kSlotReleaseBase + position.band))));
                break;
            default:
                break;
            }
            return false;
        }
        switch (position.id) {
        case ID_OPEN_AGC2_BAND_BEHAVIOR:
        case ID_OPEN_AGC2BASS_BEHAVIOR3:
            if constexpr (!Run)
                return true;
            setColumns(p, 6);
            break;
        case PARAM_AGC2BASS_attackSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::attackLimitFactor(number(set.param(PARAM_AGC2BASS_downspeed))));
            break;
        case PARAM_AGC2BASS_releaseSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::releaseLimitFactor(number(set.param(PARAM_AGC2BASS_upspeed))));
            break;
        case PARAM_AGC2_attackSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::attackLimitFactor(number(set.param(PARAM_AGC2_downspeed))));
            break;
        case PARAM_AGC2_releaseSpeedThreshold:
            if constexpr (!Run)
                return true;
            rules::setDisplayFactor(
                p, phase_pages::releaseLimitFactor(number(set.param(PARAM_AGC2_upspeed))));
            break;
        case PARAM_AGC2_monitor_band0:
        case PARAM_AGC2_monitor_band1:
            if constexpr (!Run)
                return true;
            p->setSaved(false);
            break;
        case PARAM_AGC2_wavessquared:
            if constexpr (!Run)
                return true;
            agcFlatTops = availableAndOn(p);
            break;
        default:
            break;
        }
        return false;
    }
};

/// The pages of the group, each walked by rules of its own.
enum class Page : std::uint8_t {
    Main,       ///< the phase, auto EQ, low level boost and AGC pages (PageRules)
    Compressor, ///< the post-AGC compressor (post_agc::PageWalk)
    Stereo,     ///< the stereo overview, repairs, boost and image (stereo_pages)
    Delay,      ///< the stereo delay and fake stereo (stereo_delay::PageWalk)
    Reverb,     ///< the L-R reverb and its equaliser (stereo_reverb::PageWalk)
};

/// The dependents walk's rules besides the page rules.
enum class DependentsStep : std::uint8_t {
    None,
    SoundColumns,  ///< the auto EQ's sound header: its layout variant
    GateColumns,   ///< the auto EQ's silence header
    NcmeCrossover, ///< an auto EQ crossover kept between its neighbours
    Agc2Crossover, ///< a current AGC crossover kept between its neighbours
};

DependentsStep dependentsStepOf(const Position& position) {
    switch (familyOf(position)) {
    case ID_NCME_SOUND:
        return DependentsStep::SoundColumns;
    case ID_NCME_GATE:
        return DependentsStep::GateColumns;
    case PARAM_NCME_Freq_band0:
        return DependentsStep::NcmeCrossover;
    case PARAM_AGC2_Freq_band0:
        return DependentsStep::Agc2Crossover;
    default:
        return DependentsStep::None;
    }
}

/// A step's outOfStep while the builder's list and the tree agree.
constexpr std::uint16_t kAligned = UINT16_MAX;

/// What the walks do at one tree position of the group, worked out when the
/// set is built from the builder's position list, so that a walk goes
/// straight to an element's rules and passes one without any unread.
struct Step {
    const Position* position = nullptr;
    Page page = Page::Main;
    /// The page rules it has.
    PageRule pageRule = kNoRule;
    phase_availability::PositionRule availability;
    stereo_pages::DependentsRow stereoRow = stereo_pages::DependentsRow::None;
    DependentsStep dependents = DependentsStep::None;
    /// On the post-AGC compressor's page: its rules there.
    post_agc::PageWalk::ElementRules compressor;
    /// The user level the element needs.
    std::int16_t level = 0;
    /// How many elements from here on the dependents walk leaves as they are
    /// (0: this one has a rule), so it steps over them at once.
    std::uint16_t quietRun = 0;
    /// In the stretch's first step: how far from it the first element lies
    /// that is not the one the builder's list names (kAligned: none).
    std::uint16_t outOfStep = kAligned;
};

/// Whether `row` is one of the stereo overview's, repair, boost and image
/// pages' rows.
bool isStereoRow(const DefinitionRow* row) {
    for (const DefinitionRow& r : stereo_pages::rows())
        if (&r == row)
            return true;
    return false;
}

/// Follows the pages in tree order: each page walk's stretch from its first
/// element to its last; the other stereo pages are those of stereo_pages.
struct PageTracker {
    Page open = Page::Main;

    Page at(const Position& position) {
        const std::int32_t id = position.id;
        using DelayWalk = stereo_delay::PageWalk;
        if (id == post_agc::PageWalk::kFirst)
            open = Page::Compressor;
        else if (id == DelayWalk::kDelayFirst || id == DelayWalk::kFakeFirst)
            open = Page::Delay;
        else if (id == stereo_reverb::PageWalk::kFirst)
            open = Page::Reverb;
        Page page = open;
        if (page == Page::Main && isStereoRow(position.row))
            page = Page::Stereo;
        if (id == post_agc::PageWalk::kLast || id == DelayWalk::kDelayLast ||
            id == DelayWalk::kFakeLast || id == stereo_reverb::PageWalk::kLast)
            open = Page::Main;
        return page;
    }
};

/// The group's steps by tree position from `first`, one per position of the
/// builder's list, made when the set is built (preparePhaseAgcStereoSteps).
RuleTable<Step> makeSteps(ParSet& set, std::size_t first) {
    const auto stretch = phase_pages::stretch();
    const std::vector<phase_availability::PositionRule> availability =
        phase_availability::positionRules(set);
    const auto& ordered = set.ordered();
    // The question form reads neither the set nor the element.
    PageRules probe{set, nullptr};
    post_agc::PageWalk compressor{set, nullptr};
    PageTracker pages;
    std::vector<Step> steps(stretch.size());
    for (std::size_t k = 0; k < stretch.size(); ++k) {
        const Position& position = stretch[k];
        Step& step = steps[k];
        step.position = &position;
        step.page = pages.at(position);
        step.pageRule = probe.rulesOf(position);
        step.availability = availability[k];
        step.stereoRow = stereo_pages::dependentsRowOf(position.id);
        step.dependents = dependentsStepOf(position);
        step.level = static_cast<std::int16_t>(position.row->level);
        if (step.page == Page::Compressor)
            step.compressor = compressor.rulesOf(*position.row);
        const std::size_t at = first + k;
        if (steps[0].outOfStep == kAligned && (at >= ordered.size() || ordered[at]->id != position.id))
            steps[0].outOfStep = static_cast<std::uint16_t>(k);
    }
    // The runs of elements the dependents walk leaves alone, from their ends.
    stereo_delay::PageWalk delay{set};
    stereo_reverb::PageWalk reverb{set};
    const auto quietAt = [&](const Step& step) {
        const std::int32_t id = step.position->id;
        switch (step.page) {
        case Page::Main:
        case Page::Stereo:
            return step.pageRule == kNoRule &&
                   step.stereoRow == stereo_pages::DependentsRow::None &&
                   step.dependents == DependentsStep::None;
        case Page::Delay:
            return !delay.hasRules(id) && !stereo_delay::keepsInOrder(id);
        case Page::Reverb:
            return !reverb.hasRules(id);
        case Page::Compressor:
            break;
        }
        return false;
    };
    countQuietRuns(steps, quietAt);
    std::size_t k = 0;
    return RuleTable<Step>(ordered, first, steps.size(), [&](Param*) { return steps[k++]; });
}

const RuleTable<Step>& stepTable(ParSet& set, std::size_t first) {
    return groupRuleTable<Step>(set, kGroup, first, phase_pages::stretch().size(),
                                [&] { return makeSteps(set, first); });
}

/// The group's steps from the cursor, checked once: the builder's count
/// must be the stretch (later pages of the group extend both together), and
/// every element must be the one the builder's list names there, so one
/// element too many or too few is reported where it starts instead of
/// cross-wiring every later setting.
const RuleTable<Step>& checkedSteps(ParSet& set, const ParamCursor& cursor) {
    const std::size_t count = phase_pages::stretch().size();
    if (set.groupLengths[kGroup] != static_cast<std::int32_t>(count))
        throw WalkMisaligned(std::string(kWhere) + ": the builder registered " +
                             std::to_string(set.groupLengths[kGroup]) + " elements, the walk knows " +
                             std::to_string(count));
    const RuleTable<Step>& table = stepTable(set, cursor.position());
    if (const std::uint16_t k = table.at(cursor.position()).outOfStep; k != kAligned) {
        ParamCursor at = cursor;
        at.skip(k);
        at.expect(phase_pages::stretch()[k].id, kWhere);
    }
    return table;
}

/// Walks the stretch: `row(p, step)` for every element.
template <typename Row> void walkSteps(ParSet& set, ParamCursor& cursor, Row&& row) {
    const RuleTable<Step>& table = checkedSteps(set, cursor);
    walkRuleTable(cursor, phase_pages::stretch().size(), table, row);
}

} // namespace

void preparePhaseAgcStereoSteps(ParSet& set) {
    if (set.groupLengths[kGroup] > 0)
        stepTable(set, groupStartOf(set, kGroup));
}

namespace {

// ---- The settings passes ----------------------------------------------------------------
// Every bound element is carried through its row's binding by walkSettings;
// what follows is what no binding carries.

/// What pass D hands on besides the bindings: the drawn curves and the
/// instance's start level. The auto EQ's own median switch is read and not
/// used: the configuration page's "Show median levels" sets its markers.
void copyToSettings(Common& instance, ProcessingSettings& s, Param* p, const Position& position) {
    switch (position.id) {
    case PARAM_phaseequalizer_peq:
        // The block designs its delays from the curve's parametric bands.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr &&
                                                peq->value->bandSettings != nullptr)
            s.phaseEqualizer.curve = *peq->value->bandSettings;
        return;
    case PARAM_Llb_peq:
        // The drawn points and their version; a new version makes the
        // block's curve drop the gains it keeps per transform size.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr)
            copyPeqData(*peq->value, s.stereoCompressorCommon.weightingCurve.curve);
        return;
    case PARAM_Dualband_peq:
        // The legacy AGC's detector curve, the same way.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr)
            copyPeqData(*peq->value, s.agcEmphasis.curve.curve);
        return;
    // The level the legacy AGC's start gain assumes its input is at (a
    // fraction of full scale, before the pre amplifier).
    case PARAM_agc_startup_input_level:
        instance.agcStartupInputLevel.store(static_cast<float>(number(p)), kRelaxed);
        return;
    default:
        return;
    }
}

/// The id of the current AGC's crossover of band `band` (its fourth has an
/// id of its own).
int agc2FrequencyId(int band) {
    return band == 3 ? PARAM_AGC2_Freq_band3 : PARAM_AGC2_Freq_band0 + band;
}

/// Gives a band's frequency label the frequency of its band (the element
/// before it), on the auto EQ's and the current AGC's bands pages. No
/// allocation; an unchanged text raises no flag.
void labelBand(ParSet& set, Param* label, const Position& position) {
    int frequency = -1;
    if (familyOf(position) == PARAM_NCME_Label_band0)
        frequency = PARAM_NCME_Freq_band0 + position.band;
    else if (familyOf(position) == PARAM_AGC2_Label_band0)
        frequency = agc2FrequencyId(position.band);
    if (frequency < 0)
        return;
    char text[32];
    phase_pages::formatFrequencyLabel(number(set.param(frequency)), text);
    setParamText(label, text);
}

/// A float at its "off" end stays as it is while the setting `v` is off too
/// (the setter would move a value below the end onto it: no change). The
/// stereo delay's time is the one float of the stereo pages with named ends:
/// it always takes the value its record holds.
bool keepsOffEnd(Param* p, double v) {
    const auto* x = dynamic_cast<const PFloat*>(p);
    if (x == nullptr || p->id == PARAM_StereoDelay_Delay)
        return false;
    const rules::EndValues ends = rules::endValuesOf(*x);
    return (ends.hasLow || ends.hasHigh) && !rules::inUse(number(p), ends) && !rules::inUse(v, ends);
}

/// What pass C sets besides the bindings: the display-only switches start
/// off and the current AGC's band count is its low multiband's. The drawn
/// curves stay as the parameters hold them (their records hold nothing the
/// parameters did not write).
void copyToParam(ProcessingSettings& s, Param* p, const Position& position) {
    switch (position.id) {
    case PARAM_NCME_flat_frequency_response:
    case PARAM_NCME_HIDEMEDIAN:
    case PARAM_DualbandDiff:
        setParamNumber(p, 0.0);
        return;
    case PARAM_AGC2_UseTwoBands:
        setParamNumber(p, s.lowMultiband.bandCount);
        return;
    default:
        return;
    }
}

} // namespace

void paramsToModelPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    const RuleTable<Step>& table = checkedSteps(set, cursor);
    ProcessingSettings* staged = instance.processingSettings;
    PageRules rules{set, &instance};
    post_agc::PageWalk compressor{set, &instance};
    stereo_reverb::PageWalk reverb{set};
    stereo_delay::PageWalk delay{set};
    stereo_pages::Captured stereo;
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        const Step& step = table.at(cursor.position());
        const Position& position = *step.position;
        switch (step.page) {
        case Page::Compressor:
            compressor.take(position.id);
            post_agc::copyCurveToSettings(instance, p);
            compressor.apply(p, step.compressor);
            return;
        case Page::Delay:
            delay.take(position.id);
            delay.apply(p);
            return;
        case Page::Reverb:
            reverb.take(position.id, true);
            stereo_reverb::copyCurveToSettings(instance, p);
            reverb.apply(p);
            return;
        case Page::Stereo:
            stereo_pages::toSettings(set, instance, p, position.id, stereo);
            return;
        case Page::Main:
            break;
        }
        // A side-chain edit another pass saw first is handled here: the
        // curve and its band settings are copied below whatever the marker.
        if (position.id == ID_SUBLEVEL_LLB_SIDECHAIN)
            takeCurveChange(set.llbCurveChange);
        else if (position.id == ID_SUBLEVEL_AGC_SIDECHAIN)
            takeCurveChange(set.agcCurveChange);
        if (staged != nullptr)
            copyToSettings(instance, *staged, p, position);
        labelBand(set, p, position);
        if (step.pageRule != kNoRule)
            rules.apply(p, position, step.pageRule);
    });
}

void modelToParamsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    const RuleTable<Step>& table = checkedSteps(set, cursor);
    ProcessingSettings* staged = instance.processingSettings;
    PageRules rules{set, &instance};
    post_agc::PageWalk compressor{set, &instance};
    stereo_reverb::PageWalk reverb{set};
    stereo_delay::PageWalk delay{set};
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every, keepsOffEnd};
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        const Step& step = table.at(cursor.position());
        const Position& position = *step.position;
        switch (step.page) {
        case Page::Delay:
            delay.take(position.id);
            delay.apply(p);
            return;
        case Page::Reverb:
            reverb.take(position.id);
            stereo_reverb::curveFromSettings(instance, p);
            reverb.apply(p);
            return;
        case Page::Compressor:
            compressor.take(position.id);
            post_agc::fromSettings(instance, p);
            compressor.apply(p, step.compressor);
            return;
        case Page::Stereo:
            stereo_pages::fromSettings(p, position.id);
            return;
        case Page::Main:
            break;
        }
        if (staged != nullptr)
            copyToParam(*staged, p, position);
        labelBand(set, p, position);
        if (step.pageRule != kNoRule)
            rules.apply(p, position, step.pageRule);
        // The layout locks take their values from the counts just set,
        // through the functions the layout locks of every frame use, so the
        // two never disagree.
        if (position.id == PARAM_NCME_Bands)
            setParamNumber(set.param(LOCK_NCME_BANDS), phase_pages::ncmeBandLock(number(p)));
        else if (position.id == PARAM_AGC2_UseTwoBands)
            setParamNumber(set.param(LOCK_AGC_BANDS),
                           phase_pages::agcBandLock(rules.agc.type, rules.agc.bands));
    });
}

// ---- Levels, categories and the page rules -----------------------------------------------
// Every element's level comes from its row; the category is the group's.

void applyLevelVisibilityPhaseAgcStereo(ParSet& set, ParamCursor& cursor) {
    PageRules rules{set, set.instance};
    post_agc::PageWalk compressor{set, set.instance};
    stereo_reverb::PageWalk reverb{set};
    stereo_delay::PageWalk delay{set};
    stereo_pages::Captured stereo;
    walkSteps(set, cursor, [&](Param* p, const Step& step) {
        const Position& position = *step.position;
        const std::size_t at = cursor.position() - 1;
        set.requiredLevels[at] = step.level;
        set.categoryBits[at] = kCategory;
        p->updateVisibility(step.level, set.userLevel, kCategory, set.viewMasks, set.editMasks);
        switch (step.page) {
        case Page::Compressor:
            compressor.take(position.id);
            compressor.apply(p, step.compressor);
            return;
        case Page::Reverb:
            reverb.take(position.id);
            reverb.apply(p);
            return;
        case Page::Delay:
            delay.take(position.id);
            delay.apply(p);
            return;
        case Page::Stereo:
            if (set.instance != nullptr && step.stereoRow != stereo_pages::DependentsRow::None)
                stereo_pages::applyDependentsRow(set, *set.instance, p, step.stereoRow, stereo);
            return;
        case Page::Main:
            break;
        }
        if (position.id == ID_NCME_SOUND)
            setColumns(p, set.userLevel > 1 ? 4 : 2);
        else if (position.id == ID_NCME_GATE)
            setColumns(p, 6);
        if (step.pageRule != kNoRule)
            rules.apply(p, position, step.pageRule);
    });
}

void updateAvailabilityPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    // Each element's availability first, then the page rules every pass
    // applies (shown and visible states, deprecated items, the side chains'
    // change watches), which read the availability just set. The post-AGC
    // compressor and the stereo pages have their own.
    PageRules rules{set, &instance};
    post_agc::PageWalk compressor{set, &instance};
    stereo_reverb::PageWalk reverb{set};
    stereo_delay::PageWalk delay{set};
    stereo_pages::Captured stereo;
    phase_availability::Walk w = phase_availability::start(set, instance);
    stereo_availability::Walk stereoWalk;
    stereoWalk.hear = w.hear;
    stereoWalk.blockSize = w.blockSize;
    walkSteps(set, cursor, [&](Param* p, const Step& step) {
        const Position& position = *step.position;
        switch (step.page) {
        case Page::Reverb:
            stereo_availability::apply(set, p, stereoWalk);
            reverb.take(position.id);
            reverb.apply(p);
            return;
        case Page::Delay:
            stereo_availability::apply(set, p, stereoWalk);
            delay.take(position.id);
            delay.apply(p);
            return;
        case Page::Stereo:
            stereo_availability::apply(set, p, stereoWalk);
            if (step.stereoRow != stereo_pages::DependentsRow::None)
                stereo_pages::applyDependentsRow(set, instance, p, step.stereoRow, stereo);
            return;
        case Page::Compressor:
            phase_availability::apply(set, p, position, step.availability, w);
            compressor.take(position.id);
            compressor.apply(p, step.compressor);
            return;
        case Page::Main:
            break;
        }
        phase_availability::apply(set, p, position, step.availability, w);
        if (step.pageRule != kNoRule)
            rules.apply(p, position, step.pageRule);
    });
}

// ---- Dependents -------------------------------------------------------------------------

namespace {

/// Keeps band `band`'s crossover between its neighbours once an operator
/// changed it: at least the band below, then (while a band above is in use)
/// at most the band above. Only the changed crossover moves; the corrections
/// do not count as a change at the next pass.
void keepCrossoverInOrder(ParSet& set, Param* p, int band, int count) {
    rules::keepBandInOrder(p, band > 0 ? set.param(PARAM_NCME_Freq_band0 + band - 1) : nullptr,
                           band < count - 1 ? set.param(PARAM_NCME_Freq_band0 + band + 1)
                                            : nullptr);
}

/// Keeps the current AGC's crossover of band `band` between its neighbours
/// once it changed: at least the band below (the first band: its own
/// minimum); while a band above is in use, at most that band, unless the two
/// neighbours disagree (then the lower wins). From the last band in use on
/// only its own maximum bounds it above.
void keepAgc2CrossoverInOrder(ParSet& set, Param* p, int band, int count) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr || !rules::takeEdit(p))
        return;
    // The first band starts at its own minimum, the last in use ends at its
    // own maximum: one clamp, the lower bound winning a disagreement.
    const float lo =
        band > 0 ? static_cast<float>(number(set.param(agc2FrequencyId(band - 1)))) : f->minimum;
    float hi = f->maximum;
    if (band < count - 1) {
        const float above = static_cast<float>(number(set.param(agc2FrequencyId(band + 1))));
        hi = above >= lo ? above : lo;
    }
    const float v = f->getValue(5);
    dependents::setSnapped(p, std::max(lo, std::min(hi, v)));
    dependents::takeChanged(p);
}

} // namespace

void updateDependentsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    PageRules rules{set, &instance};
    post_agc::PageWalk compressor{set, &instance};
    stereo_reverb::PageWalk reverb{set};
    stereo_delay::PageWalk delay{set};
    stereo_pages::Captured stereo;
    const RuleTable<Step>& table = checkedSteps(set, cursor);
    const auto row = [&](Param* p, const Step& step) {
        const Position& position = *step.position;
        switch (step.page) {
        case Page::Compressor:
            compressor.take(position.id);
            compressor.apply(p, step.compressor);
            return;
        case Page::Delay:
            delay.take(position.id);
            stereo_delay::keepInOrder(set, p);
            delay.apply(p);
            return;
        case Page::Reverb:
            reverb.take(position.id);
            reverb.apply(p);
            return;
        case Page::Stereo:
        case Page::Main:
            break;
        }
        if (step.pageRule != kNoRule)
            rules.apply(p, position, step.pageRule);
        if (step.stereoRow != stereo_pages::DependentsRow::None)
            stereo_pages::applyDependentsRow(set, instance, p, step.stereoRow, stereo);
        switch (step.dependents) {
        case DependentsStep::None:
            break;
        case DependentsStep::SoundColumns:
            setColumns(p, 2); // the layout variant is always the first
            break;
        case DependentsStep::GateColumns:
            setColumns(p, 6);
            break;
        case DependentsStep::NcmeCrossover:
            keepCrossoverInOrder(set, p, position.band, rules.bands);
            break;
        case DependentsStep::Agc2Crossover:
            keepAgc2CrossoverInOrder(set, p, position.band, rules.agc.bands);
            break;
        }
    };
    // Elements without a rule are stepped over a run at a time.
    walkRuleTableOverQuietRuns(cursor, phase_pages::stretch().size(), table, row);
}
