#pragma once
// Where the window settings of the parameter set meet the interface: the
// zoom and compactness reach a window's metrics, the metrics' dots per inch
// are shown in the detected-DPI setting, and the skin and brightness settings
// choose the palette. Main thread.

#include "gui/Palette.h"
#include "params/definitions/ConfigurationDefinitions.h"

class ParSet;

namespace gui {

class DPI;

/// The configuration hooks of a window: zoom and compactness go to its
/// metrics (the caller then applies the metrics to its controller tree).
class MetricsConfigurationHooks : public ConfigurationHooks {
public:
    explicit MetricsConfigurationHooks(DPI& dpi) : dpi_(dpi) {}
    /// A factor that is not a positive finite number leaves its size alone.
    void applyZoomAndSpacing(double zoom, double compactness) override;

private:
    DPI& dpi_;
};

/// Hands the set's stored zoom and compactness to `hooks` and writes the
/// metrics' dots per inch into the detected-DPI setting. Returns whether the
/// metrics' scale factors changed.
bool applyWindowSettings(ParSet& set, ConfigurationHooks& hooks, DPI& dpi);

/// The palette of the set's skin at its brightness.
Palette paletteFromSettings(ParSet& set);

} // namespace gui
