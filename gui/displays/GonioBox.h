#pragma once
// The goniometer: two channels plotted against each other, every sample
// pair one point (the first channel across, the second upwards), splatted
// into a byte map and coloured with the trace ramp over the centre cross and
// both diagonals. Equal channels (mono) lie on the brighter diagonal from
// bottom left to top right. With persistence older points fade by the decay
// table; without, each picture shows only the new samples. Main thread only.

#include "gui/displays/ContentBox.h"
#include "gui/displays/WaveDrawing.h"
#include "params/WaveParams.h"

namespace gui {

class GUI_PGonio : public GUI_QK_BufferedContent<PGonio> {
public:
    GUI_PGonio(VisualController* parent, PGonio* param);
    ~GUI_PGonio() override { freeBufferPair(drawRecord); }

    /// Also sizes the parameter's byte map of view 0.
    void setSize(const Dim& s) override;
    bool checkNewData() override;
    void render() override;

    /// Plots `n` points from `start` into `map` (row stride w + 4), colours
    /// the picture and draws the axes; the map keeps the faded points with
    /// `persistence`, else it is emptied.
    static void drawPicture(std::uint32_t* pixels, wave::ByteMap& map, const RenderSupport& tables,
                            const float* u, const float* v, std::int32_t start, std::int32_t n,
                            int divisor, bool persistence);

    WaveViewRecord* record;
    std::int32_t start = -1;
    WaveDrawRecord drawRecord;
};

class GonioBox : public BoundContentBox<PGonio, GUI_PGonio> {
public:
    GonioBox(VisualController* parent, PGonio* param);
    /// The graph displays' minimum size: a page built from the parameter
    /// tree gives the box no size of its own.
    void applyMetrics() override;
};

} // namespace gui
