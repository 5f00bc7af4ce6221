/*
 * Describes the stereo delay page and the fake stereo page as two row tables and builds each by
 * walking its table from top to bottom. A row carries its texts, range, default and binding to the
 * staged settings, while the define functions add what depends on position or on other values: the
 * section a row belongs to and the visibility of a few rows. Those checks run straight after the
 * row is defined and read numbers of rows further up, so the table order is part of the logic. The
 * row spans give access to the same tables without building anything.
 */
#include "params/definitions/StereoDelayDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/definitions/StereoPagesDefinitions.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingBindings.h"
#include "params/options/SectionTemplates.h"

namespace {

using namespace eqmb;
using stereo_pages::goniometer;
using stereo_pages::historyBar;

/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// The hear record's flag of the stereo delay's solo switch.
constexpr int kDelayHear = 11;
/// The channel delay is set in milliseconds and kept in seconds.
constexpr RecordBinding kLeftDelay{
    [](const Common*, const ProcessingSettings& s, int) -> std::optional<double> {
        // Seconds to milliseconds: a stored 0.00005 reads as 0.05. The optional always holds a
        // value here. The factor has to match the store below and the default in the row of ID
        // PARAM_ChannelDelayLeftDelay, or the slider would jump after a round trip.
        return 1000.0 * bindings::load(s.channelDelay.leftDelay);
    },
    [](Common&, ProcessingSettings& s, int, double v) {
        // The inverse of the load above. The row's range of -0.1 to 0.1 ms therefore reaches the
        // record as -0.0001 to 0.0001 s; the sign is kept.
        bindings::store(s.channelDelay.leftDelay, v / 1000.0);
        return true;
    }};
// Expands to two arguments, the id and its spelling as a string, so the identifier cannot drift
// from the id. Renaming an id therefore changes the identifier string too.
#define ROW(name) name, #name

/// The display histories the stereo delay's meters read (its input width
/// and the width it adds).
constexpr int kDelayIn = 235, kDelayOut = 236;
// Handed to both history bars, input and output alike.
constexpr int kDelayColours = 7;

/// A response speed of the detector: shown with `format` decimals on a
/// slider of curve `curve`.
constexpr Range speed(int format, double minimum, double maximum, double curve) {
    // Range is filled by position, so the order counts: speed(6, 0.0000001, 0.001, 4) gives {6,
    // 0.0000001, 0.001, 1, 4, 1}. The closing 1 leaves the number unscaled, where the percentage
    // rows written out below end in 100, so that a level of 1.5 reads 150 %.
    return {format, minimum, maximum, 1, curve, 1};
}

// The order of the rows is the order of definition, and define() relies on it: the delay has to
// stand above the flip phase switch, whose visibility it decides. The longer name after each short
// code is the settings key, so rewording one would cut it off from values already saved. The
// widths of neighbouring rows add up to 100 (60 + 40, 50 + 50, 35 + 35 + 30); changing one calls
// for adjusting its partners. The hear switch differs from the other switches: its default is a
// literal 0 and it is bound to a hear flag, not to the stereo delay's record.
constexpr DefinitionRow kPage[] = {
    page(ROW(ID_SUBLEVEL_STEREO_DELAY), 2, "Stereo Delay", "ACR").atLevel(0),
    header(ROW(ID_OPEN_STEREO_DELAY), "ACR Stereo").atLevel(0),
    boolean(ROW(PARAM_StereoDelay_Enabled), 1, "StDlOn", "Enabled",
            {"Wideband delayed stereo enhancer|%s"}, RECORD(stereoDelay.enabled))
        .atLevel(0),
    // Short code ours.
    boolean(ROW(PARAM_StereoDelay_Difference), 0, "StDlDiff", "Difference", {"Difference|%s"},
            RECORD(stereoDelay.difference), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(ROW(PARAM_StereoDelay_hear), 0, "StDlHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kDelayHear])),
    header(ROW(ID_OPEN_ACR_BEHAVIOR), "Behavior"),
    number(ROW(PARAM_StereoDelay_Level), "StDlLvl", "Boost", {"L-R enhancement|%.0f %%"},
           {0, 0, 3, 10, 1, 100}, RECORD(stereoDelay.level))
        .atLevel(1),
    withLow(number(ROW(PARAM_StereoDelay_Delay), "StDlChan", "Delay",
                   {"L-R Delay|%.1f msec", "Delay|%.1f msec"}, {1, 0, 20, 1000, 1, 1},
                   RECORD(stereoDelay.delayMs))
                .atLevel(2),
            "off", 0),
    decibels(ROW(PARAM_StereoDelay_Maximum), "StDlMax", "Limit below", {"Threshold|%+.1f dB"},
             {1, 0.01, 1, 10, 1, 100}, 1, RECORD(stereoDelay.threshold))
        .atLevel(2),
    withWidth(number(ROW(PARAM_StereoDelay_Maximum_Zero), "StDlMaxZ", "Do nothing if wider than",
                     {"Stop all action if input is wider than|%.0f %%",
                      "Stop if input wider than|%.0f %%", "Stop above|%.0f %%"},
                     {0, 0.01, 2, 10, 1, 100}, RECORD(stereoDelay.stopAbove))
                  .atLevel(2),
              60),
    withWidth(number(ROW(PARAM_StereoDelay_Minimum_Zero), "StDlMinZ", "Do nothing if smaller than",
                     {"Or smaller than|%.0f %%", "Stop below|%.0f %%"}, {0, 0, 0.1, 1, 1, 100},
                     RECORD(stereoDelay.stopBelow))
                  .atLevel(2),
              40),
    boolean(ROW(PARAM_StereoDelay_flip_phase), 0, "StDlFlip", "Flip phase", {"Flip phase|%s"},
            RECORD(stereoDelay.flipPhase))
        .atLevel(2),
    header(ROW(ID_STEREODELAY_MORE), "More Stereo Delay settings"),
    header(ROW(ID_OPEN_STEREO_DELAY_DISPLAY), "Input, Extra Stereo & Limiter").atLevel(0),
    historyBar(ROW(ID_StereoDelay_In), kDelayIn, kDelayColours,
               kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBar(ROW(ID_StereoDelay_Out), kDelayOut, kDelayColours,
               kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    header(ROW(ID_OPEN_STEREO_DELAY_BANDPASS), "Frequency range").atLevel(2),
    withWidth(number(ROW(PARAM_StereoDelay_highpass_start), "StDlHipS", "Highpass start frequency",
                     {"Highpass from|%.0f Hz"}, {0, 0, 1000, 192000, 1, 1},
                     RECORD(stereoDelay.highpassStart))
                  .atLevel(2),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_highpass_end), "StDlHipE", "Highpass stop frequency",
                     {"Highpass to|%.0f Hz"}, {0, 0, 1000, 192000, 1, 1},
                     RECORD(stereoDelay.highpassEnd))
                  .atLevel(2),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_lowpass_start), "StDlLopS", "Lowpass start frequency",
                     {"Lowpass from|%.0f Hz"}, {0, 2500, 24000, 192000, 1, 1},
                     RECORD(stereoDelay.lowpassStart))
                  .atLevel(2),
              35),
    withWidth(number(ROW(PARAM_StereoDelay_lowpass_end), "StDlLopE", "Lowpass stop frequency",
                     {"Lowpass to|%.0f Hz"}, {0, 2500, 24000, 192000, 1, 1},
                     RECORD(stereoDelay.lowpassEnd))
                  .atLevel(2),
              35),
    withWidth(decibels(ROW(PARAM_StereoDelay_lowpass_end_level), "StDlLopL", "Lowpass end level",
                       {"End level|%.0f dB (%.0f%%)", "End level|%.0f dB"}, {0, 0, 1, 1, 1, 100}, 1,
                       RECORD(stereoDelay.lowpassEndLevel))
                  .atLevel(2),
              30),
    header(ROW(ID_OPEN_STEREO_DELAY_PUNCH_DETECTION), "Punch detection").atLevel(2),
    number(ROW(PARAM_StereoDelay_peak_detection_effect_strength), "StDlPVES",
           "Peak detection volume effect strength", {"Volume effect|%.0f%%"}, {0, 0, 1, 1, 1, 100},
           RECORD(stereoDelay.volumeEffect))
        .atLevel(2),
    number(ROW(PARAM_StereoDelay_ZODAVIVUV_release_speed), "StDlMETH",
           "Peak detection method 1 release speed", {"Fadeout|%.7f"}, speed(6, 0.0000001, 0.001, 4),
           RECORD(stereoDelay.contrastRelease))
        .atLevel(4),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_contrast_lplusr), "StDlPDCM",
                     "Peak detection contrast L+R", {"L+R Contrast|%.0f%%"},
                     {0, 1, 1.5, 10, 1, 100}, RECORD(stereoDelay.contrastMid))
                  .atLevel(4),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_contrast_lminr), "StDlPDCS",
                     "Peak detection contrast L-R", {"L-R Contrast|%.0f%%"}, {0, 1, 5, 10, 1, 100},
                     RECORD(stereoDelay.contrastSide))
                  .atLevel(4),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_attack_speed), "StDlPDAS",
                     "Peak detection attack speed", {"Attack|%.5f"}, speed(3, 0.0001, 1, 3),
                     RECORD(stereoDelay.detectionAttack))
                  .atLevel(4),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_release_speed), "StDlPDRS",
                     "Peak detection release speed", {"Release|%.6f"}, speed(5, 0.000001, 0.01, 4),
                     RECORD(stereoDelay.detectionRelease))
                  .atLevel(4),
              50),
    number(ROW(PARAM_StereoDelay_peak_detection_release_speed_slow), "StDlPDR2",
           "Peak detection relative release speed for volume",
           {"Relative volume release|%.1f%%", "Rel. vol. release|%.1f%%"}, {1, 0.1, 0.9, 1, 1, 100},
           RECORD(stereoDelay.relativeVolumeRelease))
        .atLevel(4),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_follow_speed), "StDlPDFS",
                     "Peak detection drop speed", {"Speedup drop speed|%.5f", "Speedup drop|%.5f"},
                     speed(4, 0.00001, 0.1, 2), RECORD(stereoDelay.speedupDrop))
                  .atLevel(4),
              50),
    withWidth(number(ROW(PARAM_StereoDelay_peak_detection_speedup_multiplier), "StDlPDSM",
                     "Peak detection response speedup multiplier",
                     {"Relative speedup|x%.1f", "Speedup|x%.1f"}, {1, 0, 10, 100, 1, 1},
                     RECORD(stereoDelay.speedupMultiplier))
                  .atLevel(4),
              50),
    header(ROW(ID_OPEN_STEREO_DELAY_SPEEDS), "Response speeds").atLevel(4),
    number(ROW(PARAM_StereoDelay_peak_follow_attack_speed), "StDlPFAS", "Peak follow attack speed",
           {"Peak follow attack|%.7f", "Peak attack|%.7f"}, speed(3, 0.0001, 1, 4),
           RECORD(stereoDelay.peakAttack))
        .atLevel(4),
    number(ROW(PARAM_StereoDelay_peak_follow_release_speed), "StDlPFRS",
           "Peak follow release speed", {"Peak follow release|%.7f", "Peak release|%.7f"},
           speed(6, 0.0000001, 0.001, 4), RECORD(stereoDelay.peakRelease))
        .atLevel(4),
    // The key keeps its spelling: files carry it so.
    number(ROW(PARAM_StereoDelay_secondary_speedup), "StDl2nd", "Secundary measurement speedup",
           {"Secondary tightness speedup|x%.1f", "Secondary|x%.1f"}, {1, 1, 50, 1024, 1, 1},
           RECORD(stereoDelay.secondarySpeedup))
        .atLevel(4),
    number(ROW(PARAM_StereoDelay_attenuation_attack_speed), "StDlAtAS", "Attenuation attack speed",
           {"Attenuation attack|%.7f", "Att. attack|%.7f"}, speed(3, 0.0001, 1, 4),
           RECORD(stereoDelay.attenuationAttack))
        .atLevel(4),
    number(ROW(PARAM_StereoDelay_attenuation_release_speed), "StDlAtRS",
           "Attenuation release speed", {"Attenuation release|%.7f", "Att. release|%.7f"},
           speed(5, 0.000001, 0.01, 4), RECORD(stereoDelay.attenuationRelease))
        .atLevel(4),
    number(ROW(PARAM_StereoDelay_switch_off_if_too_much_stereo_speed), "StDlSOIT",
           "Switch off if too much stereo speed", {"Switch off speed|%.7f"},
           speed(6, 0.0000001, 0.001, 4), RECORD(stereoDelay.switchOffSpeed))
        .atLevel(4),
    number(ROW(PARAM_StereoDelay_lookahead), "StDlLook", "Lookahead time",
           {"Lookahead time|%.1f ms", "Lookahead|%.1f ms"}, {1, 0, 4, 100, 1, 1},
           RECORD(stereoDelay.lookaheadMs))
        .atLevel(4),
};

// Three rows steer defineFake(): the two section headers switch the section, and the warning row
// gets its visibility from the enable switch, which must therefore stay above it. The warning is
// display text without a key or binding, so it holds no setting. Its label is a format like the
// others, which is why the per cent sign is doubled, and nothing follows the bar because there is
// no value to print.
const DefinitionRow kFakePage[] = {
    page(ROW(ID_SUBLEVEL_STEREO_FAKE), 2, "Fake Stereo", "Fake").atLevel(4),
    header(ROW(ID_OPEN_STEREO_FAKE), "Fake Stereo").atLevel(4),
    boolean(ROW(PARAM_stereo_channeldelay_on), 1, "StAzFake", "Fake Stereo Enabled",
            {"Fake Stereo enabled|%s"}, RECORD(channelDelay.enabled))
        .atLevel(4),
    // The label is the warning; the builder and the passes decide whether
    // it shows.
    {.id = ID_NEEDS_NON_HQ_MODE,
     .identifier = "ID_NEEDS_NON_HQ_MODE",
     .kind = ElementKind::DisplayText,
     .names = {"Fake Stereo currently does not work for Quality settings above 100%%|"}},
    // Short code ours. Milliseconds; the channel delay's record holds seconds.
    number(ROW(PARAM_ChannelDelayLeftDelay), "StChDlyL", "Left Delay",
           {"Delay left channel by|%.3f msec"}, {3, -0.1, 0.1, 10, 1, 1},
           {.processing =
                [](const ProcessingSettings& s) {
                    // The default has to be in the row's unit, milliseconds. Taking the record's
                    // field as it is, as the other rows do, would give a default a thousand times
                    // too small: 0.00005 instead of 0.05.
                    return 1000.0 * static_cast<double>(s.channelDelay.leftDelay);
                }})
        .atLevel(4)
        .boundTo(kLeftDelay),
    header(ROW(ID_OPEN_GONIO2_2), "Stereo after processing"),
    goniometer(ROW(OUTPUT_GONIO2_2), ringslots::kProcessedOutput[0], ringslots::kProcessedOutput[1],
               0),
};

#undef RECORD
#undef ROW

} // namespace

namespace stereo_delay {

// The span points into a table with static storage, so it stays valid for the whole run and
// callers need no copy.
std::span<const DefinitionRow> rows() {
    return kPage;
}

// Static storage here as well; the span covers the warning row too, whose visibility is not in the
// table but set in defineFake().
std::span<const DefinitionRow> fakeRows() {
    return kFakePage;
}

// Builds the page in one pass over kPage. The index argument is not used, since the page exists
// once and its rows have no per-band variants.
void define(DefinitionContext& context, int) {
    DefinitionTarget& t = context.target();
    for (const DefinitionRow& row : kPage) {
        // Switched before the header is defined, so the header itself already falls into the new
        // section. The page row above it still belongs to whatever section the caller had
        // selected.
        if (row.id == ID_OPEN_STEREO_DELAY)
            context.selectSection(kSectionStereoDelay);
        // Has to come before the flag calls below, which address the element by the id defined
        // here.
        context.define(row);
        // The delay's row was defined earlier in this loop, so its number can be read now. If
        // there is none, the fallback of 0.0 counts as "off" and the switch is hidden.
        if (row.id == PARAM_StereoDelay_flip_phase) {
            // Offered only while a delay is set ("off" at 0 ms).
            t.setVisibleFlag(row.id, t.number(PARAM_StereoDelay_Delay, 0.0) > 0.0);
            // Becoming unavailable while off sets it back on.
            if (t.number(row.id, 0.0) != 0.0)
                t.setStoredCopy(row.id, 0.0);
        }
    }
}

// Same walk as define(), but the rows fall into two sections after the page row: the channel delay
// from the first header on, then the general stereo section for the goniometer.
void defineFake(DefinitionContext& context, int) {
    DefinitionTarget& t = context.target();
    for (const DefinitionRow& row : kFakePage) {
        if (row.id == ID_OPEN_STEREO_FAKE)
            context.selectSection(kSectionChannelDelay);
        // The goniometer shows the processed output and is not a channel delay setting, so the
        // section changes before its header. Rows added below this header would land in
        // kSectionStereo as well.
        if (row.id == ID_OPEN_GONIO2_2)
            context.selectSection(kSectionStereo);
        context.define(row);
        // Reached after the enable switch and before the delay row, so only the switch's number
        // from this table is available at this point.
        if (row.id == ID_NEEDS_NON_HQ_MODE) {
            // The quality setting has no row in this table; if the target has no number for it,
            // 1.0 is used, and a missing enable switch counts as off.
            const bool warn = qualityWarning(t.number(PARAM_stereo_channeldelay_on, 0.0),
                                             t.number(PARAM_QualityLatency_Quality2, 1.0));
            // Both flags get the same answer, so the built page starts with them in agreement,
            // whether the warning applies or not.
            t.setShownFlag(row.id, warn);
            t.setVisibleFlag(row.id, warn);
        }
    }
}

} // namespace stereo_delay
