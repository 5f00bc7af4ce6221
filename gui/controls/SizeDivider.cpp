/*
 * Divides a length along one axis among the widgets of several groups by weight. recompute gathers
 * the fixed extent and the least unit, which is the extent per weight of one; distribute turns a
 * given length into preferred sizes. It tries sharing by header layouts first and falls back to
 * one common unit for the active groups if that fails. The fallback uses the figures of the last
 * recompute, so changed minimum sizes or hidden widgets need a new recompute before it.
 */
#include "gui/controls/SizeDivider.h"

#include <algorithm>

namespace gui {

namespace {

/// Truncated toward zero, plus 1 when x lies above.
std::int64_t ceilOf(float x) {
    const auto t = static_cast<std::int32_t>(x);
    return static_cast<float>(t) < x ? t + 1 : t;
}

/// Truncated toward zero, minus 1 when x lies below.
std::int64_t floorOf(float x) {
    // -2.3 truncates to -2, which lies above it, so the result is -3; 2.3 stays 2.
    const auto t = static_cast<std::int32_t>(x);
    return x < static_cast<float>(t) ? t - 1 : t;
}

} // namespace

SizeDivider::SizeDivider() {
    weights.max_load_factor(1.0f);
    groups.max_load_factor(1.0f);
}

float SizeDivider::weightOf(Box* widget) const {
    auto it = weights.find(widget);
    return it != weights.end() ? it->second : 0.0f;
}

void SizeDivider::addWidget(SizeGroup* group, Box* widget, float weight) {
    // Adding a widget to its group again replaces its weight without listing it twice. groupOrder
    // keeps the groups in the order they first came, which the unordered map cannot give.
    weights[widget] = weight;
    auto [it, created] = groups.try_emplace(group);
    if (created)
        groupOrder.push_back(group);
    auto& list = it->second;
    if (std::find(list.begin(), list.end(), widget) == list.end())
        list.push_back(widget);
    recompute();
}

void SizeDivider::forgetAll() {
    weights.clear();
    groups.clear();
    groupOrder.clear();
}

void SizeDivider::recompute() {
    fixedExtent = 0;
    unit = 0;
    for (SizeGroup* group : groupOrder) {
        const std::int64_t g = group->getExtent();
        if (!group->isActive()) {
            fixedExtent += g;
            continue;
        }
        float s = 0.0f;
        std::int64_t z = 0, w = 0;
        for (Box* widget : groups[group]) {
            if (widget->isHidden())
                continue;
            const float weight = weightOf(widget);
            const std::int64_t e = widget->getMinSize()[axis];
            if (weight != 0.0f) {
                s += weight;
                w += e;
                // A minimum of 50 with weight 1.5 needs a unit of 34 (33.33 rounded up), or the
                // widget's share would fall below its minimum.
                unit = std::max(unit, ceilOf(static_cast<float>(e) / weight));
            } else {
                z += e;
            }
        }
        if (s > 0.0f)
            unit = std::max(unit, ceilOf(static_cast<float>(g - z) / s));
        fixedExtent += g - (w + z);
    }
}

bool SizeDivider::distributeByHeaders(std::int64_t length) {
    if (groupOrder.empty())
        return false;
    std::vector<RowGroup> rows;
    std::vector<SizeGroup*> placed;
    for (SizeGroup* group : groupOrder) {
        GroupLayout layout;
        // One group without a header layout ends the attempt before any preferred size is set.
        // Closed groups are asked too.
        if (!group->headerLayout(layout))
            return false;
        const std::int64_t least = group->getExtent();
        if (!group->isActive()) {
            if (least > 0) { // a closed group keeps its extent
                rows.push_back({least, 0, 0, 0});
                // The null entry keeps placed in step with rows, so that one index serves both and
                // lengths.
                placed.push_back(nullptr);
            }
            continue;
        }
        float s = 0.0f;
        std::int64_t w = 0;
        for (Box* widget : groups[group])
            if (!widget->isHidden() && weightOf(widget) != 0.0f) {
                s += weightOf(widget);
                w += widget->getMinSize()[axis];
            }
        // No weighted widget grows past the extent its weight allows.
        const std::int64_t most =
            maxUnit > 0 ? std::max<std::int64_t>(0, static_cast<std::int64_t>(s * static_cast<float>(maxUnit)) - w)
                        : -1;
        // most is the growth still allowed: a total weight of 3, a maxUnit of 100 and minimums of
        // 220 leave 80, and -1 is passed when maxUnit sets no limit. A group with no visible
        // weighted widget gets 0 columns.
        rows.push_back({least, layout.reserved, s > 0.0f ? layout.columns : 0, most});
        placed.push_back(group);
    }
    const std::vector<std::int64_t> lengths = shareRow(rows, length, gap);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SizeGroup* group = placed[i];
        if (group == nullptr)
            continue;
        std::vector<Box*> grown;
        float s = 0.0f;
        for (Box* widget : groups[group])
            if (!widget->isHidden() && weightOf(widget) != 0.0f) {
                grown.push_back(widget);
                s += weightOf(widget);
            }
        // The group's growth past its least, handed to its widgets by weight
        // over a running total so that none of it is lost to rounding.
        const std::int64_t growth = lengths[i] - rows[i].least;
        // A growth of 100 over three equal weights gives running totals of 33, 66 and 100, so the
        // widgets get 33, 33 and 34.
        double before = 0.0;
        std::int64_t given = 0;
        for (Box* widget : grown) {
            before += weightOf(widget);
            const std::int64_t upTo = widget == grown.back()
                                          ? growth
                                          : static_cast<std::int64_t>(static_cast<double>(growth) * before / s);
            widget->setPreferredSize(axis, widget->getMinSize()[axis] + upTo - given);
            given = upTo;
        }
        for (Box* widget : groups[group])
            if (!widget->isHidden() && weightOf(widget) == 0.0f)
                widget->setPreferredSize(axis, kNoValue);
    }
    return true;
}

void SizeDivider::distribute(std::int64_t length) {
    // Without a positive length the preferred sizes stay as they were.
    if (length <= 0)
        return;
    if (distributeByHeaders(length))
        return;
    float total = 0.0f;
    for (SizeGroup* group : groupOrder) {
        if (!group->isActive())
            continue;
        for (Box* widget : groups[group])
            if (!widget->isHidden())
                total += weightOf(widget);
    }
    const float inverse = total > 0.0f ? 1.0f / total : 0.0f;
    float u = std::max(static_cast<float>(unit),
                       static_cast<float>(length - fixedExtent) * inverse);
    // The cap comes last and so wins over unit as well. With length 500, fixedExtent 100 and total
    // 4 the share per weight is 100; a maxUnit of 80 lowers it to 80, and a widget of weight 1.5
    // gets 120.
    if (maxUnit > 0)
        u = std::min(u, static_cast<float>(maxUnit));
    for (SizeGroup* group : groupOrder) {
        if (!group->isActive())
            continue;
        for (Box* widget : groups[group]) {
            if (widget->isHidden())
                continue;
            const float weight = weightOf(widget);
            widget->setPreferredSize(axis, weight > 0.0f ? floorOf(weight * u) : kNoValue);
        }
    }
}

} // namespace gui
