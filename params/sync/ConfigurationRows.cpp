#include "params/sync/ConfigurationRows.h"

#include "engine/settings/AppSettings.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/ConfigurationDefinitions.h"
#include "params/definitions/DefinitionIds.h"

#include <cstddef>
#include <cstdio>

using namespace defid;

namespace {

using CD = ConfigurationDefaults;

struct AppRow {
    int id;
    CodecRow field;
    double CD::*number; ///< the builders' default of the parameter (null: a text)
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

} // namespace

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
