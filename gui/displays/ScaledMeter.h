#pragma once
// Meter scales: the row of numbers under a horizontal meter. ScaleText walks
// the same scale as the meter's ticks and puts each major value's label on
// its tick, pushed inward at the ends; ParamScaleText<P> is the renderer,
// ScaleTextBox<P> its box, and ScaledMeter<P, P2> the column of a bar meter
// and its scale. Main thread only.

#include "gui/OrderedMultiBox.h"
#include "gui/displays/BarMeter.h"
#include "gui/displays/ContentBox.h"
#include "gui/displays/MeterElement.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"

namespace gui {

class NumberCollection;
class Text;

/// The labels of a scale along an element.
struct ScaleText : MeterElement {
    ScaleText(std::uint8_t axis, const ParamScaled* scale, const VisualController* owner, int option)
        : MeterElement(axis), crossFlag(axis == 0), scale(scale), owner(owner), option(option) {}

    /// The size of the labels: the largest across the axis; along it, the
    /// largest plus the last label's (0 x 0 without labels).
    void measure();
    /// Draws the labels in `colour` along the placed element.
    void draw(ARGB colour) const;
    /// Calls visit(i, text, size) for every labelled step i.
    template <typename Visit> void forEachLabel(Visit&& visit) const;

    Dim labelExtent;
    bool crossFlag;
    const ParamScaled* scale;
    const VisualController* owner;
    std::int32_t option;
};

template <typename P> class ParamScaleText : public GUI_QK_Content<P>, public ScaleText {
public:
    ParamScaleText(VisualController* parent, P* param, std::uint8_t axis, int option);
    void applyMetrics() override;
    void draw(const Loc& origin) override;
};

template <typename P> class ScaleTextBox : public Bound<QK_ContentBox<P, ParamScaleText<P>>> {
public:
    ScaleTextBox(VisualController* parent, P* param, Param* linked, std::uint8_t axis, int option);
    ~ScaleTextBox() override { this->content = nullptr; }

    void applyMetrics() override;
    /// The labels do not depend on the value.
    void onValueChanged() override {}
    bool isActive() override;
    /// Under a meter's bar, the labels are the meter's: shown while its bar
    /// is, whatever the scale element's own rule (a scale of the meter bars
    /// page may be hidden there while the page's meter shows).
    bool isWantedVisible() const override;

    ParamScaleText<P> renderer;
    ParamController<P> binding;
    /// The bar the labels stand under, when they are a meter's (not owned).
    const Box* meterBar = nullptr;
};

template <typename P, typename P2> class ScaledMeter : public VisualController, public OrderedMultiBox {
public:
    /// PDisplayOne over its own scale.
    ScaledMeter(VisualController* parent, P* param)
        requires std::is_same_v<P, PDisplayOne>;
    /// PDisplayTwo over the scale of a PDisplayDbs.
    ScaledMeter(VisualController* parent, P* param, P2* scale, bool mono)
        requires std::is_same_v<P, PDisplayTwo>;
    /// A resampler meter of `kind` over its scale.
    ScaledMeter(VisualController* parent, P* param, int kind)
        requires std::is_same_v<P, PResample>;
    ~ScaledMeter() override { removeAllChildren(); }

    void applyMetrics() override;
    /// The labels follow the bar when it is shown or hidden.
    bool applyVisible() override;

    BarMeter<P> bar;
    ScaleTextBox<P2> scaleBox;

private:
    void build();
    bool applyingVisible = false;
};

extern template class ParamScaleText<PDisplayOne>;
extern template class ParamScaleText<PDisplayDbs>;
extern template class ParamScaleText<PResample>;
extern template class ScaleTextBox<PDisplayOne>;
extern template class ScaleTextBox<PDisplayDbs>;
extern template class ScaleTextBox<PResample>;
extern template class ScaledMeter<PDisplayOne, PDisplayOne>;
extern template class ScaledMeter<PDisplayTwo, PDisplayDbs>;
extern template class ScaledMeter<PResample, PResample>;

/// The two scaled meters of a drift resampler, rate above filling.
class ResampleRate : public VisualController, public OrderedMultiBox {
public:
    ResampleRate(VisualController* parent, PResample* param);
    ~ResampleRate() override { removeAllChildren(); }
    void applyMetrics() override;

    ScaledMeter<PResample, PResample> rateMeter;
    ScaledMeter<PResample, PResample> fillingMeter;
};

} // namespace gui
