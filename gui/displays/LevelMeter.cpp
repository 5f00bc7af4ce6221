/*
 * Paints bar meters from the levels a parameter delivers, for one channel or for two side by side
 * or averaged. Both draw() methods take the raw levels, note which are present, clamp and invert
 * them, and then paint in layers: background and bars, strip, reduction, side block, ticks and
 * marker. The order matters, because later layers lie over earlier ones. The bar elements are
 * placed again during each active draw, and holdBar is even placed twice when it also serves as
 * the strip.
 */
#include "gui/displays/LevelMeter.h"

#include <algorithm>

#include "app/Model.h"
#include "gui/DPI.h"
#include "gui/Palette.h"

namespace gui {

namespace {

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

/// Colour `c` with its alpha replaced by 0x99.
ARGB withAlpha99(ARGB c) { return (c & 0xFFFFFFu) | 0x99000000u; }

/// Two frame widths: the marker's thickness along the meter.
std::int64_t markerThickness(const DPI* dpi) { return 2 * metric::of(dpi, DPI::BorderWidth, 1); }

/// One channel's values as the renderers draw them, with their presence.
struct ChannelValues {
    // Presence is kept apart from the value, because after clamping an absent -1 looks the same as
    // a real 0.
    float a, g, bl, bg, m;
    bool hasA, hasG, hasBl, hasBg, hasM;

    // Must see the raw values, before clampAndInvert(). NaN fails the comparison and so counts as
    // absent.
    void takeRaw(float a_, float g_, float bl_, float bg_, float m_) {
        a = a_, g = g_, bl = bl_, bg = bg_, m = m_;
        hasA = a >= 0.0f, hasG = g >= 0.0f, hasBl = bl >= 0.0f, hasBg = bg >= 0.0f, hasM = m >= 0.0f;
    }
    // An absent a, g or m becomes 1 on an inverted meter (-1 is clamped to 0, then inverted), so
    // callers must test the has flags before using the value. bl and bg are clamped but keep their
    // direction.
    void clampAndInvert(bool inverted) {
        for (float* v : {&a, &g, &bl, &bg, &m})
            *v = clamp01(*v);
        if (inverted) {
            a = 1.0f - a;
            g = 1.0f - g;
            m = 1.0f - m;
        }
    }
};

} // namespace

void drawMeterMarker(const MeterElement& element, float m, bool inverted, bool fromFarEnd,
                     std::int64_t thickness, ARGB colour) {
    // A marker at its rest position is not drawn: that is 0, or 1 on an inverted meter, where a
    // raw 0 has been turned into 1.
    if (!(inverted ? m < 1.0f : m > 0.0f) || element.buffer == nullptr)
        return;
    const std::int64_t l = element.length();
    // Centres the line on the value and keeps it within the meter. With l = 100 and thickness 2, m
    // = 0.5 covers [49, 51) and m = 1 covers [98, 100), or [0, 2) when mirrored. On a meter
    // shorter than the line, the thickness shrinks to l.
    double x = static_cast<double>(m) * static_cast<double>(l) - static_cast<double>(thickness) / 2.0;
    x = std::min(x, static_cast<double>(l - thickness));
    x = std::max(x, 0.0);
    const auto p = static_cast<std::int64_t>(x + 0.5);
    const std::int64_t t = std::min(thickness, l - p);
    if (t <= 0)
        return;
    const std::int64_t at = fromFarEnd ? l - t - p : p;
    display::fillRect(*element.buffer, element.span(at, at + t), colour);
}

void drawLevelAndHold(const MeterFill& levelBar, const MeterFill& holdBar, ARGB background, ARGB levelColour,
                      ARGB holdColour, float start, float a, float g) {
    // The meter's background, g behind the bar (when above a) and a over it.
    // An opaque level bar hides what lies under it, so that part is painted
    // once: the background and g only beyond the bar's end.
    const std::int64_t l = levelBar.length();
    // With l = 100, a = 0.6 and g = 0.8, an opaque bar gives background on [60, 100), g on [60,
    // 80) and a on [0, 60), counted from the start end. A translucent level colour sets covered to
    // 0, so that background and g show through it.
    const std::int64_t na = a > 0.0f ? levelBar.pixelsOf(a) : 0;
    const std::int64_t covered = (levelColour >> 24) == 0xFFu ? na : 0;
    levelBar.drawPart(background, start, covered, l);
    if (g > 0.0f)
        holdBar.drawPart(holdColour, start, covered, holdBar.pixelsOf(g));
    if (na > 0)
        levelBar.drawPart(levelColour, start, 0, na);
}

void drawMeterSideBlock(MeterFill& sideBar, const Dim& size, const Loc& origin, DrawBuffer* buffer,
                        bool vertical, bool fromFarEnd, float bg, ARGB colour) {
    const int along = vertical ? 1 : 0;
    const std::int64_t l = size[along];
    // A length of 200 gives a block of 20 pixels, moved by 180 when the bars start at the near
    // end; below 5 pixels the block rounds to nothing.
    const auto block = static_cast<std::int64_t>(0.1 * static_cast<double>(l) + 0.5);
    Dim s = size;
    s[along] = block;
    Loc o = origin;
    if (!fromFarEnd)
        o[along] += l - block;
    // sideBar runs along the other axis than the meter, so bg is a fraction of the meter's cross
    // size here.
    sideBar.place(s, o, buffer);
    sideBar.draw(colour, 0.0f, bg);
}

// --- GUI_PDisplayOne ----------------------------------------------------------------------------

GUI_PDisplayOne::GUI_PDisplayOne(VisualController* parent, bool vertical_, PDisplayOne* param_)
    : GUI_QK_Content<PDisplayOne>(parent, param_), vertical(vertical_), inverted(param_->range < 0),
      fromFarEnd(inverted != vertical), levelBar(vertical, !fromFarEnd), holdBar(vertical, !fromFarEnd),
      reductionBar(vertical, fromFarEnd), sideBar(!vertical, true), ticks(vertical, param_) {}

// Code -6 has no entry of its own and falls to the default, as do positive codes.
ARGB GUI_PDisplayOne::statusColour(const Palette& palette, int code) {
    switch (code) {
    case 0: return palette.colour(59);
    case -1: return palette.colour(60);
    case -2: return palette.colour(61);
    case -3: return palette.colour(62);
    case -4: return palette.colour(63);
    case -5: return palette.colour(64);
    case -7: return palette.colour(65);
    case -8: return palette.colour(66);
    default: return palette.colour(33);
    }
}

void GUI_PDisplayOne::draw(const Loc& o) {
    DrawBuffer& b = *drawBuffer;
    const Palette& pal = display::paletteOf(*this);
    if (drawInactive(o))
        return;
    const bool style = param->getStyleFlag();
    ChannelValues v;
    float a, g, bl, bg, m;
    param->getMeterLevels(0, &a, &g, &bl, &bg, &m);
    v.takeRaw(a, g, bl, bg, m);

    // The colours are chosen before clampAndInvert(), so the thresholds and the status code refer
    // to the raw levels.
    ARGB c1 = pal.colour(48), c2 = pal.colour(49);
    const int scheme = param->getColourScheme();
    if (scheme == 34) {
        c1 = pal.colour(v.a < 0.5f ? 53 : v.a < 0.8f ? 54 : 55);
        // The palette entry acts as a bit mask on the level colour here, not as a colour of its
        // own.
        c2 = c1 & pal.colour(28);
    } else if (scheme == -1) {
        // Under this scheme g carries a status code, not a level. A negative code has already left
        // hasG false, so it is not drawn as a bar; code -3 replaces a by a full level.
        const int code = static_cast<int>(v.g);
        c1 = statusColour(pal, code);
        if (code == -3) {
            v.a = 1.0f;
            v.hasA = true;
        }
    }
    // Alpha 0x99 is 153 of 255, so the level colour is laid over entry 33 at 60 per cent.
    if (style)
        c2 = blendOver(pal.colour(33), withAlpha99(c1));
    v.clampAndInvert(inverted);

    // A meter that is either vertical or inverted, but not both, starts at its far end: a plain
    // vertical one at the bottom growing upwards, an inverted horizontal one at the right growing
    // left.
    const float start = fromFarEnd ? 1.0f : 0.0f;
    for (MeterFill* f : {&levelBar, &holdBar, &reductionBar})
        f->place(size, o, &b);
    drawLevelAndHold(levelBar, holdBar, pal.colour(display::kBackground), c1, c2, start, v.hasA ? v.a : 0.0f,
                     v.hasG && v.g > v.a ? v.g : 0.0f);
    // Marks g on top of the level bar as a strip a fifth of the cross size wide (20 pixels give
    // 4). It ends at a, since a larger g already shows behind the bar. holdBar is placed anew for
    // it, so this must follow drawLevelAndHold().
    if (v.hasG && style && v.g > 0.0f) {
        Dim strip = size;
        strip[vertical ? 0 : 1] = static_cast<std::int64_t>(0.2 * static_cast<double>(holdBar.crossSize()) + 0.5);
        holdBar.place(strip, o, &b);
        holdBar.draw(c2, start, std::min(v.g, v.a));
    }
    // Starts at the end opposite to the level bar; the constructor gave reductionBar the matching
    // opposite direction.
    if (v.hasBl && v.bl > 0.0f)
        reductionBar.draw(pal.colour(27), 1.0f - start, v.bl);
    if (v.hasBg && v.bg > 0.0f)
        drawMeterSideBlock(sideBar, size, o, &b, vertical, fromFarEnd, v.bg, pal.colour(50));
    if (param->scaleType != 0) {
        ticks.place(size, o, &b);
        ticks.draw(pal);
    }
    // Comes last so that neither bars nor ticks cover the marker.
    if (v.hasM)
        drawMeterMarker(levelBar, v.m, inverted, fromFarEnd, markerThickness(dpi), pal.colour(30));
}

// --- GUI_PDisplayTwo ----------------------------------------------------------------------------

GUI_PDisplayTwo::GUI_PDisplayTwo(VisualController* parent, bool vertical_, PDisplayTwo* param_, bool mono_)
    : GUI_QK_Content<PDisplayTwo>(parent, param_), vertical(vertical_), mono(mono_),
      inverted(param_->range < 0), fromFarEnd(inverted != vertical), noScale(param_->scaleType == 0),
      levelBar{MeterFill(vertical, !fromFarEnd), MeterFill(vertical, !fromFarEnd)},
      holdBar{MeterFill(vertical, !fromFarEnd), MeterFill(vertical, !fromFarEnd)},
      reductionBar{MeterFill(vertical), MeterFill(vertical)},
      sideBar{MeterFill(!vertical), MeterFill(!vertical)},
      ticks{MeterTicks(vertical, param_), MeterTicks(vertical, param_)} {}

void GUI_PDisplayTwo::draw(const Loc& o) {
    DrawBuffer& b = *drawBuffer;
    const Palette& pal = display::paletteOf(*this);
    if (drawInactive(o))
        return;
    const bool style = param->getStyleFlag();
    const bool z = param->isSchemeTwentySeven();
    float a[2], g[2], bl[2], bg[2], m[2];
    param->getMeterLevels(0, &a[0], &a[1], &g[0], &g[1], &bl[0], &bl[1], &bg[0], &bg[1], &m[0], &m[1]);
    ChannelValues ch[2];
    for (int c = 0; c < 2; ++c) {
        ch[c].takeRaw(a[c], g[c], bl[c], bg[c], m[c]);
        // Each channel is clamped before any averaging, so an overshooting one counts as 1 at most
        // in the mono mean.
        ch[c].clampAndInvert(inverted);
    }

    // The overload hold time runs in sixtieths of a second at any frame rate.
    const float rate = model != nullptr ? model->getScreenUpdateRate() : 60.0f;
    // 30 updates a second give a step of 0.5; from 60 upwards the step stays 1.
    const float f = rate < 60.0f ? rate * 0.016666668f : 1.0f;

    const int across = vertical ? 0 : 1;
    const std::int64_t cross = size[across];
    const std::int64_t gap = std::min<std::int64_t>(cross, 1);
    const std::int64_t half = cross / 2;
    int states[2];
    int channels = 2;
    Dim channelSize = size;
    Loc channelOrigin[2] = {o, o};
    if (mono) {
        channels = 1;
        ChannelValues& c0 = ch[0];
        const ChannelValues& c1 = ch[1];
        // Two present values are averaged (0.4 and 0.8 give 0.6), while a single one is taken as
        // it is, so an absent channel does not pull the result down.
        auto mean = [](float& x, bool& has, float y, bool hasY) {
            if (has && hasY)
                x = 0.5f * (x + y);
            else if (hasY)
                x = y;
            // Updated last, because the branches above need to know whether x itself was present.
            has = has || hasY;
        };
        mean(c0.a, c0.hasA, c1.a, c1.hasA);
        mean(c0.g, c0.hasG, c1.g, c1.hasG);
        mean(c0.bl, c0.hasBl, c1.bl, c1.hasBl);
        mean(c0.bg, c0.hasBg, c1.bg, c1.hasBg);
        mean(c0.m, c0.hasM, c1.m, c1.hasM);
        // states[1] stays unset in mono; the drawing loop stops at `channels` and does not read
        // it.
        states[0] = param->overloadColourBoth(f);
    } else {
        channelSize[across] = half;
        channelOrigin[1][across] += half + gap;
        states[0] = param->overloadColourFirst(f);
        states[1] = param->overloadColourSecond(f);
    }

    const float start = fromFarEnd ? 1.0f : 0.0f;
    // Without z the reduction starts opposite to the level bar, with z at the same end.
    const bool reductionFromFar = z == fromFarEnd;
    for (int c = 0; c < channels; ++c) {
        const ChannelValues& v = ch[c];
        const Loc& co = channelOrigin[c];
        // The overload states 28 and 16 take precedence over the scheme's own colour.
        const ARGB colour = pal.colour(states[c] == 28 ? 66 : states[c] == 16 ? 62 : z ? 33 : 48);
        levelBar[c].place(channelSize, co, &b);
        holdBar[c].place(channelSize, co, &b);
        reductionBar[c].place(channelSize, co, &b);
        // Set on each draw because the direction depends on z, which is asked from the parameter
        // every time; the constructor cannot fix it.
        reductionBar[c].growForward = !reductionFromFar;
        // The style colour stays translucent here, since drawLevelAndHold() has painted the
        // background under it first.
        const ARGB behind = z ? pal.colour(v.a >= 0.5f ? 49 : 48) : style ? withAlpha99(colour) : pal.colour(49);
        drawLevelAndHold(levelBar[c], holdBar[c], pal.colour(display::kBackground), colour, behind, start,
                         v.hasA ? v.a : 0.0f, v.hasG && v.g > v.a ? v.g : 0.0f);
        if (v.hasG && style && v.g > 0.0f) {
            Dim strip = channelSize;
            strip[across] = static_cast<std::int64_t>(0.2 * static_cast<double>(channelSize[across]) + 0.5);
            holdBar[c].place(strip, co, &b);
            holdBar[c].draw(blendOver(pal.colour(33), withAlpha99(colour)), start, std::min(v.g, v.a));
        }
        if (v.hasBl && v.bl > 0.0f)
            reductionBar[c].draw(pal.colour(27), reductionFromFar ? 1.0f : 0.0f, v.bl);
        if (v.hasBg && v.bg > 0.0f)
            drawMeterSideBlock(sideBar[c], channelSize, co, &b, vertical, fromFarEnd, v.bg, pal.colour(50));
        if (!noScale) {
            ticks[c].place(channelSize, co, &b);
            ticks[c].draw(pal);
        }
        if (v.hasM)
            drawMeterMarker(levelBar[c], v.m, inverted, fromFarEnd, markerThickness(dpi), pal.colour(30));
    }
    // Fills the gap that the second channel's origin skips; mono has no split to mark.
    if (!mono) {
        Loc so = o;
        so[across] += half;
        Dim ss = size;
        ss[across] = gap;
        display::fillRect(b, display::rectOf(so, ss), pal.colour(display::kInactiveFill));
    }
}

} // namespace gui
