// Multiband compressor 1 in the synchronisation passes (group 7, after the
// bass equaliser): where each saved value lives in the main multiband
// block's record, and the rules every pass applies to the compressor's
// elements. One role table by id says what an element's shown state follows
// (the compressor type, the band setting, a switch), what it shows through
// (the display factors of one function) and which availability rule it has,
// so the passes never disagree on a flag.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/Multiband1Roles.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace {

// Bounds the band loops, the range checks and the per-band masks. Each mask is a 16-bit word with
// bit 0 kept for elements of no band, so at most 15 bands fit before the shifts by b + 1 lose a
// bit.
constexpr int kBands = kMultiband1Bands;

// ---- Roles ---------------------------------------------------------------------------------

using mb1::Avail;
using mb1::Extra;
using mb1::Offer;
using Role = Multiband1Role;

// One source row of the role table; roleTable turns it into a Role for its id, or into one per
// band when the row stands in kFamilies. The order of the fields matters, because the tables fill
// them by position.
struct Entry {
    int id;
    Offer offer;
    Extra extra;
    Avail avail;
    // Has an effect on the shown state only with Offer::Deferred, where shownCodeOf turns it into
    // a flag index. Rows that need `ref` but no deferred state must still spell out InUse here to
    // reach the next field.
    Multiband1Deferred deferred = Multiband1Deferred::InUse;
    // Names the family by its band 0 id, for every band of the row. The RefOn and RefSwitch rules
    // add the element's own band: band 3's fast attack ratio reads band 3's fast attack switch, in
    // whichever compressor is walked.
    std::int32_t ref = -1;
};

constexpr Offer kNo = Offer::None;
constexpr Extra kPlain = Extra::None;

// Elements with a rule of their own; every other element of the compressor's
// pages is available while the compressor is on (the pages have no rule).
constexpr Entry kSingles[] = {
    {ID_SUBLEVEL_MULTIBAND3, kNo, kPlain, Avail::None},
    {ID_MULTIBAND3_MAIN, kNo, kPlain, Avail::MainHeader},
    {PARAM_multiband3_on, kNo, kPlain, Avail::Always},
    {PARAM_multiband3_Hear, kNo, kPlain, Avail::Hear},
    {PARAM_Multiband34_Type12, kNo, Extra::Deprecated, Avail::On},
    {PARAM_Multiband3_DensityDrive, kNo, Extra::Density, Avail::On},
    {ID_OPEN_Multiband4_SPEEDUP, Offer::Type2, kPlain, Avail::On},
    {PARAM_Multiband4_allow_SPEEDUP, Offer::Type2, Extra::Deprecated, Avail::On},
    {PARAM_Multiband4_symmetric_release_threshold_autopow2, Offer::Type2, Extra::Deprecated,
     Avail::On},
    {PARAM_Multiband3_voice_link_1_0, kNo, kPlain, Avail::Voice},
    {PARAM_Multiband3_AttackMultiplier, kNo, Extra::MasterAttack, Avail::On},
    {PARAM_Multiband3_ReleaseMultiplier, kNo, Extra::MasterRelease, Avail::On},
    {PARAM_Multiband3_ReleaseHoldMultiplier, Offer::Type1, Extra::MasterRelease, Avail::On},
    {PARAM_MULTIBAND3_compensate_for_band_distance, kNo, Extra::Deprecated, Avail::On},
    {PARAM_Multiband3_Preemphasis_upto, kNo, kPlain, Avail::Preemphasis},
    {PARAM_Multiband3_Bands, kNo, Extra::Popup, Avail::On},
    {PARAM_Multiband3_flat_frequency_response, Offer::Never, Extra::Unsaved, Avail::On},
    {PARAM_Multiband3_flat_frequency_response_new, Offer::FlatNew, kPlain, Avail::FlatNew},
    {PARAM_Multiband3_protect_weird_shapes, kNo, kPlain, Avail::Protect},
    {PARAM_Multiband4__compatibility_skip_flat_frequency, Offer::Type2, Extra::Deprecated,
     Avail::SkipFlat},
    {ID_OPEN_MULTIBAND4_WIDEBAND_GATE, Offer::Type2, kPlain, Avail::On},
    {PARAM_Multiband4_gate_threshold_hard, Offer::Type2, kPlain, Avail::On},
    {PARAM_Multiband4_gate, Offer::Type2, Extra::Gate, Avail::On},
    {PARAM_Multiband4_gate_speed, Offer::GateSpeed, kPlain, Avail::GateSpeed},
    {PARAM_Multiband3_band_coupling_only_pull_down, Offer::Coupling, kPlain, Avail::Coupling},
    {PARAM_Multiband3_loosen_lowest, Offer::Coupling, Extra::Width50, Avail::Coupling},
    {PARAM_Multiband3_loosen_highest, Offer::Coupling, Extra::Width50, Avail::Coupling},
    {PARAM_Multiband3_link_1_0, kNo, kPlain, Avail::LinkOuter},
    {PARAM_Multiband3_link_Nm1_N, kNo, kPlain, Avail::LinkOuter},
    {PARAM_Multiband3_link_2_1, kNo, kPlain, Avail::LinkInner},
    {PARAM_Multiband3_link_Nm2_Nm1, kNo, kPlain, Avail::LinkInner},
    {LOCK_MB3_BANDS, kNo, Extra::Unsaved, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_OVERVIEW, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_OVERVIEW, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND3_SPEEDS, Offer::Type1, kPlain, Avail::None},
    {ID_MULTIBAND3_MAIN_BANDS, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND3_LEVELS, Offer::Type1, kPlain, Avail::None},
    {ID_MULTIBAND3_MAIN_LEVELS, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND3_BEHAVIOR, Offer::Type1, kPlain, Avail::None},
    {ID_MULTIBAND3_BEHAVIOR, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND3_BURST, Offer::Type1, kPlain, Avail::None},
    {ID_OPEN_MULTIBAND3_NONSTANDARDATTACK, kNo, Extra::None, Avail::On},
    {ID_OPEN_MULTIBAND3_MORE_BURST, Offer::VisibleType1, kPlain, Avail::On},
    {ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL, Offer::MoreHeader, kPlain, Avail::On},
    {ID_OPEN_MULTIBAND4_MORE_RELEASE_SPEEDUP, Offer::MoreHeader, kPlain, Avail::On},
    {ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK, Offer::MoreHeader, kPlain, Avail::On},
    // The second-generation pages and headers.
    {ID_SUBLEVEL_MULTIBAND4_ATTACK, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_ATTACK, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_RELEASE, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_RELEASE, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_DYNAMIC, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_DYNAMIC, Offer::VisibleType2, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_GATE, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_GATE, kNo, Extra::None, Avail::On},
    {ID_MULTIBAND4_MOVE_TO_TARGET, Offer::VisibleType2, kPlain, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_LEVELS, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_LEVELS, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_LIMIT, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_LIMIT, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_SOUND, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_SOUND, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_BEHAVIOR, Offer::Type2, kPlain, Avail::None},
    {ID_SUBLEVEL_MULTIBAND4_RATIO, Offer::Type2, kPlain, Avail::On},
    {ID_MULTIBAND4_BEHAVIOR, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_SDR, Offer::Type2, kPlain, Avail::None},
    {ID_MULTIBAND4_SDR, kNo, Extra::None, Avail::On},
    {ID_SUBLEVEL_MULTIBAND4_SDR_MORE, Offer::VisibleType2, kPlain, Avail::On},
};

// Band families (band 0's id; nine members each).
constexpr Entry kFamilies[] = {
    {ID_Multiband3_OutBar_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_monitor_band0, Offer::InUse, kPlain, Avail::Monitor},
    {PARAM_Multiband3_ratio_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_ratio_progressive_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_ratio_progressive_UPDATED_band0, Offer::VisibleNever, kPlain, Avail::Always},
    {PARAM_Multiband3_ratio_band0_max, Offer::InUse, kPlain, Avail::MaxRatio},
    {PARAM_Multiband3_ratio_band0_max_at, Offer::InUse, kPlain, Avail::MaxAt},
    {PARAM_Multiband3_downspeed_band0, Offer::InUse, Extra::Attack, Avail::Band},
    {PARAM_Multiband3_upspeed_band0, Offer::InUse, Extra::Release, Avail::Band},
    {PARAM_Multiband3_brake_band0, Offer::FirstGeneration, Extra::Hold, Avail::Band},
    // The pages from the levels on have no availability rules yet.
    {PARAM_Multiband3_threshold_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_knee_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_gate_band0, Offer::InUse, kPlain, Avail::Band},
    {PARAM_Multiband3_clip_band0, Offer::InUse, kPlain, Avail::Clip},
    {PARAM_Multiband3_limit_before_compress_band0, Offer::InUse, kPlain, Avail::RefOn,
     Multiband1Deferred::InUse, PARAM_Multiband3_clip_band0},
    {PARAM_Multiband3_clip_release_band0, Offer::FirstGeneration, kPlain, Avail::Band},
    {PARAM_Multiband3_amplification_out_band0, Offer::InUse, Extra::BandMix, Avail::Band},
    {PARAM_Multiband3_attack_gamma_band0, Offer::FirstGeneration, kPlain, Avail::Band1},
    {PARAM_Multiband3_release_gamma_band0, Offer::FirstGeneration, kPlain, Avail::Band1},
    {PARAM_Multiband3_up_travel_factor_band0, Offer::FirstGeneration, kPlain, Avail::Band1},
    {PARAM_Multiband3_continuous_release_band0, Offer::FirstGeneration, kPlain, Avail::Band1},
    {PARAM_Multiband3_attack_compatibility_mode_band0, kNo, Extra::Untranslated, Avail::Band1},
    {PARAM_Multiband3_fast_attack_on_band0, Offer::FirstGeneration, kPlain, Avail::Band1},
    {PARAM_Multiband3_fast_attack_ratio_band0, Offer::FirstGeneration, kPlain, Avail::RefSwitch,
     Multiband1Deferred::InUse, PARAM_Multiband3_fast_attack_on_band0},
    {PARAM_Multiband3_fast_attack_faster_band0, Offer::FirstGeneration, kPlain, Avail::RefSwitch,
     Multiband1Deferred::InUse, PARAM_Multiband3_fast_attack_on_band0},
    {PARAM_Multiband3_fast_release_faster_band0, Offer::FirstGeneration, kPlain, Avail::RefSwitch,
     Multiband1Deferred::InUse, PARAM_Multiband3_fast_attack_on_band0},
    {PARAM_Multiband3_fast_enable_minimum_drop_band0, Offer::FirstGeneration, kPlain,
     Avail::RefSwitch, Multiband1Deferred::InUse, PARAM_Multiband3_fast_attack_on_band0},
    // The second-generation band rows (availability: the compressor on and the band in use).
    {PARAM_Multiband4_attackSpeedThreshold_band0, Offer::SecondGeneration, Extra::AttackSpeed,
     Avail::Band2},
    {PARAM_Multiband4_peak_mode_attack_speedup_band0, Offer::SecondGeneration, kPlain,
     Avail::AttackSpeedup},
    {PARAM_Multiband4_attackResistance_AutoFix_band0, Offer::Deferred, kPlain, Avail::Band2,
     Multiband1Deferred::AttackAutoFix},
    {PARAM_Multiband4_attackResistance_band0, Offer::SecondGeneration, Extra::AttackShape,
     Avail::Band2},
    {PARAM_Multiband4_attackSpeedLetThrough_band0, Offer::Deferred, kPlain, Avail::RefOn,
     Multiband1Deferred::AttackLimited, PARAM_Multiband4_attackSpeedThreshold_band0},
    {PARAM_Multiband4_attack_oil_temperature_rise_speed_band0, Offer::Deferred, kPlain,
     Avail::RefOn, Multiband1Deferred::AttackLimited, PARAM_Multiband4_attackSpeedThreshold_band0},
    {PARAM_Multiband4_releaseSpeedThreshold_band0, Offer::SecondGeneration, Extra::ReleaseSpeed,
     Avail::Band2},
    {PARAM_Multiband4_release_hold_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0, Offer::SecondGeneration, kPlain,
     Avail::Band2},
    {PARAM_Multiband4_releaseResistance_AutoFix_band0, Offer::Deferred, kPlain, Avail::Band2,
     Multiband1Deferred::ReleaseAutoFix},
    {PARAM_Multiband4_releaseResistance_band0, Offer::SecondGeneration, Extra::ReleaseShape,
     Avail::Band2},
    {PARAM_Multiband4_releaseSpeedLetThrough_band0, Offer::Deferred, kPlain, Avail::RefOn,
     Multiband1Deferred::ReleaseLimited, PARAM_Multiband4_releaseSpeedThreshold_band0},
    {PARAM_Multiband4_release_oil_temperature_rise_speed_band0, Offer::Deferred, kPlain,
     Avail::RefOn, Multiband1Deferred::ReleaseLimited,
     PARAM_Multiband4_releaseSpeedThreshold_band0},
    {PARAM_Multiband4_nonlinearRelease_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0, Offer::SecondGeneration,
     kPlain, Avail::Band2},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_fast_band0, Offer::Deferred, kPlain,
     Avail::RefOn, Multiband1Deferred::Dynamics,
     PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_slow_band0, Offer::Deferred, kPlain,
     Avail::RefOn, Multiband1Deferred::Dynamics,
     PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0, Offer::Deferred,
     Extra::LinkedSpeeds, Avail::RefOn, Multiband1Deferred::Dynamics,
     PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0, Offer::Deferred,
     kPlain, Avail::RefOn, Multiband1Deferred::Dynamics,
     PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0},
    {PARAM_Multiband4_gate_threshold_hard_band0, Offer::SecondGeneration, Extra::FreezeOrder,
     Avail::Band2},
    {PARAM_Multiband4_max_gate_speed_band0, Offer::Deferred, kPlain, Avail::AutoGateSpeed,
     Multiband1Deferred::Gate},
    {PARAM_Multiband4_gate_speed_band0, Offer::Deferred, kPlain, Avail::BandGateSpeed,
     Multiband1Deferred::Gate},
    {PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band0, Offer::SecondGeneration,
     kPlain, Avail::Band2},
    {PARAM_Multiband4_gate_target_max_speed_db_per_second_band0, Offer::SecondGeneration, kPlain,
     Avail::Band2},
    {PARAM_Multiband4_gate_target_level_band0, Offer::SecondGeneration, kPlain,
     Avail::MoveToTarget},
    {PARAM_Multiband4_gate_move_to_target_hold_speed_seconds_band0, Offer::SecondGeneration, kPlain,
     Avail::MoveToTarget},
    {PARAM_Multiband4_DensityDrive_band0, Offer::SecondGeneration, Extra::BandDensity, Avail::Band},
    {PARAM_Multiband3_threshold_stop_band0, Offer::SecondGeneration, kPlain, Avail::Band},
    {PARAM_Multiband4_limit_speed_band0, Offer::SecondGeneration, kPlain, Avail::RefOn,
     Multiband1Deferred::InUse, PARAM_Multiband3_clip_band0},
    {PARAM_Multiband4_legacy_limiter_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_clip_instead_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_clip_soft_band0, Offer::SecondGeneration, kPlain, Avail::RefOn,
     Multiband1Deferred::InUse, PARAM_Multiband4_clip_instead_band0},
    {PARAM_Multiband4_feedback_pow2_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband3_rms_size_band0, Offer::SecondGeneration, kPlain, Avail::DetectRms},
    {PARAM_Multiband4_peak_mode_band0, Offer::Deferred, kPlain, Avail::DetectPeak,
     Multiband1Deferred::Peak},
    {PARAM_Multiband4_itu1770_bass_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_lookahead_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband3_max_release_speedup_band0, Offer::SecondGeneration, kPlain,
     Avail::DetectSymmetry},
    {PARAM_Multiband4_covfefe_band0, Offer::Deferred, kPlain, Avail::DetectWindow,
     Multiband1Deferred::Window},
    {PARAM_Multiband4_rms_allow_fast_s_db_band0, Offer::Deferred, kPlain, Avail::DetectWindow,
     Multiband1Deferred::Window},
    {PARAM_Multiband4_window_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_channel_linking_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_keep_sum_of_channels_constant_band0, Offer::SecondGeneration, kPlain,
     Avail::KeepSum},
    {PARAM_Multiband4_lowpass_filter_start_band0, Offer::SecondGeneration, kPlain, Avail::Band2},
    {PARAM_Multiband4_sudden_drop_protection_band0, Offer::Deferred, kPlain, Avail::SuddenDrop,
     Multiband1Deferred::SuddenDrop},
    {PARAM_Multiband4_sdp_threshold_band0, Offer::Deferred, kPlain, Avail::RefSwitch,
     Multiband1Deferred::SuddenDrop, PARAM_Multiband4_sudden_drop_protection_band0},
    {PARAM_Multiband4_sdp_threshold_end_band0, Offer::Deferred, kPlain, Avail::RefSwitch,
     Multiband1Deferred::SuddenDrop, PARAM_Multiband4_sudden_drop_protection_band0},
    {PARAM_Multiband4_sdp_speedup_band0, Offer::Deferred, Extra::SuddenDrop, Avail::RefSwitch,
     Multiband1Deferred::SuddenDrop, PARAM_Multiband4_sudden_drop_protection_band0},
    {ID_Multiband4_OUT_SDP_band0, Offer::Deferred, kPlain, Avail::RefSwitch,
     Multiband1Deferred::SuddenDrop, PARAM_Multiband4_sudden_drop_protection_band0},
};

/// Compressor 1's elements whose rules compressor 2's counterparts share:
/// every band family, and the singles from the second-generation pages on
/// (the main page and overview of compressor 2 have rules of their own).
bool sharedWithCompressor2(const Entry& e, bool family) {
    // A family row is shared whole; whether a counterpart exists is decided later by
    // multiband2CounterpartOf.
    if (family)
        return true;
    // The order of kSingles carries meaning: rows from this id on are shared with compressor 2,
    // rows above it are not. Moving a row across this entry, or moving the entry itself, changes
    // which roles compressor 2 receives.
    const Entry* first = std::find_if(std::begin(kSingles), std::end(kSingles), [](const Entry& s) {
        return s.id == ID_SUBLEVEL_MULTIBAND4_ATTACK;
    });
    // Compares addresses, so `e` must be an element of kSingles itself; a copy would have an
    // unrelated address. That is why roleTable loops by reference. The MoreHeader rows stand above
    // the marker and are let through by their offer instead.
    return &e >= first || e.offer == Offer::MoreHeader;
}

/// Every id's role, built on first use.
const std::array<Role, kParamIdCount>& roleTable() {
    // Initialised once, on the first call, and the language makes that safe when several threads
    // arrive together. After that the table is only read, so references into it stay valid while
    // the program runs.
    static const auto table = [] {
        // The array lives on the heap, so building it needs no large stack frame. Its elements
        // start as default roles, so an id that no row names keeps `member` false and counts as
        // unknown to the rules.
        auto roles = std::make_unique<std::array<Role, kParamIdCount>>();
        // Writes one row to one id. If two rows reach the same id, the later one replaces the
        // earlier one completely; nothing is merged.
        const auto put = [&](int at, int b, const Entry& e) {
            // Drops ids outside the table. The loop over kSingles relies on this: it passes on
            // what multiband2CounterpartOf returns without testing it, and a negative answer means
            // there is no counterpart.
            if (at < 0 || at >= kParamIdCount)
                return;
            Role& role = (*roles)[static_cast<std::size_t>(at)];
            role = Role{};
            role.band = static_cast<std::int8_t>(b);
            role.offer = e.offer;
            role.extra = e.extra;
            role.avail = e.avail;
            role.member = true;
            role.deferred = e.deferred;
            role.ref = e.ref;
            // Worked out here once so that a walk needs no switch per element. A row with
            // Offer::InUse becomes {true, false, InUse, On}: decided by the walk's tables, visible
            // only, in the bands in use. `elementClass` is not set here and stays Unknown.
            role.shownCode = mb1::shownCodeOf(e.offer, e.deferred);
        };
        for (const Entry& e : kSingles) {
            // Band -1 marks an element of no band; the masks give it bit 0, and the per-band
            // helpers answer it with their neutral value.
            put(e.id, -1, e);
            if (sharedWithCompressor2(e, false))
                put(multiband2CounterpartOf(e.id), -1, e);
        }
        for (const Entry& e : kFamilies) {
            // The counterpart is asked for band 0 only and the other bands are reached by adding
            // b, so the ids of a family must be consecutive in both compressors.
            const int second = multiband2CounterpartOf(e.id);
            for (int b = 0; b < kBands; ++b) {
                put(e.id + b, b, e);
                // The test must look at band 0's id and not at the sum. With `second` at -1, band
                // 1 would give id 0 and band 8 id 7, both valid table positions, and roles of
                // unrelated elements would be overwritten.
                if (second >= 0)
                    put(second + b, b, e);
            }
        }
        return roles;
    }();
    return *table;
}

/// Asked at every element of the compressor's pages, so kept inline.
inline const Role& roleOf(int id) {
    // Static, so that the reference handed out for an unknown id outlives the call, just as one
    // into the table does.
    static constexpr Role none;
    return id >= 0 && id < kParamIdCount ? roleTable()[static_cast<std::size_t>(id)] : none;
}

double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
// A switch that is on but not available counts as off, so the answer also depends on the
// availability the switch holds at the time of the call.
bool isOn(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }

/// The speech detector's switch, looked up once (a tree without it reads off).
int voiceDetectionId() {
    // The lookup by name runs on the first call only and its result is kept for good, so the
    // parameter definitions must be in place before any rule asks for the speech detector.
    static const int id = paramIdFromIdentifier("PARAM_VoiceDetection_On");
    return id;
}

/// Element `p` with `role` as a float slider (null when it is none).
PFloat* asFloat(Param* p, const Role& role) { return castAs<PFloat>(p, role.elementClass); }

/// A float that is available and holds a value inside its named ends.
bool floatOn(Param* p) { return p != nullptr && p->available && rules::isInUse(p); }

/// Band b's detection type, unsigned (0 while the tree has none).
unsigned detectionType(ParSet& set, const MultibandIds& ids, int b) {
    const int id = multibandDetectionTypeId(ids, b);
    // The step through a signed integer keeps a negative value defined, since converting a
    // negative double straight to unsigned is not. A value of -1 becomes the largest unsigned
    // number, which is in none of the listed detection types.
    return id >= 0 ? static_cast<unsigned>(static_cast<long long>(value(set, id))) : 0u;
}

/// Band b's channel separation, which a later page of compressor 1 defines
/// (-1 while none).
int channelSeparationId(const MultibandIds& ids, int b) {
    // Compressor 2's family is known by its constant; compressor 1's is found by name below, once,
    // and kept.
    if (ids.second)
        return PARAM_Multiband5_channel_separation_band0 + b;
    static const int base = paramIdFromIdentifier("PARAM_Multiband3_channel_separation_band0");
    // The test keeps "none" at -1. Adding the band to a base of -1 would give 0 for band 1, the id
    // of some other element.
    return base >= 0 ? base + b : -1;
}

/// Band b's element of compressor 1's family `base` in the walked compressor.
Param* bandParam(ParSet& set, const MultibandIds& ids, int base, int b) {
    // Callers name compressor 1's family whichever compressor is being walked; `ids` translates
    // it. That lets one set of rules serve both, so passing a compressor 2 id as `base` would
    // break the scheme.
    return set.param(ids.band(base, b));
}
double bandValue(ParSet& set, const MultibandIds& ids, int base, int b) {
    return paramNumberOr(bandParam(set, ids, base, b), 0.0);
}

/// Band b's release gate is in use: its freeze or slowdown level above
/// "off" (values only; compressor 1's slowdown is the first generation's).
bool gateInUse(ParSet& set, const MultibandIds& ids, int b) {
    // Either level is enough. Availability is left out on purpose of the rule: an unavailable
    // level with a value above "off" still counts, unlike in floatOn.
    return rules::isInUse(bandParam(set, ids, PARAM_Multiband4_gate_threshold_hard_band0, b)) ||
           rules::isInUse(bandParam(set, ids, PARAM_Multiband3_gate_band0, b));
}

/// The walked compressor's block in the main chain: the main multiband for
/// compressor 1, the late one for compressor 2 (null without one).
const Multiband3* blockOf(const Common& instance, const MultibandIds& ids) {
    // The result is a borrowed pointer; the chain keeps ownership. The helpers below fetch it anew
    // on each call and do not store it.
    const ProcessingChain* chain = instance.mainChain;
    if (chain == nullptr)
        return nullptr;
    return ids.second ? chain->lateMultiband3.get() : chain->multiband3.get();
}

/// Band b's second-generation compressor of the block (null without one).
const Compressor2* bandCompressor(const Common& instance, const MultibandIds& ids, int b) {
    const Multiband3* block = blockOf(instance, ids);
    // A role of no band carries -1, so the range test comes before the array is indexed.
    if (block == nullptr || b < 0 || b >= kBands)
        return nullptr;
    // The entry itself may be null, so a caller has to test the result even when the block exists.
    return block->bands[b];
}

/// The shape compensation band b's compressor computes (1 until it runs).
float shapeCompensation(const Common& instance, const MultibandIds& ids, int b, bool attack) {
    const Compressor2* c = bandCompressor(instance, ids, b);
    // 1 is the neutral factor: a slider shown through it reads its plain value until there is a
    // compressor to report a compensation.
    if (c == nullptr)
        return 1.0f;
    return attack ? c->display.attackShapeCompensation.get()
                  : c->display.releaseShapeCompensation.get();
}

/// The density display factor of band b (1 until the block computes one).
float densityFactor(const Common& instance, const MultibandIds& ids, int b) {
    const Multiband3* block = blockOf(instance, ids);
    if (block == nullptr || b < 0 || b >= kBands)
        return 1.0f;
    return block->display.bandDensityFactor[b].get();
}

// The factor a band's output level is shown through: the block's display reference for that band,
// or the neutral 1 when there is no block or the band is out of range, as with a role of band -1.
float bandMixFactor(const Common& instance, const MultibandIds& ids, int b) {
    const Multiband3* block = blockOf(instance, ids);
    if (block == nullptr || b < 0 || b >= kBands)
        return 1.0f;
    return block->display.bandDisplayReference[b].get();
}

} // namespace

// Builds the two tables a ShownCode points into: one band mask per condition and one truth value
// per flag. An element's state then comes from its band's bit in the mask of its condition
// together with its flag. Runs once per walk, after the rule and the analog flags are known.
Multiband1Shown multiband1ShownOf(const Multiband1Rule& rule, const Multiband1AnalogFlags& analog,
                                  bool forced) {
    using mb1::BandCondition;
    using mb1::ShownFlag;
    Multiband1Shown s;
    // Returns a reference, so the |= below edits the mask in place. Bits are only ever added,
    // which requires the masks to start at zero.
    const auto at = [&](BandCondition c) -> std::uint16_t& { return s.bands[static_cast<int>(c)]; };
    // Starts at -1 so that elements of no band get a bit too; they are answered through the same
    // lookup as band elements.
    for (int b = -1; b < kBands; ++b) {
        // Band -1 takes bit 0 (value 1), band 0 bit 1 (value 2) and band 8 bit 9 (value 512).
        // Whoever reads the masks has to shift by b + 1 as well.
        const auto bit = static_cast<std::uint16_t>(1u << (b + 1));
        at(BandCondition::Any) |= bit;
        if (rule.inUse(b))
            at(BandCondition::InUse) |= bit;
        if (rule.firstGeneration(b))
            at(BandCondition::FirstGeneration) |= bit;
        if (rule.secondGeneration(b))
            at(BandCondition::SecondGeneration) |= bit;
    }
    // Off serves the offers that are never shown, whatever the band. On serves those that the band
    // condition alone decides.
    s.flags[static_cast<int>(ShownFlag::Off)] = false;
    s.flags[static_cast<int>(ShownFlag::On)] = true;
    s.flags[static_cast<int>(ShownFlag::Type2)] = rule.type2();
    // Type1 is the plain opposite of Type2, so any compressor type other than the second
    // generation shows the Type1 elements; the two flags can never both hold.
    s.flags[static_cast<int>(ShownFlag::Type1)] = !rule.type2();
    // Deferred kinds follow the four fixed flags: kind d sits at index 4 + d, as shownCodeOf
    // encodes it. The loop ends with SuddenDrop, because kShownFlags is derived from it, so a kind
    // added to the enum after SuddenDrop would need that constant changed too.
    for (int d = 0; d + mb1::kDeferredFlags < mb1::kShownFlags; ++d)
        s.flags[mb1::kDeferredFlags + d] =
            multiband1DeferredOffered(static_cast<Multiband1Deferred>(d), analog, forced);
    return s;
}

// Answers the availability rules that depend only on the switches, the band setting and the
// detection types, for all bands at once. These are the same conditions as in the matching cases
// of multiband1Availability, so a change to one must be made in the other. `detection` is null or
// holds one type per band; with null the detection kinds stay empty.
Multiband1Available multiband1AvailableOf(bool on, bool hear, const Multiband1Rule& rule,
                                          const unsigned* detection) {
    using Kind = WalkAvailability;
    Multiband1Available a;
    // Bits are only set, never cleared, so a kind that is not available for a band simply keeps a
    // zero there. Kind::Never therefore ends as an empty mask.
    const auto set = [&](Kind kind, std::uint16_t bit, bool available) {
        if (available)
            a.bands[static_cast<int>(kind)] |= bit;
    };
    for (int b = -1; b < kBands; ++b) {
        const auto bit = static_cast<std::uint16_t>(1u << (b + 1));
        // The switch is part of every band kind: turning the compressor off clears them all at
        // once, while Always and Hear do not look at it.
        const bool band = on && rule.inUse(b);
        set(Kind::Always, bit, true);
        set(Kind::Never, bit, false);
        set(Kind::On, bit, on);
        set(Kind::Hear, bit, hear);
        set(Kind::LinkOuter, bit, on && rule.bands > 1);
        set(Kind::LinkInner, bit, on && rule.bands > 3);
        set(Kind::Band, bit, band);
        set(Kind::Monitor, bit, band && hear);
        set(Kind::FirstGeneration, bit, on && rule.firstGeneration(b));
        set(Kind::SecondGeneration, bit, on && rule.secondGeneration(b));
        // Detection types exist per band only. Without this exit, the pass for band -1 would read
        // the entry before the start of the array.
        if (detection == nullptr || b < 0)
            continue;
        const bool band2 = on && rule.secondGeneration(b);
        // Type 9, for example, sets the bits for attack speed-up, RMS, peak and symmetry, but not
        // for window, which takes 5 and 6 only. Type 0 in a second-generation band leaves just the
        // attack speed-up.
        const unsigned type = detection[b];
        set(Kind::AttackSpeedup, bit, band2 && type != 10);
        set(Kind::DetectRms, bit, band2 && (type == 5 || type == 6 || type == 9));
        set(Kind::DetectPeak, bit, band2 && !(type == 0 || type == 7 || type == 10));
        set(Kind::DetectSymmetry, bit, band2 && (type == 8 || type == 9 || type == 10));
        set(Kind::DetectWindow, bit, band2 && (type == 5 || type == 6));
    }
    return a;
}

// Translates a rule into the mask that answers it, or into ByRule when the element has to be asked
// through its full rule. With `generations` false, the rules that tell the generations apart and
// those on detection types are also sent to ByRule, so a walk that does not fill those masks never
// reads them.
WalkAvailability walkAvailabilityOf(mb1::Avail avail, int band, bool generations) {
    using Kind = WalkAvailability;
    // A band outside -1 to kBands - 1 has no bit in the masks, so only the full rule can answer
    // for it.
    if (band < -1 || band >= kBands)
        return Kind::ByRule;
    // The kinds that test a band's detection type (a band element's only).
    const auto detection = [&](Kind kind) { return generations && band >= 0 ? kind : Kind::ByRule; };
    switch (avail) {
    case Avail::Always:
        return Kind::Always;
    case Avail::Never:
        return Kind::Never;
    case Avail::On:
        return Kind::On;
    case Avail::Hear:
        return Kind::Hear;
    case Avail::LinkOuter:
        return Kind::LinkOuter;
    case Avail::LinkInner:
        return Kind::LinkInner;
    case Avail::Band:
        return Kind::Band;
    case Avail::Monitor:
        return Kind::Monitor;
    case Avail::Band1:
        return generations ? Kind::FirstGeneration : Kind::ByRule;
    case Avail::Band2:
        return generations ? Kind::SecondGeneration : Kind::ByRule;
    case Avail::AttackSpeedup:
        return detection(Kind::AttackSpeedup);
    case Avail::DetectRms:
        return detection(Kind::DetectRms);
    case Avail::DetectPeak:
        return detection(Kind::DetectPeak);
    case Avail::DetectSymmetry:
        return detection(Kind::DetectSymmetry);
    case Avail::DetectWindow:
        return detection(Kind::DetectWindow);
    // Gathers the rules that read other elements, such as Clip, RefOn or MaxAt, and also None, for
    // which multiband1Availability then reports that nothing is decided. A new rule lands here by
    // default, which is slower but needs no mask.
    default:
        return Kind::ByRule;
    }
}

// Chooses between mask and full rule for one element. An element without a role gets the same
// answer here as from multiband1Availability, the compressor's switch, and the two must stay in
// step.
WalkAvailability multiband1WalkAvailabilityOf(const Multiband1Role& role) {
    // Headers without a rule of their own follow the compressor's switch.
    if (!role.member)
        return WalkAvailability::On;
    // True is right here because finishWalk always hands the detection types to
    // multiband1AvailableOf, so the masks for generations and detection are filled.
    return walkAvailabilityOf(role.avail, role.band, true);
}

namespace {

/// The rest of a walk's state once its rule, factors and ids are set: the
/// compressor's switch `on`, the hear switch, what the bands in use decide
/// for all (their detection types tested) and the deprecated settings' switch.
void finishWalk(ParSet& set, const Common& instance, int on, Multiband1Walk& w) {
    // Takes the switch's own availability into account, not just its value, so an unavailable
    // compressor counts as off for the whole walk.
    w.on = isOn(set, on);
    // Relaxed order is enough: only this one number is read, and no other data is reached through
    // it.
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    // Reads w.rule and w.ids, so both must be set before finishWalk is called. The two callbacks
    // give it values and availability without tying it to the parameter tree.
    w.analog = multiband1AnalogFlags(
        w.rule, [&](int id) { return value(set, id); },
        [&](int id) {
            // An element that is not in the tree counts as unavailable.
            Param* q = set.param(id);
            return q != nullptr && q->available;
        },
        true, w.ids);
    w.forced = syncStateOf(set).showDeprecatedSettings;
    // Needs the analog flags and the deprecated switch from the lines above; called earlier, it
    // would fill the deferred flags from defaults.
    w.shown = multiband1ShownOf(w.rule, w.analog, w.forced);
    // The types must be in place before the next step, which tests them for each band. They are
    // read through w.ids, so each compressor gets its own.
    for (int b = 0; b < kBands; ++b)
        w.detection[b] = detectionType(set, w.ids, b);
    w.available = multiband1AvailableOf(w.on, w.hear, w.rule, w.detection);
}

} // namespace

// Also true for compressor 2's counterparts that share a rule, since roleTable gives them roles of
// their own.
bool multibandRuleKnows(int id) { return roleOf(id).member; }

// Takes a snapshot of everything that is the same for all of compressor 1's elements, so that the
// rules need not read it again per element. A change to the type, the band count or a multiplier
// shows only in a walk built afterwards.
Multiband1Walk multiband1WalkOf(ParSet& set, const Common& instance) {
    Multiband1Walk w;
    // The numbers are cut to whole ones, and a setting missing from the tree reads 0.
    w.rule = {static_cast<int>(value(set, PARAM_Multiband34_Type12)),
              static_cast<int>(value(set, PARAM_Multiband3_Bands))};
    // The quick settings are another group's: absent, they count 1.
    w.factors = multiband1Factors(paramNumberOr(set.param(PARAM_QUICK_Aggressiveness), 1.0),
                                  paramNumberOr(set.param(PARAM_QUICK_Density), 1.0),
                                  value(set, PARAM_Multiband3_TotalMultiplier),
                                  value(set, PARAM_Multiband3_AttackMultiplier),
                                  value(set, PARAM_Multiband3_ReleaseMultiplier),
                                  value(set, PARAM_Multiband3_ReleaseHoldMultiplier));
    // Comes last because it works from w.rule. w.ids keeps its default, which stands for
    // compressor 1.
    finishWalk(set, instance, PARAM_multiband3_on, w);
    return w;
}

// The same snapshot for compressor 2. Its type is fixed at 2, so the first-generation offers never
// apply to it, and its factors take neither the quick density nor a hold multiplier.
Multiband1Walk multiband2AnalogWalkOf(ParSet& set, const Common& instance) {
    Multiband1Walk w;
    // Set before anything reads an element by family: finishWalk uses it to find compressor 2's
    // flags and detection types, and the rules later use it to find the neighbours of an element.
    w.ids = MultibandIds{true};
    // One generation: the second at every band in use.
    w.rule = {2, static_cast<int>(value(set, PARAM_Multiband5_Bands))};
    w.factors = multiband2Factors(paramNumberOr(set.param(PARAM_QUICK_Aggressiveness), 1.0),
                                  value(set, PARAM_Multiband5_TotalMultiplier),
                                  value(set, PARAM_Multiband5_AttackMultiplier),
                                  value(set, PARAM_Multiband5_ReleaseMultiplier));
    finishWalk(set, instance, PARAM_multiband5_on, w);
    return w;
}

const Multiband1Role& multiband1RoleOf(int id) { return roleOf(id); }

// For callers without a role at hand. The role found by id has no element class, whereas a walk
// that keeps its own roles can pass one that has it.
bool applyMultiband1Rule(ParSet& set, const Common& instance, Param* p, const Multiband1Walk& w) {
    return applyMultiband1Rule(set, instance, p, roleOf(p->id), w);
}

// Handles just the offers that must read other elements on the spot. shownCodeOf leaves `byWalk`
// false for the same ones, so moving an offer from one side to the other means changing both.
void applyMultiband1Offer(ParSet& set, Param* p, const Multiband1Role& role,
                          const Multiband1Walk& w) {
    const Multiband1Rule& rule = w.rule;
    switch (role.offer) {
    case Offer::FlatNew:
        // Looks at the value alone. A tree without the setting reads 0 and so shows the element.
        dependents::setVisible(p, value(set, PARAM_Multiband3_wavessquared) == 0.0);
        break;
    case Offer::Coupling:
        dependents::setVisible(p, rules::isInUse(set.param(PARAM_Multiband3_band_coupling)));
        break;
    case Offer::GateSpeed:
        // Sets the listing along with the visibility, where the neighbouring cases set only the
        // visibility. The wideband levels count by value here; whether they are available matters
        // to the availability rule of the same name.
        dependents::setShownAndVisible(
            p, rule.type2() && (rules::isInUse(set.param(PARAM_Multiband4_gate_threshold_hard)) ||
                                rules::isInUse(set.param(PARAM_Multiband4_gate))));
        break;
    case Offer::MoreHeader:
        // The headers' states are worked out together from the flags of all bands, and the one
        // with this element's id is applied. If none matches, the visibility stays as it was.
        for (const auto& [id, shown] : multiband1AnalogHeaders(w.analog, rule, w.ids))
            if (id == p->id)
                dependents::setVisible(p, shown);
        break;
    default:
        // Every other offer is the walk's (applyMultiband1Rule), or none.
        break;
    }
}

// Applies the element's second rule, mostly the factor its slider is shown through. Factors that
// are equal for all bands come from the walk; those of a single band are read from the tree or the
// running block on each call, so they follow the sound without a new walk.
void applyMultiband1Extra(ParSet& set, const Common& instance, Param* p, const Multiband1Role& role,
                          const Multiband1Walk& w) {
    const Multiband1Factors& f = w.factors;
    const MultibandIds& ids = w.ids;
    switch (role.extra) {
    case Extra::None:
        break;
    case Extra::Deprecated:
        applyDeprecatedRule(set, p);
        break;
    case Extra::Density:
        rules::setDisplayFactor(asFloat(p, role), f.density);
        break;
    case Extra::MasterAttack:
        rules::setDisplayFactor(asFloat(p, role), f.masterAttack);
        break;
    case Extra::MasterRelease:
        rules::setDisplayFactor(asFloat(p, role), f.masterRelease);
        break;
    case Extra::Attack:
        rules::setDisplayFactor(asFloat(p, role), f.attack);
        break;
    case Extra::Release:
        rules::setDisplayFactor(asFloat(p, role), f.release);
        break;
    case Extra::Hold:
        rules::setDisplayFactor(asFloat(p, role), f.hold);
        break;
    case Extra::BandMix:
        rules::setDisplayFactor(asFloat(p, role), bandMixFactor(instance, ids, role.band));
        break;
    case Extra::Popup:
        // A band-count change from a control warns first (once the warning is in the tree).
        if (auto* e = castAs<PEnum>(p, role.elementClass))
            e->popupId = set.param(PARAM_WARNING_MBBANDS) != nullptr ? PARAM_WARNING_MBBANDS : -1;
        break;
    case Extra::Untranslated:
        p->translatable = false;
        p->setSaved(false);
        break;
    case Extra::Unsaved:
        p->setSaved(false);
        break;
    case Extra::Gate:
        // Moves this slowdown level, never the freeze level: with a freeze level of -50, a
        // slowdown level of -60 is brought up to -50.
        rules::keepAtLeast(p, set.param(PARAM_Multiband4_gate_threshold_hard));
        break;
    case Extra::Width50:
        // Compared first so that the redraw is requested once, when the width really changes, and
        // not on every pass.
        if (p->webBoxWidth != 50) {
            p->webBoxWidth = 50;
            dependents::fieldUpdate(p);
        }
        break;
    case Extra::AttackSpeed:
        // The factor depends on the band's own attack time as well as on the attack factor, so it
        // has to be worked out again when either changes. The release case has other constants and
        // is not interchangeable.
        rules::setDisplayFactor(
            asFloat(p, role),
            multiband1SpeedLimitFactor(
                750.0, bandValue(set, ids, PARAM_Multiband3_downspeed_band0, role.band), 0.003,
                f.attack));
        break;
    case Extra::ReleaseSpeed:
        // The counterpart for the release: the band's release time and the release factor take the
        // place of the attack's.
        rules::setDisplayFactor(
            asFloat(p, role),
            multiband1SpeedLimitFactor(
                504.0, bandValue(set, ids, PARAM_Multiband3_upspeed_band0, role.band), 0.0018,
                f.release));
        break;
    case Extra::AttackShape:
        // The factor is written in both states. Setting 1 while auto compensation is off is what
        // removes a compensation left from when it was on.
        rules::setDisplayFactor(
            asFloat(p, role),
            bandValue(set, ids, PARAM_Multiband4_attackResistance_AutoFix_band0, role.band) != 0.0
                ? shapeCompensation(instance, ids, role.band, true)
                : 1.0f);
        break;
    case Extra::ReleaseShape:
        // Works as for the attack shape, but follows the release's own auto compensation switch,
        // so one shape can be compensated while the other is not.
        rules::setDisplayFactor(
            asFloat(p, role),
            bandValue(set, ids, PARAM_Multiband4_releaseResistance_AutoFix_band0, role.band) != 0.0
                ? shapeCompensation(instance, ids, role.band, false)
                : 1.0f);
        break;
    case Extra::BandDensity:
        rules::setDisplayFactor(asFloat(p, role), densityFactor(instance, ids, role.band));
        break;
    // The roles are the reverse of Extra::Gate: `p` is the freeze level and serves as the bound,
    // and the element that may move is the band's slowdown level.
    case Extra::FreezeOrder:
        // Every type and band count: the first generation's slowdown level
        // never sits below this band's freeze level.
        rules::keepAtLeast(bandParam(set, ids, PARAM_Multiband3_gate_band0, role.band), p);
        break;
    case Extra::LinkedSpeeds:
        // Stands on the fast share's row only, and redraws the slow share too. The call uses up
        // the change marks it tests, so a second row with this rule would find nothing left to
        // react to.
        redrawLinkedSpeedTexts(set, role.band, ids);
        break;
    // Nothing to do to the element itself; the value is passed on to the band's compressor by
    // writeSuddenDropSpeedup, in the pass that writes the settings back.
    case Extra::SuddenDrop:
        break;
    }
}

// Tells a caller whether applyMultiband1Rule can have any effect, so that idle elements can be
// skipped. An Extra that gains or loses its action in applyMultiband1Extra has to be reflected
// here, or its elements would be passed over.
bool multiband1RuleActs(const Multiband1Role& role) {
    // Offer::None and Extra::None or SuddenDrop leave applyMultiband1Rule's element as it is.
    return role.member && (role.offer != Offer::None ||
                           (role.extra != Extra::None && role.extra != Extra::SuddenDrop));
}

bool multiband1Availability(ParSet& set, Param* p, const Multiband1Walk& w, bool& available) {
    return multiband1Availability(set, p, roleOf(p->id), w, available);
}

// Returns true when a rule decided and `available` was written; on false, `available` is untouched
// and the caller keeps what it had. Many rules read the `available` flag of other elements, so
// those must be settled earlier in the same pass, or the answer rests on the previous one.
bool multiband1Availability(ParSet& set, Param* p, const Multiband1Role& role,
                            const Multiband1Walk& w, bool& available) {
    if (!role.member) {
        // Headers without a rule of their own follow the compressor's switch.
        available = w.on;
        return true;
    }
    const int b = role.band;
    const MultibandIds& ids = w.ids;
    // Gives the element of the same band in the walked compressor, so the cases below can name
    // compressor 1's families throughout.
    const auto at = [&](int base) { return bandParam(set, ids, base, b); };
    const auto valueAt = [&](int base) { return bandValue(set, ids, base, b); };
    const bool band = w.on && w.rule.inUse(b);
    const bool band2 = w.on && w.rule.secondGeneration(b);
    switch (role.avail) {
    case Avail::None:
        // The compressor's pages, and the band controls from the levels page on.
        return false;
    case Avail::Always:
        available = true;
        return true;
    case Avail::Never:
        available = false;
        return true;
    case Avail::On:
        available = w.on;
        return true;
    case Avail::MainHeader:
        available = set.param(PARAM_multiband3_on)->available;
        return true;
    case Avail::Hear:
        available = w.hear;
        return true;
    case Avail::Voice:
        available = w.on && isOn(set, voiceDetectionId());
        return true;
    case Avail::Preemphasis:
        available = w.on && floatOn(set.param(PARAM_Multiband3_Preemphasis));
        return true;
    case Avail::FlatNew:
        available = w.on && !isOn(set, PARAM_Multiband3_wavessquared);
        return true;
    case Avail::Protect:
        // The compressor's switch is not tested here, unlike in the FlatNew rule; it counts only
        // as far as it decides the availability of the flat-tops switch, which isOn checks.
        available = isOn(set, PARAM_Multiband3_wavessquared);
        return true;
    case Avail::SkipFlat: {
        Param* flat = set.param(PARAM_Multiband3_flat_frequency_response_new);
        // Both parts are needed: an amount above 0 that is itself unavailable does not make this
        // element available.
        available = flat != nullptr && flat->available && paramNumberOr(flat, 0.0) > 0.0;
        return true;
    }
    case Avail::GateSpeed:
        // One usable level is enough. Each must be available as well as in use, so the
        // compressor's switch comes in through the levels' own availability.
        available = floatOn(set.param(PARAM_Multiband4_gate_threshold_hard)) ||
                    floatOn(set.param(PARAM_Multiband4_gate));
        return true;
    case Avail::Coupling:
        available = w.on && value(set, PARAM_Multiband3_band_coupling) > 0.0;
        return true;
    case Avail::LinkOuter:
        // With one band there is nothing to link. Two or three bands give the outer links only,
        // and the inner ones join from four bands on.
        available = w.on && w.rule.bands > 1;
        return true;
    case Avail::LinkInner:
        available = w.on && w.rule.bands > 3;
        return true;
    case Avail::Band:
        available = band;
        return true;
    case Avail::Monitor:
        available = band && w.hear;
        return true;
    // With a progressive ratio the maximum stays unavailable until the band's conversion mark is
    // set; markProgressiveConversion sets that mark. Without a progressive ratio, the band being
    // in use is enough.
    case Avail::MaxRatio: {
        const bool progressive = paramAvailableAndOn(at(PARAM_Multiband3_ratio_progressive_band0));
        const int converted =
            static_cast<int>(valueAt(PARAM_Multiband3_ratio_progressive_UPDATED_band0));
        // Only the low byte of the mark counts: 1 makes the maximum available, while 256 would
        // read as unset.
        available = band && (!progressive || (converted & 0xff) != 0);
        return true;
    }
    case Avail::Band1:
        available = w.on && w.rule.firstGeneration(b);
        return true;
    case Avail::Band2:
        available = w.on && w.rule.secondGeneration(b);
        return true;
    case Avail::RefOn:
        // Neither the switch nor the band is tested, because the element referred to has a rule of
        // its own that covers them. This holds only if that element is handled before this one.
        available = floatOn(at(role.ref));
        return true;
    case Avail::RefSwitch:
        available = paramAvailableAndOn(at(role.ref));
        return true;
    // Limiter type 2 is the one that needs more than a band in use: detection type 5, 6 or 9 and
    // an RMS size above 0. With detection 6 and size 0, the limit level is unavailable; with any
    // other limiter type, it is available.
    case Avail::Clip: {
        // A limiter that follows the compressor's RMS needs an RMS detection.
        bool limit = valueAt(PARAM_Multiband4_legacy_limiter_band0) != 2.0;
        if (!limit) {
            const auto type = detectionType(set, ids, b);
            limit = (type == 5 || type == 6 || type == 9) &&
                    valueAt(PARAM_Multiband3_rms_size_band0) > 0.0;
        }
        available = band && limit;
        return true;
    }
    // This and the four detection rules after it repeat the conditions of multiband1AvailableOf,
    // for elements whose answer is not taken from the masks. The type lists must stay the same in
    // both places.
    case Avail::AttackSpeedup:
        available = band2 && detectionType(set, ids, b) != 10;
        return true;
    case Avail::DetectRms: {
        const auto type = detectionType(set, ids, b);
        available = band2 && (type == 5 || type == 6 || type == 9);
        return true;
    }
    case Avail::DetectPeak: {
        const auto type = detectionType(set, ids, b);
        // Written as a list of exceptions, so a type named nowhere, such as 3, passes here
        // although it fails the RMS, symmetry and window rules.
        available = band2 && !(type == 0 || type == 7 || type == 10);
        return true;
    }
    case Avail::DetectSymmetry: {
        const auto type = detectionType(set, ids, b);
        available = band2 && (type == 8 || type == 9 || type == 10);
        return true;
    }
    case Avail::DetectWindow: {
        const auto type = detectionType(set, ids, b);
        available = band2 && (type == 5 || type == 6);
        return true;
    }
    case Avail::AutoGateSpeed: {
        Param* rms = at(PARAM_Multiband3_rms_size_band0);
        // The RMS size must be available as well as above 0, which ties this element to the
        // detection types that use an RMS size.
        available = band2 && gateInUse(set, ids, b) && rms != nullptr && rms->available &&
                    paramNumberOr(rms, 0.0) > 0.0;
        return true;
    }
    case Avail::BandGateSpeed: {
        Param* automatic = at(PARAM_Multiband4_max_gate_speed_band0);
        // Only a low byte of exactly 1 counts as automatic, and only while that switch is
        // available. With an RMS size of 0 the automatic speed is unavailable, so the manual speed
        // stays available even if the switch still holds 1.
        const bool automaticOn = automatic != nullptr && automatic->available &&
                                 (static_cast<int>(paramNumberOr(automatic, 0.0)) & 0xff) == 1;
        available = band2 && gateInUse(set, ids, b) && !automaticOn;
        return true;
    }
    case Avail::MoveToTarget:
        // Both speeds are required, whereas the KeepSum rule below is satisfied by either of its
        // two elements.
        available = floatOn(at(PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band0)) &&
                    floatOn(at(PARAM_Multiband4_gate_target_max_speed_db_per_second_band0));
        return true;
    case Avail::KeepSum:
        available = floatOn(set.param(channelSeparationId(ids, b))) ||
                    floatOn(at(PARAM_Multiband4_channel_linking_band0));
        return true;
    case Avail::SuddenDrop: {
        Param* slowdown = at(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0);
        // Three things must hold together: a release speed limit in use, a dynamic speed change in
        // use, and a slowdown share above 0. The share is tested against 0 directly and not
        // through its named ends.
        available =
            floatOn(at(PARAM_Multiband4_releaseSpeedThreshold_band0)) &&
            floatOn(at(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0)) &&
            slowdown != nullptr && slowdown->available && paramNumberOr(slowdown, 0.0) > 0.0;
        return true;
    }
    case Avail::MaxAt: {
        Param* maximum = at(PARAM_Multiband3_ratio_band0_max);
        // The maximum must lie strictly above the band's plain ratio, as otherwise it is never
        // reached: ratio 3 with maximum 5 is available, ratio 3 with maximum 3 is not. A
        // progressive ratio rules the element out.
        available = band && maximum != nullptr && maximum->available &&
                    !paramAvailableAndOn(at(PARAM_Multiband3_ratio_progressive_band0)) &&
                    paramNumberOr(maximum, 0.0) > valueAt(PARAM_Multiband3_ratio_band0);
        return true;
    }
    }
    // A rule without a case above ends here: `available` is left alone and the caller learns that
    // nothing was decided.
    return false;
}

// Accepts any element and acts only on compressor 1's two sudden-drop threshold families. The band
// is the distance from the family's first id, so the second threshold's id plus 2 means band 2.
void keepSuddenDropThresholdsInOrder(ParSet& set, Param* p) {
    int b = p->id - PARAM_Multiband4_sdp_threshold_band0;
    if (b >= 0 && b < kBands) {
        // The partner goes in a different argument here than in the call for the end threshold;
        // its position tells keepBandInOrder on which side of `p` it belongs, so the two calls
        // must not be made alike.
        rules::keepBandInOrder(p, set.param(PARAM_Multiband4_sdp_threshold_end_band0 + b), nullptr);
        return;
    }
    b = p->id - PARAM_Multiband4_sdp_threshold_end_band0;
    if (b >= 0 && b < kBands)
        rules::keepBandInOrder(p, nullptr, set.param(PARAM_Multiband4_sdp_threshold_band0 + b));
}

// When a band's maximum ratio changes, marks the band's progressive ratio as converted, which is
// what the MaxRatio rule looks for. Works for both compressors and ignores every other element.
void markProgressiveConversion(ParSet& set, Param* p) {
    MultibandIds ids;
    int b = p->id - PARAM_Multiband3_ratio_band0_max;
    if (b < 0 || b >= kBands) {
        // Not one of compressor 1's maxima, so compressor 2's family is tried; `ids` must switch
        // with it, or the neighbours would be looked up in the wrong compressor.
        ids.second = true;
        b = p->id - PARAM_Multiband5_ratio_band0_max;
    }
    if (b < 0 || b >= kBands)
        return;
    // Both marks are taken before either is tested. Joined in one condition, the second would stay
    // set whenever the first was, and trigger another run.
    const bool changed = p->takeChanged(kChangeMarkView);
    const bool stateChanged = takeViewFlag(p->stateChanged, kChangeMarkView);
    if (!changed && !stateChanged)
        return;
    // Null when the element is missing or is not a switch; nothing is marked then.
    auto* progressive =
        dynamic_cast<PBool*>(bandParam(set, ids, PARAM_Multiband3_ratio_progressive_band0, b));
    if (progressive != nullptr && progressive->getValue(5) != progressive->getValue(2))
        setParamNumber(bandParam(set, ids, PARAM_Multiband3_ratio_progressive_UPDATED_band0, b), 1.0);
    // Takes the mark once more, so that a change raised on `p` since the first take does not start
    // this again on the next call.
    p->takeChanged(kChangeMarkView);
}

// At a band's sudden-drop speed-up `p`: the release speed-up its band
// compressor reaches below the lower sudden-drop threshold follows the
// band's adjustment, slowdown share and speed-up.
bool writeSuddenDropSpeedup(ParSet& set, Param* p, Common& instance) {
    const int b = p->id - PARAM_Multiband4_sdp_speedup_band0;
    // False tells settingsBackMultiband1 that this is not a sudden-drop speed-up of compressor 1,
    // or that there are no settings to write to.
    if (b < 0 || b >= kBands || instance.processingSettings == nullptr)
        return false;
    // A band may have no second-generation settings. The write is skipped then, but the element
    // still counts as handled.
    if (Compressor2Settings* band = instance.processingSettings->multiband3.compressor2Bands[b]) {
        // Computed from the three values as they are now, so it has to be written again after a
        // change to the band's adjustment or slowdown share, not only after one to the speed-up.
        band->releaseLimitDepth = multiband1SuddenDropFactor(
            value(set, PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0 + b),
            value(set, PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0 + b),
            value(set, p->id));
    }
    return true;
}

void copyMultiband1ToParams(ParSet& set, const Common& instance) {
    // The bounds are positions in the tree's order, not ids, so the elements copied depend on how
    // the tree is arranged and not on how the ids are numbered.
    copyRecordsToParams(set, instance, set.orderOf(kMultiband1FirstId),
                        set.orderOf(kMultiband1BandsFirstId));
}

// Returns true when the element was dealt with here, false when it has no special treatment. The
// fixed ids are tried first, then the compatibility-mode family, then the sudden-drop speed-up.
bool settingsBackMultiband1(ParSet& set, Common& instance, Param* p) {
    int b = 0;
    switch (p->id) {
    case LOCK_MB3_BANDS:
        // The layout locks take the same value from the band setting.
        setParamNumber(p, multiband1BandLock(value(set, PARAM_Multiband3_Bands)));
        return true;
    case PARAM_Multiband3_flat_frequency_response:
    case PARAM_MULTIBAND3_HIDEMEDIAN:
        // Superseded and display-only: never taken from anywhere.
        setParamNumber(p, 0.0);
        return true;
    default:
        break;
    }
    // Every band of this family is forced to 0, whatever it held. An id outside the family gives a
    // distance below 0 or of at least kBands and falls through.
    b = p->id - PARAM_Multiband3_attack_compatibility_mode_band0;
    if (b >= 0 && b < kBands) {
        setParamNumber(p, 0.0);
        return true;
    }
    return writeSuddenDropSpeedup(set, p, instance);
}

// The two speed shares are shown as texts that depend on the band's adjustment, attack time and
// release time, so a change to one of those must redraw them although their own values stay the
// same. Returns whether a redraw was requested.
bool redrawLinkedSpeedTexts(ParSet& set, int b, const MultibandIds& ids) {
    if (b < 0 || b >= kBands)
        return false;
    bool changed = false;
    // takeChanged stands to the left of the ||, so it runs for each of the three elements even
    // after one has reported a change. With the operands swapped, later marks would stay set and
    // cause another redraw on the next pass.
    for (int base : {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0,
                     PARAM_Multiband3_downspeed_band0, PARAM_Multiband3_upspeed_band0})
        if (Param* q = bandParam(set, ids, base, b))
            changed = q->takeChanged(kChangeMarkView) || changed;
    if (!changed)
        return false;
    // Marks both shares with -1, which sets every bit of the mark, so the change is not limited to
    // the single view whose mark was taken above.
    for (int base : {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0,
                     PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0})
        if (Param* q = bandParam(set, ids, base, b))
            q->markChanged(-1);
    return true;
}
