/*
 * Holds a window's pixel memory, draws into it through the clip and keeps one dirty span per row.
 * allocate comes first, since it sets the row stride, the storage and the clip that the primitives
 * use. Drawing records no dirty rows itself: the caller reports them with markDirty, reads them
 * back with rowIsDirty and rowSpan, and resets them with clearDirty.
 */
#include "gui/DrawBuffer.h"

#include <algorithm>
#include <cstring>

#include "gui/RenderSupport.h"
#include "platform/AlignedAlloc.h"

namespace gui {

namespace {

template <typename T>
T* allocateArray(std::uint64_t count) {
    return static_cast<T*>(platform::alignedAlloc(static_cast<std::size_t>(count) * sizeof(T)));
}

// Nulls the caller's own pointer, because null is what the other methods test for to detect absent
// storage.
template <typename T>
void freeArray(T*& p) {
    platform::alignedFree(p);
    p = nullptr;
}

} // namespace

// --- ScratchArrays -------------------------------------------------------------------

bool ScratchArrays::reserve(std::int32_t n) {
    if (n <= count)
        return true;
    // The old arrays go before the new ones are requested, so both sets never exist together, and
    // the old contents are lost.
    release();
    for (auto& array : arrays) {
        array = allocateArray<std::int64_t>(static_cast<std::uint64_t>(n));
        // Releasing here also drops the arrays that did succeed, so count is nonzero only when all
        // three exist.
        if (array == nullptr) {
            release();
            return false;
        }
    }
    count = n;
    return true;
}

// The struct has no destructor, so its owner must call this.
void ScratchArrays::release() {
    for (auto& array : arrays)
        freeArray(array);
    count = 0;
}

// --- DrawBufferCommon ----------------------------------------------------------------

DrawBufferCommon::~DrawBufferCommon() {
    freeArray(pixels);
    freeArray(pixels16);
    releaseRows();
    adoptRenderSupport(nullptr);
}

// Passing the block already held keeps it; passing null frees the current one, which is how the
// destructor uses it.
void DrawBufferCommon::adoptRenderSupport(RenderSupport* block) {
    if (renderSupport != nullptr && renderSupport != block)
        freeRenderSupport(renderSupport);
    renderSupport = block;
}

void DrawBufferCommon::releaseRows() {
    freeArray(rowDirty);
    freeArray(rowMinX);
    freeArray(rowMaxX);
}

void DrawBufferCommon::allocate(const Dim& size) {
    const std::int64_t w = std::max<std::int64_t>(size.width(), 0);
    const std::int64_t h = std::max<std::int64_t>(size.height(), 0);
    const auto area = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    // Capacity counts pixels, not sides: after 100 x 50, a 50 x 100 buffer reuses the same 5000
    // entries. Negative sides were raised to 0 above, so the product cannot wrap through a sign.
    if (area > capacity) {
        freeArray(pixels);
        freeArray(pixels16);
        pixels = allocateArray<std::uint32_t>(area);
        // A failed allocation leaves no storage; the next allocate tries again.
        capacity = pixels != nullptr ? area : 0;
        if (pixels != nullptr && bitDepth < 24) {
            pixels16 = allocateArray<std::uint16_t>(area);
            if (pixels16 != nullptr)
                std::memset(pixels16, 0, area * sizeof(std::uint16_t));
        }
    }
    if (static_cast<std::uint64_t>(h) > rowCapacity) {
        releaseRows();
        rowDirty = allocateArray<std::uint8_t>(static_cast<std::uint64_t>(h));
        rowMinX = allocateArray<std::int32_t>(static_cast<std::uint64_t>(h));
        rowMaxX = allocateArray<std::int32_t>(static_cast<std::uint64_t>(h));
        // The three row arrays exist together or not at all, which lets the other methods test
        // rowDirty alone.
        if (rowDirty == nullptr || rowMinX == nullptr || rowMaxX == nullptr) {
            releaseRows();
            rowCapacity = 0;
        } else {
            rowCapacity = static_cast<std::uint64_t>(h);
        }
        dirtyRowEnd = static_cast<std::int32_t>(h);
        dirtyRowBegin = 0;
    }
    // The width is the row stride, so after a size change old pixels would show up in the wrong
    // places even if the storage was kept. They are cleared and every row is marked over its full
    // width.
    if (w != width || h != height) {
        if (pixels != nullptr && area <= capacity)
            std::memset(pixels, 0, area * sizeof(std::uint32_t));
        if (pixels16 != nullptr && area <= capacity)
            std::memset(pixels16, 0, area * sizeof(std::uint16_t));
        if (rowDirty != nullptr) {
            for (std::int64_t y = 0; y < h; ++y) {
                rowDirty[y] = 1;
                rowMinX[y] = 0;
                rowMaxX[y] = static_cast<std::int32_t>(w);
            }
            dirtyRowBegin = 0;
            dirtyRowEnd = static_cast<std::int32_t>(h);
        }
    }
    // Stored only now because the comparison above needs the previous size.
    width = w;
    height = h;
    // Without storage for this size nothing may be drawn: the clip stays empty.
    clip = area <= capacity && pixels != nullptr ? Rect(0, w, 0, h) : Rect();
}

void DrawBufferCommon::setBitDepth(std::int32_t bits) {
    if (static_cast<std::uint32_t>(bits) == bitDepth)
        return;
    bitDepth = static_cast<std::uint32_t>(bits);
    freeArray(pixels16);
    if (bits < 24 && capacity > 0) {
        // Sized by capacity rather than by the current area, so a later allocate that fits the
        // capacity finds the shadow large enough too.
        pixels16 = allocateArray<std::uint16_t>(capacity);
        if (pixels16 != nullptr)
            std::memset(pixels16, 0, capacity * sizeof(std::uint16_t));
    }
}

bool DrawBufferCommon::markDirty(const Rect& r) {
    if (rowDirty == nullptr)
        return false;
    // The + 1 turns inclusive upper bounds into exclusive ones: x 10 to 19 and y 5 to 9 become
    // columns [10, 20) of rows 5 to 9. Clamping collapses a rectangle outside the buffer, which
    // the test below rejects.
    const std::int64_t rowStart = std::clamp<std::int64_t>(r.y0(), 0, height);
    const std::int64_t rowEnd = std::clamp<std::int64_t>(r.y1() + 1, 0, height);
    const std::int64_t xStart = std::clamp<std::int64_t>(r.x0(), 0, width);
    const std::int64_t xEnd = std::clamp<std::int64_t>(r.x1() + 1, 0, width);
    if (rowStart == height || r.y1() + 1 < 1 || rowStart >= rowEnd || r.x1() + 1 < 1 ||
        xStart == width || xStart >= xEnd)
        return false;
    // A row has a single span, so marks are merged: [10, 20) and then [80, 90) leave [10, 90), the
    // gap included.
    for (std::int64_t y = rowStart; y < rowEnd; ++y) {
        rowDirty[y] = 1;
        rowMinX[y] = std::min(rowMinX[y], static_cast<std::int32_t>(xStart));
        rowMaxX[y] = std::max(rowMaxX[y], static_cast<std::int32_t>(xEnd));
    }
    dirtyRowEnd = std::max(dirtyRowEnd, static_cast<std::int32_t>(rowEnd));
    dirtyRowBegin = std::min(dirtyRowBegin, static_cast<std::int32_t>(rowStart));
    return true;
}

void DrawBufferCommon::clearDirty() {
    if (rowDirty != nullptr) {
        // Runs over the row capacity, so rows beyond the present height are reset as well. The
        // minimum becomes the width and the maximum 0, an empty span whose ends the next markDirty
        // replaces outright through min and max.
        for (std::uint64_t y = 0; y < rowCapacity; ++y) {
            rowDirty[y] = 0;
            rowMinX[y] = static_cast<std::int32_t>(width);
            rowMaxX[y] = 0;
        }
    }
    dirtyRowBegin = static_cast<std::int32_t>(height);
    dirtyRowEnd = 0;
}

bool DrawBufferCommon::rowIsDirty(std::int64_t y) const {
    // The range test must precede the array access, as callers may ask for any y.
    return rowDirty != nullptr && y >= 0 && y < height && rowDirty[y] != 0;
}

Dim DrawBufferCommon::rowSpan(std::int64_t y) const {
    if (!rowIsDirty(y))
        return Dim();
    return Dim(rowMinX[y], rowMaxX[y]);
}

// --- DrawBuffer ----------------------------------------------------------------------

void DrawBuffer::fill(ARGB colour) { fillPixels(pixels, width, clip, clip, colour); }

// The clip is passed twice, as the limit and as the rectangle to fill.
void DrawBuffer::blendFill(ARGB colour) { blendFillPixels(pixels, width, clip, clip, colour); }

void DrawBuffer::drawBorder(const Rect& r, const BorderWidths& widths, ARGB colour) {
    drawBorderPixels(pixels, width, clip, r, widths, colour);
}

void DrawBuffer::drawBlendedBorder(const Rect& r, const BorderWidths& widths, ARGB colour) {
    drawBlendedBorderPixels(pixels, width, clip, r, widths, colour);
}

void DrawBuffer::drawEdgeFade(const Rect& r, const BorderWidths& widths, ARGB colour) {
    drawEdgeFadePixels(pixels, width, clip, r, widths, colour);
}

void DrawBuffer::drawCoverage(const float* coverage, const Dim& size, const Loc& position,
                              ARGB colour) {
    if (pixels == nullptr || coverage == nullptr)
        return;
    const std::int64_t w = size.width();
    // With the clip narrowed to the mask's rectangle, the loops below stay inside both the mask
    // and the clip without testing each pixel.
    const Rect old = pushClip(Rect(position.x(), position.x() + w, position.y(),
                                   position.y() + size.height()));
    if (!clip.isEmpty()) {
        const float alpha = static_cast<float>(colour >> 24) * 0.003921569f;
        for (std::int64_t y = clip.y0(); y < clip.y1(); ++y) {
            // Mask rows are w entries apart, buffer rows width entries. Subtracting the position
            // skips the part cut off: at x position -3, column 0 reads mask entry 3.
            const float* c = coverage + (y - position.y()) * w;
            std::uint32_t* row = pixels + y * width;
            for (std::int64_t x = clip.x0(); x < clip.x1(); ++x) {
                const float v = std::clamp(c[x - position.x()] * alpha, 0.0f, 1.0f);
                // Truncates: a colour alpha of 128 with coverage 0.7 gives 89.6, so 89. A result
                // of 0 leaves the pixel untouched.
                const auto a = static_cast<std::uint32_t>(v * 255.0f);
                if (a != 0)
                    blendPremultipliedPixel(row[x], premultiplyColour(colour, a));
            }
        }
    }
    // Runs for an empty clip too; otherwise the narrowed clip would stay in force for later
    // drawing.
    replaceClip(old);
}

void DrawBuffer::copyBitmap(const std::uint32_t* source, const Dim& size, const Loc& position) {
    if (pixels == nullptr || source == nullptr)
        return;
    const Rect old = pushClip(Rect(position.x(), position.x() + size.width(), position.y(),
                                   position.y() + size.height()));
    if (!clip.isEmpty())
        copyPixels(pixels, width, clip, source, size, position);
    replaceClip(old);
}

// Pair each call with replaceClip on the returned rectangle, innermost first when nested.
Rect DrawBuffer::pushClip(const Rect& r) {
    const Rect old = clip;
    if (!(r == clip))
        clip.intersect(r);
    return old;
}

// Does not intersect, so it can widen the clip; nothing here checks r against the buffer's bounds.
Rect DrawBuffer::replaceClip(const Rect& r) {
    const Rect old = clip;
    clip = r;
    return old;
}

} // namespace gui
