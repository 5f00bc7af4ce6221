#pragma once
// The drawable contents that boxes hold: a Text (code points in one of the
// built-in fonts, laid out in lines with kerning, optionally masked,
// word-wrapped or truncated with an ellipsis) and an Icon (one glyph of an
// icon font), and the per-window cache of number texts. Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/Font.h"
#include "gui/VisualController.h"

namespace gui {

/// The code point every masked code point is shown as (a bullet).
inline constexpr std::uint32_t kMaskCodePoint = 0x2022;
inline constexpr std::uint32_t kLineFeed = 10;
inline constexpr std::uint32_t kSoftHyphen = 0xAD;

/// The ellipsis a truncated text ends with: three full stops.
const std::vector<std::uint32_t>& ellipsisCodePoints();

/// A content drawn from one of the built-in fonts.
class TextBase : public Content {
public:
    TextBase(VisualController* parent, Font& font);

    /// The cascade, then the sized face for the tree's metrics and the size.
    void applyMetrics() override;
    /// Changes the font (new sized face and size) when it differs.
    void setFont(Font& font);
    /// Takes the sized face for the tree's metrics, without the cascade.
    void refreshSizedFont();

    std::uint32_t fontId() const { return font->id; }
    std::int64_t ellipsisWidth() const { return sizedFont->ellipsisWidth; }
    Font& currentFont() const { return *font; }
    SizedFont& currentSizedFont() const { return *sizedFont; }

protected:
    /// The tree's metrics, or 96 dots per inch at zoom 1 for a node without.
    const DPI& metricsOrDefault() const;

    Font* font;
    SizedFont* sizedFont = nullptr;
};

/// A string of code points in one font.
class Text : public TextBase {
public:
    /// Lays the text out at once; `capacity` is the length to reserve.
    Text(VisualController* parent, Font& font, std::vector<std::uint32_t> codePoints,
         std::int32_t capacity = 0);

    void draw(DrawBuffer& buffer, const Loc& origin, ARGB colour) override;
    std::int64_t lineHeight() const override { return sizedFont->lineHeight; }
    /// Measures the whole text and refreshes the position table.
    Dim computeSize() override;

    /// Makes room for n code points; returns the capacity.
    std::int32_t reserveLength(std::int32_t n);
    /// Replaces the code points; false (and no layout) when they are the same.
    bool setText(const std::vector<std::uint32_t>& codePoints);
    /// Shows every code point as a bullet (and lays out again on a change).
    void setMasked(bool masked);
    /// Takes the code points' glyphs into account and measures.
    void updateLayout();
    /// The size of the first n code points of c; writes the position table
    /// when a refresh is pending.
    Dim measure(const std::vector<std::uint32_t>& c, std::int32_t n);
    /// The size of the first n code points (n >= 0: the table is left alone
    /// and a pending refresh dropped; n < 0: the whole text, table written).
    Dim measurePrefix(const std::vector<std::uint32_t>& c, std::int32_t n);
    /// How many code points of `source` fit with an ellipsis into
    /// `maximum` (at least `minimum` are kept).
    std::int32_t fitCount(const std::vector<std::uint32_t>& source, const Dim& maximum,
                          std::int32_t minimum);
    /// Rebuilds the text as `source` cut to fit `maximum` with an ellipsis;
    /// returns whether the text changed.
    bool setTruncated(const std::vector<std::uint32_t>& source, const Dim& maximum,
                      std::int32_t minimum);
    /// Rebuilds the text from `source` with line feeds where the words
    /// (the (start, end) ranges) overflow the width; returns whether it changed.
    bool setWordWrapped(const std::vector<std::uint32_t>& source, const Dim& maximum,
                        const std::vector<std::pair<std::int32_t, std::int32_t>>& words);
    /// Writes one code point at position p of a rebuild (p advances).
    bool putChar(std::uint32_t codePoint, std::int32_t& p);

    const std::vector<std::uint32_t>& text() const { return codePoints; }
    std::int32_t textLength() const { return length; }
    std::int32_t lines() const { return lineCount; }
    std::int32_t reserved() const { return capacity; }
    bool isMasked() const { return masked; }
    /// Pen position before code point i (i = length: the end).
    const Loc& position(std::int32_t i) const { return positions[static_cast<std::size_t>(i)]; }

private:
    std::uint32_t shown(std::uint32_t cp) const { return masked ? kMaskCodePoint : cp; }
    struct RunLayout {
        std::int64_t width = 0;
        Loc end;
        std::int32_t lines = 1;
    };
    // Lays out n code points: the widest line, the pen at the end and the
    // line count; writes the pen before each code point into `pens` when given.
    RunLayout layOutRun(const std::uint32_t* c, std::size_t n, Loc* pens);
    void wrapSegment(const std::vector<std::uint32_t>& s, std::size_t a, std::size_t b,
                     std::int64_t width, std::int64_t& x, std::int32_t& p, bool& changed);
    bool cutAfter(std::int32_t p);

    bool masked = false;
    std::vector<std::uint32_t> codePoints;
    std::int32_t capacity = -1;
    std::int32_t length = -1;
    std::int32_t lineCount = 1;
    bool refreshPositions = true;
    std::vector<Loc> positions;
};

/// One glyph of an icon font.
class Icon : public TextBase {
public:
    /// `packed`: the font id in the low 32 bits, the code point in the high.
    Icon(VisualController* parent, std::uint64_t packed);

    static constexpr std::uint64_t pack(std::uint32_t fontId, std::uint32_t codePoint) {
        return (static_cast<std::uint64_t>(codePoint) << 32) | fontId;
    }

    void draw(DrawBuffer& buffer, const Loc& origin, ARGB colour) override;
    std::int64_t lineHeight() const override { return std::max(size.width(), size.height()); }
    Dim computeSize() override;
    std::uint32_t iconCodePoint() const { return static_cast<std::uint32_t>(codePoint); }

private:
    std::int32_t codePoint;
};

/// The window's measured texts of integers (scale labels of meters and
/// displays), made on first use and kept until the collection goes.
class NumberCollection : public VisualController {
public:
    explicit NumberCollection(VisualController* parent);
    ~NumberCollection() override;

    /// The text of `value` in font 4; style 2 appends "%".
    Text* getText(std::int32_t value, int style);
    /// The measured size of a text of this collection.
    Dim textSize(const Text* text) const;
    /// Re-measures every text and refreshes their sizes.
    void applyMetrics() override;
    std::size_t count() const { return owned.size(); }

private:
    std::vector<std::unique_ptr<Text>> owned;
    std::unordered_map<std::int32_t, Text*> percentTexts;
    std::unordered_map<std::int32_t, Text*> plainTexts;
    std::unordered_map<const Text*, Dim> textSizes;
};

} // namespace gui
