/*
 * Implements the tree parameters that carry layout rather than settings. Each constructor passes
 * its type tag to Param, and that tag identifies the kind later. Headers and line breaks build
 * their view text in the slice of the asking view, while PCopy keeps editable flags and change
 * marks per view and queues itself when they are marked.
 */
#include "params/StructureParams.h"

#include "params/ParamText.h"
#include "params/ParamTypes.h"

PSubLevel::PSubLevel(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names,
                     int depth_)
    : Param(owner_, textBuffer_, id_, TYPE_SUBLEVEL, names), depth(depth_) {}

// Tests the type tag, not the C++ type; the first argument is ignored and null gives false.
bool PSubLevel::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_SUBLEVEL; }

PHr::PHr(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_HR, names) {}

char* PHr::getViewText(int view, int option) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    // The bar ends the name and leaves the value part empty: "Input" becomes "Input|". The size
    // has one byte more than a name needs, for that bar.
    formatInto(slice, kNameBytes + 1, "%s|", currentNames.names[option]);
    return slice;
}

PBegin::PBegin(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_BEGIN, names) {}

char* PBegin::getViewText(int view, int option) { return Param::getViewText(view, option); }

PBr::PBr(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_BR, names) {}

char* PBr::getViewText(int view, int option) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    // An option in range gives an empty text, which differs from the null for an option that does
    // not exist.
    slice[0] = '\0';
    return slice;
}

PEmpty::PEmpty(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_EMPTY, names) {}

PCopy::PCopy(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_COPY, names) {}

void PCopy::updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                             const std::uint32_t viewMasks[kViewCount],
                             const std::uint32_t editMasks[kViewCount]) {
    // The base class goes first; the edit masks are then applied to the flags that only this class
    // holds.
    Param::updateVisibility(requiredLevel, userLevel, featureMask, viewMasks, editMasks);
    applyEditMasks(editable, editableInView, featureMask, editMasks);
}

bool PCopy::isEditableInView(int view) {
    // The overall switch and the password lock outrank the per-view flags. A negative view asks
    // about these two alone.
    if (!editable || passwordLocked)
        return false;
    return view < 0 || viewFlag(editableInView, view);
}

Param* PCopy::setEditable(bool on) {
    // Marks and queues only on a real change, so repeated calls with the same state cost no
    // update.
    if (on != editable) {
        editable = on;
        markEditableChanged(kChangeMarkView);
    }
    return this;
}

Param* PCopy::markEditableChanged(int view) {
    if (view == kAllViews) {
        for (int v = 0; v < kChangeMarkView; ++v)
            editableChanged[v] = 1;
    } else if (view < 3) {
        // The first three views share their mark, so a change in one is reported to all three; a
        // later view is marked together with its partner.
        editableChanged[0] = editableChanged[1] = editableChanged[2] = 1;
    } else if (view != kChangeMarkView && view < kViewCount) {
        editableChanged[view] = 1;
        editableChanged[partnerView(view)] = 1;
    }
    // Set on every path, whichever view was named, before the parameter is queued.
    editableChanged[kChangeMarkView] = 1;
    queue();
    return this;
}
