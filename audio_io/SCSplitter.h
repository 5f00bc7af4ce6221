#pragma once
// An output route: writes the instance's stereo output to two channels of an
// output device per target, through the target's double-buffered sample rings.
//
// The overseer attaches, releases and builds buffer sets (prepareBuffers); the
// collect threads write the active set (InstanceIo::writeOutputBlock); the
// device's callback reads it.

#include "audio_io/SCAudioInterface.h"

#include <memory>
#include "audio_io/SCSampleBuffers.h"

class SCOutputDevice;

class SCSplitter : public SCAudioInterface {
public:
    class Subtarget : public SubtargetBase {
    public:
        Subtarget(int routeIndex, int targetIndex, std::int64_t nowMicros)
            : SubtargetBase(routeIndex, targetIndex, nowMicros) {}
        ~Subtarget() override;
        bool attach(SCConnection& connection) override;
        bool releaseChannels(SCAudioInterface& route, SCConnection& connection) override;
        bool validateChannels(SCConnection& connection) override;

        /// The set the device reads, or null.
        SCSampleBuffers* active() {
            const int a = activeSet.load();
            return a < 0 ? nullptr : &bufferSets[a];
        }

        SCSampleBuffers bufferSets[2];
        std::atomic<std::int32_t> activeSet{-1};
        OldNew<float> latency{0.0f};
        std::atomic<bool> needsPrepare{false};

        /// False while the set the last switch retired may still be read by a
        /// callback of the device that was running during the switch.
        bool retiredSetFree();
        /// The device whose callback was running when the channel entries were
        /// switched, and its count of finished callbacks then.
        SharedField<SCOutputDevice*> retiredBy{nullptr};
        SharedField<std::uint32_t> retiredMark{0};
    };

    SCSplitter(int routeIndex, std::int64_t nowMicros);

    void reset(bool restart, bool clearSelection) override;
    SubtargetBase& getSubtarget(int index) override { return *targets_[index]; }
    const SubtargetBase& getSubtargetConst(int index) const override { return *targets_[index]; }
    void prepareBuffers(SCConnection& connection) override;
    bool hasPendingChanges(bool restartRequested) override;
    SCSplitter* asSplitter() override { return this; }
    Subtarget& target(int index) { return *targets_[index]; }

    /// Frees the inactive set of every target that has an active set (unforced).
    /// The collect threads fill a target's active set under the device lock and
    /// may have taken it before the last switch, so memory is freed only under
    /// that lock (taken only when there is something to free).
    void releaseInactiveSets(SCConnection& connection);

private:
    std::unique_ptr<Subtarget> targets_[kTargets];
};
