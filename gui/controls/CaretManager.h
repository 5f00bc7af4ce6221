#pragma once
// The keyboard caret of lists and trees: a highlight (style flag 4) the
// operator moves over the items with the arrow keys and the pointer, and the
// activation of the item under it (Return, a click). The manager installs its
// handlers on the host's box; the host says which item lies before, after or
// to the left of another and what activation does. Main thread only.

#include <vector>

#include "gui/Box.h"
#include "gui/Palette.h"

namespace gui {

class TextBox;

/// Style flags of caret items.
inline constexpr std::uint64_t kCaretFlag = 4;
inline constexpr std::uint64_t kSelectedFlag = 8;

/// An item the caret can stand on.
class CaretType {
public:
    virtual ~CaretType() = default;
    virtual Box* getBox() = 0;
    /// The box whose hidden state decides whether the item can take the caret.
    virtual Box* getVisibilityBox() = 0;
    virtual bool isUnderPointer() = 0;
    virtual void markSelected() = 0;
    virtual void markUnselected() = 0;
};

class CaretManager {
public:
    /// `mode` 0 tree, 1 list.
    CaretManager(Box* host, unsigned mode);
    virtual ~CaretManager() = default;

    virtual void setCaretVisible(bool visible, bool suppress, bool scrollTo);
    virtual CaretType* leftTargetOf(CaretType* item) = 0;
    virtual CaretType* previousTargetOf(CaretType* item) = 0;
    virtual CaretType* nextTargetOf(CaretType* item) = 0;
    virtual const std::vector<CaretType*>& hoverItems() = 0;
    virtual const std::vector<CaretType*>& keyItems() = 0;
    virtual void activateItem(CaretType* item, EventWindow* window) = 0;
    /// Tree mode: whether the item has children, is expanded, and its expand
    /// marker is under the pointer; toggling it. Lists answer false.
    virtual bool hasChildren(CaretType*) { return false; }
    virtual bool isExpanded(CaretType*) { return false; }
    virtual void setExpanded(CaretType*, bool) {}
    virtual bool isOverExpandMarker(CaretType*) { return false; }

    /// Moves the caret; true when the current item changed.
    bool setCaret(CaretType* item, bool activate, bool scrollTo);
    CaretType* stepBack(const std::vector<CaretType*>& items, CaretType* from);
    CaretType* stepForward(const std::vector<CaretType*>& items, CaretType* from);
    CaretType* firstVisibleItem();
    CaretType* lastVisibleItem();
    static bool isItemHidden(CaretType* item);
    static void showCaretOn(CaretType* item, bool on);
    /// Whether the pointer moved since the last keyboard step.
    bool pointerMovedSinceKey() const;

    CaretType* currentItem() const { return current; }
    bool isShown() const { return shown; }
    unsigned caretMode() const { return mode; }

    // ---- Handlers ----
    bool onPageLeft(EventWindow* window);
    bool onLeftKey(EventWindow* window);
    bool onRightKey(EventWindow* window);
    bool onUpKey(EventWindow* window);
    bool onDownKey(EventWindow* window);
    bool onReturnKey(EventWindow* window);
    bool onLeftPress(EventWindow* window);
    bool onPointerMove(EventWindow* window);

protected:
    /// The shared first steps of the keys; true when the key does more.
    bool keyPrelude(EventWindow* window, bool& consumed);
    bool moveTo(CaretType* target);

    unsigned mode;
    Box* host;
    bool shown = false;
    Loc keyPosition{-1000, -1000};
    ControlFunction<CaretManager> pageLeftHandler{this, &CaretManager::onPageLeft};
    ControlFunction<CaretManager> leftHandler{this, &CaretManager::onLeftKey};
    ControlFunction<CaretManager> rightHandler{this, &CaretManager::onRightKey};
    ControlFunction<CaretManager> upHandler{this, &CaretManager::onUpKey};
    ControlFunction<CaretManager> downHandler{this, &CaretManager::onDownKey};
    ControlFunction<CaretManager> returnHandler{this, &CaretManager::onReturnKey};
    ControlFunction<CaretManager> pressHandler{this, &CaretManager::onLeftPress};
    ControlFunction<CaretManager> moveHandler{this, &CaretManager::onPointerMove};
    CaretType* current = nullptr;
};

/// The colours of list options and tree rows by caret, unavailable and
/// selected flags.
void applyOptionColours(const Palette& palette, Box& row, TextBox& text);

} // namespace gui
