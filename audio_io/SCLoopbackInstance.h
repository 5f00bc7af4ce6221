#pragma once
// The smallest processing instance: passes its input straight to its outputs.
//
// It stands in for the processing instance wherever the sound-card layer must
// run on its own: the tests, the benchmark, and the application until the
// engine's instance implements SCInstance. Its worker reads the instance ring
// like the audio worker, hands each block to the output routes like a collect
// thread (holding its framework's collect lock, honouring a missed lock) and
// keeps the framework's queued-frame count.

#include "audio_io/InstanceIo.h"
#include "audio_io/InstanceRing.h"
#include "audio_io/SCInstance.h"
#include "platform/Thread.h"

#include <atomic>
#include <limits>
#include <memory>

class SCLoopbackInstance : public SCInstance {
public:
    /// `hvdMode` as InstanceIo::init.
    explicit SCLoopbackInstance(bool hvdMode = false);
    ~SCLoopbackInstance() override;

    InstanceIo& io() override { return *io_; }
    InstanceRing& ring() override { return *ring_; }
    SCInstanceState& ioState() override { return state_; }
    SCFramework* mainFramework() override { return &framework_; }
    SCFramework* lowLatencyFramework() override { return nullptr; }
    void ioChanged() override;
    void inputStatusChanged(bool mainActive, bool backupActive) override;

    /// Starts / stops the worker thread (test code may call processAvailable
    /// itself instead).
    bool startWorker();
    void stopWorker();

    /// Passes every complete sample pair waiting in the ring to the outputs,
    /// at most `mostFrames` of them; returns the frames passed. Worker thread
    /// or test thread, not both.
    int processAvailable(int mostFrames = std::numeric_limits<int>::max());

    SCFrameworkState& framework() { return framework_; }
    /// Frames passed since construction.
    std::atomic<std::int64_t> framesPassed{0};
    /// Times the input status changed.
    std::atomic<int> inputStatusChanges{0};

private:
    std::unique_ptr<InstanceIo> io_;
    std::unique_ptr<InstanceRing> ring_;
    SCInstanceState state_;
    SCFrameworkState framework_;
    std::unique_ptr<float[]> planes_;
    platform::Thread worker_;
    std::atomic<bool> stop_{false};
};
