#pragma once
// A text that the main window may show but nothing else: the codec's active
// stream key. Receivers need the same key, so it stays in the settings file
// on disk; web views (slots 3 to 30) see it masked, diagnostics never print
// it, and settings downloads and exports leave it out unless the operator
// asks for it (isSecret tells them).

#include "params/PString.h"

class PSecretString : public PString {
public:
    using PString::PString;

    /// The first view slot that belongs to a web client.
    static constexpr int kFirstWebView = 3;

    const char* getText(int view) override;
    char* valueText(int view, int option, char* text) override;
    /// Diagnostics and logs get the masked form.
    const char* getDisplayText() override;

    /// Whether `p` holds a secret that downloads and exports leave out.
    static bool isSecret(const Param* p);
};
