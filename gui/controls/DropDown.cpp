/*
 * Gives a button or a value box a popup list that opens from it, closes again and follows it when
 * it moves. DropDownBase works with raw pointers to an owner box, a popup layer, a caret and a
 * picker; opening and closing both go through setOpen, which fills, places and checks the list
 * before the caret goes onto the current choice. The concrete classes own the option list or tree
 * and hand it over with setListParts, so their destructors must clear those pointers and empty the
 * scroll box before they free it. DropDownBoxFrame draws its label, value and icon twice, once in
 * the closed box and once in the popup's header, and keeps both copies alike.
 */
#include "gui/controls/DropDown.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/TreeBox.h"
#include "params/PEnum.h"

namespace gui {

// ------------------------------------------------------------ DropDownBase

template <typename T>
DropDownBase<T>::DropDownBase(VisualController* parent, Box* layer, unsigned x, unsigned y,
                              bool firstClick, bool compactLook)
    : VisualController(parent), activateOnFirstClick(firstClick), compact(compactLook),
      xAlign(x), yAlign(y), popupLayer(layer) {
    popup.setFloating(true);
    popup.hide();
    // The popup becomes a child of the layer, not of the owner, so it neither moves nor recolours
    // with the owner. That is why positionPopup and the recolourChildren overrides exist. The
    // layer is not owned and must outlive this object, because the destructor calls it.
    if (popupLayer != nullptr)
        popupLayer->addChild(&popup);
    popup.setHandler(EventKind::LeftPress, &popupPressHandler);
    popup.setHandler(EventKind::PointerMove, &popupHoverHandler);
    popup.setCursorKind(2);
}

template <typename T> DropDownBase<T>::~DropDownBase() {
    // The content in the list belongs to the subclass and the list itself to a smart pointer, so
    // both are detached here and not freed through their parent box.
    if (list)
        list->removeAllChildren();
    popup.removeAllChildren();
    if (popupLayer != nullptr)
        popupLayer->removeChild(&popup);
}

// The callers below pass one object in all three roles: caret, picker and content. None of them is
// owned here. The list is appended to the popup, so whatever a constructor added before, such as
// the header row of DropDownBoxFrame, comes first.
template <typename T>
void DropDownBase<T>::setListParts(CaretManager* c, OptionPicker<T>* p, Box* content) {
    caret = c;
    picker = p;
    list = std::make_unique<ScrollableBox>(this, content, false);
    popup.addChild(list.get());
    // onListMove takes the pointer moves of the content and passes them to the caret's own
    // onPointerMove first, so hovering still moves the caret.
    content->setHandler(EventKind::PointerMove, &listMoveHandler);
}

// Makes `box` the one that opens the popup. Until this has run, applyColours and positionPopup do
// nothing, as both return early on a null owner.
template <typename T> void DropDownBase<T>::attachTo(Box* box) {
    owner = box;
    owner->setHandler(EventKind::PointerMove, &ownerMoveHandler);
    owner->setHandler(EventKind::LeftPress, &ownerPressHandler);
    owner->setHandler(EventKind::Escape, &pageLeftHandler);
    owner->setCursorKind(2);
}

// Subclasses call this first: it sets listPadding, which DropDownBoxFrame::preferredWidth reads,
// and a scrolling mode that they then replace with their own.
template <typename T> void DropDownBase<T>::applyMetrics() {
    VisualController::applyMetrics();
    listPadding = metric::bevelWidth(dpi);
    if (list) {
        list->setPadding(listPadding, listPadding, listPadding, listPadding);
        list->enableScrolling(1, 0);
    }
}

template <typename T> void DropDownBase<T>::applyColours() {
    VisualController::applyColours();
    if (owner == nullptr)
        return;
    using namespace PaletteEntry;
    owner->setBackgroundColour(paletteColour(*this, softWhite), StyleFlag::Hovered, true);
    // The compact look gives the owner a background for hovering but none for the open or
    // unavailable state.
    if (!compact) {
        owner->setBackgroundColour(0, StyleFlag::Unavailable);
        owner->setBackgroundColour(paletteColour(*this, softWhite), kOpenFlag);
        owner->setBackgroundColour(paletteColour(*this, softWhite), kOpenFlag | StyleFlag::Hovered);
    }
    popup.setBorderColour(paletteColour(*this, dimWhite));
    popup.setBorderColour(paletteColour(*this, dimWhite), StyleFlag::Unavailable);
    popup.setBackgroundColour(paletteColour(*this, softWhite));
    popup.setBackgroundColour(paletteColour(*this, faintWhite), StyleFlag::Unavailable);
}

// Opens or closes the popup. The loop runs at most twice: an opening that finds an empty list
// turns `open` to false and goes round once more to close. Asking for the state that already holds
// returns at once without calling the picker or the caret.
template <typename T> void DropDownBase<T>::setOpen(bool open) {
    for (;;) {
        if (open == isOpen)
            return;
        // Stored before the steps below, because positionPopup can call setOpen(false) from within
        // this call. With the old value still in place that nested call would see no change and
        // leave the popup showing.
        isOpen = open;
        if (owner != nullptr)
            owner->setStyleFlags(kOpenFlag, open);
        // Shown before it is placed: positionPopup counts a hidden popup as 0 wide, which would
        // put a right-aligned one at the wrong x.
        popup.setShown(open, true);
        if (!open) {
            if (caret != nullptr)
                caret->setCaretVisible(false, false, false);
            return;
        }
        // Comes before the isEmpty test and the placing, so a list that the picker fills here is
        // counted and measured with its new options.
        if (picker != nullptr)
            picker->beforeOpen();
        onOpened();
        positionPopup();
        // positionPopup closed the popup again because too little of the owner is visible. The
        // nested call has done the closing, so the caret must not be set.
        if (!isOpen)
            return;
        if (picker != nullptr && picker->isEmpty()) {
            open = false; // nothing to choose from: closed again at once
            continue;
        }
        // Puts the caret on the present choice and scrolls to it without activating it, so that
        // opening alone does not choose anything.
        if (picker != nullptr && caret != nullptr && picker->hasCurrentChoice())
            caret->setCaret(picker->currentOption(), false, true);
        return;
    }
}

// The second argument, the label's state, has no use at this level; DropDownBoxFrame applies it to
// its labels.
template <typename T> void DropDownBase<T>::setStateFlag(bool unavailable, bool) {
    if (owner != nullptr)
        owner->setStyleFlags(StyleFlag::Unavailable, unavailable);
    popup.setStyleFlags(StyleFlag::Unavailable, unavailable);
    if (list)
        list->setStyleFlags(StyleFlag::Unavailable, unavailable);
}

// Places the popup at the owner, or closes it when the owner is mostly out of view. It runs on
// opening and again while open, when the owner moves or its height changes, so callers must expect
// isOpen to be false afterwards.
template <typename T> void DropDownBase<T>::positionPopup() {
    if (owner == nullptr)
        return;
    const Rect& vis = owner->getVisibleRect();
    const std::int64_t x0 = vis.v[0].start(), x1 = vis.v[0].end();
    const std::int64_t y0 = vis.v[1].start(), y1 = vis.v[1].end();
    const Loc o = owner->getPosition();
    const Dim size = owner->isHidden() ? Dim(0, 0) : owner->getSize();
    const std::int64_t s = metric::spacing(dpi);
    // Closes when the owner's left or top edge is cut off by more than one spacing, or when less
    // than a quarter of its width or height is visible. With a spacing of 5 and a width of 200, a
    // cut of 5 on the left stays open, a cut of 6 closes, and so does a visible width below 50.
    if (x0 > o.x() + s || x1 - x0 < std::lroundf(static_cast<float>(size.x()) * 0.25f) ||
        y0 > o.y() + s || y1 - y0 < std::lroundf(static_cast<float>(size.y()) * 0.25f)) {
        setOpen(false);
        return;
    }
    std::int64_t x = o.x(), y = o.y();
    // 0 aligns the left edges, 1 the right edges, 2 uses the pointer. For 1, an owner at x 300
    // with width 100 and a popup 160 wide gives 300 + 100 - 160 = 240.
    if (xAlign == 1)
        x = o.x() + size.x() - (popup.isHidden() ? 0 : popup.getPreferredSize().x());
    else if (xAlign == 2)
        x = inputState().pointerPos.x();
    // 0 leaves the popup at the owner's top, so it covers the owner; 1 puts it directly below; 2
    // uses the pointer.
    if (yAlign == 1)
        y = o.y() + size.y();
    else if (yAlign == 2)
        y = inputState().pointerPos.y();
    // The positions so far share the owner's coordinates, while the popup's offset counts from the
    // content origin of its layer.
    const Loc origin = popupLayer != nullptr ? popupLayer->getContentOrigin() : Loc(0, 0);
    popup.setOffset(Loc(x - origin.x(), y - origin.y()));
}

template <typename T> bool DropDownBase<T>::onOwnerPress(EventWindow* window) {
    if (owner == nullptr || !owner->capturePointer(window))
        return false;
    setOpen(!isOpen);
    // Activate is sent whenever the press ends with the popup closed. That includes a press that
    // tried to open it and was undone by an empty list or by positionPopup.
    if (!isOpen)
        owner->callHandler(EventKind::Activate, window);
    return true;
}

template <typename T> bool DropDownBase<T>::onOwnerMove(EventWindow* window) {
    const bool r = owner->updateHover(window);
    if (r && caret != nullptr)
        caret->setCaretVisible(true, !caret->isShown(), false);
    return r;
}

// Closes the popup on a press that hits neither the owner nor the list, which includes its header
// and padding.
template <typename T> bool DropDownBase<T>::onPopupPress(EventWindow* window) {
    const bool captured = popup.capturePointer(window);
    // The popup may lie over its owner. Such a press is left to onOwnerPress, which toggles;
    // closing here as well would let that toggle open the popup again.
    if (owner != nullptr && owner->isHovered(window))
        return captured;
    if (captured && list && list->isUnderPointer())
        return captured;
    setOpen(false);
    return captured;
}

// Tries the cases from the inside out: an item that takes the caret, the popup around it, then the
// list or the owner. The caret is hidden when none of them has the pointer. True is returned just
// for the first case.
template <typename T> bool DropDownBase<T>::onListMove(EventWindow* window) {
    if (caret != nullptr && caret->onPointerMove(window))
        return true;
    if (popup.capturePointer(window)) {
        if (caret != nullptr)
            caret->setCaretVisible(true, !caret->isShown(), false);
        return false;
    }
    if ((list && list->capturePointer(window)) || (owner != nullptr && owner->isHovered(window)))
        return false;
    if (caret != nullptr)
        caret->setCaretVisible(false, false, false);
    return false;
}

// Bound to the owner's Escape event. It answers false while closed, so the key counts as handled
// only if it closed something.
template <typename T> bool DropDownBase<T>::onPageLeft(EventWindow*) {
    if (!isOpen)
        return false;
    setOpen(false);
    return true;
}

// The member definitions stand in this source and not in the header, so other sources can link
// just the types instantiated here. A new element type needs its own line.
template class DropDownBase<int>;
// The top-bar navigators' level buttons list pages.
class Page;
template class DropDownBase<Page*>;

// ------------------------------------------------------ DropDownButton<int>

DropDownButton<int>::DropDownButton(VisualController* parent, Box* layer, std::uint64_t iconValue)
    : DropDownBase<int>(parent, layer, 0, 1, false, false), OrderedMultiBox(0) {
    attachTo(this);
    // An icon value whose upper 32 bits are zero means no icon; `icon` then stays null and the
    // other methods test for that.
    if ((iconValue >> 32) != 0) {
        icon = std::make_unique<IconBox>(this, iconValue);
        icon->setSizePolicy(3, 3);
        addChild(icon.get());
    }
}

DropDownButton<int>::DropDownButton(VisualController* parent, Box* layer, int fontId,
                                    const CodePoints& text, std::uint64_t iconValue)
    : DropDownButton(parent, layer, iconValue) {
    // The delegated constructor has already added the icon, so the label follows it in the row.
    label = std::make_unique<TextBox>(this, fontId, text, TextLayout::Whole, -1, -1);
    label->setSizePolicy(3, 3);
    addChild(label.get());
}

DropDownButton<int>::~DropDownButton() {
    // The box holds raw pointers to its children, so they are detached before the label and icon
    // are freed.
    OrderedMultiBox::removeAllChildren();
    label.reset();
    icon.reset();
}

void DropDownButton<int>::setPartsEnabled(bool on) {
    if (icon)
        icon->setEnabled(on);
    if (label)
        label->setEnabled(on);
    // The qualified call matters: a plain setEnabled would reach the override below, which calls
    // this method again without end.
    OrderedMultiBox::setEnabled(on);
}

void DropDownButton<int>::setEnabled(bool on) { setPartsEnabled(on); }

void DropDownButton<int>::onPositionMoved() {
    OrderedMultiBox::onPositionMoved();
    // The popup sits in another layer and has to be moved along. This can also close it, when the
    // button scrolls out of view.
    if (isOpen)
        positionPopup();
}

void DropDownButton<int>::recolourChildren() {
    OrderedMultiBox::recolourChildren();
    // Replaces the default background set in DropDownBase::applyColours, so the popup matches what
    // is seen behind the button.
    popup.setBackgroundColour(getEffectiveBackground());
}

void DropDownButton<int>::setStateFlag(bool unavailable, bool labelUnavailable) {
    DropDownBase<int>::setStateFlag(unavailable, labelUnavailable);
    if (icon)
        icon->setStyleFlags(StyleFlag::Unavailable, unavailable);
    if (label)
        label->setStyleFlags(StyleFlag::Unavailable, unavailable);
}

void DropDownButton<int>::applyMetrics() {
    DropDownBase<int>::applyMetrics();
    if (list)
        list->enableScrolling(0, 0);
    setSpacing(metric::bevelWidth(dpi));
    if (icon) {
        const Dim g = icon->glyphSize();
        // The icon gets a square of 1.2 times the longer side of its glyph: a glyph of 16 by 20
        // gives 24 by 24.
        const std::int64_t d = std::lroundf(1.2f * static_cast<float>(std::max(g.x(), g.y())));
        icon->setMinSize(Dim(d, d));
    }
}

void DropDownButton<int>::applyColours() {
    DropDownBase<int>::applyColours();
    using namespace PaletteEntry;
    const ARGB looks[4][2] = {{paletteColour(*this, softWhite), 0},
                              {paletteColour(*this, halfBlack), StyleFlag::Unavailable},
                              {paletteColour(*this, PaletteEntry::text), StyleFlag::Enabled},
                              {paletteColour(*this, highlight), kOpenFlag}};
    for (const auto& [colour, mask] : looks) {
        if (icon)
            icon->setIconColour(colour, mask);
        if (label)
            label->setTextColour(colour, mask);
    }
}

// ----------------------------------------------------- ParamDropDownButton

ParamDropDownButton::ParamDropDownButton(VisualController* parent, Box* layer, int fontId,
                                         PEnum* param)
    : Bound<DropDownButton<int>>(parent, layer, fontId, param->getLabelCodePoints(),
                                 std::uint64_t{0}) {
    makeOptions(param);
}

ParamDropDownButton::ParamDropDownButton(VisualController* parent, Box* layer, PEnum* param,
                                         std::uint64_t iconValue)
    : Bound<DropDownButton<int>>(parent, layer, iconValue) {
    makeOptions(param);
}

// Shared by both constructors. The option list must exist before setListParts and
// attachHelpAndSync, which take pointers to it and its binding.
void ParamDropDownButton::makeOptions(PEnum* param) {
    options = std::make_unique<ParamOptionList<ParamDropDownButton>>(param, this, nullptr);
    setListParts(options.get(), options.get(), options.get());
    attachHelpAndSync(options->binding);
}

ParamDropDownButton::~ParamDropDownButton() {
    // The base class destructor runs after `options` is gone, so its own detaching would come too
    // late. The raw pointers are cleared and the list is emptied here while the options still
    // exist.
    picker = nullptr;
    caret = nullptr;
    if (list)
        list->removeAllChildren();
    options.reset();
}

// ------------------------------------------------------------ DropDownBox

const CodePoints& nothingEnteredText() {
    // Converted once, on the first call; the returned reference stays valid for later callers.
    static const CodePoints text = toCodePoints("-- nothing entered --");
    return text;
}

namespace {
constexpr std::uint32_t kChevronDown = 0xF078;
constexpr std::uint32_t kChevronUp = 0xF077;
// The placeholder's length plus two: 21 characters give a capacity of 23.
std::int32_t placeholderCapacity() {
    return static_cast<std::int32_t>(nothingEnteredText().size()) + 2;
}
} // namespace

// Builds two sets of parts: closedRow and openIcon in the box itself, headerRow with closeIcon in
// the popup. Alignment 0, 0 lays the popup over the box, so the header takes the place of the
// closed row while open. Without `withLabel` both label pointers stay null.
DropDownBoxFrame::DropDownBoxFrame(VisualController* parent, Box* layer, PEnum* param,
                                   bool withLabel, const WidgetStyle& style)
    : DropDownBase<int>(parent, layer, 0, 0, false, style.compact), OrderedMultiBox(0),
      valueText(this, 0, {}, TextLayout::Elided, 0, placeholderCapacity()),
      openIcon(this, iconOf(style.compact ? 8 : 9, kChevronDown)),
      headerValueText(this, 0, {}, TextLayout::Elided, 0, placeholderCapacity()),
      closeIcon(this, iconOf(style.compact ? 8 : 9, kChevronUp)), noLabel(style.noLabel) {
    attachTo(this);
    setDistribution(1);
    headerRow.setDistribution(1);
    if (withLabel) {
        for (auto* l : {&label, &headerLabel}) {
            *l = std::make_unique<TextBox>(this, 0, param->getLabelCodePoints(),
                                           TextLayout::Elided, 20, -1);
            (*l)->setSizePolicy(0, 3);
        }
        closedRow.addChild(label.get());
        headerTextRow.addChild(headerLabel.get());
    }
    valueText.setSizePolicy(4, 3);
    headerValueText.setSizePolicy(4, 3);
    closedRow.addChild(&valueText);
    headerTextRow.addChild(&headerValueText);
    addChild(&closedRow);
    headerRow.addChild(&headerTextRow);
    openIcon.setSizePolicy(3, 3);
    closeIcon.setSizePolicy(3, 3);
    addChild(&openIcon);
    headerRow.addChild(&closeIcon);
    // Added before a derived constructor calls setListParts, which puts the header above the list.
    popup.addChild(&headerRow);
    markLayoutDirty(false, false, true);
}

// Rows, texts and icons are members of this object and children of one another, so the links are
// cut before the members are destroyed. Clearing listPicker keeps preferredWidth from asking a
// list that the derived class has already freed.
DropDownBoxFrame::~DropDownBoxFrame() {
    listPicker = nullptr;
    if (list)
        list->removeAllChildren();
    popup.removeAllChildren();
    OrderedMultiBox::removeAllChildren();
    closedRow.removeAllChildren();
    headerRow.removeAllChildren();
    headerTextRow.removeAllChildren();
}

// Writes both copies, so the value does not change when the popup opens over the box. A null or
// empty text shows the placeholder.
void DropDownBoxFrame::showValueText(const char* text) {
    for (ActiveTextBox* v : {&valueText, &headerValueText}) {
        if (text != nullptr && text[0] != '\0')
            v->setText(text, true);
        else
            v->setCodePoints(nothingEnteredText(), false);
    }
}

void DropDownBoxFrame::setValueCapacity(std::int32_t capacity) {
    valueText.setCapacity(capacity);
    headerValueText.setCapacity(capacity);
}

void DropDownBoxFrame::setEnabled(bool on) {
    // The labels may be null; the cast keeps a null pointer null, so the test in the loop catches
    // them.
    for (Box* b : {static_cast<Box*>(label.get()), static_cast<Box*>(headerLabel.get()),
                   static_cast<Box*>(&valueText), static_cast<Box*>(&headerValueText),
                   static_cast<Box*>(&openIcon), static_cast<Box*>(&closeIcon)})
        if (b != nullptr)
            b->setEnabled(on);
    OrderedMultiBox::setEnabled(on);
}

void DropDownBoxFrame::onPositionMoved() {
    OrderedMultiBox::onPositionMoved();
    if (isOpen)
        positionPopup();
}

// Keeps the popup at least as wide as the box and leaves its height free. In the compact look the
// header also takes the box's height as its least width and height; otherwise applyMetrics sets
// the header's size.
void DropDownBoxFrame::syncPopupSize() {
    popup.setMinSize(Dim(allocatedSize.x(), 0));
    if (compact) {
        const std::int64_t h = isHidden() ? 0 : allocatedSize.y();
        headerRow.setMinSize(Dim(h, h));
    }
}

Dim DropDownBoxFrame::layout(const Dim& s) {
    if (isHidden())
        return allocatedSize;
    // Copied because the base layout overwrites allocatedSize. The comparison limits the popup
    // work to real changes: width affects its least size, height its position.
    const Dim before = allocatedSize;
    const Dim r = OrderedMultiBox::layout(s);
    if (isOpen) {
        if (allocatedSize.x() != before.x())
            syncPopupSize();
        if (allocatedSize.y() != before.y())
            positionPopup();
    }
    return r;
}

// Takes the larger of what the closed row and the popup need. Say wideUnit is 200, paddings and
// spacing 5, border 1, list padding 2. A list preferring 260 gives 270, cut to 200; a value text
// of 220 raises it to 230. With a label of 60 and an icon of 20 the row is 60 + 5 + 230 + 20 + 2 =
// 317. A list minimum of 150 makes the popup 150 + 10 + 2 + 4 = 166, so the result is 317.
std::int64_t DropDownBoxFrame::preferredWidth() {
    const std::int64_t wide = metric::wideUnit(dpi);
    std::int64_t listWidth = (listPicker != nullptr ? listPicker->getPreferredWidth() : 0) +
                             2 * valuePadding;
    if (!compact)
        listWidth = std::min(listWidth, wide);
    // The value shown may be no option of the list (an action names the
    // preset on air): it gets the room its whole text needs.
    listWidth = std::max(listWidth, valueText.measureWhole().x() + 2 * valuePadding);
    const std::int64_t border = compact ? 0 : 2 * borderWidth;
    // The wider of the two icons is counted, so both the closed row and the header fit.
    const std::int64_t row =
        (label ? label->getPreferredSize().x() + rowSpacing : 0) + listWidth +
        std::max(openIcon.getPreferredSize().x(), closeIcon.getPreferredSize().x()) + border;
    const std::int64_t popupWidth = (listPicker != nullptr ? listPicker->getMinimumWidth() : 0) +
                                    metric::of(dpi, DPI::ScrollBar, 10) + border + 2 * listPadding;
    std::int64_t w = std::max(row, popupWidth);
    // This limit comes last and so also cuts the room given to the value text and the popup.
    if (noLabel)
        w = std::min(w, wide);
    return w;
}

bool DropDownBoxFrame::takePreferredSizeDirty() {
    // The base call answers whether the size was out of date. Just in that case is the width
    // worked out again, and it can raise preferredSize but not lower it.
    if (!OrderedMultiBox::takePreferredSizeDirty())
        return false;
    explicitPreferredSize[0] = preferredWidth();
    preferredSize.x() = std::max(preferredSize.x(), explicitPreferredSize[0]);
    return true;
}

void DropDownBoxFrame::recolourChildren() {
    OrderedMultiBox::recolourChildren();
    popup.setBackgroundColour(getEffectiveBackground());
}

void DropDownBoxFrame::applyMetrics() {
    DropDownBase<int>::applyMetrics();
    borderWidth = metric::lineWidth(dpi);
    valuePadding = labelPadding = rowSpacing = metric::spacing(dpi);
    for (TextBox* l : {label.get(), headerLabel.get()})
        if (l != nullptr)
            l->setPadding(labelPadding, labelPadding, 0, 0);
    if (!compact) {
        const std::int64_t row = metric::rowHeight(dpi);
        setMinSize(Dim(row, row));
        // The popup draws its own border around the header, so the header is smaller by both
        // lines: a row of 35 gives 33, and with the border it is as high as the box.
        headerRow.setMinSize(Dim(row - 2 * borderWidth, row - 2 * borderWidth));
        setBorderWidths(borderWidth, borderWidth, borderWidth, borderWidth);
        popup.setBorderWidths(borderWidth, borderWidth, borderWidth, borderWidth);
        markLayoutDirty(false, false, true);
    }
    valueText.setPadding(valuePadding, valuePadding, 0, 0);
    headerValueText.setPadding(valuePadding, valuePadding, 0, 0);
    // Replaces the scrolling mode set by the base class, so it has to follow that call.
    if (list)
        list->enableScrolling(0, -1);
    closedRow.setSpacing(rowSpacing);
    headerTextRow.setSpacing(rowSpacing);
    const std::int64_t bevel = metric::bevelWidth(dpi);
    openIcon.setPadding(bevel, bevel, 0, 0);
    closeIcon.setPadding(bevel, bevel, 0, 0);
    // Has to stay last: preferredWidth reads the border, paddings and spacing set above and
    // measures the texts and icons with their new padding.
    setPreferredSize(0, preferredWidth());
}

void DropDownBoxFrame::applyColours() {
    DropDownBase<int>::applyColours();
    using namespace PaletteEntry;
    const ARGB textColour = paletteColour(*this, PaletteEntry::text);
    const ARGB soft = paletteColour(*this, softWhite);
    setBorderColour(soft);
    setBorderColour(paletteColour(*this, faintWhite), StyleFlag::Unavailable);
    if (label) {
        label->setTextColour(textColour);
        label->setTextColour(soft, StyleFlag::Unavailable);
    }
    if (headerLabel) {
        headerLabel->setTextColour(textColour);
        headerLabel->setTextColour(paletteColour(*this, mistWhite), StyleFlag::Unavailable);
    }
    valueText.setBackgroundColour(paletteColour(*this, faintWhite), StyleFlag::Enabled);
    headerValueText.setBackgroundColour(soft, StyleFlag::Enabled);
    for (ActiveTextBox* v : {&valueText, &headerValueText}) {
        // Zero is a fully transparent colour, so an unavailable value loses its field background
        // and shows the box behind it.
        v->setBackgroundColour(0, StyleFlag::Unavailable);
        v->setTextColour(textColour);
        v->setTextColour(soft, StyleFlag::Unavailable);
    }
    for (IconBox* i : {&openIcon, &closeIcon}) {
        i->setIconColour(textColour);
        i->setIconColour(soft, StyleFlag::Unavailable);
    }
}

void DropDownBoxFrame::setStateFlag(bool unavailable, bool labelUnavailable) {
    DropDownBase<int>::setStateFlag(unavailable, labelUnavailable);
    for (Box* b : {static_cast<Box*>(&valueText), static_cast<Box*>(&headerValueText),
                   static_cast<Box*>(&openIcon), static_cast<Box*>(&closeIcon)})
        b->setStyleFlags(StyleFlag::Unavailable, unavailable);
    // The labels follow their own flag, so a label can look available while its value does not.
    for (TextBox* l : {label.get(), headerLabel.get()})
        if (l != nullptr)
            l->setStyleFlags(StyleFlag::Unavailable, labelUnavailable);
}

// Builds either a tree or a flat option list, depending on treeOptions. Exactly one of `tree` and
// `options` is set from here on, and the methods below rely on it: they test `tree` and otherwise
// use `options` without a null check.
DropDownBox::DropDownBox(VisualController* parent, Box* layer, PEnum* param, bool withLabel,
                         const WidgetStyle& style)
    : Bound<DropDownBoxFrame>(parent, layer, param, withLabel, style) {
    if (param->treeOptions) {
        tree = std::make_unique<ParamTreeBox>(param, this, style.linkedParameter);
        listPicker = tree.get();
        setListParts(tree.get(), tree.get(), tree.get());
        attachHelpAndSync(tree->binding);
    } else {
        options =
            std::make_unique<ParamOptionList<DropDownBox>>(param, this, style.linkedParameter);
        listPicker = options.get();
        setListParts(options.get(), options.get(), options.get());
        attachHelpAndSync(options->binding);
    }
    // The frame's constructor ran while listPicker was still null. Marking the layout again lets
    // the width take the list into account.
    markLayoutDirty(false, false, true);
}

void DropDownBox::onParamOptionsChanged() {
    if (tree)
        tree->rebuild();
    else
        options->rebuild();
}

void DropDownBox::onParamValueChanged() {
    if (tree)
        tree->syncValue();
    else
        options->followValue();
}

void DropDownBox::refreshState() {
    if (tree)
        tree->syncState();
    else
        options->followState();
}

// Passes the state to the list object; the frame's own setEnabled is not called from here.
void DropDownBox::setEnabled(bool on) {
    if (tree)
        tree->followEnabled(on);
    else
        options->followEnabled(on);
}

DropDownBox::~DropDownBox() {
    listPicker = nullptr; // the list goes first: no size step may ask it
    picker = nullptr;
    caret = nullptr;
    // The scroll box still refers to the tree or option list as its content, so it is emptied
    // before either is freed.
    if (list)
        list->removeAllChildren();
    options.reset();
    tree.reset();
}

} // namespace gui
