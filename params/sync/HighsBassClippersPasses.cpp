// Group 8 of the synchronisation passes: the highs (Rarovada Rezid and the
// highs exciter), bandpass, wideband compressor, side chain and old wideband
// compressor pages. The availability walk decides which settings act in the
// current state and shows the controls of the compressor type in use; the
// dependents walk keeps the same shown states, display factors and option
// labels in step with the settings they follow. Both walk the group's stretch
// by position through the shared group walk. The visibility walk gives every
// element its user level; the clipper pages' rules are in
// HighsBassClippersLimiting.cpp, the settings passes in
// HighsBassClippersSettings.cpp.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the processing is only read (the compressor's display record
// through its atomics).

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/DisplayParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/StatusServices.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/definitions/HighsBassClippersRules.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTableExchange.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/HighsBassClippersLimiting.h"
#include "params/sync/HighsBassClippersShared.h"
#include "params/sync/RuleTable.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/VisibilityPass.h"
#include "params/sync/VisibilityStep.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kGroup = 7; ///< index of group 8 in the walks

/// The stage limit the instance runs its chain with: it sets 99 and nothing
/// lowers it, so every stage it admits is admitted here too.
constexpr int kStageLimit = 99;
constexpr bool stageRuns(int stage) { return stage <= kStageLimit; }

/// The stage the highs exciter runs as for its place (0 before, 1 between,
/// 2 after the multibands).
constexpr int highsExciterStage(std::int32_t place) {
    return place == 0 ? 36 : place == 1 ? 44 : place == 2 ? 52 : 35;
}

/// Checks that the walk reaches the group on its first element.
void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_SUBLEVEL_HIGHSEFFECTS, "the highs, bass and clipper pages");
}

using hbc::active;
using hbc::availableFlag;
using hbc::markDeprecated;
using hbc::kPassBoxLevel;
using hbc::on;
using hbc::sizeBox;
using hbc::value;
using hbc::valueActive;

/// Whether the main chain's automatic choice runs the non-phase-linear
/// high-pass (without a chain it counts as the phase-linear one).
bool automaticHighpassIsNonLinear(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr && chain->automaticHighpassNonLinear.load(std::memory_order_relaxed);
}

/// The shape compensations of the analog compressor, as its block last
/// computed them (1 without a chain or block).
float attackShapeCompensation(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr && chain->singlebandCompressor2 != nullptr
               ? chain->singlebandCompressor2->display.attackShapeCompensation.get()
               : 1.0f;
}
float releaseShapeCompensation(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr && chain->singlebandCompressor2 != nullptr
               ? chain->singlebandCompressor2->display.releaseShapeCompensation.get()
               : 1.0f;
}

/// The relative dynamic speeds show what they make of the attack and
/// release times: a change of either time or of the adjustment re-sends them.
void resendLinkedSpeeds(ParSet& set) {
    for (int id : {PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast,
                   PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow})
        if (Param* p = set.param(id))
            dependents::fieldUpdate(p);
}

/// Takes the change marks of the adjustment and both times (each one, even
/// when an earlier one answered).
bool linkedSpeedsChanged(ParSet& set) {
    bool changed = dependents::takeChanged(
        set.param(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change));
    changed = dependents::takeChanged(set.param(PARAM_Singleband2_downspeed)) || changed;
    changed = dependents::takeChanged(set.param(PARAM_Singleband2_upspeed)) || changed;
    return changed;
}

/// The detection labels follow the compressor type; the value stays.
void chooseDetectionLabels(ParSet& set, Param* p) {
    if (auto* e = dynamic_cast<PEnum*>(p))
        exchangeOptionTable(*e, detectionTypeOptionsFor(
                                    static_cast<std::int32_t>(value(set, PARAM_Singleband2_Type12))));
}

/// The display factors of the wideband compressor's speeds: the maximum
/// speeds against their times, the release time and its hold against the
/// aggressiveness, the shapes by the compensation the block computes.
enum class SpeedFactor : std::uint8_t {
    None,
    AttackLimit,
    ReleaseLimit,
    Release,
    Brake,
    AttackShape,
    ReleaseShape,
};

SpeedFactor speedFactorOf(int id) {
    switch (id) {
    case PARAM_Singleband3_attackSpeedThreshold:
        return SpeedFactor::AttackLimit;
    case PARAM_Singleband3_releaseSpeedThreshold:
        return SpeedFactor::ReleaseLimit;
    case PARAM_Singleband2_upspeed:
        return SpeedFactor::Release;
    case PARAM_Singleband2_brake:
        return SpeedFactor::Brake;
    case PARAM_Singleband3_attackResistance:
        return SpeedFactor::AttackShape;
    case PARAM_Singleband3_releaseResistance:
        return SpeedFactor::ReleaseShape;
    default:
        return SpeedFactor::None;
    }
}

void applySpeedFactor(ParSet& set, const Common& instance, Param* p, SpeedFactor factor) {
    switch (factor) {
    case SpeedFactor::None:
        break;
    case SpeedFactor::AttackLimit:
        rules::setDisplayFactor(
            p, rules::speedFactor(7500, value(set, PARAM_Singleband2_downspeed), 0.003));
        break;
    case SpeedFactor::ReleaseLimit:
        rules::setDisplayFactor(
            p, rules::speedFactor(1260, value(set, PARAM_Singleband2_upspeed), 0.0018));
        break;
    case SpeedFactor::Release:
        rules::setDisplayFactor(p, rules::releaseFactor(1.0, value(set, PARAM_Singleband2_TotalMultiplier)));
        break;
    case SpeedFactor::Brake:
        rules::setDisplayFactor(
            p, 1.0 / rules::atLeast(value(set, PARAM_Singleband2_TotalMultiplier), 0.01));
        break;
    case SpeedFactor::AttackShape:
        rules::setDisplayFactor(p, value(set, PARAM_Singleband3_attackResistance_AutoFix) != 0
                                       ? attackShapeCompensation(instance)
                                       : 1.0);
        break;
    case SpeedFactor::ReleaseShape:
        rules::setDisplayFactor(p, value(set, PARAM_Singleband3_releaseResistance_AutoFix) != 0
                                       ? releaseShapeCompensation(instance)
                                       : 1.0);
        break;
    }
}

bool in(double v, std::initializer_list<double> set) {
    for (double s : set)
        if (v == s)
            return true;
    return false;
}

/// What the shown states of the wideband compressor's pages follow, read as
/// the walk reaches them.
struct WidebandTerms {
    bool analog = true;
    double detection = 0;
    bool dynamicOn = false;
};

/// The shown state rule `rule` gives a wideband compressor element, with the
/// terms the walk read so far (never None).
bool widebandShown(ParSet& set, const WidebandTerms& w, WidebandRule rule) {
    const double d = w.detection;
    switch (rule) {
    case WidebandRule::None:
        return true;
    case WidebandRule::Analog:
        return w.analog;
    case WidebandRule::Digital:
        return !w.analog;
    case WidebandRule::AttackLetThrough:
        return w.analog && valueActive(set, PARAM_Singleband3_attackSpeedThreshold);
    case WidebandRule::ReleaseLetThrough:
        return w.analog && valueActive(set, PARAM_Singleband3_releaseSpeedThreshold);
    case WidebandRule::GateSpeeds:
        return w.analog && (valueActive(set, PARAM_Singleband3_gate_threshold_hard) ||
                            valueActive(set, PARAM_Singleband2_gate));
    case WidebandRule::DynamicSpeeds:
        return w.dynamicOn;
    case WidebandRule::PeakMode:
        return w.analog && !in(d, {0, 7, 10});
    case WidebandRule::RmsSize:
        return w.analog && in(d, {5, 6, 9});
    case WidebandRule::ReleaseSpeedup:
        return w.analog && in(d, {8, 9, 10});
    case WidebandRule::FastRms:
        return w.analog && in(d, {5, 6});
    case WidebandRule::KeepSum: {
        // A separation that is not a number counts as below 1.
        const double separation = value(set, PARAM_Singleband2_channel_separation);
        return w.analog && (!(separation >= 1.0) ||
                            value(set, PARAM_Singleband3_channel_linking) < 32.0);
    }
    case WidebandRule::FastAttack:
        return !w.analog && value(set, PARAM_Singleband2_fast_attack_on) != 0;
    case WidebandRule::RmsBlock:
        return !w.analog && d > 0;
    case WidebandRule::PeakDetection:
        return !w.analog && d == 0;
    }
    return true;
}

/// What the wideband compressor's shared row rules do at one element, worked
/// out from its id.
struct WidebandStep {
    WidebandRule shown = WidebandRule::None; ///< its row's rule
    SpeedFactor speedFactor = SpeedFactor::None;
};

WidebandStep widebandStepOf(int id, WidebandRule shown) {
    return {shown, speedFactorOf(id)};
}

/// The rules both walks apply alike to the wideband compressor's elements as
/// they reach them: the type's shown states, the detection labels, the
/// display factors, the gate kept at its hard stop, the relative speeds
/// re-sent after a change of the times they show. `step` is its step in the
/// group's table.
void applyWidebandRow(ParSet& set, const Common& instance, WidebandTerms& w, Param* p,
                      const WidebandStep& step) {
    const int id = p->id;
    if (id == PARAM_Singleband2_Type12)
        w.analog = value(set, id) == 2;
    if (id == PARAM_Singleband2_DetectionType) {
        chooseDetectionLabels(set, p);
        w.detection = value(set, id);
    }
    if (id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change)
        w.dynamicOn = w.analog && valueActive(set, id);
    if (id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast &&
        linkedSpeedsChanged(set))
        resendLinkedSpeeds(set);
    if (step.shown != WidebandRule::None)
        dependents::setShownAndVisible(p, widebandShown(set, w, step.shown));
    else if (id == ID_OPEN_SINGLE_TRADITIONAL)
        dependents::setShown(p, !w.analog);
    applySpeedFactor(set, instance, p, step.speedFactor);
    if (id == PARAM_Singleband2_gate)
        rules::keepAtLeast(p, set.param(PARAM_Singleband3_gate_threshold_hard));
}


// ---- Bass pages -------------------------------------------------------------------------

bool isEndMarker(int id) {
    return id == ID_BEGIN_PROCESSING_END || id == ID_BEGIN_AUDIO_END ||
           id == ID_BEGIN_AUDIOFM_END || id == ID_BEGIN_ALLSETTINGS_END;
}

/// The stage numbers of the bass blocks for their places.
constexpr int immersiveBassStage(std::int32_t place) {
    constexpr int kStages[] = {16, 20, 29, 37, 41, 49};
    return place >= 0 && place < 6 ? kStages[place] : 15;
}
constexpr int duveZozoStage(std::int32_t place) {
    return place == 0 ? 31 : place == 1 ? 42 : place == 2 ? 50 : 30;
}
constexpr int subBassBoostStage(std::int32_t place) {
    return place == 0 ? 33 : place == 1 ? 43 : place == 2 ? 51 : 32;
}
constexpr int bassBoostStage(std::int32_t place) { return place == 1 ? 46 : place == 2 ? 53 : 45; }
constexpr int bassClipperStage(std::int32_t place) {
    return place == 0 ? 61 : place == 1 ? 57 : 56;
}

std::int32_t place(ParSet& set, int id) { return static_cast<std::int32_t>(value(set, id)); }

/// The nine maximum levels of the Immersive Bass and of the bass clipper.
bool isImmersiveBassLevel(int id) {
    return id >= PARAM_IMMERSIVEBASS_remove_specific_harmonic_x2 &&
           id <= PARAM_IMMERSIVEBASS_remove_specific_harmonic_x18;
}
bool isBassClipperLevel(int id) {
    return id >= PARAM_BASSCLIPPER_remove_specific_harmonic_x3 &&
           id <= PARAM_BASSCLIPPER_remove_specific_harmonic_x19;
}

/// The bass exciter's harmonic families: which of the ten elements `id` is
/// (0 the header ... 9 the phase), or -1.
int exciterFamilyRole(int id) {
    switch (id) {
    case ID_BE_MAIN_EXCITER_2: case ID_BE_MAIN_EXCITER_3: return 0;
    case PARAM_exciter_volume_2: case PARAM_exciter_volume_3: return 1;
    case PARAM_exciter_original_start_freq_2: case PARAM_exciter_original_start_freq_3: return 2;
    case PARAM_exciter_original_mul_start_2: case PARAM_exciter_original_mul_start_3: return 3;
    case PARAM_exciter_original_mid1_freq_2: case PARAM_exciter_original_mid1_freq_3: return 4;
    case PARAM_exciter_original_mul_mid1_2: case PARAM_exciter_original_mul_mid1_3: return 5;
    case PARAM_exciter_original_mid2_freq_2: case PARAM_exciter_original_mid2_freq_3: return 6;
    case PARAM_exciter_original_mul_mid2_2: case PARAM_exciter_original_mul_mid2_3: return 7;
    case PARAM_exciter_original_end_freq_2: case PARAM_exciter_original_end_freq_3: return 8;
    case PARAM_exciter_invert_phase_2: case PARAM_exciter_invert_phase_3: return 9;
    default: return -1;
    }
}

/// Sets the number a float shows added to its value; an offset that is not
/// finite, or the same one, does nothing.
void setDisplayOffset(Param* p, double offset) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr || !std::isfinite(offset) || f->displayOffset == static_cast<float>(offset))
        return;
    f->displayOffset = static_cast<float>(offset);
    dependents::fieldUpdate(p);
}

/// The one reaction to an edit of the Sub Bass Boost curve, its frequency or
/// its Q: takes the change marks (view 30) of all three; when any was set,
/// the curve marker becomes 2 and the curve is re-sent to views 0 to 29.
/// Whichever pass reaches the end of the page first reacts.
bool watchSubBassCurve(ParSet& set) {
    bool any = false;
    for (int id : {PARAM_biyf_equalizer_peq, PARAM_BIYF_EQ_PEQ_Frequency_0, PARAM_BIYF_EQ_PEQ_Q_0})
        if (Param* p = set.param(id))
            any = p->takeChanged(kChangeMarkView) || any;
    if (!any)
        return false;
    syncStateOf(set).subBassCurveMarker = 2;
    if (Param* curve = set.param(PARAM_biyf_equalizer_peq)) {
        markViewGroup(curve->valueChanged, kAllViews, false);
        curve->queue();
    }
    return true;
}

/// The rule applyBassRow gives an element of the bass pages, one for each set
/// of elements it treats alike (None: it leaves the element as it is).
enum class BassRow : std::uint8_t {
    None,
    StrengthFactor,      ///< display factor from the Duve Zozo strength
    Band1PreFilter,      ///< display factor from band 1's low-pass
    Band2PreFilter,      ///< display factor from band 2's low-pass
    NotSaved,
    CurveEditable,       ///< the Sub Bass Boost curve, drawn unless parametric
    Parametric,          ///< shown in parametric mode
    BassBoostPlace,      ///< the place headers of the bass boost
    NewEngine,           ///< shown with the new bass boost engine
    LegacyEngine,        ///< shown with the legacy engine
    DeformFactor,        ///< shown in the asymptotic mode
    PostClip,            ///< the overshoot protection's settings
    ClipperOffset,       ///< shown with configurable clean-up levels
    ClipperLevel,        ///< one of the nine clean-up levels
    ExciterVolume,       ///< an exciter family's volume
    ExciterMultiplier,   ///< an exciter family's multiplier
};

BassRow bassRowOf(int id) {
    switch (id) {
    case PARAM_biyf1_volume:
    case PARAM_biyf2_volume:
    case PARAM_biyf_biyfEqualizer_effectStrength:
        return BassRow::StrengthFactor;
    case PARAM_biyf1_lpf_pre_filter:
        return BassRow::Band1PreFilter;
    case PARAM_biyf2_lpf_pre_filter:
        return BassRow::Band2PreFilter;
    case PARAM_biyf_hear:
    case PARAM_biyf1_diff:
    case PARAM_biyf2_diff:
    case PARAM_biyf_equalizer_hear:
    case LOCK_BB_VISIBLE:
        return BassRow::NotSaved;
    case PARAM_BIYF_EQ_PEQ_on:
        return BassRow::CurveEditable;
    case ID_BIYF_EQ_PEQ:
    case PARAM_BIYF_EQ_PEQ_Frequency_0:
    case PARAM_BIYF_EQ_PEQ_Q_0:
        return BassRow::Parametric;
    case ID_OPEN_VIREZIZUDEDU_BETWEEN_MBS:
    case ID_OPEN_VIREZIZUDEDU_AFTER_MBS:
        return BassRow::BassBoostPlace;
    case PARAM_VIREZIZUDEDU_multiply_effect:
    case PARAM_VIREZIZUDEDU_headroom:
    case PARAM_VIREZIZUDEDU_lookahead:
    case PARAM_VIREZIZUDEDU_lowpass_freq:
    case PARAM_VIREZIZUDEDU_lowpass_slope:
    case PARAM_VIREZIZUDEDU_output_lowpass_freq:
    case PARAM_VIREZIZUDEDU_output_lowpass_slope:
        return BassRow::NewEngine;
    case ID_OPEN_BB_STRENGTH:
    case PARAM_BassBoost_Drive:
    case PARAM_BassBoost_Strength2:
    case ID_OPEN_BB_FREQS:
    case PARAM_BassBoost_Freq1:
    case PARAM_BassBoost_Freq2:
    case PARAM_BassBoost_HarmonicsFreq1:
    case PARAM_BassBoost_HarmonicsFreq2:
    case ID_OPEN_BB_BEHAVIOR:
    case PARAM_BassBoost_ClipLevelIsRelative:
    case PARAM_BassBoost_ClipLevel:
    case PARAM_BassBoost_PreserveLouderPeaks:
        return BassRow::LegacyEngine;
    case PARAM_BASSCLIPPER_mode_3_deform_factor:
        return BassRow::DeformFactor;
    case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on:
    case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level:
    case PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter:
        return BassRow::PostClip;
    case PARAM_BASSCLIPPER_remove_all_harmonics_offset:
        return BassRow::ClipperOffset;
    default:
        break;
    }
    if (isBassClipperLevel(id))
        return BassRow::ClipperLevel;
    const int role = exciterFamilyRole(id);
    if (role == 1)
        return BassRow::ExciterVolume;
    if (role == 3 || role == 5 || role == 7)
        return BassRow::ExciterMultiplier;
    return BassRow::None;
}

/// The shown states and display factors both walks give the bass pages, as
/// they reach each element (`row` is bassRowOf(p->id)).
void applyBassRow(ParSet& set, Param* p, BassRow row) {
    const int id = p->id;
    switch (row) {
    case BassRow::None:
        return;
    case BassRow::StrengthFactor:
        rules::setDisplayFactor(p, value(set, PARAM_QUICK_BIYF));
        return;
    case BassRow::Band1PreFilter:
        rules::setDisplayFactor(p, value(set, PARAM_biyf1_lowpass_freq));
        return;
    case BassRow::Band2PreFilter:
        rules::setDisplayFactor(p, value(set, PARAM_biyf2_lowpass_freq));
        return;
    case BassRow::NotSaved:
        p->setSaved(false);
        return;
    case BassRow::CurveEditable:
        // The curve is drawn by hand unless the parametric band makes it.
        if (Param* curve = set.param(PARAM_biyf_equalizer_peq))
            curve->setEditable(!(p->available && value(set, id) == 1));
        return;
    case BassRow::Parametric:
        dependents::setVisible(p, value(set, PARAM_BIYF_EQ_PEQ_on) == 1);
        return;
    case BassRow::BassBoostPlace:
        dependents::setVisible(p, on(set, PARAM_BassBoost_Enabled) &&
                                      value(set, PARAM_bassboost_before_mb) ==
                                          (id == ID_OPEN_VIREZIZUDEDU_BETWEEN_MBS ? 1 : 2));
        return;
    case BassRow::NewEngine:
        dependents::setVisible(p, value(set, PARAM_VIREZIZUDEDU_on) == 0);
        return;
    case BassRow::LegacyEngine:
        dependents::setVisible(p, value(set, PARAM_VIREZIZUDEDU_on) != 0);
        if (id == PARAM_BassBoost_Strength2)
            rules::setDisplayFactor(p, value(set, PARAM_QUICK_BB));
        return;
    case BassRow::DeformFactor:
        dependents::setVisible(p, value(set, PARAM_BASSCLIPPER_clipper_mode) == 3);
        return;
    case BassRow::PostClip: {
        bool postClip = on(set, PARAM_BassClipper_Enabled) &&
                        (value(set, PARAM_BASSCLIPPER_extra_soft_mode) > 0.0 ||
                         value(set, PARAM_BASSCLIPPER_clipper_mode) == 3);
        if (id == PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter)
            postClip = postClip && value(set, PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on) != 0;
        dependents::setVisible(p, postClip);
        return;
    }
    case BassRow::ClipperOffset:
        dependents::setVisible(p, value(set, PARAM_BASSCLIPPER_remove_harmonics_type_experimental) == 1);
        return;
    case BassRow::ClipperLevel:
        dependents::setVisible(p, value(set, PARAM_BASSCLIPPER_remove_harmonics_type_experimental) == 1);
        setDisplayOffset(p, value(set, PARAM_BASSCLIPPER_remove_all_harmonics_offset));
        return;
    case BassRow::ExciterVolume:
        rules::setDisplayFactor(p, value(set, PARAM_BE_volume));
        return;
    case BassRow::ExciterMultiplier: {
        // The family's multipliers show against its own volume.
        const bool third = id == PARAM_exciter_original_mul_start_3 ||
                           id == PARAM_exciter_original_mul_mid1_3 ||
                           id == PARAM_exciter_original_mul_mid2_3;
        rules::setDisplayFactor(
            p, value(set, third ? PARAM_exciter_volume_3 : PARAM_exciter_volume_2) *
                   value(set, PARAM_BE_volume));
        return;
    }
    }
}

/// The high-pass frequency the main chain runs its non-phase-linear filter
/// at (0 while it does not run it, or without a chain).
float mainChainNonLinearHighpass(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr ? chain->nonLinearHighpassHz.load(std::memory_order_relaxed) : 0.0f;
}

/// What the availability of the bass pages follows, read once when the walk
/// enters them (nothing in the walk changes a value). A block's switch is
/// taken as available by the rule its own step applies, so its headers,
/// which come before it, settle in the same walk.
struct BassTerms {
    bool hd = false;            ///< the hear-and-difference switch
    bool ibAvailable = false;   ///< the Immersive Bass switch is available
    bool ib = false;            ///< ... and on
    bool ibCleanup = false;     ///< its harmonics clean-up acts
    bool tbAvailable = false;   ///< the Duve Zozo switch is available
    bool tb = false;
    bool b1 = false, b2 = false; ///< its bands
    bool hpfLive = false;       ///< the chain runs a non-phase-linear high-pass
    bool sbbAvailable = false;  ///< the Sub Bass Boost switch is available
    bool sbb = false;
    bool parametric = false;    ///< the curve comes from the parametric band
    bool bbAvailable = false;   ///< the bass boost switch is available
    bool bb = false;
    bool legacy = false;        ///< the legacy bass boost engine is chosen
    bool beAvailable = false;   ///< the bass exciter switch is available
    bool be = false;
    bool bcAvailable = false;   ///< the bass clipper switch is available
    bool bc = false;
    bool asymptotic = false;    ///< the bass clipper's shape is the configurable one
    bool postClip = false;      ///< its overshoot protection applies
    bool postClipOn = false;
    bool cleanup = false;       ///< its harmonics clean-up acts
    bool configurable = false;  ///< ... with configurable levels
    bool voices = false;        ///< speech detection is on
    // The terms above combined as rules of single elements read them.
    bool always = true, never = false;
    bool ibDifference = false, tbHighpass = false, tbVoices = false, b1Difference = false,
         b2Difference = false, sbbDifference = false, bbDifference = false, bbNewEngine = false,
         bbLegacy = false, beDifference = false, beVoices = false, bcDifference = false,
         bcAsymptotic = false, postClipAfterCleanup = false;
};
/// One term of BassTerms.
using BassTerm = bool BassTerms::*;

BassTerms bassTermsOf(ParSet& set, const Common& instance) {
    BassTerms t;
    t.hd = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    // Some bass stage always runs below the stage limit, so the master
    // switch is always available.
    const bool all = value(set, PARAM_AllBassHighs_Enabled) != 0;
    const double blockSize = value(set, PARAM_QualityLatency_BlockSize);
    t.ibAvailable = all && stageRuns(immersiveBassStage(place(set, PARAM_BassKestris_place)));
    t.ib = t.ibAvailable && value(set, PARAM_BassKestris_Enabled) != 0;
    t.ibCleanup = t.ib && value(set, PARAM_BASSKESTRIS_remove_harmonics) > 0.0;
    t.tbAvailable =
        all && stageRuns(duveZozoStage(place(set, PARAM_biyf_before_mb))) && blockSize > 8;
    t.tb = t.tbAvailable && value(set, PARAM_biyf_on) != 0;
    t.b1 = t.tb && value(set, PARAM_biyf1_on) != 0;
    t.b2 = t.tb && value(set, PARAM_biyf2_on) != 0;
    t.hpfLive = mainChainNonLinearHighpass(instance) > 0.0f;
    t.sbbAvailable = t.tb && stageRuns(subBassBoostStage(place(set, PARAM_biyf_before_mb)));
    t.sbb = t.sbbAvailable && value(set, PARAM_biyf_equalizer_on) != 0;
    t.parametric = t.sbb && value(set, PARAM_BIYF_EQ_PEQ_on) == 1;
    t.bbAvailable = all && stageRuns(bassBoostStage(place(set, PARAM_bassboost_before_mb)));
    t.bb = t.bbAvailable && value(set, PARAM_BassBoost_Enabled) != 0;
    t.legacy = value(set, PARAM_VIREZIZUDEDU_on) != 0;
    t.beAvailable = blockSize > 9 && stageRuns(54);
    t.be = t.beAvailable && value(set, PARAM_BE_on) != 0;
    t.bcAvailable =
        blockSize >= 8 && stageRuns(bassClipperStage(place(set, PARAM_BassClipper_Location)));
    t.bc = t.bcAvailable && value(set, PARAM_BassClipper_Enabled) != 0;
    t.asymptotic = value(set, PARAM_BASSCLIPPER_clipper_mode) == 3;
    t.postClip = t.bc && (value(set, PARAM_BASSCLIPPER_extra_soft_mode) > 0.0 || t.asymptotic);
    t.postClipOn = t.postClip && value(set, PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on) != 0;
    t.cleanup = t.bc && value(set, PARAM_BASSCLIPPER_remove_harmonics) > 0.0;
    t.configurable =
        t.cleanup && value(set, PARAM_BASSCLIPPER_remove_harmonics_type_experimental) == 1;
    t.voices = on(set, PARAM_VoiceDetection_On);
    t.ibDifference = t.ib && t.hd;
    t.tbHighpass = t.tb && t.hpfLive;
    t.tbVoices = t.tb && t.voices;
    t.b1Difference = t.b1 && t.hd;
    t.b2Difference = t.b2 && t.hd;
    t.sbbDifference = t.sbb && t.hd;
    t.bbDifference = t.bb && t.hd;
    t.bbNewEngine = t.bb && !t.legacy;
    t.bbLegacy = t.bb && t.legacy;
    t.beDifference = t.be && t.hd;
    t.beVoices = t.be && t.voices;
    t.bcDifference = t.bc && t.hd;
    t.bcAsymptotic = t.bc && t.asymptotic;
    t.postClipAfterCleanup = t.postClipOn && t.cleanup;
    return t;
}

/// The term of BassTerms the availability of element `id` of the bass pages
/// follows.
BassTerm bassTermOf(int id) {
    if (isImmersiveBassLevel(id))
        return &BassTerms::ibCleanup;
    if (isBassClipperLevel(id))
        return &BassTerms::configurable;
    if (exciterFamilyRole(id) >= 0)
        return &BassTerms::be;
    switch (id) {
    // Overview
    case ID_OPEN_BASSHIGHS_ALL:
    case PARAM_AllBassHighs_Enabled:
        return &BassTerms::always;
    case ID_OPEN_BASSKESTRIS:
    case ID_OPEN_BASSKESTRIS_GEN2:
        return &BassTerms::ibAvailable;
    case ID_KestrisBass_PLACE_0:
    case OUTPUT_BASSKESTRIS:
        return &BassTerms::ib;
    case ID_BIYF_MAIN_0:
        return &BassTerms::tbAvailable;
    case ID_BIYF_PLACE_0:
    case ID_OPEN_TB_AMP_0:
        return &BassTerms::tb;
    case OUTPUT_WB1:
    case OUTPUT_WB1_AA:
        return &BassTerms::b1;
    case OUTPUT_WB2:
    case OUTPUT_WB2_AA:
        return &BassTerms::b2;
    case LOCK_BB_VISIBLE:
        return &BassTerms::never;
    case ID_OPEN_BB_GEN_0:
        return &BassTerms::bbAvailable;
    case ID_OPEN_BB_PLACE_0:
    case ID_OPEN_BB_AMP_0:
    case OUTPUT_BB:
        return &BassTerms::bb;
    case ID_OPEN_BASSEXITER:
        return &BassTerms::beAvailable;
    case ID_OPEN_BE_MAIN: // as built: it follows the bass clipper
        return &BassTerms::bc;
    case ID_OPEN_BASSCLIPPER_0:
        return &BassTerms::bcAvailable;
    case ID_OPEN_BASSCLIPPER_PLACE_0:
    case ID_OPEN_BC_RED_0:
    case OUTPUT_BASSCLIPPER:
        return &BassTerms::bc;
    // Solo listening
    case PARAM_BassKestris_Hear:
    case PARAM_biyf_hear:
    case PARAM_biyf_equalizer_hear:
    case PARAM_BassBoost_Hear:
    case PARAM_BE_hear:
    case PARAM_BassClipper_Hear:
        return &BassTerms::hd;
    // Immersive Bass
    case ID_OPEN_BASSKESTRIS_GEN:
    case PARAM_BassKestris_Enabled:
        return &BassTerms::ibAvailable;
    case PARAM_BassKestris_Difference:
        return &BassTerms::ibDifference;
    case ID_BK_PLACE: case PARAM_BassKestris_place: case ID_OPEN_BASSKESTRIS_AMP:
    case ID_BASSKESTRIS_MAIN: case ID_BASSKESTRIS_MAIN_STRENGTH: case ID_BASSKESTRIS_MAIN_INPUT:
    case ID_BASSKESTRIS_MAIN_OUTPUT: case ID_BASSKESTRIS_IBFILTER:
    case ID_OPEN_BASSKESTRIS_INSANE_SETTINGS: case PARAM_BASSKESTRIS_multiply_effect:
    case PARAM_BASSKESTRIS_even_min_amp: case PARAM_BASSKESTRIS_even_max_amp:
    case PARAM_BASSKESTRIS_lowpass_freq: case PARAM_BASSKESTRIS_lowpass_slope:
    case PARAM_BASSKESTRIS_output_highpass_freq: case PARAM_BASSKESTRIS_output_highpass_slope:
    case PARAM_BASSKESTRIS_output_lowpass_freq: case PARAM_BASSKESTRIS_output_lowpass_slope:
    case ID_BASSKESTRIS_CLEANUP: case PARAM_BASSKESTRIS_remove_harmonics:
        return &BassTerms::ib;
    case PARAM_BASSKESTRIS_remove_all_harmonics_offset:
    case PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter:
    case ID_BASSKESTRIS_CLEANUP_MAXLEVELS:
        return &BassTerms::ibCleanup;
    // Duve Zozo
    case ID_ALLBASSHIGHS_MAIN4:
        return &BassTerms::always;
    case ID_BIYF_MAIN:
    case PARAM_biyf_on:
        return &BassTerms::tbAvailable;
    case ID_BIYF_PLACE: case PARAM_biyf_before_mb: case ID_BIYF_HPF:
    case ID_BIYF_HPF_COMPATIBILITY: case PARAM_biyf_compatibility_legacy_incoming_copy:
    case ID_biyf_SPEECH: case ID_OPEN_BIYF_1: case ID_OPEN_BIYF_2: case ID_OPEN_BIYF_BANDS:
    case ID_OPEN_BIYF_BANDS_MAIN: case ID_OPEN_BIYF_INSANE_SETTINGS: case ID_BIYF1_MAIN:
    case PARAM_biyf1_on: case ID_BIYF2_MAIN: case PARAM_biyf2_on: case ID_BIYF_EQ_MAIN2:
        return &BassTerms::tb;
    case PARAM_biyf_relative_non_phase_linear_hpf_frequency:
        return &BassTerms::tbHighpass;
    case PARAM_BIYF_voice_effect:
        return &BassTerms::tbVoices;
    case PARAM_biyf1_diff:
        return &BassTerms::b1Difference;
    case PARAM_biyf2_diff:
        return &BassTerms::b2Difference;
    case PARAM_biyf1_volume: case ID_BIYF1_INTERNAL: case PARAM_biyf1_lowpass_freq:
    case PARAM_biyf1_lpf_pre_filter: case PARAM_biyf1_drop_per_oct:
    case PARAM_biyf1_drop_steepness: case PARAM_biyf1_prering_clip_level:
    case PARAM_biyf1_voice_start_freq: case PARAM_biyf1_lows_vs_voice_multiplier:
        return &BassTerms::b1;
    case PARAM_biyf2_volume: case ID_BIYF2_INTERNAL: case PARAM_biyf2_lowpass_freq:
    case PARAM_biyf2_lpf_pre_filter: case PARAM_biyf2_drop_per_oct:
    case PARAM_biyf2_drop_steepness: case PARAM_biyf2_prering_clip_level:
    case PARAM_biyf2_voice_start_freq: case PARAM_biyf2_lows_vs_voice_multiplier:
        return &BassTerms::b2;
    // Sub Bass Boost
    case PARAM_biyf_equalizer_on:
        return &BassTerms::sbbAvailable;
    case PARAM_biyf_equalizer_diff:
        return &BassTerms::sbbDifference;
    case ID_BIYF_EQ_PEQ:
    case PARAM_BIYF_EQ_PEQ_Frequency_0:
    case PARAM_BIYF_EQ_PEQ_Q_0:
        return &BassTerms::parametric;
    case PARAM_biyf_equalizer_peq: case ID_BIYF_EQ_MAIN: case PARAM_BIYF_EQ_PEQ_on:
    case ID_BIYF_EQ_COMPRESSOR_OUTPUT: case PARAM_biyf_biyfEqualizer_effectStrength:
    case ID_BIYF_CompressorEffect: case PARAM_biyf_biyfEqualizer_reduction:
    case ID_BIYF_EQ_COMPRESSOR2: case PARAM_biyf_Singleband_threshold:
    case PARAM_biyf_Singleband_clip: case PARAM_biyf_Singleband_downspeed:
    case PARAM_biyf_Singleband_upspeed: case PARAM_biyf_Singleband_ratio:
    case PARAM_biyf_Singleband_itu1770_bass: case PARAM_biyf_Singleband_release_hold:
    case ID_BIYF_Singleband_OutBar:
        return &BassTerms::sbb;
    // Virezizudedu
    case ID_ALLBASSHIGHS_MAIN3:
    case ID_OPEN_VIREZIZUDEDU_BETWEEN_MBS:
    case ID_OPEN_VIREZIZUDEDU_AFTER_MBS:
        return &BassTerms::always;
    case ID_OPEN_BB_GEN:
    case PARAM_BassBoost_Enabled:
        return &BassTerms::bbAvailable;
    case PARAM_BassBoost_Difference:
        return &BassTerms::bbDifference;
    case ID_OPEN_BB_PLACE: case PARAM_bassboost_before_mb: case ID_BASS_BOOST_LEGACY:
    case PARAM_VIREZIZUDEDU_on: case ID_OPEN_BB_AMP: case ID_NCME_VIREZIZUDEDU_MAIN:
    case ID_VIREZIZUDEDU_FREQUENCIES:
        return &BassTerms::bb;
    // The legacy switch is available exactly while the bass boost is on.
    case PARAM_VIREZIZUDEDU_multiply_effect: case PARAM_VIREZIZUDEDU_headroom:
    case PARAM_VIREZIZUDEDU_lookahead: case PARAM_VIREZIZUDEDU_lowpass_freq:
    case PARAM_VIREZIZUDEDU_lowpass_slope: case PARAM_VIREZIZUDEDU_output_lowpass_freq:
    case PARAM_VIREZIZUDEDU_output_lowpass_slope:
        return &BassTerms::bbNewEngine;
    case ID_OPEN_BB_STRENGTH: case PARAM_BassBoost_Drive: case PARAM_BassBoost_Strength2:
    case ID_OPEN_BB_FREQS: case PARAM_BassBoost_Freq1: case PARAM_BassBoost_Freq2:
    case PARAM_BassBoost_HarmonicsFreq1: case PARAM_BassBoost_HarmonicsFreq2:
    case ID_OPEN_BB_BEHAVIOR: case PARAM_BassBoost_ClipLevelIsRelative:
    case PARAM_BassBoost_ClipLevel: case PARAM_BassBoost_PreserveLouderPeaks:
        return &BassTerms::bbLegacy;
    // Bass exciter
    case ID_BE_MAIN:
    case PARAM_BE_on:
        return &BassTerms::beAvailable;
    case PARAM_BE_diff:
        return &BassTerms::beDifference;
    case PARAM_BE_volume: case PARAM_exciter_swap_channels: case PARAM_exciter_extreme_quality:
    case PARAM_BE_start_at_freq_2: case PARAM_BE_start_at_freq_1: case ID_OPEN_BE_SPEECH:
    case ID_OPEN_BE_INSANE_SETTINGS:
        return &BassTerms::be;
    case PARAM_BE_voice_effect:
        return &BassTerms::beVoices;
    // Bass clipper
    case ID_OPEN_BASSCLIPPER2:
    case ID_OPEN_BASSCLIPPER:
    case PARAM_BassClipper_Enabled:
        return &BassTerms::bcAvailable;
    case PARAM_BassClipper_Difference:
        return &BassTerms::bcDifference;
    case PARAM_BASSCLIPPER_mode_3_deform_factor:
        return &BassTerms::bcAsymptotic;
    case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on:
        return &BassTerms::postClip;
    case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level:
        return &BassTerms::postClipOn;
    case PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter:
        return &BassTerms::postClipAfterCleanup;
    case PARAM_BASSCLIPPER_remove_harmonics_type_experimental:
        return &BassTerms::cleanup;
    case PARAM_BASSCLIPPER_remove_all_harmonics_offset:
    case PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter:
        return &BassTerms::configurable;
    default:
        // The rest of the bass clipper's page follows its switch.
        return &BassTerms::bc;
    }
}

/// The legacy bass boost's four frequencies, low to high.
constexpr int kBassBoostFrequencies[] = {PARAM_BassBoost_Freq1, PARAM_BassBoost_Freq2,
                                         PARAM_BassBoost_HarmonicsFreq1,
                                         PARAM_BassBoost_HarmonicsFreq2};

/// Where the `which`th frequency (see kBassBoostFrequencies) goes to keep its
/// place among `v`: below the next one by 50, above the one before by 50,
/// the lower filter's end capped by the higher filter's start.
double orderedBassBoostFrequency(int which, const double (&v)[4]) {
    const double f1 = v[0], f2 = v[1], h1 = v[2], h2 = v[3];
    switch (which) {
    case 0: {
        const double top = f2 - 50 > 0 ? f2 - 50 : 0;
        return f1 >= top ? top : f1;
    }
    case 1: {
        const double x = f2 > f1 + 50 ? f2 : f1 + 50;
        return x >= h1 ? h1 : x;
    }
    case 2: {
        const double y = h1 > f2 ? h1 : f2;
        return y >= h2 - 50 ? h2 - 50 : y;
    }
    default:
        return h2 > h1 + 50 ? h2 : h1 + 50;
    }
}

/// Keeps the legacy bass boost's four frequencies in order, 50 Hz apart.
/// Only a frequency touched since a pass last looked is corrected (through
/// the float's setter, unclamped); the touched ones are corrected in turn
/// until none moves, so a load that brings several out of order puts them
/// in order at once, while a single change is corrected exactly once. A
/// correction reaches the frequency's setting at once and is not seen as a
/// change by the next pass.
void orderBassBoostFrequencies(ParSet& set, Common& instance) {
    Param* params[4] = {};
    bool touched[4] = {};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        Param* p = set.param(kBassBoostFrequencies[i]);
        if (p == nullptr)
            return;
        params[i] = p;
        const bool changed = dependents::takeChanged(p);
        const bool stateChanged = takeViewFlag(p->stateChanged, kChangeMarkView);
        touched[i] = changed || stateChanged;
        any = any || touched[i];
    }
    if (!any)
        return;
    bool corrected[4] = {};
    // Three rounds of corrections settle any four values; the bound keeps
    // a surprise from looping.
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        for (int i = 0; i < 4; ++i) {
            if (!touched[i])
                continue;
            double v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = paramNumberOr(params[k], 0.0);
            if (dependents::setSnapped(params[i], orderedBassBoostFrequency(i, v))) {
                corrected[i] = true;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    for (int i = 0; i < 4; ++i) {
        if (!touched[i])
            continue;
        dependents::takeChanged(params[i]);
        takeViewFlag(params[i]->stateChanged, kChangeMarkView);
        if (corrected[i])
            highsBassClippersToRecord(params[i], instance);
    }
}

/// What the dependents walk does at an element of the bass pages beside its
/// row rule.
enum class BassDependents : std::uint8_t {
    Row,                  ///< the row rule alone
    BassBoostHeader,      ///< deprecated unless the bass boost is on
    Deprecated,
    BassBoostGroup,       ///< the overview's bass boost group
    BassBoostFrequencies, ///< the row rule, then the four frequencies kept in order
    SubBassCurve,         ///< the Sub Bass Boost curve's change watch
};

BassDependents bassDependentsOf(int id) {
    switch (id) {
    case ID_SUBLEVEL_BASSBOOST:
        return BassDependents::BassBoostHeader;
    case PARAM_biyf_compatibility_legacy_incoming_copy:
        return BassDependents::Deprecated;
    case ID_OPEN_BB_GEN_0:
    case ID_OPEN_BB_PLACE_0:
    case ID_OPEN_BB_AMP_0:
    case OUTPUT_BB:
        return BassDependents::BassBoostGroup;
    case PARAM_BassBoost_Freq1: // the first of the four
        return BassDependents::BassBoostFrequencies;
    case ID_BIYF_Singleband_OutBar:
        return BassDependents::SubBassCurve;
    default:
        return BassDependents::Row;
    }
}

/// The dependents walk over one element of the bass pages (`what` is
/// bassDependentsOf(p->id), `row` bassRowOf(p->id)).
void applyBassDependents(ParSet& set, Common& instance, Param* p, BassDependents what, BassRow row) {
    switch (what) {
    case BassDependents::BassBoostHeader:
        markDeprecated(set, p, on(set, PARAM_BassBoost_Enabled));
        return;
    case BassDependents::Deprecated:
        markDeprecated(set, p, false);
        return;
    case BassDependents::BassBoostGroup:
        // The overview's bass boost group: in the layout while the bass boost
        // is to be shown and the interface is unlocked.
        dependents::setShown(p, value(set, LOCK_BB_VISIBLE) != 0 && set.unlockedState != 0);
        return;
    case BassDependents::BassBoostFrequencies:
        applyBassRow(set, p, row);
        orderBassBoostFrequencies(set, instance);
        return;
    case BassDependents::SubBassCurve:
        watchSubBassCurve(set);
        return;
    case BassDependents::Row:
        applyBassRow(set, p, row);
        return;
    }
}

// ---- The group's steps by tree position ---------------------------------------------------

/// The rule the dependents walk gives an element of the highs, bandpass and
/// wideband compressor pages, one for each set of elements it treats alike.
enum class MainDependents : std::uint8_t {
    None,
    DelossifierDetection, ///< shown with the delossifier's spectral hole switch
    NotSaved,
    BandpassView,         ///< the band-pass overview
    HighpassMode,         ///< the linearity mode the rows after it read
    NonLinearOrder,
    PreciseFilter,
    InSideChains,
    SideChainOffset,
    AvoidArtifacts,
    DeprecatedWidebandRow, ///< the wideband row, then deprecated
    DigitalMeter,
    AnalogMeter,
    LimitSpeedRight,
    CompatibilityMode,
    ProgressiveUpdated,
    RatioMax,
    OldCompressorHeader,
    OldCompressorSwitch,
    OldCompressorMeter,
    OldCompressorSpeeds,  ///< shown in the old compressor's compressor style
    OldAgcSpeeds,         ///< shown in its AGC style
    WidebandRow,          ///< the wideband compressor's shared row rules alone
};

/// Whether the wideband compressor's shared row rules act on `id` (whose row
/// gives rule `shown`) beyond the elements that name them.
bool hasWidebandRow(int id, WidebandRule shown) {
    return id >= 0 && (shown != WidebandRule::None || id == PARAM_Singleband2_DetectionType ||
                       id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change ||
                       id == ID_OPEN_SINGLE_TRADITIONAL || id == PARAM_Singleband2_gate ||
                       id == PARAM_Singleband2_upspeed || id == PARAM_Singleband2_brake);
}

MainDependents mainDependentsOf(int id, WidebandRule shown) {
    switch (id) {
    case PARAM_hiyf_highpass_detection_delossifier:
        return MainDependents::DelossifierDetection;
    case PARAM_bandpass_hear:
        return MainDependents::NotSaved;
    case ID_BANDPASSMINI_HPF:
        return MainDependents::BandpassView;
    case PARAM_HighpassFilterPhaseLinearMode:
        return MainDependents::HighpassMode;
    case PARAM_HighpassFilter_non_phase_linear_order:
        return MainDependents::NonLinearOrder;
    case PARAM_highpass_precise_filter_2019:
        return MainDependents::PreciseFilter;
    case PARAM_highpass_in_side_chains:
        return MainDependents::InSideChains;
    case PARAM_highpass_sidechain_offset:
    case PARAM_highpass_sidechain_offset_bigstep:
        return MainDependents::SideChainOffset;
    case PARAM_highpass_force_post_filter_avoid_artifacts:
        return MainDependents::AvoidArtifacts;
    case PARAM_Singleband2_Type12:
    case PARAM_Singleband3_allow_SPEEDUP:
    case PARAM_Singleband3_symmetric_release_threshold_autopow2:
    case PARAM_Singleband3_attackResistance_AutoFix:
    case PARAM_Singleband3_releaseResistance_AutoFix:
        return MainDependents::DeprecatedWidebandRow;
    case ID_Singleband2_OutBar:
        return MainDependents::DigitalMeter;
    case ID_Singleband_OutBar3:
        return MainDependents::AnalogMeter;
    case PARAM_Singleband3_limit_speed_right:
        return MainDependents::LimitSpeedRight;
    case PARAM_Singleband2_attack_compatibility_mode:
        return MainDependents::CompatibilityMode;
    case PARAM_Singleband3_ratio_progressive_UPDATED:
        return MainDependents::ProgressiveUpdated;
    case PARAM_Singleband3_ratio_max:
        return MainDependents::RatioMax;
    case ID_SUBLEVEL_SINGLEBAND:
        return MainDependents::OldCompressorHeader;
    case PARAM_Singleband_on:
        return MainDependents::OldCompressorSwitch;
    case ID_Singleband_OutBar2:
        return MainDependents::OldCompressorMeter;
    case ID_OPEN_SINGLE_SPEEDS:
    case PARAM_Singleband_compr_maxvol:
    case PARAM_Singleband_compr_upspeed:
    case PARAM_Singleband_compr_downspeed:
    case PARAM_Singleband_compr_limiter:
        return MainDependents::OldCompressorSpeeds;
    case ID_OPEN_SINGLE_AGCSPEEDS:
    case PARAM_Singleband_AgcStyle_target_level:
    case PARAM_singlebandFinalAgc_compr_upspeed:
    case PARAM_singlebandFinalAgc_compr_downspeed:
    case PARAM_Singleband_AgcStyle_remove_remaining_peaks_above:
        return MainDependents::OldAgcSpeeds;
    default:
        return hasWidebandRow(id, shown) ? MainDependents::WidebandRow : MainDependents::None;
    }
}

/// The availability rule of an element of the highs, bandpass and wideband
/// compressor pages, one for each set of elements whose availability follows
/// the same terms (named after the set's first element; Other: the rest of
/// the wideband compressor and its side chain, which follow its switch).
enum class MainAvailability : std::uint8_t {
    Other,
    SublevelHighseffects,
    HiyfOn,
    HiyfDiff,
    HiyfHear,
    HiyfHighpassDetectionDelossifier,
    HiyfHighpassDetectionAuto,
    HiyfShapeWidth,
    HiyfMain,
    HeMain,
    HeOn,
    HeDiff,
    HePlace,
    SublevelBandpassMeterbar,
    OpenOutputGen,
    LowpassFilterEnabled,
    BandpassHear,
    BandpassminiHpf,
    OpenOutputHi,
    HighpassFilterPhaseLinearMode,
    HighpassFilterNonPhaseLinearOrder,
    HighpassPreciseFilter2019,
    HighpassInSideChains,
    HighpassSidechainOffset,
    HighpassForcePostFilter,
    HighpassForcePostFilterAvoidArtifacts,
    HighpassDiff,
    LowpassFilterFrequency,
    LowpassOverriddenByFm,
    OpenSingleGen2,
    Singleband2On,
    Singleband2Diff,
    Singleband2Type12,
    Singleband2OutBar,
    SinglebandOutBar3,
    Singleband3LimitSpeed,
    Singleband3LimitSpeedRight,
    Singleband3PeakModeAttackSpeedup,
    Singleband3AttackSpeedLetThrough,
    Singleband3ReleaseSpeedLetThrough,
    Singleband2AttackCompatibilityMode,
    Singleband3MaxGateSpeed,
    Singleband3GateSpeed,
    Singleband3DynamicattackreleaseDynamicThresholdFast,
    Singleband3DynamicattackreleaseDynamicThresholdSlow,
    Singleband3DynamicattackreleaseDynamicSpeedChangeRelFast,
    Singleband3PeakMode,
    Singleband2Feedback,
    Singleband3RmsSize,
    Singleband3RatioProgressiveUpdated,
    Singleband3RatioMax,
    Singleband3RatioMaxAt,
    Singleband3MaxReleaseSpeedup,
    Singleband3Covfefe,
    Singleband3KeepSumOfChannelsConstant,
    Singleband2FastAttackRatio,
    Singleband2RmsBlockSize,
    Singleband2PeakBaseValue,
    Singleband2Peq,
    OpenSingleGen,
    SinglebandOn,
    SinglebandDiff,
    OpenSingleStyle,
    SinglebandOutBar2,
    OpenSingleSpeeds,
    OpenSingleAgcspeeds,
};

MainAvailability mainAvailabilityOf(int id) {
    switch (id) {
    case ID_SUBLEVEL_HIGHSEFFECTS:
    case ID_ALLBASSHIGHS_MAIN2:
        return MainAvailability::SublevelHighseffects;
    case PARAM_hiyf_on:
        return MainAvailability::HiyfOn;
    case PARAM_hiyf_diff:
        return MainAvailability::HiyfDiff;
    case PARAM_hiyf_hear:
    case PARAM_HE_hear:
    case PARAM_Singleband2_hear:
        return MainAvailability::HiyfHear;
    case PARAM_hiyf_highpass_detection_delossifier:
        return MainAvailability::HiyfHighpassDetectionDelossifier;
    case PARAM_hiyf_highpass_detection_auto:
        return MainAvailability::HiyfHighpassDetectionAuto;
    case PARAM_hiyf_shape_width:
    case PARAM_hiyf_shape_distance:
    case PARAM_hiyf_shape_collect_immediately:
        return MainAvailability::HiyfShapeWidth;
    case ID_HIYF_MAIN:
    case PARAM_hiyf_before_mb:
    case PARAM_hiyf_volume:
    case ID_HIYF_FREQS:
    case ID_OPEN_HIYF_INSANE_SETTINGS:
    case ID_OPEN_HIYF_INSANE_SETTINGS_QUALITY:
    case ID_OPEN_HIYF_INSANE_SETTINGS_FILTERING:
    case ID_OPEN_HIYF_INSANE_SETTINGS_OTHER:
    case PARAM_hiyf_start_at_freq_2:
    case PARAM_hiyf_start_at_freq_1:
    case PARAM_hiyf_peak_distance_multiplier:
    case PARAM_hiyf_peak_distance_maximum:
    case PARAM_hiyf_x4:
    case PARAM_hiyf_on_beta008_one_band:
    case ID_HIYF_MAIN_INSPECTRUM:
    case INPUT_HIYF:
    case ID_HIYF_MAIN_OUTSPECTRUM:
    case OUTPUT_HIYF:
    case ID_HIYF_MAIN_GATE:
    case PARAM_hiyf_NoiseLevel:
        return MainAvailability::HiyfMain;
    case ID_HE_MAIN:
        return MainAvailability::HeMain;
    case PARAM_HE_on:
        return MainAvailability::HeOn;
    case PARAM_HE_diff:
        return MainAvailability::HeDiff;
    case PARAM_HE_place:
    case PARAM_HE_effectStrength:
    case PARAM_HE_start_freq:
    case PARAM_HE_end_freq:
    case PARAM_HE_invert:
    case PARAM_HE_swap_channels:
    case PARAM_HE_percentage_of_peak:
    case PARAM_HE_percentage_of_adjustment:
    case PARAM_HE_use_climbing_offset:
    case PARAM_HE_oversample:
    case ID_OPEN_HE_INSANE_SETTINGS:
        return MainAvailability::HePlace;
    case ID_SUBLEVEL_BANDPASS_METERBAR:
        return MainAvailability::SublevelBandpassMeterbar;
    case ID_OPEN_OUTPUT_GEN:
        return MainAvailability::OpenOutputGen;
    case PARAM_LowpassFilterEnabled:
        return MainAvailability::LowpassFilterEnabled;
    case PARAM_bandpass_hear:
        return MainAvailability::BandpassHear;
    case ID_BANDPASSMINI_HPF:
        return MainAvailability::BandpassminiHpf;
    case ID_OPEN_OUTPUT_HI:
    case ID_OPEN_OUTPUT_HI_INSANE_SETTINGS:
    case PARAM_HighpassFilterFrequency:
    case ID_OPEN_OUTPUT_LOW:
    case ID_OPEN_OUTPUT_LOW_INSANE_SETTINGS:
    case PARAM_LowpassBeforeProcessing:
        return MainAvailability::OpenOutputHi;
    case PARAM_HighpassFilterPhaseLinearMode:
        return MainAvailability::HighpassFilterPhaseLinearMode;
    case PARAM_HighpassFilter_non_phase_linear_order:
        return MainAvailability::HighpassFilterNonPhaseLinearOrder;
    case PARAM_highpass_precise_filter_2019:
        return MainAvailability::HighpassPreciseFilter2019;
    case PARAM_highpass_in_side_chains:
        return MainAvailability::HighpassInSideChains;
    case PARAM_highpass_sidechain_offset:
    case PARAM_highpass_sidechain_offset_bigstep:
        return MainAvailability::HighpassSidechainOffset;
    case PARAM_highpass_force_post_filter:
        return MainAvailability::HighpassForcePostFilter;
    case PARAM_highpass_force_post_filter_avoid_artifacts:
        return MainAvailability::HighpassForcePostFilterAvoidArtifacts;
    case PARAM_highpass_diff:
    case PARAM_lowpass_diff:
        return MainAvailability::HighpassDiff;
    case PARAM_LowpassFilterFrequency:
        return MainAvailability::LowpassFilterFrequency;
    case ID_Lowpass_Overridden_By_FM:
        return MainAvailability::LowpassOverriddenByFm;
    case ID_OPEN_SINGLE_GEN2:
        return MainAvailability::OpenSingleGen2;
    case PARAM_Singleband2_on:
        return MainAvailability::Singleband2On;
    case PARAM_Singleband2_diff:
        return MainAvailability::Singleband2Diff;
    case PARAM_Singleband2_Type12:
    case PARAM_Singleband3_allow_SPEEDUP:
    case PARAM_Singleband3_symmetric_release_threshold_autopow2:
    case PARAM_Singleband3_attackResistance_AutoFix:
    case PARAM_Singleband3_releaseResistance_AutoFix:
        return MainAvailability::Singleband2Type12;
    case ID_Singleband2_OutBar:
        return MainAvailability::Singleband2OutBar;
    case ID_Singleband_OutBar3:
        return MainAvailability::SinglebandOutBar3;
    case PARAM_Singleband3_limit_speed:
    case PARAM_Singleband3_limit_before_compress:
    case PARAM_Singleband3_legacy_limiter:
        return MainAvailability::Singleband3LimitSpeed;
    case PARAM_Singleband3_limit_speed_right:
        return MainAvailability::Singleband3LimitSpeedRight;
    case PARAM_Singleband3_peak_mode_attack_speedup:
        return MainAvailability::Singleband3PeakModeAttackSpeedup;
    case PARAM_Singleband3_attackSpeedLetThrough:
    case PARAM_Singleband3_attack_oil_temperature_rise_speed:
        return MainAvailability::Singleband3AttackSpeedLetThrough;
    case PARAM_Singleband3_releaseSpeedLetThrough:
    case PARAM_Singleband3_release_oil_temperature_rise_speed:
        return MainAvailability::Singleband3ReleaseSpeedLetThrough;
    case PARAM_Singleband2_attack_compatibility_mode:
        return MainAvailability::Singleband2AttackCompatibilityMode;
    case PARAM_Singleband3_max_gate_speed:
        return MainAvailability::Singleband3MaxGateSpeed;
    case PARAM_Singleband3_gate_speed:
        return MainAvailability::Singleband3GateSpeed;
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
        return MainAvailability::Singleband3DynamicattackreleaseDynamicThresholdFast;
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
        return MainAvailability::Singleband3DynamicattackreleaseDynamicThresholdSlow;
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow:
        return MainAvailability::Singleband3DynamicattackreleaseDynamicSpeedChangeRelFast;
    case PARAM_Singleband3_peak_mode:
        return MainAvailability::Singleband3PeakMode;
    case PARAM_Singleband2_feedback:
        return MainAvailability::Singleband2Feedback;
    case PARAM_Singleband3_rms_size:
        return MainAvailability::Singleband3RmsSize;
    case PARAM_Singleband3_ratio_progressive_UPDATED:
        return MainAvailability::Singleband3RatioProgressiveUpdated;
    case PARAM_Singleband3_ratio_max:
        return MainAvailability::Singleband3RatioMax;
    case PARAM_Singleband3_ratio_max_at:
        return MainAvailability::Singleband3RatioMaxAt;
    case PARAM_Singleband3_max_release_speedup:
        return MainAvailability::Singleband3MaxReleaseSpeedup;
    case PARAM_Singleband3_covfefe:
    case PARAM_Singleband3_rms_allow_fast_s_db_band0:
        return MainAvailability::Singleband3Covfefe;
    case PARAM_Singleband3_keep_sum_of_channels_constant:
        return MainAvailability::Singleband3KeepSumOfChannelsConstant;
    case PARAM_Singleband2_fast_attack_ratio:
    case PARAM_Singleband2_fast_enable_minimum_drop:
    case PARAM_Singleband2_fast_attack_faster:
    case PARAM_Singleband2_fast_release_faster:
        return MainAvailability::Singleband2FastAttackRatio;
    case PARAM_Singleband2_RMS_block_size:
        return MainAvailability::Singleband2RmsBlockSize;
    case PARAM_Singleband2_PEAK_base_value:
    case PARAM_Singleband2_PEAK_bass_sensitivity:
    case PARAM_Singleband2_PEAK_bass_pow:
        return MainAvailability::Singleband2PeakBaseValue;
    case PARAM_Singleband2_peq:
        return MainAvailability::Singleband2Peq;
    case ID_OPEN_SINGLE_GEN:
        return MainAvailability::OpenSingleGen;
    case PARAM_Singleband_on:
        return MainAvailability::SinglebandOn;
    case PARAM_Singleband_diff:
        return MainAvailability::SinglebandDiff;
    case ID_OPEN_SINGLE_STYLE:
    case PARAM_Singleband_AgcStyle:
    case ID_OPEN_SINGLE_AMP:
        return MainAvailability::OpenSingleStyle;
    case ID_Singleband_OutBar2:
        return MainAvailability::SinglebandOutBar2;
    case ID_OPEN_SINGLE_SPEEDS:
    case PARAM_Singleband_compr_maxvol:
    case PARAM_Singleband_compr_upspeed:
    case PARAM_Singleband_compr_downspeed:
    case PARAM_Singleband_compr_limiter:
        return MainAvailability::OpenSingleSpeeds;
    case ID_OPEN_SINGLE_AGCSPEEDS:
    case PARAM_Singleband_AgcStyle_target_level:
    case PARAM_singlebandFinalAgc_compr_upspeed:
    case PARAM_singlebandFinalAgc_compr_downspeed:
    case PARAM_Singleband_AgcStyle_remove_remaining_peaks_above:
        return MainAvailability::OpenSingleAgcspeeds;
    default:
        return MainAvailability::Other;
    }
}

/// The stretches of the group, each with rules of its own: the highs,
/// bandpass and wideband compressor pages (and the end markers), the bass
/// pages, the limiting and clipping pages to the end.
enum class Pages : std::uint8_t { Main, Bass, Limiting };

/// What the availability and dependents walks do at one element, worked out
/// from its id and the stretch it stands in, so that a walk goes straight to
/// an element's rules and passes an element without rules as cheaply as a
/// walk with none.
struct Step {
    std::int32_t id = ID_NONE;
    Pages pages = Pages::Main;
    /// Its web box width in the dependents walk (0: it keeps its own).
    std::int16_t box = 0;
    /// The dependents walk leaves the element as it is.
    bool quiet = false;
    /// How many elements from here on the dependents walk leaves as they are
    /// (0: this one has a rule), so it steps over them at once.
    std::uint16_t quietRun = 0;
    // The highs, bandpass and wideband compressor pages.
    bool widebandRow = false; ///< hasWidebandRow
    std::uint8_t availability = 0; ///< its MainAvailability
    WidebandStep wide;
    MainDependents dependents = MainDependents::None;
    // The bass pages.
    BassRow bassRow = BassRow::None;
    BassDependents bassDependents = BassDependents::Row;
    BassTerm bassTerm = nullptr;
    // The limiting and clipping pages.
    LimitingStep limiting;
};

Step stepOf(int id, Pages pages, WidebandRule shown) {
    Step step;
    step.id = id;
    step.pages = pages;
    switch (pages) {
    case Pages::Main:
        step.box = static_cast<std::int16_t>(hbc::boxWidthAt(id, kPassBoxLevel));
        step.widebandRow = hasWidebandRow(id, shown);
        step.wide = widebandStepOf(id, shown);
        step.availability = static_cast<std::uint8_t>(mainAvailabilityOf(id));
        step.dependents = mainDependentsOf(id, shown);
        step.quiet = step.box == 0 && step.dependents == MainDependents::None;
        break;
    case Pages::Bass:
        step.box = static_cast<std::int16_t>(hbc::boxWidthAt(id, kPassBoxLevel));
        step.bassRow = bassRowOf(id);
        step.bassDependents = bassDependentsOf(id);
        step.bassTerm = bassTermOf(id);
        step.quiet = step.box == 0 && step.bassRow == BassRow::None &&
                     step.bassDependents == BassDependents::Row;
        break;
    case Pages::Limiting:
        step.limiting = limitingStepOf(id);
        // The stretch's first element starts the walk's record of it.
        step.quiet = step.limiting.box == 0 && step.limiting.row == LimitingRow::None &&
                     !startsLimitingStretch(id);
        break;
    }
    return step;
}

/// The stretch an element stands in, followed as the walks follow it: the
/// bass pages start at their header and the limiting pages at theirs, and
/// the end markers among the bass pages count as the main pages'.
struct PagesTracker {
    bool bass = false;
    bool limiting = false;

    Pages at(int id) {
        if (id == ID_SUBLEVEL_BASSEFFECTS)
            bass = true;
        if (startsLimitingStretch(id)) {
            bass = false;
            limiting = true;
        }
        if (limiting)
            return Pages::Limiting;
        return bass && !isEndMarker(id) ? Pages::Bass : Pages::Main;
    }
};

/// The group's steps by tree position, one per element, made when the set
/// is built (prepareHighsBassClippersSteps).
RuleTable<Step> makeSteps(ParSet& set, std::size_t first) {
    const auto& ordered = set.ordered();
    const std::size_t count = static_cast<std::size_t>(set.groupLengths[kGroup]);
    const std::size_t end = first + count < ordered.size() ? first + count : ordered.size();
    std::vector<Step> steps;
    steps.reserve(end > first ? end - first : 0);
    PagesTracker pages;
    for (std::size_t i = first; i < end; ++i) {
        const int id = ordered[i]->id;
        steps.push_back(
            stepOf(id, pages.at(id), static_cast<WidebandRule>(set.definedRows[i].shown)));
    }
    // The runs of elements the dependents walk leaves alone.
    countQuietRuns(steps, [](const Step& step) { return step.quiet; });
    std::size_t k = 0;
    return RuleTable<Step>(ordered, first, count, [&](Param*) { return steps[k++]; });
}

const RuleTable<Step>& stepTable(ParSet& set, std::size_t first) {
    return groupRuleTable<Step>(set, kGroup, first,
                                static_cast<std::size_t>(set.groupLengths[kGroup]),
                                [&] { return makeSteps(set, first); });
}

} // namespace

void prepareHighsBassClippersSteps(ParSet& set) {
    if (set.groupLengths[kGroup] > 0)
        stepTable(set, groupStartOf(set, kGroup));
}

// ---- Availability -----------------------------------------------------------------------

void updateAvailabilityHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    const bool hearAndDifference =
        instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    const std::int32_t hePlace =
        instance.processingSettings != nullptr ? instance.processingSettings->highsExciter.place : 0;
    const auto ah = [&] { return on(set, PARAM_hiyf_on); };
    const auto he = [&] { return on(set, PARAM_HE_on); };
    const auto bp = [&] { return on(set, PARAM_LowpassFilterEnabled); };
    const auto sb = [&] { return on(set, PARAM_Singleband2_on); };
    const auto highpassActive = [&] { return active(set, PARAM_HighpassFilterFrequency); };
    const auto rms = [&] { return on(set, PARAM_Singleband_AgcStyle); };
    // A few rules read elements that come later in the walk. Where such an
    // element's own availability is one of the terms known here, the rule
    // reads that term, so one walk settles every state (reading the flag
    // the previous walk left would take two).
    const auto gateActive = [&] {
        return sb() && (valueActive(set, PARAM_Singleband3_gate_threshold_hard) ||
                        valueActive(set, PARAM_Singleband2_gate));
    };
    const auto relativeSpeedsAvailable = [&] {
        return sb() && value(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change) > 1.0;
    };
    const auto oldOn = [&] { return !sb() && value(set, PARAM_Singleband_on) != 0; };
    double mode = 0;
    bool lowpassOverridden = false;
    bool limiterActive = false;
    WidebandTerms w;

    BassTerms bass;
    LimitingWalk limiting;

    const std::size_t count = static_cast<std::size_t>(set.groupLengths[kGroup]);
    walkRuleTable(cursor, count, stepTable(set, cursor.position()), [&](Param* p, const Step& step) {
        const int id = p->id;
        const Pages where = step.pages;
        if (id == ID_SUBLEVEL_BASSEFFECTS)
            bass = bassTermsOf(set, instance);
        if (startsLimitingStretch(id))
            limiting = limitingWalkOf(set, instance);
        if (where == Pages::Limiting) {
            limitingAvailability(set, instance, p, limiting, step.limiting);
            return RowStep::Next;
        }
        if (where == Pages::Bass) {
            if (p->type == TYPE_SUBLEVEL) {
                if (id == ID_SUBLEVEL_BASSBOOST)
                    markDeprecated(set, p, bass.bb);
                return RowStep::Next;
            }
            p->setAvailable(bass.*step.bassTerm);
            if (step.bassRow != BassRow::None)
                applyBassRow(set, p, step.bassRow);
            if (id == PARAM_biyf_compatibility_legacy_incoming_copy)
                markDeprecated(set, p, false);
            else if (id == ID_BIYF_Singleband_OutBar)
                watchSubBassCurve(set);
            return RowStep::Next;
        }
        if (p->type == TYPE_SUBLEVEL) {
            if (id == ID_SUBLEVEL_SINGLEBAND) {
                dependents::setShownAndVisible(p, !sb());
                markDeprecated(set, p, oldOn());
            }
            return RowStep::Next;
        }
        if (id == ID_BEGIN_PROCESSING_END || id == ID_BEGIN_AUDIO_END ||
            id == ID_BEGIN_AUDIOFM_END || id == ID_BEGIN_ALLSETTINGS_END)
            return RowStep::Next;
        bool a = true;
        switch (static_cast<MainAvailability>(step.availability)) {
        // Rarovada Rezid
        case MainAvailability::SublevelHighseffects:
            a = true;
            break;
        case MainAvailability::HiyfOn:
            a = stageRuns(34);
            break;
        case MainAvailability::HiyfDiff:
            a = ah() && hearAndDifference;
            break;
        case MainAvailability::HiyfHear:
            a = hearAndDifference;
            break;
        case MainAvailability::HiyfHighpassDetectionDelossifier:
            a = ah() && on(set, PARAM_Delossifier_SpectralHole_On);
            dependents::setVisible(p, on(set, PARAM_Delossifier_SpectralHole_On));
            break;
        case MainAvailability::HiyfHighpassDetectionAuto:
            a = ah() && !on(set, PARAM_hiyf_highpass_detection_delossifier);
            break;
        case MainAvailability::HiyfShapeWidth:
            a = ah() && value(set, PARAM_hiyf_on_beta008_one_band) == 0;
            break;
        case MainAvailability::HiyfMain:
            a = ah();
            break;
        // Highs exciter
        case MainAvailability::HeMain:
            a = availableFlag(set, PARAM_HE_on);
            break;
        case MainAvailability::HeOn:
            a = stageRuns(highsExciterStage(hePlace));
            break;
        case MainAvailability::HeDiff:
            a = he() && hearAndDifference;
            break;
        case MainAvailability::HePlace:
            a = he();
            break;
        // Bandpass
        case MainAvailability::SublevelBandpassMeterbar:
            a = true;
            break;
        case MainAvailability::OpenOutputGen:
            a = availableFlag(set, PARAM_LowpassFilterEnabled);
            break;
        case MainAvailability::LowpassFilterEnabled:
            a = stageRuns(55);
            break;
        case MainAvailability::BandpassHear:
            // Solo listening never reaches a settings file.
            p->setAvailable(hearAndDifference);
            p->setSaved(false);
            return RowStep::Next;
        case MainAvailability::BandpassminiHpf:
            p->setAvailable(bp());
            updateBandpassMini(set);
            if (auto* view = dynamic_cast<PBandpassMini*>(p))
                lowpassOverridden = view->isBandLimitInForce();
            return RowStep::Next;
        case MainAvailability::OpenOutputHi:
            a = bp();
            break;
        case MainAvailability::HighpassFilterPhaseLinearMode:
            p->setAvailable(highpassActive());
            mode = value(set, id);
            return RowStep::Next;
        case MainAvailability::HighpassFilterNonPhaseLinearOrder:
            a = highpassActive() && bp() &&
                (mode == 2 || (mode == 0 && automaticHighpassIsNonLinear(instance)));
            dependents::setVisible(p, mode != 1);
            break;
        case MainAvailability::HighpassPreciseFilter2019:
            p->setAvailable(highpassActive() && bp() &&
                            (mode == 1 || (mode == 0 && !automaticHighpassIsNonLinear(instance))));
            markDeprecated(set, p, false);
            return RowStep::Next;
        case MainAvailability::HighpassInSideChains:
            a = on(set, PARAM_highpass_precise_filter_2019);
            dependents::setVisible(p, mode != 2);
            break;
        case MainAvailability::HighpassSidechainOffset:
            a = on(set, PARAM_highpass_in_side_chains);
            dependents::setVisible(p, mode != 2 && value(set, PARAM_highpass_in_side_chains) != 0);
            break;
        case MainAvailability::HighpassForcePostFilter:
            a = highpassActive() && bp();
            break;
        case MainAvailability::HighpassForcePostFilterAvoidArtifacts:
            a = on(set, PARAM_highpass_force_post_filter);
            dependents::setVisible(p, a);
            break;
        case MainAvailability::HighpassDiff:
            a = bp() && hearAndDifference;
            break;
        case MainAvailability::LowpassFilterFrequency:
            a = bp() && !lowpassOverridden;
            break;
        case MainAvailability::LowpassOverriddenByFm:
            a = bp() && lowpassOverridden;
            break;
        // Wideband compressor
        case MainAvailability::OpenSingleGen2:
            a = availableFlag(set, PARAM_Singleband2_on);
            break;
        case MainAvailability::Singleband2On:
            a = stageRuns(58);
            break;
        case MainAvailability::Singleband2Diff:
            a = sb() && hearAndDifference;
            break;
        case MainAvailability::Singleband2Type12:
            p->setAvailable(sb());
            applyWidebandRow(set, instance, w, p, step.wide);
            markDeprecated(set, p, false);
            return RowStep::Next;
        case MainAvailability::Singleband2OutBar:
            p->setAvailable(sb());
            dependents::setShownAndVisible(p, sb() && !w.analog);
            return RowStep::Next;
        case MainAvailability::SinglebandOutBar3:
            p->setAvailable(sb());
            dependents::setShownAndVisible(p, sb() && w.analog);
            return RowStep::Next;
        case MainAvailability::Singleband3LimitSpeed:
            a = limiterActive;
            break;
        case MainAvailability::Singleband3LimitSpeedRight:
            a = limiterActive && value(set, PARAM_Singleband3_legacy_limiter) != 1;
            dependents::setVisible(p, value(set, PARAM_Singleband3_legacy_limiter) != 1);
            p->setAvailable(a);
            return RowStep::Next;
        case MainAvailability::Singleband3PeakModeAttackSpeedup:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) != 10;
            break;
        case MainAvailability::Singleband3AttackSpeedLetThrough:
            a = active(set, PARAM_Singleband3_attackSpeedThreshold);
            break;
        case MainAvailability::Singleband3ReleaseSpeedLetThrough:
            a = active(set, PARAM_Singleband3_releaseSpeedThreshold);
            break;
        case MainAvailability::Singleband2AttackCompatibilityMode:
            p->setAvailable(sb());
            applyWidebandRow(set, instance, w, p, step.wide);
            p->translatable = false;
            p->setSaved(false);
            return RowStep::Next;
        case MainAvailability::Singleband3MaxGateSpeed:
            // The RMS size (later in the walk) is available for detection
            // types 5, 6 and 9.
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6, 9}) &&
                value(set, PARAM_Singleband3_rms_size) > 0 && gateActive();
            break;
        case MainAvailability::Singleband3GateSpeed:
            a = gateActive() && !on(set, PARAM_Singleband3_max_gate_speed);
            break;
        case MainAvailability::Singleband3DynamicattackreleaseDynamicThresholdFast:
            a = relativeSpeedsAvailable() &&
                valueActive(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast);
            break;
        case MainAvailability::Singleband3DynamicattackreleaseDynamicThresholdSlow:
            a = relativeSpeedsAvailable() &&
                valueActive(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow);
            break;
        case MainAvailability::Singleband3DynamicattackreleaseDynamicSpeedChangeRelFast:
            a = relativeSpeedsAvailable();
            break;
        case MainAvailability::Singleband3PeakMode: {
            const double d = value(set, PARAM_Singleband2_DetectionType);
            a = sb() && !in(d, {0, 7, 10});
            break;
        }
        case MainAvailability::Singleband2Feedback:
            a = sb() && !on(set, PARAM_Singleband3_feedback_pow2);
            break;
        case MainAvailability::Singleband3RmsSize:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6, 9});
            break;
        case MainAvailability::Singleband3RatioProgressiveUpdated:
            p->setAvailable(true);
            dependents::setVisible(p, false);
            return RowStep::Next;
        case MainAvailability::Singleband3RatioMax:
            a = sb() && (!on(set, PARAM_Singleband3_ratio_progressive) ||
                         value(set, PARAM_Singleband3_ratio_progressive_UPDATED) != 0);
            break;
        case MainAvailability::Singleband3RatioMaxAt:
            a = sb() && availableFlag(set, PARAM_Singleband3_ratio_max) &&
                !on(set, PARAM_Singleband3_ratio_progressive) &&
                value(set, PARAM_Singleband3_ratio_max) > value(set, PARAM_Singleband2_ratio);
            break;
        case MainAvailability::Singleband3MaxReleaseSpeedup:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {8, 9, 10});
            break;
        case MainAvailability::Singleband3Covfefe:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6});
            break;
        case MainAvailability::Singleband3KeepSumOfChannelsConstant:
            a = active(set, PARAM_Singleband2_channel_separation) ||
                active(set, PARAM_Singleband3_channel_linking);
            break;
        case MainAvailability::Singleband2FastAttackRatio:
            a = on(set, PARAM_Singleband2_fast_attack_on);
            break;
        case MainAvailability::Singleband2RmsBlockSize:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) > 0;
            break;
        case MainAvailability::Singleband2PeakBaseValue:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) == 0;
            break;
        case MainAvailability::Singleband2Peq:
            a = on(set, PARAM_Singleband2_peq_on);
            break;
        // Old wideband compressor
        case MainAvailability::OpenSingleGen:
            a = !sb(); // the switch's own availability, next in the walk
            break;
        case MainAvailability::SinglebandOn:
            p->setAvailable(!sb());
            dependents::setVisible(p, !sb());
            markDeprecated(set, p, oldOn());
            return RowStep::Next;
        case MainAvailability::SinglebandDiff:
            a = oldOn() && hearAndDifference;
            break;
        case MainAvailability::OpenSingleStyle:
            a = oldOn();
            break;
        case MainAvailability::SinglebandOutBar2:
            a = oldOn();
            dependents::setShownAndVisible(p, !sb());
            break;
        case MainAvailability::OpenSingleSpeeds:
            a = oldOn() && !rms();
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) == 0);
            break;
        case MainAvailability::OpenSingleAgcspeeds:
            a = rms();
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) != 0);
            break;
        case MainAvailability::Other:
            // The rest of the wideband compressor and its side chain follow
            // its switch.
            a = sb();
            break;
        }
        p->setAvailable(a);
        if (step.widebandRow)
            applyWidebandRow(set, instance, w, p, step.wide);
        if (id == PARAM_Singleband2_clip)
            limiterActive = active(set, PARAM_Singleband2_clip);
        return RowStep::Next;
    });
}

// ---- Dependents -------------------------------------------------------------------------

void updateDependentsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    const bool sbOn = on(set, PARAM_Singleband_on);
    double mode = 0;
    WidebandTerms w;
    LimitingWalk limiting;
    const RuleTable<Step>& table = stepTable(set, cursor.position());
    const auto row = [&](Param* p, const Step& step) {
        const int id = p->id;
        const Pages where = step.pages;
        if (startsLimitingStretch(id))
            limiting = limitingWalkOf(set, instance);
        if (step.box != 0)
            p->webBoxWidth = step.box;
        if (where == Pages::Limiting) {
            applyLimitingRow(set, instance, p, limiting, step.limiting);
            return RowStep::Next;
        }
        if (where == Pages::Bass) {
            applyBassDependents(set, instance, p, step.bassDependents, step.bassRow);
            return RowStep::Next;
        }
        switch (step.dependents) {
        case MainDependents::None:
            break;
        case MainDependents::DelossifierDetection:
            dependents::setVisible(p, on(set, PARAM_Delossifier_SpectralHole_On));
            break;
        case MainDependents::NotSaved:
            p->setSaved(false);
            break;
        case MainDependents::BandpassView:
            updateBandpassMini(set);
            break;
        case MainDependents::HighpassMode:
            mode = value(set, id);
            break;
        case MainDependents::NonLinearOrder:
            dependents::setVisible(p, mode != 1);
            break;
        case MainDependents::PreciseFilter:
            markDeprecated(set, p, false);
            break;
        case MainDependents::InSideChains:
            dependents::setVisible(p, mode != 2);
            break;
        case MainDependents::SideChainOffset:
            dependents::setVisible(p, mode != 2 && value(set, PARAM_highpass_in_side_chains) != 0);
            break;
        case MainDependents::AvoidArtifacts:
            dependents::setVisible(p, on(set, PARAM_highpass_force_post_filter));
            break;
        // Wideband compressor
        case MainDependents::DeprecatedWidebandRow:
            applyWidebandRow(set, instance, w, p, step.wide);
            markDeprecated(set, p, false);
            break;
        case MainDependents::DigitalMeter:
            dependents::setShownAndVisible(p, on(set, PARAM_Singleband2_on) && !w.analog);
            break;
        case MainDependents::AnalogMeter:
            dependents::setShownAndVisible(p, on(set, PARAM_Singleband2_on) && w.analog);
            break;
        case MainDependents::LimitSpeedRight:
            dependents::setVisible(p, value(set, PARAM_Singleband3_legacy_limiter) != 1);
            break;
        case MainDependents::CompatibilityMode:
            applyWidebandRow(set, instance, w, p, step.wide);
            p->translatable = false;
            p->setSaved(false);
            break;
        case MainDependents::ProgressiveUpdated:
            dependents::setVisible(p, false);
            break;
        case MainDependents::RatioMax: {
            applyWidebandRow(set, instance, w, p, step.wide);
            // A changed maximum ratio while the progressive switch differs
            // from what was loaded marks the settings as updated.
            const bool changed = dependents::takeChanged(p);
            const bool stateChanged = takeViewFlag(p->stateChanged, kChangeMarkView);
            if (changed || stateChanged) {
                Param* progressive = set.param(PARAM_Singleband3_ratio_progressive);
                auto* b = dynamic_cast<ValueParam<bool>*>(progressive);
                if (b != nullptr && b->getValue(5) != b->getValue(2))
                    setParamNumber(set.param(PARAM_Singleband3_ratio_progressive_UPDATED), 1);
                dependents::takeChanged(p);
            }
            break;
        }
        // Old wideband compressor
        case MainDependents::OldCompressorHeader:
            dependents::setShownAndVisible(p, !on(set, PARAM_Singleband2_on));
            markDeprecated(set, p, sbOn);
            break;
        case MainDependents::OldCompressorSwitch:
            dependents::setVisible(p, !on(set, PARAM_Singleband2_on));
            markDeprecated(set, p, sbOn);
            break;
        case MainDependents::OldCompressorMeter:
            dependents::setShownAndVisible(p, !on(set, PARAM_Singleband2_on));
            break;
        case MainDependents::OldCompressorSpeeds:
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) == 0);
            break;
        case MainDependents::OldAgcSpeeds:
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) != 0);
            break;
        case MainDependents::WidebandRow:
            applyWidebandRow(set, instance, w, p, step.wide);
            break;
        }
        return RowStep::Next;
    };
    // Elements without a rule are stepped over a run at a time.
    walkRuleTableOverQuietRuns(cursor, static_cast<std::size_t>(set.groupLengths[kGroup]), table,
                               row);
}

// ---- Visibility ---------------------------------------------------------------------------

void applyLevelVisibilityHighsBassClippers(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return;
    expectGroupStart(set, cursor);
    bool limitingPages = false;
    LimitingWalk limiting;
    walkRowLevels(set, cursor, kGroup, kProcessingCategoryBit, [&](Param* p) {
        if (set.instance != nullptr) {
            if (startsLimitingStretch(p->id)) {
                limitingPages = true;
                limiting = limitingWalkOf(set, *set.instance);
            }
            if (limitingPages)
                applyLimitingRow(set, *set.instance, p, limiting);
        }
        // The level-tied web boxes, after the rows' own sizes.
        sizeBox(p, set.userLevel);
    });
}
