/*
 * Turns a save scope or a page into index bounds in the ordered parameter list, and steps through
 * the direct sub-pages of a page. Save scopes are mostly bounded by marker parameters, while a
 * page ends where a page of its own depth or less begins. The parameter set is only read here, and
 * the walker keeps its place in the caller's previous id and cursor.
 */
#include "params/SaveScopes.h"

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/StructureParams.h"

namespace {

/// [orderOf(a), orderOf(b)), empty when either marker is missing or out of order.
void markerRange(const ParSet& set, int a, int b, std::uint32_t& first, std::uint32_t& last) {
    const int from = set.orderOf(a);
    const int to = set.orderOf(b);
    // The check has to come before the casts, since a negative position would turn into a huge
    // unsigned index. Two equal positions pass and still give an empty range.
    if (from < 0 || to < 0 || to < from) {
        first = last = 0;
        return;
    }
    first = static_cast<std::uint32_t>(from);
    last = static_cast<std::uint32_t>(to);
}

PSubLevel* asPage(Param* p) {
    return (p != nullptr && p->type == TYPE_SUBLEVEL) ? static_cast<PSubLevel*>(p) : nullptr;
}

} // namespace

bool isSaveScopeId(int scope) {
    switch (scope) {
    case ID_SAVE_AUDIO:
    case ID_SAVE_AUDIOFM:
    case ID_SAVE_ALLSETTINGS:
    case ID_SAVE_TOTALINI:
    case ID_SAVE_REPAIR:
    case ID_SAVE_PROCESSING:
    case ID_SAVE_REPAIR_NOPNR:
        return true;
    default:
        return false;
    }
}

void saveScopeRange(const ParSet& set, int scope, std::uint32_t& first, std::uint32_t& last) {
    switch (scope) {
    case ID_SAVE_AUDIO:
        return markerRange(set, ID_BEGIN_AUDIO_START, ID_BEGIN_AUDIO_END, first, last);
    case ID_SAVE_AUDIOFM:
        return markerRange(set, ID_BEGIN_AUDIOFM_START, ID_BEGIN_AUDIOFM_END, first, last);
    case ID_SAVE_ALLSETTINGS:
        return markerRange(set, ID_BEGIN_ALLSETTINGS_START, ID_BEGIN_ALLSETTINGS_END, first, last);
    case ID_SAVE_TOTALINI: {
        // The end is clipped to the list and to zero: with settingsEnd 900 and 850 elements the
        // range is [0, 850).
        const int end = set.settingsEnd < set.size() ? set.settingsEnd : set.size();
        first = 0;
        last = static_cast<std::uint32_t>(end < 0 ? 0 : end);
        return;
    }
    case ID_SAVE_REPAIR:
        return markerRange(set, ID_BEGIN_REPAIR_START, ID_BEGIN_REPAIR_END, first, last);
    case ID_SAVE_PROCESSING:
        return markerRange(set, ID_BEGIN_PROCESSING_START, ID_BEGIN_PROCESSING_END, first, last);
    case ID_SAVE_REPAIR_NOPNR: {
        return markerRange(set, set.idOf("ID_SUBLEVEL_DECLIPPER"), ID_BEGIN_REPAIR_END, first, last);
    }
    default:
        break;
    }
    // A page: the elements after it up to the next page that is not deeper.
    const PSubLevel* page = asPage(set.param(scope));
    if (page == nullptr) {
        first = last = 0;
        return;
    }
    const auto& list = set.ordered();
    const auto size = static_cast<std::uint32_t>(list.size());
    // The page's own element stays outside its range, so a page at the very end of the list is
    // empty.
    first = static_cast<std::uint32_t>(set.orderOf(scope)) + 1;
    last = size;
    if (first >= size) {
        first = last = size;
        return;
    }
    for (std::uint32_t i = first; i < size; ++i) {
        const PSubLevel* other = asPage(list[i]);
        // Deeper pages belong to the range with their contents. For a page of depth 1 followed by
        // pages of depth 2, 3, 2 and 1, the range ends just before the last of them.
        if (other != nullptr && other->depth <= page->depth) {
            last = i;
            break;
        }
    }
}

PSubLevel* nextVisibleSubPage(const ParSet& set, int pageId, int previous, int& cursor) {
    const PSubLevel* page = asPage(set.param(pageId));
    if (page == nullptr)
        return nullptr;
    int start;
    // After a reference the walk must go on from the reference's own index, because
    // orderOf(previous) gives the place of the page it points to.
    if (cursor >= 0) {
        start = cursor + 1;
    } else {
        if (set.orderOf(previous) < 0)
            return nullptr;
        start = set.orderOf(previous) + 1;
    }
    const auto& list = set.ordered();
    for (int i = start; i < static_cast<int>(list.size()); ++i) {
        Param* element = list[i];
        const bool reference = element->type == TYPE_COPY;
        // Depth is judged on the page a reference points to, but visibility on the element
        // standing in the list.
        PSubLevel* target = asPage(reference ? set.param(element->id) : element);
        if (target == nullptr)
            continue;
        if (target->depth <= page->depth)
            return nullptr;
        if (target->depth != page->depth + 1)
            continue;
        bool taken = element->listed && element->navigable;
        if (taken && element->showOnlyIfChanged && !element->showAlways)
            taken = element->available && !element->isFactoryDefault();
        if (taken) {
            cursor = reference ? i : -1;
            return target;
        }
    }
    return nullptr;
}
