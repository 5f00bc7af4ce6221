#include "params/definitions/LegacyAgcDefinitions.h"

#include "params/ParamIds.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

using phase_pages::AgcShown;

namespace {

using eqmb::boolean;
using eqmb::choice;
using eqmb::decibels;
using eqmb::header;
using eqmb::lit;
using eqmb::number;
using eqmb::page;

/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// Engine speed per page speed of the band speeds: the page's factory rise
/// 2.096e-6 is the engines' 0.00015, its fall 0.00026822 their 0.015. Taken
/// between the stored floats, so that a factory speed comes back from its
/// record as the very float the page holds.
constexpr double kRiseSpeedScale = static_cast<double>(0.00015f) / static_cast<double>(2.096e-6f);
constexpr double kFallSpeedScale = static_cast<double>(0.015f) / static_cast<double>(0.00026822f);

/// A band speed of the engines, counted in the page's units. Set 1 (bands 1
/// and 2) drives the full-band and mid-band engines, set 2 the high band's.
#define SPEED(field, scale)                                                                        \
    RecordBinding {                                                                                \
        [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {             \
            return s.agc.field / (scale);                                                          \
        },                                                                                         \
            [](Common&, ProcessingSettings& s, int, double v) {                                    \
                bindings::store(s.agc.field, v * (scale));                                         \
                return true;                                                                       \
            }                                                                                      \
    }
constexpr RecordBinding kRiseSpeed1 = SPEED(speedA[1], kRiseSpeedScale);
constexpr RecordBinding kRiseSpeed2 = SPEED(speedA[2], kRiseSpeedScale);
constexpr RecordBinding kFallSpeed1 = SPEED(speedB[1], kFallSpeedScale);
constexpr RecordBinding kFallSpeed2 = SPEED(speedB[2], kFallSpeedScale);
#undef SPEED

/// The bass AGC's switch: the AGC selection's bass switch, which starts the
/// block (the block's own record keeps no copy: nothing would read it).
constexpr RecordBinding kBassAgcSwitch{
    [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {
        return bindings::load(s.agcSelection.bassEnabled);
    },
    [](Common&, ProcessingSettings& s, int, double v) {
        bindings::store(s.agcSelection.bassEnabled, v);
        return true;
    }};

/// Whether it is visible follows its availability.
constexpr std::uint32_t kFollows = kVisibleFollowsAvailability;
/// Neither written to settings files nor read from them.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;

constexpr DefinitionRow withFlags(DefinitionRow row, std::uint32_t flags) {
    row.flags |= flags;
    return row;
}

constexpr DefinitionRow label(std::int32_t id, const char* identifier, const char* text,
                              std::uint32_t flags = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::DisplayText,
            .names = {"%s|"}, .flags = flags, .maxLength = 32, .defaultRef = {.literalText = text}};
}

// Speeds of a legacy AGC band: attack shown x 381735 on a curve of 20, decay
// x 37279.5625 on a curve of 10; the peak removal level in percent.
constexpr eqmb::Range kAttack{-1, 0, 1, 1, 20, 381735};
constexpr eqmb::Range kDecay{1, 0, 1, 1, 10, 37279.5625};
constexpr eqmb::Range kPeaks{0, 1, 5, 10, 1, 100};
constexpr const char* kPeaksKey = "Remove remaining peaks above (relative to maximum volume)";
constexpr std::array<const char*, 4> kPeaksNames = {"Remove remaining peaks above|%3.f%%",
                                                     "Remove above|%3.f%%"};

// ---- Bands page --------------------------------------------------------------------------
// Bands 1 and 2 share the first set of controls, band 3 has the second: the
// speeds of the full-band and mid-band engines and of the high band's, and
// the peak removal of the full-band engines and of the band engines (their
// level weights). The block size is the record's sub-block length.
constexpr DefinitionRow kBands[] = {
    page(10214, "ID_SUBLEVEL_AGC_BANDS", 2, "Bands").atLevel(1).shownBy(AgcShown::Legacy),
    header(10139, "ID_OPEN_AGC_NOFBANDS", "Bands").atLevel(0).shownBy(AgcShown::Legacy),
    header(10140, "ID_OPEN_AGC_BANDS", "Band control", 4).atLevel(0).shownBy(AgcShown::Legacy),
    header(13940, "ID_OPEN_DUALBAND_REMOVEREMAININGPEAKS", "Remaining peaks")
        .shownBy(AgcShown::Legacy),
    number(29, "PARAM_DualbandAtt1", "AgUp_B01", "Attack speed - Band 1",
           {"Band 1+2 upspeed|%7.5f dB/sec/6 dB", "Up1+2|%5.7f dB/sec/6 dB"}, kAttack,
           lit(2.096e-06))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand12)
        .boundTo(kRiseSpeed1),
    number(31, "PARAM_DualbandDec1", "AgDn_B01", "Decay speed - Band 1",
           {"Band 1+2 downspeed|%7.5f dB/sec/6 dB", "Down1+2|%7.5f dB/sec/6 dB"}, kDecay,
           lit(0.00026822))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand12)
        .boundTo(kFallSpeed1),
    number(256, "PARAM_Dualband_RemoveRemainingPeaksAbove", "AgRmPA1", kPeaksKey, kPeaksNames,
           kPeaks, lit(1.3))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand12)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.levelWeight)),
    label(13941, "PARAM_DUALBAND_BANDLABEL12", "Band 1 + 2").shownBy(AgcShown::LegacyBand12),
    number(30, "PARAM_DualbandAtt2", "AgUp_B03", "Attack speed - Band 3",
           {"Band 3 upspeed|%7.5f dB/sec/6 dB", "Up3|%5.7f dB/sec/6 dB"}, kAttack, lit(2.096e-06))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand3)
        .boundTo(kRiseSpeed2),
    number(32, "PARAM_DualbandDec2", "AgDn_B03", "Decay speed - Band 3",
           {"Band 3 downspeed|%7.5f dB/sec/6 dB", "Down3|%7.5f dB/sec/6 dB"}, kDecay,
           lit(0.00026822))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand3)
        .boundTo(kFallSpeed2),
    // The key says "band 2": the second set of controls.
    number(378, "PARAM_Dualband_RemoveRemainingPeaksAbove2", "AgRmPA2",
           "Remove remaining peaks above (relative to maximum volume) - band 2", kPeaksNames,
           kPeaks, lit(1.3))
        .atLevel(0)
        .shownBy(AgcShown::LegacyBand3)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.bandLevelWeight)),
    label(13942, "PARAM_DUALBAND_BANDLABEL3", "Band 3").shownBy(AgcShown::LegacyBand3),
    // The header is not hidden by the deprecated-settings rule here: the
    // passes keep it while one of its settings is in use.
    header(10610, "ID_OPEN_AGC_NEWSTYLE", "Compatibility & behavior")
        .atLevel(0)
        .shownBy(AgcShown::Legacy),
    boolean(2593, "PARAM_AGC_improved_release", 0, "AgImpRel", "Improved Release",
            {"Improved Release|%s"}, RECORD(agc.releaseToDouble), kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Legacy),
    choice(2594, "PARAM_AgcBlockLatencySize", "AgBLat", "AGC block size", {"Block size|%s"},
           kAgcBlockSizeOptions, 20, RECORD(agc.subBlockLength), kDeprecated)
        .atLevel(2)
        .shownBy(AgcShown::Legacy),
};

// ---- Band links page ---------------------------------------------------------------------
// The stereo links and the band engines' bounds: the mid band's level
// (band 2 raised over band 1 below it), the weight of band 1's peaks that
// caps band 2, the lock of band 1 to band 2 (coupling) and the high band's
// level (band 3 taken down above it).
constexpr DefinitionRow kLinks[] = {
    page(10215, "ID_SUBLEVEL_AGC_LINKS", 2, "Band links").atLevel(2).shownBy(AgcShown::Legacy),
    header(10061, "ID_OPEN_AGCSTEREO", "Stereo").atLevel(0).shownBy(AgcShown::Legacy),
    number(277, "PARAM_Dualband_ChannelSeparation", "AgChSep", "Channel separation",
           {"Channel separation|%+3.f%%", "Separation|%3.f%%"}, {0, 0, 1, 1, 1, 100}, lit(0.3))
        .atLevel(0)
        .shownBy(AgcShown::LegacyStereo)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.linkMix)),
    boolean(339, "PARAM_Dualband_RemoveRemainingPeaksMono", 0, "AgRmPMo",
            "Remove remaining peaks in mono",
            {"Combine remove remaining peaks channels|%s", "Remove peaks mono|%s"}, lit(1))
        .atLevel(0)
        .shownBy(AgcShown::LegacyStereo)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.linkPaths)),
    header(10062, "ID_OPEN_AGCMISC", "Band links").atLevel(0).shownBy(AgcShown::Legacy),
    number(255, "PARAM_Dualband_HighsRelativeVolume", "AgRelHi",
           "Relative expected volume of highs",
           {"Raise band 2 output level above band 1 if its volume drops below|%3.f%%",
            "Raise 2|%3.f%%"},
           {0, 0.01, 1, 1, 1, 100}, lit(0.65))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.midBandLevel)),
    number(270, "PARAM_Dualband_HighsMaxRelativeVolume", "AgRelMHi",
           "Relative maximum volume of highs",
           {"But never raise band 2 more than this above band 1|%4.f%%", "Max raise 2|%4.f%%"},
           {0, 0.01, 10, 100, 1, 100}, lit(3.0))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.couplingWeight)),
    number(291, "PARAM_Agc_Dualband_LockBassToBand2Strength", "AgBasLcS",
           "Lock bass to band 2 strength",
           {"Keep band 1 at band 2 level if it stays less than this above band 2|%3.f%%",
            "Lock 2 to 1 below|%3.f%%"},
           {0, 0.01, 5, 10, 1, 100}, lit(0.5))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.expansion)),
    number(271, "PARAM_Dualband_VeryHighsMaxRelativeVolume", "AgReVHi",
           "Relative maximum volume of very highs",
           {"Reduce band 3 further if its volume gets above|%3.f%%", "Reduce 3 above|%3.f%%"},
           {0, 0.01, 1, 1, 1, 100}, lit(0.33))
        .atLevel(0)
        .shownBy(AgcShown::Legacy)
        .boundTo(LUMIVOX_STAGED_FIELD(agc.highBandLevel)),
};

// ---- Side-chain equaliser page -----------------------------------------------------------
// The AGC measures through this curve: its detector's emphasis record
// (agcEmphasis) holds the switch and the curve, whose band settings are the
// parametric values (bells 1 to 6, the low shelf at 11, the high shelf at
// 12 and the slope shelf at 13).
constexpr eqmb::Range kGain{1, -6, 6, 100, 1, 1};
constexpr eqmb::Range kShelfGain{2, -6, 6, 100, 1, 1};
constexpr eqmb::Range kFrequency{-1, 10, 24000, 100000, 2, 1};
constexpr eqmb::Range kQ{2, 0.361, 8, 100, 2, 1};

/// A field of the side chain's band settings.
#define SIDE_CHAIN(field) RECORD(agcEmphasis.curve.bandSettings->field)

#define SIDE_CHAIN_BAND(b, n)                                                                      \
    number(4916 + (b), "PARAM_AGC2_PEQ_Gain_" #b, "AgPGain" #n, "Parametric equalizer gain " #n,   \
           {"Gain|%.1f dB"}, kGain, SIDE_CHAIN(bandGains[b]))                                      \
        .atLevel(2),                                                                               \
        number(4926 + (b), "PARAM_AGC2_PEQ_Frequency_" #b, "AgPFrq" #n,                            \
               "Parametric equalizer frequency " #n, {"Frequency|%.0f Hz"}, kFrequency,            \
               SIDE_CHAIN(bandFrequencies[b]))                                                     \
            .atLevel(2),                                                                           \
        number(4936 + (b), "PARAM_AGC2_PEQ_Q_" #b, "AgPQ" #n, "Parametric equalizer Q " #n,        \
               {"Q|%.2f"}, kQ, SIDE_CHAIN(bandWidths[b]))                                          \
            .atLevel(2)

constexpr DefinitionRow kSideChain[] = {
    page(10479, "ID_SUBLEVEL_AGC_SIDECHAIN", 2, "Side chain").atLevel(2),
    {.id = 1548,
     .identifier = "PARAM_Dualband_peq",
     .kind = ElementKind::Peq,
     .shortCode = "AgPEQ",
     .key = "PEQ",
     .names = {"PEQ|"},
     .flags = kBypassDisplay,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         return s.agcEmphasis.curve;
     }}},
    header(11146, "ID_OPEN_AGC2_SIDECHAIN", "Side chain", 4).atLevel(0),
    boolean(1547, "PARAM_Dualband_peq_on", 1, "AgPeqOn", "Peq On", {"Use sidechain|%s"},
            RECORD(agcEmphasis.eqOn))
        .atLevel(0),
    choice(4915, "PARAM_AGC2_PEQ_on", "AgPOn", "Use parametric equalizer", {"Parametric EQ|%s"},
           kEqCurveSourceOptions, 10, SIDE_CHAIN(curveEnabled))
        .atLevel(2),
    header(11155, "ID_AGC2_PEQ", "Parametric settings", 3).atLevel(2),
    // Short code ours.
    boolean(6716, "PARAM_AGC2_PEQ_legacy", 0, "AgPLega", "Legacy parametric equalizer",
            {"Legacy mode (broken)|%s"}, SIDE_CHAIN(altShapes), kDeprecated)
        .atLevel(2),
    SIDE_CHAIN_BAND(0, 1),
    SIDE_CHAIN_BAND(1, 2),
    SIDE_CHAIN_BAND(2, 3),
    SIDE_CHAIN_BAND(3, 4),
    SIDE_CHAIN_BAND(4, 5),
    SIDE_CHAIN_BAND(5, 6),
    // The low and high shelves (short codes of the gains ours), then the
    // low slope with its steepness.
    number(4946, "PARAM_AGC2_PEQ_Gain_LF", "AgLGain", "Parametric equalizer LF gain",
           {"LF Gain|%.2f dB"}, kShelfGain, SIDE_CHAIN(bandGains[10]))
        .atLevel(2),
    number(4948, "PARAM_AGC2_PEQ_Frequency_LF", "AgLFrq", "Parametric equalizer LF frequency",
           {"LF Frequency|%.0f Hz"}, kFrequency, SIDE_CHAIN(bandFrequencies[10]))
        .atLevel(2),
    number(4950, "PARAM_AGC2_PEQ_Q_LF", "AgLQ", "Parametric equalizer LF Q", {"LF Q|%.2f"}, kQ,
           SIDE_CHAIN(bandWidths[10]))
        .atLevel(2),
    number(4947, "PARAM_AGC2_PEQ_Gain_HF", "AgHGain", "Parametric equalizer HF gain",
           {"HF Gain|%.2f dB"}, kShelfGain, SIDE_CHAIN(bandGains[11]))
        .atLevel(2),
    number(4949, "PARAM_AGC2_PEQ_Frequency_HF", "AgHFrq", "Parametric equalizer HF frequency",
           {"HF Frequency|%.0f Hz"}, kFrequency, SIDE_CHAIN(bandFrequencies[11]))
        .atLevel(2),
    number(4951, "PARAM_AGC2_PEQ_Q_HF", "AgHQ", "Parametric equalizer HF Q", {"HF Q|%.2f"}, kQ,
           SIDE_CHAIN(bandWidths[11]))
        .atLevel(2),
    number(6756, "PARAM_AGC2_PEQ_Gain_LF_DIRAV", "AgGainO", "Parametric equalizer LF slope gain",
           {"LF Gain (slope)|%.2f dB"}, {2, -12, 12, 100, 1, 1}, SIDE_CHAIN(bandGains[12]))
        .atLevel(2),
    number(6757, "PARAM_AGC2_PEQ_Frequency_LF_DIRAV", "AgFrqOR",
           "Parametric equalizer LF slope frequency", {"LF Frequency|%.0f Hz"}, kFrequency,
           SIDE_CHAIN(bandFrequencies[12]))
        .atLevel(2),
    // The slope shelf's third value is its slope, not a Q.
    number(6758, "PARAM_AGC2_PEQ_Q_LF_DIRAV", "AgQOR", "Parametric equalizer LF slope",
           {"LF Slope|%.1f dB/oct"}, {1, 3, 32, 100, 1, 1}, SIDE_CHAIN(band13WidthTimesSix))
        .atLevel(2),
};

#undef SIDE_CHAIN_BAND
#undef SIDE_CHAIN

constexpr std::int32_t kShapers[] = {
    PARAM_AGC2_PEQ_legacy,
    PARAM_AGC2_PEQ_Gain_0, PARAM_AGC2_PEQ_Frequency_0, PARAM_AGC2_PEQ_Q_0,
    PARAM_AGC2_PEQ_Gain_1, PARAM_AGC2_PEQ_Frequency_1, PARAM_AGC2_PEQ_Q_1,
    PARAM_AGC2_PEQ_Gain_2, PARAM_AGC2_PEQ_Frequency_2, PARAM_AGC2_PEQ_Q_2,
    PARAM_AGC2_PEQ_Gain_3, PARAM_AGC2_PEQ_Frequency_3, PARAM_AGC2_PEQ_Q_3,
    PARAM_AGC2_PEQ_Gain_4, PARAM_AGC2_PEQ_Frequency_4, PARAM_AGC2_PEQ_Q_4,
    PARAM_AGC2_PEQ_Gain_5, PARAM_AGC2_PEQ_Frequency_5, PARAM_AGC2_PEQ_Q_5,
    PARAM_AGC2_PEQ_Gain_LF, PARAM_AGC2_PEQ_Frequency_LF, PARAM_AGC2_PEQ_Q_LF,
    PARAM_AGC2_PEQ_Gain_HF, PARAM_AGC2_PEQ_Frequency_HF, PARAM_AGC2_PEQ_Q_HF,
    PARAM_AGC2_PEQ_Gain_LF_DIRAV, PARAM_AGC2_PEQ_Frequency_LF_DIRAV, PARAM_AGC2_PEQ_Q_LF_DIRAV,
};

// ---- Power Bass page ---------------------------------------------------------------------
// The bass and highs gain controls beside the legacy AGC's bands; no record
// holds them yet, so they keep their values in the parameters.
constexpr DefinitionRow kPowerBass[] = {
    page(10633, "ID_SUBLEVEL_NEW_AGC_BASS", 2, "Power Bass").atLevel(0).shownBy(AgcShown::Legacy),
    header(10634, "ID_OPEN_NEW_AGC_BASS", "Power Bass").atLevel(0).shownBy(AgcShown::Legacy),
    boolean(2728, "PARAM_Dualband_SeparateBass", 1, "AgSepBOn", "New style bass AGC",
            {"Power Bass|%s", "Bass|%s"}, lit(0))
        .atLevel(0)
        .shownBy(AgcShown::Legacy),
    boolean(2745, "PARAM_Dualband_SeparateBass_diff", 0, "AgSepBDf",
            "New style bass AGC - Difference", {"Difference|%s", "Diff|%s"}, lit(0), kFollows)
        .atLevel(1)
        .shownBy(AgcShown::LegacyLayout),
    // Short code ours.
    decibels(2747, "PARAM_Dualband_SeparateBass_agcbass_offset", "AgSepBOf",
             "New style bass AGC - extra bass offset", {"Threshold|%.1f dB"}, {2, 0, 1, 10, 1, 100},
             1, lit(0.32), kFollows)
        .atLevel(1)
        .shownBy(AgcShown::LegacyLayout),
    decibels(2731, "PARAM_Dualband_SeparateBass_agcbass_extra_loudness", "AgSepBXL",
             "New style bass AGC - maximum extra bass", {"Maximum boost|%.1f dB"},
             {1, 1, 8, 100, 1, 1}, 1, lit(2), kFollows)
        .atLevel(1)
        .shownBy(AgcShown::LegacyLayout),
    number(2729, "PARAM_Dualband_SeparateBass_freq", "AgSepBFr",
           "New style bass AGC - bass frequency", {"Lowpass|%.0f Hz"}, {0, 20, 200, 1000, 1, 1},
           lit(50), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    number(2730, "PARAM_Dualband_SeparateBass_freq_steepness", "AgSepBFS",
           "New style bass AGC - bass slope",
           {"Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"}, {1, 3, 24, 100, 1, 1},
           lit(12), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    number(2754, "PARAM_DualBand_SeparateBass_increase_release", "AgSepBIR",
           "New style bass AGC - increase release speed", {"Boost release|%.1f"},
           {1, 1, 100, 100, 3, 1}, lit(10), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    // Never shown, and kept out of files: a file that holds it changes nothing.
    boolean(2732, "PARAM_Dualband_SeparateBass_aggressive_sc_mode", 0, "AgSepBAg",
            "New style bass AGC - Ignore side chain", {"Ignore side chain|%s", "No side chain|%s"},
            lit(0), kNoFile)
        .shownBy(AgcShown::Never),
    header(10640, "ID_OPEN_NEW_AGC_HIGH", "Power Highs").atLevel(0).shownBy(AgcShown::Legacy),
    boolean(2748, "PARAM_Dualband_SeparateHigh", 1, "AHSepHOn", "New style highs AGC",
            {"Power Highs|%s", "Highs|%s"}, lit(0))
        .atLevel(0)
        .shownBy(AgcShown::Legacy),
    decibels(2749, "PARAM_Dualband_SeparateHigh_agchigh_offset", "AHSepOff",
             "New style highs AGC - extra highs offset", {"Threshold|%.1f dB"},
             {2, 0, 3, 10, 1, 100}, 1, lit(1.5), kFollows)
        .atLevel(1)
        .shownBy(AgcShown::LegacyLayout),
    decibels(2750, "PARAM_Dualband_SeparateHigh_agchigh_extra_loudness", "AHSepHXL",
             "New style highs AGC - maximum extra highs", {"Maximum boost|%.1f dB"},
             {1, 1, 8, 100, 1, 1}, 1, lit(4), kFollows)
        .atLevel(1)
        .shownBy(AgcShown::LegacyLayout),
    number(2751, "PARAM_Dualband_SeparateHigh_freq", "AHSepHFr",
           "New style highs AGC - highs frequency", {"Highpass|%.0f Hz"},
           {0, 1000, 20000, 1000, 1, 1}, lit(4000), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    number(2752, "PARAM_Dualband_SeparateHigh_freq_steepness", "AHSepHFS",
           "New style highs AGC - highs slope",
           {"Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"}, {1, 3, 24, 100, 1, 1},
           lit(6), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
    // The bass prefix: its code as the page has always named it.
    number(2753, "PARAM_DualBand_SeparateHigh_increase_release", "AgSepHIR",
           "New style highs AGC - increase release speed", {"Boost release|%.1f"},
           {1, 1, 100, 100, 3, 1}, lit(10), kFollows)
        .atLevel(3)
        .shownBy(AgcShown::LegacyLayout),
};

// ---- Deprecated bass AGC page ------------------------------------------------------------
// Its switch is the AGC selection's bass switch (the bass AGC runs beside the
// legacy AGC only), also kept in the first field of the bass AGC's record;
// the target, the two speeds and the peak removal level are the record's
// band level, speeds and level weight, as the block takes them. The settings
// and displays below the switch (the band label apart) follow it together:
// they need no level of their own, and only their place in the page tree
// follows the AGC type.
constexpr DefinitionRow kBassAgc[] = {
    // The page is not hidden by the deprecated-settings rule here: the passes
    // keep it while its switch is on.
    page(10217, "ID_SUBLEVEL_AGC_BASS", 2, "Bass AGC (Deprecated)")
        .atLevel(2)
        .shownBy(AgcShown::Legacy),
    header(10141, "ID_OPEN_BASSAGC", "General").atLevel(0).shownBy(AgcShown::Legacy),
    boolean(340, "PARAM_PreCompBass_on", 1, "AbEnab", "Enabled", {"Bass AGC (Deprecated)|%s"},
            DefaultRef{.record = kBassAgcSwitch}, kDeprecated)
        .atLevel(0)
        .shownBy(AgcShown::Legacy),
    withFlags(header(10142, "ID_OPEN_BASSAGC_TARGET", "Target level")
                  .atLevel(0)
                  .shownBy(AgcShown::LegacyLayout),
              kFollows),
    decibels(341, "PARAM_PreCompBass_MaxRelVolume", "AbRelMax", "Maximum relative volume",
             {"Bass AGC target output level|%+4.2f dB (%.2fx)", "Bass AGC Target|%+4.2f dB"},
             {2, 0, 2, 10, 1, 1}, 1, RECORD(agcBass.bandLevel), kFollows)
        .atLevel(0)
        .shownBy(AgcShown::LegacyLayout),
    // The bass AGC's two channels, from its display histories.
    DefinitionRow{.id = 10278,
                  .identifier = "ID_Agc_OutBass",
                  .kind = ElementKind::DisplayTwo,
                  .names = {"|"},
                  .level = 0,
                  .flags = kBypassDisplay | kFollows,
                  .meter = MeterSpec{.source = MeterSource::History,
                                     .index = 46,
                                     .colourScheme = 9,
                                     .secondOffset = 1,
                                     .scale = {1, -36, 0, 6, 1}}}
        .shownBy(AgcShown::LegacyLayout),
    label(13943, "PARAM_PreCompBass_BANDLABEL", "Bass AGC", kFollows),
    withFlags(header(10143, "ID_OPEN_BASSAGC_COMP", "Compression")
                  .atLevel(0)
                  .shownBy(AgcShown::LegacyLayout),
              kFollows),
    number(342, "PARAM_PreCompBass_UpSpeed", "AbUp", "Attack speed", {"Upspeed|%7.5f"}, kAttack,
           RECORD(agcBass.speedA), kFollows)
        .atLevel(0)
        .shownBy(AgcShown::LegacyLayout),
    number(343, "PARAM_PreCompBass_DownSpeed", "AbDn", "Decay speed", {"Downspeed|%7.5f"}, kDecay,
           RECORD(agcBass.speedB), kFollows)
        .atLevel(0)
        .shownBy(AgcShown::LegacyLayout),
    number(344, "PARAM_PreCompBass_RemoveRemainingPeaksAbove", "AbRmPA", kPeaksKey, kPeaksNames,
           kPeaks, RECORD(agcBass.levelWeight), kFollows)
        .atLevel(0)
        .shownBy(AgcShown::LegacyLayout),
};

#undef RECORD

} // namespace

namespace legacy_agc {

std::span<const DefinitionRow> bandsPage() { return kBands; }
std::span<const DefinitionRow> linksPage() { return kLinks; }
std::span<const DefinitionRow> sideChainPage() { return kSideChain; }
std::span<const DefinitionRow> powerBassPage() { return kPowerBass; }
std::span<const DefinitionRow> bassAgcPage() { return kBassAgc; }
std::span<const std::int32_t> sideChainShapers() { return kShapers; }

const char* firstBandLabel(int bands) { return bands > 1 ? "Band 1 + 2" : "Band 1"; }

bool keepCompatibilityHeader(double improvedRelease, double blockSize) {
    return improvedRelease != 0.0 || blockSize == 16384.0;
}

} // namespace legacy_agc
