#include "gui/controls/Buttons.h"

#include <algorithm>
#include <cmath>

#include "params/Param.h"
#include "params/ParamAction.h"

namespace gui {

namespace {

using namespace PaletteEntry;
constexpr std::uint64_t kHovered = StyleFlag::Hovered;
constexpr std::uint64_t kUnavailable = StyleFlag::Unavailable;

std::int64_t squareSide(const IconBox& icon) {
    const Dim& g = icon.glyphSize();
    return static_cast<std::int64_t>(
        std::lround(1.2 * static_cast<double>(std::max(g.x(), g.y()))));
}

} // namespace

// ---------------------------------------------------------------- ButtonBase

ButtonBase::ButtonBase(VisualController* parent, int axis)
    : VisualController(parent), OrderedMultiBox(axis) {
    setHandler(EventKind::LeftPress, &leftDownHandler);
    setHandler(EventKind::PointerMove, &pointerMoveHandler);
}

void ButtonBase::applyMetrics() {
    VisualController::applyMetrics();
    if (label)
        label->setPadding(metric::padding(dpi), metric::padding(dpi), 0, 0);
}

void ButtonBase::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(paletteColour(*this, softWhite), kHovered, true);
    if (label) {
        label->setTextColour(paletteColour(*this, text));
        label->setTextColour(paletteColour(*this, softWhite), kUnavailable);
    }
}

void ButtonBase::setUnavailable(bool on, bool labelOn) {
    if (on != unavailable) {
        unavailable = on;
        setStyleFlags(kUnavailable, on);
    }
    if (label)
        label->setStyleFlags(kUnavailable, labelOn);
}

bool ButtonBase::onLeftDown(EventWindow* window) {
    if (isUnderPointer() && capturePointer(window))
        return activate(window);
    return false;
}

void ButtonBase::setLabel(const CodePoints& cps, bool elided, int fontId) {
    label = std::make_unique<TextBox>(this, fontId, cps,
                                      elided ? TextLayout::Elided : TextLayout::Whole, 10, -1);
    label->setSizePolicy(4, 3);
    addChild(label.get());
}

void ButtonBase::setLabelFromParam(Param* param, bool elided) {
    setLabel(param != nullptr ? param->getLabelCodePoints() : CodePoints{}, elided, 0);
}

// ---------------------------------------------------------------- Button

Button::Button(VisualController* parent, ParamAction* action_, ControlFunctionBase* callback_,
               bool plain, int axis)
    : ButtonBase(parent, axis), callback(callback_), action(action_) {
    look1 = plain;
    setHandler(EventKind::LeftRelease, &leftUpHandler);
    refreshCursor();
}

void Button::applyMetrics() {
    ButtonBase::applyMetrics();
    if (icon) {
        const std::int64_t side = squareSide(*icon);
        icon->setMinSize(Dim(side, side));
    }
}

void Button::applyColours() {
    ButtonBase::applyColours();
    setBorderColour(paletteColour(*this, softWhite));
    setBorderColour(paletteColour(*this, faintWhite), kUnavailable);
    if (icon) {
        icon->setIconColour(paletteColour(*this, look1 ? text : accent));
        icon->setIconColour(paletteColour(*this, softWhite), kUnavailable);
        icon->setIconColour(paletteColour(*this, text), kOnFlag);
    }
}

void Button::setUnavailable(bool on, bool labelOn) {
    ButtonBase::setUnavailable(on, labelOn);
    if (icon)
        icon->setStyleFlags(kUnavailable, unavailable);
    refreshCursor();
}

bool Button::activate(EventWindow* window) {
    bool result = false;
    if (callback != nullptr)
        result = callback->call(window);
    if (action != nullptr) {
        action->execute(0);
        result = true;
    }
    return result;
}

bool Button::onLeftDown(EventWindow* window) {
    if (!isClickable() || !capturePointer(window))
        return false;
    pressed = true;
    setStyleFlags(kOnFlag, true);
    return true;
}

bool Button::onLeftUp(EventWindow* window) {
    if (!pressed)
        return false;
    pressed = false;
    setStyleFlags(kOnFlag, false);
    if (isUnderPointer() && capturePointer(window))
        return activate(window);
    return false;
}

void Button::setEnabled(bool on) {
    Box::setEnabled(on);
    refreshCursor();
}

bool Button::isClickable() {
    return true;
}

void Button::refreshCursor() {
    setCursorKind(isClickable() ? 2 : 4);
}

void Button::setLabelFromAction(ParamButton* a) {
    CodePoints cps;
    if (a != nullptr)
        for (char c : a->label)
            cps.push_back(static_cast<unsigned char>(c));
    setLabel(cps, true, 0);
}

void Button::setIcon(std::uint64_t value) {
    icon = std::make_unique<IconBox>(this, value);
    icon->setSizePolicy(3, 3);
    addChild(icon.get());
}

// ---------------------------------------------------------------- FlatButton

FlatButton::FlatButton(VisualController* parent, ParamButton* a, ControlFunctionBase* cb,
                       bool plain)
    : Button(parent, a, cb, plain) {
    setLabelFromAction(a);
    label->setSizePolicy(3, 3);
}

FlatButton::FlatButton(VisualController* parent, std::uint64_t iconValue, ParamButton* a,
                       ControlFunctionBase* cb, bool withLabel, bool plain)
    : Button(parent, a, cb, plain) {
    setIcon(iconValue);
    if (withLabel)
        setLabelFromAction(a);
}

FlatButton::FlatButton(VisualController* parent, const CodePoints& cps, ControlFunctionBase* cb,
                       bool plain)
    : Button(parent, nullptr, cb, plain) {
    setLabel(cps, true, 0);
}

FlatButton::FlatButton(VisualController* parent, std::uint64_t iconValue, const CodePoints& cps,
                       ControlFunctionBase* cb, bool plain)
    : Button(parent, nullptr, cb, plain) {
    setIcon(iconValue);
    setLabel(cps, true, 0);
}

void FlatButton::applyMetrics() {
    Button::applyMetrics();
    if (look1 || !icon || !label)
        return;
    const std::int64_t line = metric::lineWidth(dpi), row = metric::rowHeight(dpi);
    setSpacing(2 * line + metric::spacing(dpi));
    setMinSize(Dim(row, row));
    setBorderWidths(line, line, line, line);
    icon->setMinSize(Dim(row - 2 * line, row - 2 * line));
}

// ---------------------------------------------------------------- ThickButton

ThickButton::ThickButton(VisualController* parent, ParamButton* a, ControlFunctionBase* cb,
                         bool plain)
    : Button(parent, a, cb, plain) {
    setLabelFromAction(a);
    arrangeFace();
}

ThickButton::ThickButton(VisualController* parent, std::uint64_t iconValue, ParamButton* a,
                         ControlFunctionBase* cb, bool withLabel, bool plain)
    : Button(parent, a, cb, plain) {
    setIcon(iconValue);
    if (withLabel)
        setLabelFromAction(a);
    arrangeFace();
}

ThickButton::ThickButton(VisualController* parent, std::uint64_t iconValue, const CodePoints& cps,
                         ControlFunctionBase* cb, bool withText, bool plain)
    : Button(parent, nullptr, cb, plain) {
    setIcon(iconValue);
    if (withText)
        setLabel(cps, true, 0);
    arrangeFace();
}

void ThickButton::arrangeFace() {
    if (icon)
        Box::attachInOrder(icon.get(), &face, nullptr);
    if (label) {
        Box::attachInOrder(label.get(), &face, nullptr);
        face.setSizePolicy(3, 3);
    }
    addChild(&face);
}

void ThickButton::applyMetrics() {
    Button::applyMetrics();
    const std::int64_t bevel = metric::bevelWidth(dpi), row = metric::rowHeight(dpi);
    setBorderWidths(bevel, 0, bevel, 0);
    setPadding(0, bevel, 0, bevel);
    if (look1)
        return;
    face.setSpacing(metric::padding(dpi));
    setMinSize(Dim(row, row));
    if (icon)
        icon->setMinSize(Dim(row - 2 * bevel, row - 2 * bevel));
}

void ThickButton::applyColours() {
    Button::applyColours();
    setBorderColour(paletteColour(*this, softWhite));
    setBorderColour(paletteColour(*this, faintWhite), kUnavailable);
    setBorderColour(paletteColour(*this, halfBlack), kOnFlag);
    setBackgroundColour(paletteColour(*this, halfBlack));
    setBackgroundColour(paletteColour(*this, faintWhite), kUnavailable);
    setBackgroundColour(paletteColour(*this, softWhite), kOnFlag);
    setFaceColour(paletteColour(*this, darkFace));
}

void ThickButton::setFaceColour(ARGB c) {
    faceColour = c;
    face.setBackgroundColour(blendOver(c, paletteColour(*this, faintWhite)));
    face.setBackgroundColour(paletteColour(*this, softWhite), kHovered, true);
    face.setBackgroundColour(c, kUnavailable);
    // Hovered and unavailable together: no change over what the others give.
    face.setBackgroundColour(0x00000000u, kHovered | kUnavailable, true);
    setBackgroundColour(0x00000000u, kHovered | kUnavailable, true);
}

void ThickButton::setUnavailable(bool on, bool labelOn) {
    Button::setUnavailable(on, labelOn);
    face.setStyleFlags(kUnavailable, on);
}

void ThickButton::refreshHover(EventWindow* window) {
    Box::refreshHoverStyle(window);
    face.setStyleFlags(kHovered, hovered);
    if (label)
        label->setStyleFlags(kHovered, hovered);
}

} // namespace gui
