#pragma once
// The interface password: a masked text whose stored value is never the
// password itself but its salted one-way hash (libsodium crypto_pwhash_str).
//
// Typing a new password hashes it at once; settings files hold only the
// hash. A file that still holds a plain password is read and the value is
// replaced by its hash. The login compares an entered text with the hash.

#include "params/PString.h"

class PHashedPassword : public PString {
public:
    /// `maxPasswordLength`: the longest password that may be typed (20). The
    /// value itself holds the hash text, so its buffers are sized for that.
    PHashedPassword(ParamOwner* owner, char* textBuffer, int id, int maxPasswordLength,
                    const ShortCodeRecord& codes, const NamePairRecord& section,
                    const NamePairRecord& key, const ParamNamesRecord& names);

    /// A typed password: refused when longer than the limit, else stored as
    /// its hash (an empty text clears the password).
    bool setFromText(const char* text) override;
    /// A settings-file value: a hash is taken as it is when its cost is within
    /// this program's own (see hashCostAllowed), else refused with a message
    /// and the value kept; a plain password is hashed.
    bool setFromSaveText(int index, const char* text) override;

    /// Whether `entered` is the password (an empty stored value matches only
    /// the empty text). Slow on purpose (password hashing); not for audio threads.
    bool matches(const char* entered) const;

    /// Whether `text` has the form of a stored hash.
    static bool isHash(const char* text);
    /// Whether checking a password against `hash` costs at most what this
    /// program's own hashes cost (memory, passes, one lane): a hash from a
    /// file decides how long and how much memory every login takes.
    static bool hashCostAllowed(const char* hash);
    /// The hash of `password`, or "" for the empty password (or on failure).
    static std::string hashOf(const char* password);

    const int maxPasswordLength;

private:
    bool storeHashOf(const char* password);
};
