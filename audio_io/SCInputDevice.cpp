/*
 * Carries device audio to the routes through one ring per channel, with a single write position
 * for all rings and a separate read position in each cursor. A device kind sets ringSize, calls
 * ensureRing and then reports each written block to framesArrived, which moves the write position
 * and wakes the processing thread. The live flag gates reading: resetTransfer clears it, and the
 * next framesArrived that finds a restart request lines the cursors up and sets it. Channel use
 * and channel count change as pending values first and take effect in applySettings and activate.
 */
#include "audio_io/SCInputDevice.h"

#include "audio_io/DriftController.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCManager.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <cstring>
#include <mutex>

SCInputDevice::SCInputDevice(SCManager* manager) : SCDeviceBase(manager) {}

SCInputDevice::~SCInputDevice() { freeRings(); }

void SCInputDevice::applySettings() {
    sampleRate.commit();
    bool any = false;
    for (const auto& use : channelUse) {
        any = any || use.changed();
    }
    // A tick without changes leaves here, so the device lock is taken only when a use count has to
    // be committed.
    if (!any) {
        return;
    }
    std::lock_guard<std::recursive_timed_mutex> guard(manager->deviceLock);
    for (auto& use : channelUse) {
        use.commit();
    }
}

void SCInputDevice::resetChannelUse() {
    for (int c = 0; c < kChannels; ++c) {
        channelUse[c].reset(0);
        channelOpen[c] = false;
    }
}

void SCInputDevice::markRoutesForRestart() {
    SCConnection* connection = manager->connection(0);
    if (!connection) {
        return;
    }
    if (channelCount.current != 0 && users >= 1) {
        connection->outputRestart = true;
    }
    // The output routes this device plays (a duplex card) start their output
    // state again with its streams.
    connection->markOutputRoutesOf(this);
}

// Only the pending count is written; activate makes it current. With channels 0 and 1 open and
// channel 5 newly used, the count becomes 3 and the result is true. A second user on channel 0
// changes its count too, but that channel is open, so the result stays false.
bool SCInputDevice::updateUsedChannelCount() {
    int used = 0;
    bool unopened = false;
    for (int c = 0; c < kChannels; ++c) {
        if (channelUse[c].pending > 0) {
            ++used;
            if (channelUse[c].changed() && !channelOpen[c]) {
                unopened = true;
            }
        }
    }
    channelCount.pending = used;
    return unopened;
}

// A channel whose last user has just left (current 1, pending 0) still counts as used until
// applySettings commits the change.
bool SCInputDevice::isUnused() {
    for (const auto& use : channelUse) {
        if (use.current > 0 || use.pending > 0) {
            return false;
        }
    }
    return true;
}

void SCInputDevice::activate() {
    channelCount.current = channelCount.pending;
    if (channelCount.current != 0 && users >= 1) {
        if (SCConnection* connection = manager->connection(0)) {
            connection->deviceActivated(this);
        }
    }
}

// The early return keeps a repeated call from notifying the connection twice.
void SCInputDevice::deactivate() {
    if (channelCount.current == 0) {
        return;
    }
    channelCount.current = 0;
    if (users > 0) {
        if (SCConnection* connection = manager->connection(0)) {
            connection->deviceDeactivated(this);
        }
    }
    manager->processingSemaphore.signal();
}

void SCInputDevice::resetTransfer() {
    // The processing thread moves the cursors under the device lock and reads
    // the rings (the routes' reads) under the I/O lock: the reset, which may
    // free the rings, waits for its whole pass. Locks in the manager's order.
    std::lock_guard<std::recursive_mutex> io(manager->ioLock);
    std::lock_guard<std::recursive_timed_mutex> guard(manager->deviceLock);
    writePos = 0;
    // Must run before live is cleared: a transfer that was live asks for a cursor restart, and a
    // request already waiting is kept.
    restartRequested = restartRequested.load() || live.load();
    live = false;
    wasLive = false;
    for (auto& route : cursors) {
        for (SCCursor& c : route) {
            c.active = false;
            c.framesWanted = -1;
            c.framesToRead = -1;
            c.readPos = 0;
        }
    }
    restartPos = 0;
    // When the device is to be opened again the rings stay allocated, and ensureRing reuses those
    // that are large enough.
    if (!openState.pending) {
        freeRings();
    }
    ringSize = 0;
    framesPerCallback = 0;
}

// ringSize must be set first. A ring of 8,192 bytes is kept for a ringSize of 2,048 floats or
// fewer; a larger size replaces it and its content is lost.
bool SCInputDevice::ensureRing(int c) {
    const std::int32_t bytes = ringSize.load() * static_cast<std::int32_t>(sizeof(float));
    if (channelBuffers[c] && channelBufferBytes[c] >= bytes) {
        return true;
    }
    platform::alignedFree(channelBuffers[c]);
    // The device callback writes the ring all through.
    channelBuffers[c] = static_cast<float*>(platform::alignedAllocResident(bytes));
    channelBufferBytes[c] = channelBuffers[c] ? bytes : 0;
    return channelBuffers[c] != nullptr;
}

void SCInputDevice::freeRings() {
    for (int c = 0; c < kChannels; ++c) {
        platform::alignedFree(channelBuffers[c]);
        channelBuffers[c] = nullptr;
        channelBufferBytes[c] = 0;
    }
}

void SCInputDevice::framesArrived(int frames) {
    framesPerCallback.store(frames, std::memory_order_relaxed);
    const int size = ringSize.load(std::memory_order_relaxed);
    int pos = writePos.load(std::memory_order_relaxed);
    // The cursors go to the position before the advance, which is the start of the block just
    // written, so that block is read whole. live is stored last, with release order: a reader that
    // sees it set through an acquiring load also sees the new cursor positions.
    if (restartRequested.load(std::memory_order_acquire)) {
        for (auto& route : cursors) {
            for (SCCursor& c : route) {
                c.readPos.store(pos, std::memory_order_relaxed);
            }
        }
        restartPos.store(pos, std::memory_order_relaxed);
        restartRequested.store(false, std::memory_order_relaxed);
        live.store(true, std::memory_order_release);
    }
    // With a size of 4,096, position 4,000 and 256 frames, the new position is 160. The check
    // avoids a modulo by zero after resetTransfer.
    if (size > 0) {
        pos = (pos + frames) % size;
    }
    // Release order makes the samples visible before the position that covers them; the processing
    // thread is woken only after that.
    writePos.store(pos, std::memory_order_release);
    manager->processingSemaphore.signal();
    msWithoutData.store(0, std::memory_order_relaxed);
    dataArrived.store(true, std::memory_order_relaxed);
}

bool SCInputDevice::getFillLevel(int, bool minusBlock, int route, int& outSize, int& outFill,
                                 bool& outFlag) {
    outFlag = false;
    if (!openState.current) {
        outSize = 1;
        outFill = 1;
        return false;
    }
    const int size = ringSize.load();
    outSize = size;
    // Only the route's first subtarget is measured. Without live audio the read position counts as
    // -1, so the fill is then writePos + 1.
    const int read = (size > 0 && live.load()) ? cursors[route][0].readPos.load() : -1;
    int fill = writePos.load() - read;
    // The write position has wrapped and the cursor has not: size 4,096, write 100 and read 4,000
    // give -3,900, corrected to 196. Equal positions mean an empty ring.
    if (fill < 0) {
        fill += size;
    }
    if (minusBlock) {
        fill -= framesPerCallback.load();
        if (fill < 0) {
            fill = 0;
        }
    }
    outFill = fill;
    return true;
}

bool SCInputDevice::getLatency(int instance, bool minusBlock, int route, float& outRingSeconds,
                               float& outFillSeconds) {
    int size = 0;
    int fill = 0;
    bool flag = false;
    const bool ok = getFillLevel(instance, minusBlock, route, size, fill, flag);
    const float rate = static_cast<float>(sampleRate.current);
    // 4,800 frames at 48,000 Hz give 0.1 s. Without a positive rate the plain frame count is
    // returned.
    outRingSeconds = size < 0 || rate <= 0.0f ? static_cast<float>(size) : size / rate;
    outFillSeconds = fill < 0 || rate <= 0.0f ? static_cast<float>(fill) : fill / rate;
    return ok;
}

int SCInputDevice::estimateDrift(int, int route, int subtarget) {
    SCCursor& cursor = cursors[route][subtarget];
    int result;
    if (!live.load(std::memory_order_acquire)) {
        result = -1;
    } else {
        const int size = ringSize.load();
        int fill = writePos.load(std::memory_order_acquire) - cursor.readPos.load();
        if (fill < 0) {
            fill += size;
        }
        lastFill = fill;
        if (fill > 0 && cursor.active && cursor.controller) {
            const Resample<2>& r = cursor.controller->resampler;
            // The resampler ring holds 32,768 frames: the buffered count is taken
            // modulo the ring size, so an empty ring reads as 0.
            const int buffered = (r.writePos + Resample<2>::kRingFrames -
                                  static_cast<int>(r.readPos)) %
                                 Resample<2>::kRingFrames;
            // One slot of the resampler ring stays unused, since a completely full ring would look
            // the same as an empty one.
            const int room = std::min(Resample<2>::kRingFrames - 1 - buffered, fill);
            // Input frames beyond the filter's half length, divided by the input step, give output
            // frames. With 100 buffered, a half length of 20, room for 400 and a step of 1.0 this
            // is 480 + 2 = 482, and the result below is 477.
            int estimate =
                static_cast<int>((buffered - r.halfLength + room) / r.inputStep) + 2;
            if (estimate < 0) {
                estimate = 0;
            }
            result = std::max(estimate - 5, 0);
        } else {
            result = fill;
        }
    }
    driftEstimate = result;
    cursor.hasAudio[0] = cursor.hasAudio[1] = result > 0;
    return result;
}
