#pragma once
// The push buttons of the toolkit. ButtonBase is the base of every button
// and switch: a row with an optional label, a hover look and a handler that
// starts a press. Button adds the press-and-release cycle, an optional icon
// and what a completed press runs (a toolkit callback, then a parameter
// model action). FlatButton lights up under the pointer only; ThickButton
// has a bevelled frame and a face that sinks while pressed. Main thread only.

#include <memory>

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/TextBox.h"

class Param;
class ParamAction;
class ParamButton;

namespace gui {

class ButtonBase : public VisualController, public OrderedMultiBox {
public:
    ButtonBase(VisualController* parent, int axis = 0);

    void applyMetrics() override;
    void applyColours() override;
    /// Stores the unavailable flag (style flag 2 of the box) and sets style
    /// flag 2 of the label to `labelUnavailable`.
    virtual void setUnavailable(bool unavailable, bool labelUnavailable);
    /// What a press does; true when it consumed the event.
    virtual bool activate(EventWindow* window) = 0;
    /// Left button down: over the button and with the capture, activates at once.
    virtual bool onLeftDown(EventWindow* window);

    /// The label: a text box in `fontId`, elided (mode 3) when `elided`.
    void setLabel(const CodePoints& text, bool elided, int fontId);
    /// The label from the parameter's name for the main window (font 0).
    void setLabelFromParam(Param* param, bool elided);

    TextBox* labelBox() const { return label.get(); }
    bool isUnavailable() const { return unavailable; }

protected:
    ControlFunction<ButtonBase> leftDownHandler{this, &ButtonBase::onLeftDown};
    ControlFunction<Box> pointerMoveHandler{this, &Box::updateHover};
    std::unique_ptr<TextBox> label;
    bool unavailable = false;
    bool look1 = false;
    bool look2 = false;
    bool look3 = false;
};

class Button : public ButtonBase {
public:
    /// `callback` and `action` are not owned and outlive the button.
    Button(VisualController* parent, ParamAction* action, ControlFunctionBase* callback, bool plain,
           int axis = 0);

    void applyMetrics() override;
    void applyColours() override;
    void setUnavailable(bool unavailable, bool labelUnavailable) override;
    /// The callback with the window, then the action with argument 0.
    bool activate(EventWindow* window) override;
    /// Takes the press (pressed look) when clickable and the capture is had.
    bool onLeftDown(EventWindow* window) override;
    void setEnabled(bool on) override;
    /// A plain button always answers true; parameter buttons refuse while
    /// unavailable or not editable.
    virtual bool isClickable();

    bool onLeftUp(EventWindow* window);
    void setLabelFromAction(ParamButton* action);
    void setIcon(std::uint64_t icon);
    /// Hand while clickable, not-allowed otherwise.
    void refreshCursor();

    IconBox* iconBox() const { return icon.get(); }
    bool isPressed() const { return pressed; }
    bool isPlain() const { return look1; }

protected:
    ControlFunctionBase* callback;
    ParamAction* action;
    ControlFunction<Button> leftUpHandler{this, &Button::onLeftUp};
    std::unique_ptr<IconBox> icon;
    bool pressed = false;
};

class FlatButton : public Button {
public:
    /// Label from the action.
    FlatButton(VisualController* parent, ParamButton* action, ControlFunctionBase* callback,
               bool plain);
    /// Icon, and the action's label when `withLabel`.
    FlatButton(VisualController* parent, std::uint64_t icon, ParamButton* action,
               ControlFunctionBase* callback, bool withLabel, bool plain);
    /// A text label, no action.
    FlatButton(VisualController* parent, const CodePoints& text, ControlFunctionBase* callback,
               bool plain);
    /// Icon, then a text label; no action.
    FlatButton(VisualController* parent, std::uint64_t icon, const CodePoints& text,
               ControlFunctionBase* callback, bool plain);

    void applyMetrics() override;
};

class ThickButton : public Button {
public:
    ThickButton(VisualController* parent, ParamButton* action, ControlFunctionBase* callback,
                bool plain);
    ThickButton(VisualController* parent, std::uint64_t icon, ParamButton* action,
                ControlFunctionBase* callback, bool withLabel, bool plain);
    ThickButton(VisualController* parent, std::uint64_t icon, const CodePoints& text,
                ControlFunctionBase* callback, bool withText, bool plain);

    void applyMetrics() override;
    void applyColours() override;
    void setUnavailable(bool unavailable, bool labelUnavailable) override;
    void refreshHoverStyle(EventWindow* window) override { refreshHover(window); }
    /// The box's hover style, then the hovered flag of the face and the label.
    virtual void refreshHover(EventWindow* window);

    void setFaceColour(ARGB colour);
    Box& faceBox() { return face; }
    ARGB faceColourValue() const { return faceColour; }

protected:
    /// Moves the icon and the label into the face and the face into the box.
    void arrangeFace();

    OrderedMultiBox face{0};
    ARGB faceColour = 0;
};

} // namespace gui
