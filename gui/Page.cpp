/*
 * Implements pages and the selectors that show one of them at a time, including a popup layer with
 * its own selector and the button that opens a popup page. A page attaches itself to its selector
 * while it is constructed, fills a content box with sections, and derives its visibility from what
 * that box holds. Changes in visibility spread from applyVisible to the opener button, the history
 * and the listening navigators. Showing goes through showPage, which may first run a postponed
 * build; onShown then handles listeners, an open popup, load triggers and history.
 */
#include "gui/Page.h"

#include <algorithm>

#include "gui/FreeflowSection.h"
#include "gui/IconTable.h"
#include "gui/Interface.h"
#include "gui/Navigation.h"
#include "gui/StructureLook.h"
#include "params/PButton.h"
#include "params/ParamTypes.h"

namespace gui {

namespace {

Param* pageBinding(const Page& p) { return p.boundParam(); }

} // namespace

// -------------------------------------------------------------------- Page

Page::Page(CodePoints title_, PageSelector* selector_, std::string url_)
    : VisualController(selector_), ParamBoundBox(this), title(std::move(title_)),
      url(std::move(url_)), selector(selector_), closesOnLeave(selector_->isPopupSelector()) {
    build();
}

// The title is a copy of the parameter's label, empty for a null parameter. Binding comes after
// build, when the page is already attached and has its content box. The selector must not be null,
// as the initialisers already call it.
Page::Page(Param* pageParam, PageSelector* selector_, std::string url_)
    : VisualController(selector_), ParamBoundBox(this),
      title(pageParam != nullptr ? CodePoints(pageParam->getLabelCodePoints()) : CodePoints{}),
      url(std::move(url_)), selector(selector_), closesOnLeave(selector_->isPopupSelector()) {
    build();
    bindParam(pageParam, false, true);
}

void Page::build() {
    fullHeight = true;
    onlyMeterBarVisible = true;
    // attachPage adds to the selector's inner box without checking for it, so that box has to be
    // created first.
    selector->ensureStructure();
    selector->attachPage(this);
    OverlayBox::addChild(&content, true);
    if (closesOnLeave) {
        setBackgroundOpacity(0.0f);
        setHandler(EventKind::Escape, &closeAction);
    }
    setHandler(49, &collapseKey);
    setHandler(50, &expandKey);
    applyContentPolicy();
}

// Children are detached before anything is destroyed, because the child lists hold plain pointers
// to the content member and to boxes in ownedBoxes. menuHolders points into ownedBoxes too and is
// emptied ahead of it.
Page::~Page() {
    OverlayBox::removeAllChildren();
    content.removeAllChildren();
    menuHolders.clear();
    ownedBoxes.clear();
}

int Page::paramId() const {
    Param* p = pageBinding(*this);
    return p != nullptr ? p->id : -1;
}

void Page::applyMetrics() {
    VisualController::applyMetrics();
    content.setSpacing(2 * look::spacing(*this));
    if (closesOnLeave) {
        const std::int64_t s = look::spacing(*this);
        content.setPadding(s, s, s, s);
        const std::int64_t b = look::borderWidth(*this);
        content.setBorderWidths(b, b, b, b);
    }
}

void Page::applyColours() {
    VisualController::applyColours();
    content.setBorderColour(look::colour(*this, look::frame));
    content.setBackgroundColour(look::colour(*this, look::black));
}

void Page::refreshState() {
    const bool off = boundUnavailable();
    setStyleFlags(look::kInactiveFlag, off);
    content.setStyleFlags(look::kInactiveFlag, off);
}

// Besides answering, this records in onlyMeterBarVisible whether the meter bar is the sole visible
// content; applyVisible reads that afterwards for the title bar and the size policy. The title
// bar, hidden boxes and fillers do not count, so a page holding nothing else is not wanted.
bool Page::isWantedVisible() const {
    if (!Box::isWantedVisible())
        return false;
    // Contents not built yet (or being built) answer for themselves: the
    // page stays listed while its boxes come in one by one.
    if (buildingDeferred) {
        onlyMeterBarVisible = false;
        return true;
    }
    if (deferred) {
        onlyMeterBarVisible = false;
        return std::any_of(deferredPlaced.begin(), deferredPlaced.end(),
                           [](const PlacedWidget& w) { return w.shown(); });
    }
    onlyMeterBarVisible = true;
    bool any = false;
    for (Box* c : content.childBoxes()) {
        if (titleBar != nullptr && c == titleBar)
            continue;
        if (!c->isVisibleFlag() || c->isFiller())
            continue;
        any = true;
        if (meterBar == nullptr || c != static_cast<Box*>(meterBar)) {
            onlyMeterBarVisible = false;
            break;
        }
    }
    return any;
}

// The second policy becomes 0 only for a page that is not full height and shows something besides
// its meter bar.
void Page::applyContentPolicy() {
    content.setSizePolicy(4, fullHeight || onlyMeterBarVisible ? 4 : 0);
}

// The wanted state is worked out first in every case, since it also refreshes onlyMeterBarVisible,
// and the title bar and content policy are updated even when visibility stays the same. The opener
// follows the base step because its own visibility depends on this page's flag.
bool Page::applyVisible() {
    const bool wanted = isWantedVisible();
    bool changed = false;
    if (isVisibleFlag() != wanted) {
        changed = true;
        // The base step flips the flag and its hide; the parent is the
        // selector box, which does not care.
        Box::applyVisible();
        if (opener != nullptr)
            opener->applyVisible();
        Navigation* nav = selector->navigation();
        if (!wanted && nav != nullptr)
            nav->removeFromHistory(this);
        // Iterates over a copy, so a listener that registers another one during the call does not
        // invalidate the loop.
        for (Navigator* n : std::vector<Navigator*>(listeners))
            n->pageVisibilityChanged(this, wanted);
        // A popup page that vanishes while current is deselected, and its listeners are told it is
        // no longer shown.
        if (!wanted && closesOnLeave && selector->isCurrent(this)) {
            selector->PageSelector::showPage(nullptr);
            notifyShown(false);
        }
    }
    if (titleBar != nullptr)
        titleBar->setShown(!onlyMeterBarVisible, false);
    applyContentPolicy();
    return changed;
}

// A missing menu or section does not hide the widget, but a missing widget counts as not shown.
bool PlacedWidget::shown() const {
    auto shows = [](Param* p) { return p == nullptr || (p->listed && p->isVisibleInView(0)); };
    return widget != nullptr && shows(widget) && shows(menu) && shows(section);
}

void Page::deferContent(std::function<void(Page&)> build, std::vector<PlacedWidget> placed) {
    deferred = std::move(build);
    deferredPlaced = std::move(placed);
    applyVisible();
}

// Runs the stored build once. The function is moved out and cleared beforehand, so a nested call
// returns false, and buildingDeferred keeps the page wanted while its boxes arrive. The closing
// applyVisible then judges the real contents, which may hide the page.
bool Page::buildDeferred() {
    if (!deferred)
        return false;
    auto build = std::move(deferred);
    deferred = nullptr;
    deferredPlaced = {};
    buildingDeferred = true;
    build(*this);
    buildingDeferred = false;
    applyVisible();
    return true;
}

bool Page::open() { return selector != nullptr && selector->showPage(this); }

bool Page::close() {
    if (selector == nullptr || !selector->isCurrent(this))
        return false;
    selector->PageSelector::showPage(nullptr);
    notifyShown(false);
    return true;
}

TitleBar* Page::addTitle(Param* titleParam) {
    // The replaced bar only leaves the content; ownedBoxes keeps it alive until the page is
    // destroyed.
    if (titleBar != nullptr)
        content.removeChild(titleBar);
    auto bar = std::make_unique<TitleBar>(this, titleParam, 1, closesOnLeave);
    titleBar = bar.get();
    if (hasMetrics())
        titleBar->catchUpWithParent();
    content.addChild(titleBar);
    ownedBoxes.push_back(std::move(bar));
    applyVisible();
    return titleBar;
}

// ownedBoxes owns the section, while menuHolders keeps a plain pointer through which setExpanded
// reaches it.
FreeflowSection* Page::addSection(Param* titleParam) {
    auto section = std::make_unique<FreeflowSection>(this, titleParam);
    FreeflowSection* s = section.get();
    if (hasMetrics())
        s->catchUpWithParent();
    menuHolders.push_back(s);
    content.addChild(s);
    ownedBoxes.push_back(std::move(section));
    s->applyVisible();
    return s;
}

MeterBar* Page::addMeterBar() {
    auto bar = std::make_unique<MeterBar>(this, this, false);
    meterBar = bar.get();
    if (hasMetrics())
        meterBar->catchUpWithParent();
    content.addChild(meterBar);
    ownedBoxes.push_back(std::move(bar));
    meterBar->applyVisible();
    return meterBar;
}

// The meter bar belongs to the section and is not stored in the page's meterBar, so it counts as
// ordinary content for visibility and title bar.
MeterBar* Page::addMeterBarSection(Param* titleParam) {
    setHidesMenuTree(true);
    FreeflowSection* s = addSection(titleParam);
    if (titleParam != nullptr)
        s->addExpandToggle();
    return s->addMeterBar();
}

void Page::setOnLoadTrigger(Param* param) {
    // The type check makes the cast to PButton valid; null and other parameter types are ignored.
    // onShown presses the collected buttons in the order they were added.
    if (param != nullptr && param->type == TYPE_BUTTON)
        loadTriggers.push_back(static_cast<PButton*>(param));
}

void Page::setFullHeight(bool on) {
    fullHeight = on;
    applyContentPolicy();
}

void Page::setHidesMenuTree(bool on) {
    if (hidesMenuTree == on)
        return;
    hidesMenuTree = on;
    // For a page that is not current, only the flag is stored.
    if (selector->isCurrent(this)) {
        if (auto* root = dynamic_cast<InterfaceBase*>(rootObject()))
            root->setTreeShown(!on);
    }
}

void Page::addListener(Navigator* navigator) {
    listeners.push_back(navigator);
    // The present state is reported at once, so a navigator that joins late need not wait for the
    // next change.
    navigator->pageVisibilityChanged(this, isVisibleFlag());
}

void Page::notifyShown(bool shown) {
    for (Navigator* n : std::vector<Navigator*>(listeners))
        n->pageShown(this, shown);
}

// A page open in the selector's popup layer is closed before the load triggers are pressed. A page
// without a bound parameter never enters the history, whatever remember says.
void Page::onShown(bool remember) {
    notifyShown(true);
    if (PopupPageSelector* popup = selector->existingPopupSelector()) {
        if (Page* p = popup->currentPage())
            p->close();
    }
    for (PButton* b : loadTriggers)
        b->press(0);
    if (Param* p = pageBinding(*this)) {
        p->setAsCurrentPage(remember);
        if (remember)
            if (Navigation* nav = selector->navigation())
                nav->rememberPage(this);
    }
}

// With the pointer over the page's own meter bar, only that bar expands or collapses; otherwise,
// or without a valid pointer position, all sections do. The selector then anchors its scrolling to
// the current page.
void Page::setExpanded(bool expand, EventWindow*) {
    const Loc& at = inputState().pointerPos;
    const bool valid = at.x() != kNoValue && at.y() != kNoValue;
    if (valid && meterBar != nullptr && meterBar->getVisibleRect().contains(at)) {
        meterBar->MenuHolder::setExpanded(expand);
    } else {
        for (MenuHolder* h : menuHolders)
            h->setExpanded(expand);
    }
    selector->keepCurrentInView();
}

Box* Page::parentBox() const { return selector != nullptr ? selector->selectorBox() : nullptr; }

Box* Page::titleOverlay() const {
    if (auto* root = dynamic_cast<InterfaceBase*>(rootObject()))
        return root->firstOverlay();
    return nullptr;
}

// Works from the inside out, because a page's visibility depends on the boxes within it. The page
// itself is still updated before the walk stops; if it is not an ancestor, the walk runs to the
// top.
void settleVisibility(Box* box, Page* page) {
    for (Box* b = box; b != nullptr; b = b->parentBox()) {
        b->applyVisible();
        if (b == page)
            break;
    }
}

// ------------------------------------------------------------ PageSelector

PageSelector::PageSelector(VisualController* parent) : VisualController(parent) {}

// Children are detached first, then pages go while the box they were attached to still exists.
// Each scroll box is destroyed before the box it was built around.
PageSelector::~PageSelector() {
    OverlayBox::removeAllChildren();
    if (selector)
        selector->removeAllChildren();
    pages.clear();
    popupScroll.reset();
    popup.reset();
    scroll.reset();
    selector.reset();
}

void PageSelector::ensureStructure() {
    if (!selector)
        selector = std::make_unique<SelectorBox>(false);
    if (!scroll) {
        scroll = std::make_unique<ScrollableBox>(this, selector.get(), false);
        OverlayBox::addChild(scroll.get(), true);
        if (hasMetrics())
            scroll->catchUpWithParent();
        // Children paint in order: a popup layer made before the pages (the
        // interface makes the main one first) must stay above them.
        if (popupScroll) {
            OverlayBox::removeChild(popupScroll.get());
            OverlayBox::addChild(popupScroll.get(), false);
        }
    }
}

void PageSelector::attachPage(Page* page) { selector->addChild(page); }

Page* PageSelector::addPage(Param* pageParam, const std::string& url) {
    pages.push_back(std::make_unique<Page>(pageParam, this, url));
    Page* p = pages.back().get();
    if (hasMetrics())
        p->catchUpWithParent();
    return p;
}

Page* PageSelector::adoptPage(std::unique_ptr<Page> page) {
    // A page attaches itself to its selector in its constructor, so one built for another selector
    // is refused, and destroyed, as ownership was passed in.
    if (page == nullptr || page->selector != this)
        return nullptr;
    pages.push_back(std::move(page));
    Page* p = pages.back().get();
    if (hasMetrics())
        p->catchUpWithParent();
    return p;
}

Page* PageSelector::addModalPage(ModalPageButton* opener, Param* pageParam) {
    Page* p = addPage(pageParam, std::string());
    p->opener = opener;
    return p;
}

// Null clears the selection and counts as success. A page with deferred content is checked twice,
// because its build can hide it or make it current; one without such content goes straight to
// selection.
bool PageSelector::showPage(Page* page) {
    if (page == nullptr) {
        if (selector)
            selector->select(nullptr);
        return true;
    }
    if (isCurrent(page) || !page->isVisibleFlag() || page->isFiller())
        return false;
    // A page built on its first showing may turn out to show nothing.
    if (page->buildDeferred() && (!page->isVisibleFlag() || isCurrent(page)))
        return false;
    selector->select(page);
    return true;
}

Page* PageSelector::currentPage() const {
    return selector ? dynamic_cast<Page*>(selector->selected()) : nullptr;
}

Page* PageSelector::currentPopupPage() const { return popup ? popup->currentPage() : nullptr; }

// The popup layer is created on first use. It is added as a non-main child, so it does not
// influence the extent of this selector.
PopupPageSelector* PageSelector::popupSelector() {
    if (!popup) {
        popup = std::make_unique<PopupPageSelector>(this, navigation());
        popupScroll = std::make_unique<ScrollableBox>(this, popup.get(), false);
        popupScroll->setBackgroundOpacity(0.0f);
        OverlayBox::addChild(popupScroll.get(), false);
        if (hasMetrics()) {
            popup->catchUpWithParent();
            popupScroll->catchUpWithParent();
        }
    }
    return popup.get();
}

void PageSelector::keepCurrentInView() {
    if (scroll)
        scroll->setScrollAnchor(currentPage(), 0);
}

void PageSelector::applyMetrics() {
    VisualController::applyMetrics();
    if (selector) {
        const std::int64_t s = look::spacing(*this);
        selector->setPadding(s, s, s, s);
        if (scroll)
            scroll->setViewportMargins(look::rowHeight(*this), look::rowHeight(*this));
    }
    if (popupScroll) {
        popupScroll->enableScrolling(0, 0);
        popupScroll->enableScrolling(1, 0);
    }
}

void PageSelector::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(look::colour(*this, look::black));
    if (scroll)
        scroll->setBorderColour(look::colour(*this, look::black));
}

// ------------------------------------------------------- PopupPageSelector

PopupPageSelector::PopupPageSelector(VisualController* parent, Navigation* owner_)
    : PageSelector(parent), closeIcon(this, iconOf(kIconFont, solidIcon("xmark"))), owner(owner_) {
    closeIcon.setHandler(EventKind::LeftPress, &closePress);
    closeIcon.setHandler(EventKind::PointerMove, &closeHover);
    closeIcon.setCursorKind(2);
    closeIcon.hide();
}

// The icon may sit in a page's title bar, and the pages are owned by the base class, which is
// destroyed after this member. Removing the icon here keeps those boxes from holding a dead
// pointer.
PopupPageSelector::~PopupPageSelector() {
    if (closeIcon.parentBox() != nullptr)
        closeIcon.parentBox()->removeChild(&closeIcon);
}

void PopupPageSelector::ensureStructure() {
    if (selector)
        return;
    setBackgroundOpacity(0.8f);
    setHandler(EventKind::LeftPress, &closePress);
    selector = std::make_unique<SelectorBox>(false);
    selector->setSizePolicy(3, 3);
    selector->setBackgroundOpacity(0.0f);
    if (!scroll) {
        scroll = std::make_unique<ScrollableBox>(this, selector.get(), false);
        OverlayBox::addChild(scroll.get(), true);
        if (hasMetrics())
            scroll->catchUpWithParent();
    }
    scroll->setBackgroundOpacity(0.0f);
    OverlayBox::addChild(&closeIcon);
    closeIcon.unhide();
}

bool PopupPageSelector::showPage(Page* page) {
    if (page == nullptr) {
        if (selector)
            selector->select(nullptr);
        return true;
    }
    if (isCurrent(page) || !page->isVisibleFlag() || page->isFiller())
        return false;
    selector->select(page);
    // All popup pages share one close icon, so each showing moves it to the page's title bar or,
    // without one, to the popup layer itself.
    if (page->titleBar != nullptr) {
        closeIcon.setSizePolicy(2, 3);
        Box::attachInOrder(&closeIcon, page->titleBar, nullptr);
    } else {
        closeIcon.setSizePolicy(2, 1);
        Box::attachInOrder(&closeIcon, this, nullptr);
    }
    return true;
}

// The icon is tested first: it can lie inside the current page, where the later test would ignore
// the press. Any other press closes the page only if it falls outside it, no further popup is open
// above it, and the keypad is not under the pointer.
bool PopupPageSelector::onClosePress(EventWindow* window) {
    Page* current = currentPage();
    if (current == nullptr)
        return false;
    if (closeIcon.capturePointer(window)) {
        current->close();
        return true;
    }
    if (!capturePointer(window))
        return false;
    if (current->selector->currentPopupPage() != nullptr || current->isUnderPointer())
        return false;
    if (auto* root = dynamic_cast<InterfaceBase*>(rootObject()))
        if (root->isKeypadUnderPointer())
            return false;
    current->close();
    return true;
}

void PopupPageSelector::applyMetrics() {
    PageSelector::applyMetrics();
    const std::int64_t s = look::smallSpacing(*this);
    closeIcon.setPadding(s, s + look::size19(*this), s, s);
    if (scroll) {
        scroll->enableScrolling(0, 0);
        scroll->enableScrolling(1, 0);
    }
}

void PopupPageSelector::applyColours() {
    PageSelector::applyColours();
    closeIcon.setIconColour(look::colour(*this, look::text));
    closeIcon.setIconColour(look::colour(*this, look::accent), look::kHoveredFlag);
}

// --------------------------------------------------------- ModalPageButton

ModalPageButton::ModalPageButton(VisualController* parent, Param* labelParam, Param* pageParam,
                                 PageSelector* popupSelector, Param* second_, bool sync)
    : FlatButton(parent, iconOf(kSmallIconFont, solidIcon("list-check")),
                 [&] {
                     CodePoints t = labelParam != nullptr ? CodePoints(labelParam->getLabelCodePoints())
                                                          : CodePoints{};
                     t.insert(t.end(), {'.', '.', '.'});
                     return t;
                 }(),
                 nullptr, false),
      ParamBoundBox(this), second(second_) {
    callback = &openAction;
    // The popup selector owns the page, and the button keeps a plain pointer. Passing itself as
    // opener lets the page refresh the button's visibility whenever its own changes.
    page = popupSelector->addModalPage(this, pageParam);
    bindParam(labelParam, true, sync);
}

bool ModalPageButton::isWantedVisible() const {
    return Box::isWantedVisible() && page != nullptr && page->isVisibleFlag() && !page->isFiller();
}

void ModalPageButton::refreshState() {
    Param* p = boundParam();
    const bool off = p != nullptr && !p->available;
    // The second parameter, when given, alone decides whether the content is unavailable;
    // otherwise the label parameter decides both states.
    Param* c = second != nullptr ? second : p;
    const bool contentOff = c != nullptr && !c->available;
    setUnavailable(off, contentOff);
}

} // namespace gui
