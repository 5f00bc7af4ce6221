/*
 * Builds the stretch of the parameter tree that runs from the repair page through Natural
 * Dynamics. Constant tables describe each element as a row, and the builders hand those rows to
 * the context section by section, so table order and call order together give the tree order.
 * After a row is defined, a builder may read current values back from the target by element id and
 * set the visibility, text or limits of that row, which makes row order part of the logic. Natural
 * Dynamics repeats its tables over the bands through one shared loop. The small rule functions at
 * the end hold the decisions themselves, and defineRepairAndProcessingStart runs the builders in
 * sequence.
 */
#include "params/definitions/RepairAndProcessingStartDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/sync/SettingBindings.h"
#include "params/options/OptionTables.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element, with the user level that shows it (atLevel; none:
// no level does). Every element is in the processing category but the
// Quick Adjust page's.

constexpr std::uint16_t kQuickAdjustCategory = 4;

// A default that is a plain number and does not look at the processing record. Rows bound to
// instance fields use it, such as the amplifiers with lit(1.0), and so do the solo switches with
// lit(0).
constexpr DefaultRef lit(double v) {
    return DefaultRef{.literal = v};
}

// The argument is pasted after "s.", so it may be a member path or end in a call, as in
// pnr.training.load(). The lambda captures nothing and converts the result to double, which lets
// booleans, integers and floats share one default type. It reads the record when it is called, not
// when the table is built. It supplies a default alone and sets no binding, unlike RECORD.
#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }
/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

constexpr std::uint32_t kHear = kNotSaved | kNotLoadable; ///< solo listening never reaches a file
// The same two bits as kHear, under a second name for rows that are not solo switches, such as the
// training toggles and the band monitors. kTestControl further down is defined from this constant,
// so a change here reaches the developer test controls as well.
constexpr std::uint32_t kUnsaved = kNotSaved | kNotLoadable;   ///< neither written nor read
constexpr std::uint32_t kHidden = kVisibleFollowsAvailability; ///< hidden while unavailable

// The nesting depth travels in the style field: 0 for the top pages Repair and Processing, 1 for a
// processor such as the Dehummer, 2 for its subpages and 3 for the further declipper displays. A
// page has no flags and no level of its own; the caller adds the level with atLevel.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth, const char* name) {
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Page,
            .names = {name},
            .style = depth};
}

// The style is fixed at 1 here, unlike page, where that field holds the depth. The column count
// goes into a field of its own and is 1 unless the row asks for more, as the declipper displays do
// with 9.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               int columns = 1, std::uint32_t flags = 0) {
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Header,
            .names = {name},
            .flags = flags,
            .style = 1,
            .columns = columns};
}

// A marker is just an id, an identifier and a text. Pairs of markers can span tables: REPAIR START
// stands at the end of kRepairTop, while REPAIR END opens kProcessingStartHead several sections
// later, so everything defined between the two calls lies inside the pair.
constexpr DefinitionRow marker(std::int32_t id, const char* identifier, const char* name) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Marker, .names = {name}};
}

// The style is passed through unchanged. Main switches such as 2868 and 351 pass 1, while the Hear
// and Difference switches pass 0. The flags and width come last because most rows leave them at
// zero; a row that needs a width has to spell out the flags too, as in "0, 50".
constexpr DefinitionRow boolean(std::int32_t id, const char* identifier, int style,
                                const char* code, const char* key, std::array<const char*, 4> names,
                                DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Bool,
            .shortCode = code,
            .key = key,
            .names = names,
            .flags = flags,
            .style = style,
            .defaultRef = d,
            .width = width};
}

/// Format code (decimals), minimum, maximum, full scale, curve exponent and display scale.
struct Range {
    // Number of decimals for the display. Some rows pass -1, for example the band centre
    // frequencies, so code that uses this field has to accept a negative value.
    int format;
    // The member called step holds the full scale and is not an increment. Minimum and maximum are
    // in stored units, and scale turns a stored value into the printed one: {0, 0, 0.5, 1, 1, 100}
    // stores 0 to 0.5 and prints 0 to 50 percent, and a tilt limit of 0.125 with scale 180 prints
    // as 22.5 degrees.
    double minimum, maximum, step, curve, scale;
};

// Unpacks the Range into the row and marks it with type code 3. The default is not compared with
// the minimum and maximum here, and some rows depend on that: the learning interval has a range of
// 0.1 to 0.5 seconds but a factory default of 10 seconds.
constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names, Range r,
                               DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Float,
            .shortCode = code,
            .key = key,
            .names = names,
            .flags = flags,
            .typeCode = 3,
            .formatCode = r.format,
            .minimum = r.minimum,
            .maximum = r.maximum,
            .step = r.step,
            .curve = r.curve,
            .scale = r.scale,
            .defaultRef = d,
            .width = width};
}

/// A float shown in decibels against `reference`.
constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, std::array<const char*, 4> names, Range r,
                                 double reference, DefaultRef d, std::uint32_t flags = 0,
                                 int width = 0) {
    // Starts from the plain float row and then overrides two fields, so any change to number
    // applies to decibel rows too. A value equal to the reference reads 0 dB: ratios use 1, and
    // row 362 uses 32768, which puts the top of its range at 0 dB. Rows with a percentage in the
    // text print the same value twice, so 0.25 against 1 gives about -12.0 dB (25%).
    DefinitionRow row = number(id, identifier, code, key, names, r, d, flags, width);
    // Has to come after the call to number, which sets type code 3 for an ordinary float.
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

using eqmb::integer;

// A choice has no Range, because its possible values come from the option table. The default must
// therefore be given as an option's value and not as its position in a menu.
constexpr DefinitionRow choice(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names,
                               OptionRows options, int valueStep, DefaultRef d,
                               std::uint32_t flags = 0) {
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Enum,
            .shortCode = code,
            .key = key,
            .names = names,
            .flags = flags,
            .options = options,
            .valueStep = valueStep,
            .defaultRef = d};
}

// Takes the row by value and returns the changed copy, so it can wrap a finished row inside a
// constant table. The speech detection rows pass -1.0: a stored -20 is then shown as 20, which
// fits a text that already says "dB below mono".
constexpr DefinitionRow withFactor(DefinitionRow row, double factor) {
    row.displayFactor = factor;
    return row;
}

// Gives one value at the bottom of the range a word instead of a number. Band coupling uses it so
// that 0.0 reads "off", and the Natural Dynamics builder treats the same 0.0 as the point where
// the two band freedom rows disappear.
constexpr DefinitionRow withLowEnd(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

/// A spectrum display of a processing block: `layer` 0 input, 1 output.
constexpr DefinitionRow spectrum(std::int32_t id, const char* identifier, int layer, int width,
                                 int height) {
    // The layer is stored in the style field, so for this kind the style chooses the signal and
    // not a look. Displays come in pairs, such as 13410 with layer 0 and 13411 with layer 1.
    // Swapping the two numbers would exchange the input and output pictures without any other sign
    // of a mistake.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Spectrum,
            .names = {"|"},
            .flags = kBypassDisplay | kHidden,
            .style = layer,
            .width = width,
            .height = height};
}

/// One of the declipper's wave displays; `fourArrays` for the veil.
constexpr DefinitionRow dcWave(std::int32_t id, const char* identifier, bool fourArrays, int width,
                               int height, std::uint32_t flags) {
    // Style bits: four-array mode, then the two display flags (0 and 1).
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::DcWave,
            .names = {"|"},
            .flags = kBypassDisplay | flags,
            .style = (fourArrays ? 1 : 0) | 4,
            .width = width,
            .height = height};
}

/// A two-bar block meter in dB.
constexpr DefinitionRow bars(std::int32_t id, const char* identifier, MeterBlock block, int first,
                             MeterScale scale, int colourScheme, bool flags, int width = 0) {
    // The name is just the separator "|", so the meter has neither a label nor a value text.
    DefinitionRow row{.id = id,
                      .identifier = identifier,
                      .kind = ElementKind::DisplayTwo,
                      .names = {"|"},
                      .flags = kBypassDisplay | kHidden,
                      .width = width};
    // The one flags argument sets both the style flag and the peak flag, so a meter that needs
    // just one of them cannot be made with this helper. The first argument becomes the block's
    // meter number; for the noise gate it is a starting value that the builder replaces for each
    // band.
    row.meter = MeterSpec{.source = MeterSource::Block,
                          .colourScheme = colourScheme,
                          .block = block,
                          .meter = first,
                          .scale = scale,
                          .styleFlag = flags,
                          .peakFlag = flags};
    return row;
}

// ---- Notices, declipper waves, the repair top page and the scope markers ---------------
constexpr DefinitionRow kRepairTop[] = {
    header(13196, "ID_OPEN_QKX_HOME_NAME", "Korvan Lumivox", 1, kHidden),
    header(13197, "ID_OPEN_QKX_LOW_LATENCY_MODE",
           "Korvan Lumivox - Extreme low latency mode activated", 1, kHidden),
    header(13198, "ID_OPEN_QKX_LOW_LATENCY_MODE_GLITCHES",
           "Meter displays are disabled to protect against possible audio glitches", 1, kHidden),
    header(14298, "ID_OPEN_QKX_HOME_NAME_ENABLEDISABLE", "Extreme low latency, show meters anyway",
           1, kHidden),
    dcWave(10392, "PARAM_DCWAVE_IN", false, 50, 400, kHidden).passwordLocked(),
    dcWave(10393, "PARAM_DCWAVE_VEIL", true, 33, 400, kHidden).passwordLocked(),
    dcWave(10394, "PARAM_DCWAVE_OUT", false, 50, 400, kHidden).passwordLocked(),
    page(10177, "ID_SUBLEVEL_TOP1", 0, "Repair").atLevel(0),
    header(10978, "ID_OPEN_PNR_OVERVIEW", "Dehummer noise and hum removal")
        .passwordLocked().atLevel(0),
    header(10979, "ID_OPEN_DECLIPMAIN_OVERVIEW", "Declipper").passwordLocked().atLevel(0),
    header(10980, "ID_OPEN_DEQUANTMAIN_OVERVIEW", "Dequantizer").passwordLocked().atLevel(0),
    header(12181, "ID_OPEN_DELOSSIFIER", "Settings"),
    header(10981, "ID_OPEN_DELOSSIFIERMAIN_OVERVIEW", "Delossifier (MP3/MPEG2 repair)")
        .passwordLocked().atLevel(0),
    spectrum(10983, "INPUT_MP3HOLE_2", 0, 50, 355).passwordLocked().atLevel(0),
    spectrum(10984, "OUTPUT_MP3HOLE_2", 1, 50, 355).passwordLocked().atLevel(0),
    header(10982, "ID_OPEN_NOISEGATEMAIN_OVERVIEW", "Noise gate").passwordLocked().atLevel(0),
    marker(10378, "ID_BEGIN_AUDIO_START", "---AUDIO START---"),
    marker(10710, "ID_BEGIN_REPAIR_START", "---REPAIR START---"),
};

// ---- Dehummer ---------------------------------------------------------------------------
constexpr DefinitionRow kDehummer[] = {
    page(10699, "ID_SUBLEVEL_PNR", 1, "Dehummer").passwordLocked().atLevel(1),
    header(10700, "ID_OPEN_PNR", "General").atLevel(0),
    boolean(2868, "PARAM_pnr_on", 1, "PnEnable", "Enabled", {"Dehummer|%s"}, RECORD(pnr.enabled))
        .atLevel(0),
    header(12070, "ID_OPEN_PNR_SOUND", "Sound"),
    header(12137, "ID_OPEN_PNR_LEARNING", "Training"),
    header(12071, "ID_OPEN_PNR_FILTERING", "Filtering"),
    DefinitionRow{.id = 13390,
                  .identifier = "NOSAVEPARAM_dehummer_status",
                  .kind = ElementKind::String,
                  .shortCode = "",
                  .key = "",
                  .names = {"Status|%s"},
                  .flags = kNotSaved | kNotEditable,
                  .maxLength = 128}
        .atLevel(0),
    boolean(2869, "PARAM_pnr_diff", 0, "PnDiff", "Differenec", {"Difference|%s"},
            RECORD(pnr.difference), kHidden)
        .atLevel(1),
    boolean(4043, "PARAM_pnr_hear", 0, "PnHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[0])),
    choice(2879, "PARAM_pnr_after_declipper", "PnAftDc", "After declipper", {"Location|%s"},
           kPnrPlaceOptions, 1, lit(0), kHidden)
        .atLevel(3)
        .boundTo(LUMIVOX_INSTANCE_FIELD(pnrAfterDeclipper)),
    decibels(2870, "PARAM_pnr_min_multiplier", "PnMiMul", "Minimum Multiplier",
             {"Minimum Multiplier|%+.1f dB (%.0f%%)"}, {1, 0.25, 2, 10, 1, 100}, 1,
             RECORD(pnr.minMultiplier))
        .atLevel(3),
    decibels(2871, "PARAM_pnr_avg_multiplier", "PnAvMul", "AVG Multiplier",
             {"AVG Multiplier|%+.1f dB (%.0f%%)"}, {1, 0.25, 2, 10, 1, 100}, 1,
             RECORD(pnr.avgMultiplier))
        .atLevel(2),
    number(2873, "PARAM_pnr_sigma_multiplier", "PnSiMul", "Sigma",
           {"Sigma (variance multiplier)|%+.1f", "Sigma|%+.1f"}, {1, 0, 5, 10, 1, 1},
           RECORD(pnr.sigmaMultiplier))
        .atLevel(2),
    number(2874, "PARAM_pnr_sigma_steepness", "PnSiStp", "Sigma Steepness",
           {"Sigma Steepness|%.0f%%"}, {0, 0, 1, 1, 1, 100}, RECORD(pnr.sigmaSteepness))
        .atLevel(3),
    header(10701, "ID_OPEN_PNR_ANALYSIS", "ANALYSIS STEP").atLevel(0),
    header(12072, "ID_OPEN_PNR_ANALYSIS_LEARN", "Train"),
    header(13384, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS", "Training parameters"),
    header(13385, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2",
           "Parameters that affect training - must be set before training"),
    header(13386, "ID_OPEN_PNR_FILTER_SETTINGS", "Dehummer filter strength"),
    header(13387, "ID_OPEN_PNR_FILTER_SETTINGS2", "Dehummer active filtering settings"),
    header(14257, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2_MEDIAN", "Minimum value"),
    header(14258, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2_AVERAGE", "Average and Sigma values"),
    number(2877, "PARAM_pnr_analysis_min_median_position", "PnAnMMP", "Minimum Median Position",
           {"Ignore lowest measurements for minimum|%.0f%%"}, {0, 0, 1, 1, 1, 100},
           RECORD(pnr.minMedianPosition))
        .atLevel(3),
    number(2875, "PARAM_pnr_analysis_ignore_lowest_values", "PnAnILV", "Ignore lowest values",
           {"Ignore lowest measurements|%.0f%%"}, {0, 0, 0.5, 1, 1, 100}, RECORD(pnr.ignoreLowest))
        .atLevel(3),
    number(2876, "PARAM_pnr_analysis_ignore_highest_values", "PnAnIHV", "Ignore highest values",
           {"Ignore highest measurements|%.0f%%"}, {0, 0, 0.5, 1, 1, 100},
           RECORD(pnr.ignoreHighest))
        .atLevel(3),
    boolean(10702, "PARAM_analysis_collect_data", 1, "PnCollec", "Collect Data",
            {"Train with current input|%s"}, PROCESSING(pnr.training.load()), kUnsaved)
        .atLevel(0),
    boolean(13408, "PARAM_analysis_collect_data_add", 1, "PnColle2", "Collect Data",
            {"Train with current input, add to existing training data|%s"},
            PROCESSING(pnr.training.load()), kUnsaved)
        .atLevel(0),
    DefinitionRow{.id = 10703,
                  .identifier = "PARAM_PNR_RESET",
                  .kind = ElementKind::Button,
                  .names = {"Clear training data|"},
                  .action = ButtonAction::ClearDehummerTraining}
        .atLevel(0),
    header(11082, "ID_OPEN_PNR_CONTINUOUS", "Continuous Learning").atLevel(0),
    boolean(4579, "PARAM_pnr_continuous_learning", 1, "PnCont", "Continuous learning",
            {"Continuous learning (EXTREME CPU)|%s", "Continuous (HIGH CPU)|%s"},
            RECORD(pnr.continuousLearning))
        .atLevel(3),
    // The range the interval is created with; its factory default (10 s) lies
    // above it and is kept as constructed.
    number(4580, "PARAM_pnr_continuous_learning_time", "PnCLTime", "Continuous learning interval",
           {"Learn from the past (EXTREME CPU LOAD)|%+.1f sec", "Interval|%+.1f s"},
           {1, 0.1, 0.5, 3600, 1, 1}, RECORD(pnr.learningTime))
        .atLevel(3),
    boolean(2878, "PARAM_pnr_new_valid_data_available", 0, "PnExtern",
            "External PNR data available", {"External Dehummer data available|%s"}, lit(0),
            kStoredState0),
    header(13409, "ID_OPEN_DEHUMMER_SPECTRA", "Dehummer").atLevel(0),
    header(14446, "ID_OPEN_DEHUMMER_SPECTRA_0", "Dehummer"),
    header(14447, "ID_OPEN_DEHUMMER_SPECTRA_1", "Dehummer"),
    spectrum(13410, "INPUT_DEHUMMER_INPUT", 0, 50, 600).atLevel(0),
    spectrum(13411, "INPUT_DEHUMMER_OUTPUT", 1, 50, 600).atLevel(0),
};

// ---- Declipper: general, input and restoration ----------------------------------------
constexpr DefinitionRow kDeclipper[] = {
    page(10194, "ID_SUBLEVEL_DECLIPPER", 1, "Declipper").passwordLocked().atLevel(1),
    header(10149, "ID_OPEN_DECLIPMAIN", "General").atLevel(0),
    boolean(351, "PARAM_declipper_on", 1, "DcEnable", "Enabled", {"Declipper|%s"},
            RECORD(declipper.enabled))
        .atLevel(0),
    boolean(4044, "PARAM_declipper_Hear", 0, "DcHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[1])),
    bars(10262, "OUTPUT_DECLIPPER", MeterBlock::Declipper, 0, {1, 12, -12, 6, 1}, 5, true)
        .atLevel(0),
    page(10197, "ID_SUBLEVEL_DECLIPPER_TYPE", 2, "Input").atLevel(1),
    header(10151, "ID_OPEN_DECLIPANALOG", "Input signal").atLevel(1),
    boolean(356, "PARAM_declipper_analog_input", 0, "DcAnalog", "Analog input",
            {"Input is analog or resampled|%s"}, RECORD(declipper.analogInput))
        .atLevel(1),
    header(10152, "ID_OPEN_DECLIPMP3", "Input MP3").atLevel(1),
    boolean(1546, "PARAM_declipper_mp3", 0, "DcMp3", "MP3 input",
            {"Input might be lossy (MP3, AAC etc.)|%s"}, RECORD(declipper.lossyInput))
        .atLevel(1),
    header(13404, "ID_OPEN_DECLIPANALOG_MORE", "Lossy input settings", 1, kHidden),
    integer(353, "PARAM_declipper_mp3_margin_samples", "DcMp3Smp", "MP3 number of samples",
            {"Smearing by lossy codec|%d samples"}, 0, 10, 100, RECORD(declipper.lossySamples), 0,
            50)
        .atLevel(2),
    decibels(352, "PARAM_declipper_mp3_margin", "DcMp3Mar", "MP3 margin",
             {"Expect lossy overshoots up to|%+.2f dB (%.0f%%)"}, {2, 0.70710677, 1, 1, 1, 100}, 1,
             RECORD(declipper.lossyMargin), 0, 50)
        .atLevel(2),
    header(10150, "ID_OPEN_DECLIPTILT", "Input Tilt").atLevel(1),
    boolean(367, "PARAM_tilt_level_detection", 1, "DcTiltOn", "Tilt level detection enabled",
            {"Input might be tilted|%s"}, RECORD(declipper.tiltDetection))
        .atLevel(1),
    boolean(363, "PARAM_only_declip_if_tilt_found", 0, "DcChkTil",
            "Only declip if tilt can be determined",
            {"Stop declipping if no tilt level (including 0) can be detected|%s",
             "No declipping if no tilt|%s"},
            RECORD(declipper.onlyIfTiltFound))
        .atLevel(2),
    number(366, "PARAM_default_center_tilt", "DcTilDef", "Tilt default level",
           {"Default tilt|%.1f deg"}, {1, -0.125, 0.125, 2, 1, 180}, RECORD(declipper.defaultTilt))
        .atLevel(2),
    number(368, "PARAM_tilt_minimum_level", "DcTilMin", "Tilt minimum level",
           {"Lowest possible tilt|%.1f deg"}, {1, -0.5, 0.5, 2, 1, 180}, RECORD(declipper.tiltMin))
        .atLevel(2),
    number(369, "PARAM_tilt_maximum_level", "DcTilMax", "Tilt maximum level",
           {"Highest possible tilt|%.1f deg"}, {1, -0.5, 0.5, 2, 1, 180}, RECORD(declipper.tiltMax))
        .atLevel(2),
    number(375, "PARAM_tilt_maximum_motion", "DcTilMov", "Tilt maximum adjustment per measurement",
           {"Max tilt adjustment per measurement|%.1f deg"}, {1, 0, 1, 1, 1, 180},
           RECORD(declipper.tiltMaxMotion))
        .atLevel(2),
    header(10407, "ID_OPEN_DECLIPTILTDISPLAY", "Input and detilted").atLevel(0),
    page(10199, "ID_SUBLEVEL_DECLIPPER_RESTORATION", 2, "Restoration").atLevel(1),
    header(13438, "ID_OPEN_DECLIPPER_RESTORATION", "Restoration"),
    header(10155, "ID_OPEN_DECLIPSETTINGS", "CPU usage").atLevel(1),
    number(355, "PARAM_declipper_stepreduction", "DcStepRd", "Reduction precision",
           {"Quality (increases CPU load)|%3.f%%"}, {0, 0, 0.98, 1, 1, 100},
           RECORD(declipper.stepReduction))
        .atLevel(1),
    number(354, "PARAM_declipper_quality", "DcQual", "Quality",
           {"Quality / Precision (increases CPU load)|%3.1f"}, {3, 1, 40, 100, 1, 0.1},
           RECORD(declipper.quality))
        .atLevel(4),
    number(358, "PARAM_declipper_maxdistortion", "DcMaxDis", "Maximum expected distortion level",
           {"Max. input distortion (increases CPU load)|%5.2f%%", "Max distortion|%5.2f%%"},
           {1, 0.01, 0.25, 1, 1, 100}, RECORD(declipper.maxDistortion))
        .atLevel(4),
    header(11805, "ID_OPEN_DECLIPSETTINGS_SOUND", "Sound").atLevel(1),
    decibels(6926, "PARAM_declipper_AllowAddDynamics_static", "DcDynSta",
             "Allow more dynamics (static)",
             {"Maximum constant allowed increase of tone levels|%+.1f dB"}, {1, 1, 4, 128, 1, 1}, 1,
             RECORD(declipper.allowDynamicsStatic))
        .atLevel(1),
    number(6927, "PARAM_declipper_AllowAddDynamics_dynamic", "DcDynDyn",
           "Allow more dynamics (dynamic)",
           {"Extra dynamic allowed increase of tone levels per waveform peak increase|%3.f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(declipper.allowDynamicsDynamic))
        .atLevel(1),
    header(10153, "ID_OPEN_DECLIPMAX", "Peak restoration").atLevel(2),
    boolean(365, "PARAM_declipper_do_not_allow_peaks_to_become_lower", 0, "DcForHi",
            "Do not allow restored peaks to be lower than clipped signal",
            {"Force restored samples to be higher than original (bad)|%s", "Force higher|%s"},
            RECORD(declipper.forceHigher))
        .atLevel(2),
    decibels(357, "PARAM_declipper_max_restored_peak", "DcMaxPk", "Maximum restored peak",
             {"Maximum peak restoration|%+.1f dB"}, {1, 1, 8, 25, 1, 100}, 1,
             RECORD(declipper.maxRestoredPeak))
        .atLevel(2),
    header(10154, "ID_OPEN_DECLIPMAX_OUTPUT", "Output").atLevel(0),
};

// ---- Declipper: clipping detection -------------------------------------------------------
constexpr DefinitionRow kDeclipperDetection[] = {
    page(10200, "ID_SUBLEVEL_DECLIPPER_DETECTION", 2, "Detection").atLevel(2),
    header(10156, "ID_OPEN_DECLIPDETECT", "Clipping detection", 2).atLevel(0),
    header(12134, "ID_OPEN_DECLIPDETECT_EXTRA", "Clipping detection settings"),
    header(14209, "ID_OPEN_DECLIPDETECT_SCOPES", "Input and output scopes"),
    header(14210, "ID_OPEN_DECLIPDETECT_SCOPES_LEFT", "Left channel"),
    header(14211, "ID_OPEN_DECLIPDETECT_SCOPES_RIGHT", "Right channel"),
    header(12135, "ID_OPEN_DECLIPTILT_EXTRA", "Input tilt detection settings"),
    header(12136, "ID_OPEN_DECLIPVEIL_EXTRA", "Veil settings"),
    header(13405, "ID_OPEN_DECLIPINSANE", "Waveform straight line detection"),
    header(13406, "ID_OPEN_DECLIPINSANE_EXTRA", "Waveform straight line detection settings"),
    header(13398, "ID_OPEN_DECLIPDETECT_EXTRA_STOP", "Verify that audio quality has improved"),
    header(13399, "ID_OPEN_DECLIPDETECT_EXTRA_DETECT", "Thresholds"),
    header(13400, "ID_OPEN_DECLIPDETECT_EXTRA_PROTECT_AGAINST_ARTIFACTS", "Artifact protection"),
    header(13407, "ID_OPEN_DECLIPDETECT_EXTRA_CPU", "CPU usages settings (experimental)"),
    header(13401, "ID_OPEN_DECLIPSETTINGS_SOUND_EXTRA", "More restoration settings"),
    number(386, "PARAM_declipping_do_not_declip_if_not_needed_strength", "DcIncStr",
           "Do not reconstruct if reconstructed signal resembles original - threshold",
           {"Do not declip if resuling peaks are below|%3.f%% of input",
            "Peaks must increase above|%3.f%%"},
           {0, 0, 3, 32, 1, 100}, RECORD(declipper.minPeakIncrease))
        .atLevel(0),
    number(387, "PARAM_declipping_do_not_declip_if_not_needed_strength_more", "DcIncTxt",
           "Do not reconstruct if reconstructed signal resembles original - texture threshold",
           {"Do not declip if resulting texture is below|%3.f%% of input",
            "Texture must increase above|%3.f%%"},
           {0, 0, 2, 32, 1, 100}, RECORD(declipper.minTextureIncrease))
        .atLevel(0),
    number(359, "PARAM_declip_margin_definitely", "DcMarDef",
           "Definitely clipped if below (relative)",
           {"Sample definitely clipped if above|%3.f%%", "Definitely clipped|%3.f%%"},
           {0, 0.5, 1, 1, 1, 100}, RECORD(declipper.marginDefinitely), 0, 120)
        .atLevel(0),
    number(360, "PARAM_declip_margin_likely", "DcMarLik", "Probably clipped if below (relative)",
           {"Sample probably clipped if above|%3.f%%", "Probably clipped above|%3.f%%"},
           {0, 0.5, 1, 1, 1, 100}, RECORD(declipper.marginLikely), 0, 120)
        .atLevel(0),
    boolean(376, "PARAM_dynamically_adjust_likely", 0, "DcDynLik",
            "Dynamically increase probably clipped level",
            {"Dynamically increase probably clipped level|%s"}, RECORD(declipper.dynamicLikely), 0,
            80)
        .atLevel(0),
    number(361, "PARAM_declip_margin_maybe", "DcMarMay", "Maybe clipped if below (relative)",
           {"Sample possibly clipped if above|%3.f%%", "Possibly clipped above|%3.f%%"},
           {0, 0.5, 1, 1, 1, 100}, RECORD(declipper.marginMaybe), 0, 120)
        .atLevel(0),
    boolean(377, "PARAM_dynamically_adjust_maybe", 0, "DcDynMay",
            "Dynamically increase maybe clipped level",
            {"Dynamically increase possibly clipped level|%s"}, RECORD(declipper.dynamicMaybe), 0,
            80)
        .atLevel(0),
    decibels(362, "PARAM_not_clipped_if_below", "DcNotBel", "Not clipped if below (absolute)",
             {"Sample is not clipped if below|%.1f dB", "Never clipped below|%.1f dB"},
             {1, 0, 32768, 32768, 1, 1}, 32768, RECORD(declipper.notClippedBelow))
        .atLevel(0),
    number(364, "PARAM_straight_line_margin", "DcStrMar", "Clipping straight line margin",
           {"Sample is not clipped if distance from a straight line is more than|%3.f%%",
            "Straight line|%3.f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(declipper.straightLineMargin))
        .atLevel(0),
    boolean(381, "PARAM_clipped_if_below_short_term_margin_on", 0, "DcShoMOn",
            "Clipped if below short term margin Enabled",
            {"Sample is not clipped if surrounding higher peaks|%s", "No higher peaks|%s"},
            RECORD(declipper.shortTermMarginOn))
        .atLevel(0),
    // The factory margin (0.27) lies under the range and is kept as constructed.
    number(380, "PARAM_clipped_if_below_short_term_margin", "DcShoMar",
           "Clipped if below short term margin",
           {"Sample is not clipped if it is surrounded by spikes that are at least|%3.f%% higher",
            "Higher peaks margin|%3.f%%"},
           {0, 0.5, 1, 1, 1, 100}, RECORD(declipper.shortTermMargin))
        .atLevel(0),
    number(373, "PARAM_percentage_of_samples_in_history_to_remove", "DcLMIgnL",
           "Amount of peak samples to remove - long term",
           {"Peak level measurement: Long term: Ignore loudest|%4.2f%%",
            "Ignore loudest (long)|%4.2f%%"},
           {2, 0, 1, 1, 1, 1}, RECORD(declipper.ignoreLoudestLong))
        .atLevel(0),
    number(374, "PARAM_percentage_of_samples_in_history_to_remove_short", "DcLMIgnS",
           "Amount of peak samples to remove - short term",
           {"Peak level measurement: Short term: Ignore loudest|%4.2f%%",
            "Ignore loudest (short)|%4.2f%%"},
           {2, 0, 1, 1, 1, 1}, RECORD(declipper.ignoreLoudestShort))
        .atLevel(0),
    choice(371, "PARAM_declip_if", "DcIfType", "Declip if (type)", {"Declip if|%s"},
           kDeclipIfOptions, 10, RECORD(declipper.declipIf))
        .atLevel(0),
    decibels(372, "PARAM_declip_if_long_margin", "DcIfMar", "Declip if type 4 long term margin",
             {"Long term vs short term margin|%+.2f dB (%.0f%%)"}, {2, 0, 1, 1, 1, 100}, 1,
             RECORD(declipper.declipIfMargin))
        .atLevel(0),
    boolean(370, "PARAM_histogram_clipping_must_be_symmetrical", 0, "DcChkSym",
            "Only declip if clipping histogram spike is symmetrical",
            {"Only detect clipping if noise above and below line is symmetrical|%s",
             "Only detect symmetrical histogram clipping|%s"},
            RECORD(declipper.symmetricHistogram))
        .atLevel(0),
};

// ---- Declipper: veil and wave displays -------------------------------------------------
constexpr DefinitionRow kDeclipperVeil[] = {
    page(10201, "ID_SUBLEVEL_DECLIPPER_VEIL", 2, "Veil").atLevel(2),
    header(10157, "ID_OPEN_DECLIPVEIL", "Veil").atLevel(0),
    number(382, "PARAM_veil_normal_downspeed_dB_ms", "DcVeiNDw", "Veil normal down speed (dB/ms)",
           {"Steepness|%.1f (dB/ms)"}, {1, 0, 5, 64, 1, 1}, RECORD(declipper.veilDownSpeed))
        .atLevel(0),
    number(383, "PARAM_veil_after_spike_downspeed_dB_ms", "DcVeiSDw",
           "Veil after spike down speed (dB/ms)", {"Higher steepness near spikes|%.1f (dB/ms)"},
           {1, 0, 5, 64, 1, 1}, RECORD(declipper.veilSpikeDownSpeed))
        .atLevel(0),
    number(384, "PARAM_veil_downspeed_reduction_time_ms", "DcVeiS2N",
           "Veil speed drop time reduction time after spike (ms)",
           {"Width around spikes for higher steepness|%.1f ms"}, {1, 0, 10, 64, 1, 1},
           RECORD(declipper.veilSpikeWidth))
        .atLevel(0),
    decibels(385, "PARAM_veil_margin", "DcVeiMar", "Veil margin",
             {"Treat samples as clipped if distance to veil is less than|%+.1f dB"},
             {1, 0.5, 1, 1, 1, 100}, 1, RECORD(declipper.veilMargin))
        .atLevel(0),
    header(10163, "ID_OPEN_DECLIPDISPLAY_LV_3", "Display (Left)").atLevel(0),
    page(10202, "ID_SUBLEVEL_DECLIPPER_DISPLAY", 2, "Display (L, hor)").atLevel(0),
    header(12068, "ID_OPEN_DECLIPPER_DISPLAY_IN_LEFT", "Declipper input (L)"),
    header(12069, "ID_OPEN_DECLIPPER_DISPLAY_OUT_LEFT", "Declipper output (L)"),
    header(10159, "ID_OPEN_DECLIPDISPLAY", "Display (Left)", 9).atLevel(0),
    page(10204, "ID_SUBLEVEL_DECLIPPER_DISPLAY_R", 3, "Display (R, hor)").atLevel(0),
    header(10161, "ID_OPEN_DECLIPDISPLAY_R", "Display (Right)", 9).atLevel(0),
    dcWave(10398, "PARAM_DCWAVE_IN_R", false, 300, 75, 0).passwordLocked().atLevel(0),
    dcWave(10399, "PARAM_DCWAVE_VEIL_R", true, 300, 75, 0).passwordLocked().atLevel(0),
    dcWave(10400, "PARAM_DCWAVE_OUT_R", false, 300, 75, 0).passwordLocked().atLevel(0),
    page(10203, "ID_SUBLEVEL_DECLIPPER_DISPLAY_LV", 3, "Display (L+R)").atLevel(0),
    header(10160, "ID_OPEN_DECLIPDISPLAY_LV", "Display (Left)", 9).atLevel(0),
    header(10162, "ID_OPEN_DECLIPDISPLAY_LV_R", "Display (Right)", 9).atLevel(0),
};

// ---- Dequantizer ------------------------------------------------------------------------
constexpr DefinitionRow kDequantizer[] = {
    page(10764, "ID_SUBLEVEL_DEQUANTIZER", 1, "Dequantizer").passwordLocked().atLevel(1),
    header(13439, "ID_OPEN_DEQUANTIZER", "Dequantizer"),
    header(10765, "ID_OPEN_DEQUANTMAIN", "General").atLevel(0),
    boolean(3030, "PARAM_dequantizer_on", 1, "DqEnable", "Enabled", {"Dequantizer|%s"},
            RECORD(dequantizer.enabled))
        .atLevel(0),
    boolean(4045, "PARAM_dequantizer_Hear", 0, "DqHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[2])),
    number(3031, "PARAM_dequantizer_bits", "DqBits", "Input bits", {"Input|%5.1f bit"},
           {1, 1, 20, 100, 1, 1}, RECORD(dequantizer.bits))
        .atLevel(0),
    header(13403, "ID_OPEN_DEQUANTIZER_MORE", "More Dequantizer settings"),
    header(14212, "ID_OPEN_DEQUANTIZER_MORE2", "Behavior"),
    header(14213, "ID_OPEN_DEQUANTIZER_CPU", "CPU usage"),
    header(10766, "ID_OPEN_DEQUANTSETTINGS", "Reduction strength").atLevel(3),
    number(3034, "PARAM_dequantizer_maximum_reduction_multiplier", "DqMxRed", "Maximum reduction",
           {"Maximum reduction|x%5.2f"}, {2, 0, 20, 100, 1, 1}, RECORD(dequantizer.maxReduction))
        .atLevel(3),
    number(3035, "PARAM_dequantizer_reduction_start_multiplier", "DqRdStar", "Reduction start",
           {"Reduction start|x%5.2f"}, {2, 0, 20, 100, 1, 1}, RECORD(dequantizer.reductionStart))
        .atLevel(4),
    number(3033, "PARAM_dequanter_stepreduction", "DqStepRd", "Reduction precision",
           {"Precision (increases CPU load)|%3.f%%"}, {0, 0, 0.99, 1, 1, 100},
           RECORD(dequantizer.stepReduction))
        .atLevel(4),
    number(3032, "PARAM_dequanter_quality", "DqQual", "Quality",
           {"Quality / Precision (increases CPU load)|%3.0f%%", "Quality|%3.0f%%"},
           {-1, 0, 1, 1, 1, 100}, RECORD(dequantizer.quality))
        .atLevel(4),
    choice(3802, "PARAM_dequanter_sizes", "DqSizes", "Block sizes", {"Block sizes|%s", "Sizes|%s"},
           kDequantizerSizeOptions, 20, RECORD(dequantizer.blockSizes))
        .atLevel(4),
};

// ---- Delossifier ------------------------------------------------------------------------
constexpr std::uint32_t kTestControl = kUnsaved; ///< also hidden right after registration

// Two groups of settings share this page. The pre-ringing rows are bound to deLossifier, while the
// spectral hole rows are bound to inputHighs, and the field names there do not follow the visible
// texts: "Aggressiveness" is holeCapFactor, for instance. The style choice 8286 has to stay ahead
// of 3975, 3976 and 3977, because the builder reads its value as each of those three is defined.
constexpr DefinitionRow kDelossifier[] = {
    page(10642, "ID_SUBLEVEL_DELOSSIFIER", 1, "Delossifier").passwordLocked().atLevel(1),
    header(14174, "ID_OPEN_DELOSSIFIERMAIN0", "Delossifier").atLevel(0),
    boolean(2782, "PARAM_DelossifierEnabled", 1, "DlEnab", "Enabled", {"Delossifier|%s"},
            RECORD(deLossifier.enabled))
        .atLevel(0),
    header(10643, "ID_OPEN_DELOSSIFIERMAIN", "Delossifier"),
    header(14116, "ID_OPEN_DELOSSIFIERDETECT", "MPEG"),
    header(10896, "ID_OPEN_DELOSSIFIER_PRERINGING", "Pre-ringing killer").atLevel(0),
    header(13393, "ID_OPEN_DELOSSIFIER_PRERINGING_SETTINGS", "More pre-ringing killer settings"),
    boolean(3960, "PARAM_Delossifier_PreringingKiller_Enabled", 1, "DLPrEnab",
            "Pre-ringing killer enabled", {"Kill pre-ringing (adds latency)|%s"},
            RECORD(deLossifier.preringingKiller))
        .atLevel(0),
    boolean(2783, "PARAM_Delossifier_PreringingKiller_Diff", 0, "DLPrDiff", "Difference",
            {"Difference|%s"}, RECORD(deLossifier.difference), kTestControl | kHidden, 50)
        .atLevel(1),
    boolean(4046, "PARAM_Delossifier_PreringingKiller_Hear", 0, "DLPrHear", "Hear", {"Hear|%s"},
            lit(0), kTestControl, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[3])),
    number(2784, "PARAM_Delossifier_volume_effect_strength", "DLPrEff",
           "Maximum relative volume reduction",
           {"Effect strength|%.0f%%", "Max rel volume reduction|%.0f%%",
            "Max. rel. vol. reduction|%.0f%%"},
           {0, 1, 3, 10, 1, 100}, RECORD(deLossifier.strength), kHidden)
        .atLevel(2),
    boolean(2785, "PARAM_DelossifierTestLeftOnly", 0, "DLPrTEST", "Left channel only (testing)",
            {"Left channel only (testing)|%s"}, RECORD(deLossifier.leftChannelOnly), kTestControl)
        .atLevel(3),
    header(10897, "ID_OPEN_DELOSSIFIERSPECTRAL", "Spectral hole filler").atLevel(0),
    header(13392, "ID_OPEN_DELOSSIFIERSPECTRAL_SETTINGS", "More spectral hole filler settings"),
    boolean(3961, "PARAM_Delossifier_SpectralHole_On", 1, "DLPrHole",
            "Spectral hole filler - Enabled", {"Fill spectral holes|%s"}, RECORD(inputHighs.on))
        .atLevel(0),
    header(12216, "ID_OPEN_DELOSSIFIER_MP3", "MP3"),
    boolean(3962, "PARAM_Delossifier_SpectralHole_Diff", 0, "", "Difference", {"Difference|%s"},
            lit(0), kUnsaved),
    boolean(4047, "PARAM_Delossifier_SpectralHole_Hear", 0, "DLPrHoHe",
            "Spectral hole filler - Hear", {"Hear|%s"}, lit(0), kHear, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[4])),
    number(3971, "PARAM_Delossifier_SpectralHole_Volume", "DLPrHoVo",
           "Spectral hole filler - strength", {"Effect strength|%.0f%%"}, {0, 1, 2, 10, 1, 100},
           RECORD(inputHighs.strength))
        .atLevel(2),
    number(3972, "PARAM_Delossifier_SpectralHole_Threshold", "DLPrHoTh",
           "Spectral hole filler - threshold", {"Aggressiveness|%.0f%%"}, {0, 1, 10, 100, 1, 100},
           RECORD(inputHighs.holeCapFactor))
        .atLevel(2),
    boolean(4000, "PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3", 0, "DLPrDMP3",
            "Spectral hole filler - Detect MPEG", {"Detect MPEG|%s"},
            RECORD(inputHighs.holeDetector), 0, 50)
        .atLevel(2),
    [] {
        // The lambda is called on the spot, since a table element must be one expression and this
        // row needs its meter filled in after construction. The level is written straight into the
        // row here, where the neighbouring rows call atLevel.
        DefinitionRow row{.id = 11027,
                          .identifier = "PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3_VIEW",
                          .kind = ElementKind::Meter,
                          .names = {"MPEG-ness|"},
                          .level = 2,
                          .flags = kBypassDisplay | kHidden,
                          .width = 50};
        row.meter = MeterSpec{.source = MeterSource::Block,
                              .colourScheme = 6,
                              .textMode = -1,
                              .block = MeterBlock::Delossifier,
                              .scale = {0, 0, 0, -1, -1},
                              .peakFlag = true};
        return row;
    }(),
    number(5351, "PARAM_Delossifier_SpectralHole_Maximum_gap_size", "DLPrHoGp",
           "Spectral hole filler - maximum gap size", {"Maximum gap size|%.0f%%", "Max gap|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(inputHighs.holeBudget), 0, 50)
        .atLevel(2),
    decibels(5352, "PARAM_Delossifier_SpectralHole_background_noise", "DLPrHoBg",
             "Spectral hole filler - detection background noise level",
             {"Ignore background noise|%.0f dB", "Bg noise|%.0f dB"}, {0, 0, 1, 1, 4, 1}, 1,
             RECORD(inputHighs.holeThreshold), 0, 50)
        .atLevel(2),
    number(3980, "PARAM_Delossifier_SpectralHole_start_at_freq_2", "DLHF",
           "Spectral hole filler - Minimum frequency", {"No reconstruction below|%.0f Hz"},
           {0, 200, 2000, 48000, 1, 1}, RECORD(inputHighs.maximumWorkingAbove))
        .atLevel(2),
    choice(8286, "PARAM_Delossifier_SpectralHole_reconstruct_top_type", "DLPrHoT2",
           "Spectral hole filler - Reconstruct top style", {"Generate highest frequencies|%s"},
           kDelossifierTopOptions, 32, RECORD(inputHighs.holeTopMode))
        .atLevel(4),
    boolean(3974, "PARAM_Delossifier_SpectralHole_reconstruct_top_nearby", 0, "DLPrHoTN",
            "Spectral hole filler - Reconstruct top part if likely",
            {"Do not reconstruct top part|%s"}, lit(0), kUnsaved),
    boolean(3975, "PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up", 0, "DLPrHoTS",
            "Spectral hole filler - Reconstruct top part if likely - Slow rise",
            {"Ignore short spikes in spectrum|%s"}, RECORD(inputHighs.holeTopStep))
        .atLevel(3),
    boolean(3976, "PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter", 0,
            "DLPrHoTF",
            "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs "
            "flutter",
            {"Avoid highs flutter|%s"}, RECORD(inputHighs.holeCountTrackOnly), 0, 50)
        .atLevel(3),
    boolean(3977, "PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger",
            0, "DLPrHFTS",
            "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs "
            "flutter - Stronger",
            {"Stronger flutter protection|%s"}, RECORD(inputHighs.holeCountMinTop), 0, 50)
        .atLevel(3),
    boolean(3973, "PARAM_Delossifier_SpectralHole_reconstruct_top_part", 0, "DLPrHoTp",
            "Spectral hole filler - Reconstruct top part", {"Reconstruct top part|%s"}, lit(0),
            kUnsaved),
    header(10911, "ID_MP3HOLE_MAIN_INSPECTRUM", "Input spectrum").atLevel(0),
    spectrum(10909, "INPUT_MP3HOLE", 0, 0, 355).atLevel(0),
    boolean(3970, "PARAM_Delossifier_SpectralHole_ShowHistograms", 0, "DLPrHist",
            "Spectral hole filler - Show histograms", {"Show histograms|%s"},
            RECORD(inputHighs.sortRingSpectra))
        .atLevel(3),
    header(10912, "ID_MP3HOLE_MAIN_OUTSPECTRUM", "Output spectrum").atLevel(0),
    spectrum(10910, "OUTPUT_MP3HOLE", 1, 0, 355).atLevel(0),
};

/// The ids of the three top-end options that only the "Smart" style uses.
constexpr std::int32_t kTopEndOptions[] = {3975, 3976, 3977};

// ---- DeReverb, noise gate and FM hiss ---------------------------------------------------
constexpr DefinitionRow kDeReverb[] = {
    page(13189, "ID_SUBLEVEL_DEREVERB", 1, "DeReverb").atLevel(4),
    header(13190, "ID_OPEN_DEREVERB_MAIN", "DeReverb").atLevel(0),
    boolean(7971, "PARAM_DeReverb_Enabled", 1, "bDerEna", "Enabled", {"DeReverb|%s"},
            RECORD(deReverb.enabled))
        .atLevel(0),
    boolean(8193, "PARAM_DeReverb_Diff", 0, "DeReDiff", "Difference", {"Difference|%s"},
            RECORD(deReverb.difference), kHidden)
        .atLevel(1),
    decibels(7972, "PARAM_DeReverb_reverb_level", "bDerLev", "Reverb level",
             {"Reverb level|%+.0f dB"}, {1, 0, 10, 100, 1, 1}, 1, RECORD(deReverb.reverbLevel))
        .atLevel(0),
    number(7973, "PARAM_DeReverb_reverb_6dBfade_ms", "bDerDrp", "Reverb 6 dB drop speed",
           {"Reverb drop speed|%.1f ms / 6dB", "Drop speed|%.1f ms/6dB", "Drop speed|%.1f ms"},
           {1, 0, 2000, 10000, 1, 1}, RECORD(deReverb.dropTime))
        .atLevel(3),
};

// Shared by the total noise level and the band levels, so both accept the same stored span of 0 to
// 10. The curve exponent of 4 is part of that: changing it for one control changes the feel of all
// the others.
constexpr Range kNoiseLevelRange{0, 0, 10, 100, 4, 1};

// Ends with the header for the band levels, so that the rows the builder adds afterwards fall
// under it. Row 13 has to stay in this table and ahead of the loop, because each band level takes
// its display factor from the value of that row.
constexpr DefinitionRow kNoiseGateHead[] = {
    page(10206, "ID_SUBLEVEL_NOISE", 1, "Noise gate").passwordLocked().atLevel(1),
    header(10082, "ID_OPEN_NOISEGATEMAIN", "Noise gate").atLevel(0),
    boolean(11, "PARAM_NoiseEnabled", 1, "NoisEnab", "Enabled", {"Noise gate|%s"},
            RECORD(noiseGate.enabled))
        .atLevel(0),
    boolean(12, "PARAM_NoiseDiff", 0, "NoisDiff", "Difference", {"Difference|%s"},
            RECORD(noiseGate.hearRemoved), kHidden)
        .atLevel(1),
    boolean(4048, "PARAM_NoiseHear", 0, "NoisHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[7])),
    header(10083, "ID_OPEN_NOISEGATELEVELS", "Noise gate").atLevel(0),
    header(12218, "ID_OPEN_NOISEGATE_SETTINGS", "Settings"),
    // The total and the relative band levels are the gate's inputs; the gate
    // record holds the band thresholds the parameters-to-settings pass derives
    // from them.
    decibels(13, "PARAM_NoiseLevel", "NoisLevl", "Noise level", {"Total noise removal|%+.0f dB"},
             kNoiseLevelRange, 100, lit(1.0))
        .atLevel(0),
    header(12219, "ID_OPEN_NOISEGATELEVELBAND_BAND", "Filtering per band"),
    header(10084, "ID_OPEN_NOISEGATELEVELBAND", "Noise gate level per band").atLevel(1),
};

// Band k (0 .. 6) of the gate: its relative level, its label and its meter;
// ids and texts carry the band number k + 1.
constexpr DefinitionRow kNoiseGateBandLevel =
    decibels(218, "PARAM_NoiseGate_Band%d", "NoisLvl%d", "Relative noise gate level - Band %d",
             {"Relative band {%d} noise removal|%%+.0f dB"}, kNoiseLevelRange, 100, lit(1.0),
             kIndexedNames, 50)
        .atLevel(1);
// kIndexedNames marks names that still need the band number. The level row above goes through the
// same step, which is why its value format is written with a doubled percent sign: one formatting
// pass fills in the band and leaves "%+.0f dB" for the value.
constexpr DefinitionRow kNoiseGateBandLabel{.id = 13540,
                                            .identifier = "PARAM_NoiseGate_Label_Band%d",
                                            .kind = ElementKind::DisplayText,
                                            .names = {"Band %d|"},
                                            .flags = kIndexedNames};
// A template for seven meters. The id and the meter number given here are those of band 0, and the
// builder adjusts both on a copy. The row does not carry kIndexedNames, since its name has no
// place for a number; the "%d" stands in the identifier alone.
constexpr DefinitionRow kNoiseGateBandMeter =
    bars(10333, "PARAM_NoiseGate_OutBar_Band%d", MeterBlock::NoiseGate, 0, {1, -18, 0, 6, 1}, 6,
         false, 50)
        .atLevel(1);

// The percentages in this table are mostly stored as percentages, not as fractions: the median
// position runs from 0 to 100 with scale 1, and the reduction strength from 0 to 300. Elsewhere in
// these tables a percentage is usually a fraction with scale 100, so a range copied from another
// block would be wrong by a factor of one hundred.
constexpr DefinitionRow kFmHiss[] = {
    header(14159, "ID_OPEN_FMNOISE", "FM hiss"),
    header(10085, "ID_OPEN_FMHISSMAIN", "FM Hiss (removes FM hiss in the INPUT signal)").atLevel(3),
    boolean(313, "PARAM_FmHiss_on", 1, "FmHiEnab", "Enabled",
            {"FM Stereo hiss removal|%s", "FM Hiss|%s"}, RECORD(fmHiss.enabled))
        .atLevel(3),
    header(14160, "ID_OPEN_FMNOISE_METERBAR", "FM"),
    boolean(314, "PARAM_FmHiss_diff", 0, "FmHiDiff", "Difference", {"Difference|%s"},
            RECORD(fmHiss.difference))
        .atLevel(3),
    DefinitionRow{.id = 10322,
                  .identifier = "OUTPUT_FMHISS",
                  .kind = ElementKind::FlagDisplay,
                  .names = {"|"},
                  .typeCode = 30,
                  .height = 100}
        .atLevel(3),
    header(10086, "ID_OPEN_FMHISSSETTINGS", "Settings").atLevel(3),
    number(315, "PARAM_FmHiss_measure_median_pos", "FmHiMed", "FM median pos",
           {"FM median pos: Ordered histogram position that determines noise level|%.0f%%",
            "Median pos|%.0f%%"},
           {0, 0, 100, 1000, 1, 1}, RECORD(fmHiss.medianPosition))
        .atLevel(3),
    number(316, "PARAM_FmHiss_measure_max_multiplier", "FmHiMMul", "FM measure hmax multiplier",
           {"Multiply median at most with|%.2fx", "Median multiplier|%.2fx"}, {2, 0, 5, 10, 1, 1},
           RECORD(fmHiss.medianMultiplier))
        .atLevel(3),
    number(317, "PARAM_FmHiss_fm_reduce", "FmHiRed", "FM reduce",
           {"Reduction strength of estimated FM hiss level|%.0f%%", "Reduction strength|%.0f%%"},
           {0, 0, 300, 1000, 1, 1}, RECORD(fmHiss.reduction))
        .atLevel(3),
    number(318, "PARAM_FmHiss_fm_delay", "FmHiHist", "FM delay",
           {"History size (Response speed)|%.1f sec", "History|%.1f sec"}, {1, 0, 10, 60, 1, 1},
           RECORD(fmHiss.history))
        .atLevel(3),
    number(319, "PARAM_FmHiss_fm_delay_median", "FmHiHiMe", "FM delay median",
           {"Rough/smooth: Median position in ordered history histogram|%.0f%%",
            "History median|%.0f%%"},
           {0, 0, 100, 100, 1, 1}, RECORD(fmHiss.historyMedian))
        .atLevel(3),
};

// ---- Processing start, levels and Quick Adjust ------------------------------------------
// The amplifiers and the quick factors are the instance's own fields, 1.0 in a
// fresh instance (the instance hands any other value in through the number
// overrides); the limit flag is on in a fresh instance.
constexpr Range kQuickGainRange{1, 0.70710677, 1.4142135, 100, 1, 1};
constexpr Range kQuickDensityRange{1, 0.5, 2, 100, 1, 1};

// Closes the repair markers before the processing marker and the new top page open. It is defined
// before any section is selected in defineProcessingStart, so these rows fall under whatever
// section the noise gate builder selected last.
constexpr DefinitionRow kProcessingStartHead[] = {
    marker(10711, "ID_BEGIN_REPAIR_END", "---REPAIR END---"),
    marker(10712, "ID_BEGIN_PROCESSING_START", "---PROCESSING START---"),
    page(10707, "ID_SUBLEVEL_TOP2", 0, "Processing").atLevel(0),
    header(12112, "ID_SUBLEVEL_QKX", "Lumivox"),
};

// Rows 7 and 540 belong together: the post amplifier's maximum of 10 (+20 dB) is the value without
// a limit, and the builder lowers it to 1.0 when the limit switch stays on. The default of 1.0 for
// both amplifiers is 0 dB, so a fresh instance changes no level here.
constexpr DefinitionRow kLevels[] = {
    decibels(6, "PARAM_PreAmp", "MainPreA", "Pre amplifier", {"Pre amplifier|%+.2f dB (%.1f%%)"},
             {2, 0, 40, 100, 1, 100}, 1, lit(1.0)).passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(preAmp)),
    decibels(7, "PARAM_PostAmp", "MainPosA", "Post amplifier", {"Post amplifier|%+.2f dB (%.1f%%)"},
             {2, 0, 10, 100, 1, 100}, 1, lit(1.0)).passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(outputGain)),
    boolean(540, "PARAM_PostAmpLimit", 0, "MainPosL", "Post amplifier - Limit at 0 dB",
            {"Don't allow above 0 dB|%s", "Not above 0 dB|%s", "Max 0 dB|%s"}, lit(1))
        .passwordLocked()
        .boundTo(LUMIVOX_INSTANCE_FIELD(postAmpLimit)),
};

// The row helpers do not set a category, so each row here must call inCategory itself; one without
// the call would land in the processing category. The controls are bound to instance fields and
// not to the staged record, which is why their defaults are literals. The neutral value of each is
// 1.0.
constexpr DefinitionRow kQuickAdjust[] = {
    header(13045, "ID_SUBLEVEL_NONAME", "").inCategory(kQuickAdjustCategory),
    header(13044, "ID_SUBLEVEL_QUICKADJUST", "Quick Adjust").inCategory(kQuickAdjustCategory),
    header(14435, "ID_SUBLEVEL_PROCESSING_TOGGLES", "Processing overview")
        .inCategory(kQuickAdjustCategory),
    header(14436, "ID_OPEN_PROCESSING_TOGGLES", "Processing overview")
        .inCategory(kQuickAdjustCategory),
    header(14437, "ID_SUBLEVEL_REPAIR_TOGGLES", "Repair overview").inCategory(kQuickAdjustCategory),
    header(14438, "ID_OPEN_REPAIR_TOGGLES", "Repair overview").inCategory(kQuickAdjustCategory),
    header(11083, "ID_QUICK_SETUP0", "Loudness", 2)
        .passwordLocked().atLevel(0).inCategory(kQuickAdjustCategory),
    decibels(4597, "PARAM_QUICK_ExtraLoudness", "QLoud", "Loudness", {"Loudness|%+.2f dB"},
             kQuickGainRange, 1, lit(1.0), 0, 200).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.loudness)),
    header(11084, "ID_QUICK_SETUP1", "Texture", 2)
        .passwordLocked().atLevel(0).inCategory(kQuickAdjustCategory),
    DefinitionRow{.id = 4581,
                  .identifier = "PARAM_QUICK_Aggressiveness",
                  .kind = ElementKind::Float,
                  .shortCode = "QAggress",
                  .key = "Aggressiveness",
                  .names = {"Attack/Release speeds|%c %.1f"},
                  .flags = kReciprocalCurve,
                  .typeCode = 3,
                  .formatCode = 1,
                  .minimum = 0.5,
                  .maximum = 2.0,
                  .step = 100,
                  .curve = 2.0,
                  .scale = 1,
                  .defaultRef = lit(1.0)}.passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.speed)),
    decibels(4582, "PARAM_QUICK_Density", "QDensity", "Density", {"Density|%+.1f dB"},
             kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.density)),
    header(11085, "ID_QUICK_SETUP2", "Audio spectrum", 2).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory),
    decibels(4584, "PARAM_QUICK_Bass_Density", "QBaDens", "Lows Density", {"Lows density|%+.1f dB"},
             kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.lowsDensity)),
    decibels(4585, "PARAM_QUICK_Bass_BandMix", "QBaBM", "Lows Band Mix", {"Lows gain|%+.1f dB"},
             kQuickGainRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.lowsGain)),
    decibels(4583, "PARAM_QUICK_BIYF", "QBIYF", "Bass In Your Face",
             {"Deep bass synthesis|%+.1f dB"}, kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.deepBass)),
    // Shown only while it differs from its default (and the settings are unlocked).
    decibels(4595, "PARAM_QUICK_BB", "QBB", "Bass harmonics", {"Vero Raro|%+.1f dB"},
             kQuickDensityRange, 1, lit(1.0), kDeprecated).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.bassHarmonics)),
    decibels(4591, "PARAM_QUICK_Mids_Density", "QMiDens", "Mids Density", {"Mids density|%+.1f dB"},
             kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.midsDensity)),
    decibels(4592, "PARAM_QUICK_Mids_BandMix", "QMiBM", "Mids Band Mix", {"Mids gain|%+.1f dB"},
             kQuickGainRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.midsGain)),
    decibels(4593, "PARAM_QUICK_Presence_Density", "QPrDens", "Presence Density",
             {"Presence density|%+.1f dB"}, kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.presenceDensity)),
    decibels(4594, "PARAM_QUICK_Presence_BandMix", "QPrBM", "Presence Band Mix",
             {"Presence gain|%+.1f dB"}, kQuickGainRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.presenceGain)),
    decibels(4586, "PARAM_QUICK_Highs_Density", "QHiDens", "Highs Density",
             {"Highs density|%+.1f dB"}, kQuickDensityRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.highsDensity)),
    decibels(4587, "PARAM_QUICK_Highs_BandMix", "QHiBM", "Highs Band Mix", {"Highs gain|%+.1f dB"},
             kQuickGainRange, 1, lit(1.0)).passwordLocked()
        .atLevel(0)
        .inCategory(kQuickAdjustCategory)
        .boundTo(LUMIVOX_INSTANCE_FIELD(quick.highsGain)),
};

// ---- Loudness and the processing overview ---------------------------------------------
constexpr MeterScale kLoudnessScale{1, 30, -30, 6, 1};

/// One of the six loudness meters (records 299 + `reading`).
constexpr DefinitionRow loudnessMeter(std::int32_t id, const char* identifier, int reading,
                                      bool styleFlag = false) {
    // All six meters share a width of 200 and a scale, so they can be compared directly by eye.
    // The reading argument selects what is measured: 0 for the first row up to 5 for the combined
    // one, and it has to match the order in which the block publishes its readings.
    DefinitionRow row{.id = id,
                      .identifier = identifier,
                      .kind = ElementKind::Meter,
                      .names = {"|"},
                      .flags = kHidden,
                      .width = 200};
    // The text mode is -1 here, as it is for the speech and MPEG meters. The style flag is left to
    // the caller, and just the sixth meter, reading 5, turns it on.
    row.meter = MeterSpec{.source = MeterSource::Block,
                          .colourScheme = 4,
                          .textMode = -1,
                          .block = MeterBlock::Loudness,
                          .meter = reading,
                          .scale = kLoudnessScale,
                          .styleFlag = styleFlag};
    return row;
}

// The table starts with the measured levels and ends with locked headers for the processing
// overview. Five of the loudness meters appear at level 2, while the sixth, 14445, and the display
// 14431 name no level. The "_2" headers have ids of their own, so they can exist beside the
// headers on the processors' own pages.
constexpr DefinitionRow kLoudness[] = {
    header(10081, "ID_OPEN_INPUT2", "Levels", 2).passwordLocked().atLevel(0),
    header(11751, "ID_OPEN_INPUT_ITU1770", "ITU 1770", 2).atLevel(2),
    // Shown by the CPU-heavy display setting; the switch itself changes nothing.
    boolean(6865, "PARAM_itu1770_Display", 1, "ITU177On", "Measure ITU.1770",
            {"Measure ITU.1770|%s", "Measure|%s"}, lit(0), kUnsaved)
        .atLevel(2),
    DefinitionRow{.id = 11752,
                  .identifier = "PARAM_itu1170_Reset",
                  .kind = ElementKind::Button,
                  .names = {"Reset ITU.1770 measurement|", "Reset|"},
                  .action = ButtonAction::ResetLoudness}
        .atLevel(2),
    loudnessMeter(11753, "ID_r128_normal_level", 0).atLevel(2),
    loudnessMeter(14441, "ID_r128_normal_level_400ms", 1).atLevel(2),
    loudnessMeter(14442, "ID_r128_normal_level_3s", 2).atLevel(2),
    loudnessMeter(14443, "ID_r128_normal_level_10s", 3).atLevel(2),
    loudnessMeter(14444, "ID_r128_normal_level_30s", 4).atLevel(2),
    loudnessMeter(14445, "ID_r128_normal_level_400m_3s", 5, true),
    [] {
        DefinitionRow row{.id = 14431,
                          .identifier = "ID_r128_normal_level_DBS",
                          .kind = ElementKind::DisplayDbs,
                          .names = {"|"},
                          .flags = kHidden};
        // Sets the scale alone, because this display names no meter block or reading of its own in
        // the row. Using kLoudnessScale keeps its axis equal to that of the six meters beside it.
        row.meter.scale = kLoudnessScale;
        return row;
    }(),
    header(10988, "ID_NATURALDYNAMICS_MAIN_2", "Natural Dynamics").passwordLocked().atLevel(0),
    header(10989, "ID_OPEN_PR_GEN_2", "Phase Rotator").passwordLocked().atLevel(0),
    header(11178, "ID_OPEN_AUTOEQ_2", "Auto EQ").passwordLocked().atLevel(0),
    header(10990, "ID_OPEN_AGC_2", "AGC").passwordLocked().atLevel(0),
    header(10991, "ID_OPEN_STEREO_AZIMUTHOVERVIEW_2", "Stereo").passwordLocked().atLevel(0),
    header(10996, "ID_EQ_MAIN_2", "Equalizer").passwordLocked().atLevel(0),
    header(10997, "ID_MULTIBAND3_MAIN_2", "Multiband compressor 1").passwordLocked().atLevel(0),
    header(10998, "ID_MULTIBAND5_MAIN_2", "Multiband compressor 2").passwordLocked().atLevel(0),
    header(5207, "ID_OPEN_AUTOEQ_BASS_2", "Bass EQ").passwordLocked().atLevel(0),
    header(10999, "ID_HIYF_MAIN_2", "Rarovada Rezid").passwordLocked().atLevel(0),
    header(11000, "ID_OPEN_OUTPUT_GEN_2", "Bandpass filter").passwordLocked().atLevel(0),
    header(11002, "ID_OPEN_SINGLE_GEN2_2", "Wideband compressor").passwordLocked().atLevel(0),
    header(10995, "ID_BIYF_MAIN_2", "Bass effects").passwordLocked().atLevel(0),
    header(11281, "ID_OPEN_CLIPPER_GEN_2", "Clipping").passwordLocked().atLevel(0),
};

// ---- Speech detection -------------------------------------------------------------------
/// One of the six speech detection meters (the block's output `k`).
constexpr DefinitionRow speechMeter(std::int32_t id, const char* identifier, const char* name,
                                    int k) {
    // The index k is the block's output number and not the position in the table: the rows use 5,
    // 4, 3, 0, 1 and 2 in that order. With the shift of one, output 5 (the voice decision) reads
    // meter 6 and output 0 (the vowel level) reads meter 1.
    DefinitionRow row{.id = id,
                      .identifier = identifier,
                      .kind = ElementKind::Meter,
                      .names = {name},
                      .flags = kBypassDisplay};
    // The block's meters in the display histories start one before output 0.
    row.meter = MeterSpec{.source = MeterSource::Block,
                          .colourScheme = 3,
                          .textMode = -1,
                          .block = MeterBlock::VoiceDetection,
                          .meter = 1 + k,
                          .scale = {0, 0, 0, -1, -1}};
    return row;
}

// Used by the three adjustment times of speech detection. The smallest value is 0.1 seconds and
// not zero, so a time entered within the range can be divided by.
constexpr Range kAdjustTimeRange{1, 0.1, 5, 60, 1, 1};
// One range for all four band edges, in hertz. Nothing in the rows keeps a start frequency below
// its stop frequency; the range simply limits each edge to 0 to 16000.
constexpr Range kBandEdgeRange{0, 0, 16000, 24000, 1, 1};

// The main switch 8056 must come before header 13266, because the builder reads the switch at the
// moment that header is defined. The two stereo thresholds are stored as negative decibels, so
// their limits of -90 and 0 appear as 90 and 0, and the larger shown number is the smaller stored
// one.
constexpr DefinitionRow kSpeechDetection[] = {
    page(13233, "ID_SUBLEVEL_VOICEDETECTION", 1, "Speech detection").passwordLocked().atLevel(1),
    header(13234, "ID_VOICEDETECTION_MAIN", "Main").atLevel(0),
    boolean(8056, "PARAM_VoiceDetection_On", 1, "VDEnab", "Enabled", {"Speech detection|%s"},
            RECORD(voiceDetection.enabled))
        .atLevel(0),
    speechMeter(13242, "ID_VoiceDetection_decision_is_voice", "Voice|", 5).atLevel(0),
    header(13240, "ID_VOICEDETECTION_VOICE_STEREO", "Stereo/mono detection").atLevel(0),
    boolean(8069, "PARAM_VoiceDetection_VoiceMonoOn", 1, "VDMOEnab", "Mono test Enabled",
            {"Check mono|%s"}, RECORD(voiceDetection.monoCheck))
        .atLevel(0),
    header(13264, "ID_SPEECHDETECTION_MONO_SETTINGS", "Mono detection settings"),
    header(13266, "ID_OPEN_SPEECHDETECTION_OUT3", "SD"),
    speechMeter(13241, "ID_VoiceDetection_voice_stereo_is_music", "Stereo is music|", 4).atLevel(0),
    number(8070, "PARAM_VoiceDetection_mono_adjust_time_seconds", "VDMOAdjT",
           "Stereo detection adjustment time", {"Measure time interval|%.1f sec"}, kAdjustTimeRange,
           RECORD(voiceDetection.monoAdjustTime))
        .atLevel(1),
    // Stored as negative decibels, shown and typed as positive ones.
    withFactor(number(8071, "PARAM_VoiceDetection_stereo_voice_below", "VDMOVoBe",
                      "Stereo level voice below",
                      {"Input is speech if stereo more than|%.0f dB below mono"},
                      {0, -90, 0, 200, 1, 1}, RECORD(voiceDetection.stereoVoiceBelow))
                   .atLevel(1),
               -1.0),
    withFactor(number(8072, "PARAM_VoiceDetection_stereo_music_above", "VDMOMuAb",
                      "Stereo level music above",
                      {"Input is music if stereo less than|%.0f dB below mono"},
                      {0, -90, 0, 200, 1, 1}, RECORD(voiceDetection.stereoMusicAbove))
                   .atLevel(1),
               -1.0),
    header(13235, "ID_VOICEDETECTION_VOICE_SIBILANCE", "Vowel/sibilance anticorrelation detection")
        .atLevel(0),
    header(13265, "ID_VOICEDETECTION_VOICE_SIBILANCE_SETTINGS",
           "Vowel/sibilance anticorrelation detection settings"),
    boolean(8057, "PARAM_VoiceDetection_VoiceSibilanceOn", 1, "VDVSEnab",
            "Vowel/sibilance anticorrelation test Enabled", {"Check anticorrelation|%s"},
            RECORD(voiceDetection.anticorrelationCheck))
        .atLevel(0),
    speechMeter(13239, "ID_VoiceDetection_voice_sillables_follower", "Decision|", 3).atLevel(0),
    header(13267, "ID_VOICEDETECTION_VOICE_SIBILANCE_FREQUENCIES", "Frequencies and speeds")
        .atLevel(3),
    number(8058, "PARAM_VoiceDetection_VoiceVowelsStart", "VDVSVSta", "Vowels start frequency",
           {"Vowels start frequency|%.0f Hz"}, kBandEdgeRange, RECORD(voiceDetection.vowelsStart))
        .atLevel(3),
    number(8059, "PARAM_VoiceDetection_VoiceVowelsStop", "VDVSVSto", "Vowels stop frequency",
           {"Vowels stop frequency|%.0f Hz"}, kBandEdgeRange, RECORD(voiceDetection.vowelsStop))
        .atLevel(3),
    number(8060, "PARAM_VoiceDetection_VoiceSiliblesStart", "VDVSSSta",
           "Sibilances start frequency", {"Sibilances start frequency|%.0f Hz"}, kBandEdgeRange,
           RECORD(voiceDetection.sibilancesStart))
        .atLevel(3),
    number(8061, "PARAM_VoiceDetection_VoiceSiliblesStop", "VDVSSSto", "Sibilances stop frequency",
           {"Sibilances stop frequency|%.0f Hz"}, kBandEdgeRange,
           RECORD(voiceDetection.sibilancesStop))
        .atLevel(3),
    number(8065, "PARAM_VoiceDetection_time_to_move_top_sliders_seconds", "VDVSTMTS",
           "Vocals/sibilances adjust time", {"Vowels/sibilances adjust time|%.1f sec"},
           kAdjustTimeRange, RECORD(voiceDetection.anticorrelationAdjustTime))
        .atLevel(3),
    header(13268, "ID_VOICEDETECTION_VOICE_SIBILANCE_VOCALS", "Vowels").atLevel(1),
    number(8062, "PARAM_VoiceDetection_threshold_vocals", "VDVSTVoc", "Vocals threshold",
           {"Measure sibilances if vowels level above|%.0f %%"}, {-1, 0, 1, 2, 1, 100},
           RECORD(voiceDetection.vowelsThreshold))
        .atLevel(1),
    speechMeter(13236, "ID_VoiceDetection_moving_level_vocals", "Vowels|", 0).atLevel(0),
    header(13269, "ID_VOICEDETECTION_VOICE_SIBILANCE_SIBILANCES", "Sibilances").atLevel(1),
    number(8063, "PARAM_VoiceDetection_threshold_sillables", "VDVSTSil", "Sibilances threshold",
           {"Measure vowels if sibilance level above|%.0f %%"}, {-1, 0, 1, 2, 1, 100},
           RECORD(voiceDetection.sibilancesThreshold))
        .atLevel(1),
    number(8064, "PARAM_VoiceDetection_sil_multiplier", "VDVSTSiM", "Sibilances level multiplier",
           {"Sibilance/Vowels multiplier|x %.1f"}, {1, 0.5, 2.5, 10, 1, 1},
           RECORD(voiceDetection.sibilanceMultiplier))
        .atLevel(3),
    speechMeter(13237, "ID_VoiceDetection_moving_level_sillables", "Silables|", 1).atLevel(0),
    header(13270, "ID_VOICEDETECTION_VOICE_SIBILANCE_CONCLUSION", "Conclusion").atLevel(1),
    number(8066, "PARAM_VoiceDetection_voice_threshold", "VDVSVThr", "Speech if below threshold",
           {"Input is speech if below|%.0f %%"}, {0, 0.01, 1, 2, 1, 100},
           RECORD(voiceDetection.speechThreshold))
        .atLevel(1),
    number(8067, "PARAM_VoiceDetection_music_threshold", "VDVSMThr", "Music if above threshold",
           {"Input is music if above|%.0f %%"}, {0, 0.01, 1, 2, 1, 100},
           RECORD(voiceDetection.musicThreshold))
        .atLevel(1),
    speechMeter(13238, "ID_VoiceDetection_maximum_level", "Maximum level|", 2).atLevel(0),
    number(8068, "PARAM_VoiceDetection_voice_decided_speed_seconds", "VDVSVDSS",
           "Speech detected adjust time", {"Result adjust time|%.1f sec"}, kAdjustTimeRange,
           RECORD(voiceDetection.resultAdjustTime))
        .atLevel(3),
    header(13271, "ID_VOICEDETECTION_EFFECTS", "Effect strength"),
    header(14108, "ID_SUBLEVEL_DYNAMICS", "Dynamics"),
};

// ---- Natural Dynamics -------------------------------------------------------------------
// Per-band elements: band i's id is the row's id + i, its identifier names
// the band index i, its key and short code the band number i + 1.

constexpr DefinitionRow withWidth(DefinitionRow row, int width) {
    // Does the same as the last argument of number. The two slope rows use it so that they need
    // not write out a zero for the flags in front of the width.
    row.width = width;
    return row;
}

// Several rows are read back by the builder while this table is being defined, so they have to
// keep their places: 2179 before 2180 and 2181, and 2758 before 2182. Row 2178 gives the band
// count used by all the band loops that follow the table.
constexpr DefinitionRow kNdMainHead[] = {
    DefinitionRow{.id = 10555,
                  .identifier = "ID_SUBLEVEL_NATURALYDYNAMICS3",
                  .kind = ElementKind::Page,
                  .names = {"Natural Dynamics", "Nat. Dynamics", "Dynamics"},
                  .style = 1}
        .passwordLocked()
        .atLevel(1),
    header(13440, "ID_SUBLEVEL_NATURALYDYNAMICS3_SUB", "Effect"),
    header(14229, "ID_OPEN_NATURALDYNAMICS_Compatibility", "Compatibility settings"),
    header(14230, "ID_OPEN_NATURALDYNAMICS_BAND_INTERACTIONS", "Band interactions"),
    header(10556, "ID_NATURALDYNAMICS_MAIN", "Main").atLevel(0),
    boolean(2176, "PARAM_NATURALDYNAMICS_On", 1, "NDEnab", "Enabled", {"Natural Dynamics|%s"},
            RECORD(ndMultiband.enabled))
        .atLevel(0),
    header(12270, "ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS2", "Band frequencies"),
    header(12271, "ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS3", "Bands"),
    header(13412, "ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS4", "Settings per band"),
    boolean(2177, "PARAM_NATURALDYNAMICS_Diff", 0, "NDDiff", "Difference", {"Difference|%s"},
            RECORD(ndMultiband.difference), kHidden, 50)
        .atLevel(1),
    boolean(4049, "PARAM_NATURALDYNAMICS_Hear", 0, "NDHear", "Hear", {"Hear|%s"}, lit(0), kHear, 50)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[14])),
    number(2517, "PARAM_Expander_Multiplier_total", "XpMultTt", "Global multiplier",
           {"Effect strength|x%.1f"}, {1, 0, 4, 10, 2, 1}, RECORD(ndMultiband.engineVoiceScale))
        .atLevel(1),
    header(10557, "ID_OPEN_NATURALDYNAMICS_NOFBANDS", "Bands").atLevel(2),
    header(12275, "ID_OPEN_NATURALDYNAMICS_BANDSETTINGS", "Band settings"),
    // The band-count question (10597) is linked once its popup is built.
    choice(2178, "PARAM_NATURALDYNAMICS_Bands", "NDBands", "Number of bands", {"Bands|%s"},
           kBandCountOptions, 32, PROCESSING(ndMultiband.bandCount))
        .atLevel(2)
        .askingFirst(10597), // PARAM_WARNING_NDBANDS
    header(13246, "ID_NATURALDYNAMICS_SPEECH", "Speech").atLevel(2),
    number(8087, "PARAM_NATURALDYNAMICS_voice_effect_allbands", "NDVoic", "Reduce on speech",
           {"Reduce Natural Dynamics for speech by|%.0f %%"}, {0, 0, 1, 1, 1, 100},
           RECORD(ndMultiband.voiceWeightAllBands))
        .atLevel(2),
    header(10558, "ID_OPEN_NATURALDYNAMICS_COUPLING", "Band coupling").atLevel(2),
    withLowEnd(number(2179, "PARAM_NATURALDYNAMICS_band_coupling", "NDCoup", "Band coupling",
                      {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"},
                      {0, 0, 1, 1, 1, 100}, RECORD(ndMultiband.couplingDecay))
                   .atLevel(2),
               "off", 0.0),
    number(2180, "PARAM_NATURALDYNAMICS_loosen_lowest", "NDLoLo",
           "Band coupling - First band freedom", {"Lowest band freedom|%.0f%%", "Lo Free|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(ndMultiband.loosenLowest), 0, 50)
        .atLevel(2),
    number(2181, "PARAM_NATURALDYNAMICS_loosen_highest", "NDLoHi",
           "Band coupling - Last band freedom", {"Highest band freedom|%.0f%%", "Hi Free|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(ndMultiband.loosenHighest), 0, 50)
        .atLevel(2),
    header(10559, "ID_OPEN_NATURALDYNAMICS_FLATNESS", "Flat frequency response").atLevel(2),
    boolean(2758, "PARAM_NATURALDYNAMICS_wavessquared", 0, "NDFlatTp", "Flat band tops",
            {"Flat band tops|%s", "Flat tops|%s"}, RECORD(ndMultiband.flatResponse), 0, 50)
        .atLevel(2),
    number(2182, "PARAM_NATURALDYNAMICS_flat_frequency_response", "NDFlat",
           "Flat frequency response",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(ndMultiband.curveSharpening), 0, 50)
        .atLevel(2),
    boolean(2769, "PARAM_NATURALDYNAMICS_protect_weird_shapes", 0, "NDFlatPr",
            "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            RECORD(ndMultiband.flatSlopeLimit), kUnsaved),
    header(12297, "ID_OPEN_NATUALDYNAMICS_CFBD", "Band filters").atLevel(3),
    boolean(7240, "PARAM_NATURALDYNAMICS_compensate_for_band_distance", 0, "NDCFBD",
            "Compensate for band distance",
            {"Compensate steepness for band distances|%s", "Compensate steepness|%s"},
            RECORD(ndMultiband.slopeRelativeToSpacing), kDeprecated)
        .atLevel(3),
    {.id = 10569,
     .identifier = "LOCK_NATURALDYNAMICS_BANDS",
     .kind = ElementKind::Int,
     .shortCode = "",
     .key = "",
     .names = {"|%d"},
     .flags = kNotSaved},
    header(10600, "ID_OPEN_NATURALDYNAMICS_OVERVIEW_BANDS", "Overview").atLevel(0),
};

/// A per-band row: `identifier` has "%d" for the band index, `code` and `key`
/// for the band number.
struct BandMember {
    // Describes band 0 and serves as a pattern. The loop copies it and fills in the id,
    // identifier, names, binding and default of the band being built, so nothing in the table
    // itself changes.
    DefinitionRow row;
    // Both ends are included, and the defaults cover every band. The left slope starts at 1
    // because the lowest band has no lower neighbour, and the right slope stops at kNdBands - 2
    // because the highest band has no upper one.
    int first = 0, last = kNdBands - 1;
    // Chooses the rule for the visible flag. InUse shows the row if its band is in use, NotLast
    // needs the next band to be in use as well, and FlatTop also requires the flat band tops
    // switch 2758 to be on.
    enum class Visible : std::uint8_t { InUse, NotLast, FlatTop } visible = Visible::InUse;
    // With 0 or more, the names pass through one formatting step before the row is defined, so a
    // percent sign meant for the value has to be doubled in such names. At -1 the names are used
    // exactly as written and must not double theirs.
    int namesFrom = -1; ///< names printed with i + namesFrom (-1: fixed names)
    // Makes the value 1.0 read "max". It suits rows whose upper limit is 1, and the channel
    // separation row is the one that uses it.
    bool highEndMax = false;
    /// Where band i's setting lives: element i of the family (none: the
    /// row's literal, saved with the parameters alone); its default is then
    /// what a fresh record holds.
    RecordBinding family{};
};

/// Band i's entry of the natural-dynamics multiband's array `field`.
#define ND_ARRAY(field) LUMIVOX_STAGED_ELEMENT(ndMultiband.field)
/// Band i's first-generation compressor record's `field`.
#define ND_BAND(field) LUMIVOX_BAND_RECORD_FIELD(ndMultiband.compressorBands, field)
/// Band i's common compressor record's `field`.
#define ND_COMMON(field) LUMIVOX_BAND_RECORD_FIELD(ndMultiband.commonBands, field)

/// The meter pair of band i reads records 192 + i and 201 + i.
constexpr DefinitionRow ndBandMeter() {
    // The level is written into the row directly, so the table that uses this function does not
    // call atLevel. The meter has no family either, since it shows a measurement and stores no
    // setting.
    DefinitionRow row{.id = 10865,
                      .identifier = "ID_NATURALDYNAMICS_OutBar_band%d",
                      .kind = ElementKind::DisplayTwo,
                      .names = {"|"},
                      .level = 0,
                      .flags = kBypassDisplay,
                      .width = 65};
    // The second bar lies nine records after the first, one for each band, so band 2 pairs records
    // 194 and 203. If the number of bands were to change, this offset would have to change with
    // it, otherwise the second bar of one band would read the first bar of another.
    row.meter = MeterSpec{.source = MeterSource::Block,
                          .colourScheme = 20,
                          .block = MeterBlock::NaturalDynamics,
                          .meter = 0,
                          .secondOffset = 9,
                          .scale = {0, 0, 0, -1, -1},
                          .peakFlag = true};
    return row;
}

// The monitor switch takes its state from a per-band array in the record but is neither saved nor
// loaded, so listening to one band does not end up in a preset. Its default is left empty, because
// the loop takes it from a fresh record.
const BandMember kNdOverview[] = {
    {.row = ndBandMeter()},
    {.row = boolean(2194, "PARAM_NATURALDYNAMICS_monitor_band%d", 1, "NDMon%2d", "Monitor",
                    {"Monitor|%s", "Mon|%s", "M|%s"}, {}, kUnsaved, 35)
                .atLevel(0),
     .family = ND_ARRAY(monitor)},
};

// The ids of each family start ten apart, 2264 and 2274 here, while a family uses nine of them. A
// tenth band would therefore run up to the very edge of the next family, and an eleventh would
// collide with it.
const BandMember kNdStrengthBands[] = {
    {.row = number(2264, "PARAM_Expander_Multiplier_band%d", "NDMul%2d", "Multiplier - band %d",
                   {"Effect strength|x%.2f", "Strength|x%.2f"}, {2, 0.25, 4, 100, 2, 1}, {})
                .atLevel(0),
     .family = ND_BAND(directGainDepth)},
    {.row = number(2274, "PARAM_Expander_DynamicsDetection_band%d", "NDDet%2d",
                   "Dynamics Detection - band %d", {"Dynamics Detection|%.2f"},
                   {2, -0.25, 0.25, 2, 1, 1}, {})
                .atLevel(2),
     .family = ND_BAND(steadinessOffset)},
};

// The follow speed is a very small number, from 0.000001 to 0.0001, which is why its text prints
// six decimals; with fewer, much of the range would read as zero. The maximum boost is stored as a
// factor from 0 to 4 and printed as 0 to 400 percent.
const BandMember kNdInitialBoost[] = {
    {.row = number(2434, "PARAM_Expander_FollowSpeed_band%d", "NDFol%2d", "Follow speed - band %d",
                   {"Follow speed|%.6f"}, {6, 0.000001, 0.0001, 1, 3, 1}, {})
                .atLevel(0),
     .family = ND_BAND(trackRate)},
    {.row = number(2404, "PARAM_Expander_NewMul_band%d", "NDNM%2d", "New method Multiply - band %d",
                   {"Multiply|x%.2f"}, {2, 0.25, 4, 10, 1.25, 1}, {})
                .atLevel(0),
     .family = ND_BAND(peakWeight)},
    {.row = number(2414, "PARAM_Expander_NewSub_band%d", "NDNS%2d", "New method Subtract - band %d",
                   {"Subtract|-%.2f"}, {2, 0, 4, 10, 2, 1}, {})
                .atLevel(0),
     .family = ND_BAND(baseReduction)},
    {.row = number(2424, "PARAM_Expander_NewMax_band%d", "NSNX%2d", "New method Max - band %d",
                   {"Maximum boost|%.0f%%"}, {0, 0, 4, 10, 1, 100}, {})
                .atLevel(0),
     .family = ND_BAND(maxBoost)},
};

// The other rows are shown whenever their band is in use, whatever the state of the punch switch
// 2314, so turning the switch off does not hide its settings. Each row is bound to a field of the
// same compressor record, chosen by the band index.
const BandMember kNdPunch[] = {
    {.row = boolean(2314, "PARAM_Expander_PunchOn_band%d", 0, "NDDif%2d",
                    "Use Punch detection - band %d", {"Filter Punch|%s", "Punch|%s"}, {})
                .atLevel(0),
     .family = ND_BAND(useRiseLevel)},
    {.row = number(2324, "PARAM_Expander_PunchMultiply_band%d", "NDPM%2d",
                   "Punch Multiplier - band %d", {"Multiply|x%.2f"}, {2, 0.5, 2, 10, 1, 1}, {})
                .atLevel(0),
     .family = ND_BAND(riseScale)},
    {.row = number(2334, "PARAM_Expander_PunchSubtract_band%d", "NDPS%2d",
                   "Punch Subtract - band %d", {"Subtract|-%.2f"}, {2, 0, 2, 10, 2, 1}, {})
                .atLevel(0),
     .family = ND_BAND(riseOffset)},
    {.row =
         [] {
             // Built in a lambda because the finished row needs another kind and type code than
             // number gives it. The text has room for two figures, the time in seconds and a
             // frequency in hertz.
             DefinitionRow row = number(2344, "PARAM_Expander_PunchRiseTime_band%d", "NDPR%2d",
                                        "Punch rise time - band %d", {"Rise Time|%.4f s (%.0fHz)"},
                                        {4, 0.0001, 0.03, 1, 1, 1}, {})
                                     .atLevel(0);
             // The kind and the type code replace the Float and 3 set by number, and they belong
             // together: the two-figure text of this row depends on this kind of element and not
             // on an ordinary float.
             row.kind = ElementKind::FloatInvDisp;
             row.typeCode = 5;
             return row;
         }(),
     .family = ND_BAND(windowSeconds)},
    {.row = number(2354, "PARAM_Expander_PunchSpreadTime_band%d", "NDPST%2d",
                   "Punch spread time multiplier - band %d", {"Spread Time|x%.1f s"},
                   {1, 1, 5, 10, 1, 1}, {})
                .atLevel(0),
     .family = ND_BAND(spreadFactor)},
    {.row = decibels(2444, "PARAM_Expander_BigSpikeRemoval_band%d", "NDBSR%2d",
                     "Punch big spike removal - band %d",
                     {"Reduce for jump above|%.1f dB (x%.1f)", "Reduce above|%.1f dB (x%.1f)"},
                     {1, 0.4, 10, 100, 1, 1}, 1, {})
                .atLevel(0),
     .family = ND_BAND(riseLimit)},
};

// The two directions map to different fields: the rise on the left is the backward slope and the
// fade-out on the right the forward slope. Their ranges differ too, 0.05 to 4 against 0.01 to 1 dB
// per millisecond, so the rows cannot simply be exchanged.
const BandMember kNdSmoothing[] = {
    {.row = number(2364, "PARAM_Expander_SmoothLeft_band%d", "NDSmL%2d",
                   "Smooth time Left (dB/ms) - band %d", {"Rise speed|x%.2f dB/ms"},
                   {2, 0.05, 4, 10, 1.25, 1}, {})
                .atLevel(0),
     .family = ND_BAND(backwardSlopeDb)},
    {.row = number(2374, "PARAM_Expander_SmoothRight_band%d", "NDSmR%2d",
                   "Smooth time Right (dB/ms) - band %d", {"Fadeout speed|x%.2f dB/ms"},
                   {2, 0.01, 1, 10, 1.5, 1}, {})
                .atLevel(0),
     .family = ND_BAND(forwardSlopeDb)},
};

// The frequency row has to come first, because the text display after it prints the frequency the
// band's element already holds. The slope rows name the neighbouring band: with i = 3, the fourth
// band, the left slope reads "from 3" and the right slope "to 5". In both texts the doubled
// percent sign becomes a single one in that step, ready for the value.
const BandMember kNdBandLayout[] = {
    {.row =
         number(2204, "PARAM_NATURALDYNAMICS_Freq_band%d", "NDFrq%02d", "Center frequency band %d",
                {"Frequency|%.0f Hz", "Freq|%.0f Hz"}, {-1, 0, 24000, 44100, -3, 1}, {}, 0, 120)
             .atLevel(2),
     .family = ND_ARRAY(crossoverFrequencies)},
    // The text display starts with the band's frequency (filled in when built).
    {.row = {.id = 13530,
             .identifier = "PARAM_NATURALDYNAMICS_Label_band%d",
             .kind = ElementKind::DisplayText,
             .names = {"%s|"},
             .maxLength = 31}},
    {.row = withWidth(number(2214, "PARAM_NATURALDYNAMICS_steepness_left_band%d", "NDSteL%2d",
                             "Steepness left band %d",
                             {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"},
                             {0, 3, 32, 256, 1, 1}, {})
                          .atLevel(2),
                      90),
     .first = 1,
     .namesFrom = 0,
     .family = ND_ARRAY(steepnessLeft)},
    {.row = withWidth(number(2224, "PARAM_NATURALDYNAMICS_steepness_right_band%d", "NDSteR%2d",
                             "Steepness right band %d",
                             {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"},
                             {0, 3, 32, 256, 1, 1}, {})
                          .atLevel(2),
                      90),
     .last = kNdBands - 2,
     .visible = BandMember::Visible::NotLast,
     .namesFrom = 2,
     .family = ND_ARRAY(steepnessRight)},
    {.row = number(2759, "PARAM_NATURALDYNAMICS_wavessquaredvalue_band%d", "NDFltV%2d",
                   "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0, 0.5, 1, 1, 1, 100}, {})
                .atLevel(2),
     .visible = BandMember::Visible::FlatTop,
     .family = ND_ARRAY(flatSlopeFactor)},
};

// The first two rows are bound to the common compressor record and the look-ahead to the
// first-generation one, so one band's detection settings are spread over two records. Copying a
// band means copying both.
const BandMember kNdDetection[] = {
    {.row = number(2234, "PARAM_NATURALDYNAMICS_channel_separation_band%d", "NDChSe%2d",
                   "Channel separation band %d",
                   {"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"},
                   {0, 0, 1, 1, 1, 100}, {})
                .atLevel(3),
     .highEndMax = true,
     .family = ND_COMMON(channelLink)},
    {.row = choice(2244, "PARAM_NATURALDYNAMICS_DetectionType_band%d", "NDDete%2d",
                   "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"},
                   kDetectionTypeAnalogOptions, 20, {})
                .atLevel(3),
     .family = ND_COMMON(mode)},
    {.row = number(2254, "PARAM_NATURALDYNAMICS_lookahead_band%d", "NDLook%2d",
                   "Look-ahead time band %d",
                   {"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"},
                   {1, 0, 4, 100, 1, 1}, {})
                .atLevel(3),
     .family = ND_BAND(lookaheadMs)},
};

// The RMS block size names no level, unlike the three peak rows, which appear at level 4. It is
// still built, bound and given its visible flag by the loop like any other row, so it keeps its
// place in the tree and in the record.
const BandMember kNdTweaks[] = {
    {.row =
         number(2621, "PARAM_NATURALDYNAMICS_RMS_block_size_band%d", "NDRmBS%2d",
                "RMS block size band %d", {"RMS block size|%.1f ms"}, {1, 0.1, 40, 1000, 1, 1}, {}),
     .family = ND_BAND(rmsBlockSizeMs)},
    {.row = number(2631, "PARAM_NATURALDYNAMICS_PEAK_base_value_band%d", "NDPkBV%2d",
                   "Peak smoothing ms band %d", {"Base smoothing|%.2f ms"}, {2, 0.1, 10, 100, 1, 1},
                   {})
                .atLevel(4),
     .family = ND_BAND(peakSmoothingMs)},
    {.row = number(2641, "PARAM_NATURALDYNAMICS_PEAK_bass_sensitivity_band%d", "NDPkBS%2d",
                   "Peak bass detection band %d", {"Base detection|%.0f Hz", "Base|%.0f Hz"},
                   {0, 40, 400, 1, 1, 1}, {})
                .atLevel(4),
     .family = ND_BAND(peakBassHz)},
    {.row = integer(2651, "PARAM_NATURALDYNAMICS_PEAK_bass_pow_band%d", "NDPkBP%2d",
                    "Smoothing bass power band %d",
                    {"Smooth Base power|%d", "Base pow|%d", "Pow|%d"}, 0, 5, 10, {})
                .atLevel(4),
     .family = ND_BAND(peakBassPow)},
};

// ---- Builders ---------------------------------------------------------------------------

bool on(DefinitionTarget& t, std::int32_t id) {
    // Any value other than zero counts as on. The fallback of 0.0 makes an element that yields no
    // value count as off, so a caller that wants the opposite has to read the number itself.
    return t.number(id, 0.0) != 0.0;
}

// Sets two separate flags of an element to the same state, so that they cannot disagree. The
// element has to be defined first, and the builders therefore call this after context.define.
void setShownAndVisible(DefinitionTarget& t, std::int32_t id, bool shown) {
    t.setShownFlag(id, shown);
    t.setVisibleFlag(id, shown);
}

// Selects its section before defining anything, as the other section builders do, since the rows
// themselves do not say which section they belong to.
void defineRepairTop(DefinitionContext& context) {
    context.selectSection(kSectionGlobalProcessing);
    context.defineAll(kRepairTop);
}

// Defines the table row by row instead of all at once, because some elements need a text or a
// visible flag as soon as they exist. The ids in the switch are those of the table; a row that is
// renumbered there has to be renumbered here too, or its case silently stops applying.
void defineDehummer(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionPnr);
    const PnrSharedState& pnr = context.processing().pnr;
    // Taken once before the loop, so all rows are judged by the same state. Training may be
    // switched while the tree is being built, and a fresh look per row could show both training
    // buttons or neither.
    const DehummerState state = dehummerStateOf(pnr);
    for (const DefinitionRow& row : kDehummer) {
        context.define(row);
        switch (row.id) {
        case 13390:
            t.setText(13390, dehummerStatus(on(t, 2868), state, on(t, 4579)));
            break;
        case 10702:
            // The plain training button appears while there is no usable filter, which includes
            // the time while training runs. The button that adds to existing data appears in the
            // opposite case, so exactly one of the two is shown.
            setShownAndVisible(t, 10702, !state.filterUsable);
            break;
        case 13408:
            // The pair presents one setting; a fresh tree has no pending change.
            setShownAndVisible(t, 13408, state.filterUsable);
            break;
        case 14446:
        case 14447:
            // Both headers carry the same title, and the location choice 2879 decides which is
            // visible: 14446 for the value 0 and 14447 for 1. The choice stands earlier in the
            // table, so its value is already there to be read.
            t.setVisibleFlag(row.id, dehummerSpectraHeaderVisible(row.id, t.number(2879, 0.0)));
            break;
        default:
            break;
        }
    }
}

// The declipper's three tables form one continuous stretch under one section, split by topic for
// reading. Their order is the page order: general, input and restoration first, then detection,
// then the veil and the wave displays.
void defineDeclipperAndDequantizer(DefinitionContext& context) {
    context.selectSection(kSectionDeclipper);
    context.defineAll(kDeclipper);
    context.defineAll(kDeclipperDetection);
    context.defineAll(kDeclipperVeil);
    context.selectSection(kSectionGlobalProcessing);
    context.selectSection(kSectionDequantizer);
    context.defineAll(kDequantizer);
}

// Goes row by row, since two groups need attention after they are defined: the test controls are
// hidden at once, and the top-end options follow the style chosen in 8286.
void defineDelossifier(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionDelossifier);
    for (const DefinitionRow& row : kDelossifier) {
        context.define(row);
        // The flags in the table keep these three out of files, but they do not hide them, so both
        // display flags are cleared here. The test by id has to follow the definition of the row,
        // as there is nothing to hide before that.
        if (row.id == 2783 || row.id == 4046 || row.id == 2785)
            setShownAndVisible(t, row.id, false); // developer test controls
        // The inner loop does nothing for most rows. When it meets one of the three options, it
        // sets the visible flag from 8286, which was defined a few rows earlier in the same table.
        for (std::int32_t id : kTopEndOptions)
            if (row.id == id)
                t.setVisibleFlag(id, topEndOptionsVisible(t.number(8286, 0.0)));
    }
}

// Builds three sections in a row. The noise gate needs a loop of its own, because each of its
// bands mixes a level, a label and a meter, and the tree expects the three of band 1 before those
// of band 2.
void defineDeReverbAndNoiseGate(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionDeReverb);
    context.defineAll(kDeReverb);
    context.selectSection(kSectionNoiseGate);
    context.defineAll(kNoiseGateHead);
    // Read for the captions alone: the band frequencies belong to the gate's settings and are not
    // elements of this page.
    const EightBandMultiband2Settings& gate = context.processing().noiseGate;
    for (int k = 0; k < kNoiseGateBands; ++k) {
        // A copy, because the row in the table is constant and shared by all bands.
        DefinitionRow level = kNoiseGateBandLevel;
        // The band control stores a level relative to the total but shows the product of the two.
        // With a total of 2 and a relative level of 1.5 the shown figure stands for 3. The factor
        // is taken as the row is built, so a later change of the total needs the factor to be set
        // again.
        level.displayFactor = noiseGateDisplayFactor(t.number(13, 1.0));
        // Two numbers are passed: k + 1 goes into the texts as the band number, and k is the
        // distance from the ids of band 0.
        context.define(level, k + 1, k);
        context.define(kNoiseGateBandLabel, k + 1, k);
        // The meter pair of band k reads the gate's meters 2k and 2k + 1.
        DefinitionRow bar = kNoiseGateBandMeter;
        // Here the id is moved on the copy itself, so the call to define below passes the band
        // number and no separate offset.
        bar.id += k;
        // Each band has two neighbouring meters, so band 0 reads 0 and 1, band 1 reads 2 and 3,
        // and band 6 reads 12 and 13.
        bar.meter.meter = 2 * k;
        context.define(bar, k + 1);
        // Has to follow the definition of the meter, whose id is the same 10333 + k. The caption
        // shows where the band lies, so the meter can be told apart without its own label.
        t.setFrequencyCaption(10333 + k, gate.bandFrequency[k]);
    }
    context.selectSection(kSectionFmHiss);
    context.defineAll(kFmHiss);
}

// Declared here because defineProcessingStart calls this function and the next one, and both are
// defined below it.
void defineLoudnessAndSpeechDetection(DefinitionContext& context);
void defineNaturalDynamics(DefinitionContext& context);

// Opens the processing part of the tree and then hands over to the two builders below, so that
// loudness, speech detection and Natural Dynamics follow Quick Adjust directly.
void defineProcessingStart(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.defineAll(kProcessingStartHead);
    context.selectSection(kSectionGlobalProcessing);
    context.defineAll(kLevels);
    // Needs both rows of kLevels to exist, since it reads the amplifier and the limit switch back
    // from the target. The fallback of 1.0 is the neutral gain, which leaves the limit as it is.
    const PostAmpState post = postAmpRule(t.number(7, 1.0), on(t, 540));
    // Written back because the rule may have cleared the switch: a stored gain of 2.0 together
    // with an active limit comes back with the limit off.
    t.setNumber(540, post.limit ? 1.0 : 0.0);
    // Lowers the maximum to 1.0 while the limit is on, or puts it at 10.0 otherwise. The maximum
    // is set after the gain was judged, so a gain above 1.0 keeps its value and loses the limit,
    // instead of being cut off.
    t.setMaximum(7, post.maximum);
    context.selectSection(kSectionQuickAdjust);
    context.defineAll(kQuickAdjust);
    defineLoudnessAndSpeechDetection(context);
    defineNaturalDynamics(context);
}

// The loudness rows belong to the global section and speech detection to its own, so the section
// changes between the two tables.
void defineLoudnessAndSpeechDetection(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionGlobalProcessing);
    context.defineAll(kLoudness);
    context.selectSection(kSectionSpeechDetection);
    for (const DefinitionRow& row : kSpeechDetection) {
        context.define(row);
        // This header is shown while speech detection is on. Switch 8056 is the third row of the
        // table and the header comes after it, so the switch already holds its value here.
        if (row.id == 13266)
            t.setVisibleFlag(13266, on(t, 8056));
    }
}

/// Builds bands 0 .. 8 of a band loop: all members of band 0, then band 1's.
/// `n` is the band count the visibility follows.
void defineBandLoop(DefinitionContext& context, std::span<const BandMember> members, int n) {
    // The same target serves both directions in this loop: it gives back the values of rows
    // already built, such as frequency and flat tops, and takes the visible flag of the row just
    // defined.
    DefinitionTarget& t = context.target();
    // Bands are the outer loop, so all elements of a band stand next to each other in the tree.
    // Swapping the loops would give the same elements in another order and move every position
    // after them. All nine bands are built whatever the band count is; those not in use are just
    // hidden.
    for (int i = 0; i < kNdBands; ++i) {
        for (const BandMember& m : members) {
            // Skips bands outside the member's span, such as band 0 for the left slope. The ids
            // are not closed up for this: the left slopes use 2215 to 2222 and leave 2214 out, so
            // an id still tells the band.
            if (i < m.first || i > m.last)
                continue;
            // Works on a copy, so the pattern in the table is still that of band 0 when the next
            // band comes.
            DefinitionRow row = m.row;
            row.id += i;
            // One buffer serves the identifier, the names and the label, so each result is copied
            // into a string before the next use. A text longer than 159 characters would be cut
            // short and not overrun the buffer.
            char text[160];
            std::snprintf(text, sizeof text, m.row.identifier, i);
            // The row holds plain pointers, so this string has to live until the row has been
            // defined. It ends with the loop pass, and the copied row with it.
            const std::string identifier = text;
            row.identifier = identifier.c_str();
            // Keeps the formatted names alive for the same reason. The array stands outside the if
            // block, because the row still points into it when it is defined further down.
            std::array<std::string, 4> names;
            if (m.namesFrom >= 0) {
                for (int k = 0; k < nameCount(m.row); ++k) {
                    // With namesFrom 2 and band index 0, "To {%d}|%%.0f dB/oct" becomes "To
                    // {2}|%.0f dB/oct". Just as many names as the pattern has are formatted, and
                    // the remaining places stay empty.
                    std::snprintf(text, sizeof text, m.row.names[k], i + m.namesFrom);
                    names[k] = text;
                    row.names[k] = names[k].c_str();
                }
            }
            if (m.highEndMax)
                row.highEnd = {"max", 1.0};
            // Starts with the literal of the pattern, which remains the default for members
            // without a family, such as the meter and the text display. Other kinds of default
            // reference are not looked at here, so a band row that used PROCESSING would not get
            // its value.
            double d = m.row.defaultRef.literal;
            if (m.family) {
                // Ties the copy to element i of the family, so band i reads and writes its own
                // record entry.
                row.binding = m.family.at(i);
                // The default comes from the record, and the literal is used if the binding yields
                // no value. This is why the band rows can leave their default empty.
                d = row.binding.initial(context.processing()).value_or(d);
            }
            std::string label;
            if (row.kind == ElementKind::DisplayText) {
                // The frequency row of the same band was defined just before, so its value can be
                // read here. It is rounded to whole hertz: a value of 1234.6 gives "1235".
                std::snprintf(text, sizeof text, "%.0f", t.number(2204 + i, 0.0));
                label = text;
            }
            // The number i + 1 completes the key and the short code, which count bands from 1,
            // while the identifier was already completed with the index i. For the first band
            // "NDFrq%02d" gives "NDFrq01", but the identifier ends in "band0".
            context.defineWithDefault(row, d, label, i + 1);
            // With a count of 5, bands 0 to 4 are visible. The right slope asks about the next
            // band instead, so it stops at band 3, since band 4 has no used neighbour above it.
            bool visible = ndBandVisible(i, n);
            if (m.visible == BandMember::Visible::NotLast)
                visible = ndBandVisible(i + 1, n);
            else if (m.visible == BandMember::Visible::FlatTop)
                visible = visible && on(t, 2758);
            // Set for every member and after the definition, so a band outside the count exists in
            // the tree with its value and can appear later without being built again.
            t.setVisibleFlag(row.id, visible);
        }
    }
}

// Defines the head table first and then alternates page, headers and band loop for each topic. The
// order of the calls is the order in the tree, so a loop moved away from its header would put its
// bands under another title.
void defineNaturalDynamics(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionNaturalDynamics2);
    // Starts with all bands, so the loops would show everything if the table had no band count
    // row.
    int n = kNdBands;
    for (const DefinitionRow& row : kNdMainHead) {
        context.define(row);
        switch (row.id) {
        case 2178:
            // Keeps the choice as it is stored. The visibility rules pass it through ndBandCount
            // later, so it need not be a plain number of bands at this point.
            n = static_cast<int>(t.number(2178, kNdBands));
            break;
        case 2180:
        case 2181:
            // The freedom of the lowest and the highest band loosens the coupling, so both rows
            // are hidden while coupling is 0, the value shown as "off". Row 2179 is already
            // defined at this point.
            t.setVisibleFlag(row.id, t.number(2179, 0.0) > 0.0);
            break;
        case 2182:
            // The opposite of the flat top rows in the band loop: with switch 2758 on, this single
            // amount is hidden and each band shows its own flat top value.
            t.setVisibleFlag(2182, !on(t, 2758));
            break;
        case 7240:
            t.setStoredCopy(7240, 1.0);
            break;
        default:
            break;
        }
    }
    defineBandLoop(context, kNdOverview, n);
    context.define(page(10570, "ID_SUBLEVEL_NATURALYDYNAMICS_FIRST", 2, "Strength").atLevel(1));
    context.define(
        header(10573, "ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST", "Strength", 2).atLevel(0));
    defineBandLoop(context, kNdStrengthBands, n);
    context.define(
        page(10598, "ID_SUBLEVEL_NATURALDYNAMICS_FIRST_DETECTION", 2, "Initial boost").atLevel(2));
    context.define(header(10599, "ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION",
                          "Initial detection - Boosts sounds above average level", 5)
                       .atLevel(2));
    context.define(
        header(12272, "ID_SUBLEVEL_NATURALDYNAMICS_FIRST_DETECTION_MORE", "Initial boost"));
    defineBandLoop(context, kNdInitialBoost, n);
    context.define(
        page(10571, "ID_SUBLEVEL_NATURALYDYNAMICS_FILTER", 2, "Punch filter").atLevel(2));
    context.define(header(12273, "ID_SUBLEVEL_NATURALYDYNAMICS_FILTER_MORE", "Punch filter"));
    context.define(header(10574, "ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER",
                          "Punch filter - Removes non-punch boosts from Initial boost", 7)
                       .atLevel(2));
    defineBandLoop(context, kNdPunch, n);
    context.define(page(10572, "ID_SUBLEVEL_NATURALYDYNAMICS_SMOOTH", 2, "Smoothing").atLevel(2));
    context.define(header(12274, "ID_SUBLEVEL_NATURALYDYNAMICS_SMOOTH_MORE", "Smoothing"));
    context.define(
        header(10575, "ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH", "Filter smoothing", 3).atLevel(2));
    defineBandLoop(context, kNdSmoothing, n);
    context.define(page(10563, "ID_SUBLEVEL_NATURALDYNAMICS_BANDS3", 2, "Bands").atLevel(1));
    context.define(header(10564, "ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS", "Bands", 5).atLevel(2));
    context.define(header(14221, "PARAM_NATURALDYNAMICS_slope_left", "Left slope"));
    context.define(header(14222, "PARAM_NATURALDYNAMICS_slope_right", "Right slope"));
    defineBandLoop(context, kNdBandLayout, n);
    context.define(header(10565, "ID_NATURALDYNAMICS_MAIN_BANDS_GRAPH", "Graph", 4).atLevel(1));
    context.define(DefinitionRow{.id = 10566,
                                 .identifier = "ID_NATURALDYNAMICS_GRAPH",
                                 .kind = ElementKind::MbBands,
                                 .names = {"|"},
                                 .flags = kBypassDisplay,
                                 .width = 400,
                                 .height = 450}
                       .atLevel(1));
    // Follows the definition of the graph, which is hidden if just one band is in use, as there
    // are then no band borders to draw.
    t.setVisibleFlag(10566, ndGraphVisible(n));
    context.define(page(10567, "ID_SUBLEVEL_NATURALDYNAMICS_DETECTION", 2, "Detection").atLevel(3));
    context.define(
        header(10568, "ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION", "Level detection", 5).atLevel(3));
    defineBandLoop(context, kNdDetection, n);
    context.define(page(10628, "ID_SUBLEVEL_NATURALDYNAMICS_TRADITIONAL", 2, "Non-standard tweaks")
                       .atLevel(4));
    context.define(
        header(10627, "ID_OPEN_NATURALDYNAMICS_TRADITIONAL", "Non-standard tweaks", 5).atLevel(3));
    // The last loop uses the same n as the first, so all pages show the same bands.
    defineBandLoop(context, kNdTweaks, n);
}

} // namespace

// Turns the shared training state into the two facts the page needs. Any training value other than
// zero counts as collecting. While data is collected the filter is reported as not usable, even if
// an earlier training left one behind, so collecting and filterUsable cannot both be true.
DehummerState dehummerStateOf(const PnrSharedState& pnr) {
    DehummerState s;
    // A relaxed read is enough for a display flag, but it gives no order to the other shared data.
    // The result is a snapshot and may be outdated as soon as it is returned.
    s.collecting = pnr.training.load(std::memory_order_relaxed) != 0;
    s.filterUsable = pnr.filterUsable(0) && !s.collecting;
    return s;
}

// Takes the state as one value and passes its parts on in the order the shared function expects,
// so the wording of the status is decided in one place. The two booleans on either side of the
// state are easy to confuse: the first is the main switch.
const char* dehummerStatus(bool on, DehummerState state, bool continuousLearning) {
    return mic::dehummerStatus(on, state.collecting, state.filterUsable, continuousLearning);
}

// Settles one setting that two buttons present. A change of the second button wins, then a change
// of the first, and with no change the setting stays. If the first changed to off while the
// setting was on, the result is off; if both changed, the first is ignored.
bool trainingSettingOf(bool firstChanged, bool first, bool secondChanged, bool second,
                       bool setting) {
    if (secondChanged)
        return second;
    return firstChanged ? first : setting;
}

// Id 14447 needs the location 1, and every other id needs 0, so the function is meant for the two
// spectra headers alone. The comparison is exact, which works for a choice that holds whole
// numbers; any other location hides both headers.
bool dehummerSpectraHeaderVisible(std::int32_t id, double location) {
    return location == (id == 14447 ? 1.0 : 0.0);
}

// True for one style value alone, so a new style in the option table starts with these three
// options hidden until it is added here.
bool topEndOptionsVisible(double topStyle) {
    return topStyle == 1.0;
}

// Returns the total level unchanged. It stands as a function of its own so that the builder and
// any other caller share one rule for how a band level is shown.
double noiseGateDisplayFactor(double totalLevel) {
    return totalLevel;
}

// Narrows both levels to float before calling the shared formula, so the threshold is computed in
// the precision that function works in and not in that of the controls.
float noiseGateThreshold(double totalLevel, double relativeLevel) {
    return mic::noiseGateThreshold(static_cast<float>(totalLevel),
                                   static_cast<float>(relativeLevel));
}

int ndBandCount(double value) { return mic::bandsInUse(value); }

// Band indexes start at 0, so a count of 1 shows band 0 alone. Asking about band i + 1 is allowed
// even for the last band: the answer is then false as long as the count does not exceed the number
// of bands.
bool ndBandVisible(int band, double count) {
    return band < ndBandCount(count);
}

double ndBandLockValue(double bands) { return mic::bandsLockValue(bands); }

// Compares the converted count and not the stored value, so it agrees with ndBandVisible: the
// graph is shown exactly when band 1 is visible.
bool ndGraphVisible(double count) {
    return ndBandCount(count) > 1;
}

// Gives the reciprocal of a quick control, with its square root on request. A value of 2 gives
// 0.5, or about 0.707 with the root. Values of 0.01 and below, zero and negative ones included,
// are treated as 0.01, which avoids a division by zero and caps the result at 100, or 10 with the
// root.
double quickFactor(double value, bool squareRoot) {
    const double q = 1.0 / (value > 0.01 ? value : 0.01);
    return squareRoot ? std::sqrt(q) : q;
}

// A gain above 1.0 wins over the limit and switches it off, so the two cannot contradict each
// other. At exactly 1.0 the limit is kept. The returned maximum uses the limit after that step:
// 1.0 with the limit on gives a maximum of 1.0, while 2.0 with the limit on gives limit off and a
// maximum of 10.0.
PostAmpState postAmpRule(double postAmp, bool limit) {
    if (postAmp > 1.0)
        limit = false;
    return {limit, limit ? 1.0 : 10.0};
}

// The order of the calls is the order of the pages. The repair top has to come first because it
// opens the repair marker and page, and the processing start comes last because its first rows
// close that marker and open the next page.
void defineRepairAndProcessingStart(DefinitionContext& context) {
    defineRepairTop(context);
    defineDehummer(context);
    defineDeclipperAndDequantizer(context);
    defineDelossifier(context);
    defineDeReverbAndNoiseGate(context);
    defineProcessingStart(context);
}
