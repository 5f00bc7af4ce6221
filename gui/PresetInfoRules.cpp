/*
 * Decides which parts of the information page a preset gets and turns typed text into single-byte
 * text; neither function keeps state between calls.
 */
#include "gui/PresetInfoRules.h"

namespace gui {

PresetInfoParts presetInfoParts(bool builtIn, bool newPreset, std::uint32_t contents, bool hasDate,
                                bool descriptionEmpty, const PresetInfoParts& previous) {
    PresetInfoParts p = previous;
    p.fieldsEditable = !builtIn;
    p.descriptionShown = !builtIn || !descriptionEmpty;
    p.saveShown = !builtIn;
    p.dateShown = hasDate && !newPreset;
    p.optionsShown = !newPreset;
    if (!newPreset) {
        // Every bit asked for must be set: contents 3 enables loads 0, 1 and 2, while load 3 needs
        // 7.
        auto all = [contents](std::uint32_t bits) { return (contents & bits) == bits; };
        p.deleteShown = !builtIn;
        p.load[0] = all(1u);
        p.load[1] = all(2u);
        p.load[2] = all(3u);
        p.load[3] = all(7u);
        p.load[4] = !builtIn;
    }
    return p;
}

bool presetTextBytes(const std::vector<std::uint32_t>& typed, std::size_t limit, std::string& out) {
    if (typed.size() > limit)
        return false;
    out.clear();
    // One byte comes out per code point, so the limit checked above also bounds the stored length.
    for (std::uint32_t c : typed)
        out.push_back(c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?');
    return true;
}

} // namespace gui
