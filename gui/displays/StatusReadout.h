#pragma once
// One line (or a few) of text that states what a status parameter holds:
// the status line's summaries (quality and latency, CPU load, the FM and
// RDS summary, the two sound-card outputs), the activity of the displays
// that only flag new analysis data (the FM hiss remover, the clipper's
// pre-limiter), the codec's error list, a message without a title and the
// new-version notice. It follows its parameter's value and availability
// and does not react to the mouse. Main thread only.

#include <string>

#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/ParamController.h"
#include "gui/displays/ContentBox.h"
#include "gui/displays/Readouts.h"

class Param;

namespace gui {

/// Whether a status readout draws parameters of this type code.
bool isStatusReadoutType(int type);

/// The text a status readout shows for `p` (empty for a type it does not
/// draw). `updates` is how often the parameter reported new data so far:
/// the activity displays show it.
std::string statusReadoutText(Param* p, long updates = 0);

class StatusReadout : public Readout<OverlayWidget> {
public:
    StatusReadout(VisualController* parent, Param* param, bool horizontal);
    ~StatusReadout() override;

    void applyMetrics() override;
    void applyColours() override;
    void onValueChanged() override;
    void onStateChanged() override;

    /// The text shown now (for the tests and the frame checks).
    std::string shownText() const { return lastText; }

    bool horizontal;
    long updates = 0;
    std::string lastText;
    ActiveTextBox value;
    ParamController<Param> binding;
};

} // namespace gui
