#include "gui/ControlGroup.h"

#include "gui/IconTable.h"
#include "gui/Page.h"
#include "gui/StructureLook.h"
#include "gui/controls/ParamTextFields.h"

namespace gui {

namespace {

constexpr std::uint32_t kClosedGlyph = 0xF424;
constexpr std::uint32_t kOpenGlyph = 0xF422;

CodePoints labelOf(Param* p) { return p != nullptr ? CodePoints(p->getLabelCodePoints()) : CodePoints{}; }

} // namespace

// ---------------------------------------------------------- ControlGroupHeader

ControlGroupHeader::ControlGroupHeader(ControlGroup* group_, Param* menuParam, MenuBox* menu_,
                                       bool collapsible_)
    : Bound<FlatButton>(group_, labelOf(menuParam), nullptr, false), collapsible(collapsible_),
      menu(menu_), group(group_), binding(menuParam, this) {
    callback = &clickAction;
    if (collapsible) {
        // Collapsible menus start closed.
        menu->hide();
        toggle = std::make_unique<Toggle>(this, iconOf(kSmallIconFont, kOpenGlyph),
                                          iconOf(kSmallIconFont, kClosedGlyph));
        toggle->setSizePolicy(3, 3);
        OrderedMultiBox::addChild(toggle.get());
    }
    binding.syncWidget();
}

ControlGroupHeader::~ControlGroupHeader() {
    if (toggle)
        OrderedMultiBox::removeChild(toggle.get());
}

void ControlGroupHeader::setOpen(bool on) {
    if (!collapsible || open == on)
        return;
    open = on;
    toggle->setState(on);
    if (on)
        menu->unhide();
    else
        menu->hide();
    setStyleFlags(kOnFlag, on);
}

bool ControlGroupHeader::onClick(EventWindow*) {
    ScrollableBox& scroller = group->menuScroller;
    const bool overToggle = collapsible && toggle->isUnderPointer();
    const bool wasAnchor = scroller.getAnchor() == menu;
    if (!collapsible) {
        setStyleFlags(kOnFlag, open);
    } else {
        const Rect& seen = menu->getVisibleRect();
        const bool partlyHidden = (seen.x1() - seen.x0()) != menu->getSize().x();
        if (open && !wasAnchor && !overToggle && partlyHidden)
            setStyleFlags(kOnFlag, true); // the click only scrolls to it
        else
            setOpen(!open);
    }
    if ((!collapsible && wasAnchor) || (!overToggle && open))
        group->collapseOthers(this);
    menu->requestVisible();
    scroller.setScrollAnchor(menu, 0);
    return true;
}

void ControlGroupHeader::refreshState() {
    Param* p = binding.getParam();
    const bool off = p != nullptr && !p->available;
    setUnavailable(off, off);
    if (toggle)
        toggle->setStyleFlag(look::kInactiveFlag, off);
}

void ControlGroupHeader::applyMetrics() {
    FlatButton::applyMetrics();
    const std::int64_t small = look::smallSpacing(*this), tiny = look::tinySpacing(*this);
    setPadding(small, small, tiny, tiny);
}

void ControlGroupHeader::applyColours() {
    FlatButton::applyColours();
    if (collapsible) {
        setBackgroundColour(look::colour(*this, look::panel));
        setBackgroundColour(look::colour(*this, look::highlight), kOnFlag);
    } else {
        setBackgroundColour(look::colour(*this, look::accent));
    }
    setBackgroundColour(look::colour(*this, look::dimOverlay), look::kInactiveFlag, true);
}

// ---------------------------------------------------------------- ControlGroup

ControlGroup::ControlGroup(VisualController* parent, Page* page_, Param* groupParam_)
    : VisualController(parent), OrderedMultiBox(1), MenuHolder(page_), ParamBoundBox(this),
      // The label menu shows with the group: it is bound to the group's
      // parameter (a menu always has one).
      labelsMenu(this, page_, groupParam_, page_ != nullptr ? page_->parentBox() : nullptr,
                 std::string(), true, MenuBox::Untitled, nullptr),
      menuScroller(this, &menusBox, false), groupParam(groupParam_) {
    headerBox.setDistribution(0);
    headerBox.setSizePolicy(3, 4);
    headerBox.hide();
    menusBox.setDistribution(0);
    labelsMenu.setSizePolicy(0, 4);
    bodyRow.setDistribution(1);
    bodyRow.setSizePolicy(4, 4);
    bodyRow.addChild(&labelsMenu);
    bodyRow.addChild(&menuScroller);
    OrderedMultiBox::addChild(&headerBox);
    OrderedMultiBox::addChild(&bodyRow);
    bindParam(groupParam, true, true);
}

ControlGroup::~ControlGroup() {
    headerBox.removeAllChildren();
    headers.clear();
    labelWidgets.clear();
    if (complement)
        bodyRow.removeChild(complement.get());
    complement.reset();
    menusBox.removeAllChildren();
}

MenuBox* ControlGroup::addMenu(Param* menuParam, bool advanced, const std::string& url) {
    menus.push_back(std::make_unique<MenuBox>(this, page, menuParam,
                                              page != nullptr ? page->parentBox() : nullptr, url,
                                              true, MenuBox::Section, nullptr));
    MenuBox* m = menus.back().get();
    if (hasMetrics())
        m->catchUpWithParent();
    menusBox.addChild(m);
    auto header = std::make_unique<ControlGroupHeader>(this, menuParam, m, advanced);
    if (hasMetrics())
        header->catchUpWithParent();
    headerBox.addChild(header.get());
    headers.push_back(std::move(header));
    applyHeaderRule();
    applyVisible();
    return m;
}

void ControlGroup::applyHeaderRule() {
    int visible = 0;
    bool show = false;
    for (const auto& h : headers) {
        if (!h->isVisibleFlag())
            continue;
        if (++visible == 2 || (visible == 1 && h->collapsible)) {
            show = true;
            break;
        }
    }
    headerBox.setShown(show, false);
}

MenuColumn& ControlGroup::labels() {
    if (labelColumn == nullptr)
        labelColumn = labelsMenu.addColumn(false, true);
    return *labelColumn;
}

void ControlGroup::setLabelsHeader(Param* header) { labels().headerLabel.setParam(header); }

void ControlGroup::addLabel(Param* row) {
    MenuColumn& column = labels();
    std::unique_ptr<Box> w;
    if (row != nullptr) {
        auto label = std::make_unique<ParamLabel>(this, 0, false, false);
        label->setParam(row);
        w = std::move(label);
    } else {
        w = std::make_unique<WidgetHolder::Filler>(&column);
    }
    if (auto* vc = dynamic_cast<VisualController*>(w.get()); vc != nullptr && hasMetrics())
        vc->catchUpWithParent();
    w->setSizePolicy(2, 3);
    column.addWidget(w.get(), false, nullptr, 0.0f);
    labelWidgets.push_back(std::move(w));
}

MenuBox* ControlGroup::createComplement() {
    complement = std::make_unique<MenuBox>(this, page, groupParam,
                                           page != nullptr ? page->parentBox() : nullptr,
                                           std::string(), true, MenuBox::Untitled, nullptr);
    if (hasMetrics())
        complement->catchUpWithParent();
    bodyRow.addChild(complement.get());
    return complement.get();
}

void ControlGroup::collapseOthers(ControlGroupHeader* caller) {
    for (auto& h : headers) {
        if (h.get() == caller)
            continue;
        h->setOpen(false);
        h->menu->setExpanded(false);
    }
}

void ControlGroup::setExpanded(bool expanded) {
    ControlGroupHeader* first = nullptr;
    for (auto& h : headers) {
        if (!h->isVisibleFlag() || h->isFiller())
            continue;
        h->setOpen(expanded);
        if (first == nullptr)
            first = h.get();
    }
    MenuHolder::setExpanded(expanded);
    if (first != nullptr)
        menuScroller.setScrollAnchor(first->menu, 0);
}

void ControlGroup::refreshState() {
    Param* p = boundParam();
    setStyleFlags(look::kInactiveFlag, p != nullptr && !p->available);
}

bool ControlGroup::isWantedVisible() const { return Box::isWantedVisible() && hasVisibleMenus(); }

bool ControlGroup::applyVisible() {
    const bool changed = OrderedMultiBox::applyVisible();
    applyHeaderRule();
    return changed;
}

void ControlGroup::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t spacing = look::spacing(*this);
    setSpacing(spacing);
    bodyRow.setSpacing(spacing);
    menusBox.setSpacing(spacing);
    headerBox.setSpacing(spacing);
    menuScroller.enableScrolling(0, look::columnWidth(*this) + 2 * spacing);
    menuScroller.setViewportMargins(look::rowHeight(*this), -1000);
    menuScroller.setScrollbarSize(spacing, spacing);
    if (complement)
        complement->setPreferredSize(0, 2 * look::columnWidth(*this));
}

void ControlGroup::applyColours() {
    VisualController::applyColours();
    menusBox.setBorderColour(look::colour(*this, look::black));
}

} // namespace gui
