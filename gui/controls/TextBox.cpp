/*
 * Measures a widget's text, fits it into the room it gets and paints it over its highlights.
 * Wrapped and Clipped modes keep lists of words and runs, used for the widest word and for
 * breaking. Changes of font or metrics re-measure the cached sizes and mark the layout dirty; the
 * dirty flags lead to new minimum and preferred sizes, and layoutChildren then fits the text into
 * the inner size. One bubble held by the interface root is shared between text boxes, and its
 * owner pointer names the box it serves.
 */
#include "gui/controls/TextBox.h"

#include <algorithm>
#include <cctype>

#include "gui/DrawBuffer.h"
#include "gui/Font.h"
#include "gui/InterfaceServices.h"
#include "gui/controls/ActiveTextBox.h"

namespace gui {

namespace {

enum class CharClass { Blank, Control, Alnum, Other };

// The C library's classes in the C locale: code points of 128 and above
// (the soft hyphen included) are "other".
CharClass classOf(std::uint32_t cp) {
    if (cp >= 128)
        return CharClass::Other;
    const int c = static_cast<int>(cp);
    // Tab is a control character to iscntrl as well, so the blank test has to come first;
    // otherwise a tab would close a word the way a line feed does.
    if (c == ' ' || c == '\t')
        return CharClass::Blank;
    if (std::iscntrl(c))
        return CharClass::Control;
    if (std::isalnum(c))
        return CharClass::Alnum;
    return CharClass::Other;
}

bool endsWordAfter(std::uint32_t cp) {
    return cp == '-' || cp == kSoftHyphen;
}

} // namespace

// The break lists are built before content exists, so measureWidestWord returns early here and the
// widest word stays 0 until a later measurement, such as the one in applyMetrics. reserveCapacity
// also runs first, so that content is created with the capacity it worked out.
TextBox::TextBox(VisualController* parent, int fontId, CodePoints codePoints, int layoutMode,
                 std::int32_t keep_, std::int32_t capacity)
    : VisualController(parent), mode(layoutMode),
      hoverBubble(layoutMode != TextLayout::Wrapped && keep_ >= 0), text(std::move(codePoints)),
      keep(keep_), capacity_(capacity) {
    if (usesBreakLists())
        computeBreakLists();
    reserveCapacity();
    content =
        std::make_unique<Text>(this, getFont(fontId), text, std::max<std::int32_t>(capacity_, 0));
    wholeSize = content->contentSize();
    if (hoverBubble) {
        hoverHandler = std::make_unique<ControlFunction<TextBox>>(this, &TextBox::onPointerMoved);
        setHandler(EventKind::PointerMove, hoverHandler.get());
    }
    markLayoutDirty(true, true, true);
}

// The shared bubble may still name this box as its owner; clearing that leaves no pointer to a
// destroyed box behind.
TextBox::~TextBox() {
    if (root != nullptr)
        if (TextFloater* f = root->getTextFloater(); f != nullptr && f->owner == this)
            f->owner = nullptr;
}

void TextBox::applyMetrics() {
    VisualController::applyMetrics();
    wholeSize = measureWhole();
    measureWidestWord();
    markLayoutDirty(false, true, true);
    refreshHoverBubble();
}

void TextBox::applyColours() {
    VisualController::applyColours();
    invalidateVisible();
}

// ---------------------------------------------------------------- break lists

void TextBox::computeBreakLists() {
    words.clear();
    runs.clear();
    // Take "ab  cd-ef" with two blanks. Its runs are [0,2), [4,6), [6,7) and [7,9), split where
    // the class changes, with blanks dropped unless they end the text. Its words are [0,2), [4,7)
    // and [7,9), the hyphen staying with the word it ends.
    const auto n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
        const CharClass c = classOf(text[static_cast<std::size_t>(i)]);
        std::int32_t j = i + 1;
        if (c != CharClass::Control)
            while (j < n && classOf(text[static_cast<std::size_t>(j)]) == c)
                ++j;
        if (c != CharClass::Blank || j == n)
            runs.emplace_back(i, j);
        i = j;
    }
    // Scanning starts inside a word, so empty text yields the single word [0,0). Once a word is
    // closed, blanks and control characters are skipped until something else opens the next.
    bool open = true;
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t cp = text[static_cast<std::size_t>(i)];
        const CharClass c = classOf(cp);
        if (!open) {
            if (c == CharClass::Blank || c == CharClass::Control)
                continue;
            open = true;
            start = i;
        }
        if (c == CharClass::Blank) {
            words.emplace_back(start, i);
            open = false;
        } else if (c == CharClass::Control || endsWordAfter(cp)) {
            words.emplace_back(start, i + 1);
            open = false;
        }
    }
    if (open)
        words.emplace_back(start, n);
    measureWidestWord();
}

// Gaps between words are measured too: for words [0,2) and [6,8) the four blanks count as a piece,
// and they set the result if they are wider than both words.
void TextBox::measureWidestWord() {
    if (!usesBreakLists() || content == nullptr)
        return;
    widestWord = 0;
    std::int32_t previousEnd = 0;
    for (const auto& [a, b] : words) {
        if (a > previousEnd)
            widestWord = std::max(
                widestWord,
                measure(text.data() + previousEnd, static_cast<std::size_t>(a - previousEnd)).x());
        if (b > a)
            widestWord =
                std::max(widestWord, measure(text.data() + a, static_cast<std::size_t>(b - a)).x());
        previousEnd = b;
    }
}

// Nine characters in three words need 9 + 2 * 2 = 13 places, two for each gap between words. In
// the eliding modes the word list is empty, and two places are added when keep is below the
// length: 10 characters with a keep of 4 need 12. The capacity can grow here but does not shrink.
void TextBox::reserveCapacity() {
    auto need = static_cast<std::int32_t>(text.size());
    if (!words.empty())
        need += 2 * (static_cast<std::int32_t>(words.size()) - 1);
    if ((mode == TextLayout::Elided || mode == TextLayout::FullyElided) && keep < need)
        need += 2;
    capacity_ = capacity_ < 0 ? need : std::max(capacity_, need);
    text.reserve(static_cast<std::size_t>(capacity_));
    if (usesBreakLists()) {
        words.reserve(static_cast<std::size_t>(capacity_));
        runs.reserve(static_cast<std::size_t>(capacity_));
    }
    if (content != nullptr)
        content->reserveLength(capacity_);
}

// ---------------------------------------------------------------- sizes

Dim TextBox::measure(const std::uint32_t* c, std::size_t n) const {
    // A line feed closes the line and resets prev, so no kerning pair spans two lines. The height
    // is one lineHeight per line feed plus one textHeight: with 14 and 12, two lines measure 26.
    // For n = 0 the result is zero wide and one textHeight high.
    SizedFont& f = content->currentSizedFont();
    const bool masked = content->isMasked();
    std::int64_t x = 0, y = 0, width = 0;
    std::int32_t prev = -1;
    for (std::size_t i = 0; i < n; ++i) {
        // Masking comes before the line feed test, so a masked line feed is measured as the mask
        // character.
        const std::uint32_t cp = masked ? kMaskCodePoint : c[i];
        if (cp == kLineFeed) {
            width = std::max(width, x);
            y += f.lineHeight;
            x = 0;
            prev = -1;
            continue;
        }
        const Glyph& g = f.getGlyph(cp);
        if (prev >= 0)
            x += g.kerningAfter(prev);
        x += g.advance;
        prev = static_cast<std::int32_t>(cp);
    }
    return Dim(std::max(width, x), y + f.textHeight);
}

void TextBox::computeMinimumSize() {
    const std::int64_t oneLine = content->currentSizedFont().textHeight;
    const auto n = static_cast<std::int32_t>(text.size());
    switch (mode) {
    case TextLayout::Wrapped:
        minimum = Dim(widestWord, content->contentSize().y());
        break;
    case TextLayout::Clipped:
        minimum = Dim(0, oneLine);
        break;
    case TextLayout::Elided: {
        // keep can be negative or exceed the text, hence the clamp to 0..n. The ellipsis is added
        // when some characters fall outside the kept part.
        const std::int32_t k = std::min(std::max(keep, 0), n);
        Dim m = measure(text.data(), static_cast<std::size_t>(k));
        if (keep < n)
            m.x() += content->ellipsisWidth();
        minimum = Dim(m.x(), std::max(m.y(), oneLine));
        break;
    }
    case TextLayout::FullyElided:
        minimum = Dim(n > 0 ? content->ellipsisWidth() : 0, oneLine);
        break;
    default:
        minimum = wholeSize;
        break;
    }
}

void TextBox::computePreferredSize() {
    // Wrapped text takes its height from minimum, so computeMinimumSize has to run first for the
    // current text.
    preferred = wholeSize;
    if (mode == TextLayout::Wrapped)
        preferred.y() = minimum.y();
}

Dim TextBox::getLayoutSize() const {
    return mode == TextLayout::FullyElided ? minimum : preferred;
}

bool TextBox::takeMinSizeDirty() {
    const bool dirty = Box::takeMinSizeDirty();
    if (dirty)
        computeMinimumSize();
    return dirty;
}

bool TextBox::takePreferredSizeDirty() {
    const bool dirty = Box::takePreferredSizeDirty();
    if (dirty)
        computePreferredSize();
    return dirty;
}

bool TextBox::isAutoHidden() {
    if (text.empty() || hideCount > 0)
        return true;
    return drawsNothing() && hasNoVisibleChildren();
}

// ---------------------------------------------------------------- layout

bool TextBox::fitText() {
    // Except in Whole mode the size is cut to the inner size, and overflow means the cut went
    // below the preferred size: 120 preferred in a room of 80 gives 80 and an overflow. Whole mode
    // skips the cut and so cannot overflow.
    Dim s(std::max(wholeSize.x(), preferred.x()), std::max(wholeSize.y(), preferred.y()));
    if (mode != TextLayout::Whole)
        s = Dim(std::min(s.x(), innerSize.x()), std::min(s.y(), innerSize.y()));
    overflow = s.x() < preferred.x() || s.y() < preferred.y();
    // Read before the content is refitted, for the comparison below. New wrapping can change the
    // height and with it the minimum, which calls for another layout; an equal height ends that
    // cycle.
    const std::int64_t shownHeight = content->contentSize().y();
    bool changed;
    if (mode == TextLayout::Wrapped && overflow)
        changed = content->setWordWrapped(text, s, words);
    else if ((mode == TextLayout::Elided || mode == TextLayout::FullyElided) && overflow &&
             static_cast<std::int32_t>(text.size()) > keep)
        changed = content->setTruncated(text, s, keep);
    else
        changed = content->setText(text);
    if (changed)
        invalidateVisible();
    // A wrapped text's height is its minimum height.
    if (mode == TextLayout::Wrapped && content->contentSize().y() != shownHeight)
        markLayoutDirty(false, true, true);
    return changed;
}

void TextBox::layoutChildren(bool) {
    if (hidden)
        return;
    // Fitting comes first because the bubble reads the overflow flag and the fitted size.
    fitText();
    getContentBounds();
    refreshHoverBubble();
}

void TextBox::addOwnContentBounds() {
    const Loc o = getTextOrigin();
    Rect r(o.x(), o.x() + content->contentSize().x(), o.y(), o.y() + content->contentSize().y());
    r.intersect(visibleRect);
    contentBounds.unite(r);
}

// ---------------------------------------------------------------- colour and paint

void TextBox::setTextColour(ARGB argb, std::uint64_t mask, bool blend) {
    textColour.set(argb, mask, blend);
    if (textColour.update(styleFlags))
        invalidateVisible();
}

void TextBox::setOpacity(float o) {
    textColour.opacity = o;
    if (textColour.update(styleFlags))
        invalidateVisible();
}

void TextBox::onStyleFlagsChanged() {
    if (textColour.update(styleFlags))
        invalidateVisible();
}

Rect TextBox::paintClip() const {
    Rect r(position.x() + insets.left, position.x() + insets.left + innerSize.x(),
           position.y() + insets.top, position.y() + insets.top + innerSize.y());
    r.intersect(visibleRect);
    return r;
}

void TextBox::drawContent(DrawBuffer& buffer) {
    const Rect saved = buffer.pushClip(paintClip());
    if (!buffer.currentClip().isEmpty()) {
        const Loc o = getTextOrigin();
        const std::int64_t lh = content->lineHeight();
        const std::int64_t minWidth = metric::spacing(dpi);
        const ARGB shade = paletteColour(*this, PaletteEntry::selection);
        const std::int32_t n = content->textLength();
        for (const auto& [start, end] : highlightList) {
            std::int32_t i = std::max(start, 0);
            const std::int32_t stop = std::min(end, n);
            // Paints one band per line that the highlight touches. In "ab\ncd" the range [1,4)
            // splits into [1,3) and [3,4) if the line feed sits on the first line.
            while (i < stop) {
                const Loc& p0 = content->position(i);
                std::int32_t j = i + 1;
                while (j < stop && content->position(j).y() == p0.y())
                    ++j;
                // Where the piece stops at a line's end, position j already lies on the next line,
                // so the x of this line's last character is used. minWidth keeps the band visible
                // when that leaves no width.
                const std::int64_t right = content->position(j).y() == p0.y()
                                               ? content->position(j).x()
                                               : content->position(j - 1).x();
                const Rect band(o.x() + p0.x(), o.x() + std::max(right, p0.x() + minWidth),
                                o.y() + p0.y(), o.y() + p0.y() + lh);
                const Rect inner = buffer.pushClip(band);
                buffer.blendFill(shade);
                buffer.replaceClip(inner);
                i = j;
            }
        }
        content->draw(buffer, o, textColour.effective);
        drawCaret(buffer);
    }
    buffer.replaceClip(saved);
}

// ---------------------------------------------------------------- highlights

void TextBox::addHighlight(std::int32_t start, std::int32_t end) {
    invalidateVisible();
    highlightList.emplace_back(start, end);
    // Comparing with <= makes touching ranges count as overlapping: [2,5) and [5,8) merge into
    // [2,8).
    auto overlaps = [](const std::pair<std::int32_t, std::int32_t>& a,
                       const std::pair<std::int32_t, std::int32_t>& b) {
        return (a.first >= b.first && a.first <= b.second) ||
               (b.first >= a.first && b.first <= a.second);
    };
    // Adding [3,5) to [0,3) and [5,8) shows why the inner scan restarts: [5,8) is passed over
    // first, [0,3) grows to [0,5), and the second look then gives [0,8).
    for (std::size_t i = 0; i < highlightList.size(); ++i) {
        if (static_cast<std::int32_t>(i) == selection)
            continue;
        for (std::size_t j = i + 1; j < highlightList.size();) {
            if (static_cast<std::int32_t>(j) == selection ||
                !overlaps(highlightList[i], highlightList[j])) {
                ++j;
                continue;
            }
            highlightList[i] = {std::min(highlightList[i].first, highlightList[j].first),
                                std::max(highlightList[i].second, highlightList[j].second)};
            highlightList.erase(highlightList.begin() + static_cast<std::ptrdiff_t>(j));
            // Erasing entry j moves the later ones down, so the selection's index has to follow.
            if (selection > static_cast<std::int32_t>(j))
                --selection;
            j = i + 1; // compare the grown range with the rest again
        }
    }
}

void TextBox::clearHighlights() {
    if (selection >= 0) {
        if (highlightList.size() == 1)
            return;
        // Copied by value, because assign replaces the elements, the selected one included.
        const auto kept = highlightList[static_cast<std::size_t>(selection)];
        highlightList.assign(1, kept);
        selection = 0;
    } else {
        highlightList.clear();
    }
    invalidateVisible();
}

void TextBox::setFontStyle(int fontId) {
    Font& f = getFont(fontId);
    if (&f == &content->currentFont())
        return;
    content->setFont(f);
    wholeSize = measureWhole();
    measureWidestWord();
    markLayoutDirty(false, true, true);
    refreshHoverBubble();
}

// ---------------------------------------------------------------- hover bubble

bool TextBox::onPointerMoved(EventWindow* window) {
    hoverSeen = isHovered(window);
    refreshHoverBubble();
    return false;
}

// A hovered box claims the shared bubble even when its own text fits, which takes it away from the
// box it served before. A box that is not hovered passes the owner test just when it still owns
// the bubble, and then hides it.
void TextBox::refreshHoverBubble() {
    if (!hoverBubble || root == nullptr)
        return;
    TextFloater* bubble = root->getTextFloater();
    if (bubble == nullptr || bubble == this)
        return;
    const InputState& in = inputState();
    const bool hoveredNow = hovered || hoverSeen || in.pointerTargetCount == 0;
    bool show = false;
    if (!effectivelyHidden && visibleRect.contains(in.pointerPos) && hoveredNow) {
        bubble->owner = this;
        const Loc o = getTextOrigin();
        const Dim& shown = content->contentSize();
        // clipped covers text that was fitted whole but lies partly outside the visible area;
        // overflow covers text that got less room than it prefers.
        const bool clipped = visibleRect.x0() > o.x() || visibleRect.y0() > o.y() ||
                             visibleRect.x1() < o.x() + shown.x() ||
                             visibleRect.y1() < o.y() + shown.y();
        show = clipped || overflow;
    }
    if (bubble->owner != this)
        return;
    if (in.leftDragOrigin.isValid() || in.rightDragOrigin.isValid() ||
        in.middleDragOrigin.isValid())
        show = false;
    if (!show) {
        bubble->setVisible(false);
        return;
    }
    if (Box* layer = bubble->parentBox(); layer != nullptr) {
        // Puts the bubble's text right over this one: with this content at 50, the layer's at 10
        // and a left inset of 4, the offset is 36, and 10 + 36 + 4 is 50 again.
        const Loc o = contentOrigin;
        const Loc base = layer->getContentOrigin();
        bubble->setOffset(Loc(o.x() - base.x() - bubble->getInsets().left,
                              o.y() - base.y() - bubble->getInsets().top));
    }
    bubble->setFontStyle(static_cast<int>(content->fontId()));
    bubble->setCodePoints(text, false);
    bubble->setVisible(true);
}

} // namespace gui
