/*
 * Keeps the current page, the history of visited pages and the navigators that list the pages in
 * step. Back, forward, url requests and level clicks all go through Navigation::show, which
 * switches the page, optionally records it and refreshes the history buttons. Visibility changes
 * travel the other way: a page reports to the tree or top bar that registered as its listener,
 * which updates its own entry and passes the change to Navigation, where another page may be
 * chosen. Parents have to be added before their sub-pages, because a sub-page is placed by looking
 * up its parent's entry.
 */
#include "gui/Navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/IconTable.h"
#include "gui/Interface.h"
#include "gui/StructureLook.h"
#include "gui/controls/ActiveTextBox.h"

namespace gui {

// -------------------------------------------------------------- Navigation

Navigation::Navigation(VisualController* parent, InterfaceBase* owner_)
    : PageSelector(parent), owner(owner_) {
    setHandler(46, &backAction);
    setHandler(47, &forwardAction);
}

Navigation::~Navigation() = default;

void Navigation::ensureStructure() {
    // Only a missing selector is created, so repeated calls keep the existing box.
    if (!selector)
        selector = std::make_unique<SelectorBox>(false);
    PageSelector::ensureStructure();
}

void Navigation::attachPage(Page* page) {
    page->setFullHeight(false);
    PageSelector::attachPage(page);
}

Page* Navigation::addPage(Param* pageParam, const std::string& url) {
    Page* page = PageSelector::addPage(pageParam, url);
    // setInitialPage may have run before this page existed; the id it kept is matched here, so the
    // stored page is shown as soon as it is created.
    if (pageParam != nullptr && pageParam->id == initialPageId) {
        initialPage = page;
        show(page, true);
    }
    // The first page added stands in as home until the page with url "/" arrives and takes over.
    if (home == nullptr || url == "/")
        home = page;
    urls[url] = page;
    history.reserve(urls.size());
    return page;
}

Page* Navigation::pageAt(const std::string& url) const {
    auto it = urls.find(url);
    return it != urls.end() ? it->second : nullptr;
}

// Every call ends the provisional start state, so a caller that wants startPage set must assign it
// afterwards. A null page clears the page area and leaves the history untouched. If the selector
// refuses the page, neither the history nor the buttons change.
bool Navigation::show(Page* page, bool addToHistory) {
    startPage = nullptr;
    Page* previous = currentPage();
    if (page == nullptr || !PageSelector::showPage(page))
        return page == nullptr ? PageSelector::showPage(nullptr) : false;
    if (previous != nullptr) {
        previous->notifyShown(false);
        previous->dispatch(EventKind::Escape, nullptr);
    }
    page->onShown(initialPageId != -1);
    if (addToHistory)
        pushHistory(page);
    updateHistoryButtons();
    if (owner != nullptr)
        owner->setTreeShown(!page->hidesMenuTree);
    return true;
}

// Drops the entries ahead of the current position, then makes `page` the newest entry. An earlier
// occurrence is erased together with everything before it, so a page is in the list at most once:
// with [A, B, C] at index 2, pushing B gives [C, B] at index 1.
void Navigation::pushHistory(Page* page) {
    if (historyIndex + 1 < static_cast<std::int64_t>(history.size()))
        history.resize(static_cast<std::size_t>(historyIndex + 1));
    auto it = std::find(history.begin(), history.end(), page);
    if (it != history.end())
        history.erase(history.begin(), it + 1);
    history.push_back(page);
    historyIndex = static_cast<std::int64_t>(history.size()) - 1;
}

void Navigation::updateHistoryButtons() {
    const bool atStart = historyIndex < 1;
    // The size is made signed before 1 is subtracted. With an empty history this compares -1 >=
    // -1, so both buttons become unavailable instead of the size wrapping round.
    const bool atEnd = historyIndex >= static_cast<std::int64_t>(history.size()) - 1;
    for (TopBarNavigator* n : topBarNavigators) {
        if (n->backButton)
            n->backButton->setUnavailable(atStart, atStart);
        if (n->forwardButton)
            n->forwardButton->setUnavailable(atEnd, atEnd);
    }
}

bool Navigation::goBack() {
    if (historyIndex < 1)
        return false;
    // The index moves first and the page is shown without being pushed; pushing it would cut off
    // the entries that goForward needs.
    --historyIndex;
    show(history[static_cast<std::size_t>(historyIndex)], false);
    // show returns before its own refresh when the page is refused, so the buttons are brought in
    // line with the moved index here.
    updateHistoryButtons();
    return true;
}

bool Navigation::goForward() {
    if (static_cast<std::int32_t>(historyIndex) >= static_cast<std::int32_t>(history.size()) - 1)
        return false;
    ++historyIndex;
    show(history[static_cast<std::size_t>(historyIndex)], false);
    updateHistoryButtons();
    return true;
}

void Navigation::openUrl(const std::string& url) {
    Page* page = pageAt(url);
    if (page == nullptr) {
        std::fprintf(stderr, "URL \"%s\" should exist\n", url.c_str());
        return;
    }
    show(page, true);
}

// Searches the pages that exist now. If none has the id, initialPage stays null and addPage
// completes the match later. A hidden or filler page is remembered but not shown yet.
void Navigation::setInitialPage(int id) {
    initialPageId = id;
    initialPage = nullptr;
    for (const auto& p : pages)
        if (p->paramId() == id) {
            initialPage = p.get();
            break;
        }
    if (initialPage != nullptr && initialPage->isVisibleFlag() && !initialPage->isFiller())
        show(initialPage, true);
}

// True when there is no point in holding the page area for the stored page: no id is set, its page
// does not exist, it is already current, or it is hidden or a filler.
bool Navigation::initialUnavailable() const {
    if (initialPageId == -1 || initialPage == nullptr)
        return true;
    Page* current = currentPage();
    if (current != nullptr && current->paramId() == initialPageId)
        return true;
    return !initialPage->isVisibleFlag() || initialPage->isFiller();
}

void Navigation::rememberPage(Page* page) {
    if (page == nullptr || page->paramId() < 0)
        return;
    // While the stored id still waits for its page to be created, other pages must not overwrite
    // it, or the stored choice would be lost during the start.
    if (initialPageId != -1 && initialPage == nullptr)
        return;
    initialPage = page;
    initialPageId = page->paramId();
}

// Chooses a replacement page when visibility changes. The result tells the menu tree whether to
// adjust its selection for `page`: true on becoming visible means select it, true on hiding means
// clear it.
bool Navigation::pageVisibilityChanged(Page* page, bool visible) {
    if (visible) {
        if (page == initialPage && initialPage != nullptr) {
            show(page, true);
            return false;
        }
        // Nothing shown yet: the home page, or, while the home page shows
        // nothing of its own (a page that only holds sub-pages), the first
        // page that becomes visible, so the window never opens on an empty
        // page area.
        // A page shown only because the home page ("/") did not exist yet
        // (the overview is built before the pages) gives way to it.
        const bool replacesStart = startPage != nullptr && startPage != home && page == home &&
                                   currentPage() == startPage;
        if (initialUnavailable() && (currentPage() == nullptr || replacesStart) &&
            (page == home || home == nullptr || !home->isVisibleFlag())) {
            // The provisional page is removed from the history, so that going back from home does
            // not lead to it.
            if (replacesStart) {
                history.clear();
                historyIndex = -1;
            }
            show(page, true);
            // Assigned after show, which resets startPage to null.
            startPage = page;
            return false;
        }
        return isCurrent(page);
    }
    if (isCurrent(page)) {
        // With no earlier entry to return to, the page area is cleared first and home is then
        // shown, unless home is the page being hidden. Otherwise the previous entry is shown:
        // [home, A] at index 1 goes to index 0, and A stays in the list as a forward entry.
        if (historyIndex < 1) {
            PageSelector::showPage(nullptr);
            if (home != nullptr && home != page)
                show(home, false);
            return true;
        }
        --historyIndex;
        if (historyIndex < static_cast<std::int64_t>(history.size()))
            show(history[static_cast<std::size_t>(historyIndex)], false);
    }
    return isCurrent(page);
}

void Navigation::removeFromHistory(Page* page) {
    auto it = std::find(history.begin(), history.end(), page);
    if (it == history.end())
        return;
    const auto at = static_cast<std::int64_t>(it - history.begin());
    history.erase(it);
    // Erasing an earlier entry shifts the later ones down by one. With [A, B, C] at index 2,
    // removing A moves the index to 1, which still refers to C.
    if (historyIndex > at)
        --historyIndex;
}

void Navigation::registerNavigator(TopBarNavigator* navigator) {
    // The buttons are created before the refresh below, so they start with the right availability.
    // The navigator is stored as a plain pointer and is not owned.
    navigator->addHistoryButtons();
    topBarNavigators.push_back(navigator);
    updateHistoryButtons();
}

void Navigation::applyMetrics() {
    PageSelector::applyMetrics();
    if (scroll) {
        scroll->enableScrolling(1, look::columnWidth(*this));
        scroll->enableScrolling(0, look::columnWidth(*this) + 2 * look::smallSpacing(*this) +
                                       look::size19(*this));
    }
}

void Navigation::applyColours() {
    PageSelector::applyColours();
    if (selector)
        selector->setBackgroundColour(look::colour(*this, look::black));
}

// ----------------------------------------------------------- MenuNavigator

MenuNavigator::MenuNavigator(VisualController* parent, Navigation* navigation_)
    : TypedTreeBox<Page*>(parent, true), navigation(navigation_) {}

TreeNode* MenuNavigator::nodeFor(Page* page) const {
    auto it = nodeOf.find(page);
    return it != nodeOf.end() ? it->second : nullptr;
}

// A parent without a node in this tree puts the page at the top level. The tree registers as a
// listener, which is how later visibility changes of the page reach it.
void MenuNavigator::addPage(Page* page, Page* parent, std::uint32_t, bool) {
    TreeNode* under = parent != nullptr ? nodeFor(parent) : nullptr;
    TreeNode* node = addNode(page->title, under);
    nodeOf[page] = node;
    setOptionFor(page, node);
    page->addListener(this);
}

// An empty tree also counts as showing nothing.
bool MenuNavigator::nothingShown() const {
    for (TreeNode* n : topLevel())
        if (!n->isHidden())
            return false;
    return true;
}

bool MenuNavigator::pageVisibilityChanged(Page* page, bool visible) {
    // The node becomes, or stops being, an option before Navigation is asked, because the
    // selection below accepts only nodes that are options. A hidden page keeps its node in nodeOf,
    // so it can become an option again.
    if (TreeNode* node = nodeFor(page)) {
        if (visible)
            setKeyFor(node, page);
        else
            forgetOption(node);
        node->topAncestor()->updateShown();
    }
    if (navigation->pageVisibilityChanged(page, visible)) {
        TreeNode* node = nodeFor(page);
        if (visible && node != nullptr && isOption(node))
            select(page);
        else if (!visible && hasCurrentChoice() && currentKey() == page)
            select(nullptr);
    }
    return nothingShown();
}

// A page going away clears the selection only while it is still the chosen one, so a newer choice
// survives.
void MenuNavigator::pageShown(Page* page, bool shown) {
    TreeNode* node = nodeFor(page);
    if (shown && node != nullptr && isOption(node))
        select(page);
    else if (!shown && hasCurrentChoice() && currentKey() == page)
        select(nullptr);
}

void MenuNavigator::onPicked(EventWindow*) {
    if (hasCurrentChoice() && currentKey() != nullptr)
        currentKey()->open();
    if (afterPick)
        afterPick();
}

// ------------------------------------------------- DropDownButton<Page*>

DropDownButton<Page*>::DropDownButton(VisualController* parent, Box* layer, int fontId,
                                      const CodePoints& text, std::uint64_t iconValue)
    : DropDownBase<Page*>(parent, layer, 0, 1, false, false), OrderedMultiBox(0) {
    attachTo(this);
    // The upper 32 bits decide whether there is an icon: 0x200000041 gives 2 and creates one,
    // while 0x41 gives 0 and creates none.
    if ((iconValue >> 32) != 0) {
        icon = std::make_unique<IconBox>(this, iconValue);
        icon->setSizePolicy(3, 3);
        OrderedMultiBox::addChild(icon.get());
    }
    if (!text.empty()) {
        label = std::make_unique<TextBox>(this, fontId, text, TextLayout::Whole, -1, -1);
        label->setSizePolicy(3, 3);
        OrderedMultiBox::addChild(label.get());
    }
}

DropDownButton<Page*>::~DropDownButton() {
    picker = nullptr;
    caret = nullptr;
    // The list and the child boxes are detached before the label and icon are destroyed, so no box
    // keeps a pointer to a deleted child. The list is the tree of a TopBarItem, which declares it
    // before the button and therefore destroys it after the button.
    if (list)
        list->removeAllChildren();
    OrderedMultiBox::removeAllChildren();
    label.reset();
    icon.reset();
}

void DropDownButton<Page*>::setList(MenuNavigator* tree) { setListParts(tree, tree, tree); }

void DropDownButton<Page*>::setEnabled(bool on) {
    if (icon)
        icon->setEnabled(on);
    if (label)
        label->setEnabled(on);
    OrderedMultiBox::setEnabled(on);
}

void DropDownButton<Page*>::onPositionMoved() {
    OrderedMultiBox::onPositionMoved();
    // An open popup is placed again so that it follows the button.
    if (isOpen)
        positionPopup();
}

void DropDownButton<Page*>::recolourChildren() {
    OrderedMultiBox::recolourChildren();
    popup.setBackgroundColour(getEffectiveBackground());
}

// Icon and label both follow `unavailable`; `labelUnavailable` is only handed to the base.
void DropDownButton<Page*>::setStateFlag(bool unavailable, bool labelUnavailable) {
    DropDownBase<Page*>::setStateFlag(unavailable, labelUnavailable);
    if (icon)
        icon->setStyleFlags(look::kInactiveFlag, unavailable);
    if (label)
        label->setStyleFlags(look::kInactiveFlag, unavailable);
}

void DropDownButton<Page*>::applyMetrics() {
    DropDownBase<Page*>::applyMetrics();
    if (list)
        list->enableScrolling(0, 0);
    setSpacing(look::tinySpacing(*this));
    if (icon) {
        const Dim g = icon->glyphSize();
        // The icon gets a square box 1.2 times its longer side, so a 20 by 16 glyph yields 24 by
        // 24.
        const std::int64_t d = std::lroundf(1.2f * static_cast<float>(std::max(g.x(), g.y())));
        icon->setMinSize(Dim(d, d));
    }
}

void DropDownButton<Page*>::applyColours() {
    DropDownBase<Page*>::applyColours();
    // Each row pairs a palette entry with the state mask it applies to; icon and label take the
    // same colours.
    const std::pair<int, std::uint64_t> looks[] = {{look::hoverWash, 0},
                                                   {look::dimOverlay, look::kInactiveFlag},
                                                   {look::text, 16},
                                                   {look::accent, kOpenFlag}};
    for (const auto& [entry, mask] : looks) {
        if (icon)
            icon->setIconColour(look::colour(*this, entry), mask);
        if (label)
            label->setTextColour(look::colour(*this, entry), mask);
    }
}

// ------------------------------------------------------- TopBarNavigator

TopBarItem::TopBarItem(TopBarNavigator* navigator_, Page* page_, std::uint32_t icon, bool renderAsText)
    : page(page_), navigator(navigator_), tree(navigator_, navigator_->navigation) {
    const std::uint64_t packed = icon != 0 ? iconOf(navigator->iconFont, icon) : 0;
    // The title is used when text is requested or when no icon is available, so a level without an
    // icon still has something to show.
    const CodePoints text = renderAsText || packed == 0 ? page->title : CodePoints{};
    button = std::make_unique<DropDownButton<Page*>>(navigator, navigator->dropDownLayer, 0, text, packed);
    button->setList(&tree);
    // The level starts with the action that does nothing; TopBarNavigator::pageVisibilityChanged
    // installs clickAction once the page is visible.
    button->setHandler(EventKind::Activate, &noopAction);
    // The lambda and the actions hold this item's address. The navigator keeps items behind
    // unique_ptr, so growth of its vector does not move them.
    tree.afterPick = [this] { button->setOpen(false); };
}

TopBarItem::~TopBarItem() {
    // The navigator's destructor empties its box before the items go, so the button may have no
    // parent by now.
    if (button && button->parentBox() != nullptr)
        button->parentBox()->removeChild(button.get());
}

bool TopBarItem::onClick() {
    navigator->navigation->show(page, true);
    button->setOpen(false);
    return true;
}

TopBarNavigator::TopBarNavigator(Navigation* navigation_, std::uint32_t iconFont_, Box* layer,
                                 bool registerIt)
    : VisualController(navigation_), OrderedMultiBox(0), navigation(navigation_), iconFont(iconFont_),
      dropDownLayer(layer), backPress(navigation_, &Navigation::onBack),
      forwardPress(navigation_, &Navigation::onForward) {
    // Registering calls back into addHistoryButtons, which uses iconFont, backPress and
    // forwardPress; it has to wait until the members are initialised.
    if (registerIt)
        navigation->registerNavigator(this);
}

TopBarNavigator::~TopBarNavigator() {
    // The levels own the buttons listed as children, so the box lets go of them before they are
    // destroyed.
    OrderedMultiBox::removeAllChildren();
    levels.clear();
}

// Presses go straight to Navigation, while hovering is handled here for the tip. Registration in
// the constructor runs this before a level can be added, which puts the two buttons first in the
// row.
void TopBarNavigator::addHistoryButtons() {
    backButton = std::make_unique<FlatButton>(this, iconOf(iconFont, solidIcon("arrow-left")),
                                              CodePoints{}, &backPress, false);
    backButton->setHandler(EventKind::PointerMove, &backHover);
    forwardButton = std::make_unique<FlatButton>(this, iconOf(iconFont, solidIcon("arrow-right")),
                                                 CodePoints{}, &forwardPress, false);
    forwardButton->setHandler(EventKind::PointerMove, &forwardHover);
    OrderedMultiBox::addChild(backButton.get());
    OrderedMultiBox::addChild(forwardButton.get());
}

bool TopBarNavigator::addUnderLevel(Page* page, Page* parent) {
    for (auto& level : levels) {
        // A level's own page has no node in its tree, so its direct sub-pages are added at the top
        // of that tree. Deeper pages go under their parent's node, in the first level that has
        // one.
        const bool atTop = level->page == parent;
        if (!atTop && !level->tree.hasNodeFor(parent))
            continue;
        level->tree.addPage(page, atTop ? nullptr : parent, 0, true);
        return true;
    }
    return false;
}

void TopBarNavigator::addLevel(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) {
    if (parent == nullptr) {
        levels.push_back(std::make_unique<TopBarItem>(this, page, icon, renderAsText));
        OrderedMultiBox::addChild(levels.back()->button.get());
        // A button added after the metrics were applied has missed that pass and must catch up.
        if (hasMetrics())
            levels.back()->button->catchUpWithParent();
        page->addListener(this);
        return;
    }
    // Unlike addPage, an unknown parent here leaves the page unlisted.
    if (!addUnderLevel(page, parent))
        std::fprintf(stderr, "Parent \"%s\" of page \"%s\" is not a level in this navigator\n",
                     parent->url.c_str(), page->url.c_str());
}

// A page whose parent is unknown is reported and becomes a level of its own, so it is still
// listed.
void TopBarNavigator::addPage(Page* page, Page* parent, std::uint32_t icon, bool renderAsText) {
    if (parent == nullptr || !addUnderLevel(page, parent)) {
        if (parent != nullptr)
            std::fprintf(stderr, "Parent \"%s\" of page \"%s\" is not a level in this navigator\n",
                         parent->url.c_str(), page->url.c_str());
        addLevel(page, nullptr, icon, renderAsText);
    }
}

bool TopBarNavigator::pageVisibilityChanged(Page* page, bool visible) {
    for (auto& level : levels) {
        if (level->page == page) {
            // The two actions have different types, so one is cast to the common base to give the
            // conditional a single type. A hidden level gets the action that does nothing.
            level->button->setHandler(EventKind::Activate,
                                      visible ? static_cast<ControlFunctionBase*>(&level->clickAction)
                                              : &level->noopAction);
            navigation->pageVisibilityChanged(page, visible);
            // The button changes only when the state differs. `hidden` starts false, so a first
            // report of visible leaves it alone.
            if (level->hidden != !visible) {
                level->hidden = !visible;
                if (level->hidden)
                    level->button->hide();
                else
                    level->button->unhide();
            }
            return !visible;
        }
    }
    for (auto& level : levels) {
        if (level->tree.hasNodeFor(page)) {
            // A level's sub-pages keep its button shown while the level page is.
            return level->tree.pageVisibilityChanged(page, visible);
        }
    }
    return false;
}

// Runs only from the hover handlers that addHistoryButtons installs, so both buttons exist. The
// hover state is updated even when there is no tip to show.
bool TopBarNavigator::hoverTip(EventWindow* window, int which) {
    FlatButton* b = which == 0 ? backButton.get() : forwardButton.get();
    const bool hovered = b->updateHover(window);
    const bool show = hovered && b->isClickable() && !b->isHidden() &&
                      (b->getStyleFlags() & look::kInactiveFlag) == 0;
    TextFloater* tip = rootObject() != nullptr ? rootObject()->getTextFloater() : nullptr;
    if (tip == nullptr)
        return hovered;
    if (show) {
        tip->owner = b;
        tip->setFontStyle(2);
        tip->setText(std::string(which == 0 ? "Previous page (Alt + Left)" : "Next page (Alt + Right)"),
                     true);
        const Loc& p = inputState().pointerPos;
        // The tip's height is subtracted from the pointer's y, so the text must be set before its
        // size is read: a pointer at y 300 and a height of 20 give 280.
        tip->setOffset(Loc(p.x(), p.y() - tip->getSize().y()));
        tip->setVisible(true);
    } else if (tip->owner == b) {
        tip->setVisible(false);
        tip->owner = nullptr;
    }
    return hovered;
}

void TopBarNavigator::applyMetrics() {
    VisualController::applyMetrics();
    setSpacing(look::smallSpacing(*this));
}

void TopBarNavigator::applyColours() {
    VisualController::applyColours();
    // Both buttons are null in a navigator that was not registered.
    for (FlatButton* b : {backButton.get(), forwardButton.get()})
        if (b != nullptr && b->iconBox() != nullptr)
            b->iconBox()->setIconColour(look::colour(*this, look::text));
}

} // namespace gui
