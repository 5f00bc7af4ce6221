#pragma once
// What the widgets ask of the interface they belong to: the shared parts one
// root keeps for all of them (the hover bubble of texts that do not fit, the
// on-screen keypad, the context menu, the overlay layer). Every controller
// node reaches it through VisualController::rootObject. This base answers
// none for each; the interface root that builds the pages overrides them.
// Main thread only.

namespace gui {

class Box;
class ContextMenuAccess;
class Keypad;
class SliderFloater;
class TextFloater;

class InterfaceServices {
public:
    virtual ~InterfaceServices() = default;

    /// The one floating bubble that shows a text box's whole text.
    virtual TextFloater* getTextFloater() { return nullptr; }
    /// The one "Last loaded value" bubble of the sliders' markers.
    virtual SliderFloater* getSliderFloater() { return nullptr; }
    /// The on-screen keypad attached to the text fields.
    virtual Keypad* getKeypad() { return nullptr; }
    /// The context menu the widgets register their entries with.
    virtual ContextMenuAccess* getContextMenu() { return nullptr; }
    /// The box popups and floating boxes are put in.
    virtual Box* getOverlayLayer() { return nullptr; }
};

} // namespace gui
