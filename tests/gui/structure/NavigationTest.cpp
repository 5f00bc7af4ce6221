/*
 * Drives a window built from a JSON layout of four pages and checks which page is current, what
 * the history holds and which entries the menu tree and the top bar show. The fixture registers
 * the parameters first; a test may then alter the JSON from layout(), hands it to build(), and
 * moves about by calls, key codes, events or clicks. Ids tie the pieces together: page 100 + i is
 * found at "/" plus its name, holds group 200 + i and switch 300 + i. Page and box pointers belong
 * to one built window, so they are looked up after build() and not carried over to the next one.
 */
#include <sstream>

#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/TopBar.h"

namespace gui::test {
namespace {

using nlohmann::json;

/// Pages A to D (ids 100 to 103), each with one switch in one menu.
class NavigationTest : public StructureFixture {
protected:
    // The parameters are registered here, before any build(), so that a test can still change one
    // or add more before the layout refers to them by id. The names array is declared last in the
    // class, but its initializer runs before this body.
    NavigationTest() {
        for (int i = 0; i < 4; ++i) {
            page(100 + i, names[i]);
            header(200 + i, "Group");
            flag(300 + i, "Switch");
        }
    }
    // Returns a fresh value on each call, so a test can edit its copy. Index 2, for example, gives
    // page 102 at "/C" with group 202 and switch 302.
    json layout() {
        json pages = json::array();
        for (int i = 0; i < 4; ++i)
            pages.push_back(pageItem(100 + i, std::string("/") + names[i],
                                     {sectionOf(-1, 200 + i, {300 + i})}));
        return {{"top", 100}, {"pages", pages}};
    }
    // Looks the page up by URL each time, so it needs a built window and gives the page of the
    // window that is current at the call.
    Page* pageOf(int i) { return ui().navigation().pageAt(std::string("/") + names[i]); }
    // Turns indices into pages for a comparison with historyList(): {0, 2} stands for the pages at
    // "/A" and "/C".
    std::vector<Page*> pages(std::initializer_list<int> ids) {
        std::vector<Page*> out;
        for (int i : ids)
            out.push_back(pageOf(i));
        return out;
    }
    const char* names[4] = {"A", "B", "C", "D"};
};

// No page is asked for here, so the current page comes from building the layout alone.
TEST_F(NavigationTest, TheFirstPageIsShownAndLaidOutBesideTheTree) {
    build(layout());
    frame();
    Navigation& nav = ui().navigation();
    ASSERT_EQ(nav.currentPage(), pageOf(0));
    EXPECT_GT(nav.getSize().x(), 0);
    EXPECT_GT(pageOf(0)->getSize().x(), 0);
    // The tree must take some of the width, but less than 1000, so that the page beside it keeps
    // room.
    EXPECT_GT(ui().treeScroll().getSize().x(), 0);
    EXPECT_LT(ui().treeScroll().getSize().x(), 1000);
}

// One scripted run: the visits, then the steps back, then the last page, then the checks. Pages
// are given as indices, not ids, and `expected` starts from page 0, which is in the history before
// any visit.
struct HistoryCase {
    const char* name;
    std::vector<int> visits;   // pages shown with history, in order
    int backs;                 // then this many steps back
    int last;                  // then this page shown with history (-1 none)
    std::vector<int> expected; // the history afterwards
    int current;
};

TEST_F(NavigationTest, HistoryFollowsShowsBacksAndRevisits) {
    // Second case: visiting 1 and 2 gives 0, 1, 2; one step back stands on 1; showing 3 drops the
    // 2 and appends, which leaves 0, 1, 3. Third case: showing 1 again removes everything up to
    // and including the earlier 1, which leaves 2, and then appends 1.
    const HistoryCase cases[] = {
        {"three visits", {1, 2}, 0, -1, {0, 1, 2}, 2},
        {"a new page after back drops what followed", {1, 2}, 1, 3, {0, 1, 3}, 3},
        {"a revisit starts the history after the earlier visit", {1, 2}, 0, 1, {2, 1}, 1},
        {"back at the start does nothing", {}, 3, -1, {0}, 0},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        build(layout());
        frame();
        Navigation& nav = ui().navigation();
        for (int v : c.visits)
            EXPECT_TRUE(nav.show(pageOf(v), true));
        // The result of goBack() is not checked, since the last case steps back three times from
        // the only entry.
        for (int i = 0; i < c.backs; ++i)
            nav.goBack();
        if (c.last >= 0)
            nav.show(pageOf(c.last), true);
        // Built inside the loop because the pages are new ones in each case's window.
        std::vector<Page*> expected;
        for (int e : c.expected)
            expected.push_back(pageOf(e));
        EXPECT_EQ(nav.historyList(), expected);
        EXPECT_EQ(nav.currentPage(), pageOf(c.current));
        // Each case needs a history that starts at page 0, so it gets a new window on the same
        // host and model. destroy() comes first, as the assignment constructs the new window while
        // the old object still exists.
        window->destroy();
        window = std::make_unique<StructureWindow>(&host, &model);
    }
}

TEST_F(NavigationTest, AltLeftAndAltRightGoBackAndForward) {
    build(layout());
    frame();
    Navigation& nav = ui().navigation();
    nav.show(pageOf(1), true);
    nav.show(pageOf(2), true);
    // Key code 46 steps back and 47 steps forward.
    key(46);
    EXPECT_EQ(nav.currentPage(), pageOf(1));
    key(46);
    EXPECT_EQ(nav.currentPage(), pageOf(0));
    // At the first entry goBack() returns false and leaves the later entries alone: two steps
    // forward still reach page 2.
    EXPECT_FALSE(nav.goBack());
    key(47);
    key(47);
    EXPECT_EQ(nav.currentPage(), pageOf(2));
    EXPECT_FALSE(nav.goForward());
    EXPECT_FALSE(nav.show(pageOf(2), true)) << "showing the current page again changes nothing";
}

TEST_F(NavigationTest, TheBackButtonIsInactiveAtTheStartOfTheHistory) {
    build(layout());
    frame();
    TopBarNavigator& left = *ui().topBar().leftNavigator;
    ASSERT_NE(left.backButton, nullptr);
    // The style bit with value 2 marks an inactive button. With a single history entry both
    // buttons carry it; each loses it once there is a step to take in its direction.
    EXPECT_NE(left.backButton->getStyleFlags() & 2u, 0u);
    EXPECT_NE(left.forwardButton->getStyleFlags() & 2u, 0u);
    // No frame runs between the move and the check, so show() and goBack() have to update the
    // buttons themselves.
    ui().navigation().show(pageOf(1), true);
    EXPECT_EQ(left.backButton->getStyleFlags() & 2u, 0u);
    ui().navigation().goBack();
    EXPECT_EQ(left.forwardButton->getStyleFlags() & 2u, 0u);
}

TEST_F(NavigationTest, TheStoredPageIsOpenedAtStartOneStepAfterTheFirst) {
    build(layout());
    Navigation& nav = ui().navigation();
    // Takes the id of a page, not its index: 102 is page 2. Page 0 stays in front of it in the
    // history, so one step back leads to the first page.
    nav.setInitialPage(102);
    EXPECT_EQ(nav.currentPage(), pageOf(2));
    EXPECT_EQ(nav.historyList(), pages({0, 2}));
    // Only the widget tree is replaced, the window object stays. `nav` belongs to the deleted
    // tree, so the navigation is fetched again below.
    window->deleteRoot();
    build(layout());
    ui().navigation().setInitialPage(4711);
    EXPECT_EQ(ui().navigation().currentPage(), pageOf(0)) << "an id no page has leaves the first page";
}

TEST_F(NavigationTest, AShownPageIsStoredAsTheCurrentPage) {
    build(layout());
    // -1 is the id of no page, so page 0 stays current until show() makes the model hold the
    // parameter of page index 3, which is 103.
    ui().navigation().setInitialPage(-1);
    ui().navigation().show(pageOf(3), true);
    EXPECT_EQ(model.currentPage, set.param(103));
}

TEST_F(NavigationTest, AnUnknownUrlIsReportedAndChangesNothing) {
    build(layout());
    // The report on stderr is compared as a whole, so capturing starts right before the call and
    // nothing else may be printed during it.
    testing::internal::CaptureStderr();
    ui().navigation().openUrl("/nowhere");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "URL \"/nowhere\" should exist\n");
    EXPECT_EQ(ui().navigation().currentPage(), pageOf(0));
    ui().navigation().openUrl("/C");
    EXPECT_EQ(ui().navigation().currentPage(), pageOf(2));
}

TEST_F(NavigationTest, APageShowingOnlyItsTitleBarIsInvisibleAndLeftOut) {
    json pages = layout()["pages"];
    // Page B loses its contents and gets a title, so the title bar is all that it could show.
    pages[1]["pageContents"] = json::array();
    pages[1]["pageTitle"] = json::object();
    build({{"top", 100}, {"pages", pages}});
    frame();
    Page* b = pageOf(1);
    EXPECT_FALSE(b->isVisibleFlag());
    // open() refuses an invisible page and says so with false.
    EXPECT_FALSE(b->open());
    // The tree still makes a node for the page and only hides it, so the node can come back with
    // the page.
    TreeNode* node = ui().menuTree().nodeFor(b);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isHidden());
    EXPECT_FALSE(ui().menuTree().nodeFor(pageOf(0))->isHidden());
}

TEST_F(NavigationTest, TheCurrentPageTurningInvisibleGivesWayToThePreviousOne) {
    build(layout());
    frame();
    Navigation& nav = ui().navigation();
    nav.show(pageOf(1), true);
    nav.show(pageOf(2), true);
    // Each fixture page holds one section, one menu, one column and one switch, so index 0 at
    // every level leads to the only widget.
    MenuBox* menu = pageOf(2)->menuHolders[0]->menus[0].get();
    Box* widget = menu->columns[0]->childBoxes()[0];
    // Hiding the only widget leaves each box above it empty, so invisibility climbs from widget to
    // column, menu, section and page. It does so within this call, as no frame runs before the
    // checks, which follow the chain link by link to show where it breaks.
    widget->setVisible(false);
    ASSERT_FALSE(widget->isVisibleFlag());
    ASSERT_FALSE(menu->columns[0]->isVisibleFlag());
    ASSERT_FALSE(menu->isVisibleFlag());
    ASSERT_FALSE(static_cast<FreeflowSection*>(pageOf(2)->menuHolders[0])->isVisibleFlag());
    EXPECT_FALSE(pageOf(2)->isVisibleFlag());
    EXPECT_EQ(nav.currentPage(), pageOf(1));
    // The history 0, 1, 2 becomes 0, 1: the page that went is dropped, not kept as a step forward.
    EXPECT_EQ(nav.historyList(), pages({0, 1}));
}

// The window follows the page tree while it runs: a page, a menu or a
// widget whose parameter is not listed is left out, and comes back once a
// setting lists it again (the layout names them all from the start).
TEST_F(NavigationTest, PagesMenusAndWidgetsFollowTheirListingWhileTheWindowRuns) {
    // Written directly, since there is no window yet. Later changes go through setListed() and
    // then applyListings(), which brings pages, menus, widgets and tree nodes in line.
    set.param(101)->listed = false;
    build(layout());
    frame();
    Navigation& nav = ui().navigation();
    Page* b = pageOf(1);
    ASSERT_NE(b, nullptr) << "an unlisted page is built all the same";
    EXPECT_FALSE(b->isVisibleFlag());
    EXPECT_FALSE(b->open());
    EXPECT_TRUE(ui().menuTree().nodeFor(b)->isHidden());

    set.param(101)->setListed(true);
    ui().applyListings();
    frame();
    EXPECT_TRUE(b->isVisibleFlag());
    EXPECT_FALSE(ui().menuTree().nodeFor(b)->isHidden());
    ASSERT_TRUE(b->open());
    EXPECT_EQ(nav.currentPage(), b);

    // Unlisting the current page's only menu leaves the page empty: it goes
    // and the previous page comes back, as when its widget hides.
    set.param(201)->setListed(false);
    ui().applyListings();
    EXPECT_FALSE(b->menuHolders[0]->menus[0]->isVisibleFlag());
    EXPECT_FALSE(b->isVisibleFlag());
    EXPECT_NE(nav.currentPage(), b);
    set.param(201)->setListed(true);
    ui().applyListings();
    EXPECT_TRUE(b->isVisibleFlag());

    // A widget unlisted while its parameter stays visible is hidden too.
    Box* widget = pageOf(2)->menuHolders[0]->menus[0]->columns[0]->childBoxes()[0];
    // Switch 302 is the only widget of page index 2, so the page goes and returns with it.
    set.param(302)->setListed(false);
    ui().applyListings();
    EXPECT_FALSE(widget->isVisibleFlag());
    EXPECT_FALSE(pageOf(2)->isVisibleFlag());
    set.param(302)->setListed(true);
    ui().applyListings();
    EXPECT_TRUE(widget->isVisibleFlag());
    EXPECT_TRUE(pageOf(2)->isVisibleFlag());
}

TEST_F(NavigationTest, EscapeClosesAPopupPageButNotAMainPage) {
    json pages = layout()["pages"];
    // Adds a toggled page to page A's group. Such a page is owned by the popup selector, beside
    // the main pages, though parameter 103 also belongs to main page D.
    pages[0]["pageContents"][0]["sectionContents"][0]["menuWidgets"].push_back(
        {{"togglePage", 103}, {"togglePageContents", {sectionOf(-1, 200, {300})}}});
    build({{"top", 100}, {"pages", pages}});
    frame();
    Navigation& nav = ui().navigation();
    PopupPageSelector* popups = nav.popupSelector();
    ASSERT_EQ(popups->ownedPages().size(), 1u);
    Page* popup = popups->ownedPages()[0].get();
    EXPECT_TRUE(popup->closesOnLeave);
    ASSERT_TRUE(popup->open());
    EXPECT_EQ(popups->currentPage(), popup);
    // Escape is sent straight to each page in turn, so the two answers can be told apart: the main
    // page ignores it, the popup page closes.
    nav.currentPage()->dispatch(EventKind::Escape, window.get());
    EXPECT_EQ(nav.currentPage(), pageOf(0)) << "a main page stays";
    popup->dispatch(EventKind::Escape, window.get());
    EXPECT_EQ(popups->currentPage(), nullptr);
    ASSERT_TRUE(popup->open());
    nav.show(pageOf(1), true);
    EXPECT_EQ(popups->currentPage(), nullptr) << "opening a main page closes the popup page";
}

TEST_F(NavigationTest, AToggledPageShowingNothingHasNoButton) {
    json pages = layout()["pages"];
    auto& widgets = pages[0]["pageContents"][0]["sectionContents"][0]["menuWidgets"];
    widgets.push_back({{"togglePage", 103}, {"togglePageContents", {sectionOf(-1, 200, {300})}}});
    widgets.push_back({{"togglePage", 102}}); // its page gets only the title bar
    build({{"top", 100}, {"pages", pages}});
    frame();
    // The children keep the layout's order: the fixture's switch, then the two page buttons, which
    // the indices 1 and 2 below rely on.
    const auto& items = pageOf(0)->menuHolders[0]->menus[0]->columns[0]->childBoxes();
    ASSERT_EQ(items.size(), 3u);
    auto* withContent = dynamic_cast<ModalPageButton*>(items[1]);
    auto* empty = dynamic_cast<ModalPageButton*>(items[2]);
    ASSERT_NE(withContent, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(withContent->isVisibleFlag());
    // The button follows the visibility of the page it opens, so both are checked.
    EXPECT_FALSE(empty->page->isVisibleFlag());
    EXPECT_FALSE(empty->isVisibleFlag());
}

TEST_F(NavigationTest, TopBarPagesAreLevelsOfTheirNavigatorWithTheirSubPagesBelow) {
    // These parameters go beyond the fixture's four sets and have to be there before build(). Both
    // sub-pages share group 204 and switch 304.
    page(104, "Left sub", 1);
    page(105, "Right sub", 1);
    header(204, "Group");
    flag(304, "Switch");
    json pages = layout()["pages"];
    pages[1]["navigationOptions"] = {{{"renderAsIcon", "fas fa-house"}}, {{"standaloneTopBar", "left"}}};
    // The URL of a sub-page is relative to its parent: "/sub" is found at "/B/sub" here and at
    // "/C/sub" below, so the two do not clash.
    pages[1]["pageContents"].push_back(pageItem(104, "/sub", {sectionOf(-1, 204, {304})}));
    pages[2]["navigationOptions"] = {{{"standaloneTopBar", "right"}}};
    pages[2]["pageContents"].push_back(pageItem(105, "/sub", {sectionOf(-1, 204, {304})}));
    pages[3]["navigationOptions"] = {{{"standaloneTopBar", "left"}}};
    pages[3]["pageContents"] = json::array(); // shows nothing: its level is hidden
    pages[3]["pageTitle"] = json::object();
    build({{"top", 100}, {"pages", pages}});
    frame();
    Navigation& nav = ui().navigation();
    TopBarNavigator& left = *ui().topBar().leftNavigator;
    TopBarNavigator& right = *ui().topBar().rightNavigator;
    // Levels follow the layout's order and count hidden ones too: B is level 0 and D, which shows
    // nothing, is level 1.
    ASSERT_EQ(left.levels.size(), 2u);
    EXPECT_EQ(left.levels[0]->page, pageOf(1));
    EXPECT_TRUE(left.levels[0]->tree.hasNodeFor(nav.pageAt("/B/sub")));
    EXPECT_FALSE(left.levels[0]->button->isHidden());
    EXPECT_TRUE(left.levels[1]->button->isHidden()) << "a level whose page shows nothing";
    ASSERT_EQ(right.levels.size(), 1u);
    Page* rightSub = nav.pageAt("/C/sub");
    EXPECT_EQ(rightSub->topBarPlacement, 2u) << "a sub-page follows its parent's navigator";
    EXPECT_TRUE(right.levels[0]->tree.hasNodeFor(rightSub));
    // A page of the top bar has no node in the menu tree at all, unlike an invisible page, whose
    // node is there but hidden.
    EXPECT_FALSE(ui().menuTree().hasNodeFor(rightSub));

    // The first press opens the level's list, the press that closes it shows the level page.
    DropDownButton<Page*>& button = *left.levels[0]->button;
    click(button);
    EXPECT_TRUE(button.isOpenNow());
    EXPECT_EQ(nav.currentPage(), pageOf(0));
    click(button);
    EXPECT_FALSE(button.isOpenNow());
    EXPECT_EQ(nav.currentPage(), pageOf(1));
    // Choosing a sub-page in the list opens it and closes the list.
    click(button);
    ASSERT_TRUE(button.isOpenNow());
    frame();
    TreeNode* node = left.levels[0]->tree.nodeFor(nav.pageAt("/B/sub"));
    ASSERT_NE(node, nullptr);
    click(node->row);
    EXPECT_EQ(nav.currentPage(), nav.pageAt("/B/sub"));
    EXPECT_FALSE(button.isOpenNow());
}

} // namespace
} // namespace gui::test
