/*
 * Converts a 64-bit whole number to and from slider positions, typed text, settings text and a
 * short display text. A slider move goes through setPosition and typed text through setFromText
 * and acceptTyped; both end in setValue, and the popup is notified just when that returns true.
 * displayOffset separates the stored number from the shown one: PInt adds it when showing and
 * subtracts it when reading typed text, while settings text and slider arithmetic use the stored
 * number. PHex and PDec replace the typed and shown forms and leave the offset out.
 */
#include "params/PInt.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

// Gives -1 for a character that is no digit in this base, which scanDigits takes as a separator.
// Letters count in base 16 alone, so 'f' is 15 there and -1 in base 10.
int digitValue(char c, int base) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

long long clampSigned(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

bool scanDigits(const char* text, int base, unsigned long long& number) {
    number = 0;
    bool seen = false;
    // A null text ends the loop at once, so it gives false and 0 like a text without digits.
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        const int digit = digitValue(*c, base);
        if (digit < 0) {
            if (seen)
                break;
            continue;
        }
        seen = true;
        const auto b = static_cast<unsigned long long>(base);
        if (base == 10) {
            // Decimal numbers stay within the signed range.
            const auto limit = static_cast<unsigned long long>(LLONG_MAX);
            // The test runs before the multiplication, so nothing can overflow. After
            // 922337203685477580 a digit 7 still fits and gives exactly LLONG_MAX; a digit 8
            // lowers the bound to 922337203685477579 and the result becomes the limit, where
            // further digits keep it.
            number = number > (limit - static_cast<unsigned>(digit)) / b
                         ? limit
                         : number * b + static_cast<unsigned>(digit);
        } else {
            number = number * b + static_cast<unsigned>(digit);
        }
    }
    return seen;
}

// --- PInt ------------------------------------------------------------------------------------

PInt::PInt(ParamOwner* owner_, char* textBuffer_, int id_, int type_, long long minimum_,
           long long maximum_, long long sliderFullScale_, long long defaultValue_,
           const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
           const ParamNamesRecord& names)
    : ValueParam<long long>(owner_, textBuffer_, id_, type_, names, codes, section, key),
      minimum(minimum_), maximum(maximum_), sliderFullScale(sliderFullScale_) {
    initValues(defaultValue_);
}

bool PInt::isTypeOf(const void*, const Param* p) {
    return p != nullptr && (p->type == TYPE_INT || p->type == TYPE_HEX || p->type == TYPE_DEC ||
                            p->type == TYPE_LISTMANAGER);
}

// The subtraction is done in double because the distance between two 64-bit integers may not fit
// in one. With a range of 1 to 5, the value 2 gives 1 / 4 = 0.25. A range of a single value has no
// span to divide by and reports 0.
float PInt::getPosition(int which) {
    const double span = stepSpan();
    if (span == 0.0)
        return 0.0f;
    return static_cast<float>((static_cast<double>(getValue(which)) - static_cast<double>(minimum)) / span);
}

void PInt::setPosition(float position) {
    // Rounds to the nearest whole step: on a range of 1 to 5, position 0.6 gives floor(2.4 + 0.5)
    // = 2 steps, hence the value 3.
    const double steps = std::floor(stepSpan() * position + 0.5);
    if (std::isnan(steps))
        return; // no position (or an infinite one on an empty scale): the value stays
    const double target = static_cast<double>(minimum) + steps;
    long long v;
    // Casting a double outside the long long range is undefined, so both ends are tested first.
    // The upper constant rounds to 2^63 as a double, the first value that no longer fits, hence
    // >=. The usual last branch adds in integers, because a double loses the low digits beyond
    // 2^53.
    if (target >= 9223372036854775807.0)
        v = LLONG_MAX;
    else if (target <= -9223372036854775808.0)
        v = LLONG_MIN;
    else if (std::fabs(steps) >= 9223372036854775807.0)
        v = static_cast<long long>(target); // more steps than a long long holds: a scale wider than 2^63
    else
        v = minimum + static_cast<long long>(steps);
    if (setValue(v))
        notifyUserChange(popupId);
}

void PInt::getTickSpacing(std::int32_t& normal, std::int32_t& drag, std::int32_t& coarse) {
    normal = 1;
    drag = 1;
    coarse = 10;
}

char* PInt::valueText(int view, int option, long long v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char format[kNameBytes * 2];
    // The argument is a long long, so the integer conversions in the name must take 64 bits.
    widenIntegerConversions(currentNames.names[option], format, sizeof(format));
    char* slice = viewSlice(view);
    formatViewText(slice, format, v + displayOffset);
    return slice;
}

const char* PInt::getText(int view) {
    char* slice = viewSlice(view);
    char conversion[32];
    char format[48];
    // The field shows just the number, formatted with the conversion taken from the first name.
    // Without a name or a d or i conversion the text is empty, not null.
    if (currentNames.count < 1 || !extractConversion(currentNames.names[0], "di", conversion)) {
        slice[0] = '\0';
        return slice;
    }
    widenIntegerConversions(conversion, format, sizeof(format));
    formatViewText(slice, format, value + displayOffset);
    return slice;
}

bool PInt::acceptTyped(long long v) {
    // False from setFromText therefore covers both refused text and a value that setValue did not
    // take as a change.
    if (!setValue(v))
        return false;
    notifyUserChange(popupId);
    return true;
}

bool PInt::setFromText(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return false;
    const long long typed = leadingInteger(text);
    // Subtracting the offset saturates rather than overflowing.
    long long v;
    if (__builtin_sub_overflow(typed, displayOffset, &v))
        return false;
    // The limits apply to the stored number, after the offset is removed. With an offset of 1 and
    // a range of 0 to 7, typing 8 stores 7 and typing 9 is refused; parseText clamps instead.
    if (v < minimum || v > maximum)
        return false;
    return acceptTyped(v);
}

void PInt::updateTextWidth() {
    const char* valuePart = getValueText(0, 0);
    // The length is taken before getText(0) runs, since that writes into view 0's slice, which
    // valueText uses too.
    const int valueLength = valuePart != nullptr ? static_cast<int>(std::strlen(valuePart)) : 0;
    const int textLength = static_cast<int>(std::strlen(getText(0)));
    // The difference is the room taken by the text around the number: "12 bands" against "12"
    // gives 8 - 2 + 20 = 26 with the default extraDigits.
    const int w = valueLength - textLength + extraDigits;
    if (w != widestText) {
        // -1 means not measured yet, so the first measurement marks no change.
        if (widestText != -1)
            markChanged(kAllViews);
        widestText = w;
    }
}

const char* PInt::getSaveText(int) {
    // Writes the stored number without displayOffset, in decimal for PHex as well, so a changed
    // offset does not alter the meaning of saved settings.
    formatInto(valueTextBuffer, 32, "%lld", value);
    return valueTextBuffer;
}

const char* PInt::displayArea(const char* format, long long v) {
    // Seven characters and a terminator; longer numbers are cut, never overrun.
    static char area[8];
    formatInto(area, sizeof(area), format, v);
    return area;
}

const char* PInt::getDisplayText() { return displayArea("%lld", value + displayOffset); }

float PInt::getSliderIndex(int) {
    return static_cast<float>(static_cast<double>(value) /
                              static_cast<double>(static_cast<unsigned long long>(sliderFullScale)));
}

long long PInt::parseText(int, const char* text) {
    // Saved text carries no displayOffset, so none is subtracted here.
    return clampSigned(wholeNumberOf(text), minimum, maximum);
}

long long PInt::fromSliderIndex(float position) {
    const double full = static_cast<double>(static_cast<unsigned long long>(sliderFullScale));
    // The small margin makes up for precision lost in the float position. With a full scale of 10,
    // the value 7 is stored as about 0.69999999, which floor alone would turn into 6.
    const double whole = std::floor(full * position + 0.125);
    long long v = whole >= 9223372036854775807.0   ? LLONG_MAX
                  : whole <= -9223372036854775808.0 ? LLONG_MIN
                                                    : static_cast<long long>(whole);
    // A range of 0 to -1 stands for no signed limits. Clamping to it would turn 5 into -1, because
    // 5 exceeds the maximum.
    if (!(minimum == 0 && maximum == -1))
        v = clampSigned(v, minimum, maximum);
    return v;
}

bool PInt::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                            ViewRecordContext*) {
    return applySliderTextMessage(*this, *this, *this, view, words, count, true);
}

void PInt::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                            int* pos) {
    appendSliderUpdate(record->initial, out, pos);
    appendTextfieldUpdate(*this, *this, *record, out, pos);
}

// --- PHex ------------------------------------------------------------------------------------

PHex::PHex(ParamOwner* owner_, char* textBuffer_, int id_, long long minimum_, long long maximum_,
           long long sliderFullScale_, long long defaultValue_, const ShortCodeRecord& codes,
           const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names)
    : PInt(owner_, textBuffer_, id_, TYPE_HEX, minimum_, maximum_, sliderFullScale_, defaultValue_,
           codes, section, key, names) {}

bool PHex::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_HEX; }

const char* PHex::getText(int view) {
    char* slice = viewSlice(view);
    // Shows the bits as an unsigned number, so -1 appears as sixteen F digits.
    formatInto(slice, 32, "%llX", static_cast<unsigned long long>(value));
    return slice;
}

bool PHex::setFromText(const char* text) {
    unsigned long long number = 0;
    if (!scanDigits(text, 16, number))
        return false;
    // The cast mirrors getText: sixteen F digits are passed on as -1.
    return acceptTyped(static_cast<long long>(number));
}

const char* PHex::getDisplayText() { return displayArea("%llx", value); }

long long PHex::parseText(int, const char* text) {
    // Compares as unsigned, so a maximum of -1 is the largest 64-bit number and a range of 0 to -1
    // lets every value through. A signed comparison would turn 5 into -1.
    const auto v = static_cast<unsigned long long>(wholeNumberOf(text));
    const auto lo = static_cast<unsigned long long>(minimum);
    const auto hi = static_cast<unsigned long long>(maximum);
    return static_cast<long long>(v < lo ? lo : (v > hi ? hi : v));
}

// --- PDec ------------------------------------------------------------------------------------

PDec::PDec(ParamOwner* owner_, char* textBuffer_, int id_, long long minimum_, long long maximum_,
           long long sliderFullScale_, long long defaultValue_, const ShortCodeRecord& codes,
           const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names)
    : PInt(owner_, textBuffer_, id_, TYPE_DEC, minimum_, maximum_, sliderFullScale_, defaultValue_,
           codes, section, key, names) {}

bool PDec::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_DEC; }

const char* PDec::getText(int view) {
    char* slice = viewSlice(view);
    formatInto(slice, 32, "%lld", value);
    return slice;
}

bool PDec::setFromText(const char* text) {
    unsigned long long number = 0;
    if (!scanDigits(text, 10, number))
        return false;
    // The digits are taken as the stored number itself, matching getText, which adds no offset.
    return acceptTyped(static_cast<long long>(number));
}

const char* PDec::getDisplayText() { return displayArea("%lld", value); }
