/*
 * Keeps the main child shown and hides the others; a required selection makes the first added
 * child the main one and refuses clearing it.
 */
#include "gui/SelectorBox.h"

namespace gui {

void SelectorBox::addChild(Box* child) {
    if (child == nullptr || child->parentBox() == this)
        return;
    Box::addChild(child);
    if (mainChild == nullptr && requireSelection_) {
        child->unhide();
        setMainChild(child);
    } else {
        child->hide();
    }
}

void SelectorBox::select(Box* child) {
    if (child == mainChild)
        return;
    if (child == nullptr && requireSelection_)
        return;
    if (child != nullptr && child->parentBox() != this)
        return;
    if (child != nullptr)
        child->unhide();
    // Escape reaches the old child after the new one is set, and before the old is hidden.
    Box* previous = mainChild;
    setMainChild(child);
    if (previous != nullptr) {
        previous->dispatch(EventKind::Escape, nullptr);
        previous->hide();
    }
}

} // namespace gui
