#pragma once
// Two parts and a draggable divider between them. With the position held in
// pixels (AbsoluteSplitBox) it divides panes; with the position held as a
// ratio (ScrollableSplitBox) the divider is the handle of a track: the two
// parts are the track before and after it. Main thread only.

#include <cstdint>

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"

namespace gui {

/// How a drag step moves the divider.
namespace DragMode {
inline constexpr int Plain = 0;
/// The mouse cursor is hidden: fine steps.
inline constexpr int Fine = 1;
/// A Shift key is held: coarse steps.
inline constexpr int Coarse = 2;
} // namespace DragMode

/// The divider machinery; `Mode` 0 holds the position as a ratio, 1 in pixels.
template <int Mode>
class SplitBox : public VisualController, public OrderedMultiBox {
public:
    SplitBox(VisualController* parentNode, int axis);

    /// Adds the box while there are fewer than two parts.
    virtual bool addPart(Box* box);
    /// The box holds the pointer capture and is the window's hover box.
    virtual bool isHandleActive(EventWindow* window);
    virtual bool endSplitDrag(EventWindow* window);
    virtual void layoutParts();
    /// Starts a drag when the pointer lies on the (widened) divider.
    virtual bool beginSplitDrag();
    virtual void applyDrag(int mode) = 0;
    /// The divider's share of the length.
    virtual float getHandleRatio();

    /// Takes the grab margin beside the divider from the metrics.
    void applyMetrics() override;

    void addChild(Box* child) override;
    bool countVisibleChildren() override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    void layoutChildren(bool) override { layoutParts(); }

    float getRatio() const { return ratio; }
    const Rect& getHandleRect() const { return handleRect; }
    std::int32_t getSizedPart() const { return sizedPart; }
    std::int64_t getDragAccum() const { return dragAccum; }
    float getPendingRatio() const { return pendingRatio; }
    Box* part(std::size_t i) const { return i < children.size() ? children[i] : nullptr; }

protected:
    // The box tree's links, not the controller tree's.
    using Box::children;
    using Box::parent;

    /// The divider rectangle in window coordinates, widened on the axis by
    /// the grab margin but not beyond the box.
    Rect grabRect() const;
    bool onPress(EventWindow* window);
    bool onDrag(EventWindow* window);
    bool onRelease(EventWindow* window) { return endSplitDrag(window); }
    bool onMove(EventWindow* window) { return updateHover(window); }
    void updatePartSizes();
    static int dragModeNow();

    ControlFunction<SplitBox> dragHandler{this, &SplitBox::onDrag};
    ControlFunction<SplitBox> pressHandler{this, &SplitBox::onPress};
    ControlFunction<SplitBox> releaseHandler{this, &SplitBox::onRelease};
    ControlFunction<SplitBox> moveHandler{this, &SplitBox::onMove};
    std::int64_t dragAccum = 0;
    float pendingRatio = 0.0f;
    float ratio = 0.0f;
    Rect handleRect;
    std::int32_t sizedPart = -1;
    std::int32_t otherPart = -1;
    std::int32_t direction = 1;
    Dim sizedPartMin;
    std::int64_t sizedPartRoom = 0;
    std::int64_t previousRoom = 0;
    std::int64_t splitPosition = 0;
    Dim otherPartMin;
    std::int64_t freeLength = 0;
    bool followRoom = true;
    /// How far beside the divider a press still grabs it.
    std::int64_t grabMargin = 0;
};

/// Two panes with a divider held in pixels.
class AbsoluteSplitBox : public SplitBox<1> {
public:
    AbsoluteSplitBox(VisualController* parentNode, int axis);
    void applyDrag(int mode) override;
    /// Takes the hover only while the pointer lies on the divider.
    virtual bool onPointerMove(EventWindow* window);

private:
    ControlFunction<AbsoluteSplitBox> paneMoveHandler{this, &AbsoluteSplitBox::onPointerMove};
};

/// A track whose handle is the gap between its two parts, at a ratio 0 to 1.
class ScrollableSplitBox : public SplitBox<0> {
public:
    ScrollableSplitBox(VisualController* parentNode, int axis, bool invertPrecise,
                       bool sliderMode);

    bool isHandleActive(EventWindow* window) override;
    bool beginSplitDrag() override;
    void applyDrag(int mode) override;
    /// Moves the handle; false when r equals the current ratio.
    virtual bool setRatio(float r);
    virtual void stepPending(int mode);
    virtual void jumpToPending(int mode);
    virtual bool onFineDrag();
    virtual bool onPointerMove(EventWindow* window);

    void setPerAxisWheel(bool on) { perAxisWheel = on; }
    bool isStepping() const { return stepping; }

protected:
    bool onWheel(EventWindow* window);
    bool wheelStep(int wheelAxis);
    bool onMiddlePress(EventWindow* window) { return isHandleActive(window); }

    bool sliderMode;
    bool invertPrecise;
    bool perAxisWheel = true;
    float stepFraction = 0.2f;
    bool stepping = false;
    ControlFunction<ScrollableSplitBox> wheelHandler{this, &ScrollableSplitBox::onWheel};
    ControlFunction<ScrollableSplitBox> middleHandler{this, &ScrollableSplitBox::onMiddlePress};
    ControlFunction<ScrollableSplitBox> trackMoveHandler{this, &ScrollableSplitBox::onPointerMove};
};

} // namespace gui
