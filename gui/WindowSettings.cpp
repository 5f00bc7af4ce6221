/*
 * Carries stored window settings into the metrics and the palette, with a fallback for each
 * parameter the set does not have.
 */
#include "gui/WindowSettings.h"

#include <cmath>

#include "gui/DPI.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/definitions/DefinitionIds.h"

namespace gui {

namespace {

constexpr int kCurrent = 5;

bool usable(double factor) { return std::isfinite(factor) && factor > 0.0; }

double floatSetting(ParSet& set, int id, double fallback) {
    auto* p = set.paramAs<PFloat>(id);
    return p != nullptr ? static_cast<double>(p->getValue(kCurrent)) : fallback;
}

} // namespace

void MetricsConfigurationHooks::applyZoomAndSpacing(double zoom, double compactness) {
    // Each factor is tested on its own, so a NaN or zero zoom does not stop a good compactness
    // from being applied.
    if (usable(zoom))
        dpi_.setZoom(static_cast<float>(zoom));
    if (usable(compactness))
        dpi_.setSpacingScale(static_cast<float>(compactness));
}

bool applyWindowSettings(ParSet& set, ConfigurationHooks& hooks, DPI& dpi) {
    const float zoomBefore = dpi.zoomFactor();
    const float spacingBefore = dpi.spacingFactor();
    // The current factors are the fallbacks: without a zoom parameter, a zoom of 1.5 is handed
    // back as 1.5 and does not count as a change.
    hooks.applyZoomAndSpacing(floatSetting(set, defid::PARAM_Zoom, dpi.zoomFactor()),
                              floatSetting(set, defid::PARAM_Compact, dpi.spacingFactor()));
    if (auto* detected = set.paramAs<PInt>(defid::PARAM_MainWindow_DPI))
        detected->setValue(dpi.dotsPerInch());
    return dpi.zoomFactor() != zoomBefore || dpi.spacingFactor() != spacingBefore;
}

Palette paletteFromSettings(ParSet& set) {
    auto* skin = set.paramAs<PEnum>(defid::PARAM_Skin);
    // Without its parameter the skin is 0, and the brightness is then 1.0.
    const int value = skin != nullptr ? skin->getValue(kCurrent) : 0;
    return Palette::forSkin(value, floatSetting(set, defid::PARAM_Skin_Brightness, 1.0));
}

} // namespace gui
