// The FM Analyzer page as a transmitter engineer opens it: the processor in
// HVD mode with its window (on an Xvfb display of the test's own) on a JACK
// dummy server at 192 kHz, the transmitter on and a programme playing in.
// Before the analyser's switch is clicked its controls are greyed and its
// displays stand still; after the click the controls are live and the
// incoming multiplex's spectrum, its wave and the demodulated audio's wave
// draw and change. Screenshots kept; no pixel goldens.

#include "gui/WindowOnJack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
// Last: the X headers define plain words as macros.
#include "gui/TraceRows.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280, kHeight = 780;

using Shot = std::vector<std::uint32_t>;

std::uint32_t at(const Shot& shot, int x, int y) { return shot[static_cast<std::size_t>(y) * kWidth + x]; }

/// One element of the page's column: rows [top, bottom).
struct Element {
    int top, bottom;
};

/// The page's layout as drawn: its column's left and right edges and its
/// elements, top to bottom (each a run of rows whose pixel on the column's
/// left edge differs from the group's background).
struct Column {
    int x0 = -1, x1 = -1;
    std::vector<Element> elements;
};

/// Finds the page's header bar (the top bar's colour `header` at the
/// window's right side, below the top bar), the group under it and the
/// column of controls that spans the group.
Column findColumn(const Shot& shot, int height, std::uint32_t header) {
    Column column;
    const int probe = kWidth - 20;
    int y = 40;
    while (y < height && at(shot, probe, y) != header)
        ++y;
    while (y < height && at(shot, probe, y) == header)
        ++y;
    const int headerRow = y - 5;
    while (y < height && at(shot, probe, y) == 0)
        ++y;
    if (y >= height)
        return column;
    const int groupTop = y;
    const std::uint32_t background = at(shot, probe, groupTop + 2);
    int left = kWidth / 2;
    while (left > 0 && at(shot, left - 1, headerRow) == header)
        --left;
    int right = kWidth / 2;
    while (right < kWidth && at(shot, right, headerRow) == header)
        ++right;
    const int centre = (left + right) / 2;
    // The first row with anything but the background in the group's left
    // half is the switch's (its icon); its leftmost pixel is the column's
    // edge, inside the group's padding.
    int first = groupTop + 30;
    for (; first < height; ++first) {
        int x = left + 2;
        while (x < centre && at(shot, x, first) == background)
            ++x;
        if (x < centre) {
            column.x0 = x;
            break;
        }
    }
    if (column.x0 < 0)
        return column;
    // The group pads its content alike on both sides, and the group is as
    // wide as the header bar.
    column.x1 = right - (column.x0 - left);
    for (int row = first; row < height; ++row) {
        if (at(shot, column.x0, row) == background)
            continue;
        int end = row;
        while (end < height && at(shot, column.x0, end) != background)
            ++end;
        column.elements.push_back({row, end});
        row = end;
    }
    return column;
}

/// Pixels of the element's rows in [x0, x0 + w) for which `is` holds.
template <typename Is> int count(const Shot& shot, const Element& e, int x0, int w, Is is) {
    int n = 0;
    for (int y = e.top; y < e.bottom; ++y)
        for (int x = x0; x < x0 + w && x < kWidth; ++x)
            n += is(at(shot, x, y)) ? 1 : 0;
    return n;
}

/// Live label text: white (every channel above 200).
bool white(std::uint32_t p) { return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200; }

int changed(const Shot& a, const Shot& b, const Element& e, int x0, int w) {
    int n = 0;
    for (int y = e.top; y < e.bottom; ++y)
        for (int x = x0; x < x0 + w && x < kWidth; ++x)
            n += at(a, x, y) != at(b, x, y);
    return n;
}

} // namespace

TEST(FmAnalyzerWindowPeer, SwitchedOnTheAnalysersControlsAreLiveAndItsDisplaysDrawTheInput) {
    gui::test::WindowOnJack run;
    if (const std::string why = run.startPeers(192000); !why.empty())
        PEER_UNAVAILABLE(why);
    run.arguments = {"--hvd"};
    const std::string settings =
        gui::test::WindowOnJack::cornerWindowSettings(kWidth, kHeight, "Startup window top=11005\n") +
        gui::test::WindowOnJack::defaultPreset() +
        "\n[Soundcard - Input]\nSample rate=192000\n[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\n";
    ASSERT_TRUE(run.startProgram(settings));
    JackPeer peer;
    ASSERT_TRUE(run.playProgramme(peer, 40.0));

    const std::string& display = run.display();
    const std::string& window = run.window;
    // The window's own height (the screen may take some of what was asked).
    int height = kHeight;
    while (height > 100 && gui::test::windowArea(display, window, 0, height - 1, 1, 1).empty())
        --height;
    const std::uint32_t header = gui::test::windowPixel(display, window, kWidth / 2, 5);
    const auto shoot = [&] { return gui::test::windowArea(display, window, 0, 0, kWidth, height); };
    // The switch, its four controls, then the spectrum and the two waves.
    Column column;
    ASSERT_TRUE(gui::test::within(30s, [&] {
        column = findColumn(shoot(), height, header);
        return column.elements.size() >= 8;
    })) << "the page's column is drawn: " << column.elements.size() << " elements";
    // The controls' labels lie in the column's first 280 pixels; the
    // displays span the column (a rolling wave draws from its right end).
    const int w = 280, dw = column.x1 - column.x0;
    const Element& sw = column.elements[0];
    // Demodulate, de-emphasis, monitor.
    const Element controls[] = {column.elements[1], column.elements[2], column.elements[3]};
    const Element displays[] = {column.elements[5], column.elements[6], column.elements[7]};
    const char* names[] = {"incoming multiplex spectrum", "incoming wave", "demodulated wave"};

    std::this_thread::sleep_for(2s);
    const Shot offA = shoot();
    gui::test::saveWindowShot(display, window, "fm-analyzer-off.bmp");
    std::this_thread::sleep_for(1300ms);
    const Shot offB = shoot();
    for (const Element& c : controls)
        EXPECT_EQ(count(offA, c, column.x0, w, white), 0) << "greyed while off, at row " << c.top;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(count(offA, displays[i], column.x0, dw, gui::test::traceColour), 0)
            << names[i] << " empty while off";
        EXPECT_EQ(changed(offA, offB, displays[i], column.x0, dw), 0)
            << names[i] << " still while off";
    }

    // The switch's icon sits at the left of its row.
    const int iconX = column.x0 + (sw.bottom - sw.top) / 2, iconY = (sw.top + sw.bottom) / 2;
    gui::test::runForOutput({"xdotool", "mousemove", "--window", window, std::to_string(iconX),
                             std::to_string(iconY), "click", "1"},
                            {"DISPLAY=" + display});
    std::this_thread::sleep_for(3s);
    const Shot onA = shoot();
    gui::test::saveWindowShot(display, window, "fm-analyzer-on.bmp");
    std::this_thread::sleep_for(1300ms);
    const Shot onB = shoot();
    for (const Element& c : controls) {
        const int text = count(onA, c, column.x0, w, white);
        std::printf("control at row %d: %d white pixels\n", c.top, text);
        EXPECT_GT(text, 20) << "live once on, at row " << c.top;
    }
    for (int i = 0; i < 3; ++i) {
        const Element& d = displays[i];
        const int area = dw * (d.bottom - d.top);
        const int drawn = count(onA, d, column.x0, dw, gui::test::traceColour);
        const int moved = changed(onA, onB, d, column.x0, dw);
        std::printf("%s: %.1f %% drawn, %.1f %% changed over 1.3 s\n", names[i], 100.0 * drawn / area,
                    100.0 * moved / area);
        EXPECT_GT(drawn, area / 50) << names[i] << " draws its trace";
        EXPECT_GT(moved, 0) << names[i] << " changes while the programme plays";
    }
    peer.close();
    run.program.stop(SIGTERM);
}

#endif
