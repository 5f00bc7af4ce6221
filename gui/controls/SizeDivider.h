#pragma once
// Shares a bar's length among weighted widgets held in several groups (the
// menu boxes of a meter bar), with one common scale so that equal weights
// get equal extents in every group. recompute finds the smallest scale every
// widget and group needs and the part of the length that does not scale;
// distribute hands each weighted widget its preferred extent for a length.
// Main thread only.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gui/Box.h"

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

private:
    float weightOf(Box* widget) const;

    std::unordered_map<Box*, float> weights;
    std::unordered_map<SizeGroup*, std::vector<Box*>> groups;
    std::vector<SizeGroup*> groupOrder;
    std::int64_t fixedExtent = 0;
    std::int64_t unit = 0;
};

} // namespace gui
