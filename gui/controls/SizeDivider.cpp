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

void SizeDivider::distribute(std::int64_t length) {
    if (length <= 0)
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
