#pragma once
// The multiband display: the frequency responses of the bands of a
// multiband processor on the logarithmic axis from 10 Hz to 24 kHz and a
// 48 dB level axis (0 dB at the top). The bands cycle through cyan, magenta
// and yellow; highlighted bands are white and the others dimmed. With the
// processor's gain option each band is drawn twice: its plain response
// dimmed and, over it, the response times its current gain. A readout
// follows the pointer with each band's level at the pointer's frequency on
// its curve; nothing is edited here. Main thread only.

#include <memory>
#include <vector>

#include "gui/displays/ContentBox.h"
#include "gui/displays/CoverageLine.h"
#include "gui/displays/FrequencyDisplay.h"
#include "params/CurveParams.h"

namespace gui {

/// The row of band level v (1.0 = 0 dB at the top, 48 dB below at the bottom).
inline float bandLevelToY(float v, float h) {
    const float y = -0.18095602f * h * std::log(std::max(v, 0.0000001f));
    return std::isfinite(y) ? std::clamp(y, 0.0f, h) : h;
}

/// The colour (0xRRGGBB) of band b in a normal or a dimmed pass.
std::uint32_t bandColour(const PMbBands& bands, int b, bool dimmed);

/// What the display reads of the multiband processor, at one render.
struct BandCurves {
    explicit BandCurves(const PMbBands& bands);
    /// Band b's level at curve position i (0 .. points), with its gain.
    float level(int b, float i, bool withGain) const;
    /// The curve position of frequency f.
    float positionOf(float f) const;

    const MultibandDisplaySource* source;
    int bands = 0;
    bool gainOption = false;
    std::int32_t points = 0; ///< the curve values used are 0 .. points
    float top = 0.0f;        ///< the frequency of value `points`
    float normaliser = 1.0f;
};

class GUI_PMbBands : public GUI_QK_BufferedContent<PMbBands> {
public:
    GUI_PMbBands(VisualController* parent, PMbBands* param);
    void setSize(const Dim& s) override;
    void render() override;

    CoverageBuffer coverage;
};

/// The readout: two value markers per band (the plain curve, and the curve
/// with gain while the gain option is on).
class FrequencyDisplayMB : public FrequencyDisplay<PMbBands> {
public:
    FrequencyDisplayMB(VisualController* display, Box* displayBox, PMbBands* param);
    void showReadout(bool show) override;
    void colourMarkers() override;
    void placeMarkers() override;
    /// Whether marker k is in use for the current bands and option.
    bool markerInUse(int k) const;

    std::vector<std::unique_ptr<ValueMarker>> markers;
};

class MultiBands : public BoundContentBox<PMbBands, GUI_PMbBands> {
public:
    MultiBands(VisualController* parent, PMbBands* param);
    ~MultiBands() override;

    void applyMetrics() override;
    void onValueChanged() override;
    void onStateChanged() override;
    bool isActive() override { return param != nullptr && param->available; }
    bool updateHover(EventWindow* window) override { return onPointerMove(window); }
    bool onPointerMove(EventWindow* window);
    /// The pointer left (or came back): the readout follows.
    void refreshHoverStyle(EventWindow* window) override {
        BoundContentBox<PMbBands, GUI_PMbBands>::refreshHoverStyle(window);
        updateReadout();
    }
    void updateReadout();

    FrequencyDisplayMB readout;
    ControlFunction<MultiBands> moveHandler;
};

} // namespace gui
