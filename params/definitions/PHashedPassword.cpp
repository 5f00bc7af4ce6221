#include "params/definitions/PHashedPassword.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace {

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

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
    if (!sodiumReady())
        return false;
    return crypto_pwhash_str_verify(stored, entered, std::strlen(entered)) == 0;
}
