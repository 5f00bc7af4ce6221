#include "codec/KorvanQuadrel.h"

#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"
#include "codec/QuadrelLogSetup.h"
#include "codec/QuadrelStatus.h"

#include <cstdio>
#include <new>
#include <type_traits>

namespace codec {

namespace {
template <class T, class... Args> std::unique_ptr<T> allocate(Args&&... args) {
    // Classes with their own aligned allocation return null on failure; the
    // others take the aligned no-throw form.
    T* p = nullptr;
    if constexpr (std::is_base_of_v<AlignedNew<T>, T>)
        p = new T(std::forward<Args>(args)...);
    else
        p = new (std::nothrow) T(std::forward<Args>(args)...);
    if (p == nullptr)
        std::fprintf(stderr, "Memory allocation of size %d failed.\n", static_cast<int>(sizeof(T)));
    return std::unique_ptr<T>(p);
}
} // namespace

KorvanQuadrel::KorvanQuadrel(const char* productName, KorvanExternalCallbacks* callbacks,
                             std::uint64_t hostValue)
    : context_(std::make_unique<QuadrelContext>()) {
    logging_ = std::make_unique<QuadrelLogSetup>(*context_);
    context_->setStatus(std::make_shared<QuadrelStatus>(*context_));
    context_->userSettings().setInt(UserSettings::IntegerSetting::HostValue,
                                    static_cast<std::int32_t>(hostValue & 0xFFFFFFFFu));
    interfaces_ = std::make_unique<NetworkInterfaceList>();
    if (callbacks != nullptr)
        logging_->useCallbacks(callbacks);
    else
        logging_->useFolder(productName != nullptr ? productName : "");
    context_->start();
    acquireFftSpecs();
    fftSpecsHeld_ = true;
    detectCpuFeatures();
}

KorvanQuadrel::~KorvanQuadrel() {
    source_.reset();
    controller_.reset();
    logging_.reset(); // stops the logger thread after what is queued
    interfaces_.reset();
    context_.reset();
    if (fftSpecsHeld_)
        releaseFftSpecs();
}

void KorvanQuadrel::initialize() {
    if (!controller_)
        controller_ = allocate<QuadrelEncoderController>(*context_);
    if (controller_ && !source_)
        source_ = allocate<ExternalDemodulatedAudioSource>(controller_->sender(), *context_);
}

bool KorvanQuadrel::initialized() const { return controller_ && source_; }

std::int32_t KorvanQuadrel::addDestination(const char* host, const char* port,
                                           const char* interfaceName, bool qos) {
    if (!controller_)
        return -1;
    return controller_->addDestination(host ? host : "", port ? port : "",
                                       interfaceName ? interfaceName : "", qos);
}

bool KorvanQuadrel::setDestinationQoSEnabled(const std::int32_t& id, bool enabled) {
    return controller_ && controller_->setDestinationQoSEnabled(id, enabled);
}

std::int32_t KorvanQuadrel::removeDestination(const std::int32_t& id) {
    return controller_ && controller_->removeDestination(id) ? 1 : 0;
}

void KorvanQuadrel::clearDestinations() {
    if (controller_)
        controller_->clearDestinations();
}

void KorvanQuadrel::setInternalSetting(const InternalSettings::IntegerSetting& index,
                                       const std::int32_t& value) {
    context_->internalSettings().setInt(index, value);
}
void KorvanQuadrel::setInternalSetting(const InternalSettings::BooleanSetting& index,
                                       const bool& value) {
    context_->internalSettings().setBool(index, value);
}
void KorvanQuadrel::setSetting(const UserSettings::IntegerSetting& index, const std::int32_t& value) {
    context_->userSettings().setInt(index, value);
}
void KorvanQuadrel::setSetting(const UserSettings::BooleanSetting& index, const bool& value) {
    context_->userSettings().setBool(index, value);
}
void KorvanQuadrel::setSetting(const UserSettings::FloatSetting& index, const float& value) {
    context_->userSettings().setFloat(index, value);
}
void KorvanQuadrel::setSetting(const UserSettings::StringSetting& index, std::string value) {
    context_->userSettings().setString(index, std::move(value));
}
std::string KorvanQuadrel::getSetting(const UserSettings::StringSetting& index) const {
    return context_->userSettings().getString(index);
}

bool KorvanQuadrel::settingEmpty(const UserSettings::StringSetting& index) const {
    return context_->userSettings().stringEmpty(index);
}

std::int32_t KorvanQuadrel::getNetworkInterfaceCount() {
    return static_cast<std::int32_t>(interfaces_->count());
}
NetworkInterfaceInfo KorvanQuadrel::getNetworkInterfaceInfo(std::int32_t index) {
    interfaces_->count(); // enumerates once on first use
    return interfaces_->getInfo(index);
}
void KorvanQuadrel::reloadNetworkInterfaces() { interfaces_->reload(); }

std::int32_t KorvanQuadrel::feedDemodulatedAudio(const float* first, const float* second,
                                                 const float* rds, const float* third,
                                                 float pilotPhase, float pilotLevel,
                                                 std::uint64_t count) {
    if (!source_)
        return 0;
    return source_->feed(first, second, rds, third, pilotPhase, pilotLevel, count, false) ? 1 : 0;
}

bool KorvanQuadrel::feedAncillaryData(const std::uint8_t* data, std::uint64_t size,
                                      std::int32_t type, bool repeat) {
    return source_ && source_->feedAncillaryData(data, size, type, repeat);
}

std::string KorvanQuadrel::generateKeyFromPassword(const std::string& password) {
    return controller_ ? controller_->generateKeyFromPassword(password) : std::string();
}
bool KorvanQuadrel::checkProtectionKey(const std::string& key) {
    return controller_ && controller_->checkProtectionKey(key);
}
std::string KorvanQuadrel::generateRandomKey() {
    return controller_ ? controller_->generateRandomKey() : std::string();
}

StreamFeedback* KorvanQuadrel::getStreamFeedback() { return &context_->streamFeedback(); }

void KorvanQuadrel::resetAverageBitrate() {
    if (source_)
        source_->resetAverageBitrate();
}
float KorvanQuadrel::getAverageBitrate() const {
    return source_ ? source_->getAverageBitrate() : -1.0f;
}

void KorvanQuadrel::setKoek(PKorvanKoekError* list) { context_->messageRing().setErrorList(list); }

} // namespace codec
