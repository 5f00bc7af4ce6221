#pragma once
// The toolkit's editable text field, on one line or on several. Idle, it
// shows its text like any text box; editing, it has a caret (and perhaps a
// selection), takes the keyboard and shows the edit look. An edit ends by
// committing (Return, a press elsewhere, the keypad's accept key) or by
// cancelling (Escape, the page being left, the keypad's cancel key); a commit
// the field refuses keeps the edit open with the rejected look. The field
// consumes keys only while it edits, so other widgets see them otherwise.
//
// The committed text (the snapshot) is what the field returns to whenever an
// edit ends. Typed characters are ISO 8859-1 code points; others are
// ignored. Main thread only.

#include <memory>

#include "gui/controls/ActiveTextBox.h"

namespace gui {

class Keypad;
class QK_Window;

/// What a slider whose value field this is offers the field: closing its
/// value editor when an edit ends.
class LinkedSlider {
public:
    virtual ~LinkedSlider() = default;
    virtual void closeEditor() = 0;
};

class TextEntryField : public ActiveTextBox {
public:
    TextEntryField(VisualController* parent, bool overwriteWhenFull, bool multiLine);
    ~TextEntryField() override;

    void applyMetrics() override;
    void applyColours() override;
    bool isAutoHidden() override { return Box::isAutoHidden(); }
    void textChanged() override;
    /// Leaves the edit without committing (the caret's removal).
    void removeCaret() override { endEdit(); }
    void onTextSet() override { saveSnapshot(); }
    void onStyleFlagsChanged() override;

    // ---- Field ----
    virtual void endEdit();
    virtual void saveSnapshot();
    /// Returns to the committed text.
    virtual void restoreSnapshot();
    /// Loads the text an edit starts from.
    virtual void loadEditText() { restoreSnapshot(); }
    /// Accepts the edited text (may set the rejected look).
    virtual void commit() { saveSnapshot(); }

    void setKeypad(Keypad* k) { keypad = k; }
    Keypad* getKeypad() const { return keypad; }
    bool hasActiveKeypad() const;
    /// commit, then endEdit unless the commit was refused.
    void commitEdit();
    void setRejectedStyle(bool on);
    bool isRejected() const { return rejected; }
    bool isEditing() const { return caret_ >= 0; }
    bool cmPasteAvailable() const { return isEnabled(); }
    bool cmCopyAvailable() const { return hasSelection(); }
    /// The context menu's paste entry: starts an edit when idle, then asks
    /// the window for the clipboard.
    void pasteRequest();
    /// The most characters the operator may type.
    std::int32_t maxLength() const { return std::max(requested, 0); }
    const CodePoints& committedText() const { return snapshot; }

    // ---- Handlers (also called by the keypad) ----
    bool onLeftPress(EventWindow* window);
    bool onClick(EventWindow* window);
    bool onDrag(EventWindow* window);
    bool onSelectAll(EventWindow* window);
    bool onCopy(EventWindow* window);
    bool onCut(EventWindow* window);
    bool onCancel(EventWindow* window);
    bool onReturn(EventWindow* window);
    bool onBackspace(EventWindow* window);
    bool onDelete(EventWindow* window);
    bool onHome(EventWindow* window);
    bool onEnd(EventWindow* window);
    bool onPaste(EventWindow* window);
    bool onCharacter(EventWindow* window);
    bool onLeft(EventWindow* window) { return move(EventKind::Left); }
    bool onRight(EventWindow* window) { return move(EventKind::Right); }
    bool onUp(EventWindow* window) { return move(EventKind::Up); }
    bool onDown(EventWindow* window) { return move(EventKind::Down); }

    // ---- Boundaries on the shown text ----
    std::int32_t wordStart(std::int32_t i) const;
    std::int32_t wordEnd(std::int32_t i) const;
    std::int32_t lineStart(std::int32_t i) const;
    std::int32_t lineEnd(std::int32_t i) const;

    bool overwriteWhenFull;
    bool multiLine;
    LinkedSlider* linkedSlider = nullptr;
    /// 0 characters, 1 words, 2 lines: the unit of the last click selection.
    std::int32_t clickGranularity = 0;
    bool password = false;

protected:
    void beginEdit();
    void clickWhileEditing();
    void selectAll();
    bool move(int kind);
    /// Types one code point under the field's rules.
    void typeCharacter(std::uint32_t c);
    /// Deletes the selection from the edit buffer; false without one.
    bool deleteSelection();
    /// Shows the edit buffer (quietly) and puts the caret at `caretAt`.
    void showBuffer(std::int32_t caretAt);
    void closeSlider();
    bool copySelection(EventWindow* window);
    void applyStateColours();
    QK_Window* windowOf(EventWindow* window);

    bool rejected = false;
    Keypad* keypad = nullptr;
    CodePoints snapshot;
    EventWindow* lastWindow = nullptr;

private:
    std::vector<std::unique_ptr<ControlFunctionBase>> handlers;
    ControlFunction<Box> pointerMoveHandler{this, &Box::updateHover};
};

} // namespace gui
