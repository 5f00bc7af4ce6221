#pragma once
// A box whose items flow into lines: lines stacked along the box's axis,
// each an ordered box along the other axis, refilled at every layout so that
// every line holds as many items as fit across. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/OrderedMultiBox.h"

namespace gui {

/// An item whose cross-axis size policy is this value ends the line before
/// it and sits on a line of its own.
inline constexpr std::int32_t kLineBreakPolicy = 5;

class ResizableMultiBox : public OrderedMultiBox {
public:
    /// Lines stacked along `axis`; with `equalLines` they share the length equally.
    ResizableMultiBox(int axis, bool equalLines);
    ~ResizableMultiBox() override;

    Dim layout(const Dim& size) override;
    /// Gives every line this policy (its own-axis value forced to fill); the
    /// box itself takes only the value of its own axis.
    void setSizePolicy(std::int32_t x, std::int32_t y) override;
    /// Adds an item on a new line of its own until the next wrapping pass.
    void addChild(Box* item) override;
    /// Removes an item from its line (the line stays).
    bool removeChild(Box* item) override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    bool updateHiddenState() override;
    /// The same spacing between items and between lines.
    void setSpacing(std::int64_t value) override;
    void setDistribution(std::uint32_t mode) override;

    /// Spacing between items on a line (`across`) and between lines (`along`).
    void setSpacing(std::int64_t x, std::int64_t y);
    /// At most n items per line; 0 = no limit.
    void setMaxPerLine(std::uint32_t n);
    /// After each wrapping pass, centre a single line and fill with several.
    void setAdaptCrossPolicy(bool on) { adaptCrossPolicy = on; }

    /// While on, item changes leave the recount of shown items and the
    /// box's sizes (passes over every item) for the end, when one update
    /// takes them all in: for changing many items at once.
    void deferUpdates(bool on);

    const std::vector<Box*>& getItems() const { return items; }
    /// The line at index i (lines exist one per item).
    const OrderedMultiBox* line(std::size_t i) const { return lines[i].get(); }
    std::size_t lineCount() const { return lines.size(); }

private:
    void wrap();
    std::int64_t crossSpacing() const;

    bool adaptCrossPolicy = false;
    std::vector<std::unique_ptr<OrderedMultiBox>> lines;
    std::vector<Box*> items;
    std::uint32_t visibleItemCount = 0;
    bool deferring = false;
    bool deferredUpdate = false;
    std::uint32_t maxPerLine = 0;
    std::int32_t lineSizePolicy[2] = {4, 4};
    std::uint32_t lineDistribution = Distribution::LastStretches;
};

} // namespace gui
