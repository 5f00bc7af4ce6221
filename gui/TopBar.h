#pragma once
// The strip at the top of the window: the left and right top-bar
// navigators, the preset group (preset selector and the reset action) and
// the tools group (about, bypass). Main thread only.

#include <memory>

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"

namespace gui {

class Navigation;
class TopBarNavigator;
struct InterfaceOptions;

class TopBar : public VisualController, public OrderedMultiBox {
public:
    explicit TopBar(VisualController* parent);
    ~TopBar() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Adds the left and right groups to the bar.
    void attachGroups();
    /// Places the navigators and the preset group as the options say.
    void configure(const InterfaceOptions& options, Navigation* navigation, Box* dropDownLayer);

    OrderedMultiBox leftGroup{0};
    OrderedMultiBox rightGroup{0};
    std::unique_ptr<TopBarNavigator> leftNavigator;
    std::unique_ptr<TopBarNavigator> rightNavigator;
    OrderedMultiBox presetGroup{0};
    OrderedMultiBox toolsGroup{0};
};

} // namespace gui
