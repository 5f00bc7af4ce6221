// The language-file reader on arbitrary text: entries never outnumber the
// text's bytes, and a lookup of the key the text itself would give stays
// inside the text.
#include "params/LanguageTable.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LanguageTable table;
    table.addText(text);
    if (table.size() > size)
        std::abort();
    std::string placeholder;
    const std::string key = translationKey(text.c_str(), &placeholder);
    if (const std::string_view* found = table.find(key)) {
        if (found->size() > size)
            std::abort();
    }
    isPlainLanguageName(text.c_str());
    return 0;
}
