/*
 * Describes the post-AGC compressor page as one constant table of rows and hands those rows to a
 * definition context. define() walks the table from top to bottom: Builder::adjust may alter a
 * copy of a row, the context defines it, and Builder::after reads the resulting value into the
 * shared Terms before statesOf decides whether the row is shown and visible. Rows further down
 * depend on terms gathered further up, so the order of the table is part of the logic. The helpers
 * at the end give the display factors that follow the aggressiveness and test whether a value
 * reads as a number or as an end text such as "off".
 */
#include "params/definitions/PostAgcCompressorDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParamIds.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <cmath>

namespace {

using namespace eqmb;
using post_agc::Shown;

// PROCESSING names the settings field a row takes its default from, in contrast to the fixed
// defaults given with lit. ROW fills the first two arguments of a row helper from one name: the id
// and its spelling as text. The # operator takes the name as written, so the identifier follows a
// renamed id without a second edit.
#define PROCESSING LUMIVOX_EQMB_PROCESSING
#define ROW(name) name, #name

// Where the page's saved values live, for both settings passes (the attack
// and release shapes, exponential release, limiter type and window in the
// fields the microphone chain's analog compressor uses for them; limit
// before compressing is the switch of the limiter loops both generations
// read; peak mode and the speed-up of the attack start are the second
// generation's own). The second generation's own settings of the same
// meaning and start value hold the rest: the shapes' automatic fixes switch
// the attack shaping and the attack cap with its release knee, the exceed
// amounts and their rises are the let-through terms of the attack and
// release limits, feedback squared is the alternative curve law (exponents
// up to 2, no detector mix), the gate speed follows the RMS window where the
// gate smoothing stops with a look-ahead, and the maximum ratio with its
// depth is the curve's second ratio and knee.

/// A control both generations share: the pass to the records writes both
/// copies (either generation runs with its own), the pass back reads the
/// first generation's.
#define SHARED(member) LUMIVOX_SHARED_FIELD(agcCompressorCommon, agcCompressor2Common, member)
/// A setting of one generation's record (or the hear record).
#define OWN LUMIVOX_STAGED_FIELD

/// The hear record's flag of the compressor's solo switch.
constexpr int kHearFlag = 25;

/// The ratios choose the curve's law as either changes.
constexpr RecordBinding kRatio =
    LUMIVOX_SHARED_FIELD_THEN(agcCompressorCommon, agcCompressor2Common, ratio,
                              s.agcCompressor2.followMaximumRatio(s.agcCompressor2Common.ratio));
// The value just stored is the second ratio, while the call that follows is handed the main ratio
// from the second generation's common record. kRatio ends in the same call, so the two ratios may
// arrive in either order: whichever is written last runs it again with the current main ratio.
constexpr RecordBinding kMaximumRatio =
    LUMIVOX_STAGED_FIELD_THEN(agcCompressor2.secondRatioValue,
                              s.agcCompressor2.followMaximumRatio(s.agcCompressor2Common.ratio));

// The compressor's settings live in three records: the first generation's
// record (agcCompressor) with the operator controls both generations share
// (agcCompressorCommon, the factory defaults of the shared rows), and the
// second generation's record (agcCompressor2, the "Analog" rows). Settings
// no record holds a field for keep their value in the parameter only.

constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;
/// Hidden while unavailable, and out of the page tree too.
constexpr std::uint32_t kFollowsAvailability =
    kVisibleFollowsAvailability | kShownFollowsAvailability;

// Holds a fraction from 0 to 1 for texts that print percent; the closing 100 is the display scale,
// so a stored 0.25 reads 25%. The settings field keeps the fraction, not the percentage.
constexpr Range kShare{0, 0, 1, 1, 1, 100};
// Serves both the attack and the release speed limit, whose "unlimited" text is set at 49, a
// little below the top of 50. Builder::adjust replaces the display factor of both rows, because
// the dB/s reading depends on the attack or release time chosen above them.
constexpr Range kMaxSpeed{1, 0.0001, 50, 32768, 5, 1};
// The attack and release shapes share this range so that the two sliders cover the same span. It
// starts at 0.25, not at 0, so the bottom of the slider still gives a positive weight.
constexpr Range kShape{0, 0.25, 500, 16384, 8, 1};
// Both rise speeds start close to the bottom of this range, 0.05 for the attack and 0.025 for the
// release, which is why their texts print six decimals.
constexpr Range kRise{3, 0, 1, 1, 30, 1};
// The gate level is a linear amplitude whose text is in decibels relative to 32768: 32768 reads
// +0.0 dB and 16384 reads -6.0 dB. Zero has no finite decibel value, and the row covers that end
// with the text "off" set at 0.3, which would be about -100.8 dB.
constexpr Range kGateLevel{1, 0, 32768, 33554432, 5, 1};
// Used by the relative speedup and slowdown overrides alike. Their longer texts also quote speeds
// read from the elements in kSpeeds, so a change of one of those elements alters the text even
// when the override keeps its value.
constexpr Range kDynamicOverride{1, 0, 2, 32, 1, 1};

/// A meter pair over display histories `left` and `left` + 1, 24 dB below 0.
constexpr DefinitionRow outputBar(std::int32_t id, const char* identifier, int left) {
    // A bar only displays, so the row names no short code, no key, no default and no record
    // binding. Its single name has nothing before or after the separator.
    DefinitionRow row{.id = id,
                      .identifier = identifier,
                      .kind = ElementKind::DisplayTwo,
                      .names = {"|"},
                      .flags = kBypassDisplay | kFollowsAvailability};
    // The index picks the first history and secondOffset reaches the other one. The page passes 48
    // and 50, so the bars read 48 with 49 and 50 with 51; a further bar has to step by two again
    // to keep the pairs apart.
    row.meter = MeterSpec{.source = MeterSource::History,
                          .index = left,
                          .colourScheme = 19,
                          .secondOffset = 1,
                          .scale = {1, -24, 0, 6, 1}};
    return row;
}

// Ratio and Ratio Max are both built here, which keeps their range and end text alike. The "INF"
// text is set at 1000, the very top of the range, so the largest finite ratios still read as
// numbers. The caller adds level, show rule and binding, because those differ between the two.
constexpr DefinitionRow ratioRow(std::int32_t id, const char* identifier, const char* code,
                                 const char* key, const char* names, DefaultRef d) {
    return withHigh(
        reversed(number(id, identifier, code, key, {names}, {kModeRatio, 1, 1000, 10000, 5, 1}, d)),
        "INF", 1000);
}

/// The elements the relative speed overrides' texts read.
constexpr SpeedIds kSpeeds{PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change,
                           PARAM_Singleband1_downspeed, PARAM_Singleband1_upspeed};

// Keep the order when adding or moving rows. The compressor type must precede the rows shown for
// one generation, the aggressiveness must precede the settings header, and each speed must precede
// its limit. The gate header stands before the gate speeds, the dynamic adjustment before the rows
// it reveals, the slow threshold before the two overrides, and the detection type before peak
// mode, symmetry and the RMS rows. A row placed above its source is defined and shown from the
// starting terms instead.
constexpr DefinitionRow kPage[] = {
    // General settings, quick adjust and levels.
    page(ROW(ID_SUBLEVEL_SINGLEBAND1), 2, "Compressor").atLevel(2).shownBy(Shown::Legacy),
    header(ROW(ID_OPEN_SINGLE_GEN1), "Post Agc Compressor")
        .atLevel(0)
        .shownBy(Shown::LegacyVisible),
    boolean(ROW(PARAM_Singleband1_on), 1, "PACOn", "Enabled", {"Compressor|%s"},
            PROCESSING(agcCompressorCommon.enabled))
        .atLevel(0)
        .boundTo(SHARED(enabled)),
    boolean(ROW(PARAM_Singleband1_diff), 0, "PACDiff", "Difference", {"Difference|%s"},
            PROCESSING(agcCompressorCommon.inputOption), kVisibleFollowsAvailability)
        .atLevel(1)
        .boundTo(SHARED(inputOption)),
    boolean(ROW(PARAM_Singleband1_hear), 0, "PACHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(OWN(hear.flags[kHearFlag])),
    choice(ROW(PARAM_Singleband1_Type12), "PA12", "Compressor Type",
           {"Compressor type|%s", "Type|%s"}, kCompressorTypeOptions, 20,
           PROCESSING(agcCompressorCommon.i1), kDeprecated)
        .atLevel(2)
        .boundTo(SHARED(i1)),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_ATTACK), "More attack settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_RELEASE), "More release settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_THRESHOLD), "More threshold settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_DYNAMIC), "More dynamic attack/release settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_LIMITER), "More limiter settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_MORE_COMPATIBILITY), "More gate settings"),
    header(ROW(ID_OPEN_SINGLEBAND1A_GATE_SPEED), "More gate settings"),
    header(ROW(ID_OPEN_SINGLE1_MORE_DETECTION), "More behavior settings"),
    header(ROW(ID_OPEN_SINGLEBAND1_QUICKADJUST), "Quick adjust").atLevel(0).shownBy(Shown::Legacy),
    withFlags(number(ROW(PARAM_Singleband1_TotalMultiplier), "Si1Aggr", "Aggressiveness",
                     {"Hotter|%c %.1f"}, {1, 0.1, 10, 100, 2, 1},
                     PROCESSING(agcCompressorCommon.timeDivisor))
                  .atLevel(0)
                  .shownBy(Shown::Legacy),
              kReciprocalCurve)
        .boundTo(SHARED(timeDivisor)),
    outputBar(ROW(ID_Singleband1_OutBar), 48).atLevel(0),
    outputBar(ROW(ID_Singleband1_OutBar2), 50).atLevel(0),
    header(ROW(ID_OPEN_SINGLE_GEN1_SETTINGS), "Compressor settings").shownBy(Shown::Legacy),
    header(ROW(ID_OPEN_SINGLE_SPEEDS1), "Levels").atLevel(1).shownBy(Shown::Legacy),
    header(ROW(ID_OPEN_SINGLE_OTHER), "Other settings").shownBy(Shown::Legacy),
    decibels(ROW(PARAM_Singleband1_threshold), "PACThr", "Relative threshold level",
             {"Relative threshold level|%.1f dB"}, {1, 0.088388346, 6, 16, 2, 1}, 1,
             PROCESSING(agcCompressorCommon.threshold))
        .atLevel(1)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(threshold)),
    // Shown with the unit scale 2.825: 32768 reads 99.3 dB.
    withHigh(
        withFactor(decibels(ROW(PARAM_Singleband1A_threshold_stop), "PACThrS",
                            "Relative stop threshold level", {"Relative stop threshold|%.1f dB"},
                            {1, 0, 131072, 16, 2, 1}, 1, PROCESSING(agcCompressor2.thresholdScale))
                       .atLevel(1)
                       .shownBy(Shown::New),
                   2.825),
        "off", 130072)
        .boundTo(OWN(agcCompressor2.thresholdScale)),
    number(ROW(PARAM_Singleband1_knee), "PACKnee", "Knee", {"Knee|%.1f dB"}, {1, 0, 32, 100, 1, 1},
           PROCESSING(agcCompressorCommon.driveDb))
        .atLevel(2)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(driveDb)),

    // Attack and limit.
    header(ROW(ID_OPEN_SINGLE_ATTACK1A), "Attack").atLevel(1).shownBy(Shown::Legacy),
    number(ROW(PARAM_Singleband1_downspeed), "PACDwn", "Attack (time to drop 86%% in ms)",
           {"Attack speed|%.1f$ ms"}, {kModeCoarse, 10, 5000, 10000, 3, 1},
           PROCESSING(agcCompressorCommon.attackTimeScale), kReversedSlider)
        .atLevel(1)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(attackTimeScale)),
    withHigh(number(ROW(PARAM_Singleband1A_attackSpeedThreshold), "PACMAS", "Max Attack Speed",
                    {"Max attack speed|%.3f dB/s"}, kMaxSpeed,
                    PROCESSING(agcCompressor2.attackLimitDb))
                 .atLevel(2)
                 .shownBy(Shown::New),
             "unlimited", 49)
        .boundTo(OWN(agcCompressor2.attackLimitDb)),
    boolean(ROW(PARAM_Singleband1A_attackResistance_AutoFix), 0, "PACSlAuA",
            "Auto Fix Attack Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated)
        .atLevel(4)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.attackShapeOn)),
    number(ROW(PARAM_Singleband1A_attackResistance), "PACNSloA", "Attack Shape",
           {"Attack Shape|%4.1f", "Shape|%4.1f"}, kShape, PROCESSING(agcCompressor2.attackWeight))
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.attackWeight)),
    number(ROW(PARAM_Singleband1A_attackSpeedLetThrough), "S1ASlow",
           "Attack Oil Temperature Effect",
           {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0.1))
        .atLevel(3)
        .shownBy(Shown::NewAttackLimited)
        .boundTo(OWN(agcCompressor2.attackLimitTermSetting)),
    number(ROW(PARAM_Singleband1A_attack_oil_temperature_rise_speed), "PACATSpd",
           "Attack Oil Temperature Rise Speed",
           {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.05))
        .atLevel(4)
        .shownBy(Shown::NewAttackLimited)
        .boundTo(OWN(agcCompressor2.detectorScaleSetting)),
    number(ROW(PARAM_Singleband1_attack_gamma), "PACAtGa", "Attack Gamma", {"Attack Gamma|%.2f"},
           {2, 0.5, 5, 32, 1, 1}, PROCESSING(agcCompressor.attackGamma))
        .atLevel(1)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.attackGamma)),
    // A compatibility switch of an old release: never in a file, never translated.
    boolean(ROW(PARAM_Singleband1_attack_compatibility_mode), 0, "PACAtCo",
            "Attack compatibility mode",
            {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"}, lit(0),
            kNotTranslated | kNoFile),
    withLow(number(ROW(PARAM_Singleband1A_peak_mode_attack_speedup), "PACFastA",
                   "Speedup start of attack", {"Start attack immediately|%.0f%%"}, kShare,
                   PROCESSING(agcCompressor2.overshootLimitSetting))
                .atLevel(3)
                .shownBy(Shown::New),
            "off", 0)
        .boundTo(OWN(agcCompressor2.overshootLimitSetting)),
    header(ROW(ID_OPEN_SINGLE_LIMIT1A), "Limit").atLevel(2).shownBy(Shown::Legacy),
    withHigh(decibels(ROW(PARAM_Singleband1_clip), "PACLim", "Limit level", {"Limiter|%+.1f dB"},
                      {1, 4096, 262144, 33554432, 5, 1}, 32768,
                      PROCESSING(agcCompressorCommon.detectorLimit))
                 .atLevel(2)
                 .shownBy(Shown::Legacy),
             "off", 2050000)
        .boundTo(SHARED(detectorLimit)),
    number(ROW(PARAM_Singleband1A_limit_speed), "S1LTIME", "Limit speed", {"Limit speed|%.1f$ ms"},
           {1, 0.1, 50, 1000, 2, 1}, PROCESSING(agcCompressor2.lookaheadMs), kReversedSlider)
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.lookaheadMs)),
    withWidth(number(ROW(PARAM_Singleband1_limiter_attack_distortion), "Si1LimD",
                     "Limiter attack distortion",
                     {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"},
                     {1, 0.002, 0.2, 1, 1, 100}, PROCESSING(agcCompressor.limiterAttackDistortion))
                  .atLevel(3)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.limiterAttackDistortion)),
    withWidth(number(ROW(PARAM_Singleband1_clip_release), "PACLimRl",
                     "Limiter Maximum Release (time to rise 10 dB in ms)",
                     {"Override limiter release|%+.2f ms"}, {0, 0.001, 500, 1000000, 2, 1},
                     PROCESSING(agcCompressor.clipReleaseMs), kReversedSlider)
                  .atLevel(3)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.clipReleaseMs)),
    boolean(ROW(PARAM_Singleband1A_limit_before_compress), 0, "S1LBC", "Limit before compress",
            {"Limit before compress|%s", "Before compress|%s", "Before|%s"},
            PROCESSING(agcCompressorCommon.saturatingDetector))
        .atLevel(2)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(saturatingDetector)),
    choice(ROW(PARAM_Singleband1A_legacy_limiter), "S1LEGLIM", "Legacy limiter", {"Limit type|%s"},
           kLegacyLimiterOptions, 16, PROCESSING(agcCompressor2.detectorKindSetting))
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.detectorKindSetting)),

    // Release and release gate.
    header(ROW(ID_OPEN_SINGLE_RELEASE1A), "Release").atLevel(1).shownBy(Shown::Legacy),
    number(ROW(PARAM_Singleband1_upspeed), "PACUps", "Release (time to rise 10 dB in ms)",
           {"Release speed|%.1f$ ms"}, {kModeCoarse - 1, 6.25, 5000, 1000000, 8, 1},
           PROCESSING(agcCompressorCommon.releaseTimeScale), kReversedSlider)
        .atLevel(1)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(releaseTimeScale)),
    withHigh(number(ROW(PARAM_Singleband1A_releaseSpeedThreshold), "PACMRS1", "Max Release Speed",
                    {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"}, kMaxSpeed,
                    PROCESSING(agcCompressor2.releaseLimitDb))
                 .atLevel(2)
                 .shownBy(Shown::New),
             "unlimited", 49)
        .boundTo(OWN(agcCompressor2.releaseLimitDb)),
    boolean(ROW(PARAM_Singleband1A_releaseResistance_AutoFix), 0, "PACSlAuR",
            "Auto Fix Release Shape", {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, lit(1),
            kDeprecated)
        .atLevel(4)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.attackCapOn)),
    number(ROW(PARAM_Singleband1A_releaseResistance), "S1NSlowR", "Release Shape",
           {"Release Shape|%4.1f"}, kShape, PROCESSING(agcCompressor2.releaseWeight))
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.releaseWeight)),
    number(ROW(PARAM_Singleband1A_releaseSpeedLetThrough), "PACRSlow",
           "Release Oil Temperature Effect",
           {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
           {1, 0, 1, 1, 1, 100}, lit(0))
        .atLevel(3)
        .shownBy(Shown::NewReleaseLimited)
        .boundTo(OWN(agcCompressor2.releaseBoostGainSetting)),
    number(ROW(PARAM_Singleband1A_release_oil_temperature_rise_speed), "PACRTSpd",
           "Release Oil Temperature Rise Speed",
           {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, lit(0.025))
        .atLevel(4)
        .shownBy(Shown::NewReleaseLimited)
        .boundTo(OWN(agcCompressor2.releaseBoostSmoothingSetting)),
    number(ROW(PARAM_Singleband1A_nonlinearRelease), "PACRNonL", "Exponential Release",
           {"Exponential Release|%.0f %%"}, kShare, PROCESSING(agcCompressor2.releaseIndexMix))
        .atLevel(2)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.releaseIndexMix)),
    number(ROW(PARAM_Singleband1_brake), "PACBrak", "Soft release start", {"Release hold|%.2f ms"},
           {1, 0, 1000, 10000, 3, 1}, PROCESSING(agcCompressor.releaseHoldMs))
        .atLevel(1)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.releaseHoldMs)),
    number(ROW(PARAM_Singleband1_release_gamma), "PACRlGa", "Release Gamma", {"Release Gamma|%.2f"},
           {2, 0.5, 10, 32, 1, 1}, PROCESSING(agcCompressor.releaseGamma))
        .atLevel(1)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.releaseGamma)),
    number(ROW(PARAM_Singleband1_up_travel_factor), "PACUpTr", "Inertia",
           {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"}, {2, 0, 2, 32, 1, 1},
           PROCESSING(agcCompressor.upTravelFactor))
        .atLevel(1)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.upTravelFactor)),
    number(ROW(PARAM_Singleband1_continuous_release), "PACSpri", "Gass mode",
           {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"}, kShare,
           PROCESSING(agcCompressor.continuousRelease))
        .atLevel(1)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.continuousRelease)),
    header(ROW(ID_OPEN_SINGLE_GATE1A), "Release Gate").atLevel(2).shownBy(Shown::Legacy),
    boolean(ROW(PARAM_Singleband1A_max_gate_speed), 0, "PACGSpM", "Release Gate Speed follow RMS",
            {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, lit(1))
        .atLevel(3)
        .shownBy(Shown::NewGate)
        .boundTo(OWN(agcCompressor2.lookaheadGateOff)),
    number(ROW(PARAM_Singleband1A_gate_speed), "PACGSpd", "Release Gate Speed",
           {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 1, 20, 100, 1, 1},
           PROCESSING(agcCompressor2.gateSmoothingExponent))
        .atLevel(3)
        .shownBy(Shown::NewGate)
        .boundTo(OWN(agcCompressor2.gateSmoothingExponent)),
    withLow(decibels(ROW(PARAM_Singleband1A_gate_threshold_hard), "PACGStp", "Release Gate Stop",
                     {"Gate freeze|%+.1f dB"}, kGateLevel, 32768,
                     PROCESSING(agcCompressor2.gateThresholdSetting))
                .atLevel(2)
                .shownBy(Shown::New),
            "off", 0.3)
        .boundTo(OWN(agcCompressor2.gateThresholdSetting)),
    withLow(decibels(ROW(PARAM_Singleband1_gate), "PACGat", "Gate level",
                     {"Gate slowdown|%+.1f dB"}, {1, 0, 32768, 524288, 5, 1}, 32768,
                     PROCESSING(agcCompressorCommon.gateTop))
                .atLevel(2)
                .shownBy(Shown::Legacy),
            "off", 0.3)
        .boundTo(SHARED(gateTop)),

    // Dynamic attack and release, and detection.
    header(ROW(ID_OPEN_SINGLE1A_DYNAMIC), "Dynamic attack/release").atLevel(1).shownBy(Shown::New),
    withLow(number(ROW(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change), "PACADyn",
                   "Maximum dynamic attack/release speed adjustment",
                   {"Max dynamic attack/release adjustment|factor %.2f",
                    "Max dynamic adjustment|%.2fx"},
                   {2, 1, 8, 100, 1, 1}, PROCESSING(agcCompressor2.subBandSpread))
                .atLevel(2)
                .shownBy(Shown::New),
            "off", 1)
        .boundTo(OWN(agcCompressor2.subBandSpread)),
    number(ROW(PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_fast), "PACADF",
           "Dynamic attack/release speed prefer slow moving", {"Reduce fast movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, PROCESSING(agcCompressor2.subBandGainUpDb))
        .atLevel(3)
        .shownBy(Shown::NewDynamic)
        .boundTo(OWN(agcCompressor2.subBandGainUpDb)),
    number(ROW(PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_slow), "PACADS",
           "Dynamic attack/release speed dislike slow moving", {"Reduce slow movements|%.1f dB"},
           {1, 0, 8, 32, 1, 1}, PROCESSING(agcCompressor2.subBandGainDownDb))
        .atLevel(3)
        .shownBy(Shown::NewDynamic)
        .boundTo(OWN(agcCompressor2.subBandGainDownDb)),
    linkedSpeeds(number(ROW(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast),
                        "PACARF", "Override relative attack/release speedup",
                        {"Max speedup|x%.2f", "Max speedup|x%.2f (%.2fx: %.1f ms, %.1f ms)",
                         "Max speedup|x%.2f (%.2fx)"},
                        kDynamicOverride, PROCESSING(agcCompressor2.subBandSpreadUp))
                     .atLevel(3)
                     .shownBy(Shown::NewDynamic),
                 true, kSpeeds)
        .boundTo(OWN(agcCompressor2.subBandSpreadUp)),
    linkedSpeeds(number(ROW(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow),
                        "PACARS", "Override relative attack/release slowdown",
                        {"Max slowdown|/%.2f", "Max slowdown|/%.2f (%.2f/: %.1f ms, %.1f ms)",
                         "Max slowdown|/%.2f (%.2f/)"},
                        kDynamicOverride, PROCESSING(agcCompressor2.subBandSpreadDown))
                     .atLevel(3)
                     .shownBy(Shown::NewDynamic),
                 false, kSpeeds)
        .boundTo(OWN(agcCompressor2.subBandSpreadDown)),
    header(ROW(ID_OPEN_SINGLE_FEEDBACK1A), "Detection").atLevel(0).shownBy(Shown::Legacy),
    // Built with the analog labels; the builder and the passes exchange them
    // for the compressor type's.
    choice(ROW(PARAM_Singleband1_DetectionType), "PACDete", "Detection type",
           {"Detection type|%s", "Detection|%s"}, kDetectionTypeAnalogOptions, 20,
           PROCESSING(agcCompressorCommon.mode))
        .atLevel(3)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(mode)),
    withLow(number(ROW(PARAM_Singleband1A_peak_mode), "PACPeak", "Peak mode", {"Peak mode|%.1f"},
                   {1, 1, 50, 128, 1, 1}, PROCESSING(agcCompressor2.overshootGainSetting))
                .atLevel(0)
                .shownBy(Shown::NewPeak),
            "off", 1)
        .boundTo(OWN(agcCompressor2.overshootGainSetting)),
    boolean(ROW(PARAM_Singleband1_itu1770_bass), 0, "PACB177B", "ITU-BS.1770 Bass",
            {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
            PROCESSING(agcCompressorCommon.weightingFlagC))
        .atLevel(2)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(weightingFlagC)),
    boolean(ROW(PARAM_Singleband1_itu1770_head), 0, "PACB177H", "ITU-BS.1770 Head",
            {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
            PROCESSING(agcCompressorCommon.weightingFlagB))
        .atLevel(2)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(weightingFlagB)),
    boolean(ROW(PARAM_Singleband1A_feedback_pow2), 0, "PACFB2", "Feedback^2",
            {"Feedback\xB2|%s", "^2|%s"}, lit(0))
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.altCurve)),
    number(ROW(PARAM_Singleband1_feedback), "PACFB", "Feedback",
           {"Feedback|%.0f%%", "Feedback|%.0f%%"}, kShare,
           PROCESSING(agcCompressorCommon.detectorMix))
        .atLevel(3)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(detectorMix)),
    number(ROW(PARAM_Singleband1A_lowpass_filter_start), "PACLPFS", "Lowpass Filter frequency",
           {"Lowpass below|%.0f"}, {-1, 10, 24000, 65536, 2, 1},
           PROCESSING(agcCompressor2.smoothingHz))
        .atLevel(2)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.smoothingHz)),
    number(ROW(PARAM_Singleband1A_lookahead), "PACAhead", "Lookahead (ms)", {"Lookahead|%.1f ms"},
           {1, 0, 5, 100, 1, 1}, PROCESSING(agcCompressor2.holdMs))
        .atLevel(2)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.holdMs)),
    integer(ROW(PARAM_Singleband1A_rms_size), "PACRMSsi", "RMS size (ms)", {"RMS size|%d ms"}, 0,
            40, 500, PROCESSING(agcCompressor2.lookaheadSetting))
        .atLevel(3)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.lookaheadSetting)),
    number(ROW(PARAM_Singleband1_lookahead), "PACLook", "Look-ahead time", {"Look-ahead|%.1f ms"},
           {1, 0, 4, 100, 1, 1}, PROCESSING(agcCompressor.lookaheadMs))
        .atLevel(3)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.lookaheadMs)),

    // Ratio, the non-standard groups and the tweaks.
    header(ROW(ID_OPEN_SINGLE1_RATIO), "Behavior").atLevel(2).shownBy(Shown::Legacy),
    header(ROW(ID_OPEN_SINGLE_RATIO), "Ratio"),
    ratioRow(ROW(PARAM_Singleband1_ratio), "PACRat", "Ratio", "Ratio|%.1f$ : 1",
             PROCESSING(agcCompressorCommon.ratio))
        .atLevel(1)
        .shownBy(Shown::Legacy)
        .boundTo(kRatio),
    ratioRow(ROW(PARAM_Singleband1A_ratio_max), "PACRatM", "Ratio Max", "Max ratio|%.1f : 1",
             lit(1))
        .atLevel(1)
        .shownBy(Shown::New)
        .boundTo(kMaximumRatio),
    number(ROW(PARAM_Singleband1A_ratio_max_at), "PACRaMP", "Ratio Max position",
           {"Max ratio at|-%.1f dB"}, {1, 0, 24, 96, 1, 1}, lit(12))
        .atLevel(1)
        .shownBy(Shown::New)
        .boundTo(OWN(agcCompressor2.kneeDb)),
    decibels(ROW(PARAM_Singleband1A_max_release_speedup), "PACMRS",
             "Symmetry: Relative release distance",
             {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
             {1, 0, 1, 1, 1, 100}, 1, PROCESSING(agcCompressor2.releaseCurveSetting))
        .atLevel(3)
        .shownBy(Shown::NewSymmetric)
        .boundTo(OWN(agcCompressor2.releaseCurveSetting)),
    number(ROW(PARAM_Singleband1A_covfefe), "PACCovf", "RMS^2 release compensation",
           {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"}, {2, 0, 3, 10, 1, 1},
           PROCESSING(agcCompressor2.peakFactorSetting))
        .atLevel(3)
        .shownBy(Shown::NewRms)
        .boundTo(OWN(agcCompressor2.peakFactorSetting)),
    number(ROW(PARAM_Singleband1A_rms_allow_fast_s_db_band0), "S3AS", "RMS^2 attack slowdown above",
           {"Sudden attack slowdown threshold|%.1f dB"}, {1, 0, 48, 96, 1, 1},
           PROCESSING(agcCompressor2.extraFloorDb))
        .atLevel(3)
        .shownBy(Shown::LegacyRms)
        .boundTo(OWN(agcCompressor2.extraFloorDb)),
    withLow(number(ROW(PARAM_Singleband1A_window), "PACWin", "Window", {"Window|%.1f dB"},
                   {1, 0, 5, 20, 1, 1}, PROCESSING(agcCompressor2Common.gainRangeDb))
                .atLevel(1)
                .shownBy(Shown::New),
            "off", 0)
        .boundTo(OWN(agcCompressor2Common.gainRangeDb)),
    number(ROW(PARAM_Singleband1_channel_separation), "PACChSe", "Channel separation",
           {"Channel separation|%.0f%%", "Separation|%.0f%%"}, kShare,
           PROCESSING(agcCompressorCommon.channelLink))
        .atLevel(3)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(channelLink)),
    withHigh(number(ROW(PARAM_Singleband1A_channel_linking), "PACChLi", "Channel linking",
                    {"Channel linking|%.1f dB", "Linking|%.1f dB"}, {1, 0, 32, 100, 1, 1},
                    PROCESSING(agcCompressor2.linkToleranceDb))
                 .atLevel(3)
                 .shownBy(Shown::New),
             "none", 32)
        .boundTo(OWN(agcCompressor2.linkToleranceDb)),
    header(ROW(ID_OPEN_SINGLE1_NONSTANDARDATTACK), "Non-standard attack")
        .atLevel(2)
        .shownBy(Shown::Old),
    boolean(ROW(PARAM_Singleband1_fast_attack_on), 0, "PACFAOn", "Fast Attack enabled",
            {"Loud burst protection|%s"}, PROCESSING(agcCompressor.fastAttackOn))
        .atLevel(2)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.fastAttackOn)),
    withWidth(number(ROW(PARAM_Singleband1_fast_attack_ratio), "PACFARat", "Fast Attack Ratio",
                     {"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"},
                     {2, 1.25, 4, 16, 2, 1}, PROCESSING(agcCompressor.fastAttackRatio),
                     kVisibleFollowsAvailability)
                  .atLevel(2)
                  .shownBy(Shown::OldShown),
              50)
        .boundTo(OWN(agcCompressor.fastAttackRatio)),
    withWidth(
        decibels(ROW(PARAM_Singleband1_fast_enable_minimum_drop), "PACFMin",
                 "Loud burst minimum drop band 10",
                 {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"},
                 {2, 1, 16, 64, 2, 1}, 1, PROCESSING(agcCompressor.fastMinimumDrop),
                 kVisibleFollowsAvailability)
            .atLevel(2)
            .shownBy(Shown::OldShown),
        50)
        .boundTo(OWN(agcCompressor.fastMinimumDrop)),
    withWidth(number(ROW(PARAM_Singleband1_fast_attack_faster), "PACFAttF", "Fast Attack",
                     {"Fast Attack|x%.2f ms"}, {2, 0, 1000, 10000, 3, 1},
                     PROCESSING(agcCompressor.fastAttackMs),
                     kReversedSlider | kVisibleFollowsAvailability)
                  .atLevel(2)
                  .shownBy(Shown::OldShown),
              50)
        .boundTo(OWN(agcCompressor.fastAttackMs)),
    withWidth(number(ROW(PARAM_Singleband1_fast_release_faster), "PACFRelF", "Fast Release speedup",
                     {"Release speedup|x%.2f"}, {1, 1, 500, 2000, 8, 1},
                     PROCESSING(agcCompressor.fastReleaseSpeedup), kVisibleFollowsAvailability)
                  .atLevel(2)
                  .shownBy(Shown::OldShown),
              50)
        .boundTo(OWN(agcCompressor.fastReleaseSpeedup)),
    header(ROW(ID_OPEN_SINGLE_SPEEDS1A), "Non-standard release").atLevel(4).shownBy(Shown::Old),
    withWidth(number(ROW(PARAM_Singleband1_dynamic_rise), "PACDyRi", "Dynamic release speed",
                     {"Dynamic release|%.2f", "Dynamic release|%.2f"}, {2, 0, 1, 1, 1, 1},
                     PROCESSING(agcCompressor.dynamicRise))
                  .atLevel(4)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.dynamicRise)),
    withWidth(number(ROW(PARAM_Singleband1_constant_to_1), "PACDyR1", "Dynamic release to 0 dB",
                     {"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, {2, 0, 1, 1, 1, 1},
                     PROCESSING(agcCompressor.constantTo1))
                  .atLevel(4)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.constantTo1)),
    header(ROW(ID_OPEN_SINGLE_TRADITIONAL1), "Non-standard tweaks").atLevel(4).shownBy(Shown::Old),
    number(ROW(PARAM_Singleband1_RMS_block_size), "PACRmsBS", "RMS block size",
           {"RMS block size|%.1f ms"}, {1, 0.1, 40, 1000, 1, 1},
           PROCESSING(agcCompressor.rmsBlockSizeMs))
        .atLevel(4)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.rmsBlockSizeMs)),
    number(ROW(PARAM_Singleband1_PEAK_base_value), "PACPkBV", "Peak smoothing",
           {"Peak smoothing|%.2f ms"}, {2, 0.1, 10, 100, 1, 1},
           PROCESSING(agcCompressor.peakSmoothingMs))
        .atLevel(4)
        .shownBy(Shown::Old)
        .boundTo(OWN(agcCompressor.peakSmoothingMs)),
    withWidth(number(ROW(PARAM_Singleband1_PEAK_bass_sensitivity), "PACPkBS", "Peak bass detection",
                     {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, {0, 40, 400, 1, 1, 1},
                     PROCESSING(agcCompressor.peakBassHz))
                  .atLevel(4)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.peakBassHz)),
    withWidth(integer(ROW(PARAM_Singleband1_PEAK_bass_pow), "PACPkBP", "Smoothing bass power",
                      {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, 0, 5, 10,
                      PROCESSING(agcCompressor.peakBassPow))
                  .atLevel(4)
                  .shownBy(Shown::Old),
              50)
        .boundTo(OWN(agcCompressor.peakBassPow)),

    // The side-chain page.
    page(ROW(ID_SUBLEVEL_SINGLEBAND1_SIDECHAIN), 3, "Side chain").atLevel(2).shownBy(Shown::Legacy),
    header(ROW(ID_OPEN_SINGLE1_SIDECHAIN), "Side chain", 3).atLevel(0).shownBy(Shown::Legacy),
    boolean(ROW(PARAM_Singleband1_peq_on), 0, "PACPeqOn", "Peq On",
            {"Configurable sidechain|%s", "PEQ|%s"}, PROCESSING(agcCompressorCommon.weightingFlagD))
        .atLevel(0)
        .shownBy(Shown::Legacy)
        .boundTo(SHARED(weightingFlagD)),
    {.id = PARAM_Singleband1_peq,
     .identifier = "PARAM_Singleband1_peq",
     .kind = ElementKind::Peq,
     .shortCode = "PACPEQ",
     .key = "PEQ",
     .names = {"PEQ|"},
     .level = 0,
     .flags = kBypassDisplay,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         // Returns a reference into the settings object passed in, so the curve lives only as long
         // as those settings do. The lambda captures nothing, which lets it stand in a constant
         // table. This row is written out member by member, as a curve default is neither a number
         // nor a choice.
         return s.agcCompressorCommon.weightingCurve;
     }},
     .width = 300,
     .height = 400},
};

#undef ROW
#undef SHARED
#undef OWN

/// The row of element `id` in the page's table (the first row when none).
const DefinitionRow& rowOf(std::int32_t id) {
    // A plain search from the top, so with a repeated id the first row would win. Builder uses it
    // to look up a row further down the page than the one it is working on.
    for (const DefinitionRow& row : kPage)
        if (row.id == id)
            return row;
    // The return type is a reference and cannot express "not found", so an unknown id yields the
    // page heading. That row has no numeric default to read, so pass only ids the table holds, as
    // the two gate lookups do.
    return kPage[0];
}

// Turns a choice kept as a double back into its option number. lround goes to the nearest integer
// with halves away from zero, so 1.9999998 becomes 2, where a bare cast would cut it to 1 and
// select another compressor type.
int rounded(double v) {
    // The result of lround for NaN is unspecified, so NaN is caught first and becomes option 0.
    return std::isnan(v) ? 0 : static_cast<int>(std::lround(v));
}

/// What the builder reads on the way down the page.
struct Builder {
    // This and the target below are references taken in define(), so a Builder must not outlive
    // that call. The context defines rows and supplies the processing settings.
    DefinitionContext& context;
    // Values are read from here and flags are set here, once the context has defined the row
    // concerned.
    DefinitionTarget& t;
    // Collects what the rows passed so far have revealed. agcType is set before the walk and the
    // others are filled by after(), so at a given row the terms describe the rows above it and
    // that row itself.
    post_agc::Terms terms;
    // The start value equals the floor used by aggressiveness(), and it would apply to a speed row
    // placed above the settings header.
    double totalMultiplier = 0.01; ///< read once, below the settings header
    // Set at the slow threshold row and then left alone, so both override rows below it see the
    // same answer.
    bool speedsChanged = false;    ///< a speed's change mark was found

    // Asks the target with 0.0 as the fallback. Callers rely on table order: adjust() asks for
    // rows defined earlier, and after() may also ask for the row just defined.
    double value(std::int32_t id) const { return t.number(id, 0.0); }
    // The same test as isNew in statesOf, repeated here because the gate term is computed before a
    // rule is evaluated. If the number of the second generation's type changes, change both.
    bool isNew() const { return terms.agcType == 1 && terms.compressorType == 2; }

    /// The row as it is defined: the speeds' display factors and the
    /// detection labels of the compressor type. False for every other row,
    /// which is defined from its table (a row with links must stay there).
    bool adjust(DefinitionRow& row) const {
        // Runs before the row itself is defined, so each value used here comes from a row further
        // up. A case that returns true makes define() pass on the altered copy; a case that forgot
        // to do so would lose its change.
        switch (row.id) {
        case PARAM_Singleband1A_attackSpeedThreshold:
            // The limit's display scale follows the attack time, whose row is the first of the
            // attack settings and is therefore already defined.
            row.displayFactor = phase_pages::attackLimitFactor(value(PARAM_Singleband1_downspeed));
            return true;
        case PARAM_Singleband1_upspeed:
            // Uses the aggressiveness captured at the settings header, not a fresh read, so the
            // release time and the release hold below it are scaled from one and the same value.
            row.displayFactor = post_agc::releaseTimeFactor(totalMultiplier);
            return true;
        case PARAM_Singleband1A_releaseSpeedThreshold:
            // Here the source is the release time, defined directly above. The attack limit uses
            // the attack time in the same way, so the two limits can read differently at the same
            // stored value.
            row.displayFactor = phase_pages::releaseLimitFactor(value(PARAM_Singleband1_upspeed));
            return true;
        case PARAM_Singleband1_brake:
            // The hold is scaled by the plain reciprocal of the aggressiveness, without the extra
            // 0.4 the release time carries.
            row.displayFactor = post_agc::releaseHoldFactor(totalMultiplier);
            return true;
        case PARAM_Singleband1_DetectionType:
            // The row is built with the analog labels, and this swaps in the list for the
            // compressor type read earlier. The length is taken from the analog table whatever the
            // type, so a list returned by detectionTypeOptionsFor must hold at least that many
            // entries; extend the lists together.
            row.options =
                std::span<const OptionEntry>(detectionTypeOptionsFor(terms.compressorType),
                                             std::size(kDetectionTypeAnalogOptions));
            return true;
        default:
            // The shape factors are the compressor's compensations while
            // auto-fix is on: 1 until the block publishes them, which it
            // cannot have done before the tree exists.
            return false;
        }
    }

    // Works in two steps once the row exists in the target: the switch records what this row means
    // for others, then the row's own show rule is applied. Because the terms are updated first, a
    // rule may already depend on the value of its own row. It receives the table row, not the
    // adjusted copy, which is enough because adjust() leaves the end texts and the show rule
    // alone.
    void after(const DefinitionRow& row) {
        switch (row.id) {
        case PARAM_Singleband1_Type12:
            // The reset comes before the read, so the terms take the type the target holds
            // afterwards. In the other order the rest of the page could be laid out for a type
            // that is no longer set.
            resetWhenUnavailableAt(t, row.id, 1);
            terms.compressorType = rounded(value(row.id));
            break;
        case ID_OPEN_SINGLE_GEN1_SETTINGS:
            // The header serves as a fixed point in the walk: the aggressiveness row lies above
            // it, and the release time and hold that use the value lie below.
            totalMultiplier = value(PARAM_Singleband1_TotalMultiplier);
            break;
        // These switches feed no term. After the reset they still pass through statesOf, which
        // sets their flags like those of other rows.
        case PARAM_Singleband1A_peak_mode_attack_speedup:
        case PARAM_Singleband1A_max_gate_speed:
        case PARAM_Singleband1A_feedback_pow2:
            resetWhenUnavailableAt(t, row.id, 0);
            break;
        // Both flags are cleared without a look at the terms, so the element stays hidden for
        // every AGC and compressor type. It is still defined, so its id exists in the target.
        case PARAM_Singleband1_attack_compatibility_mode:
            t.setShownFlag(row.id, false);
            t.setVisibleFlag(row.id, false);
            break;
        case PARAM_Singleband1A_releaseSpeedThreshold:
            // A limit that reads "unlimited" gives false here, and the two rows for exceeding the
            // maximum release speed are then hidden, since there is no limit to exceed.
            terms.releaseLimited = post_agc::showsNumber(value(row.id), row);
            break;
        case ID_OPEN_SINGLE_GATE1A:
            // The gate speeds come before the gate levels: they follow the
            // levels those two take from the instance.
            terms.gate = isNew() && (showsInstanceNumber(PARAM_Singleband1A_gate_threshold_hard) ||
                                     showsInstanceNumber(PARAM_Singleband1_gate));
            // Either gate level is enough: the speed rows appear if the freeze or the slowdown
            // level reads as a number, and they vanish when both read "off".
            break;
        case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change:
            // An adjustment factor of 1 changes nothing and reads "off", so the reduction
            // thresholds and the overrides below are hidden until a larger factor is chosen.
            terms.dynamic = post_agc::showsNumber(value(row.id), row);
            break;
        case PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_slow: {
            // Every mark is taken (the passes look for later changes only);
            // a change found redraws the two texts that show the speeds.
            const bool own =
                t.takeChanged(PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change);
            // Taking a mark also consumes it, so this call has an effect beyond its result and
            // must run even if an earlier mark was already found.
            const bool attack = t.takeChanged(PARAM_Singleband1_downspeed);
            const bool release = t.takeChanged(PARAM_Singleband1_upspeed);
            // The three results are stored before they are combined. Written as one expression of
            // calls, || would stop at the first true one and leave the remaining marks in place,
            // to be found later as if they were new changes.
            speedsChanged = own || attack || release;
            break;
        }
        case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast:
        case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow:
            // The override's own value has not changed here; the mark makes its text be drawn
            // again with the new speeds. It is set after the row has been defined, when the target
            // already knows the element.
            if (speedsChanged)
                t.markValueChanged(row.id);
            break;
        case PARAM_Singleband1_DetectionType:
            // Peak mode, the symmetry row and the RMS rows all stand below this one and test the
            // number. Only the labels depend on the compressor type; the rules compare the option
            // number itself.
            terms.detection = rounded(value(row.id));
            break;
        default:
            break;
        }
        // The row stores its rule as a raw value, which is cast back here. The terms are those
        // left by the switch above, so this must stay after it.
        const post_agc::States s =
            post_agc::statesOf(static_cast<post_agc::Shown>(row.shown), terms);
        // A rule may leave a flag alone. The two tests keep what the definition or the switch
        // above has set, which would be lost if both flags were written for every row.
        if (s.setsShown)
            t.setShownFlag(row.id, s.shown);
        if (s.setsVisible)
            t.setVisibleFlag(row.id, s.visible);
    }

    /// Whether the element of `id` shows a number with the value the
    /// instance gives it.
    bool showsInstanceNumber(std::int32_t id) const {
        // The gate header is handled before the two level rows exist in the target, so the row is
        // fetched from the table instead of asking value() for it.
        const DefinitionRow& row = rowOf(id);
        // Evaluates the row's default against the context's current settings. The id must
        // therefore belong to a row whose default was given with PROCESSING, as both gate levels
        // are. The end text in question is "off" at 0.3, so a level of 0 does not count as a
        // number.
        return post_agc::showsNumber(row.defaultRef.processing(context.processing()), row);
    }
};

} // namespace

namespace post_agc {

// The span points into the constant table, which exists for the whole run of the program, so
// callers may keep it. These are the rows before Builder::adjust: they lack the display factors
// and the type's detection labels.
std::span<const DefinitionRow> rows() {
    return kPage;
}

// Defines the whole page for one AGC type. Every row is defined whatever the type is; a type other
// than 1 hides the rows that carry a rule for this compressor instead of leaving them out. The
// section is selected before the target is fetched and the first row is defined.
void define(DefinitionContext& context, int agcType) {
    context.selectSection(kSectionPostAgcCompressor);
    // Only the AGC type is known at this point. The other terms keep their initial values until
    // the walk reaches the rows that supply them, so a Builder serves a single pass and is not
    // reused.
    Builder b{context, context.target(), Terms{.agcType = agcType}};
    for (const DefinitionRow& row : kPage) {
        // The table is constant, so changes are made on a copy that lasts for one turn of the
        // loop. When adjust() declines, the table's own row is passed on, which keeps its address
        // valid after the loop.
        DefinitionRow copy = row;
        if (b.adjust(copy))
            context.define(copy);
        else
            context.define(row);
        // Must follow the definition, since it reads the value the target now holds and sets flags
        // on the element just created.
        b.after(row);
    }
}

// Maps a row's rule and the terms to flags without touching the target. Each result says
// separately whether to set the shown flag and the visible flag, and to what. The result depends
// on nothing but the two arguments.
States statesOf(Shown rule, const Terms& t) {
    const bool legacy = t.agcType == 1;
    // With AGC type 1 exactly one of isNew and old is true: type 2 is the second generation, and
    // other compressor types count as the first. With another AGC type both are false, so every
    // rule below that sets a flag sets it to false.
    const bool isNew = legacy && t.compressorType == 2;
    const bool old = legacy && t.compressorType != 2;
    const int x = t.detection;
    // Detection numbers 5 and 6 are the ones treated as RMS. The two RMS rules share this test and
    // differ in the generation they accept.
    const bool rms = x == 5 || x == 6;
    // Sets both flags to the same answer, the usual case. The order of the members is: set shown,
    // shown, set visible, visible.
    const auto both = [](bool on) { return States{true, on, true, on}; };
    switch (rule) {
    case Shown::None:
        return {};
    case Shown::Legacy:
        return both(legacy);
    case Shown::LegacyVisible:
        // Decides visibility alone and leaves the shown flag as it is.
        return {false, false, true, legacy};
    case Shown::New:
        return both(isNew);
    case Shown::Old:
        return both(old);
    case Shown::OldShown:
        // Decides the shown flag alone. The rows with this rule carry kVisibleFollowsAvailability,
        // so their visibility is left to that flag instead of being forced here.
        return {true, old, false, false};
    case Shown::NewAttackLimited:
        // A second generation row about exceeding the attack limit needs both the generation and
        // the term; a false term hides the row even with the right type.
        return both(isNew && t.attackLimitAvailable);
    case Shown::NewReleaseLimited:
        return both(isNew && t.releaseLimited);
    case Shown::NewGate:
        return both(isNew && t.gate);
    case Shown::NewDynamic:
        return both(isNew && t.dynamic);
    case Shown::NewPeak:
        // Written as exclusions, so a detection number added later shows peak mode unless it is
        // listed here. The symmetry and RMS rules are written the other way round and need a new
        // number added to apply.
        return both(isNew && x != 0 && x != 7 && x != 10);
    case Shown::NewSymmetric:
        // This list overlaps with the peak rule: at detection 8 or 9 both peak mode and symmetry
        // appear, while at 10 only symmetry does, and at 7 neither does.
        return both(isNew && (x == 8 || x == 9 || x == 10));
    case Shown::NewRms:
        return both(isNew && rms);
    case Shown::LegacyRms:
        // Accepts both generations, so with detection 5 this row stays when the compressor type
        // changes, while a row under the rule above appears for type 2 only.
        return both(legacy && rms);
    }
    // Reached when the rule is not one of the listed values, which the cast in Builder::after
    // permits. The empty result is the same as for a row without a rule.
    return {};
}

// Prepares the aggressiveness as a divisor for the two factors below. The floor of 0.01 keeps the
// reciprocal finite when the stored value is 0, so it cannot exceed about 100. The control's own
// range starts at 0.1, so the floor matters only for values from outside that range.
float aggressiveness(double totalMultiplier) {
    return static_cast<float>(rules::atLeast(totalMultiplier, 0.01));
}

// Gives the display scale of the release time: 0.4 at an aggressiveness of 1, 0.2 at 2 and 4 at
// 0.1. With aggressiveness 1, a stored 5000 is scaled to 2000 ms. A higher aggressiveness thus
// reads as a shorter release although the stored time is unchanged.
double releaseTimeFactor(double totalMultiplier) {
    // The arithmetic is done in float and widened on return, so the result for 1 is the float
    // nearest to 0.4, not the double. Take that into account when comparing it with a constant.
    return 0.4f * (1.0f / aggressiveness(totalMultiplier));
}

// At an aggressiveness of 2 the factor is 0.5, so a stored hold of 100 reads as 50 ms; at 0.5 it
// is 2 and the same hold reads as 200 ms.
double releaseHoldFactor(double totalMultiplier) {
    return 1.0f / aggressiveness(totalMultiplier);
}

// True when neither end text of the row applies to the value. The walk uses it to decide whether a
// limit, gate or dynamic adjustment is in use, so the dependent rows follow the same end settings
// that the texts use.
bool showsNumber(double v, const DefinitionRow& row) {
    // The thresholds are computed from float values, so the value is narrowed first; comparing at
    // double precision could put a value on the other side of an end.
    const float f = static_cast<float>(v);
    // A row without a low text has no low end and skips this test. A value exactly on the
    // threshold belongs to the text, not to the numbers. The negated comparison also sends NaN to
    // the text, which f <= threshold would let through.
    if (row.lowEnd.text != nullptr &&
        !(f > PFloat::lowSnapThreshold(static_cast<float>(row.lowEnd.value))))
        return false;
    // Without a high text any value that passed the low test is a number. Otherwise it must lie
    // strictly below the threshold, so here too the threshold itself counts as the text, and NaN
    // gives false.
    return row.highEnd.text == nullptr ||
           f < PFloat::highSnapThreshold(static_cast<float>(row.highEnd.value));
}

} // namespace post_agc
