/*
 * Runs the capture side of a sound card through the PortAudio host functions. createStream comes
 * first: it stores the settings, makes the record and learns the channel count that openStream and
 * startStream rely on. The open, start, close and destroy calls may leave the record flagged as
 * abandoned, so renewAbandonedRecord follows each of them and swaps inputRecord before it is used
 * again.
 */
#include "audio_io/SCPortAudioInputDevice.h"

#include "audio_io/PortAudioHost.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <new>

SCPortAudioInputDevice::SCPortAudioInputDevice(SCManager* manager) : SCDeviceBase(manager),
                                                                     SCInputDevice(manager) {}

SCPortAudioInputDevice::~SCPortAudioInputDevice() {
    if (inputRecord) {
        // The record was made by placement new on aligned memory, so its destructor is called by
        // hand and the memory goes back through alignedFree. The swap comes first, so that an
        // abandoned record is not the one destroyed here.
        destroyPortAudioInput(*inputRecord);
        renewAbandonedRecord();
        inputRecord->~PortAudioInputStream();
        platform::alignedFree(inputRecord);
        inputRecord = nullptr;
    }
}

const char* SCPortAudioInputDevice::getDeviceName() {
    return inputRecord && inputRecord->supported ? inputRecord->hostName : nullptr;
}

bool SCPortAudioInputDevice::fetchErrorText() {
    copyText(statusText, sizeof(statusText), inputRecord ? inputRecord->errorText : "");
    return showsStatus();
}

void SCPortAudioInputDevice::updateHostTag() {
    if (deviceChannels > 0 && inputRecord && inputRecord->supported) {
        hostTag = hostTagOf(*inputRecord);
    }
}

int SCPortAudioInputDevice::streamChannelCount() const {
    int count = 0;
    // Unused channels below a used one count too: if only channel index 2 is pending, the result
    // is 3.
    for (int c = 0; c < kChannels && c < deviceChannels; ++c) {
        if (channelUse[c].pending > 0) {
            count = c + 1;
        }
    }
    return count;
}

bool SCPortAudioInputDevice::startStream() {
    // With no active channel or no record there is nothing to start, which counts as success.
    if (SCInputDevice::getActiveChannelCount() == 0 || !inputRecord) {
        return true;
    }
    const bool started = startPortAudioInput(*inputRecord);
    renewAbandonedRecord();
    return started;
}

void SCPortAudioInputDevice::renewAbandonedRecord() {
    if (inputRecord && inputRecord->abandoned.load()) {
        inputRecord = retireAbandonedRecord(inputRecord);
    }
}

bool SCPortAudioInputDevice::openStream() {
    // Stays 0 if the open fails, because that return comes before the new size is set.
    blockSize = 0;
    if (SCInputDevice::getUsedChannelCount() > 0 && inputRecord) {
        const bool opened = openPortAudioInput(*inputRecord, sampleRate.pending,
                                               streamChannelCount(), streamSettings[3],
                                               streamSettings[4]);
        renewAbandonedRecord();
        if (!opened) {
            return false;
        }
    }
    blockSize = blockSizeForRate(sampleRate.pending);
    if (users >= 1) {
        if (SCConnection* connection = manager->connection(0)) {
            connection->outputRestart = true;
        }
    }
    return true;
}

bool SCPortAudioInputDevice::closeStream() {
    const bool closed = inputRecord ? closePortAudioInput(*inputRecord) : true;
    renewAbandonedRecord();
    // A failed close is reported only while input channels are active.
    return closed || SCInputDevice::getActiveChannelCount() == 0;
}

void SCPortAudioInputDevice::createStream(int deviceIndex, int selectionA, int selectionB,
                                          int bufferMode, int bufferFrames) {
    streamSettings[0] = deviceIndex;
    streamSettings[1] = selectionA;
    streamSettings[2] = selectionB;
    streamSettings[3] = bufferMode;
    streamSettings[4] = bufferFrames;
    if (!inputRecord) {
        if (void* memory = platform::alignedAlloc(sizeof(PortAudioInputStream))) {
            inputRecord = new (memory) PortAudioInputStream();
        }
    }
    if (inputRecord) {
        inputRecord->deviceIndex = deviceIndex;
        inputRecord->owner = this;
        describeIntoRecord(*inputRecord, true);
    }
    const int channels = portAudioChannelCount(deviceIndex, true);
    // A negative count means failure and is stored as 0, so streamChannelCount gives 0 and
    // updateHostTag leaves the tag alone.
    deviceChannels = channels < 0 ? 0 : channels;
    prepareOpen();
    if (channels < 0) {
        setNoInformationText(statusText, inputRecord ? inputRecord->errorText : "");
    }
}

bool SCPortAudioInputDevice::matchesStreamSettings(const int settings[5]) const {
    return std::equal(streamSettings, streamSettings + 5, settings);
}
