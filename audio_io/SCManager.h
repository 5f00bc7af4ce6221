#pragma once
// The sound-card layer's manager: the table of devices (shared by every route
// that names the same device), the three recursive locks of the layer, the
// semaphores of the two sound-card threads and the table of connections.
//
// Lock order: connectionLock, then ioLock, then deviceLock (all recursive).
// The application uses one manager (SCManager::instance()); tests build their
// own with a fake clock. Devices are created only by scFindOrCreateDevice (in
// the route configuration) and deleted only by the overseer.

#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class SCConnection;
class SCDeviceBase;

class SCManager {
public:
    static constexpr int kMaxDevices = 1024;
    static constexpr int kMaxConnections = 1;

    explicit SCManager(const platform::Clock& clock = platform::SteadyClock::instance());
    ~SCManager();
    SCManager(const SCManager&) = delete;
    SCManager& operator=(const SCManager&) = delete;

    /// The process-wide manager of the application.
    static SCManager& instance();

    /// The connection of processing instance `index`, or null.
    SCConnection* connection(int index = 0) const {
        return index >= 0 && index < kMaxConnections ? connections[index].load() : nullptr;
    }
    /// Deletes the device in `slot` and frees the slot (overseer, device lock held).
    void deleteDevice(int slot);
    /// Deletes every device (end of the run, threads stopped).
    void deleteAllDevices();

    const platform::Clock& clock;

    /// Timed, so that an audio thread's first-use synchronisation can give up.
    std::recursive_timed_mutex deviceLock;
    std::recursive_mutex ioLock;
    std::int64_t lastTickClock = 0;
    std::recursive_mutex connectionLock;
    platform::Semaphore processingSemaphore;
    platform::Semaphore overseerSemaphore;
    platform::Semaphore tickSemaphore;
    platform::Semaphore startedSemaphore;
    /// Passes of the overseer begun and ended, and the pass that opens the
    /// devices of a newly attached connection's first processing pass (0
    /// until that pass has made them).
    std::atomic<std::uint64_t> ticksBegun{0};
    std::atomic<std::uint64_t> ticksEnded{0};
    std::atomic<std::uint64_t> openingTick{0};
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> overseerEnded{false};
    std::atomic<bool> processingEnded{false};
    std::int32_t firstDeviceIndex = 0;
    std::atomic<std::int32_t> deviceCount{0};
    std::atomic<SCDeviceBase*> devices[kMaxDevices] = {};
    std::atomic<SCConnection*> connections[kMaxConnections] = {};
    std::atomic<std::int32_t> connectionCount{0};
    std::int32_t pendingDeletes = 0;
    /// The routes left to the default device take it (set when the instance
    /// is attached), also once one appears later (overseer).
    std::atomic<bool> choosesDefaults{false};
    /// When the overseer last looked for a default device that was missing
    /// (milliseconds of the clock).
    std::int64_t lastDefaultSearch = 0;
    /// When the overseer last looked over the devices, and what it saw then
    /// (a hash of every device's name, host and channel counts).
    std::int64_t lastDeviceScan = 0;
    std::uint64_t deviceFingerprint = 0;
    std::atomic<bool> skipWait{false};
    /// PortAudio was initialised by the overseer.
    std::atomic<bool> portAudioReady{false};
    /// Where the overseer writes its status lines (devices opened, failed or
    /// lost, the sound-card error text); null: nowhere. The application's
    /// manager writes to standard error. Set before the threads start.
    std::FILE* statusStream = nullptr;
    /// The sound-card error text last written there (overseer).
    std::string reportedRouteErrors;
    platform::Thread overseerThread;
    platform::Thread processingThread;
};

/// Finds a device whose stream settings equal the request, or creates one
/// (when `create`); returns its slot or -1. Kinds 0 (PortAudio) and 3 (audio
/// over IP) have devices; others give -1. Called by the route configuration.
int scFindOrCreateDevice(SCManager& manager, bool create, int kind, int deviceIndex,
                         int selectionA, int selectionB, int bufferMode, int bufferFrames,
                         std::uint32_t interfaceAddress, int addressScheme, int secondOctet,
                         int streamNumber, int rateFactor, float bufferTime, int portSet = 0);

/// The audio-over-IP part of scFindOrCreateDevice: finds a network input with
/// these values or creates one in `freeSlot` (device lock held).
int scFindOrCreateNetworkDevice(SCManager& manager, bool create, int freeSlot,
                                std::uint32_t interfaceAddress, int addressScheme,
                                int secondOctet, int streamNumber, int rateFactor,
                                float bufferTime);

/// Brings the connection's routes up to date with the instance's I/O settings
/// (overseer in states 4 and 5; processing thread at the start of every pass).
void scConfigureRoutes(SCConnection& connection);
