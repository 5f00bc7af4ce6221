/*
 * Exercises list managers, links, the resample check and the codec error list, each added to the
 * model that the fixture supplies. A list manager holds only the item count and reaches the items
 * through callbacks, so the tests watch its work in an Items object: texts show moves and clears,
 * flags show which items were switched on.
 */
#include "ParamTestSupport.h"

#include <string>
#include <vector>

#include "params/ListParams.h"
#include "params/PFloat.h"

using paramtest::ParamFixture;

namespace {

/// A list of item texts kept by the "parameter set".
struct Items {
    std::vector<std::string> text = std::vector<std::string>(12);
    std::vector<bool> active = std::vector<bool>(12, false);
    // The callbacks capture this, so the Items object must outlive their use by the manager. A
    // move copies and leaves the source text in place; emptying it takes a separate clear.
    PListManager::Actions actions() {
        return {[this](int i) { text[i].clear(); },
                [this](int from, int to) { text[to] = text[from]; },
                [this](int i, bool on) { active[i] = on; }};
    }
};

} // namespace

class ListParamsTest : public ParamFixture {
protected:
    PListManager* list(Items& items, int minimum = 1, int maximum = 12) {
        return add(new PListManager(&model, buffer(), 1300, 0, minimum, maximum, maximum, 1, {}, {1, "S"},
                                    {1, "K"}, "Schedule|", items.actions()));
    }
};

TEST_F(ListParamsTest, LinksOfTheFirstAndLaterInstances) {
    auto* first = add(new PLink(&model, buffer(), 1301, 0, "/upload/preset/10384/", true, {"LOAD AUDIO|%s"}));
    // Instance index 2 gives the prefix /instance3, as the path counts from one, while index 0
    // adds none.
    auto* third = add(new PLink(&model, buffer(), 1302, 2, "/upload/preset/10384/", true, {"LOAD AUDIO|%s"}));
    EXPECT_EQ(first->targetPath, "/upload/preset/10384/");
    EXPECT_EQ(third->targetPath, "/instance3/upload/preset/10384/");
}

TEST_F(ListParamsTest, InsertCompactsItemsInUseFirst) {
    Items items;
    PListManager* l = list(items);
    items.text[0] = "a", items.text[3] = "b", items.text[7] = "c";
    l->markItemInUse(0);
    l->markItemInUse(3);
    l->markItemInUse(7);
    l->setValue(3);
    // Items 0, 3 and 7 are first packed into 0, 1 and 2; then slot 3 opens as the new empty item
    // and the count goes from 3 to 4.
    l->insertItem(3, 3);
    EXPECT_EQ(items.text[0], "a");
    EXPECT_EQ(items.text[1], "b");
    EXPECT_EQ(items.text[2], "c");
    EXPECT_EQ(items.text[3], "");
    EXPECT_EQ(l->value, 4);
    EXPECT_TRUE(items.active[3]);
    EXPECT_FALSE(items.active[7]);
}

TEST_F(ListParamsTest, InsertAtTheFrontAndRemoveAtTheMinimum) {
    Items items;
    PListManager* l = list(items);
    l->compacted = 1;
    l->setValue(2);
    items.text[0] = "x", items.text[1] = "y";
    // The shift has to start at the end: "y" goes from 1 to 2 before "x" goes from 0 to 1, or "x"
    // would overwrite it. Slot 0 is then cleared.
    l->insertItem(3, 0);
    EXPECT_EQ(l->value, 3);
    EXPECT_EQ(items.text[2], "y");
    EXPECT_EQ(items.text[1], "x");
    EXPECT_EQ(items.text[0], "");
    Items one;
    PListManager* single = list(one);
    // The count already stands at the minimum of 1, so removal leaves it there.
    single->removeItem(3, 0);
    EXPECT_EQ(single->value, 1);
    l->setEditable(false);
    l->insertItem(3, 0);
    EXPECT_EQ(l->value, 3);
}

TEST_F(ListParamsTest, ResampleTolerance) {
    auto* tolerance = add(new PFloat(&model, buffer(), 1303, TYPE_FLOAT, 3, {}, {1, "S"}, {1, "K"},
                                     {"T|%.3f"}, false, false, 0, 1, 1, 0.01f, 1, 1));
    auto* r = add(new PResample(&model, buffer(), 1304, {"|"}, tolerance));
    r->enabled = 1;
    // 1.02 is 0.02 away from 1 and fails; 1.005 is 0.005 away and passes.
    r->rate = 1.02f;
    EXPECT_TRUE(r->isRateOutOfRange());
    r->rate = 1.005f;
    EXPECT_FALSE(r->isRateOutOfRange());
    // Without a tolerance parameter, the enabled resampler reports no rate as out of range here.
    auto* free = add(new PResample(&model, buffer(), 1305, {"|"}));
    free->enabled = 1;
    EXPECT_FALSE(free->isRateOutOfRange());
}

TEST_F(ListParamsTest, CodecErrorListPayloadAndClearing) {
    auto* e = add(new PKorvanKoekError(&model, buffer(), 1306));
    std::vector<std::uint16_t> out(4096);
    int pos = 0;
    ViewRecordContext record;
    e->appendViewUpdate(ViewContext{3}, &record, out.data(), &pos);
    // An empty list still sends 64 entries of four words, 256 in all.
    EXPECT_EQ(pos, 64 * 4);
    EXPECT_FALSE(e->clearEntries(5));
    EXPECT_FALSE(e->clearEntries(-1));
    e->addMessage("Packet loss");
    e->addMessage("Packet loss");
    pos = 0;
    e->appendViewUpdate(ViewContext{3}, &record, out.data(), &pos);
    EXPECT_EQ(out[2], 2);
    // 11 is the length of "Packet loss".
    EXPECT_EQ(out[4], 11); // the text follows the first entry's four words
    std::int32_t words[] = {1306, -1, 3};
    EXPECT_TRUE(e->applyViewMessage(ViewContext{3}, words, 2, &record));
    pos = 0;
    e->appendViewUpdate(ViewContext{3}, &record, out.data(), &pos);
    EXPECT_EQ(pos, 64 * 4);
}
