#pragma once
// The interface's colours: 67 words, of which 0 to 14 are base colours,
// 15 to 19 opacities stored as floats and 20 to 66 derived from them.
//
// The built-in palette is made once per process (getPalette); a skin is a
// different set of base words with the same derivation, and the brightness
// setting scales the colour channels of every colour word.

#include <array>
#include <cstdint>

#include "gui/Pixels.h"

namespace gui {

inline constexpr int kPaletteWords = 67;
inline constexpr int kBaseColourWords = 15;
inline constexpr int kFirstOpacityWord = 15;
inline constexpr int kFirstDerivedWord = 20;

class Palette {
public:
    /// The built-in palette.
    Palette() { reset(); }

    /// Loads the built-in base words 0 to 19 and derives the rest.
    void reset();
    /// Recomputes words 20 to 66 from words 0 to 19.
    void derive();

    /// Colour word i (0 to 14, 20 to 66).
    ARGB colour(int i) const { return words_[static_cast<std::size_t>(i)]; }
    void setColour(int i, ARGB c) { words_[static_cast<std::size_t>(i)] = c; }
    /// Opacity word i (15 to 19).
    float opacity(int i) const;
    void setOpacity(int i, float value);
    /// The raw word (colours and opacity bit patterns alike).
    std::uint32_t word(int i) const { return words_[static_cast<std::size_t>(i)]; }
    const std::array<std::uint32_t, kPaletteWords>& words() const { return words_; }

    /// Multiplies the red, green and blue bytes of every colour word by
    /// `factor` (rounded, at most 255); alpha and the opacities stay.
    void scaleBrightness(double factor);

    /// The palette of a skin (the option values of the skin setting: 0
    /// built-in, 1 Graphite, 2 Silver, 3 Ocean, 4 High contrast, 7 Midnight,
    /// 8 Studio; any other value is the built-in one) at a brightness, which
    /// is clamped to 0.75 .. 1.25 (1.0 changes nothing).
    static Palette forSkin(int skin, double brightness = 1.0);

private:
    std::array<std::uint32_t, kPaletteWords> words_{};
};

/// The program-wide built-in palette, made on the first call (thread-safe).
const Palette& getPalette();

} // namespace gui
