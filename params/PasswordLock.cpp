/*
 * Checks passwords, delays repeated failures and applies the resulting lock to the parameter set.
 * logIn and logOut change loggedIn and then call applyPasswordLock, which derives the lock from
 * the protection switch, the stored password and loggedIn. That call updates which elements are
 * listed and editable, so code that changes one of those three inputs must run it again.
 */
#include "params/PasswordLock.h"

#include "params/LoginThrottle.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>

#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/SaveScopes.h"
#include "params/definitions/PHashedPassword.h"

namespace {

void setListedUnlessDriven(Param* p, bool value) {
    if (p != nullptr && !p->availabilityDrivesListed)
        p->setListed(value);
}

/// Marks `p` (and, for a page, every element of it) locked against changes.
void lockAgainstChanges(const ParSet& set, Param* p, bool locked) {
    const auto mark = [locked](Param* q) {
        // Only a real change marks the parameter, so a forced pass does not announce states that
        // already held.
        if (q->passwordLocked != locked) {
            q->passwordLocked = locked;
            q->markEditableChanged(kAllViews);
        }
    };
    if (p == nullptr)
        return;
    mark(p);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set, p->id, first, last);
    for (std::uint32_t i = first; i < last && i < set.ordered().size(); ++i)
        mark(set.ordered()[i]);
}

} // namespace

bool isPasswordHash(const char* text) { return PHashedPassword::isHash(text); }

std::string hashPassword(const char* clear) { return PHashedPassword::hashOf(clear); }

bool verifyPassword(const char* stored, const char* entered) {
    if (stored == nullptr || entered == nullptr)
        return false;
    // sodium_init returns 1 when it has already run, so only negative values are failures. The
    // cost is checked before verification, because the hash text itself sets how much work that
    // takes. A stored hash never reaches the clear comparison below.
    if (isPasswordHash(stored))
        return sodium_init() >= 0 && PHashedPassword::hashCostAllowed(stored) &&
               crypto_pwhash_str_verify(stored, entered, std::strlen(entered)) == 0;
    // A clear value from an older settings file: compare in constant time.
    const std::size_t a = std::strlen(stored);
    const std::size_t b = std::strlen(entered);
    // The lengths must match first, since sodium_memcmp reads the same number of bytes from both
    // texts.
    return a == b && sodium_memcmp(stored, entered, a) == 0;
}

// --- LoginThrottle -------------------------------------------------------------------------

void LoginThrottle::recordFailure() {
    ++failures_;
    // The wait doubles with each failure: 1, 2, 4, 8, 16 and 32 seconds. From the seventh on, 64
    // is cut to 60; bounding the exponent also keeps the shift in range.
    const int doublings = failures_ - 1 < 6 ? failures_ - 1 : 6;
    std::int64_t delay = 1000000LL << doublings;
    if (delay > 60000000LL)
        delay = 60000000LL;
    refusedUntil_ = clock_->nowMicros() + delay;
}

void LoginThrottle::recordSuccess() {
    failures_ = 0;
    refusedUntil_ = 0;
}

bool applyPasswordLock(ParSet& set, bool force) {
    const bool protection = paramNumberOr(set.param(PARAM_PASSWORD_PROTECTIONON), 0.0) != 0.0;
    const bool hasPassword = !paramText(set.param(PARAM_PASSWORD)).empty();
    // Without a stored password nothing locks, even with protection on.
    const bool locked = protection && hasPassword && set.loggedIn == 0;
    const bool unlocked = !locked;
    // passwordLockApplied holds 1 for the unlocked state and 0 for the locked one, hence the
    // comparison with unlocked.
    if ((set.passwordLockApplied != 0) == unlocked && !force)
        return false;
    if (locked) {
        const int global = set.idOf("ID_SUBLEVEL_GLOBAL");
        setParamNumber(set.paramNamed("PARAM_DISPLAY_DI_0"), global);
        set.topPage = global;
    }
    set.passwordLockApplied = unlocked ? 1 : 0;
    set.unlockedState = unlocked ? 1 : 0;

    setListedUnlessDriven(set.paramNamed("ID_OPEN_PASSWORD_LOGIN"), protection);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN"), protection && locked);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_PROTECTION_LOGIN"), protection && locked);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT"), protection && unlocked);
    // The elements whose rows the lock holds, in tree order.
    const std::size_t count = std::min(set.ordered().size(), set.definedRows.size());
    // Rows and elements are matched by index, so the loop stops at the shorter list.
    for (std::size_t i = 0; i < count; ++i) {
        if (!set.definedRows[i].passwordLocked)
            continue;
        Param* p = set.ordered()[i];
        setListedUnlessDriven(p, unlocked);
        // For a page this reaches its elements too, even those whose own rows are not marked.
        lockAgainstChanges(set, p, locked);
    }
    // Comes after the loop so that it stays listed even if the loop has just hidden it.
    setListedUnlessDriven(set.paramNamed("ID_SUBLEVEL_GLOBAL_CPU"), true);
    return true;
}

bool logIn(ParSet& set) {
    const std::string entered = paramText(set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN"));
    // While the delay runs, the entry is not checked and does not count as a failure; the current
    // login state is returned unchanged.
    if (!set.loginThrottle.attemptAllowed())
        return set.loggedIn != 0;
    const bool match = verifyPassword(paramText(set.param(PARAM_PASSWORD)).c_str(), entered.c_str());
    if (match)
        set.loginThrottle.recordSuccess();
    else
        set.loginThrottle.recordFailure();
    // A wrong entry also ends a login that was in force.
    set.loggedIn = match ? 1 : 0;
    applyPasswordLock(set, false);
    return match;
}

void logOut(ParSet& set) {
    set.loggedIn = 0;
    // When the lock state stays the same, as with protection off, the typed text is left alone.
    if (!applyPasswordLock(set, false))
        return;
    Param* field = set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN");
    // logIn reads this same field, so the old entry is emptied; the change is announced only if
    // there was text to remove.
    if (setParamText(field, "") && field != nullptr)
        field->notifyUserChange(-1);
}
