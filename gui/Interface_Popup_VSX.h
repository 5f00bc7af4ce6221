#pragma once
// The start notice of the tray edition: a small window telling the operator
// that the processor is starting in the system tray and how to open the
// interface, with a close icon. A root of its own beside the main window's
// interface: no pages, menus or meters. Nothing in the program opens it yet.
// Main thread only.

#include "gui/Interface.h"
#include "gui/QK_Window.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/TextBox.h"

namespace gui {

class Interface_Popup_VSX : public InterfaceBase {
public:
    Interface_Popup_VSX(EventWindow* window, DPI* dpi, const Palette* palette);
    ~Interface_Popup_VSX() override;

    void applyMetrics() override;
    void applyColours() override;
    /// A left press on the close icon that gets the capture asks for the
    /// window to close once the event is over; never consumes the press.
    bool onClosePress(EventWindow* window);
    /// Whether a close was asked for (and forgets it).
    bool takeCloseRequest();

    OrderedMultiBox textColumn{1};
    OrderedMultiBox titleBlock{1};
    TextBox startLine;
    TextBox brandLine;
    TextBox trayLine;
    TextBox hint;
    IconBox closeIcon;

private:
    bool closeRequested = false;
    ControlFunction<Interface_Popup_VSX> closeHandler{this, &Interface_Popup_VSX::onClosePress};
    ControlFunction<Box> hoverHandler{&closeIcon, &Box::updateHover};
};

/// The window of the start notice: closes itself after the input event in
/// which its close icon was pressed (never inside that event's handlers,
/// which run on the window's own objects).
class NoticeWindow : public QK_Window {
public:
    using QK_Window::QK_Window;
    void afterInputEvent() override;
};

} // namespace gui
