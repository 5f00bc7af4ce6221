// List groups built from a layout: the add and delete buttons follow the
// list's count, limits, first editable item and editability; a delete
// removes its row's item through the list (the later items move up); the
// column lookup appends exactly one column for an index far beyond.

#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/ListGroup.h"
#include "params/ListParams.h"
#include "params/PInt.h"

namespace gui::test {
namespace {

// The members are public because the table test below derives a local struct from this class and
// calls them from outside. buildList has to run before the other methods, which look the group up
// in the built page.
class ListGroupTest : public StructureFixture {
public:
    /// A list of up to three items of one number each (ids 400 + i).
    void buildList(int firstEditable, int minimum, int maximum, long long count) {
        page(100, "Main");
        // The list holds no item values itself; it moves and clears them through these callbacks.
        // They look into items when they run, not when they are made, so the list can be
        // constructed before the loop below fills it.
        PListManager::Actions actions;
        actions.moveItem = [this](int from, int to) {
            items[static_cast<std::size_t>(to)]->setValue(items[static_cast<std::size_t>(from)]->getValue(5));
        };
        actions.clearItem = [this](int index) { items[static_cast<std::size_t>(index)]->setValue(0); };
        list = add(new PListManager(&model, set.textBuffer(), 300, firstEditable, minimum, maximum,
                                    maximum, count, {}, {1, "S"}, {1, "Count"}, "Items|%lld",
                                    std::move(actions)));
        nlohmann::json rows = nlohmann::json::array();
        // Three rows are built whatever the count is, so deletes() gives three characters and rows
        // beyond the count show as '-'.
        for (int i = 0; i < 3; ++i) {
            items.push_back(add(new PInt(&model, set.textBuffer(), 400 + i, TYPE_INT, 0, 100, 100, 0,
                                         {}, {1, "S"}, {1, "Item"}, {"Item|%lld"})));
            // The values 10, 20 and 30 differ, so a moved item can be told from one that stayed.
            items.back()->setValue(10 * (i + 1));
            rows.push_back({{"widgets", {{{"widget", 400 + i}}}}});
        }
        nlohmann::json section{{"section", -1},
                               {"sectionContents", {{{"listGroup", 300},
                                                     {"listGroupHeaders", {{{"widget", -1}}}},
                                                     {"listGroupWidgets", rows}}}}};
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {section})}}});
        frame();
    }
    ListGroup& group() {
        auto* s = static_cast<FreeflowSection*>(ui().navigation().pageAt("/")->menuHolders[0]);
        return *dynamic_cast<ListGroup*>(s->menus[0].get());
    }
    /// 'A' active, 'i' inactive, '-' hidden, per delete button.
    std::string deletes() {
        std::string s;
        for (const auto& b : group().deleteButtons)
            s += !b->isVisibleFlag() ? '-' : b->isUnavailable() ? 'i' : 'A';
        return s;
    }

    PListManager* list = nullptr;
    std::vector<PInt*> items;
};

TEST(ListGroupButtons, FollowTheCountTheLimitsTheFirstEditableItemAndEditability) {
    // With a count of 2 and a minimum of 2, rows 0 and 1 cannot be deleted, row 2 is hidden, and
    // adding is open since 2 is below 3. The read-only case gives the same "ii-" but closes adding
    // too, at the same count.
    struct Case {
        const char* name;
        int firstEditable, minimum, maximum;
        long long count;
        bool editable;
        bool addInactive;
        const char* deletes;
    } cases[] = {
        {"at the maximum", 0, 0, 3, 3, true, true, "AAA"},
        {"at the minimum", 0, 2, 3, 2, true, false, "ii-"},
        {"rows before the first editable one", 1, 0, 3, 3, true, true, "iAA"},
        {"an empty list", 0, 0, 3, 0, true, false, "---"},
        {"read-only", 0, 0, 3, 2, false, true, "ii-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture, so one is made by hand. TestBody is pure virtual in
        // testing::Test and needs an empty body here; SetUp and TearDown are not run for such an
        // object.
        struct Fixture : ListGroupTest {
            void TestBody() override {}
        } f;
        f.buildList(c.firstEditable, c.minimum, c.maximum, c.count);
        if (!c.editable) {
            f.list->setEditable(false);
            // No frame runs after setEditable, so the buttons are refreshed directly before they
            // are read.
            f.group().refreshButtons();
        }
        EXPECT_EQ(f.group().addButton.isUnavailable(), c.addInactive);
        EXPECT_EQ(f.deletes(), c.deletes);
    }
}

TEST_F(ListGroupTest, ADeleteRemovesItsItemTheLaterOnesMoveUpAndTheLastRowsButtonGoes) {
    buildList(0, 0, 3, 3);
    EXPECT_EQ(deletes(), "AAA");
    // Deleting row 0 of 10, 20, 30 moves 20 and 30 up one place and lowers the count to 2, which
    // hides the third button and reopens adding.
    click(*group().deleteButtons[0]);
    frame();
    EXPECT_EQ(list->getValue(5), 2);
    EXPECT_EQ(items[0]->getValue(5), 20);
    EXPECT_EQ(items[1]->getValue(5), 30);
    EXPECT_EQ(deletes(), "AA-");
    EXPECT_FALSE(group().addButton.isUnavailable());

    click(group().addButton);
    frame();
    EXPECT_EQ(list->getValue(5), 3);
    EXPECT_EQ(items[2]->getValue(5), 0) << "the new item starts cleared";
    EXPECT_EQ(deletes(), "AAA");
    EXPECT_TRUE(group().addButton.isUnavailable());
}

TEST_F(ListGroupTest, AColumnIndexFarBeyondAppendsExactlyOneColumn) {
    buildList(0, 0, 3, 1);
    ListGroup& g = group();
    EXPECT_EQ(g.column(-1, false), g.deleteColumn);
    // Item columns sit one place further on in columns than their index says: index 0 is
    // columns[1].
    EXPECT_EQ(g.column(0, false), g.columns[1].get()) << "the layout's one item column";
    const std::size_t before = g.columns.size();
    MenuColumn* appended = g.column(40, false);
    // Asking for 40 does not fill the gap up to it, so the new column takes the next free index,
    // 1.
    EXPECT_EQ(g.columns.size(), before + 1);
    EXPECT_EQ(appended, g.columns.back().get());
    EXPECT_EQ(g.column(1, false), appended) << "and it answers its own index afterwards";
}

} // namespace
} // namespace gui::test
