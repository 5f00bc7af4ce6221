#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "gui/Interface.h"
#include "gui/controls/ErrorWidget.h"
#include "gui/displays/ScaledMeter.h"
#include "gui/FreeflowSection.h"
#include "gui/displays/BarMeter.h"
#include "gui/MenuBox.h"
#include "gui/Page.h"
#include "gui/Navigation.h"
#include "gui/FrameBar.h"
#include "gui/ListGroup.h"
#include "gui/LayoutBuilder.h"
#include "gui/NullHost.h"
#include "gui/Popups.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "gui/TopBar.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "BuiltInWindow.h"

namespace gui {
namespace {

class BuiltInLayout : public test::BuiltInWindow {};

// The layout generated from the whole tree names every page and listed
// parameter; the ids it leaves out are printed, so a gap shows what is missing.
TEST_F(BuiltInLayout, CoversEveryPageAndListedParameterOfTheTree) {
    const nlohmann::json layout = generateLayout(set);
    const std::vector<int> missing = idsMissingFromLayout(set, layout);
    for (int id : missing)
        std::printf("left out of the built-in layout: %d %s\n", id, set.param(id)->getLabel(0, 0));
    EXPECT_EQ(idsMissingFromLayout(set, layout, true), std::vector<int>{})
        << "only settings outside every page may be left out";
    ASSERT_TRUE(layout["pages"].is_array());
    EXPECT_FALSE(layout["pages"].empty());
    // No page, at any depth, opens empty.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& v) {
        if (v.is_object() && v.contains("page") && v.contains("pageContents"))
            EXPECT_FALSE(v["pageContents"].empty()) << "page " << v["page"];
        if (v.is_structured())
            for (const auto& item : v)
                walk(item);
    };
    for (const LayoutKind kind : {LayoutKind::ListedPages, LayoutKind::Window})
        walk(generateLayout(set, kind)["pages"]);
}

// The window's layout names every page and parameter of the tree, listed
// now or not (a setting may list them later: the window follows), but no
// warning or question (those come from the model's popup list).
TEST_F(BuiltInLayout, TheWindowsLayoutNamesEveryPageListedOrNot) {
    const nlohmann::json every = generateLayout(set, LayoutKind::Window);
    EXPECT_EQ(idsMissingFromLayout(set, every, true, LayoutKind::Window), std::vector<int>{});
    const std::string text = every.dump();
    const std::string listedNow = generateLayoutText(set);
    int unlistedPages = 0;
    for (const Param* p : set.ordered()) {
        if (p->type == TYPE_SUBLEVEL && !p->listed) {
            ++unlistedPages;
            const std::string key = "\"page\":" + std::to_string(p->id) + ",";
            EXPECT_NE(text.find(key), std::string::npos) << p->id;
            EXPECT_EQ(listedNow.find(key), std::string::npos) << p->id;
        }
        if (p->type == TYPE_WARNING || p->type == TYPE_QUESTION) {
            EXPECT_EQ(text.find(":" + std::to_string(p->id) + "}"), std::string::npos) << p->id;
        }
    }
    EXPECT_GT(unlistedPages, 0) << "the default settings leave some pages unlisted";
    // The layout locks are drawn nowhere, and the bottom bar's page that held
    // only one (named "BOTTOM 1A" for the tree's sake) makes no group.
    for (const std::string& layout : {text, listedNow}) {
        for (const Param* p : set.ordered())
            if (isLayoutLock(p->id))
                EXPECT_EQ(layout.find("\"widget\":" + std::to_string(p->id) + "}"), std::string::npos)
                    << paramIdentifier(p->id);
        EXPECT_EQ(layout.find("\"menu\":10343,"), std::string::npos);
    }
}

/// The first object below `v` whose `key` is `id` (null when none).
const nlohmann::json* findObject(const nlohmann::json& v, const char* key, int id) {
    if (v.is_object()) {
        auto it = v.find(key);
        if (it != v.end() && it->is_number() && it->get<int>() == id)
            return &v;
    }
    if (v.is_structured())
        for (const auto& item : v)
            if (const nlohmann::json* found = findObject(item, key, id))
                return found;
    return nullptr;
}

/// The widget ids of a menu's items, groups spelt out as "group:a+b".
std::vector<std::string> itemsOf(const nlohmann::json& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu["menuWidgets"]) {
        if (item.contains("widget")) {
            out.push_back(std::to_string(item["widget"].get<int>()));
        } else if (item.contains("group")) {
            std::string g = item["group"].get<std::string>() + ":";
            for (const auto& w : item["widgets"])
                g += std::to_string(w["widget"].get<int>()) + (&w == &item["widgets"].back() ? "" : "+");
            out.push_back(g);
        } else if (item.contains("togglePage")) {
            out.push_back("toggle:" + std::to_string(item["togglePage"].get<int>()));
        }
    }
    return out;
}

bool holds(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The window's form: the Quick Adjust page at "/" with the input waveform,
// the quick settings and the two overview toggle pages listing the blocks'
// on switches; the controls that belong together in one line; the overview
// of meters from the bottom-bar pages.
TEST_F(BuiltInLayout, TheWindowsFormHasQuickAdjustTogglePagesGroupsAndTheOverview) {
    const nlohmann::json layout = generateLayout(set, LayoutKind::Window);

    const nlohmann::json* quick = findObject(layout["pages"], "page", 13044);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ((*quick)["url"], "/");
    ASSERT_NE(findObject(*quick, "menu", 12112), nullptr);
    EXPECT_EQ(itemsOf(*findObject(*quick, "menu", 12112)), std::vector<std::string>{"2612"});
    ASSERT_NE(findObject(*quick, "menu", 11083), nullptr);
    EXPECT_TRUE(holds(itemsOf(*findObject(*quick, "menu", 11083)), "4597"));
    EXPECT_EQ(findObject(*findObject(layout["pages"], "page", 10707), "menu", 11083), nullptr)
        << "the quick settings are not shown a second time on the processing page";

    const nlohmann::json* processing = findObject(*quick, "togglePage", 14436);
    ASSERT_NE(processing, nullptr);
    const auto switches = itemsOf((*processing)["togglePageContents"][0]["sectionContents"][0]);
    for (const char* on : {"828", "1003", "25", "8056", "257", "549", "4100"})
        EXPECT_TRUE(holds(switches, on)) << on;
    // A layout lock, a hear switch, the stereo page's switch without a setting.
    for (const char* not_on : {"13205", "4053", "14"})
        EXPECT_FALSE(holds(switches, not_on)) << not_on;
    const nlohmann::json* repair = findObject(*quick, "togglePage", 14438);
    ASSERT_NE(repair, nullptr);
    const auto repairs = itemsOf((*repair)["togglePageContents"][0]["sectionContents"][0]);
    EXPECT_TRUE(holds(repairs, "351"));
    EXPECT_TRUE(holds(repairs, "2868"));
    EXPECT_FALSE(holds(repairs, "828"));

    // Controls that belong together share a line: the block's on,
    // difference and hear switches; a check box and the control named after
    // it; a hear switch and the control before it. A check box named
    // otherwise than the control after it stays on its own.
    const struct {
        int page, menu;
        const char* item;
    } lines[] = {
        {10206, 10082, "simple:11+12+4048"},    // noise gate: on, difference, hear
        {10461, 10462, "headphone:828+4053"},   // multiband: on and hear, no difference
        {10525, 10524, "checkbox:2862+2863"},   // "..._Enabled" and the same name
        {10190, 10852, "checkbox:3796+3797"},   // "PARAM_X" and "PARAM_X_Below"
        {10221, 10147, "231"},                  // "Never reduce ..." before "Effect strength"
        // A meter over the scale with its very ticks, of its own block
        // where one has them (the AGC's, not the microphone chain's).
        {10206, 10084, "scaled:10333+10614"},   // noise gate band 1
        {10212, 10058, "scaled:10036+10615"},   // AGC, not the microphone AGC's
        {11295, 14022, "scaled:11755+14039"},   // a microphone channel and the console's scale
        // The AGC's band count and hear switch stay in its on switch's
        // group, past the headers made there for groups further down.
        {10212, 10134, "6641"},
        {10212, 10134, "headphone:26+4050"},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.item);
        const nlohmann::json* page = findObject(layout["pages"], "page", l.page);
        ASSERT_NE(page, nullptr);
        const nlohmann::json* menu = findObject(*page, "menu", l.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(holds(itemsOf(*menu), l.item)) << ::testing::PrintToString(itemsOf(*menu));
    }
    EXPECT_EQ(findObject(*findObject(layout["pages"], "page", 10212), "menu", 13425), nullptr)
        << "a header made ahead of its group heads nothing where it stands";

    // Each list manager heads a list group of its own items, one row per
    // item up to the list's largest count, the columns headed by the first
    // item's fields; the menu of its header goes on without them.
    const struct {
        int page, list;
        std::vector<int> firstRow, lastRow;
        std::size_t rows;
    } lists[] = {
        {11030, 6998, {4217, 4317, 4417, 4653, 8300}, {4316, 4416, 4516, 4752, 8399}, 100},
        {10183, 8140, {11500, 11550, 11600, 11650}, {11511, 11561, 11611, 11661}, 12},
        {11434, 13547, {6487, 5897, 6391, 6463, 6403, 6599, 6415, 6439, 6427, 6611, 6475, 6451, 6623},
         {6495, 5905, 6399, 6471, 6411, 6607, 6423, 6447, 6435, 6619, 6483, 6459, 6631}, 9},
    };
    auto cells = [](const nlohmann::json& row) {
        std::vector<int> ids;
        for (const auto& c : row["widgets"])
            ids.push_back(c["widget"].get<int>());
        return ids;
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        const nlohmann::json* page = findObject(layout["pages"], "page", l.page);
        ASSERT_NE(page, nullptr);
        const nlohmann::json* group = findObject(*page, "listGroup", l.list);
        ASSERT_NE(group, nullptr);
        std::vector<int> headers;
        for (const auto& h : (*group)["listGroupHeaders"])
            headers.push_back(h["widget"].get<int>());
        EXPECT_EQ(headers, l.firstRow);
        const auto& rows = (*group)["listGroupWidgets"];
        ASSERT_EQ(rows.size(), l.rows);
        EXPECT_EQ(cells(rows[0]), l.firstRow);
        EXPECT_EQ(cells(rows[rows.size() - 1]), l.lastRow);
        EXPECT_EQ(findObject(*page, "widget", l.list), nullptr) << "the manager is no widget of a menu";
        EXPECT_EQ(findObject(layout["pages"], "widget", l.lastRow[0]), findObject(*group, "widget", l.lastRow[0]))
            << "the items are nowhere else";
    }
    // The schedule's menu is there before its list and its next header after.
    const nlohmann::json* schedulePage = findObject(layout["pages"], "page", 10183);
    ASSERT_NE(schedulePage, nullptr);
    ASSERT_NE(findObject(*schedulePage, "menu", 11499), nullptr);
    EXPECT_EQ(itemsOf(*findObject(*schedulePage, "menu", 11499)), (std::vector<std::string>{"6681", "8106"}));

    // A page the navigation lists at the top is there once, not again below
    // the page that holds it in the tree; a page of group headers alone
    // (the application settings' skeleton) is not there at all.
    const auto times = [&](int id) {
        int n = 0;
        std::function<void(const nlohmann::json&)> count = [&](const nlohmann::json& v) {
            if (v.is_object() && v.contains("page") && v["page"] == id)
                ++n;
            if (v.is_structured())
                for (const auto& item : v)
                    count(item);
        };
        count(layout);
        return n;
    };
    for (int top : {11294, 10177, 10707})
        EXPECT_EQ(times(top), 1) << top;
    EXPECT_EQ(times(12217), 0);

    // The overview: bottom-bar block headers, the meter-bar variant where
    // the block has one, the block's page as the menu's address.
    ASSERT_TRUE(layout.contains("meterPage"));
    const nlohmann::json& overview = layout["meterPage"];
    EXPECT_EQ(overview["page"], 14499);
    EXPECT_EQ(overview["url"], "/overview");
    ASSERT_FALSE(overview["meterBars"].empty());
    EXPECT_NE(findObject(overview, "menu", 13434), nullptr);
    EXPECT_EQ(findObject(overview, "menu", 11135), nullptr);
    const nlohmann::json* noiseMeters = findObject(overview, "menu", 10328);
    ASSERT_NE(noiseMeters, nullptr);
    EXPECT_EQ((*noiseMeters)["url"], "/repair/10206");
    EXPECT_TRUE(holds(itemsOf(*noiseMeters), "10614"));
    // A block's menu lists the meters of its page (and of the pages below it
    // that are no other block's), then its scale; the two-channel level
    // meters are drawn with their scale; a menu with nothing but scales to
    // show (the bass clipper's, the hidden output-only bar's) is left out.
    const nlohmann::json* agc = findObject(overview, "menu", 13435);
    ASSERT_NE(agc, nullptr);
    const std::vector<std::string> agcItems = itemsOf(*agc);
    for (const char* item : {"10036", "10641", "10456", "11177"})
        EXPECT_TRUE(holds(agcItems, item)) << item;
    const nlohmann::json* clip = findObject(overview, "menu", 10353);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(holds(itemsOf(*clip), "10034")) << "the clipper's own meter";
    const nlohmann::json* multiband3 = findObject(overview, "menu", 10478);
    ASSERT_NE(multiband3, nullptr);
    EXPECT_TRUE(holds(itemsOf(*multiband3), "10464"));
    EXPECT_FALSE(holds(itemsOf(*multiband3), "10024")) << "the legacy multiband's meters are its own group's";
    // The FM levels group lists the transmitter's output levels and their
    // scale, not the other displays of the transmitter's pages (its 20
    // BS.412 interval levels); a block's meters stand as columns.
    const nlohmann::json* fmLevels = findObject(overview, "menu", 10683);
    ASSERT_NE(fmLevels, nullptr);
    EXPECT_EQ(itemsOf(*fmLevels), (std::vector<std::string>{"10685", "10684", "10686", "10687", "14450"}));
    for (const nlohmann::json* block : {agc, clip, multiband3, fmLevels})
        EXPECT_TRUE(block->value("meterColumns", false)) << (*block)["menu"];
    const nlohmann::json* levels = findObject(overview, "menu", 10330);
    ASSERT_NE(levels, nullptr);
    EXPECT_FALSE(levels->value("meterColumns", false)) << "the level meters lie along their scale";
    EXPECT_TRUE(holds(itemsOf(*levels), "scaled:10301+10622")) << levels->dump();
    EXPECT_TRUE(holds(itemsOf(*levels), "scaled:10320+10622")) << "the output meter shares the scale";
    // The stereo page shows one "Stereo" group: its switch without a setting
    // (always shown on) is left out, the working one kept.
    const nlohmann::json* stereo = findObject(layout["pages"], "page", 10218);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(findObject(*stereo, "widget", 14), nullptr);
    EXPECT_NE(findObject(*stereo, "widget", 4100), nullptr);
    EXPECT_EQ(findObject(*stereo, "menu", 10218), nullptr) << "no group of the page's own title";
    for (int scaleOnly : {11264, 10835})
        EXPECT_EQ(findObject(overview, "menu", scaleOnly), nullptr) << scaleOnly;
    for (int divider : {10349, 10350})
        EXPECT_EQ(findObject(overview, "widget", divider), nullptr) << "the bottom bar's dividers have no widget";
    EXPECT_EQ(findObject(layout["pages"], "page", 10348), nullptr)
        << "a bottom-bar page is not a page of its own";

    // The browser's form has the same shape, of what is listed now.
    const nlohmann::json listed = generateLayout(set);
    EXPECT_NE(findObject(listed, "togglePage", 14436), nullptr);
    EXPECT_NE(findObject(listed["meterPage"], "menu", 10328), nullptr);
    EXPECT_EQ(findObject(listed["pages"], "page", 10348), nullptr);
}

// The whole tree builds into the window interface: every top-level page of
// the layout is a page of the navigation, listed in the menu tree.
TEST_F(BuiltInLayout, BuildsIntoTheWindowInterface) {
    const nlohmann::json layout = generateLayout(set, LayoutKind::Window);
    Interface* ui = &this->ui();
    for (const auto& page : layout["pages"]) {
        Page* p = ui->navigation().pageAt(page["url"].get<std::string>());
        ASSERT_NE(p, nullptr) << page["url"];
        EXPECT_EQ(p->paramId(), page["page"].get<int>());
    }
    EXPECT_NE(ui->navigation().currentPage(), nullptr);
    // Every parameter of every page, the overview and the frame has a widget
    // of its kind: none is the stand-in that names a parameter without one.
    int placeholders = 0;
    for (const auto& w : ui->ownedWidgets())
        if (auto* e = dynamic_cast<ErrorWidget*>(w.get())) {
            ++placeholders;
            ADD_FAILURE() << "no widget for " << e->binding.param->id << " "
                          << paramTypeName(e->binding.param->type);
        }
    EXPECT_EQ(placeholders, 0);
    // The list managers are list groups with a row per item.
    const std::pair<const char*, std::pair<int, std::size_t>> lists[] = {
        {"/ioconfig/11030", {6998, 100}}, {"/10178/10183", {8140, 12}}, {"/ioconfig/10245/10246/11434", {13547, 9}}};
    for (const auto& [url, list] : lists) {
        SCOPED_TRACE(url);
        Page* page = ui->navigation().pageAt(url);
        ASSERT_NE(page, nullptr);
        const ListGroup* group = nullptr;
        for (MenuHolder* holder : page->menuHolders)
            if (auto* section = dynamic_cast<FreeflowSection*>(holder))
                for (const auto& m : section->menus)
                    if (auto* g = dynamic_cast<const ListGroup*>(m.get()); g != nullptr && g->list->id == list.first)
                        group = g;
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->deleteButtons.size(), list.second);
    }
    // A "scaled" meter is drawn over its scale's labels.
    bool scaled = false;
    for (const auto& w : ui->ownedWidgets())
        if (auto* m = dynamic_cast<ScaledMeter<PDisplayTwo, PDisplayDbs>*>(w.get()))
            scaled = scaled || (m->bar.binding.param->id == 10333 && m->scaleBox.binding.param->id == 10614);
    EXPECT_TRUE(scaled) << "noise gate band 1 over the noise gate's scale";
}

// The window the program opens builds a page's widgets the first time the
// page is shown: at the start it holds the widgets of the pages it shows,
// lists the same pages in the tree as a window built whole, has the popups
// of the warnings placed on pages it has not built, and once every page is
// built it holds the same widgets as the whole build.
TEST_F(BuiltInLayout, ThePagesBuildTheirWidgetsWhenFirstShown) {
    struct Built {
        std::size_t widgets = 0;
        std::size_t popups = 0;
        std::vector<std::string> visiblePages;
    };
    auto survey = [](Interface& ui) {
        Built b;
        b.widgets = ui.ownedWidgets().size();
        for (const auto& w : ui.ownedWidgets())
            if (dynamic_cast<Warning*>(w.get()) != nullptr || dynamic_cast<Question*>(w.get()) != nullptr)
                ++b.popups;
        for (const auto& p : ui.navigation().ownedPages())
            if (p->isVisibleFlag())
                b.visiblePages.push_back(p->url);
        return b;
    };
    QK_Window wholeWindow(&model, &host, false);
    auto whole = load(wholeWindow);
    const Built all = survey(*whole);
    Interface* ui = &uiBuiltOnShow();
    const Built start = survey(*ui);
    std::printf("widgets at the start %zu of %zu; pages listed %zu\n", start.widgets, all.widgets,
                start.visiblePages.size());
    EXPECT_LT(start.widgets * 5, all.widgets) << "most pages are not built at the start";
    EXPECT_EQ(start.visiblePages, all.visiblePages);
    EXPECT_EQ(start.popups, all.popups) << "every placed warning can pop up";
    Page* current = ui->navigation().currentPage();
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->hasDeferredContent()) << "the page shown is built";

    // Showing a page builds it, once.
    Page* destinations = ui->navigation().pageAt("/ioconfig/11030");
    ASSERT_NE(destinations, nullptr);
    ASSERT_TRUE(destinations->hasDeferredContent());
    EXPECT_TRUE(destinations->menuHolders.empty());
    ASSERT_TRUE(ui->navigation().show(destinations, true));
    EXPECT_FALSE(destinations->hasDeferredContent());
    EXPECT_FALSE(destinations->menuHolders.empty());
    const std::size_t afterOne = ui->ownedWidgets().size();
    EXPECT_GT(afterOne, start.widgets);
    ui->navigation().goBack();
    ASSERT_TRUE(ui->navigation().show(destinations, true));
    EXPECT_EQ(ui->ownedWidgets().size(), afterOne) << "a second showing builds nothing";

    // A page not built yet follows its parameters: the potential-issues
    // page comes into the tree when one of its messages shows.
    Page* issues = ui->navigation().pageAt("/weird");
    ASSERT_NE(issues, nullptr);
    ASSERT_TRUE(issues->hasDeferredContent());
    EXPECT_FALSE(issues->isVisibleFlag());
    set.param(13925)->setVisibleFlag(true);
    ui->refreshDeferredPages();
    EXPECT_TRUE(issues->isVisibleFlag());
    EXPECT_FALSE(ui->menuTree().nodeFor(issues)->isHidden());
    ASSERT_TRUE(ui->navigation().show(issues, true));
    EXPECT_TRUE(issues->isVisibleFlag()) << "built, it shows the message";
    set.param(13925)->setVisibleFlag(false);

    ui->buildAllPages();
    const Built end = survey(*ui);
    EXPECT_EQ(end.widgets, all.widgets);
    EXPECT_EQ(end.popups, all.popups);
    wholeWindow.setRoot(std::move(whole));
    wholeWindow.destroy();
}

// The frame strips in a window narrower than the buttons row: the row goes
// on to further lines instead of cutting its widgets, each widget keeps the
// width its text needs and lies inside the window, and the pages take the
// height the strips leave.
TEST_F(BuiltInLayout, TheFrameStripsKeepTheWindowsWidthAndLeaveTheHeightToThePages) {
    Interface* ui = &this->ui();
    FrameBar& buttons = ui->buttonBar();
    FrameBar& status = ui->statusBar();
    // Taller than the interface needs: there is height to share out.
    const Dim frame(640, ui->getMinSize().y() + 200);
    ASSERT_GT(buttons.getChildrenPreferredSize().x(), frame.x()) << "one line of buttons needs more than the window";
    EXPECT_EQ(ui->getMinSize().x(), ui->topBar().getMinSize().x()) << "the top bar alone sets the least width";
    ui->layout(frame);
    ui->layout(frame);
    EXPECT_EQ(buttons.getSize().x(), frame.x());
    EXPECT_EQ(status.getSize().x(), frame.x());
    std::set<std::int64_t> lineTops;
    int widgets = 0;
    for (const Box* b : buttons.getItems()) {
        if (b->isHidden() || !b->isVisibleFlag())
            continue;
        ++widgets;
        const Rect& r = b->getVisibleRect();
        EXPECT_GE(b->getSize().x(), b->getPreferredSize().x()) << "no widget below the width its text needs";
        EXPECT_EQ(r.x1() - r.x0(), b->getSize().x()) << "every widget wholly in view";
        EXPECT_LE(r.x1(), frame.x());
        lineTops.insert(r.y0());
    }
    EXPECT_GE(widgets, 6);
    EXPECT_GE(lineTops.size(), 2u) << "the row wraps";
    EXPECT_EQ(buttons.getSize().y(), buttons.getPreferredSize().y()) << "as tall as its lines";
    EXPECT_EQ(status.getSize().y(), status.getPreferredSize().y());
    EXPECT_EQ(status.getPosition().y() + status.getSize().y(), frame.y()) << "the status line is at the bottom";
    const std::int64_t wrappedHeight = buttons.getSize().y();
    // A window wide enough for every button keeps them on one line.
    const Dim wide(buttons.getChildrenPreferredSize().x() + 200, frame.y());
    ui->layout(wide);
    ui->layout(wide);
    std::set<std::int64_t> wideTops;
    for (const Box* b : buttons.getItems())
        if (!b->isHidden() && b->isVisibleFlag())
            wideTops.insert(b->getVisibleRect().y0());
    EXPECT_EQ(wideTops.size(), 1u);
    EXPECT_LT(buttons.getSize().y(), wrappedHeight) << "one line is lower than several";
}

// The overview's block row in a 1280 px window: the blocks' meters stand as
// columns, so every group of the row is in view beside the others without
// scrolling (lying along the row, each meter took 200 px and the row ran
// to several times the window's width).
TEST_F(BuiltInLayout, TheOverviewsBlockRowFitsTheWindowWithItsMetersUpright) {
    Interface* ui = &this->ui();
    Page* overview = ui->navigation().pageAt("/overview");
    ASSERT_NE(overview, nullptr);
    ui->navigation().showPage(overview);
    const Dim frame(1280, 780);
    ui->layout(frame);
    ui->layout(frame);
    MeterBar* blocks = nullptr;
    for (MenuHolder* holder : overview->menuHolders)
        if (auto* section = dynamic_cast<FreeflowSection*>(holder))
            for (const auto& bar : section->meterBars)
                for (const auto& menu : bar->menus)
                    if (menu->boundParam() != nullptr && menu->boundParam()->id == 13435)
                        blocks = bar.get();
    ASSERT_NE(blocks, nullptr) << "the row with the AGC's group";
    int shown = 0;
    for (const auto& menu : blocks->menus)
        if (!menu->isHidden())
            ++shown;
    EXPECT_GE(shown, 4) << "the blocks a default start shows";
    EXPECT_LE(blocks->getContentSize().x(), blocks->getSize().x()) << "no scrolling to reach a group";
    int upright = 0;
    for (const auto& w : ui->ownedWidgets())
        if (auto* m = dynamic_cast<BarMeter<PDisplayTwo>*>(w.get()); m != nullptr && blocks->isBoxOrAncestorOf(m))
            upright += m->meter.vertical ? 1 : 0;
    EXPECT_GE(upright, 7) << "the noise gate's seven band meters, upright";
}

} // namespace
} // namespace gui
