/*
 * Builds a foldable menu from a header row and a content row of columns, and decides what of it
 * shows. Widgets enter through a column or a nested group; advanced ones are also registered with
 * the menu, which creates its toggle when the first arrives. Visibility runs the other way: a
 * column that updates its own has the menu recount its advanced part and, on a change, choose
 * again how the content row stretches. A press on the header row folds or unfolds the advanced
 * part. The menu's own parameter supplies its title, help and inactive look.
 */
#include "gui/MenuBox.h"

#include <cstdio>

#include "gui/IconTable.h"
#include "gui/Navigation.h"
#include "gui/Page.h"
#include "gui/StructureLook.h"
#include "gui/controls/IconBox.h"
#include "params/HelpTextTable.h"

namespace gui {

// ------------------------------------------------------------ ParamBoundBox

void ParamBoundBox::bindParam(Param* param, bool withHelp, bool sync) {
    // A second call is ignored as well, so the first parameter stays bound for the life of the
    // box.
    if (param == nullptr || bound)
        return;
    bound = std::make_unique<ParamController<Param>>(param, this);
    self->paramControl = &binding;
    if (withHelp)
        bound->attachHelp(this, helpTexts);
    if (sync)
        bound->syncWidget();
}

bool ParamBoundBox::boundUnavailable() const {
    Param* p = boundParam();
    return p != nullptr && !p->available;
}

// ------------------------------------------------------------ WidgetHolder

WidgetHolder::WidgetHolder(VisualController* parent, MenuBox* owner_, MenuColumn* column_, int axis,
                           bool advanced_)
    : VisualController(parent), OrderedMultiBox(axis), owner(owner_),
      column(column_ != nullptr ? column_ : static_cast<MenuColumn*>(nullptr)), advanced(advanced_) {}

// Registration comes first, so an advanced widget of a folded menu is already hidden when it joins
// the box. The base class addChild is named explicitly because this class overrides addChild to do
// nothing.
void WidgetHolder::addWidget(Box* widget, bool advancedWidget, float weight) {
    if (widget == nullptr)
        return;
    if (advancedWidget || advanced)
        owner->addAdvancedWidget(widget);
    if (owner->sizeDivider != nullptr)
        owner->sizeDivider->addWidget(owner, widget, weight);
    OrderedMultiBox::addChild(widget);
    applyVisible();
}

// Fillers do not count: a column that holds only its header label, or only empty cells, is not
// shown.
bool WidgetHolder::isWantedVisible() const {
    if (!Box::isWantedVisible())
        return false;
    for (Box* c : Box::children)
        if (c->isVisibleFlag() && !c->isFiller())
            return true;
    return false;
}

WidgetHolder::Filler::Filler(WidgetHolder* holder_) : VisualController(holder_), holder(holder_) {
    setPointerTransparent(true);
    markAsFiller();
}

// The cell takes room only along the holder's axis. With an icon line height of 20, a filler in a
// row is at least 24 wide and has no minimum height; in a column it is the reverse.
void WidgetHolder::Filler::applyMetrics() {
    VisualController::applyMetrics();
    const auto extent =
        static_cast<std::int64_t>(std::llround(1.2 * look::lineHeight(*this, kIconFont)));
    setMinSize(holder->holderAxis() == 0 ? Dim(extent, 0) : Dim(0, extent));
}

// A group runs across its parent: inside a vertical column (axis 1) it is a row (axis 0), and a
// group inside that row is vertical again.
WidgetGroup::WidgetGroup(WidgetHolder* parent, bool advanced_)
    : WidgetHolder(parent, parent->owner, parent->column, parent->holderAxis() == 0 ? 1 : 0, advanced_) {}

void WidgetGroup::applyMetrics() {
    WidgetHolder::applyMetrics();
    setSpacing(look::spacing(*this));
}

// The switch follows its partner first, so that the group's own visibility is worked out with the
// label already shown or hidden.
bool WidgetGroup::applyVisible() {
    if (namedSwitch != nullptr)
        namedSwitch->followPartner();
    return WidgetHolder::applyVisible();
}

// -------------------------------------------------------------- MenuColumn

MenuColumn::MenuColumn(MenuBox* owner_, int axis, bool advanced_, bool labelled_)
    : WidgetHolder(owner_, owner_, this, axis, advanced_), labelled(labelled_),
      headerLabel(this, 1, false, false) {
    if (axis == 1)
        setSizePolicy(4, 0);
    else
        setDistribution(0);
    // Marked as a filler, the label never makes an otherwise empty column visible.
    if (owner_->alignedColumns) {
        OrderedMultiBox::addChild(&headerLabel);
        headerLabel.markAsFiller();
    }
}

// The header label is a member and is destroyed before the base class, so it must leave the child
// list here or the list would hold a dangling pointer.
MenuColumn::~MenuColumn() { OrderedMultiBox::removeAllChildren(); }

void MenuColumn::addWidget(Box* widget, bool advancedWidget, Param* label, float weight) {
    if (label != nullptr && !labelled)
        headerLabel.setParam(label);
    // A widget of horizontal policy 3 takes the column out of stretching (policy 0). The content
    // row has to be judged again at once: if this was the last shown column that stretched, the
    // row's policy goes from 4 to 3.
    if (widget != nullptr && owner->alignedColumns && widget->getSizePolicy(0) == 3) {
        headerLabel.setSizePolicy(3, 4);
        setSizePolicy(0, 0);
        owner->applyContentRowRule();
    }
    WidgetHolder::addWidget(widget, advancedWidget, weight);
}

// The recount runs even when the column's own visibility is unchanged, because an advanced widget
// inside it may have appeared or gone while others keep the column shown.
bool MenuColumn::applyVisible() {
    const bool changed = WidgetHolder::applyVisible();
    owner->recountAdvanced();
    // A column is added empty, so invisible, and shows once its first
    // widget does: the content row follows the columns that are shown.
    if (changed)
        owner->applyContentRowRule();
    return changed;
}

// ----------------------------------------------------------------- MenuBox

MenuBox::MenuBox(VisualController* parent, Page* page_, Param* param, Box* pageBox_,
                 std::string linkUrl_, bool alignedColumns_, Kind kind_, SizeDivider* divider)
    : VisualController(parent), OrderedMultiBox(1), ParamBoundBox(this), kind(kind_),
      alignedColumns(alignedColumns_), sizeDivider(divider), page(page_), pageBox(pageBox_),
      linkUrl(std::move(linkUrl_)), verticalColumns(kind_ != MeterBarMenu) {
    SizeGroup::divider = divider;
    const CodePoints label = param != nullptr ? CodePoints(param->getLabelCodePoints()) : CodePoints{};
    if (kind == Section || kind == List) {
        title = std::make_unique<ActiveTextBox>(this, 5, label, TextLayout::Elided, 2, -1);
        title->setSizePolicy(0, 3);
    } else if (kind == MeterBarMenu) {
        // A meter group is at least as wide as its title: the meters alone
        // may need less, and a cut title no longer says which block it is.
        title = std::make_unique<ActiveTextBox>(this, 0, label, TextLayout::Whole, 0, -1);
        title->setSizePolicy(3, 3);
        headerRow.setDistribution(1);
    }
    if (title)
        headerRow.addChild(title.get());
    contentRow.setDistribution(0);
    OrderedMultiBox::addChild(&headerRow);
    OrderedMultiBox::addChild(&contentRow);
    if (!linkUrl.empty()) {
        setHandler(EventKind::LeftPress, &linkPress);
        setHandler(EventKind::PointerMove, &linkHover);
        setCursorKind(2);
    }
    // The controller is made even for a null parameter, so a later bindParam on a menu does
    // nothing.
    bound = std::make_unique<ParamController<Param>>(param, this);
    paramControl = &binding;
    if (param != nullptr)
        bound->attachHelp(this, helpTexts);
    if (kind != List && param != nullptr)
        bound->syncWidget();
}

MenuBox::~MenuBox() {
    // The advanced widgets may be gone already (the interface deletes its
    // widgets first); the columns recount them as they are taken out.
    advancedWidgets.clear();
    OrderedMultiBox::removeAllChildren();
    headerRow.removeAllChildren();
    contentRow.removeAllChildren();
    // The columns are freed only after the content row has let go of them, and while the menu they
    // call back into is still whole.
    columns.clear();
}

// The order matters: the column catches up with metrics the menu already has, is hidden if it is
// advanced and the menu is folded, and only then joins the content row. It is still empty here, so
// it shows later, when its first visible widget is added.
MenuColumn* MenuBox::addColumn(bool advanced, bool labelled) {
    columns.push_back(std::make_unique<MenuColumn>(this, verticalColumns ? 1 : 0, advanced, labelled));
    MenuColumn* c = columns.back().get();
    if (metrics() != nullptr && hasMetrics())
        c->catchUpWithParent();
    if (advanced)
        addAdvancedWidget(c);
    contentRow.addChild(c);
    applyContentRowRule();
    c->applyVisible();
    return c;
}

// Hidden columns have no say. With shown columns of policies 0 and 4 the row gets 4; once the
// second is hidden, it gets 3.
void MenuBox::applyContentRowRule() {
    bool stretch = false;
    for (const auto& c : columns)
        if (c->isVisibleFlag() && !c->isFiller() && c->getSizePolicy(0) != 0)
            stretch = true;
    contentRow.setSizePolicy(stretch ? 4 : 3, 4);
}

void MenuBox::refreshChildren() {
    OrderedMultiBox::refreshChildren();
    applyContentRowRule();
}

// Only the first call goes past the toggle test and builds the toggle, the header handlers and the
// spacer. Later calls just register the widget, and hide it unless the menu is open at that
// moment.
void MenuBox::addAdvancedWidget(Box* widget) {
    advancedWidgets.push_back(widget);
    if (!expanded)
        widget->hide();
    if (toggle)
        return;
    if (kind == MeterBarMenu) {
        toggle = std::make_unique<Toggle>(this, iconOf(kSmallIconFont, solidIcon("chevron-left")),
                                          iconOf(kSmallIconFont, solidIcon("ellipsis")));
        headerRow.setStyleFlags(kOnFlag, true);
        if (title)
            title->hide();
    } else {
        toggle = std::make_unique<Toggle>(this, iconOf(kSmallIconFont, solidIcon("chevron-down")),
                                          iconOf(kSmallIconFont, solidIcon("chevron-right")));
        toggle->onIcon.setSizePolicy(1, 3);
        toggle->offIcon.setSizePolicy(1, 3);
        spacer = std::make_unique<Box>();
        OrderedMultiBox::addChild(spacer.get());
    }
    // This hide is the one that recountAdvanced undoes when the first advanced widget becomes
    // visible.
    if (!hasVisibleAdvanced)
        toggle->hide();
    toggle->setState(expanded);
    headerRow.addChild(toggle.get());
    headerRow.setHandler(EventKind::LeftPress, &headerPress);
    headerRow.setHandler(EventKind::PointerMove, &headerHover);
    headerRow.setCursorKind(2);
    if (hasMetrics())
        toggle->catchUpWithParent();
    recountAdvanced();
}

void MenuBox::setExpanded(bool on) {
    if (!toggle || on == expanded)
        return;
    expanded = on;
    toggle->setState(on);
    // The widgets change before anything else, since the tests of the content row below must see
    // the state after folding.
    for (Box* w : advancedWidgets)
        w->setShown(on, true);
    if (spacer) {
        if (on && spacer->hides() == 0)
            spacer->hide();
        else if (!on && contentRow.isHidden())
            spacer->unhide();
    } else if (title) {
        // In a meter bar the title gives way to the toggle only when folding leaves the content
        // row hidden; a menu that still shows ordinary widgets keeps its title. The hides() tests
        // stop a repeated hide that one unhide would not undo.
        if (on && title->hides() > 0) {
            title->unhide();
            headerRow.setStyleFlags(kOnFlag, false);
        } else if (!on && contentRow.isHidden()) {
            if (title->hides() == 0)
                title->hide();
            headerRow.setStyleFlags(kOnFlag, true);
        }
    }
    requestVisible();
}

void MenuBox::recountAdvanced() {
    bool any = false;
    for (Box* w : advancedWidgets)
        if (w->isVisibleFlag() && !w->isFiller())
            any = true;
    if (any == hasVisibleAdvanced)
        return;
    // Stored before the toggle and the widgets are touched, so a recount that comes back through
    // MenuColumn::applyVisible with the same answer ends at the test above.
    hasVisibleAdvanced = any;
    if (!toggle)
        return;
    if (any)
        toggle->unhide();
    else if (toggle->hides() == 0)
        toggle->hide();
    setExpanded(false);
}

void MenuBox::setFullHeight() {
    for (auto& c : columns)
        c->setSizePolicy(4, 4);
    if (page != nullptr)
        page->setFullHeight(true);
}

// A menu without visible advanced widgets is active whenever it is not hidden; one that has them
// is active only while unfolded.
bool MenuBox::isActive() {
    if (isHidden())
        return false;
    if (!hasVisibleAdvanced)
        return true;
    return expanded;
}

std::int64_t MenuBox::getExtent() {
    if (sizeDivider == nullptr)
        return -1;
    return sizeDivider->axis == 0 ? getMinSize().x() : getMinSize().y();
}

// On false, `out` is left untouched. The reserved width comes from the parameter unscaled and is
// converted to the current metrics here.
bool MenuBox::headerLayout(GroupLayout& out) {
    Param* header = boundParam();
    if (kind != MeterBarMenu || header == nullptr)
        return false;
    out = groupLayoutOf(header);
    out.reserved = static_cast<std::int32_t>(look::scaled(*this, out.reserved));
    return true;
}

bool MenuBox::isAutoHidden() {
    if (hides() > 0)
        return true;
    // A folded menu whose widgets are all advanced has nothing in its content row, yet must not
    // count as hidden, or its toggle could not be reached.
    if (hasVisibleAdvanced)
        return false;
    return contentRow.isHidden();
}

// The title needs the flag too, because its inactive text colour is set on the title itself.
void MenuBox::refreshState() {
    const bool off = boundUnavailable();
    setStyleFlags(look::kInactiveFlag, off);
    if (title)
        title->setStyleFlags(look::kInactiveFlag, off);
}

// The title row does not count: a menu with a title but no shown column stays hidden.
bool MenuBox::isWantedVisible() const {
    if (!Box::isWantedVisible())
        return false;
    for (const auto& c : columns)
        if (c->isVisibleFlag() && !c->isFiller())
            return true;
    return false;
}

bool MenuBox::onHeaderPress(EventWindow* window) {
    if (!headerRow.capturePointer(window))
        return false;
    setExpanded(!expanded);
    return true;
}

bool MenuBox::onHeaderHover(EventWindow* window) {
    if (!hasVisibleAdvanced)
        return false;
    return headerRow.updateHover(window);
}

bool MenuBox::onLinkPress(EventWindow* window) {
    if (!capturePointer(window))
        return false;
    if (page != nullptr && page->selector != nullptr)
        page->selector->navigation()->openUrl(linkUrl);
    else
        std::fprintf(stderr, "URL \"%s\" should exist\n", linkUrl.c_str());
    return true;
}

void MenuBox::applyMetrics() {
    VisualController::applyMetrics();
    const bool meter = kind == MeterBarMenu;
    // With a spacing of 8, a small spacing of 4 and a border of 1, the title is inset by 13, or by
    // 8 when the columns are aligned.
    const std::int64_t pad = meter ? look::tinySpacing(*this)
                                   : look::spacing(*this) +
                                         (alignedColumns ? 0
                                                         : look::smallSpacing(*this) +
                                                               look::borderWidth(*this));
    if (title)
        title->setPadding(pad, pad, 0, 0);
    if (toggle) {
        const std::int64_t t = meter ? look::tinySpacing(*this) : look::smallSpacing(*this);
        toggle->setPadding(t, t, 0, 0);
    }
    // An untitled menu keeps a header minimum of 0 and gets the same 1.5 line heights as padding
    // instead. The casts cut off the fraction: a line height of 17 gives 25.
    std::int64_t header = 0;
    if (kind == Section || kind == List)
        header = static_cast<std::int64_t>(1.5 * look::lineHeight(*this, 5));
    else if (meter)
        header = static_cast<std::int64_t>(1.2 * look::lineHeight(*this, kSmallIconFont));
    headerRow.setMinSize(Dim(header, header));
    if (kind == Untitled)
        setPadding(0, 0, static_cast<std::int64_t>(1.5 * look::lineHeight(*this, 5)), 0);
    const std::int64_t inner = meter ? look::smallSpacing(*this) : look::spacing(*this);
    contentRow.setPadding(inner, inner, inner, inner);
    contentRow.setSpacing(inner);
    const std::int64_t col = meter ? look::tinySpacing(*this) : look::spacing(*this);
    for (auto& c : columns)
        c->setSpacing(col);
}

void MenuBox::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(look::colour(*this, look::panel));
    setBackgroundColour(look::colour(*this, look::dimOverlay), look::kInactiveFlag, true);
    if (!linkUrl.empty())
        setBackgroundColour(look::colour(*this, look::hoverWash), look::kHoveredFlag, true);
    if (kind == MeterBarMenu) {
        // The header row carries kOnFlag while the meter title is folded away, and then drops its
        // highlight for colour 0.
        headerRow.setBackgroundColour(look::colour(*this, look::highlight));
        if (toggle)
            headerRow.setBackgroundColour(0, kOnFlag);
    }
    if (toggle) {
        headerRow.setBackgroundColour(look::colour(*this, look::hoverWash),
                                      look::kHoveredFlag, true);
        if (kind != MeterBarMenu)
            toggle->onIcon.setIconColour(look::colour(*this, look::accent));
    }
    if (title) {
        title->setTextColour(look::colour(*this, kind == MeterBarMenu ? look::text : look::softText));
        title->setTextColour(look::colour(*this, look::hoverWash), look::kInactiveFlag);
    }
}

} // namespace gui
