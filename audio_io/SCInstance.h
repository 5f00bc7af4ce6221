#pragma once
// What the sound-card layer needs of a processing instance and of its block
// frameworks: the seam between audio_io/ and the engine.
//
// The processing instance (`Common`) implements SCInstance, and each of its
// block frameworks implements SCFramework (or embeds SCFrameworkState, which
// implements it with plain members). The layer never sees more of them than
// this. SCLoopbackInstance is a complete pass-through implementation for the
// tests, the benchmark and for running before the engine exists.

#include "audio_io/DriftController.h"
#include "audio_io/SCDeviceBase.h"
#include "platform/Semaphore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

class InstanceIo;
struct InstanceRing;

/// A block framework as the sound-card layer sees it. Every member may be
/// called from an audio thread (the output first-use synchronisation) and must
/// not block longer than the time-out it is given.
class SCFramework {
public:
    virtual ~SCFramework() = default;
    /// Takes the collect lock, waiting at most `timeout`; false when not obtained.
    virtual bool lockCollect(std::chrono::milliseconds timeout) = 0;
    /// Releases a collect lock that lockCollect obtained.
    virtual void unlockCollect() = 0;
    /// Frames handed to the framework and not yet written out.
    virtual std::int32_t queuedFrames() const = 0;
    /// Adds `delta` (negative: subtracts) to the queued frames, never below 0.
    virtual void addQueuedFrames(std::int32_t delta) = 0;
    /// Set when the synchronisation missed the collect lock: the collect thread
    /// then waits (with its own time-out) for signalCollectReleased.
    virtual void setLockMissed(bool missed) = 0;
    /// BLOCK_COLLECT_RELEASED_EVENT.
    virtual void signalCollectReleased() = 0;
    /// Wakes the collect thread.
    virtual void signalWake() = 0;
    /// The framework's block latency in frames.
    virtual std::int32_t blockLatency() const = 0;
    /// Takes the block latency into the queued frames once: adds the change
    /// since the value taken last time (resynchronisation).
    virtual void takeBlockLatency() = 0;
    /// After an input restart (resynchronisation): the framework throws away
    /// the block it is gathering, its frames taken out of the queued frames,
    /// before it stores the next frame.
    virtual void restartGathering() = 0;
};

/// SCFramework with plain members: what the engine's Framework can embed, and
/// what the tests use. The collect side (a collect thread) uses the members
/// directly.
class SCFrameworkState : public SCFramework {
public:
    bool lockCollect(std::chrono::milliseconds timeout) override {
        return collectLock.try_lock_for(timeout);
    }
    void unlockCollect() override { collectLock.unlock(); }
    std::int32_t queuedFrames() const override { return queued.load(); }
    void addQueuedFrames(std::int32_t delta) override;
    void setLockMissed(bool missed) override { lockMissed.store(missed); }
    void signalCollectReleased() override { collectReleased.signal(); }
    void signalWake() override { wake.signal(); }
    std::int32_t blockLatency() const override { return latency.load(); }
    void takeBlockLatency() override;
    void restartGathering() override { gatherRestart.store(true); }

    std::recursive_timed_mutex collectLock;
    std::atomic<std::int32_t> queued{0};
    std::atomic<bool> lockMissed{false};
    platform::Semaphore collectReleased;
    platform::Semaphore wake;
    std::atomic<std::int32_t> latency{0};
    std::atomic<bool> latencyTaken{false};
    std::atomic<std::int32_t> latencyValueTaken{0};
    /// Set by restartGathering; the gathering side takes it.
    std::atomic<bool> gatherRestart{false};
};

/// The instance's I/O state outside InstanceIo that the route configuration
/// and the processing pass read and write. The parameter side writes the
/// settings; the sound-card threads read them (atomics: no lock).
struct SCInstanceState {
    // Rates.
    /// 3: the processing rate follows the input.
    std::atomic<std::int32_t> rateMode{0};
    /// With the rate following the input: run at 48 kHz instead of the input rate.
    std::atomic<bool> use48k{false};
    /// The input rate the instance reports (0: unknown).
    std::atomic<std::int32_t> reportedInputRate{0};
    /// The processing rate.
    std::atomic<std::int32_t> processingRate{44100};

    /// The pair of route values and its applied copy.
    std::atomic<std::int32_t> routeValues[2] = {-1, -1};
    std::int32_t appliedRouteValues[2] = {-1, -1};

    /// Device options and the copy taken last.
    SCDeviceOptions deviceOptions;
    SCDeviceOptions appliedDeviceOptions;
    std::atomic<std::uint32_t> deviceOptionsSerial{0};
    std::uint32_t appliedDeviceOptionsSerial = 0;

    /// Drift control of input routes 0 and 1 and output route 2, and their status.
    SharedDriftControl routeControl[3];
    SharedDriftStatus routeStatus[3];

    // Input-latency watchdog: when the current excess within the tolerance
    // began, on the manager's clock (-1: no excess).
    std::int64_t excessSinceMillis = -1;
    /// Seconds an excess within the tolerance may last before a reopen.
    static constexpr float kExcessTimeLimit = 10.0f;

    // Second input.
    std::atomic<bool> secondInputUsed{false};
    std::atomic<bool> secondInputAsBackup{false};
    std::atomic<bool> secondInputMixed{false};
    /// Route 0 silence level (linear, of full scale), delay and fade times.
    std::atomic<float> silenceLevel{0.0f};
    std::atomic<float> silenceDelay{65.0f};
    /// The backup route fades in over 1 s and back out over 0.25 s.
    static constexpr float kBackupFadeIn = 1.0f;
    static constexpr float kBackupFadeOut = 0.25f;
    /// Gains of input routes 0 and 1 (left, right).
    std::atomic<float> route0Gain[2] = {1.0f, 1.0f};
    std::atomic<float> route1Gain[2] = {1.0f, 1.0f};
    /// 1 left to both, 2 right to both, 3 mono sum, 1000 swap, else as is.
    std::atomic<std::int32_t> channelMode{0};
    /// The owner holds the input: the pass does not read the routes.
    std::atomic<bool> inputHeld{false};
    /// The low-latency framework is fed too.
    std::atomic<bool> feedLowLatency{false};
    /// Both must be set for the second input to travel with the block.
    std::atomic<bool> carrySecondInput[2] = {false, false};
    /// The I/O settings are being edited: the route configuration waits.
    std::atomic<bool> ioFrozen{false};
};

/// A processing instance as the sound-card layer sees it.
class SCInstance {
public:
    virtual ~SCInstance() = default;
    virtual InstanceIo& io() = 0;
    virtual InstanceRing& ring() = 0;
    virtual SCInstanceState& ioState() = 0;
    virtual SCFramework* mainFramework() = 0;
    /// Null when the instance has no low-latency path.
    virtual SCFramework* lowLatencyFramework() = 0;
    /// The route configuration applied changed settings (sound-card processing
    /// thread). An instance whose rate follows the input sets its processing
    /// rate here.
    virtual void ioChanged() = 0;
    /// The input-status flags changed (sound-card processing thread); the
    /// instance marks its two input-status parameters for redraw.
    virtual void inputStatusChanged(bool mainActive, bool backupActive) = 0;
};
