#pragma once
// The interface's fourteen built-in fonts (a face file and a point size
// each), their sized faces per window metrics and the glyphs those keep.
//
// A glyph is rendered once per sized face, its coverage converted to floats
// once, and its kerning against every other glyph of the sized face stored
// when it is made, so drawing is a blit and measuring a table lookup.
// Nothing is evicted. Fonts, sized faces and glyphs are used on the main
// thread only; getFont's one-time creation is safe against concurrent calls.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace gui {

class DPI;
class Font;
class SizedFont;

inline constexpr int kFontCount = 14;
/// The font of ids outside 0 to 13: the 12-point interface face.
inline constexpr int kDefaultFont = 0;

/// A glyph's coverage: width x rows values 0 to 1, row by row.
struct GlyphBitmap {
    std::uint64_t width = 0;
    std::uint64_t rows = 0;
    /// Horizontal bearing.
    std::int64_t left = 0;
    /// From the baseline up to the top row.
    std::int64_t top = 0;
    /// Empty when width x rows is 0.
    std::vector<float> coverage;
};

/// One rendered code point of a sized face, with its kerning after every
/// other glyph of that face.
class Glyph {
public:
    Glyph(SizedFont& owner, std::int32_t codePoint);

    /// Kerning in whole pixels after the preceding code point (0 when none).
    std::int64_t kerningAfter(std::int32_t preceding) const;
    /// Asks the face for the pair (left, right) and stores it in right's table.
    static void storePairKerning(const Glyph& left, Glyph& right);
    /// Stores `pixels` as the kerning after `preceding`.
    void setKerning(std::int32_t preceding, std::int64_t pixels);

    const SizedFont* sizedFont = nullptr;
    std::int32_t codePoint = 0;
    /// The face's glyph index (0 when the face lacks the code point).
    std::uint32_t glyphIndex = 0;
    std::unique_ptr<GlyphBitmap> bitmap;
    std::int64_t advance = 0;

private:
    std::array<std::int64_t, 128> kernAscii{};
    std::unordered_map<std::int32_t, std::int64_t> kernOther;
};

/// A font at one combination of dots per inch, zoom and vertical factor.
class SizedFont {
public:
    SizedFont(Font& font, const DPI& dpi);
    ~SizedFont();
    SizedFont(const SizedFont&) = delete;
    SizedFont& operator=(const SizedFont&) = delete;

    /// The glyph of a code point; code points outside 0 to 127 are rendered
    /// on first use and remembered by the font for later sized faces.
    const Glyph& getGlyph(std::uint32_t codePoint);
    /// The glyph if it exists already (no rendering).
    const Glyph* findGlyph(std::uint32_t codePoint) const;
    bool matches(const DPI& dpi) const;
    bool hasKerning() const;
    /// The family name of the face in use (diagnostics and tests).
    std::string familyName() const;

    const Font* font = nullptr;
    float zoom = 1.0f;
    std::int32_t dpi = 96;
    float secondScale = 1.0f;
    FT_Face face = nullptr;
    std::int64_t lineHeight = 0;
    /// Ascender minus descender, made even.
    std::int64_t textHeight = 0;
    std::int64_t ascender = 0;
    std::int64_t descender = 0;
    /// Three times the advance of ".".
    std::int64_t ellipsisWidth = 0;
    /// From the top of a line of textHeight to the baseline.
    std::int64_t baseline = 0;

private:
    friend class Glyph;
    Glyph& makeGlyph(std::int32_t codePoint);

    std::array<std::unique_ptr<Glyph>, 128> asciiGlyphs;
    std::unordered_map<std::int32_t, std::unique_ptr<Glyph>> otherGlyphs;
};

/// A face file at a point size; keeps one sized face per window metrics.
class Font {
public:
    Font(std::uint32_t id, std::string name, float pointSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// The sized face for these metrics: found again when it exists (floats
    /// compared for equality), else made and kept.
    SizedFont& getSized(const DPI& dpi);
    std::int64_t lineHeightAt(const DPI& dpi) { return getSized(dpi).lineHeight; }
    std::int64_t textHeightAt(const DPI& dpi) { return getSized(dpi).textHeight; }
    std::int64_t ellipsisWidthAt(const DPI& dpi) { return getSized(dpi).ellipsisWidth; }

    /// Adds a code point that every later sized face renders when made.
    void addCodePoint(std::int32_t codePoint) { codePoints.insert(codePoint); }
    bool knowsCodePoint(std::int32_t codePoint) const { return codePoints.count(codePoint) != 0; }
    std::size_t sizedFaceCount() const { return sizedFaces.size(); }
    /// Hash of the name exclusive-or the point size times 10, rounded down.
    std::size_t hashValue() const;

    std::uint32_t id;
    std::string name;
    float pointSize;
    FT_Library library = nullptr;

private:
    friend class SizedFont;
    /// Opens the face for a sized face: the "fonts/" file, else the built-in
    /// data of the name, else font 0's face; a fallback is reported once.
    FT_Face openFace();

    std::set<std::int32_t> codePoints;
    std::vector<std::unique_ptr<SizedFont>> sizedFaces;
    bool fallbackReported = false;
};

/// Font `id` (0 to 13); any other id gives font 0. The fourteen fonts are
/// made together on the first call and live until the program exits.
Font& getFont(int id);

/// The kerning entry of a 26.6 kerning value: pairs within one pixel tighter
/// and under one pixel wider store nothing (false); others floor(k / 64) + 1.
bool kerningEntry(long kerning266, std::int64_t& pixels);

/// "name - pt size" and "font xzoom at dpi DPI".
std::ostream& operator<<(std::ostream& os, const Font& font);
std::ostream& operator<<(std::ostream& os, const SizedFont& sized);

} // namespace gui
