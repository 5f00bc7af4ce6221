/*
 * Builds and tears down the application object and derives the refresh interval. The constructor
 * stores the factories in the Model, and createInstance later builds the processing with them. A
 * window has to be attached before that call, because the Model copies the main window pointer
 * while it initialises.
 */
#include "app/Lumivox.h"

#include <cmath>

std::atomic<Lumivox*> currentApplication{nullptr};

platform::RecursiveMutex& applicationLock() {
    static platform::RecursiveMutex lock;
    return lock;
}

Lumivox::Lumivox(AppServices appServices)
    : ring(std::make_unique<InstanceRing>()), webSessions(std::make_unique<WebSessionStore>()),
      services(std::move(appServices)) {
    model.factories = services.model;
}

Lumivox::~Lumivox() {
    // Threads that still run at exit (a start-up that never reached its
    // shut-down) are stopped here before the objects they use go away.
    ringStop = 1;
    ring->stopFlag = true;
    refreshStop = 1;
    stopScheduler(*this);
    // Signalled only after the stop flags are set, so that a woken worker finds its reason to end
    // and the joins below can return.
    for (int r = 0; r < 2; ++r) {
        ring->workerWake[r].signal();
    }
    interfaceSemaphore.signal();
    audioWorker.join();
    lowLatencyWorker.join();
    refreshThread.join();
    setWebServer(*this, nullptr);
    live = nullptr;
}

std::uint32_t refreshIntervalMs(bool hasInstance, float fps) {
    if (!hasInstance) {
        return 30;
    }
    // Tested before the limits: fmin ignores a NaN operand, so NaN would become 250 and give 4 ms.
    if (std::isnan(fps)) {
        fps = 0.5f;
    }
    fps = std::fmin(fps, 250.0f);
    fps = std::fmax(fps, 0.5f);
    // Truncates: 43.75 gives 22.
    return static_cast<std::uint32_t>(1000.0f / fps);
}

std::uint32_t Lumivox::getRefreshIntervalMs() {
    ProcessingInstance* inst = liveInstance();
    return refreshIntervalMs(inst != nullptr, inst != nullptr ? inst->screenUpdateRate() : 0.0f);
}

void Lumivox::createInstance(const InstanceSetup& setup) {
    model.initialize(setup, this);
}

void Lumivox::attachMainWindow(std::unique_ptr<WindowAccess> window) {
    mainWindowOwned_ = std::move(window);
    mainWindow = mainWindowOwned_.get();
    windows.assign(1, mainWindow);
}
