#pragma once
// The track of a slider: a track box bound to a slider parameter. Its handle
// follows the parameter's position; presses, drags, the wheel and the arrow
// keys move the parameter, which reports the new position back. Main thread
// only.

#include "gui/SplitBox.h"

class ParamSlider;

namespace gui {

/// The slider that owns a track, told whether the pointer is over it.
class TrackOwner {
public:
    virtual ~TrackOwner() = default;
    virtual void setHovered(bool hovered) = 0;
};

class ParamSplitBox : public ScrollableSplitBox {
public:
    /// `slider` is the bound parameter's slider face; `owner` may be null.
    ParamSplitBox(VisualController* parentNode, int axis, ParamSlider* slider, TrackOwner* owner);

    /// False while the track is disabled, without touching the armed slider.
    bool isHandleActive(EventWindow* window) override;
    void applyDrag(int mode) override;
    void stepPending(int mode) override;
    void jumpToPending(int mode) override;
    /// During a drag: hides the mouse cursor and switches to the fine drag.
    bool onFineDrag() override;
    bool onPointerMove(EventWindow* window) override;

    /// The parts' hover style follows the track's.
    virtual void refreshPartHover(EventWindow* window);
    /// Takes the handle position from the parameter.
    virtual void syncFromParam();
    /// Marks the track and its parts unavailable when the parameter is.
    virtual void updateEnabledStyle();

    void setEnabled(bool on) override;
    void onParamValueChanged() override { syncFromParam(); }
    void refreshState() override { updateEnabledStyle(); }
    void refreshHoverStyle(EventWindow* window) override { refreshPartHover(window); }

    ParamSlider* slider() const { return slider_; }

private:
    /// An arrow key: steps by `delta` in `mode` while the track is armed.
    bool arrowKey(EventWindow* window, float delta, int mode);
    bool onLeft(EventWindow* w) { return arrowKey(w, -1.0f, DragMode::Fine); }
    bool onRight(EventWindow* w) { return arrowKey(w, 1.0f, DragMode::Fine); }
    bool onDown(EventWindow* w) { return arrowKey(w, 1.0f, DragMode::Coarse); }
    bool onUp(EventWindow* w) { return arrowKey(w, -1.0f, DragMode::Coarse); }
    bool onFineDragKind(EventWindow*) { return onFineDrag(); }
    void enterFineDrag();
    /// The share of the range one pixel of a plain drag moves.
    float ratioPerPixel() const;

    ParamSlider* slider_;
    TrackOwner* owner_;
    ControlFunction<ParamSplitBox> leftHandler{this, &ParamSplitBox::onLeft};
    ControlFunction<ParamSplitBox> rightHandler{this, &ParamSplitBox::onRight};
    ControlFunction<ParamSplitBox> downHandler{this, &ParamSplitBox::onDown};
    ControlFunction<ParamSplitBox> upHandler{this, &ParamSplitBox::onUp};
    ControlFunction<ParamSplitBox> fineHandler{this, &ParamSplitBox::onFineDragKind};
};

} // namespace gui
