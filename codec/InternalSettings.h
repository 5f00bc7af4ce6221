#pragma once
// The settings block the host sets for the codec's own use and the codec
// writes for itself (the pilot flag, measured values). Slots without a fixed
// meaning are named by their index.

#include "codec/SettingsBlock.h"

namespace codec {

namespace internal_settings {
enum class IntegerSetting : int {
    InputSampleRate = 0, ///< Hz of the fed audio
    Integer1 = 1,
    Integer2 = 2,
    WorkingRate = 3, ///< Hz at which the source and the encoders work
    Integer4 = 4,
    LogFolderLimit = 5, ///< megabytes the log folder may hold
    Integer6 = 6,
    Integer7 = 7,
};
enum class BooleanSetting : int {
    Boolean0 = 0,
    Boolean2 = 2, ///< set by the host when it creates the codec
    Boolean5 = 5, ///< set by the host when it creates the codec
    PilotPresent = 7, ///< written by the source on every fed block
};
enum class FloatSetting : int {
    Float5 = 5, ///< read and written by the packet writer
    Float6 = 6, ///< measured by the source
    Float7 = 7, ///< measured by the source
};
enum class StringSetting : int { String0 = 0 };
} // namespace internal_settings

/// 8 integers, 9 booleans, 8 floats and 1 text with the codec's defaults.
class InternalSettings
    : public SettingsBlock<internal_settings::IntegerSetting, 8, internal_settings::BooleanSetting,
                           9, internal_settings::FloatSetting, 8, internal_settings::StringSetting,
                           1> {
public:
    InternalSettings();
};

} // namespace codec
