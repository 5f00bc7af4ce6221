#include "gui/MainWindowAccess.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "params/ParSet.h"
#include "gui/MainWindow.h"
#include "platform/SdlHost.h"

namespace gui {

namespace {

constexpr int kMainThreadWaitMs = 5000;
/// The window's start-up steps (its layout and its opening) wait for the
/// main thread as long as a loaded machine may take to answer: the window
/// can only be made there, so a step that gave up after the short wait
/// would leave the program running without one.
constexpr int kStartUpWaitMs = 60000;

} // namespace

MainWindowAccess::MainWindowAccess(Model& model, Lumivox* app,
                                   std::unique_ptr<platform::WindowHost> host)
    : model_(model), host_(std::move(host)),
      window_(std::make_unique<MainWindow>(model, app, host_.get())) {
    if (auto* sdl = dynamic_cast<platform::SdlHost*>(host_.get()))
        window_->whilePanelOpen = [sdl] { sdl->keepAlive(); };
}

MainWindowAccess::~MainWindowAccess() = default;

void MainWindowAccess::onMain(const std::function<void()>& task, int waitMs) {
    // A loop that is gone cannot run it: then nothing else draws either.
    if (!host_->postAndWait(task, waitMs))
        task();
}

void MainWindowAccess::runEventLoop() { host_->runEventLoop(); }

void MainWindowAccess::terminateEventLoop() { host_->terminateEventLoop(); }

bool MainWindowAccess::loadLayout() {
    std::string builtIn;
    if (model_.paramSet != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(model_.paramSet->settingsLock);
        builtIn = generateLayoutText(*model_.paramSet, LayoutKind::Window);
    }
    bool built = false;
    onMain([this, &builtIn, &built] {
        window_->readStoredGeometry();
        built = window_->loadInterface(builtIn);
        if (!built)
            window_->buildDefaultInterface();
    }, kStartUpWaitMs);
    return built;
}

void MainWindowAccess::open() {
    onMain([this] { window_->open(); }, kStartUpWaitMs);
}

void* MainWindowAccess::nativeWindow() const { return window_->nativeWindowHandle(); }

std::uint32_t MainWindowAccess::busyCount() const { return window_->frameRunning() ? 1 : 0; }

void MainWindowAccess::timerTick() { window_->timerTick(); }

void MainWindowAccess::stopTimedEvents() { window_->stopTimedEventsNow(); }

void MainWindowAccess::close() {
    onMain([this] { window_->close(); }, kMainThreadWaitMs);
}

void MainWindowAccess::destroyNativeWindow() {
    onMain([this] { window_->destroyNativeWindow(); }, kMainThreadWaitMs);
}

void MainWindowAccess::deleteRootInterface() {
    onMain([this] { window_->deleteRoot(); }, kMainThreadWaitMs);
}

std::unique_ptr<WindowAccess> makeMainWindow(Model& model, Lumivox& app) {
    std::string error;
    std::unique_ptr<platform::SdlHost> host = platform::SdlHost::create(&error);
    if (!host) {
        std::fprintf(stderr, "No window: the display could not be opened (%s): running without GUI\n",
                     error.c_str());
        return nullptr;
    }
    auto access = std::make_unique<MainWindowAccess>(model, &app, std::move(host));
    model.fileDialogs = &access->window();
    return access;
}

} // namespace gui
