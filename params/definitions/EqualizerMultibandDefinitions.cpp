/*
 * Builds the control definitions for the equaliser page and the bass equaliser pages, then calls
 * the definers of the multiband pages in a fixed order. Constant row tables hold what is the same
 * for a whole page, while per-band families are stored once as a band 0 template and stamped out
 * by defineBand, which offsets the id, fills in the band number and attaches that band's binding
 * and default. Defaults come from the context's processing settings, from a record or from a
 * literal. After a table is defined, the page functions read the resulting values back from the
 * target to decide which pages and rows are shown, so a table has to be defined before its flags
 * are set.
 */
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/ParamIds.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

using namespace eqmb;

/// The record a row is bound to, whose fresh value is its default.
#define RECORD LUMIVOX_EQMB_RECORD
// Supplies only a default read from the processing settings, so a row using it names its binding
// separately with boundTo, as the equaliser's location choice does. RECORD covers both at once.
#define PROCESSING LUMIVOX_EQMB_PROCESSING

// ---- Records of the processing settings -------------------------------------------------

/// The parametric settings behind the equaliser curve.
const EqBandSettings& parametric(const ProcessingSettings& s) { return s.equalizerCurve.bands; }

/// The bass equaliser is the AGC section's multiband block.
const Multiband3Settings& bass(const ProcessingSettings& s) { return s.agcSectionMultiband; }

// The band index counts from zero, as in the loops further down. The common records hold
// threshold, output trim, channel link and weighting flag; the other per-band bass values sit in
// arrays on the block itself, so they don't pass through here.
const CompressorCommonSettings& bassBand(const ProcessingSettings& s, int b) {
    return bandRecord(bass(s).commonBands, b);
}

// ---- Equaliser page ---------------------------------------------------------------------

constexpr Range kGain{1, -6, 6, 100, 1, 1};
// Differs from kGain only in its first value: the shelf rows print their gain with two decimals,
// the band rows with one. The limits are the same -6 to 6, so a change of range has to be made in
// both.
constexpr Range kShelfGain{2, -6, 6, 100, 1, 1};
// Shared by the parametric bands and all three shelves, so new limits here apply to both groups.
constexpr Range kFrequency{-1, 10, 24000, 100000, 2, 1};
// Used for the bands and for the LF and HF shelves. The slope shelf has its own range because its
// third value is in dB per octave.
constexpr Range kQ{2, 0.361, 8, 100, 2, 1};

/// A field of the parametric settings as a row's binding.
#define PEQ_FIELD(field) LUMIVOX_STAGED_FIELD(equalizerCurve.bands.field)

// Default taken from a parametric field through a lambda that captures nothing, so the row can
// stay in a constexpr table. The cast to double lets flags, integers and floats share one
// signature. No binding comes with it: the legacy row adds its own through boundTo.
#define PEQ(field)                                                                                 \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) {                                            \
            return static_cast<double>(parametric(s).field);                                       \
        }                                                                                          \
    }

// The location choice and the two enable rows carry defaults that defineEqualizerPage reads back
// right after this table is defined, so they belong here and not in a later table. The curve row
// is the one with a whole curve as its default instead of a number. The Hear row uses entry 26 of
// the hear flags and the bass equaliser's uses 27; two rows on one index would drive the same
// switch.
constexpr DefinitionRow kEqualizerHead[] = {
    choice(PARAM_equalizer_before_mb, "PARAM_equalizer_before_mb", "EqBefM", "Location",
           {"Location|%s"}, kEqualizerPlaceOptions, 16, PROCESSING(equalizer.location),
           kVisibleFollowsAvailability)
        .boundTo(LUMIVOX_STAGED_FIELD(equalizer.location)),
    page(ID_SUBLEVEL_EQ, "ID_SUBLEVEL_EQ", 1, "Equalizer").passwordLocked().atLevel(0),
    header(ID_OPEN_EQ, "ID_OPEN_EQ", "Equalizer"),
    {.id = PARAM_equalizer_peq,
     .identifier = "PARAM_equalizer_peq",
     .kind = ElementKind::Peq,
     .shortCode = "EqPeq",
     .key = "PEQ",
     .names = {"PEQ|"},
     .flags = kBypassDisplay,
     .maxLength = 12,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         // The return type is spelled out because a lambda's deduced type drops the reference,
         // which would give back a copy of the curve.
         return s.equalizerCurve.curve;
     }}},
    header(ID_EQ_MAIN, "ID_EQ_MAIN", "Equalizer", 4).atLevel(0),
    boolean(PARAM_equalizer_on, "PARAM_equalizer_on", 1, "EqOn", "Enabled", {"Equalizer|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(equalizer.enabled))).atLevel(0),
    choice(PARAM_EQ_PEQ_on, "PARAM_EQ_PEQ_on", "EqPOn", "Use parametric equalizer",
           {"Parametric EQ|%s"}, kEqCurveSourceOptions, 10, RECORD(PEQ_FIELD(curveEnabled))).atLevel(2),
    boolean(PARAM_equalizer_hear, "PARAM_equalizer_hear", 0, "EqHear", "Hear", {"Hear|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(hear.flags[26])), kHear).atLevel(1),
    header(ID_EQ_PEQ, "ID_EQ_PEQ", "Parametric equalizer", 3).atLevel(2),
    boolean(PARAM_EQ_PEQ_legacy, "PARAM_EQ_PEQ_legacy", 0, "EqPLega",
            "Legacy parametric equalizer", {"Legacy mode (broken)|%s"}, PEQ(altShapes),
            kDeprecated).atLevel(2)
        .boundTo(PEQ_FIELD(altShapes)),
};

/// One parametric band: gain, frequency and Q, printed with the band number.
struct ParametricMember {
    // Template for band 0. Its id is a base to which the band index is added, and its texts hold a
    // %d for the number.
    DefinitionRow row;
    // Reads the default for a zero-based band. It is needed because the template row is built with
    // an empty default.
    double (*value)(const EqBandSettings&, int);
    // One binding per band, indexed with the same b that is passed to value, so that a row's
    // default and its storage refer to the same band.
    std::array<RecordBinding, kParametricBands> bindings;
};

// Each family's ids must be consecutive, since defineBand reaches band b by adding b to the id
// given here: PARAM_EQ_PEQ_Gain_0 + 3 has to be the gain of the fourth band. All three rows leave
// their default empty and rely on the reader beside them.
const ParametricMember kParametricBand[] = {
    {number(PARAM_EQ_PEQ_Gain_0, "PARAM_EQ_PEQ_Gain_%d", "StPGain%d",
            "Parametric equalizer gain %d", {"Gain|%.1f dB"}, kGain, {})
         .atLevel(2),
     [](const EqBandSettings& p, int b) { return double(p.bandGains[b]); },
     LUMIVOX_STAGED_ARRAY(kParametricBands, equalizerCurve.bands.bandGains)},
    {number(PARAM_EQ_PEQ_Frequency_0, "PARAM_EQ_PEQ_Frequency_%d", "StPFrq%d",
            "Parametric equalizer frequency %d", {"Frequency|%.0f Hz"}, kFrequency, {})
         .atLevel(2),
     [](const EqBandSettings& p, int b) { return double(p.bandFrequencies[b]); },
     LUMIVOX_STAGED_ARRAY(kParametricBands, equalizerCurve.bands.bandFrequencies)},
    {number(PARAM_EQ_PEQ_Q_0, "PARAM_EQ_PEQ_Q_%d", "StPQ%d", "Parametric equalizer Q %d",
            {"Q|%.2f"}, kQ, {})
         .atLevel(2),
     [](const EqBandSettings& p, int b) { return double(p.bandWidths[b]); },
     LUMIVOX_STAGED_ARRAY(kParametricBands, equalizerCurve.bands.bandWidths)},
};

// Zero-based slots of the shelves in the same arrays that hold the parametric bands. The arrays
// therefore need at least 13 entries, and kParametricBands must not exceed 10, or a band would
// share its gain, frequency and width with a shelf.
constexpr int kLowShelf = 10, kHighShelf = 11, kSlopeShelf = 12;

// Unlike the bands, each shelf row has its own id, name and record, so the table goes straight to
// defineAll without band numbering. The slope shelf takes gain and frequency from slot 12 like the
// others, but its slope lives in a separate field and not in bandWidths[12]. That slot is the
// thirteenth counted from one, which is the 13 in the field's name.
constexpr DefinitionRow kShelves[] = {
    number(PARAM_EQ_PEQ_Gain_LF, "PARAM_EQ_PEQ_Gain_LF", "StLGain", "Parametric equalizer LF gain",
           {"LF Gain|%.2f dB"}, kShelfGain, RECORD(PEQ_FIELD(bandGains[kLowShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Frequency_LF, "PARAM_EQ_PEQ_Frequency_LF", "StLFrq",
           "Parametric equalizer LF frequency", {"LF Frequency|%.0f Hz"}, kFrequency,
           RECORD(PEQ_FIELD(bandFrequencies[kLowShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Q_LF, "PARAM_EQ_PEQ_Q_LF", "StLQ", "Parametric equalizer LF Q",
           {"LF Q|%.2f"}, kQ, RECORD(PEQ_FIELD(bandWidths[kLowShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Gain_HF, "PARAM_EQ_PEQ_Gain_HF", "StHGain", "Parametric equalizer HF gain",
           {"HF Gain|%.2f dB"}, kShelfGain, RECORD(PEQ_FIELD(bandGains[kHighShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Frequency_HF, "PARAM_EQ_PEQ_Frequency_HF", "StHFrq",
           "Parametric equalizer HF frequency", {"HF Frequency|%.0f Hz"}, kFrequency,
           RECORD(PEQ_FIELD(bandFrequencies[kHighShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Q_HF, "PARAM_EQ_PEQ_Q_HF", "StHQ", "Parametric equalizer HF Q",
           {"HF Q|%.2f"}, kQ, RECORD(PEQ_FIELD(bandWidths[kHighShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Gain_LF_TARVO, "PARAM_EQ_PEQ_Gain_LF_TARVO", "StLGainT",
           "Parametric equalizer LF slope gain", {"LF Gain (slope)|%.2f dB"}, kShelfGain,
           RECORD(PEQ_FIELD(bandGains[kSlopeShelf]))).atLevel(2),
    number(PARAM_EQ_PEQ_Frequency_LF_TARVO, "PARAM_EQ_PEQ_Frequency_LF_TARVO", "StLFrqTA",
           "Parametric equalizer LF slope frequency", {"LF Frequency|%.0f Hz"}, kFrequency,
           RECORD(PEQ_FIELD(bandFrequencies[kSlopeShelf]))).atLevel(2),
    // The slope shelf's third value is its slope, not a Q.
    number(PARAM_EQ_PEQ_Q_LF_TARVO, "PARAM_EQ_PEQ_Q_LF_TARVO", "StLQTA",
           "Parametric equalizer LF slope", {"LF Slope|%.1f dB/oct"}, {1, 3, 32, 100, 1, 1},
           RECORD(PEQ_FIELD(band13WidthTimesSix))).atLevel(2),
};

/// The elements whose edits change the equaliser curve.
constexpr int kCurveInputs[] = {
    PARAM_equalizer_peq,    PARAM_EQ_PEQ_legacy,       PARAM_EQ_PEQ_Gain_0,
    PARAM_EQ_PEQ_Frequency_0, PARAM_EQ_PEQ_Q_0,        PARAM_EQ_PEQ_Gain_1,
    PARAM_EQ_PEQ_Frequency_1, PARAM_EQ_PEQ_Q_1,        PARAM_EQ_PEQ_Gain_2,
    PARAM_EQ_PEQ_Frequency_2, PARAM_EQ_PEQ_Q_2,        PARAM_EQ_PEQ_Gain_3,
    PARAM_EQ_PEQ_Frequency_3, PARAM_EQ_PEQ_Q_3,        PARAM_EQ_PEQ_Gain_4,
    PARAM_EQ_PEQ_Frequency_4, PARAM_EQ_PEQ_Q_4,        PARAM_EQ_PEQ_Gain_5,
    PARAM_EQ_PEQ_Frequency_5, PARAM_EQ_PEQ_Q_5,        PARAM_EQ_PEQ_Gain_LF,
    PARAM_EQ_PEQ_Frequency_LF, PARAM_EQ_PEQ_Q_LF,      PARAM_EQ_PEQ_Gain_HF,
    PARAM_EQ_PEQ_Frequency_HF, PARAM_EQ_PEQ_Q_HF,      PARAM_EQ_PEQ_Gain_LF_TARVO,
    PARAM_EQ_PEQ_Frequency_LF_TARVO, PARAM_EQ_PEQ_Q_LF_TARVO,
};

// Defines the head rows, then the bands, then the shelves, and finally clears the change marks
// this has left. The flags in between depend on values in the head table, so they can't be moved
// above its defineAll. Values are read back from the target and not from the settings, which keeps
// the flags in step with what the rows hold.
void defineEqualizerPage(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionEqualizer);
    context.defineAll(kEqualizerHead);
    const double location = t.number(PARAM_equalizer_before_mb, 0.0);
    // Locations 0 and 1 both place the equaliser before the multibands.
    t.setShownFlag(ID_SUBLEVEL_EQ, location < 2.0);
    // A parametric curve is computed, not drawn.
    const bool parametricMode = t.number(PARAM_EQ_PEQ_on, 0.0) == 1.0;
    // The two lines work as a pair: with the parametric equaliser on, the curve is locked and the
    // parametric heading appears; with it off, the curve can be drawn and the heading is hidden.
    t.setEditable(PARAM_equalizer_peq, !parametricMode);
    t.setVisibleFlag(ID_EQ_PEQ, parametricMode);
    // The stored copy is set to a fixed 1, independent of the altShapes value that serves as the
    // row's default.
    t.setStoredCopy(PARAM_EQ_PEQ_legacy, 1.0);
    const EqBandSettings& p = parametric(context.processing());
    // Bands are the outer loop, so the definition order is gain, frequency and Q of band 1, then
    // the same three for band 2, and so on. Swapping the loops would group the rows by kind
    // instead.
    for (int b = 0; b < kParametricBands; ++b)
        for (const ParametricMember& m : kParametricBand)
            defineBand(context, m.row.boundTo(m.bindings[b]), b, m.value(p, b));
    // Has to stay ahead of the clearing loop below, which can only take back marks that have
    // already been made. A new band or shelf row also needs its id in kCurveInputs, or its
    // construction would count as an edit of the curve.
    context.defineAll(kShelves);
    // What construction marked is no edit: the first pass starts from a quiet curve.
    for (int id : kCurveInputs)
        t.takeChanged(id);
}

// ---- Bass equaliser ---------------------------------------------------------------------

/// A field of the bass equaliser's block record as a row's binding.
#define BASS_FIELD(expr) LUMIVOX_STAGED_FIELD(agcSectionMultiband.expr)
/// Field `field` of each bass band's common record, by band (a band without
/// its record is left as it is).
#define BASS_BAND_RECORDS(field)                                                                   \
    bindings::eachOf<kBassEqBands>(LUMIVOX_BAND_RECORD_FIELD(agcSectionMultiband.commonBands, field))

#define BASS(expr)                                                                                 \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(bass(s).expr); } \
    }

constexpr DefinitionRow kBassHead[] = {
    page(ID_SUBLEVEL_NCME_BASS, "ID_SUBLEVEL_NCME_BASS", 1, "Bass EQ").passwordLocked().atLevel(1),
    choice(PARAM_NCME_BASS_after_mb1, "PARAM_NCME_BASS_after_mb1", "NCMEAfte", "After multiband",
           {"Location|%s"}, kBassEqPlaceOptions, 20, RECORD(BASS_FIELD(location)), kVisibleFollowsAvailability),
    header(ID_OPEN_NCME_BASS_BANDSETTINGS, "ID_OPEN_NCME_BASS_BANDSETTINGS", "Band settings"),
    header(ID_NCME_BASS_SPEEDETC, "ID_NCME_BASS_SPEEDETC", "Responsiveness"),
    // The band setting as the page layout last used it: never saved.
    {.id = LOCK_NCME_BASS_BANDS,
     .identifier = "LOCK_NCME_BASS_BANDS",
     .kind = ElementKind::Int,
     .shortCode = "",
     .names = {"|%d"},
     .flags = kNotSaved},
    header(ID_NCME_BASS_MAIN, "ID_NCME_BASS_MAIN", "Main").atLevel(0),
    boolean(PARAM_NCME_BASS_on, "PARAM_NCME_BASS_on", 1, "NCBEnab", "Enabled",
            {"Enable Bass EQ|%s"}, RECORD(BASS_FIELD(enabled))).atLevel(0),
    boolean(PARAM_NCME_BASS_Hear, "PARAM_NCME_BASS_Hear", 0, "NCBHear", "Hear", {"Hear|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(hear.flags[27])), kHear).atLevel(1),
    choice(PARAM_ncme_bass_mode_vask, "PARAM_ncme_bass_mode_vask", "NCBVask", "Vask mode",
           {"Mode|%s"}, kBassEqModeOptions, 20, lit(0)).atLevel(4),
    header(ID_NCME_BASS_SPEED, "ID_NCME_BASS_SPEED", "Response speed").atLevel(2),
    DefinitionRow{.id = PARAM_NCME_BASS_ReleaseMultiplier, .identifier = "PARAM_NCME_BASS_ReleaseMultiplier",
     .kind = ElementKind::Float, .shortCode = "NCBRelM", .key = "Adjust time",
     .names = {"Adjustment time|%.1f sec"}, .flags = kReversedSlider, .typeCode = 3,
     .formatCode = -2, .minimum = 500, .maximum = 2500, .step = 25000, .curve = 2, .scale = 1,
     .defaultRef = RECORD(BASS_FIELD(releaseMultiplier)), .displayFactor = 0.001}.atLevel(2),
    number(PARAM_NCME_BASS_AttackMultiplier, "PARAM_NCME_BASS_AttackMultiplier", "NCBAttM",
           "Relative kick time", {"Acceleration at sudden gain jumps|%c %.1f"},
           {1, 0.1, 2, 1024, 2, 1}, RECORD(BASS_FIELD(attackMultiplier)), kReversedSlider | kReciprocalCurve).atLevel(2),
    DefinitionRow{.id = PARAM_NCME_BASS_rms_size, .identifier = "PARAM_NCME_BASS_rms_size",
     .kind = ElementKind::Int, .shortCode = "NCBRMSS", .key = "RMS size (ms)",
     .names = {"RMS size|%d ms"}, .minimum = 0, .maximum = 40, .step = 500,
     .defaultRef = RECORD(BASS_FIELD(rmsSize))}.atLevel(3),
    header(ID_NCME_BASS_ABRUPT, "ID_NCME_BASS_ABRUPT", "Loud bands protection").atLevel(2),
    boolean(PARAM_NCME_BASS_sudden_jump_protection_on, "PARAM_NCME_BASS_sudden_jump_protection_on",
            0, "NCBSJPO", "Abrupt change protection",
            {"Reduce boost at sudden jumps (per band) above|%s"},
            RECORD(BASS_FIELD(suddenJumpProtection)))
        .atLevel(2),
    number(PARAM_NCME_BASS_sudden_jump_level_boost, "PARAM_NCME_BASS_sudden_jump_level_boost",
           "NCBSJLv", "Abrupt change protection - Reduce effect",
           {"Reduce boost at sudden jumps (per band) above|%.1f dB"}, {1, 0, 6, 96, 1, 1}, lit(3))
        .atLevel(2),
    header(ID_OPEN_NCME_BASS_MISC, "ID_OPEN_NCME_BASS_MISC", "Median display"),
    header(ID_NCME_BASS_SPEECH, "ID_NCME_BASS_SPEECH", "Speech").atLevel(2),
    number(PARAM_NCME_BASS_voice_effect_allbands, "PARAM_NCME_BASS_voice_effect_allbands",
           "NCBEVoic", "Reduce on speech", {"Reduce Bass EQ for speech by|%.0f %%"},
           {0, 0, 1, 1, 1, 100}, RECORD(BASS_FIELD(voiceWeightAllBands)))
        .atLevel(2),
    header(ID_OPEN_NCME_BASS_NOFBANDS, "ID_OPEN_NCME_BASS_NOFBANDS", "Bands").atLevel(2),
    choice(PARAM_NCME_BASS_Bands, "PARAM_NCME_BASS_Bands", "NCBBands", "Number of bands",
           {"Bands|%s"}, OptionRows(kBassEqBandCountOptions).first(kBassEqBandCountRowCount), 32,
           RECORD(BASS_FIELD(bandCount)))
        .atLevel(2)
        .askingFirst(PARAM_WARNING_NCMEBASSBANDS),
    header(ID_OPEN_NCME_BASS_FLATNESS, "ID_OPEN_NCME_BASS_FLATNESS", "Flat frequency response").atLevel(2),
    number(PARAM_NCME_BASS_flat_frequency_response, "PARAM_NCME_BASS_flat_frequency_response",
           "NCBFlat", "Flat frequency response",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, lit(0)),
    boolean(PARAM_NCME_BASS_wavessquared, "PARAM_NCME_BASS_wavessquared", 0, "NCBFlatT",
            "Flat band tops", {"Flat band tops|%s", "Flat tops|%s"}, RECORD(BASS_FIELD(flatResponse)))
        .atLevel(2),
    number(PARAM_NCME_BASS_flat_frequency_response_new,
           "PARAM_NCME_BASS_flat_frequency_response_new", "NCBFlaN", "Flat frequency response new",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(BASS_FIELD(curveSharpening)))
        .atLevel(2),
    boolean(PARAM_NCME_BASS_protect_weird_shapes, "PARAM_NCME_BASS_protect_weird_shapes", 0,
            "NCBFlatP", "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            RECORD(BASS_FIELD(flatSlopeLimit))),
    // A display choice: neither read from nor written to a file.
    boolean(PARAM_NCME_BASS_HIDEMEDIAN, "PARAM_NCME_BASS_HIDEMEDIAN", 0, "NCBHiMed", "Hide median",
            {"Show median display|%s", "Hide|%s"}, lit(0), kNotSaved | kNotLoadable | kInverted),
    header(ID_NCME_BASS_COMPAT, "ID_NCME_BASS_COMPAT", "Compatibility").atLevel(2),
    boolean(PARAM_BASSEQ_immediate_attack, "PARAM_BASSEQ_immediate_attack", 0, "NCBESRIA",
            "Immediate attack", {"Legacy attack|%s"}, RECORD(BASS_FIELD(immediateAttack)),
            kDeprecated | kInverted)
        .atLevel(3),
    header(ID_OPEN_NCME_BASS_OVERVIEW, "ID_OPEN_NCME_BASS_OVERVIEW", "Overview").atLevel(0),
};

// Template for one bar. Where the row is of the DisplayTwo kind, defineBand moves its meter index
// along with the id, so each band's bar reads its own meter.
constexpr DefinitionRow kBassBar = bandBar(ID_NCME_BASS_OutBar_band0, "ID_NCME_BASS_OutBar_band%d",
                                           MeterBlock::AgcSectionMultiband, 27, 12)
                                       .atLevel(0);
// Bound per band to the monitor array, but defined with a default of 0, so the switches start off
// whatever the settings record holds.
constexpr DefinitionRow kBassMonitor =
    bandMonitor(PARAM_NCME_BASS_monitor_band0, "PARAM_NCME_BASS_monitor_band%d", "NCBMon%d")
        .atLevel(0);

// Page and headings only. The rows that hold values come from kLevelBand and are defined directly
// after this table.
constexpr DefinitionRow kLevelsHead[] = {
    page(ID_SUBLEVEL_NCME_BASS_LEVELS, "ID_SUBLEVEL_NCME_BASS_LEVELS", 2, "Levels").atLevel(2),
    header(ID_NCME_BASS_LEVELS, "ID_NCME_BASS_LEVELS", "Levels", 8).atLevel(0),
    header(ID_OPEN_NCME_BASS_BANDCONTROLS3, "ID_OPEN_NCME_BASS_BANDCONTROLS3", "Levels"),
    header(ID_OPEN_NCME_BASS_BANDCONTROLS, "ID_OPEN_NCME_BASS_BANDCONTROLS", "Band controls"),
};

// Headings for the sound page, followed in the same way by the kSoundBand rows of each band.
constexpr DefinitionRow kSoundHead[] = {
    page(ID_SUBLEVEL_NCME_BASS_SOUND, "ID_SUBLEVEL_NCME_BASS_SOUND", 2, "Sound").atLevel(2),
    header(ID_OPEN_NCME_BASS_STRENGTH, "ID_OPEN_NCME_BASS_STRENGTH", "Strength"),
    header(ID_OPEN_NCME_BASS_LIMITS, "ID_OPEN_NCME_BASS_LIMITS", "Limits"),
    header(ID_OPEN_NCME_BASS_LINKING, "ID_OPEN_NCME_BASS_LINKING", "Linking"),
    header(ID_OPEN_NCME_BASS_ITU1770, "ID_OPEN_NCME_BASS_ITU1770", "Side chain"),
    header(ID_OPEN_NCME_BASS_BANDMIX, "ID_OPEN_NCME_BASS_BANDMIX", "Band mix"),
    header(ID_NCME_BASS_SOUND, "ID_NCME_BASS_SOUND", "Sound", 4).atLevel(0),
};

// The two slope entries at the end are plain headings in spite of their PARAM_ prefix. The slope
// values themselves are the steepness rows, built one band at a time by defineSlope.
constexpr DefinitionRow kBandsHead[] = {
    page(ID_SUBLEVEL_NCME_BASS_BANDS, "ID_SUBLEVEL_NCME_BASS_BANDS", 2, "Bands").atLevel(1),
    header(ID_NCME_BASS_MAIN_BANDS_DETAILS, "ID_NCME_BASS_MAIN_BANDS_DETAILS", "Bands", 5)
        .atLevel(2),
    header(ID_NCME_BASS_MAIN_BANDS_DETAILS2, "ID_NCME_BASS_MAIN_BANDS_DETAILS2",
           "Band frequencies"),
    header(ID_NCME_BASS_MAIN_BANDS_DETAILS3, "ID_NCME_BASS_MAIN_BANDS_DETAILS3",
           "Band frequencies"),
    header(PARAM_NCME_BASS_slope_left, "PARAM_NCME_BASS_slope_left", "Left slope"),
    header(PARAM_NCME_BASS_slope_right, "PARAM_NCME_BASS_slope_right", "Right slope"),
};

// Kept apart from kBandsHead so that the graph is defined after the frequency, label, slope and
// flat top rows of every band. The graph row has no default and no binding, just a fixed size of
// 400 by 450.
constexpr DefinitionRow kBandsTail[] = {
    header(ID_NCME_BASS_MAIN_BANDS_GRAPH, "ID_NCME_BASS_MAIN_BANDS_GRAPH", "Graph", 4).atLevel(1),
    DefinitionRow{.id = ID_NCME_BASS_GRAPH,
                  .identifier = "ID_NCME_BASS_GRAPH",
                  .kind = ElementKind::MbBands,
                  .names = {"|"},
                  .flags = kBypassDisplay,
                  .width = 400,
                  .height = 450}
        .atLevel(1),
};

/// Which band state a family member follows.
enum class Shown : std::uint8_t { Bass, InUse, Target, FlatTops };

// One family of bass rows, expanded over the bands by defineMembers. It adds to the parametric
// counterpart a rule for visibility, because the number of bass bands in use can vary.
struct BassMember {
    DefinitionRow row;
    // Takes the whole settings and not one record, since some families read arrays on the block
    // (normaliseAmount[b]) and others the common record of the band (threshold).
    double (*value)(const ProcessingSettings&, int);
    // Evaluated for each band through shownBy. The family tables use Bass and Target; the rows
    // with other needs are handled one by one in defineBassEqualizer.
    Shown shown;
    // Must be filled for kBassEqBands entries, since defineMembers indexes it for every band,
    // shown or hidden.
    std::array<RecordBinding, kBassEqBands> bindings;
};

// The defaults are the block record's own.
const BassMember kLevelBand[] = {
    {decibels(PARAM_NCME_BASS_threshold_band0, "PARAM_NCME_BASS_threshold_band%d", "NCBThr%02d",
              "Relative target band %d", {"Relative target|%+.1f dB"},
              {1, 8192, 131072, 524288, 5, 1}, 32768, {})
         .atLevel(1),
     [](const ProcessingSettings& s, int b) { return double(bassBand(s, b).threshold); },
     Shown::Target,
     BASS_BAND_RECORDS(threshold)},
    {number(PARAM_NCME_BASS_effect_strength_band0, "PARAM_NCME_BASS_effect_strength_band%d",
            "NCBEf%02d", "Effect strength band %d", {"Effect strength|%.0f%%", "Strength|%.0f%%"},
            {0, 0, 1, 1, 1, 100}, {})
         .atLevel(1),
     [](const ProcessingSettings& s, int b) { return double(bass(s).normaliseAmount[b]); },
     Shown::Bass,
     LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.normaliseAmount)},
    {number(PARAM_NCME_BASS_minimum_level_band0, "PARAM_NCME_BASS_minimum_level_band%d",
            "NCBEMn%02d", "Max cut band %d", {"Max cut|%+.1f dB"}, {1, -12, 0, 96, 1, 1}, {})
         .atLevel(1),
     [](const ProcessingSettings& s, int b) { return double(bass(s).gainFloorDb[b]); },
     Shown::Bass,
     LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.gainFloorDb)},
    {number(PARAM_NCME_BASS_maximum_level_band0, "PARAM_NCME_BASS_maximum_level_band%d",
            "NCBEMx%02d", "Max boost band %d", {"Max boost|%+.1f dB"}, {1, 0, 24, 96, 1, 1}, {})
         .atLevel(1),
     [](const ProcessingSettings& s, int b) { return double(bass(s).maxBoostDb[b]); },
     Shown::Bass,
     LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.maxBoostDb)},
    {decibels(PARAM_NCME_BASS_amplification_out_band0, "PARAM_NCME_BASS_amplification_out_band%d",
              "NCMAmO%02d", "Output Level band %d", {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100},
              1, {})
         .atLevel(1),
     [](const ProcessingSettings& s, int b) { return double(bassBand(s, b).outputTrimA); },
     Shown::Bass,
     BASS_BAND_RECORDS(outputTrimA)},
};

// The weighting flag is reduced to exactly 1 or 0, so any nonzero value in the record becomes a
// plain "on" for the boolean row. It follows the target rule while channel linking follows the
// bass rule, so the two rows of a band need not be visible together.
const BassMember kSoundBand[] = {
    {number(PARAM_NCME_BASS_channel_linking_band0, "PARAM_NCME_BASS_channel_linking_band%d",
            "NCBhLi%02d", "Channel linking band %d",
            {"Channel linking|%.1f dB", "Linking|%.1f dB", "Lnk|%.1f dB"}, {1, 0, 32, 100, 1, 1},
            {})
         .atLevel(2),
     [](const ProcessingSettings& s, int b) { return double(bassBand(s, b).channelLink); },
     Shown::Bass,
     BASS_BAND_RECORDS(channelLink)},
    {boolean(PARAM_NCME_BASS_itu1770_bass_band0, "PARAM_NCME_BASS_itu1770_bass_band%d", 0,
             "NCB177%02d", "ITU-BS.1770 band %d", {"ITU-BS.1770|%s", "ITU1770|%s"}, {})
         .atLevel(2),
     [](const ProcessingSettings& s, int b) { return bassBand(s, b).weightingFlagC != 0 ? 1.0 : 0.0; },
     Shown::Target,
     BASS_BAND_RECORDS(weightingFlagC)},
};

// The default is left empty because each band gets its crossover frequency from the settings. The
// lower limit is 0, whereas the equaliser page's frequencies start at 10.
const DefinitionRow kBandFrequency =
    withWidth(number(PARAM_NCME_BASS_Freq_band0, "PARAM_NCME_BASS_Freq_band%d", "NCBFrq%02d",
                     "Center frequency band %d", {"Frequency|%.0f Hz", "Freq|%.0f Hz"},
                     {-1, 0, 24000, 44100, -3, 1}, {})
                  .atLevel(2),
              120);
// A text row without short code, key or binding; its content is the caption made by bandCaption.
// The maximum length of 31 matches that function's 32 byte buffer less the terminator.
const DefinitionRow kBandLabel{.id = PARAM_NCME_BASS_Label_band0,
                               .identifier = "PARAM_NCME_BASS_Label_band%d",
                               .kind = ElementKind::DisplayText, .names = {"%s|"},
                               .maxLength = 31};
// The names stay empty here because they differ by band: defineSlope writes in the number of the
// neighbouring band.
const DefinitionRow kLeftSlope =
    withWidth(number(PARAM_NCME_BASS_steepness_left_band0, "PARAM_NCME_BASS_steepness_left_band%d",
                     "NCBStL%02d", "Steepness left band %d", {}, {0, 3, 32, 256, 1, 1}, {})
                  .atLevel(2),
              90);
// Same range and width as the left slope, with its own ids and short codes so that both sides of a
// band are kept separately.
const DefinitionRow kRightSlope = withWidth(
    number(PARAM_NCME_BASS_steepness_right_band0, "PARAM_NCME_BASS_steepness_right_band%d",
           "NCBStR%02d", "Steepness right band %d", {}, {0, 3, 32, 256, 1, 1}, {})
        .atLevel(2),
    90);
// The range of 0.5 to 1 prints as 50% to 100%. The family has no binding, and each band is defined
// with 1.0, the upper limit.
const DefinitionRow kFlatTop =
    number(PARAM_NCME_BASS_wavessquaredvalue_band0, "PARAM_NCME_BASS_wavessquaredvalue_band%d",
           "NCBFlV%02d", "Flat band tops value band %d", {"Flat tops|%.0f%%"},
           {0, 0.5, 1, 1, 1, 100}, {})
        .atLevel(2);

// Where each band's monitor switch, frequency and slopes live.
constexpr auto kBassMonitors = LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.monitor);
// Supplies the storage only. The default is read from the same array of the settings when the band
// is defined.
constexpr auto kBandFrequencies =
    LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.crossoverFrequencies);
// Entry 0 is never bound to a row, because the lowest band gets no left slope.
constexpr auto kLeftSlopes = LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.steepnessLeft);
// The last entry is never bound to a row, because the highest band gets no right slope.
constexpr auto kRightSlopes = LUMIVOX_STAGED_ARRAY(kBassEqBands, agcSectionMultiband.steepnessRight);

// Turns a family's visibility kind into an answer for zero-based band b. The flatTops argument
// matters for the FlatTops kind alone, where the band must be in use and the option on; the other
// kinds ignore it.
bool shownBy(Shown shown, const BassBandRule& rule, bool flatTops, int b) {
    switch (shown) {
    case Shown::Bass:
        return rule.bass(b);
    case Shown::InUse:
        return rule.inUse(b);
    case Shown::Target:
        return rule.target(b);
    case Shown::FlatTops:
        return rule.inUse(b) && flatTops;
    }
    // Reached only if the value matches none of the enumerators. A kind added without its own case
    // would then be visible for every band.
    return true;
}

// Defines band b of each family in the span, so calling it in a loop over the bands keeps all rows
// of one band together in the definition order.
void defineMembers(DefinitionContext& context, std::span<const BassMember> members, int b,
                   const BassBandRule& rule) {
    for (const BassMember& m : members) {
        defineBand(context, m.row.boundTo(m.bindings[b]), b, m.value(context.processing(), b));
        // Uses the same base plus b arithmetic as defineBand and comes after it, so the flag lands
        // on the row just defined. The fixed false means a family marked FlatTops would stay
        // hidden if it were put through here.
        context.target().setVisibleFlag(m.row.id + b, shownBy(m.shown, rule, false, b));
    }
}

/// A slope's names carry the number of the band it faces ("Slope from {1}").
void defineSlope(DefinitionContext& context, const DefinitionRow& base, int b, int facing,
                 const char* longName, const char* shortName, bool shown) {
    // The finished names live in these buffers until the function returns. Each holds 63
    // characters and the terminator; snprintf cuts off anything longer.
    char names[2][64];
    // First of two formatting passes. With facing 2, "Slope from {%d}|%%.0f dB/oct" becomes "Slope
    // from {2}|%.0f dB/oct": the doubled percent sign survives as the format for the value. A
    // pattern passed in needs exactly one %d and must double every other percent sign.
    std::snprintf(names[0], sizeof names[0], longName, facing);
    std::snprintf(names[1], sizeof names[1], shortName, facing);
    // Works on a copy, since the base row is the same for the other bands.
    DefinitionRow row = base;
    row.names = {names[0], names[1]};
    // Every slope starts at 12 dB per octave, whatever the steepness arrays of the settings hold;
    // the binding carried by the base row is a separate matter.
    defineBand(context, row, b, 12.0);
    context.target().setVisibleFlag(base.id + b, shown);
}

// Defines the bass pages from main to levels, sound and bands. Rows are made for all kBassEqBands
// bands whatever count is selected, and those outside the selection are hidden, not left out, so
// their ids exist when the count changes.
void defineBassEqualizer(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    const ProcessingSettings& s = context.processing();
    context.selectSection(kSectionSpectrumBassCorrection);
    context.defineAll(kBassHead);
    // The page is shown only for location 0, while the equaliser page accepts both 0 and 1.
    t.setShownFlag(ID_SUBLEVEL_NCME_BASS, t.number(PARAM_NCME_BASS_after_mb1, 0.0) == 0.0);
    // This slider and the per-band flat top values exclude each other: it is visible while flat
    // band tops are off, and they can appear only while the option is on.
    t.setVisibleFlag(PARAM_NCME_BASS_flat_frequency_response_new,
                     t.number(PARAM_NCME_BASS_wavessquared, 0.0) == 0.0);
    // Counterpart of the legacy switch on the equaliser page, with a fixed stored copy of 0 that
    // doesn't depend on the immediateAttack default.
    t.setStoredCopy(PARAM_BASSEQ_immediate_attack, 0.0);
    // A snapshot of the band count and mode, taken once the head rows hold their values. The
    // visibility decisions for the bands below go through it, so it has to be built after
    // kBassHead is defined and before the first band loop.
    const BassBandRule rule{static_cast<int>(t.number(PARAM_NCME_BASS_Bands, 0.0)),
                            t.number(PARAM_ncme_bass_mode_vask, 0.0) != 0.0};
    const bool flatTops = t.number(PARAM_NCME_BASS_wavessquared, 0.0) != 0.0;
    // The lock starts as the layout mirrors it, so neither the first frame
    // nor the first pass finds it out of step.
    t.setNumber(LOCK_NCME_BASS_BANDS, bassBandLock(rule.bands));

    // Bars and monitor switches are defined ahead of the levels page and share one rule, so a
    // band's bar and its switch appear and disappear together.
    for (int b = 0; b < kBassEqBands; ++b) {
        defineBand(context, kBassBar, b, 0.0);
        defineBand(context, kBassMonitor.boundTo(kBassMonitors[b]), b, 0.0);
        t.setVisibleFlag(ID_NCME_BASS_OutBar_band0 + b, rule.bass(b));
        t.setVisibleFlag(PARAM_NCME_BASS_monitor_band0 + b, rule.bass(b));
    }
    context.defineAll(kLevelsHead);
    for (int b = 0; b < kBassEqBands; ++b)
        defineMembers(context, kLevelBand, b, rule);
    context.defineAll(kSoundHead);
    for (int b = 0; b < kBassEqBands; ++b)
        defineMembers(context, kSoundBand, b, rule);

    context.defineAll(kBandsHead);
    for (int b = 0; b < kBassEqBands; ++b) {
        // One value serves both as default of the frequency row and as source of the caption, so
        // the two agree at the start.
        const double hz = bass(s).crossoverFrequencies[b];
        defineBand(context, kBandFrequency.boundTo(kBandFrequencies[b]), b, hz);
        t.setVisibleFlag(PARAM_NCME_BASS_Freq_band0 + b, rule.inUse(b));
        // The number is a placeholder 0 because the row displays text. The label follows the
        // target rule and not the in-use rule of the frequency above it, so one may be visible
        // without the other.
        defineBand(context, kBandLabel, b, 0.0, bandCaption(hz));
        t.setVisibleFlag(PARAM_NCME_BASS_Label_band0 + b, rule.target(b));
        // Band 1 has no band below it and band 9 none above: no slope faces them.
        if (b >= 1)
            defineSlope(context, kLeftSlope.boundTo(kLeftSlopes[b]), b, b, "Slope from {%d}|%%.0f dB/oct",
                        "From {%d}|%%.0f dB/oct", rule.inUse(b));
        // Printed band numbers count from one while b counts from zero. For b = 4, which is band
        // 5, the left slope faces band 4, equal to b, and the right slope faces band 6, which is b
        // + 2. The left row follows the in-use rule and the right row the bass rule.
        if (b + 1 < kBassEqBands)
            defineSlope(context, kRightSlope.boundTo(kRightSlopes[b]), b, b + 2, "Slope to {%d}|%%.0f dB/oct",
                        "To {%d}|%%.0f dB/oct", rule.bass(b));
        defineBand(context, kFlatTop, b, 1.0);
        // Needs both a band in use and flat tops switched on, so the real flatTops value is passed
        // here.
        t.setVisibleFlag(PARAM_NCME_BASS_wavessquaredvalue_band0 + b,
                         shownBy(Shown::FlatTops, rule, flatTops, b));
    }
    context.defineAll(kBandsTail);
    // With a single band the graph is hidden. The row comes from kBandsTail, so the flag is set
    // after that table.
    t.setVisibleFlag(ID_NCME_BASS_GRAPH, rule.bands > 1);
}

} // namespace

// Turns a frequency into text such as "63 Hz". Rounding is left to frequencyCaptionHz; the cast
// then drops any fraction that remains, and the result must fit an int. The buffer has ample room
// for the longest int and the unit.
std::string bandCaption(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(frequencyCaptionHz(hz)));
    return text;
}

// Caps the count at kBassEqBands and passes smaller values through unchanged, including 0 and
// negative ones. The lock row is set from this function so that it agrees with the layout.
int bassBandLock(int bands) { return bands > kBassEqBands ? kBassEqBands : bands; }

// Makes one band's row out of a family template and defines it with the given default. The index b
// counts from zero and is used as such for the id, identifier and binding, while b + 1 is handed
// on as the number for people to read. With b = 2, PARAM_EQ_PEQ_Gain_%d becomes
// PARAM_EQ_PEQ_Gain_2 and the number passed on is 3.
void eqmb::defineBand(DefinitionContext& context, const DefinitionRow& base, int b, double value,
                      std::string_view text, double factor) {
    // Holds the expanded identifier for the length of this call; the row below refers to it, so
    // the buffer has to outlive defineWithDefault.
    char identifier[96];
    // The template's identifier is itself the format string, so it may contain one %d and no other
    // conversion.
    std::snprintf(identifier, sizeof identifier, base.identifier, b);
    DefinitionRow row = base;
    row.identifier = identifier;
    // Relies on the ids of a family being consecutive; a gap would place the row on some other
    // element's id.
    row.id = base.id + b;
    // The band's own record of the family's binding; its default is given.
    if (const RecordBinding bound = base.boundRecord())
        row.binding = bound.at(b);
    // Cleared in the copy so that the value argument is the default and not the record's own. The
    // binding was looked up on the base row, so it isn't affected.
    row.defaultRef.record = {};
    // Only this kind has its meter index shifted. Another kind with a meter would show the same
    // one for every band.
    if (row.kind == ElementKind::DisplayTwo)
        row.meter.meter += b;
    // Zero means that the template's own display factor is kept, so a factor of zero can't be
    // requested.
    if (factor != 0.0)
        row.displayFactor = factor;
    context.defineWithDefault(row, value, text, b + 1);
}

// Variant of defineBand for callers that have no default at hand: it takes the band's initial
// value from the bound record and leaves the rest to defineBand.
void eqmb::defineRecordBand(DefinitionContext& context, const DefinitionRow& base, int b,
                            double factor) {
    const RecordBinding bound = base.boundRecord();
    // The literal is used in two cases: the row has no bound record, or the record of this band
    // yields no initial value. A value that is present is used even when it is 0.
    const double value =
        bound ? bound.at(b).initial(context.processing()).value_or(base.defaultRef.literal)
              : base.defaultRef.literal;
    defineBand(context, base, b, value, {}, factor);
}

// Entry point that sets the order in which the pages are defined. The equaliser and bass steps
// read back only values from their own tables and select their own section first, so neither
// depends on the other having run.
void defineEqualizerMultiband(DefinitionContext& context) {
    defineEqualizerPage(context);
    defineBassEqualizer(context);
    defineMultiband1(context);
    defineMultiband1Analog(context);
    defineMultiband1Bands(context);
    defineOldMultiband(context);
    defineMultiband2(context);
    defineMultiband2Analog(context);
    defineMultiband2Bands(context);
}
