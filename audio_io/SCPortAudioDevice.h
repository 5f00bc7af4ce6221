#pragma once
// A PortAudio sound card: one duplex device that is an input and an output
// device at once, over one shared SCDeviceBase. Every operation runs on both
// halves (input first) and combines the results; the fill level, latency and
// drift estimate of the input, and the ring sizing of the output, stay the
// halves' own.

#include "audio_io/SCPortAudioInputDevice.h"
#include "audio_io/SCPortAudioOutputDevice.h"

class SCPortAudioDevice : public SCPortAudioInputDevice, public SCPortAudioOutputDevice {
public:
    explicit SCPortAudioDevice(SCManager* manager);
    ~SCPortAudioDevice() override;

    void applySettings() override;
    int getActiveChannelCount() override;
    int getUsedChannelCount() override;
    bool isFreeFor(int instance) override;
    void resetChannelUse() override;
    void markRoutesForRestart() override { SCPortAudioInputDevice::markRoutesForRestart(); }
    bool updateUsedChannelCount() override;
    bool isUnused() override;
    void activate() override;
    void deactivate() override;
    void resetTransfer() override;
    const char* getDeviceName() override;
    bool fetchErrorText() override;
    double getClockRatio() override;
    void updateHostTag() override;
    bool openStream() override;
    bool startStream() override;
    bool closeStream() override;
    SCPortAudioDevice* asPortAudioDevice() override { return this; }

    /// Both halves with the same five settings.
    void createStream(int deviceIndex, int selectionA, int selectionB, int bufferMode,
                      int bufferFrames);
    bool matchesStreamSettings(const int settings[5]) const;
    int getPortAudioDeviceIndex() const { return SCPortAudioInputDevice::getPortAudioDeviceIndex(); }
};
