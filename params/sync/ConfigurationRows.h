#pragma once
// Rows of the configuration group that both synchronisation passes treat the
// same way in opposite directions: the window and interface settings of the
// instance's application settings record, with the remembered answers of
// warnings and questions.

#include "params/sync/InputOutputRows.h"

struct AppSettings;
struct ConfigurationDefaults;
struct GeneralSettings;
class Param;

/// The application settings field parameter `id` feeds (kind None: none).
CodecRow appSettingsFieldOf(int id);

/// The record's values as the configuration builders' defaults, so a tree
/// built over an instance starts from what the instance holds.
void takeAppSettingsDefaults(const AppSettings& settings, ConfigurationDefaults& defaults);

/// Copies parameter `p` into the general settings field it feeds, or that
/// field into `p`; false when it feeds none.
bool generalSettingToModel(GeneralSettings& settings, Param* p);
bool generalSettingToParams(const GeneralSettings& settings, Param* p);
