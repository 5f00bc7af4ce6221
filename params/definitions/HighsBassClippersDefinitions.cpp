/*
 * Defines the highs, bandpass, wideband compressor, bass, limiting and clipping pages of the
 * parameter tree, up to the end markers. Constant tables hold the rows in tree order, with their
 * ranges, defaults, bindings and texts. A builder walks the tables, hands each row to the
 * definition context and reads values back from its target to set display factors, visibility and
 * stored copies. Answers that later pages need, such as the compressor type, travel between its
 * methods in a small record. A condition sees just the rows defined before it, so the order of
 * rows and of calls is part of the logic.
 */
#include "params/definitions/HighsBassClippersDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/definitions/HighsBassClippersRules.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <cmath>
#include <span>

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element, in tree order, with the user level that shows it
// (atLevel; none: no level does).

// The row helpers group 7's pages share; the ones below are this group's
// own (pages with a names list, ratios, meters).
using eqmb::boolean;
using eqmb::choice;
using eqmb::decibels;
using eqmb::header;
using eqmb::integer;
using eqmb::kHear;
using eqmb::linkedSpeeds;
using eqmb::lit;
using eqmb::number;
using eqmb::Range;
using eqmb::withHigh;
using eqmb::withLow;

// Passes two arguments at once, the id and its spelling, to a helper whose first two parameters
// are id and identifier: ROW_ID(PARAM_HE_on) becomes PARAM_HE_on, "PARAM_HE_on". Writing the name
// once keeps the number and the text from drifting apart. Rows whose identifier holds a %d spell
// both out by hand, since their text differs from the constant's name.
#define ROW_ID(identifier) identifier, #identifier
// The same pairing for rows written as braced DefinitionRow values. It expands to the designators
// .id and .identifier, and because C++20 designators must follow the members' declaration order,
// it has to stand before .kind and the rest.
#define IDENT(name) .id = name, .identifier = #name

/// The record a row is bound to, whose fresh value is its default.
#define RECORD LUMIVOX_EQMB_RECORD

// A default taken by a captureless function from a ProcessingSettings, given as a member path:
// PROCESSING(lowpass.mainCutoff) reads s.lowpass.mainCutoff. The cast to double turns a switch
// into 0 or 1. It names no place to write to, so the rows here pair it with boundTo, while RECORD
// gives default and place from one expression.
#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }

// ---- Bindings ---------------------------------------------------------------------------
// Where the hear record keeps each block's solo flag.
constexpr int kImmersiveBassHear = 15;
// An index into hear.flags, bound by the Hear row of the Duve Zozo page. The Sub Bass Boost page,
// defined in the same section, has a slot of its own, 32, so each of the two can be soloed alone.
constexpr int kDuveZozoHear = 30;
constexpr int kSubBassBoostHear = 32;
// Bound by the Hear row of the Rarovada Rezid page. The highs exciter binds the next slot, 35, so
// swapping the two constants would make each Hear button solo the other block.
constexpr int kHighsGeneratorHear = 34;
/// The highs exciter's own place (the exclusive hear selection moves it to
/// the block's chain position), apart from the highs generator's.
constexpr int kHighsExciterHear = 35;
constexpr int kBassBoostHear = 45;
constexpr int kBassExciterHear = 54;
constexpr int kBandpassHear = 55;
constexpr int kBassClipperHear = 56;
constexpr int kWidebandHear = 58;
/// A setting of the wideband compressor's core: both generations' common
/// records take it (the page's type decides which one runs), and it reads
/// back from the first.
#define WIDEBAND_FIELD(field)                                                                      \
    LUMIVOX_SHARED_FIELD(singlebandCompressorCommon, singlebandCompressor2Common, field)
// The advanced clipper's settings bind to the record every clipper of the
// chain is built with (`inputClipSettings`): the engines' word of that name
// where the clipper's engines read it, else the record's own place for it.

/// The ratio: both generations' records, and the second generation's curve
/// law follows it.
constexpr RecordBinding kWidebandRatioBinding = LUMIVOX_SHARED_FIELD_THEN(
    singlebandCompressorCommon, singlebandCompressor2Common, ratio,
    s.singlebandCompressor2.followMaximumRatio(s.singlebandCompressor2Common.ratio));
/// The second generation's maximum ratio; its curve law follows it.
constexpr RecordBinding kWidebandMaximumRatioBinding = LUMIVOX_STAGED_FIELD_THEN(
    singlebandCompressor2.secondRatioValue,
    s.singlebandCompressor2.followMaximumRatio(s.singlebandCompressor2Common.ratio));
/// The advanced clipper's drive, which the pages keep less 1.
constexpr RecordBinding kClipperDriveBinding{
    [](const Common* c, const ProcessingSettings&, int) -> std::optional<double> {
        // Without an instance there is no clipperPages to read, so the result is an empty
        // optional. That keeps "no value" apart from a real number.
        if (c == nullptr)
            return std::nullopt;
        // Undoes the offset of the store below: a kept 0.5 reads back as a drive of 1.5, and a
        // kept 0 as 1. Reading and storing must change together, or a value would shift by 1 on
        // each round trip.
        return bindings::load(c->clipperPages.clipperDriveOffset) + 1.0;
    },
    [](Common& c, ProcessingSettings&, int, double v) {
        // A drive of 1.5 is kept as 0.5. The settings parameter has no name because this value
        // lives on the instance and not in ProcessingSettings.
        bindings::store(c.clipperPages.clipperDriveOffset, v - 1.0);
        return true;
    }};

/// Neither read from nor written to settings files.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;

// A slider mode, which stands in the first place of a Range. The release speed rows use
// kCoarseLadder - 1, so the numeric order of the modes matters as well as their names.
constexpr int kCoarseLadder = eqmb::kModeCoarse;
// Used by the ratio helper below, so the ratio rows of the wideband compressor and of the Sub Bass
// Boost share one slider mode.
constexpr int kRatioLadder = eqmb::kModeRatio;

// Builds a page row. The depth is kept in the style member, which a spectrum row uses for its
// layer instead, so style can be understood only together with kind. A deeper page follows the
// page it belongs under: the bass page has depth 1, Duve Zozo 2 and Sub Bass Boost 3.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth,
                             std::array<const char*, 4> names) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = names,
            .style = depth};
}

/// A ratio: the float with the reversed-slider class, "INF" at its top.
constexpr DefinitionRow ratio(std::int32_t id, const char* identifier, const char* code,
                              const char* key, std::array<const char*, 4> names, DefaultRef d) {
    // The inner call makes the number row, reversed then sets the slider class and withHigh names
    // the top. The named end is the same 1000 as the maximum of the range, so just the topmost
    // position reads INF and a ratio of 10 still prints as a number. If the maximum changes, the
    // end value has to change with it.
    return withHigh(eqmb::reversed(number(id, identifier, code, key, names,
                                          {kRatioLadder, 1, 1000, 10000, 5, 1}, d)),
                    "INF", 1000);
}

/// A spectrum display of the analysis' output layer (layer 1; 0 is the input).
constexpr DefinitionRow outputLayer(DefinitionRow row) {
    // Overwrites whatever style the row came with. The row is taken by value, so the caller's copy
    // stays as it was.
    row.style = 1;
    return row;
}

// Adds to a finished row what its helper has no argument for. Flags are merged with those already
// there, so a wrapped row keeps its own. Width and height are replaced, but just when above 0:
// withFlags(row, 0, 50) sets a width of 50 and changes no flag, and withFlags(row, flags, 0, 355)
// sets a height and keeps the width.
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
    // The second bar is found by counting secondOffset on from meter, so 0 and 1 give the pair,
    // and a block used here needs at least two meters. historyBars builds the same kind of row
    // from the numbered display histories.
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = colourScheme,
                          .block = block, .meter = 0, .secondOffset = 1, .scale = scale};
    return row;
}

// The plain form for displays that have neither a range nor a default: kind picks the drawing,
// names its texts. Sizes and layers are added afterwards by withFlags and outputLayer, as the two
// spectrum rows of the highs page do.
constexpr DefinitionRow display(std::int32_t id, const char* identifier, ElementKind kind,
                                std::array<const char*, 4> names, std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = kind, .names = names, .flags = flags};
}

// Both meters of the new wideband compressor use this span of 24, so the digital and the analog
// type read alike when the user changes between them.
constexpr MeterScale kGainScale{.kind = 1, .range = -24, .start = 0, .major = 6, .minor = 1};
// Half the span of kGainScale with the same steps, for the meter of the old wideband compressor.
constexpr MeterScale kOldGainScale{.kind = 1, .range = -12, .start = 0, .major = 6, .minor = 1};

// ---- Highs: the Rarovada Rezid page -----------------------------------------------------
constexpr Range kPercent{0, 0, 1, 10, 1, 100};
// The second and third numbers are the slider's ends and the last is the factor between the stored
// value and its text. Here that factor is 1, so 8000 prints as 8000 Hz; in kPercent it is 100, so
// a stored 0.5 prints as 50%. Both frequency rows of the page share this range and can therefore
// be set to the same value.
constexpr Range kHiyfFrequency{0, 200, 20000, 48000, 1, 1};

// A row gets its default and its place in one of three ways. RECORD names a field once for both.
// PROCESSING reads the default from the settings and lit gives a fixed number; these take their
// place, where they have one, from boundTo. The Hear row starts at 0, so that a fresh set solos
// nothing. The page row has to precede the delossifier row, because Builder::highs notes the
// delossifier's state at the page.
const DefinitionRow kHighs[] = {
    header(ROW_ID(ID_SUBLEVEL_HIGHSEFFECTS), "Highs"),
    page(ROW_ID(ID_SUBLEVEL_HIYF), 1, {"Rarovada Rezid"}).passwordLocked().atLevel(1),
    header(ROW_ID(ID_ALLBASSHIGHS_MAIN2), "Bass & Highs"),
    header(ROW_ID(ID_HIYF_MAIN), "Effect").atLevel(0),
    boolean(ROW_ID(PARAM_hiyf_on), 1, "HiyfOn", "Highs On", {"Rarovada Rezid|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highs.on)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_hiyf_diff), 0, "HiyfDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highs.difference)), kVisibleFollowsAvailability, 50)
        .atLevel(1),
    boolean(ROW_ID(PARAM_hiyf_hear), 0, "HiyfHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kHighsGeneratorHear])),
    boolean(ROW_ID(PARAM_hiyf_highpass_detection_delossifier), 0, "HiyfHpMp",
            "Highpass filter follows Delossifier",
            {"Follow Delossifier (off if no MPEG)|%s", "Follow Delossifier|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highs.followDelossifier)))
        .atLevel(2),
    withFlags(choice(ROW_ID(PARAM_hiyf_before_mb), "HiyfBefM", "Before Multibands",
                     {"Before multibands|%s"}, kHiyfBiyfPlaceOptions, 16,
                     PROCESSING(highs.beforeMultibands))
                  .atLevel(2),
              kVisibleFollowsAvailability)
        .boundTo(LUMIVOX_STAGED_FIELD(highs.beforeMultibands)),
    boolean(ROW_ID(PARAM_hiyf_highpass_detection_auto), 0, "HiyfHpAu",
            "Auto detect highpass filter", {"Auto detect highpass|%s"},
            lit(0), 0, 50),
    number(ROW_ID(PARAM_hiyf_volume), "HiyfVol", "Effect strength",
           {"Effect strength|%.0f%%", "Strength|%.0f%%"}, kPercent, RECORD(LUMIVOX_STAGED_FIELD(highs.strength)))
        .atLevel(2),
    integer(ROW_ID(PARAM_hiyf_shape_width), "HiyfSW", "Highs - Shape width", {"Band width|%d"}, 1,
            1024, 4096, RECORD(LUMIVOX_STAGED_FIELD(highs.shapeWidth)))
        .atLevel(2),
    number(ROW_ID(PARAM_hiyf_shape_distance), "HiyfSD", "Highs - Band distance",
           {"Band distance|%.0f%%"}, kPercent, RECORD(LUMIVOX_STAGED_FIELD(highs.bandDistance)))
        .atLevel(3),
    header(ROW_ID(ID_HIYF_FREQS), "Frequency range"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS), "More Rarovada Rezid settings"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_QUALITY), "Quality"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_FILTERING), "Filtering"),
    header(ROW_ID(ID_OPEN_HIYF_INSANE_SETTINGS_OTHER), "Miscellaneous"),
    number(ROW_ID(PARAM_hiyf_start_at_freq_2), "HiyfEF", "Maximum working above",
           {"Generate highs above|%.0f Hz"}, kHiyfFrequency, RECORD(LUMIVOX_STAGED_FIELD(highs.maximumWorkingAbove)))
        .atLevel(2),
    number(ROW_ID(PARAM_hiyf_start_at_freq_1), "HiyfSF", "Slope up to", {"Slope up to|%.0f Hz"},
           kHiyfFrequency, RECORD(LUMIVOX_STAGED_FIELD(highs.slopeUpTo)))
        .atLevel(2),
    number(ROW_ID(PARAM_hiyf_peak_distance_multiplier), "HiyfPDM", "Peak Distance Multiplier",
           {"Peak Distance Multiplier|%.1f x"}, {1, 1, 4, 10, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(highs.peakDistanceMultiplier)), 0, 35)
        .atLevel(3),
    number(ROW_ID(PARAM_hiyf_peak_distance_maximum), "HiyfPDX", "Peak Distance Maximum",
           {"Peak Distance Maximum|%.0f Hz"}, {0, 100, 5000, 96000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(highs.peakDistanceMaximum)), 0, 35)
        .atLevel(3),
    boolean(ROW_ID(PARAM_hiyf_shape_collect_immediately), 0, "HiyfBLOC",
            "Highs - Block during collection of shape", {"Block on startup|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highs.blockDuringShapeCollection)), kNoFile),
    boolean(ROW_ID(PARAM_hiyf_x4), 0, "HiyfX4", "Highs - Oversampled", {"4x oversampling|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highs.oversampled)), 0, 35)
        .atLevel(4),
    boolean(ROW_ID(PARAM_hiyf_on_beta008_one_band), 0, "Hiyf008", "Highs - 1 Band (7.85 BETA008)",
            {"Wideband|%s"}, RECORD(LUMIVOX_STAGED_FIELD(highs.oneBand)), 0, 35)
        .atLevel(4),
    header(ROW_ID(ID_HIYF_MAIN_INSPECTRUM), "Input spectrum").atLevel(0),
    withFlags(display(ROW_ID(INPUT_HIYF), ElementKind::Spectrum, {"|"}).atLevel(0),
              kBypassDisplay | kVisibleFollowsAvailability, 0, 355),
    header(ROW_ID(ID_HIYF_MAIN_OUTSPECTRUM), "Output spectrum").atLevel(0),
    withFlags(outputLayer(display(ROW_ID(OUTPUT_HIYF), ElementKind::Spectrum, {"|"}).atLevel(0)),
              kBypassDisplay | kVisibleFollowsAvailability, 0, 355),
    header(ROW_ID(ID_HIYF_MAIN_GATE), "Gating").atLevel(0),
    decibels(ROW_ID(PARAM_hiyf_NoiseLevel), "HiyfNL", "Threshold (gate)",
             {"Threshold (gate)|%+.1f dB (%.1f%%)"}, {1, 0, 100, 1000, 2, 1}, 100, lit(0))
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(highsNoiseLevel))};

// ---- Highs exciter ----------------------------------------------------------------------
// The exciter's record starts with values of its own (a silent strength);
// the page's factory settings are these.
const DefinitionRow kHighsExciter[] = {
    page(ROW_ID(ID_SUBLEVEL_HIGHS_EXCITER), 2, {"Highs exciter"}).atLevel(1),
    header(ROW_ID(ID_HE_MAIN), "Highs exciter").atLevel(0),
    boolean(ROW_ID(PARAM_HE_on), 1, "HEOn", "Highs Exciter On", {"Highs exciter|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highsExciter.on)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_HE_diff), 0, "HEDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highsExciter.difference)), kVisibleFollowsAvailability, 50)
        .atLevel(1),
    boolean(ROW_ID(PARAM_HE_hear), 0, "HEHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kHighsExciterHear])),
    withFlags(choice(ROW_ID(PARAM_HE_place), "HEPlace", "Place in chain", {"Location|%s"},
                     kHighsExciterPlaceOptions, 16, PROCESSING(highsExciter.place))
                  .atLevel(2),
              kVisibleFollowsAvailability)
        .boundTo(LUMIVOX_STAGED_FIELD(highsExciter.place)),
    decibels(ROW_ID(PARAM_HE_effectStrength), "HEStre", "Effect strength",
             {"Effect strength|%.1f dB (%.0f %%)"}, {1, 0.25, 8, 64, 1, 100}, 1, lit(1))
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(highsExciter.effectStrength)),
    number(ROW_ID(PARAM_HE_start_freq), "HEStaFrq", "Start frequency", {"No effect below|%.0f Hz"},
           {0, 2000, 20000, 1920000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(highsExciter.startFrequency)))
        .atLevel(0),
    number(ROW_ID(PARAM_HE_end_freq), "HEEndFrq", "End frequency", {"Full effect above|%.0f Hz"},
           {0, 2000, 20000, 1920000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(highsExciter.endFrequency)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_HE_invert), 0, "HEInvert", "Invert",
            {"Invert phase (reduces existing highs)|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highsExciter.invert)))
        .atLevel(3),
    boolean(ROW_ID(PARAM_HE_swap_channels), 0, "HESwapCh", "Swap channels", {"Swap channels|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(highsExciter.swapChannels)))
        .atLevel(3),
    number(ROW_ID(PARAM_HE_percentage_of_peak), "HEPerPea", "Part of peak", {"Roughness|%.1f%%"},
           {1, 0.05, 0.75, 1, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(highsExciter.percentageOfPeak)))
        .atLevel(4),
    number(ROW_ID(PARAM_HE_percentage_of_adjustment), "HEPerAdj", "Adjustment speed",
           {"Tightness (follow dropping levels faster)|%.1f%%"}, {1, 0.001, 0.1, 1, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(highsExciter.percentageOfAdjustment)))
        .atLevel(4),
    boolean(ROW_ID(PARAM_HE_use_climbing_offset), 0, "HEClimb", "Use climbing offset",
            {"Use climbing offset|%s"}, RECORD(LUMIVOX_STAGED_FIELD(highsExciter.climbingOffset)),
            kNoFile),
    choice(ROW_ID(PARAM_HE_oversample), "HEOver", "Oversampling", {"Oversampling|%s"},
           kHighsExciterOversampleOptions, 16,
           RECORD(LUMIVOX_STAGED_FIELD(highsExciter.oversample)))
        .atLevel(4),
    header(ROW_ID(ID_OPEN_HE_INSANE_SETTINGS), "Advanced settings")};

// ---- Bandpass ---------------------------------------------------------------------------
// The filter's switches start from the instance's own values; its two
// frequencies from the chain's band-limit record.
const DefinitionRow kBandpass[] = {
    page(ROW_ID(ID_SUBLEVEL_BANDPASS), 1, {"Bandpass"}).passwordLocked().atLevel(1),
    header(ROW_ID(ID_SUBLEVEL_BANDPASS_METERBAR), "Bandpass"),
    header(ROW_ID(ID_OPEN_OUTPUT_GEN), "General").atLevel(0),
    boolean(ROW_ID(PARAM_LowpassFilterEnabled), 1, "BpEnable", "Enabled", {"Bandpass filter|%s"},
            lit(0))
        .atLevel(0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.bandpassOn)),
    boolean(ROW_ID(PARAM_bandpass_hear), 0, "BpHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kBandpassHear])),
    withFlags(display(ROW_ID(ID_BANDPASSMINI_HPF), ElementKind::BandpassMini, {"%d-%d Hz|"}),
              kVisibleFollowsAvailability),
    header(ROW_ID(ID_OPEN_OUTPUT_HI), "Highpass").atLevel(0),
    header(ROW_ID(ID_OPEN_OUTPUT_HI_INSANE_SETTINGS), "More highpass settings"),
    // The high-pass corner is the chain's input IIR corner (the band filters'
    // high-pass frequency); the low-pass is the chain's main band limit. The
    // two difference switches are the band-limit record's listen flags, and
    // the IIR high-pass's order is the chain's IIR order.
    withLow(number(ROW_ID(PARAM_HighpassFilterFrequency), "BpHigFrq", "Highpass filter",
                   {"Remove audio below|%.0f Hz", "Highpass|%.0f Hz"}, {0, 0, 150, 3840000, 1, 1},
                   PROCESSING(lowpass.iirFrequency))
                .atLevel(0),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(lowpass.iirFrequency)),
    choice(ROW_ID(PARAM_HighpassFilterPhaseLinearMode), "BpPlMode", "Highpass filter linearity",
           {"Phase linear highpass filter|%s", "HPF phase linear|%s"}, kHighpassPhaseLinearOptions,
           5, lit(0))
        .atLevel(1)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassPhaseLinearMode)),
    choice(ROW_ID(PARAM_HighpassFilter_non_phase_linear_order), "BpPlOrd",
           "Non-phase-linear highpass filter order",
           {"Highpass filter order (non-phase linear)|%s", "Highpass order (non-phase linear)|%s",
            "HPF order (non-phase linear)|%s"},
           kHighpassOrderOptions, 20, RECORD(LUMIVOX_STAGED_FIELD(inputIirOrder)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_highpass_precise_filter_2019), 0, "BpPrec",
            "Highpass accurate frequency calculation", {"Legacy filter|%s"}, lit(1),
            kInverted | kDeprecated)
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassPreciseFilter)),
    boolean(ROW_ID(PARAM_highpass_in_side_chains), 0, "BpSide", "Highpass in side chains",
            {"Act as if highpass is at start (if in phase linear mode)|%s",
             "Act as if highpass is at start|%s"},
            lit(1))
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassInSideChains)),
    number(ROW_ID(PARAM_highpass_sidechain_offset), "BpSideOf", "Highpass in side chain offset",
           {"Pre-process offset to reduce artifacts|%.1f Hz"}, {1, 0, 10, 100, 1, 1}, lit(3.5))
        .atLevel(4)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassSideChainOffset)),
    number(ROW_ID(PARAM_highpass_sidechain_offset_bigstep), "BpSideOB",
           "Highpass in side chain offset - Big step",
           {"Pre-process offset to reduce AGC artifacts|%.1f Hz"}, {1, 0, 20, 100, 1, 1}, lit(10))
        .atLevel(4)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassSideChainOffsetBigStep)),
    boolean(ROW_ID(PARAM_highpass_force_post_filter), 0, "BpPost", "Highpass post filter",
            {"Post filter to avoid DC offset|%s"}, lit(1))
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassPostFilter)),
    boolean(ROW_ID(PARAM_highpass_force_post_filter_avoid_artifacts), 0, "BpPostA",
            "Highpass post filter - avoid artifacts", {"Reduce post filter artifacts|%s"}, lit(1))
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.highpassPostFilterAvoidArtifacts)),
    boolean(ROW_ID(PARAM_highpass_diff), 0, "HpfDiff", "Difference (HPF)", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(lowpass.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    header(ROW_ID(ID_OPEN_OUTPUT_LOW), "Lowpass").atLevel(0),
    header(ROW_ID(ID_OPEN_OUTPUT_LOW_INSANE_SETTINGS), "More lowpass settings"),
    withHigh(number(ROW_ID(PARAM_LowpassFilterFrequency), "BpLowFrq", "Lowpass filter",
                    {"Remove audio above|%.0f Hz", "Lowpass|%.0f Hz"}, {0, 0, 24000, 3840000, 1, 1},
                    PROCESSING(lowpass.mainCutoff))
                 .atLevel(0),
             "off", 23999.99)
        .boundTo(LUMIVOX_STAGED_FIELD(lowpass.mainCutoff)),
    {IDENT(ID_Lowpass_Overridden_By_FM), .kind = ElementKind::DisplayText, .names = {"%s|"},
     .flags = kVisibleFollowsAvailability, .maxLength = 64},
    boolean(ROW_ID(PARAM_LowpassBeforeProcessing), 0, "BbLowPre",
            "Lowpass filter before processing",
            {"Filter before processing (never below 16 kHz)|%s", "Filter before processing|%s",
             "Before processing|%s"},
            lit(1))
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.lowpassBeforeProcessing)),
    boolean(ROW_ID(PARAM_lowpass_diff), 0, "LpfDiff", "Difference (LPF)", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(lowpass.flagB)), kVisibleFollowsAvailability)
        .atLevel(1)};

// ---- Wideband compressor ----------------------------------------------------------------
// Shared settings come from the common record of the digital type (the
// analog type's copy starts from the multiband values), the type's own
// settings from the digital and analog records.
const DefinitionRow kWidebandGeneral[] = {
    page(ROW_ID(ID_SUBLEVEL_SINGLEBAND2), 1, {"Wideband Compressor", "Wideband Compr."})
        .passwordLocked().atLevel(1),
    header(ROW_ID(ID_OPEN_SINGLE_GEN2), "General").atLevel(0),
    boolean(ROW_ID(PARAM_Singleband2_on), 1, "Si2Enab", "Enabled", {"Wideband compressor|%s"},
            PROCESSING(singlebandCompressorCommon.enabled))
        .atLevel(0)
        .boundTo(WIDEBAND_FIELD(enabled)),
    boolean(ROW_ID(PARAM_Singleband2_diff), 0, "Si2Diff", "Difference", {"Difference|%s"},
            PROCESSING(singlebandCompressorCommon.inputOption), kVisibleFollowsAvailability)
        .atLevel(1)
        .boundTo(WIDEBAND_FIELD(inputOption)),
    boolean(ROW_ID(PARAM_Singleband2_hear), 0, "Si2Hear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kWidebandHear])),
    choice(ROW_ID(PARAM_Singleband2_Type12), "Sb12", "Compressor Type",
           {"Compressor type|%s", "Type|%s"}, kCompressorTypeOptions, 20,
           PROCESSING(singlebandCompressorCommon.i1), kDeprecated)
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(i1)),
    header(ROW_ID(ID_OPEN_SINGLEBAND_SPEEDS), "Speeds"),
    header(ROW_ID(ID_OPEN_SINGLEBAND_OTHER), "Other settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_COMPATIBILITY), "Compatibility settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND2_QUICKADJUST), "Quick adjust").atLevel(0),
    decibels(ROW_ID(PARAM_Singleband2_DensityDrive), "Si2Dens", "Density", {"Density|%+.1f dB"},
             {1, 0.5, 2, 1024, 2.5, 1}, 1, PROCESSING(singlebandCompressorCommon.levelScale))
        .atLevel(0)
        .boundTo(WIDEBAND_FIELD(levelScale)),
    withFlags(number(ROW_ID(PARAM_Singleband2_TotalMultiplier), "Si2Aggr", "Aggressiveness",
                     {"Hotter|%c %.1f"}, {1, 0.1, 10, 100, 2, 1},
                     PROCESSING(singlebandCompressorCommon.timeDivisor)),
              kReciprocalCurve)
        .boundTo(WIDEBAND_FIELD(timeDivisor)),
    bars(ROW_ID(ID_Singleband2_OutBar), MeterBlock::SinglebandCompressor, kGainScale, 19)
        .atLevel(0),
    bars(ROW_ID(ID_Singleband_OutBar3), MeterBlock::SinglebandCompressor2, kGainScale, 19)
        .atLevel(0),
    header(ROW_ID(ID_OPEN_Singleband3_SPEEDUP), "Compatibility").atLevel(3),
    boolean(ROW_ID(PARAM_Singleband3_allow_SPEEDUP), 0, "Sb3Fast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"}, lit(1),
            kInverted | kDeprecated)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.allowReducedRate)),
    boolean(ROW_ID(PARAM_Singleband3_symmetric_release_threshold_autopow2), 0, "Sb3SRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .shownBy(WidebandRule::Analog)
        .atLevel(3),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS3), "Levels").atLevel(0),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_THRESHOLD), "More threshold settings"),
    decibels(ROW_ID(PARAM_Singleband2_amplification), "Si2Amp", "Singleband Drive",
             {"Drive|%+.1f dB"}, {1, 0.5, 8, 100, 2, 1}, 1,
             PROCESSING(singlebandCompressorCommon.controlLevel))
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(controlLevel)),
    decibels(ROW_ID(PARAM_Singleband2_amplification_out), "Si2AmpO", "Output Level",
             {"Output Level|%+.1f dB"}, {1, 0.125, 1, 100, 1, 100}, 1,
             PROCESSING(singlebandCompressorCommon.outputTrimA))
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(outputTrimA)),
    decibels(ROW_ID(PARAM_Singleband2_threshold), "Si2Thre", "Threshold level",
             {"Threshold|%+.1f dB"}, {1, 4096, 32768, 524288, 5, 1}, 32768,
             PROCESSING(singlebandCompressorCommon.threshold))
        .atLevel(1)
        .boundTo(WIDEBAND_FIELD(threshold)),
    withHigh(decibels(ROW_ID(PARAM_Singleband3_threshold_stop), "Si2ThreS", "Threshold stop level",
                      {"Threshold stop|%+.1f dB"}, {1, 1024, 131072, 524288, 5, 1}, 32768,
                      PROCESSING(singlebandCompressor2.thresholdScale))
                 .shownBy(WidebandRule::Analog)
                 .atLevel(1),
             "off", 130072)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.thresholdScale)),
    number(ROW_ID(PARAM_Singleband2_knee), "Si2Knee", "Knee", {"Knee|%.1f dB"},
           {1, 0, 32, 100, 1, 1}, PROCESSING(singlebandCompressorCommon.driveDb))
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(driveDb)),
    header(ROW_ID(ID_OPEN_SINGLE_LIMIT3), "Limit").atLevel(2),
    withHigh(decibels(ROW_ID(PARAM_Singleband2_clip), "Si2Lim", "Limit level", {"Limiter|%+.1f dB"},
                      {1, 4096, 262144, 33554432, 5, 1}, 32768,
                      PROCESSING(singlebandCompressorCommon.detectorLimit))
                 .atLevel(2),
             "off", 2050000)
        .boundTo(WIDEBAND_FIELD(detectorLimit)),
    number(ROW_ID(PARAM_Singleband3_limit_speed), "S3LTIME", "Limit speed",
           {"Limit speed|%.1f$ ms"}, {1, 0.1, 50, 1000, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor2.lookaheadMs)), kReversedSlider)
        .shownBy(WidebandRule::Analog)
        .atLevel(3),
    number(ROW_ID(PARAM_Singleband3_limit_speed_right), "S3LIRS", "Limit speed to the future",
           {"Relative limit time to the right|x %.2f"}, {2, 1, 50, 1000, 2, 1}, lit(1),
           kReversedSlider)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.applyDivisor)),
    number(ROW_ID(PARAM_Singleband2_limiter_attack_distortion), "Si2LimD",
           "Limiter attack distortion", {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"},
           {1, 0.002, 0.2, 1, 1, 100}, PROCESSING(singlebandCompressor.limiterAttackDistortion), 0,
           50)
        .shownBy(WidebandRule::Digital)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor.limiterAttackDistortion)),
    number(ROW_ID(PARAM_Singleband2_clip_release), "Si2LimRl",
           "Limiter Maximum Release (time to rise 10 dB in ms)",
           {"Override limiter release|%+.2f ms"}, {0, 0.001, 500, 1000000, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.clipReleaseMs)), kReversedSlider, 50)
        .shownBy(WidebandRule::Digital)
        .atLevel(3),
    boolean(ROW_ID(PARAM_Singleband3_limit_before_compress), 0, "S3LBC", "Limit before compress",
            {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, lit(1), 0, 50)
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(saturatingDetector)),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_LIMITER), "More limiter settings"),
    choice(ROW_ID(PARAM_Singleband3_legacy_limiter), "S3LEGLIM", "Legacy limiter",
           {"Limit type|%s"}, kLegacyLimiterOptions, 16, lit(1), 0, 50)
        .shownBy(WidebandRule::Analog)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.detectorKindSetting))};

// Range of the attack shape and the release shape, 0.25 to 500. The default of both rows, 1, lies
// near its low end.
constexpr Range kShape{0, 0.25, 500, 16384, 8, 1};
// The slider ends at 50, while the rows using it read "unlimited" from 49 on, so its last stretch
// is one and the same setting in the text. showsNumber relies on that 49 too when widebandSpeeds
// decides whether the rows for exceeding the maximum appear.
constexpr Range kMaxSpeed{1, 0.0001, 50, 32768, 5, 1};
// A share stored as 0 to 1 and printed times 100: a stored 0.25 reads 25%. Rows for quite
// different things use it, from the feedback to the channel separation, so a change made to suit
// one of them moves the others.
constexpr Range kShare{0, 0, 1, 1, 1, 100};
// Stored between 0 and 1. The two rows using it start at 0.05 for the attack and 0.025 for the
// release, and print six decimals so that small steps stay visible.
constexpr Range kRise{3, 0, 1, 1, 30, 1};

// Rows of both compressor types stand mixed here and are told apart by shownBy. Their order
// carries meaning for Builder::widebandSpeeds: the attack speed must precede its maximum, and the
// release speed must precede its own maximum and the release hold, since those display factors are
// computed from what was defined before. Each maximum in turn precedes the two rows about
// exceeding it.
const DefinitionRow kWidebandSpeeds[] = {
    header(ROW_ID(ID_OPEN_SINGLE_ATTACK3), "Attack").atLevel(1),
    number(ROW_ID(PARAM_Singleband2_downspeed), "Si2Dwn", "Attack (time to drop 86%% in ms)",
           {"Attack speed|%.1f$ ms"}, {kCoarseLadder, 10, 5000, 10000, 3, 1},
           PROCESSING(singlebandCompressorCommon.attackTimeScale), kReversedSlider)
        .atLevel(1)
        .boundTo(WIDEBAND_FIELD(attackTimeScale)),
    withHigh(number(ROW_ID(PARAM_Singleband3_attackSpeedThreshold), "S3AThres", "Max Attack Speed",
                    {"Max attack speed|%.3f dB/s"}, kMaxSpeed,
                    PROCESSING(singlebandCompressor2.attackLimitDb))
                 .shownBy(WidebandRule::Analog)
                 .atLevel(2),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.attackLimitDb)),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_ATTACK), "More attack settings"),
    withLow(number(ROW_ID(PARAM_Singleband3_peak_mode_attack_speedup), "S3AFasA",
                   "Speedup start of attack", {"Start attack immediately|%.0f%%"}, kShare,
                   PROCESSING(singlebandCompressor2.overshootLimitSetting))
                .shownBy(WidebandRule::Analog)
                .atLevel(3),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.overshootLimitSetting)),
    boolean(ROW_ID(PARAM_Singleband3_attackResistance_AutoFix), 0, "S3NSlAuA",
            "Auto Fix Attack Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated)
        .shownBy(WidebandRule::Analog)
        .atLevel(4)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.attackShapeOn)),
    number(ROW_ID(PARAM_Singleband3_attackResistance), "S3NSlowA", "Attack Shape",
           {"Attack Shape|%4.1f", "Shape|%4.1f"}, kShape, lit(1))
        .shownBy(WidebandRule::Analog)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.attackWeight)),
    number(ROW_ID(PARAM_Singleband3_attackSpeedLetThrough), "S3ASlow",
           "Attack Oil Temperature Effect",
           {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0.1))
        .shownBy(WidebandRule::AttackLetThrough)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.attackLimitTermSetting)),
    number(ROW_ID(PARAM_Singleband3_attack_oil_temperature_rise_speed), "S3ATSpd",
           "Attack Oil Temperature Rise Speed",
           {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.05))
        .shownBy(WidebandRule::AttackLetThrough)
        .atLevel(4)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.detectorScaleSetting)),
    number(ROW_ID(PARAM_Singleband2_attack_gamma), "Si2AtGa", "Attack Gamma", {"Attack Gamma|%.2f"},
           {2, 0.5, 5, 32, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.attackGamma)))
        .shownBy(WidebandRule::Digital)
        .atLevel(1),
    boolean(ROW_ID(PARAM_Singleband2_attack_compatibility_mode), 0, "Si2AtCo",
            "Attack compatibility mode",
            {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"}, lit(0),
            kNotTranslated | kNotSaved)
        .shownBy(WidebandRule::Digital),
    header(ROW_ID(ID_OPEN_SINGLE_RELEASE3), "Release").atLevel(1),
    number(ROW_ID(PARAM_Singleband2_upspeed), "Si2Ups", "Release (time to rise 10 dB in ms)",
           {"Release speed|%.1f$ ms"}, {kCoarseLadder - 1, 6.25, 5000, 1000000, 8, 1},
           PROCESSING(singlebandCompressorCommon.releaseTimeScale), kReversedSlider)
        .atLevel(1)
        .boundTo(WIDEBAND_FIELD(releaseTimeScale)),
    withHigh(number(ROW_ID(PARAM_Singleband3_releaseSpeedThreshold), "S3RThres",
                    "Max Release Speed", {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"},
                    kMaxSpeed, PROCESSING(singlebandCompressor2.releaseLimitDb))
                 .shownBy(WidebandRule::Analog)
                 .atLevel(2),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseLimitDb)),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_RELEASE), "More release settings"),
    boolean(ROW_ID(PARAM_Singleband3_releaseResistance_AutoFix), 0, "S3NSlAuR",
            "Auto Fix Release Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated)
        .shownBy(WidebandRule::Analog)
        .atLevel(4)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.attackCapOn)),
    number(ROW_ID(PARAM_Singleband3_releaseResistance), "S3NSlowR", "Release Shape",
           {"Release Shape|%4.1f", "Shape|%4.1f"}, kShape, lit(1))
        .shownBy(WidebandRule::Analog)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseWeight)),
    number(ROW_ID(PARAM_Singleband3_releaseSpeedLetThrough), "S3RSlow",
           "Release Oil Temperature Effect",
           {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0))
        .shownBy(WidebandRule::ReleaseLetThrough)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseBoostGainSetting)),
    number(ROW_ID(PARAM_Singleband3_release_oil_temperature_rise_speed), "S3RTSpd",
           "Release Oil Temperature Rise Speed",
           {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.025))
        .shownBy(WidebandRule::ReleaseLetThrough)
        .atLevel(4)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseBoostSmoothingSetting)),
    number(ROW_ID(PARAM_Singleband3_nonlinearRelease), "S3RNonL", "Exponential Release",
           {"Exponential Release|%.0f %%"}, kShare,
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseIndexMix)))
        .shownBy(WidebandRule::Analog)
        .atLevel(2),
    number(ROW_ID(PARAM_Singleband2_brake), "Si2Brak", "Soft release start",
           {"Release hold|%.2f ms"}, {1, 0, 1000, 10000, 3, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.releaseHoldMs)))
        .shownBy(WidebandRule::Digital)
        .atLevel(1),
    number(ROW_ID(PARAM_Singleband2_release_gamma), "Si2RlGa", "Release Gamma",
           {"Release Gamma|%.2f"}, {2, 0.5, 10, 32, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.releaseGamma)))
        .shownBy(WidebandRule::Digital)
        .atLevel(1),
    number(ROW_ID(PARAM_Singleband2_up_travel_factor), "Si2UpTr", "Inertia",
           {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"}, {2, 0, 2, 32, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.upTravelFactor)))
        .shownBy(WidebandRule::Digital)
        .atLevel(1),
    number(ROW_ID(PARAM_Singleband2_continuous_release), "Si2Spri", "Gass mode",
           {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"}, kShare,
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.continuousRelease)))
        .shownBy(WidebandRule::Digital)
        .atLevel(1)};

// The freeze gate and the slowdown gate share this range, the reference 32768 and the end text
// "off" at 0.3. Their stored numbers can therefore be compared directly, which widebandDetection
// does when it raises the one to the other.
constexpr Range kGateRange{1, 0, 32768, 33554432, 5, 1};
// A factor from 0 to 2, printed behind "x" for the speedup row and behind "/" for the slowdown
// row. Both rows start at 1.
constexpr Range kDynamicOverride{1, 0, 2, 32, 1, 1};

/// The elements the relative speed overrides' texts read.
constexpr eqmb::SpeedIds kSpeeds{PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change,
                                 PARAM_Singleband2_downspeed, PARAM_Singleband2_upspeed};

// widebandDetection needs this order: the freeze gate before the slowdown gate it limits, the
// maximum adjustment before the four rows that depend on it, and the detection type before the
// peak mode and the RMS size. The detection type row names the analog option list, which the
// builder swaps for the digital type. In the feedback text \xB2 is one Latin-1 byte, the
// superscript two; the character after it must not be a hex digit, or the escape would swallow it.
const DefinitionRow kWidebandDetection[] = {
    header(ROW_ID(ID_OPEN_SINGLE_GATE3), "Release Gate").atLevel(2),
    header(ROW_ID(ID_OPEN_SINGLE_GATE4), "Hold"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_GATE_SPEED), "More gate settings"),
    boolean(ROW_ID(PARAM_Singleband3_max_gate_speed), 0, "Si2GSpM", "Release Gate Speed follow RMS",
            {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, lit(1))
        .shownBy(WidebandRule::GateSpeeds)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.lookaheadGateOff)),
    number(ROW_ID(PARAM_Singleband3_gate_speed), "Si2GSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1}, lit(4))
        .shownBy(WidebandRule::GateSpeeds)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.gateSmoothingExponent)),
    withLow(decibels(ROW_ID(PARAM_Singleband3_gate_threshold_hard), "Si2GStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB"}, kGateRange, 32768,
                     PROCESSING(singlebandCompressor2.gateThresholdSetting))
                .shownBy(WidebandRule::Analog)
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.gateThresholdSetting)),
    withLow(decibels(ROW_ID(PARAM_Singleband2_gate), "Si2Gat", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, kGateRange, 32768,
                     PROCESSING(singlebandCompressorCommon.gateTop))
                .atLevel(2),
            "off", 0.3)
        .boundTo(WIDEBAND_FIELD(gateTop)),
    header(ROW_ID(ID_OPEN_SINGLE3_DYNAMIC), "Dynamic attack/release")
        .shownBy(WidebandRule::Analog)
        .atLevel(1),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC), "More dynamic attack/release settings"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC_SLOWER), "When moving slower"),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_MORE_DYNAMIC_FASTER), "When moving faster"),
    withLow(number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change), "S3ADwnDy",
                   "Maximum dynamic attack/release speed adjustment",
                   {"Max dynamic adjustment|%.2fx"}, {2, 1, 10, 100, 1, 1}, lit(1))
                .shownBy(WidebandRule::Analog)
                .atLevel(2),
            "off", 1.0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.subBandSpread)),
    number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast), "S3ADF",
           "Dynamic attack/release speed prefer slow moving", {"Reduce fast movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, lit(1.5))
        .shownBy(WidebandRule::DynamicSpeeds)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.subBandGainUpDb)),
    number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow), "S3ADS",
           "Dynamic attack/release speed dislike slow moving", {"Reduce slow movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, lit(0.5))
        .shownBy(WidebandRule::DynamicSpeeds)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.subBandGainDownDb)),
    linkedSpeeds(
        number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast),
               "S32ARF", "Override relative attack/release speedup",
               {"Max speedup|x%.2f", "Max speedup|x%.2f (%.2fx: %.1f ms, %.1f ms)",
                "Max speedup|x%.2f (%.2fx)"},
               kDynamicOverride, lit(1))
            .shownBy(WidebandRule::DynamicSpeeds)
            .atLevel(3),
        true, kSpeeds)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.subBandSpreadUp)),
    linkedSpeeds(
        number(ROW_ID(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow),
               "S3ARS", "Override relative attack/release slowdown",
               {"Max slowdown|/%.2f", "Max slowdown|/%.2f (%.2f/: %.1f ms, %.1f ms)",
                "Max slowdown|/%.2f (%.2f/)"},
               kDynamicOverride, lit(1))
            .shownBy(WidebandRule::DynamicSpeeds)
            .atLevel(3),
        false, kSpeeds)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.subBandSpreadDown)),
    header(ROW_ID(ID_OPEN_SINGLE_FEEDBACK3), "Detection").atLevel(1),
    header(ROW_ID(ID_OPEN_SINGLE2_MORE_DETECTION), "More detection settings"),
    header(ROW_ID(ID_OPEN_SINGLE2_MORE_BEHAVIOR), "More behavior settings"),
    choice(ROW_ID(PARAM_Singleband2_DetectionType), "Si2Dete", "Detection type",
           {"Detection type|%s", "Detection|%s"}, kDetectionTypeAnalogOptions, 20,
           PROCESSING(singlebandCompressorCommon.mode))
        .atLevel(3)
        .boundTo(WIDEBAND_FIELD(mode)),
    withLow(number(ROW_ID(PARAM_Singleband3_peak_mode), "S3Peak", "Peak mode", {"Peak mode|%.1f"},
                   {1, 1, 50, 128, 1, 1}, PROCESSING(singlebandCompressor2.overshootGainSetting))
                .shownBy(WidebandRule::PeakMode)
                .atLevel(0),
            "off", 1.0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.overshootGainSetting)),
    boolean(ROW_ID(PARAM_Singleband2_itu1770_bass), 0, "Si2B177B", "ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagC))
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(weightingFlagC)),
    boolean(ROW_ID(PARAM_Singleband2_itu1770_head), 0, "Si2B177H", "ITU-BS.1770 Head",
            {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagB))
        .atLevel(2)
        .boundTo(WIDEBAND_FIELD(weightingFlagB)),
    boolean(ROW_ID(PARAM_Singleband3_feedback_pow2), 0, "Si2FB2", "Feedback^2",
            {"Feedback\xB2|%s", "^2|%s"}, lit(0))
        .shownBy(WidebandRule::Analog)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.altCurve)),
    number(ROW_ID(PARAM_Singleband2_feedback), "Si2FB", "Feedback",
           {"Feedback|%.0f%%", "Feedback|%.0f%%"}, kShare,
           PROCESSING(singlebandCompressorCommon.detectorMix))
        .atLevel(3)
        .boundTo(WIDEBAND_FIELD(detectorMix)),
    number(ROW_ID(PARAM_Singleband3_lookahead), "S3Ahead", "Lookahead (ms)", {"Lookahead|%.1f ms"},
           {1, 0, 5, 100, 1, 1}, lit(0))
        .shownBy(WidebandRule::Analog)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.holdMs)),
    number(ROW_ID(PARAM_Singleband2_lookahead), "Si2Look", "Look-ahead time",
           {"Look-ahead|%.1f ms"}, {1, 0, 4, 100, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.lookaheadMs)))
        .shownBy(WidebandRule::Digital)
        .atLevel(3),
    integer(ROW_ID(PARAM_Singleband3_rms_size), "Si2RMSsi", "RMS size (ms)", {"RMS size|%d ms"}, 0,
            40, 500, lit(0))
        .shownBy(WidebandRule::RmsSize)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.lookaheadSetting))};

// The ratio and the maximum ratio use the two special bindings, because the second generation's
// curve law has to follow either of them; a plain field binding would store the number and leave
// the law behind. Channel separation and channel linking stand above the constant sum row, whose
// visibility reads both, and the fast attack switch above its four settings. The table closes with
// the side chain page, one level deeper, whose default is a curve and not a number.
const DefinitionRow kWidebandRatio[] = {
    header(ROW_ID(ID_OPEN_SINGLE_RATIO4), "Ratio"),
    header(ROW_ID(ID_OPEN_SINGLE_RATIO3), "Behavior").atLevel(1),
    header(ROW_ID(ID_OPEN_SINGLE_CHANNELS), "Channels"),
        ratio(ROW_ID(PARAM_Singleband2_ratio), "Si2Rat", "Ratio", {"Ratio|%.1f$ : 1"},
          PROCESSING(singlebandCompressorCommon.ratio))
        .atLevel(1)
        .boundTo(kWidebandRatioBinding),
    boolean(ROW_ID(PARAM_Singleband3_ratio_progressive), 0, "Si2RatPr", "Ratio progressive",
            {"Progressive ratio|%s"}, lit(0))
        .atLevel(1),
    boolean(ROW_ID(PARAM_Singleband3_ratio_progressive_UPDATED), 0, "Si2RarUp",
            "Ratio progressive __UPDATED__", {"Progressive ratio __UPDATED__|%s"}, lit(1)),
    ratio(ROW_ID(PARAM_Singleband3_ratio_max), "Si2RatM", "Ratio Max", {"Max Ratio|%.1f : 1"},
          lit(1))
        .shownBy(WidebandRule::Analog)
        .atLevel(1)
        .boundTo(kWidebandMaximumRatioBinding),
    number(ROW_ID(PARAM_Singleband3_ratio_max_at), "Si2RatMA", "Ratio max position",
           {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"}, {1, 0, 24, 96, 1, 1},
           lit(12))
        .shownBy(WidebandRule::Analog)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.kneeDb)),
    decibels(ROW_ID(PARAM_Singleband3_max_release_speedup), "Si2MRS",
             "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, lit(0.125))
        .shownBy(WidebandRule::ReleaseSpeedup)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.releaseCurveSetting)),
    number(ROW_ID(PARAM_Singleband3_covfefe), "S3Covfef", "RMS^2 release compensation",
           {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"}, {2, 0, 3, 10, 1, 1},
           lit(1))
        .shownBy(WidebandRule::FastRms)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.peakFactorSetting)),
    number(ROW_ID(PARAM_Singleband3_rms_allow_fast_s_db_band0), "Si2AS",
           "RMS^2 attack slowdown above", {"Sudden attack slowdown threshold|%.1f dB"},
           {1, 0, 48, 96, 1, 1}, lit(12))
        .shownBy(WidebandRule::FastRms)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.extraFloorDb)),
    header(ROW_ID(ID_OPEN_SINGLEBAND3_WINDOW), "Window"),
    withLow(number(ROW_ID(PARAM_Singleband3_window), "Si2Win", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, lit(0))
                .shownBy(WidebandRule::Analog)
                .atLevel(1),
            "off", 0.0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2Common.gainRangeDb)),
    withHigh(number(ROW_ID(PARAM_Singleband2_channel_separation), "Si2ChSe", "Channel separation",
                    {"Channel separation|%.0f%%", "Separation|%.0f%%"}, kShare,
                    PROCESSING(singlebandCompressorCommon.channelLink))
                 .atLevel(3),
             "max", 1.0)
        .boundTo(WIDEBAND_FIELD(channelLink)),
    withHigh(number(ROW_ID(PARAM_Singleband3_channel_linking), "S3ChLi", "Channel linking",
                    {"Channel linking|%.1f dB", "Linking|%.1f dB"}, {1, 0, 32, 100, 1, 1},
                    PROCESSING(singlebandCompressor2.linkToleranceDb))
                 .shownBy(WidebandRule::Analog)
                 .atLevel(3),
             "none", 32.0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.linkToleranceDb)),
    withLow(
        withHigh(number(ROW_ID(PARAM_Singleband3_keep_sum_of_channels_constant), "S3ChCons",
                        "Keep sum of channels constant", {"Constant sum|%.0f%%"}, kShare, lit(0))
                     .shownBy(WidebandRule::KeepSum)
                     .atLevel(3),
                 "max", 1.0),
        "off", 0.0)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.linkOption)),
    number(ROW_ID(PARAM_Singleband3_lowpass_filter_start), "S3LPFS", "Lowpass Filter frequency",
           {"Lowpass below|%.0f"}, {-1, 10, 24000, 65536, 2, 1}, lit(200))
        .shownBy(WidebandRule::Analog)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(singlebandCompressor2.smoothingHz)),
    header(ROW_ID(ID_OPEN_SINGLE_NONSTANDARDATTACK), "Non-standard attack")
        .shownBy(WidebandRule::Digital)
        .atLevel(2),
    boolean(ROW_ID(PARAM_Singleband2_fast_attack_on), 0, "Si2FAOn", "Fast Attack enabled",
            {"Loud burst protection|%s"}, RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.fastAttackOn)))
        .shownBy(WidebandRule::Digital)
        .atLevel(2),
    number(ROW_ID(PARAM_Singleband2_fast_attack_ratio), "Si2FARat", "Fast Attack Ratio",
           {"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"}, {2, 1.25, 4, 16, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.fastAttackRatio)))
        .shownBy(WidebandRule::FastAttack)
        .atLevel(2),
    decibels(ROW_ID(PARAM_Singleband2_fast_enable_minimum_drop), "Si2FMin",
             "Loud burst minimum drop band 10",
             {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"},
             {2, 1, 16, 64, 2, 1}, 1, RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.fastMinimumDrop)))
        .shownBy(WidebandRule::FastAttack)
        .atLevel(2),
    number(ROW_ID(PARAM_Singleband2_fast_attack_faster), "Si2FAttF", "Fast Attack",
           {"Fast Attack|%.2f ms"}, {2, 0, 1000, 10000, 3, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.fastAttackMs)), kReversedSlider)
        .shownBy(WidebandRule::FastAttack)
        .atLevel(2),
    number(ROW_ID(PARAM_Singleband2_fast_release_faster), "Si2FRelF", "Fast Release speedup",
           {"Release speedup|x%.2f"}, {1, 1, 500, 2000, 8, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.fastReleaseSpeedup)))
        .shownBy(WidebandRule::FastAttack)
        .atLevel(2),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS2A), "Non-standard release")
        .shownBy(WidebandRule::Digital)
        .atLevel(4),
    number(ROW_ID(PARAM_Singleband2_dynamic_rise), "Si2DyRi", "Dynamic release speed",
           {"Dynamic release|%.2f", "Dynamic release|%.2f"}, {2, 0, 1, 1, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.dynamicRise)))
        .shownBy(WidebandRule::Digital)
        .atLevel(4),
    number(ROW_ID(PARAM_Singleband2_constant_to_1), "Si2Cons1", "Dynamic release to 0 dB",
           {"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, {2, 0, 1, 1, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.constantTo1)))
        .shownBy(WidebandRule::Digital)
        .atLevel(4),
    header(ROW_ID(ID_OPEN_SINGLE_TRADITIONAL), "Non-standard tweaks").atLevel(4),
    number(ROW_ID(PARAM_Singleband2_RMS_block_size), "Si2RmsBS", "RMS block size",
           {"RMS block size|%.1f ms"}, {1, 0.1, 40, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.rmsBlockSizeMs)))
        .shownBy(WidebandRule::RmsBlock)
        .atLevel(4),
    number(ROW_ID(PARAM_Singleband2_PEAK_base_value), "Si2PkBV", "Peak smoothing",
           {"Peak smoothing|%.2f ms"}, {2, 0.1, 10, 100, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.peakSmoothingMs)))
        .shownBy(WidebandRule::PeakDetection)
        .atLevel(4),
    number(ROW_ID(PARAM_Singleband2_PEAK_bass_sensitivity), "Si2PkBS", "Peak bass detection",
           {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, {0, 40, 400, 1, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.peakBassHz)))
        .shownBy(WidebandRule::PeakDetection)
        .atLevel(4),
    integer(ROW_ID(PARAM_Singleband2_PEAK_bass_pow), "Si2PkBP", "Smoothing bass power",
            {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, 0, 5, 10,
            RECORD(LUMIVOX_STAGED_FIELD(singlebandCompressor.peakBassPow)))
        .shownBy(WidebandRule::PeakDetection)
        .atLevel(4),
    // The side chain page.
    page(ROW_ID(ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN), 2, {"Side chain"}).atLevel(2),
    header(ROW_ID(ID_OPEN_SINGLE2_SIDECHAIN), "Side chain", 3).atLevel(0),
    boolean(ROW_ID(PARAM_Singleband2_peq_on), 0, "Si2PeqOn", "Peq On",
            {"Configurable sidechain|%s", "PEQ|%s"},
            PROCESSING(singlebandCompressorCommon.weightingFlagD))
        .atLevel(0)
        .boundTo(WIDEBAND_FIELD(weightingFlagD)),
    DefinitionRow{IDENT(PARAM_Singleband2_peq), .kind = ElementKind::Peq, .shortCode = "Si2PEQ",
                  .key = "PEQ", .names = {"PEQ|"}, .flags = kBypassDisplay, .maxLength = 12,
                  .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
                      // Returns a reference into the settings, so nothing is copied here and the
                      // settings have to stay alive while the default is being read.
                      return s.singlebandCompressorCommon.weightingCurve;
                  }},
                  .width = 300, .height = 400}
        .atLevel(0)};

// ---- Old wideband compressor ------------------------------------------------------------
constexpr Range kOldSpeed{-1, 0, 1, 1, 20, 381735};
// Like kOldSpeed, a stored 0 to 1 that is printed in dB per second per 6 dB through the large last
// factor. The two factors differ, so the same stored number stands for one speed when rising and
// another when falling.
constexpr Range kOldDecay{1, 0, 1, 1, 10, 37279.5625};

// Two groups of settings share this page, the normal style and the AGC RMS style. The switch
// between them, PARAM_Singleband_AgcStyle, has to stand above both, because Builder::oldWideband
// reads it to decide which group has visible controls. The RMS style keeps its level and speeds in
// a record of its own, singlebandAgc, so changing the style does not overwrite the values of the
// other group.
const DefinitionRow kOldWideband[] = {
    withFlags(
        page(ROW_ID(ID_SUBLEVEL_SINGLEBAND), 2, {"Old wideband compressor", "Old WB"}).atLevel(1),
        kDeprecated),
    header(ROW_ID(ID_OPEN_SINGLE_GEN), "General (DEPRECATED)").atLevel(0),
    boolean(ROW_ID(PARAM_Singleband_on), 1, "SiEnab", "Enabled", {"Old wideband compressor|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(singleband.enabled)), kDeprecated)
        .atLevel(0),
    boolean(ROW_ID(PARAM_Singleband_diff), 0, "SiDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(singleband.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    header(ROW_ID(ID_OPEN_SINGLE_STYLE), "Style settings").atLevel(0),
    boolean(ROW_ID(PARAM_Singleband_AgcStyle), 0, "SiAgc", "AGC RMS style Enabled",
            {"RMS style|%s"}, lit(0))
        .atLevel(0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(clipperPages.singlebandAgcStyle)),
    header(ROW_ID(ID_OPEN_SINGLE_AMP), "Amplification").atLevel(0),
    bars(ROW_ID(ID_Singleband_OutBar2), MeterBlock::Singleband, kOldGainScale, 11).atLevel(0),
    header(ROW_ID(ID_OPEN_SINGLE_SPEEDS), "Normal style settings").atLevel(0),
    number(ROW_ID(PARAM_Singleband_compr_maxvol), "SiMaxVol", "Maximum volume",
           {"Maximum volume|%.2f"}, {2, 0, 10, 20, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(singleband.maximumVolume)))
        .atLevel(0),
    number(ROW_ID(PARAM_Singleband_compr_upspeed), "SiUpSp", "Attack speed",
           {"Upspeed|%7.5f dB/sec/6 dB"}, kOldSpeed, RECORD(LUMIVOX_STAGED_FIELD(singleband.upspeed)))
        .atLevel(0),
    number(ROW_ID(PARAM_Singleband_compr_downspeed), "SiDownSp", "Decay speed",
           {"Downspeed|%7.5f dB/sec/6 dB"}, kOldDecay, RECORD(LUMIVOX_STAGED_FIELD(singleband.downspeed)))
        .atLevel(0),
    number(ROW_ID(PARAM_Singleband_compr_limiter), "SiCoLi", "Above Top Limiter",
           {"Compress/Limit|%4.2f", "C/L|%4.2f"}, {2, 0, 1, 1, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(singleband.compressLimit)))
        .atLevel(0),
    header(ROW_ID(ID_OPEN_SINGLE_AGCSPEEDS), "AGC style settings").atLevel(0),
    decibels(ROW_ID(PARAM_Singleband_AgcStyle_target_level), "SiAgMaxV",
             "AGC RMS style Target RMS level", {"RMS style target level|%.2f dB"},
             {0, 0, 100000, 200000, 2, 1}, 87100, RECORD(LUMIVOX_STAGED_FIELD(singlebandAgc.level)))
        .atLevel(0),
    number(ROW_ID(PARAM_singlebandFinalAgc_compr_upspeed), "SiAgUpSp", "AGC RMS style Attack speed",
           {"RMS style upspeed|%7.5f dB/sec/6 dB"}, kOldSpeed,
           RECORD(LUMIVOX_STAGED_FIELD(singlebandAgc.speedA)))
        .atLevel(0),
    number(ROW_ID(PARAM_singlebandFinalAgc_compr_downspeed), "SiAgDnSp",
           "AGC RMS style Decay speed", {"RMS style downspeed|%7.5f dB/sec/6 dB"}, kOldDecay,
           RECORD(LUMIVOX_STAGED_FIELD(singlebandAgc.speedB)))
        .atLevel(0),
    number(ROW_ID(PARAM_Singleband_AgcStyle_remove_remaining_peaks_above), "SiRmPA1",
           "AGC RMS style Remove remaining peaks above",
           {"RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"},
           {0, 1, 5, 10, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(singlebandAgc.levelWeight)))
        .atLevel(0)};

// ---- Bass pages -------------------------------------------------------------------------
constexpr MeterScale kLevelScale{.kind = 0, .range = 0, .start = 0, .major = -1, .minor = -1};
// The same numbers as kOldGainScale, for the reduction meter of the bass clipper. With its own
// constant, this meter can change without the old compressor's.
constexpr MeterScale kBassReductionScale{.kind = 1, .range = -12, .start = 0, .major = 6, .minor = 1};
// The same numbers as kGainScale, for the compressor meter of the Sub Bass Boost.
constexpr MeterScale kBassCompressorScale{.kind = 1, .range = -24, .start = 0, .major = 6, .minor = 1};

/// A two-channel meter over display histories `first` and `first` + 1.
constexpr DefinitionRow historyBars(std::int32_t id, const char* identifier, int first,
                                    MeterScale scale, int colourScheme, bool styleFlag,
                                    bool peakFlag, std::uint32_t flags = kBypassDisplay) {
    // Unlike in bars, the caller can choose the flags, because the bass before/after meters also
    // follow their availability. A caller's flags replace the default, so it has to name
    // kBypassDisplay again if the meter is to keep it.
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = flags};
    // index picks the first history and secondOffset the one beside it, so a meter takes up two
    // numbers: 60 uses 60 and 61, 62 uses 62 and 63, and so on to 72 and 73. A new meter has to
    // start at a free pair, or at a used one when it is meant to show the same signal.
    row.meter = MeterSpec{.source = MeterSource::History, .index = first,
                          .colourScheme = colourScheme, .secondOffset = 1, .scale = scale,
                          .styleFlag = styleFlag, .peakFlag = peakFlag};
    return row;
}

// Filter slopes in dB per octave, from 6 to 32, shared by the filters of the immersive bass and of
// the bass clipper.
constexpr Range kSlope{1, 6, 32, 100, 1, 1};
// The same low end with twice the top, for the two lowpass slopes of the bass boost's new engine.
constexpr Range kWideSlope{1, 6, 64, 100, 1, 1};
// A harmonic's maximum in dB, from -80 up to 0. For the bass clipper the shown number can still
// rise above 0, because its rows add the global offset to their text.
constexpr Range kHarmonicLevel{1, -80, 0, 100, 1, 1};
// A shift of 12 dB either way for all the harmonic limits of a page. The immersive bass and the
// bass clipper both have one, but just the bass clipper's limits add it to their own text.
constexpr Range kHarmonicOffset{1, -12, 12, 64, 1, 1};

// An overview of blocks whose own pages follow, made mostly of headers and meters. OUTPUT_WB1 and
// OUTPUT_WB2 read histories 66 and 68, and so do their _AA twins, which the builder takes out of
// the layout. LOCK_BB_VISIBLE marks the place where Builder::bassOverview changes the section, so
// moving a row across it moves that row to another section.
const DefinitionRow kBassOverview[] = {
    page(ROW_ID(ID_SUBLEVEL_BASSEFFECTS), 1, {"Bass"}).passwordLocked().atLevel(1),
    header(ROW_ID(ID_OPEN_BASSHIGHS_ALL), "Bass & Highs"),
    boolean(ROW_ID(PARAM_AllBassHighs_Enabled), 1, "BHEnable", "All bass/highs effects Enabled",
            {"All bass/highs effects|%s"}, lit(1), kNotSaved)
        .boundTo(LUMIVOX_INSTANCE_FIELD(allBassHighsOn)),
    header(ROW_ID(ID_OPEN_BASSKESTRIS), "Settings"),
    header(ROW_ID(ID_OPEN_BASSKESTRIS_GEN2), "Immersive bass").atLevel(0),
    header(ROW_ID(ID_KestrisBass_PLACE_0), "Place in chain").atLevel(2),
    historyBars(ROW_ID(OUTPUT_BASSKESTRIS), 60, kLevelScale, 12, false, true).atLevel(0),
    header(ROW_ID(ID_BIYF_MAIN_0), "Duve Zozo (restores subharmonics)").atLevel(0),
    header(ROW_ID(ID_BIYF_PLACE_0), "Place in chain").atLevel(2),
    header(ROW_ID(ID_OPEN_TB_AMP_0), "Bass before/after").atLevel(0),
    historyBars(ROW_ID(OUTPUT_WB1), 66, kLevelScale, 12, true, true,
                kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBars(ROW_ID(OUTPUT_WB2), 68, kLevelScale, 12, true, true,
                kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBars(ROW_ID(OUTPUT_WB1_AA), 66, kLevelScale, 12, true, true).atLevel(0),
    historyBars(ROW_ID(OUTPUT_WB2_AA), 68, kLevelScale, 12, true, true).atLevel(0),
    boolean(ROW_ID(LOCK_BB_VISIBLE), 0, "", "", {"|%s"}, lit(0), kNotSaved),
    header(ROW_ID(ID_OPEN_BB_GEN_0), "Virezizudedu (adds upper harmonics, deprecated)").atLevel(0),
    header(ROW_ID(ID_OPEN_BB_PLACE_0), "Place in chain").atLevel(2),
    header(ROW_ID(ID_OPEN_BB_AMP_0), "Bass before/after").atLevel(0),
    historyBars(ROW_ID(OUTPUT_BB), 62, kLevelScale, 12, true, true).atLevel(0),
    header(ROW_ID(ID_OPEN_BASSEXITER), "Bass Exciter").atLevel(0),
    header(ROW_ID(ID_OPEN_BE_MAIN), "Main settings").atLevel(0),
    header(ROW_ID(ID_OPEN_BASSCLIPPER_0), "Bass Clipper").atLevel(0),
    header(ROW_ID(ID_OPEN_BASSCLIPPER_PLACE_0), "Place in chain").atLevel(2),
    header(ROW_ID(ID_OPEN_BC_RED_0), "Bass reduction").atLevel(0),
    historyBars(ROW_ID(OUTPUT_BASSCLIPPER), 64, kBassReductionScale, 14, false, false).atLevel(0)};

// Holds the rows that occur once; Builder::immersiveBass adds the nine harmonic limits after the
// loop. They belong under the header "Harmonics maximum levels", which therefore has to stay the
// last row. The cleanup amount reads "no" at 0, so its bottom end is a real off position and not
// just a small amount.
const DefinitionRow kImmersiveBass[] = {
    page(ROW_ID(ID_SUBLEVEL_BASSKESTRIS), 2, {"Immersive Bass"}).atLevel(1),
    header(ROW_ID(ID_OPEN_BASSKESTRIS_GEN), "General").atLevel(0),
    boolean(ROW_ID(PARAM_BassKestris_Enabled), 1, "BKEnable", "Enabled", {"Immersive Bass|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.enabled)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BassKestris_Difference), 0, "BKDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(ROW_ID(PARAM_BassKestris_Hear), 0, "BKHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kImmersiveBassHear])),
    header(ROW_ID(ID_BK_PLACE), "Place in chain").atLevel(2),
    choice(ROW_ID(PARAM_BassKestris_place), "BKPlace", "Place in chain", {"Location|%s"},
           kBassKestrisPlaceOptions, 16, PROCESSING(bassHarmonics.placeInChain),
           kVisibleFollowsAvailability)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(bassHarmonics.placeInChain)),
    header(ROW_ID(ID_OPEN_BASSKESTRIS_AMP), "Bass amplification").atLevel(0),
    header(ROW_ID(ID_BASSKESTRIS_MAIN), "Immersive Bass").atLevel(0),
    header(ROW_ID(ID_BASSKESTRIS_MAIN_STRENGTH), "Effect"),
    header(ROW_ID(ID_BASSKESTRIS_MAIN_INPUT), "Input lowpass filter"),
    header(ROW_ID(ID_BASSKESTRIS_MAIN_OUTPUT), "Output bandpass filter"),
    header(ROW_ID(ID_BASSKESTRIS_IBFILTER), "Harmonics levels"),
    header(ROW_ID(ID_OPEN_BASSKESTRIS_INSANE_SETTINGS), "Unwanted harmonics settings"),
    decibels(ROW_ID(PARAM_BASSKESTRIS_multiply_effect), "BKMulE", "Strength",
             {"Effect strength|%+.1f dB"}, {1, 0.125, 1, 10, 1, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.strength)))
        .atLevel(0),
    decibels(ROW_ID(PARAM_BASSKESTRIS_even_min_amp), "BKMulMiA", "Min amplification",
             {"Minimum amplification|%+.1f dB"}, {1, 0.125, 1, 96, 1, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.minAmplification)))
        .atLevel(0),
    decibels(ROW_ID(PARAM_BASSKESTRIS_even_max_amp), "BKMulMaA", "Max amplification",
             {"Maximum amplification|%+.1f dB"}, {1, 1, 8, 96, 1, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.maxAmplification)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_lowpass_freq), "BKILPF", "Input lowpass frequency",
           {"Frequency|%.0f Hz"}, {0, 0, 200, 1000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.inputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_lowpass_slope), "BKILPS", "Input lowpass slope",
           {"Slope|%.1f dB/oct"}, kSlope, RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.inputLowpassSlope)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_output_highpass_freq), "BKOHPF", "Output highpass frequency",
           {"Highpass frequency|%.0f Hz"}, {0, 0, 100, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.outputHighpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_output_highpass_slope), "BKOHPS", "Output highpass slope",
           {"Highpass slope|%.1f dB/oct"}, kSlope, RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.outputHighpassSlope)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_output_lowpass_freq), "BKOLPF", "Output lowpass frequency",
           {"Lowpass frequency|%.0f Hz"}, {0, 0, 250, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.outputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSKESTRIS_output_lowpass_slope), "BKOLPS", "Output lowpass slope",
           {"Lowpass slope|%.1f dB/oct"}, kSlope, RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.outputLowpassSlope)))
        .atLevel(0),
    header(ROW_ID(ID_BASSKESTRIS_CLEANUP), "Harmonics filtering").atLevel(0),
    withLow(number(ROW_ID(PARAM_BASSKESTRIS_remove_harmonics), "BKClean", "Remove harmonics",
                   {"Cleanup unwanted harmonics|%.0f %%"}, {0, 0, 1, 1, 1, 100},
                   PROCESSING(bassHarmonics.cleanupAmount))
                .atLevel(0),
            "no", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassHarmonics.cleanupAmount)),
    number(ROW_ID(PARAM_BASSKESTRIS_remove_all_harmonics_offset), "BKClOff",
           "Maximum harmonic global offset", {"Offset|%.1f dB"}, kHarmonicOffset,
           RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.cleanupOffsetDb)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter), 1, "BKClFilt",
            "Bypass remove harmonics artifacts",
            {"Bypass artifact cleanup filter (for testing only)|%s",
             "Bypass artifact cleanup filter|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassHarmonics.cleanupFilterBypass)), kNoFile)
        .atLevel(4),
    header(ROW_ID(ID_BASSKESTRIS_CLEANUP_MAXLEVELS), "Harmonics maximum levels").atLevel(4)};

/// One of the nine maximum levels of the even harmonics 2 to 18 (the loop
/// index is the harmonic).
constexpr DefinitionRow kImmersiveBassHarmonic =
    withFlags(number(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x2,
                     "PARAM_IMMERSIVEBASS_remove_specific_harmonic_x%d", "BKCl%02d",
                     "Maximum harmonic x%d", {"Maximum level x%d|%%.1f dB"}, kHarmonicLevel, lit(0))
                  .atLevel(4),
              kIndexedNames);
/// Where each harmonic's maximum level lives (by harmonic).
constexpr auto kImmersiveBassCleanup = LUMIVOX_STAGED_ARRAY(20, bassHarmonics.cleanup);

// Differs from kPercent in its fourth number alone, 8 against 10. The pre-ringing rows of both
// bands use it.
constexpr Range kBiyfPercent{0, 0, 1, 8, 1, 100};

// Bands 1 and 2 have parallel rows with equal ranges and levels, so a change to one band usually
// belongs in the other as well. The "Look at frequencies up to" rows store a factor from 1 to 10,
// although they print Hz: Builder::duveZozo multiplies it by the band's peak frequency, whose row
// must therefore come first. The last header leads over to the Sub Bass Boost page, which is
// defined next.
const DefinitionRow kDuveZozo[] = {
    page(ROW_ID(ID_SUBLEVEL_BIYF), 2, {"Duve Zozo"}).passwordLocked().atLevel(1),
    header(ROW_ID(ID_ALLBASSHIGHS_MAIN4), "Bass & Highs"),
    header(ROW_ID(ID_BIYF_MAIN), "General").atLevel(0),
    boolean(ROW_ID(PARAM_biyf_on), 1, "BiyfOn12", "Enabled", {"Duve Zozo|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.enabled)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_biyf_hear), 0, "BiyfHear", "Hear", {"Hear|%s"}, lit(0), kHear).atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kDuveZozoHear])),
    header(ROW_ID(ID_BIYF_PLACE), "Place in chain").atLevel(2),
    choice(ROW_ID(PARAM_biyf_before_mb), "BiyfBefM", "Before Multibands", {"Location|%s"},
           kHiyfBiyfPlaceOptions, 16, PROCESSING(bassEnhancer.location),
           kVisibleFollowsAvailability)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(bassEnhancer.location)),
    header(ROW_ID(ID_BIYF_HPF), "Filter input").atLevel(4),
    number(ROW_ID(PARAM_biyf_relative_non_phase_linear_hpf_frequency), "BiyfHPF",
           "Non-phase linear relative highpass filter frequency",
           {"Relative highpass filter frequency|%.0f%%", "Relative HPF frequency|%.0f%%",
            "Rel HPF freq|%.0f%%"},
           {0, 0, 1, 10, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.relativeHighpass)))
        .atLevel(4),
    header(ROW_ID(ID_BIYF_HPF_COMPATIBILITY), "Compatibility").atLevel(4),
    boolean(ROW_ID(PARAM_biyf_compatibility_legacy_incoming_copy), 0, "BiyfLega",
            "Legacy incoming_copy", {"Legacy level calculation (bad!)|%s", "Legacy (bad!)|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.legacyLevel)), kDeprecated)
        .atLevel(4),
    header(ROW_ID(ID_biyf_SPEECH), "Speech").atLevel(2),
    number(ROW_ID(PARAM_BIYF_voice_effect), "BiyfVoic", "Reduce on speech",
           {"Reduce Duve Zozo for speech by|%.0f %%"}, {0, 0, 1, 1, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.reduceOnSpeech)))
        .atLevel(2),
    header(ROW_ID(ID_OPEN_BIYF_1), "Duve Zozo 1"),
    header(ROW_ID(ID_OPEN_BIYF_2), "Duve Zozo 2"),
    header(ROW_ID(ID_OPEN_BIYF_BANDS), "Duve Zozo bands"),
    header(ROW_ID(ID_OPEN_BIYF_BANDS_MAIN), "Main"),
    header(ROW_ID(ID_OPEN_BIYF_INSANE_SETTINGS), "More Duve Zozo settings"),
    // Band 1
    header(ROW_ID(ID_BIYF1_MAIN), "Band 1").atLevel(0),
    boolean(ROW_ID(PARAM_biyf1_on), 1, "BiyfOn", "Enabled 1", {"Band 1|%s", "1|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.on)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_biyf1_diff), 0, "BiyfDiff", "Difference 1", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.difference)), kNotSaved)
        .atLevel(1),
    number(ROW_ID(PARAM_biyf1_volume), "BiyfVol", "Volume 1", {"Strength|%.1f"},
           {1, 0, 4, 32, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.volume)))
        .atLevel(1),
    header(ROW_ID(ID_BIYF1_INTERNAL), "Advanced").atLevel(2),
    number(ROW_ID(PARAM_biyf1_lowpass_freq), "BiyfLPF", "Peak frequency 1",
           {"Peak frequency|%.0f Hz"}, {0, 20, 150, 24000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.peakFrequency)))
        .atLevel(2),
    number(ROW_ID(PARAM_biyf1_lpf_pre_filter), "BiyfLPPF", "Look at frequencies upto 1",
           {"Look at frequencies up to|%.1f Hz"}, {1, 1, 10, 128, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.lookUpTo)))
        .atLevel(3),
    number(ROW_ID(PARAM_biyf1_drop_per_oct), "BiyfLPDP", "Upper slope per octave 1",
           {"Upper slope|%.1f dB/oct"}, {1, 12, 64, 256, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.upperSlope)))
        .atLevel(3),
    number(ROW_ID(PARAM_biyf1_drop_steepness), "BiyfDStp", "Downward drop steepness 1",
           {"Drop steepness (relative to 300%%/oct)|%.0f%%", "Drop steepness|%.0f%%"},
           {0, 0, 5, 100, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.dropSteepness)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf1_prering_clip_level), "BiyfPCL", "Pre-ringing filter level 1",
           {"Pre-ringing filter level|%.0f%%", "Pre-ringing|%.0f%%"}, kBiyfPercent,
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.preRingingLevel)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf1_voice_start_freq), "BiyfVSF", "Voice start freq 1",
           {"Assume voices are above|%.0f Hz", "Voices are above|%.0f Hz", "Voices above|%.0f Hz"},
           {0, 50, 300, 24000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.voiceStartFrequency)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf1_lows_vs_voice_multiplier), "BiyfLVM", "Allow voice rumble 1",
           {"Allowed voice rumble|x%.1f", "Voices rumble|x%.1f"}, {1, 0, 5, 128, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band1.voiceRumble)), 0, 50)
        .atLevel(4),
    // Band 2
    header(ROW_ID(ID_BIYF2_MAIN), "Band 2").atLevel(0),
    boolean(ROW_ID(PARAM_biyf2_on), 1, "Biy2On", "Enabled 2", {"Band 2|%s", "2|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.on)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_biyf2_diff), 0, "Biy2Diff", "Difference 2", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.difference)), kNotSaved)
        .atLevel(1),
    number(ROW_ID(PARAM_biyf2_volume), "Biy2Vol", "Volume 2", {"Strength|%.1f"},
           {1, 0, 4, 32, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.volume)))
        .atLevel(1),
    header(ROW_ID(ID_BIYF2_INTERNAL), "Advanced band controls").atLevel(2),
    number(ROW_ID(PARAM_biyf2_lowpass_freq), "Biy2LPF", "Peak frequency 2",
           {"Peak frequency|%.0f Hz"}, {0, 20, 150, 24000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.peakFrequency)))
        .atLevel(2),
    number(ROW_ID(PARAM_biyf2_lpf_pre_filter), "Biy2LPPF", "Look at frequencies upto 2",
           {"Look at frequencies up to|%.1f Hz"}, {1, 1, 10, 128, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.lookUpTo)))
        .atLevel(3),
    // Its factory slope (96) lies above the slider's end: kept as it is.
    number(ROW_ID(PARAM_biyf2_drop_per_oct), "Biy2LPDP", "Upper slope per octave 2",
           {"Upper slope|%.1f dB/oct"}, {1, 12, 64, 256, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.upperSlope)))
        .atLevel(3),
    number(ROW_ID(PARAM_biyf2_drop_steepness), "Biy2DStp", "Downward drop steepness 2",
           {"Drop steepness (relative to 300%%/oct)|%.0f%%", "Drop steepness|%.0f%%"},
           {0, 0, 5, 100, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.dropSteepness)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf2_prering_clip_level), "Biy2PCL", "Pre-ringing filter level 2",
           {"Pre-ringing filter level|%.0f%%", "Pre-ringing|%.0f%%"}, kBiyfPercent,
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.preRingingLevel)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf2_voice_start_freq), "Biy2VSF", "Voice start freq 2",
           {"Assume voices are above|%.0f Hz", "Voices are above|%.0f Hz", "Voices above|%.0f Hz"},
           {0, 50, 300, 24000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.voiceStartFrequency)), 0, 50)
        .atLevel(4),
    number(ROW_ID(PARAM_biyf2_lows_vs_voice_multiplier), "Biy2LVM", "Allow voice rumble 2",
           {"Allowed voice rumble|x%.1f", "Voices rumble|x%.1f"}, {1, 0, 5, 128, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEnhancer.band2.voiceRumble)), 0, 50)
        .atLevel(4),
    header(ROW_ID(ID_BIYF_EQ_MAIN2), "Sub Bass Boost").atLevel(0)};

// The curve row stands before PARAM_BIYF_EQ_PEQ_on, whose value the builder uses to open or lock
// the curve. Frequency and Q bind to element 0 of the band arrays, so one parametric band is
// offered here. The Difference row binds to the compressor's inputOption and not to the equalizer
// record, and the attack and release rows are built by small functions because the helpers take no
// display factor.
const DefinitionRow kSubBassBoost[] = {
    page(ROW_ID(ID_SUBLEVEL_BIYF_EQ), 3, {"Sub Bass Boost"}).atLevel(0),
    {IDENT(PARAM_biyf_equalizer_peq), .kind = ElementKind::Peq, .shortCode = "BEqPeq", .key = "PEQ",
     .names = {"PEQ|"}, .flags = kBypassDisplay, .maxLength = 12,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         // A reference into the settings, as for the side chain's curve: the row carries the
         // function, not a copy of the curve.
         return s.bassEqualizerCurve.curve;
     }}},
    header(ROW_ID(ID_BIYF_EQ_MAIN), "Equalizer", 4).atLevel(0),
    boolean(ROW_ID(PARAM_biyf_equalizer_on), 1, "BEqOn", "Sub Bass Boost Enabled",
            {"Sub Bass Boost|%s"}, RECORD(LUMIVOX_STAGED_FIELD(bassEqualizer.enabled)))
        .atLevel(0),
    choice(ROW_ID(PARAM_BIYF_EQ_PEQ_on), "BEqPOn", "Use parametric equalizer", {"Parametric EQ|%s"},
           kEqCurveSourceOptions, 10,
           RECORD(LUMIVOX_STAGED_FIELD(bassEqualizerCurve.bands.curveEnabled)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_biyf_equalizer_diff), 0, "BiDiff", "Difference", {"Difference|%s"}, lit(0),
            kVisibleFollowsAvailability)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(bassCompressorCommon.inputOption)),
    boolean(ROW_ID(PARAM_biyf_equalizer_hear), 0, "BEqHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kSubBassBoostHear])),
    header(ROW_ID(ID_BIYF_EQ_PEQ), "Parametric equalizer", 2).atLevel(2),
    number(ROW_ID(PARAM_BIYF_EQ_PEQ_Frequency_0), "BStPFrq1", "Parametric equalizer frequency 1",
           {"Frequency|%.0f Hz"}, {-1, 10, 1000, 100000, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEqualizerCurve.bands.bandFrequencies[0])))
        .atLevel(2),
    number(ROW_ID(PARAM_BIYF_EQ_PEQ_Q_0), "BStPQ1", "Parametric equalizer Q 1", {"Q|%.2f"},
           {2, 1, 12, 100, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassEqualizerCurve.bands.bandWidths[0])))
        .atLevel(2),
    header(ROW_ID(ID_BIYF_EQ_COMPRESSOR_OUTPUT), "Effect", 2).atLevel(0),
    DefinitionRow{IDENT(PARAM_biyf_biyfEqualizer_effectStrength), .kind = ElementKind::Float,
                  .shortCode = "BeqStre", .key = "Compressor Effect strength",
                  .names = {"Effect strength|%.1f dB (%.0f %%)"}, .typeCode = 4, .formatCode = 1,
                  .minimum = 1, .maximum = 4, .step = 32, .scale = 100, .defaultRef = lit(1),
                  .unitFactorFrom = PARAM_QUICK_BIYF}
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassEqualizer.dynamicRatio)),
    historyBars(ROW_ID(ID_BIYF_CompressorEffect), 72, kLevelScale, 12, true, true).atLevel(0),
    withLow(withHigh(number(ROW_ID(PARAM_biyf_biyfEqualizer_reduction), "BEqDrop",
                            "Minimum remaining level",
                            {"Reduce boost for already loud bass|%.0f %%", "Not if loud|%.0f %%"},
                            {0, 0, 1, 1, 1, 100}, lit(1))
                         .atLevel(1),
                     "max", 1),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassEqualizer.dynamicShare)),
    header(ROW_ID(ID_BIYF_EQ_COMPRESSOR2), "Loudness detection", 2).atLevel(0),
    decibels(ROW_ID(PARAM_biyf_Singleband_threshold), "BICThre", "Threshold", {"Threshold|%.1f dB"},
             {1, 1024, 65536, 524288, 5, 1}, 32768,
             RECORD(LUMIVOX_STAGED_FIELD(bassCompressorCommon.threshold)))
        .atLevel(1),
    withHigh(decibels(ROW_ID(PARAM_biyf_Singleband_clip), "BICLim", "Limit level",
                      {"Limiter|%+.1f dB"}, {1, 4096, 262144, 33554432, 5, 1}, 32768,
                      RECORD(LUMIVOX_STAGED_FIELD(bassCompressorCommon.detectorLimit)))
                 .atLevel(2),
             "off", 2050000),
    [] {
        DefinitionRow row =
            number(ROW_ID(PARAM_biyf_Singleband_downspeed), "BICDwn",
                   "Attack (time to drop 86%% in ms)", {"Attack speed|%.1f$ ms"},
                   {kCoarseLadder, 10, 5000, 10000, 3, 1},
                   RECORD(LUMIVOX_STAGED_FIELD(bassCompressorCommon.attackTimeScale)),
                   kReversedSlider)
                .atLevel(1);
        // The same factor that widebandSpeeds gives the wideband attack: a stored 400 prints as
        // 100.0 ms. The stored number stays as it is, so the two compressors' attack settings can
        // be compared in either form.
        row.displayFactor = 0.25;
        return row;
    }(),
    [] {
        DefinitionRow row =
            number(ROW_ID(PARAM_biyf_Singleband_upspeed), "BICUps",
                   "Release (time to rise 10 dB in ms)", {"Release speed|%.1f$ ms"},
                   {kCoarseLadder - 1, 6.25, 5000, 1000000, 8, 1},
                   RECORD(LUMIVOX_STAGED_FIELD(bassCompressorCommon.releaseTimeScale)),
                   kReversedSlider)
                .atLevel(1);
        // The factor of the wideband release without its aggressiveness part, for which this
        // compressor has no row: a stored 500 prints as 200.0 ms.
        row.displayFactor = 0.4;
        return row;
    }(),
    ratio(ROW_ID(PARAM_biyf_Singleband_ratio), "BICRat", "Ratio", {"Ratio|%.1f$ : 1"}, lit(1000))
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(bassCompressorCommon.ratio)),
    boolean(ROW_ID(PARAM_biyf_Singleband_itu1770_bass), 0, "BIC1770", "ITU-BS.1770 Bass",
            {"ITU-BS.1770|%s"}, RECORD(LUMIVOX_STAGED_FIELD(bassCompressorCommon.weightingFlagC)))
        .atLevel(2),
    number(ROW_ID(PARAM_biyf_Singleband_release_hold), "BICRHold", "Release hold speed",
           {"Release hold|%.0f ms"}, {0, 0, 2500, 1, 1, 1}, lit(50))
        .atLevel(3),
    historyBars(ROW_ID(ID_BIYF_Singleband_OutBar), 70, kBassCompressorScale, 19, false, false)
        .atLevel(0)};

// Two engines share this page, and PARAM_VIREZIZUDEDU_on picks between them. It stands in this
// first table so that its value is known before the rows of either engine are defined. The enable
// switch and the location also have to precede the two bare headers, whose visibility depends on
// both.
const DefinitionRow kBassBoost[] = {
    withFlags(page(ROW_ID(ID_SUBLEVEL_BASSBOOST), 2, {"Virezizudedu"})
        .passwordLocked().atLevel(1), kDeprecated),
    header(ROW_ID(ID_ALLBASSHIGHS_MAIN3), "Bass & Highs"),
    header(ROW_ID(ID_OPEN_BB_GEN), "General").atLevel(0),
    boolean(ROW_ID(PARAM_BassBoost_Enabled), 1, "BbEnable", "Enabled", {"Vero Raro|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassBoost.enabled)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BassBoost_Difference), 0, "BbDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassBoost.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(ROW_ID(PARAM_BassBoost_Hear), 0, "BbHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kBassBoostHear])),
    header(ROW_ID(ID_OPEN_BB_PLACE), "Place in chain").atLevel(2),
    choice(ROW_ID(PARAM_bassboost_before_mb), "BbBefM", "Location", {"Location|%s"},
           kBassBoostPlaceOptions, 16, RECORD(LUMIVOX_STAGED_FIELD(bassBoost.location)), kVisibleFollowsAvailability)
        .atLevel(2),
    header(ROW_ID(ID_OPEN_VIREZIZUDEDU_BETWEEN_MBS), "BS"),
    header(ROW_ID(ID_OPEN_VIREZIZUDEDU_AFTER_MBS), "BS"),
    header(ROW_ID(ID_BASS_BOOST_LEGACY), "Compatibility").atLevel(0),
    boolean(ROW_ID(PARAM_VIREZIZUDEDU_on), 1, "TardEnab", "Legacy Bass Boost mode",
            {"Use legacy mode (Bass Boost)|%s"}, RECORD(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.legacyEnable)))
        .atLevel(0),
    header(ROW_ID(ID_OPEN_BB_AMP), "Bass amplification").atLevel(0)};

// The engine used while the legacy mode is off, bound to the bassBoostHarmonics record.
// Builder::bassBoost hides these controls in legacy mode. The lookahead and the softness start
// from fixed numbers, 10 ms and 100 %, while most of the others take the fresh value of their
// field.
const DefinitionRow kBassBoostNewEngine[] = {
    header(ROW_ID(ID_NCME_VIREZIZUDEDU_MAIN), "Effect").atLevel(0),
    header(ROW_ID(ID_VIREZIZUDEDU_FREQUENCIES), "Frequency ranges"),
    decibels(ROW_ID(PARAM_VIREZIZUDEDU_multiply_effect), "BASTMulE", "Strength",
             {"Strength|%+.2f dB"}, {2, 0.0625, 1, 10, 1, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.strength)))
        .atLevel(0),
    number(ROW_ID(PARAM_VIREZIZUDEDU_headroom), "TardHead", "Headroom", {"Softness|%.0f %%"},
           {0, 0.4, 10, 100, 1, 100}, lit(1))
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.softness)),
    number(ROW_ID(PARAM_VIREZIZUDEDU_lookahead), "TardLook", "Lookahead", {"Lookahead|%.1f ms"},
           {1, 0, 50, 1000, 1, 1}, lit(10))
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.lookaheadMs)),
    number(ROW_ID(PARAM_VIREZIZUDEDU_lowpass_freq), "TardILPF", "Input lowpass frequency",
           {"Input lowpass frequency|%.0f Hz"}, {0, 0, 200, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.inputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_VIREZIZUDEDU_lowpass_slope), "TardILPS", "Input lowpass slope",
           {"Input lowpass slope|%.1f dB/oct"}, kWideSlope,
           RECORD(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.inputLowpassSlope)))
        .atLevel(0),
    number(ROW_ID(PARAM_VIREZIZUDEDU_output_lowpass_freq), "TardOLPF", "Output lowpass frequency",
           {"Output lowpass frequency|%.0f Hz"}, {0, 0, 250, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.outputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_VIREZIZUDEDU_output_lowpass_slope), "TardOLPS", "Output lowpass slope",
           {"Output lowpass slope|%.1f dB/oct"}, kWideSlope, lit(12))
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassBoostHarmonics.outputLowpassSlope))};

// Serves the four corner frequencies of the legacy engine, two for its input filter and two for
// its output filter, each from 0 to 1000 Hz.
constexpr Range kBassBoostFrequency{0, 0, 1000, 44100, 1, 1};

// The legacy engine, bound to the bassBoost record. Its strength is written out member by member
// because it needs unitFactorFrom, which ties its text to PARAM_QUICK_BB. The slider ends at a
// stored 3, which the scale of 100 turns into 300 % before that factor counts.
const DefinitionRow kBassBoostLegacy[] = {
    header(ROW_ID(ID_OPEN_BB_STRENGTH), "Strength").atLevel(0),
    decibels(ROW_ID(PARAM_BassBoost_Drive), "BbDrive", "Drive",
             {"Drive (higher -> lower output)|%.1f dB (%3.f%%)", "Drive|%.1f dB (%3.f%%)"},
             {1, 0, 16, 100, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(bassBoost.drive)))
        .atLevel(0),
    DefinitionRow{IDENT(PARAM_BassBoost_Strength2), .kind = ElementKind::Float,
                  .shortCode = "BbStren", .key = "Strength", .names = {"Strength|%.0f %%"},
                  .typeCode = 3, .minimum = 0, .maximum = 3, .step = 10, .scale = 100,
                  .defaultRef = RECORD(LUMIVOX_STAGED_FIELD(bassBoost.strength)), .unitFactorFrom = PARAM_QUICK_BB}
        .atLevel(0),
    header(ROW_ID(ID_OPEN_BB_FREQS), "Frequencies").atLevel(1),
    number(ROW_ID(PARAM_BassBoost_Freq1), "BbFrq1", "Start lowpass frequency of input filter",
           {"Maximum boost from 0 up to|%4.f Hz"}, kBassBoostFrequency,
           RECORD(LUMIVOX_STAGED_FIELD(bassBoost.inputFilterStart)))
        .atLevel(1),
    number(ROW_ID(PARAM_BassBoost_Freq2), "BbFrq2", "End lowpass frequency of input filter",
           {"Then dropping to no boost at|%4.f Hz"}, kBassBoostFrequency,
           RECORD(LUMIVOX_STAGED_FIELD(bassBoost.inputFilterEnd)))
        .atLevel(1),
    number(ROW_ID(PARAM_BassBoost_HarmonicsFreq1), "BbHFrq1",
           "Start lowpass frequency of output filter", {"Allow harmonics from 0 up to|%4.f Hz"},
           kBassBoostFrequency, RECORD(LUMIVOX_STAGED_FIELD(bassBoost.outputFilterStart)))
        .atLevel(1),
    number(ROW_ID(PARAM_BassBoost_HarmonicsFreq2), "BbHFrq2",
           "End lowpass frequency of output filter", {"Then drop to no harmonics at|%4.f Hz"},
           kBassBoostFrequency, RECORD(LUMIVOX_STAGED_FIELD(bassBoost.outputFilterEnd)))
        .atLevel(1),
    header(ROW_ID(ID_OPEN_BB_BEHAVIOR), "Behavior").atLevel(2),
    boolean(ROW_ID(PARAM_BassBoost_ClipLevelIsRelative), 0, "BbClpRel",
            "Clip level is relative to estimated maximum level",
            {"Relative to automatically detected peak level|%s", "Relative|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassBoost.clipLevelRelative)))
        .atLevel(2),
    number(ROW_ID(PARAM_BassBoost_ClipLevel), "BbClp", "Clip level",
           {"Maximum bass peak level|%3.f%%"}, {0, 0, 2.5, 10, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(bassBoost.clipLevelFactor)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_BassBoost_PreserveLouderPeaks), 0, "BbPreLou", "Preserve louder peaks",
            {"Preserve louder peaks if needed to preserve bass volume|%s", "Preserve louder|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassBoost.preserveLouderPeaks)))
        .atLevel(2)};

// The page is bound to the endHighs record throughout, so that record has to be searched for when
// following a bass exciter setting. PARAM_BE_volume must be defined with this table, before the
// harmonics that Builder::bassExciter adds, because their texts are scaled by it.
const DefinitionRow kBassExciter[] = {
    page(ROW_ID(ID_SUBLEVEL_BE), 2, {"Bass Exciter"}).atLevel(1),
    header(ROW_ID(ID_BE_MAIN), "Effect").atLevel(0),
    boolean(ROW_ID(PARAM_BE_on), 1, "BEOn", "Bass Exciter On", {"Bass Exciter|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(endHighs.on)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BE_diff), 0, "BEDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(endHighs.difference)), kVisibleFollowsAvailability, 50)
        .atLevel(1),
    boolean(ROW_ID(PARAM_BE_hear), 0, "BEHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kBassExciterHear])),
    number(ROW_ID(PARAM_BE_volume), "BEVol", "Effect strength",
           {"Effect strength|%.0f%%", "Strength|%.0f%%"}, {0, 0, 1, 10, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(endHighs.strength)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_exciter_swap_channels), 0, "BEXSwp", "Swap channels", {"Swap channels|%s"},
            lit(0))
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(endHighs.swapChannels)),
    choice(ROW_ID(PARAM_exciter_extreme_quality), "BEXXQ", "Extreme quality", {"Quality|%s"},
           kBassExciterQualityOptions, 16, lit(1))
        .atLevel(4)
        .boundTo(LUMIVOX_STAGED_FIELD(endHighs.extremeQuality)),
    number(ROW_ID(PARAM_BE_start_at_freq_2), "BEEF", "Maximum working above",
           {"Generate bass above|%.0f Hz"}, {0, 0, 1000, 48000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(endHighs.maximumWorkingAbove)))
        .atLevel(4),
    number(ROW_ID(PARAM_BE_start_at_freq_1), "BESF", "Slope up to", {"Slope up to|%.0f Hz"},
           {0, 0, 1000, 48000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(endHighs.slopeUpTo)))
        .atLevel(4),
    header(ROW_ID(ID_OPEN_BE_SPEECH), "Speech detection").atLevel(2),
    number(ROW_ID(PARAM_BE_voice_effect), "BEVoic", "Reduce on speech",
           {"Reduce Bass Exciter for speech by|%.0f %%"}, {0, 0, 1, 1, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(endHighs.reduceOnSpeech)))
        .atLevel(2),
    header(ROW_ID(ID_OPEN_BE_INSANE_SETTINGS), "Advanced settings")};

// Used for the volume and the three multipliers of a harmonic. The overall strength has the same
// ends, so the product shown for a multiplier also stays between 0 and 1, or 0 and 100 %.
constexpr Range kExciterShare{1, 0, 1, 10, 1, 100};
// One range, 0 to 10000 Hz, for the start, both middle corners and the end of either harmonic. No
// corner gets a narrower range than its neighbours.
constexpr Range kExciterFrequency{kCoarseLadder, 0, 10000, 96000, 2.5, 1};

/// The ten elements of one harmonic of the bass exciter, for the 2nd (loop
/// index 2, the ids as listed) and the 3rd harmonic (index 3, each id + 1).
const DefinitionRow kBassExciterHarmonic[] = {
    header(ID_BE_MAIN_EXCITER_2, "ID_BE_MAIN_EXCITER_%d", "2nd Harmonic").atLevel(3),
    decibels(PARAM_exciter_volume_2, "PARAM_exciter_volume_%d", "BEyXV%d", "Volume %d",
             {"Volume|%+.1f dB (%.0f%%)"}, kExciterShare, 1, lit(0))
        .atLevel(3),
    withFlags(number(PARAM_exciter_original_start_freq_2, "PARAM_exciter_original_start_freq_%d",
                     "BEyXOSF%d", "Original excited start frequency %d", {"Up to|%.0f Hz"},
                     kExciterFrequency, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(decibels(PARAM_exciter_original_mul_start_2, "PARAM_exciter_original_mul_start_%d",
                       "BEyXOSM%d", "Original excited start multiplier %d",
                       {"Effect strength|%+.1f dB (%.0f%%)"}, kExciterShare, 1, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(number(PARAM_exciter_original_mid1_freq_2, "PARAM_exciter_original_mid1_freq_%d",
                     "BEyXO1F%d", "Original excited mix1 frequency %d", {"Above|%.0f Hz"},
                     kExciterFrequency, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(decibels(PARAM_exciter_original_mul_mid1_2, "PARAM_exciter_original_mul_mid1_%d",
                       "BEyXO1M%d", "Original excited mix1 multiplier %d",
                       {"Effect strength|%+.1f dB (%.0f%%)"}, kExciterShare, 1, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(number(PARAM_exciter_original_mid2_freq_2, "PARAM_exciter_original_mid2_freq_%d",
                     "BEyXO2F%d", "Original excited mix2 frequency %d", {"Above|%.0f Hz"},
                     kExciterFrequency, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(decibels(PARAM_exciter_original_mul_mid2_2, "PARAM_exciter_original_mul_mid2_%d",
                       "BEyXO2M%d", "Original excited mix2 multiplier %d",
                       {"Effect strength|%+.1f dB (%.0f%%)"}, kExciterShare, 1, lit(0))
                  .atLevel(3),
              0, 50),
    withFlags(number(PARAM_exciter_original_end_freq_2, "PARAM_exciter_original_end_freq_%d",
                     "BEyXOEF%d", "Original excited end frequency %d", {"Stop at|%.0f Hz"},
                     kExciterFrequency, lit(0))
                  .atLevel(3),
              0, 50),
    number(PARAM_exciter_invert_phase_2, "PARAM_exciter_invert_phase_%d", "bEyXInv%d",
           "Invert phase %d", {"Phase shift|%+4.f deg"}, {0, -1, 1, 2, 1, 180}, lit(0))
        .atLevel(3)};

/// Where each element of both harmonics lives, in the order of
/// kBassExciterHarmonic (the header has none).
constexpr RecordBinding kBassExciterHarmonicBindings[2][10] = {
    {{}, LUMIVOX_STAGED_FIELD(endHighs.shapeWeightA),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[0][0]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[0][0]),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[1][0]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[1][0]),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[2][0]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[2][0]), LUMIVOX_STAGED_FIELD(endHighs.rangeLow),
     LUMIVOX_STAGED_FIELD(endHighs.productPhase[0])},
    {{}, LUMIVOX_STAGED_FIELD(endHighs.shapeWeightB),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[0][1]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[0][1]),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[1][1]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[1][1]),
     LUMIVOX_STAGED_FIELD(endHighs.curveCorner[2][1]),
     LUMIVOX_STAGED_FIELD(endHighs.curveLevel[2][1]), LUMIVOX_STAGED_FIELD(endHighs.rangeHigh),
     LUMIVOX_STAGED_FIELD(endHighs.productPhase[1])},
};

// The rows of stage 1 must stay above the stage 2 header, because the builder works out at that
// header, from the softness and the shape, whether overshoot protection applies. The harmonics
// type stands above the offset it controls. The header for the maximum levels has to stay last,
// since the nine harmonic rows are defined right after the table.
const DefinitionRow kBassClipper[] = {
    page(ROW_ID(ID_SUBLEVEL_BASSCLIPPER), 2, {"Bass Clipper"}).atLevel(1),
    header(ROW_ID(ID_OPEN_BASSCLIPPER2), "Settings"),
    header(ROW_ID(ID_OPEN_BASSCLIPPER), "General").atLevel(0),
    boolean(ROW_ID(PARAM_BassClipper_Enabled), 1, "BcEnable", "Enabled", {"Bass clipper|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassClipper.enabled)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BassClipper_Difference), 0, "BcDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassClipper.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(ROW_ID(PARAM_BassClipper_Hear), 0, "BcHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kBassClipperHear])),
    header(ROW_ID(ID_OPEN_BASSCLIPPER_PLACE), "Place in chain").atLevel(2),
    choice(ROW_ID(PARAM_BassClipper_Location), "BcPos", "Location", {"Location|%s"},
           kBassClipperPlaceOptions, 16, PROCESSING(bassClipper.location),
           kVisibleFollowsAvailability)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(bassClipper.location)),
    header(ROW_ID(ID_BASSCLIPPER_CLIPPERMODE), "Clipper type"),
    header(ROW_ID(ID_BASSCLIPPER_INPUT), "Lowpass input"),
    header(ROW_ID(ID_BASSCLIPPER_OUTPUT), "Lowpass output"),
    header(ROW_ID(ID_BASSCLIPPER_LEVELS), "Levels"),
    header(ROW_ID(ID_OPEN_BASSCLIPPER_INSANE_SETTINGS), "More bass clipper settings"),
    header(ROW_ID(ID_OPEN_BASSFILTER_INSANE_SETTINGS), "Unwanted harmonics settings"),
    header(ROW_ID(ID_BASSCLIPPER_CLIPPERFILTER), "Harmonics levels"),
    header(ROW_ID(ID_BASSCLIPPER_FREQS_1), "Frequency response").atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_lowpass_freq), "BcILPF", "Input lowpass frequency",
           {"Input lowpass frequency|%.0f Hz"}, {0, 0, 150, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassClipper.inputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_lowpass_slope), "BcILPS", "Input lowpass slope",
           {"Input lowpass slope|%.1f dB/oct"}, kSlope, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.inputLowpassSlope)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_output_lowpass_freq), "BcOLPF", "Output lowpass frequency",
           {"Output lowpass frequency|%.0f Hz"}, {0, 0, 400, 1000, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassClipper.outputLowpassHz)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_output_lowpass_slope), "BcOLPS", "Output lowpass slope",
           {"Output lowpass slope|%.1f dB/oct"}, kSlope, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.outputLowpassSlope)))
        .atLevel(0),
    header(ROW_ID(ID_BASSCLIPPER_FREQS), "Stage 1").atLevel(0),
    choice(ROW_ID(PARAM_BASSCLIPPER_clipper_mode), "BcMode", "Mode", {"Shape|%s"},
           kBassClipperShapeOptions, 32, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.shape)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_extra_soft_mode), "BcExtra", "Extra soft",
           {"Overshoot softness|%.1f", "Oversh.soft|%.1f"}, {1, 0, 2, 10, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(bassClipper.overshootSoftness)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BASSCLIPPER_reduce_valleys), 0, "BcVall", "Reduce valleys",
            {"Create flat top areas instead of valleys|%s"}, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.reduceValleys)))
        .atLevel(0),
    decibels(ROW_ID(PARAM_BASSCLIPPER_drive), "BcDrive", "Drive", {"Drive|%.1f dB"},
             {1, 1, 2, 100, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.drive)))
        .atLevel(0),
    decibels(ROW_ID(PARAM_BASSCLIPPER_threshold), "BcThres", "Threshold", {"Threshold|%.1f dB"},
             {2, 0.125, 2, 100, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.threshold)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_mode_3_deform_factor), "BcDeFFac", "Deform factor",
           {"Asymptotic mode deform factor (strictness)|%.2f", "Deform factor|%.2f"},
           {2, 0.75, 1.5, 10, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.deformFactor)))
        .atLevel(0),
    header(ROW_ID(ID_BASSCLIPPER_FREQS_2), "Stage 2 - overshoot protection").atLevel(0),
    boolean(ROW_ID(PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on), 0, "BcExtraC",
            "Extra soft - post clipper", {"Post clipper|%s"}, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.postClipper)))
        .atLevel(0),
    decibels(ROW_ID(PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level), "BcExtraL",
             "Extra soft - post clipper level", {"Post clipper (relative)|%+.1f dB"},
             {1, 1, 2, 10, 1, 1}, 1, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.postClipperLevel)))
        .atLevel(0),
    boolean(ROW_ID(PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter), 0, "BcExtraA",
            "Extra soft - post clipper after harmonics filter",
            {"Perform post clipping after harmonics filter|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassClipper.postClipAfterHarmonics)))
        .atLevel(0),
    header(ROW_ID(ID_BASSCLIPPER_CLEANUP), "Harmonics filtering").atLevel(0),
    withLow(number(ROW_ID(PARAM_BASSCLIPPER_remove_harmonics), "BcClean", "Remove harmonics",
                   {"Cleanup unwanted harmonics|%.0f %%"}, {0, 0, 1, 1, 1, 100},
                   PROCESSING(bassClipper.cleanupAmount))
                .atLevel(0),
            "no", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(bassClipper.cleanupAmount)),
    choice(ROW_ID(PARAM_BASSCLIPPER_remove_harmonics_type_experimental), "BcClType",
           "Remove harmonics type", {"Configurable levels|%s"}, kBassClipperHarmonicsTypeOptions,
           32, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.configurableLevels)))
        .atLevel(0),
    number(ROW_ID(PARAM_BASSCLIPPER_remove_all_harmonics_offset), "BcClOff",
           "Maximum harmonic global offset", {"Apply offset on all these values|%+.1f dB"},
           kHarmonicOffset, RECORD(LUMIVOX_STAGED_FIELD(bassClipper.cleanupOffsetDb)))
        .atLevel(2),
    boolean(ROW_ID(PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter), 1, "BcClFilt",
            "Bypass remove harmonics artifacts",
            {"Bypass artifact cleanup filter (debugging)|%s", "Bypass artifact cleanup filter|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(bassClipper.cleanupFilterBypass)), kNoFile)
        .atLevel(4),
    header(ROW_ID(ID_BASSCLIPPER_CLEANUP_MAXLEVELS), "Harmonics maximum levels").atLevel(4)};

/// One of the nine maximum levels of the odd harmonics 3 to 19 (the loop
/// index is the harmonic); each shows the global offset added.
constexpr DefinitionRow kBassClipperHarmonic = [] {
    // Harmonic 3 gets the code BcCl03 and an identifier ending in x3. The visible text is
    // formatted twice: the first pass turns x%d into x3 and %%.1f into %.1f, and the second prints
    // the level. A single % before .1f would be used up by the first pass.
    DefinitionRow row = withFlags(number(PARAM_BASSCLIPPER_remove_specific_harmonic_x3,
                                         "PARAM_BASSCLIPPER_remove_specific_harmonic_x%d",
                                         "BcCl%02d", "Maximum harmonic x%d",
                                         {"Maximum level x%d|%%.1f dB"}, kHarmonicLevel, lit(0))
                                      .atLevel(4),
                                  kIndexedNames);
    // Changes the text and not the stored limit: a limit of -40 with an offset of +6 reads -34.0
    // dB.
    row.displayOffsetFrom = PARAM_BASSCLIPPER_remove_all_harmonics_offset;
    return row;
}();
/// Where each harmonic's maximum level lives (by harmonic).
constexpr auto kBassClipperCleanup = LUMIVOX_STAGED_ARRAY(20, bassClipper.cleanup);

// ---- Limiting and clipping --------------------------------------------------------------

/// The clipper's de-esser meter: display history 59, drawn inactive while
/// the processing is bypassed; its controls do not follow its availability.
constexpr DefinitionRow deesserMeter() {
    DefinitionRow row{.id = ID_Loudness_DeEsser,
                      .identifier = "ID_Loudness_DeEsser",
                      .kind = ElementKind::Meter,
                      .names = {"|"},
                      .level = 0,
                      .flags = kBypassDisplay};
    // A single bar: there is no secondOffset as in historyBars, so history 59 is drawn alone. It
    // is the number just below the pair that starts at 60.
    row.meter = MeterSpec{.source = MeterSource::History, .index = 59, .colourScheme = 15,
                          .textMode = -1, .scale = kLevelScale, .styleFlag = false,
                          .peakFlag = true};
    return row;
}

/// The per-frequency curve of the clipper's record, the default of the
/// maximum-distortion curve.
const EqCurve& distortionCurve(const ProcessingSettings& s) { return s.inputClipSettings.curve; }

#include "params/definitions/HighsBassClippersLimitingRows.inc"

#undef PROCESSING

// ---- Build-time rules -------------------------------------------------------------------

/// What the builder keeps from the elements it built for the rules of later ones.
struct Kept {
    bool delossifier = false; ///< the hole filler is available and on
    // Set in bandpass at the linearity row; the rows below compare it with 1 and 2.
    double linearity = 0;     ///< the high-pass filter's linearity mode
    // Settled in widebandGeneral, used there for the meter mode and read again by oldWideband,
    // where the old compressor gives way to the new one.
    bool on = false;          ///< W: the wideband compressor is available and on
    // Starts as true, but the type row in widebandGeneral sets it before a condition makes use of
    // it. The three wideband methods after it rely on that.
    bool analog = true;       ///< T = 2
    // Worked out once, at the type row, where the on switch and the type are both known. It picks
    // one of three gain meters, two of them in widebandGeneral and the third in oldWideband.
    int meterMode = 1;        ///< M: 1 the new compressor off, 2 digital, 3 analog
    // Holds K from widebandGeneral up to the release speed row in widebandSpeeds, which replaces
    // it by 1 / K. A reader has to know on which side of that row it stands.
    double aggressiveness = 1; ///< K, at least 0.01
    // True while the maximum adjustment shows a number: a stored 1 reads off and gives false, 1.5
    // gives true.
    bool dynamicOn = false;   ///< the dynamic attack/release adjustment is active
    // The number of an option, kept as a double. Small whole numbers are exact in a double, so
    // comparing with == and != works here.
    double detection = 0;     ///< the detection type
    // Decides in oldWideband which of two groups of rows has visible controls.
    bool rmsStyle = false;    ///< the old compressor's RMS style
};

/// A float shows a number: above its low end text's value and below its high one's.
bool showsNumber(double value, const DefinitionRow& row) {
    // An end without a text sets no bound, so a row with just a high text is tested at the top
    // alone. The maximum attack speed reads "unlimited" from 49: a value of 30 shows a number, 49
    // does not. The end values come from the row itself, so the test follows when a table changes.
    return rules::inUse(value, {.hasLow = row.lowEnd.text != nullptr,
                                .low = static_cast<float>(row.lowEnd.value),
                                .hasHigh = row.highEnd.text != nullptr,
                                .high = static_cast<float>(row.highEnd.value)});
}

// Finds a row by its id, so that a caller can ask about its end texts without repeating their
// values. The result refers into the caller's table and copies nothing.
const DefinitionRow& rowOf(std::span<const DefinitionRow> rows, std::int32_t id) {
    for (const DefinitionRow& row : rows)
        if (row.id == id)
            return row;
    // The id has to be in the table, as it is for each caller here. Otherwise the first row stands
    // in and its end texts would be judged instead. front() also needs a table that is not empty.
    return rows.front();
}

// Each method walks one or more tables and defines their rows in order. Flags, stored copies and
// editability are set by id, so they come after the define; a display factor is part of the row
// and has to be set before it. The methods are tied together by the kept answers and by the
// section selected last, so they have to run in the order of defineHighsBassClippers.
class Builder {
public:
    // Takes the target from the context once, so that what is defined through the one can be read
    // back through the other.
    explicit Builder(DefinitionContext& context) : c_(context), t_(context.target()) {}

    void highs();
    void highsExciter();
    void bandpass();
    void widebandGeneral();
    void widebandSpeeds();
    void widebandDetection();
    void widebandRatio();
    void oldWideband();
    void bassOverview();
    void immersiveBass();
    void duveZozo();
    void subBassBoost();
    void bassBoost();
    void bassExciter();
    void bassClipper();
    void limitingAndClipping();
    void clipperPages();
    void endMarkers();

private:
    // Reads an element's number back by id, with 0.0 handed over as the fallback. An element has
    // to be defined before it is asked for here, otherwise a condition would be judged without its
    // real value.
    double value(std::int32_t id) const { return t_.number(id, 0.0); }
    // Anything but exactly 0 counts as on, so it also works for a choice whose first option is 0.
    bool on(std::int32_t id) const { return value(id) != 0.0; }
    // Sets the visible flag alone. The shown flag, which decides whether the element is in the
    // layout, stays as it was.
    void controlsShownWhen(std::int32_t id, bool c) { t_.setVisibleFlag(id, c); }
    // Sets both flags, so the element leaves the layout together with its controls. This is the
    // form used for rows of the other compressor type, while controlsShownWhen serves rows that
    // keep their place.
    void shownWhen(std::int32_t id, bool c) {
        t_.setShownFlag(id, c);
        t_.setVisibleFlag(id, c);
    }
    // For rows whose text depends on another setting. The factor must be in the row when it is
    // defined and the tables are constant, so a copy is changed and passed on. It replaces a
    // factor the row already had; the two are not multiplied.
    void defineWithFactor(const DefinitionRow& row, double factor) {
        DefinitionRow copy = row;
        copy.displayFactor = factor;
        c_.define(copy);
    }

    // Held by reference, like the target below, so the context has to outlive the builder. As a
    // local of defineHighsBassClippers the builder ends first.
    DefinitionContext& c_;
    DefinitionTarget& t_;
    // Carries answers from one method to a later one. Until the row that settles a member has been
    // defined, that member holds its initial value from Kept.
    Kept k_;
};

// Defines each row and then acts on its id, the pattern most methods here follow. The page row
// serves as the moment to read the delossifier's switch, which belongs to another page and has to
// be defined by then.
void Builder::highs() {
    c_.selectSection(kSectionRarovadaRezid);
    for (const DefinitionRow& row : kHighs) {
        c_.define(row);
        switch (row.id) {
        case ID_SUBLEVEL_HIYF:
            k_.delossifier = on(PARAM_Delossifier_SpectralHole_On);
            break;
        case PARAM_hiyf_highpass_detection_delossifier:
            // Following the delossifier means something just while its hole filler is on, so the
            // control hides otherwise. The row stays defined and keeps its value.
            controlsShownWhen(row.id, k_.delossifier);
            break;
        default:
            break;
        }
    }
}

// Defines the highs exciter page in its own section. No value has to be carried from row to row,
// so a plain loop with one exception is enough.
void Builder::highsExciter() {
    c_.selectSection(kSectionHighsExciter);
    for (const DefinitionRow& row : kHighsExciter) {
        c_.define(row);
        // The climbing offset is defined and bound like its neighbours but left out of the layout
        // in each case. Its flags also keep it out of settings files, so it stays at what its
        // record holds.
        if (row.id == PARAM_HE_use_climbing_offset)
            shownWhen(row.id, false);
    }
}

// Judges the high-pass rows by the linearity mode kept on the way: mode 1 hides the filter order,
// mode 2 the three side chain rows. The rows about the post filter depend on their own switch and
// not on the mode.
void Builder::bandpass() {
    c_.selectSection(kSectionBandpassFilter);
    for (const DefinitionRow& row : kBandpass) {
        c_.define(row);
        switch (row.id) {
        case PARAM_HighpassFilterPhaseLinearMode:
            // Taken as soon as the row is defined; the conditions that use it belong to rows
            // further down the table.
            k_.linearity = value(row.id);
            break;
        case PARAM_HighpassFilter_non_phase_linear_order:
            // The order applies to the filter that is not phase linear, so the row hides in mode 1
            // and shows in the others.
            controlsShownWhen(row.id, k_.linearity != 1);
            break;
        case PARAM_highpass_precise_filter_2019:
            // The stored copy is 0 although the row's default is 1, so neither number can be
            // derived from the other. The row is inverted and its text says "Legacy filter": a
            // value of 1 reads as legacy off.
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_highpass_in_side_chains:
            // Mode 2 hides the switch, and the two offsets below then hide as well.
            controlsShownWhen(row.id, k_.linearity != 2);
            break;
        case PARAM_highpass_sidechain_offset:
        case PARAM_highpass_sidechain_offset_bigstep:
            // The offsets need the side chain switch too. With mode 0 and the switch on both are
            // visible; with the switch off, or in mode 2 whatever the switch says, neither is.
            controlsShownWhen(row.id, k_.linearity != 2 && on(PARAM_highpass_in_side_chains));
            break;
        case PARAM_highpass_force_post_filter_avoid_artifacts:
            // Reducing the post filter's artifacts means something just while that filter is on.
            // Its switch stands directly above in the table.
            controlsShownWhen(row.id, on(PARAM_highpass_force_post_filter));
            break;
        default:
            break;
        }
    }
}

// Settles what the later wideband methods rely on: whether the compressor is on, its type, the
// meter mode and the aggressiveness. widebandSpeeds, widebandDetection and widebandRatio select no
// section themselves and go on in the one chosen here.
void Builder::widebandGeneral() {
    c_.selectSection(kSectionSinglebandCompressor2);
    for (const DefinitionRow& row : kWidebandGeneral) {
        c_.define(row);
        // Read afresh for each row. At the type row this copy is one step behind, which has no
        // effect because that case writes the kept type and does not use the copy.
        const bool analog = k_.analog;
        switch (row.id) {
        case PARAM_Singleband2_on:
            // Has to be known at the type row below, where the meter mode is worked out from it.
            k_.on = on(row.id);
            break;
        case PARAM_Singleband2_Type12:
            // The stored copy is 1, which the test on the next line counts as digital.
            t_.setStoredCopy(row.id, 1);
            // 2 is analog and any other number digital, so the conditions below have two cases and
            // no third.
            k_.analog = value(row.id) == 2;
            // Off wins over the type: with the compressor off the mode is 1 even for the analog
            // type, and neither of the new meters shows. On with type 2 gives 3, on with type 1
            // gives 2.
            k_.meterMode = !k_.on ? 1 : k_.analog ? 3 : 2;
            break;
        case PARAM_Singleband2_TotalMultiplier:
            // The lower limit keeps the later 1 / K finite and at most 100. The slider itself
            // starts at 0.1, so the limit matters for a number outside its range, above all 0.
            k_.aggressiveness = rules::atLeast(value(row.id), 0.01);
            break;
        case ID_Singleband2_OutBar:
            // Both new meters are defined, and the meter mode lets at most one of them into the
            // layout.
            shownWhen(row.id, k_.meterMode == 2);
            break;
        case ID_Singleband_OutBar3:
            shownWhen(row.id, k_.meterMode == 3);
            break;
        case PARAM_Singleband3_allow_SPEEDUP:
            // Default 1, stored copy 0. The row is inverted and its text names the heavy mode, so
            // the stored copy stands for heavy CPU and the default for low CPU.
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_symmetric_release_threshold_autopow2:
            shownWhen(row.id, analog);
            // Another inverted legacy row with a default of 1 and a stored copy of 0: the default
            // reads as legacy off, the stored copy as legacy on.
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_threshold_stop:
        case PARAM_Singleband3_limit_speed:
        case PARAM_Singleband3_legacy_limiter:
            // These three bind to fields of singlebandCompressor2, the analog generation, so the
            // digital type drops them from the layout.
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_limit_speed_right:
            // The controls hide for both types, while the row keeps its binding and its neutral
            // default of 1.
            controlsShownWhen(row.id, false);
            break;
        case PARAM_Singleband2_limiter_attack_distortion:
        case PARAM_Singleband2_clip_release:
            // The counterpart to the case above: both rows bind to the digital type's own record,
            // singlebandCompressor.
            shownWhen(row.id, !analog);
            break;
        default:
            break;
        }
    }
}

// Handles each row in two steps. The first switch defines it, with a display factor where one
// applies, because a factor set later would miss the define. The second sets visibility and stored
// copies, which need an element that exists. The factors draw on rows defined earlier in the same
// loop and on the aggressiveness kept by widebandGeneral.
void Builder::widebandSpeeds() {
    // A view of the same table, so that rowOf can look up the end texts of a row the loop has
    // already passed.
    const std::span<const DefinitionRow> rows(kWidebandSpeeds);
    for (const DefinitionRow& row : kWidebandSpeeds) {
        switch (row.id) {
        case PARAM_Singleband2_downspeed:
            // The text shows a quarter of the stored time: 400 reads 100.0 ms. The rows that read
            // this value back get the stored 400 and not the shown 100.
            defineWithFactor(row, 0.25);
            break;
        case PARAM_Singleband3_attackSpeedThreshold:
            // Reads the attack time back, so that row has to stand above this one. The release
            // maximum uses the same rule with constants of its own.
            defineWithFactor(row, rules::speedFactor(7500, value(PARAM_Singleband2_downspeed), 0.003));
            break;
        case PARAM_Singleband2_upspeed:
            // Turned over in place, so from this row on the kept number is 1 / K: 2 becomes 0.5.
            // The release speed and the release hold both want this form. Running this line a
            // second time would turn the number back, so the method may run once per builder.
            k_.aggressiveness = 1.0 / k_.aggressiveness;
            // With K = 2 the factor is 0.4 * 0.5 = 0.2 and a stored 500 reads 100.0 ms; with K = 1
            // it reads 200.0 ms. A higher aggressiveness thus shows a shorter release for the same
            // stored number.
            defineWithFactor(row, 0.4 * k_.aggressiveness);
            break;
        case PARAM_Singleband3_releaseSpeedThreshold:
            // Scaled from the stored release time, so the aggressiveness that shortens the shown
            // time does not enter here.
            defineWithFactor(row, rules::speedFactor(1260, value(PARAM_Singleband2_upspeed), 0.0018));
            break;
        case PARAM_Singleband2_brake:
            // Takes the inverted number prepared at the release speed row above, so that the hold
            // is shown in step with the release: with K = 2 a stored 100 reads 50.00 ms.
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
            // Seven analog rows with no condition beyond the type. The two automatic shape
            // switches go with them, so a shape and its switch leave the layout together.
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_peak_mode_attack_speedup:
            shownWhen(row.id, analog);
            // The stored copy is 0, the end of the slider that reads "off". The default comes from
            // the settings and can be another number.
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_attackSpeedLetThrough:
        case PARAM_Singleband3_attack_oil_temperature_rise_speed:
            // Exceeding a maximum means something just when there is one. At 49 and above the
            // maximum reads "unlimited" and both rows go; at 30 they show for the analog type. The
            // limit is taken from the table row, so text and rule cannot disagree.
            shownWhen(row.id, analog && showsNumber(value(PARAM_Singleband3_attackSpeedThreshold),
                                                    rowOf(rows, PARAM_Singleband3_attackSpeedThreshold)));
            break;
        case PARAM_Singleband3_releaseSpeedLetThrough:
        case PARAM_Singleband3_release_oil_temperature_rise_speed:
            // The same test against the release maximum. The two sides are independent: with an
            // unlimited attack and a limited release, just the release rows are in the layout.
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

// Defines the gates, the dynamic speeds and the detection settings. What a row says is used at
// once by the rows below it: the freeze gate limits the slowdown gate, the maximum adjustment
// decides about four more rows and the detection type about the peak mode and the RMS size. It has
// to follow widebandGeneral, which settles the type and selects the section.
void Builder::widebandDetection() {
    const std::span<const DefinitionRow> rows(kWidebandDetection);
    for (const DefinitionRow& row : kWidebandDetection) {
        // The table names the analog option list, so for the digital type a copy with the other
        // list is defined. The id, binding and default stay the same; just the choices offered
        // differ. The type has to be known before the define, as the list belongs to the row.
        if (row.id == PARAM_Singleband2_DetectionType && !k_.analog) {
            DefinitionRow digital = row;
            digital.options = std::span<const OptionEntry>(kDetectionTypeDigitalOptions);
            c_.define(digital);
        } else {
            c_.define(row);
        }
        const bool analog = k_.analog;
        // Still 0 at the rows above the detection type. The two conditions that use it stand below
        // that row.
        const double d = k_.detection;
        switch (row.id) {
        case PARAM_Singleband3_max_gate_speed:
            // Out of the layout for both types. The default is 1 and the stored copy 0, so the two
            // have to be looked at separately.
            shownWhen(row.id, false);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_gate_speed:
            // The gate speed goes together with its automatic switch above, but keeps its binding
            // and its default of 4.
            shownWhen(row.id, false);
            break;
        case PARAM_Singleband3_gate_threshold_hard:
        case ID_OPEN_SINGLE3_DYNAMIC:
        case PARAM_Singleband3_feedback_pow2:
        case PARAM_Singleband3_lookahead:
            shownWhen(row.id, analog);
            // Just the squared feedback gets a stored copy among these four. It equals the row's
            // default, 0.
            if (row.id == PARAM_Singleband3_feedback_pow2)
                t_.setStoredCopy(row.id, 0);
            break;
        // A slowdown gate of 100 with a freeze gate of 400 becomes 400. The number itself is
        // rewritten and not just its text, and that for either type, since no type test guards it.
        // The freeze gate's row has to come first in the table, or there would be nothing to
        // compare with.
        case PARAM_Singleband2_gate: {
            // The gate never starts below its hard stop.
            t_.setNumber(row.id, rules::raisedTo(value(row.id),
                                                 value(PARAM_Singleband3_gate_threshold_hard)));
            break;
        }
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change:
            shownWhen(row.id, analog);
            // The row reads "off" at 1.0, so a stored 1 gives false and 1.5 gives true. The answer
            // is kept so that the four dependent rows below agree with the text the user sees.
            k_.dynamicOn = showsNumber(value(row.id), rowOf(rows, row.id));
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
            // dynamicOn looks at the number alone and can be true for the digital type as well, so
            // the type has to be tested beside it.
            shownWhen(row.id, analog && k_.dynamicOn);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
            // The marks taken below belong to the three elements named in kSpeeds, which the two
            // override rows defined next print in their texts. The release speed, the last of the
            // three to be needed, was defined by widebandSpeeds, so all of them exist by now.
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
            // Right from here on, for the rest of this method and for widebandRatio, which tests
            // it too.
            k_.detection = value(row.id);
            break;
        case PARAM_Singleband3_peak_mode:
            // The numbers 0, 7 and 10 hide the peak mode; with the analog type any other one shows
            // it, such as 5.
            shownWhen(row.id, analog && d != 0 && d != 7 && d != 10);
            break;
        case PARAM_Singleband2_lookahead:
            // Each type has a look-ahead row of its own, bound to its own record and with its own
            // longest time, 4 ms here and 5 ms for the analog one, so exactly one of the two is in
            // the layout.
            shownWhen(row.id, !analog);
            break;
        case PARAM_Singleband3_rms_size:
            // Shown for 5, 6 and 9. At 5 the RMS size and the peak mode appear together, at 10
            // neither does.
            shownWhen(row.id, analog && (d == 5 || d == 6 || d == 9));
            break;
        default:
            break;
        }
    }
}

// Finishes the wideband pages, the side chain included. Its conditions rest on the type and the
// detection type kept by the methods before it and on rows higher up in its own table. The
// detection numbers are tested separately for each type, because each type offers its own option
// list.
void Builder::widebandRatio() {
    for (const DefinitionRow& row : kWidebandRatio) {
        c_.define(row);
        const bool analog = k_.analog;
        // Settled by widebandDetection, so here it stays the same through the whole loop.
        const double d = k_.detection;
        switch (row.id) {
        case PARAM_Singleband3_ratio_progressive_UPDATED:
            // The controls hide for both types, while the row stays in the tree with a default of
            // 1 and gets a stored copy of 0.
            controlsShownWhen(row.id, false);
            t_.setStoredCopy(row.id, 0);
            break;
        case PARAM_Singleband3_ratio_max:
        case PARAM_Singleband3_ratio_max_at:
        case PARAM_Singleband3_window:
        case PARAM_Singleband3_channel_linking:
        case PARAM_Singleband3_lowpass_filter_start:
            // Five analog rows that need no more than the type. Channel linking is one of them, so
            // the constant sum row below may read its value even while the digital type hides it.
            shownWhen(row.id, analog);
            break;
        case PARAM_Singleband3_max_release_speedup:
            // 8, 9 and 10 bring up the relative release distance. At 9 it appears along with the
            // RMS size of widebandDetection.
            shownWhen(row.id, analog && (d == 8 || d == 9 || d == 10));
            break;
        case PARAM_Singleband3_covfefe:
        case PARAM_Singleband3_rms_allow_fast_s_db_band0:
            // 5 and 6 show these two, so they are never in the layout together with the relative
            // release distance, which needs 8, 9 or 10.
            shownWhen(row.id, analog && (d == 5 || d == 6));
            break;
        case PARAM_Singleband3_keep_sum_of_channels_constant:
            // Hides the row when the separation is at 1 and the linking at 32, the ends that read
            // "max" and "none". One of them below its end is enough: a separation of 0.5 shows the
            // row whatever the linking says. Both numbers repeat end values from the table and
            // have to change with them.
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
            // These four tune the loud burst protection, so they need its switch as well as the
            // digital type. The switch stands just above them in the table.
            shownWhen(row.id, !analog && on(PARAM_Singleband2_fast_attack_on));
            break;
        case ID_OPEN_SINGLE_TRADITIONAL:
            // Sets the shown flag alone, unlike the neighbouring cases. The rows beneath this
            // header get both flags from conditions of their own.
            t_.setShownFlag(row.id, !analog);
            break;
        case PARAM_Singleband2_RMS_block_size:
            // For the digital type the detection number splits the last rows: anything above 0
            // shows the RMS block size, and 0 the three peak rows below, so the two groups replace
            // each other.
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

// Lets the old compressor give way to the new one: its page and its switch show while the new one
// is off. Inside the page the RMS style picks the group with visible controls. It needs
// widebandGeneral to have run, for the on state and for the meter mode.
void Builder::oldWideband() {
    c_.selectSection(kSectionSinglebandCompressor);
    // Taken once for the whole table, because no row of this page changes whether the new
    // compressor is on.
    const bool newOff = !k_.on;
    for (const DefinitionRow& row : kOldWideband) {
        c_.define(row);
        switch (row.id) {
        // Turning the new compressor on takes the page out of the layout as a whole, while the
        // enable row below just loses its controls.
        case ID_SUBLEVEL_SINGLEBAND:
            // A page always counts as at its default: out of view unless
            // deprecated settings are shown.
            shownWhen(row.id, newOff);
            break;
        case PARAM_Singleband_on:
            controlsShownWhen(row.id, newOff);
            break;
        case ID_Singleband_OutBar2:
            // Mode 1 means that the new compressor is off, so this meter stands in for the two new
            // ones. Each of the three modes brings exactly one of the three meters into the
            // layout.
            shownWhen(row.id, k_.meterMode == 1);
            break;
        case PARAM_Singleband_AgcStyle:
            // The switch stands above both groups in the table, so the answer is there when the
            // first of their rows is reached.
            k_.rmsStyle = on(row.id);
            break;
        case ID_OPEN_SINGLE_SPEEDS:
        case PARAM_Singleband_compr_maxvol:
        case PARAM_Singleband_compr_upspeed:
        case PARAM_Singleband_compr_downspeed:
        case PARAM_Singleband_compr_limiter:
            // The normal style's header and its four settings. They use the opposite of the test
            // for the RMS group below, so one group is visible at a time and switching the style
            // swaps them.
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

// Puts one table into two sections: the rows up to the bass before/after meters go to Duve Zozo's,
// those from LOCK_BB_VISIBLE on to the bass boost's. Rows taken out of the layout here are defined
// all the same, so their ids and their places in the tree stay.
void Builder::bassOverview() {
    c_.selectSection(kSectionDuveZozo);
    for (const DefinitionRow& row : kBassOverview) {
        // Tested before the define, so that this row itself already falls into the new section.
        // Nothing switches back afterwards: the headers for the bass exciter and the bass clipper
        // further down belong to it too.
        if (row.id == LOCK_BB_VISIBLE)
            c_.selectSection(kSectionBassBoost);
        c_.define(row);
        switch (row.id) {
        case OUTPUT_WB1_AA:
        case OUTPUT_WB2_AA:
            // Twins of OUTPUT_WB1 and OUTPUT_WB2 on the same histories. In the layout they would
            // draw the same two meters a second time.
            t_.setShownFlag(row.id, false);
            break;
        case ID_OPEN_BB_GEN_0:
        case ID_OPEN_BB_PLACE_0:
        case ID_OPEN_BB_AMP_0:
        case OUTPUT_BB:
            // In the layout only while the interface is unlocked, which it
            // is not while the set is built.
            t_.setShownFlag(row.id, false);
            break;
        default:
            break;
        }
    }
}

// Defines the table first and the nine harmonic limits after it, so that they land behind the
// header that ends the table. The limits are made from one template row, with the name, id,
// binding and default worked out per harmonic.
void Builder::immersiveBass() {
    c_.selectSection(kSectionBasskestrizer);
    for (const DefinitionRow& row : kImmersiveBass) {
        c_.define(row);
        // The bypass is meant for testing: it stays out of the layout, and its flags keep it out
        // of settings files.
        if (row.id == PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter)
            shownWhen(row.id, false);
    }
    // The limits take their defaults from this record, in place of the 0 that stands in the
    // template row.
    const ProcessingSettings& s = c_.processing();
    for (int i = 0; i < 9; ++i) {
        // i = 0 gives 2 and i = 8 gives 18, the highest index used, which lies inside the 20
        // places of the binding array.
        const int h = 2 + 2 * i;
        // h fills the %d of the names and i is the step from the first id, so the nine ids have to
        // be consecutive and in the order of the harmonics. For i = 2 the harmonic is 6, the code
        // BKCl06 and the id the first one plus 2. Binding and default use the same h; if they
        // differed, a limit would start from one harmonic's level and write to another's.
        c_.defineWithDefault(kImmersiveBassHarmonic.boundTo(kImmersiveBassCleanup[h]),
                             s.bassHarmonics.cleanup[h], {}, h, i);
    }
}

// Defines both bands in one pass. Four rows take their display factor from another element, so the
// switch comes before the define here and not after it. The section selected stays in force for
// subBassBoost as well.
void Builder::duveZozo() {
    c_.selectSection(kSectionDuveZozo);
    for (const DefinitionRow& row : kDuveZozo) {
        switch (row.id) {
        case PARAM_biyf1_volume:
        case PARAM_biyf2_volume:
            // The quick setting scales what both volumes show: with it at 0.5 a stored 2 reads
            // 1.0. It has to be defined before this page.
            defineWithFactor(row, value(PARAM_QUICK_BIYF));
            break;
        case PARAM_biyf1_lpf_pre_filter:
            // The stored number is a multiple of the band's peak frequency: 2.5 with a peak at 60
            // Hz reads 150.0 Hz. The frequency row stands above this one, so its value is known.
            defineWithFactor(row, value(PARAM_biyf1_lowpass_freq));
            break;
        case PARAM_biyf2_lpf_pre_filter:
            // Band 2 is scaled by its own peak frequency, so moving band 1's peak leaves this text
            // alone.
            defineWithFactor(row, value(PARAM_biyf2_lowpass_freq));
            break;
        default:
            c_.define(row);
            break;
        }
        // The legacy level calculation gets a stored copy of 1, set apart from the default that
        // its record gives.
        if (row.id == PARAM_biyf_compatibility_legacy_incoming_copy)
            t_.setStoredCopy(row.id, 1);
    }
}

// Selects no section and goes on in the one duveZozo chose, so it has to run straight after it.
// The choice of how the curve is made steers two things in opposite directions: whether the curve
// can be edited and whether the parametric controls are visible.
void Builder::subBassBoost() {
    for (const DefinitionRow& row : kSubBassBoost) {
        c_.define(row);
        switch (row.id) {
        // The curve's row stands near the top of the table, so it exists by now and can be opened
        // or locked from here. At 1 the band makes the curve and drawing is locked; at any other
        // number it is open.
        case PARAM_BIYF_EQ_PEQ_on:
            // The curve is drawn by hand unless the parametric band makes it.
            t_.setEditable(PARAM_biyf_equalizer_peq, value(row.id) != 1);
            break;
        case ID_BIYF_EQ_PEQ:
        case PARAM_BIYF_EQ_PEQ_Frequency_0:
        case PARAM_BIYF_EQ_PEQ_Q_0:
            // The reverse of the editing rule above: the header, the frequency and the Q are
            // visible at 1 alone. Either the curve or the band is thus open to the user, not both.
            controlsShownWhen(row.id, value(PARAM_BIYF_EQ_PEQ_on) == 1);
            break;
        case PARAM_biyf_Singleband_itu1770_bass:
            // Gets a stored copy of 0, while the default is the fresh value of the compressor's
            // field.
            t_.setStoredCopy(row.id, 0);
            break;
        default:
            break;
        }
    }
}

// Goes through three tables: the common rows in the bass boost section, the new engine in its own
// section and the legacy engine back in the first. The legacy switch is the last setting of the
// first table, so it can be read once and then decides about both engines.
void Builder::bassBoost() {
    c_.selectSection(kSectionBassBoost);
    // Two answers from higher up in the table, needed together at the bare headers further down.
    // Later methods have no use for them, so they stay local.
    bool enabled = false;
    double location = 0;
    for (const DefinitionRow& row : kBassBoost) {
        c_.define(row);
        switch (row.id) {
        case PARAM_BassBoost_Enabled:
            enabled = on(row.id);
            break;
        case PARAM_bassboost_before_mb:
            location = value(row.id);
            break;
        case ID_OPEN_VIREZIZUDEDU_BETWEEN_MBS:
            // Needs both answers: location 1 with the boost switched off leaves the header hidden.
            // For a location other than 1 or 2 neither this header nor the next one is visible.
            controlsShownWhen(row.id, location == 1 && enabled);
            break;
        case ID_OPEN_VIREZIZUDEDU_AFTER_MBS:
            controlsShownWhen(row.id, location == 2 && enabled);
            break;
        case PARAM_VIREZIZUDEDU_on:
            // The stored copy is 1, which means legacy mode on, whatever default the record gives.
            t_.setStoredCopy(row.id, 1);
            break;
        default:
            break;
        }
    }
    c_.selectSection(kSectionVirezizudedu);
    // Read after the loop that defines the switch. The two loops below use this one answer in
    // opposite ways, so the controls of one engine are visible at a time.
    const bool legacy = on(PARAM_VIREZIZUDEDU_on);
    for (const DefinitionRow& row : kBassBoostNewEngine) {
        c_.define(row);
        // Headers keep the flags they were defined with, so in legacy mode the controls hide while
        // the flags of the two headings stay untouched.
        if (row.kind != ElementKind::Header)
            controlsShownWhen(row.id, !legacy);
    }
    c_.selectSection(kSectionBassBoost);
    for (const DefinitionRow& row : kBassBoostLegacy) {
        c_.define(row);
        // Includes the headers, unlike the loop above, so with legacy mode off the headings of
        // this engine hide along with its controls.
        controlsShownWhen(row.id, legacy);
    }
}

// After the plain rows, the same ten rows are defined twice, for the 2nd and the 3rd harmonic. k
// is the place both in the row table and in the binding table, so the two have to keep the same
// order and length. A harmonic's volume is shown times the overall strength and its multipliers
// times volume and strength, so that each text gives the resulting level.
void Builder::bassExciter() {
    c_.selectSection(kSectionBassExciter);
    for (const DefinitionRow& row : kBassExciter)
        c_.define(row);
    // The strength row belongs to the loop above, so its value is known. Both harmonics use the
    // same one.
    const double strength = value(PARAM_BE_volume);
    // h - 2 is 0 or 1 and serves twice: as the step from the listed id and as the first index of
    // the binding table. The ids of the 3rd harmonic therefore have to be the listed ones plus 1.
    for (int h = 2; h <= 3; ++h) {
        // Starts anew for each harmonic. The volume row at k = 1 fills it before k = 3, the first
        // row that uses it.
        double volume = 0;
        for (std::size_t k = 0; k < std::size(kBassExciterHarmonic); ++k) {
            // A copy, because the name, the factor and the binding change per harmonic while the
            // table is constant.
            DefinitionRow row = kBassExciterHarmonic[k];
            // The header has no value, so it is defined without a factor, and its place in the
            // binding table is empty. Its name is chosen here because "2nd" and "3rd" do not come
            // out of a %d.
            if (k == 0) {
                row.names = {h == 2 ? "2nd Harmonic" : "3rd Harmonic"};
                c_.define(row, h, h - 2);
                continue;
            }
            // Places 1, 3, 5 and 7 hold levels; the others are frequencies and the phase and show
            // their own number. With a strength of 0.5 and a volume of 0.4, a multiplier of 1 gets
            // the factor 0.2 and reads 20%.
            if (k == 1)
                row.displayFactor = strength;
            else if (k == 3 || k == 5 || k == 7)
                row.displayFactor = volume * strength;
            // Has to be set before the define call, which asks this very binding for the default.
            row.binding = kBassExciterHarmonicBindings[h - 2][k];
            // The default is what the binding reads from the settings, in place of the 0 in the
            // table; a binding without a value starts at 0. h fills the %d of the names and h - 2
            // is added to the id.
            c_.defineWithDefault(row, row.binding.initial(c_.processing()).value_or(0.0), {}, h,
                                 h - 2);
            // row.id is still that of the 2nd harmonic, so the step has to be added by hand: for h
            // = 3 the volume is found at row.id + 1.
            if (k == 1)
                volume = value(row.id + h - 2);
        }
    }
}

// Defines the page and then nine limits for the odd harmonics. The stage 2 rows depend on the
// switch, the softness and the shape of stage 1, the offset and the limits on the harmonics type.
// No later page needs these answers, so they are locals and not part of Kept.
void Builder::bassClipper() {
    c_.selectSection(kSectionBassClipper);
    bool enabled = false;
    bool overshoot = false;
    bool postClipper = false;
    // Starts at 1, the number that shows the limits, and is overwritten at the type row before its
    // first use.
    double type = 1;
    for (const DefinitionRow& row : kBassClipper) {
        c_.define(row);
        switch (row.id) {
        case PARAM_BassClipper_Enabled:
            enabled = on(row.id);
            break;
        case PARAM_BASSCLIPPER_mode_3_deform_factor:
            // Visible for shape 3 alone. The shape row stands at the top of stage 1, so its value
            // is known here.
            controlsShownWhen(row.id, value(PARAM_BASSCLIPPER_clipper_mode) == 3);
            break;
        case ID_BASSCLIPPER_FREQS_2:
            // Worked out at the stage 2 header, once the rows of stage 1 exist. A softness of 0.5
            // gives true with any shape, a softness of 0 just with shape 3, and a clipper that is
            // off gives false in each case.
            overshoot = enabled && (value(PARAM_BASSCLIPPER_extra_soft_mode) > 0 ||
                                    value(PARAM_BASSCLIPPER_clipper_mode) == 3);
            break;
        case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on:
            controlsShownWhen(row.id, overshoot);
            // Kept for the row two below, which needs the post clipper to be on as well.
            postClipper = on(row.id);
            break;
        case PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level:
            // Looks at the overshoot condition alone, so the level can be set in advance while the
            // post clipper is still off.
            controlsShownWhen(row.id, overshoot);
            break;
        case PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter:
            // Where the post clipper sits matters just when it runs, so this row needs both
            // answers. With overshoot false it hides even if the post clipper's switch is on.
            controlsShownWhen(row.id, overshoot && postClipper);
            break;
        case PARAM_BASSCLIPPER_remove_harmonics_type_experimental:
            type = value(row.id);
            break;
        case PARAM_BASSCLIPPER_remove_all_harmonics_offset:
            // The offset shifts the nine limits defined below, so it hides with them when the type
            // is not 1.
            controlsShownWhen(row.id, type == 1);
            break;
        case PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter:
            // A debugging switch: out of the layout here and, through kNoFile, out of settings
            // files.
            shownWhen(row.id, false);
            break;
        default:
            break;
        }
    }
    const ProcessingSettings& s = c_.processing();
    for (int i = 0; i < 9; ++i) {
        // i = 0 gives 3 and i = 8 gives 19, the last index of the 20 places. A tenth limit would
        // be harmonic 21 and run past the array.
        const int h = 3 + 2 * i;
        // h picks both the binding and the default and fills the names, and i is the step from the
        // first id, as in immersiveBass. The two uses of h must not drift apart.
        c_.defineWithDefault(kBassClipperHarmonic.boundTo(kBassClipperCleanup[h]),
                             s.bassClipper.cleanup[h], {}, h, i);
        // The template row still carries the id of harmonic 3, so the step is added here just as
        // the define call added it. Each limit is an element of its own and needs its own flag.
        controlsShownWhen(kBassClipperHarmonic.id + i, type == 1);
    }
}

// Walks the limiting rows, the simple clipper, the advanced clipper and the stereo rows. The
// section changes inside tables as well as between them, each time just before the first row meant
// for it. The simple clipper has to be defined before the advanced one, whose drive texts include
// its pre-amplification.
void Builder::limitingAndClipping() {
    c_.selectSection(kSectionGlobalProcessing);
    for (const DefinitionRow& row : kLimiting) {
        // A section holds until the next change, so these two rows split the table into three
        // parts. The tests come before the define, so either row already falls into its new
        // section. Moving one of the two rows moves the border.
        if (row.id == PARAM_HardLimit)
            c_.selectSection(kSectionClipperCommon);
        else if (row.id == PARAM_SpikeProtection_preemphasize_on)
            c_.selectSection(kSectionClipperLossyOptimization);
        c_.define(row);
        // The hard limiter's headroom is a retired constant that nothing
        // reads: a slider for it would move without changing the sound.
        if (row.id == PARAM_HardLimit_Headroom_UNUSED)
            shownWhen(row.id, false);
    }
    c_.selectSection(kSectionFinalLimiter);
    // Goes in as a whole, since no row of it needs an adjustment afterwards. The two values read
    // from it come next.
    c_.defineAll(kSimpleClipper);

    // While the simple clipper is on, the advanced clipper bypasses it but
    // keeps its pre-amplification: the drives are shown with it.
    c_.selectSection(kSectionClipperCommon);
    // With the simple clipper off its pre-amplification counts as 1 and drops out of the products
    // below, whatever its slider says. With it on and set to 2, the shown drives double.
    const double simple = on(PARAM_FinalLimiterEnabled) ? value(PARAM_FinalLimiterPreAmp) : 1.0;
    for (const DefinitionRow& row : kAdvancedClipper) {
        switch (row.id) {
        case PARAM_Loudness:
            // The quick setting and the simple clipper's gain enter together: 1.5 and 2 give a
            // factor of 3. Both are read at this moment, so their elements have to be defined
            // already.
            defineWithFactor(row, value(PARAM_QUICK_ExtraLoudness) * simple);
            break;
        case PARAM_Loudness_Normal:
            // This one row belongs to the global section although it stands among the clipper's.
            // The section is put back right after it, or the rest of the table would follow it
            // there.
            c_.selectSection(kSectionGlobalProcessing);
            // Scaled by the stored value of PARAM_Loudness, which therefore has to stand above
            // this row, and by the simple clipper's gain. The quick setting does not enter here.
            defineWithFactor(row, value(PARAM_Loudness) * simple);
            c_.selectSection(kSectionClipperCommon);
            break;
        default:
            c_.define(row);
            break;
        }
        // Shown when PARAM_LoudnessOn is off while the composite clipper is on. With both on, or
        // with the composite clipper off, it is out of the layout.
        if (row.id == ID_NEEDS_ADVANCED_CLIPPER)
            shownWhen(row.id, !on(PARAM_LoudnessOn) && on(PARAM_composite_clipper_on));
    }

    // The mono-compatibility settings live in the composite clipper's section.
    c_.selectSection(kSectionCompositeClipper);
    for (const DefinitionRow& row : kClipperStereo) {
        // Ends the part that belongs to the composite clipper: from this row on, itself included,
        // the section is the clipper's again.
        if (row.id == ID_OPEN_STREAMING_STEREO2)
            c_.selectSection(kSectionClipperCommon);
        c_.define(row);
        // The legacy switch gets 1 as its stored copy, like the legacy switches of the highs and
        // distortion tables in clipperPages.
        if (row.id == PARAM_clipper_limit_instead_legacy)
            t_.setStoredCopy(row.id, 1);
    }
}

// Defines the remaining clipper tables in tree order, all in the one section selected at the top.
// Most rows go in as they are; a few get an always-shown mark, a stored copy, a display offset or
// a curve floor right after their define.
void Builder::clipperPages() {
    c_.selectSection(kSectionClipperCommon);
    for (const DefinitionRow& row : kPreLimiter) {
        c_.define(row);
        // The mark is set on the page row alone, so the rows on the page keep their own rules of
        // visibility.
        if (row.id == ID_SUBLEVEL_LOUDNESS_PRELIMITER)
            t_.setAlwaysShown(row.id, true);
    }
    for (const DefinitionRow& row : kClipperBass) {
        c_.define(row);
        // The same mark as for the pre-limiter's page, here for a single row of the bass table.
        if (row.id == ID_OPEN_CLIPBASSBOOST)
            t_.setAlwaysShown(row.id, true);
    }
    for (const DefinitionRow& row : kClipperHighs) {
        c_.define(row);
        switch (row.id) {
        case PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on:
        case PARAM_clipper_highs_gap_protection_preemphasized:
        case PARAM_clipper_highs_gap_protection_preemphasized_hq:
            // Old settings files without these keys sound as they did: the
            // start-up reset turns the legacy behaviour on.
            t_.setStoredCopy(row.id, 1);
            break;
        default:
            break;
        }
    }
    c_.defineAll(kClipperCpu);
    for (const DefinitionRow& row : kClipperDistortion) {
        c_.define(row);
        // Stored copy 1 for the same reason as the three legacy rows of the highs table above.
        if (row.id == PARAM_clipper_bass_high_imd_reduction_legacy)
            t_.setStoredCopy(row.id, 1);
    }
    for (const DefinitionRow& row : kClipperSound) {
        c_.define(row);
        // The offset counts in shown units, after the factor of 100: a stored 1.5 gives 150 - 100
        // = 50 %. The stored number stays as it is. The other branch gives the distortion curve a
        // floor that is worked out from a lower limit, whose row has to be defined before the
        // curve.
        if (row.id == PARAM_Clipper_even_limit)
            t_.setDisplayOffset(row.id, -100); // 1 shows 0 %, the default 2 shows 100 %
        else if (row.id == PARAM_Distortion_per)
            t_.setCurveFloor(row.id,
                             clipper::distortionFloorDb(value(PARAM_ControlledDistortion_lowerlimit)));
    }
    c_.defineAll(kDovuveruvo);
}

// Closes the tree with four markers, from the innermost span, processing, to the outermost, all
// settings. They hold no value; their position is what counts, so a new page has to be defined
// before the marker of the span it belongs to.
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
         .names = {"---ALLSETTINGS END---"}}};
    c_.defineAll(kMarkers);
    // Runs after the last define, when the whole set exists. A row defined later would not be
    // covered by it.
    t_.restoreBuiltInTexts();
}

} // namespace

// The calls follow the tree order, which is also the order of dependence. One builder serves them
// all because its kept answers pass from page to page; a second one would start again with an
// analog type and a compressor that is off.
void defineHighsBassClippers(DefinitionContext& context) {
    Builder b(context);
    b.highs();
    b.highsExciter();
    b.bandpass();
    // The four wideband calls form a chain. This one selects the section and settles the on state,
    // the type and the aggressiveness; the next inverts the aggressiveness; the third settles the
    // detection type, which the fourth uses. The old wideband page then needs the on state and the
    // meter mode.
    b.widebandGeneral();
    b.widebandSpeeds();
    b.widebandDetection();
    b.widebandRatio();
    b.oldWideband();
    b.bassOverview();
    b.immersiveBass();
    // The Sub Bass Boost has to follow directly, as it goes on in the section chosen by this call.
    b.duveZozo();
    b.subBassBoost();
    b.bassBoost();
    b.bassExciter();
    b.bassClipper();
    b.limitingAndClipping();
    b.clipperPages();
    // Has to stay last: an element defined after the first marker would fall outside the
    // whole-settings file.
    b.endMarkers();
}
