/*
 * Runs the playback side of a sound card through the PortAudio host functions and sizes the sample
 * buffers that feed it. createStream must come first, since opening uses its settings and channel
 * count. Host calls that open, start, close or destroy the stream may flag the record as
 * abandoned, so each is followed by renewAbandonedRecord. resetRingState also reads the record,
 * for the callback size last seen.
 */
#include "audio_io/SCPortAudioOutputDevice.h"

#include "audio_io/PortAudioHost.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <algorithm>

SCPortAudioOutputDevice::SCPortAudioOutputDevice(SCManager* manager)
    : SCDeviceBase(manager), SCOutputDevice(manager) {}

SCPortAudioOutputDevice::~SCPortAudioOutputDevice() {
    if (outputRecord) {
        destroyPortAudioOutput(*outputRecord);
        // Must precede the delete: an abandoned record is handed to retireAbandonedRecord, and
        // only its replacement is deleted.
        renewAbandonedRecord();
        delete outputRecord;
        outputRecord = nullptr;
    }
}

const char* SCPortAudioOutputDevice::getDeviceName() {
    return outputRecord && outputRecord->supported ? outputRecord->hostName : nullptr;
}

bool SCPortAudioOutputDevice::fetchErrorText() {
    copyText(statusText, sizeof(statusText), outputRecord ? outputRecord->errorText : "");
    return showsStatus();
}

void SCPortAudioOutputDevice::updateHostTag() {
    if (deviceChannels > 0 && outputRecord && outputRecord->supported) {
        hostTag = hostTagOf(*outputRecord);
    }
}

int SCPortAudioOutputDevice::streamChannelCount() const {
    int count = 0;
    for (int c = 0; c < kChannels && c < deviceChannels; ++c) {
        // An owner instance of 0 or more marks a used channel; gaps below the highest one are
        // included in the count.
        if (channelOwner[c].pending.instance >= 0) {
            count = c + 1;
        }
    }
    return count;
}

bool SCPortAudioOutputDevice::startStream() {
    if (SCOutputDevice::getActiveChannelCount() == 0 || !outputRecord) {
        return true;
    }
    const bool started = startPortAudioOutput(*outputRecord);
    renewAbandonedRecord();
    return started;
}

void SCPortAudioOutputDevice::renewAbandonedRecord() {
    if (outputRecord && outputRecord->abandoned.load()) {
        outputRecord = retireAbandonedRecord(outputRecord);
    }
}

bool SCPortAudioOutputDevice::openStream() {
    blockSize = 0;
    if (SCOutputDevice::getUsedChannelCount() > 0 && outputRecord) {
        const bool opened = openPortAudioOutput(*outputRecord, sampleRate.pending,
                                                streamChannelCount(), streamSettings[3],
                                                streamSettings[4]);
        renewAbandonedRecord();
        if (!opened) {
            return false;
        }
    }
    blockSize = blockSizeForRate(sampleRate.pending);
    // A newly opened stream starts with both flags down; a failed open returns earlier and leaves
    // them untouched.
    callbackSeen = false;
    transferReset = false;
    return true;
}

bool SCPortAudioOutputDevice::closeStream() {
    const bool closed = outputRecord ? closePortAudioOutput(*outputRecord) : true;
    renewAbandonedRecord();
    return closed || SCOutputDevice::getActiveChannelCount() == 0;
}

void SCPortAudioOutputDevice::resetRingState(int rate, SCSampleBuffers& buffers,
                                             float latencySeconds) {
    const int latest = outputRecord ? outputRecord->latestFrames.load() : 0;
    // Before a callback size is known, 1 stands in for it, which avoids a division by zero and
    // makes the target x + 1.
    const int g = latest > 0 ? latest : 1;
    int x = static_cast<int>(latencySeconds * std::max(static_cast<float>(rate), 0.002f));
    x = std::max(x, 128);
    // At 48000 Hz, 0.05 s and callbacks of 512 frames, x is 2400, rounded up to 2560, and the
    // target is 3072. The size is then 50176, as 24000 + 6144 is less. At 96000 Hz the target is
    // 5632 and the size 59264.
    const int target = (x + g - 1) / g * g + g;
    const int size = std::max(rate / 2 + 2 * target, 50176);
    buffers.offset = target;
    buffers.size = size;
    // Comes last, so that the base class receives the buffers with offset and size already set.
    SCOutputDevice::resetRingState(rate, buffers, latencySeconds);
}

void SCPortAudioOutputDevice::createStream(int deviceIndex, int selectionA, int selectionB,
                                           int bufferMode, int bufferFrames) {
    streamSettings[0] = deviceIndex;
    streamSettings[1] = selectionA;
    streamSettings[2] = selectionB;
    streamSettings[3] = bufferMode;
    streamSettings[4] = bufferFrames;
    selectedLeft = selectionA;
    selectedRight = selectionB;
    if (!outputRecord) {
        outputRecord = new PortAudioOutputStream();
    }
    outputRecord->deviceIndex = deviceIndex;
    outputRecord->owner = this;
    describeIntoRecord(*outputRecord, false);
    const int channels = portAudioChannelCount(deviceIndex, false);
    deviceChannels = channels < 0 ? 0 : channels;
    prepareOpen();
    if (channels < 0) {
        setNoInformationText(statusText, outputRecord->errorText);
    }
}

bool SCPortAudioOutputDevice::matchesStreamSettings(const int settings[5]) const {
    return std::equal(streamSettings, streamSettings + 5, settings);
}
