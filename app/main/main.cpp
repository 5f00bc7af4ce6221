// Program entry of the processor: the banner and the options, then the
// application thread, which starts, supervises and stops everything else.
// The main thread runs only the native event loop (with an interface).
//
// The application object is built only once the options are read, so that
// --help and --version open nothing: no sound card, port, window or file,
// and a command line with a mistake stops the start the same way (exit 2).
// One processor runs per settings file: a second start finds the lock on it
// taken and stops (exit 1).

#include "app/Lumivox.h"
#include "app/Version.h"
#include "app/main/DefaultServices.h"
#include "engine/InstancePaths.h"
#include "params/options/StartupFlags.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "platform/ProcessLock.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>

namespace {

/// The application object a stop signal reaches (set before the handlers
/// are installed, for the rest of the run).
std::atomic<Lumivox*> signalledApplication{nullptr};
static_assert(std::atomic<Lumivox*>::is_always_lock_free);

/// SIGINT and SIGTERM stop a headless service: they only set the quit flag
/// (lock-free atomics, safe in a handler); the application thread does the rest.
void onStopSignal(int signal) {
    if (Lumivox* app = signalledApplication.load()) {
        app->quitSignal.store(signal);
        app->quit.store(1);
    }
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

/// The platform's default thread stack or 1.5 MiB, whichever is larger.
std::size_t applicationStackSize() {
    constexpr std::size_t kMinimum = 0x180000;
    pthread_attr_t attr;
    std::size_t size = 0;
    pthread_attr_init(&attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size > kMinimum ? size : kMinimum;
}

/// Whether the process can run with its window; says why not when it cannot.
bool interfaceAvailable(const Lumivox& app) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) {
        std::printf("No display found (DISPLAY is not set): running without GUI\n");
        return false;
    }
    if (!app.services.makeMainWindow) {
        std::printf("This build has no window host: running without GUI\n");
        return false;
    }
    return true;
}

/// Takes the lock beside the settings file that this run will read and
/// write. False when another process holds it (said on standard error); a
/// lock that cannot be taken at all (a read-only HOME) is only warned about.
bool lockSettingsFile(platform::ProcessLock& lock) {
    InstancePaths paths;
    paths.compute(std::getenv("HOME"), 0);
    const std::string path = std::string(paths.rcPath) + ".lock";
    pid_t holder = 0;
    std::string why;
    switch (lock.acquire(path, holder, why)) {
    case platform::ProcessLock::Result::Taken:
        return true;
    case platform::ProcessLock::Result::HeldElsewhere:
        if (holder > 0) {
            std::fprintf(stderr,
                         "Lumivox is already running with the settings file %s (process %ld holds "
                         "%s): not starting a second one\n",
                         paths.rcPath, static_cast<long>(holder), path.c_str());
        } else {
            std::fprintf(stderr,
                         "Lumivox is already running with the settings file %s (another process "
                         "holds %s): not starting a second one\n",
                         paths.rcPath, path.c_str());
        }
        return false;
    case platform::ProcessLock::Result::Failed:
        std::fprintf(stderr,
                     "The lock file %s could not be taken (%s): a second processor with the same "
                     "settings file would not be stopped\n",
                     path.c_str(), why.c_str());
        return true;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Read once without a word first: a request for the usage or the version
    // prints only that; a mistake prints its reasons and the usage line.
    const CommandLineOptions checked = parseCommandLine(argc, argv, nullptr, nullptr);
    switch (checked.request) {
    case CommandLineRequest::Help:
        printUsage(stdout);
        return 0;
    case CommandLineRequest::Version:
        printVersion(stdout);
        return 0;
    case CommandLineRequest::Run:
        break;
    }
    if (!checked.errors.empty()) {
        for (const std::string& reason : checked.errors) {
            std::fprintf(stderr, "%s\n", reason.c_str());
        }
        printUsageLine(stderr);
        return 2;
    }
    platform::ProcessLock settingsLock; // held until main returns, dropped by the kernel at any end
    if (!lockSettingsFile(settingsLock)) {
        return 1;
    }

    // A peer that goes away (the audio server's socket, a client of the web
    // server or of UECP) must not end the processor: a write to it fails
    // with EPIPE, which the writer reports, instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    clearLastErrorText();
    std::printf("Korvan Lumivox %s, broadcast audio processor\n"
                "Free software under the GNU GPL version 3 or later, without any warranty.\n",
                kLumivoxVersion);

    const CommandLineOptions options = parseCommandLine(argc, argv, stdout, stderr);
    if (options.hvd) {
        applyHvdOption();
    }
    std::fflush(stdout);
    std::fflush(stderr);

    // On the heap: the object is large, and lives until main returns.
    const auto owned = std::make_unique<Lumivox>(defaultServices());
    Lumivox& application = *owned;
    application.options = options;
    bool withInterface = !options.noInterface && interfaceAvailable(application);
    if (withInterface) {
        application.attachMainWindow(
            application.services.makeMainWindow(application.model, application));
        withInterface = application.mainWindow != nullptr;
    }
    application.interfaceFlag = withInterface ? 1 : 0;
    std::fflush(stdout);

    signalledApplication.store(&application);
    installStopSignals();
    int result = 0;
    platform::Thread appThread;
    if (!appThread.start(
            "Application", [&result, &application] { result = appMain(application); },
            applicationStackSize())) {
        std::fprintf(stderr, "The application thread could not be started\n");
        signalledApplication.store(nullptr);
        return 1;
    }
    if (withInterface) {
        application.mainWindow->runEventLoop();
    }
    appThread.join();
    signalledApplication.store(nullptr);
    if (platform::fftPlanTimingAbandoned()) {
        // The transforms' timing helper is still inside the planner: the
        // static destructors would free what it works on.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
