#pragma once
// The float parameters whose scale differs from PFloat's: decibels, a
// reciprocal second quantity, and a slider linear in the reciprocal.

#include "params/PFloat.h"

/// Linear gains shown, typed and slid in decibels relative to a reference.
/// Without decibel mode (a range beyond about -100 .. +42 dB) it slides like a PFloat.
class PFloatDb : public PFloat {
public:
    /// A reference of 0 or less shows 1 + value (an excess over unity).
    PFloatDb(ParamOwner* owner, char* textBuffer, int id, int formatCode, const ShortCodeRecord& codes,
             const NamePairRecord& section, const NamePairRecord& key,
             const ParamNamesRecord& names, float minimum, float maximum, float sliderFullScale,
             float defaultValue, float curveExponent, float reference, float displayScale);

    static bool isTypeOf(const void*, const Param* p);

    void setMinimum(float v) override;
    void setMaximum(float v) override;
    void setLowEndText(const char* text, float value) override;
    void setHighEndText(const char* text, float value) override;
    float positionFromValue(float v) override;
    float valueFromPosition(float p) override;
    float getStepCount() override;
    void getTickSpacing(std::int32_t& normalStep, std::int32_t& dragGrid,
                        std::int32_t& coarseStep) override;
    const char* getText(int view) override;
    bool setFromText(const char* text) override;
    char* valueText(int view, int option, float v) override;

    /// The gain a value stands for.
    double shownGain(float v) const;
    /// PFloat's, widened to the range the definition gave while the ends
    /// rounded to whole decibels are in force: a stored value at the
    /// definition's own end loads as it stands.
    void loadRange(float& lo, float& hi) override;

    float reference;
    float log2Minimum = 0.0f;
    float log2Maximum = 0.0f;
    float log2EffectiveMinimum = 0.0f;
    float log2EffectiveMaximum = 0.0f;
    std::uint8_t decibelMode = 0;
    /// The range the definition gave, before its ends were rounded to whole
    /// decibels, and the rounded ends set in their place (both pairs equal
    /// without decibel mode).
    float definedMinimum = 0.0f;
    float definedMaximum = 0.0f;
    float roundedMinimum = 0.0f;
    float roundedMaximum = 0.0f;

private:
    void refreshLogs();
    /// The reference used for gains (1 when the constructor gave 0 or less).
    float gainReference() const { return reference > 0.0f ? reference : 1.0f; }
};

/// Shows a second, reciprocal quantity beside the value ("Rise Time|%.4f s (%.0fHz)").
class PFloatInvDisp : public PFloat {
public:
    PFloatInvDisp(ParamOwner* owner, char* textBuffer, int id, int formatCode,
                  const ShortCodeRecord& codes, const NamePairRecord& section,
                  const NamePairRecord& key, const ParamNamesRecord& names, bool reversed,
                  bool ratio, float minimum, float maximum, float sliderFullScale,
                  float defaultValue, float curveExponent, float displayScale);

    static bool isTypeOf(const void*, const Param* p);
    char* valueText(int view, int option, float v) override;

    /// Set by the definition after construction.
    float inverseFactor = 0.0f;
};

/// A slider linear in the reciprocal of the value (compression ratios).
class PFloatRev : public PFloat {
public:
    PFloatRev(ParamOwner* owner, char* textBuffer, int id, int formatCode, const ShortCodeRecord& codes,
              const NamePairRecord& section, const NamePairRecord& key,
              const ParamNamesRecord& names, bool reversed, bool ratio, float minimum,
              float maximum, float sliderFullScale, float defaultValue, float curveExponent,
              float displayScale);

    static bool isTypeOf(const void*, const Param* p);
    float positionFromValue(float v) override;
    float valueFromPosition(float p) override;
};
