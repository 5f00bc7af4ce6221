/*
 * Turns a handful of factors into the pixel sizes that widgets are laid out with. Each setter
 * stores its factor and, if it differs, runs recalculate, which works from the unchanged design
 * sizes, so rounding errors do not pile up over repeated changes. The constructor runs it too, so
 * the fonts it measures must be usable by then.
 */
#include "gui/DPI.h"

#include <algorithm>
#include <cmath>

#include "gui/Font.h"
#include "gui/Text.h"

namespace gui {

namespace {

// max(1, truncate(v + 0.5)) in single precision.
std::int64_t rounded(float v) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(v + 0.5f));
}

std::int64_t even(std::int64_t v) { return (v & 1) != 0 ? v + 1 : v; }

} // namespace

DPI::DPI() { recalculate(); }

DPI::~DPI() = default;

void DPI::replaceNumberCollection(std::unique_ptr<NumberCollection> collection) {
    numberCollection = std::move(collection);
}

void DPI::setDpi(std::int32_t value) {
    if (value == dpi)
        return;
    dpi = value;
    recalculate();
}

void DPI::setZoom(float value) {
    if (value == zoom)
        return;
    zoom = value;
    recalculate();
}

void DPI::setSpacingScale(float value) {
    if (value == spacingScale)
        return;
    spacingScale = value;
    recalculate();
}

bool DPI::setSecondScale(float value) {
    if (value == secondScale)
        return false;
    secondScale = value;
    recalculate();
    return true;
}

void DPI::recalculate() {
    ++recalculationCount;
    // 0.010416667 is 1/96: 144 dots per inch at zoom 1 give 1.5, and a design size of 7 becomes
    // 10.5, rounded to 11.
    scale = zoom * 0.010416667f * static_cast<float>(dpi);
    const float k = scale * spacingScale;
    const auto base = [this](int i) { return static_cast<float>(baseSizes[static_cast<std::size_t>(i)]); };
    sizes[0] = rounded(base(0) * k);
    sizes[1] = rounded(base(1) * k);
    sizes[2] = rounded(base(2) * k);
    sizes[3] = rounded(base(9) * k); // design size 3 is not used
    sizes[4] = rounded(base(4) * k);
    sizes[5] = rounded(base(5) * k);
    // Controls must fit the built-in faces at these metrics.
    const std::int64_t text = getFont(0).lineHeightAt(*this);
    const std::int64_t small = getFont(4).lineHeightAt(*this);
    const std::int64_t icon = getFont(8).textHeightAt(*this);
    // sizes[9] is never derived and stays 1; even() then lifts an odd height by one pixel.
    sizes[4] = even(std::max(sizes[4], text + 2 * sizes[9] + small));
    sizes[5] = even(std::max(sizes[5], std::max(icon, text) + sizes[2]));
    // From here on the spacing scale no longer applies.
    sizes[6] = rounded(base(6) * scale);
    sizes[8] = rounded(base(8) * scale);
    sizes[7] = rounded(base(7) * scale);
    columnWidths = Dim(sizes[8] + 2 * sizes[1] + sizes[7], sizes[8]);
    // Rounds twice: 5 at scale 1.5 gives 8, and a second scale of 1.25 makes that 10, where one
    // rounding would give 9.
    const auto scaledPair = [this](std::int64_t v) {
        return static_cast<std::int64_t>(
            std::lroundf(static_cast<float>(std::lroundf(static_cast<float>(v) * scale)) * secondScale));
    };
    boxSizes = Rect(sizes[8], sizes[4], scaledPair(basePair.first()), scaledPair(basePair.second()));
}

} // namespace gui
