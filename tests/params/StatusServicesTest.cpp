/*
 * Tests the helpers behind the status displays: time texts, the rule that one hear switch excludes
 * the others, and the small bandpass view. The hear rule works on a record that remembers the
 * active position between calls, so the tests call it after each switch they turn on. The bandpass
 * update is given just the parameter set and finds its inputs by identifier, which the fixture has
 * to provide.
 */
#include "ParamTestSupport.h"

#include <map>
#include <string>

#include "params/DisplayParams.h"
#include "params/PBool.h"
#include "params/PFloat.h"
#include "params/StatusServices.h"

using paramtest::ParamFixture;

TEST(StatusTexts, UptimeAndGpsTime) {
    // The day count is written even when it is 0, with "day" for 1 and "days" for 0 and 2; hours
    // are not padded.
    EXPECT_EQ(uptimeText(86400), "1 day, 0:00:00");
    EXPECT_EQ(uptimeText(172800), "2 days, 0:00:00");
    EXPECT_EQ(uptimeText(59), "0 days, 0:00:59");
    EXPECT_EQ(gpsTimeText(86398, 1), "23:59:58");
    EXPECT_EQ(gpsTimeText(1000, 999), "0:16:39 (not matched to pulse)");
}

TEST(ExclusiveHear, TheSwitchTurnedOnLastWins) {
    HearRecord r;
    r.flags[0] = 1;
    // This call makes 0 the remembered switch. Without it both flags would be new to the next
    // call, and nothing would tell which came last.
    selectExclusiveHear(r);
    EXPECT_EQ(r.firstActive, 0);
    r.flags[26] = 1;
    EXPECT_TRUE(selectExclusiveHear(r));
    EXPECT_EQ(r.flags[0], 0);
    EXPECT_EQ(r.flags[26], 1);
    EXPECT_EQ(r.firstActive, 26);
}

TEST(ExclusiveHear, MovableBlocksHearAtTheirPlace) {
    HearRecord r;
    r.flags[38] = 1; // multiband
    selectExclusiveHear(r);
    r.placement[5] = 1; // the highs enhancer sits at position 44
    r.flags[35] = 1;
    // Switch 35 is placed, so its flag is copied to 44 and that position becomes the active one;
    // 35 itself stays on, while 38 goes off.
    EXPECT_TRUE(selectExclusiveHear(r));
    EXPECT_EQ(r.flags[35], 1);
    EXPECT_EQ(r.flags[44], 1);
    EXPECT_EQ(r.flags[38], 0);
    EXPECT_EQ(r.firstActive, 44);
    HearRecord bass;
    bass.flags[45] = 1; // bass boost with placement 0: no copy
    selectExclusiveHear(bass);
    EXPECT_EQ(bass.flags[45], 1);
    EXPECT_EQ(bass.firstActive, HearRecord::kNone);
    HearRecord two;
    two.flags[34] = 1;
    selectExclusiveHear(two);
    // With placement 0 there is no position to copy to, yet turning 35 on still clears 34.
    two.placement[5] = 0;
    two.flags[35] = 1;
    selectExclusiveHear(two);
    EXPECT_EQ(two.flags[34], 0);
    EXPECT_EQ(two.flags[35], 1);
}

class BandpassMiniTest : public ParamFixture {
protected:
    void SetUp() override {
        // The resolver reads `ids` when it is called, so it may be installed before the map is
        // filled. An identifier that was not entered gives -1.
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found == ids.end() ? -1 : found->second;
        };
        view = add(new PBandpassMini(&model, buffer(), named("ID_BANDPASSMINI_HPF", 14100)));
        hp = number("PARAM_HighpassFilterFrequency", 14101, 30.2f);
        lp = number("PARAM_LowpassFilterFrequency", 14102, 15000.0f);
        amOn = flag("PARAM_AM_LowpassFilterFrequency_Enabled", 14103);
        number("PARAM_AM_LowpassFilterFrequency", 14104, 4500.0f);
        fmOn = flag("PARAM_FM_LowpassFilterFrequency_Enabled", 14105);
        number("PARAM_FM_LowpassFilterFrequency", 14106, 16000.0f);
        fm = flag("PARAM_FM_Enabled", 14107);
    }
    // Enters the identifier and returns the id, so the resolver and the constructed parameter
    // cannot disagree.
    int named(const char* identifier, int id) { return ids[identifier] = id; }
    PFloat* number(const char* identifier, int id, float v) {
        return add(new PFloat(&model, buffer(), named(identifier, id), TYPE_FLOAT, 0, {}, {1, "S"}, {1, "K"},
                              {"F|%.0f"}, false, false, 0, 30000, 30000, v, 1, 1));
    }
    PBool* flag(const char* identifier, int id) {
        return add(new PBool(&model, buffer(), named(identifier, id), false, 1, {}, {1, "S"}, {1, "K"}, {"B|%s"}, false));
    }
    // The transparent std::less<> lets find take a string_view without building a string.
    std::map<std::string, int, std::less<>> ids;
    PBandpassMini* view = nullptr;
    PFloat *hp = nullptr, *lp = nullptr;
    PBool *amOn = nullptr, *fmOn = nullptr, *fm = nullptr;
};

TEST_F(BandpassMiniTest, CornersSourceAndWarning) {
    updateBandpassMini(set);
    EXPECT_EQ(view->highPass, 30);
    EXPECT_EQ(view->transmitterLowPass, 15000);
    EXPECT_EQ(view->source, 0);
    amOn->setValue(true);
    fmOn->setValue(true);
    fm->setValue(true);
    // Cleared so that the count below covers the second update alone, which must report one change
    // although several fields differ.
    model.changed = 0;
    updateBandpassMini(set);
    EXPECT_EQ(view->source, 1); // AM wins when both are on
    EXPECT_EQ(view->transmitterLowPass, 4500);
    EXPECT_EQ(view->warning, 1);
    EXPECT_EQ(model.changed.load(), 1);
    EXPECT_STREQ(view->getViewText(0, 0), "30-4500 Hz|");
}
