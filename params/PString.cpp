/*
 * Keeps a text value and its three companion copies in one block of memory and lets new text in
 * through setValue. Text typed in a view is cut to fit, dropped if the view may not edit, and
 * passed to setFromText, which gives notice only of a real change. Display texts go through
 * maskedText, so a password shows as a mask.
 */
#include "params/PString.h"

#include <cstdio>
#include <cstring>

#include "params/ParamIds.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

/// Longest text a view may type in one message.
constexpr int kMaxTypedText = 2048;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

PString::PString(ParamOwner* owner_, char* textBuffer_, int id_, int maxLength_, const char* defaultText,
                 const ShortCodeRecord& codes, const NamePairRecord& section,
                 const NamePairRecord& key, const ParamNamesRecord& names)
    : PString(owner_, textBuffer_, id_, TYPE_STRING, maxLength_, defaultText, codes, section, key,
              names) {}

PString::PString(ParamOwner* owner_, char* textBuffer_, int id_, int type_, int maxLength_,
                 const char* initial, const ShortCodeRecord& codes, const NamePairRecord& section,
                 const NamePairRecord& key, const ParamNamesRecord& names)
    : ValueParam<char*>(owner_, textBuffer_, id_, type_, names, codes, section, key),
      maxLength(maxLength_ < 0 ? 0 : maxLength_) {
    // The extra byte holds the terminator: a maxLength of 32 gives four buffers of 33 bytes, at
    // offsets 0, 33, 66 and 99. The pointers must be set before initValues is given the initial
    // text.
    const std::size_t size = static_cast<std::size_t>(maxLength) + 1;
    buffers_ = std::make_unique<char[]>(4 * size);
    std::memset(buffers_.get(), 0, 4 * size);
    value = buffers_.get();
    defaultValue = value + size;
    alternativeDefault = defaultValue + size;
    loadedValue = alternativeDefault + size;
    initValues(const_cast<char*>(orEmpty(initial)));
    savedAlt = false;
}

bool PString::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_STRING; }

void PString::convertEnteredText(void*, const char* entered, char* output, int size) {
    if (output == nullptr || size <= 0)
        return;
    const std::size_t limit = static_cast<std::size_t>(size) - 1;
    if (entered != nullptr && entered != output) {
        // Measuring stops at `limit`, so the terminator stays inside the output: with a size of 8,
        // ten characters are cut to seven. memmove allows the two texts to overlap.
        const std::size_t n = strnlen(entered, limit);
        std::memmove(output, entered, n);
        output[n] = '\0';
    }
    output[limit] = '\0';
}

// One star stands for any non-empty password, so its length does not show either.
const char* PString::maskedText(const char* text) const {
    if (!password)
        return orEmpty(text);
    return (text != nullptr && text[0] != '\0') ? "*" : "";
}

const char* PString::getText(int) { return password ? "" : value; }

bool PString::setFromText(const char* text) {
    const bool changed = setValue(const_cast<char*>(orEmpty(text)));
    if (changed)
        notifyUserChange(popupId);
    return changed;
}

bool PString::setValue(char* text) {
    if (!acceptsText(text)) {
        // A password's or a secret's clear text never reaches a log.
        std::fprintf(stderr, "%s: Rejected string \"%s\"\n", paramIdentifier(id),
                     password ? "(password)" : secret ? "(secret)" : orEmpty(text));
        return false;
    }
    const bool changed = ValueParam<char*>::setValue(text);
    // Stays set after a change; a later call that changes nothing does not clear it.
    textChanged = textChanged || changed;
    return changed;
}

const char* PString::getDisplayText() { return maskedText(value); }

char* PString::valueText(int view, int option, char* text) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    // The result lies in the view's shared slice and holds only until that slice is written again.
    char* slice = viewSlice(view);
    formatViewText(slice, currentNames.names[option], maskedText(text));
    return slice;
}

bool PString::equals(char* a, char* b) {
    // Only as many characters as a buffer can hold are compared. With a maxLength of 4, a stored
    // ABCD equals an entered ABCDE, whose fifth character would not fit.
    return std::strncmp(orEmpty(a), orEmpty(b), static_cast<std::size_t>(maxLength)) == 0;
}

void PString::assign(char** target, char* text) {
    if (*target == text)
        return;
    // The text is copied and the pointer left alone, since it must go on pointing into buffers_.
    copyBounded(*target, orEmpty(text), maxLength);
}

bool PString::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                               ViewRecordContext*) {
    if (count < 1)
        return false;
    // getFieldWidth can be overridden, so its result is bounded by the local array as well as by
    // maxLength.
    int limit = getFieldWidth();
    if (limit > kMaxTypedText)
        limit = kMaxTypedText;
    // The buffers hold maxLength characters and their end: a text typed to
    // the full length (a 32-digit stream key in its 32-character entry) is
    // taken whole.
    if (limit > maxLength)
        limit = maxLength;
    char text[kMaxTypedText + 1];
    readTypedText(words, count, 1, limit, text);
    if (!isEditableInView(view.view))
        return false;
    return setFromText(text);
}

void PString::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                               int* pos) {
    appendTextfieldUpdate(*this, *this, *record, out, pos);
}
