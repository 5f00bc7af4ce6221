#pragma once
// The DC waveform display: the declipper's signals (input, output, the veil
// view) as a still oscilloscope picture of a window of samples centred on
// the largest peak of the last analysis window, redrawn whole for every new
// window, with the repaired samples highlighted and, for the veil view, two
// extra point traces. Main thread only.

#include "gui/displays/ContentBox.h"
#include "gui/displays/WaveDrawing.h"
#include "params/DisplayParams.h"
#include "params/WaveParams.h"

namespace gui {

class GUI_PDcWave : public GUI_QK_BufferedContent<PDcWave> {
public:
    /// The extra traces hold this many points, and a window is never longer.
    static constexpr std::int32_t kMaxPoints = 512;

    GUI_PDcWave(VisualController* parent, PDcWave* param);
    ~GUI_PDcWave() override { freeBufferPair(drawRecord); }

    /// Also sizes the parameter's byte maps of view 0.
    void setSize(const Dim& s) override;
    bool checkNewData() override;
    void render() override;

    /// Draws the picture of `n` samples with their flags (and, with map C,
    /// the extra traces) into the cleared maps and the bitmap.
    static void drawPicture(std::uint32_t* pixels, wave::ByteMap& a, wave::ByteMap& b, wave::ByteMap* c,
                            const RenderSupport& tables, const wave::VerticalScale& v, const float* samples,
                            const float* flags, const float* extra1, const float* extra2, std::int32_t n);

    WaveViewRecord* record;
    std::int32_t start = -1;
    float extra1[kMaxPoints] = {};
    float extra2[kMaxPoints] = {};
    WaveDrawRecord drawRecord;
};

class DcWaveBox : public BoundContentBox<PDcWave, GUI_PDcWave> {
public:
    DcWaveBox(VisualController* parent, PDcWave* param);
    void applyMetrics() override;
};

} // namespace gui
