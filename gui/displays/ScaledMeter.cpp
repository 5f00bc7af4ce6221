/*
 * Puts the numbers of a scale under a bar meter and stacks the two in a column. forEachLabel is
 * the one walk over the major steps: measure uses it to size the box and draw uses it to place the
 * numbers, so both see the same labels. ScaleTextBox wraps the renderer and decides from its
 * parameter, a linked parameter or the meter's bar whether the labels look active and are shown.
 * ScaledMeter joins a bar to its labels, and ResampleRate stacks two such meters.
 */
#include "gui/displays/ScaledMeter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/DPI.h"
#include "gui/Text.h"

namespace gui {

// --- ScaleText ----------------------------------------------------------------------------------

template <typename Visit> void ScaleText::forEachLabel(Visit&& visit) const {
    // The texts are reached through the owner's metrics, so until these exist no label is visited:
    // measure then gives 0 x 0 and draw paints nothing.
    NumberCollection* numbers = owner != nullptr && owner->metrics() != nullptr ? owner->metrics()->numbers() : nullptr;
    if (scale == nullptr || numbers == nullptr)
        return;
    walkScale(*scale, axis == 1, [&](std::int32_t i, std::int32_t v, bool major) {
        if (!major)
            return;
        Text* text = numbers->getText(v, scale->scaleType);
        if (text != nullptr)
            visit(i, *text, numbers->textSize(text));
    });
}

void ScaleText::measure() {
    std::int64_t across = 0, along = 0, last = 0;
    bool any = false;
    forEachLabel([&](std::int32_t, Text&, const Dim& s) {
        any = true;
        across = std::max(across, s[1 - axis]);
        along = std::max(along, s[axis]);
        // Overwritten at each label, so the size of the last one visited remains. Labels 20, 30
        // and 25 wide on axis 0 give along = 30 and last = 25, a length of 55.
        last = s[axis];
    });
    labelExtent = Dim(0, 0);
    if (!any)
        return;
    labelExtent[axis] = along + last;
    labelExtent[1 - axis] = across;
}

void ScaleText::draw(ARGB colour) const {
    if (buffer == nullptr || scale == nullptr)
        return;
    const std::int32_t n = scale->range < 0 ? -scale->range : scale->range;
    const std::int64_t l = length();
    // The spans already taken: a label that would run into one is left out,
    // so a short scale shows fewer numbers, never numbers over each other.
    std::vector<std::pair<std::int64_t, std::int64_t>> taken;
    forEachLabel([&](std::int32_t i, Text& text, const Dim& s) {
        const std::int64_t along = s[axis];
        // Centres the label on step i. With n = 10, l = 200 and a label 30 long, step 5 lands on
        // 100 and p is 85; step 10 gives 185, which the clamp pulls back to 170. A label longer
        // than the box starts at 0.
        std::int64_t p = static_cast<std::int64_t>(static_cast<double>(i) * static_cast<double>(l) / n + 0.5) -
                         along / 2;
        // Pushed inward so that the label lies inside the box.
        p = l < along ? 0 : std::clamp<std::int64_t>(p, 0, l - along);
        // Labels visited earlier win. The test is strict, so spans 0 to 30 and 30 to 60 may touch,
        // while a label starting at 29 is dropped. The return ends this label's visit only, not
        // the walk.
        for (const auto& [from, to] : taken)
            if (p < to && p + along > from)
                return;
        taken.emplace_back(p, p + along);
        Loc at = origin;
        at[axis] += p;
        text.draw(*buffer, at, colour);
    });
}

// --- ParamScaleText -----------------------------------------------------------------------------

namespace {
// A resampler has one scale for its rate and one for its filling, so `option` picks between them
// and `param` is not read. For other types the parameter is its own scale, and a null one makes
// forEachLabel visit nothing.
template <typename P> const ParamScaled* scaleOf(P* param, int option) {
    if constexpr (std::is_same_v<P, PResample>)
        return option == kRateMeter ? &resampleRateScale() : &resampleFillingScale();
    else
        return param;
}
} // namespace

// ScaleText receives `this` as its owner while the object is still being built. Its constructor
// only stores the pointer; the metrics are read later, in measure and draw.
template <typename P>
ParamScaleText<P>::ParamScaleText(VisualController* parent, P* param, std::uint8_t axis, int option)
    : GUI_QK_Content<P>(parent, param), ScaleText(axis, scaleOf(param, option), this, option) {}

template <typename P> void ParamScaleText<P>::applyMetrics() {
    GUI_QK_Content<P>::applyMetrics();
    measure();
}

// The element has to be placed first, because ScaleText::draw works from the placed buffer, origin
// and length.
template <typename P> void ParamScaleText<P>::draw(const Loc& origin) {
    place(this->contentSize(), origin, this->drawBuffer);
    ScaleText::draw(this->colour(this->active ? 27 : display::kInactiveBorder));
}

// --- ScaleTextBox -------------------------------------------------------------------------------

template <typename P>
ScaleTextBox<P>::ScaleTextBox(VisualController* parent, P* param, Param* linked, std::uint8_t axis, int option)
    : Bound<QK_ContentBox<P, ParamScaleText<P>>>(parent, param, ValueChangeForm::Simple),
      renderer(this, param, axis, option), binding(param, this, linked) {
    // The renderer is a member, so this pointer is borrowed; the destructor clears it before the
    // renderer is destroyed.
    this->content = &renderer;
    this->setBackgroundOpacity(0.0f);
    this->setBorderOpacity(0.0f);
    this->attachHelpAndSync(binding);
}

template <typename P> void ScaleTextBox<P>::applyMetrics() {
    QK_ContentBox<P, ParamScaleText<P>>::applyMetrics();
    this->setBorderWidths(0, 0, 0, 0);
    this->setMinSize(renderer.labelExtent);
    this->setPreferredSize(1, renderer.labelExtent.y());
}

template <typename P> bool ScaleTextBox<P>::isActive() {
    P* p = this->param;
    // A meter's labels look as its bar does.
    if constexpr (std::is_same_v<P, PDisplayDbs>)
        if (p != nullptr && meterBar != nullptr && binding.linkedParam != nullptr)
            return binding.linkedParam->available && !binding.linkedParam->isBypassed();
    if (p == nullptr || !p->available)
        return false;
    if constexpr (std::is_same_v<P, PResample>) {
        if (!p->isRunning())
            return false;
        // The filling labels dim with a bypass. The rate labels ignore the bypass and dim when the
        // rate is out of range.
        return renderer.option == kFillingMeter ? !p->isBypassed() : !p->isRateOutOfRange();
    } else if constexpr (std::is_same_v<P, PDisplayOne>) {
        // The linked parameter may be null or of another type; the cast then gives null and the
        // bypass alone decides.
        auto* linked = dynamic_cast<PDisplayOne*>(binding.linkedParam);
        return !p->isBypassed() && !(linked != nullptr && linked->hasExtraText());
    } else {
        return !p->isBypassed();
    }
}

template <typename P> bool ScaleTextBox<P>::isWantedVisible() const {
    if (meterBar != nullptr)
        return meterBar->isWantedVisible() && !this->isUnlisted();
    return Bound<QK_ContentBox<P, ParamScaleText<P>>>::isWantedVisible();
}

// --- ScaledMeter --------------------------------------------------------------------------------

namespace {

/// A meter's own parameter as the parameter of its scale (the meters whose
/// scale is their own parameter). Written so that every constructor compiles
/// for every instantiation: some compilers instantiate a constructor whose
/// constraint is not met in an explicit instantiation of the class.
template <typename Scale, typename P> Scale* ownScale(P* param) {
    if constexpr (std::is_same_v<P, Scale>)
        return param;
    else
        return nullptr;
}

} // namespace

template <typename P, typename P2>
ScaledMeter<P, P2>::ScaledMeter(VisualController* parent, P* param)
    requires std::is_same_v<P, PDisplayOne>
    : VisualController(parent), OrderedMultiBox(1), bar(this, param, false),
      scaleBox(this, ownScale<P2>(param), param, 0, kLevelMeter) {
    build();
}

template <typename P, typename P2>
ScaledMeter<P, P2>::ScaledMeter(VisualController* parent, P* param, P2* scale, bool mono)
    requires std::is_same_v<P, PDisplayTwo>
    : VisualController(parent), OrderedMultiBox(1), bar(this, param, false, mono),
      scaleBox(this, scale, param, 0, kLevelMeter) {
    // The box was built and first synchronised while meterBar was still null, so its state and
    // visibility came from the scale parameter. Both are worked out again now that the bar is
    // known.
    scaleBox.meterBar = &bar;
    build();
    scaleBox.refreshState();
    scaleBox.applyVisible();
}

template <typename P, typename P2>
ScaledMeter<P, P2>::ScaledMeter(VisualController* parent, P* param, int kind)
    requires std::is_same_v<P, PResample>
    : VisualController(parent), OrderedMultiBox(1), bar(this, param, kind), scaleBox(this, ownScale<P2>(param), param, 0, kind) {
    build();
}

template <typename P, typename P2> void ScaledMeter<P, P2>::build() {
    setDistribution(1);
    addChild(&bar);
    addChild(&scaleBox);
}

template <typename P, typename P2> bool ScaledMeter<P, P2>::applyVisible() {
    const bool changed = OrderedMultiBox::applyVisible();
    // Labels without a meterBar follow their own rule and need nothing here. The flag stops an
    // endless recursion should scaleBox.applyVisible lead back into this method.
    if (scaleBox.meterBar != nullptr && !applyingVisible) {
        applyingVisible = true;
        scaleBox.applyVisible();
        applyingVisible = false;
    }
    return changed;
}

template <typename P, typename P2> void ScaledMeter<P, P2>::applyMetrics() {
    VisualController::applyMetrics();
    bar.setMinSize(Dim(metric::wideUnit(dpi), 0));
    setMinSize(display::panelSize(dpi));
}

// The template members are defined only in this source file, so each combination in use is
// instantiated here and declared extern in the header. A new combination needs a line in both
// places.
template class ParamScaleText<PDisplayOne>;
template class ParamScaleText<PDisplayDbs>;
template class ParamScaleText<PResample>;
template class ScaleTextBox<PDisplayOne>;
template class ScaleTextBox<PDisplayDbs>;
template class ScaleTextBox<PResample>;
template class ScaledMeter<PDisplayOne, PDisplayOne>;
template class ScaledMeter<PDisplayTwo, PDisplayDbs>;
template class ScaledMeter<PResample, PResample>;

// --- ResampleRate -------------------------------------------------------------------------------

ResampleRate::ResampleRate(VisualController* parent, PResample* param)
    : VisualController(parent), OrderedMultiBox(1), rateMeter(this, param, kRateMeter),
      fillingMeter(this, param, kFillingMeter) {
    addChild(&rateMeter);
    addChild(&fillingMeter);
}

void ResampleRate::applyMetrics() {
    VisualController::applyMetrics();
    setSpacing(metric::padding(dpi));
}

} // namespace gui
