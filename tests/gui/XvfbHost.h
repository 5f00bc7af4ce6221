#pragma once
// What the window tests on a real X display share: the display and an SDL
// host on it, xdotool for input, a wait for a condition on the host's main
// thread, and the colour of a pixel in a screenshot.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XvfbSupport.h"
#include "platform/SdlHost.h"

namespace gui::test {

/// Whether Xvfb and xdotool are both installed.
inline bool haveXvfbTools() {
    return onPath("Xvfb") && onPath("xdotool");
}

/// Runs xdotool with `args` on `display`, to its end.
inline void xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), args.begin(), args.end());
    runForOutput(a, {"DISPLAY=" + display});
}

/// An Xvfb display made this process's display, and an SDL host on it. The
/// host goes before the display; windows made after it go before both.
struct XvfbHost {
    XvfbHost() = default;
    /// On a screen `screen` (width x height x depth) large.
    explicit XvfbHost(const char* screen) : x(screen) {}

    Xvfb x;
    std::unique_ptr<platform::SdlHost> host;
    std::string error;

    /// Whether the display runs and the host opened on it (else `error`).
    bool start() {
        if (!x.running()) {
            error = "Xvfb did not start";
            return false;
        }
        setenv("DISPLAY", x.display.c_str(), 1);
        keepWindowSystemLibrariesLoaded();
        host = platform::SdlHost::create(&error);
        return host != nullptr;
    }

    /// Waits until `done` holds, asked on the host's main thread between
    /// events; whether it did within `limit`.
    bool until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        bool reached = false;
        while (!reached && std::chrono::steady_clock::now() < end) {
            host->postAndWait([&] { reached = done(); }, 5000);
            if (!reached)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return reached;
    }
};

/// The colour at (x, y) of a BMP screenshot (0 when it cannot be read).
inline std::uint32_t pixelAt(const std::string& file, std::int64_t x, std::int64_t y) {
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    if (loaded == nullptr)
        return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (s == nullptr)
        return 0;
    std::uint32_t v = 0;
    if (x < s->w && y < s->h)
        v = static_cast<const std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
    SDL_FreeSurface(s);
    return v | 0xFF000000u;
}

} // namespace gui::test
