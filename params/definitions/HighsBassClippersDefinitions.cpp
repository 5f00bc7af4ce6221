#include "params/definitions/HighsBassClippersDefinitions.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"

#include <cmath>
#include <span>

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element, in tree order. The group's elements carry no user
// level of their own: the visibility pass gives every element its level.

#define ROW_ID(identifier) identifier, #identifier
#define IDENT(name) .id = name, .identifier = #name

#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }

constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

/// Solo listening never reaches a settings file, in either direction.
constexpr std::uint32_t kHear = kNotSaved | kNotLoadable;
/// Neither read from nor written to settings files.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;

constexpr int kCoarseLadder = 0x12000000; ///< the coarse slider ladder of the time settings
constexpr int kRatioLadder = 0x11000000;  ///< the ratio ladder

constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth,
                             std::array<const char*, 4> names) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = names,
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

/// Format code, minimum, maximum, step, curve exponent and display scale.
struct Range {
    int format;
    double minimum, maximum, step, curve, scale;
};

constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names, Range r,
                               DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Float, .shortCode = code,
            .key = key, .names = names, .flags = flags, .typeCode = 3, .formatCode = r.format,
            .minimum = r.minimum, .maximum = r.maximum, .step = r.step, .curve = r.curve,
            .scale = r.scale, .defaultRef = d, .width = width};
}

/// A float shown in decibels against `reference`.
constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, std::array<const char*, 4> names, Range r,
                                 double reference, DefaultRef d) {
    DefinitionRow row = number(id, identifier, code, key, names, r, d);
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

/// A ratio: the float with the reversed-slider class, "INF" at its top.
constexpr DefinitionRow ratio(std::int32_t id, const char* identifier, const char* code,
                              const char* key, std::array<const char*, 4> names, DefaultRef d) {
    DefinitionRow row =
        number(id, identifier, code, key, names, {kRatioLadder, 1, 1000, 10000, 5, 1}, d);
    row.kind = ElementKind::FloatRev;
    row.typeCode = 6;
    row.highEnd = {"INF", 1000};
    return row;
}

constexpr DefinitionRow integer(std::int32_t id, const char* identifier, const char* code,
                                const char* key, std::array<const char*, 4> names, double lo,
                                double hi, double fullScale, DefaultRef d) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Int, .shortCode = code,
            .key = key, .names = names, .minimum = lo, .maximum = hi, .step = fullScale,
            .defaultRef = d};
}

constexpr DefinitionRow choice(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names,
                               OptionRows options, int valueStep, DefaultRef d,
                               std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Enum, .shortCode = code,
            .key = key, .names = names, .flags = flags, .options = options,
            .valueStep = valueStep, .defaultRef = d, .width = width};
}

constexpr DefinitionRow withLow(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

constexpr DefinitionRow withHigh(DefinitionRow row, const char* text, double value) {
    row.highEnd = {text, value};
    return row;
}

constexpr DefinitionRow withFlags(DefinitionRow row, std::uint32_t flags, int width = 0,
                                  int height = 0) {
    row.flags |= flags;
    if (width > 0)
        row.width = width;
    if (height > 0)
        row.height = height;
    return row;
}

/// A two-channel meter over meters 0 and 1 of a block's display histories.
constexpr DefinitionRow bars(std::int32_t id, const char* identifier, MeterBlock block,
                             MeterScale scale, int colourScheme) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = kBypassDisplay};
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = colourScheme,
                          .block = block, .meter = 0, .secondOffset = 1, .scale = scale};
    return row;
}

constexpr DefinitionRow display(std::int32_t id, const char* identifier, ElementKind kind,
                                std::array<const char*, 4> names, std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = kind, .names = names, .flags = flags};
}

constexpr MeterScale kGainScale{.kind = 1, .range = -24, .start = 0, .major = 6, .minor = 1};
constexpr MeterScale kOldGainScale{.kind = 1, .range = -12, .start = 0, .major = 6, .minor = 1};

// ---- Highs: the Rarovada Rezid page -----------------------------------------------------
constexpr Range kPercent{0, 0, 1, 10, 1, 100};
constexpr Range kHiyfFrequency{0, 200, 20000, 48000, 1, 1};

const DefinitionRow kHighs[] = {
    header(ROW_ID(ID_SUBLEVEL_HIGHSEFFECTS), "Highs"),
    page(ROW_ID(ID_SUBLEVEL_HIYF), 1, {"Rarovada Rezid"}),
    header(ROW_ID(ID_ALLBASSHIGHS_MAIN2), "Bass & Highs"),
    header(ROW_ID(ID_HIYF_MAIN), "Effect"),
    boolean(ROW_ID(PARAM_hiyf_on), 1, "HiyfOn", "Highs On", {"Rarovada Rezid|%s"},
            PROCESSING(highs.on)),
    boolean(ROW_ID(PARAM_hiyf_diff), 0, "HiyfDiff", "Difference", {"Difference|%s"},
            PROCESSING(highs.difference), kVisibleFollowsAvailability, 50),
    boolean(ROW_ID(PARAM_hiyf_hear), 0, "HiyfHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50),
    boolean(ROW_ID(PARAM_hiyf_highpass_detection_delossifier), 0, "HiyfHpMp",
            "Highpass filter follows Delossifier",
            {"Follow Delossifier (off if no MPEG)|%s", "Follow Delossifier|%s"},
            PROCESSING(highs.followDelossifier)),
    withFlags(choice(ROW_ID(PARAM_hiyf_before_mb), "HiyfBefM", "Before Multibands",
                     {"Before multibands|%s"}, kHiyfBiyfPlaceOptions, 16,
                     PROCESSING(highs.beforeMultibands)),
              kVisibleFollowsAvailability),
    boolean(ROW_ID(PARAM_hiyf_highpass_detection_auto), 0, "HiyfHpAu",
            "Auto detect highpass filter", {"Auto detect highpass|%s"},
            PROCESSING(highs.autoDetectHighpass), 0, 50),
    number(ROW_ID(PARAM_hiyf_volume), "HiyfVol", "Effect strength",
           {"Effect strength|%.0f%%", "Strength|%.0f%%"}, kPercent, PROCESSING(highs.strength)),
    integer(ROW_ID(PARAM_hiyf_shape_width), "HiyfSW", "Highs - Shape width", {"Band width|%d"}, 1,
            1024, 4096, PROCESSING(highs.shapeWidth)),
    number(ROW_ID(PARAM_hiyf_shape_distance), "HiyfSD", "Highs - Band distance",
           {"Band distance|%.0f%%"}, kPercent, PROCESSING(highs.bandDistance)),
    header(ROW_ID(ID_HIYF_FREQS), "Frequency range"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS), "More Rarovada Rezid settings"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_QUALITY), "Quality"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_FILTERING), "Filtering"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_OTHER), "Miscellaneous"),
    number(ROW_ID(PARAM_hiyf_start_at_freq_2), "HiyfEF", "Maximum working above",
           {"Generate highs above|%.0f Hz"}, kHiyfFrequency, PROCESSING(highs.maximumWorkingAbove)),
    number(ROW_ID(PARAM_hiyf_start_at_freq_1), "HiyfSF", "Slope up to", {"Slope up to|%.0f Hz"},
           kHiyfFrequency, PROCESSING(highs.slopeUpTo)),
    number(ROW_ID(PARAM_hiyf_peak_distance_multiplier), "HiyfPDM", "Peak Distance Multiplier",
           {"Peak Distance Multiplier|%.1f x"}, {1, 1, 4, 10, 1, 1},
           PROCESSING(highs.peakDistanceMultiplier), 0, 35),
    number(ROW_ID(PARAM_hiyf_peak_distance_maximum), "HiyfPDX", "Peak Distance Maximum",
           {"Peak Distance Maximum|%.0f Hz"}, {0, 100, 5000, 96000, 1, 1},
           PROCESSING(highs.peakDistanceMaximum), 0, 35),
    boolean(ROW_ID(PARAM_hiyf_shape_collect_immediately), 0, "HiyfBLOC",
            "Highs - Block during collection of shape", {"Block on startup|%s"},
            PROCESSING(highs.blockDuringShapeCollection), kNoFile),
    boolean(ROW_ID(PARAM_hiyf_x4), 0, "HiyfX4", "Highs - Oversampled", {"4x oversampling|%s"},
            PROCESSING(highs.oversampled), 0, 35),
    boolean(ROW_ID(PARAM_hiyf_on_beta008_one_band), 0, "Hiyf008", "Highs - 1 Band (7.85 BETA008)",
            {"Wideband|%s"}, PROCESSING(highs.oneBand), 0, 35),
    header(ROW_ID(ID_HIYF_MAIN_INSPECTRUM), "Input spectrum"),
    withFlags(display(ROW_ID(INPUT_HIYF), ElementKind::Spectrum, {"|"}),
              kBypassDisplay | kVisibleFollowsAvailability, 0, 355),
    header(ROW_ID(ID_HIYF_MAIN_OUTSPECTRUM), "Output spectrum"),
    withFlags(display(ROW_ID(OUTPUT_HIYF), ElementKind::Spectrum, {"|"}),
              kBypassDisplay | kVisibleFollowsAvailability, 0, 355),
    header(ROW_ID(ID_HIYF_MAIN_GATE), "Gating"),
    decibels(ROW_ID(PARAM_hiyf_NoiseLevel), "HiyfNL", "Threshold (gate)",
             {"Threshold (gate)|%+.1f dB (%.1f%%)"}, {1, 0, 100, 1000, 2, 1}, 100, lit(0)),
};

// ---- Highs exciter ----------------------------------------------------------------------
// The exciter's record starts with values of its own (a silent strength);
// the page's factory settings are these.
const DefinitionRow kHighsExciter[] = {
    page(ROW_ID(ID_SUBLEVEL_HIGHS_EXCITER), 2, {"Highs exciter"}),
    header(ROW_ID(ID_HE_MAIN), "Highs exciter"),
    boolean(ROW_ID(PARAM_HE_on), 1, "HEOn", "Highs Exciter On", {"Highs exciter|%s"},
            PROCESSING(highsExciter.on)),
    boolean(ROW_ID(PARAM_HE_diff), 0, "HEDiff", "Difference", {"Difference|%s"},
            PROCESSING(highsExciter.difference), kVisibleFollowsAvailability, 50),
    boolean(ROW_ID(PARAM_HE_hear), 0, "HEHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50),
    withFlags(choice(ROW_ID(PARAM_HE_place), "HEPlace", "Place in chain", {"Location|%s"},
                     kHighsExciterPlaceOptions, 16, PROCESSING(highsExciter.place)),
              kVisibleFollowsAvailability),
    decibels(ROW_ID(PARAM_HE_effectStrength), "HEStre", "Effect strength",
             {"Effect strength|%.1f dB (%.0f %%)"}, {1, 0.25, 8, 64, 1, 100}, 1, lit(1)),
    number(ROW_ID(PARAM_HE_start_freq), "HEStaFrq", "Start frequency", {"No effect below|%.0f Hz"},
           {0, 2000, 20000, 1920000, 1, 1}, lit(3500)),
    number(ROW_ID(PARAM_HE_end_freq), "HEEndFrq", "End frequency", {"Full effect above|%.0f Hz"},
           {0, 2000, 20000, 1920000, 1, 1}, PROCESSING(highsExciter.endFrequency)),
    boolean(ROW_ID(PARAM_HE_invert), 0, "HEInvert", "Invert",
            {"Invert phase (reduces existing highs)|%s"}, PROCESSING(highsExciter.invert)),
    boolean(ROW_ID(PARAM_HE_swap_channels), 0, "HESwapCh", "Swap channels", {"Swap channels|%s"},
            PROCESSING(highsExciter.swapChannels)),
    number(ROW_ID(PARAM_HE_percentage_of_peak), "HEPerPea", "Part of peak", {"Roughness|%.1f%%"},
           {1, 0.05, 0.75, 1, 1, 100}, lit(0.25)),
    number(ROW_ID(PARAM_HE_percentage_of_adjustment), "HEPerAdj", "Adjustment speed",
           {"Tightness (follow dropping levels faster)|%.1f%%"}, {1, 0.001, 0.1, 1, 1, 100},
           lit(0.01)),
    boolean(ROW_ID(PARAM_HE_use_climbing_offset), 0, "HEClimb", "Use climbing offset",
            {"Use climbing offset|%s"}, PROCESSING(highsExciter.climbingOffset), kNoFile),
    choice(ROW_ID(PARAM_HE_oversample), "HEOver", "Oversampling", {"Oversampling|%s"},
           kHighsExciterOversampleOptions, 16, lit(2)),
    header(ROW_ID(ID_OPEN_HE_INSANE_SETTINGS), "Advanced settings"),
};

// ---- Bandpass ---------------------------------------------------------------------------
// The filter's switches and frequencies start from the instance's own
// values, which its record does not hold.
const DefinitionRow kBandpass[] = {
    page(ROW_ID(ID_SUBLEVEL_BANDPASS), 1, {"Bandpass"}),
    header(ROW_ID(ID_SUBLEVEL_BANDPASS_METERBAR), "Bandpass"),
    header(ROW_ID(ID_OPEN_OUTPUT_GEN), "General"),
    boolean(ROW_ID(PARAM_LowpassFilterEnabled), 1, "BpEnable", "Enabled", {"Bandpass filter|%s"},
            lit(0)),
    boolean(ROW_ID(PARAM_bandpass_hear), 0, "BpHear", "Hear", {"Hear|%s"}, lit(0), kHear),
    withFlags(display(ROW_ID(ID_BANDPASSMINI_HPF), ElementKind::BandpassMini, {"%d-%d Hz|"}),
              kVisibleFollowsAvailability),
    header(ROW_ID(ID_OPEN_OUTPUT_HI), "Highpass"),
    header(ROW_ID(ID_OPEN_OUTPUT_HI_INSANE_SETTINGS), "More highpass settings"),
    withLow(number(ROW_ID(PARAM_HighpassFilterFrequency), "BpHigFrq", "Highpass filter",
                   {"Remove audio below|%.0f Hz", "Highpass|%.0f Hz"}, {0, 0, 150, 3840000, 1, 1},
                   lit(30)),
            "off", 0),
    choice(ROW_ID(PARAM_HighpassFilterPhaseLinearMode), "BpPlMode", "Highpass filter linearity",
           {"Phase linear highpass filter|%s", "HPF phase linear|%s"}, kHighpassPhaseLinearOptions,
           5, lit(0)),
    choice(ROW_ID(PARAM_HighpassFilter_non_phase_linear_order), "BpPlOrd",
           "Non-phase-linear highpass filter order",
           {"Highpass filter order (non-phase linear)|%s", "Highpass order (non-phase linear)|%s",
            "HPF order (non-phase linear)|%s"},
           kHighpassOrderOptions, 20, lit(6)),
    boolean(ROW_ID(PARAM_highpass_precise_filter_2019), 0, "BpPrec",
            "Highpass accurate frequency calculation", {"Legacy filter|%s"}, lit(1),
            kInverted | kDeprecated),
    boolean(ROW_ID(PARAM_highpass_in_side_chains), 0, "BpSide", "Highpass in side chains",
            {"Act as if highpass is at start (if in phase linear mode)|%s",
             "Act as if highpass is at start|%s"},
            lit(1)),
    number(ROW_ID(PARAM_highpass_sidechain_offset), "BpSideOf", "Highpass in side chain offset",
           {"Pre-process offset to reduce artifacts|%.1f Hz"}, {1, 0, 10, 100, 1, 1}, lit(3.5)),
    number(ROW_ID(PARAM_highpass_sidechain_offset_bigstep), "BpSideOB",
           "Highpass in side chain offset - Big step",
           {"Pre-process offset to reduce AGC artifacts|%.1f Hz"}, {1, 0, 20, 100, 1, 1}, lit(10)),
    boolean(ROW_ID(PARAM_highpass_force_post_filter), 0, "BpPost", "Highpass post filter",
            {"Post filter to avoid DC offset|%s"}, lit(1)),
    boolean(ROW_ID(PARAM_highpass_force_post_filter_avoid_artifacts), 0, "BpPostA",
            "Highpass post filter - avoid artifacts", {"Reduce post filter artifacts|%s"}, lit(1)),
    boolean(ROW_ID(PARAM_highpass_diff), 0, "HpfDiff", "Difference (HPF)", {"Difference|%s"},
            lit(0), kVisibleFollowsAvailability),
    header(ROW_ID(ID_OPEN_OUTPUT_LOW), "Lowpass"),
    header(ROW_ID(ID_OPEN_OUTPUT_LOW_INSANE_SETTINGS), "More lowpass settings"),
    withHigh(number(ROW_ID(PARAM_LowpassFilterFrequency), "BpLowFrq", "Lowpass filter",
                    {"Remove audio above|%.0f Hz", "Lowpass|%.0f Hz"},
                    {0, 0, 24000, 3840000, 1, 1}, lit(20000)),
             "off", 23999.99),
    {IDENT(ID_Lowpass_Overridden_By_FM), .kind = ElementKind::DisplayText, .names = {"%s|"},
     .flags = kVisibleFollowsAvailability, .maxLength = 64},
    boolean(ROW_ID(PARAM_LowpassBeforeProcessing), 0, "BbLowPre", "Lowpass filter before processing",
            {"Filter before processing (never below 16 kHz)|%s", "Filter before processing|%s",
             "Before processing|%s"},
            lit(1)),
    boolean(ROW_ID(PARAM_lowpass_diff), 0, "LpfDiff", "Difference (LPF)", {"Difference|%s"},
            lit(0), kVisibleFollowsAvailability),
};

// ---- Wideband compressor ----------------------------------------------------------------
// Shared settings come from the common record of the digital type (the
// analog type's copy starts from the multiband values), the type's own
// settings from the digital and analog records.
const DefinitionRow kWidebandGeneral[] = {
    page(ROW_ID(ID_SUBLEVEL_SINGLEBAND2), 1, {"Wideband Compressor", "Wideband Compr."}),
    header(ROW_ID(ID_OPEN_SINGLE_GEN2), "General"),
    boolean(ROW_ID(PARAM_Singleband2_on), 1, "Si2Enab", "Enabled", {"Wideband compressor|%s"},
            PROCESSING(singlebandCompressorCommon.enabled)),
    boolean(ROW_ID(PARAM_Singleband2_diff), 0, "Si2Diff", "Difference", {"Difference|%s"},
            PROCESSING(singlebandCompressorCommon.inputOption), kVisibleFollowsAvailability),
    boolean(ROW_ID(PARAM_Singleband2_hear), 0, "Si2Hear", "Hear", {"Hear|%s"}, lit(0), kHear),
    choice(ROW_ID(PARAM_Singleband2_Type12), "Sb12", "Compressor Type",
           {"Compressor type|%s", "Type|%s"}, kCompressorTypeOptions, 20,
           PROCESSING(singlebandCompressorCommon.i1), kDeprecated),
    header(ROW_ID(ID_OPEN_SINGLEBAND_SPEEDS), "Speeds"),
    header(ROW_ID(ID_OPEN_SINGLEBAND_OTHER), "Other settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_COMPATIBILITY), "Compatibility settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND2_QUICKADJUST), "Quick adjust"),
    decibels(ROW_ID(PARAM_Singleband2_DensityDrive), "Si2Dens", "Density", {"Density|%+.1f dB"},
             {1, 0.5, 2, 1024, 2.5, 1}, 1, PROCESSING(singlebandCompressorCommon.levelScale)),
    withFlags(number(ROW_ID(PARAM_Singleband2_TotalMultiplier), "Si2Aggr", "Aggressiveness",
                     {"Hotter|%c %.1f"}, {1, 0.1, 10, 100, 2, 1},
                     PROCESSING(singlebandCompressorCommon.timeDivisor)),
              kReciprocalCurve),
    bars(ROW_ID(ID_Singleband2_OutBar), MeterBlock::SinglebandCompressor, kGainScale, 19),
    bars(ROW_ID(ID_Singleband_OutBar3), MeterBlock::SinglebandCompressor2, kGainScale, 19),
    header(ROW_ID(ID_OPEN_Singleband3_SPEEDUP), "Compatibility"),
    boolean(ROW_ID(PARAM_Singleband3_allow_SPEEDUP), 0, "Sb3Fast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"}, lit(1),
            kInverted | kDeprecated),
    boolean(ROW_ID(PARAM_Singleband3_symmetric_release_threshold_autopow2), 0, "Sb3SRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS3), "Levels"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_THRESHOLD), "More threshold settings"),
    decibels(ROW_ID(PARAM_Singleband2_amplification), "Si2Amp", "Singleband Drive",
             {"Drive|%+.1f dB"}, {1, 0.5, 8, 100, 2, 1}, 1,
             PROCESSING(singlebandCompressorCommon.controlLevel)),
    decibels(ROW_ID(PARAM_Singleband2_amplification_out), "Si2AmpO", "Output Level",
             {"Output Level|%+.1f dB"}, {1, 0.125, 1, 100, 1, 100}, 1,
             PROCESSING(singlebandCompressorCommon.outputTrimA)),
    decibels(ROW_ID(PARAM_Singleband2_threshold), "Si2Thre", "Threshold level",
             {"Threshold|%+.1f dB"}, {1, 4096, 32768, 524288, 5, 1}, 32768,
             PROCESSING(singlebandCompressorCommon.threshold)),
    withHigh(decibels(ROW_ID(PARAM_Singleband3_threshold_stop), "Si2ThreS", "Threshold stop level",
                      {"Threshold stop|%+.1f dB"}, {1, 1024, 131072, 524288, 5, 1}, 32768,
                      PROCESSING(singlebandCompressor2.thresholdScale)),
             "off", 130072),
    number(ROW_ID(PARAM_Singleband2_knee), "Si2Knee", "Knee", {"Knee|%.1f dB"},
           {1, 0, 32, 100, 1, 1}, PROCESSING(singlebandCompressorCommon.driveDb)),
    header(ROW_ID(ID_OPEN_SINGLE_LIMIT3), "Limit"),
    withHigh(decibels(ROW_ID(PARAM_Singleband2_clip), "Si2Lim", "Limit level", {"Limiter|%+.1f dB"},
                      {1, 4096, 262144, 33554432, 5, 1}, 32768,
                      PROCESSING(singlebandCompressorCommon.detectorLimit)),
             "off", 2050000),
    number(ROW_ID(PARAM_Singleband3_limit_speed), "S3LTIME", "Limit speed",
           {"Limit speed|%.1f$ ms"}, {1, 0.1, 50, 1000, 2, 1},
           PROCESSING(singlebandCompressor2.lookaheadMs), kReversedSlider),
    number(ROW_ID(PARAM_Singleband3_limit_speed_right), "S3LIRS", "Limit speed to the future",
           {"Relative limit time to the right|x %.2f"}, {2, 1, 50, 1000, 2, 1}, lit(1),
           kReversedSlider),
    number(ROW_ID(PARAM_Singleband2_limiter_attack_distortion), "Si2LimD",
           "Limiter attack distortion", {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"},
           {1, 0.002, 0.2, 1, 1, 100}, PROCESSING(singlebandCompressor.limiterAttackDistortion), 0,
           50),
    number(ROW_ID(PARAM_Singleband2_clip_release), "Si2LimRl",
           "Limiter Maximum Release (time to rise 10 dB in ms)",
           {"Override limiter release|%+.2f ms"}, {0, 0.001, 500, 1000000, 2, 1},
           PROCESSING(singlebandCompressor.clipReleaseMs), kReversedSlider, 50),
    boolean(ROW_ID(PARAM_Singleband3_limit_before_compress), 0, "S3LBC", "Limit before compress",
            {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, lit(1), 0, 50),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_LIMITER), "More limiter settings"),
    choice(ROW_ID(PARAM_Singleband3_legacy_limiter), "S3LEGLIM", "Legacy limiter",
           {"Limit type|%s"}, kLegacyLimiterOptions, 16, lit(1), 0, 50),
};

constexpr Range kShape{0, 0.25, 500, 16384, 8, 1};
constexpr Range kMaxSpeed{1, 0.0001, 50, 32768, 5, 1};
constexpr Range kShare{0, 0, 1, 1, 1, 100};
constexpr Range kRise{3, 0, 1, 1, 30, 1};

const DefinitionRow kWidebandSpeeds[] = {
    header(ROW_ID(ID_OPEN_SINGLE_ATTACK3), "Attack"),
    number(ROW_ID(PARAM_Singleband2_downspeed), "Si2Dwn", "Attack (time to drop 86%% in ms)",
           {"Attack speed|%.1f$ ms"}, {kCoarseLadder, 10, 5000, 10000, 3, 1},
           PROCESSING(singlebandCompressorCommon.attackTimeScale), kReversedSlider),
    withHigh(number(ROW_ID(PARAM_Singleband3_attackSpeedThreshold), "S3AThres", "Max Attack Speed",
                    {"Max attack speed|%.3f dB/s"}, kMaxSpeed,
                    PROCESSING(singlebandCompressor2.attackLimitDb)),
             "unlimited", 49),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_ATTACK), "More attack settings"),
    withLow(number(ROW_ID(PARAM_Singleband3_peak_mode_attack_speedup), "S3AFasA",
                   "Speedup start of attack", {"Start attack immediately|%.0f%%"}, kShare, lit(1)),
            "off", 0),
    boolean(ROW_ID(PARAM_Singleband3_attackResistance_AutoFix), 0, "S3NSlAuA",
            "Auto Fix Attack Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated),
    number(ROW_ID(PARAM_Singleband3_attackResistance), "S3NSlowA", "Attack Shape",
           {"Attack Shape|%4.1f", "Shape|%4.1f"}, kShape, lit(1)),
    number(ROW_ID(PARAM_Singleband3_attackSpeedLetThrough), "S3ASlow",
           "Attack Oil Temperature Effect",
           {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0.1)),
    number(ROW_ID(PARAM_Singleband3_attack_oil_temperature_rise_speed), "S3ATSpd",
           "Attack Oil Temperature Rise Speed",
           {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.05)),
    number(ROW_ID(PARAM_Singleband2_attack_gamma), "Si2AtGa", "Attack Gamma",
           {"Attack Gamma|%.2f"}, {2, 0.5, 5, 32, 1, 1},
           PROCESSING(singlebandCompressor.attackGamma)),
    boolean(ROW_ID(PARAM_Singleband2_attack_compatibility_mode), 0, "Si2AtCo",
            "Attack compatibility mode",
            {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"}, lit(0),
            kNotTranslated | kNotSaved),
    header(ROW_ID(ID_OPEN_SINGLE_RELEASE3), "Release"),
    number(ROW_ID(PARAM_Singleband2_upspeed), "Si2Ups", "Release (time to rise 10 dB in ms)",
           {"Release speed|%.1f$ ms"}, {kCoarseLadder - 1, 6.25, 5000, 1000000, 8, 1},
           PROCESSING(singlebandCompressorCommon.releaseTimeScale), kReversedSlider),
    withHigh(number(ROW_ID(PARAM_Singleband3_releaseSpeedThreshold), "S3RThres",
                    "Max Release Speed", {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"},
                    kMaxSpeed, PROCESSING(singlebandCompressor2.releaseLimitDb)),
             "unlimited", 49),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_RELEASE), "More release settings"),
    boolean(ROW_ID(PARAM_Singleband3_releaseResistance_AutoFix), 0, "S3NSlAuR",
            "Auto Fix Release Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated),
    number(ROW_ID(PARAM_Singleband3_releaseResistance), "S3NSlowR", "Release Shape",
           {"Release Shape|%4.1f", "Shape|%4.1f"}, kShape, lit(1)),
    number(ROW_ID(PARAM_Singleband3_releaseSpeedLetThrough), "S3RSlow",
           "Release Oil Temperature Effect",
           {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0)),
    number(ROW_ID(PARAM_Singleband3_release_oil_temperature_rise_speed), "S3RTSpd",
           "Release Oil Temperature Rise Speed",
           {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.025)),
    number(ROW_ID(PARAM_Singleband3_nonlinearRelease), "S3RNonL", "Exponential Release",
           {"Exponential Release|%.0f %%"}, kShare, lit(0)),
    number(ROW_ID(PARAM_Singleband2_brake), "Si2Brak", "Soft release start",
           {"Release hold|%.2f ms"}, {1, 0, 1000, 10000, 3, 1},
           PROCESSING(singlebandCompressor.releaseHoldMs)),
    number(ROW_ID(PARAM_Singleband2_release_gamma), "Si2RlGa", "Release Gamma",
           {"Release Gamma|%.2f"}, {2, 0.5, 10, 32, 1, 1},
           PROCESSING(singlebandCompressor.releaseGamma)),
    number(ROW_ID(PARAM_Singleband2_up_travel_factor), "Si2UpTr", "Inertia",
           {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"}, {2, 0, 2, 32, 1, 1},
           PROCESSING(singlebandCompressor.upTravelFactor)),
    number(ROW_ID(PARAM_Singleband2_continuous_release), "Si2Spri", "Gass mode",
           {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"}, kShare,
           PROCESSING(singlebandCompressor.continuousRelease)),
};

constexpr Range kGateRange{1, 0, 32768, 33554432, 5, 1};
constexpr Range kDynamicOverride{1, 0, 2, 32, 1, 1};

/// A relative dynamic speed override: "none" at 0, and its text shows what it
/// makes of the attack and release times (dividing them when it speeds up).
constexpr DefinitionRow linkedSpeeds(DefinitionRow row, bool divide) {
    row.lowEnd = {"none", 0.0};
    row.linked = {.a = PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change,
                  .b = PARAM_Singleband2_downspeed,
                  .factorB = 0.25,
                  .c = PARAM_Singleband2_upspeed,
                  .factorC = 0.4,
                  .divide = divide};
    return row;
}

const DefinitionRow kWidebandDetection[] = {
    header(ROW_ID(ID_OPEN_SINGLE_GATE3), "Release Gate"),
    header(ROW_ID(ID_OPEN_SINGLE_GATE4), "Hold"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_GATE_SPEED), "More gate settings"),
    boolean(ROW_ID(PARAM_Singleband3_max_gate_speed), 0, "Si2GSpM", "Release Gate Speed follow RMS",
            {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, lit(1)),
    number(ROW_ID(PARAM_Singleband3_gate_speed), "Si2GSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1}, lit(4)),
    withLow(decibels(ROW_ID(PARAM_Singleband3_gate_threshold_hard), "Si2GStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB"}, kGateRange, 32768,
                     PROCESSING(singlebandCompressor2.gateThresholdSetting)),
            "off", 0.3),
    withLow(decibels(ROW_ID(PARAM_Singleband2_gate), "Si2Gat", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, kGateRange, 32768,
                     PROCESSING(singlebandCompressorCommon.gateTop)),
            "off", 0.3),
    header(ROW_ID(ID_OPEN_SINGLE3_DYNAMIC), "Dynamic attack/release"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC), "More dynamic attack/release settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC_SLOWER), "When moving slower"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC_FASTER), "When moving faster"),
    withLow(number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change), "S3ADwnDy",
                   "Maximum dynamic attack/release speed adjustment",
                   {"Max dynamic adjustment|%.2fx"}, {2, 1, 10, 100, 1, 1}, lit(1)),
            "off", 1.0),
    number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast), "S3ADF",
           "Dynamic attack/release speed prefer slow moving", {"Reduce fast movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, lit(1.5)),
    number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow), "S3ADS",
           "Dynamic attack/release speed dislike slow moving", {"Reduce slow movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, lit(0.5)),
    linkedSpeeds(number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast),
                   "S32ARF", "Override relative attack/release speedup",
                   {"Max speedup|x%.2f", "Max speedup|x%.2f (%.2fx: %.1f ms, %.1f ms)",
                    "Max speedup|x%.2f (%.2fx)"},
                        kDynamicOverride, lit(1)),
                 true),
    linkedSpeeds(number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow),
                   "S3ARS", "Override relative attack/release slowdown",
                   {"Max slowdown|/%.2f", "Max slowdown|/%.2f (%.2f/: %.1f ms, %.1f ms)",
                    "Max slowdown|/%.2f (%.2f/)"},
                        kDynamicOverride, lit(1)),
                 false),
    header(ROW_ID(ID_OPEN_SINGLE_FEEDBACK3), "Detection"),
    header(ROW_ID(ID_OPEN_SINGLE2_MORE_DETECTION), "More detection settings"),
    header(ROW_ID(ID_OPEN_SINGLE2_MORE_BEHAVIOR), "More behavior settings"),
    choice(ROW_ID(PARAM_Singleband2_DetectionType), "Si2Dete", "Detection type",
           {"Detection type|%s", "Detection|%s"}, kDetectionTypeAnalogOptions, 20,
           PROCESSING(singlebandCompressorCommon.mode)),
    withLow(number(ROW_ID(PARAM_Singleband3_peak_mode), "S3Peak", "Peak mode", {"Peak mode|%.1f"},
                   {1, 1, 50, 128, 1, 1}, lit(1)),
            "off", 1.0),
    boolean(ROW_ID(PARAM_Singleband2_itu1770_bass), 0, "Si2B177B", "ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagC)),
    boolean(ROW_ID(PARAM_Singleband2_itu1770_head), 0, "Si2B177H", "ITU-BS.1770 Head",
            {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagB)),
    boolean(ROW_ID(PARAM_Singleband3_feedback_pow2), 0, "Si2FB2", "Feedback^2",
            {"Feedback\xB2|%s", "^2|%s"}, lit(0)),
    number(ROW_ID(PARAM_Singleband2_feedback), "Si2FB", "Feedback",
           {"Feedback|%.0f%%", "Feedback|%.0f%%"}, kShare,
           PROCESSING(singlebandCompressorCommon.detectorMix)),
    number(ROW_ID(PARAM_Singleband3_lookahead), "S3Ahead", "Lookahead (ms)", {"Lookahead|%.1f ms"},
           {1, 0, 5, 100, 1, 1}, lit(0)),
    number(ROW_ID(PARAM_Singleband2_lookahead), "Si2Look", "Look-ahead time",
           {"Look-ahead|%.1f ms"}, {1, 0, 4, 100, 1, 1},
           PROCESSING(singlebandCompressor.lookaheadMs)),
    integer(ROW_ID(PARAM_Singleband3_rms_size), "Si2RMSsi", "RMS size (ms)", {"RMS size|%d ms"}, 0,
            40, 500, lit(0)),
};

const DefinitionRow kWidebandRatio[] = {
    header(ROW_ID(ID_OPEN_SINGLE_RATIO4), "Ratio"),
    header(ROW_ID(ID_OPEN_SINGLE_RATIO3), "Behavior"),
    header(ROW_ID(ID_OPEN_SINGLE_CHANNELS), "Channels"),
    ratio(ROW_ID(PARAM_Singleband2_ratio), "Si2Rat", "Ratio", {"Ratio|%.1f$ : 1"},
          PROCESSING(singlebandCompressorCommon.ratio)),
    boolean(ROW_ID(PARAM_Singleband3_ratio_progressive), 0, "Si2RatPr", "Ratio progressive",
            {"Progressive ratio|%s"}, lit(0)),
    boolean(ROW_ID(PARAM_Singleband3_ratio_progressive_UPDATED), 0, "Si2RarUp",
            "Ratio progressive __UPDATED__", {"Progressive ratio __UPDATED__|%s"}, lit(1)),
    ratio(ROW_ID(PARAM_Singleband3_ratio_max), "Si2RatM", "Ratio Max", {"Max Ratio|%.1f : 1"},
          lit(1)),
    number(ROW_ID(PARAM_Singleband3_ratio_max_at), "Si2RatMA", "Ratio max position",
           {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"}, {1, 0, 24, 96, 1, 1},
           lit(12)),
    decibels(ROW_ID(PARAM_Singleband3_max_release_speedup), "Si2MRS",
             "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, lit(0.125)),
    number(ROW_ID(PARAM_Singleband3_covfefe), "S3Covfef", "RMS^2 release compensation",
           {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"},
           {2, 0, 3, 10, 1, 1}, lit(1)),
    number(ROW_ID(PARAM_Singleband3_rms_allow_fast_s_db_band0), "Si2AS",
           "RMS^2 attack slowdown above", {"Sudden attack slowdown threshold|%.1f dB"},
           {1, 0, 48, 96, 1, 1}, lit(12)),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_WINDOW), "Window"),
    withLow(number(ROW_ID(PARAM_Singleband3_window), "Si2Win", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, lit(0)),
            "off", 0.0),
    withHigh(number(ROW_ID(PARAM_Singleband2_channel_separation), "Si2ChSe", "Channel separation",
                    {"Channel separation|%.0f%%", "Separation|%.0f%%"}, kShare,
                    PROCESSING(singlebandCompressorCommon.channelLink)),
             "max", 1.0),
    withHigh(number(ROW_ID(PARAM_Singleband3_channel_linking), "S3ChLi", "Channel linking",
                    {"Channel linking|%.1f dB", "Linking|%.1f dB"}, {1, 0, 32, 100, 1, 1},
                    PROCESSING(singlebandCompressor2.linkToleranceDb)),
             "none", 32.0),
    withLow(withHigh(number(ROW_ID(PARAM_Singleband3_keep_sum_of_channels_constant), "S3ChCons",
                            "Keep sum of channels constant", {"Constant sum|%.0f%%"}, kShare,
                            lit(0)),
                     "max", 1.0),
            "off", 0.0),
    number(ROW_ID(PARAM_Singleband3_lowpass_filter_start), "S3LPFS", "Lowpass Filter frequency",
           {"Lowpass below|%.0f"}, {-1, 10, 24000, 65536, 2, 1}, lit(200)),
    header(ROW_ID(ID_OPEN_SINGLE_NONSTANDARDATTACK), "Non-standard attack"),
    boolean(ROW_ID(PARAM_Singleband2_fast_attack_on), 0, "Si2FAOn", "Fast Attack enabled",
            {"Loud burst protection|%s"}, PROCESSING(singlebandCompressor.fastAttackOn)),
    number(ROW_ID(PARAM_Singleband2_fast_attack_ratio), "Si2FARat", "Fast Attack Ratio",
           {"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"}, {2, 1.25, 4, 16, 2, 1},
           PROCESSING(singlebandCompressor.fastAttackRatio)),
    decibels(ROW_ID(PARAM_Singleband2_fast_enable_minimum_drop), "Si2FMin",
             "Loud burst minimum drop band 10",
             {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"},
             {2, 1, 16, 64, 2, 1}, 1, PROCESSING(singlebandCompressor.fastMinimumDrop)),
    number(ROW_ID(PARAM_Singleband2_fast_attack_faster), "Si2FAttF", "Fast Attack",
           {"Fast Attack|%.2f ms"}, {2, 0, 1000, 10000, 3, 1},
           PROCESSING(singlebandCompressor.fastAttackMs), kReversedSlider),
    number(ROW_ID(PARAM_Singleband2_fast_release_faster), "Si2FRelF", "Fast Release speedup",
           {"Release speedup|x%.2f"}, {1, 1, 500, 2000, 8, 1},
           PROCESSING(singlebandCompressor.fastReleaseSpeedup)),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS2A), "Non-standard release"),
    number(ROW_ID(PARAM_Singleband2_dynamic_rise), "Si2DyRi", "Dynamic release speed",
           {"Dynamic release|%.2f", "Dynamic release|%.2f"}, {2, 0, 1, 1, 1, 1},
           PROCESSING(singlebandCompressor.dynamicRise)),
    number(ROW_ID(PARAM_Singleband2_constant_to_1), "Si2Cons1", "Dynamic release to 0 dB",
           {"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, {2, 0, 1, 1, 1, 1},
           PROCESSING(singlebandCompressor.constantTo1)),
    header(ROW_ID(ID_OPEN_SINGLE_TRADITIONAL), "Non-standard tweaks"),
    number(ROW_ID(PARAM_Singleband2_RMS_block_size), "Si2RmsBS", "RMS block size",
           {"RMS block size|%.1f ms"}, {1, 0.1, 40, 1000, 1, 1},
           PROCESSING(singlebandCompressor.rmsBlockSizeMs)),
    number(ROW_ID(PARAM_Singleband2_PEAK_base_value), "Si2PkBV", "Peak smoothing",
           {"Peak smoothing|%.2f ms"}, {2, 0.1, 10, 100, 1, 1},
           PROCESSING(singlebandCompressor.peakSmoothingMs)),
    number(ROW_ID(PARAM_Singleband2_PEAK_bass_sensitivity), "Si2PkBS", "Peak bass detection",
           {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, {0, 40, 400, 1, 1, 1},
           PROCESSING(singlebandCompressor.peakBassHz)),
    integer(ROW_ID(PARAM_Singleband2_PEAK_bass_pow), "Si2PkBP", "Smoothing bass power",
            {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, 0, 5, 10,
            PROCESSING(singlebandCompressor.peakBassPow)),
    // The side chain page.
    page(ROW_ID(ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN), 2, {"Side chain"}),
    header(ROW_ID(ID_OPEN_SINGLE2_SIDECHAIN), "Side chain", 3),
    boolean(ROW_ID(PARAM_Singleband2_peq_on), 0, "Si2PeqOn", "Peq On",
            {"Configurable sidechain|%s", "PEQ|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagD)),
    {IDENT(PARAM_Singleband2_peq), .kind = ElementKind::Peq, .shortCode = "Si2PEQ",
     .key = "PEQ", .names = {"PEQ|"}, .flags = kBypassDisplay, .maxLength = 12,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         return s.singlebandCompressorCommon.weightingCurve;
     }},
     .width = 300, .height = 400},
};

// ---- Old wideband compressor ------------------------------------------------------------
constexpr Range kOldSpeed{-1, 0, 1, 1, 20, 381735};
constexpr Range kOldDecay{1, 0, 1, 1, 10, 37279.5625};

const DefinitionRow kOldWideband[] = {
    withFlags(page(ROW_ID(ID_SUBLEVEL_SINGLEBAND), 2, {"Old wideband compressor", "Old WB"}),
              kDeprecated),
    header(ROW_ID(ID_OPEN_SINGLE_GEN), "General (DEPRECATED)"),
    boolean(ROW_ID(PARAM_Singleband_on), 1, "SiEnab", "Enabled", {"Old wideband compressor|%s"},
            PROCESSING(singleband.enabled), kDeprecated),
    boolean(ROW_ID(PARAM_Singleband_diff), 0, "SiDiff", "Difference", {"Difference|%s"},
            PROCESSING(singleband.difference), kVisibleFollowsAvailability),
    header(ROW_ID(ID_OPEN_SINGLE_STYLE), "Style settings"),
    boolean(ROW_ID(PARAM_Singleband_AgcStyle), 0, "SiAgc", "AGC RMS style Enabled",
            {"RMS style|%s"}, lit(0)),
    header(ROW_ID(ID_OPEN_SINGLE_AMP), "Amplification"),
    bars(ROW_ID(ID_Singleband_OutBar2), MeterBlock::Singleband, kOldGainScale, 11),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS), "Normal style settings"),
    number(ROW_ID(PARAM_Singleband_compr_maxvol), "SiMaxVol", "Maximum volume",
           {"Maximum volume|%.2f"}, {2, 0, 10, 20, 1, 1}, PROCESSING(singleband.maximumVolume)),
    number(ROW_ID(PARAM_Singleband_compr_upspeed), "SiUpSp", "Attack speed",
           {"Upspeed|%7.5f dB/sec/6 dB"}, kOldSpeed, PROCESSING(singleband.upspeed)),
    number(ROW_ID(PARAM_Singleband_compr_downspeed), "SiDownSp", "Decay speed",
           {"Downspeed|%7.5f dB/sec/6 dB"}, kOldDecay, PROCESSING(singleband.downspeed)),
    number(ROW_ID(PARAM_Singleband_compr_limiter), "SiCoLi", "Above Top Limiter",
           {"Compress/Limit|%4.2f", "C/L|%4.2f"}, {2, 0, 1, 1, 1, 1},
           PROCESSING(singleband.compressLimit)),
    header(ROW_ID(ID_OPEN_SINGLE_AGCSPEEDS), "AGC style settings"),
    decibels(ROW_ID(PARAM_Singleband_AgcStyle_target_level), "SiAgMaxV",
             "AGC RMS style Target RMS level", {"RMS style target level|%.2f dB"},
             {0, 0, 100000, 200000, 2, 1}, 87100, lit(25000)),
    number(ROW_ID(PARAM_singlebandFinalAgc_compr_upspeed), "SiAgUpSp", "AGC RMS style Attack speed",
           {"RMS style upspeed|%7.5f dB/sec/6 dB"}, kOldSpeed, lit(0.000007)),
    number(ROW_ID(PARAM_singlebandFinalAgc_compr_downspeed), "SiAgDnSp",
           "AGC RMS style Decay speed", {"RMS style downspeed|%7.5f dB/sec/6 dB"}, kOldDecay,
           lit(0.000241506)),
    number(ROW_ID(PARAM_Singleband_AgcStyle_remove_remaining_peaks_above), "SiRmPA1",
           "AGC RMS style Remove remaining peaks above",
           {"RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"},
           {0, 1, 5, 10, 1, 100}, lit(1.5)),
};

#undef PROCESSING

// ---- Build-time rules -------------------------------------------------------------------

/// What the builder keeps from the elements it built for the rules of later ones.
struct Kept {
    bool delossifier = false; ///< the hole filler is available and on
    double linearity = 0;     ///< the high-pass filter's linearity mode
    bool on = false;          ///< W: the wideband compressor is available and on
    bool analog = true;       ///< T = 2
    int meterMode = 1;        ///< M: 1 the new compressor off, 2 digital, 3 analog
    double aggressiveness = 1; ///< K, at least 0.01
    bool dynamicOn = false;   ///< the dynamic attack/release adjustment is active
    double detection = 0;     ///< the detection type
    bool rmsStyle = false;    ///< the old compressor's RMS style
};

/// A float shows a number: above its low end text's value and below its high one's.
bool showsNumber(double value, const DefinitionRow& row) {
    return rules::inUse(value, {.hasLow = row.lowEnd.text != nullptr,
                                .low = static_cast<float>(row.lowEnd.value),
                                .hasHigh = row.highEnd.text != nullptr,
                                .high = static_cast<float>(row.highEnd.value)});
}

const DefinitionRow& rowOf(std::span<const DefinitionRow> rows, std::int32_t id) {
    for (const DefinitionRow& row : rows)
        if (row.id == id)
            return row;
    return rows.front();
}

class Builder {
public:
    explicit Builder(DefinitionContext& context) : c_(context), t_(context.target()) {}

    void highs();
    void highsExciter();
    void bandpass();
    void widebandGeneral();
    void widebandSpeeds();
    void widebandDetection();
    void widebandRatio();
    void oldWideband();
    void endMarkers();

private:
    double value(std::int32_t id) const { return t_.number(id, 0.0); }
    bool on(std::int32_t id) const { return value(id) != 0.0; }
    void controlsShownWhen(std::int32_t id, bool c) { t_.setVisibleFlag(id, c); }
    void shownWhen(std::int32_t id, bool c) {
        t_.setShownFlag(id, c);
        t_.setVisibleFlag(id, c);
    }
    void defineWithFactor(const DefinitionRow& row, double factor) {
        DefinitionRow copy = row;
        copy.displayFactor = factor;
        c_.define(copy);
    }

    DefinitionContext& c_;
    DefinitionTarget& t_;
    Kept k_;
};

void Builder::highs() {
    c_.selectSection(kSectionRarovadaRezid);
    for (const DefinitionRow& row : kHighs) {
        c_.define(row);
        switch (row.id) {
        case ID_SUBLEVEL_HIYF:
            k_.delossifier = on(PARAM_Delossifier_SpectralHole_On);
            break;
        case PARAM_hiyf_highpass_detection_delossifier:
            controlsShownWhen(row.id, k_.delossifier);
            break;
        default:
            break;
        }
    }
}

void Builder::highsExciter() {
    c_.selectSection(kSectionHighsExciter);
    for (const DefinitionRow& row : kHighsExciter) {
        c_.define(row);
        if (row.id == PARAM_HE_use_climbing_offset)
            shownWhen(row.id, false);
    }
}

void Builder::bandpass() {
    c_.selectSection(kSectionBandpassFilter);
    for (const DefinitionRow& row : kBandpass) {
        c_.define(row);
        switch (row.id) {
        case PARAM_HighpassFilterPhaseLinearMode:
            k_.linearity = value(row.id);
            break;
        case PARAM_HighpassFilter_non_phase_linear_order:
            controlsShownWhen(row.id, k_.linearity != 1);
            break;
        case PARAM_highpass_precise_filter_2019:
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_highpass_in_side_chains:
            controlsShownWhen(row.id, k_.linearity != 2);
            break;
        case PARAM_highpass_sidechain_offset:
        case PARAM_highpass_sidechain_offset_bigstep:
            controlsShownWhen(row.id, k_.linearity != 2 && on(PARAM_highpass_in_side_chains));
            break;
        case PARAM_highpass_force_post_filter_avoid_artifacts:
            controlsShownWhen(row.id, on(PARAM_highpass_force_post_filter));
            break;
        default:
            break;
        }
    }
}

void Builder::widebandGeneral() {
    c_.selectSection(kSectionSinglebandCompressor2);
    for (const DefinitionRow& row : kWidebandGeneral) {
        c_.define(row);
        const bool analog = k_.analog;
        switch (row.id) {
        case PARAM_Singleband2_on:
            k_.on = on(row.id);
            break;
        case PARAM_Singleband2_Type12:
            t_.setStoredCopy(row.id, 1);
            k_.analog = value(row.id) == 2;
            k_.meterMode = !k_.on ? 1 : k_.analog ? 3 : 2;
            break;
        case PARAM_Singleband2_TotalMultiplier:
            k_.aggressiveness = rules::atLeast(value(row.id), 0.01);
            break;
        case ID_Singleband2_OutBar:
            shownWhen(row.id, k_.meterMode == 2);
            break;
        case ID_Singleband_OutBar3:
            shownWhen(row.id, k_.meterMode == 3);
            break;
        case PARAM_Singleband3_allow_SPEEDUP:
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_symmetric_release_threshold_autopow2:
            shownWhen(row.id, analog);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_threshold_stop:
        case PARAM_Singleband3_limit_speed:
        case PARAM_Singleband3_legacy_limiter:
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_limit_speed_right:
            controlsShownWhen(row.id, false);
            break;
        case PARAM_Singleband2_limiter_attack_distortion:
        case PARAM_Singleband2_clip_release:
            shownWhen(row.id, !analog);
            break;
        default:
            break;
        }
    }
}

void Builder::widebandSpeeds() {
    const std::span<const DefinitionRow> rows(kWidebandSpeeds);
    for (const DefinitionRow& row : kWidebandSpeeds) {
        switch (row.id) {
        case PARAM_Singleband2_downspeed:
            defineWithFactor(row, 0.25);
            break;
        case PARAM_Singleband3_attackSpeedThreshold:
            defineWithFactor(row, rules::speedFactor(7500, value(PARAM_Singleband2_downspeed), 0.003));
            break;
        case PARAM_Singleband2_upspeed:
            k_.aggressiveness = 1.0 / k_.aggressiveness;
            defineWithFactor(row, 0.4 * k_.aggressiveness);
            break;
        case PARAM_Singleband3_releaseSpeedThreshold:
            defineWithFactor(row, rules::speedFactor(1260, value(PARAM_Singleband2_upspeed), 0.0018));
            break;
        case PARAM_Singleband2_brake:
            defineWithFactor(row, k_.aggressiveness);
            break;
        default:
            // The attack and release shapes carry the compensation the analog
            // compressor computes while it runs; it starts neutral (1).
            c_.define(row);
            break;
        }
        const bool analog = k_.analog;
        switch (row.id) {
        case PARAM_Singleband3_attackSpeedThreshold:
        case PARAM_Singleband3_attackResistance_AutoFix:
        case PARAM_Singleband3_attackResistance:
        case PARAM_Singleband3_releaseSpeedThreshold:
        case PARAM_Singleband3_releaseResistance_AutoFix:
        case PARAM_Singleband3_releaseResistance:
        case PARAM_Singleband3_nonlinearRelease:
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_peak_mode_attack_speedup:
            shownWhen(row.id, analog);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_attackSpeedLetThrough:
        case PARAM_Singleband3_attack_oil_temperature_rise_speed:
            shownWhen(row.id, analog && showsNumber(value(PARAM_Singleband3_attackSpeedThreshold),
                                                    rowOf(rows, PARAM_Singleband3_attackSpeedThreshold)));
            break;
        case PARAM_Singleband3_releaseSpeedLetThrough:
        case PARAM_Singleband3_release_oil_temperature_rise_speed:
            shownWhen(row.id, analog && showsNumber(value(PARAM_Singleband3_releaseSpeedThreshold),
                                                    rowOf(rows, PARAM_Singleband3_releaseSpeedThreshold)));
            break;
        case PARAM_Singleband2_attack_gamma:
        case PARAM_Singleband2_attack_compatibility_mode:
        case PARAM_Singleband2_brake:
        case PARAM_Singleband2_release_gamma:
        case PARAM_Singleband2_up_travel_factor:
        case PARAM_Singleband2_continuous_release:
            shownWhen(row.id, !analog);
            break;
        default:
            break;
        }
    }
}

void Builder::widebandDetection() {
    const std::span<const DefinitionRow> rows(kWidebandDetection);
    for (const DefinitionRow& row : kWidebandDetection) {
        if (row.id == PARAM_Singleband2_DetectionType && !k_.analog) {
            DefinitionRow digital = row;
            digital.options = std::span<const OptionEntry>(kDetectionTypeDigitalOptions);
            c_.define(digital);
        } else {
            c_.define(row);
        }
        const bool analog = k_.analog;
        const double d = k_.detection;
        switch (row.id) {
        case PARAM_Singleband3_max_gate_speed:
            shownWhen(row.id, false);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_gate_speed:
            shownWhen(row.id, false);
            break;
        case PARAM_Singleband3_gate_threshold_hard:
        case ID_OPEN_SINGLE3_DYNAMIC:
        case PARAM_Singleband3_feedback_pow2:
        case PARAM_Singleband3_lookahead:
            shownWhen(row.id, analog);
            if (row.id == PARAM_Singleband3_feedback_pow2)
                t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband2_gate: {
            // The gate never starts below its hard stop.
            t_.setNumber(row.id, rules::raisedTo(value(row.id),
                                                 value(PARAM_Singleband3_gate_threshold_hard)));
            break;
        }
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change:
            shownWhen(row.id, analog);
            k_.dynamicOn = showsNumber(value(row.id), rowOf(rows, row.id));
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
            shownWhen(row.id, analog && k_.dynamicOn);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
            shownWhen(row.id, analog && k_.dynamicOn);
            // The speeds' change marks were set by their construction; the
            // passes look for later changes only.
            t_.takeChanged(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change);
            t_.takeChanged(PARAM_Singleband2_downspeed);
            t_.takeChanged(PARAM_Singleband2_upspeed);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast:
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow:
            shownWhen(row.id, analog && k_.dynamicOn);
            break;
        case PARAM_Singleband2_DetectionType:
            k_.detection = value(row.id);
            break;
        case PARAM_Singleband3_peak_mode:
            shownWhen(row.id, analog && d != 0 && d != 7 && d != 10);
            break;
        case PARAM_Singleband2_lookahead:
            shownWhen(row.id, !analog);
            break;
        case PARAM_Singleband3_rms_size:
            shownWhen(row.id, analog && (d == 5 || d == 6 || d == 9));
            break;
        default:
            break;
        }
    }
}

void Builder::widebandRatio() {
    for (const DefinitionRow& row : kWidebandRatio) {
        c_.define(row);
        const bool analog = k_.analog;
        const double d = k_.detection;
        switch (row.id) {
        case PARAM_Singleband3_ratio_progressive_UPDATED:
            controlsShownWhen(row.id, false);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_ratio_max:
        case PARAM_Singleband3_ratio_max_at:
        case PARAM_Singleband3_window:
        case PARAM_Singleband3_channel_linking:
        case PARAM_Singleband3_lowpass_filter_start:
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_max_release_speedup:
            shownWhen(row.id, analog && (d == 8 || d == 9 || d == 10));
            break;
        case PARAM_Singleband3_covfefe:
        case PARAM_Singleband3_rms_allow_fast_s_db_band0:
            shownWhen(row.id, analog && (d == 5 || d == 6));
            break;
        case PARAM_Singleband3_keep_sum_of_channels_constant:
            shownWhen(row.id, analog && (value(PARAM_Singleband2_channel_separation) < 1.0 ||
                                         value(PARAM_Singleband3_channel_linking) < 32.0));
            break;
        case ID_OPEN_SINGLE_NONSTANDARDATTACK:
        case PARAM_Singleband2_fast_attack_on:
        case ID_OPEN_SINGLE_SPEEDS2A:
        case PARAM_Singleband2_dynamic_rise:
        case PARAM_Singleband2_constant_to_1:
            shownWhen(row.id, !analog);
            break;
        case PARAM_Singleband2_fast_attack_ratio:
        case PARAM_Singleband2_fast_enable_minimum_drop:
        case PARAM_Singleband2_fast_attack_faster:
        case PARAM_Singleband2_fast_release_faster:
            shownWhen(row.id, !analog && on(PARAM_Singleband2_fast_attack_on));
            break;
        case ID_OPEN_SINGLE_TRADITIONAL:
            t_.setShownFlag(row.id, !analog);
            break;
        case PARAM_Singleband2_RMS_block_size:
            shownWhen(row.id, !analog && d > 0);
            break;
        case PARAM_Singleband2_PEAK_base_value:
        case PARAM_Singleband2_PEAK_bass_sensitivity:
        case PARAM_Singleband2_PEAK_bass_pow:
            shownWhen(row.id, !analog && d == 0);
            break;
        default:
            break;
        }
    }
}

void Builder::oldWideband() {
    c_.selectSection(kSectionSinglebandCompressor);
    const bool newOff = !k_.on;
    for (const DefinitionRow& row : kOldWideband) {
        c_.define(row);
        switch (row.id) {
        case ID_SUBLEVEL_SINGLEBAND:
            // A page always counts as at its default: out of view unless
            // deprecated settings are shown.
            shownWhen(row.id, newOff);
            break;
        case PARAM_Singleband_on:
            controlsShownWhen(row.id, newOff);
            break;
        case ID_Singleband_OutBar2:
            shownWhen(row.id, k_.meterMode == 1);
            break;
        case PARAM_Singleband_AgcStyle:
            k_.rmsStyle = on(row.id);
            break;
        case ID_OPEN_SINGLE_SPEEDS:
        case PARAM_Singleband_compr_maxvol:
        case PARAM_Singleband_compr_upspeed:
        case PARAM_Singleband_compr_downspeed:
        case PARAM_Singleband_compr_limiter:
            controlsShownWhen(row.id, !k_.rmsStyle);
            break;
        case ID_OPEN_SINGLE_AGCSPEEDS:
        case PARAM_Singleband_AgcStyle_target_level:
        case PARAM_singlebandFinalAgc_compr_upspeed:
        case PARAM_singlebandFinalAgc_compr_downspeed:
        case PARAM_Singleband_AgcStyle_remove_remaining_peaks_above:
            controlsShownWhen(row.id, k_.rmsStyle);
            break;
        default:
            break;
        }
    }
}

void Builder::endMarkers() {
    // The first marker ends the whole-settings file: it holds every element
    // before it.
    static constexpr DefinitionRow kMarkers[] = {
        {IDENT(ID_BEGIN_PROCESSING_END), .kind = ElementKind::Marker,
         .names = {"---PROCESSING END---"}, .flags = kSettingsEnd},
        {IDENT(ID_BEGIN_AUDIO_END), .kind = ElementKind::Marker,
         .names = {"---AUDIO END---"}},
        {IDENT(ID_BEGIN_AUDIOFM_END), .kind = ElementKind::Marker,
         .names = {"---AUDIO/FM END---"}},
        {IDENT(ID_BEGIN_ALLSETTINGS_END), .kind = ElementKind::Marker,
         .names = {"---ALLSETTINGS END---"}},
    };
    c_.defineAll(kMarkers);
    t_.restoreBuiltInTexts();
}

} // namespace

void defineHighsBassClippers(DefinitionContext& context) {
    Builder b(context);
    b.highs();
    b.highsExciter();
    b.bandpass();
    b.widebandGeneral();
    b.widebandSpeeds();
    b.widebandDetection();
    b.widebandRatio();
    b.oldWideband();
    b.endMarkers();
}
