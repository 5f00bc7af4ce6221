/*
 * Checks text parameters both through their setters and through the word messages of a view.
 * serveWords sends a message and returns the words written in reply, and unpack reads texts out of
 * that reply one after another. The tests cover cutting to the maximum length, hiding passwords
 * and secrets, display-only texts, and the conversion of entered text into a bounded buffer.
 */
#include "ParamTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "params/PDisplayText.h"
#include "params/PString.h"

using paramtest::ParamFixture;

namespace {

// The words are taken by value because the message call needs writable data. The count it gets
// excludes the leading id, and pos ends as the number of words written, which sets the size of the
// result.
std::vector<std::uint16_t> serveWords(Param* p, int view, std::vector<std::int32_t> words) {
    std::vector<std::uint16_t> out(4096);
    int pos = 0;
    p->processViewMessage(ViewContext{view}, words.data(), static_cast<int>(words.size()) - 1,
                          out.data(), &pos);
    out.resize(static_cast<std::size_t>(pos));
    return out;
}

// Reads a length word, then two characters per word with the high byte first: "abc" is 3, 'a' with
// 'b', then 'c' alone. The index is left on the next text, so calls can be chained; an empty text
// uses up just its length word.
std::string unpack(const std::vector<std::uint16_t>& words, std::size_t& i) {
    const int n = words[i++];
    std::string text;
    for (int k = 0; k < n; k += 2) {
        text += static_cast<char>(words[i] >> 8);
        // With an odd length the low byte of the last word is no character.
        if (k + 1 < n)
            text += static_cast<char>(words[i] & 0xFF);
        ++i;
    }
    return text;
}

} // namespace

class PStringTest : public ParamFixture {
protected:
    PString* text(int maxLength = 10, const char* def = "") {
        return add(new PString(&model, buffer(), 500, maxLength, def, {}, {1, "S"}, {1, "K"},
                               {"Name|%s"}));
    }
};

TEST_F(PStringTest, ValuesAreCutAtTheMaximumLength) {
    PString* s = text(5, "abcdefgh");
    EXPECT_STREQ(s->value, "abcde");
    // Cut to five characters this is "abcde" again, so the setter reports no change.
    EXPECT_FALSE(s->setValue(const_cast<char*>("abcdeXYZ")));
    EXPECT_TRUE(s->setValue(const_cast<char*>("xy")));
    EXPECT_TRUE(s->textChanged);
    EXPECT_STREQ(s->getSaveText(0), "xy");
    EXPECT_STREQ(s->getViewText(0, 0), "Name|xy");
}

TEST_F(PStringTest, PasswordNeverShowsItsClearText) {
    PString* s = text(20);
    s->password = true;
    s->setValue(const_cast<char*>("secret"));
    // One star whatever the length, so the display does not give away how long the password is.
    EXPECT_STREQ(s->getDisplayText(), "*");
    EXPECT_STREQ(s->getViewText(3, 0), "Name|*");
    EXPECT_STREQ(s->getText(0), "");
    // The view record: "*" as display text and an empty edit text.
    clearFlags(s);
    auto words = serveWords(s, 3, {500 + 65536});
    // The two texts start after six leading words of the record.
    std::size_t i = 6;
    EXPECT_EQ(unpack(words, i), "*");
    EXPECT_EQ(unpack(words, i), "");
    // An empty password shows no star, so a view can tell whether one is set.
    s->setValue(const_cast<char*>(""));
    words = serveWords(s, 3, {500 + 65536});
    i = 6;
    EXPECT_EQ(unpack(words, i), "");
    EXPECT_EQ(unpack(words, i), "");
}

namespace {
struct RefusingPassword : PString {
    using PString::PString;
    // Refusing each text forces the setter into its rejection report.
    bool acceptsText(const char*) override { return false; }
};
} // namespace

// Passwords and secrets (the codec's stream key, which the settings pass
// sets through the same setter) are reported without their text.
TEST_F(PStringTest, RejectedPasswordIsReportedWithoutItsText) {
    // Each flag is tried alone, so neither can hide a leak through the other.
    const struct {
        bool password, secret;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        auto* s = add(new RefusingPassword(&model, buffer(), 503, 20, "", {}, {1, "S"}, {1, "K"},
                                           {"Pass|%s"}));
        s->password = c.password;
        s->secret = c.secret;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s->setValue(const_cast<char*>("hunter2")));
        const std::string err = testing::internal::GetCapturedStderr();
        // Without this check the next one would also pass if nothing had been reported.
        EXPECT_NE(err.find("Rejected string"), std::string::npos);
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    }
}

TEST_F(PStringTest, ViewInputIsCutToTheWordsAndWidth) {
    PString* s = text(10);
    // The words are the id, the character count, then one character per word.
    serveWords(s, 3, {500, 3, 'a', 'b', 'c'});
    EXPECT_STREQ(s->value, "abc");
    // A count beyond the words received reads only what came.
    serveWords(s, 3, {500, 8, 'x', 'y'});
    EXPECT_STREQ(s->value, "xy");
    // At most maxLength characters: a text typed to the full length is whole.
    serveWords(s, 3, {500, 12, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'});
    EXPECT_STREQ(s->value, "1234567890");
}

TEST_F(PStringTest, DisplayTextIsNeitherSavedNorEditable) {
    auto* d = add(new PDisplayText(&model, buffer(), 501, 20, "ready", {"Status|(%s)"}));
    EXPECT_FALSE(d->isSaved());
    // The 20 characters of the text plus the two brackets in the label's format.
    EXPECT_EQ(d->getFieldWidth(), 22);
    serveWords(d, 3, {501, 2, 'n', 'o'});
    EXPECT_STREQ(d->value, "ready");
    EXPECT_FALSE(d->isLabelOnly());
    auto* label = add(new PDisplayText(&model, buffer(), 502, 20, "", {"Only a label|"}));
    // Nothing follows the bar in this label, so there is no place for a value.
    EXPECT_TRUE(label->isLabelOnly());
    // "Only a label" has 12 characters, and the maximum text length of 20 is added.
    EXPECT_EQ(label->getLabelLength(0), 12 + 20);
}

TEST_F(PStringTest, EnteredTextConversionPassesTheTextThroughWithinItsBuffer) {
    PString* p = text(100);
    struct Case {
        std::string entered;
        std::string stored;
    } cases[] = {{"", ""}, {"secret", "secret"}, {std::string(64, 'a'), std::string(64, 'a')},
                 {std::string(80, 'b'), std::string(64, 'b')}};
    for (const Case& c : cases) {
        // One byte more than the 65 the call is told about; filled with 'x', it reveals a write
        // past the end. The 65 bytes hold 64 characters and the terminator, so 80 letters are
        // stored as 64.
        char out[66];
        std::memset(out, 'x', sizeof out);
        p->convertEnteredText(nullptr, c.entered.c_str(), out, 65);
        EXPECT_EQ(std::string(out), c.stored);
        EXPECT_EQ(out[65], 'x') << "written past the 65 bytes";
    }
    // The field copies the text into the buffer first: converting in place keeps it.
    char inPlace[65] = "abc";
    p->convertEnteredText(nullptr, inPlace, inPlace, 65);
    EXPECT_STREQ(inPlace, "abc");
    p->convertEnteredText(nullptr, "abc", nullptr, 65); // no buffer: nothing happens
}
