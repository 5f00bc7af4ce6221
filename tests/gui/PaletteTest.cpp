/*
 * Checks how colours are chosen and derived, by comparing exact 32-bit words with alpha in the top
 * byte. A StateColour starts from a default, takes entries keyed by flag masks, and settles on its
 * current colour when resolve() is called with the active flags. A Palette holds base words and
 * opacities from which derive() computes further words, and forSkin() builds a whole palette with
 * an optional brightness. Expected blends come from gui::blendOver, so a change to that function
 * moves both sides of those checks.
 */
#include "gui/Palette.h"
#include "gui/StateColour.h"

#include <gtest/gtest.h>

#include <set>

#include "params/options/OptionTables.h"

using gui::Palette;
using gui::StateColour;

TEST(StateColour, ResolvesByTheSmallestFittingMaskFirst) {
    // Without entries, any set of flags leads to the default colour.
    StateColour plain(0xFF000000);
    for (std::uint64_t flags : {0ull, 1ull, 0xFFFFull}) {
        plain.resolve(flags);
        EXPECT_EQ(plain.current(), 0xFF000000u);
    }

    StateColour c(0xFF000000);
    c.setForState(0xFF808080, 1, false);
    // The last argument makes this entry blend over the colour found so far instead of replacing
    // it. Flags 17 = 16 + 1 therefore blend over the grey of mask 1, while 16 alone blends over
    // the black default.
    c.setForState(0x80FFFFFF, 16, true);
    struct Case {
        std::uint64_t flags;
        std::uint32_t expected;
    } cases[] = {
        {17, gui::blendOver(0xFF808080, 0x80FFFFFF)},
        {16, gui::blendOver(0xFF000000, 0x80FFFFFF)},
        {2, 0xFF000000},
        {1, 0xFF808080},
    };
    for (const auto& k : cases) {
        c.resolve(k.flags);
        EXPECT_EQ(c.current(), k.expected) << k.flags;
    }

    // A mask fits only if all its bits are set. Flags 3 fit both masks and the smaller one, 1,
    // wins; flags 2 cover just half of mask 3, so the default stays.
    StateColour overlap(0xFF000000);
    overlap.setForState(0xFF111111, 1, false);
    overlap.setForState(0xFF333333, 3, false);
    overlap.resolve(3);
    EXPECT_EQ(overlap.current(), 0xFF111111u);
    overlap.resolve(2);
    EXPECT_EQ(overlap.current(), 0xFF000000u);
    overlap.setForState(0xFF444444, 1, false); // replaces the entry
    overlap.resolve(1);
    EXPECT_EQ(overlap.current(), 0xFF444444u);
}

TEST(StateColour, ResolveReportsOnlyChanges) {
    StateColour c(0xFF000000);
    c.setForState(0xFFFFFFFF, 4, false);
    EXPECT_TRUE(c.resolve(4));
    EXPECT_FALSE(c.resolve(4));
    EXPECT_FALSE(c.resolve(5)); // same colour by another flag set
    EXPECT_TRUE(c.resolve(0));
    // The flags do not change after this, but the colour does, so resolve() may not skip its work
    // merely because it sees the same flags again.
    c.setDefault(0xFF000001);
    EXPECT_TRUE(c.resolve(0));
}

TEST(Palette, BuiltInWords) {
    const Palette& p = gui::getPalette();
    EXPECT_EQ(&p, &gui::getPalette());
    struct Case {
        int word;
        std::uint32_t value;
    } cases[] = {
        {0, 0xFF000000},  {14, 0xFFFF6060}, {20, 0xFF00D2FF}, {24, 0x54FFFFFF}, {25, 0x19FFFFFF},
        {26, 0x33FFFFFF}, {27, 0x51FFFFFF}, {28, 0x7F000000}, {29, 0xB2000000}, {30, 0x99FFFFFF},
        {31, 0x4C808080}, {32, 0xCC666666}, {34, 0xFF262626}, {37, 0xFF515151}, {38, 0xFF333333},
        {39, 0xFF191919}, {41, 0xFF808080}, {43, 0xD8FFFFFF}, {45, 0xCC999999}, {50, 0xCC821E82},
        {52, 0x4C000000}, {58, 0xFF666666}, {60, 0xFF00D2FF}, {61, 0xFF00FF00}, {65, 0xFFFFFFFF},
        {66, 0xFFFF6060},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.word(c.word), c.value) << "word " << c.word;
    EXPECT_FLOAT_EQ(p.opacity(17), 0.32f);
}

TEST(Palette, DeriveFollowsTheBaseWords) {
    Palette p;
    p.setColour(0, 0xFF102030);
    p.setColour(10, 0xFF0000AA);
    p.setOpacity(16, 0.4f);
    // The setters above touch base values only; the words checked below follow once derive() has
    // run. Opacity 0.4 gives word 26 the alpha 255 x 0.4 = 102, which is 0x66.
    p.derive();
    EXPECT_EQ(p.colour(33), 0xFF102030u);
    EXPECT_EQ(p.colour(20), 0xFF0000AAu);
    EXPECT_EQ(p.colour(60), 0xFF0000AAu);
    EXPECT_EQ(p.colour(26), 0x66FFFFFFu);
    EXPECT_EQ(p.colour(30), 0xFFFFFFFFu); // 765 x 0.4 = 306 saturates, never wraps
    EXPECT_EQ(p.colour(37), gui::blendOver(0xFF102030, p.colour(27)));
    p.reset();
    EXPECT_EQ(p.words(), gui::getPalette().words());
}

TEST(Palette, EverySkinHasItsOwnPaletteAndBrightnessScales) {
    std::set<std::array<std::uint32_t, gui::kPaletteWords>> seen;
    for (const auto& option : kSkinOptions) {
        const Palette p = Palette::forSkin(option.value);
        // The insertion fails if an earlier skin already produced the same words.
        EXPECT_TRUE(seen.insert(p.words()).second) << option.label;
        // Derived words follow the skin's own base words.
        EXPECT_EQ(p.colour(42), p.colour(6)) << option.label;
        EXPECT_EQ(p.colour(37), gui::blendOver(p.colour(0), p.colour(27))) << option.label;
        EXPECT_EQ(Palette::forSkin(option.value, 1.0).words(), p.words());
    }
    EXPECT_EQ(Palette::forSkin(0).words(), gui::getPalette().words());
    EXPECT_EQ(Palette::forSkin(5).words(), gui::getPalette().words()); // no such skin

    // Brightness scales the colour channels and cuts off the fraction: 255 x 0.75 = 191.25 becomes
    // 0xBF.
    const Palette dim = Palette::forSkin(0, 0.75);
    EXPECT_EQ(dim.colour(6), 0xFFBFBFBFu);
    EXPECT_EQ(dim.colour(25), 0x19BFBFBFu); // alpha stays
    EXPECT_FLOAT_EQ(dim.opacity(15), 0.1f);
    // Brightening takes 128 to 160, and white stops at 255 instead of overflowing.
    EXPECT_EQ(Palette::forSkin(0, 1.25).colour(4), 0xFFA0A0A0u);
    EXPECT_EQ(Palette::forSkin(0, 1.25).colour(6), 0xFFFFFFFFu);
    // The factor itself is capped at 1.25, so asking for 3.0 gives the same palette.
    EXPECT_EQ(Palette::forSkin(0, 3.0).words(), Palette::forSkin(0, 1.25).words());
}
