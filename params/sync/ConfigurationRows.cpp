#include "params/sync/ConfigurationRows.h"

#include "engine/settings/AppSettings.h"
#include "engine/settings/GeneralSettings.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/ConfigurationDefinitions.h"
#include "params/definitions/DefinitionIds.h"
#include "params/Param.h"
#include "params/ParamValues.h"

#include <atomic>
#include <cmath>

#include <cstddef>
#include <cstdio>

using namespace defid;

namespace {

using CD = ConfigurationDefaults;

struct AppRow {
    int id;
    CodecRow field;
    double CD::*number; ///< the builders' default of the parameter (null: a text, or a fixed default)
};

template <typename Field>
constexpr CodecRow appField(CodecRow::Kind kind, std::size_t offset) {
    return {kind, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(sizeof(Field)), false};
}

#define LUMIVOX_APP_FIELD(kind, member)                                                        \
    appField<decltype(AppSettings::member)>(CodecRow::kind, offsetof(AppSettings, member))

const AppRow kAppRows[] = {
    {PARAM_MainWindowPos_X, LUMIVOX_APP_FIELD(Real, windowX), &CD::windowX},
    {PARAM_MainWindowPos_Y, LUMIVOX_APP_FIELD(Real, windowY), &CD::windowY},
    {PARAM_MainWindow_DPI, LUMIVOX_APP_FIELD(Integer, dpi), &CD::dpi},
    {PARAM_MainWindowPos_WIDTH, LUMIVOX_APP_FIELD(Real, windowWidth), &CD::windowWidth},
    {PARAM_MainWindowPos_HEIGHT, LUMIVOX_APP_FIELD(Real, windowHeight), &CD::windowHeight},
    {PARAM_ClientWidth, LUMIVOX_APP_FIELD(Integer, clientWidth), &CD::clientWidth},
    {PARAM_ClientHeight, LUMIVOX_APP_FIELD(Integer, clientHeight), &CD::clientHeight},
    {PARAM_MainWindowPos_MAXIMIZED, LUMIVOX_APP_FIELD(Flag, maximized), &CD::maximized},
    {PARAM_Zoom, LUMIVOX_APP_FIELD(Real, zoom), &CD::zoom},
    {PARAM_Compact, LUMIVOX_APP_FIELD(Real, compactness), &CD::compactness},
    {PARAM_Language, LUMIVOX_APP_FIELD(Integer, language), &CD::languageIndex},
    {PARAM_Iconify, LUMIVOX_APP_FIELD(Flag, iconify), &CD::iconify},
    {PARAM_IconifyAtStartup, LUMIVOX_APP_FIELD(Flag, iconifyAtStartup), &CD::iconifyAtStartup},
    {PARAM_GUI_show_tooltips, LUMIVOX_APP_FIELD(Flag, showTooltips), &CD::showTooltips},
    {PARAM_Skin, LUMIVOX_APP_FIELD(Integer, skin), &CD::skin},
    {PARAM_Skin_Brightness, LUMIVOX_APP_FIELD(Real, skinBrightness), &CD::skinBrightness},
    {PARAM_fullscreen, LUMIVOX_APP_FIELD(Flag, fullscreen), &CD::fullscreen},
    {PARAM_GUI_draw_waves_half_size, LUMIVOX_APP_FIELD(Flag, halfHeightScopes), &CD::halfHeightScopes},
    {PARAM_GUI_center_texts, LUMIVOX_APP_FIELD(Flag, centerTexts), &CD::centerTexts},
    {PARAM_NOVST_TITLE_EXTRA_INFO, LUMIVOX_APP_FIELD(Text, titleExtraInfo), nullptr},
    {PARAM_PASSWORD_PROTECTIONON, LUMIVOX_APP_FIELD(Flag, passwordProtection), &CD::passwordProtection},
    {PARAM_VMware, LUMIVOX_APP_FIELD(Integer, vmware), &CD::vmware},
    {PARAM_Framerate, LUMIVOX_APP_FIELD(Real, framerate), nullptr},
    {PARAM_OVERRULE_GUI_BEHAVIOR, LUMIVOX_APP_FIELD(Flag, safeDrawing), nullptr},
    {PARAM_OVERRULE_GUI_BEHAVIOR_LINES_PER_STEP, LUMIVOX_APP_FIELD(Real, drawingSpeed), nullptr},
};

#undef LUMIVOX_APP_FIELD

/// The application-block word of a remembered answer (-1: not one).
int rememberedWordOf(int id) {
    for (const DefinitionRow& row : rememberedChoiceRows())
        if (row.id == id)
            return row.defaultRef.appWord;
    return -1;
}

CodecRow wordField(int word) {
    return {CodecRow::Integer,
            static_cast<std::uint32_t>(offsetof(AppSettings, words) + sizeof(std::int32_t) * word),
            sizeof(std::int32_t), false};
}

using GS = GeneralSettings;

/// A general setting: a whole number (flags are 0 or 1) or a float.
struct GeneralRow {
    int id;
    std::atomic<std::int32_t> GS::*whole;
    std::atomic<float> GS::*real;
};

const GeneralRow kGeneralRows[] = {
    {PARAM_HACK_LowLatencyDualProcessingHack, &GS::lowLatencyDualProcessing, nullptr},
    {PARAM_OperatingMode, &GS::operatingMode, nullptr},
    {PARAM_GUI_oldmouse, &GS::oldMouse, nullptr},
    {PARAM_GUI_enable_hear_and_difference, &GS::hearAndDifference, nullptr},
    {PARAM_ALL_collect_immediately, &GS::collectImmediately, nullptr},
    {PARAM_ALL_HIDEMEDIAN, &GS::hideMedian, nullptr},
    {PARAM_block_heavy_processing, &GS::blockHeavyProcessing, nullptr},
    {PARAM_process_at_38K, &GS::processAt38k, nullptr},
    {PARAM_process_at_38K_auto_target, &GS::processAt38kAuto, nullptr},
    {PARAM_process_at_38K_target, &GS::processAt38kTarget, nullptr},
    {PARAM_ScreenUpdate, nullptr, &GS::screenUpdate},
    {PARAM_ScreenUpdate_auto, &GS::screenUpdateAuto, nullptr},
    {OUTPUT_FM_RF_On, &GS::showHeavyMonitoring, nullptr},
    {PARAM_OVERRULE_GUI_BEHAVIOR_TEST_FULL_REDRAW, &GS::fullRedraw, nullptr},
};

const GeneralRow* generalRowOf(int id) {
    for (const GeneralRow& row : kGeneralRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

bool generalSettingToModel(GeneralSettings& settings, Param* p) {
    const GeneralRow* row = p != nullptr ? generalRowOf(p->id) : nullptr;
    if (row == nullptr)
        return false;
    const double value = paramNumberOr(p, 0.0);
    if (row->real != nullptr)
        (settings.*row->real).store(static_cast<float>(value), std::memory_order_relaxed);
    else
        (settings.*row->whole).store(static_cast<std::int32_t>(std::lround(value)), std::memory_order_relaxed);
    return true;
}

bool generalSettingToParams(const GeneralSettings& settings, Param* p) {
    const GeneralRow* row = p != nullptr ? generalRowOf(p->id) : nullptr;
    if (row == nullptr)
        return false;
    setParamNumber(p, row->real != nullptr ? (settings.*row->real).load(std::memory_order_relaxed)
                                           : (settings.*row->whole).load(std::memory_order_relaxed));
    return true;
}

CodecRow appSettingsFieldOf(int id) {
    for (const AppRow& row : kAppRows)
        if (row.id == id)
            return row.field;
    const int word = rememberedWordOf(id);
    if (word >= 0 && word < AppSettings::kWords)
        return wordField(word);
    return {};
}

void takeAppSettingsDefaults(const AppSettings& settings, ConfigurationDefaults& defaults) {
    for (const AppRow& row : kAppRows)
        if (row.number != nullptr)
            defaults.*row.number = readRecordNumber(&settings, row.field);
    defaults.titleExtraInfo = settings.titleExtraInfo;
    for (int w = 0; w < AppSettings::kWords && w < static_cast<int>(defaults.appBlockWords.size()); ++w)
        defaults.appBlockWords[w] = settings.words[w];
}
