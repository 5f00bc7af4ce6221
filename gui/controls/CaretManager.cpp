#include "gui/controls/CaretManager.h"

#include <algorithm>

#include "gui/controls/ControlLook.h"
#include "gui/controls/TextBox.h"

namespace gui {

namespace {
const Loc kNoPosition{-1000, -1000};
}

CaretManager::CaretManager(Box* h, unsigned m) : mode(m), host(h) {
    host->setHandler(EventKind::Escape, &pageLeftHandler);
    host->setHandler(EventKind::Left, &leftHandler);
    host->setHandler(EventKind::Right, &rightHandler);
    host->setHandler(EventKind::Up, &upHandler);
    host->setHandler(EventKind::Down, &downHandler);
    host->setHandler(EventKind::Return, &returnHandler);
    host->setHandler(EventKind::LeftPress, &pressHandler);
    host->setHandler(EventKind::PointerMove, &moveHandler);
}

bool CaretManager::isItemHidden(CaretType* item) {
    return item == nullptr || item->getVisibilityBox()->isHidden();
}

void CaretManager::showCaretOn(CaretType* item, bool on) {
    if (item != nullptr)
        item->getBox()->setStyleFlags(kCaretFlag, on);
}

void CaretManager::setCaretVisible(bool visible, bool suppress, bool scrollTo) {
    if (!visible)
        keyPosition = kNoPosition;
    shown = visible && !suppress;
    if (current != nullptr) {
        showCaretOn(current, shown);
        if (shown && scrollTo)
            current->getBox()->requestVisible();
    }
}

bool CaretManager::setCaret(CaretType* item, bool activate, bool scrollTo) {
    const bool changed = item != current;
    if (changed) {
        showCaretOn(current, false);
        current = item;
    }
    setCaretVisible(activate || (item != nullptr && shown), false, scrollTo);
    return changed;
}

CaretType* CaretManager::stepBack(const std::vector<CaretType*>& items, CaretType* from) {
    if (items.empty() || items.front() == from)
        return from;
    auto it = std::find(items.begin(), items.end(), from);
    CaretType* candidate = it == items.end() ? items.back() : *(it - 1);
    if (isItemHidden(candidate))
        candidate = previousTargetOf(candidate);
    return isItemHidden(candidate) ? from : candidate;
}

CaretType* CaretManager::stepForward(const std::vector<CaretType*>& items, CaretType* from) {
    if (items.empty())
        return from;
    auto it = std::find(items.begin(), items.end(), from);
    if (it == items.end() || it + 1 == items.end())
        return items.back();
    CaretType* candidate = *(it + 1);
    if (isItemHidden(candidate))
        candidate = nextTargetOf(candidate);
    return isItemHidden(candidate) ? from : candidate;
}

CaretType* CaretManager::firstVisibleItem() {
    for (CaretType* i : keyItems())
        if (!isItemHidden(i))
            return i;
    return nullptr;
}

CaretType* CaretManager::lastVisibleItem() {
    const auto& items = keyItems();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!isItemHidden(*it))
            return *it;
    return nullptr;
}

bool CaretManager::pointerMovedSinceKey() const {
    return keyPosition == kNoPosition || keyPosition != inputState().pointerPos;
}

bool CaretManager::keyPrelude(EventWindow* window, bool& consumed) {
    consumed = false;
    if (!host->capturePointer(window))
        return false;
    consumed = true;
    keyPosition = inputState().pointerPos;
    if (current == nullptr) {
        current = firstVisibleItem();
        setCaretVisible(true, false, true);
        return false;
    }
    if (!shown) {
        setCaretVisible(true, false, true);
        return false;
    }
    return true;
}

bool CaretManager::moveTo(CaretType* target) {
    if (target != current) {
        showCaretOn(current, false);
        current = target;
    }
    setCaretVisible(true, false, true);
    keyPosition = inputState().pointerPos;
    return true;
}

bool CaretManager::onLeftKey(EventWindow* window) {
    bool consumed = false;
    if (!keyPrelude(window, consumed))
        return consumed;
    if (mode == 0 && isExpanded(current)) {
        if (hasChildren(current))
            setExpanded(current, false);
        return true;
    }
    return moveTo(leftTargetOf(current));
}

bool CaretManager::onRightKey(EventWindow* window) {
    bool consumed = false;
    if (!keyPrelude(window, consumed))
        return consumed;
    if (mode == 0 && hasChildren(current) && !isExpanded(current)) {
        setExpanded(current, true);
        return true;
    }
    return moveTo(nextTargetOf(current));
}

bool CaretManager::onUpKey(EventWindow* window) {
    bool consumed = false;
    if (!keyPrelude(window, consumed))
        return consumed;
    return moveTo(previousTargetOf(current));
}

bool CaretManager::onDownKey(EventWindow* window) {
    bool consumed = false;
    if (!keyPrelude(window, consumed))
        return consumed;
    return moveTo(nextTargetOf(current));
}

bool CaretManager::onReturnKey(EventWindow* window) {
    bool consumed = false;
    if (!keyPrelude(window, consumed))
        return consumed;
    activateItem(current, window);
    return true;
}

bool CaretManager::onLeftPress(EventWindow* window) {
    const bool captured = host->capturePointer(window);
    if (current != nullptr) {
        if (!captured) {
            setCaretVisible(false, shown, true);
            return false;
        }
        if (mode == 0 && isOverExpandMarker(current)) {
            setExpanded(current, !isExpanded(current));
            keyPosition = kNoPosition;
            return true;
        }
        if (current->isUnderPointer()) {
            activateItem(current, window);
            keyPosition = kNoPosition;
            return true;
        }
    }
    setCaretVisible(captured, shown, true);
    if (captured)
        keyPosition = kNoPosition;
    return false;
}

bool CaretManager::onPointerMove(EventWindow* window) {
    if (!host->isPointerTarget(window)) {
        const bool c = host->hasPointerCapture(window);
        setCaretVisible(c, !shown, false);
        return c;
    }
    host->becomeHoverBox(window);
    if (window != nullptr)
        window->setCursorKind(host->getCursorKind());
    if (host->capturePointer(window)) {
        for (CaretType* item : hoverItems()) {
            if (isItemHidden(item) || !item->isUnderPointer())
                continue;
            if (pointerMovedSinceKey()) {
                if (item != current) {
                    showCaretOn(current, false);
                    current = item;
                }
                setCaretVisible(true, false, false);
            }
            keyPosition = kNoPosition;
            return true;
        }
    }
    keyPosition = inputState().pointerPos;
    const bool c = host->hasPointerCapture(window);
    setCaretVisible(c, !shown, false);
    return c;
}

bool CaretManager::onPageLeft(EventWindow*) {
    keyPosition = kNoPosition;
    setCaretVisible(false, false, false);
    return false;
}

void applyOptionColours(const Palette& palette, Box& row, TextBox& text) {
    using namespace PaletteEntry;
    row.setBackgroundColour(palette.colour(faintWhite));
    row.setBackgroundColour(palette.colour(highlight), kCaretFlag);
    row.setBackgroundColour(palette.colour(halfBlack), StyleFlag::Unavailable, true);
    row.setBackgroundColour(palette.colour(softWhite), kCaretFlag | StyleFlag::Unavailable);
    row.setBackgroundColour(palette.colour(dimWhite), kSelectedFlag, true);
    text.setTextColour(palette.colour(PaletteEntry::text));
    text.setTextColour(palette.colour(softWhite), StyleFlag::Unavailable);
}

} // namespace gui
