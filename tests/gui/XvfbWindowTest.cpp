// The window on a real X display (Xvfb) with real input from xdotool: a
// click reaches a widget and changes what the window shows, a resize lays
// the tree out again; the program opens its window at the stored frame and
// keeps where the operator moved it, and stays headless without a display
// or with --no-gui. Skipped with a message where Xvfb or xdotool is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "BoxTestSupport.h"
#include "XvfbHost.h"
#include "gui/InterfaceRoot.h"
#include "gui/Palette.h"
#include "gui/QK_Window.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

// Last: the X headers define plain words (None, Bool) as macros.
#include "XvfbWindowCapture.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using test::Process;

constexpr ARGB kIdle = 0xFF808080;
constexpr ARGB kPressed = 0xFFFF0000;

/// "KEY=value" lines of `xdotool getwindowgeometry --shell`.
std::map<std::string, long> geometry(const std::string& display, const std::string& window) {
    std::map<std::string, long> g;
    std::istringstream in(test::runForOutput({"xdotool", "getwindowgeometry", "--shell", window},
                                             {"DISPLAY=" + display}));
    std::string line;
    while (std::getline(in, line))
        if (const auto eq = line.find('='); eq != std::string::npos)
            g[line.substr(0, eq)] = std::atol(line.c_str() + eq + 1);
    return g;
}

using test::windowPixel;

TEST(XvfbWindow, AClickReachesAWidgetAndAResizeLaysTheTreeOutAgain) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const test::Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    // Made after the host and gone before it: the window uses its host to the end.
    auto windowOwner = std::make_unique<QK_Window>(nullptr, host, false);
    QK_Window& window = *windowOwner;
    auto root = std::make_unique<InterfaceRoot>(&window);
    root->setBackgroundColour(0xFF202020);
    root->setPadding(40, 40, 40, 40);
    Box button;
    test::makeLeaf(button, 120, 60, kIdle);
    button.setSizePolicy(0, 0); // its own size, at the root's content origin (40, 40)
    std::atomic<int> presses{0};
    test::Recorder press;
    press.body = [&](EventWindow*) {
        ++presses;
        button.setBackgroundColour(kPressed);
        return true;
    };
    button.setHandler(EventKind::LeftPress, &press);
    root->addChild(&button);
    InterfaceRoot* rootBox = root.get();
    window.setRoot(std::move(root));
    window.position = Loc(20, 20);
    window.frameSize = Dim(400, 300);
    ASSERT_NE(window.open(), nullptr);

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    bool found = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot("window-before-click.bmp"); }, 5000);
            test::xdotool(x.display, {"mousemove", "--window", id, "100", "70", "click", "1"});
            // The frame the click asked for is queued before this shot.
            if (until([&] { return presses.load() > 0; }))
                host->postAndWait([&] { host->saveScreenshot("window-after-click.bmp"); }, 5000);
            test::xdotool(x.display, {"windowsize", id, "500", "400"});
            until([&] { return rootBox->getAllocatedSize() == Dim(500, 400); });
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";

    EXPECT_EQ(presses, 1);
    EXPECT_EQ(window.clientSize, Dim(500, 400));
    EXPECT_EQ(rootBox->getAllocatedSize(), Dim(500, 400));
    EXPECT_EQ(test::pixelAt("window-before-click.bmp", 100, 70), kIdle);
    EXPECT_EQ(test::pixelAt("window-after-click.bmp", 100, 70), kPressed);
    EXPECT_EQ(test::pixelAt("window-after-click.bmp", 10, 10), 0xFF202020u); // the root around it
    window.destroy();
    rootBox->removeChild(&button);
    windowOwner.reset();
    screen.host.reset();
    unsetenv("DISPLAY");
}

/// A settings file without the processing sections reads as an older
/// version's: the legacy values the start gives its missing settings are
/// cleaned up once loaded, and the program says so in a warning over the
/// window. The operator of these runs has asked not to see that warning.
constexpr const char* kNoDeprecatedWarning =
    "Don't show automatic deprecated settings update warning=1\n";

/// The processor under Xvfb with its own home folder.
struct XvfbProgram : ::testing::Test {
    testsupport::TempDir home;
    std::string settings() const { return home.file(".lumivox.rc"); }
    std::string log() const { return home.file("run.log"); }

    Process start(const std::vector<std::string>& args, const std::string& display) {
        std::vector<std::string> argv{LUMIVOX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return Process::spawn(argv, {"HOME=" + home.path().string(), "DISPLAY=" + display}, false,
                              -1, log());
    }
    /// A settings file placing a 900 × `height` window at the screen's
    /// corner, followed by `more`.
    void writeSettings(int height, const std::string& more) const {
        std::ofstream(settings()) << "[Lumivox Configuration]\n" << kNoDeprecatedWarning
                                  << "Main Window position X=0\nMain Window position Y=0\n"
                                  << "Main Window width=900\nMain Window height=" << height << "\n"
                                  << more;
    }
    /// A click at (px, py) of the window, then the pointer away from the
    /// tree and the pages, so that nothing shows the hover colour.
    static void clickAt(const test::Xvfb& x, const std::string& id, const std::string& px,
                        const std::string& py) {
        test::xdotool(x.display, {"mousemove", "--window", id, px, py, "click", "1"});
        test::xdotool(x.display, {"mousemove", "--window", id, "600", "20"});
    }
    /// Waits until the program's log holds `text`.
    bool logged(const std::string& text, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (testsupport::readFile(log()).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

// A new user's first start with the window: what it prints up to running
// is a short account of what it opened, with no internal diagnostics (once
// 290 lines of repeated option values and enumerations outside their lists).
TEST_F(XvfbProgram, AFirstStartWithTheWindowPrintsAShortAccount) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    Process program = start({}, x.display);
    const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
    ASSERT_FALSE(id.empty()) << testsupport::readFile(log());
    ASSERT_TRUE(logged("Running\n"));
    std::this_thread::sleep_for(3s); // the first refreshes of every view
    program.stop(SIGTERM);
    const std::string output = testsupport::readFile(log());
    int lines = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line) && line.rfind("Stop requested", 0) != 0;) {
        // What the sound cards say depends on the machine's devices.
        if (line.rfind("Sound card", 0) != 0 && line.rfind("Sound-card", 0) != 0)
            ++lines;
    }
    EXPECT_LE(lines, 20) << output;
    EXPECT_EQ(output.find("is listed twice"), std::string::npos) << output;
    EXPECT_EQ(output.find("while unknown is not active"), std::string::npos) << output;
}

TEST_F(XvfbProgram, TheWindowOpensAtTheStoredFrameAndKeepsWhereItWasMoved) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    std::ofstream(settings()) << "[Lumivox Configuration]\nMain Window position X=120\n"
                                 "Main Window position Y=80\nMain Window width=640\n"
                                 "Main Window height=480\n";
    Process program = start({}, x.display);
    const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
    ASSERT_FALSE(id.empty()) << testsupport::readFile(log());
    std::this_thread::sleep_for(500ms);
    auto g = geometry(x.display, id);
    EXPECT_EQ(g["X"], 120);
    EXPECT_EQ(g["Y"], 80);
    EXPECT_EQ(g["WIDTH"], 640);
    EXPECT_EQ(g["HEIGHT"], 480);

    test::xdotool(x.display, {"windowmove", id, "200", "150"});
    test::xdotool(x.display, {"windowsize", id, "700", "500"});
    std::this_thread::sleep_for(3s); // room for a loaded machine to take both in
    program.stop(SIGTERM);           // the operator's stop: the settings are saved on the way
    const std::string saved = testsupport::readFile(settings());
    std::string stored; // what was saved of the window, for the failure message
    std::istringstream lines(saved);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("Main Window", 0) == 0)
            stored += l + "\n";
    for (const char* line : {"Main Window position X=200\n", "Main Window position Y=150\n",
                             "Main Window width=700\n", "Main Window height=500\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "saved:\n" << stored;
}

TEST_F(XvfbProgram, TheWindowIsDrawnAtTheStoredZoom) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    // The top bar (palette word 22 from the top edge down) is sized by the
    // metrics: at zoom 2 it is twice as tall as at zoom 1. Its buttons cover
    // parts of it, but its colour shows somewhere in each of its rows and in
    // none of the rows of the gap below it.
    const std::uint32_t bar = getPalette().colour(22) & 0xFFFFFFu;
    auto barHeight = [&](const std::string& id) {
        const std::string shot = home.file("zoom.bmp");
        if (!test::saveWindowShot(x.display, id, shot))
            return 0;
        SDL_Surface* loaded = SDL_LoadBMP(shot.c_str());
        SDL_Surface* s = loaded != nullptr ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
        SDL_FreeSurface(loaded);
        if (s == nullptr)
            return 0;
        int h = 0;
        for (bool any = true; any && h < std::min(200, s->h); h += any ? 1 : 0) {
            const auto* row = static_cast<const std::uint32_t*>(s->pixels) + h * (s->pitch / 4);
            any = std::any_of(row, row + s->w, [&](std::uint32_t p) { return (p & 0xFFFFFFu) == bar; });
        }
        SDL_FreeSurface(s);
        return h;
    };
    int heights[2] = {0, 0};
    const char* zooms[] = {"1", "2"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(std::string("zoom ") + zooms[i]);
        std::ofstream(settings()) << "[Lumivox Configuration]\n" << kNoDeprecatedWarning
                                  << "Zoom=" << zooms[i]
                                  << "\nMain Window width=640\nMain Window height=480\n";
        Process program = start({}, x.display);
        const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
        ASSERT_FALSE(id.empty()) << testsupport::readFile(log());
        // The first frames follow the window's mapping.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end && barHeight(id) == 0)
            std::this_thread::sleep_for(200ms);
        std::this_thread::sleep_for(500ms);
        heights[i] = barHeight(id);
        program.stop(SIGTERM);
    }
    EXPECT_GT(heights[0], 10);
    EXPECT_NEAR(heights[1], 2 * heights[0], 2) << heights[0] << " and " << heights[1];
}

// Tried as a new user would: the program opens its window with the
// built-in layout, a page chosen in the menu tree opens, a switch clicked
// on it reaches its parameter (saved with the settings), and the next
// start opens the same page again. Screenshots of each step are kept.
TEST_F(XvfbProgram, APageChosenInTheMenuTreeOpensAndReopensAtTheNextStart) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    writeSettings(600, "");
    // Where the built-in layout puts things at 96 dpi, below the top of the
    // tree and the pages (found on the window, under the buttons row): the
    // window opens on the Quick Adjust page, beside the menu tree's
    // top-level rows (the overview, then I/O); opened, the I/O group lists
    // its pages 24 pixels apart; the AM page's pre-emphasis check box sits
    // in its second menu. The tree's panel is empty just above the status line.
    const int treeX = 84, checkBoxX = 313;
    int ioRowY = 0, amRowY = 0, soundCardsRowY = 0, emptyTreeY = 0, checkBoxY = 0;
    auto findPlaces = [&](const std::string& id) {
        test::PageArea area;
        if (!test::within(30s, [&] { return (area = test::pageArea(x.display, id, 600)).found(); }))
            return false;
        ioRowY = area.top + 38;
        amRowY = area.top + 134;
        soundCardsRowY = area.top + 62;
        checkBoxY = area.top + 250;
        emptyTreeY = area.bottom - 10;
        return true;
    };
    std::uint32_t selected = 0;
    {
        Process program = start({}, x.display);
        const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
        ASSERT_FALSE(id.empty()) << testsupport::readFile(log())
                                 << test::stuckWindowReport(x.display, program.pid());
        auto pixel = [&](int px, int py) { return windowPixel(x.display, id, px, py); };
        ASSERT_TRUE(findPlaces(id)) << "the window shows the tree and the pages between its bars";
        // The tree is drawn beside the first page.
        ASSERT_TRUE(test::within(30s, [&] { return pixel(5, ioRowY) != pixel(5, emptyTreeY); }));
        std::this_thread::sleep_for(500ms);
        const std::uint32_t row = pixel(5, ioRowY);
        test::saveWindowShot(x.display, id, "structure-first-page.bmp");
        test::xdotool(x.display, {"mousemove", "--window", id, "60", std::to_string(ioRowY), "click", "1"});
        ASSERT_TRUE(test::within(20s, [&] { return pixel(5, amRowY) != pixel(5, emptyTreeY); }))
            << "the I/O group opens with its pages";
        clickAt(x, id, std::to_string(treeX), std::to_string(amRowY));
        EXPECT_TRUE(test::within(20s, [&] {
            return pixel(5, amRowY) != row && pixel(5, amRowY) != pixel(5, soundCardsRowY);
        }))
            << "the chosen page's row is marked";
        std::this_thread::sleep_for(500ms);
        selected = pixel(5, amRowY);
        EXPECT_NE(pixel(5, soundCardsRowY), selected);
        test::saveWindowShot(x.display, id, "structure-page-chosen.bmp");
        // The box's look, around the point clicked.
        auto boxLook = [&] { return test::windowArea(x.display, id, checkBoxX - 8, checkBoxY - 8, 16, 16); };
        const std::vector<std::uint32_t> box = boxLook();
        clickAt(x, id, std::to_string(checkBoxX), std::to_string(checkBoxY));
        EXPECT_TRUE(test::within(20s, [&] { return boxLook() != box; }))
            << "the check box shows its new state";
        std::this_thread::sleep_for(500ms);
        test::saveWindowShot(x.display, id, "structure-value-changed.bmp");
        program.stop(SIGTERM);
    }
    const std::string saved = testsupport::readFile(settings());
    EXPECT_NE(saved.find("Startup window top=10525"), std::string::npos) << saved;
    EXPECT_NE(saved.find("AM modified 75us Pre-emphasis=1"), std::string::npos) << saved;
    {
        Process program = start({}, x.display);
        const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
        ASSERT_FALSE(id.empty()) << testsupport::readFile(log()) << "the program "
                                 << (program.running() ? "runs\n" : "has ended\n")
                                 << test::stuckWindowReport(x.display, program.pid());
        auto pixel = [&](int px, int py) { return windowPixel(x.display, id, px, py); };
        ASSERT_TRUE(findPlaces(id));
        EXPECT_TRUE(test::within(30s, [&] { return pixel(5, amRowY) == selected; })) << "the same page opens";
        EXPECT_NE(pixel(5, soundCardsRowY), selected);
        test::saveWindowShot(x.display, id, "structure-page-reopened.bmp");
        program.stop(SIGTERM);
    }
}

// Tried as a new user would: with the equaliser placed between the
// multibands by the settings file, the tree lists no equaliser page; the
// operator resets all audio settings from the top bar, the equaliser goes
// back before the multibands and its page appears in the menu tree beside
// the processing pages, and opens when clicked. Screenshots of each step.
TEST_F(XvfbProgram, APageASettingHidAppearsInTheMenuTreeOnceTheSettingChanges) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    writeSettings(700, "Startup window top=10212\n[Equalizer]\nLocation=Between Multibands new\n");
    // At 96 dpi the window opens on the AGC page with the processing group
    // of the tree open; where its rows fall depends on the pages the tree
    // holds, so they are found on the window: the tree's left edge shows the
    // marked row in a colour of its own, the rows in another, the empty
    // panel below them in a third, between the buttons row and the status
    // line (found on the window too). The reset action's list is in the top bar.
    const int resetX = 252, resetY = 18, allAudioX = 313, allAudioY = 76, height = 700;
    Process program = start({}, x.display);
    const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
    ASSERT_FALSE(id.empty()) << testsupport::readFile(log());
    auto pixel = [&](int px, int py) { return windowPixel(x.display, id, px, py); };
    test::PageArea area;
    ASSERT_TRUE(test::within(30s, [&] { return (area = test::pageArea(x.display, id, height)).found(); }));
    struct Tree {
        int markedY = -1; // the middle of the marked row
        int bottom = -1;  // the last pixel row of the tree's rows
        std::uint32_t marked = 0;
    };
    auto readTree = [&] {
        Tree t;
        const std::vector<std::uint32_t> edge = test::windowArea(x.display, id, 5, 0, 1, height);
        if (edge.size() != static_cast<std::size_t>(height))
            return t;
        const std::uint32_t empty = edge[area.bottom - 1];
        std::map<std::uint32_t, int> counts;
        for (int y = area.top; y < area.bottom; ++y)
            if (edge[y] != empty)
                ++counts[edge[y]], t.bottom = y;
        if (counts.size() < 2)
            return t;
        // The rows' colour is the commonest; the marked row is the one run
        // of another colour as tall as a row (the lines between groups are
        // a pixel or two).
        const std::uint32_t rows = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                       return a.second < b.second;
                                   })->first;
        int first = -1, last = -1;
        for (int y = area.top + 1, run = 0; y < area.bottom; ++y) {
            run = edge[y] == edge[y - 1] ? run + 1 : 1;
            if (edge[y] != empty && edge[y] != rows && run >= 15) {
                t.marked = edge[y];
                last = y;
                first = y - run + 1;
            }
        }
        t.markedY = first < 0 ? -1 : (first + last) / 2;
        return t;
    };
    Tree before;
    ASSERT_TRUE(test::within(30s, [&] { return (before = readTree()).markedY > 0; }));
    std::this_thread::sleep_for(500ms);
    before = readTree();
    const std::vector<std::uint32_t> rowsBefore =
        test::windowArea(x.display, id, 30, area.top, 190, area.bottom - area.top);
    test::saveWindowShot(x.display, id, "structure-hidden-page-before.bmp");

    test::xdotool(x.display, {"mousemove", "--window", id, std::to_string(resetX), std::to_string(resetY), "click", "1"});
    std::this_thread::sleep_for(1s);
    clickAt(x, id, std::to_string(allAudioX), std::to_string(allAudioY));
    EXPECT_TRUE(test::within(20s, [&] { return std::abs(readTree().bottom - (before.bottom + 24)) <= 2; }))
        << "the tree gained a row: its rows end at " << readTree().bottom << ", were " << before.bottom;
    std::this_thread::sleep_for(500ms);
    test::saveWindowShot(x.display, id, "structure-hidden-page-listed.bmp");
    // The new row is where the tree's texts first differ from before, below
    // the AGC row (the equaliser's page follows the AGC's in the tree).
    const std::vector<std::uint32_t> rowsAfter =
        test::windowArea(x.display, id, 30, area.top, 190, area.bottom - area.top);
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    int insertedY = -1;
    for (std::size_t i = 0; i < rowsAfter.size() && insertedY < 0; ++i)
        if (rowsAfter[i] != rowsBefore[i])
            insertedY = area.top + static_cast<int>(i / 190);
    ASSERT_GT(insertedY, before.markedY) << "the new row lies below the AGC row";

    clickAt(x, id, "84", std::to_string(insertedY + 4));
    EXPECT_TRUE(test::within(20s, [&] { return pixel(5, insertedY + 4) == before.marked; }))
        << "the equaliser page opens";
    EXPECT_NE(pixel(5, before.markedY), before.marked);
    std::this_thread::sleep_for(500ms);
    test::saveWindowShot(x.display, id, "structure-hidden-page-opened.bmp");
    program.stop(SIGTERM);
}

// A display of a processing page drawing from the running program: the
// operator switches the phase rotator on, its "Effect" display appears and
// draws the rotator's phase curve as the processing computes it; fewer
// rotations redraw it. Screenshots kept; no pixel goldens (the curve's
// pixels are counted and compared with themselves).
TEST_F(XvfbProgram, ThePhaseRotatorsDisplayDrawsTheCurveOfTheRunningProcessing) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    writeSettings(700, "Startup window top=10231\n");
    // At 96 dpi, below the top of the tree and the pages (found on the
    // window, under the buttons row): the rotator's switch, the rotations
    // slider, and the display's drawing area below the settings once it is
    // shown. The tree's panel is empty just above the status line.
    const int switchX = 459, areaX = 276, areaW = 594, areaH = 90;
    Process program = start({}, x.display);
    const std::string id = test::waitForWindow(x.display, "Lumivox", 60s);
    ASSERT_FALSE(id.empty()) << testsupport::readFile(log());
    auto pixel = [&](int px, int py) { return windowPixel(x.display, id, px, py); };
    test::PageArea area;
    ASSERT_TRUE(test::within(30s, [&] { return (area = test::pageArea(x.display, id, 700)).found(); }));
    const int switchY = area.top + 119, rotationsY = area.top + 338, pageRowY = area.top + 188;
    const int areaY = area.top + 458, emptyTreeY = area.bottom - 10;
    ASSERT_TRUE(test::within(30s, [&] { return pixel(5, pageRowY) != pixel(5, emptyTreeY); }));
    // The curve is drawn in the trace colour: blue well above red.
    auto curve = [&] {
        std::vector<std::uint32_t> area = test::windowArea(x.display, id, areaX, areaY, areaW, areaH);
        std::vector<int> at;
        for (std::size_t i = 0; i < area.size(); ++i) {
            const int r = static_cast<int>(area[i] >> 16 & 0xFF), b = static_cast<int>(area[i] & 0xFF);
            if (b > 120 && b > r + 60)
                at.push_back(static_cast<int>(i));
        }
        return at;
    };
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(curve().size(), 20u) << "no display while the rotator is off";
    test::saveWindowShot(x.display, id, "display-rotator-off.bmp");
    clickAt(x, id, std::to_string(switchX), std::to_string(switchY));
    ASSERT_TRUE(test::within(20s, [&] { return curve().size() > 200; })) << "the display draws the curve";
    std::this_thread::sleep_for(1s);
    const std::vector<int> first = curve();
    test::saveWindowShot(x.display, id, "display-rotator-on.bmp");
    // Fewer rotations: a click near the slider's low end.
    clickAt(x, id, "300", std::to_string(rotationsY));
    EXPECT_TRUE(test::within(20s, [&] {
        const std::vector<int> now = curve();
        return now.size() > 100 && now != first;
    })) << "the curve follows the rotator's settings";
    std::this_thread::sleep_for(500ms);
    test::saveWindowShot(x.display, id, "display-rotator-fewer-rotations.bmp");
    program.stop(SIGTERM);
}

// The runs of a test share one log file, and the tests wait for lines in
// it: once a start has returned, what an earlier run wrote there is gone
// (a stop-and-start test once found the first run's "Running" there and
// read on before the second run had printed anything).
TEST(ProgramLog, AStartReturnsWithTheLogOfTheRunBeforeGone) {
    testsupport::TempDir home;
    const std::string log = home.file("run.log");
    for (int run = 0; run < 20; ++run) {
        std::ofstream(log) << "Running\n";
        Process quiet = Process::spawn({"sleep", "5"}, {}, false, -1, log);
        EXPECT_EQ(testsupport::readFile(log), "") << "start " << run;
        quiet.stop(SIGKILL);
    }
}

// A display named but not served (no server there, or one that refused the
// connection) is said as such: the program once ran a window that SDL drew
// into memory, seen by no one, and said nothing.
TEST_F(XvfbProgram, WithNoGuiOrWithoutADisplayItStaysHeadless) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    // No server takes a number this high: each takes the lowest free one.
    const std::string unserved = ":59000";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string display;
        const char* said; ///< what the log says, when anything
    };
    for (const Case& c : {Case{"--no-gui", {"--no-gui"}, x.display, nullptr},
                          Case{"no display", {}, "", "No display found"},
                          Case{"a display no server serves", {}, unserved,
                               "No window: the display could not be opened"}}) {
        SCOPED_TRACE(c.name);
        Process program = start(c.args, c.display);
        ASSERT_TRUE(logged("Running")) << testsupport::readFile(log());
        EXPECT_TRUE(test::waitForWindow(x.display, "Lumivox", 1s).empty());
        if (c.said != nullptr) {
            EXPECT_NE(testsupport::readFile(log()).find(c.said), std::string::npos)
                << testsupport::readFile(log());
        }
        program.stop(SIGTERM);
    }
}

// The tests' display serves a client that connects while others come and
// go, as a test's xdotool calls do beside the program's start: a server
// that reset as its last client left dropped one connection in 5 to 20.
TEST(XvfbDisplay, AClientConnectingWhileOthersComeAndGoIsServed) {
    if (!test::haveXvfbTools() || !test::onPath("xwininfo"))
        PEER_UNAVAILABLE("Xvfb, xdotool or xwininfo is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    // Three clients in turn, each connecting and leaving 70 times.
    std::atomic<int> refused{0};
    const auto connectAndLeave = [&] {
        for (int i = 0; i < 70; ++i) {
            Process client = Process::spawn({"xwininfo", "-root"}, {"DISPLAY=" + x.display}, true);
            client.readAll();
            refused += client.wait() != 0 ? 1 : 0;
        }
    };
    std::thread second(connectAndLeave), third(connectAndLeave);
    connectAndLeave();
    second.join();
    third.join();
    EXPECT_EQ(refused.load(), 0) << "of 210 connections";
}

} // namespace
} // namespace gui
