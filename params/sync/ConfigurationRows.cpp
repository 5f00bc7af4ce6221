/*
 * Ties parameter identifiers to the storage they feed through constant tables that are searched
 * row by row. Application settings are described as a kind, offset and size, which the caller uses
 * to copy; general settings are atomics that the two copy functions here reach by member pointer.
 * An identifier without a row yields an empty field or false, so a pass can offer any element and
 * move on. takeAppSettingsDefaults reads the same application rows to seed the builders' defaults
 * from a record.
 */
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

// The size comes from the member's declared type and the offset from its name, so a row follows
// the record when a field moves or changes width.
template <typename Field>
constexpr CodecRow appField(CodecRow::Kind kind, std::size_t offset) {
    return {kind, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(sizeof(Field)), false};
}

#define LUMIVOX_APP_FIELD(kind, member)                                                        \
    appField<decltype(AppSettings::member)>(CodecRow::kind, offsetof(AppSettings, member))

const AppRow kAppRows[] = {
    {PARAM_Zoom, LUMIVOX_APP_FIELD(Real, zoom), &CD::zoom},
    {PARAM_Compact, LUMIVOX_APP_FIELD(Real, compactness), &CD::compactness},
    {PARAM_NOVST_TITLE_EXTRA_INFO, LUMIVOX_APP_FIELD(Text, titleExtraInfo), nullptr},
    {PARAM_Framerate, LUMIVOX_APP_FIELD(Real, framerate), nullptr},
};

#undef LUMIVOX_APP_FIELD

/// The application-block word of a remembered answer (-1: not one).
int rememberedWordOf(int id) {
    for (const DefinitionRow& row : rememberedChoiceRows())
        if (row.id == id)
            return row.defaultRef.appWord;
    return -1;
}

// Word w starts w times four bytes into the words array: word 3 lies 12 bytes past its start. The
// caller checks the range.
CodecRow wordField(int word) {
    return {CodecRow::Integer,
            static_cast<std::uint32_t>(offsetof(AppSettings, words) + sizeof(std::int32_t) * word),
            sizeof(std::int32_t), false};
}

using GS = GeneralSettings;

/// A general setting: a whole number (flags are 0 or 1).
struct GeneralRow {
    int id;
    std::atomic<std::int32_t> GS::*field;
};

const GeneralRow kGeneralRows[] = {
    {PARAM_GUI_enable_hear_and_difference, &GS::hearAndDifference},
    {PARAM_ALL_collect_immediately, &GS::collectImmediately},
    {PARAM_ALL_HIDEMEDIAN, &GS::hideMedian},
    {PARAM_block_heavy_processing, &GS::blockHeavyProcessing},
    {PARAM_process_at_38K, &GS::processAt38k},
    {PARAM_process_at_38K_auto_target, &GS::processAt38kAuto},
    {PARAM_process_at_38K_target, &GS::processAt38kTarget},
    {OUTPUT_FM_RF_On, &GS::showHeavyMonitoring},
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
    // Rounding to the nearest whole number keeps a value such as 0.9999 from being stored as 0,
    // which a plain cast would do.
    const double value = paramNumberOr(p, 0.0);
    (settings.*row->field).store(static_cast<std::int32_t>(std::lround(value)), std::memory_order_relaxed);
    return true;
}

bool generalSettingToParams(const GeneralSettings& settings, Param* p) {
    const GeneralRow* row = p != nullptr ? generalRowOf(p->id) : nullptr;
    if (row == nullptr)
        return false;
    setParamNumber(p, (settings.*row->field).load(std::memory_order_relaxed));
    return true;
}

CodecRow appSettingsFieldOf(int id) {
    for (const AppRow& row : kAppRows)
        if (row.id == id)
            return row.field;
    // Reached when no fixed row matched. The range check rejects the -1 of an unknown identifier
    // and keeps the offset inside the array.
    const int word = rememberedWordOf(id);
    if (word >= 0 && word < AppSettings::kWords)
        return wordField(word);
    return {};
}

void takeAppSettingsDefaults(const AppSettings& settings, ConfigurationDefaults& defaults) {
    // Rows with a null member pointer are skipped: the title text is copied separately below, and
    // the frame rate has no member here to fill.
    for (const AppRow& row : kAppRows)
        if (row.number != nullptr)
            defaults.*row.number = readRecordNumber(&settings, row.field);
    defaults.titleExtraInfo = settings.titleExtraInfo;
    // Stops at the shorter of the two arrays, so a difference in their sizes leaves the extra
    // words untouched.
    for (int w = 0; w < AppSettings::kWords && w < static_cast<int>(defaults.appBlockWords.size()); ++w)
        defaults.appBlockWords[w] = settings.words[w];
}
