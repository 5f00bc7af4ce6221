/*
 * Slider positions, typed text and settings text are converted here to the raw stored float.
 * Slider and typed input then pass through setValue, which snaps to the end values, while the
 * factory default is loaded around that snap. The slider mapping uses the effective limits, which
 * are the plain limits narrowed by the end values, so the setters for limits and end texts keep
 * both in step. positionFromValue and valueFromPosition undo each other and have to be changed
 * together. valueText and getText write to the same slice of a view, so the later call replaces
 * the earlier text.
 */
#include "params/PFloat.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

constexpr int kDecimalsHalf = 0x10000000;
constexpr int kDecimalsFine = 0x11000000;
constexpr int kDecimalsCoarse = 0x12000000;

/// t rounded to a multiple of `step`, halves away from zero.
double toMultiple(double t, double step) { return std::round(t / step) * step; }

} // namespace

PFloat::PFloat(ParamOwner* owner_, char* textBuffer_, int id_, int type_, int formatCode,
               const ShortCodeRecord& codes, const NamePairRecord& section,
               const NamePairRecord& key, const ParamNamesRecord& names, bool reversed_,
               bool ratio_, float minimum_, float maximum_, float sliderFullScale_,
               float defaultValue_, float curveExponent_, float displayScale_)
    : ValueParam<float>(owner_, textBuffer_, id_, type_, names, codes, section, key),
      minimum(minimum_), maximum(maximum_), effectiveMinimum(minimum_), effectiveMaximum(maximum_),
      sliderFullScale(sliderFullScale_), curveExponent(std::fabs(curveExponent_)),
      displayScale(displayScale_), reversed(reversed_ ? 1 : 0), ratio(ratio_ ? 1 : 0),
      lowEndValue(FLT_MIN), highEndValue(FLT_MAX), lowEndThreshold(FLT_MIN),
      highEndThreshold(FLT_MAX) {
    // The tests run from the largest base down because each checks only a lower bound. The margin
    // of 100 lets a negative number of decimals keep its mode: 0x11FFFFFF is the coarse base minus
    // 1, so it selects the coarse ladder with decimals -1 and pow10Decimals 0.1.
    if (formatCode >= kDecimalsCoarse - 100) {
        coarseLadder = 1;
        decimals = formatCode - kDecimalsCoarse;
    } else if (formatCode >= kDecimalsFine - 100) {
        fineLadder = 1;
        decimals = formatCode - kDecimalsFine;
    } else if (formatCode >= kDecimalsHalf - 100) {
        halfSteps = 1;
        decimals = formatCode - kDecimalsHalf;
    } else {
        decimals = formatCode;
    }
    pow10Decimals = static_cast<float>(std::pow(10.0, decimals));
    initValues(defaultValue_);
}

// Accepts a span of type codes, where the derived classes' versions each match a single code. Null
// gives false.
bool PFloat::isTypeOf(const void*, const Param* p) {
    return p != nullptr && p->type >= TYPE_FLOAT && p->type <= TYPE_TILT;
}

// --- Range and end texts ----------------------------------------------------------------

void PFloat::setMinimum(float v) {
    if (v == minimum)
        return;
    minimum = v;
    // The tighter of the limit and the end value wins, whichever setter runs last. With a low end
    // value of 2, a new minimum of 1 leaves effectiveMinimum at 2.
    effectiveMinimum = lowEndText != nullptr ? std::fmax(v, lowEndValue) : v;
    markChanged(kAllViews);
}

void PFloat::setMaximum(float v) {
    if (v == maximum)
        return;
    maximum = v;
    effectiveMaximum = highEndText != nullptr ? std::fmin(v, highEndValue) : v;
    markChanged(kAllViews);
}

void PFloat::setLowEndText(const char* text, float v) {
    lowEndValue = v;
    // The threshold is stored beside the end value because setValue, isOn and writeEndText all
    // compare against it; changing lowEndValue alone would leave them on the old one.
    lowEndThreshold = lowSnapThreshold(v);
    lowEndText = text;
    effectiveMinimum = std::fmax(v, minimum);
    markChanged(kAllViews);
}

void PFloat::setHighEndText(const char* text, float v) {
    highEndValue = v;
    highEndThreshold = highSnapThreshold(v);
    highEndText = text;
    effectiveMaximum = std::fmin(v, maximum);
    markChanged(kAllViews);
}

// Snaps a value at or very near an end to the exact end value before the base class stores it.
// With a low end value of 0.5 the threshold is about 0.5000005, so 0.5000002 is stored as 0.5. The
// negated comparison also sends NaN to the low end value when there is a low end text.
bool PFloat::setValue(float v) {
    if (lowEndText != nullptr && !(v > lowEndThreshold))
        v = lowEndValue;
    if (highEndText != nullptr && v >= highEndThreshold)
        v = highEndValue;
    return ValueParam<float>::setValue(v);
}

// --- Slider mapping -----------------------------------------------------------------------

float PFloat::positionFromValue(float v) {
    const float lo = effectiveMinimum;
    const float hi = effectiveMaximum;
    float p;
    // The ratio scale gives each whole ratio above 1 and each whole divisor below 1 the same
    // length, with 1 as the joint. For limits 0.5 and 4 the length is 4 + 2 - 2 = 4, so value 0.5
    // sits at 0, value 1 at 0.25 and value 4 at 1. When reversed, the limits bound 1/v instead of
    // v.
    if (ratio) {
        const float m = 1.0f / lo;
        const float big = hi;
        const auto coordinate = [](float u) { return u >= 1.0f ? u - 1.0f : 1.0f - 1.0f / u; };
        const float u = reversed ? 1.0f / v : v;
        p = (coordinate(u) + m - 1.0f) / (big + m - 2.0f);
    } else {
        const float q = std::fmax(0.0f, (v - lo) / (hi - lo));
        p = std::pow(q, 1.0f / curveExponent);
        const float e = curveExponent;
        // Steep curves get extra squared pieces near the bottom. Each piece meets the straight
        // line at its own limit (0.75 x 0.75 x 4/3 = 0.75), so the mapping has no jump, and each
        // later piece works on the result of the one before.
        if (e > 5.0f) {
            if (p < 0.75f)
                p = p * p * 4.0f / 3.0f;
            if (e > 15.0f && p < 0.5f)
                p = 2.0f * p * p;
            if (p < 0.25f)
                p = 4.0f * p * p;
            if (e > 15.0f && p < 0.125f)
                p = 8.0f * p * p;
        }
        if (reversed)
            p = 1.0f - p;
    }
    // Written as a negation so that a NaN position also becomes 0.
    if (!(p >= 0.0f))
        return 0.0f;
    return p > 1.0f ? 1.0f : p;
}

// Compares exactly with 0 and 1: only the true ends of the slider give an end value. The output v
// is left untouched when the result is false.
bool PFloat::endValueAt(float p, float& v) const {
    if (p == 0.0f && lowEndText != nullptr)
        v = lowEndValue;
    else if (p == 1.0f && highEndText != nullptr)
        v = highEndValue;
    else
        return false;
    return true;
}

float PFloat::valueFromPosition(float p) {
    float end = 0.0f;
    if (endValueAt(p, end))
        return end;
    const float lo = effectiveMinimum;
    const float hi = effectiveMaximum;
    if (ratio) {
        const float m = 1.0f / lo;
        // Inverse of the ratio branch in positionFromValue. With limits 0.5 and 4, position 0.25
        // gives y = 0 and u = 1, and position 0 gives y = -1 and u = 0.5.
        const float y = p * (hi + m - 2.0f) - m + 1.0f;
        const float u = y >= 0.0f ? y + 1.0f : 1.0f / (1.0f - y);
        return reversed ? 1.0f / u : u;
    }
    float b = reversed ? 1.0f - p : p;
    const float e = curveExponent;
    // Undoes the squared pieces of positionFromValue in the opposite order. Each piece maps the
    // span below its limit onto itself, so the same limits serve both ways: with exponent 8, 0.6
    // was shaped to 0.48, and sqrt(4 x 0.48 / 3) x 0.75 gives 0.6 again.
    if (e > 5.0f) {
        if (e > 15.0f && b < 0.125f)
            b = std::sqrt(8.0f * b) / 8.0f;
        if (b < 0.25f)
            b = std::sqrt(4.0f * b) / 4.0f;
        if (e > 15.0f && b < 0.5f)
            b = std::sqrt(2.0f * b) / 2.0f;
        if (b < 0.75f)
            b = std::sqrt(4.0f * b / 3.0f) * 0.75f;
    }
    return lo + (hi - lo) * static_cast<float>(std::pow(static_cast<double>(b), static_cast<double>(e)));
}

float PFloat::getStepCount() {
    const double span = static_cast<double>(effectiveMaximum) - static_cast<double>(effectiveMinimum);
    // One step is one unit of the last shown decimal, or half of it with halfSteps: a span of 10
    // with one decimal and scale 1 gives 100 steps, or 200 in half steps. unitFactor has no part
    // in the count.
    const double n = std::floor(span * pow10Decimals * displayScale * (halfSteps ? 2.0 : 1.0) + 0.5);
    if (ratio) {
        static constexpr double kFrom[] = {15, 19, 38, 79, 99, 159};
        static constexpr double kTo[] = {20, 40, 60, 140, 180, 320};
        // On a ratio scale hi - lo is not the slider's length, so known counts are replaced.
        // Limits 0.25 and 4 with one decimal give 37.5, rounded to 38, and become 60, which is the
        // scale length 4 + 4 - 2 = 6 at ten steps each.
        for (int i = 0; i < 6; ++i)
            if (std::fabs(n - kFrom[i]) <= 0.01)
                return static_cast<float>(kTo[i]);
    }
    return static_cast<float>(n);
}

void PFloat::getTickSpacing(std::int32_t& normal, std::int32_t& drag, std::int32_t& coarse) {
    const auto n = static_cast<long long>(getStepCount());
    // logarithmicTicks overrides the ladder of step counts below. Otherwise the first matching
    // band applies: 400 steps give 5, 1 and 10, while 600 steps give 5, 5 and 10.
    if (logarithmicTicks) {
        normal = 1;
        drag = 1;
        coarse = n == 0 ? 1 : 100;
    } else if (n < 64) {
        normal = 1, drag = 1, coarse = 1;
    } else if (n <= 99) {
        normal = 2, drag = 1, coarse = 5;
    } else if (n <= 999) {
        normal = 5, drag = n > 499 ? 5 : 1, coarse = 10;
    } else if (n < 15000) {
        normal = 10, drag = n >= 5000 ? 50 : 10, coarse = 100;
    } else {
        normal = 50, drag = n >= 50001 ? 500 : 100, coarse = 500;
    }
}

void PFloat::setPosition(float position) {
    // The notification goes out only when setValue reports a change, so a drag that stays on the
    // same value raises none.
    if (setValue(valueFromPosition(position)))
        notifyUserChange(popupId);
}

float PFloat::getSliderIndex(int) {
    // A linear index that ignores the taper and the end texts. A negative minimum puts zero at
    // 0.5: with a full scale of 20, -5 becomes 0.25, and fromSliderIndex turns 0.25 back into -5.
    return value / sliderFullScale + (minimum < 0.0f ? 0.5f : 0.0f);
}

float PFloat::fromSliderIndex(float position) {
    return (position - (minimum < 0.0f ? 0.5f : 0.0f)) * sliderFullScale;
}

// --- Texts ---------------------------------------------------------------------------------

double PFloat::ladder(double t) const {
    // Half steps win over both ladders. The ladders round more coarsely as the number grows: the
    // fine one shows 7.35 as 7.4 and 730 as 750, the coarse one shows 1234 as 1230. Negative
    // numbers pass through both ladders unrounded, since they meet the first test.
    if (halfSteps)
        return toMultiple(t, 0.5);
    if (fineLadder) {
        if (t <= 1.0)
            return t;
        if (t <= 5.0)
            return toMultiple(t, 0.1);
        if (t <= 10.0)
            return toMultiple(t, 0.2);
        if (t <= 50.0)
            return std::round(t);
        if (t <= 100.0)
            return toMultiple(t, 5.0);
        if (t <= 500.0)
            return toMultiple(t, 10.0);
        if (t <= 1000.0)
            return toMultiple(t, 50.0);
        return toMultiple(t, 100.0);
    }
    if (coarseLadder) {
        if (t < 10.0)
            return t;
        if (t < 100.0)
            return toMultiple(t, 0.1);
        if (t < 1000.0)
            return std::round(t);
        if (t < 10000.0)
            return toMultiple(t, 10.0);
        return toMultiple(t, 100.0);
    }
    return t;
}

float PFloat::lowSnapThreshold(float v) {
    // The absolute value keeps the shift pointing into the range for negative ends too: -60 gives
    // -59.99994 here.
    return (v != 0.0f && v != 1.0f) ? v + std::fabs(v) * 1e-6f : v;
}

float PFloat::highSnapThreshold(float v) {
    return (v != 0.0f && v != 1.0f) ? v - std::fabs(v) * 1e-6f : v;
}

// Uses the same comparisons as setValue and writeEndText; all three must agree, or a setting could
// show "off" while it counts as on.
bool PFloat::isOn(float v) const {
    if (lowEndText != nullptr && !(v > lowEndThreshold))
        return false;
    return highEndText == nullptr || v < highEndThreshold;
}

bool PFloat::writeEndText(char* slice, const char* name, float v) const {
    const bool low = lowEndText != nullptr && !(v > lowEndThreshold);
    const bool high = highEndText != nullptr && v >= highEndThreshold;
    if (!low && !high)
        return false;
    // The name up to and including the bar is kept and the end text takes the place of the value
    // pattern, so "Attack|%.1f ms" becomes "Attack|off". Without a bar the end text follows the
    // whole name.
    const char* bar = std::strchr(name, '|');
    const std::size_t head = bar != nullptr ? static_cast<std::size_t>(bar - name) + 1 : std::strlen(name);
    std::memcpy(slice, name, head);
    copyBounded(slice + head, low ? lowEndText : highEndText, kViewTextLength - static_cast<int>(head));
    return true;
}

char* PFloat::valueText(int view, int option, float v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    const char* name = currentNames.names[option];
    if (writeEndText(slice, name, v))
        return slice;
    double x = displayNumber(v);
    if (ratio) {
        // The number is inverted before the ladder rounds it, so 0.25 is passed on as the sign '/'
        // and the number 4, and exactly 1 gets a blank sign.
        const char sign = x > 1.0 ? 'x' : (x < 1.0 ? '/' : ' ');
        if (x < 1.0)
            x = 1.0 / x;
        formatViewText(slice, name, sign, ladder(x));
    } else if (linkedDisplay && linkA != nullptr && linkB != nullptr && linkC != nullptr) {
        // x blends from no effect to the full value of linkA: with linkA at 3 and x at 0.5, a is
        // 2, and a linkB value of 10 with factor 1 becomes 5 when dividing or 20 when multiplying.
        // An a of 0 takes the multiplying branch, which avoids a division by zero.
        const double a = (static_cast<double>(linkA->getValue(5)) - 1.0) * x + 1.0;
        double b = static_cast<double>(linkB->getValue(5)) * factorB;
        double c = static_cast<double>(linkC->getValue(5)) * factorC;
        if (a != 0.0 && divide) {
            b /= a;
            c /= a;
        } else {
            b *= a;
            c *= a;
        }
        formatViewText(slice, name, a, ladder(x), b, c);
    } else {
        formatViewText(slice, name, ladder(x));
    }
    removeTrailingZerosMark(slice);
    blankSignedZeros(slice);
    blankUnitRatios(slice);
    return slice;
}

const char* PFloat::getText(int view) {
    char* slice = viewSlice(view);
    char conversion[32];
    // Only the number pattern of the first name is used, and neither the ladder nor the end texts
    // apply, so the edit field holds the plain number even where valueText shows "off".
    if (currentNames.count < 1 || !extractConversion(currentNames.names[0], "f", conversion, "s", 'f')) {
        slice[0] = '\0';
        return slice;
    }
    formatViewText(slice, conversion, static_cast<double>(displayNumber(value)));
    return slice;
}

bool PFloat::acceptTyped(float v) {
    // NaN needs its own test because it passes both comparisons. The check uses the plain limits,
    // not the effective ones, so a number beyond an end value is accepted and then snapped by
    // setValue.
    if (std::isnan(v) || v < minimum || v > maximum)
        return false;
    if (!setValue(v))
        return false;
    notifyUserChange(popupId);
    return true;
}

bool PFloat::refuseUnconvertible(double divisor, const char* text) {
    if (std::isfinite(divisor) && divisor != 0.0)
        return false;
    ++refusedTypedValues;
    std::fprintf(stderr,
                 "Parameter %d: the typed value \"%.40s\" cannot be converted with the display "
                 "factor %g: the value %g is kept\n",
                 id, text != nullptr ? text : "", divisor, static_cast<double>(value));
    return true;
}

bool PFloat::setFromText(const char* text) {
    double typed = 0.0;
    if (!parseTypedNumber(text, typed))
        return false;
    // Reverses displayNumber: with a display scale of 100, a typed 50 is stored as 0.5. The
    // divisor is checked first so that a refusal is reported and counted before any division.
    const double divisor = static_cast<double>(unitFactor) * displayScale;
    if (refuseUnconvertible(divisor, text))
        return false;
    return acceptTyped(static_cast<float>((typed - displayOffset) / divisor));
}

const char* PFloat::getSaveText(int) {
    // Saves the raw value, not the display number, so display scale, unit and offset do not affect
    // the file.
    formatTrimmedNumber(valueTextBuffer, kViewSliceBytes - kSaveTextOffset, "%.09f", static_cast<double>(value));
    return valueTextBuffer;
}

const char* PFloat::getDisplayText() {
    // One static buffer serves every PFloat, so the text is valid only until the next call on any
    // of them. The decimals are clamped because ladder codes can make them negative.
    static char area[64];
    const int places = decimals < 0 ? 0 : (decimals > 9 ? 9 : decimals);
    formatInto(area, sizeof(area), "%.*f", places, static_cast<double>(displayNumber(value)));
    return area;
}

float PFloat::parseText(int, const char* text) { return static_cast<float>(parseLeadingDouble(text)); }

bool PFloat::setFromSaveText(int index, const char* text) {
    const char* end = nullptr;
    const float v = static_cast<float>(parseLeadingDouble(text, &end));
    // The default is tested first because it may lie outside the range or past an end value, where
    // the normal path would refuse or move it. An end equal to text means that no number was read.
    if (end != text && v == defaultValue)
        return loadFactoryDefault(); // exactly, past the end-value rule
    if (end != text && loadsStoredValue(v))
        return setLoadedValue(v);
    ++refusedLoadValues;
    float lo = minimum;
    float hi = maximum;
    loadRange(lo, hi);
    reportRefusedLoad(getSectionName(), getKeyName(index), text, lo, hi, defaultValue);
    return loadFactoryDefault();
}

bool PFloat::takesValue(float v) {
    float lo = minimum;
    float hi = maximum;
    loadRange(lo, hi);
    // The margin scales with each end: a maximum of 10 accepts up to about 10.00001, while an end
    // of 0 has none. Crossed limits accept every finite number.
    const bool inRange =
        lo > hi || (v >= lo - std::fabs(lo) * 1e-6f && v <= hi + std::fabs(hi) * 1e-6f);
    return std::isfinite(v) && inRange;
}

void PFloat::loadRange(float& lo, float& hi) {
    lo = minimum;
    hi = maximum;
    if (lo > hi)
        return; // no range: every number loads
    // The slider's ends can lie beyond the range: an end text's value, the
    // exact 0 below a zero minimum, a reversed ratio scale's reciprocals.
    for (const float position : {0.0f, 1.0f}) {
        // Goes through the virtual mapping, so a derived class's own slider ends count. A reversed
        // ratio scale with limits 0.5 and 4 gives 2 and 0.25 at its ends, which widens the range
        // to 0.25 .. 4.
        const float v = valueFromPosition(position);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
}

bool PFloat::loadFactoryDefault() {
    // Past the end-value rule of setValue, which would move it to an end value.
    const bool changed = ValueParam<float>::setValue(defaultValue);
    // loadedValue can differ even when the value already equals the default; the views are then
    // marked here, as the base call changed nothing. The result tells only whether the value
    // changed.
    if (!equals(loadedValue, value)) {
        assign(&loadedValue, value);
        if (!changed)
            markChanged(kAllViews);
    }
    return changed;
}

void PFloat::updateTextWidth() {
    // The first length is taken before getText(0) rewrites view 0's slice. The difference is the
    // text around the number: "10.0 ms" against "10.0" with one decimal gives 7 - 4 + 39 + 1 = 43.
    const char* valuePart = getValueText(0, 0);
    const int valueLength = valuePart != nullptr ? static_cast<int>(std::strlen(valuePart)) : 0;
    const int textLength = static_cast<int>(std::strlen(getText(0)));
    int w = valueLength - textLength + 39 + decimals;
    if (highEndText != nullptr && static_cast<int>(std::strlen(highEndText)) >= w)
        w = static_cast<int>(std::strlen(highEndText));
    if (lowEndText != nullptr && static_cast<int>(std::strlen(lowEndText)) >= w)
        w = static_cast<int>(std::strlen(lowEndText));
    if (w != widestText) {
        // The first measurement, from -1, marks no view; later changes of width do.
        if (widestText != -1)
            markChanged(kAllViews);
        widestText = w;
    }
}

void PFloat::setLinkedDisplay(PFloat* a, PFloat* b, float fb, PFloat* c, float fc, bool divideFlag) {
    // The linked settings are kept as plain pointers and read each time valueText runs, so they
    // must outlive this link. If one is null, valueText shows the ordinary number.
    linkA = a;
    linkB = b;
    factorB = fb;
    linkC = c;
    factorC = fc;
    divide = divideFlag ? 1 : 0;
    linkedDisplay = 1;
    markChanged(kAllViews);
}

// --- Views -----------------------------------------------------------------------------------

bool PFloat::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                              ViewRecordContext*) {
    return applySliderTextMessage(*this, *this, *this, view, words, count, type != TYPE_TILT);
}

void PFloat::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                              int* pos) {
    appendSliderUpdate(record->initial, out, pos);
    appendTextfieldUpdate(*this, *this, *record, out, pos);
}
