#pragma once
// What the Model asks of the window's preset information page: to show a
// preset it has just created. Declared here so that the application core
// calls up into the window layer without knowing its widgets.

class PresetEntry;

/// The window's preset information page, as the Model reaches it. Main
/// (interface) thread only.
class PresetInfoView {
public:
    virtual ~PresetInfoView() = default;
    /// Makes `entry` the current preset and opens the page for it.
    virtual void showPreset(PresetEntry* entry) = 0;
};
