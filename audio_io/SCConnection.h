#pragma once
// One processing instance's connection to the sound-card layer: its six routes
// (two input routes, four output routes) with one route record each, the
// connection state machine that the application thread, the processing thread
// and the overseer advance together, and the restart and resynchronisation flags.
//
// States: 0 constructed, 1 enabled (application thread), 2 running (processing
// thread), 3 disable requested (application thread), 4 acknowledged (processing
// thread, or the application thread from 1), 5 closing (overseer), 6 disabled
// (overseer).

#include "audio_io/DriftController.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/OldNew.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Model;
class SCAudioInterface;
class SCCombiner;
class SCSplitter;
class SCDeviceBase;
class SCInstance;
class SCManager;

class SCConnection {
public:
    static constexpr int kRoutes = 6;
    static constexpr int kInputBufferFloats = 8192;

    enum State : std::int32_t {
        Constructed = 0,
        Enabled = 1,
        Running = 2,
        DisableRequested = 3,
        DisableAcknowledged = 4,
        Closing = 5,
        Disabled = 6,
    };

    /// What the processing thread keeps of one route.
    struct RouteRecord {
        /// Only the current half carries information: it mirrors the route's
        /// first target's enabled flag.
        OldNew<bool> enabled{false};
        SCAudioInterface* route = nullptr;
        SharedField<bool> ready{false};
        /// The route's targets passed their check.
        SharedField<bool> status{false};
        /// The route must restart its output state.
        SharedField<bool> restart{false};
        DriftControlParams control;
        DriftControlStatus controlStatus;
    };

    /// A route's selection as the route configuration applied it last.
    struct RouteSelection {
        std::int32_t kind = 0;
        std::int32_t selection = -1;
        bool enabled = false;
        bool inUse = false;
        std::int32_t channels[2] = {-1, -1};
        std::int32_t rate = -1;
        float latency = -1.0f;
        std::int32_t bufferMode = 0;
        std::int32_t bufferFrames = 0;
        std::uint32_t interfaceAddress = 0;
        std::int32_t addressScheme = 0;
        std::int32_t secondOctet = 0;
        std::int32_t streamNumber = 0;
        std::int32_t rateFactor = 0;
        float bufferTime = 0.0f;
        char streamName[24] = {};
        /// The port set of the route's device stream (SCOutputDevice::portSet).
        std::int32_t portSet = 0;
        bool operator==(const RouteSelection& other) const;
    };

    SCConnection(SCManager& manager, int instanceIndex);
    ~SCConnection();
    SCConnection(const SCConnection&) = delete;
    SCConnection& operator=(const SCConnection&) = delete;

    /// Builds the six routes (application thread, before the state becomes 1).
    void buildRoutes();

    /// Clears the restart flags; with `current` resets the routes and the
    /// current halves of the records, with `pending` the pending selection.
    void reset(bool current, bool pending);
    void releaseTargets();
    void attachTargets();
    void acknowledgeTargets();
    void markTargetsServiced();
    /// Builds output buffer sets where needed, then frees the inactive sets.
    void releaseOutputBuffers();
    /// Restarts the output state of routes whose restart flag is set (all with `all`).
    void restartOutputs(bool all);
    /// Sets the restart flag of every output route with a target on `device`
    /// (overseer, when the device's streams started again).
    void markOutputRoutesOf(const SCDeviceBase* device);
    /// A device became active / inactive on this connection's routes.
    void deviceActivated(SCDeviceBase* device);
    void deviceDeactivated(SCDeviceBase* device);

    SCCombiner* combiner(int slot);
    SCSplitter* splitter(int slot);
    SCAudioInterface* route(int slot) { return records[slot].route; }

    SCManager& manager;
    const std::int32_t instanceIndex;
    std::atomic<std::int32_t> state{Constructed};
    std::atomic<SCInstance*> instance{nullptr};
    std::atomic<bool> inputRestart{false};
    std::atomic<bool> instanceReady{false};
    Model* owner = nullptr;
    float inputBuffers[2][kInputBufferFloats] = {};
    RouteRecord records[kRoutes];
    OldNew<int> routeTrackerA{-1};
    OldNew<int> routeTrackerB{-1};
    /// Set by an input device once its stream opened; the processing thread
    /// takes it and restarts every output route.
    std::atomic<bool> outputRestart{false};
    bool mixFlag = false;
    bool backupFlag = false;
    bool restartPending = false;
    std::atomic<bool> resyncRequested{false};
    /// Input-status flags last reported to the instance (-1: none yet).
    int reportedInputStatus = -1;
    /// The rates last said for a route on an audio server that runs at a
    /// rate of its own: input, output, FM multiplex output (route configuration).
    struct RateReport {
        std::int32_t asked = 0;
        std::int32_t server = 0;
    };
    RateReport rateReports[3];
    /// The selections applied last, per I/O code (route configuration).
    RouteSelection applied[kRoutes];
    bool appliedValid[kRoutes] = {};

private:
    std::unique_ptr<SCAudioInterface> routes_[kRoutes];
};
