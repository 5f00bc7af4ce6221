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

using Codes = EqualizerPagesStep;

/// The availability of element `p` with `step`; false for an element
/// without a rule (it is left as it is).
bool availabilityOf(ParSet& set, const Codes& step, AvailabilityWalk& w, bool& available) {
    using Avail = Codes::Avail;
    const int b = step.band;
    switch (step.avail) {
    case Avail::None:
        return false;
    case Avail::Equalizer:
        available = w.eqOn;
        return true;
    case Avail::EqualizerHeader:
        available = set.param(PARAM_equalizer_on)->available;
        return true;
    case Avail::Always:
        available = true;
        return true;
    case Avail::Hear:
        available = w.hear;
        return true;
    case Avail::Parametric:
        available = w.peqOn;
        return true;
    case Avail::LowShelf:
        available = w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_LF);
        return true;
    case Avail::HighShelf:
        available = w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_HF);
        return true;
    case Avail::Tilt:
        available = w.peqOn && !w.legacy;
        return true;
    case Avail::TiltBand:
        available = w.peqOn && !w.legacy && gainInUse(set, PARAM_EQ_PEQ_Gain_LF_TARVO);
        return true;
    case Avail::BassHeader:
        available = set.param(PARAM_NCME_BASS_on)->available;
        return true;
    case Avail::SuddenJump:
        available = isOn(set, PARAM_NCME_BASS_sudden_jump_protection_on);
        return true;
    case Avail::Voice:
        // The speech detector's switch reads as off where the tree lacks it.
        available = w.bassOn && paramAvailableAndOn(set.param(voiceDetectionId()));
        return true;
    case Avail::BassFlatNew:
        available = w.bassOn && !w.flatTops;
        return true;
    case Avail::Protect:
        available = w.flatTops;
        return true;
    case Avail::ParametricBand:
        available = b < kParametricBands && w.peqOn && gainInUse(set, PARAM_EQ_PEQ_Gain_0 + b);
        return true;
    case Avail::BassBand: {
        const BandRole& role = step.bandRole;
        available = w.bassOn && inBandState(role.available, role.band, w.rule, w.flatTops, w.hear);
        return true;
    }
    case Avail::Bass:
        // Every other element of the bass pages follows the bass equaliser's switch.
        available = w.bassOn;
        return true;
    }
    return false;
}

/// The layout values the passes repeat on every run: the sound header's two
/// columns and the slopes' box width.
void applyBassLayout(Param* p, const Codes& step) {
    switch (step.layout) {
    case Codes::Layout::None:
        break;
    case Codes::Layout::SoundColumns:
        if (auto* hr = dynamic_cast<PHr*>(p))
            hr->span = 2;
        break;
    case Codes::Layout::SlopeWidth:
        p->webBoxWidth = 90;
        break;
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

/// The availability of a compressor's element whose entry names how the walk
/// finds it (not ByRule): from the walk's `masks`, or from the element the
/// entry names among the group's elements `group`.
inline bool availableByWalk(const Step& s, const Multiband1Available& masks, Param* const* group) {
    switch (s.walkAvailability) {
    case WalkAvailability::RefOn: {
        // The table made sure it is a float.
        auto* f = static_cast<PFloat*>(group[s.refAt]);
        return f->available && rules::inUse(f->getValue(5), rules::endValuesOf(*f));
    }
    case WalkAvailability::RefSwitch:
        return paramAvailableAndOn(group[s.refAt]);
    default:
        return masks.of(s.walkAvailability, s.walkBand);
    }
}

} // namespace

void equalizerWalkCodesOf(int id, EqualizerPagesStep& step) {
    using Avail = Codes::Avail;
    using Reads = Codes::Reads;
    int b = 0;
    const auto band = [&] { step.band = static_cast<std::int8_t>(b); };
    switch (id) {
    case PARAM_equalizer_before_mb:
        step.reads = Reads::EqualizerOn;
        break;
    case PARAM_NCME_BASS_after_mb1:
        step.reads = Reads::BassOn;
        break;
    case PARAM_EQ_PEQ_on:
        step.reads = Reads::Parametric;
        break;
    case PARAM_EQ_PEQ_legacy:
        step.reads = Reads::Legacy;
        break;
    case PARAM_NCME_BASS_wavessquared:
        step.reads = Reads::FlatTops;
        break;
    default:
        break;
    }
    if (id == ID_NCME_BASS_SOUND)
        step.layout = Codes::Layout::SoundColumns;
    else if (inFamily(id, PARAM_NCME_BASS_steepness_left_band0, b) ||
             inFamily(id, PARAM_NCME_BASS_steepness_right_band0, b))
        step.layout = Codes::Layout::SlopeWidth;
    if (inFamily(id, PARAM_NCME_BASS_Freq_band0, b)) {
        step.crossover = true;
        band();
    }
    switch (id) {
    case ID_SUBLEVEL_EQ:
    case ID_SUBLEVEL_NCME_BASS:
    case ID_SUBLEVEL_NCME_BASS_LEVELS:
    case ID_SUBLEVEL_NCME_BASS_SOUND:
    case ID_SUBLEVEL_NCME_BASS_BANDS:
        step.avail = Avail::None;
        return;
    case PARAM_equalizer_before_mb:
    case PARAM_equalizer_peq:
    case ID_EQ_MAIN:
    case PARAM_EQ_PEQ_on:
        step.avail = Avail::Equalizer;
        return;
    case ID_OPEN_EQ:
        step.avail = Avail::EqualizerHeader;
        return;
    case PARAM_equalizer_on:
    case PARAM_NCME_BASS_on:
        step.avail = Avail::Always;
        return;
    case PARAM_equalizer_hear:
    case PARAM_NCME_BASS_Hear:
        step.avail = Avail::Hear;
        return;
    case ID_EQ_PEQ:
    case PARAM_EQ_PEQ_legacy:
    case PARAM_EQ_PEQ_Gain_LF:
    case PARAM_EQ_PEQ_Gain_HF:
        step.avail = Avail::Parametric;
        return;
    case PARAM_EQ_PEQ_Frequency_LF:
    case PARAM_EQ_PEQ_Q_LF:
        step.avail = Avail::LowShelf;
        return;
    case PARAM_EQ_PEQ_Frequency_HF:
    case PARAM_EQ_PEQ_Q_HF:
        step.avail = Avail::HighShelf;
        return;
    case PARAM_EQ_PEQ_Gain_LF_TARVO:
        step.avail = Avail::Tilt;
        return;
    case PARAM_EQ_PEQ_Frequency_LF_TARVO:
    case PARAM_EQ_PEQ_Q_LF_TARVO:
        step.avail = Avail::TiltBand;
        return;
    case ID_NCME_BASS_MAIN:
        step.avail = Avail::BassHeader;
        return;
    case PARAM_NCME_BASS_sudden_jump_level_boost:
        step.avail = Avail::SuddenJump;
        return;
    case PARAM_NCME_BASS_voice_effect_allbands:
        step.avail = Avail::Voice;
        return;
    case PARAM_NCME_BASS_flat_frequency_response_new:
        step.avail = Avail::BassFlatNew;
        return;
    case PARAM_NCME_BASS_protect_weird_shapes:
        step.avail = Avail::Protect;
        return;
    default:
        break;
    }
    if (id >= PARAM_EQ_PEQ_Gain_0 && id < PARAM_EQ_PEQ_Gain_0 + kParametricBands) {
        step.avail = Avail::Parametric;
        return;
    }
    if (inFamily(id, PARAM_EQ_PEQ_Frequency_0, b) || inFamily(id, PARAM_EQ_PEQ_Q_0, b)) {
        step.avail = Avail::ParametricBand;
        band();
        return;
    }
    step.bandRole = bandRoleOf(id);
    step.avail = step.bandRole.available != BandState::None ? Avail::BassBand : Avail::Bass;
}

void updateAvailabilityEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    struct Pass {
        ParSet& set;
        Common& instance;
        /// The group's elements, from its first.
        Param* const* group;
        AvailabilityWalk w;

        void equalizers(Param* p, const Step& s) {
            const Codes& e = s.equalizer;
            switch (e.reads) {
            case Codes::Reads::EqualizerOn:
                w.eqOn = isOn(set, PARAM_equalizer_on);
                break;
            case Codes::Reads::BassOn:
                // Read before the switch's own step: its availability of the last pass.
                w.bassOn = isOn(set, PARAM_NCME_BASS_on);
                break;
            default:
                break;
            }
            bool available = true;
            if (availabilityOf(set, e, w, available))
                p->setAvailable(available);
            switch (e.reads) {
            case Codes::Reads::Parametric:
                w.peqOn = p->available && value(set, PARAM_EQ_PEQ_on) == 1.0;
                break;
            case Codes::Reads::Legacy:
                w.legacy = (static_cast<int>(value(set, PARAM_EQ_PEQ_legacy)) & 0xff) != 0;
                break;
            case Codes::Reads::FlatTops:
                w.flatTops = isOn(set, PARAM_NCME_BASS_wavessquared);
                break;
            default:
                break;
            }
            finishEqualizerStep(set, instance, p, e, w.rule);
            applyBassLayout(p, e);
        }
        void multiband1(Param* p, const Step& s, Multiband1Walk& c) {
            bool available = true;
            if (s.walkAvailability != WalkAvailability::ByRule)
                p->setAvailable(availableByWalk(s, c.available, group));
            else if (multiband1Availability(set, p, s.role, c, available))
                p->setAvailable(available);
            if (p->id == PARAM_multiband3_on)
                c.switchRead(isOn(set, PARAM_multiband3_on));
            if (s.shared)
                applyMultiband1Rule(set, instance, p, s.role, c);
        }
        void bands(Param* p, const Step& s, Multiband1BandsWalk& b) {
            availabilityStepMultiband1Bands(set, instance, p, s.bands, b);
        }
        void multiband2(Param* p, const Step& s, Multiband2Walk& m) {
            bool available = true;
            if (s.walkAvailability != WalkAvailability::ByRule) {
                const Multiband1Available& by =
                    s.own.sharedAvailability ? m.analog.available : m.own;
                p->setAvailable(availableByWalk(s, by, group));
            } else if (multiband2Availability(set, p, s.role, s.own, m, available)) {
                p->setAvailable(available);
            }
            if (p->id == PARAM_multiband5_on)
                m.switchRead(isOn(set, PARAM_multiband5_on));
            if (s.shared)
                applyMultiband2Rule(set, instance, p, s.role, s.own, m);
        }
    } pass{set, instance, set.ordered().data() + cursor.position(), {}};
    AvailabilityWalk& w = pass.w;
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    w.rule = bassBandRuleOf(set);
    w.flatTops = isOn(set, PARAM_NCME_BASS_wavessquared);
    walkEqualizerMultiband(set, instance, cursor, false, pass);
    expectEqualizerMultibandEnd(set, cursor);
}

void updateDependentsEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    struct Pass {
        ParSet& set;
        Common& instance;
        BassBandRule rule;

        void equalizers(Param* p, const Step& s) {
            const Codes& e = s.equalizer;
            if (e.crossover)
                keepCrossoverInOrder(set, p, e.band, rule);
            finishEqualizerStep(set, instance, p, e, rule);
            applyBassLayout(p, e);
        }
        void multiband1(Param* p, const Step& s, Multiband1Walk& c) {
            applyMultiband1Rule(set, instance, p, s.role, c);
            if (s.maximumRatio)
                markProgressiveConversion(set, p);
            keepSuddenDropThresholdsInOrder(set, p);
        }
        void bands(Param* p, const Step& s, Multiband1BandsWalk& b) {
            dependentsStepMultiband1Bands(set, instance, p, s.bands, b);
        }
        void multiband2(Param* p, const Step& s, Multiband2Walk& m) {
            applyMultiband2Rule(set, instance, p, s.role, s.own, m);
            if (s.maximumRatio)
                markProgressiveConversion(set, p);
        }
    } pass{set, instance, bassBandRuleOf(set)};
    walkEqualizerMultiband<true>(set, instance, cursor, false, pass);
    expectEqualizerMultibandEnd(set, cursor);
}
