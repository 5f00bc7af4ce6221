/*
 * Ties flat and raised buttons to a button parameter. Each constructor builds the base button
 * first, then the binding, and only then attaches the help entry and synchronises, so the first
 * refresh finds both in place. Later state changes arrive through refreshState, which leads to
 * refreshAvailability and the shared template below, while isClickable refuses presses by the
 * unavailable flag and the enabled state.
 */
#include "gui/controls/ParamButtons.h"

namespace gui {

namespace {

/// The availability look shared by both buttons; `face` is the raised
/// button's face or none.
template <typename B>
void refreshButtonAvailability(B& button, ParamControlBase& binding, Box* face) {
    Param* p = binding.param;
    if (p == nullptr)
        return;
    const bool unavailable = !p->available;
    // The label can follow another parameter than the button does: with the bound one available
    // and the linked one not, the button stays usable and only its label is marked unavailable.
    Param* labelSource = binding.linkedParam != nullptr ? binding.linkedParam : p;
    button.ButtonBase::setUnavailable(unavailable, !labelSource->available);
    // The icon reads its state back from the button, so setUnavailable has to run first.
    if (button.iconBox() != nullptr)
        button.iconBox()->setStyleFlags(StyleFlag::Unavailable, button.isUnavailable());
    if (face != nullptr)
        face->setStyleFlags(StyleFlag::Unavailable, unavailable);
    button.refreshCursor();
}

CodePoints labelOf(Param* p) {
    return p != nullptr ? p->getLabelCodePoints() : CodePoints{};
}

} // namespace

FlatParamButton::FlatParamButton(VisualController* parent, PButton* param,
                                 ControlFunctionBase* callback, bool plain, Param* linked)
    : Bound<FlatButton>(parent, static_cast<ParamButton*>(param), callback, plain),
      binding(param, this, linked) {
    attachHelpAndSync(binding);
}

FlatParamButton::FlatParamButton(VisualController* parent, std::uint64_t icon, PButton* param,
                                 ControlFunctionBase* callback, bool withLabel, bool plain,
                                 Param* linked)
    : Bound<FlatButton>(parent, icon, static_cast<ParamButton*>(param), callback, withLabel, plain),
      binding(param, this, linked) {
    attachHelpAndSync(binding);
}

bool FlatParamButton::isClickable() {
    return !unavailable && isEnabled();
}

void FlatParamButton::refreshAvailability() {
    refreshButtonAvailability(*this, binding, nullptr);
}

ThickParamButton::ThickParamButton(VisualController* parent, PButton* param,
                                   ControlFunctionBase* callback, bool plain, Param* linked)
    : Bound<ThickButton>(parent, static_cast<ParamButton*>(param), callback, plain),
      binding(param, this, linked) {
    attachHelpAndSync(binding);
}

ThickParamButton::ThickParamButton(VisualController* parent, std::uint64_t icon, PButton* param,
                                   ControlFunctionBase* callback, bool withLabel, bool plain,
                                   Param* linked)
    : Bound<ThickButton>(parent, icon, labelOf(param), callback, withLabel, plain),
      binding(param, this, linked) {
    // This base constructor receives only the label text, so the parameter is stored as the action
    // here; the constructor without an icon hands it to the base instead.
    action = param;
    attachHelpAndSync(binding);
}

bool ThickParamButton::isClickable() {
    return !unavailable && isEnabled();
}

void ThickParamButton::refreshAvailability() {
    refreshButtonAvailability(*this, binding, &face);
}

} // namespace gui
