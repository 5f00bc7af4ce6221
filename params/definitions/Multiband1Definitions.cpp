// Multiband compressor 1's pages of group 7: the main page, the quick
// overview, and the first-generation speeds, levels, behaviour and burst
// protection pages. Band families are nine elements whatever the band
// setting; the bands above it exist with their keys and defaults and are
// hidden. Defaults are the main multiband block's record where it keeps the
// setting (the shared band record for the band's compressor values, the
// first-generation record for the rest), literals where it keeps none yet:
// the compatibility fixes and the progressive-ratio markers start in their
// current form, as a settings load converts them, so a file written from
// the factory tree loads back unchanged.

#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/ParamIds.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"

#include <algorithm>
#include <cmath>
#include <span>

using namespace eqmb;

namespace {

/// The row's home in the main multiband's record (`expr`), its default the record's.
#define MB(expr) LUMIVOX_EQMB_RECORD(LUMIVOX_STAGED_FIELD(multiband3.expr))
/// Bound to the main multiband's `expr`, the default given by the row.
#define MB_FIELD(expr) LUMIVOX_STAGED_FIELD(multiband3.expr)

constexpr int kHearFlag = 38; ///< the compressor's place in the hear record

// ---- Main page --------------------------------------------------------------------------

constexpr Range kFraction{0, 0, 1, 1, 1, 100};
// Shared by the aggressiveness slider and the attack, release and release hold multipliers. Its
// ends are reciprocal, 0.1 and 10, with 1 as the neutral value. Aggressiveness is used as a
// divisor in multiband1Factors, so the bottom must stay above zero: 0.1 gives a factor of 10. The
// 0.01 floor there lies below this range and leaves a value within it unchanged.
constexpr Range kMultiplier{1, 0.1, 10, 100, 2, 1};
// Used by the wideband gate slowdown and by the per-band gate level, so a change here moves both
// sliders. Both rows pass 32768 as their decibel reference, which makes the top of the range read
// 0 dB. The bottom is 0, which has no decibel value, and both rows therefore give it the text
// "off" with a limit of 0.3.
constexpr Range kWidebandGate{1, 0, 32768, 524288, 5, 1};
// The same label in falling length, each with its value format after the bar. The older flat
// response element and its newer replacement share these, so the two read alike. The doubled
// percent sign is printf escaping and prints as one.
constexpr const char* kFlatNames[] = {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%",
                                      "Flat freq|%.0f%%"};

// These rows come first because defineMultiband1 reads some of them back before it goes on: the
// compressor type decides which pages are offered, and the aggressiveness enters the display
// factors of the master rows. Moving either row into kMainTail would make those reads fall back to
// their defaults. The inverted switches are worded the opposite way round from the field they
// hold: the one bound to lowCpu is displayed as "Heavy CPU".
constexpr DefinitionRow kMainHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3, "ID_SUBLEVEL_MULTIBAND3", 1, "Multiband Compressor 1",
         "Multiband 1").passwordLocked()
        .atLevel(1),
    header(ID_MULTIBAND3_MAIN, "ID_MULTIBAND3_MAIN", "Main").atLevel(0),
    boolean(PARAM_multiband3_on, "PARAM_multiband3_on", 1, "Mb3Enab", "Enabled",
            {"Multiband compressor|%s"}, MB(enabled))
        .atLevel(0),
    boolean(PARAM_multiband3_Hear, "PARAM_multiband3_Hear", 0, "Mb3Hear", "Hear", {"Hear|%s"},
            LUMIVOX_EQMB_RECORD(LUMIVOX_STAGED_FIELD(hear.flags[kHearFlag])), kHear).atLevel(1),
    choice(PARAM_Multiband34_Type12, "PARAM_Multiband34_Type12", "Mb34", "Compressor Type",
           {"Compressor type|%s", "Type|%s"}, kCompressorTypeOptions, 20, MB(engineMode),
           kDeprecated)
        .atLevel(2),
    header(ID_OPEN_MULTIBAND3_BANDSETTINGS, "ID_OPEN_MULTIBAND3_BANDSETTINGS", "Band settings"),
    header(ID_OPEN_MULTIBAND3_BANDSETTINGS4, "ID_OPEN_MULTIBAND3_BANDSETTINGS4", "Band controls"),
    header(ID_OPEN_MULTIBAND3_MAIN, "ID_OPEN_MULTIBAND3_MAIN", "Main"),
    header(ID_OPEN_MULTIBAND3_MISC, "ID_OPEN_MULTIBAND3_MISC", "Miscellaneous"),
    header(ID_OPEN_MULTIBAND3_MISC_MORE, "ID_OPEN_MULTIBAND3_MISC_MORE",
           "More miscellaneous settings"),
    header(ID_OPEN_MULTIBAND3_QUICKADJUST, "ID_OPEN_MULTIBAND3_QUICKADJUST", "Speeds").atLevel(0),
    decibels(PARAM_Multiband3_DensityDrive, "PARAM_Multiband3_DensityDrive", "Mb3Dens", "Density",
             {"Density|%+.1f dB"}, {1, 0.5, 2, 1024, 2.5, 1}, 1, MB(drive)).passwordLocked()
        .atLevel(0),
    number(PARAM_Multiband3_TotalMultiplier, "PARAM_Multiband3_TotalMultiplier", "Mb3Aggr",
           "Aggressiveness", {"Hotter|%c %.1f"}, kMultiplier, lit(1), kReciprocalCurve).passwordLocked()
        .boundTo(LUMIVOX_TOTAL_MULTIPLIER_FIELD(multibandTotalMultipliers[0], 0)),
    header(ID_OPEN_Multiband4_SPEEDUP, "ID_OPEN_Multiband4_SPEEDUP", "Compatibility").atLevel(4),
    header(ID_OPEN_Multiband4_COMPATIBILITY_MORE, "ID_OPEN_Multiband4_COMPATIBILITY_MORE",
           "Legacy modes"),
    boolean(PARAM_Multiband4_allow_SPEEDUP, "PARAM_Multiband4_allow_SPEEDUP", 0, "Mb4Fast",
            "Low CPU", {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"},
            MB(lowCpu), kInverted | kDeprecated)
        .atLevel(4),
    boolean(PARAM_Multiband4_symmetric_release_threshold_autopow2,
            "PARAM_Multiband4_symmetric_release_threshold_autopow2", 0, "Mb4SRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .atLevel(3),
    header(ID_OPEN_MB3_SPEECH, "ID_OPEN_MB3_SPEECH", "Speech detection").atLevel(2),
    number(PARAM_Multiband3_voice_link_1_0, "PARAM_Multiband3_voice_link_1_0", "M3VoBass",
           "Extra band coupling 2 -> 1 on speech", {"Link band 2->1 more for speech|%.0f%%"},
           kFraction, MB(lowLinkVoiceFactor))
        .atLevel(2),
    header(ID_OPEN_MULTIBAND3_MAINLEVELS, "ID_OPEN_MULTIBAND3_MAINLEVELS", "Levels").atLevel(1),
    decibels(PARAM_Multiband3_Drive, "PARAM_Multiband3_Drive", "Mb3Drive", "Drive",
             {"Drive|%+.1f dB"}, {1, 1, 8, 1024, 2.5, 1}, 1, MB(curveScale))
        .atLevel(2),
    decibels(PARAM_Multiband3_Amplification, "PARAM_Multiband3_Amplification", "Mb3Amp",
             "Output level", {"Output level|%+.1f dB"}, {1, 0.125, 1, 32, 1, 100}, 1,
             MB(amplification))
        .atLevel(2),
};

// Kept out of the tables because its display factor has to be set straight after its definition,
// between kMainHead and kMainTail. The default is the literal 1 and boundTo gives just the home in
// the record, so a different fresh value in attackMultiplier would not alter the default.
constexpr DefinitionRow kMasterAttack =
    number(PARAM_Multiband3_AttackMultiplier, "PARAM_Multiband3_AttackMultiplier", "Mb3AttM",
           "Attack multiplier", {"Master attack|%c %.1f"}, kMultiplier, lit(1),
           kReversedSlider | kReciprocalCurve).atLevel(1)
        .boundTo(MB_FIELD(attackMultiplier));
// Built like the master attack, with a literal default of 1 and a separate binding. Its display
// factor also includes the aggressiveness, which the attack's does not, so the two sliders can
// show different numbers at the same stored value.
constexpr DefinitionRow kMasterRelease =
    number(PARAM_Multiband3_ReleaseMultiplier, "PARAM_Multiband3_ReleaseMultiplier", "Mb3RelM",
           "Release multiplier", {"Master release|%c %.1f"}, kMultiplier, lit(1),
           kReversedSlider | kReciprocalCurve).atLevel(1)
        .boundTo(MB_FIELD(releaseMultiplier));
// Unlike the attack and release masters, this one takes its default from the record through MB,
// and its slider is not reversed. It belongs to the first compressor type, so defineMultiband1
// withdraws it when type 2 is selected.
constexpr DefinitionRow kMasterHold =
    number(PARAM_Multiband3_ReleaseHoldMultiplier, "PARAM_Multiband3_ReleaseHoldMultiplier",
           "Mb3ReHM", "Release Hold multiplier", {"Master release hold|%c %.1f"}, kMultiplier,
           MB(releaseHoldMultiplier), kReciprocalCurve)
        .atLevel(1);

// Defined after the three master rows. In the linking rows the identifiers count bands from 0
// while the labels count from 1, so link_1_0 reads "2->1". The Nm rows count from the top band in
// use: with five bands, "N - 1 -> N" means band 4 to band 5 and "N - 2 -> N - 1" means band 3 to
// band 4.
constexpr DefinitionRow kMainTail[] = {
    // A display choice: neither read from nor written to a file.
    boolean(PARAM_MULTIBAND3_HIDEMEDIAN, "PARAM_MULTIBAND3_HIDEMEDIAN", 0, "Mb3HiMed",
            "Hide median", {"Show median display|%s", "Hide|%s"}, lit(0),
            kNotSaved | kNotLoadable | kInverted),
    header(ID_OPEN_MULTIBAND3_CFBD, "ID_OPEN_MULTIBAND3_CFBD", "Band filters").atLevel(3),
    boolean(PARAM_MULTIBAND3_compensate_for_band_distance,
            "PARAM_MULTIBAND3_compensate_for_band_distance", 0, "Mb3CFBD",
            "Compensate for band distance",
            {"Compensate steepness for band distances|%s", "Compensate steepness|%s"},
            MB(slopeRelativeToSpacing), kDeprecated)
        .atLevel(3),
    header(ID_OPEN_Multiband3_Emphasis, "ID_OPEN_Multiband3_Emphasis", "Pre-empasized compress")
        .atLevel(3),
    withLow(number(PARAM_Multiband3_Preemphasis, "PARAM_Multiband3_Preemphasis", "Mb3Preem",
                   "MB pre-emphasis", {"Pre-emphasis|%.0f \xb5s", "Pre-emp|%.0f \xb5s"},
                   {0, 0, 75, 512, 1, 1}, MB(emphasisAmount))
                .atLevel(3),
            "off", 0),
    // The block's own "no upper frequency" (-1) lies outside the range: the top stands for it.
    number(PARAM_Multiband3_Preemphasis_upto, "PARAM_Multiband3_Preemphasis_upto", "Mb3PreeE",
           "MB pre-emphasis up to",
           {"Stop pre-emphasis curve above|%.0f Hz", "Pre-emp up to|%.0f Hz"},
           {0, 10000, 24000, 96000, 1, 1}, lit(24000))
        .atLevel(3)
        .boundTo(MB_FIELD(emphasisLimit)),
    header(ID_OPEN_MULTIBAND3_NOFBANDS, "ID_OPEN_MULTIBAND3_NOFBANDS", "Bands").atLevel(2),
    [] {
        // An immediately called lambda, because popupLink is assigned as a plain member after the
        // builder chain has made the row. Nothing in it needs run time, so the surrounding table
        // can stay constexpr.
        DefinitionRow row =
            choice(PARAM_Multiband3_Bands, "PARAM_Multiband3_Bands", "Mb3Bands", "Number of bands",
                   {"Bands|%s"}, kBandCountOptions, 32, MB(bandCount))
                .atLevel(2);
        // Ties the band count to the warning element by id. That element is not among this table's
        // rows, so removing it elsewhere would leave this link pointing at nothing.
        row.popupLink = PARAM_WARNING_MBBANDS;
        return row;
    }(),
    header(ID_OPEN_MULTIBAND3_FLATNESS, "ID_OPEN_MULTIBAND3_FLATNESS", "Flat frequency response")
        .atLevel(2),
    number(PARAM_Multiband3_flat_frequency_response, "PARAM_Multiband3_flat_frequency_response",
           "Mb3Flat", "Flat frequency response", {kFlatNames[0], kFlatNames[1], kFlatNames[2]},
           kFraction, lit(0), kNotSaved),
    boolean(PARAM_Multiband3_wavessquared, "PARAM_Multiband3_wavessquared", 0, "Mb3FlatT",
            "Flat band tops", {"Flat band tops|%s", "Flat tops|%s"}, MB(flatResponse))
        .atLevel(2),
    number(PARAM_Multiband3_flat_frequency_response_new,
           "PARAM_Multiband3_flat_frequency_response_new", "Mb3FlaN", "Flat frequency response new",
           {kFlatNames[0], kFlatNames[1], kFlatNames[2]}, kFraction, MB(curveSharpening))
        .atLevel(2),
    boolean(PARAM_Multiband3_protect_weird_shapes, "PARAM_Multiband3_protect_weird_shapes", 0,
            "Mb3FlatP", "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            MB(flatSlopeLimit), kNotSaved | kNotLoadable),
    boolean(PARAM_Multiband4__compatibility_skip_flat_frequency,
            "PARAM_Multiband4__compatibility_skip_flat_frequency", 0, "Mb4FlatB",
            "Flat Frequency Response compatibility mode (bad)",
            {"Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"}, lit(0),
            kDeprecated)
        .atLevel(4),
    header(ID_OPEN_Multiband3_Compatibility, "ID_OPEN_Multiband3_Compatibility",
           "Compatibility settings"),
    header(ID_OPEN_MULTIBAND4_WIDEBAND_GATE, "ID_OPEN_MULTIBAND4_WIDEBAND_GATE",
           "Wideband release gate")
        .atLevel(2),
    header(ID_OPEN_MULTIBAND4_GATE_SPEED, "ID_OPEN_MULTIBAND4_GATE_SPEED", "More gate settings"),
    withLow(decibels(PARAM_Multiband4_gate_threshold_hard, "PARAM_Multiband4_gate_threshold_hard",
                     "M4GStpW", "Release Gate Stop", {"Gate freeze|%+.1f dB"},
                     {1, 0, 32768, 33554432, 5, 1}, 32768, MB(item29[1]))
                .atLevel(2),
            "off", 0.3),
    withLow(decibels(PARAM_Multiband4_gate, "PARAM_Multiband4_gate", "Mb4GatW", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, kWidebandGate, 32768, MB(item29[2]))
                .atLevel(2),
            "off", 0.3),
    number(PARAM_Multiband4_gate_speed, "PARAM_Multiband4_gate_speed", "M4GSpdW",
           "Release Gate Speed", {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           MB(item29[0]))
        .atLevel(3),
    header(ID_OPEN_MULTIBAND3_LINKING_COUPLING, "ID_OPEN_MULTIBAND3_LINKING_COUPLING",
           "Band interactions"),
    header(ID_OPEN_MULTIBAND3_COUPLING, "ID_OPEN_MULTIBAND3_COUPLING", "Band coupling").atLevel(2),
    withLow(number(PARAM_Multiband3_band_coupling, "PARAM_Multiband3_band_coupling", "Mb3Coup",
                   "Band coupling", {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"},
                   kFraction, MB(couplingDecay))
                .atLevel(2),
            "off", 0),
    boolean(PARAM_Multiband3_band_coupling_only_pull_down,
            "PARAM_Multiband3_band_coupling_only_pull_down", 0, "Mb3CoDo",
            "Band coupling - only pull down", {"Only pull down|%s", "Only down|%s"},
            MB(onlyPullDown))
        .atLevel(2),
    withWidth(number(PARAM_Multiband3_loosen_lowest, "PARAM_Multiband3_loosen_lowest", "Mb3LoLo",
                     "Band coupling - First band freedom",
                     {"Lowest band freedom|%.0f%%", "Lo Free|%.0f%%"}, kFraction, MB(loosenLowest))
                  .atLevel(2),
              50),
    withWidth(number(PARAM_Multiband3_loosen_highest, "PARAM_Multiband3_loosen_highest", "Mb3LoHi",
                     "Band coupling - Last band freedom",
                     {"Highest band freedom|%.0f%%", "Hi Free|%.0f%%"}, kFraction,
                     MB(loosenHighest))
                  .atLevel(2),
              50),
    header(ID_OPEN_MULTIBAND3_LINKING, "ID_OPEN_MULTIBAND3_LINKING", "Band linking").atLevel(2),
    boolean(PARAM_Multiband3_link_method, "PARAM_Multiband3_link_method", 0, "Mb3NonLi",
            "Band coupling - Non-linear", {"Non-linear|%s"}, MB(linkMethod))
        .atLevel(3),
    number(PARAM_Multiband3_link_1_0, "PARAM_Multiband3_link_1_0", "Mb3L1_0",
           "Band coupling - 2 -> 1", {"Link 2->1|%.0f%%", "2->1|%.0f%%"}, kFraction,
           MB(lowLinkAmount))
        .atLevel(2),
    number(PARAM_Multiband3_link_2_1, "PARAM_Multiband3_link_2_1", "Mb3L2_1",
           "Band coupling - 3 -> 2", {"Link 3->2|%.0f%%", "3->2|%.0f%%"}, kFraction,
           MB(lowLink2Amount))
        .atLevel(2),
    number(PARAM_Multiband3_link_Nm2_Nm1, "PARAM_Multiband3_link_Nm2_Nm1", "Mb3LN2N1",
           "Band coupling - N-2 -> N-1",
           {"Link third to last -> second to last|%.0f%%", "3rd to last -> 2nd to last|%.0f%%",
            "N - 2 -> N - 1|%.0f%%"},
           kFraction, MB(highLink2Amount))
        .atLevel(2),
    number(
        PARAM_Multiband3_link_Nm1_N, "PARAM_Multiband3_link_Nm1_N", "Mb3LN1N",
        "Band coupling - N-1 -> N",
        {"Link second to last -> last|%.0f%%", "2nd to last -> last|%.0f%%", "N - 1 -> N|%.0f%%"},
        kFraction, MB(highLinkAmount))
        .atLevel(2),
    // The band setting as the page layout last used it: never saved.
    {.id = LOCK_MB3_BANDS,
     .identifier = "LOCK_MB3_BANDS",
     .kind = ElementKind::Int,
     .shortCode = "",
     .names = {"|%d"},
     .flags = kNotSaved},
    header(ID_OPEN_MULTIBAND3_OVERVIEW, "ID_OPEN_MULTIBAND3_OVERVIEW", "Overview").atLevel(0),
};

// A template for band 0. defineMultiband1 passes it to defineBand once for each band, which fills
// the %d and steps the id. As a meter it has no record binding, and it is given a factor of 0.0,
// meaning none.
constexpr DefinitionRow kOutputBar =
    bandBar(ID_Multiband3_OutBar_band0, "ID_Multiband3_OutBar_band%d", MeterBlock::Multiband3, 19,
            0)
        .atLevel(0);
// Also a band 0 template, but a setting with a home in the record's monitor array. It therefore
// goes through defineRecordBand, which must pick the array element for the band; plain defineBand
// is used just for the meter bar.
constexpr DefinitionRow kMonitor =
    bandMonitor(PARAM_Multiband3_monitor_band0, "PARAM_Multiband3_monitor_band%d", "MbMon%02d").atLevel(0)
        .boundTo(LUMIVOX_STAGED_ELEMENT(multiband3.monitor));

// ---- Quick overview and speeds pages ----------------------------------------------------

constexpr DefinitionRow kOverview[] = {
    page(ID_SUBLEVEL_MULTIBAND4_OVERVIEW, "ID_SUBLEVEL_MULTIBAND4_OVERVIEW", 2, "Quick overview")
        .atLevel(1),
    header(ID_MULTIBAND4_OVERVIEW, "ID_MULTIBAND4_OVERVIEW", "Quick overview", 9).atLevel(1),
    header(ID_OPEN_MULTIBAND3_BANDMIX, "ID_OPEN_MULTIBAND3_BANDMIX", "Band mix"),
};

// Joins the fixed prefix and the suffix by literal concatenation, so name has to be a string
// literal: "GATE" gives "ID_OPEN_MULTIBAND4_MORE_GATE". The id is passed separately and nothing
// checks that it matches the suffix, so both must be edited together.
#define MORE(name, id, text) header(id, "ID_OPEN_MULTIBAND4_MORE_" name, text)
// The page row comes first, followed by the headers that open its groups. defineMultiband1
// switches the page row according to the compressor type and sets no flags on the headers here, so
// they keep the state their definition gives them.
constexpr DefinitionRow kSpeedsHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_SPEEDS, "ID_SUBLEVEL_MULTIBAND3_SPEEDS", 2, "Speeds").atLevel(1),
    MORE("ATTACK", ID_OPEN_MULTIBAND4_MORE_ATTACK, "More attack settings"),
    MORE("ATTACK_START", ID_OPEN_MULTIBAND4_MORE_ATTACK_START, "Start"),
    MORE("ATTACK_SHAPE", ID_OPEN_MULTIBAND4_MORE_ATTACK_SHAPE, "Shape"),
    MORE("ATTACK_OIL", ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL, "Speedups"),
    MORE("RELEASE", ID_OPEN_MULTIBAND4_MORE_RELEASE, "More release settings"),
    MORE("RELEASE_DETECTION", ID_OPEN_MULTIBAND4_MORE_RELEASE_DETECTION, "Detection"),
    MORE("RELEASE_SHAPE", ID_OPEN_MULTIBAND4_MORE_RELEASE_SHAPE, "Shape"),
    MORE("RELEASE_SPEEDUP", ID_OPEN_MULTIBAND4_MORE_RELEASE_SPEEDUP, "Speedups"),
    MORE("THRESHOLD", ID_OPEN_MULTIBAND4_MORE_THRESHOLD, "More threshold settings"),
    MORE("LIMITER", ID_OPEN_MULTIBAND4_MORE_LIMITER, "More limiter settings"),
    MORE("CLIPPER", ID_OPEN_MULTIBAND4_MORE_CLIPPER, "More clipper settings"),
    MORE("CLIPPER_SOFT", ID_OPEN_MULTIBAND4_MORE_CLIPPER_SOFT, "Soft clipper"),
    MORE("GATE", ID_OPEN_MULTIBAND4_MORE_GATE, "More gate settings"),
    MORE("GATE_SPEED", ID_OPEN_MULTIBAND4_MORE_GATE_SPEED, "Gate speed"),
    MORE("SIDECHAIN", ID_OPEN_MULTIBAND4_MORE_SIDECHAIN, "Side chain settings"),
    MORE("SIDECHAIN_SHORT", ID_OPEN_MULTIBAND4_MORE_SIDECHAIN_SHORT, "Side chain"),
    MORE("DEPRECATED", ID_OPEN_MULTIBAND4_MORE_DEPRECATED, "Deprecated RMS settings"),
    MORE("DYNAMICS", ID_OPEN_MULTIBAND4_MORE_DYNAMICS, "More dynamic attack/release settings"),
    MORE("DYNAMICS_SLOWER", ID_OPEN_MULTIBAND4_MORE_DYNAMICS_SLOWER, "When moving slower"),
    MORE("DYNAMICS_FASTER", ID_OPEN_MULTIBAND4_MORE_DYNAMICS_FASTER, "When moving faster"),
    MORE("DETECTION", ID_OPEN_MULTIBAND4_MORE_DETECTION, "More detection settings"),
    MORE("DETECTION_FEEDBACK", ID_OPEN_MULTIBAND4_MORE_DETECTION_FEEDBACK, "Feedback"),
    MORE("DETECTION_PEAK", ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK, "Peaks"),
    MORE("DETECTION_LOOKAHEAD", ID_OPEN_MULTIBAND4_MORE_DETECTION_LOOKAHEAD, "Lookahead"),
    MORE("BEHAVIOR", ID_OPEN_MULTIBAND4_MORE_BEHAVIOR, "More behavior settings"),
    header(ID_MULTIBAND3_MAIN_BANDS, "ID_MULTIBAND3_MAIN_BANDS", "Speeds", 5).atLevel(0),
};
#undef MORE

/// Which band state a family member's shown flag follows, and the display
/// factor it shows through.
enum class Shown : std::uint8_t { InUse, FirstGeneration, Never, Always };
// Names a field of Multiband1Factors instead of holding a number, because the tables are fixed
// while the factors change with the aggressiveness and the master multipliers. factorOf does the
// lookup each time the members are defined.
enum class Factor : std::uint8_t { None, Attack, Release, Hold };

/// Where a family's setting lives in its band's records (none where no
/// record keeps it: saved with the parameters alone), whose fresh value is
/// the default; else the literal.
struct BandValue {
    RecordBinding record{};
    double literal = 0.0;
};

// One entry of a band table, standing for a whole family of elements. The entry describes band 0,
// and defineMembers derives the other bands from it, so a family needs one consecutive id per band
// starting at row.id.
struct BandMember {
    // Written for band 0, with %d or %02d wherever the band number goes. Its default is left empty
    // in the tables because defineMembers replaces the binding and the literal from value; a
    // default written here would be lost.
    DefinitionRow row;
    BandValue value;
    // The default suits settings that apply to both compressor types. Entries taken from the
    // first-generation record override it with FirstGeneration, so that they disappear when that
    // record does not serve the band.
    Shown shown = Shown::InUse;
    // Left at None unless the stored number is a time that the aggressiveness or a master
    // multiplier rescales for display. Attack speed, release speed and release hold are the three
    // entries that set it.
    Factor factor = Factor::None;
};

/// The band's common record's `field`.
#define COMMON(field) BandValue{LUMIVOX_BAND_RECORD_FIELD(multiband3.commonBands, field)}
/// The band's first-generation record's `field`.
#define FIRST(field) BandValue{LUMIVOX_BAND_RECORD_FIELD(multiband3.compressorBands, field)}
// The designated initialiser leaves the record binding empty, which marks the setting as having no
// home in a record. COMMON and FIRST do the reverse: they fill the binding and leave the literal
// at 0.
#define LITERAL(v) BandValue{.literal = v}

// Runs from 1 to 1000 for both the ratio and the maximum ratio. The top is also the limit at which
// these rows display "INF", so raising the end of the range without moving that limit would show
// "INF" for part of the slider.
constexpr Range kRatio{kModeRatio, 1, 1000, 10000, 5, 1};

// The maximum ratio starts at 1000, the "INF" end. Attack and release speed come from the common
// record and remain in use for both types; release hold comes from the first-generation record and
// is shown accordingly. Names pass through printf-style formatting with the band number, hence
// "86%%" in the attack text: a single percent sign there would be read as a conversion.
const BandMember kSpeedBand[] = {
    {withHigh(reversed(number(PARAM_Multiband3_ratio_band0, "PARAM_Multiband3_ratio_band%d",
                              "Mb3Rat%02d", "Ratio band %d", {"Ratio|%.1f$ : 1"}, kRatio, {})
                           .atLevel(0)),
              "INF", 1000),
     COMMON(ratio)},
    {boolean(PARAM_Multiband3_ratio_progressive_band0, "PARAM_Multiband3_ratio_progressive_band%d",
             0, "MB3RaP%02d", "Ratio progressive band %d", {"Progressive ratio|%s"}, {}),
     LITERAL(0)},
    // The marker that a band's progressive ratio is in its current form (a
    // settings load converts an older one and sets it): never shown.
    {boolean(PARAM_Multiband3_ratio_progressive_UPDATED_band0,
             "PARAM_Multiband3_ratio_progressive_UPDATED_band%d", 0, "MB3RaU%02d",
             "Ratio progressive band %d __UPDATED__", {"Progressive ratio __UPDATED__|%s"}, {}),
     LITERAL(1), Shown::Never},
    {withHigh(
         reversed(number(PARAM_Multiband3_ratio_band0_max, "PARAM_Multiband3_ratio_band%d_max",
                         "Mb3RaM%02d", "Ratio max band %d", {"Max Ratio|%.1f : 1"}, kRatio, {})),
         "INF", 1000),
     LITERAL(1000)},
    {number(PARAM_Multiband3_ratio_band0_max_at, "PARAM_Multiband3_ratio_band%d_max_at",
            "Mb3RMA%02d", "Ratio max position band %d",
            {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"}, {1, 0, 24, 96, 1, 1}, {}),
     LITERAL(12)},
    {number(PARAM_Multiband3_downspeed_band0, "PARAM_Multiband3_downspeed_band%d", "Mb3Dwn%02d",
            "Attack (time to drop 86%% in ms) band %d", {"Attack speed|%.1f$ ms"},
            {kModeCoarse, 10, 5000, 10000, 3, 1}, {}, kReversedSlider)
         .atLevel(0),
     COMMON(attackTimeScale), Shown::InUse, Factor::Attack},
    {number(PARAM_Multiband3_upspeed_band0, "PARAM_Multiband3_upspeed_band%d", "Mb3Ups%02d",
            "Release (time to rise 10 dB in ms) band %d", {"Release speed|%.1f$ ms"},
            {kModeCoarse - 1, 6.25, 5000, 1000000, 8, 1}, {}, kReversedSlider)
         .atLevel(0),
     COMMON(releaseTimeScale), Shown::InUse, Factor::Release},
    {number(PARAM_Multiband3_brake_band0, "PARAM_Multiband3_brake_band%d", "Mb3Brk%02d",
            "Soft release start band %d", {"Release hold|%.2f ms"}, {1, 0, 1000, 10000, 3, 1}, {})
         .atLevel(0),
     FIRST(releaseHoldMs), Shown::FirstGeneration, Factor::Hold},
};

// ---- Levels, behaviour and burst protection pages ---------------------------------------

constexpr DefinitionRow kLevelsHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_LEVELS, "ID_SUBLEVEL_MULTIBAND3_LEVELS", 2, "Levels").atLevel(1),
    header(ID_MULTIBAND3_MAIN_LEVELS, "ID_MULTIBAND3_MAIN_LEVELS", "Levels", 8).atLevel(0),
    header(ID_OPEN_MULTIBAND3_BANDCONTROLS3, "ID_OPEN_MULTIBAND3_BANDCONTROLS3", "Levels"),
};

// The decibel rows store linear values and differ in their reference: threshold, gate and limiter
// use 32768, so a stored 32768 reads 0 dB, while the band mix uses 1, so a stored 1 reads 0 dB.
// The limiter release override is the one entry here held in the first-generation record, and so
// the one whose visibility follows that generation.
const BandMember kLevelBand[] = {
    {decibels(PARAM_Multiband3_threshold_band0, "PARAM_Multiband3_threshold_band%d", "Mb3Thr%02d",
              "Threshold level band %d", {"Threshold|%+.1f dB"}, {1, 1024, 65536, 524288, 5, 1},
              32768, {})
         .atLevel(0),
     COMMON(threshold)},
    {number(PARAM_Multiband3_knee_band0, "PARAM_Multiband3_knee_band%d", "Mb3Kne%02d",
            "Knee band %d", {"Knee|%.1f dB", "Knee|%.1f"}, {1, 0, 32, 100, 1, 1}, {})
         .atLevel(0),
     COMMON(driveDb)},
    {withLow(decibels(PARAM_Multiband3_gate_band0, "PARAM_Multiband3_gate_band%d", "Mb3Gat%02d",
                      "Gate level band %d", {"Gate slowdown|%+4.1f dB"}, kWidebandGate, 32768, {})
                 .atLevel(0),
             "off", 0.3),
     COMMON(gateTop)},
    {withHigh(decibels(PARAM_Multiband3_clip_band0, "PARAM_Multiband3_clip_band%d", "Mb3Lim%02d",
                       "Limit level band %d", {"Limiter|%+.1f dB"},
                       {1, 4096, 262144, 33554432, 5, 1}, 32768, {})
                  .atLevel(0),
              "off", 2050000),
     COMMON(detectorLimit)},
    {boolean(PARAM_Multiband3_limit_before_compress_band0,
             "PARAM_Multiband3_limit_before_compress_band%d", 0, "M4LBC%02d",
             "Limit before compress band %d",
             {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, {})
         .atLevel(0),
     COMMON(saturatingDetector)},
    {number(PARAM_Multiband3_clip_release_band0, "PARAM_Multiband3_clip_release_band%d",
            "Mb3LmR%02d", "Limiter Maximum Release (time to rise 10 dB in ms) band %d",
            {"Override limiter release|%+.2f ms"}, {0, 0.001, 500, 1000000, 2, 1}, {},
            kReversedSlider)
         .atLevel(0),
     FIRST(clipReleaseMs), Shown::FirstGeneration},
    // Shown through the block's band-mix factor (1 until the block publishes one).
    {decibels(PARAM_Multiband3_amplification_out_band0, "PARAM_Multiband3_amplification_out_band%d",
              "Mb3AmO%02d", "Output Level band %d", {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100},
              1, {})
         .atLevel(0),
     COMMON(outputTrimA)},
};

// Defined once, ahead of the per-band rows of kBehaviourBand. The page is then listed according to
// the compressor type, while the header gets no flag of its own from defineMultiband1.
constexpr DefinitionRow kBehaviourHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_BEHAVIOR, "ID_SUBLEVEL_MULTIBAND3_BEHAVIOR", 2, "Behavior")
        .atLevel(1),
    header(ID_MULTIBAND3_BEHAVIOR, "ID_MULTIBAND3_BEHAVIOR", "Behavior", 5).atLevel(0),
};

// The first four entries live in the first-generation record and are shown with it. The
// compatibility switch has no record, so it starts from the literal 0, and as Shown::Always it
// makes defineMembers leave its visible flag alone.
const BandMember kBehaviourBand[] = {
    {number(PARAM_Multiband3_attack_gamma_band0, "PARAM_Multiband3_attack_gamma_band%d",
            "MbAtG%02d", "Attack Gamma band %d", {"Attack Gamma|%.2f"}, {2, 0.5, 5, 32, 1, 1}, {})
         .atLevel(1),
     FIRST(attackGamma), Shown::FirstGeneration},
    {number(PARAM_Multiband3_release_gamma_band0, "PARAM_Multiband3_release_gamma_band%d",
            "MbRlG%02d", "Release Gamma band %d", {"Release Gamma|%.2f"}, {2, 0.5, 10, 32, 1, 1},
            {})
         .atLevel(1),
     FIRST(releaseGamma), Shown::FirstGeneration},
    {number(PARAM_Multiband3_up_travel_factor_band0, "PARAM_Multiband3_up_travel_factor_band%d",
            "Mb3UT%02d", "Inertia band %d",
            {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"}, {2, 0, 2, 32, 1, 1}, {})
         .atLevel(1),
     FIRST(upTravelFactor), Shown::FirstGeneration},
    {number(PARAM_Multiband3_continuous_release_band0, "PARAM_Multiband3_continuous_release_band%d",
            "MB3Spr%02d", "Gass mode band %d",
            {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"}, kFraction, {})
         .atLevel(1),
     FIRST(continuousRelease), Shown::FirstGeneration},
    // An old engine's switch: untranslated, never saved, shown for every band.
    {boolean(PARAM_Multiband3_attack_compatibility_mode_band0,
             "PARAM_Multiband3_attack_compatibility_mode_band%d", 0, "MB3AtC%02d",
             "Attack compatibility mode band %d",
             {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"}, {},
             kNotTranslated | kNotSaved),
     LITERAL(0), Shown::Always},
};

// The second header is the one heading on the four first-type pages whose visibility
// defineMultiband1 sets itself, in addition to the page's. A renamed or added header here needs
// the same look at that call.
constexpr DefinitionRow kBurstHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_BURST, "ID_SUBLEVEL_MULTIBAND3_BURST", 2, "Burst protection")
        .atLevel(2),
    header(ID_OPEN_MULTIBAND3_NONSTANDARDATTACK, "ID_OPEN_MULTIBAND3_NONSTANDARDATTACK",
           "Burst protection", 6)
        .atLevel(0),
    header(ID_OPEN_MULTIBAND3_MORE_BURST, "ID_OPEN_MULTIBAND3_MORE_BURST",
           "Burst protection settings", 3),
};

// Every entry is kept in the first-generation record and shown with that generation, and none uses
// a display factor. The minimum drop is stored as a linear ratio with reference 1, so its lowest
// value, 1, reads 0 dB, meaning no drop is required.
const BandMember kBurstBand[] = {
    {boolean(PARAM_Multiband3_fast_attack_on_band0, "PARAM_Multiband3_fast_attack_on_band%d", 0,
             "Mb3FAO%02d", "Fast Attack enabled band %d", {"Loud burst protection|%s"}, {})
         .atLevel(0),
     FIRST(fastAttackOn), Shown::FirstGeneration},
    {number(PARAM_Multiband3_fast_attack_ratio_band0, "PARAM_Multiband3_fast_attack_ratio_band%d",
            "Mb3FAR%02d", "Fast Attack Ratio band %d", {"Burst threshold|%.2f : 1"},
            {2, 1.1, 8, 16, 1.5, 1}, {})
         .atLevel(0),
     FIRST(fastAttackRatio), Shown::FirstGeneration},
    {number(PARAM_Multiband3_fast_attack_faster_band0, "PARAM_Multiband3_fast_attack_faster_band%d",
            "Mb3FAF%02d", "Fast Attack band %d", {"Burst Attack|%.2f ms"},
            {1, 0, 1000, 10000, 3, 1}, {}, kReversedSlider)
         .atLevel(4),
     FIRST(fastAttackMs), Shown::FirstGeneration},
    {number(PARAM_Multiband3_fast_release_faster_band0,
            "PARAM_Multiband3_fast_release_faster_band%d", "Mb3FRF%02d",
            "Fast Release speedup band %d", {"Release speedup|x%.2f"}, {0, 1, 500, 2000, 8, 1}, {})
         .atLevel(4),
     FIRST(fastReleaseSpeedup), Shown::FirstGeneration},
    {decibels(PARAM_Multiband3_fast_enable_minimum_drop_band0,
              "PARAM_Multiband3_fast_enable_minimum_drop_band%d", "Mb3FMi%02d",
              "Loud burst minimum drop band %d", {"Minimum drop|%4.2f dB"}, {2, 1, 16, 64, 2, 1}, 1,
              {})
         .atLevel(3),
     FIRST(fastMinimumDrop), Shown::FirstGeneration},
};

#undef COMMON
#undef FIRST
#undef LITERAL

// Turns a table entry's Shown into a flag for band b. The first two cases ask the rule, which
// holds the compressor type and the band count, so the rule has to be built after both of those
// elements have been defined.
bool shownBy(Shown shown, const Multiband1Rule& rule, int b) {
    switch (shown) {
    case Shown::InUse:
        return rule.inUse(b);
    case Shown::FirstGeneration:
        return rule.firstGeneration(b);
    case Shown::Never:
        return false;
    case Shown::Always:
        return true;
    }
    // Reached just for a value outside the enumeration, since every named case returns above. It
    // keeps the function from running off its end, and shows the element in that case.
    return true;
}

// Picks the current number for a table entry's Factor. The result is handed to defineRecordBand
// with the row, so the factors must be up to date before the band loops start.
double factorOf(Factor factor, const Multiband1Factors& f) {
    switch (factor) {
    case Factor::None:
        // Zero here means "no display factor", not a multiplication by zero. The real attack and
        // release factors are kept at 0.001 or more, so neither can be mistaken for it.
        return 0.0;
    case Factor::Attack:
        return f.attack;
    case Factor::Release:
        return f.release;
    case Factor::Hold:
        return f.hold;
    }
    return 0.0;
}

/// Band b of every member of one band loop, with its shown state and factor.
void defineMembers(DefinitionContext& context, std::span<const BandMember> members, int b,
                   const Multiband1Rule& rule, const Multiband1Factors& factors) {
    for (const BandMember& m : members) {
        // A copy, because the table entry is constant and serves every band in turn. The binding
        // and the literal are filled in on the copy; the table's own row stays as the band 0
        // template.
        DefinitionRow row = m.row;
        row.binding = m.value.record;
        row.defaultRef.literal = m.value.literal;
        // The band's element has to be defined before its visible flag is set below. For the
        // release speed of band 3 (b = 2), this defines id row.id + 2 with f.release as the
        // factor.
        defineRecordBand(context, row, b, factorOf(m.factor, factors));
        // Shown::Always skips the call altogether, so such an element keeps the visibility its
        // definition gave it. The Always case in shownBy is therefore not reached from here.
        if (m.shown != Shown::Always)
            context.target().setVisibleFlag(m.row.id + b, shownBy(m.shown, rule, b));
    }
}

/// Lists and shows element `id` exactly when `on` (pages and headers that
/// belong to one of the two compressor types).
void offerWhen(DefinitionTarget& t, std::int32_t id, bool on) {
    // Both flags move together here. Where just the visible flag should follow a setting, as with
    // the band coupling details, defineMultiband1 calls setVisibleFlag directly and leaves the
    // listing untouched.
    t.setShownFlag(id, on);
    t.setVisibleFlag(id, on);
}

/// The factors from the elements' values now (the quick settings absent: 1).
Multiband1Factors factorsNow(const DefinitionTarget& t) {
    // Each fallback is the neutral 1, so this can be called before the master rows exist.
    // defineMultiband1 relies on that: its first call comes before the attack, release and hold
    // multipliers are defined, its second after.
    return multiband1Factors(t.number(PARAM_QUICK_Aggressiveness, 1.0),
                             t.number(PARAM_QUICK_Density, 1.0),
                             t.number(PARAM_Multiband3_TotalMultiplier, 1.0),
                             t.number(PARAM_Multiband3_AttackMultiplier, 1.0),
                             t.number(PARAM_Multiband3_ReleaseMultiplier, 1.0),
                             t.number(PARAM_Multiband3_ReleaseHoldMultiplier, 1.0));
}

} // namespace

// Works out the factors through which stored values are displayed. With quick aggressiveness 2,
// aggressiveness 2 and the three multipliers at 1, masterAttack is 0.5, masterRelease 0.25, attack
// 0.125, release 0.1 and hold 0.25. The arithmetic is done in float throughout, so rewriting it in
// double could change the last digits of a result.
Multiband1Factors multiband1Factors(double quickAggressiveness, double quickDensity,
                                    double aggressiveness, double attackMultiplier,
                                    double releaseMultiplier, double holdMultiplier) {
    // Both aggressiveness values are divisors below, so they are floored first. A 0 becomes 0.01
    // and yields a factor of 100 instead of infinity.
    const float q = static_cast<float>(rules::atLeast(quickAggressiveness, 0.01));
    const float a = static_cast<float>(rules::atLeast(aggressiveness, 0.01));
    Multiband1Factors f;
    // Passed through without a floor because nothing divides by it. It is used as the display
    // factor of the density slider.
    f.density = static_cast<float>(quickDensity);
    // The master factors leave out the multipliers themselves, because they scale the display of
    // those very sliders; including them would count the slider's value twice. The 0.25 and 0.4 of
    // the band factors are absent here too.
    f.masterAttack = 1.0f / q;
    f.masterRelease = (1.0f / a) / q;
    // The normal aggressiveness does not enter the attack, just the quick one. With everything at
    // 1 the factor is 0.25. The floor takes hold at extremes: a multiplier of 0.1 with a quick
    // aggressiveness of 100 would give 0.00025 and is raised to 0.001.
    f.attack = static_cast<float>(
        rules::atLeast(static_cast<float>(attackMultiplier) * 0.25f / q, 0.001));
    // Both aggressiveness values shorten the release. With all inputs at 1 the factor is 0.4; an
    // aggressiveness of 2 halves it to 0.2. The same floor of 0.001 applies as for the attack.
    f.release = static_cast<float>(
        rules::atLeast(static_cast<float>(releaseMultiplier) * (1.0f / a) * 0.4f / q, 0.001));
    // Scaled by both aggressiveness values like the release, but without the 0.4 and without a
    // floor. With all inputs at 1 it is exactly 1, so the hold is displayed as stored.
    f.hold = static_cast<float>(holdMultiplier) * (1.0f / a) / q;
    return f;
}

// Converts the band setting into the whole number kept in LOCK_MB3_BANDS, limited to 0 through
// kMultiband1Bands. A fraction is cut off, not rounded: 5.7 becomes 5.
int multiband1BandLock(double bands) {
    // Written as a negated comparison so that NaN lands here as well as zero and negative values;
    // with bands <= 0.0 a NaN would pass through to the integer cast.
    if (!(bands > 0.0))
        return 0;
    // The limit is applied while the value is still a double. Casting first would be undefined for
    // a number too large for an int.
    return static_cast<int>(std::min(bands, static_cast<double>(kMultiband1Bands)));
}

// While the old compressor is on the lock is 0 whatever the band setting says, the same value an
// empty band setting gives. With the old compressor off, a setting of 5 gives 5.
int multibandLayoutLock(bool oldCompressorOn, double bands) {
    return oldCompressorOn ? 0 : multiband1BandLock(bands);
}

// Defines the pages in order and sets flags, stored copies and display factors in between. The
// order matters because t.number reads elements already defined: type and band count must exist
// before the rule is built, and the master multipliers before the band factors are computed.
// Reordering raises no error; the reads would just return their fallbacks.
void defineMultiband1(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMultibandCompressor1);
    context.defineAll(kMainHead);
    // Anything other than exactly 2 counts as the first type, including the 0 returned when the
    // element is absent. The flag is read once here and used for every later choice of page, so it
    // does not follow a later change of the type.
    const bool type2 = t.number(PARAM_Multiband34_Type12, 0.0) == 2.0;
    // A type left unavailable goes back to the first generation.
    t.setStoredCopy(PARAM_Multiband34_Type12, 1.0);
    offerWhen(t, ID_OPEN_Multiband4_SPEEDUP, type2);
    // Both compatibility switches are offered for type 2 alone, and their stored copies are 0. The
    // symmetry switch has a literal default of 1, so for it the default and the stored copy
    // differ.
    for (std::int32_t id : {PARAM_Multiband4_allow_SPEEDUP,
                            PARAM_Multiband4_symmetric_release_threshold_autopow2}) {
        offerWhen(t, id, type2);
        t.setStoredCopy(id, 0.0);
    }
    // The attack, release and hold multipliers are not yet defined in this call, so the band
    // factors in this result are not meant for use. Density and the two master factors do not
    // depend on those multipliers and are already right.
    Multiband1Factors factors = factorsNow(t);
    t.setDisplayFactor(PARAM_Multiband3_DensityDrive, factors.density);
    context.define(kMasterAttack);
    t.setDisplayFactor(PARAM_Multiband3_AttackMultiplier, factors.masterAttack);
    context.define(kMasterRelease);
    t.setDisplayFactor(PARAM_Multiband3_ReleaseMultiplier, factors.masterRelease);
    context.define(kMasterHold);
    // The hold multiplier shares the release's display factor, since both are divided by the same
    // two aggressiveness values.
    t.setDisplayFactor(PARAM_Multiband3_ReleaseHoldMultiplier, factors.masterRelease);
    offerWhen(t, PARAM_Multiband3_ReleaseHoldMultiplier, !type2);
    context.defineAll(kMainTail);

    t.setStoredCopy(PARAM_MULTIBAND3_compensate_for_band_distance, 1.0);
    // Withdrawn for both types; its newer counterpart takes its place on the page. The element is
    // still defined, so its id and key remain known.
    offerWhen(t, PARAM_Multiband3_flat_frequency_response, false);
    // The percentage is visible while "Flat band tops" is off. Just the visible flag changes, so
    // the element stays listed and can reappear when the switch is turned off.
    t.setVisibleFlag(PARAM_Multiband3_flat_frequency_response_new,
                     t.number(PARAM_Multiband3_wavessquared, 0.0) == 0.0);
    // The wideband gate belongs to type 2. Hiding it does not touch the values, and the adjustment
    // after this loop runs for either type: a freeze level of 100 with a slowdown of 20 raises the
    // slowdown to 100.
    for (std::int32_t id : {PARAM_Multiband4__compatibility_skip_flat_frequency,
                            ID_OPEN_MULTIBAND4_WIDEBAND_GATE, PARAM_Multiband4_gate_threshold_hard,
                            PARAM_Multiband4_gate})
        offerWhen(t, id, type2);
    // The slowdown never starts below the freeze level.
    t.setNumberSnapped(PARAM_Multiband4_gate,
                       rules::raisedTo(t.number(PARAM_Multiband4_gate, 0.0),
                                       t.number(PARAM_Multiband4_gate_threshold_hard, 0.0)));
    // 0.3 is the same limit the two gate rows give their "off" text. The comparison is strict, so
    // a value of exactly 0.3 still counts as off; if the limit in the rows changes, it has to
    // change here as well.
    const bool gateInUse = t.number(PARAM_Multiband4_gate_threshold_hard, 0.0) > 0.3 ||
                           t.number(PARAM_Multiband4_gate, 0.0) > 0.3;
    // Needs both conditions: with type 2 selected and both gate levels at 0 there is nothing for a
    // gate speed to act on, so the slider is withdrawn.
    offerWhen(t, PARAM_Multiband4_gate_speed, type2 && gateInUse);
    // The three details refine the coupling, so they are visible just while its amount is above 0.
    // They stay listed, which is why offerWhen is not used.
    const bool coupling = t.number(PARAM_Multiband3_band_coupling, 0.0) > 0.0;
    for (std::int32_t id : {PARAM_Multiband3_band_coupling_only_pull_down,
                            PARAM_Multiband3_loosen_lowest, PARAM_Multiband3_loosen_highest})
        t.setVisibleFlag(id, coupling);

    // Holds plain integers taken at this moment, so every band loop below judges visibility from
    // the same type and band count. The count is not capped here, unlike the lock's.
    const Multiband1Rule rule{static_cast<int>(t.number(PARAM_Multiband34_Type12, 0.0)),
                              static_cast<int>(t.number(PARAM_Multiband3_Bands, 0.0))};
    // The lock starts as the layout locks and pass C keep it, so an unchanged
    // record changes nothing.
    t.setNumber(LOCK_MB3_BANDS, multiband1BandLock(t.number(PARAM_Multiband3_Bands, 0.0)));
    // Runs over kMultiband1Bands instead of the band setting, so that every band's ids exist. With
    // five bands chosen, the elements for b = 5 and up are defined and then hidden by the rule.
    for (int b = 0; b < kMultiband1Bands; ++b) {
        defineBand(context, kOutputBar, b, 0.0);
        defineRecordBand(context, kMonitor, b);
        t.setVisibleFlag(ID_Multiband3_OutBar_band0 + b, rule.inUse(b));
        t.setVisibleFlag(PARAM_Multiband3_monitor_band0 + b, rule.inUse(b));
    }

    context.defineAll(kOverview);
    // The opposite condition to the speeds, levels, behaviour and burst pages: type 2 gets this
    // overview, the first type gets those four.
    offerWhen(t, ID_SUBLEVEL_MULTIBAND4_OVERVIEW, type2);

    context.defineAll(kSpeedsHead);
    offerWhen(t, ID_SUBLEVEL_MULTIBAND3_SPEEDS, !type2);
    // Computed again because the master multipliers now exist. Reusing the earlier result would
    // leave the band times at a multiplier of 1: with the attack multiplier at 2 and the quick
    // aggressiveness at 1, the attack factor is 0.5 now but was 0.25 before.
    factors = factorsNow(t);
    for (int b = 0; b < kMultiband1Bands; ++b) {
        defineMembers(context, kSpeedBand, b, rule, factors);
        // Set for each band after its marker has been defined. The stored copy is 0 although the
        // marker's default is 1, so the two values must be kept apart.
        t.setStoredCopy(PARAM_Multiband3_ratio_progressive_UPDATED_band0 + b, 0.0);
    }

    context.defineAll(kLevelsHead);
    offerWhen(t, ID_SUBLEVEL_MULTIBAND3_LEVELS, !type2);
    for (int b = 0; b < kMultiband1Bands; ++b)
        defineMembers(context, kLevelBand, b, rule, factors);

    context.defineAll(kBehaviourHead);
    offerWhen(t, ID_SUBLEVEL_MULTIBAND3_BEHAVIOR, !type2);
    for (int b = 0; b < kMultiband1Bands; ++b)
        defineMembers(context, kBehaviourBand, b, rule, factors);

    context.defineAll(kBurstHead);
    offerWhen(t, ID_SUBLEVEL_MULTIBAND3_BURST, !type2);
    // Follows the page's condition, but through the visible flag alone, so the header's listing is
    // unchanged by the type.
    t.setVisibleFlag(ID_OPEN_MULTIBAND3_MORE_BURST, !type2);
    for (int b = 0; b < kMultiband1Bands; ++b)
        defineMembers(context, kBurstBand, b, rule, factors);
}
