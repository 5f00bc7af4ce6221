/*
 * Shows on/off parameters as icons, with an optional label, and lets a press flip them. A Toggle
 * holds an on and an off icon and shows one of them; ParamSwitch places one in a button for a
 * PBool or a PWarning, while ParamStatus keeps two, one for each availability of its parameter.
 * Pressing a switch changes the parameter alone: refreshValue and refreshAvailability read it back
 * and set the style flags. Those flags then pick among the colours that applyColours has
 * registered for each combination.
 */
#include "gui/controls/Switches.h"

#include <cmath>

namespace gui {

namespace {

using namespace PaletteEntry;
constexpr std::uint64_t kHovered = StyleFlag::Hovered;
constexpr std::uint64_t kUnavailable = StyleFlag::Unavailable;
constexpr std::uint64_t kEnabled = StyleFlag::Enabled;

constexpr std::uint32_t kPowerGlyph = 0xF011;
constexpr std::uint32_t kCheckedGlyph = 0xF14A;
constexpr std::uint32_t kUncheckedGlyph = 0xF0C8;
constexpr std::uint32_t kCircleCheckGlyph = 0xF058;
constexpr std::uint32_t kCircleCrossGlyph = 0xF057;

std::uint64_t onIconOf(const WidgetOptions& o) {
    return iconOf(o.iconFont, o.iconCode);
}
// An icon-only switch uses the same glyph for both states, so its colours alone tell on from off.
std::uint64_t offIconOf(const WidgetOptions& o) {
    return o.iconOnly ? onIconOf(o) : iconOf(o.iconFont, o.offIconCode);
}

/// A switch's glyphs where its layout entry gives none: the power glyph for
/// a switch-style parameter, checked and unchecked boxes otherwise.
WidgetOptions withGlyphs(WidgetOptions o, const PBool* p) {
    // A null parameter counts as not switch-style and gets the box glyphs. The options come in by
    // value, so filling the gaps leaves the caller's copy unchanged.
    const bool power = p != nullptr && p->style == PBool::Switch;
    if (o.iconCode == kNoIcon)
        o.iconCode = power ? kPowerGlyph : kCheckedGlyph;
    if (o.offIconCode == kNoIcon)
        o.offIconCode = power ? kPowerGlyph : kUncheckedGlyph;
    return o;
}
WidgetOptions withGlyphs(WidgetOptions o, const PWarning*) {
    if (o.iconCode == kNoIcon)
        o.iconCode = kCheckedGlyph;
    if (o.offIconCode == kNoIcon)
        o.offIconCode = kUncheckedGlyph;
    return o;
}

// Built on first use and then shared by all warning switches.
const CodePoints& dontShowAgainText() {
    static const CodePoints text = toCodePoints("Don't show this warning again");
    return text;
}

} // namespace

// ---------------------------------------------------------------- Toggle

Toggle::Toggle(VisualController* parent, std::uint64_t on, std::uint64_t off)
    : VisualController(parent), SelectorBox(true), onIcon(this, on), offIcon(this, off) {
    onIcon.setSizePolicy(3, 3);
    offIcon.setSizePolicy(3, 3);
    addChild(&onIcon);
    addChild(&offIcon);
    // Starts on the off icon, so one is selected before the first setState.
    select(&offIcon);
}

Toggle::Toggle(VisualController* parent, const WidgetOptions& o)
    : Toggle(parent, onIconOf(o), offIconOf(o)) {}

void Toggle::applyMetrics() {
    VisualController::applyMetrics();
    // Both icons get the same square, 1.2 times the icon line height and rounded, so flipping the
    // switch does not change its size: a height of 15 gives 18 and 16 gives 19.
    const auto side =
        static_cast<std::int64_t>(std::lround(1.2 * static_cast<double>(getIconLineHeight())));
    onIcon.setMinSize(Dim(side, side));
    offIcon.setMinSize(Dim(side, side));
}

void Toggle::applyColours() {
    VisualController::applyColours();
    onIcon.setIconColour(paletteColour(*this, text));
    offIcon.setIconColour(paletteColour(*this, dimWhite));
}

void Toggle::setStyleFlag(std::uint64_t flag, bool value) {
    setStyleFlags(flag, value);
}

// The flags go to both icons, the hidden one included, so whichever is selected next already has
// the right colours.
void Toggle::setStyleFlags(std::uint64_t mask, bool on) {
    SelectorBox::setStyleFlags(mask, on);
    onIcon.setStyleFlags(mask, on);
    offIcon.setStyleFlags(mask, on);
}

void Toggle::setState(bool on) {
    state = on;
    select(on ? &onIcon : &offIcon);
    setStyleFlags(kOnFlag, on);
}

// ---------------------------------------------------------------- ParamSwitch

template <typename P>
ParamSwitch<P>::ParamSwitch(VisualController* parent, P* param, const WidgetStyle& style,
                            const WidgetOptions& options)
    : Bound<ButtonBase>(parent, 0), toggle(this, withGlyphs(options, param)),
      binding(param, this, std::is_same_v<P, PBool> ? style.linkedParameter : nullptr) {
    if constexpr (std::is_same_v<P, PBool>) {
        // look1 gives the toggle a frame and a full row's size, look2 leaves out the label, and
        // look3 paints the whole button in the alarm colour while on. An icon-only switch, for
        // instance, has look1 false and look2 true. A warning's switch skips this and keeps the
        // members' defaults.
        look1 = !options.iconOnly && !style.plain;
        look2 = options.iconOnly || style.noLabel;
        look3 = style.plain;
    }
    addChild(&toggle);
    if constexpr (std::is_same_v<P, PBool>) {
        if (look2)
            setSizePolicy(3, 4);
        else
            setLabelFromParam(param, look1);
        attachHelpAndSync(binding);
    } else {
        // The label is added before attachHelpAndSync, so that a sync finds it in place and can
        // set its flags.
        label = std::make_unique<TextBox>(this, 2, dontShowAgainText(), TextLayout::Whole, 10, -1);
        label->setSizePolicy(4, 3);
        addChild(label.get());
        attachHelpAndSync(binding, false);
    }
}

template <typename P> void ParamSwitch<P>::applyMetrics() {
    ButtonBase::applyMetrics();
    if (!look1)
        return;
    const std::int64_t line = metric::lineWidth(dpi), row = metric::rowHeight(dpi);
    setSpacing(line + metric::spacing(dpi));
    toggle.setBorderWidths(line, line, line, line);
    toggle.setMinSize(Dim(row, row));
}

template <typename P> void ParamSwitch<P>::applyColours() {
    ButtonBase::applyColours();
    const bool framed = look1, plain = look3;
    if (plain)
        setBackgroundColour(paletteColour(*this, alarm), kOnFlag);
    if (label) {
        label->setTextColour(paletteColour(*this, plain ? faintWhite : text));
        label->setTextColour(paletteColour(*this, text), kEnabled);
        label->setTextColour(paletteColour(*this, softWhite), kUnavailable);
    }
    if (framed) {
        toggle.setBackgroundColour(paletteColour(*this, highlight), kOnFlag | kEnabled);
        // A switch that is on but unavailable keeps its highlight, darkened by half black, so its
        // state can still be read.
        toggle.setBackgroundColour(
            blendOver(paletteColour(*this, highlight), paletteColour(*this, halfBlack)),
            kUnavailable | kOnFlag);
        toggle.setBorderColour(paletteColour(*this, softWhite));
        toggle.setBorderColour(paletteColour(*this, faintWhite), kUnavailable);
    }
    toggle.onIcon.setIconColour(paletteColour(*this, highlight));
    toggle.onIcon.setIconColour(paletteColour(*this, softWhite), kUnavailable);
    toggle.offIcon.setIconColour(paletteColour(*this, softWhite));
    toggle.offIcon.setIconColour(paletteColour(*this, faintWhite), kUnavailable);
    // With a frame or the plain look the background already shows the state, so enabled icons take
    // the text colour. A PBool switch that is icon-only and not plain has no such background and
    // keeps highlight for on and soft white for off.
    if (framed || plain) {
        toggle.onIcon.setIconColour(paletteColour(*this, text), kEnabled);
        toggle.offIcon.setIconColour(paletteColour(*this, text), kEnabled);
    }
}

// Flips the parameter's own value, not the shown state, which comes to the same on screen even
// when the display is inverted. The toggle is not touched here; refreshValue does that. The press
// counts as handled even when the switch is disabled or has no parameter.
template <typename P> bool ParamSwitch<P>::activate(EventWindow*) {
    P* p = binding.getTypedParam();
    if (p != nullptr && isEnabled()) {
        if constexpr (std::is_same_v<P, PBool>)
            p->setByUser(!p->getValue(5));
        else
            p->toggleDontWarnAgain();
    }
    return true;
}

template <typename P> void ParamSwitch<P>::refreshValue() {
    P* p = binding.getTypedParam();
    if (p == nullptr)
        return;
    bool on;
    // The comparison inverts the display when showInverted is set: a value of true then gives true
    // != true, which is false, and the switch shows off.
    if constexpr (std::is_same_v<P, PBool>)
        on = p->getValue(5) != p->showInverted;
    else
        on = p->closeAnswer.remember;
    toggle.setState(on);
    setStyleFlags(kOnFlag, on);
}

template <typename P> void ParamSwitch<P>::refreshAvailability() {
    Param* p = binding.param;
    if (p == nullptr)
        return;
    const bool off = !p->available;
    if (off != unavailable) {
        unavailable = off;
        setStyleFlags(kUnavailable, off);
    }
    // The label is updated on each call, even if the switch's own availability is unchanged,
    // because it follows the linked parameter when there is one and that may have changed by
    // itself.
    if (label) {
        const Param* source = binding.linkedParam != nullptr ? binding.linkedParam : p;
        label->setStyleFlags(kUnavailable, !source->available);
    }
    toggle.setStyleFlag(kUnavailable, unavailable);
    showEnabled();
}

template <typename P> void ParamSwitch<P>::showEnabled() {
    // The parts' enabled colours would win over their unavailable ones: an
    // unavailable switch shows its parts as not enabled (it stays usable).
    toggle.setEnabled(isEnabled() && !unavailable);
    if (label) {
        // Without any parameter the label counts as available and follows the switch's enabled
        // state alone.
        const Param* source = binding.linkedParam != nullptr ? binding.linkedParam : binding.param;
        label->setEnabled(isEnabled() && (source == nullptr || source->available));
    }
}

template <typename P> void ParamSwitch<P>::setEnabled(bool on) {
    // A warning's answer has no per-view editability (a warning parameter
    // answers "not editable" everywhere): its switch is always usable.
    if constexpr (std::is_same_v<P, PWarning>)
        on = true;
    setCursorKind(on ? 2 : 0);
    // This sets the button itself; its parts are left to showEnabled, which also takes
    // availability into account.
    Box::setEnabled(on);
    showEnabled();
}

// Gives an unlabelled switch a label that stays hidden until followPartner finds the partner
// hidden. A null partner or an existing label leaves everything as it is, so a second call has no
// effect.
template <typename P> void ParamSwitch<P>::nameWhilePartnerHidden(Box* partner) {
    if (partner == nullptr || label != nullptr)
        return;
    partner_ = partner;
    setLabelFromParam(binding.param, look1);
    label->setVisible(false);
    // If the switch already has its metrics, the new label has missed the earlier passes and is
    // given its metrics and colours here.
    if (hasMetrics()) {
        label->catchUpWithParent();
        applyColours();
    }
    refreshAvailability();
    followPartner();
}

// Returns true only when the label's visibility changed. Once the partner is hidden, the first
// call shows the label, widens the size policy and marks the layout dirty; the next returns false,
// so repeated calls do not keep causing new layouts.
template <typename P> bool ParamSwitch<P>::followPartner() {
    if (partner_ == nullptr || label == nullptr)
        return false;
    const bool alone = !partner_->isWantedVisible();
    if (label->isWantedVisible() == alone)
        return false;
    label->setVisible(alone);
    // Alone it takes its row as a labelled switch does; beside its partner
    // it keeps to its box.
    setSizePolicy(alone ? 4 : 3, 4);
    markLayoutDirty(true, true, true);
    return true;
}

// The member templates are defined in this file, so a further parameter type needs its own line
// here.
template class ParamSwitch<PBool>;
template class ParamSwitch<PWarning>;

// ---------------------------------------------------------------- ParamStatus

ParamStatus::ParamStatus(VisualController* parent, PBool* param, const WidgetStyle& style)
    : Bound<ButtonBase>(parent, 0),
      availableLook(this, iconOf(9, kCircleCheckGlyph), iconOf(9, kCircleCrossGlyph)),
      unavailableLook(this, iconOf(9, kCircleCheckGlyph), iconOf(9, kCircleCrossGlyph)),
      binding(param, this, style.linkedParameter) {
    look2 = style.noLabel;
    selector.setSizePolicy(4, 3);
    // Both looks use the same glyphs and differ in their colours; refreshAvailability selects the
    // one that fits.
    selector.addChild(&availableLook);
    selector.addChild(&unavailableLook);
    addChild(&selector);
    if (look2)
        setSizePolicy(3, 4);
    else
        setLabelFromParam(param, true);
    attachHelpAndSync(binding);
}

void ParamStatus::applyMetrics() {
    ButtonBase::applyMetrics();
    const std::int64_t line = metric::lineWidth(dpi), row = metric::rowHeight(dpi);
    setMinSize(Dim(row, row));
    setBorderWidths(line, line, line, line);
    setSpacing(2 * line + metric::spacing(dpi));
    // The selector leaves room for the border on both sides: with a row of 24 and lines of 1 it
    // asks for 22, and 22 + 2 fills the row.
    selector.setMinSize(Dim(row - 2 * line, row - 2 * line));
}

void ParamStatus::applyColours() {
    VisualController::applyColours();
    setBorderColour(paletteColour(*this, softWhite));
    setBackgroundColour(paletteColour(*this, alarm));
    setBackgroundColour(paletteColour(*this, darkFace), kUnavailable);
    setBackgroundColour(paletteColour(*this, ok), kOnFlag);
    // Set for the pair of flags as well, so an unavailable status that is on shows the dark face
    // and not the ok colour.
    setBackgroundColour(paletteColour(*this, darkFace), kUnavailable | kOnFlag);
    if (label) {
        label->setTextColour(paletteColour(*this, text));
        label->setTextColour(paletteColour(*this, darkFace), kOnFlag);
        label->setTextColour(paletteColour(*this, text), kUnavailable | kOnFlag);
    }
    for (IconBox* icon : {&availableLook.onIcon, &availableLook.offIcon}) {
        icon->setIconColour(paletteColour(*this, text));
        icon->setIconColour(paletteColour(*this, darkFace), kOnFlag);
    }
    // The background is dark while the parameter is unavailable, so here the icon carries the
    // state: ok colour for on, alarm for off. The available look does the reverse, with the state
    // in the background and a dark icon when on.
    unavailableLook.onIcon.setIconColour(paletteColour(*this, ok));
    unavailableLook.offIcon.setIconColour(paletteColour(*this, alarm));
}

void ParamStatus::refreshValue() {
    PBool* p = binding.getTypedParam();
    if (p == nullptr)
        return;
    const bool on = p->getValue(5) != p->showInverted;
    // Both looks take the state, including the one not selected, so a later change of availability
    // needs no new read of the value.
    availableLook.setState(on);
    unavailableLook.setState(on);
    if (label)
        label->setStyleFlags(kOnFlag, on);
    setStyleFlags(kOnFlag, on);
}

void ParamStatus::refreshAvailability() {
    Param* p = binding.param;
    if (p == nullptr)
        return;
    const bool off = !p->available;
    if (off != unavailable) {
        unavailable = off;
        setStyleFlags(kUnavailable, off);
    }
    if (label) {
        const Param* source = binding.linkedParam != nullptr ? binding.linkedParam : p;
        label->setStyleFlags(kUnavailable, !source->available);
    }
    // The cast gives both branches the type Box*, which the conditional needs to have one common
    // type.
    selector.select(unavailable ? static_cast<Box*>(&unavailableLook) : &availableLook);
}

} // namespace gui
