#pragma once
// Counting what a display draws in a window of another process: the rows of
// an area that hold pixels of a colour class. Include it last (it brings the
// X headers, whose macros clash with plain words).

#include "gui/XvfbWindowCapture.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace gui::test {

/// A display's trace colour: blue well above red (nothing else the displays
/// draw has it).
inline bool traceColour(std::uint32_t pixel) {
    const int r = static_cast<int>(pixel >> 16 & 0xFF), b = static_cast<int>(pixel & 0xFF);
    return b > 120 && b > r + 60;
}

/// A display's highlight colour: red well above green and blue.
inline bool highlightColour(std::uint32_t pixel) {
    const int r = static_cast<int>(pixel >> 16 & 0xFF), g = static_cast<int>(pixel >> 8 & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    return r > 150 && r > g + 80 && r > b + 80;
}

/// The number of rows of the area at (x, y) of `w` × `h` of `window` that
/// hold at least one pixel of the colour class `is`.
inline int rowsWith(const std::string& display, const std::string& window, int x, int y, int w,
                    int h, const std::function<bool(std::uint32_t)>& is = traceColour) {
    const std::vector<std::uint32_t> area = windowArea(display, window, x, y, w, h);
    std::set<int> rows;
    for (std::size_t i = 0; i < area.size(); ++i)
        if (is(area[i]))
            rows.insert(static_cast<int>(i) / w);
    return static_cast<int>(rows.size());
}

} // namespace gui::test
