/*
 * Ties a numeric parameter to the bar, step buttons, marker and edit row that show and change it.
 * Input goes one way: button steps, recalls of stored values and typed text change the parameter,
 * and syncValue and syncState then bring the widgets back in step with it. Both syncs end in
 * refreshMarker, which places the marker and then has refreshValueBubble place the bubble, as the
 * bubble's position is derived from the marker's. Three pointers are shared between sliders:
 * edited(), armedSlider() and the owner of the root's bubble. A slider takes them over while it
 * needs them, and its destructor clears those that still name it or its track.
 */
#include "gui/controls/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Model.h"
#include "params/PFloat.h"
#include "params/PFloatVariants.h"
#include "params/PInt.h"
#include "params/PTilt.h"
#include "params/ParamSlider.h"

namespace gui {

namespace {

constexpr int kIconFont = 8;
constexpr std::uint32_t kMarkerGlyph = 0xF0D8;
constexpr std::uint32_t kMinusGlyph = 0xF068;
constexpr std::uint32_t kCheckGlyph = 0xF00C;
constexpr std::uint32_t kCrossGlyph = 0xF00D;

// Turns each byte into one code point, so it suits plain ASCII text; a multi-byte UTF-8 character
// would come out as several code points. The cast to unsigned char keeps bytes above 127 from
// turning negative, and a null pointer gives an empty result.
CodePoints bytesToCodePoints(const char* s) {
    CodePoints out;
    if (s != nullptr)
        for (; *s != '\0'; ++s)
            out.push_back(static_cast<unsigned char>(*s));
    return out;
}

/// The part of a display text after its first '|'.
std::string valuePartOf(const char* text) {
    if (text == nullptr)
        return {};
    // A text such as "Gain|3.5 dB" gives "3.5 dB"; without a bar the whole text is returned.
    const char* bar = std::strchr(text, '|');
    return bar != nullptr ? std::string(bar + 1) : std::string(text);
}

// Replaces the top byte of the colour and keeps its lower 24 bits. The opacity must lie between 0
// and 1 for the product to fit that byte; the fraction is cut off, so 0.5 gives 127 (0x7F).
ARGB withAlpha(ARGB c, float opacity) {
    return (static_cast<ARGB>(static_cast<std::uint32_t>(opacity * 255.0f)) << 24) |
           (c & 0xFFFFFFu);
}

} // namespace

// ------------------------------------------------------------ SliderFloater

SliderFloater::SliderFloater(VisualController* parent)
    : VisualController(parent),
      text(this, 2, bytesToCodePoints("Last loaded value"), TextLayout::Whole, -1, -1) {
    text.setFloating(true);
    text.setPointerTransparent(true);
    text.setSizePolicy(0, 0);
    text.setVisible(false);
}

void SliderFloater::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t line = metric::lineWidth(dpi);
    const std::int64_t frame = metric::of(dpi, DPI::BubbleBorder, 1);
    text.setPadding(line, line, line, line);
    text.setBorderWidths(frame, frame, frame, frame);
}

void SliderFloater::applyColours() {
    VisualController::applyColours();
    text.setBorderColour(paletteColour(*this, 22));
    text.setTextColour(paletteColour(*this, PaletteEntry::text));
}

// ------------------------------------------------------------------- Slider

Slider*& Slider::edited() {
    // One pointer serves the whole process, not one per interface root, so opening an editor in
    // one window also ends an edit in another. Callers assign through the returned reference.
    static Slider* current = nullptr;
    return current;
}

// Takes the pointer over from whichever box holds it, such as the marker in onMarkerPress: the old
// capture is released before the track is granted its own. The accumulated movement is zeroed so
// that nothing left from an earlier drag enters this one. The parameter must already hold the
// value the drag is to start from.
void Slider::Track::beginDragHere(EventWindow* window) {
    if (window == nullptr)
        return;
    window->releaseCapture();
    window->setHoverBox(this);
    window->grantCapture(this);
    armedSlider() = this;
    dragAccum = 0;
    pendingRatio = 0.0f;
    recordDragStart();
}

Slider::EntryField::EntryField(VisualController* parent, ParamTextfield* field, bool overwrite)
    : ParamTextEntryField(parent, field, overwrite) {
    setHandler(EventKind::LeftPress, &rowPress);
}

// The isEditing called here is the field's own, not the slider's method of that name. Outside an
// edit a press goes straight to onLeftPress. Hidden buttons are skipped because openEditor hides
// them while a keypad is active, and a press where they would lie must then count as any other.
bool Slider::EntryField::onRowPress(EventWindow* window) {
    for (const Box* b : rowButtons)
        if (b != nullptr && isEditing() && !b->isHidden() && b->isUnderPointer())
            return false;
    return onLeftPress(window);
}

// P has to derive from both ParamSlider and ParamTextfield, since the track and the entry field
// each get the same parameter through one of these bases. The step, accept and cancel handlers are
// declared after the buttons, so the initialisers pass on the addresses of members that are not
// constructed yet.
template <typename P>
Slider::Slider(VisualController* parent, P* param, bool withLabel, Param* linked)
    : Bound<SliderFrame>(parent), track(this, 0, static_cast<ParamSlider*>(param), this),
      minusButton(this, iconOf(kIconFont, kMinusGlyph), nullptr, &minusStep, false, false),
      plusButton(this, iconOf(kIconFont, '+'), nullptr, &plusStep, false, false),
      valueText(this, 0, {}, TextLayout::Whole, -1, 100),
      entry(this, static_cast<ParamTextfield*>(param), true),
      acceptButton(this, iconOf(kIconFont, kCheckGlyph), nullptr, &acceptAction, false, false),
      cancelButton(this, iconOf(kIconFont, kCrossGlyph), nullptr, &cancelAction, false, false),
      param_(param), linked_(linked), slider_(static_cast<ParamSlider*>(param)) {
    // Both flags must be set before makeResetStuff runs, as it reads them to decide on the labels
    // and the marker; the context entries further down depend on them too.
    hasLastLoaded = param->hasStoredStateBit0();
    hasFactoryDefault = param->isResetByScope();
    control = std::make_unique<ParamController<P>>(param, this, linked);
    entry.linkedSlider = this;
    entry.rowButtons[0] = &acceptButton;
    entry.rowButtons[1] = &cancelButton;
    track.addPart(&valuePart);
    track.addPart(&restPart);
    trackArea.addChild(&track, true);
    track.setStepFactor(1.0f);

    if (withLabel) {
        CodePoints text = param->getLabelCodePoints();
        // The limit is the text's length or five, whichever is smaller: "Gain" gives 4 and
        // "Threshold" gives 5. It has to be taken before the text is moved into the box.
        const auto keep = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 5));
        label = std::make_unique<TextBox>(this, 0, std::move(text), TextLayout::Elided, keep, -1);
        label->setSizePolicy(4, 3);
        labelRow.addChild(label.get());
    }
    makeResetStuff(param);

    valueText.setSizePolicy(2, 3);
    labelRow.setDistribution(1);
    labelRow.addChild(&valueText);
    // The label row lies over the track in the face overlay, so its boxes let the pointer through;
    // otherwise a press on the text would not reach the track. The label is null when the slider
    // was built without one.
    for (Box* b : {static_cast<Box*>(label.get()), static_cast<Box*>(&valueText),
                   static_cast<Box*>(&labelRow)}) {
        if (b == nullptr)
            continue;
        b->setPointerTransparent(true);
        b->setBackgroundOpacity(0.0f);
    }

    face.addChild(&trackArea);
    face.addChild(&labelRow, true);
    normalRow.addChild(&face);
    normalRow.addChild(&minusButton);
    normalRow.addChild(&plusButton);
    normalRow.setDistribution(1);
    addChild(&normalRow);
    editRow.addChild(&entry);
    editRow.addChild(&acceptButton);
    editRow.addChild(&cancelButton);
    editRow.setDistribution(1);
    addChild(&editRow);

    // Without an interface root the menu stays null and is passed on like that. The two reset
    // entries exist only when the parameter has the stored value they recall.
    ContextMenuAccess* menu = rootObject() != nullptr ? rootObject()->getContextMenu() : nullptr;
    face.addContextMenuEntry(menu, 0, [this] { openEditor(nullptr); }, nullptr, nullptr, 0);
    if (hasFactoryDefault)
        face.addContextMenuEntry(menu, 4, [this] { restoreFactoryDefault(); }, nullptr,
                                 factoryLabel, param->getFieldWidth());
    if (hasLastLoaded)
        face.addContextMenuEntry(menu, 3, [this] { restoreLastLoaded(); }, nullptr, loadedLabel,
                                 param->getFieldWidth());
    setHandler(EventKind::RightPress, &rightPress);

    control->attachHelp(this, helpTexts);
    control->syncWidget();
}

// The label functions keep the parameter's pointer and format the text when called, so they show
// the stored value of that moment. The index passed to getValue, 1 for the factory default and 2
// for the last loaded value, is the one the restore methods pass to recallStoredValue.
template <typename P> void Slider::makeResetStuff(P* param) {
    if (hasFactoryDefault)
        factoryLabel = [param](int) { return valuePartOf(param->valueText(0, 0, param->getValue(1))); };
    if (hasLastLoaded) {
        loadedLabel = [param](int) { return valuePartOf(param->valueText(0, 0, param->getValue(2))); };
        marker = std::make_unique<IconBox>(this, iconOf(kIconFont, kMarkerGlyph));
        marker->setSizePolicy(0, 0);
        trackArea.addChild(marker.get());
        marker->setHandler(EventKind::LeftPress, &markerPressed);
        marker->setHandler(EventKind::PointerMove, &markerMoved);
        marker->setCursorKind(2);
        setMarkerOpacity(0.5f);
    }
    refreshMarker();
}

Slider::~Slider() {
    // Nothing may keep pointing at this slider or its track once it is gone.
    if (edited() == this)
        edited() = nullptr;
    if (rootObject() != nullptr) {
        SliderFloater* bubble = rootObject()->getSliderFloater();
        // The bubble may be serving another slider by now, so it is hidden only if this one still
        // owns it.
        if (bubble != nullptr && bubble->owner == this) {
            bubble->owner = nullptr;
            bubble->box().setVisible(false);
        }
    }
    if (armedSlider() == &track)
        armedSlider() = nullptr;
    EventWindow::withdraw(this);
    entry.linkedSlider = nullptr;
    // The rows and overlays refer to boxes that are members of this slider. They are emptied here,
    // before those members are destroyed one after another, so that no container is left with a
    // destroyed child.
    removeAllChildren();
    trackArea.removeAllChildren();
    face.removeAllChildren();
    normalRow.removeAllChildren();
    labelRow.removeAllChildren();
    editRow.removeAllChildren();
    track.removeAllChildren();
}

// A parameter whose owner is null or not a Model gets no step buttons, because the cast then gives
// null.
bool Slider::showButtons() const {
    auto* model = dynamic_cast<Model*>(param_->owner);
    return model != nullptr && model->getShowSliderButtons() != 0;
}

void Slider::applyMetrics() {
    Bound<SliderFrame>::applyMetrics();
    const std::int64_t line = metric::lineWidth(dpi), row = metric::rowHeight(dpi),
                       sp = metric::spacing(dpi);
    setBorderWidths(line, line, line, line);
    setMinSize(Dim(row, row));
    labelRow.setSpacing(sp);
    labelRow.setPadding(sp, sp, 0, 0);
    for (FlatButton* b : {&acceptButton, &cancelButton, &minusButton, &plusButton})
        b->setMinSize(Dim(row - line, 0));
    // The label row is measured after its spacing and padding are set, as both add to its width.
    // With 1-pixel lines a row of 120 asks for 122, for the left and right border, unless the wide
    // unit is larger.
    setPreferredSize(
        0, std::max(labelRow.getPreferredSize().x() + 2 * line, metric::wideUnit(dpi)));
}

void Slider::applyColours() {
    Bound<SliderFrame>::applyColours();
    using namespace PaletteEntry;
    const ARGB dark = paletteColour(*this, darkFace);
        setBorderColour(paletteColour(*this, softWhite));
    setBorderColour(paletteColour(*this, faintWhite), StyleFlag::Unavailable);
    const ARGB faintOnDark = blendOver(dark, paletteColour(*this, faintWhite));
    // An unavailable slider still shows how far it is filled: its value part is faint on dark
    // while the rest is plain dark.
    valuePart.setBackgroundColour(faintOnDark);
    valuePart.setBackgroundColour(faintOnDark, StyleFlag::Unavailable);
    valuePart.setBackgroundColour(paletteColour(*this, highlight), StyleFlag::Enabled);
    valuePart.setBackgroundColour(paletteColour(*this, 22), StyleFlag::Enabled | kOnFlag);
    valuePart.setBackgroundColour(paletteColour(*this, softWhite), StyleFlag::Hovered, true);
    restPart.setBackgroundColour(faintOnDark, StyleFlag::Enabled);
    restPart.setBackgroundColour(dark, StyleFlag::Unavailable);
    restPart.setBackgroundColour(paletteColour(*this, softWhite), StyleFlag::Hovered, true);
    if (marker) {
        marker->setBackgroundOpacity(0.0f);
        const float a = markerAlpha;
        // setMarkerOpacity returns early when the opacity is unchanged. The impossible value -1
        // defeats that test, so the marker takes its accent colour from the current palette at the
        // same opacity as before.
        markerAlpha = -1.0f;
        setMarkerOpacity(a);
    }
    for (TextBox* t : {label.get(), static_cast<TextBox*>(&valueText)}) {
        if (t == nullptr)
            continue;
        t->setTextColour(paletteColour(*this, text));
        t->setTextColour(paletteColour(*this, softWhite), StyleFlag::Unavailable);
    }
    acceptButton.iconBox()->setIconColour(paletteColour(*this, ok));
    cancelButton.iconBox()->setIconColour(paletteColour(*this, alarm));
}

void Slider::setMarkerOpacity(float opacity) {
    if (!marker || opacity == markerAlpha)
        return;
    markerAlpha = opacity;
    marker->setIconColour(withAlpha(paletteColour(*this, PaletteEntry::accent), opacity));
    marker->invalidateRect(marker->getVisibleRect(), 3);
}

void Slider::setSize(const Dim& s) {
    Bound<SliderFrame>::setSize(s);
    refreshMarker();
}

Dim Slider::layout(const Dim& s) {
    const Dim before = allocatedSize;
    const Dim r = Bound<SliderFrame>::layout(s);
    // The marker's place depends on the track's allocated size, so it is worked out after the base
    // layout, and only when that layout changed the slider's size.
    if (allocatedSize != before && !isHidden())
        refreshMarker();
    return r;
}

// The marker's offset is relative to the track area and stays right when the slider moves. The
// bubble's offset includes the area's content origin and has to be worked out again.
void Slider::onPositionMoved() {
    Bound<SliderFrame>::onPositionMoved();
    refreshValueBubble();
}

void Slider::syncValue() {
    valueText.setText(param_->getValueText(0, 0), false);
    track.syncFromParam();
    entry.refreshFromParam();
    refreshMarker();
}

void Slider::syncState() {
    // With a linked parameter the label follows that one's availability, while the value, the
    // field and the frame follow the slider's own. A linked parameter going unavailable thus dims
    // the label alone.
    const Param* labelParam = linked_ != nullptr ? linked_ : param_;
    if (label)
        label->setStyleFlags(StyleFlag::Unavailable, !labelParam->available);
    const bool unavailable = !param_->available;
    entry.setStyleFlags(StyleFlag::Unavailable, unavailable);
    valueText.setStyleFlags(StyleFlag::Unavailable, unavailable);
    setStyleFlags(StyleFlag::Unavailable, unavailable);
    track.updateEnabledStyle();
    const bool buttons = showButtons();
    minusButton.setVisible(buttons);
    plusButton.setVisible(buttons);
    refreshMarker();
}

void Slider::setEnabled(bool on) {
    track.setEnabled(on);
    Bound<SliderFrame>::setEnabled(on);
}

void Slider::refreshMarker() {
    if (marker) {
        const float p = slider_->getPosition(2);
        const bool trackShown = !track.isHidden();
        const std::int64_t w = trackShown ? track.getAllocatedSize().x() : 0;
        const std::int64_t h = trackShown ? track.getAllocatedSize().y() : 0;
        const std::int64_t handle = track.getSpacing()[0];
        // The marker is hidden while the value equals the last loaded one, as there is nothing to
        // go back to.
        const bool shown =
            param_->available && param_->isEditableInView(0) && !slider_->isAtValue(2);
        marker->setVisible(shown);
        if (shown) {
            const Dim m = marker->glyphSize();
            // Centres the glyph on the place the track's handle would take at the stored value.
            // With a track of 204, a handle of 4, a glyph of 10 and p at 0.5, x is -3 + 100 = 97;
            // the glyph's middle is then 102, the middle of a handle spanning 100 to 104.
            const float x = static_cast<float>(handle - m.x()) * 0.5f +
                            p * static_cast<float>(w - handle);
            marker->setOffset(Loc(std::lround(x), h - m.y()));
        } else {
            // A hidden marker must not stay hovered, or the bubble would remain open over it.
            markerHovered = false;
        }
    }
    refreshValueBubble();
}

void Slider::refreshValueBubble() {
    if (marker)
        setMarkerOpacity(markerHovered ? 1.0f : 0.5f);
    SliderFloater* bubble = rootObject() != nullptr ? rootObject()->getSliderFloater() : nullptr;
    if (bubble == nullptr)
        return;
    // A slider that wants the bubble takes it even from another owner. One that does not want it
    // may hide it only as its owner, so a refresh of some other slider leaves a shown bubble
    // alone.
    const bool wanted = marker && param_->available && markerHovered;
    if (wanted)
        bubble->owner = this;
    else if (bubble->owner != this)
        return;
    TextBox& b = bubble->box();
    b.setVisible(wanted);
    if (!wanted) {
        bubble->owner = nullptr;
        return;
    }
    const Loc origin = trackArea.getContentOrigin();
    const Loc at(marker->getOffset().x() + origin.x(), marker->getOffset().y() + origin.y());
    const Dim bs = b.getPreferredSize();
    // Centres the bubble over the marker with its bottom edge at the marker's top. A marker at 107
    // of width 10 and a bubble of width 90 give 107 + (10 - 90) / 2 = 67, and both centres lie at
    // 112.
    b.setOffset(Loc(at.x() + (marker->glyphSize().x() - bs.x()) / 2, at.y() - bs.y()));
}

bool Slider::openEditor(EventWindow*) {
    Slider* other = edited();
    if (other != nullptr && other != this) {
        // The other slider's text is committed before its edit ends, so switching sliders keeps
        // what was typed there.
        other->entry.commit();
        other->entry.endEdit();
        other->closeEditor();
    }
    edited() = this;
    const bool buttons = !entry.hasActiveKeypad();
    acceptButton.setVisible(buttons);
    cancelButton.setVisible(buttons);
    select(&editRow);
    activeTextBox() = &entry;
    entry.startEdit();
    return true;
}

void Slider::closeEditor() {
    if (closing)
        return;
    // The flag makes a nested call return at once if swapping the rows leads back here.
    closing = true;
    if (edited() == this)
        edited() = nullptr;
    select(&normalRow);
    closing = false;
}

bool Slider::onAccept(EventWindow* window) { return entry.onReturn(window); }

bool Slider::onCancel(EventWindow* window) {
    // If the field reports the cancel as not handled, the edit row is closed here; the press
    // counts as handled in both cases.
    if (!entry.onCancel(window))
        closeEditor();
    return true;
}

bool Slider::restoreFactoryDefault() {
    param_->recallStoredValue(1);
    return true;
}

bool Slider::restoreLastLoaded() {
    param_->recallStoredValue(2);
    return true;
}

// Syncs the track at once; the value text, the field and the marker follow in syncValue when the
// parameter reports its change.
bool Slider::onPlus(EventWindow*) {
    slider_->stepBy(1, 1.0f);
    track.syncFromParam();
    return true;
}

bool Slider::onMinus(EventWindow*) {
    slider_->stepBy(1, -1.0f);
    track.syncFromParam();
    return true;
}

bool Slider::onMarkerPress(EventWindow* window) {
    if (!marker || !marker->capturePointer(window))
        return false;
    // The stored value is recalled and the track synced before the drag begins, so the drag starts
    // from the last loaded value and not from the one before the press. If the marker cannot
    // capture the pointer, the value is left as it was.
    param_->recallStoredValue(2);
    track.syncFromParam();
    track.beginDragHere(window);
    return true;
}

bool Slider::onMarkerMove(EventWindow* window) {
    // During a drag the track keeps the pointer even over the marker.
    if (window != nullptr && window->hoverBox() == &track && track.getDragOrigin().isValid())
        return false;
    const bool h = marker->updateHover(window);
    if (h != markerHovered) {
        markerHovered = h;
        refreshMarker();
    }
    return h;
}

bool Slider::onRightPress(EventWindow* window) { return track.callHandler(EventKind::RightPress, window); }

void Slider::setHovered(bool hovered) {
    if (hovered == trackHovered)
        return;
    trackHovered = hovered;
    // The marker is offered each move before the track: the track losing
    // the pointer to the marker must not take the marker's hover away.
    if (hovered)
        markerHovered = false;
    refreshValueBubble();
}

// The constructor's body is visible only in this file, so each parameter class a slider is built
// for needs its line here; without it the program does not link.
template Slider::Slider(VisualController*, PFloat*, bool, Param*);
template Slider::Slider(VisualController*, PFloatDb*, bool, Param*);
template Slider::Slider(VisualController*, PFloatInvDisp*, bool, Param*);
template Slider::Slider(VisualController*, PFloatRev*, bool, Param*);
template Slider::Slider(VisualController*, PTilt*, bool, Param*);
template Slider::Slider(VisualController*, PInt*, bool, Param*);

} // namespace gui
