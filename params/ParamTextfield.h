#pragma once
// The text-field interface of the parameters that text widgets and the web
// interface edit and show: texts, floats and integers.

#include <cstdint>

class Param;
class ParamSlider;
struct ViewContext;
struct ViewRecordContext;

class ParamTextfield {
public:
    virtual ~ParamTextfield() = default;

    /// The field width in characters.
    virtual int getFieldWidth() = 0;
    /// The text the field shows for `view`.
    virtual const char* getText(int view) = 0;
    /// Takes typed text; true when the value changed.
    virtual bool setFromText(const char* text) = 0;
    /// A password field never shows its text.
    virtual bool isPassword() { return false; }
    /// Id of the parameter whose value a client combines with this field's text (-1: none).
    virtual int getHashWith() { return -1; }
    virtual bool supportsNewline() { return false; }
    virtual bool acceptsText(const char*) { return true; }
};

/// Appends the text-field part of an update record: with `initial` the field
/// width, password flag, new-line flag and hash-with id; then the display text
/// (the value part of the target view's name text) and the edit text
/// (getText of the target view), packed.
void appendTextfieldUpdate(ParamTextfield& field, Param& param, const ViewRecordContext& record,
                           std::uint16_t* out, int* pos);

/// Copies the typed text of a view message: the character count at words[at],
/// the characters from words[at + 1] on (low bytes), at most `limit`
/// characters and never beyond the `count` words after word 0.
void readTypedText(const std::int32_t* words, int count, int at, int limit, char* text);

/// Input of the slider-like parameters: kind 1 drags (moveTo), kind 2 steps
/// (stepBy), kind 3 types text (when `acceptText`); only when the view may edit.
bool applySliderTextMessage(ParamSlider& slider, ParamTextfield& field, Param& param,
                            const ViewContext& view, const std::int32_t* words, int count,
                            bool acceptText);
