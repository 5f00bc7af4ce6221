#pragma once
// What the parameter model needs of a widget that shows a parameter.
//
// The interface's widget base implements this; the parameter model only calls
// it from the thread that draws the main window.

#include <functional>

class ParamControlBase;

/// A widget bound to a parameter through a ParamControlBase.
class ParamWidget {
public:
    virtual ~ParamWidget() = default;

    /// Shows or hides the widget at once.
    virtual void setVisible(bool visible) = 0;
    /// Enables or disables the widget.
    virtual void setEnabled(bool enabled) = 0;
    /// Refreshes the shown value from the bound parameter.
    virtual void refreshValue() {}
    /// Refreshes the option list from the bound parameter.
    virtual void refreshOptions() {}
    /// Refreshes the availability and bypass state from the bound parameter.
    virtual void refreshState() {}
    /// Registers context-menu entry `index` (0 .. 5; 5 is help) running `action`.
    virtual void addContextMenuEntry(int index, std::function<void()> action) {}

    /// The binding that ties this widget to its parameter (set by the binding).
    ParamControlBase* binding = nullptr;
};
