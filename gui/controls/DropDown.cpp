#include "gui/controls/DropDown.h"

#include <algorithm>
#include <cmath>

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
    if (popupLayer != nullptr)
        popupLayer->addChild(&popup);
    popup.setHandler(EventKind::LeftPress, &popupPressHandler);
    popup.setHandler(EventKind::PointerMove, &popupHoverHandler);
    popup.setCursorKind(2);
}

template <typename T> DropDownBase<T>::~DropDownBase() {
    if (list)
        list->removeAllChildren();
    popup.removeAllChildren();
    if (popupLayer != nullptr)
        popupLayer->removeChild(&popup);
}

template <typename T>
void DropDownBase<T>::setListParts(CaretManager* c, OptionPicker<T>* p, Box* content) {
    caret = c;
    picker = p;
    list = std::make_unique<ScrollableBox>(this, content, false);
    popup.addChild(list.get());
    content->setHandler(EventKind::PointerMove, &listMoveHandler);
}

template <typename T> void DropDownBase<T>::attachTo(Box* box) {
    owner = box;
    owner->setHandler(EventKind::PointerMove, &ownerMoveHandler);
    owner->setHandler(EventKind::LeftPress, &ownerPressHandler);
    owner->setHandler(EventKind::Escape, &pageLeftHandler);
    owner->setCursorKind(2);
}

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

template <typename T> void DropDownBase<T>::setOpen(bool open) {
    for (;;) {
        if (open == isOpen)
            return;
        isOpen = open;
        if (owner != nullptr)
            owner->setStyleFlags(kOpenFlag, open);
        popup.setShown(open, true);
        if (!open) {
            if (caret != nullptr)
                caret->setCaretVisible(false, false, false);
            return;
        }
        if (picker != nullptr)
            picker->beforeOpen();
        onOpened();
        positionPopup();
        if (!isOpen)
            return;
        if (picker != nullptr && picker->isEmpty()) {
            open = false; // nothing to choose from: closed again at once
            continue;
        }
        if (picker != nullptr && caret != nullptr && picker->hasCurrentChoice())
            caret->setCaret(picker->currentOption(), false, true);
        return;
    }
}

template <typename T> void DropDownBase<T>::setStateFlag(bool unavailable, bool) {
    if (owner != nullptr)
        owner->setStyleFlags(StyleFlag::Unavailable, unavailable);
    popup.setStyleFlags(StyleFlag::Unavailable, unavailable);
    if (list)
        list->setStyleFlags(StyleFlag::Unavailable, unavailable);
}

template <typename T> void DropDownBase<T>::positionPopup() {
    if (owner == nullptr)
        return;
    const Rect& vis = owner->getVisibleRect();
    const std::int64_t x0 = vis.v[0].start(), x1 = vis.v[0].end();
    const std::int64_t y0 = vis.v[1].start(), y1 = vis.v[1].end();
    const Loc o = owner->getPosition();
    const Dim size = owner->isHidden() ? Dim(0, 0) : owner->getSize();
    const std::int64_t s = metric::spacing(dpi);
    if (x0 > o.x() + s || x1 - x0 < std::lroundf(static_cast<float>(size.x()) * 0.25f) ||
        y0 > o.y() + s || y1 - y0 < std::lroundf(static_cast<float>(size.y()) * 0.25f)) {
        setOpen(false);
        return;
    }
    std::int64_t x = o.x(), y = o.y();
    if (xAlign == 1)
        x = o.x() + size.x() - (popup.isHidden() ? 0 : popup.getPreferredSize().x());
    else if (xAlign == 2)
        x = inputState().pointerPos.x();
    if (yAlign == 1)
        y = o.y() + size.y();
    else if (yAlign == 2)
        y = inputState().pointerPos.y();
    const Loc origin = popupLayer != nullptr ? popupLayer->getContentOrigin() : Loc(0, 0);
    popup.setOffset(Loc(x - origin.x(), y - origin.y()));
}

template <typename T> bool DropDownBase<T>::onOwnerPress(EventWindow* window) {
    if (owner == nullptr || !owner->capturePointer(window))
        return false;
    setOpen(!isOpen);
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

template <typename T> bool DropDownBase<T>::onPopupPress(EventWindow* window) {
    const bool captured = popup.capturePointer(window);
    if (owner != nullptr && owner->isHovered(window))
        return captured;
    if (captured && list && list->isUnderPointer())
        return captured;
    setOpen(false);
    return captured;
}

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

template <typename T> bool DropDownBase<T>::onPageLeft(EventWindow*) {
    if (!isOpen)
        return false;
    setOpen(false);
    return true;
}

template class DropDownBase<int>;

// ------------------------------------------------------ DropDownButton<int>

DropDownButton<int>::DropDownButton(VisualController* parent, Box* layer, std::uint64_t iconValue)
    : DropDownBase<int>(parent, layer, 0, 1, false, false), OrderedMultiBox(0) {
    attachTo(this);
    if ((iconValue >> 32) != 0) {
        icon = std::make_unique<IconBox>(this, iconValue);
        icon->setSizePolicy(3, 3);
        addChild(icon.get());
    }
}

DropDownButton<int>::DropDownButton(VisualController* parent, Box* layer, int fontId,
                                    const CodePoints& text, std::uint64_t iconValue)
    : DropDownButton(parent, layer, iconValue) {
    label = std::make_unique<TextBox>(this, fontId, text, TextLayout::Whole, -1, -1);
    label->setSizePolicy(3, 3);
    addChild(label.get());
}

DropDownButton<int>::~DropDownButton() {
    OrderedMultiBox::removeAllChildren();
    label.reset();
    icon.reset();
}

void DropDownButton<int>::setPartsEnabled(bool on) {
    if (icon)
        icon->setEnabled(on);
    if (label)
        label->setEnabled(on);
    OrderedMultiBox::setEnabled(on);
}

void DropDownButton<int>::setEnabled(bool on) { setPartsEnabled(on); }

void DropDownButton<int>::onPositionMoved() {
    OrderedMultiBox::onPositionMoved();
    if (isOpen)
        positionPopup();
}

void DropDownButton<int>::recolourChildren() {
    OrderedMultiBox::recolourChildren();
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

void ParamDropDownButton::makeOptions(PEnum* param) {
    options = std::make_unique<ParamOptionList<ParamDropDownButton>>(param, this, nullptr);
    setListParts(options.get(), options.get(), options.get());
    attachHelpAndSync(options->binding);
}

ParamDropDownButton::~ParamDropDownButton() {
    if (list)
        list->removeAllChildren();
    options.reset();
}

} // namespace gui
