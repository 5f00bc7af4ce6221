#include "codec/InternalSettings.h"

namespace codec {

InternalSettings::InternalSettings()
    : SettingsBlock({192000, 192000, 1, 38400, 6, 4096, 0, -1},
                    {true, false, false, false, false, false, false, true, false},
                    {0.09f, 0.045f, 1.0f, 5.0f, 10.0f, -2.0f, -1.0f, -1.0f}) {}

} // namespace codec
