// Control groups built from a layout: when the header row shows, how a
// collapsible menu's header opens, closes and closes the others (its label
// does, its toggle does not), row labels kept aligned by empty rows, and a
// group whose menus are all invisible hidden with its labels.

#include "StructureTestSupport.h"
#include "gui/ControlGroup.h"
#include "gui/FreeflowSection.h"

namespace gui::test {
namespace {

class ControlGroupTest : public StructureFixture {
public:
    ControlGroupTest() {
        page(100, "Main");
        header(250, "Group");
        header(260, "Rows");
        flag(261, "First row");
        flag(262, "Third row");
        for (int i = 0; i < 3; ++i) {
            header(201 + i, "Menu");
            switches.push_back(flag(301 + i, "Switch"));
        }
    }
    /// A group of `count` menus (201...), `advanced` saying which collapse.
    void buildGroup(std::vector<bool> advanced, bool labels = false) {
        nlohmann::json contents = nlohmann::json::array();
        for (std::size_t i = 0; i < advanced.size(); ++i)
            contents.push_back({{"menu", 201 + static_cast<int>(i)},
                                {"advanced", static_cast<bool>(advanced[i])},
                                {"menuWidgets", {{{"widget", 301 + static_cast<int>(i)}}}}});
        nlohmann::json group{{"controlGroup", 250}, {"controlGroupContents", contents}};
        if (labels)
            group["controlGroupLabels"] = {
                {"header", 260}, {"labels", {{{"widget", 261}}, {{"widget", 9999}}, {{"widget", 262}}}}};
        nlohmann::json section{{"section", -1}, {"sectionContents", {group}}};
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {section})}}});
        frame();
    }
    ControlGroup& group() {
        auto* s = static_cast<FreeflowSection*>(ui().navigation().pageAt("/")->menuHolders[0]);
        return *s->controlGroups[0];
    }
    ControlGroupHeader& headerOf(int i) { return *group().headers[static_cast<std::size_t>(i)]; }
    bool menuShown(int i) { return !headerOf(i).menu->isHidden(); }

    std::vector<PBool*> switches;
};

TEST(ControlGroupHeaderRow, ShowsForTwoMenusOrACollapsibleOne) {
    struct Case {
        std::vector<bool> advanced;
        bool headerRow;
    } cases[] = {{{false}, false}, {{false, false}, true}, {{true}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advanced.size());
        struct Fixture : ControlGroupTest {
            void TestBody() override {}
        } f;
        f.buildGroup(c.advanced);
        EXPECT_EQ(!f.group().headerBox.isHidden(), c.headerRow);
        ControlGroupHeader& h = f.headerOf(0);
        EXPECT_EQ(h.toggle != nullptr, c.advanced[0]);
        if (h.toggle) {
            EXPECT_FALSE(f.menuShown(0)) << "a collapsible menu starts closed";
            EXPECT_FALSE(h.toggle->getState());
        }
    }
}

TEST_F(ControlGroupTest, ALabelClickClosesTheOtherMenusAToggleClickDoesNot) {
    buildGroup({true, true});
    click(*headerOf(0).labelBox());
    EXPECT_TRUE(menuShown(0));
    EXPECT_TRUE(headerOf(0).toggle->getState());
    EXPECT_NE(headerOf(0).getStyleFlags() & kOnFlag, 0u);

    // Opening the second through its toggle leaves the first open.
    click(*headerOf(1).toggle);
    EXPECT_TRUE(menuShown(1));
    EXPECT_TRUE(menuShown(0));

    // Opening the first's neighbour by its label closes the others.
    click(*headerOf(1).toggle);
    EXPECT_FALSE(menuShown(1));
    click(*headerOf(1).labelBox());
    EXPECT_TRUE(menuShown(1));
    EXPECT_FALSE(menuShown(0));
    EXPECT_FALSE(headerOf(0).open);

    // setExpanded opens every collapsible menu.
    group().setExpanded(true);
    frame();
    EXPECT_TRUE(menuShown(0));
    EXPECT_TRUE(menuShown(1));
}

TEST_F(ControlGroupTest, AnUnknownLabelKeepsItsRowAndInvisibleMenusHideTheGroup) {
    buildGroup({false, false}, true);
    ControlGroup& g = group();
    ASSERT_NE(g.labelColumn, nullptr);
    EXPECT_EQ(g.labelWidgets.size(), 3u) << "two labels and an empty row between them";
    EXPECT_NE(dynamic_cast<WidgetHolder::Filler*>(g.labelWidgets[1].get()), nullptr);
    EXPECT_FALSE(g.isHidden());

    Box stray;
    g.addChild(&stray);
    EXPECT_EQ(stray.parentBox(), nullptr) << "children enter only through the group's operations";

    for (int i = 0; i < 2; ++i)
        headerOf(i).menu->Box::setVisible(false);
    g.applyVisible();
    frame();
    EXPECT_FALSE(g.isVisibleFlag());
    EXPECT_TRUE(g.isHidden());
}

} // namespace
} // namespace gui::test
