#pragma once
// A text box whose text changes at run time and which can carry a caret and
// a selection: read-outs, parameter labels and, through TextEntryField, every
// editable field. It replaces its text (from bytes, code points, or a
// byte-by-byte rewrite that allocates nothing), keeps the caret in view,
// finds the character nearest to a point and draws the caret.
//
// TextFloater is the interface's single floating bubble that shows the whole
// text of a text box whose text does not fit. Main thread only.

#include <string>

#include "gui/controls/TextBox.h"

namespace gui {

/// A caret or anchor that is not set.
inline constexpr std::int32_t kNoCaret = -1000;

class ActiveTextBox : public TextBox {
public:
    ActiveTextBox(VisualController* parent, int fontId, CodePoints codePoints, int layoutMode,
                  std::int32_t keep, std::int32_t capacity);
    ~ActiveTextBox() override;

    void applyColours() override;
    void layoutChildren(bool keepOffsets) override;
    Loc getTextOrigin() const override;
    void drawCaret(DrawBuffer& buffer) override;
    void caretMoved() override;
    void onContentOriginMoved() override { updateCaretRect(); }

    // ---- Active text box ----
    /// After every replacement: break lists, layout, hover bubble, edit buffer.
    virtual void textChanged();
    virtual void updateCaretRect();
    /// Drops caret and selection.
    virtual void removeCaret();
    /// Runs after a text was set (the committed text of an entry field).
    virtual void onTextSet() {}

    /// The text from bytes up to the NUL. With `joinLines` every line feed
    /// becomes a space (a final one is dropped); without, trailing white
    /// space goes.
    void setText(const char* bytes, bool joinLines);
    /// Rewrites the text from at most 8,192 bytes, changing only what differs.
    void updateText(const char* bytes);
    /// Replaces the text unless equal; `quiet` leaves out onTextSet.
    void setCodePoints(const CodePoints& codePoints, bool quiet);
    void setText(const std::string& bytes, bool quiet);
    void setText(const std::u32string& codePoints, bool quiet);
    bool textEquals(const std::string& bytes) const;
    bool textEquals(const std::u32string& codePoints) const;
    void setCapacity(std::int32_t count);
    void syncEditBuffer();
    /// Moves the caret; with `moveAnchor` the anchor follows.
    void setCaret(std::int32_t index, bool moveAnchor);
    /// Selects [min(a, b), max(a, b)); a == b removes the selection.
    void setSelection(std::int32_t a, std::int32_t b);
    /// The caret index nearest to an absolute point.
    std::int32_t indexAtPoint(const Loc& point) const;

    std::int32_t caret() const { return caret_; }
    std::int32_t previousCaret() const { return previousCaret_; }
    std::int32_t anchor() const { return anchor_; }
    /// The selection, or (kNoCaret, kNoCaret) without one.
    std::pair<std::int32_t, std::int32_t> selectionRange() const;
    bool hasSelection() const { return selection >= 0; }
    const CodePoints& editText() const { return editBuffer; }
    const Loc& scrollOffset() const { return scroll; }
    const Rect& caretRectangle() const { return caretRect; }
    /// The count last given to setCapacity (an entry field's maximum length).
    std::int32_t requestedCapacity() const { return requested; }

protected:
    /// Replaces the text with `next` (the edit buffer may be it).
    void replaceText(const CodePoints& next);
    std::int64_t caretWidth() const { return metric::bevelWidth(dpi); }

    Loc scroll{0, 0};
    CodePoints editBuffer;
    std::int32_t caret_ = kNoCaret;
    std::int32_t previousCaret_ = kNoCaret;
    std::int32_t anchor_ = kNoCaret;
    Rect caretRect{0, 0, 0, 0};
    std::int32_t requested = 0;
};

/// The box that has the caret, or none (main thread).
ActiveTextBox*& activeTextBox();
/// Forgets the active text box once it has no caret (the window, after
/// every key and pointer event).
void forgetInactiveTextBox();

/// The one floating bubble of an interface.
class TextFloater : public ActiveTextBox {
public:
    explicit TextFloater(VisualController* parent);

    void applyMetrics() override;
    void applyColours() override;
    /// The bubble never takes the hover.
    bool updateHover(EventWindow*) override { return false; }
    /// Hides the bubble when its owner is no longer shown; never consumes.
    bool hideIfOwnerHidden(EventWindow* window);
    /// After every pointer move: the bubble goes once the pointer has left
    /// its owner (or `inWindow` is false: it left the window).
    void followPointer(const Loc& pointer, bool inWindow = true);

    /// The box the bubble serves now (not owned).
    Box* owner = nullptr;

};

} // namespace gui
