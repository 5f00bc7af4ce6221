/*
 * Edits a piece of text in place by pointer, keyboard and clipboard, with events arriving through
 * the handler table the constructor fills. A change brings editBuffer up to date with
 * syncEditBuffer, alters it, and calls showBuffer, which makes it the shown text and places the
 * caret. Return commits the edit and ends it unless the commit was rejected; Escape ends it
 * without a commit. Ending puts the snapshot back, so an accepted text has to reach the snapshot
 * before endEdit runs. While disabled, a field still lets text be selected and copied, but keys do
 * not change it.
 */
#include "gui/controls/TextEntryField.h"

#include <algorithm>

#include "gui/InterfaceServices.h"
#include "gui/QK_Window.h"
#include "gui/controls/Keypad.h"

namespace gui {

namespace {

using namespace PaletteEntry;
constexpr std::uint64_t kHovered = StyleFlag::Hovered;
constexpr std::uint64_t kUnavailable = StyleFlag::Unavailable;
constexpr std::uint64_t kEnabled = StyleFlag::Enabled;

bool shiftHeld() {
    return inputState().shiftDown;
}
/// The shortcut modifier of the editing keys.
bool commandHeld() {
    return inputState().ctrlDown;
}

} // namespace

// Both layout modes used here keep break lists, and wordStart and wordEnd depend on their runs.
// The keep of -1 switches the base's hover bubble off, so the base sets no PointerMove handler of
// its own.
TextEntryField::TextEntryField(VisualController* parent, bool overwrite, bool multi)
    : ActiveTextBox(parent, 12, {}, multi ? TextLayout::Wrapped : TextLayout::Clipped, -1, 0),
      overwriteWhenFull(overwrite), multiLine(multi) {
    setSizePolicy(4, 3);
    using F = ControlFunction<TextEntryField>;
    const std::pair<int, bool (TextEntryField::*)(EventWindow*)> table[] = {
        {EventKind::LeftPress, &TextEntryField::onLeftPress},
        {EventKind::Activate, &TextEntryField::onClick},
        {EventKind::LeftDrag, &TextEntryField::onDrag},
        {EventKind::SelectAll, &TextEntryField::onSelectAll},
        {EventKind::Copy, &TextEntryField::onCopy},
        {EventKind::Cut, &TextEntryField::onCut},
        {EventKind::Escape, &TextEntryField::onCancel},
        {EventKind::Return, &TextEntryField::onReturn},
        {EventKind::Backspace, &TextEntryField::onBackspace},
        {EventKind::Delete, &TextEntryField::onDelete},
        {EventKind::Home, &TextEntryField::onHome},
        {EventKind::End, &TextEntryField::onEnd},
        {EventKind::Paste, &TextEntryField::onPaste},
        {EventKind::Character, &TextEntryField::onCharacter},
        {EventKind::Left, &TextEntryField::onLeft},
        {EventKind::Right, &TextEntryField::onRight},
        {EventKind::Up, &TextEntryField::onUp},
        {EventKind::Down, &TextEntryField::onDown},
    };
    setHandler(EventKind::PointerMove, &pointerMoveHandler);
    handlers.push_back(std::make_unique<ControlFunctionW<Box>>(this, &Box::endDrag));
    setHandler(EventKind::LeftRelease, handlers.back().get());
    for (const auto& [kind, member] : table) {
        // The vector owns the handlers while setHandler gets bare pointers; these stay valid as
        // the vector grows, because the objects themselves do not move.
        handlers.push_back(std::make_unique<F>(this, member));
        setHandler(kind, handlers.back().get());
    }
    setCursorKind(3);
    ContextMenuAccess* menu = root != nullptr ? root->getContextMenu() : nullptr;
    addContextMenuEntry(
        menu, 1, [this] { pasteRequest(); }, [this](int, int) { return cmPasteAvailable(); },
        nullptr, 0);
    addContextMenuEntry(
        menu, 2, [this] { copySelection(lastWindow); },
        [this](int, int) { return cmCopyAvailable(); }, nullptr, 0);
}

TextEntryField::~TextEntryField() {
    if (keypad != nullptr && keypad->target() == this)
        keypad->setTarget(nullptr);
}

// ---------------------------------------------------------------- look

void TextEntryField::applyMetrics() {
    TextBox::applyMetrics();
    const std::int64_t line = metric::lineWidth(dpi);
    // Padding and border line add up to the spacing: with a spacing of 6 and a line of 1, the
    // padding is 5.
    const std::int64_t side = metric::spacing(dpi) - line;
    setPadding(side, side, 0, 0);
    setMinSize(Dim(2 * metric::rowHeight(dpi), 0));
    setBorderWidths(line, line, line, line);
}

void TextEntryField::applyColours() {
    ActiveTextBox::applyColours();
    applyStateColours();
}

void TextEntryField::onStyleFlagsChanged() {
    applyStateColours();
    TextBox::onStyleFlagsChanged();
}

// The field's colours for the combination of its flags, the most specific
// combination first (enabled and editing, unavailable, hovered on top).
void TextEntryField::applyStateColours() {
    if (!hasColours())
        return;
    const std::uint64_t f = styleFlags;
    const bool on = (f & kEnabled) != 0, editing = (f & kOnFlag) != 0,
               off = (f & kUnavailable) != 0;
    // Enabled and editing gives white, or faint white when unavailable; enabled and available
    // without editing gives faint white; the remaining cases stay at 0, a transparent ARGB value.
    // Hovering blends soft white over the result.
    ARGB background = 0;
    if (on && editing)
        background = paletteColour(*this, off ? faintWhite : white);
    else if (on && !off)
        background = paletteColour(*this, faintWhite);
    if ((f & kHovered) != 0)
        background = blendOver(background, paletteColour(*this, softWhite));
    // A rejected text shows in the alarm colour, but an unavailable field overrides that: the
    // normal text colour while enabled and editing, soft white otherwise. The border set below
    // turns to alarm regardless of availability.
    int textEntry = rejected ? alarm : PaletteEntry::text;
    if (on && editing)
        textEntry = off ? PaletteEntry::text : (rejected ? alarm : PaletteEntry::editText);
    else if (off)
        textEntry = softWhite;
    backgroundColour.setDefault(background);
    if ((recomputeColours() & 1) != 0) {
        invalidateVisible();
        recolourChildren();
    }
    textColour.set(paletteColour(*this, textEntry));
    borderColour.setDefault(paletteColour(*this, rejected ? alarm : darkFace));
    if ((recomputeColours() & 2) != 0)
        invalidateVisible();
    if (textColour.update(styleFlags))
        invalidateVisible();
}

void TextEntryField::setRejectedStyle(bool on) {
    if (rejected == on)
        return;
    rejected = on;
    applyStateColours();
}

// ---------------------------------------------------------------- edit states

void TextEntryField::textChanged() {
    // New text clears the rejection, so the alarm colours go once a refused entry is changed.
    ActiveTextBox::textChanged();
    setRejectedStyle(false);
}

void TextEntryField::endEdit() {
    // Discards whatever was not committed, since restoreSnapshot overwrites both editBuffer and
    // the shown text. The keypad is let go just when it still targets this field, as it may serve
    // another by now.
    setRejectedStyle(false);
    ActiveTextBox::removeCaret();
    restoreSnapshot();
    if (keypad != nullptr && keypad->target() == this)
        keypad->setTarget(nullptr);
}

void TextEntryField::saveSnapshot() {
    snapshot = editBuffer;
}

void TextEntryField::restoreSnapshot() {
    editBuffer = snapshot;
    setCodePoints(editBuffer, true);
}

void TextEntryField::commitEdit() {
    commit();
    if (!rejected)
        endEdit();
}

bool TextEntryField::hasActiveKeypad() const {
    return keypad != nullptr && keypad->parentBox() != nullptr;
}

void TextEntryField::closeSlider() {
    if (linkedSlider != nullptr)
        linkedSlider->closeEditor();
}

QK_Window* TextEntryField::windowOf(EventWindow* window) {
    // Remembers the last non-null window for calls that have none, such as a paste from the
    // context menu. The cast yields null for a window of another kind, so callers test the result.
    if (window != nullptr)
        lastWindow = window;
    return dynamic_cast<QK_Window*>(window != nullptr ? window : lastWindow);
}

void TextEntryField::showBuffer(std::int32_t caretAt) {
    // The text is set first because the caret is clamped to its new length; an index worked out
    // from the old text could lie beyond the end.
    setCodePoints(editBuffer, true);
    setCaret(std::clamp<std::int32_t>(caretAt, 0, static_cast<std::int32_t>(text.size())), true);
}

// ---------------------------------------------------------------- boundaries

std::int32_t TextEntryField::wordStart(std::int32_t i) const {
    // Runs leave out blanks inside the text, so a position in a gap finds the run before it. In
    // "ab cd" the runs are [0,2) and [3,5): wordStart(4) is 3 and wordStart(2) is 0. At a line
    // feed the result is the position after it, the start of the next line. Without a matching run
    // the index itself comes back, raised to 0 if negative.
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        const auto [start, end] = *r;
        if (end < i)
            return end > 0 && text[static_cast<std::size_t>(end - 1)] == kLineFeed ? end : start;
        if (start <= i)
            return end - start == 1 && text[static_cast<std::size_t>(start)] == kLineFeed ? end
                                                                                          : start;
    }
    return std::max(i, 0);
}

std::int32_t TextEntryField::wordEnd(std::int32_t i) const {
    // The first run that reaches i or starts after it decides. In "ab cd", wordEnd(1) is 2 and
    // wordEnd(3) is 5. From a gap in front of a line feed the result is the line feed's own index,
    // so it stays on the line.
    const auto n = static_cast<std::int32_t>(text.size());
    for (const auto& [start, end] : runs) {
        if (start > i)
            return start < n && text[static_cast<std::size_t>(start)] == kLineFeed ? start : end;
        if (end >= i)
            return end;
    }
    return std::min(i, n);
}

std::int32_t TextEntryField::lineStart(std::int32_t i) const {
    // The scan begins one before i, so an index on a line feed belongs to the line it ends: in
    // "ab\ncd", lineStart(2) is 0 and lineStart(3) is 3. lineEnd(0) is 2 there, and lineEnd(3) is
    // 5, the length.
    for (std::int32_t k = std::min<std::int32_t>(i, static_cast<std::int32_t>(text.size())) - 1;
         k >= 0; --k)
        if (text[static_cast<std::size_t>(k)] == kLineFeed)
            return k + 1;
    return 0;
}

std::int32_t TextEntryField::lineEnd(std::int32_t i) const {
    const auto n = static_cast<std::int32_t>(text.size());
    for (std::int32_t k = std::max(i, 0); k < n; ++k)
        if (text[static_cast<std::size_t>(k)] == kLineFeed)
            return k;
    return n;
}

// ---------------------------------------------------------------- clicks

bool TextEntryField::onLeftPress(EventWindow* window) {
    windowOf(window);
    if (capturePointer(window)) {
        // During an edit the drag origin is recorded before onClick, since clickWhileEditing
        // compares it with the pointer. When the press starts the edit, onClick runs first and the
        // origin is recorded afterwards if there is none.
        if (isEditing())
            recordDragStart();
        onClick(window);
        if (!dragOrigin.isValid())
            recordDragStart();
        return true;
    }
    // A press somewhere else: it commits a running edit, but never one the
    // keypad or this field's context menu is serving.
    if (keypad != nullptr && keypad->target() == this && keypad->isUnderPointer())
        return false;
    if (ContextMenuAccess* menu = root != nullptr ? root->getContextMenu() : nullptr;
        menu != nullptr && menu->openBox() == this)
        return false;
    if (isEditing()) {
        if (isEnabled()) {
            onReturn(window);
        } else {
            endEdit();
            closeSlider();
        }
    }
    return false;
}

bool TextEntryField::onClick(EventWindow* window) {
    if (!capturePointer(window))
        return false;
    // Granularity 0 makes a drag select by character; clickWhileEditing raises it to 1 for words
    // or 2 for lines.
    clickGranularity = 0;
    if (isEnabled() && keypad != nullptr && keypad->target() != this)
        keypad->setTarget(this);
    if (!isEditing())
        beginEdit();
    else
        clickWhileEditing();
    return true;
}

void TextEntryField::beginEdit() {
    loadEditText();
    const auto n = static_cast<std::int32_t>(editBuffer.size());
    // A non-empty text is selected whole, so the first character typed replaces it; an empty one
    // gets just a caret.
    if (n == 0) {
        setCaret(0, true);
        return;
    }
    setCaret(n, true);
    setSelection(0, n);
}

void TextEntryField::selectAll() {
    const auto n = static_cast<std::int32_t>(text.size());
    setCaret(n, true);
    if (n >= 1)
        setSelection(0, n);
}

void TextEntryField::clickWhileEditing() {
    // Repeated clicks at one spot widen the selection. In "ab cd\nef", clicks at index 1 give the
    // caret, then the word [0,2), the line [0,5), the whole text, and the bare caret again. A
    // click at another index starts over with the caret.
    const std::int32_t c = indexAtPoint(inputState().pointerPos);
    const std::int32_t p = dragOrigin.isValid() ? indexAtPoint(dragOrigin) : c;
    // Different indices mean the pointer was dragged; the selection made by the drag is kept and
    // just the anchor is stored.
    if (c != p) {
        anchor_ = c;
        return;
    }
    if (c != anchor_ || editBuffer.empty()) {
        setSelection(0, 0);
        setCaret(c, true);
        return;
    }
    const auto n = static_cast<std::int32_t>(text.size());
    // At the end of the text or on a line feed the character before is used, so a click behind a
    // line's last word still selects that word.
    const std::int32_t j = (c == n || text[static_cast<std::size_t>(c)] == kLineFeed) ? c - 1 : c;
    const std::int32_t ws = wordStart(j);
    const std::pair<std::int32_t, std::int32_t> word{ws, wordEnd(ws + 1)};
    const std::int32_t ls = lineStart(c);
    const std::pair<std::int32_t, std::int32_t> line{ls, lineEnd(ls)};
    const auto sel = selectionRange();
    const bool all = hasSelection() && sel.first == 0 && sel.second == n;
    if (word.first == word.second && !all) {
        selectAll();
    } else if (!hasSelection()) {
        clickGranularity = 1;
        setCaret(word.second, true);
        setSelection(word.first, word.second);
    } else if (!all) {
        const bool lineEmpty = line.first == line.second;
        // An empty line, or one that is already the selection, would add nothing, so this step
        // goes straight to the whole text.
        if ((line.first != sel.first && lineEmpty) ||
            (line.first == sel.first && (lineEmpty || line.second == sel.second))) {
            selectAll();
        } else if (sel == word) {
            clickGranularity = 2;
            setCaret(line.second, true);
            setSelection(line.first, line.second);
        } else {
            setSelection(0, 0);
            setCaret(c, true);
        }
    } else {
        setSelection(0, 0);
        setCaret(c, true);
    }
    // The caret may now sit at the end of a word or line, so the clicked index is stored instead;
    // the next click is compared with it.
    anchor_ = c;
}

bool TextEntryField::onDrag(EventWindow*) {
    if (!dragOrigin.isValid())
        return false;
    const std::int32_t a = indexAtPoint(dragOrigin);
    const std::int32_t b = indexAtPoint(inputState().pointerPos);
    // The drag extends by the unit the click chose: in "ab cd ef" a word drag from index 1 to 4
    // selects [0,5).
    if (clickGranularity == 1) {
        setCaret(wordEnd(b), true);
        setSelection(wordStart(a), wordEnd(b));
    } else if (clickGranularity == 2) {
        setCaret(lineEnd(b), true);
        setSelection(lineStart(a), lineEnd(b));
    } else {
        setCaret(b, true);
        setSelection(a, b);
    }
    return true;
}

// ---------------------------------------------------------------- typing

bool TextEntryField::deleteSelection() {
    // A false result tells Backspace and Delete that nothing was selected and that they have to
    // remove a character themselves.
    if (!hasSelection())
        return false;
    const auto [s, e] = selectionRange();
    syncEditBuffer();
    editBuffer.erase(editBuffer.begin() + s,
                     editBuffer.begin() + std::min<std::size_t>(e, editBuffer.size()));
    setSelection(0, 0);
    showBuffer(s);
    return true;
}

void TextEntryField::typeCharacter(std::uint32_t c) {
    syncEditBuffer();
    std::int32_t at = caret_;
    if (hasSelection()) {
        const auto [s, e] = selectionRange();
        if (e - s >= 1) {
            editBuffer.erase(editBuffer.begin() + s, editBuffer.begin() + e);
            // A caret behind the start of the removed range moves back by what was removed before
            // it: with [2,5) selected, a caret at 5 goes to 2 and one at 2 stays.
            if (at > s)
                at -= std::min(at - s, e - s);
        }
        setSelection(0, 0);
    }
    const auto max = static_cast<std::size_t>(maxLength());
    // In a full field the last character makes room: with a maximum of 4, typing x at index 1 of
    // "abcd" gives "axbc". With the caret at the end of a full text nothing is dropped and nothing
    // inserted.
    if (overwriteWhenFull && at < static_cast<std::int32_t>(editBuffer.size()) &&
        editBuffer.size() >= max)
        editBuffer.pop_back();
    if (editBuffer.size() < max) {
        at = std::clamp<std::int32_t>(at, 0, static_cast<std::int32_t>(editBuffer.size()));
        editBuffer.insert(editBuffer.begin() + at, c);
        ++at;
    }
    showBuffer(at);
}

bool TextEntryField::onCharacter(EventWindow* window) {
    windowOf(window);
    if (!isEditing())
        return false;
    if (!isEnabled())
        return true;
    const std::uint32_t c = inputState().lastChar;
    if (c < 32 || c > 0xFF)
        return true; // the interface's texts are ISO 8859-1
    typeCharacter(c);
    return true;
}

bool TextEntryField::onBackspace(EventWindow*) {
    if (!isEditing())
        return false;
    if (!isEnabled())
        return true;
    if (deleteSelection())
        return true;
    if (caret_ <= 0)
        return true;
    syncEditBuffer();
    const std::int32_t from = commandHeld() ? wordStart(caret_ - 1) : caret_ - 1;
    editBuffer.erase(editBuffer.begin() + from, editBuffer.begin() + caret_);
    showBuffer(from);
    return true;
}

bool TextEntryField::onDelete(EventWindow*) {
    if (!isEditing())
        return false;
    if (!isEnabled())
        return true;
    if (deleteSelection())
        return true;
    syncEditBuffer();
    if (caret_ >= static_cast<std::int32_t>(editBuffer.size()))
        return true;
    editBuffer.erase(editBuffer.begin() + caret_);
    showBuffer(caret_);
    return true;
}

// ---------------------------------------------------------------- moves

bool TextEntryField::move(int kind) {
    if (!isEditing())
        return false;
    const auto n = static_cast<std::int32_t>(text.size());
    const bool forward = kind == EventKind::Right || kind == EventKind::Down;
    const bool vertical = kind == EventKind::Up || kind == EventKind::Down;
    auto target = [&](std::int32_t from) -> std::int32_t {
        switch (kind) {
        case EventKind::Left:
            return commandHeld() ? wordStart(from - 1) : from - 1;
        case EventKind::Right:
            return commandHeld() ? wordEnd(from + 1) : from + 1;
        default:
            break;
        }
        // Up and Down ignore the index passed in and start from caret_, with the column taken from
        // anchor_. In "abcdef\nab" with both at 4, Down aims at 7 + 4 = 11 and is held to the
        // line's end, 9.
        const std::int32_t column = std::max(anchor_, 0) - lineStart(std::max(anchor_, 0));
        const std::int32_t here = lineStart(caret_);
        if (kind == EventKind::Up) {
            if (here == 0)
                return caret_;
            const std::int32_t previous = lineStart(here - 1);
            return std::min(previous + column, lineEnd(previous));
        }
        const std::int32_t end = lineEnd(caret_);
        if (end >= n)
            return caret_;
        return std::min(end + 1 + column, lineEnd(end + 1));
    };
    auto place = [&](std::int32_t at) { setCaret(std::clamp<std::int32_t>(at, 0, n), !vertical); };
    const auto sel = selectionRange();
    if (!shiftHeld()) {
        // Without Shift an arrow collapses the selection to the end it points at and takes no
        // further step: Right on [2,5) puts the caret at 5.
        if (hasSelection()) {
            place(forward ? sel.second : sel.first);
            setSelection(0, 0);
        } else if (forward ? caret_ < n : caret_ > 0) {
            place(target(caret_));
        }
        return true;
    }
    if (forward ? caret_ >= n : caret_ <= 0)
        return true;
    if (!hasSelection()) {
        const std::int32_t t = std::clamp<std::int32_t>(target(caret_), 0, n);
        setSelection(t, caret_);
        place(t);
        return true;
    }
    // With Shift, the end lying in the direction of the move is pushed outwards if the caret is
    // there. Otherwise the caret's own end moves and the range shrinks: [2,5) with the caret at 2
    // becomes [3,5) on Right.
    const std::int32_t moving = forward ? sel.second : sel.first;
    const std::int32_t other = forward ? sel.first : sel.second;
    if (moving == caret_) {
        const std::int32_t t = std::clamp<std::int32_t>(target(moving), 0, n);
        setSelection(t, other);
        place(t);
    } else {
        const std::int32_t from = vertical ? caret_ : other;
        const std::int32_t t = std::clamp<std::int32_t>(target(from), 0, n);
        setSelection(t, moving);
        place(t);
    }
    return true;
}

bool TextEntryField::onHome(EventWindow*) {
    if (!isEditing())
        return false;
    setCaret(commandHeld() ? 0 : lineStart(caret_), true);
    const auto sel = selectionRange();
    if (!shiftHeld())
        setSelection(0, 0);
    else if (hasSelection())
        setSelection(caret_, sel.first);
    else if (previousCaret_ >= 1)
        setSelection(caret_, previousCaret_);
    return true;
}

bool TextEntryField::onEnd(EventWindow*) {
    if (!isEditing())
        return false;
    const auto n = static_cast<std::int32_t>(text.size());
    setCaret(commandHeld() ? n : lineEnd(caret_), true);
    const auto sel = selectionRange();
    if (!shiftHeld())
        setSelection(0, 0);
    else if (hasSelection())
        setSelection(sel.second, caret_);
    else if (previousCaret_ < n)
        setSelection(previousCaret_, caret_);
    return true;
}

bool TextEntryField::onSelectAll(EventWindow*) {
    if (!isEditing())
        return false;
    selectAll();
    return true;
}

// ---------------------------------------------------------------- clipboard

bool TextEntryField::copySelection(EventWindow* window) {
    // Password text is refused, which blocks cutting as well, since onCut goes by this result.
    if (!hasSelection() || password)
        return false;
    const auto [s, e] = selectionRange();
    if (QK_Window* w = windowOf(window); w != nullptr)
        w->copyToClipboard(
            CodePoints(text.begin() + s, text.begin() + std::min<std::size_t>(e, text.size())));
    return true;
}

bool TextEntryField::onCopy(EventWindow* window) {
    return copySelection(window);
}

bool TextEntryField::onCut(EventWindow* window) {
    if (!copySelection(window))
        return false;
    // While the field is disabled, a cut only copies, yet the key counts as handled.
    if (isEnabled())
        deleteSelection();
    return true;
}

bool TextEntryField::onPaste(EventWindow* window) {
    QK_Window* w = windowOf(window);
    if (!isEnabled() || !isEditing())
        return false;
    // The selection is removed before the buffer's size and caret_ are read, because both change
    // with it.
    deleteSelection();
    syncEditBuffer();
    const std::int32_t max = maxLength();
    // Without overwriting, the text behind the caret has to keep its place: with a maximum of 10,
    // 6 characters and the caret at 2, four lie behind it and the limit is 10 - 4 = 6. With
    // overwriting the limit is the maximum itself.
    const std::int32_t limit =
        overwriteWhenFull ? max : max - (static_cast<std::int32_t>(editBuffer.size()) - caret_);
    const int inserted =
        w != nullptr ? w->pasteInto(editBuffer, static_cast<std::size_t>(max), limit, caret_) : 0;
    showBuffer(caret_ + inserted);
    return true;
}

void TextEntryField::pasteRequest() {
    if (!isEditing())
        selectAll();
    if (QK_Window* w = windowOf(nullptr); w != nullptr)
        w->requestPaste();
}

// ---------------------------------------------------------------- Return and Escape

bool TextEntryField::onReturn(EventWindow* window) {
    // Return on an idle field starts an edit through onClick, provided a window is given and no
    // text box is active.
    if (!isEditing()) {
        if (window != nullptr && activeTextBox() == nullptr)
            return onClick(window);
        return false;
    }
    if (!isEnabled()) {
        endEdit();
        closeSlider();
        return true;
    }
    if (shiftHeld() && multiLine) {
        typeCharacter(kLineFeed);
        closeSlider();
        return true;
    }
    commit();
    // endEdit has to follow commit, as it brings back the snapshot. After a rejection it is
    // skipped, so the edit stays open with the typed text for correction, while the slider's
    // editor is closed in both cases.
    if (!rejected)
        endEdit();
    closeSlider();
    return true;
}

bool TextEntryField::onCancel(EventWindow*) {
    if (!isEditing())
        return false;
    endEdit();
    closeSlider();
    return true;
}

} // namespace gui
