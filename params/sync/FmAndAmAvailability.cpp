// Group 3 of the availability and dependents passes: which settings of the
// FM and AM pages apply in the current state, the notices that name a
// missing precondition, and the deprecated settings hidden at their defaults.

#include "engine/Common.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/options/StartupFlags.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingsPasses.h"

#include <array>
#include <cstdint>

namespace {

// Settings of later groups some rules read; until their pages are built they
// have no element and count as off.
constexpr int kLoudness = 8;     ///< the clipper drive
constexpr int kHardLimit = 10;   ///< the output hard limiter
constexpr int kLoudnessOn = 539; ///< the advanced clipper

// Tests two things at once: the row's available flag and its value. A row that is switched on but
// not available counts as off, so a dependent row falls away together with the switch it hangs on.
bool availableAndOn(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}
// Ignores the value: a setting that is available but switched off still passes. Rules that care
// about both ask availableAndOn or pair this with value().
bool available(ParSet& set, int id) {
    const Param* p = set.param(id);
    return p != nullptr && p->available;
}
// Reads the stored number whether or not the setting is available, with 0.0 as the fallback. on()
// builds on this, so it can answer true for a switch that is currently not offered; some rules
// below depend on that difference.
double value(ParSet& set, int id) {
    return paramNumberOr(set.param(id), 0.0);
}
bool on(ParSet& set, int id) {
    return value(set, id) != 0.0;
}

/// A float is active: available and strictly inside its end texts.
bool active(ParSet& set, int id) {
    // The cast gives null both for a missing element and for one that is not a PFloat, so either
    // case counts as inactive.
    auto* f = dynamic_cast<PFloat*>(set.param(id));
    if (f == nullptr || !f->available)
        return false;
    // An end value excludes itself only when that end carries a text. With a text at a low end of
    // 0, a value of 0 is inactive and 0.1 is active; without the text 0 would pass. The negated
    // comparisons also make a NaN inactive at an end that has a text.
    const double v = paramNumberOr(f, 0.0);
    if (f->lowEndText != nullptr && !(v > f->lowEndValue))
        return false;
    if (f->highEndText != nullptr && !(v < f->highEndValue))
        return false;
    return true;
}

/// Heavy processing below 3 (true while the setting is not available).
bool lightProcessing(ParSet& set) {
    // The limit is strict: an available setting at 2 gives true, at 3 gives false. A setting that
    // is missing or unavailable imposes no limit, so rules that add this term are not blocked by
    // it.
    Param* p = set.param(PARAM_block_heavy_processing);
    return p == nullptr || !p->available || paramNumberOr(p, 0.0) < 3.0;
}

// Used by the notice rows. It sets the listing and the visible flag to the same answer and leaves
// the available flag alone, which the caller sets separately beforehand.
void showAndFollow(Param* p, bool shown) {
    p->setListed(shown);
    p->setVisibleFlag(shown);
}

// Elements that follow one term, in tree order.
constexpr int kBs412OnRows[] = {ID_OPEN_412_AMP,
                                PARAM_bs412_amplification,
                                OUTPUT_BS412_1,
                                ID_OPEN_412_TARGET,
                                PARAM_bs412_target_level,
                                PARAM_bs412_maxdev,
                                OUTPUT_BS412_2,
                                ID_OPEN_412_COMPRESS,
                                PARAM_bs412_power_push,
                                PARAM_bs412_compr_upspeed,
                                PARAM_bs412_compr_downspeed,
                                PARAM_bs412_remove_remaining_peaks_above,
                                ID_OPEN_412_OUTPUT2A,
                                OUTPUT_BS412_2B,
                                ID_OPEN_412_SLOW,
                                ID_OPEN_412_LIMITERS,
                                PARAM_bs412_drop_power,
                                PARAM_bs412_smart_deesser,
                                PARAM_bs412_smart_debasser,
                                PARAM_bs412_smart_debasser_pump,
                                ID_OPEN_412_HEADROOM,
                                PARAM_bs412_headroom,
                                ID_OPEN_412_TEST};
// These need the limiter on and its legacy mode off, so switching to legacy mode takes them away
// while the rows of the list above stay available.
constexpr int kBs412CurrentRows[] = {PARAM_bs412_TEST_rise_faster_if_deep,
                                     PARAM_bs412_TEST_linear_down_speeds,
                                     PARAM_bs412_TEST_combine_multiplier_methods,
                                     PARAM_bs412_TEST_linear_rise_speed,
                                     PARAM_bs412_TEST_forced_drop_on_high_output_levels,
                                     ID_BS412_PEAK,
                                     ID_BS412_PREDICTED,
                                     ID_bs412_interval_level_multiplied_total,
                                     ID_bs412_interval_level_multiplied_total_out,
                                     ID_OPEN_BS412_DROP,
                                     PARAM_bs412_drop_mix_strength,
                                     PARAM_bs412_drop_down_multiplier,
                                     PARAM_bs412_drop_up_multiplier};
// These follow the single-band switch, which itself needs the limiter. Rows of the same page that
// need an extra step or another condition, such as PARAM_Singleband2_upspeed_412, have their own
// case in the switch instead.
constexpr int kSinglebandRows[] = {ID_OPEN_SINGLEBAND2_QUICKADJUST_412,
                                   PARAM_Singleband2_DensityDrive_412,
                                   ID_Singleband_OutBar3_412,
                                   ID_OPEN_SINGLE_SPEEDS3_412,
                                   PARAM_Singleband2_amplification_412,
                                   PARAM_Singleband2_threshold_412,
                                   PARAM_Singleband2_412_extra_dynamics,
                                   PARAM_Singleband2_knee_412,
                                   ID_OPEN_SINGLE_LIMIT3_412,
                                   PARAM_Singleband2_clip_412,
                                   ID_OPEN_SINGLE_LEVELS4_412,
                                   ID_OPEN_SINGLE_SPEEDS4_412,
                                   ID_OPEN_SINGLE_ATTACK3_412,
                                   PARAM_Singleband2_downspeed_412,
                                   ID_OPEN_SINGLE_RELEASE3_412,
                                   PARAM_Singleband3_nonlinearRelease_412,
                                   ID_OPEN_SINGLE_RATIO3_412,
                                   PARAM_Singleband2_ratio_412};
// These follow the first analyser's switch. The matching rows of the second analyser are cases in
// the switch, because they depend on t.analyser2.
constexpr int kAnalyserRows[] = {PARAM_FmAnalyser_Demodulate_on,
                                 PARAM_FmAnalyser_DreemphasisTime,
                                 PARAM_FmAnalyser_Monitor_Quadrature,
                                 PARAM_FmAnalyser_Pilot_offset,
                                 OUTPUT_RF_IN_FM_MPX,
                                 OUTPUT_RF_IN_WAVE_RF,
                                 OUTPUT_RF_IN_WAVE_DEMOD,
                                 OUTPUT_FM_RF_IN,
                                 OUTPUT_RF1_IN_FM_MPX,
                                 OUTPUT_RF1_IN_WAVE_RF,
                                 OUTPUT_RF1_IN_WAVE_DEMOD,
                                 OUTPUT_FM_RF1_IN,
                                 ID_OPEN_FmAnalyser2};

/// The term an element of those lists follows, by id (made once, so the
/// walk looks each element up in one step).
enum class Follows : std::uint8_t { Nothing, Bs412On, Bs412Current, Singleband, Analyser };

// Built on the first call and shared by later ones; the initialisation of a function-local static
// is thread safe. The ids are used as indexes without a range test, so each listed id must lie in
// 0 to kParamIdCount - 1. The interval families also need eight consecutive ids from their base.
const std::array<Follows, kParamIdCount>& followsTable() {
    static const auto table = [] {
        // Value initialisation sets every entry to zero, which is Follows::Nothing, so an id that
        // no list names keeps the default of being available.
        std::array<Follows, kParamIdCount> t{};
        const auto mark = [&t](const auto& ids, Follows f) {
            for (const int id : ids)
                t[static_cast<std::size_t>(id)] = f;
        };
        // A later mark overwrites an earlier one, so an id should stand in one list only. An id
        // with its own case in the switch gains nothing from being listed, because the table is
        // consulted only in the default branch.
        mark(kBs412OnRows, Follows::Bs412On);
        mark(kBs412CurrentRows, Follows::Bs412Current);
        mark(kSinglebandRows, Follows::Singleband);
        mark(kAnalyserRows, Follows::Analyser);
        // The three interval families, eight intervals each.
        for (int i = 0; i < 8; ++i)
            for (const int base : {ID_bs412_interval_level_band0, PARAM_bs412_interval_level_band0,
                                   ID_bs412_interval_level_multiplied_band0})
                t[static_cast<std::size_t>(base + i)] = Follows::Bs412Current;
        return t;
    }();
    return table;
}

/// The terms read once when the group starts or at the row that names them.
struct Terms {
    // Read before the walk starts and not refreshed. They hold the flags and values as they stood
    // at entry, even after the walk has updated the rows they come from.
    bool fmAtEntry, amAtEntry, loudness, hardLimit, stereo, rds;
    // False until the walk reaches the row that sets them. A rule using one of these is therefore
    // meaningful only for rows that come after that row in the tree; moving a row ahead of its
    // source makes the term read as off.
    bool fmOn = false, bs412On = false, bs412Current = false, singleband = false, composite = false,
         mask = false;
    bool mirror = false, asymmetry = false, amOn = false, highRate = false;
    bool analyser = false, analyser2 = false, overdrive = false, limiterActive = false;
    bool input2 = false;
};

} // namespace

// Makes one walk over the group in tree order. Each row gets its available flag from the terms
// gathered so far, and the rows that act as switches update those terms for the rows behind them.
// The order of the rows is thus part of the rules: a switch must have its flag set before its term
// is read, and its term read before its dependents are reached.
void updateAvailabilityFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor) {
    // Relaxed order makes the read of the sample rate atomic but orders no other shared data, so
    // nothing here may use that load to conclude that other fields are up to date.
    constexpr auto r = std::memory_order_relaxed;
    // The empty braces matter for the members without an initialiser of their own: they start as
    // false rather than indeterminate.
    Terms t{};
    // The entry snapshot is needed by rows that stand ahead of the switch they depend on. Compare
    // t.fmOn, which is taken at the switch's own row and reflects the availability given in this
    // run.
    t.fmAtEntry = availableAndOn(set, PARAM_FM_Enabled);
    t.amAtEntry = availableAndOn(set, PARAM_AM_Enabled);
    t.loudness = availableAndOn(set, kLoudnessOn);
    t.hardLimit = availableAndOn(set, kHardLimit);
    t.stereo = availableAndOn(set, PARAM_FM_StereoEncoder);
    t.rds = availableAndOn(set, PARAM_FM_RdsEncoder);
    t.input2 = secondInputInUse(set, instance);
    const bool hasCodec = set.hasCodec;
    // A box size in common for the RF output's height and the overdrive rows' widths: 100 at user
    // levels up to 2, and 50 from level 3 on.
    const int levelTiedBox = set.userLevel <= 2 ? 100 : 50;
    // "Also for FM" counts by its value: it is offered only while asymmetry
    // already applies, so its own availability would lock the rule off.
    const auto asymmetryApplies = [&] {
        // The terms are captured by reference, so the answer changes as the walk proceeds and is
        // useful only once the composite, FM and AM terms have been set. An active composite
        // clipper rules asymmetry out in either mode. With FM on and the clipper off, the "also
        // for FM" value alone decides.
        return !t.composite && (t.amOn || (t.fmOn && on(set, PARAM_AM_Asymmetry_AlsoForFM)));
    };
    // The analysers need a multiplex input rate (176.4 or 192 kHz).
    const auto multiplexInput = [&] { return instance.soundCardSampleRate.load(r) > 120000; };

    // Fetched once outside the lambda, so the per-row work is a plain array lookup.
    const auto& follows = followsTable();
    // Index 2 is group 3. A step that returns Next leaves the advance to walkGroup; one that
    // returns Moved has already advanced the cursor itself.
    walkGroup(set, cursor, 2, [&](Param* p) {
        const int id = p->id;
        // Also protects the table lookup in the default branch, which indexes by id without a
        // further test.
        if (id < 0 || id >= kParamIdCount)
            return RowStep::Next;
        if (p->type == TYPE_SUBLEVEL) {
            // Pages take no availability; a few carry a rule of their own.
            if (id == ID_SUBLEVEL_FM_SCA)
                p->setVisibleFlag(secondInputIsSca(set));
            else if (id == ID_SUBLEVEL_TOP3)
                p->webBoxWidth = 300;
            return RowStep::Next;
        }
        // The starting value for a row with no rule: it ends up available. Cases that only compute
        // a condition set this and break to the common assignment at the end; cases with more to
        // do set the flag themselves and return.
        bool a = true;
        switch (id) {
        case PARAM_SpikeProtection_preemphasize_on_FM:
            // Needs all three parts: FM or AM in use, no stereo or RDS encoding, and a clipper or
            // hard limiter. For AM the value must be exactly 1.0, so another non-zero value does
            // not count here although on() would accept it.
            a = (t.fmAtEntry ||
                 (available(set, PARAM_AM_Enabled) && value(set, PARAM_AM_Enabled) == 1.0)) &&
                !t.stereo && !t.rds && (t.loudness || t.hardLimit);
            break;
        case PARAM_SpikeProtection_preemphasize_emphasis_FM:
            a = availableAndOn(set, PARAM_SpikeProtection_preemphasize_on_FM);
            break;
        case ID_OPEN_FM_MAIN:
        case ID_OPEN_FM_AUDIO:
        case ID_OPEN_FM_EXTRA_AUDIO:
        case ID_OPEN_FM_STEREO:
        case ID_OPEN_FM:
            // The entry value, because t.fmOn is still false for rows that stand ahead of
            // PARAM_FM_Enabled.
            a = t.fmAtEntry;
            break;
        case ID_OPEN_FM_STEREO_CARRIER:
        case ID_OPEN_FM_EXTRA_STEREO:
            a = t.stereo;
            break;
        case ID_OPEN_FM_RDS:
        case ID_OPEN_FM_EXTRA_RDS:
            a = t.rds;
            break;
        case PARAM_FM_Enabled:
            // The FM switch has no precondition. The flag has to be set before the next line,
            // because availableAndOn tests it; in the other order a stale flag could leave t.fmOn
            // false for the whole walk.
            p->setAvailable(true);
            t.fmOn = availableAndOn(set, PARAM_FM_Enabled);
            return RowStep::Next;
        case PARAM_FM_LowpassFilterFrequency_Enabled:
        case ID_OPEN_FMPREEMP:
        case PARAM_FM_PreemphasisEnabled:
        case ID_OPEN_FMSTEREO:
        case PARAM_FM_StereoEncoder:
        case ID_OPEN_FMRDS1:
        case ID_OPEN_FMDRIVE:
        case PARAM_FM_MPX_oversampling:
        case ID_OPEN_FMOUTPUT:
        case PARAM_always_encode_for_high_sample_rate:
            a = t.fmOn;
            break;
        case PARAM_FM_LowpassFilterFrequency:
            // Asks the element itself rather than a stored term, so it sees the flag that the
            // switch's row received earlier in this walk. The other single-switch rules work the
            // same way.
            a = availableAndOn(set, PARAM_FM_LowpassFilterFrequency_Enabled);
            break;
        case PARAM_FM_PreemphasisTime:
            a = t.fmOn && availableAndOn(set, PARAM_FM_PreemphasisEnabled);
            break;
        case PARAM_FM_PreemphasizeOutput:
            // A time of -1.0 excludes this row, as does either encoder. The time must be available
            // too, so turning pre-emphasis off also removes this setting.
            a = available(set, PARAM_FM_PreemphasisTime) &&
                value(set, PARAM_FM_PreemphasisTime) != -1.0 && !t.stereo && !t.rds;
            break;
        case PARAM_FM_NonLinearDeemphasis:
            // Complements the row above: offered when that setting is available but off. When it
            // is not available at all, neither of the two is offered.
            a = available(set, PARAM_FM_PreemphasizeOutput) &&
                !on(set, PARAM_FM_PreemphasizeOutput);
            break;
        case OUTPUT_FM_RF:
            a = (t.stereo || t.rds) && availableAndOn(set, OUTPUT_FM_RF_On);
            p->webBoxHeight = levelTiedBox;
            break;
        case PARAM_FM_PilotVolume:
        case PARAM_FM_StereoEncoder_Polar:
            a = t.stereo;
            break;
        case ID_OPEN_RDS_OVERRIDE_RDS_SETTINGS:
        case PARAM_FM_RdsEncoder:
            // Polar stereo excludes RDS. Only a polar switch that is itself available blocks it,
            // so a leftover "on" value from a time when stereo was encoded does no harm.
            a = t.fmOn && !availableAndOn(set, PARAM_FM_StereoEncoder_Polar);
            break;
        case PARAM_FM_RdsVolume:
            a = t.rds;
            break;
        case PARAM_FM_RdsEncoderQuadrature:
            // The quadrature encoder switch counts only where hasCodec is set; without it the
            // switch is not even read and t.rds decides alone.
            a = t.rds && !(hasCodec && availableAndOn(set, PARAM_QDRL_Encoder_Enabled));
            break;
        case PARAM_FM_overdrive_volume:
            // Kept as a term because the meter row needs the same condition. The composite clipper
            // is asked directly here, since t.composite is not set until a later row.
            t.overdrive = t.hardLimit && (t.stereo || t.rds) &&
                          !availableAndOn(set, PARAM_composite_clipper_on);
            p->setAvailable(t.overdrive);
            p->webBoxWidth = levelTiedBox;
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case ID_OVERDRIVE_bar:
            // The meter needs a drive clearly above unity: at 1.0 or 1.01 it is unavailable, at
            // 1.2 it is available.
            a = t.overdrive && value(set, PARAM_FM_overdrive_volume) > 1.01;
            p->webBoxWidth = levelTiedBox;
            break;
        case OUTPUT_FM_MPX:
            // FM uses this run's term and AM the entry value, because t.amOn is set only at the AM
            // switch's own row and would still read false here.
            a = t.amAtEntry || t.fmOn;
            break;
        case OUTPUT_FM_RDS_BOTH:
            p->setAvailable(t.rds);
            // The RDS element gets its flag first and is then taken off the cursor, so that
            // updateAvailabilityRds starts at the element behind it. That function moves the
            // shared cursor on, hence Moved; returning Next would advance a second time and skip
            // an element.
            cursor.take();
            updateAvailabilityRds(set, instance, cursor, t.rds);
            return RowStep::Moved;
        case ID_OPEN_FMSCA:
            a = t.fmOn;
            break;
        case PARAM_FM_Sca1On:
        case PARAM_FM_Sca2On:
            // Extra carriers need the second input in mode 4.0 exactly. The mode is read by value,
            // so its own availability plays no part.
            a = t.fmOn && !availableAndOn(set, PARAM_process_at_38K) &&
                value(set, PARAM_INPUT2_Mode) == 4.0;
            break;
        case PARAM_FM_Sca1Volume:
        case PARAM_FM_Sca1Frequency:
            a = availableAndOn(set, PARAM_FM_Sca1On);
            break;
        case PARAM_FM_Sca2Volume:
        case PARAM_FM_Sca2Frequency:
            a = availableAndOn(set, PARAM_FM_Sca2On);
            break;
        case PARAM_FM_ScaLowpass:
            // The filter is shared by both carriers, so one of them being on is enough.
            a = availableAndOn(set, PARAM_FM_Sca1On) || availableAndOn(set, PARAM_FM_Sca2On);
            break;
        case ID_SUBLEVEL_FM_BS412_MORE:
            // The limiter's switch as this run leaves it (it comes next).
            a = t.fmOn && on(set, PARAM_bs412_on);
            break;
        case ID_OPEN_412_GEN:
            a = t.fmOn;
            break;
        case PARAM_bs412_on:
            p->setAvailable(t.fmOn);
            // Read after the flag is set, so the term is false whenever FM is off, even if the
            // limiter's stored value is on. The many rows that follow this term need no FM test of
            // their own.
            t.bs412On = availableAndOn(set, PARAM_bs412_on);
            return RowStep::Next;
        case ID_OPEN_412_OUTPUT1:
        case ID_OPEN_412_OUTPUT2:
        case ID_OPEN_TIME_LEVELS_412:
        case ID_OPEN_RF2:
            // Same result as a row without a rule; these stay available while the limiter is off.
            a = true;
            break;
        case PARAM_bs412_amplification_autoadjust:
        case PARAM_bs412_compatibility_no_itu1770_for_bass:
            p->setAvailable(t.bs412On);
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case PARAM_bs412_legacy_mode:
            // The current limiter: on, and not in its legacy mode (which
            // changes nothing further down the walk, so it is read once).
            p->setAvailable(t.bs412On);
            // The legacy switch depends on the limiter, so it must get its flag first. Limiter on
            // with legacy off gives true; limiter on with legacy on, or limiter off, gives false.
            t.bs412Current = t.bs412On && !availableAndOn(set, PARAM_bs412_legacy_mode);
            return RowStep::Next;
        case PARAM_bs412_extra_pw_multiplier:
            a = t.bs412Current;
            break;
        case ID_OPEN_SINGLE_GEN2_412:
            a = t.bs412On;
            break;
        case PARAM_Singleband2_on_412:
            p->setAvailable(t.bs412On);
            t.singleband = availableAndOn(set, PARAM_Singleband2_on_412);
            return RowStep::Next;
        case PARAM_Singleband3_limit_speed_412:
            // Evaluated once here and reused by the right-channel row. The clip setting must be
            // available and away from any end that carries a text; standing on such an end counts
            // as no limiting.
            t.limiterActive = active(set, PARAM_Singleband2_clip_412);
            a = t.limiterActive;
            break;
        case PARAM_Singleband3_limit_speed_right_412:
            a = t.limiterActive;
            break;
        case PARAM_Singleband2_upspeed_412:
            p->setAvailable(t.singleband);
            applyReleaseDisplayFactor(p);
            return RowStep::Next;
        case PARAM_Singleband3_ratio_progressive_412:
            p->setAvailable(t.singleband);
            // The composite term is captured at this row for everything behind it. It reflects the
            // clipper's flag at this moment and is not read again when the walk comes to
            // PARAM_composite_clipper_on, so this row must stay ahead of the rows that use
            // t.composite.
            t.composite = availableAndOn(set, PARAM_composite_clipper_on);
            return RowStep::Next;
        case PARAM_clipper_dovuveruvo:
            // Advanced clipper and stereo are both required; the third part accepts either the
            // composite clipper or the switch that forces the setting without it.
            p->setAvailable(t.loudness && t.stereo &&
                            (t.composite ||
                             availableAndOn(set, PARAM_force_dovuveruvo_even_if_no_composite_bad)));
            t.mask = availableAndOn(set, PARAM_clipper_dovuveruvo);
            return RowStep::Next;
        case ID_SUBLEVEL_LOUDNESS_ZOROZO2_MORE:
        case ID_SUBLEVEL_LOUDNESS_ZOROZO2_MORE_CPU:
        case PARAM_zorozo_sides_level:
            a = t.mask;
            break;
        case PARAM_force_dovuveruvo_even_if_no_composite_bad:
            // Offered only in the one situation where it makes a difference: the setting is on and
            // there is no composite clipper.
            p->setAvailable(t.mask && !t.composite);
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case PARAM_clipper_dovuveruvo_loosen:
        case PARAM_zorozo_move_mask_up:
        case PARAM_zorozo_audioquality:
        case PARAM_zorozo_UseArea:
            a = t.composite && t.mask;
            break;
        case PARAM_dovuveruvo_before902_legacy_mode:
            p->setAvailable(t.mask);
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case PARAM_dovuveruvo_final_strict_filter:
            // Three conditions: the setting is on, its legacy mode is not in effect, and heavy
            // processing is below 3 or not available.
            a = t.mask && !availableAndOn(set, PARAM_dovuveruvo_before902_legacy_mode) &&
                lightProcessing(set);
            break;
        case ID_OPEN_CLIPZOROZO2:
        case ID_OPEN_COMPOSITE:
            a = t.fmOn && t.loudness;
            break;
        case ID_OPEN_CLIPZOROZO2_FM:
            a = availableAndOn(set, PARAM_FM_StereoEncoder);
            break;
        case ID_NEEDS_COMPOSITE_CLIPPER:
            // Available and shown are separate answers for a notice. The flag says whether the
            // subject applies at all, while compositeClipperMissing decides whether the notice is
            // listed and visible.
            p->setAvailable(t.fmOn && t.loudness);
            showAndFollow(p, compositeClipperMissing(set));
            return RowStep::Next;
        case ID_NEEDS_COMPOSITE_CLIPPER_FM:
            p->setAvailable(availableAndOn(set, PARAM_FM_StereoEncoder));
            showAndFollow(p, compositeClipperMissing(set));
            return RowStep::Next;
        case ID_OPEN_ZOROZO_CPU2:
            a = t.loudness;
            break;
        case ID_OPEN_COMPOSITE_FM:
            p->setAvailable(t.stereo);
            // Any one of three sources is enough: an active FM output, the setting that encodes
            // regardless, or a multiplex in use. It must be settled before the composite clipper
            // row and the high sample rate notice, which both read it.
            t.highRate = fmOutputActive(set, instance) ||
                         availableAndOn(set, PARAM_always_encode_for_high_sample_rate) ||
                         instance.multiplexInUse;
            return RowStep::Next;
        case PARAM_composite_clipper_on:
            a = t.stereo && t.highRate && t.loudness;
            break;
        case ID_NEEDS_STEREO_ENCODING:
            p->setAvailable(t.loudness && t.fmOn);
            showAndFollow(p, stereoEncodingMissing(set));
            return RowStep::Next;
        case ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM:
            p->setAvailable(availableAndOn(set, PARAM_FM_StereoEncoder));
            // The clipper's value: without a high rate it is never offered.
            showAndFollow(p, !t.highRate && on(set, PARAM_composite_clipper_on));
            return RowStep::Next;
        case PARAM_Loudness_composite:
            // The drive belongs to another group; as long as it has no element, available() gives
            // false and this row stays off.
            a = t.composite && available(set, kLoudness);
            break;
        case PARAM_new_clip_method_mirror_brax:
            // Three ordered steps: set the flag, apply the deprecated rule, then read the term.
            // The quality rows behind this one split on it: with mirror on the mirror qualities
            // are offered, with mirror off the ordinary composite quality.
            p->setAvailable(t.composite);
            applyDeprecatedRule(set, p);
            t.mirror = availableAndOn(set, PARAM_new_clip_method_mirror_brax);
            return RowStep::Next;
        case PARAM_clipper_quality_composite_brax:
            a = t.mirror;
            break;
        case PARAM_clipper_quality_composite_brax_reps_upsampled:
            a = t.mirror && !t.mask;
            break;
        case PARAM_clipper_quality_composite:
            p->setAvailable(t.composite && !t.mirror);
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case PARAM_composite_clipper_normal_also:
        case PARAM_composite_low_frequencies_traditional_method:
        case PARAM_preclip_oversample_x16:
        case ID_OPEN_MULTIPATH_STEREO:
            a = t.composite;
            break;
        case PARAM_composite_clipper_normal_also_level:
            a = availableAndOn(set, PARAM_composite_clipper_normal_also);
            break;
        case PARAM_composite_high_frequencies_traditional_method:
            // The two traditional methods exclude each other in one direction: the low frequency
            // one, when on, withdraws this one.
            a = t.composite &&
                !availableAndOn(set, PARAM_composite_low_frequencies_traditional_method);
            break;
        case PARAM_composite_ssb_on:
            // Start of a chain of exclusions. The quadrature encoder withdraws single sideband,
            // and single sideband, when on, withdraws the added quadrature. Because dependents ask
            // availableAndOn, the quadrature steps and clip level then disappear too, whatever
            // values they hold.
            a = t.composite && !availableAndOn(set, PARAM_QDRL_Encoder_Enabled);
            break;
        case PARAM_composite_ssb_type:
            a = availableAndOn(set, PARAM_composite_ssb_on);
            break;
        case PARAM_multipath_clipper_on:
            a = t.composite && !t.mask;
            break;
        case PARAM_multipath_clipper:
            a = availableAndOn(set, PARAM_multipath_clipper_on);
            break;
        case ID_OPEN_ALLOWQUADRATURE:
        case PARAM_composite_add_quadrature:
            a = t.composite && !availableAndOn(set, PARAM_composite_ssb_on);
            break;
        case PARAM_composite_add_quadrature_steps:
            a = availableAndOn(set, PARAM_composite_add_quadrature) && lightProcessing(set);
            break;
        case PARAM_composite_add_quadrature_cliplevel:
            a = availableAndOn(set, PARAM_composite_add_quadrature);
            break;
        case ID_OPEN_GENCOM_AM:
            // Ahead of its switch: the switch as its row leaves it in this
            // run (available while FM is off), and on.
            a = !t.fmOn && on(set, PARAM_AM_Enabled);
            break;
        case PARAM_AM_Enabled:
            // AM and FM are never both on: AM applies only while FM is off.
            p->setAvailable(!t.fmOn);
            // With FM on, the line above makes the switch unavailable, so this is false even if
            // the stored AM value is on. At most one of t.fmOn and t.amOn can be true.
            t.amOn = availableAndOn(set, PARAM_AM_Enabled);
            return RowStep::Next;
        case PARAM_AM_LowpassFilterFrequency_Enabled:
        case ID_OPEN_GENCOM_AM3:
        case PARAM_AM_Preemphasis:
        case ID_OPEN_GENCOM_AM4:
        case PARAM_AM_Downmix:
            a = t.amOn;
            break;
        case PARAM_AM_LowpassFilterFrequency:
            a = availableAndOn(set, PARAM_AM_LowpassFilterFrequency_Enabled);
            break;
        case PARAM_AM_Preemphasize_output:
            // Availability and visibility differ on purpose of the two reads: the first needs
            // pre-emphasis to be available and on, the second looks at its value alone. With
            // pre-emphasis switched on but AM not in use, the row stays visible yet unavailable.
            p->setAvailable(availableAndOn(set, PARAM_AM_Preemphasis));
            p->setVisibleFlag(on(set, PARAM_AM_Preemphasis));
            return RowStep::Next;
        case PARAM_AM_Stereo:
            a = t.amOn && !availableAndOn(set, PARAM_AM_Downmix);
            break;
        case ID_OPEN_GENCOM_AM2:
            a = asymmetryApplies();
            break;
        case PARAM_AM_AsymmetryEnabled:
            // The flag uses the "also for FM" value, and the term read next is what makes that
            // option available further down. In FM the option therefore stays reachable once it is
            // on together with asymmetry.
            p->setAvailable(asymmetryApplies());
            t.asymmetry = availableAndOn(set, PARAM_AM_AsymmetryEnabled);
            return RowStep::Next;
        case PARAM_AM_AsymmetryDirection:
        case PARAM_AM_AsymmetryStrength:
            a = t.asymmetry;
            break;
        case PARAM_AM_AsymmetryHeadroom:
            p->setAvailable(t.asymmetry);
            applyDeprecatedRule(set, p);
            return RowStep::Next;
        case PARAM_AM_Asymmetry_AlsoForFM:
            a = t.fmOn && t.asymmetry;
            break;
        case ID_OPEN_FmAnalyser:
            // The limit of 120000 lies between the common rates: 96000 fails, 176400 and 192000
            // pass.
            a = multiplexInput();
            break;
        case PARAM_FmAnalyser_On:
            p->setAvailable(multiplexInput());
            t.analyser = availableAndOn(set, PARAM_FmAnalyser_On);
            return RowStep::Next;
        case PARAM_FmAnalyser_SelectInput:
            // A choice of input makes sense only with a second input in use, which was determined
            // once before the walk.
            a = t.analyser && t.input2;
            break;
        case PARAM_FmAnalyser2_On:
            // The second analyser depends on the first: switching the first off clears t.analyser2
            // as well, and with it the rows of the second and the choice of which one to listen
            // to.
            p->setAvailable(t.analyser && multiplexInput());
            t.analyser2 = availableAndOn(set, PARAM_FmAnalyser2_On);
            return RowStep::Next;
        case PARAM_FmAnalyser2_SelectInput:
            a = t.analyser2 && t.input2;
            break;
        case PARAM_FmAnalyser2_Pilot_offset:
        case OUTPUT_RF2_IN_FM_MPX:
        case OUTPUT_RF2_IN_WAVE_RF:
        case OUTPUT_RF2_IN_WAVE_DEMOD:
        case OUTPUT_FM_RF2_IN:
            a = t.analyser2;
            break;
        case ID_OPEN_FmAnalyser_ListenTo:
        case PARAM_FmAnalyser_ListenTo:
            a = t.analyser && t.analyser2;
            break;
        default:
            // Reached by ids without a case of their own. The lookup maps the id to a term and the
            // term's value at this point in the walk is used, so listed rows obey the same
            // ordering as the explicit cases.
            switch (follows[static_cast<std::size_t>(id)]) {
            case Follows::Bs412On:
                a = t.bs412On;
                break;
            case Follows::Bs412Current:
                a = t.bs412Current;
                break;
            case Follows::Singleband:
                a = t.singleband;
                break;
            case Follows::Analyser:
                a = t.analyser;
                break;
            case Follows::Nothing:
                break;
            }
            break;
        }
        // The common end for the cases that broke out of the switch. Those that returned earlier
        // have set the flag already.
        p->setAvailable(a);
        return RowStep::Next;
    });
}

// Walks the same group again for the rules that depend on the settled flags and values. It gathers
// no terms of its own; each row goes through the shared page rule, except the RDS element, which
// is handed over with the rows behind it.
void updateDependentsFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor) {
    walkGroup(set, cursor, 2, [&](Param* p) {
        if (p->id == OUTPUT_FM_RDS_BOTH) {
            // As in the availability walk, the element is taken first and the RDS function then
            // moves the cursor through its own rows. The last argument is true only for a
            // pre-emphasis time of exactly 1.0; a missing time falls back to 0.0 and gives false.
            cursor.take();
            updateDependentsRds(set, instance, cursor,
                                paramNumberOr(set.param(PARAM_FM_PreemphasisTime), 0.0) == 1.0);
            return RowStep::Moved;
        }
        // The overdrive meter is never at a default: while deprecated
        // settings are hidden it shows only while it is available.
        if (p->id == ID_OVERDRIVE_bar)
            applyDeprecatedRule(set, p);
        // Comes after the deprecated rule for the overdrive meter, so the page rule has the last
        // word on that row.
        applyFmAndAmPageRule(set, &instance, p);
        return RowStep::Next;
    });
}
