#pragma once
// The walks every synchronisation pass makes: over one group's stretch of
// ParSet::ordered() (from the cursor, as many elements as the group's
// definition builder registered, one call of the pass's row handler per
// element, with the rows all passes share done here), and over the nine
// groups of the whole tree with the checks at the group boundaries.

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/sync/ParamCursor.h"

#include <cstddef>
#include <string>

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


/// The frame of every pass: a cursor from the tree's first element, the nine
/// groups in their order (`group(g, cursor)`, g = 0 .. 8), each checked to
/// start where its builder's stretch starts, and the walk to end on the end.
template <typename Group>
inline void walkAllGroups(ParSet& set, Group&& group) {
    // The walk covers the whole tree: the end markers and the group after
    // the settings end included.
    ParamCursor cursor(set.ordered(), set.ordered().size());
    cursor.expect(ID_TOPLEVEL, "the configuration pages");
    group(0, cursor);
    cursor.expect(ID_SUBLEVEL_GLOBAL_WEB, "the input/output pages");
    group(1, cursor);
    cursor.expect(ID_BEGIN_AUDIOFM_START, "the FM and AM pages");
    group(2, cursor);
    // The microphone chain exists outside HVD mode only.
    if (set.groupLengths[3] > 0)
        cursor.expect(ID_SUBLEVEL_RIVU, "the microphone chain");
    group(3, cursor);
    // Each later group checks its own first element (an empty group has none).
    for (int g = 4; g < 9; ++g)
        group(g, cursor);
    cursor.expect(ParamCursor::kEnd, "the end of the tree");
}

/// Steps over the whole stretch of `group` without acting on it (a group
/// whose rules no pass applies yet); an empty stretch leaves the cursor.
/// Throws WalkMisaligned when the stretch runs past the tree's end.
inline void stepOverGroup(ParSet& set, ParamCursor& cursor, int group, const char* where) {
    const std::size_t length = static_cast<std::size_t>(set.groupLengths[group]);
    const std::size_t end = cursor.position() + length;
    cursor.skip(length);
    if (cursor.position() != end)
        throw WalkMisaligned(std::string(where) + " runs past the end of the tree");
}
