#include "params/GroupLayout.h"

#include <algorithm>

#include "params/StructureParams.h"

GroupLayout groupLayoutOf(const Param* header) {
    GroupLayout l;
    if (header == nullptr)
        return l;
    if (const auto* hr = dynamic_cast<const PHr*>(header))
        l.columns = hr->columns();
    l.reserved = std::max<std::int32_t>(header->layoutWidth, 0);
    return l;
}

std::vector<std::int64_t> shareRow(const std::vector<RowGroup>& groups, std::int64_t length, std::int64_t gap) {
    const std::size_t n = groups.size();
    std::vector<std::int64_t> out(n);
    std::int64_t free = n == 0 ? 0 : length - gap * static_cast<std::int64_t>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::max(groups[i].least, groups[i].reserved);
        free -= out[i];
    }
    // Groups held at their bound take it and drop out; the others share the
    // rest again, until no further group reaches its bound.
    std::vector<bool> held(n, false);
    std::vector<std::int64_t> growth(n, 0);
    for (;;) {
        std::int64_t columns = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i]) {
                growth[i] = 0;
                columns += std::max(groups[i].columns, 0);
            }
        if (free <= 0 || columns == 0)
            break;
        // Each group takes its columns' part of the running total, so the
        // rounding never loses or adds a unit over the row.
        std::int64_t before = 0, given = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i])
                continue;
            before += std::max(groups[i].columns, 0);
            const std::int64_t upTo = free * before / columns;
            growth[i] = upTo - given;
            given = upTo;
        }
        bool newlyHeld = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!held[i] && groups[i].mostGrowth >= 0 && growth[i] > groups[i].mostGrowth) {
                held[i] = true;
                growth[i] = groups[i].mostGrowth;
                free -= growth[i];
                newlyHeld = true;
            }
        if (!newlyHeld)
            break;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] += growth[i];
    return out;
}
