#pragma once
// The RF display: the spectrum of the transmitted FM signal from 170 kHz
// below to 170 kHz above the carrier against the emission mask, on a 50 dB
// axis with 0 dB at the top. The bright trace is the peak spectrum measured
// since the last picture, the dark one the peak hold, which a right click
// clears. Main thread only.

#include "gui/displays/ContentBox.h"
#include "params/DisplayParams.h"

namespace gui {

class GUI_PRf : public GUI_QK_BufferedContent<PRf> {
public:
    /// The carrier's cell and the cells drawn on each side of it.
    static constexpr int kCentre = 128;
    static constexpr int kHalfWindow = 122;

    GUI_PRf(VisualController* parent, PRf* param) : GUI_QK_BufferedContent<PRf>(parent, param) {}

    /// Out of date only when spectrum A holds new data or the size changed.
    bool checkNewData() override;
    void render() override;

    /// The mask's attenuation in dB at `khz` from the carrier.
    static float maskDb(float khz);
};

class RfBox : public BoundContentBox<PRf, GUI_PRf> {
public:
    RfBox(VisualController* parent, PRf* param);
    void applyMetrics() override;
    /// Clears both traces when the pointer could be taken.
    bool clearByClick(EventWindow* window);

    ControlFunction<RfBox> clickHandler;
};

} // namespace gui
