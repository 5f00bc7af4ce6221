#pragma once
// Several menus of a section side by side with one shared column of row
// labels on the left, so that the rows of all menus line up like a table.
// Above the menus a header per menu can open, close and scroll to it (only
// menus declared advanced are collapsible); the menus scroll sideways when
// the group is narrower than they are. Main thread only.

#include <memory>
#include <vector>

#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"
#include "gui/ResizableMultiBox.h"
#include "gui/ScrollableBox.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/Switches.h"

namespace gui {

class ControlGroup;

/// The header button of one menu of a control group.
class ControlGroupHeader : public Bound<FlatButton> {
public:
    ControlGroupHeader(ControlGroup* group, Param* menuParam, MenuBox* menu, bool collapsible);
    ~ControlGroupHeader() override;

    void applyMetrics() override;
    void applyColours() override;
    void refreshState() override;
    /// A click: opens, closes or scrolls to the menu (see the source).
    bool onClick(EventWindow* window);
    /// Opens or closes a collapsible menu: the toggle, the menu's hide and
    /// the selected look follow.
    void setOpen(bool on);

    const bool collapsible;
    MenuBox* menu;
    ControlGroup* group;
    std::unique_ptr<Toggle> toggle;
    bool open = false;
    ParamController<Param> binding;

private:
    ControlFunction<ControlGroupHeader> clickAction{this, &ControlGroupHeader::onClick};
};

class ControlGroup : public VisualController, public OrderedMultiBox, public MenuHolder,
                     public ParamBoundBox {
public:
    ControlGroup(VisualController* parent, Page* page, Param* groupParam);
    ~ControlGroup() override;

    void applyMetrics() override;
    void applyColours() override;
    MenuBox* addMenu(Param* menuParam, bool advanced, const std::string& url) override;
    std::vector<Box*> menuBoxes() const override { return menusBox.childBoxes(); }
    void refreshState() override;
    bool isWantedVisible() const override;
    bool applyVisible() override;
    void setExpanded(bool expanded) override;
    /// Children enter the group only through its own operations.
    void addChild(Box*) override {}

    void setLabelsHeader(Param* header);
    /// One row label; null (or a parameter of no label) gives an empty row.
    void addLabel(Param* row);
    MenuBox* createComplement();
    /// Closes every other open collapsible menu and the advanced parts of
    /// every other menu.
    void collapseOthers(ControlGroupHeader* caller);
    /// Shows the header row for two visible headers or a collapsible one.
    void applyHeaderRule();

    ResizableMultiBox headerBox{1, false};
    std::vector<std::unique_ptr<ControlGroupHeader>> headers;
    OrderedMultiBox menusBox{0};
    MenuBox labelsMenu;
    MenuColumn* labelColumn = nullptr;
    std::vector<std::unique_ptr<Box>> labelWidgets;
    std::unique_ptr<MenuBox> complement;
    OrderedMultiBox bodyRow{0};
    ScrollableBox menuScroller;
    Param* groupParam;

private:
    MenuColumn& labels();
};

} // namespace gui
