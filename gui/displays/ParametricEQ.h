#pragma once
// The equaliser display: an equaliser curve the operator draws by hand and
// the frequency response that results from it. The PPeq parameter holds N
// points spread evenly across the width; a left click sets the point under
// the pointer to the level under it, and a drag sets every point between
// successive pointer positions on a straight line, so fast strokes leave no
// gaps. The set points are drawn dark green, the effective response cyan on
// the logarithmic axis from 10 Hz to 24 kHz. The value axis runs from +R at
// the top to -R at the bottom (bipolar) or from R to 0 (unipolar), in dB or,
// for the delay equaliser, in milliseconds. While the pointer is over the
// display a readout shows the frequency, the set value and the effective
// value under it. Main thread only.

#include <map>
#include <memory>
#include <string>

#include "gui/Text.h"
#include "gui/displays/ContentBox.h"
#include "gui/displays/CoverageLine.h"
#include "gui/displays/FrequencyDisplay.h"
#include "params/CurveParams.h"

namespace gui {

/// The row of value v on a display h pixels high: +R (or R) at the top.
inline float eqValueToY(float v, float h, float range, bool unipolar) {
    const float y = (1.0f - v / range) * (unipolar ? 1.0f : 0.5f) * h;
    return std::isfinite(y) ? std::clamp(y, 0.0f, h) : h;
}

/// Whether the equaliser's values are delays in milliseconds (the phase
/// equaliser's), not gains in dB.
bool isDelayEqualiser(const PPeq& peq);

/// The frequency grid of the curve displays: one line per decade step from
/// 10 Hz to 20 kHz, decades brightest, the fives dimmer, the rest dimmest.
void drawFrequencyGrid(std::uint32_t* pixels, std::int64_t w, std::int64_t h, const VisualController& palette);

class GUI_PPeq : public GUI_QK_BufferedContent<PPeq> {
public:
    GUI_PPeq(VisualController* parent, PPeq* param);
    /// Sizes the coverage buffer with the bitmap.
    void setSize(const Dim& s) override;
    void render() override;
    /// The picture, then the axes' labels over it: the frequencies of the
    /// decade lines along the bottom and the levels of the main level
    /// lines along the left edge, each left out where it would not fit.
    void draw(const Loc& origin) override;

    static constexpr std::uint32_t kSetCurve = 0x408030u;
    static constexpr std::uint32_t kResponse = 0x00FFFFu;

    CoverageBuffer coverage;

private:
    /// The measured text `s` in the scale labels' font (made on first use).
    Text& labelText(const std::string& s);
    std::map<std::string, std::unique_ptr<Text>> labels;
};

/// The readout with the set value and the effective value at the pointer.
class FrequencyDisplayPEQ : public FrequencyDisplay<PPeq> {
public:
    FrequencyDisplayPEQ(VisualController* display, Box* displayBox, PPeq* param);
    void showReadout(bool show) override;
    void colourMarkers() override;
    void placeMarkers() override;

    /// The effective value at axis position t from the parameter's response
    /// (false when there is none).
    bool effectiveValueAt(float t, float& value) const;

    ValueMarker setMarker;
    ValueMarker effectiveMarker;
};

class ParametricEQ : public BoundContentBox<PPeq, GUI_PPeq> {
public:
    ParametricEQ(VisualController* parent, PPeq* param);
    ~ParametricEQ() override;

    void applyMetrics() override;
    void onValueChanged() override;
    void onStateChanged() override;
    /// Available alone: a bypassed equaliser can still be drawn.
    bool isActive() override { return param != nullptr && param->available; }
    /// Ends a stroke, then enables or disables editing.
    void setEnabled(bool on) override;
    bool updateHover(EventWindow* window) override { return onPointerMove(window); }
    bool endDrag() override { return onLeftUp(nullptr); }

    bool onPointerMove(EventWindow* window);
    /// The pointer left (or came back): the readout follows.
    void refreshHoverStyle(EventWindow* window) override {
        BoundContentBox<PPeq, GUI_PPeq>::refreshHoverStyle(window);
        updateReadout();
    }
    bool onLeftDown(EventWindow* window);
    bool onDrag(EventWindow* window);
    bool onLeftUp(EventWindow* window);

    /// Shows the readout while the pointer is over the display (or a stroke
    /// goes on), once the parameter has a response.
    void updateReadout();
    /// The point index and value under the pointer.
    std::pair<int, float> pointAt(const Loc& pointer) const;

    FrequencyDisplayPEQ readout;
    std::int32_t lastIndex = -1;
    float lastValue = 0.0f;
    ControlFunction<ParametricEQ> downHandler;
    ControlFunction<ParametricEQ> dragHandler;
    ControlFunction<ParametricEQ> upHandler;
    ControlFunction<ParametricEQ> moveHandler;
};

} // namespace gui
