#pragma once
// The output side of a sound device: 64 output channels, each owned by at most
// one route target of one processing instance and fed from that target's
// sample ring (SCSampleBuffers), which the collect threads fill.
//
// The device's audio callback asks for each channel's read pointer; on the
// first request after a ring was (re)built, the request places the ring's write
// position so that the ring holds exactly the path's latency, after
// synchronising with the instance's block framework.

#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCSampleBuffers.h"

class SCOutputDevice : public virtual SCDeviceBase {
public:
    static constexpr int kChannels = 64;
    /// Longest wait of the first-use synchronisation for a framework's collect
    /// lock. It runs on an audio thread, so the wait is short; a miss leaves the
    /// ring unsynchronised and is retried on a later callback.
    static constexpr int kCollectLockWaitMs = 50;

    explicit SCOutputDevice(SCManager* manager);
    ~SCOutputDevice() override;

    void applySettings() override;
    int getActiveChannelCount() override { return channelCount.current; }
    int getUsedChannelCount() override { return channelCount.pending; }
    bool isFreeFor(int instance) override;
    void resetChannelUse() override;
    void markRoutesForRestart() override {}
    bool updateUsedChannelCount() override;
    bool isUnused() override;
    void activate() override;
    void deactivate() override;
    void resetTransfer() override;
    SCOutputDevice* asOutputDevice() override { return this; }

    /// Sizes a buffer set of an output route for `latencySeconds` at `rate`.
    virtual void resetRingState(int rate, SCSampleBuffers& buffers, float latencySeconds);
    /// Frames the channel's ring held when the device last read it: how long a
    /// sample written now waits before it is played. -1 while the ring is not
    /// open and synchronised. Only reads; any thread.
    int heldFrames(int channel) const;
    /// Frames the input held when the channel's ring was synchronised (what
    /// runs ahead of the ring besides the chain); -1 while not synchronised.
    int inputFramesAtPlacement(int channel) const;
    /// The channel's ring as its fill displays, its fill watch and the drift
    /// control measure it. The reference is what the ring is meant to hold
    /// just after a block came: the fill it was placed to hold at its
    /// synchronisation (its target less what the chain and the input held
    /// ahead of it), or the newest block when that is more (a ring never
    /// holds less than the block just written). The fill is what the ring
    /// holds now plus what was read from it since that block, at most the
    /// block: on one clock it stays on the reference between blocks, and a
    /// reader that goes on past the block (a held chain, a faster clock)
    /// drains it. Reported 0 .. twice the reference: 0 empty or with the
    /// writer behind the reader, twice the reference full. False when not
    /// synchronised, or unavailable (outUnavailable). Any thread.
    bool getFillLevel(int channel, int& outReference, int& outFill, bool& outUnavailable);

    /// The sample pointer for channel `c` at its set's read position, or null.
    /// Audio thread; takes the device lock only on a ring's first use.
    float* getChannelReadPointer(int c);

    /// Commits all channel owners and refreshes the callback's owner mirror.
    void commitOwners();

    OldNew<int> channelCount{0};
    std::int32_t deviceChannels = -1;
    OldNew<SCChannelOwner> channelOwner[kChannels];
    /// Owner instance and route as the callback sees them (current halves).
    std::atomic<std::int32_t> liveOwnerInstance[kChannels];
    std::atomic<std::int32_t> liveOwnerRoute[kChannels];
    std::atomic<bool> transferReset{false};
    /// The channel has an owner in the open stream (set at open).
    std::atomic<bool> channelOpen[kChannels] = {};
    std::atomic<SCSampleBuffers*> channelRing[kChannels] = {};
    std::atomic<std::int32_t> channelRingIndex[kChannels];
    std::atomic<bool> collectSynced[6] = {};
    std::atomic<bool> collectLockMissed[6] = {};
    std::atomic<bool> channelsChanged{false};
    std::atomic<bool> callbackSeen{false};
    /// A callback is running / callbacks that have ended: a buffer set the
    /// channel entries stopped naming is freed only once no callback that may
    /// have read the entries before the switch is still running.
    std::atomic<bool> inCallback{false};
    std::atomic<std::uint32_t> callbacksFinished{0};
    std::atomic<std::int32_t> latestCallbackFrames{0};
    /// Selected left and right channel, checked at stream open.
    /// The port set the device's stream asks its host for (hosts that serve
    /// port sets, PortAudioHost::servesPortSets): 0 the device's own ports.
    std::int32_t portSet = 0;
    std::int32_t selectedLeft = -1;
    std::int32_t selectedRight = -1;
};
