/*
 * Implements a button that runs a Model action. Presses from execute() and from view messages both
 * go through press(), which checks availability and edit rights before it calls runModelAction.
 * The edit state is kept per view, and its changes are marked and queued for the views.
 */
#include "params/PButton.h"

#include <cstring>

#include "params/ParamTypes.h"

namespace {
// "Reset|now" gives "Reset", a name without a bar is used whole, and an empty name record gives an
// empty label.
std::string labelOf(const ParamNamesRecord& names) {
    if (names.count < 1)
        return {};
    const char* name = names.names[0];
    const char* bar = std::strchr(name, '|');
    return bar != nullptr ? std::string(name, static_cast<std::size_t>(bar - name)) : std::string(name);
}
} // namespace

PButton::PButton(ParamOwner* owner_, char* textBuffer_, int id_, ModelAction action_,
                 const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_BUTTON, names),
      ParamButton(owner_, action_, labelOf(names)) {}

bool PButton::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_BUTTON; }

void PButton::press(int view) {
    if (available && isEditableInView(view))
        runModelAction(target, action, view);
}

void PButton::updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                               const std::uint32_t viewMasks[kViewCount],
                               const std::uint32_t editMasks[kViewCount]) {
    Param::updateVisibility(requiredLevel, userLevel, featureMask, viewMasks, editMasks);
    applyEditMasks(editable, editableInView, featureMask, editMasks);
}

bool PButton::applyViewMessage(const ViewContext&, const std::int32_t*, int count,
                               ViewRecordContext* record) {
    if (count < 1)
        return false;
    // Takes the view from the record, so `record` must not be null here. The result is true even
    // when press() declines to run the action.
    press(record->targetView);
    return true;
}

bool PButton::isEditableInView(int view) {
    if (!editable || passwordLocked)
        return false;
    // A negative view stands for no particular view: the general flag and the password lock still
    // count, but the per-view flag is skipped.
    return view < 0 || viewFlag(editableInView, view);
}

Param* PButton::setEditable(bool on) {
    // Marks and queues only on a real change, so repeated calls with the same state cause no
    // updates.
    if (on != editable) {
        editable = on;
        markEditableChanged(kChangeMarkView);
    }
    return this;
}

Param* PButton::markEditableChanged(int view) {
    markViewGroup(editableChanged, view);
    queue();
    return this;
}
