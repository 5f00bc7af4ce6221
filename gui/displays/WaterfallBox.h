#pragma once
// The spectrum display: a scrolling spectrogram of the processing's spectrum
// analysis. Time runs left to right with the newest column at the right
// edge, the bins run bottom (first) to top (last), and each cell's energy is
// a colour from black through blue, violet and pink to white. A render only
// computes the columns that arrived since the last one and scrolls the rest;
// a resize or a new brightness scale recolours everything. Main thread only.

#include <vector>

#include "gui/displays/ContentBox.h"
#include "params/DisplayParams.h"

namespace gui {

class GUI_PSpectrum : public GUI_QK_BufferedContent<PSpectrum> {
public:
    GUI_PSpectrum(VisualController* parent, PSpectrum* param);

    /// A new height also clears the history image.
    void setSize(const Dim& s) override;
    void render() override;

    /// The colour of a cell value already scaled to 0 .. 1.
    static std::uint32_t cellColour(float c);

    /// The brightness scale of the last render (-1 before the first).
    float scale = -1.0f;
    /// 1,024 cells per pixel row, column 1,023 the newest.
    std::vector<float> history;
    /// Pixels of a stretched picture still to scroll (zero or negative).
    float scrollRemainder = 0.0f;
    const int historyLength;

private:
    /// History column `column` of a row. The rows are rings: shifting every
    /// row left by k columns moves their start by k.
    float& cell(std::int64_t row, int column) {
        return history[static_cast<std::size_t>(row) * static_cast<std::size_t>(historyLength) +
                       static_cast<std::size_t>((historyStart + column) % historyLength)];
    }
    int historyStart = 0;
    void takeColumn(int column, int layer);
};

/// The content box of the spectrum display, with its renderer inside.
class SpectrumContentBox : public QK_ContentBox<PSpectrum, GUI_PSpectrum> {
public:
    SpectrumContentBox(VisualController* parent, PSpectrum* param);
    ~SpectrumContentBox() override { content = nullptr; }
    GUI_PSpectrum renderer;
};

/// The widget: an overlay whose main child is the content box.
class SpectrumBox : public Bound<OverlayWidget> {
public:
    SpectrumBox(VisualController* parent, PSpectrum* param);
    ~SpectrumBox() override { removeAllChildren(); }

    void applyMetrics() override;
    void onParamValueChanged() override { contentBox.onValueChanged(); }
    void refreshState() override;

    SpectrumContentBox contentBox;
    ParamController<PSpectrum> binding;
};

} // namespace gui
