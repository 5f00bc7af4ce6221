#pragma once
// The one entry into the composite codec: the host creates one object,
// initialises it, sets its settings and destinations, feeds it the
// demodulated multiplex once per processed block and reads back the stream
// feedback, the average bit rate and key material. Everything else of the
// codec is reached through this class.
//
// Threads: construction, initialize and destruction on the host's thread
// that owns the processing instance, with no other call in progress; the
// feeds and the settings sync on the processing thread; feedback, bit rate
// and key operations from other host threads. Destruction stops and joins
// every thread of the codec: no callback arrives after it returns.

#include "codec/FftSetup.h"
#include "codec/InternalSettings.h"
#include "codec/KorvanExternalCallbacks.h"
#include "codec/NetworkInterfaceList.h"
#include "codec/StreamFeedback.h"
#include "codec/UserSettings.h"

#include <cstdint>
#include <memory>
#include <string>

class PKorvanKoekError;

namespace codec {

class ExternalDemodulatedAudioSource;
class QuadrelContext;
class QuadrelEncoderController;
class QuadrelLogSetup;

class KorvanQuadrel {
public:
    /// Builds the context, the logging, the status and the interface list.
    /// Without callbacks the log goes to standard output and to rotating
    /// files in the folder `productName` names (none when it is empty); with
    /// callbacks only to them.
    KorvanQuadrel(const char* productName, KorvanExternalCallbacks* callbacks,
                  std::uint64_t hostValue);
    ~KorvanQuadrel();
    KorvanQuadrel(const KorvanQuadrel&) = delete;
    KorvanQuadrel& operator=(const KorvanQuadrel&) = delete;

    /// Creates the controller and the audio source once; a later call does
    /// nothing (or tries again what a failed allocation left absent).
    void initialize();
    bool initialized() const;

    // Destinations (need initialize; -1 / false before it).
    std::int32_t addDestination(const char* host, const char* port, const char* interfaceName,
                                bool qos);
    bool setDestinationQoSEnabled(const std::int32_t& id, bool enabled);
    std::int32_t removeDestination(const std::int32_t& id);
    void clearDestinations();

    // Settings: stored as given; each reader applies its own rule.
    void setInternalSetting(const InternalSettings::IntegerSetting& index, const std::int32_t& value);
    void setInternalSetting(const InternalSettings::BooleanSetting& index, const bool& value);
    void setSetting(const UserSettings::IntegerSetting& index, const std::int32_t& value);
    void setSetting(const UserSettings::BooleanSetting& index, const bool& value);
    void setSetting(const UserSettings::FloatSetting& index, const float& value);
    void setSetting(const UserSettings::StringSetting& index, std::string value);
    std::string getSetting(const UserSettings::StringSetting& index) const;
    /// Whether a user text is empty, without copying it.
    bool settingEmpty(const UserSettings::StringSetting& index) const;

    // Network interfaces.
    std::int32_t getNetworkInterfaceCount();
    NetworkInterfaceInfo getNetworkInterfaceInfo(std::int32_t index);
    void reloadNetworkInterfaces();

    /// One block of the four components (first, second, RDS, third); 0 before
    /// initialize, else 1 when the block was taken and 0 when it was refused.
    std::int32_t feedDemodulatedAudio(const float* first, const float* second, const float* rds,
                                      const float* third, float pilotPhase, float pilotLevel,
                                      std::uint64_t count);
    /// At most 1,023 bytes for the next reset section; false before
    /// initialize, when too long or while earlier data waits.
    bool feedAncillaryData(const std::uint8_t* data, std::uint64_t size, std::int32_t type,
                           bool repeat);

    // Keys (need initialize; empty / false before it).
    std::string generateKeyFromPassword(const std::string& password);
    bool checkProtectionKey(const std::string& key);
    std::string generateRandomKey();

    StreamFeedback* getStreamFeedback();
    void resetAverageBitrate();
    /// kbit/s; -1 while the sender's window has no value or before initialize.
    float getAverageBitrate() const;
    static const char* getVersionNumberString() { return "4.1.5"; }
    void setKoek(PKorvanKoekError* list);

    /// The codec's shared state and parts (the host glue and tests).
    QuadrelContext& context() { return *context_; }
    QuadrelEncoderController* controller() { return controller_.get(); }
    ExternalDemodulatedAudioSource* source() { return source_.get(); }

private:
    std::unique_ptr<QuadrelContext> context_;
    std::unique_ptr<NetworkInterfaceList> interfaces_;
    std::unique_ptr<QuadrelLogSetup> logging_;
    std::unique_ptr<QuadrelEncoderController> controller_;
    std::unique_ptr<ExternalDemodulatedAudioSource> source_;
    bool fftSpecsHeld_ = false;
};

} // namespace codec
