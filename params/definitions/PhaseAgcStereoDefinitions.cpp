#include "params/definitions/PhaseAgcStereoDefinitions.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/ParamIds.h"
#include "params/options/OptionTables.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

using phase_pages::BandShown;
using phase_pages::kBands;

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element. The group's elements carry no operating level of
// their own here: the visibility pass gives every element its level.

constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }

constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth, const char* name) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = {name},
            .style = depth};
}

constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               int columns = 1) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Header, .names = {name},
            .style = 1, .columns = columns};
}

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
    int decimals;
    double minimum, maximum, divisor, curve, scale;
};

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
    DefinitionRow row = number(id, identifier, code, key, names, r, d);
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

constexpr DefinitionRow integer(std::int32_t id, const char* identifier, const char* code,
                                const char* key, std::array<const char*, 4> names, double minimum,
                                double maximum, double fullScale, DefaultRef d,
                                std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Int, .shortCode = code,
            .key = key, .names = names, .flags = flags, .minimum = minimum, .maximum = maximum,
            .step = fullScale, .defaultRef = d};
}

constexpr DefinitionRow withLow(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

constexpr DefinitionRow withHigh(DefinitionRow row, const char* text, double value) {
    row.highEnd = {text, value};
    return row;
}

constexpr DefinitionRow withFactor(DefinitionRow row, double factor) {
    row.displayFactor = factor;
    return row;
}

/// Neither written to settings files nor read from them.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;
/// Solo listening never reaches a file, so a restart never changes what goes on air.
constexpr std::uint32_t kHear = kNoFile;

// ---- Records of the processing settings -------------------------------------------------

/// Band b's common compressor record of the auto EQ (a fresh one when the
/// record could not be allocated).
const CompressorCommonSettings& bandCommon(const ProcessingSettings& s, int b) {
    static const CompressorCommonSettings fresh;
    const CompressorCommonSettings* c = s.peMultiband.commonBands[b];
    return c != nullptr ? *c : fresh;
}

// ---- Phase rotator and phase delay equaliser ---------------------------------------------
// The instance's all-phase and early-rotation switches (Common::allPhaseOn,
// Common::phaseRotatorEarly) start on; they are instance scalars, not part of
// the processing settings block.
constexpr DefinitionRow kPhaseHead[] = {
    header(14110, "ID_OPEN_PHASE_EFFECTS", "Phase"),
};

constexpr DefinitionRow kPhaseRotator[] = {
    header(11042, "ID_OPEN_PHASE_ALL", "General"),
    boolean(4102, "PARAM_AllPhase_Enabled", 1, "PhAllOn", "All Phase effects Enabled",
            {"All phase effects|%s"}, lit(1), kNoFile),
    page(10231, "ID_SUBLEVEL_PHASEROTATION", 1, "Phase rotation"),
    header(10108, "ID_OPEN_PR_GEN", "Phase Rotator"),
    boolean(257, "PARAM_PhaseRotator_Enabled", 1, "PrOn", "Enabled", {"Phase rotation|%s"},
            PROCESSING(phaseRotation.enabled)),
    boolean(4095, "PARAM_phaseRotator_hear", 0, "PrHear", "Hear", {"Hear|%s"}, lit(0), kHear),
    boolean(2455, "PARAM_PhaseRotator_EARLY", 0, "PrEarly", "As early as possible",
            {"At start of processing|%s", "At start|%s"}, lit(1),
            kDeprecated | kVisibleFollowsAvailability),
    header(10109, "ID_OPEN_PR_BEHAV", "Phase settings"),
    header(12269, "ID_OPEN_PR_BEHAV_MORE", "More phase rotator settings"),
    number(258, "PARAM_PhaseRotator_StartFreq", "PrFrq", "Start frequency",
           {"Start frequency|%4.f Hz"}, {0, 0, 5000, 44100, 1, 1},
           PROCESSING(phaseRotation.startFrequency)),
    number(259, "PARAM_PhaseRotator_StartSpeed", "PrSpd", "Start speed", {"Initial speed|%4.f Hz"},
           {0, 0, 5000, 44100, 1, 1}, PROCESSING(phaseRotation.startSpeed)),
    number(260, "PARAM_PhaseRotator_Rotations", "PrRot", "Number of rotations", {"Rotations|%.2f"},
           {2, 0, 8, 20, 1, 1}, PROCESSING(phaseRotation.rotations)),
    number(261, "PARAM_PhaseRotator_Smoothness", "PrSmoot", "Smoothness", {"Smooth|%5.1f%%"},
           {1, 0.9, 1, 1, 1, 100}, PROCESSING(phaseRotation.smoothness)),
    header(10266, "ID_OPEN_PR_OUTPUT", "Effect"),
    {.id = 10253, .identifier = "OUTPUT_PHASEROTATOR", .kind = ElementKind::PhaseRotator,
     .names = {"|"}, .flags = kBypassDisplay, .height = 200},
    header(10110, "ID_OPEN_PR_LL", "Low latency"),
    integer(332, "PARAM_PhaseRotation_Impulse_History_LookBack", "MbIBack",
            "Low latency look back samples", {"Look back|%d samples"}, 0, 400, 1000,
            PROCESSING(phaseRotationIir.lookBack)),
    integer(333, "PARAM_PhaseRotation_Impulse_History_LookAhead", "PrLookA",
            "Low latency look ahead samples",
            {"Look ahead (increases latency)|%d samples",
             "Low Latency Look ahead (adds latency)|%d samples",
             "Low Latency Look ahead|%d samples"},
            0, 100, 1000, PROCESSING(phaseRotationIir.lookAhead)),
};

constexpr DefinitionRow kPhaseEqualizer[] = {
    page(10507, "ID_SUBLEVEL_PHEQ", 2, "Phase delay"),
    header(10508, "ID_PHEQ_MAIN", "Phase delay equalizer", 3),
    boolean(1894, "PARAM_phaseequalizer_on", 1, "PhEqOn", "Enabled", {"Phase delay|%s"},
            PROCESSING(phaseEqualizer.enabled)),
    boolean(4096, "PARAM_phaseEqualizer_hear", 0, "PdHear", "Hear", {"Hear|%s"}, lit(0), kHear),
    header(14070, "ID_MORE_PHASE_EQ_SETTINGS", "Delay settings"),
    number(3016, "PARAM_PhaseEqualizer_lookahead_quality", "PhLookA", "Lookahead",
           {"Lookahead (better quality, more latency)|%.0f%%",
            "Lookahead (Quality, Latency)|%.0f%%"},
           {0, 0, 2, 10, 1, 100}, PROCESSING(phaseEqualizer.lookaheadQuality)),
    number(3018, "PARAM_PhaseEqualizer_lookahead_slope", "PhLooAS", "Lookahead Slope",
           {"Lookahead Slope|%.0f%%"}, {0, 0, 1, 10, 1, 100},
           PROCESSING(phaseEqualizer.lookaheadSlope), 0, 50),
    // A testing option: kept out of files and off the page.
    boolean(3017, "PARAM_PhaseEqualizer_force_traditional_method", 0, "PhSlow",
            "Slow FIR (testing)", {"Slow FIR (testing)|%s"},
            PROCESSING(phaseEqualizer.forceTraditional), kNoFile, 50),
    // The delay curve, drawn flat (every point 0) on a fresh instance.
    {.id = 1895, .identifier = "PARAM_phaseequalizer_peq", .kind = ElementKind::Peq,
     .shortCode = "PhEqPe", .key = "PEQ", .names = {"Equalizer|"}, .flags = kBypassDisplay,
     .style = 1, .width = 300, .height = 400},
};

// ---- Auto EQ main page ------------------------------------------------------------------
constexpr DefinitionRow kAutoEqHead[] = {
    page(11097, "ID_SUBLEVEL_NCME", 1, "Auto EQ"),
    header(11098, "ID_NCME_MAIN", "Main"),
    boolean(4753, "PARAM_NCME_on", 1, "NCMEOn", "Enabled", {"Enable Auto EQ|%s"},
            PROCESSING(peMultiband.enabled)),
    // Mirrors the band count for the layout (the parameter set's layout locks).
    integer(11114, "LOCK_NCME_BANDS", "", "", {"|%d"}, 0, 0, 0, lit(0), kNoFile),
    header(13418, "ID_OPEN_NCME_BANDCONTROLS", "Band controls"),
    header(12060, "ID_OPEN_NCME_BANDSETTINGS", "Band settings"),
    header(12276, "ID_NCME_SPEEDETC", "Responsiveness"),
    boolean(4832, "PARAM_NCME_Hear", 0, "NCMHear", "Hear", {"Hear|%s"}, lit(0), kHear),
    header(11153, "ID_NCME_SPEED", "Response speed"),
    // Milliseconds shown as seconds.
    withFactor(number(4755, "PARAM_NCME_ReleaseMultiplier", "NCMRelM", "Adjust time",
                      {"Adjustment time|%.1f sec"}, {-2, 500, 2500, 25000, 2, 1},
                      PROCESSING(peMultiband.item14[3]), kReversedSlider),
               0.001),
    number(4754, "PARAM_NCME_AttackMultiplier", "NCMAttM", "Relative kick time",
           {"Acceleration at sudden gain jumps|%c %.1f"}, {1, 0.1, 2, 1024, 2, 1},
           PROCESSING(peMultiband.item14[2]), kReversedSlider | kReciprocalCurve),
    integer(6639, "PARAM_NCME_rms_size", "NCMRMSS", "RMS size (ms)", {"RMS size|%d ms"}, 0, 40, 500,
            PROCESSING(peMultiband.item26Last)),
    header(11154, "ID_NCME_ABRUPT", "Loud bands protection"),
    boolean(4913, "PARAM_NCME_sudden_jump_protection_on", 0, "NCMSJPO",
            "Abrupt change protection", {"Abrupt change protection|%s"},
            PROCESSING(peMultiband.item34A)),
    number(4873, "PARAM_NCME_sudden_jump_level_boost", "NCMSJLv",
           "Abrupt change protection - Reduce effect",
           {"Reduce boost at sudden jumps (per band) above|%.1f dB"}, {1, 0, 6, 96, 1, 1},
           PROCESSING(peMultiband.item34B)),
    header(11096, "ID_OPEN_NCME_NOFBANDS", "Bands"),
    {.id = 4757, .identifier = "PARAM_NCME_Bands", .kind = ElementKind::Enum,
     .shortCode = "NCMBands", .key = "Number of bands", .names = {"Bands|%s"},
     .options = kBandCountOptions, .valueStep = 32, .defaultRef = PROCESSING(peMultiband.bandCount)},
    header(11100, "ID_OPEN_NCME_FLATNESS", "Flat frequency response"),
    number(4758, "PARAM_NCME_flat_frequency_response", "NCMFlat", "Flat frequency response",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, lit(0), kNoFile),
    boolean(4759, "PARAM_NCME_wavessquared", 0, "NCMFlaTp", "Flat band tops",
            {"Flat band tops|%s", "Flat tops|%s"}, PROCESSING(peMultiband.item34C)),
    number(4760, "PARAM_NCME_flat_frequency_response_new", "NCMFlaN", "Flat frequency response new",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, PROCESSING(peMultiband.item34D)),
    boolean(4761, "PARAM_NCME_protect_weird_shapes", 0, "NCMFlatP",
            "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            PROCESSING(peMultiband.item34F), kNoFile),
    // Shown as "Show median display"; a display choice that no file changes.
    boolean(4756, "PARAM_NCME_HIDEMEDIAN", 0, "NCMHiMed", "Hide median",
            {"Show median display|%s", "Hide|%s"}, lit(0), kInverted | kNoFile),
    header(11250, "ID_NCME_COMPAT", "Compatibility"),
    header(14065, "ID_OPEN_NCME_MISC", "Compatibility"),
    boolean(5229, "PARAM_NCME_no_symmetry", 0, "NCMNoSym", "Legacy mode", {"Legacy mode|%s"},
            PROCESSING(peMultiband.item34G), kDeprecated, 50),
    // The three below are shown inverted: on while the stored value is 0.
    boolean(5062, "PARAM_AUTOEQ_allow_SPEEDUP", 0, "NCMEFast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"},
            PROCESSING(peMultiband.item23), kInverted | kDeprecated, 50),
    boolean(6705, "PARAM_AUTOEQ_symmetric_release_threshold_autopow2", 0, "NCMESRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            PROCESSING(peMultiband.item21[2]), kInverted | kDeprecated),
    boolean(7108, "PARAM_AUTOEQ_immediate_attack", 0, "NCMESRIA", "Immediate attack",
            {"Legacy attack|%s"}, PROCESSING(peMultiband.item31[3]), kInverted | kDeprecated),
    header(11101, "ID_OPEN_NCME_OVERVIEW", "Overview"),
};

// ---- The band families ------------------------------------------------------------------
// A family is a table of member templates made once per band: all members
// of band 0 in table order, then those of band 1, and so on. A member's id
// is its base id + band, its identifier names the band, its key and short
// code are printed with the number n = band + 1; its names are fixed,
// printed with n, or (the slopes) with the number of the neighbouring band.

/// Which number a member's names are printed with.
enum class Names : std::uint8_t { Fixed, Number, LeftNeighbour, RightNeighbour };

struct Member {
    DefinitionRow row; ///< band 0's row; its identifier has "%d" for the band
    /// The factory default of band b (null: the row's literal).
    double (*value)(const ProcessingSettings&, int) = nullptr;
    BandShown shown = BandShown::InUse;
    Names names = Names::Fixed;
    int first = 0;         ///< the member exists from this band on
    int last = kBands - 1; ///< up to this band
    /// A text member's default: the value of this base id's element of the
    /// same band, as a frequency caption.
    std::int32_t textFrom = -1;
};

#define BAND_COMMON(field)                                                                         \
    [](const ProcessingSettings& s, int b) { return static_cast<double>(bandCommon(s, b).field); }
#define MULTIBAND(array)                                                                           \
    [](const ProcessingSettings& s, int b) { return static_cast<double>(s.peMultiband.array[b]); }

/// Two readings per band in the auto EQ's display histories: band b and b + 9.
constexpr DefinitionRow outputBar() {
    DefinitionRow row{.id = 11115, .identifier = "ID_NCME_OutBar_band%d",
                      .kind = ElementKind::DisplayTwo, .names = {"|"}, .flags = kBypassDisplay,
                      .width = 65};
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = 27,
                          .block = MeterBlock::PeMultiband, .meter = 0, .secondOffset = kBands,
                          .scale = MeterScale{1, -24, 12, 6, 1}};
    return row;
}

const Member kOverview[] = {
    {.row = outputBar()},
    {.row = boolean(11125, "PARAM_NCME_monitor_band%d", 1, "NCMMo%2d", "Monitor",
                    {"Monitor|%s", "Mon|%s", "M|%s"}, {}, kNoFile, 35),
     .value = MULTIBAND(item12)},
};

constexpr DefinitionRow kLevelsHead[] = {
    page(11102, "ID_SUBLEVEL_NCME_LEVELS", 2, "Levels"),
    header(11103, "ID_NCME_LEVELS", "Levels", 8),
    header(12047, "ID_OPEN_NCME_BANDCONTROLS3", "Levels"),
};

const Member kLevels[] = {
    {.row = decibels(4772, "PARAM_NCME_threshold_band%d", "NCMTh%2d", "Relative target band %d",
                     {"Relative target|%+.1f dB"}, {1, 8192, 131072, 524288, 5, 1}, 32768, {}),
     .value = BAND_COMMON(threshold)},
    {.row = number(4843, "PARAM_NCME_effect_strength_band%d", "NCMEf%2d", "Effect strength band %d",
                   {"Effect strength|%.0f%%", "Strength|%.0f%%"}, {0, 0, 1, 1, 1, 100}, {}),
     .value = MULTIBAND(item32D)},
    {.row = number(4853, "PARAM_NCME_minimum_level_band%d", "NCMEMn%2d", "Max cut band %d",
                   {"Max cut|%+.1f dB"}, {1, -12, 0, 96, 1, 1}, {}),
     .value = MULTIBAND(item32E)},
    {.row = number(4863, "PARAM_NCME_maximum_level_band%d", "NCMEMx%2d", "Max boost band %d",
                   {"Max boost|%+.1f dB"}, {1, 0, 24, 96, 1, 1}, {}),
     .value = MULTIBAND(item32F)},
    {.row = number(8074, "PARAM_NCME_voice_effect_band%d", "NCMEVo%02d", "Reduce on speech band %d",
                   {"Reduce Auto EQ band %d for speech by|%%.0f %%%%"}, {0, 0, 1, 1, 1, 100}, {}),
     .value = MULTIBAND(item32G), .names = Names::Number},
    // Its display factor is the band-mix factor the auto EQ block publishes
    // (1 until the block runs); the passes keep it up to date.
    {.row = decibels(4792, "PARAM_NCME_amplification_out_band%d", "NCMAm%2d", "Output Level band %d",
                     {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100}, 1, {}),
     .value = BAND_COMMON(outputTrimA)},
};

constexpr DefinitionRow kSoundHead[] = {
    page(11104, "ID_SUBLEVEL_NCME_SOUND", 2, "Sound"),
    header(13414, "ID_OPEN_NCME_STRENGTH", "Strength"),
    header(13415, "ID_OPEN_NCME_LIMITS", "Limits"),
    header(12053, "ID_OPEN_NCME_LINKING", "Behavior"),
    header(12054, "ID_OPEN_NCME_ITU1770", "Side chain"),
    header(12055, "ID_OPEN_NCME_BANDMIX", "Band mix"),
    header(11105, "ID_NCME_SOUND", "Sound", 4), // 2 columns up to user level 1 (see below)
};

const Member kSound[] = {
    {.row = withHigh(number(4833, "PARAM_NCME_channel_linking_band%d", "NCMhLi%2d",
                            "Channel linking band %d",
                            {"Channel linking|%.1f dB", "Linking|%.1f dB", "Lnk|%.1f dB"},
                            {1, 0, 32, 100, 1, 1}, {}),
                     "none", 32),
     .value = BAND_COMMON(channelLink)},
    {.row = boolean(4782, "PARAM_NCME_itu1770_bass_band%d", 0, "NCM177%2d", "ITU-BS.1770 band %d",
                    {"ITU-BS.1770|%s", "ITU1770|%s"}, {}),
     .value = BAND_COMMON(weightingFlagC)},
};

constexpr DefinitionRow kSilenceHead[] = {
    page(13042, "ID_SUBLEVEL_NCME_GATE", 2, "Silence"),
    header(13043, "ID_NCME_GATE", "Silence", 6),
};

// The target speed comes before the recovery speed although its ids are higher.
const Member kSilence[] = {
    {.row = withLow(decibels(7811, "PARAM_NCME_gate_threshold_hard_band%d", "NCGStp%d",
                             "Silence threshold band %d",
                             {"Move to center for input below|%+.1f dB"},
                             {1, 0.015625, 0.5, 4, 1, 1}, 1, {}),
                    "off", 0.016),
     .value = MULTIBAND(item36A)},
    {.row = number(7831, "PARAM_NCME_gate_target_max_speed_db_per_second_band%d", "NCGTCS%d",
                   "Silence maximum move to target speed band %d",
                   {"Reduce level by at most|%.1f dB/s"}, {1, 0, 12, 128, 1, 1}, {}),
     .value = MULTIBAND(item36C)},
    {.row = number(7821, "PARAM_NCME_gate_recovery_max_speed_db_per_second_band%d", "NCGTCR%d",
                   "Silence maximum recovery speed band %d",
                   {"Increase level by at most|%.1f dB/s"}, {1, 0, 12, 128, 1, 1}, {}),
     .value = MULTIBAND(item36B)},
};

constexpr DefinitionRow kBandsHead[] = {
    page(11106, "ID_SUBLEVEL_NCME_BANDS", 2, "Bands"),
    header(11107, "ID_NCME_MAIN_BANDS_DETAILS", "Bands", 5),
    header(12045, "ID_NCME_MAIN_BANDS_DETAILS2", "Band frequencies"),
    header(12046, "ID_NCME_MAIN_BANDS_DETAILS3", "Band frequencies"),
    header(14215, "PARAM_NCME_slope_left", "Left slope"),
    header(14216, "PARAM_NCME_slope_right", "Right slope"),
};

constexpr Range kSlopeRange{0, 3, 32, 256, 1, 1};

const Member kBandsPage[] = {
    {.row = number(4762, "PARAM_NCME_Freq_band%d", "NCMFrq%02d", "Center frequency band %d",
                   {"Frequency|%.0f Hz", "Freq|%.0f Hz"}, {-1, 0, 24000, 44100, -3, 1}, {}, 0,
                   120),
     .value = MULTIBAND(crossoverFrequencies)},
    {.row = {.id = 13510, .identifier = "PARAM_NCME_Label_band%d", .kind = ElementKind::DisplayText,
             .names = {"%s|"}, .maxLength = 31},
     .textFrom = 4762},
    {.row = number(4802, "PARAM_NCME_steepness_left_band%d", "NCMSL%2d", "Steepness left band %d",
                   {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"}, kSlopeRange, {}, 0,
                   90),
     .value = MULTIBAND(item10A), .names = Names::LeftNeighbour, .first = 1},
    {.row = number(4812, "PARAM_NCME_steepness_right_band%d", "NCMSR%2d", "Steepness right band %d",
                   {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlopeRange, {}, 0, 90),
     .value = MULTIBAND(item10B), .shown = BandShown::NotLast, .names = Names::RightNeighbour,
     .last = kBands - 2},
    {.row = number(4822, "PARAM_NCME_wavessquaredvalue_band%d", "NCMFl%2d",
                   "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0, 0.5, 1, 1, 1, 100}, {}),
     .value = MULTIBAND(item22), .shown = BandShown::FlatTops},
};

constexpr DefinitionRow kBandsTail[] = {
    header(11108, "ID_NCME_MAIN_BANDS_GRAPH", "Graph", 4),
    {.id = 11109, .identifier = "ID_NCME_GRAPH", .kind = ElementKind::MbBands, .names = {"|"},
     .flags = kBypassDisplay, .width = 400, .height = 450},
};

#undef BAND_COMMON
#undef MULTIBAND

// ---- The stretch ------------------------------------------------------------------------
// The pieces in tree order: a table of rows (after selecting its section,
// when it names one) or a band family. The builder defines them and
// stretch() lists their ids, so the passes walk what the builder made.

struct Piece {
    std::span<const DefinitionRow> rows{};
    std::span<const Member> family{};
    const SectionTemplate* section = nullptr;
};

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
};

/// What the builder notes while it walks the stretch.
struct BuildState {
    bool rotatorOn = false;
    int bands = kBands;
    bool flatTops = false;
};

/// One member of one band, with the texts it owns.
struct BandRow {
    DefinitionRow row;
    std::string identifier;
    std::array<std::string, 4> names;

    BandRow(const Member& m, int band) : row(m.row) {
        char text[160];
        std::snprintf(text, sizeof text, m.row.identifier, band);
        identifier = text;
        row.identifier = identifier.c_str();
        row.id = m.row.id + band;
        if (row.kind == ElementKind::DisplayTwo)
            row.meter.meter += band;
        if (m.names == Names::LeftNeighbour || m.names == Names::RightNeighbour) {
            // 1-based number of the band below (b) or above (b + 2).
            const int neighbour = m.names == Names::LeftNeighbour ? band : band + 2;
            for (int i = 0; i < nameCount(m.row); ++i) {
                std::snprintf(text, sizeof text, m.row.names[i], neighbour);
                names[i] = text;
                row.names[i] = names[i].c_str();
            }
        } else if (m.names == Names::Number) {
            row.flags |= kIndexedNames;
        }
    }
};

/// Arms the reset to the factory default that an element gets when it
/// becomes unavailable while holding `value` (nothing when it holds it now:
/// such a reset would change nothing).
void resetWhenUnavailableAt(DefinitionTarget& t, std::int32_t id, double value) {
    if (t.number(id, value) != value)
        t.setStoredCopy(id, value);
}

void defineFamily(DefinitionContext& context, std::span<const Member> members,
                  const BuildState& state) {
    DefinitionTarget& t = context.target();
    for (int b = 0; b < kBands; ++b) {
        for (const Member& m : members) {
            if (b < m.first || b > m.last)
                continue;
            const BandRow r(m, b);
            const double d =
                m.value != nullptr ? m.value(context.processing(), b) : m.row.defaultRef.literal;
            char caption[32] = "";
            if (m.textFrom >= 0)
                phase_pages::formatFrequencyLabel(t.number(m.textFrom + b, 0.0), caption);
            context.defineWithDefault(r.row, d, caption, b + 1);
            if (m.shown != BandShown::None)
                t.setVisibleFlag(r.row.id,
                                 phase_pages::bandVisible(m.shown, b, state.bands, state.flatTops));
        }
    }
}

/// What the builder does right after defining row `row` of a table.
void afterRow(DefinitionContext& context, const DefinitionRow& row, BuildState& state) {
    DefinitionTarget& t = context.target();
    switch (row.id) {
    case PARAM_AllPhase_Enabled:
        resetWhenUnavailableAt(t, row.id, 1);
        break;
    case PARAM_PhaseRotator_Enabled:
        state.rotatorOn = t.number(row.id, 0.0) != 0.0; // 0 while unavailable
        break;
    case PARAM_PhaseRotator_EARLY:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case OUTPUT_PHASEROTATOR:
        t.setVisibleFlag(row.id, state.rotatorOn);
        break;
    case PARAM_PhaseEqualizer_force_traditional_method:
        t.setShownFlag(row.id, false);
        t.setVisibleFlag(row.id, false);
        break;
    case PARAM_NCME_rms_size:
        resetWhenUnavailableAt(t, row.id, 0);
        break;
    case PARAM_NCME_Bands:
        state.bands = static_cast<int>(std::lround(t.number(row.id, kBands)));
        break;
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
        t.setVisibleFlag(row.id, state.bands > 1);
        break;
    default:
        break;
    }
}

} // namespace

void definePhaseAgcStereo(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    BuildState state;
    for (const Piece& piece : kPieces) {
        if (piece.section != nullptr)
            context.selectSection(*piece.section);
        if (!piece.family.empty()) {
            // A flat-top value needs the switch on and available (an
            // unavailable switch reads 0 here).
            state.flatTops = t.number(PARAM_NCME_wavessquared, 0.0) != 0.0;
            defineFamily(context, piece.family, state);
            continue;
        }
        for (const DefinitionRow& row : piece.rows) {
            if (row.id == ID_NCME_SOUND) {
                // Four columns above user level 1 (never while the set is first built).
                DefinitionRow sound = row;
                sound.columns = context.userLevel > 1 ? 4 : 2;
                context.define(sound);
            } else {
                context.define(row);
            }
            afterRow(context, row, state);
        }
    }
}

namespace phase_pages {

std::span<const Position> stretch() {
    static const std::vector<Position> positions = [] {
        std::vector<Position> list;
        for (const Piece& piece : kPieces) {
            for (const DefinitionRow& row : piece.rows)
                list.push_back({row.id, -1, BandShown::None});
            for (int b = 0; b < kBands && !piece.family.empty(); ++b)
                for (const Member& m : piece.family)
                    if (b >= m.first && b <= m.last)
                        list.push_back({m.row.id + b, static_cast<std::int8_t>(b), m.shown});
        }
        return list;
    }();
    return positions;
}

bool bandVisible(BandShown shown, int band, int n, bool flatTops) {
    switch (shown) {
    case BandShown::None:
        return true;
    case BandShown::InUse:
        return band < n;
    case BandShown::NotLast:
        return band < n - 1;
    case BandShown::FlatTops:
        return band < n && flatTops;
    }
    return true;
}

void formatFrequencyLabel(double hz, char (&out)[32]) {
    std::snprintf(out, sizeof out, "%d Hz", static_cast<int>(frequencyCaptionHz(hz)));
}

} // namespace phase_pages
