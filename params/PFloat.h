#pragma once
// A continuous setting held as a 32-bit float: slider, number field and
// settings key at once. It turns the stored value into what the operator sees
// (label and number per view, the bare number, the file text), maps values to
// slider positions (a power taper shaped near the bottom, or a ratio scale),
// counts slider steps, parses typed numbers, and shows end texts such as "off"
// or "unlimited" at the ends of the range.
//
// Texts are formatted into the views' slices without allocating; numbers are
// written and read with a decimal point whatever the locale.

#include <atomic>
#include <cstdint>

#include "params/ParamSlider.h"
#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

class PFloat : public ParamSlider, public ParamTextfield, public ValueParam<float> {
public:
    /// `type` 3 to 7; `formatCode` = mode x 0x1000000 + decimals (modes 0x10 half
    /// steps, 0x11 fine ladder, 0x12 coarse ladder).
    PFloat(ParamOwner* owner, char* textBuffer, int id, int type, int formatCode,
           const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
           const ParamNamesRecord& names, bool reversed, bool ratio, float minimum, float maximum,
           float sliderFullScale, float defaultValue, float curveExponent, float displayScale);

    static bool isTypeOf(const void*, const Param* p);

    // --- Own virtual operations ------------------------------------------------
    virtual void setMinimum(float v);
    virtual void setMaximum(float v);
    virtual void setLowEndText(const char* text, float value);
    virtual void setHighEndText(const char* text, float value);
    virtual float positionFromValue(float v);
    virtual float valueFromPosition(float p);

    // --- ParamSlider ------------------------------------------------------------
    float getPosition(int which) override { return positionFromValue(getValue(which)); }
    bool isAtValue(int which) override { return getValue(5) == getValue(which); }
    float getStepCount() override;
    void setPosition(float position) override;
    void getTickSpacing(std::int32_t& normalStep, std::int32_t& dragGrid,
                        std::int32_t& coarseStep) override;

    // --- ParamTextfield ---------------------------------------------------------
    int getFieldWidth() override {
        settleTextWidth();
        return widestText;
    }
    int getMaxLength() { return getFieldWidth(); }
    const char* getText(int view) override;
    bool setFromText(const char* text) override;

    // --- Param / ValueParam -----------------------------------------------------
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    void updateTextWidth() override;
    const char* getSaveText(int index) override;
    const char* getDisplayText() override;
    float getSliderIndex(int index) override;
    bool setValue(float v) override;
    char* valueText(int view, int option, float v) override;
    bool isOfOwnType() override { return type >= 3 && type <= 7; }
    bool equals(float a, float b) override { return a == b; }
    void assign(float* target, float v) override { *target = v; }
    float parseText(int index, const char* text) override;
    /// A stored text that is no number, not finite or outside loadRange (by
    /// more than a millionth of an end, the rounding of a written number)
    /// gives the factory default, with a message, counted in
    /// refusedLoadValues (a typed value of that kind is refused the same way).
    bool setFromSaveText(int index, const char* text) override;
    /// The values a stored text may hold: minimum .. maximum, widened to
    /// the values the slider's ends give (which the save path writes).
    virtual void loadRange(float& lo, float& hi);
    /// Whether a number given from outside (a stored text, a web view's
    /// value) is one the setting takes: finite and within loadRange.
    bool takesValue(float v);
    /// Whether a stored number loads as it stands: one the setting takes, or
    /// the factory default (which loads also where it lies outside the range
    /// or beyond an end value: saving and loading the factory settings
    /// changes nothing).
    bool loadsStoredValue(float v) { return v == defaultValue || takesValue(v); }
    /// Takes the factory default as the current and the last loaded value,
    /// exactly (no end value replaces it). The load path.
    bool loadFactoryDefault();
    float fromSliderIndex(float position) override;

    /// The number shown for a value: v x display scale x unit factor + offset.
    float displayNumber(float v) const { return v * displayScale * unitFactor + displayOffset; }
    /// The printed number snapped by the ladder of the format code.
    double ladder(double t) const;
    /// The end value a slider end stands for (position 0 with a low end text,
    /// 1 with a high one); true when one does.
    bool endValueAt(float position, float& value) const;
    /// Whether `v` shows a number rather than an end text: above the low end's
    /// snap threshold when the float has a low end text, below the high end's
    /// when it has a high one ("not switched off"). Always true without end texts.
    bool isOn(float v) const;
    /// isOn over the current value, read without the availability test.
    bool isOn() const { return isOn(value); }
    /// The snap thresholds of end texts at `v`: a millionth of |v| inside the
    /// range (0 and 1 exactly), from where a value snaps to the end.
    static float lowSnapThreshold(float v);
    static float highSnapThreshold(float v);
    /// Writes the end text of `v` (when one applies) into the slice; true when it did.
    bool writeEndText(char* slice, const char* name, float v) const;
    /// Links the displayed effect on two times (the maximum speed-up and slow-down).
    void setLinkedDisplay(PFloat* a, PFloat* b, float factorB, PFloat* c, float factorC, bool divide);

    float minimum;
    float maximum;
    float effectiveMinimum;
    float effectiveMaximum;
    float sliderFullScale;
    float curveExponent;
    float displayScale;
    float unitFactor = 1.0f;
    float displayOffset = 0.0f;
    std::uint8_t reversed;
    std::uint8_t ratio;
    std::uint8_t coarseLadder = 0;
    std::uint8_t fineLadder = 0;
    std::uint8_t halfSteps = 0;
    std::int32_t decimals = 0;
    float pow10Decimals = 1.0f;
    std::int32_t widestText = -1;
    std::uint8_t zeroMinimum = 0;
    std::uint8_t logarithmicTicks = 0;
    float lowEndValue;
    float highEndValue;
    float lowEndThreshold;
    float highEndThreshold;
    const char* lowEndText = nullptr;
    const char* highEndText = nullptr;
    std::uint8_t linkedDisplay = 0;
    PFloat* linkB = nullptr;
    float factorB = 0.0f;
    PFloat* linkC = nullptr;
    float factorC = 0.0f;
    PFloat* linkA = nullptr;
    std::uint8_t divide = 0;

    /// Stored values that setFromSaveText replaced by their default (any thread).
    static inline std::atomic<std::uint64_t> refusedLoadValues{0};
    /// Typed values refused because the display factor could not convert them.
    static inline std::atomic<std::uint64_t> refusedTypedValues{0};

protected:
    /// Shared tail of setFromText: range check, setValue, popup.
    bool acceptTyped(float v);
    /// True (with a message, counted) when a typed number cannot be divided
    /// back by `divisor`, a display factor of 0 or one that is not finite:
    /// the value stays as it is.
    bool refuseUnconvertible(double divisor, const char* text);
};
