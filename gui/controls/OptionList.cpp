/*
 * Keeps a column of option rows in two lists that must agree: the child boxes, which are laid out,
 * and `options`, which the caret and the picker walk. Adding and removing go through the methods
 * here so that both change together.
 */
#include "gui/controls/OptionList.h"

#include <algorithm>

namespace gui {

SimpleOption::SimpleOption(VisualController* parent, CodePoints text)
    : ActiveTextBox(parent, 0, std::move(text), TextLayout::Elided, 10, -1) {}

void SimpleOption::applyMetrics() {
    ActiveTextBox::applyMetrics();
    const std::int64_t b = metric::bevelWidth(dpi);
    setPadding(b, b, b, b);
}

void SimpleOption::applyColours() {
    ActiveTextBox::applyColours();
    applyOptionColours(colours() != nullptr ? *colours() : getPalette(), *this, *this);
}

OptionList::OptionList(VisualController* parent, bool notifyCaret)
    : VisualController(parent), OrderedMultiBox(1), CaretManager(this, 1),
      OptionPicker<int>(this, &options, notifyCaret, true) {}

void OptionList::applyMetrics() {
    VisualController::applyMetrics();
    setSpacing(metric::bevelWidth(dpi));
}

std::int64_t OptionList::getPreferredWidth() {
    std::int64_t w = 0;
    for (CaretType* r : options)
        w = std::max(w, r->getBox()->getPreferredSize().x());
    // Rows 40 and 70 wide with insets of 4 each side give 78; an empty list gives just the insets.
    return w + getInsets().left + getInsets().right;
}

void OptionList::setEnabled(bool on) {
    accepting = on;
    OrderedMultiBox::setEnabled(on);
}

bool OptionList::removeChild(Box* child) {
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [child](CaretType* r) { return r->getVisibilityBox() == child; }),
                  options.end());
    return OrderedMultiBox::removeChild(child);
}

void OptionList::removeAllChildren() {
    // The caret lets go first, while its row is still in the list.
    setCaret(nullptr, false, false);
    while (!childBoxes().empty())
        removeChild(childBoxes().back());
    options.clear();
    hasCurrent = false;
}

void OptionList::addOption(SimpleOption* row) {
    options.push_back(row);
    // The qualified call is needed because this class's own addChild does nothing.
    OrderedMultiBox::addChild(row);
}

} // namespace gui
