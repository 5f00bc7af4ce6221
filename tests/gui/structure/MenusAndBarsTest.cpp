#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"
#include "params/MeterParams.h"

namespace gui::test {
namespace {

using nlohmann::json;

class MenusAndBarsTest : public StructureFixture {
protected:
    MenusAndBarsTest() {
        page(100, "Main");
        page(101, "Other");
        header(200, "Group");
        flag(300, "Plain");
        flag(301, "Advanced one");
        flag(302, "Advanced two");
    }
    /// A page whose one menu holds a plain switch and two advanced ones.
    json layout(json menuExtra = json::object()) {
        json menu = {{"menu", 200},
                     {"menuWidgets",
                      {{{"widget", 300}}, {{"widget", 301}, {"advanced", true}}, {{"widget", 302}, {"advanced", true}}}}};
        menu.update(menuExtra);
        return {{"top", 100},
                {"pages",
                 {{{"page", 100}, {"url", "/"}, {"pageContents", {{{"section", -1}, {"sectionContents", {menu}}}}}},
                  pageItem(101, "/other", {sectionOf(-1, 200, {300})})}}};
    }
    MenuBox* menu() { return ui().navigation().pageAt("/")->menuHolders[0]->menus[0].get(); }
    /// Builds the page with a meter bar of these groups, lays it out at this
    /// size and returns the page's meter bar (null if the page has none).
    MeterBar* meterBar(json groups, Dim size = Dim(1000, 700)) {
        json doc = layout();
        doc["pages"][0]["meterBar"] = {{"meterBarWidgets", std::move(groups)}};
        build(doc);
        frame(size);
        return ui().navigation().pageAt("/")->meterBar;
    }
    Box* widget(int i) { return menu()->columns[0]->childBoxes()[static_cast<std::size_t>(i)]; }
};

TEST_F(MenusAndBarsTest, AdvancedWidgetsWaitBehindTheToggle) {
    build(layout());
    frame();
    MenuBox* m = menu();
    ASSERT_NE(m->toggle, nullptr);
    EXPECT_FALSE(m->toggle->isHidden());
    EXPECT_TRUE(widget(1)->isHidden());
    EXPECT_TRUE(widget(1)->isVisibleFlag()) << "hidden by the menu, still visible";
    m->setExpanded(true);
    EXPECT_FALSE(widget(1)->isHidden());
    EXPECT_FALSE(widget(2)->isHidden());
    m->setExpanded(false);
    EXPECT_TRUE(widget(2)->isHidden());
}

TEST_F(MenusAndBarsTest, TheLastVisibleAdvancedWidgetGoneRemovesTheToggleAndCollapses) {
    build(layout());
    frame();
    MenuBox* m = menu();
    m->setExpanded(true);
    widget(1)->setVisible(false);
    EXPECT_FALSE(m->toggle->isHidden()) << "one advanced widget is still visible";
    EXPECT_TRUE(m->expanded);
    widget(2)->setVisible(false);
    EXPECT_TRUE(m->toggle->isHidden());
    EXPECT_FALSE(m->expanded);
    widget(2)->setVisible(true);
    EXPECT_FALSE(m->toggle->isHidden()) << "the toggle comes back, collapsed";
    EXPECT_FALSE(m->expanded);
    EXPECT_TRUE(widget(2)->isHidden());
}

TEST_F(MenusAndBarsTest, ControlShiftMinusAndPlusCloseAndOpenEveryMenuOfThePage) {
    build(layout());
    frame();
    Page* p = ui().navigation().currentPage();
    ASSERT_EQ(p, ui().navigation().pageAt("/"));
    p->dispatch(50, window.get());
    EXPECT_TRUE(menu()->expanded);
    p->dispatch(49, window.get());
    EXPECT_FALSE(menu()->expanded);
}

TEST_F(MenusAndBarsTest, AnAdvancedColumnStartsHiddenOutsideControlGroups) {
    json columns = {{"menuColumns",
                     {{{"menuWidgets", {{{"widget", 300}}}}},
                      {{"advanced", true}, {"columnHeader", -1}, {"menuWidgets", {{{"widget", 301}}}}}}}};
    json doc = layout();
    doc["pages"][0]["pageContents"][0]["sectionContents"][0].erase("menuWidgets");
    doc["pages"][0]["pageContents"][0]["sectionContents"][0].update(columns);
    build(doc);
    frame();
    ASSERT_EQ(menu()->columns.size(), 2u);
    EXPECT_FALSE(menu()->columns[0]->isHidden());
    EXPECT_TRUE(menu()->columns[1]->isHidden());
    EXPECT_TRUE(menu()->columns[1]->labelled);
}

// A menu's column spans the menu less the padding of its content row,
// whether its switch shows from the start or only later: a column is added
// empty, so hidden, and shows with its first shown widget.
TEST_F(MenusAndBarsTest, AMenusColumnSpansItOnceItsWidgetShows) {
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "shown later" : "shown at once");
        set.param(300)->setVisibleFlag(!later);
        build({{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}});
        frame();
        if (later) {
            EXPECT_TRUE(menu()->isHidden()) << "nothing to show yet";
            set.param(300)->setVisibleFlag(true);
            frame();
        }
        const MenuBox& m = *menu();
        ASSERT_FALSE(m.isHidden());
        const Box& row = m.contentRow;
        const Box& widget = *m.columns[0]->childBoxes()[0];
        EXPECT_LT(widget.getMinSize().x() + 100, row.getInnerSize().x()) << "room to spare";
        EXPECT_EQ(widget.getPosition().x(), m.getPosition().x() + row.getInsets().left);
        EXPECT_EQ(widget.getPosition().x() + widget.getSize().x(),
                  m.getPosition().x() + m.getSize().x() - row.getInsets().right);
        window->destroy();
        window = std::make_unique<StructureWindow>(&host, &model);
    }
}

TEST_F(MenusAndBarsTest, AClickOnALinkMenuOpensItsPageOrReportsAnUnknownUrl) {
    for (const char* url : {"/other", "/missing"}) {
        SCOPED_TRACE(url);
        build({{"top", 100},
               {"pages",
                {{{"page", 100}, {"url", "/"}, {"pageContents", {{{"section", -1}, {"sectionContents",
                   {{{"menu", 200}, {"url", url}, {"menuWidgets", {{{"widget", -1}}, {{"widget", 300}}}}}}}}}}},
                 pageItem(101, "/other", {sectionOf(-1, 200, {300})})}}});
        frame();
        Navigation& nav = ui().navigation();
        testing::internal::CaptureStderr();
        click(menu()->headerRow);
        const std::string err = testing::internal::GetCapturedStderr();
        if (std::string(url) == "/other") {
            EXPECT_EQ(nav.currentPage(), nav.pageAt("/other"));
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(nav.currentPage(), nav.pageAt("/"));
            EXPECT_EQ(err, "URL \"/missing\" should exist\n");
        }
        window->destroy();
        window = std::make_unique<StructureWindow>(&host, &model);
    }
}

TEST_F(MenusAndBarsTest, AMeterBarPrefersASixthOfItsWidthUpToFourThirdsOfAColumn) {
    MeterBar* m = meterBar({{{"menu", 200}, {"menuWidgets", {{{"widget", 300}}}}}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->maxCrossExtent, 266);
    const std::pair<std::int64_t, std::int64_t> cases[] = {{1200, 200}, {2400, 266}, {600, 100}};
    for (const auto& [width, height] : cases) {
        m->layout(Dim(width, 300));
        EXPECT_EQ(m->getPreferredSize().y(), height) << width;
    }
}

// A meter group is as wide as its title needs even when its meters need
// less: a title cut to a few letters would not say which block it is.
TEST_F(MenusAndBarsTest, AMeterGroupShowsItsWholeTitle) {
    // Four groups of one small switch each share a bar narrower than their
    // titles together.
    json groups = json::array();
    for (int id = 201; id <= 204; ++id) {
        header(id, "Multiband compressor band levels");
        groups.push_back({{"menu", id}, {"menuWidgets", {{{"widget", 300}}}}});
    }
    MeterBar* m = meterBar(groups, Dim(600, 600));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->menus.size(), 4u);
    for (const auto& group : m->menus) {
        ASSERT_NE(group->title, nullptr);
        EXPECT_GT(group->title->getSize().x(), 0);
        EXPECT_FALSE(group->title->overflowed()) << "the whole title is shown";
    }
}

// A meter bar's groups share the bar by their headers: each takes what it
// needs and its header's reserved width, then its header's columns' part of
// what is left, at every length of the bar.
TEST_F(MenusAndBarsTest, AMeterBarSharesItsLengthByTheHeadersColumnsAndReservedWidths) {
    PHr* wide = header(210, "Wide");
    PHr* narrow = header(211, "Narrow");
    wide->span = 3;
    json groups = json::array();
    for (int g = 0; g < 2; ++g) {
        json meters = json::array();
        for (int i = 0; i < 2; ++i) {
            const int id = 400 + 2 * g + i;
            add(new PDisplayOne(&model, set.textBuffer(), id, 0, 30, 0, 6, 1, nullptr, false, true, 0, nullptr, 0,
                                false, {"M|"}));
            meters.push_back({{"widget", id}});
        }
        groups.push_back({{"menu", 210 + g}, {"menuWidgets", meters}});
    }
    MeterBar* m = meterBar(groups);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->menus.size(), 2u);
    MenuBox& a = *m->menus[0];
    MenuBox& b = *m->menus[1];
    const std::int64_t leastA = a.getMinSize().x(), leastB = b.getMinSize().x();
    const std::int64_t gap = m->contentBox->getSpacing().x();
    // The narrow group reserves more than its meters need.
    narrow->layoutWidth = static_cast<std::int32_t>(leastB + 30);
    const std::int64_t inner = m->getSize().x() - m->getInnerSize().x();
    // Tall enough that no meter reaches the length the bar's height allows.
    const std::int64_t height = 4 * (leastA + 100) + 100;
    for (const std::int64_t free : {40, 80}) {
        SCOPED_TRACE(free);
        const std::int64_t length = leastA + leastB + 30 + gap + free;
        m->layout(Dim(length + inner, height));
        m->layout(Dim(length + inner, height));
        EXPECT_EQ(a.getSize().x(), leastA + free * 3 / 4) << "three of the four columns";
        EXPECT_EQ(b.getSize().x(), leastB + 30 + free / 4) << "its reserved width and one column";
    }
}

TEST_F(MenusAndBarsTest, ASectionWhoseTitleBarIsHiddenIsNotShown) {
    json doc = layout();
    doc["pages"][0]["pageContents"][0]["section"] = 200;
    build(doc);
    frame();
    auto* section = static_cast<FreeflowSection*>(ui().navigation().pageAt("/")->menuHolders[0]);
    ASSERT_NE(section->titleBar, nullptr);
    EXPECT_TRUE(section->isVisibleFlag());
    section->titleBar->Box::setVisible(false);
    EXPECT_FALSE(section->isVisibleFlag());
}

} // namespace
} // namespace gui::test
