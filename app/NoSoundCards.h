#pragma once
// The sound-card layer of a run without sound cards (tests).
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
    bool start() override { return true; }
    std::recursive_mutex& connectionLock() override { return lock_; }
    SCConnection* connection() override { return nullptr; }
    bool attachInstance(SCInstance* instance, Model* owner) override;
    bool detachInstance(std::chrono::milliseconds timeout) override;
    int instanceCount() const override { return instances_.load(); }
    int connectionState() const override { return state_.load(); }
    void stop() override { stopped.store(true); }

    /// When set, the connection stays in a disabling state as if the overseer
    /// had died (tests of the bounded shut-down waits).
    std::atomic<bool> overseerDead{false};
    std::atomic<bool> stopped{false};

private:
    std::recursive_mutex lock_;
    std::atomic<int> instances_{0};
    std::atomic<int> state_{kConnectionNone};
};
