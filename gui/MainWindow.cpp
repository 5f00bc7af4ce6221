/*
 * Keeps the main window and the model's parameters in step, in both directions. Moves, resizes,
 * state and DPI changes are written to parameters as operator changes, while processModelChanges()
 * takes settings, title, size limits and page listings from the parameters, and afterInputEvent()
 * makes the window follow the full-screen setting. Frame positions and sizes are stored in 96-dpi
 * units, whatever the screen's density. A close request first passes shouldClose(), where a
 * warning popup can hold it back, and onCloseAccepted() then raises the application's quit flag.
 */
#include "gui/MainWindow.h"

#include <cmath>
#include <cstdio>

#include "app/Lumivox.h"
#include "app/Model.h"
#include "gui/DPI.h"
#include "gui/Interface.h"
#include "gui/InterfaceRoot.h"
#include "gui/Palette.h"
#include "gui/WindowSettings.h"
#include "params/PBool.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/FileDialog.h"

namespace gui {

namespace {

constexpr int kCurrent = 5;
constexpr std::size_t kMaxPathBytes = 255;
constexpr const char* kProductName = "Korvan Lumivox";
constexpr const char* kFilterLabel = "Korvan Lumivox Settings files (*.qks)";

// Reads a float, integer or boolean parameter as one number. A null pointer fails all three casts
// and gives 0, as does a parameter of another type, so callers can pass param(id) unchecked.
double numberOf(Param* p) {
    if (auto* f = dynamic_cast<PFloat*>(p))
        return f->getValue(kCurrent);
    if (auto* i = dynamic_cast<PInt*>(p))
        return static_cast<double>(i->getValue(kCurrent));
    if (auto* b = dynamic_cast<PBool*>(p))
        return b->getValue(kCurrent) ? 1.0 : 0.0;
    return 0.0;
}

/// An operator-style change: the popup and the model's changed mark follow
/// a change. Returns whether the value changed.
bool setByUser(Param* p, double v) {
    if (auto* f = dynamic_cast<PFloat*>(p))
        return f->setByUser(static_cast<float>(v));
    // Integers are rounded to the nearest, halves away from zero: 12.5 is stored as 13.
    if (auto* i = dynamic_cast<PInt*>(p))
        return i->setByUser(std::llround(v));
    if (auto* b = dynamic_cast<PBool*>(p))
        return b->setByUser(v != 0.0);
    return false;
}

/// The plain interface: a panel inset by the text margin, so that what it
/// shows follows the zoom, compactness and skin settings.
class DefaultInterface : public InterfaceRoot {
public:
    explicit DefaultInterface(EventWindow* window) : InterfaceRoot(window) { addChild(&panel); }
    // The panel is a member and is destroyed before the base class, so it has to leave the child
    // list first.
    ~DefaultInterface() override { removeChild(&panel); }

    void applyMetrics() override {
        InterfaceRoot::applyMetrics();
        const std::int64_t margin = metrics()->size(DPI::TextMargin);
        setPadding(margin, margin, margin, margin);
    }
    void applyColours() override {
        InterfaceRoot::applyColours();
        setBackgroundColour(colours()->colour(34));
        panel.setBackgroundColour(colours()->colour(kPanelWord));
    }

    static constexpr int kPanelWord = 35;

private:
    Box panel;
};

/// ISO 8859-1 bytes as UTF-8 (the window title's encoding).
std::string latin1ToUtf8(const char* bytes) {
    std::string out;
    for (const char* c = bytes; c != nullptr && *c != '\0'; ++c) {
        // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass
        // the ASCII test below.
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Two bytes cover the rest of the range: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29
            // = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

} // namespace

// Null, empty or all-space extra information leaves the product name alone, without a dangling
// dash. Other text is appended as it stands, leading spaces included.
std::string loadedWindowTitle(const char* extraInfo) {
    std::string title = kProductName;
    const std::string extra = latin1ToUtf8(extraInfo);
    if (extra.find_first_not_of(' ') != std::string::npos)
        title += " - " + extra;
    return title;
}

// The limit counts bytes, not characters, so a name with accented letters reaches it sooner.
// Exactly 255 bytes pass; at 256 the function returns false and leaves path untouched.
bool acceptSavePath(const std::string& chosen, std::string& path) {
    if (chosen.size() > kMaxPathBytes) {
        std::fprintf(stderr, "The chosen file name is longer than %zu bytes: not saved\n",
                     kMaxPathBytes);
        return false;
    }
    path = chosen;
    return true;
}

MainWindow::MainWindow(Model& m, Lumivox* app_, platform::WindowHost* h)
    : QK_Window(&m, h, true), app(app_) {
    // The callback only raises an atomic flag; processModelChanges() opens the page later, with
    // the settings lock held.
    m.aboutPage = [this] { aboutRequested.store(true); };
}

MainWindow::~MainWindow() {
    // The callback captured this window, so the model must not keep it once the window is gone.
    if (model != nullptr)
        model->aboutPage = nullptr;
}

// Stricter than param(), which needs only the parameter set: stored geometry can thus be read
// before the model is initialised.
bool MainWindow::modelReady() const {
    return model != nullptr && model->initialised != 0 && model->paramSet != nullptr;
}

Param* MainWindow::param(int id) const {
    return model != nullptr && model->paramSet != nullptr ? model->paramSet->param(id) : nullptr;
}

bool MainWindow::flag(int id) const { return numberOf(param(id)) != 0.0; }

// Converts screen pixels to 96-dpi units, rounded to a whole number: 1500 pixels at 144 dpi become
// 1000. A density that is not positive counts as 96, which also avoids a division by zero.
float MainWindow::toDesignUnits(std::int64_t v) const {
    const std::int32_t d = dpi.dotsPerInch() > 0 ? dpi.dotsPerInch() : 96;
    return static_cast<float>(std::lroundf(static_cast<float>(v) * 96.0f / static_cast<float>(d)));
}

void MainWindow::readStoredGeometry() {
    auto stored = [this](int id) {
        Param* p = param(id);
        return p != nullptr ? std::llround(numberOf(p)) : kNoValue;
    };
    // Zero and negative positions are kept as real coordinates; only a missing parameter gives
    // kNoValue. A width or height must be positive to count.
    position = Loc(stored(defid::PARAM_MainWindowPos_X), stored(defid::PARAM_MainWindowPos_Y));
    const std::int64_t w = stored(defid::PARAM_MainWindowPos_WIDTH);
    const std::int64_t h = stored(defid::PARAM_MainWindowPos_HEIGHT);
    frameSize = Dim(w > 0 ? w : kNoValue, h > 0 ? h : kNoValue);
    // The stored numbers were written through toDesignUnits(), so they are in 96-dpi units until
    // scaled.
    geometryDpi = 96;
}

void MainWindow::buildDefaultInterface() {
    auto r = std::make_unique<DefaultInterface>(this);
    r->setMinSize(Dim(320, 256));
    setRoot(std::move(r));
    root->applyColours();
}

void* MainWindow::open() {
    // Taken before the base opens the window, so that it opens with the stored metrics and colours
    // already in force.
    takeWindowSettings();
    return QK_Window::open();
}

// Runs at opening and again from every processModelChanges() call, so it compares first and
// touches the interface only when metrics or colours really changed.
void MainWindow::takeWindowSettings() {
    if (model == nullptr || model->paramSet == nullptr)
        return;
    ParSet& set = *model->paramSet;
    bool metricsChanged = false;
    bool coloursChanged = false;
    {
        // The lock covers just the reading of the settings; the interface is updated after it is
        // released.
        std::lock_guard<std::recursive_mutex> hold(set.settingsLock);
        MetricsConfigurationHooks hooks(dpi);
        metricsChanged = applyWindowSettings(set, hooks, dpi);
        Palette chosen = paletteFromSettings(set);
        if (chosen.words() != palette.words()) {
            palette = chosen;
            coloursChanged = true;
        }
    }
    // Without a root the new metrics and palette are still kept in dpi and palette; there is just
    // nothing to restyle yet.
    if (!root || (!metricsChanged && !coloursChanged))
        return;
    if (metricsChanged) {
        root->applyMetrics();
        layoutPending = true;
    }
    if (coloursChanged)
        root->applyColours();
    const Dim area = root->getAllocatedSize();
    // Rect takes both horizontal bounds first, then both vertical ones. An interface that has no
    // size yet is not repainted.
    if (area.x() > 0 && area.y() > 0)
        root->invalidateRect(Rect(0, area.x(), 0, area.y()), 3);
}

// ------------------------------------------------------------ the states

PresentationSettings MainWindow::presentationSettings() {
    PresentationSettings s;
    s.startMinimised = flag(defid::PARAM_IconifyAtStartup);
    s.fullScreen = flag(defid::PARAM_fullscreen);
    s.maximised = flag(defid::PARAM_MainWindowPos_MAXIMIZED);
    // This build has no full-height setting: it reads as off.
    return s;
}

void MainWindow::markShown(bool shown) {
    if (!isOpen() || !carriesModelParams || !modelReady())
        return;
    if (model->processing)
        model->processing->setWindowShown(shown);
    if (!shown) {
        // Hiding the window also saves: the parameter set is updated first, then saveOnClose()
        // runs.
        model->updateParSet();
        model->saveOnClose();
    }
}

// Rewrites the two remembered states, so that restoring or unhiding the window cannot bring back a
// full-screen or full-height state while the setting is off.
void MainWindow::replaceFullScreenStates() {
    for (std::int32_t* s : {&states.otherState, &states.stateBeforeHide}) {
        if (*s == WindowState::FullScreen)
            *s = WindowState::Maximised;
        else if (*s == WindowState::FullHeight)
            *s = WindowState::Normal;
    }
}

void MainWindow::afterInputEvent() {
    if (!isOpen() || !carriesModelParams || !modelReady())
        return;
    if (flag(defid::PARAM_fullscreen)) {
        // The second test keeps further input events from calling restoreState() again when the
        // slot already holds the full-screen state.
        if (states.state != WindowState::FullScreen &&
            states.toggleSlot() != WindowState::FullScreen) {
            states.toggleSlot() = WindowState::FullScreen;
            restoreState(true);
        }
        return;
    }
    // Must precede restoreState(), which could otherwise return to a remembered full-screen state.
    replaceFullScreenStates();
    if (states.state == WindowState::FullHeight || states.state == WindowState::FullScreen)
        restoreState(true);
}

void MainWindow::onMoved() {
    // Only the normal state is recorded. The frame of a maximised or full-screen window would
    // overwrite the position to return to.
    if (!isOpen() || states.state != WindowState::Normal || host == nullptr)
        return;
    const platform::HostRect f = host->frame();
    if (f.x == kNoValue || f.y == kNoValue)
        return;
    // The member keeps the host's own pixels, while the parameters below get 96-dpi units.
    position = Loc(f.x, f.y);
    setByUser(param(defid::PARAM_MainWindowPos_X), toDesignUnits(f.x));
    setByUser(param(defid::PARAM_MainWindowPos_Y), toDesignUnits(f.y));
}

void MainWindow::onResized() {
    if (!isOpen() || states.state != WindowState::Normal || host == nullptr)
        return;
    const platform::HostRect f = host->frame();
    // An empty frame is ignored, so the last usable size stays stored.
    if (f.width <= 0 || f.height <= 0)
        return;
    frameSize = Dim(f.width, f.height);
    setByUser(param(defid::PARAM_MainWindowPos_WIDTH), toDesignUnits(f.width));
    setByUser(param(defid::PARAM_MainWindowPos_HEIGHT), toDesignUnits(f.height));
}

void MainWindow::onMaximizedChanged() {
    if (!isOpen())
        return;
    // Both flags are written each time, so they cannot both stay set: going from maximised to full
    // screen clears the first and sets the second.
    setByUser(param(defid::PARAM_MainWindowPos_MAXIMIZED), states.state == WindowState::Maximised);
    setByUser(param(defid::PARAM_fullscreen), states.state == WindowState::FullScreen);
    if (modelReady())
        model->updateParSet();
}

void MainWindow::onDpiChanged() {
    // setByUser() stands first in the condition, so the density is stored even while the model is
    // not ready; the update follows only if the value changed.
    if (setByUser(param(defid::PARAM_MainWindow_DPI), dpi.dotsPerInch()) && modelReady())
        model->updateParSet();
}

// Flips only the parameter. The window itself changes when afterInputEvent() next compares the
// setting with its state.
bool MainWindow::toggleFullScreen() {
    Param* p = param(defid::PARAM_fullscreen);
    if (!isOpen() || !carriesModelParams || !modelReady() || p == nullptr)
        return false;
    return setByUser(p, numberOf(p) != 0.0 ? 0.0 : 1.0);
}

// ---------------------------------------------------------------- frame

void MainWindow::onClientSizeChanged() {
    // Uses setValue(), not the setByUser() path that the frame's position and size take.
    if (auto* w = dynamic_cast<PInt*>(param(defid::PARAM_ClientWidth)))
        w->setValue(clientSize.x());
    if (auto* h = dynamic_cast<PInt*>(param(defid::PARAM_ClientHeight)))
        h->setValue(clientSize.y());
}

void MainWindow::processModelChanges() {
    takeWindowSettings();
    if (model == nullptr)
        return;
    // A file action's panel waits for the operator: it runs before the
    // settings lock is taken. Everything after reads and changes parameters
    // that the web workers share, so it holds the lock as they do (the frame
    // step only, never the drawing).
    if (modelReady())
        model->runPendingFileAction();
    const auto hold = model->holdSettings();
    // The exchange reads and clears the flag in one step, so several requests since the last call
    // open the page once.
    if (aboutRequested.exchange(false))
        model->openPopupPage(Model::kAboutPageId);
    if (!modelReady())
        return;
    // Once the model is ready the window is loaded: the title names the
    // program and the operator's extra information.
    auto* extra = dynamic_cast<PString*>(param(defid::PARAM_NOVST_TITLE_EXTRA_INFO));
    const std::string loaded = loadedWindowTitle(extra != nullptr ? extra->value : nullptr);
    // The title is rebuilt on each call but handed to the window only when it differs.
    if (loaded != title)
        setTitle(loaded);
    if (root) {
        // The client-size settings never offer less than the interface needs.
        const std::pair<int, std::int64_t> limits[] = {
            {defid::PARAM_ClientWidth, root->getMinSize().x()},
            {defid::PARAM_ClientHeight, root->getMinSize().y()}};
        for (const auto& [id, minimum] : limits) {
            auto* p = dynamic_cast<PInt*>(param(id));
            // Skipping an unchanged minimum keeps the parameter from being marked changed on every
            // call.
            if (p == nullptr || p->minimum == minimum)
                continue;
            p->minimum = minimum;
            p->markChanged(-1);
        }
    }
    model->prepareParSet(0);
    model->processParamChanges();
    // A setting that lists or unlists pages and parameters (a compressor
    // type, a band count) changes what the window shows of its layout.
    auto* ui = dynamic_cast<Interface*>(rootInterface());
    // A changed listing is applied at once; the timed check of deferred pages runs only on calls
    // without one.
    if (model->paramSet != nullptr && takeViewFlag(model->paramSet->pageTreeFlags, 0)) {
        if (ui != nullptr)
            ui->applyListings();
    } else if (ui != nullptr) {
        // The pages not built yet have no widgets to hear that a setting
        // showed or hid their parameters: they look again twice a second.
        const auto now = std::chrono::steady_clock::now();
        if (now - deferredPagesChecked >= std::chrono::milliseconds(500)) {
            deferredPagesChecked = now;
            ui->refreshDeferredPages();
        }
    }
}

// Without a model the returned lock holds no mutex, so the caller can keep it or drop it all the
// same.
std::unique_lock<std::recursive_mutex> MainWindow::holdParameters() {
    return model != nullptr ? model->holdSettings() : std::unique_lock<std::recursive_mutex>();
}

// ---------------------------------------------------------------- close

bool MainWindow::shouldClose() {
    // The first name that exists as a popup wins: with both present, only the first is shown and
    // the second is never reached. Without either, the base class decides.
    for (const char* name : {"PARAM_WARNING_CROSS", "PARAM_WARNING_CLOSE"}) {
        auto* warning = model != nullptr && model->paramSet != nullptr
                            ? dynamic_cast<PPopup*>(model->paramSet->paramNamed(name))
                            : nullptr;
        if (warning != nullptr) {
            // The warning's answer closes and quits; the window stays meanwhile.
            warning->setShown(true);
            return false;
        }
    }
    return QK_Window::shouldClose();
}

void MainWindow::onCloseAccepted() {
    // Without a warning to ask, closing the window is the operator's quit.
    if (app != nullptr)
        app->quit.store(1);
}

// ---------------------------------------------------------- file panels

bool MainWindow::chooseSettingsSavePath(std::string& path) {
    platform::FileDialogRequest r{true, "Choose a Korvan Lumivox settings file name to save to",
                                  kFilterLabel, "*.qks"};
    std::string chosen;
    // The && runs the length check only after a file was chosen, so a cancelled panel or an
    // overlong name returns false with path unchanged.
    return platform::runFileDialog(r, chosen, whilePanelOpen) && acceptSavePath(chosen, path);
}

bool MainWindow::chooseSettingsOpenPath(std::string& path) {
    platform::FileDialogRequest r{false, "Choose a Korvan Lumivox settings file to open",
                                  kFilterLabel, "*.qks"};
    std::string chosen;
    // The panel fills a local string, so cancelling leaves the caller's path as it was.
    if (!platform::runFileDialog(r, chosen, whilePanelOpen))
        return false;
    path = chosen;
    return true;
}

} // namespace gui
