#pragma once
// A route: one stereo signal of a processing instance connected with channels
// of sound devices, through up to eight route targets.
//
// Slots 0 and 1 of a connection are input routes (SCCombiner, "Input" and
// "Input 2"), slots 2 to 5 output routes (SCSplitter). A target's settings are
// staged in its change trackers and become current through the change
// handshake: the route configuration (processing thread) detects and commits,
// the overseer releases, attaches and steps the change state in between. The
// audio path reads only committed values.

#include "audio_io/OldNew.h"

#include <atomic>
#include <cstdint>

class SCConnection;
class SCDeviceBase;
class SCAudioInterface;
class SCCombiner;
class SCSplitter;

/// One route target: a device, a rate and a pair of device channels.
class SubtargetBase {
public:
    SubtargetBase(int routeIndex, int targetIndex, std::int64_t nowMicros);
    virtual ~SubtargetBase() = default;
    SubtargetBase(const SubtargetBase&) = delete;
    SubtargetBase& operator=(const SubtargetBase&) = delete;

    /// Claims the pending channels on `device` (overseer).
    virtual bool attach(SCConnection& connection) = 0;
    /// Gives back the claimed channels; true when one was released (overseer).
    virtual bool releaseChannels(SCAudioInterface& route, SCConnection& connection) = 0;
    /// Checks the channel selection against the device; true when usable.
    virtual bool validateChannels(SCConnection& connection) = 0;

    /// The change detection of the handshake; true when a change was found.
    bool detectChanges(bool restartRequested);
    /// Every tracker takes its pending value, `enabled` last.
    void commitSettings();
    /// True when the target is usable or not in use; re-arms failed attaches.
    bool checkHealth(SCConnection& connection);
    /// The target or its device shows a problem.
    bool showsProblem() const;
    /// False (with the text and rateConflict) when the device runs at another
    /// rate than the target asks for and is not free for the instance.
    bool rateAcceptable(int instance);
    /// The end of a channel check: `bad` device channels (counted from 0) at
    /// or beyond the `supported` ones become "Invalid <kind> channel(s)
    /// selected: a[, b]. Device supports n <kind> channels<ending>"; then the
    /// check is disarmed when the target shows a text, and re-armed unless the
    /// device shows one. True when the check passed.
    bool settleChannelCheck(const int* bad, int badCount, int supported, const char* kind,
                            const char* ending);

    const std::int32_t routeIndex;
    const std::int32_t targetIndex;
    SharedField<bool> validationArmed{true};
    std::atomic<bool> valid{false};
    OldNew<bool> enabled{false};
    std::atomic<SCDeviceBase*> device{nullptr};
    OldNew<int> sampleRate{-1};
    OldNew<int> deviceIndex{-1};
    OldNew<SCDeviceType> deviceType{SC_DEVICE_PORTAUDIO};
    SharedField<bool> rateConflict{false};
    SharedField<bool> channelConflict{false};
    OldNew<int> leftChannel{-1};
    OldNew<int> rightChannel{-1};
    std::atomic<float> leftGain{1.0f};
    std::atomic<float> rightGain{1.0f};
    SharedField<std::int64_t> lastAttachTime{0};
    char statusText[128] = {};
    SharedField<std::int32_t> claimedLeft{-1};
    SharedField<std::int32_t> claimedRight{-1};
    SharedField<bool> attachWanted{false};
    SharedField<bool> attachPending{false};
    SharedField<bool> releasePending{false};
    /// The change handshake (processing thread: 0 -> 1 and 4 -> 0, overseer:
    /// 1 -> 2 -> 3, processing thread: 3 -> 4); each step publishes the flags
    /// written before it.
    SharedField<std::uint32_t> changeState{0};
};

class SCAudioInterface {
public:
    static constexpr int kTargets = 8;

    explicit SCAudioInterface(int routeIndex) : routeIndex(routeIndex) {}
    virtual ~SCAudioInterface() = default;
    SCAudioInterface(const SCAudioInterface&) = delete;
    SCAudioInterface& operator=(const SCAudioInterface&) = delete;

    /// With `restart` the current settings and the device go; with
    /// `clearSelection` the pending selection goes. Attach/release flags always.
    virtual void reset(bool restart, bool clearSelection);
    virtual SubtargetBase& getSubtarget(int index) = 0;
    virtual const SubtargetBase& getSubtargetConst(int index) const = 0;
    /// Builds the buffer sets of output targets that need one.
    virtual void prepareBuffers(SCConnection& connection) {}
    /// OR of detectChanges over all 8 targets (every one examined).
    virtual bool hasPendingChanges(bool restartRequested);
    virtual SCCombiner* asCombiner() { return nullptr; }
    virtual SCSplitter* asSplitter() { return nullptr; }

    bool releasePendingTargets(SCConnection& connection);
    bool attachPendingTargets(SCConnection& connection);
    void acknowledgeTargetChanges();
    void markTargetsServiced();
    bool markTargetsReadyToCommit();
    void commitTargets();
    bool checkTargets(SCConnection& connection);
    bool allTargetsReady();
    bool revalidateTargetsOn(SCDeviceBase* device);

    const std::int32_t routeIndex;

protected:
    void resetSubtargets(bool restart, bool clearSelection);
};
