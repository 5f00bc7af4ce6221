#pragma once
// The widget that shows one meter parameter as a bar: the meter box with its
// renderer and, over it, an optional row with the meter's label and value.
// A right click on a level meter resets the statistics behind it.
// Exists for PDisplayOne, PDisplayTwo and PResample. Main thread only.

#include <cstddef>
#include <memory>

#include "gui/OrderedMultiBox.h"
#include "gui/controls/ActiveTextBox.h"
#include "gui/displays/ContentBox.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"

namespace gui {

/// The label and value texts shown over a bar.
struct MeterLabelRow {
    explicit MeterLabelRow(VisualController* parent);
    ~MeterLabelRow() { row.removeAllChildren(); }

    /// Formats into the label buffer (cut to fit) and shows it.
    void setLabel(const char* text);
    /// Formats into the value buffer (cut to fit) and shows it.
    void setValue(const char* text);

    char labelText[128] = {};
    ActiveTextBox label;
    char valueText[32] = {};
    ActiveTextBox value;
    OrderedMultiBox row{0};
};

/// The resampler meter kinds.
inline constexpr int kRateMeter = 0;
inline constexpr int kFillingMeter = 1;
/// The kind of every level meter.
inline constexpr int kLevelMeter = 2;

template <typename P> class BarMeter : public Bound<OverlayWidget> {
public:
    /// The meter box; its renderer lives on the heap and is deleted with it.
    class Meter : public QK_ContentBox<P, GUI_QK_Content<P>> {
    public:
        Meter(VisualController* parent, P* param, int kind, bool vertical, bool mono);
        ~Meter() override;
        bool isActive() override;

        std::int32_t kind;
        bool vertical;
    };

    /// A level meter (PDisplayOne, PDisplayTwo; `mono` only for the latter).
    BarMeter(VisualController* parent, P* param, bool vertical, bool mono = false);
    /// A resampler meter of `kind` (kRateMeter or kFillingMeter).
    BarMeter(VisualController* parent, P* param, int kind);
    ~BarMeter() override;

    void applyMetrics() override;
    void applyColours() override;
    virtual void onStateChanged();
    virtual void onValueChanged();
    void onParamValueChanged() override { onValueChanged(); }
    void refreshState() override { onStateChanged(); }

    /// The right click: resets the statistics when the pointer could be taken.
    bool resetByClick(EventWindow* window);

    Meter meter;
    std::unique_ptr<MeterLabelRow> labelRow;
    /// What the label row names the meter by while its parameter gives no
    /// text of its own (null: nothing).
    const char* caption = nullptr;
    ControlFunction<BarMeter> clickHandler;
    ParamController<P> binding;

private:
    void finish(bool withLabelRow, const char* label);
};

extern template class BarMeter<PDisplayOne>;
extern template class BarMeter<PDisplayTwo>;
extern template class BarMeter<PResample>;

} // namespace gui
