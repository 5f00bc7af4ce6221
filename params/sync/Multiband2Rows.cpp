// Multiband compressor 2 in the synchronisation passes: the late multiband
// block's record (ProcessingSettings::lateMultiband3) holds its settings,
// and one rule function serves every pass.

#include "params/sync/Multiband2Rows.h"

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
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/Multiband1Roles.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SyncState.h"

namespace {

// Falls back to 0 when the setting gives no number, so tests such as `> 0.0` or `== 2.0` then
// fail, while the `== 0.0` test in the FlatNew rule holds.
double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
bool isOn(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }
/// A float that is available and holds a value inside its named ends.
bool floatOn(Param* p) { return p != nullptr && p->available && rules::isInUse(p); }

/// Whether `id` lies in the band family `base` .. `base` + 8; its band in `b`.
bool inFamily(int id, int base, int& b) {
    // Written even when the test fails: `base` + 3 leaves 3 and returns true, `base` - 1 leaves -1
    // and returns false. Callers may use `b` only after a true result.
    b = id - base;
    return b >= 0 && b < kMultiband2Bands;
}

} // namespace

Multiband2Walk multiband2WalkOf(ParSet& set, const Common& instance) {
    Multiband2Walk w;
    // A band count, not a highest index: at 4 the bands in use are 0 to 3, which is why the rules
    // test `band < bands`.
    w.bands = static_cast<int>(value(set, PARAM_Multiband5_Bands));
    // The quick settings are another group's: absent, they count 1.
    w.factors = multiband2Factors(paramNumberOr(set.param(PARAM_QUICK_Aggressiveness), 1.0),
                                  value(set, PARAM_Multiband5_TotalMultiplier),
                                  value(set, PARAM_Multiband5_AttackMultiplier),
                                  value(set, PARAM_Multiband5_ReleaseMultiplier));
    w.density = static_cast<float>(paramNumberOr(set.param(PARAM_QUICK_Density), 1.0));
    w.on = isOn(set, PARAM_multiband5_on);
    // Relaxed is enough for a lone flag that orders no other data. The walk keeps this one
    // reading, so its Hear and Monitor rules agree with each other even if the flag changes
    // midway.
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    w.firstIsType2 = value(set, PARAM_Multiband34_Type12) == 2.0;
    w.analog = multiband2AnalogWalkOf(set, instance);
    // Has to come last: ownAvailable() works from `on`, `hear` and `bands`, and would otherwise
    // use their defaults.
    w.own = w.ownAvailable();
    return w;
}

// Called by reached() at the compressor's first element. `inside` is not cleared here, so later
// elements of the same walk count as reached and share this state; a second call reads everything
// afresh.
void Multiband2Stage::enter(ParSet& set, const Common& instance) {
    inside = true;
    walk = multiband2WalkOf(set, instance);
}

void Multiband2Stage::enterBands(ParSet& set, const Common& instance) {
    bands = true;
    // Starts from an empty walk, so nothing read for an earlier visit survives beside the
    // compressor state set next.
    bandsWalk = Multiband1BandsWalk{};
    bandsWalk.compressor = multiband2AnalogWalkOf(set, instance);
}

/// Compressor 2's families compressor 1 has no counterpart of yet: shown
/// for the bands in use.
constexpr int kOwnFamilies[] = {PARAM_Multiband5_feedback_band0,
                                PARAM_Multiband5_DetectionType_band0,
                                PARAM_Multiband5_channel_separation_band0};

// On true, `b` is the offset in the family that matched, since the loop stops there. On false it
// holds the leftover of the last family tried and means nothing.
bool ownFamily(int id, int& b) {
    for (int base : kOwnFamilies)
        if (inFamily(id, base, b))
            return true;
    return false;
}

namespace {

using RuleKind = Multiband2Role::Rule;
using AvailKind = mb1::Avail;

} // namespace

// Depends on the id alone, so a role can be worked out once and kept. Two independent switches
// fill it: the first picks the rule that changes the element, the second how its availability is
// found. PARAM_Multiband5_loosen_lowest, for example, gets Loosen from the first and Coupling from
// the second.
Multiband2Role multiband2RoleOf(int id) {
    Multiband2Role r;
    int b = 0;
    switch (id) {
    case PARAM_multiband5_combine_with_previous_filter:
        r.rule = RuleKind::Never;
        break;
    case PARAM_Multiband5_DensityDrive:
        r.rule = RuleKind::Density;
        break;
    case PARAM_Multiband5_allow_SPEEDUP:
    case PARAM_Multiband5_symmetric_release_threshold_autopow2:
    case PARAM_MULTIBAND5_compensate_for_band_distance:
    case PARAM_Multiband5__compatibility_skip_flat_frequency:
        r.rule = RuleKind::Deprecated;
        break;
    case PARAM_Multiband5_AttackMultiplier:
        r.rule = RuleKind::MasterAttack;
        break;
    case PARAM_Multiband5_ReleaseMultiplier:
        r.rule = RuleKind::MasterRelease;
        break;
    case PARAM_Multiband5_Bands:
        r.rule = RuleKind::Popup;
        break;
    case PARAM_Multiband5_flat_frequency_response_new:
        r.rule = RuleKind::FlatNew;
        break;
    case PARAM_Multiband5_gate:
        r.rule = RuleKind::Gate;
        break;
    case PARAM_Multiband5_gate_speed:
        r.rule = RuleKind::GateSpeed;
        break;
    case PARAM_Multiband5_loosen_lowest:
    case PARAM_Multiband5_loosen_highest:
        r.rule = RuleKind::Loosen;
        break;
    case LOCK_MB5_BANDS:
        r.rule = RuleKind::Unsaved;
        break;
    case ID_OPEN_MULTIBAND5_MORE_THRESHOLD:
        r.rule = RuleKind::MoreThreshold;
        break;
    default:
        // The `||` chain stops at the first family that holds `id`, so `b` is still that family's
        // band when it is stored below.
        if (inFamily(id, ID_Multiband5_OutBar_band0, b) ||
            inFamily(id, PARAM_Multiband5_monitor_band0, b) || ownFamily(id, b)) {
            r.rule = RuleKind::InUse;
            // The narrowing loses nothing, as inFamily() has just bounded `b` to a valid band
            // index.
            r.band = static_cast<std::int8_t>(b);
        }
        break;
    }
    switch (id) {
    case ID_SUBLEVEL_MULTIBAND5:
    case ID_SUBLEVEL_MULTIBAND5_OVERVIEW:
        r.availability = AvailKind::None;
        break;
    case ID_MULTIBAND5_MAIN:
        r.availability = AvailKind::MainHeader;
        break;
    case PARAM_multiband5_on:
        r.availability = AvailKind::Always;
        break;
    case PARAM_multiband5_Hear:
        r.availability = AvailKind::Hear;
        break;
    case PARAM_Multiband5_Preemphasis_upto:
        r.availability = AvailKind::Preemphasis;
        break;
    case PARAM_Multiband5_flat_frequency_response_new:
        r.availability = AvailKind::FlatNew;
        break;
    case PARAM_Multiband5_protect_weird_shapes:
        r.availability = AvailKind::Protect;
        break;
    case PARAM_Multiband5__compatibility_skip_flat_frequency:
        r.availability = AvailKind::SkipFlat;
        break;
    case PARAM_Multiband5_gate_speed:
        r.availability = AvailKind::GateSpeed;
        break;
    case PARAM_Multiband5_band_coupling_only_pull_down:
    case PARAM_Multiband5_loosen_lowest:
    case PARAM_Multiband5_loosen_highest:
        r.availability = AvailKind::Coupling;
        break;
    case PARAM_Multiband5_link_1_0:
    case PARAM_Multiband5_link_Nm1_N:
        r.availability = AvailKind::LinkOuter;
        break;
    case PARAM_Multiband5_link_2_1:
    case PARAM_Multiband5_link_Nm2_Nm1:
        r.availability = AvailKind::LinkInner;
        break;
    case LOCK_MB5_BANDS:
        r.availability = AvailKind::Never;
        break;
    default:
        // The second-generation pages follow compressor 1's rules (a page has none).
        if (multibandRuleKnows(id)) {
            r.sharedAvailability = true;
        } else if (inFamily(id, PARAM_Multiband5_feedback_band0, b)) {
            // The plain feedback share gives way to the squared one.
            r.availability = AvailKind::Feedback;
            r.band = static_cast<std::int8_t>(b);
        } else if (ownFamily(id, b) || inFamily(id, ID_Multiband5_OutBar_band0, b)) {
            // The feedback family also belongs to kOwnFamilies, so its own test has to stand
            // before this one. In the other order its elements would get Band and ignore the
            // squared feedback switch.
            r.availability = AvailKind::Band;
            r.band = static_cast<std::int8_t>(b);
        } else if (inFamily(id, PARAM_Multiband5_monitor_band0, b)) {
            r.availability = AvailKind::Monitor;
            r.band = static_cast<std::int8_t>(b);
        } else {
            // Every other element follows the compressor's switch.
            r.availability = AvailKind::On;
        }
        break;
    }
    return r;
}

// Derives both roles from the id on each call; a caller that already holds them can use the inline
// overload and save the two lookups.
bool applyMultiband2Rule(ParSet& set, const Common& instance, Param* p, const Multiband2Walk& w) {
    return applyMultiband2Rule(set, instance, p, multiband1RoleOf(p->id), multiband2RoleOf(p->id),
                               w);
}

// True means that the element has a rule, not that something changed. `role` is needed even for
// compressor 2's own rules, because its elementClass guides the casts to PFloat and PEnum.
bool applyMultiband2OwnRule(ParSet& set, const Common& instance, Param* p,
                            const Multiband1Role& role, const Multiband2Role& own,
                            const Multiband2Walk& w) {
    switch (own.rule) {
    // The inline applyMultiband2Rule takes Shared elements before they get here; this case gives a
    // direct caller the same result.
    case RuleKind::Shared:
        return applyMultiband1Rule(set, instance, p, role, w.analog);
    case RuleKind::Never:
        dependents::setShownAndVisible(p, false);
        return true;
    case RuleKind::Density:
        rules::setDisplayFactor(castAs<PFloat>(p, role.elementClass), w.density);
        return true;
    case RuleKind::Deprecated:
        applyDeprecatedRule(set, p);
        return true;
    case RuleKind::MasterAttack:
        rules::setDisplayFactor(castAs<PFloat>(p, role.elementClass), w.factors.masterAttack);
        return true;
    case RuleKind::MasterRelease:
        rules::setDisplayFactor(castAs<PFloat>(p, role.elementClass), w.factors.masterRelease);
        return true;
    case RuleKind::Popup:
        // A band-count change from a control warns first (once the warning is in the tree).
        if (auto* e = castAs<PEnum>(p, role.elementClass))
            e->popupId =
                set.param(PARAM_WARNING_MB5BANDS) != nullptr ? PARAM_WARNING_MB5BANDS : -1;
        return true;
    case RuleKind::FlatNew:
        // Visibility goes by the bare value of the setting, whereas the FlatNew availability below
        // uses isOn(), which also asks that the setting be available.
        dependents::setVisible(p, value(set, PARAM_Multiband5_wavessquared) == 0.0);
        return true;
    case RuleKind::Gate:
        rules::keepAtLeast(p, set.param(PARAM_Multiband5_gate_threshold_hard));
        return true;
    case RuleKind::GateSpeed:
        dependents::setShownAndVisible(
            p, rules::isInUse(set.param(PARAM_Multiband5_gate_threshold_hard)) ||
                   rules::isInUse(set.param(PARAM_Multiband5_gate)));
        return true;
    case RuleKind::Loosen:
        // The guard limits the field update to a real change: the first pass sets 50 and reports
        // it, later passes find 50 and report nothing.
        if (p->webBoxWidth != 50) {
            p->webBoxWidth = 50;
            dependents::fieldUpdate(p);
        }
        dependents::setVisible(p, rules::isInUse(set.param(PARAM_Multiband5_band_coupling)));
        return true;
    case RuleKind::Unsaved:
        p->setSaved(false);
        return true;
    case RuleKind::MoreThreshold:
        dependents::setVisible(p, w.firstIsType2);
        return true;
    case RuleKind::InUse:
        // With 4 bands in use, band 3 is visible and band 4 is hidden.
        dependents::setVisible(p, own.band < w.bands);
        return true;
    }
    return false;
}

// Has to agree with how applyMultiband2Rule dispatches: a rule other than Shared counts as acting,
// and a Shared one acts only if compressor 1's rule does.
bool multiband2RuleActs(const Multiband1Role& role, const Multiband2Role& own) {
    return own.rule != RuleKind::Shared || multiband1RuleActs(role);
}

bool multiband2Availability(ParSet& set, Param* p, const Multiband2Walk& w, bool& available) {
    return multiband2Availability(set, p, multiband1RoleOf(p->id), multiband2RoleOf(p->id), w,
                                  available);
}

// The return value says whether the element has an availability at all, and `available` carries
// the answer. On false `available` is left untouched, so the caller must check the result before
// using it.
bool multiband2OwnAvailability(ParSet& set, Param* p, const Multiband2Role& own,
                               const Multiband2Walk& w, bool& available) {
    switch (own.availability) {
    case AvailKind::None:
        return false;
    case AvailKind::MainHeader:
        // The switch's own availability of the last pass.
        available = set.param(PARAM_multiband5_on)->available;
        return true;
    case AvailKind::Always:
        available = true;
        return true;
    case AvailKind::Hear:
        available = w.hear;
        return true;
    case AvailKind::Preemphasis:
        available = w.on && floatOn(set.param(PARAM_Multiband5_Preemphasis));
        return true;
    case AvailKind::FlatNew:
        available = w.on && !isOn(set, PARAM_Multiband5_wavessquared);
        return true;
    case AvailKind::Protect:
        available = isOn(set, PARAM_Multiband5_wavessquared);
        return true;
    case AvailKind::SkipFlat: {
        Param* flat = set.param(PARAM_Multiband5_flat_frequency_response_new);
        // Reads the flag last stored on the other element, so the answer depends on whether the
        // pass has already updated that one.
        available = flat != nullptr && flat->available && paramNumberOr(flat, 0.0) > 0.0;
        return true;
    }
    case AvailKind::GateSpeed:
        available = floatOn(set.param(PARAM_Multiband5_gate_threshold_hard)) ||
                    floatOn(set.param(PARAM_Multiband5_gate));
        return true;
    case AvailKind::Coupling:
        available = w.on && value(set, PARAM_Multiband5_band_coupling) > 0.0;
        return true;
    case AvailKind::LinkOuter:
        // The outermost links need two bands. With 3 bands these are available and the inner ones
        // below are not; from 4 bands on, both are.
        available = w.on && w.bands > 1;
        return true;
    case AvailKind::LinkInner:
        available = w.on && w.bands > 3;
        return true;
    case AvailKind::Never:
        available = false;
        return true;
    case AvailKind::Band:
        available = w.on && own.band < w.bands;
        return true;
    case AvailKind::Monitor:
        available = w.on && own.band < w.bands && w.hear;
        return true;
    case AvailKind::Feedback:
        // The plain and squared families are paired by offset: band 2's plain feedback checks
        // PARAM_Multiband5_feedback_pow2_band0 + 2. Both id families must therefore keep the same
        // consecutive band order.
        available = w.on && own.band < w.bands &&
                    !isOn(set, PARAM_Multiband5_feedback_pow2_band0 + own.band);
        return true;
    case AvailKind::On:
        available = w.on;
        return true;
    default:
        // Compressor 1's other kinds are its own elements'.
        break;
    }
    return false;
}

WalkAvailability multiband2WalkAvailabilityOf(const Multiband2Role& own) {
    // The compressor's own rules know no generations.
    return walkAvailabilityOf(own.availability, own.band, false);
}

// The + 1 turns the last element's position into an end bound: with the first at position 100 and
// the last at 180, the call gets 100 and 181.
void copyMultiband2ToParams(ParSet& set, const Common& instance) {
    copyRecordsToParams(set, instance, set.orderOf(kMultiband2FirstId),
                        set.orderOf(kEqualizerMultibandLastId) + 1);
}
