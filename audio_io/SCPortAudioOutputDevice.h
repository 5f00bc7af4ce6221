#pragma once
// The output half of a PortAudio sound card: owns the output stream record and
// its five stream settings; sizes the buffer sets of its output routes.

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCOutputDevice.h"

class SCPortAudioOutputDevice : public SCOutputDevice {
public:
    explicit SCPortAudioOutputDevice(SCManager* manager);
    ~SCPortAudioOutputDevice() override;

    const char* getDeviceName() override;
    bool fetchErrorText() override;
    double getClockRatio() override { return outputRecord ? 0.0 : -1.0; }
    void updateHostTag() override;
    bool startStream() override;
    bool openStream() override;
    bool closeStream() override;
    /// Target fill = the latency in frames rounded up to whole callbacks plus one
    /// callback; ring = max(rate / 2 + 2 x target, 50176) frames.
    void resetRingState(int rate, SCSampleBuffers& buffers, float latencySeconds) override;

    void createStream(int deviceIndex, int selectionA, int selectionB, int bufferMode,
                      int bufferFrames);
    bool matchesStreamSettings(const int settings[5]) const;
    int getPortAudioDeviceIndex() const { return streamSettings[0]; }
    /// Channels the stream must carry: the highest owned channel + 1.
    int streamChannelCount() const;
    /// Replaces a record whose stream was given up by a fresh one. After every
    /// stream call.
    void renewAbandonedRecord();

    PortAudioOutputStream* outputRecord = nullptr;
    int streamSettings[5] = {-1, -1, -1, 0, 0};
};
