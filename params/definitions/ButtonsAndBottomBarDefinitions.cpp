/*
 * Builds the definition rows of the buttons page, the bottom bars, the block meters, the status
 * bar and the popups, and hands them to a DefinitionContext in table order. Small constexpr
 * helpers each fill a DefinitionRow for one kind of element, and the tables are made from their
 * results, so the rows are fixed at compile time. Meter rows hold no readings: they name an index
 * into DisplayHistories and a scale. Popup rows refer to texts and answer lists that must outlive
 * them. defineButtonsAndBottomBar is the entry point; it passes the tables on one after another
 * and changes the section around the scope actions.
 */
#include "params/definitions/ButtonsAndBottomBarDefinitions.h"

#include "engine/DisplayHistories.h"
#include "params/ParamIds.h"
#include "params/definitions/ButtonsAndBottomBarTexts.h"

#include <array>

namespace {

// ---- Row helpers ------------------------------------------------------------------------
// One line per element. Pages are never translated; everything here is
// unsaved except the three scope actions once the Model has filled them.
// Shown, visible, column and width states that depend on other settings are
// set once the whole group exists (finishButtonsAndBottomBar), by the same
// rules the passes apply.

constexpr DefinitionRow page(std::int32_t id, const char* identifier, const char* name) {
    // Style 0 sets a page apart from a header, which has style 1. The flags are fixed here, so a
    // page that needs another flag cannot get it through this helper's arguments.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Page, .names = {name},
            .flags = kNotTranslated, .style = 0};
}

constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               int columns = 1, std::uint32_t flags = 0) {
    // The rows below pass column counts from 0 to 36. Flags come after the column count in the
    // argument list, so a header that needs a flag has to spell out its count, as the meter bar
    // headers do with their 1.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Header, .names = {name},
            .flags = flags, .style = 1, .columns = columns};
}

// A button has room for four names. Entries that a caller leaves out are null pointers: Help fills
// two, the word and a question mark, so its last two are null, and code that goes through the
// names has to expect that.
constexpr DefinitionRow button(std::int32_t id, const char* identifier,
                               std::array<const char*, 4> names, ButtonAction action,
                               std::uint32_t flags = 0, int width = 0) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::Button, .names = names,
            .flags = flags, .action = action, .width = width};
}

// These rows are the saved ones, so the helper does not set kNotSaved as lockNumber and wave do.
// The key passed here is what the setting is stored under, so renaming a key loses the link to
// values saved under the former one. The key and the shown name are separate arguments, and the
// name can change without touching saved values.
constexpr DefinitionRow scopeAction(std::int32_t id, const char* identifier, const char* key,
                                    const char* name) {
    return {.id = id, .identifier = identifier, .kind = ElementKind::EnumAction, .shortCode = "",
            .key = key, .names = {name}, .defaultRef = {.literal = -9999}, .width = 85};
}

constexpr DefinitionRow link(std::int32_t id, const char* identifier, const char* name,
                             const char* path, bool upload) {
    // The style tells the two directions apart: 1 for an upload link and 0 for a download link.
    // The path travels in the row's text field and is not derived from the id, so a changed id
    // does not change where the link leads.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Link, .names = {name},
            .style = upload ? 1 : 0, .text = path};
}

/// A layout lock: an unsaved integer that the layout-lock update writes.
constexpr DefinitionRow lockNumber(std::int32_t id, const char* identifier, const char* name,
                                   double maximum, double fullScale) {
    // The last argument ends up in the row's step field, not in a field of its own. Row 11060
    // therefore has maximum 1024 and step 65536, while row 10482 has 0 for both. kNotSaved is
    // fixed here because the layout-lock update writes these values and they are no user settings.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Int, .shortCode = "",
            .key = "", .names = {name}, .flags = kNotSaved, .maximum = maximum,
            .step = fullScale};
}

// The range is signed and counts from the start, so start plus range gives the other end. A range
// of 30 from -30 ends at 0 dB, and a range of -18 from 0 runs down to -18 dB. Major and minor are
// the steps of the scale's division, in dB.
constexpr MeterScale decibels(int range, int start, int major, int minor) {
    return {.kind = 1, .range = range, .start = start, .major = major, .minor = minor};
}

// Scales A to E serve several blocks each, so a change to one reaches all its users. A is used by
// the noise gate and the first multiband, and B by the three AGC scales.
constexpr MeterScale kScaleA = decibels(-18, 0, 6, 1);
constexpr MeterScale kScaleB = decibels(-36, 0, 6, 1);
constexpr MeterScale kScaleC = decibels(-24, 0, 6, 1);
// Starts at 12 and runs 24 dB down to -12, so 0 dB lies in the middle. The equalizer scales use
// it, where a band can be raised as well as lowered.
constexpr MeterScale kScaleD = decibels(-24, 12, 6, 1);
constexpr MeterScale kScaleE = decibels(-12, 0, 3, 1);
// A scale with no extent, used by filler row 10688 alone. Its steps are negative, so code that
// divides by a step or loops over marks must not treat them as ordinary distances.
constexpr MeterScale kScaleFiller = decibels(0, 0, -1, -1);
// Runs from -12 to 4 dB. It has the same range and start as kScaleFmBars and differs only in the
// major step, 3 here and 6 there. The printed scale uses this one and the FM bars the other; if
// the ends were changed in one of them only, the bars would no longer line up with the numbers
// beside them.
constexpr MeterScale kScaleFm = decibels(16, -12, 3, 1);
constexpr MeterScale kScaleLevels = decibels(30, -30, 6, 1);
// Runs from -6 to 12 dB. Meter 10631 and its scale row 10632 both take this constant, which keeps
// the bar and its numbers in step.
constexpr MeterScale kScaleMpxPower = decibels(18, -6, 6, 1);
constexpr MeterScale kScaleFmBars = decibels(16, -12, 6, 1);

/// A dB scale beside meters (box width 0, height 100 unless given).
constexpr DefinitionRow dbScale(std::int32_t id, const char* identifier, MeterScale scale,
                                std::uint32_t flags = 0) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayDbs,
                      .names = {"|"}, .flags = flags};
    // Only the scale is filled in. The row names no history, so the other members of its meter
    // description keep their defaults, and a scale has to be paired with its meters by giving both
    // matching scale constants.
    row.meter.scale = scale;
    return row;
}

/// A single level meter over meter `history` of the display histories (-1: none).
constexpr DefinitionRow meter(std::int32_t id, const char* identifier, int history,
                              MeterScale scale, int colourScheme, bool styleFlag, bool peakFlag,
                              std::uint32_t flags = 0) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::Meter,
                      .names = {"|"}, .flags = flags};
    // A negative history selects MeterSource::None but is still copied to the index. With -1 the
    // row has source None and index -1, so the index means something only after the source has
    // been checked. The designators have to stay in the order in which MeterSpec declares its
    // members, or the initializer does not compile.
    row.meter = MeterSpec{.source = history >= 0 ? MeterSource::History : MeterSource::None,
                          .index = history, .colourScheme = colourScheme, .scale = scale,
                          .styleFlag = styleFlag, .peakFlag = peakFlag};
    return row;
}

/// A dual level meter over histories `left` and `left` + 1.
constexpr DefinitionRow levels(std::int32_t id, const char* identifier, int left,
                               MeterScale scale, int colourScheme, bool styleFlag,
                               std::uint32_t flags = 0) {
    DefinitionRow row{.id = id, .identifier = identifier, .kind = ElementKind::DisplayTwo,
                      .names = {"|"}, .flags = flags};
    // The second bar is found by adding secondOffset to the index, so the right channel's history
    // has to come directly after the left one in DisplayHistories. If kLevelInputLeft were 8, the
    // row would read 8 and 9. Inserting another history between such a pair would make the second
    // bar show the wrong signal without any error. The peak flag is fixed to true here, whereas
    // meter leaves it to the caller.
    row.meter = MeterSpec{.source = MeterSource::History, .index = left,
                          .colourScheme = colourScheme, .secondOffset = 1, .scale = scale,
                          .styleFlag = styleFlag, .peakFlag = true};
    return row;
}

// Takes the row by value and returns the changed copy, so it can wrap a finished row inside a
// constexpr table. The hiss meter 10323 needs it, because meter has no size arguments; it becomes
// 700 wide and 15 high.
constexpr DefinitionRow sized(DefinitionRow row, int width, int height) {
    row.width = width;
    row.height = height;
    return row;
}

constexpr DefinitionRow wave(std::int32_t id, const char* identifier, std::uint32_t flags = 0) {
    // The default of 0.025 is the time span shown, in seconds: 25 ms, or 1,200 samples at 48 kHz.
    // A negative default would be taken as a count of samples instead. kNotSaved is combined with
    // the caller's flags, so a row that passes kVisibleOff or kBypassDisplay still stays unsaved.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Wave, .shortCode = "",
            .key = "", .names = {"|"}, .flags = flags | kNotSaved,
            .defaultRef = {.literal = 0.025}};
}

constexpr DefinitionRow bottomSwitch(std::int32_t id, const char* identifier) {
    // The size is fixed at 200 by 60 for both switches, 10350 in the first bottom bar and 10349 in
    // the second, so a change here alters the two bars alike.
    return {.id = id, .identifier = identifier, .kind = ElementKind::BottomSwitch,
            .names = {"|"}, .width = 200, .height = 60};
}

constexpr DefinitionRow summary(std::int32_t id, const char* identifier, const char* name,
                                int type, int width) {
    // The type goes into typeCode and does not identify a row: the CPU and the two sound card
    // summaries all use 38 and differ by id and name. The helper takes no flags, which is why the
    // FM summary 10420, which follows availability and has its own element kind, is written out in
    // full in the status bar table.
    return {.id = id, .identifier = identifier, .kind = ElementKind::SummaryMini, .names = {name},
            .typeCode = type, .width = width};
}

constexpr DefinitionRow warning(std::int32_t id, const char* identifier, const char* title,
                                const char* message, int width, int height,
                                std::int32_t remember = -1) {
    // Whether the popup offers to stay away in future follows from the remember id. Without one
    // the id is -1 and no offer is made, as for the sound card error 10668; any id from 0 up turns
    // the offer on. The two therefore cannot disagree, and a new warning needs only the id.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Warning, .names = {"|"},
            .popup = {.title = title, .message = message, .width = width, .height = height,
                      .rememberId = remember, .offerDontWarnAgain = remember >= 0}};
}

constexpr DefinitionRow question(std::int32_t id, const char* identifier, const char* title,
                                 const char* message, int width, int height,
                                 std::int32_t remember, std::span<const AnswerRow> answers) {
    // Unlike warning, this leaves offerDontWarnAgain at its default. A question's lasting choices
    // are answers of their own, the ones marked true with a label for the stored choice, and the
    // remember id says where that choice is kept. The span only refers to the answer list, so the
    // list must have static storage and be declared before the table that uses it.
    return {.id = id, .identifier = identifier, .kind = ElementKind::Question, .names = {"|"},
            .popup = {.title = title, .message = message, .width = width, .height = height,
                      .rememberId = remember, .answers = answers}};
}

constexpr DefinitionRow longText(std::int32_t id, const char* identifier, const char* text) {
    // The message is the row's default value, while the name is only the format around it. The
    // length limit is 1,023, so a longer message needs a larger limit here. In the table each of
    // these rows comes directly after the header that gives the message its title.
    return {.id = id, .identifier = identifier, .kind = ElementKind::DisplayText,
            .names = {"%s|"}, .maxLength = 1023, .defaultRef = {.literalText = text},
            .messageBody = true};
}

// ---- Answers ----------------------------------------------------------------------------

template <ButtonAction Yes, ButtonAction No>
constexpr std::array<AnswerRow, 4> kBandAnswers = {{
    {"Yes", Yes, 3},
    {"Yes, and don't ask again", Yes, 7, true, "Always set to default"},
    {"No", No, 2},
    {"No, and don't ask again", No, 1, true, "Always keep settings"},
}};

// The six band questions share one text and the same four labels, so the pair of actions is what
// says which block the answer is for. Each list needs its own pair: reusing one would make an
// answer about one compressor reset the bands of another.
constexpr auto kMultibandAnswers = kBandAnswers<ButtonAction::BandsYes0, ButtonAction::BandsNo0>;
constexpr auto kMicMultibandAnswers =
    kBandAnswers<ButtonAction::BandsYes1, ButtonAction::BandsNo1>;
// The numbers of the action pairs do not follow the order of the questions. The microphone
// multiband has pair 1 and the second multiband pair 2, although the second multiband's question
// is defined first. Go by the list a question names, not by its position.
constexpr auto kMultiband5Answers = kBandAnswers<ButtonAction::BandsYes2, ButtonAction::BandsNo2>;
constexpr auto kNaturalDynamicsAnswers =
    kBandAnswers<ButtonAction::BandsYes3, ButtonAction::BandsNo3>;
constexpr auto kNcmeAnswers = kBandAnswers<ButtonAction::BandsYes4, ButtonAction::BandsNo4>;
constexpr auto kNcmeBassAnswers = kBandAnswers<ButtonAction::BandsYes5, ButtonAction::BandsNo5>;

// Only No carries an action; both Yes answers do nothing further and leave the mode as it is. Yes
// is also the only choice that can be remembered. The numbers differ between lists: 1 belongs to
// the remembered Yes here, but to the remembered No in the lists with four answers, so code must
// not read it as the same answer everywhere.
constexpr AnswerRow kExtremeAnswers[] = {
    {"No", ButtonAction::ExtremeNo, 2},
    {"Yes", ButtonAction::None, 3},
    {"Yes, and don't ask again", ButtonAction::None, 1, true, "Always use Extreme Tweaker"},
};

// Both Yes answers run the update and both No answers run nothing, so the remembered forms differ
// from the plain ones only in being stored. A changed action has to be changed in both rows of its
// pair.
constexpr AnswerRow kLegacyClipperAnswers[] = {
    {"Yes", ButtonAction::UpdateLegacyClipper, 3},
    {"No", ButtonAction::None, 2},
    {"Yes, and don't ask again", ButtonAction::UpdateLegacyClipper, 7, true, "Always update"},
    {"No, and don't ask again", ButtonAction::None, 1, true, "Never update"},
};

// Closing is the only choice that can be remembered, so a stored answer to this question can only
// mean to close. No has no action and simply leaves the program running.
constexpr AnswerRow kCloseAnswers[] = {
    {"No", ButtonAction::None, 2},
    {"Yes", ButtonAction::CloseYes, 3},
    {"Yes, and don't ask again", ButtonAction::CloseYes, 1, true, "Always close"},
};

// Used only while the scope actions are defined. Any row defined while it is selected would lose
// the global processing section, so the entry point selects that section again right after them.
constexpr SectionTemplate kNoSection{1, "", ""};

// ---- The buttons pages ------------------------------------------------------------------

constexpr DefinitionRow kScopeActions[] = {
    scopeAction(10371, "ID_ENUMACTION_RESET", "Reset", "Reset|%s").passwordLocked().atLevel(0),
    scopeAction(10372, "ID_ENUMACTION_LOAD", "Load", "Load|%s").passwordLocked().atLevel(0),
    scopeAction(10373, "ID_ENUMACTION_SAVE", "Save", "Save|%s").passwordLocked().atLevel(0),
};

// The helpers take no page or header argument, so a row's place in the table is what relates it to
// the page and header before it, and moving a row can move it on the screen. The load and save
// links come in pairs that must carry the same number in their paths: 10384 for audio, 10385 for
// audio with FM and 10386 for everything. A mismatch would make a link save one scope and load
// another.
constexpr DefinitionRow kButtons[] = {
    lockNumber(11060, "ID_ENUMACTION_PRESETVELTA", "Presets|%d", 1024, 65536),
    header(14471, "ID_OPEN_PRESETVELTA_RECENT", "Recently used presets"),
    header(14472, "ID_OPEN_PRESETVELTA_CUSTOM", "Custom presets"),
    header(14473, "ID_OPEN_PRESETVELTA_REPAIR", "Repair presets"),
    header(14474, "ID_OPEN_PRESETVELTA_PROCES", "Processing presets"),
    header(14475, "ID_OPEN_PRESETVELTA_FM_AM", "FM/AM presets"),
    header(14476, "ID_OPEN_PRESETVELTA_INFO", "Preset information"),
    header(14477, "ID_OPEN_PRESETVELTA_OPTIONS", "Preset options"),
    header(14478, "ID_OPEN_PRESETVELTA_LOAD", "Load preset"),
    header(14479, "ID_OPEN_PRESETVELTA_MANAGE", "Manage preset"),
    button(14480, "ID_PRESETVELTA_CREATE", {"Create preset from file|"},
           ButtonAction::CreatePreset),
    button(14481, "ID_PRESETVELTA_SAVE_TO_CURRENT", {"Save current settings|"},
           ButtonAction::SaveCurrentSettings),
    button(14482, "ID_PRESETVELTA_EXPORT_CURRENT", {"Export current settings to file|"},
           ButtonAction::ExportCurrentSettings),
    button(14483, "ID_PRESETVELTA_EXPORT_PRESET", {"Export preset to file|"},
           ButtonAction::ExportPreset),
    button(14484, "ID_PRESETVELTA_CLEAR_RECENT", {"Clear recent presets|"},
           ButtonAction::ClearRecentPresets),
    header(10363, "ID_OPEN_BUTTONS2", "", 2).atLevel(0),
    button(10375, "ID_ENUMACTION_ABOUT", {"About|%s"}, ButtonAction::OpenAbout).atLevel(0),
    button(10376, "ID_ENUMACTION_HELP", {"Help|%s", "?|%s"}, ButtonAction::OpenHelp).atLevel(0),
    button(10422, "ID_ENUMACTION_DOWNLOAD", {"Download|%s", "?|%s"}, ButtonAction::OpenDownload)
        .atLevel(0),
    header(10364, "ID_OPEN_BUTTONS3", "").atLevel(0),
    // The web interface's page of settings-file links, under a name for
    // the screen (the classic pages show its links as their top bar).
    page(11726, "ID_SUBLEVEL_BUTTONS_WEBINTERFACE", "Settings files").atLevel(0),
    // The load links come first although their ids are higher.
    link(11730, "ID_LINK_LOAD_AUDIO", "LOAD AUDIO|%s", "/upload/preset/10384/", true).atLevel(0),
    link(11731, "ID_LINK_LOAD_AUDIO_FM", "LOAD AUDIO+FM|%s", "/upload/preset/10385/", true)
        .atLevel(0),
    link(11732, "ID_LINK_LOAD_ALL", "LOAD ALL|%s", "/upload/preset/10386/", true).atLevel(0),
    link(11727, "ID_LINK_SAVE_AUDIO", "SAVE AUDIO|%s", "/download/preset/10384/preset.qks", false)
        .atLevel(0),
    link(11728, "ID_LINK_SAVE_AUDIO_FM", "SAVE AUDIO+FM|%s", "/download/preset/10385/preset.qks",
         false)
        .atLevel(0),
    link(11729, "ID_LINK_SAVE_ALL", "SAVE ALL|%s", "/download/preset/10386/preset.qks", false)
        .atLevel(0),
};

// ---- Bottom bars 1 and 2 ----------------------------------------------------------------

using H = DisplayHistories;

// Several headers share a shown name and differ in id and identifier: IN, for example, appears as
// 12051, 13431 and 13220. Look rows up by id, since a name can match several. The level meters are
// doubled as well, 10301 with 10300 for the input and 10320 with 10319 for the output, over the
// same histories and scale, so a change to one usually belongs in its twin too. The FM wave and
// the MPX power rows start with kVisibleOff, as they depend on other settings.
constexpr DefinitionRow kBottomBars[] = {
    page(10340, "ID_SUBLEVEL_BOTTOM1", "BOTTOM 1").atLevel(0),
    page(10343, "ID_SUBLEVEL_BOTTOM1A", "BOTTOM 1A").atLevel(0),
    lockNumber(10482, "LOCK_MB_BANDS", "|%d", 0, 0),
    header(10330, "ID_OPEN_LEVELS4", "Levels", 18).atLevel(0),
    levels(10301, "OUTPUT_LEVEL_INPUT2", H::kLevelInputLeft, kScaleLevels, 4, false).atLevel(0),
    levels(10320, "OUTPUT_LEVEL_HARDLIMIT2", H::kLevelOutputLeft, kScaleLevels, 4, false)
        .atLevel(0),
    bottomSwitch(10350, "ID_BOTTOM_SWITCH2").atLevel(0),
    page(10344, "ID_SUBLEVEL_BOTTOM1B", "BOTTOM 1B").atLevel(0),
    header(10324, "ID_OPEN_LEVELS_FM_OUT2", "Input & Output", 36).atLevel(0),
    header(12280, "ID_OPEN_WAVE_INPUT", "Input"),
    header(13231, "ID_OPEN_WAVE_INPUT_QKXFP", "Input"),
    header(12281, "ID_OPEN_WAVE_OUTPUT", "Output"),
    header(13232, "ID_OPEN_WAVE_OUTPUT_QKXFP", "Output"),
    wave(10327, "OUTPUT_NORMAL_WAVE").atLevel(0),
    wave(10252, "OUTPUT_FM_WAVE", kVisibleOff).atLevel(0),
    wave(11062, "INPUT_WAVE_PHASEROTATION", kBypassDisplay),
    wave(11063, "OUTPUT_WAVE_PHASEROTATION", kBypassDisplay),
    page(10345, "ID_SUBLEVEL_BOTTOM1BHOR", "BOTTOM 1BHOR").atLevel(0),
    header(10332, "ID_OPEN_LEVELS6", "Levels", 36).atLevel(0),
    header(10325, "ID_OPEN_LEVELS_FM_OUT5", "Input & Output", 36).atLevel(0),
    page(10346, "ID_SUBLEVEL_BOTTOM1BVER", "BOTTOM 1BVER").atLevel(0),
    header(10331, "ID_OPEN_LEVELS5", "Levels", 4).atLevel(0),
    header(12051, "ID_OPEN_IO_IN", "IN"),
    header(13431, "ID_OPEN_IO_IN_METERBAR", "IN"),
    header(13220, "ID_OPEN_IO_IN_QKXFP", "IN"),
    header(12052, "ID_OPEN_IO_OUT", "OUT"),
    header(13230, "ID_OPEN_IO_OUT_QKXFP", "OUT"),
    header(14432, "ID_OPEN_IO_MPX", "MPX"),
    header(14433, "ID_OPEN_IO_ITU", "ITU"),
    header(12320, "ID_OPEN_IO_IN_SC", "I"),
    header(13289, "ID_OPEN_IO_IN2_SC", "I2"),
    header(12321, "ID_OPEN_IO_IN_WAVE", "IN SCOPE"),
    header(12322, "ID_OPEN_IO_OUT_WAVE", "OUT SCOPE"),
    header(12323, "ID_OPEN_IO_OUT_MPX", "OUT SPECTRUM"),
    header(12324, "ID_OPEN_IO_OUT_SC", "O"),
    header(13290, "ID_OPEN_IO_FMO_SC", "FM"),
    header(13291, "ID_OPEN_IO_LLO_SC", "LL"),
    header(13441, "ID_OPEN_IO_I_OVERVIEW", "Input scope and levels"),
    header(13442, "ID_OPEN_IO_O_OVERVIEW", "Output scope and levels"),
    dbScale(10622, "PARAM_OutputLevel_Display_DBS", kScaleLevels).atLevel(0),
    meter(10631, "ID_MpxPowerOut", H::kMpxPowerOut, kScaleMpxPower, 21, true, true, kVisibleOff),
    dbScale(10632, "PARAM_MpxputLevel_Display_DBS", kScaleMpxPower, kVisibleOff).atLevel(0),
    header(10326, "ID_OPEN_LEVELS_FM_OUT4", "Input & Output", 36).atLevel(0),
    header(10838, "ID_OPEN_LEVELS_FM_OUT4A", "MPX", 12).atLevel(0),
    page(10341, "ID_SUBLEVEL_BOTTOM2", "BOTTOM 2").atLevel(0),
    page(10347, "ID_SUBLEVEL_BOTTOM2A", "BOTTOM 2A").atLevel(0),
    header(10329, "ID_OPEN_LEVELS3", "Input & Output", 14).atLevel(0),
    levels(10300, "OUTPUT_LEVEL_INPUT", H::kLevelInputLeft, kScaleLevels, 4, false).atLevel(0),
    levels(10319, "OUTPUT_LEVEL_HARDLIMIT", H::kLevelOutputLeft, kScaleLevels, 4, false).atLevel(0),
    bottomSwitch(10349, "ID_BOTTOM_SWITCH").atLevel(0),
};

// ---- Bottom bar 2B: the block meters ----------------------------------------------------

constexpr std::uint32_t kMeterBar = kVisibleFollowsAvailability;
// Ties both the visible and the shown state to availability, where kMeterBar ties only the visible
// one. The wideband AGC scale 14448 and the second bass equalizer header 11262 use it.
constexpr std::uint32_t kFollowsAvailability =
    kVisibleFollowsAvailability | kShownFollowsAvailability;

// Mostly headers and scales. The hiss meter and the FM bars are the only meters in this table.
// Some blocks appear at several places, each with its own id: IB has six headers and TB three, so
// a change meant for the block has to be made at each of them. The single FM bars 10686 and 10687
// and the dual bar 14450 show the same two histories, which relies on kFmRightBar being kFmLeftBar
// plus 1. All the FM bars and their scale start with kVisibleOff.
constexpr DefinitionRow kBlockMeters[] = {
    page(10348, "ID_SUBLEVEL_BOTTOM2B", "BOTTOM 2B").atLevel(0),
    header(10358, "ID_OPEN_DECLIP_OUT3", "DC").atLevel(0),
    header(10328, "ID_OPEN_NOISEGATE_OUT3", "Noise gate", 7).atLevel(0),
    dbScale(10614, "PARAM_NoiseGate_Display_DBS", kScaleA, kVisibleFollowsAvailability).atLevel(0),
    sized(meter(10323, "ID_FMHISS_OutBar3", H::kFmHiss, decibels(-12, 0, 3, 1), 6, false, false,
                kBypassDisplay | kVisibleFollowsAvailability)
              .atLevel(0),
          700, 15),
    header(10596, "ID_OPEN_NATURALDYNAMICS_OUT3", "Natural Dynamics", 10).atLevel(0),
    header(13433, "ID_OPEN_NATURALDYNAMICS_OUT3_METERBAR", "Natural Dynamics", 1, kMeterBar),
    header(11429, "ID_OPEN_BASSKESTRIS_OUT3_0", "IB").atLevel(0),
    header(10351, "ID_OPEN_PHASEROTATOR_OUT3", "Phase rotator", 2).atLevel(0),
    header(11135, "ID_OPEN_NCME_OUT3", "Auto EQ", 0).atLevel(0),
    header(13434, "ID_OPEN_NCME_OUT3_METERBAR", "Auto EQ", 1, kMeterBar),
    header(13221, "ID_OPEN_NCME_OUT3_QKXFP", "Auto EQ"),
    dbScale(11136, "PARAM_NCME_Display_DBS", kScaleD).atLevel(0),
    header(11430, "ID_OPEN_BASSKESTRIS_OUT3_1", "IB").atLevel(0),
    header(10356, "ID_OPEN_AGC_OUT3", "AGC", 0).atLevel(0),
    header(13435, "ID_OPEN_AGC_OUT3_METERBAR", "AGC", 1, kMeterBar),
    header(13222, "ID_OPEN_AGC_OUT3_QKXFP", "AGC"),
    dbScale(10615, "PARAM_AGC_Display_DBS", kScaleB).atLevel(0),
    dbScale(11177, "PARAM_AGC_Display_DBS2", kScaleB).atLevel(0),
    dbScale(14448, "PARAM_AGC_Wideband_Display_DBS", kScaleB, kFollowsAvailability).atLevel(0),
    dbScale(10616, "PARAM_AGCCOMP_Display_DBS", kScaleC).atLevel(0),
    header(11431, "ID_OPEN_BASSKESTRIS_OUT3_2", "IB").atLevel(0),
    header(10360, "ID_OPEN_STEREO_OUT3", "Stereo", 4).atLevel(0),
    header(11240, "ID_OPEN_NCME_BASS_OUT3", "BEQ", 0).atLevel(0),
    header(13437, "ID_OPEN_NCME_BASS_OUT3_METERBAR", "BEQ", 1, kMeterBar),
    header(13223, "ID_OPEN_NCME_BASS_OUT3_QKXFP", "BEQ"),
    dbScale(11241, "PARAM_NCME_BASS_Display_DBS", kScaleD).atLevel(0),
    header(10892, "ID_OPEN_WB_AMP_3", "TB", 2).atLevel(0),
    header(14111, "ID_OPEN_BIYF_SBB_0", "SBB"),
    header(11706, "ID_OPEN_BASSKESTRIS_OUT3_3", "IB").atLevel(0),
    header(10359, "ID_OPEN_MULTIBAND_OUT3", "MB1", 10).atLevel(0),
    header(13224, "ID_OPEN_MULTIBAND_OUT3_QKXFP", "MB1"),
    dbScale(10617, "PARAM_MBOLD_Display_DBS", kScaleA).atLevel(0),
    header(10478, "ID_OPEN_MULTIBAND3_OUT3", "Multiband", 0).atLevel(0),
    header(13225, "ID_OPEN_MULTIBAND3_OUT3_QKXFP", "Multiband"),
    dbScale(10618, "PARAM_MULTIBAND3_Display_DBS", kScaleC).atLevel(0),
    header(11707, "ID_OPEN_BASSKESTRIS_OUT3_4", "IB").atLevel(0),
    header(11262, "ID_OPEN_NCME_BASS_OUT3_1", "BEQ", 0, kFollowsAvailability).atLevel(0),
    header(13447, "ID_OPEN_NCME_BASS_OUT3_METERBAR_1", "BEQ", 1, kMeterBar),
    dbScale(11263, "PARAM_NCME_BASS_Display_DBS_1", kScaleD).atLevel(0),
    header(11259, "ID_OPEN_WB_AMP_3_1", "TB", 2).atLevel(0),
    header(14112, "ID_OPEN_BIYF_SBB_1", "SBB"),
    header(10357, "ID_OPEN_BB_AMP_3", "BS").atLevel(0),
    header(10826, "ID_OPEN_MULTIBAND5_OUT3", "Multiband 2", 0).atLevel(0),
    header(13226, "ID_OPEN_MULTIBAND5_OUT3_QKXFP", "Multiband 2"),
    dbScale(10827, "PARAM_MULTIBAND5_Display_DBS", kScaleC).atLevel(0),
    header(11708, "ID_OPEN_BASSKESTRIS_OUT3_5", "IB").atLevel(0),
    header(11260, "ID_OPEN_WB_AMP_3_2", "TB", 2).atLevel(0),
    header(14113, "ID_OPEN_BIYF_SBB_2", "SBB"),
    header(11261, "ID_OPEN_BB_AMP_3_2", "BS").atLevel(0),
    header(11266, "ID_OPEN_CLIPPER_BC3_1", "BC").atLevel(0),
    dbScale(11267, "PARAM_CLIP_BC_Display_DBS3_1", kScaleE).atLevel(0),
    header(12287, "ID_OPEN_SINGLEBAND_OUT34", "WB"),
    header(10352, "ID_OPEN_SINGLEBAND_OUT3", "WB").atLevel(0),
    header(13227, "ID_OPEN_SINGLEBAND_OUT3_QKXFP", "WB"),
    dbScale(10619, "PARAM_SBOLD_Display_DBS", kScaleE).atLevel(0),
    header(10451, "ID_OPEN_SINGLEBAND2_OUT3", "WB").atLevel(0),
    dbScale(10620, "PARAM_SBNEW_Display_DBS", kScaleC).atLevel(0),
    header(11264, "ID_OPEN_CLIPPER_BC3", "BC").atLevel(0),
    header(13228, "ID_OPEN_CLIPPER_BC3_QKXFP", "BC"),
    dbScale(11265, "PARAM_CLIP_BC_Display_DBS3", kScaleE).atLevel(0),
    header(10353, "ID_OPEN_CLIPPER_OUT3", "Clip", 3).atLevel(0),
    header(13229, "ID_OPEN_CLIPPER_OUT3_QKXFP", "Clip"),
    dbScale(10621, "PARAM_CLIP_Display_DBS", kScaleE, kVisibleFollowsAvailability).atLevel(0),
    dbScale(10688, "PARAM_FM_Display_DummyFillerShouldBeRemoved", kScaleFiller).atLevel(0),
    {.id = 10689,
     .identifier = "LOCK_FMMPX_ON",
     .kind = ElementKind::Bool,
     .shortCode = "",
     .key = "",
     .names = {"|%s"},
     .flags = kNotSaved,
     .style = 0},
    header(10683, "ID_SUBLEVEL_FM2", "FM levels", 3).atLevel(0),
    meter(10685, "ID_FM_MpxBar", H::kFmMpxBar, kScaleFmBars, 21, true, true, kVisibleOff)
        .atLevel(0),
    dbScale(10684, "PARAM_FM_Display_DBS", kScaleFm, kVisibleOff).atLevel(0),
    meter(10686, "ID_FM_LeftBar", H::kFmLeftBar, kScaleFmBars, 24, true, true, kVisibleOff)
        .atLevel(0),
    meter(10687, "ID_FM_RightBar", H::kFmRightBar, kScaleFmBars, 24, true, true, kVisibleOff)
        .atLevel(0),
    levels(14450, "ID_FM_LRBar", H::kFmLeftBar, kScaleFmBars, 24, true, kVisibleOff),
};

// ---- Bottom bar 3 and the status bar ----------------------------------------------------

constexpr DefinitionRow kStatusBar[] = {
    page(10837, "ID_SUBLEVEL_BOTTOM3", "BOTTOM3").atLevel(0),
    header(10835, "ID_OPEN_LEVELS7", "Levels", 4).atLevel(0),
    dbScale(10836, "PARAM_OutputLevel_Display_DBS2", kScaleLevels).atLevel(0),
    page(10408, "ID_STATUSBAR", "STATUS BAR").atLevel(0),
    header(10417, "ID_OPEN_STATUSBAR", "", 2).atLevel(0),
    summary(10421, "ID_QUALITYLATENCYMINI", "%d|", 37, 25).atLevel(0),
    summary(10666, "ID_CPUMINI", "|", 38, 15).atLevel(0),
    DefinitionRow{.id = 10420,
                  .identifier = "ID_FMMINI",
                  .kind = ElementKind::FmMini,
                  .names = {"%s|"},
                  .flags = kVisibleFollowsAvailability,
                  .width = 55}
        .atLevel(0),
    summary(10424, "ID_SOUNDCARDNORMALMINI", "NO|", 38, 15).atLevel(0),
    summary(10423, "ID_SOUNDCARDFMMINI", "FM|", 38, 15).atLevel(0),
};

// ---- Warnings, questions and notices ----------------------------------------------------

constexpr DefinitionRow kWarnings[] = {
    warning(14461, "ID_QkHelpBox", "Help", kText_ID_QkHelpBox, 400, 300).atLevel(0),
    warning(13204, "ID_QkMessageBox", "Message", kText_ID_QkMessageBox, 400, 300).atLevel(0),
    warning(10648, "PARAM_WARNING_EXCEPTION", "Error", kText_PARAM_WARNING_EXCEPTION, 400, 300)
        .atLevel(0),
    warning(11288, "PARAM_WARNING_QUADRELE", "Quadrel error!", kText_PARAM_WARNING_QUADRELE, 400,
            300)
        .atLevel(0),
    warning(10706, "PARAM_WARNING_PNR", "Dehummer", kText_PARAM_WARNING_PNR, 256, 140).atLevel(0),
    warning(10758, "PARAM_WARNING_ADBP_SMOOTH_SLOPE", "Preset upgrade warning: Advanced Clipper",
            kText_PARAM_WARNING_ADBP_SMOOTH_SLOPE, 320, 220)
        .atLevel(0),
    warning(10668, "PARAM_ERROR_SOUNDCARD", "Sound card error", kText_PARAM_ERROR_SOUNDCARD, 400,
            150)
        .atLevel(0),
    warning(10430, "PARAM_WARNING_LATENCY", "Low latency quality warning",
            kText_PARAM_WARNING_LATENCY, 550, 240, PARAM_low_latency_quality_warning_dontshow)
        .atLevel(0),
    warning(10434, "PARAM_WARNING_FMCALIB", "FM Calibration info", kText_PARAM_WARNING_FMCALIB, 600,
            420)
        .atLevel(0),
    warning(10432, "PARAM_WARNING_BS412", "Important information about BS412",
            kText_PARAM_WARNING_BS412, 640, 420, PARAM_bs412_quality_warning_dontshow)
        .atLevel(0),
    warning(11198, "PARAM_WARNING_BS412AC", "BS412 level warning", kText_PARAM_WARNING_BS412AC, 320,
            224, PARAM_bs412action_warning_dontshow)
        .atLevel(0),
    warning(11003, "PARAM_WARNING_POLARST", "Important information about Polar Stereo",
            kText_PARAM_WARNING_POLARST, 320, 192, PARAM_polarstereo_warning_dontshow)
        .atLevel(0),
    warning(10429, "PARAM_WARNING_FM_QUAL", "FM processing warning", kText_PARAM_WARNING_FM_QUAL,
            286, 170, PARAM_fm_quality_warning_dontshow)
        .atLevel(0),
    warning(10887, "PARAM_WARNING_STRDS", "Stereo/RDS encoder not working!",
            kText_PARAM_WARNING_STRDS, 227, 160, PARAM_stereords_dontshow)
        .atLevel(0),
    warning(10433, "PARAM_WARNING_WEBINTE", "Web interface", kText_PARAM_WARNING_WEBINTE, 256, 168)
        .atLevel(0),
    warning(10669, "PARAM_WARNING_TRANSLA", "Translations", kText_PARAM_WARNING_TRANSLA, 240, 160)
        .atLevel(0),
    warning(10894, "PARAM_WARNING_BUT_DEE", "Butterworth FM de-emphasis",
            kText_PARAM_WARNING_BUT_DEE, 555, 176, PARAM_butterworth_deemphasis_warning_dontshow)
        .atLevel(0),
    warning(11194, "PARAM_WARNING_BREAKAW", "Breakaway Pipeline warning",
            kText_PARAM_WARNING_BREAKAW, 320, 176, PARAM_breakaway_warning_dontshow)
        .atLevel(0),
    warning(11195, "PARAM_WARNING_NOISEGA", "Noise gate warning", kText_PARAM_WARNING_NOISEGA, 320,
            256, PARAM_noisegate_warning_dontshow)
        .atLevel(0),
    warning(11196, "PARAM_WARNING_AGC", "AGC level warning", kText_PARAM_WARNING_AGC, 320, 200,
            PARAM_agclevel_warning_dontshow)
        .atLevel(0),
    warning(11197, "PARAM_WARNING_LOWINPU", "Low input level warning", kText_PARAM_WARNING_LOWINPU,
            320, 256, PARAM_lowinput_warning_dontshow)
        .atLevel(0),
    warning(11254, "PARAM_WARNING_HIGHCPU", "CPU load warning", kText_PARAM_WARNING_HIGHCPU, 300,
            300, PARAM_toohighcpu_warning_dontshow)
        .atLevel(0),
    warning(11710, "PARAM_WARNING_NOINPUT", "No audio warning", kText_PARAM_WARNING_NOINPUT, 400,
            256, PARAM_no_input_warning_dontshow)
        .atLevel(0),
    question(10501, "PARAM_WARNING_MBBANDS", "Multiband compressor 1 - Bands", kBandQuestionText,
             356, 136, PARAM_multiband_reset_dontshow, kMultibandAnswers)
        .atLevel(0),
    question(10830, "PARAM_WARNING_MB5BANDS", "Multiband compressor 2 - Bands", kBandQuestionText,
             356, 136, PARAM_multiband5_reset_dontshow, kMultiband5Answers)
        .atLevel(0),
    question(11375, "PARAM_WARNING_MB3MICBANDS", "Microphone Multiband compressor bands",
             kBandQuestionText, 356, 136, PARAM_multiband3mic_reset_dontshow, kMicMultibandAnswers)
        .atLevel(0),
    question(11137, "PARAM_WARNING_NCMEBANDS", "Auto eq bands", kBandQuestionText, 356, 136,
             PARAM_ncme_reset_dontshow, kNcmeAnswers)
        .atLevel(0),
    question(11239, "PARAM_WARNING_NCMEBASSBANDS", "Bass eq bands", kBandQuestionText, 356, 136,
             PARAM_ncme_bass_reset_dontshow, kNcmeBassAnswers)
        .atLevel(0),
    question(10597, "PARAM_WARNING_NDBANDS", "Natural Dynamics bands", kBandQuestionText, 356, 136,
             PARAM_naturaldynamics_reset_dontshow, kNaturalDynamicsAnswers)
        .atLevel(0),
    question(10680, "PARAM_WARNING_EXTREME", "Extreme Tweaker mode", kText_PARAM_WARNING_EXTREME,
             340, 136, PARAM_warning_extreme_dontshow, kExtremeAnswers)
        .atLevel(0),
    question(13206, "PARAM_WARNING_LEGACYCLIPPER", "Legacy clipper mode",
             kText_PARAM_WARNING_LEGACYCLIPPER, 400, 168, PARAM_warning_legacyclipper_dontshow,
             kLegacyClipperAnswers)
        .atLevel(0),
    question(10609, "PARAM_WARNING_CLOSE", "Close warning", kText_PARAM_WARNING_CLOSE, 400, 84,
             PARAM_close_dontshow, kCloseAnswers)
        .atLevel(0),
    warning(14465, "PARAM_WARNING_LIVEWIRE_48KHZ", "Adjust sample rate",
            kText_PARAM_WARNING_LIVEWIRE_48KHZ, 450, 160, PARAM_switch_to_48kHz_dontshow)
        .atLevel(0),
    warning(10888, "PARAM_WARNING_DECLIPGUISRATE", "Declipping not shown in GUI",
            kText_PARAM_WARNING_DECLIPGUISRATE, 207, 160, PARAM_declipguisrate_dontshow)
        .atLevel(0),
    warning(11700, "PARAM_WARNING_SCHEDULER", "Scheduler info", kText_PARAM_WARNING_SCHEDULER, 256,
            280, PARAM_scheduler_dontshow)
        .atLevel(0),
    warning(11702, "PARAM_WARNING_CONTROLKE", "Precise control", kText_PARAM_WARNING_CONTROLKE, 440,
            256, PARAM_controlkey_dontshow)
        .atLevel(0),
    warning(11703, "PARAM_WARNING_QUADREL0", "Legacy Quadrel version", kText_PARAM_WARNING_QUADREL0,
            440, 128, PARAM_quadrel0_dontshow)
        .atLevel(0),
    warning(13046, "PARAM_WARNING_NORBUFF", "Sound card buffer problem - Normal Output",
            kText_PARAM_WARNING_NORBUFF, 512, 256, PARAM_buffer_normal_failed_warning_dontshow)
        .atLevel(0),
    warning(13047, "PARAM_WARNING_FM_BUFF", "Sound card buffer problem - FM Output",
            kText_PARAM_WARNING_FM_BUFF, 512, 232, PARAM_buffer_fm_failed_warning_dontshow)
        .atLevel(0),
    warning(13202, "PARAM_WARNING_AUTODEP", "Deprecated settings modified",
            kText_PARAM_WARNING_AUTODEP, 440, 160, PARAM_autodep_dontshow)
        .atLevel(0),
    header(13924, "ID_OPEN_WEIRD", "Potential issues"),
    header(13925, "PARAM_MESSAGE_NOISEGA", "Noise gate may be doing too much", 1, kVisibleOff),
    longText(13926, "PARAM_MESSAGE_NOISEGA_LONG", kText_PARAM_MESSAGE_NOISEGA_LONG),
    header(13927, "PARAM_MESSAGE_LOWINPU", "The input level is very low", 1, kVisibleOff),
    longText(13928, "PARAM_MESSAGE_LOWINPU_LONG", kText_PARAM_MESSAGE_LOWINPU_LONG),
    header(13929, "ID_MESSAGE_PNR_CONTIN", "Dehummer Continuous Learning is enabled", 1,
           kVisibleOff),
    longText(13930, "ID_MESSAGE_PNR_CONTIN_LONG", kText_ID_MESSAGE_PNR_CONTIN_LONG),
    button(13931, "ID_MESSAGE_PNR_CONTIN_BUTTON", {"Turn Continuous Learning off|%s"},
           ButtonAction::StopPnrLearning),
};

} // namespace

// Has to run before the finishing step that sets the states depending on other settings, since
// that step needs the whole group to exist. The selected section stays in force for the
// definitions that follow until another is selected, which makes the order of the calls below part
// of the result.
void defineButtonsAndBottomBar(DefinitionContext& context) {
    context.selectSection(kSectionGlobalProcessing);
    // This page and its header are defined singly because the section has to change between them
    // and the scope actions. Put into a table with those actions, they would all be defined under
    // one section.
    context.define(page(10361, "ID_SUBLEVEL_BUTTONS", "BUTTONS").atLevel(0));
    context.define(header(10362, "ID_OPEN_BUTTONS", "", 5).atLevel(0));
    // The scope actions are saved under their keys alone, once the Model has
    // given them their options.
    context.selectSection(kNoSection);
    // Comes straight after header 10362, so that Reset, Load and Save stand first under it, ahead
    // of the rows in kButtons.
    context.defineAll(kScopeActions);
    // Without this second selection the rows of all five tables below would be defined under
    // kNoSection.
    context.selectSection(kSectionGlobalProcessing);
    context.defineAll(kButtons);
    // The first row of this table is a page, so the bars start apart from the settings file links
    // that end kButtons. A row added in front of that page would fall in with the links instead.
    context.defineAll(kBottomBars);
    // Continues the second bottom bar, whose page 10341 is defined in the table before. Page 2B is
    // the first row here, so this call has to stay after kBottomBars.
    context.defineAll(kBlockMeters);
    // Brings the third bottom bar as well as the status bar, each opened by its own page row.
    context.defineAll(kStatusBar);
    // The popups come last and have no page row of their own. Their remember ids name parameters
    // that none of these tables define. The table ends with the notices: headers that start with
    // kVisibleOff, each followed by its long text, and for the dehummer also by a button that
    // turns the learning off.
    context.defineAll(kWarnings);
}
