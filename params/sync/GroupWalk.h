#pragma once
// The walk every synchronisation pass makes over one group's stretch of
// ParSet::ordered(): from the cursor, as many elements as the group's
// definition builder registered, one call of the pass's row handler per
// element. The rows all passes share are done here: the client size
// parameters are visible exactly while the main window is borderless.

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/sync/ParamCursor.h"

#include <cstddef>

/// What a row handler did with the element under the cursor.
enum class RowStep {
    Next,  ///< the walk steps on by one element
    Moved, ///< the handler moved the cursor itself (a stretch of several elements)
};

/// Walks the stretch that definition builder `group` registered, calling
/// `row(p)` for every element under the cursor. The rows both directions
/// share are done here: the client size parameters are visible exactly
/// while the main window is borderless.
template <typename Handler>
inline void walkGroup(ParSet& set, ParamCursor& cursor, int group, Handler&& row) {
    const std::size_t end = cursor.position() + static_cast<std::size_t>(set.groupLengths[group]);
    const bool borderless = group == 0 && set.hooks.windowBorderless();
    while (cursor.position() < end) {
        Param* p = cursor.current();
        if (group == 0 && (p->id == PARAM_ClientWidth || p->id == PARAM_ClientHeight))
            p->setVisibleFlag(borderless);
        if (row(p) == RowStep::Next)
            cursor.take();
    }
}

