#pragma once
// A menu: a title from its parameter, then columns (or, in a meter bar,
// rows) of widgets. Widgets and whole columns can be advanced: hidden
// until the operator unfolds the menu with the toggle in its title row.
// A menu with a link url opens that page when clicked. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/ParamTextFields.h"
#include "gui/controls/SizeDivider.h"
#include "gui/controls/Switches.h"

class Param;

namespace gui {

class MenuBox;
class MenuColumn;
class Page;

/// A box that binds one parameter to itself: its visibility follows the
/// parameter's, and its refreshState hook sees the parameter's state.
class ParamBoundBox : public ParamWidget {
public:
    explicit ParamBoundBox(Box* self) : self(self) {}
    void setVisible(bool on) override { self->setVisible(on); }
    void setEnabled(bool on) override { self->setEnabled(on); }
    /// Binds `param` (nothing for null) and brings the box in line with it.
    void bindParam(Param* param, bool withHelp, bool sync);
    Param* boundParam() const { return bound ? bound->getParam() : nullptr; }
    /// The bound parameter exists and is unavailable.
    bool boundUnavailable() const;

protected:
    std::unique_ptr<ParamController<Param>> bound;

private:
    Box* self;
};

/// The common holder of widgets: a menu column or a group inside one.
class WidgetHolder : public VisualController, public OrderedMultiBox {
public:
    /// An empty cell (a layout item of id -1): lets the pointer through.
    class Filler : public VisualController, public Box {
    public:
        explicit Filler(WidgetHolder* holder);
        void applyMetrics() override;
        WidgetHolder* holder;
    };

    WidgetHolder(VisualController* parent, MenuBox* owner, MenuColumn* column, int axis,
                 bool advanced);

    /// Adds a widget: advanced ones (or all of an advanced holder) join the
    /// menu's advanced part; in a meter bar the widget is weighted.
    virtual void addWidget(Box* widget, bool advanced, float weight);
    bool isWantedVisible() const override;
    /// Children come in only through addWidget.
    void addChild(Box*) override {}
    int holderAxis() const { return axis; }

    MenuBox* owner;
    MenuColumn* column;
    bool advanced;
};

/// A nested row or column inside a column (a layout "group").
class WidgetGroup : public WidgetHolder {
public:
    WidgetGroup(WidgetHolder* parent, bool advanced);
    void applyMetrics() override;
    /// A check box line: when the control the box switches is shown or
    /// hidden, the box hides or shows its own label.
    bool applyVisible() override;

    ParamSwitch<PBool>* namedSwitch = nullptr;
};

/// One column of a menu (a row in a meter-bar menu).
class MenuColumn : public WidgetHolder {
public:
    MenuColumn(MenuBox* owner, int axis, bool advanced, bool labelled);
    ~MenuColumn() override;

    /// As WidgetHolder::addWidget; the first label parameter of an
    /// unlabelled column names it.
    void addWidget(Box* widget, bool advanced, Param* label, float weight);
    void addWidget(Box* widget, bool advanced, float weight) override {
        addWidget(widget, advanced, nullptr, weight);
    }
    bool applyVisible() override;

    bool labelled;
    ParamLabel headerLabel;
};

/// A menu of a page section, meter bar, control group or list group.
class MenuBox : public VisualController, public OrderedMultiBox, public SizeGroup, public ParamBoundBox {
public:
    enum Kind : std::int32_t { Section = 0, MeterBarMenu = 1, Untitled = 2, List = 3 };

    MenuBox(VisualController* parent, Page* page, Param* param, Box* pageBox, std::string linkUrl,
            bool alignedColumns, Kind kind, SizeDivider* divider);
    ~MenuBox() override;

    void applyMetrics() override;
    void applyColours() override;

    /// A new column (advanced ones start hidden unless the menu is open).
    MenuColumn* addColumn(bool advanced, bool labelled);
    /// Registers a widget or column of the advanced part.
    void addAdvancedWidget(Box* widget);
    /// Opens or closes the advanced part (nothing without a toggle).
    void setExpanded(bool expanded);
    /// The columns take the full height, and so does the page.
    void setFullHeight();
    /// Recounts the visible advanced widgets; a change shows or hides the
    /// toggle, and closes the menu.
    void recountAdvanced();
    /// The content row stretches its columns across the menu when a shown
    /// column stretches (horizontal size policy not 0), else it centres
    /// them. Run when a column is added, shown or hidden, and when the menu
    /// refreshes its children.
    void applyContentRowRule();

    bool isActive() override;
    std::int64_t getExtent() override;
    /// A meter bar's group lays itself out by its header (its column count
    /// and reserved width).
    bool headerLayout(GroupLayout& out) override;
    bool isAutoHidden() override;
    void refreshState() override;
    bool isWantedVisible() const override;
    void refreshChildren() override;
    void addChild(Box*) override {}

    bool onHeaderPress(EventWindow* window);
    bool onHeaderHover(EventWindow* window);
    bool onLinkPress(EventWindow* window);

    Kind kind;
    bool alignedColumns;
    SizeDivider* sizeDivider;
    Page* page;
    Box* pageBox;
    std::string linkUrl;
    bool verticalColumns;
    /// Every widget of this menu is made compact.
    bool compact = false;
    /// The box its widgets open their lists in.
    Box* overlay = nullptr;
    std::unique_ptr<Toggle> toggle;
    std::unique_ptr<ActiveTextBox> title;
    OrderedMultiBox headerRow{0};
    std::unique_ptr<Box> spacer;
    OrderedMultiBox contentRow{0};
    std::vector<std::unique_ptr<MenuColumn>> columns;
    std::vector<Box*> advancedWidgets;
    bool hasVisibleAdvanced = false;
    bool expanded = false;

private:
    ControlFunction<MenuBox> headerPress{this, &MenuBox::onHeaderPress};
    ControlFunction<MenuBox> headerHover{this, &MenuBox::onHeaderHover};
    ControlFunction<MenuBox> linkPress{this, &MenuBox::onLinkPress};
    ControlFunction<Box> linkHover{this, &Box::updateHover};
};

} // namespace gui
