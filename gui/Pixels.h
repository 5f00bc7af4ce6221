#pragma once
// Colour arithmetic and raster primitives on a bare pixel array.
//
// Pixels and colours are 32-bit words 0xAARRGGBB. Colours passed in are
// straight ARGB; pixels in an array are premultiplied. The integer blend uses
// the factor 256 - alpha (standing for (255 - alpha) / 255) and premultiplies
// with (alpha + 1) / 256, so alpha 255 stores the colour and alpha 0 keeps the
// pixel exactly. Every primitive draws inside the rectangles it is given and
// nothing else; all run on the interface's main thread.

#include <cstdint>

#include "gui/Geometry.h"

namespace gui {

using ARGB = std::uint32_t;

/// Border widths: left, right, top and bottom band, in pixels.
struct BorderWidths {
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;

    bool allZero() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
};

/// The premultiplied colour of `rgb` (low 24 bits) at alpha `alpha` (0 to 255).
inline ARGB premultiplyColour(std::uint32_t rgb, std::uint32_t alpha) {
    const std::uint32_t f = alpha + 1;
    return (alpha << 24) | ((((rgb & 0xFF00FFu) * f) >> 8) & 0xFF00FFu) |
           ((((rgb & 0xFF00u) * f) >> 8) & 0xFF00u);
}

/// The integer blend of the premultiplied colour `p` over the pixel `d`.
inline void blendPremultipliedPixel(std::uint32_t& d, ARGB p) {
    const std::uint32_t k = 256u - (p >> 24);
    d = ((((d >> 24) * k) >> 8) << 24) + p + ((((d & 0xFF00u) * k) >> 8) & 0xFF00u) +
        ((((d & 0xFF00FFu) * k) >> 8) & 0xFF00FFu);
}

/// Straight-alpha source-over of `over` on `under`, in single precision,
/// rounded to the nearest integer per channel.
ARGB blendOver(ARGB under, ARGB over);

/// Stores `value` in every pixel of a ∩ b.
void fillPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& a, const Rect& b,
                ARGB value);
/// Blends the straight colour over every pixel of a ∩ b.
void blendFillPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& a, const Rect& b,
                     ARGB colour);
/// Fill of (x0, x1, y0, y1) without clipping.
void fillRect(std::uint32_t* pixels, std::int64_t stride, std::int64_t x0, std::int64_t x1,
              std::int64_t y0, std::int64_t y1, ARGB value);
/// Blended fill of (x0, x1, y0, y1) without clipping.
void blendFillRect(std::uint32_t* pixels, std::int64_t stride, std::int64_t x0, std::int64_t x1,
                   std::int64_t y0, std::int64_t y1, ARGB colour);

/// Solid border bands of `rect` inside `clip`, the colour stored unblended.
void drawBorderPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                      const Rect& rect, const BorderWidths& widths, ARGB colour);
/// Border bands blended over the pixels.
void drawBlendedBorderPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                             const Rect& rect, const BorderWidths& widths, ARGB colour);
/// Bands that fade from the full colour at the outer edge to nothing at their
/// inner edge; where bands meet the stronger one wins.
void drawEdgeFadePixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                        const Rect& rect, const BorderWidths& widths, ARGB colour);

/// Copies the source pixels (w x h, placed at `position`) into exactly `rect`,
/// which the caller keeps inside both the target and the placement.
void copyPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& rect,
                const std::uint32_t* source, const Dim& sourceSize, const Loc& position);
/// As copyPixels, blending each premultiplied source pixel over the target.
void blendBitmap(std::uint32_t* pixels, std::int64_t stride, const Rect& rect,
                 const std::uint32_t* source, const Dim& sourceSize, const Loc& position);

} // namespace gui
