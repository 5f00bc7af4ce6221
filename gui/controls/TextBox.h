#pragma once
// The widget that shows a piece of text: labels, read-outs, captions and the
// text of every widget that shows words. It decides how much room the text
// asks for and how the text is fitted into the room it gets (whole,
// word-wrapped, clipped, or cut with an ellipsis), paints highlighted
// character ranges behind it, and shows the interface's floating bubble with
// the whole text while the pointer rests on a text that does not fit.
//
// Text is held as code points, one per character; byte strings become code
// points one byte per character (ISO 8859-1). Main thread only.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gui/Box.h"
#include "gui/Text.h"
#include "gui/VisualController.h"
#include "gui/controls/ControlLook.h"

namespace gui {

/// How a text box fits its text into the room it gets.
namespace TextLayout {
inline constexpr int Whole = 0;       ///< always the whole text
inline constexpr int Wrapped = 1;     ///< word-wrapped into the width
inline constexpr int Clipped = 2;     ///< the whole text, clipped by the box
inline constexpr int Elided = 3;      ///< cut with "...", keeping the kept count
inline constexpr int FullyElided = 4; ///< as 3, but the minimum leaves the kept count out
} // namespace TextLayout

using CodePoints = std::vector<std::uint32_t>;
using IndexRanges = std::vector<std::pair<std::int32_t, std::int32_t>>;

class TextBox : public VisualController, public Box {
public:
    /// `keep` < 0 switches the hover bubble off; `capacity` -1 takes the
    /// first text's need as the capacity.
    TextBox(VisualController* parent, int fontId, CodePoints codePoints, int layoutMode,
            std::int32_t keep, std::int32_t capacity);
    ~TextBox() override;

    void applyMetrics() override;
    void applyColours() override;

    // ---- Box ----
    void layoutChildren(bool keepOffsets) override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    Dim getChildrenMinSize() override { return minimum; }
    Dim getChildrenPreferredSize() override { return getLayoutSize(); }
    Dim getContentPreferredSize() override { return preferred; }
    bool isAutoHidden() override;
    bool hasNoVisibleChildren() const override { return false; }
    void addOwnContentBounds() override;
    void drawContent(DrawBuffer& buffer) override;
    void onStyleFlagsChanged() override;
    void onPositionMoved() override { refreshHoverBubble(); }
    void refreshChildren() override { invalidateVisible(); }

    // ---- Text box ----
    /// Refreshes the hover bubble (pointer moves, geometry, font and text changes).
    virtual void refreshHoverBubble();
    /// The absolute origin the text is drawn at.
    virtual Loc getTextOrigin() const { return contentOrigin; }
    /// Makes room for the current text (words, ellipsis) in every store.
    virtual void reserveCapacity();
    /// Draws the caret (none for a plain text box).
    virtual void drawCaret(DrawBuffer&) {}
    virtual void caretMoved() {}
    virtual Dim getLayoutSize() const;

    void setFontStyle(int fontId);
    std::int64_t getFontHeight() const { return content->lineHeight(); }
    /// Highlights [start, end); overlapping or touching ranges merge.
    void addHighlight(std::int32_t start, std::int32_t end);
    /// Removes every highlight but the selection.
    void clearHighlights();
    /// Sets the text colour for a state mask (0 the default).
    void setTextColour(ARGB argb, std::uint64_t mask = 0, bool blend = false);
    void setOpacity(float opacity);

    const CodePoints& codePoints() const { return text; }
    Text& textContent() const { return *content; }
    int layoutMode() const { return mode; }
    bool overflowed() const { return overflow; }
    bool hasHoverBubble() const { return hoverBubble; }
    std::int32_t capacity() const { return capacity_; }
    const IndexRanges& highlights() const { return highlightList; }
    std::int32_t selectionIndex() const { return selection; }
    const IndexRanges& wordList() const { return words; }
    const IndexRanges& runList() const { return runs; }
    std::int64_t widestWordWidth() const { return widestWord; }
    ARGB effectiveTextColour() const { return textColour.effective; }
    const Dim& minimumSize() const { return minimum; }
    const Dim& preferredTextSize() const { return preferred; }
    /// The measured size of the whole text in its font, however it is fitted.
    Dim measureWhole() const { return measure(text.data(), text.size()); }

protected:
    /// The break lists and the widest word of the current text (modes 1, 2).
    void computeBreakLists();
    void measureWidestWord();
    void computeMinimumSize();
    void computePreferredSize();
    /// Fits the text into the inner size; true when the shown text changed.
    bool fitText();
    /// The measured size of code points in the content's font.
    Dim measure(const std::uint32_t* c, std::size_t n) const;
    bool usesBreakLists() const {
        return mode == TextLayout::Wrapped || mode == TextLayout::Clipped;
    }
    Rect paintClip() const;

    int mode;
    bool hoverBubble;
    Dim minimum;
    Dim preferred;
    CodePoints text;
    bool overflow = false;
    std::int32_t keep;
    std::int32_t capacity_;
    IndexRanges words;
    IndexRanges runs;
    std::int64_t widestWord = 0;
    bool onPointerMoved(EventWindow* window);
    /// Whether the last pointer move found this box hovered.
    bool hoverSeen = false;
    std::unique_ptr<ControlFunction<TextBox>> hoverHandler;
    std::int32_t selection = -1;
    IndexRanges highlightList;
    std::unique_ptr<Text> content;
    ContentColour textColour;
    /// The whole text as last measured.
    Dim wholeSize;
};

} // namespace gui
