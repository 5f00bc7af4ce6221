/*
 * Checks password protection of the settings, from hashing up to which rows a view may see or
 * change. The first two tests drive the hash functions and the login throttle on their own. The
 * others build a small parameter set in which two password settings and one page are marked as
 * locked, then change protection, password and login text. A changed setting takes effect on the
 * rows through applyPasswordLock, while logIn and logOut switch the lock by themselves. Time comes
 * from a fake clock, so waits are exact and nothing sleeps.
 */
#include "ParamTestSupport.h"

#include <sodium.h>

#include <cstring>
#include <map>
#include <string>

#include "params/PBool.h"
#include "params/PasswordLock.h"
#include "params/definitions/PHashedPassword.h"
#include "params/StructureParams.h"
#include "platform/Clock.h"

using paramtest::ParamFixture;

TEST(PasswordHash, StoredFormAndVerification) {
    const std::string hash = hashPassword("s3cret");
    ASSERT_TRUE(isPasswordHash(hash.c_str()));
    EXPECT_EQ(hash.find("s3cret"), std::string::npos);
    EXPECT_NE(hashPassword("s3cret"), hash); // a fresh salt every time
    EXPECT_TRUE(verifyPassword(hash.c_str(), "s3cret"));
    EXPECT_FALSE(verifyPassword(hash.c_str(), "S3cret"));
    // A clear value from an older file still logs in.
    EXPECT_TRUE(verifyPassword("old", "old"));
    EXPECT_FALSE(verifyPassword("old", "ol"));
    // An empty password stays empty instead of becoming a hash, so "no password set" remains
    // distinguishable from a real one.
    EXPECT_EQ(hashPassword(""), "");
}

// The wait is 1000 ms after the first failure and 2000 ms after the second, hence refusal at 1999
// and success one millisecond later. With 22 failures, pure doubling would mean about 24 days, so
// passing after 60000 ms shows that the wait is capped.
TEST(LoginThrottle, RefusesUntilADoublingTime) {
    platform::FakeClock clock;
    LoginThrottle throttle(clock);
    EXPECT_TRUE(throttle.attemptAllowed());
    throttle.recordFailure();
    EXPECT_FALSE(throttle.attemptAllowed());
    clock.advanceMillis(1000);
    EXPECT_TRUE(throttle.attemptAllowed());
    throttle.recordFailure();
    clock.advanceMillis(1999);
    EXPECT_FALSE(throttle.attemptAllowed());
    clock.advanceMillis(1);
    EXPECT_TRUE(throttle.attemptAllowed());
    for (int i = 0; i < 20; ++i)
        throttle.recordFailure();
    clock.advanceMillis(60000);
    EXPECT_TRUE(throttle.attemptAllowed());
    throttle.recordSuccess();
    EXPECT_EQ(throttle.failures(), 0);
}

class PasswordLockTest : public ParamFixture {
protected:
    void SetUp() override {
        // Records the id under its identifier and returns it, so a row can be registered inside
        // its own constructor call.
        const auto named = [&](const char* identifier, int id) { ids[identifier] = id; return id; };
        // Identifiers registered by the fixture win; the rest fall back to paramIdFromIdentifier.
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found == ids.end() ? paramIdFromIdentifier(identifier) : found->second;
        };
        password = add(new PHashedPassword(&model, buffer(), PARAM_PASSWORD, 20, {}, {1, "S"}, {1, "Password"},
                                           {"Password|%s"}));
        protection = add(new PBool(&model, buffer(), PARAM_PASSWORD_PROTECTIONON, false, 1, {}, {1, "S"},
                                   {1, "Protect"}, {"Protection|%s"}, false));
        loginGroup = add(new PHr(&model, buffer(), named("ID_OPEN_PASSWORD_LOGIN", 13001), {"Log in"}));
        login = add(new PString(&model, buffer(), named("NOSAVEPARAM_PASSWORD_LOGIN", 13002), 20, "", {},
                                {1, "S"}, {1, "L"}, {"Login|%s"}));
        login->password = true;
        logoutButton = add(new PHr(&model, buffer(), named("NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT", 13003), {"Log out"}));
        page = add(new PSubLevel(&model, buffer(), 13004, {"EQ"}, 1));
        inPage = add(new PBool(&model, buffer(), 13005, false, 1, {}, {1, "S"}, {1, "E"}, {"EQ on|%s"}, false));
        // A second page ends the first one, leaving inPage as the row that belongs to page. inPage
        // is never marked as locked itself, so the tests see it locked through its page.
        add(new PSubLevel(&model, buffer(), 13006, {"Other"}, 1));
        set.loginThrottle.setClock(clock);
        // The rows the lock holds, as the definitions mark them: the page
        // (with what is on it) and the password settings.
        for (Param* held : {static_cast<Param*>(password), static_cast<Param*>(protection), page})
            set.definedRows.at(static_cast<std::size_t>(set.orderOf(held->id))).passwordLocked = true;
    }

    // std::less<> lets find take the resolver's string_view without building a std::string.
    std::map<std::string, int, std::less<>> ids;
    platform::FakeClock clock;
    PHashedPassword* password = nullptr;
    PBool* protection = nullptr;
    Param* loginGroup = nullptr;
    PString* login = nullptr;
    Param* logoutButton = nullptr;
    Param* page = nullptr;
    PBool* inPage = nullptr;
};

TEST_F(PasswordLockTest, PasswordIsStoredAndSavedOnlyAsItsHash) {
    password->setFromText("letmein");
    EXPECT_TRUE(isPasswordHash(password->value));
    EXPECT_TRUE(isPasswordHash(password->getSaveText(0)));
    // One asterisk for a seven-letter password: the display does not give away the length.
    EXPECT_STREQ(password->getDisplayText(), "*");
    // A clear value from an older file is hashed when it is set.
    password->setFromSaveText(0, "oldclear");
    EXPECT_TRUE(isPasswordHash(password->value));
    EXPECT_TRUE(verifyPassword(password->value, "oldclear"));
}

TEST_F(PasswordLockTest, ListingFollowsProtectionPasswordAndLogin) {
    protection->setValue(true);
    EXPECT_TRUE(applyPasswordLock(set, true)); // protection on, no password: unlocked
    EXPECT_TRUE(loginGroup->listed);
    EXPECT_TRUE(logoutButton->listed);
    EXPECT_TRUE(page->listed);
    EXPECT_FALSE(applyPasswordLock(set, false)); // unchanged and not forced
    password->setFromText("pw");
    // Setting the password is itself a change of lock state, so the call reports true without
    // being forced.
    EXPECT_TRUE(applyPasswordLock(set, false));
    EXPECT_FALSE(page->listed);
    EXPECT_FALSE(logoutButton->listed);
    // The login row has to stay listed while locked, or there would be no way to unlock.
    EXPECT_TRUE(login->listed);
    protection->setValue(false);
    EXPECT_TRUE(applyPasswordLock(set, false));
    EXPECT_FALSE(loginGroup->listed);
    EXPECT_TRUE(page->listed);
}

TEST_F(PasswordLockTest, LockedPagesRefuseChangesAndLoginControlsStayEditable) {
    protection->setValue(true);
    password->setFromText("pw");
    applyPasswordLock(set, true);
    EXPECT_FALSE(inPage->isEditableInView(0));
    EXPECT_FALSE(inPage->isEditableInView(3));
    // The password row is locked too; otherwise a view could replace the password without knowing
    // it.
    EXPECT_FALSE(password->isEditableInView(3));
    EXPECT_TRUE(login->isEditableInView(3));
    std::uint16_t out[64];
    int pos = 0;
    // Asks for row 13005, inPage, to become 1. The value staying false shows that the message
    // handler refuses the change as well, not just isEditableInView.
    std::int32_t words[] = {13005, 1};
    inPage->processViewMessage(ViewContext{3}, words, 1, out, &pos);
    EXPECT_FALSE(inPage->value);
    // Logging in with the right text unlocks.
    login->setValue(const_cast<char*>("pw"));
    EXPECT_TRUE(logIn(set));
    EXPECT_TRUE(inPage->isEditableInView(3));
    EXPECT_TRUE(page->listed);
    logOut(set);
    EXPECT_FALSE(inPage->isEditableInView(3));
    EXPECT_STREQ(login->value, "");
}

TEST_F(PasswordLockTest, WrongLoginsAreThrottled) {
    protection->setValue(true);
    password->setFromText("pw");
    applyPasswordLock(set, true);
    login->setValue(const_cast<char*>("wrong"));
    EXPECT_FALSE(logIn(set));
    login->setValue(const_cast<char*>("pw"));
    EXPECT_FALSE(logIn(set)); // refused: too soon after the failure
    // Just the first wait of 1000 ms. Had the refused attempt counted as a second failure, 2000 ms
    // would be needed and the next login would fail. The typed text also survives the refusal,
    // since it is not set again.
    clock.advanceMillis(1000);
    EXPECT_TRUE(logIn(set));
}

// An Argon2 hash carries its own memory and pass settings, and verifying spends whatever they
// name. m counts KiB, so 65536 is 64 MiB and 4194304 is 4 GiB for a single login. Costs up to our
// own are taken; higher or unreadable ones are not.
TEST_F(PasswordLockTest, StoredHashesCostingMoreThanOurOwnAreRefused) {
    password->setFromText("letmein");
    const std::string own = password->value;
    const auto with = [&](const char* from, const char* to) {
        std::string h = own;
        const std::size_t at = h.find(from);
        // Empty when the setting is not found, which the ASSERT in the loop catches. Without that,
        // a change of our own settings would leave rows testing nothing.
        return at == std::string::npos ? std::string() : h.replace(at, std::strlen(from), to);
    };
    // Our own settings are "m=65536,t=2,p=1"; a file may name any.
    const std::string cheaper = [] {
        char h[crypto_pwhash_STRBYTES];
        // The memory limit is in bytes here, 8 MiB. EXPECT is used because ASSERT cannot return
        // from a lambda that yields a string.
        EXPECT_EQ(crypto_pwhash_str(h, "cheap", 5, crypto_pwhash_OPSLIMIT_MIN, 8192 * 1024), 0);
        return std::string(h);
    }();
    const struct {
        const char* what;
        std::string hash;
        bool taken;
    } rows[] = {
        {"our own", own, true},
        {"cheaper", cheaper, true},
        {"4 GiB", with("m=65536", "m=4194304"), false},
        {"more passes", with("t=2", "t=40"), false},
        {"more lanes", with("p=1", "p=8"), false},
        {"a setting past any range", with("m=65536", "m=99999999999999999999"), false},
        {"not readable", "$argon2id$v=19$junk", false},
    };
    for (const auto& row : rows) {
        ASSERT_FALSE(row.hash.empty()) << row.what;
        EXPECT_EQ(PHashedPassword::hashCostAllowed(row.hash.c_str()), row.taken) << row.what;
        // Restores our own hash first, so a refused row must leave exactly that value and cannot
        // pass on what an earlier row stored.
        password->setFromSaveText(0, own.c_str());
        password->setFromSaveText(0, row.hash.c_str());
        EXPECT_EQ(std::string(password->value), row.taken ? row.hash : own) << row.what;
        if (!row.taken) {
            // Never checked against, whichever way it arrives.
            EXPECT_FALSE(verifyPassword(row.hash.c_str(), "letmein")) << row.what;
        }
    }
    EXPECT_TRUE(verifyPassword(cheaper.c_str(), "cheap"));
}
