#pragma once
// Keeps the audio of one device cursor in step with the reference output device.
//
// Every pass of the sound-card processing thread hands the controller the fill
// of the buffers on the path (in seconds, against a target) and the two devices'
// measured clock ratios. It smooths the fill over the last 1,024 passes with a
// sorted window and a trimmed mean, turns the distance from the target into a
// small resampling correction, multiplies in the clock ratio and sets the cut-off
// scale and the input step of the cursor's resampler.
//
// Owned by the device cursor (allocated once, 64-byte aligned, never resized).
// One thread steps it (the sound-card processing thread); the route code on the
// same thread, or a collect thread for an output cursor, uses the resampler.

#include "dsp/Resample.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>

/// The eight control fields of a route's drift control, in this order.
struct DriftControlParams {
    /// 0 automatic (correct only a device on another clock), 1 always, 2 never.
    std::int32_t mode = 0;
    /// Correction gain in normal running.
    float slowGain = 0.005f;
    /// Resampler half-length in taps (at least 2 is used).
    std::int32_t taps = 16;
    /// Blend between slow and fast gain: 1.0 slow only, 2.0 fast only.
    float gain = 1.0f;
    /// Correction gain right after a reset.
    float fastGain = 0.1f;
    /// Largest fill correction (0.01 = 1 %).
    float maxCorrection = 0.01f;
    /// Added to maxCorrection for the total ratio (clock part).
    float clockAllowance = 0.001f;
    /// Seconds subtracted from the fill target.
    float targetOffset = 0.0f;
};

/// The controller status copied back for display.
struct DriftControlStatus {
    float filteredFill = 1.0f;
    float correction = 1.0f;
    float clockRatio = 1.0f;
    float clockPart = 1.0f;
    bool enabled = false;
};

/// A route's drift control fields as the instance publishes them: written by
/// the instance's publishing step, copied whole by the sound-card processing
/// thread before its drift control (each field on its own, relaxed: a pass
/// may mix a field of the old settings with one of the new, as with any
/// other instance setting).
struct SharedDriftControl {
    std::atomic<std::int32_t> mode{0};
    std::atomic<float> slowGain{0.005f};
    std::atomic<std::int32_t> taps{16};
    std::atomic<float> gain{1.0f};
    std::atomic<float> fastGain{0.1f};
    std::atomic<float> maxCorrection{0.01f};
    std::atomic<float> clockAllowance{0.001f};
    std::atomic<float> targetOffset{0.0f};

    void store(const DriftControlParams& p);
    DriftControlParams load() const;
    operator DriftControlParams() const { return load(); }
};

/// A route's drift controller status as the processing thread copies it back
/// for the displays (any thread reads it).
struct SharedDriftStatus {
    std::atomic<float> filteredFill{1.0f};
    std::atomic<float> correction{1.0f};
    std::atomic<float> clockRatio{1.0f};
    std::atomic<float> clockPart{1.0f};
    std::atomic<bool> enabled{false};

    SharedDriftStatus& operator=(const DriftControlStatus& s);
    DriftControlStatus load() const;
};

class DriftController {
public:
    static constexpr int kHistory = 1024;

    /// `clock` times the pause detection (a pause of 11 s or more resets the
    /// controller); it must outlive the controller.
    explicit DriftController(const platform::Clock& clock);

    /// Allocates a controller 64-byte aligned; null (with the allocation
    /// message on standard error) when memory is short. Not for audio threads.
    static DriftController* create(const platform::Clock& clock);
    static void destroy(DriftController* controller);

    /// Copies the route's control fields into the controller.
    void setParams(const DriftControlParams& p) { params = p; }

    /// One control step. T: target fill in seconds; Fi: input-side fill in
    /// seconds (0 for an output cursor); Fo: output fill in seconds; the
    /// reference's and the device's clock ratios (0 or less: not measured); the
    /// device's sample rate. Allocation-free.
    void step(float T, float Fi, float Fo, double referenceRatio, double deviceRatio,
              float deviceRate);

    /// Frames the resampler holds ahead of its read position, less its
    /// half-length, brought into -16384 .. 16384.
    int bufferedFrames() const;

    DriftControlParams params;
    DriftControlStatus status;
    /// The cursor's two-channel resampler; its interpolation table is the controller's.
    Resample<2> resampler;
    /// Output scratch of 128 stereo frames for the output direction.
    float outputScratch[2 * 128];

private:
    void resetHistory();

    const platform::Clock& clock_;
    float* table_ = nullptr;
    bool firstStep_ = true;
    std::int64_t lastUpdateSeconds_ = 0;
    float lastTargetOffset_ = 0.0f;
    bool historyFull_ = false;
    bool warmUp_ = true;
    int p_ = 0;
    float normalisedFill_[kHistory];
    float sorted_[2][kHistory];
    float fillHistory_[kHistory];
    float ratioHistory_[kHistory];
    int currentSorted_ = 0;
    int tapsApplied_ = 0;
    bool reconfigure_ = true;
    float rate_ = 0.0f;
};
