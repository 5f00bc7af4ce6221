/*
 * Walks a parsed JSON layout and creates the window's widgets through the Interface, which owns
 * them. The static build sets the order: root, options, top bar actions, the document, then
 * popups. Inside the document, control runs from pages to sections, menus, columns and items, and
 * param turns each id into a parameter or null. With deferred pages a page's body is kept as text,
 * and a second builder makes it when the page is first shown. A required value that is missing
 * ends in an exception of the JSON library.
 */
#include "gui/LayoutBuilder.h"

#include <cstdio>

#include "gui/WindowPopupPages.h"

#include "app/Model.h"
#include "gui/ControlGroup.h"
#include "gui/FreeflowSection.h"
#include "gui/ListGroup.h"
#include "gui/MenuBox.h"
#include "gui/Page.h"
#include "gui/FrameBar.h"
#include "gui/TopBar.h"
#include "params/ListParams.h"
#include "params/PBool.h"
#include "params/ParamTypes.h"

namespace gui {

using nlohmann::json;

namespace {

// One shared null, so that at can return a reference even when there is nothing to refer to.
const json& nullValue() {
    static const json n;
    return n;
}

/// The value under `key`, null when absent (reading it then fails as the
/// JSON library fails on a null of the wrong type).
const json& at(const json& object, const char* key) {
    // A value that is not an object is treated like an object without the key, so a read through a
    // missing parent ends in null and not in an exception.
    if (!object.is_object())
        return nullValue();
    auto it = object.find(key);
    return it != object.end() ? *it : nullValue();
}

// A key whose value is null still counts as present: flagOr then throws on it and does not use its
// fallback.
bool has(const json& object, const char* key) {
    return object.is_object() && object.find(key) != object.end();
}

// Throws when the id is missing, because at then passes a null. An optional key therefore has to
// be tested with has first.
int idOf(const json& v) { return v.get<int>(); }

bool flagOr(const json& object, const char* key, bool fallback) {
    return has(object, key) ? at(object, key).get<bool>() : fallback;
}

/// The elements of a list key: none when the key is absent.
const json& listOf(const json& object, const char* key) {
    // The result refers to the document or to this static array, never to a temporary, so callers
    // may keep the reference while the document lives. A value that is present but not an array
    // also reads as empty.
    static const json empty = json::array();
    const json& v = at(object, key);
    return v.is_array() ? v : empty;
}

constexpr int kTopLevelId = 12283;
constexpr int kPresetListId = 11060;
constexpr int kResetActionId = 10371;
constexpr int kAboutActionId = 10375;
constexpr int kBypassId = 237;
/// The popup that shows the help of the Help button and of each control.
constexpr int kHelpPopupId = 14461;
/// The popup that tells the operator what became of something they asked
/// for (a typed value that was not taken).
constexpr int kMessagePopupId = 13204;

} // namespace

// Null is an ordinary answer here: for a builder without a model, for an id outside 0 to 14502,
// and so also for the -1 that the document uses for an intentionally empty place.
Param* LayoutBuilder::param(int id) const {
    if (model == nullptr || id < 0 || id > 14502)
        return nullptr;
    return model->getParam(id);
}

void LayoutBuilder::build(Model* model, Interface& interface, const json& document,
                          const InterfaceOptions& options) {
    LayoutBuilder b(model, interface);
    // Set before buildTop, because buildPage reads it for each page it creates.
    b.deferPages = options.pagesOnFirstShow;
    // Paired with the unhide at the end, so the tree is not shown while it is half built.
    interface.hide();
    interface.buildRoot();
    interface.applyOptions(options);
    b.buildTopBarActions(options);
    b.buildTop(document, options);
    // The help popup is one of the model's, raised only when asked for (the
    // Help button, a control's help): the window lists it as the layout's.
    interface.createPopup(b.param(kHelpPopupId));
    interface.createPopup(b.param(kMessagePopupId));
    // Warnings and questions get their popup widgets from the popup layer,
    // which lists them in the warning host; the model's popup pages go in
    // the popup page selector.
    // The model's own warnings and questions are not listed in the window
    // yet: the ones raised at start (no sound card, for one) would dim the
    // whole window before the operator sees it. Layout-placed ones are.
    if (model != nullptr) {
        // A page builder the model already has is kept; the shared window instance only fills an
        // empty place.
        if (model->popupPageBuilder == nullptr)
            model->popupPageBuilder = &WindowPopupPages::instance();
        model->createPopups(interface.popupPageSelector());
    }
    interface.unhide();
}

void LayoutBuilder::buildTopBarActions(const InterfaceOptions& options) {
    TopBar& bar = ui.topBar();
    PlacementStyle style;
    style.overlay = ui.firstOverlay();
    style.inTopBar = true;
    // Places one action in a strip. A missing parameter or one without a widget is left out and
    // the rest carry on. The style is copied for each call, since createWidget takes it by
    // non-const reference and could change it for the next one.
    auto add = [&](int id, OrderedMultiBox& strip, const WidgetOptions& o) {
        Param* p = param(id);
        if (p == nullptr)
            return;
        PlacementStyle s = style;
        if (Box* w = ui.createWidget(&bar, p, s, o))
            strip.addChild(w);
    };
    if (options.presetControl != 0)
        add(kPresetListId, bar.presetGroup, WidgetOptions{});
    if (model != nullptr)
        model->buildScopeChoices();
    WidgetOptions reset;
    reset.iconFont = options.smallTopBarIcons != 0 ? kSmallIconFont : kIconFont;
    reset.iconOnly = true;
    reset.iconCode = solidIcon("arrow-rotate-left");
    // Tied to the same option as the preset list, so a presetControl of 0 drops both. When both
    // are made, the reset action follows the list in the group.
    if (options.presetControl != 0)
        add(kResetActionId, bar.presetGroup, reset);
    if (options.topBarExtras != 0) {
        WidgetOptions about;
        about.iconFont = kSmallIconFont;
        about.flat = true;
        about.iconCode = solidIcon("circle-info");
        add(kAboutActionId, bar.toolsGroup, about);
        // Starts from the look of the about action, then replaces the icon and adds a second one
        // for the off state.
        WidgetOptions bypass = about;
        bypass.iconCode = solidIcon("circle-xmark");
        bypass.offIconCode = solidIcon("circle-stop");
        add(kBypassId, bar.toolsGroup, bypass);
    }
}

void LayoutBuilder::buildTop(const json& root, const InterfaceOptions& options) {
    const int top = idOf(at(root, "top"));
    Param* topParam = param(top);
    // An unknown top id falls back to the top-level parameter, while -1 means that there is no
    // top. For example, 99999 is out of param's range, so kTopLevelId is tried; with -1 topParam
    // stays null and nothing of the document is built, though build still goes on to the popups.
    if (top != -1 && topParam == nullptr)
        topParam = param(kTopLevelId);
    if (topParam == nullptr)
        return;
    (void)at(root, "notificationWidgets");
    if (has(root, "buttonBar"))
        buildFrameBar(at(root, "buttonBar"), ui.buttonBar(), options);
    if (has(root, "statusBar"))
        buildFrameBar(at(root, "statusBar"), ui.statusBar(), options);
    if (has(root, "meterPage"))
        buildMeterPage(at(root, "meterPage"));
    // These pages have no parent; buildPage creates the pages nested in them by calling itself.
    for (const json& page : listOf(root, "pages"))
        buildPage(page, nullptr);
}

NavigationOptions LayoutBuilder::parseNavigationOptions(const json& element) {
    NavigationOptions o;
    for (const json& option : listOf(element, "navigationOptions")) {
        // Each entry is read for one key only, in the order of these tests: an entry holding both
        // renderAsIcon and renderAsText has its text option ignored. Across entries, a later one
        // overwrites an earlier one.
        if (has(option, "renderAsIcon")) {
            const IconSpec icon = parseIconSpec(at(option, "renderAsIcon").get<std::string>());
            o.iconFont = icon.iconFont;
            o.renderAsIcon = icon.renderAsIcon;
            o.iconOn = icon.iconOn;
            o.iconOff = icon.iconOff;
        } else if (has(option, "renderAsText")) {
            o.renderAsText = at(option, "renderAsText").get<bool>();
        } else if (has(option, "standaloneTopBar")) {
            const std::string where = at(option, "standaloneTopBar").get<std::string>();
            // Any word other than "left" or "right" gives 1, the menu tree. The value 0 remains
            // only when the option is absent.
            o.standaloneTopBar = where == "left" ? 2 : where == "right" ? 3 : 1;
        }
    }
    return o;
}

WidgetOptions LayoutBuilder::parseWidgetOptions(const json& element) {
    WidgetOptions o;
    // 0 records that the document gave no policy; below, "fixed" becomes 1 and any other word 2.
    o.sizePolicy = 0;
    for (const json& option : listOf(element, "widgetOptions")) {
        if (has(option, "renderAsIcon")) {
            const IconSpec icon = parseIconSpec(at(option, "renderAsIcon").get<std::string>());
            o.iconFont = static_cast<std::uint32_t>(icon.iconFont);
            o.iconOnly = icon.renderAsIcon;
            // Negative codes become kNoIcon before the cast, since a signed -5 would otherwise
            // wrap to 4294967291 and pass for an icon code.
            o.iconCode = icon.iconOn < 0 ? kNoIcon : static_cast<std::uint32_t>(icon.iconOn);
            o.offIconCode = icon.iconOff < 0 ? kNoIcon : static_cast<std::uint32_t>(icon.iconOff);
        } else if (has(option, "sizePolicy")) {
            o.sizePolicy = at(option, "sizePolicy").get<std::string>() == "fixed" ? 1 : 2;
        } else if (has(option, "mono")) {
            o.mono = at(option, "mono").get<bool>();
        }
    }
    return o;
}

void LayoutBuilder::buildMeterPage(const json& element) {
    Param* p = param(idOf(at(element, "page")));
    if (p == nullptr)
        return;
    const std::string url = at(element, "url").get<std::string>();
    // No deferred function is passed, so the meter page is built at once even when the pages of
    // the tree wait for their first showing.
    Page* page = ui.createPage(p, nullptr, url, parseNavigationOptions(element));
    if (flagOr(element, "showPageTitle", false))
        page->addTitle(p);
    for (const json& group : listOf(element, "meterBars")) {
        Param* title = nullptr;
        if (has(group, "title")) {
            const int id = idOf(at(group, "title"));
            // A title of -1 leaves out the whole group with its menus. A group without the key, or
            // with an id that names no parameter, still gets its section, with a null title.
            if (id == -1)
                continue;
            title = param(id);
        }
        MeterBar* bar = page->addMeterBarSection(title);
        for (const json& menu : listOf(group, "meterBarWidgets"))
            buildMenu(menu, *bar, false);
    }
}

void LayoutBuilder::buildFrameBar(const json& element, FrameBar& bar,
                                  const InterfaceOptions& options) {
    for (const json& item : listOf(element, "menuWidgets")) {
        if (!has(item, "widget"))
            continue;
        Param* p = param(idOf(at(item, "widget")));
        if (p == nullptr)
            continue;
        // What the top bar already offers is not repeated beside it.
        if ((p->id == kPresetListId && options.presetControl != 0) ||
            (p->id == kAboutActionId && options.topBarExtras != 0))
            continue;
        PlacementStyle style;
        style.overlay = ui.firstOverlay();
        style.horizontal = true;
        style.framed = true;
        // Only a widget that was really made joins the bar and follows its parameter's listing.
        if (Box* w = ui.createWidget(&bar, p, style, WidgetOptions{})) {
            bar.addWidget(w);
            ui.followListing(p, w);
        }
    }
}

void LayoutBuilder::buildPage(const json& element, Page* parent) {
    Param* p = param(idOf(at(element, "page")));
    if (p == nullptr)
        return;
    const std::string url = at(element, "url").get<std::string>();
    Page* page = nullptr;
    if (deferPages) {
        // What the page shows is kept as text until it is first shown: the
        // parsed document would cost more than the widgets it saves.
        json body = json::object();
        json sections = json::array();
        // Only sections go into the stored body. Child pages are created at the end of this method
        // whether or not the body waits, so the page tree is complete from the start.
        for (const json& item : listOf(element, "pageContents"))
            if (has(item, "section"))
                sections.push_back(item);
        if (has(element, "meterBar"))
            body["meterBar"] = at(element, "meterBar");
        if (has(element, "pageTitle"))
            body["pageTitle"] = at(element, "pageTitle");
        body["pageContents"] = std::move(sections);
        std::vector<PlacedWidget> placed;
        // Surveyed now, while the parsed form is at hand, so that the page knows its future
        // widgets before they exist. The survey also creates the popups of warnings and questions
        // placed on the page, which must not wait for its first showing.
        surveyPlaced(body, PlacedWidget{}, placed);
        // The function stored in the page must not capture this: build keeps its LayoutBuilder on
        // the stack, and that is gone when the page is first shown. It takes the two pointers,
        // which have to stay valid until then, and its own copy of the text.
        Model* owner = model;
        Interface* interface = &ui;
        page = ui.createPage(
            p, parent, url, parseNavigationOptions(element),
            [owner, interface, text = body.dump()](Page& shown) {
                // This runs outside build, so a JSON fault is caught here and costs one page its
                // remaining contents. On the immediate path the same fault would leave build as an
                // exception.
                try {
                    LayoutBuilder(owner, *interface).buildPageBody(json::parse(text), &shown);
                } catch (const json::exception& e) {
                    // The page keeps what was built before the fault.
                    std::fprintf(stderr, "The page %s of the interface layout could not be built: %s\n",
                                 shown.url.c_str(), e.what());
                }
            },
            std::move(placed));
    } else {
        page = ui.createPage(p, parent, url, parseNavigationOptions(element));
        buildPageBody(element, page);
    }
    if (has(element, "onLoadTrigger")) {
        const int id = idOf(at(element, "onLoadTrigger"));
        if (Param* trigger = param(id))
            page->setOnLoadTrigger(trigger);
    }
    // An entry that has a section was handled with the body, even if it also names a page.
    for (const json& item : listOf(element, "pageContents"))
        if (!has(item, "section") && has(item, "page"))
            buildPage(item, page);
}

// Serves both the immediate and the deferred path. On the deferred one the element is the reduced
// body that buildPage put together, so a new key read here has to be copied there too, or waiting
// pages will lack it.
void LayoutBuilder::buildPageBody(const json& element, Page* page) {
    if (has(element, "meterBar")) {
        MeterBar* bar = page->addMeterBar();
        for (const json& menu : listOf(at(element, "meterBar"), "meterBarWidgets"))
            buildMenu(menu, *bar, false);
    }
    if (has(element, "pageTitle")) {
        TitleBar* bar = page->addTitle(page->boundParam());
        buildTitleWidgets(at(element, "pageTitle"), bar, page->titleOverlay());
    }
    for (const json& item : listOf(element, "pageContents"))
        if (has(item, "section"))
            buildSection(item, page);
}

// Lists the widgets of a page without building them. The position is passed by value, so a section
// or menu applies to what is nested in it and not to its neighbours. For example, widget 300 in
// menu 200 of section 100 is listed with all three parameters, and a following section starts
// again from the caller's position.
void LayoutBuilder::surveyPlaced(const json& element, PlacedWidget where,
                                 std::vector<PlacedWidget>& placed) {
    if (element.is_array()) {
        for (const json& item : element)
            surveyPlaced(item, where, placed);
        return;
    }
    if (!element.is_object())
        return;
    // Reads more leniently than idOf: a missing or non-integer value gives null and does not
    // throw, because the walk meets objects of every shape.
    auto idAt = [&](const char* key) -> Param* {
        const json& v = at(element, key);
        return v.is_number_integer() ? param(v.get<int>()) : nullptr;
    };
    // A section id without a parameter, -1 included, sets this to null and does not keep the value
    // from further out.
    if (has(element, "section"))
        where.section = idAt("section");
    if (has(element, "menu"))
        where.menu = idAt("menu");
    for (const char* key : {"widget", "togglePage"}) {
        Param* p = idAt(key);
        if (p == nullptr || p->type == TYPE_LINK)
            continue;
        if (p->type == TYPE_WARNING || p->type == TYPE_QUESTION) {
            // A warning or question becomes a popup of the window and not an entry of the page.
            // createPopup acts once per parameter, so meeting the same one on two pages still
            // gives one popup.
            ui.createPopup(p);
        } else {
            PlacedWidget w = where;
            w.widget = p;
            placed.push_back(w);
        }
    }
    // Goes down into every nested object and array whatever its key, which is how the members of
    // groups and the contents of toggle pages are reached.
    for (const auto& [key, value] : element.items())
        if (value.is_structured())
            surveyPlaced(value, where, placed);
}

// Used for toggle pages. Sections and child pages are built in document order here, whereas a page
// of the tree gets all its sections before its child pages.
void LayoutBuilder::buildPageContents(const json& contents, Page* page) {
    for (const json& item : contents) {
        if (has(item, "section"))
            buildSection(item, page);
        else if (has(item, "page"))
            buildPage(item, page);
    }
}

void LayoutBuilder::buildTitleWidgets(const json& title, TitleBar* bar, Box* overlay) {
    static const char* const keys[] = {"onWidget", "locWidget", "diffWidget", "hearWidget"};
    static const char* const icons[] = {"power-off", "location-dot", "not-equal", "headphones"};
    // The two arrays run in parallel: index 0 pairs onWidget with power-off, index 3 pairs
    // hearWidget with headphones. They also fix the order in the bar, whatever the order in the
    // document.
    for (int i = 0; i < 4; ++i) {
        if (!has(title, keys[i]))
            continue;
        Param* p = param(idOf(at(title, keys[i])));
        if (p == nullptr)
            continue;
        PlacementStyle style;
        style.overlay = overlay;
        style.horizontal = true;
        WidgetOptions o;
        o.iconFont = kIconFont;
        o.iconOnly = true;
        // Both states get the same icon, so switching the parameter does not swap the glyph.
        o.iconCode = o.offIconCode = solidIcon(icons[i]);
        if (Box* w = ui.createWidget(bar, p, style, o))
            bar->addWidget(w);
    }
}

void LayoutBuilder::buildSection(const json& element, Page* page) {
    const int id = idOf(at(element, "section"));
    Param* title = nullptr;
    // -1 asks for a section without a title and goes on with a null one. Any other id that names
    // no parameter drops the section with everything in it.
    if (id != -1) {
        title = param(id);
        if (title == nullptr)
            return;
    }
    FreeflowSection* section = page->addSection(title);
    ui.followListing(title, section);
    if (has(element, "sectionTitle") && section->titleBar)
        buildTitleWidgets(at(element, "sectionTitle"), section->titleBar.get(), page->titleOverlay());
    for (const json& item : listOf(element, "sectionContents")) {
        if (has(item, "menu"))
            buildMenu(item, *section, false);
        else if (has(item, "controlGroup"))
            buildControlGroup(item, section);
        else if (has(item, "listGroup"))
            buildListGroup(item, section);
    }
}

void LayoutBuilder::buildControlGroup(const json& element, FreeflowSection* section) {
    Param* p = param(idOf(at(element, "controlGroup")));
    if (p == nullptr)
        return;
    ControlGroup* group = section->addControlGroup(p);
    if (has(element, "controlGroupLabels")) {
        const json& labels = at(element, "controlGroupLabels");
        if (Param* header = param(idOf(at(labels, "header"))))
            group->setLabelsHeader(header);
        // An id that names no parameter keeps its row, empty, so that the
        // later labels stay beside their rows.
        for (const json& label : listOf(labels, "labels"))
            group->addLabel(param(idOf(at(label, "widget"))));
    }
    // The true reaches buildColumn as inControlGroup, where it keeps a menu's advanced flag from
    // being applied to its column as well.
    for (const json& menu : listOf(element, "controlGroupContents"))
        buildMenu(menu, *group, true);
    if (has(element, "controlGroupComplement")) {
        MenuBox* complement = group->createComplement();
        if (complement->overlay == nullptr)
            complement->overlay = ui.firstOverlay();
        // The complement is read as an ordinary column, so its own advanced flag does count.
        buildColumn(at(element, "controlGroupComplement"), complement, false);
    }
}

void LayoutBuilder::buildListGroup(const json& element, FreeflowSection* section) {
    Param* p = param(idOf(at(element, "listGroup")));
    // The type test is what makes the static_cast to PListManager below valid.
    if (p == nullptr || p->type != TYPE_LISTMANAGER)
        return;
    const bool advanced = flagOr(element, "advanced", false);
    const bool headers = has(element, "listGroupHeaders");
    ListGroup* group = section->addListGroup(static_cast<PListManager*>(p), headers, advanced);
    if (group->overlay == nullptr)
        group->overlay = ui.firstOverlay();
    const json& headerList = listOf(element, "listGroupHeaders");
    for (std::size_t i = 0; i < headerList.size(); ++i) {
        const json& h = headerList[i];
        // Header i and cell i of each row meet in column i. An advanced list group makes every
        // column advanced, whatever the single header or cell says.
        MenuColumn* column =
            group->column(static_cast<int>(i), flagOr(h, "advanced", false) || advanced);
        const int id = idOf(at(h, "widget"));
        // With -1 the column is still made and only its label stays without a parameter, so the
        // later headers keep their index.
        if (Param* label = id != -1 ? param(id) : nullptr)
            column->headerLabel.setParam(label);
    }
    for (const json& row : listOf(element, "listGroupWidgets")) {
        group->addRow();
        const json& cells = listOf(row, "widgets");
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const json& cell = cells[i];
            const bool cellAdvanced = flagOr(cell, "advanced", false);
            MenuColumn* column = group->column(static_cast<int>(i), cellAdvanced || advanced);
            PlacementStyle style;
            style.overlay = group->overlay;
            style.horizontal = group->kind == MenuBox::MeterBarMenu;
            // A cell of -1 places a filler, while an id that names no parameter places nothing.
            buildWidget(cell, column, style);
        }
    }
    group->refreshButtons();
}

void LayoutBuilder::buildMenu(const json& element, MenuHolder& holder, bool inControlGroup) {
    Param* p = param(idOf(at(element, "menu")));
    if (p == nullptr)
        return;
    const std::string url = has(element, "url") ? at(element, "url").get<std::string>() : std::string();
    const bool advanced = flagOr(element, "advanced", false);
    MenuBox* menu = holder.addMenu(p, advanced, url);
    ui.followListing(p, menu);
    // An overlay that the menu already has is kept; the first overlay is only the fallback. It has
    // to be settled before the columns are built, because buildColumn copies it into the style of
    // each widget.
    if (menu->overlay == nullptr)
        menu->overlay = ui.firstOverlay();
    // menuWidgets wins over menuColumns: a menu with both gets one column made from its own
    // widgets. Only this short form reads meterColumns.
    if (has(element, "menuWidgets")) {
        buildColumn(element, menu, inControlGroup, flagOr(element, "meterColumns", false));
    } else if (has(element, "menuColumns")) {
        for (const json& column : listOf(element, "menuColumns"))
            buildColumn(column, menu, false);
    }
    if (flagOr(element, "fullHeight", false))
        menu->setFullHeight();
}

void LayoutBuilder::buildColumn(const json& element, MenuBox* menu, bool inControlGroup,
                                bool meterColumns) {
    // In the short form the element is the menu itself, so outside a control group its advanced
    // flag counts for the menu and for its one column. Inside a control group it counts for the
    // menu alone.
    const bool advanced = flagOr(element, "advanced", false) && !inControlGroup;
    MenuColumn* column = nullptr;
    // The presence of the key matters, not only its id: with -1 the column is still added with
    // true as its second argument, and the label gets no parameter. Without the key only an
    // Untitled menu passes true.
    if (has(element, "columnHeader")) {
        const int header = idOf(at(element, "columnHeader"));
        column = menu->addColumn(advanced, true);
        if (Param* h = header != -1 ? param(header) : nullptr)
            column->headerLabel.setParam(h);
    } else {
        column = menu->addColumn(advanced, menu->kind == MenuBox::Untitled);
    }
    for (const json& item : listOf(element, "menuWidgets")) {
        PlacementStyle style;
        style.overlay = menu->overlay;
        style.horizontal = menu->kind == MenuBox::MeterBarMenu;
        // Has an effect only in a meter bar's menu; in any other menu meterColumns is ignored.
        style.columns = meterColumns && style.horizontal;
        buildItem(item, column, style);
    }
}

// The first matching key decides, and an element with none of the three is passed over. buildGroup
// calls back into this method for its members, so a group may hold groups and toggle pages.
void LayoutBuilder::buildItem(const json& element, WidgetHolder* holder, PlacementStyle& style) {
    if (has(element, "widget"))
        buildWidget(element, holder, style);
    else if (has(element, "group"))
        buildGroup(element, holder, style);
    else if (has(element, "togglePage"))
        buildTogglePage(element, holder, style);
}

// Returns the parameter so that a checkbox group can link its partner to it. A non-null result
// does not prove that a box was placed, since addWidget places nothing for a parameter without a
// widget; a caller that needs the box has to look in the holder.
Param* LayoutBuilder::buildWidget(const json& element, WidgetHolder* holder, PlacementStyle& style) {
    const int id = idOf(at(element, "widget"));
    const bool advanced = flagOr(element, "advanced", false);
    // -1 is a deliberate gap and gets a filler; an unknown id below leaves no gap.
    if (id == -1) {
        ui.addFiller(holder, advanced);
        return nullptr;
    }
    Param* p = param(id);
    if (p == nullptr)
        return nullptr;
    ui.addWidget(p, holder, advanced, style, parseWidgetOptions(element));
    return p;
}

void LayoutBuilder::buildGroup(const json& element, WidgetHolder* holder, PlacementStyle& style) {
    const bool advanced = flagOr(element, "advanced", false);
    const std::string kind = at(element, "group").get<std::string>();
    const json& widgets = listOf(element, "widgets");
    // Makes no group box: the first widget goes straight into the holder, with the second one's
    // parameter as its scale. With ids 500 and 501, the widget of 500 is placed and linked to 501.
    // If 501 names no parameter, the widget is still placed, with a null link.
    if (kind == "scaled") {
        if (widgets.size() != 2)
            return;
        const int scaleId = idOf(at(widgets[1], "widget"));
        if (scaleId == -1)
            return;
        PlacementStyle s = style;
        s.linked = param(scaleId);
        buildWidget(widgets[0], holder, s);
        return;
    }
    WidgetGroup* group = ui.addWidgetGroup(holder, advanced);
    if (kind == "simple") {
        group->setDistribution(2);
        for (const json& item : widgets) {
            // A copy for each member, so that a change made to the style while building one does
            // not reach the next.
            PlacementStyle s = style;
            buildItem(item, group, s);
        }
    } else if (kind == "checkbox") {
        Param* link = nullptr;
        ParamSwitch<PBool>* box = nullptr;
        if (!widgets.empty() && has(widgets[0], "widget")) {
            PlacementStyle s = style;
            s.compact = true;
            link = buildWidget(widgets[0], group, s);
            // A PBool of style 2 is not passed on as the link. Its box stays in the group and can
            // still take part in the naming below.
            if (link != nullptr && link->type == TYPE_BOOL && static_cast<PBool*>(link)->style == 2)
                link = nullptr;
            // buildWidget returns no box, so the last child of the group is taken. The cast gives
            // null when that is not a switch of a PBool.
            if (!group->childBoxes().empty())
                box = dynamic_cast<ParamSwitch<PBool>*>(group->childBoxes().back());
        }
        if (widgets.size() > 1) {
            PlacementStyle s = style;
            s.compact = false;
            s.linked = link;
            // Tells whether the partner placed a box. With 1 child before and 2 after, back() is
            // the partner; with 1 still, back() would be the switch itself, which must not be
            // named after its own visibility.
            const std::size_t before = group->childBoxes().size();
            buildItem(widgets[1], group, s);
            // The box has no label while its partner names it, and its own
            // while the partner is hidden.
            if (box != nullptr && group->childBoxes().size() > before) {
                box->nameWhilePartnerHidden(group->childBoxes().back());
                group->namedSwitch = box;
            }
        }
    } else if (kind == "headphone") {
        if (widgets.size() != 2)
            return;
        group->setDistribution(1);
        for (const json& item : widgets) {
            PlacementStyle s = style;
            buildItem(item, group, s);
        }
    }
}

void LayoutBuilder::buildTogglePage(const json& element, WidgetHolder* holder, PlacementStyle& style) {
    Param* p = param(idOf(at(element, "togglePage")));
    if (p == nullptr)
        return;
    Param* title = p;
    // Null when the key is absent, so the later test for titleContents is simply false.
    const json& titleObject = at(element, "togglePageTitle");
    if (has(element, "togglePageTitle")) {
        // The button's own parameter stays the title when this id names none.
        if (Param* t = param(idOf(at(titleObject, "title"))))
            title = t;
    }
    const bool advanced = flagOr(element, "advanced", false);
    // style.linked carries the switch of a checkbox group, when the toggle page is the partner in
    // one, through to the button.
    Page* page = ui.addModalPageButton(p, title, holder, advanced, style.linked);
    TitleBar* bar = page->addTitle(title);
    if (has(titleObject, "titleContents"))
        buildTitleWidgets(at(titleObject, "titleContents"), bar, page->titleOverlay());
    // The sections are built together with the button, not when the page is first opened.
    buildPageContents(listOf(element, "togglePageContents"), page);
}

} // namespace gui
