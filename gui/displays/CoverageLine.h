#pragma once
// Anti-aliased curves for the equaliser and multiband displays: lines add
// their coverage (0 .. 1 per pixel, more where lines overlap) into a buffer
// of w x h floats, which is then composited over the bitmap in one colour.
// Main thread only; nothing here allocates.

#include <cstdint>
#include <vector>

namespace gui {

/// A coverage buffer of w x h floats, row by row.
struct CoverageTarget {
    float* cells = nullptr;
    std::int64_t w = 0;
    std::int64_t h = 0;

    void clear();
    /// Adds `amount` at (x, y) when it is above 0 and the cell lies inside.
    void add(std::int64_t x, std::int64_t y, float amount);
};

/// A span of one major-axis column c from minor position a to b with weight
/// wt: half the weight at each end, split between the two cells around it.
/// For a steep line the cell is (column p, row c), otherwise (column c, row p).
void addCoverageSpan(CoverageTarget& target, std::int64_t c, float a, float b, float wt, bool steep);

/// A line from (x0, y0) to (x1, y1), walked along its major axis.
void drawCoverageLine(CoverageTarget& target, float x0, float y0, float x1, float y1);

/// Blends `rgb` over the bitmap (w x h, stride w) with each cell's coverage
/// as its alpha (full from 1 on).
void compositeCoverage(const CoverageTarget& target, std::uint32_t* pixels, std::uint32_t rgb);

/// A coverage buffer the renderers own, sized with their bitmaps.
class CoverageBuffer {
public:
    /// Holds at least w x h cells and clears them. Not for the audio threads.
    void resize(std::int64_t w, std::int64_t h);
    /// The buffer cleared, as a target of the current size.
    CoverageTarget target();

private:
    std::vector<float> cells_;
    std::int64_t w_ = 0;
    std::int64_t h_ = 0;
};

} // namespace gui
