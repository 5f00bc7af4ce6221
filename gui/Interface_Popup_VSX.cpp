/*
 * Builds the notice from four text boxes and a close icon, all members of the root, and hands a
 * press on that icon to the window as a flag. The press handler only sets the flag; the window
 * takes it in afterInputEvent and destroys itself there, once the handlers have returned. Sizes
 * and colours are set in applyMetrics and applyColours, each after the base class has done its
 * part.
 */
#include "gui/Interface_Popup_VSX.h"

#include "gui/IconTable.h"
#include "gui/StructureLook.h"

namespace gui {

namespace {

constexpr std::uint32_t kCloseGlyph = 0xF00D;
/// The palette's attention colour (yellow).
constexpr int kAttention = 23;
/// "Velta® VSX" in ISO 8859-1 (0xAE is the registered sign).
constexpr char kBrand[] = "Velta\xAE VSX";

} // namespace

Interface_Popup_VSX::Interface_Popup_VSX(EventWindow* window, DPI* dpi, const Palette* palette)
    : InterfaceBase(window, dpi, palette),
      startLine(this, 0, toCodePoints("Starting"), TextLayout::Whole, -1, -1),
      brandLine(this, 5, toCodePoints(kBrand), TextLayout::Whole, -1, -1),
      trayLine(this, 0, toCodePoints("in the system tray"), TextLayout::Whole, -1, -1),
      hint(this, 2, toCodePoints("(Right-)click the icon to open the interface"), TextLayout::Whole,
           -1, -1),
      closeIcon(this, iconOf(kIconFont, kCloseGlyph)) {
    for (TextBox* t : {&startLine, &brandLine, &trayLine, &hint})
        t->setSizePolicy(3, 4);
    titleBlock.addChild(&brandLine);
    titleBlock.addChild(&startLine);
    titleBlock.addChild(&trayLine);
    textColumn.addChild(&titleBlock);
    textColumn.addChild(&hint);
    setSizePolicy(0, 0);
    closeIcon.setSizePolicy(2, 0);
    closeIcon.setBackgroundOpacity(0.0f);
    closeIcon.setHandler(EventKind::PointerMove, &hoverHandler);
    closeIcon.setHandler(EventKind::LeftPress, &closeHandler);
    closeIcon.setCursorKind(2);
    // The text goes under the close icon in the root's stack.
    Box::addChild(&textColumn);
    Box::addChild(&closeIcon);
}

Interface_Popup_VSX::~Interface_Popup_VSX() {
    // Every child here is a member, not a heap object, so the links are undone from the root to
    // the innermost box before the members themselves are destroyed.
    Box::removeAllChildren();
    textColumn.removeAllChildren();
    titleBlock.removeAllChildren();
}

bool Interface_Popup_VSX::onClosePress(EventWindow* window) {
    // A refused capture leaves the flag as it was, so an earlier request still stands.
    if (closeIcon.capturePointer(window))
        closeRequested = true;
    return false;
}

bool Interface_Popup_VSX::takeCloseRequest() {
    const bool r = closeRequested;
    closeRequested = false;
    return r;
}

void Interface_Popup_VSX::applyMetrics() {
    InterfaceBase::applyMetrics();
    const std::int64_t small = look::smallSpacing(*this), tiny = look::tinySpacing(*this);
    closeIcon.setPadding(small, small, small, small);
    textColumn.setSpacing(2 * small);
    textColumn.setPadding(small, small, small, small);
    setBorderWidths(tiny, tiny, tiny, tiny);
}

void Interface_Popup_VSX::applyColours() {
    InterfaceBase::applyColours();
    const ARGB text = look::colour(*this, look::text);
    const ARGB attention = paletteColour(*this, kAttention);
    startLine.setTextColour(attention);
    for (TextBox* t : {&brandLine, &trayLine, &hint})
        t->setTextColour(text);
    setBorderColour(attention);
    closeIcon.setIconColour(text);
    closeIcon.setIconColour(attention, look::kHoveredFlag);
}

void NoticeWindow::afterInputEvent() {
    auto* notice = dynamic_cast<Interface_Popup_VSX*>(rootInterface());
    // The cast gives null when the window's root is another kind of interface, and the window then
    // stays open. Taking the request also clears it.
    if (notice != nullptr && notice->takeCloseRequest())
        destroy();
}

} // namespace gui
