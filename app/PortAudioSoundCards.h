#pragma once
// The program's sound-card layer: PortAudio devices, the overseer and the
// sound-card processing thread, driven through SoundCardAccess.

#include "app/SoundCardAccess.h"

#include <memory>

class SoundCardLayer;

class PortAudioSoundCards : public SoundCardAccess {
public:
    PortAudioSoundCards();
    ~PortAudioSoundCards() override;

    bool start() override;
    bool waitUntilStarted() override;
    std::recursive_mutex& connectionLock() override;
    SCConnection* connection() override;
    bool attachInstance(SCInstance* instance, Model* owner) override;
    void waitForDevicesTried(std::chrono::milliseconds limit) override;
    bool detachInstance(std::chrono::milliseconds timeout) override;
    int instanceCount() const override;
    int connectionState() const override;
    void stop() override;

private:
    std::unique_ptr<SoundCardLayer> layer_;
    /// Instances counted without a sound-card side of their own.
    int detachedInstances_ = 0;
};
