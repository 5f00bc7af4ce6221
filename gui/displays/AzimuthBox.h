#pragma once
// The azimuth display: the history of the stereo azimuth measurement, one
// point per pixel row from the top, each a horizontal position around the
// centre line joined to the row before, with marker dots where the
// measurement flags them and a grid every 10 units of the display range.
// Main thread only.

#include "gui/displays/ContentBox.h"
#include "params/DisplayParams.h"

namespace gui {

class GUI_PAzimuth : public GUI_QK_BufferedContent<PAzimuth> {
public:
    using GUI_QK_BufferedContent<PAzimuth>::GUI_QK_BufferedContent;
    void render() override;

    /// Palette entries of the picture.
    static constexpr int kCentreLine = 37;
    static constexpr int kRangeGrid = 38;
    static constexpr int kTraceColour = 48;
    static constexpr int kMarkerDot = 49;
};

class AzimuthBox : public BoundContentBox<PAzimuth, GUI_PAzimuth> {
public:
    AzimuthBox(VisualController* parent, PAzimuth* param);
    void applyMetrics() override;
};

} // namespace gui
