#pragma once
// The base of every widget: a controller node first, a box second, and the
// face the parameter model sees (ParamWidget), so a parameter binding reaches
// the widget's visibility, enabled state, value, options and context menu.

#include <functional>

#include "gui/Box.h"
#include "gui/VisualController.h"
#include "params/ParamWidget.h"

namespace gui {

class Widget : public VisualController, public Box, public ParamWidget {
public:
    explicit Widget(VisualController* parentNode = nullptr)
        : VisualController(parentNode) {
        paramControl = &binding;
    }

    void setVisible(bool on) override { Box::setVisible(on); }
    void setEnabled(bool on) override { Box::setEnabled(on); }
    void refreshValue() override { onParamValueChanged(); }
    void refreshOptions() override { onParamOptionsChanged(); }
    void refreshState() override {}
    /// Registers the entry with the widget's context menu (set by the
    /// interface that builds the widget).
    void addContextMenuEntry(int index, std::function<void()> action) override {
        Box::addContextMenuEntry(contextMenu, index, std::move(action), nullptr, nullptr, 0);
    }

    /// The context menu the entries go to.
    ContextMenuAccess* contextMenu = nullptr;
};

} // namespace gui
