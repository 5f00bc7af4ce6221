/*
 * Holds the menus of a page and decides when they show. Each holder owns its menus while its
 * layout boxes only point at them, so the destructors unlink the boxes before they free the menus.
 * An added menu takes a fixed path: it is made, catches up with the metrics if the holder already
 * has them, joins the layout, and then its own visibility is applied before the holder's. That
 * last order matters because a meter bar or section wants to be visible only while some box in it
 * is.
 */
#include "gui/FreeflowSection.h"
#include "gui/ControlGroup.h"
#include "gui/ListGroup.h"

#include <algorithm>

#include "gui/IconTable.h"
#include "gui/Page.h"
#include "gui/StructureLook.h"
#include "params/HelpTextTable.h"

namespace gui {

// -------------------------------------------------------------- MenuHolder

void MenuHolder::setExpanded(bool expand) {
    // List groups are reached too, since a section keeps them in `menus`; control groups are not,
    // and FreeflowSection's override adds them.
    for (auto& m : menus)
        m->setExpanded(expand);
}

bool MenuHolder::hasVisibleMenus() const {
    for (Box* b : menuBoxes())
        if (b->isVisibleFlag() && !b->isFiller())
            return true;
    return false;
}

// ---------------------------------------------------------------- TitleBar

TitleBar::TitleBar(VisualController* parent, Param* title, std::uint32_t level_, bool popup)
    : VisualController(parent), OrderedMultiBox(0), ParamBoundBox(this), level(level_),
      titleText(this, static_cast<int>(5 + level_),
                title != nullptr ? CodePoints(title->getLabelCodePoints()) : CodePoints{},
                TextLayout::Elided, 0, -1) {
    // The second policy is the same in both branches. A popup page differs in the first one and
    // leaves centreRow's distribution as it was made.
    if (!popup) {
        titleText.setSizePolicy(3, 3);
        widgetRow.setSizePolicy(1, 4);
        centreRow.setDistribution(2);
    } else {
        titleText.setSizePolicy(0, 3);
        widgetRow.setSizePolicy(0, 4);
    }
    centreRow.setSizePolicy(3, 4);
    centreRow.addChild(&titleText);
    centreRow.addChild(&widgetRow);
    setDistribution(1);
    OrderedMultiBox::addChild(&centreRow);
    bindParam(title, true, true);
}

// The rows point at other members of the bar, so the links are cut from the outside in before
// those members are destroyed.
TitleBar::~TitleBar() {
    OrderedMultiBox::removeAllChildren();
    centreRow.removeAllChildren();
    widgetRow.removeAllChildren();
}

void TitleBar::addWidget(Box* box) {
    if (box == nullptr)
        return;
    widgetRow.addChild(box);
    // The first widget moves the title to policy 2, in popup and ordinary bars alike, and it stays
    // there.
    titleText.setSizePolicy(2, 3);
    // Without metrics there is no button height yet; applyMetrics later sizes every widget in the
    // row.
    if (hasMetrics())
        box->setMinSize(Dim(look::buttonHeight(*this), look::buttonHeight(*this)));
}

void TitleBar::applyMetrics() {
    VisualController::applyMetrics();
    centreRow.setSpacing(look::spacing(*this));
    if (level == 1) {
        const std::int64_t s = look::smallSpacing(*this);
        titleText.setPadding(s, s, s, s);
    }
    const Dim square(look::buttonHeight(*this), look::buttonHeight(*this));
    titleText.setMinSize(square);
    for (Box* b : widgetRow.childBoxes())
        b->setMinSize(square);
}

// Registers an ordinary and an inactive colour for the bar and its text; refreshState chooses
// between them by setting or clearing kInactiveFlag.
void TitleBar::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(look::colour(*this, look::highlight));
    setBackgroundColour(look::colour(*this, look::inactiveTitle), look::kInactiveFlag, true);
    titleText.setTextColour(look::colour(*this, look::text));
    titleText.setTextColour(look::colour(*this, look::hoverWash), look::kInactiveFlag);
}

void TitleBar::refreshState() {
    const bool off = boundUnavailable();
    // The bar and its text keep separate style flags, so both have to be set or only one would
    // change colour.
    setStyleFlags(look::kInactiveFlag, off);
    titleText.setStyleFlags(look::kInactiveFlag, off);
}

// ---------------------------------------------------------------- MeterBar

MeterBarContent::MeterBarContent(bool wrapping) {
    if (wrapping)
        contentBox = std::make_unique<ResizableMultiBox>(1, true);
    else
        contentBox = std::make_unique<OrderedMultiBox>(0);
}

// MeterBarContent is the first base, so contentBox exists when ScrollableBox receives its pointer
// and is destroyed only after ScrollableBox. Changing the order of the bases would break both.
MeterBar::MeterBar(VisualController* parent, Page* page, bool wrapping)
    : MeterBarContent(wrapping), ScrollableBox(parent, contentBox.get(), false), MenuHolder(page) {
    SizeDivider::axis = 0;
    contentBox->setDistribution(0);
    contentBox->setSizePolicy(3, 4);
    setSizePolicy(3, 4);
}

MeterBar::~MeterBar() {
    // The interface deletes the widgets before the pages: the menus' size
    // records point at widgets that are gone.
    forgetAll();
    contentBox->removeAllChildren();
    // The menus were made with this bar as their parent, so they go here, while the bar's
    // scrolling base is still alive.
    menus.clear();
}

// The `advanced` argument is ignored. A null page is accepted and gives the menu a null parent
// box.
MenuBox* MeterBar::addMenu(Param* title, bool, const std::string& url) {
    menus.push_back(std::make_unique<MenuBox>(this, page, title, page != nullptr ? page->parentBox() : nullptr,
                                              url, false, MenuBox::MeterBarMenu, this));
    MenuBox* m = menus.back().get();
    if (hasMetrics())
        m->catchUpWithParent();
    contentBox->addChild(m);
    m->applyVisible();
    applyVisible();
    return m;
}

std::vector<Box*> MeterBar::menuBoxes() const {
    if (auto* wrapping = dynamic_cast<const ResizableMultiBox*>(contentBox.get()))
        return wrapping->getItems();
    return contentBox->childBoxes();
}

// A sixth of the width, up to maxCrossExtent: with a limit of 400, a width of 1800 gives 300 and a
// width of 3000 gives 400 instead of 500.
std::int64_t MeterBar::preferredCross() const {
    return std::min(maxCrossExtent, getSize().x() / 6);
}

void MeterBar::applyMetrics() {
    ScrollableBox::applyMetrics();
    enableScrolling(0, look::columnWidth(*this) + 2 * look::smallSpacing(*this));
    setViewportMargins(look::rowHeight(*this), kNoValue);
    contentBox->setSpacing(look::smallSpacing(*this));
    gap = look::smallSpacing(*this);
    minItemExtent = look::buttonHeight(*this);
    maxCrossExtent = look::columnWidth(*this) * 4 / 3;
    // Has to follow the assignment of maxCrossExtent, which preferredCross reads.
    setPreferredSize(1, preferredCross());
}

// Shares the width among the menus again when the size changed, or on every call while the first
// size policy is below 3. A hidden bar returns its present size and recomputes nothing.
Dim MeterBar::layout(const Dim& size) {
    if (isHidden())
        return getSize();
    if (!(size == getSize()) || getSizePolicy(0) < 3) {
        // The resize comes first because getInnerSize is read right after it. One menu's bound is
        // then a quarter of the inner height but at least minItemExtent: with a minimum of 24, an
        // inner height of 400 gives 100 and one of 80 gives 24.
        ScrollableBox::resize(size);
        // The bound of the meters' length follows the height just given.
        maxUnit = std::max(minItemExtent, getInnerSize().y() / 4);
        setPreferredSize(1, std::min(maxCrossExtent, size.x() / 6));
        distribute(getInnerSize().x());
    }
    return ScrollableBox::layout(size);
}

bool MeterBar::isWantedVisible() const {
    if (!Box::isWantedVisible())
        return false;
    for (Box* b : menuBoxes())
        if (b->isVisibleFlag() && !b->isFiller())
            return true;
    return false;
}

// Recomputes the shares only when the base reports a changed minimum size, and passes the answer
// on so that the caller still learns of it.
bool MeterBar::takeMinSizeDirty() {
    if (!ScrollableBox::takeMinSizeDirty())
        return false;
    recompute();
    return true;
}

// --------------------------------------------------------- FreeflowSection

FreeflowSection::FreeflowSection(Page* page_, Param* title)
    : VisualController(page_), OrderedMultiBox(1), MenuHolder(page_) {
    rows.setDistribution(2);
    rows.setMaxPerLine(3);
    if (title != nullptr) {
        // With a title the page must not be null. Without one there is no title bar, and
        // addExpandToggle then does nothing.
        titleBar = std::make_unique<TitleBar>(this, title, 0, page_->closesOnLeave);
        // The qualified call is needed: plain addChild is overridden to addBox, which would put
        // the title bar among the rows.
        OrderedMultiBox::addChild(titleBar.get());
    }
    OrderedMultiBox::addChild(&rows);
}

// The loop walks a copy because each removal changes the child list. The rows are emptied before
// the meter bars and menus they point at are freed.
FreeflowSection::~FreeflowSection() {
    // Its own removeChild goes to the rows.
    for (Box* c : std::vector<Box*>(Box::children))
        OrderedMultiBox::removeChild(c);
    rows.removeAllChildren();
    meterBars.clear();
    menus.clear();
}

// Passes the page as the menu's first argument, where MeterBar::addMenu passes the bar itself, and
// needs a page that is not null.
MenuBox* FreeflowSection::addMenu(Param* title, bool, const std::string& url) {
    menus.push_back(std::make_unique<MenuBox>(page, page, title, page->parentBox(), url, false,
                                              MenuBox::Section, nullptr));
    MenuBox* m = menus.back().get();
    if (hasMetrics())
        m->catchUpWithParent();
    addBox(m);
    return m;
}

ListGroup* FreeflowSection::addListGroup(PListManager* list, bool hasHeaders, bool advanced) {
    auto group = std::make_unique<ListGroup>(page, page, list, page->parentBox(), hasHeaders, advanced);
    // Taken before the move, which leaves `group` null.
    ListGroup* g = group.get();
    menus.push_back(std::move(group));
    if (hasMetrics())
        g->catchUpWithParent();
    addBox(g);
    return g;
}

ControlGroup* FreeflowSection::addControlGroup(Param* groupParam) {
    controlGroups.push_back(std::make_unique<ControlGroup>(page, page, groupParam));
    ControlGroup* g = controlGroups.back().get();
    if (hasMetrics())
        g->catchUpWithParent();
    addBox(g);
    return g;
}

MeterBar* FreeflowSection::addMeterBar() {
    meterBars.push_back(std::make_unique<MeterBar>(this, page, false));
    MeterBar* bar = meterBars.back().get();
    if (hasMetrics())
        bar->catchUpWithParent();
    addBox(bar);
    return bar;
}

// The common last step of every add function here. It does not take ownership; the caller has
// already stored the box in one of the section's vectors or keeps it itself.
void FreeflowSection::addBox(Box* box) {
    rows.addChild(box);
    box->applyVisible();
    applyVisible();
}

// Takes the box out of the flow only: a menu, meter bar or control group stays in its vector and
// lives on until the section is destroyed.
void FreeflowSection::removeBox(Box* box) {
    rows.removeChild(box);
    applyVisible();
}

bool FreeflowSection::removeChild(Box* child) {
    const bool r = rows.removeChild(child);
    applyVisible();
    return r;
}

std::vector<Box*> FreeflowSection::menuBoxes() const { return rows.getItems(); }

bool FreeflowSection::isWantedVisible() const {
    if (!Box::isWantedVisible())
        return false;
    // A hidden title bar hides the whole section, even when some of its menus would show.
    if (titleBar && (!titleBar->isVisibleFlag() || titleBar->isFiller()))
        return false;
    for (Box* b : rows.getItems())
        if (b->isVisibleFlag() && !b->isFiller())
            return true;
    return false;
}

void FreeflowSection::addExpandToggle() {
    // A second call changes nothing, so the toggle and its handler are set up once.
    if (!titleBar || expandToggle)
        return;
    expandToggle = std::make_unique<Toggle>(titleBar.get(), iconOf(kIconFont, solidIcon("chevron-down")),
                                            iconOf(kIconFont, solidIcon("chevron-right")));
    expandToggle->setState(true);
    expanded = true;
    rows.setShown(true, false);
    expandToggle->setHandler(EventKind::LeftPress, &togglePress);
    titleBar->addWidget(expandToggle.get());
}

bool FreeflowSection::onTogglePress(EventWindow* window) {
    // If the pointer cannot be captured, the press is reported as not handled and the section
    // stays as it is.
    if (!expandToggle->capturePointer(window))
        return false;
    expanded = !expanded;
    expandToggle->setState(expanded);
    // Only the rows are shown or hidden; the menus keep their own expanded state, unlike in
    // setExpanded.
    rows.setShown(expanded, false);
    return true;
}

void FreeflowSection::setExpanded(bool expand) {
    MenuHolder::setExpanded(expand);
    for (auto& g : controlGroups)
        g->setExpanded(expand);
    // Without a toggle the rows stay shown, since the user would have no way to bring them back;
    // only the menus and control groups follow `expand`.
    if (expandToggle) {
        expanded = expand;
        expandToggle->setState(expand);
        rows.setShown(expand, false);
    }
}

void FreeflowSection::applyMetrics() {
    VisualController::applyMetrics();
    // The first spacing separates the title bar from the rows, the second the boxes within the
    // rows.
    setSpacing(look::spacing(*this));
    rows.setSpacing(look::spacing(*this), look::spacing(*this));
}

void FreeflowSection::applyColours() {
    VisualController::applyColours();
    // The title bar gets a hover colour only when it has a toggle.
    if (expandToggle && titleBar) {
        titleBar->setBackgroundColour(look::colour(*this, look::hoverWash), look::kHoveredFlag, true);
        expandToggle->setBackgroundColour(look::colour(*this, look::hoverWash),
                                          look::kHoveredFlag, true);
    }
}

} // namespace gui
