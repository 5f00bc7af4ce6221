#pragma once
// The composite codec's settings as the host keeps them: written by the
// input/output settings pass (under the parameter set's settings lock),
// compared field by field with what the codec last received by the codec's
// settings sync, which writes back the total stream rate. Plain values and
// fixed texts only, so a copy is a copy of values. The defaults are those of
// the parameters that feed the fields.

#include <cstdint>

struct CodecDestinationSettings {
    std::uint8_t enabled = 0;
    char address[65] = {};
    std::int32_t port = 8854;
    std::int32_t interfaceChoice = -1; ///< the option value of the interface choice
    char interfaceName[65] = {};       ///< the chosen option's key text
    char name[33] = {};
};

struct CodecSettingsRecord {
    static constexpr int kDestinations = 100;

    std::uint8_t encoderEnabled = 0;
    std::int32_t version = 3;
    std::int32_t bitrateV0 = 320;
    std::int32_t bitrateV1 = 320;
    float resetInterval = 1.0f; ///< key-frame interval
    std::int32_t redundancyPacketDelay = 0;
    std::int32_t redundancyPacketOverhead = 0;
    std::int32_t maxTransportBytesPerSecond = 64;
    /// The total stream rate in kbit/s the codec's settings sync writes back
    /// (the display offset of the transport limit).
    std::int32_t totalRateKbps = 0;
    std::uint8_t protectStream = 0;
    char key[33] = {};       ///< the active key (32 characters)
    char password[129] = {};
    char hash[33] = {};
    CodecDestinationSettings destinations[kDestinations];
    std::uint8_t gpsStamping = 0;
    std::int32_t gpsDeviceSelection = -1;
    char gpsDeviceName[257] = {};
    std::int32_t gpsBaudrate = 9600;
    float gpsSystemClockOffset = 0.0f;
    float gpsStampingDelay = 0.0f;

    // No parameter writes these; the codec's settings sync reads their start
    // values (and writes the last one).
    std::uint8_t extendedOption = 0;   ///< the extended coding option (version 3 and above)
    std::uint8_t secondOption = 0;     ///< its second option
    std::int32_t codingValue = 32;
    std::int32_t maximumBitrate = 0;   ///< kbit/s, 0 = the bit rate
    std::int32_t bitrateV4 = 256;      ///< kbit/s with the extended option
    std::uint8_t rateLimiterOn = 1;
    /// Hz of the multiplex fed to the codec, written by the codec feed before each sync.
    std::int32_t inputSampleRate = 0;
};
