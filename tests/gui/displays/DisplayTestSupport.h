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
    /// The pixels of row y as a string of one letter per pixel, through `legend`
    /// (colour -> letter); '?' for a colour not in it.
    std::string row(std::int64_t y, const std::vector<std::pair<std::uint32_t, char>>& legend) const {
        std::string s;
        for (std::int64_t x = 0; x < buffer.bufferWidth(); ++x) {
            char c = '?';
            for (const auto& [colour, letter] : legend)
                if (at(x, y) == colour)
                    c = letter;
            s += c;
        }
        return s;
    }
    std::string column(std::int64_t x, const std::vector<std::pair<std::uint32_t, char>>& legend) const {
        std::string s;
        for (std::int64_t y = 0; y < buffer.bufferHeight(); ++y) {
            char c = '?';
            for (const auto& [colour, letter] : legend)
                if (at(x, y) == colour)
                    c = letter;
            s += c;
        }
        return s;
    }

    DrawBuffer buffer;
};

} // namespace gui::test
