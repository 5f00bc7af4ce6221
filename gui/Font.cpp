/*
 * Supplies the interface's text with rendered glyphs and their measures through FreeType. getFont
 * picks a Font, its getSized finds or makes a SizedFont for the window's metrics, and that one
 * opens its own face, sets the size and only then makes glyphs, because a Glyph reads whatever
 * size the face has at that moment. A code point outside ASCII that one sized face meets is noted
 * in the Font, so that sized faces made later render it at once. A face that cannot be opened
 * leaves empty glyphs with zero advances instead of null pointers.
 */
#include "gui/Font.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ostream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/DPI.h"
#include "resources/fonts/EmbeddedFonts.h"

namespace gui {

namespace {

// Scales an 8-bit grey level to 0 to 1: level 128 becomes about 0.502.
constexpr float kInv255 = 0.003921569f;

struct FontSpec {
    const char* name;
    float points;
};

// The fonts by id: the interface face in five sizes, its bold face in three,
// the icon faces, a monospace face and a segment-display digit face.
constexpr FontSpec kFonts[kFontCount] = {
    {"segoeui.ttf", 12}, {"segoeuib.ttf", 12}, {"segoeui.ttf", 10}, {"segoeui.ttf", 8},
    {"segoeui.ttf", 6},  {"segoeuib.ttf", 14}, {"segoeuib.ttf", 18}, {"segoeui.ttf", 16},
    {"fas.otf", 12},     {"fas.otf", 16},      {"fabr.otf", 16},     {"fas.otf", 22},
    {"Consolas.ttf", 12}, {"lcd.ttf", 14},
};

FT_Face openFile(FT_Library library, const std::string& path, FT_Error& error) {
    FT_Face face = nullptr;
    error = FT_New_Face(library, path.c_str(), 0, &face);
    return error == 0 ? face : nullptr;
}

// FT_New_Memory_Face does not copy the bytes, so the embedded data has to stay in place for as
// long as the face is open.
FT_Face openBuiltIn(FT_Library library, const std::string& name) {
    const auto data = resources::embeddedFontNamed(name);
    if (data.empty())
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0)
        return nullptr;
    return face;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// floor(a / 2) for signed a.
std::int64_t halfDown(std::int64_t a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

} // namespace

// Works on 26.6 fixed point, 64 units to the pixel. 128 gives (128 >> 6) + 1 = 3 and -128 gives -2
// + 1 = -1, while -64 to 63 return false and leave `pixels` untouched.
bool kerningEntry(long k, std::int64_t& pixels) {
    if (k >= -64 && k <= 63)
        return false;
    pixels = (k >> 6) + 1;
    return true;
}

// --- Glyph ---------------------------------------------------------------------------

Glyph::Glyph(SizedFont& owner, std::int32_t cp) : sizedFont(&owner), codePoint(cp) {
    FT_Face face = owner.face;
    if (face == nullptr) {
        // The SizedFont constructor reads the bitmap of 'O' without a check, so even a glyph
        // without a face gets an empty one.
        bitmap = std::make_unique<GlyphBitmap>();
        return;
    }
    // The step through uint32 stops sign extension where FT_ULong has 64 bits: -1 is looked up as
    // 0xFFFFFFFF.
    glyphIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<std::uint32_t>(cp)));
    if (FT_HAS_KERNING(face)) {
        // This glyph is not yet in the owner's tables, so the loops below cannot meet it and the
        // pair with itself is asked for here. Each new glyph stores both orders against those made
        // before it, which covers every pair whatever the order of making: 'V' (86) comes after
        // 'A' (65) and writes A-V into itself and V-A into 'A'. ASCII slots that are still null
        // during the owner's construction are skipped.
        storePairKerning(*this, *this);
        for (const auto& other : owner.asciiGlyphs) {
            if (other && other.get() != this && other->glyphIndex != 0) {
                storePairKerning(*other, *this);
                storePairKerning(*this, *other);
            }
        }
        for (auto& [otherCp, other] : owner.otherGlyphs) {
            if (otherCp != cp && other->glyphIndex != 0) {
                storePairKerning(*other, *this);
                storePairKerning(*this, *other);
            }
        }
    }
    FT_Set_Transform(face, nullptr, nullptr);
    bitmap = std::make_unique<GlyphBitmap>();
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER) != 0)
        return; // no bitmap: draws nothing
    // The slot belongs to the face and the next FT_Load_Glyph overwrites it, so everything needed
    // is copied out here.
    const FT_GlyphSlot slot = face->glyph;
    advance = slot->advance.x >> 6;
    const FT_Bitmap& b = slot->bitmap;
    bitmap->width = b.width;
    bitmap->rows = b.rows;
    bitmap->left = slot->bitmap_left;
    bitmap->top = slot->bitmap_top;
    // The advance is stored before this point, so a glyph without pixels, such as a space, still
    // moves the pen.
    const std::uint64_t count = bitmap->width * bitmap->rows;
    if (count == 0 || b.buffer == nullptr)
        return;
    bitmap->coverage.resize(count);
    // Rows are read with the bitmap's own pitch: it may be wider than the
    // glyph (padding) or negative (bottom-up).
    for (std::uint64_t y = 0; y < bitmap->rows; ++y) {
        const unsigned char* row = b.buffer + static_cast<std::int64_t>(y) * b.pitch;
        float* out = bitmap->coverage.data() + y * bitmap->width;
        for (std::uint64_t x = 0; x < bitmap->width; ++x) {
            // One-bit rows hold eight pixels to a byte, leftmost in the highest bit: x = 10 reads
            // byte 1 with mask 0x80 >> 2 = 0x20.
            if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 1.0f : 0.0f;
            else
                out[x] = static_cast<float>(row[x]) * kInv255;
        }
    }
}

std::int64_t Glyph::kerningAfter(std::int32_t preceding) const {
    // As unsigned, a negative code point becomes a huge number, so one comparison sends it to the
    // map along with those from 128 up.
    if (static_cast<std::uint32_t>(preceding) < 128)
        return kernAscii[static_cast<std::size_t>(preceding)];
    auto it = kernOther.find(preceding);
    return it != kernOther.end() ? it->second : 0;
}

void Glyph::setKerning(std::int32_t preceding, std::int64_t pixels) {
    if (static_cast<std::uint32_t>(preceding) < 128)
        kernAscii[static_cast<std::size_t>(preceding)] = pixels;
    else
        kernOther[preceding] = pixels;
}

// Both glyphs must come from the same sized font, since the indices of both are looked up in
// right's face. When the call fails or kerningEntry refuses the value, nothing is written and
// kerningAfter keeps answering 0.
void Glyph::storePairKerning(const Glyph& left, Glyph& right) {
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(right.sizedFont->face, left.glyphIndex, right.glyphIndex, FT_KERNING_DEFAULT,
                       &k) != 0)
        return;
    std::int64_t pixels = 0;
    if (kerningEntry(k.x, pixels))
        right.setKerning(left.codePoint, pixels);
}

// --- SizedFont -----------------------------------------------------------------------

SizedFont::SizedFont(Font& owner, const DPI& metrics)
    : font(&owner), zoom(metrics.zoomFactor()), dpi(metrics.dotsPerInch()),
      secondScale(metrics.verticalFactor()) {
    face = owner.openFace();
    if (face != nullptr) {
        // The size is in 1/64 points: 12 points at zoom 1.25 give 960. The height passed as 0
        // tells FreeType to use the same value, so secondScale acts through the vertical
        // resolution alone, rounded to nearest: 96 DPI x 1.5 gives 144.
        const auto width = static_cast<FT_F26Dot6>(owner.pointSize * 64.0f * zoom);
        const auto vertical = static_cast<FT_UInt>(static_cast<float>(dpi) * secondScale + 0.5f);
        if (FT_Set_Char_Size(face, width, 0, static_cast<FT_UInt>(dpi), vertical) != 0)
            std::fprintf(stderr, "Font %s at %.1f points: the size %.2f x %d DPI cannot be set\n",
                         owner.name.c_str(), static_cast<double>(owner.pointSize),
                         static_cast<double>(zoom), dpi);
        const FT_Size_Metrics& m = face->size->metrics;
        // The shift rounds towards minus infinity, so a descender of -200 (-3.125 pixels) becomes
        // -4.
        lineHeight = m.height >> 6;
        ascender = m.ascender >> 6;
        descender = m.descender >> 6;
    }
    // Ascender 13 and descender -4 give 17, raised to 18.
    textHeight = ascender - descender;
    if ((textHeight & 1) != 0)
        ++textHeight;
    // All 128 slots are filled here, which is why getGlyph can dereference them unchecked.
    for (std::int32_t cp = 0; cp < 128; ++cp)
        asciiGlyphs[static_cast<std::size_t>(cp)] = std::make_unique<Glyph>(*this, cp);
    for (std::int32_t cp : owner.codePoints)
        if (static_cast<std::uint32_t>(cp) >= 128 && otherGlyphs.count(cp) == 0)
            makeGlyph(cp);
    ellipsisWidth = 3 * asciiGlyphs['.']->advance;
    const GlyphBitmap& o = *asciiGlyphs['O']->bitmap;
    // Centres the capital O in the text height: with textHeight 18, 11 rows and top 10 this is
    // halfDown(7) + 10 = 13. An O taller than the text gives a negative difference, which halfDown
    // still rounds down.
    baseline = halfDown(textHeight - static_cast<std::int64_t>(o.rows)) + o.top;
}

SizedFont::~SizedFont() {
    for (auto& g : asciiGlyphs)
        g.reset();
    otherGlyphs.clear();
    if (face != nullptr)
        FT_Done_Face(face);
}

Glyph& SizedFont::makeGlyph(std::int32_t cp) {
    // The glyph computes its kerning against the existing glyphs before it
    // joins the map.
    auto glyph = std::make_unique<Glyph>(*this, cp);
    // The reference stays good after the move and after later growth of the map, which moves only
    // the pointer and never the glyph.
    Glyph& ref = *glyph;
    otherGlyphs.emplace(cp, std::move(glyph));
    return ref;
}

const Glyph& SizedFont::getGlyph(std::uint32_t cp) {
    if (cp < 128)
        return *asciiGlyphs[cp];
    const auto key = static_cast<std::int32_t>(cp);
    auto it = otherGlyphs.find(key);
    if (it != otherGlyphs.end())
        return *it->second;
    Glyph& glyph = makeGlyph(key);
    // Other sized faces that exist already are not touched; they render the code point when they
    // are first asked for it.
    const_cast<Font*>(font)->addCodePoint(key);
    return glyph;
}

const Glyph* SizedFont::findGlyph(std::uint32_t cp) const {
    if (cp < 128)
        return asciiGlyphs[cp].get();
    auto it = otherGlyphs.find(static_cast<std::int32_t>(cp));
    return it != otherGlyphs.end() ? it->second.get() : nullptr;
}

bool SizedFont::matches(const DPI& metrics) const {
    return dpi == metrics.dotsPerInch() && zoom == metrics.zoomFactor() &&
           secondScale == metrics.verticalFactor();
}

bool SizedFont::hasKerning() const { return face != nullptr && FT_HAS_KERNING(face); }

std::string SizedFont::familyName() const {
    return face != nullptr && face->family_name != nullptr ? face->family_name : "";
}

// --- Font ----------------------------------------------------------------------------

Font::Font(std::uint32_t id_, std::string name_, float pointSize_)
    : id(id_), name(std::move(name_)), pointSize(pointSize_) {
    const FT_Error error = FT_Init_FreeType(&library);
    if (error != 0) {
        std::fprintf(stderr, "%d (%X)\n", error, static_cast<unsigned>(error));
        library = nullptr;
    }
}

Font::~Font() {
    // FT_Done_FreeType also destroys the library's faces, so the sized faces must call
    // FT_Done_Face before it.
    sizedFaces.clear();
    if (library != nullptr)
        FT_Done_FreeType(library);
}

// Returns null when the library failed to start or no candidate opens; the caller owns the
// returned face. The path is relative to the working directory.
FT_Face Font::openFace() {
    if (library == nullptr)
        return nullptr;
    const std::string path = "fonts/" + name;
    if (fileExists(path)) {
        FT_Error error = 0;
        if (FT_Face face = openFile(library, path, error))
            return face;
        // Both messages share one flag, so a font reports at most one fallback, however many sized
        // faces it opens.
        if (!fallbackReported)
            std::fprintf(stderr, "Font file %s cannot be opened (FreeType error %d): using the "
                                 "built-in face\n", path.c_str(), error);
        fallbackReported = true;
    }
    if (FT_Face face = openBuiltIn(library, name))
        return face;
    const std::string fallback = kFonts[kDefaultFont].name;
    if (!fallbackReported)
        std::fprintf(stderr, "Font %s has no face: using the face of %s\n", name.c_str(),
                     fallback.c_str());
    fallbackReported = true;
    // A font already named like the default has had its file and built-in data tried above, so
    // only other names try again.
    if (name != fallback) {
        const std::string fallbackPath = "fonts/" + fallback;
        FT_Error error = 0;
        if (fileExists(fallbackPath))
            if (FT_Face face = openFile(library, fallbackPath, error))
                return face;
        return openBuiltIn(library, fallback);
    }
    return nullptr;
}

SizedFont& Font::getSized(const DPI& metrics) {
    for (const auto& sized : sizedFaces)
        if (sized->matches(metrics))
            return *sized;
    // Held by pointer, so references handed out earlier survive the growth of the vector.
    sizedFaces.push_back(std::make_unique<SizedFont>(*this, metrics));
    return *sizedFaces.back();
}

std::size_t Font::hashValue() const {
    return std::hash<std::string>{}(name) ^
           static_cast<std::size_t>(static_cast<std::int64_t>(std::floor(pointSize * 10.0f)));
}

Font& getFont(int id) {
    static std::array<std::unique_ptr<Font>, kFontCount> fonts = [] {
        std::array<std::unique_ptr<Font>, kFontCount> made;
        for (int i = 0; i < kFontCount; ++i)
            made[static_cast<std::size_t>(i)] =
                std::make_unique<Font>(static_cast<std::uint32_t>(i), kFonts[i].name, kFonts[i].points);
        return made;
    }();
    // Id 0 fails the first test but lands on kDefaultFont, which is 0 too.
    const int index = id >= 1 && id < kFontCount ? id : kDefaultFont;
    return *fonts[static_cast<std::size_t>(index)];
}

std::ostream& operator<<(std::ostream& os, const Font& font) {
    return os << font.name << " - pt " << font.pointSize;
}

std::ostream& operator<<(std::ostream& os, const SizedFont& sized) {
    return os << *sized.font << " x" << sized.zoom << " at " << sized.dpi << " DPI";
}

} // namespace gui
