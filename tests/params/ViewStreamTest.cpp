#include "ParamTestSupport.h"

#include <vector>

#include "params/PBool.h"
#include "params/PEnum.h"

using paramtest::ParamFixture;

namespace {

constexpr OptionEntry kModes[] = {{0, "Off", "Off"}, {1, "On", "On"}};

/// Runs one message with `words` (word 0 first) and returns the written words.
std::vector<std::uint16_t> serve(Param* p, int view, std::vector<std::int32_t> words) {
    std::vector<std::uint16_t> out(4096, 0xABCD);
    int pos = 0;
    p->processViewMessage(ViewContext{view}, words.data(), static_cast<int>(words.size()) - 1,
                          out.data(), &pos);
    out.resize(static_cast<std::size_t>(pos));
    return out;
}

} // namespace

class ViewStream : public ParamFixture {
protected:
    PBool* flag() {
        auto* b = add(new PBool(&model, buffer(), 300, false, PBool::Switch, {}, {1, "S"}, {1, "K"},
                                {"Stereo|%s"}, true));
        for (int v = 0; v < kViewCount; ++v)
            b->takeEditableChanged(v);
        return b;
    }
};

TEST_F(ViewStream, NoChangeAndNoRequestWritesNothing) {
    PBool* b = flag();
    clearFlags(b);
    EXPECT_TRUE(serve(b, 3, {300}).empty());
}

TEST_F(ViewStream, ForcedRecordLayout) {
    PBool* b = flag();
    clearFlags(b);
    const auto words = serve(b, 3, {300 + 65536});
    // kind, length (2 words), id, sub-view, state, then the value.
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(words[0], WIDGET_BOOL_SWITCH);
    EXPECT_EQ(words[1], 1);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 300);
    EXPECT_EQ(words[4], 0);
    EXPECT_EQ(words[5], 1 | 2 | 4);
    EXPECT_EQ(words[6], 0);
    // View 29 always receives complete records.
    EXPECT_EQ(serve(b, 29, {300}).size(), 7u);
}

TEST_F(ViewStream, InitialRecordCarriesTheLabelAndTheInitialPayload) {
    PBool* b = flag();
    clearFlags(b);
    const auto words = serve(b, 3, {300 + 131072});
    // Label "Stereo": length 6, three words "St", "er", "eo".
    ASSERT_EQ(words.size(), 6u + 4u + 2u);
    EXPECT_EQ(words[5], 1 | 2 | 4 | 8);
    EXPECT_EQ(words[6], 6);
    EXPECT_EQ(words[7], ('S' << 8) | 't');
    EXPECT_EQ(words[9], ('e' << 8) | 'o');
    EXPECT_EQ(words[10], 1); // show inverted
    EXPECT_EQ(words[11], 0); // value
    EXPECT_EQ(words[1], 6);
}

TEST_F(ViewStream, PackedTextOfOddLength) {
    std::uint16_t out[8];
    int pos = 0;
    packViewText("Abcde", 100, out, &pos);
    ASSERT_EQ(pos, 4);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[3], 'e' << 8);
}

TEST_F(ViewStream, HiddenParameterKeepsItsLabelRequestForLater) {
    PBool* b = flag();
    b->visible = false;
    clearFlags(b);
    EXPECT_TRUE(serve(b, 3, {300 + 131072}).empty());
    EXPECT_TRUE(b->textPending);
    b->visible = true;
    b->markVisibilityChanged(kAllViews);
    const auto words = serve(b, 3, {300});
    ASSERT_GE(words.size(), 7u);
    EXPECT_EQ(words[5] & 8, 8);
    EXPECT_FALSE(b->textPending);
}

TEST_F(ViewStream, SubViewReadsTheValueFlagsOfTheTargetButOwnStateFlags) {
    PBool* b = flag();
    clearFlags(b);
    b->valueChanged[4] = 1;
    b->stateChanged[3] = 1;
    const auto words = serve(b, 3, {300 + (1 << 18)});
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(words[4], 1);
    EXPECT_EQ(b->valueChanged[4], 0);
    EXPECT_EQ(b->stateChanged[3], 0);
    // An offset beyond the last slot targets slot 30.
    clearFlags(b);
    b->valueChanged[30] = 1;
    EXPECT_EQ(serve(b, 28, {300 + (5 << 18)}).size(), 7u);
    EXPECT_EQ(b->valueChanged[30], 0);
}

TEST_F(ViewStream, InputChangesTheValueOnlyWhenEditable) {
    PBool* b = flag();
    clearFlags(b);
    model.changed = 0;
    serve(b, 3, {300, 1});
    EXPECT_TRUE(b->value);
    EXPECT_EQ(model.changed.load(), 1);
    b->setEditable(false);
    serve(b, 3, {300, 0});
    EXPECT_TRUE(b->value);
    serve(b, 3, {300}); // no input word
    EXPECT_TRUE(b->value);
}

TEST_F(ViewStream, EnumerationSendsTheUnknownOptionAsOneMore) {
    auto* e = add(new PEnum(&model, buffer(), 301, TYPE_ENUM, kModes, true, 2, 1, 0, {}, {1, "S"},
                            {1, "K"}, {"Device|%s"}, false));
    e->setFromSaveText(0, "Card 7");
    ASSERT_TRUE(e->unknownActive);
    clearFlags(e);
    e->optionsChangedInView[3] = 1;
    const auto words = serve(e, 3, {301 + 65536});
    ASSERT_GT(words.size(), 9u);
    EXPECT_EQ(words[6], 0xD8F1); // value -9999, low half first
    EXPECT_EQ(words[7], 0xFFFF);
    EXPECT_EQ(words[8], 3); // two options and the unknown one
    // The last option: -9999, level -1, selectable, "Card 7 (not detected)".
    std::size_t i = 9;
    for (int option = 0; option < 2; ++option)
        i += 4 + 1 + (words[i + 4] + 1) / 2;
    EXPECT_EQ(words[i], 0xD8F1);
    EXPECT_EQ(words[i + 1], 0xFFFF);
    EXPECT_EQ(words[i + 2], 0xFFFF);
    EXPECT_EQ(words[i + 3], 1);
    EXPECT_EQ(words[i + 4], 21);
}

// A list that keeps an unlisted choice from a settings file (a network
// interface this machine lacks) takes from a view only what it lists, or the
// held unknown choice back.
TEST_F(ViewStream, EnumerationTakesOnlyListedChoicesFromAView) {
    auto* e = add(new PEnum(&model, buffer(), 301, TYPE_ENUM, kModes, true, 2, 1, 0, {}, {1, "S"},
                            {1, "K"}, {"NIC|%s"}, false));
    e->setFromSaveText(0, "eth7");
    ASSERT_TRUE(e->unknownActive);
    const auto low = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0xFFFFu); };
    const auto high = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> 16); };
    struct Case {
        std::int32_t sent;
        bool unknownAfter;
        int valueAfter; ///< when the unknown choice is not active
        const char* saved;
    };
    const Case cases[] = {
        {0x0A000001, true, 0, "eth7"},          // 10.0.0.1: not in the list, refused
        {kUnknownOptionValue, true, 0, "eth7"}, // the held choice stays
        {1, false, 1, "On"},
        {0x0A000001, false, 1, "On"},
        {kUnknownOptionValue, false, 1, "On"},   // nothing held any more
        {0, false, 0, "Off"},
    };
    for (const Case& c : cases) {
        serve(e, 3, {301, low(c.sent), high(c.sent)});
        EXPECT_EQ(e->unknownActive, c.unknownAfter) << c.sent;
        if (!c.unknownAfter) {
            EXPECT_EQ(e->value, c.valueAfter) << c.sent;
        }
        EXPECT_STREQ(e->getSaveText(0), c.saved) << c.sent;
    }
}
