/*
 * Builds the settings rows of the FM transmitter, SCA, BS412, RF bandwidth limiting, composite
 * clipping, AM transmitter and FM analyser pages. Small constexpr helpers turn argument lists into
 * DefinitionRow values, and constant tables of those rows are split where the settings section
 * changes. defineFmAndAm walks the tables in page order, selecting sections as it goes, and reads
 * back values of rows it has already defined to pick the RDS lists and the first visibility of
 * notices, so its order matters. Many rows are bound to atomics of the instance or to fields of
 * the staged settings. takeFmAndAmDefaults runs the other way: it copies the instance's atomics
 * into a map keyed by the same element ids.
 */
#include "params/definitions/FmAndAmDefinitions.h"

#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/definitions/RdsDefinitions.h"
#include "params/ParamIds.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <cmath>
#include <cstdio>

namespace {

// Row helpers: one line per element. Levels are the operating levels the
// pages need (100: no level shows it); every element of the group carries the
// FM category bit, which the visibility pass gives.

constexpr int kModeCoarse = 0x12000000; ///< "%.0f Hz"-style frequencies: coarse slider ladder
// Like kModeCoarse, this is passed whole as a row's formatCode, where other rows pass small codes
// such as 0, 1, 2 or -1. In this group the compressor's ratio row 8121 uses it.
constexpr int kModeFine = 0x11000000;

// Fixes a row's default in the table itself. The other ways used here are RECORD, where the
// default comes from the staged record the row is bound to, and PROCESSING, where it is read from
// the processing settings. A row made with lit() gets no home from it, so one that must reach the
// engine also needs boundTo().
constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

// depth ends up in the row's style field: 1 for the top pages such as "FM Transmitter", 2 for
// pages below them such as "BS412", and 3 for "Time intervals". level and depth are neighbouring
// ints, so swapping them compiles and gives a page with the wrong user level and the wrong
// nesting.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth, int level,
                             const char* name, const char* shortName = nullptr, int width = 0) {
    // Designated initialisers have to follow the order in which DefinitionRow declares its
    // members, so a new field must be slotted in at its declared place. Without a shortName the
    // second name slot holds nullptr, as do the unused slots after it.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page,
            .names = {name, shortName}, .level = level, .style = depth, .width = width};
}

// columns says how many columns the header lays out, 1 unless given. The time interval header asks
// for 3, matching the three elements defineIntervals makes for each interval, and the analyser
// headers ask for 8.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, int level,
                               const char* name, int columns = 1) {
    // The style is fixed at 1 for headers, so unlike page() this helper offers no depth. A header
    // that needs a row condition, such as 10074 on the SCA page, is written out as a full
    // initialiser instead.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Header, .names = {name},
            .level = level, .style = 1, .columns = columns};
}

// names holds the same label from longest to shortest, each split by a bar into the label and the
// format of the value, as in "Lowpass|%s". level and style stand side by side as plain ints: "0,
// 1" means level 0 with style 1, so check the order when adding a switch.
constexpr DefinitionRow boolean(std::int32_t id, const char* identifier, int level, int style,
                                const char* code, const char* key,
                                std::array<const char*, 4> names, DefaultRef d,
                                std::uint32_t flags = 0, int width = 0) {
    // No range, step or type code is set for a switch; those keep the defaults of DefinitionRow.
    // There is also no parameter for keyName, which is why the BS412 switch 422 is spelled out in
    // its table rather than made here.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Bool, .shortCode = code,
            .key = key, .names = names, .level = level, .flags = flags, .style = style,
            .defaultRef = d, .width = width};
}

// The numeric part of a float row, filled by position in the tables, as in {1, 0, 20, 100, 1, 1}.
// Reordering the members would still compile and would silently shift the meaning of those brace
// lists.
struct Range {
    // Copied unchanged to the row's formatCode. It is separate from the printf format in the
    // label: the pilot row uses code 2 with a "%.1f%%" label, so changing one does not change the
    // other.
    int format;
    // scale multiplies the value for display only; minimum and maximum are in stored units. The
    // overdrive row {0, 1, 1.2, 10, 1, 100} stores 1 to 1.2 and shows 100% to 120%, while the SCA
    // injection row with scale 1 stores the percentage itself, so its default 10 reads 10.0%.
    double minimum, maximum, step, curve, scale;
};

// Makes a plain float row, and decibels() builds on it, so a change here reaches the decibel rows
// too. A value already held in dB, such as the BS412 dynamics from -5 to 5, uses this helper
// because no conversion against a reference is wanted.
constexpr DefinitionRow number(std::int32_t id, const char* identifier, int level,
                               const char* code, const char* key,
                               std::array<const char*, 4> names, Range r, DefaultRef d,
                               std::uint32_t flags = 0, int width = 0) {
    // typeCode 3 marks a float shown directly; decibels() replaces it with 4 afterwards. The Range
    // members are copied field by field, so a member added to Range has no effect until it is
    // assigned here as well.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Float, .shortCode = code,
            .key = key, .names = names, .level = level, .flags = flags, .typeCode = 3,
            .formatCode = r.format, .minimum = r.minimum, .maximum = r.maximum, .step = r.step,
            .curve = r.curve, .scale = r.scale, .defaultRef = d, .width = width};
}

/// A float shown in decibels against `reference`.
constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, int level,
                                 const char* code, const char* key,
                                 std::array<const char*, 4> names, Range r, double reference,
                                 DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    // Everything but the type code and the reference comes from number(), which keeps flags, width
    // and range handling the same for both kinds of float row.
    DefinitionRow row = number(id, identifier, level, code, key, names, r, d, flags, width);
    // Replaces the 3 that number() set. Without this the raw stored value would go to the "dB"
    // label as an ordinary float.
    row.typeCode = 4;
    // The stored value equal to reference reads 0 dB. On the usual 20 log10 scale, 1.1220185
    // against 1 reads +1.0 dB and 7770.516 against 7770.516 reads +0.0 dB. The limits stay in
    // stored units: the BS412 drive's maximum of 2 against 1 is about +6.0 dB.
    row.reference = reference;
    return row;
}

// The limits are doubles although the element is an integer, since DefinitionRow uses the same
// fields for both kinds. minimum and maximum are values the user can pick, for example 0 to 3 for
// the row labelled "Strictness (CPU)".
constexpr DefinitionRow integer(std::int32_t id, const char* identifier, int level,
                                const char* code, const char* key,
                                std::array<const char*, 4> names, double minimum,
                                double maximum, double fullScale, DefaultRef d,
                                std::uint32_t flags = 0, int width = 0) {
    // fullScale goes into the step field, the same field a float row fills from Range::step. It
    // may lie far above the maximum: the composite strictness row 2161 has maximum 20 and 50 here.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Int, .shortCode = code,
            .key = key, .names = names, .level = level, .flags = flags, .minimum = minimum,
            .maximum = maximum, .step = fullScale, .defaultRef = d, .width = width};
}

// options refers to a table from OptionTables.h that several rows may share:
// kFmAnalyserInputOptions serves the input choice of both analysers. valueStep belongs to the row
// and not to the table, and those two rows differ in it (1 and 256), so it cannot be worked out
// from the options alone.
constexpr DefinitionRow choice(std::int32_t id, const char* identifier, int level,
                               const char* code, const char* key,
                               std::array<const char*, 4> names, OptionRows options,
                               int valueStep, DefaultRef d, std::uint32_t flags = 0,
                               int width = 0) {
    // Neither a range nor a type code is set, so what can be chosen comes from options and
    // valueStep. The default is an option's value and not a label, as with lit(1) for the first
    // analyser's input and lit(2) for the second's.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Enum, .shortCode = code,
            .key = key, .names = names, .level = level, .flags = flags, .options = options,
            .valueStep = valueStep, .defaultRef = d, .width = width};
}

// Makes a row that only shows text: it has no short code, key, default or binding, so it holds no
// setting. notice() reuses it with a flag that hides the row at first.
constexpr DefinitionRow textDisplay(std::int32_t id, const char* identifier, int level,
                                    const char* name, std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::DisplayText,
            .names = {name}, .level = level, .flags = flags};
}

/// A notice, hidden until a page rule shows it.
constexpr DefinitionRow notice(std::int32_t id, const char* identifier, int level,
                               const char* name) {
    // kVisibleOff is the starting state only. defineFmAndAm works out the state of the two notices
    // in kCompositeHead as soon as that table is defined; the two in kDovuveruvoTail are left
    // hidden there.
    return textDisplay(id, identifier, level, name, kVisibleOff);
}

// For graphic elements without a setting. The optional arguments run flags, width, height, style,
// so a call that needs only a height must still pass the width: "0, 200, 2" is the default width,
// height 200 and style 2.
constexpr DefinitionRow display(std::int32_t id, const char* identifier, ElementKind kind,
                                int level, std::uint32_t flags = 0, int width = 0,
                                int height = 0, int style = 0) {
    // The name is a lone bar: an empty label and an empty format, so the element draws without
    // text of its own.
    return {.id = id, .identifier = identifier, .kind = kind, .names = {"|"}, .level = level,
            .flags = flags, .style = style, .width = width, .height = height};
}

/// A level meter in dB of the BS.412 interval measurement, showing meter
/// `history` of the display histories (plus the element's place in a loop).
constexpr DefinitionRow intervalMeter(std::int32_t id, const char* identifier, int level,
                                      const char* name, int history) {
    // Only the fields shared with other elements are set in the initialiser; the meter is filled
    // in below, member by member. The row has no short code or key, as a meter holds no setting.
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::Meter,
                      .names = {name}, .level = level, .flags = kBypassDisplay};
    // With this source, index is read as a number of the display histories. The source and the
    // index have to be changed together.
    row.meter.source = MeterSource::History;
    // For a single meter this is the final number, such as 261 for the total. For the two rows
    // defined in a loop it is the number of interval 0, and the loop index is added: 241 to 248
    // and 251 to 258.
    row.meter.index = history;
    row.meter.colourScheme = 4;
    // Spans 12 dB, from -12 to 0. The compressor's output meter 13285 uses the same form with -24,
    // so equal drops in level look twice as large on the interval meters.
    row.meter.scale = MeterScale{1, -12, 0, 6, 1};
    return row;
}

// Reads the default from the processing settings when the row is defined, so it follows the
// settings in use rather than a number in the table. The lambda captures nothing and expr is
// pasted after "s.", so expr must name a member of ProcessingSettings. Used by the two AM low-pass
// rows, whose binding is a TRANSMITTER_LOWPASS and so cannot supply the default as RECORD does;
// undefined again after the tables.
#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }
/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// A transmitter's low-pass setting: its own place, which the pass back reads,
/// and the chain's band-limit record, which takes a copy (the chain
/// band-limits the transmitter's output by the record).
#define TRANSMITTER_LOWPASS(own, merged)                                                           \
    RecordBinding {                                                                                \
        [](const Common* instance, [[maybe_unused]] const ProcessingSettings& s,                   \
           int) -> std::optional<double> {                                                         \
            if (instance == nullptr)                                                               \
                return std::nullopt;                                                               \
            [[maybe_unused]] const Common& c = *instance;                                          \
            return bindings::load(own);                                                            \
        },                                                                                         \
            []([[maybe_unused]] Common& c, ProcessingSettings& s, int, double v) {                 \
                bindings::store(own, v);                                                           \
                bindings::store(s.merged, v);                                                      \
                return true;                                                                       \
            }                                                                                      \
    }

/// Where each time interval's weight lives.
constexpr auto kIntervalWeights = LUMIVOX_STAGED_ARRAY(8, bs412.intervalWeights);

// ---- FM transmitter page ----------------------------------------------------
constexpr DefinitionRow kMarkerAndPage[] = {
    {.id = ID_BEGIN_AUDIOFM_START, .identifier = "ID_BEGIN_AUDIOFM_START",
     .kind = ElementKind::Marker, .names = {"---AUDIO/FM START---"}},
    page(ID_SUBLEVEL_FM, "ID_SUBLEVEL_FM", 1, 0, "FM Transmitter").passwordLocked(),
};
// Under [Lossy compression output optimization].
constexpr DefinitionRow kSpikeProtection[] = {
    boolean(3941, "PARAM_SpikeProtection_preemphasize_on_FM", 100, 0, "LoEnabFM", "Enabled FM",
            {"Extra FM pre/de-emphasis (bad!)|%s", "Extra FM pre/de-emph|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.spikePreemphasisOn)),
    number(3942, "PARAM_SpikeProtection_preemphasize_emphasis_FM", 100, "LoTimeFM",
           "Spike Protation pre-emphasis time FM",
           {"Pre-emphasis time|%.1f \xB5s", "Pre-emphasis|%.1f \xB5s"}, {1, 0, 40, 100, 1, 1},
           lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.spikePreemphasisTime)),
};
// Has to be defined before the RDS pages and the composite clipping page, because defineFmAndAm
// reads ids 111, 109, 113 and 3821 back from it. The low-pass rows 2860 and 2861 load from the
// instance alone but store twice: setting 15000 Hz writes both fmTransmitter.lowpassFrequency and
// the staged lowpass.cutoffA, so the chain's band limit follows the setting.
constexpr DefinitionRow kFmTransmitter[] = {
    header(12180, "ID_OPEN_FM_MAIN", 100, "Main"),
    header(12184, "ID_OPEN_FM_AUDIO", 100, "Audio settings"),
    header(12187, "ID_OPEN_FM_EXTRA_AUDIO", 100, "More audio settings"),
    header(12185, "ID_OPEN_FM_STEREO", 100, "Encode stereo"),
    header(13341, "ID_OPEN_FM_STEREO_CARRIER", 100, "Stereo carrier settings"),
    header(12188, "ID_OPEN_FM_EXTRA_STEREO", 100, "More stereo coder settings"),
    header(12186, "ID_OPEN_FM_RDS", 100, "RDS carrier settings"),
    header(12189, "ID_OPEN_FM_EXTRA_RDS", 100, "More carrier settings"),
    header(10056, "ID_OPEN_FM", 0, "General"),
    boolean(109, "PARAM_FM_Enabled", 0, 1, "FmEnab", "Enabled", {"Enabled|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmPathActive)),
    boolean(2860, "PARAM_FM_LowpassFilterFrequency_Enabled", 2, 0, "FmLowPEn",
            "FM lowpass enabled", {"Lowpass|%s"}, lit(1), 0, 40)
        .boundTo(TRANSMITTER_LOWPASS(c.fmTransmitter.lowpassOn, lowpass.useA)),
    number(2861, "PARAM_FM_LowpassFilterFrequency", 2, "FmLowP", "FM lowpass frequency",
           {"Remove audio above|%.0f Hz", "Lowpass|%.0f Hz"},
           {kModeCoarse, 0, 16400, 3840000, 1, 1}, lit(15500), 0, 60)
        .boundTo(TRANSMITTER_LOWPASS(c.fmTransmitter.lowpassFrequency, lowpass.cutoffA)),
    header(10070, "ID_OPEN_FMPREEMP", 0, "Pre-emp"),
    boolean(110, "PARAM_FM_PreemphasisEnabled", 0, 0, "FmPreOn", "Pre-emphasize",
            {"Pre-emphasis|%s"}, lit(1))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmPreemphasisOn)),
    choice(111, "PARAM_FM_PreemphasisTime", 0, "FmPreTm", "Pre-emphasis time",
           {"Pre-emphasis|%s"}, kFmPreemphasisTimeOptions, 1, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmPreemphasisTime)),
    boolean(112, "PARAM_FM_PreemphasizeOutput", 0, 0, "FmPreOut", "Output is pre-emphasized",
            {"Pre-emphasize output|%s", "Pre-emph output|%s"}, lit(0),
            kVisibleFollowsAvailability)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.preemphasizedOutput)),
    boolean(3944, "PARAM_FM_NonLinearDeemphasis", 3, 0, "FmDeNPL", "Non-phase linear de-emphasis",
            {"Non-phase linear deemphasis|%s", "Non-phase linear|%s"}, lit(0),
            kVisibleFollowsAvailability)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.nonLinearDeemphasis)),
    header(10522, "ID_OPEN_RF1", 2, "RF spectrum analyzer"),
    {.id = 10521, .identifier = "OUTPUT_FM_RF", .kind = ElementKind::Rf, .names = {"|"},
     .level = 2, .flags = kVisibleFollowsAvailability, .height = 100,
     .display = {DisplaySource::RfAnalyser, 0}},
    header(10071, "ID_OPEN_FMSTEREO", 0, "Stereo"),
    boolean(113, "PARAM_FM_StereoEncoder", 0, 0, "FmEncSte", "Stereo encoder enabled",
            {"Encode Stereo|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(stereoEncoding)),
    number(115, "PARAM_FM_PilotVolume", 0, "FmPilVol", "Pilot signal volume",
           {"Pilot injection level|%.1f%%"}, {2, 0, 18, 100, 1, 1}, lit(9))
        .boundTo(LUMIVOX_INSTANCE_FIELD(pilotLevel)),
    boolean(3955, "PARAM_FM_StereoEncoder_Polar", 0, 0, "FmEncStP", "Polar stereo",
            {"Polar stereo (Eastern Europe OIRT band stations, 64-73 MHz)|%s",
             "Polar stereo (Eastern Europe)|%s", "Polar stereo|%s"},
            lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(polarStereo)),
    header(10073, "ID_OPEN_FMRDS1", 0, "RDS"),
    header(14496, "ID_OPEN_RDS_OVERRIDE_RDS_SETTINGS", 100, "Encode RDS"),
    boolean(114, "PARAM_FM_RdsEncoder", 0, 0, "FmEncRds", "RDS encoder enabled",
            {"Encode RDS|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(rdsEncoding)),
    number(116, "PARAM_FM_RdsVolume", 0, "FmRdsVol", "RDS signal volume",
           {"RDS injection level|%.1f%%"}, {1, 0, 9, 100, 1, 1}, lit(4.5))
        .boundTo(LUMIVOX_INSTANCE_FIELD(rdsLevel)),
    boolean(3912, "PARAM_FM_RdsEncoderQuadrature", 3, 0, "FmEncRQm", "RDS encoder quadrature mode",
            {"Use quadrature mode for slightly more audio loudness|%s", "Quadrature|%s"}, lit(0)),
    header(10075, "ID_OPEN_FMDRIVE", 0, "Drive"),
    number(159, "PARAM_FM_overdrive_volume", 0, "FmOverdr", "FM overdrive volume",
           {"FM composite limiter overdrive|%.0f%%"}, {0, 1, 1.2, 10, 1, 100}, lit(1),
           kDeprecated)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.overdrive)),
    {.id = 10391, .identifier = "ID_OVERDRIVE_bar", .kind = ElementKind::Meter, .names = {"|"},
     .level = 0, .flags = kBypassDisplay,
     .meter = {.source = MeterSource::History,
               .index = DisplayHistories::kOverdrive,
               .colourScheme = 13,
               .scale = {0, 0, 0, -1, -1}}},
    choice(161, "PARAM_FM_MPX_oversampling", 100, "FmMpxOv", "MPX Oversampling mode",
           {"MPX Oversampling mode|%s", "MPX Oversampling|%s"}, kFmMpxOversamplingOptions, 10,
           lit(2), kNotSaved | kNotLoadable),
    header(10264, "ID_OPEN_FMOUTPUT", 0, "Output signal"),
    boolean(3821, "PARAM_always_encode_for_high_sample_rate", 4, 0, "FmAlways",
            "Calculate FM signal even if no FM high samplerate output is generated",
            {"Force generate Composite even if no output|%s", "Force generate Composite|%s",
             "Force Composite|%s"},
            lit(1), kNotLoadable | kNotSaved | kVisibleOff)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.alwaysEncode)),
    {.id = 10251, .identifier = "OUTPUT_FM_MPX", .kind = ElementKind::Mpx, .level = 0,
     .flags = kVisibleFollowsAvailability, .style = 62000, .height = 200,
     .display = {.flag = true}},
    // The texts on air, drawn while the RDS encoder runs.
    {.id = OUTPUT_FM_RDS_BOTH, .identifier = "OUTPUT_FM_RDS_BOTH", .kind = ElementKind::Rds,
     .names = {"|"}, .level = 0, .flags = kVisibleFollowsAvailability, .style = 2, .height = 50},
};

// ---- SCA page (not in HVD mode) -----------------------------------------------
constexpr DefinitionRow kScaPage[] = {
    {.id = ID_SUBLEVEL_FM_SCA, .identifier = "ID_SUBLEVEL_FM_SCA", .kind = ElementKind::Page,
     .names = {"SCA"}, .level = 3, .flags = kPasswordLocked, .condition = RowCondition::NotHvd,
     .style = 2},
    {.id = 10074, .identifier = "ID_OPEN_FMSCA", .kind = ElementKind::Header, .names = {"SCA"},
     .level = 3, .condition = RowCondition::NotHvd, .style = 1, .columns = 2},
};
// Channel 1 is array index 0 and channel 2 is index 1 in scaOn, scaLevel and scaFrequency. These
// rows carry no NotHvd condition of their own, unlike the page and header in kScaPage; the test in
// defineFmAndAm is what keeps them out in HVD mode.
constexpr DefinitionRow kScaSettings[] = {
    boolean(501, "PARAM_FM_Sca1On", 3, 1, "FmSca1En", "Channel 1 Enabled",
            {"SCA Channel 1 Enabled|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaOn[0])),
    boolean(503, "PARAM_FM_Sca2On", 3, 1, "FmSca2En", "Channel 2 Enabled",
            {"SCA Channel 2 Enabled|%s"}, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaOn[1])),
    number(502, "PARAM_FM_Sca1Volume", 3, "FmSca1Vo", "Channel 1 Volume",
           {"SCA 1 injection|%.1f%%"}, {1, 0, 20, 100, 1, 1}, lit(10))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaLevel[0])),
    number(504, "PARAM_FM_Sca2Volume", 3, "FmSca2Vo", "Channel 2 Volume",
           {"SCA 2 injection|%.1f%%"}, {1, 0, 20, 100, 1, 1}, lit(10))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaLevel[1])),
    number(2797, "PARAM_FM_Sca1Frequency", 4, "FmSca1Fr", "Channel 1 Frequency",
           {"SCA 1 frequency|%.0f Hz"}, {0, 0, 96000, 192000, 1, 1}, lit(67000))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaFrequency[0])),
    number(2798, "PARAM_FM_Sca2Frequency", 4, "FmSca2Fr", "Channel 2 Frequency",
           {"SCA 2 frequency|%.0f Hz"}, {0, 0, 96000, 192000, 1, 1}, lit(92000))
        .boundTo(LUMIVOX_INSTANCE_FIELD(scaFrequency[1])),
    number(505, "PARAM_FM_ScaLowpass", 3, "FmScaLow", "Lowpass frequency",
           {"SCA lowpass|%.0f Hz"}, {kModeCoarse, 0, 22050, 22050, 1, 1}, lit(7000), 0, 200)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.scaLowpass)),
};

// ---- BS412 page ---------------------------------------------------------------
constexpr DefinitionRow kBs412Head[] = {
    page(ID_SUBLEVEL_FM_BS412, "ID_SUBLEVEL_FM_BS412", 2, 0, "BS412").passwordLocked(),
    header(13053, "ID_SUBLEVEL_FM_BS412_MORE", 100, "More BS412 settings"),
    header(10115, "ID_OPEN_412_GEN", 0, "BS412"),
    DefinitionRow{.id = 422, .identifier = "PARAM_bs412_on",
     .kind = ElementKind::Bool, .shortCode = "B412On",
     .key = "Enabled", .names = {"BS412|%s"}, .level = 0, .style = 1, .defaultRef = lit(0),
     .keyName = "BS412 Enabled"}
        .boundTo(LUMIVOX_INSTANCE_FIELD(bs412On)),
    header(10116, "ID_OPEN_412_AMP", 0, "Input signal strength"),
};
// The drive is a linear factor shown twice, in dB against 1 and as a percentage through the scale
// of 100: 1 reads 0.0 dB (100%) and 2 reads 6.0 dB (200%). Both rows take their default from a
// fresh staged record, so changing that record's starting values changes the defaults here.
constexpr DefinitionRow kBs412Drive[] = {
    decibels(424, "PARAM_bs412_amplification", 0, "B412Amp", "Input amplification",
             {"Drive|%.1f dB (%.0f%%)"}, {1, 0.125, 2, 10, 1, 100}, 1,
             RECORD(bs412.inputAmplification)),
    boolean(8107, "PARAM_bs412_amplification_autoadjust", 0, 0, "B412AmA",
            "Input amplification auto-adjust for target", {"Auto-adjust for target level|%s"},
            RECORD(bs412.amplificationAutoAdjust), kDeprecated),
};
// The last header, "Safety limiter", has its first setting in kBs412Dynamics, which lies in
// another section and is therefore a table of its own. A row added at the end of this table would
// land between that header and its setting. The deviation row allows 37.5 to 75 kHz, half to full
// of its upper limit.
constexpr DefinitionRow kBs412Targets[] = {
    header(10270, "ID_OPEN_412_OUTPUT1", 0, "MPX output peak levels"),
    display(10255, "OUTPUT_BS412_1", ElementKind::Bs412, 0,
            kVisibleFollowsAvailability | kBypassDisplay, 0, 200, 2),
    header(10117, "ID_OPEN_412_TARGET", 0, "Target level"),
    number(425, "PARAM_bs412_target_level", 0, "B412Tar", "Target maximum level (dB)",
           {"Target maximum level (60 s)|%+.1f dBr"}, {1, -3, 7, 20, 1, 1},
           RECORD(bs412.targetLevel)),
    number(454, "PARAM_bs412_maxdev", 0, "B412Dev", "Max MPX deviation",
           {"Max MPX deviation|%.0f kHz"}, {0, 37.5, 75, 100, 1, 1}, RECORD(bs412.maxDeviation)),
    header(10271, "ID_OPEN_412_OUTPUT2", 0, "MPX output power"),
    display(10256, "OUTPUT_BS412_2", ElementKind::Bs412, 0,
            kVisibleFollowsAvailability | kBypassDisplay, 0, 250, 1),
    header(10118, "ID_OPEN_412_COMPRESS", 0, "Safety limiter"),
};
// One row in a table by itself, because it belongs to the BS412 section while the tables before
// and after it belong to others. The value is stored in dB, so -5 to 5 is both the stored and the
// shown range.
constexpr DefinitionRow kBs412Dynamics[] = {
    number(426, "PARAM_bs412_power_push", 0, "B412Dyn", "Allowed dynamics (dB)",
           {"Dynamics|%+.2f dB"}, {2, -5, 5, 20, 1, 1}, RECORD(bs412.allowedDynamics)),
};
// Under [Singleband Compressor].
constexpr DefinitionRow kBs412Speeds[] = {
    number(450, "PARAM_bs412_compr_upspeed", 0, "412Up", "BS412 Attack speed",
           {"BS412 Compressor upspeed|%7.5f dB/sec/6 dB"}, {-1, 0, 1, 1, 20, 381735},
           RECORD(bs412.upspeed)),
    number(451, "PARAM_bs412_compr_downspeed", 0, "412Down", "BS412 Decay speed",
           {"BS412 Compressor downspeed|%7.5f dB/sec/6 dB"}, {1, 0, 1, 1, 10, 37279.5625},
           RECORD(bs412.downspeed)),
    number(452, "PARAM_bs412_remove_remaining_peaks_above", 0, "412RPA",
           "BS412 Remove remaining peaks above",
           {"BS412 Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"},
           {0, 1, 5, 10, 1, 100}, RECORD(bs412.removePeaksAbove)),
};
// Defined directly before kBs412Slow in the same section, so the two tables read as one run. The
// power display here repeats the kind and style of 10256, but it lacks the flag that ties
// visibility to availability.
constexpr DefinitionRow kBs412SlowHeaders[] = {
    header(10272, "ID_OPEN_412_OUTPUT2A", 0, "MPX output power"),
    display(10257, "OUTPUT_BS412_2B", ElementKind::Bs412, 0, kBypassDisplay, 0, 250, 1),
    header(10119, "ID_OPEN_412_SLOW", 0, "Slow response limiter"),
    header(14203, "ID_OPEN_412_LIMITERS", 100, "Limiters"),
};
// The units differ from row to row: the thresholds 427 and 428 are stored in dB, the bass coupling
// 429 is a fraction where 0.5 reads 50%, and 430 and 8123 are plain numbers shown as an exponent
// and a multiplier. Row 3951 also gets a stored copy from defineFmAndAm right after this table.
constexpr DefinitionRow kBs412Slow[] = {
    number(430, "PARAM_bs412_drop_power", 0, "B412Dow", "Volume dropping shape (power)",
           {"Attack shape|^%.2f"}, {2, 1, 5, 10, 1, 1}, RECORD(bs412.droppingShape)),
    number(427, "PARAM_bs412_smart_deesser", 0, "B412DeE", "De-esser threshold (dB)",
           {"HF limiter threshold|%+.2f dB"}, {2, -5, 5, 20, 1, 1}, RECORD(bs412.deesserThreshold)),
    number(428, "PARAM_bs412_smart_debasser", 0, "B412DeB", "De-basser threshold (dB)",
           {"LF limiter threshold|%+.2f dB"}, {2, -5, 5, 20, 1, 1},
           RECORD(bs412.debasserThreshold)),
    number(429, "PARAM_bs412_smart_debasser_pump", 0, "B412DeBP",
           "De-basser pumping vs. bass reduction", {"Bass coupling|%.0f%%"}, {0, 0, 1, 1, 1, 100},
           RECORD(bs412.debasserPumping)),
    boolean(3951, "PARAM_bs412_compatibility_no_itu1770_for_bass", 3, 0, "B412CoBs",
            "De-basser compatibility mode (no ITU.1770)",
            {"De-basser non-ITU.1770 compatibility mode (bad)|%s",
             "De-basser compatibility mode (bad)|%s", "De-basser comp.|%s"},
            RECORD(bs412.noItu1770ForBass), kDeprecated),
    boolean(8109, "PARAM_bs412_legacy_mode", 4, 0, "B412Lega", "BS412 legacy mode",
            {"Legacy compatibility mode (bad)|%s", "Legacy mode (bad)|%s"},
            RECORD(bs412.legacyMode)),
    number(8123, "PARAM_bs412_extra_pw_multiplier", 3, "B412PwMu", "Rise speed multiplier",
           {"Rise faster|%.2f x"}, {2, 1, 10, 32, 1, 1}, RECORD(bs412.riseMultiplier)),
};
constexpr DefinitionRow kBs412Headroom[] = {
    header(10120, "ID_OPEN_412_HEADROOM", 0, "Headroom"),
    number(453, "PARAM_bs412_headroom", 0, "B412Head", "Headroom", {"Headroom|-%.2f dB"},
           {2, 0, 0.5, 1, 1, 1}, RECORD(bs412.headroom)),
    header(13316, "ID_OPEN_412_TEST", 0, "Experimental settings"),
    boolean(8135, "PARAM_bs412_TEST_rise_faster_if_deep", 0, 0, "B4T_RiDe", "Rise faster if deep",
            {"Progressive rise on deep levels|%s"}, RECORD(bs412.riseFasterIfDeep)),
    boolean(8136, "PARAM_bs412_TEST_linear_down_speeds", 0, 0, "B4T_LiDr", "Linear drop speeds",
            {"Use more linear level drop behavior|%s"}, RECORD(bs412.linearDropSpeeds)),
    boolean(8137, "PARAM_bs412_TEST_combine_multiplier_methods", 0, 0, "B4T_CoMu",
            "Combine multiplier methods", {"Combine methods to determine rise speed (slower)|%s"},
            RECORD(bs412.combineMultiplierMethods)),
    boolean(8138, "PARAM_bs412_TEST_linear_rise_speed", 0, 0, "B4T_LiRi", "Linear rise speeds",
            {"Linear rise speeds, don't speed up as much if distance from target gets bigger|%s"},
            RECORD(bs412.linearRiseSpeeds)),
    boolean(8139, "PARAM_bs412_TEST_forced_drop_on_high_output_levels", 0, 0, "B4T_FoDr",
            "Lower level more if output exceeds target",
            {"Lower level more if output exceeds target|%s"}, RECORD(bs412.forcedDropOnHighOutput)),
};

// ---- BS412 time intervals -----------------------------------------------------
constexpr DefinitionRow kIntervalHead[] = {
    page(13292, "ID_SUBLEVEL_TIME_LEVELS_412", 3, 2, "Time intervals"),
    header(13293, "ID_OPEN_TIME_LEVELS_412", 2, "Level per time interval", 3),
};
// One interval; the loop fills in the index (ids are base + i).
constexpr DefinitionRow kIntervalLevel =
    intervalMeter(13294, "ID_bs412_interval_level_band%d", 2, "1 sec|", 241);
// The counterpart of kIntervalLevel for the level after weighting. With the loop index added it
// takes ids 13304 to 13311 and histories 251 to 258, clear of the interval levels below and of the
// totals 13314 and 13315 above. A longer loop would soon run into those totals.
constexpr DefinitionRow kIntervalMultiplied =
    intervalMeter(13304, "ID_bs412_interval_level_multiplied_band%d", 2, "1 sec|", 251);
// Defined once after the loop, so its ids and history numbers are used as written, with no index
// added. The three mixing rows store fractions and multipliers shown as percentages: dropDownSpeed
// may go up to 5, which reads 500%.
constexpr DefinitionRow kIntervalTail[] = {
    textDisplay(14204, "ID_BS412_PEAK", 100, "Weighed peak|"),
    textDisplay(14205, "ID_BS412_PREDICTED", 100, "Predicted level|"),
    intervalMeter(13314, "ID_bs412_interval_level_multiplied_total", 2, "Peak|", 261),
    intervalMeter(13315, "ID_bs412_interval_level_multiplied_total_out", 2, "Predicted output|",
                  262),
    header(13317, "ID_OPEN_BS412_DROP", 2, "Time interval measurement effect"),
    number(8141, "PARAM_bs412_drop_mix_strength", 2, "B412DroP", "Mix in Drop result",
           {"Mix in time interval behavior|%.0f%%"}, {0, 0, 1, 1, 1, 100}, RECORD(bs412.dropMix)),
    number(8142, "PARAM_bs412_drop_down_multiplier", 2, "B412DrDM", "Drop down speed",
           {"Drop Down speed|%.0f%%"}, {0, 0, 5, 32, 1, 100}, RECORD(bs412.dropDownSpeed)),
    number(8143, "PARAM_bs412_drop_up_multiplier", 2, "B412DrUM", "Drop up speed",
           {"Drop Up speed|%.0f%%"}, {0, 0, 5, 32, 1, 100}, RECORD(bs412.dropUpSpeed)),
};

// ---- BS412 singleband compressor ----------------------------------------------
constexpr DefinitionRow kSingleband412[] = {
    page(13274, "ID_SUBLEVEL_SINGLEBAND_412", 3, 1, "Riv Idizo"),
    header(13282, "ID_OPEN_SINGLE_GEN2_412", 0, "Riv idizo"),
    boolean(8110, "PARAM_Singleband2_on_412", 0, 1, "Bi2Enab", "Hot Compressor Enabled",
            {"Riv Idizo compressor|%s"}, lit(0))
        .boundTo(LUMIVOX_STAGED_FIELD(bs412.compressorOn)),
    header(13277, "ID_OPEN_SINGLEBAND2_QUICKADJUST_412", 0, "Quick adjust"),
    decibels(8111, "PARAM_Singleband2_DensityDrive_412", 0, "Bi2Dens", "Hot Compressor Density",
             {"Density|%+.1f dB"}, {1, 0.5, 2.0, 1024, 2.5, 1}, 1, lit(1.1885023))
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.levelScale)),
    {.id = 13285,
     .identifier = "ID_Singleband_OutBar3_412",
     .kind = ElementKind::DisplayTwo,
     .names = {"|"},
     .level = 0,
     .flags = kBypassDisplay,
     .meter = {.source = MeterSource::History,
               .index = DisplayHistories::kBs412Compressor,
               .colourScheme = 19,
               .scale = {1, -24, 0, 6, 1}}},
    header(13281, "ID_OPEN_SINGLE_SPEEDS3_412", 0, "Levels"),
    decibels(8112, "PARAM_Singleband2_amplification_412", 2, "Bi2Amp",
             "Hot Compressor Singleband Drive", {"Drive|%+.1f dB"}, {1, 1.0, 2.0, 100, 2.0, 1}, 1,
             lit(1.1220185))
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.controlLevel)),
    decibels(8113, "PARAM_Singleband2_threshold_412", 1, "Bi2Thre",
             "Hot Compressor Threshold level", {"Relative Threshold|%+.1f dB"},
             {1, 4096, 16384, 524288, 5.0, 1}, 7770.516, lit(7770.516))
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.threshold)),
    decibels(8108, "PARAM_Singleband2_412_extra_dynamics", 2, "Bi2XtreD",
             "Hot Compressor extra dynamics", {"Safety compressor extra dynamics|%+.1f dB"},
             {1, 1.0, 2.0, 100, 2.0, 1}, 1, RECORD(bs412.compressorReferenceBoost)),
    number(8114, "PARAM_Singleband2_knee_412", 2, "Bi2Knee", "Hot Compressor Knee",
           {"Knee|%.1f dB"}, {1, 0, 32, 100, 1, 1}, lit(2.0))
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.driveDb)),
    header(13283, "ID_OPEN_SINGLE_LIMIT3_412", 2, "Limit"),
    DefinitionRow{.id = 8115,
                  .identifier = "PARAM_Singleband2_clip_412",
                  .kind = ElementKind::Float,
                  .shortCode = "Bi2Lim",
                  .key = "Hot Compressor Limit level",
                  .names = {"Limiter|%+.1f dB"},
                  .level = 2,
                  .typeCode = 4,
                  .formatCode = 1,
                  .minimum = 4096,
                  .maximum = 262144,
                  .step = 33554432,
                  .curve = 5.0,
                  .defaultRef = lit(13045.164),
                  .reference = 32768,
                  .highEnd = {"off", 2050000}}
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.detectorLimit)),
    number(8116, "PARAM_Singleband3_limit_speed_412", 3, "B3LTIME", "Hot Compressor Limit speed",
           {"Limit speed|%.1f$ ms"}, {1, 0.1, 50, 1000, 2.0, 1},
           RECORD(bs412Compressor2Settings.lookaheadMs), kReversedSlider),
    number(8117, "PARAM_Singleband3_limit_speed_right_412", 3, "B3LIRS",
           "Hot Compressor Limit speed to the future", {"Relative limit time to the right|x %.2f"},
           {2, 1, 50, 1000, 2.0, 1}, RECORD(bs412Compressor2Settings.applyDivisor),
           kReversedSlider),
    header(14202, "ID_OPEN_SINGLE_LEVELS4_412", 100, "Levels"),
    header(14062, "ID_OPEN_SINGLE_SPEEDS4_412", 100, "Speeds"),
    header(13278, "ID_OPEN_SINGLE_ATTACK3_412", 1, "Attack"),
    DefinitionRow{.id = 8118,
                  .identifier = "PARAM_Singleband2_downspeed_412",
                  .kind = ElementKind::Float,
                  .shortCode = "Bi2Dwn",
                  .key = "Hot Compressor Attack Time",
                  .names = {"Attack speed|%.1f$ ms"},
                  .level = 1,
                  .flags = kReversedSlider,
                  .typeCode = 3,
                  .formatCode = kModeCoarse,
                  .minimum = 10,
                  .maximum = 5000,
                  .step = 10000,
                  .curve = 3.0,
                  .defaultRef = lit(700),
                  .displayFactor = 0.25}
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.attackTimeScale)),
    header(13279, "ID_OPEN_SINGLE_RELEASE3_412", 1, "Release"),
    DefinitionRow{.id = 8119,
                  .identifier = "PARAM_Singleband2_upspeed_412",
                  .kind = ElementKind::Float,
                  .shortCode = "Bi2Ups",
                  .key = "Hot Compressor Release Time",
                  .names = {"Release speed|%.1f$ ms"},
                  .level = 1,
                  .flags = kReversedSlider,
                  .typeCode = 3,
                  .formatCode = kModeCoarse - 1,
                  .minimum = 6.25,
                  .maximum = 5000,
                  .step = 1000000,
                  .curve = 8.0,
                  .defaultRef = lit(375),
                  .displayFactor = 0.4}
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.releaseTimeScale)),
    number(8120, "PARAM_Singleband3_nonlinearRelease_412", 2, "B3RNonL",
           "Hot Compressor Exponential Release", {"Exponential Release|%.0f %%"},
           {0, 0, 1, 1, 1, 100}, RECORD(bs412Compressor2Settings.releaseIndexMix)),
    header(13284, "ID_OPEN_SINGLE_RATIO3_412", 1, "Ratio"),
    DefinitionRow{.id = 8121,
                  .identifier = "PARAM_Singleband2_ratio_412",
                  .kind = ElementKind::FloatRev,
                  .shortCode = "Bi2Rat",
                  .key = "Hot Compressor Ratio",
                  .names = {"Ratio|%.1f$ : 1"},
                  .level = 1,
                  .typeCode = 6,
                  .formatCode = kModeFine,
                  .minimum = 1,
                  .maximum = 1000,
                  .step = 10000,
                  .curve = 5.0,
                  .defaultRef = lit(2.4),
                  .highEnd = {"INF", 1000}}
        .boundTo(LUMIVOX_STAGED_FIELD(bs412Compressor2Common.ratio)),
    boolean(8122, "PARAM_Singleband3_ratio_progressive_412", 1, 0, "Bi2RatPr",
            "Hot Compressor Ratio progressive", {"Progressive ratio|%s"}, lit(0)),
};

// ---- Dovuveruvo page ----------------------------------------------------------
constexpr DefinitionRow kDovuveruvoPage[] = {
    page(10425, "ID_SUBLEVEL_LOUDNESS_ZOROZO2", 2, 0, "Dovuveruvo", "Zorozo").passwordLocked(),
};
// Under [Common].
constexpr DefinitionRow kDovuveruvo[] = {
    boolean(434, "PARAM_clipper_dovuveruvo", 100, 1, "LdZorozo",
            "Extra loudness - Dovuveruvo enabled",
            {"RF bandwidth limiter (ITU-R SM.1268, Dovuveruvo)|%s"}, RECORD(clip2Ch.maskLimiterOn)),
    header(13051, "ID_SUBLEVEL_LOUDNESS_ZOROZO2_MORE", 100, "Dovuveruvo settings"),
    header(14140, "ID_SUBLEVEL_LOUDNESS_ZOROZO2_MORE_CPU", 100, "Dovuveruvo CPU usage settings"),
    boolean(3847, "PARAM_force_dovuveruvo_even_if_no_composite_bad", 100, 0, "LdStokFo",
            "Extra loudness - Dovuveruvo enabled even if not using composite clipping",
            {"Force Dovuveruvo even if not using Composite Clipping (bad for audio)|%s",
             "Force Dovuveruvo even if not using Composite Clipping|%s",
             "Force Dovuveruvo non-Composite Clipping|%s"},
            RECORD(clip2Ch.maskWithoutComposite), kDeprecated),
    decibels(2164, "PARAM_clipper_dovuveruvo_loosen", 100, "StokLoos",
             "Extra loudness - Dovuveruvo - Allow some overshoots", {"Allow overshoots|%.1f dB"},
             {1, 1.0, 2.0, 10, 1.0, 1}, 1, lit(1.0), kNotSaved),
    number(5357, "PARAM_zorozo_move_mask_up", 100, "StokMUp",
           "Extra loudness - Dovuveruvo - Move mask",
           {"Maximum RF bandwidth (< 0 reduces stereo, > 0 breaks compliance)|%.1f dB",
            "Move mask|%+.1f dB"},
           {1, -6, 6, 32, 1, 1}, RECORD(clip2Ch.maskLevel)),
    integer(2590, "PARAM_zorozo_audioquality", 100, "LdStokAQ",
            "Extra loudness - Dovuveruvo - CPU - audio quality", {"Strictness (CPU)|%d"}, 0, 3, 10,
            RECORD(clip2Ch.scheduleMode)),
    number(3813, "PARAM_zorozo_UseArea", 100, "LdStokUA",
           "Extra loudness - Dovuveruvo - CPU - use area", {"Use area (CPU)|%.0f%%"},
           {0, 0.5, 1.0, 10, 1, 100}, lit(0.9f)),
    boolean(5358, "PARAM_dovuveruvo_before902_legacy_mode", 100, 0, "LdStokMn",
            "Extra loudness - Dovuveruvo - Legacy mode (bad)",
            {"Legacy mode (bad, lower CPU)|%s", "Legacy mode (bad)|%s", "Legacy mode|%s"},
            RECORD(clip2Ch.maskLightMode), kDeprecated),
    boolean(5359, "PARAM_dovuveruvo_final_strict_filter", 100, 0, "LdStokSF",
            "Extra loudness - Dovuveruvo - Strict post filter",
            {"Strict post filter (CPU)|%s", "Post filter|%s"}, lit(1)),
    number(5355, "PARAM_zorozo_sides_level", 100, "LdStokSL",
           "Extra loudness - Dovuveruvo - Sides level", {"Sides level|%.1f dB"},
           {1, 36, 40, 50, 1, 1}, RECORD(clip2Ch.maskFarLimit)),
};
// Only headers and notices, no settings, although it is defined under the BS412 section. Both
// notices begin hidden through notice().
constexpr DefinitionRow kDovuveruvoTail[] = {
    header(10426, "ID_OPEN_CLIPZOROZO2", 0, "FM reception optimization: RF bandwidth limiting"),
    header(14194, "ID_OPEN_CLIPZOROZO2_FM", 100,
           "FM reception optimization: RF bandwidth limiting"),
    notice(13336, "ID_NEEDS_COMPOSITE_CLIPPER", 100, "Requires composite clipper|"),
    notice(14201, "ID_NEEDS_COMPOSITE_CLIPPER_FM", 100, "Requires composite clipper|"),
    header(10608, "ID_OPEN_ZOROZO_CPU2", 0, "Dovuveruvo CPU usage"),
    header(10523, "ID_OPEN_RF2", 2, "RF spectrum analyzer", 2),
};

// ---- Composite clipping page (under [BS412]) ----------------------------------
/// The composite clipper's switch, and the instance's copy of it that the
/// multiplex set-up reads.
constexpr RecordBinding kCompositeSwitch =
    LUMIVOX_STAGED_FIELD_THEN(clip2Ch.enabled, bindings::store(instance.compositeSwitch, v));
// Holds the switch 2151 and the two notices that depend on it. defineFmAndAm defines this table,
// reads the switch and then sets the notices, all before the rest of the page. The switch uses
// kCompositeSwitch in place of RECORD because storing it must also update
// instance.compositeSwitch; with RECORD the multiplex set-up would keep an old state.
constexpr DefinitionRow kCompositeHead[] = {
    page(10519, "ID_SUBLEVEL_LOUDNESS_COMPOSITE", 2, 0, "Composite Clipping", "Clipping")
        .passwordLocked(),
    header(10517, "ID_OPEN_COMPOSITE", 0, "Composite clipping"),
    header(14193, "ID_OPEN_COMPOSITE_FM", 100, "Composite clipping"),
    boolean(2151, "PARAM_composite_clipper_on", 0, 1, "COMPOS", "Use composite clipping",
            {"Composite clipping|%s"}, DefaultRef{.record = kCompositeSwitch}),
    notice(14197, "ID_NEEDS_STEREO_ENCODING", 100, "Requires stereo encoding|"),
    notice(14200, "ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM", 100, "Requires high sample rate output|"),
};
constexpr DefinitionRow kComposite[] = {
    decibels(2160, "PARAM_Loudness_composite", 2, "LdValCom",
             "Compposite clipping - Extra loudness", {"Extra drive|%+.2f dB (%.2fx)"},
             {2, 1.0, 1.2, 2.0, 1.0, 1}, 1, lit(1.0)),
    boolean(3822, "PARAM_new_clip_method_mirror_brax", 0, 0, "LdMQBrax",
            "Extra loudness - Brax's CPU load trick",
            {"Brax's clipper efficiency modification|%s", "Brax's efficiency mod|%s"},
            lit(1), kDeprecated),
    integer(3823, "PARAM_clipper_quality_composite_brax", 1, "LdQualCL",
            "Composite clipping - Extra loudness - Brax's clipping strictness",
            {"Composite clipping Strictness (Brax) (CPU)|%d", "Composite Strictness (Brax)|%d"}, 0,
            18, 50, lit(8), 0, 50),
    integer(3825, "PARAM_clipper_quality_composite_brax_reps_upsampled", 1, "LdQualUp",
            "Composite clipping - Extra loudness - Brax's clipping Upsample quality",
            {"True Peak precision (Brax) (CPU)|%d", "True Peak (Brax)|%d"}, 1, 12, 50,
            lit(3), 0, 50),
    integer(2161, "PARAM_clipper_quality_composite", 1, "LdQualCo",
            "Composite clipping - Extra loudness - Clipping strictness",
            {"Composite clipping Strictness (CPU)|%d", "Composite Strictness|%d"}, 0, 20, 50,
            lit(15), kDeprecated),
    boolean(2169, "PARAM_composite_clipper_normal_also", 2, 0, "COMPLimP",
            "Composite clipper - Clip demodulated peaks",
            {"Clip demodulated peaks|%s", "Clip demod peaks|%s"}, RECORD(clip2Ch.channelClipOn), 0,
            50),
    decibels(2170, "PARAM_composite_clipper_normal_also_level", 2, "COMPLimV",
             "Compposite clipping - Clip demodulated peaks at",
             {"Maximum audio peak levels after demodulation|%+.1f dB (%.0f%%)",
              "Clip demod at|%+.1f dB (%.0f%%)", "Clip at|%+.1f dB (%.0f%%)"},
             {1, 1.0, 1.5, 2.0, 1.0, 100}, 1, RECORD(clip2Ch.channelClipDrive), 0, 50),
    boolean(2152, "PARAM_composite_low_frequencies_traditional_method", 3, 0, "COMPOST",
            "Composite clipping - Not for low frequencies",
            {"Also composite clip low frequencies (CPU!)|%s", "Also low freqs (CPU!)|%s",
             "Also lows|%s"},
            lit(0), 0, 33),
    boolean(6735, "PARAM_composite_high_frequencies_traditional_method", 3, 0, "COMPOSH",
            "Composite clipping - Also for high frequencies",
            {"Also composite clip high frequencies (CPU!)|%s", "Also high freqs (CPU!)|%s",
             "Also highs|%s"},
            lit(1), 0, 34),
    boolean(2158, "PARAM_preclip_oversample_x16", 3, 0, "COMPMpPO",
            "Composite clipping - Use oversampling during pre-clipping",
            {"Oversampled pre-clipping (CPU!)|%s", "Oversampled pre-clip (CPU!)|%s",
             "HQ Pre-clip (CPU!)|%s"},
            lit(0), 0, 33),
    boolean(2153, "PARAM_composite_ssb_on", 2, 0, "COMPOSSB",
            "Composite clipping - Single Side Band mode", {"Single Side Band (SSB)|%s", "SSB|%s"},
            RECORD(clip2Ch.ssbOn), 0, 50),
    choice(2156, "PARAM_composite_ssb_type", 3, "COMPSSBT",
           "Composite clipper - Single sideband type", {"Single sideband|%s"},
           kCompositeSsbTypeOptions, 16,
           RECORD(clip2Ch.ssbType), 0, 50),
    boolean(2154, "PARAM_multipath_clipper_on", 100, 0, "COMPMpOn",
            "Composite clipping - Multipath clipper", {"Multipath clipper|%s"},
            RECORD(clip2Ch.multipathOn), kNotLoadable | kNotSaved | kVisibleOff, 50),
    number(2155, "PARAM_multipath_clipper", 100, "COMPMp", "Multipath clipper - level",
           {"Multipath clipper level|%.0f%%"}, {0, 1.0, 2.0, 5.0, 1.0, 100},
           lit(1.0), kNotLoadable | kNotSaved | kVisibleOff, 50),
    header(11033, "ID_OPEN_ALLOWQUADRATURE", 2, "\"Rules are made to be broken\" - Louder!"),
    boolean(4014, "PARAM_composite_add_quadrature", 2, 0, "COMPQ",
            "Composite clipping - Allow L-R asymmetry", {"L-R asymmetry|%s"},
            RECORD(clip2Ch.addQuadrature)),
    integer(4015, "PARAM_composite_add_quadrature_steps", 2, "COMPQSt",
            "Composite clipping - Allow L-R asymmetry - Extra steps",
            {"Extra L-R asymmetry steps (more CPU)|%d"}, 0, 6, 50,
            lit(3)),
    number(4017, "PARAM_composite_add_quadrature_cliplevel", 3, "COMPQLvl",
           "Composite clipping - Allow L-R asymmetry - Maximum level",
           {"Allow L-R asymmetry|%.0f%%"}, {0, 0.0, 0.3, 2.0, 1.0, 100},
           RECORD(clip2Ch.quadratureLimit)),
    header(11028, "ID_OPEN_MULTIPATH_STEREO", 1, "Multipath Stereo Phase Difference Remover"),
};

// ---- AM transmitter page (under [AM Transmitter]) -----------------------------
constexpr DefinitionRow kAmTransmitter[] = {
    page(ID_SUBLEVEL_AM, "ID_SUBLEVEL_AM", 1, 0, "AM Transmitter").passwordLocked(),
    header(10524, "ID_OPEN_GENCOM_AM", 1, "Main"),
    boolean(2787, "PARAM_AM_Enabled", 1, 1, "AmOn", "AM Enabled", {"AM Transmitter|%s"},
            RECORD(am.enabled)),
    boolean(2862, "PARAM_AM_LowpassFilterFrequency_Enabled", 1, 0, "AmLowPEn", "AM lowpass enabled",
            {"Lowpass|%s"}, PROCESSING(am.lowpassOn), 0, 40)
        .boundTo(TRANSMITTER_LOWPASS(s.am.lowpassOn, lowpass.useB)),
    number(2863, "PARAM_AM_LowpassFilterFrequency", 1, "AmLowP", "AM lowpass frequency",
           {"Lowpass filter|%.0f Hz", "Lowpass|%.0f Hz"}, {kModeCoarse, 0, 15000, 3840000, 1, 1},
           PROCESSING(am.lowpassFrequency), 0, 60)
        .boundTo(TRANSMITTER_LOWPASS(s.am.lowpassFrequency, lowpass.cutoffB)),
    header(10645, "ID_OPEN_GENCOM_AM3", 1, "AM Pre-emphasis"),
    boolean(2788, "PARAM_AM_Preemphasis", 1, 0, "AmPreemp", "AM modified 75us Pre-emphasis",
            {"NRSC Modified 75 \xB5s AM Standard Preemphasis (US)|%s",
             "NRSC 75 \xB5s AM Standard Preemphasis (US)|%s", "NRSC AM Preemphasis (US)|%s"},
            RECORD(am.preemphasis)),
    boolean(2789, "PARAM_AM_Preemphasize_output", 1, 0, "AmPreOut", "Pre-emphasized AM output",
            {"Pre-emphasize output|%s"}, RECORD(am.preemphasizeOutput)),
    header(10662, "ID_OPEN_GENCOM_AM4", 1, "AM Stereo"),
    boolean(2791, "PARAM_AM_Downmix", 1, 0, "AmMono", "AM mono output",
            {"AM Downmix to mono|%s", "AM Mono|%s"}, RECORD(am.downmix)),
    boolean(2792, "PARAM_AM_Stereo", 1, 0, "AmStQUAM", "AM Stereo C-QUAM",
            {"AM Stereo (C-QUAM) clipping/limiting|%s", "AM Stereo (C-QUAM)|%s", "AM Stereo|%s"},
            RECORD(am.stereo)),
    header(10644, "ID_OPEN_GENCOM_AM2", 1, "AM asymmetry"),
    boolean(
        2171, "PARAM_AM_AsymmetryEnabled", 1, 0, "AmAsymOn", "Asymmetry Enabled",
        {"AM asymmetric limiting and clipping|%s", "AM asymmetric lim/clip|%s", "AM asymmetric|%s"},
        RECORD(am.asymmetryOn)),
    choice(2172, "PARAM_AM_AsymmetryDirection", 1, "AmAsymDr", "Asymmetry Direction",
           {"Allow bigger peaks to|%s", "Bigger peaks to|%s", "To|%s"},
           kAmAsymmetryDirectionOptions, 2,
           RECORD(am.asymmetryDirection)),
    number(2173, "PARAM_AM_AsymmetryStrength", 2, "AmAsymSt", "Asymmetry Strength",
           {"Asymmetry Strength|%.0f %%"}, {0, 1.0, 2.0, 3.0, 1.0, 100},
           RECORD(am.asymmetryStrength)),
    decibels(2786, "PARAM_AM_AsymmetryHeadroom", 2, "AmAsymHd",
             "Volume reduction for asymmetry headroom",
             {"Volume reduction for asymmetry headroom|%+.1f dB (%.0f%%)",
              "Asymmetry headroom|%+.1f dB (%.0f%%)"},
             {1, 0.5, 1.0, 1.0, 1.0, 100}, 1, RECORD(am.asymmetryHeadroom), kDeprecated),
    boolean(2790, "PARAM_AM_Asymmetry_AlsoForFM", 3, 0, "AmAsymFM", "Asymmetry also for FM",
            {"Use asymmetry settings also for FM (Experimental)|%s",
             "Use asymmetry settings for FM (Experimental)|%s", "Also for FM (Experimental)|%s"},
            lit(0), kNotLoadable | kNotSaved | kVisibleOff)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmTransmitter.amAsymmetryForFm)),
};

// ---- FM analysers (under [FM Analyzer]) ----------------------------------------
/// The analysers' waves start at their longest span, 10 s.
constexpr DefaultRef kAnalyserWaveSpan{.literal = 10.0};
// Three groups in one table: the first analyser's page, a second page that repeats its views, and
// the second analyser's rows. Displays 11009 and 11021 therefore both read RF analyser 1, while
// 11025 reads 2; number 0 is the transmitter's own spectrum, row 10521. The second page has no
// switch for the first analyser, so its upper views depend on the settings of the first page.
constexpr DefinitionRow kAnalysers[] = {
    page(11005, "ID_SUBLEVEL_TOP3", 1, 4, "FM Analyzer", nullptr, 300).passwordLocked(),
    header(11010, "ID_OPEN_FmAnalyser", 0, "FM analyzer", 8),
    boolean(3982, "PARAM_FmAnalyser_On", 0, 1, "FmAnalys", "Enable FM Analyser",
            {"Analyze incoming FM signal|%s"}, lit(0), 0, 150)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.on)),
    DefinitionRow{.id = 3986, .identifier = "PARAM_FmAnalyser_SelectInput",
     .kind = ElementKind::Enum,
     .shortCode = "FmAnalIn", .key = "Input", .names = {"Input|%s"}, .level = 0,
     .condition = RowCondition::NotHvd, .options = kFmAnalyserInputOptions, .valueStep = 1,
     .defaultRef = lit(1), .width = 75}
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.selectInput)),
    boolean(3983, "PARAM_FmAnalyser_Demodulate_on", 0, 1, "FmAnalDe", "Demodulate incoming audio",
            {"Demodulate|%s"}, lit(1), 0, 75)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.demodulate)),
    choice(3985, "PARAM_FmAnalyser_DreemphasisTime", 0, "FmAnalDT", "De-emphasis time",
           {"De-emphasis time|%s"}, kFmAnalyserDeemphasisTimeOptions, 1, lit(0), 0, 75)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalysisType)),
    choice(3987, "PARAM_FmAnalyser_Monitor_Quadrature", 0, "FmAnalQU", "Monitor output",
           {"Monitor|%s"}, kFmAnalyserMonitorOptions, 1, lit(0), 0, 75)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.decoderMode)),
    number(3988, "PARAM_FmAnalyser_Pilot_offset", 0, "FmAnalOf", "Pilot offset",
           {"Pilot offset correction|%+.3f", "Pilot correction|%+.3f"}, {3, -1, 1, 1, 1, 1},
           lit(0), 0, 75)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.pilotOffset)),
    {.id = 11008, .identifier = "OUTPUT_RF_IN_FM_MPX", .kind = ElementKind::Mpx, .level = 0,
     .style = 62000, .width = 200, .height = 400, .display = {.flag = true}},
    {.id = 11006, .identifier = "OUTPUT_RF_IN_WAVE_RF", .kind = ElementKind::Wave, .shortCode = "",
     .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400, .display = {}},
    {.id = 11007, .identifier = "OUTPUT_RF_IN_WAVE_DEMOD", .kind = ElementKind::Wave,
     .shortCode = "", .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400,
     .display = {}},
    {.id = 11009, .identifier = "OUTPUT_FM_RF_IN", .kind = ElementKind::Rf, .names = {"|"},
     .level = 0, .width = 200, .height = 400, .display = {DisplaySource::RfAnalyser, 1}},
    page(11016, "ID_SUBLEVEL_TOP3A", 1, 4, "FM Analyzer 2x", nullptr, 300).passwordLocked(),
    {.id = 11020, .identifier = "OUTPUT_RF1_IN_FM_MPX", .kind = ElementKind::Mpx, .level = 0,
     .style = 62000, .width = 200, .height = 400, .display = {.flag = true}},
    {.id = 11018, .identifier = "OUTPUT_RF1_IN_WAVE_RF", .kind = ElementKind::Wave,
     .shortCode = "", .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400,
     .display = {}},
    {.id = 11019, .identifier = "OUTPUT_RF1_IN_WAVE_DEMOD", .kind = ElementKind::Wave,
     .shortCode = "", .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400,
     .display = {}},
    {.id = 11021, .identifier = "OUTPUT_FM_RF1_IN", .kind = ElementKind::Rf, .names = {"|"},
     .level = 0, .width = 200, .height = 400, .display = {DisplaySource::RfAnalyser, 1}},
    header(11017, "ID_OPEN_FmAnalyser2", 0, "FM analyzer #2", 8),
    boolean(3989, "PARAM_FmAnalyser2_On", 0, 1, "FmAnaly2", "Enable FM Analyser #2",
            {"Analyze incoming FM signal|%s"}, lit(0), 0, 150)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.secondOn)),
    DefinitionRow{.id = 3992, .identifier = "PARAM_FmAnalyser2_SelectInput",
     .kind = ElementKind::Enum,
     .shortCode = "FmAnalI2", .key = "Input #2", .names = {"Input|%s"}, .level = 0,
     .condition = RowCondition::NotHvd, .options = kFmAnalyserInputOptions, .valueStep = 256,
     .defaultRef = lit(2), .width = 75}
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.secondSelectInput)),
    number(3993, "PARAM_FmAnalyser2_Pilot_offset", 0, "FmAnalO2", "Pilot offset #2",
           {"Pilot offset correction|%+.3f", "Pilot correction|%+.3f"}, {3, -1, 1, 1, 1, 1},
           lit(0), 0, 75)
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.secondPilotOffset)),
    {.id = 11024, .identifier = "OUTPUT_RF2_IN_FM_MPX", .kind = ElementKind::Mpx, .level = 0,
     .style = 62000, .width = 200, .height = 400, .display = {.flag = true}},
    {.id = 11022, .identifier = "OUTPUT_RF2_IN_WAVE_RF", .kind = ElementKind::Wave,
     .shortCode = "", .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400,
     .display = {}},
    {.id = 11023, .identifier = "OUTPUT_RF2_IN_WAVE_DEMOD", .kind = ElementKind::Wave,
     .shortCode = "", .level = 0, .defaultRef = kAnalyserWaveSpan, .width = 200, .height = 400,
     .display = {}},
    {.id = 11025, .identifier = "OUTPUT_FM_RF2_IN", .kind = ElementKind::Rf, .names = {"|"},
     .level = 0, .width = 200, .height = 400, .display = {DisplaySource::RfAnalyser, 2}},
    header(11026, "ID_OPEN_FmAnalyser_ListenTo", 0, "Listen to", 8),
    choice(3999, "PARAM_FmAnalyser_ListenTo", 0, "FmAnalLT", "Listen to", {"Listen to|%s"},
           kFmAnalyserListenToOptions, 256, lit(0))
        .boundTo(LUMIVOX_INSTANCE_FIELD(fmAnalyser.listenTo)),
};

#undef PROCESSING

/// The interval lengths 60 s / 2^i, as 32-bit floats.
float intervalLength(int i) { return 60.0f / static_cast<float>(1 << i); }

/// The weights of the eight intervals, with their printed keys, labels and
/// short codes (made once; the rows point into this storage).
struct IntervalWeights {
    // The longest key is "Multiply 60.0 sec by", 20 characters and the terminator, so 32 leaves
    // room. snprintf would cut a longer text short rather than overrun the buffer.
    char keys[8][32];
    // The longest label, the one for 7.5 seconds, takes 47 characters and the terminator. A longer
    // wording must stay below 64, or the cut would fall in the "%+.1f dB" at the end and damage
    // the format.
    char labels[8][64];
    // "B412MB1" to "B412MB8" take 7 characters and the terminator, which leaves one byte spare.
    char codes[8][9];
    // Each row keeps raw pointers to the three buffers above. A copy of this object would hold
    // rows that still point into the original, so use the one instance in place and do not copy or
    // return it.
    DefinitionRow rows[8];

    // Runs at run time, unlike the constexpr tables, because the texts are printed from the
    // interval length. The texts of an interval are printed before its row is made, though the row
    // needs only their addresses.
    IntervalWeights() {
        for (int i = 0; i < 8; ++i) {
            // Goes 60, 30, 15, 7.5, 3.75, 1.875, 0.9375 and 0.46875 as i runs from 0 to 7. Each is
            // exact as a float, so widening to double adds no error to the printed text.
            const double length = intervalLength(i);
            // One decimal keeps the eight keys distinct: 60.0, 30.0, 15.0, 7.5, 3.8, 1.9, 0.9 and
            // 0.5. A whole-number format would give misleading texts for the short intervals.
            std::snprintf(keys[i], sizeof keys[i], "Multiply %3.1f sec by", length);
            // These two lengths read wrongly when rounded to whole seconds. For i = 3, 7.5 + 0.5
            // cuts to 8, and for i = 7, 0.46875 + 0.5 cuts to 0, so they print "7.5" and "0.5".
            // The others round acceptably: 3.75 to 4, 1.875 to 2 and 0.9375 to 1. The doubled
            // percent signs leave a single one in the label, ready for the later formatting of the
            // value.
            if (i == 3 || i == 7)
                std::snprintf(labels[i], sizeof labels[i],
                              "Adjust weight of latest %.1f seconds|by %%+.1f dB", length);
            else
                std::snprintf(labels[i], sizeof labels[i],
                              "Adjust weight of latest %d seconds|by %%+.1f dB",
                              static_cast<int>(intervalLength(i) + 0.5f));
            // Codes count from 1 while ids, bindings and array places count from 0: interval 0,
            // the 60 second one, is "B412MB1".
            std::snprintf(codes[i], sizeof codes[i], "B412MB%d", i + 1);
            // Relies on the eight parameter ids being consecutive from
            // PARAM_bs412_interval_level_band0. The row is a decibel row like those of decibels(),
            // a weight between 0.5 and 2. It has a binding but no defaultRef, so it must be
            // defined through defineWithDefault, which is given the value separately.
            rows[i] = DefinitionRow{.id = PARAM_bs412_interval_level_band0 + i,
                                    .identifier = paramIdentifier(PARAM_bs412_interval_level_band0 + i),
                                    .kind = ElementKind::Float,
                                    .shortCode = codes[i],
                                    .key = keys[i],
                                    .names = {labels[i]},
                                    .level = 2,
                                    .typeCode = 4,
                                    .formatCode = 1,
                                    .minimum = 0.5,
                                    .maximum = 2,
                                    .step = 2,
                                    .curve = 1,
                                    .scale = 1,
                                    .binding = kIntervalWeights[i]};
        }
    }
};

// Adds the time interval page: the head, then for each interval its measured level, its weight and
// its weighted level, then the totals. The three elements per interval fill the three columns of
// header 13293, so adding or dropping one inside the loop shifts the later ones out of their
// columns.
void defineIntervals(DefinitionContext& context) {
    // Built on the first call and kept until the program ends. The rows point at texts inside the
    // object, so with an ordinary local those pointers would dangle once this function returned.
    static const IntervalWeights weights;
    context.defineAll(kIntervalHead);
    // The 8 here has to agree with the arrays in IntervalWeights, with the size given to
    // kIntervalWeights and with the meter numbering; nothing ties these counts together.
    for (int i = 0; i < 8; ++i) {
        // For i = 2, the 15 second interval, this gives id 13296, an identifier ending in band2,
        // and history 243.
        context.define(kIntervalLevel, i, i);
        // The default is read from the processing settings on each call, so it follows the
        // settings of this context even though the rows themselves are made only once.
        context.defineWithDefault(weights.rows[i], context.processing().bs412.intervalWeights[i], {});
        // Same index as the level above, so both meters of a line show the same interval: for i =
        // 2 this is id 13306 and history 253, the level after the weight in between.
        context.define(kIntervalMultiplied, i, i);
    }
    context.defineAll(kIntervalTail);
}

/// A switch's initial visibility computed from another element's value.
void setVisible(DefinitionContext& context, std::int32_t id, bool visible) {
    // Touches the visible flag only. The notices of the composite page also need the shown flag
    // and so do not go through this helper. The calls in defineFmAndAm come after the row's table
    // has been defined.
    context.target().setVisibleFlag(id, visible);
}

// Reads a switch from the values of the target, with 0.0 as the fallback, so an element without a
// value counts as off. Call it after the table holding the element has been defined, or the answer
// is not yet that element's setting.
bool valueOn(DefinitionContext& context, std::int32_t id) {
    return context.target().number(id, 0.0) != 0.0;
}

} // namespace

// Fills the map with the values the instance holds now, so that rows bound to instance fields can
// start from them and not from the literals in the tables. Existing entries for these ids are
// overwritten and other ids are left alone. The list is written by hand: a new row bound with
// LUMIVOX_INSTANCE_FIELD is not picked up until it gets a line here. Settings kept in the staged
// settings are not read.
void takeFmAndAmDefaults(const Common& instance, std::map<std::int32_t, double>& numbers) {
    // Each load is atomic by itself but nothing orders them against each other. If another thread
    // changes several settings meanwhile, the map can hold a mix of old and new values.
    constexpr auto r = std::memory_order_relaxed;
    // Switches and integers become doubles here, so true is stored as 1.0 and false as 0.0, the
    // form that valueOn tests.
    const auto put = [&numbers](std::int32_t id, double v) { numbers[id] = v; };
    put(109, instance.fmPathActive.load(r));
    put(113, instance.stereoEncoding.load(r));
    put(115, instance.pilotLevel.load(r));
    put(3955, instance.polarStereo.load(r));
    put(114, instance.rdsEncoding.load(r));
    put(116, instance.rdsLevel.load(r));
    put(110, instance.fmPreemphasisOn.load(r));
    // Loaded once into a local so that the value tested is the value stored; two loads could
    // straddle a change. A negative value is no option, and then id 111 is not written: it stays
    // absent or keeps whatever the caller had put there.
    const std::int32_t preemphasis = instance.fmPreemphasisTime.load(r);
    if (preemphasis >= 0)
        put(111, preemphasis);
    // The ids alternate by channel while the arrays count from 0: 501, 502 and 2797 belong to
    // index 0, and 503, 504 and 2798 to index 1.
    put(501, instance.scaOn[0].load(r));
    put(503, instance.scaOn[1].load(r));
    put(502, instance.scaLevel[0].load(r));
    put(504, instance.scaLevel[1].load(r));
    put(2797, instance.scaFrequency[0].load(r));
    put(2798, instance.scaFrequency[1].load(r));
    // Only the main switch of BS412 is an instance field; the levels, speeds and shapes of that
    // page are bound to the staged settings and so are not in this list.
    put(422, instance.bs412On.load(r));
    const FmTransmitterSwitches& fm = instance.fmTransmitter;
    put(3941, fm.spikePreemphasisOn.load(r));
    put(3942, fm.spikePreemphasisTime.load(r));
    // The transmitter's own low-pass values are read, not the copies in the chain's band-limit
    // record. This matches the load side of TRANSMITTER_LOWPASS, so both ways back give the same
    // number.
    put(2860, fm.lowpassOn.load(r));
    put(2861, fm.lowpassFrequency.load(r));
    put(112, fm.preemphasizedOutput.load(r));
    put(3944, fm.nonLinearDeemphasis.load(r));
    put(159, fm.overdrive.load(r));
    put(3821, fm.alwaysEncode.load(r));
    put(505, fm.scaLowpass.load(r));
    const FmAnalyserSwitches& a = instance.fmAnalyser;
    put(3982, a.on.load(r));
    put(3986, a.selectInput.load(r));
    put(3983, a.demodulate.load(r));
    // The de-emphasis choice is a field of the instance itself, not of fmAnalyser as its
    // neighbours are, just as row 3985 is bound.
    put(3985, instance.fmAnalysisType.load(r));
    put(3987, a.decoderMode.load(r));
    put(3988, a.pilotOffset.load(r));
    put(3989, a.secondOn.load(r));
    put(3992, a.secondSelectInput.load(r));
    put(3993, a.secondPilotOffset.load(r));
    put(3999, a.listenTo.load(r));
}

// Defines the whole group in page order. A selected section stays in force until the next
// selectSection, so one page may switch sections several times while its rows stay in sequence.
// Moving a table therefore means checking both its place on the page and the section selected
// before it. Some later steps read values from earlier tables: the pre-emphasis time before the
// RDS pages, and the FM, stereo and composite switches before the notices.
void defineFmAndAm(DefinitionContext& context) {
    context.selectSection(kSectionFmTransmitter);
    context.defineAll(kMarkerAndPage);
    // The spike protection rows belong to the streaming section although they sit between the
    // transmitter's page row and its settings. Both are at level 100, yet they are still defined
    // and bound to the instance, so their values exist without being displayed.
    context.selectSection(kSectionStreamingLossyOptimization);
    context.defineAll(kSpikeProtection);
    // Needed again after the detour above; without it the table that follows would be filed under
    // the streaming section.
    context.selectSection(kSectionFmTransmitter);
    // Defines the pre-emphasis time 111, which the RDS call below reads. The value 1 selects the
    // North American programme-type lists; 0, which is also the fallback, selects the others.
    context.defineAll(kFmTransmitter);
    // The RDS pages follow the multiplex views, with the programme-type lists
    // of the pre-emphasis region (75 µs: the North American lists).
    defineRdsPages(context, context.target().number(PARAM_FM_PreemphasisTime, 0.0) == 1.0);

    // The page and header rows repeat this condition, but the settings in kScaSettings do not.
    // Moving them out of this block would define SCA settings in HVD mode without their page.
    if (context.allows(RowCondition::NotHvd)) {
        // Still in the transmitter's section; only the settings go into the SCA section. The page
        // must exist before its visibility is set from the mode of the second input, where the
        // value 4 shows it and other values hide it.
        context.defineAll(kScaPage);
        // The SCA page is shown while the second input carries the SCA audio.
        setVisible(context, ID_SUBLEVEL_FM_SCA,
                   context.target().number(PARAM_INPUT2_Mode, 0.0) == 4.0);
        context.selectSection(kSectionFmSca);
        context.defineAll(kScaSettings);
    }
    context.selectSection(kSectionFmTransmitter);
    // Page rows of BS412 go into this section and many of its settings into kSectionBs412, so the
    // calls below alternate between the two while the rows keep the order of the page.
    context.selectSection(kSectionFmTransmitterBs412);
    context.defineAll(kBs412Head);
    context.selectSection(kSectionBs412);
    context.defineAll(kBs412Drive);
    // Back to its default whenever it becomes unavailable while off.
    context.target().setStoredCopy(PARAM_bs412_amplification_autoadjust, 0);
    context.selectSection(kSectionFmTransmitterBs412);
    context.defineAll(kBs412Targets);
    context.selectSection(kSectionBs412);
    context.defineAll(kBs412Dynamics);
    // The attack, decay and remaining-peak rows have a section of their own, yet they are defined
    // here so that they follow the dynamics setting under the "Safety limiter" header.
    context.selectSection(kSectionBs412SinglebandCompressor);
    context.defineAll(kBs412Speeds);
    context.selectSection(kSectionFmTransmitterBs412);
    context.selectSection(kSectionBs412);
    context.defineAll(kBs412SlowHeaders);
    context.defineAll(kBs412Slow);
    // Must come after kBs412Slow, which defines this element. The stored copy is 1 here, where the
    // auto-adjust switch above was given 0.
    context.target().setStoredCopy(PARAM_bs412_compatibility_no_itu1770_for_bass, 1);
    context.selectSection(kSectionFmTransmitterBs412);
    context.defineAll(kBs412Headroom);
    // Covers two whole pages: defineIntervals selects no section itself and relies on this one,
    // and the compressor page after it uses the same.
    context.selectSection(kSectionBs412);
    defineIntervals(context);
    // Rows with an end text, a display factor or the reversed ratio slider are written out in
    // full, as the helpers above take none of these. The factors change only what is shown: the
    // attack default 700 x 0.25 reads 175 ms and the release default 375 x 0.4 reads 150 ms. The
    // limiter default 13045.164 against 32768 reads -8.0 dB.
    context.defineAll(kSingleband412);

    context.selectSection(kSectionFmTransmitter);
    context.defineAll(kDovuveruvoPage);
    // The page row above belongs to the transmitter's section and its settings to the common one,
    // so the section changes between the page and its first setting.
    context.selectSection(kSectionFmTransmitterCommon);
    // These settings are at level 100 while their page is at level 0, so no user level brings them
    // up by itself. The default 0.9f of the area row is the single-precision value, about
    // 0.89999998, which still reads 90%; comparing it with the double 0.9 for equality would fail.
    context.defineAll(kDovuveruvo);
    context.target().setStoredCopy(PARAM_dovuveruvo_before902_legacy_mode, 1);
    // Returns to the BS412 page's section for the closing headers and notices, after the settings
    // went into the common one.
    context.selectSection(kSectionFmTransmitterBs412);
    context.defineAll(kDovuveruvoTail);

    context.selectSection(kSectionCompositeClipper);
    // High-rate output is assured while the composite is always generated.
    const bool highRate = valueOn(context, PARAM_always_encode_for_high_sample_rate);
    // The head comes first because the code below reads the switch 2151 and sets flags on the two
    // notices, all three of which are rows of this table.
    context.defineAll(kCompositeHead);
    // Read after kCompositeHead has defined the switch. Taken any earlier, it could be the
    // fallback 0, and both notices would stay hidden even with the clipper on.
    const bool clipper = valueOn(context, PARAM_composite_clipper_on);
    // As every pass has it: FM on, the stereo encoder off, the clipper on.
    const bool stereoNotice = valueOn(context, PARAM_FM_Enabled) &&
                              !valueOn(context, PARAM_FM_StereoEncoder) && clipper;
    // Both flags are set from the same result, since notice() starts the row with visibility off.
    // With FM on, the stereo encoder off and the clipper on, the notice appears; changing any one
    // of the three hides it.
    context.target().setShownFlag(ID_NEEDS_STEREO_ENCODING, stereoNotice);
    context.target().setVisibleFlag(ID_NEEDS_STEREO_ENCODING, stereoNotice);
    // Unlike the stereo notice, this one does not ask whether FM is on. Row 3821 has the default
    // 1, which makes highRate true and keeps the notice hidden until that switch is off.
    const bool rateNotice = !highRate && clipper;
    context.target().setShownFlag(ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM, rateNotice);
    context.target().setVisibleFlag(ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM, rateNotice);
    // The rest of the page follows the notices, so they stay directly under the main switch.
    // Nothing below reads these rows back.
    context.defineAll(kComposite);

    context.selectSection(kSectionAmTransmitter);
    // The AM low-pass rows work like the FM pair but use the second slot of the band-limit record:
    // they store to am.lowpassOn and lowpass.useB, and to am.lowpassFrequency and lowpass.cutoffB.
    // Their load returns no value without an instance, even though the setting itself lies in the
    // staged settings.
    context.defineAll(kAmTransmitter);
    // Pre-emphasizing the output is offered only while AM pre-emphasis is on. This needs both rows
    // from the table above: one is read and the other has its flag set. It gives only the starting
    // state for the values of this pass.
    setVisible(context, PARAM_AM_Preemphasize_output, valueOn(context, PARAM_AM_Preemphasis));

    // The analyser pages are depth 1 pages like the transmitters and come last in the group.
    // Nothing after this point depends on their values.
    context.selectSection(kSectionFmAnalyzer);
    context.defineAll(kAnalysers);
}
