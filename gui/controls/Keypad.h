#pragma once
// The on-screen keypad: ten digit keys, a decimal point, backspace, cancel
// and accept, for typing numbers into a text field with the pointer. The
// interface owns one; it is hidden until a field it is attached to starts
// an edit, then types into that field, and hides again when that field's
// edit ends. A press on the keypad never ends the edit it serves.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "gui/OrderedMultiBox.h"
#include "gui/controls/Buttons.h"

namespace gui {

class Keypad;
class TextEntryField;

/// One key: a raised button with a glyph that runs one of the keypad's
/// actions with its own box.
class Key : public ThickButton {
public:
    using Action = std::function<bool(Key&, EventWindow*)>;
    Key(Keypad* parent, std::uint64_t glyph, bool digit, const Action* action);

    bool isDigit() const { return digit; }
    std::uint32_t glyphCodePoint() const { return icon->codePoint(); }

private:
    bool onPressed(EventWindow* window);

    bool digit;
    const Action* action;
    ControlFunction<Key> pressHandler{this, &Key::onPressed};
};

class Keypad : public VisualController, public OrderedMultiBox {
public:
    explicit Keypad(VisualController* parent);
    ~Keypad() override;

    void applyMetrics() override;
    void applyColours() override;

    /// Types into `field` from now on (shown), or into nothing (hidden).
    void setTarget(TextEntryField* field);
    TextEntryField* target() const { return target_; }

    const std::vector<std::unique_ptr<Key>>& allKeys() const { return keys; }
    /// The key with `codePoint` as glyph (digits, point, backspace, cancel, accept).
    Key* keyFor(std::uint32_t codePoint) const;
    Key* cancelKey = nullptr;
    Key* acceptKey = nullptr;

private:
    bool onPress(EventWindow* window) { return isHovered(window); }

    TextEntryField* target_ = nullptr;
    std::vector<std::unique_ptr<Key>> keys;
    std::vector<std::unique_ptr<OrderedMultiBox>> rows;
    Key::Action typeKey;
    Key::Action backspace;
    Key::Action accept;
    Key::Action cancel;
    ControlFunction<Keypad> pressHandler{this, &Keypad::onPress};
};

} // namespace gui
