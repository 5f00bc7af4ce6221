/*
 * Registers the elements of the microphone chain page by page: virtual console, dehummer, dereverb
 * and noise gate, AGC, multiband and wideband compressor. Constant tables hold the rows, and a
 * define function per page hands them to the DefinitionContext in table order. Rows that repeat
 * per microphone or band are Member templates, which defineFamily expands index by index with the
 * values collected in a FamilyState. Visibility, raised values and display factors are worked out
 * by reading elements back from the DefinitionTarget, so an element has to be registered before
 * the code that reads it. Bindings tie rows to fields of the processing settings.
 */
#include "params/definitions/MicrophoneChainDefinitions.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element, with the operating level that shows it (atLevel;
// none: no level does); every element of the group is in the processing
// category, which the visibility pass gives.

constexpr int kModeCoarse = 0x12000000; ///< the coarse slider ladder of the time settings
constexpr int kModeRatio = 0x11000000;  ///< the ratio ladder
// The base ids of neighbouring band members lie ten apart, which bounds this count. Density starts
// at 5443 and attack speed at 5453, so an index of 10 in the density family would already take the
// attack speed's first id. The binding arrays below are sized with the same constant and have to
// grow with it.
constexpr int kBands = 9;               ///< bands the multiband pages build (the tenth id stays empty)

// A default written here as a plain number. For a family member it is the one form of default that
// counts, because defineFamily reads just the literal of the row, and only when the member has no
// `value` function.
constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

/// The wideband compressor's ratio or maximum ratio: stored, then its
/// curve's law chosen again.
#define MIC_WIDEBAND_RATIO(expr)                                                                   \
    LUMIVOX_STAGED_FIELD_THEN(expr, s.micSingleband.followMaximumRatio(s.micSinglebandCommon.ratio))
/// A band's ratio or maximum ratio (`field` of its `records`): stored, then
/// the band curve's law chosen again; a band without its records is left
/// as it is.
#define MIC_BAND_RATIO(records, field)                                                             \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int b) -> std::optional<double> {           \
            const auto* r = bindings::within(s.micMultiband.records, b) ? s.micMultiband.records[b] \
                                                                        : nullptr;                 \
            if (r == nullptr)                                                                      \
                return std::nullopt;                                                               \
            return bindings::load(r->field);                                                       \
        },                                                                                         \
            [](Common&, ProcessingSettings& s, int b, double v) {                                  \
                auto* r = bindings::within(s.micMultiband.records, b) ? s.micMultiband.records[b]  \
                                                                      : nullptr;                   \
                if (r == nullptr)                                                                  \
                    return false;                                                                  \
                bindings::store(r->field, v);                                                      \
                Compressor2Settings* c = s.micMultiband.compressor2Bands[b];                       \
                const CompressorCommonSettings* k = s.micMultiband.commonBands[b];                 \
                if (c != nullptr && k != nullptr)                                                  \
                    c->followMaximumRatio(k->ratio);                                               \
                return true;                                                                       \
            }                                                                                      \
    }

/// The record a row is bound to, whose fresh value is its default.
#define RECORD(binding)                                                                            \
    DefaultRef { .record = binding }

// A default read from the processing settings without tying the row to the field. Rows that must
// also store edits add boundTo with the same field, as the AGC's target level does with
// micAgcCommon.threshold. The expression is pasted behind `s.`, so it may end in a call, as
// micPnr.training.load() does.
#define PROCESSING(expr)                                                                           \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }

// The nesting depth travels in the row's style: 0 for the chain's top page, 1 for a processor's
// page such as the AGC, and 2 for the pages inside the multiband, such as Attack.
constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth,
                             std::array<const char*, 4> names) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = names,
            .style = depth};
}

// A header has one fixed name and neither a key nor a default, so it only groups what follows. The
// style is fixed at 1; a caller that needs flags has to spell out the column count before them.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               int columns = 1, std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Header, .names = {name},
            .flags = flags, .style = 1, .columns = columns};
}

// The style comes before the texts and the box width after the flags, both as plain integers, so a
// swapped argument still compiles. A width of 0 leaves the row without a width of its own.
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
    // Rows fill these six values by position. {1, 0.25, 2, 10, 1, 100} therefore means format code
    // 1, a range from 0.25 to 2, step 10, curve 1 and display scale 100. Inserting a member here
    // would shift the meaning of the range literals in this file.
    int format;
    double minimum, maximum, step, curve, scale;
};

// The common base of the float rows. It sets type code 3; decibels() and ratio() start from its
// result and replace that code, so a change made here reaches them as well.
constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names, Range r,
                               DefaultRef d, std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Float, .shortCode = code,
            .key = key, .names = names, .flags = flags, .typeCode = 3, .formatCode = r.format,
            .minimum = r.minimum, .maximum = r.maximum, .step = r.step, .curve = r.curve,
            .scale = r.scale, .defaultRef = d};
}

/// A float shown in decibels against `reference`.
constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, std::array<const char*, 4> names, Range r,
                                 double reference, DefaultRef d, std::uint32_t flags = 0) {
    DefinitionRow row = number(id, identifier, code, key, names, r, d, flags);
    // The type code and the reference belong together: the value is shown relative to the
    // reference. Gains pass 1, the noise gate levels 100, and the thresholds on the sample scale
    // 32768, so a threshold of 32768 reads as 0 dB.
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

/// A ratio: the float with the reversed-slider class.
constexpr DefinitionRow ratio(std::int32_t id, const char* identifier, const char* code,
                              const char* key, std::array<const char*, 4> names, DefaultRef d,
                              EndText high) {
    // All ratios share the range from 1 to 1000, so the caller chooses only the text for the upper
    // end. The compressors call it "INF" and the AGC calls it "off", in both cases at 1000, the
    // top of the range.
    DefinitionRow row = number(id, identifier, code, key, names,
                               {kModeRatio, 1, 1000, 10000, 5, 1}, d);
    row.kind = ElementKind::FloatRev;
    row.typeCode = 6;
    row.highEnd = high;
    return row;
}

constexpr DefinitionRow choice(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names,
                               OptionRows options, int valueStep, DefaultRef d) {
    // The options are referred to and not copied into the row, so the option table has to outlive
    // the rows built from it. The value step differs between tables: 32 for channels and band
    // counts, 20 for detection types and 16 for the limiter type.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Enum, .shortCode = code,
            .key = key, .names = names, .options = options, .valueStep = valueStep,
            .defaultRef = d};
}

// The row is taken by value and returned changed, which lets the tables nest these helpers in
// constant expressions. The value is more than a place for the text: inUse() treats an element at
// or below it as switched off. A gate with "off" at 0.3 is thus off at 0.3 and on at 0.4.
constexpr DefinitionRow withLow(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

// The value may lie inside the range, so that the upper end is easy to reach on the slider. The
// speed limits end at 50 but carry "unlimited" at 49, and the relative stop threshold ends at
// 131072 but carries "off" at 130072.
constexpr DefinitionRow withHigh(DefinitionRow row, const char* text, double value) {
    row.highEnd = {text, value};
    return row;
}

// Sets a factor that is known when the table is written. Factors that depend on another element
// are set later, by defineWithFactor() for single rows and by IndexedRow for families, and those
// replace whatever the table holds.
constexpr DefinitionRow withFactor(DefinitionRow row, double factor) {
    row.displayFactor = factor;
    return row;
}

/// Adds flags and a web box width.
constexpr DefinitionRow withFlags(DefinitionRow row, std::uint32_t flags, int width = 0) {
    // Flags are added to those the row already has, so none set earlier is lost. A width of 0
    // means that the row's width stays; many calls here pass 0 flags and use the helper for the
    // width alone.
    row.flags |= flags;
    if (width > 0)
        row.width = width;
    return row;
}

/// A dB scale beside level meters: it takes no box width of its own (its
/// reserved width is in the header widths' list).
constexpr DefinitionRow dbScale(std::int32_t id, const char* identifier, MeterScale scale,
                                std::uint32_t flags = 0) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayDbs,
                      .names = {"|"}, .flags = flags};
    // Only the scale part of the meter is filled in, as this element draws the marks and reads no
    // meter. It should be given the same scale as the bars it stands beside, otherwise the marks
    // would not match their height.
    row.meter.scale = scale;
    row.width = kNoBoxWidth;
    return row;
}

/// A pair of level meters in dB over meters `first` and `first` + `second`
/// of the microphone chain's display histories.
constexpr DefinitionRow bars(std::int32_t id, const char* identifier, MeterBlock block, int first,
                             int second, MeterScale scale, int colourScheme,
                             std::uint32_t flags = 0, bool peakFlag = false, int width = 0) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = flags, .width = width};
    // The second meter is stored as a distance from the first, not as an index. When a family
    // moves the first meter on for each index, the second one follows without further work.
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = colourScheme,
                          .block = block, .meter = first, .secondOffset = second,
                          .scale = scale, .peakFlag = peakFlag};
    return row;
}

// The microphone chain's meters in the display histories start at the noise
// gate's (263); the console's are 42 further on.
constexpr int kNoiseGateMeters = 0;
// These offsets follow from how many meters each block uses. The noise gate has seven bands with
// two meters each, which fill 0 to 13, so the AGC's pair starts at 14. The console's two
// microphones take 42 to 45, which is 305 to 308 counted from the histories' start, as 263 + 42 =
// 305.
constexpr int kAgcMeters = 14;
constexpr int kSinglebandMeters = 34;
constexpr int kConsoleMeters = 42;

// ---- Records of the processing settings -------------------------------------------------

const CompressorCommonSettings& bandCommon(const ProcessingSettings& s, int b) {
    // The common settings of band b, or a freshly built record when the band has none, so a
    // default can be read in either case. The fallback is a function static: it is built once and
    // the returned reference stays valid. The index is not checked here; the families call this
    // with 0 to kBands - 1.
    static const CompressorCommonSettings fresh;
    const CompressorCommonSettings* c = s.micMultiband.commonBands[b];
    return c != nullptr ? *c : fresh;
}

// The counterpart of bandCommon() for the second record of a band. The two lists are tested
// separately, so a band may take one value from its own record and another from the fallback.
const Compressor2Settings& bandRecord(const ProcessingSettings& s, int b) {
    static const Compressor2Settings fresh{};
    const Compressor2Settings* r = s.micMultiband.compressor2Bands[b];
    return r != nullptr ? *r : fresh;
}

// ---- The family construct ---------------------------------------------------------------
// A family is a table of member templates made once per index (microphone,
// noise-gate band or multiband band): all members of index 0 in table order,
// then those of index 1, and so on. A member's id is its base id + index, its
// identifier names the index, its key and short code are printed with the
// number n = index + 1; its names are fixed, printed with n, or (the slopes)
// printed with the number of the neighbouring band.

/// Which number a member's names are printed with.
enum class Names : std::uint8_t { Fixed, Number, LeftNeighbour, RightNeighbour };

/// The member's initial visibility, from the number of indices in use (N).
enum class Shown : std::uint8_t {
    Always,   ///< left as created
    InUse,    ///< index < N
    NotLast,  ///< index < N - 1: no slope towards a band that is not in use
    FlatTops, ///< index < N while flat band tops are on
};

/// How the member's display factor is set.
enum class Factor : std::uint8_t {
    None,
    Attack,     ///< the master attack factor
    Release,    ///< the master release factor
    SpeedLimit, ///< `numerator` / max(the index's time, `floor`), the time's base id `speedOf`
    Total,      ///< the noise gate's total level
};

// A template for one element per index. The defaults describe the commonest case, a band element
// that shows while its band is in use, has fixed names and exists for all bands; a table entry
// names just what differs. Pointers to keys and bindings refer to arrays that must have an entry
// for each index the member is built for.
struct Member {
    DefinitionRow row; ///< index 0's row; its identifier has "%d" for the index
    /// The factory default of index i (null: the row's literal).
    double (*value)(const ProcessingSettings&, int) = nullptr;
    // Shown::Always is not the same as visible: defineFamily then makes no visibility call, so the
    // state that the row's own flags gave remains. This matters for rows with
    // kVisibleFollowsAvailability, whose state must not be overwritten.
    Shown shown = Shown::InUse;
    Factor factor = Factor::None;
    // The element named here has to stand earlier in the same table than the member that uses it.
    // Its value is read while the member is built, and an element that is not there yet would be
    // replaced by `floor`.
    std::int32_t speedOf = -1;
    double numerator = 0.0;
    double floor = 0.0;
    Names names = Names::Fixed;
    // Both ends are included. The left slope starts at 1 because band 0 has no band to its left,
    // and the right slope ends at kBands - 2 because the last band has none to its right. The
    // left-out indices get no element, so ids 5783 and 5801 do not come from these two members.
    int first = 0;         ///< the member exists from this index on
    int last = kBands - 1; ///< up to this index
    // A block that stores both meters of an index side by side needs 2, as the noise gate and the
    // console do. The multiband keeps nine first meters followed by nine second ones, so its
    // stride stays 1.
    int meterStride = 1;   ///< a meter pair's first meter moves on by this per index
    /// A text member's default: the value of this base id's element of the
    /// same index, printed "%d Hz" (rounded as every frequency caption).
    std::int32_t textFrom = -1;
    /// Keys by index (null: the row's key, printed with n).
    const char* const* keys = nullptr;
    /// The identifier names the index (0) or the number n (1).
    int identifierFrom = 0;
    /// Index i's binding to the records (null: none).
    const RecordBinding* bindings = nullptr;
};

// Where the families' values live, by index (microphone, gate band or band).
constexpr auto kMicEnables = LUMIVOX_STAGED_ARRAY(2, micMix.channelEnable);
constexpr auto kMicBalances = LUMIVOX_STAGED_ARRAY(2, micMix.pan);
constexpr auto kMicLevels = LUMIVOX_STAGED_ARRAY(2, micMix.channelGain);
// Seven entries, as many as defineDeReverbAndNoiseGate() builds bands. IndexedRow picks
// bindings[index] without a check, so an array must be at least as long as the count its family is
// built with.
constexpr auto kNoiseGateBandLevels = LUMIVOX_STAGED_ARRAY(7, micNoiseGateLevels.band);
// The members keep a bare pointer into these arrays, taken with data(). They are constants at
// namespace scope so that the pointers stay valid for as long as the member tables do.
constexpr auto kBandMonitors = LUMIVOX_STAGED_ARRAY(kBands, micMultiband.monitor);
constexpr auto kBandFrequencies = LUMIVOX_STAGED_ARRAY(kBands, micMultiband.crossoverFrequencies);
constexpr auto kLeftSlopes = LUMIVOX_STAGED_ARRAY(kBands, micMultiband.steepnessLeft);
constexpr auto kRightSlopes = LUMIVOX_STAGED_ARRAY(kBands, micMultiband.steepnessRight);
constexpr auto kFlatTopValues = LUMIVOX_STAGED_ARRAY(kBands, micMultiband.flatSlopeFactor);
// The band records' settings, by band (a band without its record is left as
// it is).
constexpr auto kBandAttackTimeScale =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, attackTimeScale));
// A band's settings are spread over two records, commonBands and compressor2Bands. The binding
// here and the default in the member table have to name the same one: BAND_COMMON goes with
// commonBands and BAND_RECORD with compressor2Bands. A mismatch would compile wherever both
// records have the field, and the element would start from one value and store into another.
constexpr auto kBandAttackLimitDb =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, attackLimitDb));
constexpr auto kBandReleaseTimeScale =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, releaseTimeScale));
constexpr auto kBandReleaseLimitDb =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, releaseLimitDb));
constexpr auto kBandGateTop =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, gateTop));
constexpr auto kBandLevelScale =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, levelScale));
constexpr auto kBandThreshold =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, threshold));
constexpr auto kBandThresholdScale =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, thresholdScale));
constexpr auto kBandDriveDb =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, driveDb));
constexpr auto kBandOutputTrimA =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, outputTrimA));
constexpr auto kBandDetectorLimit =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, detectorLimit));
// The field names do not match the captions of the elements they serve. lookaheadMs is bound to
// the limit speed, holdMs to the lookahead, lookaheadSetting to the RMS size, driveDb to the knee
// and kneeDb to the position of the maximum ratio. Follow the bindings in the member tables, not
// the names, when tracing a value.
constexpr auto kBandLookaheadMs =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, lookaheadMs));
constexpr auto kBandMode =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, mode));
// Both ratio fields need the longer binding, because the band's curve depends on the two together.
// Storing a maximum ratio of 3 while the ratio is 4 writes the 3 and then calls
// followMaximumRatio(4); a plain field binding would store the number and leave the curve as
// chosen before.
constexpr auto kBandRatio = bindings::eachOf<kBands>(MIC_BAND_RATIO(commonBands, ratio));
constexpr auto kBandSecondRatioValue = bindings::eachOf<kBands>(MIC_BAND_RATIO(compressor2Bands, secondRatioValue));
constexpr auto kBandKneeDb =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, kneeDb));
constexpr auto kBandSaturatingDetector =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, saturatingDetector));
constexpr auto kBandHoldMs =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, holdMs));
constexpr auto kBandLookaheadSetting =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, lookaheadSetting));
constexpr auto kBandAttackWeight =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, attackWeight));
constexpr auto kBandReleaseWeight =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, releaseWeight));
constexpr auto kBandReleaseIndexMix =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, releaseIndexMix));
constexpr auto kBandGateSmoothingExponent =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, gateSmoothingExponent));
constexpr auto kBandGateThresholdSetting =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, gateThresholdSetting));
constexpr auto kBandReleaseCurveSetting =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, releaseCurveSetting));
constexpr auto kBandGainRangeDb =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.commonBands, gainRangeDb));
constexpr auto kBandSmoothingHz =
    bindings::eachOf<kBands>(LUMIVOX_BAND_RECORD_FIELD(micMultiband.compressor2Bands, smoothingHz));

/// What the members read while they are built.
struct FamilyState {
    int inUse = kBands; ///< N: indices at or above it start hidden
    // The factors start at 1, which changes nothing, so a family built before they are known is
    // unaffected. defineMultiband() fills them in only after the head rows are registered, and
    // switches flatTops on just before the bands page, the one table that looks at it.
    double attackFactor = 1.0;
    double releaseFactor = 1.0;
    double total = 1.0;
    bool flatTops = false;
};


/// One member of one index, with the texts it owns.
struct IndexedRow {
    // The row points into the strings of this same object. It is good only while the object lives,
    // and a copied IndexedRow would still point at the texts of the original, so it is built in
    // place and used there.
    DefinitionRow row;
    std::string identifier;
    std::array<std::string, 4> names;

    IndexedRow(const Member& m, int index, const FamilyState& state, DefinitionTarget& t)
        : row(m.row) {
        // One buffer serves all the texts in turn, so each print is copied into a string before
        // the next one. snprintf cuts a text at 159 characters instead of running past the end.
        char text[160];
        // Some identifiers count from 0 and others from 1. For index 0 the multiband gives
        // PARAM_MULTIBAND3_MIC_downspeed_band0, while the noise gate, with identifierFrom 1, gives
        // PARAM_NoiseGate_Band1_MIC.
        std::snprintf(text, sizeof text, m.row.identifier, index + m.identifierFrom);
        identifier = text;
        row.identifier = identifier.c_str();
        // The id always counts from index 0, whatever number the identifier or the names show.
        // Attack speed of index 3 is 5453 + 3 = 5456, and the code that adjusts elements after the
        // build relies on the same sum.
        row.id = m.row.id + index;
        if (m.bindings != nullptr)
            row.binding = m.bindings[index];
        // A key list replaces the key outright. The balance row leaves its own key empty for this
        // reason and takes "Balance" for index 0 and "Mic 2 balance" for index 1.
        if (m.keys != nullptr)
            row.key = m.keys[index];
        // Only meter pairs move on. With first meter 42 and stride 2 microphone index 1 gets 44,
        // and its second meter, one further on, is 45.
        if (row.kind == ElementKind::DisplayTwo)
            row.meter.meter += m.meterStride * index;
        if (m.names == Names::LeftNeighbour || m.names == Names::RightNeighbour) {
            // Band numbers start at 1, so the number of the left neighbour equals this band's
            // index and that of the right one is index + 2. Index 3 is band 4: its left slope
            // names band 3 and its right slope band 5.
            const int neighbour = m.names == Names::LeftNeighbour ? index : index + 2;
            for (int i = 0; i < nameCount(m.row); ++i) {
                // The names hold two levels of formatting. Printing "Slope from {%d}|%%.0f dB/oct"
                // with 3 gives "Slope from {3}|%.0f dB/oct", which leaves the value's own format
                // for the element. A single percent sign in the table would be consumed here, with
                // no argument to match it.
                std::snprintf(text, sizeof text, m.row.names[i], neighbour);
                names[i] = text;
                row.names[i] = names[i].c_str();
            }
        } else if (m.names == Names::Number) {
            // Nothing is printed here for the plain number; the flag passes that on, and the
            // number goes along as the last argument of defineWithDefault(). The neighbour names
            // cannot go that way, since their number differs from n.
            row.flags |= kIndexedNames;
        }
        switch (m.factor) {
        case Factor::None:
            break;
        case Factor::Attack:
            row.displayFactor = state.attackFactor;
            break;
        case Factor::Release:
            row.displayFactor = state.releaseFactor;
            break;
        case Factor::SpeedLimit:
            // The time is read from the target at this moment, so it is the value of the element
            // of the same index built just before. With numerator 3000 an attack time of 1000
            // gives a factor of 3. The floor stands in for a missing element and also keeps a time
            // of 0 from causing a division by zero.
            row.displayFactor = rules::speedFactor(m.numerator, t.number(m.speedOf + index, m.floor),
                                                   m.floor);
            break;
        case Factor::Total:
            // The gate's band levels are relative, so they are shown with the total as their
            // factor. The stored value stays the relative one.
            row.displayFactor = state.total;
            break;
        }
    }
};

/// Builds indices 0 .. count - 1 of a family; `after(i)` runs once index i's
/// members are all registered.
template <typename After>
void defineFamily(DefinitionContext& context, std::span<const Member> members, int count,
                  const FamilyState& state, After&& after) {
    // Expands the table index by index, not member by member. A member can thus rely on the
    // earlier members of its own index and on all of the lower indices, which the speed limits and
    // the frequency labels need. Registration comes first and visibility second, because the flag
    // is set by id on an element that must exist. `after` is called for each index, including
    // those that are not in use.
    DefinitionTarget& t = context.target();
    for (int i = 0; i < count; ++i) {
        for (const Member& m : members) {
            // A skipped member leaves a gap in the ids, not a hidden element. Code that later
            // addresses such an id by base and index meets an element that was never registered by
            // this table.
            if (i < m.first || i > m.last)
                continue;
            const IndexedRow r(m, i, state, t);
            // The function wins over the literal when both are given. The band monitor row has
            // lit(0), yet its default comes from the settings' monitor array, since its member has
            // a `value`.
            const double d =
                m.value != nullptr ? m.value(context.processing(), i) : m.row.defaultRef.literal;
            std::string text;
            // The text is taken from an element already registered for the same index. The label
            // 13464 + i prints the frequency held by 5543 + i, so the frequency member has to come
            // first in the table; a missing one would be printed as 0.
            if (m.textFrom >= 0) {
                char printed[32];
                mic::frequencyText(t.number(m.textFrom + i, 0.0), printed, sizeof printed);
                text = printed;
            }
            // The last argument is the number n, which counts from 1 where the index counts from
            // 0. The row, its texts and `text` end with this pass of the loop.
            context.defineWithDefault(r.row, d, text, i + 1);
            // Indices beyond the number in use are built all the same and merely start hidden, so
            // a later change of the band count finds its elements in place. With N = 4 indices 0
            // to 3 pass and 4 to 8 do not.
            const bool inUse = i < state.inUse;
            switch (m.shown) {
            case Shown::Always:
                break;
            case Shown::InUse:
                t.setVisibleFlag(r.row.id, inUse);
                break;
            case Shown::NotLast:
                // With N = 4 the right slopes of indices 0, 1 and 2 are visible and that of index
                // 3 is not, although band 4 itself is in use: it has no band in use to its right.
                // With N = 1 none is visible.
                t.setVisibleFlag(r.row.id, inUse && i < state.inUse - 1);
                break;
            case Shown::FlatTops:
                // Two conditions meet here: the band is in use and the switch for flat tops is on.
                // The switch is read once into the state, so it has to be set before the family is
                // built.
                t.setVisibleFlag(r.row.id, inUse && state.flatTops);
                break;
            }
        }
        // Runs after the visibility of all members of this index is set, so whatever the callback
        // decides about visibility stands. The microphones use this to hide their balances.
        after(i);
    }
}

template <std::size_t N>
void defineFamily(DefinitionContext& context, const Member (&members)[N], int count,
                  const FamilyState& state) {
    // Takes a table as an array and passes its length on, for families that need nothing done
    // between the indices. The call below names std::span explicitly to reach the general version.
    defineFamily(context, std::span<const Member>(members), count, state, [](int) {});
}

/// Whether a float with end texts is in use: above its low end value (when it
/// has a low end text) and below its high end value (when it has a high one).
/// Compared as the element holds them, in single precision.
bool inUse(double value, const DefinitionRow& row) {
    // The casts matter at the border. 0.3 held in single precision is about 0.300000012, which is
    // above the double 0.3, so a gate set exactly to its "off" value would count as on. With the
    // limit rounded the same way the two are equal and the gate counts as off. An end without text
    // sets no limit.
    return rules::inUse(value, {.hasLow = row.lowEnd.text != nullptr,
                                .low = static_cast<float>(row.lowEnd.value),
                                .hasHigh = row.highEnd.text != nullptr,
                                .high = static_cast<float>(row.highEnd.value)});
}

/// The row of `id` in a table (the table's first row when none has it).
const DefinitionRow& rowWithId(std::span<const DefinitionRow> rows, std::int32_t id) {
    // The search is linear and returns a reference into the table, so the table must not be empty.
    // The fallback only keeps the reference valid; the callers below ask for ids that their own
    // table holds.
    for (const DefinitionRow& row : rows)
        if (row.id == id)
            return row;
    return rows.front();
}

/// Raises element `upper` to at least the value of element `lower`.
void raiseToPartner(DefinitionTarget& t, std::int32_t upper, std::int32_t lower) {
    // Only the upper element can change. With a gate freeze of 200 a slowdown of 50 becomes 200,
    // while a slowdown of 300 stays. Both have to be registered by now: a missing lower element
    // reads as 0 and would raise nothing above it.
    t.setNumber(upper, rules::raisedTo(t.number(upper, 0.0), t.number(lower, 0.0)));
}

void setShownAndVisible(DefinitionTarget& t, std::int32_t id, bool on) {
    // The two flags are separate: the shown flag decides whether the element takes part in the
    // page layout, the visible flag whether it can be seen there. Elements that come and go as a
    // whole need both, or a gap or an unreachable element could remain.
    t.setShownFlag(id, on);
    t.setVisibleFlag(id, on);
}

/// An element's value, 0 while it is unavailable.
bool on(DefinitionTarget& t, std::int32_t id) { return t.number(id, 0.0) != 0.0; }

constexpr std::uint32_t kHear = kNotSaved | kNotLoadable; ///< solo listening never reaches a file

// ---- Top page and virtual console ------------------------------------------------------
constexpr DefinitionRow kTopHead[] = {
    header(14439, "ID_SUBLEVEL_RIVU_TOGGLES", "RIVU overview"),
    header(14440, "ID_OPEN_RIVU_TOGGLES", "RIVU overview"),
    header(11389, "ID_OPEN_RIVU", "Generic", 2).atLevel(0),
    choice(5892, "PARAM_RIVU_InputSelection", "MicSelec", "Use channels", {"Use channels|%s"},
           kMicChannelSelectionOptions, 32, RECORD(LUMIVOX_STAGED_FIELD(micMix.mixMode)))
        .atLevel(0),
    decibels(
        5888, "PARAM_RIVU_OutputLevel", "MicPosA", "Microphone injection level",
        {"Post-processing injection level|%+.1f dB (%.0f%%)", "Injection level|%+.1f dB (%.0f%%)"},
        {1, 0, 10, 100, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(micMix.masterGain)))
        .atLevel(0),
    header(14038, "ID_OPEN_RIVU_OUT", "RIVU"),
    header(14175, "ID_OPEN_RIVU_OUT2", "RIVU"),
    header(14020, "ID_OPEN_RIVU_MICROPHONES", "Microphones"),
    header(14021, "PARAM_MIC_NAMES", "Mic"),
    header(11748, "ID_OPEN_RIVU_VIRTUAL_CONSOLE", "Virtual console", 2).atLevel(0),
};

constexpr MeterScale kConsoleScale{1, 36, -36, 6, 1};

/// Each microphone's balance has a key of its own; older files hold one
/// shared "Balance", which the settings loader hands to microphone 2 too.
constexpr const char* kBalanceKeys[2] = {"Balance", "Mic 2 balance"};

// Each of the two microphones gets a name, a switch, a balance, a gain and two output bars. The
// bars 11755 and 14176 read the same meters, 42 and 43 for index 0 and 44 and 45 for index 1; the
// second bar leaves its visibility to its availability. None of the members depends on a count in
// use, hence Shown::Always throughout; the balance is hidden or shown by defineTopPage() instead.
const Member kMicrophones[] = {
    {.row = header(14022, "PARAM_MIC_NAME_%d", "%d"),
     .shown = Shown::Always,
     .names = Names::Number},
    {.row = boolean(6832, "PARAM_MIC_Virtual_%d_on", 1, "MicEna%02d", "Mic %d enabled", {"ON|%s"},
                    {}, 0, 50)
                .atLevel(0),
     .value = [](const ProcessingSettings& s,
                 int m) { return s.micMix.channelEnable[m] ? 1.0 : 0.0; },
     .shown = Shown::Always,
     .bindings = kMicEnables.data()},
    {.row = withFlags(number(6869, "PARAM_MIC_Virtual_%d_balance", "MicBal%02d", "",
                             {"Balance|%+.2f", "Bal|%+.2f"}, {1, -1, 1, 1, 1, 1}, {})
                          .atLevel(0),
                      0, 50),
     .value = [](const ProcessingSettings& s, int m) { return double(s.micMix.pan[m]); },
     .shown = Shown::Always,
     .keys = kBalanceKeys,
     .bindings = kMicBalances.data()},
    {.row = withFlags(decibels(6848, "PARAM_MIC_Virtual_%d_level", "MicLvl%02d", "Mic %d level",
                               {"Gain|%.1f dB"}, {1, 0, 1, 100, 1, 1}, 1, {})
                          .atLevel(0),
                      0, 50),
     .value = [](const ProcessingSettings& s, int m) { return double(s.micMix.channelGain[m]); },
     .shown = Shown::Always,
     .bindings = kMicLevels.data()},
    {.row = bars(11755, "PARAM_MIC_Virtual_%d_OUTPUT", MeterBlock::MicrophoneChain, kConsoleMeters,
                 1, kConsoleScale, 4, 0, true, 50)
                .atLevel(0),
     .shown = Shown::Always,
     .meterStride = 2},
    {.row = bars(14176, "PARAM_MIC_Virtual_%d_OUTPUT_TOP", MeterBlock::MicrophoneChain,
                 kConsoleMeters, 1, kConsoleScale, 4, kVisibleFollowsAvailability, true),
     .shown = Shown::Always,
     .meterStride = 2},
};

// defineTopPage() registers this table in two halves of two rows, the scales first and the console
// page after them. A row added here means that the counts there have to change too.
constexpr DefinitionRow kTopTail[] = {
    dbScale(14039, "PARAM_MIC_DBS", kConsoleScale),
    dbScale(14192, "PARAM_MIC_DBS_TOP", kConsoleScale),
    page(11747, "ID_SUBLEVEL_RIVU_VIRTUAL_CONSOLE", 1, {"Virtual console", "Console"}).atLevel(0),
    header(11749, "ID_OPEN_RIVU_VIRTUAL_CONSOLE2", "Virtual console", 4).atLevel(0),
};

void defineTopPage(DefinitionContext& context) {
    // The page row comes before the section is chosen, and the section before the rows that belong
    // to it. The input selection in kTopHead has to be registered before its value is read for the
    // balances; without it the fallback 0 would count as not mono.
    DefinitionTarget& t = context.target();
    context.define(page(11295, "ID_SUBLEVEL_RIVU", 0, {"The RIVU"}).atLevel(0));
    context.selectSection(kSectionMicrophone);
    context.defineAll(kTopHead);
    // The balances matter only when both channels are summed ("Mono").
    const bool mono = t.number(5892, 0.0) == 3.0;
    // Collected over the microphones by the callback and read after the family is complete. A
    // decision taken inside the callback would know only the microphones built so far.
    bool anyOn = false;
    defineFamily(context, std::span<const Member>(kMicrophones), 2, FamilyState{}, [&](int m) {
        // The switch of this microphone is registered by the time the callback runs. Once one of
        // them is on the result stays true, and the remaining switches are no longer read.
        anyOn = anyOn || on(t, 6832 + m);
        t.setVisibleFlag(6869 + m, mono);
    });
    // The first half of the table: both decibel scales. They are registered before the next line
    // addresses one of them by id.
    context.defineAll(std::span(kTopTail, 2));
    // The top scale stands beside the microphones' bars, so one enabled microphone is enough to
    // show it. With microphone 1 off and microphone 2 on it is visible; with both off it is
    // hidden. The scale 14039 is left as its row made it.
    t.setVisibleFlag(14192, anyOn);
    context.defineAll(std::span(kTopTail + 2, 2));
}

// ---- Dehummer ---------------------------------------------------------------------------
constexpr DefinitionRow kDehummerHead[] = {
    page(11296, "ID_SUBLEVEL_PNR_MIC", 1, {"Dehummer"}).passwordLocked().atLevel(1),
    header(11297, "ID_OPEN_PNR_MIC", "Dehummer main").passwordLocked().atLevel(0),
    boolean(5372, "PARAM_pnr_on_MIC", 1, "bPnEnabl", "Enabled", {"Dehummer|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micPnr.enabled))).passwordLocked()
        .atLevel(0),
    header(13987, "ID_OPEN_PNR_SOUND_MIC", "Sound"),
    header(13988, "ID_OPEN_PNR_LEARNING_MIC", "Training"),
    header(13989, "ID_OPEN_PNR_FILTERING_MIC", "Filtering"),
    DefinitionRow{.id = 13986,
                  .identifier = "NOSAVEPARAM_dehummer_status_MIC",
                  .kind = ElementKind::String,
                  .shortCode = "",
                  .key = "",
                  .names = {"Status|%s"},
                  .flags = kNotSaved | kNotEditable,
                  .maxLength = 128}
        .atLevel(0),
    boolean(8260, "PARAM_pnr_hear_MIC", 0, "PnHearMC", "Hear", {"Hear|%s"}, lit(0), kHear),
    boolean(5373, "PARAM_pnr_diff_MIC", 0, "bPnDiff", "Differenec", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micPnr.difference)), kVisibleFollowsAvailability)
        .atLevel(1),
    decibels(5374, "PARAM_pnr_min_multiplier_MIC", "bPnMiMul", "Minimum Multiplier",
             {"Minimum Multiplier|%+.1f dB (%.0f%%)"}, {1, 0.25, 2, 10, 1, 100}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micPnr.minMultiplier)))
        .atLevel(3),
    decibels(5375, "PARAM_pnr_avg_multiplier_MIC", "bPnAvMul", "AVG Multiplier",
             {"AVG Multiplier|%+.1f dB (%.0f%%)"}, {1, 0.25, 2, 10, 1, 100}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micPnr.avgMultiplier)))
        .atLevel(2),
    number(5376, "PARAM_pnr_sigma_multiplier_MIC", "bPnSiMul", "Sigma",
           {"Sigma (variance multiplier)|%+.1f", "Sigma|%+.1f"}, {1, 0, 5, 10, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micPnr.sigmaMultiplier)))
        .atLevel(2),
    number(5377, "PARAM_pnr_sigma_steepness_MIC", "bPnSiStp", "Sigma Steepness",
           {"Sigma Steepness|%.0f%%"}, {0, 0, 1, 1, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(micPnr.sigmaSteepness)))
        .atLevel(3),
    header(11300, "ID_OPEN_PNR_ANALYSIS_MIC", "ANALYSIS STEP").atLevel(0),
    header(13990, "ID_OPEN_PNR_ANALYSIS_LEARN_MIC", "Train"),
    header(13991, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS_MIC", "Training parameters"),
    header(13992, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2_MIC",
           "Parameters that affect training - must be set before training"),
    header(13993, "ID_OPEN_PNR_FILTER_SETTINGS_MIC", "Dehummer filter strength"),
    header(13994, "ID_OPEN_PNR_FILTER_SETTINGS2_MIC", "Dehummer active filtering settings"),
    header(14259, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2_MEDIAN_MIC", "Minimum value"),
    header(14260, "ID_OPEN_PNR_ANALYSIS_LEARN_PARAMS2_AVERAGE_MIC", "Average and Sigma values"),
    number(5378, "PARAM_pnr_analysis_min_median_position_MIC", "bPnAnMMP",
           "Minimum Median Position", {"Ignore lowest measurements for minimum|%.0f%%"},
           {0, 0, 1, 1, 1, 100}, RECORD(LUMIVOX_STAGED_FIELD(micPnr.minMedianPosition)))
        .atLevel(3),
    number(5379, "PARAM_pnr_analysis_ignore_lowest_values_MIC", "bPnAnILV", "Ignore lowest values",
           {"Ignore lowest measurements|%.0f%%"}, {0, 0, 0.5, 1, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(micPnr.ignoreLowest)))
        .atLevel(3),
    number(5380, "PARAM_pnr_analysis_ignore_highest_values_MIC", "bPnAnIHV",
           "Ignore highest values", {"Ignore highest measurements|%.0f%%"}, {0, 0, 0.5, 1, 1, 100},
           RECORD(LUMIVOX_STAGED_FIELD(micPnr.ignoreHighest)))
        .atLevel(3),
    boolean(5381, "PARAM_analysis_collect_data_MIC", 1, "PnColleM", "Collect Data",
            {"Train with current input|%s"}, PROCESSING(micPnr.training.load()), kNotSaved)
        .passwordLocked()
        .atLevel(0),
    boolean(13995, "PARAM_analysis_collect_data_add_MIC", 1, "PnCollM2", "Collect Data",
            {"Train with current input, add to existing training data|%s"},
            PROCESSING(micPnr.training.load()), kNotSaved)
        .atLevel(0),
    DefinitionRow{.id = 11298,
                  .identifier = "PARAM_PNR_RESET_MIC",
                  .kind = ElementKind::Button,
                  .names = {"Clear training data|"},
                  .action = ButtonAction::ClearMicDehummerTraining}.passwordLocked()
        .atLevel(0),
    header(11299, "ID_OPEN_PNR_CONTINUOUS_MIC", "Continuous Learning").atLevel(0),
    boolean(5382, "PARAM_pnr_continuous_learning_MIC", 1, "bPnCont", "Continuous learning",
            {"Continuous learning (EXTREME CPU)|%s", "Continuous (HIGH CPU)|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micPnr.continuousLearning)))
        .atLevel(3),
    // The range the interval is created with; its factory default (10 s) lies
    // above it and is kept as constructed.
    number(5383, "PARAM_pnr_continuous_learning_time_MIC", "bPnCLTm",
           "Continuous learning interval",
           {"Learn from the past (EXTREME CPU LOAD)|%+.1f sec", "Interval|%+.1f s"},
           {1, 0.1, 0.5, 3600, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(micPnr.learningTime)))
        .atLevel(3),
    boolean(5384, "PARAM_pnr_new_valid_data_available_MIC", 0, "bPnExter",
            "External PNR data available", {"External Dehummer data available|%s"}, lit(0),
            kStoredState0),
    header(14095, "ID_OPEN_DEHUMMER_SPECTRA_MIC", "Dehummer"),
    {.id = 14096,
     .identifier = "INPUT_DEHUMMER_INPUT_MIC",
     .kind = ElementKind::Spectrum,
     .names = {"|"},
     .flags = kBypassDisplay},
    {.id = 14097,
     .identifier = "INPUT_DEHUMMER_OUTPUT_MIC",
     .kind = ElementKind::Spectrum,
     .names = {"|"},
     .flags = kBypassDisplay,
     .style = 1},
};

// Registers the dehummer's rows one at a time, since some depend on the training state and on rows
// before them. That state is read once, ahead of the loop, so the status text and the two training
// switches are based on the same picture even if the training changes meanwhile.
void defineDehummer(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMicrophoneDehummer);
    const PnrSharedState& pnr = context.processing().micPnr;
    const bool collecting = mic::training(&pnr);
    // The trained filter is usable when it fits the current format and no
    // training runs (a fresh instance holds none).
    const bool usable = mic::filterReady(&pnr);
    for (const DefinitionRow& row : kDehummerHead) {
        // Registration comes before the switch, because the cases below address the element by its
        // id. A case can read rows above its own; the visibility of 14095, for instance, depends
        // on the enable switch 5372 near the top of the table.
        context.define(row);
        switch (row.id) {
        case 13986:
            t.setText(13986, mic::dehummerStatus(on(t, 5372), collecting, usable, on(t, 5382)));
            break;
        case 5381:
            setShownAndVisible(t, 5381, !usable);
            // The two training switches exclude each other. Without a usable filter the plain
            // training is offered; with one, the row that adds to the existing data takes its
            // place. `usable` goes in negated here and unchanged for 13995, so exactly one of them
            // is shown.
            break;
        case 13995:
            setShownAndVisible(t, 13995, usable);
            break;
        case 14095:
            // The spectra's group header shows only while the dehummer is enabled. The two spectra
            // after it are left as their rows made them.
            t.setVisibleFlag(14095, on(t, 5372));
            break;
        default:
            break;
        }
    }
}

// ---- Dereverb and noise gate ------------------------------------------------------------
constexpr DefinitionRow kDeReverb[] = {
    page(12298, "ID_SUBLEVEL_DEREVERB_MIC", 1, {"DeReverb"}).passwordLocked().atLevel(1),
    header(12299, "ID_OPEN_DEREVERB_MAIN_MIC", "Mic DeReverb").atLevel(0),
    boolean(7242, "PARAM_DeReverb_Enabled_MIC", 1, "bDerMEna", "Enabled", {"DeReverb|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micDeReverb.enabled)))
        .atLevel(0),
    decibels(7243, "PARAM_DeReverb_reverb_level_MIC", "bDerMLev", "Reverb level",
             {"Reverb level|%+.0f dB"}, {1, 0, 10, 100, 1, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micDeReverb.reverbLevel)))
        .atLevel(0),
    number(7244, "PARAM_DeReverb_reverb_6dBfade_ms_MIC", "bDerMDrp", "Reverb 6 dB drop speed",
           {"Reverb fadeout|%.1f ms / 6dB", "Drop speed|%.1f ms/6dB", "Drop speed|%.1f ms"},
           {1, 0, 2000, 10000, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(micDeReverb.dropTime)))
        .atLevel(3),
};

// Shared by the total and the relative band levels, which are both shown against a reference of
// 100. Keeping one range for both makes their sliders behave alike.
constexpr Range kNoiseLevelRange{1, 0, 10, 100, 4, 1};

// The total level is registered with a fixed default of 1 and bound to micNoiseGateLevels, unlike
// the enable and difference switches, which are bound to the gate's record itself. Its position in
// this table matters too: the band family that follows takes its display factor from this element.
constexpr DefinitionRow kNoiseGateHead[] = {
    page(11301, "ID_SUBLEVEL_NOISE_MIC", 1, {"Noise gate"}).passwordLocked().atLevel(1),
    dbScale(14003, "PARAM_NoiseGate_Display_DBS_MIC", {1, -18, 0, 6, 1}, kBypassDisplay),
    header(11302, "ID_OPEN_NOISEGATEMAIN_MIC", "Mic Noise gate").passwordLocked().atLevel(0),
    boolean(5385, "PARAM_NoiseEnabled_MIC", 1, "bNoisEna", "Enabled", {"Noise gate|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micNoiseGate.enabled))).passwordLocked()
        .atLevel(0),
    boolean(5386, "PARAM_NoiseDiff_MIC", 0, "bNoisDif", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micNoiseGate.hearRemoved)), kVisibleFollowsAvailability)
        .atLevel(1),
    header(11303, "ID_OPEN_NOISEGATELEVELS_MIC", "Noise gate").atLevel(0),
    // The total and the relative band levels are the gate's inputs; the gate
    // record holds the effective levels the passes derive from them.
    decibels(5387, "PARAM_NoiseLevel_MIC", "bNoisLev", "Noise level",
             {"Total noise removal|%+.0f dB"}, kNoiseLevelRange, 100, lit(1.0))
        .passwordLocked()
        .atLevel(0)
        .boundTo(LUMIVOX_STAGED_FIELD(micNoiseGateLevels.total)),
    header(14004, "ID_OPEN_NOISEGATELEVELBAND_BAND_MIC", "Filtering per band"),
    header(11304, "ID_OPEN_NOISEGATELEVELBAND_MIC", "Noise gate level per band").atLevel(1),
};

// Seven bands, each with a relative level, a label and a pair of meters. Identifiers here count
// from 1, so index 0 is Band1 with id 5388. The level's name carries "{%d}" for the band number
// and "%%+.0f" for the value, so the number can be printed first without touching the value's
// format. The meters run from 0 and 1 for the first band to 12 and 13 for the seventh.
const Member kNoiseGateBands[] = {
    {.row = withFlags(decibels(5388, "PARAM_NoiseGate_Band%d_MIC", "bNoisLv%d",
                               "Relative noise gate level - Band %d",
                               {"Relative band {%d} noise removal|%%+.0f dB"}, kNoiseLevelRange,
                               100, lit(1.0))
                          .atLevel(1),
                      0, 50),
     .shown = Shown::Always,
     .factor = Factor::Total,
     .names = Names::Number,
     .identifierFrom = 1,
     .bindings = kNoiseGateBandLevels.data()},
    {.row = {.id = 13996,
             .identifier = "PARAM_NoiseGate_Label_Band%d_MIC",
             .kind = ElementKind::DisplayText,
             .names = {"Band %d|"}},
     .shown = Shown::Always,
     .names = Names::Number,
     .identifierFrom = 1},
    {.row = bars(11305, "PARAM_NoiseGate_OutBar_Band%d_MIC", MeterBlock::MicrophoneChain,
                 kNoiseGateMeters, 1, {1, -18, 0, 6, 1}, 6, kBypassDisplay, false, 50)
                .atLevel(1),
     .shown = Shown::Always,
     .meterStride = 2,
     .identifierFrom = 1},
};

// Two sections are filled in turn, and each is selected before its rows are registered. The noise
// gate's head has to precede its bands because the bands are shown relative to the total level
// found there.
void defineDeReverbAndNoiseGate(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMicrophoneDeReverb);
    context.defineAll(kDeReverb);
    context.selectSection(kSectionMicrophoneNoiseGate);
    context.defineAll(kNoiseGateHead);
    FamilyState state;
    // Read back from the element and not from the settings, so the bands are scaled with the value
    // that the element really holds. Read any earlier, it would give the fallback 1 and the bands
    // would ignore the total.
    state.total = t.number(5387, 1.0);
    const EightBandMultiband2Settings& gate = context.processing().micNoiseGate;
    defineFamily(context, std::span<const Member>(kNoiseGateBands), 7, state, [&](int k) {
        // The meter of each band is captioned with its frequency from the gate's record. This has
        // to wait until the bar of this index exists, which is why it is done in the callback.
        t.setFrequencyCaption(11305 + k, gate.bandFrequency[k]);
    });
    context.define(header(14098, "ID_OPEN_NOISEGATE_OUT3_MIC", "Noise gate"));
    // The output group has no state of its own; it follows the gate's enable switch, registered
    // with the head rows above.
    t.setVisibleFlag(14098, on(t, 5385));
}

// ---- AGC --------------------------------------------------------------------------------
constexpr Range kAgcGateRange{1, 0, 524288, 33554432, 5, 1};
// Used for the greatest attack and release speeds of the AGC, the bands and the wideband
// compressor. It reaches 50 while those rows put "unlimited" at 49. The lower end stays above 0,
// so a speed limit cannot be set to stand still.
constexpr Range kSpeedLimitRange{1, 0.0001, 50, 32768, 5, 1};

// Four pairs in this table depend on their order. The attack speed 5399 precedes its limit 5400
// and the release speed 5405 its limit 5406, because the limit's display factor is computed from
// the speed. The detection thresholds 5402 and 5403 and the gate levels 5408 and 5409 are ordered
// so that the second can be raised to the first. Moving a row across its partner would make the
// code read a fallback.
constexpr DefinitionRow kAgc[] = {
    page(11312, "ID_SUBLEVEL_AGC_MIC", 1, {"AGC"}).passwordLocked().atLevel(1),
    header(11313, "ID_OPEN_AGC_MIC", "Main").passwordLocked().atLevel(0),
    boolean(5395, "PARAM_DualbandEnabled_MIC", 1, "bAgEnabl", "Enabled", {"AGC|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micAgcCommon.enabled))).passwordLocked()
        .atLevel(0),
    boolean(5396, "PARAM_DualbandDiff_MIC", 0, "bAgDif", "Difference", {"Difference|%s"}, lit(0),
            kNotSaved),
    bars(11314, "ID_Agc_OutBar_2_MIC", MeterBlock::MicrophoneChain, kAgcMeters, 1,
         {1, -36, 0, 6, 1}, 9, kBypassDisplay)
        .atLevel(0),
    header(14099, "ID_OPEN_AGC_OUT3_METERBAR_MIC", "AGC", 1, kVisibleFollowsAvailability),
    dbScale(14100, "PARAM_AGC_Display_DBS2_MIC", {1, -36, 0, 6, 1}, kBypassDisplay),
    header(14015, "ID_OPEN_AGC2_GATE_MIC", "Release gate"),
    header(14016, "ID_OPEN_AGC2_ATTACK_MIC", "Attack"),
    header(14017, "ID_OPEN_AGC2_RELEASE_MIC", "Release"),
    header(14019, "ID_OPEN_AGC2_WINDOW_MIC", "Window"),
    header(11315, "ID_OPEN_AGC2_SPEEDS3_MIC", "Levels").atLevel(0),
    decibels(5397, "PARAM_DualbandDrive_MIC", "bAgDrive", "Drive", {"Drive|%+.1f dB"},
             {1, 1, 32, 100, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(micAgcCommon.levelScale)))
        .atLevel(0),
    withFactor(decibels(5398, "PARAM_DualbandVol1_MIC", "bAgTarge", "Maximum volume - Band 1",
                        {"Target level|%+4.1f dB"}, {1, 1000, 150000, 327680, 1, 1}, 32768,
                        PROCESSING(micAgcCommon.threshold))
                   .atLevel(0),
               0.3838)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgcCommon.threshold)),
    header(11316, "ID_OPEN_AGC2_ATTACK3_MIC", "Attack").atLevel(1),
    withFactor(number(5399, "PARAM_AGC2_downspeed_MIC", "bSi2Dwn",
                      "Attack (time to drop 86%% in ms)", {"Attack speed|%.1f$ ms"},
                      {kModeCoarse, 0, 8000, 10000, 3, 1}, PROCESSING(micAgcCommon.attackTimeScale),
                      kReversedSlider)
                   .atLevel(1),
               0.25)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgcCommon.attackTimeScale)),
    withHigh(number(5400, "PARAM_AGC2_attackSpeedThreshold_MIC", "bA2AThre", "Max Attack Speed",
                    {"Max attack speed|%.3f dB/s"}, kSpeedLimitRange,
                    PROCESSING(micAgc.attackLimitDb))
                 .atLevel(3),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgc.attackLimitDb)),
    header(11317, "ID_OPEN_AGC2_SJP_MIC", "Sudden jump protection").atLevel(1),
    boolean(5401, "PARAM_AGC2_sudden_jump_protection_on_MIC", 0, "bA2SJPOn",
            "Sudden Jump Protection", {"Sudden Jump Protection|%s"}, RECORD(LUMIVOX_STAGED_FIELD(micAgc.extraBandOn)))
        .atLevel(1),
    header(14294, "ID_OPEN_AGC2_SJP_MIC_MORE", "Sudden jump protection settings"),
    header(14295, "ID_OPEN_AGC2_SJP_MIC_MORE2", "Sudden jump protection"),
    number(5402, "PARAM_AGC2_sudden_jump_minimum_detection_threshold_MIC", "bA2SJPTM",
           "Sudden Jump Protection Minimum detection threshold",
           {"Minimum detection threshold|%.1f"}, {1, 0, 24, 96, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micAgc.extraFloorDb)))
        .atLevel(3),
    number(5403, "PARAM_AGC2_sudden_jump_full_detection_threshold_MIC", "bA2SJPTF",
           "Sudden Jump Protection Full detection threshold", {"Full detection threshold|%.1f"},
           {1, 0, 24, 96, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(micAgc.extraCeilDb)))
        .atLevel(3),
    number(5404, "PARAM_AGC2_sudden_jump_level_boost_MIC", "bA2SJPTB",
           "Sudden Jump Protection Use Level Boost", {"Level boost|%.1f"}, {1, 0, 12, 96, 1, 1},
           lit(1.0))
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgc.extraThresholdDb)),
    header(11318, "ID_OPEN_AGC2_RELEASE3_MIC", "Release").atLevel(1),
    withFactor(number(5405, "PARAM_AGC2_upspeed_MIC", "bAg2Ups",
                      "Release (time to rise 10 dB in ms)", {"Release speed|%.1f$ ms"},
                      {kModeCoarse - 1, 0.001, 100000, 1000000, 8, 1},
                      PROCESSING(micAgcCommon.releaseTimeScale), kReversedSlider)
                   .atLevel(1),
               0.4)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgcCommon.releaseTimeScale)),
    withHigh(number(5406, "PARAM_AGC2_releaseSpeedThreshold_MIC", "bA2RThre", "Max Release Speed",
                    {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"}, kSpeedLimitRange,
                    PROCESSING(micAgc.releaseLimitDb))
                 .atLevel(3),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgc.releaseLimitDb)),
    header(11319, "ID_OPEN_AGC2_GATE3_MIC", "Release Gate").atLevel(2),
    withLow(decibels(5408, "PARAM_AGC2_gate_threshold_hard_MIC", "bAg2GStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB", "Freeze|%+.1f dB"}, kAgcGateRange, 32768,
                     PROCESSING(micAgc.gateThresholdSetting))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgc.gateThresholdSetting)),
    withLow(decibels(5409, "PARAM_AGC2_gate_MIC", "bAg2Gat", "Gate level",
                     {"Gate slowdown|%+.1f dB", "Gate|%+.1f dB"}, kAgcGateRange, 32768,
                     PROCESSING(micAgcCommon.gateTop))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgcCommon.gateTop)),
    header(5410, "ID_OPEN_AGC2_FEEDBACK3_MIC", "Behavior").atLevel(1),
    header(14018, "ID_OPEN_AGC2_DETECTION4_MIC", "Detection settings"),
    header(14296, "ID_OPEN_AGC2_RATIO3_MIC", "Ratio"),
    ratio(5411, "PARAM_Dualband_Ratio_MIC", "bAgRat", "Ratio", {"Ratio|%.1f : 1"},
          RECORD(LUMIVOX_STAGED_FIELD(micAgcCommon.ratio)), {"off", 1000})
        .atLevel(1),
    decibels(5412, "PARAM_AGC2_max_release_speedup_MIC", "bA2MRS",
             "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(micAgc.releaseCurveSetting)))
        .atLevel(3),
    withLow(number(5413, "PARAM_Dualband_Window_MIC", "bAgWin", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, PROCESSING(micAgcCommon.gainRangeDb))
                .atLevel(1),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(micAgcCommon.gainRangeDb)),
};

/// A copy of a row with a display factor computed at build time.
void defineWithFactor(DefinitionContext& context, const DefinitionRow& row, double factor) {
    // The tables are constant, so the factor goes into a copy. The texts are not copied along;
    // they are literals that both rows can point to.
    DefinitionRow copy = row;
    copy.displayFactor = factor;
    context.define(copy);
}

// Two switches run for each row. The first decides how the row is registered, the second adjusts
// the registered element; they cannot be merged into one step, as the adjustments need the element
// to exist.
void defineAgc(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMicrophoneAgc);
    for (const DefinitionRow& row : kAgc) {
        switch (row.id) {
        case 5400:
            // The factor is 7500 divided by the attack time, which is not allowed below 0.003. An
            // attack time of 750 gives 10. The same 0.003 serves as the fallback, so a missing
            // attack time ends up at the floor.
            defineWithFactor(context, row, rules::speedFactor(7500, t.number(5399, 0.003), 0.003));
            break;
        case 5406:
            // The release counterpart of the case above, with its own numerator and floor. A
            // release time of 630 gives 1260 / 630 = 2.
            defineWithFactor(context, row, rules::speedFactor(1260, t.number(5405, 0.0018), 0.0018));
            break;
        default:
            context.define(row);
            break;
        }
        switch (row.id) {
        case 5396: // registered, but out of every page layout
            t.setShownFlag(5396, false);
            break;
        case 5403:
            // Full detection may not start below the level where detection begins. A minimum of 10
            // with a full threshold of 6 is registered as 10 and 10; the minimum is not lowered.
            raiseToPartner(t, 5403, 5402);
            break;
        case 5409:
            // The slowdown has to begin at or above the level where the release freezes, so a
            // lower value is raised to the freeze level. The multiband and the wideband compressor
            // apply the same rule to their gates.
            raiseToPartner(t, 5409, 5408);
            break;
        default:
            break;
        }
    }
}

// ---- Multiband: main page ---------------------------------------------------------------
constexpr Range kFractionRange{0, 0, 1, 1, 1, 100};
// For the gate freeze of the whole multiband. It reaches 524288, sixteen times the reference of
// 32768, whereas the gates of single bands end at the reference itself.
constexpr Range kWidebandGateRange{1, 0, 524288, 33554432, 5, 1};
// The ends are reciprocals of each other, 1 / 0.1 = 10, which suits the master multipliers: they
// are shown on a reciprocal curve with 1 in the middle, and aggressiveness is even stored as its
// reciprocal.
constexpr Range kMultiplierRange{1, 0.1, 10, 100, 2, 1};
/// "Aggressiveness" of the multiband: a hotter setting shortens the bands'
/// times, so the block's time factor is its reciprocal (at most 100).
constexpr RecordBinding kMicAggressiveness{
    [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {
        // A stored factor of 0.5 is shown as an aggressiveness of 2. The lower bound of 0.01 keeps
        // a factor of 0 from dividing by zero and limits the result to 100.
        return 1.0 / std::max(static_cast<double>(s.micMultiband.totalMultiplier), 0.01);
    },
    [](Common&, ProcessingSettings& s, int, double v) {
        // The inverse of the reading function, with the same bound: 2 is stored as 0.5 and 0.1 as
        // 10. Both directions have to be changed together, or a value would move each time it is
        // read and written back.
        s.micMultiband.totalMultiplier = 1.0f / std::max(static_cast<float>(v), 0.01f);
        // This field is part of the settings themselves, so the store cannot fail. The band ratio
        // bindings differ: they return false when the band has no record.
        return true;
    }};

// The order follows the dependencies and not the ids. Flat band tops 5427 comes before 5428, which
// is hidden while it is on. The gate levels 5432 and 5433 come before the gate speed 5431, which
// is shown only if one of them is in use. Band coupling 5434 comes before the three rows that need
// it. The band count 5425 and the multipliers also have to be here, ahead of the band pages that
// read them.
constexpr DefinitionRow kMultibandHead[] = {
    page(11321, "ID_SUBLEVEL_MULTIBAND3_MIC", 1, {"Multiband"}).passwordLocked().atLevel(1),
    header(11322, "ID_MULTIBAND3_MIC_MAIN", "Main").passwordLocked().atLevel(0),
    boolean(5415, "PARAM_MULTIBAND3_MIC_on", 1, "bMbMEnab", "Enabled", {"Multiband 2|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micMultiband.enabled))).passwordLocked()
        .atLevel(0),
    boolean(8259, "PARAM_MULTIBAND3_MIC_Hear", 0, "MbMHear", "Hear", {"Hear|%s"}, lit(0),
            kHear | kVisibleOff),
    header(13968, "ID_OPEN_MULTIBAND3_MIC_BANDSETTINGS", "Band settings"),
    header(13969, "ID_OPEN_MULTIBAND3_MIC_OUT3", "Multiband"),
    header(13970, "ID_OPEN_MULTIBAND3_MIC_LINKING_COUPLING", "Band interactions"),
    header(13971, "ID_OPEN_MULTIBAND3_MIC_MISC", "Miscellaneous"),
    header(13972, "ID_OPEN_MULTIBAND3_MIC_MISC_MORE", "More miscellaneous settings"),
    header(13973, "ID_OPEN_MULTIBAND3_MIC_BANDSETTINGS4", "Band controls"),
    header(13974, "ID_OPEN_MULTIBAND3_MIC_BANDMIX", "Band mix"),
    header(13975, "ID_OPEN_MULTIBAND3_MIC_GATE_SPEED", "More gate settings"),
    header(13976, "ID_OPEN_MULTIBAND3_MIC_MORE_ATTACK", "More attack settings"),
    header(14273, "ID_OPEN_MULTIBAND3_MIC_MORE_ATTACK_SHAPE", "Shape"),
    header(13977, "ID_OPEN_MULTIBAND3_MIC_MORE_RELEASE", "More release settings"),
    header(14280, "ID_OPEN_MULTIBAND3_MIC_MORE_RELEASE_DETECTION", "Detection"),
    header(14281, "ID_OPEN_MULTIBAND3_MIC_MORE_RELEASE_SHAPE", "Shape"),
    header(14282, "ID_OPEN_MULTIBAND3_MIC_MORE_RELEASE_SPEEDUP", "Speedups"),
    header(13978, "ID_OPEN_MULTIBAND3_MIC_MORE_THRESHOLD", "More threshold settings"),
    header(13979, "ID_SUBLEVEL_MULTIBAND3_MIC_RATIO", "Ratio"),
    header(13980, "ID_OPEN_MULTIBAND3_MIC_LIMIT", "Limit"),
    header(13981, "ID_OPEN_MULTIBAND3_MIC_MORE_LIMITER", "More limiter settings"),
    header(13982, "ID_SUBLEVEL_MULTIBAND3_MIC_HOLD", "Gating"),
    header(13983, "ID_OPEN_MULTIBAND3_MIC_MORE_DETECTION", "More detection settings"),
    header(14289, "ID_OPEN_MULTIBAND3_MIC_MORE_DETECTION_LOOKAHEAD", "Lookahead"),
    header(14263, "ID_OPEN_MULTIBAND3_MIC_MORE_BEHAVIOR", "More behavior settings"),
    header(13984, "ID_OPEN_MULTIBAND3_MIC_MORE_SIDECHAIN", "Side chain settings"),
    header(13985, "ID_OPEN_MULTIBAND3_MIC_MORE_GATE", "More gate settings"),
    header(14233, "ID_OPEN_MULTIBAND3_MIC_MORE_GATE_SPEED", "Gate speed"),
    header(11323, "ID_OPEN_MULTIBAND3_MIC_QUICKADJUST", "Speeds").atLevel(0),
    // The density's factory value lies above its range and is kept as constructed.
    decibels(5416, "PARAM_MULTIBAND3_MIC_DensityDrive", "bMbMDens", "Density", {"Density|%+.1f dB"},
             {1, 0.5, 2, 1024, 2.5, 1}, 1, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.drive)))
        .atLevel(0),
    number(5417, "PARAM_MULTIBAND3_MIC_TotalMultiplier", "bMbMAggr", "Aggressiveness",
           {"Hotter|%c %.1f"}, kMultiplierRange, RECORD(kMicAggressiveness), kReciprocalCurve),
    header(11326, "ID_OPEN_Multiband3_MIC_Compatibility", "Compatibility").atLevel(3),
    // Shown as "Heavy CPU": on while the stored "Low CPU" is off.
    boolean(5418, "PARAM_MULTIBAND3_MIC_allow_SPEEDUP", 0, "bMbMFast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micMultiband.lowCpu)), kInverted | kDeprecated)
        .atLevel(3),
    header(11327, "ID_OPEN_MULTIBAND3_MIC_MAINLEVELS", "Levels").atLevel(1),
    decibels(5419, "PARAM_MULTIBAND3_MIC_Drive", "bMbMDriv", "Drive", {"Drive|%+.1f dB"},
             {1, 1, 8, 1024, 2.5, 1}, 1, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.curveScale)))
        .atLevel(2),
    decibels(5420, "PARAM_MULTIBAND3_MIC_Amplification", "bMbMAmp", "Output level",
             {"Output level|%+.1f dB"}, {1, 0.125, 1, 32, 1, 100}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micMultiband.amplification)))
        .atLevel(2),
    number(5421, "PARAM_MULTIBAND3_MIC_AttackMultiplier", "bMbROroM", "Attack multiplier",
           {"Master attack|%c %.1f"}, kMultiplierRange,
           RECORD(LUMIVOX_STAGED_FIELD(micMultiband.attackMultiplier)),
           kReversedSlider | kReciprocalCurve)
        .atLevel(1),
    number(5422, "PARAM_MULTIBAND3_MIC_ReleaseMultiplier", "bMbMRelM", "Release multiplier",
           {"Master release|%c %.1f"}, kMultiplierRange,
           RECORD(LUMIVOX_STAGED_FIELD(micMultiband.releaseMultiplier)),
           kReversedSlider | kReciprocalCurve)
        .atLevel(1),
    // Shown as "Show median display"; a display choice that no file changes.
    boolean(5424, "PARAM_MULTIBAND3_MIC_HIDEMEDIAN", 0, "bMbMHiMe", "Hide median",
            {"Show median display|%s", "Hide|%s"}, lit(0), kInverted | kNotLoadable | kNotSaved),
    header(11325, "ID_OPEN_MULTIBAND3_MIC_NOFBANDS", "Bands").atLevel(2),
    choice(5425, "PARAM_MULTIBAND3_MIC_Bands", "bMbMBand", "Number of bands", {"Bands|%s"},
           kBandCountOptions, 32, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.bandCount)))
        .atLevel(2),
    // Settings for all bands together.
    header(11329, "ID_OPEN_MULTIBAND3_MIC_FLATNESS", "Flat frequency response").atLevel(2),
    number(5426, "PARAM_MULTIBAND3_MIC_flat_frequency_response", "bMbMFlat",
           "Flat frequency response",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           kFractionRange, lit(0.0), kNotLoadable | kNotSaved),
    boolean(5427, "PARAM_MULTIBAND3_MIC_wavessquared", 0, "bMbMFltT", "Flat band tops",
            {"Flat band tops|%s", "Flat tops|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micMultiband.flatResponse)))
        .atLevel(2),
    number(5428, "PARAM_MULTIBAND3_MIC_flat_frequency_response_new", "bMbMFlaN",
           "Flat frequency response new",
           {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"},
           kFractionRange, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.curveSharpening)))
        .atLevel(2),
    boolean(5429, "PARAM_MULTIBAND3_MIC_protect_weird_shapes", 0, "bMbMFltP",
            "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micMultiband.flatSlopeLimit)), kNotLoadable | kNotSaved),
    boolean(5430, "PARAM_MULTIBAND3_MIC__compatibility_skip_flat_frequency", 0, "bMbMFltB",
            "Flat Frequency Response compatibility mode (bad)",
            {"Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"}, lit(0),
            kDeprecated)
        .atLevel(4),
    header(11330, "ID_OPEN_MULTIBAND3_MIC_WIDEBAND_GATE", "Wideband release gate").atLevel(2),
    withLow(decibels(5432, "PARAM_MULTIBAND3_MIC_gate_threshold_hard", "bMMGStpW",
                     "Release Gate Stop", {"Gate freeze|%+.1f dB", "Freeze|%+.1f dB"},
                     kWidebandGateRange, 32768, PROCESSING(micMultiband.item29[1]))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micMultiband.item29[1])),
    withLow(decibels(5433, "PARAM_MULTIBAND3_MIC_gate", "bMbMGatW", "Gate level",
                     {"Gate slowdown|%+4.1f dB", "Gate|%+4.1f"}, {1, 0, 524288, 524288, 5, 1},
                     32768, PROCESSING(micMultiband.item29[2]))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micMultiband.item29[2])),
    number(5431, "PARAM_MULTIBAND3_MIC_gate_speed", "bMMGSpdW", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micMultiband.item29[0])))
        .atLevel(3),
    header(11331, "ID_OPEN_MULTIBAND3_MIC_COUPLING", "Band coupling").atLevel(2),
    withLow(number(5434, "PARAM_MULTIBAND3_MIC_band_coupling", "bMbMCoup", "Band coupling",
                   {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"}, kFractionRange,
                   PROCESSING(micMultiband.couplingDecay))
                .atLevel(2),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(micMultiband.couplingDecay)),
    boolean(5435, "PARAM_MULTIBAND3_MIC_band_coupling_only_pull_down", 0, "bMbMCoDo",
            "Band coupling - only pull down", {"Only pull down|%s", "Only down|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micMultiband.onlyPullDown)))
        .atLevel(2),
    withFlags(number(5436, "PARAM_MULTIBAND3_MIC_loosen_lowest", "bMbMLoLo",
                     "Band coupling - First band freedom",
                     {"Lowest band freedom|%.0f%%", "Lo Free|%.0f%%"}, kFractionRange,
                     PROCESSING(micMultiband.loosenLowest))
                  .atLevel(2),
              0, 50)
        .boundTo(LUMIVOX_STAGED_FIELD(micMultiband.loosenLowest)),
    withFlags(number(5437, "PARAM_MULTIBAND3_MIC_loosen_highest", "bMbMLoHi",
                     "Band coupling - Last band freedom",
                     {"Highest band freedom|%.0f%%", "Hi Free|%.0f%%"}, kFractionRange,
                     PROCESSING(micMultiband.loosenHighest))
                  .atLevel(2),
              0, 50)
        .boundTo(LUMIVOX_STAGED_FIELD(micMultiband.loosenHighest)),
    header(11332, "ID_OPEN_MULTIBAND3_MIC_LINKING", "Band linking").atLevel(2),
    boolean(5438, "PARAM_MULTIBAND3_MIC_link_method", 0, "bMbMNonL", "Band coupling - Non-linear",
            {"Non-linear|%s"}, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.linkMethod)))
        .atLevel(3),
    number(5439, "PARAM_MULTIBAND3_MIC_link_1_0", "bMbML1_0", "Band coupling - 2 -> 1",
           {"Link 2->1|%.0f%%", "2->1|%.0f%%"}, kFractionRange,
           RECORD(LUMIVOX_STAGED_FIELD(micMultiband.lowLinkAmount)))
        .atLevel(2),
    number(5440, "PARAM_MULTIBAND3_MIC_link_2_1", "bMbML2_1", "Band coupling - 3 -> 2",
           {"Link 3->2|%.0f%%", "3->2|%.0f%%"}, kFractionRange,
           RECORD(LUMIVOX_STAGED_FIELD(micMultiband.lowLink2Amount)))
        .atLevel(2),
    number(5441, "PARAM_MULTIBAND3_MIC_link_Nm2_Nm1", "bMbMLN2N", "Band coupling - N-2 -> N-1",
           {"Link third to last -> second to last|%.0f%%", "3rd to last -> 2nd to last|%.0f%%",
            "N - 2 -> N - 1|%.0f%%"},
           kFractionRange, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.highLink2Amount)))
        .atLevel(2),
    number(
        5442, "PARAM_MULTIBAND3_MIC_link_Nm1_N", "bMbMLN1N", "Band coupling - N-1 -> N",
        {"Link second to last -> last|%.0f%%", "2nd to last -> last|%.0f%%", "N - 1 -> N|%.0f%%"},
        kFractionRange, RECORD(LUMIVOX_STAGED_FIELD(micMultiband.highLinkAmount)))
        .atLevel(2),
    // Mirrors the band count for the layout (the parameter set's layout locks).
    {.id = 11343,
     .identifier = "LOCK_MULTIBAND3_MIC_BANDS",
     .kind = ElementKind::Int,
     .shortCode = "",
     .key = "",
     .names = {"|%d"},
     .flags = kNotSaved},
    header(11344, "ID_OPEN_MULTIBAND3_MIC_OVERVIEW", "Overview").atLevel(0),
};

// Shared by the meters and the decibel scale of the multiband, and by those of the wideband
// compressor, so that the marks and the bars agree on every page that uses it.
constexpr MeterScale kBandScale{1, -24, 0, 6, 1};

// The bar of band index 3 reads meters 3 and 12, as the second meter lies nine after the first and
// the stride is 1. The monitor switch takes its default from the settings, not from the lit(0) in
// its row, and is not saved. Both members leave `shown` at its default and so hide with bands that
// are not in use.
const Member kOverview[] = {
    {.row = bars(11333, "ID_MULTIBAND3_MIC_OutBar_band%d", MeterBlock::MicMultiband, 0, 9,
                 kBandScale, 19, kBypassDisplay, false, 65)
                .atLevel(0)},
    {.row = boolean(11346, "PARAM_MULTIBAND3_MIC_monitor_band%d", 1, "bMbMon%2d", "Monitor",
                    {"Monitor|%s", "Mon|%s", "M|%s"}, lit(0), kNotSaved, 35)
                .atLevel(0),
     .value = [](const ProcessingSettings& s,
                 int b) { return s.micMultiband.monitor[b] ? 1.0 : 0.0; },
     .bindings = kBandMonitors.data()},
};

// Registered after the band bars, so the scale follows them. The nine columns of the quick
// overview match the number of bands; a change of kBands would leave this literal behind.
constexpr DefinitionRow kOverviewTail[] = {
    dbScale(14101, "PARAM_MULTIBAND3_MIC_Display_DBS", kBandScale, kBypassDisplay),
    page(11345, "ID_SUBLEVEL_MULTIBAND3_MIC_OVERVIEW", 2, {"Quick overview"}).atLevel(1),
    header(11360, "ID_MULTIBAND3_MIC_OVERVIEW", "Quick overview", 9).atLevel(1),
};

// ---- Multiband: band pages --------------------------------------------------------------
// Defaults of the band records (the multiband settings own nine of each).
#define BAND_COMMON(field)                                                                         \
    [](const ProcessingSettings& s, int b) { return static_cast<double>(bandCommon(s, b).field); }
// Same as BAND_COMMON but for the band's second record. The lambda captures nothing, which is what
// lets it convert to the plain function pointer in Member::value.
#define BAND_RECORD(field)                                                                         \
    [](const ProcessingSettings& s, int b) { return static_cast<double>(bandRecord(s, b).field); }
// For values that the multiband settings hold directly in an array per band. No record can be
// missing here, so there is no fallback; the index must stay within the array.
#define MULTIBAND(array)                                                                           \
    [](const ProcessingSettings& s, int b) { return static_cast<double>(s.micMultiband.array[b]); }

constexpr DefinitionRow kAttackHead[] = {
    page(11356, "ID_SUBLEVEL_MULTIBAND3_MIC_ATTACK", 2, {"Attack"}).atLevel(2),
    header(11357, "ID_MULTIBAND3_MIC_ATTACK", "Attack", 2).atLevel(0),
};

// The attack speed stands first because the limit after it reads 5453 + index while it is being
// built. With an attack time of 1500 the limit's display factor is 3000 / 1500 = 2. The speed
// itself is shown with the master attack factor, so that factor must be in the state before this
// family is defined.
const Member kAttack[] = {
    {.row = number(5453, "PARAM_MULTIBAND3_MIC_downspeed_band%d", "bSi2Dw%02d",
                   "Attack (time to drop 86%% in ms) band %d", {"Attack speed|%.1f$ ms"},
                   {kModeCoarse, 10, 5000, 10000, 2, 1}, {}, kReversedSlider)
                .atLevel(1),
     .value = BAND_COMMON(attackTimeScale),
     .factor = Factor::Attack,
     .bindings = kBandAttackTimeScale.data()},
    {.row = withHigh(number(5493, "PARAM_MULTIBAND3_MIC_attackSpeedThreshold_band%d", "bMMAT%2d",
                            "Max Attack Speed band %d", {"Max attack speed|%.3f dB/s"},
                            kSpeedLimitRange, {})
                         .atLevel(2),
                     "unlimited", 49),
     .value = BAND_RECORD(attackLimitDb),
     .factor = Factor::SpeedLimit,
     .speedOf = 5453,
     .numerator = 3000,
     .floor = 0.003,
     .bindings = kBandAttackLimitDb.data()},
    {.row = number(5513, "PARAM_MULTIBAND3_MIC_attackResistance_band%d", "bMMNSA%2d",
                   "Attack Shape band %d", {"Attack Shape|%4.1f", "Shape|%4.1f"},
                   {0, 0.25, 500, 16384, 8, 1}, {})
                .atLevel(3),
     .value = BAND_RECORD(attackWeight),
     .bindings = kBandAttackWeight.data()},
};

constexpr DefinitionRow kReleaseHead[] = {
    page(11358, "ID_SUBLEVEL_MULTIBAND3_MIC_RELEASE", 2, {"Release"}).atLevel(2),
    header(11359, "ID_MULTIBAND3_MIC_RELEASE", "Release", 2).atLevel(0),
};

// Built like the attack table: release speed first, then the limit that reads it. A release time
// of 2520 gives the limit a factor of 1260 / 2520 = 0.5. The speed is shown with the master
// release factor, which also takes the aggressiveness into account.
const Member kRelease[] = {
    {.row = number(5463, "PARAM_MULTIBAND3_MIC_upspeed_band%d", "MMUps%2d",
                   "Release (time to rise 10 dB in ms) band %d", {"Release speed|%.1f$ ms"},
                   {kModeCoarse - 1, 6.25, 5000, 1000000, 8, 1}, {}, kReversedSlider)
                .atLevel(1),
     .value = BAND_COMMON(releaseTimeScale),
     .factor = Factor::Release,
     .bindings = kBandReleaseTimeScale.data()},
    {.row = withHigh(number(5553, "PARAM_MULTIBAND3_MIC_releaseSpeedThreshold_band%d", "MMRTh%2d",
                            "Max Release Speed band %d",
                            {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"},
                            kSpeedLimitRange, {})
                         .atLevel(2),
                     "unlimited", 49),
     .value = BAND_RECORD(releaseLimitDb),
     .factor = Factor::SpeedLimit,
     .speedOf = 5463,
     .numerator = 1260,
     .floor = 0.0018,
     .bindings = kBandReleaseLimitDb.data()},
    {.row = number(5573, "PARAM_MULTIBAND3_MIC_releaseResistance_band%d", "bMMNR%2d",
                   "Release Shape band %d", {"Release Shape|%4.1f", "Shape|%4.1f"},
                   {0, 0.25, 500, 16384, 8, 1}, {})
                .atLevel(3),
     .value = BAND_RECORD(releaseWeight),
     .bindings = kBandReleaseWeight.data()},
    {.row =
         number(5603, "PARAM_MULTIBAND3_MIC_nonlinearRelease_band%d", "bMMRNL%2d",
                "Exponential Release band %d", {"Exponential Release|%.0f %%"}, kFractionRange, {})
             .atLevel(2),
     .value = BAND_RECORD(releaseIndexMix),
     .bindings = kBandReleaseIndexMix.data()},
};

constexpr DefinitionRow kGateHead[] = {
    page(11361, "ID_SUBLEVEL_MULTIBAND3_MIC_GATE", 2, {"Release Gate", "Gate"}).atLevel(2),
    header(11362, "ID_MULTIBAND3_MIC_GATE", "Release Gate", 4).atLevel(0),
};

// The upper end equals the reference of 32768, so a band's gate level reaches 0 dB at most. The
// wideband compressor's gate rows use this range as well.
constexpr Range kBandGateRange{1, 0, 32768, 33554432, 5, 1};

// defineMultiband() addresses this table by position: kGate[1] has to be the freeze and kGate[2]
// the slowdown, since their end values decide whether the gate is on. A member inserted before
// them would make it test the wrong rows. The gate speed at position 0 first gets the normal
// visibility of a band in use, which is replaced once all bands are known.
const Member kGate[] = {
    {.row = number(5613, "PARAM_MULTIBAND3_MIC_gate_speed_band%d", "bMMGSp%2d",
                   "Release Gate Speed band %d", {"Gate speed|x %.1f", "Speed|x %.1f"},
                   {1, 1, 20, 100, 1, 1}, {})
                .atLevel(3),
     .value = BAND_RECORD(gateSmoothingExponent),
     .bindings = kBandGateSmoothingExponent.data()},
    {.row = withLow(decibels(5623, "PARAM_MULTIBAND3_MIC_gate_threshold_hard_band%d", "bMMGSt%2d",
                             "Release Gate Stop band %d", {"Gate freeze|%+.1f dB"}, kBandGateRange,
                             32768, {})
                        .atLevel(0),
                    "off", 0.3),
     .value = BAND_RECORD(gateThresholdSetting),
     .bindings = kBandGateThresholdSetting.data()},
    {.row = withLow(decibels(5633, "PARAM_MULTIBAND3_MIC_gate_threshold_soft_band%d", "bMMGSl%2d",
                             "Release Gate Slowdown band %d", {"Gate slowdown|%+.1f dB"},
                             kBandGateRange, 32768, {})
                        .atLevel(0),
                    "off", 0.3),
     .value = BAND_COMMON(gateTop),
     .bindings = kBandGateTop.data()},
};

constexpr DefinitionRow kLevelsHead[] = {
    page(11363, "ID_SUBLEVEL_MULTIBAND3_MIC_LEVELS", 2, {"Levels"}).atLevel(2),
    header(11364, "ID_MULTIBAND3_MIC_LEVELS", "Levels", 6).atLevel(0),
};

// These five members do not depend on each other. Their captions and fields differ in name: the
// density is stored in levelScale, the knee in driveDb and the band mix in outputTrimA. The
// relative stop threshold has its "off" at 130072, a little below the range's end at 131072, so
// the last stretch of the slider already belongs to "off".
const Member kLevels[] = {
    {.row =
         decibels(5443, "PARAM_MULTIBAND3_MIC_DensityDrive_band%d", "bMbMDD%2d",
                  "Density drive band %d", {"Density|%+.1f dB"}, {1, 0.5, 2, 1024, 2.5, 1}, 1, {})
             .atLevel(1),
     .value = BAND_RECORD(levelScale),
     .bindings = kBandLevelScale.data()},
    {.row = decibels(5473, "PARAM_MULTIBAND3_MIC_threshold_band%d", "bMbMTh%2d",
                     "Threshold level band %d", {"Threshold|%+.1f dB"},
                     {1, 1024, 65536, 524288, 5, 1}, 32768, {})
                .atLevel(1),
     .value = BAND_COMMON(threshold),
     .bindings = kBandThreshold.data()},
    {.row = withHigh(decibels(5643, "PARAM_MULTIBAND3_MIC_threshold_stop_band%d", "MbMST%2d",
                              "Relative stop threshold level band %d",
                              {"Relative stop threshold|%.1f dB", "Relative stop|%+.1f dB"},
                              {1, 0, 131072, 16, 5, 1}, 32768, {})
                         .atLevel(1),
                     "off", 130072),
     .value = BAND_RECORD(thresholdScale),
     .bindings = kBandThresholdScale.data()},
    {.row = number(5653, "PARAM_MULTIBAND3_MIC_knee_band%d", "bMbKn%2d", "Knee band %d",
                   {"Knee|%.1f dB", "Knee|%.1f"}, {1, 0, 32, 100, 1, 1}, {})
                .atLevel(2),
     .value = BAND_COMMON(driveDb),
     .bindings = kBandDriveDb.data()},
    {.row = decibels(5483, "PARAM_MULTIBAND3_MIC_amplification_out_band%d", "bMbMAO%2d",
                     "Output Level band %d", {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100}, 1, {})
                .atLevel(1),
     .value = BAND_COMMON(outputTrimA),
     .bindings = kBandOutputTrimA.data()},
};

constexpr DefinitionRow kLimitHead[] = {
    page(11365, "ID_SUBLEVEL_MULTIBAND3_MIC_LIMIT", 2, {"Limit / Clip"}).atLevel(2),
    header(11366, "ID_MULTIBAND3_MIC_LIMIT", "Limiters and clippers", 4).atLevel(0),
};

// The lower end is 4096, an eighth of the reference 32768, so a limiter cannot be turned down to
// silence. Used by the bands and by the wideband compressor.
constexpr Range kLimiterRange{1, 4096, 262144, 33554432, 5, 1};

// The members get their defaults in two ways. The limit level and its speed read them from the
// band's records. The order switch has a fixed default of 1 although it is bound to the record's
// saturatingDetector, so a fresh record does not decide how it starts. The clip level has a fixed
// default as well and carries no binding to the records.
const Member kLimit[] = {
    {.row = withHigh(decibels(5663, "PARAM_MULTIBAND3_MIC_clip_band%d", "bMbMLi%2d",
                              "Limit level band %d", {"Limiter|%+.1f dB"}, kLimiterRange, 32768, {})
                         .atLevel(0),
                     "off", 2050000),
     .value = BAND_COMMON(detectorLimit),
     .bindings = kBandDetectorLimit.data()},
    {.row =
         number(5673, "PARAM_MULTIBAND3_MIC_limit_speed_band%d", "bMMLTI%2d", "Limit speed band %d",
                {"Limit speed|%.1f$ ms"}, {1, 0.1, 50, 1000, 2, 1}, {}, kReversedSlider)
             .atLevel(3),
     .value = BAND_RECORD(lookaheadMs),
     .bindings = kBandLookaheadMs.data()},
    {.row = boolean(5683, "PARAM_MULTIBAND3_MIC_limit_before_compress_band%d", 0, "bMMLBC%2d",
                    "Limit before compress band %d",
                    {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, lit(1))
                .atLevel(2),
     .bindings = kBandSaturatingDetector.data()},
    {.row = withHigh(decibels(5693, "PARAM_MULTIBAND3_MIC_clip_instead_band%d", "bMMCLP%2d",
                              "Clip level band %d", {"Clipper|%+.1f dB"}, kLimiterRange, 32768,
                              lit(2097152))
                         .atLevel(0),
                     "off", 2050000)},
};

// Ids of ours: no table numbers the pages and headers of the detection,
// behaviour and bands pages (DefinitionIdList comments them).
constexpr DefinitionRow kDetectionHead[] = {
    page(13000, "ID_SUBLEVEL_MULTIBAND3_MIC_SOUND", 2, {"Detection"}).atLevel(2),
    header(13001, "ID_MULTIBAND3_MIC_SOUND", "Detection", 2).atLevel(0),
    header(13002, "ID_MULTIBAND3_MIC_CHANNELS", "Channels"),
};

// The detection type stands first, but the other two do not read it. The RMS size is written out
// as a plain row because no helper here builds an integer element; its operating level is
// therefore set as a field and not through atLevel(). It is bound to lookaheadSetting, and the
// lookahead below it to holdMs.
const Member kDetection[] = {
    {.row = choice(5713, "PARAM_MULTIBAND3_MIC_DetectionType_band%d", "bMbMDe%2d",
                   "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"},
                   kDetectionTypeAnalogOptions, 20, {})
                .atLevel(2),
     .value = BAND_COMMON(mode),
     .bindings = kBandMode.data()},
    {.row = {.id = 6547,
             .identifier = "PARAM_MULTIBAND3_MIC_rms_size_band%d",
             .kind = ElementKind::Int,
             .shortCode = "bMMRS%2d",
             .key = "RMS size (ms) band %d",
             .names = {"RMS size|%d ms"},
             .level = 2,
             .minimum = 0,
             .maximum = 40,
             .step = 500},
     .bindings = kBandLookaheadSetting.data()},
    {.row = number(5723, "PARAM_MULTIBAND3_MIC_lookahead_band%d", "bMMAh%2d",
                   "Lookahead (ms) band %d", {"Lookahead|%.1f ms"}, {1, 0, 5, 100, 1, 1}, lit(0.0))
                .atLevel(2),
     .bindings = kBandHoldMs.data()},
};

constexpr DefinitionRow kBehaviourHead[] = {
    page(13003, "ID_SUBLEVEL_MULTIBAND3_MIC_BEHAVIOR", 2, {"Behavior"}).atLevel(2),
    header(13004, "ID_MULTIBAND3_MIC_BEHAVIOR", "Behavior", 6).atLevel(0),
};

// The ratio and the maximum ratio use the bindings that choose the band's curve again on each
// store. The position of the maximum ratio is held as a positive distance, and its caption adds
// the sign: 12 reads as "-12.0 dB". The window's "off" lies at 0, the bottom of its range, so each
// value above 0 counts as in use.
const Member kBehaviour[] = {
    {.row = ratio(5733, "PARAM_MULTIBAND3_MIC_ratio_band%d", "bMbMRa%2d", "Ratio band %d",
                  {"Ratio|%.1f$ : 1"}, {}, {"INF", 1000})
                .atLevel(0),
     .value = BAND_COMMON(ratio),
     .bindings = kBandRatio.data()},
    {.row = ratio(5813, "PARAM_MULTIBAND3_MIC_ratio_band%d_max", "bMbMRM%2d", "Ratio max band %d",
                  {"Max Ratio|%.1f : 1"}, lit(1.0), {"INF", 1000})
                .atLevel(0),
     .bindings = kBandSecondRatioValue.data()},
    {.row = number(5823, "PARAM_MULTIBAND3_MIC_ratio_band%d_max_at", "bMbMM%2d",
                   "Ratio max position band %d",
                   {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"},
                   {1, 0, 24, 96, 1, 1}, lit(12.0))
                .atLevel(0),
     .bindings = kBandKneeDb.data()},
    {.row =
         decibels(5833, "PARAM_MULTIBAND3_MIC_max_release_speedup_band%d", "bMbMRS%2d",
                  "Symmetry: Relative release distance band %d",
                  {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
                  {1, 0, 1, 1, 1, 100}, 1, {})
             .atLevel(3),
     .value = BAND_RECORD(releaseCurveSetting),
     .bindings = kBandReleaseCurveSetting.data()},
    {.row = withLow(number(5743, "PARAM_MULTIBAND3_MIC_window_band%d", "bMbMWi%2d",
                           "Window band %d", {"Window|%.1f dB"}, {1, 0, 5, 20, 1, 1}, {})
                        .atLevel(0),
                    "off", 0),
     .value = BAND_COMMON(gainRangeDb),
     .bindings = kBandGainRangeDb.data()},
    {.row = number(5773, "PARAM_MULTIBAND3_MIC_lowpass_filter_start_band%d", "bMMLPF%2d",
                   "Lowpass Filter frequency band %d", {"Lowpass below|%.0f"},
                   {-1, 10, 24000, 65536, 2, 1}, {})
                .atLevel(4),
     .value = BAND_RECORD(smoothingHz),
     .bindings = kBandSmoothingHz.data()},
};

constexpr DefinitionRow kBandsHead[] = {
    page(13005, "ID_SUBLEVEL_MULTIBAND3_MIC_BANDS", 2, {"Bands"}).atLevel(1),
    header(13006, "ID_MULTIBAND3_MIC_MAIN_BANDS_DETAILS", "Bands", 5).atLevel(2),
    header(13007, "ID_MULTIBAND3_MIC_MAIN_BANDS_DETAILS2", "Bands"),
    header(13008, "ID_MULTIBAND3_MIC_MAIN_BANDS_DETAILS3", "Band frequencies"),
    header(13009, "PARAM_MULTIBAND3_MIC_slope_left", "Left slope"),
    header(13010, "PARAM_MULTIBAND3_MIC_slope_right", "Right slope"),
};

// Slopes run from 3 to 32 dB per octave, and both sides of a band share the range so that two
// neighbours can be set to the same steepness.
constexpr Range kSlopeRange{0, 3, 32, 256, 1, 1};

// The frequency has to precede the label, whose text is printed from it. With four bands in use
// the left slopes of indices 1 to 3 and the right slopes of 0 to 2 are visible, so each border
// between two bands has one slope from either side. The slopes' names carry the neighbour's
// number, which is why they use two levels of formatting.
const Member kBandsPage[] = {
    {.row = withFlags(number(5543, "PARAM_MULTIBAND3_MIC_Freq_band%d", "bMbMFr%02d",
                             "Center frequency band %d", {"Frequency|%.0f Hz", "Freq|%.0f Hz"},
                             {-1, 0, 24000, 44100, -3, 1}, {})
                          .atLevel(2),
                      0, 120),
     .value = MULTIBAND(crossoverFrequencies),
     .bindings = kBandFrequencies.data()},
    {.row = {.id = 13464,
             .identifier = "ID_MULTIBAND3_MIC_Label_band%d",
             .kind = ElementKind::DisplayText,
             .names = {"%s|"},
             .maxLength = 31},
     .textFrom = 5543},
    {.row = withFlags(number(5783, "PARAM_MULTIBAND3_MIC_steepness_left_band%d", "bMbMSt%2d",
                             "Steepness left band %d",
                             {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"},
                             kSlopeRange, {})
                          .atLevel(2),
                      0, 90),
     .value = MULTIBAND(steepnessLeft),
     .names = Names::LeftNeighbour,
     .first = 1,
     .bindings = kLeftSlopes.data()},
    {.row =
         withFlags(number(5793, "PARAM_MULTIBAND3_MIC_steepness_right_band%d", "bMbMS%2d",
                          "Steepness right band %d",
                          {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlopeRange, {})
                       .atLevel(2),
                   0, 90),
     .value = MULTIBAND(steepnessRight),
     .shown = Shown::NotLast,
     .names = Names::RightNeighbour,
     .last = kBands - 2,
     .bindings = kRightSlopes.data()},
    {.row = number(5803, "PARAM_MULTIBAND3_MIC_wavessquaredvalue_band%d", "bMbMFV%2d",
                   "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0, 0.5, 1, 1, 1, 100}, {})
                .atLevel(2),
     .value = MULTIBAND(flatSlopeFactor),
     .shown = Shown::FlatTops,
     .bindings = kFlatTopValues.data()},
};

// The graph covers all bands in one element, so it is a plain row and not a member. It comes last,
// after the frequencies and slopes of the bands are registered.
constexpr DefinitionRow kBandsTail[] = {
    header(13011, "ID_MULTIBAND3_MIC_MAIN_BANDS_GRAPH", "Graph", 4).atLevel(1),
    DefinitionRow{.id = 13012,
                  .identifier = "ID_MULTIBAND3_MIC_GRAPH",
                  .kind = ElementKind::MbBands,
                  .names = {"|"},
                  .flags = kBypassDisplay,
                  .width = 400,
                  .height = 450}
        .atLevel(1),
};

#undef BAND_COMMON
#undef BAND_RECORD
#undef MULTIBAND

// Works in stages that must keep their order. The head rows come first and deliver the band count;
// the master factors are computed next, before the attack and release pages use them. The gate
// page collects whether a gate is on, which can be applied only after its last band. The flat tops
// switch is put into the state before the bands page, where it decides what is visible.
void defineMultiband(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMicrophoneMultibandCompressor);
    FamilyState state;
    for (const DefinitionRow& row : kMultibandHead) {
        context.define(row);
        switch (row.id) {
        case 13969: // the on switch's group, while it is on
            // The output group follows the enable switch, which stands near the top of the same
            // table and is registered by now.
            t.setVisibleFlag(13969, on(t, 5415));
            break;
        case 5425:
            // Rounded and not cut off, so a count that comes back as 3.9999 still means four
            // bands. Without a band count element four bands are assumed. The families below hide
            // everything from this index on.
            state.inUse = static_cast<int>(std::lround(t.number(5425, 4)));
            break;
        case 5428:
            // Flat band tops and the adjustable flat response are alternatives, so the percentage
            // is hidden while the switch is on. Its value is kept.
            t.setVisibleFlag(5428, !on(t, 5427));
            break;
        case 5433:
            // Done before the gate speed is reached, which stands after both levels in the table
            // and tests their final values.
            raiseToPartner(t, 5433, 5432);
            break;
        case 5431: {
            // Either level is enough to keep the speed meaningful. With the freeze at 0 and the
            // slowdown at 500 the gate is in use; with both at 0.3 or below it is off and the
            // speed is taken out of the page as well as hidden. The end values come from the rows
            // themselves, so a changed "off" value in the table is followed here.
            const bool gate = inUse(t.number(5432, 0.0), rowWithId(kMultibandHead, 5432)) ||
                              inUse(t.number(5433, 0.0), rowWithId(kMultibandHead, 5433));
            setShownAndVisible(t, 5431, gate);
            break;
        }
        case 5435:
        case 5436:
        case 5437:
            // The three rows refine the band coupling and mean nothing without it. Its "off" lies
            // at 0, so any coupling above 0 shows them.
            t.setVisibleFlag(row.id, inUse(t.number(5434, 0.0), rowWithId(kMultibandHead, 5434)));
            break;
        default:
            break;
        }
    }
    // Built before the master factors are known, which does no harm: neither of its two members
    // asks for a factor. It needs only the band count.
    defineFamily(context, kOverview, kBands, state);
    context.defineAll(kOverviewTail);

    // The factor is copied into each row while the row is built, so it has to be ready before the
    // attack family starts. A value set later would not reach the rows already registered.
    state.attackFactor = rules::attackFactor(t.number(5421, 1.0));
    // The release depends on two elements, the master release and the aggressiveness, while the
    // attack uses only its own multiplier. Both were registered with the head rows.
    state.releaseFactor = rules::releaseFactor(t.number(5422, 1.0), t.number(5417, 0.01));
    context.defineAll(kAttackHead);
    defineFamily(context, kAttack, kBands, state);
    context.defineAll(kReleaseHead);
    defineFamily(context, kRelease, kBands, state);

    context.defineAll(kGateHead);
    // Gathered over all bands by the callback below and applied in the loop further down. The
    // speed of band 1 may have to show because of band 4's gate, so it cannot be decided while the
    // bands are being built.
    bool gateActive = false;
    defineFamily(context, std::span<const Member>(kGate), kBands, state, [&](int b) {
        const std::int32_t freeze = 5623 + b;
        const std::int32_t slowdown = 5633 + b;
        // Raised before the test that follows, which then sees the slowdown the element will
        // really hold. The order does not change the answer for the freeze, which is never altered
        // here.
        raiseToPartner(t, slowdown, freeze);
        // Bands that are not in use do not count. With four bands in use, a gate that is on only
        // in index 6 leaves gateActive false, and no gate speed is shown. As soon as one band in
        // use has its gate on, the speeds of all bands in use appear.
        gateActive = gateActive || (b < state.inUse && (inUse(t.number(freeze, 0.0), kGate[1].row) ||
                                                        inUse(t.number(slowdown, 0.0), kGate[2].row)));
    });

    context.defineAll(kLevelsHead);
    defineFamily(context, kLevels, kBands, state);
    context.defineAll(kLimitHead);
    defineFamily(context, kLimit, kBands, state);
    context.defineAll(kDetectionHead);
    defineFamily(context, kDetection, kBands, state);
    context.defineAll(kBehaviourHead);
    defineFamily(context, kBehaviour, kBands, state);
    // Gate speeds only while a band in use has its gate on.
    for (int b = 0; b < kBands; ++b)
        t.setVisibleFlag(5613 + b, gateActive && b < state.inUse);

    context.defineAll(kBandsHead);
    // Read from the head's switch only now, as no earlier family looks at it. It must be set
    // before the next line, because the visibility of the flat top values is decided while they
    // are registered.
    state.flatTops = on(t, 5427);
    defineFamily(context, kBandsPage, kBands, state);
    context.defineAll(kBandsTail);
    // With a single band there are no borders between bands to draw, so the graph is hidden. Two
    // bands are enough to show it.
    t.setVisibleFlag(13012, state.inUse > 1);
}

// ---- Wideband compressor ----------------------------------------------------------------
constexpr DefinitionRow kWideband[] = {
    page(11376, "ID_SUBLEVEL_SINGLEBAND2_MIC", 1, {"Wideband Compressor"})
        .passwordLocked().atLevel(1),
    header(11377, "ID_OPEN_SINGLE_GEN2_MIC", "General").passwordLocked().atLevel(0),
    boolean(5844, "PARAM_Singleband2_on_MIC", 1, "bSiEnab", "Enabled", {"Wideband compressor|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.enabled))).passwordLocked()
        .atLevel(0),
    header(14162, "ID_OPEN_SINGLEBAND2_OUT3_MIC", "SB"),
    boolean(5845, "PARAM_Singleband2_diff_MIC", 0, "bSiDiff", "Difference", {"Difference|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.inputOption)), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(8262, "PARAM_Singleband2_hear_MIC", 0, "Si2HearM", "Hear", {"Hear|%s"}, lit(0), kHear),
    header(14008, "ID_OPEN_SINGLEBAND_OTHER_MIC", "Other settings"),
    header(14014, "ID_OPEN_SINGLEBAND3_MORE_COMPATIBILITY_MIC", "Compatibility settings"),
    header(11378, "ID_OPEN_SINGLEBAND2_QUICKADJUST_MIC", "Quick adjust").atLevel(0),
    decibels(5846, "PARAM_Singleband2_DensityDrive_MIC", "bSiDens", "Density", {"Density|%+.1f dB"},
             {1, 0.5, 2, 1024, 2.5, 1}, 1, RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.levelScale)))
        .atLevel(0),
    number(5847, "PARAM_Singleband2_TotalMultiplier_MIC", "bSiAggr", "Aggressiveness",
           {"Hotter|%c %.1f"}, kMultiplierRange, PROCESSING(micSinglebandCommon.timeDivisor),
           kReciprocalCurve)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.timeDivisor)),
    bars(11379, "ID_Singleband2_OutBar_MIC", MeterBlock::MicrophoneChain, kSinglebandMeters, 1,
         kBandScale, 19, kBypassDisplay)
        .atLevel(0),
    dbScale(14102, "PARAM_SBNEW_Display_DBS_MIC", kBandScale, kBypassDisplay).atLevel(0),
    header(11380, "ID_OPEN_Singleband3_SPEEDUP_MIC", "Compatibility").atLevel(3),
    boolean(5848, "PARAM_Singleband3_allow_SPEEDUP_MIC", 0, "bSbFast", "Low CPU",
            {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"}, lit(1),
            kInverted | kDeprecated)
        .atLevel(3)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.allowReducedRate)),
    header(11381, "ID_OPEN_SINGLE_SPEEDS3_MIC", "Levels").atLevel(0),
    header(14007, "ID_OPEN_SINGLEBAND3_MORE_THRESHOLD_MIC", "More threshold settings"),
    decibels(5849, "PARAM_Singleband2_amplification_MIC", "bSiAmp", "Singleband Drive",
             {"Drive|%+.1f dB"}, {1, 0.5, 8, 100, 2, 1}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.controlLevel)))
        .atLevel(2),
    decibels(5850, "PARAM_Singleband2_amplification_out_MIC", "bSiAmpO", "Output Level",
             {"Output Level|%+.1f dB"}, {1, 0.125, 1, 100, 1, 100}, 1,
             RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.outputTrimA)))
        .atLevel(2),
    decibels(5851, "PARAM_Singleband2_threshold_MIC", "bSiThre", "Threshold level",
             {"Threshold|%+.1f dB"}, {1, 4096, 32768, 524288, 5, 1}, 32768,
             RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.threshold)))
        .atLevel(1),
    decibels(5852, "PARAM_Singleband3_threshold_stop_MIC", "bSiThrS", "Threshold stop level",
             {"Threshold stop|%+.1f dB"}, {1, 1024, 131072, 524288, 5, 1}, 32768,
             RECORD(LUMIVOX_STAGED_FIELD(micSingleband.thresholdScale)))
        .atLevel(1),
    number(5853, "PARAM_Singleband2_knee_MIC", "bSiKnee", "Knee", {"Knee|%.1f dB"},
           {1, 0, 32, 100, 1, 1}, RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.driveDb)))
        .atLevel(2),
    header(11382, "ID_OPEN_SINGLE_LIMIT3_MIC", "Limit").atLevel(2),
    withHigh(decibels(5854, "PARAM_Singleband2_clip_MIC", "bSiLim", "Limit level",
                      {"Limiter|%+.1f dB"}, kLimiterRange, 32768,
                      PROCESSING(micSinglebandCommon.detectorLimit))
                 .atLevel(2),
             "off", 2050000)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.detectorLimit)),
    number(5855, "PARAM_Singleband3_limit_speed_MIC", "bSiLTIME", "Limit speed",
           {"Limit speed|%.1f$ ms"}, {1, 0.1, 50, 1000, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.lookaheadMs)), kReversedSlider)
        .atLevel(3),
    number(5856, "PARAM_Singleband3_limit_speed_right_MIC", "bSiLTIMR", "Limit speed to the future",
           {"Relative limit time to the right|x %.2f"}, {2, 1, 50, 1000, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.applyDivisor)), kReversedSlider | kVisibleOff)
        .atLevel(3),
    boolean(5857, "PARAM_Singleband3_limit_before_compress_MIC", 0, "bSiLBC",
            "Limit before compress",
            {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, lit(1), 0, 50)
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.saturatingDetector)),
    header(14010, "ID_OPEN_SINGLEBAND3_MORE_LIMITER_MIC", "More limiter settings"),
    withFlags(choice(5858, "PARAM_Singleband3_legacy_limiter_MIC", "bSiLEGLI", "Legacy limiter",
                     {"Limit type|%s"}, kLegacyLimiterOptions, 16,
                     PROCESSING(micSingleband.detectorKindSetting))
                  .atLevel(3),
              0, 50)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.detectorKindSetting)),
    header(11383, "ID_OPEN_SINGLE_ATTACK3_MIC", "Attack").atLevel(1),
    withFactor(number(5859, "PARAM_Singleband2_downspeed_MIC", "bSiDwn",
                      "Attack (time to drop 86%% in ms)", {"Attack speed|%.1f$ ms"},
                      {kModeCoarse, 10, 5000, 10000, 3, 1},
                      PROCESSING(micSinglebandCommon.attackTimeScale), kReversedSlider)
                   .atLevel(1),
               0.25)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.attackTimeScale)),
    withHigh(number(5860, "PARAM_Singleband3_attackSpeedThreshold_MIC", "bSiAThre",
                    "Max Attack Speed", {"Max attack speed|%.3f dB/s"}, kSpeedLimitRange,
                    PROCESSING(micSingleband.attackLimitDb))
                 .atLevel(2),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.attackLimitDb)),
    header(14005, "ID_OPEN_SINGLEBAND3_MORE_ATTACK_MIC", "More attack settings"),
    number(5862, "PARAM_Singleband3_attackResistance_MIC", "bSiNSlA", "Attack Shape",
           {"Attack Shape|%4.1f", "Shape|%4.1f"}, {0, 0.25, 500, 16384, 8, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.attackWeight)))
        .atLevel(3),
    header(11384, "ID_OPEN_SINGLE_RELEASE3_MIC", "Release").atLevel(1),
    number(5865, "PARAM_Singleband2_upspeed_MIC", "bSiUps", "Release (time to rise 10 dB in ms)",
           {"Release speed|%.1f$ ms"}, {kModeCoarse - 1, 6.25, 5000, 1000000, 8, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.releaseTimeScale)), kReversedSlider)
        .atLevel(1),
    withHigh(number(5866, "PARAM_Singleband3_releaseSpeedThreshold_MIC", "bSiRThre",
                    "Max Release Speed", {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"},
                    kSpeedLimitRange, PROCESSING(micSingleband.releaseLimitDb))
                 .atLevel(2),
             "unlimited", 49)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.releaseLimitDb)),
    header(14006, "ID_OPEN_SINGLEBAND3_MORE_RELEASE_MIC", "More release settings"),
    number(5868, "PARAM_Singleband3_releaseResistance_MIC", "bSiNSloR", "Release Shape",
           {"Release Shape|%4.1f", "Shape|%4.1f"}, {0, 0.25, 500, 16384, 8, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.releaseWeight)))
        .atLevel(3),
    number(5871, "PARAM_Singleband3_nonlinearRelease_MIC", "bSiRNonL", "Exponential Release",
           {"Exponential Release|%.0f %%"}, kFractionRange,
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.releaseIndexMix)))
        .atLevel(2),
    header(11385, "ID_OPEN_SINGLE_GATE3_MIC", "Release Gate").atLevel(2),
    header(14011, "ID_OPEN_SINGLEBAND3_GATE_SPEED_MIC", "More gate settings"),
    withLow(decibels(5873, "PARAM_Singleband3_gate_threshold_hard_MIC", "bSiGStp",
                     "Release Gate Stop", {"Gate freeze|%+.1f dB"}, kBandGateRange, 32768,
                     PROCESSING(micSingleband.gateThresholdSetting))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.gateThresholdSetting)),
    withLow(decibels(5874, "PARAM_Singleband2_gate_MIC", "bSiGat", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, kBandGateRange, 32768,
                     PROCESSING(micSinglebandCommon.gateTop))
                .atLevel(2),
            "off", 0.3)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.gateTop)),
    number(5872, "PARAM_Singleband3_gate_speed_MIC", "bSiGSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.gateSmoothingExponent)))
        .atLevel(3),
    header(11386, "ID_OPEN_SINGLE_FEEDBACK3_MIC", "Detection").atLevel(1),
    header(14012, "ID_OPEN_SINGLE2_MORE_DETECTION_MIC", "More behavior settings"),
    header(14266, "ID_OPEN_SINGLE2_MORE_BEHAVIOR_MIC", "More behavior settings"),
    header(14121, "ID_OPEN_SINGLE_TRADITIONAL_MIC", "Non-standard tweaks"),
    choice(5875, "PARAM_Singleband2_DetectionType_MIC", "bSiDete", "Detection type",
           {"Detection type|%s", "Detection|%s"}, kDetectionTypeAnalogOptions, 20,
           RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.mode)))
        .atLevel(3),
    boolean(5877, "PARAM_Singleband2_itu1770_bass_MIC", 0, "bSiB177B", "ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.weightingFlagC)))
        .atLevel(2),
    boolean(5878, "PARAM_Singleband2_itu1770_head_MIC", 0, "bSiB177H", "ITU-BS.1770 Head",
            {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
            RECORD(LUMIVOX_STAGED_FIELD(micSinglebandCommon.weightingFlagB)))
        .atLevel(2),
    number(5879, "PARAM_Singleband3_lookahead_MIC", "bSiAhead", "Lookahead (ms)",
           {"Lookahead|%.1f ms"}, {1, 0, 5, 100, 1, 1}, lit(0.0))
        .atLevel(2)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.holdMs)),
    header(14009, "ID_OPEN_SINGLE_RATIO4_MIC", "Ratio"),
    header(11387, "ID_OPEN_SINGLE_RATIO3_MIC", "Behavior").atLevel(1),
    header(14252, "ID_OPEN_SINGLE_CHANNELS_MIC", "Channels"),
    ratio(5880, "PARAM_Singleband2_ratio_MIC", "bSiRat", "Ratio", {"Ratio|%.1f$ : 1"},
          PROCESSING(micSinglebandCommon.ratio), {"INF", 1000})
        .atLevel(1)
        .boundTo(MIC_WIDEBAND_RATIO(micSinglebandCommon.ratio)),
    ratio(5881, "PARAM_Singleband3_ratio_max_MIC", "bSiRatM", "Ratio Max", {"Max Ratio|%.1f : 1"},
          lit(1.0), {"INF", 1000})
        .atLevel(1)
        .boundTo(MIC_WIDEBAND_RATIO(micSingleband.secondRatioValue)),
    number(5882, "PARAM_Singleband3_ratio_max_at_MIC", "bSiRatMX", "Ratio max position",
           {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"}, {1, 0, 24, 96, 1, 1},
           lit(12.0))
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(micSingleband.kneeDb)),
    decibels(5883, "PARAM_Singleband3_max_release_speedup_MIC", "bSiMRS",
             "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, RECORD(LUMIVOX_STAGED_FIELD(micSingleband.releaseCurveSetting)))
        .atLevel(3),
    withLow(number(5884, "PARAM_Singleband3_window_MIC", "bSiWin", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, PROCESSING(micSinglebandCommon.gainRangeDb))
                .atLevel(1),
            "off", 0)
        .boundTo(LUMIVOX_STAGED_FIELD(micSinglebandCommon.gainRangeDb)),
    number(5887, "PARAM_Singleband3_lowpass_filter_start_MIC", "bSiLPFS",
           "Lowpass Filter frequency", {"Lowpass below|%.0f"}, {-1, 10, 24000, 65536, 2, 1},
           RECORD(LUMIVOX_STAGED_FIELD(micSingleband.smoothingHz)))
        .atLevel(2),
    header(14013, "ID_OPEN_SINGLE2_SIDECHAIN_MIC", "Side chain", 3),
};

/// Whether a detection type uses the release distance (the symmetrical ones).
bool symmetricDetection(double type) { return type == 8 || type == 9 || type == 10; }


// Follows the pattern of defineAgc(): the first switch chooses how a row is registered and the
// second adjusts it afterwards. The table's order carries the dependencies here too, with each
// speed before its limit, both gate levels before the gate speed, and the detection type before
// the release distance.
void defineWideband(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    context.selectSection(kSectionMicrophoneSinglebandCompressor);
    for (const DefinitionRow& row : kWideband) {
        switch (row.id) {
        case 5860:
            // The same calculation as for the AGC's attack limit. An attack time of 2500 gives
            // 7500 / 2500 = 3, and times below 0.003 count as 0.003.
            defineWithFactor(context, row, rules::speedFactor(7500, t.number(5859, 0.003), 0.003));
            break;
        // This row's factor comes from an element far above it in the table, the aggressiveness
        // 5847. The first argument is 1 because this compressor has no master release multiplier.
        case 5865:
            // The release shown against the aggressiveness, as on the multiband pages.
            defineWithFactor(context, row, rules::releaseFactor(1.0, t.number(5847, 0.01)));
            break;
        case 5866:
            // Uses the stored release time of 5865, not the value as displayed, so the
            // aggressiveness does not enter this factor. A time of 315 gives 1260 / 315 = 4.
            defineWithFactor(context, row, rules::speedFactor(1260, t.number(5865, 0.0018), 0.0018));
            break;
        default:
            context.define(row);
            break;
        }
        switch (row.id) {
        case 14162:
            // The enable switch stands directly before this header in the table, so its value can
            // be read here.
            t.setVisibleFlag(14162, on(t, 5844));
            break;
        case 5874:
            // The slowdown is raised to the freeze level as soon as it is registered. The gate
            // speed comes later in the table and thus tests the raised value.
            raiseToPartner(t, 5874, 5873);
            break;
        case 5872:
            // The same rule as for the multiband's wideband gate: one level above its "off" value
            // of 0.3 is enough. Both flags are set, so the speed leaves the page while the gate is
            // off.
            setShownAndVisible(t, 5872, inUse(t.number(5873, 0.0), rowWithId(kWideband, 5873)) ||
                                            inUse(t.number(5874, 0.0), rowWithId(kWideband, 5874)));
            break;
        case 5883:
            // The release distance is shown only for the detection types that use it. The fallback
            // of 9 is one of those, so it stays visible if no detection type was registered.
            t.setVisibleFlag(5883, symmetricDetection(t.number(5875, 9)));
            break;
        default:
            break;
        }
    }
}

} // namespace

// The single entry point for the chain. The condition is tested before anything is registered, so
// the chain is either complete or absent, and code elsewhere has to expect that none of these ids
// exists.
void defineMicrophoneChain(DefinitionContext& context) {
    // The whole chain is left out in HVD mode: no element, no id.
    if (!context.allows(RowCondition::MicrophoneChain))
        return;
    // The order of the calls is the order in which the pages are registered. No page reads an
    // element of another one, so the dependencies described above stay inside each function, and
    // each selects its own section before adding its settings.
    defineTopPage(context);
    defineDehummer(context);
    defineDeReverbAndNoiseGate(context);
    defineAgc(context);
    defineMultiband(context);
    defineWideband(context);
}
