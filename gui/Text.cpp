/*
 * Lays out and draws runs of code points, single-glyph icons and cached number texts. A Text is
 * measured with sizedFont, which therefore has to be refreshed before any layout, and updateLayout
 * brings length, pen positions and size into line with codePoints. Truncation and word wrapping
 * rewrite codePoints in place and lay out again only if something changed. NumberCollection owns
 * the texts it hands out and keeps their sizes.
 */
#include "gui/Text.h"

#include <algorithm>
#include <string>

#include "gui/DPI.h"
#include "gui/DrawBuffer.h"

namespace gui {

namespace {

constexpr std::int32_t kNone = -1;

bool isBlank(std::uint32_t cp) { return cp == ' ' || cp == '\t'; }
bool isControl(std::uint32_t cp) { return cp < 32 || (cp >= 127 && cp < 160); }

} // namespace

const std::vector<std::uint32_t>& ellipsisCodePoints() {
    static const std::vector<std::uint32_t> ellipsis{46, 46, 46};
    return ellipsis;
}

// --- TextBase ------------------------------------------------------------------------

TextBase::TextBase(VisualController* parent, Font& font_) : Content(parent), font(&font_) {}

const DPI& TextBase::metricsOrDefault() const {
    if (dpi != nullptr)
        return *dpi;
    // Built once, on first use, and shared by the texts that have no metrics.
    static const DPI fallback;
    return fallback;
}

void TextBase::refreshSizedFont() { sizedFont = &font->getSized(metricsOrDefault()); }

// The order is fixed: the sized font depends on the new metrics, and computeSize measures with
// that font.
void TextBase::applyMetrics() {
    VisualController::applyMetrics();
    refreshSizedFont();
    setSize(computeSize());
}

void TextBase::setFont(Font& f) {
    if (&f == font)
        return;
    // Only the address is kept, so the font has to outlive this text.
    font = &f;
    applyMetrics();
}

// --- Text ----------------------------------------------------------------------------

Text::Text(VisualController* parent, Font& font_, std::vector<std::uint32_t> cps,
           std::int32_t reserve)
    : TextBase(parent, font_) {
    // The lines below, updateLayout included, read sizedFont, so it comes first.
    refreshSizedFont();
    size = Dim(0, sizedFont->lineHeight);
    reserveLength(reserve);
    codePoints = std::move(cps);
    updateLayout();
}

std::int32_t Text::reserveLength(std::int32_t n) {
    if (capacity >= n)
        return capacity;
    // The extra slot holds the pen after the last code point, so a text of 5 has 6 positions.
    // Capacity never shrinks.
    positions.resize(static_cast<std::size_t>(n) + 1);
    capacity = n;
    codePoints.reserve(static_cast<std::size_t>(n));
    return n;
}

bool Text::setText(const std::vector<std::uint32_t>& cps) {
    if (length != kNone && cps == codePoints)
        return false;
    codePoints = cps;
    updateLayout();
    return true;
}

void Text::setMasked(bool m) {
    if (m == masked)
        return;
    masked = m;
    updateLayout();
}

void Text::updateLayout() {
    length = static_cast<std::int32_t>(codePoints.size());
    reserveLength(length);
    // Only glyphs that will be drawn are requested from the font: the mask character alone, or the
    // text's code points from 128 up.
    if (masked) {
        font->addCodePoint(static_cast<std::int32_t>(kMaskCodePoint));
    } else {
        for (std::uint32_t cp : codePoints)
            if (cp >= 128)
                font->addCodePoint(static_cast<std::int32_t>(cp));
    }
    // Makes the next measure record the pen positions; without it they would still describe the
    // old text.
    refreshPositions = true;
    size = measure(codePoints, length);
}

Dim Text::measure(const std::vector<std::uint32_t>& c, std::int32_t n) {
    n = std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(c.size()));
    // Growing may move the array, so this has to happen before positions.data() is taken.
    if (refreshPositions)
        reserveLength(n);
    const RunLayout run = layOutRun(c.data(), static_cast<std::size_t>(n),
                                    refreshPositions ? positions.data() : nullptr);
    lineCount = run.lines;
    if (refreshPositions) {
        positions[static_cast<std::size_t>(n)] = run.end;
        // The request is used up by one measurement, so later ones do not overwrite the positions
        // by accident.
        refreshPositions = false;
    }
    // The first line counts textHeight and each further one lineHeight: three lines at 16 and 20
    // make 56.
    return Dim(run.width, run.end.y() + sizedFont->textHeight);
}

Text::RunLayout Text::layOutRun(const std::uint32_t* c, std::size_t n, Loc* pens) {
    RunLayout run;
    std::int64_t x = 0, y = 0;
    std::int32_t prev = kNone;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t cp = shown(c[i]);
        // Recorded before kerning is applied. If A advances by 8 and the V after it is kerned by
        // -1, the pens are 0 and 8, although V is drawn at 7.
        if (pens != nullptr)
            pens[i] = Loc(x, y);
        if (cp == kLineFeed) {
            // A line's width is taken when it ends; the last line has no line feed and is covered
            // after the loop.
            run.width = std::max(run.width, x);
            y += sizedFont->lineHeight;
            ++run.lines;
            x = 0;
            prev = kNone;
            continue;
        }
        const Glyph& glyph = sizedFont->getGlyph(cp);
        if (prev >= 0)
            x += glyph.kerningAfter(prev);
        x += glyph.advance;
        prev = static_cast<std::int32_t>(cp);
    }
    run.width = std::max(run.width, x);
    run.end = Loc(x, y);
    return run;
}

Dim Text::measurePrefix(const std::vector<std::uint32_t>& c, std::int32_t n) {
    // A count from 0 up measures that prefix and leaves the stored positions alone; a negative
    // count measures the whole string and records its positions.
    if (n >= 0) {
        refreshPositions = false;
        return measure(c, n);
    }
    refreshPositions = true;
    return measure(c, static_cast<std::int32_t>(c.size()));
}

Dim Text::computeSize() {
    refreshPositions = true;
    return measure(codePoints, std::max(length, 0));
}

void Text::draw(DrawBuffer& buffer, const Loc& origin, ARGB colour) {
    // A fully transparent colour draws nothing.
    if ((colour >> 24) == 0 || length < 1)
        return;
    // The pen has to advance exactly as in layOutRun, or the drawn glyphs drift away from the
    // measured size and positions. The loop relies on length matching codePoints, which
    // updateLayout ensures after a change.
    Loc pen(0, 0);
    std::int32_t prev = kNone;
    for (std::int32_t i = 0; i < length; ++i) {
        std::uint32_t cp = codePoints[static_cast<std::size_t>(i)];
        // Tested before the line feed, so a masked line feed is drawn as a mask character on the
        // same line.
        if (masked) {
            cp = kMaskCodePoint;
        } else if (cp == kLineFeed) {
            pen.x() = 0;
            pen.y() += sizedFont->lineHeight;
            prev = kNone;
            continue;
        }
        const Glyph& glyph = sizedFont->getGlyph(cp);
        if (prev >= 0)
            pen.x() += glyph.kerningAfter(prev);
        const GlyphBitmap& b = *glyph.bitmap;
        // Glyphs without pixels are not drawn but still advance the pen.
        if (!b.coverage.empty())
            buffer.drawCoverage(b.coverage.data(),
                                Dim(static_cast<std::int64_t>(b.width), static_cast<std::int64_t>(b.rows)),
                                Loc(origin.x() + pen.x() + b.left,
                                    origin.y() + pen.y() + sizedFont->baseline - b.top),
                                colour);
        pen.x() += glyph.advance;
        prev = static_cast<std::int32_t>(cp);
    }
}

std::int32_t Text::fitCount(const std::vector<std::uint32_t>& s, const Dim& maximum,
                            std::int32_t minimum) {
    if (s.empty())
        return 0;
    // Room for the dots is set aside from the start, even if the whole string turns out to fit.
    // With a width of 100, dots of 12 and glyphs of 10, the ninth glyph reaches 90, past the limit
    // of 88, so 8 are kept.
    const std::int64_t limit = maximum.width() - sizedFont->ellipsisWidth;
    const std::int64_t textHeight = sizedFont->textHeight;
    const Glyph& dot = sizedFont->getGlyph('.');
    std::int64_t h = textHeight, x = 0, w = 0, tail = 0;
    std::int32_t prev = kNone;
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0;; ++i) {
        const std::uint32_t cp = shown(s[static_cast<std::size_t>(i)]);
        if (!masked && cp == kLineFeed) {
            h += sizedFont->lineHeight;
            tail = 0;
            w = 0;
            prev = static_cast<std::int32_t>(kLineFeed);
        } else {
            const Glyph& glyph = sizedFont->getGlyph(cp);
            if (prev >= 0)
                x += glyph.kerningAfter(prev);
            // Kerning of a dot placed right after this glyph. It counts towards the fit but is
            // taken out of x again below, since the next glyph is not a dot.
            tail = dot.kerningAfter(static_cast<std::int32_t>(cp));
            w = x + glyph.advance + tail;
            prev = static_cast<std::int32_t>(cp);
        }
        // The first minimum code points are kept whatever they measure. Height is ignored when not
        // even one line fits, as cutting could not help.
        if (i >= minimum && (w > limit || (h > maximum.height() && textHeight <= maximum.height())))
            return i;
        x = w - tail;
        if (i + 1 >= n)
            return i + 1;
    }
}

bool Text::putChar(std::uint32_t cp, std::int32_t& p) {
    const auto current = static_cast<std::int32_t>(codePoints.size());
    bool changed = true;
    // An equal code point stays untouched. At the first difference the old tail is dropped, so the
    // code points that follow are appended: writing "abd" over "abc" changes only the third.
    if (p < current && codePoints[static_cast<std::size_t>(p)] == cp) {
        changed = false;
    } else {
        if (p < current)
            codePoints.resize(static_cast<std::size_t>(p));
        codePoints.push_back(cp);
    }
    ++p;
    if (p > capacity)
        reserveLength(p);
    return changed;
}

// Removes what is left of a longer previous text once the new one has been written up to p.
bool Text::cutAfter(std::int32_t p) {
    if (static_cast<std::int32_t>(codePoints.size()) <= p)
        return false;
    codePoints.resize(static_cast<std::size_t>(p));
    return true;
}

bool Text::setTruncated(const std::vector<std::uint32_t>& s, const Dim& maximum,
                        std::int32_t minimum) {
    // Never keeps more than the current capacity, so a text meant for longer strings needs enough
    // reserved beforehand.
    const std::int32_t kept = std::min(fitCount(s, maximum, minimum), capacity);
    std::int32_t p = 0;
    bool changed = false;
    for (std::int32_t i = 0; i < kept; ++i)
        changed |= putChar(s[static_cast<std::size_t>(i)], p);
    // The dots are added only if something was left out.
    if (kept < static_cast<std::int32_t>(s.size()))
        for (std::uint32_t cp : ellipsisCodePoints())
            changed |= putChar(cp, p);
    changed |= cutAfter(p);
    if (changed)
        updateLayout();
    return changed;
}

void Text::wrapSegment(const std::vector<std::uint32_t>& s, std::size_t a, std::size_t b,
                       std::int64_t width, std::int64_t& x, std::int32_t& p, bool& changed) {
    // Measured without pens, so the stored positions stay as they are until the final
    // updateLayout.
    const std::int64_t w = layOutRun(s.data() + a, b - a, nullptr).width;
    // A segment that overflows a line already holding something starts a new
    // line; a blank segment there is replaced by the line break.
    if (x > 0 && x + w > width) {
        changed |= putChar(kLineFeed, p);
        x = 0;
        // The b > a test is needed for empty gaps, where a may equal s.size() and s[a] would be
        // out of range.
        if (b > a && isBlank(s[a]))
            return;
    }
    // A segment wider than the line is not split: at x 0 it is written whole and overflows.
    x += w;
    for (std::size_t i = a; i < b; ++i) {
        const std::uint32_t cp = s[i];
        // A soft hyphen becomes a visible hyphen at the end of a segment and is dropped anywhere
        // else.
        if (cp == kSoftHyphen) {
            if (i + 1 == b)
                changed |= putChar('-', p);
            continue;
        }
        changed |= putChar(cp, p);
    }
}

bool Text::setWordWrapped(const std::vector<std::uint32_t>& s, const Dim& maximum,
                          const std::vector<std::pair<std::int32_t, std::int32_t>>& words) {
    std::int64_t x = 0;
    std::int32_t p = 0;
    std::size_t prevEnd = 0;
    bool changed = false;
    for (const auto& [start, end] : words) {
        // Clamping to prevEnd keeps segments in order, so overlapping ranges write nothing twice:
        // after 0 to 4, a range of 2 to 6 covers 4 to 6.
        const std::size_t a = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(start, 0)), prevEnd, s.size());
        const std::size_t b = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(end, 0)), a, s.size());
        // The gap before a word is a segment of its own. "ab cd" with ranges 0 to 2 and 3 to 5
        // gives an empty gap, "ab", the space and "cd". Code points after the last range are not
        // written.
        wrapSegment(s, prevEnd, a, maximum.width(), x, p, changed);
        wrapSegment(s, a, b, maximum.width(), x, p, changed);
        prevEnd = b;
        if (end > 0 && static_cast<std::size_t>(end) <= s.size()) {
            const std::uint32_t last = s[static_cast<std::size_t>(end) - 1];
            // A word ending in a control character such as a line feed has already ended its line,
            // so counting starts again at 0.
            if (isControl(last) && last != '\t')
                x = 0;
        }
    }
    changed |= cutAfter(p);
    if (changed)
        updateLayout();
    return changed;
}

// --- Icon ----------------------------------------------------------------------------

Icon::Icon(VisualController* parent, std::uint64_t packed)
    : TextBase(parent, getFont(static_cast<std::int32_t>(packed & 0xFFFFFFFFu))),
      codePoint(static_cast<std::int32_t>(packed >> 32)) {
    // The packed value holds the font id in its low 32 bits and the code point in its high 32. The
    // glyph is requested before computeSize reads its bitmap.
    font->addCodePoint(codePoint);
    refreshSizedFont();
    size = computeSize();
}

// An icon is as large as its bitmap; advance and bearings play no part, which is why draw puts the
// bitmap right at the origin.
Dim Icon::computeSize() {
    const GlyphBitmap& b = *sizedFont->getGlyph(static_cast<std::uint32_t>(codePoint)).bitmap;
    return Dim(static_cast<std::int64_t>(b.width), static_cast<std::int64_t>(b.rows));
}

void Icon::draw(DrawBuffer& buffer, const Loc& origin, ARGB colour) {
    if ((colour >> 24) == 0)
        return;
    const GlyphBitmap& b = *sizedFont->getGlyph(static_cast<std::uint32_t>(codePoint)).bitmap;
    if (!b.coverage.empty())
        buffer.drawCoverage(b.coverage.data(),
                            Dim(static_cast<std::int64_t>(b.width), static_cast<std::int64_t>(b.rows)),
                            origin, colour);
}

// --- NumberCollection ----------------------------------------------------------------

NumberCollection::NumberCollection(VisualController* parent) : VisualController(parent) {}

NumberCollection::~NumberCollection() {
    // The texts have this controller as their parent, so they are destroyed while it and its maps
    // still exist.
    owned.clear();
}

Text* NumberCollection::getText(std::int32_t value, int style) {
    // Style 2 has its own map because 50 and "50%" share the key 50; the other styles share the
    // plain one.
    auto& map = style == 2 ? percentTexts : plainTexts;
    auto it = map.find(value);
    if (it != map.end())
        return it->second;
    std::string digits = std::to_string(value);
    if (style == 2)
        digits += '%';
    auto text = std::make_unique<Text>(this, getFont(4), toCodePoints(digits),
                                       static_cast<std::int32_t>(digits.size()));
    // The raw pointer stays valid when the vector grows, because only the owning pointers move.
    Text* t = text.get();
    owned.push_back(std::move(text));
    map.emplace(value, t);
    textSizes[t] = t->contentSize();
    return t;
}

Dim NumberCollection::textSize(const Text* text) const {
    auto it = textSizes.find(text);
    return it != textSizes.end() ? it->second : Dim();
}

void NumberCollection::applyMetrics() {
    VisualController::applyMetrics();
    // Sizes are read again after the base call; the stored ones belong to the earlier metrics.
    for (const auto& text : owned)
        textSizes[text.get()] = text->contentSize();
}

} // namespace gui
