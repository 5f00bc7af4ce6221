// Group 7 of the availability and dependents passes: the equaliser and the
// bass equaliser pages. Availability follows the blocks' switches, the
// parametric mode and the band count; the shown states come from the rules
// all four passes share (EqualizerMultibandRows), so no pass undoes another.

#include "engine/Common.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/definitions/SharedRules.h"
#include "params/ViewSlots.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/RuleTable.h"

#include <cmath>

namespace {

constexpr int kGroup = 6; // group 7's index among the builders

double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
bool isOn(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }

/// A parametric gain counts once it is more than 0.01 dB from flat (a NaN never does).
bool gainInUse(ParSet& set, int gainId) {
    return std::fabs(static_cast<float>(value(set, gainId))) > 0.01f;
}

/// The speech detector's switch (its group may not be built: then no element
/// has the id and the switch reads as off). Looked up once.
int voiceDetectionId() {
    static const int id = paramIdFromIdentifier("PARAM_VoiceDetection_On");
    return id;
}

bool inFamily(int id, int base, int& b) {
    b = id - base;
    return b >= 0 && b < kBassEqBands;
}

/// What the availability pass holds while it walks the group.
struct AvailabilityWalk {
    bool eqOn = false;
    bool peqOn = false;
    bool legacy = false;
    bool bassOn = false;
    bool flatTops = false;
    bool hear = false;
    BassBandRule rule;
};

/// The availability of element `p`; false for an element without a rule
/// (it is left as it is).
bool availabilityOf(ParSet& set, Param* p, AvailabilityWalk& w, bool& available) {
    const int id = p->id;
    int b = 0;
    switch (id) {
    case ID_SUBLEVEL_EQ:
    case ID_SUBLEVEL_NCME_BASS:
    case ID_SUBLEVEL_NCME_BASS_LEVELS:
    case ID_SUBLEVEL_NCME_BASS_SOUND:
    case ID_SUBLEVEL_NCME_BASS_BANDS:
        return false;
    case PARAM_equalizer_before_mb:
    case PARAM_equalizer_peq:
    case ID_EQ_MAIN:
        available = w.eqOn;
        return true;
    case ID_OPEN_EQ:
        available = set.param(PARAM_equalizer_on)->available;
        return true;
    case PARAM_equalizer_on:
    case PARAM_NCME_BASS_on:
        available = true;
        return true;
    case PARAM_EQ_PEQ_on:
        available = w.eqOn;
        return true;
    case PARAM_equalizer_hear:
    case PARAM_NCME_BASS_Hear:
        available = w.hear;
        return true;
    case ID_EQ_PEQ:
    case PARAM_EQ_PEQ_legacy:
    case PARAM_EQ_PEQ_Gain_LF:
    case PARAM_EQ_PEQ_Gain_HF:
        available = w.peqOn;
        return true;
    case PARAM_EQ_PEQ_Frequency_LF:
    case PARAM_EQ_PEQ_Q_LF:
        available = w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_LF);
        return true;
    case PARAM_EQ_PEQ_Frequency_HF:
    case PARAM_EQ_PEQ_Q_HF:
        available = w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_HF);
        return true;
    case PARAM_EQ_PEQ_Gain_LF_TARVO:
        available = w.peqOn && !w.legacy;
        return true;
    case PARAM_EQ_PEQ_Frequency_LF_TARVO:
    case PARAM_EQ_PEQ_Q_LF_TARVO:
        available = w.peqOn && !w.legacy && gainInUse(set, PARAM_EQ_PEQ_Gain_LF_TARVO);
        return true;
    case ID_NCME_BASS_MAIN:
        available = set.param(PARAM_NCME_BASS_on)->available;
        return true;
    case PARAM_NCME_BASS_sudden_jump_level_boost:
        available = isOn(set, PARAM_NCME_BASS_sudden_jump_protection_on);
        return true;
    case PARAM_NCME_BASS_voice_effect_allbands:
        // The speech detector's switch reads as off while its group is not built.
        available = w.bassOn && paramAvailableAndOn(set.param(voiceDetectionId()));
        return true;
    case PARAM_NCME_BASS_flat_frequency_response_new:
        available = w.bassOn && !w.flatTops;
        return true;
    case PARAM_NCME_BASS_protect_weird_shapes:
        available = w.flatTops;
        return true;
    default:
        break;
    }
    if (id >= PARAM_EQ_PEQ_Gain_0 && id < PARAM_EQ_PEQ_Gain_0 + kParametricBands) {
        available = w.peqOn;
        return true;
    }
    if (inFamily(id, PARAM_EQ_PEQ_Frequency_0, b) || inFamily(id, PARAM_EQ_PEQ_Q_0, b)) {
        available = b < kParametricBands && w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_0 + b);
        return true;
    }
    const BandRole& role = bandRoleOf(id);
    if (role.available != BandState::None) {
        available = w.bassOn && inBandState(role.available, role.band, w.rule, w.flatTops, w.hear);
        return true;
    }
    // Every other element of the bass pages follows the bass equaliser's switch.
    available = w.bassOn;
    return true;
}

/// The layout values the passes repeat on every run: the sound header's two
/// columns and the slopes' box width.
void applyBassLayout(Param* p) {
    int b = 0;
    if (p->id == ID_NCME_BASS_SOUND) {
        if (auto* hr = dynamic_cast<PHr*>(p))
            hr->span = 2;
    } else if (inFamily(p->id, PARAM_NCME_BASS_steepness_left_band0, b) ||
               inFamily(p->id, PARAM_NCME_BASS_steepness_right_band0, b)) {
        p->webBoxWidth = 90;
    }
}

/// Keeps bass crossover `b` between its neighbours once it (or its state)
/// changed: raised to the band below; for the bass bands also lowered to the
/// band above (the top band in use is bounded from below only).
void keepCrossoverInOrder(ParSet& set, Param* p, int b, const BassBandRule& rule) {
    const bool changed = p->takeChanged(kChangeMarkView);
    const bool stateChanged = takeViewFlag(p->stateChanged, kChangeMarkView);
    if (!changed && !stateChanged)
        return;
    if (b >= 1)
        rules::keepAtLeast(p, set.param(PARAM_NCME_BASS_Freq_band0 + b - 1));
    if (rule.bass(b) && b + 1 < kBassEqBands)
        rules::keepAtMost(p, set.param(PARAM_NCME_BASS_Freq_band0 + b + 1));
    // The pass's own correction is no edit for the next pass.
    p->takeChanged(kChangeMarkView);
}

using Step = EqualizerMultibandStep;
using Part = EqualizerMultibandStep::Part;

} // namespace

void updateAvailabilityEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    AvailabilityWalk w;
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    w.rule = bassBandRuleOf(set);
    w.flatTops = isOn(set, PARAM_NCME_BASS_wavessquared);
    EqualizerMultibandWalk where;
    Multiband1Walk& c = where.multiband1;
    Multiband2Stage& second = where.multiband2;
    walkEqualizerMultiband(set, cursor, [&](Param* p, const Step& s) {
        switch (where.at(set, instance, s)) {
        case Part::Multiband2Bands:
            availabilityStepMultiband1Bands(set, instance, p, s.bands, second.bandsWalk);
            return;
        case Part::Multiband2: {
            bool available = true;
            if (multiband2Availability(set, p, s.role, s.own, second.walk, available))
                p->setAvailable(available);
            if (p->id == PARAM_multiband5_on)
                second.walk.switchRead(isOn(set, PARAM_multiband5_on));
            if (s.shared)
                applyMultiband2Rule(set, instance, p, s.role, s.own, second.walk);
            return;
        }
        case Part::Multiband1Bands:
            availabilityStepMultiband1Bands(set, instance, p, s.bands, where.multiband1Bands);
            return;
        case Part::Multiband1: {
            bool available = true;
            if (multiband1Availability(set, p, s.role, c, available))
                p->setAvailable(available);
            if (p->id == PARAM_multiband3_on)
                c.on = isOn(set, PARAM_multiband3_on);
            if (s.shared)
                applyMultiband1Rule(set, instance, p, s.role, c);
            return;
        }
        case Part::Equalizers:
            break;
        }
        switch (p->id) {
        case PARAM_equalizer_before_mb:
            w.eqOn = isOn(set, PARAM_equalizer_on);
            break;
        case PARAM_NCME_BASS_after_mb1:
            // Read before the switch's own step: its availability of the last pass.
            w.bassOn = isOn(set, PARAM_NCME_BASS_on);
            break;
        default:
            break;
        }
        bool available = true;
        if (availabilityOf(set, p, w, available))
            p->setAvailable(available);
        switch (p->id) {
        case PARAM_EQ_PEQ_on:
            w.peqOn = p->available && value(set, PARAM_EQ_PEQ_on) == 1.0;
            break;
        case PARAM_EQ_PEQ_legacy:
            w.legacy = (static_cast<int>(value(set, PARAM_EQ_PEQ_legacy)) & 0xff) != 0;
            break;
        case PARAM_NCME_BASS_wavessquared:
            w.flatTops = isOn(set, PARAM_NCME_BASS_wavessquared);
            break;
        default:
            break;
        }
        finishEqualizerStep(set, instance, p, w.rule);
        applyBassLayout(p);
    });
    expectEqualizerMultibandEnd(set, cursor);
}

void updateDependentsEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    BassBandRule rule = bassBandRuleOf(set);
    EqualizerMultibandWalk where;
    Multiband1Walk& c = where.multiband1;
    Multiband2Stage& second = where.multiband2;
    walkEqualizerMultibandDependents(set, cursor, [&](Param* p, const Step& s) {
        switch (where.at(set, instance, s)) {
        case Part::Multiband2Bands:
            dependentsStepMultiband1Bands(set, instance, p, s.bands, second.bandsWalk);
            return;
        case Part::Multiband2:
            applyMultiband2Rule(set, instance, p, s.role, s.own, second.walk);
            if (s.maximumRatio)
                markProgressiveConversion(set, p);
            return;
        case Part::Multiband1Bands:
            dependentsStepMultiband1Bands(set, instance, p, s.bands, where.multiband1Bands);
            return;
        case Part::Multiband1:
            applyMultiband1Rule(set, instance, p, s.role, c);
            if (s.maximumRatio)
                markProgressiveConversion(set, p);
            return;
        case Part::Equalizers:
            break;
        }
        int b = 0;
        if (inFamily(p->id, PARAM_NCME_BASS_Freq_band0, b))
            keepCrossoverInOrder(set, p, b, rule);
        finishEqualizerStep(set, instance, p, rule);
        applyBassLayout(p);
    });
    expectEqualizerMultibandEnd(set, cursor);
}
