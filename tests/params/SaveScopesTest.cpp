/*
 * Builds short parameter lists and checks the functions that work on whole stretches of them: the
 * index range of a page or save scope, the walk over a page's sub pages, the spread of band
 * frequencies, and the reset of a scope. The order of the add calls is the list order, so it
 * decides every range a test expects. Ranges are half open: first belongs to the range, last does
 * not, and equal ends mean empty. The reset tests reuse the builders of the range tests.
 */
#include "ParamTestSupport.h"

#include <map>
#include <string>

#include "params/BandLayout.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/SaveScopes.h"
#include "params/ScopeReset.h"
#include "params/StructureParams.h"

using paramtest::ParamFixture;

class SaveScopesTest : public ParamFixture {
protected:
    Param* page(int id, int depth) { return add(new PSubLevel(&model, buffer(), id, {"Page"}, depth)); }
    Param* value(int id) {
        // The factory default is 5 and the limits are 0 and 100, so the 50 and 70 set by the reset
        // tests are within range.
        return add(new PInt(&model, buffer(), id, TYPE_INT, 0, 100, 100, 5, {}, {1, "S"}, {1, "K"}, {"V|%lld"}));
    }
    Param* marker(int id) { return add(new PBegin(&model, buffer(), id, {"---"})); }
};

// Page 9200 has depth 1. Page 9202 has depth 2 and stays inside it; page 9204, again at depth 1,
// ends the range at its own index 5. The page element is left out, so the range starts at 1.
TEST_F(SaveScopesTest, PageRangesEndAtTheNextPageNotDeeper) {
    page(9200, 1);            // 0
    value(9201);              // 1
    page(9202, 2);            // 2
    value(9203);              // 3
    add(new PCopy(&model, buffer(), 9200, {"|"})); // 4: a reference to a page does not end it
    page(9204, 1);            // 5
    value(9205);              // 6
    std::uint32_t first = 0, last = 0;
    saveScopeRange(set, 9200, first, last);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 5u);
    saveScopeRange(set, 9204, first, last); // runs to the end of the list
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 7u);
    // Ids that are no page or no scope give an empty range.
    for (int unknown : {-1, 9201, 14000, 99999}) {
        // On the first pass both variables still hold 6 and 7 from the call above, so they can
        // only match if the function writes them for an unknown id too.
        saveScopeRange(set, unknown, first, last);
        EXPECT_EQ(first, last) << unknown;
    }
}

TEST_F(SaveScopesTest, ScopesBetweenMarkers) {
    value(9210);                        // 0: root element stand-in
    marker(ID_BEGIN_ALLSETTINGS_START);  // 1
    marker(ID_BEGIN_AUDIO_START);        // 2
    value(9211);                        // 3
    // Taken before the end markers are added, so it is 4. The total scope below ends there and not
    // at the marker at index 5.
    set.settingsEnd = set.size();        // 4
    marker(ID_BEGIN_AUDIO_END);          // 4
    marker(ID_BEGIN_ALLSETTINGS_END);    // 5
    std::uint32_t first = 0, last = 0;
    saveScopeRange(set, ID_SAVE_AUDIO, first, last);
    EXPECT_EQ(first, 2u); // the start marker lies inside
    EXPECT_EQ(last, 4u);  // the end marker outside
    saveScopeRange(set, ID_SAVE_TOTALINI, first, last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 4u);
    saveScopeRange(set, ID_SAVE_REPAIR, first, last); // its markers are missing
    EXPECT_EQ(first, last);
}

// Only navigable pages one level below 9220 are visited: 9222 is too deep, 9223 is hidden, and
// 9241 at depth 0 ends the parent. Page 9240 comes up twice, once through the reference and once
// as itself. The last two calls for 9220 pass the same ids, so the cursor must be carried from
// call to call; a new walk starts with -1.
TEST_F(SaveScopesTest, WalkingVisibleSubPages) {
    page(9220, 0);
    Param* a = page(9221, 1);
    page(9222, 2);
    Param* hidden = page(9223, 1);
    hidden->navigable = false;
    Param* elsewhere = page(9230, 1);
    (void)elsewhere;
    add(new PCopy(&model, buffer(), 9240, {"|"}));
    Param* far = page(9240, 1);
    page(9241, 0);
    int cursor = -1;
    PSubLevel* p = nextVisibleSubPage(set, 9220, 9220, cursor);
    EXPECT_EQ(p, a);
    p = nextVisibleSubPage(set, 9220, p->id, cursor);
    EXPECT_EQ(p->id, 9230);
    p = nextVisibleSubPage(set, 9220, p->id, cursor);
    EXPECT_EQ(p, far); // through the reference
    EXPECT_GE(cursor, 0);
    p = nextVisibleSubPage(set, 9220, p->id, cursor);
    EXPECT_EQ(p, far); // the page itself follows the reference
    EXPECT_EQ(nextVisibleSubPage(set, 9220, p->id, cursor), nullptr);
    EXPECT_EQ(nextVisibleSubPage(set, 14500, 14500, cursor = -1), nullptr);
}

class BandLayoutTest : public ParamFixture {
protected:
    void SetUp() override {
        // Must be set before crossovers are spread, since it turns identifiers into ids; an
        // unknown name gives -1.
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found == ids.end() ? -1 : found->second;
        };
        static constexpr OptionEntry kBands[] = {{1, "1", "1"}, {2, "2", "2"}, {3, "3", "3"}, {4, "4", "4"},
                                                 {5, "5", "5"}, {6, "6", "6"}, {7, "7", "7"}, {8, "8", "8"},
                                                 {9, "9", "9"}};
        ids["PARAM_Multiband3_Bands"] = 9300;
        bands = add(new PEnum(&model, buffer(), 9300, TYPE_ENUM, kBands, false, 9, 1, 5, {}, {1, "S"}, {1, "B"},
                              {"Bands|%s"}, false));
        // Only the band 0 name of a family is registered. The other eight bands take the ids that
        // follow it, so each family needs nine consecutive ids.
        const auto family = [&](const char* identifier, int first) {
            ids[identifier] = first;
            for (int k = 0; k < 9; ++k)
                add(new PFloat(&model, buffer(), first + k, TYPE_FLOAT, 3, {}, {1, "S"}, {1, "K"}, {"F|%.3f"}, false,
                               false, 0, 30000, 30000, 1, 1, 1));
        };
        family("PARAM_Multiband3_Freq_band0", 9310);
        family("PARAM_Multiband3_RMS_block_size_band0", 9320);
        family("PARAM_Multiband3_limiter_attack_distortion_band0", 9330);
    }
    // The cast is unchecked: pass only ids of the three float families, not 9300, which is an
    // enum.
    float value(int id) { return static_cast<PFloat*>(set.param(id))->value; }
    float factory(int id) { return static_cast<PFloat*>(set.param(id))->defaultValue; }

    std::map<std::string, int, std::less<>> ids;
    PEnum* bands = nullptr;
};

TEST_F(BandLayoutTest, FiveBandsWithDefaultsLoaded) {
    spreadCrossovers(set, 0, true, false);
    // The five active bands rise by a factor of about 3.1 up to 4800; the four unused slots go on
    // in equal steps of 1800, up to 12000.
    const float expected[9] = {51, 158, 492, 1536, 4800, 6600, 8400, 10200, 12000};
    for (int k = 0; k < 9; ++k) {
        EXPECT_FLOAT_EQ(factory(9310 + k), expected[k]) << k;
        EXPECT_FLOAT_EQ(value(9310 + k), expected[k]) << k;
        EXPECT_LE(value(9320 + k), 40.0f);
    }
    // The attack follows the frequency: 51 * 0.0000625 is about 0.0032. The same factor would give
    // 0.3 for the fifth band at 4800, where 0.04 is expected.
    EXPECT_FLOAT_EQ(value(9330), 51 * 0.0000625f);
    EXPECT_FLOAT_EQ(value(9334), 0.04f);
    EXPECT_FLOAT_EQ(factory(9335), 1.0f); // slots at or above the band count keep their attack default
}

TEST_F(BandLayoutTest, CurrentFrequenciesAsDefaultsAndOtherSections) {
    // The band count and the three frequencies have to be in place before the spread, which here
    // turns the current values into defaults.
    bands->setValue(3);
    static_cast<PFloat*>(set.param(9310))->setValue(100);
    static_cast<PFloat*>(set.param(9311))->setValue(1000);
    static_cast<PFloat*>(set.param(9312))->setValue(3000);
    spreadCrossovers(set, 0, false, false);
    EXPECT_FLOAT_EQ(factory(9311), 1000);
    // The first slot above the three bands lies one seventh of the way from 3000 to 24000, that is
    // at 6000.
    EXPECT_FLOAT_EQ(factory(9313), 3000 + (24000 - 3000) / 7.0f);
    EXPECT_FLOAT_EQ(value(9313), 1); // without loading defaults the values stay
    // The same slot changes with the second argument: 335 for 3, 100 for 2.
    EXPECT_FLOAT_EQ(defaultBandFrequencies(5, 3)[1], 335);
    EXPECT_FLOAT_EQ(defaultBandFrequencies(5, 2)[1], 100);
    EXPECT_FLOAT_EQ(defaultBandFrequencies(0, 9)[8], 11000);
    spreadCrossovers(set, 6, true, false); // ignored
}

class ScopeResetTest : public SaveScopesTest {
protected:
    void SetUp() override {
        marker(ID_BEGIN_AUDIO_START);
        kept = static_cast<PInt*>(value(9400));
        kept->setStoredState(1);
        unsaved = static_cast<PInt*>(value(9401));
        unsaved->setLoadable(false);
        plain = static_cast<PInt*>(value(9402));
        marker(ID_BEGIN_AUDIO_END);
        // Three distinct numbers show what a reset did: 70 means untouched, 50 the alternative
        // default, 5 the factory default.
        for (PInt* p : {kept, unsaved, plain}) {
            p->setAlternativeDefault(50);
            p->setValue(70);
        }
    }
    PInt *kept = nullptr, *unsaved = nullptr, *plain = nullptr;
};

TEST_F(ScopeResetTest, ModesAndTheParametersTheyTouch) {
    resetScope(set, ID_SAVE_AUDIO, 4, false, false);
    EXPECT_EQ(kept->value, 70);    // not reset by scopes
    EXPECT_EQ(unsaved->value, 5);  // held by no file: factory default
    EXPECT_EQ(plain->value, 50);   // the alternative default
    EXPECT_EQ(set.agcRestartRequest, 1);
    // Mode 0 takes the factory default even though an alternative is set, and the loaded value
    // moves along with it.
    resetScope(set, ID_SAVE_AUDIO, 0, false, false);
    EXPECT_EQ(plain->value, 5);
    EXPECT_EQ(plain->loadedValue, 5);
    int passes = 0;
    set.passWatch = [&](SyncPass pass, bool starting) {
        // Counts only the start of a pass, so one pass does not add two.
        passes += pass == SyncPass::ModelToParams && starting ? 1 : 0;
    };
    set.hooks.applyInstanceSettings = [&] { ++passes; };
    // Cleared because the first reset above raised it; otherwise the final check could not show
    // that an empty range requests nothing.
    set.agcRestartRequest = 0;
    resetScope(set, -1, 1, true, true); // no range: nothing restored, nothing requested
    // The counter is shared by the pass watch and the hook, and reaches two although no parameter
    // is in range.
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(set.agcRestartRequest, 0);
}
