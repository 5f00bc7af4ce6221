#pragma once
// A whole-number setting or counter held as a signed 64-bit integer: band
// counts, buffer sizes, ports, window positions, message counters. Its slider
// is linear and its texts are integers; PHex shows and takes hexadecimal
// digits, PDec plain decimal digits. Every conversion works on the full 64-bit
// range (counters reach 9,999,999,999).

#include "params/ParamSlider.h"
#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

class PInt : public ParamSlider, public ParamTextfield, public ValueParam<long long> {
public:
    /// `type` 8, 9, 10 or 52.
    PInt(ParamOwner* owner, char* textBuffer, int id, int type, long long minimum, long long maximum,
         long long sliderFullScale, long long defaultValue, const ShortCodeRecord& codes,
         const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);

    // ParamSlider
    float getPosition(int which) override;
    bool isAtValue(int which) override { return getValue(5) == getValue(which); }
    float getStepCount() override { return static_cast<float>(stepSpan()); }
    void setPosition(float position) override;
    void getTickSpacing(std::int32_t& normalStep, std::int32_t& dragGrid,
                        std::int32_t& coarseStep) override;

    // ParamTextfield
    int getFieldWidth() override {
        settleTextWidth();
        return widestText;
    }
    int getMaxLength() { return getFieldWidth(); }
    const char* getText(int view) override;
    bool setFromText(const char* text) override;

    // Param / ValueParam
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    void updateTextWidth() override;
    char* valueText(int view, int option, long long v) override;
    const char* getSaveText(int index) override;
    const char* getDisplayText() override;
    float getSliderIndex(int index) override;
    bool isOfOwnType() override { return type == 8 || type == 9 || type == 10 || type == 52; }
    bool equals(long long a, long long b) override { return a == b; }
    void assign(long long* target, long long v) override { *target = v; }
    long long parseText(int index, const char* text) override;
    long long fromSliderIndex(float position) override;

    /// Sets a typed value and shows the popup when it changed.
    bool acceptTyped(long long v);

    long long minimum;
    long long maximum;
    long long sliderFullScale;
    long long displayOffset = 0;
    std::int32_t extraDigits = 20;
    std::int32_t widestText = -1;

protected:
    /// maximum - minimum, without overflow.
    double stepSpan() const { return static_cast<double>(maximum) - static_cast<double>(minimum); }
    /// Writes "%lld"-style `format` of `v` into the 8-byte display area (7 characters).
    static const char* displayArea(const char* format, long long v);
};

/// Hexadecimal digits in the text field and display; decimal in settings files.
class PHex : public PInt {
public:
    PHex(ParamOwner* owner, char* textBuffer, int id, long long minimum, long long maximum,
         long long sliderFullScale, long long defaultValue, const ShortCodeRecord& codes,
         const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);
    const char* getText(int view) override;
    bool setFromText(const char* text) override;
    const char* getDisplayText() override;
    bool isOfOwnType() override { return type == 9; }
    long long parseText(int index, const char* text) override;
};

/// Plain decimal digits; typed text is read as digits only (a sign is skipped).
class PDec : public PInt {
public:
    PDec(ParamOwner* owner, char* textBuffer, int id, long long minimum, long long maximum,
         long long sliderFullScale, long long defaultValue, const ShortCodeRecord& codes,
         const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);
    const char* getText(int view) override;
    bool setFromText(const char* text) override;
    const char* getDisplayText() override;
    bool isOfOwnType() override { return type == 10; }
};

/// Scans `text` for digits of `base` (10 or 16): characters before the first
/// digit are skipped, the first other character after one ends the number.
/// False when the text holds no digit. Saturates instead of overflowing.
bool scanDigits(const char* text, int base, unsigned long long& number);
