#pragma once
// A container that shows a content box larger than the space it gets: on
// each axis with scrolling enabled it shows a scroll bar when the content
// does not fit, shifts the content by the bar's position, scrolls with the
// wheel, keeps a requested box in view and fades the content out at edges
// beyond which more of it lies. Main thread only.

#include <cstdint>

#include "gui/SplitBox.h"

namespace gui {

class ScrollableBox;

/// A track used as a scroll bar: the handle's length is the visible share
/// of the content, its position the scrolled share.
class Scrollbar : public ScrollableSplitBox {
public:
    Scrollbar(ScrollableBox* owner, int axis);

    /// Sets the handle's share of the track and lays the parts out again.
    void setHandleFraction(float f);
    float getHandleFraction() const { return handleFraction; }

    /// A wheel step on one wheel axis, for the owner's wheel handler.
    bool takeWheelStep(int wheelAxis) { return wheelStep(wheelAxis); }

    void applyMetrics() override;
    void applyColours() override;
    /// The bar is the pointer target or the hover box.
    bool isHandleActive(EventWindow* window) override;
    void layoutParts() override;
    float getHandleRatio() override { return handleFraction; }
    /// Also moves the owner's content (and drops its anchor).
    bool setRatio(float r) override;
    /// Keeps the offered length, takes the minimum thickness across.
    Dim layout(const Dim& size) override;

private:
    std::int64_t handleLength(std::int64_t trackLength) const;

    ScrollableBox* owner;
    float handleFraction = 1.0f;
    Box before;
    Box after;
};

class ScrollableBox : public VisualController, public Box {
public:
    /// `content` is added as the first child (not owned); with
    /// `measureLaidOut` the scrolled extent is the content's laid-out size,
    /// otherwise its minimum size.
    ScrollableBox(VisualController* parentNode, Box* content, bool measureLaidOut);

    /// Makes `axis` scrollable; a non-zero `minVisibleExtent` also keeps at
    /// least that much (and never less than two bar thicknesses) in view.
    void enableScrolling(int axis, std::int64_t minVisibleExtent);
    /// The widest edge fades, x for left and right, y for top and bottom;
    /// -1000 keeps a value.
    void setViewportMargins(std::int64_t x, std::int64_t y);
    /// Extra room kept beside a shown bar.
    void setScrollbarSize(std::int64_t x, std::int64_t y);
    /// Mode 0 aligns the box's start with the viewport's, 1 scrolls as
    /// little as shows it, other modes scroll to the start.
    void setScrollAnchor(Box* box, std::uint32_t mode);

    void applyMetrics() override;
    void applyColours() override;

    void childRequestsVisible(Box* origin) override;
    void childCancelsVisible(Box* origin) override;
    bool isAutoHidden() override;
    void resize(const Dim& size) override;
    void layoutChildren(bool keepOffsets) override;
    Dim getChildrenMinSize() override;
    Dim getChildrenPreferredSize() override;

    /// Shifts the content by the bars' positions and sets the fades.
    void applyScroll();
    /// A bar the operator moved: drops the anchor, then scrolls.
    void onBarMoved();

    Box* getContent() const { return content; }
    /// Makes `box` the scrolled content when none was given at construction
    /// (a content that is a member of a derived box is built after it).
    void adoptContent(Box* box);
    Scrollbar& bar(int axis) { return axis == 0 ? horizontalBar : verticalBar; }
    bool isBarShown(int axis) const { return barShown[axis]; }
    const Box& cornerBox() const { return corner; }
    const Box& fadeBox() const { return marginBox; }
    std::int64_t getScrollOffset(int axis) const { return scrollOffset[axis]; }
    Box* getAnchor() const { return anchor; }
    std::int64_t getMinVisible(int axis) const { return minVisible[axis]; }

private:
    /// The room for the content beside the shown bars.
    Dim availableForContent() const;
    /// Which bars the content's measured extent needs.
    void decideBars(bool need[2]) const;
    Dim measuredExtent() const;
    /// The room a shown bar takes from the other axis.
    std::int64_t barAllowance(int barAxis) const;
    void scrollIntoView(const Loc& p, const Dim& s);
    /// Where `box` lies relative to the content, unscrolled.
    Loc positionInContent(const Box* box) const;
    /// Whether `box` is the content or below it (a search from the
    /// content down: the anchor is never dereferenced, it may be gone).
    bool contentHolds(const Box* box) const;
    void setRatioKeepingAnchor(int axis, float r);

    bool onWheel(EventWindow* window);
    bool onPanStart(EventWindow* window);
    bool onPanEnd(EventWindow* window);
    bool onPanMove(EventWindow* window);

    Box* content;
    bool measureLaidOut;
    bool marginBoxAdded = false;
    std::int64_t margins[4] = {0, 0, 0, 0}; // left, right, top, bottom
    Box marginBox;
    Scrollbar horizontalBar;
    Scrollbar verticalBar;
    Scrollbar* activeBar[2] = {nullptr, nullptr};
    Box corner;
    std::int64_t minVisible[2] = {0, 0};
    std::int64_t barSpace[2] = {0, 0};
    bool barShown[2] = {false, false};
    Box* anchor = nullptr;
    std::uint32_t anchorMode = 0;
    std::int64_t barThickness[2] = {0, 0};
    std::int64_t scrollOffset[2] = {0, 0};
    Loc panStart{-1000, -1000};
    std::int64_t panStartOffset[2] = {0, 0};
    /// Set while the box itself moves its bars: the anchor stays.
    bool movingBars = false;
    ControlFunction<ScrollableBox> wheelHandler{this, &ScrollableBox::onWheel};
    ControlFunction<ScrollableBox> panStartHandler{this, &ScrollableBox::onPanStart};
    ControlFunction<ScrollableBox> panEndHandler{this, &ScrollableBox::onPanEnd};
    ControlFunction<ScrollableBox> panMoveHandler{this, &ScrollableBox::onPanMove};
};

} // namespace gui
