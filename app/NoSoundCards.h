#pragma once
// The sound-card layer of a run without sound cards.
//
// It keeps the connection's bookkeeping (instance count, state) so that the
// application thread's start-up, supervision and shut-down run unchanged, and
// it plays the overseer's one part that the shut-down waits for: a connection
// asked to disable reaches the disabled state at once, since there are no
// devices to close. No audio reaches the instance ring.

#include "app/SoundCardAccess.h"

#include <atomic>

class NoSoundCards : public SoundCardAccess {
public:
    bool start() override;
    std::recursive_mutex& connectionLock() override { return lock_; }
    SCConnection* attachInstance(Lumivox& app, InstanceRing& ring) override;
    void setOutputSettings(const void*) override {}
    void publishLiveSettings(const void* liveSettings) override;
    int instanceCount() const override { return instances_.load(); }
    void detachInstance() override;
    int connectionState() const override { return state_.load(); }
    void setConnectionState(int state) override;
    int connectionInstanceIndex() const override { return 0; }
    void requestStop() override { stopped_.store(true); }
    void signalProcessingThread() override {}
    bool processingThreadEnded() const override { return stopped_.load(); }
    void signalOverseer() override {}
    bool overseerEnded() const override { return stopped_.load(); }
    void release() override {}
    void stopStreamAnnouncementListener() override {}

    /// When set, the connection stays in a disabling state as if the overseer
    /// had died (tests of the bounded shut-down waits).
    std::atomic<bool> overseerDead{false};

private:
    std::recursive_mutex lock_;
    std::atomic<int> instances_{0};
    std::atomic<int> state_{kConnectionNone};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> published_{false};
};
