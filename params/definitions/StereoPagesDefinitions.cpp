/*
 * Holds the static table of the overview, azimuth, boost and image pages and turns it into
 * elements of the parameter tree. define() walks the table once from top to bottom, handing each
 * row to the context and then adjusting the few elements that need more than their row can say.
 * rows() exposes the same table, so later passes meet the elements in the order in which they were
 * defined. Row order therefore carries meaning: the inversion status reads a switch that has to be
 * defined before it. inversionStatus() shares no state with the rest and only fills the buffer it
 * is given.
 */
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/OldSamplesSet.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingBindings.h"
#include "params/options/SectionTemplates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace eqmb;
using stereo_pages::goniometer;
using stereo_pages::historyBar;

/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// The hear record's flag of the azimuth correction's listen switch.
constexpr int kAzimuthHear = 6;

/// Neither written to settings files nor read from them.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;

// Meter histories of the stereo blocks (as the display update numbers them).
constexpr int kBoostMeasure = 54, kBoostIn = 215, kBoostOut = 216;
// These numbers travel unchanged through historyBar() into the meter's history index. Nothing at
// compile time ties them to the histories being written, so a wrong number still builds and simply
// draws another meter's values. Phase and width each have one measure plus an input and output
// pair.
constexpr int kPhaseMeasure = 55, kWidthMeasure = 56;
constexpr int kPhaseIn = 217, kPhaseOut = 218, kWidthIn = 219, kWidthOut = 220;

/// The second stereo record: the stereo image, the enhancer's switch and the
/// L-R step. The first holds the azimuth and phase repairs.

// A phase as a fraction of 180 degrees, shown in whole degrees.
constexpr Range kHalfTurn{0, 0, 1, 1, 1, 180};
// Runs to both sides of zero, for a shift that can go either way: a stored -0.5 is shown as -90
// deg and 1 as +180 deg.
constexpr Range kSignedHalfTurn{0, -1, 1, 2, 1, 180};
// A factor shown as a percentage: 1 reads 100% and the top value 8 reads 800%. The phase and the
// width amplifier share it, so a change here moves both.
constexpr Range kAmplifier{0, 0, 8, 25, 1, 100};

// Array order is tree order, so moving a row moves its element for the builder and for every pass.
// Each page() row opens one of the four pages and the rows after it belong to that page. Rows
// using RECORD get both their binding and their default from one settings field. Rows using lit()
// have a fixed default instead and name a home only where boundTo() follows; PARAM_StereoEnabled
// and PARAM_StereoPhaseMaxStrength have none. The second argument repeats the id as text by hand,
// so the two must be changed together.
constexpr DefinitionRow kRows[] = {
    // ---- Stereo overview ----
    page(ID_SUBLEVEL_STEREO, "ID_SUBLEVEL_STEREO", 1, "Stereo").passwordLocked().atLevel(1),
    // The short code is ours.
    boolean(PARAM_StereoEnabled, "PARAM_StereoEnabled", 1, "StEnable", "Enabled",
            {"Stereo enhancements|%s"}, lit(1), kNoFile),
    header(ID_OPEN_STEREO_ALL, "ID_OPEN_STEREO_ALL", "Stereo"),
    // The instance's stereo master switch (Common::allStereoOn), on at creation.
    boolean(PARAM_AllStereo_Enabled, "PARAM_AllStereo_Enabled", 1, "StEnablA", "Enabled",
            {"Stereo enhancements|%s"}, lit(1), kNoFile)
        .boundTo(LUMIVOX_INSTANCE_FIELD(allStereoOn)),
    header(ID_OPEN_GONIO1, "ID_OPEN_GONIO1", "Original stereo").atLevel(0),
    goniometer(OUTPUT_GONIO1, "OUTPUT_GONIO1", ringslots::kStereoEntry[0],
               ringslots::kStereoEntry[1], 0)
        .atLevel(0),
    header(ID_OPEN_STEREO_AZIMUTHOVERVIEW, "ID_OPEN_STEREO_AZIMUTHOVERVIEW", "Azimuth").atLevel(0),
    header(ID_OPEN_STEREO_BOOSTOVERVIEW, "ID_OPEN_STEREO_BOOSTOVERVIEW", "Stereo Boost").atLevel(0),
    header(ID_OPEN_STEREO_BOOST_SHORT, "ID_OPEN_STEREO_BOOST_SHORT", "Boost"),
    header(ID_OPEN_STEREO_IMAGEOVERVIEW, "ID_OPEN_STEREO_IMAGEOVERVIEW", "Stereo Image").atLevel(0),
    header(ID_OPEN_STEREO_IMAGEOVERVIEW_SHORT, "ID_OPEN_STEREO_IMAGEOVERVIEW_SHORT", "Phase Width"),
    header(ID_OPEN_STEREO_DELAYOVERVIEW, "ID_OPEN_STEREO_DELAYOVERVIEW", "ACR Stereo").atLevel(0),
    header(ID_OPEN_STEREO_DELAY_SHORT, "ID_OPEN_STEREO_DELAY_SHORT", "Delay"),
    header(ID_OPEN_STEREO_REVERBOVERVIEW, "ID_OPEN_STEREO_REVERBOVERVIEW", "L-R Reverb").atLevel(0),
    header(ID_OPEN_GONIO2, "ID_OPEN_GONIO2", "Stereo after repair").atLevel(0),
    goniometer(OUTPUT_GONIO2, "OUTPUT_GONIO2", ringslots::kStereoExit[0], ringslots::kStereoExit[1],
               kBypassDisplay)
        .atLevel(0),
    header(ID_SUBLEVEL_STEREO_PHASEERRORS, "ID_SUBLEVEL_STEREO_PHASEERRORS", "Phase issues"),

    // ---- Azimuth correction ----
    page(ID_SUBLEVEL_STEREO_AZIMUTH, "ID_SUBLEVEL_STEREO_AZIMUTH", 2, "Azimuth correction")
        .atLevel(0),
    header(ID_OPEN_STEREO_AZIM, "ID_OPEN_STEREO_AZIM", "Azimuth").atLevel(0),
    boolean(PARAM_StereoAzimuth_Enabled, "PARAM_StereoAzimuth_Enabled", 1, "StAzimEn",
            "Stereo AZIMUTH Enabled", {"Auto-detect and fix Azimuth errors|%s"},
            RECORD(stereo.azimuthOn))
        .atLevel(0),
    header(ID_OPEN_STEREO_AZIM_METERBAR, "ID_OPEN_STEREO_AZIM_METERBAR", "Azimuth"),
    // Short codes ours.
    number(PARAM_StereoLimitAzimuth, "PARAM_StereoLimitAzimuth", "StAzLim", "AZIMUTH limit",
           {"Azimuth limit|%.0f \xB5m"}, {0, 0, 100, 1000, 1, 1}, RECORD(stereo.azimuthLimit))
        .atLevel(2),
    number(PARAM_StereoAzimuthChangeSpeed, "PARAM_StereoAzimuthChangeSpeed", "StAzSpd",
           "AZIMUTH change speed", {"Azimuth change speed|%.2f \xB5m/s"}, {2, 0, 2, 10, 1, 1},
           RECORD(stereo.azimuthSpeed))
        .atLevel(2),
    {.id = OUTPUT_AZIMUTH,
     .identifier = "OUTPUT_AZIMUTH",
     .kind = ElementKind::Azimuth,
     .names = {"|"},
     .level = 0,
     .flags = kBypassDisplay | kVisibleFollowsAvailability,
     .height = 250,
     .display = {DisplaySource::Azimuth}},
    header(ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE, "ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE",
           "Single instrument phase errors"),
    header(ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE2, "ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE2",
           "Single instrument phase errors")
        .atLevel(0),
    boolean(PARAM_StereoFixPhase_on, "PARAM_StereoFixPhase_on", 1, "StPhasLi",
            "Limit Phase Enabled", {"Limit maximum phase offset|%s"}, RECORD(stereo.phaseLimitOn))
        .atLevel(0),
    number(PARAM_StereoFixPhase_MaxPhase, "PARAM_StereoFixPhase_MaxPhase", "StPhasMx",
           "Limit Phase Maximum angle", {"Limit maximum phase offset below|%+4.f deg"}, kHalfTurn,
           RECORD(stereo.maxPhase))
        .atLevel(0),
    number(PARAM_StereoFixPhase_MaxPhase_to_0, "PARAM_StereoFixPhase_MaxPhase_to_0", "StPhasM0",
           "Remove phase difference above angle", {"Fully move to center if above|%+4.f deg"},
           kHalfTurn, RECORD(stereo.centreAngle))
        .atLevel(0),
    header(ID_OPEN_STEREO_IMAGE_PHASEFIX, "ID_OPEN_STEREO_IMAGE_PHASEFIX", "Phase inversion")
        .atLevel(2),
    header(ID_OPEN_STEREO_IMAGE_PHASEFIX2, "ID_OPEN_STEREO_IMAGE_PHASEFIX2", "Phase inversion"),
    boolean(PARAM_StereoImage_PhaseFix_Enabled, "PARAM_StereoImage_PhaseFix_Enabled", 1, "StImagPh",
            "Auto-detect and fix phase inversion", {"Auto-detect and fix input phase inversion|%s"},
            RECORD(stereo.inversionFix))
        .atLevel(2),
    // What the fix does now: never saved, never edited; the builder and the
    // passes write it.
    {.id = NOSAVEPARAM_stereo_phase_inversion,
     .identifier = "NOSAVEPARAM_stereo_phase_inversion",
     .kind = ElementKind::String,
     .shortCode = "",
     .key = "",
     .names = {"Status|%s"},
     .level = 0,
     .flags = kNoFile | kNotEditable,
     .maxLength = 128},
    header(ID_OPEN_STEREO_PHASE_DIFF, "ID_OPEN_STEREO_PHASE_DIFF", "Difference").atLevel(2),
    boolean(PARAM_StereoPhaseFilters_diff, "PARAM_StereoPhaseFilters_diff", 0, "StPhDiff",
            "Limit Phase Difference", {"Difference (combined)|%s"}, RECORD(stereo.difference),
            kVisibleFollowsAvailability)
        .atLevel(1),
    // Short code ours.
    boolean(PARAM_StereoAzimuth_hear, "PARAM_StereoAzimuth_hear", 0, "StAzHear", "Hear",
            {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kAzimuthHear])),

    // ---- Stereo boost ----
    page(ID_SUBLEVEL_STEREO_BOOST, "ID_SUBLEVEL_STEREO_BOOST", 2, "Stereo Boost", "St Boost")
        .atLevel(0),
    header(ID_OPEN_STEREO_BOOST, "ID_OPEN_STEREO_BOOST", "Stereo Boost").atLevel(0),
    boolean(PARAM_StereoBoost_Enabled, "PARAM_StereoBoost_Enabled", 1, "StBoosEn",
            "Stereo Boost Enabled", {"Multiband Stereo Enhancer|%s"}, RECORD(stereo2.boostOn))
        .atLevel(0),
    boolean(PARAM_StereoBoost_ExcessiveReverbProtection_Enabled,
            "PARAM_StereoBoost_ExcessiveReverbProtection_Enabled", 0, "StBoRevb",
            "Stereo Boost Excessive Reverb Protection Enabled",
            {"Protect against excessive reverb|%s"}, RECORD(stereoBoostReverbProtection))
        .atLevel(1),
    // The enhancer's values travel in the eleven-band multiband's record,
    // from which the chain derives them for every block.
    boolean(PARAM_StereoBoost_NotBelowOriginal, "PARAM_StereoBoost_NotBelowOriginal", 0, "StBoAbov",
            "Stereo Boost - Never reduce below original level",
            {"Never reduce stereo level below original|%s"}, RECORD(multiband2.widenOnly))
        .atLevel(2),
    number(PARAM_StereoBoost_Strength, "PARAM_StereoBoost_Strength", "StBoStr",
           "Stereo Boost strength", {"Effect strength|%.1f"}, {1, 0, 10, 100, 1, 1},
           RECORD(multiband2.levelReference)).passwordLocked()
        .atLevel(0),
    number(PARAM_StereoBoost_MaxIncrease, "PARAM_StereoBoost_MaxIncrease", "StBoMxIn",
           "Stereo Boost maximum amplification", {"Maximum increase|%.2fx", "Max increase|%.2fx"},
           {2, 0, 10, 100, 1, 1}, RECORD(multiband2.maxRatio))
        .atLevel(0),
    number(PARAM_StereoBoost_Multiply, "PARAM_StereoBoost_Multiply", "StBoMul",
           "Stereo Boost multiplier", {"Reduce resulting stereo to|%.f%%", "Stereo mult|%.0f%%"},
           {0, 0, 1, 10, 1, 100}, RECORD(multiband2.widthFactor))
        .atLevel(0),
    historyBar(ID_StereoBoost_Output, "ID_StereoBoost_Output", kBoostMeasure, 7,
               kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBar(ID_StereoBoost_Output_IN, "ID_StereoBoost_Output_IN", kBoostIn, 7),
    historyBar(ID_StereoBoost_Output_OUT, "ID_StereoBoost_Output_OUT", kBoostOut, 7),

    // ---- Stereo image ----
    page(ID_SUBLEVEL_STEREO_IMAGE, "ID_SUBLEVEL_STEREO_IMAGE", 2, "Stereo Image", "St Image")
        .atLevel(3),
    header(ID_SUBLEVEL_STEREO_REPAIR, "ID_SUBLEVEL_STEREO_REPAIR", "Stereo phase repair filters"),
    header(ID_OPEN_STEREO_IMAGE, "ID_OPEN_STEREO_IMAGE", "Stereo Image", 2).atLevel(0),
    boolean(PARAM_StereoImage_Enabled, "PARAM_StereoImage_Enabled", 1, "StImagEn",
            "Stereo Image Enabled", {"Stereo Image enabled|%s"}, RECORD(stereo2.imageOn))
        .atLevel(0),
    // Short code ours.
    boolean(PARAM_StereoDiff, "PARAM_StereoDiff", 0, "StImDiff", "Stereo Image Difference",
            {"Stereo Image Difference|%s"}, RECORD(stereo2.difference), kVisibleFollowsAvailability)
        .atLevel(1),
    header(ID_STEREOIMAGE_BASS, "ID_STEREOIMAGE_BASS", "Bass"),
    header(ID_STEREOIMAGE_PHASESHIFT, "ID_STEREOIMAGE_PHASESHIFT", "Phase shift"),
    header(ID_STEREOIMAGE_DYNAMIC, "ID_STEREOIMAGE_DYNAMIC", "Dynamic effects"),
    header(ID_STEREOIMAGE_LIMIT, "ID_STEREOIMAGE_LIMIT", "Limit phase differences"),
    header(ID_STEREOIMAGE_RESULT, "ID_STEREOIMAGE_RESULT", "Result"),
    boolean(PARAM_StereoCenterBass, "PARAM_StereoCenterBass", 0, "StImCBas", "Center bass",
            {"Center bass|%s"}, RECORD(stereo2.centreBass))
        .atLevel(0),
    number(PARAM_StereoPhaseShift, "PARAM_StereoPhaseShift", "StImPhas", "Extra phase shift",
           {"Phase shift|%+4.f deg"}, kSignedHalfTurn, RECORD(stereo2.phaseShift))
        .atLevel(0),
    number(PARAM_StereoPhaseAmplifier, "PARAM_StereoPhaseAmplifier", "StImWidt",
           "Image phase amplifier", {"Image phase amplifier|%4.f%%", "Phase|%4.f%%"}, kAmplifier,
           RECORD(stereo2.phaseAmount))
        .atLevel(0),
    historyBar(ID_StereoImage_PhaseOutput, "ID_StereoImage_PhaseOutput", kPhaseMeasure, 8,
               kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBar(ID_StereoImage_PhaseOutput_IN, "ID_StereoImage_PhaseOutput_IN", kPhaseIn, 8),
    historyBar(ID_StereoImage_PhaseOutput_OUT, "ID_StereoImage_PhaseOutput_OUT", kPhaseOut, 8),
    number(PARAM_StereoPhaseWidth, "PARAM_StereoPhaseWidth", "StImSepa", "Image width amplifier",
           {"Image width amplifier|%4.f%%", "Width|%4.f%%"}, kAmplifier,
           RECORD(stereo2.widthAmount))
        .atLevel(0),
    historyBar(ID_StereoImage_WidthOutput, "ID_StereoImage_WidthOutput", kWidthMeasure, 8,
               kBypassDisplay | kVisibleFollowsAvailability)
        .atLevel(0),
    historyBar(ID_StereoImage_WidthOutput_IN, "ID_StereoImage_WidthOutput_IN", kWidthIn, 8),
    historyBar(ID_StereoImage_WidthOutput_OUT, "ID_StereoImage_WidthOutput_OUT", kWidthOut, 8),
    // Has a key, yet is neither saved nor loaded: it always starts at 0.
    number(PARAM_StereoPhaseMaxStrength, "PARAM_StereoPhaseMaxStrength", "StImMxPh",
           "Image phase amplifier maximum separation strength (new)",
           {"Image phase amplifier maximum separation strength|%4.f%%", "Max separ|%4.f%%"},
           {0, 0, 1, 1, 1, 100}, lit(0), kNoFile),
    number(PARAM_StereoPhaseMaxAngle, "PARAM_StereoPhaseMaxAngle", "StImLim",
           "Image phase amplifier maximum angle (new)",
           {"Limit phase difference|%+4.f deg", "Limit phase|%4.f deg"}, kHalfTurn,
           RECORD(stereo2.maxPhase))
        .atLevel(0),
    number(PARAM_StereoStereoOnly, "PARAM_StereoStereoOnly", "StImStSt", "Mono or stereo only",
           {"Keep only stereo sounds|%+3.f%%"}, {0, -1, 1, 2, 1, 100}, RECORD(stereo2.stereoOnly))
        .atLevel(0),
    header(ID_OPEN_STEREO_LMINR, "ID_OPEN_STEREO_LMINR", "Stereo Phase", 2).atLevel(0),
    boolean(PARAM_StereoLminR_Enabled, "PARAM_StereoLminR_Enabled", 1, "StImLREn",
            "Stereo L-R effects enabled", {"Stereo L-R effects enabled|%s"}, RECORD(stereo2.sideOn))
        .atLevel(0),
    header(ID_OPEN_STEREO_PHASE, "ID_OPEN_STEREO_PHASE", "Stereo Phase"),
    number(PARAM_StereoLminRPhase, "PARAM_StereoLminRPhase", "StImLRDe", "L-R Phase",
           {"L-R Phase|%+4.f deg"}, kHalfTurn, RECORD(stereo2.sidePhase))
        .atLevel(0),
    decibels(PARAM_StereoLminRBoost, "PARAM_StereoLminRBoost", "StImLRBo", "L-R Boost",
             {"L-R Boost|%+.1f dB"}, {1, 0.5, 2, 10, 1, 100}, 1, RECORD(stereo2.sideBoost))
        .atLevel(0),
};

#undef RECORD

} // namespace

namespace stereo_pages {

// The table has static storage, so the span stays valid for the whole run and callers may keep it.
// This is the way to reach the table from outside, as its name is local to this file.
std::span<const DefinitionRow> rows() { return kRows; }

// Expects a context whose target accepts new elements, and appends the pages at the point the walk
// has reached. The AGC type is left unnamed because no row or adjustment here depends on it. The
// adjustments in the loop are made once per call; a later change of a switch does not come back
// through here.
void define(DefinitionContext& context, int) {
    // Elements are created through the context, while values are read back and adjusted directly
    // on its target. Both therefore act on the same set of elements.
    DefinitionTarget& t = context.target();
    // Every saved value of the four pages goes under "Stereo".
    context.selectSection(kSectionStereo);
    for (const DefinitionRow& row : kRows) {
        // Has to come before the switch: the cases below address the element by its id, so it must
        // already exist in the target.
        context.define(row);
        // Only rows whose outcome depends on something outside the table get a case. A new row
        // that is fully described by its data needs no change here.
        switch (row.id) {
        case PARAM_AllStereo_Enabled:
            resetWhenUnavailableAt(t, row.id, 1);
            break;
        // The braces give fixOn a scope of its own. Without them the jump to the default label
        // would cross its initialisation, which C++ does not allow. The switch row
        // PARAM_StereoImage_PhaseFix_Enabled stands earlier in the table than this status row, so
        // its value can be read here; that order must be kept.
        case NOSAVEPARAM_stereo_phase_inversion: {
            // An unavailable switch reads 0 here.
            const bool fixOn = t.number(PARAM_StereoImage_PhaseFix_Enabled, 0.0) != 0.0;
            // A local buffer is enough, since inversionStatus() returns the same array it fills
            // and the result is handed on at once. The text reflects the offset measured at this
            // moment; afterwards it is up to the passes to renew it.
            char status[kStatusLength];
            t.setText(row.id, inversionStatus(fixOn, t.stereoInputPhaseOffset(), status));
            break;
        }
        default:
            break;
        }
    }
}

// The buffer is taken as a reference to an array, not as a pointer, so sizeof out below is the
// full 40 bytes and a buffer of another size does not compile. With a plain char pointer, sizeof
// would give the size of the pointer and cut the text short. The returned pointer is out itself,
// so it is valid only as long as the caller's buffer.
const char* inversionStatus(bool fixOn, float measure, char (&out)[kStatusLength]) {
    // The switch is tested before the measure, so while the fix is off the measure has no
    // influence, whatever it holds.
    if (!fixOn) {
        std::snprintf(out, sizeof out, "Off.");
        return out;
    }
    // Whole degrees of a value outside 0 .. 1 (or not a number) would not
    // be defined; such a measure is a fault of its writer, shown as its
    // nearest sensible reading.
    const float m = std::isnan(measure) ? 0.0f : std::clamp(measure, 0.0f, 1.0f);
    // From here m lies within 0 .. 1, so the three branches cover every case. Only the last one
    // converts to degrees. Because m is positive there, adding 0.5 and cutting off the fraction
    // rounds to the nearest degree: 0.7475 gives 134.55, then 135.05, and is shown as 135. The
    // first two branches keep the ends out of the shifting text, so an offset of exactly 0 or 1
    // gets its own wording.
    if (m < 0.001f)
        std::snprintf(out, sizeof out, "Input phase ok.");
    else if (m >= 0.999f)
        std::snprintf(out, sizeof out, "INPUT IS IN ANTI-PHASE, INVERTING.");
    else
        std::snprintf(out, sizeof out, "SHIFTING INPUT PHASE BY %d DEGREES.",
                      static_cast<int>(m * 180.0f + 0.5f));
    // Each branch has written a terminated text by now, as snprintf ends its output within the
    // given size.
    return out;
}

} // namespace stereo_pages
