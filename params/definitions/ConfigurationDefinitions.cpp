/*
 * Builds the first part of the parameter tree: root pages, window placement, configuration,
 * application settings, scheduler and remembered answers. The content sits in compile-time tables
 * of DefinitionRow, and the small factory functions fill the fields that one kind of element
 * needs. Most rows name their default by a pointer to a ConfigurationDefaults member, so the
 * tables stay constant while the values come from the context at run time. defineRootAndOverview
 * and defineConfiguration hand the tables to the DefinitionContext in tree order and switch its
 * current section between them, so the order of these calls is part of the result.
 * ConfigurationHooks receives what reaches beyond the tree: zoom, vector paths and the CPU and
 * latency page. The span functions give read access to some of the same tables.
 */
#include "params/definitions/ConfigurationDefinitions.h"

#include "dsp/VectorPaths.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionIds.h"
#include "params/options/OptionTables.h"
#include "params/sync/SettingBindings.h"

#include <iterator>

namespace {

using CD = ConfigurationDefaults;

// The categories the views' masks test, where an element is not in the
// group's own (the user interface).
constexpr std::uint16_t kMessagesCategory = 1; ///< system info, warnings and questions
/// The configuration page's head and the window's start-up places.
constexpr std::uint16_t kStartupCategory = 2;
// The category values here are distinct powers of two, so one mask can select several of them; a
// new one must be a free bit, not the next integer. This one is attached row by row, because the
// configuration table mixes categories. A row there without an inCategory call, such as the
// language selector, keeps the category DefinitionRow starts with.
constexpr std::uint16_t kProcessingCategory = 8; ///< bypass and the hear buttons
// Covers the latency, quality, FM / HD, sound card and sample rate rows of the application
// settings table. The first six rows of that table, from its page down to the graphical settings,
// carry no category of their own.
constexpr std::uint16_t kIoCategory = 32;
// Put on the whole table of active presets at once, which matches the separate section those rows
// are defined in.
constexpr std::uint16_t kPresetInfoCategory = 64;
// Reaches the scheduler in two ways: the page row names it directly, while the setting rows and
// the per-entry rows get it through inCategory on their tables. A change has to keep all three in
// step, or the page and its content would answer to different masks.
constexpr std::uint16_t kSchedulerCategory = 128;

// Names a row by its id and its identifier text in one go.
#define ROW_ID(identifier) defid::identifier, #identifier

// The first two parameters are meant to be filled by ROW_ID, which expands to the id and its
// spelling as two arguments. Depth and level follow each other and have the same type, so swapping
// them compiles without complaint. With {"Application settings"}, 1, 100 the page gets style 1 and
// level 100. There is no parameter for flags or a condition, which is why the scheduler page is
// written out field by field.
constexpr DefinitionRow page(std::int32_t id, const char* identifier,
                             std::array<const char*, 4> names, std::int32_t depth,
                             std::int32_t level) {
    // Designated initialisers have to follow the declaration order of DefinitionRow, and fields
    // not named keep that struct's own defaults. The depth has no field of its own and travels in
    // style. Name slots that the caller leaves out become null pointers.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Page,
            .names = names,
            .level = level,
            .style = depth};
}

// The value, flags and condition are positional, so a row that needs a late one must spell out
// those before it: the low latency headers pass 1 and 0 just to reach RowCondition::LowLatency.
// Only a single name is taken, without shorter alternatives.
constexpr DefinitionRow header(std::int32_t id, const char* identifier, const char* name,
                               std::int32_t level, std::int32_t value = 1, std::uint32_t flags = 0,
                               RowCondition condition = RowCondition::Always) {
    // The value parameter ends up in style, the same field that holds a page's depth and a
    // toggle's variant, so its meaning depends on the kind. Most headers use 1, "User interface"
    // passes 2 and the time schedule header passes 3. Headers have no key, short code or default,
    // since they hold no setting.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Header,
            .names = {name},
            .level = level,
            .flags = flags,
            .condition = condition,
            .style = value};
}

// A button has no key, short code or default because there is no value behind it; the ButtonAction
// alone tells what a press means. Its name still ends in the bar that separates a label from its
// value format in other rows, with nothing after it, as in "Log in|".
constexpr DefinitionRow button(std::int32_t id, const char* identifier, const char* name,
                               std::int32_t level, ButtonAction action, std::uint32_t flags = 0) {
    // Style and condition are not set here, so buttons use the defaults of DefinitionRow for both.
    // Password locking and a category are added by the chained calls at the place of use.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Button,
            .names = {name},
            .level = level,
            .flags = flags,
            .action = action};
}

// On/off settings are kept as doubles, 0 for off and 1 for on, hence the pointer to a double
// member; a bool member of the defaults record would not compile here. Names run from the longest
// wording to the shortest. Where kInverted is passed, the key states the stored meaning and the
// label its opposite: "Hide medians" is stored, "Show median levels" is displayed, so a change to
// either text must keep them opposed.
constexpr DefinitionRow toggle(std::int32_t id, const char* identifier, const char* code,
                               const char* key, std::array<const char*, 4> names,
                               std::int32_t level, double CD::*source, std::uint32_t flags = 0,
                               std::int32_t style = 0) {
    // The member pointer is stored, not the value, so the row can be a constant although the
    // defaults are known only at run time. For example, &CD::iconify stands for 1 with a
    // default-constructed record. Style comes after flags, so the scheduler toggles pass 0 for
    // flags in order to set style 1.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Bool,
            .shortCode = code,
            .key = key,
            .names = names,
            .level = level,
            .flags = flags,
            .style = style,
            .defaultRef = {.number = source}};
}

// A remembered answer of a warning or question: an enumeration whose options
// its popup adds later, so until then it has none and is not written.
constexpr DefinitionRow rememberedChoice(std::int32_t id, const char* identifier, const char* code,
                                         const char* key, const char* label, std::int32_t appWord) {
    // The default comes from a numbered word of the application block instead of a named member,
    // so appWord has to be a valid index into the 64 elements of appBlockWords, 0 to 63.
    // kNotAvailable matches the empty option list that the row starts with.
    return {.id = id,
            .identifier = identifier,
            .kind = ElementKind::Enum,
            .shortCode = code,
            .key = key,
            .names = {label},
            .level = 100,
            .flags = kNotTranslated | kNotAvailable,
            .valueStep = 512,
            .defaultRef = {.appWord = appWord}};
}

// ---------------------------------------------------------------------------
// Root and overview
// ---------------------------------------------------------------------------

constexpr DefinitionRow kRootRows[] = {
    page(ROW_ID(ID_TOPLEVEL), {"Lumivox"}, 0, 100),
    page(ROW_ID(ID_GLOBAL_OVERVIEW), {"Overview"}, 0, 100),
};

// Window geometry: hidden, kept through every scope reset.
constexpr DefinitionRow kGeometryRows[] = {
    {ROW_ID(PARAM_MainWindowPos_X),
     ElementKind::Float,
     "GlobWPX",
     "Main Window position X",
     {"Main Window position X|%.0f"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     3,
     1,
     -32768,
     32768,
     65536,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::windowX}},
    {ROW_ID(PARAM_MainWindowPos_Y),
     ElementKind::Float,
     "GlobWPY",
     "Main Window position Y",
     {"Main Window position Y|%.0f"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     3,
     1,
     -32768,
     32768,
     65536,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::windowY}},
    {ROW_ID(PARAM_MainWindow_DPI),
     ElementKind::Dec,
     "GlobWDPI",
     "Main Window DPI",
     {"Detected DPI|%d"},
     100,
     kNotTranslated | kResetClass0 | kNotEditable | kNoRestoreOnStart,
     RowCondition::Always,
     0,
     10,
     0,
     0,
     9999,
     9999,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::dpi}},
    {ROW_ID(PARAM_MainWindowPos_WIDTH),
     ElementKind::Float,
     "GlobWPWi",
     "Main Window width",
     {"Main Window width at DPI of 96 (100%%)|%.0f"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     3,
     1,
     -32768,
     32768,
     65536,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::windowWidth}},
    {ROW_ID(PARAM_MainWindowPos_HEIGHT),
     ElementKind::Float,
     "GlobWPHi",
     "Main Window height",
     {"Main Window height at DPI of 96 (100%%)|%.0f"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     3,
     1,
     -32768,
     32768,
     65536,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::windowHeight}},
    {ROW_ID(PARAM_ClientWidth),
     ElementKind::Int,
     "GlobClWi",
     "Client width",
     {"Window width|%d px"},
     100,
     kNotTranslated | kNotSaved | kAvailableWhenHosted,
     RowCondition::Always,
     0,
     8,
     0,
     320,
     7680,
     32767,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::clientWidth}},
    {ROW_ID(PARAM_ClientHeight),
     ElementKind::Int,
     "GlobClHi",
     "Client height",
     {"Window height|%d px"},
     100,
     kNotTranslated | kNotSaved | kAvailableWhenHosted,
     RowCondition::Always,
     0,
     8,
     0,
     256,
     4320,
     32767,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::clientHeight}},
    toggle(ROW_ID(PARAM_MainWindowPos_MAXIMIZED), "GlobWPMx", "Main Window Maximized",
           {"Main Window Maximized|%s"}, 100, &CD::maximized, kNotTranslated | kResetClass0),
    {ROW_ID(PARAM_INPUT_WAVE),
     ElementKind::Wave,
     "ScWvIn",
     "Main waveform displays interval time",
     {},
     0,
     kNotTranslated,
     RowCondition::Always,
     0,
     20,
     0,
     0,
     0,
     0,
     1,
     1,
     {},
     0,
     0,
     {.literal = 0.0125}},
};

// Where the window opens at start-up.
constexpr DefinitionRow kStartupPlaceRowsTable[] = {
    {ROW_ID(PARAM_DISPLAY_DI_0),
     ElementKind::Int,
     "WindTop",
     "Startup window top",
     {"Startup window top|%d"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     8,
     0,
     0,
     32768,
     32768,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::startupTop}},
    {ROW_ID(PARAM_DISPLAY_DI_1),
     ElementKind::Int,
     "WindBot",
     "Startup window bottom",
     {"Startup window bottom|%d"},
     100,
     kNotTranslated | kResetClass0,
     RowCondition::Always,
     0,
     8,
     0,
     0,
     32768,
     32768,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::startupBottom}},
};
// Gives both start-up rows the same category, so that the rows need not repeat it. The table above
// serves just as input for this line; the definition code uses the result, and using the input
// instead would lose the category.
constexpr auto kStartupPlaceRows = inCategory(kStartupCategory, kStartupPlaceRowsTable);

// The active preset of each category, under "Preset info".
constexpr DefinitionRow kActivePresetRowsTable[] = {
    {.id = defid::ID_PRESETVELTA_ACTIVE_CONFIG,
     .identifier = "ID_PRESETVELTA_ACTIVE_CONFIG",
     .kind = ElementKind::String,
     .shortCode = "ActConf",
     .key = "Config source",
     .names = {"Active configuration preset|%s"},
     .maxLength = 384,
     .defaultRef = {.text = &CD::activeConfigPreset}},
    {.id = defid::ID_PRESETVELTA_ACTIVE_REPAIR,
     .identifier = "ID_PRESETVELTA_ACTIVE_REPAIR",
     .kind = ElementKind::String,
     .shortCode = "ActRepr",
     .key = "Repair source",
     .names = {"Active repair preset|%s"},
     .maxLength = 384,
     .defaultRef = {.text = &CD::activeRepairPreset}},
    {.id = defid::ID_PRESETVELTA_ACTIVE_PROCESSING,
     .identifier = "ID_PRESETVELTA_ACTIVE_PROCESSING",
     .kind = ElementKind::String,
     .shortCode = "ActProc",
     .key = "Processing source",
     .names = {"Active processing preset|%s"},
     .maxLength = 384,
     .defaultRef = {.text = &CD::activeProcessingPreset}},
    {.id = defid::ID_PRESETVELTA_ACTIVE_TRANSMITTER,
     .identifier = "ID_PRESETVELTA_ACTIVE_TRANSMITTER",
     .kind = ElementKind::String,
     .shortCode = "ActTrans",
     .key = "Transmitter source",
     .names = {"Active transmitter preset|%s"},
     .maxLength = 384,
     .defaultRef = {.text = &CD::activeTransmitterPreset}},
};
// These rows name neither level nor flags and so take the defaults of DefinitionRow, unlike the
// geometry rows, which are at level 100. Their defaults are text members of the defaults record,
// one path for each preset category.
constexpr auto kActivePresetRows = inCategory(kPresetInfoCategory, kActivePresetRowsTable);

// Format code 0x0FFFFFFF: snapping mode 0x10 with -1 decimals; scale 100 reads "100%".
constexpr DefinitionRow kZoomRowsTable[] = {
    {ROW_ID(PARAM_Zoom),
     ElementKind::Float,
     "VekZoomt",
     "Zoom",
     {"Zoom|%3.f%%"},
     100,
     0,
     RowCondition::Always,
     0,
     3,
     268435455,
     0.5,
     2.0,
     10,
     1,
     100,
     {},
     0,
     0,
     {.number = &CD::zoom}},
    {ROW_ID(PARAM_Compact),
     ElementKind::Float,
     "VekKrimp",
     "Compactness",
     {"Compactness|%3.f%%"},
     100,
     0,
     RowCondition::Always,
     0,
     3,
     268435455,
     0.25,
     1.25,
     10,
     1,
     100,
     {},
     0,
     0,
     {.number = &CD::compactness}},
};
// Both values are stored as factors and shown as percentages through the scale of 100. Zoom ranges
// from 0.5 to 2.0, displayed as 50% to 200%, and compactness from 0.25 to 1.25, displayed as 25%
// to 125%. A factory value of 1.0 reads 100%. Code that reads the settings must expect the factor,
// not the percentage.
constexpr auto kZoomRows = inCategory(kStartupCategory, kZoomRowsTable);

// ---------------------------------------------------------------------------
// Configuration page
// ---------------------------------------------------------------------------

constexpr DefinitionRow kConfigurationRows[] = {
    {.id = defid::ID_BEGIN_ALLSETTINGS_START,
     .identifier = "ID_BEGIN_ALLSETTINGS_START",
     .kind = ElementKind::Marker,
     .names = {"---ALLSETTINGS START---"}},
    toggle(ROW_ID(PARAM_HACK_LowLatencyDualProcessingHack), "HACK_Dua",
           "HACK: LowLatencyDualProcessingHack", {"LowLatencyDualProcessingHack|%s"}, 100,
           &CD::lowLatencyDualProcessing, kNotTranslated)
        .inCategory(kStartupCategory),
    page(ROW_ID(ID_SUBLEVEL_GLOBAL), {"Configuration", "Config"}, 0, 0)
        .inCategory(kStartupCategory),
    DefinitionRow{.id = defid::NOSAVEPARAM_SWVERSION,
                  .identifier = "NOSAVEPARAM_SWVERSION",
                  .kind = ElementKind::DisplayText,
                  .names = {"Software version|%s"},
                  .maxLength = 16,
                  .defaultRef = {.text = &CD::versionText}}
        .inCategory(kStartupCategory),
    DefinitionRow{.id = defid::NOSAVEPARAM_SWUPTIME,
                  .identifier = "NOSAVEPARAM_SWUPTIME",
                  .kind = ElementKind::DisplayText,
                  .names = {"Uptime|%s"},
                  .maxLength = 24}
        .inCategory(kStartupCategory),
    button(ROW_ID(NOSAVEPARAM_BUTTON_VISITWEBSITE), "Visit the Lumivox web site|", 100,
           ButtonAction::VisitWebsite)
        .inCategory(kStartupCategory),
    DefinitionRow{.id = defid::ID_KORVAN_KOEK_ERRORS,
                  .identifier = "ID_KORVAN_KOEK_ERRORS",
                  .kind = ElementKind::CodecErrorList,
                  .maxLength = 64}
        .inCategory(kStartupCategory),
    header(ROW_ID(ID_OPEN_BYPASS), "Bypass", 0).passwordLocked().inCategory(kProcessingCategory),
    toggle(ROW_ID(PARAM_Bypass), "GlobByps", "Bypass Lumivox",
           {"Bypass processing|%s", "BYPASS|%s"}, 0, &CD::bypass)
        .boundTo(LUMIVOX_INSTANCE_FIELD(bypass))
        .passwordLocked()
        .inCategory(kProcessingCategory),
    header(ROW_ID(ID_OPEN_LANGUAGE), "Language", 0).passwordLocked(),
    {.id = defid::PARAM_Language,
     .identifier = "PARAM_Language",
     .kind = ElementKind::Enum,
     .shortCode = "LANGUAGE",
     .key = "Language",
     .names = {"Language|%s"},
     .level = 0,
     .flags = kAllowUnlisted | kWidth50AboveLevel3 | kPasswordLocked,
     .valueStep = 256,
     .defaultRef = {.number = &CD::languageIndex},
     .optionSource = OptionSource::Languages},
    button(ROW_ID(NOSAVEPARAM_EXPORT_LANGUAGE), "Export language file Export.qkl|", 4,
           ButtonAction::ExportLanguage, kWidth50)
        .passwordLocked(),
    header(ROW_ID(ID_OPEN_SYSTEM_UPTIME), "System info", 100).inCategory(kMessagesCategory),
    header(ROW_ID(ID_Debug_Settings), "Developer and debugging settings", 100)
        .inCategory(kMessagesCategory),
    header(ROW_ID(ID_OPEN_ICONIFY), "User interface", 0, 2).passwordLocked(),
    toggle(ROW_ID(PARAM_Iconify), "AnyIcon", "Iconify on minimize", {"Minimize to system tray|%s"},
           0, &CD::iconify),
    toggle(ROW_ID(PARAM_IconifyAtStartup), "GlobIcon", "Iconify at startup",
           {"Start minimized in system tray|%s", "Start in tray|%s"}, 0, &CD::iconifyAtStartup),
    {.id = defid::PARAM_OperatingMode,
     .identifier = "PARAM_OperatingMode",
     .kind = ElementKind::Enum,
     .shortCode = "MODE",
     .key = "Operating mode",
     .names = {"Operating mode|%s"},
     .level = 0,
     .flags = kPasswordLocked,
     .options = kOperatingModeOptions,
     .valueStep = 16,
     .defaultRef = {.number = &CD::operatingMode},
     .popupLink = 10680}, // PARAM_WARNING_EXTREME, asked only on the way into mode 4
    toggle(ROW_ID(PARAM_GUI_show_tooltips), "GuiToolT", "Show tooltips", {"Show tooltips|%s"}, 0,
           &CD::showTooltips)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_Force_show_deprecated_settings), "GlobDepr",
           "Force display deprecated settings",
           {"Show deprecated settings|%s", "Show deprecated|%s"}, 0, &CD::showDeprecated)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_Force_keep_deprecated_settings), "GlobDepK", "Keep deprecated settings",
           {"Clean up unused deprecated settings on preset load|%s", "Clean up deprecated|%s"}, 0,
           &CD::keepDeprecated, kInverted)
        .passwordLocked(),
    {.id = defid::PARAM_Skin,
     .identifier = "PARAM_Skin",
     .kind = ElementKind::Enum,
     .shortCode = "Skin",
     .key = "GUI Skin",
     .names = {"Skin|%s"},
     .level = 0,
     .flags = kPasswordLocked,
     .options = kSkinOptions,
     .valueStep = 256,
     .defaultRef = {.number = &CD::skin}},
    {ROW_ID(PARAM_Skin_Brightness),
     ElementKind::Float,
     "SkinLite",
     "GUI Brightness",
     {"Brightness|%.2f"},
     0,
     0,
     RowCondition::Always,
     0,
     3,
     2,
     0.75,
     1.25,
     10,
     1,
     1,
     {},
     0,
     0,
     {.number = &CD::skinBrightness}},
    toggle(ROW_ID(PARAM_fullscreen), "GlobFull", "Full screen mode",
           {"Full screen mode|%s", "Full screen|%s"}, 0, &CD::fullscreen)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_GUI_draw_waves_half_size), "GlobGWHH", "Draw scopes at half height",
           {"Draw scopes at half height|%s", "Half height scopes|%s", "Small scopes|%s"}, 0,
           &CD::halfHeightScopes)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_GUI_center_texts), "GlobCenT", "Center texts", {"Center texts|%s"}, 0,
           &CD::centerTexts)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_GUI_oldmouse), "GlobMou1", "New mouse behavior",
           {"Old mouse behavior|%s", "Old mouse|%s"}, 0, &CD::oldMouse, kInverted | kDeprecated),
    toggle(ROW_ID(PARAM_GUI_enable_hear_and_difference), "GlobEHD",
           "Enable Hear and Difference buttons",
           {"Enable Hear and Difference/Monitor buttons|%s", "Enable Hear and Difference|%s",
            "Enable Hear/Difference|%s"},
           0, &CD::hearAndDifference)
        .passwordLocked()
        .inCategory(kProcessingCategory),
    {.id = defid::PARAM_NOVST_TITLE_EXTRA_INFO,
     .identifier = "PARAM_NOVST_TITLE_EXTRA_INFO",
     .kind = ElementKind::String,
     .shortCode = "XtraInfo",
     .key = "Extra info in title bar",
     .names = {"Title bar info|%s"},
     .level = 3,
     .flags = kPasswordLocked,
     .maxLength = 31,
     .defaultRef = {.text = &CD::titleExtraInfo}},
    header(ROW_ID(ID_OPEN_ALL_PROCESSING_BLOCK), "Processing settings", 2),
    toggle(ROW_ID(PARAM_ALL_collect_immediately), "CollLOCK",
           "Block all processing when doing difficult calculations",
           {"Temporarily block processing chain when changing settings requires long "
            "recalculation|%s"},
           2, &CD::collectImmediately)
        .passwordLocked(),
    header(ROW_ID(ID_OPEN_ALL_MEDIAN), "Median displays", 2),
    toggle(ROW_ID(PARAM_ALL_HIDEMEDIAN), "AllHiMed", "Hide medians", {"Show median levels|%s"}, 2,
           &CD::hideMedian, kInverted),
    button(ROW_ID(PARAM_ALL_RESETMEDIAN), "Reset medians|", 2, ButtonAction::ResetMedians),
    header(ROW_ID(ID_OPEN_PASSWORD), "Password protection", 4).passwordLocked(),
    {.id = defid::PARAM_PASSWORD,
     .identifier = "PARAM_PASSWORD",
     .kind = ElementKind::String,
     .shortCode = "PASSWORD",
     .key = "Password",
     .names = {"Password|%s"},
     .level = 4,
     .flags = kMasked | kResetClass0 | kPasswordLocked,
     .maxLength = 20,
     .defaultRef = {.text = &CD::password}},
    toggle(ROW_ID(PARAM_PASSWORD_PROTECTIONON), "PASS_on", "Password protection enabled",
           {"Turn password protection on|"}, 4, &CD::passwordProtection)
        .passwordLocked(),
    header(ROW_ID(ID_OPEN_PASSWORD_LOGIN), "Log in", 0),
    {.id = defid::NOSAVEPARAM_PASSWORD_LOGIN,
     .identifier = "NOSAVEPARAM_PASSWORD_LOGIN",
     .kind = ElementKind::String,
     .names = {"Password|%s"},
     .level = 0,
     .flags = kMasked | kNotSaved | kResetClass0,
     .maxLength = 20,
     .defaultRef = {.text = &CD::loginText}},
    button(ROW_ID(NOSAVEPARAM_PASSWORD_PROTECTION_LOGIN), "Log in|", 0, ButtonAction::LogIn),
    button(ROW_ID(NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT), "Log out|", 0, ButtonAction::LogOut),
    header(ROW_ID(ID_OPEN_ENVIRONMENT), "Environment", 2).passwordLocked(),
    {.id = defid::PARAM_VMware,
     .identifier = "PARAM_VMware",
     .kind = ElementKind::Enum,
     .shortCode = "VMWARE",
     .key = "Running in VMware",
     .names = {"Running in VMware|%s"},
     .level = 2,
     .flags = kPasswordLocked,
     .options = kVmwareOptions,
     .valueStep = 10,
     .defaultRef = {.number = &CD::vmware}},
    header(ROW_ID(ID_CPUFEATURES_SSEAVX), "CPU feature support", 100),
    toggle(ROW_ID(PARAM_CPUFEATURES_TARGET_SSE2), "CPUSSE2", "CPU FEATURES SSE2", {"CPU SSE2|%s"},
           4, &CD::sse2Target, kNotSaved)
        .passwordLocked(),
    toggle(ROW_ID(PARAM_CPUFEATURES_TARGET_AVX2), "CPUAVX2", "CPU FEATURES AVX2", {"CPU AVX2|%s"},
           4, &CD::avx2Target, kNotSaved)
        .passwordLocked(),
};

// ---------------------------------------------------------------------------
// Application settings and audio I/O skeletons (filled by other builders)
// ---------------------------------------------------------------------------

constexpr DefinitionRow kApplicationSettingsRows[] = {
    page(ROW_ID(ID_SUBLEVEL_SYSTEM), {"Application settings"}, 1, 100),
    header(ROW_ID(ID_OPEN_SYSTEM2), "System", 100),
    header(ROW_ID(ID_OPEN_SYSTEM), "Firmware", 100),
    header(ROW_ID(ID_OPEN_SYSTEM_SETTINGS), "Preferences", 100),
    header(ROW_ID(ID_OPEN_UI_SETTINGS), "User interface settings", 100),
    header(ROW_ID(ID_OPEN_UI_DRAW_SETTINGS), "Graphical settings", 100),
    header(ROW_ID(ID_OPEN_QKX_IO_LATENCY_LQLL), "Low latency monitoring", 100, 1, 0,
           RowCondition::LowLatency)
        .inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_QKX_IO_LATENCY_MENU_LQLL), "Processing latency", 100, 1, 0,
           RowCondition::LowLatency)
        .inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_QKX_IO_QUALITY_MENU_LQLL), "Audio quality", 100, 1, 0,
           RowCondition::LowLatency)
        .inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_QKX_IO_LATENCY), "Processing latency", 100).inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_QKX_IO_QUALITY), "Audio quality", 100).inCategory(kIoCategory),
    // Named by the defaults' FM/HD output flag; see defineConfiguration.
    header(ROW_ID(ID_OPEN_QKX_IO_LATENCY_FMNORMAL), "FM / HD", 100).inCategory(kIoCategory),
    page(ROW_ID(ID_SUBLEVEL_SOUNDCARDS_IO), {"Audio I/O"}, 1, 100).inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_SOUNDCARDS_IO), "I/O", 0).inCategory(kIoCategory),
    header(ROW_ID(ID_OPEN_SAMPLERATE), "Sample rate", 100).inCategory(kIoCategory),
};

// ---------------------------------------------------------------------------
// Scheduler page (only while the scheduler feature exists)
// ---------------------------------------------------------------------------

constexpr DefinitionRow kSchedulerPageRow = {.id = defid::ID_SUBLEVEL_GLOBAL_SCHEDULER,
                                             .identifier = "ID_SUBLEVEL_GLOBAL_SCHEDULER",
                                             .kind = ElementKind::Page,
                                             .names = {"Scheduler"},
                                             .level = 3,
                                             .flags = kPasswordLocked,
                                             .condition = RowCondition::Scheduler,
                                             .style = 1,
                                             .category = kSchedulerCategory};

// The prefix NOSAVEPARAM_ in an id does not mean that kNotSaved is set: the three file polling
// rows have it in their names, yet carry keys and no such flag. The toggles are bound to fields of
// the processing instance, while the path and the list manager only name a default. The list
// manager's maximum is kScheduleEntryCount, the same constant that limits the loop in
// defineScheduler, so the list cannot ask for more entries than were defined. Its minimum of 1
// keeps one entry in view.
constexpr DefinitionRow kSchedulerRowsTable[] = {
    header(ROW_ID(ID_OPEN_SCHEDULE), "Preset file polling", 3),
    toggle(ROW_ID(NOSAVEPARAM_PollQksFileEnabled), "GlobPolE", "Poll QKS Enabled",
           {"Poll QKS file|%s"}, 3, &CD::pollingEnabled, 0, 1)
        .boundTo(LUMIVOX_INSTANCE_FIELD(schedule.fileEnabled)),
    {.id = defid::NOSAVEPARAM_PollQksFileName,
     .identifier = "NOSAVEPARAM_PollQksFileName",
     .kind = ElementKind::String,
     .shortCode = "GlobPolF",
     .key = "Poll QKS File name",
     .names = {"Poll QKS file path|%s"},
     .level = 3,
     .maxLength = 256,
     .defaultRef = {.text = &CD::pollPath}},
    toggle(ROW_ID(NOSAVEPARAM_PollQksFileLoadAll), "GlobPolA", "Poll QKS Load all settings",
           {"Include configuration settings (can overwrite polling settings)|%s",
            "Also configuration settings (risky)|%s"},
           3, &CD::pollLoadAll)
        .boundTo(LUMIVOX_INSTANCE_FIELD(schedule.fileLoadAll)),
    header(ROW_ID(ID_OPEN_SCHEDULED_POLLING), "Scheduled preset file switching", 100),
    header(ROW_ID(ID_OPEN_SCHEDULED_POLLING_MODAL), "Time schedule settings", 100),
    header(ROW_ID(ID_OPEN_SCHEDULE2),
           "Time schedule (example times: 'mon 10:30', '22:45', 'sat sun 12:00')", 3, 3),
    toggle(ROW_ID(PARAM_PollQksTimeSchedule), "GlobPolS", "Scheduler Enabled", {"Time schedule|%s"},
           3, &CD::scheduleEnabled, 0, 1)
        .boundTo(LUMIVOX_INSTANCE_FIELD(schedule.enabled)),
    toggle(ROW_ID(PARAM_PollQksTimeScheduleLoadAll), "GlobPoSA", "Scheduler load config",
           {"Include configuration settings (can overwrite scheduling settings)|%s",
            "Also configuration settings (risky)|%s"},
           3, &CD::scheduleLoadConfig)
        .boundTo(LUMIVOX_INSTANCE_FIELD(schedule.loadAll)),
    {.id = defid::PARAM_LISTMANAGER_TIMESCHEDULE,
     .identifier = "PARAM_LISTMANAGER_TIMESCHEDULE",
     .kind = ElementKind::ListManager,
     .shortCode = "GlobPolN",
     .key = "Scheduler items shown",
     .names = {"Time schedule (example times: 'mon 10:30', '22:45', 'sat sun 12:00')|"},
     .level = 100,
     .minimum = 1,
     .maximum = kScheduleEntryCount,
     .step = 127,
     .defaultRef = {.number = &CD::scheduleEntriesShown}},
};
// The page row is not part of this table, since it has to be defined on its own first: its result
// decides whether these rows are defined at all.
constexpr auto kSchedulerRows = inCategory(kSchedulerCategory, kSchedulerRowsTable);

// One schedule entry; ids, keys and codes are filled with the entry number.
// The short codes are eight characters, the number right-aligned in four.
constexpr DefinitionRow kScheduleEntryRowsTable[] = {
    {.id = defid::NOSAVEPARAM_PollQksTimeScheduleTime_0,
     .identifier = "NOSAVEPARAM_PollQksTimeScheduleTime_%d",
     .kind = ElementKind::String,
     .shortCode = "GlPS%4d",
     .key = "Schedule time %d",
     .names = {"Time|%s"},
     .level = 3,
     .maxLength = 31},
    {.id = defid::NOSAVEPARAM_PollQksTimeScheduleFile_0,
     .identifier = "NOSAVEPARAM_PollQksTimeScheduleFile_%d",
     .kind = ElementKind::String,
     .shortCode = "GlPT%4d",
     .key = "Schedule file %d",
     .names = {"File|%s"},
     .level = 3,
     .maxLength = 256},
    {.id = defid::NOSAVEPARAM_PollQksTimeSchedule_Test_0,
     .identifier = "NOSAVEPARAM_PollQksTimeSchedule_Test_%d",
     .kind = ElementKind::Bool,
     .shortCode = "GlTT%4d",
     .key = "Test scheduler %d",
     .names = {"Test|%s"},
     .level = 3,
     .flags = kNotSaved | kWidth50,
     .style = 1},
    {.id = defid::NOSAVEPARAM_PollQksTimeSchedule_Active_0,
     .identifier = "NOSAVEPARAM_PollQksTimeSchedule_Active_%d",
     .kind = ElementKind::Bool,
     .shortCode = "",
     .key = "",
     .names = {"Active|%s"},
     .level = 3,
     .flags = kNotSaved | kNotEditable | kWidth50,
     .style = 1},
};
// The positions in this table are fixed: defineScheduler addresses the rows as 0 for the time, 1
// for the file, 2 for the test switch and 3 for the active mark. A reordering would compile and
// attach the wrong defaults. The rows are templates, with %d still in their texts and the ids of
// entry 0. For entry 3 the time code becomes "GlPS   3" and for entry 11 "GlPS  11", both eight
// characters long.
constexpr auto kScheduleEntryRows = inCategory(kSchedulerCategory, kScheduleEntryRowsTable);

// ---------------------------------------------------------------------------
// Remembered answers of warnings and questions
// ---------------------------------------------------------------------------

constexpr DefinitionRow kWarningHeaderRowsTable[] = {
    header(ROW_ID(ID_Hide_WarningsQuestions), "Warnings, questions and confirmations", 100),
    header(ROW_ID(ID_Hide_Warnings), "Show or hide warnings", 100, 1, kNotTranslated),
    header(ROW_ID(ID_Hide_Warnings_QUALITYLATENCY), "Quality, latency and CPU", 100),
    header(ROW_ID(ID_Hide_Warnings_SOUNDCARD), "I/O", 100),
    header(ROW_ID(ID_Hide_Warnings_PROCESSING), "Processing", 100),
    header(ROW_ID(ID_Hide_Warnings_FM), "FM", 100),
    header(ROW_ID(ID_Hide_Warnings_OTHER), "Other", 100),
    header(ROW_ID(ID_Hide_Questions), "Show or hide questions and confirmations", 100, 1,
           kNotTranslated),
    header(ROW_ID(ID_Hide_Questions_CLOSE), "Closing", 100),
    header(ROW_ID(ID_Hide_Questions_BANDS), "Changing the number of bands", 100),
    header(ROW_ID(ID_Hide_Questions_LOADPRESET), "Loading presets", 100),
};
// These are headings only; the answers themselves are in the next table. The two top headings for
// warnings and for questions pass a value of 1 just to reach the flags parameter, where they set
// kNotTranslated.
constexpr auto kWarningHeaderRows = inCategory(kMessagesCategory, kWarningHeaderRowsTable);

// The last number of each row is the application block word that remembers its answer. The numbers
// follow neither the row order nor a gapless sequence: word 28 comes before 27, and 29 and 31 are
// not used here. Each number occurs once, because two rows with the same word would share one
// answer. A new row needs an unused index below 64, and moving a row must not change its number.
// The keys are mostly worded as "don't show" and the labels as "warn" or "ask".
constexpr DefinitionRow kRememberedChoiceRowsTable[] = {
    rememberedChoice(ROW_ID(PARAM_ALLOW_MULTICORE_NoWarning), "GlobWMul",
                     "Allow multicore processing - Don't show performance warning",
                     "Warn about performance when multicore processing is allowed|%s", 25),
    rememberedChoice(ROW_ID(PARAM_low_latency_quality_warning_dontshow), "GlobWLoL",
                     "Don't show Low Latency quality warning",
                     "Warn about quality when using low latency output|%s", 26),
    rememberedChoice(ROW_ID(PARAM_bs412_quality_warning_dontshow), "GlobW412",
                     "Don't show BS412 limiting information", "Show BS412 limiting information|%s",
                     28),
    rememberedChoice(ROW_ID(PARAM_fm_quality_warning_dontshow), "GlobWFmQ",
                     "Don't show FM processing quality warning",
                     "Warn when pre-emphasis is enabled without an FM transmitter|%s", 27),
    rememberedChoice(ROW_ID(PARAM_fm_synchronization_warning_dontshow), "GlobWFmS",
                     "Don't show FM synchronization warning",
                     "Warn when FM synchronization is used unnecessarily|%s", 30),
    rememberedChoice(ROW_ID(PARAM_multiband_reset_dontshow), "GlobMBRS",
                     "Don't ask if multiband bands must be reset when changing number of bands",
                     "Ask if bands for Multiband Compressor 1 must be set to default when the "
                     "number of bands changes|%s",
                     12),
    rememberedChoice(ROW_ID(PARAM_multiband5_reset_dontshow), "GlobMBR5",
                     "Don't ask if multiband 2 bands must be reset when changing number of bands",
                     "Ask if bands for Multiband Compressor 2 must be set to default when the "
                     "number of bands changes|%s",
                     16),
    rememberedChoice(
        ROW_ID(PARAM_multiband3mic_reset_dontshow), "GlobMB3M",
        "Don't ask if microphone multiband bands must be reset when changing number of bands",
        "Ask if bands for the RIVU MB Compressor must be set to default when the number of bands "
        "changes|%s",
        17),
    rememberedChoice(ROW_ID(PARAM_ncme_reset_dontshow), "GlobNCR5",
                     "Don't ask if auto eq bands must be reset when changing number of bands",
                     "Ask if bands for the Auto Equalizer must be set to default when the number "
                     "of bands changes|%s",
                     18),
    rememberedChoice(ROW_ID(PARAM_ncme_bass_reset_dontshow), "GlobNCR6",
                     "Don't ask if bass eq bands must be reset when changing number of bands",
                     "Ask if bands for the Bass Equalizer must be set to default when the number "
                     "of bands changes|%s",
                     19),
    rememberedChoice(
        ROW_ID(PARAM_naturaldynamics_reset_dontshow), "GlobNDRS",
        "Don't ask if Natural Dynamics bands must be reset when changing number of bands",
        "Ask if bands for Natural Dynamics must be set to default when the number of bands "
        "changes|%s",
        20),
    rememberedChoice(ROW_ID(PARAM_close_dontshow), "GlobWClo", "Don't show warning on close",
                     "Confirm closing application|%s", 21),
    rememberedChoice(ROW_ID(PARAM_close_or_tray), "GlobWClT", "Don't ask to close to tray",
                     "On closing application|%s", 22),
    rememberedChoice(ROW_ID(PARAM_warning_extreme_dontshow), "GlobNExt",
                     "Don't ask if we want to use Export mode instead",
                     "Confirm use of Extreme Tweaker mode|%s", 23),
    rememberedChoice(ROW_ID(PARAM_warning_legacyclipper_dontshow), "GlobLegC",
                     "Don't ask if we want to update from using Legacy clipper mode",
                     "Ask whether to update presets to non-legacy Advanced Clipper modes|%s", 24),
    rememberedChoice(ROW_ID(PARAM_stereords_dontshow), "GlobSRS",
                     "Stereo/RDS too low sample rate - Don't show warning",
                     "Warn if samplerate is too low for FM Stereo/RDS|%s", 32),
    rememberedChoice(ROW_ID(PARAM_declipguisrate_dontshow), "GlobDGR",
                     "Declipper Ignore High Frequencies GUI - Don't show warning",
                     "Warn about declipping not being displayed when ignoring high frequencies|%s",
                     33),
    rememberedChoice(ROW_ID(PARAM_butterworth_deemphasis_warning_dontshow), "GlobDBD",
                     "Butterworth De-emphasis - Don't show warning",
                     "Warn about de-emphasizing a signal that wasn't pre-emphasized by Lumivox|%s",
                     34),
    rememberedChoice(ROW_ID(PARAM_polarstereo_warning_dontshow), "GlobWPol",
                     "Don't show Polar Stereo information", "Warn when using Polar Stereo|%s", 35),
    rememberedChoice(ROW_ID(PARAM_breakaway_warning_dontshow), "GlobWBre",
                     "Don't show Breakaway Pipeline warning",
                     "Warn when using Breakaway Pipeline|%s", 36),
    rememberedChoice(ROW_ID(PARAM_noisegate_warning_dontshow), "GlobWNoi",
                     "Don't show Noise Gate warning",
                     "Warn when Noise Gate removes too much audio|%s", 37),
    rememberedChoice(ROW_ID(PARAM_agclevel_warning_dontshow), "GlobWAgc",
                     "Don't show AGC level warning", "Warn when AGC does too little|%s", 38),
    rememberedChoice(ROW_ID(PARAM_lowinput_warning_dontshow), "GlobWLow",
                     "Don't show low input level warning", "Warn when input level is too low|%s",
                     39),
    rememberedChoice(ROW_ID(PARAM_bs412action_warning_dontshow), "GlobW41B",
                     "Don't show BS412 warning", "Warn when BS412 control does too much|%s", 40),
    rememberedChoice(ROW_ID(PARAM_toohighcpu_warning_dontshow), "GlobHCPU",
                     "Don't show high CPU load warning", "Warn on high CPU load|%s", 41),
    rememberedChoice(ROW_ID(PARAM_no_input_warning_dontshow), "GlobInpu",
                     "Don't show no input warning", "Warn when there is no input audio|%s", 42),
    rememberedChoice(ROW_ID(PARAM_libvlc_warning_dontshow), "GlobWVlc", "Don't show libVLC warning",
                     "Warn when using LibVLC|%s", 43),
    rememberedChoice(ROW_ID(PARAM_scheduler_dontshow), "GlobSDSh", "Don't show scheduler warning",
                     "Warn about scheduler preset switching by loading a file|%s", 44),
    rememberedChoice(ROW_ID(PARAM_controlkey_dontshow), "GlobSCTR",
                     "Don't show control key warning",
                     "Inform about using Ctrl/Cmd and Shift keys|%s", 45),
    rememberedChoice(ROW_ID(PARAM_quadrel0_dontshow), "GlobMPX0", "Don't show Quadrel 1 warning",
                     "Warn when using deprecated Quadrel|%s", 46),
    rememberedChoice(ROW_ID(PARAM_dialvex_dontshow), "GlobDlvo",
                     "Don't show Dialvex quality warning",
                     "Warn when quality is too low for Dialvex|%s", 47),
    rememberedChoice(ROW_ID(PARAM_dialvexsa_dontshow), "GlobDlvS",
                     "Don't show Dialvex disabled warning",
                     "Warn when sample rate is too low for Dialvex|%s", 48),
    rememberedChoice(ROW_ID(PARAM_buffer_normal_failed_warning_dontshow), "GlobBfNo",
                     "Don't show Normal Output buffer warning warning",
                     "Warn on Normal Output buffer underruns or overruns|%s", 49),
    rememberedChoice(ROW_ID(PARAM_buffer_fm_failed_warning_dontshow), "GlobBfFm",
                     "Don't show FM Output buffer warning warning",
                     "Warn on FM Output buffer underruns or overruns|%s", 50),
    rememberedChoice(ROW_ID(PARAM_autodep_dontshow), "GlobWADe",
                     "Don't show automatic deprecated settings update warning",
                     "Warn when updating deprecated settings automatically|%s", 51),
    rememberedChoice(ROW_ID(PARAM_switch_to_48kHz_dontshow), "GlobW48k",
                     "Don't show livewire sample rate change warning",
                     "Warn when the sample rate has been changed to enable LiveWire|%s", 52),
};
// Puts the answers in the same category as their headings, so that a view whose mask includes
// messages gets both, or neither.
constexpr auto kRememberedChoiceRows = inCategory(kMessagesCategory, kRememberedChoiceRowsTable);

#undef ROW_ID

} // namespace

// Receives a decision that is already final: defineConfiguration has combined the setting with the
// processor probe before calling. There is no second check here, so another caller has to make
// sure itself that the processor has SSE2 before passing true.
void ConfigurationHooks::applySse2Target(bool sse2Target) {
    // Hands the flag on unchanged; no state is kept in the hooks object.
    applyVectorSetting(sse2Target);
}

// Like the functions below, this returns a view of a constant table with static storage: nothing
// is copied, the caller owns nothing and the span stays valid for the whole run. It covers just
// the two pages, not the geometry, preset and zoom rows that defineRootAndOverview also defines.
std::span<const DefinitionRow> rootAndOverviewRows() {
    return kRootRows;
}
// The main configuration table only. Application settings, scheduler and warnings have functions
// of their own, although defineConfiguration defines them all in one pass.
std::span<const DefinitionRow> configurationPageRows() {
    return kConfigurationRows;
}
// Shows the rows as they stand in the table, so the FM / HD header has that name here even when
// defineConfiguration has put it into the tree as "Audio". Compare ids, not names, when matching
// these rows with the tree.
std::span<const DefinitionRow> applicationSettingsRows() {
    return kApplicationSettingsRows;
}
// Leaves out the page row, and gives the rows whether or not the scheduler feature exists; the
// feature test takes place in defineScheduler alone.
std::span<const DefinitionRow> schedulerRows() {
    return kSchedulerRows;
}
// Returns the four templates, not the rows for all entries. Identifiers, keys and short codes
// still contain their number placeholders, so a caller has to fill them in and add the entry
// number to the id.
std::span<const DefinitionRow> scheduleEntryRows() {
    return kScheduleEntryRows;
}
// The version with the messages category applied, in the order in which the headings enter the
// tree.
std::span<const DefinitionRow> warningHeaderRows() {
    return kWarningHeaderRows;
}
// The rows have no options at this point, so a caller cannot learn the possible answers from them.
std::span<const DefinitionRow> rememberedChoiceRows() {
    return kRememberedChoiceRows;
}

// Defines everything that comes before the configuration page. The section is a state of the
// context that applies to the rows defined after it, so each selectSection must stay ahead of its
// tables. The zoom hook runs after the zoom rows and takes the same two defaults that those rows
// refer to, so the tree and the interface start from equal values.
void defineRootAndOverview(DefinitionContext& context, ConfigurationHooks& hooks) {
    // No section has been selected in this function yet, so the root pages go into the section
    // that the caller left in the context.
    context.defineAll(kRootRows);
    // Must precede the geometry and start-up rows, which would otherwise fall into the caller's
    // section too.
    context.selectSection(kSectionConfiguration);
    context.defineAll(kGeometryRows);
    // The start-up edges share the section of the geometry but have a different category, which is
    // why they form a separate table.
    context.defineAll(kStartupPlaceRows);
    // The active presets belong to a section of their own although they stand between
    // configuration rows in the tree. Section and tree position are independent of each other.
    context.selectSection(kSectionPresetInfo);
    context.defineAll(kActivePresetRows);
    // Goes back before the zoom rows; without this they would be filed with the preset
    // information.
    context.selectSection(kSectionConfiguration);
    // Has to follow the return to the configuration section, and stands after the presets because
    // the order of definition is the order in the tree.
    context.defineAll(kZoomRows);
    // Nothing is loaded yet, so the stored values are the defaults.
    hooks.applyZoomAndSpacing(context.defaults().zoom, context.defaults().compactness);
    // The section is part of what this function leaves behind: on return the configuration section
    // is the current one, as it is after defineConfiguration.
    context.selectSection(kSectionConfiguration);
}

namespace {

// Defines the scheduler page, its settings and then the rows of each entry. The context may be in
// any section on entry. On the full path the configuration section is selected at the end; on the
// early return the section stays as it was, so the caller must not rely on either.
void defineScheduler(DefinitionContext& context) {
    // The page is subject to RowCondition::Scheduler, and the result of define tells whether it
    // was accepted. Stopping here keeps settings from being defined without the page that holds
    // them.
    if (!context.define(kSchedulerPageRow))
        return; // the whole page exists only with the scheduler feature
    // Comes after the page element on purpose: the page itself stays in the section that was
    // current on entry, and only its content belongs to the polling section.
    context.selectSection(kSectionPolling);
    // The list manager is the last row of this table, so the rows of the entries directly follow
    // the element that manages them.
    context.defineAll(kSchedulerRows);
    // A reference into the context, not a copy; the loop reads the entry arrays through it.
    const ConfigurationDefaults& d = context.defaults();
    // The schedule arrays in the defaults have twelve elements each and are indexed without a
    // check, so kScheduleEntryCount must not exceed twelve. The tree gets all four rows of entry
    // 0, then all four of entry 1, and so on. All entries are defined, even though the list
    // manager shows just one by default.
    for (int i = 0; i < kScheduleEntryCount; ++i) {
        // The offset is added to the id of entry 0, so each of the four fields needs its own run
        // of consecutive ids, at least kScheduleEntryCount long. For entry 3 the time row gets the
        // id of NOSAVEPARAM_PollQksTimeScheduleTime_0 plus 3. A gap or a shorter run would make
        // ids collide with other settings.
        const std::int32_t offset = i;
        // The default is passed in because a pointer to a member cannot name a single element of
        // an array, so the template rows have no defaultRef. The row holds text: the string
        // argument carries the value and the number before it is just a 0.
        context.defineWithDefault(kScheduleEntryRows[0], 0, d.scheduleTimes[i], i, offset);
        context.defineWithDefault(kScheduleEntryRows[1], 0, d.scheduleFiles[i], i, offset);
        // A switch is the reverse case: the number argument carries the default and the text
        // argument is left empty.
        context.defineWithDefault(kScheduleEntryRows[2], d.scheduleTests[i], {}, i, offset);
        // The default of the active mark is off for each entry, whichever entry is running; the
        // present state is not a default and is set separately below.
        context.defineWithDefault(kScheduleEntryRows[3], 0, {}, i, offset);
        // Writes the current value to the element defined just before, so the id has to be formed
        // in the same way as there. With activeScheduleEntry at 2, entry 2 gets 1.0 and the others
        // 0.0. With -1 no entry matches, since i starts at 0, and all marks are off. Going through
        // the target also works around kNotEditable, which is set on this row.
        context.target().setNumber(kScheduleEntryRows[3].id + offset,
                                   i == d.activeScheduleEntry ? 1.0 : 0.0);
    }
    // Ends the polling section, so that rows defined later are not filed under it.
    context.selectSection(kSectionConfiguration);
}

} // namespace

// Defines the configuration page and what follows it in the tree: application settings, CPU and
// latency, scheduler, and finally the warnings and questions. The hooks are called at fixed points
// between the tables. The vector choice is made once the configuration rows, with their CPU
// switches, are in place, and the CPU and latency page has to come between the application
// settings and the scheduler.
void defineConfiguration(DefinitionContext& context, ConfigurationHooks& hooks) {
    // Used for decisions that the tables cannot express: the vector paths and the name of the FM /
    // HD header. The ordinary defaults are reached through the rows.
    const ConfigurationDefaults& d = context.defaults();
    // Selected here again so that the result does not depend on what the caller did with the
    // context since the overview was defined.
    context.selectSection(kSectionConfiguration);
    // The rows of this table differ in category but share one section.
    context.defineAll(kConfigurationRows);
    // Vector paths only where both the setting and the processor allow them.
    hooks.applySse2Target(d.sse2Target != 0 && d.processorHasSse2);

    // Goes row by row instead of using defineAll because one name depends on a flag known only at
    // run time. Both branches define the row at its place in the loop, so the order in the tree is
    // the same with either name.
    for (const DefinitionRow& row : kApplicationSettingsRows) {
        // Finds the row by its id, so the table can be reordered freely. fmHdOutput is true in a
        // default-constructed record, which keeps the name "FM / HD"; with false the header reads
        // "Audio".
        if (row.id == defid::ID_OPEN_QKX_IO_LATENCY_FMNORMAL && !d.fmHdOutput) {
            // The table is constant, so the change is made on a copy. Category, level and the
            // other fields are taken over, and later edits to the table row apply to both names.
            DefinitionRow audio = row;
            // Assigns the whole array: the first slot becomes "Audio" and the other three become
            // null, so a shorter name added to the table row later would not survive here.
            audio.names = {"Audio"};
            // The copy ends with this branch, so a pointer to it must not be kept; the texts it
            // points to are literals and stay valid.
            context.define(audio);
        } else {
            context.define(row);
        }
    }
    // The CPU and latency page leaves the section as it needs; the scheduler
    // page sets its own right after its page element.
    hooks.defineCpuAndLatency(context);

    // Must follow the CPU and latency hook to keep the scheduler page behind that page in the
    // tree.
    defineScheduler(context);

    // Needed because defineScheduler returns without selecting a section when the feature is
    // absent. The context would then still be in the section left by the CPU and latency hook, and
    // the rows below would be filed there.
    context.selectSection(kSectionConfiguration);
    // All headings are defined first and all answers after them, so an answer does not stand
    // directly behind its heading. Its place under a heading cannot be read from the order of
    // definition.
    context.defineAll(kWarningHeaderRows);
    // Comes last of all. The rows get their defaults here from the application block words, while
    // their options are still missing.
    context.defineAll(kRememberedChoiceRows);
    // Leaves the configuration section current for the builder that runs next, the same final
    // state as in defineRootAndOverview.
    context.selectSection(kSectionConfiguration);
}
