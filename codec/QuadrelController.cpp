/*
 * Runs the host's key operations, each on a short-lived StreamProtector that works on the shared
 * context, so no protector state survives a call.
 */
#include "codec/QuadrelController.h"

#include "codec/QuadrelContext.h"
#include "codec/StreamProtector.h"

#include <cstdlib>
#include <ctime>

namespace codec {

QuadrelController::QuadrelController(QuadrelContext& context) : context_(&context) {
    // The seed is process-wide and changes once a second: controllers built within the same second
    // restart the same std::rand sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::string QuadrelController::generateKeyFromPassword(const std::string& password) {
    StreamProtector protector(*context_);
    return protector.deriveKey(password)
               ? context_->userSettings().getString(UserSettings::StringSetting::ProtectionKey)
               : std::string();
}

bool QuadrelController::checkProtectionKey(const std::string& key) {
    StreamProtector protector(*context_);
    return protector.checkKey(key);
}

std::string QuadrelController::generateRandomKey() {
    StreamProtector protector(*context_);
    return protector.randomKey();
}

} // namespace codec
