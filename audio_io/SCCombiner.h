#pragma once
// An input route: reads its first target's two device channels (through the
// target's read cursor and, when drift-corrected, its resampler) into an
// interleaved stereo buffer; can switch in a backup route when it stays silent,
// add linked routes, and play a warning tone paced by the clock while its
// device has failed.
//
// The per-pass operations run on the sound-card processing thread under the
// input/output lock; nothing here allocates.

#include "audio_io/SharedField.h"
#include "audio_io/SCAudioInterface.h"

#include <memory>

class SCCombiner : public SCAudioInterface {
public:
    class Subtarget : public SubtargetBase {
    public:
        Subtarget(int routeIndex, int targetIndex, std::int64_t nowMicros)
            : SubtargetBase(routeIndex, targetIndex, nowMicros) {}
        bool attach(SCConnection& connection) override;
        bool releaseChannels(SCAudioInterface& route, SCConnection& connection) override;
        bool validateChannels(SCConnection& connection) override;

        SharedField<std::int32_t> availableFrames{0};
        bool toneOnError = true;
        SCCombiner* linkedRoute = nullptr;
    };

    static constexpr int kMixFrames = 4096;

    SCCombiner(int routeIndex, std::int64_t nowMicros);

    void reset(bool restart, bool clearSelection) override;
    SubtargetBase& getSubtarget(int index) override { return *targets_[index]; }
    const SubtargetBase& getSubtargetConst(int index) const override { return *targets_[index]; }
    SCCombiner* asCombiner() override { return this; }
    Subtarget& target(int index) { return *targets_[index]; }

    /// Frames the route can deliver this pass (-1 none). `raw` measures the
    /// ring directly instead of through the drift estimate.
    int getAvailableFrames(bool raw, SCConnection& connection, int granularity);
    /// The bracket around a read: with `begin` the restart bookkeeping, without
    /// it the cursors advance.
    void advanceRead(bool begin, int instance, int frames);
    /// Writes (or with `mix` adds) `frames` interleaved frames into `out`;
    /// false when the input device is not live.
    bool readFrames(SCConnection& connection, int frames, float* out, bool mix);

    float silenceThreshold = 0.0f;
    float backupFadeInTime = 1.0f;
    float backupFadeOutTime = 0.25f;
    float silenceDelay = 65.0f;
    bool backupFadingOut = false;
    std::atomic<bool> backupActive{false};
    float silentTime = 0.0f;
    float backupGain = 1.0f;
    float mixBuffer[2 * kMixFrames] = {};
    float backupGainStep = 0.0f;
    /// Set by the route configuration, read by the output callbacks' first-use
    /// synchronisation as well.
    SharedField<SCCombiner*> backupRoute{nullptr};
    std::int32_t pacingRate = 0;
    std::int32_t pacingGranularity = 0;
    std::int64_t pacingClock = 0;
    bool pacingRestart = true;
    double pacedSeconds = 0.0;
    double deliveredSeconds = 0.0;
    std::int32_t toneLongCount = 0;
    std::int32_t toneInterval = 512;
    float toneEnvelope = 0.0f;
    float toneEnvelopeStep = 0.0f;
    float tonePhase = 0.0f;
    std::int32_t toneCycles = 0;

private:
    int pacedFrameCount(SCConnection& connection);
    void warningTone(int frames, float* out, bool mix);

    std::unique_ptr<Subtarget> targets_[kTargets];
};
