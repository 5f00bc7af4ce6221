#pragma once
// Fixtures of the meter and display tests: a small draw buffer the renderers
// draw into, read back pixel by pixel, and the palette colours they use.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../controls/ControlsTestSupport.h"
#include "gui/DrawBuffer.h"
#include "gui/Palette.h"

namespace gui::test {

/// A colour no renderer uses: shows which pixels were left alone.
inline constexpr std::uint32_t kUntouched = 0xFF123456u;

class DisplayFixture : public ControlsFixture {
protected:
    /// The popup layer spans the window: it must not paint over the meters.
    DisplayFixture() {
        root->popups.setBackgroundOpacity(0.0f);
        root->popups.setBorderOpacity(0.0f);
    }
    /// A w x h buffer filled with kUntouched.
    void canvas(std::int64_t w, std::int64_t h) {
        buffer.allocate(Dim(w, h));
        buffer.replaceClip(Rect(0, w, 0, h));
        buffer.fill(kUntouched);
    }
    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        return buffer.pixelData()[y * buffer.bufferWidth() + x];
    }
    static std::uint32_t entry(int i) { return getPalette().colour(i); }
    /// The pixel the colour of entry `over` gives when drawn over entry `under`
    /// the way the renderers draw it (a plain fill when opaque, else a blend).
    static std::uint32_t over(int overEntry, int underEntry = 33) {
        DrawBuffer one;
        one.allocate(Dim(1, 1));
        one.fill(entry(underEntry));
        const std::uint32_t c = entry(overEntry);
        if ((c >> 24) == 0xFFu)
            one.fill(c);
        else
            one.blendFill(c);
        return one.pixelData()[0];
    }
    using Legend = std::vector<std::pair<std::uint32_t, char>>;
    /// The pixels of row y as a string of one letter per pixel, through
    /// `legend` (colour -> letter); '?' for a colour not in it.
    std::string row(std::int64_t y, const Legend& legend) const { return line(y, legend, false); }
    /// The same for column x, top to bottom.
    std::string column(std::int64_t x, const Legend& legend) const { return line(x, legend, true); }

    DrawBuffer buffer;

private:
    std::string line(std::int64_t at, const Legend& legend, bool vertical) const {
        std::string s;
        const std::int64_t n = vertical ? buffer.bufferHeight() : buffer.bufferWidth();
        for (std::int64_t k = 0; k < n; ++k) {
            const std::uint32_t px = vertical ? this->at(at, k) : this->at(k, at);
            char c = '?';
            for (const auto& [colour, letter] : legend)
                if (px == colour)
                    c = letter;
            s += c;
        }
        return s;
    }
};

} // namespace gui::test
