/*
 * Joins an input half and an output half into one PortAudio device, so that both directions are
 * opened, started and closed through a single object. Calls go to the input half first and then to
 * the output half, and the two answers are combined. openStream goes by the channels in use and
 * startStream by the active ones, so activate has to run before a start. A direction without a
 * record is passed over when opening and starting. The error texts of both records are merged into
 * one status text.
 */
#include "audio_io/SCPortAudioDevice.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <cstring>

using In = SCPortAudioInputDevice;
using Out = SCPortAudioOutputDevice;

// SCDeviceBase is a virtual base, so it is initialised here, by the most derived class, and not by
// the halves.
SCPortAudioDevice::SCPortAudioDevice(SCManager* manager)
    : SCDeviceBase(manager), In(manager), Out(manager) {}

SCPortAudioDevice::~SCPortAudioDevice() {
    // The output record goes first, then the input record (the halves' own
    // destructors would run in the opposite order).
    if (outputRecord) {
        destroyPortAudioOutput(*outputRecord);
        Out::renewAbandonedRecord();
        delete outputRecord;
        // The base destructors run after this body and could still reach the pointer, so it must
        // not be left dangling.
        outputRecord = nullptr;
    }
    if (inputRecord) {
        destroyPortAudioInput(*inputRecord);
        In::renewAbandonedRecord();
    }
}

void SCPortAudioDevice::applySettings() {
    In::applySettings();
    Out::applySettings();
}

// The qualified names bypass virtual dispatch; a plain call would come back to this override and
// recurse.
int SCPortAudioDevice::getActiveChannelCount() {
    return SCInputDevice::getActiveChannelCount() + SCOutputDevice::getActiveChannelCount();
}

int SCPortAudioDevice::getUsedChannelCount() {
    return SCInputDevice::getUsedChannelCount() + SCOutputDevice::getUsedChannelCount();
}

bool SCPortAudioDevice::isFreeFor(int instance) {
    const bool input = In::isFreeFor(instance);
    const bool output = Out::isFreeFor(instance);
    return input && output;
}

void SCPortAudioDevice::resetChannelUse() {
    In::resetChannelUse();
    Out::resetChannelUse();
}

// Both halves are called before the results are joined. The call also recounts channels and drops
// released rings, and a direct || would skip that for the output whenever the input returns true.
bool SCPortAudioDevice::updateUsedChannelCount() {
    const bool input = In::updateUsedChannelCount();
    const bool output = Out::updateUsedChannelCount();
    return input || output;
}

bool SCPortAudioDevice::isUnused() {
    const bool input = In::isUnused();
    const bool output = Out::isUnused();
    return input && output;
}

void SCPortAudioDevice::activate() {
    In::activate();
    Out::activate();
}

void SCPortAudioDevice::deactivate() {
    In::deactivate();
    Out::deactivate();
}

void SCPortAudioDevice::resetTransfer() {
    In::resetTransfer();
    Out::resetTransfer();
}

// The input's name wins when both records are supported; null when neither is.
const char* SCPortAudioDevice::getDeviceName() {
    if (inputRecord && inputRecord->supported) {
        return inputRecord->hostName;
    }
    if (outputRecord && outputRecord->supported) {
        return outputRecord->hostName;
    }
    return nullptr;
}

namespace {

/// "a - b" into `text` when it fits whole; false (and `text` untouched) when not.
bool joinWhole(char (&text)[128], const char* a, const char* b) {
    // The buffer holds 127 characters and the terminator: texts of 60 and 64 characters just fit
    // with the separator, 60 and 65 do not.
    if (std::strlen(a) + 3 + std::strlen(b) > sizeof(text) - 1) {
        return false;
    }
    copyText(text, sizeof(text), a);
    appendText(text, sizeof(text), " - ", sizeof(text) - 1);
    appendText(text, sizeof(text), b, sizeof(text) - 1);
    return true;
}

/// An error text without the details in brackets before its cause:
/// "Error opening (2 ch, srate 48000): why" becomes "Error opening: why".
void withoutDetails(char (&out)[128], const char* text) {
    copyText(out, sizeof(out), text);
    char* open = std::strstr(out, " (");
    char* close = open ? std::strstr(open, "): ") : nullptr;
    if (close) {
        // Moves the tail that starts at the colon over the bracket, terminator included. The
        // ranges overlap, hence memmove. A bracket without a colon after it leaves the text as it
        // was.
        std::memmove(open, close + 1, std::strlen(close + 1) + 1);
    }
}

} // namespace

bool SCPortAudioDevice::fetchErrorText() {
    const char* in = inputRecord ? inputRecord->errorText : "";
    const char* out = outputRecord ? outputRecord->errorText : "";
    char text[128] = {};
    // Input first, then output, each cause whole: a cause both directions
    // share is said once, and two that do not fit together lose the details
    // before their causes. Only two long causes that differ even so are cut.
    char inShort[128];
    char outShort[128];
    withoutDetails(inShort, in);
    withoutDetails(outShort, out);
    // Compared without the details, so two errors that differ only in channel count or rate are
    // taken as one, and the input's text is shown with its details.
    if (textEmpty(out) || std::strcmp(inShort, outShort) == 0) {
        copyText(text, sizeof(text), in);
    } else if (textEmpty(in)) {
        copyText(text, sizeof(text), out);
    } else if (!joinWhole(text, in, out) && !joinWhole(text, inShort, outShort)) {
        copyText(text, sizeof(text), inShort);
        appendText(text, sizeof(text), " - ", sizeof(text) - 1);
        appendText(text, sizeof(text), outShort, sizeof(text) - 1);
    }
    copyText(statusText, sizeof(statusText), text);
    return showsStatus();
}

// No ratio is worked out here: 0.0 only says that a record exists, -1.0 that there is none.
double SCPortAudioDevice::getClockRatio() {
    return (inputRecord || outputRecord) ? 0.0 : -1.0;
}

void SCPortAudioDevice::updateHostTag() {
    In::updateHostTag();
    Out::updateHostTag();
}

// A failed input does not keep the output from being opened, but the result is then false even if
// the output succeeds. The block size stays 0 when neither direction opens.
bool SCPortAudioDevice::openStream() {
    blockSize = 0;
    bool ok = true;
    if (SCInputDevice::getUsedChannelCount() > 0 && inputRecord) {
        const bool opened = openPortAudioInput(*inputRecord, sampleRate.pending,
                                               In::streamChannelCount(), In::streamSettings[3],
                                               In::streamSettings[4]);
        In::renewAbandonedRecord();
        if (opened) {
            blockSize = blockSizeForRate(sampleRate.pending);
            // A newly opened input asks connection 0 to restart its output, provided the device
            // has a user.
            if (users >= 1) {
                if (SCConnection* connection = manager->connection(0)) {
                    connection->outputRestart = true;
                }
            }
        } else {
            ok = false;
        }
    }
    if (SCOutputDevice::getUsedChannelCount() > 0 && outputRecord) {
        const bool opened = openPortAudioOutput(*outputRecord, sampleRate.pending,
                                                Out::streamChannelCount(), Out::streamSettings[3],
                                                Out::streamSettings[4]);
        Out::renewAbandonedRecord();
        if (!opened) {
            return false;
        }
        blockSize = blockSizeForRate(sampleRate.pending);
        // Flags left from an earlier stream, including a request made by resetTransfer, must not
        // carry over into the new one.
        callbackSeen = false;
        transferReset = false;
    }
    return ok;
}

// Reads the active counts, which activate takes over from the pending ones; before that nothing is
// started and the result is true. An input that fails ends the start only when no output is
// active.
bool SCPortAudioDevice::startStream() {
    bool ok = true;
    const bool outputActive = SCOutputDevice::getActiveChannelCount() > 0;
    if (SCInputDevice::getActiveChannelCount() > 0 && inputRecord) {
        const bool started = startPortAudioInput(*inputRecord);
        In::renewAbandonedRecord();
        if (!started) {
            if (!outputActive) {
                return false;
            }
            ok = false;
        }
    }
    if (outputActive && outputRecord) {
        // The start call stands before ok, so the output is started even after the input has
        // failed.
        ok = startPortAudioOutput(*outputRecord) && ok;
        Out::renewAbandonedRecord();
    }
    return ok;
}

// Both halves are closed even when the first one reports failure.
bool SCPortAudioDevice::closeStream() {
    const bool input = In::closeStream();
    const bool output = Out::closeStream();
    return input && output;
}

// Both halves get the same five values, which is why matchesStreamSettings can ask both with one
// array.
void SCPortAudioDevice::createStream(int deviceIndex, int selectionA, int selectionB,
                                     int bufferMode, int bufferFrames) {
    In::createStream(deviceIndex, selectionA, selectionB, bufferMode, bufferFrames);
    Out::createStream(deviceIndex, selectionA, selectionB, bufferMode, bufferFrames);
}

bool SCPortAudioDevice::matchesStreamSettings(const int settings[5]) const {
    return In::matchesStreamSettings(settings) && Out::matchesStreamSettings(settings);
}

