#pragma once
// Small readouts that show processing status as text: the sound card's
// buffer granularity and total latency (AsioInfo), the bandpass filter's
// corners with the AM or FM band limit (BandpassInfo), and the three texts
// the RDS encoder is sending (RdsBox). None reacts to the mouse. Main thread
// only.

#include "gui/OrderedMultiBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/controls/IconBox.h"
#include "gui/controls/ParamController.h"
#include "gui/controls/TextBox.h"
#include "gui/displays/ContentBox.h"
#include "params/DisplayParams.h"

namespace gui {

/// An ordered box that is a controller node.
class OrderedWidget : public VisualController, public OrderedMultiBox {
public:
    OrderedWidget(VisualController* parent, int axis) : VisualController(parent), OrderedMultiBox(axis) {}
};

/// A readout bound to its parameter: the binding's value and state changes
/// reach onValueChanged and onStateChanged.
template <typename Base> class Readout : public Bound<Base> {
public:
    using Bound<Base>::Bound;
    virtual void onValueChanged() = 0;
    virtual void onStateChanged() = 0;
    void onParamValueChanged() override { onValueChanged(); }
    void refreshState() override { onStateChanged(); }
};

class AsioInfo : public Readout<OrderedWidget> {
public:
    AsioInfo(VisualController* parent, PAsioBufferInfo* param);
    ~AsioInfo() override;

    void applyMetrics() override;
    void applyColours() override;
    void onValueChanged() override;
    void onStateChanged() override;

    char granularityText[24] = {};
    TextBox granularityCaption;
    ActiveTextBox granularityValue;
    OverlayBox granularityFrame;
    OrderedMultiBox granularityPill{0};
    char latencyText[256] = {};
    TextBox latencyCaption;
    ActiveTextBox latencyValue;
    OverlayBox latencyFrame;
    OrderedMultiBox latencyPill{0};
    ParamController<PAsioBufferInfo> binding;
};

class BandpassInfo : public Readout<OverlayWidget> {
public:
    BandpassInfo(VisualController* parent, PBandpassMini* param, bool vertical);
    ~BandpassInfo() override;

    void applyMetrics() override;
    void applyColours() override;
    void onValueChanged() override;
    void onStateChanged() override;

    bool vertical;
    OrderedMultiBox row;
    char lowText[10] = {};
    ActiveTextBox lowValue;
    IconBox arrow;
    char highText[10] = {};
    ActiveTextBox highValue;
    char bandText[16] = {};
    ActiveTextBox bandValue;
    ParamController<PBandpassMini> binding;
};

class RdsBox : public Readout<OrderedWidget> {
public:
    RdsBox(VisualController* parent, PRds* param);
    ~RdsBox() override;

    void applyMetrics() override;
    void applyColours() override;
    void onValueChanged() override;
    void onStateChanged() override;
    /// Whether the box is hidden explicitly.
    virtual bool isHiddenExplicitly() const { return hideCount != 0; }
    bool isAutoHidden() override { return isHiddenExplicitly(); }

    ActiveTextBox firstValue;
    OverlayBox firstFrame;
    bool noSecondText = true;
    ActiveTextBox secondValue;
    ActiveTextBox thirdValue;
    OrderedMultiBox column{1};
    ParamController<PRds> binding;
};

} // namespace gui
