#pragma once
// The waveform display: an oscilloscope picture of a PWave parameter (the
// input, the output, the FM output or a phase stage), with an optional
// highlight trace, a time span the scroll wheel zooms, and the span as text
// over the picture. Long spans roll from right to left; short spans with the
// trigger option are a triggered picture whose older traces fade.
//
// The renderer accumulates intensities into the parameter's byte maps of
// view 0 (WaveDrawing.h) and colours the bitmap from them. Main thread only.

#include "gui/controls/ActiveTextBox.h"
#include "gui/displays/ContentBox.h"
#include "gui/displays/WaveDrawing.h"
#include "params/WaveParams.h"

namespace gui {

class GUI_PWave : public GUI_QK_BufferedContent<PWave> {
public:
    GUI_PWave(VisualController* parent, PWave* param);
    ~GUI_PWave() override { freeBufferPair(drawRecord); }

    /// Also sizes the parameter's byte maps of view 0.
    void setSize(const Dim& s) override;
    /// The first sample to draw; a pending resize asks the next render to
    /// start from black. True when there are samples.
    bool checkNewData() override;
    void render() override;

    /// Pixels per sample below which a picture is drawn by coverage.
    static constexpr float kCoverageBelow = 0.25f;

    /// The parameter's draw state of view 0.
    WaveViewRecord* record;
    /// The first sample to draw in this render (-1 before the first check).
    std::int32_t start = -1;
    /// The sample buffers of this display. Each display keeps its own, so
    /// the samples before the first new one are still its own.
    WaveDrawRecord drawRecord;
};

/// The content box of a waveform display, with its renderer inside.
class WaveContentBox : public QK_ContentBox<PWave, GUI_PWave> {
public:
    WaveContentBox(VisualController* parent, PWave* param);
    ~WaveContentBox() override { content = nullptr; }
    GUI_PWave renderer;
};

class WaveBox : public Bound<OverlayWidget> {
public:
    WaveBox(VisualController* parent, PWave* param);
    ~WaveBox() override { removeAllChildren(); }

    void applyMetrics() override;
    void applyColours() override;
    /// Applies the change to the span text too, so hovering the display
    /// brightens it.
    void setStyleFlags(std::uint64_t mask, bool on) override;
    /// The span text, then the picture when it is out of date.
    void onParamValueChanged() override;
    void refreshState() override;

    /// Zooms the span by exp(0.1 d) for a vertical wheel step d.
    bool onScroll(EventWindow* window);
    bool onPointerMove(EventWindow* window) { return Box::updateHover(window); }

    /// The span shown while the display is inactive: the least span.
    static constexpr float kLeastSpan = 0.0025f * 1.001f;

    PWave* param;
    ActiveTextBox spanText;
    WaveContentBox contentBox;
    ControlFunction<WaveBox> scrollHandler;
    ControlFunction<WaveBox> moveHandler;
    ParamController<PWave> binding;
};

} // namespace gui
