#pragma once
// The row helpers of group 7's builders (the equaliser, bass equaliser and
// multiband compressor pages): one line per element, band families one row
// each, made once per band by defineBand. Each row carries its user level
// (.atLevel; none: no level shows it), which the visibility pass reads.

#include "engine/settings/ProcessingSettings.h"
#include "params/definitions/DefinitionContext.h"
#include "params/sync/SettingBindings.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace eqmb {

constexpr DefaultRef lit(double v) { return DefaultRef{.literal = v}; }

/// Format code, minimum, maximum, step, curve exponent and display scale.
struct Range {
    int format;
    double minimum, maximum, step, curve, scale;
};

constexpr int kModeRatio = 0x11000000;  ///< the ratio ladder
constexpr int kModeCoarse = 0x12000000; ///< the coarse slider ladder of the time settings

constexpr DefinitionRow page(std::int32_t id, const char* identifier, int depth, const char* name,
                             const char* shortName = nullptr) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page,
            .names = {name, shortName}, .style = depth};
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

constexpr DefinitionRow number(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names, Range r,
                               DefaultRef d, std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Float, .shortCode = code,
            .key = key, .names = names, .flags = flags, .typeCode = 3, .formatCode = r.format,
            .minimum = r.minimum, .maximum = r.maximum, .step = r.step, .curve = r.curve,
            .scale = r.scale, .defaultRef = d, .width = width};
}

constexpr DefinitionRow decibels(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, std::array<const char*, 4> names, Range r,
                                 double reference, DefaultRef d, std::uint32_t flags = 0) {
    DefinitionRow row = number(id, identifier, code, key, names, r, d, flags);
    row.typeCode = 4;
    row.reference = reference;
    return row;
}

/// A float with the reversed-slider class (its own slider mapping).
constexpr DefinitionRow reversed(DefinitionRow row) {
    row.kind = ElementKind::FloatRev;
    row.typeCode = 6;
    return row;
}

constexpr DefinitionRow choice(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names,
                               OptionRows options, int valueStep, DefaultRef d,
                               std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Enum, .shortCode = code,
            .key = key, .names = names, .flags = flags, .options = options,
            .valueStep = valueStep, .defaultRef = d, .width = width};
}

constexpr DefinitionRow integer(std::int32_t id, const char* identifier, const char* code,
                                const char* key, std::array<const char*, 4> names, double minimum,
                                double maximum, double fullScale, DefaultRef d,
                                std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Int, .shortCode = code,
            .key = key, .names = names, .flags = flags, .minimum = minimum, .maximum = maximum,
            .step = fullScale, .defaultRef = d, .width = width};
}

constexpr DefinitionRow withFlags(DefinitionRow row, std::uint32_t flags) {
    row.flags |= flags;
    return row;
}

/// The unit factor the shown number carries (value x display scale x factor).
constexpr DefinitionRow withFactor(DefinitionRow row, double factor) {
    row.displayFactor = factor;
    return row;
}

constexpr DefinitionRow withWidth(DefinitionRow row, int width) {
    row.width = width;
    return row;
}

/// The low end's text ("off") and value.
constexpr DefinitionRow withLow(DefinitionRow row, const char* text, double value) {
    row.lowEnd = {text, value};
    return row;
}

/// The high end's text ("INF", "off") and value.
constexpr DefinitionRow withHigh(DefinitionRow row, const char* text, double value) {
    row.highEnd = {text, value};
    return row;
}

/// A row both multiband compressors' pages have, with compressor 2's id,
/// identifier and code (and names, where they differ).
struct TwinRow {
    DefinitionRow row; ///< compressor 1's
    std::int32_t id2 = -1;
    const char* identifier2 = nullptr;
    const char* code2 = nullptr;
    std::array<const char*, 4> names2{};
    /// Compressor 2's user level where it differs from compressor 1's (-1: the same).
    std::int32_t level2 = -1;
};

/// The row as compressor 1 (`second` false) or compressor 2 defines it.
constexpr DefinitionRow twinned(const TwinRow& t, bool second) {
    DefinitionRow row = t.row;
    if (!second)
        return row;
    row.id = t.id2;
    row.identifier = t.identifier2;
    if (t.code2 != nullptr)
        row.shortCode = t.code2;
    if (t.names2[0] != nullptr)
        row.names = t.names2;
    if (t.level2 >= 0)
        row.level = t.level2;
    return row;
}

constexpr std::uint32_t kHear = kNotSaved | kNotLoadable; ///< solo listening never reaches a file

/// What a relative dynamic speed override's long labels read: the dynamic
/// adjustment and the attack and release times it speeds up or slows down.
struct SpeedIds {
    std::int32_t adjustment, attack, release;
};

/// A relative dynamic speed override: "none" at 0, and its text shows what it
/// makes of the attack and release times (shown x0.25 and x0.4), dividing
/// them when it speeds up.
constexpr DefinitionRow linkedSpeeds(DefinitionRow row, bool divide, SpeedIds ids) {
    row.lowEnd = {"none", 0.0};
    row.linked = {.a = ids.adjustment,
                  .b = ids.attack,
                  .factorB = 0.25,
                  .c = ids.release,
                  .factorC = 0.4,
                  .divide = divide};
    return row;
}

/// Bands of a multiband block's families (the tenth id of each stays empty).
constexpr int kFamilyBands = 9;

/// A band's output meter pair of a multiband block: the band's two channels
/// on a 24 dB scale starting at `offset`, drawn inactive while bypassed.
constexpr DefinitionRow bandBar(std::int32_t id, const char* identifier, MeterBlock block,
                                int colourScheme, int offset) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = kBypassDisplay, .width = 65};
    row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = colourScheme,
                          .block = block, .meter = 0, .secondOffset = kFamilyBands,
                          .scale = {1, -24, offset, 6, 1}};
    return row;
}

/// A band's monitor switch beside its meter (never saved).
constexpr DefinitionRow bandMonitor(std::int32_t id, const char* identifier, const char* code) {
    return withWidth(boolean(id, identifier, 1, code, "Monitor", {"Monitor|%s", "Mon|%s", "M|%s"},
                             {}, kNotSaved),
                     35);
}

/// Band b's record in a multiband block's band records (`records`: its
/// commonBands, compressorBands or compressor2Bands), or a fresh record's
/// values where the block has none.
template <typename Record>
const Record& bandRecord(Record* const (&records)[kFamilyBands], int b) {
    static const Record fresh;
    return records[b] != nullptr ? *records[b] : fresh;
}

/// A band element: `base` (the row of band 0) with its identifier printed
/// with b, its id moved on by b, its key, code and names printed with b + 1;
/// `factor` replaces the row's display factor when given (not 0).
/// A family's binding (see DefinitionRow::boundRecord) reaches each band's
/// own record.
void defineBand(DefinitionContext& context, const DefinitionRow& base, int b, double value,
                std::string_view text = {}, double factor = 0.0);
/// A band element of a bound family whose default is the value its band's
/// record starts with (the row's literal where the band has no record).
void defineRecordBand(DefinitionContext& context, const DefinitionRow& base, int b,
                      double factor = 0.0);

} // namespace eqmb

/// A field of the processing settings as a row's default.
#define LUMIVOX_EQMB_PROCESSING(expr)                                                              \
    DefaultRef {                                                                                   \
        .processing = [](const ProcessingSettings& s) { return static_cast<double>(s.expr); }      \
    }
/// The record `binding` (a RecordBinding) as a row's home: the row is bound
/// to it and its default is the value a fresh record holds.
#define LUMIVOX_EQMB_RECORD(binding)                                                               \
    DefaultRef { .record = binding }
/// Multiband compressor k's "Total multiplier" (0: compressor 1, 1:
/// compressor 2), kept beside Quick Adjust's speed in `field` of the staged
/// settings: the block's time factor is the speed's factor over it
/// (ProcessingSettings::applyTotalMultiplier).
#define LUMIVOX_TOTAL_MULTIPLIER_FIELD(field, k)                                                   \
    LUMIVOX_STAGED_FIELD_THEN(field, s.applyTotalMultiplier(k))
