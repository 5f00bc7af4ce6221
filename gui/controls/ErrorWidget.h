#pragma once
// What the interface shows for a parameter it has no control for: a text
// that names the parameter ("<Unimplemented widget #id: label or type>"), so
// that a layout entry that refers to the wrong kind of parameter shows the
// problem on screen. It follows the parameter's visibility and greys out
// (style flag 2) while the parameter is unavailable. Main thread only.

#include "gui/controls/ParamController.h"
#include "gui/controls/TextBox.h"

namespace gui {

/// The name of a parameter type code ("UNKNOWN" for 53 and above, and below 0).
const char* parameterTypeName(int typeCode);

class ErrorWidget : public Bound<TextBox> {
public:
    ErrorWidget(VisualController* parent, Param* param);

    void applyMetrics() override;
    void applyColours() override;
    virtual void refreshAvailability();
    void refreshState() override { refreshAvailability(); }

    ParamController<Param> binding;
};

} // namespace gui
