#pragma once
// The frame every meter and graphic display shares: a renderer that shows one
// display parameter, and the box that paints it inside its content rectangle.
//
// GUI_QK_Content<P> draws straight into the window's draw buffer each time
// its box is painted (the bar meters). GUI_QK_BufferedContent<P> keeps its
// own bitmap, renders into it only when the picture is out of date and
// otherwise copies it (the graphic displays). ContentBox<R> is the box side;
// QK_ContentBox<P, R> follows the parameter's value changes and whether it is
// available and not bypassed.
//
// Everything here runs on the interface's main thread.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "gui/Box.h"
#include "gui/OrderedMultiBox.h"
#include "gui/DrawBuffer.h"
#include "gui/VisualController.h"
#include "gui/controls/ControlLook.h"
#include "gui/controls/ParamController.h"
#include "params/Param.h"

class Model;

namespace gui {

/// The window interface's display helpers shared by the renderers.
namespace display {

/// Palette entries of the meters and displays, by their role.
inline constexpr int kInactiveFill = 34;
inline constexpr int kBackground = 33;
inline constexpr int kBorder = 26;
inline constexpr int kInactiveBorder = 25;

/// The rectangle of `size` at `origin`.
inline Rect rectOf(const Loc& origin, const Dim& size) {
    return Rect(origin.x(), origin.x() + size.x(), origin.y(), origin.y() + size.y());
}

/// Fills `r` (within the buffer's clip) with `colour`: opaquely when its
/// alpha is 0xFF, by blending otherwise. The previous clip is restored.
void fillRect(DrawBuffer& buffer, const Rect& r, ARGB colour);

/// The allocator of the renderers' bitmaps (the C allocator; tests replace
/// it to make an allocation fail). Returns null on failure.
using BitmapAllocator = void* (*)(std::size_t bytes);
BitmapAllocator& bitmapAllocator();

/// The node's palette (the built-in one without).
const Palette& paletteOf(const VisualController& node);

/// The owner model of a parameter (null when its owner is not a Model).
Model* ownerModel(const Param* p);
/// The settings lock of `model`'s parameter set, held (empty without one).
std::unique_lock<std::recursive_mutex> holdSettings(Model* model);

/// (wide unit, row height): the minimum size of a horizontal meter or panel.
Dim panelSize(const DPI* dpi);
/// The minimum size of a graph (and of a vertical meter).
Dim graphSize(const DPI* dpi);

/// Available (Param::setAvailable) and not bypassed: what makes a display active.
inline bool paramActive(const Param* p) {
    return p != nullptr && p->available && !p->isBypassed();
}

} // namespace display

/// An overlay box that is a controller node: the base of the widgets that
/// stack a content box and further boxes.
class OverlayWidget : public VisualController, public OverlayBox {
public:
    explicit OverlayWidget(VisualController* parent) : VisualController(parent) {}
};

/// The renderer base: the content size, the parameter, its model, the draw
/// buffer of the draw in progress and the active flag.
template <typename P> class GUI_QK_Content : public Content {
public:
    GUI_QK_Content(VisualController* parent, P* param)
        : Content(parent), param(param), model(display::ownerModel(param)) {}

    /// Stores the buffer, then draws at `origin`. The picture reads the
    /// parameter's display state, which the web workers read and write under
    /// the settings lock: the draw holds it too (one display at a time).
    virtual void drawTo(DrawBuffer& buffer, const Loc& origin) {
        drawBuffer = &buffer;
        const auto hold = display::holdSettings(model);
        draw(origin);
    }
    /// Whether a value change makes the picture out of date (always, here).
    virtual bool checkNewData() { return true; }
    /// Draws the picture at `origin` into the stored buffer.
    virtual void draw(const Loc& origin) = 0;

    // Content's drawing face, for callers that hold a Content.
    void draw(DrawBuffer& buffer, const Loc& origin, ARGB) override { drawTo(buffer, origin); }
    std::int64_t lineHeight() const override { return size.y(); }
    Dim computeSize() override { return size; }

    std::int64_t width() const { return size.x(); }
    std::int64_t height() const { return size.y(); }
    ARGB colour(int entry) const { return paletteColour(*this, entry); }

    /// The flat palette-34 fill of an inactive display over its rectangle at
    /// `origin`; returns whether the display is inactive (and so drawn).
    bool drawInactive(const Loc& origin) {
        if (active)
            return false;
        display::fillRect(*drawBuffer, display::rectOf(origin, size), colour(display::kInactiveFill));
        return true;
    }

    P* param;
    Model* model;
    DrawBuffer* drawBuffer = nullptr;
    bool active = true;
};

/// A renderer with its own bitmap (row-major ARGB, stride = width): rendered
/// when not valid, copied otherwise. The allocation only grows.
///
/// When the bitmap cannot be allocated, the renderer keeps its previous
/// bitmap and size (none at first), draws the inactive fill, prints one line
/// and tries again at the next size change.
template <typename P> class GUI_QK_BufferedContent : public GUI_QK_Content<P> {
public:
    using GUI_QK_Content<P>::GUI_QK_Content;
    ~GUI_QK_BufferedContent() override { std::free(pixels); }

    void setSize(const Dim& s) override {
        if (s.x() < 0 || s.y() < 0 || (s == this->size && !allocationFailed))
            return;
        const std::uint64_t n = static_cast<std::uint64_t>(s.x()) * static_cast<std::uint64_t>(s.y());
        if (n > capacity) {
            // Far beyond any screen: treated like a failed allocation.
            constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
            void* fresh = n <= kMaxPixels ? display::bitmapAllocator()(n * sizeof(std::uint32_t)) : nullptr;
            if (fresh == nullptr) {
                allocationFailed = true;
                std::fprintf(stderr, "Display bitmap of %lld x %lld pixels could not be allocated.\n",
                             static_cast<long long>(s.x()), static_cast<long long>(s.y()));
                return;
            }
            std::free(pixels);
            pixels = static_cast<std::uint32_t*>(fresh);
            capacity = n;
        }
        allocationFailed = false;
        valid = false;
        resized = true;
        for (std::uint64_t i = 0; i < n; ++i)
            pixels[i] = 0;
        this->size = s;
    }

    /// Out of date from now on; whether there is anything to draw.
    bool checkNewData() override {
        valid = false;
        return this->width() >= 1 && this->height() >= 1;
    }

    void draw(const Loc& origin) override {
        if (allocationFailed || pixels == nullptr) {
            display::fillRect(*this->drawBuffer, display::rectOf(origin, this->size),
                              this->colour(display::kInactiveFill));
            return;
        }
        if (this->drawInactive(origin))
            return;
        if (!valid) {
            valid = true;
            render();
        }
        this->drawBuffer->copyBitmap(pixels, this->size, origin);
    }

    /// Draws the whole picture (or its changed part) into the bitmap.
    virtual void render() = 0;

    /// Pixel (x, y) of the bitmap; callers stay inside the size.
    std::uint32_t& pixel(std::int64_t x, std::int64_t y) { return pixels[y * this->width() + x]; }
    /// Fills the whole bitmap with `argb`.
    void clearTo(std::uint32_t argb) {
        const std::int64_t n = this->width() * this->height();
        for (std::int64_t i = 0; i < n; ++i)
            pixels[i] = argb;
    }
    /// Sets rows y0 .. y1 (both included, clipped to the bitmap) of column x.
    void setColumn(std::int64_t x, std::int64_t y0, std::int64_t y1, std::uint32_t argb) {
        setSpan(x, y0, y1, argb, true);
    }
    /// Sets columns x0 .. x1 (both included, clipped) of row y.
    void setRow(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint32_t argb) {
        setSpan(y, x0, x1, argb, false);
    }

    std::uint32_t* pixels = nullptr;
    std::uint64_t capacity = 0;
    bool valid = false;
    bool resized = true;
    /// The last size change could not get its bitmap.
    bool allocationFailed = false;

private:
    /// Line `at` (a column when `vertical`, else a row) from `from` to `to`,
    /// both included, clipped to the bitmap.
    void setSpan(std::int64_t at, std::int64_t from, std::int64_t to, std::uint32_t argb, bool vertical) {
        const std::int64_t across = vertical ? this->width() : this->height();
        const std::int64_t along = vertical ? this->height() : this->width();
        if (at < 0 || at >= across)
            return;
        from = std::max<std::int64_t>(from, 0);
        to = std::min(to, along - 1);
        for (std::int64_t k = from; k <= to; ++k)
            (vertical ? pixel(at, k) : pixel(k, at)) = argb;
    }
};

/// The box that paints one renderer of class R inside its content rectangle.
/// The renderer is a member of the concrete display (or owned by it); the
/// box never destroys it.
template <typename R> class ContentBox : public VisualController, public Box {
public:
    explicit ContentBox(VisualController* parent) : VisualController(parent) {}

    /// Layout dirty, one line of border on every side.
    void applyMetrics() override {
        VisualController::applyMetrics();
        markLayoutDirty(false, true, true);
        const std::int64_t line = metric::lineWidth(dpi);
        setBorderWidths(line, line, line, line);
    }
    /// Border 26 (25 while inactive), background 33.
    void applyColours() override {
        VisualController::applyColours();
        invalidateRect(contentBoundsRect(), 3);
        setBorderColour(paletteColour(*this, display::kBorder));
        setBorderColour(paletteColour(*this, display::kInactiveBorder), StyleFlag::Unavailable);
        setBackgroundColour(paletteColour(*this, display::kBackground));
    }
    void addOwnContentBounds() override {
        contentBounds.unite(display::rectOf(contentOrigin, contentSize));
    }
    void onStyleFlagsChanged() override {
        foregroundColour.resolve(styleFlags);
        ARGB e = foregroundColour.current();
        if (foregroundOpacity != 1.0f)
            e = (static_cast<ARGB>(static_cast<std::uint32_t>(foregroundOpacity * 255.0f)) << 24) |
                (e & 0xFFFFFFu);
        if (e != effectiveForeground) {
            effectiveForeground = e;
            invalidateRect(contentBoundsRect(), 3);
        }
    }
    void layoutChildren(bool) override {
        if (content != nullptr)
            content->setSize(contentSize);
    }
    void drawContent(DrawBuffer& buffer) override {
        const Rect saved = buffer.pushClip(contentBoundsRect());
        if (!buffer.currentClip().isEmpty() && content != nullptr)
            content->drawTo(buffer, contentOrigin);
        buffer.replaceClip(saved);
    }
    bool hasNoVisibleChildren() const override { return false; }
    void refreshChildren() override { invalidateRect(contentBoundsRect(), 3); }

    /// Repaints the content only (not background and border).
    void invalidateContent(int level = 2) { invalidateRect(contentBoundsRect(), level); }

    R* content = nullptr;
    float foregroundOpacity = 1.0f;
    StateColour foregroundColour;
    ARGB effectiveForeground = 0;
};

/// How a display's box reacts to a value change.
enum class ValueChangeForm {
    /// The picture is out of date whenever the value changed.
    Simple,
    /// The renderer's checkNewData decides.
    Checking,
};

/// A content box whose renderer shows a parameter of class P: a value change
/// repaints the content when the picture is out of date; the active state
/// follows the parameter's availability and bypass, an inactive box carries
/// style flag 2.
template <typename P, typename R> class QK_ContentBox : public ContentBox<R> {
public:
    QK_ContentBox(VisualController* parent, P* param, ValueChangeForm form)
        : ContentBox<R>(parent), param(param), form(form) {}

    /// The value-change hook of the parameter binding.
    virtual void onValueChanged() {
        R* r = this->content;
        if (r == nullptr)
            return;
        if (form == ValueChangeForm::Simple) {
            if constexpr (requires { r->valid; })
                r->valid = false;
            if (r->width() >= 1 && r->height() >= 1)
                this->invalidateContent(2);
        } else if (r->checkNewData()) {
            this->invalidateContent(2);
        }
    }
    /// The state-change hook: follows isActive.
    virtual void onStateChanged() {
        R* r = this->content;
        const bool now = isActive();
        if (r == nullptr || now == r->active)
            return;
        r->active = now;
        this->invalidateContent(3);
        this->setStyleFlags(StyleFlag::Unavailable, !now);
    }
    virtual bool isActive() { return display::paramActive(param); }

    void onParamValueChanged() override { onValueChanged(); }
    void refreshState() override { onStateChanged(); }

    P* param;
    ValueChangeForm form;
};

/// A content box bound to its parameter by its own binding: the graphic
/// displays that stand alone (RF, BS.412). `Renderer` is held inline.
template <typename P, typename Renderer>
class BoundContentBox : public Bound<QK_ContentBox<P, Renderer>> {
public:
    BoundContentBox(VisualController* parent, P* param, ValueChangeForm form)
        : Bound<QK_ContentBox<P, Renderer>>(parent, param, form), renderer(this, param),
          binding(param, this) {
        this->content = &renderer;
    }
    ~BoundContentBox() override { this->content = nullptr; }

    /// The help entry and the first synchronisation (call at the end of the
    /// concrete constructor).
    void finishConstruction() { this->attachHelpAndSync(binding); }

    Renderer renderer;
    ParamController<P> binding;
};

} // namespace gui
