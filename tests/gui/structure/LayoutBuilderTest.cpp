/*
 * Checks how a JSON layout document becomes pages, sections, menus, columns and widgets. The
 * fixture registers parameters by id, a test builds a document that names those ids, and the
 * resulting boxes are then looked up by page url and compared by count, order and dynamic type.
 * Ids without a registered parameter are used on purpose, to see what gets dropped. Parameters
 * therefore have to be registered before the build that names them. The option parsers are static
 * and are tested directly, without building a tree.
 */
#include <functional>
#include <typeinfo>

#include "StructureTestSupport.h"
#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"
#include "gui/controls/Keypad.h"
#include "gui/displays/BarMeter.h"
#include "gui/controls/ParamTextFields.h"
#include "gui/controls/Slider.h"
#include "gui/controls/Switches.h"
#include "gui/displays/GonioBox.h"
#include "gui/displays/MpxBox.h"
#include "gui/displays/MultiBands.h"
#include "gui/displays/ParametricEQ.h"
#include "gui/displays/PhaseRotatorBox.h"
#include "gui/displays/WaterfallBox.h"
#include "gui/displays/WaveBox.h"
#include "params/CurveParams.h"
#include "params/MeterParams.h"
#include "params/WaveParams.h"
#include "support/FakeSampleRing.h"

namespace gui::test {
namespace {

using nlohmann::json;

/// A tree of two pages (100 with sub-page 101), a header and a switch, a
/// status indicator and a slider.
class LayoutBuilderTest : public StructureFixture {
protected:
    // Ids 999 and -1 are left unregistered here: the tests use 999 as an id that names nothing and
    // -1 as an untitled section or a filler.
    LayoutBuilderTest() {
        page(100, "Main");
        page(101, "Sub", 1);
        header(200, "Group");
        header(201, "Other");
        flag(300, "Switch");
        flag(301, "Status", PBool::Status);
        number(302, "Level");
    }
    /// The menus of the first section of the page at `url`.
    std::vector<MenuBox*> menusAt(const std::string& url) {
        std::vector<MenuBox*> out;
        Page* p = ui().navigation().pageAt(url);
        // An unknown url and a page without sections both give an empty list, so callers assert
        // the size before they index. The pointers are borrowed from the page and end with it.
        if (p == nullptr || p->menuHolders.empty())
            return out;
        for (auto& m : p->menuHolders.front()->menus)
            out.push_back(m.get());
        return out;
    }
    static std::size_t childCount(const Box* b) { return b->childBoxes().size(); }
};

// The message is a fragment to be found in the exception's text, which nlohmann/json starts with
// its own prefix and error number.
struct FailCase {
    const char* name;
    json document;
    const char* message;
};

TEST_F(LayoutBuilderTest, RequiredKeysMissingOrOfTheWrongTypeEndTheBuild) {
    // A braced list becomes a JSON object when each element is a pair led by a string, and an
    // array otherwise. So {{"top", "100"}} is an object, while {{{"page", 100}}} is an array
    // holding one object; one pair of braces more or less changes the document's shape.
    const FailCase cases[] = {
        {"no top", json::object(), "type must be number, but is null"},
        {"top as text", {{"top", "100"}}, "type must be number, but is string"},
        {"page without url", {{"top", 100}, {"pages", {{{"page", 100}}}}}, "type must be string, but is null"},
        {"flag as number",
         {{"top", 100}, {"pages", {{{"page", 100}, {"url", "/"}, {"pageContents",
                                    {{{"section", -1}, {"sectionContents",
                                      {{{"menu", 200}, {"advanced", 1}}}}}}}}}}},
         "type must be boolean, but is number"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            build(c.document);
            // Reached only when the build returns without throwing, which is a failure for each of
            // these documents.
            ADD_FAILURE() << "built";
        } catch (const json::type_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The throw ends a build midway, so the root is dropped before the next case builds in the
        // same window.
        window->deleteRoot();
    }
}

TEST_F(LayoutBuilderTest, ATopNamingNoParameterFallsBackToTheTopLevelId) {
    build({{"top", 999}, {"pages", {pageItem(100, "/main")}}});
    EXPECT_EQ(ui().navigation().pageAt("/main"), nullptr) << "without id 12283 nothing is built";
    window->deleteRoot();
    // Registering this parameter is the only difference between the two builds, so the page that
    // now appears is owed to the fallback and not to the document.
    page(12283, "Top");
    build({{"top", 999}, {"pages", {pageItem(100, "/main")}}});
    EXPECT_NE(ui().navigation().pageAt("/main"), nullptr);
}

TEST_F(LayoutBuilderTest, PagesSectionsAndMenusFollowTheDocument) {
    // Six entries that leave two sections: the first and third are kept in document order, the
    // second is dropped for its title, the pages are found by url instead, and the last has no
    // known key.
    json contents = {
        sectionOf(-1, 200, {300}),           // untitled section
        sectionOf(999, 200, {300}),          // no such title: dropped with its menu
        sectionOf(201, 201, {302}),          // titled
        pageItem(101, "/sub", {sectionOf(-1, 200, {300})}),
        pageItem(-1, "/none", {pageItem(101, "/lost")}), // skipped with its sub-pages
        {{"something", 1}},                  // ignored
    };
    build({{"top", 100}, {"pages", {pageItem(100, "/main", contents)}}});
    Page* main = ui().navigation().pageAt("/main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->menuHolders.size(), 2u);
    // These casts are unchecked and rely on the size asserted above and on both entries having
    // come from section objects.
    auto* untitled = static_cast<FreeflowSection*>(main->menuHolders[0]);
    auto* titled = static_cast<FreeflowSection*>(main->menuHolders[1]);
    EXPECT_EQ(untitled->titleBar, nullptr);
    ASSERT_NE(titled->titleBar, nullptr);
    // Urls are joined along the path of pages: "/main" and "/sub" give "/main/sub".
    EXPECT_NE(ui().navigation().pageAt("/main/sub"), nullptr) << "a sub-page's url follows its parent's";
    EXPECT_EQ(ui().navigation().pageAt("/main/none/lost"), nullptr);
    EXPECT_EQ(ui().navigation().pageAt("/none"), nullptr);
}

TEST_F(LayoutBuilderTest, ColumnsItemsAndGroupsAreBuiltAsTheirKindsSay) {
    json menus = {
        // menuWidgets wins over menuColumns.
        {{"menu", 200}, {"menuWidgets", {{{"widget", 300}}}},
         {"menuColumns", {{{"menuWidgets", {{{"widget", 302}}}}}, {{"menuWidgets", json::array()}}}}},
        // a filler, an id without parameter (nothing), an empty object (ignored)
        {{"menu", 201}, {"menuWidgets", {{{"widget", -1}}, {{"widget", 999}}, json::object(), {{"widget", 302}}}}},
        // scaled with three items builds nothing, headphone with three an empty group
        {{"menu", 200}, {"menuWidgets", {{{"group", "scaled"}, {"widgets", {{{"widget", 302}}, {{"widget", 302}}, {{"widget", 302}}}}},
                                         {{"group", "headphone"}, {"widgets", {{{"widget", 300}}, {{"widget", 302}}, {{"widget", 300}}}}}}}},
        // checkbox led by a status indicator: both built, the second without a link
        {{"menu", 201}, {"menuWidgets", {{{"group", "checkbox"}, {"widgets", {{{"widget", 301}}, {{"widget", 302}}}}}}}},
        // checkbox led by a group item: that item is not built
        {{"menu", 201}, {"menuWidgets", {{{"group", "checkbox"}, {"widgets", {{{"group", "simple"}, {"widgets", {{{"widget", 300}}}}}, {{"widget", 302}}}}}}}},
        // a menu id without parameter is skipped
        {{"menu", 999}, {"menuWidgets", {{{"widget", 300}}}}},
    };
    build({{"top", 100}, {"pages", {pageItem(100, "/", {{{"section", -1}, {"sectionContents", menus}}})}}});
    const auto m = menusAt("/");
    // Six menus are described and the one with id 999 is dropped. It stands last, so m[i] still
    // matches the i-th entry above; a new case placed after it would shift that.
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(m[0]->columns.size(), 1u);
    EXPECT_EQ(childCount(m[0]->columns[0].get()), 1u);
    const auto& second = m[1]->columns[0]->childBoxes();
    // Of the four entries only -1 and 302 leave a box, in that order.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0]->isFiller());
    EXPECT_FALSE(second[1]->isFiller());
    const auto& third = m[2]->columns[0]->childBoxes();
    ASSERT_EQ(third.size(), 1u) << "only the headphone group's box";
    EXPECT_EQ(childCount(third[0]), 0u);
    const auto& checkbox = m[3]->columns[0]->childBoxes();
    ASSERT_EQ(checkbox.size(), 1u);
    ASSERT_EQ(childCount(checkbox[0]), 2u);
    const auto& dropped = m[4]->columns[0]->childBoxes();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(childCount(dropped[0]), 1u) << "only the second item";
}

TEST_F(LayoutBuilderTest, OptionListsTakeTheFirstKeyOfEachObject) {
    // Objects of nlohmann::json keep their keys sorted, so the first key is the alphabetically
    // first, not the first written. Here renderAsIcon sorts before renderAsText, and the false
    // given for the latter is never read. Each option therefore needs an object of its own in the
    // list.
    const NavigationOptions both = LayoutBuilder::parseNavigationOptions(
        {{"navigationOptions", {{{"renderAsIcon", "fas fa-gear"}, {"renderAsText", false}}}}});
    EXPECT_TRUE(both.renderAsIcon);
    EXPECT_EQ(both.iconOn, 0xF013);
    EXPECT_TRUE(both.renderAsText) << "only the first key of an object is read";
    // An unrecognised word counts as "none" and gives 1, while a document without the option gives
    // 0, so an unset bar stays distinct from one that was turned off.
    const std::pair<const char*, int> bars[] = {{"left", 2}, {"right", 3}, {"none", 1}, {"middle", 1}};
    for (const auto& [text, mode] : bars)
        EXPECT_EQ(LayoutBuilder::parseNavigationOptions(
                      {{"navigationOptions", {{{"standaloneTopBar", text}}}}}).standaloneTopBar,
                  mode)
            << text;
    EXPECT_EQ(LayoutBuilder::parseNavigationOptions(json::object()).standaloneTopBar, 0);
    // Any word tried here other than "fixed" is taken as scaled, 2; a missing option stays 0.
    const std::pair<const char*, int> policies[] = {{"fixed", 1}, {"scaled", 2}, {"anything", 2}};
    for (const auto& [text, policy] : policies)
        EXPECT_EQ(LayoutBuilder::parseWidgetOptions({{"widgetOptions", {{{"sizePolicy", text}}}}}).sizePolicy,
                  policy)
            << text;
    EXPECT_EQ(LayoutBuilder::parseWidgetOptions(json::object()).sizePolicy, 0);
    EXPECT_TRUE(LayoutBuilder::parseWidgetOptions({{"widgetOptions", {{{"mono", true}}}}}).mono);
}

TEST_F(LayoutBuilderTest, ACompactMenuMakesEveryWidgetCompact) {
    build({{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}});
    const auto m = menusAt("/");
    ASSERT_EQ(m.size(), 1u);
    // Set only after the build, so the switch already in the column was made without it and a
    // second one has to be added to see the effect.
    m[0]->compact = true;
    PlacementStyle style;
    // The style is handed in as a local and read back below: addWidget writes the menu's
    // compactness into it.
    ui().addWidget(set.param(300), m[0]->columns[0].get(), false, style, WidgetOptions{});
    EXPECT_TRUE(style.compact);
    // The column now holds two switches for parameter 300; the one just added is the last.
    auto* sw = dynamic_cast<ParamSwitch<PBool>*>(m[0]->columns[0]->childBoxes().back());
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->noLabel());
}

// Every slider and text field the factory makes types through the
// interface's one keypad; other widgets have no entry field to give it.
TEST_F(LayoutBuilderTest, SlidersAndTextFieldsAreGivenTheInterfacesKeypad) {
    add(new PString(&model, set.textBuffer(), 303, 20, "", {}, {1, "S"}, {1, "Name"}, {"Name|%s"}));
    // The order of the ids fixes the order of the boxes: 0 is the switch, 1 the slider, 2 the text
    // field.
    build({{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300, 302, 303})})}}});
    const auto m = menusAt("/");
    ASSERT_EQ(m.size(), 1u);
    const auto& widgets = m[0]->columns[0]->childBoxes();
    ASSERT_EQ(widgets.size(), 3u);
    Keypad* pad = ui().getKeypad();
    // Without this check, a missing keypad would compare equal to entries that were given none,
    // and the test would pass.
    ASSERT_NE(pad, nullptr);
    auto* slider = dynamic_cast<Slider*>(widgets[1]);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->entry.getKeypad(), pad);
    auto* field = dynamic_cast<TextField<PString>*>(widgets[2]);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->entry.getKeypad(), pad);
}

// A meter without a scale in a page's column lies along the column, as the
// sliders beside it do; the single meter keeps its label row, which shows
// its value and its text.
TEST_F(LayoutBuilderTest, MetersWithoutAScaleLieAlongTheirPageColumn) {
    add(new PDisplayOne(&model, set.textBuffer(), 410, 0, 30, 0, 6, 1, nullptr, false, true, 0, nullptr, 0,
                        true, {"Voice|%.0f"}));
    add(new PDisplayTwo(&model, set.textBuffer(), 411, 0, 30, 0, 6, 1, nullptr, nullptr, false, true, 0));
    build({{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {410, 411})})}}});
    const auto m = menusAt("/");
    ASSERT_EQ(m.size(), 1u);
    const auto& widgets = m[0]->columns[0]->childBoxes();
    ASSERT_EQ(widgets.size(), 2u);
    // The cast also checks which kind of widget was chosen: a parameter given any other widget
    // yields null and stops the test here.
    auto* single = dynamic_cast<BarMeter<PDisplayOne>*>(widgets[0]);
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(single->meter.vertical);
    EXPECT_NE(single->labelRow, nullptr) << "the row that shows the value";
    auto* dual = dynamic_cast<BarMeter<PDisplayTwo>*>(widgets[1]);
    ASSERT_NE(dual, nullptr);
    EXPECT_FALSE(dual->meter.vertical);
}

// The graph displays of a page are the window's own widgets, one per kind,
// each laid out at least a graph's height tall (a display without a
// minimum size is squeezed to a line in its group), and a frame draws them
// (from an empty ring and without sources too).
TEST_F(LayoutBuilderTest, GraphDisplaysArePlacedByTheirKind) {
    // The parameters are given this ring's address, so it has to live until the last frame below
    // has drawn.
    testsupport::FakeRing ring(1 << 17);
    add(new PWave(&model, set.textBuffer(), 400, TYPE_WAVE, &ring, nullptr, nullptr, false, false, false, {}, {},
                  0.01f));
    add(new PGonio(&model, set.textBuffer(), 401, &ring, &ring, false));
    add(new PMpx(&model, set.textBuffer(), 402, &ring, 62000, false));
    EqCurve flat;
    add(new PPeq(&model, set.textBuffer(), 403, false, flat, 12, &ring, {1, "Eq"}, {1, "Curve"}, {"Curve|"}));
    add(new PMbBands(&model, set.textBuffer(), 404, nullptr, nullptr, nullptr, {"Bands|"}));
    add(new PSpectrum(&model, set.textBuffer(), 405, nullptr, {"Spectrum|"}));
    add(new PPhaseRotator(&model, set.textBuffer(), 406, nullptr, {"Phase|"}));
    build({{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {400, 401, 402, 403, 404, 405, 406})})}}});
    // Sizes are set by the layout in a frame, so one has to run before the heights are checked.
    frame();
    const auto m = menusAt("/");
    ASSERT_EQ(m.size(), 1u);
    // The boxes of all columns are gathered into one list, so the test does not depend on which
    // column a display was placed in.
    std::vector<const Box*> boxes;
    for (const auto& column : m[0]->columns)
        for (const Box* b : column->childBoxes())
            boxes.push_back(b);
    // The argument is a null pointer that only carries a type for T to be deduced from; it is
    // never dereferenced.
    const auto placed = [&](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        // A dynamic_cast also matches derived classes, so a count of 1 says that no second box is
        // of this type or of one built on it.
        return std::count_if(boxes.begin(), boxes.end(), [](const Box* b) { return dynamic_cast<const T*>(b); });
    };
    EXPECT_EQ(placed(static_cast<WaveBox*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<GonioBox*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<MpxBox*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<ParametricEQ*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<MultiBands*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<SpectrumBox*>(nullptr)), 1);
    EXPECT_EQ(placed(static_cast<PhaseRotatorBox*>(nullptr)), 1);
    for (const Box* b : boxes)
        EXPECT_GE(b->getSize().y(), 20) << typeid(*b).name();
    // Draws once more, now that the displays have been laid out and have already drawn a first
    // time.
    frame();
}

} // namespace
} // namespace gui::test
