// Multiband compressor 2's pages of group 7 (section "Multiband Compressor
// 5"): the main page and the quick overview. The compressor is the main
// chain's late multiband block; its rows are bound to that block's record,
// and their defaults are a fresh record's. It
// has one generation only, so nothing here depends on a compressor type
// (one header of the overview follows compressor 1's). Band families are
// nine elements whatever the band setting; the bands above it exist with
// their keys and defaults and are hidden.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"

using namespace eqmb;

namespace {

/// The row's home in the late multiband's record (`expr`), its default the record's.
#define MB(expr) LUMIVOX_EQMB_RECORD(LUMIVOX_STAGED_FIELD(lateMultiband3.expr))
/// Bound to the late multiband's `expr`, the default given by the row.
#define MB_FIELD(expr) LUMIVOX_STAGED_FIELD(lateMultiband3.expr)

// Shared by nine rows that print a whole percentage: the two flatness amounts, band coupling, the
// two band freedoms and the four links. A changed number here moves them together, so a row that
// needs other limits should get a Range of its own. The code below works on the stored number and
// not on the printed percentage, as when it compares coupling with 0.0.
constexpr Range kFraction{0, 0, 1, 1, 1, 100};
// Shared by the aggressiveness, attack and release multipliers. Those rows have a literal default
// of 1 and take kReciprocalCurve; attack and release add kReversedSlider, so their sliders run the
// other way from aggressiveness. The 1.0 fallbacks in defineMultiband2 match that default and have
// to change with it.
constexpr Range kMultiplier{1, 0.1, 10, 100, 2, 1};
// Caption forms from longest to shortest, kept once because the superseded flatness amount and its
// replacement must read the same. The rows pick the entries by index 0 to 2, so dropping one means
// changing both rows. The doubled percent sign is printf escaping for one printed percent sign.
constexpr const char* kFlatNames[] = {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%",
                                      "Flat freq|%.0f%%"};

// MB takes a row's home and default from one record expression; a row with a default of its own
// uses lit() and boundTo(), like the multipliers and the pre-emphasis limit. A lit() row without
// boundTo() has no record field here. Check the field and not the name before rebinding: the row
// named DensityDrive is bound to drive, while the one named Drive is bound to curveScale. The gate
// rows share item29 in another order than they are listed: index 1 is the freeze level, 2 the
// slowdown level and 0 the speed.
constexpr DefinitionRow kMain[] = {
    page(ID_SUBLEVEL_MULTIBAND5, "ID_SUBLEVEL_MULTIBAND5", 1, "Multiband Compressor 2",
         "Multiband 2").passwordLocked()
        .atLevel(1),
    header(ID_MULTIBAND5_MAIN, "ID_MULTIBAND5_MAIN", "Main").atLevel(0),
    boolean(PARAM_multiband5_on, "PARAM_multiband5_on", 1, "Mb5Enab", "Enabled", {"Multiband 2|%s"},
            MB(enabled))
        .atLevel(0),
    boolean(PARAM_multiband5_Hear, "PARAM_multiband5_Hear", 0, "Mb5Hear", "Hear", {"Hear|%s"},
            LUMIVOX_EQMB_RECORD(LUMIVOX_STAGED_FIELD(hear.flags[kMultiband2HearFlag])), kHear).atLevel(1),
    // Retired: keeps its factory value for good, never laid out or shown.
    boolean(PARAM_multiband5_combine_with_previous_filter,
            "PARAM_multiband5_combine_with_previous_filter", 0, "Mb5Comb",
            "Combine with previous filter", {"Combine bands with Multiband 1|%s"}, lit(0),
            kNotSaved | kNotLoadable),
    header(ID_OPEN_MULTIBAND5_BANDSETTINGS, "ID_OPEN_MULTIBAND5_BANDSETTINGS", "Band settings"),
    header(ID_OPEN_MULTIBAND5_BANDSETTINGS5, "ID_OPEN_MULTIBAND5_BANDSETTINGS5", "Band controls"),
    header(ID_OPEN_MULTIBAND5_MAIN, "ID_OPEN_MULTIBAND5_MAIN", "Main"),
    header(ID_OPEN_MULTIBAND5_MISC, "ID_OPEN_MULTIBAND5_MISC", "Miscellaneous"),
    header(ID_OPEN_MULTIBAND5_MISC_MORE, "ID_OPEN_MULTIBAND5_MISC_MORE",
           "More miscellaneous settings"),
    header(ID_OPEN_MULTIBAND5_QUICKADJUST, "ID_OPEN_MULTIBAND5_QUICKADJUST", "Speeds").atLevel(0),
    decibels(PARAM_Multiband5_DensityDrive, "PARAM_Multiband5_DensityDrive", "Mb5Dens", "Density",
             {"Density|%+.1f dB"}, {1, 0.5, 2, 1024, 2.5, 1}, 1, MB(drive))
        .atLevel(0),
    number(PARAM_Multiband5_TotalMultiplier, "PARAM_Multiband5_TotalMultiplier", "Mb5Aggr",
           "Aggressiveness", {"Hotter|%c %.1f"}, kMultiplier, lit(1), kReciprocalCurve)
        .boundTo(LUMIVOX_TOTAL_MULTIPLIER_FIELD(multibandTotalMultipliers[1], 1)),
    header(ID_OPEN_Multiband5_SPEEDUP, "ID_OPEN_Multiband5_SPEEDUP", "Compatibility").atLevel(3),
    header(ID_OPEN_Multiband5_COMPATIBILITY_MORE, "ID_OPEN_Multiband5_COMPATIBILITY_MORE",
           "Legacy modes"),
    boolean(PARAM_Multiband5_allow_SPEEDUP, "PARAM_Multiband5_allow_SPEEDUP", 0, "Mb5Fast",
            "Low CPU", {"Heavy CPU (compatibility)|%s", "Heavy CPU (old)|%s", "Heavy CPU|%s"},
            MB(lowCpu), kInverted | kDeprecated)
        .atLevel(3),
    boolean(PARAM_Multiband5_symmetric_release_threshold_autopow2,
            "PARAM_Multiband5_symmetric_release_threshold_autopow2", 0, "Mb5SRTA",
            "Fix symmetry behavior",
            {"Legacy relative release distance|%s", "Legacy rel release dist|%s", "Legacy rrd|%s"},
            lit(1), kInverted | kDeprecated)
        .atLevel(3),
    header(ID_OPEN_MULTIBAND5_MAINLEVELS, "ID_OPEN_MULTIBAND5_MAINLEVELS", "Levels").atLevel(1),
    decibels(PARAM_Multiband5_Drive, "PARAM_Multiband5_Drive", "Mb5Drive", "Drive",
             {"Drive|%+.1f dB"}, {1, 1, 8, 1024, 2.5, 1}, 1, MB(curveScale))
        .atLevel(2),
    decibels(PARAM_Multiband5_Amplification, "PARAM_Multiband5_Amplification", "Mb5Amp",
             "Output level", {"Output level|%+.1f dB"}, {1, 0.125, 1, 32, 1, 100}, 1,
             MB(amplification))
        .atLevel(2),
    number(PARAM_Multiband5_AttackMultiplier, "PARAM_Multiband5_AttackMultiplier", "Mb5AttM",
           "Attack multiplier", {"Master attack|%c %.1f"}, kMultiplier, lit(1),
           kReversedSlider | kReciprocalCurve).atLevel(1)
        .boundTo(MB_FIELD(attackMultiplier)),
    number(PARAM_Multiband5_ReleaseMultiplier, "PARAM_Multiband5_ReleaseMultiplier", "Mb5RelM",
           "Release multiplier", {"Master release|%c %.1f"}, kMultiplier, lit(1),
           kReversedSlider | kReciprocalCurve).atLevel(1)
        .boundTo(MB_FIELD(releaseMultiplier)),
    // A display choice: neither read from nor written to a file.
    boolean(PARAM_MULTIBAND5_HIDEMEDIAN, "PARAM_MULTIBAND5_HIDEMEDIAN", 0, "Mb5HiMed",
            "Hide median", {"Show median display|%s", "Show|%s"}, lit(0),
            kNotSaved | kNotLoadable | kInverted),
    header(ID_OPEN_MULTIBAND5_CFBD, "ID_OPEN_MULTIBAND5_CFBD", "Band filters").atLevel(3),
    boolean(PARAM_MULTIBAND5_compensate_for_band_distance,
            "PARAM_MULTIBAND5_compensate_for_band_distance", 0, "Mb5CFBD",
            "Compensate for band distance",
            {"Compensate steepness for band distances|%s", "Compensate steepness|%s"},
            MB(slopeRelativeToSpacing), kDeprecated)
        .atLevel(3),
    header(ID_OPEN_Multiband5_Emphasis, "ID_OPEN_Multiband5_Emphasis", "Pre-emphasized compress")
        .atLevel(3),
    withLow(number(PARAM_Multiband5_Preemphasis, "PARAM_Multiband5_Preemphasis", "Mb5Preem",
                   "MB pre-emphasis", {"Pre-emphasis|%.0f \xb5s", "Pre-emp|%.0f \xb5s"},
                   {0, 0, 75, 512, 1, 1}, MB(emphasisAmount))
                .atLevel(3),
            "off", 0),
    // The block's own "no upper frequency" (-1) lies outside the range: the top stands for it.
    number(PARAM_Multiband5_Preemphasis_upto, "PARAM_Multiband5_Preemphasis_upto", "Mb5PreeE",
           "MB pre-emphasis up to",
           {"Stop pre-emphasis curve above|%.0f Hz", "Pre-emp up to|%.0f Hz"},
           {0, 10000, 24000, 96000, 1, 1}, lit(24000)).atLevel(3)
        .boundTo(MB_FIELD(emphasisLimit)),
    header(ID_OPEN_MULTIBAND5_NOFBANDS, "ID_OPEN_MULTIBAND5_NOFBANDS", "Bands").atLevel(2),
    choice(PARAM_Multiband5_Bands, "PARAM_Multiband5_Bands", "Mb5Bands", "Number of bands",
           {"Bands|%s"}, kBandCountOptions, 32, MB(bandCount))
        .atLevel(2)
        .askingFirst(PARAM_WARNING_MB5BANDS),
    header(ID_OPEN_MULTIBAND5_FLATNESS, "ID_OPEN_MULTIBAND5_FLATNESS", "Flat frequency response")
        .atLevel(2),
    // Superseded by the new amount: kept out of files, still laid out and shown.
    number(PARAM_Multiband5_flat_frequency_response, "PARAM_Multiband5_flat_frequency_response",
           "Mb5Flat", "Flat frequency response", {kFlatNames[0], kFlatNames[1], kFlatNames[2]},
           kFraction, lit(0), kNotSaved | kNotLoadable),
    boolean(PARAM_Multiband5_wavessquared, "PARAM_Multiband5_wavessquared", 0, "Mb5FlatT",
            "Flat band tops", {"Flat band tops|%s", "Flat tops|%s"}, MB(flatResponse))
        .atLevel(2),
    number(PARAM_Multiband5_flat_frequency_response_new,
           "PARAM_Multiband5_flat_frequency_response_new", "Mb5FlaN", "Flat frequency response new",
           {kFlatNames[0], kFlatNames[1], kFlatNames[2]}, kFraction, MB(curveSharpening))
        .atLevel(2),
    boolean(PARAM_Multiband5_protect_weird_shapes, "PARAM_Multiband5_protect_weird_shapes", 0,
            "Mb5FlatP", "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
            MB(flatSlopeLimit), kNotSaved | kNotLoadable),
    boolean(PARAM_Multiband5__compatibility_skip_flat_frequency,
            "PARAM_Multiband5__compatibility_skip_flat_frequency", 0, "Mb5FlatB",
            "Flat Frequency Response compatibility mode (bad)",
            {"Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"}, lit(0),
            kDeprecated)
        .atLevel(4),
    header(ID_OPEN_Multiband5_Compatibility, "ID_OPEN_Multiband5_Compatibility",
           "Compatibility settings"),
    header(ID_OPEN_MULTIBAND5_WIDEBAND_GATE, "ID_OPEN_MULTIBAND5_WIDEBAND_GATE",
           "Wideband release gate")
        .atLevel(2),
    header(ID_OPEN_MULTIBAND5_GATE_SPEED, "ID_OPEN_MULTIBAND5_GATE_SPEED", "More gate settings"),
    withLow(decibels(PARAM_Multiband5_gate_threshold_hard, "PARAM_Multiband5_gate_threshold_hard",
                     "M5GStpW", "Release Gate Stop", {"Gate freeze|%+.1f dB"},
                     {1, 0, 32768, 33554432, 5, 1}, 32768, MB(item29[1]))
                .atLevel(2),
            "off", 0.3),
    withLow(decibels(PARAM_Multiband5_gate, "PARAM_Multiband5_gate", "Mb5GatW", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, {1, 0, 32768, 524288, 5, 1}, 32768, MB(item29[2]))
                .atLevel(2),
            "off", 0.3),
    number(PARAM_Multiband5_gate_speed, "PARAM_Multiband5_gate_speed", "M5GSpdW",
           "Release Gate Speed", {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           MB(item29[0]))
        .atLevel(3),
    header(ID_OPEN_MULTIBAND5_LINKING_COUPLING, "ID_OPEN_MULTIBAND5_LINKING_COUPLING",
           "Band interactions"),
    header(ID_OPEN_MULTIBAND5_COUPLING, "ID_OPEN_MULTIBAND5_COUPLING", "Band coupling").atLevel(2),
    withLow(number(PARAM_Multiband5_band_coupling, "PARAM_Multiband5_band_coupling", "Mb5Coup",
                   "Band coupling", {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"},
                   kFraction, MB(couplingDecay))
                .atLevel(2),
            "off", 0),
    boolean(PARAM_Multiband5_band_coupling_only_pull_down,
            "PARAM_Multiband5_band_coupling_only_pull_down", 0, "Mb5CoDo",
            "Band coupling - only pull down", {"Only pull down|%s", "Only down|%s"},
            MB(onlyPullDown))
        .atLevel(2),
    withWidth(number(PARAM_Multiband5_loosen_lowest, "PARAM_Multiband5_loosen_lowest", "Mb5LoLo",
                     "Band coupling - First band freedom",
                     {"Lowest band freedom|%.0f%%", "Lo Free|%.0f%%"}, kFraction, MB(loosenLowest))
                  .atLevel(2),
              50),
    withWidth(number(PARAM_Multiband5_loosen_highest, "PARAM_Multiband5_loosen_highest", "Mb5LoHi",
                     "Band coupling - Last band freedom",
                     {"Highest band freedom|%.0f%%", "Hi Free|%.0f%%"}, kFraction,
                     MB(loosenHighest))
                  .atLevel(2),
              50),
    header(ID_OPEN_MULTIBAND5_LINKING, "ID_OPEN_MULTIBAND5_LINKING", "Band linking").atLevel(2),
    boolean(PARAM_Multiband5_link_method, "PARAM_Multiband5_link_method", 0, "Mb5NonLi",
            "Band coupling - Non-linear", {"Non-linear band linking|%s"}, MB(linkMethod))
        .atLevel(3),
    number(PARAM_Multiband5_link_1_0, "PARAM_Multiband5_link_1_0", "Mb5L1_0",
           "Band coupling - 2 -> 1", {"Link band 2->1|%.0f%%", "2->1|%.0f%%"}, kFraction,
           MB(lowLinkAmount))
        .atLevel(2),
    number(PARAM_Multiband5_link_2_1, "PARAM_Multiband5_link_2_1", "Mb5L2_1",
           "Band coupling - 3 -> 2", {"Link band 3->2|%.0f%%", "3->2|%.0f%%"}, kFraction,
           MB(lowLink2Amount))
        .atLevel(2),
    number(PARAM_Multiband5_link_Nm2_Nm1, "PARAM_Multiband5_link_Nm2_Nm1", "Mb5LN2N1",
           "Band coupling - N-2 -> N-1",
           {"Link third to last -> second to last|%.0f%%", "3rd to last -> 2nd to last|%.0f%%",
            "N - 2 -> N - 1|%.0f%%"},
           kFraction, MB(highLink2Amount))
        .atLevel(2),
    number(
        PARAM_Multiband5_link_Nm1_N, "PARAM_Multiband5_link_Nm1_N", "Mb5LN1N",
        "Band coupling - N-1 -> N",
        {"Link second to last -> last|%.0f%%", "2nd to last -> last|%.0f%%", "N - 1 -> N|%.0f%%"},
        kFraction, MB(highLinkAmount))
        .atLevel(2),
    // The band setting as the page layout last used it: never saved.
    {.id = LOCK_MB5_BANDS,
     .identifier = "LOCK_MB5_BANDS",
     .kind = ElementKind::Int,
     .shortCode = "",
     .names = {"|%d"},
     .flags = kNotSaved},
    header(ID_OPEN_MULTIBAND5_OVERVIEW, "ID_OPEN_MULTIBAND5_OVERVIEW", "Overview").atLevel(0),
};

// One row stands for a whole family: the %d in the identifier takes the band, and the id given is
// band 0's. It stays out of kMain because defineMultiband2 has to define it once per band, through
// defineBand.
constexpr DefinitionRow kOutputBar =
    bandBar(ID_Multiband5_OutBar_band0, "ID_Multiband5_OutBar_band%d", MeterBlock::LateMultiband3,
            19, 0)
        .atLevel(0);
// The monitor switches follow the same pattern as the output bar, with %d in the short code too.
// Unlike the bar, this family has a home in the record, the monitor array, named here without an
// index. That is why it goes through defineRecordBand, which is given the band number.
constexpr DefinitionRow kMonitor =
    bandMonitor(PARAM_Multiband5_monitor_band0, "PARAM_Multiband5_monitor_band%d", "Mb5Mon%d").atLevel(0)
        .boundTo(LUMIVOX_STAGED_ELEMENT(lateMultiband3.monitor));

// Adjacent string literals are joined, so the name "ATTACK" yields the identifier
// "ID_OPEN_MULTIBAND5_MORE_ATTACK". The numeric id is passed separately and nothing compares the
// two, so a new line must repeat the same suffix in both. The macro is undefined right after the
// table to keep so short a name from reaching later code.
#define MORE(name, id, text) header(id, "ID_OPEN_MULTIBAND5_MORE_" name, text)
// Holds a page and headers, with no values and no record bindings, so defining it cannot change a
// setting. The page is given 2 where the main page is given 1. The threshold header's visibility
// is settled by defineMultiband2 once this table has been defined.
constexpr DefinitionRow kOverview[] = {
    page(ID_SUBLEVEL_MULTIBAND5_OVERVIEW, "ID_SUBLEVEL_MULTIBAND5_OVERVIEW", 2, "Quick overview")
        .atLevel(1),
    header(ID_MULTIBAND5_OVERVIEW, "ID_MULTIBAND5_OVERVIEW", "Quick overview", 9).atLevel(1),
    header(ID_OPEN_MULTIBAND5_BANDMIX, "ID_OPEN_MULTIBAND5_BANDMIX", "Band mix"),
    MORE("ATTACK", ID_OPEN_MULTIBAND5_MORE_ATTACK, "More attack settings"),
    MORE("ATTACK_START", ID_OPEN_MULTIBAND5_MORE_ATTACK_START, "Start"),
    MORE("ATTACK_SHAPE", ID_OPEN_MULTIBAND5_MORE_ATTACK_SHAPE, "Shape"),
    MORE("ATTACK_OIL", ID_OPEN_MULTIBAND5_MORE_ATTACK_OIL, "Speedups"),
    MORE("RELEASE", ID_OPEN_MULTIBAND5_MORE_RELEASE, "More release settings"),
    MORE("RELEASE_DETECTION", ID_OPEN_MULTIBAND5_MORE_RELEASE_DETECTION, "Detection"),
    MORE("RELEASE_SHAPE", ID_OPEN_MULTIBAND5_MORE_RELEASE_SHAPE, "Shape"),
    MORE("RELEASE_SPEEDUP", ID_OPEN_MULTIBAND5_MORE_RELEASE_SPEEDUP, "Speedups"),
    MORE("THRESHOLD", ID_OPEN_MULTIBAND5_MORE_THRESHOLD, "More threshold settings"),
    MORE("LIMITER", ID_OPEN_MULTIBAND5_MORE_LIMITER, "More limiter settings"),
    MORE("CLIPPER", ID_OPEN_MULTIBAND5_MORE_CLIPPER, "More clipper settings"),
    MORE("CLIPPER_SOFT", ID_OPEN_MULTIBAND5_MORE_CLIPPER_SOFT, "Soft clipper"),
    MORE("GATE", ID_OPEN_MULTIBAND5_MORE_GATE, "More gate settings"),
    MORE("GATE_SPEED", ID_OPEN_MULTIBAND5_MORE_GATE_SPEED, "Gate speed"),
    MORE("SIDECHAIN", ID_OPEN_MULTIBAND5_MORE_SIDECHAIN, "Side chain settings"),
    MORE("SIDECHAIN_SHORT", ID_OPEN_MULTIBAND5_MORE_SIDECHAIN_SHORT, "Side chain"),
    MORE("DEPRECATED", ID_OPEN_MULTIBAND5_MORE_DEPRECATED, "Deprecated RMS settings"),
    MORE("DYNAMICS", ID_OPEN_MULTIBAND5_MORE_DYNAMICS, "More dynamic attack/release settings"),
    MORE("DYNAMICS_SLOWER", ID_OPEN_MULTIBAND5_MORE_DYNAMICS_SLOWER, "When moving slower"),
    MORE("DYNAMICS_FASTER", ID_OPEN_MULTIBAND5_MORE_DYNAMICS_FASTER, "When moving faster"),
    MORE("DETECTION", ID_OPEN_MULTIBAND5_MORE_DETECTION, "More detection settings"),
    MORE("DETECTION_FEEDBACK", ID_OPEN_MULTIBAND5_MORE_DETECTION_FEEDBACK, "Feedback"),
    MORE("DETECTION_PEAK", ID_OPEN_MULTIBAND5_MORE_DETECTION_PEAK, "Peaks"),
    MORE("DETECTION_LOOKAHEAD", ID_OPEN_MULTIBAND5_MORE_DETECTION_LOOKAHEAD, "Lookahead"),
    MORE("BEHAVIOR", ID_OPEN_MULTIBAND5_MORE_BEHAVIOR, "More behavior settings"),
};
#undef MORE

} // namespace

// The second and sixth arguments of multiband1Factors are held at the neutral 1.0, and the four
// real inputs fill the places between and around them. Since the parameters are doubles
// throughout, a swapped pair would compile without complaint, so keep the order quick
// aggressiveness, own aggressiveness, attack, release. A change to compressor 1's law reaches this
// compressor too.
Multiband1Factors multiband2Factors(double quickAggressiveness, double aggressiveness,
                                    double attackMultiplier, double releaseMultiplier) {
    // The same law as compressor 1's, without a release hold multiplier.
    return multiband1Factors(quickAggressiveness, 1.0, aggressiveness, attackMultiplier,
                             releaseMultiplier, 1.0);
}

// Delegates so that both compressors turn a band setting into a lock value by the same rule.
// defineMultiband2 uses the result as the starting value of LOCK_MB5_BANDS; a different rule here
// would make that start disagree with the rule of compressor 1.
int multiband2BandLock(double bands) { return multiband1BandLock(bands); }

// Defines the main rows, then corrects values and flags that depend on one another, then adds the
// band families and the overview. The order matters because the middle part reads back numbers the
// main table has just defined. Three readings come from rows outside these tables:
// PARAM_QUICK_Aggressiveness, PARAM_QUICK_Density and PARAM_Multiband34_Type12. They carry
// fallbacks of 1.0, 1.0 and 0.0, which stand for no scaling and for a hidden threshold header.
void defineMultiband2(DefinitionContext& context) {
    DefinitionTarget& t = context.target();
    // The rows name no section themselves, so this has to come before the first define call. It is
    // not changed again in this function, which puts the bands and the overview in the same
    // section as the main page.
    context.selectSection(kSectionMultibandCompressor2);
    // Has to run before the lines below, which read these rows back and set flags on them by id.
    context.defineAll(kMain);

    // The row remains in the table so that its id and key go on existing, and both flags are
    // cleared to keep it off the page. They are separate states: the gate speed row below sets
    // both, while the band freedoms change just the visible one.
    t.setShownFlag(PARAM_multiband5_combine_with_previous_filter, false);
    t.setVisibleFlag(PARAM_multiband5_combine_with_previous_filter, false);
    // A legacy switch left unavailable goes back to its current form.
    for (std::int32_t id : {PARAM_Multiband5_allow_SPEEDUP,
                            PARAM_Multiband5_symmetric_release_threshold_autopow2})
        t.setStoredCopy(id, 0.0);
    // This switch gets 1.0 where the two above get 0.0, because its row is not marked kInverted
    // and theirs are. Adding or removing that flag on one of the three rows means looking at its
    // value here again.
    t.setStoredCopy(PARAM_MULTIBAND5_compensate_for_band_distance, 1.0);

    // Taken in one call so that attack and release are scaled from the same four readings. The
    // aggressiveness inputs are the quick setting shared with other pages and this compressor's
    // own multiplier; a reading that falls back to 1.0 leaves its input neutral.
    const Multiband1Factors factors =
        multiband2Factors(t.number(PARAM_QUICK_Aggressiveness, 1.0),
                          t.number(PARAM_Multiband5_TotalMultiplier, 1.0),
                          t.number(PARAM_Multiband5_AttackMultiplier, 1.0),
                          t.number(PARAM_Multiband5_ReleaseMultiplier, 1.0));
    // Density is not part of the factors above, so the quick density setting is used directly as
    // its display factor. With that setting at 1.0 the display is unscaled.
    t.setDisplayFactor(PARAM_Multiband5_DensityDrive, t.number(PARAM_QUICK_Density, 1.0));
    // The combined factors go in as display factors and the multipliers' own numbers are not
    // written here. Writing them back as numbers would feed the result into the next calculation
    // and apply the scaling twice.
    t.setDisplayFactor(PARAM_Multiband5_AttackMultiplier, factors.masterAttack);
    t.setDisplayFactor(PARAM_Multiband5_ReleaseMultiplier, factors.masterRelease);
    // The flatness amount gives way to the flat band tops switch: at 0 the amount is visible, at 1
    // it is hidden. Its number is left alone, so turning the switch off again finds the earlier
    // amount.
    t.setVisibleFlag(PARAM_Multiband5_flat_frequency_response_new,
                     t.number(PARAM_Multiband5_wavessquared, 0.0) == 0.0);
    // The slowdown never starts below the freeze level.
    t.setNumberSnapped(PARAM_Multiband5_gate,
                       rules::raisedTo(t.number(PARAM_Multiband5_gate, 0.0),
                                       t.number(PARAM_Multiband5_gate_threshold_hard, 0.0)));
    // 0.3 is the mark at which both level rows read "off", so exactly 0.3 counts as off and 0.31
    // as in use. The levels are read after the slowdown was raised: with a freeze level of 1000
    // and a slowdown of 200, the slowdown has become 1000 by now. If the "off" mark in the rows
    // changes, these two limits must change with it.
    const bool gateInUse = t.number(PARAM_Multiband5_gate_threshold_hard, 0.0) > 0.3 ||
                           t.number(PARAM_Multiband5_gate, 0.0) > 0.3;
    // With both gate levels off there is nothing for a speed to act on, so the row loses its shown
    // flag as well as its visible flag. The two calls must go on using the same condition.
    t.setShownFlag(PARAM_Multiband5_gate_speed, gateInUse);
    t.setVisibleFlag(PARAM_Multiband5_gate_speed, gateInUse);
    // Strictly above zero, in line with the row's "off" mark at 0. A stored 0.01, printed as 1%,
    // already counts as coupling.
    const bool coupling = t.number(PARAM_Multiband5_band_coupling, 0.0) > 0.0;
    // The freedoms loosen the coupling of the lowest and highest band, so they mean nothing while
    // coupling is off. Hiding them does not reset their numbers, which return as they were when
    // coupling comes back.
    for (std::int32_t id : {PARAM_Multiband5_loosen_lowest, PARAM_Multiband5_loosen_highest})
        t.setVisibleFlag(id, coupling);

    // Read once, after the main table, and used for both the lock and the visibility of the band
    // rows. The number is the band count itself and not an option's position, as the comparison
    // with b below requires. The 0.0 fallback would hide every band of both families.
    const int bands = static_cast<int>(t.number(PARAM_Multiband5_Bands, 0.0));
    // The lock starts as the layout locks and pass C keep it, so an unchanged
    // record changes nothing.
    t.setNumber(LOCK_MB5_BANDS, multiband2BandLock(bands));
    // Runs over the full family and not up to the chosen count, so raising the band setting later
    // needs no new elements. With 5 bands chosen, indices 0 to 4 are visible and 5 to 8 are
    // defined but hidden.
    for (int b = 0; b < kMultiband2Bands; ++b) {
        // The output bar has no record field to start from, so the call passes 0.0 along with the
        // band.
        defineBand(context, kOutputBar, b, 0.0);
        // No starting value is passed here, since the monitor row is bound to the record.
        defineRecordBand(context, kMonitor, b);
        // The id is band 0's plus the index, so the ids of a family must stay consecutive in
        // ParamIds.h. The element has to be defined before its flag is set, which is why this
        // follows the define calls. The highest visible index is bands - 1: with 3 bands, index 2
        // shows and index 3 does not.
        t.setVisibleFlag(ID_Multiband5_OutBar_band0 + b, b < bands);
        t.setVisibleFlag(PARAM_Multiband5_monitor_band0 + b, b < bands);
    }

    // Comes before the last flag call, which addresses a header of this table.
    context.defineAll(kOverview);
    // The condition is a setting of compressor 1 and not one of this compressor's rows. The header
    // shows for the value 2 alone; 0, which is also the fallback, hides it. Comparing doubles for
    // equality works here because small whole numbers are held exactly.
    t.setVisibleFlag(ID_OPEN_MULTIBAND5_MORE_THRESHOLD,
                     t.number(PARAM_Multiband34_Type12, 0.0) == 2.0);
}
