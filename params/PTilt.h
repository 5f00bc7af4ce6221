#pragma once
// A tilt-correction time constant (the RC value, in seconds, of the
// first-order filters that correct the low-frequency tilt of an input or of
// the FM output). Signed; four decades on one slider with the disabled value
// (5) in the middle; shown in microseconds with thousands separators.

#include "params/PFloat.h"

/// What the second correction stage's display reads of the tilt filter block
/// (implemented by the processing block; null for most parameters).
class TiltFilterConstants {
public:
    virtual ~TiltFilterConstants() = default;
    /// The first time constant, seconds.
    virtual float firstTimeConstant() const = 0;
    /// The second time constant, seconds.
    virtual float secondTimeConstant() const = 0;
    /// True when the second stage uses the first constant.
    virtual bool secondStageUsesFirst() const = 0;
    /// Stores the combined time constant, as the block's own coefficient update does.
    virtual void setCombinedTimeConstant(float seconds) = 0;
};

class PTilt : public PFloat {
public:
    /// Format code 6, range -5 .. 5.
    PTilt(ParamOwner* owner, char* textBuffer, int id, const ShortCodeRecord& codes,
          const NamePairRecord& section, const NamePairRecord& key, const ParamNamesRecord& names,
          float sliderFullScale, float defaultValue, float curveExponent, float displayScale);

    static bool isTypeOf(const void*, const Param* p);

    float getStepCount() override { return 10000.0f; }
    void setPosition(float position) override;
    float positionFromValue(float v) override;
    bool setValue(float v) override;
    char* valueText(int view, int option, float v) override;
    const char* getText(int view) override;
    bool isOfOwnType() override { return type == 7; }

    /// The value at a slider position (the middle is 5, the ends +-0.005).
    static float valueAtPosition(float position);
    /// "+1,230 \xB5s" for 0.00123 s; "DISABLED" beyond 4.5 s. `out` holds 16 bytes.
    static void microsecondText(float seconds, char* out);

    /// The tilt filter of a second correction stage (not owned), or null.
    TiltFilterConstants* tiltFilter = nullptr;
};
