#pragma once
// Widgets that show a parameter as text and, where it may be edited, let the
// operator edit it as text:
// - ParamTextEntryField: an entry field on a parameter's text-field face. It
//   shows the formatted value, starts an edit from the editable text and
//   commits by setting the parameter from the typed text, so the parameter
//   decides what is stored and the field then shows what it stored.
// - TextField<P>: a framed field with an optional label, bound to a
//   parameter of class P (PDisplayText, PString, PHex, PDec, PInt).
// - ParamLabel: a parameter's label, optionally framed and wrapped.
// - StaticText: a parameter's label as a fixed text.
// Main thread only.

#include <memory>
#include <string>

#include "gui/OrderedMultiBox.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/TextEntryField.h"
#include "params/PDisplayText.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParamTextfield.h"

namespace gui {

/// The size of the buffer typed text is converted in for fields with a
/// hash-with id: 64 characters and the terminator.
inline constexpr int kEnteredTextBuffer = 65;

/// What the operator is told when the number `typed` was not taken and the
/// setting's value text is `value`: that it is no number, or that it lies
/// outside what the setting takes. Empty when `value` is the typed number
/// (typed again).
std::string typedValueNotice(const std::string& typed, const std::string& value);

class ParamTextEntryField : public TextEntryField {
public:
    ParamTextEntryField(VisualController* parent, ParamTextfield* field, bool overwriteWhenFull);

    /// Shows the value part of the parameter's text for the main window.
    void restoreSnapshot() override;
    /// Shows the parameter's editable text.
    void loadEditText() override;
    /// Sets the parameter from the edited text.
    void commit() override;
    /// Password flag, maximum length and the shown value from the parameter.
    virtual void refreshFromParam();

    ParamTextfield* textField() const { return field; }

private:
    Param* param() const { return dynamic_cast<Param*>(field); }

    ParamTextfield* field;
};

/// A row of boxes that is also a controller node.
class ControllerRow : public VisualController, public OrderedMultiBox {
public:
    ControllerRow(VisualController* parent, int axis)
        : VisualController(parent), OrderedMultiBox(axis) {}
};

template <typename P> class TextField : public Bound<ControllerRow> {
public:
    TextField(VisualController* parent, P* param, bool overwriteWhenFull, bool showLabel,
              Param* linked = nullptr);

    void applyMetrics() override;
    void applyColours() override;
    virtual void refreshValue() { entry.refreshFromParam(); }
    virtual void refreshAvailability();
    /// The binding's editability reaches the entry only: a read-only
    /// parameter's text can still be selected and copied.
    virtual void setEntryEnabled(bool on) { entry.Box::setEnabled(on); }
    void onParamValueChanged() override { refreshValue(); }
    void refreshState() override { refreshAvailability(); }
    void setEnabled(bool on) override { setEntryEnabled(on); }

    void setKeypad(Keypad* keypad) { entry.setKeypad(keypad); }
    TextBox* labelBox() const { return label.get(); }

    ParamTextEntryField entry;
    ParamController<P> binding;

private:
    std::unique_ptr<TextBox> label;
};

extern template class TextField<PDisplayText>;
extern template class TextField<PString>;
extern template class TextField<PHex>;
extern template class TextField<PDec>;
extern template class TextField<PInt>;

class ParamLabel : public Bound<ActiveTextBox> {
public:
    ParamLabel(VisualController* parent, int fontId, bool framed, bool wrap);

    void applyMetrics() override;
    void applyColours() override;
    /// Binds once; later calls change nothing.
    void setParam(Param* param);
    virtual void refreshValue();
    virtual void refreshAvailability();
    void onParamValueChanged() override { refreshValue(); }
    void refreshState() override { refreshAvailability(); }

    bool framed;
    std::unique_ptr<ParamController<Param>> binding;
};

class StaticText : public Bound<TextBox> {
public:
    StaticText(VisualController* parent, int fontId, Param* param);

    void applyColours() override;
    virtual void refreshAvailability();
    void refreshState() override { refreshAvailability(); }
    /// The binding's visibility never hides or shows a static text.
    void setVisible(bool) override {}

    ParamController<Param> binding;
};

} // namespace gui
