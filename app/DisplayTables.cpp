/*
 * Computes lookup tables for drawing: a 128-point logarithmic curve, an 8 by 8 grid of four-weight
 * sets and a table of packed colour ramps, next to a constant byte table. The public functions
 * write into arrays the caller owns and keep no state between calls. The ramps come from three
 * passes over one table, where later passes read or overwrite what earlier ones wrote, so their
 * order is fixed.
 */
#include "app/DisplayTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace displaytables {

namespace {

// Packs channels as 0x00RRGGBB. Each one is cut to its low 8 bits, so 256 becomes 0 instead of
// spilling into its neighbour; callers that need saturation use clampByte() first.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}

std::uint32_t greenOf(std::uint32_t c) { return (c >> 8) & 0xFFu; }
std::uint32_t blueOf(std::uint32_t c) { return c & 0xFFu; }

// Truncation towards zero of a single-precision value, as the tables are
// defined; "low 8 bits" is applied by rgb().
std::int32_t trunc32(float v) { return static_cast<std::int32_t>(v); }

std::uint32_t clampByte(std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }

void fillLogCurveInto(float (&curve)[128], float (&constants)[2]) {
    for (int k = 0; k < 128; ++k) {
        const float x = static_cast<float>(k) * 0.0078125f;
        // The floor only takes effect at k = 0, where the logarithm would otherwise be minus
        // infinity. There log10(1e-8) = -8 gives about -1.78; k = 64 gives log10(0.25) * 2/9,
        // about -0.134.
        const float sq = std::max(x * x, 1e-8f);
        const auto lg = static_cast<float>(std::log(static_cast<double>(sq)) * 0.4342944758723105);
        curve[k] = lg * 0.22222222f;
    }
    constants[0] = 0.0f;
    const std::uint32_t bits = 0x3AC4E258u; // 0.0015021069
    std::memcpy(&constants[1], &bits, sizeof(float));
}

void fillSplatInto(SplatTable& splat) {
    for (int p = 0; p < 8; ++p) {
        for (int k = 0; k < 8; ++k) {
            const float t = static_cast<float>(p) / 8.0f;
            const float u = static_cast<float>(k) / 8.0f;
            const float w[4] = {(1 - t) * (1 - u), (1 - t) * u, t * (1 - u), t * u};
            // The four bilinear weights sum to 1, so the largest is at least 0.25 and the division
            // below is always defined. Dividing by its 0.75th power lifts spread-out splats: at p
            // = k = 4 all four weights are 0.25 and become 158 rather than 56.
            const float m = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
            const float inv = 1.0f / static_cast<float>(std::pow(static_cast<double>(m), 0.75));
            for (int j = 0; j < 4; ++j) {
                const std::uint32_t v = static_cast<std::uint32_t>(trunc32(w[j] * 224.0f * inv)) & 0xFFu;
                // The largest scaled weight is at most 224, so the mask above drops nothing. At p
                // = k = 0 the single full weight reaches 224 and is capped to 207.
                splat[p][k][j] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 207));
            }
        }
    }
}

// Ramps 0 to 107 that are computed per entry, for entries 0 to 254.
void fillBaseRamps(RampTable& r) {
    // Entry 255 is not written here; it keeps what the caller's table held, and the later passes
    // derive from it as they find it.
    for (int i = 0; i < 255; ++i) {
        const float fi = static_cast<float>(i);
        float rp, gp, bp;
        // Entries 0 to 127 take the first branch. Both halves meet near (225, 175, 75), so the
        // colour has no visible step between 127 and 128.
        if (fi * 0.0039215689f < 0.5f) {
            rp = 175.0f * std::sin(fi * 0.012319972f) + 50.0f;
            gp = 225.0f - 0.3921569f * fi;
            bp = 90.0f - 0.11764707f * fi;
        } else {
            const float t = fi * 0.0078431377f - 1.0f;
            rp = 25.0f * t + 225.0f;
            gp = 100.0f * std::sin(3.1415927f - fi * 0.012319972f) + 75.0f;
            bp = 50.0f * t + 75.0f;
        }
        auto W = [](float x) { return static_cast<std::uint32_t>(trunc32(x * 0.90909088f + 16.0f)) & 0xFFu; };
        const float s = rp + gp;
        const std::uint32_t y1 = static_cast<std::uint32_t>(trunc32(s * 0.45454544f + 16.0f)) & 0xFFu;
        const std::int32_t t2 = trunc32(s * 0.5714286f + 16.0f);
        // The sum of red and green peaks near 403 around i = 113, which makes t2 about 246, so the
        // mask loses nothing.
        const std::uint32_t y2 = static_cast<std::uint32_t>(t2) & 0xFFu;
        const float cool = 1.231884f;
        // Red is a triangle: it starts after i = 100, peaks at 50 for i = 160 and is back to 0 by
        // i = 192. Green starts after i = 20, and blue reaches 255 at i = 207, where the clamp
        // takes over.
        const std::uint32_t r1 = clampByte(trunc32(
            std::max(0.66796875f * static_cast<float>(std::max(i - 100, 0)) -
                         1.953125f * static_cast<float>(std::max(i - 160, 0)),
                     0.0f) * cool + 0.75f));
        const std::uint32_t g1 =
            clampByte(trunc32(0.91015625f * static_cast<float>(std::max(i - 20, 0)) * cool + 0.75f));
        const std::uint32_t b1 = clampByte(trunc32(fi * cool + 0.75f));
        const std::uint32_t u = static_cast<std::uint32_t>(i);
        const std::uint32_t h = u >> 1;

        r[0][i] = 0x302020;
        r[3][i] = 0xFF2020;
        // The largest sums are 127 + 128 and 63 + 192, both 255, so no channel wraps.
        r[6][i] = rgb(h + 128, (u >> 2) + 192, h);
        r[9][i] = rgb(h, h + 128, (u >> 2) + 192);
        r[15][i] = 0x808080;
        r[18][i] = rgb(y2, static_cast<std::uint32_t>(t2 / 3), 0);
        r[21][i] = rgb(y1, y1, W(bp));
        r[24][i] = rgb(0x3D, static_cast<std::uint32_t>(trunc32(227.27272f * std::sin(fi * 0.0061599859f) + 16.0f)), 0xF7);
        r[27][i] = rgb(0, y2, 0);
        const std::uint32_t q = static_cast<std::uint32_t>(t2 / 4);
        r[30][i] = r[54][i] = rgb(y2, q, q);
        // Must come before ramp 12, which reads entry 0 of this ramp already at i = 0. Its later
        // index 2 * i - 256 never passes i (254 reads 252).
        r[33][i] = r[57][i] = rgb(W(rp), W(gp), W(bp));
        // Ramp 12 reads entries of ramp 33 this pass has already written.
        r[12][i] = i < 128 ? r[33][0] : r[33][2 * i - 256];
        r[36][i] = r[42][i] = rgb(128 + (u >> 4), 64 + (u >> 3), u >> 2);
        r[39][i] = rgb(0xF0, 0xF0 - h, 0xC0);
        r[45][i] = rgb(y1, y1, 0);
        r[48][i] = r[102][i] = rgb(y1, 0, 0);
        r[51][i] = rgb(h, u, h);
        r[60][i] = rgb(192 + (u >> 3), 255 - (u >> 2), 0);
        r[63][i] = r[72][i] = 0x404040;
        r[66][i] = 0xFFFF20;
        r[69][i] = (u & 16u) != 0 ? 0xFF4020 : 0xFFC020;
        // Only zero entries are filled, so colours already in ramp 75 survive and the caller must
        // have initialised it. The green rise ends at 0x5A + 150 = 0xF0 for i = 30, level with the
        // next section.
        if (r[75][i] == 0)
            r[75][i] = i <= 30 ? rgb(0xF0, 0x5A + 5 * u, 0) : i <= 61 ? rgb(0xF0, 0xF0, 0) : rgb(0, 0xF0, 0);
        r[78][i] = rgb(r1, g1, b1);
        r[79][i] = rgb(b1, 0, 0);
        // The comparisons stop the unsigned differences from wrapping below zero. At i = 160, with
        // r1 = 50, g1 = 157 and b1 = 197, the entry is rgb(147, 20, 0).
        r[80][i] = rgb(b1 > r1 ? b1 - r1 : 0, (b1 > g1 ? b1 - g1 : 0) >> 1, 0);
        r[84][i] = rgb(greenOf(r[12][i]), greenOf(r[12][i]), blueOf(r[12][i]));
        r[90][i] = rgb(0, 0, 0xFF);
        r[93][i] = rgb(0xFF, 0xFF, u);
        r[96][i] = (u & 16u) != 0 ? 0xFF4020 : rgb(0xFF, 0xFF, u);
        r[99][i] = rgb(0, static_cast<std::uint32_t>(t2 >> 1), 0);
        const std::uint32_t e = std::min<std::uint32_t>(static_cast<std::uint32_t>(trunc32(1.25f * fi + 0.75f)), 255);
        r[107][i] = rgb(e >> 1, i < 128 ? u : 128, 0);
    }
}

// Group g holds ramps 3g, 3g + 1 (the first at half brightness) and 3g + 2
// (a constant).
std::uint32_t groupConstant(int g) {
    static constexpr std::uint32_t kMiddle[14] = {0xC0C0C0, 0x404040, 0xC0C0C0, 0xC0C0C0, 0x404040,
                                                  0x404040, 0x404040, 0xC0C0C0, 0x404040, 0xC0C0C0,
                                                  0xC0C0C0, 0x404040, 0xC0C0C0, 0xC0C0C0};
    if (g >= 5 && g <= 18)
        return kMiddle[g - 5];
    if (g == 21)
        return 0xF0F0F0;
    if (g == 24)
        return 0x00F000;
    return 0x404040;
}

void fillGroups(RampTable& ramps) {
    for (int g = 0; g < 35; ++g) {
        // Ramps 79 and 80 have computed contents of their own, which the group rule would
        // overwrite.
        if (g == 26)
            continue;
        for (int i = 0; i < kRampLength; ++i) {
            // Halves all three channels in one shift. The mask clears the bit each channel drops
            // into the one below: 0xFF2020 shifts to 0x7F9010 and becomes 0x7F1010.
            ramps[3 * g + 1][i] = (ramps[3 * g][i] >> 1) & 0x7F7F7Fu;
            ramps[3 * g + 2][i] = groupConstant(g);
        }
    }
}

// Replaces some of the group results with fixed or computed colours, then derives ramps 105 to 110
// from ramps 78 to 80 of the base pass. Run before fillGroups(), its values in ramps such as 61,
// 62 and 82 would be lost.
void fillOverridesAndLast(RampTable& r) {
    for (int i = 0; i < kRampLength; ++i) {
        r[61][i] = 0xFF4040;
        r[62][i] = 0x808080;
        r[81][i] = 0x202020;
    }
    for (int i = 0; i < kRampLength; ++i) {
        // Blue through grey to red, no alpha.
        const std::uint32_t tri = i <= 128 ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(255 - i);
        // Scales the triangle by 1.5, so it peaks at 192 for i = 128. Entry 0 is pure blue, entry
        // 64 is (96, 96, 255), entry 128 is grey and entry 255 is pure red.
        const std::uint32_t v = tri + tri / 2;
        r[82][i] = rgb(i > 128 ? 0xFF : v, v, i < 128 ? 0xFF : v);
        r[83][i] = 0;
        r[87][i] = 0;
        r[88][i] = 0xFF8000;
        r[89][i] = 0x80FF00;
    }
    for (int i = 0; i < kRampLength; ++i) {
        r[105][i] = r[78][i] | 0xFF000000u;
        r[106][i] = r[79][i] | 0xFF000000u;
        // The top byte follows the index, one step behind: entries 0 and 1 both get 0. Ramp 109
        // uses the index itself, while ramps 105 and 106 hold 0xFF throughout.
        r[108][i] = (r[78][i] & 0xFFFFFFu) | (static_cast<std::uint32_t>(std::max(i - 1, 0)) << 24);
        r[109][i] = (r[79][i] & 0xFFFFFFu) | (static_cast<std::uint32_t>(i) << 24);
        r[110][i] = r[80][i];
    }
}

} // namespace

void fillLogCurve(float (&curve)[128], float (&constants)[2]) { fillLogCurveInto(curve, constants); }

void fillSplat(SplatTable& splat) { fillSplatInto(splat); }

// The table must be initialised beforehand, because ramp 75 and entry 255 of the computed ramps
// depend on its earlier contents.
void fillRamps(RampTable& ramps) {
    fillBaseRamps(ramps);
    fillGroups(ramps);
    fillOverridesAndLast(ramps);
}

// clang-format off
const std::uint8_t kDecay[256] = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    44, 45, 46, 47, 48, 49, 49, 50, 51, 52, 53, 53, 54, 55, 56, 56,
    57, 58, 59, 59, 60, 61, 62, 62, 63, 64, 65, 65, 66, 66, 67, 68,
    68, 69, 70, 70, 71, 71, 72, 72, 73, 73, 74, 75, 76, 76, 77, 78,
    78, 79, 80, 80, 81, 82, 82, 83, 84, 84, 85, 86, 86, 87, 88, 88,
    89, 90, 90, 91, 92, 92, 93, 94, 94, 95, 96, 97, 97, 98, 99, 99,
    100, 100, 101, 101, 102, 103, 103, 104, 105, 105, 106, 106, 107, 107, 107, 108,
    108, 109, 109, 109, 110, 110, 110, 111, 111, 111, 111, 112, 112, 112, 112, 112,
    112, 113, 113, 113, 113, 114, 114, 114, 114, 114, 115, 115, 115, 115, 115, 116,
    116, 116, 116, 116, 117, 117, 117, 117, 117, 118, 118, 118, 118, 118, 118, 119,
    119, 119, 119, 119, 119, 119, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120,
    120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120,
    120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120,
    120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 0,
};
// clang-format on

} // namespace displaytables
