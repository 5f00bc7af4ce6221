#pragma once
// An editable text setting: a name, an address, an RDS text or a password.
//
// The four value copies own buffers of maxLength + 1 bytes. A password field
// never shows, logs or saves its clear text: views get "*" (non-empty) or an
// empty text, getDisplayText and valueText the same mask, and a rejected text
// is reported without its content.

#include <memory>

#include "params/ParamTextfield.h"
#include "params/ValueParam.h"

class PString : public ParamTextfield, public ValueParam<char*> {
public:
    PString(ParamOwner* owner, char* textBuffer, int id, int maxLength, const char* defaultText,
            const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
            const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);

    // ParamTextfield
    int getFieldWidth() override { return maxLength; }
    const char* getText(int view) override;
    bool setFromText(const char* text) override;
    bool isPassword() override { return password; }
    int getHashWith() override { return hashWith; }
    bool supportsNewline() override { return multiline; }

    // Param / ValueParam
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool setValue(char* text) override;
    const char* getSaveText(int index) override { return value; }
    const char* getDisplayText() override;
    float getSliderIndex(int) override { return -1.0f; }
    char* valueText(int view, int option, char* text) override;
    bool isOfOwnType() override { return type == 15; }
    bool equals(char* a, char* b) override;
    void assign(char** target, char* text) override;
    char* parseText(int, const char* text) override { return const_cast<char*>(text); }
    char* fromSliderIndex(float) override { return nullptr; }

    /// The conversion of typed text for fields with a hash-with id: `output`
    /// (`size` bytes) receives the text to store. No field has a hash-with id
    /// yet, so the text passes through unchanged, cut to size - 1 bytes and
    /// always terminated; nothing is written beyond `size` bytes.
    void convertEnteredText(void* field, const char* entered, char* output, int size);

    /// The text a view may see: the mask for a password, else the value.
    const char* maskedText(const char* text) const;

    std::int32_t maxLength;
    bool password = false;
    std::int32_t hashWith = -1;
    bool multiline = false;
    bool textChanged = false;

protected:
    /// Builds the value part and the four buffers (PDisplayText uses it too).
    PString(ParamOwner* owner, char* textBuffer, int id, int type, int maxLength, const char* initial,
            const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
            const ParamNamesRecord& names);

private:
    std::unique_ptr<char[]> buffers_;
};
