/*
 * Describes the stereo reverb page, with its room or plate and the equaliser of the reverberation,
 * as one table, and builds the tree elements from it. define() walks the table in order and, along
 * the way, remembers the reverb type, composes the room summary and sets what is visible or
 * editable. Those steps read values of elements defined earlier in the same walk, so the order of
 * the rows is part of the logic. formatRoomSummary() turns type and size into text without
 * touching any state. rows() offers the same table to other code that has to follow the tree.
 */
#include "params/definitions/StereoReverbDefinitions.h"
#include "params/definitions/EqualizerMultibandRowKit.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingBindings.h"
#include "params/options/OptionTables.h"
#include "params/options/SectionTemplates.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace eqmb;

// Supplies only the default of a row, whereas RECORD supplies default and binding together. A row
// that uses this one has to chain boundTo() itself.
#define PROCESSING LUMIVOX_EQMB_PROCESSING
/// The row's home in the staged settings (`expr`): bound there, its default
/// the value a fresh record holds.
#define RECORD LUMIVOX_STAGED_RECORD

/// The hear record's flag of the reverb's solo switch.
constexpr int kHearFlag = 13;
// Yields two arguments, the id and its spelling as text, so the identifier cannot drift from the
// id: ROW(PARAM_stereo_reverb_on) becomes PARAM_stereo_reverb_on, "PARAM_stereo_reverb_on". Inside
// BAND the band number is pasted on first, so the text contains the complete name. Rows written
// with designated initialisers cannot use it and spell out both.
#define ROW(name) name, #name

// The reverb's record (reverb) and the record after it, its equaliser's
// switch and settings (reverbEqualizer).

constexpr Range kShare{1, 0, 1, 1, 1, 100};
// Room edges in metres, from half a metre to 50. The lower limit keeps the range clear of a room
// with no extent.
constexpr Range kSize{2, 0.5, 50, 1000, 1, 1};
constexpr Range kGain{1, -6, 6, 100, 1, 1};
// Same limits of -6 to 6 dB as the gain of the parametric bands, but for the shelf and slope rows,
// which print two decimals instead of one.
constexpr Range kShelfGain{2, -6, 6, 100, 1, 1};
// Limits in Hz, shared by the parametric bands, both shelves and the slope filter.
constexpr Range kFrequency{-1, 10, 24000, 100000, 2, 1};
constexpr Range kQ{2, 0.361, 8, 100, 2, 1};

/// Neither written to settings files nor read from them.
constexpr std::uint32_t kNoFile = kNotSaved | kNotLoadable;

// EQ names the field a default is read from and BOUND the field the value is bound to. Within a
// row both must be given the same field, or the element would start from one setting and edit
// another.
#define EQ(field) PROCESSING(reverbEqualizer.equalizer.bands.field)
#define BOUND(field) LUMIVOX_STAGED_FIELD(reverbEqualizer.equalizer.bands.field)

/// Band k of the equaliser's six parametric bands (k1 = k + 1 for its key).
#define BAND(k, k1)                                                                                \
    number(ROW(PARAM_REVERB_EQ_PEQ_Gain_##k), "RStPGai" #k1, "Parametric equalizer gain " #k1,     \
           {"Gain|%.1f dB"}, kGain, EQ(bandGains[k]))                                              \
        .atLevel(2)                                                                                \
        .boundTo(BOUND(bandGains[k])),                                                             \
        number(ROW(PARAM_REVERB_EQ_PEQ_Frequency_##k), "RStPFr" #k1,                               \
               "Parametric equalizer frequency " #k1, {"Frequency|%.0f Hz"}, kFrequency,           \
               EQ(bandFrequencies[k]))                                                             \
            .atLevel(2)                                                                            \
            .boundTo(BOUND(bandFrequencies[k])),                                                   \
        number(ROW(PARAM_REVERB_EQ_PEQ_Q_##k), "RStPQ" #k1, "Parametric equalizer Q " #k1,         \
               {"Q|%.2f"}, kQ, EQ(bandWidths[k]))                                                  \
            .atLevel(2)                                                                            \
            .boundTo(BOUND(bandWidths[k]))

// The order matters beyond the look of the tree. The type row must precede the depth rows, the
// three sizes must precede the room summary, the drawn curve must precede the mode that locks it,
// and both equaliser switches must precede ID_REVERB_EQ_PEQ. Band indices count from 0: BAND(0, 1)
// uses element 0 and the key ending in 1, while the shelves and the slope filter use elements 10,
// 11 and 12. Elements 6 to 9 have no rows. The slope row is bound to band13WidthTimesSix and not
// to bandWidths[12].
const DefinitionRow kPage[] = {
    // The reverb, its room or plate and its walls.
    page(ROW(ID_SUBLEVEL_STEREO_REVERB), 2, "Stereo Reverb", "Reverb").atLevel(0),
    header(ROW(ID_OPEN_STEREO_REVERB), "L-R Stereo Reverb").atLevel(0),
    boolean(ROW(PARAM_stereo_reverb_on), 1, "StRvOn", "Stereo Reverb Enabled",
            {"L-R Stereo Reverb enabled|%s"}, RECORD(reverb.enabled))
        .atLevel(0),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_CONFIG), "Room/plate details"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_SPEAKER), "Speaker placement"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_MICROPHONE), "Microphone placement"),
    header(ROW(ID_OPEN_STEREO_REVERB_BLOCKING), "Blocking"),
    boolean(ROW(PARAM_stereo_reverb_diff), 0, "StRvDiff", "Difference", {"Difference|%s"},
            RECORD(reverb.hearDifference), kVisibleFollowsAvailability)
        .atLevel(1),
    boolean(ROW(PARAM_stereo_reverb_hear), 0, "StRvHear", "Hear", {"Hear|%s"}, lit(0), kHear)
        .atLevel(1)
        .boundTo(LUMIVOX_STAGED_FIELD(hear.flags[kHearFlag])),
    // Whether the room is built before the reverb sounds: a start-up choice,
    // never kept in a file.
    boolean(ROW(PARAM_stereo_reverb_collect_immediately), 0, "StRvBLOC",
            "Block during calculation of room shape", {"Block on startup|%s"},
            RECORD(reverb.buildAtOnce), kNoFile),
    decibels(ROW(PARAM_stereo_reverb_wet), "StRvWet", "Wet", {"Effect strength|%+.1f dB"},
             {1, 0.0625, 1, 16, 1, 100}, 1, RECORD(reverb.wetGain))
        .atLevel(1),
    header(ROW(ID_OPEN_STEREO_REVERB_SETTINGS), "Settings"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_STRENGTH), "Effect"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE), "Room / Plate size"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR_DIMMING), "Fading"),
    header(ROW(ID_OPEN_STEREO_REVERB_BEHAVIOR), "Room / Plate properties", 3).atLevel(1),
    choice(ROW(PARAM_StereoReverb_plate), "StRvPlat", "Reverb type", {"Type|%s"},
           kReverbTypeOptions, 16, RECORD(reverb.roomShape))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_size_room_x), "StRvSRX", "Room size X", {"Room size X|%.2f m"},
           kSize, RECORD(reverb.roomSize[0]))
        .atLevel(1),
    number(ROW(PARAM_StereoReverb_size_room_y), "StRvSRY", "Room size Y", {"Room size Y|%.2f m"},
           kSize, RECORD(reverb.roomSize[1]))
        .atLevel(1),
    number(ROW(PARAM_StereoReverb_size_room_z), "StRvSRZ", "Room size Z", {"Room size Z|%.2f m"},
           kSize, RECORD(reverb.roomSize[2]))
        .atLevel(1),
    number(ROW(PARAM_StereoReverb_source_room_x), "StRvSoX", "Source X", {"Source X|%.1f %%"},
           kShare, RECORD(reverb.sourcePosition[0]))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_source_room_y), "StRvSoY", "Source Y", {"Source Y|%.1f %%"},
           kShare, RECORD(reverb.sourcePosition[1]))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_source_room_z), "StRvSoZ", "Source Z", {"Source Z|%.1f %%"},
           kShare, RECORD(reverb.sourcePosition[2]))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_pos_room_x), "StRvMiX", "Microphone X", {"Microphone X|%.1f %%"},
           kShare, RECORD(reverb.microphonePosition[0]))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_pos_room_y), "StRvMiY", "Microphone Y", {"Microphone Y|%.1f %%"},
           kShare, RECORD(reverb.microphonePosition[1]))
        .atLevel(2),
    number(ROW(PARAM_StereoReverb_pos_room_z), "StRvMiZ", "Microphone Z", {"Microphone Z|%.1f %%"},
           kShare, RECORD(reverb.microphonePosition[2]))
        .atLevel(2),
    {.id = ID_TEXT_ROOMINFO,
     .identifier = "ID_TEXT_ROOMINFO",
     .kind = ElementKind::DisplayText,
     .names = {"%s|"},
     .maxLength = 63},
    number(ROW(PARAM_StereoReverb_distance_from_microphone), "StRvDMic", "Main microphone distance",
           {"Microphone distance|%.1f %%"}, {1, 0, 1, 16, 1, 100},
           RECORD(reverb.microphoneDistance))
        .atLevel(4),
    number(ROW(PARAM_StereoReverb_wall_fade), "StRvWFad", "Wall reflectiveness",
           {"Wall reflectiveness|%.2f %%"}, {2, 0, 1, 1, 1, 100}, RECORD(reverb.wallReflectiveness))
        .atLevel(1),
    // Shown in millimetres of the room the reverb last built: 100 x the
    // distance it publishes, 0 until it has built one (never before the
    // tree exists).
    withFactor(number(ROW(PARAM_StereoReverb_wall_smoothness_errors), "StRvWRou", "Wall roughness",
                      {"Wall roughness/dispersion|%.1f mm"}, {5, 0, 0.005, 1, 1, 1},
                      RECORD(reverb.wallDispersion))
                   .atLevel(3),
               0.0),

    // The equaliser of the reverberation.
    {.id = PARAM_reverb_equalizer_peq,
     .identifier = "PARAM_reverb_equalizer_peq",
     .kind = ElementKind::Peq,
     .shortCode = "REqPeq",
     .key = "PEQ",
     .names = {"PEQ|"},
     .flags = kBypassDisplay,
     .defaultRef = {.curve = [](const ProcessingSettings& s) -> const EqCurve& {
         // Returns a reference into the record passed in, not a copy, so it is valid only while
         // that record lives. The curve is a member beside bands; the parametric rows further down
         // work on bands and leave it alone.
         return s.reverbEqualizer.equalizer.curve;
     }}},
    header(ROW(ID_REVERB_EQ_MAIN), "Equalizer", 2).atLevel(0),
    boolean(ROW(PARAM_reverb_equalizer_on), 1, "REqOn", "Enabled", {"Equalizer|%s"},
            RECORD(reverbEqualizer.enabled))
        .atLevel(0),
    choice(ROW(PARAM_REVERB_EQ_PEQ_on), "REqPOn", "Use parametric equalizer", {"Parametric EQ|%s"},
           kEqCurveSourceOptions, 10, RECORD(reverbEqualizer.equalizer.bands.curveEnabled))
        .atLevel(2),
    header(ROW(ID_REVERB_EQ_POSTFILTER), "Post filtering"),
    header(ROW(ID_OPEN_REVERB_EQ_SETTINGS), "Post filter settings"),
    header(ROW(ID_REVERB_EQ), "Parametric equalizer", 3).atLevel(2),
    header(ROW(ID_REVERB_EQ_PEQ), "Parametric equalizer", 3),
    BAND(0, 1),
    BAND(1, 2),
    BAND(2, 3),
    BAND(3, 4),
    BAND(4, 5),
    BAND(5, 6),
    // The shelves are bands 11 (low) and 12 (high), the slope filter band 13.
    number(ROW(PARAM_REVERB_EQ_PEQ_Gain_LF), "RStLGain", "Parametric equalizer LF gain",
           {"LF Gain|%.2f dB"}, kShelfGain, RECORD(reverbEqualizer.equalizer.bands.bandGains[10]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Frequency_LF), "RStLFrq", "Parametric equalizer LF frequency",
           {"LF Frequency|%.0f Hz"}, kFrequency,
           RECORD(reverbEqualizer.equalizer.bands.bandFrequencies[10]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Q_LF), "RStLQ", "Parametric equalizer LF Q", {"LF Q|%.2f"}, kQ,
           RECORD(reverbEqualizer.equalizer.bands.bandWidths[10]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Gain_HF), "RStHGain", "Parametric equalizer HF gain",
           {"HF Gain|%.2f dB"}, kShelfGain, RECORD(reverbEqualizer.equalizer.bands.bandGains[11]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Frequency_HF), "RStHFrq", "Parametric equalizer HF frequency",
           {"HF Frequency|%.0f Hz"}, kFrequency,
           RECORD(reverbEqualizer.equalizer.bands.bandFrequencies[11]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Q_HF), "RStHQ", "Parametric equalizer HF Q", {"HF Q|%.2f"}, kQ,
           RECORD(reverbEqualizer.equalizer.bands.bandWidths[11]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Gain_LF_DIRAV), "RStLGaiO", "Parametric equalizer LF slope gain",
           {"LF Gain (slope)|%.2f dB"}, kShelfGain,
           RECORD(reverbEqualizer.equalizer.bands.bandGains[12]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Frequency_LF_DIRAV), "RStLFrqO",
           "Parametric equalizer LF slope frequency", {"LF Frequency|%.0f Hz"}, kFrequency,
           RECORD(reverbEqualizer.equalizer.bands.bandFrequencies[12]))
        .atLevel(2),
    number(ROW(PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV), "RStLQTA", "Parametric equalizer LF slope",
           {"LF Slope|%.1f dB/oct"}, {1, 3, 32, 100, 1, 1},
           RECORD(reverbEqualizer.equalizer.bands.band13WidthTimesSix))
        .atLevel(2),
};

#undef BAND
#undef EQ
#undef BOUND
#undef ROW

} // namespace

namespace stereo_reverb {

// The span covers the very table define() walks, and as the table has static storage the span
// never dangles.
std::span<const DefinitionRow> rows() {
    return kPage;
}

// Types are compared exactly, which works because 0 and 1 are represented exactly in a double.
// Type 0 with 5, 4 and 3 gives "Room, 5.0 x 4.0 x 3.0 meters"; type 1 leaves z out and gives
// "Plate, 5.0 x 4.0 meters". Any other type, including a value that is not a number, gives
// "Error".
void formatRoomSummary(double type, double x, double y, double z, char (&out)[64]) {
    // The last byte is set here because snprintf is told of only 63 bytes and so writes at most 62
    // characters and a terminator. Sizes within the page's range stay far below that: 50 in each
    // direction makes 31 characters.
    out[63] = '\0';
    if (type == 0.0)
        std::snprintf(out, 63, "Room, %.1f x %.1f x %.1f meters", x, y, z);
    else if (type == 1.0)
        std::snprintf(out, 63, "Plate, %.1f x %.1f meters", x, y);
    else
        std::strcpy(out, "Error");
}

// Needs the rows in table order, since type is picked up at one row and used at later ones. What
// it sets for visibility and editing reflects the values at this moment; it does not follow later
// edits. The AGC type has no influence and stays unnamed.
void define(DefinitionContext& context, int) {
    DefinitionTarget& t = context.target();
    // Starts as a room, the same value the read below falls back to, so an unavailable type leads
    // to a room with its depth rows shown.
    double type = 0.0;
    bool parametric = false;
    for (const DefinitionRow& row : kPage) {
        // The section is changed before this header is defined and so ahead of every row with a
        // saved value. The page row in front of it is still defined under whichever section was
        // selected before the call.
        if (row.id == ID_OPEN_STEREO_REVERB)
            context.selectSection(kSectionStereoReverb);
        // This row's text depends on values, so it cannot come from the table. The type and the
        // three sizes have been defined by now; a size that cannot be read counts as 0 and appears
        // as 0.0 in the text.
        if (row.id == ID_TEXT_ROOMINFO) {
            char summary[64];
            formatRoomSummary(type, t.number(PARAM_StereoReverb_size_room_x, 0.0),
                              t.number(PARAM_StereoReverb_size_room_y, 0.0),
                              t.number(PARAM_StereoReverb_size_room_z, 0.0), summary);
            context.defineWithDefault(row, 0.0, summary);
            // The row has just been defined with its summary; going on to the general call below
            // would define it a second time.
            continue;
        }
        // Comes before the switch because the cases read or change the element just created.
        context.define(row);
        switch (row.id) {
        case PARAM_StereoReverb_plate:
            // Kept for the rest of the walk: the depth rows and the summary further down depend on
            // it.
            type = t.number(row.id, 0.0);
            break;
        case PARAM_StereoReverb_size_room_z:
        case PARAM_StereoReverb_source_room_z:
        case PARAM_StereoReverb_pos_room_z:
            // A plate has no depth.
            t.setVisibleFlag(row.id, type != 1.0);
            break;
        case PARAM_REVERB_EQ_PEQ_on:
            // The drawn curve is read-only while the parametric settings draw
            // it (an unavailable mode reads 0 here).
            parametric = t.number(row.id, 0.0) == 1.0;
            // Acts on an element from an earlier row, which is why the curve stands before this
            // mode in the table. Mode 1 locks the curve; every other mode, among them the fallback
            // 0, leaves it open for editing.
            t.setEditable(PARAM_reverb_equalizer_peq, !parametric);
            break;
        case ID_REVERB_EQ_PEQ:
            // Both conditions must hold: with the equaliser off, or with a mode other than 1, the
            // header is hidden. Equaliser on and mode 1 shows it, equaliser on and mode 0 does
            // not. Only the flag of this header is set here, not those of the band rows after it.
            t.setVisibleFlag(row.id, t.number(PARAM_reverb_equalizer_on, 0.0) != 0.0 &&
                                         t.number(PARAM_REVERB_EQ_PEQ_on, 0.0) == 1.0);
            break;
        default:
            break;
        }
    }
}

} // namespace stereo_reverb
