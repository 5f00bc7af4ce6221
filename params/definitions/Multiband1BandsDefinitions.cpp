// Multiband compressor 1's last pages of group 7 (bands, spectral balance,
// band coupling, detection and non-standard tweaks), the old ten-band
// multiband compressor's two pages, and multiband compressor 2's bands,
// spectral balance and coupling pages, which close the group: both
// compressors build those three from one set of tables.
//
// Compressor 1's band families run over nine bands whatever the band
// setting; what shows follows one role table by id (multiband1BandsRoleOf),
// which the builder and every pass read. The old compressor numbers its keys
// from -1 ("Center frequency - Band -1" is band 1), as its settings files do,
// and its codes and labels from 1.
//
// The rows are bound to the compressor's block record (crossovers, slopes,
// flat tops, coupling; compressor 1 the main multiband block, compressor 2
// the late one), to compressor 1's band records (detection) and to the
// eleven-band block's record for the old compressor, and their defaults are
// a fresh record's. The spectral balance settings have no field in the
// block's record: saved with the parameters alone, they start at our
// literals (compensation off, 200 %, slope 1, power 1).

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/options/OptionTables.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>

using namespace eqmb;

namespace {

using Shown = Multiband1BandsShown;


/// Marks a text that is taken as it stands.
constexpr int kAsItStands = std::numeric_limits<int>::min();

/// The numbers an element's texts are printed with.
struct Numbers {
    // Printed into the identifier; compressor 1's band families pass b, the coupling rows and the
    // old compressor's bands pass a number that starts at 1.
    int identifier = kAsItStands;
    // Printed into the key. It is held apart from the others because the old compressor's keys run
    // two behind its codes: k = 4 gives key number 3 and code number 5.
    int key = kAsItStands;
    // Printed into the short code, where a pattern such as "Mb3Frq%02d" pads it to two digits.
    int code = kAsItStands;
    // Left unset, the names keep their own percent signs for the later printing of the value. Set,
    // they pass through one printing first, so "{%d}" takes the number and "%%.0f" comes out as
    // "%.0f".
    int names = kAsItStands; ///< names "built from" a format: doubled percent signs become single
};

/// Defines `base` moved on by `idOffset`, each text printed with its number.
void defineNumbered(DefinitionContext& context, const DefinitionRow& base, int idOffset,
                    const Numbers& n, double value, std::string_view text = {}) {
    // Has three outcomes: a missing pattern stays null, a pattern without a number is returned as
    // its own pointer, and the others are written to the caller's buffer. The returned pointer may
    // thus lead to `out` or to the table's literal.
    auto print = [](char* out, std::size_t size, const char* pattern, int number) {
        // Some rows lack texts, such as a label without key and code or a row with fewer than four
        // names; snprintf must not be given a null pattern.
        if (pattern == nullptr)
            return static_cast<const char*>(nullptr);
        // Returning the pattern unprinted is more than a shortcut: a name such as
        // "Threshold|%.0f%%" sent through snprintf with an int would have a conversion for a
        // double and lose its doubled percent sign.
        if (number == kAsItStands)
            return pattern;
        // The write is bounded by the buffer, so a longer text is cut, not overrun. A pattern
        // without a conversion, such as "Soft limit|%%5.0f", ignores the number and becomes "Soft
        // limit|%5.0f".
        std::snprintf(out, size, pattern, number);
        return static_cast<const char*>(out);
    };
    // These buffers end with this function, and the row's pointers into them end with it too. The
    // row must therefore be used up by the call at the end and not be kept for later.
    char identifier[96], key[96], code[24], names[4][96];
    // A copy, since the base rows are shared tables that serve every band again.
    DefinitionRow row = base;
    // Relies on a family's ids being consecutive (or evenly spaced, as the coupling cells are), so
    // that the offset alone finds the band's id.
    row.id = base.id + idOffset;
    // For b = 3 the base "PARAM_Multiband3_Freq_band%d" becomes "PARAM_Multiband3_Freq_band3",
    // while the key printed next says "band 4" and the code "Mb3Frq04".
    row.identifier = print(identifier, sizeof identifier, base.identifier, n.identifier);
    row.key = print(key, sizeof key, base.key, n.key);
    row.shortCode = print(code, sizeof code, base.shortCode, n.code);
    // The name variants share one number, and each has its own buffer because all of them must be
    // readable at once when the row is defined.
    for (int i = 0; i < 4; ++i)
        row.names[static_cast<std::size_t>(i)] =
            print(names[i], sizeof names[i], base.names[static_cast<std::size_t>(i)], n.names);
    // The value given here is the default, so the `defaultRef` of the base row does not decide it;
    // bound rows have already had theirs looked up by defineBoundNumbered.
    context.defineWithDefault(row, value, text);
}

/// The same bound to `record` (at its index), its default the value a fresh
/// record holds (the row's literal where there is no record).
void defineBoundNumbered(DefinitionContext& context, const DefinitionRow& base, int idOffset,
                         const Numbers& n, RecordBinding record) {
    // The tables leave the binding of a family row open; it is filled in on a copy, so one row can
    // serve nine bands and both compressors.
    DefinitionRow row = base;
    row.binding = record;
    // `record` must already point at the band's own place, since the offset moves the id and not
    // the binding. A record that yields no value, such as a coupling cell with an index outside
    // the matrix, falls back to the literal.
    defineNumbered(context, row, idOffset, n,
                   record.initial(context.processing()).value_or(base.defaultRef.literal));
}

/// A band element of compressor 1: identifier with b, key and code with b + 1.
void defineCompressorBand(DefinitionContext& context, const DefinitionRow& base, int b,
                          double value, std::string_view text = {}, int names = kAsItStands) {
    // The id offset equals b, so this fits families with one id per band. The coupling cells, ten
    // ids apart from row to row, go through defineBoundNumbered instead.
    defineNumbered(context, base, b, {b, b + 1, b + 1, names}, value, text);
}
/// The same bound to band b's place of the family `record`.
void defineBoundCompressorBand(DefinitionContext& context, const DefinitionRow& base, int b,
                               RecordBinding record, int names = kAsItStands) {
    // The binding is moved to band b here, so callers pass the family as a whole; passing one
    // already moved by at() would shift it twice.
    defineBoundNumbered(context, base, b, {b, b + 1, b + 1, names}, record.at(b));
}

/// Defines each row of `rows` as compressor `second` has it.
void defineTwins(DefinitionContext& context, std::span<const TwinRow> rows, bool second) {
    // Rows are defined in table order. They carry no band number, so their texts go to the context
    // as they stand in the table.
    for (const TwinRow& r : rows)
        context.define(twinned(r, second));
}

/// Cell c of row r of a block's coupling matrix, at index r x 9 + c.
#define COUPLING_CELLS(block)                                                                      \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int i) -> std::optional<double> {           \
            if (i < 0 || i >= kMultiband1Bands * kMultiband1Bands)                                 \
                return std::nullopt;                                                               \
            return bindings::load(s.block.couplingMatrix[i / kMultiband1Bands][i % kMultiband1Bands]); \
        },                                                                                         \
            [](Common&, ProcessingSettings& s, int i, double v) {                                  \
                if (i < 0 || i >= kMultiband1Bands * kMultiband1Bands)                             \
                    return false;                                                                  \
                bindings::store(s.block.couplingMatrix[i / kMultiband1Bands][i % kMultiband1Bands], v); \
                return true;                                                                       \
            }                                                                                      \
    }

/// Where a compressor's band layout and coupling live in its block's record.
struct LayoutRecords {
    // Each binding stands for a whole family and is moved with at(). All take the band as index
    // except `cells`, which takes row x 9 + column: row 1, column 2 is index 11, and 11 / 9 = 1,
    // 11 % 9 = 2 leads back to the cell.
    RecordBinding frequency, leftSlope, rightSlope, flatTop, cells, automatic, normalise;
};
// `block` is the name of a member of ProcessingSettings. The initialisers follow the declaration
// order of LayoutRecords, and as most have the same type, swapping two would compile and bind the
// wrong field.
#define LAYOUT(block)                                                                              \
    LayoutRecords {                                                                                \
        LUMIVOX_STAGED_ELEMENT(block.crossoverFrequencies),                                        \
            LUMIVOX_STAGED_ELEMENT(block.steepnessLeft), LUMIVOX_STAGED_ELEMENT(block.steepnessRight), \
            LUMIVOX_STAGED_ELEMENT(block.flatSlopeFactor), COUPLING_CELLS(block),                  \
            LUMIVOX_STAGED_ELEMENT(block.couplingRowAutomatic),                                    \
            LUMIVOX_STAGED_ELEMENT(block.couplingRowNormalise)                                     \
    }
/// Compressor 1's (the main multiband block) and compressor 2's (the late one).
constexpr LayoutRecords kLayouts[] = {LAYOUT(multiband3), LAYOUT(lateMultiband3)};
#undef LAYOUT
#undef COUPLING_CELLS

// The index must match the order of kLayouts: compressor 1 first, compressor 2 second.
const LayoutRecords& layoutOf(bool second) { return kLayouts[second ? 1 : 0]; }

// ---- Bands ---------------------------------------------------------------------------------

// Both compressors' bands, spectral balance and coupling pages are built from
// these tables: compressor 1's rows with compressor 2's ids, identifiers and
// codes beside them.
constexpr TwinRow kBandsHead[] = {
    {page(ID_SUBLEVEL_MULTIBAND3_BANDS, "ID_SUBLEVEL_MULTIBAND3_BANDS", 2, "Bands").atLevel(1),
     ID_SUBLEVEL_MULTIBAND5_BANDS, "ID_SUBLEVEL_MULTIBAND5_BANDS"},
    {header(ID_MULTIBAND3_MAIN_BANDS_DETAILS, "ID_MULTIBAND3_MAIN_BANDS_DETAILS", "Bands", 5)
         .atLevel(2),
     ID_MULTIBAND5_MAIN_BANDS_DETAILS, "ID_MULTIBAND5_MAIN_BANDS_DETAILS"},
    {header(ID_MULTIBAND3_MAIN_BANDS_DETAILS2, "ID_MULTIBAND3_MAIN_BANDS_DETAILS2", "Bands"),
     ID_MULTIBAND5_MAIN_BANDS_DETAILS2, "ID_MULTIBAND5_MAIN_BANDS_DETAILS2"},
    {header(ID_MULTIBAND3_MAIN_BANDS_DETAILS3, "ID_MULTIBAND3_MAIN_BANDS_DETAILS3",
            "Band frequencies"),
     ID_MULTIBAND5_MAIN_BANDS_DETAILS5, "ID_MULTIBAND5_MAIN_BANDS_DETAILS5"},
    {header(PARAM_MULTIBAND3_slope_left, "PARAM_MULTIBAND3_slope_left", "Left slope"),
     PARAM_MULTIBAND5_slope_left, "PARAM_MULTIBAND5_slope_left"},
    {header(PARAM_MULTIBAND3_slope_right, "PARAM_MULTIBAND3_slope_right", "Right slope"),
     PARAM_MULTIBAND5_slope_right, "PARAM_MULTIBAND5_slope_right"},
};

// One range for left and right slopes, so both edges of a band accept the same values.
constexpr Range kSlope{0, 3, 32, 256, 1, 1};

// The row for band 0, from which the other eight are made by adding to the id and printing the
// number. The names hold no band number and stay as they are, so "%.0f" is still there to take the
// frequency.
constexpr TwinRow kFrequency{
    withWidth(number(PARAM_Multiband3_Freq_band0, "PARAM_Multiband3_Freq_band%d", "Mb3Frq%02d",
                     "Center frequency band %d", {"Frequency|%.0f Hz"},
                     {-1, 0, 24000, 44100, -3, 1}, {})
                  .atLevel(2),
              120),
    PARAM_Multiband5_Freq_band0,
    "PARAM_Multiband5_Freq_band%d",
    "Mb5Frq%02d",
    {"Freq|%.0f Hz"},
    0};
// Has neither key nor short code, which defineNumbered passes on as null. Its "%s" takes the
// caption made from the band's frequency, and a caption must fit the maximum length.
constexpr TwinRow kLabel{{.id = ID_Multiband3_Label_band0,
                          .identifier = "ID_Multiband3_Label_band%d",
                          .kind = ElementKind::DisplayText,
                          .names = {"%s|"},
                          .maxLength = 31},
                         ID_Multiband5_Label_band0, "ID_Multiband5_Label_band%d"};
// Band 0 has no band below it and band 8 none above: the families' ids start
// and end one band apart.
constexpr TwinRow kLeftSlope{
    withWidth(number(PARAM_Multiband3_steepness_left_band0,
                     "PARAM_Multiband3_steepness_left_band%d", "Mb3StL%d", "Steepness left band %d",
                     {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"}, kSlope, {})
                  .atLevel(2),
              90),
    PARAM_Multiband5_steepness_left_band0, "PARAM_Multiband5_steepness_left_band%d", "Mb5StL%d"};
// The names are printed with the neighbour's number, not the band's own: b = 0 gets 2 and reads
// "Slope to {2}", because the band above index 0 is the second when counted from 1. Hence the
// doubled percent signs before ".0f", which the first printing turns into one.
constexpr TwinRow kRightSlope{
    withWidth(number(PARAM_Multiband3_steepness_right_band0,
                     "PARAM_Multiband3_steepness_right_band%d", "Mb3StR%d",
                     "Steepness right band %d",
                     {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlope, {})
                  .atLevel(2),
              90),
    PARAM_Multiband5_steepness_right_band0, "PARAM_Multiband5_steepness_right_band%d", "Mb5StR%d"};
// Unlike the slopes, its names are not printed with a number, so "%.0f%%" stands here exactly as
// the value's printing needs it. Its shown rule also depends on the flat top switch handed to
// applyShownStates.
constexpr TwinRow kFlatTop{number(PARAM_Multiband3_wavessquaredvalue_band0,
                                  "PARAM_Multiband3_wavessquaredvalue_band%d", "Mb3FlV%d",
                                  "Flat band tops value band %d", {"Flat tops|%.0f%%"},
                                  {0, 0.5, 1, 1, 1, 100}, {})
                               .atLevel(2),
                           PARAM_Multiband5_wavessquaredvalue_band0,
                           "PARAM_Multiband5_wavessquaredvalue_band%d", "Mb5FlV%d"};

// Held apart from the head so that the graph is defined after the rows of all nine bands.
constexpr TwinRow kBandsTail[] = {
    {header(ID_MULTIBAND3_MAIN_BANDS_GRAPH, "ID_MULTIBAND3_MAIN_BANDS_GRAPH", "Graph", 4)
         .atLevel(1),
     ID_MULTIBAND5_MAIN_BANDS_GRAPH, "ID_MULTIBAND5_MAIN_BANDS_GRAPH"},
    {DefinitionRow{.id = ID_MULTIBAND3_GRAPH,
                   .identifier = "ID_MULTIBAND3_GRAPH",
                   .kind = ElementKind::MbBands,
                   .names = {"|"},
                   .flags = kBypassDisplay,
                   .width = 400,
                   .height = 450}
         .atLevel(1),
     ID_MULTIBAND5_GRAPH, "ID_MULTIBAND5_GRAPH"},
};

// Builds the page in order: head, then band by band the frequency, label, slopes and flat top,
// then the graph. The ids defined here must agree with forEachTwin and the role table, or an
// element ends up without counterpart or shown rule.
void defineBandsPage(DefinitionContext& context, bool second) {
    // Chosen once for the page, so that rows and records always belong to the same compressor;
    // `second` must go to both layoutOf and twinned.
    const LayoutRecords& records = layoutOf(second);
    defineTwins(context, kBandsHead, second);
    // Bands beyond the band setting are defined too. They are hidden afterwards by
    // applyShownStates and not left out, so their values remain in place when the setting changes.
    for (int b = 0; b < kMultiband1Bands; ++b) {
        // Taken into a variable because its id is needed twice: to define the row and to read the
        // value back for the label.
        const DefinitionRow frequency = twinned(kFrequency, second);
        // Must come before the label, whose caption is made from the value this call registers.
        defineBoundCompressorBand(context, frequency, b, records.frequency);
        // The label shows the frequency the band starts with.
        const double hz = context.target().number(frequency.id + b, 0.0);
        // A text element has no number of its own, so the value is a plain 0 and the caption
        // carries the content.
        defineCompressorBand(context, twinned(kLabel, second), b, 0.0, bandCaption(hz));
        // Index 0 is left out as the lowest band. The last argument is the number of the band
        // below counted from 1: index 1 lies above index 0, which is band 1, so b itself is right.
        if (b >= 1)
            defineBoundCompressorBand(context, twinned(kLeftSlope, second), b, records.leftSlope,
                                      b);
        // Index 8 is left out as the topmost band. The band above index b is index b + 1, thus
        // number b + 2 when counted from 1.
        if (b + 1 < kMultiband1Bands)
            defineBoundCompressorBand(context, twinned(kRightSlope, second), b,
                                      records.rightSlope, b + 2);
        // Defined for all nine bands, the outermost included, since a flat top belongs to a band
        // and not to a border between two.
        defineBoundCompressorBand(context, twinned(kFlatTop, second), b, records.flatTop);
    }
    // The graph rows carry no band number and are defined a single time, after the loop.
    defineTwins(context, kBandsTail, second);
}

// ---- Spectral balance ----------------------------------------------------------------------

constexpr TwinRow kSpectralHead[] = {
    {page(ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE, "ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE", 2,
          "Spectral Balance")
         .atLevel(2),
     ID_SUBLEVEL_MULTIBAND5_SPECTRALBALANCE, "ID_SUBLEVEL_MULTIBAND5_SPECTRALBALANCE"},
    {header(ID_MULTIBAND4_MAIN_SPECTRALBALANCE, "ID_MULTIBAND4_MAIN_SPECTRALBALANCE",
            "Spectral Balance Compensation", 5)
         .atLevel(0),
     ID_MULTIBAND5_MAIN_SPECTRALBALANCE, "ID_MULTIBAND5_MAIN_SPECTRALBALANCE"},
    // Its columns follow the user level the set is built for.
    {header(ID_MULTIBAND4_MAIN_SPECTRALBALANCE2, "ID_MULTIBAND4_MAIN_SPECTRALBALANCE2",
            "Spectral Balance Compensation", 2),
     ID_MULTIBAND5_MAIN_SPECTRALBALANCE2, "ID_MULTIBAND5_MAIN_SPECTRALBALANCE2"},
};

// The two switches' codes carry the fixed numbers 1 and 2, not a band's.
constexpr TwinRow kSpectralOn{
    boolean(PARAM_Multiband4_compress2_spectral_balance_on,
            "PARAM_Multiband4_compress2_spectral_balance_on", 0, "Mb4SOn1",
            "Spectral Balance Compensation on",
            {"Spectral Balance Compensation|%s", "Spectral Balance|%s", "SBC|%s"}, lit(0))
        .atLevel(0),
    PARAM_Multiband5_compress2_spectral_balance_on,
    "PARAM_Multiband5_compress2_spectral_balance_on", "Mb5SBO1"};
// Goes to the context directly, not through a numbered definition, so its key may end in a single
// percent sign. Printed with a band number, that key would be an incomplete conversion.
constexpr TwinRow kSpectralSmooth{
    boolean(PARAM_Multiband4_compress2_spectral_balance_smoothstart,
            "PARAM_Multiband4_compress2_spectral_balance_smoothstart", 0, "Mb5SSm2",
            "Spectral Balance Compensation  - Start from 100%",
            {"Smooth slope from 100%%|%s", "Smooth slope|%s"}, lit(0))
        .atLevel(0),
    PARAM_Multiband5_compress2_spectral_balance_smoothstart,
    "PARAM_Multiband5_compress2_spectral_balance_smoothstart", "Mb5SBS2"};

// Pairs a band row with its starting value, where the other band tables of these pages pair it
// with a record.
struct SpectralMember {
    TwinRow row;
    // Used for all nine bands of both compressors. It is in stored units, not in shown ones: the
    // threshold's 2.0 is what its text shows as 200%.
    double value;
};
// The order here is the order within each band. A member added to this table is defined for both
// compressors and paired by forEachTwin without further work, but its shown rule needs an entry of
// its own among the families in multiband1BandsRoleOf.
constexpr SpectralMember kSpectralBand[] = {
    {{number(PARAM_Multiband4_compress2_spectral_balance_threshold_0,
             "PARAM_Multiband4_compress2_spectral_balance_threshold_%d", "Mb4STh%d",
             "Band %d SBC threshold", {"Threshold|%.0f%%", "|Thres%.0f%%"}, {0, 1, 4, 10, 1, 100},
             {})
          .atLevel(2),
      PARAM_Multiband5_compress2_spectral_balance_threshold_0,
      "PARAM_Multiband5_compress2_spectral_balance_threshold_%d", "Mb5SBT%d"},
     2.0},
    {{number(PARAM_Multiband4_compress2_spectral_balance_slope_0,
             "PARAM_Multiband4_compress2_spectral_balance_slope_%d", "Mb4SSl%d",
             "Band %d SBC slope", {"Slope|%.1f", "|Slop%.1f"}, {1, 0, 4, 10, 1, 1}, {})
          .atLevel(3),
      PARAM_Multiband5_compress2_spectral_balance_slope_0,
      "PARAM_Multiband5_compress2_spectral_balance_slope_%d", "Mb5SBl%d"},
     1.0},
    {{number(PARAM_Multiband4_compress2_spectral_balance_power_0,
             "PARAM_Multiband4_compress2_spectral_balance_power_%d", "Mb4SPw%d",
             "Band %d SBC power", {"Power|%.1f", "|Pow%.1f"}, {1, 0, 4, 10, 1, 1}, {})
          .atLevel(3),
      PARAM_Multiband5_compress2_spectral_balance_power_0,
      "PARAM_Multiband5_compress2_spectral_balance_power_%d", "Mb5SBP%d"},
     1.0},
};

// The rows are defined without a binding, so no settings record is read for their defaults. Apart
// from the two switches the page is the same three members for each band.
void defineSpectralPage(DefinitionContext& context, bool second) {
    // The third head row is held back, because its column count is not known until the context's
    // user level is read.
    defineTwins(context, std::span(kSpectralHead).first(2), second);
    // Works on a copy, as the table is constant and its column count is a mere starting value.
    DefinitionRow columns = twinned(kSpectralHead[2], second);
    // The count depends on the level at the time of the build, so the same table can give pages of
    // different layout.
    columns.columns = spectralBalanceColumns(context.userLevel);
    // Must precede the band loop, as this header opens the columns that the band elements fill.
    context.define(columns);
    // The two switches are woven into the first two bands' rows instead of standing before the
    // loop, which gives them their place in the columns.
    for (int b = 0; b < kMultiband1Bands; ++b) {
        // Stands in front of band 0's members; the role table gives it band 0 as well, so its
        // shown state is judged with that band.
        if (b == 0)
            context.define(twinned(kSpectralOn, second));
        // Likewise placed with band 1 and given band 1 in the role table. Moving the switch to
        // another band here means changing its role too.
        if (b == 1)
            context.define(twinned(kSpectralSmooth, second));
        // The names are left unprinted, so "Slope|%.1f" reaches the definition unchanged and the
        // band number appears in identifier, key and code alone.
        for (const SpectralMember& m : kSpectralBand)
            defineCompressorBand(context, twinned(m.row, second), b, m.value);
    }
}

// ---- Band coupling -------------------------------------------------------------------------

constexpr TwinRow kCouplingHead[] = {
    {page(ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING, "ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING", 2,
          "Band coupling")
         .atLevel(4),
     ID_SUBLEVEL_MULTIBAND5_BANDCOUPLING, "ID_SUBLEVEL_MULTIBAND5_BANDCOUPLING"},
    {header(ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS, "ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS",
            "Band coupling matrix", 11)
         .atLevel(3),
     ID_MULTIBAND5_MAIN_BANDCOUPLING_DETAILS, "ID_MULTIBAND5_MAIN_BANDCOUPLING_DETAILS"},
};

/// The cells of one column: the row number is printed into the texts, the
/// column's number is part of them.
#define CELL(c)                                                                                    \
    TwinRow {                                                                                      \
        number(PARAM_Multiband3_BandCouplingMatrix_1_1 + (c - 1),                                  \
               "PARAM_Multiband3_BandCouplingMatrix_%d_" #c, "Mb3Cp%d-" #c,                        \
               "Band %d coupling to band " #c, {"Coupl|%.1f%%", "|%.1f%%", "|%.0f"},               \
               {1, 0, 1, 10, 1, 100}, {})                                                          \
            .atLevel(3),                                                                           \
            PARAM_Multiband5_BandCouplingMatrix_1_1 + (c - 1),                                     \
            "PARAM_Multiband5_BandCouplingMatrix_%d_" #c, "Mb5Cp%d-" #c                            \
    }
constexpr TwinRow kCells[] = {CELL(1), CELL(2), CELL(3), CELL(4), CELL(5),
                              CELL(6), CELL(7), CELL(8), CELL(9)};
#undef CELL
// This is the step in ids, while the record's matrix steps by 9. Row r uses the offsets 10r to 10r
// + 8 and passes over 10r + 9, so an id offset must not be used as a record index.
constexpr int kCouplingRowStride = 10; ///< the families are laid out for ten rows of ten

// Has one id per matrix row and counts from 1 in its identifier, so band index 0 is "Auto_1". The
// step between bands is 1 here, not the ten of the cells.
constexpr TwinRow kCouplingAuto{boolean(PARAM_Multiband3_BandCouplingMatrix_Auto_1,
                                        "PARAM_Multiband3_BandCouplingMatrix_Auto_%d", 0,
                                        "Mb3CpA%d", "Band %d coupling automatic",
                                        {"Auto|%s", "Au|%s", "A|%s"}, {})
                                    .atLevel(3),
                                PARAM_Multiband5_BandCouplingMatrix_Auto_1,
                                "PARAM_Multiband5_BandCouplingMatrix_Auto_%d", "Mb5CpA%d"};
// Laid out like the automatic switches, one per row, but offered from user level 4 where those are
// at 3.
constexpr TwinRow kCouplingNorm{boolean(PARAM_Multiband3_BandCouplingMatrix_Norm_1,
                                        "PARAM_Multiband3_BandCouplingMatrix_Norm_%d", 0,
                                        "Mb3CpN%d", "Band %d coupling normalize",
                                        {"Norm|%s", "No|%s", "N|%s"}, {})
                                    .atLevel(4),
                                PARAM_Multiband5_BandCouplingMatrix_Norm_1,
                                "PARAM_Multiband5_BandCouplingMatrix_Norm_%d", "Mb5CpN%d"};

// Defines the matrix row by row: nine cells, then the row's automatic and normalise switches,
// eleven elements to match the header's 11 columns.
void defineCouplingPage(DefinitionContext& context, bool second) {
    // Supplies the three bindings used below; the cells' binding is indexed by matrix place, the
    // two switches' by row.
    const LayoutRecords& records = layoutOf(second);
    defineTwins(context, kCouplingHead, second);
    // The automatic values the block offered before the build are taken by
    // the first pass that walks this page (the build has no block to ask).
    for (int b = 0; b < kMultiband1Bands; ++b) {
        // Identifiers on this page count from 1, unlike the band families, so
        // defineBoundCompressorBand would print the wrong one. The fourth number is left out,
        // which keeps the names' "%.1f%%" for the value.
        const Numbers row{b + 1, b + 1, b + 1};
        // Two different index sums meet in this loop. For b = 1 and c = 2 the id is the first
        // cell's + 2 from the column's row + 10 x 1, and the record index is 9 x 1 + 2 = 11; the
        // identifier ends in "2_3".
        for (int c = 0; c < kMultiband1Bands; ++c)
            defineBoundNumbered(context, twinned(kCells[c], second), kCouplingRowStride * b, row,
                                records.cells.at(kMultiband1Bands * b + c));
        // Follows the nine cells it governs, so it fills the tenth column of the row.
        defineBoundNumbered(context, twinned(kCouplingAuto, second), b, row,
                            records.automatic.at(b));
        // Closes the row as its eleventh column; the next pass of the loop starts a new one.
        defineBoundNumbered(context, twinned(kCouplingNorm, second), b, row,
                            records.normalise.at(b));
    }
}

// ---- Detection and non-standard tweaks -----------------------------------------------------

constexpr DefinitionRow kDetectionHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_DETECTION, "ID_SUBLEVEL_MULTIBAND3_DETECTION", 2, "Detection")
        .atLevel(3),
    header(ID_MULTIBAND3_MAIN_BANDS_DETECTION, "ID_MULTIBAND3_MAIN_BANDS_DETECTION",
           "Level detection", 7)
        .atLevel(3),
};

/// A band row and the family of band records it is bound to.
struct DetectionMember {
    // The row for band 0 with number patterns in identifier, key and code; its binding is empty
    // until the band is known.
    DefinitionRow row;
    // The family as a whole. defineBoundCompressorBand picks band b's record from it and takes the
    // default from the same place, so binding and default cannot drift apart.
    RecordBinding record;
};

/// The band's common record's `field` in the main multiband block.
#define COMMON(field) LUMIVOX_BAND_RECORD_FIELD(multiband3.commonBands, field)
/// The band's first-generation record's `field`.
#define FIRST(field) LUMIVOX_BAND_RECORD_FIELD(multiband3.compressorBands, field)

// Shared by channel separation and feedback, both kept as a share from 0 to 1 and shown in
// percent.
constexpr Range kShare{0, 0, 1, 1, 1, 100};

// The rows bound to the common band record have the role Shown::Band, those bound to the
// first-generation record have Shown::FirstBand. A row added here or moved from one record to the
// other needs the matching entry in multiband1BandsRoleOf.
const DetectionMember kDetectionBand[] = {
    {withHigh(number(PARAM_Multiband3_channel_separation_band0,
                     "PARAM_Multiband3_channel_separation_band%d", "Mb3ChS%d",
                     "Channel separation band %d",
                     {"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"}, kShare,
                     {})
                  .atLevel(3),
              "max", 1),
     COMMON(channelLink)},
    // The labels follow the compressor type (detectionTypeOptionsFor).
    {choice(PARAM_Multiband3_DetectionType_band0, "PARAM_Multiband3_DetectionType_band%d",
            "Mb3Det%d", "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"},
            kDetectionTypeAnalogOptions, 20, {})
         .atLevel(3),
     COMMON(mode)},
    {number(PARAM_Multiband3_feedback_band0, "PARAM_Multiband3_feedback_band%d", "Mb3FB%d",
            "Feedback band %d", {"Feedback|%.0f%%", "FB|%.0f%%"}, kShare, {})
         .atLevel(3),
     COMMON(detectorMix)},
    {number(PARAM_Multiband3_lookahead_band0, "PARAM_Multiband3_lookahead_band%d", "Mb3Lk%d",
            "Look-ahead time band %d", {"Look-ahead|%.1f ms"}, {1, 0, 4, 100, 1, 1}, {})
         .atLevel(3),
     FIRST(lookaheadMs)},
    {number(PARAM_Multiband3_limiter_attack_distortion_band0,
            "PARAM_Multiband3_limiter_attack_distortion_band%d", "Mb3LmD%d",
            "Limiter attack distortion band %d",
            {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"}, {1, 0.002, 0.2, 1, 1, 100}, {})
         .atLevel(3),
     FIRST(limiterAttackDistortion)},
};

// The three rows follow different shown rules: the page has the first-generation page rule, the
// first header none, and the second header a rule of its own (Shown::FirstHeader).
constexpr DefinitionRow kTweaksHead[] = {
    page(ID_SUBLEVEL_MULTIBAND3_TRADITIONAL, "ID_SUBLEVEL_MULTIBAND3_TRADITIONAL", 2,
         "Non-standard tweaks")
        .atLevel(4),
    header(ID_OPEN_MULTIBAND3_TRADITIONAL, "ID_OPEN_MULTIBAND3_TRADITIONAL", "Non-standard tweaks",
           6)
        .atLevel(3),
    header(ID_OPEN_MULTIBAND4_MORE_DETECTION_COMPATIBILITY,
           "ID_OPEN_MULTIBAND4_MORE_DETECTION_COMPATIBILITY", "Non-standard tweaks"),
};

// All four members are bound to the first-generation band record, and the role table accordingly
// gives each the rule Shown::FirstBand. The header before them has six columns, so a band's four
// elements are not one full row.
const DetectionMember kTweaksBand[] = {
    {number(PARAM_Multiband3_RMS_block_size_band0, "PARAM_Multiband3_RMS_block_size_band%d",
            "MB3RBS%d", "RMS block size band %d", {"RMS block size|%.1f ms"},
            {1, 0.1, 40, 1000, 1, 1}, {})
         .atLevel(4),
     FIRST(rmsBlockSizeMs)},
    {number(PARAM_Multiband3_PEAK_base_value_band0, "PARAM_Multiband3_PEAK_base_value_band%d",
            "MB3PBV%d", "Peak smoothing band %d", {"Peak smoothing|%.2f ms"},
            {2, 0.1, 10, 100, 1, 1}, {})
         .atLevel(4),
     FIRST(peakSmoothingMs)},
    {number(PARAM_Multiband3_PEAK_bass_sensitivity_band0,
            "PARAM_Multiband3_PEAK_bass_sensitivity_band%d", "MB3PBS%d",
            "Peak bass detection band %d", {"Base detection|%.0f Hz", "Base|%.0f Hz"},
            {0, 40, 400, 1, 1, 1}, {})
         .atLevel(4),
     FIRST(peakBassHz)},
    {DefinitionRow{.id = PARAM_Multiband3_PEAK_bass_pow_band0,
                   .identifier = "PARAM_Multiband3_PEAK_bass_pow_band%d",
                   .kind = ElementKind::Int,
                   .shortCode = "MB3PBP%d",
                   .key = "Smoothing bass power band %d",
                   .names = {"Smooth Base power|%d", "Base pow|%d", "Pow|%d"},
                   .minimum = 0,
                   .maximum = 5,
                   .step = 10}
         .atLevel(4),
     FIRST(peakBassPow)},
};

#undef COMMON
#undef FIRST

// Built for compressor 1 alone; these rows are plain definition rows without a twin, and
// forEachTwin does not list them. The rule is needed for the generation's detection labels, while
// hiding is left to applyShownStates.
void defineDetectionPages(DefinitionContext& context, const Multiband1Rule& rule) {
    DefinitionTarget& t = context.target();
    // Page and header come first so that the band elements fall under them.
    context.defineAll(kDetectionHead);
    // All members of one band are defined before the next band begins, which makes a band a run of
    // neighbouring elements.
    for (int b = 0; b < kMultiband1Bands; ++b)
        for (const DetectionMember& m : kDetectionBand) {
            // Copied because the detection type's options may be exchanged, and the table must
            // keep its own.
            DefinitionRow row = m.row;
            // The comparison with band 0's id holds for every band, since the row still has its
            // base id here and is moved on later. The row count comes from the analog table, so
            // the tables detectionTypeOptionsFor can return must have as many rows as that one.
            if (row.id == PARAM_Multiband3_DetectionType_band0)
                row.options = OptionRows(detectionTypeOptionsFor(rule.type),
                                         std::size(kDetectionTypeAnalogOptions));
            // The names stay unprinted, as their percent signs belong to the value's format.
            defineBoundCompressorBand(context, row, b, m.record);
        }
    // Opens the next page and must therefore follow the last detection element.
    context.defineAll(kTweaksHead);
    // A second loop over the bands and not a part of the first, because its elements belong to
    // another page.
    for (int b = 0; b < kMultiband1Bands; ++b)
        for (const DetectionMember& m : kTweaksBand)
            defineBoundCompressorBand(context, m.row, b, m.record);
}

// ---- The old multiband compressor ----------------------------------------------------------

/// The row's home in the eleven-band block's record (`expr`), its default the record's.
#define OLD(expr) LUMIVOX_EQMB_RECORD(LUMIVOX_STAGED_FIELD(multiband2.expr))
/// Flat crossovers are the raised-cosine ones, not the fourth-root shape.
constexpr RecordBinding kFlatCrossovers{
    [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {
        // The record holds the opposite of what the switch shows: powerShape false reads as 1
        // (flat), true as 0. The band index is ignored, there being one such field for the block.
        return s.multiband2.powerShape ? 0.0 : 1.0;
    },
    [](Common&, ProcessingSettings& s, int, double v) {
        // The exact inverse of the reading above. Any value other than 0 counts as on, so 1 clears
        // powerShape and 0 sets it; changing one direction without the other would flip the switch
        // on each round trip.
        s.multiband2.powerShape = v == 0.0;
        // There is no index or range to refuse, so every value counts as stored.
        return true;
    }};

/// The old compressor's page: deprecated, shown only while it differs from
/// its factory settings (or deprecated settings are shown).
constexpr DefinitionRow deprecatedPage() {
    // A function because the deprecated flag has to be joined to flags the row already has, which
    // a plain table entry cannot do.
    DefinitionRow row = page(ID_SUBLEVEL_MULTIBAND, "ID_SUBLEVEL_MULTIBAND", 2,
                             "Old multiband compressor", "Old MB").passwordLocked()
                            .atLevel(0);
    // Joined with |= so that the flags set while the row was built are kept.
    row.flags |= kDeprecated;
    return row;
}

// The settings the page shows, in the eleven-band block's record: the band
// law's knee is the limit / compress balance, the notch lifting is the loud
// voices' protection, the band coupling the artifact protection, the
// re-filter path the distortion cleanup and the flat crossovers the flat
// frequency response (the fourth-root crossovers are not flat). The two
// deprecated total level settings after the cap are kept in the record's
// unread pair.
// The two link switches are the interface's (their defaults come with the
// instance's configuration record).
const DefinitionRow kOldPage[] = {
    deprecatedPage(),
    header(ID_OPEN_MB, "ID_OPEN_MB", "General").atLevel(0),
    boolean(PARAM_MultibandEnabled, "PARAM_MultibandEnabled", 1, "MbEnable", "Enabled",
            {"Old Multiband|%s"}, OLD(enabled), kDeprecated)
        .atLevel(0),
    boolean(PARAM_MultibandDiff, "PARAM_MultibandDiff", 0, "MbDiff", "Difference",
            {"Difference|%s"}, OLD(hearRemoved), kShownFollowsAvailability)
        .atLevel(1),
    header(ID_OPEN_MBEQ, "ID_OPEN_MBEQ", "Equalizer").atLevel(0),
    boolean(PARAM_MultibandEnableEqualizer, "PARAM_MultibandEnableEqualizer", 1, "MbEnEq",
            "Equalizer enabled", {"Equalizer|%s"}, OLD(bandGainsOn))
        .atLevel(0),
    boolean(PARAM_MultibandEqualizerBeforeMultiband, "PARAM_MultibandEqualizerBeforeMultiband", 0,
            "MbEnEqBf", "Equalize after multiband compression",
            {"Equalize after multiband|%s", "Equalize after MB|%s", "Eq after MB|%s"},
            OLD(thresholdsScaled))
        .atLevel(0),
    boolean(PARAM_MultibandEnableClipping, "PARAM_MultibandEnableClipping", 1, "MbEnClip",
            "Clipping enabled", {"Clip bands|%s"}, OLD(clipOn))
        .atLevel(0),
    header(ID_OPEN_MBBEHAV, "ID_OPEN_MBBEHAV", "Type").atLevel(0),
    number(PARAM_MultibandLimiter, "PARAM_MultibandLimiter", "MbComLim", "Above Top Limiter",
           {"Limit <--> Compress|%4.2f", "Limit/Compr|%4.2f", "L/C|%4.2f"}, {2, 0, 1, 1, 1, 1},
           OLD(knee))
        .atLevel(0),
    header(ID_OPEN_MBSETT, "ID_OPEN_MBSETT", "Settings").atLevel(0),
    boolean(PARAM_Multiband_FlatResponse, "PARAM_Multiband_FlatResponse", 0, "MbFlat",
            "Flat frequency response enabled",
            {"Flat frequency response|%s", "Flat freq response|%s"},
            LUMIVOX_EQMB_RECORD(kFlatCrossovers)).atLevel(0),
    header(ID_OPEN_MBVOICES, "ID_OPEN_MBVOICES", "Loud voices").atLevel(0),
    decibels(PARAM_multiband_loud_frequency_protection_strength,
             "PARAM_multiband_loud_frequency_protection_strength", "MbVoicPr",
             "Voice protection strength", {"Voice protection|%+.2f dB (%.0f%%)"},
             {2, 1, 2.5, 5, 1, 100}, 1, OLD(spreadLimit))
        .atLevel(0),
    DefinitionRow{
        .id = PARAM_multiband_loud_frequency_protection_strength_first_band,
        .identifier = "PARAM_multiband_loud_frequency_protection_strength_first_band",
        .kind = ElementKind::Int,
        .shortCode = "MbVoicB1",
        .key = "Voice protection first band",
        .names = {"Voice protection from|band %d", "Protect from|band %d", "From|band %d"},
        .minimum = 1,
        .maximum = 10,
        .step = 10,
        .defaultRef = OLD(spreadFirstBand)}
        .atLevel(0),
    DefinitionRow{
        .id = PARAM_multiband_loud_frequency_protection_strength_last_band,
        .identifier = "PARAM_multiband_loud_frequency_protection_strength_last_band",
        .kind = ElementKind::Int,
        .shortCode = "MbVoicB2",
        .key = "Voice protection last band",
        .names = {"Voice protection up to|band %d", "Protect up to|band %d", "Up to|band %d"},
        .minimum = 1,
        .maximum = 10,
        .step = 10,
        .defaultRef = OLD(spreadLastBand)}
        .atLevel(0),
    header(ID_OPEN_MB12, "ID_OPEN_MB12", "Link bands").atLevel(0),
    number(PARAM_multiband_mb11_lock_band_1_2, "PARAM_multiband_mb11_lock_band_1_2", "MbLckB12",
           "Band 1+2 locking strength", {"Lock band 1+2|%4.2f", "Lock 1+2|%4.2f"},
           {2, 0, 1, 1, 1, 1}, OLD(lowLink))
        .atLevel(0),
    header(ID_OPEN_MBARTIFACT, "ID_OPEN_MBARTIFACT", "Artifact protection").atLevel(0),
    boolean(PARAM_Multiband_Steepness_on, "PARAM_Multiband_Steepness_on", 0, "MbSteeOn",
            "Channel separation steepness protection enabled",
            {"Steepness protection|%s", "Protect|%s"}, OLD(couplingOn))
        .atLevel(0),
    number(PARAM_Multiband_Steepness, "PARAM_Multiband_Steepness", "MbSteep",
           "Channel separation steepness (maximum artifact strength)",
           {"Max steepness|%.2f%%", "Max steep|%.2f%%"}, {2, 0, 2.5, 10, 1, 1},
           OLD(couplingStrength))
        .atLevel(0),
    header(ID_OPEN_MBPOST, "ID_OPEN_MBPOST", "Distortion cleanup").atLevel(0),
    boolean(PARAM_MultibandPostprocess, "PARAM_MultibandPostprocess", 0, "MbPost",
            "Postprocessing enabled", {"Post filter (cleanup distortion)|%s", "Post filter|%s"},
            OLD(refilterOn))
        .atLevel(0),
    header(ID_OPEN_MBLINK, "ID_OPEN_MBLINK", "User interface behavior").atLevel(0),
    boolean(PARAM_MultibandLinkAttackSpeeds, "PARAM_MultibandLinkAttackSpeeds", 0, "MbLinkAt",
            "Attack speeds linked", {"Link upspeeds|%s", "Link up|%s"},
            lit(0)).atLevel(0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(appSettings.linkAttackSpeeds)),
    boolean(PARAM_MultibandLinkDecaySpeeds, "PARAM_MultibandLinkDecaySpeeds", 0, "MbLinkDc",
            "Decay speeds linked", {"Link downspeeds|%s", "Link down|%s"},
            lit(0)).atLevel(0)
        .boundTo(LUMIVOX_INSTANCE_FIELD(appSettings.linkDecaySpeeds)),
    header(ID_OPEN_MBSINGLE, "ID_OPEN_MBSINGLE", "Total level control (DEPRECATED)").atLevel(0),
    number(PARAM_MultibandFinalLimiterValue, "PARAM_MultibandFinalLimiterValue", "MbFiMax",
           "Final limiter value", {"Total soft limit|%4.2f", "Total lim|%4.2f"}, {2, 0, 1, 1, 1, 1},
           OLD(totalLevel))
        .atLevel(0),
    number(PARAM_MultibandFinalLimiterDecaySpeed, "PARAM_MultibandFinalLimiterDecaySpeed",
           "MbFiDow", "Final limiter decay speed", {"Total downspeed|%5.3f", "Ttl down spd|%5.3f"},
           {4, 0, 1, 1, 10, 1}, lit(1))
        .atLevel(0),
    decibels(PARAM_MultibandFinalLimiterClipValue, "PARAM_MultibandFinalLimiterClipValue",
             "MbFiClp", "Final limiter clipping",
             {"Total clip level|%+.2f dB (%.0f%%)", "Ttl clip level|%+.2f dB"},
             {0, 0, 20, 50, 5, 100}, 1, lit(0.0007f))
        .atLevel(0),
};

#undef OLD

// Defined after kOldPage. Its page row is one step deeper than that page (3 against 2), which
// makes the bands a page beneath it.
constexpr DefinitionRow kOldBandsHead[] = {
    page(ID_SUBLEVEL_MULTIBAND_BANDS, "ID_SUBLEVEL_MULTIBAND_BANDS", 3, "Bands").atLevel(0),
    header(ID_OPEN_MBBANDS, "ID_OPEN_MBBANDS", "Bands", 7).atLevel(0),
};

/// A band row of the old compressor: the family of the block's record it is
/// bound to, whose fresh values are its defaults (none: it starts at 0).
struct OldMember {
    // The row for band 1, the first of the old compressor's bands; band index k is added to its
    // id.
    DefinitionRow row;
    // May be empty, as for the label and the output meter, and has to be tested before at() is
    // used on it.
    RecordBinding record;
    // Must agree with the way the names are written: true needs doubled percent signs for the
    // value, as in "Up{%2d}|%%8.6f", false needs single ones, as in "Frequency|%.0f Hz". A
    // mismatch garbles the shown text.
    bool builtNames = false; ///< names printed with the band number
};

// Names a family in the eleven-band block by its field alone; it exists just for the table below.
#define OLD_BANDS(field) LUMIVOX_STAGED_ELEMENT(multiband2.field)

// Each band gets these elements in this order, from its label to its output meter. The role table
// walks the same list, so a member added here receives its role with its band without a second
// entry.
const OldMember kOldBand[] = {
    {DefinitionRow{.id = ID_MultibandLegacy_Label_band1, .identifier = "ID_MultibandLegacy_Label_band%d",
      .kind = ElementKind::DisplayText, .names = {"Band %s|"}, .maxLength = 31}.atLevel(0),
     {}},
    {number(PARAM_Multiband_Freq1, "PARAM_Multiband_Freq%d", "MbFrqB%02d",
            "Center frequency - Band %d", {"Frequency|%.0f Hz", "Freq|%.0f Hz"},
            {0, 0, 24000, 44100, -3, 1}, {})
         .atLevel(0),
     OLD_BANDS(bandFrequency)},
    {decibels(PARAM_MultibandEqualize1, "PARAM_MultibandEqualize%d", "MbEquB%02d",
              "Equalizer position - Band %d",
              {"Equalizer|%%+4.2f dB (x%%4.2f)", "Eq{%2d}|%%+4.2f dB"}, {2, 0.0001, 10, 25, 4, 1},
              1, {}, kShownFollowsAvailability)
         .atLevel(0),
     OLD_BANDS(bandGain), true},
    {number(PARAM_MultibandVol1, "PARAM_MultibandVol%d", "MbMaxB%02d", "Maximum volume - Band %d",
            {"Soft limit|%%5.0f", "Lim{%2d}|%%5.0f"}, {0, 1, 10000, 32768, 1, 1}, {})
         .atLevel(0),
     OLD_BANDS(threshold), true},
    // An upspeed lets the gain rise again (the band law's release); a
    // downspeed pulls it down (its attack).
    {number(PARAM_MultibandAtt1, "PARAM_MultibandAtt%d", "MbUp_B%02d", "Attack speed - Band %d",
            {"Upspeed|%%8.6f", "Up{%2d}|%%8.6f"}, {4, 0, 1, 1, 20, 1}, {})
         .atLevel(0),
     OLD_BANDS(release), true},
    {number(PARAM_MultibandDec1, "PARAM_MultibandDec%d", "MbDowB%02d", "Decay speed - Band %d",
            {"Downspeed|%%7.5f", "Dn{%2d}|%%7.5f"}, {4, 0, 1, 1, 10, 1}, {})
         .atLevel(0),
     OLD_BANDS(attack), true},
    {decibels(PARAM_MultibandClip1, "PARAM_MultibandClip%d", "MbClpB%02d",
              "Relative clip position - Band %d",
              {"Clip|%%+.2f dB (%%.0f%%%%)", "Clp{%2d}|%%+.2f dB"}, {0, 0.0001, 20, 50, 5, 100}, 1,
              {})
         .atLevel(0),
     OLD_BANDS(clipLevel), true},
    {[] {
         // Built inside a lambda because the meter description is filled in after the row's other
         // members.
         DefinitionRow row{.id = ID_Multiband_OutBar_Band1,
                           .identifier = "ID_Multiband_OutBar_Band%d",
                           .kind = ElementKind::DisplayTwo,
                           .names = {"|"},
                           .level = 0,
                           .flags = kBypassDisplay};
         // The meter number 0 is a starting value that defineOldBands replaces for each band. The
         // second bar lies one further on, so band index 2 shows the meters 4 and 5.
         row.meter = MeterSpec{.source = MeterSource::Block, .colourScheme = 11, .textMode = 4,
                               .block = MeterBlock::Multiband2, .meter = 0, .secondOffset = 1,
                               .scale = {1, -18, 0, 6, 1}};
         // The finished row is copied into the table; the binding after it is empty, since a meter
         // has nothing to save.
         return row;
     }(),
     {}},
};

#undef OLD_BANDS

/// The speed links over the builder's target.
struct TargetLinks {
    // Held by reference and not owned, so the target must outlive the adapter. defineOldMultiband
    // makes one for the length of a single call.
    DefinitionTarget& t;
    // Switches are kept as numbers: anything but 0 is on, and the fallback 0 makes an absent
    // switch read as off.
    bool on(std::int32_t id) const { return t.number(id, 0.0) != 0.0; }
    double value(std::int32_t id) const { return t.number(id, 0.0); }
    bool takeChanged(std::int32_t id) { return t.takeChanged(id); }
    void setSnapped(std::int32_t id, double v) { t.setNumberSnapped(id, v); }
};

// Walks kOldBand once for each band and works out four things per element: its numbers, its
// default, its binding and its text. It does not use defineBoundNumbered, because the clip
// position takes its default from a record it is not bound to.
void defineOldBands(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    // Source of the fresh values that become the defaults.
    const ProcessingSettings& s = context.processing();
    context.defineAll(kOldBandsHead);
    // k counts from 0 and serves as id offset and record index alike; the numbers shown to the
    // user are made from it below.
    for (int k = 0; k < kOldMultibandBands; ++k) {
        for (const OldMember& m : kOldBand) {
            // For k = 0 this is identifier 1, key -1 and code 1, giving "PARAM_Multiband_Freq1",
            // "Center frequency - Band -1" and "MbFrqB01". The negative start is part of the saved
            // keys, so making the three alike would lose the settings stored under them.
            const Numbers n{k + 1, k - 1, k + 1, m.builtNames ? k + 1 : kAsItStands};
            // The test for a record comes first, as label and meter have none and start at 0.
            double value = m.record ? m.record.at(k).initial(s).value_or(0.0) : 0.0;
            // Tells the clip position by its base id, which the table row has for every k because
            // the offset is not added until later.
            if (m.row.id == PARAM_MultibandClip1) {
                // A clip position already registered below 0 (or not a
                // number) starts at 20, which clips nothing.
                const double existing = t.number(PARAM_MultibandClip1 + k, 0.0);
                // The test for not-a-number is needed beside the comparison, since a comparison
                // with NaN is false. An absent element reads 0 through the fallback and keeps the
                // record's default.
                if (existing < 0.0 || std::isnan(existing))
                    value = 20.0;
            }
            // A copy for this band: binding and meter number differ from band to band.
            DefinitionRow row = m.row;
            // A clip position reaches its record only when it is not below 0
            // (the passes' own rule): its record gives the default alone.
            if (m.record && row.id != PARAM_MultibandClip1)
                row.binding = m.record.at(k);
            // Band index 3 thus starts at meter 6 and its second bar is meter 7.
            if (row.kind == ElementKind::DisplayTwo)
                row.meter.meter = 2 * k; // band k's two channels
            // The label's name is "Band %s|", so this text completes it: k = 0 reads "Band 1".
            // Other kinds get an empty text.
            const std::string text =
                row.kind == ElementKind::DisplayText ? std::to_string(k + 1) : std::string();
            // Uses the value worked out above, clip exception included, and not the row's own
            // default reference.
            defineNumbered(context, row, k, n, value, text);
        }
    }
}

/// Calls `pair(first, second)` for every element of compressor 1's bands,
/// spectral balance and coupling pages with compressor 2's counterpart.
template <typename Pair> void forEachTwin(Pair&& pair) {
    // The tables of single rows. The order does not matter to the two callers, as both store what
    // they get under its id.
    for (std::span<const TwinRow> rows : {std::span<const TwinRow>(kBandsHead),
                                          std::span<const TwinRow>(kBandsTail),
                                          std::span<const TwinRow>(kSpectralHead),
                                          std::span<const TwinRow>(kCouplingHead)})
        for (const TwinRow& r : rows)
            pair(r.row.id, r.id2);
    // These two stand outside the head tables because the builder defines them within the band
    // loop, so they must be named here.
    pair(kSpectralOn.row.id, kSpectralOn.id2);
    pair(kSpectralSmooth.row.id, kSpectralSmooth.id2);
    // Applies the same offset to both compressors, so a family has to be laid out alike in both id
    // ranges.
    auto family = [&](const TwinRow& r, int first, int last) {
        for (int b = first; b <= last; ++b)
            pair(r.row.id + b, r.id2 + b);
    };
    // The last band index, 8 with nine bands.
    const int top = kMultiband1Bands - 1;
    family(kFrequency, 0, top);
    family(kLabel, 0, top);
    // Starts at 1 as the builder does; the id for band 0 is not defined on the page and gets no
    // counterpart.
    family(kLeftSlope, 1, top);
    // Ends at index 7, matching the builder, which gives the topmost band no right slope.
    family(kRightSlope, 0, top - 1);
    family(kFlatTop, 0, top);
    // Runs over the table, so its members need not be listed here.
    for (const SpectralMember& m : kSpectralBand)
        family(m.row, 0, top);
    family(kCouplingAuto, 0, top);
    family(kCouplingNorm, 0, top);
    // Covers the 81 defined cells with the builder's own step of ten ids per row, leaving out the
    // tenth id of each.
    for (int b = 0; b <= top; ++b)
        for (const TwinRow& cell : kCells)
            pair(cell.row.id + kCouplingRowStride * b, cell.id2 + kCouplingRowStride * b);
}

/// Compressor 2's id of compressor 1's element `id` of these pages (-1: none), by id.
const std::array<std::int32_t, kParamIdCount>& twinTable() {
    // Filled on the first call and kept for the rest of the run; the language lets one thread do
    // this while others wait. The array lives on the heap, so its size does not weigh on the stack
    // while it is built.
    static const auto table = [] {
        auto a = std::make_unique<std::array<std::int32_t, kParamIdCount>>();
        // A fresh array is all zeros, and 0 could be read as an id, so the mark for "none" has to
        // be written first.
        a->fill(-1);
        // Entries lead one way, from compressor 1 to compressor 2; looking up an id of compressor
        // 2 finds no counterpart.
        forEachTwin([&](std::int32_t first, std::int32_t second) {
            (*a)[static_cast<std::size_t>(first)] = second;
        });
        return a;
    }();
    // The reference stays good after the call because the static pointer owns the array.
    return *table;
}

/// Compressor 2's roles: compressor 1's, marked as compressor 2's (with
/// compressor 1's id); its spectral balance page has no shown rule.
void putTwinRoles(std::array<Multiband1BandsRole, kParamIdCount>& roles) {
    // Copies finished roles, so it must run after compressor 1's have been entered; a role added
    // later would not reach compressor 2.
    forEachTwin([&](std::int32_t first, std::int32_t second) {
        Multiband1BandsRole role = roles[static_cast<std::size_t>(first)];
        // applyShownStates picks a compressor's elements by this mark. Without it, the elements
        // would be set during compressor 1's pass, by compressor 1's band count.
        role.second = true;
        // Gives passes that meet an id of compressor 2 the way back, which twinTable does not
        // offer.
        role.first = first;
        // Touches the page alone. The elements on it keep Shown::Spectral and are still shown or
        // hidden by band.
        if (role.shown == Shown::SpectralPage)
            role.shown = Shown::None;
        // Writes to the counterpart's place; the entry of compressor 1 was copied and stays as it
        // was.
        roles[static_cast<std::size_t>(second)] = role;
    });
}

} // namespace

// Takes any number: ids outside the table and ids that have no twin both give -1, so callers test
// one value. The range is checked before the table is touched.
int multiband2BandsCounterpartOf(std::int32_t id) {
    return id >= 0 && id < kParamIdCount ? twinTable()[static_cast<std::size_t>(id)] : -1;
}

// One lookup for three groups of elements: compressor 1's, the old compressor's (marked `old`) and
// compressor 2's (marked `second`). Builder and passes share it, so a shown rule is changed here
// and takes effect in both.
const Multiband1BandsRole& multiband1BandsRoleOf(std::int32_t id) {
    // Built at first use, then merely read.
    static const auto table = [] {
        auto roles = std::make_unique<std::array<Multiband1BandsRole, kParamIdCount>>();
        // Overwrites the whole entry and marks it as a member. Band and column are -1 where the
        // element belongs to none, and both are stored in eight bits, which is ample for nine
        // bands.
        auto put = [&](std::int32_t i, Shown shown, int band = -1, int column = -1) {
            (*roles)[static_cast<std::size_t>(i)] = {shown, static_cast<std::int8_t>(band),
                                                     static_cast<std::int8_t>(column), true};
        };
        // Members without a shown rule: they are known to belong to these pages, but
        // applyShownStates passes them by and leaves their flags as defined.
        for (std::int32_t i : {ID_SUBLEVEL_MULTIBAND3_BANDS, ID_MULTIBAND3_MAIN_BANDS_DETAILS,
                               ID_MULTIBAND3_MAIN_BANDS_DETAILS2, ID_MULTIBAND3_MAIN_BANDS_DETAILS3,
                               PARAM_MULTIBAND3_slope_left, PARAM_MULTIBAND3_slope_right,
                               ID_MULTIBAND3_MAIN_BANDS_GRAPH, ID_MULTIBAND4_MAIN_SPECTRALBALANCE,
                               ID_MULTIBAND4_MAIN_SPECTRALBALANCE2,
                               ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING,
                               ID_MULTIBAND3_MAIN_BANDCOUPLING_DETAILS,
                               ID_MULTIBAND3_MAIN_BANDS_DETECTION, ID_OPEN_MULTIBAND3_TRADITIONAL})
            put(i, Shown::None);
        // Single elements with a rule of their own. The pages among them matter most, as they get
        // the listing flag besides the visible one.
        put(ID_MULTIBAND3_GRAPH, Shown::Graph);
        put(ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE, Shown::SpectralPage);
        // The band numbers 0 and 1 are the places the builder gives the two switches, so each
        // follows the band it stands with.
        put(PARAM_Multiband4_compress2_spectral_balance_on, Shown::Spectral, 0);
        put(PARAM_Multiband4_compress2_spectral_balance_smoothstart, Shown::Spectral, 1);
        put(ID_SUBLEVEL_MULTIBAND3_DETECTION, Shown::FirstPage);
        put(ID_SUBLEVEL_MULTIBAND3_TRADITIONAL, Shown::FirstPage);
        put(ID_OPEN_MULTIBAND4_MORE_DETECTION_COMPATIBILITY, Shown::FirstHeader);
        // The default band range covers all nine, so an entry names a range just where a family is
        // shorter.
        struct Family {
            std::int32_t base;
            Shown shown;
            int firstBand = 0, lastBand = kMultiband1Bands - 1;
        };
        // The ranges must match what the builder defines: left slopes from band 1, right slopes up
        // to index 7. A wider range would mark an id as a member though no element was defined for
        // it.
        const Family families[] = {
            {PARAM_Multiband3_Freq_band0, Shown::Band},
            {ID_Multiband3_Label_band0, Shown::Band},
            {PARAM_Multiband3_steepness_left_band0, Shown::Band, 1},
            {PARAM_Multiband3_steepness_right_band0, Shown::BelowTop, 0, kMultiband1Bands - 2},
            {PARAM_Multiband3_wavessquaredvalue_band0, Shown::FlatTop},
            {PARAM_Multiband4_compress2_spectral_balance_threshold_0, Shown::Spectral},
            {PARAM_Multiband4_compress2_spectral_balance_slope_0, Shown::Spectral},
            {PARAM_Multiband4_compress2_spectral_balance_power_0, Shown::Spectral},
            {PARAM_Multiband3_BandCouplingMatrix_Auto_1, Shown::Band},
            {PARAM_Multiband3_BandCouplingMatrix_Norm_1, Shown::Band},
            {PARAM_Multiband3_channel_separation_band0, Shown::Band},
            {PARAM_Multiband3_DetectionType_band0, Shown::Band},
            {PARAM_Multiband3_feedback_band0, Shown::Band},
            {PARAM_Multiband3_lookahead_band0, Shown::FirstBand},
            {PARAM_Multiband3_limiter_attack_distortion_band0, Shown::FirstBand},
            {PARAM_Multiband3_RMS_block_size_band0, Shown::FirstBand},
            {PARAM_Multiband3_PEAK_base_value_band0, Shown::FirstBand},
            {PARAM_Multiband3_PEAK_bass_sensitivity_band0, Shown::FirstBand},
            {PARAM_Multiband3_PEAK_bass_pow_band0, Shown::FirstBand},
        };
        // Gives each element its own band index, which multiband1BandsShown receives through the
        // role.
        for (const Family& f : families)
            for (int b = f.firstBand; b <= f.lastBand; ++b)
                put(f.base + b, f.shown, b);
        // Here `band` is the matrix row and `column` the band it is coupled to, so a cell can be
        // judged by both. The ids step by ten from row to row, as in the builder.
        for (int r = 0; r < kMultiband1Bands; ++r)
            for (int c = 0; c < kMultiband1Bands; ++c)
                put(PARAM_Multiband3_BandCouplingMatrix_1_1 + kCouplingRowStride * r + c,
                    Shown::Cell, r, c);
        // Sets two fields and leaves the rest, so these entries are not members in the sense of
        // put() and applyShownStates skips them. The old page's switch and page get their flags in
        // defineOldMultiband.
        auto old = [&](std::int32_t i, int band = -1) {
            Multiband1BandsRole& role = (*roles)[static_cast<std::size_t>(i)];
            role.band = static_cast<std::int8_t>(band);
            role.old = true;
        };
        // Taken from the definition table itself, so a row added to the page has its role at once.
        for (const DefinitionRow& row : kOldPage)
            old(row.id);
        for (const DefinitionRow& row : kOldBandsHead)
            old(row.id);
        // The band is stored from 0, not by the number in the code or the key: "Band -1" is band 0
        // here.
        for (const OldMember& m : kOldBand)
            for (int k = 0; k < kOldMultibandBands; ++k)
                old(m.row.id + k, k);
        // Has to stay behind all the entries above, because it copies them.
        putTwinRoles(*roles);
        return roles;
    }();
    // Static because a reference to it is returned; every id outside the table or without an entry
    // reads as belonging to none of these pages.
    static const Multiband1BandsRole none;
    return id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : none;
}

namespace {

/// The shown states of compressor `second`'s elements of these pages, from
/// the same table the passes read.
void applyShownStates(DefinitionTarget& t, const Multiband1Rule& rule, bool flatTops, bool second) {
    // Runs through all ids and lets the role decide, so no second list of elements has to be kept
    // in step with the tables.
    for (std::int32_t id = 0; id < kParamIdCount; ++id) {
        const Multiband1BandsRole& role = multiband1BandsRoleOf(id);
        // Filters out foreign ids, the other compressor's elements and those without a rule, for
        // which a flag set here would replace the one from the definition.
        if (!role.member || role.second != second || role.shown == Shown::None)
            continue;
        // The same function serves the passes, which keeps the state after the build equal to the
        // one they would work out.
        const bool shown = multiband1BandsShown(role, rule, flatTops);
        // Pages need the listing flag too. This is reached for compressor 1 alone: compressor 2's
        // spectral page has had its rule removed, and the first-generation pages have no twin.
        if (role.shown == Shown::SpectralPage || role.shown == Shown::FirstPage)
            t.setShownFlag(id, shown);
        // Applies to pages as well as to elements, so a page carries both flags in agreement.
        t.setVisibleFlag(id, shown);
    }
}

} // namespace

// Defines the four groups of pages in their order and then sets the shown states. Type, band count
// and flat top switch are read from the target, so they must have been defined before this call;
// otherwise the fallback 0 is used.
void defineMultiband1Bands(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    // The generation comes first, the number of bands second, both cut to whole numbers.
    const Multiband1Rule rule{static_cast<int>(t.number(PARAM_Multiband34_Type12, 0.0)),
                              static_cast<int>(t.number(PARAM_Multiband3_Bands, 0.0))};
    // `false` selects compressor 1's rows and records throughout; the same value must go to all
    // three pages and to applyShownStates.
    defineBandsPage(context, false);
    defineSpectralPage(context, false);
    defineCouplingPage(context, false);
    // Gets the rule already during the build, because the detection type's labels depend on the
    // generation.
    defineDetectionPages(context, rule);
    // Comes last, as it sets flags on elements that must exist by then. The flat top switch
    // decides with the band count whether the flat top values show.
    applyShownStates(t, rule, t.number(PARAM_Multiband3_wavessquared, 0.0) != 0.0, false);
}

// Builds the three shared pages from the same functions and tables, and adds no detection pages.
// Its band count and flat top switch must be defined beforehand.
void defineMultiband2Bands(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    // One generation: its bands in use count as the second generation's.
    const Multiband1Rule rule{2, static_cast<int>(t.number(PARAM_Multiband5_Bands, 0.0))};
    // `true` turns each row into compressor 2's and binds it to the late multiband block.
    defineBandsPage(context, true);
    defineSpectralPage(context, true);
    defineCouplingPage(context, true);
    // Touches compressor 2's ids alone, so it does not disturb what compressor 1's call has set,
    // whichever of the two runs first.
    applyShownStates(t, rule, t.number(PARAM_Multiband5_wavessquared, 0.0) != 0.0, true);
}

// Page, flags, bands and speed links follow one another in that order. The switch of compressor 1
// is read from the target and so must be defined earlier, or the page counts as offered.
void defineOldMultiband(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    // Offered while compressor 1 is not on (an unavailable switch reads off);
    // the page's listing follows the layout locks.
    const bool offered = t.number(PARAM_multiband3_on, 0.0) == 0.0;
    // Has to precede the definitions, which then go into the selected section.
    context.selectSection(kSectionMultibandCompressor);
    // Must come before the flags below, which are set on rows of this table.
    context.defineAll(kOldPage);
    // The page gets the visible flag alone, whereas its enabling switch gets both flags below; the
    // page's listing flag is not touched here.
    t.setVisibleFlag(ID_SUBLEVEL_MULTIBAND, offered);
    t.setShownFlag(PARAM_MultibandEnabled, offered);
    t.setVisibleFlag(PARAM_MultibandEnabled, offered);
    // Must be finished before the speeds are linked, since the adapter reads and sets the bands'
    // values through the target.
    defineOldBands(context);
    linkOldMultibandSpeeds(TargetLinks{t});
}
