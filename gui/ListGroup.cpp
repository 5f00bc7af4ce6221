/*
 * Turns presses on a list's add and delete buttons into insertItem() and removeItem() calls, and
 * reads the list's count, limits and editability back into the buttons. The constructor makes the
 * delete column before any item column, because column() relies on that order. addRow() only
 * appends delete buttons: when the list shrinks, refreshButtons() hides the surplus ones, which
 * serve again when it grows.
 */
#include "gui/ListGroup.h"

#include "gui/IconTable.h"
#include "gui/StructureLook.h"
#include "gui/controls/IconBox.h"
#include "params/ListParams.h"

namespace gui {

namespace {

constexpr std::uint32_t kAddGlyph = 0xF0FE;
constexpr std::uint32_t kDeleteGlyph = 0xF2ED;

} // namespace

// --------------------------------------------------------------- DeleteButton

ListGroup::DeleteButton::DeleteButton(VisualController* parent, PListManager* list_, std::int32_t row_)
    : ThickButton(parent, iconOf(kIconFont, kDeleteGlyph), CodePoints{}, nullptr, false, false),
      list(list_), row(row_) {
    // The base is constructed before pressAction, so it is given a null callback and the real one
    // is attached here.
    callback = &pressAction;
}

void ListGroup::DeleteButton::applyMetrics() {
    ThickButton::applyMetrics();
    const std::int64_t side = look::buttonHeight(*this);
    setMinSize(Dim(side, side));
}

void ListGroup::DeleteButton::applyColours() {
    ThickButton::applyColours();
    if (IconBox* i = iconBox())
        i->setIconColour(look::colour(*this, look::text));
    setFaceColour(paletteColour(*this, PaletteEntry::alarm));
    faceBox().setBackgroundColour(look::colour(*this, look::panel), look::kInactiveFlag);
}

bool ListGroup::DeleteButton::onPress(EventWindow*) {
    // The row number is fixed for the button's life, so a press removes whichever item holds that
    // position now.
    if (list != nullptr)
        list->removeItem(0, row);
    return true;
}

// ------------------------------------------------------------------ ListGroup

ListGroup::ListGroup(VisualController* parent, Page* page_, PListManager* list_, Box* pageBox_,
                     bool headers, bool advanced)
    : MenuBox(parent, page_, list_, pageBox_, std::string(), true, MenuBox::List, nullptr),
      hasHeaders(headers), list(list_),
      addButton(this, iconOf(kIconFont, kAddGlyph), toCodePoints("Add item"), &addAction, true, false) {
    deleteColumn = addColumn(advanced, true);
    deleteColumn->headerLabel.setSizePolicy(3, 4);
    deleteColumn->setSizePolicy(0, 0);
    // The item columns' headers name them; the delete column has none, and an
    // empty label takes no room, which would lift its buttons one header
    // above their rows. A blank header keeps them level.
    deleteColumn->headerLabel.setText(std::u32string(1, U'\u00A0'), true);
    // The rows scroll sideways inside the menu.
    OrderedMultiBox::removeChild(&contentRow);
    scroller = std::make_unique<ScrollableBox>(this, &contentRow, false);
    // The scroller joins before addArea, which puts the add button below the rows.
    OrderedMultiBox::addChild(scroller.get());
    if (advanced)
        addAdvancedWidget(&addArea);
    addArea.addChild(&addButton);
    OrderedMultiBox::addChild(&addArea);
    bound->syncWidget();
    refreshButtons();
}

ListGroup::~ListGroup() {
    // The group owns these buttons while the delete column holds plain pointers to them.
    deleteButtons.clear();
    scroller.reset();
    // addButton is declared after addArea and so is destroyed first; detaching it here keeps
    // addArea from listing a dead child.
    addArea.removeAllChildren();
}

// With the delete column and two item columns, columns.size() is 3: index 1 gives columns[2],
// while index 2 fails the test (3 < 3) and appends. Index 7 would also append just one column,
// which then answers to index 2. For an existing column the advanced argument has no effect.
MenuColumn* ListGroup::column(int index, bool advanced) {
    if (index == -1)
        return deleteColumn;
    // columns[0] is the delete column; item column i follows it.
    if (index >= 0 && static_cast<std::size_t>(index) + 1 < columns.size())
        return columns[static_cast<std::size_t>(index) + 1].get();
    return addColumn(advanced, hasHeaders);
}

void ListGroup::addRow() {
    auto b = std::make_unique<DeleteButton>(this, list, static_cast<std::int32_t>(deleteButtons.size()));
    if (hasMetrics())
        b->catchUpWithParent();
    // The column gets the bare pointer; ownership goes to deleteButtons on the next line.
    deleteColumn->addWidget(b.get(), false, nullptr, 0.0f);
    deleteButtons.push_back(std::move(b));
    refreshButtons();
}

void ListGroup::refreshButtons() {
    if (list == nullptr)
        return;
    const long long count = list->getValue(5);
    const bool editable = list->isEditableInView(0);
    const bool unavailable = !list->available;
    const bool canAdd = editable && count < list->maximum;
    const bool addInactive = !canAdd || unavailable;
    addButton.setUnavailable(addInactive, addInactive);
    for (std::size_t i = 0; i < deleteButtons.size(); ++i) {
        const auto row = static_cast<long long>(i);
        // With minimum 1, firstEditable 1 and a count of 3, row 0 is locked and rows 1 and 2 can
        // be deleted. At a count of 1 nothing can, as the count must stay above the minimum.
        const bool canDelete = editable && count > list->minimum && count > row &&
                               row >= list->firstEditable;
        const bool inactive = !canDelete || unavailable;
        DeleteButton& b = *deleteButtons[i];
        b.setUnavailable(inactive, inactive);
        b.setVisible(count > row);
    }
}

bool ListGroup::onAdd(EventWindow*) {
    // The count serves as the insertion index: with 3 items, rows 0 to 2, the new one goes in at
    // 3.
    if (list != nullptr && !addButton.isUnavailable())
        list->insertItem(0, static_cast<int>(list->getValue(5)));
    return true;
}

void ListGroup::setEnabled(bool on) {
    Box::setEnabled(on);
    // Comes after the base call, so that the list's limits have the last word on the buttons'
    // state.
    refreshButtons();
}

void ListGroup::refreshState() {
    MenuBox::refreshState();
    refreshButtons();
}

void ListGroup::refreshChildren() {
    MenuBox::refreshChildren();
    refreshButtons();
}

void ListGroup::applyMetrics() {
    MenuBox::applyMetrics();
    const std::int64_t row = look::rowHeight(*this), spacing = look::spacing(*this);
    const std::int64_t small = look::smallSpacing(*this);
    scroller->setViewportMargins(row, -1000);
    scroller->enableScrolling(0, 2 * small + look::columnWidth(*this));
    scroller->setPadding(spacing, spacing, 0, 0);
    scroller->setScrollbarSize(0, spacing);
    // The scroller carries the spacing instead, so the row inside it has none of its own.
    contentRow.setPadding(0, 0, 0, 0);
    addArea.setPadding(spacing, spacing, spacing, spacing);
}

void ListGroup::applyColours() {
    MenuBox::applyColours();
    if (IconBox* i = addButton.iconBox())
        i->setIconColour(paletteColour(*this, PaletteEntry::ok));
}

} // namespace gui
