// The top bar and the buttons row of the program's window on an Xvfb
// display, the window sized as a station's screens size it (800 × 600,
// 1280 × 720, 1920 × 1080): every text of the two strips lies inside the
// window, whole, and is drawn whole. What is drawn is read back from the
// window: the ink of each text, the pixels unlike its box's background,
// spans the width of its whole label (a text cut to an ellipsis, or partly
// off the window, draws less).

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "app/LayoutGenerator.h"
#include "app/ParSetAccess.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "engine/ProcessingInstance.h"
#include "gui/FrameBar.h"
#include "gui/MainWindow.h"
#include "gui/TopBar.h"
#include "gui/controls/TextBox.h"
#include "params/ParSet.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

/// A text of one of the strips as laid out: its box in the window and the
/// width of its whole label in its font.
struct LaidOutText {
    std::string text;
    std::int64_t x0, x1, y0, y1;
    std::int64_t wholeWidth;
    bool cut;
};

std::string ascii(const CodePoints& cps) {
    std::string s;
    for (std::uint32_t c : cps)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

void collectTexts(const Box& b, std::vector<LaidOutText>& out) {
    if (b.isHidden() || b.isEffectivelyHidden() || b.getSize().x() == 0)
        return;
    if (const auto* t = dynamic_cast<const TextBox*>(&b);
        t != nullptr && !t->codePoints().empty()) {
        out.push_back({ascii(t->codePoints()), b.getPosition().x(),
                       b.getPosition().x() + b.getSize().x(), b.getPosition().y(),
                       b.getPosition().y() + b.getSize().y(), t->measureWhole().x(),
                       t->overflowed()});
    }
    for (const Box* c : b.childBoxes())
        collectTexts(*c, out);
}

/// A screenshot's pixels (0xRRGGBB).
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    explicit Picture(const std::string& file) {
        SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
        SDL_Surface* s = loaded != nullptr
                             ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)
                             : nullptr;
        SDL_FreeSurface(loaded);
        if (s == nullptr)
            return;
        w = s->w;
        h = s->h;
        px.resize(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    static_cast<const std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] &
                    0xFFFFFFu;
        SDL_FreeSurface(s);
    }
    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        return px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
};

int difference(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

/// The width of the ink drawn in the text's box: from the first to the
/// last column holding a pixel unlike the box's background (its most common
/// colour); 0 when the box is off the picture or holds no ink.
std::int64_t inkWidth(const Picture& p, const LaidOutText& t) {
    const std::int64_t x0 = std::max<std::int64_t>(t.x0, 0), x1 = std::min<std::int64_t>(t.x1, p.w);
    const std::int64_t y0 = std::max<std::int64_t>(t.y0, 0), y1 = std::min<std::int64_t>(t.y1, p.h);
    if (x0 >= x1 || y0 >= y1)
        return 0;
    std::vector<std::pair<std::uint32_t, int>> counts;
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::uint32_t c = p.at(x, y);
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [c](const auto& e) { return e.first == c; });
            if (it == counts.end())
                counts.emplace_back(c, 1);
            else
                ++it->second;
        }
    const std::uint32_t background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    std::int64_t first = -1, last = -1;
    for (std::int64_t x = x0; x < x1; ++x)
        for (std::int64_t y = y0; y < y1; ++y)
            if (difference(p.at(x, y), background) > 96) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

struct WindowSize {
    int w, h;
};

/// Every text of the two strips inside a window of size `s`, whole, and drawn
/// whole in `picture`; the row's first and last buttons among them.
void expectStripsWhole(const std::vector<LaidOutText>& texts, const Picture& picture,
                       WindowSize s) {
    // The preset selector, the three actions with their values, the five
    // buttons of the row and the tools.
    EXPECT_GE(texts.size(), 12u);
    bool help = false, create = false;
    for (const LaidOutText& t : texts) {
        help = help || t.text == "Help";
        create = create || t.text == "Create preset from file";
        EXPECT_FALSE(t.cut) << '"' << t.text << "\" is cut";
        EXPECT_GE(t.x0, 0) << t.text;
        EXPECT_LE(t.x1, s.w) << '"' << t.text << "\" reaches past the window's right edge";
        EXPECT_LE(t.y1, s.h) << t.text;
        EXPECT_LE(t.wholeWidth, t.x1 - t.x0) << '"' << t.text << "\" is wider than its box";
        // Drawn whole: the ink spans the whole label, give or take the
        // side bearings of its first and last glyphs.
        const std::int64_t ink = inkWidth(picture, t);
        EXPECT_GE(ink, t.wholeWidth - 6)
            << '"' << t.text << "\" drawn " << ink << " px of " << t.wholeWidth;
        EXPECT_LE(ink, t.wholeWidth + 2) << '"' << t.text << '"';
    }
    EXPECT_TRUE(help && create) << "the row's first and last buttons are among the texts";
}

/// The program's window over the whole parameter set on a 1920 x 1080
/// screen; each test opens it at its own size.
class XvfbPresetBar : public ::testing::Test {
protected:
    /// Opens the window at `size`; `prepare` runs on the Model before the
    /// window is built (the actions name the settings on air then).
    void openWindow(Dim size, const std::function<void(Model&)>& prepare = {}) {
        ASSERT_TRUE(screen.start()) << screen.error;
        host = screen.host.get();
        inputState() = InputState{};
        useTheProgramsParameterSet(model);
        model.factories.readPresetInfo = [](PresetEntry& e) {
            return ParSetAccess::readPresetInformation(e);
        };
        model.initialize(InstanceSetup{}, nullptr);
        ASSERT_NE(model.paramSet, nullptr);
        if (prepare)
            prepare(model);
        model.prepareParSet(0);
        window = std::make_unique<MainWindow>(model, nullptr, host);
        ASSERT_TRUE(window->loadInterface(generateLayoutText(*model.paramSet, LayoutKind::Window),
                                          "no-such-dir/layout.json"));
        ui = dynamic_cast<Interface*>(window->rootInterface());
        ASSERT_NE(ui, nullptr);
        window->position = Loc(0, 0);
        window->frameSize = size;
        ASSERT_NE(window->open(), nullptr);
    }
    void TearDown() override {
        if (window)
            window->destroy();
        window.reset();
        screen.host.reset();
        unsetenv("DISPLAY");
    }

    // Screenshots stay in the test's folder; the program's files go to a
    // folder of its own.
    const std::string shots = std::filesystem::current_path().string();
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    testsupport::ScopedHome home{dir.path().string()};
    XvfbHost screen{"1920x1080x24"};
    platform::SdlHost* host = nullptr;
    Model model;
    std::unique_ptr<MainWindow> window;
    Interface* ui = nullptr;
};

TEST_F(XvfbPresetBar, EveryTextOfTheTopBarAndTheButtonsRowIsDrawnWholeInsideTheWindow) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    ASSERT_NO_FATAL_FAILURE(openWindow(Dim(800, 600)));

    const WindowSize sizes[] = {{800, 600}, {1280, 720}, {1920, 1080}};
    struct Seen {
        bool laidOut = false, shot = false;
        std::vector<LaidOutText> texts;
        std::string file;
    } seen[3];
    std::thread driver([&] {
        const std::string id = waitForWindow(screen.x.display, "Korvan Lumivox", 30s);
        for (int i = 0; i < 3 && !id.empty(); ++i) {
            const WindowSize s = sizes[i];
            xdotool(screen.x.display, {"windowsize", id, std::to_string(s.w), std::to_string(s.h)});
            seen[i].laidOut = screen.until([&] {
                window->timerTick();
                return ui->getSize() == Dim(s.w, s.h) && ui->buttonBar().getSize().x() == s.w;
            });
            std::this_thread::sleep_for(500ms); // a few frames drawn at the new size
            seen[i].file = dir.file("preset-bar-" + std::to_string(s.w) + ".bmp");
            host->postAndWait(
                [&] {
                    window->timerTick();
                    collectTexts(ui->topBar(), seen[i].texts);
                    collectTexts(ui->buttonBar(), seen[i].texts);
                    seen[i].shot = host->saveScreenshot(seen[i].file);
                },
                5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();

    for (int i = 0; i < 3; ++i) {
        const WindowSize s = sizes[i];
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        ASSERT_TRUE(seen[i].laidOut) << "the window took the size";
        ASSERT_TRUE(seen[i].shot);
        std::filesystem::copy_file(seen[i].file,
                                   shots + "/preset-bar-" + std::to_string(s.w) + ".bmp",
                                   std::filesystem::copy_options::overwrite_existing);
        const Picture picture(seen[i].file);
        ASSERT_EQ(picture.w, s.w);
        ASSERT_EQ(picture.h, s.h);
        expectStripsWhole(seen[i].texts, picture, s);
    }

    window->destroy();
    window.reset();
    screen.host.reset();
    unsetenv("DISPLAY");
}

// With a preset of a long name on air (the actions name it) and the
// navigator's longest entry ("Bass intermodulation distortion protection",
// deep in the tree) opened, folded away again and the window resized, the
// strips are whole at 1920 px, Help on the screen: an action's value box
// takes the width of the name it shows, not only of its options.
TEST_F(XvfbPresetBar, TheStripsStayWholeAfterALongTreeEntryWasShownAndFolded) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    // A preset of a long name on air: the three actions name it.
    ASSERT_NO_FATAL_FAILURE(openWindow(Dim(1920, 1080), [](Model& m) {
        m.presetList->currentInfo.setName("Newcomer loud for the evening");
        const std::string preset = m.presetsFolder() + "newcomer.qks";
        ASSERT_TRUE(m.parameters->saveSettingsOf(preset.c_str(), ID_SAVE_ALLSETTINGS, false));
    }));
    ASSERT_STREQ(model.paramSet->param(ID_ENUMACTION_LOAD)->getViewText(0, 0),
                 "Load|Newcomer loud for the evening");

    bool laidOut = false, widened = false, shot = false;
    std::int64_t treeBefore = 0, treeOpen = 0;
    std::vector<LaidOutText> texts;
    const std::string file = dir.file("preset-bar-folded.bmp");
    std::thread driver([&] {
        const std::string id = waitForWindow(screen.x.display, "Korvan Lumivox", 30s);
        const auto sizeTo = [&](int w, int h) {
            xdotool(screen.x.display, {"windowsize", id, std::to_string(w), std::to_string(h)});
            return screen.until([&] {
                window->timerTick();
                return ui->getSize() == Dim(w, h) && ui->buttonBar().getSize().x() == w;
            });
        };
        if (!id.empty() && sizeTo(1920, 1080)) {
            host->postAndWait([&] { treeBefore = ui->menuTree().widestPreferredWidth(); }, 5000);
            // The page of the long entry, its branch unfolded to it.
            host->postAndWait(
                [&] {
                    MenuNavigator& tree = ui->menuTree();
                    for (CaretType* item : tree.insertedNodes())
                        if (ascii(TreeBox::node(item)->row.text.codePoints()) ==
                            "Bass intermodulation distortion protection")
                            tree.setCaret(item, true, true);
                },
                5000);
            widened = screen.until([&] {
                window->timerTick();
                treeOpen = ui->menuTree().widestPreferredWidth();
                return ui->menuTree().getSize().x() >= treeOpen && treeOpen >= treeBefore;
            });
            host->postAndWait(
                [&] {
                    for (TreeNode* n : ui->menuTree().topLevel())
                        n->setCollapsed(true);
                    window->timerTick();
                },
                5000);
            laidOut = sizeTo(1280, 720) && sizeTo(1920, 1080);
            std::this_thread::sleep_for(500ms);
            host->postAndWait(
                [&] {
                    window->timerTick();
                    collectTexts(ui->topBar(), texts);
                    collectTexts(ui->buttonBar(), texts);
                    shot = host->saveScreenshot(file);
                },
                5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();

    ASSERT_TRUE(widened) << "the tree takes the long entry's width: " << treeBefore << " -> "
                         << treeOpen;
    ASSERT_TRUE(laidOut);
    ASSERT_TRUE(shot);
    std::filesystem::copy_file(file, shots + "/preset-bar-folded.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    expectStripsWhole(texts, Picture(file), {1920, 1080});
}

} // namespace
} // namespace gui::test
