#pragma once
// The stream key the codec derives from a password, as "Password to hash"
// makes it (empty when the codec makes none).

#include "codec/QuadrelContext.h"
#include "codec/StreamProtector.h"

#include <string>

inline std::string streamKeyFromPassword(const std::string& password) {
    codec::QuadrelContext context;
    codec::StreamProtector protector(context);
    if (!protector.deriveKey(password))
        return {};
    return context.userSettings().getString(codec::UserSettings::StringSetting::ProtectionKey);
}
