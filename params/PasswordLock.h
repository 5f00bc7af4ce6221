#pragma once
// The password lock: while protection is on, a password is set and nobody has
// logged in, the configuration, input/output, CPU, repair and processing pages
// leave the page tree of every view, the main window goes to the global page,
// and every parameter those pages hold refuses changes from every view; only
// the login controls remain.
//
// The password setting (PHashedPassword) is stored only as a salted one-way
// hash (libsodium's crypto_pwhash_str); a clear value from an older settings
// file is accepted for logging in and hashed when it is set, so the next save
// holds its hash.

#include <cstdint>
#include <string>


class ParSet;

/// Whether `text` is in the stored (hashed) form.
bool isPasswordHash(const char* text);
/// The stored form of a clear password (empty for an empty password).
std::string hashPassword(const char* clear);
/// Whether `entered` matches `stored` (a hash, or a clear value of an older file).
bool verifyPassword(const char* stored, const char* entered);

/// Applies the lock when its state changed or with `force`; true when applied.
bool applyPasswordLock(ParSet& set, bool force);

/// The Log in action: checks the login field's text against the stored
/// password (refused while the throttle says so), then applies the lock.
/// Returns whether the operator is logged in afterwards.
bool logIn(ParSet& set);
/// The Log out action: logs out, applies the lock and empties the login field.
void logOut(ParSet& set);
