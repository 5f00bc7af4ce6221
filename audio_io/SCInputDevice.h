#pragma once
// The input side of a sound device: up to 64 channel rings that the device's
// audio callback fills, one shared write position, per-channel use counts that
// the input routes maintain, and the read cursors through which each route
// target takes audio out.
//
// The callback side (framesArrived) owns the write position and the cursor
// restart; the processing thread and the routes move the cursors otherwise; the
// overseer commits the use counts (under the device lock), activates,
// deactivates and resets the transfer.

#include "audio_io/SCDeviceBase.h"

class SCInputDevice : public virtual SCDeviceBase {
public:
    static constexpr int kChannels = 64;

    explicit SCInputDevice(SCManager* manager);
    ~SCInputDevice() override;

    void applySettings() override;
    int getActiveChannelCount() override { return channelCount.current; }
    int getUsedChannelCount() override { return channelCount.pending; }
    bool isFreeFor(int instance) override { return instance == 0 || users < 1; }
    void resetChannelUse() override;
    void markRoutesForRestart() override;
    bool updateUsedChannelCount() override;
    bool isUnused() override;
    void activate() override;
    void deactivate() override;
    void resetTransfer() override;
    SCInputDevice* asInputDevice() override { return this; }

    /// Fill of the route's first cursor: ring size and fill in frames; false
    /// (size 1, fill 1) while the stream is closed. `minusBlock` subtracts the
    /// frames of one callback.
    virtual bool getFillLevel(int instance, bool minusBlock, int route, int& outSize,
                              int& outFill, bool& outFlag);
    /// getFillLevel in seconds of the current rate (negative values undivided).
    virtual bool getLatency(int instance, bool minusBlock, int route, float& outRingSeconds,
                            float& outFillSeconds);
    /// Frames the cursor can deliver this pass, through its resampler when the
    /// cursor is active; -1 while not live.
    virtual int estimateDrift(int instance, int route, int subtarget);

    /// Called by the device kind after its callback wrote `frames` frames into
    /// every open ring at writePos: restarts the cursors when asked, advances
    /// the write position, wakes the processing thread, feeds the watchdog.
    /// Audio thread; allocation- and lock-free.
    void framesArrived(int frames);

    /// Allocates (or keeps) the ring of channel `c` for ringSize floats.
    bool ensureRing(int c);
    /// Frees every channel ring.
    void freeRings();

    OldNew<int> channelCount{0};
    std::int32_t deviceChannels = -1;
    OldNew<int> channelUse[kChannels];
    std::atomic<bool> channelOpen[kChannels] = {};
    std::atomic<std::int32_t> writePos{0};
    std::atomic<std::int32_t> ringSize{0};
    SharedField<std::int32_t> users{0};
    std::atomic<std::int32_t> restartPos{0};
    std::atomic<bool> restartRequested{false};
    std::atomic<bool> live{false};
    SharedField<bool> wasLive{false};
    bool channelsChanged = false;
    float* channelBuffers[kChannels] = {};
    std::int32_t channelBufferBytes[kChannels] = {};
    SharedField<std::int32_t> driftEstimate{-2};
    SharedField<std::int32_t> lastFill{-2};
    std::atomic<std::int32_t> framesPerCallback{0};
};
