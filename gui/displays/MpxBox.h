#pragma once
// The multiplex display: the spectrum of the FM multiplex from 0 Hz to the
// parameter's upper frequency, as an anti-aliased outline filled below, on a
// 45 dB level axis (full scale on the top row, 45 dB below it on the bottom
// row) with a grid line every 5 dB. With persistence the fill of earlier
// pictures fades by the decay table. Main thread only.

#include "gui/displays/ContentBox.h"
#include "gui/displays/WaveDrawing.h"
#include "params/WaveParams.h"

namespace gui {

class GUI_PMpx : public GUI_QK_BufferedContent<PMpx> {
public:
    GUI_PMpx(VisualController* parent, PMpx* param);
    ~GUI_PMpx() override { freeBufferPair(drawRecord); }

    /// Also sizes the parameter's byte maps of view 0.
    void setSize(const Dim& s) override;
    /// Out of date after a resize or while there are samples to transform.
    bool checkNewData() override;
    void render() override;

    /// The row (0 .. h - 1 for levels within the range) of the sum of three
    /// neighbouring power bins: full scale at 0, -45 dB at h - 1.
    static float levelRow(float binSum, std::int64_t h, const RenderSupport& tables);
    /// Draws `bins` power values into the maps and the bitmap. Returns false
    /// when the scratch arrays could not be had (nothing drawn then).
    static bool drawSpectrum(std::uint32_t* pixels, wave::ByteMap& fill, wave::ByteMap& outline,
                             RenderSupport& tables, const float* bins, std::int32_t n, bool persistence);

    WaveViewRecord* record;
    WaveDrawRecord drawRecord;
};

class MpxBox : public BoundContentBox<PMpx, GUI_PMpx> {
public:
    MpxBox(VisualController* parent, PMpx* param);
    /// The box's metrics, at least a graph's size: its group does not
    /// squeeze it to a line.
    void applyMetrics() override;
};

} // namespace gui
