#pragma once
// The application object: the one process-wide object that owns everything
// living for the whole run.
//
// It owns the Model, the main window (through the window host), the instance
// ring and the two audio workers, the web and UECP servers, the multiplex
// decoder, the scheduler and the interface refresh thread. The program builds
// one before main; tests build their own with stand-in services.

#include "app/AppServices.h"
#include "app/BlockEntry.h"
#include "app/CommandLine.h"
#include "app/Model.h"
#include "app/MultiplexDecoder.h"
#include "app/RingReader.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Common;
class ParSet;
class SCConnection;

/// The two operations every application object provides.
class ApplicationBase {
public:
    /// Milliseconds between two interface refreshes.
    virtual std::uint32_t getRefreshIntervalMs() = 0;
    /// Builds the processing instance (through Model::initialize).
    virtual void createInstance(const InstanceSetup& setup) = 0;

protected:
    ~ApplicationBase() = default;
};

/// How long the shut-down waits for other threads before it goes on.
struct ShutdownLimits {
    /// For the overseer to disable the connection inside the instance's shut-down.
    std::chrono::milliseconds disableInsideShutdown{5000};
    /// For the disabled state after the supervision loop, and when to say so.
    std::chrono::milliseconds disabledAfterLoop{5000};
    std::chrono::milliseconds waitingNotice{1000};
    /// For the native window to go away.
    std::chrono::milliseconds nativeWindow{5000};
};

/// The application object. Members are grouped by the thread that owns them;
/// values read by other threads are atomics.
class Lumivox : public ApplicationBase {
public:
    explicit Lumivox(AppServices services);
    ~Lumivox();
    Lumivox(const Lumivox&) = delete;
    Lumivox& operator=(const Lumivox&) = delete;

    std::uint32_t getRefreshIntervalMs() override;
    void createInstance(const InstanceSetup& setup) override;

    /// Makes `window` the main window and the one element of the window list
    /// (before appMain runs, only when the process runs with an interface).
    void attachMainWindow(std::unique_ptr<WindowAccess> window);

    /// The processing instance while it exists (set once it is complete,
    /// cleared before it is deleted); what the workers and the block entry use.
    ProcessingInstance* liveInstance() const { return live.load(std::memory_order_acquire); }

    // --- Owned by the application thread --------------------------------------
    Model model;
    /// Copies of the Model's pointers, set after createInstance.
    ParSet* paramSet = nullptr;
    Common* instance = nullptr;
    std::atomic<ProcessingInstance*> live{nullptr};

    /// What the command line asked for (set by main before appMain runs).
    CommandLineOptions options;
    /// 1 when the process runs with an interface.
    std::uint8_t interfaceFlag = 0;
    /// The main window; null when running headless.
    WindowAccess* mainWindow = nullptr;
    std::vector<WindowAccess*> windows;
    std::uint8_t openAtStart = 1;
    std::uint8_t layoutLoaded = 0;
    platform::RecursiveMutex interfaceMutex;
    /// The instance visibility and name last written to their parameters.
    std::uint8_t lastVisibility = 1;
    char lastInstanceName[31] = {};

    /// The sound-card layer (stand-in when the program has none).
    std::unique_ptr<SoundCardAccess> soundCards;
    SCConnection* connection = nullptr;

    // --- Threads and their flags -----------------------------------------------------
    platform::Thread refreshThread;
    std::atomic<std::uint8_t> refreshRunning{0};
    platform::Semaphore interfaceSemaphore;
    std::atomic<std::uint8_t> interfaceStop{0};
    /// Ends the supervision loop (the close warning's answer, or a stop signal).
    std::atomic<std::uint8_t> quit{0};
    /// The signal that set the quit flag, 0 = none.
    std::atomic<int> quitSignal{0};
    /// Ends the refresh thread; makes processBlock return early during shut-down.
    std::atomic<std::uint8_t> refreshStop{0};

    /// The instance ring the sound-card processing thread fills (its
    /// semaphores: workerWake S0/S1, room S2, workerDrained S3/S4).
    std::unique_ptr<InstanceRing> ring;
    /// Stops both workers.
    std::atomic<std::uint8_t> ringStop{0};
    /// Makes the audio worker drop the ring's content at its next pass.
    std::atomic<std::uint8_t> ringFlush{0};
    /// S5: signalled after a flush and by the shut-down; not waited on.
    platform::Semaphore ringFlushed;
    platform::Thread audioWorker;
    platform::Thread lowLatencyWorker;
    std::atomic<std::uint8_t> lowLatencyWorkerStarted{0};
    /// The rate of the block the low-latency worker is in (its thread only).
    float lowLatencyRate = 0.0f;

    std::atomic<std::uint8_t> schedulerRunning{0};
    std::atomic<std::uint8_t> schedulerStop{0};
    platform::Thread schedulerThread;
    platform::Semaphore schedulerSemaphore;

    /// The web server. Created, replaced and deleted only by the application
    /// thread (through setWebServer): starting or joining its threads takes
    /// far longer than an audio block.
    std::unique_ptr<WebServerAccess> webServer;
    /// The server the audio worker may signal, and how many audio-side users
    /// hold it right now; setWebServer clears it and waits for them to leave
    /// before the old server is deleted.
    std::atomic<WebServerAccess*> webServerLive{nullptr};
    std::atomic<int> webServerUsers{0};
    /// Set by the audio worker at every block start: the application thread
    /// checks the web server against the settings at its next tick.
    std::atomic<std::uint8_t> webServerCheck{0};
    /// What the start lines last said of the web server: whether it listened,
    /// and how many failures to open its listener were told.
    struct WebServerReport {
        bool listening = false;
        int failures = 0;
    } webServerReport;

    // --- Owned by the audio worker (block entry and network services) --------------
    BlockEntryState block;
    MultiplexDecoder decoder;
    std::array<std::unique_ptr<UecpServerAccess>, 4> uecpServers;
    /// Whether a UECP client controlled the RDS data at the last configuration.
    std::uint8_t lastRdsActivity = 0;
    /// A web port from the settings that was refused, so it is reported once.
    std::uint32_t refusedWebPort = 0;
    std::unique_ptr<WebSessionStore> webSessions;
    /// Shared FFT work buffer of the largest order (64-byte aligned).
    float* fftWork = nullptr;

    // --- Owned by the scheduler thread ------------------------------------------------
    /// Name of the preset the scheduler loaded last.
    std::string lastScheduledPreset;
    /// Last modification time of the watched file, −1 = unknown.
    std::int64_t lastWatchedModTime = -1;

    /// How the services are built.
    AppServices services;
    /// The shut-down's waits (shorter in tests).
    ShutdownLimits shutdownLimits;

private:
    std::unique_ptr<WindowAccess> mainWindowOwned_;

    friend int appMain(Lumivox& app);
};

/// Milliseconds between interface refreshes: 30 without an instance,
/// otherwise 1000 / fps with fps limited to 0.5 .. 250 (NaN gives 0.5).
std::uint32_t refreshIntervalMs(bool hasInstance, float framesPerSecond);

/// The process-wide application lock (recursive), taken before the sound-card
/// connection lock at shut-down.
platform::RecursiveMutex& applicationLock();

/// The application object while it is supervised; null before and after.
extern std::atomic<Lumivox*> currentApplication;

/// Start-up, supervision and shut-down of the application thread; returns 0
/// after a clean run, 1 when the processing instance could not be built.
int appMain(Lumivox& app);

// Thread bodies, each given the application object.
void audioWorkerThread(Lumivox& app);
void secondWorkerThread(Lumivox& app);
void guiRefreshThread(Lumivox& app);
/// When the window's refresh tick after the one due at `due` comes: one
/// `interval` on along the grid, so that a tick's own time does not slow the
/// frame rate; a tick that ended past that point starts the grid again one
/// interval after `now`, so that it does not make up for the ticks it missed.
std::chrono::steady_clock::time_point nextRefreshTick(std::chrono::steady_clock::time_point due,
                                                      std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds interval);
void schedulerThreadBody(Lumivox& app);

/// One pass of the audio worker (see audioWorkerThread); false when it should end.
bool audioWorkerPass(Lumivox& app);
/// One pass of the low-latency worker; false when it should end.
bool secondWorkerPass(Lumivox& app);

/// Keeps the web server, the UECP servers and the scheduler in line with the
/// settings. Application thread (start-up and tests).
void configureNetworkServices(Lumivox& app);
/// The block-start upkeep of the audio worker: the UECP servers, the RDS
/// idle return and the scheduler; for the web server it only sets
/// webServerCheck, which the application thread acts on.
void configureBlockServices(Lumivox& app);
/// When the audio worker flagged a check: creates, re-creates or deletes the
/// web server as the settings ask. Application thread.
void serviceWebServer(Lumivox& app);
/// Makes `server` the web server; the previous one is deleted once the audio
/// worker no longer signals it. Application thread.
void setWebServer(Lumivox& app, std::unique_ptr<WebServerAccess> server);
/// Wakes the web clients waiting for the next block, when a server runs.
/// Audio worker; never waits or allocates.
void signalWebBlockReady(Lumivox& app);
/// Stops the scheduler thread when it runs (stop flag, running flag cleared,
/// semaphore signalled, joined).
void stopScheduler(Lumivox& app);
