#include "params/sync/StereoAvailability.h"

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/PhaseAgcAvailability.h"

#include <cmath>

namespace {

using stereo_availability::Walk;

double value(ParSet& set, std::int32_t id) {
    return paramNumberOr(set.param(id), 0.0);
}
bool on(Param* p) {
    return dependents::valueIfAvailable(p) != 0.0;
}
bool on(ParSet& set, std::int32_t id) {
    return on(set.param(id));
}
/// Available as the last run (or this one, for an earlier element) left it.
bool flagNow(ParSet& set, std::int32_t id) {
    const Param* p = set.param(id);
    return p != nullptr && p->available;
}
/// Available (its flag now) with its value inside its ends.
bool active(ParSet& set, std::int32_t id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && rules::isInUse(p);
}
/// A parametric band's gain away from flat: its frequency and Q matter.
bool gainOpen(ParSet& set, std::int32_t gain) {
    return std::fabs(static_cast<float>(value(set, gain))) > 0.01f;
}

/// The gain element of reverb equaliser band element `id` (-1: not a
/// frequency or Q).
std::int32_t gainOfBand(std::int32_t id) {
    if (id >= PARAM_REVERB_EQ_PEQ_Frequency_0 && id <= PARAM_REVERB_EQ_PEQ_Frequency_5)
        return PARAM_REVERB_EQ_PEQ_Gain_0 + (id - PARAM_REVERB_EQ_PEQ_Frequency_0);
    if (id >= PARAM_REVERB_EQ_PEQ_Q_0 && id <= PARAM_REVERB_EQ_PEQ_Q_5)
        return PARAM_REVERB_EQ_PEQ_Gain_0 + (id - PARAM_REVERB_EQ_PEQ_Q_0);
    if (id >= PARAM_REVERB_EQ_PEQ_Gain_LF && id <= PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV &&
        (id - PARAM_REVERB_EQ_PEQ_Gain_LF) % 3 != 0)
        return PARAM_REVERB_EQ_PEQ_Gain_LF + (id - PARAM_REVERB_EQ_PEQ_Gain_LF) / 3 * 3;
    return -1;
}
bool isBandGain(std::int32_t id) {
    return (id >= PARAM_REVERB_EQ_PEQ_Gain_0 && id <= PARAM_REVERB_EQ_PEQ_Gain_5) ||
           id == PARAM_REVERB_EQ_PEQ_Gain_LF || id == PARAM_REVERB_EQ_PEQ_Gain_HF ||
           id == PARAM_REVERB_EQ_PEQ_Gain_LF_DIRAV;
}

/// Whether a processing quality above 100 % is set (a value that is not a
/// number is not above).
bool highQuality(ParSet& set) {
    return static_cast<float>(value(set, PARAM_QualityLatency_Quality2)) > 1.0f;
}

/// The stereo pages' page elements.
bool isPage(std::int32_t id) {
    switch (id) {
    case ID_SUBLEVEL_STEREO:
    case ID_SUBLEVEL_STEREO_AZIMUTH:
    case ID_SUBLEVEL_STEREO_BOOST:
    case ID_SUBLEVEL_STEREO_IMAGE:
    case ID_SUBLEVEL_STEREO_DELAY:
    case ID_SUBLEVEL_STEREO_REVERB:
    case ID_SUBLEVEL_STEREO_FAKE:
        return true;
    default:
        return false;
    }
}

/// The page's own switch for the elements of a page that follow it whole
/// (-1: no such page).
int pageRule(std::int32_t page, const Walk& w) {
    switch (page) {
    case ID_SUBLEVEL_STEREO_BOOST:
        return w.boost;
    case ID_SUBLEVEL_STEREO_IMAGE:
        return w.image;
    case ID_SUBLEVEL_STEREO_DELAY:
        return w.delay;
    case ID_SUBLEVEL_STEREO_REVERB:
        return w.reverb;
    default:
        return -1;
    }
}

/// The rule of element `id` on page `page`: 1 available, 0 not, -1 no call.
int availableOf(ParSet& set, std::int32_t id, std::int32_t page, const Walk& w) {
    if (isPage(id))
        return -1; // pages: no call
    switch (id) {
    // The headers that follow their block's switch as the last run left it.
    case ID_OPEN_STEREO_AZIM:
        return flagNow(set, PARAM_StereoAzimuth_Enabled);
    case ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE2:
        return flagNow(set, PARAM_StereoFixPhase_on);
    case ID_OPEN_STEREO_IMAGE_PHASEFIX2:
        return flagNow(set, PARAM_StereoImage_PhaseFix_Enabled);
    case ID_OPEN_STEREO_BOOST:
        return flagNow(set, PARAM_StereoBoost_Enabled);
    case ID_SUBLEVEL_STEREO_REPAIR:
    case ID_OPEN_STEREO_IMAGE:
        return flagNow(set, PARAM_StereoImage_Enabled);
    case ID_OPEN_STEREO_LMINR:
        return flagNow(set, PARAM_StereoLminR_Enabled);
    case ID_OPEN_STEREO_REVERB:
        return flagNow(set, PARAM_stereo_reverb_on);
    // Azimuth correction, the phase limits and the inversion fix.
    case PARAM_StereoLimitAzimuth:
    case PARAM_StereoAzimuthChangeSpeed:
    case OUTPUT_AZIMUTH:
        return w.azimuth;
    case PARAM_StereoFixPhase_MaxPhase:
    case PARAM_StereoFixPhase_MaxPhase_to_0:
        return w.phaseLimit;
    case NOSAVEPARAM_stereo_phase_inversion:
        return w.inversionFix;
    case PARAM_StereoPhaseFilters_diff:
        return (w.azimuth || w.phaseLimit || w.inversionFix) && w.hear;
    // The block switches follow the stereo master switch.
    case PARAM_StereoBoost_Enabled:
    case PARAM_StereoImage_Enabled:
    case PARAM_StereoLminR_Enabled:
    case PARAM_StereoDelay_Enabled:
    case PARAM_stereo_reverb_on:
        return w.allStereo;
    // Listening to what a block does needs the hear switch.
    case PARAM_StereoAzimuth_hear:
    case PARAM_StereoDelay_hear:
    case PARAM_stereo_reverb_hear:
        return w.hear;
    case PARAM_StereoDiff:
        return w.image && w.hear;
    case PARAM_StereoDelay_Difference:
        return w.delay && w.hear;
    case PARAM_stereo_reverb_diff:
        return w.reverb && w.hear;
    // The L-R step.
    case ID_OPEN_STEREO_PHASE:
    case PARAM_StereoLminRPhase:
    case PARAM_StereoLminRBoost:
        return w.side;
    // The stereo delay's details.
    case ID_OPEN_STEREO_DELAY:
        return 1;
    case PARAM_StereoDelay_flip_phase:
        return active(set, PARAM_StereoDelay_Delay);
    case PARAM_StereoDelay_highpass_start:
    case PARAM_StereoDelay_highpass_end:
        // Its filter needs blocks of 512 samples or more.
        return w.delay && w.blockSize > 8;
    // The reverb: a plate has no depth; the equaliser's parts.
    case PARAM_StereoReverb_size_room_z:
    case PARAM_StereoReverb_source_room_z:
    case PARAM_StereoReverb_pos_room_z:
        return w.reverb && w.reverbType != 1.0;
    case PARAM_reverb_equalizer_peq:
        return on(set, PARAM_reverb_equalizer_on);
    case PARAM_REVERB_EQ_PEQ_on:
    case ID_REVERB_EQ:
        return w.reverbEqualizer;
    case ID_REVERB_EQ_PEQ:
        return w.reverbParametric;
    // Fake stereo does not work above 100 % quality.
    case PARAM_stereo_channeldelay_on:
        return w.allStereo && !highQuality(set);
    case ID_NEEDS_NON_HQ_MODE:
        return value(set, PARAM_stereo_channeldelay_on) != 0.0 && highQuality(set);
    case PARAM_ChannelDelayLeftDelay:
        return on(set, PARAM_stereo_channeldelay_on);
    default:
        break;
    }
    if (isBandGain(id))
        return w.reverbParametric;
    if (const std::int32_t gain = gainOfBand(id); gain >= 0)
        return w.reverbParametric && gainOpen(set, gain);
    const int whole = pageRule(page, w);
    return whole >= 0 ? whole : 1; // the overview and the other headers: always
}

} // namespace

namespace stereo_availability {

void apply(ParSet& set, Param* p, Walk& w) {
    const std::int32_t id = p->id;
    if (isPage(id))
        w.page = id;
    const int available = availableOf(set, id, w.page, w);
    if (available >= 0)
        phase_availability::setAvailability(p, available != 0);
    // What later rules read, right after the element's own rule.
    switch (id) {
    case PARAM_AllStereo_Enabled:
        w.allStereo = on(p);
        break;
    case PARAM_StereoAzimuth_Enabled:
        w.azimuth = on(p);
        break;
    case PARAM_StereoFixPhase_on:
        w.phaseLimit = on(p);
        break;
    case PARAM_StereoImage_PhaseFix_Enabled:
        w.inversionFix = on(p);
        break;
    case PARAM_StereoBoost_Enabled:
        w.boost = on(p);
        break;
    case PARAM_StereoImage_Enabled:
        w.image = on(p);
        break;
    case PARAM_StereoLminR_Enabled:
        w.side = on(p);
        break;
    case PARAM_StereoDelay_Enabled:
        w.delay = on(p);
        break;
    case PARAM_stereo_reverb_on:
        w.reverb = on(p);
        break;
    case PARAM_StereoReverb_plate:
        w.reverbType = paramNumberOr(p, 0.0);
        break;
    case PARAM_reverb_equalizer_on:
        w.reverbEqualizer = on(p);
        break;
    case PARAM_REVERB_EQ_PEQ_on:
        w.reverbParametric = p->available && paramNumberOr(p, 0.0) == 1.0;
        break;
    default:
        break;
    }
}

} // namespace stereo_availability
