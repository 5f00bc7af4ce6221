// The main window's settings: the stored frame in 96-dpi units, moves and
// resizes kept only in the normal presentation, the client size raised to
// the interface's minimum, the presentation mirrored in its settings.

#include <gtest/gtest.h>

#include <thread>

#include "app/Model.h"
#include "gui/Interface.h"
#include "gui/InterfaceRoot.h"
#include "gui/Page.h"
#include "gui/MainWindow.h"
#include "gui/MainWindowAccess.h"
#include "gui/NullHost.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/ParamIds.h"
#include "params/ParSet.h"
#include "params/SettingsIo.h"
#include "params/definitions/DefinitionIds.h"

namespace gui {
namespace {

struct MainWindowSettings : ::testing::Test {
    Model model;
    ParSet set{nullptr, &model};
    NullHost host;
    std::unique_ptr<MainWindow> window;

    MainWindowSettings() { model.paramSet = &set; }
    ~MainWindowSettings() override {
        window->destroy();
        window.reset();
        model.paramSet = nullptr;
    }
    double value(int id) {
        Param* p = set.param(id);
        if (auto* f = dynamic_cast<PFloat*>(p))
            return f->getValue(5);
        if (auto* i = dynamic_cast<PInt*>(p))
            return static_cast<double>(i->getValue(5));
        if (auto* b = dynamic_cast<PBool*>(p))
            return b->getValue(5);
        return -1;
    }
    void openWith(int scale) {
        host.scale = scale;
        host.screenRect = {0, 0, 4000, 3000};
        window = std::make_unique<MainWindow>(model, nullptr, &host);
        window->readStoredGeometry();
        window->buildDefaultInterface();
        window->open();
    }
    platform::HostEvents& events() { return *window; }
    void load(const std::string& content) {
        SettingsMap map;
        parseSettingsText(content.data(), content.size(), map);
        applySettings(set, false, map, ID_SAVE_TOTALINI, "test.qks");
    }
    std::uint32_t drawnPixel(std::int64_t x, std::int64_t y) {
        DrawBuffer* b = window->pixelBuffer();
        EXPECT_TRUE(x >= 0 && y >= 0 && x < b->bufferWidth() && y < b->bufferHeight());
        return b->pixelData()[y * b->bufferWidth() + x];
    }
};

TEST_F(MainWindowSettings, MovesAndResizesAreStoredInDesignUnitsOnlyWhenNormal) {
    set.paramAs<PFloat>(defid::PARAM_MainWindowPos_X)->setValue(100);
    set.paramAs<PFloat>(defid::PARAM_MainWindowPos_Y)->setValue(50);
    openWith(2);
    EXPECT_EQ(window->position, Loc(200, 100)); // stored at 96 dpi, shown at 192
    EXPECT_EQ(value(defid::PARAM_MainWindow_DPI), 192);

    host.nativeFrame = {300, 240, 1600, 1000};
    events().hostMoved();
    events().hostResized(1600, 1000);
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_X), 150);
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_Y), 120);
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_WIDTH), 800);
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_HEIGHT), 500);

    host.maximised = true;
    host.nativeFrame = {0, 0, 4000, 3000};
    events().hostResized(4000, 3000);
    ASSERT_EQ(window->states.state, WindowState::Maximised);
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_MAXIMIZED), 1);
    events().hostMoved();
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_X), 150); // kept while maximised
    EXPECT_EQ(value(defid::PARAM_MainWindowPos_WIDTH), 800);
}

TEST_F(MainWindowSettings, AClientSizeBelowTheMinimumIsRaisedAndShown) {
    openWith(1);
    host.nativeFrame = {0, 0, 200, 100};
    host.nativeContent = {0, 0, 200, 100};
    events().hostResized(200, 100);
    EXPECT_EQ(window->clientSize, Dim(320, 256)); // the interface's minimum
    EXPECT_EQ(value(defid::PARAM_ClientWidth), 320);
    EXPECT_EQ(value(defid::PARAM_ClientHeight), 256);
    EXPECT_EQ(host.frames.back().width, 320); // the window is made larger
}

TEST_F(MainWindowSettings, EnteringFullScreenSetsTheSetting) {
    openWith(1);
    events().hostFullScreen(platform::FullScreenPhase::WillEnter);
    events().hostFullScreen(platform::FullScreenPhase::Entered);
    EXPECT_EQ(value(defid::PARAM_fullscreen), 1);
    events().hostFullScreen(platform::FullScreenPhase::WillExit);
    events().hostFullScreen(platform::FullScreenPhase::Left);
    EXPECT_EQ(value(defid::PARAM_fullscreen), 0);
}

TEST_F(MainWindowSettings, ZoomAndSkinReachTheTreeWhenItOpensAndAtTheNextFrame) {
    load("[Lumivox Configuration]\nZoom=2\n");
    openWith(1);
    DPI* laidOutWith = window->rootInterface()->metrics();
    ASSERT_EQ(laidOutWith, &window->metrics());
    EXPECT_FLOAT_EQ(laidOutWith->zoomFactor(), 2.0f);
    EXPECT_EQ(laidOutWith->size(DPI::ControlHeight), 70); // 35 at zoom 1
    EXPECT_EQ(laidOutWith->size(DPI::ScrollBar), 20);
    window->frameTick();
    // The plain interface's panel is inset by the text margin: 14 at zoom 2.
    ASSERT_NE(getPalette().colour(34), getPalette().colour(35));
    EXPECT_EQ(drawnPixel(10, 10), getPalette().colour(34));
    EXPECT_EQ(drawnPixel(14, 14), getPalette().colour(35));

    // A change while the window is open waits for the next frame.
    const Palette ocean = Palette::forSkin(3, 0.8);
    ASSERT_NE(ocean.colour(34), getPalette().colour(34));
    load("[Lumivox Configuration]\nZoom=1\nCompactness=0.5\nGUI Skin=Ocean\nGUI Brightness=0.8\n");
    EXPECT_EQ(laidOutWith->size(DPI::ControlHeight), 70);
    EXPECT_EQ(window->rootInterface()->colours()->words(), getPalette().words());
    window->frameTick();
    EXPECT_FLOAT_EQ(laidOutWith->spacingFactor(), 0.5f);
    EXPECT_EQ(laidOutWith->size(DPI::ScrollBar), 10);
    EXPECT_EQ(window->rootInterface()->colours()->words(), ocean.words());
    EXPECT_EQ(drawnPixel(3, 3), ocean.colour(34)); // margin 7 x 0.5
    EXPECT_EQ(drawnPixel(4, 4), ocean.colour(35));
    const DrawBuffer& b = *window->pixelBuffer();
    EXPECT_EQ(drawnPixel(b.bufferWidth() - 5, b.bufferHeight() - 5), ocean.colour(35)); // all of it
}

// The About button of the top bar (and of the buttons row) opens the about
// page at the next frame, whichever thread pressed it.
TEST_F(MainWindowSettings, TheAboutButtonOpensTheAboutPage) {
    host.screenRect = {0, 0, 4000, 3000};
    window = std::make_unique<MainWindow>(model, nullptr, &host);
    ASSERT_TRUE(window->loadInterface(R"({"top": 12283, "pages": []})", "no-such-dir/layout.json"));
    window->open();
    window->frameTick();
    auto* ui = dynamic_cast<Interface*>(window->rootInterface());
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(model.popupPages.count(Model::kAboutPageId), 1u);
    EXPECT_EQ(ui->popupPageSelector()->currentPage(), nullptr);
    auto* about = dynamic_cast<PButton*>(set.param(Model::kAboutPageId));
    ASSERT_NE(about, nullptr);
    std::thread([about] { about->press(0); }).join();
    window->frameTick();
    EXPECT_EQ(ui->popupPageSelector()->currentPage(),
              static_cast<Page*>(model.popupPages[Model::kAboutPageId]));
}

// A host whose main thread takes 6 s to take a task, as on a loaded machine
// at the start: a task waited for less is dropped, as the real host drops
// it, and a window can only be made on the main thread.
class LateHost : public NullHost {
public:
    static constexpr int kAnswerMs = 6000;
    bool onMainThread = false;
    int dropped = 0;

    bool postAndWait(std::function<void()> task, int timeoutMs) override {
        if (timeoutMs < kAnswerMs) {
            ++dropped;
            return false;
        }
        onMainThread = true;
        task();
        onMainThread = false;
        return true;
    }
    bool createWindow(platform::HostEvents* e) override {
        return onMainThread && NullHost::createWindow(e);
    }
};

// The window's layout and opening at the start wait for a main thread that
// answers late, rather than giving up and running without a window.
TEST(MainWindowStart, AMainThreadThatAnswersLateStillGetsTheWindow) {
    Model model;
    ParSet set{nullptr, &model};
    model.paramSet = &set;
    auto owned = std::make_unique<LateHost>();
    LateHost& host = *owned;
    {
        MainWindowAccess access(model, nullptr, std::move(owned));
        access.loadLayout();
        EXPECT_EQ(host.dropped, 0) << "the layout was built on the main thread";
        access.open();
        EXPECT_EQ(host.dropped, 0) << "the window was opened on the main thread";
        EXPECT_TRUE(host.hasWindow()) << "the window was made on the main thread";
        access.window().destroy();
    }
    model.paramSet = nullptr;
}

// A window the window system does not make is said on standard error, once;
// a window that is made is not.
TEST(MainWindowStart, AWindowThatCannotBeMadeIsSaid) {
    struct RefusingHost : NullHost {
        bool refuses = false;
        bool createWindow(platform::HostEvents* e) override {
            return !refuses && NullHost::createWindow(e);
        }
    };
    const std::string said = "The window could not be opened: the program runs without it\n";
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "refused" : "made");
        Model model;
        ParSet set{nullptr, &model};
        model.paramSet = &set;
        auto owned = std::make_unique<RefusingHost>();
        owned->refuses = refuses;
        {
            MainWindowAccess access(model, nullptr, std::move(owned));
            access.loadLayout();
            ::testing::internal::CaptureStderr();
            access.open();
            const std::string text = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(text, refuses ? said : std::string()) << text;
            access.window().destroy();
        }
        model.paramSet = nullptr;
    }
}

// With a close warning in the set, the close button asks it and the window
// stays open until the operator answers; the warning's "Yes" stops the
// program (ModelActionsTest), "No" leaves everything as it was.
TEST(MainWindowClose, TheCloseWarningAsksAndTheWindowStaysOpen) {
    Model model;
    ParSet set(nullptr, &model, ParSet::TreeBuilder{});
    model.paramSet = &set;
    int counter = 0;
    auto* warning = new PQuestion(&model, set.textBuffer(), paramIdFromIdentifier("PARAM_WARNING_CLOSE"),
                                  nullptr, "Exit", "Do you really want to exit?", 300, 100);
    set.registerParam(warning, counter);
    ParamAnswer* no = warning->addAnswer("No", false, nullptr, 0);
    warning->setShown(false);
    ASSERT_FALSE(warning->isVisibleByRule());

    NullHost host;
    host.screenRect = {0, 0, 4000, 3000};
    auto window = std::make_unique<MainWindow>(model, nullptr, &host);
    window->buildDefaultInterface();
    window->open();
    ASSERT_TRUE(window->isOpen());

    platform::HostEvents& events = *window;
    events.hostCloseRequested();
    EXPECT_TRUE(window->isOpen());
    EXPECT_TRUE(warning->isVisibleByRule());
    for (int action : host.nativeActions)
        EXPECT_NE(action, platform::NativeAction::Hide); // not hidden

    no->execute(0);
    EXPECT_FALSE(warning->isVisibleByRule());
    EXPECT_TRUE(window->isOpen());

    window->destroy();
    model.paramSet = nullptr;
}

TEST(SavePath, APathOver255BytesIsRefusedNotCut) {
    std::string path = "unchanged";
    EXPECT_FALSE(acceptSavePath("/tmp/" + std::string(251, 'a'), path)); // 256 bytes
    EXPECT_EQ(path, "unchanged");
    const std::string fits = "/tmp/" + std::string(250, 'a');
    EXPECT_TRUE(acceptSavePath(fits, path));
    EXPECT_EQ(path, fits);
}

} // namespace
} // namespace gui
