#pragma once
// The step every visibility group function makes on each element of its
// stretch: take the element under the cursor, record its required operating
// level and category bit by tree position (ParSet::requiredLevels,
// ParSet::categoryBits, which the level refresh after an operating-mode
// change reads again) and derive its per-view flags from them. A group
// function calls it exactly once per element, pages, headers and markers
// included, then runs the element's own rules; the level is a constant of the
// element, and its definition row gives it (ParSet::definedRows).

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/sync/ParamCursor.h"

#include <cstdint>

/// The category bit of the processing pages' elements (groups 4 to 8).
inline constexpr std::uint16_t kProcessingCategoryBit = 8;

/// The level step on the element under `cursor` (which moves on by one):
/// `level` 0 .. 4, or 100 for an element no operating level shows. Returns
/// the element, for the group's further rules.
inline Param* takeLevelStep(ParSet& set, ParamCursor& cursor, std::int16_t level,
                            std::uint16_t bit = kProcessingCategoryBit) {
    const std::size_t position = cursor.position();
    Param* p = cursor.take();
    if (position < set.requiredLevels.size()) {
        set.requiredLevels[position] = level;
        set.categoryBits[position] = bit;
    }
    p->updateVisibility(level, set.userLevel, bit, set.viewMasks, set.editMasks);
    return p;
}

/// The level step with the level and category the element's definition row
/// gives; `category` where the row names none.
inline Param* takeRowLevelStep(ParSet& set, ParamCursor& cursor, std::uint16_t category) {
    const std::size_t position = cursor.position();
    DefinedRow row;
    if (position < set.definedRows.size())
        row = set.definedRows[position];
    return takeLevelStep(set, cursor, row.level, row.category != 0 ? row.category : category);
}

/// Walks the stretch definition builder `group` registered: every element
/// takes its row's level step and then `rule(p)`, which may move the cursor
/// on over a stretch of its own. Scope markers are passed over and keep the
/// flags their constructor gave them.
template <typename Rule>
void walkRowLevels(ParSet& set, ParamCursor& cursor, int group, std::uint16_t category,
                   Rule&& rule) {
    const std::size_t end = cursor.position() + static_cast<std::size_t>(set.groupLengths[group]);
    while (cursor.position() < end) {
        if (cursor.current()->type == TYPE_BEGIN) {
            cursor.take();
            continue;
        }
        rule(takeRowLevelStep(set, cursor, category));
    }
}
