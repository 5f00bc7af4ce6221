#pragma once
// How a row of groups shares its length out by the groups' headers: each
// group first takes what its content needs, and no less than the width its
// header reserves; what the row has left then goes to the groups by their
// headers' column counts. The window's meter bars lay their groups out with
// it, the web overview lays them out the same way (the header's column count
// and reserved width come from groupLayoutOf in both). Plain arithmetic, any
// thread.

#include <cstdint>
#include <vector>

class Param;

/// The two numbers a group header hands the layout of its group.
struct GroupLayout {
    /// The shares of a row's free length the group takes (at least 1).
    std::int32_t columns = 1;
    /// The width the group takes before the free length is shared.
    std::int32_t reserved = 0;
};

/// The layout a header gives its group: its column count (at least 1) and
/// its reserved width. Any other element heads a group of one column that
/// reserves its own layout width.
GroupLayout groupLayoutOf(const Param* header);

/// One group of a row, in the row's own length unit.
struct RowGroup {
    /// What the group's content needs at least.
    std::int64_t least = 0;
    /// The header's reserved width, in the row's unit.
    std::int64_t reserved = 0;
    /// The group's shares of the free length (0: it does not grow).
    std::int32_t columns = 1;
    /// The most the group grows past max(least, reserved); negative: no bound.
    std::int64_t mostGrowth = -1;
};

/// The length of each group of a row `length` long with `gap` between
/// neighbours: max(least, reserved) plus its columns' part of the free length.
/// A group held at its mostGrowth leaves the rest of its part to the groups
/// still growing; the parts add up to the free length exactly unless every
/// group is held. With no free length every group keeps max(least, reserved)
/// (the row is then longer than `length`).
std::vector<std::int64_t> shareRow(const std::vector<RowGroup>& groups, std::int64_t length, std::int64_t gap);
