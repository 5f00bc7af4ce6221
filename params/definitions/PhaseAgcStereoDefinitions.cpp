/*
 * Builds the settings elements of the phase, auto EQ, low level boost, AGC, post-AGC and stereo
 * pages from constant tables: one row per element, or one template per band family. The list
 * kPieces fixes the order. definePhaseAgcStereo walks it, defines a row, then lets afterRow apply
 * visibility and derived values, while BuildState carries the switches and band counts met so far
 * to later rows. A row therefore has to follow the rows whose values its rules read. The function
 * stretch walks the same list for ids and rules, and agcStates decides which AGC controls appear
 * for a given type and band count.
 */
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/PostAgcCompressorDefinitions.h"
#include "params/definitions/StereoReverbDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/definitions/LegacyAgcDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/definitions/StereoDelayDefinitions.h"
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/ParamIds.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

using phase_pages::AgcShown;
using phase_pages::BandShown;
using phase_pages::kBands;

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element, with the user level it needs (atLevel; none: 100) and
// the AGC page's rule that shows it (shownBy; none: no rule).

constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

/// The hear record's flags of the phase rotator's and the phase delay
/// equaliser's solo switches.
constexpr int kPhaseRotatorHear = 17;
// The indexes of this group each pick one flag in hear.flags. Two switches given the same index
// would share a flag, so that switching one solo on would switch the other on as well.
constexpr int kPhaseEqualizerHear = 18;
/// The hear record's flags of the auto EQ's, the low level boost's and the
/// AGC's solo switches.
constexpr int kAutoEqHear = 19;
constexpr int kLlbHear = 21;
// A solo row combines such an index with lit(0) and kHear: it starts off, and its state lives in
// the staged settings through boundTo, not through its default.
constexpr int kAgcHear = 24;

// Reads one settings field through a lambda without captures and widens it to double, whatever the
// field's own type. Unlike RECORD it names no place to write to, so it gives the row a default but
// no store. The current AGC's band count is the row that uses it; storeAgc2Bands near the end
// writes that field.
#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }
/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// "Reduce stereo" of the AGC's matrix mode: how much of the side the AGC
/// takes away when it turns mid and side back into left and right. The
/// record keeps the side's weight that is left (1 - the reduction).
constexpr DefaultRef kStereoReduction{
    .record = RecordBinding{
        [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {
            // The page shows the share taken away while the record keeps the share that is left: a
            // sideGain of 0.75 reads as 0.25, which the row's scale of 100 turns into 25%.
            return 1.0 - static_cast<double>(s.agc.sideGain);
        },
        [](Common&, ProcessingSettings& s, int, double v) {
            // The exact inverse of the read above: 0.25 from the page stores 0.75. The two lambdas
            // have to change together, or a value would come back from the record as something
            // other than what was set. The subtraction runs in double and is narrowed to float
            // last.
            s.agc.sideGain = static_cast<float>(1.0 - v);
            return true;
        }}};

// A page uses the style field for its nesting depth: 1 for a main page, 2 for a page below one, as
// with Levels, Sound and Silence under Auto EQ.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth, const char* name) {
    // Designated initialisers must follow the order in which DefinitionRow declares its fields,
    // and a field that is left out keeps its declared default. The same holds for the other
    // helpers, so a new argument has to be slotted in at its field's place rather than appended.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = {name},
            .style = depth};
}

// A header carries no value, key or short code. Its style is fixed to 1, and columns says how many
// elements stand side by side, from 1 up to the 8 of the auto EQ's levels.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               int columns = 1) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Header, .names = {name},
            .style = 1, .columns = columns};
}

// The style comes from the caller: switches that turn a page or an effect on, and the band
// monitors, pass 1; the other switches pass 0. A switch shown upside down is marked with kInverted
// in flags, while its stored value and its default stay in the record's own sense.
constexpr DefinitionRow boolean(std::int32_t id, const char* identifier, int style,
                                const char* code, const char* key,
                                std::array<const char*, 4> names, DefaultRef d,
                                std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Bool, .shortCode = code,
            .key = key, .names = names, .flags = flags, .style = style, .defaultRef = d,
            .width = width};
}

/// Decimals (the format code), minimum, maximum, divisor, curve exponent and
/// display scale of a float.
struct Range {
    // Handed to formatCode unchanged, so it is not always a count of digits: rows also pass -1 and
    // codes such as 0x11000000 and 0x12000000. Code that used it directly as a precision would go
    // wrong on those rows.
    int decimals;
    // Limits are in stored units; scale applies to the display. The tables fill this struct by
    // position, and swapped numbers would still compile. For example {0, 0, 2, 10, 1, 100} means
    // format code 0, range 0 to 2, divisor 10, curve 1 and scale 100, so the phase equaliser's
    // lookahead runs from 0% to 200%.
    double minimum, maximum, divisor, curve, scale;
};

// Spreads a Range over the row: divisor becomes step, and typeCode 3 marks a plain float. Both
// decibels and ratio start from this row and then replace the type code, so a change made here
// reaches their rows too.
constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names, Range r,
                               DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Float, .shortCode = code,
            .key = key, .names = names, .flags = flags, .typeCode = 3, .formatCode = r.decimals,
            .minimum = r.minimum, .maximum = r.maximum, .step = r.divisor, .curve = r.curve,
            .scale = r.scale, .defaultRef = d, .width = width};
}

/// A float holding a linear value shown in decibels against `reference`.
constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, std::array<const char*, 4> names, Range r,
                                 double reference, DefaultRef d) {
    // The limits stay linear; only the display is logarithmic. The auto EQ's relative target runs
    // from 8192 to 131072 against 32768, which are ratios of 0.25 and 4, so the page shows about
    // -12 dB to +12 dB.
    DefinitionRow row = number(id, identifier, code, key, names, r, d);
    // Has to come after the call to number, which sets type code 3. The reference must be in the
    // same units as the range: 32768 for sample levels, 1 for plain gain factors.
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

using eqmb::integer;
using eqmb::linkedSpeeds;

// Attaches a word to the bottom of a range, such as "off" at 0.3 for the gates. The row is taken
// by value and returned changed, so these wrappers nest freely inside a constant table and leave
// their argument untouched.
constexpr DefinitionRow withLow(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

// The word may sit at the maximum itself, as "none" at 32 dB of linking does, or a little below
// it, as "unlimited" at 49 on a range that ends at 50.
constexpr DefinitionRow withHigh(DefinitionRow row, const char* text, double value) {
    row.highEnd = {text, value};
    return row;
}

// Changes how a value is shown, not what is stored. The auto EQ's adjustment time is kept as 500
// to 2500, and a factor of 0.001 shows that as 0.5 to 2.5 seconds.
constexpr DefinitionRow withFactor(DefinitionRow row, double factor) {
    row.displayFactor = factor;
    return row;
}

/// Neither written to settings files nor read from them.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;
/// Solo listening never reaches a file, so a restart never changes what goes on air.
constexpr std::uint32_t kHear = kNoFile;

// ---- Records of the processing settings -------------------------------------------------


// ---- Phase rotator and phase delay equaliser ---------------------------------------------
// The instance's all-phase and early-rotation switches (Common::allPhaseOn,
// Common::phaseRotatorEarly) start on; they are instance scalars, not part of
// the processing settings block.
constexpr DefinitionRow kPhaseHead[] = {
    header(14110, "ID_OPEN_PHASE_EFFECTS", "Phase"),
};

// The rotator's switch has to stand before the OUTPUT_PHASEROTATOR display: afterRow notes the
// switch's value when it is defined and uses it to show or hide the display further down the
// table.
constexpr DefinitionRow kPhaseRotator[] = {
    header(11042, "ID_OPEN_PHASE_ALL", "General"),
    boolean(4102, "PARAM_AllPhase_Enabled", 1, "PhAllOn", "All Phase effects Enabled",
            {"All phase effects|%s"}, lit(1), kNoFile)
        .boundTo(LUMIVOX_INSTANCE_FIELD(allPhaseOn)),
    page(10231, "ID_SUBLEVEL_PHASEROTATION", 1, "Phase rotation").passwordLocked().atLevel(1),
    header(10108, "ID_OPEN_PR_GEN", "Phase Rotator").atLevel(0),
    boolean(257, "PARAM_PhaseRotator_Enabled", 1, "PrOn", "Enabled", {"Phase rotation|%s"},
            RECORD(phaseRotation.enabled))
        .atLevel(0),
    boolean(4095, "PARAM_phaseRotator_hear", 0, "PrHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kPhaseRotatorHear])),
    boolean(2455, "PARAM_PhaseRotator_EARLY", 0, "PrEarly", "As early as possible",
            {"At start of processing|%s", "At start|%s"}, lit(1),
            kDeprecated | kVisibleFollowsAvailability)
        .atLevel(2)
        .boundTo(LUMIVOX_INSTANCE_FIELD(phaseRotatorEarly)),
    header(10109, "ID_OPEN_PR_BEHAV", "Phase settings").atLevel(2),
    header(12269, "ID_OPEN_PR_BEHAV_MORE", "More phase rotator settings"),
    number(258, "PARAM_PhaseRotator_StartFreq", "PrFrq", "Start frequency",
           {"Start frequency|%4.f Hz"}, {0, 0, 5000, 44100, 1, 1},
           RECORD(phaseRotation.startFrequency))
        .atLevel(2),
    number(259, "PARAM_PhaseRotator_StartSpeed", "PrSpd", "Start speed", {"Initial speed|%4.f Hz"},
           {0, 0, 5000, 44100, 1, 1}, RECORD(phaseRotation.startSpeed))
        .atLevel(2),
    number(260, "PARAM_PhaseRotator_Rotations", "PrRot", "Number of rotations", {"Rotations|%.2f"},
           {2, 0, 8, 20, 1, 1}, RECORD(phaseRotation.rotations))
        .atLevel(2),
    number(261, "PARAM_PhaseRotator_Smoothness", "PrSmoot", "Smoothness", {"Smooth|%5.1f%%"},
           {1, 0.9, 1, 1, 1, 100}, RECORD(phaseRotation.smoothness))
        .atLevel(2),
    header(10266, "ID_OPEN_PR_OUTPUT", "Effect").atLevel(0),
    {.id = 10253,
     .identifier = "OUTPUT_PHASEROTATOR",
     .kind = ElementKind::PhaseRotator,
     .names = {"|"},
     .level = 0,
     .flags = kBypassDisplay,
     .height = 200},
    header(10110, "ID_OPEN_PR_LL", "Low latency").atLevel(3),
    integer(332, "PARAM_PhaseRotation_Impulse_History_LookBack", "MbIBack",
            "Low latency look back samples", {"Look back|%d samples"}, 0, 400, 1000,
            RECORD(phaseRotationIir.lookBack))
        .atLevel(3),
    integer(333, "PARAM_PhaseRotation_Impulse_History_LookAhead", "PrLookA",
            "Low latency look ahead samples",
            {"Look ahead (increases latency)|%d samples",
             "Low Latency Look ahead (adds latency)|%d samples",
             "Low Latency Look ahead|%d samples"},
            0, 100, 1000, RECORD(phaseRotationIir.lookAhead))
        .atLevel(3),
};

// The slow FIR switch keeps its row, and with it its id and its record, although nobody sees it:
// afterRow clears both its shown and its visible flag as soon as it is defined, whatever the user
// level.
constexpr DefinitionRow kPhaseEqualizer[] = {
    page(10507, "ID_SUBLEVEL_PHEQ", 2, "Phase delay").passwordLocked().atLevel(2),
    header(10508, "ID_PHEQ_MAIN", "Phase delay equalizer", 3).atLevel(0),
    boolean(1894, "PARAM_phaseequalizer_on", 1, "PhEqOn", "Enabled", {"Phase delay|%s"},
            RECORD(phaseEqualizer.enabled))
        .atLevel(0),
    boolean(4096, "PARAM_phaseEqualizer_hear", 0, "PdHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kPhaseEqualizerHear])),
    header(14070, "ID_MORE_PHASE_EQ_SETTINGS", "Delay settings"),
    number(
        3016, "PARAM_PhaseEqualizer_lookahead_quality", "PhLookA", "Lookahead",
        {"Lookahead (better quality, more latency)|%.0f%%", "Lookahead (Quality, Latency)|%.0f%%"},
        {0, 0, 2, 10, 1, 100}, RECORD(phaseEqualizer.lookaheadQuality))
        .atLevel(2),
    number(3018, "PARAM_PhaseEqualizer_lookahead_slope", "PhLooAS", "Lookahead Slope",
           {"Lookahead Slope|%.0f%%"}, {0, 0, 1, 10, 1, 100}, RECORD(phaseEqualizer.lookaheadSlope),
           0, 50)
        .atLevel(2),
    // A testing option: kept out of files and off the page.
    boolean(3017, "PARAM_PhaseEqualizer_force_traditional_method", 0, "PhSlow",
            "Slow FIR (testing)", {"Slow FIR (testing)|%s"},
            RECORD(phaseEqualizer.forceTraditional), kNoFile, 50)
        .atLevel(4),
    // The delay curve, drawn flat (every point 0) on a fresh instance.
    {.id = 1895,
     .identifier = "PARAM_phaseequalizer_peq",
     .kind = ElementKind::Peq,
     .shortCode = "PhEqPe",
     .key = "PEQ",
     .names = {"Equalizer|"},
     .level = 0,
     .flags = kBypassDisplay,
     .style = 1,
     .width = 300,
     .height = 400},
};

// ---- Auto EQ main page ------------------------------------------------------------------
constexpr DefinitionRow kAutoEqHead[] = {
    page(11097, "ID_SUBLEVEL_NCME", 1, "Auto EQ").passwordLocked().atLevel(1),
    header(11098, "ID_NCME_MAIN", "Main").atLevel(0),
    boolean(4753, "PARAM_NCME_on", 1, "NCMEOn", "Enabled", {"Enable Auto EQ|%s"},
            RECORD(peMultiband.enabled))
        .atLevel(0),
    // Mirrors the band count for the layout (the parameter set's layout locks).
    integer(11114, "LOCK_NCME_BANDS", "", "", {"|%d"}, 0, 0, 0, lit(0), kNoFile),
    header(13418, "ID_OPEN_NCME_BANDCONTROLS", "Band controls"),
    header(12060, "ID_OPEN_NCME_BANDSETTINGS", "Band settings"),
    header(12276, "ID_NCME_SPEEDETC", "Responsiveness"),
    boolean(4832, "PARAM_NCME_Hear", 0, "NCMHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kAutoEqHear])),
    header(11153, "ID_NCME_SPEED", "Response speed").atLevel(2),
    // Milliseconds shown as seconds.
    withFactor(number(4755, "PARAM_NCME_ReleaseMultiplier", "NCMRelM", "Adjust time",
                      {"Adjustment time|%.1f sec"}, {-2, 500, 2500, 25000, 2, 1},
                      RECORD(peMultiband.releaseMultiplier), kReversedSlider)
                   .atLevel(2),
               0.001),
    number(4754, "PARAM_NCME_AttackMultiplier", "NCMAttM", "Relative kick time",
           {"Acceleration at sudden gain jumps|%c %.1f"}, {1, 0.1, 2, 1024, 2, 1},
           RECORD(peMultiband.attackMultiplier), kReversedSlider | kReciprocalCurve)
        .atLevel(2),
    integer(6639, "PARAM_NCME_rms_size", "NCMRMSS", "RMS size (ms)", {"RMS size|%d ms"}, 0, 40, 500,
            RECORD(peMultiband.rmsSize))
        .atLevel(3),
    header(11154, "ID_NCME_ABRUPT", "Loud bands protection").atLevel(2),
    boolean(4913, "PARAM_NCME_sudden_jump_protection_on", 0, "NCMSJPO", "Abrupt change protection",
            {"Abrupt change protection|%s"}, RECORD(peMultiband.suddenJumpProtection))
        .atLevel(2),
    number(4873, "PARAM_NCME_sudden_jump_level_boost", "NCMSJLv",
           "Abrupt change protection - Reduce effect",
           {"Reduce boost at sudden jumps (per band) above|%.1f dB"}, {1, 0, 6, 96, 1, 1},
           lit(3))
        .atLevel(2),
    header(11096, "ID_OPEN_NCME_NOFBANDS", "Bands").atLevel(2),
    {.id = 4757,
     .identifier = "PARAM_NCME_Bands",
     .kind = ElementKind::Enum,
     .shortCode = "NCMBands",
     .key = "Number of bands",
     .names = {"Bands|%s"},
     .level = 2,
     .options = kBandCountOptions,
     .valueStep = 32,
     .defaultRef = RECORD(peMultiband.bandCount)},
    header(11100, "ID_OPEN_NCME_FLATNESS", "Flat frequency response").atLevel(2),
    number(4758, "PARAM_NCME_flat_frequency_response", "NCMFlat", "Flat frequency response",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, lit(0), kNoFile),
    boolean(4759, "PARAM_NCME_wavessquared", 0, "NCMFlaTp", "Flat band tops",
            {"Flat band tops|%s", "Flat tops|%s"}, RECORD(peMultiband.flatResponse))
        .atLevel(2),
    number(4760, "PARAM_NCME_flat_frequency_response_new", "NCMFlaN", "Flat frequency response new",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(peMultiband.curveSharpening))
        .atLevel(2),
    boolean(4761, "PARAM_NCME_protect_weird_shapes", 0, "NCMFlatP",
            "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            RECORD(peMultiband.flatSlopeLimit), kNoFile),
    // Shown as "Show median display"; a display choice that no file changes.
    boolean(4756, "PARAM_NCME_HIDEMEDIAN", 0, "NCMHiMed", "Hide median",
            {"Show median display|%s", "Hide|%s"}, lit(0), kInverted | kNoFile),
    header(11250, "ID_NCME_COMPAT", "Compatibility").atLevel(2),
    header(14065, "ID_OPEN_NCME_MISC", "Compatibility"),
    boolean(5229, "PARAM_NCME_no_symmetry", 0, "NCMNoSym", "Legacy mode", {"Legacy mode|%s"},
            RECORD(peMultiband.legacyMode), kDeprecated, 50)
        .atLevel(2),
    // The three below are shown inverted: on while the stored value is 0.
    boolean(5062, "PARAM_AUTOEQ_allow_SPEEDUP", 0, "NCMEFast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"},
            RECORD(peMultiband.lowCpu), kInverted | kDeprecated, 50)
        .atLevel(4),
    boolean(6705, "PARAM_AUTOEQ_symmetric_release_threshold_autopow2", 0, "NCMESRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .atLevel(3),
    boolean(7108, "PARAM_AUTOEQ_immediate_attack", 0, "NCMESRIA", "Immediate attack",
            {"Legacy attack|%s"}, RECORD(peMultiband.immediateAttack), kInverted | kDeprecated)
        .atLevel(3),
    header(11101, "ID_OPEN_NCME_OVERVIEW", "Overview").atLevel(0),
};

// ---- The band families ------------------------------------------------------------------
// A family is a table of member templates made once per band: all members
// of band 0 in table order, then those of band 1, and so on. A member's id
// is its base id + band, its identifier names the band, its key and short
// code are printed with the number n = band + 1; its names are fixed,
// printed with n, or (the slopes) with the number of the neighbouring band.

/// Which number a member's names are printed with.
enum class Names : std::uint8_t { Fixed, Number, LeftNeighbour, RightNeighbour };

// A template for one element of every band. BandRow makes a band's concrete row from it and
// defineFamily defines that row. The template itself stays unchanged, so stretch can go on
// pointing at it.
struct Member {
    // In a text printed per band, a percent sign meant for the later printing of the value has to
    // be doubled. That applies to names with a neighbour's number or with the band number, not to
    // fixed names.
    DefinitionRow row; ///< band 0's row; its identifier has "%d" for the band
    /// The factory default of band b (null: the row's literal).
    double (*value)(const ProcessingSettings&, int) = nullptr;
    /// Where band b's value lives (`record` at b), whose fresh value is its
    /// factory default (none: `value` gives it, and the page's own field
    /// cases carry it).
    RecordBinding record{};
    // Passed to bandVisible together with the band, the number of bands in use and the state of
    // the flat-tops switch. With None that call is skipped, so the family does not touch the
    // element's visible flag.
    BandShown shown = BandShown::InUse;
    // Fixed names are left as they stand. Number only sets the flag kIndexedNames, and the two
    // neighbour choices make BandRow print the names itself.
    Names names = Names::Fixed;
    // Bands below this one get no element at all. It keeps a left slope away from band 0, and it
    // keeps the AGC families off slots 0 and 1, whose rows are written out in tables and partly
    // use the same run of ids.
    int first = 0;         ///< the member exists from this band on
    // The bound is inclusive. A right slope uses kBands - 2, since the highest band has no
    // neighbour above it.
    int last = kBands - 1; ///< up to this band
    /// A text member's default: the value of this base id's element of the
    /// same band, as a frequency caption.
    std::int32_t textFrom = -1;
    /// Band 3's id where a family's ids do not run on from band 2 (-1: base + 3).
    std::int32_t fourthId = -1;
    /// The key is printed with n + keyOffset (stored files number some keys
    /// one band higher than their short codes).
    int keyOffset = 0;
    /// A speed limit shown against its band's time: the display factor is
    /// factorOf(the value of the same band's element of base id factorFrom).
    double (*factorOf)(double) = nullptr;
    // Must be the base id of a member that stands earlier in the same family, because the factor
    // is computed from that element's value while the limit is being defined. In kSlotSpeeds the
    // attack time 7429 serves the limit 7433, and the release time 7437 serves 7441.
    std::int32_t factorFrom = -1;
};

/// The id of member `m` in band `band`.
constexpr std::int32_t memberId(const Member& m, int band) {
    // Some families have only three free ids in a row. The AGC's frequencies use 6642 to 6644 and
    // 6645 is already the base of the left slopes, so band 3 takes its fourthId, 7412. Without
    // that exception, two elements would share one id.
    return band == 3 && m.fourthId >= 0 ? m.fourthId : m.row.id + band;
}

/// Band b's common record of the auto EQ: its `field`.
#define BAND_COMMON(field) LUMIVOX_BAND_RECORD_FIELD(peMultiband.commonBands, field)
/// Band b's place in the auto EQ block's array `array`.
#define MULTIBAND(array) LUMIVOX_STAGED_ELEMENT(peMultiband.array)

/// Two readings per band in the auto EQ's display histories: band b and b + 9.
constexpr DefinitionRow outputBar() {
    // This is band 0's bar. The BandRow constructor adds the band to meter.meter, so the bar of
    // band 2 reads entry 2 and, through secondOffset, entry 2 + kBands.
    DefinitionRow row{.id = 11115,
                      .identifier = "ID_NCME_OutBar_band%d",
                      .kind = ElementKind::DisplayTwo,
                      .names = {"|"},
                      .level = 0,
                      .flags = kBypassDisplay,
                      .width = 65};
    // The second reading lies kBands entries further on because the block keeps one whole run of
    // bands after the other. The offset has to follow kBands if the number of bands ever changes.
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = 27,
                          .block = MeterBlock::PeMultiband, .meter = 0, .secondOffset = kBands,
                          .scale = MeterScale{1, -24, 12, 6, 1}};
    return row;
}

// The bars start at id 11115 and the monitors at 11125, so the ten ids between the bases leave
// room for one element per band. The definition order is still band by band: bar 0, monitor 0, bar
// 1, monitor 1 and so on.
const Member kOverview[] = {
    {.row = outputBar()},
    {.row = boolean(11125, "PARAM_NCME_monitor_band%d", 1, "NCMMo%2d", "Monitor",
                    {"Monitor|%s", "Mon|%s", "M|%s"}, {}, kNoFile, 35)
                .atLevel(0),
     .record = MULTIBAND(monitor)},
};

// The rows of a page's head are defined before the family that follows them in kPieces. A family
// cannot contain a page or a header of its own, which is why each auto EQ subpage is split into a
// head table and a family table.
constexpr DefinitionRow kLevelsHead[] = {
    page(11102, "ID_SUBLEVEL_NCME_LEVELS", 2, "Levels").atLevel(2),
    header(11103, "ID_NCME_LEVELS", "Levels", 8).atLevel(0),
    header(12047, "ID_OPEN_NCME_BANDCONTROLS3", "Levels"),
};

// The speech row uses Names::Number, so its text goes through two printings. For band 0 the first
// turns it into "Reduce Auto EQ band 1 for speech by|%.0f %%", and the second fills in the
// percentage. That is why its percent signs are doubled and then doubled again.
const Member kLevels[] = {
    {.row = decibels(4772, "PARAM_NCME_threshold_band%d", "NCMTh%2d", "Relative target band %d",
                     {"Relative target|%+.1f dB"}, {1, 8192, 131072, 524288, 5, 1}, 32768, {})
                .atLevel(1),
     .record = BAND_COMMON(threshold)},
    {.row = number(4843, "PARAM_NCME_effect_strength_band%d", "NCMEf%2d", "Effect strength band %d",
                   {"Effect strength|%.0f%%", "Strength|%.0f%%"}, {0, 0, 1, 1, 1, 100}, {})
                .atLevel(1),
     .record = MULTIBAND(normaliseAmount)},
    {.row = number(4853, "PARAM_NCME_minimum_level_band%d", "NCMEMn%2d", "Max cut band %d",
                   {"Max cut|%+.1f dB"}, {1, -12, 0, 96, 1, 1}, {})
                .atLevel(1),
     .record = MULTIBAND(gainFloorDb)},
    {.row = number(4863, "PARAM_NCME_maximum_level_band%d", "NCMEMx%2d", "Max boost band %d",
                   {"Max boost|%+.1f dB"}, {1, 0, 24, 96, 1, 1}, {})
                .atLevel(1),
     .record = MULTIBAND(maxBoostDb)},
    {.row = number(8074, "PARAM_NCME_voice_effect_band%d", "NCMEVo%02d", "Reduce on speech band %d",
                   {"Reduce Auto EQ band %d for speech by|%%.0f %%%%"}, {0, 0, 1, 1, 1, 100}, {})
                .atLevel(1),
     .record = MULTIBAND(gateVoiceWeight),
     .names = Names::Number},
    // Its display factor is the band-mix factor the auto EQ block publishes
    // (1 until the block runs); the passes keep it up to date.
    {.row = decibels(4792, "PARAM_NCME_amplification_out_band%d", "NCMAm%2d",
                     "Output Level band %d", {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100}, 1, {})
                .atLevel(1),
     .record = BAND_COMMON(outputTrimA)},
};

// The 4 columns given to ID_NCME_SOUND are not final: adjust writes 4 or 2 into a copy of that
// row, depending on the user level, just before it is defined.
constexpr DefinitionRow kSoundHead[] = {
    page(11104, "ID_SUBLEVEL_NCME_SOUND", 2, "Sound").atLevel(2),
    header(13414, "ID_OPEN_NCME_STRENGTH", "Strength"),
    header(13415, "ID_OPEN_NCME_LIMITS", "Limits"),
    header(12053, "ID_OPEN_NCME_LINKING", "Behavior"),
    header(12054, "ID_OPEN_NCME_ITU1770", "Side chain"),
    header(12055, "ID_OPEN_NCME_BANDMIX", "Band mix"),
    header(11105, "ID_NCME_SOUND", "Sound", 4)
        .atLevel(0), // 2 columns up to user level 1 (see below)
};

// A linking tolerance of 32 dB is the end of the range and reads "none". The rows hold band 0's
// texts; the short codes and keys are printed with the band number when the rows are defined.
const Member kSound[] = {
    {.row = withHigh(number(4833, "PARAM_NCME_channel_linking_band%d", "NCMhLi%2d",
                            "Channel linking band %d",
                            {"Channel linking|%.1f dB", "Linking|%.1f dB", "Lnk|%.1f dB"},
                            {1, 0, 32, 100, 1, 1}, {})
                         .atLevel(2),
                     "none", 32),
     .record = BAND_COMMON(channelLink)},
    {.row = boolean(4782, "PARAM_NCME_itu1770_bass_band%d", 0, "NCM177%2d", "ITU-BS.1770 band %d",
                    {"ITU-BS.1770|%s", "ITU1770|%s"}, {})
                .atLevel(2),
     // The whole loudness weighting (its presence and its low stage), not
     // the low stage alone that the boost's and the legacy AGC's bass
     // switches give.
     .record = BAND_COMMON(weightingFlagA)},
};

// As on the other auto EQ subpages, these rows come from a plain table and are defined once, while
// the family that follows repeats per band.
constexpr DefinitionRow kSilenceHead[] = {
    page(13042, "ID_SUBLEVEL_NCME_GATE", 2, "Silence").atLevel(2),
    header(13043, "ID_NCME_GATE", "Silence", 6).atLevel(0),
};

// The target speed comes before the recovery speed although its ids are higher.
const Member kSilence[] = {
    {.row =
         withLow(decibels(7811, "PARAM_NCME_gate_threshold_hard_band%d", "NCGStp%d",
                          "Silence threshold band %d", {"Move to center for input below|%+.1f dB"},
                          {1, 0.015625, 0.5, 4, 1, 1}, 1, {})
                     .atLevel(2),
                 "off", 0.016),
     .record = MULTIBAND(gateThreshold)},
    {.row = number(7831, "PARAM_NCME_gate_target_max_speed_db_per_second_band%d", "NCGTCS%d",
                   "Silence maximum move to target speed band %d",
                   {"Reduce level by at most|%.1f dB/s"}, {1, 0, 12, 128, 1, 1}, {})
                .atLevel(2),
     .record = MULTIBAND(gateRiseRate)},
    {.row = number(7821, "PARAM_NCME_gate_recovery_max_speed_db_per_second_band%d", "NCGTCR%d",
                   "Silence maximum recovery speed band %d",
                   {"Increase level by at most|%.1f dB/s"}, {1, 0, 12, 128, 1, 1}, {})
                .atLevel(2),
     .record = MULTIBAND(gateRecoveryRate)},
};

// The two slope headers carry identifiers that begin with PARAM_, yet they are plain headers
// without a value. Their ids, 14215 and 14216, are separate from the slope elements in the family
// below.
constexpr DefinitionRow kBandsHead[] = {
    page(11106, "ID_SUBLEVEL_NCME_BANDS", 2, "Bands").atLevel(1),
    header(11107, "ID_NCME_MAIN_BANDS_DETAILS", "Bands", 5).atLevel(2),
    header(12045, "ID_NCME_MAIN_BANDS_DETAILS2", "Band frequencies"),
    header(12046, "ID_NCME_MAIN_BANDS_DETAILS3", "Band frequencies"),
    header(14215, "PARAM_NCME_slope_left", "Left slope"),
    header(14216, "PARAM_NCME_slope_right", "Right slope"),
};

// Slopes run from 3 to 32 dB per octave. The auto EQ's slopes and the current AGC's share this
// range, so a change moves both pages.
constexpr Range kSlopeRange{0, 3, 32, 256, 1, 1};

// In each band the frequency comes first because the label's text is made from it. Slope names are
// printed with a neighbour: band index 1 gets "Slope from {1}|%.0f dB/oct" on its left slope and
// "Slope to {3}|%.0f dB/oct" on its right. The left slopes start at band 1 and the right ones end
// one band before the last.
const Member kBandsPage[] = {
    {.row = number(4762, "PARAM_NCME_Freq_band%d", "NCMFrq%02d", "Center frequency band %d",
                   {"Frequency|%.0f Hz", "Freq|%.0f Hz"}, {-1, 0, 24000, 44100, -3, 1}, {}, 0, 120)
                .atLevel(2),
     .record = MULTIBAND(crossoverFrequencies)},
    {.row = {.id = 13510,
             .identifier = "PARAM_NCME_Label_band%d",
             .kind = ElementKind::DisplayText,
             .names = {"%s|"},
             .maxLength = 31},
     .textFrom = 4762},
    {.row =
         number(4802, "PARAM_NCME_steepness_left_band%d", "NCMSL%2d", "Steepness left band %d",
                {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"}, kSlopeRange, {}, 0, 90)
             .atLevel(2),
     .record = MULTIBAND(steepnessLeft),
     .names = Names::LeftNeighbour,
     .first = 1},
    {.row = number(4812, "PARAM_NCME_steepness_right_band%d", "NCMSR%2d", "Steepness right band %d",
                   {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlopeRange, {}, 0, 90)
                .atLevel(2),
     .record = MULTIBAND(steepnessRight),
     .shown = BandShown::NotLast,
     .names = Names::RightNeighbour,
     .last = kBands - 2},
    {.row = number(4822, "PARAM_NCME_wavessquaredvalue_band%d", "NCMFl%2d",
                   "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0, 0.5, 1, 1, 1, 100}, {})
                .atLevel(2),
     .record = MULTIBAND(flatSlopeFactor),
     .shown = BandShown::FlatTops},
};

// Stands after the band family, so the band count is known long before the graph is defined;
// afterRow then makes the graph visible for more than one band.
constexpr DefinitionRow kBandsTail[] = {
    header(11108, "ID_NCME_MAIN_BANDS_GRAPH", "Graph", 4).atLevel(1),
    {.id = 11109,
     .identifier = "ID_NCME_GRAPH",
     .kind = ElementKind::MbBands,
     .names = {"|"},
     .level = 1,
     .flags = kBypassDisplay,
     .width = 400,
     .height = 450},
};

#undef BAND_COMMON
#undef MULTIBAND

// ---- Low level boost --------------------------------------------------------------------
// The boost is the chain's pair of stereo compressors: its switches, times
// and levels are fields of their shared record (stereoCompressor) and of its
// controls (stereoCompressorCommon); the gate speed that follows the RMS
// window is the record's switch that stops the gate smoothing under a
// look-ahead. Legacy mode and the symmetry fix are switches of the boost's
// older release law, which this compressor does not have: they keep their
// value in the parameter only.

constexpr DefinitionRow withFlags(DefinitionRow row, std::uint32_t flags) {
    // Adds to the flags instead of replacing them, so flags that the inner helper has already set,
    // such as kReversedSlider, survive the wrapping.
    row.flags |= flags;
    return row;
}

/// A level meter pair over histories `left` and `left` + 1 (-1: none).
constexpr DefinitionRow levels(std::int32_t id, const char* identifier, int left, MeterScale scale,
                               int colourScheme, std::uint32_t flags = kBypassDisplay) {
    // Both readings come from neighbouring histories, left first and right directly after it. The
    // AGC bars therefore step by two: 34 for the pre stage, 36, 38, 40 and 42 for the bands and 44
    // for the wideband output.
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = flags};
    // A negative index picks MeterSource::None, so the row keeps its place and scale on the page
    // without reading any history. Index 0 is a valid history and is not treated as missing.
    row.meter = MeterSpec{.source = left >= 0 ? MeterSource::History : MeterSource::None,
                          .index = left, .colourScheme = colourScheme, .secondOffset = 1,
                          .scale = scale};
    return row;
}

// An enumeration has no numeric range: its choices come from the options table and its spacing
// from step. The options are passed in and kept in the row, so they have to outlive the table, as
// the static option lists do.
constexpr DefinitionRow enumeration(std::int32_t id, const char* identifier, const char* code,
                                    const char* key, std::array<const char*, 4> names,
                                    OptionRows options, std::int32_t step, DefaultRef d,
                                    std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Enum, .shortCode = code,
            .key = key, .names = names, .flags = flags, .options = options, .valueStep = step,
            .defaultRef = d};
}

/// A ratio: the float with its own slider and text conversions.
constexpr DefinitionRow ratio(std::int32_t id, const char* identifier, const char* code,
                              const char* key, DefaultRef d) {
    // Starts out as an ordinary float with a range from 1 to 1000 and a curve exponent of 5, and
    // is then turned into a ratio below. The boost and the AGC use the same helper, so their
    // ratios share limits and wording.
    DefinitionRow row = number(id, identifier, code, key, {"Ratio|%.1f$ : 1"},
                               {0x11000000, 1, 1000, 10000, 5, 1}, d);
    // The kind and type code have to be set after number, which writes Float and 3 into the same
    // fields.
    row.kind = ElementKind::FloatRev;
    row.typeCode = 6;
    // The top of the range, 1000 : 1, is shown as "INF" rather than as a number.
    return withHigh(row, "INF", 1000);
}

// Shared by the boost's level bar and its decibel scale. If the two used different scales, the
// marks would no longer line up with the bar.
constexpr MeterScale kLlbScale{1, 24, 0, 6, 1};
// Against the reference 32768 the top of this range is 0 dB. The bottom is 0, which has no finite
// decibel value, so the gate rows put their "off" end at 0.3, about -101 dB, and count as in use
// above it.
constexpr Range kGateRange{1, 0, 32768, 33554432, 5, 1};

// Several rows depend on earlier ones. Each speed limit follows its time, because adjust reads
// that time for the limit's display factor. The gate speed follows both gate levels, and Legacy
// mode precedes the release distance, the big release acceleration and the sudden attack slowdown,
// whose visibility it decides in afterRow.
constexpr DefinitionRow kLlbPage[] = {
    page(11161, "ID_SUBLEVEL_LLB", 1, "Low Level Boost").passwordLocked().atLevel(4),
    header(11162, "ID_OPEN_SINGLE_GEN2_LLB", "General").atLevel(0),
    boolean(4989, "PARAM_Llb_on", 1, "LLBEnab", "Enabled", {"Low Level Boost|%s"},
            RECORD(stereoCompressorCommon.enabled))
        .atLevel(0),
    withFlags(header(13549, "ID_OPEN_LLB_METERBAR", "LLB"), kVisibleFollowsAvailability),
    header(14067, "ID_OPEN_LLB_MORE_RELEASE", "More release settings"),
    header(14068, "ID_OPEN_LLB_RATIO3", "Behavior"),
    header(14069, "ID_OPEN_LLB_MORE_COMPATIBILITY", "Compatibility settings"),
    header(14120, "ID_OPEN_LLB_MORE_BEHAVIOR", "More behavior settings"),
    boolean(4990, "PARAM_Llb_diff", 0, "LLBDiff", "Difference", {"Difference|%s"},
            RECORD(stereoCompressorCommon.inputOption), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(4991, "PARAM_Llb_hear", 0, "LLBHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kLlbHear])),
    // The boost pair's first compressor (display histories 98 and 99).
    levels(11163, "ID_Llb_OutBar", 98, kLlbScale, 29).atLevel(0),
    [] {
        // A lambda called on the spot lets the row be completed in a second step while the table
        // stays a compile-time constant. It is needed because a single nested field, meter.scale,
        // is set and the rest of the meter keeps its defaults.
        DefinitionRow row{.id = 14434, .identifier = "PARAM_LLB_Display_DBS",
                          .kind = ElementKind::DisplayDbs, .names = {"|"}, .flags = kBypassDisplay};
        // The same scale as the level bar defined just before. No source or index is set here,
        // since this element names no history to read.
        row.meter.scale = kLlbScale;
        return row;
    }(),
    header(11164, "ID_OPEN_LLB_SPEEDS", "Levels").atLevel(0),
    // Starts at 1024, below its range: the constructor does not clamp it.
    decibels(4993, "PARAM_Llb_threshold_stop", "LLBThre", "Threshold stop level",
             {"Boost audio below|%+.1f dB"}, {1, 2048, 16384, 524288, 5, 1}, 32768,
             RECORD(stereoCompressor.thresholdScale))
        .atLevel(1),
    decibels(4992, "PARAM_Llb_threshold_max_boost", "LLBMax", "Boost audio max gain",
             {"Max boost|%+.1f dB"}, {1, 1, 16, 96, 1, 100}, 1,
             RECORD(stereoCompressor.gainsOnlyLevel))
        .atLevel(1),
    decibels(5021, "PARAM_Llb_jump_protection_threshold", "LLBJPT", "Jump protection threshold",
             {"Sudden jump protection threshold|%+.1f dB"}, {1, 1, 8, 96, 1, 100}, 1,
             RECORD(stereoCompressor.extraGainFactor))
        .atLevel(1),
    header(11251, "ID_OPEN_LLB_SPEEDUP", "Compatibility").atLevel(2),
    boolean(5253, "PARAM_LLB_no_symmetry", 0, "LLBNoSym", "Legacy mode", {"Legacy mode|%s"}, lit(0),
            kDeprecated)
        .atLevel(2),
    boolean(6710, "PARAM_LLB_symmetric_release_threshold_autopow2", 0, "LLBSRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .atLevel(3),
    header(11165, "ID_OPEN_LLB_ATTACK", "Attack").atLevel(1),
    header(14291, "ID_OPEN_LLB_ATTACKRELEASE", "Speeds"),
    withFactor(number(4994, "PARAM_Llb_downspeed", "LLBDwn", "Attack (time to drop 86%% in ms)",
                      {"Attack speed|%.1f$ ms"}, {0x12000000, 10, 5000, 10000, 3, 1},
                      RECORD(stereoCompressorCommon.attackTimeScale), kReversedSlider)
                   .atLevel(1),
               0.25),
    // Its display factor follows the attack time (set as it is defined).
    withHigh(number(4995, "PARAM_Llb_attackSpeedThreshold", "LLBAThre", "Max Attack Speed",
                    {"Max attack speed|%.3f dB/s"}, {1, 0.0001, 50, 32768, 5, 1},
                    RECORD(stereoCompressor.attackLimitDb))
                 .atLevel(2),
             "unlimited", 49),
    header(11166, "ID_OPEN_LLB_RELEASE", "Release").atLevel(1),
    withFactor(number(5000, "PARAM_Llb_upspeed", "LLBUps", "Release (time to rise 10 dB in ms)",
                      {"Release speed|%.1f$ ms"}, {0x11ffffff, 6.25, 5000, 1000000, 8, 1},
                      RECORD(stereoCompressorCommon.releaseTimeScale), kReversedSlider)
                   .atLevel(1),
               0.4),
    withHigh(number(5001, "PARAM_Llb_releaseSpeedThreshold", "LLBRThre", "Max Release Speed",
                    {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"},
                    {1, 0.0001, 50, 32768, 5, 1}, RECORD(stereoCompressor.releaseLimitDb))
                 .atLevel(2),
             "unlimited", 49),
    number(5006, "PARAM_Llb_nonlinearRelease", "LLBNonL", "Exponential Release",
           {"Exponential Release|%.0f %%"}, {0, 0, 1, 1, 1, 100},
           RECORD(stereoCompressor.releaseIndexMix))
        .atLevel(2),
    header(11167, "ID_OPEN_LLB_GATE", "Release gate").atLevel(2),
    header(12265, "ID_OPEN_LLB_GATE_SPEED", "More release gate settings"),
    // With an RMS window the gate speed follows it: no gate smoothing.
    boolean(8017, "PARAM_Llb_max_gate_speed", 0, "LLBGSpM", "Release Gate Speed follow RMS",
            {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, lit(1), kVisibleOff)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressor.lookaheadGateOff)),
    withLow(decibels(5008, "PARAM_Llb_gate_threshold_hard", "LLBGStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB"}, kGateRange, 32768,
                     RECORD(stereoCompressor.gateThresholdSetting))
                .atLevel(2),
            "off", 0.3),
    withLow(decibels(5009, "PARAM_Llb_gate", "LLBGat", "Gate level", {"Gate slowdown|%+.1f dB"},
                     kGateRange, 32768, RECORD(stereoCompressorCommon.gateTop))
                .atLevel(2),
            "off", 0.3),
    number(5007, "PARAM_Llb_gate_speed", "LLBGSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           RECORD(stereoCompressor.gateSmoothingExponent))
        .atLevel(3),
    header(11168, "ID_OPEN_LLB_FEEDBACK", "Detection").atLevel(1),
    header(12268, "ID_OPEN_LLB_OTHER", "Other settings"),
    header(12266, "ID_OPEN_LLB_SIDECHAIN2", "Side chain settings"),
    boolean(5010, "PARAM_Llb_itu1770_bass", 0, "LLBB177B", "ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
            RECORD(stereoCompressorCommon.weightingFlagC))
        .atLevel(2),
    boolean(5011, "PARAM_Llb_itu1770_head", 0, "LLBB177H", "ITU-BS.1770 Head",
            {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
            RECORD(stereoCompressorCommon.weightingFlagB))
        .atLevel(2),
    number(5012, "PARAM_Llb_lookahead", "LLBhead", "Lookahead (ms)", {"Lookahead|%.1f ms"},
           {1, 0, 20, 100, 1, 1}, RECORD(stereoCompressor.holdMs))
        .atLevel(2),
    integer(7107, "PARAM_Llb_rms_size", "LLBRMSsi", "RMS size (ms)", {"RMS size|%d ms"}, 0, 40, 500,
            RECORD(stereoCompressor.lookaheadSetting))
        .atLevel(3),
    header(11169, "ID_OPEN_LLB_RATIO", "Behavior").atLevel(1),
    header(12267, "ID_OPEN_LLB_RATIO4", "Ratio"),
    decibels(5255, "PARAM_Llb_max_release_speedup", "LLBMRS", "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, RECORD(stereoCompressor.releaseCurveSetting))
        .atLevel(3),
    ratio(5013, "PARAM_Llb_ratio", "LLBRat", "Ratio", RECORD(stereoCompressorCommon.ratio))
        .atLevel(1),
    number(5014, "PARAM_Llb_covfefe", "LLBovfef", "RMS^2 release compensation",
           {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"}, {2, 0, 3, 10, 1, 1},
           RECORD(stereoCompressor.peakFactorSetting))
        .atLevel(3),
    number(5015, "PARAM_Llb_rms_allow_fast_s_db_band0", "LLBAS", "RMS^2 attack slowdown above",
           {"Sudden attack slowdown threshold|%.1f dB"}, {1, 0, 48, 96, 1, 1},
           RECORD(stereoCompressor.extraFloorDb))
        .atLevel(3),
    withLow(number(5016, "PARAM_Llb_window", "LLBWin", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, RECORD(stereoCompressorCommon.gainRangeDb))
                .atLevel(1),
            "off", 0),
    withHigh(number(5017, "PARAM_Llb_channel_linking", "LLBhLi", "Channel linking",
                    {"Channel linking|%.1f dB", "Linking|%.1f dB"}, {1, 0, 32, 100, 1, 1},
                    RECORD(stereoCompressor.linkToleranceDb))
                 .atLevel(3),
             "none", 32),
    number(5018, "PARAM_Llb_lowpass_filter_start", "LLBPFS", "Lowpass Filter frequency",
           {"Lowpass below|%.0f"}, {-1, 10, 24000, 65536, 2, 1},
           RECORD(stereoCompressor.smoothingHz))
        .atLevel(2),
};

// ---- Low level boost side chain -----------------------------------------------------------
// The drawn curve is the controls' detector weighting curve; the parametric
// settings are the band settings that curve carries (bands 1 to 6, then the
// low shelf at 11 and the high shelf at 12).

#define SIDE_CHAIN(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) {                                            \
            return static_cast<double>(s.stereoCompressorCommon.weightingCurve.bandSettings->expr); \
        }                                                                                          \
    }

// The curve element comes first, then the two switches that decide who draws it. While the
// parametric settings draw the curve, afterRow makes it read-only, and it can do so because the
// curve is already defined when the mode row is reached.
constexpr DefinitionRow kLlbSideChainHead[] = {
    page(11170, "ID_SUBLEVEL_LLB_SIDECHAIN", 2, "Side chain").atLevel(2),
    {.id = 5020,
     .identifier = "PARAM_Llb_peq",
     .kind = ElementKind::Peq,
     .shortCode = "LLBPEQ",
     .key = "PEQ",
     .names = {"PEQ|"},
     .flags = kBypassDisplay,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         // Returns a reference into the settings passed in, not a copy. The reference is valid as
         // long as those settings live, and the curve must not be replaced while it is held.
         return s.stereoCompressorCommon.weightingCurve;
     }}},
    header(11175, "ID_OPEN_LLB_SIDECHAIN", "Side chain", 4).atLevel(0),
    boolean(5019, "PARAM_Llb_peq_on", 1, "LLBPeqOn", "Peq On",
            {"Configurable sidechain|%s", "PEQ|%s"}, RECORD(stereoCompressorCommon.weightingFlagD))
        .atLevel(0),
    enumeration(5058, "PARAM_Llb_PEQ_on", "ELLOn", "Use parametric equalizer",
                {"Parametric EQ|%s", "PEQ|%s"}, kEqCurveSourceOptions, 10, SIDE_CHAIN(curveEnabled))
        .atLevel(2)
        .boundTo(
            LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->curveEnabled)),
    header(11174, "ID_Llb_PEQ", "Parametric settings", 3).atLevel(2),
    boolean(6715, "PARAM_Llb_PEQ_legacy", 0, "ELLLega", "Legacy parametric equalizer",
            {"Legacy PEQ (broken)|%s"}, SIDE_CHAIN(altShapes), kDeprecated)
        .atLevel(2)
        .boundTo(
            LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->altShapes)),
};

/// Band b of the side chain's band settings' `array` (none while the curve
/// has no band settings).
#define SIDE_CHAIN_BAND(array)                                                                     \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int b) -> std::optional<double> {           \
            const EqBandSettings* bands = s.stereoCompressorCommon.weightingCurve.bandSettings;    \
            if (bands == nullptr || !bindings::within(bands->array, b))                            \
                return std::nullopt;                                                               \
            return bindings::load(bands->array[b]);                                                \
        },                                                                                         \
            [](Common&, ProcessingSettings& s, int b, double v) {                                  \
                EqBandSettings* bands = s.stereoCompressorCommon.weightingCurve.bandSettings;      \
                if (bands == nullptr || !bindings::within(bands->array, b))                        \
                    return false;                                                                  \
                bindings::store(bands->array[b], v);                                               \
                return true;                                                                       \
            }                                                                                      \
    }

/// The side chain's six bell bands (the band settings hold ten).
constexpr int kSideChainBands = 6;

// Only the first six bands get elements: gains have the ids 5022 to 5027, frequencies 5032 to 5037
// and widths 5042 to 5047. They are defined band by band, so gain 1, frequency 1 and Q 1 come
// before gain 2. With BandShown::None the auto EQ's band count has no influence on them.
const Member kLlbSideChainBands[] = {
    {.row = number(5022, "PARAM_Llb_PEQ_Gain_%d", "SLPGain%d", "Parametric equalizer gain %d",
                   {"Gain|%.1f dB"}, {1, -6, 6, 100, 1, 1}, {})
                .atLevel(2),
     .record = SIDE_CHAIN_BAND(bandGains),
     .shown = BandShown::None,
     .last = kSideChainBands - 1},
    {.row =
         number(5032, "PARAM_Llb_PEQ_Frequency_%d", "SLPFrq%d", "Parametric equalizer frequency %d",
                {"Frequency|%.0f Hz"}, {-1, 10, 24000, 100000, 2, 1}, {})
             .atLevel(2),
     .record = SIDE_CHAIN_BAND(bandFrequencies),
     .shown = BandShown::None,
     .last = kSideChainBands - 1},
    {.row = number(5042, "PARAM_Llb_PEQ_Q_%d", "SLPQ%d", "Parametric equalizer Q %d", {"Q|%.2f"},
                   {2, 0.361, 8, 100, 2, 1}, {})
                .atLevel(2),
     .record = SIDE_CHAIN_BAND(bandWidths),
     .shown = BandShown::None,
     .last = kSideChainBands - 1},
};

// The shelves sit behind the ten bell entries, at index 10 for the low and 11 for the high one.
// Their ids alternate by property, with gain at 5052 and 5053, frequency at 5054 and 5055 and Q at
// 5056 and 5057, while the table lists the low shelf first. Each row names its field twice, once
// for the default and once for the binding, and both must agree.
constexpr DefinitionRow kLlbSideChainShelves[] = {
    number(5052, "PARAM_Llb_PEQ_Gain_LF", "SLLGain", "Parametric equalizer LF gain",
           {"LF Gain|%.2f dB"}, {2, -6, 6, 100, 1, 1}, SIDE_CHAIN(bandGains[10]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandGains[10])),
    number(5054, "PARAM_Llb_PEQ_Frequency_LF", "SLLFrq", "Parametric equalizer LF frequency",
           {"LF Frequency|%.0f Hz"}, {-1, 10, 24000, 100000, 2, 1}, SIDE_CHAIN(bandFrequencies[10]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandFrequencies[10])),
    number(5056, "PARAM_Llb_PEQ_Q_LF", "SLLQ", "Parametric equalizer LF Q", {"LF Q|%.2f"},
           {2, 0.361, 8, 100, 2, 1}, SIDE_CHAIN(bandWidths[10]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandWidths[10])),
    number(5053, "PARAM_Llb_PEQ_Gain_HF", "SLHGain", "Parametric equalizer HF gain",
           {"HF Gain|%.2f dB"}, {2, -6, 6, 100, 1, 1}, SIDE_CHAIN(bandGains[11]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandGains[11])),
    number(5055, "PARAM_Llb_PEQ_Frequency_HF", "SLHFrq", "Parametric equalizer HF frequency",
           {"HF Frequency|%.0f Hz"}, {-1, 10, 24000, 100000, 2, 1}, SIDE_CHAIN(bandFrequencies[11]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandFrequencies[11])),
    number(5057, "PARAM_Llb_PEQ_Q_HF", "SLHQ", "Parametric equalizer HF Q", {"HF Q|%.2f"},
           {2, 0.361, 8, 100, 2, 1}, SIDE_CHAIN(bandWidths[11]))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(stereoCompressorCommon.weightingCurve.bandSettings->bandWidths[11])),
};

#undef SIDE_CHAIN
#undef SIDE_CHAIN_BAND

// ---- AGC main page ----------------------------------------------------------------------
// The current AGC is the chain's low multiband (lowMultiband), its main band
// the band slot 1 records; the legacy AGC is the multiband AGC's record
// (agc). Settings without a field in either record yet keep their value in
// the parameter only. Which controls each AGC type shows is decided in one
// place for the builder and every pass (phase_pages::agcRuleOf).

/// The row's home in the current AGC's main band (slot 1): its
/// second-generation record's or its controls' `field`, the default the
/// record's.
#define SLOT_RECORD(field) LUMIVOX_BAND_RECORD_FIELD(lowMultiband.compressor2Bands, field).at(1)
// For fields of the second-generation record of slot 1. The index is fixed here, so a row for
// another slot needs SLOT_OF from the band behaviour section instead.
#define SLOT(field)                                                                                \
    DefaultRef { .record = SLOT_RECORD(field) }
// For fields of slot 1's controls, such as the gate slowdown level. Controls and second-generation
// record are separate per-band arrays, so a field has to be looked up through the macro of the
// array that holds it.
#define SLOT_CONTROLS(field)                                                                       \
    DefaultRef { .record = LUMIVOX_BAND_RECORD_FIELD(lowMultiband.commonBands, field).at(1) }
// The main page's settings that reach other records too: each row is bound
// to its home, whose fresh value is its default, and the store copies the
// value on.
/// The AGC's switch. The low multiband is the current AGC: it runs with type
/// 2 only, so one AGC runs whatever the file chose (the type comes first).
constexpr RecordBinding kAgcSwitch = LUMIVOX_STAGED_FIELD_THEN(
    agcSelection.enabled, s.lowMultiband.enabled = v != 0.0 && s.agcSelection.type == 2);
/// The main band's drive, which is also the gain the chain applies in front
/// of the legacy AGC.
constexpr RecordBinding kAgcDrive =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.commonBands, levelScale,
                                   bindings::store(s.agcLevels.inputGain, v))
        .at(1);
/// The main band's target level. The AGC bands' start gain follows it and
/// the startup input level (Common::agcBandStartGain); it is also the legacy
/// AGC's level reference, in the same sample units: its engines bring a
/// steady tone to 0.3838 of it, the level the page shows (-12 dB at the
/// factory 21344).
constexpr RecordBinding kAgcTarget =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.commonBands, threshold,
                                   bindings::store(instance.agcLevel, v);
                                   bindings::store(s.agcLevels.targetLevel, v))
        .at(1);
/// The main band's ratio, which is also the legacy AGC's loop smoothing
/// length.
constexpr RecordBinding kAgcRatio =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.commonBands, ratio,
                                   bindings::store(s.agcLevels.smoothingLength, v))
        .at(1);
/// Matrix mode: every band compresses mid and side (the block reads the bass
/// band's switch); the main band's is read back.
constexpr RecordBinding kAgcMatrix =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.compressor2Bands, midSide,
                                   for (Compressor2Settings* c : s.lowMultiband.compressor2Bands)
                                       if (c != nullptr) c->midSide = v != 0.0)
        .at(1);
/// The main band's window: the legacy AGC's hold window, and the current
/// AGC's main band window too (its slot 1 controls' gain range, which its
/// band engines hold the gain within).
constexpr RecordBinding kAgcWindow = LUMIVOX_STAGED_FIELD_THEN(
    agcLevels.maxGainDb, if (CompressorCommonSettings* k = s.lowMultiband.commonBands[1])
                             bindings::store(k->gainRangeDb, v));

/// The main band's loudness weightings of its detector (presence, bass),
/// which the legacy AGC's detector measures through as well.
constexpr RecordBinding kAgcHeadWeighting =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.commonBands, weightingFlagB,
                                   bindings::store(s.agcLevels.headWeighting, v))
        .at(1);
// Flag C is the bass weighting and flag B the head weighting, the same assignment as in the
// boost's two ITU-BS.1770 rows. Each store writes the slot's controls and then the legacy AGC's
// levels, so switching the AGC type keeps the choice.
constexpr RecordBinding kAgcBassWeighting =
    LUMIVOX_BAND_RECORD_FIELD_THEN(lowMultiband.commonBands, weightingFlagC,
                                   bindings::store(s.agcLevels.bassWeighting, v))
        .at(1);

/// The elements the relative speed overrides' texts read.
constexpr eqmb::SpeedIds kAgc2Speeds{PARAM_AGC2_dynamicattackrelease_dynamic_speed_change,
                                     PARAM_AGC2_downspeed, PARAM_AGC2_upspeed};

// The order carries meaning. The AGC type comes first among the controls, because every rule reads
// it and the enable switch's store compares it with 2. The layout locks are defined before the
// band count that writes the first of them. The gate levels come before the gate speed rows, and
// the dynamic adjustment comes before the rows that appear while it is in use.
constexpr DefinitionRow kAgcPage[] = {
    page(10212, "ID_SUBLEVEL_AGC", 1, "AGC").passwordLocked().atLevel(1),
    // Mirrors for the layout (the parameter set's layout locks).
    integer(11176, "LOCK_AGC_BANDS", "", "", {"|%d"}, 0, 0, 0, lit(0), kNoFile),
    boolean(13205, "LOCK_AGC_BANDS_S", 0, "", "", {"|%s"}, lit(0), kNoFile),
    header(10134, "ID_OPEN_AGC", "AGC").atLevel(0),
    enumeration(4952, "PARAM_Agc_Type12", "AG12", "AGC Type", {"AGC type|%s", "Type|%s"},
                kAgcTypeOptions, 20, RECORD(agcSelection.type), kDeprecated)
        .atLevel(2),
    boolean(25, "PARAM_DualbandEnabled", 1, "AgEnab", "Enabled", {"AGC|%s"},
            DefaultRef{.record = kAgcSwitch})
        .atLevel(0),
    header(13420, "ID_OPEN_AGC2_LEVELS_ADVANCED", "Advanced level settings"),
    header(13421, "ID_OPEN_AGC2_DYNAMICS", "Dynamic attack/release"),
    header(13422, "ID_OPEN_AGC2_ATTACK", "More attack settings"),
    header(13423, "ID_OPEN_AGC2_RELEASE", "More release settings"),
    header(13424, "ID_OPEN_AGC2_DYNAMIC_SLOWER", "When moving slower"),
    header(13425, "ID_OPEN_AGC2_DYNAMIC_FASTER", "When moving faster"),
    enumeration(254, "PARAM_Dualband_UseTwoBands", "AgBands", "Number of AGC bands", {"Bands|%s"},
                kAgcBandCountOptions, 10, RECORD(agc.bandCount))
        .atLevel(0)
        .shownBy(AgcShown::Legacy),
    enumeration(6641, "PARAM_AGC2_UseTwoBands", "Ag2Band", "Number of AGC2 bands", {"Bands|%s"},
                kAgc2BandCountOptions, 10, PROCESSING(lowMultiband.bandCount))
        .atLevel(0)
        .shownBy(AgcShown::Current),
    // Starts off whatever the instance holds, and no file keeps it.
    boolean(26, "PARAM_DualbandDiff", 0, "AgDiff", "Difference", {"Difference|%s"}, lit(0),
            kNoFile),
    boolean(4050, "PARAM_DualbandHear", 0, "AgHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kAgcHear])),
    header(12058, "ID_WIDGET_METERS", ""),
    header(11140, "ID_OPEN_AGC2_SPEEDS3", "Levels").atLevel(0),
    header(14255, "ID_OPEN_AGC2_SPEEDS3_MORE", "More levels settings"),
    decibels(4120, "PARAM_DualbandDrive", "AgDrive", "Drive", {"Drive|%+.1f dB"},
             {1, 1, 32, 100, 1, 100}, 1, DefaultRef{.record = kAgcDrive})
        .atLevel(0),
    // Curve exponent 0; the unit scale puts the target at -12.0 dB.
    withFactor(decibels(27, "PARAM_DualbandVol1", "AgVol1", "Maximum volume - Band 1",
                        {"Target level|%+4.1f dB"}, {1, 5336, 170756, 327680, 0, 1}, 32768,
                        DefaultRef{.record = kAgcTarget})
                   .atLevel(0),
               0.3838),
    decibels(
        5319, "PARAM_AGC2_StartupLevel", "A2Start", "Startup level",
        {"Relative startup level|%+4.1f dB", "Rel start level|%+4.2f dB", "Start lvl|%+4.2f dB"},
        {1, 1, 8, 64, 1, 1}, 1, SLOT(startLevel))
        .atLevel(4)
        .shownBy(AgcShown::Current),
    header(13243, "ID_OPEN_AGC2_SPEECH", "Speech detection").atLevel(2).shownBy(AgcShown::Current),
    decibels(8073, "PARAM_DualbandVol_VoiceDetectionThresholdReduction", "AgVoTa",
             "Reduction on speech", {"Reduce AGC threshold for speech to|%+4.1f dB"},
             {1, 0.5, 1, 1, 1, 1}, 1, SLOT(detectorBase))
        .atLevel(2)
        .shownBy(AgcShown::Current),
    number(8086, "PARAM_DualBandVol_voice_effect_basslinking", "AgVoBass",
           "Link bass band on speech", {"Link AGC bass band to main for speech to|%.0f %%"},
           {0, 0, 1, 1, 1, 100}, RECORD(lowMultiband.lowLinkVoiceFactor))
        .atLevel(2)
        .shownBy(AgcShown::Current),
    withFlags(header(14487, "ID_OPEN_PAGE_AGC_STEREO", "AGC stereo effects"),
              kVisibleFollowsAvailability),
    header(11439, "ID_OPEN_AGC2MATRIX", "Matrix stereo processing")
        .atLevel(2)
        .shownBy(AgcShown::Current),
    boolean(6584, "PARAM_Agc2_matrix", 0, "Ag2Matri", "Matrix mode 2", {"Matrix mode|%s"},
            DefaultRef{.record = kAgcMatrix})
        .atLevel(2)
        .shownBy(AgcShown::Current),
    withFlags(header(13937, "ID_OPEN_AGC2_MATRIX_SETTINGS", "Matrix mode")
                  .shownBy(AgcShown::CurrentLayout),
              kVisibleFollowsAvailability),
    withFlags(decibels(6585, "PARAM_Agc2_matrix_reducestereo_channelmix", "Ag2MatSM",
                       "Matrix mode 2 L+R to L-R channel mix",
                       {"Mix mono into stereo channel side chain at|%+.1f dB (%.0f%%)"},
                       {2, 0.125, 1, 1, 1, 100}, 1, SLOT(sideDetectorMix))
                  .atLevel(2)
                  .shownBy(AgcShown::CurrentLayout),
              kVisibleFollowsAvailability),
    withFlags(decibels(6586, "PARAM_Agc2_matrix_lminr_boost", "Ag2MatBL", "Matrix mode 2 boost L-R",
                       {"Stereo boost when AGC is below threshold|%+.1f dB", "L-R boost|%+.1f dB"},
                       {1, 1, 4, 64, 1, 1}, 1, SLOT(sideScaleA))
                  .atLevel(2)
                  .shownBy(AgcShown::CurrentLayout),
              kVisibleFollowsAvailability),
    withFlags(decibels(7733, "PARAM_Agc2_matrix_threshold", "Ag2MatTh",
                       "Matrix mode 2 L-R threshold",
                       {"Relative stereo channel threshold|%+.1f dB"}, {1, 0.125, 2, 64, 1, 1}, 1,
                       SLOT(sideScaleB))
                  .atLevel(2)
                  .shownBy(AgcShown::CurrentLayout),
              kVisibleFollowsAvailability),
    header(10613, "ID_OPEN_AGCMATRIX", "Stereo processing").atLevel(3).shownBy(AgcShown::Legacy),
    boolean(2608, "PARAM_multibandAgc_matrix", 0, "AgMatrix", "Matrix mode", {"Matrix mode|%s"},
            RECORD(agc.midSideMode))
        .atLevel(3)
        .shownBy(AgcShown::Legacy),
    withFlags(number(2609, "PARAM_multibandAgc_matrix_reducestereo", "AgMatSte",
                     "Matrix mode stereo reduction", {"Reduce stereo|%.0f%%"},
                     {-1, 0, 1, 1, 1, 100}, kStereoReduction)
                  .atLevel(3)
                  .shownBy(AgcShown::LegacyLayout),
              kVisibleFollowsAvailability),
    [] {
        // Built in steps because decibels has no parameters for flags or width, and this row needs
        // both. The level and the rule are attached first; the lambda then completes the row.
        DefinitionRow row =
            decibels(2610, "PARAM_multibandAgc_matrix_reducestereo_channelmix", "AgMatStM",
                     "Matrix mode L+R to L-R channel mix",
                     {"Mix mono into stereo channel side chain at|%+.1f dB (%.0f%%)"},
                     {1, 0, 1, 1, 1, 100}, 1, RECORD(agc.sideWeight))
                .atLevel(3)
                .shownBy(AgcShown::LegacyLayout);
        // Joined with or, so that the flags set by the helper stay. The LegacyLayout rule sets the
        // shown flag only, which leaves the visible state to this flag.
        row.flags |= kVisibleFollowsAvailability;
        row.width = 60;
        return row;
    }(),
    boolean(2611, "PARAM_multibandAgc_matrix_reducestereo_channelmix_max", 0, "AgMatSMx",
            "Matrix mode channel hmax instead of channel mix",
            {"Max instead of Mix|%s", "Max not Mix|%s", "Max|%s"}, RECORD(agc.sideUsesMax),
            kVisibleFollowsAvailability, 40)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    header(11493, "ID_OPEN_AGC2_OUT2", "Pre-AGC & AGC").atLevel(0).shownBy(AgcShown::CurrentLayout),
    header(11141, "ID_OPEN_AGC2_ATTACK3", "Attack").atLevel(1).shownBy(AgcShown::CurrentLayout),
    header(12025, "ID_OPEN_AGC2_BANDCONTROLS3", "Band controls").shownBy(AgcShown::CurrentLayout),
    header(12019, "ID_OPEN_AGC2_ATTACKRELEASE", "Speeds").shownBy(AgcShown::CurrentLayout),
    header(12020, "ID_OPEN_AGC2_LEVELS3", "Level").shownBy(AgcShown::CurrentBands),
    header(12021, "ID_OPEN_AGC2_WINDOWS3", "Window").shownBy(AgcShown::Current),
    header(12022, "ID_OPEN_AGC2_LINKING3", "Channel linking").shownBy(AgcShown::Current),
    header(14290, "ID_OPEN_AGC2_WB_LINKING3", "Wideband linking").shownBy(AgcShown::Current),
    header(12115, "ID_OPEN_AGC2_GATE_SPEED", "More gate settings").shownBy(AgcShown::Current),
    header(14256, "ID_OPEN_AGC2_SJP_MORE", "Sudden jump protection settings")
        .shownBy(AgcShown::Current),
    withLow(number(7245, "PARAM_AGC2_peak_mode_attack_speedup", "A2PkAtt",
                   "Speedup start of attack", {"Start attack immediately|%.0f%%"},
                   {0, 0, 1, 1, 1, 100}, SLOT(overshootLimitSetting))
                .atLevel(3)
                .shownBy(AgcShown::Current),
            "off", 0),
    header(11142, "ID_OPEN_AGC2_SJP", "Sudden jump protection")
        .atLevel(1)
        .shownBy(AgcShown::Current),
    boolean(4876, "PARAM_AGC2_sudden_jump_protection_on", 0, "A2SJPOn", "Sudden Jump Protection",
            {"Sudden Jump Protection|%s"}, SLOT(extraBandOn))
        .atLevel(1)
        .shownBy(AgcShown::Current),
    number(4879, "PARAM_AGC2_sudden_jump_minimum_detection_threshold", "A2SJPMin",
           "Sudden Jump Protection Minimum detection threshold",
           {"Minimum detection threshold|%.1f"}, {1, 0, 24, 96, 1, 1}, SLOT(extraFloorDb))
        .atLevel(3)
        .shownBy(AgcShown::Current),
    number(4880, "PARAM_AGC2_sudden_jump_full_detection_threshold", "A2SJPFul",
           "Sudden Jump Protection Full detection threshold", {"Full detection threshold|%.1f"},
           {1, 0, 24, 96, 1, 1}, SLOT(extraCeilDb))
        .atLevel(3)
        .shownBy(AgcShown::Current),
    number(4881, "PARAM_AGC2_sudden_jump_level_boost", "A2SJPBoo",
           "Sudden Jump Protection Use Level Boost", {"Level boost|%.1f"}, {1, 0, 12, 96, 1, 1},
           SLOT(extraThresholdDb))
        .atLevel(3)
        .shownBy(AgcShown::Current),
    withFlags(header(10058, "ID_OPEN_AGC_OUT", "Current levels")
                  .atLevel(0)
                  .shownBy(AgcShown::LegacyLayout),
              kVisibleFollowsAvailability),
    // The multiband AGC's bass and upper band (left, right), each bar its
    // band's gain on a 36 dB span below unity: shown while the separate bass
    // or highs AGC is on.
    levels(10635, "ID_Agc_OutBar_Bass", 211, MeterScale{0, 0, 0, -1, -1}, 9,
           kBypassDisplay | kVisibleFollowsAvailability | kShownFollowsAvailability)
        .atLevel(0),
    levels(10641, "ID_Agc_OutBar_High", 213, MeterScale{0, 0, 0, -1, -1}, 9,
           kBypassDisplay | kVisibleFollowsAvailability | kShownFollowsAvailability)
        .atLevel(0),
    // The AGC bars: the pre stage, bands 1 to 4 and the wideband output.
    levels(10035, "ID_Agc_OutBarX_Pre", 34, MeterScale{1, -36, 0, 6, 1}, 9)
        .atLevel(0)
        .shownBy(AgcShown::MeterPre),
    levels(10036, "ID_Agc_OutBarX_1", 36, MeterScale{1, -36, 0, 6, 1}, 9)
        .atLevel(0)
        .shownBy(AgcShown::MeterBand1),
    levels(10037, "ID_Agc_OutBarX_2", 38, MeterScale{1, -36, 0, 6, 1}, 9)
        .atLevel(0)
        .shownBy(AgcShown::MeterBand2),
    levels(12353, "ID_Agc_OutBarX_3", 40, MeterScale{1, -36, 0, 6, 1}, 9)
        .shownBy(AgcShown::MeterBand3),
    levels(12354, "ID_Agc_OutBarX_4", 42, MeterScale{1, -36, 0, 6, 1}, 9)
        .shownBy(AgcShown::MeterBand4),
    levels(11754, "ID_Agc_OutBar_S", 44, MeterScale{1, -36, 0, 6, 1}, 33)
        .shownBy(AgcShown::MeterWideband),
    DefinitionRow{.id = 14449,
                  .identifier = "PARAM_AGC_Wideband_Display_Label",
                  .kind = ElementKind::DisplayText,
                  .names = {"%s|"},
                  .maxLength = 15,
                  .defaultRef = {.literalText = "Wideband level"}}
        .shownBy(AgcShown::WidebandLabel),
    header(11143, "ID_OPEN_AGC2_RELEASE3", "Release").atLevel(3).shownBy(AgcShown::CurrentLayout),
    header(12314, "ID_OPEN_AGC2_ATTACKSETTINGS3", "Immediate attack").shownBy(AgcShown::Current),
    header(12313, "ID_OPEN_AGC2_HOLD3", "Release Hold").shownBy(AgcShown::Current),
    // The slot's level-dependent release limit is the sudden drop
    // protection's switch (band behaviour page); this one has no field yet.
    boolean(7136, "PARAM_AGC2_releaseHold_On", 0, "A2RHoldO", "Release hold enabled",
            {"Tight mode|%s"}, lit(0))
        .boundTo(SLOT_RECORD(levelReleaseLimitOn))
        .atLevel(3)
        .shownBy(AgcShown::Current),
    withLow(number(7022, "PARAM_AGC2_release_hold", "A2RHoldV", "Release hold speed",
                   {"Release hold|%.0f ms"}, {0, 0, 2500, 1, 1, 1}, SLOT(transientSetting))
                .atLevel(3)
                .shownBy(AgcShown::Current),
            "off", 0),
    header(11144, "ID_OPEN_AGC2_GATE3", "Wideband release gate")
        .atLevel(2)
        .shownBy(AgcShown::Current),
    withLow(decibels(4885, "PARAM_AGC2_gate_threshold_hard", "Ag2GStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB"}, kGateRange, 32768, SLOT(gateThresholdSetting))
                .atLevel(2)
                .shownBy(AgcShown::Current),
            "off", 0.3),
    withLow(decibels(4886, "PARAM_AGC2_gate", "Ag2Gat", "Gate level", {"Gate slowdown|%+.1f dB"},
                     kGateRange, 32768, SLOT_CONTROLS(gateTop))
                .atLevel(2)
                .shownBy(AgcShown::Current),
            "off", 0.3),
    // With an RMS window the gate speed follows it: no gate smoothing.
    boolean(8018, "PARAM_AGC2_max_gate_speed", 0, "Ag2GSpM", "Release Gate Speed follow RMS",
            {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, SLOT(lookaheadGateOff))
        .atLevel(3)
        .shownBy(AgcShown::CurrentGate),
    number(4884, "PARAM_AGC2_gate_speed", "Ag2GSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 10, 100, 1, 1},
           SLOT(gateSmoothingExponent))
        .atLevel(3)
        .shownBy(AgcShown::CurrentGate),
    header(14253, "ID_OPEN_AGC2_GATE4", "More wideband gate settings").shownBy(AgcShown::Current),
    header(12015, "ID_OPEN_AGC2_DYNAMIC", "More dynamic attack/release settings")
        .atLevel(2)
        .shownBy(AgcShown::Current),
    withLow(number(6999, "PARAM_AGC2_dynamicattackrelease_dynamic_speed_change", "Ag2DwnDy",
                   "Maximum dynamic attack/release speed adjustment",
                   {"Max dynamic attack/release adjustment|factor %.2f",
                    "Max dynamic adjustment|%.2fx/"},
                   {2, 1, 8, 100, 1, 1}, SLOT(subBandSpread))
                .atLevel(2)
                .shownBy(AgcShown::Current),
            "off", 1),
    number(7000, "PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast", "Ag2ADF",
           "Dynamic attack/release speed prefer slow moving", {"Reduce fast movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, SLOT(subBandGainUpDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentDynamic),
    number(7001, "PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow", "Ag2ADS",
           "Dynamic attack/release speed dislike slow moving", {"Reduce slow movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, SLOT(subBandGainDownDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentDynamic),
    linkedSpeeds(number(7003, "PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast",
                        "Ag2ARF", "Override relative attack/release speedup",
                        {"Max speedup|x%.2f", "Max speedup|x%.2f (%.2fx: %.1f ms, %.1f ms)",
                         "Max speedup|x%.2f (%.2fx)"},
                        {1, 0, 2, 32, 1, 1}, SLOT(subBandSpreadUp))
                     .atLevel(3)
                     .shownBy(AgcShown::CurrentDynamic),
                 true, kAgc2Speeds),
    linkedSpeeds(number(7004, "PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow",
                        "Ag2ARS", "Override relative attack/release slowdown",
                        {"Max slowdown|/%.2f", "Max slowdown|/%.2f (%.2f/: %.1f ms, %.1f ms)",
                         "Max slowdown|/%.2f (%.2f/)"},
                        {1, 0, 2, 32, 1, 1}, SLOT(subBandSpreadDown))
                     .atLevel(3)
                     .shownBy(AgcShown::CurrentDynamic),
                 false, kAgc2Speeds),
    header(11145, "ID_OPEN_AGC2_FEEDBACK3", "Detection").atLevel(2),
    header(13426, "ID_OPEN_AGC2_DETECTION_AND_BEHAVIOR", "Detection"),
    header(13427, "ID_OPEN_AGC2_DETECTION4", "More detection settings"),
    boolean(276, "PARAM_Dualband_ITU1770", 0, "Ag1770Hd", "Use ITU-BS.1770 Head",
            {"ITU-BS.1770 Head correction|%s", "ITU1770 Head|%s"},
            DefaultRef{.record = kAgcHeadWeighting})
        .atLevel(2),
    boolean(337, "PARAM_Dualband_ITU1770Bass", 0, "Ag1770Bs", "Use ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass correction|%s", "ITU1770 Bass|%s"},
            DefaultRef{.record = kAgcBassWeighting})
        .atLevel(2),
    integer(6593, "PARAM_AGC2_rms_size", "A2RMSsiz", "RMS size (ms)", {"RMS size|%d ms"}, 0, 40,
            500, SLOT(lookaheadSetting))
        .atLevel(3)
        .shownBy(AgcShown::Current),
    header(11481, "ID_OPEN_AGC2_BEHAVIOR3", "Behavior").atLevel(1),
    header(14264, "ID_OPEN_AGC2_RATIO", "Ratio"),
    ratio(4005, "PARAM_Dualband_Ratio", "AgRat", "Ratio", DefaultRef{.record = kAgcRatio})
        .atLevel(1),
    boolean(4006, "PARAM_Dualband_RatioType", 0, "AgRatDb", "Ratio DB style",
            {"Ratio: dB style|%s"}, RECORD(agc.interpolateGain))
        .atLevel(1)
        .shownBy(AgcShown::Legacy),
    boolean(7752, "PARAM_AGC2_ratio_progressive", 0, "AgRatPr", "Ratio progressive",
            {"Progressive ratio|%s"}, SLOT(secondRatio))
        .atLevel(1)
        .shownBy(AgcShown::Current),
    decibels(5254, "PARAM_AGC2_max_release_speedup", "A2MRS", "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, SLOT(releaseCurveSetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentSymmetric),
    number(4887, "PARAM_AGC2_covfefe", "A2ovfef", "RMS^2 release compensation",
           {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"}, {2, 0, 3, 10, 1, 1},
           SLOT(peakFactorSetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentLegacy),
    number(4960, "PARAM_AGC2_rms_allow_fast_s_db", "A2AS", "RMS^2 attack compensation",
           {"Sudden attack slowdown threshold|%.1f dB"}, {1, 0, 48, 96, 1, 1}, SLOT(kneeDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentLegacy),
    header(11179, "ID_OPEN_AGC2_SPEEDUP", "Compatibility").atLevel(0),
    header(12125, "ID_OPEN_AGC2_SPEEDUP_EXTRA", "More compatibility settings")
        .shownBy(AgcShown::Current),
    boolean(5252, "PARAM_AGC2_no_symmetry", 0, "Ag2NSym", "Legacy mode", {"AGC legacy mode|%s"},
            lit(0), kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Current),
    boolean(5061, "PARAM_AGC2_allow_SPEEDUP", 0, "Ag2Fast", "Low CPU", {"Heavy CPU|%s"},
            SLOT(allowReducedRate), kInverted | kDeprecated)
        .atLevel(4)
        .shownBy(AgcShown::Current),
    boolean(6706, "PARAM_AGC2_symmetric_release_threshold_autopow2", 0, "A2MRSAut",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .atLevel(0)
        .shownBy(AgcShown::Current),
    boolean(7002, "PARAM_AGC2_agc_band_link_legacy_mode", 0, "A2LLM", "Bank linking legacy mode",
            {"Band linking legacy mode|%s"}, lit(0), kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Current),
    boolean(7111, "PARAM_AGC2_legacy_window_sjp", 0, "A2LWS",
            "Legacy Windowing in Sudden Jump Protection", {"Legacy SJP Window|%s"}, lit(0),
            kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Current),
    boolean(8462, "PARAM_AGC2_legacy_window_dynamicspeedmultiplication", 0, "A2LWDSM",
            "Legacy Windowing level calculations", {"Legacy window level calculations|%s"},
            SLOT(unityOutputLimit), kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Current),
};

#undef SLOT
#undef SLOT_CONTROLS

// ---- AGC2 band behaviour page --------------------------------------------------------------
// Per band slot of the current AGC: its relative threshold, speeds and
// limits, monitor, window, links and sudden drop protection. The bass band
// (slot 0) and the main band (slot 1) are written out; slots 2 and 3 are
// family loops, keyed with the band numbers 3 and 4 (no key carries 2).
// The slot's controls hold its times and window; its second-generation
// record its speed limits, window speeds, matrix threshold, linking and the
// sudden drop protection (the slot's level-dependent release limit); the
// block holds the relative thresholds (band gains), monitors and links.

/// Slot b's second-generation record's `field` (BAND_SLOT) or its
/// controls' (BAND_SLOT_CONTROLS), and the block's per-band array `array`
/// (LOW_BAND): a family's binding.
#define BAND_SLOT(field) LUMIVOX_BAND_RECORD_FIELD(lowMultiband.compressor2Bands, field)
#define BAND_SLOT_CONTROLS(field) LUMIVOX_BAND_RECORD_FIELD(lowMultiband.commonBands, field)
// Unlike the two macros above, this one addresses arrays held directly in the block, one entry per
// band, with no per-band record in between. The relative thresholds, monitors, level links,
// crossovers and slopes live there.
#define LOW_BAND(array) LUMIVOX_STAGED_ELEMENT(lowMultiband.array)
/// A written-out slot k row's home, its default the record's.
#define SLOT_OF(k, field)                                                                          \
    DefaultRef { .record = BAND_SLOT(field).at(k) }
// The slot is written into the row, so these macros suit the table rows of slots 0 and 1. Family
// members leave the index open, and defineFamily supplies it with at(b).
#define SLOT_CONTROLS_OF(k, field)                                                                 \
    DefaultRef { .record = BAND_SLOT_CONTROLS(field).at(k) }

// Factors against a reference of 1: 0.25 is about -12 dB and 2 about +6 dB, so a band can be set
// further below the common target than above it.
constexpr Range kRelativeThreshold{1, 0.25, 2, 8, 1, 1};
// Stored units, not milliseconds: attackTime shows a quarter of the value, so the top of 8000
// appears as 2000 ms.
constexpr Range kAttackTime{0x12000000, 0, 8000, 10000, 3, 1};
constexpr Range kReleaseTime{0x11ffffff, 0.001, 100000, 1000000, 8, 1}; // mode 0x12, -1 decimals
// The limits equal those of kSpeedLimit; only the format code differs, 2 here against 1 there.
// Both end at 50 so that "unlimited" from 49 on has room at the top.
constexpr Range kBassSpeedLimit{2, 0.0001, 50, 32768, 5, 1};
constexpr Range kSpeedLimit{1, 0.0001, 50, 32768, 5, 1};
// In decibels. The minimum of 0 is also the "off" end, so a closed window and a switched-off
// window are the same stored value.
constexpr Range kWindow{1, 0, 5, 20, 1, 1};
// In seconds, from a tenth of a second to 100 seconds, with a curve exponent of 3.
constexpr Range kHalfLife{1, 0.1, 100, 1000, 3, 1};
// A growth factor per second, shown in decibels against 1: 1 is 0 dB/sec, 2 about 6 dB/sec and 64
// about 36 dB/sec. Rise and fall share it, and the sign of the movement is not part of the value.
constexpr Range kWindowSpeed{1, 1, 64, 1024, 3, 1};
// Symmetric in decibels: 0.5 is about -6 dB and 2 about +6 dB, with 1 leaving the stereo channel's
// threshold where the band's is.
constexpr Range kMatrixThreshold{1, 0.5, 2, 64, 1, 1};
// Already in decibels, so the rows use a plain float and not the decibel type; 32 is the "none"
// end.
constexpr Range kLinking{1, 0, 32, 100, 1, 1};
// Lower limit relative to the wideband level: 1 is 0 dB and 0.25 about -12 dB. The loosest end,
// 0.25, doubles as "off" in linkAbove.
constexpr Range kLinkAbove{1, 0.25, 1, 256, 1, 100};
// Mirror image of the range above: 1 is 0 dB and 4 about +12 dB, and here the loosest end is the
// maximum, which linkBelow labels "off".
constexpr Range kLinkBelow{1, 1, 4, 256, 1, 100};
// From 1 down to 0.0625, which is 0 dB down to about -24 dB.
constexpr Range kDropThreshold{1, 0.0625, 1, 1, 1, 1};
// A multiplier on the maximum release speed; 1 means no speedup.
constexpr Range kDropSpeedup{1, 1, 8, 128, 1, 1};

/// A band's attack (shown as the time to drop, unit scale 0.25) and release
/// (unit scale 0.4) times, and their speed limits ("unlimited" from 49 on).
constexpr DefinitionRow attackTime(std::int32_t id, const char* identifier, const char* code,
                                   const char* key, DefaultRef d) {
    // A stored 400 is shown as 100 ms. The speed limit's factor is computed from the stored time,
    // not from the milliseconds on the page, so changing 0.25 alters this text but not the limit.
    return withFactor(number(id, identifier, code, key, {"Attack speed|%.1f$ ms"}, kAttackTime, d,
                             kReversedSlider),
                      0.25);
}
// Used by the written-out rows of slots 0 and 1 and by the family of slots 2 and 3. The boost has
// a release row of its own with narrower limits, so a change here does not reach it.
constexpr DefinitionRow releaseTime(std::int32_t id, const char* identifier, const char* code,
                                    const char* key, DefaultRef d) {
    // A stored 1000 is shown as 400 ms, and the range's top of 100000 as 40 seconds. The slider is
    // reversed, like that of the attack time.
    return withFactor(number(id, identifier, code, key, {"Release speed|%.1f$ ms"}, kReleaseTime,
                             d, kReversedSlider),
                      0.4);
}
// Takes the range as an argument because the bass slot uses a different format code from the other
// slots. Its display factor is not set here: adjust supplies it for slots 0 and 1 and the member's
// factorOf for slots 2 and 3.
constexpr DefinitionRow attackLimit(std::int32_t id, const char* identifier, const char* code,
                                    const char* key, Range r, DefaultRef d) {
    // The range goes on to 50, so the last stretch of the slider from 49 up carries the word
    // instead of a speed.
    return withHigh(number(id, identifier, code, key, {"Max attack speed|%.3f dB/s"}, r, d),
                    "unlimited", 49);
}
// Counterpart of attackLimit. Its factor is derived from the release time of the same slot, so it
// must be defined after that time.
constexpr DefinitionRow releaseLimit(std::int32_t id, const char* identifier, const char* code,
                                     const char* key, Range r, DefaultRef d) {
    return withHigh(number(id, identifier, code, key,
                           {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"}, r, d),
                    "unlimited", 49);
}
// With a shared key, the elements are told apart by their id and short code: the table rows use
// AG2Mon1 and AG2Mon2, and the family prints AG2Mon3 and AG2Mon4 for slots 2 and 3.
constexpr DefinitionRow monitor(std::int32_t id, const char* identifier, const char* code,
                                DefaultRef d) {
    // The four monitors share one key; listening to a band never reaches a file.
    return boolean(id, identifier, 1, code, "Monitor", {"Monitor|%s", "Mon|%s", "M|%s"}, d,
                   kNoFile);
}
// The name is passed in complete with its number format, because the bass row and the other rows
// carry different captions. It fills the first of the four name places and leaves the other three
// null.
constexpr DefinitionRow relativeThreshold(std::int32_t id, const char* identifier,
                                          const char* code, const char* key, const char* name,
                                          DefaultRef d) {
    // Measured against 1, so the stored value is a factor on the common target: 0.5 puts a band
    // about 6 dB below it.
    return decibels(id, identifier, code, key, {name}, kRelativeThreshold, 1, d);
}

// Shares its range and its "off" end among all slots. For the main band the default passed in is
// kAgcWindow, whose store also reaches the legacy AGC's levels.
constexpr DefinitionRow window(std::int32_t id, const char* identifier, const char* code,
                               const char* key, DefaultRef d) {
    return withLow(number(id, identifier, code, key, {"Window|%.1f dB"}, kWindow, d), "off", 0);
}
constexpr DefinitionRow halfLife(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, DefaultRef d) {
    // The value is already in seconds and needs no display factor, unlike the attack and release
    // times.
    return number(id, identifier, code, key, {"Window half-life time|(%.1f sec)"}, kHalfLife, d);
}
constexpr DefinitionRow windowRise(std::int32_t id, const char* identifier, const char* code,
                                   const char* key, DefaultRef d) {
    // The speed is stored as a factor and shown in decibels per second, so the stored 2 reads
    // about 6.0 dB/sec. The callers bind it to decayASetting.
    return decibels(id, identifier, code, key,
                    {"Limit window release speed|%.1f dB/sec", "Limit window release|%.1f dB/sec"},
                    kWindowSpeed, 1, d);
}
constexpr DefinitionRow windowFall(std::int32_t id, const char* identifier, const char* code,
                                   const char* key, DefaultRef d) {
    // Same range and reference as the rise, but bound by its callers to decayBSetting. Exchanging
    // the two fields would swap release and attack without any error.
    return decibels(id, identifier, code, key,
                    {"Limit window attack speed|%.1f dB/sec", "Limit window attack|%.1f dB/sec"},
                    kWindowSpeed, 1, d);
}
constexpr DefinitionRow matrixThreshold(std::int32_t id, const char* identifier, const char* code,
                                        const char* key, DefaultRef d) {
    // Three versions of the name are given, from long to short; the value itself is a factor
    // against 1.
    return decibels(id, identifier, code, key,
                    {"Matrix relative threshold|%+.1f dB", "Matrix rel thresh|%+.1f dB",
                     "Matrix rel|%+.1f dB"},
                    kMatrixThreshold, 1, d);
}
constexpr DefinitionRow linking(std::int32_t id, const char* identifier, const char* code,
                                const char* key, std::array<const char*, 4> names, DefaultRef d) {
    // The names are a parameter so that the bass row can offer "Bass linking" as its short form.
    // At 32 dB, the end of the range, the row reads "none".
    return withHigh(number(id, identifier, code, key, names, kLinking, d), "none", 32);
}
constexpr DefinitionRow linkAbove(std::int32_t id, const char* identifier, const char* code,
                                  const char* key, DefaultRef d) {
    // Sets how far a band may fall below the wideband level. At 0.25, the lowest setting, the row
    // reads "off"; at 1 the limit lies at the wideband level itself. The longer names print the
    // value twice, in decibels and as a percentage.
    return withLow(decibels(id, identifier, code, key,
                            {"Keep above wideband level|%+.1f dB (%.0f%%)",
                             "Keep above WB|%+.1f dB (%.0f%%)", "Above WB|%+.1f dB"},
                            kLinkAbove, 1, d),
                   "off", 0.25);
}
constexpr DefinitionRow linkBelow(std::int32_t id, const char* identifier, const char* code,
                                  const char* key, DefaultRef d) {
    // The upper limit, with its "off" end at the top of the range: 4, about +12 dB. Note the
    // opposite ends in the pair: "off" is the minimum in linkAbove and the maximum here.
    return withHigh(decibels(id, identifier, code, key,
                             {"Keep below wideband level|%+.1f dB (%.0f%%)",
                              "Keep below WB|%+.1f dB (%.0f%%)", "Below WB|%+.1f dB"},
                             kLinkBelow, 1, d),
                    "off", 4);
}
constexpr DefinitionRow dropProtection(std::int32_t id, const char* identifier, const char* code,
                                       const char* key, DefaultRef d) {
    // Style 0, an ordinary switch. Its rows bind to the slot's levelReleaseLimitOn, and the
    // threshold and speedup that belong to it are separate rows which stay on the page whether it
    // is on or off.
    return boolean(id, identifier, 0, code, key, {"Sudden Drop Protection|%s"}, d);
}
constexpr DefinitionRow dropThreshold(std::int32_t id, const char* identifier, const char* code,
                                      const char* key, DefaultRef d) {
    // A factor up to 1, so the threshold lies at or below 0 dB: 0.25 shows as about -12 dB.
    return decibels(id, identifier, code, key, {"Threshold|%+.1f dB"}, kDropThreshold, 1, d);
}
constexpr DefinitionRow dropSpeedup(std::int32_t id, const char* identifier, const char* code,
                                    const char* key, DefaultRef d) {
    // Shown as a plain multiplier: a stored 3 reads "x 3.0". It has no "off" end, since the
    // protection has its own switch.
    return number(id, identifier, code, key, {"Speedup (of Max Speed)|x %.1f", "Speedup|x %.1f"},
                  kDropSpeedup, d);
}

// In each slot the time stands before its speed limit, because adjust reads the time when it
// defines the limit. The bass rows use CurrentBass, visible with more than one band, and so does
// the main band's relative threshold; the other main band rows use CurrentMain, visible from one
// band on.
constexpr DefinitionRow kBandBehaviourHead[] = {
    page(12351, "ID_SUBLEVEL_AGC2_BANDS_BEHAVIOR", 2, "Band behavior")
        .atLevel(1)
        .shownBy(AgcShown::Current),
    header(12352, "ID_OPEN_AGC2_BAND_BEHAVIOR", "Band control", 6)
        .atLevel(0)
        .shownBy(AgcShown::Current),
    relativeThreshold(6654, "PARAM_AGC2BASS_DualbandVol0", "AgBRTar0",
                      "Relative threshold - Band 0", "Relative theshold|%+4.1f dB",
                      RECORD(lowMultiband.bandGains[0]))
        .atLevel(0)
        .shownBy(AgcShown::CurrentBass),
    attackTime(6657, "PARAM_AGC2BASS_downspeed", "Ag2BDwn", "Bass Attack (time to drop 86%% in ms)",
               SLOT_CONTROLS_OF(0, attackTimeScale))
        .atLevel(1)
        .shownBy(AgcShown::CurrentBass),
    // Short code ours.
    attackLimit(6658, "PARAM_AGC2BASS_attackSpeedThreshold", "A2BAThr", "Bass Max Attack Speed",
                kBassSpeedLimit, SLOT_OF(0, attackLimitDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    releaseTime(6659, "PARAM_AGC2BASS_upspeed", "Ag2BUps",
                "Bass Release (time to rise 10 dB in ms)", SLOT_CONTROLS_OF(0, releaseTimeScale))
        .atLevel(1)
        .shownBy(AgcShown::CurrentBass),
    // Short code ours.
    releaseLimit(6660, "PARAM_AGC2BASS_releaseSpeedThreshold", "A2BRThr", "Bass Max Release Speed",
                 kBassSpeedLimit, SLOT_OF(0, releaseLimitDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    monitor(6651, "PARAM_AGC2_monitor_band0", "AG2Mon1", RECORD(lowMultiband.monitor[0]))
        .atLevel(0)
        .shownBy(AgcShown::CurrentBass),
    relativeThreshold(6655, "PARAM_AGC2BASS_DualbandVol1", "AgBRTar1",
                      "Relative threshold - Band 1", "Main relative|%+4.1f dB",
                      RECORD(lowMultiband.bandGains[1]))
        .atLevel(0)
        .shownBy(AgcShown::CurrentBass),
    attackTime(4874, "PARAM_AGC2_downspeed", "Ag2Dwn", "Attack (time to drop 86%% in ms)",
               SLOT_CONTROLS_OF(1, attackTimeScale))
        .atLevel(1)
        .shownBy(AgcShown::CurrentMain),
    attackLimit(4875, "PARAM_AGC2_attackSpeedThreshold", "A2AThres", "Max Attack Speed",
                kSpeedLimit, SLOT_OF(1, attackLimitDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    releaseTime(4882, "PARAM_AGC2_upspeed", "Ag2Ups", "Release (time to rise 10 dB in ms)",
                SLOT_CONTROLS_OF(1, releaseTimeScale))
        .atLevel(1)
        .shownBy(AgcShown::CurrentMain),
    // Short code ours.
    releaseLimit(4883, "PARAM_AGC2_releaseSpeedThreshold", "A2RThres", "Max Release Speed",
                 kSpeedLimit, SLOT_OF(1, releaseLimitDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    monitor(6652, "PARAM_AGC2_monitor_band1", "AG2Mon2", RECORD(lowMultiband.monitor[1]))
        .atLevel(0)
        .shownBy(AgcShown::CurrentMain),
};

// Slots 2 and 3 (the ids run on from base + 2; slot 3's monitor has its own).
const Member kSlotSpeeds[] = {
    {.row = relativeThreshold(7425, "PARAM_AGC2_DualbandVol%d", "AgBRTar%d",
                              "Relative threshold - Band %d", "Main relative|%+4.1f dB", {})
                .atLevel(0),
     .record = LOW_BAND(bandGains),
     .first = 2,
     .last = 3},
    {.row =
         attackTime(7429, "PARAM_AGC2_downspeed%d", "Ag2Dwn%d", "Attack - Band %d", {}).atLevel(1),
     .record = BAND_SLOT_CONTROLS(attackTimeScale),
     .first = 2,
     .last = 3},
    {.row = attackLimit(7433, "PARAM_AGC2_attackSpeedThreshold%d", "A2AThr%d",
                        "Max Attack Speed - Band %d", kSpeedLimit, {})
                .atLevel(3),
     .record = BAND_SLOT(attackLimitDb),
     .first = 2,
     .last = 3,
     .factorOf = phase_pages::attackLimitFactor,
     .factorFrom = 7429},
    {.row =
         releaseTime(7437, "PARAM_AGC2_upspeed%d", "Ag2Ups%d", "Release - Band %d", {}).atLevel(1),
     .record = BAND_SLOT_CONTROLS(releaseTimeScale),
     .first = 2,
     .last = 3},
    {.row = releaseLimit(7441, "PARAM_AGC2_releaseSpeedThreshold%d", "A2RThr%d",
                         "Max Release Speed - Band %d", kSpeedLimit, {})
                .atLevel(3),
     .record = BAND_SLOT(releaseLimitDb),
     .first = 2,
     .last = 3,
     .factorOf = phase_pages::releaseLimitFactor,
     .factorFrom = 7437},
    {.row = monitor(6651, "PARAM_AGC2_monitor_band%d", "AG2Mon%d", {}).atLevel(0),
     .record = LOW_BAND(monitor),
     .first = 2,
     .last = 3,
     .fourthId = 7424},
};

// Rows for slots 0 and 1, some of which share a run of ids with the family after it: the drop
// protection has 7734 and 7735 here and 7736 and 7737 there. The family's base is still band 0's
// id, so its first = 2 is what prevents these rows from being defined twice.
constexpr DefinitionRow kBandBehaviourWindows[] = {
    header(11494, "ID_OPEN_AGC2BASS_BEHAVIOR3", "Behavior", 6)
        .atLevel(0)
        .shownBy(AgcShown::Current),
    header(13938, "ID_OPEN_AGC2_MORE_WINDOW_SETTINGS", "More window settings")
        .shownBy(AgcShown::Current),
    header(13939, "ID_OPEN_AGC2_SUDDEN_DROP_PROTECTION", "Sudden drop protection")
        .shownBy(AgcShown::Current),
    header(14240, "ID_PARAM_AGC2_SDP_THRESHOLD", "Threshold").shownBy(AgcShown::Current),
    header(14241, "ID_PARAM_AGC2_SDP_SPEEDUP", "Speedup (vs max release speed)")
        .shownBy(AgcShown::Current),
    window(6665, "PARAM_AGC2BASS_Dualband_Window", "AG2BWin", "Bass band window",
           SLOT_CONTROLS_OF(0, gainRangeDb))
        .atLevel(1)
        .shownBy(AgcShown::CurrentBass),
    halfLife(6666, "PARAM_AGC2BASS_window_inside_halflife", "AG2BWIS",
             "Bass band window inside half-life", SLOT_OF(0, holdSeconds))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    windowRise(6667, "PARAM_AGC2BASS_window_inside_maxup", "AG2BWMxU",
               "Bass band window inside rise speed", SLOT_OF(0, decayASetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    windowFall(6668, "PARAM_AGC2BASS_window_inside_maxdown", "AG2BWMxD",
               "Bass band window inside fall speed", SLOT_OF(0, decayBSetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    matrixThreshold(8255, "PARAM_AGC2BASS_matrix_threshold_relative_band0", "AG2BMTh1",
                    "Bass band matrix L-R relative threshold", SLOT_OF(0, sideGain))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    linking(6669, "PARAM_AGC2BASS_channel_linking", "AG2BChLi", "Bass band channel linking",
            {"Channel linking|%.1f dB", "Bass linking|%.1f dB"}, SLOT_OF(0, linkToleranceDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    decibels(6670, "PARAM_AGC2BASS_link_1_0", "AG2BL1_0", "Bass band linking",
             {"Link bass to main|%.1f dB (%.0f%%)", "Link|%.1f dB (%.0f%%)"},
             {1, 1, 16, 256, 1, 100}, 1, RECORD(lowMultiband.lowLinkAmount))
        .atLevel(2)
        .shownBy(AgcShown::CurrentBass),
    linkAbove(6867, "PARAM_AGC2BASS_link_max_all_bass", "AG2BLMAB", "Singleband link bass above",
              RECORD(lowMultiband.ratioLimitLow[0]))
        .atLevel(2)
        .shownBy(AgcShown::CurrentBass),
    linkBelow(8011, "PARAM_AGC2BASS_link_min_all_bass", "AG2BLMIB", "Singleband link bass below",
              RECORD(lowMultiband.ratioLimitHigh[0]))
        .atLevel(2)
        .shownBy(AgcShown::CurrentBass),
    dropProtection(7734, "PARAM_AGC2_sudden_drop_protection_band0", "A2RSDPOn",
                   "Sudden Drop Protection - band 1", SLOT_OF(0, levelReleaseLimitOn))
        .atLevel(2)
        .shownBy(AgcShown::CurrentBass),
    dropThreshold(7740, "PARAM_AGC2_sdp_threshold_band0", "Ag2SDPTh",
                  "Sudden Drop Protection - Threshold - band 1", SLOT_OF(0, releaseLimitHigh))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    dropSpeedup(7746, "PARAM_AGC2_sdp_speedup_band0", "Ag2SDPSp",
                "Sudden Drop Protection - Speedup - band 1", SLOT_OF(0, releaseLimitDepth))
        .atLevel(3)
        .shownBy(AgcShown::CurrentBass),
    header(14493, "ID_OPEN_AGC2_WINDOW_INSIDE_HALFLIFE", "Window half-life time")
        .shownBy(AgcShown::CurrentMain),
    header(14236, "ID_OPEN_AGC2_WINDOW_INSIDE_MAXUP", "Limit window release speed")
        .shownBy(AgcShown::CurrentMain),
    header(14237, "ID_OPEN_AGC2_WINDOW_INSIDE_MAXDOWN", "Limit window attack speed")
        .shownBy(AgcShown::CurrentMain),
    // The main band's window is the one window setting of the first-generation
    // AGC's levels record too (its binding writes both).
    window(4116, "PARAM_Dualband_Window", "AgWin", "Window", DefaultRef{.record = kAgcWindow})
        .atLevel(1)
        .shownBy(AgcShown::CurrentMain),
    halfLife(6587, "PARAM_AGC2_window_inside_halflife", "A2WIS", "Window inside half-life",
             SLOT_OF(1, holdSeconds))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    windowRise(6588, "PARAM_AGC2_window_inside_maxup", "A2WMxUp", "Window inside rise speed",
               SLOT_OF(1, decayASetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    windowFall(6589, "PARAM_AGC2_window_inside_maxdown", "A2WMxDn", "Window inside fall speed",
               SLOT_OF(1, decayBSetting))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    matrixThreshold(8256, "PARAM_AGC2BASS_matrix_threshold_relative_band1", "AG2BMTh2",
                    "Main band matrix L-R relative threshold", SLOT_OF(1, sideGain))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    linking(4888, "PARAM_AGC2_channel_linking", "A2ChLi", "Channel linking",
            {"Channel linking|%.1f dB", "Linking|%.1f dB"}, SLOT_OF(1, linkToleranceDb))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    linkAbove(6868, "PARAM_AGC2BASS_link_max_all_high", "AG2BLMAH", "Singleband link above",
              RECORD(lowMultiband.ratioLimitLow[1]))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    linkBelow(8012, "PARAM_AGC2BASS_link_min_all_high", "AG2BLMIH", "Singleband link below",
              RECORD(lowMultiband.ratioLimitHigh[1]))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    dropProtection(7735, "PARAM_AGC2_sudden_drop_protection_band1", "A2RSDPO2",
                   "Sudden Drop Protection - band 2", SLOT_OF(1, levelReleaseLimitOn))
        .atLevel(2)
        .shownBy(AgcShown::CurrentMain),
    dropThreshold(7741, "PARAM_AGC2_sdp_threshold_band1", "Ag2SDPT2",
                  "Sudden Drop Protection - Threshold - band 2", SLOT_OF(1, releaseLimitHigh))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
    dropSpeedup(7747, "PARAM_AGC2_sdp_speedup_band1", "Ag2SDPS2",
                "Sudden Drop Protection - Speedup - band 2", SLOT_OF(1, releaseLimitDepth))
        .atLevel(3)
        .shownBy(AgcShown::CurrentMain),
};

// Slots 2 and 3: the window keys carry the band number one higher than the
// others ("Window - band 4" beside "Channel linking - band 3" for slot 2).
const Member kSlotWindows[] = {
    {.row =
         window(7445, "PARAM_Dualband_Window_band%d", "AgWin%d", "Window - band %d", {}).atLevel(1),
     .record = BAND_SLOT_CONTROLS(gainRangeDb),
     .first = 2,
     .last = 3,
     .keyOffset = 1},
    {.row = halfLife(7449, "PARAM_AGC2_window_inside_halflife_band%d", "A2WIS%d",
                     "Window inside half-life - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(holdSeconds),
     .first = 2,
     .last = 3,
     .keyOffset = 1},
    {.row = windowRise(7453, "PARAM_AGC2_window_inside_maxup_band%d", "A2WMxUp%d",
                       "Window inside rise speed - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(decayASetting),
     .first = 2,
     .last = 3,
     .keyOffset = 1},
    {.row = windowFall(7457, "PARAM_AGC2_window_inside_maxdown_band%d", "A2WMxDn%d",
                       "Window inside fall speed - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(decayBSetting),
     .first = 2,
     .last = 3,
     .keyOffset = 1},
    {.row = matrixThreshold(8255, "PARAM_AGC2BASS_matrix_threshold_relative_band%d", "AG2BMTh%d",
                            "Band matrix L-R relative threshold - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(sideGain),
     .first = 2,
     .last = 3,
     .keyOffset = 1},
    {.row = linking(7461, "PARAM_AGC2_channel_linking_band%d", "A2ChLi%d",
                    "Channel linking - band %d", {"Channel linking|%.1f dB", "Linking|%.1f dB"}, {})
                .atLevel(3),
     .record = BAND_SLOT(linkToleranceDb),
     .first = 2,
     .last = 3},
    {.row = linkAbove(7465, "PARAM_AGC2BASS_link_max_all_high_band%d", "AG2BLMA%d",
                      "Singleband link above - band %d", {})
                .atLevel(3),
     .record = LOW_BAND(ratioLimitLow),
     .first = 2,
     .last = 3},
    {.row = linkBelow(8011, "PARAM_AGC2BASS_link_min_all_high_band%d", "AG2BLMI%d",
                      "Singleband link below - band %d", {})
                .atLevel(3),
     .record = LOW_BAND(ratioLimitHigh),
     .first = 2,
     .last = 3},
    {.row = dropProtection(7734, "PARAM_AGC2_sudden_drop_protection_band%d", "A2RSDPO%d",
                           "Sudden Drop Protection - band %d", {})
                .atLevel(2),
     .record = BAND_SLOT(levelReleaseLimitOn),
     .first = 2,
     .last = 3},
    {.row = dropThreshold(7740, "PARAM_AGC2_sdp_threshold_band%d", "Ag2SDPT%d",
                          "Sudden Drop Protection - Threshold - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(releaseLimitHigh),
     .first = 2,
     .last = 3},
    {.row = dropSpeedup(7746, "PARAM_AGC2_sdp_speedup_band%d", "Ag2SDPS%d",
                        "Sudden Drop Protection - Speedup - band %d", {})
                .atLevel(3),
     .record = BAND_SLOT(releaseLimitDepth),
     .first = 2,
     .last = 3},
};

// ---- AGC2 bands page ----------------------------------------------------------------------
// The current AGC's crossovers, slopes and flat tops, from the block's band
// arrays (its flat band tops switch is the block's, as on the auto EQ).

constexpr DefinitionRow kAgc2BandsHead[] = {
    page(11486, "ID_SUBLEVEL_AGC2_BANDS", 2, "Bands").atLevel(1).shownBy(AgcShown::Current),
    header(11489, "ID_AGC2_MAIN_BANDS_DETAILS", "Bands", 5).atLevel(2).shownBy(AgcShown::Current),
    header(14163, "ID_AGC2_MAIN_BANDS_DETAILS1", "Band settings"),
    header(12023, "ID_AGC2_MAIN_BANDS_DETAILS2", "Band frequencies"),
    header(12024, "ID_AGC2_MAIN_BANDS_DETAILS3", "Main band settings"),
    boolean(6661, "PARAM_AGC2_wavessquared", 0, "AG2MFltT", "Flat band tops",
            {"Flat band tops|%s", "Flat tops|%s"}, RECORD(lowMultiband.flatResponse))
        .atLevel(2),
    header(14223, "PARAM_AGC2_slope_left", "Left slope"),
    header(14224, "PARAM_AGC2_slope_right", "Right slope"),
};

// Ends at band 3, so four bands have elements whatever count is chosen. The members with a
// fourthId jump there for band 3; the labels run straight on from 13504 to 13507. A label finds
// its frequency through the base id 6642, which familyElement maps to 7412 for band 3.
const Member kAgc2Bands[] = {
    {.row = number(6642, "PARAM_AGC2_Freq_band%d", "AG2Frq%02d", "Center frequency band %d",
                   {"Frequency|%.0f Hz", "Freq|%.0f Hz"}, {-1, 0, 24000, 44100, -3, 1}, {})
                .atLevel(0),
     .record = LOW_BAND(crossoverFrequencies),
     .last = 3,
     .fourthId = 7412},
    {.row = {.id = 13504,
             .identifier = "PARAM_AGC2_Label_band%d",
             .kind = ElementKind::DisplayText,
             .names = {"%s|"},
             .maxLength = 31},
     .last = 3,
     .textFrom = 6642},
    {.row = number(6645, "PARAM_AGC2_steepness_left_band%d", "AG2StL%02d", "Steepness left band %d",
                   {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"}, kSlopeRange, {})
                .atLevel(2),
     .record = LOW_BAND(steepnessLeft),
     .names = Names::LeftNeighbour,
     .first = 1,
     .last = 3,
     .fourthId = 7415},
    {.row =
         number(6648, "PARAM_AGC2_steepness_right_band%d", "AG2StR%02d", "Steepness right band %d",
                {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlopeRange, {})
             .atLevel(2),
     .record = LOW_BAND(steepnessRight),
     .shown = BandShown::NotLast,
     .names = Names::RightNeighbour,
     .last = 2},
    {.row = number(6662, "PARAM_AGC2_wavessquaredvalue_band%d", "AG2FlV%02d",
                   "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0, 0.5, 1, 1, 1, 100}, {})
                .atLevel(2),
     .record = LOW_BAND(flatSlopeFactor),
     .shown = BandShown::FlatTops,
     .last = 3,
     .fourthId = 7421},
};

// The graph's type is written out because a bare braced list has no member function to call, and
// shownBy has to be applied to it. Its rule looks at the band count alone and sets only the
// visible flag.
constexpr DefinitionRow kAgc2BandsTail[] = {
    header(11490, "ID_AGC2_MAIN_BANDS_GRAPH", "Graph", 4).atLevel(1),
    DefinitionRow{.id = 11491,
                  .identifier = "ID_AGC2_GRAPH",
                  .kind = ElementKind::MbBands,
                  .names = {"|"},
                  .level = 1,
                  .flags = kBypassDisplay,
                  .width = 400,
                  .height = 450}
        .shownBy(AgcShown::AgcGraph),
};

// ---- Legacy AGC general page and pre-AGC page ---------------------------------------------
// The legacy AGC's gate, jump protection, voice allowance, BS412 preparation
// and start-up settings, and the current AGC's voice tracking pre-AGC. The
// jump protection is the legacy AGC's fall knee, the voice allowance its
// detector's tonal-peak reduction and the minimum attack speed its engines'
// multiplicative rise; the other settings have no field in the records yet
// and keep their value in the parameter.

constexpr DefinitionRow kAgcGeneral[] = {
    page(10213, "ID_SUBLEVEL_AGC_BEHAVIOR", 2, "General").atLevel(1).shownBy(AgcShown::Legacy),
    header(10059, "ID_OPEN_AGCGATE", "Gate").atLevel(0).shownBy(AgcShown::Legacy),
    boolean(330, "PARAM_Agc_gating_no_preamp", 0, "AgGateBf",
            "Gating based on volume before Pre Amp",
            {"Gating based on volume before Pre Amp|%s", "Gating Before Pre Amp|%s"}, lit(1))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.useChainSpeedFactor)),
    decibels(274, "PARAM_Dualband_GatingLevel", "AgGate", "Gating level",
             {"Gate slowdown|%5.1f dB"}, {2, 0, 87100, 1000000, 2, 1}, 87100, lit(512))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.speedLevelRef)),
    header(10060, "ID_OPEN_AGCSPIKES", "Sudden jump protection")
        .atLevel(1)
        .shownBy(AgcShown::Legacy),
    // Short code ours.
    decibels(432, "PARAM_agc_rms_jump_threshold", "AgJmpTh", "Level jump protection threshold",
             {"Threshold|%.1f dB"}, {1, 0, 5, 10, 1, 1}, 1, RECORD(agc.fallKneeStart))
        .atLevel(1)
        .shownBy(AgcShown::Legacy),
    decibels(433, "PARAM_agc_rms_jump_steepness", "AgJmpSt",
             "Level jump protection threshold width", {"Slope|%.1f dB"}, {1, 0, 2.5, 10, 1, 1}, 1,
             RECORD(agc.fallKneeWidth))
        .atLevel(1)
        .shownBy(AgcShown::Legacy),
    header(10135, "ID_OPEN_AGCSETT", "Behavior").atLevel(0).shownBy(AgcShown::Legacy),
    decibels(444, "PARAM_agc_reduce_loud_freqs", "AgLoudVo", "Allow louder female voices",
             {"Allow louder female voices|%4.2f dB", "Loud voices|%4.2f dB"}, {2, 0, 0.3, 1, 1, 1},
             1, lit(0.15))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.emphasisDynamics)),
    header(10137, "ID_OPEN_AGCBS412", "BS412").atLevel(2).shownBy(AgcShown::Legacy),
    boolean(431, "PARAM_agc_bs412_prepare_on", 0, "AgBS412", "Prepare for BS412",
            {"Prepare for BS412 if BS412 limiter enabled|%s", "Prepare for BS412|%s"}, lit(1))
        .atLevel(2)
        .shownBy(AgcShown::LegacyBs412),
    header(10138, "ID_OPEN_AGCSTART", "Misc").atLevel(3).shownBy(AgcShown::Legacy),
    // Short code ours.
    number(350, "PARAM_agc_startup_input_level", "AgStLvl", "Startup input level",
           {"Startup input level|%+3.f%%", "Start lvl|%3.f%%"}, {0, 0, 1, 1, 1, 100}, lit(0))
        .atLevel(3)
        .shownBy(AgcShown::Legacy),
    number(338, "PARAM_Dualband_UpPush", "AgUpPush", "Minimum attack speed near top",
           {"Minimum attack speed when not compressing|x%3.1f", "Minimum attack|x%3.1f"},
           {1, 0, 10, 1, 1, 1}, lit(0))
        .atLevel(3)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.releaseAccel)),
};

// These rows have literal defaults and no binding, so what the user sets stays in the parameters.
// The relative threshold's 30 is a factor against 1 and appears as about +29.5 dB. All rows follow
// the Current rule and disappear with the legacy type.
constexpr DefinitionRow kPreAgc[] = {
    page(11244, "ID_SUBLEVEL_AGC_PRE", 2, "Pre-AGC").atLevel(1).shownBy(AgcShown::Current),
    header(11245, "ID_OPEN_AGC_PRE", "Voice tracking pre-AGC")
        .atLevel(0)
        .shownBy(AgcShown::Current),
    boolean(5218, "PARAM_DualbandEnabled_PRE", 1, "PAEnable", "Pre-AGC Enabled", {"Pre-AGC|%s"},
            lit(0))
        .atLevel(0)
        .shownBy(AgcShown::Current),
    boolean(5220, "PARAM_DualbandHear_PRE", 0, "PAHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .shownBy(AgcShown::Current),
    header(11246, "ID_OPEN_AGC2_SPEEDS3_PRE", "Levels").atLevel(0).shownBy(AgcShown::Current),
    decibels(5221, "PARAM_DualbandVol1_PRE", "PATarget", "Pre-AGC relative threshold",
             {"Relative threshold|%+4.1f dB"}, {1, 1, 36, 100, 2, 1}, 1, lit(30))
        .atLevel(0)
        .shownBy(AgcShown::Current),
    header(11247, "ID_OPEN_AGC2_ATTACK3_PRE", "Attack").atLevel(1).shownBy(AgcShown::Current),
    number(5222, "PARAM_AGC2_downspeed_PRE", "PAAttX", "Pre-AGC Attack speedup",
           {"Attack speedup|x%.2f$"}, {1, 1, 40, 1000, 1, 1}, lit(20), kReversedSlider)
        .atLevel(1)
        .shownBy(AgcShown::Current),
    header(11248, "ID_OPEN_AGC2_RELEASE3_PRE", "Release").atLevel(1).shownBy(AgcShown::Current),
    number(5223, "PARAM_AGC2_upspeed_PRE", "PARelX", "Pre-AGC Release speedup",
           {"Release speedup|x%.2f$"}, {1, 1, 20, 1000, 1, 1}, lit(4), kReversedSlider)
        .atLevel(1)
        .shownBy(AgcShown::Current),
};

#undef SLOT_OF
#undef SLOT_CONTROLS_OF
#undef BAND_SLOT
#undef BAND_SLOT_CONTROLS
#undef LOW_BAND


// ---- The stretch ------------------------------------------------------------------------
// The pieces in tree order: a table of rows (after selecting its section,
// when it names one) or a band family. The builder defines them and
// stretch() lists their ids, so the passes walk what the builder made.

struct Piece {
    // A piece is built in one way, tested in this order: its own builder, then a family, then
    // rows. If a piece had both rows and a family, stretch would list the rows although the
    // builder skips them, so the two must not be combined.
    std::span<const DefinitionRow> rows{};
    // Both spans only point at their tables, so the tables need static storage. An empty family
    // marks a piece made of rows.
    std::span<const Member> family{};
    // Null means that no section is selected for this piece, so it continues under whichever one
    // was selected before it. Moving such a piece can therefore move it into another section.
    const SectionTemplate* section = nullptr;
    /// The family's bands are the current AGC's (shown with type 2 only).
    bool currentAgc = false;
    /// A page with a builder of its own (given the AGC type); `rows` lists
    /// what it defines.
    void (*define)(DefinitionContext&, int agcType) = nullptr;
};

// The order is part of the logic. The auto EQ's head must precede its families, which need the
// band count and the flat-tops switch. The AGC page must precede the AGC families and the pages
// with their own builder, which receive the AGC type. Of the AGC's bands page, the head with its
// flat-tops switch comes before the band family.
const Piece kPieces[] = {
    {.rows = kPhaseHead},
    {.rows = kPhaseRotator, .section = &kSectionPhaseRotator},
    {.rows = kPhaseEqualizer, .section = &kSectionPhaseEqualizer},
    {.rows = kAutoEqHead, .section = &kSectionSpectrumCorrection},
    {.family = kOverview},
    {.rows = kLevelsHead},
    {.family = kLevels},
    {.rows = kSoundHead},
    {.family = kSound},
    {.rows = kSilenceHead},
    {.family = kSilence},
    {.rows = kBandsHead},
    {.family = kBandsPage},
    {.rows = kBandsTail},
    {.rows = kLlbPage, .section = &kSectionLowLevelBoost},
    {.rows = kLlbSideChainHead},
    {.family = kLlbSideChainBands},
    {.rows = kLlbSideChainShelves},
    {.rows = kAgcPage, .section = &kSectionAgc},
    {.rows = kBandBehaviourHead},
    {.family = kSlotSpeeds, .currentAgc = true},
    {.rows = kBandBehaviourWindows},
    {.family = kSlotWindows, .currentAgc = true},
    {.rows = kAgc2BandsHead},
    {.family = kAgc2Bands, .currentAgc = true},
    {.rows = kAgc2BandsTail},
    {.rows = kAgcGeneral},
    {.rows = kPreAgc},
    {.rows = legacy_agc::bandsPage()},
    {.rows = legacy_agc::linksPage()},
    {.rows = legacy_agc::sideChainPage()},
    {.rows = legacy_agc::powerBassPage()},
    {.rows = legacy_agc::bassAgcPage(), .section = &kSectionAgcBass},
    {.rows = post_agc::rows(), .define = post_agc::define},
    {.rows = stereo_pages::rows(), .define = stereo_pages::define},
    {.rows = stereo_delay::rows(), .define = stereo_delay::define},
    {.rows = stereo_reverb::rows(), .define = stereo_reverb::define},
    {.rows = stereo_delay::fakeRows(), .define = stereo_delay::defineFake},
};

/// What the builder notes while it walks the stretch.
struct BuildState {
    bool rotatorOn = false;
    // Starts at the full number of bands and is replaced when the auto EQ's band count is defined.
    // The boost's side chain family receives it as well but ignores it, since its members use
    // BandShown::None.
    int bands = kBands;
    bool flatTops = false;
    bool boostLegacy = false; ///< the low level boost's legacy mode
    // Filled step by step as the AGC page is defined: type, band counts, then gate and dynamic
    // use. Tables before that page carry no AGC rule, so the starting values decide nothing there.
    phase_pages::AgcValues agc;
    bool agcFlatTops = false; ///< the current AGC's flat band tops (on and available)
};

/// A float with an "off" end at `low` is in use above it.
bool inUseAbove(DefinitionTarget& t, std::int32_t id, float low) {
    // An element without a usable value falls back to 0, which lies below the "off" ends passed
    // here, 0.3 and 1, and so counts as not in use.
    return rules::inUse(t.number(id, 0.0), rules::EndValues{.hasLow = true, .low = low});
}

/// One member of one band, with the texts it owns.
struct BandRow {
    // The row points into the strings below, so this object has to stay where it was built. A copy
    // or a move would leave the new row pointing at the texts of the old object.
    DefinitionRow row;
    std::string identifier;
    std::array<std::string, 4> names;

    // Used only with a keyOffset. It stays empty otherwise, and the row keeps pointing at the
    // template's key.
    std::string key;

    // Begins with a full copy of the template's row and then replaces what depends on the band, so
    // any field not handled below is the same in all bands.
    BandRow(const Member& m, int band) : row(m.row) {
        // One buffer serves all the texts, which is why each result is moved into a string of its
        // own before the next is printed. Text beyond 159 characters would be cut off, not written
        // past the end.
        char text[160];
        // The identifier is printed with the index counted from 0, while keys and short codes use
        // the number counted from 1: band 0 is PARAM_NCME_Freq_band0 but NCMFrq01.
        std::snprintf(text, sizeof text, m.row.identifier, band);
        identifier = text;
        // Taken after the assignment, since assigning to the string later could move or overwrite
        // the characters that the row points at.
        row.identifier = identifier.c_str();
        row.id = memberId(m, band);
        // For slot 2 with an offset of 1 this prints 2 + 1 + 1, giving "Window - band 4", while
        // "Channel linking - band 3" has no offset and keeps its template for the later printing.
        // A key that has been printed here contains no placeholder any more.
        if (m.keyOffset != 0 && m.row.key != nullptr) {
            std::snprintf(text, sizeof text, m.row.key, band + 1 + m.keyOffset);
            key = text;
            row.key = key.c_str();
        }
        // Moves a bar to its band's entry of the block's meters; the second reading follows
        // through the fixed offset.
        if (row.kind == ElementKind::DisplayTwo)
            row.meter.meter += band;
        if (m.names == Names::LeftNeighbour || m.names == Names::RightNeighbour) {
            // 1-based number of the band below (b) or above (b + 2).
            const int neighbour = m.names == Names::LeftNeighbour ? band : band + 2;
            // Runs over the names that are really present, so the unused null places are not
            // handed to the formatter.
            for (int i = 0; i < nameCount(m.row); ++i) {
                // First of two printings: it fills in the neighbour and turns each doubled percent
                // sign into a single one. From "Slope to {%d}|%%.0f dB/oct" band index 0 gets
                // "Slope to {2}|%.0f dB/oct", which is then ready for the value.
                std::snprintf(text, sizeof text, m.row.names[i], neighbour);
                names[i] = text;
                row.names[i] = names[i].c_str();
            }
        } else if (m.names == Names::Number) {
            // The names are not printed here. The flag tells the definition to number them, using
            // the band number that defineFamily passes along.
            row.flags |= kIndexedNames;
        }
    }
};

/// Keeps element `id` at least at element `floor`'s value (the larger of
/// the two; the floor's value when they are equal).
void keepAtLeast(DefinitionTarget& t, std::int32_t id, std::int32_t floor) {
    // Both elements must have been defined already. If a gate freezes at 500 and its slowdown
    // level is 200, the slowdown is raised to 500; one set to 800 stays as it is.
    const double v = t.number(id, 0.0);
    const double raised = rules::raisedTo(v, t.number(floor, 0.0));
    // Writes only when the value really changes, so an element that already meets the floor is not
    // set again.
    if (raised != v)
        t.setNumber(id, raised);
}

/// The id of the element of base id `base` in band `band` of `members`
/// (base + band when no member has that base).
std::int32_t familyElement(std::span<const Member> members, std::int32_t base, int band) {
    // Goes through the member so that its fourthId is respected. For the AGC's label of band 3,
    // the base 6642 leads to 7412, whereas plain addition would give 6645, an id outside the
    // frequencies.
    for (const Member& m : members)
        if (m.row.id == base)
            return memberId(m, band);
    // Reached for a base id that belongs to no member of this family, where the ids are taken to
    // run on without a gap.
    return base + band;
}

// Creates the elements of every band the members allow, not just of the bands in use. The band
// count and the flat-tops switch change visibility only, so the set of ids is the same for every
// configuration and hidden bands keep their values.
void defineFamily(DefinitionContext& context, const Piece& piece, const BuildState& state) {
    DefinitionTarget& t = context.target();
    const std::span<const Member> members = piece.family;
    // The current AGC's bands show with its type only.
    const int bands =
        piece.currentAgc ? phase_pages::currentAgcBandsShown(state.agc) : state.bands;
    // The auto EQ and the current AGC have separate flat-tops switches; using the wrong one would
    // tie the flat-top values of one page to the other page's switch.
    const bool flatTops = piece.currentAgc ? state.agcFlatTops : state.flatTops;
    // Bands are the outer loop and members the inner one. That gives the band-by-band order which
    // stretch repeats, and it guarantees that a band's frequency or time exists before the label
    // or limit that reads it.
    for (int b = 0; b < kBands; ++b) {
        for (const Member& m : members) {
            // Both limits are inclusive, and a skipped member leaves no element behind.
            if (b < m.first || b > m.last)
                continue;
            // Lives for this one pass of the loop. The identifier, key and names that it owns are
            // gone afterwards.
            BandRow r(m, b);
            if (m.factorOf != nullptr)
                r.row.displayFactor =
                    m.factorOf(t.number(familyElement(members, m.factorFrom, b), 0.0));
            // Lowest in rank is the row's literal, then the member's value function; a record, if
            // there is one, replaces either below.
            double d = m.value != nullptr ? m.value(context.processing(), b) : m.row.defaultRef.literal;
            if (m.record) {
                // Fixes the band in the binding, so the element reads and writes its own entry.
                // The default is then taken through that same binding, which keeps the two from
                // drifting apart. A record that yields nothing, such as a side chain without band
                // settings, falls back to the literal.
                r.row.binding = m.record.at(b);
                d = r.row.binding.initial(context.processing()).value_or(m.row.defaultRef.literal);
            }
            // The size of 32 is part of formatFrequencyLabel's signature. Members without textFrom
            // pass on the empty caption.
            char caption[32] = "";
            // Uses the frequency as it stands now, so the frequency member has to come before the
            // label in the table.
            if (m.textFrom >= 0)
                phase_pages::formatFrequencyLabel(
                    t.number(familyElement(members, m.textFrom, b), 0.0), caption);
            // The last argument is the band number counted from 1 that goes into short codes and
            // keys: for band 0, "NCMFrq%02d" becomes NCMFrq01.
            context.defineWithDefault(r.row, d, caption, b + 1);
            // Comes after the definition because the flag is set on an existing element. With the
            // count at 0, as for the current AGC's families while another type is selected, no
            // band is in use.
            if (m.shown != BandShown::None)
                t.setVisibleFlag(r.row.id, phase_pages::bandVisible(m.shown, b, bands, flatTops));
        }
    }
}

/// What the builder does right after defining row `row` of a table.
void afterRow(DefinitionContext& context, const DefinitionRow& row, BuildState& state) {
    // Everything here works on elements already in the set, so a case may read this row and those
    // before it. A later row cannot be relied on: its read gives the fallback passed to number.
    DefinitionTarget& t = context.target();
    switch (row.id) {
    case PARAM_AllPhase_Enabled:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    case PARAM_PhaseRotator_Enabled:
        // Has to be noted here, since the display that depends on it is a later row of the same
        // table.
        state.rotatorOn = t.number(row.id, 0.0) != 0.0; // 0 while unavailable
        break;
    case PARAM_PhaseRotator_EARLY:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case OUTPUT_PHASEROTATOR:
        // The display has no rule of its own in the table; its visible flag comes from the switch
        // noted earlier.
        t.setVisibleFlag(row.id, state.rotatorOn);
        break;
    case PARAM_PhaseEqualizer_force_traditional_method:
        // Both flags are cleared, so neither the layout nor a later change of the user level alone
        // brings the testing switch onto the page.
        t.setShownFlag(row.id, false);
        t.setVisibleFlag(row.id, false);
        break;
    case PARAM_NCME_rms_size:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case PARAM_NCME_Bands:
        // Rounded rather than cut, so a value such as 4.9999 still means five bands. The families
        // that follow take this count from the state.
        state.bands = static_cast<int>(std::lround(t.number(row.id, kBands)));
        // The layout lock starts as the layout locks of every frame keep it.
        t.setNumber(LOCK_NCME_BANDS, phase_pages::ncmeBandLock(state.bands));
        break;
    // The flatness percentage and the flat band tops exclude each other on the page: the slider is
    // visible while the switch reads 0. The switch stands just before it in the table, so its
    // value is known.
    case PARAM_NCME_flat_frequency_response_new:
        // Whatever the switch's availability.
        t.setVisibleFlag(row.id, t.number(PARAM_NCME_wavessquared, 0.0) == 0.0);
        break;
    case PARAM_NCME_no_symmetry:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    case PARAM_AUTOEQ_allow_SPEEDUP:
    case PARAM_AUTOEQ_symmetric_release_threshold_autopow2:
    case PARAM_AUTOEQ_immediate_attack:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case ID_NCME_GRAPH:
        // Compares the count noted from PARAM_NCME_Bands; with a single band there is no crossover
        // to draw.
        t.setVisibleFlag(row.id, state.bands > 1);
        break;
    // Low level boost.
    case PARAM_LLB_no_symmetry:
        resetWhenUnavailableAt(t, row.id, 1);
        // Read after the reset above, so the state holds the value the switch ends up with. The
        // release distance and the two older compensation rows are chosen by it.
        state.boostLegacy = t.number(row.id, 0.0) != 0.0;
        break;
    case PARAM_LLB_symmetric_release_threshold_autopow2:
    case PARAM_Llb_max_gate_speed:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case PARAM_Llb_gate:
        // The slowdown must not start below the level at which the gate freezes. The freeze level
        // stands just before this row in the table, so it is already defined.
        keepAtLeast(t, row.id, PARAM_Llb_gate_threshold_hard);
        break;
    case PARAM_Llb_gate_speed: {
        // Either gate level is enough to make the speed meaningful. With both at or below 0.3,
        // their "off" end, the speed row is neither shown nor visible.
        const bool gate = inUseAbove(t, PARAM_Llb_gate_threshold_hard, 0.3f) ||
                          inUseAbove(t, PARAM_Llb_gate, 0.3f);
        t.setShownFlag(row.id, gate);
        t.setVisibleFlag(row.id, gate);
        break;
    }
    case PARAM_Llb_max_release_speedup:
        // The opposite of the next case: the release distance belongs to the symmetric mode, the
        // two compensation values to the legacy mode, and one of the groups is hidden at any time.
        t.setVisibleFlag(row.id, !state.boostLegacy);
        break;
    case PARAM_Llb_covfefe:
    case PARAM_Llb_rms_allow_fast_s_db_band0:
        t.setVisibleFlag(row.id, state.boostLegacy);
        break;
    case PARAM_Llb_PEQ_legacy:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    // AGC page (the shown and visible rules come after this).
    case PARAM_Agc_Type12:
        resetWhenUnavailableAt(t, row.id, 1);
        // Read after the reset, and with the current AGC, type 2, as the fallback. From here on
        // the rules and the pages with their own builder use this type.
        state.agc.type = static_cast<int>(std::lround(t.number(row.id, 2.0)));
        break;
    case PARAM_Dualband_UseTwoBands:
        // Noted whatever type is selected, since the meter rules choose between the two counts
        // themselves.
        state.agc.legacyBands = static_cast<int>(std::lround(t.number(row.id, 2.0)));
        break;
    case PARAM_AGC2_UseTwoBands:
        // A stored negative count stands for two bands, so the state holds the effective number
        // and comparisons such as "more than one band" work on it directly.
        state.agc.bands =
            phase_pages::effectiveAgc2Bands(static_cast<int>(std::lround(t.number(row.id, 1.0))));
        // The lock depends on both type and count, so it is set here, once both are known. Its own
        // element was defined near the top of the AGC page, with 0 as a placeholder.
        t.setNumber(LOCK_AGC_BANDS, phase_pages::agcBandLock(state.agc.type, state.agc.bands));
        break;
    case PARAM_DualbandDiff:
        // Clears the shown flag only. The row carries no AGC rule, so nothing later in this
        // function sets it again.
        t.setShownFlag(row.id, false);
        break;
    case PARAM_AGC2_peak_mode_attack_speedup:
    case PARAM_AGC2_max_gate_speed:
    case PARAM_AGC2_allow_SPEEDUP:
    case PARAM_AGC2_symmetric_release_threshold_autopow2:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case PARAM_AGC2_no_symmetry:
    case PARAM_AGC2_agc_band_link_legacy_mode:
    case PARAM_AGC2_legacy_window_sjp:
    case PARAM_AGC2_legacy_window_dynamicspeedmultiplication:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    case PARAM_AGC2_sudden_jump_full_detection_threshold:
        // The full detection threshold may not lie below the minimum one: with a minimum of 6 and
        // a full value of 3, the full value becomes 6.
        keepAtLeast(t, row.id, PARAM_AGC2_sudden_jump_minimum_detection_threshold);
        break;
    case PARAM_AGC2_gate:
        // Done before the gate's use is judged, so the state reflects the raised level. The result
        // feeds the CurrentGate rule of the rows for the gate speed.
        keepAtLeast(t, row.id, PARAM_AGC2_gate_threshold_hard);
        state.agc.gateInUse = inUseAbove(t, PARAM_AGC2_gate_threshold_hard, 0.3f) ||
                              inUseAbove(t, row.id, 0.3f);
        break;
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change:
        // A factor of 1 means no adjustment and is the "off" end; anything above it lets the
        // CurrentDynamic rows appear.
        state.agc.dynamicInUse = inUseAbove(t, row.id, 1.0f);
        break;
    case PARAM_agc_bs412_prepare_on:
        // Both read 0 here while unavailable.
        state.agc.bs412 = t.number(PARAM_bs412_on, 0.0) != 0.0;
        // Noted in the case of the BS412 row itself, so the rule applied at the end of this call
        // already sees both values for this very row.
        state.agc.matrix = t.number(PARAM_multibandAgc_matrix, 0.0) != 0.0;
        break;
    // The legacy AGC's pages and the side chain.
    case PARAM_DUALBAND_BANDLABEL12:
        // The label of the first band depends on how many legacy bands there are, which was noted
        // on the AGC page earlier in the stretch.
        t.setText(row.id, legacy_agc::firstBandLabel(state.agc.legacyBands));
        break;
    case PARAM_AGC_improved_release:
    case PARAM_PreCompBass_on:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case PARAM_AGC2_PEQ_legacy:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    default:
        break;
    }
    // Handled outside the switch because several pages share the pattern. The mode row decides
    // whether the curve can be edited; any other row belonging to such a page is visible only
    // while the side chain is on and its mode is 1.
    if (const phase_pages::SideChainPage* side = phase_pages::sideChainPageOf(row.id)) {
        // The drawn curve is read-only while the parametric settings draw it.
        if (row.id == side->mode)
            t.setEditable(side->curve, t.number(row.id, 0.0) != 1.0);
        else
            t.setVisibleFlag(row.id, t.number(side->on, 0.0) != 0.0 &&
                                         t.number(side->mode, 0.0) == 1.0);
    }
    // The row stores its rule as a plain number, with None for rows that have no rule. Those leave
    // here with whatever flags the cases above have given them.
    const auto rule = static_cast<phase_pages::AgcShown>(row.shown);
    if (rule == phase_pages::AgcShown::None)
        return;
    // The legacy mode switch comes later on the page: it reads as off here.
    state.agc.legacyMode = t.number(PARAM_AGC2_no_symmetry, 0.0) != 0.0;
    // Rules see the state as it is after the switch above, so a row that updates the state, such
    // as the AGC type or the gate level, is judged by its own new value.
    const phase_pages::AgcStates states = phase_pages::agcStates(rule, state.agc);
    // The two flags are applied separately because some rules decide only one of them.
    // LegacyLayout, for instance, sets shown and leaves visible alone, while CurrentBass does the
    // reverse.
    if (states.setsShown)
        t.setShownFlag(row.id, states.shown);
    if (states.setsVisible)
        t.setVisibleFlag(row.id, states.visible);
}

/// Adjusts the row as it is defined: the speed limits show against their
/// speeds, and the auto EQ's sound header has four columns above user level
/// 1. False for every other row, which is then defined from its table: the
/// parameter set keeps a pointer to a row whose links it resolves after the
/// build, so a row with links must stay where its table holds it.
bool adjust(const DefinitionContext& context, DefinitionTarget& t, DefinitionRow& row) {
    // Works on the caller's copy; the table is constant. Each case here needs a value known only
    // at build time: the user level, or a time that has just been defined.
    switch (row.id) {
    case ID_NCME_SOUND:
        // Never above level 1 while the set is first built.
        row.columns = context.userLevel > 1 ? 4 : 2;
        return true;
    case PARAM_Llb_attackSpeedThreshold:
        // The attack time is the stored one, and its row has to come before this one. If it were
        // moved behind, the factor would be computed from the fallback 0.
        row.displayFactor = phase_pages::attackLimitFactor(t.number(PARAM_Llb_downspeed, 0.0));
        return true;
    case PARAM_Llb_releaseSpeedThreshold:
        row.displayFactor = phase_pages::releaseLimitFactor(t.number(PARAM_Llb_upspeed, 0.0));
        return true;
    case PARAM_AGC2BASS_attackSpeedThreshold:
        // Each slot reads its own time. Slots 2 and 3 are absent from this switch, because
        // defineFamily gives them the same factors through factorOf.
        row.displayFactor = phase_pages::attackLimitFactor(t.number(PARAM_AGC2BASS_downspeed, 0.0));
        return true;
    case PARAM_AGC2BASS_releaseSpeedThreshold:
        row.displayFactor = phase_pages::releaseLimitFactor(t.number(PARAM_AGC2BASS_upspeed, 0.0));
        return true;
    case PARAM_AGC2_attackSpeedThreshold:
        // Main band: the limit 4875 follows the time 4874 in the band behaviour table, not in the
        // AGC page's table.
        row.displayFactor = phase_pages::attackLimitFactor(t.number(PARAM_AGC2_downspeed, 0.0));
        return true;
    case PARAM_AGC2_releaseSpeedThreshold:
        row.displayFactor = phase_pages::releaseLimitFactor(t.number(PARAM_AGC2_upspeed, 0.0));
        return true;
    default:
        return false;
    }
}

/// The header of the current AGC's compatibility switches shows while one of
/// them would: with every switch at its factory default while the set is
/// built, that is while deprecated settings are shown and the current AGC is
/// selected. The last switch does not count, so the header does not flip at
/// the first pass.
void decideCompatibilityHeader(DefinitionTarget& t, const BuildState& state) {
    // The setting is not defined in this stretch; if it has no value yet it counts as off, and the
    // header stays hidden.
    const bool showDeprecated = t.number(PARAM_Force_show_deprecated_settings, 0.0) != 0.0;
    // The header has no rule in its row, so this is the place that sets its shown flag. It runs
    // after the whole stretch, when the header exists and the AGC type is settled.
    t.setShownFlag(ID_OPEN_AGC2_SPEEDUP, state.agc.type == 2 && showDeprecated);
}

} // namespace

// The state lives for one call, so a rebuild starts afresh and takes nothing over from an earlier
// build. The context must already hold the settings that defaults and band bindings read.
void definePhaseAgcStereo(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    BuildState state;
    for (const Piece& piece : kPieces) {
        // Selected before anything of the piece is defined, and before the branch for pages with
        // their own builder, so the first element already lands in the right section.
        if (piece.section != nullptr)
            context.selectSection(*piece.section);
        if (piece.define != nullptr) {
            // Such a page defines its own rows and applies its own rules. Its rows in kPieces
            // serve stretch alone, so afterRow does not run for them and has to leave them to that
            // builder.
            piece.define(context, state.agc.type);
            continue;
        }
        if (!piece.family.empty()) {
            // A flat-top value needs the switch on and available (an
            // unavailable switch reads 0 here).
            state.flatTops = t.number(PARAM_NCME_wavessquared, 0.0) != 0.0;
            // Both switches are read again before each family. For the auto EQ's families the AGC
            // switch is not defined yet and reads 0, which does no harm, since a family looks only
            // at its own flag.
            state.agcFlatTops = t.number(PARAM_AGC2_wavessquared, 0.0) != 0.0;
            defineFamily(context, piece, state);
            continue;
        }
        for (const DefinitionRow& row : piece.rows) {
            // The table row is constant, so changes need a copy. It lives only for this pass of
            // the loop, which is why it is defined only when adjust has really changed it.
            DefinitionRow copy = row;
            if (adjust(context, t, copy))
                context.define(copy);
            else
                context.define(row);
            // Receives the row from the table, not the copy. Both have the same id and rule, and
            // the adjusted fields are not read there.
            afterRow(context, row, state);
        }
    }
    decideCompatibilityHeader(t, state);
}

namespace phase_pages {

// Returns a view of a list with static storage, so the span and the row pointers inside it stay
// valid for the rest of the program and can be kept by callers.
std::span<const Position> stretch() {
    // Built on the first call and not changed afterwards; the language makes that first
    // initialisation safe against several threads calling at once.
    static const std::vector<Position> positions = [] {
        std::vector<Position> list;
        // Repeats the builder's order: table rows in sequence, families band by band and then
        // member by member. A change to the loops of defineFamily or to the first and last limits
        // has to be made here as well, or the list would name elements that do not exist.
        for (const Piece& piece : kPieces) {
            // A page with a builder of its own has rules of its own.
            for (const DefinitionRow& row : piece.rows)
                list.push_back(
                    {row.id, -1, BandShown::None,
                     piece.define == nullptr ? static_cast<AgcShown>(row.shown) : AgcShown::None,
                     -1, &row});
            // Family members have no rule in their rows. Those of the current AGC are marked
            // CurrentBand as a group, so a pass knows that their visibility depends on the AGC's
            // band count.
            const AgcShown rule = piece.currentAgc ? AgcShown::CurrentBand : AgcShown::None;
            for (int b = 0; b < kBands && !piece.family.empty(); ++b)
                for (const Member& m : piece.family)
                    if (b >= m.first && b <= m.last)
                        list.push_back({memberId(m, b), static_cast<std::int8_t>(b), m.shown, rule,
                                        m.row.id, &m.row});
        }
        // Table rows carry -1 for both band and base id. Family entries carry the band and the
        // template's base id, which tells members apart even where a fourthId breaks the run of
        // ids.
        return list;
    }();
    return positions;
}

// Searches from the front and returns the first match. An unknown id gives None, and so does a row
// of a page with its own builder, because stretch lists those without a rule.
AgcShown agcRuleOf(std::int32_t id) {
    for (const Position& position : stretch())
        if (position.id == id)
            return position.agc;
    return AgcShown::None;
}

// Depends on its arguments alone and changes nothing, so the builder and later passes get the same
// answer for the same values. The result says for each flag whether to set it and to what.
AgcStates agcStates(AgcShown rule, const AgcValues& v) {
    // A type other than 1 or 2 leaves both flags false. Rules that ask for one of the two AGCs
    // then hide their rows, while the graph and some of the meters still follow the band counts.
    const bool legacy = v.type == 1;
    const bool current = v.type == 2;
    // The band counts the meters follow: the legacy AGC's for the first
    // two band meters and one less for the upper two; the current AGC's
    // for all four (also with a type that is neither).
    const int lower = legacy ? v.legacyBands : v.bands;
    // With three legacy bands lower is 3 and upper is 2, so the first two band meters are visible
    // and the other two are not. With four bands of the current AGC both are 4 and all four are
    // visible.
    const int upper = legacy ? v.legacyBands - 1 : v.bands;
    // The wideband level exists with the current AGC or three legacy bands.
    const bool wideband = (current || v.legacyBands >= 3) && v.widebandFlag;
    // Sets shown and visible to the same answer, for rows that should leave the layout when they
    // do not apply.
    const auto both = [](bool on) { return AgcStates{true, on, true, on}; };
    // For meters shown follows the legacy type, while visible follows the meter's own condition.
    // The two may differ: with the current AGC a bar can be visible without the shown flag.
    const auto meter = [legacy](bool visible) { return AgcStates{true, legacy, true, visible}; };
    switch (rule) {
    case AgcShown::None:
        return {};
    case AgcShown::Legacy:
        return both(legacy);
    case AgcShown::Current:
        return both(current);
    case AgcShown::LegacyLayout:
        // Only shown is decided. The false in last place has no effect, because the third value
        // says that visible is not to be set.
        return {true, legacy, false, false};
    case AgcShown::CurrentLayout:
        return {true, current, false, false};
    case AgcShown::CurrentBands:
        // A row under this rule needs at least two bands of the current AGC.
        return both(current && v.bands > 1);
    case AgcShown::MeterPre:
        return meter(legacy || v.pre);
    case AgcShown::MeterBand1:
        // The first band meter needs a second band. With one band of the current AGC this bar is
        // hidden and the next one is visible.
        return meter(lower > 1);
    case AgcShown::MeterBand2:
        // With any type other than the legacy one this bar is visible whatever the band count;
        // with the legacy AGC it takes three bands.
        return meter(lower > 2 || !legacy);
    case AgcShown::MeterBand3:
        // For the legacy AGC upper is one less than its band count, so this bar needs four legacy
        // bands but three of the current AGC.
        return meter(upper > 2);
    case AgcShown::MeterBand4:
        return meter(upper > 3);
    case AgcShown::MeterWideband:
        return meter(wideband);
    case AgcShown::WidebandLabel:
        // The label sets visible only, under the same condition as the wideband meter, so text and
        // bar appear together.
        return {false, false, true, wideband};
    case AgcShown::CurrentGate:
        return both(current && v.gateInUse);
    case AgcShown::CurrentDynamic:
        return both(current && v.dynamicInUse);
    case AgcShown::CurrentSymmetric:
        return both(current && !v.legacyMode);
    case AgcShown::CurrentLegacy:
        return both(current && v.legacyMode);
    case AgcShown::CurrentBass:
        // The bass band exists from two bands on. Only visible is set, so the rows keep their
        // shown flag when the band count changes.
        return {false, false, true, current && v.bands > 1};
    case AgcShown::CurrentMain:
        // One band is enough for the main band, since a single band is the main band.
        return {false, false, true, current && v.bands > 0};
    case AgcShown::CurrentBand:
        return {}; // band by band (bandVisible over currentAgcBandsShown)
    case AgcShown::AgcGraph:
        // The type is not tested here, unlike in the rules around it; only the current AGC's band
        // count matters.
        return {false, false, true, v.bands > 1};
    case AgcShown::LegacyBs412:
        // Needs three things at once: the legacy AGC, the BS412 limiter switched on and the legacy
        // matrix mode off.
        return both(legacy && v.bs412 && !v.matrix);
    case AgcShown::LegacyBand12:
        return {false, false, true, legacy && v.legacyBands >= 1};
    case AgcShown::LegacyBand3:
        return {false, false, true, legacy && v.legacyBands >= 3};
    case AgcShown::LegacyStereo:
        // The two flags differ on purpose: with the matrix mode on, the row remains shown for the
        // legacy AGC but is not visible.
        return {true, legacy, true, legacy && !v.matrix};
    case AgcShown::Never:
        return both(false);
    }
    // Reached when the number in a row matches none of the rules above, which the cast from the
    // row's plain number allows.
    return {};
}

// Zero bands for any other type hides the AGC's band families without removing their elements.
int currentAgcBandsShown(const AgcValues& v) { return v.type == 2 ? v.bands : 0; }

int ncmeBandLock(double bands) {
    // NaN has to be caught first: clamp would hand it through, and converting it to int is
    // undefined. It becomes 0, like any negative count.
    const double n = std::isnan(bands) ? 0.0 : std::clamp(bands, 0.0, 9.0);
    // The fraction is dropped, so 8.9 gives 8. Limits and result stay within 0 to 9.
    return static_cast<int>(n);
}

// Works for any input, including NaN and values far out of range. The legacy type gets 6 without
// looking at the band count.
int agcBandLock(double type, double agc2Bands) {
    if (type == 1.0)
        return 6;
    // The lower limit is -1 and not 0, so that a negative count survives as far as
    // effectiveAgc2Bands. An input of -1 gives 2, 0 stays 0, 4 gives 4 and 9 is held at 6.
    const double n = std::isnan(agc2Bands) ? 0.0 : std::clamp(agc2Bands, -1.0, 6.0);
    return std::min(effectiveAgc2Bands(static_cast<int>(n)), 6);
}

// Any negative count means two bands, while 0 is passed on as it is.
int effectiveAgc2Bands(int bands) { return bands < 0 ? 2 : bands; }

void storeAgc2Bands(ProcessingSettings& s, int bands) {
    // Stores the effective count, so the record does not receive a negative one from here: -1 is
    // written as 2.
    s.lowMultiband.bandCount = effectiveAgc2Bands(bands);
}

double attackLimitFactor(double attack) {
    // The argument is the stored attack time, before the 0.25 that the time's own row applies for
    // display. It is narrowed to float because the shared rule calculates in float.
    return rules::speedFactor(7500.0f, static_cast<float>(attack), 0.003f);
}

double releaseLimitFactor(double release) {
    // The same shared rule with the release's own constants. The attack and release factors are
    // therefore not interchangeable, even for equal times.
    return rules::speedFactor(1260.0f, static_cast<float>(release), 0.0018f);
}

// Takes the array by reference, so sizeof gives the full 32 bytes and a shorter buffer or a bare
// pointer is refused by the compiler.
void formatFrequencyLabel(double hz, char (&out)[32]) {
    // The cast drops the fraction of what frequencyCaptionHz returns. Even the longest int with "
    // Hz" and the terminator needs 15 characters, so the text is not cut.
    std::snprintf(out, sizeof out, "%d Hz", static_cast<int>(frequencyCaptionHz(hz)));
}

} // namespace phase_pages
