#include "gui/ParamSplitBox.h"

#include <algorithm>
#include <cmath>

#include "params/Param.h"
#include "params/ParamSlider.h"

namespace gui {

ParamSplitBox::ParamSplitBox(VisualController* parentNode, int a, ParamSlider* slider,
                             TrackOwner* owner)
    : ScrollableSplitBox(parentNode, a, false, true), slider_(slider), owner_(owner) {
    setHandler(EventKind::Left, &leftHandler);
    setHandler(EventKind::Right, &rightHandler);
    setHandler(EventKind::Down, &downHandler);
    setHandler(EventKind::Up, &upHandler);
    setHandler(EventKind::RightPress, &fineHandler);
    setHandler(EventKind::CtrlDown, &fineHandler);
    setHandler(EventKind::LongPress, &fineHandler);
}

bool ParamSplitBox::isHandleActive(EventWindow* window) {
    if (!enabled)
        return false;
    return ScrollableSplitBox::isHandleActive(window);
}

bool ParamSplitBox::arrowKey(EventWindow* window, float delta, int mode) {
    if (!isHandleActive(window))
        return false;
    pendingRatio = delta;
    stepPending(mode);
    return true;
}

float ParamSplitBox::ratioPerPixel() const {
    // A drag over the whole range takes at least this many pixels, however
    // short the track: fewer when the drag grid is coarser than that.
    constexpr float kShortestFullDrag = 200.0f;
    const float pixel = freeLength > 0 ? 1.0f / static_cast<float>(freeLength) : 1.0f;
    if (slider_ == nullptr)
        return pixel;
    const float count = slider_->getStepCount();
    std::int32_t normal = 1, grid = 1, coarse = 1;
    slider_->getTickSpacing(normal, grid, coarse);
    if (count <= 0.0f || grid <= 0)
        return pixel;
    return std::min(pixel, std::max(static_cast<float>(grid) / count, 1.0f / kShortestFullDrag));
}

void ParamSplitBox::applyDrag(int mode) {
    // A plain or coarse drag moves one pixel's share of the track per
    // pixel, and on a short track at most one drag step (or a 200th of the
    // range) per pixel: a short drag never jumps far along the curve.
    if (mode != DragMode::Fine)
        pendingRatio = static_cast<float>(dragAccum) * ratioPerPixel();
    // A fine drag pushing against the end the handle is at keeps nothing
    // for later: moving back must move the handle at once.
    if (mode == DragMode::Fine &&
        ((ratio >= 1.0f && pendingRatio > 0.0f) || (ratio <= 0.0f && pendingRatio < 0.0f))) {
        pendingRatio = 0.0f;
        dragAccum = 0;
    }
    if (slider_ != nullptr)
        slider_->moveTo(mode, ratio + pendingRatio);
    syncFromParam();
}

void ParamSplitBox::stepPending(int mode) {
    stepping = true;
    if (slider_ != nullptr)
        slider_->stepBy(mode, pendingRatio);
    // Every wheel step and key press asks for its own steps: nothing of
    // this one is carried into the next.
    pendingRatio = 0.0f;
    syncFromParam();
}

void ParamSplitBox::jumpToPending(int mode) {
    if (inputState().ctrlDown) {
        enterFineDrag();
        return;
    }
    if (slider_ != nullptr)
        slider_->moveTo(mode, pendingRatio);
    syncFromParam();
}

void ParamSplitBox::enterFineDrag() {
    if (!dragOrigin.isValid())
        return;
    setCursorHidden(true);
    for (Box* p : children)
        p->setStyleFlags(StyleFlag::FineDrag, true);
}

bool ParamSplitBox::onFineDrag() {
    if (!dragOrigin.isValid())
        return false;
    enterFineDrag();
    return true;
}

bool ParamSplitBox::onPointerMove(EventWindow* window) {
    const bool r = ScrollableSplitBox::onPointerMove(window);
    if (owner_ != nullptr)
        owner_->setHovered(r);
    return r;
}

void ParamSplitBox::refreshPartHover(EventWindow* window) {
    Box::refreshHoverStyle(window);
    for (Box* p : children)
        p->setStyleFlags(StyleFlag::Hovered, hovered);
}

void ParamSplitBox::syncFromParam() {
    if (slider_ == nullptr)
        return;
    const float old = ratio;
    const float r = slider_->getPosition(5);
    if (r != ratio) {
        ratio = std::clamp(r, 0.0f, 1.0f);
        layoutParts();
    }
    const float moved = ratio - old;
    // What the parameter moved is owed to a drag in progress only; kept
    // outside a drag, the next wheel step would add it again (a preset
    // load followed by one wheel unit would jump by the load's change).
    pendingRatio = dragOrigin.isValid() ? moved : 0.0f;
    if (inputState().cursorHidden)
        dragAccum = 0;
    else
        dragAccum -= std::lroundf(moved / ratioPerPixel());
}

void ParamSplitBox::updateEnabledStyle() {
    // The availability is the parameter's; a slider face without a
    // parameter behind it is always available.
    const auto* param = dynamic_cast<const Param*>(slider_);
    const bool unavailable = param != nullptr && !param->available;
    setStyleFlags(StyleFlag::Unavailable, unavailable);
    for (Box* p : children)
        p->setStyleFlags(StyleFlag::Unavailable, unavailable);
}

void ParamSplitBox::setEnabled(bool on) {
    for (Box* p : children)
        p->setEnabled(on);
    ScrollableSplitBox::setEnabled(on);
}

} // namespace gui
