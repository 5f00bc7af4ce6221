/*
 * Builds a grid of keys that edit whichever text field is the current target. Each key holds a
 * pointer to one of four shared actions, and the actions look up the target at the moment of the
 * press, so setTarget redirects the whole keypad at once and also shows or hides it.
 */
#include "gui/controls/Keypad.h"

#include <cmath>

#include "gui/controls/TextEntryField.h"

namespace gui {

namespace {

constexpr std::uint32_t kDigitFont = 7;
constexpr std::uint32_t kGlyphFont = 11;
constexpr std::uint32_t kBackspaceGlyph = 0xF55A;
constexpr std::uint32_t kCancelGlyph = 0xF00D;
constexpr std::uint32_t kAcceptGlyph = 0xF00C;

} // namespace

Key::Key(Keypad* parent, std::uint64_t glyph, bool digit_, const Action* action_)
    : ThickButton(parent, glyph, CodePoints{}, &pressHandler, false, false), digit(digit_),
      action(action_) {}

bool Key::onPressed(EventWindow* window) {
    // The action's own result is dropped: the press counts as handled even when there is no
    // target.
    if (action != nullptr && *action)
        (*action)(*this, window);
    return true;
}

Keypad::Keypad(VisualController* parent) : VisualController(parent), OrderedMultiBox(1) {
    setHandler(EventKind::LeftPress, &pressHandler);
    typeKey = [this](Key& key, EventWindow* window) {
        if (target_ == nullptr)
            return false;
        // onCharacter receives no character, so it is left in the input state first. Digit and
        // point glyphs are their own characters: key 7 stores '7'.
        inputState().lastChar = key.glyphCodePoint();
        return target_->onCharacter(window);
    };
    backspace = [this](Key&, EventWindow* window) {
        return target_ != nullptr && target_->onBackspace(window);
    };
    accept = [this](Key&, EventWindow*) {
        return target_ != nullptr && target_->onReturn(nullptr);
    };
    cancel = [this](Key&, EventWindow*) {
        return target_ != nullptr && target_->onCancel(nullptr);
    };

    struct KeyDef {
        std::uint32_t font, codePoint;
        bool digit;
        const Key::Action* action;
    };
    const KeyDef d7{kDigitFont, '7', true, &typeKey}, d8{kDigitFont, '8', true, &typeKey},
        d9{kDigitFont, '9', true, &typeKey}, d4{kDigitFont, '4', true, &typeKey},
        d5{kDigitFont, '5', true, &typeKey}, d6{kDigitFont, '6', true, &typeKey},
        d1{kDigitFont, '1', true, &typeKey}, d2{kDigitFont, '2', true, &typeKey},
        d3{kDigitFont, '3', true, &typeKey}, d0{kDigitFont, '0', true, &typeKey},
        point{kGlyphFont, '.', false, &typeKey},
        back{kGlyphFont, kBackspaceGlyph, false, &backspace},
        no{kGlyphFont, kCancelGlyph, false, &cancel}, yes{kGlyphFont, kAcceptGlyph, false, &accept};
    const std::vector<std::vector<KeyDef>> layout = {
        {d7, d8, d9}, {d4, d5, d6}, {d1, d2, d3}, {back, d0, point}, {no, yes}};
    for (std::size_t r = 0; r < layout.size(); ++r) {
        rows.push_back(std::make_unique<OrderedMultiBox>(0));
        OrderedMultiBox& row = *rows.back();
        // The four rows of three keys share their width equally; the last row, cancel and accept,
        // keeps the default distribution.
        if (r < 4)
            row.setDistribution(Distribution::Equal);
        addChild(&row);
        for (const KeyDef& k : layout[r]) {
            keys.push_back(
                std::make_unique<Key>(this, iconOf(k.font, k.codePoint), k.digit, k.action));
            row.addChild(keys.back().get());
            // applyColours uses cancelKey and acceptKey without a null test, so the layout must
            // contain both glyphs.
            if (k.codePoint == kCancelGlyph)
                cancelKey = keys.back().get();
            if (k.codePoint == kAcceptGlyph)
                acceptKey = keys.back().get();
        }
    }
    hide();
    setSizePolicy(4, 3);
}

Keypad::~Keypad() {
    // The field may have moved to another keypad; its pointer is cleared only if it still leads
    // here.
    if (target_ != nullptr && target_->getKeypad() == this)
        target_->setKeypad(nullptr);
    // Keys point to the action members, which are declared later and would otherwise be destroyed
    // before them.
    keys.clear();
    rows.clear();
}

void Keypad::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t s = metric::spacing(dpi);
    setPadding(2 * s, 2 * s, 2 * s, 2 * s);
    setSpacing(s);
    for (auto& row : rows)
        row->setSpacing(s);
    // One and a half row heights, rounded to nearest: a row of 25 gives 37.5, so 38.
    const auto side =
        static_cast<std::int64_t>(std::lroundf(1.5f * static_cast<float>(metric::rowHeight(dpi))));
    for (auto& key : keys)
        key->setMinSize(Dim(side, side));
}

void Keypad::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(paletteColour(*this, PaletteEntry::black));
    cancelKey->iconBox()->setIconColour(paletteColour(*this, PaletteEntry::alarm));
    acceptKey->iconBox()->setIconColour(paletteColour(*this, PaletteEntry::ok));
    // Cancel and accept are not digits, so this loop changes their face and leaves the icon
    // colours set above.
    for (auto& key : keys) {
        if (key->isDigit())
            key->iconBox()->setIconColour(paletteColour(*this, PaletteEntry::text));
        else
            key->setFaceColour(paletteColour(*this, PaletteEntry::darkFace));
    }
}

void Keypad::setTarget(TextEntryField* field) {
    // A repeated call with the same field must not touch the hide state again.
    if (field == target_)
        return;
    target_ = field;
    if (field != nullptr)
        unhide();
    else if (hides() == 0)
        hide();
}

Key* Keypad::keyFor(std::uint32_t codePoint) const {
    for (const auto& key : keys)
        if (key->glyphCodePoint() == codePoint)
            return key.get();
    return nullptr;
}

} // namespace gui
