/*
 * Lays out the strip along the top of a window as nested boxes: a left and a right group sit in
 * the bar, and the navigators, preset group and tools group sit in those. attachGroups hangs the
 * two outer groups in the bar, and configure then fills them from the options. Metrics and colours
 * arrive through the controller cascade.
 */
#include "gui/TopBar.h"

#include "gui/IconTable.h"
#include "gui/Interface.h"
#include "gui/Navigation.h"
#include "gui/StructureLook.h"

namespace gui {

TopBar::TopBar(VisualController* parent) : VisualController(parent), OrderedMultiBox(0) {}

TopBar::~TopBar() {
    // Members die in reverse order of declaration, so the inner boxes go before leftGroup and
    // rightGroup. Emptying every group first means none still lists a box that is already gone.
    OrderedMultiBox::removeAllChildren();
    leftGroup.removeAllChildren();
    rightGroup.removeAllChildren();
    presetGroup.removeAllChildren();
    toolsGroup.removeAllChildren();
}

void TopBar::attachGroups() {
    Box::attachInOrder(&leftGroup, this, nullptr);
    Box::attachInOrder(&rightGroup, this, nullptr);
}

void TopBar::configure(const InterfaceOptions& options, Navigation* navigation, Box* layer) {
    leftGroup.setSizePolicy(0, 4);
    rightGroup.setSizePolicy(2, 4);
    const std::uint32_t font = options.smallTopBarIcons != 0 ? kSmallIconFont : kLargeIconFont;
    // The navigators are built on the first call and kept while unshown, so a later call only
    // moves them in or out of their group.
    if (!leftNavigator) {
        leftNavigator = std::make_unique<TopBarNavigator>(navigation, font, layer,
                                                          options.topBarHistoryButtons == 1);
        // If the bar already has its metrics, the cascade has run without the new navigator, which
        // therefore takes metrics and colours now.
        if (hasMetrics())
            leftNavigator->catchUpWithParent();
    }
    if (options.topBarNavigatorsShown == 1)
        Box::attachInOrder(leftNavigator.get(), &leftGroup, nullptr);
    else
        leftGroup.removeChild(leftNavigator.get());
    if (options.presetControl != 0)
        Box::attachInOrder(&presetGroup, &leftGroup, nullptr);
    else
        leftGroup.removeChild(&presetGroup);
    if (!rightNavigator) {
        rightNavigator = std::make_unique<TopBarNavigator>(navigation, font, layer, false);
        if (hasMetrics())
            rightNavigator->catchUpWithParent();
    }
    if (options.topBarNavigatorsShown == 1)
        Box::attachInOrder(rightNavigator.get(), &rightGroup, nullptr);
    else
        rightGroup.removeChild(rightNavigator.get());
    Box::attachInOrder(&toolsGroup, &rightGroup, nullptr);
}

void TopBar::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t s = look::smallSpacing(*this);
    setSpacing(s);
    leftGroup.setSpacing(s);
    rightGroup.setSpacing(s);
    toolsGroup.setSpacing(s);
    presetGroup.setSpacing(look::tinySpacing(*this));
    setMinSize(Dim(look::rowHeight(*this), look::rowHeight(*this)));
}

void TopBar::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(look::colour(*this, look::highlight));
}

} // namespace gui
