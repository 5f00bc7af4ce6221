#pragma once
// The settings block the host fills through the codec's setting operations.
// Slots without a fixed meaning are named by their index; they keep their
// defaults and are stored like the others.

#include "codec/SettingsBlock.h"

namespace codec {

namespace user_settings {
enum class IntegerSetting : int {
    Bitrate = 0, ///< kbit/s; the encoders clamp it
    Integer1 = 1,
    RateLimit = 2, ///< bytes per second, 0 = no limit
    FecDataBlocks = 3,
    FecRedundancyBlocks = 4, ///< 0 = no redundancy
    Integer5 = 5,
    StreamFormatVersion = 6,
    Integer7 = 7,
    Integer8 = 8,
    Integer9 = 9,
    NmeaDevice = 10, ///< -2 system clock, -1 the path in string 3, 0.. ttyUSB, 100.. ttyACM
    Integer11 = 11,
    Integer12 = 12,
    Integer13 = 13,
    LoggerThreadPriority = 14,
    SenderThreadPriority = 15,
    NmeaReaderThreadPriority = 16,
    EncoderThreadPriority = 17,
    HostValue = 18, ///< low 32 bits of the host value
    Integer19 = 19,
    MaximumBitrate = 20,
    NmeaBaudRate = 21,
    Integer22 = 22,
};
enum class BooleanSetting : int {
    Boolean0 = 0,
    ProtectionEnabled = 6,
    GpsTimeStamps = 7,
    ReconfigureRequest = 14,
    Boolean15 = 15,
    Boolean16 = 16,
    Boolean17 = 17,
    Boolean19 = 19,
};
enum class FloatSetting : int {
    ResetInterval = 5, ///< seconds between two packets with a reset section, at most
    PulseOffset = 8,   ///< seconds between the GPS second and the stamped sample
    NmeaTimeOffset = 21,
    Float22 = 22,
};
enum class StringSetting : int {
    String0 = 0,
    ActiveProtectionKey = 1, ///< 32 hexadecimal digits
    ProtectionKey = 2,       ///< a newly set key, moved into slot 1 at the next packet
    NmeaDevicePath = 3,
};
} // namespace user_settings

/// 23 integers, 20 booleans, 23 floats and 4 texts with the codec's defaults.
class UserSettings
    : public SettingsBlock<user_settings::IntegerSetting, 23, user_settings::BooleanSetting, 20,
                           user_settings::FloatSetting, 23, user_settings::StringSetting, 4> {
public:
    UserSettings();
};

} // namespace codec
