/*
 * Decides by view slot how much of a text gets out: slots 0 to 2 read the real value, while the
 * display text and the formatted text of other slots show one star, which hides the length too.
 */
#include "params/definitions/PSecretString.h"

#include "params/ParamText.h"

namespace {

const char* masked(const char* text) {
    return (text != nullptr && text[0] != '\0') ? "*" : "";
}

} // namespace

const char* PSecretString::getText(int view) {
    if (view >= 0 && view < kFirstWebView)
        return value != nullptr ? value : "";
    // Negative slots also end here.
    return "";
}

char* PSecretString::valueText(int view, int option, char* text) {
    if (view >= 0 && view < kFirstWebView)
        return PString::valueText(view, option, text);
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    formatViewText(slice, currentNames.names[option], masked(text));
    return slice;
}

const char* PSecretString::getDisplayText() {
    return masked(value);
}

bool PSecretString::isSecret(const Param* p) {
    return dynamic_cast<const PSecretString*>(p) != nullptr;
}
