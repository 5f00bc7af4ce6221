/*
 * Turns a short list of rows, keyed by identifier strings, into a table indexed by parameter id.
 * The constructor first puts the shared default text and a zero flag in every slot, then resolves
 * each row's identifier and overwrites the slot of that id, so later lookups are plain array
 * reads. The table holds pointers to string literals, which live for the whole run, so it owns and
 * frees nothing.
 */
#include "params/HelpTextTable.h"

#include <string_view>

namespace {

// Every slot starts out pointing here, so no entry is null and the first character can be read
// without a null check.
constexpr const char* kEmpty = "";

constexpr const char* kPlace = "Sets the place in the processing chain.";

// Both fields are address constants, so the rows are ready before any constructor of a static
// object runs. The process-wide table, built before main, depends on that.
struct HelpRow {
    const char* identifier;
    const char* text;
};

// The help texts, by identifier. Ids that share a text point to one constant.
const HelpRow kRows[] = {
    {"ID_SUBLEVEL_GLOBAL",
     "Non-audio settings. Configuration and its sub-screens control the non-audio parts of Lumivox, such as "
     "performance, foreign language support, scheduling, interfacing, sound cards and FM/AM transmitter "
     "settings.\n"},
    {"ID_OPEN_BYPASS", "Turn all processing off."},
    {"PARAM_HardLimit",
     "Removes any small remaining peaks after the rest of the processing. This is the final step of the "
     "processing chain. If there are any peaks left above 0 dB, this removes them by quickly lowering the volume "
     "around the peak. This filter was built to avoid creating harmonics, not to sound good - so it should not be "
     "used to remove big spikes.\n\nIf the Post Amp slider is set close to 1.00x (0 dB), HARD LIMIT should always "
     "be enabled to protect against clipping. For FM output it should also always be enabled, to protect against "
     "overshoots.\n"},
    {"PARAM_WATCHDOG_RESTART_SOUNDCARD_ENABLE",
     "Restarts if a sound card keeps timing out. If a sound card keeps timing out (which happens if it's "
     "unresponsive), this will restart Lumivox after 4 attempts.\n"},
    {"PARAM_equalizer_before_mb", kPlace},
    {"PARAM_bassboost_before_mb", kPlace},
    {"PARAM_NCME_BASS_after_mb1", kPlace},
    {"PARAM_BassClipper_Location", kPlace},
    {"PARAM_BassKestris_place", kPlace},
    {"ID_OPEN_BB_PLACE", kPlace},
    {"ID_OPEN_BASSCLIPPER_PLACE", kPlace},
    {"ID_BK_PLACE", kPlace},
    {"ID_KestrisBass_PLACE_0", kPlace},
    {"PARAM_NCME_protect_weird_shapes", "- "},
    {"PARAM_NCME_BASS_protect_weird_shapes", "- "},
    // The microphone chain.
    {"ID_SUBLEVEL_RIVU",
     "A microphone processor built in: it processes the microphone input (at most 2 channels), adds it "
     "to the main audio, and adds no latency to the normal processing.\n"},
    {"ID_OPEN_RIVU", "The main settings for The RIVU."},
    {"PARAM_RIVU_OutputLevel", "Controls how loud the processed microphone signal is added to the main signal."},
    {"PARAM_RIVU_InputSelection",
     "Which channels of the sound card carry the microphones: only the left or only the right channel, both "
     "channels (each microphone is processed separately and then combined with the main signal), or stereo "
     "input.\n"},
    {"ID_SUBLEVEL_PNR_MIC", "Dehummer for microphone input. See Dehummer.\n"},
    {"ID_SUBLEVEL_NOISE_MIC", "Noise gate for the microphone input. See Noise removal.\n"},
    {"ID_SUBLEVEL_AGC_MIC", "AGC for the microphone input. See AGC.\n"},
    {"ID_SUBLEVEL_MULTIBAND3_MIC", "Multiband compressor for microphone input. See Multiband 2.\n"},
    {"ID_SUBLEVEL_SINGLEBAND2_MIC", "Wideband compressor for microphone input. See Singleband Compressor.\n"},
};

} // namespace

HelpTextTable::HelpTextTable() {
    // Neither array has an initialiser of its own, so this pass must reach every id, and it must
    // run before the rows or it would wipe their texts.
    for (int id = 0; id < kParamIdCount; ++id) {
        texts_[id] = kEmpty;
        flags_[id] = 0;
    }
    for (const HelpRow& row : kRows) {
        const int id = paramIdFromIdentifier(row.identifier);
        // A row whose identifier gives no valid id is passed over without a report; the test also
        // keeps the write inside the array.
        if (isValidParamId(id))
            texts_[id] = row.text;
    }
}

int HelpTextTable::textCount() const {
    int n = 0;
    // Counts ids, not distinct texts: each id that points to kPlace adds one.
    for (const char* text : texts_)
        n += text[0] != '\0' ? 1 : 0;
    return n;
}
