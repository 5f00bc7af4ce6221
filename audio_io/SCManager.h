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
#include <vector>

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
    /// Takes the device in `slot` out of the table and frees the slot
    /// (overseer, device lock held). The device itself is destroyed once no
    /// caller that may have seen it is still inside a DeviceUse.
    void deleteDevice(int slot);
    /// Destroys the devices taken out whose callers have all left
    /// (overseer, on every pass); true when none is left waiting.
    bool reclaimDevices();
    /// Devices taken out and not yet destroyed.
    int retiredDeviceCount();
    /// Deletes every device (end of the run, threads stopped).
    void deleteAllDevices();

    /// Held by a thread that calls into devices without the device lock (the
    /// displays' fill and status queries, the collect and processing passes):
    /// no device it can reach is destroyed until it leaves. Two atomic
    /// operations each way, no lock: the audio threads may hold one.
    class DeviceUse {
    public:
        /// A null manager: nothing to protect.
        explicit DeviceUse(SCManager* manager);
        ~DeviceUse();
        DeviceUse(const DeviceUse&) = delete;
        DeviceUse& operator=(const DeviceUse&) = delete;

        /// A test's hook between reading the epoch and counting in (null in
        /// the program): there the epoch may move on under the caller.
        static inline void (*afterEpochRead)(SCManager*) = nullptr;

    private:
        SCManager* manager_;
        unsigned side_ = 0;
    };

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
    /// The host's device-change count at the last look, and at the tick
    /// before this one (a look waits for the count to hold still a tick).
    std::uint64_t scannedDeviceChanges = 0;
    std::uint64_t previousDeviceChanges = 0;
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

private:
    /// Callers inside a DeviceUse, by the parity of the retirement epoch
    /// they entered in. A caller enters only while its side is the current
    /// one, so once the epoch has moved on, its old side only drains.
    std::atomic<std::uint32_t> retireEpoch_{0};
    std::atomic<std::int32_t> callers_[2] = {};
    /// Taken out before the epoch last moved on: destroyed when the side of
    /// the epoch before it has drained. Taken out since: wait for the next move.
    std::vector<SCDeviceBase*> draining_;
    std::vector<SCDeviceBase*> retired_;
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
