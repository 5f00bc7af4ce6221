/*
 * Adapts the float setting to three other scales: gains shown in decibels, values shown together
 * with their inverse, and a slider that is linear in 1/v. The decibel kind rounds its limits to
 * whole dB on construction and caches their logarithms, so each change of a limit or end text must
 * go through its overrides, which refresh that cache. Where the limits do not suit decibels, its
 * slider mapping and step count fall back to the base class. Typed and loaded values still take
 * the base class's path for checking and storing.
 */
#include "params/PFloatVariants.h"

#include <cmath>
#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

/// dB rounded to a multiple of 0.5 (halves away from zero).
double halfStep(double db) { return std::round(db * 2.0) / 2.0; }

} // namespace

// --- PFloatDb ------------------------------------------------------------------------------

PFloatDb::PFloatDb(ParamOwner* owner_, char* textBuffer_, int id_, int formatCode,
                   const ShortCodeRecord& codes, const NamePairRecord& section,
                   const NamePairRecord& key, const ParamNamesRecord& names, float minimum_,
                   float maximum_, float sliderFullScale_, float defaultValue_,
                   float curveExponent_, float reference_, float displayScale_)
    : PFloat(owner_, textBuffer_, id_, TYPE_FLOATDB, formatCode, codes, section, key, names, false,
             false, minimum_, maximum_, sliderFullScale_, defaultValue_, curveExponent_,
             displayScale_),
      reference(reference_), definedMinimum(minimum_), definedMaximum(maximum_) {
    const double r = gainReference();
    double lowest = minimum_;
    // Zero has no logarithm, so a tiny gain stands in for it. It is about -100.3 dB, which rounds
    // to -100 dB, a gain of 0.00001 times the reference; zeroMinimum lets the slider's bottom
    // still give an exact 0.
    if (minimum_ == 0.0f) {
        lowest = 9.628296e-6 * r;
        zeroMinimum = 1;
    }
    // Rounds each limit to a whole number of dB: a maximum of 2 with reference 1 is 6.02 dB and
    // becomes 6 dB, about 1.9953.
    const double roundedMin = std::pow(10.0, std::round(20.0 * std::log10(lowest / r)) / 20.0) * r;
    const double roundedMax = std::pow(10.0, std::round(20.0 * std::log10(maximum_ / r)) / 20.0) * r;
    // In whole dB this admits limits from -100 to +42. A negative minimum makes the logarithm NaN,
    // which fails the comparison and leaves the linear mapping in use.
    decibelMode = (roundedMax <= 128.128 * r && roundedMin >= 9.618668e-6 * r) ? 1 : 0;
    if (decibelMode) {
        setMinimum(static_cast<float>(roundedMin));
        setMaximum(static_cast<float>(roundedMax));
    }
    // Remembered so that loadRange can tell whether the limits are still those set here.
    roundedMinimum = minimum;
    roundedMaximum = maximum;
    refreshLogs();
}

void PFloatDb::loadRange(float& lo, float& hi) {
    PFloat::loadRange(lo, hi);
    if (lo > hi)
        return;
    // A later range change (a pass's setMinimum or setMaximum) stands as given.
    if (minimum == roundedMinimum)
        lo = std::fmin(lo, definedMinimum);
    if (maximum == roundedMaximum)
        hi = std::fmax(hi, definedMaximum);
}

bool PFloatDb::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_FLOATDB; }

// Must run after every change of a plain or effective limit, because the slider mapping reads the
// cached logarithms. In linear mode they may be infinite or NaN, and the mapping does not use
// them.
void PFloatDb::refreshLogs() {
    log2Minimum = std::log2(minimum);
    log2Maximum = std::log2(maximum);
    log2EffectiveMinimum = std::log2(effectiveMinimum);
    log2EffectiveMaximum = std::log2(effectiveMaximum);
}

void PFloatDb::setMinimum(float v) {
    PFloat::setMinimum(v);
    refreshLogs();
}

void PFloatDb::setMaximum(float v) {
    PFloat::setMaximum(v);
    refreshLogs();
}

void PFloatDb::setLowEndText(const char* text, float v) {
    PFloat::setLowEndText(text, v);
    refreshLogs();
}

void PFloatDb::setHighEndText(const char* text, float v) {
    PFloat::setHighEndText(text, v);
    refreshLogs();
}

// With a positive reference the value is a gain relative to it. Otherwise it is an offset from
// unity gain: 0 shows as 0 dB and 1 as a gain of 2, about 6 dB.
double PFloatDb::shownGain(float v) const {
    return reference > 0.0f ? static_cast<double>(v) / reference : 1.0 + static_cast<double>(v);
}

float PFloatDb::positionFromValue(float v) {
    if (!decibelMode)
        return PFloat::positionFromValue(v);
    if (v == 0.0f)
        return 0.0f;
    // Equal ratios take equal distances on the slider: between 0.01 and 1, the value 0.1 sits at
    // 0.5. A negative value gives NaN, which the next test turns into 0.
    const float p = (std::log2(v) - log2EffectiveMinimum) / (log2EffectiveMaximum - log2EffectiveMinimum);
    if (!(p >= 0.0f))
        return 0.0f;
    return p > 1.0f ? 1.0f : p;
}

float PFloatDb::valueFromPosition(float p) {
    if (!decibelMode)
        return PFloat::valueFromPosition(p);
    float end = 0.0f;
    if (endValueAt(p, end))
        return end;
    // With a zero minimum, the lowest half step means exact silence rather than a very small gain:
    // at 100 steps, any position below 0.005 gives 0. An end text's value takes precedence at
    // position 0.
    if (zeroMinimum && p < 0.5f / getStepCount())
        return 0.0f;
    // The ends are returned directly so that rounding in exp2 cannot move them off the limits.
    if (p == 0.0f)
        return effectiveMinimum;
    if (p == 1.0f)
        return effectiveMaximum;
    return std::exp2(log2EffectiveMinimum + (log2EffectiveMaximum - log2EffectiveMinimum) * p);
}

float PFloatDb::getStepCount() {
    if (!decibelMode)
        return PFloat::getStepCount();
    const double lo = std::fmax(1e-6, static_cast<double>(effectiveMinimum));
    const double span = std::log(static_cast<double>(effectiveMaximum) / lo);
    // The factor 8.6859 is 20 / ln 10 and turns the natural logarithm into dB. From 0.01 to 1 is
    // 40 dB, which makes 400 steps with one decimal, or 800 in half steps.
    return static_cast<float>(std::round(span * pow10Decimals * 8.685889638065035 * (halfSteps ? 2.0 : 1.0)));
}

void PFloatDb::getTickSpacing(std::int32_t& normal, std::int32_t& drag, std::int32_t& coarse) {
    const auto n = static_cast<long long>(getStepCount());
    // The decimals choose the row and the step count affects only the drag grid: with one decimal,
    // 400 steps give 5, 1 and 10, and 600 steps give 5, 5 and 10.
    if (decimals >= 2 && !logarithmicTicks) {
        normal = 10, drag = n > 5000 ? 50 : 10, coarse = 100;
    } else if (decimals == 1 && !logarithmicTicks) {
        normal = 5, drag = n > 500 ? 5 : 1, coarse = 10;
    } else {
        normal = 1, drag = 1, coarse = 5;
    }
}

char* PFloatDb::valueText(int view, int option, float v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    const char* name = currentNames.names[option];
    if (writeEndText(slice, name, v))
        return slice;
    const double g = shownGain(v);
    double db = -100.0;
    // The inner floor of 1e-9 keeps zero and negative gains out of the logarithm; the outer one
    // then holds the shown level at -100 dB.
    if (g > 0.0)
        db = std::fmax(-100.0, 20.0 * std::log10(std::fmax(1e-9, g * unitFactor + displayOffset)));
    if (halfSteps)
        db = halfStep(db);
    formatViewText(slice, name, db, static_cast<double>(displayNumber(v)));
    blankSignedZeros(slice);
    return slice;
}

const char* PFloatDb::getText(int view) {
    char* slice = viewSlice(view);
    char conversion[32];
    if (currentNames.count < 1 || !extractConversion(currentNames.names[0], "f", conversion)) {
        slice[0] = '\0';
        return slice;
    }
    const double g = shownGain(value);
    float db = -99.0f;
    if (g > 0.0) {
        db = 20.0f * std::log10(static_cast<float>(g) * unitFactor + displayOffset);
        // Unit factor and offset can bring the gain to zero or below, where the logarithm is minus
        // infinity or NaN; both show as -99.
        if (std::isnan(db) || db < -99.0f)
            db = -99.0f;
    }
    formatViewText(slice, conversion, halfSteps ? halfStep(db) : static_cast<double>(db));
    return slice;
}

bool PFloatDb::setFromText(const char* text) {
    double typedDb = 0.0;
    if (!parseTypedNumber(text, typedDb))
        return false;
    // Only unitFactor is checked, because displayScale plays no part in the decibel figure.
    if (refuseUnconvertible(unitFactor, text))
        return false;
    const double gain = std::pow(10.0, typedDb / 20.0);
    // Reverses shownGain together with the unit factor and offset. With factor 1 and offset 0, a
    // typed 6 gives about 1.9953 for reference 1, and about 0.9953 when the value is an offset
    // from unity.
    const double v = reference > 0.0f ? (gain * reference - displayOffset) / unitFactor
                                      : (gain - displayOffset) / unitFactor - 1.0;
    return acceptTyped(static_cast<float>(v));
}

// --- PFloatInvDisp ----------------------------------------------------------------------------

PFloatInvDisp::PFloatInvDisp(ParamOwner* owner_, char* textBuffer_, int id_, int formatCode,
                             const ShortCodeRecord& codes, const NamePairRecord& section,
                             const NamePairRecord& key, const ParamNamesRecord& names,
                             bool reversed_, bool ratio_, float minimum_, float maximum_,
                             float sliderFullScale_, float defaultValue_, float curveExponent_,
                             float displayScale_)
    : PFloat(owner_, textBuffer_, id_, TYPE_FLOATINVDISP, formatCode, codes, section, key, names,
             reversed_, ratio_, minimum_, maximum_, sliderFullScale_, defaultValue_,
             curveExponent_, displayScale_) {}

bool PFloatInvDisp::isTypeOf(const void*, const Param* p) {
    return p != nullptr && p->type == TYPE_FLOATINVDISP;
}

char* PFloatInvDisp::valueText(int view, int option, float v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    // Passes the scaled value and its inverse to one pattern: with inverseFactor 1000, a value of
    // 4 gives 250 as the second number. The floor of 1e-6 prevents a division by zero. End texts,
    // unit factor and offset are not applied here.
    formatViewText(slice, currentNames.names[option], static_cast<double>(v * displayScale),
                   static_cast<double>(inverseFactor / std::fmax(1e-6f, v)));
    return slice;
}

// --- PFloatRev ------------------------------------------------------------------------------------

PFloatRev::PFloatRev(ParamOwner* owner_, char* textBuffer_, int id_, int formatCode,
                     const ShortCodeRecord& codes, const NamePairRecord& section,
                     const NamePairRecord& key, const ParamNamesRecord& names, bool reversed_,
                     bool ratio_, float minimum_, float maximum_, float sliderFullScale_,
                     float defaultValue_, float curveExponent_, float displayScale_)
    : PFloat(owner_, textBuffer_, id_, TYPE_FLOATREV, formatCode, codes, section, key, names,
             reversed_, ratio_, minimum_, maximum_, sliderFullScale_, defaultValue_,
             curveExponent_, displayScale_) {}

bool PFloatRev::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_FLOATREV; }

float PFloatRev::positionFromValue(float v) {
    const float lo = effectiveMinimum;
    const float hi = effectiveMaximum;
    // Linear in 1/v and not clamped, unlike the base mapping. With limits 1 and 4, value 1 sits at
    // 0, value 2 at 0.5 x 4/3 = 0.667 and value 4 at 1.
    return (1.0f - 1.0f / v) * hi / (hi - lo);
}

float PFloatRev::valueFromPosition(float p) {
    float end = 0.0f;
    if (endValueAt(p, end))
        return end;
    const float lo = effectiveMinimum;
    const float hi = effectiveMaximum;
    // Solves the formula of positionFromValue for v: with limits 1 and 4, position 0.667 gives 1 /
    // (1 - 0.5) = 2.
    return 1.0f / (1.0f + p * (lo - hi) / hi);
}
