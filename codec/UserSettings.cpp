/*
 * Sets the integer, boolean and float defaults by position, so a value's place in its list must
 * match its enum index: the eleventh integer, -1, is NmeaDevice (10).
 */
#include "codec/UserSettings.h"

namespace codec {

UserSettings::UserSettings()
    : SettingsBlock(
          {320, 20, 0, 0, 0, 0, 3, 0, -1, 0, -1, 0, -1, -1, 1, 3, 5, 6, 0, 32, 0, 9600, 0},
          {true,  false, false, false, false, false, false, false, false, false,
           false, false, false, false, false, true,  false, false, false, false},
          {5.0f, 0.0f, 1.0f, 1.0f, 400.0f, 5.0f,    1.0f, 0.0f, 0.0f, 180.0f, 25.0f, 20.0f,
           5.0f, 2.5f, 0.0f, 0.0f, 0.0f,   4500.0f, 1.0f, 1.0f, 1.0f, 0.0f,   0.045f}) {}

} // namespace codec
