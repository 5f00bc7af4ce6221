// The strict address whitelist that the web and UECP servers share.
#include "platform/Whitelist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The check is an EXPECT because GoogleTest's fatal ASSERT forms need a function returning void; a
// literal that fails to parse is reported with its text and the test goes on.
std::uint32_t ip(const char* text) {
    std::uint32_t a = 0;
    EXPECT_TRUE(platform::parseIpv4(text, a)) << text;
    return a;
}

TEST(Whitelist, AdmitsByEntryPrefixAndWildcards) {
    struct Case {
        const char* list;
        const char* peer;
        bool admitted;
    };
    const Case cases[] = {
        {"", "127.0.0.1", true},
        {"", "127.0.0.2", false},
        {"10.0.0.*", "10.0.0.0", true},
        {"10.0.0.*", "10.0.0.255", true},
        {"10.0.0.*", "10.0.1.0", false},
        {"10.*.0.1", "10.0.0.1", true},
        {"10.*.0.1", "10.5.0.1", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"*.*.*.*", "203.0.113.9", true},
        {"172.22.16/24", "172.22.16.77", true},
        {"172.22.16.0/24", "172.22.17.1", false},
        {"192.168/16", "192.168.200.1", true},
        {"1.2.3.4;5.6.7.8", "5.6.7.8", true},
        {"1.2.3.4, 5.6.7.8", "1.2.3.4", true},
        {"1.2.3.4.5", "1.2.3.4", false},
        // Refused entries admit nobody instead of widening the list.
        {"10.0.0.1/33", "8.8.8.8", false},
        {"300.0.0.1", "44.0.0.1", false},
        {"10.0.0.1/", "8.8.8.8", false},
        {"/", "8.8.8.8", false},
        {"10.0.0.x", "10.0.0.0", false},
        {"10.0.0.1/8x", "10.1.1.1", false},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so no entry carries over from the one before.
        platform::Whitelist list;
        list.parse(c.list, true);
        EXPECT_EQ(list.admits(ip(c.peer)), c.admitted) << '"' << c.list << "\" " << c.peer;
    }
}

TEST(Whitelist, RefusedEntriesAreReportedAndGoodOnesKept) {
    platform::Whitelist list;
    const auto messages = list.parse("1.2.3.4 1.2.3.4.5 9.9.9.9/40 5.6.7.8", true);
    // Fatal, since the next lines index both messages.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("1.2.3.4.5"), std::string::npos);
    EXPECT_NE(messages[1].find("above 32"), std::string::npos);
    EXPECT_EQ(list.entries().size(), 3u); // 127.0.0.1, 1.2.3.4, 5.6.7.8
    // The same text again is not parsed again; a changed text is.
    EXPECT_TRUE(list.parse("1.2.3.4 1.2.3.4.5 9.9.9.9/40 5.6.7.8", false).empty());
    list.parse("8.8.8.8", false);
    EXPECT_TRUE(list.admits(ip("8.8.8.8")));
    EXPECT_FALSE(list.admits(ip("1.2.3.4")));
}

} // namespace
