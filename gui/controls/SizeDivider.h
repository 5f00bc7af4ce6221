#pragma once
// Shares a bar's length among weighted widgets held in several groups (the
// menu boxes of a meter bar), with one common scale so that equal weights
// get equal extents in every group. recompute finds the smallest scale every
// widget and group needs and the part of the length that does not scale;
// distribute hands each weighted widget its preferred extent for a length.
// When every group has a header's layout (its column count and reserved
// width), distribute shares the length out by those instead: each group takes
// what it needs and its reserved width, then its columns' part of the rest
// (shareRow, as the web overview lays out the same groups), and its widgets
// take the group's growth by their weights. Main thread only.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gui/Box.h"
#include "params/GroupLayout.h"

namespace gui {

class SizeDivider;

/// A group of weighted widgets (a menu box).
class SizeGroup {
public:
    virtual ~SizeGroup() = default;
    /// False while the group's box is hidden.
    virtual bool isActive() = 0;
    /// The group's own minimum extent along the divider's axis; -1 without
    /// a divider.
    virtual std::int64_t getExtent() = 0;
    /// The layout the group's header gives it, its reserved width in pixels;
    /// false when the group has no header (the widgets' weights alone share).
    virtual bool headerLayout(GroupLayout&) { return false; }

    SizeDivider* divider = nullptr;
};

class SizeDivider {
public:
    SizeDivider();
    virtual ~SizeDivider() = default;

    /// Adds (or re-weights) a widget of a group, then recomputes.
    void addWidget(SizeGroup* group, Box* widget, float weight);
    void recompute();
    /// Forgets every group and widget (their owner is tearing them down:
    /// a recompute must not reach them any more).
    void forgetAll();
    /// Sets the preferred extent of every counted weighted widget for `length`.
    void distribute(std::int64_t length);

    std::int64_t getUnit() const { return unit; }
    std::int64_t getFixedExtent() const { return fixedExtent; }

    std::uint8_t axis = 0;
    std::int64_t maxUnit = 0;
    /// The room between neighbouring groups along the axis.
    std::int64_t gap = 0;

private:
    float weightOf(Box* widget) const;
    /// The share by the groups' headers; false when a group has none.
    bool distributeByHeaders(std::int64_t length);

    std::unordered_map<Box*, float> weights;
    std::unordered_map<SizeGroup*, std::vector<Box*>> groups;
    std::vector<SizeGroup*> groupOrder;
    std::int64_t fixedExtent = 0;
    std::int64_t unit = 0;
};

} // namespace gui
