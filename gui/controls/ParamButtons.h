#pragma once
// The controls of button parameters: a flat or raised button bound to the
// parameter. It shows the parameter's label (and optionally an icon), greys
// out while the parameter is unavailable, refuses presses while it is
// unavailable or not editable, and runs the parameter's action on a
// completed click. Main thread only.

#include "gui/controls/Buttons.h"
#include "gui/controls/ParamController.h"
#include "params/PButton.h"

namespace gui {

class FlatParamButton : public Bound<FlatButton> {
public:
    FlatParamButton(VisualController* parent, PButton* param, ControlFunctionBase* callback,
                    bool plain, Param* linked = nullptr);
    FlatParamButton(VisualController* parent, std::uint64_t icon, PButton* param,
                    ControlFunctionBase* callback, bool withLabel, bool plain,
                    Param* linked = nullptr);

    bool isClickable() override;
    virtual void refreshAvailability();
    void refreshState() override { refreshAvailability(); }

    ParamController<PButton> binding;
};

class ThickParamButton : public Bound<ThickButton> {
public:
    ThickParamButton(VisualController* parent, PButton* param, ControlFunctionBase* callback,
                     bool plain, Param* linked = nullptr);
    /// The label is the parameter's name for the main window.
    ThickParamButton(VisualController* parent, std::uint64_t icon, PButton* param,
                     ControlFunctionBase* callback, bool withLabel, bool plain,
                     Param* linked = nullptr);

    bool isClickable() override;
    virtual void refreshAvailability();
    void refreshState() override { refreshAvailability(); }

    ParamController<PButton> binding;
};

} // namespace gui
