#pragma once
// Reading back what a window of another process shows on the X display:
// one pixel, or the whole window saved as a BMP screenshot. The X library
// is opened by name so that the test programs need not link it.

#include <SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Last: the X headers define plain words (None, Bool) as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui::test {

/// The X calls used here, from the library opened at run time.
struct XCalls {
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*getAttributes)(Display*, Window, XWindowAttributes*) = nullptr;

    static const XCalls& get() {
        static const XCalls calls = [] {
            XCalls c;
            void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
            if (lib == nullptr)
                return c;
            c.openDisplay = reinterpret_cast<decltype(c.openDisplay)>(dlsym(lib, "XOpenDisplay"));
            c.closeDisplay = reinterpret_cast<decltype(c.closeDisplay)>(dlsym(lib, "XCloseDisplay"));
            c.getImage = reinterpret_cast<decltype(c.getImage)>(dlsym(lib, "XGetImage"));
            c.getAttributes =
                reinterpret_cast<decltype(c.getAttributes)>(dlsym(lib, "XGetWindowAttributes"));
            return c;
        }();
        return calls;
    }
    bool usable() const { return openDisplay && closeDisplay && getImage && getAttributes; }
};

/// Whether `window` is mapped and viewable: reading an image of one that is
/// not (a window still hidden after its creation) is an X error that ends
/// the reading process.
inline bool viewable(const XCalls& x11, Display* d, const std::string& window,
                     XWindowAttributes* attributes = nullptr) {
    XWindowAttributes a{};
    const bool ok = x11.getAttributes(d, std::stoul(window), &a) != 0 && a.map_state == IsViewable;
    if (attributes != nullptr)
        *attributes = a;
    return ok;
}

/// The colour (0xRRGGBB) at (x, y) of `window` (0 when it cannot be read).
inline std::uint32_t windowPixel(const std::string& display, const std::string& window, int x, int y) {
    const XCalls& x11 = XCalls::get();
    if (!x11.usable())
        return 0;
    Display* d = x11.openDisplay(display.c_str());
    if (d == nullptr)
        return 0;
    std::uint32_t v = 0;
    if (XImage* image = viewable(x11, d, window)
                            ? x11.getImage(d, std::stoul(window), x, y, 1, 1, AllPlanes, ZPixmap)
                            : nullptr) {
        v = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
    }
    x11.closeDisplay(d);
    return v;
}

/// The colours (0xRRGGBB, row by row) of a `w` × `h` area of `window` at
/// (x, y); empty when it cannot be read.
inline std::vector<std::uint32_t> windowArea(const std::string& display, const std::string& window, int x,
                                             int y, int w, int h) {
    std::vector<std::uint32_t> out;
    const XCalls& x11 = XCalls::get();
    if (!x11.usable())
        return out;
    Display* d = x11.openDisplay(display.c_str());
    if (d == nullptr)
        return out;
    if (XImage* image = viewable(x11, d, window)
                            ? x11.getImage(d, std::stoul(window), x, y, static_cast<unsigned>(w),
                                           static_cast<unsigned>(h), AllPlanes, ZPixmap)
                            : nullptr) {
        out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    x11.closeDisplay(d);
    return out;
}

/// Saves what `window` shows as a BMP file; whether it could.
inline bool saveWindowShot(const std::string& display, const std::string& window, const std::string& path) {
    const XCalls& x11 = XCalls::get();
    if (!x11.usable())
        return false;
    Display* d = x11.openDisplay(display.c_str());
    if (d == nullptr)
        return false;
    bool saved = false;
    XWindowAttributes a{};
    if (viewable(x11, d, window, &a) && a.width > 0 && a.height > 0) {
        if (XImage* image = x11.getImage(d, std::stoul(window), 0, 0, static_cast<unsigned>(a.width),
                                         static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, a.width, a.height, 32,
                                                                SDL_PIXELFORMAT_ARGB8888)) {
                auto* px = static_cast<std::uint32_t*>(s->pixels);
                for (int y = 0; y < a.height; ++y)
                    for (int x = 0; x < a.width; ++x)
                        px[y * (s->pitch / 4) + x] =
                            0xFF000000u | (static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
                saved = SDL_SaveBMP(s, path.c_str()) == 0;
                SDL_FreeSurface(s);
            }
            XDestroyImage(image);
        }
    }
    x11.closeDisplay(d);
    return saved;
}

/// The runs of one colour at least `least` rows long down column `x` of
/// `window` from row `y0` to before row `y1`: each {first row, row after it}.
inline std::vector<std::pair<int, int>> columnRuns(const std::string& display, const std::string& window, int x,
                                                   int y0, int y1, int least) {
    std::vector<std::pair<int, int>> runs;
    if (y1 <= y0)
        return runs;
    const std::vector<std::uint32_t> column = windowArea(display, window, x, y0, 1, y1 - y0);
    for (std::size_t start = 0, y = 0; y <= column.size(); ++y)
        if (y == column.size() || column[y] != column[start]) {
            if (static_cast<int>(y - start) >= least)
                runs.emplace_back(y0 + static_cast<int>(start), y0 + static_cast<int>(y));
            start = y;
        }
    return runs;
}

/// Where the menu tree and the pages beside it lie: rows `top` to before
/// `bottom` of the window.
struct PageArea {
    int top = -1;
    int bottom = -1;
    bool found() const { return top > 0 && bottom > top; }
};

/// The page area of a window `height` rows tall, found on its left edge:
/// below the top bar and the buttons row under it (the row's black
/// background runs down column 1 after the top bar's colours), above the
/// status line (its first summary's frame runs up column 5 from the line's
/// bottom padding). Not found while the window shows no such frame.
inline PageArea pageArea(const std::string& display, const std::string& window, int height) {
    PageArea area;
    const std::vector<std::uint32_t> edge = windowArea(display, window, 1, 0, 1, height);
    const std::vector<std::uint32_t> summary = windowArea(display, window, 5, 0, 1, height);
    if (edge.size() != static_cast<std::size_t>(height) || summary.size() != edge.size())
        return area;
    int y = 0;
    while (y < height && edge[y] != 0) // the top bar
        ++y;
    if (y == 0)
        return area;
    while (y < height && edge[y] == 0) // the buttons row
        ++y;
    area.top = y < height ? y : -1;
    y = height - 1;
    while (y > 0 && summary[y] == summary[height - 1]) // the status line's padding
        --y;
    const std::uint32_t frame = summary[y];
    while (y > 0 && summary[y] == frame)
        --y;
    area.bottom = y > area.top ? y + 1 : -1;
    return area;
}

} // namespace gui::test
