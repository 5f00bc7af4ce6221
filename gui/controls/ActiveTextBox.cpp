/*
 * Keeps an editable text box consistent while its text, caret, selection and scroll change. Text
 * setters store the code points and go through textChanged, which measures, lays out and brings
 * the edit buffer level. Layout ends in caretMoved, which scrolls the caret into view and
 * recomputes its rectangle, and drawCaret paints just that rectangle. One shared pointer names the
 * box that last received a caret. The floater at the end is such a box that hides itself once its
 * owner is hidden or the pointer leaves it.
 */
#include "gui/controls/ActiveTextBox.h"

#include <algorithm>
#include <cstring>

#include "gui/DrawBuffer.h"

namespace gui {

namespace {

/// The longest text updateText takes.
constexpr std::size_t kMaxUpdateBytes = 8192;

bool isCSpace(std::uint32_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

} // namespace

// Returned by reference so that callers can assign it. The pointer does not own the box, which is
// why the destructor clears it.
ActiveTextBox*& activeTextBox() {
    static ActiveTextBox* box = nullptr;
    return box;
}

void forgetInactiveTextBox() {
    // Losing the caret does not clear the pointer, so a box stays the active one until this is
    // called or another box takes a caret.
    if (activeTextBox() != nullptr && activeTextBox()->caret() < 0)
        activeTextBox() = nullptr;
}

ActiveTextBox::ActiveTextBox(VisualController* parent, int fontId, CodePoints codePoints,
                             int layoutMode, std::int32_t keep_, std::int32_t capacity)
    : TextBox(parent, fontId, std::move(codePoints), layoutMode, keep_, capacity) {
    editBuffer.reserve(static_cast<std::size_t>(capacity_));
    editBuffer = text;
}

ActiveTextBox::~ActiveTextBox() {
    if (activeTextBox() == this)
        activeTextBox() = nullptr;
}

void ActiveTextBox::applyColours() {
    VisualController::applyColours();
    if (selection >= 0)
        invalidateVisible();
}

void ActiveTextBox::layoutChildren(bool keepOffsets) {
    TextBox::layoutChildren(keepOffsets);
    caretMoved();
}

Loc ActiveTextBox::getTextOrigin() const {
    return Loc(contentOrigin.x() + scroll.x(), contentOrigin.y() + scroll.y());
}

// ---------------------------------------------------------------- text

void ActiveTextBox::replaceText(const CodePoints& next) {
    // Only the stored text changes here; measuring and layout are the work of textChanged.
    if (&next != &text)
        text = next;
}

// The order matters: capacity and whole size are renewed before the layout, and the hidden state
// is compared again after it because the new text may have changed it.
void ActiveTextBox::textChanged() {
    if (usesBreakLists())
        computeBreakLists();
    reserveCapacity();
    wholeSize = measureWhole();
    editBuffer.reserve(static_cast<std::size_t>(capacity_));
    markLayoutDirty(true, true, true);
    layoutChildren(true);
    markLayoutDirty(isAutoHidden() != hidden, true, true);
    refreshHoverBubble();
    if (editBuffer != text)
        editBuffer = text;
}

void ActiveTextBox::setText(const char* bytes, bool joinLines) {
    // The edit buffer doubles as the work area, so it already equals the text when textChanged
    // compares the two.
    CodePoints& next = editBuffer;
    next.clear();
    for (const char* p = bytes != nullptr ? bytes : ""; *p != '\0'; ++p) {
        std::uint32_t c = static_cast<unsigned char>(*p);
        // With joinLines, "a\nb\n" becomes "a b": an inner line feed turns into a space and a
        // final one is dropped. Without it, line feeds stay, but white space at the end is
        // trimmed.
        if (joinLines && c == kLineFeed) {
            if (p[1] == '\0')
                break;
            c = ' ';
        }
        next.push_back(c);
    }
    if (!joinLines)
        while (!next.empty() && isCSpace(next.back()))
            next.pop_back();
    // An unchanged text skips the layout but still reports onTextSet, unlike setCodePoints, which
    // returns silently.
    if (next == text) {
        onTextSet();
        return;
    }
    text = next;
    textChanged();
    onTextSet();
}

void ActiveTextBox::updateText(const char* bytes) {
    const char* b = bytes != nullptr ? bytes : "";
    // Text beyond the limit is cut off, and no more than that many bytes are read in search of the
    // terminator.
    const std::size_t n = strnlen(b, kMaxUpdateBytes);
    if (static_cast<std::size_t>(std::max(capacity_, 0)) < n) {
        capacity_ = static_cast<std::int32_t>(n);
        reserveCapacity();
    }
    // Rewrites the text in place. From "12.5" to "12.75", four positions are common, the last of
    // them turns from 5 to 7, and the final 5 is appended; resize then drops any leftover of a
    // longer old text.
    const std::size_t common = std::min(n, text.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::uint32_t c = static_cast<unsigned char>(b[i]);
        if (text[i] != c)
            text[i] = c;
    }
    for (std::size_t i = common; i < n; ++i)
        text.push_back(static_cast<unsigned char>(b[i]));
    text.resize(n);
    textChanged();
    onTextSet();
}

void ActiveTextBox::setCodePoints(const CodePoints& cps, bool quiet) {
    if (cps == text)
        return;
    text = cps;
    textChanged();
    if (!quiet)
        onTextSet();
}

void ActiveTextBox::setText(const std::string& bytes, bool quiet) {
    setCodePoints(toCodePoints(std::string_view(bytes)), quiet);
}

void ActiveTextBox::setText(const std::u32string& cps, bool quiet) {
    setCodePoints(CodePoints(cps.begin(), cps.end()), quiet);
}

bool ActiveTextBox::textEquals(const std::string& bytes) const {
    if (bytes.size() != text.size())
        return false;
    // One byte stands for one code point, as in setText from a C string. The unsigned cast keeps
    // bytes above 127 from turning negative.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != static_cast<unsigned char>(bytes[i]))
            return false;
    return true;
}

bool ActiveTextBox::textEquals(const std::u32string& cps) const {
    // The form of std::equal with four iterators also compares the lengths.
    return std::equal(text.begin(), text.end(), cps.begin(), cps.end());
}

void ActiveTextBox::setCapacity(std::int32_t count) {
    requested = count;
    if (count == capacity_)
        return;
    capacity_ = std::max(count, 0);
    reserveCapacity();
    editBuffer.reserve(static_cast<std::size_t>(capacity_));
    refreshHoverBubble();
}

void ActiveTextBox::syncEditBuffer() {
    if (editBuffer != text)
        editBuffer = text;
}

// ---------------------------------------------------------------- caret and selection

void ActiveTextBox::setCaret(std::int32_t index, bool moveAnchor) {
    if (index == caret_)
        return;
    // The old rectangle is marked for repainting while it is still known.
    if (caret_ >= 0 && !caretRect.isEmpty())
        invalidateRect(caretRect, 3);
    // Leaving the anchor in place lets the caret move away from it, as when a selection is
    // extended.
    if (moveAnchor)
        anchor_ = index;
    previousCaret_ = caret_;
    caret_ = index;
    caretMoved();
    setStyleFlags(kOnFlag, caret_ >= 0);
    if (caret_ >= 0)
        activeTextBox() = this;
}

void ActiveTextBox::removeCaret() {
    if (caret_ != kNoCaret) {
        if (!caretRect.isEmpty())
            invalidateRect(caretRect, 3);
        anchor_ = kNoCaret;
        previousCaret_ = caret_;
        caret_ = kNoCaret;
        caretMoved();
        setStyleFlags(kOnFlag, false);
    }
    // Outside the condition, so a selection is cleared even when the box has no caret.
    setSelection(0, 0);
}

std::pair<std::int32_t, std::int32_t> ActiveTextBox::selectionRange() const {
    if (selection < 0)
        return {kNoCaret, kNoCaret};
    return highlightList[static_cast<std::size_t>(selection)];
}

// The ends may come in either order: (7, 3) is stored as 3 to 7. Equal ends mean no selection and
// remove the entry. The member selection is the index of the range in highlightList, or -1 for
// none.
void ActiveTextBox::setSelection(std::int32_t a, std::int32_t b) {
    const std::pair<std::int32_t, std::int32_t> range{std::min(a, b), std::max(a, b)};
    const bool empty = range.first == range.second;
    if (selection < 0 && !empty) {
        highlightList.push_back(range);
        selection = static_cast<std::int32_t>(highlightList.size()) - 1;
        invalidateVisible();
    } else if (selection >= 0 && empty) {
        highlightList.erase(highlightList.begin() + selection);
        selection = -1;
        invalidateVisible();
    }
    if (selection >= 0 && highlightList[static_cast<std::size_t>(selection)] != range) {
        highlightList[static_cast<std::size_t>(selection)] = range;
        invalidateVisible();
    }
}

void ActiveTextBox::caretMoved() {
    if (hidden)
        return;
    Loc next(0, 0);
    // At index 0, or without a caret, the scroll returns to zero.
    if (caret_ >= 1) {
        const std::int32_t c = std::min(caret_, content->textLength());
        const Loc& at = content->position(std::max(c, 0));
        const std::int64_t w = caretWidth();
        for (int a = 0; a < 2; ++a) {
            // How far the text may shift on this axis; negative when it is larger than the box.
            // With a box of 100, a text of 110 and no alignment offset, room is -10, so a scroll
            // of -20 left from a longer text is pulled back to -10.
            const std::int64_t room = contentSize[a] - content->contentSize()[a] + alignOffset[a];
            const std::int64_t candidate =
                room <= scroll[a] ? scroll[a] : std::min<std::int64_t>(room, 0);
            // Scrolls only as far as the caret needs. With an inner size of 100 and a candidate of
            // -20, a caret at 150 would land at 130, so the scroll becomes -50; a caret at 10
            // would land at -10, so with a caret width of 2 it becomes -8.
            if (at[a] + candidate > innerSize[a])
                next[a] = innerSize[a] - at[a];
            else if (at[a] + candidate < 0)
                next[a] = w - at[a];
            else
                next[a] = candidate;
        }
    }
    if (next != scroll) {
        scroll = next;
        invalidateVisible();
        getContentBounds();
    }
    // Comes last because the rectangle depends on the scroll.
    updateCaretRect();
}

void ActiveTextBox::updateCaretRect() {
    Rect r(0, 0, 0, 0);
    if (caret_ >= 0 && !effectivelyHidden) {
        // The index is limited to the length of the content, which can be shorter than the caret
        // index.
        const std::int32_t c = std::min(caret_, content->textLength());
        const Loc& at = content->position(std::max(c, 0));
        const std::int64_t w = caretWidth();
        const Loc o = getTextOrigin();
        // The caret stands just left of the pen position, except at the line start, where there is
        // no room. With a width of 2 and an origin of 10, a pen at 40 gives 48 to 50, and a pen at
        // 0 gives 10 to 12.
        const std::int64_t left = (at.x() >= w ? at.x() - w : at.x()) + o.x();
        const std::int64_t top = at.y() + o.y();
        r = Rect(left, left + w, top, top + content->lineHeight());
        r.intersect(visibleRect);
    }
    if (r == caretRect)
        return;
    const Rect old = caretRect;
    caretRect = r;
    // Both places need repainting: the old one to erase the caret, the new one to show it.
    invalidateRect(old, 3);
    invalidateRect(caretRect, 3);
}

void ActiveTextBox::drawCaret(DrawBuffer& buffer) {
    if (caret_ < 0 || textColour.opacity <= 0.0f || caretRect.isEmpty())
        return;
    // The fill calls take no rectangle, so the clip confines them to the caret; the previous clip
    // is put back afterwards.
    const Rect saved = buffer.pushClip(caretRect);
    if (textColour.opacity == 1.0f)
        buffer.fill(textColour.effective);
    else
        buffer.blendFill(textColour.effective);
    buffer.replaceClip(saved);
}

std::int32_t ActiveTextBox::indexAtPoint(const Loc& point) const {
    const Loc o = getTextOrigin();
    const std::int64_t px = point.x() - o.x(), py = point.y() - o.y();
    const std::int32_t n = content->textLength();
    // At least 1, because it is a divisor below.
    const std::int64_t h = std::max<std::int64_t>(content->lineHeight(), 1);
    const std::int32_t lines = content->lines();
    std::int64_t line = 0;
    // A point above or below all the lines is treated as being on the first one.
    if (lines >= 2 && py >= 0 && py < lines * h)
        line = py / h;
    std::int32_t i = 0;
    while (i < n && content->position(i).y() < line * h)
        ++i;
    const CodePoints& shown = content->text();
    std::int32_t e = i;
    while (e < n && shown[static_cast<std::size_t>(e)] != kLineFeed)
        ++e;
    for (std::int32_t k = i; k <= e; ++k) {
        const std::int64_t x = content->position(k).x();
        if (x < px)
            continue;
        if (k == i)
            return k;
        // Picks the nearer of two pen positions, the left one on a tie: between 10 and 20, an x of
        // 15 gives the index at 10 and 16 the one at 20.
        return px - content->position(k - 1).x() <= x - px ? k - 1 : k;
    }
    // Right of the whole line, the result is its line feed or the end of the text.
    return e;
}

// ---------------------------------------------------------------- floater

TextFloater::TextFloater(VisualController* parent)
    : ActiveTextBox(parent, 0, {}, TextLayout::Wrapped, 0, 512) {
    // Starts hidden and lets the pointer through, so it does not get in the way of what lies under
    // it.
    setFloating(true);
    setPointerTransparent(true);
    setVisible(false);
}

void TextFloater::applyMetrics() {
    TextBox::applyMetrics();
    const std::int64_t w = metric::lineWidth(dpi);
    setBorderWidths(w, w, w, w);
    setPadding(w, w, w, w);
}

void TextFloater::applyColours() {
    ActiveTextBox::applyColours();
    setBackgroundColour(paletteColour(*this, PaletteEntry::white));
    setBorderColour(paletteColour(*this, PaletteEntry::black));
    setTextColour(paletteColour(*this, PaletteEntry::black));
}

bool TextFloater::hideIfOwnerHidden(EventWindow*) {
    if (owner != nullptr && owner->isEffectivelyHidden()) {
        setVisible(false);
        // Dropping the owner makes the hiding final: later calls do nothing until an owner is set
        // again.
        owner = nullptr;
    }
    return false;
}

void TextFloater::followPointer(const Loc& pointer, bool inWindow) {
    if (owner == nullptr)
        return;
    // This only ever hides the floater; it neither shows nor moves it.
    if (!inWindow || owner->isEffectivelyHidden() || !owner->getVisibleRect().contains(pointer)) {
        setVisible(false);
        owner = nullptr;
    }
}

} // namespace gui
