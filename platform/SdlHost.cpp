/*
 * Runs one SDL window and brings work from other threads to the thread that made the host. SDL is
 * opened at run time and called through a table of looked-up functions. Work travels as a user
 * event that carries a shared task; the event loop takes events one by one and runs the task, asks
 * for a redraw or turns the input into HostEvents calls. The renderer, texture and cursors are
 * used on the main thread without a lock, while flags that other threads touch are atomic. A host
 * comes only from create, and queued work needs the loop running.
 */
#include "platform/SdlHost.h"

#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Utf8.h"

namespace platform {

namespace {

// The SDL functions the host calls, looked up when the first host is made:
// the library and the window-system libraries it needs are mapped only by a
// program that opens a window, never by one that runs without.
#define LUMIVOX_SDL_FUNCTIONS(X) \
    X(CreateRGBSurfaceWithFormat) X(CreateRenderer) X(CreateSystemCursor) X(CreateTexture) \
    X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) X(DestroyWindow) X(FreeCursor) \
    X(FreeSurface) X(GetClipboardText) X(GetCurrentVideoDriver) X(GetDisplayUsableBounds) \
    X(GetError) X(GetModState) X(GetRendererOutputSize) X(GetWindowBordersSize) \
    X(GetWindowFlags) X(GetWindowPosition) \
    X(GetWindowSize) X(HasClipboardText) X(HideWindow) X(Init) X(MaximizeWindow) \
    X(MinimizeWindow) X(PeepEvents) X(PumpEvents) X(PushEvent) X(Quit) X(RWFromFile) \
    X(RaiseWindow) X(RegisterEvents) X(RenderClear) X(RenderCopy) X(RenderPresent) \
    X(RenderReadPixels) X(RestoreWindow) X(SaveBMP_RW) X(SetClipboardText) X(SetCursor) \
    X(SetHint) X(SetRenderDrawColor) X(SetTextureBlendMode) X(SetWindowFullscreen) \
    X(SetWindowMinimumSize) X(SetWindowPosition) X(SetWindowSize) X(SetWindowTitle) X(ShowCursor) \
    X(ShowWindow) X(StartTextInput) X(UpdateTexture) X(WaitEventTimeout) X(WarpMouseInWindow) \
    X(free)

// One pointer for each listed name, typed from SDL's own declaration, so a call is checked like a
// direct one. decltype only names the function and does not use it, so the table itself needs no
// link to the library.
struct SdlApi {
#define LUMIVOX_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    LUMIVOX_SDL_FUNCTIONS(LUMIVOX_SDL_POINTER)
#undef LUMIVOX_SDL_POINTER
};

/// The library's name as the system's loader knows it (every SDL 2 release).
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Either `error` is empty and every pointer is set, or `error` holds the reason and every pointer
// is null.
struct LoadedSdl {
    SdlApi api;
    std::string error; ///< empty: every function is there
};

/// Opens the library and looks its functions up, once for the process; it
/// stays open, as SDL leaves the window system's handlers behind on a close.
const LoadedSdl& loadedSdl() {
    // A local static is initialised once even when several threads arrive together. A failure is
    // kept too: later calls get the same error and do not try again.
    static const LoadedSdl loaded = [] {
        LoadedSdl l;
        // RTLD_NOW resolves the library's undefined functions at once, so one that is missing
        // fails here and not during a later call.
        void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            l.error = std::string("SDL could not be loaded: ") + (why != nullptr ? why : kSdlLibrary);
            return l;
        }
// Each name is looked up, but only the first missing one is put into the error.
#define LUMIVOX_SDL_LOOKUP(name)                                                                   \
    l.api.name = reinterpret_cast<decltype(l.api.name)>(dlsym(library, "SDL_" #name));            \
    if (l.api.name == nullptr && l.error.empty())                                                  \
        l.error = std::string(kSdlLibrary) + " has no SDL_" #name;
        LUMIVOX_SDL_FUNCTIONS(LUMIVOX_SDL_LOOKUP)
#undef LUMIVOX_SDL_LOOKUP
        if (!l.error.empty()) {
            // After the close the pointers found so far may lead nowhere, so the table is emptied
            // along with it.
            dlclose(library);
            l.api = SdlApi{};
        }
        return l;
    }();
    return loaded;
}

/// The functions; only a host calls them, and a host exists only once they
/// were all found.
const SdlApi& sdl() { return loadedSdl().api; }

/// A task on the main queue; the waiting side may give up on it, and then
/// it never runs.
struct QueuedTask {
    // Emptied once the call has returned; a waiter reads an empty body in state 1 as finished.
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by `mutex`. It becomes 1 before the body starts, so 1 alone does not mean that the
    // work is complete.
    int state = 0; // 0 waiting, 1 ran, 2 cancelled
};

// SDL copies events as plain bytes and cannot count references, so the shared_ptr travels in a
// heap holder. Whoever takes the event off the queue must delete that holder: runTask or
// discardQueuedTasks.
bool pushTask(std::uint32_t type, std::shared_ptr<QueuedTask> task) {
    SDL_Event e{};
    e.type = type;
    e.user.data1 = new std::shared_ptr<QueuedTask>(std::move(task));
    // Anything but 1 means the event was filtered out or refused. Nobody will take the holder out
    // then, so it is freed here.
    if (sdl().PushEvent(&e) == 1)
        return true;
    delete static_cast<std::shared_ptr<QueuedTask>*>(e.user.data1);
    return false;
}

void runTask(const SDL_Event& e) {
    auto* holder = static_cast<std::shared_ptr<QueuedTask>*>(e.user.data1);
    // The task is moved out and the holder freed first, so the early return for a cancelled task
    // leaks nothing.
    std::shared_ptr<QueuedTask> task = std::move(*holder);
    delete holder;
    {
        std::lock_guard<std::mutex> lock(task->mutex);
        if (task->state != 0)
            return;
        task->state = 1; // claimed: a waiter that times out now waits for it
    }
    // Called without the mutex, so that a waiter reaching its deadline can take it, see state 1
    // and keep waiting.
    task->body();
    std::lock_guard<std::mutex> lock(task->mutex);
    // Destroys the captures while the waiter is still held back, because they may refer to its
    // stack frame.
    task->body = nullptr;
    task->done.notify_all();
}

// These keys are reported through refreshModifiers alone; without this test, pressing Shift would
// also arrive as a hostKeyDown with HostKey::Other.
bool isModifierKey(SDL_Keycode k) {
    switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

// Kind 0 and unknown numbers give the arrow. A new kind also needs the loop in createWindow and
// the range test in setCursorKind extended, as both stop at 6.
SDL_SystemCursor systemCursor(int kind) {
    switch (kind) {
    case 1: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 2: return SDL_SYSTEM_CURSOR_HAND;
    case 3: return SDL_SYSTEM_CURSOR_IBEAM;
    case 4: return SDL_SYSTEM_CURSOR_NO;
    case 5: return SDL_SYSTEM_CURSOR_SIZENS;
    case 6: return SDL_SYSTEM_CURSOR_SIZEWE;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

/// Whether SDL's video driver `name` draws into memory only: SDL falls back
/// on one of these when no window system answers, and a window made there
/// is seen by nobody.
bool showsNothing(const char* name) {
    if (name == nullptr)
        return true;
    for (const char* memoryOnly : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(name, memoryOnly) == 0)
            return true;
    return false;
}

} // namespace

// Works on key codes, which follow the keyboard layout, and not on physical positions. The two
// Enter keys become one, while the keypad's plus and minus stay distinct from those of the main
// row.
int hostKeyFromSdl(int sdlKey) {
    switch (sdlKey) {
    case SDLK_a: return HostKey::A;
    case SDLK_s: return HostKey::S;
    case SDLK_d: return HostKey::D;
    case SDLK_z: return HostKey::Z;
    case SDLK_x: return HostKey::X;
    case SDLK_c: return HostKey::C;
    case SDLK_v: return HostKey::V;
    case SDLK_p: return HostKey::P;
    case SDLK_EQUALS: return HostKey::Equal;
    case SDLK_MINUS: return HostKey::Minus;
    case SDLK_KP_PLUS: return HostKey::KeypadPlus;
    case SDLK_KP_MINUS: return HostKey::KeypadMinus;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return HostKey::Return;
    case SDLK_BACKSPACE: return HostKey::Backspace;
    case SDLK_DELETE: return HostKey::Delete;
    case SDLK_HOME: return HostKey::Home;
    case SDLK_END: return HostKey::End;
    case SDLK_LEFT: return HostKey::Left;
    case SDLK_RIGHT: return HostKey::Right;
    case SDLK_DOWN: return HostKey::Down;
    case SDLK_UP: return HostKey::Up;
    case SDLK_ESCAPE: return HostKey::Escape;
    case SDLK_F11: return HostKey::F11;
    default: return HostKey::Other;
    }
}

// The steps depend on their order: the library must be loaded before any call, and the hints set
// before SDL_Init reads them. Each failure after a successful Init calls Quit itself, because no
// host exists yet whose destructor would do it.
std::unique_ptr<SdlHost> SdlHost::create(std::string* error) {
    if (const std::string& failure = loadedSdl().error; !failure.empty()) {
        if (error != nullptr)
            *error = failure;
        return nullptr;
    }
    // Closing the last window would otherwise make SDL add a quit event; here a close is only
    // reported through hostCloseRequested.
    sdl().SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Keeps SDL from putting its own SIGINT and SIGTERM handlers in place during Init.
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window draws its own pixels and only copies them to the screen:
    // a software renderer on the window's own surface does that without
    // loading a GL driver (whose worker threads and memory a software GL
    // would add to the program).
    sdl().SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl().Init(SDL_INIT_VIDEO) != 0) {
        if (error != nullptr)
            *error = sdl().GetError();
        return nullptr;
    }
    // A display that refused the connection (one that is not there, or an X
    // server that drops the clients connecting while it resets) leaves SDL
    // on a driver without a screen, and the program would run a window that
    // no one sees. Such a driver serves only when asked for by name.
    const char* driver = sdl().GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // With SDL_VIDEODRIVER unset or empty, a "dummy" driver ends the start here; with
    // SDL_VIDEODRIVER=dummy the start goes on.
    if (showsNothing(driver) && (asked == nullptr || *asked == '\0')) {
        if (error != nullptr)
            *error = std::string("no window system answered; SDL could only start its \"") +
                     (driver != nullptr ? driver : "") + "\" driver";
        sdl().Quit();
        return nullptr;
    }
    std::unique_ptr<SdlHost> host(new SdlHost());
    // The thread that calls create becomes the main thread. SDL expects window calls and event
    // pumping on the thread that initialised video, so the loop must run on this one too.
    host->mainThread_ = std::this_thread::get_id();
    // SDL hands out two consecutive numbers and returns the first: tasks get `first`, redraws
    // `first + 1`.
    const Uint32 first = sdl().RegisterEvents(2);
    if (first == static_cast<Uint32>(-1)) {
        if (error != nullptr)
            *error = "no SDL user events left";
        sdl().Quit();
        return nullptr;
    }
    host->taskEvent_ = first;
    host->redrawEvent_ = first + 1;
    return host;
}

// Quit comes last, because the window's objects and the event queue must still exist for the two
// steps before it.
SdlHost::~SdlHost() {
    destroyWindow();
    discardQueuedTasks();
    sdl().Quit();
}

void SdlHost::discardQueuedTasks() {
    // Posted after the loop ended: they never run, and SDL does not know
    // the holders it carries.
    SDL_Event e;
    // Removes task events only and leaves other types queued. Deleting a holder drops just the
    // queue's reference: a thread still waiting has its own, finds state 0 at its deadline and
    // cancels.
    while (sdl().PeepEvents(&e, 1, SDL_GETEVENT, taskEvent_, taskEvent_) == 1)
        delete static_cast<std::shared_ptr<QueuedTask>*>(e.user.data1);
}

// Runs `f` on the main thread and returns its result. Already there, it calls `f` directly, so a
// window event can ask for frame() without waiting for itself. From other threads it queues the
// call for at most 5 seconds; if the call never starts, the caller gets a value-initialised
// result, such as false from createWindow or nullopt from clipboardText.
template <typename F>
auto SdlHost::onMain(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (onMainThread())
        return f();
    if constexpr (std::is_void_v<R>) {
        postAndWait(std::forward<F>(f), 5000);
    } else {
        R result{};
        // Capturing `result` and `f` by reference relies on postAndWait: it returns only once the
        // task has finished or can no longer start.
        postAndWait([&result, &f] { result = f(); }, 5000);
        return result;
    }
}

// ------------------------------------------------------------- the queue

void SdlHost::runEventLoop() {
    while (!quit_.load()) {
        SDL_Event e;
        // The 100 ms limit makes the loop look at quit_ regularly, even if the event meant to wake
        // it could not be queued.
        if (sdl().WaitEventTimeout(&e, 100) == 1)
            handle(e);
    }
    // Tasks still queued never run; their waiters time out.
    discardQueuedTasks();
}

void SdlHost::terminateEventLoop() {
    // Set before the push, so the loop finds the flag when the event wakes it; handle then leaves
    // out the redraw.
    quit_.store(true);
    SDL_Event e{};
    e.type = redrawEvent_; // wakes the loop
    sdl().PushEvent(&e);
}

// Returns at once and runs the task later, even when called on the main thread, so captures must
// be copies or outlive the wait. Tasks posted by one thread run in the order they were posted.
void SdlHost::post(std::function<void()> task) {
    auto t = std::make_shared<QueuedTask>();
    t->body = std::move(task);
    pushTask(taskEvent_, std::move(t));
}

// True means the task has run to its end, false that it has not run and never will. On the main
// thread it runs in place, since the loop that would serve it cannot turn while this call waits.
bool SdlHost::postAndWait(std::function<void()> task, int timeoutMs) {
    if (onMainThread()) {
        task();
        return true;
    }
    auto t = std::make_shared<QueuedTask>();
    t->body = std::move(task);
    if (!pushTask(taskEvent_, t))
        return false;
    std::unique_lock<std::mutex> lock(t->mutex);
    // A fixed point in time, so that early wake-ups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // State 0 is not started; state 1 with a body still set is running. With a limit of 5000 ms, a
    // task that starts at 4990 and takes 300 is waited for until about 5290 and gives true; one
    // still queued at 5000 is cancelled and gives false.
    while (t->state == 0 || t->body) {
        if (t->done.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (t->state == 0) {
                t->state = 2; // cancelled: it will never run
                return false;
            }
            // Running: it holds references into the caller's frame.
            t->done.wait(lock, [&t] { return !t->body; });
            return true;
        }
    }
    return true;
}

// ------------------------------------------------------------- the window

bool SdlHost::createWindow(HostEvents* events) {
    return onMain([this, events] {
        // A second call keeps the existing window and its first event receiver.
        if (window_.load() != nullptr)
            return true;
        // Stays hidden until applyNativeState shows it.
        SDL_Window* w = sdl().CreateWindow("", 500, 500, 1000, 1000,
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (w == nullptr) {
            std::fprintf(stderr, "The window could not be created: %s\n", sdl().GetError());
            return false;
        }
        // Index -1 lets SDL choose, guided by the driver hint from create; the second attempt
        // insists on software.
        SDL_Renderer* r = sdl().CreateRenderer(w, -1, 0);
        if (r == nullptr)
            r = sdl().CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
        if (r == nullptr) {
            std::fprintf(stderr, "The window's renderer could not be created: %s\n", sdl().GetError());
            sdl().DestroyWindow(w);
            return false;
        }
        for (int k = 0; k < 7; ++k)
            cursors_[k] = sdl().CreateSystemCursor(systemCursor(k));
        // The fields are filled only after both window and renderer exist, so a failed attempt
        // leaves the host as it was and can be repeated.
        renderer_ = r;
        events_ = events;
        window_.store(w);
        // Forgets the previous window's minimum, so the first setContentMinSize reaches SDL even
        // with the same numbers as before.
        minWidth_ = minHeight_ = -1;
        sdl().StartTextInput();
        return true;
    });
}

// May be called twice or without a window, as each handle is tested and then set to null. The
// order is fixed: SDL frees a renderer's textures with it, so the texture goes before the
// renderer, and the renderer before its window.
void SdlHost::destroyWindow() {
    onMain([this] {
        SDL_Window* w = window_.exchange(nullptr);
        events_ = nullptr;
        if (texture_ != nullptr)
            sdl().DestroyTexture(texture_);
        texture_ = nullptr;
        textureWidth_ = textureHeight_ = 0;
        if (renderer_ != nullptr)
            sdl().DestroyRenderer(renderer_);
        renderer_ = nullptr;
        for (SDL_Cursor*& c : cursors_) {
            if (c != nullptr)
                sdl().FreeCursor(c);
            c = nullptr;
        }
        if (w != nullptr)
            sdl().DestroyWindow(w);
    });
}

void SdlHost::setTitle(const std::string& utf8) {
    // The text is copied into the task, which runs after the caller has moved on.
    post([this, utf8] {
        if (SDL_Window* w = window_.load())
            sdl().SetWindowTitle(w, utf8.c_str());
    });
}

HostRect SdlHost::frame() {
    return onMain([this] {
        HostRect r;
        SDL_Window* w = window_.load();
        if (w == nullptr)
            return r;
        int x = 0, y = 0, cw = 0, ch = 0, top = 0, left = 0, bottom = 0, right = 0;
        sdl().GetWindowPosition(w, &x, &y);
        sdl().GetWindowSize(w, &cw, &ch);
        if (sdl().GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0; // no window manager: no borders
        // SDL reports the client area, and the borders are added around it. A client area of 800 x
        // 600 at (105, 130), with borders of 30 on top and 5 on the other sides, gives a frame of
        // 810 x 635 at (100, 100).
        r.x = x - left;
        r.y = y - top;
        r.width = cw + left + right;
        r.height = ch + top + bottom;
        return r;
    });
}

HostRect SdlHost::content() {
    return onMain([this] {
        HostRect r;
        // Only the size is filled in; the position keeps its default.
        if (SDL_Window* w = window_.load()) {
            int cw = 0, ch = 0;
            sdl().GetWindowSize(w, &cw, &ch);
            r.width = cw;
            r.height = ch;
        }
        return r;
    });
}

int SdlHost::backingScale() {
    return onMain([this] {
        SDL_Window* w = window_.load();
        if (w == nullptr || renderer_ == nullptr)
            return 1;
        int ww = 0, wh = 0, ow = 0, oh = 0;
        sdl().GetWindowSize(w, &ww, &wh);
        if (sdl().GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ww <= 0)
            return 1;
        // Whole-number division: 1600 output pixels over a window width of 800 give 2, 1200 give
        // 1, and a quotient of 0 is raised to 1.
        return ow / ww > 0 ? ow / ww : 1;
    });
}

HostRect SdlHost::screen() {
    HostRect r;
    auto query = [&r] {
        SDL_Rect b;
        // Asks about display 0 only, and for its usable part, which leaves out areas the desktop
        // reserves, such as panels.
        if (sdl().GetDisplayUsableBounds(0, &b) == 0) {
            r.width = b.w;
            r.height = b.h;
        }
    };
    if (onMainThread())
        query();
    else if (!postAndWait(query, 1000))
        return HostRect{};
    return r;
}

void SdlHost::setFrame(const HostRect& f, bool focus) {
    post([this, f, focus] {
        SDL_Window* w = window_.load();
        if (w == nullptr)
            return;
        int top = 0, left = 0, bottom = 0, right = 0;
        if (sdl().GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        // The reverse of frame(): SDL takes the client size and position, so the borders come off
        // again. A frame of 810 x 635 at (100, 100) with the borders above becomes 800 x 600 at
        // (105, 130).
        sdl().SetWindowSize(w, static_cast<int>(f.width) - left - right,
                          static_cast<int>(f.height) - top - bottom);
        sdl().SetWindowPosition(w, static_cast<int>(f.x) + left, static_cast<int>(f.y) + top);
        if (focus)
            sdl().RaiseWindow(w);
        requestRedraw();
    });
}

void SdlHost::setContentMinSize(std::int64_t width, std::int64_t height) {
    post([this, width, height] {
        SDL_Window* w = window_.load();
        // Both remembered values are touched only in main-thread tasks, so they need no lock.
        if (w == nullptr || (width == minWidth_ && height == minHeight_))
            return;
        // Only a change reaches SDL: setting the minimum also re-applies the
        // window's last known position and size (and raises it), which would
        // undo a move or resize the operator made since.
        minWidth_ = width;
        minHeight_ = height;
        sdl().SetWindowMinimumSize(w, static_cast<int>(width), static_cast<int>(height));
    });
}

void SdlHost::applyNativeState(int action) {
    post([this, action] {
        SDL_Window* w = window_.load();
        if (w == nullptr)
            return;
        // Depends on the numeric order of NativeAction: RestoreIfMaximised and everything above it
        // first show and raise the window.
        if (action >= NativeAction::RestoreIfMaximised) {
            sdl().ShowWindow(w);
            sdl().RaiseWindow(w);
        }
        // Read after the window was shown, so the tests below see its present state.
        const Uint32 flags = sdl().GetWindowFlags(w);
        switch (action) {
        case NativeAction::Hide:
            sdl().HideWindow(w);
            break;
        case NativeAction::Minimise:
            sdl().MinimizeWindow(w);
            break;
        case NativeAction::RestoreIfMaximised:
            if ((flags & SDL_WINDOW_MAXIMIZED) != 0)
                sdl().RestoreWindow(w);
            break;
        case NativeAction::Maximise:
            if ((flags & SDL_WINDOW_MAXIMIZED) == 0)
                sdl().MaximizeWindow(w);
            break;
        default:
            break;
        }
    });
}

void SdlHost::enterFullScreen() {
    post([this] {
        SDL_Window* w = window_.load();
        // Makes a repeated request do nothing, so the receiver gets no second WillEnter.
        if (w == nullptr || fullScreen_.load())
            return;
        if (events_ != nullptr)
            events_->hostFullScreen(FullScreenPhase::WillEnter);
        // The desktop variant covers the screen without changing its video mode. Entered is
        // reported only if SDL accepted the switch.
        if (sdl().SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
            fullScreen_.store(true);
        if (events_ != nullptr && fullScreen_.load())
            events_->hostFullScreen(FullScreenPhase::Entered);
    });
}

void SdlHost::leaveFullScreen() {
    post([this] {
        SDL_Window* w = window_.load();
        if (w == nullptr || !fullScreen_.load())
            return;
        if (events_ != nullptr)
            events_->hostFullScreen(FullScreenPhase::WillExit);
        // Flag 0 means windowed. If SDL refuses, fullScreen_ stays set and Left is not sent.
        if (sdl().SetWindowFullscreen(w, 0) == 0)
            fullScreen_.store(false);
        if (events_ != nullptr && !fullScreen_.load())
            events_->hostFullScreen(FullScreenPhase::Left);
    });
}

bool SdlHost::isMinimised() {
    return onMain([this] {
        SDL_Window* w = window_.load();
        // Asks SDL directly, because minimised_ changes only when the window event is handled.
        return w != nullptr && (sdl().GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
    });
}

bool SdlHost::isMaximised() {
    return onMain([this] {
        SDL_Window* w = window_.load();
        return w != nullptr && (sdl().GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
    });
}

void SdlHost::requestRedraw() {
    // Merges requests: of many calls before the loop gets to the event, only the one that finds
    // the flag false pushes. When that push fails the flag must be cleared, or every later request
    // would be swallowed.
    if (redrawPending_.exchange(true))
        return;
    SDL_Event e{};
    e.type = redrawEvent_;
    if (sdl().PushEvent(&e) != 1)
        redrawPending_.store(false);
}

// Clears to black and stretches the texture over the whole output, without presenting. Callers
// must have checked renderer_.
void SdlHost::drawTexture() {
    sdl().SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl().RenderClear(renderer_);
    if (texture_ != nullptr)
        sdl().RenderCopy(renderer_, texture_, nullptr, nullptr);
}

// Uses the renderer directly and not through onMain, so it has to be called on the main thread.
// `pixels` must hold width * height 32-bit ARGB values with no gap between rows.
void SdlHost::present(const std::uint32_t* pixels, std::int64_t width, std::int64_t height) {
    if (window_.load() == nullptr || renderer_ == nullptr || pixels == nullptr || width <= 0 ||
        height <= 0)
        return;
    // The texture is kept from frame to frame and made anew only when the size changes. If that
    // fails, texture_ is null and the next call tries again.
    if (texture_ == nullptr || width != textureWidth_ || height != textureHeight_) {
        if (texture_ != nullptr)
            sdl().DestroyTexture(texture_);
        texture_ = sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, static_cast<int>(width),
                                     static_cast<int>(height));
        if (texture_ == nullptr)
            return;
        sdl().SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        textureWidth_ = width;
        textureHeight_ = height;
    }
    // The last argument is the length of a row in bytes: a width of 1000 gives 4000.
    sdl().UpdateTexture(texture_, nullptr, pixels, static_cast<int>(width * 4));
    drawTexture();
    sdl().RenderPresent(renderer_);
}

bool SdlHost::saveScreenshot(const std::string& path) {
    return onMain([this, &path] {
        if (renderer_ == nullptr)
            return false;
        int w = 0, h = 0;
        if (sdl().GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0)
            return false;
        SDL_Surface* s = sdl().CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s == nullptr)
            return false;
        // Drawn again rather than read after presenting: the back buffer's
        // contents are undefined once it has been shown.
        drawTexture();
        bool ok = sdl().RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels,
                                       s->pitch) == 0;
        // Skipped when reading the pixels failed. The final 1 tells SDL to close the file itself.
        ok = ok && sdl().SaveBMP_RW(s, sdl().RWFromFile(path.c_str(), "wb"), 1) == 0;
        sdl().FreeSurface(s);
        return ok;
    });
}

void SdlHost::keepAlive() {
    if (!onMainThread() || renderer_ == nullptr)
        return;
    // For long work on the main thread, while the loop stands still: pumping keeps the window
    // system answered and only queues the input, which the loop handles later. The last frame is
    // then shown again.
    sdl().PumpEvents();
    drawTexture();
    sdl().RenderPresent(renderer_);
}

// ------------------------------------------------- pointer and clipboard

void SdlHost::setCursorKind(int kind) {
    post([this, kind] {
        // An unknown kind, or a cursor that SDL could not make, falls back to the arrow.
        if (kind >= 0 && kind < 7 && cursors_[kind] != nullptr)
            sdl().SetCursor(cursors_[kind]);
        else if (cursors_[0] != nullptr)
            sdl().SetCursor(cursors_[0]);
    });
}

void SdlHost::setCursorHidden(bool hidden) {
    post([hidden] { sdl().ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE); });
}

void SdlHost::warpPointer(std::int64_t x, std::int64_t y) {
    post([this, x, y] {
        if (SDL_Window* w = window_.load())
            sdl().WarpMouseInWindow(w, static_cast<int>(x), static_cast<int>(y));
    });
}

void SdlHost::setClipboardText(const std::string& utf8) {
    // Holding the text by reference works because onMain waits for the call, unlike post.
    onMain([&utf8] { sdl().SetClipboardText(utf8.c_str()); });
}

std::optional<std::string> SdlHost::clipboardText() {
    return onMain([]() -> std::optional<std::string> {
        if (sdl().HasClipboardText() != SDL_TRUE)
            return std::nullopt;
        char* text = sdl().GetClipboardText();
        if (text == nullptr)
            return std::nullopt;
        // Copied because the buffer belongs to SDL and has to go back through SDL_free.
        std::string out(text);
        sdl().free(text);
        return out;
    });
}

// ------------------------------------------------------------ the events

void SdlHost::refreshModifiers() {
    const SDL_Keymod m = sdl().GetModState();
    // Right Alt is AltGr here: it types characters and is no Alt key.
    const std::uint8_t now[6] = {static_cast<std::uint8_t>((m & KMOD_LALT) != 0), 0,
                                 static_cast<std::uint8_t>((m & KMOD_SHIFT) != 0), 0,
                                 static_cast<std::uint8_t>((m & KMOD_CTRL) != 0), 0};
    // Reports changes only. Slots 0, 2 and 4 stand for left Alt, Shift and Ctrl, and the others
    // stay 0: Shift with Ctrl gives 0, 0, 1, 0, 1, 0.
    if (std::equal(now, now + 6, modifiers_))
        return;
    std::copy(now, now + 6, modifiers_);
    if (events_ != nullptr)
        events_->hostModifiers(modifiers_);
}

void SdlHost::handle(const SDL_Event& e) {
    // The two own types are numbered at run time and cannot be case labels. They come before the
    // test of events_ because tasks must run without a receiver: createWindow, called from another
    // thread, arrives as a task while events_ is still null.
    if (e.type == taskEvent_) {
        runTask(e);
        return;
    }
    if (e.type == redrawEvent_) {
        // Cleared before the frame is drawn, so a request made during hostRedraw queues another
        // frame.
        redrawPending_.store(false);
        if (events_ != nullptr && window_.load() != nullptr && !quit_.load())
            events_->hostRedraw();
        return;
    }
    if (events_ == nullptr)
        return;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        // No pointer moves while only the right button is held.
        if ((e.motion.state & SDL_BUTTON_RMASK) != 0 && (e.motion.state & SDL_BUTTON_LMASK) == 0)
            return;
        events_->hostPointerMoved(e.motion.x, e.motion.y);
        events_->hostAfterInput();
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT)
            return;
        events_->hostButton(e.button.button == SDL_BUTTON_LEFT ? 0 : 1,
                            e.type == SDL_MOUSEBUTTONDOWN);
        events_->hostAfterInput();
        break;
    case SDL_MOUSEWHEEL:
        events_->hostWheel(e.wheel.preciseX, e.wheel.preciseY,
                           e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
        events_->hostAfterInput();
        break;
    case SDL_KEYDOWN:
        // Comes before hostKeyDown, so the receiver already knows the modifiers when it judges the
        // key.
        refreshModifiers();
        if (!isModifierKey(e.key.keysym.sym)) {
            // A true answer holds back the text SDL sends for this press. The flag stays until the
            // next press of a key that is no modifier.
            textSuppressed_ = events_->hostKeyDown(hostKeyFromSdl(e.key.keysym.sym));
            events_->hostAfterInput();
        }
        break;
    case SDL_KEYUP:
        refreshModifiers();
        break;
    case SDL_TEXTINPUT:
        if (!textSuppressed_) {
            // One event can carry several characters. With the limit of 0xFF, é (0xE9) is passed
            // on and € (0x20AC) is left out.
            for (std::uint32_t cp : decodeUtf8(e.text.text))
                if (cp <= 0xFF) // the interface's texts are 8-bit
                    events_->hostCharacter(cp);
            events_->hostAfterInput();
        }
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(e);
        break;
    default:
        break;
    }
}

void SdlHost::handleWindowEvent(const SDL_Event& e) {
    switch (e.window.event) {
    case SDL_WINDOWEVENT_MOVED:
        events_->hostMoved();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Asks for the outer frame, because the sizes in SDL's event leave out the borders.
        const HostRect f = frame();
        events_->hostResized(f.width, f.height);
        requestRedraw();
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        events_->hostMinimised();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL sends the same event after minimising and after maximising; minimised_ tells the two
        // apart.
        if (minimised_) {
            minimised_ = false;
            events_->hostRestored();
        } else {
            const HostRect f = frame(); // out of maximised: a resize
            events_->hostResized(f.width, f.height);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED: {
        const HostRect f = frame();
        events_->hostResized(f.width, f.height);
        break;
    }
    case SDL_WINDOWEVENT_ENTER:
        events_->hostPointerCrossed(true);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        events_->hostPointerCrossed(false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Only passes the wish on: the window stays until destroyWindow is called.
        events_->hostCloseRequested();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
        // A frame with nothing changed presents nothing: show what was
        // presented last again, then let a frame run.
        if (renderer_ != nullptr && texture_ != nullptr) {
            drawTexture();
            sdl().RenderPresent(renderer_);
        }
        requestRedraw();
        break;
    default:
        break;
    }
}

} // namespace platform
