// The application thread: start-up in a fixed order, supervision every
// 250 ms, and the shut-down in the reverse order.

#include "app/Lumivox.h"
#include "app/NoSoundCards.h"
#include "app/StreamFilter.h"
#include "audio_io/InstanceIo.h"
#include "dsp/SaturatedSine.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "params/options/StartupFlags.h"
#include "platform/AlignedAlloc.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "platform/Thread.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kSupervisionTick{250};
/// Silent warm-up blocks are this many frames.
constexpr int kWarmUpFrames = 4096;

void sleepFor(milliseconds d) {
    std::this_thread::sleep_for(d);
}

/// Polls `done` every `step` for at most `limit`; true when it came true.
template <typename Predicate> bool pollFor(Predicate done, milliseconds step, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        sleepFor(step);
    }
    return true;
}

// --- Start-up -----------------------------------------------------------------------

/// Where the transforms' plans timed on this machine are kept: the file
/// LUMIVOX_FFT_PLANS names (empty: none, the estimated plans as every start
/// makes them), or .lumivox-fft-plans beside the settings file in HOME.
const std::string& fftPlansPath() {
    static const std::string path = [] {
        if (const char* chosen = std::getenv("LUMIVOX_FFT_PLANS"))
            return std::string(chosen);
        const char* home = std::getenv("HOME");
        return home != nullptr && *home != 0 ? std::string(home) + "/.lumivox-fft-plans"
                                             : std::string(".lumivox-fft-plans");
    }();
    return path;
}

/// Steps 1 to 5: the shared transforms, the processor, the application lock.
/// The transforms' plans for aligned arrays, which the first blocks run, are
/// made on a helper thread while the sound-card layer starts and the
/// instance is built, none of which runs one; transformsReady() completes
/// them before the first block. The plans for arrays off the alignment come
/// once the ports are up (makeRemainingTransforms).
void prepareProcess() {
    try {
        if (!fftPlansPath().empty())
            (void)platform::loadFftPlans(fftPlansPath().c_str());
        platform::startFftSpecs(platform::FftPlans::Aligned);
        initialiseVectorPaths(probeProcessor());
        (void)applicationLock();
    } catch (...) {
        setLastErrorText("Instance initialisation: preparing transforms and processor failed");
    }
}

/// Step 9: the instance ring's workers.
void startWorkers(Lumivox& app) {
    InstanceRing& ring = *app.ring;
    ring.writePos = 0;
    ring.readPos[kAudioReader] = 0;
    ring.readPos[kLowLatencyReader] = 0;
    ring.stopFlag = false;
    app.ringStop = 0;
    app.ringFlush = 0;
    const bool lowLatency = lowLatencyEnabled.load() != 0;
    ring.lowLatencyReader = lowLatency;
    app.audioWorker.start("Audio worker", [&app] { audioWorkerThread(app); });
    if (lowLatency) {
        app.lowLatencyWorker.start("Low latency worker", [&app] { secondWorkerThread(app); });
        app.lowLatencyWorkerStarted = 1;
    }
}

/// Step 12: the six filters of the multiplex decoder.
void createDecoderFilters(Lumivox& app) {
    app.decoder.reset();
    if (!app.services.makeDecoderFilter) {
        return; // no decoder: the FM analyser feeds its displays only
    }
    struct Band {
        float lower, upper;
    };
    // Pilot band of each input, then mono and difference low-passes.
    const Band bands[6] = {{18000, 20000}, {18000, 20000}, {0, 16600},
                           {0, 16600},     {0, 16600},     {0, 16600}};
    for (int i = 0; i < 6; ++i) {
        app.decoder.filters[static_cast<std::size_t>(i)] =
            app.services.makeDecoderFilter(bands[i].lower, bands[i].upper, app.fftWork);
    }
}

/// What the FM route sends, as the settings loaded at the start have it: the
/// multiplex has a route of its own in HVD mode only, it is built only while
/// the FM transmitter is on with the stereo encoder or RDS (else the route
/// carries the processed left and right), and it carries a pilot only while
/// the stereo encoder is on. 100 % modulation is the FM output's composite
/// output level of full scale (0.707 unless set).
void printFmRouteLine(const Common& c, bool hvd) {
    constexpr auto r = std::memory_order_relaxed;
    const bool fm = c.fmPathActive.load(r);
    if (!hvd) {
        if (fm) {
            std::printf("The FM transmitter is on, but its stereo multiplex goes out in HVD mode "
                        "only (start with --hvd): the outputs carry the processed left and "
                        "right\n");
        }
        return;
    }
    if (!fm) {
        std::printf("The FM transmitter is off: the FM output's two channels carry the processed "
                    "left and right, not the multiplex; \"Enabled\" on the FM Transmitter page "
                    "([FM Transmitter] Enabled=1) switches it on\n");
        return;
    }
    const float full = c.io != nullptr ? c.io->routeLevel[0].load(r) : 0.707f;
    const int time = c.fmPreemphasisTime.load(r);
    const char* emphasis = !c.fmPreemphasisOn.load(r) || time < 0 ? "no"
                           : time == 1                            ? "75 us"
                                                                  : "50 us";
    const bool rds = c.rdsEncoding.load(r);
    if (!c.stereoEncoding.load(r) && !rds) {
        std::printf("The FM transmitter is on with the stereo encoder and RDS off: the FM "
                    "output's two channels carry the processed left and right (%s "
                    "pre-emphasis), not a multiplex; \"Encode Stereo\" on the FM Transmitter "
                    "page ([FM Transmitter] Stereo encoder enabled=1) makes the stereo "
                    "multiplex\n",
                    emphasis);
        return;
    }
    if (!c.stereoEncoding.load(r)) {
        std::printf("The FM multiplex goes out on the FM output's first channel in mono with "
                    "RDS, no pilot: the stereo encoder is off (\"Encode Stereo\" on the FM "
                    "Transmitter page, [FM Transmitter] Stereo encoder enabled=1); %s "
                    "pre-emphasis; 100 %% modulation is %.3f of full scale\n",
                    emphasis, full);
        return;
    }
    // RDS stays off until switched on: it names the station (its PI code
    // and programme service name), which no default can.
    std::printf("The FM multiplex goes out on the FM output's first channel: stereo with a %.1f "
                "%% pilot, RDS %s, %s pre-emphasis; 100 %% modulation is %.3f of full scale%s\n",
                c.pilotLevel.load(r), rds ? "on" : "off", emphasis, full,
                rds ? ""
                    : "; \"Encode RDS\" on the FM Transmitter page ([FM Transmitter] RDS "
                      "encoder enabled=1) switches RDS on, once its \"PI code\" names the "
                      "station");
}

/// Steps 14 to 16: defaults, the settings file, the password lock, and the
/// built-in presets on a first start.
void loadStartupSettings(Lumivox& app) {
    ParameterSetAccess* params = app.model.parameters.get();
    ProcessingInstance* inst = app.model.processing.get();
    if (params == nullptr || inst == nullptr) {
        return;
    }
    params->resetScope(SaveScope::AudioFm, kResetModeApplicationStart);
    params->restoreCodecVersion(kResetModeApplicationStart);
    const char* path = inst->settingsFilePath();
    const bool loaded = params->loadStartupSettings(path);
    params->applyPasswordLock(true);
    if (loaded) {
        std::printf("Settings read from %s\n", path);
        // The lock lists its pages whatever the settings say of them; the
        // passes put the page rules back over it (a block's page that its
        // place in the chain leaves out), as after any later change.
        app.model.updateParSet();
    } else {
        const char* processing = params->defaultProcessingPreset();
        const char* cleanUp = params->defaultCleanUpPreset();
        std::printf("No settings file found: loading the default presets %s and %s (the settings "
                    "file is %s)\n",
                    processing, cleanUp, path);
        loadFirstStartSettings(*params, *inst);
    }
    if (const Common* common = inst->common()) {
        printFmRouteLine(*common, currentStartupFlags().hvd);
    }
}

/// Step 19, once the sound cards are attached: the refresh thread and the
/// main window.
void openInterface(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    app.refreshStop = 0;
    if (app.refreshThread.start(
            "Interface refresh", [&app] { guiRefreshThread(app); }, 0, 3)) {
        app.refreshRunning = 1;
    }
    if (inst != nullptr) {
        inst->setWindowOpen(true);
    }
    if (app.openAtStart && app.mainWindow != nullptr) {
        app.mainWindow->open();
        if (inst != nullptr) {
            inst->setNativeWindow(app.mainWindow->nativeWindow());
        }
        app.openAtStart = 0;
    }
    std::setlocale(LC_ALL, "C");
}

/// The shared transforms' plans for aligned arrays, complete: the helper's,
/// taken over by the reference the process holds (or made here where the
/// helper has not made them yet).
void transformsReady() {
    try {
        platform::initFftSpecs(platform::FftPlans::Aligned);
    } catch (...) {
        setLastErrorText("Instance initialisation: preparing transforms and processor failed");
    }
}

/// At the first supervision tick, once the layer has tried to open the
/// devices (the JACK ports are up when they opened) and their first cycles
/// have run: a helper makes the transforms' plans for arrays off the
/// alignment, which a block's first run on them would otherwise plan where
/// it runs. Started earlier it slowed the opening of the ports.
void makeRemainingTransforms(Lumivox& app) {
    app.soundCards->waitForDevicesTried(milliseconds(1000));
    try {
        platform::startFftSpecs(platform::FftPlans::All);
        if (!fftPlansPath().empty() && !platform::fftPlansKept()) {
            // Once per machine: the next start reads them.
            std::printf("Timing the transforms' plans for this machine at low priority (kept in %s)\n",
                        fftPlansPath().c_str());
            platform::startTimingFftPlans(fftPlansPath().c_str());
        }
    } catch (...) {
        setLastErrorText("Instance initialisation: preparing transforms and processor failed");
    }
}

/// Step 20: runs every block once before live audio arrives, so that buffers
/// and tables exist before the first real block.
void warmUp(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return;
    }
    const int rate = inst->sampleRate();
    inst->updateBlockConfiguration(static_cast<float>(rate));
    inst->forceDisplayUpdate();
    const int rateFactor = rate <= 48000 ? 1 : rate <= 96000 ? 2 : 4;
    const long length =
        static_cast<long>(inst->processingThreadCount()) * inst->mainBlockAdvance() * rateFactor;
    const long blocks = length > 0 ? length / kWarmUpFrames : 0;
    std::printf("Warming up the processing with %ld silent blocks\n", blocks);
    std::vector<float> silence(2 * kWarmUpFrames, 0.0f);
    for (long b = 0; b < blocks; ++b) {
        std::fill(silence.begin(), silence.end(), 0.0f);
        inst->mainSampleBudget().fetch_add(kWarmUpFrames);
        processBlock(app, silence.data(), silence.data(), kWarmUpFrames, 2, rate, nullptr);
    }
    std::atomic<std::int32_t>* secondBudget = inst->secondSampleBudget();
    const std::int32_t mode = inst->secondChainMode();
    if (inst->hasSecondChain() && secondBudget != nullptr && mode > 0) {
        const std::int32_t count = 256 * mode;
        secondBudget->fetch_add(count);
        const float r = static_cast<float>(rate);
        for (std::int32_t i = 0; i < count; ++i) {
            inst->processSecondChainSample(i == 0, 0.0f, 0.0f, r, r);
        }
    }
}

/// Steps 6 to 21. Returns false when the program cannot run (no instance).
bool startUp(Lumivox& app) {
    prepareProcess();
    app.lastVisibility = 1;
    // The saturation's check of its vector sines runs beside the instance's
    // construction and ends before the first block; until it has run the
    // sines come from the C library, with the same bits.
    platform::Thread sineCheck;
    if (!sineCheck.start("Sine check", [] { saturation::checkVectorSines(); })) {
        saturation::checkVectorSines();
    }

    std::printf("Starting the sound-card layer\n");
    if (!app.soundCards->start()) {
        std::fprintf(stderr, "The sound-card layer did not start: running without sound cards\n");
    }

    InstanceSetup setup;
    setup.flag = 1;
    setup.instanceIndex = 0;
    // Held until the instance is complete and warmed up, so that the
    // sound-card threads never see it half built.
    std::unique_lock<std::recursive_mutex> connectionGuard(app.soundCards->connectionLock());
    app.connection = app.soundCards->connection();
    setup.connection = app.connection;
    setup.ring = app.ring.get();

    std::printf("Starting the audio workers%s\n",
                lowLatencyEnabled.load() ? " (with the low-latency worker)" : "");
    startWorkers(app);

    if (app.interfaceFlag) {
        app.interfaceStop = 0;
    }

    std::printf("Creating the processing instance\n");
    try {
        app.createInstance(setup);
        if (!app.model.processing) {
            std::fprintf(stderr, "The processing instance could not be created: stopping\n");
            app.soundCards->attachInstance(nullptr, &app.model);
            return false;
        }
        app.paramSet = app.model.paramSet;
        app.instance = app.model.instance;
        app.live.store(app.model.processing.get(), std::memory_order_release);
        app.refreshStop = 0;
        const std::size_t workFloats = std::max<std::size_t>(platform::fftWorkSize(), 1);
        app.fftWork = static_cast<float*>(platform::alignedAllocZeroed(workFloats * sizeof(float)));
        createDecoderFilters(app);
        ParameterSetAccess* params = app.model.parameters.get();
        app.model.processing->setCodecErrorList(params != nullptr ? params->codecErrorList()
                                                                  : nullptr);

        try {
            loadStartupSettings(app);
        } catch (...) {
            recordFailure("Instance initialisation: settings");
        }

        setWebServer(app, nullptr);
        for (auto& server : app.uecpServers) {
            server.reset();
        }
        configureNetworkServices(app);
        app.model.processing->setSaveOnExit(true);
        if (app.interfaceFlag) {
            // The blocks run from the warm-up on as they run with the window.
            app.model.processing->setWindowOpen(true);
            std::setlocale(LC_ALL, "C");
        }
    } catch (...) {
        recordFailure("Instance initialisation");
    }

    transformsReady();
    sineCheck.join();
    warmUp(app);

    ProcessingInstance* inst = app.liveInstance();
    app.soundCards->attachInstance(inst != nullptr ? inst->soundCardInstance() : nullptr,
                                   &app.model);
    connectionGuard.unlock();
    currentApplication = &app;

    // The window after the ports: its layout, made from the loaded settings,
    // takes longer than all the first block needs. The layer's first try at
    // the devices is bounded: without sound cards the window comes all the same.
    if (app.interfaceFlag) {
        app.soundCards->waitForDevicesTried(milliseconds(1000));
        try {
            if (app.mainWindow != nullptr) {
                app.layoutLoaded = app.mainWindow->loadLayout() ? 1 : 0;
            }
            openInterface(app);
        } catch (...) {
            recordFailure("Instance initialisation: window");
        }
    }
    return true;
}

// --- Supervision ----------------------------------------------------------------------

void superviseOnce(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    ParameterSetAccess* params = app.model.parameters.get();
    if (inst == nullptr) {
        return;
    }
    serviceWebServer(app);
    // Without a window no frame looks at the devices: a device the settings
    // name that appears on the server later is taken here.
    try {
        app.model.followDeviceLists();
    } catch (...) {
        recordFailure("Supervision: sound-card device lists");
    }
    if (app.mainWindow == nullptr || app.mainWindow->nativeWindow() == nullptr) {
        inst->setWindowShown(false);
    }
    const std::uint8_t visible = inst->windowShown() ? 1 : 0;
    if (visible != app.lastVisibility) {
        if (params != nullptr) {
            params->setInstanceVisible(visible);
        }
        app.lastVisibility = visible;
    }
    char name[31] = {};
    std::strncpy(name, inst->instanceName(), sizeof name - 1);
    if (std::strncmp(name, app.lastInstanceName, sizeof name) != 0) {
        std::memcpy(app.lastInstanceName, name, sizeof name);
        if (params != nullptr) {
            params->setInstanceName(name);
        }
    }
}

// --- Shut-down -------------------------------------------------------------------------

/// Step 2: disables the connection and waits, bounded, for the overseer.
void disableConnection(Lumivox& app) {
    std::lock_guard<platform::RecursiveMutex> appGuard(applicationLock());
    // Bounded: an overseer that died must not hang the stop of the program.
    // The layer takes the connection lock itself and does not hold it while
    // it waits, since the overseer needs it to finish the disabling.
    const milliseconds limit = app.shutdownLimits.disableInsideShutdown;
    if (!app.soundCards->detachInstance(limit)) {
        std::fprintf(stderr,
                     "Instance %d was not disabled by the sound-card layer within %d ms: "
                     "going on with the shut-down\n",
                     app.soundCards->connectionInstanceIndex() + 1,
                     static_cast<int>(limit.count()));
    }
}

/// Step 3: stops and joins both workers.
void stopWorkers(Lumivox& app) {
    InstanceRing& ring = *app.ring;
    app.ringStop = 1;
    ring.stopFlag = true;
    for (int r : {kAudioReader, kLowLatencyReader}) {
        ring.workerWake[r].signal();
        ring.workerDrained[r].signal();
    }
    ring.room.signal();
    app.ringFlush = 1;
    app.ringFlushed.signal();
    app.audioWorker.join();
    if (app.lowLatencyWorkerStarted) {
        app.lowLatencyWorker.join();
        app.lowLatencyWorkerStarted = 0;
    }
}

/// Step 6 with an interface: the refresh thread, the save on exit and the window.
void closeInterface(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    WindowAccess* window = app.mainWindow;
    if (window != nullptr) {
        window->setClosing(true);
    }
    if (inst != nullptr) {
        inst->setWindowOpen(false);
    }
    if (app.refreshRunning) {
        app.refreshRunning = 0;
        app.interfaceSemaphore.signal();
        app.refreshThread.join();
    }
    if (inst != nullptr && inst->saveOnExit()) {
        inst->setSaveOnExit(false);
        if (ParameterSetAccess* params = app.model.parameters.get()) {
            params->saveSettings(inst->settingsFilePath(), SaveScope::TotalIni, true);
        }
    }
    sleepFor(milliseconds(250));
    if (window == nullptr) {
        return;
    }
    pollFor([window] { return window->busyCount() == 0; }, milliseconds(100), milliseconds(1000));
    window->stopTimedEvents();
    if (window->nativeWindow() != nullptr) {
        window->close();
        window->destroyNativeWindow();
        if (!pollFor([window] { return window->nativeWindow() == nullptr; }, milliseconds(10),
                     app.shutdownLimits.nativeWindow)) {
            std::fprintf(stderr, "The native window did not close: going on with the shut-down\n");
        }
    }
    if (inst != nullptr) {
        inst->setNativeWindow(nullptr);
    }
    window->deleteRootInterface();
    window->setClosing(false);
    if (inst != nullptr) {
        inst->setWindowOpen(false);
    }
}

void shutDownInstance(Lumivox& app) {
    std::printf("Stopping the instance\n");
    disableConnection(app);
    stopWorkers(app);
    stopScheduler(app);
    app.refreshStop = 1;
    app.interfaceStop = 1;
    if (app.interfaceFlag) {
        closeInterface(app);
    } else if (ProcessingInstance* inst = app.liveInstance()) {
        inst->setSaveOnExit(false); // a headless run saves nothing at exit
    }
    if (app.webServer) {
        // A change made over the web that still waits for its autosave is
        // written now, while the parameter set exists.
        app.webServer->writePendingAutosave();
    }
    setWebServer(app, nullptr);
    for (auto& server : app.uecpServers) {
        server.reset();
    }
    app.live.store(nullptr, std::memory_order_release);
    app.model.release();
    app.paramSet = nullptr;
    app.instance = nullptr;
    platform::alignedFree(app.fftWork);
    app.fftWork = nullptr;
    for (auto& filter : app.decoder.filters) {
        filter.reset();
    }
}

// --- After the supervision loop ---------------------------------------------------------

void stopSoundCards(Lumivox& app) {
    SoundCardAccess& cards = *app.soundCards;
    const int instance = cards.connectionInstanceIndex() + 1;
    const auto start = std::chrono::steady_clock::now();
    bool announced = false;
    while (cards.connectionState() != kConnectionNone &&
           cards.connectionState() != kConnectionDisabled) {
        const auto elapsed =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed >= app.shutdownLimits.disabledAfterLoop.count()) {
            std::fprintf(stderr,
                         "Instance %d did not enter Disabled state after %d seconds, aborting "
                         "wait.\n",
                         instance, static_cast<int>(elapsed / 1000));
            break;
        }
        if (elapsed >= app.shutdownLimits.waitingNotice.count() && !announced) {
            std::printf("Waining for instance %d to enter Disabled state...\n", instance);
            std::fflush(stdout);
            announced = true;
        }
        sleepFor(milliseconds(50));
    }

    std::printf("Stopping the sound-card layer\n");
    // Ends both sound-card threads, each wait bounded, and deletes the devices.
    cards.stop();
}

} // namespace

int appMain(Lumivox& app) {
    if (!app.soundCards) {
        app.soundCards = app.services.makeSoundCards ? app.services.makeSoundCards() : nullptr;
        if (!app.soundCards) {
            app.soundCards = std::make_unique<NoSoundCards>();
        }
    }
    const bool started = startUp(app);
    std::fflush(stdout);
    if (started) {
        std::printf("Running\n");
        std::fflush(stdout);
        bool stopped = false;
        bool remainingTransforms = false;
        while (!stopped && app.soundCards->instanceCount() >= 1) {
            superviseOnce(app);
            sleepFor(kSupervisionTick);
            if (!remainingTransforms && !app.quit.load()) {
                makeRemainingTransforms(app);
                remainingTransforms = true;
            }
            if (app.quit.load()) {
                if (const int signal = app.quitSignal.load()) {
                    std::printf("Stop requested by signal %d (%s)\n", signal, strsignal(signal));
                }
                try {
                    shutDownInstance(app);
                } catch (...) {
                    recordFailure("Instance shut-down");
                    // Its remaining steps are abandoned; the loop must end
                    // all the same or the process would never stop.
                    stopped = true;
                }
                currentApplication = nullptr;
            }
        }
    } else {
        shutDownInstance(app);
    }

    if (app.mainWindow != nullptr) {
        app.mainWindow->terminateEventLoop();
    }
    stopSoundCards(app);
    // The plan the timing helper is timing holds the planner, which the last
    // reference's release needs: the stop waits for it a moment only (the
    // process then ends without its static destructors, main).
    if (platform::stopTimingFftPlans(std::chrono::milliseconds(200)))
        platform::releaseFftSpecs();
    app.soundCards->stopStreamAnnouncementListener();
    std::printf("Stopped\n");
    std::fflush(stdout);
    return started ? 0 : 1;
}
