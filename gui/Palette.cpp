/*
 * Expands fifteen colours and five opacities into the full word table a Palette holds. Data goes
 * one way: a table of base words is copied in, the derived words are computed from it, and a
 * skin's brightness is applied last, to the finished table. Colours and opacities share one array
 * of 32-bit words, so code that walks the array as colours has to step over the opacities.
 * Changing a single base word leaves the derived ones stale until derive() runs again.
 */
#include "gui/Palette.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gui {

namespace {

// Element i of colours becomes word i and element i of opacities becomes word 15 + i, so the order
// of values in the tables below ties each one to its use in derive().
struct BaseWords {
    ARGB colours[kBaseColourWords];
    float opacities[5];
};

constexpr BaseWords kBuiltIn = {
    {0xFF000000, 0xFF333333, 0xFF4D4D4D, 0xFF666666, 0xFF808080, 0xFF999999, 0xFFFFFFFF,
     0xFFFF6400, 0xFF821E82, 0xFFFFFF00, 0xFF00D2FF, 0xFF00BEFF, 0xFFFF0000, 0xFF00FF00,
     0xFFFF6060},
    {0.1f, 0.2f, 0.32f, 0.5f, 0.7f}};

// The skins keep the roles of the built-in words: 0 the darkest background,
// 1 to 5 rising greys, 6 the text colour, 7 the accent, 8 the second accent,
// 9 to 14 the signal colours (yellow, light blue, blue, red, green, light red).
constexpr BaseWords kGraphite = {
    {0xFF1A1B1E, 0xFF2E3035, 0xFF44474D, 0xFF5C6067, 0xFF767A82, 0xFF91959C, 0xFFE8E8E8,
     0xFFE07A2E, 0xFF6E5A8C, 0xFFE8D44D, 0xFF4FB8D8, 0xFF3FA0D0, 0xFFE04848, 0xFF5CCB5C,
     0xFFE88080},
    {0.1f, 0.2f, 0.32f, 0.5f, 0.7f}};
constexpr BaseWords kSilver = {
    {0xFF2C2F33, 0xFF4A4E54, 0xFF62676E, 0xFF7B8088, 0xFF959AA2, 0xFFB4B8BE, 0xFFFFFFFF,
     0xFF2E86DE, 0xFF5B5FC7, 0xFFFFE066, 0xFF48D1F0, 0xFF2EA8F0, 0xFFEE4444, 0xFF44DD66,
     0xFFFF7A7A},
    {0.12f, 0.24f, 0.36f, 0.5f, 0.7f}};
constexpr BaseWords kOcean = {
    {0xFF041C2C, 0xFF0E3347, 0xFF17475F, 0xFF215C78, 0xFF2D7493, 0xFF4B8FAD, 0xFFEAF6FB,
     0xFF00C2A8, 0xFF3D5AFE, 0xFFFFE27A, 0xFF4DE1FF, 0xFF29B6F6, 0xFFFF5252, 0xFF69F0AE,
     0xFFFF8A80},
    {0.1f, 0.2f, 0.32f, 0.5f, 0.7f}};
// The raised opacities reach the cap in withAlpha: word 30 gets 765 * 0.35 = 267.75 and word 32
// gets 637.5 * 0.5 = 318.75, so both become fully opaque here, while the other tables leave them
// translucent.
constexpr BaseWords kHighContrast = {
    {0xFF000000, 0xFF404040, 0xFF606060, 0xFF808080, 0xFFA0A0A0, 0xFFC0C0C0, 0xFFFFFFFF,
     0xFFFFD700, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00BFFF, 0xFFFF0000, 0xFF00FF00,
     0xFFFF8080},
    {0.2f, 0.35f, 0.5f, 0.65f, 0.85f}};
constexpr BaseWords kMidnight = {
    {0xFF05070F, 0xFF161B2E, 0xFF222A45, 0xFF303A5C, 0xFF424E75, 0xFF5A6790, 0xFFDDE3F5,
     0xFF7C8CFF, 0xFF9B4DCA, 0xFFF5D76E, 0xFF56C7FF, 0xFF3D9BFF, 0xFFFF4F6A, 0xFF4FE39B,
     0xFFFF7F90},
    {0.1f, 0.2f, 0.32f, 0.5f, 0.7f}};
constexpr BaseWords kStudio = {
    {0xFF14110E, 0xFF2B2620, 0xFF3E372F, 0xFF554B40, 0xFF6E6254, 0xFF8A7C6B, 0xFFF4EBDD,
     0xFFFFA726, 0xFF8D4F3A, 0xFFFFE082, 0xFF80CBC4, 0xFF4FC3F7, 0xFFEF5350, 0xFF9CCC65,
     0xFFFF8A65},
    {0.1f, 0.2f, 0.32f, 0.5f, 0.7f}};

const BaseWords& baseWordsOf(int skin) {
    switch (skin) {
    case 1: return kGraphite;
    case 2: return kSilver;
    case 3: return kOcean;
    case 4: return kHighContrast;
    case 7: return kMidnight;
    case 8: return kStudio;
    default: return kBuiltIn;
    }
}

void load(Palette& p, const BaseWords& base) {
    for (int i = 0; i < kBaseColourWords; ++i)
        p.setColour(i, base.colours[i]);
    for (int i = 0; i < 5; ++i)
        p.setOpacity(kFirstOpacityWord + i, base.opacities[i]);
    // Has to follow both loops, since the derived words mix base colours with opacities.
    p.derive();
}

// An alpha byte from a float product, truncated. Opacities above a third
// would carry the tripled words past 255: those stay opaque.
ARGB withAlpha(std::uint32_t rgb, float alpha) {
    const auto a = std::clamp(static_cast<std::int32_t>(alpha), 0, 255);
    return (static_cast<ARGB>(a) << 24) | (rgb & 0xFFFFFFu);
}

// Replaces the old alpha instead of multiplying it: 0xFFE8E8E8 with 0xD8 gives 0xD8E8E8E8.
ARGB withAlphaByte(ARGB colour, std::uint32_t alpha) { return (alpha << 24) | (colour & 0xFFFFFFu); }

} // namespace

// The word is reinterpreted, not converted: 0.5f is held as 0x3F000000.
float Palette::opacity(int i) const { return std::bit_cast<float>(word(i)); }

void Palette::setOpacity(int i, float value) {
    words_[static_cast<std::size_t>(i)] = std::bit_cast<std::uint32_t>(value);
}

void Palette::reset() { load(*this, kBuiltIn); }

// The order of assignments matters, because later words read earlier derived ones: 48 and 53 read
// 20, 50 reads 22, and 37 to 39 read 25 to 27 and 36.
void Palette::derive() {
    auto& w = words_;
    const float o15 = opacity(15), o16 = opacity(16), o17 = opacity(17), o18 = opacity(18),
                o19 = opacity(19);
    w[20] = w[10];
    w[21] = w[7];
    w[22] = w[8];
    w[23] = w[9];
    w[24] = 0x54FFFFFF;
    // Truncation shows here: an opacity of 0.1 gives 25.5, stored as alpha 25.
    w[25] = withAlpha(0xFFFFFF, o15 * 255.0f);
    w[26] = withAlpha(0xFFFFFF, o16 * 255.0f);
    w[27] = withAlpha(0xFFFFFF, o17 * 255.0f);
    w[28] = withAlpha(0x000000, o18 * 255.0f);
    w[29] = withAlpha(0x000000, 255.0f * o19);
    w[30] = withAlpha(0xFFFFFF, 765.0f * o16);
    w[31] = withAlpha(0x808080, 382.5f * o16);
    w[32] = withAlpha(0x666666, 637.5f * o17);
    w[33] = w[0];
    w[34] = 0xFF262626;
    w[35] = w[6];
    w[36] = w[0];
    // With the built-in words, 27 is white at alpha 81 (0.32 * 255 = 81.6), and over opaque black
    // this becomes the solid grey 0xFF515151.
    w[37] = blendOver(w[0], w[27]);
    w[38] = blendOver(w[36], w[26]);
    w[39] = blendOver(w[36], w[25]);
    w[40] = w[5];
    w[41] = blendOver(w[6], w[28]);
    w[42] = w[6];
    w[43] = withAlphaByte(w[6], 0xD8);
    w[44] = w[1];
    w[45] = withAlphaByte(w[5], 0xCC);
    w[46] = w[12];
    w[47] = w[13];
    w[48] = w[20];
    w[49] = w[21];
    w[50] = withAlphaByte(w[22], 0xCC);
    w[51] = 0xFF00D2FF;
    w[52] = 0x4C000000;
    w[53] = w[20];
    w[54] = w[7];
    w[55] = w[12];
    w[56] = w[1];
    w[57] = w[5];
    w[58] = w[3];
    w[59] = w[1];
    const int traces[7] = {10, 13, 12, 9, 7, 6, 14};
    for (int i = 0; i < 7; ++i)
        w[static_cast<std::size_t>(60 + i)] = w[static_cast<std::size_t>(traces[i])];
}

// Works in place on the current values, so calls accumulate, and channels that were rounded or
// capped cannot be recovered by the inverse factor. The factor must not be NaN, which would pass
// through the clamp into an integer cast.
void Palette::scaleBrightness(double factor) {
    if (factor == 1.0)
        return;
    for (int i = 0; i < kPaletteWords; ++i) {
        // Opacity words are float bit patterns; scaling their bytes would turn them into unrelated
        // numbers.
        if (i >= kFirstOpacityWord && i < kFirstDerivedWord)
            continue;
        const ARGB c = colour(i);
        ARGB out = c & 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            // With a factor of 1.25, 0x33 (51) gives 63.75 and is stored as 64, while 0xFF gives
            // 318.75 and stays 255.
            const double v = std::round(static_cast<double>((c >> shift) & 0xFFu) * factor);
            out |= static_cast<ARGB>(std::clamp(v, 0.0, 255.0)) << shift;
        }
        setColour(i, out);
    }
}

Palette Palette::forSkin(int skin, double brightness) {
    Palette p;
    load(p, baseWordsOf(skin));
    // Infinite or NaN brightness counts as 1.0, as std::clamp would hand NaN back unchanged.
    // Scaling after the derivation also reaches the fixed colours that derive() writes, such as
    // word 34.
    p.scaleBrightness(std::isfinite(brightness) ? std::clamp(brightness, 0.75, 1.25) : 1.0);
    return p;
}

const Palette& getPalette() {
    static const Palette palette;
    return palette;
}

} // namespace gui
