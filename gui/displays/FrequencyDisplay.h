#pragma once
// The frequency readout of the equaliser and multiband displays: while the
// pointer is over such a display, a label above it shows the frequency under
// the pointer on the logarithmic axis from 10 Hz (left edge) to 24 kHz
// (right edge), a thin line runs through the display at the pointer, and the
// display's value markers (a dot on a curve with a label beside it) follow.
//
// The readout's boxes float in the interface's overlay layer, so they may
// extend above the display; without an overlay layer the readout keeps its
// texts and places but shows nothing. Main thread only.

#include <cmath>
#include <cstdio>

#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/IconBox.h"

namespace gui {

/// The frequency (Hz) at axis position t (0 left, 1 right): 10 Hz to 24 kHz.
inline float axisToFrequency(float t) {
    constexpr float kLogTop = 10.085809f; // ln 24,000
    return std::pow(10.0f, t * 0.43429446f * (kLogTop - 2.3025851f) + 0.99999994f);
}

/// The axis position of f; 1 from 24 kHz on. Callers raise f to 10 Hz first.
inline float frequencyToAxis(float f) {
    return f < 24000.0f ? 0.12848146f * std::log(f) - 0.29583952f : 1.0f;
}

/// Puts `box` in the overlay layer of `node`'s interface as a floating box;
/// false when the interface has none.
bool addToOverlay(VisualController& node, Box& box);
/// Takes `box` out of the layer it was put in.
void removeFromOverlay(Box& box);
/// The absolute origin the offsets of a floating box count from (its layer's
/// content origin).
inline Loc overlayOrigin(const Box& box) {
    return box.parentBox() != nullptr ? box.parentBox()->getContentOrigin() : Loc(0, 0);
}

/// A dot on a curve with its value as a label beside it.
class ValueMarker {
public:
    explicit ValueMarker(VisualController* readout);
    ~ValueMarker();
    ValueMarker(const ValueMarker&) = delete;
    ValueMarker& operator=(const ValueMarker&) = delete;

    /// Label background palette entry 33; the text and the dot in `colour`.
    void setColour(const VisualController& palette, ARGB colour);
    void setShown(bool show);
    /// Sets the label's text (at most 31 bytes).
    void setText(const char* text);
    /// Places the dot centred on (x, y) (absolute) and the label to its
    /// right, or to its left where `inside` (the display, absolute) ends
    /// first; the label stays within `inside`.
    void place(std::int64_t x, std::int64_t y, const Rect& inside);

    char text[32] = {};
    ActiveTextBox label;
    IconBox dot;
};

/// The readout of a display of parameter P; the subclasses add markers.
template <typename P> class FrequencyDisplay : public ActiveTextBox {
public:
    /// The readout of `display` (whose box `displayBox` receives the event
    /// a page sends when it is left or switched: it hides the readout).
    FrequencyDisplay(VisualController* display, Box* displayBox, P* param_)
        : ActiveTextBox(display, 0, CodePoints{}, 0, -1, 32), param(param_),
          hideHandler(this, &FrequencyDisplay::hideOnPageChange) {
        addToOverlay(*this, line);
        addToOverlay(*this, *this);
        line.hide();
        hide();
        displayBox->setHandler(EventKind::Escape, &hideHandler);
    }
    ~FrequencyDisplay() override {
        removeFromOverlay(*this);
        removeFromOverlay(line);
    }

    void applyMetrics() override {
        ActiveTextBox::applyMetrics();
        const std::int64_t w = metric::lineWidth(dpi);
        setBorderWidths(w, w, w, w);
    }
    void applyColours() override {
        ActiveTextBox::applyColours();
        setBorderColour(paletteColour(*this, 42));
        setBorderOpacity(0.3f);
        setTextColour(paletteColour(*this, 42));
        setBackgroundColour(paletteColour(*this, 34));
        line.setBackgroundColour(paletteColour(*this, 42));
        line.setBackgroundOpacity(0.3f);
        colourMarkers();
    }

    /// Shows or hides every box of the readout.
    virtual void showReadout(bool show) {
        setShown(show, false);
        line.setShown(show, false);
    }
    virtual void colourMarkers() {}
    /// Fills and places the markers after each update.
    virtual void placeMarkers() {}

    /// The one entry of the displays: the content size and absolute origin,
    /// and the pointer's x already clamped to the content's extent. The
    /// boxes are placed by the sizes of their last layout.
    void update(bool show, const Dim& size, const Loc& origin, std::int64_t pointerX) {
        if (!show) {
            showReadout(false);
            return;
        }
        if (size != lastSize || origin != lastOrigin || pointerX != lastPointerX) {
            lastSize = size;
            lastOrigin = origin;
            lastPointerX = pointerX;
            position = size.x() == 0 ? 1.0f
                                     : static_cast<float>(pointerX - origin.x()) / static_cast<float>(size.x());
            frequency = axisToFrequency(position);
        }
        const Loc layer = overlayOrigin(*this);
        line.setMinSize(Dim(metric::lineWidth(dpi), size.y()));
        line.setOffset(Loc(pointerX - layer.x(), origin.y() - layer.y()));
        std::snprintf(text, sizeof text, "%.0f Hz", static_cast<double>(frequency));
        setText(text, false);
        const Dim label = getPreferredSize();
        // Centred on the pointer above the display, but within its width.
        const std::int64_t left = std::max(
            std::min(pointerX - label.x() / 2, origin.x() + size.x() - label.x()), origin.x());
        setOffset(Loc(left - layer.x(), origin.y() - label.y() - layer.y()));
        placeMarkers();
        showReadout(true);
    }

    P* param;
    char text[32] = {};
    Box line;
    Dim lastSize{-1, -1};
    Loc lastOrigin{kNoValue, kNoValue};
    std::int64_t lastPointerX = kNoValue;
    float position = 0.0f;
    float frequency = 0.0f;

private:
    bool hideOnPageChange(EventWindow*) {
        showReadout(false);
        return false;
    }
    ControlFunction<FrequencyDisplay> hideHandler;
};

} // namespace gui
