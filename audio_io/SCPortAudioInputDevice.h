#pragma once
// The input half of a PortAudio sound card: owns the input stream record and
// the five stream settings (device index, selection A and B, buffer mode,
// buffer frames). Never created alone: SCPortAudioDevice joins it with the
// output half over one SCDeviceBase.

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCInputDevice.h"

class SCPortAudioInputDevice : public SCInputDevice {
public:
    explicit SCPortAudioInputDevice(SCManager* manager);
    ~SCPortAudioInputDevice() override;

    const char* getDeviceName() override;
    bool fetchErrorText() override;
    double getClockRatio() override { return inputRecord ? 0.0 : -1.0; }
    void updateHostTag() override;
    bool startStream() override;
    bool openStream() override;
    bool closeStream() override;

    /// Stores the settings, makes the stream record and describes the device.
    void createStream(int deviceIndex, int selectionA, int selectionB, int bufferMode,
                      int bufferFrames);
    bool matchesStreamSettings(const int settings[5]) const;
    int getPortAudioDeviceIndex() const { return streamSettings[0]; }
    /// Channels the stream must carry: the highest used channel + 1.
    int streamChannelCount() const;
    /// Replaces a record whose stream was given up by a fresh one (the old one
    /// is kept alive for the library's sake). After every stream call.
    void renewAbandonedRecord();

    PortAudioInputStream* inputRecord = nullptr;
    int streamSettings[5] = {-1, -1, -1, 0, 0};
};
