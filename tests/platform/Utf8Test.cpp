// UTF-8 at the window system's boundary: malformed input never yields a
// code point it does not hold.

#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace platform {
namespace {

TEST(Utf8, DecodesAndSkipsWhatIsNotText) {
    struct Case {
        std::string bytes;
        std::vector<std::uint32_t> codePoints;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xE2\x82\xAC\xF0\x9F\x8E\xB5", {0x20AC, 0x1F3B5}},
        {"\xC3", {}},                 // cut short at the end
        {"\xC3" "a", {'a'}},          // cut short: the next character is kept
        {"\x80x", {'x'}},             // a stray continuation byte
        {"\xC0\xAF", {}},             // an overlong slash
        {"\xED\xA0\x80", {}},         // a surrogate
        {"\xF4\x90\x80\x80", {}},     // beyond Unicode
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeUtf8(c.bytes), c.codePoints) << testing::PrintToString(c.bytes);
}

TEST(Utf8, EncodingRoundTripsAndDropsSurrogates) {
    const std::vector<std::uint32_t> text{'a', 0xE9, 0x20AC, 0x1F3B5};
    EXPECT_EQ(decodeUtf8(encodeUtf8(text)), text);
    EXPECT_EQ(encodeUtf8({0xD800, 'b', 0x110000}), "b");
}

} // namespace
} // namespace platform
