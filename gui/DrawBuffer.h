#pragma once
// The window's pixel buffer: 32-bit premultiplied pixels, 64-byte aligned,
// a clip rectangle that every primitive respects, row-wise dirty spans and
// the render-support block of the display renderers.
//
// Used on the interface's main thread only. A buffer whose pixel storage
// could not be allocated draws nothing.

#include <cstdint>

#include "gui/Geometry.h"
#include "gui/Pixels.h"

namespace gui {

struct RenderSupport;

/// Work space of the waveform and spectrum renderers: three arrays of count
/// 8-byte entries. Grows only; contents are undefined after a growth.
struct ScratchArrays {
    std::int32_t count = 0;
    std::int64_t* arrays[3] = {nullptr, nullptr, nullptr};

    /// Makes room for `n` entries per array (frees and re-allocates when n
    /// exceeds count). Returns false when an allocation failed (count is 0 then).
    bool reserve(std::int32_t n);
    /// Frees the three arrays.
    void release();
};

/// The buffer's storage interface: allocation and display depth. Buffers are
/// 64-byte aligned objects, like their pixel arrays.
class alignas(64) DrawBufferBase {
public:
    virtual ~DrawBufferBase() = default;
    /// Makes the buffer `size` pixels large (called on every size change).
    virtual void allocate(const Dim& size) = 0;
    /// Bits per pixel of the display (a 16-bit shadow exists below 24).
    virtual void setBitDepth(std::int32_t bits) = 0;
};

/// Storage, clip and dirty bookkeeping of the pixel buffer.
class DrawBufferCommon : public DrawBufferBase {
public:
    DrawBufferCommon() = default;
    ~DrawBufferCommon() override;
    DrawBufferCommon(const DrawBufferCommon&) = delete;
    DrawBufferCommon& operator=(const DrawBufferCommon&) = delete;

    /// Grows the arrays when needed (never shrinks them); a changed size
    /// clears the pixels and marks every row dirty; the clip becomes the
    /// whole buffer.
    void allocate(const Dim& size) override;
    void setBitDepth(std::int32_t bits) override;

    /// Records the rectangle (upper bounds inclusive) row by row; returns
    /// whether anything inside the buffer was marked.
    bool markDirty(const Rect& r);
    /// Forgets every dirty span (after the rows were presented).
    void clearDirty();

    std::uint32_t* pixelData() { return pixels; }
    const std::uint32_t* pixelData() const { return pixels; }
    std::uint16_t* pixelData16() { return pixels16; }
    std::int64_t bufferWidth() const { return width; }
    std::int64_t bufferHeight() const { return height; }
    std::uint64_t pixelCapacity() const { return capacity; }
    std::int32_t displayBitDepth() const { return static_cast<std::int32_t>(bitDepth); }
    const Rect& currentClip() const { return clip; }

    std::int32_t dirtyBegin() const { return dirtyRowBegin; }
    std::int32_t dirtyEnd() const { return dirtyRowEnd; }
    /// Whether row y holds a dirty span, and the span [begin, end).
    bool rowIsDirty(std::int64_t y) const;
    Dim rowSpan(std::int64_t y) const;

    /// The render-support block (owned; null until the window fills one).
    RenderSupport* renderSupportBlock() const { return renderSupport; }
    /// Takes ownership of a block from makeRenderSupport (frees a previous one).
    void adoptRenderSupport(RenderSupport* block);

protected:
    std::int32_t dirtyRowEnd = 0;
    std::int32_t dirtyRowBegin = 0;
    std::uint8_t* rowDirty = nullptr;
    std::int32_t* rowMinX = nullptr;
    std::int32_t* rowMaxX = nullptr;
    RenderSupport* renderSupport = nullptr;
    std::uint32_t* pixels = nullptr;
    std::uint16_t* pixels16 = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t rowCapacity = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    Rect clip;
    std::uint32_t bitDepth = 32;

private:
    void releaseRows();
};

/// The drawing primitives of the pixel buffer; all draw inside the clip.
class DrawBuffer : public DrawBufferCommon {
public:
    /// Every clip pixel becomes the colour, alpha included.
    void fill(ARGB colour);
    /// Blends the colour over every clip pixel.
    void blendFill(ARGB colour);
    /// Solid border bands, stored unblended.
    void drawBorder(const Rect& r, const BorderWidths& widths, ARGB colour);
    /// Border bands blended over the pixels.
    void drawBlendedBorder(const Rect& r, const BorderWidths& widths, ARGB colour);
    /// Bands fading from the colour at the edge to nothing inward.
    void drawEdgeFade(const Rect& r, const BorderWidths& widths, ARGB colour);
    /// A coverage mask (w x h floats 0 to 1, row by row) at `position` in the
    /// colour: how glyphs are drawn.
    void drawCoverage(const float* coverage, const Dim& size, const Loc& position, ARGB colour);
    /// Copies a w x h bitmap to `position` unchanged.
    void copyBitmap(const std::uint32_t* source, const Dim& size, const Loc& position);

    /// Narrows the clip to its intersection with r; returns the previous clip.
    Rect pushClip(const Rect& r);
    /// Sets the clip to r; returns the previous clip.
    Rect replaceClip(const Rect& r);
};

} // namespace gui
