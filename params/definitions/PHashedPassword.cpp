#include "params/definitions/PHashedPassword.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

/// The number after `name` ("m=", "t=", "p=") in the parameter part of a
/// hash; false when it is missing or longer than any real setting.
bool hashSetting(const char* hash, const char* name, unsigned long long& value) {
    const char* at = std::strstr(hash, name);
    if (at == nullptr)
        return false;
    at += std::strlen(name);
    value = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (++digits > 12)
            return false;
        value = value * 10 + static_cast<unsigned>(*at - '0');
    }
    return digits > 0;
}

} // namespace

bool PHashedPassword::hashCostAllowed(const char* hash) {
    if (!isHash(hash) || !sodiumReady())
        return false;
    const unsigned long long opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const unsigned long long memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // libsodium reads the memory and passes of the hash; the lanes it does
    // not compare, so they are read here with the rest.
    if (crypto_pwhash_str_needs_rehash(hash, opsLimit, memLimit) < 0)
        return false; // not a hash libsodium reads
    unsigned long long memory = 0, passes = 0, lanes = 0;
    return hashSetting(hash, "$m=", memory) && hashSetting(hash, ",t=", passes) &&
           hashSetting(hash, ",p=", lanes) && memory * 1024 <= memLimit && passes <= opsLimit && lanes == 1;
}

PHashedPassword::PHashedPassword(ParamOwner* owner, char* textBuffer, int id, int maxPasswordLength_,
                                 const ShortCodeRecord& codes, const NamePairRecord& section,
                                 const NamePairRecord& key, const ParamNamesRecord& names)
    : PString(owner, textBuffer, id, crypto_pwhash_STRBYTES - 1, "", codes, section, key, names),
      maxPasswordLength(maxPasswordLength_) {
    password = true;
}

bool PHashedPassword::isHash(const char* text) {
    return text != nullptr && std::strncmp(text, "$argon2", 7) == 0;
}

std::string PHashedPassword::hashOf(const char* plain) {
    if (plain == nullptr || plain[0] == '\0' || !sodiumReady())
        return {};
    char hashed[crypto_pwhash_STRBYTES];
    // Interactive limits: a login must stay quick on the application thread.
    if (crypto_pwhash_str(hashed, plain, std::strlen(plain), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return hashed;
}

bool PHashedPassword::storeHashOf(const char* plain) {
    std::string hashed = hashOf(plain);
    if (plain != nullptr && plain[0] != '\0' && hashed.empty())
        return false; // out of memory: keep the old password rather than none
    return setValue(hashed.data());
}

bool PHashedPassword::setFromText(const char* text) {
    if (text == nullptr || std::strlen(text) > static_cast<std::size_t>(maxPasswordLength))
        return false;
    return storeHashOf(text);
}

bool PHashedPassword::setFromSaveText(int index, const char* text) {
    if (text != nullptr && isHash(text) && !hashCostAllowed(text)) {
        std::fprintf(stderr, "The stored interface password hash asks for more work per login than this "
                             "program allows: not taken, set the password again\n");
        return false;
    }
    if (text == nullptr || text[0] == '\0' || isHash(text))
        return PString::setFromSaveText(index, text ? text : "");
    // An older file with the password in clear: keep only its hash.
    const std::string hashed = hashOf(text);
    return PString::setFromSaveText(index, hashed.c_str());
}

bool PHashedPassword::matches(const char* entered) const {
    const char* stored = value != nullptr ? value : "";
    if (entered == nullptr)
        entered = "";
    if (stored[0] == '\0')
        return entered[0] == '\0';
    if (!hashCostAllowed(stored))
        return false;
    return crypto_pwhash_str_verify(stored, entered, std::strlen(entered)) == 0;
}
