// The second-generation pages of group 7's two current multiband
// compressors, one table per page for both: attack, release, dynamic
// speeds, release gate, levels, limit / clip, detection and behaviour, and
// compressor 1's sudden drops, nine members per band family. A row serves
// both compressors (compressor 2's id, identifier and code beside it, and
// its key or labels where they differ) or one of them. Compressor 1 offers
// every page and band row only at type 2 for the bands in use; compressor 2
// has no type, so its bands in use decide alone. The companion rows that one
// band in use switches on for all (the exceed, auto compensation, dynamic,
// gate speed, peak and sudden-drop rows) get their shown state from the
// deferred step after the last page, with the flags of
// multiband1AnalogFlags.
//
// Defaults come from the compressor's block record (compressor 1: the main
// multiband, compressor 2: the late one): the band's second-generation
// record where it keeps the setting (maximum speeds, freeze level, limit
// speed, channel linking, stop threshold, shapes, holds, limit type, gate
// speed, dynamic speeds, density, detection and behaviour values, sudden
// drops), the band's common record (weighting, window, and compressor 2's
// times, threshold, knee, ratio, limit and band mix); the rest start at the
// literals a fresh block starts its own state with.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTables.h"

#include <array>
#include <memory>
#include <span>
#include <utility>

using namespace eqmb;

namespace {

/// What shows a header of the pages beyond its level.
enum class HeaderShown : std::uint8_t {
    // Only SecondGeneration is tested in this code, so an unmarked header behaves as Always: its
    // visible flag is left as the definition step made it. The mark is acted on for compressor 1
    // alone, because compressor 2 has no type to follow.
    Always,
    SecondGeneration, ///< its visible flag follows the type: visible at type 2 only
};

/// Where a band row's setting lives in each compressor's block record (the
/// family's binding; none where no record keeps it) and its factory default:
/// the value a fresh record holds (`fromRecord`), else the literal.
struct BandValue {
    // Both bindings describe a whole band family and are narrowed to one band with at(b) when the
    // row is built. The member order matters: the record macros fill first and second by position,
    // then the literal, then fromRecord. With fromRecord set, the literal is still the fallback
    // when the binding yields no initial value.
    RecordBinding first{}, second{};
    double literal = 0.0;
    bool fromRecord = false;
};

// Expands to two comma-separated initialisers, compressor 1's binding and then compressor 2's, so
// it fits only where BandValue's first two members are being filled. The same field name has to
// exist in both block records, even for a row that just one compressor shows.
#define BAND_RECORDS(records, field)                                                               \
    LUMIVOX_BAND_RECORD_FIELD(multiband3.records, field),                                          \
        LUMIVOX_BAND_RECORD_FIELD(lateMultiband3.records, field)
/// The band's second-generation record's `field`, its default the record's.
#define ANALOG(field) BandValue{BAND_RECORDS(compressor2Bands, field), 0.0, true}
/// The same with the default `v` (the record starts elsewhere).
#define ANALOG_AT(field, v) BandValue{BAND_RECORDS(compressor2Bands, field), v}
/// The band's common record's `field`, its default the record's.
#define COMMON(field) BandValue{BAND_RECORDS(commonBands, field), 0.0, true}
// Keeps the record binding but leaves fromRecord false, so the record's own starting value is not
// consulted and v becomes the factory default. Compressor 2's detection type uses it to start at
// 0.
#define COMMON_AT(field, v) BandValue{BAND_RECORDS(commonBands, field), v}
/// No record keeps the setting: saved with the parameters alone.
#define LITERAL(v) BandValue{.literal = v}

/// Compressor 2's form of a row both compressors have: its id (band 0),
/// identifier and code, and what else differs (null, 0: the same).
struct Twin {
    // The id doubles as the mark that a twin exists: while it is -1, hasRow() answers no for
    // compressor 2. The member order matters as well, since several rows fill this by position;
    // the limit speed row passes a null key, empty names and format 0 just to reach the curve.
    std::int32_t id = -1;
    const char* identifier = nullptr;
    const char* code = nullptr;
    const char* key = nullptr;
    std::array<const char*, 4> names{};
    int format = 0;
    double curve = 0.0;
    int level = -1; ///< its user level (-1: compressor 1's)
};

/// Which compressor has a row.
enum class Which : std::uint8_t { Both, First, Second };

/// A band row of the second-generation pages and how its shown state and
/// display factor are decided.
struct AnalogMember {
    // For a row of both compressors this is compressor 1's form and rowOf() overlays the twin on a
    // copy. The id is band 0's, and the members of a family are reached as id + b, so their ids
    // have to be consecutive.
    DefinitionRow row; ///< compressor 1's row (compressor 2's own for Which::Second)
    BandValue value;
    // InUse rows get their visible flag as soon as they are defined. Any other value postpones the
    // decision to the deferred step, because the answer depends on the settings of all bands and
    // these are complete only after the last page.
    Multiband1Deferred shown = Multiband1Deferred::InUse;
    // Picks the display factor in buildFactor(); None gives 0 there, which leaves the row with its
    // own factor.
    Multiband1Scale scale = Multiband1Scale::None;
    /// Goes back to its factory default when it is unavailable at this value
    /// (not armed when the factory default is that value).
    bool resetAtZero = false;
    // Both is the default, yet a Both row without a twin still belongs to compressor 1 alone,
    // because hasRow() also looks at the twin's id. The sudden-drop rows depend on this.
    Which which = Which::Both;
    Twin twin = {};
    /// Which::Second: compressor 1's element of the same setting on its other
    /// pages (band 0's id), -1 for none yet.
    std::int32_t counterpart = -1;
};

/// A row both compressors have, with compressor 2's form.
AnalogMember both(AnalogMember m, Twin twin) {
    // Works on its own copy and leaves `which` at its default of Both, so the row and its twin
    // describe one setting under two ids. That pairing also feeds counterpartTable(), which lets
    // shared rules written with compressor 1's ids find compressor 2's element.
    m.twin = twin;
    return m;
}

/// A row only compressor 1 has.
AnalogMember firstOnly(AnalogMember m) {
    // Leaves the twin unset, so the row is skipped for compressor 2 and contributes no entry to
    // the counterpart table.
    m.which = Which::First;
    return m;
}

/// A row only compressor 2 has; `counterpart` as in AnalogMember.
AnalogMember secondOnly(AnalogMember m, std::int32_t counterpart) {
    // The row already carries compressor 2's id, identifier and code, so rowOf() returns it
    // unchanged. The counterpart is needed for lookups only: with -1 the table gets no entry from
    // this row and multiband2CounterpartOf() has to find the answer through its fallback.
    m.which = Which::Second;
    m.counterpart = counterpart;
    return m;
}

using D = Multiband1Deferred;
using S = Multiband1Scale;

// Shared by the maximum attack and release speeds. Both rows switch their label to "unlimited"
// near the top, with 49 as the threshold below the maximum of 50, so the slider need not stand
// exactly at its end to read as unlimited.
constexpr Range kMaxSpeed{1, 0.0001, 50, 32768, 5, 1};
constexpr Range kShare0{0, 0, 1, 1, 1, 100};
// The same 0 to 1 share with a different leading number. The default 0.1 of the attack exceed row,
// for example, reads as 10.0 %.
constexpr Range kShare1{1, 0, 1, 1, 1, 100};
// Used by the attack and the release shape. The minimum is 0.25 and not 0, so a shape can't be set
// to nothing.
constexpr Range kShape{0, 0.25, 500, 16384, 8, 1};
constexpr Range kRise{3, 0, 1, 1, 30, 1};
constexpr Range kGateLevel{1, 0, 32768, 33554432, 5, 1};
// The speed-up and slow-down overrides share this range from 0 to 2. Their labels write the value
// as "x" for the speed-up and "/" for the slow-down, so the same number stands for opposite
// directions.
constexpr Range kSpeedOverride{1, 0, 2, 32, 1, 1};

// ---- Attack --------------------------------------------------------------------------------

constexpr DefinitionRow kAttackHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_ATTACK, "ID_SUBLEVEL_MULTIBAND4_ATTACK", 2, "Attack").atLevel(2),
    header(ID_MULTIBAND4_ATTACK, "ID_MULTIBAND4_ATTACK", "Attack", 2).atLevel(0),
};
// Keep these rows in the same order as compressor 1's head: counterpartTable() pairs the two heads
// by position, page with page and header with header. Swapping two rows in one list alone would
// make a lookup return the wrong element.
constexpr DefinitionRow kAttackHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_ATTACK, "ID_SUBLEVEL_MULTIBAND5_ATTACK", 2, "Attack").atLevel(2),
    header(ID_MULTIBAND5_ATTACK, "ID_MULTIBAND5_ATTACK", "Attack", 2).atLevel(0),
};

// The attack time has to stay in front of the maximum attack speed. The latter's display factor is
// worked out from the band's attack time when the row is defined, and for compressor 2 that time
// is defined right here, one row earlier in the same band. Put the other way round, the factor
// would be built without the band's real time.
const AnalogMember kAttackBand[] = {
    // Compressor 1's band times are on its speeds page.
    secondOnly(
        {number(PARAM_Multiband5_downspeed_band0, "PARAM_Multiband5_downspeed_band%d", "Mb5Dwn%d",
                "Attack (time to drop 86%% in ms) band %d", {"Attack speed|%.1f$ ms"},
                {kModeCoarse, 10, 5000, 10000, 3, 1}, {}, kReversedSlider)
             .atLevel(1),
         COMMON(attackTimeScale), D::InUse, S::Attack},
        PARAM_Multiband3_downspeed_band0),
    both({withHigh(number(PARAM_Multiband4_attackSpeedThreshold_band0,
                          "PARAM_Multiband4_attackSpeedThreshold_band%d", "M4AThr%02d",
                          "Max Attack Speed band %d", {"Max attack speed|%.3f dB/s"}, kMaxSpeed, {})
                       .atLevel(2),
                   "unlimited", 49),
          ANALOG(attackLimitDb), D::InUse, S::AttackSpeed},
         {PARAM_Multiband5_attackSpeedThreshold_band0,
          "PARAM_Multiband5_attackSpeedThreshold_band%d", "M5AThr%d"}),
    both({withLow(number(PARAM_Multiband4_peak_mode_attack_speedup_band0,
                         "PARAM_Multiband4_peak_mode_attack_speedup_band%d", "M4AFasA%d",
                         "Speedup start of attack band %d", {"Start attack immediately|%.0f%%"},
                         kShare0, {})
                      .atLevel(3),
                  "off", 0),
          ANALOG(overshootLimitSetting), D::InUse, S::None, true},
         {PARAM_Multiband5_peak_mode_attack_speedup_band0,
          "PARAM_Multiband5_peak_mode_attack_speedup_band%d", "M5AFasA%d"}),
    both({boolean(PARAM_Multiband4_attackResistance_AutoFix_band0,
                  "PARAM_Multiband4_attackResistance_AutoFix_band%d", 0, "M4NSAA%02d",
                  "Auto Fix Attack Shape band %d",
                  {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, {})
              .atLevel(4),
          ANALOG_AT(attackShapeOn, 1), D::AttackAutoFix},
         {PARAM_Multiband5_attackResistance_AutoFix_band0,
          "PARAM_Multiband5_attackResistance_AutoFix_band%d", "M5NSAA%d"}),
    both({number(PARAM_Multiband4_attackResistance_band0,
                 "PARAM_Multiband4_attackResistance_band%d", "M4NSlA%02d", "Attack Shape band %d",
                 {"Attack Shape|%4.1f", "Shape|%4.1f"}, kShape, {})
              .atLevel(3),
          ANALOG(attackWeight), D::InUse, S::AttackShape},
         {PARAM_Multiband5_attackResistance_band0, "PARAM_Multiband5_attackResistance_band%d",
          "M5NSlA%d"}),
    both({number(PARAM_Multiband4_attackSpeedLetThrough_band0,
                 "PARAM_Multiband4_attackSpeedLetThrough_band%d", "M4ASlw%02d",
                 "Attack Oil Temperature Effect band %d",
                 {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
                 kShare1, {})
              .atLevel(3),
          ANALOG_AT(attackLimitTermSetting, 0.1), D::AttackLimited},
         {PARAM_Multiband5_attackSpeedLetThrough_band0,
          "PARAM_Multiband5_attackSpeedLetThrough_band%d", "M5ASlw%d"}),
    both({number(PARAM_Multiband4_attack_oil_temperature_rise_speed_band0,
                 "PARAM_Multiband4_attack_oil_temperature_rise_speed_band%d", "M4ATSp%d",
                 "Attack Oil Temperature Rise Speed band %d",
                 {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, {})
              .atLevel(4),
          ANALOG_AT(detectorScaleSetting, 0.05), D::AttackLimited},
         {PARAM_Multiband5_attack_oil_temperature_rise_speed_band0,
          "PARAM_Multiband5_attack_oil_temperature_rise_speed_band%d", "M5ATSp%d"}),
};

// ---- Release -------------------------------------------------------------------------------

constexpr DefinitionRow kReleaseHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_RELEASE, "ID_SUBLEVEL_MULTIBAND4_RELEASE", 2, "Release").atLevel(2),
    header(ID_MULTIBAND4_RELEASE, "ID_MULTIBAND4_RELEASE", "Release", 2).atLevel(0),
};
// Paired by position with the head above. Neither list marks a header SecondGeneration, so for
// compressor 1 the page's own flags are what follow the type here, while its header keeps the
// state it was defined with.
constexpr DefinitionRow kReleaseHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_RELEASE, "ID_SUBLEVEL_MULTIBAND5_RELEASE", 2, "Release").atLevel(2),
    header(ID_MULTIBAND5_RELEASE, "ID_MULTIBAND5_RELEASE", "Release", 2).atLevel(0),
};

// As on the attack page, compressor 2's release time comes first because the maximum release speed
// reads it for its display factor. The two exceed rows wait for the flag releaseLimited, and the
// auto compensation row for releaseAutoOff or the setting that forces deprecated settings into
// view; the remaining rows need only their band to be in use.
const AnalogMember kReleaseBand[] = {
    secondOnly({number(PARAM_Multiband5_upspeed_band0, "PARAM_Multiband5_upspeed_band%d", "M5Ups%d",
                       "Release (time to rise 10 dB in ms) band %d", {"Release speed|%.1f$ ms"},
                       {kModeCoarse - 1, 6.25, 5000, 1000000, 8, 1}, {}, kReversedSlider)
                    .atLevel(1),
                COMMON(releaseTimeScale), D::InUse, S::Release},
               PARAM_Multiband3_upspeed_band0),
    both({withHigh(number(PARAM_Multiband4_releaseSpeedThreshold_band0,
                          "PARAM_Multiband4_releaseSpeedThreshold_band%d", "M4RThr%d",
                          "Max Release Speed band %d",
                          {"Max release speed|%.3f dB/s", "Max Rel Speed|%.3f dB/s"}, kMaxSpeed, {})
                       .atLevel(2),
                   "unlimited", 49),
          ANALOG(releaseLimitDb), D::InUse, S::ReleaseSpeed},
         {PARAM_Multiband5_releaseSpeedThreshold_band0,
          "PARAM_Multiband5_releaseSpeedThreshold_band%d", "M5RThr%d"}),
    both(
        {withLow(number(PARAM_Multiband4_release_hold_band0, "PARAM_Multiband4_release_hold_band%d",
                        "M4RHold%d", "Release hold 2 speed band %d", {"Release hold|%.0f ms"},
                        {0, 0, 2500, 10000, 1, 1}, {})
                     .atLevel(3),
                 "off", 0),
         ANALOG(transientSetting)},
        {PARAM_Multiband5_release_hold_band0, "PARAM_Multiband5_release_hold_band%d", "M5RHold%d"}),
    both({choice(PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0,
                 "PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band%d", "M4RThM%d",
                 "Progressive release band %d", {"Release type|%s", "Type|%s"}, kReleaseTypeOptions,
                 16, {})
              .atLevel(2),
          ANALOG(curveOptionsSetting)},
         {PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band0,
          "PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band%d", "M5RThM%d"}),
    both({boolean(PARAM_Multiband4_releaseResistance_AutoFix_band0,
                  "PARAM_Multiband4_releaseResistance_AutoFix_band%d", 0, "M4NSAR%d",
                  "Auto Fix Release Shape band %d",
                  {"Auto compensate|%s", "Auto Shape|%s", "Auto|%s"}, {})
              .atLevel(4),
          ANALOG_AT(attackCapOn, 1), D::ReleaseAutoFix},
         {PARAM_Multiband5_releaseResistance_AutoFix_band0,
          "PARAM_Multiband5_releaseResistance_AutoFix_band%d", "M5NSAR%d"}),
    both({number(PARAM_Multiband4_releaseResistance_band0,
                 "PARAM_Multiband4_releaseResistance_band%d", "M4NSlR%d", "Release Shape band %d",
                 {"Release Shape|%4.1f", "Shape|%4.1f"}, kShape, {})
              .atLevel(3),
          ANALOG(releaseWeight), D::InUse, S::ReleaseShape},
         {PARAM_Multiband5_releaseResistance_band0, "PARAM_Multiband5_releaseResistance_band%d",
          "M5NSlR%d"}),
    both({number(PARAM_Multiband4_releaseSpeedLetThrough_band0,
                 "PARAM_Multiband4_releaseSpeedLetThrough_band%d", "M4RSlw%d",
                 "Release Oil Temperature Effect band %d",
                 {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
                 kShare1, {})
              .atLevel(3),
          ANALOG_AT(releaseBoostGainSetting, 0), D::ReleaseLimited},
         {PARAM_Multiband5_releaseSpeedLetThrough_band0,
          "PARAM_Multiband5_releaseSpeedLetThrough_band%d", "M5RSlw%d"}),
    both({number(PARAM_Multiband4_release_oil_temperature_rise_speed_band0,
                 "PARAM_Multiband4_release_oil_temperature_rise_speed_band%d", "M4RTSp%d",
                 "Release Oil Temperature Rise Speed band %d",
                 {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, kRise, {})
              .atLevel(4),
          ANALOG_AT(releaseBoostSmoothingSetting, 0.025), D::ReleaseLimited},
         {PARAM_Multiband5_release_oil_temperature_rise_speed_band0,
          "PARAM_Multiband5_release_oil_temperature_rise_speed_band%d", "M5RTSp%d"}),
    both({number(PARAM_Multiband4_nonlinearRelease_band0,
                 "PARAM_Multiband4_nonlinearRelease_band%d", "M4RNoL%d",
                 "Exponential Release band %d", {"Exponential Release|%.0f %%"}, kShare0, {})
              .atLevel(2),
          ANALOG(releaseIndexMix)},
         {PARAM_Multiband5_nonlinearRelease_band0, "PARAM_Multiband5_nonlinearRelease_band%d",
          "M5RNoL%d"}),
};

// ---- Dynamic speeds ------------------------------------------------------------------------

constexpr DefinitionRow kDynamicHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_DYNAMIC, "ID_SUBLEVEL_MULTIBAND4_DYNAMIC", 2, "Dynamic speeds")
        .atLevel(2),
    header(ID_MULTIBAND4_DYNAMIC, "ID_MULTIBAND4_DYNAMIC", "Dynamic attack/release", 2)
        .atLevel(0)
        .shownBy(HeaderShown::SecondGeneration),
};
// Has no SecondGeneration mark where compressor 1's head has one: compressor 2 has no type, and
// the loop that acts on the mark skips it anyway.
constexpr DefinitionRow kDynamicHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_DYNAMIC, "ID_SUBLEVEL_MULTIBAND5_DYNAMIC", 2, "Dynamic speeds")
        .atLevel(2),
    header(ID_MULTIBAND5_DYNAMIC, "ID_MULTIBAND5_DYNAMIC", "Dynamic attack/release", 2).atLevel(0),
};

/// The elements a maximum speed-up's or slow-down's long labels read
/// (compressor 1's ids of band 0; the builder takes the compressor's own and
/// moves them on with the band).
constexpr SpeedIds kSpeeds{PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0,
                           PARAM_Multiband3_downspeed_band0, PARAM_Multiband3_upspeed_band0};

// The first row stays visible for every band in use, while the four after it wait for the dynamics
// flag; that way the control that limits the adjustment remains reachable when its companions are
// hidden. The ids in kSpeeds are compressor 1's for band 0 and are replaced while each row is
// built, so the two override rows must not be defined straight from this table.
const AnalogMember kDynamicBand[] = {
    both({withLow(number(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0,
                         "PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band%d",
                         "M4ADA%02d", "Maximum dynamic attack/release speed adjustment band %d",
                         {"Max dynamic attack/release adjustment|factor %.2f",
                          "Max dyn adjustment|%.2fx/"},
                         {2, 1, 4, 100, 1, 1}, {})
                      .atLevel(2),
                  "off", 1),
          ANALOG(subBandSpread)},
         {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_band0,
          "PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_band%d", "M5ADA%02d",
          "Maximum dynamic attack speed adjustment band %d"}),
    both({number(PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_fast_band0,
                 "PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_fast_band%d", "M4ADF%02d",
                 "Dynamic attack/release speed prefer slow moving band %d",
                 {"Reduce fast movements|%.1f dB"}, {1, 0, 8, 32, 1, 1}, {})
              .atLevel(3),
          ANALOG(subBandGainUpDb), D::Dynamics},
         {PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_fast_band0,
          "PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_fast_band%d", "M5ADF%02d"}),
    both({number(PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_slow_band0,
                 "PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_slow_band%d", "M4ADS%02d",
                 "Dynamic attack/release speed dislike slow moving band %d",
                 {"Reduce slow movements|%.1f dB"}, {1, 0, 8, 32, 1, 1}, {})
              .atLevel(3),
          ANALOG(subBandGainDownDb), D::Dynamics},
         {PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_slow_band0,
          "PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_slow_band%d", "M5ADS%02d"}),
    both({linkedSpeeds(
              number(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0,
                     "PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band%d",
                     "M4ARF%02d", "Override relative attack/release speedup band %d",
                     {"Max speedup|x%.2f", "Max speedup|x%.2f (%.2fx: %.1f ms, %.1f ms)",
                      "Max speedup|x%.2f (%.2fx)"},
                     kSpeedOverride, {})
                  .atLevel(3),
              true, kSpeeds),
          ANALOG(subBandSpreadUp), D::Dynamics},
         {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_fast_band0,
          "PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_fast_band%d",
          "M5ARF%02d"}),
    both({linkedSpeeds(
              number(PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0,
                     "PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band%d",
                     "M4ARS%02d", "Override relative attack/release slowdown band %d",
                     {"Max slowdown|/%.2f", "Max slowdown|/%.2f (%.2f/: %.1f ms, %.1f ms)",
                      "Max slowdown|/%.2f (%.2f/)"},
                     kSpeedOverride, {})
                  .atLevel(3),
              false, kSpeeds),
          ANALOG(subBandSpreadDown), D::Dynamics},
         {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_slow_band0,
          "PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_slow_band%d",
          "M5ARS%02d"}),
};

// ---- Release gate --------------------------------------------------------------------------

constexpr DefinitionRow kGateHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_GATE, "ID_SUBLEVEL_MULTIBAND4_GATE", 2, "Release Gate").atLevel(2),
    header(ID_MULTIBAND4_GATE, "ID_MULTIBAND4_GATE", "Release Gate", 2).atLevel(0),
    header(ID_MULTIBAND4_MOVE_TO_TARGET, "ID_MULTIBAND4_MOVE_TO_TARGET",
           "Move to target on silence", 2)
        .shownBy(HeaderShown::SecondGeneration),
};
// One header shorter than compressor 1's list. Pairing stops at the shorter list, so the
// additional "Move to target on silence" header has to remain the last one there; placed earlier,
// it would be paired with the "Release Gate" header of this list.
constexpr DefinitionRow kGateHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_GATE, "ID_SUBLEVEL_MULTIBAND5_GATE", 2, "Gate").atLevel(2),
    header(ID_MULTIBAND5_GATE, "ID_MULTIBAND5_GATE", "Release Gate", 4).atLevel(0),
};

// The freeze and slowdown levels share one range, which lets defineAnalogPages() raise the
// slowdown to the freeze level directly once the band's rows exist. That step recognises the page
// by the address of this very array, so splitting or copying the table would silently drop the
// adjustment. The four move-to-target rows belong to compressor 1 alone.
const AnalogMember kGateBand[] = {
    both({withLow(decibels(PARAM_Multiband4_gate_threshold_hard_band0,
                           "PARAM_Multiband4_gate_threshold_hard_band%d", "M4GStp%d",
                           "Release Gate Stop band %d", {"Gate freeze|%+.1f dB"}, kGateLevel, 32768,
                           {})
                      .atLevel(2),
                  "off", 0.3),
          ANALOG(gateThresholdSetting)},
         {.id = PARAM_Multiband5_gate_threshold_hard_band0,
          .identifier = "PARAM_Multiband5_gate_threshold_hard_band%d",
          .code = "M5GStp%d",
          .level = 0}),
    // Compressor 1's slowdown levels are on its first-generation levels page.
    secondOnly({withLow(decibels(PARAM_Multiband5_gate_threshold_soft_band0,
                                 "PARAM_Multiband5_gate_threshold_soft_band%d", "M5GSlw%d",
                                 "Release Gate Slowdown band %d", {"Gate slowdown|%+.1f dB"},
                                 kGateLevel, 32768, {})
                            .atLevel(0),
                        "off", 0.3),
                COMMON(gateTop)},
               PARAM_Multiband3_gate_band0),
    both({boolean(PARAM_Multiband4_max_gate_speed_band0, "PARAM_Multiband4_max_gate_speed_band%d",
                  0, "M4GSpM%d", "Release Gate Speed follow RMS band %d",
                  {"Auto gate speed|%s", "Auto speed|%s", "Auto|%s"}, {})
              .atLevel(3),
          ANALOG_AT(lookaheadGateOff, 1), D::Gate, S::None, true},
         {PARAM_Multiband5_max_gate_speed_band0, "PARAM_Multiband5_max_gate_speed_band%d",
          "M5GSpM%d"}),
    both({number(PARAM_Multiband4_gate_speed_band0, "PARAM_Multiband4_gate_speed_band%d",
                 "M4GSpd%d", "Release Gate Speed band %d", {"Gate speed|x %.1f", "Speed|x %.1f"},
                 {1, 1, 20, 100, 1, 1}, {})
              .atLevel(3),
          ANALOG(gateSmoothingExponent), D::Gate},
         {PARAM_Multiband5_gate_speed_band0, "PARAM_Multiband5_gate_speed_band%d", "M5GSpd%d"}),
    firstOnly({withLow(number(PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band0,
                              "PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band%d",
                              "M4GTDS%d", "Release Gate dynamic move to target speed band %d",
                              {"Dynamic speed|%.0f%% / s"}, kShare1, {})
                           .atLevel(2),
                       "off", 0),
               ANALOG(idleDriftRateSetting)}),
    firstOnly({withLow(number(PARAM_Multiband4_gate_target_max_speed_db_per_second_band0,
                              "PARAM_Multiband4_gate_target_max_speed_db_per_second_band%d",
                              "M4GTCS%d", "Release Gate maximum move to target speed band %d",
                              {"Max speed|%.1f dB / s"}, {1, 0, 24, 128, 1, 1}, {})
                           .atLevel(2),
                       "off", 0),
               ANALOG(idleDriftDb)}),
    firstOnly({decibels(PARAM_Multiband4_gate_target_level_band0,
                        "PARAM_Multiband4_gate_target_level_band%d", "M4GTar%d",
                        "Release Gate target level band %d", {"Target level|%+.1f dB"},
                        {1, 0.125, 1, 16, 1, 1}, 1, {})
                   .atLevel(2),
               ANALOG(idleLevelDiv)}),
    firstOnly({number(PARAM_Multiband4_gate_move_to_target_hold_speed_seconds_band0,
                      "PARAM_Multiband4_gate_move_to_target_hold_speed_seconds_band%d", "M4GTHo%d",
                      "Release Gate target level hold time band %d", {"Response delay|%.1f sec"},
                      {1, 0, 10, 120, 1, 1}, {})
                   .atLevel(2),
               ANALOG(idleBlendSeconds)}),
};

// ---- Levels and limit / clip ---------------------------------------------------------------

constexpr DefinitionRow kLevelsHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_LEVELS, "ID_SUBLEVEL_MULTIBAND4_LEVELS", 2, "Levels").atLevel(2),
    header(ID_MULTIBAND4_LEVELS, "ID_MULTIBAND4_LEVELS", "Levels", 6).atLevel(0),
};
// The level rows below are defined per band, so these two rows appear once for the whole
// compressor. Their order has to match compressor 1's head for the positional pairing.
constexpr DefinitionRow kLevelsHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_LEVELS, "ID_SUBLEVEL_MULTIBAND5_LEVELS", 2, "Levels").atLevel(2),
    header(ID_MULTIBAND5_LEVELS, "ID_MULTIBAND5_LEVELS", "Levels", 6).atLevel(0),
};

// Levels are stored as linear values and shown in decibels against the reference given to
// decibels(). The threshold runs from 1024 to 65536 against 32768: the top is twice the reference,
// about +6 dB, and the bottom is 1/32 of it, about -30 dB. Density and band mix use 1 as
// reference, so 0.5 to 2 is about -6 to +6 dB. Compare or limit the stored values, not the
// decibels.
const AnalogMember kLevelsBand[] = {
    both({decibels(PARAM_Multiband4_DensityDrive_band0, "PARAM_Multiband4_DensityDrive_band%d",
                   "Mb4Den%d", "Density drive band %d", {"Density|%+.1f dB"},
                   {1, 0.5, 2, 1024, 2.5, 1}, 1, {})
              .atLevel(1),
          ANALOG(levelScale), D::InUse, S::Density},
         {PARAM_Multiband5_DensityDrive_band0, "PARAM_Multiband5_DensityDrive_band%d", "Mb5Den%d"}),
    secondOnly({decibels(PARAM_Multiband5_threshold_band0, "PARAM_Multiband5_threshold_band%d",
                         "Mb5Thr%d", "Threshold level band %d", {"Threshold|%+.1f dB"},
                         {1, 1024, 65536, 524288, 5, 1}, 32768, {})
                    .atLevel(1),
                COMMON(threshold)},
               PARAM_Multiband3_threshold_band0),
    both(
        {withHigh(decibels(PARAM_Multiband3_threshold_stop_band0,
                           "PARAM_Multiband3_threshold_stop_band%d", "Mb3ST%d",
                           "Relative stop threshold level band %d",
                           {"Relative stop threshold|%.1f dB"}, {1, 0, 131072, 16, 5, 1}, 32768, {})
                      .atLevel(0),
                  "off", 130072),
         ANALOG(thresholdScale)},
        {.id = PARAM_Multiband5_threshold_stop_band0,
         .identifier = "PARAM_Multiband5_threshold_stop_band%d",
         .code = "Mb5ST%d",
         .names = {"Relative stop|%+.1f dB"},
         .level = 1}),
    secondOnly({number(PARAM_Multiband5_knee_band0, "PARAM_Multiband5_knee_band%d", "Mb5Kne%d",
                       "Knee band %d", {"Knee|%.1f dB", "Knee|%.1f"}, {1, 0, 32, 100, 1, 1}, {})
                    .atLevel(2),
                COMMON(driveDb)},
               PARAM_Multiband3_knee_band0),
    // Shown through the block's band-mix factor (1 until the block publishes one).
    secondOnly(
        {decibels(PARAM_Multiband5_amplification_out_band0,
                  "PARAM_Multiband5_amplification_out_band%d", "Mb5AmO%d", "Output Level band %d",
                  {"Band mix|%+.1f dB"}, {1, 0.5, 2, 100, 1, 100}, 1, {})
             .atLevel(1),
         COMMON(outputTrimA), D::InUse, S::BandMix},
        PARAM_Multiband3_amplification_out_band0),
};

constexpr DefinitionRow kLimitHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_LIMIT, "ID_SUBLEVEL_MULTIBAND4_LIMIT", 2, "Limit / Clip")
        .atLevel(2),
    header(ID_OPEN_MULTIBAND4_LIMIT, "ID_OPEN_MULTIBAND4_LIMIT", "Limit"),
    header(ID_MULTIBAND4_LIMIT, "ID_MULTIBAND4_LIMIT", "Limiters and clippers", 4).atLevel(0),
    header(ID_OPEN_MULTIBAND4_CLIP, "ID_OPEN_MULTIBAND4_CLIP", "Clipping"),
};
// Four rows as for compressor 1, in the same order, since the "Limit" and "Clipping" openers are
// matched to their counterparts by position and not by name.
constexpr DefinitionRow kLimitHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_LIMIT, "ID_SUBLEVEL_MULTIBAND5_LIMIT", 2, "Limit / Clip")
        .atLevel(2),
    header(ID_OPEN_MULTIBAND5_LIMIT, "ID_OPEN_MULTIBAND5_LIMIT", "Limit"),
    header(ID_MULTIBAND5_LIMIT, "ID_MULTIBAND5_LIMIT", "Limiters and clippers", 4).atLevel(0),
    header(ID_OPEN_MULTIBAND5_CLIP, "ID_OPEN_MULTIBAND5_CLIP", "Clipping"),
};

// Clip level and soft clipping have no record in either compressor, so their defaults are
// literals; the clip level starts at 262144, the top of its range. Soft clipping asks for the
// reset at zero, but its default is 0, so the reset is not armed. Limit speed differs between the
// compressors only in id, identifier, code and a curve of 2, while the clip row's twin replaces
// the label and the format together because its text prints two decimals.
const AnalogMember kLimitBand[] = {
    // Compressor 1's limit level and order switch are on its first-generation levels page.
    secondOnly({withHigh(decibels(PARAM_Multiband5_clip_band0, "PARAM_Multiband5_clip_band%d",
                                  "Mb5Lim%d", "Limit level band %d", {"Limit|%+.2f dB"},
                                  {2, 1024, 2097152, 33554432, 5, 1}, 32768, {})
                             .atLevel(0),
                         "off", 2050000),
                COMMON(detectorLimit)},
               PARAM_Multiband3_clip_band0),
    both({number(PARAM_Multiband4_limit_speed_band0, "PARAM_Multiband4_limit_speed_band%d",
                 "M4LTIM%d", "Limit speed band %d", {"Limit speed|%.1f$ ms"},
                 {1, 0.1, 50, 1000, 1, 1}, {}, kReversedSlider)
              .atLevel(3),
          ANALOG(lookaheadMs)},
         {PARAM_Multiband5_limit_speed_band0,
          "PARAM_Multiband5_limit_speed_band%d",
          "M5LTIM%d",
          nullptr,
          {},
          0,
          2.0}),
    secondOnly({boolean(PARAM_Multiband5_limit_before_compress_band0,
                        "PARAM_Multiband5_limit_before_compress_band%d", 0, "M5LBC%d",
                        "Limit before compress band %d",
                        {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, {})
                    .atLevel(2),
                COMMON(saturatingDetector)},
               PARAM_Multiband3_limit_before_compress_band0),
    both({choice(PARAM_Multiband4_legacy_limiter_band0, "PARAM_Multiband4_legacy_limiter_band%d",
                 "M4LEGL%d", "Legacy limiter %d", {"Limit Type|%s"}, kLegacyLimiterOptions, 16, {})
              .atLevel(3),
          ANALOG(detectorKindSetting)},
         {PARAM_Multiband5_legacy_limiter_band0,
          "PARAM_Multiband5_legacy_limiter_band%d",
          "M5LEGL%d",
          nullptr,
          {"Limit type|%s"}}),
    both({withHigh(decibels(PARAM_Multiband4_clip_instead_band0,
                            "PARAM_Multiband4_clip_instead_band%d", "M4CLP%d", "Clip level band %d",
                            {"Clipper|%+.1f dB"}, {1, 4096, 262144, 33554432, 5, 1}, 32768, {})
                       .atLevel(0),
                   "off", 2050000),
          LITERAL(262144.0)},
         {PARAM_Multiband5_clip_instead_band0, "PARAM_Multiband5_clip_instead_band%d", "M5CLP%d",
          nullptr, {"Clip|%+.2f dB"}, 2}),
    both({boolean(PARAM_Multiband4_clip_soft_band0, "PARAM_Multiband4_clip_soft_band%d", 0,
                  "M4CLS%d", "Soft clipping band %d", {"Soft clipping|%s", "Soft|%s"}, {})
              .atLevel(2),
          LITERAL(0), D::InUse, S::None, true},
         {PARAM_Multiband5_clip_soft_band0, "PARAM_Multiband5_clip_soft_band%d", "M5CLS%d"}),
};

// ---- Detection -----------------------------------------------------------------------------

constexpr DefinitionRow kDetectionHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_SOUND, "ID_SUBLEVEL_MULTIBAND4_SOUND", 2, "Detection").atLevel(2),
    header(ID_MULTIBAND4_SOUND, "ID_MULTIBAND4_SOUND", "Detection", 4).atLevel(0),
    header(ID_MULTIBAND4_CHANNELS, "ID_MULTIBAND4_CHANNELS", "Channels"),
    header(ID_SUBLEVEL_MULTIBAND4_SIDECHAIN, "ID_SUBLEVEL_MULTIBAND4_SIDECHAIN", "Side chain"),
};
// Compressor 1's and compressor 2's "Channels" and "Side chain" headers are matched by their place
// in these lists, so a header added to one list belongs at the same place in the other or at its
// end.
constexpr DefinitionRow kDetectionHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_SOUND, "ID_SUBLEVEL_MULTIBAND5_SOUND", 2, "Detection").atLevel(2),
    header(ID_MULTIBAND5_SOUND, "ID_MULTIBAND5_SOUND", "Detection", 4).atLevel(0),
    header(ID_MULTIBAND5_CHANNELS, "ID_MULTIBAND5_CHANNELS", "Channels"),
    header(ID_SUBLEVEL_MULTIBAND5_SIDECHAIN, "ID_SUBLEVEL_MULTIBAND5_SIDECHAIN", "Side chain"),
};

// Feedback and detection type carry the counterpart -1, so this table links neither to an element
// of compressor 1. For the detection type, multibandDetectionTypeId() bridges the gap by choosing
// the id per compressor. Peak mode waits for the peak flag, which one band can switch on for all
// bands in use. Feedback² starts at 0, so its reset at zero stays unarmed.
const AnalogMember kDetectionBand[] = {
    // The superscript two is the ISO 8859-1 byte, as every parameter text.
    both({boolean(PARAM_Multiband4_feedback_pow2_band0, "PARAM_Multiband4_feedback_pow2_band%d", 0,
                  "M4FB2%d", "Feedback^2 band %d", {"Feedback\xB2|%s", "^2|%s"}, {})
              .atLevel(0),
          ANALOG_AT(altCurve, 0), D::InUse, S::None, true},
         {PARAM_Multiband5_feedback_pow2_band0, "PARAM_Multiband5_feedback_pow2_band%d",
          "Mb5FB2%d"}),
    secondOnly({number(PARAM_Multiband5_feedback_band0, "PARAM_Multiband5_feedback_band%d",
                       "Mb5FB%d", "Feedback band %d", {"Feedback|%.0f%%", "FB|%.0f%%"}, kShare0, {})
                    .atLevel(0),
                COMMON(detectorMix)},
               -1),
    // Compressor 2 keeps the analog detection types whatever compressor 1's type.
    secondOnly({choice(PARAM_Multiband5_DetectionType_band0,
                       "PARAM_Multiband5_DetectionType_band%d", "Mb5Det%d",
                       "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"},
                       kDetectionTypeAnalogOptions, 20, {})
                    .atLevel(2),
                COMMON_AT(mode, 0)},
               -1),
    both({DefinitionRow{.id = PARAM_Multiband3_rms_size_band0,
                        .identifier = "PARAM_Multiband3_rms_size_band%d",
                        .kind = ElementKind::Int,
                        .shortCode = "bM3RS%2d",
                        .key = "RMS size (ms) band %d",
                        .names = {"RMS size|%d ms"},
                        .minimum = 0,
                        .maximum = 40,
                        .step = 500}
              .atLevel(3),
          ANALOG(lookaheadSetting)},
         {.id = PARAM_Multiband5_rms_size_band0,
          .identifier = "PARAM_Multiband5_rms_size_band%d",
          .code = "bM5RS%2d",
          .level = 2}),
    both({withLow(number(PARAM_Multiband4_peak_mode_band0, "PARAM_Multiband4_peak_mode_band%d",
                         "M4Peak%d", "Peak mode band %d", {"Peak mode|%.1f"}, {1, 1, 50, 128, 1, 1},
                         {})
                      .atLevel(2),
                  "off", 1),
          ANALOG(overshootGainSetting), D::Peak},
         {PARAM_Multiband5_peak_mode_band0, "PARAM_Multiband5_peak_mode_band%d", "M5Peak%d"}),
    both({boolean(PARAM_Multiband4_itu1770_bass_band0, "PARAM_Multiband4_itu1770_bass_band%d", 0,
                  "M4B177%d", "ITU-BS.1770 band %d", {"ITU-BS.1770|%s", "ITU1770|%s"}, {})
              .atLevel(2),
          COMMON(weightingFlagC)},
         {PARAM_Multiband5_itu1770_bass_band0, "PARAM_Multiband5_itu1770_bass_band%d", "M5B177%d"}),
    both({number(PARAM_Multiband4_lookahead_band0, "PARAM_Multiband4_lookahead_band%d", "M4Ahea%d",
                 "Lookahead (ms) band %d", {"Lookahead|%.1f ms"}, {1, 0, 5, 100, 1, 1}, {})
              .atLevel(2),
          ANALOG(holdMs)},
         {PARAM_Multiband5_lookahead_band0, "PARAM_Multiband5_lookahead_band%d", "M5Ahe%d"}),
};

// ---- Behaviour -----------------------------------------------------------------------------

constexpr DefinitionRow kBehaviourHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_BEHAVIOR, "ID_SUBLEVEL_MULTIBAND4_BEHAVIOR", 2, "Behavior")
        .atLevel(2),
    header(ID_SUBLEVEL_MULTIBAND4_RATIO, "ID_SUBLEVEL_MULTIBAND4_RATIO", "Ratio")
        .shownBy(HeaderShown::SecondGeneration),
    header(ID_SUBLEVEL_MULTIBAND4_HOLD, "ID_SUBLEVEL_MULTIBAND4_HOLD", "Gating"),
    header(ID_MULTIBAND4_BEHAVIOR, "ID_MULTIBAND4_BEHAVIOR", "Behavior", 7).atLevel(0),
    header(ID_OPEN_MULTIBAND3_LINKING2, "ID_OPEN_MULTIBAND3_LINKING2", "Channel linking"),
    header(ID_OPEN_MULTIBAND3_WINDOW, "ID_OPEN_MULTIBAND3_WINDOW", "Window"),
};
// The ratio header has no SecondGeneration mark, unlike compressor 1's. The last two headers pair
// with ids that carry MULTIBAND3 in their names, which works because the pairing goes by position.
constexpr DefinitionRow kBehaviourHead2[] = {
    page(ID_SUBLEVEL_MULTIBAND5_BEHAVIOR, "ID_SUBLEVEL_MULTIBAND5_BEHAVIOR", 2, "Behavior")
        .atLevel(2),
    header(ID_SUBLEVEL_MULTIBAND5_RATIO, "ID_SUBLEVEL_MULTIBAND5_RATIO", "Ratio"),
    header(ID_SUBLEVEL_MULTIBAND5_HOLD, "ID_SUBLEVEL_MULTIBAND5_HOLD", "Gating"),
    header(ID_MULTIBAND5_BEHAVIOR, "ID_MULTIBAND5_BEHAVIOR", "Behavior", 7).atLevel(0),
    header(ID_OPEN_MULTIBAND5_LINKING2, "ID_OPEN_MULTIBAND5_LINKING2", "Channel linking"),
    header(ID_OPEN_MULTIBAND5_WINDOW, "ID_OPEN_MULTIBAND5_WINDOW", "Window"),
};

// Shared by the ratio and the maximum ratio. Both write "INF" with the threshold 1000, which is
// also the range's maximum, so the top of the slider stands for an infinite ratio although the
// stored number stays finite.
constexpr Range kRatio{kModeRatio, 1, 1000, 10000, 5, 1};

// The progressive ratio rows have no record and start from literals: progressive off, a maximum of
// 1000 and its position at 12 dB. The update marker starts at 1, so freshly defined settings
// already count as being in the current form. The two rows marked D::Window are the only ones in
// these tables that depend on the window flag.
const AnalogMember kBehaviourBand[] = {
    // Compressor 1's ratio settings are on its speeds page.
    secondOnly(
        {withHigh(reversed(number(PARAM_Multiband5_ratio_band0, "PARAM_Multiband5_ratio_band%d",
                                  "Mb5Rat%d", "Ratio band %d", {"Ratio|%.1f$ : 1"}, kRatio, {})
                               .atLevel(0)),
                  "INF", 1000),
         COMMON(ratio)},
        PARAM_Multiband3_ratio_band0),
    secondOnly({boolean(PARAM_Multiband5_ratio_progressive_band0,
                        "PARAM_Multiband5_ratio_progressive_band%d", 0, "Mb5RaP%02d",
                        "Ratio progressive band %d", {"Progressive ratio|%s"}, {})
                    .atLevel(0),
                LITERAL(0)},
               PARAM_Multiband3_ratio_progressive_band0),
    // The marker that a band's progressive ratio is in its current form (a
    // settings load converts an older one and sets it): never shown.
    secondOnly(
        {boolean(PARAM_Multiband5_ratio_progressive_UPDATED_band0,
                 "PARAM_Multiband5_ratio_progressive_UPDATED_band%d", 0, "MB5RaU%02d",
                 "Ratio progressive band %d __UPDATED__", {"Progressive ratio __UPDATED__|%s"}, {}),
         LITERAL(1), D::Never, S::None, true},
        PARAM_Multiband3_ratio_progressive_UPDATED_band0),
    secondOnly({withHigh(reversed(number(PARAM_Multiband5_ratio_band0_max,
                                         "PARAM_Multiband5_ratio_band%d_max", "Mb5RaM%d",
                                         "Ratio max band %d", {"Max Ratio|%.1f : 1"}, kRatio, {})
                                      .atLevel(0)),
                         "INF", 1000),
                LITERAL(1000)},
               PARAM_Multiband3_ratio_band0_max),
    secondOnly({number(PARAM_Multiband5_ratio_band0_max_at, "PARAM_Multiband5_ratio_band%d_max_at",
                       "Mb5RAA%d", "Ratio max position band %d",
                       {"Max ratio at|-%.1f dB", "Max at|-%.1f dB", "At|-%.1f dB"},
                       {1, 0, 24, 96, 1, 1}, {})
                    .atLevel(0),
                LITERAL(12)},
               PARAM_Multiband3_ratio_band0_max_at),
    both({decibels(PARAM_Multiband3_max_release_speedup_band0,
                   "PARAM_Multiband3_max_release_speedup_band%d", "Mb3MRS%d",
                   "Symmetry: Relative release distance band %d",
                   {"Relative release distance|%.1f dB (%.1f %%)", "Rel release|%.1f dB (%.1f %%)"},
                   {1, 0, 1, 1, 1, 100}, 1, {})
              .atLevel(3),
          ANALOG(releaseCurveSetting)},
         {PARAM_Multiband5_max_release_speedup_band0, "PARAM_Multiband5_max_release_speedup_band%d",
          "Mb5MRS%d"}),
    both({number(PARAM_Multiband4_covfefe_band0, "PARAM_Multiband4_covfefe_band%d", "M4Covf%d",
                 "RMS^2 release compensation band %d",
                 {"Big release acceleration|%.2f", "Big rel acc|%.2f", "Accel|%.2f"},
                 {2, 0, 3, 10, 1, 1}, {})
              .atLevel(3),
          ANALOG(peakFactorSetting), D::Window},
         {PARAM_Multiband5_covfefe_band0, "PARAM_Multiband5_covfefe_band%d", "M5Covf%d"}),
    both({number(PARAM_Multiband4_rms_allow_fast_s_db_band0,
                 "PARAM_Multiband4_rms_allow_fast_s_db_band%d", "M4AS%d",
                 "RMS^2 attack slowdown above band %d",
                 {"Sudden attack slowdown threshold|%.1f dB"}, {1, 0, 48, 96, 1, 1}, {})
              .atLevel(3),
          ANALOG(extraFloorDb), D::Window},
         {PARAM_Multiband5_rms_allow_fast_s_db_band0, "PARAM_Multiband5_rms_allow_fast_s_db_band%d",
          "M5AS%d"}),
    both({withLow(number(PARAM_Multiband4_window_band0, "PARAM_Multiband4_window_band%d", "M4Win%d",
                         "Window band %d", {"Window|%.1f dB"}, {1, 0, 5, 20, 1, 1}, {})
                      .atLevel(0),
                  "off", 0),
          COMMON(gainRangeDb)},
         {PARAM_Multiband5_window_band0, "PARAM_Multiband5_window_band%d", "Mb5Win%d"}),
    secondOnly({withHigh(number(PARAM_Multiband5_channel_separation_band0,
                                "PARAM_Multiband5_channel_separation_band%d", "Mb5ChS%d",
                                "Channel separation band %d",
                                {"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"},
                                kShare0, {})
                             .atLevel(2),
                         "max", 1),
                COMMON(channelLink)},
               -1),
    both({withHigh(number(PARAM_Multiband4_channel_linking_band0,
                          "PARAM_Multiband4_channel_linking_band%d", "M4ChLi%d",
                          "Channel linking band %d",
                          {"Channel linking|%.1f dB", "Linking|%.1f dB", "Lnk|%.1f dB"},
                          {1, 0, 32, 100, 1, 1}, {})
                       .atLevel(2),
                   "none", 32),
          ANALOG(linkToleranceDb)},
         {PARAM_Multiband5_channel_linking_band0, "PARAM_Multiband5_channel_linking_band%d",
          "M5ChL%d"}),
    both({withLow(withHigh(number(PARAM_Multiband4_keep_sum_of_channels_constant_band0,
                                  "PARAM_Multiband4_keep_sum_of_channels_constant_band%d",
                                  "M4ChCon%d", "Keep sum of channels constant band %d",
                                  {"Constant sum|%.0f%%"}, kShare0, {})
                               .atLevel(3),
                           "max", 1),
                  "off", 0),
          ANALOG(linkOption)},
         {PARAM_Multiband5_keep_sum_of_channels_constant_band0,
          "PARAM_Multiband5_keep_sum_of_channels_constant_band%d", "M5ChCon%d"}),
    both({number(PARAM_Multiband4_lowpass_filter_start_band0,
                 "PARAM_Multiband4_lowpass_filter_start_band%d", "M4LPFS%d",
                 "Lowpass Filter frequency band %d", {"Lowpass below|%.0f"},
                 {-1, 10, 24000, 65536, 2, 1}, {})
              .atLevel(4),
          ANALOG(smoothingHz)},
         {PARAM_Multiband5_lowpass_filter_start_band0,
          "PARAM_Multiband5_lowpass_filter_start_band%d", "M5LPFS%d"}),
};

// ---- Sudden drops --------------------------------------------------------------------------

constexpr DefinitionRow kSuddenDropHead[] = {
    page(ID_SUBLEVEL_MULTIBAND4_SDR, "ID_SUBLEVEL_MULTIBAND4_SDR", 2, "Sudden drops").atLevel(2),
    header(
        ID_MULTIBAND4_SDR, "ID_MULTIBAND4_SDR",
        "Sudden Drop Protection (FOR TESTING ONLY) - Dynamic Speed and Max Release Speed must be "
        "enabled",
        7)
        .atLevel(2),
    header(ID_SUBLEVEL_MULTIBAND4_SDR_MORE, "ID_SUBLEVEL_MULTIBAND4_SDR_MORE",
           "Sudden Drop Protection settings")
        .shownBy(HeaderShown::SecondGeneration),
};

/// A band's sudden-drop activity meter: a plain scale (kind 0, range 0, no
/// ticks) over the band's two channels, drawn inactive while bypassed.
constexpr DefinitionRow suddenDropMeter() {
    // The level 0 and the label "|" with nothing on either side make this a bare display with no
    // text of its own. The id and identifier are band 0's, as in the other rows, so the meter can
    // sit in the band table and be repeated for each band.
    DefinitionRow row{.id = ID_Multiband4_OUT_SDP_band0,
                      .identifier = "ID_Multiband4_OUT_SDP_band%d",
                      .kind = ElementKind::DisplayTwo,
                      .names = {"|"},
                      .level = 0,
                      .flags = kBypassDisplay};
    // The second channel's reading lies one whole band family after the first, hence the offset of
    // kMultiband1Bands. With nine bands, band 2 uses the readings 2 and 11. Changing the band
    // count or the order in which the block publishes its values has to be matched here.
    row.meter = MeterSpec{.source = MeterSource::Block,
                          .colourScheme = 31,
                          .textMode = 4,
                          .block = MeterBlock::Multiband3SuddenDrop,
                          .meter = 0,
                          .secondOffset = kMultiband1Bands,
                          .scale = {0, 0, 0, -1, -1}};
    return row;
}

// These rows are not wrapped in firstOnly(): their twin id stays -1, and the page has no second
// head, so compressor 2 skips them on both counts. All of them, the on/off switch included, wait
// for the suddenDrop flag. The two thresholds run from 0.0625 to 1 against a reference of 1, which
// is about -24 to 0 dB.
const AnalogMember kSuddenDropBand[] = {
    {boolean(PARAM_Multiband4_sudden_drop_protection_band0,
             "PARAM_Multiband4_sudden_drop_protection_band%d", 0, "M4RSDPn%d",
             "Sudden Drop Protection - band %d", {"Sudden Drop Protection|%s"}, {})
         .atLevel(2),
     ANALOG(levelReleaseLimitOn), D::SuddenDrop},
    {decibels(PARAM_Multiband4_sdp_threshold_band0, "PARAM_Multiband4_sdp_threshold_band%d",
              "M42SDPh%d", "Sudden Drop Protection - Threshold - band %d",
              {"Start speedup below|%+.1f dB"}, {1, 0.0625, 1, 1, 1, 1}, 1, {})
         .atLevel(2),
     ANALOG(releaseLimitHigh), D::SuddenDrop},
    {decibels(PARAM_Multiband4_sdp_threshold_end_band0, "PARAM_Multiband4_sdp_threshold_end_band%d",
              "M42SDPe%d", "Sudden Drop Protection - Threshold end - band %d",
              {"Maximum speedup below|%+.1f dB"}, {1, 0.0625, 1, 1, 1, 1}, 1, {})
         .atLevel(2),
     ANALOG(releaseLimitLow), D::SuddenDrop},
    {number(PARAM_Multiband4_sdp_speedup_band0, "PARAM_Multiband4_sdp_speedup_band%d", "M42SDPR%d",
            "Sudden Drop Protection - Relative Speedup - band %d",
            {"Relative speedup (of Max Speed)|%.0f %%", "Relative speedup|%.0f %%"},
            {0, 0, 1, 10, 1, 100}, {})
         .atLevel(2),
     LITERAL(0), D::SuddenDrop},
    {suddenDropMeter(), LITERAL(0), D::SuddenDrop},
};

#undef BAND_RECORDS
#undef ANALOG
#undef ANALOG_AT
#undef COMMON
#undef COMMON_AT
#undef LITERAL

/// One page: its head rows per compressor (the page first, then its
/// headers) and its band rows; compressor 1's sudden drops have no twin.
struct AnalogPage {
    // The spans own nothing; they point into the tables of this namespace, which live as long as
    // the program. The first head row must be the page itself, because its id is used for the type
    // flags and the loop over the headers starts behind it.
    std::span<const DefinitionRow> head;
    // Empty means that compressor 2 lacks the whole page: the build loop, the deferred step and
    // the counterpart table each skip the page on that sign, without looking at its band rows.
    std::span<const DefinitionRow> head2;
    std::span<const AnalogMember> band;
};

// The order is both the order in the tree and the order in which values become available. Attack
// and release come before the dynamic speeds, whose long labels read the band's attack and release
// times; for compressor 2 those times are defined on the first two pages.
const AnalogPage kPages[] = {
    {kAttackHead, kAttackHead2, kAttackBand},
    {kReleaseHead, kReleaseHead2, kReleaseBand},
    {kDynamicHead, kDynamicHead2, kDynamicBand},
    {kGateHead, kGateHead2, kGateBand},
    {kLevelsHead, kLevelsHead2, kLevelsBand},
    {kLimitHead, kLimitHead2, kLimitBand},
    {kDetectionHead, kDetectionHead2, kDetectionBand},
    {kBehaviourHead, kBehaviourHead2, kBehaviourBand},
    {kSuddenDropHead, {}, kSuddenDropBand},
};

/// Elements of compressor 1 outside these tables that compressor 2 has too
/// (its main page and quick overview) and that the shared rules name.
constexpr std::pair<std::int32_t, std::int32_t> kTwinSingles[] = {
    {PARAM_multiband3_on, PARAM_multiband5_on},
    {PARAM_Multiband3_Bands, PARAM_Multiband5_Bands},
    {ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL, ID_OPEN_MULTIBAND5_MORE_ATTACK_OIL},
    {ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK, ID_OPEN_MULTIBAND5_MORE_DETECTION_PEAK},
};

// Three cases: a shared row always belongs to compressor 1, and to compressor 2 only with a twin;
// a First row matches when `second` is false; a Second row matches when it is true. Every loop
// that builds an id for a compressor has to ask this first, since rowOf() would otherwise hand out
// an id of -1 for a missing twin.
bool hasRow(const AnalogMember& m, bool second) {
    return m.which == Which::Both ? (!second || m.twin.id >= 0)
                                  : (m.which == Which::Second) == second;
}

/// The row of `m` as compressor `second` defines it.
DefinitionRow rowOf(const AnalogMember& m, bool second) {
    // A copy, so the static tables stay untouched and the caller may go on to change the binding
    // and the linked ids for its band.
    DefinitionRow row = m.row;
    if (!second || m.which != Which::Both)
        return row;
    // The id, identifier and code are replaced unconditionally, so a twin has to supply all three.
    // Whatever follows is replaced only when the twin sets it.
    const Twin& t = m.twin;
    row.id = t.id;
    row.identifier = t.identifier;
    row.shortCode = t.code;
    if (t.key != nullptr)
        row.key = t.key;
    // The labels are replaced as a whole list, not one by one. A twin that gives a single label
    // therefore loses compressor 1's shorter forms: the stop threshold reads "Relative stop" for
    // compressor 2 and has no alternatives.
    if (t.names[0] != nullptr)
        row.names = t.names;
    // Zero means "the same", so a twin can't ask for format 0 where compressor 1's row has
    // another; such a row needs separate firstOnly() and secondOnly() entries. The same holds for
    // a curve of 0.
    if (t.format != 0)
        row.formatCode = t.format;
    if (t.curve != 0.0)
        row.curve = t.curve;
    // Level 0 is a real user level, which is why the sentinel here is -1. The gate freeze uses
    // this: level 2 for compressor 1 and level 0 for compressor 2.
    if (t.level >= 0)
        row.level = t.level;
    return row;
}

/// The element values the flags and factors are read from, at build time.
struct TargetReader {
    // Holds a reference, so a reader must not outlive its target. It reads at the moment of the
    // call, not when it is created, and therefore sees rows defined in the meantime. A negative
    // id, the sign for an element the compressor does not have, reads as 0.
    const DefinitionTarget& t;
    double operator()(std::int32_t id) const { return id >= 0 ? t.number(id, 0.0) : 0.0; }
};

/// A row's display factor at build time (0: the row's own). The block's
/// compensations, density and band-mix factors are neutral until it runs.
double buildFactor(Multiband1Scale scale, int b, const Multiband1Factors& f,
                   const TargetReader& read, const MultibandIds& ids) {
    // The 0 returned for None is a signal and not a factor, while 1.0 is a real neutral factor.
    // Keep the two apart when adding a scale: returning 0 for a neutral case would hand the row
    // back its own factor.
    switch (scale) {
    case Multiband1Scale::None:
        return 0.0;
    case Multiband1Scale::Attack:
        return f.attack;
    case Multiband1Scale::Release:
        return f.release;
    case Multiband1Scale::AttackSpeed:
        // The ids are written as compressor 1's and translated by ids.band(), so one case serves
        // both compressors. The band's attack time must already be defined, and the attack
        // multiplier then divides the speed: a longer time means a slower maximum rate.
        return multiband1SpeedLimitFactor(
            750.0, read(ids.band(PARAM_Multiband3_downspeed_band0, b)), 0.003, f.attack);
    case Multiband1Scale::ReleaseSpeed:
        // Works like the attack case but takes the band's release time, the release factor and its
        // own constants, so the two can't share one call.
        return multiband1SpeedLimitFactor(504.0, read(ids.band(PARAM_Multiband3_upspeed_band0, b)),
                                          0.0018, f.release);
    // The running block supplies the real factors for these later. Until then 1 shows the stored
    // value as it is.
    case Multiband1Scale::AttackShape:
    case Multiband1Scale::ReleaseShape:
    case Multiband1Scale::Density:
    case Multiband1Scale::BandMix:
        return 1.0;
    }
    // Reached only by a value outside the enumeration, which is then treated like None.
    return 0.0;
}

/// The pages of one compressor, then its deferred step.
void defineAnalogPages(DefinitionContext& context, bool second) {
    DefinitionTarget& t = context.target();
    const MultibandIds ids{second};
    // Compressor 2 passes a fixed type 2, so every check of the type succeeds and only its number
    // of bands decides. Both values are read once, at this point: the type and band-count elements
    // have to be defined before these pages, or the fallback 0 would be used for the whole build.
    const Multiband1Rule rule =
        second ? Multiband1Rule{2, static_cast<int>(t.number(PARAM_Multiband5_Bands, 0.0))}
               : Multiband1Rule{static_cast<int>(t.number(PARAM_Multiband34_Type12, 0.0)),
                                static_cast<int>(t.number(PARAM_Multiband3_Bands, 0.0))};
    // Every multiplier falls back to 1, which leaves times and speeds unscaled when the element
    // has no value yet. Compressor 2's factors take neither the density control nor a release hold
    // multiplier.
    const Multiband1Factors factors =
        second ? multiband2Factors(t.number(PARAM_QUICK_Aggressiveness, 1.0),
                                   t.number(PARAM_Multiband5_TotalMultiplier, 1.0),
                                   t.number(PARAM_Multiband5_AttackMultiplier, 1.0),
                                   t.number(PARAM_Multiband5_ReleaseMultiplier, 1.0))
               : multiband1Factors(t.number(PARAM_QUICK_Aggressiveness, 1.0),
                                   t.number(PARAM_QUICK_Density, 1.0),
                                   t.number(PARAM_Multiband3_TotalMultiplier, 1.0),
                                   t.number(PARAM_Multiband3_AttackMultiplier, 1.0),
                                   t.number(PARAM_Multiband3_ReleaseMultiplier, 1.0),
                                   t.number(PARAM_Multiband3_ReleaseHoldMultiplier, 1.0));
    // Reads through to the target on each use. A copy of the values taken here would miss the
    // attack and release times that the loop below defines.
    const TargetReader read{t};
    for (const AnalogPage& pg : kPages) {
        const std::span<const DefinitionRow> head = second ? pg.head2 : pg.head;
        // This must stay ahead of head.front() and subspan(1), which both need at least one row.
        // It also skips the band rows, so compressor 2 gets nothing at all from the sudden-drop
        // page.
        if (head.empty())
            continue;
        // The page and its headers go in before the band rows, and the flags below are set
        // afterwards because they apply to elements that already exist.
        context.defineAll(head);
        // Compressor 1 offers its pages at type 2 only; compressor 2 always.
        if (!second) {
            // Both flags are set so that the page itself follows the type. The headers on it get
            // just the visible flag, and only when they are marked.
            const std::int32_t pageId = head.front().id;
            t.setShownFlag(pageId, rule.type2());
            t.setVisibleFlag(pageId, rule.type2());
        }
        // Skips the page row, whose flags were set above. The mark is stored in the row as a plain
        // value and has to be cast back before it can be compared.
        for (const DefinitionRow& h : head.subspan(1))
            if (!second && static_cast<HeaderShown>(h.shown) == HeaderShown::SecondGeneration)
                t.setVisibleFlag(h.id, rule.type2());
        // Bands run outside and members inside, so the tree holds all rows of band 0, then all of
        // band 1, and so on. This order is also what makes a band's time available to the speed
        // row after it.
        for (int b = 0; b < kMultiband1Bands; ++b) {
            for (const AnalogMember& m : pg.band) {
                if (!hasRow(m, second))
                    continue;
                // A fresh copy for each band: the linked ids below are moved on from band 0's
                // values, and working on a shared row would add the offsets of earlier bands
                // again.
                DefinitionRow row = rowOf(m, second);
                // Only the first id is tested because the three are set together by
                // linkedSpeeds(). Each is translated to this compressor's element and moved to
                // band b, so that for compressor 2 and band 3 the label reads compressor 2's band
                // 3 settings.
                if (row.linked.a >= 0) {
                    row.linked.a = ids.band(row.linked.a, b);
                    row.linked.b = ids.band(row.linked.b, b);
                    row.linked.c = ids.band(row.linked.c, b);
                }
                // Computed immediately before the row is defined, so it can use whatever earlier
                // rows of the same band have put in the target.
                const double factor = buildFactor(m.scale, b, factors, read, ids);
                const RecordBinding bound = second ? m.value.second : m.value.first;
                row.binding = bound;
                // The factory default comes from the record that context.processing() supplies,
                // read through this band's binding. If the binding yields nothing, the literal
                // steps in, and for ANALOG and COMMON that is 0. Rows made with ANALOG_AT,
                // COMMON_AT or LITERAL go straight to the literal.
                const double value =
                    m.value.fromRecord
                        ? bound.at(b).initial(context.processing()).value_or(m.value.literal)
                        : m.value.literal;
                // Receives the band 0 row together with b; the element it creates is addressed as
                // row.id + b in the lines that follow.
                defineBand(context, row, b, value, {}, factor);
                // A row with a deferred rule is left alone here, since the flags that decide it
                // would be computed from an incomplete set of bands.
                if (m.shown == Multiband1Deferred::InUse)
                    t.setVisibleFlag(row.id + b, rule.secondGeneration(b));
                // The element has just been defined, so its number is still the default. The auto
                // gate speed starts at 1 and gets 0 as its stored copy, which arms the reset; soft
                // clipping starts at 0 and is left unarmed, as there would be nothing to go back
                // to.
                if (m.resetAtZero && t.number(row.id + b, 0.0) != 0.0)
                    t.setStoredCopy(row.id + b, 0.0);
            }
            // The slowdown never starts below the band's freeze level
            // (compressor 1's is on its first-generation levels page).
            if (pg.band.data() == kGateBand) {
                // Both ids are compressor 1's and are translated, so one piece of code serves both
                // compressors. It runs after the band's rows because the freeze level, and for
                // compressor 2 also the slowdown, come from them. A slowdown of 100 with a freeze
                // level of 200 is raised towards 200 and then snapped to the steps of its row; one
                // of 300 is kept.
                const int slowdown = ids.band(PARAM_Multiband3_gate_band0, b);
                const int freeze = ids.band(PARAM_Multiband4_gate_threshold_hard_band0, b);
                t.setNumberSnapped(slowdown,
                                   rules::raisedTo(t.number(slowdown, 0.0), t.number(freeze, 0.0)));
            }
        }
    }
    // The loop over the headers has set only this header's visible flag. Compressor 1's ratio
    // header needs the shown flag as well, as a page does, so it is set separately.
    if (!second)
        t.setShownFlag(ID_SUBLEVEL_MULTIBAND4_RATIO, rule.type2());

    // The deferred step: what one band in use decides for all of them. At
    // build time compressor 1's peak modes need no detection test, while
    // compressor 2's test its bands' detection types; the two RMS rows stay
    // hidden. The visibility pass that follows applies the passes' rule.
    Multiband1AnalogFlags flags = multiband1AnalogFlags(
        rule, read, [](std::int32_t) { return true; }, second, ids);
    // Must come after multiband1AnalogFlags(), which would otherwise decide it. It hides "Big
    // release acceleration" and "Sudden attack slowdown threshold" on the behaviour page, the two
    // rows that depend on this flag.
    flags.window = false;
    // Affects just the two auto compensation rows: with the setting on, they appear for every band
    // in use even when no flag asks for them.
    const bool forced = t.number(PARAM_Force_show_deprecated_settings, 0.0) != 0.0;
    // A second pass over the same pages is needed because one band's value can reveal the row in
    // all bands in use. If band 4 alone raises the dynamics flag, band 0's row must show too, and
    // band 0 was defined long before band 4 was known.
    for (const AnalogPage& pg : kPages) {
        if ((second ? pg.head2 : pg.head).empty())
            continue;
        // Rows that are InUse already have their flag. Rows marked Never are included, and this is
        // the place where the update marker of the progressive ratio gets hidden.
        for (const AnalogMember& m : pg.band)
            if (m.shown != Multiband1Deferred::InUse && hasRow(m, second))
                for (int b = 0; b < kMultiband1Bands; ++b)
                    t.setVisibleFlag(rowOf(m, second).id + b,
                                     multiband1DeferredShown(m.shown, flags, rule, b, forced));
    }
    // An id is negative when the compressor has no such header; it has to be skipped, because the
    // target is addressed by id.
    for (const auto& [id, shown] : multiband1AnalogHeaders(flags, rule, ids))
        if (id >= 0)
            t.setVisibleFlag(id, shown);
}

/// Compressor 2's id of compressor 1's `id` (-1: none), by id.
const std::array<std::int32_t, kParamIdCount>& counterpartTable() {
    // Built once, on the first call, and kept until the program ends; the language makes this
    // initialisation safe against simultaneous first calls. The band tables it reads may
    // themselves be filled at program start, so the first call has to come after static
    // initialisation and not from another file's global constructor.
    static const auto table = [] {
        // Allocated on the heap because the array has one entry for each parameter id, which would
        // be a lot to place on the stack of whoever calls first.
        auto a = std::make_unique<std::array<std::int32_t, kParamIdCount>>();
        // Every entry starts as "none". A plain zeroed array would not do, since 0 passes the test
        // for a valid id in multiband2CounterpartOf().
        a->fill(-1);
        // Ignores ids outside the table, which is how rows with the counterpart -1 drop out. When
        // two entries name the same first id, the later one wins, so the single pairs added at the
        // end take precedence over the pages.
        auto put = [&](std::int32_t first, std::int32_t second) {
            if (first >= 0 && first < kParamIdCount)
                (*a)[static_cast<std::size_t>(first)] = second;
        };
        for (const AnalogPage& pg : kPages) {
            // Compressor 1's sudden-drop page ends here, so its elements keep the entry -1.
            if (pg.head2.empty())
                continue;
            // The heads pair row by row (compressor 1's gate page has one more header).
            for (std::size_t i = 0; i < pg.head.size() && i < pg.head2.size(); ++i)
                put(pg.head[i].id, pg.head2[i].id);
            // Only band 0's ids are entered. For another band, the family has to be looked up by
            // its band 0 id and the band added to the result; asking for band 3's id directly
            // finds no entry from these rows.
            for (const AnalogMember& m : pg.band) {
                if (m.which == Which::Both && m.twin.id >= 0)
                    put(m.row.id, m.twin.id);
                else if (m.which == Which::Second)
                    put(m.counterpart, m.row.id);
            }
        }
        // Adds elements that no page table contains but that shared code addresses by compressor
        // 1's id, such as the on switch and the number of bands.
        for (const auto& [first, second] : kTwinSingles)
            put(first, second);
        // The array passes into the static pointer, so the reference returned below stays valid
        // for the rest of the run.
        return a;
    }();
    return *table;
}

} // namespace

int multiband2CounterpartOf(int id) {
    // The range check protects the table access, so callers may pass the -1 of an earlier failed
    // lookup and get -1 back.
    if (id < 0 || id >= kParamIdCount)
        return -1;
    // The pages here answer first. What they do not know is passed to the lookup for the band
    // pages, whose result is returned unchanged.
    const int second = counterpartTable()[static_cast<std::size_t>(id)];
    return second >= 0 ? second : multiband2BandsCounterpartOf(id);
}

int multiband1DetectionTypeId(int b) {
    // The id is found by its identifier on the first call and remembered, which spares a text
    // search for every band and every pass. If the identifier is unknown the result is -1 for all
    // bands, and it stays so, because the failed search is remembered too.
    static const int base = paramIdFromIdentifier("PARAM_Multiband3_DetectionType_band0");
    return base >= 0 ? base + b : -1;
}

int multibandDetectionTypeId(const MultibandIds& ids, int b) {
    // Compressor 2 has a constant for its id and can't fail here, but compressor 1's id can be -1.
    // Callers have to handle that, as TargetReader does by reading 0.
    return ids.second ? PARAM_Multiband5_DetectionType_band0 + b : multiband1DetectionTypeId(b);
}

bool multiband1DeferredShown(Multiband1Deferred deferred, const Multiband1AnalogFlags& f,
                             const Multiband1Rule& rule, int b, bool forced) {
    // Two conditions of different reach: the flags speak for the whole compressor, the rule for
    // this one band. With the peak flag raised by band 1, the peak rows of all bands in use
    // appear, while those of unused bands stay hidden whatever the flags say.
    return rule.secondGeneration(b) && multiband1DeferredOffered(deferred, f, forced);
}

bool multiband1DeferredOffered(Multiband1Deferred deferred, const Multiband1AnalogFlags& f,
                               bool forced) {
    // Answers without regard to the band; multiband1DeferredShown() adds that test. The list has
    // no default branch, so a compiler can warn when a new value is added to the enumeration but
    // not handled here.
    switch (deferred) {
    case Multiband1Deferred::InUse:
        return true;
    case Multiband1Deferred::Never:
        return false;
    case Multiband1Deferred::AttackLimited:
        return f.attackLimited;
    case Multiband1Deferred::AttackAutoFix:
        // The auto compensation switch is offered when the flag says so or when deprecated
        // settings are forced into view. The force setting does not get past the test for a band
        // in use, which the caller makes.
        return f.attackAutoOff || forced;
    case Multiband1Deferred::ReleaseLimited:
        return f.releaseLimited;
    case Multiband1Deferred::ReleaseAutoFix:
        return f.releaseAutoOff || forced;
    case Multiband1Deferred::Dynamics:
        return f.dynamics;
    case Multiband1Deferred::Gate:
        return f.gate;
    case Multiband1Deferred::Peak:
        return f.peak;
    case Multiband1Deferred::Window:
        return f.window;
    case Multiband1Deferred::SuddenDrop:
        return f.suddenDrop;
    }
    // Every listed value has returned by now. A value outside the enumeration would count as
    // offered, like InUse, so the setting would remain reachable.
    return true;
}

std::array<std::pair<std::int32_t, bool>, 3>
multiband1AnalogHeaders(const Multiband1AnalogFlags& f, const Multiband1Rule& rule,
                        const MultibandIds& ids) {
    return {{{ids(ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL), f.releaseLimited},
             {ids(ID_OPEN_MULTIBAND4_MORE_RELEASE_SPEEDUP), rule.type2() || f.releaseLimited},
             {ids(ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK), f.peak}}};
}

double multiband1SpeedLimitFactor(double numerator, double time, double floor, double timeFactor) {
    // Dividing by the time factor turns a scaled time into a scaled speed: where speedFactor()
    // gives 6, a time factor of 2 leaves 3, half the rate for doubled times. The divisor has to be
    // non-zero, so the multipliers behind it must not cancel out.
    return rules::speedFactor(numerator, time, floor) / timeFactor;
}

float multiband1SuddenDropFactor(double adjustment, double slowdown, double speedup) {
    // Scales only the part of the adjustment above 1. An adjustment of 3 with slowdown 0.5 and
    // speedup 0.5 gives 2 * 0.25 + 1 = 1.5. An adjustment of 1, or a 0 in either of the other two,
    // gives exactly 1, which is no change. The sum is done in double and narrowed at the end.
    return static_cast<float>((adjustment - 1.0) * slowdown * speedup + 1.0);
}

// Type, band count, multipliers and, for the speed limits, the band times of compressor 1 are read
// during this call, so the pages that define them have to come first.
void defineMultiband1Analog(DefinitionContext& context) { defineAnalogPages(context, false); }

// Brings its own attack and release times, but still needs compressor 2's band count and
// multipliers to be defined beforehand. It does not read compressor 1's type, so its pages are
// offered whatever that type is.
void defineMultiband2Analog(DefinitionContext& context) { defineAnalogPages(context, true); }
