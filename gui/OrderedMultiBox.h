#pragma once
// The two general containers: a row or column of children with a spacing
// and four ways of sharing the length, and a stack of children at the
// content origin sized by one main child. Main thread only.

#include <cstdint>

#include "gui/Box.h"

namespace gui {

/// How an ordered box shares its length among its children.
namespace Distribution {
/// In proportion to the preferred extents (with room) or to the room above
/// the minima (without).
inline constexpr std::uint32_t Proportional = 0;
/// The first growable child stretches.
inline constexpr std::uint32_t FirstStretches = 1;
/// Equal shares; the last child takes the remainder.
inline constexpr std::uint32_t Equal = 2;
/// The last growable child stretches (the default).
inline constexpr std::uint32_t LastStretches = 3;
} // namespace Distribution

/// Children one after another along `axis` (0 = a row, 1 = a column).
class OrderedMultiBox : public Box {
public:
    explicit OrderedMultiBox(int axis);

    Dim getDecorationSize() override;
    void getContentBounds() override;
    bool isAutoHidden() override;
    /// Children of an ordered box do not overlap: nothing to repaint over them.
    void invalidate(const Rect&) override {}
    void layoutChildren(bool keepOffsets) override;
    /// Stretches the cross axis to the content unless the child keeps its
    /// preferred cross extent (policy 0).
    Dim layoutHelper(Box* child, const Dim& available) override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    Dim getChildrenMinSize() override { return childrenMinSize; }
    Dim getChildrenPreferredSize() override { return childrenPreferredSize; }
    void collectDirtyRects() override {}
    /// The gap between neighbours along the axis.
    virtual void setSpacing(std::int64_t value);
    virtual void setDistribution(std::uint32_t mode);

    int getAxis() const { return axis; }
    const Dim& getSpacing() const { return spacing; }
    std::uint32_t getDistribution() const { return distribution; }

protected:
    /// The children's extents from their minimum or preferred sizes.
    Dim childExtents(bool preferred) const;
    void distributeEqually(std::int64_t available);
    void distributeProportionally(std::int64_t available, std::int64_t mins, std::int64_t prefs);
    void distributeToStretchChild(std::int64_t available, std::int64_t mins, std::int64_t prefs);

    int axis;
    Dim childrenMinSize;
    Dim childrenPreferredSize;
    Dim spacing{0, 0};
    std::uint32_t distribution = Distribution::LastStretches;
};

/// The largest minimum or preferred extent on each axis among the visible
/// children that are not floating: what a stack of them needs.
Dim largestExtent(const std::vector<Box*>& children, bool preferred);

/// Children stacked at the content origin; a main child, when set, alone
/// gives the box its extent.
class OverlayBox : public Box {
public:
    OverlayBox() = default;

    using Box::addChild;
    /// Adds the child, making it the main child when asked.
    void addChild(Box* child, bool makeMain);
    void setMainChild(Box* child);
    Box* getMainChild() const { return mainChild; }

    /// A removed main child leaves the overlay without one.
    bool removeChild(Box* child) override;
    bool isAutoHidden() override;
    void layoutChildren(bool keepOffsets) override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    Dim getChildrenMinSize() override { return childrenMinSize; }
    Dim getChildrenPreferredSize() override { return childrenPreferredSize; }

protected:
    Dim childExtents(bool preferred) const;

    Box* mainChild = nullptr;
    Dim childrenMinSize;
    Dim childrenPreferredSize;
};

} // namespace gui
