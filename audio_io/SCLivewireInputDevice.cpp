/*
 * Feeds a two-channel multicast audio stream into the rings of an input device. openStream sizes
 * the rings and joins the group, startStream starts the receiver, and the receiver then hands
 * decoded samples to onStreamAudio, which writes them at the shared write position and reports
 * them through framesArrived. Each stream frame is repeated rateFactor times, so the rings run at
 * the device rate while the stream may run slower. Routes that ask for the same stream settings
 * get the same device from scFindOrCreateNetworkDevice.
 */
#include "audio_io/SCLivewireInputDevice.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <algorithm>
#include <mutex>

// The stream number is cut to 16 bits because it fills two octets of the group address, and the
// rate factor is at least 1 because openStream divides by it.
SCLivewireInputDevice::SCLivewireInputDevice(SCManager* manager, std::uint32_t interfaceAddress,
                                             int addressScheme, int secondOctet, int streamNumber,
                                             int rateFactor, float bufferTime)
    : SCDeviceBase(manager), SCInputDevice(manager), interfaceAddress(interfaceAddress),
      addressScheme(addressScheme), secondOctet(secondOctet), streamNumber(streamNumber & 0xFFFF),
      rateFactor(std::max(rateFactor, 1)), bufferTime(bufferTime),
      receiver_(std::make_unique<Aes67::TimedAes67Receiver>()) {
    deviceChannels = 2;
    receiver_->createSession(interfaceAddress);
    receiver_->consumer = [this](const float* samples, int frames, int channels, bool fromPacket) {
        onStreamAudio(samples, frames, channels, fromPacket);
    };
    receiver_->extraDelay = bufferTime;
    // The gap limit follows the buffer time: a bufferTime of 0.05 gives 0.2.
    receiver_->maxGap = 4.0 * bufferTime;
}

// The rings belong to the base class and are freed after this body, so the receiver that writes
// them has to be gone by its end.
SCLivewireInputDevice::~SCLivewireInputDevice() {
    // The receiver's threads call into this object: stop them first.
    receiver_->stop();
    receiver_->LeaveAllMulticastGroups();
    receiver_.reset();
}

// The scheme picks the second octet, and the stream number gives the last two: stream 1001 is
// 0x03E9, so they are 3 and 233. The octet argument counts only for scheme 0. An unknown scheme
// gives 0, which openStream takes as a failure.
std::uint32_t SCLivewireInputDevice::groupAddress(int scheme, int octet, int stream) {
    const std::uint32_t hi = (static_cast<std::uint32_t>(stream) >> 8) & 0xFF;
    const std::uint32_t lo = static_cast<std::uint32_t>(stream) & 0xFF;
    std::uint32_t second;
    switch (scheme) {
    case 0:
        second = static_cast<std::uint32_t>(octet) & 0xFF;
        break;
    case 1:
        second = 192;
        break;
    case 2:
        second = 69;
        break;
    case 3:
        second = 1;
        break;
    default:
        return 0;
    }
    return (239u << 24) | (second << 16) | (hi << 8) | lo;
}

// The stream number and factor are normalised as in the constructor, so raw settings find the
// device they created: stream 65,537 matches a device holding 1, and factor 0 matches 1.
bool SCLivewireInputDevice::matches(std::uint32_t iface, int scheme, int octet, int stream,
                                    int factor, float time) const {
    return interfaceAddress == iface && addressScheme == scheme && secondOctet == octet &&
           streamNumber == (stream & 0xFFFF) && rateFactor == std::max(factor, 1) &&
           !(bufferTime < time || bufferTime > time);
}

// A negative status is an error. Any other status empties the text, so an old error does not stay
// on show.
bool SCLivewireInputDevice::fetchErrorText() {
    const int status = receiver_->lastStatus;
    if (status < 0) {
        copyText(statusText, sizeof(statusText), rtp::RTPGetErrorString(status));
    } else {
        clearText(statusText);
    }
    return showsStatus();
}

bool SCLivewireInputDevice::openStream() {
    if (getUsedChannelCount() == 0) {
        // With no channel in use there is nothing to receive: the open succeeds without joining
        // the group.
        return true;
    }
    // Has to come before the ensureRing calls, which take their size from it.
    ringSize = kRingFloats;
    receiver_->packetCount = 0;
    // The stream runs at the device's rate divided by the rate factor.
    receiver_->sampleRate = std::max(sampleRate.pending / rateFactor, 1);
    const std::uint32_t group = groupAddress(addressScheme, secondOctet, streamNumber);
    if (group == 0) {
        return false;
    }
    if (!receiver_->IsActive()) {
        receiver_->createSession(interfaceAddress);
    }
    if (receiver_->joinGroup(group) < 0) {
        return false;
    }
    for (int c = 0; c < deviceChannels; ++c) {
        const bool active = channelUse[c].pending > 0;
        if (active) {
            ensureRing(c);
        }
        // A channel counts as open only when its ring exists; onStreamAudio skips the others.
        channelOpen[c] = active && channelBuffers[c] != nullptr;
    }
    return true;
}

// Looks at the active count, not the used one, so activate must have run before; otherwise it
// returns true without starting the receiver.
bool SCLivewireInputDevice::startStream() {
    if (getActiveChannelCount() == 0) {
        return true;
    }
    receiver_->start();
    return receiver_->lastStatus >= 0;
}

bool SCLivewireInputDevice::closeStream() {
    receiver_->stop();
    return true;
}

bool SCLivewireInputDevice::getLatency(int instance, bool minusBlock, int route,
                                       float& outRingSeconds, float& outFillSeconds) {
    int size = -1;
    int fill = -1;
    bool flag = false;
    const bool ok = getFillLevel(instance, minusBlock, route, size, fill, flag);
    const float rate = static_cast<float>(sampleRate.current);
    float ring = static_cast<float>(size);
    float filled = static_cast<float>(fill);
    if (rate > 0.0f) {
        ring = size >= 0 ? size / rate : ring;
        filled = fill >= 0 ? fill / rate : filled;
    }
    outRingSeconds = ring / static_cast<float>(rateFactor);
    outFillSeconds = filled / static_cast<float>(rateFactor);
    return ok;
}

void SCLivewireInputDevice::onStreamAudio(const float* samples, int frames, int channels, bool) {
    const int active = getActiveChannelCount();
    if (active == 0) {
        if (frames > 0) {
            // Even with no active channel the arrival is reported, which resets the time without
            // data for the watchdog and wakes the processing thread.
            framesArrived(frames * rateFactor);
        }
        return;
    }
    if (frames < 1) {
        return;
    }
    const int size = ringSize.load(std::memory_order_relaxed);
    if (size <= 0) {
        return;
    }
    // Works as a wrap only when the ring size is a power of two.
    const int mask = size - 1;
    // Read once for all channels: the write position moves only in framesArrived below, so every
    // ring gets this block at the same place.
    const int base = writePos.load(std::memory_order_relaxed);
    int column = 0;
    for (int c = 0; c < kChannels && column < active; ++c) {
        if (!channelOpen[c].load(std::memory_order_relaxed)) {
            continue;
        }
        float* ring = channelBuffers[c];
        const int k = column++;
        if (!ring || k >= channels) {
            continue;
        }
        for (int j = 0; j < frames; ++j) {
            // Full scale becomes 32,768, so a sample of 0.5 is stored as 16,384.
            const float v = samples[j * channels + k] * 32768.0f;
            // Each frame fills rateFactor neighbouring slots: with base 100 and a factor of 2,
            // frame 3 goes to 106 and 107.
            const int at = base + j * rateFactor;
            for (int r = 0; r < rateFactor; ++r) {
                ring[(at + r) & mask] = v;
            }
        }
    }
    // Called once, after all channels are written, and in ring frames: 240 stream frames with a
    // factor of 2 advance the position by 480.
    framesArrived(frames * rateFactor);
}

// Returns the slot of a device with equal settings, or creates one in freeSlot; -1 when none
// matches and creation is not wanted or no slot is left. freeSlot must be an empty slot no higher
// than deviceCount, because the search stops at that count.
int scFindOrCreateNetworkDevice(SCManager& manager, bool create, int freeSlot,
                                std::uint32_t interfaceAddress, int addressScheme,
                                int secondOctet, int streamNumber, int rateFactor,
                                float bufferTime) {
    const int count = manager.deviceCount.load();
    for (int i = 0; i < count; ++i) {
        SCDeviceBase* d = manager.devices[i].load();
        SCLivewireInputDevice* lw = d ? d->asLivewireInputDevice() : nullptr;
        if (lw && lw->matches(interfaceAddress, addressScheme, secondOctet, streamNumber,
                              rateFactor, bufferTime)) {
            return i;
        }
    }
    if (freeSlot > SCManager::kMaxDevices - 1 || !create) {
        return -1;
    }
    auto* device = new SCLivewireInputDevice(&manager, interfaceAddress, addressScheme,
                                             secondOctet, streamNumber, rateFactor, bufferTime);
    // Prepared before it is stored in the slot, where other threads can find it.
    device->prepareOpen();
    manager.devices[freeSlot] = device;
    // Filling a gap leaves the count alone; using slot 3 with a count of 3 raises it to 4. The
    // pointer is stored first, so the raised count never covers an unset slot.
    if (freeSlot == count) {
        manager.deviceCount = count + 1;
    }
    return freeSlot;
}

// Returns -3 for a null device or one of another kind, -7 while the receiver is receiving and -8
// when it is not.
int InstanceIo::networkInputStatus(SCDeviceBase* device) {
    SCLivewireInputDevice* lw = device ? device->asLivewireInputDevice() : nullptr;
    if (!lw) {
        return -3;
    }
    Aes67::TimedAes67Receiver* r = lw->receiver();
    if (!r) {
        return -8;
    }
    return r->receiving ? -7 : -8;
}
