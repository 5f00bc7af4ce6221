// The overview and the window's frame rate as a station meets them: the
// processor with its window (on an Xvfb display of the test's own) on a
// JACK server with the dummy driver, running the default preset.
// - While a programme plays, every display the overview shows changes
//   between two screenshots 1.3 s apart (each menu box found on the window
//   by its header's colour), in FM mode (--hvd, 192 kHz, the transmitter
//   on) too.
// - The window runs as many frames a second as its "Framerate" setting asks
//   (the program prints its count with LUMIVOX_DEBUG_FRAMES).
// Screenshots kept; no pixel goldens.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
// Last: the X headers define plain words as macros.
#include "gui/XvfbWindowCapture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280, kHeight = 780;

struct Menu {
    int x0, x1, top, bottom; ///< the box below the header: columns [x0, x1), rows [top, bottom)
};

/// The menu boxes of the window above row `y1`: a header is a run of rows
/// holding at least 24 pixels of the header colour `header`; each
/// stretch of a header row between background pixels is one menu, whose box
/// runs down to the next header (or `y1`).
std::vector<Menu> menuBoxes(const std::vector<std::uint32_t>& shot, int y1, std::uint32_t header) {
    auto at = [&](int x, int y) { return shot[static_cast<std::size_t>(y) * kWidth + x]; };
    auto headerRow = [&](int y) {
        int n = 0;
        for (int x = 0; x < kWidth; ++x)
            n += at(x, y) == header;
        return n >= 24;
    };
    std::vector<std::pair<int, int>> bands; // header rows [first, after)
    for (int y = 0; y < y1; ++y) {
        if (!headerRow(y))
            continue;
        int end = y;
        while (end < y1 && headerRow(end))
            ++end;
        if (y > 0) // the window's top row starts the top bar, of the same colour
            bands.emplace_back(y, end);
        y = end;
    }
    std::vector<Menu> menus;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const int row = (bands[b].first + bands[b].second) / 2;
        const int bottom = b + 1 < bands.size() ? bands[b + 1].first : y1;
        for (int x = 0; x < kWidth; ++x) {
            if (at(x, row) != header)
                continue;
            int end = x;
            // The header's text breaks its colour, the background ends it.
            while (end < kWidth && at(end, row) != 0)
                ++end;
            menus.push_back({x, end, bands[b].second, bottom});
            x = end;
        }
    }
    return menus;
}

int changedPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Menu& m) {
    int n = 0;
    for (int y = m.top; y < m.bottom; ++y)
        for (int x = m.x0; x < m.x1; ++x)
            n += a[static_cast<std::size_t>(y) * kWidth + x] != b[static_cast<std::size_t>(y) * kWidth + x];
    return n;
}

/// The overview of the program started with `arguments` on a JACK server at
/// `rate`, its settings the default preset and then `extra`: while a
/// programme plays, every menu box on it changes.
void everyDisplayOfTheOverviewChanges(int rate, const std::vector<std::string>& arguments,
                                      const std::string& extra) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(rate); !why.empty())
        PEER_UNAVAILABLE(why);
    const std::string settings =
        gui::test::WindowOnJack::cornerWindowSettings(kWidth, kHeight, "Startup window top=14499\n") +
        gui::test::WindowOnJack::defaultPreset() + extra;
    run.arguments = arguments;
    ASSERT_TRUE(run.startProgram(settings));
    JackPeer peer;
    ASSERT_TRUE(run.playProgramme(peer, 30.0));

    const std::string& display = run.display();
    const std::string& window = run.window;
    // The window's own height (the screen may take some of what was asked).
    int height = kHeight;
    while (height > 100 && gui::test::windowArea(display, window, 0, height - 1, 1, 1).empty())
        --height;
    // The pages end above the status line, whose first summary's frame runs
    // up column 5 from the line's bottom padding.
    int bottom = 0;
    ASSERT_TRUE(gui::test::within(30s, [&] {
        const std::vector<std::uint32_t> edge = gui::test::windowArea(display, window, 5, 0, 1, height);
        if (edge.size() != static_cast<std::size_t>(height))
            return false;
        int y = height - 1;
        while (y > 0 && edge[y] == edge[height - 1])
            --y;
        const std::uint32_t frame = edge[y];
        while (y > 0 && edge[y] == frame)
            --y;
        bottom = y + 1;
        return bottom > 200;
    })) << height;
    // The top bar's colour is the headers' (the highlight of the palette).
    const std::uint32_t header = gui::test::windowPixel(display, window, kWidth / 2, 5);
    std::vector<Menu> menus;
    ASSERT_TRUE(gui::test::within(30s, [&] {
        menus = menuBoxes(gui::test::windowArea(display, window, 0, 0, kWidth, height), bottom,
                          header);
        return menus.size() >= 5;
    })) << "the overview's menus are drawn: " << menus.size();
    std::this_thread::sleep_for(8s); // the chain's stages settle into the programme
    const std::vector<std::uint32_t> before = gui::test::windowArea(display, window, 0, 0, kWidth, height);
    gui::test::saveWindowShot(display, window, "overview-before.bmp");
    menus = menuBoxes(before, bottom, header);
    ASSERT_GE(menus.size(), 5u);
    // Shots over two seconds, each against the first: a meter that follows
    // the programme may stand at one level in two shots that meet the
    // programme's phrases at the same point, it does not in all of them.
    std::vector<int> changed(menus.size(), 0);
    for (int shot = 0; shot < 8; ++shot) {
        std::this_thread::sleep_for(250ms);
        const std::vector<std::uint32_t> after = gui::test::windowArea(display, window, 0, 0, kWidth, height);
        for (std::size_t k = 0; k < menus.size(); ++k)
            changed[k] = std::max(changed[k], changedPixels(before, after, menus[k]));
    }
    gui::test::saveWindowShot(display, window, "overview-after.bmp");
    for (std::size_t k = 0; k < menus.size(); ++k) {
        const Menu& m = menus[k];
        const int area = (m.x1 - m.x0) * (m.bottom - m.top);
        std::printf("menu at %d,%d %dx%d: at most %.1f %% of its pixels changed\n", m.x0, m.top,
                    m.x1 - m.x0, m.bottom - m.top, 100.0 * changed[k] / std::max(area, 1));
        EXPECT_GT(changed[k], 0) << "the display at " << m.x0 << "," << m.top << " stays still";
    }
    peer.close();
    run.program.stop(SIGTERM);
}

} // namespace

TEST(OverviewWindowPeer, EveryDisplayOfTheOverviewChangesWhileAProgrammePlays) {
    everyDisplayOfTheOverviewChanges(44100, {}, "");
}

// In FM mode (the transmitter on, its multiplex on the 192 kHz route) the
// overview adds the multiplex power to "Output scope and levels" and the
// multiplex lane to the level meters: every box moves with the programme.
TEST(OverviewWindowPeer, InFmModeEveryDisplayOfTheOverviewChangesWhileAProgrammePlays) {
    everyDisplayOfTheOverviewChanges(192000, {"--hvd"},
                                     "[FM Transmitter]\nEnabled=1\nPre-emphasize=1\n"
                                     "Stereo encoder enabled=1\n");
}

TEST(OverviewWindowPeer, TheWindowRunsAsManyFramesASecondAsItsFramerateAsks) {
    for (const int framerate : {30, 60}) {
        gui::test::WindowOnJack run;
        if (const std::string why = run.startPeers(); !why.empty())
            PEER_UNAVAILABLE(why);
        ASSERT_TRUE(run.startProgram(gui::test::WindowOnJack::cornerWindowSettings(
                                         600, "Framerate=" + std::to_string(framerate) + "\n"),
                                     {"LUMIVOX_DEBUG_FRAMES=1"}));
        // Past the start, three whole seconds counted.
        static const std::regex line(R"(Window frames: (\S+) per second)");
        std::vector<double> rates;
        ASSERT_TRUE(gui::test::within(40s, [&] {
            const std::string log = run.readLog();
            rates.clear();
            for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
                rates.push_back(std::stod((*it)[1]));
            return rates.size() >= 8;
        })) << run.readLog();
        std::vector<double> last(rates.end() - 3, rates.end());
        std::sort(last.begin(), last.end());
        std::printf("Framerate %d: %.1f %.1f %.1f frames a second\n", framerate, last[0], last[1], last[2]);
        EXPECT_NEAR(last[1], framerate, framerate * 0.1) << "the median of the last three seconds";
        run.program.stop(SIGTERM);
    }
}

#endif
