#pragma once
// The sound-card side of the pass-through instance: what the sound-card layer
// needs of an instance (its I/O block, the application's instance ring, its
// framework) and the step that writes each processed block to the outputs,
// in place of the processing chain's collect threads.

#include "audio_io/InstanceIo.h"
#include "audio_io/SCInstance.h"

#include <memory>

class PassThroughOutputs : public SCInstance {
public:
    /// `ring` is the application's instance ring (not owned).
    PassThroughOutputs(InstanceRing& ring, bool hvdMode);
    ~PassThroughOutputs() override;

    InstanceIo& io() override { return *io_; }
    InstanceRing& ring() override { return ring_; }
    SCInstanceState& ioState() override { return state_; }
    SCFramework* mainFramework() override { return &framework; }
    SCFramework* lowLatencyFramework() override { return nullptr; }
    void ioChanged() override;
    void inputStatusChanged(bool, bool) override {}

    /// Writes `frames` interleaved stereo frames to the output routes that
    /// are available and takes them off the framework's queued frames.
    /// Audio worker only; never waits longer than the collect lock's time-out.
    void writeOutputs(const float* interleaved, int frames);

    /// The frames queued for output: the main framework's sample budget.
    SCFrameworkState framework;

private:
    InstanceRing& ring_;
    std::unique_ptr<InstanceIo> io_;
    SCInstanceState state_;
    std::unique_ptr<float[]> planes_;
};
