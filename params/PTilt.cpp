/*
 * Turns slider positions into signed time constants and back, and writes them as microsecond
 * texts. Both slider functions use the same 13th-power curve, one undoing the other, and setValue
 * replaces zero by the disabled value. When a tilt filter is attached, valueText also works out a
 * combined constant from the filter's two and stores it there.
 */
#include "params/PTilt.h"

#include <cmath>
#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {
// The reciprocal of the 2.425 in positionFromValue; the two must change together.
constexpr double kSpan = 0.4123711340206186;
constexpr float kDisabled = 5.0f;
} // namespace

PTilt::PTilt(ParamOwner* owner_, char* textBuffer_, int id_, const ShortCodeRecord& codes,
             const NamePairRecord& section, const NamePairRecord& key,
             const ParamNamesRecord& names, float sliderFullScale_, float defaultValue_,
             float curveExponent_, float displayScale_)
    : PFloat(owner_, textBuffer_, id_, TYPE_TILT, 6, codes, section, key, names, false, false,
             -5.0f, 5.0f, sliderFullScale_, defaultValue_,
             curveExponent_, displayScale_) {}

bool PTilt::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_TILT; }

float PTilt::valueAtPosition(float position) {
    // The distance from the middle runs from 0 to 1. Position 0.5 gives 5, position 0.25 gives
    // about -0.248, and at the ends the curve would reach 0.00498, which is raised to 0.005.
    const double d = std::fabs(2.0 * position - 1.0);
    const double w = 1.0 - kSpan * d;
    const double t = std::fmax(0.005, 5.0 * std::pow(w, 13.0));
    return static_cast<float>(position < 0.5f ? -t : t);
}

void PTilt::setPosition(float position) {
    if (setValue(valueAtPosition(position)))
        notifyUserChange(popupId);
}

float PTilt::positionFromValue(float v) {
    // Takes the 13th root to undo the curve: -0.248 gives a u of about 0.794, an m of about 0.5
    // and so position 0.25.
    const double u = std::pow(std::fabs(0.2 * v), 0.07692307692307693);
    const double m = (1.0 - u) * 2.425;
    return static_cast<float>(v >= 0.0f ? 0.5 + 0.5 * m : 0.5 - 0.5 * m);
}

// Zero has no reciprocal, which is what valueText combines constants by, so it becomes the
// disabled value.
bool PTilt::setValue(float v) { return PFloat::setValue(v == 0.0f ? kDisabled : v); }

void PTilt::microsecondText(float seconds, char* out) {
    if (std::fabs(seconds) > 4.5f) {
        std::strcpy(out, "DISABLED");
        return;
    }
    char digits[32];
    formatInto(digits, sizeof(digits), "%+.0f", static_cast<double>(seconds) * 1000000.0);
    std::size_t n = std::strlen(digits);
    const auto insertComma = [&](std::size_t fromEnd) {
        std::memmove(digits + n - fromEnd + 1, digits + n - fromEnd, fromEnd + 1);
        digits[n - fromEnd] = ',';
        ++n;
    };
    // The sign counts in n, so 5 means four digits. The second test includes the first comma:
    // +1234567 becomes +1234,567 with n at 9, then +1,234,567.
    if (n >= 5)
        insertComma(3);
    if (n >= 9)
        insertComma(7);
    // A blank, the micro sign (ISO 8859-1) and "s", within 14 characters.
    static const char kSuffix[] = " \xB5s";
    std::size_t k = 0;
    for (; k < 3 && n < 14; ++k)
        digits[n++] = kSuffix[k];
    digits[n] = '\0';
    std::memcpy(out, digits, n + 1);
}

char* PTilt::valueText(int view, int option, float v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    char own[16];
    microsecondText(v, own);
    if (tiltFilter == nullptr) {
        // A label made for a second stage has two conversions (the combined
        // constant, then its own); without a filter to combine with, the
        // combined constant is its own, so both get it.
        formatViewText(slice, currentNames.names[option], own, own);
        return slice;
    }
    const float b = tiltFilter->firstTimeConstant();
    const float a = tiltFilter->secondStageUsesFirst() ? b : tiltFilter->secondTimeConstant();
    // Constants combine as reciprocals, and a disabled one counts as 0. With 0.02 s first and 0.05
    // s second the rates are 50 and 20, so c is 1/30 s, shown as +33,333.
    const auto rate = [](float x) { return std::fabs(x) < 4.5f ? 1.0f / x : 0.0f; };
    const float ra = rate(a);
    const float rb = rate(b);
    const float d = std::fabs(ra - rb);
    const float s = ra < rb ? 1.0f : -1.0f;
    const float c = std::fmin(s / std::fmax(d, 0.00001f), 5.0f);
    // Making the text thus has a side effect on the filter block.
    tiltFilter->setCombinedTimeConstant(c);
    char combined[16];
    microsecondText(c, combined);
    formatViewText(slice, currentNames.names[option], combined, own);
    return slice;
}

const char* PTilt::getText(int view) {
    // A disabled value gives an empty text here, not the word DISABLED that valueText shows.
    if (std::fabs(value) > 4.5f) {
        char* slice = viewSlice(view);
        slice[0] = '\0';
        return slice;
    }
    return PFloat::getText(view);
}
