#pragma once
// The binding of a control to a parameter of class P, and the widget face
// the parameter model drives: visibility, enabled state, value, options and
// availability reach the control's box through it (see ParamControlBase).
// Main thread only.

#include <functional>
#include <type_traits>
#include <utility>

#include "gui/Box.h"
#include "gui/Events.h"
#include "gui/InterfaceServices.h"
#include "gui/VisualController.h"
#include "params/HelpTextTable.h"
#include "params/Param.h"
#include "params/ParamControlBase.h"
#include "params/ParamWidget.h"

namespace gui {

/// Accepts any parameter (type codes 1 to 52).
struct AnyParam {
    static bool isTypeOf(const void*, const Param* p) {
        return p != nullptr && p->type >= 1 && p->type <= 52;
    }
};

/// The binding for parameter class P: getParam answers the parameter only
/// when P's class test accepts it.
template <typename P> class ParamController : public ParamControlBase {
public:
    using TypeTest = std::conditional_t<std::is_same_v<P, Param>, AnyParam, P>;

    ParamController(Param* param, ParamWidget* widget, Param* linked = nullptr)
        : ParamControlBase(param, widget, linked) {}

    Param* getParam() override {
        return param != nullptr && TypeTest::isTypeOf(nullptr, param) ? param : nullptr;
    }
    /// The parameter as a P, or none.
    P* getTypedParam() { return dynamic_cast<P*>(getParam()); }
};

/// A box that a parameter binding drives: `Base` is the control's box class
/// (it must derive from VisualController and Box). The binding's calls map
/// onto the box's hooks: refreshValue -> onParamValueChanged, refreshOptions
/// -> onParamOptionsChanged, refreshState -> refreshState, and the help entry
/// goes to the interface's context menu.
template <typename Base> class Bound : public Base, public ParamWidget {
public:
    template <typename... Args> explicit Bound(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->paramControl = &binding;
    }
    ~Bound() override { this->paramControl = nullptr; }

    void setVisible(bool on) override { Base::setVisible(on); }
    void setEnabled(bool on) override { Base::setEnabled(on); }
    void refreshValue() override { this->onParamValueChanged(); }
    void refreshOptions() override { this->onParamOptionsChanged(); }
    void refreshState() override { Base::refreshState(); }
    using Base::addContextMenuEntry;
    void addContextMenuEntry(int index, std::function<void()> action) override {
        ContextMenuAccess* menu =
            this->rootObject() != nullptr ? this->rootObject()->getContextMenu() : nullptr;
        Base::addContextMenuEntry(menu, index, std::move(action), nullptr, nullptr, 0);
    }

protected:
    /// The help entry for the bound parameter, then the first synchronisation.
    void attachHelpAndSync(ParamControlBase& b, bool withHelp = true) {
        if (withHelp)
            b.attachHelp(this, helpTexts);
        b.syncWidget();
    }
};

} // namespace gui
