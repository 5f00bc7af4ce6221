#pragma once
// The drawing machinery the waveform, multiplex, goniometer and DC waveform
// renderers share. They do not draw lines into pixels: they accumulate
// intensities (0 .. 254) into byte maps that their parameter keeps per view,
// then colour the whole bitmap from the maps through the colour ramps of the
// window's display tables.
//
// A map for a content of w x h pixels holds (w + 5) x (h + 1) bytes, row
// stride w + 5: the extra columns and row take the right and lower halves of
// splats at the edges, and columns w + 1 .. w + 3 the saved seam of a rolling
// picture. Main thread only; nothing here allocates except the display
// tables' scratch arrays, which only grow.

#include <cstddef>
#include <cstdint>

#include "gui/RenderSupport.h"

class Model;

namespace gui {

class DrawBuffer;

namespace wave {

inline constexpr std::uint32_t kBlack = 0xFF000000u;

/// Bytes of a map for a content of w x h pixels.
inline std::size_t mapBytes(std::int64_t w, std::int64_t h) {
    return static_cast<std::size_t>((w + 5) * (h + 1));
}

/// One byte map of a content of w x h pixels, addressed with `stride`.
struct ByteMap {
    std::uint8_t* bytes = nullptr;
    std::int64_t stride = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;

    ByteMap() = default;
    ByteMap(std::uint8_t* b, std::int64_t width, std::int64_t height)
        : bytes(b), stride(width + 5), w(width), h(height) {}

    std::uint8_t& at(std::int64_t x, std::int64_t y) { return bytes[y * stride + x]; }
    std::uint8_t at(std::int64_t x, std::int64_t y) const { return bytes[y * stride + x]; }
    /// Zeroes the visible area (h rows of w bytes).
    void clearVisible();
    /// Replaces every byte of the visible area by its decayed value.
    void decayVisible();
};

/// The tables of `buffer`'s window, or one built for the process when the
/// buffer has none (an off-screen buffer).
RenderSupport& tablesOf(DrawBuffer* buffer);

/// The margin divisor: 8 with the display's own margin flag or the Model's
/// display-margin flag, else 25.
int marginDivisor(bool ownFlag, const Model* model);

/// The vertical mapping of audio values (full scale +-32768) to rows of a
/// content `h` pixels high.
struct VerticalScale {
    std::int64_t h = 0;
    std::int64_t margin = 0;
    std::int64_t usable = 0;
    float scale = 0.0f;
    float centre = 0.0f;

    VerticalScale(std::int64_t height, int divisor);
    /// The row of v, clamped to 0 .. h - 1. A value that is not finite or
    /// lands beyond 400,000 rows goes to the middle row ((h + 1) / 2 for the
    /// first point of a picture, which starts its first segment there).
    float row(float v, bool firstPoint = false) const;
    /// The truncated row of v clamped to 0 .. h - 1 (coverage columns).
    std::int64_t truncatedRow(float v) const;
};

/// Splats a point into `map` with the 1/8-pixel splat table: the four bytes
/// go to (x, y) .. (x + 1, y + 1), each combined by maximum. x and y are at
/// least 0; the map's extra column and row take the right and lower halves.
void splat(ByteMap& map, const RenderSupport& tables, float x, float y);

/// A trace of samples with an optional highlight: flags[i >> shift] non-zero
/// marks sample i.
struct Trace {
    const float* samples = nullptr;
    const float* flags = nullptr;
    int shift = 0;
    std::int32_t count = 0;
    bool flagged(std::int32_t i) const { return flags != nullptr && flags[i >> shift] != 0.0f; }
};

/// Line mode (at most four samples per pixel): samples start .. count - 1 at
/// x = i p, each joined to the one before by splats at most a pixel apart;
/// flagged points and steps between two flagged samples go into `b` too.
void drawLines(ByteMap& a, ByteMap* b, const RenderSupport& tables, const VerticalScale& v,
               const Trace& trace, std::int32_t start, float p);

/// The first sample coverage mode reads for a picture that starts at `start`.
std::int32_t coverageFirstSample(std::int32_t start, float p);

/// Coverage mode (more than four samples per pixel): each column is reduced
/// to four quarter-column ranges spread over the neighbouring quarters, and
/// each row gets 52 per quarter that covers it. Returns false when the
/// scratch arrays could not be had (nothing is drawn then).
bool drawCoverage(ByteMap& a, ByteMap* b, RenderSupport& tables, const VerticalScale& v,
                  const Trace& trace, std::int32_t start, float p);

/// Writes column x of `map` from four sorted tops and bottoms: 52 per
/// quarter that covers a row, 207 where all four do (rows t3 .. b0). Rows
/// outside the map are skipped.
void writeCoverageColumn(ByteMap& map, std::int64_t x, const std::int64_t (&t)[4],
                         const std::int64_t (&b)[4]);

/// Colours w x h pixels: the trace ramp of A, or with B the brighter (as
/// unsigned words) of the weighted trace and weighted highlight ramps, opaque.
void colourTrace(std::uint32_t* pixels, const ByteMap& a, const ByteMap* b, const RenderSupport& tables);

/// Raises every colour channel of `pixel` below `floor` to it; opaque.
inline void brighten(std::uint32_t& pixel, std::uint32_t floor) {
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (((pixel >> shift) & 0xFFu) < floor ? floor : (pixel >> shift) & 0xFFu) << shift;
    pixel = out;
}

/// The waveform grid: full scale (rows m and h - 1 - m) at 0x20, zero (row
/// (h - 1) / 2) at 0x40.
void drawWaveGrid(std::uint32_t* pixels, std::int64_t w, std::int64_t h, std::int64_t margin);

} // namespace wave
} // namespace gui
