/*
 * Writes colours and bitmaps into a caller's buffer of 32-bit pixels, with the stride counted in
 * pixels, not bytes. Rectangles are half-open: x1 and y1 are the first column and row outside. The
 * fill and border functions taking two rectangles clip one against the other before touching
 * memory, while fillRect, blendFillRect and the bitmap functions rely on the caller for bounds
 * inside the buffer. Blending premultiplies a plain colour first and then combines it pixel by
 * pixel; borders and bitmaps each share one walker that takes the pixel operation as a callable.
 */
#include "gui/Pixels.h"

#include <algorithm>

namespace gui {

namespace {

constexpr float kInv255 = 0.003921569f;

// The common part of two rectangles as loop bounds; false when it is empty.
bool overlap(const Rect& a, const Rect& b, Rect& out) {
    // Columns 0 to 10 and 8 to 20 give 8 to 10. Rectangles that merely touch, such as 0 to 10 and
    // 10 to 20, give an empty range and false; out is overwritten in either case.
    out = Rect(std::max(a.x0(), b.x0()), std::min(a.x1(), b.x1()), std::max(a.y0(), b.y0()),
               std::min(a.y1(), b.y1()));
    return out.x1() - out.x0() >= 1 && out.y1() - out.y0() >= 1;
}

// Walks the band pixels of `rect` inside `clip`, calling put(pixel, x, y,
// fullRow) for each: full rows are those of the top and bottom bands, other
// rows contribute only their left and right band columns.
template <typename Put>
void forEachBandPixel(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                      const Rect& rect, const BorderWidths& w, Put put) {
    // The band limits below come from rect, not from the clipped area, so clipping cuts a border
    // off instead of moving it to the clip edge.
    Rect area;
    if (!overlap(rect, clip, area))
        return;
    const std::int64_t topEnd = rect.y0() + w.top;
    const std::int64_t bottomStart = rect.y1() - w.bottom;
    const std::int64_t leftEnd = rect.x0() + w.left;
    const std::int64_t rightStart = rect.x1() - w.right;
    const bool sideBands = w.left > 0 || w.right > 0;
    for (std::int64_t y = area.y0(); y < area.y1(); ++y) {
        std::uint32_t* row = pixels + y * stride;
        const bool fullRow = y < topEnd || y >= bottomStart;
        if (fullRow) {
            for (std::int64_t x = area.x0(); x < area.x1(); ++x)
                put(row[x], x, y);
            continue;
        }
        if (!sideBands)
            continue;
        // Kept within the area, as a left band may be wider than what the clip leaves visible.
        const std::int64_t leftStop = std::min(leftEnd, area.x1());
        for (std::int64_t x = area.x0(); x < leftStop; ++x)
            put(row[x], x, y);
        // Starting no earlier than leftStop keeps overlapping side bands from visiting a pixel
        // twice, which would blend it twice. For columns 0 to 10 with both bands 6 wide, the left
        // loop covers 0 to 5 and this one 6 to 9, although the right band begins at 4.
        for (std::int64_t x = std::max(rightStart, std::max(leftStop, area.x0())); x < area.x1();
             ++x)
            put(row[x], x, y);
    }
}

} // namespace

// Source-over for colours with straight alpha: the channels are weighted by both alphas and then
// divided by the resulting alpha. White at alpha 0x80 over opaque black gives 0xFF808080.
ARGB blendOver(ARGB under, ARGB over) {
    const float ao = static_cast<float>(over >> 24) * kInv255;
    const float au = static_cast<float>(under >> 24) * kInv255;
    const float k = (1.0f - ao) * au;
    const float a = ao + k;
    // Two fully transparent colours give a total alpha of 0; the zero reciprocal avoids the
    // division and makes the result 0.
    const float inv = a != 0.0f ? 1.0f / a : 0.0f;
    ARGB result = static_cast<ARGB>(static_cast<std::int32_t>(a * 255.0f + 0.5f)) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float u = static_cast<float>((under >> shift) & 0xFFu);
        const float o = static_cast<float>((over >> shift) & 0xFFu);
        // Adding 0.5 before the cast rounds to the nearest value, where the cast alone would round
        // down.
        const auto c = static_cast<std::int32_t>((u * k + o * ao) * inv + 0.5f);
        result |= static_cast<ARGB>(c & 0xFF) << shift;
    }
    return result;
}

// No clipping and no null check: the range must lie in the buffer and x0 must not exceed x1,
// because std::fill needs an ordered range. The value replaces the pixel, alpha included.
void fillRect(std::uint32_t* pixels, std::int64_t stride, std::int64_t x0, std::int64_t x1,
              std::int64_t y0, std::int64_t y1, ARGB value) {
    for (std::int64_t y = y0; y < y1; ++y)
        std::fill(pixels + y * stride + x0, pixels + y * stride + x1, value);
}

void blendFillRect(std::uint32_t* pixels, std::int64_t stride, std::int64_t x0, std::int64_t x1,
                   std::int64_t y0, std::int64_t y1, ARGB colour) {
    const std::uint32_t alpha = colour >> 24;
    if (alpha == 0)
        return;
    // An opaque colour hides what lies below, so the pixels can be overwritten without being read.
    if (alpha == 255) {
        fillRect(pixels, stride, x0, x1, y0, y1, colour);
        return;
    }
    // The colour is the same for the whole area, so it is premultiplied once outside the loops.
    const ARGB p = premultiplyColour(colour, alpha);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint32_t* row = pixels + y * stride;
        for (std::int64_t x = x0; x < x1; ++x)
            blendPremultipliedPixel(row[x], p);
    }
}

// The two rectangles are interchangeable, as only their common part is filled. A value with alpha
// 0 is still written, so this can clear an area to transparent.
void fillPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& a, const Rect& b,
                ARGB value) {
    Rect r;
    if (pixels != nullptr && overlap(a, b, r))
        fillRect(pixels, stride, r.x0(), r.x1(), r.y0(), r.y1(), value);
}

void blendFillPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& a, const Rect& b,
                     ARGB colour) {
    Rect r;
    if (pixels != nullptr && overlap(a, b, r))
        blendFillRect(pixels, stride, r.x0(), r.x1(), r.y0(), r.y1(), colour);
}

// Stores the colour as it is, without premultiplying or mixing. Unlike in fillPixels, alpha 0
// means nothing is drawn.
void drawBorderPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                      const Rect& rect, const BorderWidths& widths, ARGB colour) {
    if (pixels == nullptr || (colour >> 24) == 0 || widths.allZero())
        return;
    forEachBandPixel(pixels, stride, clip, rect, widths,
                     [colour](std::uint32_t& px, std::int64_t, std::int64_t) { px = colour; });
}

// Corners get the same strength as the sides, since the walker hands over each band pixel once.
void drawBlendedBorderPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                             const Rect& rect, const BorderWidths& widths, ARGB colour) {
    if (pixels == nullptr || (colour >> 24) == 0 || widths.allZero())
        return;
    const ARGB p = premultiplyColour(colour, colour >> 24);
    forEachBandPixel(pixels, stride, clip, rect, widths,
                     [p](std::uint32_t& px, std::int64_t, std::int64_t) {
                         blendPremultipliedPixel(px, p);
                     });
}

void drawEdgeFadePixels(std::uint32_t* pixels, std::int64_t stride, const Rect& clip,
                        const Rect& rect, const BorderWidths& w, ARGB colour) {
    const float alpha = static_cast<float>(colour >> 24);
    if (pixels == nullptr || alpha == 0.0f || w.allZero())
        return;
    // Reciprocals in single precision, as the fade factors are products.
    const float invL = w.left > 0 ? 1.0f / static_cast<float>(w.left) : 0.0f;
    const float invR = w.right > 0 ? 1.0f / static_cast<float>(w.right) : 0.0f;
    const float invT = w.top > 0 ? 1.0f / static_cast<float>(w.top) : 0.0f;
    const float invB = w.bottom > 0 ? 1.0f / static_cast<float>(w.bottom) : 0.0f;
    std::int64_t rowOf = -1;
    float rowFactor = 0.0f;
    forEachBandPixel(pixels, stride, clip, rect, w,
                     [&](std::uint32_t& px, std::int64_t x, std::int64_t y) {
                         // The vertical factor depends on y alone and the walker finishes one row
                         // before starting the next, so it is computed at the first pixel of a row
                         // and reused for the rest.
                         if (y != rowOf) {
                             rowOf = y;
                             float top = 0.0f, bottom = 0.0f;
                             if (w.top > 0 && y < rect.y0() + w.top)
                                 top = static_cast<float>(rect.y0() + w.top - y) * invT;
                             if (w.bottom > 0 && y >= rect.y1() - w.bottom)
                                 bottom = static_cast<float>(y - (rect.y1() - w.bottom)) * invB;
                             rowFactor = std::max(top, bottom);
                         }
                         float left = 0.0f, right = 0.0f;
                         if (w.left > 0 && x < rect.x0() + w.left)
                             left = static_cast<float>(rect.x0() + w.left - x) * invL;
                         if (w.right > 0 && x >= rect.x1() - w.right)
                             right = static_cast<float>(x - (rect.x1() - w.right)) * invR;
                         // The strongest factor wins instead of the sum, so corners never exceed
                         // the colour's own alpha. With alpha 255, a factor of 0.75 gives 191.25,
                         // truncated to 191.
                         const auto a = static_cast<std::uint32_t>(
                             std::max(std::max(left, right), rowFactor) * alpha);
                         blendPremultipliedPixel(px, premultiplyColour(colour, a));
                     });
}

namespace {

// Visits the target pixels of `rect` with their source pixel of a bitmap
// placed at `position`.
template <typename Op>
void forEachSourcePixel(std::uint32_t* pixels, std::int64_t stride, const Rect& rect,
                        const std::uint32_t* source, const Dim& sourceSize, const Loc& position,
                        Op op) {
    if (pixels == nullptr || source == nullptr)
        return;
    // Source rows are packed, so the bitmap's width is also its stride. Only the right and bottom
    // ends are limited here: rect must not start left of or above position, and must lie inside
    // the target. A bitmap 10 wide placed at x 5 with a rect from 8 to 30 is drawn over columns 8
    // to 14, reading source columns 3 to 9.
    const std::int64_t w = sourceSize.width();
    const std::int64_t yEnd = std::min(position.y() + sourceSize.height(), rect.y1());
    const std::int64_t xEnd = std::min(position.x() + w, rect.x1());
    for (std::int64_t y = rect.y0(); y < yEnd; ++y) {
        const std::uint32_t* from = source + (y - position.y()) * w;
        std::uint32_t* row = pixels + y * stride;
        for (std::int64_t x = rect.x0(); x < xEnd; ++x)
            op(row[x], from[x - position.x()]);
    }
}

} // namespace

// Overwrites the target including its alpha, so transparent source pixels erase what was there.
void copyPixels(std::uint32_t* pixels, std::int64_t stride, const Rect& rect,
                const std::uint32_t* source, const Dim& sourceSize, const Loc& position) {
    forEachSourcePixel(pixels, stride, rect, source, sourceSize, position,
                       [](std::uint32_t& d, std::uint32_t s) { d = s; });
}

// Source pixels go to the blend unchanged, whereas the fills run their colour through
// premultiplyColour first; the bitmap must therefore already hold premultiplied pixels.
void blendBitmap(std::uint32_t* pixels, std::int64_t stride, const Rect& rect,
                 const std::uint32_t* source, const Dim& sourceSize, const Loc& position) {
    forEachSourcePixel(pixels, stride, rect, source, sourceSize, position,
                       [](std::uint32_t& d, std::uint32_t s) { blendPremultipliedPixel(d, s); });
}

} // namespace gui
